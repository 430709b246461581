/*
 * Runs database and session components against a real local engine whose files lie in a temporary
 * folder. The fixture builds an engine and a named session that is not yet opened; a test opens it
 * directly, through MakeShop or by opening a database component. Expected refusals are compared by
 * their message text, and what a transaction left behind is read from the tables through the
 * database manager. One test makes a file sync fail, and another holds a transaction in a child
 * process, so the fixture can be stopped and started again within a test.
 */
#include "engine/components/database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/components/engine.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/memory_stream.h"
#include "engine/managers/test_managers_util.h"
#include "platform/data/memory_dataset_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// A session whose databases may sit on the file layer's fault seam.
class FaultSession : public TVODSession {
 public:
  // Handed on when the session creates its manager, so a test must set it before the session is
  // first opened.
  TVODFileManager* DatabaseFiles = nullptr;

 protected:
  TVODLocalSessionManager* CreateLocalSessionManager(TVODEngineManager* Engine) override {
    auto* Manager = new TestSession(Engine, false, true);
    Manager->DatabaseFiles = DatabaseFiles;
    return Manager;
  }
};

// An empty result stands for "nothing was thrown", which the tests also use to prove that a call
// succeeds. Only the library's Exception is caught; anything else passes through and fails the
// test.
std::string MessageOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& E) {
    return ToUtf8(E.Message());
  }
  return {};
}

// The database must be open, as a closed one has a null handle, and the cast is right only because
// these sessions are local.
TVODLocalDatabaseManager& Local(TVODDatabase& Database) {
  return *static_cast<TVODLocalDatabaseManager*>(Database.Handle());
}

// The program's bracket: start, work, commit; on any failure roll back and
// raise again.
void InTransaction(TVODDatabase& Database, int32_t Timeout, const std::function<void()>& Work) {
  try {
    // The start stands inside the try, so a failed start also reaches Rollback. That Rollback has
    // to stay silent then, or its own error would replace the one raised again below.
    Database.StartTransaction(QStringList{}, Timeout);
    Work();
    Database.Commit(true);
  } catch (...) {
    Database.Rollback();
    throw;
  }
}

// Start and Stop may be called in pairs inside a test as well as by the constructor and
// destructor. The folder is not touched by either, so a second Start finds the databases that the
// first one made.
class ComponentsTest : public ::testing::Test {
 protected:
  ComponentsTest() { Start(); }
  ~ComponentsTest() override { Stop(); }

  void Start() {
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Session = std::make_unique<FaultSession>();
    Session->SetSessionName("Company");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
  }
  // Everything goes, so a forked child can start its own engine.
  void Stop() {
    // Taken down in the reverse of the order in which Start built them.
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }
  // The "Shop" database with a numbering table.
  void MakeShop() {
    // The session has to be open before its handle is used to add the database. The "Setup"
    // component lives only to the end of this method; its destructor closes it and takes the alias
    // out of the session, so later lists of names do not show it.
    Session->Open();
    AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop");
    TVODDatabase Shop(Session.get());
    Shop.SetDatabaseName("Setup");
    Shop.SetDatabase("Shop");
    Shop.Open();
    AddTable(Local(Shop), u"Numbers", {u"No"});
  }

  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<FaultSession> Session;
};

TEST_F(ComponentsTest, SessionPropertiesAdjustAndFreezeWhileConnected) {
  // Values out of range are adjusted, not refused: -5 retries become 0, an interval of 10 becomes
  // 100, and an extension without its dot gets one.
  Session->SetRecordLockRetryCount(-5);
  EXPECT_EQ(Session->RecordLockRetryCount(), 0);
  Session->SetProgressTimeInterval(10);
  EXPECT_EQ(Session->ProgressTimeInterval(), 100);
  Session->SetLocalTableExtension("Rows");
  EXPECT_EQ(Session->LocalSettings().TableExtension, ".Rows");
  EXPECT_EQ(Session->LocalSettings().EncryptionPassword, Engine->EncryptionPassword());

  TVODMemoryStream Digits(csAnsi);
  Digits.Write("123456789", 9);
  EXPECT_EQ(MessageOf([&] { Session->CalculateCRC32ForStream(Digits); }),
            "Cannot perform this operation on a closed session");

  EXPECT_FALSE(Engine->Active());
  Session->Open();
  EXPECT_TRUE(Engine->Active());
  // 0xCBF43926 is the standard CRC-32 check value for the digits 1 to 9. The session returns its
  // complement, 0x340BC6D9, which is the checksum without the final inversion.
  EXPECT_EQ(static_cast<uint32_t>(Session->CalculateCRC32ForStream(Digits)), ~0xCBF43926u);
  EXPECT_EQ(Session->CurrentUser(), "Administrator");
  EXPECT_EQ(MessageOf([&] { Session->SetKeepTablesOpen(true); }), "Cannot perform this operation on an open session");
  // Stopping the engine disconnects every session.
  Engine->Close();
  EXPECT_FALSE(Session->Connected());
}

