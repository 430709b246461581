// Commits that survive a killed writer. A forked writer records sales (a
// header, ten lines and ten stock updates in one flushed transaction) and
// is killed with SIGKILL, at random moments or at each write of its commit
// in turn; whoever opens the database next must find every sale whose
// commit returned, no part of any other, and table files that verify.
//
// QVS_KILL_LOOPS sets the number of random kills (default 10); with
// QVS_KILL_EVERY_WRITE set every write of the commit is a kill point,
// otherwise about a dozen spread over them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "engine/catalog/users.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/folder_listing_test_util.h"
#include "engine/foundation/os_file.h"
#include "engine/managers/table_maintenance.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

constexpr int32_t kStartStock = 100000;
constexpr int32_t kLinesPerSale = 10;

int32_t EnvInt(const char* Name, int32_t Default) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && *Value != 0 ? std::atoi(Value) : Default;
}

// What a writer tells its parent across the fork.
struct Progress {
  std::atomic<int32_t> Returned{0};  // the last sale whose commit returned
  std::atomic<int32_t> Writes{0};    // writes of the armed commit so far
  std::atomic<bool> Armed{false};
  // Writes of table files (not of the journal) of the armed commit, and
  // the name of each file written, in order.
  std::atomic<int32_t> TableWrites{0};
  char Written[256][32] = {};
};

Progress* SharedProgress() {
  void* Memory = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return new (Memory) Progress();
}

// Files that end the process, as SIGKILL would, at their Nth write, size
// change or sync once armed (0: never). A commit syncs its table files
// from several threads at once: a kill there ends them all.
class KillingFileManager;
class KillingFile : public TVODOSFile {
 public:
  KillingFile(TVODFileManager* Owner, Progress* P, int32_t KillAt) : TVODOSFile(Owner), FProgress(P), FKillAt(KillAt) {}
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override {
    Count_();
    return TVODOSFile::Write(Buffer, Offset, Count);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    Count_();
    return TVODOSFile::Write(Buffer, Count);
  }
  void SetFileSize(int64_t Value) override {
    Count_();
    TVODOSFile::SetFileSize(Value);
  }
  void FlushData() override {
    Count_();
    TVODOSFile::FlushData();
  }

 private:
  void Count_() {
    if (!FProgress->Armed) return;
    if (++FProgress->Writes == FKillAt) ::_exit(9);
  }
  Progress* FProgress;
  int32_t FKillAt;
};

class KillingFileManager : public TVODOSFileManager {
 public:
  KillingFileManager(Progress* P, int32_t KillAt) : TVODOSFileManager(nullptr), FProgress(P), FKillAt(KillAt) {}
  std::unique_ptr<TVODFile> CreateFileObject() override {
    return std::make_unique<KillingFile>(this, FProgress, FKillAt);
  }

 private:
  Progress* FProgress;
  int32_t FKillAt;
};

// Files that end the process at the Nth write of a table file (the
// journal's writes not counted) once armed, and name each table file
// written (0: never end).
class TableWriteKillingFile : public TVODOSFile {
 public:
  TableWriteKillingFile(TVODFileManager* Owner, Progress* P, int32_t KillAt)
      : TVODOSFile(Owner), FProgress(P), FKillAt(KillAt) {}
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override {
    Count_();
    return TVODOSFile::Write(Buffer, Offset, Count);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    Count_();
    return TVODOSFile::Write(Buffer, Count);
  }

 private:
  void Count_() {
    const std::string Name = ToUtf8(FileName());
    if (!FProgress->Armed || Name.ends_with(".VODJnl")) return;
    const int32_t N = ++FProgress->TableWrites;
    if (N == FKillAt) ::_exit(9);
    const std::string Base = std::filesystem::path(Name).filename().string();
    if (N <= 256) Base.copy(FProgress->Written[N - 1], sizeof FProgress->Written[0] - 1);
  }
  Progress* FProgress;
  int32_t FKillAt;
};

class TableWriteKillingFileManager : public TVODOSFileManager {
 public:
  TableWriteKillingFileManager(Progress* P, int32_t KillAt)
      : TVODOSFileManager(nullptr), FProgress(P), FKillAt(KillAt) {}
  std::unique_ptr<TVODFile> CreateFileObject() override {
    return std::make_unique<TableWriteKillingFile>(this, FProgress, FKillAt);
  }

