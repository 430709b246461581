// Two processes on one table: row locks, changes made by the other, many
// inserts at once, a writer killed at random in the middle of its sales,
// and a commit failing at each step through the file layer's fault seam.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "engine/storage/table_manager.h"
#include "engine/storage/table_manager_test_util.h"
#include "tests/support/child_process.h"

using namespace table_test;

namespace {

class TableProcessTest : public ShopCatalog {
 protected:
  TableProcessTest() {
    auto Db = Session();
    StockShop(*Db, *this);
  }

  // A new session of this process on the shop's folder.
  std::unique_ptr<FakeDatabase> Session() {
    auto Db = std::make_unique<FakeDatabase>(Config, Folder);
    InstallShopExpressions(Db->Evaluate);
    return Db;
  }

  // What a child process runs: its own catalog and session.
  template <class Body>
  static std::function<bool()> InChild(const std::u16string& Folder, Body Work) {
    return [Folder, Work] {
      try {
        // Kept until the process ends: what the child locked stays locked
        // until the parent lets it go.
        auto* Shop = new ShopCatalog;
        auto* Db = new FakeDatabase(Shop->ShopConfig(), Folder);
        InstallShopExpressions(Db->Evaluate);
        return Work(*Db, *Shop);
      } catch (...) {
        return false;
      }
    };
  }

  struct Cached {
    int32_t Number, Version, Counter;
  };
  static Cached Read(TVODTableManager& M, int32_t Number) {
    TVODRowsetRow* Slot = M.GetRow(Number, 0);
    Cached C{Number, Slot->Version(), Slot->UpdateCounter()};
    M.PutRow(Slot);
    return C;
  }
  // Sets Qty on a row as a cursor that cached it earlier would.
  static bool SetQty(TVODTableManager& M, const Cached& C, int32_t Qty) {
    RowBuffer Row(M);
    M.GetRowByNumber(C.Number, *Row.Slot);
    Row.Values->SetRow(Row.Slot.get());
    Row[u"Qty"].SetAsInteger(Qty);
    int32_t Counter = C.Counter;
    return M.Update(&M, *Row.Values, C.Number, C.Version, Counter);
  }
  static void DeleteRow(TVODTableManager& M, const Cached& C) {
    RowBuffer Row(M);
    M.GetRowByNumber(C.Number, *Row.Slot);
    Row.Values->SetRow(Row.Slot.get());
    int32_t Counter = C.Counter;
    M.Delete(&M, *Row.Values, C.Number, C.Version, Counter);
  }

  qvs_test::TempFolder Tmp;
  std::u16string Folder = U(Tmp.path());
};

TEST_F(TableProcessTest, ALockedRowRefusesTheOtherProcess) {
  qvs_test::ChildProcess Holder(InChild(Folder, [](FakeDatabase& Db, ShopCatalog& Shop) {
    TVODTableManager& Items = Db.Open(*Shop.Item);
    const Cached C = Read(Items, 1);
    return Items.LockAndRefresh(&Db, 1, C.Version, C.Counter, false, false, false);
  }));
  ASSERT_TRUE(Holder.Ready());
  auto Db = Session();
  TVODTableManager& Items = Db->Open(*Item);
  Db->SessionFake.RowSettings.RowLockProtocol = rpOptimistic;
  for (int32_t Retries : {0, 2}) {
    Db->SessionFake.RowSettings.RowLockRetries = Retries;
    Db->SessionFake.RowSettings.RowLockWait = 5;
    EVODException E = EngineError([&] { SetQty(Items, Read(Items, 1), 3); });
    EXPECT_EQ(E.ErrorCode(), 1005);
    EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the row in the table Item");
  }
  EXPECT_TRUE(SetQty(Items, Read(Items, 2), 3));  // other rows are free
  Holder.Finish();
  EXPECT_TRUE(SetQty(Items, Read(Items, 1), 3));
}

TEST_F(TableProcessTest, RowLocksKeptForATransactionGoBackAtItsEnd) {
  // Two sessions of this process: they conflict as two processes do. The
  // rows held are not one run, so the release goes in several.
  auto Writer = Session();
  auto Other = Session();
  TVODTableManager& Mine = Writer->Open(*Item);
  TVODTableManager& Theirs = Other->Open(*Item);
  // Each update locks its row itself and keeps the lock for the transaction.
  Writer->SessionFake.RowSettings.RowLockProtocol = rpOptimistic;
  Other->SessionFake.RowSettings.RowLockRetries = 0;
  const std::vector<int32_t> Held{1, 2, 3, 5, 6, 9};
  auto TryLock = [&](int32_t Number) {
    const Cached C = Read(Theirs, Number);
    try {
      Theirs.LockAndRefresh(Other.get(), Number, C.Version, C.Counter, false, false, false);
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), 1005);
      return false;
    }
    Theirs.Unlock(Number);
    return true;
  };
  for (bool Commit : {false, true}) {
    Writer->StartTransaction({&Mine});
    for (int32_t Number : Held) ASSERT_TRUE(SetQty(Mine, Read(Mine, Number), 40 + Number));
    // A row changed again takes its parked lock back and parks it anew.
    ASSERT_TRUE(SetQty(Mine, Read(Mine, 5), 60));
    EXPECT_EQ(Mine.RowLocks()->Count(), 0);
    EXPECT_EQ(Mine.TransactionRowLocks()->Count(), static_cast<int32_t>(Held.size()));
    for (int32_t Number = 1; Number <= kSaleItems; ++Number) {
      const bool Locked = std::find(Held.begin(), Held.end(), Number) != Held.end();
      EXPECT_EQ(TryLock(Number), !Locked) << Number;
    }
    Writer->EndTransaction(Commit);
    EXPECT_EQ(Mine.TransactionRowLocks()->Count(), 0);
    for (int32_t Number = 1; Number <= kSaleItems; ++Number) EXPECT_TRUE(TryLock(Number)) << Number;
  }
}

