// The import from other formats as a user meets it: the window, its
// wizard driven step by step, the rows written through the master tables'
// rules, and the run's log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <random>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "core/company/rights_test_support.h"
#include "engine/components/query.h"
#include "exchange/import_window.h"
#include "exchange/import_wizard_builder.h"
#include "platform/data/fields.h"
#include "platform/formats/export_writer.h"
#include "platform/formats/import_test_files.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/scripted_responder.h"
#include "tests/shop/shop_processes.h"

namespace {

using import_test::DbfField;
using import_test::MakeDbf;
using import_test::WriteFile;

enum Target { tAcChart = 0, tClient, tVendor, tStock, tStaff, tCurrency, tMethods, tClass, tCredit, tShipVia, tDistrict,
              tUnit, tJob, tTax, tRemark, tVip };

const QString kSep = QStringLiteral("---------------------------------");

QStringList Log(const TfmImportw& w) {
  QStringList out;
  for (int i = 0; i < w.ListBox1->count(); ++i) out << w.ListBox1->item(i)->text();
  return out;
}

QStringList Success(const char* file, int added, int count, int imported, int updated) {
  return {QLatin1String(file),
          kSep,
          QStringLiteral("Total Record added:%1").arg(added),
          QStringLiteral("Total Record Count:%1").arg(count),
          QStringLiteral("Total Record Deleted:0"),
          QStringLiteral("Total Record Imported:%1").arg(imported),
          QStringLiteral("Total Record Updated:%1").arg(updated),
          QStringLiteral("Data Import was completed!"),
          kSep,
          QString()};
}

QStringList Failure(const char* file, int errors) {
  return {QLatin1String(file), kSep, QStringLiteral("Total Errors:%1").arg(errors),
          QStringLiteral("Data import failed!"), kSep, QString()};
}

// Drives the wizard as a user does: the spec's choices set, then Next
// through every step (reading the file and mapping matching names on the
// way), then Execute.
int DriveWizard(TfmImportWizard& wiz, const TImportSpec& spec) {
  wiz.SetSpec(spec);
  while (wiz.btnNext->isEnabled()) {
    const int page = wiz.Page();
    wiz.btnNext->click();
    if (wiz.Page() == page) return wiz.result();  // the file could not be read
  }
  wiz.btnExecute->click();
  return wiz.result();
}

class ImportWindow : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    // Texts are checked in English whatever an earlier test left on.
    LangDispatcher().SetActiveLanguage(1);
    UserId = QStringLiteral("ADMIN");
    std::filesystem::create_directories(F.Root / "xdg");
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    Folder = QString::fromStdString((F.Root / "files").string());
    QDir().mkpath(Folder);
  }
  QString File(const char* name) const { return QDir(Folder).filePath(QLatin1String(name)); }
  void Exec(const QString& sql) { Dm->ExecSQL(Dm->dbKRV, sql); }
  // One value of the first row of a query, as text ("<null>" for null).
  QString Value(const QString& sql) {
    TVODQuery q;
    q.SetSessionName(Dm->dbKRV.SessionName());
    q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    q.SetSQLText(sql);
    q.Open();
    if (q.IsEmpty()) return QStringLiteral("<none>");
    const TField* f = q.Fields()[0];
    return f->IsNull() ? QStringLiteral("<null>") : f->AsString();
  }
  // A run of the window on the target with the wizard driven by the spec.
  QStringList Run(TfmImportw& w, int target, const TImportSpec& spec) {
    w.cbFiles->setCurrentIndex(target);
    w.RunWizard = [&](TfmImportWizard& wiz) { return DriveWizard(wiz, spec); };
    w.BitBtnStart->click();
    EXPECT_FALSE(Dm->NoChecking);
    EXPECT_TRUE(w.BitBtnStart->isEnabled());
    EXPECT_TRUE(w.BitBtnClose->isEnabled());
    return Log(w);
  }
  static TImportSpec Csv(const QString& file) {
    TImportSpec s;
    s.Read.FileName = file;
    return s;
  }
  QString Folder;
};

