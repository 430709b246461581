#include "exchange/merge/merge_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <fstream>

#include "core/company/company_tables.h"
#include "engine/foundation/fault_file.h"
#include "exchange/exchange_test_support.h"
#include "exchange/export_data.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_date_edit.h"

namespace {

namespace fs = std::filesystem;
using exchange_test::CompanyWithHistory;

QString Q(const fs::path& P) { return QString::fromStdString(P.string()); }
std::string J(const QStringList& L) { return L.join(" | ").toStdString(); }

// The company's year; bills dated before its start are opening bills.
const TDateTime kStart = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
const TDateTime kEnd = EncodeDateTime(2024, 12, 31, 0, 0, 0, 0);
const TDateTime kStamp = EncodeDateTime(2024, 2, 1, 9, 30, 0, 0);
const TDateTime kOlder = EncodeDateTime(2024, 1, 15, 9, 30, 0, 0);
const TDateTime kNewer = EncodeDateTime(2024, 2, 20, 9, 30, 0, 0);

// Each merged table: the name in the company and the source's key columns.
struct TTable {
  const char* Name;
  QStringList Key;
};
const std::vector<TTable>& MergedTables() {
  static const std::vector<TTable> T = {
      {"Currency", {"CURCODE"}}, {"Class", {"MCODE"}},     {"Methods", {"MCODE"}},
      {"Tax", {"TAXCODE"}},      {"AcChart", {"ACCODE"}},  {"Job", {"MCODE"}},
      {"Staff", {"STAFFCODE"}},  {"Client", {"MCODE"}},    {"Contact", {"MCODE", "CONTACTDATE", "CONTACTTIME"}},
      {"Stock", {"STOCKCODE"}},  {"Unit", {"UNITCODE"}},   {"Remark", {"MCODE"}},
      {"VIP", {"MCODE"}},        {"LastPrice", {"MCODE", "STOCKCODE"}}};
  return T;
}

// Rows as column name (upper case) -> text, by their key text.
using TRows = std::map<QString, std::map<QString, QString>>;

class MergeImportTest : public CompanyWithHistory {
 protected:
  void SetUp() override {
    CompanyWithHistory::SetUp();
    ProgramEdition = QStringLiteral("KRV");
    Source = F.Root / "Export" / "CompanyA";
    Run(QStringLiteral("UPDATE Company SET STARTDATE = DATE '2024-01-01', ENDDATE = DATE '2024-12-31'"));
    // Only the rows each test makes: the counts in the log are exact.
    EmptyMasters();
    Run("DELETE FROM StockJnl");
  }
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    ImportingData = false;
    CompanyWithHistory::TearDown();
  }

  void Run(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }

  // A row through a plain table component: no rule of the data module
  // touches it, so it stands as written.
  void AddRow(const std::u16string& Table, const QString& Key, std::optional<TDateTime> Stamp,
              std::map<QString, Variant> Extra = {}) {
    const TCompanyTableLayout* Layout = FindCompanyTable(Table);
    ASSERT_NE(Layout, nullptr);
    TVODTable T;
    T.SetSessionName(Dm->dbKRV.SessionName());
    T.SetDatabaseName(Dm->dbKRV.DatabaseName());
    T.SetTableName(QString::fromStdU16String(Layout->TableName));
    T.Open();
    T.Append();
    for (const std::u16string& Column : Layout->Key) {
      TField* Field = T.FieldByName(QString::fromStdU16String(Column));
      if (dynamic_cast<TStringField*>(Field) != nullptr)
        Field->SetAsString(Key.left(Field->Size()));
      else
        Field->SetAsVariant(Variant(int32_t(++Seed)));
    }
    if (TField* Name = T.FindField("EName")) Name->SetAsString("貨品 " + Key);
    if (Stamp) StampField(T)->SetAsDateTime(*Stamp);
    if (TField* By = T.FindField("ModifiedBy")) By->SetAsString("CLERK");
    for (const auto& [Name, Value] : Extra) T.FieldByName(Name)->SetAsVariant(Value);
    T.Post();
    T.Close();
  }
  static TField* StampField(TDataSet& T) { return T.FieldByName("ModifiedDate"); }

