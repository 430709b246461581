// The row road of a base table in one process: values, keys, constraints,
// triggers, BLOBs, transactions, EMPTY TABLE, index changes and the
// registry's life cycle.

#include "engine/storage/table_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "engine/storage/index_manager.h"
#include "engine/storage/table_manager_test_util.h"
#include "platform/rtl/temp_folder.h"

using namespace table_test;

namespace {

class TableManagerTest : public ShopCatalog {
 protected:
  TableManagerTest() { Restart(); }

  // A fresh session on the same folder (what a reopen sees).
  void Restart() {
    Db.reset();
    Db = std::make_unique<FakeDatabase>(Config, Folder);
    InstallShopExpressions(Db->Evaluate);
  }

  StoredRow InsertItem(TVODTableManager& M, const std::u16string& Code, const std::u16string& Name,
                       std::optional<int32_t> Qty = std::nullopt, const std::u16string& Words = u"") {
    RowBuffer Row(M);
    Row[u"Code"].SetAsString(Code);
    if (!Name.empty()) Row[u"Name"].SetAsString(Name);
    if (Qty) Row[u"Qty"].SetAsInteger(*Qty);
    if (!Words.empty()) Row[u"Words"].SetAsString(Words);
    StoredRow S;
    EXPECT_TRUE(M.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
    return S;
  }

  StoredRow InsertLine(TVODTableManager& M, const std::u16string& ItemCode, int32_t Amount) {
    RowBuffer Row(M);
    Row[u"Item"].SetAsString(ItemCode);
    Row[u"Amount"].SetAsInteger(Amount);
    StoredRow S;
    M.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
    return S;
  }

  // The stored row's values, bound to a copy of its slot.
  struct Loaded {
    Loaded(TVODTableManager& M, int32_t Number) : Buffer(M) {
      EXPECT_TRUE(M.GetRowByNumber(Number, *Buffer.Slot));
      Buffer.Values->SetRow(Buffer.Slot.get());
    }
    TVODValue& operator[](const std::u16string& Column) { return Buffer[Column]; }
    RowBuffer Buffer;
  };

  bool HasKey(TVODTableManager& M, const std::u16string& IndexName, std::initializer_list<std::u16string> Values) {
    const int32_t Ix = M.Table().Indexes().FindByName(IndexName, true)->Position();
    TVODContainedIndexKeyValues Key(1, static_cast<TVODIndex*>(M.Table().Indexes().Objects(Ix)));
    int32_t i = 0;
    for (const auto& V : Values) Key.Items(i++)->SetAsString(V);
    Key.SetValueCount(i);
    return M.KeyExists(Key, Ix, 0);
  }

  qvs_test::TempFolder Tmp;
  std::u16string Folder = U(Tmp.path());
  std::unique_ptr<FakeDatabase> Db;
};

TEST_F(TableManagerTest, ValuesKeysAndCountersSurviveReopening) {
  {
    TVODTableManager& M = Db->Open(*Item);
    StoredRow A = InsertItem(M, u"A", u"Apple", std::nullopt, u"red blue");
    StoredRow B = InsertItem(M, u"B", u"Pear", 4);
    Loaded RowA(M, A.Number);
    EXPECT_EQ(RowA[u"Qty"].AsInteger(), 10);   // the default
    EXPECT_TRUE(RowA[u"Twice"].Null());        // generated before the default filled Qty
    EXPECT_EQ(RowA[u"Serial"].AsInteger(), 1);
    Loaded RowB(M, B.Number);
    EXPECT_EQ(RowB[u"Twice"].AsInteger(), 8);
    EXPECT_EQ(RowB[u"Serial"].AsInteger(), 2);
    EXPECT_EQ(M.GetRowCount(), 2);
    Db->Managers.CloseAll();
  }
  Restart();
  TVODTableManager& M = Db->Open(*Item);
  EXPECT_EQ(M.GetRowCount(), 2);
  EXPECT_TRUE(HasKey(M, u"ItemKey", {u"A"}));
  EXPECT_TRUE(HasKey(M, u"ByName", {u"Pear"}));
  EXPECT_TRUE(HasKey(M, u"ByWords", {u"red"}));
  StoredRow C = InsertItem(M, u"C", u"Fig", 1);
  Loaded RowC(M, C.Number);
  EXPECT_EQ(RowC[u"Serial"].AsInteger(), 3);  // the identity counter was stored
  EXPECT_GT(RowC[u"__RowID"].AsInteger(), 2);
}

// A table's index cache is the engine's least size wherever its own is
// smaller, and its own where that is larger or no least size is set.
TEST_F(TableManagerTest, AnIndexCacheIsAtLeastTheEnginesLeastSize) {
  const int32_t Own = Item->MaxIndexBufferSize();
  const struct { int32_t Least, Bytes; } Cases[] = {{0, Own}, {2097152, 2097152}, {Own / 2, Own}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Least);
    Restart();
    Db->SessionFake.RowSettings.MinimumIndexBufferSize = Case.Least;
    TVODTableManager& M = Db->Open(*Item);
    TVODIndexManager& Index = *M.GetIndexManager();
    EXPECT_EQ(Index.GetMaxBuffers(), std::max(Case.Bytes / Index.PageSize(), 8));
    Db->Managers.CloseAll();
  }
}

TEST_F(TableManagerTest, DefaultIdentityKeepsAGivenValue) {
  auto* Serial = static_cast<TVODColumn*>(Item->Columns().FindByName(u"Serial", true));
  Serial->SetDefaultIdentity(true);
  TVODTableManager& M = Db->Open(*Item);
  RowBuffer Row(M);
  Row[u"Code"].SetAsString(u"A");
  Row[u"Serial"].SetAsInteger(50);
  StoredRow S;
  M.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
  EXPECT_EQ(Loaded(M, S.Number)[u"Serial"].AsInteger(), 50);
}

TEST_F(TableManagerTest, EachViolationHasItsText) {
  TVODTableManager& Items = Db->Open(*Item);
  TVODTableManager& Lines = Db->Open(*Line);
  InsertItem(Items, u"A", u"Apple", 10);
  InsertLine(Lines, u"A", 1);
  struct Case {
    const char* What;
    std::function<void()> Do;
    int32_t Code;
    std::u16string Text;
  };
  const std::vector<Case> Cases = {
      {"duplicate primary key", [&] { InsertItem(Items, u"A", u"Other", 3); }, 1004,
       u"The primary key constraint ItemKey for the table Item has been violated (Duplicate key A found)"},
      {"duplicate unique key", [&] { InsertItem(Items, u"B", u"Apple", 10); }, 1004,
       u"The unique constraint QtyName for the table Item has been violated (Duplicate key 10,Apple found)"},
      {"check False", [&] { InsertItem(Items, u"C", u"c", -1); }, 1004,
       u"The check constraint QtyNotNegative for the table Item has been violated (Check expression evaluated to "
       u"False)"},
      {"no referenced key", [&] { InsertLine(Lines, u"Z", 1); }, 1004,
       u"The foreign key constraint LineItem for the table Line has been violated (The foreign key Z does not match "
       u"any existing primary or unique key in the table Item)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EVODException E = EngineError(C.Do);
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Text);
  }
  // A NULL code is refused by NOT NULL before any key is looked at.
  RowBuffer Nameless(Items);
  Nameless[u"Name"].SetAsString(u"n");
  StoredRow S;
  EVODException E = EngineError([&] { Items.Insert(*Nameless.Values, S.Number, S.Version, S.UpdateCounter); });
  EXPECT_EQ(E.ErrorMsg(), u"The column Code in the table Item cannot be NULL");
  // Nothing refused reached the files.
  EXPECT_EQ(Items.GetRowCount(), 1);
  EXPECT_EQ(Lines.GetRowCount(), 1);

  // The referenced row cannot go while a line refers to it.
  Loaded A(Items, 1);
  TVODRowsetRow* Slot = Items.GetRow(1, 0);
  const int32_t V = Slot->Version();
  int32_t Counter = Slot->UpdateCounter();
  Items.PutRow(Slot);
  E = EngineError([&] { Items.Delete(this, *A.Buffer.Values, 1, V, Counter); });
  EXPECT_EQ(E.ErrorCode(), 1004);
  EXPECT_EQ(E.ErrorMsg(),
            u"The foreign key constraint LineItem for the table Line has been violated (Foreign keys exist which refer "
            u"to the primary or unique key A in the table Item)");
  EXPECT_EQ(Items.GetRowCount(), 1);
}

TEST_F(TableManagerTest, NullsInKeysAndChecks) {
  Db->Evaluate.Assigners[u"10"] = [](TVODRowValues&, TVODValue&) {};  // a default that yields NULL
  TVODTableManager& Items = Db->Open(*Item);
  TVODTableManager& Lines = Db->Open(*Line);
  // All key columns NULL may repeat, and a NULL check passes.
  InsertItem(Items, u"A", u"");
  InsertItem(Items, u"B", u"");
  // One NULL and one value is checked like any key.
  auto NameNull = [&](const std::u16string& Code) {
    RowBuffer Row(Items);
    Row[u"Code"].SetAsString(Code);
    Row[u"Qty"].SetAsInteger(5);
    StoredRow S;
    Items.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
  };
  NameNull(u"C");
  EVODException E = EngineError([&] { NameNull(u"D"); });
  EXPECT_EQ(E.ErrorMsg(), u"The unique constraint QtyName for the table Item has been violated (Duplicate key 5, found)");
  EXPECT_EQ(Items.GetRowCount(), 3);
  // A foreign key with a NULL column is accepted without lookup.
  RowBuffer Orphan(Lines);
  Orphan[u"Amount"].SetAsInteger(5);
  StoredRow S;
  EXPECT_TRUE(Lines.Insert(*Orphan.Values, S.Number, S.Version, S.UpdateCounter));
}

// A key's check keeps its way down the index for the insert that follows.
// A row refused by a later check (the second unique key, the check
// constraint) gives that way up and leaves nothing behind, and the trees
// stay sound while leaves split under inserts that did not search twice.
TEST_F(TableManagerTest, ARowRefusedAfterItsKeyWasCheckedLeavesNothingBehind) {
  TVODTableManager& Items = Db->Open(*Item);
  auto Code = [](int32_t K) { return u"K" + IntToStr(K); };
  constexpr int32_t kRows = 1000;
  for (int32_t i = 0; i < kRows; ++i) {
    const int32_t K = (i * 613) % kRows;
    InsertItem(Items, Code(K), u"N" + IntToStr(K), K);
    if (i % 100 != 0) continue;
    const std::u16string New = u"X" + IntToStr(i);
    EXPECT_NE(EngineError([&] { InsertItem(Items, New, u"N" + IntToStr(K), K); }).ErrorMsg().find(u"QtyName"),
              std::u16string::npos);
    EXPECT_NE(EngineError([&] { InsertItem(Items, New, u"n", -1); }).ErrorMsg().find(u"QtyNotNegative"),
              std::u16string::npos);
    EXPECT_EQ(Items.GetIndexManager()->HeldPages(), 0);
    EXPECT_FALSE(HasKey(Items, u"ItemKey", {New}));
  }
  EXPECT_EQ(Items.GetRowCount(), kRows);
  std::string Why;
  EXPECT_TRUE(VerifyClean(Items, &Why)) << Why;
  for (int32_t K = 0; K < kRows; K += 7) EXPECT_TRUE(HasKey(Items, u"ItemKey", {Code(K)})) << K;
  // The duplicate of a stored key is still refused whole.
  EXPECT_NE(EngineError([&] { InsertItem(Items, Code(42), u"Other", 1); }).ErrorMsg().find(u"Duplicate key K42"),
            std::u16string::npos);
  EXPECT_EQ(Items.GetRowCount(), kRows);
  // Keys in order, each twice, go after the last entry of their leaf.
  TVODTableManager& Lines = Db->Open(*Line);
  std::vector<std::u16string> Codes;
  for (int32_t K = 0; K < kRows; ++K) Codes.push_back(Code(K));
  std::sort(Codes.begin(), Codes.end());
  for (const std::u16string& C : Codes) {
    InsertLine(Lines, C, 1);
    InsertLine(Lines, C, 2);
  }
  EXPECT_EQ(Lines.GetRowCount(), 2 * kRows);
  EXPECT_TRUE(VerifyClean(Lines, &Why)) << Why;
}

TEST_F(TableManagerTest, OwnErrorMessagesReplaceTheEngines) {
  auto* Code = static_cast<TVODColumn*>(Item->Columns().FindByName(u"Code", true));
  Code->SetErrorCode(50001);
  Code->SetErrorMessage(u"Every item needs a code");
  ItemKey->SetErrorCode(50002);
  ItemKey->SetErrorMessage(u"That code is taken");
  TVODTableManager& Items = Db->Open(*Item);
  InsertItem(Items, u"A", u"a", 1);
  EVODException E = EngineError([&] { InsertItem(Items, u"A", u"b", 2); });
  EXPECT_EQ(E.ErrorCode(), 50002);
  EXPECT_EQ(E.ErrorMsg(), u"That code is taken");
  RowBuffer Row(Items);
  StoredRow S;
  E = EngineError([&] { Items.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter); });
  EXPECT_EQ(E.ErrorCode(), 50001);
  EXPECT_EQ(E.ErrorMsg(), u"Every item needs a code");
}