 private:
  Progress* FProgress;
  int32_t FKillAt;
};

class TransactionCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FProgress = SharedProgress();
    MakeShop();
  }
  // The shop in the folder of Path: ten items, sale 0 and its line.
  void MakeShop() {
    auto Engine = NewEngine();
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S);
    AddDatabase(*S, u"Shop", u"Shop");
    TVODLocalDatabaseManager* Shop = OpenShop(*S);
    AddTable(*Shop, u"Items", {u"Qty"});
    AddTable(*Shop, u"Sales", {u"No"});
    AddTable(*Shop, u"Lines", {u"SaleNo", u"LineNo"});
    Shop->StartTransaction({}, -1);
    for (int32_t i = 0; i < kLinesPerSale; ++i) InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", kStartStock}});
    InsertRow(TableOf(*Shop, u"Sales"), {{u"No", 0}});
    InsertRow(TableOf(*Shop, u"Lines"), {{u"SaleNo", 0}, {u"LineNo", 0}});
    Shop->Commit(true, false);
  }
  void TearDown() override { munmap(FProgress, sizeof(Progress)); }

  // Records sales from FirstSale on, until killed or Count are done.
  // TableWriteKill: KillAtWrite counts only the table files' writes.
  pid_t StartWriter(int32_t FirstSale, int32_t Count, int32_t KillAtWrite, bool TableWriteKill = false) {
    FProgress->Returned = FirstSale - 1;
    FProgress->Writes = 0;
    FProgress->TableWrites = 0;
    FProgress->Armed = false;
    const pid_t Pid = ::fork();
    if (Pid != 0) return Pid;
    int Status = 1;
    try {
      KillingFileManager Killing(FProgress, TableWriteKill ? 0 : KillAtWrite);
      TableWriteKillingFileManager TableKilling(FProgress, TableWriteKill ? KillAtWrite : 0);
      TVODFileManager& Files = TableWriteKill ? static_cast<TVODFileManager&>(TableKilling) : Killing;
      auto Engine = NewEngine();
      TestSession* S = NewSession(*Engine, {Path});
      S->DatabaseFiles = &Files;
      OpenAndLogin(*S, u"Writer");
      TVODLocalDatabaseManager* Shop = OpenShop(*S);
      for (int32_t Sale = FirstSale; Sale < FirstSale + Count; ++Sale) {
        Shop->StartTransaction({}, -1);
        InsertRow(TableOf(*Shop, u"Sales"), {{u"No", Sale}});
        for (int32_t Line = 1; Line <= kLinesPerSale; ++Line)
          InsertRow(TableOf(*Shop, u"Lines"), {{u"SaleNo", Sale}, {u"LineNo", Line}});
        AddToEveryRow(TableOf(*Shop, u"Items"), u"Qty", -1);
        FProgress->Armed = KillAtWrite > 0 || TableWriteKill;
        Shop->Commit(true, false);
        FProgress->Armed = false;
        FProgress->Returned = Sale;
      }
      Status = 0;
    } catch (...) {
    }
    ::_exit(Status);
  }

  static int Reap(pid_t Pid) {
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    return Status;
  }

  // Opens the database as the next user would and checks every sale;
  // answers the number of sales found.
  int32_t CheckShop() {
    auto Engine = NewEngine();
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S, u"Checker");
    return CheckSales(*OpenShop(*S));
  }

  // Checks every sale as Shop sees it; the number of sales found.
  static int32_t CheckSales(TVODLocalDatabaseManager& Database) {
    TVODLocalDatabaseManager* Shop = &Database;
    const std::vector<int32_t> Sales = ColumnValues(TableOf(*Shop, u"Sales"), u"No");
    const std::vector<int32_t> Lines = ColumnValues(TableOf(*Shop, u"Lines"), u"SaleNo");
    const std::vector<int32_t> Stock = ColumnValues(TableOf(*Shop, u"Items"), u"Qty");
    const int32_t Count = static_cast<int32_t>(Sales.size()) - 1;
    for (int32_t i = 0; i <= Count; ++i) EXPECT_EQ(Sales[i], i);
    std::map<int32_t, int32_t> LinesPerSale;
    for (int32_t SaleNo : Lines) ++LinesPerSale[SaleNo];
    EXPECT_EQ(static_cast<int32_t>(LinesPerSale.size()), Count + 1);
    for (const auto& [SaleNo, N] : LinesPerSale)
      if (SaleNo != 0) {
        EXPECT_EQ(N, kLinesPerSale) << "sale " << SaleNo;
      }
    EXPECT_EQ(Stock, std::vector<int32_t>(kLinesPerSale, kStartStock - Count));
    for (const char16_t* Name : {u"Items", u"Sales", u"Lines"}) {
      for (TVODTableFileManager* File : TableOf(*Shop, Name).FileSet()) {
        bool Found = false;
        File->Verify(Found, false);
        EXPECT_FALSE(Found) << ToUtf8(Name);
      }
    }
    return Count;
  }

  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  Progress* FProgress = nullptr;
};