// The new user's way: the main window's command, "Customer File", a
// delimited file with Chinese names, a quoted comma, dates, logical values
// and empty numbers, mapped in the wizard by matching names.
TEST_F(ImportWindow, CustomersFromADelimitedFileThroughTheMainWindow) {
  TScriptedResponder responder;
  const QString file = File("customers.csv");
  ASSERT_TRUE(WriteFile(file, QByteArray("MCode,EName,CREATEDATE,ISSUESTATEMENT,CREDITLTD,PURDISCRATE,CURBAL\r\n"
                                         "C001,\xE8\x8C\xB6\xE8\xA1\x8C,15/03/2025,False,,,12.5\r\n"
                                         "C002,\"Lee, Ann & Co\",01/12/2024,True,\"1,500.00\",,\r\n"
                                         "C003,\xE7\xB1\xB3\xE5\x8E\x82,,True,0,2.5,\r\n")));
  TMainForm form(QString::fromStdString(F.Program.string()), QString::fromStdString(F.Data.string()));
  RegisterImportWCommand();
  QStringList log;
  company_test::ModalScript script;
  script.When<TfmImportw>([&](TfmImportw* w) {
    struct Closer {
      TfmImportw* w;
      ~Closer() { w->close(); }
    } closer{w};
    EXPECT_EQ(w->cbFiles->count(), 16);
    EXPECT_EQ(w->cbFiles->currentIndex(), 0);
    EXPECT_EQ(w->cbFiles->itemText(1), QStringLiteral("Customer File"));
    w->cbFiles->setCurrentIndex(tClient);
    w->RunWizard = [&](TfmImportWizard& wiz) {
      wiz.edFileName->setText(file);
      wiz.btnNext->click();  // options: comma, double quote, names in row 1
      EXPECT_EQ(wiz.cbSeparator->currentIndex(), 2);
      EXPECT_EQ(wiz.seFieldNameRow->value(), 1);
      wiz.btnNext->click();  // formats: the window's settings
      EXPECT_EQ(wiz.edCustomDate->text(), QStringLiteral("dd/mm/yyyy"));
      EXPECT_EQ(wiz.edTrue->text(), QStringLiteral("True"));
      wiz.btnNext->click();  // mapping: matching names mapped at once
      const TImportSpec mapped = wiz.Spec();
      EXPECT_EQ(mapped.Mapping.size(), 7);
      EXPECT_EQ(mapped.Mapping.value(QStringLiteral("EName")), QStringLiteral("EName"));
      wiz.btnNext->click();  // mode: append / update
      EXPECT_EQ(wiz.Spec().Mode, TImportMode::AppendUpdate);
      wiz.btnNext->click();  // preview
      EXPECT_EQ(wiz.tbPreview->rowCount(), 3);
      wiz.btnExecute->click();
      return wiz.result();
    };
    w->BitBtnStart->click();
    log = Log(*w);
    EXPECT_FALSE(Dm->NoChecking);
  });
  form.RunCommand(QStringLiteral("ImportDatafromOtherFormat1"));
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(log, Success("Customer File", 3, 3, 3, 0));
  EXPECT_EQ(responder.Keys(), QStringList{QStringLiteral("Finish")});

  // The rows by SQL: the file's values over the new-customer defaults.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client WHERE MTYPE = 'C' AND PriceLevel = 'S' AND PAYTYPE = '1' AND "
                  "Close = FALSE AND Terms = 0 AND ClientTaxable = FALSE AND VendorTaxable = FALSE AND "
                  "ModifiedBy = 'ADMIN' AND CREDITBAL = 0 AND OPENINGBAL = 0 AND SALESDISCRATE = 0 AND "
                  "PAYDISCRATE = 0 AND LASTPAYDATE = CURRENT_DATE"),
            QStringLiteral("3"));
  EXPECT_EQ(Value("SELECT EName FROM Client WHERE MCode = 'C001'"), QString::fromUtf8("\xE8\x8C\xB6\xE8\xA1\x8C"));
  EXPECT_EQ(Value("SELECT EName FROM Client WHERE MCode = 'C002'"), QStringLiteral("Lee, Ann & Co"));
  EXPECT_EQ(Value("SELECT CAST(CREATEDATE AS VARCHAR(10)) FROM Client WHERE MCode = 'C001'"),
            QStringLiteral("2025-03-15"));
  EXPECT_EQ(Value("SELECT ISSUESTATEMENT FROM Client WHERE MCode = 'C001'"), QStringLiteral("False"));
  EXPECT_EQ(Value("SELECT CREDITLTD FROM Client WHERE MCode = 'C001'"), QStringLiteral("0"));
  EXPECT_EQ(Value("SELECT CREDITLTD FROM Client WHERE MCode = 'C002'"), QStringLiteral("1500"));
  EXPECT_EQ(Value("SELECT PURDISCRATE FROM Client WHERE MCode = 'C001'"), QStringLiteral("<null>"));
  EXPECT_EQ(Value("SELECT PURDISCRATE FROM Client WHERE MCode = 'C003'"), QStringLiteral("2.5"));
  EXPECT_EQ(Value("SELECT CURBAL FROM Client WHERE MCode = 'C002'"), QStringLiteral("0"));
  // An empty date in the file stays empty: the file's value is over the default.
  EXPECT_EQ(Value("SELECT CREATEDATE FROM Client WHERE MCode = 'C003'"), QStringLiteral("<null>"));
}

// An export of the program read back in: the same customers again update
// their rows, and the counts say so.
TEST_F(ImportWindow, AnExportReadBackUpdatesWhatItAdded) {
  TScriptedResponder responder;
  Exec("INSERT INTO Client (MCode, EName, MType, CURBAL) VALUES ('K1', 'Kite', 'C', 5)");
  std::vector<TExportColumn> cols = {{QStringLiteral("MCode"), TFieldType::ftString, 20},
                                     {QStringLiteral("EName"), TFieldType::ftString, 60},
                                     {QStringLiteral("CREDITLTD"), TFieldType::ftFloat, 0}};
  TExportRows rows(cols, {{Variant(u"K1"), Variant(u"Kite Ltd"), Variant(250.0)},
                          {Variant(u"K2"), Variant(u"\u7c73\u5382"), Variant(0.0)}});
  TExportOptions o;
  o.FileName = File("export.txt");
  o.CodePage = 936;
  o.Text.FixedWidth = false;
  o.Text.Separator = u'\t';
  o.Text.Qualifier = u'"';
  WriteExport(rows, o);
  TImportSpec s = Csv(o.FileName);
  s.Read.CodePage = 936;
  s.Read.Separator = u'\t';
  TfmImportw w;
  EXPECT_EQ(Run(w, tClient, s), Success("Customer File", 1, 2, 2, 1));
  EXPECT_EQ(Value("SELECT EName || '/' || CAST(CREDITLTD AS VARCHAR(10)) || '/' || CAST(CURBAL AS VARCHAR(10)) "
                  "FROM Client WHERE MCode = 'K1'"),
            QStringLiteral("Kite Ltd/250/5"));
  EXPECT_EQ(Value("SELECT EName FROM Client WHERE MCode = 'K2'"), QString::fromStdU16String(u"\u7c73\u5382"));
  // Read in again: nothing new, both updated.
  EXPECT_EQ(Run(w, tClient, s), Success("Customer File", 0, 2, 2, 2));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client"), QStringLiteral("2"));
}