TEST_F(TableManagerTest, SelfReferenceBothWays) {
  TVODTableManager& M = Db->Open(*Emp);
  auto Add = [&](int32_t Id, std::optional<int32_t> Boss) {
    RowBuffer Row(M);
    Row[u"Id"].SetAsInteger(Id);
    if (Boss) Row[u"Boss"].SetAsInteger(*Boss);
    StoredRow S;
    M.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
    return S;
  };
  // A NULL in a primary key column that is not itself NOT NULL.
  RowBuffer NoId(M);
  StoredRow None;
  EXPECT_EQ(EngineError([&] { M.Insert(*NoId.Values, None.Number, None.Version, None.UpdateCounter); }).ErrorMsg(),
            u"The primary key constraint EmpKey for the table Emp has been violated (NULL values are not allowed in a "
            u"primary key)");
  StoredRow Own = Add(1, 1);  // refers to itself: accepted
  Add(2, 1);
  EXPECT_EQ(EngineError([&] { Add(3, 9); }).ErrorCode(), 1004);
  // Moving row 1's key while row 2 still refers to it fails.
  Loaded Row(M, Own.Number);
  Row[u"Id"].SetAsInteger(5);
  EVODException E = EngineError([&] {
    int32_t Counter = Own.UpdateCounter;
    M.Update(this, *Row.Buffer.Values, Own.Number, Own.Version, Counter);
  });
  EXPECT_EQ(E.ErrorMsg(),
            u"The foreign key constraint EmpBoss for the table Emp has been violated (Foreign keys exist which refer "
            u"to the primary or unique key 1 in the table Emp)");
}