// The stretch of a commit a writer's death may cut, with a journal that
// is then damaged, as no kill or power cut can do to a synced file (a disk
// can): cut in half, one byte changed, or zeroed. Each table the writer
// had begun to write refuses every open but a repair's, with the message
// that a write did not complete and a repair is required; the tables it
// had not reached show the shop as before the sale; REPAIR mends the
// refused ones, after which they open and verify clean. Two moments:
// inside the first table's files (a file still marked as being written),
// and between tables (every file of the first two written whole, the last
// table's not begun). A zeroed journal names no file, so only the first
// moment is found there: by the flag.
TEST_F(TransactionCrashTest, ADamagedJournalLeavesTheTablesItHadBegunForARepair) {
  // Where a whole commit writes: each table file's writes, in order.
  Reap(StartWriter(1, 1, 0, true));
  std::vector<std::string> Written;
  for (int32_t i = 0; i < std::min<int32_t>(FProgress->TableWrites, 256); ++i)
    Written.emplace_back(FProgress->Written[i]);
  ASSERT_GE(Written.size(), 6u);
  ASSERT_EQ(Written.front(), "Items.VODTbl");
  int32_t LinesBegin = 0;
  while (LinesBegin < static_cast<int32_t>(Written.size()) && !Written[LinesBegin].starts_with("Lines")) ++LinesBegin;
  ASSERT_LT(LinesBegin, static_cast<int32_t>(Written.size()));
  struct Moment {
    const char* What;
    int32_t KillAt;  // the table write the writer dies before
    std::vector<std::u16string> Begun;
  };
  const std::vector<Moment> Moments = {
      {"inside the first table", 2, {u"Items"}},
      {"between tables", LinesBegin + 1, {u"Items", u"Sales"}},
  };
  struct Damage {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Do;
  };
  const std::vector<Damage> Damages = {
      {"cut in half", [](std::vector<uint8_t>& J) { J.resize(J.size() / 2); }},
      {"a byte changed", [](std::vector<uint8_t>& J) { J.back() ^= 0x5A; }},
      {"zeroed", [](std::vector<uint8_t>& J) { std::fill(J.begin(), J.end(), 0); }},
  };
  for (const Moment& M : Moments) {
    for (const Damage& D : Damages) {
      if (std::string(D.What) == "zeroed" && M.Begun.size() > 1) continue;
      SCOPED_TRACE(std::string(M.What) + ", " + D.What);
      qvs_test::TempFolder Round;
      Path = U16(Round.str());
      MakeShop();
      // The writer ends itself at the chosen write, as a kill would.
      const int Status = Reap(StartWriter(1, 1, M.KillAt, true));
      ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 9);
      std::filesystem::path Journal;
      for (const auto& Entry : std::filesystem::directory_iterator(Round.path() / "Shop"))
        if (Entry.path().extension() == ".VODJnl" && Entry.file_size() > 0) Journal = Entry.path();
      ASSERT_FALSE(Journal.empty());
      std::vector<uint8_t> Bytes(std::filesystem::file_size(Journal));
      {
        std::ifstream In(Journal, std::ios::binary);
        In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
      }
      D.Do(Bytes);
      std::ofstream(Journal, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));

      // The first open sets the journal aside and says so (error 600);
      // every open after it finds the same tables refused.
      for (int Open = 0; Open < 3; ++Open) {
        auto Engine = NewEngine();
        TestSession* S = NewSession(*Engine, {Path});
        OpenAndLogin(*S, u"Checker");
        TVODLocalDatabaseManager* Shop = nullptr;
        const std::string OpenError = ErrorOf([&] { Shop = OpenShop(*S); });
        if (Open == 0 && !OpenError.empty()) {
          EXPECT_NE(OpenError.find("#600"), std::string::npos) << OpenError;
          continue;
        }
        ASSERT_EQ(OpenError, "");
        for (const char16_t* Name : {u"Items", u"Sales", u"Lines"}) {
          SCOPED_TRACE(ToUtf8(Name));
          const std::u16string Column = std::u16string(Name) == u"Items"   ? u"Qty"
                                        : std::u16string(Name) == u"Sales" ? u"No"
                                                                           : u"SaleNo";
          const bool Begun = std::find(M.Begun.begin(), M.Begun.end(), Name) != M.Begun.end();
          std::vector<int32_t> Values;
          const std::string Error = ErrorOf([&] { Values = ColumnValues(TableOf(*Shop, Name), Column); });
          if (Begun) {
            EXPECT_NE(Error.find("A write operation did not complete and a repair is required"), std::string::npos)
                << Error;
            if (Open < 2) continue;
            EXPECT_TRUE(RepairTable(*Shop, Name, false));
            EXPECT_FALSE(VerifyTable(*Shop, Name, false));
            EXPECT_EQ(ErrorOf([&] { ColumnValues(TableOf(*Shop, Name), Column); }), "");
          } else {
            EXPECT_EQ(Error, "");
            if (std::u16string(Name) == u"Items")
              EXPECT_EQ(Values, std::vector<int32_t>(kLinesPerSale, kStartStock));
            else
              EXPECT_EQ(Values, std::vector<int32_t>{0});
            EXPECT_FALSE(VerifyTable(*Shop, Name, false));
          }
        }
      }
      if (HasFailure()) break;
    }
  }
}