// The program's setting: each session keeps its own configuration folder.
TEST_F(ComponentsTest, LocalSettingsReachTheSessionOnlyWhenTheEngineSaysSo) {
  qvs_test::TempFolder Own;
  Session->SetLocalConfigPath(QString::fromStdString(Own.str()));
  Session->SetLocalConfigName("Company");
  Session->Open();
  auto& Manager = static_cast<TVODLocalSessionManager&>(*Session->Handle());
  EXPECT_EQ(Manager.Settings().ConfigPath(), U16(Folder.str()));
  Engine->Close();  // disconnects the session too
  EXPECT_FALSE(Session->Connected());

  // The first round showed the engine's folder in use although the session had one of its own. The
  // switch is set while both are closed, and the next open must pick up the session's folder.
  Engine->SetUseLocalSessionEngineSettings(true);
  Engine->SetExclusiveFileAccess(true);
  Session->Open();
  auto& Local = static_cast<TVODLocalSessionManager&>(*Session->Handle());
  EXPECT_EQ(Local.Settings().ConfigPath(), U16(Own.str()));
  // Exclusive access was set on the engine, not on the session, and has to hold in the session's
  // settings all the same.
  EXPECT_TRUE(Local.Settings().ExclusiveFileAccess());
  // The file takes its name from the session's configuration name, and must not turn up in the
  // engine's folder as well.
  EXPECT_TRUE(std::filesystem::exists(Own / "Company.VODCfg"));
  EXPECT_FALSE(std::filesystem::exists(Folder / "Company.VODCfg"));
}

TEST_F(ComponentsTest, AWrongPasswordLeavesTheSessionDisconnected) {
  Session->SetLoginPassword("wrong");
  // Written out with try and catch because the error code is wanted, which MessageOf does not
  // give.
  try {
    Session->Open();
    ADD_FAILURE() << "logged in";
  } catch (const EVODError& E) {
    EXPECT_EQ(E.ErrorCode(), 501);
  }
  EXPECT_FALSE(Session->Connected());
  // No manager may remain after the refused login; the same component then logs in once the
  // password is corrected.
  EXPECT_EQ(Session->HandleIfConnected(), nullptr);
  Session->SetLoginPassword("ZorvaNight");
  Session->Open();
  EXPECT_TRUE(Session->Connected());
}

TEST_F(ComponentsTest, TheLoginEventSuppliesMissingCredentials) {
  Session->SetLoginUser("");
  Session->SetLoginPassword("");
  int Asked = 0;
  // With both credentials empty the session has to ask, and the values written through the
  // reference parameters are the ones it logs in with. The counter shows that it asks once.
  Session->OnLogin = [&](TVODSession* Sender, QString& User, QString& Password, bool& Continue) {
    EXPECT_EQ(Sender, Session.get());
    ++Asked;
    User = "Administrator";
    Password = "ZorvaNight";
    Continue = true;
  };
  Session->Open();
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Session->CurrentUser(), "Administrator");
}

TEST_F(ComponentsTest, SessionNamesAreUniqueAndAutomaticNamesTakeANumber) {
  TVODSession Other;
  EXPECT_EQ(MessageOf([&] { Other.SetSessionName("COMPANY"); }), "Session name 'COMPANY' already exists");
  // The refused name above was not stored, so this session still has none and cannot open.
  EXPECT_EQ(MessageOf([&] { Other.Open(); }), "Session name is missing");
  EXPECT_EQ(Engine->FindSession("company "), Session.get());

  // Only the address matters: it identifies the owner, and a second automatic session for the same
  // owner is refused at the end of the test.
  int Owner = 0;
  TVODSession Auto(&Owner);
  Auto.Name = "VODSession";
  Auto.SetAutoSessionName(true);
  // The automatic name is the component's name, an underscore and the session number plus one, so
  // number 2 would give "VODSession_3".
  EXPECT_EQ(Auto.SessionName(), QString("VODSession_%1").arg(Auto.SessionNumber() + 1));
  EXPECT_EQ(MessageOf([&] { Auto.SetSessionName("Mine"); }), "Cannot perform this operation on the open auto-session");
  EXPECT_EQ(MessageOf([&] { TVODSession Again(&Owner); }), "This auto-session already exists");
}

