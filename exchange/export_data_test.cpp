#include "exchange/export_data.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <fstream>
#include <set>

#include <signal.h>

#include "core/base/shared_routines.h"
#include "core/company/company_tables.h"
#include "engine/foundation/fault_file.h"
#include "exchange/exchange_test_support.h"
#include "exchange/mail_form.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_date_edit.h"
#include "platform/zip/zip_archive.h"

namespace {

namespace fs = std::filesystem;

// Lists read in a failure message.
std::string J(const QStringList& L) { return L.join(" | ").toStdString(); }
std::string Said(const TScriptedResponder& R) {
  QStringList L;
  for (const TMessageRequest& M : R.Messages()) L << M.Key + ": " + M.Text;
  return J(L);
}
using company_test::ModalScript;
using exchange_test::CompanyWithHistory;

QString Q(const fs::path& P) { return QString::fromStdString(P.string()); }

std::string ReadBytes(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The range every test exports: from 10 March, to 31 March 10:00, which
// takes rows changed up to 1 April 10:00.
const TDateTime kFrom = EncodeDateTime(2024, 3, 10, 0, 0, 0, 0);
const TDateTime kTo = EncodeDateTime(2024, 3, 31, 10, 0, 0, 0);
const TDateTime kInside = EncodeDateTime(2024, 3, 20, 12, 0, 0, 0);
const TDateTime kLastInside = EncodeDateTime(2024, 4, 1, 10, 0, 0, 0);
const TDateTime kBefore = EncodeDateTime(2024, 3, 9, 23, 59, 59, 0);
const TDateTime kAfter = EncodeDateTime(2024, 4, 1, 10, 0, 1, 0);

// The header and master tables whose rows carry a change date, with the
// lines that follow their headers.
struct TDocument {
  const char16_t* Header;
  std::vector<const char16_t*> Lines;
};
const std::vector<TDocument>& Documents() {
  static const std::vector<TDocument> D = {
      {u"AcChart", {}}, {u"Currency", {}}, {u"Client", {}},  {u"InvUnpay", {}},   {u"Contact", {}},
      {u"Stock", {}},   {u"Unit", {}},     {u"Staff", {}},   {u"VIP", {}},        {u"Job", {}},
      {u"Class", {}},   {u"Methods", {}},  {u"Tax", {}},     {u"Remark", {}},     {u"LastPrice", {}},
      {u"DN", {u"DNItem"}},  {u"Sa", {u"SaItem"}},  {u"Quot", {u"QuotItem"}}, {u"So", {u"SoItem"}},
      {u"Po", {u"PoItem"}},  {u"SI", {u"SIItem"}},  {u"Sr", {u"SrItem"}},     {u"Vi", {u"ViItem"}},
      {u"Vr", {u"VrItem"}},  {u"TV", {u"Jnl"}},     {u"CP", {u"InvPaidItem"}}, {u"VP", {u"InvPaidItem"}},
      {u"CM", {u"CMItem", u"CMPaid"}}, {u"CMP", {u"CMPaid"}}};
  return D;
}

class ExportDataTest : public CompanyWithHistory {
 protected:
  void SetUp() override {
    CompanyWithHistory::SetUp();
    Target = F.Root / "Export" / "Shop1";
  }
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    CompanyWithHistory::TearDown();
  }

  // A row of Table through a table component: the key columns from Key,
  // the change date, and a Chinese name where the table has one.
  void AddRow(const std::u16string& Table, const QString& Key, std::optional<TDateTime> Changed,
              const QString& SqNo = {}, std::map<QString, Variant> Extra = {}) {
    const TCompanyTableLayout* Layout = FindCompanyTable(Table);
    ASSERT_NE(Layout, nullptr);
    TVODTable T;
    T.SetSessionName(Dm->dbKRV.SessionName());
    T.SetDatabaseName(Dm->dbKRV.DatabaseName());
    T.SetTableName(QString::fromStdU16String(Layout->TableName));
    T.Open();
    T.Append();
    int Seed = ++Rows;
    for (const std::u16string& Column : Layout->Key) {
      TField* Field = T.FieldByName(QString::fromStdU16String(Column));
      if (!SqNo.isEmpty() && QString::fromStdU16String(Column).compare("SqNo", Qt::CaseInsensitive) == 0)
        Field->SetAsString(SqNo);
      else if (dynamic_cast<TStringField*>(Field) != nullptr)
        Field->SetAsString(Key.left(Field->Size()));
      else
        Field->SetAsVariant(Variant(int32_t(Seed)));
    }
    if (!Layout->SecondColumn.empty()) {
      TField* Second = T.FieldByName(QString::fromStdU16String(Layout->SecondColumn));
      if (Second->IsNull() && dynamic_cast<TStringField*>(Second) != nullptr) Second->SetAsString(Key);
    }
    for (const TCompanyColumn& C : Layout->Columns) {
      const QString Name = QString::fromStdU16String(C.Name);
      if (Name.compare("ModifiedDate", Qt::CaseInsensitive) == 0 && Changed)
        T.FieldByName(Name)->SetAsDateTime(*Changed);
      if (Name.compare("EName", Qt::CaseInsensitive) == 0) T.FieldByName(Name)->SetAsString("貨品 " + Key);
    }
    for (const auto& [Name, Value] : Extra) T.FieldByName(Name)->SetAsVariant(Value);
    T.Post();
    T.Close();
  }

  // Every kind of row before, inside (twice, the last one on the bound)
  // and after the range; headers with two lines each. Keys of rows the
  // export must take begin with "IN".
  void AddExportHistory() {
    for (const TDocument& D : Documents()) {
      const QString Name = QString::fromStdU16String(D.Header).toUpper();
      const std::pair<const char*, TDateTime> Dates[] = {
          {"OUTB", kBefore}, {"IN1", kInside}, {"IN2", kLastInside}, {"OUTA", kAfter}};
      for (const auto& [Prefix, When] : Dates) {
        const QString Key = QString::fromLatin1(Prefix) + Name;
        std::map<QString, Variant> Extra;
        if (Name == "INVUNPAY") Extra["Source"] = Variant(u"OB");
        if (Name == "STOCK") Extra["PHOTO"] = Variant(Variant::Bytes{0x89, 'P', 'N', 'G', 0, 1, 2, 0xff});
        AddRow(D.Header, Key, When, {}, Extra);
        for (const char16_t* Lines : D.Lines)
          for (int Line = 0; Line < 2; ++Line) AddRow(Lines, Key + QString::number(Line), std::nullopt, Key);
      }
    }
    // An open bill of another source inside the range stays home.
    AddRow(u"InvUnpay", "OUTSI", kInside, {}, {{"Source", Variant(u"SI")}});
  }

  // The window, shown, with the range and the folder filled in.
  std::unique_ptr<TfmExport> Window(const fs::path& Folder) {
    auto W = std::make_unique<TfmExport>();
    W->show();
    W->wwDBDTFromDate->SetDate(kFrom);
    W->wwDBDTToDate->SetDate(kTo);
    W->edDirectory->setText(Q(Folder));
    return W;
  }

  // Reads the export folder through a session of its own with the
  // company's engine settings, as the merge import does.
  struct Reader {
    explicit Reader(Tdm& Dm, const fs::path& Folder) {
      CopyEngineSettings(Dm.VODSessionKRV, Session);
      Session.SetSessionName("ExportReader");
      Session.SetLocalConfigPath(Q(Folder));
      Db.SetSessionName("ExportReader");
      Db.SetDatabaseName("dbRead");
      Db.SetDatabase("DefaultDB");
      Db.Open();
    }
    ~Reader() {
      Db.Close();
      Session.Close();
    }
    QStringList Tables() {
      QStringList Names;
      Session.GetTableNames("dbRead", Names);
      for (QString& N : Names) N = N.toLower();
      return Names;
    }
    TVODSession Session;
    TVODDatabase Db;
  };

  // The rows of a query as text, field by field by position.
  static std::vector<QStringList> RowsOf(TVODQuery& Query) {
    std::vector<QStringList> Result;
    Query.Open();
    for (Query.First(); !Query.Eof(); Query.Next()) {
      QStringList Row;
      for (int I = 0; I < Query.Fields().Count(); ++I) Row << Query.Fields()[I]->AsString();
      Result.push_back(Row);
    }
    Query.Close();
    return Result;
  }
  std::vector<QStringList> CompanyRows(const QString& Sql) {
    TVODQuery Query;
    Query.SetSessionName(Dm->dbKRV.SessionName());
    Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Query.SetSQLText(Sql);
    return RowsOf(Query);
  }
  static std::vector<QStringList> ExportRows(Reader&, const QString& Sql) {
    TVODQuery Query;
    Query.SetSessionName("ExportReader");
    Query.SetDatabaseName("dbRead");
    Query.SetSQLText(Sql);
    return RowsOf(Query);
  }
  QStringList Items(QListWidget* List) {
    QStringList Texts;
    for (int I = 0; I < List->count(); ++I) Texts << List->item(I)->text();
    return Texts;
  }
  QVariant ExportDate() {
    const auto Rows = CompanyRows("SELECT ExportDate FROM \"Default\"");
    return Rows.empty() ? QVariant() : QVariant(Rows[0][0]);
  }

  fs::path Target;
  int Rows = 0;
};

// The whole road as a user takes it: the menu item, the range, the folder
// and the host address, "Export and Send out", Yes.
TEST_F(ExportDataTest, ExportAndSendOutFromTheMainWindow) {
  AddExportHistory();
  const QString Before = ExportDate().toString();
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  QString MailTo, MailSubject;
  QStringList MailFiles;
  QStringList Listed;
  QString FromShown, ToShown;
  ModalScript Script;
  Script
      .When<TfmExport>([&](TfmExport* W) {
        W->wwDBDTFromDate->SetDate(kFrom);
        W->wwDBDTToDate->SetDate(kTo);
        FromShown = W->wwDBDTFromDate->text();
        ToShown = W->wwDBDTToDate->text();
        W->edDirectory->setText(Q(Target));
        W->edEMail->setText("head@office.example");
        W->BitBtnEMail->click();
        Listed = Items(W->ListBox1);
        EXPECT_TRUE(W->BitBtnStart->isEnabled());
        EXPECT_FALSE(W->VODSessionExport.Connected());
        W->BitBtnClose->click();
      })
      .When<TfmSendMail2>([&](TfmSendMail2* M) {
        MailTo = M->edTo->text();
        MailSubject = M->edSubject->text();
        MailFiles = M->AttachmentFiles();
        M->reject();
      });
  Main->RunCommand("ExportDatafromSystem1");
  ASSERT_TRUE(Script.Done());
  EXPECT_EQ(Responder.Keys(), QStringList{"ExportData"});

  // Per table exactly the rows the range takes, value for value.
  {
    Reader R(*Dm, Target);
    std::set<QString> Expected;
    for (const TDocument& D : Documents()) {
      const QString Header = QString::fromStdU16String(D.Header);
      const TCompanyTableLayout* L = FindCompanyTable(D.Header);
      const QString Key = QString::fromStdU16String(L->Key[0]);
      Expected.insert(QString::fromStdU16String(L->CreatedName));
      QString Where =
          " WHERE ModifiedDate BETWEEN TIMESTAMP '2024-03-10 00:00:00' AND TIMESTAMP '2024-04-01 10:00:00'";
      if (Header == "InvUnpay") Where += " AND Source = 'OB'";
      Where += " ORDER BY " + Key;
      SCOPED_TRACE(Header.toStdString());
      const auto Company = CompanyRows("SELECT * FROM " + Header + Where);
      EXPECT_EQ(Company.size(), 2u);
      EXPECT_EQ(ExportRows(R, "SELECT * FROM " + Header + " ORDER BY " + Key), Company);
      for (const char16_t* Lines : D.Lines) {
        const QString LinesName = QString::fromStdU16String(Lines);
        Expected.insert(LinesName.toLower());
        const QString Order = " ORDER BY SqNo, " + QString::fromStdU16String(FindCompanyTable(Lines)->Key.back());
        // The shared tables hold the items of both kinds of headers.
        const auto Own = CompanyRows("SELECT * FROM " + LinesName + " WHERE SqNo LIKE 'IN%'" + Order);
        EXPECT_EQ(ExportRows(R, "SELECT * FROM " + LinesName + Order), Own);
      }
    }
    EXPECT_EQ(ExportRows(R, "SELECT * FROM Company"), CompanyRows("SELECT * FROM Company"));
    Expected.insert("company");
    const QStringList Tables = R.Tables();
    EXPECT_EQ(std::set<QString>(Tables.begin(), Tables.end()), Expected);
  }

  // The log: per step with rows its caption, the count and the separator.
  ASSERT_GE(Listed.size(), 4);
  EXPECT_EQ(Listed.mid(0, 3), (QStringList{"Chart of Accounts File", "Total exported records: 2", "-------------------"}));
  EXPECT_TRUE(Listed.contains("Customer Opening was completed!"));
  const int Paid = Listed.indexOf("Account Payable Payment Item File");
  ASSERT_GE(Paid, 0);
  EXPECT_EQ(Listed[Paid + 1], "Total exported records: 4");
  EXPECT_EQ(Listed.last(), "Data Export was completed!");

  // The archive: the folder's engine files, deflated, in the clear, and
  // unpacked the same bytes.
  const fs::path Archive = Target / "upload.zip";
  ASSERT_TRUE(fs::exists(Archive));
  std::vector<std::string> Files;
  const std::set<std::string> Kinds = {".vodblb", ".vodtbl", ".vodidx", ".vodpbl",
                                       ".vodupd", ".vodcat", ".vodcfg", ".vodlog"};
  for (const auto& E : fs::directory_iterator(Target)) {
    std::string Ext = E.path().extension().string();
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), ::tolower);
    if (Kinds.count(Ext)) Files.push_back(E.path().filename().string());
  }
  TZipReader Zip(Archive.string());
  std::vector<std::string> Names;
  for (const TZipEntry& E : Zip.Entries()) {
    Names.push_back(E.Name);
    EXPECT_EQ(E.EncryptionMethod, 0) << E.Name;
    if (E.Size > 0) {
      EXPECT_EQ(E.CompressionMethod, 8) << E.Name;
    }
  }
  std::sort(Names.begin(), Names.end());
  std::sort(Files.begin(), Files.end());
  EXPECT_EQ(Names, Files);
  const fs::path Unpacked = F.Root / "unpacked";
  fs::create_directories(Unpacked);
  Zip.ExtractAll(Unpacked.string());
  // The log goes on being written while the export session closes.
  for (const std::string& Name : Files)
    if (!QString::fromStdString(Name).endsWith(".VODLog")) {
      EXPECT_EQ(ReadBytes(Unpacked / Name), ReadBytes(Target / Name)) << Name;
    }
  EXPECT_TRUE(std::any_of(Names.begin(), Names.end(), [](const std::string& N) {
    return QString::fromStdString(N).compare("acchart.VODTbl", Qt::CaseInsensitive) == 0;
  }));

  // The message to head office.
  EXPECT_EQ(MailTo, "head@office.example");
  const QString EName = CompanyRows("SELECT ENAME FROM Company")[0][0];
  EXPECT_EQ(MailSubject, FromShown + "-" + ToShown + " " + EName);
  EXPECT_EQ(MailFiles, QStringList{Q(Archive)});

  // The date is stamped and offered as the start of the next export.
  const QString Stamped = ExportDate().toString();
  EXPECT_FALSE(Stamped.isEmpty());
  EXPECT_NE(Stamped, Before);
  TfmExport Again;
  Again.show();
  TVODQuery Exact;
  Exact.SetSessionName(Dm->dbKRV.SessionName());
  Exact.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Exact.SetSQLText("SELECT ExportDate FROM \"Default\"");
  Exact.Open();
  EXPECT_DOUBLE_EQ(double(*Again.wwDBDTFromDate->Date()), double(Exact.Fields()[0]->AsDateTime()));
  Exact.Close();
}

