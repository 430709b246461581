// VERIFY, REPAIR and OPTIMIZE over damaged slots of the shop's Item table.

#include "engine/storage/table_verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/storage/table_manager_test_util.h"

using namespace table_test;

namespace {

// Gives each test its own Item table in a temporary folder, with a fake session that collects log
// and status lines. Tests insert good rows, damage a slot or the file directly, and then compare
// the exact log lines and the rows that remain.
class TableVerifyTest : public ShopCatalog {
 protected:
  TableVerifyTest() : ShopCatalog(false) {
    Db = std::make_unique<FakeDatabase>(Config, Folder);
    InstallShopExpressions(Db->Evaluate);
    M = &Db->Open(*Item);
  }

  // Returns the slot number and versions that the insert gave, which Damage needs to find the row
  // again. Empty Notes leave the BLOB column unset.
  StoredRow Insert(const std::u16string& Code, const std::u16string& Name, int32_t Qty,
                   const std::u16string& Notes = u"") {
    RowBuffer Row(*M);
    Row[u"Code"].SetAsString(Code);
    Row[u"Name"].SetAsString(Name);
    Row[u"Qty"].SetAsInteger(Qty);
    if (!Notes.empty()) Row[u"Notes"].SetAsBytes(Bytes(Notes));
    StoredRow S;
    EXPECT_TRUE(M->Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
    return S;
  }

  // Takes one element from each UTF-16 unit, which suits the ASCII notes used here.
  static TVODBytes Bytes(const std::u16string& Text) { return TVODBytes(Text.begin(), Text.end()); }
  static std::u16string IntText16(int64_t Value) { return FromUtf8(std::to_string(Value)); }

  TVODColumn& Column(const std::u16string& Name) {
    return *static_cast<TVODColumn*>(Item->Columns().FindByName(Name, true));
  }

  // Damages slot N in place and writes it, as a failed disk or program
  // would have left it.
  void Damage(int32_t N, const std::function<void(TVODRowsetRow&, TVODRowsetRowValues&)>& Change) {
    M->StartWriting();
    TVODRowsetRow* Row = M->GetRowsetManager()->GetRow(N, false, 1, 0);
    {
      TVODRowsetRowValues Values(*M->GetRowsetManager(), Item->Columns(), false);
      Values.SetRow(Row);
      Change(*Row, Values);
      // Values must let go of the row before the buffer is handed back.
      Values.SetRow(nullptr);
    }
    // Set for every change, since a test may write straight into the slot's memory, where no
    // setter would mark the row.
    Row->SetModified(true);
    M->GetRowsetManager()->PutRow(Row);
    M->Write(true);
  }

  // Verifies and gives the findings (the lines between start and end).
  std::vector<std::u16string> Run(bool Repair, bool* Found = nullptr, bool* Result = nullptr) {
    Db->SessionFake.Log.clear();
    bool FoundErrors = false;
    const bool R = VerifyTable(*M, FoundErrors, Repair, false);
    if (Found != nullptr) *Found = FoundErrors;
    if (Result != nullptr) *Result = R;
    std::vector<std::u16string>& Log = Db->SessionFake.Log;
    EXPECT_GE(Log.size(), 2u);
    // EXPECT does not stop the function, and front, back and the range below need two lines.
    // Exactly two lines give an empty list, meaning no findings.
    if (Log.size() < 2) return {};
    EXPECT_EQ(Log.front().rfind(u"Verification of the table Item started at ", 0), 0u);
    EXPECT_EQ(Log.back().rfind(u"Verification of the table Item ended at ", 0), 0u);
    return std::vector<std::u16string>(Log.begin() + 1, Log.end() - 1);
  }

  // Verify, repair, and verify again with nothing left to find. Deleted
  // rows also make the second pass over the row file mend its row count,
  // and the repair says it could not recover them.
  void ExpectRepaired(const std::vector<std::u16string>& Findings, int32_t RowsDeleted = 0) {
    std::vector<std::u16string> NotFixed;
    std::vector<std::u16string> Fixed;
    for (const auto& F : Findings) {
      NotFixed.push_back(F + u" - Not Fixed");
      Fixed.push_back(F + u" - Fixed");
    }
    bool Found = false;
    EXPECT_EQ(Run(false, &Found), NotFixed);
    EXPECT_TRUE(Found);
    // Read before the repair, because its closing line gives the loss against this count.
    const int64_t Before = M->GetRowCount();
    std::vector<std::u16string> Repaired = Run(true, &Found);
    if (RowsDeleted > 0) {
      // For one bad row of three, the repair logs three lines: the deletion, the corrected row
      // count, and the loss of 1 of 3 rows. The last two are checked from the end and removed,
      // which leaves only the findings to compare.
      ASSERT_EQ(Repaired.size(), Fixed.size() + 2);
      EXPECT_EQ(Repaired.back(), u"The repair of the table Item could not recover " + IntText16(RowsDeleted) +
                                     u" of its " + IntText16(Before) + u" rows: only a backup holds them");
      Repaired.pop_back();
      EXPECT_NE(Repaired.back().find(u"(Invalid row count ("), std::u16string::npos) << ToUtf8(Repaired.back());
      Repaired.pop_back();
    }
    EXPECT_EQ(Repaired, Fixed);
    EXPECT_TRUE(Found);
    EXPECT_EQ(Run(false, &Found), std::vector<std::u16string>{});
    EXPECT_FALSE(Found);
  }

  qvs_test::TempFolder Tmp;
  std::u16string Folder = U(Tmp.path());
  // Declared after Tmp and so destroyed before it, which closes the table before its folder goes.
  // M points into Db and does not own the manager.
  std::unique_ptr<FakeDatabase> Db;
  TVODTableManager* M = nullptr;
};

TEST_F(TableVerifyTest, OverLongVarCharIsCutToItsColumn) {
  StoredRow A = Insert(u"A", u"Apple", 1);
  Damage(A.Number, [&](TVODRowsetRow& Row, TVODRowsetRowValues&) {
    const uint16_t Count = 40;
    // The extra 1 steps over the null byte to the two-byte count. The text bytes stay as the
    // insert left them.
    std::memcpy(Row.BufferStream().Memory() + Column(u"Name").RowOffset() + 1, &Count, 2);
  });
  ExpectRepaired({u"Verification error for the column Name in the Item table (Invalid string column size in the row "
                  u"A (40))"});
  RowBuffer Row(*M);
  M->GetRowByNumber(A.Number, *Row.Slot);
  Row.Values->SetRow(Row.Slot.get());
  // Only the first five characters are known. The count was cut from 40 to the column's 30, not
  // back to 5, so the rest is what the slot held after the text.
  EXPECT_EQ(Row[u"Name"].AsString().substr(0, 5), u"Apple");
  EXPECT_EQ(Row[u"Name"].AsString().size(), 30u);
}

TEST_F(TableVerifyTest, SecondSlotNamingAClaimedBlobLosesIt) {
  StoredRow A = Insert(u"A", u"Apple", 1, u"first notes");
  StoredRow B = Insert(u"B", u"Pear", 2, u"second notes");
  int32_t Shared = 0;
  // Used here only to read A's block number, and changes nothing in the slot.
  Damage(A.Number, [&](TVODRowsetRow&, TVODRowsetRowValues& V) {
    Shared = V.Value(Column(u"Notes").Position())->BlobBlockNumber();
  });
  Damage(B.Number, [&](TVODRowsetRow&, TVODRowsetRowValues& V) {
    V.Value(Column(u"Notes").Position())->SetBlobBlockNumber(Shared);
  });
  ExpectRepaired({u"Verification error for the column Notes in the Item table (Invalid BLOB block number in the row B "
                  u"(" + FromUtf8(std::to_string(Shared)) + u"))"});
  RowBuffer RowA(*M);
  M->GetRowByNumber(A.Number, *RowA.Slot);
  RowA.Values->SetRow(RowA.Slot.get());
  // The first slot in order keeps the BLOB with its content, and the second one's reference is
  // cleared to 0.
  EXPECT_EQ(RowA[u"Notes"].AsBytes(), Bytes(u"first notes"));
  RowBuffer RowB(*M);
  M->GetRowByNumber(B.Number, *RowB.Slot);
  RowB.Values->SetRow(RowB.Slot.get());
  EXPECT_EQ(RowB.Values->Value(Column(u"Notes").Position())->BlobBlockNumber(), 0);
}

TEST_F(TableVerifyTest, BlobOfAHigherVersionIsMendedALowerOneAccepted) {
  StoredRow A = Insert(u"A", u"Apple", 1, u"notes of A");
  StoredRow B = Insert(u"B", u"Pear", 2, u"notes of B");
  // Sets the version of the row's first BLOB block to the row's version plus Delta, and returns
  // the row's version. The block number is read inside Damage, and the block itself is changed and
  // written afterwards.
  auto SetBlockVersion = [&](int32_t N, int32_t Delta) {
    int32_t Block = 0;
    int32_t Version = 0;
    Damage(N, [&](TVODRowsetRow& Row, TVODRowsetRowValues& V) {
      Block = V.Value(Column(u"Notes").Position())->BlobBlockNumber();
      Version = Row.Version();
    });
    TVODBlobBlock* First = M->GetBlobManager()->GetBlock(Block, false, 0);
    First->SetVersion(Version + Delta);
    First->SetModified(true);
    M->GetBlobManager()->PutBlock(First);
    M->Write(true);
    return Version;
  };
  const int32_t VersionA = SetBlockVersion(A.Number, 5);
  SetBlockVersion(B.Number, -1);
  // Only A is listed. B's block is one version older than its row, which is accepted, and the
  // exact comparison would fail if it gave a line.
  ExpectRepaired({u"Verification error for the column Notes in the Item table (Invalid BLOB row version in the row A "
                  u"(" + FromUtf8(std::to_string(VersionA + 5)) + u"))"});
}

TEST_F(TableVerifyTest, ViolatingRowIsDeletedAndTheIndexesRebuilt) {
  Insert(u"A", u"Apple", 1);
  StoredRow B = Insert(u"B", u"Pear", 2);
  Insert(u"C", u"Fig", 3);
  // Written past Insert, so the check constraint sees the -4 only when the table is verified.
  Damage(B.Number, [&](TVODRowsetRow&, TVODRowsetRowValues& V) {
    V.Items(Column(u"Qty").Position())->SetAsInteger(-4);
  });
  ExpectRepaired({u"Verification error for the Item table (Row B deleted (The check constraint QtyNotNegative for the "
                  u"table Item has been violated (Check expression evaluated to False)))"},
                 1);
  EXPECT_EQ(M->GetRowCount(), 2);
  RowBuffer Probe(*M);
  Probe[u"Code"].SetAsString(u"B");
  // B's key was still in the indexes when its slot was deleted, so this search fails only if they
  // were rebuilt. C lies in a later slot and must still be found.
  EXPECT_FALSE(M->SearchIndexRow(*Probe.Slot, *Probe.Values, false, 0));
  Probe[u"Code"].SetAsString(u"C");
  EXPECT_TRUE(M->SearchIndexRow(*Probe.Slot, *Probe.Values, false, 0));
}

TEST_F(TableVerifyTest, MissingKeyIsRebuiltWithoutALine) {
  StoredRow A = Insert(u"A", u"Apple", 1);
  const int32_t ByName = Item->Indexes().FindByName(u"ByName", true)->Position();
  {
    RowBuffer Row(*M);
    M->GetRowByNumber(A.Number, *Row.Slot);
    Row.Values->SetRow(Row.Slot.get());
    M->StartWriting();
    // Removes the key from one index while the row stays, so only the key lookup of a live row can
    // notice.
    M->DeleteIndexKey(*Row.Values, A.Number, ByName);
    M->Write(true);
  }
  bool Found = false;
  // An empty list together with a true flag is the point here: a missing key sets FoundErrors
  // without a log line.
  EXPECT_TRUE(Run(false, &Found).empty());
  EXPECT_TRUE(Found);
  EXPECT_TRUE(Run(true, &Found).empty());
  EXPECT_TRUE(Run(false, &Found).empty());
  EXPECT_FALSE(Found);
}

TEST_F(TableVerifyTest, OfDuplicateKeysTheFirstRowIsKept) {
  Insert(u"A", u"Apple", 1);
  StoredRow B = Insert(u"B", u"Pear", 2);
  Damage(B.Number, [&](TVODRowsetRow&, TVODRowsetRowValues& V) {
    // The row in the second slot now has the key of the first, while the index entries stay those
    // of the insert.
    V.Items(Column(u"Code").Position())->SetAsString(u"A");
  });
  // "Row A" here means the second slot, since rows are named by the key they hold now.
  ExpectRepaired({u"Verification error for the Item table (Row A deleted (The primary key constraint ItemKey for the "
                  u"table Item has been violated (Duplicate key A found)))"},
                 1);
  EXPECT_EQ(M->GetRowCount(), 1);
  RowBuffer Row(*M);
  Row[u"Code"].SetAsString(u"A");
  ASSERT_TRUE(M->SearchIndexRow(*Row.Slot, *Row.Values, true, 0));
  Row.Values->SetRow(Row.Slot.get());
  // Both rows had the key A, so the name tells which one was kept.
  EXPECT_EQ(Row[u"Name"].AsString(), u"Apple");
}

// A row file cut back to its header loses every row: the repair mends the
// counts, and says, and gives the caller, how many rows it could not
// recover; a repair of a sound table loses none and says nothing of it.
TEST_F(TableVerifyTest, ARepairSaysHowManyRowsItCouldNotRecover) {
  for (int32_t i = 0; i < 5; ++i) Insert(FromUtf8(std::to_string(i)), u"Fig", i);
  bool Found = false;
  TVODRepairRows Rows;
  // On a sound table even a repair reports no finding, and Before equals After.
  EXPECT_TRUE(VerifyTable(*M, Found, true, false, &Rows));
  EXPECT_FALSE(Found);
  EXPECT_EQ(Rows.Before, 5);
  EXPECT_EQ(Rows.After, 5);
  EXPECT_EQ(Rows.Lost(), 0);
  for (const std::u16string& Line : Db->SessionFake.Log)
    EXPECT_EQ(Line.find(u"could not recover"), std::u16string::npos) << ToUtf8(Line);

  // Removes all slots but leaves the header, whose row count still says 5. Before comes from that
  // count, so the loss can be told although no row is left to read.
  M->GetRowsetManager()->FileStream()->SetSize(M->GetRowsetManager()->AvailableHeaderSize());
  Db->SessionFake.Log.clear();
  Rows = {};
  EXPECT_TRUE(VerifyTable(*M, Found, true, false, &Rows));
  EXPECT_TRUE(Found);
  EXPECT_EQ(Rows.Before, 5);
  EXPECT_EQ(Rows.After, 0);
  EXPECT_EQ(Rows.Lost(), 5);
  EXPECT_EQ(M->GetRowCount(), 0);
  const std::vector<std::u16string>& Log = Db->SessionFake.Log;
  ASSERT_GE(Log.size(), 2u);
  // The loss line is the last one before the end line.
  EXPECT_EQ(Log[Log.size() - 2],
            u"The repair of the table Item could not recover 5 of its 5 rows: only a backup holds them");
  Found = false;
  // The row count was mended together with the file, so a plain verify of the now empty table
  // finds nothing.
  EXPECT_TRUE(VerifyTable(*M, Found, false, false));
  EXPECT_FALSE(Found);
}

// A check that fails for another reason than a violation keeps the row
// but is still reported.
TEST_F(TableVerifyTest, ACheckThatCannotRunIsReportedNotFixed) {
  Insert(u"A", u"Apple", 1);
  // Replaces the shop's own condition with one that throws code 1011. Only 1004 counts as a
  // violation, so this takes the path that keeps the row.
  Db->Evaluate.Conditions[u"Qty >= 0"] = [](TVODRowValues&) -> int32_t {
    throw EVODException(1011, u"cannot evaluate");
  };
  bool Found = false;
  const std::vector<std::u16string> Lines = Run(true, &Found);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].rfind(u"Verification error for the Item table (Row A could not be checked (", 0), 0u)
      << ToUtf8(Lines[0]);
  // The ending ") - Not Fixed" has 13 characters. It is expected although this run is a repair,
  // because nothing was changed.
  EXPECT_EQ(Lines[0].substr(Lines[0].size() - 13), u") - Not Fixed");
  EXPECT_TRUE(Found);
  EXPECT_EQ(M->GetRowCount(), 1);
}