// Each target from a file of its own kind, with the rule of its table that
// matters.
TEST_F(ImportWindow, TargetsAndTheirRules) {
  TScriptedResponder responder;
  TfmImportw w;
  {
    SCOPED_TRACE("stock items from a dBase table");
    const QString file = File("stock.dbf");
    ASSERT_TRUE(WriteFile(file, MakeDbf({{"STOCKCODE", 'C', 10}, {"ENAME", 'C', 20}, {"SUNITPRICE", 'N', 10, 2}},
                                        {{"S1", "Tea", "12.50"}, {"S2", "Rice", "3"}})));
    TImportSpec s;
    s.Read.Format = TImportFormat::Dbase;
    s.Read.FileName = file;
    s.FirstRow = 1;
    EXPECT_EQ(Run(w, tStock, s), Success("Stock File", 2, 2, 2, 0));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Stock WHERE STOCKTYPE = 'P' AND BARTYPE = 'EAN13' AND SalesTax = TRUE "
                    "AND OPENINGQTY = 0"),
              QStringLiteral("2"));
    EXPECT_EQ(Value("SELECT SUNITPRICE FROM Stock WHERE StockCode = 'S1'"), QStringLiteral("12.5"));
  }
  {
    SCOPED_TRACE("members from a legacy workbook");
    const QString file = File("members.xls");
    const QString name = QString::fromUtf8("\xE6\x9C\x83\xE5\x93\xA1\xE7\x94\xB2");
    ASSERT_TRUE(WriteFile(file, import_test::MakeXls({{QStringLiteral("MCode"), QStringLiteral("EName"),
                                                       QStringLiteral("EXPIRYDATE"), QStringLiteral("DISCRATE")},
                                                      {QStringLiteral("M1"), name,
                                                       import_test::XlsDate{EncodeDate(2027, 1, 31).Value}, 7.5}})));
    TImportSpec s;
    s.Read.Format = TImportFormat::Xls;
    s.Read.FileName = file;
    EXPECT_EQ(Run(w, tVip, s), Success("Member File", 1, 1, 1, 0));
    EXPECT_EQ(Value("SELECT EName || '/' || CAST(EXPIRYDATE AS VARCHAR(10)) || '/' || CAST(DISCRATE AS VARCHAR(5)) "
                    "FROM VIP WHERE MCode = 'M1'"),
              name + QStringLiteral("/2027-01-31/7.5"));
  }
  {
    SCOPED_TRACE("vendors from a workbook, one code a customer's");
    Exec("INSERT INTO Client (MCode, EName, MType) VALUES ('P1', 'Pat', 'C')");
    std::vector<TExportColumn> cols = {{QStringLiteral("MCode"), TFieldType::ftString, 20},
                                       {QStringLiteral("EName"), TFieldType::ftString, 60}};
    TExportRows rows(cols, {{Variant(u"P1"), Variant(u"Pat Mills")}, {Variant(u"V9"), Variant(u"Vee")}});
    TExportOptions o;
    o.Format = TExportFormat::Xlsx;
    o.FileName = File("vendors.xlsx");
    WriteExport(rows, o);
    TImportSpec s;
    s.Read.Format = TImportFormat::Xlsx;
    s.Read.FileName = o.FileName;
    EXPECT_EQ(Run(w, tVendor, s), Success("Vendor File", 1, 2, 2, 1));
    EXPECT_EQ(Value("SELECT MTYPE || EName FROM Client WHERE MCode = 'P1'"), QStringLiteral("CPat Mills"));
    EXPECT_EQ(Value("SELECT MTYPE || PriceLevel FROM Client WHERE MCode = 'V9'"), QStringLiteral("VS"));
  }
  {
    SCOPED_TRACE("accounts with their balance rows");
    Exec("DELETE FROM Period");
    Exec("INSERT INTO Period (Period) VALUES ('202601')");
    Exec("INSERT INTO Period (Period) VALUES ('202602')");
    const QString file = File("accounts.csv");
    ASSERT_TRUE(WriteFile(file, "AcCode,EName,OpeningBal\r\n1100,Cash,100\r\n2100,Loans,-40\r\n"));
    EXPECT_EQ(Run(w, tAcChart, Csv(file)), Success("Chart of Accounts File", 2, 2, 2, 0));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM AcBal WHERE AcCode IN ('1100', '2100')"), QStringLiteral("6"));
    EXPECT_EQ(Value("SELECT CurBal FROM AcBal WHERE AcCode = '1100' AND Period = '000000'"), QStringLiteral("100"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM AcBal WHERE AcCode = '2100' AND Period = '202602' AND YTDBal = -40"),
              QStringLiteral("1"));
  }
  {
    SCOPED_TRACE("one code in two class lists");
    const QString file = File("class.csv");
    ASSERT_TRUE(WriteFile(file, "MCODE\r\nNORTH\r\n"));
    EXPECT_EQ(Run(w, tClass, Csv(file)), Success("Class File", 1, 1, 1, 0));
    EXPECT_EQ(Value("SELECT CTYPE FROM Class WHERE MCODE = 'NORTH'"), QStringLiteral("C"));
    responder.Clear();
    EXPECT_EQ(Run(w, tDistrict, Csv(file)), Failure("District File", 1));
    EXPECT_EQ(responder.Keys().join(u'|').toStdString(), "DupKey|Failed");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Class WHERE MCODE = 'NORTH'"), QStringLiteral("1"));
  }
  {
    // The rule shows the shared table's key, spelt as that table spells it.
    // The run is one transaction: the rows before the refused one, added or
    // updated, go with it.
    SCOPED_TRACE("a currency of rate 0 stops the run at its row; the rows before are rolled back");
    Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'HK Dollar', 1)");
    const QString file = File("currency.csv");
    ASSERT_TRUE(WriteFile(file, "CURCODE,EName,CURRATE\r\nUSD,US Dollar,7.8\r\nHKD,Changed,2\r\nXXX,Nothing,0\r\n"
                                "EUR,Euro,8.5\r\n"));
    responder.Clear();
    EXPECT_EQ(Run(w, tCurrency, Csv(file)), Failure("Currency File", 1));
    EXPECT_EQ(responder.Keys().join(u'|').toStdString(), "InvaildCurRate|Failed");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Currency WHERE CURCODE IN ('USD', 'XXX', 'EUR')"), QStringLiteral("0"));
    EXPECT_EQ(Value("SELECT EName || '/' || CAST(CURRATE AS VARCHAR(5)) FROM Currency WHERE CURCODE = 'HKD'"),
              QStringLiteral("HK Dollar/1"));
    // The same file without the bad row goes in whole.
    ASSERT_TRUE(WriteFile(file, "CURCODE,EName,CURRATE\r\nUSD,US Dollar,7.8\r\nHKD,Changed,2\r\n"));
    EXPECT_EQ(Run(w, tCurrency, Csv(file)), Success("Currency File", 1, 2, 2, 1));
    EXPECT_EQ(Value("SELECT EName FROM Currency WHERE CURCODE = 'HKD'"), QStringLiteral("Changed"));
  }
  // Every table of the run is closed again.
  for (TDataSet* t : std::initializer_list<TDataSet*>{&Dm->taStock, &Dm->taAcChart, &Dm->taClass, &Dm->taDistrict,
                                                       &Dm->taCurrency, &w.taVendor})
    EXPECT_FALSE(t->Active());
}