// A run of row locks the file no longer holds whole (one lost underneath)
// is given back row by row and the release stops there: the rows of that
// run are free, the lower runs stay held by the session and in its set,
// and the commit reports the failure.
TEST_F(TableProcessTest, ARowLockLostUnderneathStopsTheReleaseAtItsRun) {
  auto Writer = Session();
  auto Other = Session();
  TVODTableManager& Mine = Writer->Open(*Item);
  TVODTableManager& Theirs = Other->Open(*Item);
  Writer->SessionFake.RowSettings.RowLockProtocol = rpOptimistic;
  Other->SessionFake.RowSettings.RowLockRetries = 0;
  auto Free = [&](int32_t Number) {
    const Cached C = Read(Theirs, Number);
    try {
      Theirs.LockAndRefresh(Other.get(), Number, C.Version, C.Counter, false, false, false);
    } catch (const EVODException&) {
      return false;
    }
    Theirs.Unlock(Number);
    return true;
  };
  Writer->StartTransaction({&Mine});
  for (int32_t Number : {1, 2, 3, 5, 6}) ASSERT_TRUE(SetQty(Mine, Read(Mine, Number), 70 + Number));
  ASSERT_TRUE(Mine.GetRowsetManager()->UnlockRow(5));
  EXPECT_EQ(EngineError([&] { Writer->EndTransaction(true); }).ErrorCode(), 1006);
  std::vector<int32_t> Kept;
  Mine.TransactionRowLocks()->AppendRows(Kept);
  EXPECT_EQ(Kept, (std::vector<int32_t>{1, 2, 3}));
  for (int32_t Number : {1, 2, 3}) EXPECT_FALSE(Free(Number)) << Number;
  for (int32_t Number : {4, 5, 6}) EXPECT_TRUE(Free(Number)) << Number;
  // The commit itself stands.
  RowBuffer Row(Theirs);
  Theirs.GetRowByNumber(6, *Row.Slot);
  Row.Values->SetRow(Row.Slot.get());
  EXPECT_EQ(Row[u"Qty"].AsInteger(), 76);
}