TEST_F(TransactionCrashTest, AWriterKilledAtRandomLeavesOnlyWholeSales) {
  std::mt19937 Random(static_cast<uint32_t>(::getpid()));
  const int32_t Loops = EnvInt("QVS_KILL_LOOPS", 10);
  int32_t Sales = 0;
  for (int32_t Loop = 0; Loop < Loops; ++Loop) {
    const pid_t Pid = StartWriter(Sales + 1, 1000000, 0);
    // Let it get some sales in, then cut it off somewhere.
    const int32_t Target = Sales + 1 + static_cast<int32_t>(Random() % 3);
    for (int Waited = 0; FProgress->Returned < Target && Waited < 20000; ++Waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(Random() % 20000));
    ::kill(Pid, SIGKILL);
    Reap(Pid);
    const int32_t Returned = FProgress->Returned;
    Sales = CheckShop();
    EXPECT_GE(Sales, Returned);
    EXPECT_LE(Sales, Returned + 1);
    if (HasFailure()) break;
  }
}

TEST_F(TransactionCrashTest, AWriterKilledAtEachWriteOfItsCommitLeavesTheSaleWholeOrAbsent) {
  // How many writes one commit makes.
  Reap(StartWriter(1, 1, 1 << 30));
  const int32_t Writes = FProgress->Writes;
  ASSERT_GT(Writes, 0);
  int32_t Sales = CheckShop();
  ASSERT_EQ(Sales, 1);
  const int32_t Step = std::getenv("QVS_KILL_EVERY_WRITE") != nullptr ? 1 : std::max(1, Writes / 12);
  for (int32_t KillAt = 1; KillAt <= Writes; KillAt += Step) {
    Reap(StartWriter(Sales + 1, 1, KillAt));
    const int32_t Found = CheckShop();
    EXPECT_TRUE(Found == Sales || Found == Sales + 1) << "killed at write " << KillAt << " of " << Writes;
    Sales = Found;
    if (HasFailure()) break;
  }
}

