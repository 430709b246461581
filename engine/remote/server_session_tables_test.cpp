/*
 * Checks the tables in which a server lists its user sessions, their locks and their buffer
 * statistics. The fixture opens a real engine manager and then makes two sessions on it: Worker
 * opens a database and a table, and Reader reads what the server reports about it. Rows turns such
 * a table into maps from column name to text, so the tests compare plain strings. The tables show
 * the state at the moment of reading, so whatever is to be listed must still be open then.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/columns.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/admin_test_util.h"
#include "engine/managers/test_managers_util.h"
#include "engine/remote/server_engine_manager.h"
#include "engine/remote/server_sessions.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

using Row = std::map<std::u16string, std::u16string>;
// Stands for a null column, so that it differs from an empty string in the maps.
constexpr char16_t kNull[] = u"<null>";

// Two user sessions of a server engine manager, made directly (no client
// connection): the tables list each with its locks and buffer statistics.
class ServerSessionTablesTest : public ::testing::Test {
 protected:
  ServerSessionTablesTest() {
    // A single iteration keeps the password work small, as every session made here logs in.
    Engine->Settings().SetPasswordIterations(1);
    Engine->Settings().SetConfigPath(U16(Folder.str()));
    Engine->Address = u"127.0.0.1";
    // Port 0 lets the system pick a free port, so test runs do not collide.
    Engine->Port = 0;
    // Long enough that the timed sweep does not come round during a test; these sessions have no
    // connection.
    Engine->DeadSessionInterval = 3600;
    Engine->Open();
    Reader = NewUser(u"Reader");
    Worker = NewUser(u"Worker");
  }
  ~ServerSessionTablesTest() override { Engine->Close(); }

  // Uses the same configuration folder as the engine. The description is built from the name, so
  // Worker's reads "Worker desk".
  TVODServerUserSessionManager* NewUser(const std::u16string& Name) {
    auto* Session = new TVODServerUserSessionManager(Engine.get(), false);
    Session->Settings().SetConfigPath(U16(Folder.str()));
    Session->Open(u"till", Name, Name + u" desk");
    Session->Login(u"Administrator", u"ZorvaNight");
    return Session;
  }

  std::vector<Row> Rows(TVODLocalSessionManager& Session, const std::u16string& Table) {
    TVODTableManager& Manager = TableOf(*Session.ConfigDatabaseManager(), Table);
    // The refresh is paired with the read unlock, so no read lock is left on the table while its
    // rows are read.
    Manager.CheckForChanges(true);
    Manager.UnlockObject(ltRead);
    std::vector<Row> Result;
    // Row numbers start at 1 and the physical count may include slots without a live row; those
    // are skipped by their status.
    for (int32_t Number = 1; Number <= Manager.GetPhysicalRowCount(); ++Number) {
      RowBuffer Buffer(Manager);
      if (!Manager.GetRowByNumber(Number, *Buffer.Slot) || Buffer.Slot->Status() != 0) continue;
      Buffer.Values->SetRow(Buffer.Slot.get());
      Row Values;
      TVODColumns& Columns = Manager.Table().Columns();
      for (int32_t i = 0; i < Columns.Count(); ++i) {
        TVODValue* V = Buffer.Values->Items(i);
        Values[Columns.Objects(i)->Name()] = V->Null() ? std::u16string(kNull) : V->AsString();
      }
      Result.push_back(std::move(Values));
    }
    return Result;
  }

  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODServerEngineManager> Engine = std::make_unique<TVODServerEngineManager>();
  TVODServerUserSessionManager* Reader = nullptr;
  TVODServerUserSessionManager* Worker = nullptr;
};

TEST_F(ServerSessionTablesTest, EveryUserSessionIsListedWithItsLocksAndStatistics) {
  AddDatabase(*Worker, u"Shop", u"Shop");
  TVODLocalDatabaseManager* Shop = OpenShop(*Worker);
  AddKeyedTable(*Shop, u"Items", {{u"Code", 6}, {u"Qty", 6}});
  TVODTableManager& Items = TableOf(*Shop, u"Items");
  PutRow(Items, {{u"Code", 1}, {u"Qty", 2}});

  std::vector<Row> Sessions = Rows(*Reader, u"ServerSessions");
  // Reader and Worker only: sessions the server keeps for itself are not counted.
  ASSERT_EQ(Sessions.size(), 2u);
  std::map<std::u16string, Row> ByName;
  for (Row& R : Sessions) ByName[R[u"Name"]] = R;
  ASSERT_EQ(ByName.count(u"Worker"), 1u);
  Row& W = ByName[u"Worker"];
  EXPECT_EQ(W[u"ID"], IntToText(Worker->Handle()));
  EXPECT_EQ(W[u"Description"], u"Worker desk");
  EXPECT_EQ(W[u"User"], u"Administrator");
  EXPECT_EQ(W[u"Process"], u"till");
  // Never bound to a connection: not connected, no address.
  EXPECT_EQ(W[u"Connected"], u"FALSE");
  EXPECT_EQ(W[u"IPAddress"], kNull);
  EXPECT_NE(W[u"Created"], kNull);
  EXPECT_EQ(ByName[u"Reader"][u"ID"], IntToText(Reader->Handle()));

  // The worker's locks are its own and name the table it holds open.
  bool TableLocked = false;
  // Each lock row must be Worker's, so a lock of Reader's own would fail here.
  for (Row& R : Rows(*Reader, u"ServerSessionLocks")) {
    EXPECT_EQ(R[u"SessionID"], IntToText(Worker->Handle()));
    EXPECT_EQ(R[u"SessionName"], u"Worker");
    EXPECT_EQ(R[u"DatabaseName"], u"Shop");
    if (R[u"ObjectName"] == u"Items" && R[u"ObjectType"] == u"Table") TableLocked = true;
  }
  EXPECT_TRUE(TableLocked);

  std::vector<Row> Stats = Rows(*Reader, u"ServerSessionStatistics");
  ASSERT_FALSE(Stats.empty());
  for (Row& R : Stats) {
    EXPECT_EQ(R[u"SessionID"], IntToText(Worker->Handle()));
    EXPECT_EQ(R[u"TableName"], u"Items");
    EXPECT_NE(R[u"BufferMgr"], kNull);
  }
  // Closed only now, because the locks and statistics above are those of the open table.
  Items.Close(false, true, true);
}

TEST_F(ServerSessionTablesTest, OnlyAnAdministratorSeesRows) {
  TVODUser* Clerk = Reader->BeginCreateUser(u"Clerk");
  Clerk->SetPassword(u"pw");
  Reader->EndCreateUser(Clerk);
  // Made by hand because NewUser logs in as the administrator.
  auto* Session = new TVODServerUserSessionManager(Engine.get(), false);
  Session->Settings().SetConfigPath(U16(Folder.str()));
  Session->Open(u"till", u"Clerk", u"");
  Session->Login(u"Clerk", u"pw");
  for (const char16_t* Table : {u"ServerSessions", u"ServerSessionLocks", u"ServerSessionStatistics"})
    EXPECT_TRUE(Rows(*Session, Table).empty()) << ToUtf8(Table);
  // Reader, Worker and Clerk make three, so the empty results above come from who is asking and
  // not from empty tables.
  EXPECT_EQ(Rows(*Reader, u"ServerSessions").size(), 3u);
}

}  // namespace