TEST_F(ImportWindow, CancelledWizardLogsItAndClosesTheTable) {
  TScriptedResponder responder;
  TfmImportw w;
  w.cbFiles->setCurrentIndex(tVip);
  w.RunWizard = [&](TfmImportWizard& wiz) {
    EXPECT_TRUE(Dm->NoChecking);
    EXPECT_TRUE(Dm->taVIP.Active());
    wiz.btnCancel->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
  EXPECT_EQ(Log(w), (QStringList{"Member File", kSep, "Data Import was cancelled!", kSep, QString()}));
  EXPECT_EQ(responder.Keys(), QStringList{QStringLiteral("Cancelled")});
  EXPECT_FALSE(Dm->taVIP.Active());
  EXPECT_FALSE(Dm->NoChecking);
}

// Damaged and crafted files, and a value that does not convert: a clear
// error, no row written, the checks back on, both buttons usable.
TEST_F(ImportWindow, UnreadableFilesWriteNothing) {
  TScriptedResponder responder;
  TfmImportw w;
  QByteArray dbf = MakeDbf({{"MCODE", 'C', 10}, {"ENAME", 'C', 10}}, {{"M1", "Ann"}, {"M2", "Bob"}});
  QByteArray claimsMore = dbf;
  claimsMore[5] = '\x7F';
  struct Case {
    const char* what;
    TImportFormat format;
    QByteArray bytes;
    const char* key;
  } cases[] = {
      {"truncated dBase", TImportFormat::Dbase, dbf.left(dbf.size() - 6), "strEInvalidFileFormat"},
      {"dBase counting more records", TImportFormat::Dbase, claimsMore, "strEInvalidFileFormat"},
      {"nested entities", TImportFormat::Xml,
       "<!DOCTYPE r [<!ENTITY a \"xxxxxxxx\"><!ENTITY b \"&a;&a;&a;&a;\">]><r><ROW><MCODE>&b;</MCODE></ROW></r>",
       "strEInvalidFileFormat"},
      {"unterminated quote", TImportFormat::Text, "MCODE,ENAME\r\nM1,\"Ann\r\nM2,Bob\r\n", "strEInvalidFileFormat"},
      {"bytes invalid in UTF-8", TImportFormat::Text, "MCODE,ENAME\r\nM1,\xFF\xFE\r\n", "strEInvalidFileFormat"},
      {"damaged legacy workbook", TImportFormat::Xls, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(100, '\0'),
       "strEInvalidFileFormat"},
      {"a date that is none", TImportFormat::Text, "MCODE,CREATEDATE\r\nM1,01/01/2025\r\nM2,31/02/2025\r\n",
       "strEInvalidFileFormat"},
      {"a 600-byte workbook claiming its last row and column", TImportFormat::Xlsx,
       import_test::MakeXlsx("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>MCODE</t></is></c></row>"
                             "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>",
                             {}, "A1:XFD1048576"),
       "strEOutOfMemory"},
      {"a record nested past the bound", TImportFormat::Xml,
       "<r><ROW><MCODE>M1</MCODE><EName>" + QByteArray(2000, 'x').replace("x", "<e>") + "Ann" +
           QByteArray(2000, 'x').replace("x", "</e>") + "</EName></ROW></r>",
       "strEInvalidFileFormat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = File("bad.bin");
    ASSERT_TRUE(WriteFile(file, c.bytes));
    TImportSpec s;
    s.Read.Format = c.format;
    s.Read.FileName = file;
    if (c.format != TImportFormat::Text) s.FirstRow = 1;
    responder.Clear();
    w.cbFiles->setCurrentIndex(tVip);
    // As far as the wizard goes (an unreadable file stops it at the
    // formats step), then Execute.
    w.RunWizard = [&](TfmImportWizard& wiz) {
      wiz.SetSpec(s);
      for (int step = 0; step < 5 && wiz.btnNext->isEnabled(); ++step) wiz.btnNext->click();
      wiz.Execute();
      return wiz.result();
    };
    w.BitBtnStart->click();
    EXPECT_EQ(Log(w), Failure("Member File", 1));
    ASSERT_FALSE(responder.Messages().empty());
    EXPECT_EQ(responder.Messages()[0].Key, QLatin1String(c.key));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM VIP"), QStringLiteral("0"));
    EXPECT_FALSE(Dm->NoChecking);
    EXPECT_TRUE(w.BitBtnStart->isEnabled() && w.BitBtnClose->isEnabled());
  }
}

// A specification saved in one window, loaded in a new one and run gives
// the same import.
TEST_F(ImportWindow, SavedSpecificationRunsTheSameImport) {
  TScriptedResponder responder;
  const QString file = File("members.txt");
  ASSERT_TRUE(WriteFile(file, QByteArray::fromStdString(FromUnicode(u"Code;Name;Disc\r\nM1;\u6e2c\u8a66;5\r\n", 950))));
  {
    TfmImportw w;
    w.cbFiles->setCurrentIndex(tVip);
    w.RunWizard = [&](TfmImportWizard& wiz) {
      TImportSpec s;
      s.Read.FileName = file;
      s.Read.CodePage = 950;
      s.Read.Separator = u';';
      wiz.SetSpec(s);
      for (int i = 0; i < 3; ++i) wiz.btnNext->click();  // to the mapping
      // The names differ: mapped by hand.
      for (int r = 0; r < wiz.tbMapping->rowCount(); ++r) {
        const QString field = wiz.tbMapping->item(r, 0)->data(Qt::UserRole).toString();
        auto* box = qobject_cast<QComboBox*>(wiz.tbMapping->cellWidget(r, 1));
        if (field == u"MCode") box->setCurrentText(QStringLiteral("Code"));
        if (field == u"EName") box->setCurrentText(QStringLiteral("Name"));
        if (field == u"DISCRATE") box->setCurrentText(QStringLiteral("Disc"));
      }
      wiz.SaveSpecification(QStringLiteral("Members"));
      wiz.btnCancel->click();
      return wiz.result();
    };
    w.BitBtnStart->click();
  }
  TfmImportw w;
  w.cbFiles->setCurrentIndex(tVip);
  w.RunWizard = [&](TfmImportWizard& wiz) {
    EXPECT_GE(wiz.cbSpecs->findText(QStringLiteral("Members")), 0);
    EXPECT_TRUE(wiz.LoadSpecification(QStringLiteral("Members")));
    while (wiz.btnNext->isEnabled()) wiz.btnNext->click();
    wiz.btnExecute->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
  EXPECT_EQ(Log(w), Success("Member File", 1, 1, 1, 0));
  EXPECT_EQ(Value("SELECT EName || '/' || CAST(DISCRATE AS VARCHAR(5)) FROM VIP WHERE MCode = 'M1'"),
            QString::fromStdU16String(u"\u6e2c\u8a66/5"));
  // Deleting asks first.
  w.RunWizard = [&](TfmImportWizard& wiz) {
    responder.Clear();
    responder.Answer(mrYes);
    wiz.DeleteSpecification(QStringLiteral("Members"));
    EXPECT_EQ(responder.Keys(), QStringList{QStringLiteral("strDeleteSpecPrompt")});
    EXPECT_FALSE(wiz.LoadSpecification(QStringLiteral("Members")));
    wiz.btnCancel->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
}

// The texts the wizard gets: every key from the window's table in the
// active language, the column-break text joined from four, and the keys
// the table lacks answered as the translation component answers them.
TEST_F(ImportWindow, WizardTextsInTheActiveLanguage) {
  TfmImportw w;
  EXPECT_EQ(TfmImportw::WizardKeys().size(), 272);
  LangDispatcher().SetActiveLanguage(2);
  w.LoadWizardStrings();
  const auto& t = w.SMIWizardDlg1.Texts;
  EXPECT_EQ(t.value(QStringLiteral("strBtnNext")), QString::fromUtf8("下一步 >"));
  EXPECT_EQ(t.value(QStringLiteral("strLblStep5B")).count(u'\n'), 3);
  for (const char* key : {"strImportStart", "strMode6", "strTrimValues", "strTrim", "strTrimLeft", "strTrimRight",
                          "strEBIsAlpha:"})
    EXPECT_EQ(t.value(QLatin1String(key)), w.siLangRT1.GetText(QLatin1String(key))) << key;
  EXPECT_NE(t.value(QStringLiteral("strEBIsAlpha:")), w.siLangRT1.GetText(QStringLiteral("strEBIsAlpha")));
  LangDispatcher().SetActiveLanguage(1);
}

void ClickRow(QTableWidget* table, const QString& field);

TEST_F(ImportWindow, PicturesInEachLanguage) {
  const QString dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  TScriptedResponder responder;
  const QString file = File("pictures.csv");
  ASSERT_TRUE(WriteFile(file, "MCode,EName\r\nC1,Ann\r\nC2,Bob\r\n"));
  TfmImportw w;
  w.show();
  w.cbFiles->setCurrentIndex(tClient);
  const char* const names[] = {"", "english", "traditional", "simplified"};
  for (int language = 1; language <= 3; ++language) {
    LangDispatcher().SetActiveLanguage(language);
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(dir + "/import_window_" + names[language] + ".png"));
    w.RunWizard = [&](TfmImportWizard& wiz) {
      wiz.edFileName->setText(file);
      wiz.show();
      // The expression builder, open on the name's row of the mapping step.
      wiz.RunBuilder = [&](TfmExpressionBuilder& b) {
        b.show();
        company_test::Type(b.edExpression, QStringLiteral("Trim(\"EName\") || ' ' || Upper(MCode)"));
        QApplication::processEvents();
        EXPECT_TRUE(b.grab().save(dir + QStringLiteral("/import_builder_%1.png").arg(names[language])));
        return int(QDialog::Rejected);
      };
      for (int page = 0; page < wiz.Pages->count(); ++page) {
        QApplication::processEvents();
        EXPECT_TRUE(wiz.grab().save(dir + QStringLiteral("/import_wizard_%1_%2.png").arg(names[language]).arg(page + 1)));
        if (wiz.Pages->currentWidget() == wiz.tbMapping->parentWidget()) {
          ClickRow(wiz.tbMapping, QStringLiteral("EName"));
          wiz.btnExpression->click();
        }
        wiz.btnNext->click();
      }
      wiz.reject();
      return 0;
    };
    w.BitBtnStart->click();
  }
  EXPECT_EQ(w.BitBtnStart->text(), QString::fromUtf8("开始汇入(&S)"));
  EXPECT_EQ(w.cbFiles->itemText(tVip), QString::fromUtf8("会员档案"));
  LangDispatcher().SetActiveLanguage(1);
  w.close();
}


// Numbers a file holds that no field can take ("nan", "inf", past a field's
// range) are errors of their rows, never written: an infinite currency
// rate would pass the rule that a rate is above 0.
TEST_F(ImportWindow, ValuesThatDoNotFitTheirFieldsAreErrorRows) {
  TScriptedResponder responder;
  TfmImportw w;
  struct Case {
    const char* what;
    int target;
    TImportFormat format;
    QByteArray bytes;
    const char* table;
  } cases[] = {
      {"an infinite rate in a workbook", tCurrency, TImportFormat::Xlsx,
       import_test::MakeXlsx("<row><c t=\"inlineStr\"><is><t>CURCODE</t></is></c><c t=\"inlineStr\"><is><t>CURRATE</t></is></c></row>"
                             "<row><c t=\"inlineStr\"><is><t>USD</t></is></c><c><v>7.8</v></c></row>"
                             "<row><c t=\"inlineStr\"><is><t>INF</t></is></c><c><v>inf</v></c></row>"),
       "Currency"},
      {"a rate that is no number in a dBase table", tCurrency, TImportFormat::Dbase,
       MakeDbf({{"CURCODE", 'C', 4}, {"CURRATE", 'N', 10, 2}}, {{"USD", "7.8"}, {"NAN", "nan"}}), "Currency"},
      {"an infinite rate in a text file", tCurrency, TImportFormat::Text, "CURCODE,CURRATE\r\nUSD,7.8\r\nBIG,1e400\r\n",
       "Currency"},
      {"payment terms past a whole number's range", tClient, TImportFormat::Text,
       "MCode,Terms\r\nC1,30\r\nC2,5000000000\r\n", "Client"},
      {"a day past the year 9999 in a workbook", tClient, TImportFormat::Xlsx,
       import_test::MakeXlsx("<row><c t=\"inlineStr\"><is><t>MCode</t></is></c><c t=\"inlineStr\"><is><t>CREATEDATE</t></is></c></row>"
                             "<row><c t=\"inlineStr\"><is><t>C1</t></is></c><c s=\"1\"><v>46000</v></c></row>"
                             "<row><c t=\"inlineStr\"><is><t>C2</t></is></c><c s=\"1\"><v>9000000</v></c></row>"),
       "Client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = File("values.bin");
    ASSERT_TRUE(WriteFile(file, c.bytes));
    TImportSpec s;
    s.Read.Format = c.format;
    s.Read.FileName = file;
    if (c.format == TImportFormat::Dbase) s.FirstRow = 1;
    responder.Clear();
    const QStringList log = Run(w, c.target, s);
    EXPECT_EQ(log.mid(1, 2), (QStringList{kSep, QStringLiteral("Total Errors:1")}));
    ASSERT_FALSE(responder.Messages().empty());
    EXPECT_EQ(responder.Messages()[0].Key, QStringLiteral("strEInvalidFileFormat"));
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table))), QStringLiteral("0"));
  }
}