TEST_F(TableManagerTest, ReferencedTableNotOpenGives402) {
  TVODTableManager& Lines = Db->Open(*Line);
  Db->Managers.Get(*Item, false)->Close(true, false, false);
  EVODException E = EngineError([&] { InsertLine(Lines, u"A", 1); });
  EXPECT_EQ(E.ErrorCode(), 402);
  EXPECT_EQ(E.ErrorMsg(), u"The table Item must be open in order to perform this operation (CHECK CONSTRAINT)");
}

TEST_F(TableManagerTest, UpdateMovesOnlyChangedKeysAndTextWords) {
  TVODTableManager& M = Db->Open(*Item);
  StoredRow S = InsertItem(M, u"A", u"Apple", 1, u"red blue");
  Loaded Row(M, S.Number);
  Row[u"Words"].SetAsString(u"blue green");
  Row[u"Name"].SetAsString(u"Apple");  // equal value: its index stays as it is
  int32_t Counter = S.UpdateCounter;
  EXPECT_TRUE(M.Update(this, *Row.Buffer.Values, S.Number, S.Version, Counter));
  EXPECT_FALSE(HasKey(M, u"ByWords", {u"red"}));
  EXPECT_TRUE(HasKey(M, u"ByWords", {u"blue"}));
  EXPECT_TRUE(HasKey(M, u"ByWords", {u"green"}));
  EXPECT_TRUE(HasKey(M, u"ByName", {u"Apple"}));
  // Nothing modified: nothing locked, checked or fired.
  Loaded Same(M, S.Number);
  EXPECT_FALSE(M.Update(this, *Same.Buffer.Values, S.Number, S.Version, Counter));
}

// Keys point at a row's own values, and whether an update moves an index
// is settled once per update: one set of row values posted again and again
// (as a cursor posts every row) is keyed, checked and moved by its values
// as they stand at each post, never by what an earlier post found.
TEST_F(TableManagerTest, RowValuesPostedAgainAreKeyedAsTheyStandAtEachPost) {
  TVODTableManager& Items = Db->Open(*Item);
  RowBuffer Row(Items);
  StoredRow S;
  auto Insert = [&](const std::u16string& Code, const std::u16string& Name, int32_t Qty) {
    Row[u"Code"].SetAsString(Code);
    Row[u"Name"].SetAsString(Name);
    Row[u"Qty"].SetAsInteger(Qty);
    Items.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
  };
  auto Refused = [&](auto&& Do) { return EngineError(Do).ErrorMsg(); };
  const auto Has = [](const std::u16string& Text, const char16_t* Part) {
    return Text.find(Part) != std::u16string::npos;
  };
  Insert(u"A", u"Apple", 1);
  Insert(u"B", u"Banana", 2);
  const StoredRow SB = S;
  EXPECT_TRUE(Has(Refused([&] { Insert(u"A", u"Other", 3); }), u"Duplicate key A found"));
  EXPECT_TRUE(Has(Refused([&] { Insert(u"C", u"Banana", 2); }), u"Duplicate key 2,Banana found"));
  EXPECT_EQ(Items.GetRowCount(), 2);
  EXPECT_TRUE(HasKey(Items, u"ItemKey", {u"B"}));
  EXPECT_FALSE(HasKey(Items, u"ItemKey", {u"C"}));

  // B's row, updated through one set of values: a refused key change, then
  // a change of the unique key alone (the plain index on the name stays),
  // then of the name (both move), then of no key at all.
  Loaded B(Items, SB.Number);
  int32_t Counter = SB.UpdateCounter;
  auto Update = [&] { return Items.Update(this, *B.Buffer.Values, SB.Number, SB.Version, Counter); };
  B[u"Name"].SetAsString(u"Apple");
  B[u"Qty"].SetAsInteger(1);
  EXPECT_TRUE(Has(Refused(Update), u"Duplicate key 1,Apple found"));
  B[u"Name"].SetAsString(u"Banana");
  B[u"Qty"].SetAsInteger(5);
  EXPECT_TRUE(Update());
  EXPECT_TRUE(HasKey(Items, u"ByName", {u"Banana"}));
  B[u"Name"].SetAsString(u"Cherry");
  EXPECT_TRUE(Update());
  EXPECT_FALSE(HasKey(Items, u"ByName", {u"Banana"}));
  EXPECT_TRUE(HasKey(Items, u"ByName", {u"Cherry"}));
  B[u"Words"].SetAsString(u"ripe");
  EXPECT_TRUE(Update());
  EXPECT_TRUE(HasKey(Items, u"ByName", {u"Cherry"}));
  // The unique key moved with the quantity and the name: the old pairs are
  // free, the new one is taken.
  Insert(u"D", u"Banana", 2);
  Insert(u"E", u"Cherry", 2);
  EXPECT_TRUE(Has(Refused([&] { Insert(u"F", u"Cherry", 5); }), u"Duplicate key 5,Cherry found"));
  EXPECT_EQ(Items.GetRowCount(), 4);
  std::string Why;
  EXPECT_TRUE(VerifyClean(Items, &Why)) << Why;
}