// A table's files are made at its first open. A writer killed at any write
// of that leaves files the next open either reads or makes again: never a
// table that cannot open.
TEST_F(TransactionCrashTest, ATableWhoseFilesWereBeingMadeOpensAfterTheWriterIsKilled) {
  auto MakeFiles = [&](const std::u16string& Name, int32_t KillAt) {
    FProgress->Writes = 0;
    FProgress->Armed = false;
    const pid_t Pid = ::fork();
    if (Pid != 0) return Pid;
    try {
      KillingFileManager Files(FProgress, KillAt);
      auto Engine = NewEngine();
      TestSession* S = NewSession(*Engine, {Path});
      S->DatabaseFiles = &Files;
      OpenAndLogin(*S, u"Writer");
      TVODLocalDatabaseManager* Shop = OpenShop(*S);
      AddTable(*Shop, Name, {u"Qty"});
      FProgress->Armed = true;
      TableOf(*Shop, Name);
      FProgress->Armed = false;
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  };
  ASSERT_EQ(Reap(MakeFiles(u"Whole", 1 << 30)), 0);
  const int32_t Writes = FProgress->Writes;
  ASSERT_GT(Writes, 0);
  const int32_t Step = std::getenv("QVS_KILL_EVERY_WRITE") != nullptr ? 1 : std::max(1, Writes / 8);
  for (int32_t KillAt = 1; KillAt <= Writes; KillAt += Step) {
    const std::u16string Name = u"Made" + FromUtf8(std::to_string(KillAt));
    Reap(MakeFiles(Name, KillAt));
    auto Engine = NewEngine();
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S, u"Checker");
    TVODLocalDatabaseManager* Shop = OpenShop(*S);
    const std::string Error = ErrorOf([&] {
      InsertRow(TableOf(*Shop, Name), {{u"Qty", KillAt}});
      EXPECT_EQ(ColumnValues(TableOf(*Shop, Name), u"Qty"), std::vector<int32_t>{KillAt});
    });
    EXPECT_EQ(Error, "") << "killed at write " << KillAt << " of " << Writes;
    if (HasFailure()) break;
  }
}

// An exclusive table writes everything at its close, as one group: a writer
// killed at any write of it leaves the rows of before its open or all of
// its work, and files that verify.
TEST_F(TransactionCrashTest, AnExclusiveTablesCloseIsWholeOrAbsent) {
  constexpr int32_t kRows = 200;
  auto Write = [&](int32_t Round, int32_t KillAt) {
    FProgress->Writes = 0;
    FProgress->Armed = false;
    const pid_t Pid = ::fork();
    if (Pid != 0) return Pid;
    try {
      KillingFileManager Files(FProgress, KillAt);
      auto Engine = NewEngine();
      TestSession* S = NewSession(*Engine, {Path});
      S->DatabaseFiles = &Files;
      OpenAndLogin(*S, u"Writer");
      TVODLocalDatabaseManager* Shop = OpenShop(*S);
      auto& Sales = static_cast<TVODTableManager&>(*Shop->OpenSchemaObject(u"", u"Sales", true));
      for (int32_t i = 0; i < kRows; ++i) InsertRow(Sales, {{u"No", Round}});
      FProgress->Armed = true;
      Shop->Close(true);
      FProgress->Armed = false;
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  };
  ASSERT_EQ(Reap(Write(1, 1 << 30)), 0);
  const int32_t Writes = FProgress->Writes;
  ASSERT_GT(Writes, 0);
  int32_t Expected = 1 + kRows;  // the first sale and the whole first round
  const int32_t Step = std::getenv("QVS_KILL_EVERY_WRITE") != nullptr ? 1 : std::max(1, Writes / 8);
  for (int32_t KillAt = 1; KillAt <= Writes; KillAt += Step) {
    Reap(Write(KillAt + 1, KillAt));
    auto Engine = NewEngine();
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S, u"Checker");
    TVODLocalDatabaseManager* Shop = OpenShop(*S);
    const int32_t Found = static_cast<int32_t>(ColumnValues(TableOf(*Shop, u"Sales"), u"No").size());
    EXPECT_TRUE(Found == Expected || Found == Expected + kRows) << "killed at write " << KillAt << " of " << Writes;
    Expected = Found;
    for (TVODTableFileManager* File : TableOf(*Shop, u"Sales").FileSet()) {
      bool Damaged = false;
      File->Verify(Damaged, false);
      EXPECT_FALSE(Damaged) << "killed at write " << KillAt;
    }
    if (HasFailure()) break;
  }
}

