// The formats both wizards speak, as a shop uses them: a master file goes
// out through the export wizard and comes back into a company whose file is
// empty through the import wizard, and the rows are the same; the formats
// only read (Access, ODBC data sources, Word tables) are offered and read.
#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "core/company/rights_test_support.h"
#include "engine/components/query.h"
#include "exchange/export_window.h"
#include "exchange/import_window.h"
#include "platform/data/fields.h"
#include "platform/formats/access_test_file.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/scripted_responder.h"

namespace import_window_formats_test {

const QString kSep = QStringLiteral("---------------------------------");

class WizardFormats : public rights_test::Company {
 public:
  void SetUp() override {
    rights_test::Company::SetUp();
    LangDispatcher().SetActiveLanguage(1);
    UserId = QStringLiteral("ADMIN");
    std::filesystem::create_directories(F.Root / "xdg");
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    Folder = QString::fromStdString((F.Root / "files").string());
    QDir().mkpath(Folder);
  }
  void Exec(const QString& sql) { Dm->ExecSQL(Dm->dbKRV, sql); }
  // Every column of every customer, as text, in code order.
  QList<QStringList> Customers() {
    TVODQuery q;
    q.SetSessionName(Dm->dbKRV.SessionName());
    q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    q.SetSQLText(QStringLiteral("SELECT * FROM Client WHERE MType = 'C' ORDER BY MCode"));
    q.Open();
    QList<QStringList> out;
    for (q.First(); !q.Eof(); q.Next()) {
      QStringList row;
      for (int i = 0; i < q.Fields().Count(); ++i) {
        const TField* f = q.Fields()[i];
        row << f->FieldName() + u'=' + (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
      }
      out << row;
    }
    return out;
  }
  void AddCustomers();
  QString Folder;
};

// Customers with text in the Western code page, a memo over two lines, amounts,
// terms, logical values, days and a time of modification.
void WizardFormats::AddCustomers() {
  const char* rows[] = {
      "'C001', 'Caf\xc3\xa9 Royal', FALSE, 'C', DATE '2025-03-15', 'Retail', 'Line one', "
      "1200.5, 0, 0, 5000, 2.5, 0, 0, 30, '1', 'S', TRUE, FALSE, FALSE, 'ADMIN', TIMESTAMP '2025-03-16 12:30:45', "
      "DATE '2025-01-02', DATE '2025-02-03'",
      "'C002', 'Lee, Ann & Co', TRUE, 'C', DATE '2024-12-01', NULL, NULL, "
      "-7.25, 1.5, 100, 0, 0, 3, 1, 0, '2', 'A', FALSE, TRUE, TRUE, 'CLERK', TIMESTAMP '2024-12-02 08:00:00', "
      "NULL, NULL",
  };
  for (const char* r : rows)
    Exec(QStringLiteral("INSERT INTO Client (MCode, EName, Close, MType, CREATEDATE, CLASS, EAdd, CURBAL, CREDITBAL, "
                        "OPENINGBAL, CREDITLTD, SALESDISCRATE, PURDISCRATE, PAYDISCRATE, Terms, PAYTYPE, PriceLevel, "
                        "ISSUESTATEMENT, ClientTaxable, VendorTaxable, ModifiedBy, ModifiedDate, LASTPAYDATE, "
                        "LASTTRADEDATE) VALUES (%1)")
             .arg(QString::fromUtf8(r)));
  // A memo over two lines.
  TVODQuery q;
  q.SetSessionName(Dm->dbKRV.SessionName());
  q.SetDatabaseName(Dm->dbKRV.DatabaseName());
  q.SetSQLText(QStringLiteral("UPDATE Client SET EAdd = :A WHERE MCode = 'C001'"));
  q.ParamByName(QStringLiteral("A"))->SetAsString(QStringLiteral("Line one\r\nLine two"));
  q.ExecSQL();
}

// The export wizard as a user drives it: the format, Next, the file name
// and the character set, Next, Execute.
void ExportCustomers(TfmExportW& w, int format, const QString& file) {
  w.lbTables->setCurrentRow(3);
  w.lbTablesClick();
  w.RunWizard = [&](TfmExportWizard& wiz) {
    wiz.Formats->button(format)->click();
    wiz.btnNext->click();
    wiz.edFileName->setText(file);
    if (wiz.cbCodePage->isEnabled()) wiz.cbCodePage->setCurrentIndex(1);  // Western (Windows-1252)
    wiz.btnNext->click();
    wiz.btnExecute->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
}

// The import wizard as a user drives it: the format's button, the file,
// then Next through every step (names mapped at once), then Execute.
QStringList ImportCustomers(TfmImportw& w, int format, const QString& file, const QString& table = {}) {
  w.cbFiles->setCurrentIndex(1);  // "Customer File"
  w.RunWizard = [&](TfmImportWizard& wiz) {
    wiz.Formats->button(format)->click();
    wiz.edFileName->setText(file);
    wiz.btnNext->click();  // options: the file's tables where it has some
    if (!table.isEmpty()) wiz.cbTableName->setCurrentText(table);
    if (wiz.cbCodePage->currentIndex() == 0) wiz.cbCodePage->setCurrentIndex(1);
    while (wiz.btnNext->isEnabled()) {
      const int page = wiz.Page();
      wiz.btnNext->click();
      if (wiz.Page() == page) return wiz.result();
    }
    wiz.btnExecute->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
  QStringList log;
  for (int i = 0; i < w.ListBox1->count(); ++i) log << w.ListBox1->item(i)->text();
  return log;
}

QStringList Success(int added) {
  return {QStringLiteral("Customer File"),
          kSep,
          QStringLiteral("Total Record added:%1").arg(added),
          QStringLiteral("Total Record Count:%1").arg(added),
          QStringLiteral("Total Record Deleted:0"),
          QStringLiteral("Total Record Imported:%1").arg(added),
          QStringLiteral("Total Record Updated:0"),
          QStringLiteral("Data Import was completed!"),
          kSep,
          QString()};
}

int ButtonOf(const QButtonGroup* g, const QString& text) {
  for (QAbstractButton* b : g->buttons())
    if (b->text() == text) return g->id(b);
  return -1;
}

TEST_F(WizardFormats, EachFormatOfBothWizardsIsOfferedInEveryLanguage) {
  TScriptedResponder responder;
  AddCustomers();
  TfmImportw w;
  TfmImportWizard wiz(&w, Dm->taVIP, QStringLiteral("MCode"), {});
  QStringList offered;
  for (QAbstractButton* b : wiz.Formats->buttons()) offered << b->text();
  for (const char* name : {"(Paradox)", "(Lotus 1-2-3)", "(Quattro Pro)", "(Access)", "(Word)", "(ODBC)", "(SPSS)"})
    EXPECT_EQ(offered.filter(QLatin1String(name)).size(), 1) << name;
  // A data source is named, not browsed for; its tables are chosen.
  wiz.Formats->button(ButtonOf(wiz.Formats, offered.filter(QStringLiteral("(ODBC)")).front()))->click();
  EXPECT_FALSE(wiz.btnBrowse->isEnabled());
  EXPECT_TRUE(wiz.cbTableName->isEnabled());
  EXPECT_EQ(wiz.seFirstRow->value(), 1);
  wiz.Formats->button(ButtonOf(wiz.Formats, offered.filter(QStringLiteral("(Lotus 1-2-3)")).front()))->click();
  EXPECT_TRUE(wiz.btnBrowse->isEnabled());
  EXPECT_FALSE(wiz.cbTableName->isEnabled());
  EXPECT_EQ(wiz.seFieldNameRow->value(), 1);
  EXPECT_EQ(wiz.seFirstRow->value(), 2);

  TfmExportW e;
  e.lbTables->setCurrentRow(3);
  e.lbTablesClick();
  for (int language : {1, 2, 3}) {
    LangDispatcher().SetActiveLanguage(language);
    QStringList names;
    e.RunWizard = [&](TfmExportWizard& x) {
      for (QAbstractButton* b : x.Formats->buttons()) names << b->text();
      return int(QDialog::Rejected);
    };
    e.BitBtnStart->click();
    EXPECT_EQ(names.size(), 13);
    for (const char* f : {"Paradox", "Lotus 1-2-3", "Quattro Pro", "SPSS"})
      EXPECT_EQ(names.filter(QLatin1String(f)).size(), 1) << f << " in language " << language;
  }
  LangDispatcher().SetActiveLanguage(1);
}

// The round trip of the customer file through each format both ways, as
// a shop moving its customers would: export, an empty customer file, import.
TEST_F(WizardFormats, CustomersGoOutAndComeBackTheSame) {
  TScriptedResponder responder;
  AddCustomers();
  const QList<QStringList> before = Customers();
  ASSERT_EQ(before.size(), 2);
  struct Case {
    int ExportButton;
    const char* ImportSuffix;
    const char* File;
  } cases[] = {{9, "(Paradox)", "customers.db"},
               {10, "(Lotus 1-2-3)", "customers.wk1"},
               {11, "(Quattro Pro)", "customers.wq1"},
               {12, "(SPSS)", "customers.sav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const QString file = QDir(Folder).filePath(QLatin1String(c.File));
    {
      TfmExportW e;
      ExportCustomers(e, c.ExportButton, file);
    }
    ASSERT_TRUE(QFileInfo::exists(file));
    Exec(QStringLiteral("DELETE FROM Client"));
    TfmImportw w;
    int button = -1;
    {
      TfmImportWizard probe(&w, w.taClient, QStringLiteral("MCode"), {});
      for (QAbstractButton* b : probe.Formats->buttons())
        if (b->text().endsWith(QLatin1String(c.ImportSuffix))) button = probe.Formats->id(b);
    }
    ASSERT_GE(button, 0);
    EXPECT_EQ(ImportCustomers(w, button, file), Success(2));
    EXPECT_EQ(Customers(), before);
  }
}

// The sources only read, through the window: an Access database whose
// second table holds the customers, chosen from the tables the wizard
// lists, and the second table of a Word document.
TEST_F(WizardFormats, CustomersFromAnAccessTableAndAWordTable) {
  TScriptedResponder responder;
  using namespace access_test;
  access_test::Table other{QStringLiteral("Suppliers"), {{QStringLiteral("MCode"), Type::Text}}, {{QStringLiteral("S1")}}};
  access_test::Table customers{QStringLiteral("Customers"),
                  {{QStringLiteral("MCode"), Type::Text},
                   {QStringLiteral("EName"), Type::Text},
                   {QStringLiteral("CURBAL"), Type::Double},
                   {QStringLiteral("CREATEDATE"), Type::DateTime},
                   {QStringLiteral("ISSUESTATEMENT"), Type::Bool},
                   {QStringLiteral("Terms"), Type::Long}},
                  {{QStringLiteral("A1"), QString::fromUtf8("Caf\xc3\xa9"), 12.5, 45731.0, true, int64_t{30}},
                   {QStringLiteral("A2"), QStringLiteral("Tea House"), -3.0, Value(), false, Value()}}};
  const QString mdb = QDir(Folder).filePath(QStringLiteral("shop.mdb"));
  {
    QFile f(mdb);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Database({other, customers}));
  }
  TfmImportw w;
  int access = -1, word = -1;
  {
    TfmImportWizard probe(&w, w.taClient, QStringLiteral("MCode"), {});
    for (QAbstractButton* b : probe.Formats->buttons()) {
      if (b->text().endsWith(QStringLiteral("(Access)"))) access = probe.Formats->id(b);
      if (b->text().endsWith(QStringLiteral("(Word)"))) word = probe.Formats->id(b);
    }
  }
  QStringList offered;
  w.cbFiles->setCurrentIndex(1);
  w.RunWizard = [&](TfmImportWizard& wiz) {
    wiz.Formats->button(access)->click();
    wiz.edFileName->setText(mdb);
    wiz.btnNext->click();
    for (int i = 0; i < wiz.cbTableName->count(); ++i) offered << wiz.cbTableName->itemText(i);
    wiz.cbTableName->setCurrentIndex(1);
    while (wiz.btnNext->isEnabled()) wiz.btnNext->click();
    wiz.btnExecute->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
  EXPECT_EQ(offered, (QStringList{"Suppliers", "Customers"}));
  const QList<QStringList> rows = Customers();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].contains(QString::fromUtf8("EName=Caf\xc3\xa9")));
  EXPECT_TRUE(rows[0].contains(QStringLiteral("CURBAL=12.5")));
  EXPECT_TRUE(rows[0].contains(QStringLiteral("ISSUESTATEMENT=True")));
  EXPECT_TRUE(rows[0].contains(QStringLiteral("Terms=30")));
  EXPECT_TRUE(rows[1].contains(QStringLiteral("ISSUESTATEMENT=False")));
  // A Word document with its customers in the second table, the names in
  // its first row.
  const QString docx = QDir(Folder).filePath(QStringLiteral("list.docx"));
  {
    auto cell = [](const char* t) { return QByteArray("<w:tc><w:p><w:r><w:t>") + t + "</w:t></w:r></w:p></w:tc>"; };
    const QByteArray body =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
        "wordprocessingml/2006/main\"><w:body><w:tbl><w:tr>" +
        cell("x") + "</w:tr></w:tbl><w:tbl><w:tr>" + cell("MCode") + cell("EName") + "</w:tr><w:tr>" + cell("W1") +
        cell("Word Shop") + "</w:tr></w:tbl></w:body></w:document>";
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(docx).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    auto* copy = static_cast<char*>(malloc(static_cast<size_t>(body.size())));
    memcpy(copy, body.constData(), static_cast<size_t>(body.size()));
    zip_file_add(z, "word/document.xml", zip_source_buffer(z, copy, static_cast<zip_uint64_t>(body.size()), 1), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  w.RunWizard = [&](TfmImportWizard& wiz) {
    wiz.Formats->button(word)->click();
    wiz.edFileName->setText(docx);
    wiz.btnNext->click();
    wiz.cbTableName->setCurrentText(QStringLiteral("Table2"));
    while (wiz.btnNext->isEnabled()) wiz.btnNext->click();
    wiz.btnExecute->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
  EXPECT_EQ(Customers().size(), 3);
  EXPECT_TRUE(Customers()[2].contains(QStringLiteral("EName=Word Shop")));
}

// A saved specification of a data source keeps its name and table, never
// its password.
TEST_F(WizardFormats, ASavedDataSourceKeepsNoPassword) {
  const QString ini = QDir(Folder).filePath(QStringLiteral("specs.ini"));
  TImportSpec spec;
  spec.Read.Format = TImportFormat::Odbc;
  spec.Read.FileName = QStringLiteral("DSN=Shop;UID=clerk;PWD=secret;");
  spec.Read.TableName = QStringLiteral("Customers");
  SaveImportSpec(ini, QStringLiteral("shop"), spec);
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.readAll().contains("secret"));
  TImportSpec back;
  ASSERT_TRUE(LoadImportSpec(ini, QStringLiteral("shop"), back));
  EXPECT_EQ(back.Read.Format, TImportFormat::Odbc);
  EXPECT_EQ(back.Read.FileName, QStringLiteral("DSN=Shop;UID=clerk;"));
  EXPECT_EQ(back.Read.TableName, QStringLiteral("Customers"));
}

}  // namespace import_window_formats_test