// A post under the pessimistic protocol goes by the check its edit made
// when the lock was taken, inside the transaction that holds the table;
// whatever may have touched the table since (a write, a lock given back,
// the transaction's end) sends it back to the stored row. Each post still
// answers for the counter and version its cursor holds.
TEST_F(TableManagerTest, APostAnswersAsItsEditsCheckOnlyWhileTheTableIsUntouched) {
  Db->SessionFake.RowSettings.DetectRowChanges = true;
  TVODTableManager& M = Db->Open(*Item);
  StoredRow A = InsertItem(M, u"A", u"Apple", 1);
  StoredRow B = InsertItem(M, u"B", u"Banana", 2);
  int Owner = 0;
  auto Edit = [&](const StoredRow& S) { M.LockAndRefresh(&Owner, S.Number, S.Version, S.UpdateCounter, false, false, true); };
  auto Post = [&](StoredRow& S, int32_t Qty) {
    Loaded Row(M, S.Number);
    Row[u"Qty"].SetAsInteger(Qty);
    return M.Update(&Owner, *Row.Buffer.Values, S.Number, S.Version, S.UpdateCounter);
  };
  auto QtyOf = [&](const StoredRow& S) {
    Loaded Row(M, S.Number);
    return Row[u"Qty"].AsInteger();
  };

  Db->StartTransaction({&M});
  Edit(A);
  StoredRow Stale = A;
  --Stale.UpdateCounter;
  EXPECT_EQ(EngineError([&] { Post(Stale, 5); }).ErrorCode(), 1008);
  ++Stale.Version;
  ++Stale.UpdateCounter;
  EXPECT_EQ(EngineError([&] { Post(Stale, 5); }).ErrorCode(), 1007);
  const StoredRow Before = A;
  EXPECT_TRUE(Post(A, 3));
  EXPECT_NE(A.UpdateCounter, Before.UpdateCounter);
  // The row changed under the same lock: the cursor's old counter is refused.
  StoredRow Old = Before;
  EXPECT_EQ(EngineError([&] { Post(Old, 4); }).ErrorCode(), 1008);
  M.Unlock(A.Number);
  // Another row written between the edit and the post.
  Edit(A);
  Edit(B);
  EXPECT_TRUE(Post(B, 7));
  EXPECT_TRUE(Post(A, 4));
  M.Unlock(A.Number);
  M.Unlock(B.Number);
  // The row deleted by this session between the edit and the post.
  Edit(B);
  {
    Loaded Row(M, B.Number);
    Loaded Edited(M, B.Number);
    Edited[u"Qty"].SetAsInteger(8);
    int32_t Counter = B.UpdateCounter;
    EXPECT_TRUE(M.Delete(&Owner, *Row.Buffer.Values, B.Number, B.Version, Counter));
    Counter = B.UpdateCounter;
    EXPECT_EQ(EngineError([&] { M.Update(&Owner, *Edited.Buffer.Values, B.Number, B.Version, Counter); }).ErrorCode(),
              1007);
  }
  Db->EndTransaction(false);

  // After the rollback the row is as it was before the transaction; a post
  // with the counter the rolled-back update gave is refused.
  EXPECT_EQ(QtyOf(A), 1);
  Db->StartTransaction({&M});
  EXPECT_EQ(EngineError([&] { Post(A, 6); }).ErrorCode(), 1008);
  Edit(Before);
  A = Before;
  EXPECT_TRUE(Post(A, 6));
  Db->EndTransaction(true);
  M.UnlockAll(&Owner);
  EXPECT_EQ(QtyOf(A), 6);
  EXPECT_EQ(QtyOf(B), 2);
}

TEST_F(TableManagerTest, CompressedBlobReadsBack) {
  std::string Text(20000, 'x');
  for (size_t i = 0; i < Text.size(); i += 7) Text[i] = static_cast<char>('a' + i % 26);
  {
    TVODTableManager& M = Db->Open(*Item);
    RowBuffer Row(M);
    Row[u"Code"].SetAsString(u"A");
    TVODMemoryStream Data(1024);
    Data.Write(Text.data(), static_cast<int32_t>(Text.size()));
    Data.SetPosition(0);
    Row[u"Notes"].SetAsBlob(Data);
    StoredRow S;
    M.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
    // Compressed: far fewer BLOB blocks than 20,000 / 512.
    EXPECT_LT(M.GetBlobManager()->LastNumber(), 10);
    Db->Managers.CloseAll();
  }
  Restart();
  TVODTableManager& M = Db->Open(*Item);
  Loaded Row(M, 1);
  TVODMemoryStream* Blob = Row[u"Notes"].AsBlob();
  ASSERT_NE(Blob, nullptr);
  ASSERT_EQ(Blob->Size(), static_cast<int64_t>(Text.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Blob->Memory()), Text.size()), Text);
}

TEST_F(TableManagerTest, ReadOnlyAndPrivilegeRefusalsComeFirst) {
  TVODTableManager& M = Db->Open(*Item);
  Db->SessionFake.Denied.insert(1);
  EVODException E = EngineError([&] { InsertItem(M, u"A", u"a", 1); });
  EXPECT_EQ(E.ErrorCode(), 503);
  Db->SessionFake.Denied.clear();
  Item->SetReadOnly(true);
  E = EngineError([&] { InsertItem(M, u"A", u"a", 1); });
  EXPECT_EQ(E.ErrorCode(), 403);
  EXPECT_EQ(E.ErrorMsg(), u"The table Item is read-only and this operation cannot be performed (INSERT)");
  Item->SetSystemObject(true);  // a read-only system table is not refused here
  Item->SetReadOnly(false);
  EXPECT_EQ(M.GetRowCount(), 0);
}

