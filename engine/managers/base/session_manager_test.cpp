/*
 * Checks the session base, the store file list and the database manager against in-memory doubles.
 * Tests move time by adding to the session's Ticks, which makes intervals and totals exact, and
 * Recorder collects what the handlers receive. The copy test runs five copies over one session and
 * store, so its counters and recorded reports build up from step to step. The list test saves
 * three file types, reloads them and compares.
 */
#include "engine/managers/base/session_manager.h"

#include <gtest/gtest.h>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/store_files.h"
#include "engine/managers/base/test_session_util.h"

namespace {

struct Recorder {
  std::vector<int32_t> Percents;
  std::vector<std::u16string> Statuses;
  bool Continue = true;
  int32_t StopAt = -1;  // answer Continue False from this report on

  void Attach(TVODSessionManager& Session) {
    Session.OnProgress = [this](int32_t Percent, bool& Go) {
      Percents.push_back(Percent);
      // The count is taken after the push, so StopAt is the number of reports that still pass:
      // with 2, the third answers false. A negative value never stops.
      if (StopAt >= 0 && static_cast<int32_t>(Percents.size()) > StopAt) Go = false;
    };
    Session.OnStatusMessage = [this](const std::u16string& Message) { Statuses.push_back(Message); };
  }
};

TEST(Progress, NestedUsesReportOnce) {
  TVODEngineManager Engine;
  TTestSessionManager Session(&Engine, false);
  Recorder R;
  R.Attach(Session);
  Session.SetProgressInterval(50);

  Session.StartProgress();
  Session.StartProgress();
  EXPECT_EQ(R.Percents, std::vector<int32_t>{0});
  Session.StatusMessage(u"nested", true);  // dropped even as the user's status
  // 100 ticks are more than the interval of 50, so only the nesting level can be what keeps the
  // next check silent.
  Session.Ticks += 100;
  EXPECT_TRUE(Session.CheckProgressInterval(40));  // inner level: silent
  Session.EndProgress();
  EXPECT_EQ(Session.TotalProgressTime(), 0u);

  Session.StatusMessage(u"outer", false);  // running, not the user's: dropped
  Session.StatusMessage(u"user", true);
  Session.Ticks += 100;
  EXPECT_TRUE(Session.CheckProgressInterval(60));
  EXPECT_TRUE(Session.CheckProgressInterval(70));  // within the interval: silent
  // 10 ticks are less than the interval, which shows that the closing 100 is reported regardless.
  Session.Ticks += 10;
  Session.EndProgress();
  Session.EndProgress();  // nothing running: nothing
  EXPECT_EQ(R.Percents, (std::vector<int32_t>{0, 60, 100}));
  EXPECT_EQ(R.Statuses, std::vector<std::u16string>{u"user"});
  // 100 + 100 + 10 ticks from the first StartProgress to the second EndProgress; the third
  // EndProgress, with nothing running, leaves the total alone.
  EXPECT_EQ(Session.TotalProgressTime(), 210u);
}

TEST(SessionManager, DebugNotificationSilencesOtherEvents) {
  TVODEngineManager Engine;
  TTestSessionManager Session(&Engine, false);
  int32_t Statuses = 0, Seen = -1;
  Session.OnStatusMessage = [&](const std::u16string&) { ++Statuses; };
  Session.OnDebugNotification = [&](int32_t Line, const Exception*, bool) {
    Seen = Line;
    Session.StatusMessage(u"while debugging", false);
    // Leaving by an exception checks the harder path, where the handlers must be put back while
    // the stack unwinds.
    throw EVODException(701, u"stop");
  };
  EXPECT_THROW(Session.DebugNotification(12, nullptr, false), EVODException);
  EXPECT_EQ(Seen, 12);
  EXPECT_EQ(Statuses, 0);
  Session.StatusMessage(u"after", false);  // handlers are back, also after a failure
  EXPECT_EQ(Statuses, 1);
  EXPECT_TRUE(Session.OnDebugNotification != nullptr);
}

TEST(SessionManager, StoreFileCopies) {
  TVODEngineManager Engine;
  TTestSessionManager Session(&Engine, false);
  TTestStoreManager Store;
  Session.Store = &Store;
  Recorder R;
  R.Attach(Session);
  std::string Big(150000, 'x');
  // Keeps the low eight bits of I * 7, so index 37 gives 259 and stores 3. Neighbouring bytes
  // differ, and data shifted by anything but a multiple of 256 bytes fails the comparison.
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 7);
  Store.Files[u"big.VODBkp"] = Big;
  Store.Files[u"empty.txt"] = "";