// Presses and clicks on a view's cell or row, as a person makes them.
void Click(QAbstractItemView* view, const QRect& rect, bool twice = false) {
  QWidget* port = view->viewport();
  const QPoint at = rect.center();
  auto send = [&](QEvent::Type type) {
    QMouseEvent e(type, QPointF(at), QPointF(port->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &e);
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  if (twice) {
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
  }
}
void ClickRow(QTableWidget* table, const QString& field) {
  for (int r = 0; r < table->rowCount(); ++r)
    if (table->item(r, 0)->data(Qt::UserRole).toString() == field) {
      table->scrollToItem(table->item(r, 0));
      Click(table, table->visualItemRect(table->item(r, 0)));
      return;
    }
  ADD_FAILURE() << "no row " << field.toStdString();
}
void ClickCategory(QTreeWidget* tree, const QString& text) {
  const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_FALSE(found.isEmpty()) << text.toStdString();
  Click(tree, tree->visualItemRect(found.last()));
}
void DoubleClickItem(QListWidget* list, const QString& text) {
  const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  ASSERT_FALSE(found.isEmpty()) << text.toStdString();
  list->scrollToItem(found.first());
  Click(list, list->visualItemRect(found.first()), true);
}
void ClearAndType(QPlainTextEdit* edit, const QString& text) {
  company_test::Key(edit, Qt::Key_A, Qt::ControlModifier);
  company_test::Key(edit, Qt::Key_Delete);
  company_test::Type(edit, text);
}

// The expression builder as a user meets it in the mapping step: a field's
// row clicked, the builder opened, an expression typed or put together from
// its lists, "Check" saying whether it is valid, OK keeping only a valid
// one; the run writes what the expressions compute. Saved with the
// specification, the expressions run again on another day and update the
// same rows.
TEST_F(ImportWindow, ExpressionBuilderInTheMappingStep) {
  TScriptedResponder responder;
  Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('USD', 'US Dollar', 7.8)");
  Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('EUR', 'Euro', 8.5)");
  const QString file = File("people.csv");
  ASSERT_TRUE(WriteFile(file, "Code,First,Last,Rate,Cur\r\nc1,  ann ,Lee,1500,USD\r\nc2,bob,Chan,n/a,EUR\r\n"));
  company_test::ModalScript script;
  // Each builder: what is done in it.
  auto builder = [&](std::function<void(TfmExpressionBuilder*)> act) {
    script.When<TfmExpressionBuilder>(std::move(act));
  };
  builder([&](TfmExpressionBuilder* b) {
    // The code: typed, checked while a parenthesis is open, then closed.
    company_test::Type(b->edExpression, QStringLiteral("Upper(Code"));
    b->btnValidate->click();
    company_test::Type(b->edExpression, QStringLiteral(")"));
    b->btnValidate->click();
    b->btnOk->click();
  });
  builder([&](TfmExpressionBuilder* b) {
    // The name: a function and a source field picked from the lists.
    ClickCategory(b->tvCategories, QStringLiteral("String"));
    EXPECT_TRUE(b->lbItems->findItems(QStringLiteral("PadL"), Qt::MatchExactly).size() == 1);
    DoubleClickItem(b->lbItems, QStringLiteral("Trim"));
    EXPECT_TRUE(b->lbDescription->text().startsWith(QStringLiteral("Trim blanks"))) << b->lbDescription->text().toStdString();
    ClickCategory(b->tvCategories, QStringLiteral("Data sources"));
    DoubleClickItem(b->lbItems, QStringLiteral("First"));
    EXPECT_EQ(b->edExpression->toPlainText(), QStringLiteral("Trim(\"First\")"));
    company_test::Key(b->edExpression, Qt::Key_End);
    company_test::Type(b->edExpression, QStringLiteral(" || ' ' || Upper(Last)"));
    b->btnValidate->click();
    b->btnOk->click();
  });
  builder([&](TfmExpressionBuilder* b) {
    company_test::Type(b->edExpression, QStringLiteral("IIF(IsNumeric(Rate), StrToFloat(Rate) * 2, 0)"));
    b->btnOk->click();
  });
  builder([&](TfmExpressionBuilder* b) {
    // Lookup reads the master files only.
    company_test::Type(b->edExpression, QStringLiteral("Lookup('Users', 'UserId', Cur, 'Password')"));
    b->btnValidate->click();
    ClearAndType(b->edExpression, QStringLiteral("Lookup('Currency', 'CurCode', Cur, 'EName')"));
    b->btnOk->click();
  });
  builder([&](TfmExpressionBuilder* b) {
    // An expression that is not valid does not leave the builder.
    company_test::Type(b->edExpression, QStringLiteral("Nothing(Rate)"));
    b->btnOk->click();
    EXPECT_TRUE(b->isVisible());
    b->btnCancel->click();
  });
  TImportSpec kept;
  {
    TfmImportw w;
    w.cbFiles->setCurrentIndex(tClient);
    w.RunWizard = [&](TfmImportWizard& wiz) {
      wiz.show();
      wiz.edFileName->setText(file);
      for (int i = 0; i < 3; ++i) wiz.btnNext->click();  // to the mapping
      QApplication::processEvents();
      for (const char* field : {"MCode", "EName", "CREDITLTD", "REMARK", "EMAIL"}) {
        ClickRow(wiz.tbMapping, QLatin1String(field));
        wiz.btnExpression->click();
      }
      const TImportSpec s = wiz.Spec();
      EXPECT_EQ(s.Expressions.value(QStringLiteral("MCode")), QStringLiteral("Upper(Code)"));
      EXPECT_EQ(s.Expressions.value(QStringLiteral("EName")), QStringLiteral("Trim(\"First\") || ' ' || Upper(Last)"));
      EXPECT_FALSE(s.Expressions.contains(QStringLiteral("EMAIL")));
      EXPECT_FALSE(s.Mapping.contains(QStringLiteral("EName")));
      wiz.SaveSpecification(QStringLiteral("People"));
      wiz.btnNext->click();  // mode
      wiz.btnNext->click();  // preview: what the expressions compute
      bool shown = false;
      for (int c = 0; c < wiz.tbPreview->columnCount(); ++c)
        for (int r = 0; r < wiz.tbPreview->rowCount(); ++r)
          shown = shown || wiz.tbPreview->item(r, c)->text() == QStringLiteral("ann LEE");
      EXPECT_TRUE(shown);
      wiz.btnExecute->click();
      return wiz.result();
    };
    w.BitBtnStart->click();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Log(w), Success("Customer File", 2, 2, 2, 0));
  }
  EXPECT_EQ(responder.Keys().join(u'|').toStdString(),
            "strEParseParenthesis|strExpressionIsValid|strExpressionIsValid|strEParseFunctionHeader|strEParseFunction|Finish");
  EXPECT_EQ(Value("SELECT EName || '/' || CAST(CREDITLTD AS VARCHAR(10)) || '/' || REMARK FROM Client WHERE MCode = 'C1'"),
            QStringLiteral("ann LEE/3000/US Dollar"));
  EXPECT_EQ(Value("SELECT EName || '/' || CAST(CREDITLTD AS VARCHAR(10)) || '/' || REMARK FROM Client WHERE MCode = 'C2'"),
            QStringLiteral("bob CHAN/0/Euro"));

  // Another day: the file has new rates; the saved specification runs the
  // same expressions in a new window and updates both customers.
  ASSERT_TRUE(WriteFile(file, "Code,First,Last,Rate,Cur\r\nc1,ann,Lee,10,EUR\r\nc2,bob,Chan,20,USD\r\n"));
  responder.Clear();
  TfmImportw w;
  w.cbFiles->setCurrentIndex(tClient);
  w.RunWizard = [&](TfmImportWizard& wiz) {
    EXPECT_TRUE(wiz.LoadSpecification(QStringLiteral("People")));
    while (wiz.btnNext->isEnabled()) wiz.btnNext->click();
    wiz.btnExecute->click();
    return wiz.result();
  };
  w.BitBtnStart->click();
  EXPECT_EQ(Log(w), Success("Customer File", 0, 2, 2, 2));
  EXPECT_EQ(Value("SELECT CAST(CREDITLTD AS VARCHAR(10)) || '/' || REMARK FROM Client WHERE MCode = 'C2'"),
            QStringLiteral("40/US Dollar"));
}

// An expression the row cannot be computed for stops the run like a value
// that does not convert: the wizard's error, nothing written.
TEST_F(ImportWindow, AnExpressionThatFailsForARowWritesNothing) {
  TScriptedResponder responder;
  const QString file = File("terms.csv");
  ASSERT_TRUE(WriteFile(file, "Code,Days\r\nC1,30\r\nC2,thirty\r\n"));
  TImportSpec s = Csv(file);
  s.Mapping.insert(QStringLiteral("MCode"), QStringLiteral("Code"));
  s.Expressions.insert(QStringLiteral("Terms"), QStringLiteral("StrToInt(Days)"));
  TfmImportw w;
  EXPECT_EQ(Run(w, tClient, s), Failure("Customer File", 1));
  ASSERT_FALSE(responder.Messages().empty());
  EXPECT_EQ(responder.Messages()[0].Key, QStringLiteral("strEParse"));
  EXPECT_TRUE(responder.Messages()[0].Text.contains(QStringLiteral("Row 2"))) << responder.Messages()[0].Text.toStdString();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client"), QStringLiteral("0"));
}


// An import killed with SIGKILL while it writes its rows leaves none of
// them: the run is one transaction, and the next process to open the
// company rolls the killed writer's work back. Run to its end, the same
// import writes every row.
TEST_F(ImportWindow, AKilledImportLeavesNoRowOfIt) {
  const QString file = File("many.csv");
  QByteArray text = "MCode,EName,CREDITLTD\r\n";
  const int rows = 300;
  for (int i = 1; i <= rows; ++i) text += "K" + QByteArray::number(i) + ",Name " + QByteArray::number(i) + "," + QByteArray::number(i) + "\r\n";
  ASSERT_TRUE(WriteFile(file, text));
  Dm.reset();  // the company is the children's
  auto import = [&](int out) {
    Reopen();
    TScriptedResponder responder;
    TfmImportw w;
    w.taClient.AfterPost = [out](TDataSet*) { shop_test::WriteText(out, "row\n"); };
    w.cbFiles->setCurrentIndex(tClient);
    w.RunWizard = [&](TfmImportWizard& wiz) { return DriveWizard(wiz, Csv(file)); };
    w.BitBtnStart->click();
    const bool done = Log(w).contains(QStringLiteral("Data Import was completed!"));
    shop_test::WriteText(out, done ? "done\n" : "failed\n");
    return done ? 0 : 1;
  };
  // What a fresh process finds: the number of customers, and whether any
  // is not whole.
  auto found = [&] {
    shop_test::Child checker([&](int out) {
      Reopen();
      shop_test::WriteText(out, Value("SELECT COUNT(*) FROM Client").toStdString() + "/" +
                                    Value("SELECT COUNT(*) FROM Client WHERE EName IS NULL OR MTYPE <> 'C' OR "
                                          "CAST(SUBSTRING(MCode FROM 2) AS INTEGER) <> CREDITLTD")
                                        .toStdString());
      return 0;
    });
    const std::string said = checker.ReadAll();
    EXPECT_EQ(checker.Wait(), 0);
    return said;
  };
  std::mt19937 points(20260305);
  for (int kill = 1; kill <= 3; ++kill) {
    SCOPED_TRACE(kill);
    shop_test::Child importing(import);
    importing.WaitForLines(1 + static_cast<int>(points() % 200));
    importing.Kill();
    EXPECT_EQ(found(), "0/0");
  }
  shop_test::Child importing(import);
  const std::string said = importing.ReadAll();
  EXPECT_EQ(importing.Wait(), 0) << said;
  EXPECT_EQ(found(), std::to_string(rows) + "/0");
}

}  // namespace