TEST_F(TableManagerTest, TriggersRunAroundTheRow) {
  AddTrigger(*Item, u"BeforeIns", 1, 1);
  AddTrigger(*Item, u"AfterIns", 2, 1);
  AddTrigger(*Item, u"NameChanged", 1, 2, {u"Name"});
  AddTrigger(*Item, u"AfterNameChanged", 2, 2, {u"Name"});
  AddTrigger(*Item, u"ErrorUpdateOf", 3, 2, {u"Name"});
  FakeEvaluator& E = Db->Evaluate;
  TVODTableManager& M = Db->Open(*Item);

  // BEFORE sees the new row and may change it; AFTER sees it stored.
  E.Bodies[u"BeforeIns"] = [](TVODTriggerCall& Call) {
    TVODRowValues& New = *Call.NewValues;
    New.Items(New.Columns().FindByName(u"Name", true)->Position())->SetAsString(u"Set by trigger");
  };
  StoredRow S = InsertItem(M, u"A", u"a", 1);
  EXPECT_EQ(Loaded(M, S.Number)[u"Name"].AsString(), u"Set by trigger");
  EXPECT_EQ(E.Fired, (std::vector<std::u16string>{u"BeforeIns", u"AfterIns"}));
  EXPECT_EQ(E.SystemUserSeen, (std::vector<bool>{true, true}));
  EXPECT_FALSE(Db->SessionFake.AsSystem);

  // UPDATE OF fires only for a real change of a listed column.
  E.Fired.clear();
  Loaded Row(M, S.Number);
  Row[u"Name"].SetAsString(u"Set by trigger");
  Row[u"Qty"].SetAsInteger(2);
  int32_t Counter = S.UpdateCounter;
  M.Update(this, *Row.Buffer.Values, S.Number, S.Version, Counter);
  EXPECT_TRUE(E.Fired.empty());
  Loaded Again(M, S.Number);
  Again[u"Name"].SetAsString(u"Renamed");
  M.Update(this, *Again.Buffer.Values, S.Number, S.Version, Counter);
  EXPECT_EQ(E.Fired, (std::vector<std::u16string>{u"NameChanged", u"AfterNameChanged"}));

  // A BEFORE abort stores nothing.
  E.Fired.clear();
  E.Bodies[u"BeforeIns"] = [](TVODTriggerCall& Call) { Call.Aborted = true; };
  RowBuffer Refused(M);
  Refused[u"Code"].SetAsString(u"B");
  StoredRow R;
  EXPECT_FALSE(M.Insert(*Refused.Values, R.Number, R.Version, R.UpdateCounter));
  EXPECT_EQ(M.GetRowCount(), 1);
}

TEST_F(TableManagerTest, ErrorTriggersRetryAndLetThrough) {
  AddTrigger(*Item, u"AfterIns", 2, 1);
  AddTrigger(*Item, u"OnError", 3, 1, {}, u"IsDuplicate");
  FakeEvaluator& E = Db->Evaluate;
  bool Duplicate = false;
  E.Conditions[u"IsDuplicate"] = [&](TVODRowValues&) { return Duplicate ? 1 : 0; };
  TVODTableManager& M = Db->Open(*Item);
  InsertItem(M, u"A", u"a", 1);

  // The condition is false for this failure: it passes unchanged.
  EXPECT_EQ(EngineError([&] { InsertItem(M, u"A", u"b", 2); }).ErrorCode(), 1004);

  // An AFTER trigger fails once; the ERROR trigger asks a retry: the row is
  // stored once and only the AFTER trigger runs again.
  int32_t AfterRuns = 0;
  E.Bodies[u"AfterIns"] = [&](TVODTriggerCall&) {
    if (++AfterRuns == 1) throw EVODException(1004, u"after failed");
  };
  Duplicate = true;
  E.Bodies[u"OnError"] = [&](TVODTriggerCall& Call) {
    EXPECT_EQ(Call.Exception->ErrorMsg(), u"after failed");
    Call.RetryAfterException = true;
  };
  InsertItem(M, u"B", u"b", 3);
  EXPECT_EQ(AfterRuns, 2);
  EXPECT_EQ(M.GetRowCount(), 2);
}

TEST_F(TableManagerTest, NestedTriggerKeepsTheOuterOldRow) {
  AddTrigger(*Item, u"AfterUpd", 2, 2);
  FakeEvaluator& E = Db->Evaluate;
  TVODTableManager& M = Db->Open(*Item);
  StoredRow A = InsertItem(M, u"A", u"first", 1);
  StoredRow B = InsertItem(M, u"B", u"second", 2);
  std::vector<std::u16string> OldNames;
  int32_t Depth = 0;
  E.Bodies[u"AfterUpd"] = [&](TVODTriggerCall& Call) {
    TVODRowValues& Old = *Call.OldValues;
    OldNames.push_back(Old.Items(Old.Columns().FindByName(u"Name", true)->Position())->AsString());
    if (Depth++ > 0) return;
    Loaded Other(M, B.Number);
    Other[u"Qty"].SetAsInteger(20);
    int32_t Counter = B.UpdateCounter;
    M.Update(&M, *Other.Buffer.Values, B.Number, B.Version, Counter);
    OldNames.push_back(Old.Items(Old.Columns().FindByName(u"Name", true)->Position())->AsString());
  };
  Loaded Row(M, A.Number);
  Row[u"Qty"].SetAsInteger(5);
  int32_t Counter = A.UpdateCounter;
  M.Update(this, *Row.Buffer.Values, A.Number, A.Version, Counter);
  EXPECT_EQ(OldNames, (std::vector<std::u16string>{u"first", u"second", u"first"}));
}