  TVODMemoryStream Out(1);
  Session.SaveStoreFileToStream(u"Backups", u"big.VODBkp", Out);
  ASSERT_EQ(Out.Size(), 150000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Out.Memory()), 150000), Big);
  EXPECT_EQ(R.Statuses.front(), u"Copying the file big.VODBkp in the store Backups...");
  EXPECT_EQ(R.Statuses.back(), u"The file big.VODBkp in the store Backups was copied successfully");
  EXPECT_EQ(Session.StoreCloses, 1);

  Out.SetPosition(0);
  Session.SaveStreamToStoreFile(u"Backups", u"copy.VODBkp", Out);
  EXPECT_EQ(Store.Files[u"copy.VODBkp"], Big);

  // A file of no bytes has to count as a complete copy, unlike a read that yields nothing where
  // bytes were expected.
  TVODMemoryStream Empty(1);
  Session.SaveStoreFileToStream(u"Backups", u"empty.txt", Empty);
  EXPECT_EQ(Empty.Size(), 0);
  EXPECT_EQ(R.Statuses.back(), u"The file empty.txt in the store Backups was copied successfully");

  // Stopped by the user: no exception, the incomplete status.
  R.StopAt = static_cast<int32_t>(R.Percents.size()) + 1;
  // StopAt lets the opening report of the next copy pass and refuses the second. An interval of 0
  // makes that second one come, since nothing here moves the clock and a longer interval would
  // keep the checks silent.
  Session.SetProgressInterval(0);
  TVODMemoryStream Part(1);
  EXPECT_NO_THROW(Session.SaveStoreFileToStream(u"Backups", u"big.VODBkp", Part));
  EXPECT_LT(Part.Size(), 150000);
  EXPECT_EQ(R.Statuses.back(), u"The copy of the file big.VODBkp in the store Backups did not complete");

  // A read that yields nothing fails with 1306, cancels and closes the store.
  R.StopAt = -1;
  Store.FailReadAt = 1;
  TVODMemoryStream Broken(1);
  try {
    Session.SaveStoreFileToStream(u"Backups", u"big.VODBkp", Broken);
    ADD_FAILURE();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 1306);
    EXPECT_EQ(E.ErrorMsg(),
              u"Error with the store Backups (Error reading the file big.VODBkp from the input stream)");
  }
  EXPECT_EQ(Store.Cancels, 1);
  EXPECT_EQ(R.Statuses.back(), u"The copy of the file big.VODBkp in the store Backups did not complete");
  // One close for each of the five copies: three whole, one stopped and one failed.
  EXPECT_EQ(Session.StoreCloses, 5);
}