  // Company A's masters: every kind, Chinese names, a photo, two contact
  // entries of one customer at one date and time, parties and items with
  // openings, opening bills before the year and one in it.
  void AddMasters() {
    AddRow(u"Currency", "HKD", kStamp, {{"CURRATE", Variant(1.0)}});
    AddRow(u"Currency", "RMB", kStamp, {{"CURRATE", Variant(1.1)}});
    AddRow(u"Class", "CL1", kStamp, {{"CTYPE", Variant(u"C")}});
    AddRow(u"Class", "SV1", kStamp, {{"CTYPE", Variant(u"V")}});
    AddRow(u"Methods", "CASH", kStamp, {{"ACCODE", Variant(u"1001")}});
    AddRow(u"Tax", "VAT", kStamp, {{"TAXRATE", Variant(5.0)}});
    AddRow(u"AcChart", "9901", kStamp, {{"OpeningBal", Variant(100.0)}, {"CurBal", Variant(150.0)},
                                        {"DetailAc", Variant(true)}});
    AddRow(u"Job", "J1", kStamp, {{"OPENINGBAL", Variant(20.0)}, {"CURBAL", Variant(30.0)}});
    AddRow(u"Staff", "ST1", kStamp, {{"CName", Variant(u"陳大文")}});
    AddRow(u"Client", "CA1", kStamp, {{"MTYPE", Variant(u"C")}, {"OPENINGBAL", Variant(70.0)}, {"CURBAL", Variant(90.0)}});
    AddRow(u"Client", "VA1", kStamp, {{"MTYPE", Variant(u"V")}, {"OPENINGBAL", Variant(40.0)}, {"CURBAL", Variant(45.0)}});
    const Variant Day(EncodeDateTime(2024, 1, 20, 0, 0, 0, 0));
    const Variant Time(EncodeDateTime(1899, 12, 30, 10, 15, 0, 0));
    AddRow(u"Contact", "", kStamp,
           {{"MCODE", Variant(u"CA1")}, {"CONTACTDATE", Day}, {"CONTACTTIME", Time}, {"CONTENT", Variant(u"第一次")}});
    AddRow(u"Contact", "", kNewer,
           {{"MCODE", Variant(u"CA1")}, {"CONTACTDATE", Day}, {"CONTACTTIME", Time}, {"CONTENT", Variant(u"第二次")}});
    AddRow(u"Stock", "SA1", kStamp,
           {{"OPENINGQTY", Variant(12.0)}, {"OnHandQty", Variant(30.0)},
            {"PHOTO", Variant(Variant::Bytes{0x89, 'P', 'N', 'G', 0, 1, 2, 0xff})}});
    AddRow(u"Unit", "BOX", kStamp);
    AddRow(u"Remark", "RM1", kStamp, {{"EMemo", Variant(u"備註內容")}});
    AddRow(u"VIP", "M1", kStamp, {{"CName", Variant(u"會員")}});
    AddRow(u"LastPrice", "", kStamp,
           {{"MCODE", Variant(u"CA1")}, {"STOCKCODE", Variant(u"SA1")}, {"UNITPRICE", Variant(9.5)}});
    for (const auto& [No, Date, Total, Paid] :
         {std::tuple{"OB001", EncodeDateTime(2023, 12, 1, 0, 0, 0, 0), 100.0, 10.0},
          std::tuple{"OB002", EncodeDateTime(2023, 12, 31, 0, 0, 0, 0), 50.0, 0.0},
          std::tuple{"OB003", kStart, 80.0, 0.0}})
      AddRow(u"InvUnpay", No, kStamp,
             {{"BillDate", Variant(Date)}, {"MCode", Variant(u"CA1")}, {"ItemTotal", Variant(Total)},
              {"OPaid", Variant(Paid)}, {"Source", Variant(u"OB")}, {"VType", Variant(u"OB")}});
  }