// A committed row change whose keys stayed as they were leaves the index
// file alone (no header rewrite, no sync); a changed key writes it, and
// either way the reopened table finds its keys and verifies clean.
TEST_F(TableManagerTest, ACommitWritesTheIndexFileOnlyWhenAKeyChanged) {
  TVODTableManager& Items = Db->Open(*Item);
  TVODTableManager& Lines = Db->Open(*Line);
  InsertItem(Items, u"A", u"a", 1);
  InsertItem(Items, u"B", u"b", 2);
  const int32_t Number = InsertLine(Lines, u"A", 5).Number;
  int32_t IndexTouches = 0;
  Db->Files.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string& Name) {
    const std::u16string_view Suffix = u"Line.VODIdx";
    if ((Kind == TVODFaultKind::fkWrite || Kind == TVODFaultKind::fkSync) && Name.size() >= Suffix.size() &&
        std::u16string_view(Name).substr(Name.size() - Suffix.size()) == Suffix)
      ++IndexTouches;
  };
  struct Case {
    const char16_t* Column;
    const char16_t* Value;
    bool KeyChanges;
  };
  for (const Case& C : {Case{u"Amount", u"9", false}, Case{u"Item", u"B", true}}) {
    SCOPED_TRACE(ToUtf8(C.Column));
    IndexTouches = 0;
    Db->StartTransaction({&Items, &Lines});
    RowBuffer Row(Lines);
    ASSERT_TRUE(Lines.GetRowByNumber(Number, *Row.Slot));
    Row.Values->SetRow(Row.Slot.get());
    int32_t Counter = Row.Slot->UpdateCounter();
    Row[C.Column].SetAsString(C.Value);
    Lines.Update(&Lines, *Row.Values, Number, Row.Slot->Version(), Counter);
    Db->EndTransaction(true);
    EXPECT_EQ(IndexTouches > 0, C.KeyChanges);
  }
  Db->Files.BeforeOperation = nullptr;
  Db->Managers.CloseAll();
  Restart();
  TVODTableManager& Reopened = Db->Open(*Line);
  Loaded Row(Reopened, Number);
  EXPECT_EQ(Row[u"Amount"].AsInteger(), 9);
  EXPECT_TRUE(HasKey(Reopened, u"LineItem", {u"B"}));
  EXPECT_FALSE(HasKey(Reopened, u"LineItem", {u"A"}));
  EXPECT_TRUE(VerifyClean(Reopened));
}

// Rows deleted in key order, as a document's lines are, take each next
// entry where the last delete left the way down; a rollback puts the pages
// back under that way, and the deletes after it find every entry again.
TEST_F(TableManagerTest, DeletesInKeyOrderAfterARollbackFindEveryEntry) {
  TVODTableManager& Items = Db->Open(*Item);
  auto Code = [](int32_t K) { return u"C" + IntToStr(1000 + K); };
  constexpr int32_t kRows = 400;
  std::vector<int32_t> Numbers;
  for (int32_t K = 0; K < kRows; ++K) Numbers.push_back(InsertItem(Items, Code(K), u"N" + IntToStr(K), K).Number);
  auto DeleteItem = [&](int32_t K) {
    const int32_t Number = Numbers[static_cast<size_t>(K)];
    Loaded Row(Items, Number);
    TVODRowsetRow* Slot = Items.GetRow(Number, 0);
    const int32_t Version = Slot->Version();
    int32_t Counter = Slot->UpdateCounter();
    Items.PutRow(Slot);
    EXPECT_TRUE(Items.Delete(this, *Row.Buffer.Values, Number, Version, Counter)) << K;
  };
  std::string Why;
  Db->StartTransaction({&Items});
  for (int32_t K = 0; K < 150; ++K) DeleteItem(K);
  Db->EndTransaction(false);
  EXPECT_EQ(Items.GetRowCount(), kRows);
  EXPECT_TRUE(VerifyClean(Items, &Why)) << Why;
  Db->StartTransaction({&Items});
  for (int32_t K = 0; K < 200; ++K) DeleteItem(K);
  Db->EndTransaction(true);
  // Out of a transaction too, from the back.
  for (int32_t K = kRows - 1; K >= 300; --K) DeleteItem(K);
  EXPECT_EQ(Items.GetRowCount(), 100);
  EXPECT_TRUE(VerifyClean(Items, &Why)) << Why;
  for (int32_t K = 0; K < kRows; K += 9) EXPECT_EQ(HasKey(Items, u"ItemKey", {Code(K)}), K >= 200 && K < 300) << K;
}

TEST_F(TableManagerTest, TransactionOverTablesCommitsOrRollsBackWhole) {
  TVODTableManager& Items = Db->Open(*Item);
  TVODTableManager& Lines = Db->Open(*Line);
  InsertItem(Items, u"A", u"a", 1);
  const auto Before = std::filesystem::file_size(Tmp.path() / "Line.VODTbl");

  Db->StartTransaction({&Items, &Lines});
  InsertItem(Items, u"B", u"b", 2);
  InsertLine(Lines, u"B", 7);
  EXPECT_EQ(std::filesystem::file_size(Tmp.path() / "Line.VODTbl"), Before);  // nothing written yet
  Db->EndTransaction(false);
  EXPECT_EQ(Items.GetRowCount(), 1);
  EXPECT_EQ(Lines.GetRowCount(), 0);
  EXPECT_FALSE(HasKey(Items, u"ItemKey", {u"B"}));

  Db->StartTransaction({&Items, &Lines});
  InsertItem(Items, u"B", u"b", 2);
  InsertLine(Lines, u"B", 7);
  Db->EndTransaction(true);
  Db->Managers.CloseAll();
  Restart();
  TVODTableManager& Reopened = Db->Open(*Line);
  EXPECT_EQ(Reopened.GetRowCount(), 1);
  EXPECT_TRUE(HasKey(*static_cast<TVODTableManager*>(Db->Managers.Get(*Item, false)), u"ItemKey", {u"B"}));
}