namespace {

// Stock items from a file: each row carries the time and the user that
// wrote it, as an item typed in its window does, so an export of the day
// takes it.
TEST_F(ImportWindow, ImportedItemsAreStampedForTheExport) {
  TScriptedResponder responder;
  const QString file = File("stock.csv");
  ASSERT_TRUE(WriteFile(file, QByteArray("StockCode,EName\r\nA001,Apple\r\nA002,Pear\r\n")));
  const TDateTime Before = Now();
  TfmImportw w;
  w.show();
  EXPECT_EQ(Run(w, tStock, Csv(file)), Success("Stock File", 2, 2, 2, 0));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Stock WHERE ModifiedBy = 'ADMIN' AND ModifiedDate >= TIMESTAMP '" +
                  FormatDateTime("yyyy-mm-dd hh:nn:ss", TDateTime(double(Before) - 1.0 / 86400)) + "'"),
            QStringLiteral("2"));
}

// A file none of whose columns meets a field: the wizard says so once.
TEST_F(ImportWindow, NoColumnMappedIsSaidOnce) {
  TScriptedResponder responder;
  const QString file = File("nothing.csv");
  ASSERT_TRUE(WriteFile(file, QByteArray("FOO,BAR\r\n1,2\r\n")));
  TfmImportw w;
  w.show();
  Run(w, tStock, Csv(file));
  bool Said = false;
  for (const TMessageRequest& M : responder.Messages())
    if (M.Key == QStringLiteral("strMappingsNotDefined")) {
      EXPECT_EQ(M.Text, QStringLiteral("No column of the file is mapped onto a field."));
      Said = true;
    }
  EXPECT_TRUE(Said) << responder.Keys().join(", ").toStdString();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Stock"), QStringLiteral("0"));
}

}  // namespace