// A session keeps the list of a folder's journals between transactions
// while the folder's names stay as they were. A writer killed in the middle
// of a commit under a journal that list already holds (its slot wrote and
// closed before) is still found by that session, which puts the sale back
// before it reads, without having to list the folder again; and its
// catalog's journal, killed half way through a rewrite, likewise.
TEST_F(TransactionCrashTest, ASessionThatKeptTheFolderOpenRecoversAWriterKilledUnderAJournalItListed) {
  foundation_test::CountingFileManager Files;
  auto Engine = NewEngine();
  TestSession* Keeper = NewSession(*Engine, {Path});
  Keeper->DatabaseFiles = &Files;
  OpenAndLogin(*Keeper, u"Keeper");
  TVODLocalDatabaseManager* Shop = OpenShop(*Keeper);
  // How many writes one commit makes; the writer's journal (slot 2) stays
  // behind, empty.
  Reap(StartWriter(1, 1, 1 << 30));
  const int32_t Writes = FProgress->Writes;
  ASSERT_GT(Writes, 2);
  const std::u16string Folder = AddTrailingBackslash(Shop->GetDatabasePath());
  auto Transaction = [&] {
    Shop->StartTransaction({}, -1);
    const int32_t Found = CheckSales(*Shop);
    Shop->Commit(true, false);
    return Found;
  };
  int32_t Found = 1;
  ASSERT_EQ(Keeper->SessionLockSlot(), 1);
  // The writer's journal: the one its slot left (slot 2), then a new one
  // (slot 3, while another session of ours holds slot 2).
  std::unique_ptr<TVODEngineManager> HolderEngine;
  for (const int32_t Slot : {2, 3}) {
    SCOPED_TRACE("writer in slot " + std::to_string(Slot));
    if (Slot == 3) {
      HolderEngine = NewEngine();
      OpenAndLogin(*NewSession(*HolderEngine, {Path}), u"Holder");
    }
    const std::filesystem::path WriterJournal = ToUtf8(Folder) + "Session" + std::to_string(Slot) + ".VODJnl";
    ASSERT_EQ(std::filesystem::exists(WriterJournal), Slot == 2);
    foundation_test::WaitUntilSettled(Files, Folder);
    ASSERT_EQ(Transaction(), Found);
    const int32_t Listed = Files.Listings;
    ASSERT_EQ(Transaction(), Found);
    ASSERT_EQ(Files.Listings, Listed) << "the folder did not change, yet it was listed again";

    // Killed half way through its commit: after its journal was synced,
    // before the commit point.
    Reap(StartWriter(Found + 1, 1, Writes / 2));
    ASSERT_GT(std::filesystem::file_size(WriterJournal), 0u);
    Shop->StartTransaction({}, -1);
    EXPECT_EQ(std::filesystem::file_size(WriterJournal), 0u) << "the dead writer's journal was not put back";
    const int32_t Now = CheckSales(*Shop);
    EXPECT_TRUE(Now == Found || Now == Found + 1);
    Found = Now;
    Shop->Commit(true, false);
    // Only a journal new to the folder makes it list again.
    if (Slot == 2) {
      EXPECT_EQ(Files.Listings, Listed);
    } else {
      EXPECT_GT(Files.Listings, Listed);
    }
  }

  // A catalog rewrite killed whole but for its commit point, under a
  // journal the folder did not have when the keeper listed it: the
  // keeper's next read of the catalog puts it back first, and never sees
  // the table it was adding.
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    try {
      TVODFaultFileManager Faults;
      bool Armed = false;
      int32_t JournalCuts = 0;
      // The journal is cut before its group is written and again, emptied,
      // at the commit point: that second cut never comes.
      Faults.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string& Name) {
        if (Armed && Kind == TVODFaultKind::fkSize && Name.find(u"/VODDatabase") != std::u16string::npos &&
            Name.size() > 7 && Name.compare(Name.size() - 7, 7, u".VODJnl") == 0 && ++JournalCuts == 2)
          ::_exit(9);
      };
      auto WriterEngine = NewEngine();
      TestSession* S = NewSession(*WriterEngine, {Path});
      S->DatabaseFiles = &Faults;
      OpenAndLogin(*S, u"Writer");
      TVODLocalDatabaseManager* Theirs = OpenShop(*S);
      Armed = true;
      AddTable(*Theirs, u"Half", {u"Qty"});
    } catch (...) {
    }
    ::_exit(1);
  }
  EXPECT_EQ(WEXITSTATUS(Reap(Pid)), 9);
  Shop->StartTransaction({}, -1);
  TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();
  EXPECT_EQ(Schema.Tables().FindByName(u"Half", false), nullptr);
  EXPECT_EQ(Schema.Tables().Count(), 3);
  EXPECT_EQ(CheckSales(*Shop), Found);
  Shop->Commit(true, false);
}

