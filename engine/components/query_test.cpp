// The query component on a local session with the execution layer: the
// parameter scan, preparing, live and copied results, ExecSQL and its row
// count, stopped statements and detail queries.

#include "engine/components/query.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/components/dataset_test_support.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"

using namespace components_test;

namespace {

// Over a local session and over a remote one (the server in a forked
// child), where the statements run on the server.
class QueryTest : public ShopFixture, public ::testing::WithParamInterface<SessionKind> {
 protected:
  QueryTest() : ShopFixture(GetParam().Make, true, GetParam().Remote) {}

  TVODQuery& Query(const QString& SQL, bool Open = false) {
    auto Made = std::make_unique<TVODQuery>();
    Made->SetSessionName("Company");
    Made->SetDatabaseName("Shop");
    Made->SetSQLText(SQL);
    if (Open) Made->Open();
    TVODQuery& Result = *Made;
    Tables.push_back(std::move(Made));
    return Result;
  }

  // The fruit rows of ShopFixture in Items.
  void FillItems() {
    TVODTable& T = Table("Items");
    FillFruit(T);
    T.Close();
  }

  // A second session (of this process, or a second client of the server)
  // named "Other".
  std::unique_ptr<TVODSession> OtherSession() {
    std::unique_ptr<TVODSession> Other = Make(&Files);
    if (Server) Other->SetRemotePort(Server->Port());
    Other->SetSessionName("Other");
    Other->SetLoginUser("Administrator");
    Other->SetLoginPassword("ZorvaNight");
    Other->Open();
    return Other;
  }

  // Opens Items through the session OtherSession made.
  static void OpenOthersItems(TVODTable& T) {
    T.SetSessionName("Other");
    T.SetDatabaseName("Shop");
    T.SetTableName("Items");
    T.Open();
  }