// A transaction that appends more than its cache should hold sends the
// older new blocks to a spill file: they read back and change within it,
// the table file waits for the commit, and the commit writes every row (the
// rollback none), leaving no spill file behind. A spill that cannot be
// written keeps the blocks in memory and loses nothing.
TEST_F(TableManagerTest, ALongTransactionSpillsItsNewBlocksAndStaysWhole) {
  constexpr int32_t kRows = 400;
  auto SpillFiles = [] {
    int32_t Count = 0;
    const std::string Mine = std::to_string(::getpid()) + "-";
    for (const auto& E : std::filesystem::directory_iterator(ToUtf8(PrivateTempFolder())))
      Count += E.path().filename().string().rfind(Mine, 0) == 0 && E.path().extension() == ".spill";
    return Count;
  };
  struct Case {
    const char* Name;
    bool Commit;
    bool SpillFails;
  };
  int32_t Expected = 1;
  for (const Case& C : {Case{"rollback", false, false}, Case{"commit", true, false}, Case{"spill fails", true, true}}) {
    SCOPED_TRACE(C.Name);
    const std::u16string Prefix = FromUtf8(C.Name).substr(0, 2);
    int32_t FirstNumber = 0;
    {
      TVODTableManager& M = Db->Open(*Item);
      for (TVODTableFileManager* File : M.FileSet()) File->SetSpillBlocks(16);
      if (M.GetRowCount() == 0) InsertItem(M, u"A", u"a", 1);
      const auto SizeBefore = std::filesystem::file_size(Tmp.path() / "Item.VODTbl");
      Db->StartTransaction({&M});
      if (C.SpillFails) Db->Files.FailAt(TVODFaultKind::fkWrite, 1, ENOSPC, true);
      std::vector<StoredRow> Rows;
      for (int32_t i = 0; i < kRows; ++i) Rows.push_back(InsertItem(M, Prefix + IntToText(i), Prefix, i));
      Db->Files.ClearFaults();
      EXPECT_EQ(M.GetRowsetManager()->SpilledBlocks() > 0, !C.SpillFails);
      EXPECT_EQ(M.IndexFile()->SpilledBlocks() > 0, !C.SpillFails);
      EXPECT_EQ(std::filesystem::file_size(Tmp.path() / "Item.VODTbl"), SizeBefore);
      // A spilled row reads back and changes; the change outlives its
      // spilled copy at the commit.
      FirstNumber = Rows[0].Number;
      Loaded First(M, FirstNumber);
      EXPECT_EQ(First[u"Code"].AsString(), Prefix + u"0");
      First[u"Qty"].SetAsInteger(12345);
      int32_t Counter = Rows[0].UpdateCounter;
      EXPECT_TRUE(M.Update(this, *First.Buffer.Values, Rows[0].Number, Rows[0].Version, Counter));
      EXPECT_TRUE(HasKey(M, u"ItemKey", {Prefix + u"1"}));
      Db->EndTransaction(C.Commit);
      if (C.Commit) Expected += kRows;
      EXPECT_EQ(M.GetRowsetManager()->SpilledBlocks(), 0);
      EXPECT_EQ(SpillFiles(), 0);
      EXPECT_EQ(M.GetRowCount(), Expected);
      std::string Why;
      EXPECT_TRUE(VerifyClean(M, &Why)) << Why;
      Db->Managers.CloseAll();
    }
    Restart();
    TVODTableManager& M = Db->Open(*Item);
    EXPECT_EQ(M.GetRowCount(), Expected);
    EXPECT_EQ(HasKey(M, u"ItemKey", {Prefix + u"399"}), C.Commit);
    if (C.Commit) {
      Loaded First(M, FirstNumber);
      EXPECT_EQ(First[u"Code"].AsString(), Prefix + u"0");
      EXPECT_EQ(First[u"Qty"].AsInteger(), 12345);
    }
    std::string Why;
    EXPECT_TRUE(VerifyClean(M, &Why)) << Why;
    Db->Managers.CloseAll();
  }
}

TEST_F(TableManagerTest, EmptyTableRefusesWhileReferencedAndStopsOnProgress) {
  TVODTableManager& Items = Db->Open(*Item);
  TVODTableManager& Lines = Db->Open(*Line);
  InsertItem(Items, u"A", u"a", 1);
  InsertItem(Items, u"B", u"b", 2);
  InsertLine(Lines, u"A", 1);
  EVODException E = EngineError([&] { Items.Empty(false); });
  EXPECT_EQ(E.ErrorCode(), 1004);
  EXPECT_EQ(E.ErrorMsg(),
            u"The foreign key constraint LineItem for the table Line has been violated (Foreign keys exist which refer "
            u"to the primary or unique key A in the table Item)");
  EXPECT_EQ(Items.GetRowCount(), 2);

  Db->SessionFake.StopAtPercent = 0;
  EXPECT_FALSE(Items.Empty(false));  // stopped: nothing emptied
  EXPECT_EQ(Items.GetRowCount(), 2);
  Db->SessionFake.StopAtPercent = 1000;
  EXPECT_TRUE(Lines.Empty(false));
  EXPECT_TRUE(Items.Empty(false));
  EXPECT_EQ(Items.GetRowCount(), 0);
  EXPECT_FALSE(HasKey(Items, u"ItemKey", {u"A"}));
  InsertItem(Items, u"A", u"a", 1);  // the emptied index takes keys again
}

TEST_F(TableManagerTest, IndexChangesRestoreOrRemoveDuplicates) {
  TVODTableManager& M = Db->Open(*Item);
  InsertItem(M, u"A", u"same", 1);
  InsertItem(M, u"B", u"same", 2);
  const int32_t ByName = Item->Indexes().FindByName(u"ByName", true)->Position();
  M.BeginAlterIndex(ByName);
  EXPECT_TRUE(M.EndAlterIndex(ByName, false));
  EXPECT_TRUE(HasKey(M, u"ByName", {u"same"}));

  // Duplicates under a unique index: the first row stays, the second goes.
  const int32_t Key = Item->Indexes().FindByName(u"ItemKey", true)->Position();
  M.BeginAlterIndex(Key);
  // Make both rows share a key behind the index's back.
  TVODRowsetRow* Slot = M.GetRow(2, 0);
  {
    TVODRowsetRowValues Values(*M.GetRowsetManager(), Item->Columns(), false);
    Values.SetRow(Slot);
    Values.Items(Item->Columns().FindByName(u"Code", true)->Position())->SetAsString(u"A");
    Values.SetRow(nullptr);
  }
  Slot->SetModified(true);
  M.PutRow(Slot);
  EXPECT_TRUE(M.EndAlterIndex(Key, true));
  EXPECT_TRUE(M.IndexBuildDeletedRows());
  TVODRowsetRow* Kept = M.GetRow(1, 0);
  EXPECT_EQ(Kept->Status(), kRowLive);
  M.PutRow(Kept);
  TVODRowsetRow* Gone = M.GetRow(2, 0);
  EXPECT_EQ(Gone->Status(), kRowDeleted);
  M.PutRow(Gone);
}

TEST_F(TableManagerTest, CancelledIndexCreationPutsTheFileBack) {
  TVODTableManager& M = Db->Open(*Item);
  for (int i = 0; i < 5; ++i) InsertItem(M, std::u16string(1, u'A' + i), u"n" + std::u16string(1, u'a' + i), i);
  const auto Before = std::filesystem::file_size(Tmp.path() / "Item.VODIdx");
  const int32_t ByName = Item->Indexes().FindByName(u"ByName", true)->Position();
  M.BeginAlterIndex(ByName);
  M.CancelAlterIndex(ByName);
  EXPECT_EQ(std::filesystem::file_size(Tmp.path() / "Item.VODIdx"), Before);
  EXPECT_TRUE(HasKey(M, u"ByName", {u"nc"}));
}