TEST_F(TableVerifyTest, AStoppedProgressEndsWithoutRepairing) {
  Insert(u"A", u"Apple", 1);
  StoredRow B = Insert(u"B", u"Pear", 2);
  Damage(B.Number, [&](TVODRowsetRow&, TVODRowsetRowValues& V) {
    V.Items(Column(u"Qty").Position())->SetAsInteger(-4);
  });
  // Makes the fake session ask for a stop from 0 percent on, before the repair can finish.
  Db->SessionFake.StopAtPercent = 0;
  bool Found = false;
  bool Result = true;
  Run(true, &Found, &Result);
  EXPECT_FALSE(Result);
  // The result was false, so neither the write nor the rebuild took place and both rows are still
  // counted.
  EXPECT_EQ(M->GetRowCount(), 2);
}

TEST_F(TableVerifyTest, OptimizeWritesRowsInIndexOrderKeepingIDs) {
  // Inserted as C, A, B, so that the slot order differs from the key order and a plain copy by
  // slot would fail the test.
  Insert(u"C", u"Cherry", 3);
  Insert(u"A", u"Apple", 1);
  Insert(u"B", u"Banana", 2);
  std::map<std::u16string, int32_t> IDs;
  for (int32_t N = 1; N <= 3; ++N) {
    RowBuffer Row(*M);
    M->GetRowByNumber(N, *Row.Slot);
    Row.Values->SetRow(Row.Slot.get());
    // Row IDs are noted by code, since the slot numbers change with the copy.
    IDs[Row[u"Code"].AsString()] = Row[u"__RowID"].AsInteger();
  }
  const int32_t LastID = M->GetRowsetManager()->LastRowID();
  // The new files: the table under another name in the same folder.
  qvs_test::TempFolder Other;
  FakeDatabase NewDb(Config, U(Other.path()));
  InstallShopExpressions(NewDb.Evaluate);
  TVODTableManager& New = NewDb.Open(*Item);
  auto& Key = *static_cast<TVODIndex*>(Item->Indexes().Objects(0));
  ASSERT_TRUE(OptimizeTable(*M, New, Key));
  // OptimizeTable leaves the last write to its caller.
  New.Write(true);
  std::vector<std::u16string> Order;
  // Reads the new table by slot number and not through an index, so Order shows how the rows
  // really lie in the file.
  for (int32_t N = 1; N <= New.GetPhysicalRowCount(); ++N) {
    RowBuffer Row(New);
    New.GetRowByNumber(N, *Row.Slot);
    Row.Values->SetRow(Row.Slot.get());
    Order.push_back(Row[u"Code"].AsString());
    EXPECT_EQ(Row[u"__RowID"].AsInteger(), IDs[Row[u"Code"].AsString()]);
  }
  EXPECT_EQ(Order, (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(New.GetRowsetManager()->LastRowID(), LastID);  // the header counters came along
  const std::vector<std::u16string>& Log = Db->SessionFake.Log;
  ASSERT_GE(Log.size(), 2u);
  EXPECT_EQ(Log.front().rfind(u"Optimization of the table Item started at ", 0), 0u);
  EXPECT_EQ(Log.back().rfind(u"Optimization of the table Item ended at ", 0), 0u);
}

}  // namespace

namespace {

TEST_F(TableVerifyTest, StatusLinesOfVerifyAndAlterationFollowTheirState) {
  Insert(u"A", u"Apple", 1);
  Run(false);
  // A reference to the session's own list, so clearing Lines below also empties it for the next
  // case.
  std::vector<std::u16string>& Lines = Db->SessionFake.Statuses;
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.front(), u"Verifying the table Item - Verifying table contents (logical)...");
  struct Case {
    bool Verify;
    TVODLocalSession::TVODStatusState State;
    const char16_t* Text;
    const char16_t* Line;
  };
  // An empty text leaves out the part after the dash, as the first case shows against the fourth.
  const Case Cases[] = {
      {true, TVODLocalSession::ssStart, u"", u"Verifying the table Item..."},
      {true, TVODLocalSession::ssFailed, u"", u"The verify of the table Item did not complete"},
      {true, TVODLocalSession::ssDone, u"", u"The table Item was verified successfully"},
      {false, TVODLocalSession::ssStart, u"Altering rows", u"Altering the table Item - Altering rows..."},
      {false, TVODLocalSession::ssFailed, u"", u"The alteration of the table Item did not complete"},
      {false, TVODLocalSession::ssDone, u"", u"The table Item was altered successfully"},
  };
  for (const Case& C : Cases) {
    Lines.clear();
    if (C.Verify)
      Db->SessionFake.VerifyStatusMessage(C.State, *Item, C.Text);
    else
      Db->SessionFake.AlterStatusMessage(C.State, *Item, C.Text);
    EXPECT_EQ(Lines, std::vector<std::u16string>{C.Line});
  }
}

}  // namespace