  // Company A's masters into the export folder, through the export.
  void ExportMasters() {
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    TfmExport W;
    W.show();
    W.wwDBDTFromDate->SetDate(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0));
    W.wwDBDTToDate->SetDate(Now());
    W.edDirectory->setText(Q(Source));
    W.BitBtnStart->click();
    ASSERT_EQ(Responder.Keys(), QStringList{"ExportData"});
    ASSERT_TRUE(fs::exists(Source / "company.VODTbl"));
  }

  // Company B: the same company with its master files and openings gone.
  void EmptyMasters() {
    for (const TTable& T : MergedTables()) Run(QStringLiteral("DELETE FROM ") + T.Name);
    Run("DELETE FROM InvUnpay");
    Run("DELETE FROM AcBal");
    Run("DELETE FROM UNo");
  }

  // The source folder as a session of its own reads and changes it.
  struct Reader {
    Reader(Tdm& Dm, const fs::path& Folder) {
      CopyEngineSettings(Dm.VODSessionKRV, Session);
      Session.SetSessionName("MergeSource");
      Session.SetLocalConfigPath(Q(Folder) + "/");
      Db.SetSessionName("MergeSource");
      Db.SetDatabaseName("dbSource");
      Db.SetDatabase("DefaultDB");
      Db.Open();
    }
    ~Reader() {
      Db.Close();
      Session.Close();
    }
    void Run(const QString& Sql) {
      TVODQuery Query;
      Query.SetSessionName("MergeSource");
      Query.SetDatabaseName("dbSource");
      Query.SetSQLText(Sql);
      Query.ExecSQL();
    }
    TVODSession Session;
    TVODDatabase Db;
  };

  static TRows RowsOf(TVODQuery& Query, const QStringList& Key) {
    TRows Result;
    Query.Open();
    for (Query.First(); !Query.Eof(); Query.Next()) {
      QStringList KeyText;
      for (const QString& K : Key) KeyText << Query.FieldByName(K)->AsString();
      auto& Row = Result[KeyText.join("|")];
      for (int I = 0; I < Query.Fields().Count(); ++I)
        Row[Query.Fields()[I]->FieldName().toUpper()] = Query.Fields()[I]->AsString();
    }
    Query.Close();
    return Result;
  }
  TRows CompanyRows(const QString& Sql, const QStringList& Key) {
    TVODQuery Query;
    Query.SetSessionName(Dm->dbKRV.SessionName());
    Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Query.SetSQLText(Sql);
    return RowsOf(Query, Key);
  }
  TRows SourceRows(const QString& Sql, const QStringList& Key) {
    Reader R(*Dm, Source);
    TVODQuery Query;
    Query.SetSessionName("MergeSource");
    Query.SetDatabaseName("dbSource");
    Query.SetSQLText(Sql);
    return RowsOf(Query, Key);
  }
  QString One(const QString& Sql) {
    TVODQuery Query;
    Query.SetSessionName(Dm->dbKRV.SessionName());
    Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Query.SetSQLText(Sql);
    Query.Open();
    const QString V = Query.IsEmpty() ? QString() : Query.Fields()[0]->AsString();
    Query.Close();
    return V;
  }

  // One merge through the window: the file picked (none: the dialog is
  // cancelled), then the answers to its questions.
  struct TMergeResult {
    QStringList Log;
    QStringList Keys;
    QStringList Texts;
    QString Label;
    bool ButtonsEnabled = false;
  };
  TMergeResult Merge(std::optional<fs::path> File, std::vector<TModalResult> Answers = {mrYes},
                     const std::function<void(TfmImport&)>& During = {}) {
    TScriptedResponder Responder;
    for (TModalResult A : Answers) Responder.Answer(A);
    TfmImport W;
    W.show();
    W.RunOpenDialog = [&](QFileDialog& D) {
      EXPECT_EQ(D.objectName(), "OpenDialog1");
      if (!File) return int(QDialog::Rejected);
      D.selectFile(Q(*File));
      return int(QDialog::Accepted);
    };
    if (During) During(W);
    W.BitBtnStart->click();
    TMergeResult R;
    for (int I = 0; I < W.ListBox1->count(); ++I) R.Log << W.ListBox1->item(I)->text();
    R.Keys = Responder.Keys();
    for (const TMessageRequest& M : Responder.Messages()) R.Texts << M.Text;
    R.Label = W.LabelFileName->text();
    R.ButtonsEnabled = W.BitBtnStart->isEnabled() && W.BitBtnClose->isEnabled();
    EXPECT_FALSE(ImportingData);
    EXPECT_FALSE(Dm->NoChecking);
    EXPECT_EQ(W.ProgressBar1->value(), 0);
    return R;
  }
  fs::path Picked() const { return Source / "stock.VODTbl"; }

  // Company A exported and then emptied into company B.
  void MakeSourceAndEmptyCompany() {
    AddMasters();
    ExportMasters();
    EmptyMasters();
  }

  fs::path Source;
  int Seed = 1000;
};

// The log of a step: heading, both counts and the separator.
QStringList StepLog(const QString& Heading, int Modified, int New) {
  return {Heading, QString("Total modified record: %1").arg(Modified), QString("Total new record: %1").arg(New),
          "-------------------"};
}