// An earlier export in the folder answered Yes at "OverwriteData": what
// each table holds afterwards.
TEST_F(ExportDataTest, OverwritingAnEarlierExport) {
  // The first export: a client payment and a memo with their items, a
  // stock item, a delivery note with lines.
  AddRow(u"CP", "CP1", kInside);
  AddRow(u"InvPaidItem", "P1", std::nullopt, "CP1");
  AddRow(u"CM", "CM1", kInside);
  AddRow(u"CMPaid", "T1", std::nullopt, "CM1");
  AddRow(u"CMItem", "L1", std::nullopt, "CM1");
  AddRow(u"Stock", "S1", kInside);
  AddRow(u"DN", "DN1", kInside);
  AddRow(u"DNItem", "D1", std::nullopt, "DN1");
  {
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    auto W = Window(Target);
    W->BitBtnStart->click();
    EXPECT_EQ(Items(W->ListBox1).last(), "Data Export was completed!");
  }
  // The second range: new headers without items of their own, a
  // vendor payment with items, a new stock item; no delivery note.
  const TDateTime Later = EncodeDateTime(2024, 5, 2, 0, 0, 0, 0);
  AddRow(u"CP", "CP2", Later);
  AddRow(u"VP", "VP2", Later);
  AddRow(u"InvPaidItem", "P2", std::nullopt, "VP2");
  AddRow(u"CM", "CM2", Later);
  AddRow(u"Stock", "S2", Later);
  {
    TScriptedResponder Responder;
    Responder.Answer(mrYes).Answer(mrYes);
    auto W = Window(Target);
    W->wwDBDTFromDate->SetDate(EncodeDateTime(2024, 5, 1, 0, 0, 0, 0));
    W->wwDBDTToDate->SetDate(EncodeDateTime(2024, 5, 3, 0, 0, 0, 0));
    W->BitBtnStart->click();
    EXPECT_EQ(Responder.Keys(), (QStringList{"ExportData", "OverwriteData"}));
  }
  Reader R(*Dm, Target);
  const QStringList Tables = R.Tables();
  struct Case {
    const char* Table;
    const char* Column;
    QStringList Keys;  // empty: the table is gone
  };
  const Case Cases[] = {
      {"stock", "StockCode", {"S2"}},           // emptied and refilled
      {"dn", "SqNo", {}},                       // no rows: dropped
      {"dnitem", "SqNo", {}},                   // with its header
      {"cp", "SqNo", {"CP2"}},                  //
      {"invpaiditem", "SqNo", {"CP1", "VP2"}},  // kept by the first step, appended by the second
      {"cm", "SqNo", {"CM2"}},                  //
      {"cmitem", "SqNo", {}},                   // lines of its own: dropped
      {"cmpaid", "SqNo", {"CM1"}},              // kept; no memo payment appends or drops it
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Table);
    if (C.Keys.isEmpty()) {
      EXPECT_FALSE(Tables.contains(C.Table));
      continue;
    }
    ASSERT_TRUE(Tables.contains(C.Table));
    QStringList Keys;
    for (const QStringList& Row :
         ExportRows(R, QString("SELECT %1 FROM %2 ORDER BY %1").arg(C.Column, C.Table)))
      Keys << Row[0];
    EXPECT_EQ(Keys, C.Keys);
  }
}