TEST_F(ComponentsTest, OpenDatabaseCountsReferencesAndDisconnectClosesLastFirst) {
  Session->SetKeepConnections(false);
  MakeShop();
  TVODDatabase* First = Session->OpenDatabase("Shop");
  EXPECT_TRUE(First->Temporary());
  EXPECT_EQ(Session->OpenDatabase("shop"), First);
  // Two opens under different spellings gave one component with a count of 2. The first close
  // leaves 1 and the connection stays; the second reaches 0 and frees the component, after which
  // First must not be used.
  EXPECT_EQ(First->RefCount(), 2);
  Session->CloseDatabase(First);
  EXPECT_TRUE(First->Connected());
  Session->CloseDatabase(First);
  EXPECT_EQ(Session->FindDatabase("Shop"), nullptr);  // a temporary one is freed
  // Kept connections stay until dropped.
  Session->Close();
  Session->SetKeepConnections(true);
  EXPECT_EQ(Engine->OpenSession("company"), Session.get());
  // Opened and closed at once, so no reference is left; the component stays in the session only
  // because connections are kept now.
  Session->CloseDatabase(Session->OpenDatabase("Shop"));
  EXPECT_NE(Session->FindDatabase("Shop"), nullptr);
  Session->DropConnections();
  EXPECT_EQ(Session->FindDatabase("Shop"), nullptr);

  TVODDatabase A(Session.get()), B(Session.get());
  A.SetDatabaseName("A");
  A.SetDatabase("Shop");
  B.SetDatabaseName("B");
  B.SetDatabase("Shop");
  // The refusal leaves B under its old name, as the list of names below confirms.
  EXPECT_EQ(MessageOf([&] { B.SetDatabaseName("a"); }), "Database name 'a' already exists");
  QStringList Names;
  Session->GetDatabaseNames(Names);
  EXPECT_EQ(Names, (QStringList{"A", "B"}));
  // The handlers write to this list, which is destroyed before A and B. That works because
  // Session->Close has already closed both, and a closed component fires no events in its
  // destructor.
  std::vector<std::string> Order;
  A.BeforeDisconnect = [&](TVODDatabase*) { Order.push_back("A"); };
  B.BeforeDisconnect = [&](TVODDatabase*) { Order.push_back("B"); };
  A.Open();
  B.Open();
  EXPECT_EQ(MessageOf([&] { A.SetDatabase("Other"); }), "Cannot perform this operation on an open database");
  Session->Close();
  EXPECT_EQ(Order, (std::vector<std::string>{"B", "A"}));
  EXPECT_FALSE(A.Connected());
}

// The repair window lists what it maintains by this: tables and views
// alike, in one order without regard to case, by component or database;
// the session's other lists work the same way. What cannot be listed is
// an empty list, not an error.
TEST_F(ComponentsTest, SessionListsAreSortedAndEmptyWhenNothingCanBeListed) {
  MakeShop();
  TVODDatabase Db(Session.get());
  Db.SetDatabaseName("dbKRV");
  Db.SetDatabase("Shop");
  Db.Open();
  AddTable(Local(Db), u"stock", {u"Qty"});
  AddTable(Local(Db), u"Alpha", {u"Qty"});
  Db.Execute("CREATE VIEW Cheap AS SELECT * FROM stock WHERE Qty < 5");
  Db.Execute("CREATE PROCEDURE restock (IN n INTEGER) BEGIN END");
  Db.Execute("CREATE FUNCTION Twice (n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END");
  Db.Execute("CREATE PROCEDURE Audit () BEGIN END");
  Session->Execute("CREATE DATABASE archive PATH '" + QString::fromStdString((Folder / "archive").string()) + "'");
  // Starts with an entry of its own to show that a list is replaced, not added to.
  QStringList Names{"left over"};
  Session->GetTableNames("dbKRV", Names);
  EXPECT_EQ(Names, (QStringList{"Alpha", "Cheap", "Numbers", "stock"}));
  // No component has the alias "Shop" here, so this name can only be found as a database; both
  // routes must give the same list.
  Session->GetTableNames("Shop", Names);
  EXPECT_EQ(Names, (QStringList{"Alpha", "Cheap", "Numbers", "stock"}));
  Session->GetStoredProcNames("dbKRV", Names);
  // Here the order without regard to case shows: sorted by character code, "Twice" would come
  // before "restock". The databases below tell the two orders apart in the same way.
  EXPECT_EQ(Names, (QStringList{"Audit", "restock", "Twice"}));
  Session->GetDatabases(Names);
  EXPECT_EQ(Names, (QStringList{"archive", "Shop"}));

  for (const auto& List : std::vector<std::function<void(QStringList&)>>{
           [&](QStringList& L) { Session->GetTableNames("NoSuchDb", L); },
           [&](QStringList& L) { Session->GetStoredProcNames("NoSuchDb", L); }}) {
    QStringList Left{"left over"};
    // The empty message proves that nothing was thrown, and the empty list that the old entry was
    // cleared even though there was nothing to list.
    EXPECT_EQ(MessageOf([&] { List(Left); }), "");
    EXPECT_TRUE(Left.isEmpty());
  }
  // A session that cannot log in lists nothing either.
  Session->Close();
  Session->SetLoginPassword("wrong");
  Names = QStringList{"left over"};
  EXPECT_EQ(MessageOf([&] { Session->GetDatabases(Names); }), "");
  EXPECT_TRUE(Names.isEmpty());
  EXPECT_FALSE(Session->Connected());
}