  std::vector<QString> ItemColumn(const QString& Field) {
    TVODTable& T = Table("Items");
    std::vector<QString> Seen = Walk(T, Field);
    T.Close();
    return Seen;
  }
};

// A query that is never opened needs no engine for its scan.
TEST(QueryScan, MarkersBecomeParametersOutsideQuotesAndComments) {
  struct Case {
    const char* SQL;
    bool ParamCheck;
    std::vector<QString> Names;
    const char* Text;
  };
  const Case Cases[] = {
      {"SELECT * FROM Items WHERE ItemNo = :Code AND Name <> ':x'", true, {"Code"},
       "SELECT * FROM Items WHERE ItemNo = ? AND Name <> ':x'\r\n"},
      {"SELECT * FROM Items WHERE Name = :\"a b\"", true, {"a b"}, "SELECT * FROM Items WHERE Name = ?\r\n"},
      {"SELECT * FROM Items WHERE Qty > :p OR SqNo = :p", true, {"p", "p"},
       "SELECT * FROM Items WHERE Qty > ? OR SqNo = ?\r\n"},
      {"SELECT * FROM Items WHERE Qty > :p -- :q\nAND Name = \"x:y\" /* :r */", true, {"p"},
       "SELECT * FROM Items WHERE Qty > ? -- :q\r\nAND Name = \"x:y\" /* :r */\r\n"},
      {"SELECT ':' || Name, 1 : 2 FROM Items", true, {}, "SELECT ':' || Name, 1 : 2 FROM Items\r\n"},
      {"SELECT * FROM Items WHERE ItemNo = :Code", false, {}, "SELECT * FROM Items WHERE ItemNo = ?\r\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    TVODQuery Q;
    Q.SetParamCheck(C.ParamCheck);
    Q.SetSQLText(C.SQL);
    std::vector<QString> Names;
    for (int I = 0; I < Q.ParamCount(); ++I) {
      Names.push_back(Q.Params()[I]->Name());
      EXPECT_EQ(Q.Params()[I]->ParamType(), ptInput);
    }
    EXPECT_EQ(Names, C.Names);
    EXPECT_EQ(Q.Text(), C.Text);
  }
}

TEST(QueryScan, ATwiceUsedNameFindsTheFirstAndChangedTextKeepsValuesByName) {
  TVODQuery Q;
  Q.SetSQLText("SELECT * FROM Items WHERE Qty > :p OR SqNo = :p AND Name = :n");
  Q.ParamByName("p")->SetAsInteger(3);
  EXPECT_TRUE(Q.Params()[1]->IsNull());
  Q.Params()[1]->SetAsInteger(4);
  Q.ParamByName("n")->SetAsString("apple");
  Q.SetSQLText("SELECT * FROM Items WHERE Name = :N AND Qty > :p OR SqNo = :p OR Qty = :New");
  ASSERT_EQ(Q.ParamCount(), 4);
  EXPECT_EQ(Q.Params()[0]->AsString(), "apple");
  EXPECT_EQ(Q.Params()[1]->AsInteger(), 3);
  EXPECT_EQ(Q.Params()[2]->AsInteger(), 4);
  EXPECT_TRUE(Q.Params()[3]->IsNull());
  EXPECT_FALSE(Q.Params()[3]->Bound());
  EXPECT_EQ(MessageOf([&] { Q.ParamByName("Missing"); }), "Parameter 'Missing' not found");
  EXPECT_EQ(Q.StatementType(), stSelect);
}

TEST_P(QueryTest, OpenBindsParametersByPositionAndKeepsThePreparedStatement) {
  FillItems();
  TVODQuery& Q = Query("SELECT Name FROM Items WHERE Qty >= :Low AND Qty <= :High ORDER BY Name");
  Q.ParamByName("Low")->SetAsInteger(1);
  Q.ParamByName("High")->SetAsInteger(3);
  Q.Open();
  EXPECT_EQ(Walk(Q, "Name"), (std::vector<QString>{"apple2", "banana"}));
  EXPECT_TRUE(Q.Prepared());
  EXPECT_FALSE(Q.Sensitive());
  EXPECT_FALSE(Q.CanModify());

  // Through Prepare the handle outlives close and open, and new values
  // reach the same statement.
  Q.Close();
  Q.Prepare();
  TVODStatementManager* Handle = Q.StatementHandle();
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(Q.ParamByName("Low")->ParamType(), ptInput);
  Q.ParamByName("High")->SetAsInteger(5);
  Q.Open();
  EXPECT_EQ(Walk(Q, "Name"), (std::vector<QString>{"apple", "apple2", "banana"}));
  Q.Close();
  // The same text with other blank lines at its ends changes nothing.
  Q.SetSQLText("\r\nSELECT Name FROM Items WHERE Qty >= :Low AND Qty <= :High ORDER BY Name\r\n\r\n\r\n");
  EXPECT_EQ(Q.StatementHandle(), Handle);
  EXPECT_EQ(Q.ParamByName("High")->AsInteger(), 5);
  // A parameter left without a value is NULL to the statement.
  Q.SetSQLText("SELECT Name FROM Items WHERE Qty >= :Low AND Qty IS NULL OR Name = :Other");
  EXPECT_FALSE(Q.Prepared());
  EXPECT_EQ(Q.StatementHandle(), nullptr);
  Q.Open();
  EXPECT_EQ(Walk(Q, "Name"), std::vector<QString>{});
  EXPECT_EQ(Q.ParamByName("Low")->AsInteger(), 1);
  Q.Close();
  Q.UnPrepare();
  EXPECT_FALSE(Q.Prepared());
}

// A prepared look-up reopened per key rebuilds its filters each time: every
// open must see its own key, rows added in between, and a second index.
TEST_P(QueryTest, AReopenedLookUpFindsEachKeyAndRowsAddedBetweenOpens) {
  FillItems();
  TVODQuery& Q = Query("SELECT ItemNo, SqNo FROM Items WHERE Name = :Name OR Qty = :Qty");
  Q.Prepare();
  auto Find = [&](const Variant& Name, const Variant& Qty) {
    Q.Params()[0]->SetAsVariant(Name);
    Q.Params()[1]->SetAsVariant(Qty);
    Q.Open();
    std::vector<QString> Seen;
    for (Q.First(); !Q.Eof(); Q.Next())
      Seen.push_back(Q.FieldByName("ItemNo")->AsString() + Q.FieldByName("SqNo")->AsString());
    Q.Close();
    std::sort(Seen.begin(), Seen.end());
    return Seen;
  };
  const struct {
    Variant Name, Qty;
    std::vector<QString> Expected;
  } Cases[] = {
      {Variant(u"banana"), Variant(-1), {"B1"}},
      {Variant(u"apple"), Variant(-1), {"A1"}},
      {Variant(u"nothing"), Variant(1), {"A2"}},
      {Variant(u"cherry"), Variant(5), {"A1", "C1"}},
      {Variant::Null(), Variant::Null(), {}},
      {Variant(u"banana"), Variant(-1), {"B1"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Find(C.Name, C.Qty), C.Expected);

  TVODTable& T = Table("Items");
  Fill(T, {{Variant(u"D"), Variant(1), Variant(u"date"), Variant(7)}});
  T.Close();
  EXPECT_EQ(Find(Variant(u"date"), Variant(-1)), std::vector<QString>{"D1"});
  EXPECT_EQ(Find(Variant(u"none"), Variant(7)), std::vector<QString>{"D1"});
}

// A prepared query run again keeps its result table, cursor, rows and
// field definitions: each run must still show only its own rows and
// columns, whatever the run before found, filtered or was built on.
TEST_P(QueryTest, ARunAgainShowsNothingOfTheRunBefore) {
  FillItems();
  auto Prepared = [&](const QString& SQL) -> TVODQuery& {
    TVODQuery& Q = Query(SQL);
    Q.Prepare();
    return Q;
  };
  auto Run = [&](TVODQuery& Q, int32_t Value) {
    Q.Params()[0]->SetAsInteger(Value);
    Q.Open();
    std::vector<QString> Seen;
    for (Q.First(); !Q.Eof(); Q.Next())
      Seen.push_back(Q.FieldByName("ItemNo")->AsString() + Q.FieldByName("Name")->AsString());
    std::sort(Seen.begin(), Seen.end());
    return Seen;
  };
  auto FieldNames = [&](TVODQuery& Q) {
    std::vector<QString> Names;
    for (int I = 0; I < Q.Fields().Count(); ++I) Names.push_back(Q.Fields()[I]->FieldName());
    return Names;
  };
  // Qty has a non-unique index.
  TVODQuery& Q = Prepared("SELECT * FROM Items WHERE Qty = :Qty");
  EXPECT_EQ(Run(Q, 3), std::vector<QString>{"Bbanana"});
  Q.Close();
  // A missing key: no row, and the fields read as on any empty result.
  EXPECT_EQ(Run(Q, 99), std::vector<QString>{});
  EXPECT_TRUE(Q.IsEmpty());
  EXPECT_TRUE(Q.FieldByName("Name")->IsNull());
  EXPECT_EQ(Q.FieldByName("Qty")->AsString(), "");
  Q.Close();
  {
    TVODTable& T = Table("Items");
    Fill(T, {{Variant(u"D"), Variant(1), Variant(u"date"), Variant(3)}});
    T.Close();
  }
  EXPECT_EQ(Run(Q, 3), (std::vector<QString>{"Bbanana", "Ddate"}));
  Q.Close();

  // A filter of one run is not the next run's.
  Q.SetFilter("Name = 'date'");
  Q.SetFiltered(true);
  EXPECT_EQ(Run(Q, 3), std::vector<QString>{"Ddate"});
  Q.Close();
  Q.SetFiltered(false);
  EXPECT_EQ(Run(Q, 3), (std::vector<QString>{"Bbanana", "Ddate"}));
  EXPECT_EQ(FieldNames(Q), (std::vector<QString>{"ItemNo", "SqNo", "Name", "Qty", "Notes", "Memo"}));
  Q.Close();

  // Rows added and one renamed by another session between two runs with
  // the same value, the filter served by the index: this session's copy of
  // the index must not hide them.
  TVODQuery& ByQty = Prepared("SELECT ItemNo, Name FROM Items WHERE Qty = :Qty");
  EXPECT_EQ(Run(ByQty, 3), (std::vector<QString>{"Bbanana", "Ddate"}));
  ByQty.Close();
  EXPECT_EQ(Run(ByQty, 99), std::vector<QString>{});
  ByQty.Close();
  {
    std::unique_ptr<TVODSession> Other = OtherSession();
    TVODTable T;
    OpenOthersItems(T);
    Fill(T, {{Variant(u"E"), Variant(1), Variant(u"elder"), Variant(3)},
             {Variant(u"F"), Variant(1), Variant(u"fig"), Variant(3)}});
    ASSERT_TRUE(T.FindKey({Variant(u"B"), Variant(1)}));
    T.Edit();
    T.FieldByName("Name")->SetAsString("banana2");
    T.Post();
    T.Close();
  }
  EXPECT_EQ(Run(ByQty, 3), (std::vector<QString>{"Bbanana2", "Ddate", "Eelder", "Ffig"}));
  ByQty.Close();
  ByQty.UnPrepare();

  // The column list changed by ALTER between runs (which needs the table
  // to itself): the same dataset must not keep the old field definitions.
  Q.UnPrepare();
  Query("ALTER TABLE Items ADD COLUMN Extra INTEGER, DROP COLUMN Memo").ExecSQL();
  Q.Prepare();
  EXPECT_EQ(Run(Q, 1), std::vector<QString>{"Aapple2"});
  EXPECT_EQ(FieldNames(Q), (std::vector<QString>{"ItemNo", "SqNo", "Name", "Qty", "Notes", "Extra"}));
  EXPECT_TRUE(Q.FieldByName("Extra")->IsNull());
  Q.Close();
}

// Each change of what the statement is asked for drops the handle once,
// with its events; an unchanged value keeps it.
TEST_P(QueryTest, SettingsThatChangeTheRequestUnprepareWithTheirEvents) {
  FillItems();
  TVODQuery& Q = Query("SELECT * FROM Items WHERE ItemNo = :ItemNo");
  std::vector<std::string> Events;
  Q.BeforePrepare = [&](TVODQuery*) { Events.push_back("before prepare"); };
  Q.AfterPrepare = [&](TVODQuery* Sender) {
    Events.push_back("after prepare");
    EXPECT_NE(Sender->StatementHandle(), nullptr);
  };
  Q.BeforeUnPrepare = [&](TVODQuery*) { Events.push_back("before unprepare"); };
  Q.AfterUnPrepare = [&](TVODQuery* Sender) {
    Events.push_back("after unprepare");
    EXPECT_EQ(Sender->StatementHandle(), nullptr);
  };
  const std::vector<std::string> Cycle = {"before prepare", "after prepare", "before unprepare", "after unprepare"};
  const std::vector<std::function<void()>> Changes = {
      [&] { Q.SetRequestSensitive(true); },
      [&] { Q.SetRequestPlan(true); },
      [&] { Q.SetSQLText("SELECT * FROM Items WHERE ItemNo = :ItemNo AND SqNo > 0"); },
      [&] { Q.SetDatabaseName("Setup"); },
  };
  for (size_t I = 0; I < Changes.size(); ++I) {
    SCOPED_TRACE(I);
    Events.clear();
    Q.SetPrepared(true);
    EXPECT_TRUE(Q.Prepared());
    Changes[I]();
    EXPECT_FALSE(Q.Prepared());
    EXPECT_EQ(Events, Cycle);
  }
  // Setup is another component on the same database.
  Q.ParamByName("ItemNo")->SetAsString("A");
  Q.Open();
  EXPECT_TRUE(Q.Sensitive());
  EXPECT_EQ(Q.RecordCount(), 2);
  EXPECT_EQ(MessageOf([&] { Q.SetRequestSensitive(false); }), "Cannot perform this operation on an open dataset");
  Q.SetRequestSensitive(true);  // unchanged: nothing happens
  EXPECT_TRUE(Q.Active());

  // Values given as a collection go to the parameters of the same names.
  Q.Close();
  TParams Given;
  Given.CreateParam(TFieldType::ftString, "itemno", ptInput)->SetAsString("B");
  Given.CreateParam(TFieldType::ftInteger, "Other", ptInput)->SetAsInteger(1);
  Q.SetParams(Given);
  EXPECT_EQ(Q.ParamCount(), 1);
  Q.Open();
  EXPECT_EQ(Walk(Q, "Name"), std::vector<QString>{"banana"});
  Q.BeforePrepare = Q.AfterPrepare = Q.BeforeUnPrepare = Q.AfterUnPrepare = nullptr;
}

TEST_P(QueryTest, MisuseAndEngineErrorsAreReported) {
  TVODQuery& Empty = Query("");
  EXPECT_EQ(MessageOf([&] { Empty.Open(); }), "No SQL statement specified");
  EXPECT_EQ(MessageOf([&] { Empty.ExecSQL(); }), "No SQL statement specified");
  EXPECT_EQ(MessageOf([&] { Empty.Prepare(); }), "No SQL statement specified");
  EXPECT_FALSE(Empty.Prepared());

  TVODQuery& Bad = Query("SELECT Nothing FROM Items");
  try {
    Bad.Open();
    FAIL() << "opened";
  } catch (const EVODError& E) {
    EXPECT_NE(E.ErrorCode(), EVODError::kNonEngineErrorCode);
    EXPECT_GT(E.ErrorLine(), 0);
  }
  EXPECT_FALSE(Bad.Active());

  TVODQuery& A = Query("SELECT * FROM Items");
  TVODQuery& B = Query("SELECT * FROM Items WHERE SqNo = :SqNo");
  TDataSource SourceOfA(&A), SourceOfB(&B);
  B.SetDataSource(&SourceOfA);
  EXPECT_EQ(MessageOf([&] { A.SetDataSource(&SourceOfB); }), "Circular datalinks are not allowed");
  EXPECT_EQ(MessageOf([&] { B.SetDataSource(&SourceOfB); }), "Circular datalinks are not allowed");
  B.SetDataSource(nullptr);
}

TEST_P(QueryTest, ALiveResultEditsTheTableAndConstrainedRefusesRowsOutsideTheWhere) {
  FillItems();
  TVODQuery& Q = Query("SELECT * FROM Items WHERE Qty >= 3");
  Q.SetRequestSensitive(true);
  Q.SetConstrained(true);
  Q.Open();
  EXPECT_TRUE(Q.Sensitive());
  EXPECT_TRUE(Q.CanModify());
  EXPECT_EQ(Walk(Q, "Name"), (std::vector<QString>{"apple", "banana"}));
  Q.First();
  Q.Edit();
  Q.FieldByName("Qty")->SetAsInteger(7);
  Q.Post();
  Q.Append();
  Q.FieldByName("ItemNo")->SetAsString("D");
  Q.FieldByName("SqNo")->SetAsInteger(1);
  Q.FieldByName("Qty")->SetAsInteger(9);
  Q.Post();
  EXPECT_EQ(ItemColumn("Qty"), (std::vector<QString>{"7", "1", "3", "", "9"}));

  Q.Append();
  Q.FieldByName("ItemNo")->SetAsString("E");
  Q.FieldByName("SqNo")->SetAsInteger(1);
  Q.FieldByName("Qty")->SetAsInteger(1);
  EXPECT_EQ(CodeOf([&] { Q.Post(); }), 1009);
  Q.Cancel();
  Q.Last();
  Q.Delete();
  EXPECT_EQ(ItemColumn("Name"), (std::vector<QString>{"apple", "apple2", "banana", "cherry"}));

  // A join cannot be live: it opens on a copy that refuses edits.
  TVODQuery& Join = Query("SELECT I.Name, M.Title FROM Items I JOIN Masters M ON I.SqNo = M.SqNo");
  Join.SetRequestSensitive(true);
  Join.Open();
  EXPECT_FALSE(Join.Sensitive());
  EXPECT_FALSE(Join.CanModify());
  EXPECT_ANY_THROW(Join.Edit());
}

TEST_P(QueryTest, ExecSQLReportsRowsAndASelectStaysOpen) {
  FillItems();
  TVODQuery& Update = Query("UPDATE Items SET Qty = :Qty WHERE ItemNo = :ItemNo");
  Update.ParamByName("Qty")->SetAsInteger(8);
  Update.ParamByName("ItemNo")->SetAsString("A");
  Update.ExecSQL();
  EXPECT_FALSE(Update.Active());
  EXPECT_EQ(Update.RowsAffected(), 2);
  EXPECT_GE(Update.ExecutionTime(), 0.0);
  EXPECT_EQ(ItemColumn("Qty"), (std::vector<QString>{"8", "8", "3", ""}));
  EXPECT_EQ(Update.StatementType(), stUpdate);
  EXPECT_FALSE(Update.Prepared());
  // Prepared by hand, the statement serves run after run.
  Update.Prepare();
  TVODStatementManager* Handle = Update.StatementHandle();
  for (const char16_t* ItemNo : {u"B", u"Z"}) {
    Update.ParamByName("ItemNo")->SetAsString(FromU16(ItemNo));
    Update.ExecSQL();
    EXPECT_EQ(Update.StatementHandle(), Handle);
  }
  EXPECT_EQ(Update.RowsAffected(), 0);
  EXPECT_EQ(ItemColumn("Qty"), (std::vector<QString>{"8", "8", "8", ""}));

  TVODQuery& Select = Query("SELECT Name FROM Items WHERE Qty = 8");
  Select.SetRequestPlan(true);
  Select.ExecSQL();
  EXPECT_TRUE(Select.Active());
  EXPECT_EQ(Select.RecordCount(), 3);
  EXPECT_FALSE(Select.Plan().isEmpty());

  // Opening a statement without rows still runs it.
  TVODQuery& Delete = Query("DELETE FROM Items WHERE ItemNo = 'A'");
  EXPECT_EQ(MessageOf([&] { Delete.Open(); }), "Error creating table handle");
  EXPECT_FALSE(Delete.Active());
  EXPECT_EQ(ItemColumn("Name"), (std::vector<QString>{"banana", "cherry"}));
}

TEST_P(QueryTest, AStoppedUpdateAbortsSilentlyReadsMinusOneAndChangesNothing) {
  // Every row asks only with an interval of 0, which a server session takes
  // at connect only; remote_loopback_test stops a long remote statement.
  if (IsRemote()) GTEST_SKIP() << "the progress interval of a server session is fixed when it connects";
  TVODTable& T = Table("Items");
  for (int I = 0; I < 20; ++I)
    T.AppendRecord({Variant(u"X"), Variant(I), Variant(QString("x%1").arg(I).toStdU16String()), Variant(1)});
  T.Close();

  TVODQuery& Update = Query("UPDATE Items SET Qty = 2");
  Update.ExecSQL();
  EXPECT_EQ(Update.RowsAffected(), 20);

  int Calls = 0;
  Session->Handle()->SetProgressInterval(0);  // every row asks
  Update.SetSQLText("UPDATE Items SET Qty = 3");
  TVODQuery* Asked = nullptr;
  const TVODQueryProgressEvent Stop = [&](TVODQuery* Sender, int32_t, bool& Continue) {
    Asked = Sender;
    ++Calls;
    Continue = false;
  };
  Update.OnProgress = Stop;
  EXPECT_THROW(Update.ExecSQL(), EAbort);
  EXPECT_GT(Calls, 0);
  EXPECT_EQ(Asked, &Update);
  EXPECT_EQ(Update.RowsAffected(), -1);
  EXPECT_FALSE(Update.Active());
  for (const QString& Qty : ItemColumn("Qty")) ASSERT_EQ(Qty, "2");

  // A stopped query neither opens nor stays open over the rows it reached.
  TVODQuery& Select = Query("SELECT * FROM Items ORDER BY Name DESC");
  Update.OnProgress = nullptr;
  Select.OnProgress = Stop;
  EXPECT_THROW(Select.Open(), EAbort);
  EXPECT_EQ(Asked, &Select);
  EXPECT_FALSE(Select.Active());
  EXPECT_THROW(Select.ExecSQL(), EAbort);
  EXPECT_FALSE(Select.Active());
  EXPECT_EQ(Select.RowsAffected(), -1);
  Select.OnProgress = nullptr;
  Select.Open();
  EXPECT_EQ(Select.RecordCount(), 20);

  // A failed run also leaves -1, not the count of the run before.
  Update.ExecSQL();
  EXPECT_EQ(Update.RowsAffected(), 20);
  Update.SetSQLText("UPDATE Items SET Qty = SqNo * 1000000000");
  EXPECT_THROW(Update.ExecSQL(), EVODError);
  EXPECT_EQ(Update.RowsAffected(), -1);
}

TEST_P(QueryTest, ADetailQueryRunsAgainForEachMasterRecord) {
  TVODTable& Masters = Table("Masters");
  Fill(Masters, {{Variant(1), Variant(u"first")}, {Variant(2), Variant(u"second")}, {Variant(3), Variant(u"none")}});
  TVODTable& Lines = Table("Lines");
  Fill(Lines, {{Variant(1), Variant(1), Variant(10)}, {Variant(1), Variant(2), Variant(20)},
               {Variant(2), Variant(1), Variant(30)}});
  TDataSource Source(&Masters);
  TVODQuery& Detail = Query("SELECT Amount FROM Lines WHERE SqNo = :SqNo ORDER BY LineNo");
  Detail.SetDataSource(&Source);
  Masters.First();
  Detail.Open();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10", "20"}));
  Masters.Next();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"30"}));
  Masters.Next();
  EXPECT_TRUE(Detail.IsEmpty());
  // A master that closes leaves the detail as it was, and one that opens
  // again leads it; key editing in the master is no new record.
  Masters.Close();
  EXPECT_TRUE(Detail.Active());
  Masters.Open();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10", "20"}));
  Masters.SetKey();
  Masters.FieldByName("SqNo")->SetAsInteger(2);
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10", "20"}));
  Masters.Cancel();
  // A parameter given its own value is not taken from the master.
  Detail.Close();
  Detail.ParamByName("SqNo")->SetAsInteger(1);
  Detail.Open();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10", "20"}));

  std::vector<TField*> MasterFields, DetailFields;
  Detail.GetDetailLinkFields(MasterFields, DetailFields);
  ASSERT_EQ(MasterFields.size(), 1u);
  EXPECT_EQ(MasterFields[0]->FieldName(), "SqNo");
  EXPECT_TRUE(DetailFields.empty());
  Detail.SetDataSource(nullptr);
}

TEST_P(QueryTest, ClosingTheDatabaseUnpreparesItsQueries) {
  FillItems();
  TVODQuery& Q = Query("SELECT * FROM Items");
  Q.Prepare();
  Q.Open();
  TVODDatabase* Db = Q.Database();
  ASSERT_NE(Db, nullptr);
  Db->Close();
  EXPECT_FALSE(Q.Active());
  EXPECT_FALSE(Q.Prepared());
  EXPECT_EQ(Q.Database(), nullptr);
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 4);
}