// Only the company row in the range: no data, every other table dropped,
// the date stamped, neither archive nor message.
TEST_F(ExportDataTest, OnlyTheCompanyInTheRange) {
  AddRow(u"Stock", "S1", kInside);
  {
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    auto W = Window(Target);
    W->BitBtnStart->click();
  }
  // Stamped long ago: the stamp goes to the second, and the two exports may
  // well fall in one.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE \"Default\" SET ExportDate = TIMESTAMP '2000-01-01 00:00:00'");
  const QString Before = ExportDate().toString();
  TScriptedResponder Responder;
  Responder.Answer(mrYes).Answer(mrYes);
  auto W = Window(Target);
  W->wwDBDTFromDate->SetDate(EncodeDateTime(2030, 1, 1, 0, 0, 0, 0));
  W->wwDBDTToDate->SetDate(EncodeDateTime(2030, 1, 2, 0, 0, 0, 0));
  W->edEMail->setText("head@office.example");
  int Mails = 0;
  ModalScript Script;
  Script.When<TfmSendMail2>([&](TfmSendMail2* M) {
    ++Mails;
    M->reject();
  });
  W->BitBtnEMail->click();
  EXPECT_EQ(Items(W->ListBox1), (QStringList{"Company File", "Total exported records: 1", "-------------------",
                                             "There is no data to export!"}));
  EXPECT_EQ(W->lbTable->text(), "There is no data to export!");
  EXPECT_EQ(Mails, 0);
  EXPECT_FALSE(fs::exists(Target / "upload.zip"));
  EXPECT_NE(ExportDate().toString(), Before);
  Reader R(*Dm, Target);
  EXPECT_EQ(R.Tables(), QStringList{"company"});
}