TEST_F(ComponentsTest, TransactionMisuseAndTheTablesItCovers) {
  MakeShop();
  TVODDatabase Db(Session.get());
  Db.SetDatabaseName("dbKRV");
  Db.SetDatabase("Shop");
  EXPECT_EQ(MessageOf([&] { Db.StartTransaction(); }), "Cannot perform this operation on a closed database");
  Db.Open();
  AddTable(Local(Db), u"Stock", {u"Qty"});
  EXPECT_EQ(MessageOf([&] { Db.Commit(); }), "Database 'dbKRV' has no active transaction");
  // The start refused on the closed database never reached the engine and left no mark of a failed
  // start, so this Rollback reports its own error.
  EXPECT_EQ(MessageOf([&] { Db.Rollback(); }), "Database 'dbKRV' has no active transaction");

  Db.StartTransaction();
  EXPECT_EQ(MessageOf([&] { Db.StartTransaction(); }), "Database 'dbKRV' already has an active transaction");
  // A transaction without table names covers those in the catalog, so the answer comes from a
  // lookup there: "numbers" is found without regard to case, "Ghost" is not.
  EXPECT_TRUE(Db.TableInTransaction("numbers"));
  EXPECT_FALSE(Db.TableInTransaction("Ghost"));
  Db.Rollback();
  EXPECT_FALSE(Db.TableInTransaction("Numbers"));

  Db.StartTransaction(std::vector<Variant>{Variant(std::u16string(u"Stock"))}, -1);
  // Now the transaction has a list of its own, and only that list counts: "Numbers" exists in the
  // database but is not covered.
  EXPECT_TRUE(Db.TableInTransaction("STOCK"));
  EXPECT_FALSE(Db.TableInTransaction("Numbers"));
  Db.Commit();
  const std::vector<Variant> Mixed{Variant(std::u16string(u"Stock")), Variant(3)};
  EXPECT_EQ(MessageOf([&] { Db.StartTransaction(Mixed, -1); }),
            "Invalid table name passed to StartTransaction in position 1");
  EXPECT_FALSE(Db.InTransaction());
}

TEST_F(ComponentsTest, ClosingClosesTheDataSetsAndADatabaseOutlivesItsSession) {
  MakeShop();
  auto Export = std::make_unique<TVODSession>();
  Export->SetSessionName("Export");
  Export->SetLoginUser("Administrator");
  Export->SetLoginPassword("ZorvaNight");
  TVODDatabase Db(Export.get());
  Db.SetDatabaseName("dbExport");
  Db.SetDatabase("Shop");
  // The Export session was never opened by hand; opening a database on it connects it.
  Db.Open();
  EXPECT_TRUE(Export->Connected());
  TMemoryDataSet Rows;
  Rows.FieldDefs().Add("No", TFieldType::ftInteger);
  Rows.Open();
  // A memory dataset knows nothing of the database, so registration alone must be enough for Close
  // to reach it. It does not unregister itself either, so CloseDataSets has to take it off the
  // list.
  Db.RegisterClient(&Rows);
  Db.Close();
  EXPECT_FALSE(Rows.Active());
  Db.Open();
  // The session is destroyed while Db is open. Db must come out closed, without session or session
  // name, and its own destructor then has no session to call.
  Export.reset();
  EXPECT_FALSE(Db.Connected());
  EXPECT_EQ(Db.SessionName(), "");
  EXPECT_EQ(Db.Session(), nullptr);
}