// A copied result's fields name the table columns their values come from.
TEST_P(QueryTest, FieldsOfAResultKnowTheirOrigins) {
  TVODQuery& Q = Query("SELECT Name AS Label, Qty FROM Items", true);
  EXPECT_EQ(Q.FieldByName("Label")->Origin(), "Items.Name");
  EXPECT_EQ(Q.FieldByName("Qty")->Origin(), "Items.Qty");
}

// The information tables open through the table component as through a
// query, and list the database's own tables.
TEST_P(QueryTest, InformationTablesOpenThroughTheTableAndAQuery) {
  TVODTable& T = Table("Information.Tables");
  EXPECT_EQ(T.SchemaName(), "Information");
  EXPECT_TRUE(T.Locate("Name", Variant(u"Lines"), {}));
  EXPECT_FALSE(T.CanModify());
  TVODQuery& Q = Query("SELECT Name FROM Information.Tables WHERE Name = :Name", false);
  Q.ParamByName("Name")->SetAsString("Masters");
  Q.Open();
  EXPECT_EQ(Walk(Q, "Name"), std::vector<QString>{"Masters"});
}

// A query opened again over the same columns gets its fields back as a
// new open would make them: nothing set on them before the close stays.
TEST_P(QueryTest, FieldsOfAnOpenAgainAreAsNew) {
  FillItems();
  TVODQuery& Q = Query("SELECT ItemNo, Name, Qty FROM Items WHERE Qty = :Qty");
  Q.Params()[0]->SetAsInteger(3);
  Q.Open();
  const QString Origin = Q.FieldByName("Name")->Origin();
  TField* Name = Q.FieldByName("Name");
  Name->SetDisplayLabel("Label");
  Name->SetVisible(false);
  Name->SetTag(7);
  Name->SetEditMask("!aaa");
  Name->OnGetText = [](TField*, QString& Text, bool) { Text = "changed"; };
  Name->OnChange = [](TField*) {};
  Q.FieldByName("Qty")->SetDisplayFormat("0.00");
  EXPECT_EQ(Name->DisplayText(), "changed");
  EXPECT_EQ(Q.FieldByName("Qty")->DisplayText(), "3.00");
  Q.Close();
  EXPECT_EQ(Q.Fields().Count(), 0);

  Q.Params()[0]->SetAsInteger(5);
  Q.Open();
  ASSERT_EQ(Q.Fields().Count(), 3);
  TField* Again = Q.FieldByName("Name");
  EXPECT_EQ(Again->DisplayLabel(), "Name");
  EXPECT_TRUE(Again->Visible());
  EXPECT_EQ(Again->Tag(), 0);
  EXPECT_EQ(Again->EditMask(), "");
  EXPECT_FALSE(Again->OnGetText);
  EXPECT_FALSE(Again->OnChange);
  EXPECT_EQ(Again->Origin(), Origin);
  EXPECT_EQ(Again->FieldNo(), 2);
  EXPECT_EQ(Again->DisplayText(), "apple");
  EXPECT_EQ(Q.FieldByName("Qty")->DisplayText(), "5");
  EXPECT_EQ(Q.FieldByName("Qty")->DataType(), TFieldType::ftInteger);
  Q.Close();

  // Other columns under the same dataset: the fields follow them.
  Q.SetSQLText("SELECT Qty AS Name, Name AS Qty FROM Items WHERE ItemNo = :Code");
  Q.Params()[0]->SetAsString("B");
  Q.Open();
  ASSERT_EQ(Q.Fields().Count(), 2);
  EXPECT_EQ(Q.Fields()[0]->FieldName(), "Name");
  EXPECT_EQ(Q.Fields()[0]->DataType(), TFieldType::ftInteger);
  EXPECT_EQ(Q.Fields()[0]->AsInteger(), 3);
  EXPECT_EQ(Q.Fields()[1]->AsString(), "banana");
  Q.Close();
}