// A company that never exported: the boxes offer the month so far, and
// each takes back the date and time it shows when the user types it
// again. Exported so, the month's rows go out.
TEST_F(ExportDataTest, TheDateBoxesOfferTheMonthAndTakeBackWhatTheyShow) {
  Dm->ExecSQL(Dm->dbKRV, "UPDATE \"Default\" SET ExportDate = NULL");
  AddRow(u"Stock", "TODAY", Now());
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  TfmExport W;
  W.show();
  EXPECT_EQ(W.wwDBDTFromDate->Date(), StartOfCurrentMonth());
  EXPECT_EQ(W.wwDBDTFromDate->text(), FormatDateTime("yyyy-mm-dd hh:nn", StartOfCurrentMonth()));
  const QString Shown = W.wwDBDTToDate->text();
  W.wwDBDTToDate->setFocus();
  W.wwDBDTToDate->selectAll();
  company_test::Key(W.wwDBDTToDate, Qt::Key_Backspace);
  company_test::Type(W.wwDBDTToDate, Shown);
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W.wwDBDTToDate, &Out);
  EXPECT_EQ(W.wwDBDTToDate->text(), Shown);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", *W.wwDBDTToDate->Date()), Shown);
  W.edDirectory->setText(Q(Target));
  W.BitBtnStart->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"ExportData"}) << Said(Responder);
  Reader R(*Dm, Target);
  EXPECT_TRUE(R.Tables().contains("stock")) << J(R.Tables());
  EXPECT_EQ(ExportRows(R, "SELECT StockCode FROM Stock WHERE StockCode = 'TODAY'").size(), 1u);
}

