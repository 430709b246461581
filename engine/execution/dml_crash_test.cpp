// A data-change statement outside a transaction is one transaction: a
// writer killed at any write of its commit leaves every row as it was or
// every row changed, never a mix.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "engine/execution/engine_execution.h"
#include "engine/foundation/os_file.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// Counted only in the forked writer: the process ends, as SIGKILL would,
// at the armed Nth write.
int32_t gWrites = 0;
int32_t gKillAt = 0;
bool gArmed = false;

class KillingFile : public TVODOSFile {
 public:
  using TVODOSFile::TVODOSFile;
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

 private:
  static void Count_() {
    if (gArmed && ++gWrites == gKillAt) ::_exit(9);
  }
};

class KillingFileManager : public TVODOSFileManager {
 public:
  KillingFileManager() : TVODOSFileManager(nullptr) {}
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<KillingFile>(this); }
};

constexpr int32_t kRows = 30;

class DataChangeCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVODEngineExecution Execution;
    auto Engine = NewEngine();
    Engine->SetLocalExecution(&Execution);
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S);
    AddDatabase(*S, u"Shop", u"Shop");
    TVODLocalDatabaseManager* Shop = OpenShop(*S);
    AddTable(*Shop, u"Item", {u"Code", u"Qty"});
    std::u16string Text = u"INSERT INTO Item (Code, Qty) VALUES (0, 0)";
    for (int32_t I = 1; I < kRows; ++I) Text += u", (" + IntToText(I) + u", 0)";
    std::unique_ptr<TVODStatementManager>(Shop->PrepareStatement(Text))->Execute();
  }

  // Runs the UPDATE in a forked writer killed at its KillAt-th write;
  // true when the writer finished instead.
  bool RunWriter(int32_t KillAt) {
    const pid_t Pid = ::fork();
    if (Pid == 0) {
      int Status = 1;
      try {
        KillingFileManager Files;
        TVODEngineExecution Execution;
        auto Engine = NewEngine();
        Engine->SetLocalExecution(&Execution);
        TestSession* S = NewSession(*Engine, {Path});
        S->DatabaseFiles = &Files;
        OpenAndLogin(*S, u"Writer");
        std::unique_ptr<TVODStatementManager> Update(OpenShop(*S)->PrepareStatement(u"UPDATE Item SET Qty = Qty + 1"));
        gKillAt = KillAt;
        gArmed = true;
        Update->Execute();
        gArmed = false;
        Status = 0;
      } catch (...) {
      }
      ::_exit(Status);
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  }

  // The distinct Qty values the next user finds.
  std::set<int32_t> Quantities() {
    TVODEngineExecution Execution;
    auto Engine = NewEngine();
    Engine->SetLocalExecution(&Execution);
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S, u"Checker");
    const std::vector<int32_t> Qty = ColumnValues(TableOf(*OpenShop(*S), u"Item"), u"Qty");
    EXPECT_EQ(static_cast<int32_t>(Qty.size()), kRows);
    return {Qty.begin(), Qty.end()};
  }

  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
};

TEST_F(DataChangeCrashTest, AWriterKilledAtAnyWriteLeavesAllRowsOrNone) {
  // By default a spread of writes across the commit; QVS_KILL_LOOPS=1 kills
  // at every write in turn (a long run by hand).
  const bool EveryWrite = std::getenv("QVS_KILL_LOOPS") != nullptr;
  int32_t Expected = 0;
  bool Finished = false;
  for (int32_t KillAt = 1, Step = 1; KillAt <= 100000 && !Finished; KillAt += EveryWrite ? 1 : Step, Step += Step / 2 + 1) {
    Finished = RunWriter(KillAt);
    const std::set<int32_t> Found = Quantities();
    ASSERT_EQ(Found.size(), 1u) << "killed at write " << KillAt;
    // The statement either committed (one more) or left nothing.
    const int32_t Now = *Found.begin();
    EXPECT_TRUE(Now == Expected || Now == Expected + 1) << KillAt;
    Expected = Now;
  }
  EXPECT_TRUE(Finished);
  EXPECT_EQ(Expected, 1);
}

}  // namespace
