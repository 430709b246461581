// DELETE without conditions: the table takes every row's lock as one range
// where nobody else holds one, and empties its indexes once at the end of
// the statement instead of key by key. What others see stays as with a
// lock per row; the keys match the rows after any way the statement ends;
// a commit is whole or absent across a kill or a failed write.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "engine/execution/engine_test_support.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/vod_exception.h"
#include "tests/support/child_process.h"

using namespace managers_test;

namespace {

constexpr int32_t kRows = 300;

class DeleteAllTest : public exec_test::EngineTest {
 protected:
  // T (Code primary key, Qty indexed) with rows Code 1..kRows, Qty = Code
  // * 10: enough keys for several index pages.
  DeleteAllTest() {
    Exec(*Shop, u"CREATE TABLE T (Code INTEGER PRIMARY KEY, Qty INTEGER)");
    Exec(*Shop, u"CREATE INDEX ByQty ON T (Qty)");
    FillTable(*Shop);
  }
  static void FillTable(TVODLocalDatabaseManager& Db) {
    std::u16string Text = u"INSERT INTO T (Code, Qty) VALUES ";
    for (int32_t I = 1; I <= kRows; ++I) Text += (I > 1 ? u", (" : u"(") + IntToText(I) + u", " + IntToText(I * 10) + u")";
    Exec(Db, Text);
  }
  static int32_t Exec(TVODLocalDatabaseManager& Db, const std::u16string& Text) {
    std::unique_ptr<TVODStatementManager> S(Db.PrepareStatement(Text));
    S->Execute();
    return S->AffectedRowCount();
  }
  // True when VERIFY TABLE finds nothing wrong (it counts every index's
  // keys against the live rows).
  static bool Clean(TVODLocalDatabaseManager& Db) {
    std::unique_ptr<TVODStatementManager> Verify(Db.PrepareStatement(u"VERIFY TABLE T"));
    Verify->Execute();
    return !Verify->StmtResult();
  }
  // The error code of Work, 0 when it raises none.
  static int32_t CodeOf(const std::function<void()>& Work) {
    try {
      Work();
    } catch (const EVODException& E) {
      return E.ErrorCode();
    }
    return 0;
  }
  // Whether a key is still taken: its insert is refused as a duplicate.
  bool KeyTaken(int32_t Code) {
    return CodeOf([&] { Run(u"INSERT INTO T (Code, Qty) VALUES (" + IntToText(Code) + u", 0)"); }) != 0;
  }
  // Takes (Lock) or gives back the lock of row Number through Holder's
  // table, as a pessimistic edit does.
  static bool HoldRow(TVODTableManager& Holder, int32_t Number) {
    RowBuffer Row(Holder);
    Holder.CheckForChanges(false);
    Holder.UnlockObject(ltRead);
    if (!Holder.GetRowByNumber(Number, *Row.Slot)) return false;
    try {
      Holder.LockAndRefresh(&Holder, Number, Row.Slot->Version(), Row.Slot->UpdateCounter(), false, false, false);
    } catch (const EVODException&) {
      return false;
    }
    return true;
  }
  TVODLocalDatabaseManager* OtherShop(const std::u16string& Name) {
    TestSession* S = NewSession(*Engine, {U16(Folder.str())});
    OpenAndLogin(*S, Name);
    S->RowLockRetries = 0;
    return OpenShop(*S);
  }
};

TEST_F(DeleteAllTest, TheIndexesMatchTheRowsHoweverTheTransactionEnds) {
  // Outside a transaction: the statement's own.
  EXPECT_EQ(Run(u"DELETE FROM T"), kRows);
  EXPECT_TRUE(Column(u"Code", u"T").empty());
  EXPECT_TRUE(Clean(*Shop));
  EXPECT_FALSE(KeyTaken(1));
  EXPECT_TRUE(KeyTaken(1));
  Run(u"DELETE FROM T");

  // Inside one, with rows added before and after the delete.
  for (bool Commit : {false, true}) {
    SCOPED_TRACE(Commit);
    Run(u"INSERT INTO T (Code, Qty) VALUES (7, 70), (8, 80)");
    Shop->StartTransaction({}, -1);
    Run(u"INSERT INTO T (Code, Qty) VALUES (9, 90)");
    EXPECT_EQ(Run(u"DELETE FROM T"), 3);
    Run(u"INSERT INTO T (Code, Qty) VALUES (8, 81)");
    if (Commit)
      Shop->Commit(false, false);
    else
      Shop->Rollback();
    std::vector<int32_t> Qty = Column(u"Qty", u"T");
    std::sort(Qty.begin(), Qty.end());
    EXPECT_EQ(Qty, (Commit ? std::vector<int32_t>{81} : std::vector<int32_t>{70, 80}));
    EXPECT_TRUE(Clean(*Shop));
    EXPECT_TRUE(KeyTaken(8));
    EXPECT_EQ(KeyTaken(7), !Commit);
    Run(u"DELETE FROM T");
  }
  // Another session reads the emptied files from disk and writes them;
  // VERIFY in this session, which keeps the table open, reads the headers
  // again (it checked the counts it held before).
  TVODLocalDatabaseManager& Other = *OtherShop(u"Reader");
  EXPECT_TRUE(Clean(Other));
  EXPECT_EQ(Exec(Other, u"INSERT INTO T (Code, Qty) VALUES (1, 1)"), 1);
  EXPECT_TRUE(Clean(*Shop));
}

TEST_F(DeleteAllTest, ADeleteThatStopsPartWayKeepsTheKeysOfTheRowsLeft) {
  // Row 120's key is referred to: the delete fails there, after rows
  // 1..119 went, inside the caller's transaction.
  Run(u"CREATE TABLE Child (ID INTEGER, P INTEGER REFERENCES T (Code))");
  Run(u"INSERT INTO Child (ID, P) VALUES (1, 120)");
  Shop->StartTransaction({}, -1);
  EXPECT_EQ(CodeOf([&] { Run(u"DELETE FROM T"); }), 1004);
  Shop->Commit(false, false);
  EXPECT_EQ(Column(u"Code", u"T").size(), static_cast<size_t>(kRows - 119));
  EXPECT_TRUE(Clean(*Shop));
  EXPECT_FALSE(KeyTaken(119));
  EXPECT_TRUE(KeyTaken(120));
  EXPECT_TRUE(KeyTaken(kRows));
  // Outside a transaction the failed statement leaves every row.
  EXPECT_EQ(CodeOf([&] { Run(u"DELETE FROM T"); }), 1004);
  EXPECT_EQ(Column(u"Code", u"T").size(), static_cast<size_t>(kRows - 118));
  EXPECT_TRUE(Clean(*Shop));
}

TEST_F(DeleteAllTest, ARowLockedElsewhereStopsTheDeleteAsBefore) {
  Session->RowLockRetries = 0;
  // Another session of this process, then another process.
  TVODTableManager& Theirs = TableOf(*OtherShop(u"Holder"), u"T");
  ASSERT_TRUE(HoldRow(Theirs, 150));
  EXPECT_EQ(CodeOf([&] { Run(u"DELETE FROM T"); }), 1005);
  Theirs.Unlock(150);
  EXPECT_EQ(Column(u"Code", u"T").size(), static_cast<size_t>(kRows));
  EXPECT_TRUE(Clean(*Shop));
  {
    const std::u16string Path = U16(Folder.str());
    qvs_test::ChildProcess Holder([Path] {
      // Kept beyond the verdict: the lock goes with the engine. The child
      // ends with _exit, so nothing frees them.
      auto* Own = new TVODEngineExecution;
      TVODEngineManager* E = NewEngine().release();
      E->SetLocalExecution(Own);
      TestSession* S = NewSession(*E, {Path});
      OpenAndLogin(*S, u"Forked");
      return HoldRow(TableOf(*OpenShop(*S), u"T"), kRows);
    });
    ASSERT_TRUE(Holder.Ready());
    EXPECT_EQ(CodeOf([&] { Run(u"DELETE FROM T"); }), 1005);
    EXPECT_EQ(Column(u"Code", u"T").size(), static_cast<size_t>(kRows));
  }

  // The other way round: while the delete's transaction lasts, nobody
  // locks any row; afterwards all are free again.
  TVODTableManager& Mine = TableOf(*Shop, u"T");
  Shop->StartTransaction({}, -1);
  EXPECT_EQ(Run(u"DELETE FROM T"), kRows);
  EXPECT_EQ(Mine.LockedRowRangeCount(), 1);
  for (int32_t Row : {1, 150, kRows}) EXPECT_FALSE(HoldRow(Theirs, Row)) << Row;
  Shop->Rollback();
  EXPECT_EQ(Mine.LockedRowRangeCount(), 0);
  for (int32_t Row : {1, 150, kRows}) {
    EXPECT_TRUE(HoldRow(Theirs, Row)) << Row;
    Theirs.Unlock(Row);
  }
  EXPECT_TRUE(Clean(*Shop));
}

TEST_F(DeleteAllTest, AFailedWriteAtTheCommitLeavesEveryRowAndKey) {
  // It outlives the engine, which closes the session at its end.
  static TVODFaultFileManager Faults;
  Faults.ClearFaults();
  TestSession* S = NewSession(*Engine, {U16(Folder.str())});
  S->DatabaseFiles = &Faults;
  OpenAndLogin(*S, u"Faulty");
  TVODLocalDatabaseManager& Db = *OpenShop(*S);
  // Each write of the commit in turn, doubling: the journal, the row
  // file, the emptied index file, the journal's end.
  bool Done = false;
  for (int32_t N = 1; !Done && N < 1000; N *= 2) {
    SCOPED_TRACE(N);
    Faults.FailAt(TVODFaultKind::fkWrite, N, EIO);
    Done = CodeOf([&] { Exec(Db, u"DELETE FROM T"); }) == 0;
    Faults.ClearFaults();
    EXPECT_EQ(Column(u"Code", u"T").size(), Done ? 0u : static_cast<size_t>(kRows));
    EXPECT_TRUE(Clean(*Shop));
  }
  EXPECT_TRUE(Done);
}

// A writer killed at any write of a whole-table delete's commit leaves all
// rows with their keys or none.
TEST_F(DeleteAllTest, AWriterKilledDuringTheCommitLeavesAllRowsOrNone) {
  const std::u16string Path = U16(Folder.str());
  bool Finished = false;
  for (int32_t KillAt = 1, Step = 1; !Finished && KillAt < 100000; KillAt += Step, Step += Step / 2 + 1) {
    SCOPED_TRACE(KillAt);
    const pid_t Pid = ::fork();
    if (Pid == 0) {
      int Status = 1;
      try {
        TVODFaultFileManager Files;
        // The count outlives the engine: closing it writes through Files.
        int32_t Writes = 0;
        TVODEngineExecution Own;
        auto E = NewEngine();
        E->SetLocalExecution(&Own);
        TestSession* W = NewSession(*E, {Path});
        W->DatabaseFiles = &Files;
        OpenAndLogin(*W, u"Writer");
        std::unique_ptr<TVODStatementManager> Delete(OpenShop(*W)->PrepareStatement(u"DELETE FROM T"));
        Files.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string&) {
          if (Kind != TVODFaultKind::fkRead && ++Writes == KillAt) ::_exit(9);
        };
        Delete->Execute();
        Status = 0;
      } catch (...) {
      }
      ::_exit(Status);
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    Finished = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    TVODLocalDatabaseManager& Checker = *OtherShop(u"Checker" + IntToText(KillAt));
    const size_t Left = ColumnValues(TableOf(Checker, u"T"), u"Code").size();
    EXPECT_TRUE(Left == 0 || Left == static_cast<size_t>(kRows)) << Left;
    EXPECT_TRUE(Clean(Checker));
    if (Left == 0 && !Finished) FillTable(Checker);
  }
  EXPECT_TRUE(Finished);
}

}  // namespace