// "Export Master File Only" runs the fifteen master steps.
TEST_F(ExportDataTest, MasterFilesOnly) {
  AddRow(u"Stock", "S1", kInside);
  AddRow(u"DN", "DN1", kInside);
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  auto W = Window(Target);
  W->cbMasterOnly->setChecked(true);
  int Maximum = 0, Last = 0;
  QObject::connect(W->ProgressBar1, &QProgressBar::valueChanged, [&](int V) {
    if (V != 0) {
      Maximum = W->ProgressBar1->maximum();
      Last = V;
    }
  });
  W->BitBtnStart->click();
  EXPECT_EQ(Maximum, 17);
  EXPECT_EQ(Last, 15);
  Reader R(*Dm, Target);
  EXPECT_EQ(R.Tables(), (QStringList{"company", "stock"}));
}

// A company that has a promotion table: the export makes it in the
// company's own layout and fills it; the others skip the step silently
// (every other test).
TEST_F(ExportDataTest, APromotionTableTravelsInItsOwnLayout) {
  Dm->ExecSQL(Dm->dbKRV,
              "CREATE TABLE \"PromItem\" (\"StockCode\" VARCHAR(30), \"PromPrice\" FLOAT, \"FromDate\" DATE, "
              "\"ModifiedDate\" TIMESTAMP)");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO PromItem VALUES ('P1', 9.5, DATE '2024-03-11', TIMESTAMP '2024-03-20 12:00:00')");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO PromItem VALUES ('P2', 8, DATE '2024-03-11', TIMESTAMP '2024-05-20 12:00:00')");
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  auto W = Window(Target);
  W->BitBtnStart->click();
  EXPECT_EQ(Items(W->ListBox1).mid(3, 2), (QStringList{"Stock Promotion Price File", "Total exported records: 1"}))
      << J(Items(W->ListBox1)) << Said(Responder);
  Reader R(*Dm, Target);
  TVODQuery Query;
  Query.SetSessionName("ExportReader");
  Query.SetDatabaseName("dbRead");
  Query.SetSQLText("SELECT * FROM PromItem");
  Query.Open();
  QStringList Columns;
  for (int I = 0; I < Query.Fields().Count(); ++I) Columns << Query.Fields()[I]->FieldName();
  Query.Close();
  EXPECT_EQ(J(Columns), "StockCode | PromPrice | FromDate | ModifiedDate");
  EXPECT_EQ(ExportRows(R, "SELECT * FROM PromItem"),
            CompanyRows("SELECT * FROM PromItem WHERE StockCode = 'P1'"));
}