// A prepared query run again answers as a new query with the same values
// would, whatever its filters kept from the run before: values of other
// types, patterns, ranges, NULL, and rows another session changed between
// two runs.
TEST_P(QueryTest, APreparedRunAnswersAsANewQuery) {
  FillItems();
  auto Rows = [&](TVODQuery& Q, const std::vector<Variant>& Values) {
    for (size_t I = 0; I < Values.size(); ++I) Q.Params()[static_cast<int>(I)]->SetAsVariant(Values[I]);
    Q.Open();
    std::vector<QString> Seen;
    for (Q.First(); !Q.Eof(); Q.Next())
      Seen.push_back(Q.FieldByName("ItemNo")->AsString() + Q.FieldByName("SqNo")->AsString());
    Q.Close();
    std::sort(Seen.begin(), Seen.end());
    return Seen;
  };
  auto Fresh = [&](const QString& SQL, const std::vector<Variant>& Values) {
    TVODQuery& New = Query(SQL);
    std::vector<QString> Seen = Rows(New, Values);
    New.UnPrepare();
    return Seen;
  };
  const struct {
    const char* SQL;
    std::vector<std::vector<Variant>> Runs;
  } Cases[] = {
      {"SELECT ItemNo, SqNo FROM Items WHERE Qty = :Qty",
       {{Variant(3)}, {Variant(u"5")}, {Variant(5.0)}, {Variant::Null()}, {Variant(1)}, {Variant(int64_t{3})}}},
      {"SELECT ItemNo, SqNo FROM Items WHERE Name LIKE :Pattern",
       {{Variant(u"b%")}, {Variant(u"%e%")}, {Variant(u"apple_")}, {Variant(u"a%")}, {Variant::Null()}}},
      {"SELECT ItemNo, SqNo FROM Items WHERE Qty >= :Low AND Qty <= :High",
       {{Variant(1), Variant(3)}, {Variant(4), Variant(9)}, {Variant(3), Variant(3)}, {Variant(9), Variant(1)}}},
      {"SELECT ItemNo, SqNo FROM Items WHERE Qty = :Qty OR :Qty2 = 1",
       {{Variant(3), Variant(0)}, {Variant(3), Variant(1)}, {Variant(5), Variant(0)}}},
      {"SELECT ItemNo, SqNo FROM Items WHERE ItemNo = :Code AND SqNo = :SqNo",
       {{Variant(u"A"), Variant(2)}, {Variant(u"a"), Variant(1)}, {Variant(u"C"), Variant(1)}}},
  };
  for (const auto& C : Cases) {
    TVODQuery& Q = Query(C.SQL);
    Q.Prepare();
    for (const auto& Values : C.Runs) EXPECT_EQ(Rows(Q, Values), Fresh(C.SQL, Values)) << C.SQL;
    // Rows another session adds, changes and deletes between two runs.
    {
      std::unique_ptr<TVODSession> Other = OtherSession();
      TVODTable T;
      OpenOthersItems(T);
      Fill(T, {{Variant(u"E"), Variant(1), Variant(u"berry"), Variant(3)}});
      ASSERT_TRUE(T.FindKey({Variant(u"A"), Variant(1)}));
      T.Edit();
      T.FieldByName("Qty")->SetAsInteger(3);
      T.Post();
      ASSERT_TRUE(T.FindKey({Variant(u"C"), Variant(1)}));
      T.Delete();
      T.Close();
    }
    for (const auto& Values : C.Runs) EXPECT_EQ(Rows(Q, Values), Fresh(C.SQL, Values)) << C.SQL;
    Q.UnPrepare();
    TVODTable& T = Table("Items");
    T.Close();
    Query("DELETE FROM Items").ExecSQL();
    FillItems();
  }
}