// The whole road: A's export merged into an empty B, then again.
TEST_F(MergeImportTest, RoundTripIntoAnEmptyCompanyAndAgain) {
  MakeSourceAndEmptyCompany();
  const TDateTime Began = Now();
  const TMergeResult First = Merge(Picked());
  ASSERT_EQ(J(First.Keys), "Import") << J(First.Texts);
  EXPECT_EQ(First.Texts.value(0), "Do you want to import data from " + Q(Source) + "/ ?");

  // Every source row is in B, column for column, but for what the merge
  // gives an added row of its own.
  QStringList Differ;
  for (const TTable& T : MergedTables()) {
    const QString Select = QStringLiteral("SELECT * FROM ") + T.Name;
    const TRows From = SourceRows(Select, T.Key);
    const TRows Into = CompanyRows(Select, T.Key);
    ASSERT_FALSE(From.empty()) << T.Name;
    EXPECT_EQ(From.size(), Into.size()) << T.Name;
    for (const auto& [Key, Row] : From) {
      ASSERT_TRUE(Into.count(Key)) << T.Name << " " << Key.toStdString();
      const auto& Mine = Into.at(Key);
      for (const auto& [Column, Value] : Row) {
        const QString Table = T.Name;
        if (Table == "Unit" && Column == "MODIFIEDDATE") continue;
        if (Table == "Stock" && Column == "ONHANDQTY") continue;
        if (Table == "Client" && (Column == "CURBAL" || Column == "OPENINGBAL")) continue;
        if (Table == "Contact" && Column == "UID") continue;
        // The tables' rules give an empty number 0.
        if (Value.isEmpty() && Mine.at(Column) == "0") continue;
        if (Mine.at(Column) != Value)
          Differ << Table + "." + Column + " " + Key + ": " + Mine.at(Column) + " <> " + Value;
      }
    }
  }
  EXPECT_TRUE(Differ.isEmpty()) << J(Differ);
  // The cases of an added row.
  {
    TVODTable T;
    T.SetSessionName(Dm->dbKRV.SessionName());
    T.SetDatabaseName(Dm->dbKRV.DatabaseName());
    T.SetTableName("Unit");
    T.Open();
    ASSERT_TRUE(T.Locate("UNITCODE", Variant(u"BOX"), {}));
    EXPECT_GE(double(T.FieldByName("MODIFIEDDATE")->AsDateTime()), double(Began) - 1.0 / 86400);
    T.Close();
  }
  EXPECT_EQ(One("SELECT OnHandQty FROM Stock WHERE StockCode = 'SA1'").toDouble(), 12.0);
  EXPECT_EQ(One("SELECT CURBAL FROM Client WHERE MCode = 'VA1'").toDouble(), 40.0);
  EXPECT_EQ(One("SELECT OPENINGBAL FROM Client WHERE MCode = 'VA1'").toDouble(), 40.0);
  EXPECT_EQ(One("SELECT CURBAL FROM Job WHERE MCode = 'J1'").toDouble(), 30.0);
  EXPECT_EQ(One("SELECT CurBal FROM AcChart WHERE AcCode = '9901'").toDouble(), 150.0);
  // The two contact entries of one time are one: the newer one's.
  EXPECT_EQ(One("SELECT CONTENT FROM Contact WHERE MCODE = 'CA1'"), "第二次");

  // Opening bills before the year, registered as such; the one in it not.
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvUnpay"), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'OB003'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM UNo WHERE \"Type\" = 'OB' AND UNo IN ('OB001', 'OB002')"), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM UNo"), "2");
  // The customer's opening is its bills' unpaid total; its balance stays
  // what the added row took.
  EXPECT_EQ(One("SELECT OPENINGBAL FROM Client WHERE MCode = 'CA1'").toDouble(),
            One("SELECT SUM(ItemTotal - OPaid) FROM InvUnpay WHERE Source = 'OB' AND MCode = 'CA1'").toDouble());
  EXPECT_EQ(One("SELECT OPENINGBAL FROM Client WHERE MCode = 'CA1'").toDouble(), 140.0);
  EXPECT_EQ(One("SELECT CURBAL FROM Client WHERE MCode = 'CA1'").toDouble(), 70.0);

  QStringList Expected;
  // The second contact entry of one time replaces the first one's copy.
  const std::tuple<const char*, int, int> Steps[] = {
      {"Currency File", 0, 2},          {"Class File", 0, 2},       {"Payment Methods File", 0, 1},
      {"Tax File", 0, 1},               {"Chart of Accounts File", 0, 1}, {"Job File", 0, 1},
      {"Staff File", 0, 1},             {"Customer File", 0, 2},    {"Customer Opening", 0, 2},
      {"Contact History", 1, 1},        {"Stock File", 0, 1},       {"Unit File", 0, 1},
      {"Remark File", 0, 1},            {"Member File", 0, 1},      {"Customer/Stock Last Sales Price", 0, 1}};
  for (const auto& [Heading, Modified, New] : Steps) Expected << StepLog(Heading, Modified, New);
  Expected << "Data Import was completed!";
  EXPECT_EQ(J(First.Log), J(Expected));
  EXPECT_EQ(First.Label, "Data Import was completed!");
  EXPECT_TRUE(First.ButtonsEnabled);

  // Again: nothing changes and every step says so.
  const auto Before = Snapshot();
  const TMergeResult Second = Merge(Picked());
  QStringList Zero;
  for (const auto& [Heading, Modified, New] : Steps) Zero << StepLog(Heading, 0, 0);
  Zero << "Data Import was completed!";
  EXPECT_EQ(J(Second.Log), J(Zero));
  EXPECT_TRUE(Snapshot() == Before);
}