// Folders the export refuses, and answers that stop it; nothing is
// written in a refused folder.
TEST_F(ExportDataTest, RefusedFoldersAndAnswers) {
  AddRow(u"Stock", "S1", kInside);
  const fs::path WithBalances = F.Root / "balances";
  fs::create_directories(WithBalances);
  std::ofstream(WithBalances / "ACBAL.vodtbl") << "x";
  const fs::path Other = F.Root / "otherdb";
  fs::create_directories(Other);
  {
    // A database of another program's making: not described as ours.
    TVODSession S;
    CopyEngineSettings(Dm->VODSessionKRV, S);
    S.SetSessionName("Other");
    S.SetLocalConfigPath(Q(Other));
    S.Open();
    S.Execute("CREATE DATABASE \"DefaultDB\" PATH '.\\' DESCRIPTION 'Default Database Files'");
    TVODDatabase Db;
    Db.SetSessionName("Other");
    Db.SetDatabaseName("dbOther");
    Db.SetDatabase("DefaultDB");
    Db.Open();
    Dm->ExecSQL(Db, "CREATE TABLE \"Stock\" (\"StockCode\" VARCHAR(30))");
    Db.Close();
    S.Close();
  }
  const fs::path Blocked = F.Root / "file";
  std::ofstream(Blocked) << "x";
  struct Case {
    const char* Name;
    QString Folder;
    std::vector<TModalResult> Answers;
    QStringList Keys;
    QString Last;  // the list box's last line
  };
  QString Own = DataPath;
  Own = Own.toUpper() == Own ? Own.toLower() : Own.toUpper();
  const Case Cases[] = {
      {"own folder in other case", Own, {}, {"SameDir"}, {}},
      {"company tables", Q(WithBalances), {}, {"FullSetData"}, {}},
      {"company catalog", Dm->CatalogFolder(), {}, {"FullSetData"}, {}},
      {"another company's folder", Q(F.Root / "data" / "OTHER"), {}, {"FullSetData"}, {}},
      {"another database", Q(Other), {mrYes}, {"ExportData", "FullSetData"}, {}},
      {"No at the question", Q(Target), {mrNo}, {"ExportData"}, "Data Export was cancelled!"},
      {"cannot be made", Q(Blocked / "sub"), {mrYes}, {"ExportData", "CreateDir"}, {}},
  };
  Dm->ExecSQL(Dm->dbMCOM, "INSERT INTO mcom (ShortName, DataPath) VALUES ('OTHER', " +
                              TVODEngine::QuotedSQLStr(Q(F.Root / "data" / "OTHER") + "/") + ")");
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Listing = [](const QString& Folder) {
      QStringList L;
      // The engine's log records any session's visit; the database's
      // own files must stay as they were.
      for (const QFileInfo& I : QDir(Folder).entryInfoList(QDir::Files))
        if (!I.fileName().endsWith(".VODLog", Qt::CaseInsensitive) && !I.fileName().contains(".VODLck") &&
            !I.fileName().contains(".VODJnl"))
          L << I.fileName() + QString::number(I.size()) + I.lastModified().toString();
      return L;
    };
    const QStringList Before = Listing(C.Folder);
    TScriptedResponder Responder;
    for (TModalResult A : C.Answers) Responder.Answer(A);
    auto W = Window(F.Root.path());
    W->edDirectory->setText(C.Folder);
    W->BitBtnStart->click();
    EXPECT_EQ(Responder.Keys(), C.Keys);
    EXPECT_EQ(J(Listing(C.Folder)), J(Before));
    EXPECT_EQ(W->ListBox1->count() ? W->ListBox1->item(W->ListBox1->count() - 1)->text() : QString(), C.Last);
    EXPECT_TRUE(W->BitBtnStart->isEnabled());
    EXPECT_FALSE(W->VODSessionExport.Connected());
  }
  EXPECT_FALSE(fs::exists(Target));
  {
    // No host address: nothing asked, nothing written.
    TScriptedResponder Responder;
    auto W = Window(Target);
    W->edEMail->clear();
    W->BitBtnEMail->click();
    EXPECT_EQ(Responder.Keys(), QStringList{"InputEMail"});
    EXPECT_EQ(Responder.Messages()[0].Text, "Please input e-mail address!");
  }
  {
    // An empty folder edit in a fresh window: nothing visible happens.
    TScriptedResponder Responder;
    auto W = Window(Target);
    W->edDirectory->clear();
    W->BitBtnStart->click();
    EXPECT_TRUE(Responder.Keys().isEmpty());
    EXPECT_EQ(W->ListBox1->count(), 0);
  }
  {
    // No at "OverwriteData" leaves an earlier export as it was.
    TScriptedResponder Responder;
    Responder.Answer(mrYes).Answer(mrYes).Answer(mrNo);
    auto W = Window(Target);
    W->BitBtnStart->click();
    const auto Files = [&] {
      std::map<std::string, std::string> M;
      for (const auto& E : fs::directory_iterator(Target))
        if (E.path().extension() != ".VODLck" && E.path().extension() != ".VODLog")
          M[E.path().filename().string()] = ReadBytes(E.path());
      return M;
    };
    const auto Before = Files();
    W->BitBtnStart->click();
    EXPECT_EQ(Responder.Keys(), (QStringList{"ExportData", "ExportData", "OverwriteData"}));
    EXPECT_EQ(Files(), Before);
  }
}

// The range's edges: the to-date's time of day plus 24 hours, inclusive;
// dates given the wrong way round are exchanged first.
TEST_F(ExportDataTest, TheRangeTakesTheTwentyFourHoursAfterTheToDate) {
  AddRow(u"Stock", "OUTB", kBefore);
  AddRow(u"Stock", "IN1", kFrom);
  AddRow(u"Stock", "IN2", kLastInside);
  AddRow(u"Stock", "OUTA", kAfter);
  for (bool Reversed : {false, true}) {
    SCOPED_TRACE(Reversed);
    const fs::path Folder = F.Root / (Reversed ? "reversed" : "forward");
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    auto W = Window(Folder);
    if (Reversed) {
      W->wwDBDTFromDate->SetDate(kTo);
      W->wwDBDTToDate->SetDate(kFrom);
    }
    W->BitBtnStart->click();
    Reader R(*Dm, Folder);
    EXPECT_EQ(ExportRows(R, "SELECT StockCode FROM Stock ORDER BY StockCode"),
              (std::vector<QStringList>{{"IN1"}, {"IN2"}}));
  }
}