// A commit gives back rows that stand apart in one release over their
// span, but only what it held for the transaction: the span may hold a row
// another process locked, one another session of this process locked (the
// same descriptor), or one this session keeps past the commit, and each of
// those stays locked; a process waiting on a released row gets it.
TEST_F(TableProcessTest, RowsApartGoBackTogetherAndLeaveEveryOtherLockInTheirSpan) {
  qvs_test::ChildProcess Holder(InChild(Folder, [](FakeDatabase& Db, ShopCatalog& Shop) {
    TVODTableManager& Items = Db.Open(*Shop.Item);
    const Cached C = Read(Items, 4);
    return Items.LockAndRefresh(&Db, 4, C.Version, C.Counter, false, false, false);
  }));
  ASSERT_TRUE(Holder.Ready());
  auto Writer = Session();
  auto Other = Session();
  TVODTableManager& Mine = Writer->Open(*Item);
  TVODTableManager& Theirs = Other->Open(*Item);
  Writer->SessionFake.RowSettings.RowLockProtocol = rpOptimistic;
  Other->SessionFake.RowSettings.RowLockRetries = 0;
  auto TryLock = [&](int32_t Number) {
    const Cached C = Read(Theirs, Number);
    try {
      Theirs.LockAndRefresh(Other.get(), Number, C.Version, C.Counter, false, false, false);
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), 1005);
      return false;
    }
    Theirs.Unlock(Number);
    return true;
  };
  // Row 6 is the other session's, row 8 this session's own edit lock.
  {
    const Cached C = Read(Theirs, 6);
    ASSERT_TRUE(Theirs.LockAndRefresh(Other.get(), 6, C.Version, C.Counter, false, false, false));
  }
  {
    const Cached C = Read(Mine, 8);
    ASSERT_TRUE(Mine.LockAndRefresh(Writer.get(), 8, C.Version, C.Counter, false, false, false));
  }
  const std::vector<int32_t> Held{1, 3, 5, 7, 9};
  Writer->StartTransaction({&Mine});
  for (int32_t Number : Held) ASSERT_TRUE(SetQty(Mine, Read(Mine, Number), 60 + Number));
  // Waits for row 5 until the commit lets it go.
  qvs_test::ChildProcess Waiter(InChild(Folder, [](FakeDatabase& Db, ShopCatalog& Shop) {
    Db.SessionFake.RowSettings.RowLockRetries = 2000;
    Db.SessionFake.RowSettings.RowLockWait = 5;
    TVODTableManager& Items = Db.Open(*Shop.Item);
    const Cached C = Read(Items, 5);
    return Items.LockAndRefresh(&Db, 5, C.Version, C.Counter, false, false, false);
  }));
  EXPECT_FALSE(TryLock(5));
  Writer->EndTransaction(true);
  EXPECT_TRUE(Waiter.Ready());
  Waiter.Finish();
  EXPECT_EQ(Mine.TransactionRowLocks()->Count(), 0);
  for (int32_t Number : Held) EXPECT_TRUE(TryLock(Number)) << Number;
  EXPECT_FALSE(TryLock(4));  // the other process's
  EXPECT_FALSE(TryLock(8));  // kept past the commit
  Theirs.Unlock(6);
  Mine.Unlock(8);
  EXPECT_TRUE(TryLock(6));
  EXPECT_TRUE(TryLock(8));
  Holder.Finish();
  EXPECT_TRUE(TryLock(4));
  for (int32_t Number : Held) EXPECT_EQ(Read(Mine, Number).Number, Number);
}