// Newer wins, row by row, and what a step does not copy stays the
// company's own.
TEST_F(MergeImportTest, NewerWins) {
  AddMasters();
  struct TCase {
    const char* Stock;
    std::optional<TDateTime> Local;   // the company's stamp (none: empty)
    std::optional<TDateTime> Source;  // the source's (none: empty)
    bool Replaced;
  };
  const TCase Cases[] = {{"OLDER", kOlder, kStamp, true},   {"EQUAL", kStamp, kStamp, false},
                         {"NEWER", kNewer, kStamp, false},  {"NOLOCAL", std::nullopt, kStamp, true},
                         {"NOSOURCE", kOlder, std::nullopt, false}};
  for (const TCase& C : Cases) AddRow(u"Stock", C.Stock, kStamp, {{"BARCODE", Variant(u"SOURCE")}});
  ExportMasters();
  {
    // The export takes only stamped rows: the unstamped source row is
    // made in the folder itself.
    Reader R(*Dm, Source);
    R.Run("UPDATE stock SET ModifiedDate = NULL WHERE StockCode = 'NOSOURCE'");
  }
  for (const TCase& C : Cases) {
    Run(QString("UPDATE Stock SET BARCODE = 'LOCAL', OPENINGQTY = 5, OnHandQty = 7, ModifiedDate = %1 WHERE "
                "StockCode = '%2'")
            .arg(C.Local ? "TIMESTAMP '" + FormatDateTime("yyyy-mm-dd hh:nn:ss", *C.Local) + "'" : QString("NULL"))
            .arg(C.Stock));
  }
  // A replaced customer and account keep their balances.
  Run("UPDATE Client SET EName = 'LOCAL', OPENINGBAL = 1, CURBAL = 2, ModifiedDate = TIMESTAMP '2024-01-15 09:30:00'");
  Run("UPDATE AcChart SET EName = 'LOCAL', OpeningBal = 3, CurBal = 4, ModifiedDate = TIMESTAMP '2024-01-15 09:30:00' "
      "WHERE AcCode = '9901'");
  const TMergeResult R = Merge(Picked());
  ASSERT_EQ(R.Log.value(R.Log.size() - 1), "Data Import was completed!") << J(R.Log);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Stock);
    EXPECT_EQ(One(QString("SELECT BARCODE FROM Stock WHERE StockCode = '%1'").arg(C.Stock)),
              C.Replaced ? "SOURCE" : "LOCAL");
    EXPECT_EQ(One(QString("SELECT OPENINGQTY FROM Stock WHERE StockCode = '%1'").arg(C.Stock)).toDouble(), 5.0);
    EXPECT_EQ(One(QString("SELECT OnHandQty FROM Stock WHERE StockCode = '%1'").arg(C.Stock)).toDouble(), 7.0);
  }
  const int StockAt = R.Log.indexOf("Stock File");
  ASSERT_GE(StockAt, 0);
  EXPECT_EQ(R.Log.value(StockAt + 1), "Total modified record: 2");
  EXPECT_EQ(R.Log.value(StockAt + 2), "Total new record: 0");
  EXPECT_EQ(One("SELECT EName FROM Client WHERE MCode = 'CA1'"), "貨品 CA1");
  EXPECT_EQ(One("SELECT CURBAL FROM Client WHERE MCode = 'CA1'").toDouble(), 2.0);
  EXPECT_EQ(One("SELECT OPENINGBAL FROM Client WHERE MCode = 'VA1'").toDouble(), 1.0);
  EXPECT_EQ(One("SELECT EName FROM AcChart WHERE AcCode = '9901'"), "貨品 9901");
  EXPECT_EQ(One("SELECT OpeningBal FROM AcChart WHERE AcCode = '9901'").toDouble(), 3.0);
  EXPECT_EQ(One("SELECT CurBal FROM AcChart WHERE AcCode = '9901'").toDouble(), 4.0);
}