// Outside a transaction a failed write drops every change of the row, so
// no later write stores the row without its keys.
TEST_F(TableManagerTest, AFailedWriteLeavesNoChangeBehind) {
  {
    TVODTableManager& M = Db->Open(*Item);
    InsertItem(M, u"A", u"a", 1);
    for (int32_t Step : {1, 2, 3}) {
      Db->Files.FailAt(TVODFaultKind::fkWrite, Step, EIO);
      RowBuffer Row(M);
      Row[u"Code"].SetAsString(u"B");
      StoredRow S;
      EXPECT_THROW(M.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter), std::exception);
      Db->Files.ClearFaults();
    }
    InsertItem(M, u"C", u"c", 3);
    EXPECT_EQ(M.GetRowCount(), 2);
    EXPECT_FALSE(HasKey(M, u"ItemKey", {u"B"}));
    std::string Why;
    EXPECT_TRUE(VerifyClean(M, &Why)) << Why;
    Db->Managers.CloseAll();
  }
  Restart();
  TVODTableManager& M = Db->Open(*Item);
  EXPECT_EQ(M.GetRowCount(), 2);
  std::string Why;
  EXPECT_TRUE(VerifyClean(M, &Why)) << Why;
}

TEST_F(TableManagerTest, RegistryOpensOnceAndCleansUpFailures) {
  TVODTableManager& First = Db->Open(*Item);
  TVODTableManager& Second = Db->Open(*Item);
  EXPECT_EQ(&First, &Second);
  EXPECT_EQ(First.UseCount(), 2);
  First.Close(false, true, true);
  EXPECT_TRUE(First.Opened());
  First.Close(false, true, true);
  EXPECT_FALSE(First.Opened());
  EXPECT_EQ(Db->Managers.Get(*Emp, false), nullptr);  // not created by asking

  // Kept open, then opened exclusively by the same session: no wait on itself.
  Db->SessionFake.RowSettings.KeepTablesOpen = true;
  TVODTableManager& Kept = Db->Open(*Emp);
  Kept.Close(false, true, true);
  EXPECT_TRUE(Kept.Opened());
  EXPECT_TRUE(Emp->LockState().Contains(lsSharedLocked));
  TVODTableManager& Exclusive = Db->Open(*Emp, ltExclusive);
  EXPECT_TRUE(Emp->LockState().Contains(lsExclusiveLocked));
  Exclusive.Close(true, true, true);

  // A failed open leaves no manager.
  Db->Managers.CloseAll();
  Db->Managers.RemoveAllUnused();
  {
    std::ofstream Garbage(Tmp.path() / "Line.VODTbl", std::ios::binary | std::ios::trunc);
    Garbage << std::string(300, '\x5a');
  }
  auto* Broken = Line;
  EXPECT_THROW(Db->Open(*Broken), std::exception);
  EXPECT_EQ(Db->Managers.Get(*Broken, false), nullptr);
}

TEST_F(TableManagerTest, ATableWhoseConstraintIsAlteredIsOpenedExclusivelyByItsReferrers) {
  Item->SetAlteringConstraint(true);
  TVODTableManager& Lines = Db->Open(*Line);
  EXPECT_TRUE(Item->LockState().Contains(lsExclusiveLocked));
  Lines.Close(false, true, true);
  EXPECT_FALSE(Item->LockState().Contains(lsExclusiveLocked));

  Item->SetAlteringConstraint(false);
  TVODTableManager& Plain = Db->Open(*Line);
  EXPECT_TRUE(Item->LockState().Contains(lsSharedLocked));
  EXPECT_FALSE(Item->LockState().Contains(lsExclusiveLocked));
  Plain.Close(false, true, true);
}

TEST_F(TableManagerTest, TablesOfTheConfigurationDatabaseAreFilledWhenNotLoaded) {
  FakeSession& S = Db->SessionFake;
  TVODTableManager& Shop = Db->Open(*Emp);
  Shop.CheckForChanges(false);
  Shop.UnlockObject(ltRead);
  EXPECT_EQ(S.ConfigFills, 0);  // a table without a row filler never is
  Shop.Close(true, true, true);

  Db->Name = u"Configuration";
  Emp->SetTableLoadMethod([](TVODBaseTable&) {});
  TVODTableManager& M = Db->Open(*Emp);
  EXPECT_TRUE(M.CheckForChanges(false));
  EXPECT_EQ(S.ConfigFills, 1);
  EXPECT_FALSE(M.CheckForChanges(false));  // loaded: the files decide
  M.UnlockObject(ltRead);
  EXPECT_FALSE(M.CheckForChanges(true));  // a refresh by hand refills only AlwaysLoadTable tables
  M.UnlockObject(ltRead);
  EXPECT_EQ(S.ConfigFills, 1);
  EXPECT_EQ(S.SourceReads, std::vector<bool>{false});  // but reads the configuration first
  Emp->SetAlwaysLoadTable(true);
  EXPECT_TRUE(M.CheckForChanges(true));
  EXPECT_EQ(S.ConfigFills, 2);
  Emp->SetAlwaysLoadTable(false);
  Emp->SetTableLoadMethod(nullptr);
  M.Close(true, true, true);
}

TEST_F(TableManagerTest, DropGoesPastAFileItCannotDeleteAndLogsIt) {
  {
    TVODTableManager& M = Db->Open(*Item);
    InsertItem(M, u"A", u"Apple");
    M.Close(true, true, true);
  }
  // The row file, first of the set, is now a folder that unlink refuses.
  const auto Rows = Tmp.path() / "Item.VODTbl";
  std::filesystem::remove(Rows);
  std::filesystem::create_directories(Rows / "held");
  ASSERT_TRUE(std::filesystem::exists(Tmp.path() / "Item.VODIdx"));
  TVODTableManager* M = static_cast<TVODTableManager*>(Db->Managers.Get(*Item, true));
  M->Drop();
  EXPECT_FALSE(std::filesystem::exists(Tmp.path() / "Item.VODIdx"));
  EXPECT_FALSE(std::filesystem::exists(Tmp.path() / "Item.VODBlb"));
  EXPECT_TRUE(std::filesystem::exists(Rows));
  EXPECT_EQ(Db->SessionFake.Logged.size(), 1u);
}

}  // namespace