// A look-up's row is a copy taken by its run: another session's change to
// the row after the run shows only in the next run, and each run shows
// only its own row.
TEST_P(QueryTest, ALookUpsRowIsTheCopyItsRunTook) {
  FillItems();
  TVODQuery& Q = Query("SELECT ItemNo, Name, Qty FROM Items WHERE ItemNo = :Code AND SqNo = 1");
  Q.Prepare();
  auto Look = [&](const char16_t* Code) {
    Q.Close();
    Q.Params()[0]->SetAsVariant(Variant(std::u16string(Code)));
    Q.Open();
    std::vector<QString> Seen = Walk(Q, "Name");
    Q.First();
    return Seen;
  };
  EXPECT_EQ(Look(u"A"), std::vector<QString>{"apple"});
  EXPECT_EQ(Look(u"B"), std::vector<QString>{"banana"});
  {
    std::unique_ptr<TVODSession> Other = OtherSession();
    TVODTable T;
    OpenOthersItems(T);
    ASSERT_TRUE(T.FindKey({Variant(u"B"), Variant(1)}));
    T.Edit();
    T.FieldByName("Name")->SetAsString("banana2");
    T.FieldByName("Qty")->SetAsInteger(4);
    T.Post();
    T.Close();
  }
  EXPECT_EQ(Q.FieldByName("Name")->AsString(), "banana");
  EXPECT_EQ(Q.FieldByName("Qty")->AsInteger(), 3);
  EXPECT_EQ(Walk(Q, "Name"), std::vector<QString>{"banana"});
  EXPECT_EQ(Look(u"B"), std::vector<QString>{"banana2"});
  EXPECT_EQ(Q.FieldByName("Qty")->AsInteger(), 4);
  EXPECT_EQ(Look(u"Z"), std::vector<QString>{});
  EXPECT_TRUE(Q.IsEmpty());
  EXPECT_EQ(Look(u"C"), std::vector<QString>{"cherry"});
  EXPECT_TRUE(Q.FieldByName("Qty")->IsNull());
  EXPECT_EQ(Look(u"A"), std::vector<QString>{"apple"});
  EXPECT_EQ(Q.FieldByName("Qty")->AsInteger(), 5);
  Q.Close();
}