// The checks before a merge: each refusal as the user sees it, and
// nothing of the company changed.
TEST_F(MergeImportTest, ChecksRefuseAndChangeNothing) {
  MakeSourceAndEmptyCompany();
  const fs::path Empty = F.Root / "NoDatabase";
  {
    // An engine folder whose configuration lists no company database.
    fs::create_directories(Empty);
    TVODSession S;
    CopyEngineSettings(Dm->VODSessionKRV, S);
    S.SetSessionName("EmptyFolder");
    S.SetLocalConfigPath(Q(Empty) + "/");
    S.Open();
    S.Close();
    std::ofstream(Empty / "stock.VODTbl") << "";
  }
  const fs::path NoCompany = F.Root / "NoCompany";
  fs::copy(Source, NoCompany);
  for (const char* Ext : {".VODTbl", ".VODIdx", ".VODBlb"}) fs::remove(NoCompany / ("company" + std::string(Ext)));

  struct TCase {
    const char* What;
    std::function<void()> Arrange;
    std::optional<fs::path> File;
    std::vector<TModalResult> Answers;
    QStringList Keys;
    QStringList Log;
  };
  const QStringList Refused{"Data version does not match! Please check the application's version.",
                            "Data Import was cancelled!"};
  auto SourceVer = [this](const char* Ver) {
    return [this, Ver] {
      Reader R(*Dm, Source);
      R.Run(QString("UPDATE company SET Ver = '%1'").arg(Ver));
    };
  };
  auto Marker = [this](bool On) {
    return [this, On] {
      if (On) std::ofstream(F.Program / "krv") << "";
      else fs::remove(F.Program / "krv");
    };
  };
  const std::vector<TCase> Cases = {
      {"dialog cancelled", {}, std::nullopt, {}, {}, {}},
      {"No at Import", {}, Picked(), {mrNo}, {"Import"}, {"Data Import was cancelled!"}},
      {"no company database", {}, Empty / "stock.VODTbl", {mrYes}, {"Import"}, {}},
      {"no company table", {}, NoCompany / "stock.VODTbl", {mrYes, mrOk}, {"Import", "IncorrectVersion"}, Refused},
      {"another version", SourceVer("39999"), Picked(), {mrYes, mrOk}, {"Import", "IncorrectVersion"}, Refused},
      {"the version in other letters",
       [&] {
         Run("UPDATE Company SET VER = 'v4a'");
         SourceVer("V4A")();
       },
       Picked(), {mrYes, mrOk}, {"Import", "IncorrectVersion"}, Refused},
      {"another year, No",
       [&] {
         Run("UPDATE Company SET VER = '40000'");
         SourceVer("40000")();
         Marker(true)();
         Run("UPDATE Company SET STARTDATE = DATE '2025-01-01', ENDDATE = DATE '2025-12-31'");
       },
       Picked(), {mrYes, mrNo}, {"Import", "IncorrectPeriod"}, {"Data Import was cancelled!"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.Arrange) C.Arrange();
    const auto Now = Snapshot();
    const TMergeResult R = Merge(C.File, C.Answers);
    EXPECT_EQ(J(R.Keys), J(C.Keys)) << J(R.Texts);
    EXPECT_EQ(J(R.Log), J(C.Log));
    EXPECT_TRUE(R.ButtonsEnabled);
    EXPECT_TRUE(Snapshot() == Now);
  }
  // The question names both years; Yes merges.
  const TMergeResult Yes = Merge(Picked(), {mrYes, mrYes});
  ASSERT_EQ(J(Yes.Keys), J({"Import", "IncorrectPeriod"}));
  EXPECT_EQ(Yes.Texts.value(1), "Account period does not match!\rAccounting period of source data: 2024-01-01 - "
                                "2024-12-31\rAccounting period of current data: 2025-01-01 - 2025-12-31\rDo you "
                                "want to continue?");
  EXPECT_EQ(Yes.Log.value(Yes.Log.size() - 1), "Data Import was completed!");
  // Without the marker the year is not compared.
  Marker(false)();
  const TMergeResult NoMarker = Merge(Picked());
  EXPECT_EQ(J(NoMarker.Keys), "Import");
  EXPECT_EQ(NoMarker.Log.value(NoMarker.Log.size() - 1), "Data Import was completed!");
}

// The back office makes a till module of its own while the window is
// open; the till edition uses the one it started with.
TEST_F(MergeImportTest, TheTillModuleByEdition) {
  // The module the program made at start-up.
  TdmPOS Started(*Dm);
  ASSERT_EQ(dmPOS, &Started);
  for (const char* Edition : {"KRV", "QVS"}) {
    SCOPED_TRACE(Edition);
    ProgramEdition = QString::fromLatin1(Edition);
    const bool BackOffice = ProgramEdition == "KRV";
    {
      TfmImport W;
      EXPECT_EQ(W.OwnsPosModule(), BackOffice);
      EXPECT_EQ(dmPOS == &Started, !BackOffice);
      W.show();
      W.close();
      EXPECT_FALSE(W.OwnsPosModule());
      EXPECT_EQ(dmPOS, &Started);
    }
    EXPECT_EQ(dmPOS, &Started);
  }
}

// Sources that cannot be merged whole are refused before the first step
// writes.
TEST_F(MergeImportTest, HostileSourcesAreRefusedWhole) {
  MakeSourceAndEmptyCompany();
  struct TCase {
    const char* What;
    std::function<void(const fs::path&)> Spoil;
    const char* Says;
  };
  auto Sql = [this](const char* Statement) {
    return [this, Statement](const fs::path& Folder) {
      Reader R(*Dm, Folder);
      R.Run(Statement);
    };
  };
  const std::vector<TCase> Cases = {
      {"bytes changed",
       [](const fs::path& Folder) {
         // The table's header: its counts and layout.
         std::fstream Io(Folder / "stock.VODTbl", std::ios::in | std::ios::out | std::ios::binary);
         Io.seekp(16);
         for (int I = 0; I < 64; ++I) Io.put(char(0x5a));
       },
       "stock"},
      {"a field missing", Sql("ALTER TABLE stock DROP BARCODE"), "BARCODE"},
      {"a wider text", Sql("ALTER TABLE client ALTER EName AS VARCHAR(400)"), "EName"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const fs::path Folder = F.Root / C.What;
    fs::copy(Source, Folder);
    C.Spoil(Folder);
    const auto Before = Snapshot();
    const TMergeResult R = Merge(Folder / "currency.VODTbl");
    ASSERT_EQ(R.Keys.value(0), "Import");
    ASSERT_EQ(R.Texts.size(), 2) << J(R.Texts) << J(R.Log);
    EXPECT_TRUE(R.Texts[1].contains(C.Says, Qt::CaseInsensitive)) << R.Texts[1].toStdString();
    EXPECT_EQ(J(R.Log), "Data Import was cancelled!");
    EXPECT_TRUE(R.ButtonsEnabled);
    EXPECT_TRUE(Snapshot() == Before);
  }
}

// A bill whose number the company has given to another document stays
// out, uncounted, and the register is as it was.
TEST_F(MergeImportTest, ATakenOpeningBillNumber) {
  MakeSourceAndEmptyCompany();
  Run("INSERT INTO UNo (UNo, SqNo, \"Type\") VALUES ('OB001', 'X1', 'SI')");
  const QString Register = "SELECT UNo, SqNo, \"Type\" FROM UNo ORDER BY UNo";
  const TRows Before = CompanyRows(Register, {"UNO"});
  const TMergeResult R = Merge(Picked());
  const int At = R.Log.indexOf("Customer Opening");
  ASSERT_GE(At, 0) << J(R.Log);
  EXPECT_EQ(J(R.Log.mid(At, 5)),
            J({"Customer Opening", "Transaction Number OB001 was used by others, so can't be imported.",
                         "Total modified record: 0", "Total new record: 1", "-------------------"}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'OB001'"), "0");
  TRows After = CompanyRows(Register, {"UNO"});
  After.erase("OB002");
  EXPECT_EQ(After, Before);
}

// A bill its table refuses ends the merge in the opening-bill step: the
// steps before it stay, nothing of it does, and a second merge after the
// cause is gone finishes.
TEST_F(MergeImportTest, AFailureInTheOpeningBillsRollsThatStepBack) {
  MakeSourceAndEmptyCompany();
  auto Rule = Dm->taUnpayInv.BeforePost;
  Dm->taUnpayInv.BeforePost = [Rule](TDataSet* D) {
    if (D->FieldByName("BillNo")->AsString() == "OB002") throw Exception(u"refused by the test");
    if (Rule) Rule(D);
  };
  const TMergeResult R = Merge(Picked(), {mrYes, mrOk});
  Dm->taUnpayInv.BeforePost = Rule;
  EXPECT_EQ(R.Log.value(R.Log.size() - 1), "Customer Opening") << J(R.Log);
  EXPECT_TRUE(R.Texts.value(1).contains("refused by the test")) << J(R.Texts);
  EXPECT_TRUE(R.ButtonsEnabled);
  EXPECT_EQ(One("SELECT COUNT(*) FROM Client"), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvUnpay"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM UNo"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM Stock"), "0");

  const TMergeResult Again = Merge(Picked());
  EXPECT_EQ(Again.Log.value(Again.Log.size() - 1), "Data Import was completed!") << J(Again.Log);
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvUnpay"), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM UNo WHERE \"Type\" = 'OB'"), "2");
  EXPECT_EQ(One("SELECT OPENINGBAL FROM Client WHERE MCode = 'CA1'").toDouble(), 140.0);
  EXPECT_EQ(One("SELECT COUNT(*) FROM Stock"), "1");
}

// Another session sees a step's rows only once the step has committed.
TEST_F(MergeImportTest, AReaderSeesAStepWholeOrNotAtAll) {
  MakeSourceAndEmptyCompany();
  TVODSession Other;
  CopyEngineSettings(Dm->VODSessionKRV, Other);
  Other.SetSessionName("OtherReader");
  Other.SetLocalConfigPath(DataPath);
  TVODDatabase Db;
  Db.SetSessionName("OtherReader");
  Db.SetDatabaseName("dbOther");
  Db.SetDatabase("DefaultDB");
  Db.Open();
  auto Count = [&](const char* Table) {
    TVODQuery Query;
    Query.SetSessionName("OtherReader");
    Query.SetDatabaseName("dbOther");
    Query.SetSQLText(QString("SELECT COUNT(*) FROM ") + Table);
    Query.Open();
    const int N = Query.Fields()[0]->AsInteger();
    Query.Close();
    return N;
  };
  std::vector<int> SeenDuringCurrency;
  const TMergeResult R = Merge(Picked(), {mrYes}, [&](TfmImport& W) {
    QObject::connect(W.ProgressBar1, &QProgressBar::valueChanged, [&, Label = W.LabelFileName](int V) {
      if (V > 0 && Label->text() == "Currency File") SeenDuringCurrency.push_back(Count("Currency"));
    });
  });
  EXPECT_EQ(R.Log.value(R.Log.size() - 1), "Data Import was completed!");
  EXPECT_EQ(SeenDuringCurrency, (std::vector<int>{0, 0}));
  EXPECT_EQ(Count("Currency"), 2);
  Db.Close();
  Other.Close();
}

}  // namespace

namespace {

// A folder written under another encryption password is refused and
// changes nothing.
TEST_F(MergeImportTest, AFolderOfAnotherPassword) {
  const fs::path Folder = F.Root / "Foreign";
  fs::create_directories(Folder);
  {
    TVODSession S;
    CopyEngineSettings(Dm->VODSessionKRV, S);
    S.SetLocalEncryptionPassword("not the company's");
    S.SetSessionName("Foreign");
    S.SetLocalConfigPath(Q(Folder) + "/");
    S.Open();
    TVODDatabase Config;
    Config.SetSessionName("Foreign");
    Config.SetDatabaseName("dbForeignConfig");
    Config.SetDatabase("Configuration");
    Config.Open();
    TVODQuery Create;
    Create.SetSessionName("Foreign");
    Create.SetDatabaseName("dbForeignConfig");
    Create.SetSQLText("CREATE DATABASE \"DefaultDB\" PATH '.\\' DESCRIPTION 'Exported Data'");
    Create.ExecSQL();
    TVODDatabase Db;
    Db.SetSessionName("Foreign");
    Db.SetDatabaseName("dbForeign");
    Db.SetDatabase("DefaultDB");
    Db.Open();
    TVODQuery Table;
    Table.SetSessionName("Foreign");
    Table.SetDatabaseName("dbForeign");
    Table.SetSQLText("CREATE TABLE company (Ver VARCHAR(10), StartDate DATE, EndDate DATE)");
    Table.ExecSQL();
    Table.SetSQLText("INSERT INTO company VALUES ('40000', DATE '2024-01-01', DATE '2024-12-31')");
    Table.ExecSQL();
    Db.Close();
    Config.Close();
    S.Close();
  }
  const auto Before = Snapshot();
  const TMergeResult R = Merge(Folder / "company.VODTbl", {mrYes, mrOk});
  // The engine's own error, whatever the folder's files hold.
  EXPECT_EQ(J(R.Keys), "Import | ") << J(R.Texts);
  EXPECT_FALSE(R.Texts.value(1).isEmpty());
  EXPECT_EQ(J(R.Log), "Data Import was cancelled!");
  EXPECT_TRUE(R.ButtonsEnabled);
  EXPECT_TRUE(Snapshot() == Before);
}

}  // namespace

namespace {

// From the main window's menu, in each language: the window idle, during
// a step and after the merge.
TEST_F(MergeImportTest, FromTheMenuInTheThreeLanguages) {
  MakeSourceAndEmptyCompany();
  const std::tuple<int, const char*, const char*, const char*> Languages[] = {
      {langEnglish, "english", "&Start", "Data Import was completed!"},
      {langTraditional, "traditional", "開始(&S)", "資料匯入工作已完成!"},
      {langSimplified, "simplified", "开始(&S)", "数据汇入工作已完成!"}};
  for (const auto& [Language, Name, Start, Finish] : Languages) {
    SCOPED_TRACE(Name);
    Main->siLangDispatcher1.SetActiveLanguage(Language);
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    const QString StartCaption = QString::fromUtf8(Start);  // not every compiler lets a lambda capture a structured binding
    const QString Base = company_test::ScreenshotDir() + "/fmImport_" + Name;
    bool Running = false;
    QString Last;
    company_test::ModalScript Script;
    Script.When<TfmImport>([&](TfmImport* W) {
      EXPECT_EQ(W->BitBtnStart->text(), StartCaption);
      EXPECT_TRUE(W->grab().save(Base + "_idle.png"));
      W->RunOpenDialog = [&](QFileDialog& D) {
        D.selectFile(Q(Picked()));
        return int(QDialog::Accepted);
      };
      QObject::connect(W->ProgressBar1, &QProgressBar::valueChanged, [&, W](int V) {
        if (V == 1 && !Running && W->ListBox1->count() > 8) Running = W->grab().save(Base + "_running.png");
      });
      W->BitBtnStart->click();
      Last = W->ListBox1->item(W->ListBox1->count() - 1)->text();
      EXPECT_TRUE(W->grab().save(Base + "_after.png"));
      W->BitBtnClose->click();
    });
    Main->RunCommand("ImportDatafromotherCompanyLocation1");
    ASSERT_TRUE(Script.Done());
    EXPECT_TRUE(Running);
    EXPECT_EQ(Last, QString::fromUtf8(Finish));
    EXPECT_EQ(J(Responder.Keys()), "Import");
  }
}

}  // namespace

namespace {

// A write of the company that fails anywhere in a merge leaves every table
// as it was before the merge or as the whole merge leaves it: a step is
// committed whole or not at all, and the next merge finishes the work.
TEST_F(MergeImportTest, AFailedWriteLeavesEachStepWholeOrAbsent) {
  MakeSourceAndEmptyCompany();
  TVODFaultFileManager Files;
  fmLogon = nullptr;
  fmMCOM = nullptr;
  Logon.reset();
  Company.reset();
  Reopen([&](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Files; });
  // The unit file takes the time of the merge that adds it.
  auto Taken = [this] {
    auto S = Snapshot();
    S.erase("Unit");
    S.erase("unit");
    return S;
  };
  const auto Before = Taken();
  std::vector<exchange_test::TSnapshot> Failed;
  bool Through = false;
  for (int32_t N = 1; !Through && N < 1 << 20; N *= 4) {
    SCOPED_TRACE(N);
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    const TMergeResult R = Merge(Picked(), {mrYes, mrOk});
    Through = !Files.Failed();
    if (Through) {
      EXPECT_EQ(R.Log.value(R.Log.size() - 1), "Data Import was completed!") << J(R.Log);
      break;
    }
    EXPECT_NE(R.Log.value(R.Log.size() - 1), "Data Import was completed!") << "a failed write reported as done";
    EXPECT_TRUE(R.ButtonsEnabled);
    Failed.push_back(Taken());
  }
  Files.ClearFaults();
  ASSERT_TRUE(Through);
  EXPECT_GE(Failed.size(), 3u);
  const auto After = Taken();
  for (const auto& Snap : Failed)
    for (const auto& [Table, State] : Snap) {
      // The customers are written by two steps: their own, and the
      // opening bills with the openings derived from them.
      if (Table.toLower() == "client") {
        EXPECT_TRUE(State.first == 0 || State.first == 2);
        auto Bills = [](const exchange_test::TSnapshot& S) {
          for (const auto& [Name, Rows] : S)
            if (Name.toLower() == "invunpay") return Rows;
          return std::pair<int, QByteArray>{};
        };
        if (Bills(Snap) == Bills(After)) {
          EXPECT_TRUE(State == After.at(Table));
        }
        continue;
      }
      EXPECT_TRUE(State == Before.at(Table) || State == After.at(Table)) << Table.toStdString();
    }
  EXPECT_EQ(One("SELECT COUNT(*) FROM Stock"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvUnpay"), "2");
  EXPECT_EQ(One("SELECT OPENINGBAL FROM Client WHERE MCode = 'CA1'").toDouble(), 140.0);
  // The company's files go before the seam they were opened through.
  Reopen();
}

}  // namespace