// dbKRV and dbUNO of the program: one database, one manager, one
// transaction.
TEST_F(ComponentsTest, TwoComponentsOnOneDatabaseShareTheTransaction) {
  MakeShop();
  TVODDatabase KRV(Session.get()), UNO(Session.get());
  KRV.SetDatabaseName("dbKRV");
  KRV.SetDatabase("Shop");
  UNO.SetDatabaseName("dbUNO");
  UNO.SetDatabase("Shop");
  KRV.Open();
  UNO.Open();
  EXPECT_EQ(KRV.Handle(), UNO.Handle());

  KRV.StartTransaction();
  EXPECT_TRUE(UNO.InTransaction());
  EXPECT_EQ(MessageOf([&] { UNO.StartTransaction(); }), "Database 'dbUNO' already has an active transaction");
  // Written through one component and undone through the other, then below started on one and
  // committed on the other: the transaction belongs to the shared handle, not to the component
  // that began it.
  InsertRow(TableOf(Local(UNO), u"Numbers"), {{u"No", 1}});
  KRV.Rollback();
  EXPECT_FALSE(UNO.InTransaction());
  EXPECT_TRUE(ColumnValues(TableOf(Local(KRV), u"Numbers"), u"No").empty());

  UNO.StartTransaction();
  InsertRow(TableOf(Local(KRV), u"Numbers"), {{u"No", 2}});
  KRV.Commit();
  EXPECT_FALSE(UNO.InTransaction());
  EXPECT_EQ(ColumnValues(TableOf(Local(UNO), u"Numbers"), u"No"), std::vector<int32_t>{2});
}

TEST_F(ComponentsTest, AFailedCommitKeepsTheTransactionForTheRollback) {
  TVODFaultFileManager Faults;
  // Set before MakeShop, which opens the session and so creates the manager that takes the pointer
  // over.
  Session->DatabaseFiles = &Faults;
  MakeShop();
  TVODDatabase Db(Session.get());
  Db.SetDatabaseName("dbKRV");
  Db.SetDatabase("Shop");
  Db.Open();
  Db.StartTransaction();
  InsertRow(TableOf(Local(Db), u"Numbers"), {{u"No", 1}});
  // A commit without faults comes first, so there is a stored row to tell apart from the one that
  // must vanish.
  Db.Commit(true);
  Db.StartTransaction();
  InsertRow(TableOf(Local(Db), u"Numbers"), {{u"No", 2}});
  Faults.FailAt(TVODFaultKind::fkSync, 1, EIO);
  EXPECT_NE(MessageOf([&] { Db.Commit(true); }), "");
  // Cleared before the rollback, which is to run on working files.
  Faults.ClearFaults();
  EXPECT_TRUE(Db.InTransaction());
  Db.Rollback();
  EXPECT_FALSE(Db.InTransaction());
  EXPECT_EQ(ColumnValues(TableOf(Local(Db), u"Numbers"), u"No"), std::vector<int32_t>{1});
  // The session belongs to the fixture and outlives Faults, so both are closed here while the file
  // manager they use still exists.
  Db.Close();
  Session->Close();
}

// Two processes on one database: the second start cannot lock it, and the
// program's bracket re-raises that lock error rather than the Rollback's.
TEST_F(ComponentsTest, ASecondProcessCannotStartAndItsBracketRaisesTheLockError) {
  MakeShop();
  // The database files stay in the folder, where both the child and the restarted parent open
  // them.
  Stop();
  qvs_test::ChildProcess Holder([&] {
    Start();
    // Kept until the child ends, so its transaction stays.
    auto* Db = new TVODDatabase(Session.get());
    Db->SetDatabaseName("dbKRV");
    Db->SetDatabase("Shop");
    Db->Open();
    Db->StartTransaction();
    return Db->InTransaction();
  });
  ASSERT_TRUE(Holder.Ready());

  Start();
  TVODDatabase Db(Session.get());
  Db.SetDatabaseName("dbKRV");
  Db.SetDatabase("Shop");
  // Opening succeeds beside the other process, as databases are opened shared; only the start of a
  // transaction meets its lock.
  Db.Open();
  bool Worked = false;
  try {
    // Timeout 0 gives up at once. The default of -1 would wait without limit for a transaction
    // that the child does not end.
    InTransaction(Db, 0, [&] { Worked = true; });
    ADD_FAILURE() << "started";
  } catch (const EVODError& E) {
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the database Shop for transaction access");
  }
  EXPECT_FALSE(Worked);
  EXPECT_FALSE(Db.InTransaction());
  // Only until the next successful start does Rollback keep quiet.
  Holder.Finish();
  // The child is gone and its lock with it. This start succeeds and clears the mark of the failed
  // one, so the first Rollback ends a real transaction and the second is an error again.
  Db.StartTransaction(QStringList{}, 0);
  Db.Rollback();
  EXPECT_EQ(MessageOf([&] { Db.Rollback(); }), "Database 'dbKRV' has no active transaction");
}

}  // namespace