// A join looks its inner table up by key through the index: rows another
// session changed between two runs, rows this session changed inside its
// transaction (and rolled back), and cached edits before and after their
// apply are what each run finds.
TEST_P(QueryTest, AJoinFindsInnerRowsAsOtherSessionsAndTransactionsLeftThem) {
  for (const char* SQL : {"CREATE TABLE Grp (Grp INTEGER, Title VARCHAR(10), PRIMARY KEY (Grp))",
                          "CREATE TABLE Mem (Id INTEGER, Grp INTEGER, PRIMARY KEY (Id))",
                          "CREATE INDEX MemByGrp ON Mem (Grp)", "INSERT INTO Grp VALUES (1, 'one')",
                          "INSERT INTO Grp VALUES (2, 'two')", "INSERT INTO Mem VALUES (1, 1)",
                          "INSERT INTO Mem VALUES (2, 1)", "INSERT INTO Mem VALUES (3, 2)",
                          "INSERT INTO Mem VALUES (4, NULL)"})
    Query(SQL).ExecSQL();
  // Each table joined into the other: by the members' non-unique index
  // and by the groups' key.
  TVODQuery& ByGroup = Query("SELECT m.Id, g.Title FROM Grp g INNER JOIN Mem m ON m.Grp = g.Grp NOJOINOPTIMIZE");
  TVODQuery& ByMember = Query("SELECT m.Id, g.Title FROM Mem m INNER JOIN Grp g ON g.Grp = m.Grp NOJOINOPTIMIZE");
  auto Rows = [](TVODQuery& Q) {
    Q.Open();
    std::vector<QString> Seen;
    for (Q.First(); !Q.Eof(); Q.Next())
      Seen.push_back(Q.FieldByName("Id")->AsString() + Q.FieldByName("Title")->AsString());
    Q.Close();
    std::sort(Seen.begin(), Seen.end());
    return Seen;
  };
  auto Both = [&](const std::vector<QString>& Expected, const char* When) {
    EXPECT_EQ(Rows(ByGroup), Expected) << When;
    EXPECT_EQ(Rows(ByMember), Expected) << When;
  };
  ByGroup.Prepare();
  ByMember.Prepare();
  Both({"1one", "2one", "3two"}, "first");
  {
    std::unique_ptr<TVODSession> Other = OtherSession();
    for (const char* SQL : {"UPDATE Grp SET Title = 'uno' WHERE Grp = 1", "UPDATE Mem SET Grp = 2 WHERE Id = 1",
                            "DELETE FROM Mem WHERE Id = 3", "INSERT INTO Mem VALUES (5, 2)"}) {
      TVODQuery Change;
      Change.SetSessionName("Other");
      Change.SetDatabaseName("Shop");
      Change.SetSQLText(SQL);
      Change.ExecSQL();
    }
  }
  const std::vector<QString> Committed = {"1two", "2uno", "5two"};
  Both(Committed, "another session's changes");
  TVODDatabase& Db = *ByGroup.Database();
  Db.StartTransaction();
  for (const char* SQL : {"DELETE FROM Mem WHERE Id = 5", "UPDATE Mem SET Grp = 1 WHERE Id = 4",
                          "INSERT INTO Grp VALUES (3, 'three')", "INSERT INTO Mem VALUES (6, 3)"})
    Query(SQL).ExecSQL();
  Both({"1two", "2uno", "4uno", "6three"}, "inside the transaction");
  Db.Rollback();
  Both(Committed, "rolled back");

  TVODTable& Members = Table("Mem");
  Members.BeginCachedUpdates();
  ASSERT_TRUE(Members.FindKey({Variant(2)}));
  Members.Edit();
  Members.FieldByName("Grp")->SetAsInteger(2);
  Members.Post();
  Both(Committed, "cached, not applied");
  Members.ApplyCachedUpdates();
  Both({"1two", "2two", "5two"}, "applied");
  Members.Close();
}

INSTANTIATE_TEST_SUITE_P(Sessions, QueryTest,
                         ::testing::Values(SessionKind{"Local", LocalSession}, SessionKind{"Remote", RemoteSession, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