// Rows a transaction inserts hold no lock in the file: the other process
// and another session of this one neither see them nor lock nor change
// them before the commit, through a new row number or through the number
// of a deleted row the insert took, and have them whole after it.
TEST_F(TableProcessTest, RowsInsertedInATransactionAreTheirsOnlyAfterTheCommit) {
  for (bool OtherProcess : {true, false}) {
    SCOPED_TRACE(OtherProcess ? "other process" : "other session");
    auto Writer = Session();
    TVODTableManager& Mine = Writer->Open(*Item);
    const int32_t Live = Mine.GetRowCount();
    const int32_t Last = Mine.GetPhysicalRowCount();
    // A reader's copy of a row that goes before the transaction.
    const Cached Gone = Read(Mine, OtherProcess ? 2 : 3);
    const std::u16string Prefix = OtherProcess ? u"N" : u"M";
    DeleteRow(Mine, Gone);

    Writer->StartTransaction({&Mine});
    std::vector<Cached> Added;
    for (const char16_t* Suffix : {u"1", u"2"}) {
      RowBuffer Row(Mine);
      Row[u"Code"].SetAsString(Prefix + Suffix);
      Row[u"Name"].SetAsString(Prefix + Suffix);
      Row[u"Qty"].SetAsInteger(7);
      StoredRow S;
      ASSERT_TRUE(Mine.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
      Added.push_back(Cached{S.Number, S.Version, S.UpdateCounter});
    }
    ASSERT_EQ(Added[0].Number, Gone.Number);  // the deleted row's place
    ASSERT_EQ(Added[1].Number, Last + 1);
    // A row of its own this session locks and edits without a lock call.
    EXPECT_TRUE(SetQty(Mine, Added[1], 8));

    auto Refused = [Gone, Added, Live, Last](FakeDatabase& Db, ShopCatalog& Shop) {
      TVODTableManager& Items = Db.Open(*Shop.Item);
      Db.SessionFake.RowSettings.RowLockRetries = 0;
      bool Ok = Items.GetRowCount() == Live - 1 && Items.GetPhysicalRowCount() == Last;
      RowBuffer Slot(Items);
      Items.GetRowByNumber(Gone.Number, *Slot.Slot);
      Ok = Ok && Slot.Slot->Status() == kRowDeleted;
      for (const Cached& C : {Gone, Added[0], Added[1]}) {
        // A failed lock gives its byte back at once.
        Ok = Ok && EngineError([&] {
                     Items.LockAndRefresh(&Db, C.Number, C.Version, C.Counter, false, false, false);
                   }).ErrorCode() != 0;
        Ok = Ok && !Items.RowLocks()->Find(C.Number);
      }
      Ok = Ok && EngineError([&] { SetQty(Items, Gone, 99); }).ErrorCode() != 0;
      return Ok;
    };
    if (OtherProcess) {
      qvs_test::ChildProcess Reader(InChild(Folder, Refused));
      EXPECT_TRUE(Reader.Ready());
    } else {
      auto Other = Session();
      EXPECT_TRUE(Refused(*Other, *this));
    }
    Writer->EndTransaction(true);
    EXPECT_EQ(Mine.InsertedRows().Runs().size(), 0U);

    auto Owned = [Added, Live](FakeDatabase& Db, ShopCatalog& Shop) {
      TVODTableManager& Items = Db.Open(*Shop.Item);
      Db.SessionFake.RowSettings.RowLockRetries = 0;
      bool Ok = Items.GetRowCount() == Live + 1;
      Ok = Ok && SetQty(Items, Read(Items, Added[0].Number), 3) && SetQty(Items, Read(Items, Added[1].Number), 4);
      return Ok;
    };
    if (OtherProcess) {
      qvs_test::ChildProcess Reader(InChild(Folder, Owned));
      EXPECT_TRUE(Reader.Ready());
    } else {
      auto Other = Session();
      EXPECT_TRUE(Owned(*Other, *this));
    }
    Mine.CheckForChanges(false);
    Mine.UnlockObject(ltRead);
    const auto Rows = LiveRows(Mine);
    std::vector<std::pair<std::u16string, int32_t>> Seen;
    for (const auto& Row : Rows)
      if ((*Row)[u"Code"].AsString().substr(0, 1) == Prefix)
        Seen.emplace_back((*Row)[u"Code"].AsString(), (*Row)[u"Qty"].AsInteger());
    EXPECT_EQ(Seen, (std::vector<std::pair<std::u16string, int32_t>>{{Prefix + u"1", 3}, {Prefix + u"2", 4}}));
  }
}

TEST_F(TableProcessTest, ChangesOfTheOtherProcessAreFound) {
  auto Db = Session();
  TVODTableManager& Items = Db->Open(*Item);
  const Cached One = Read(Items, 1);
  const Cached Two = Read(Items, 2);
  const int32_t Before = Items.GetUpdateCounter();
  qvs_test::ChildProcess Writer(InChild(Folder, [](FakeDatabase& Db, ShopCatalog& Shop) {
    TVODTableManager& Items = Db.Open(*Shop.Item);
    SetQty(Items, Read(Items, 1), 5);
    // Row 2 goes and a new row takes its slot.
    DeleteRow(Items, Read(Items, 2));
    RowBuffer Row(Items);
    Row[u"Code"].SetAsString(u"New");
    StoredRow S;
    Items.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
    return S.Number == 2;
  }));
  ASSERT_TRUE(Writer.Ready());
  Writer.Finish();

  EXPECT_TRUE(Items.CheckForChanges(false));
  Items.UnlockObject(ltRead);
  EXPECT_NE(Items.GetUpdateCounter(), Before);

  Db->SessionFake.RowSettings.DetectRowChanges = true;
  EXPECT_EQ(EngineError([&] { SetQty(Items, One, 7); }).ErrorCode(), 1008);
  EXPECT_EQ(EngineError([&] { SetQty(Items, Two, 7); }).ErrorMsg(),
            u"The row has been deleted since last cached for the table Item");
  EXPECT_EQ(EngineError([&] { DeleteRow(Items, One); }).ErrorCode(), 1008);
  Db->SessionFake.RowSettings.DetectRowChanges = false;
  EXPECT_EQ(EngineError([&] { DeleteRow(Items, One); }).ErrorCode(), 1008);  // a delete always compares
  EXPECT_TRUE(SetQty(Items, One, 7));
}

TEST_F(TableProcessTest, ConcurrentInsertsKeepEveryRow) {
  constexpr int32_t kRows = 1000;
  auto Inserter = [this](int32_t From) {
    return InChild(Folder, [From](FakeDatabase& Db, ShopCatalog& Shop) {
      TVODTableManager& Emps = Db.Open(*Shop.Emp);
      for (int32_t i = 0; i < kRows; ++i) {
        RowBuffer Row(Emps);
        Row[u"Id"].SetAsInteger(From + i);
        StoredRow S;
        Emps.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
      }
      return true;
    });
  };
  qvs_test::ChildProcess First(Inserter(0));
  qvs_test::ChildProcess Second(Inserter(100000));
  EXPECT_TRUE(First.Ready());
  EXPECT_TRUE(Second.Ready());
  First.Finish();
  Second.Finish();
  auto Db = Session();
  TVODTableManager& Emps = Db->Open(*Emp);
  EXPECT_EQ(Emps.GetRowCount(), 2 * kRows);
  std::string Why;
  EXPECT_TRUE(VerifyClean(Emps, &Why)) << Why;
}

// A writer sells in flushed transactions and is killed at random; between
// kills this process reads while it sells and sells itself. Every sale is
// whole or absent. QVS_KILL_LOOPS sets the number of kills (300+ by hand).
TEST_F(TableProcessTest, KilledWriterLeavesEverySaleWhole) {
  const char* Env = std::getenv("QVS_KILL_LOOPS");
  const int32_t Kills = Env != nullptr ? std::atoi(Env) : 12;
  std::mt19937 Random(24);
  int32_t OwnSale = -1;
  int32_t LastSales = 0;
  for (int32_t Round = 0; Round < Kills; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const int32_t Base = (Round + 1) * 100000;
    qvs_test::ChildProcess Writer([Folder = Folder, Base] {
      ShopCatalog Shop;
      FakeDatabase Db(Shop.ShopConfig(), Folder);
      InstallShopExpressions(Db.Evaluate);
      for (int32_t Sale = Base;; ++Sale) {
        try {
          Sell(Db, Shop, Sale);
        } catch (const EVODException&) {
          // A lock not had in time: the sale is rolled back; go on.
        }
      }
      return true;
    });
    {
      // Reads while the writer commits never see half a sale; the kill
      // comes once the writer has sold, a random moment later.
      auto Reader = Session();
      const int32_t Target = LastSales + 1 + static_cast<int32_t>(Random() % 2);
      const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      do {
        int32_t Seen = 0;
        const std::string Problem = CheckShop(*Reader, *this, &Seen, false);
        ASSERT_EQ(Problem, "");
        EXPECT_GE(Seen, LastSales);
        LastSales = Seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      } while (LastSales < Target && std::chrono::steady_clock::now() < Deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(Random() % 25));
    }
    Writer.Kill();
    auto Db = Session();
    int32_t Seen = 0;
    ASSERT_EQ(CheckShop(*Db, *this, &Seen), "");
    EXPECT_GE(Seen, LastSales);
    Sell(*Db, *this, OwnSale--);
    ASSERT_EQ(CheckShop(*Db, *this, &LastSales), "");
  }
  // The writer got sales through, not only this process.
  EXPECT_GT(LastSales, Kills);
  RecordProperty("Sales", LastSales);
}

// A commit failing at any step reports the failure and leaves the last
// committed state; a rollback leaves the files as they were.
TEST_F(TableProcessTest, FailedCommitLeavesTheLastCommittedSale) {
  {
    auto Db = Session();
    Sell(*Db, *this, 1);
  }
  for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync, TVODFaultKind::fkSize}) {
    for (int32_t N = 1; N < 60; ++N) {
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(Kind)) + " step " + std::to_string(N));
      bool Failed = false;
      {
        auto Db = Session();
        for (TVODTableManager* M : {&Db->Open(*Emp), &Db->Open(*Line), &Db->Open(*Item)}) (void)M;
        Db->Files.FailAt(Kind, N, EIO);
        try {
          Sell(*Db, *this, 1000 + N);
        } catch (const std::exception&) {
          Failed = true;
        }
        Db->Files.ClearFaults();
      }
      auto Db = Session();
      int32_t Sales = 0;
      ASSERT_EQ(CheckShop(*Db, *this, &Sales), "");
      if (!Failed) {
        EXPECT_EQ(Sales, 2);
        // Back to one sale for the next step: undo by a rolled-back sale
        // would not do, so empty the sale and sell the first one again.
        Db->Managers.CloseAll();
        for (TVODBaseTable* T : {Emp, Line, Item}) Db->Open(*T).Empty(true);
        StockShop(*Db, *this);
        Sell(*Db, *this, 1);
        break;
      }
      EXPECT_EQ(Sales, 1);
    }
  }
}