TEST(StoreFiles, ListRoundTripsWithoutDescription) {
  TVODStoreFilesList List;
  auto Backup = std::make_unique<TVODStoreFile>();
  Backup->FileType = TVODStoreFile::kBackupFile;
  Backup->Name = u"Daily.VODBkp";
  Backup->Description = u"not stored";
  Backup->DatabaseName = u"Shop";
  Backup->DatabasePath = u"/data/shop";
  Backup->CreatedOn = 63000000000000;
  Backup->CreatedBy = u"Administrator";
  Backup->CompressionLevel = 6;
  Backup->Size = 123456789012;
  Backup->ModifiedOn = 63000000000500;
  Backup->IncludesCatalog = true;
  Backup->CatalogVersion = Currency::FromRaw(20500);
  Backup->Tables = {u"Stock\t1024", u"Sales\t2048"};
  auto Update = std::make_unique<TVODStoreFile>();
  // Copies the catalog and table fields too, so the later checks show that the file type, not an
  // unset field, decides what is written.
  Update->Assign(*Backup);
  Update->FileType = TVODStoreFile::kUpdateFile;
  Update->Name = u"Shop.VODUpd";
  auto Other = std::make_unique<TVODStoreFile>();
  Other->Assign(*Backup);
  Other->FileType = TVODStoreFile::kOtherFile;
  Other->Name = u"readme.txt";
  List.AddStoreFile(std::move(Backup));
  List.AddStoreFile(std::move(Update));
  List.AddStoreFile(std::move(Other));

  TVODMemoryStream Stream(1);
  List.Save(Stream);
  // Other file: type, name, created, size, modified and nothing more.
  const int32_t OtherSize = 4 + 4 + 2 * 10 + 8 + 8 + 8;
  TVODStoreFilesList Again;
  Again.AddStoreFile(std::make_unique<TVODStoreFile>());  // Load clears first
  Stream.SetPosition(0);
  Again.Load(Stream);
  // A field written but not read, or the reverse, would leave the position short or out of step
  // here.
  EXPECT_EQ(Stream.Position(), Stream.Size());
  ASSERT_EQ(Again.NumStoreFiles(), 3);
  for (int32_t I = 0; I < 2; ++I) {
    const TVODStoreFile& F = *Again.StoreFiles(I);
    EXPECT_TRUE(F.Description.empty());
    EXPECT_EQ(F.DatabaseName, u"Shop");
    EXPECT_EQ(F.DatabasePath, u"/data/shop");
    EXPECT_EQ(F.CreatedBy, u"Administrator");
    EXPECT_EQ(F.CompressionLevel, 6);
    EXPECT_EQ(F.Size, 123456789012);
    EXPECT_EQ(F.ModifiedOn, 63000000000500);
    EXPECT_EQ(F.Tables, (std::vector<std::u16string>{u"Stock\t1024", u"Sales\t2048"}));
  }
  EXPECT_TRUE(Again.StoreFiles(0)->IncludesCatalog);
  EXPECT_EQ(Again.StoreFiles(0)->CatalogVersion.Raw(), 20500);
  EXPECT_FALSE(Again.StoreFiles(1)->IncludesCatalog);  // only backups carry it
  const TVODStoreFile& O = *Again.StoreFiles(2);
  EXPECT_EQ(O.Name, u"readme.txt");
  EXPECT_EQ(O.CreatedOn, 63000000000000);
  EXPECT_TRUE(O.DatabaseName.empty());
  EXPECT_TRUE(O.Tables.empty());

  TVODMemoryStream OtherOnly(1);
  O.Save(OtherOnly);
  // 4 for the type, 4 for the name's length, 20 for ten UTF-16 characters and 24 for three large
  // integers make 52 bytes.
  EXPECT_EQ(OtherOnly.Size(), OtherSize);

  // A damaged count does not make the reader reserve what is not there.
  TVODMemoryStream Damaged(1);
  // This many records of at least 32 bytes would need 68,719,476,704 bytes, while none are left
  // after the count, so Load gives up.
  Damaged.WriteInteger(0x7FFFFFFF);
  Damaged.SetPosition(0);
  Again.Load(Damaged);
  // Again still held three entries before this Load, so the check also shows that they are cleared
  // when the count is refused.
  EXPECT_EQ(Again.NumStoreFiles(), 0);

}

TEST(StoreFiles, NumTablesDropsTheLast) {
  TVODStoreFile F;
  F.Tables = {u"a", u"b", u"c"};
  F.SetNumTables(1);
  EXPECT_EQ(F.Tables, std::vector<std::u16string>{u"a"});
}

// Counts destructions through a reference, so it can stand in for any handle object whose release
// is to be seen.
class CountingCursor : public TVODHandleObject {
 public:
  explicit CountingCursor(int32_t& Freed) : FFreed(Freed) {}
  ~CountingCursor() override { ++FFreed; }

 private:
  int32_t& FFreed;
};

class TestDatabase : public TVODDatabaseManager {
 public:
  TVODCursor* OpenTable(const std::u16string&, const std::u16string&, bool, bool) override { return nullptr; }
  TVODStatementManager* PrepareStatement(const std::u16string&) override { return nullptr; }
  TVODProcedureManager* PrepareProcedure(const std::u16string&) override { return nullptr; }
  TVODScriptManager* PrepareScript(const std::u16string&) override { return nullptr; }
  void StartTransaction(const std::vector<std::u16string>&, int32_t) override {}
  void Commit(bool, bool) override {}
  void Rollback() override {}
};

TEST(DatabaseManager, CloseFreesWhatItHolds) {
  // Declared before Database so that it is destroyed after it and can still be counted into while
  // the database is torn down.
  int32_t Freed = 0;
  TestDatabase Database;
  Database.Open(ltShared);
  EXPECT_TRUE(Database.Opened());
  // The plain new hands ownership to the registry; Close is what deletes the objects, one in each
  // of three registries.
  Database.Cursors().AddObject(new CountingCursor(Freed));
  Database.StatementManagers().AddObject(new CountingCursor(Freed));
  Database.ScriptManagers().AddObject(new CountingCursor(Freed));
  Database.Close(false);
  EXPECT_FALSE(Database.Opened());
  EXPECT_EQ(Freed, 3);
  EXPECT_EQ(Database.Cursors().MaximumSize(), 4096);
}

}  // namespace