// Configuration and catalog rewrites killed half way leave each file as it
// was before or after the update: every user and table is there in order.
TEST_F(TransactionCrashTest, ConfigurationAndCatalogWritersKilledAtRandomLeaveWholeFiles) {
  std::mt19937 Random(static_cast<uint32_t>(::getpid()) + 1);
  const int32_t Loops = EnvInt("QVS_KILL_LOOPS", 10) / 2 + 1;
  int32_t Next = 1;
  for (int32_t Loop = 0; Loop < Loops; ++Loop) {
    FProgress->Returned = Next - 1;
    const pid_t Pid = ::fork();
    if (Pid == 0) {
      try {
        auto Engine = NewEngine();
        TestSession* S = NewSession(*Engine, {Path});
        OpenAndLogin(*S, u"Writer");
        TVODLocalDatabaseManager* Shop = OpenShop(*S);
        for (int32_t N = Next;; ++N) {
          const std::u16string Name = u"N" + FromUtf8(std::to_string(N));
          UpdateConfig(*S, [&](TVODConfig& Config) {
            auto User = std::make_unique<TVODUser>(&Config);
            User->SetName(Name);
            User->SetPassword(u"pw");
            User->SetLockSlot(Config.GetNewUserLockSlot());
            Config.Users().Add(std::move(User));
          });
          AddTable(*Shop, Name, {u"Qty"});
          FProgress->Returned = N;
        }
      } catch (...) {
      }
      ::_exit(1);
    }
    for (int Waited = 0; FProgress->Returned < Next && Waited < 20000; ++Waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(Random() % 30000));
    ::kill(Pid, SIGKILL);
    Reap(Pid);
    const int32_t Returned = FProgress->Returned;

    auto Engine = NewEngine();
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S, u"Checker");
    TVODLocalDatabaseManager* Shop = OpenShop(*S);
    S->ConfigManager()->BeginRead();
    Shop->CatalogManager()->BeginRead();
    int32_t Users = 0;
    while (S->Config()->Users().FindByName(u"N" + FromUtf8(std::to_string(Users + 1)), false) != nullptr) ++Users;
    int32_t Tables = 0;
    TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();
    while (Schema.Tables().FindByName(u"N" + FromUtf8(std::to_string(Tables + 1)), false) != nullptr) ++Tables;
    EXPECT_EQ(S->Config()->Users().Count(), Users + 2);   // System and Administrator
    EXPECT_EQ(Schema.Tables().Count(), Tables + 3);       // Items, Sales, Lines
    Shop->CatalogManager()->EndRead();
    S->ConfigManager()->EndRead();
    EXPECT_GE(Users, Returned);
    EXPECT_LE(Users, Returned + 1);
    EXPECT_GE(Tables, Returned);
    EXPECT_LE(Tables, Users);
    Next = Users + 1;
    if (Tables < Users) {
      // The writer died between its two updates: finish its pair.
      AddTable(*Shop, u"N" + FromUtf8(std::to_string(Users)), {u"Qty"});
    }
    if (HasFailure()) break;
  }
}

}  // namespace