namespace {

TEST_F(TableVerifyTest, AWriteFailureDuringARepairIsAbsorbedOrLeavesATableAnotherRepairMends) {
  // Each write of the repair in turn fails once. A failing index rebuild is
  // retried from an emptied index file, so some failures never show; the
  // others end the repair, and a second repair leaves a clean table with
  // the right keys either way, also when the first one wrote the deletion
  // of the row but not the rebuilt indexes.
  int32_t Absorbed = 0;
  for (int32_t N = 1; N <= 40; ++N) {
    SCOPED_TRACE(N);
    // M points into Db and would dangle after the reset. Db has to go before the files are
    // removed, as it still has them open.
    M = nullptr;
    Db.reset();
    for (const auto& Entry : std::filesystem::directory_iterator(Tmp.path())) std::filesystem::remove_all(Entry);
    Db = std::make_unique<FakeDatabase>(Config, Folder);
    InstallShopExpressions(Db->Evaluate);
    M = &Db->Open(*Item);
    Insert(u"A", u"Apple", 1);
    StoredRow B = Insert(u"B", u"Pear", 2);
    Insert(u"C", u"Fig", 3);
    Damage(B.Number, [&](TVODRowsetRow&, TVODRowsetRowValues& V) {
      V.Items(Column(u"Qty").Position())->SetAsInteger(-4);
    });
    // Set after the inserts and the damage, so that their writes are done before the fault is
    // armed.
    Db->Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    bool Found = false;
    bool Raised = false;
    try {
      VerifyTable(*M, Found, true, false);
    } catch (const std::exception&) {
      Raised = true;
    }
    // Read before the faults are cleared. If no fault was hit, the repair made fewer than N writes
    // and the loop has covered them all.
    const bool Hit = Db->Files.Failed();
    Db->Files.ClearFaults();
    if (!Hit) break;  // past the repair's last write
    if (!Raised) ++Absorbed;
    if (Raised) {
      // The failed manager may hold changes that did not reach the disk. Closing and opening again
      // makes the second repair start from what the files hold.
      Db->Managers.CloseAll();
      M = &Db->Open(*Item);
      VerifyTable(*M, Found, true, false);
    }
    // The earlier repairs left the flag set, and a verify does not clear it.
    Found = false;
    VerifyTable(*M, Found, false, false);
    EXPECT_FALSE(Found) << "after a repair that raised: " << Raised;
    RowBuffer Probe(*M);
    // The key searches show that the indexes match the rows: A and C are found and the deleted B
    // is not, whether the first repair succeeded or a second one was needed.
    for (const char16_t* Code : {u"A", u"C"}) {
      Probe[u"Code"].SetAsString(Code);
      EXPECT_TRUE(M->SearchIndexRow(*Probe.Slot, *Probe.Values, false, 0)) << ToUtf8(Code);
    }
    Probe[u"Code"].SetAsString(u"B");
    EXPECT_FALSE(M->SearchIndexRow(*Probe.Slot, *Probe.Values, false, 0));
  }
  // At least one failure must have been made good inside the repair, or the retry in the index
  // rebuild would not have been exercised.
  EXPECT_GT(Absorbed, 0);
}

}  // namespace