// A write of the export database fails while step 11 copies: the steps
// before it stay, its table is as before its copy, later tables are not
// touched, the date is not stamped, one box tells the failure.
TEST_F(ExportDataTest, AFailedWriteInTheMiddleKeepsWhatWasWhole) {
  for (const char16_t* T : {u"Stock", u"Job", u"Class", u"Tax"}) AddRow(T, "K1", kInside);
  AddRow(u"Class", "K2", kInside);
  {
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    auto W = Window(Target);
    W->BitBtnStart->click();
  }
  // The second export finds two new classes and a new tax code.
  AddRow(u"Class", "K3", EncodeDateTime(2024, 5, 2, 0, 0, 0, 0));
  AddRow(u"Tax", "K3", EncodeDateTime(2024, 5, 2, 0, 0, 0, 0));
  AddRow(u"Stock", "K3", EncodeDateTime(2024, 5, 2, 0, 0, 0, 0));
  const QString Before = ExportDate().toString();
  TVODFaultFileManager Faults(nullptr);
  TScriptedResponder Responder;
  Responder.Answer(mrYes).Answer(mrYes);
  auto W = Window(Target);
  W->VODSessionExport.DatabaseFiles = &Faults;
  W->wwDBDTFromDate->SetDate(EncodeDateTime(2024, 5, 1, 0, 0, 0, 0));
  W->wwDBDTToDate->SetDate(EncodeDateTime(2024, 5, 3, 0, 0, 0, 0));
  // Once step 10 has ended, the first row step 11 posts arms one failed
  // write: the copy of the classes fails within its transaction.
  bool Step11 = false, Armed = false;
  QObject::connect(W->ProgressBar1, &QProgressBar::valueChanged, [&](int V) { Step11 = V == 10; });
  QObject::connect(W->ProgressBar2, &QProgressBar::valueChanged, [&](int V) {
    if (Step11 && V == 1 && !Armed) {
      Armed = true;
      Faults.FailAt(TVODFaultKind::fkWrite, 1, ENOSPC);
    }
  });
  W->BitBtnStart->click();
  Faults.ClearFaults();
  ASSERT_TRUE(Armed);
  ASSERT_EQ(Responder.Messages().size(), 3u);
  EXPECT_EQ(Responder.Keys().mid(0, 2), (QStringList{"ExportData", "OverwriteData"}));
  EXPECT_EQ(Responder.Messages()[2].Type, mtError);
  EXPECT_FALSE(Responder.Messages()[2].Text.isEmpty());
  EXPECT_EQ(ExportDate().toString(), Before);
  EXPECT_TRUE(W->BitBtnStart->isEnabled());
  EXPECT_FALSE(W->VODSessionExport.Connected());
  W.reset();
  Reader R(*Dm, Target);
  const QStringList Tables = R.Tables();
  // Step 6 (stock) went through, step 10 (jobs) found nothing and dropped
  // its table, step 11 (classes) keeps what it held emptied, the tax
  // table (step 13) is untouched.
  EXPECT_EQ(ExportRows(R, "SELECT StockCode FROM Stock"), std::vector<QStringList>{{"K3"}});
  EXPECT_FALSE(Tables.contains("job"));
  EXPECT_EQ(ExportRows(R, "SELECT MCODE FROM Class").size(), 0u);
  EXPECT_EQ(ExportRows(R, "SELECT TaxCode FROM Tax"), std::vector<QStringList>{{"K1"}});
}

// A clerk who may export but not change the preferences: the tables are
// all written, the date stamp is refused, and nothing is packed or mailed.
TEST_F(ExportDataTest, AClerkWithoutThePreferencesRightExportsButStampsNothing) {
  for (const char16_t* T : {u"Stock", u"Class", u"Tax"}) AddRow(T, "K1", kInside);
  AddUser(QStringLiteral("CLERK"), {rights_test::TRights{97200, true}, rights_test::TRights{28400, true}});
  UserId = QStringLiteral("CLERK");
  const QString Before = ExportDate().toString();
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  bool Mailed = false;
  ModalScript Script;
  Script.When<TfmSendMail2>([&](TfmSendMail2* M) {
    Mailed = true;
    M->reject();
  });
  auto W = Window(Target);
  W->edEMail->setText("head@office.example");
  W->BitBtnEMail->click();
  const QStringList Listed = Items(W->ListBox1);
  EXPECT_TRUE(W->BitBtnEMail->isEnabled());
  W.reset();

  const QStringList Keys = Responder.Keys();
  ASSERT_EQ(Keys.size(), 3) << Said(Responder);
  EXPECT_EQ(Keys.mid(0, 2), (QStringList{"ExportData", "NoRight"}));
  EXPECT_EQ(Responder.Messages()[2].Type, mtError);
  EXPECT_FALSE(Mailed);
  EXPECT_FALSE(fs::exists(Target / "upload.zip"));
  EXPECT_EQ(ExportDate().toString(), Before);
  // Every step ran before the stamp was refused.
  EXPECT_FALSE(Listed.contains("Data Export was completed!")) << J(Listed);
  Reader R(*Dm, Target);
  EXPECT_EQ(ExportRows(R, "SELECT StockCode FROM Stock"), std::vector<QStringList>{{"K1"}});
  EXPECT_EQ(ExportRows(R, "SELECT MCODE FROM Class"), std::vector<QStringList>{{"K1"}});
  EXPECT_EQ(ExportRows(R, "SELECT TaxCode FROM Tax"), std::vector<QStringList>{{"K1"}});
}