TEST_F(TableProcessTest, RollbackLeavesTheFilesUnchanged) {
  auto Db = Session();
  Sell(*Db, *this, 1);
  TVODTableManager& Headers = Db->Open(*Emp);
  TVODTableManager& Lines = Db->Open(*Line);
  TVODTableManager& Items = Db->Open(*Item);
  auto Bytes = [&] {
    std::vector<std::vector<uint8_t>> All;
    for (const char* Name : {"Emp.VODTbl", "Emp.VODIdx", "Line.VODTbl", "Line.VODIdx", "Item.VODTbl", "Item.VODIdx"}) {
      std::ifstream In(Tmp.path() / Name, std::ios::binary);
      All.emplace_back(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    return All;
  };
  const auto Before = Bytes();
  Db->StartTransaction({&Items, &Lines, &Headers});
  RowBuffer Header(Headers);
  Header[u"Id"].SetAsInteger(2);
  StoredRow S;
  Headers.Insert(*Header.Values, S.Number, S.Version, S.UpdateCounter);
  RowBuffer Line(Lines);
  Line[u"Item"].SetAsString(u"I1");
  Lines.Insert(*Line.Values, S.Number, S.Version, S.UpdateCounter);
  Db->EndTransaction(false);
  EXPECT_EQ(Bytes(), Before);
  EXPECT_EQ(CheckShop(*Db, *this), "");
}

}  // namespace

// A session that opened the table before another process filled it (and
// split its tree) inserts inside a transaction: its key goes into the tree
// as it is now, and the other process's keys stay.
TEST_F(TableProcessTest, ATransactionInsertsIntoTheTreeAnotherProcessGrew) {
  auto Db = Session();
  TVODTableManager& Emps = Db->Open(*Emp);
  ASSERT_EQ(Emps.GetRowCount(), 0);
  for (const int32_t Rows : {3, 400}) {
    SCOPED_TRACE(Rows);
    const int32_t Before = Emps.GetRowCount();
    qvs_test::ChildProcess Writer(InChild(Folder, [Before, Rows](FakeDatabase& Db, ShopCatalog& Shop) {
      TVODTableManager& Emps = Db.Open(*Shop.Emp);
      for (int32_t i = 1; i <= Rows; ++i) {
        RowBuffer Row(Emps);
        Row[u"Id"].SetAsInteger(Before + i);
        StoredRow S;
        Emps.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
      }
      return true;
    }));
    ASSERT_TRUE(Writer.Ready());
    Writer.Finish();
    Db->StartTransaction({&Emps});
    RowBuffer Row(Emps);
    Row[u"Id"].SetAsInteger(Before + Rows + 1);
    StoredRow S;
    Emps.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
    Db->EndTransaction(true);
    auto Check = Session();
    TVODTableManager& Fresh = Check->Open(*Emp);
    EXPECT_EQ(Fresh.GetRowCount(), Before + Rows + 1);
    std::string Why;
    EXPECT_TRUE(VerifyClean(Fresh, &Why)) << Why;
  }
}