// The program killed while step 11 writes its table after the journal is
// synced: the next reader finds step 6's table whole, step 11's as it was
// before its copy, step 13's untouched, and the date not stamped.
TEST_F(ExportDataTest, AKillWhileATableIsWrittenLeavesEveryTableWholeOrAsBefore) {
  for (const char16_t* T : {u"Stock", u"Class", u"Tax"}) AddRow(T, "K1", kInside);
  {
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    auto W = Window(Target);
    W->BitBtnStart->click();
  }
  const TDateTime Later = EncodeDateTime(2024, 5, 2, 0, 0, 0, 0);
  for (const char16_t* T : {u"Stock", u"Class", u"Tax"}) AddRow(T, "K3", Later);
  const QString Before = ExportDate().toString();
  fmLogon = nullptr;
  fmMCOM = nullptr;
  Logon.reset();
  Company.reset();
  Dm.reset();
  qvs_test::ChildProcess Child([this, Later] {
    TScriptedResponder Responder;
    Responder.Answer(mrYes).Answer(mrYes);
    auto* Own = new Tdm(F.Options());
    Own->ConnectMCOM();
    if (!Own->ConnectDatabase()) return false;
    auto* Faults = new TVODFaultFileManager(nullptr);
    // Never shown: painting uses threads a forked process does not have.
    auto* W = new TfmExport;
    W->VODSessionExport.DatabaseFiles = Faults;
    W->wwDBDTFromDate->SetDate(TDateTime(Later - 1));
    W->wwDBDTToDate->SetDate(Later);
    W->edDirectory->setText(Q(Target));
    // Armed once step 11 has posted its row: its emptying is committed,
    // its copy is not.
    bool Step11 = false, Copying = false;
    QObject::connect(W->ProgressBar1, &QProgressBar::valueChanged, [&](int V) { Step11 = V == 10; });
    QObject::connect(W->ProgressBar2, &QProgressBar::valueChanged, [&](int V) { Copying = Step11 && V == 1; });
    Faults->BeforeOperation = [&](TVODFaultKind Kind, const std::u16string& File) {
      if (Copying && Kind == TVODFaultKind::fkWrite && QString::fromStdU16String(File).contains("class.VODTbl",
                                                                                              Qt::CaseInsensitive))
        ::raise(SIGKILL);
    };
    W->BitBtnStart->click();
    return true;  // not killed: the test fails on the verdict
  });
  EXPECT_FALSE(Child.Ready());
  Child.Finish();
  Reopen();
  EXPECT_EQ(ExportDate().toString(), Before);
  Reader R(*Dm, Target);
  EXPECT_EQ(ExportRows(R, "SELECT StockCode FROM Stock"), std::vector<QStringList>{{"K3"}});
  const auto Classes = ExportRows(R, "SELECT MCODE FROM Class");
  EXPECT_TRUE(Classes.empty()) << Classes.size();
  EXPECT_EQ(ExportRows(R, "SELECT TaxCode FROM Tax"), std::vector<QStringList>{{"K1"}});
  for (const char* Table : {"Stock", "Class", "Tax"}) {
    TVODQuery Verify;
    Verify.SetSessionName("ExportReader");
    Verify.SetDatabaseName("dbRead");
    Verify.SetSQLText(QString("VERIFY TABLE \"%1\"").arg(Table));
    EXPECT_NO_THROW(Verify.ExecSQL()) << Table;
  }
}

// The window in the three languages: before, while the rows move, after.
TEST_F(ExportDataTest, ScreenshotsInTheThreeLanguages) {
  for (int I = 0; I < 30; ++I) AddRow(u"Stock", QString("S%1").arg(I), kInside);
  const std::pair<int, const char*> Languages[] = {
      {langEnglish, "english"}, {langTraditional, "traditional"}, {langSimplified, "simplified"}};
  const char* Start[] = {"&Export Only", "只匯出(&E)", "只汇出(&E)"};
  for (const auto& [Language, Name] : Languages) {
    Main->siLangDispatcher1.SetActiveLanguage(Language);
    TScriptedResponder Responder;
    Responder.Answer(mrYes).Answer(mrYes);
    auto W = Window(Target);
    EXPECT_EQ(W->BitBtnStart->text(), QString::fromUtf8(Start[Language - 1]));
    const QString Base = company_test::ScreenshotDir() + "/fmExport_" + Name;
    EXPECT_TRUE(W->grab().save(Base + "_before.png"));
    bool Taken = false;
    QObject::connect(W->ProgressBar2, &QProgressBar::valueChanged, [&](int V) {
      if (V == 15 && !Taken) Taken = W->grab().save(Base + "_running.png");
    });
    W->BitBtnStart->click();
    EXPECT_TRUE(Taken);
    EXPECT_TRUE(W->grab().save(Base + "_after.png"));
  }
}

}  // namespace
