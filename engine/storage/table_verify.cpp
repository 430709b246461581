/*
 * Checks an open table, mends it under repair, and copies it in index order for an optimize.
 * VerifyTable first has the row, index, BLOB and published-update files check themselves, then
 * walks the slots with TLogicalPass, which mends rows and BLOB blocks in place but only flags the
 * indexes it finds wrong. RebuildIndexes acts on those flags, so it has to run after the pass. The
 * steps share the caller's FoundErrors, which the code here sets and does not clear, so it must
 * start as false. A false result from one check keeps the later checks from running.
 */
#include "engine/storage/table_verify.h"

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/sparse_bitmap.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"
#include "engine/storage/table_alter.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_updates.h"
#include "engine/storage/update_record.h"

namespace {

constexpr int32_t kPrimaryKeyConstraint = 1;
constexpr int32_t kUniqueConstraint = 3;
constexpr uint8_t kDeletedSlot = 1;

// Runs Do when the scope ends, by return or by exception. Do must not let an exception out: a
// destructor is noexcept by default, so the program would end.
struct TFinally {
  std::function<void()> Do;
  ~TFinally() {
    if (Do) Do();
  }
};

// Digits and the minus sign are ASCII, so widening them one by one gives valid UTF-16.
std::u16string IntText(int64_t Value) {
  std::string Digits = std::to_string(Value);
  return std::u16string(Digits.begin(), Digits.end());
}

TVODIndex& IndexAt(TVODTableManager& M, int32_t i) { return *static_cast<TVODIndex*>(M.Table().Indexes().Objects(i)); }

// Joins the values of the index's key columns with commas, in key order, so that rows can be
// compared by key without reading the index. A null becomes the character 1, which keeps it apart
// from an empty string.
std::u16string KeyTextOf(TVODIndex& Index, TVODRowValues& Values) {
  std::u16string Text;
  std::vector<TVODColumn*> Columns = KeyGroupColumns(Index);
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (i > 0) Text += u",";
    TVODValue* Value = Values.Items(Columns[i]->Position());
    Text += Value->Null() ? u"\x01" : Value->AsString();
  }
  return Text;
}

// The logical pass over one table.
class TLogicalPass {
 public:
  TLogicalPass(TVODTableManager& Manager, bool& FoundErrors, bool RepairErrors)
      : M(Manager), T(Manager.Table()), Found(FoundErrors), Repair(RepairErrors),
        Values(*Manager.GetRowsetManager(), Manager.Table().Columns(), false),
        Claimed(true, false) {}

  // Walks the slots from 1 to the last one on disk, with each slot going through strings, BLOBs,
  // constraints and keys in that order. Returns false as soon as the progress check asks to stop.
  // With no slots the loop does not run, so the division by Last is not reached.
  bool Run(bool& ConstraintsDeletedRows) {
    TVODLocalSession& S = M.SessionManager();
    S.VerifyStatusMessage(TVODLocalSession::ssStart, M.Table(), u"Verifying table contents (logical)");
    S.StartProgress();
    TFinally End{[&] { S.EndProgress(); }};
    // One bit for each BLOB block number, with at least one bit even when the BLOB file is empty.
    if (M.GetBlobManager() != nullptr) Claimed.SetBitCount(std::max(M.GetBlobManager()->LastNumber(), 1));
    if (Repair) M.StartWriting();
    // The slots the row file holds: its header's count is what this
    // verify checks, not what it trusts.
    const int32_t Last = M.GetRowsetManager()->LastNumberOnDisk();
    bool Result = true;
    for (int32_t N = 1; N <= Last && Result; ++N) {
      TVODRowsetRow* Row = M.GetRowsetManager()->GetRow(N, true, 1, M.GetRowsetManager()->ReadAheadUpTo(N, Last));
      TFinally Give{[&] { M.GetRowsetManager()->PutRow(Row); }};
      Values.SetRow(Row);
      // String sizes are mended before anything compares or prints the row's values. This check
      // and the BLOB check also run on deleted slots.
      CheckStrings(*Row);
      CheckBlobs(*Row);
      if (Row->Status() != kDeletedSlot) CheckRow(*Row, N, ConstraintsDeletedRows);
      // The status is read again because CheckRow may just have deleted the row under repair. Such
      // a row must not be looked up in the indexes or counted as live.
      if (Row->Status() != kDeletedSlot) {
        CheckKeys(N);
        ++LiveRows;
      }
      // The product is taken in 64 bits, as N * 100 passes the 32-bit range from about 21 million
      // slots on.
      Result = S.CheckProgressInterval(static_cast<int32_t>(static_cast<int64_t>(N) * 100 / Last));
    }
    Values.SetRow(nullptr);
    // A stopped pass has counted only part of the live rows, so comparing key counts then would
    // condemn good indexes.
    if (Result) CheckKeyCounts(LiveRows);
    return Result;
  }

 private:
  // Names the row by its primary key as Values now shows it, so Values must already be set to the
  // slot being checked.
  std::u16string RowName() { return PrimaryKeyText(M, Values); }

  // Callers log the finding first and mend afterwards. Since the line already says "Fixed" under
  // repair, each caller has to carry out the mend whenever Repair is set.
  void Finding(const std::u16string& Detail, TVODColumn* Column) {
    Found = true;
    LogVerifyError(M, Detail, Column, Repair);
  }

  // The row values cut a stored count to the column, so the count is read
  // from the slot itself.
  void CheckStrings(TVODRowsetRow& Row) {
    TVODColumns& Columns = T.Columns();
    uint8_t* Bytes = Row.BufferStream().Memory();
    const int32_t Size = Row.BufferStream().Size();
    for (int32_t i = 0; i < Columns.Count(); ++i) {
      TVODColumn* Column = Columns.Column(i);
      if (Column->Computed() || Column->DataType() != kTypeChar || Column->SubType() != kSubTypeVariable) continue;
      const int32_t At = Column->RowOffset();
      // A stored value is one byte that is zero for null, then a two-byte count, then the text.
      // The slot must hold those three bytes before the count can be read.
      if (At < 0 || At + 3 > Size || Bytes[At] == 0) continue;  // NULL
      uint16_t Count = 0;
      // Copied bytewise, since the count may lie at an odd address.
      std::memcpy(&Count, Bytes + At + 1, 2);
      if (Count <= Column->Length()) continue;
      Finding(u"Invalid string column size in the row " + RowName() + u" (" + IntText(Count) + u")", Column);
      if (!Repair) continue;
      // Only the count changes and the characters stay as they are: a count of 40 in a column of
      // length 30 becomes 30. The bytes are written behind the row's back, so the row has to be
      // marked as modified by hand.
      const uint16_t Cut = static_cast<uint16_t>(Column->Length());
      std::memcpy(Bytes + At + 1, &Cut, 2);
      Row.SetModified(true);
    }
  }

  // Checks that each BLOB reference names a first block within the file that no earlier slot has
  // named, then compares version and size with that block. A reference that fails the first part
  // is dropped, while a wrong version or size is mended and the BLOB kept.
  void CheckBlobs(TVODRowsetRow& Row) {
    TVODColumns& Columns = T.Columns();
    if (!Columns.HasBlobColumns() || M.GetBlobManager() == nullptr) return;
    TVODBlobManager& Blobs = *M.GetBlobManager();
    TVODSelectedColumns& List = Columns.BlobColumns();
    for (int32_t i = 0; i < List.Count(); ++i) {
      TVODColumn* Column = List.Column(i);
      TVODRowValue& Value = *Values.Value(Column->Position());
      const int32_t B = Value.BlobBlockNumber();
      int32_t Size = Value.BlobSize();
      // Clears the reference in the row only, and leaves the block itself alone. Shown is the
      // number for the log line, either the block number or, for a block of the wrong type, that
      // type.
      auto Drop = [&](int64_t Shown) {
        Finding(u"Invalid BLOB block number in the row " + RowName() + u" (" + IntText(Shown) + u")", Column);
        if (!Repair) return;
        Value.SetBlobBlockNumber(0);
        Value.SetBlobSize(0);
        Row.SetModified(true);
      };
      // Zero means that the row has no BLOB here, which is no finding.
      if (B == 0) continue;
      if (B < 1 || B > Blobs.LastNumber()) {
        Drop(B);
        continue;
      }
      // An earlier slot already owns this block. The first slot in order keeps it and this one
      // loses its reference, so that two rows do not share one BLOB.
      if (Claimed.BitSet(B)) {
        Drop(B);
        continue;
      }
      Claimed.SetBit(B);
      TVODBlobBlock* Block = Blobs.GetBlock(B, false, 0);
      TFinally Give{[&] { Blobs.PutBlock(Block); }};
      if (Block->BlockType() != kFirstBlock) {
        Drop(Block->BlockType());
        // Without a repair the row still holds the bad reference, so the local size is zeroed to
        // skip the version and size checks on a block that is not a first block.
        Size = 0;
      }
      // A block older than its row is accepted, and its size is not compared. With a row at
      // version 7, a block at 6 passes, one at 7 goes on to the size check and one at 12 is a
      // finding.
      if (Size == 0 || Block->Version() < Row.Version()) continue;
      if (Block->Version() != Row.Version()) {
        Finding(u"Invalid BLOB row version in the row " + RowName() + u" (" + IntText(Block->Version()) + u")", Column);
        if (Repair) {
          Block->SetVersion(Row.Version());
          Block->SetModified(true);
        }
      } else if (Block->TotalSize() != Size) {
        // The block's own total is taken as the true size and copied into the row.
        Finding(u"Invalid BLOB size in the row " + RowName() + u" (" + IntText(Block->TotalSize()) + u")", Column);
        if (Repair) {
          Value.SetBlobSize(Block->TotalSize());
          Row.SetModified(true);
        }
      }
    }
  }

  // Checks the required columns, then the constraints, and enters the row's keys in Seen only
  // after both passed. A row condemned for another reason thus does not claim its key, and a later
  // row with the same key can be kept. A violation, error code 1004, deletes the row under repair,
  // while other engine errors leave it in place.
  void CheckRow(TVODRowsetRow& Row, int32_t N, bool& ConstraintsDeletedRows) {
    try {
      TVODColumns& Columns = T.Columns();
      if (Columns.HasRequiredColumns())
        for (int32_t i = 0; i < Columns.RequiredColumns().Count(); ++i) {
          TVODColumn* Column = Columns.RequiredColumns().Column(i);
          if (Values.Items(Column->Position())->Null()) M.RaiseNotNullError(*Column);
        }
      for (int32_t i = 0; i < T.Constraints().Count(); ++i) {
        TVODConstraint& C = *T.Constraints().Constraint(i);
        // For two slots with key A, the first clashes with the second's entry, but Seen has no A
        // yet, so the error is passed over and A is entered. The second slot then clashes with A
        // already in Seen, and its error is thrown on.
        try {
          M.CheckConstraint(C, Values, N, toVerifyRow, false);
        } catch (const EVODException& E) {
          // A key clash with no earlier kept row is a later row's clash:
          // that row is the one to go.
          if (E.ErrorCode() == 1004 && IsKey(C) && !Seen[&C].count(KeyTextOf(*C.EnforcingIndex(), Values))) continue;
          throw;
        }
      }
      // Done here and in the catch below, so that the row locks of the checks do not outlast this
      // row.
      M.UnlockConstraintRows();
      for (int32_t i = 0; i < T.Constraints().Count(); ++i) {
        TVODConstraint& C = *T.Constraints().Constraint(i);
        if (IsKey(C) && !C.Hidden()) Seen[&C].insert(KeyTextOf(*C.EnforcingIndex(), Values));
      }
    } catch (const EVODException& E) {
      M.UnlockConstraintRows();
      if (E.ErrorCode() != 1004) {
        // Not a violation: the row stays, but the failure is not hidden.
        Found = true;
        LogVerifyError(M, u"Row " + RowName() + u" could not be checked (" + E.ErrorMsg() + u")", nullptr, false);
        return;
      }
      Finding(u"Row " + RowName() + u" deleted (" + E.ErrorMsg() + u")", nullptr);
      if (!Repair) return;
      // Only the slot's status changes, and its keys stay in the indexes. That is why every index
      // is flagged for a rebuild below.
      Row.SetStatus(kDeletedSlot);
      Row.SetModified(true);
      ConstraintsDeletedRows = true;
      for (int32_t i = 0; i < T.Indexes().Count(); ++i) IndexAt(M, i).SetRequiresRebuild(true);
    }
  }

  // One missing key is enough to flag an index, and a flagged index is skipped for the remaining
  // rows. No log line is written, so the caller learns of it only through FoundErrors.
  void CheckKeys(int32_t N) {
    for (int32_t i = 0; i < T.Indexes().Count(); ++i) {
      TVODIndex& Index = IndexAt(M, i);
      if (Index.RequiresRebuild()) continue;
      const bool Present =
          Index.IndexType() == kTextIndexType ? M.VerifyTextIndexKeys(Values, N, i) : M.VerifyIndexKey(Values, N, i);
      if (Present) continue;
      Found = true;
      Index.SetRequiresRebuild(true);
    }
  }

  // A key left behind by a deleted row (a repair cut short between its
  // row write and its index rebuild) passes every check of a live row:
  // only the number of keys against the live rows shows it.
  void CheckKeyCounts(int32_t Live) {
    TVODIndexManager* Keys = M.GetIndexManager();
    if (Keys == nullptr) return;
    // Counting keys means switching the index manager from index to index, so the current choice
    // is noted here and put back at the end.
    const int32_t Kept = Keys->IndexNumber();
    for (int32_t i = 0; i < T.Indexes().Count(); ++i) {
      TVODIndex& Index = IndexAt(M, i);
      if (Index.RequiresRebuild() || Index.IndexType() == kTextIndexType) continue;
      Keys->SetIndexNumber(i);
      // Each index should hold one key per live row. With 2 live rows and 3 keys, one key is left
      // over and the index is flagged. Text indexes are left out above.
      if (Keys->ExternalKeys() == Live) continue;
      Found = true;
      Index.SetRequiresRebuild(true);
    }
    // The noted number may lie outside the index list, and is then not set again.
    if (Kept >= 0 && Kept < T.Indexes().Count()) Keys->SetIndexNumber(Kept);
  }

  static bool IsKey(TVODConstraint& C) {
    return C.ConstraintType() == kPrimaryKeyConstraint || C.ConstraintType() == kUniqueConstraint;
  }

  TVODTableManager& M;
  TVODBaseTable& T;
  // The caller's own flag, so a finding is visible outside even when the pass ends by an
  // exception.
  bool& Found;
  int32_t LiveRows = 0;
  bool Repair;
  TVODRowsetRowValues Values;
  // Bit B is set once a slot has named BLOB block B.
  TVODSparseBitmap Claimed;
  // The key texts of the rows kept so far, for each key constraint. It is held in memory and grows
  // with the table.
  std::map<TVODConstraint*, std::set<std::u16string>> Seen;
};

// Rebuilds the indexes found wanting; one retry from the first index.
bool RebuildIndexes(TVODTableManager& M) {
  TVODLocalSession& S = M.SessionManager();
  for (int Attempt = 0;; ++Attempt) {
    try {
      bool Result = true;
      for (int32_t i = 0; i < M.Table().Indexes().Count() && Result; ++i) {
        TVODIndex& Index = IndexAt(M, i);
        if (!Index.RequiresRebuild()) continue;
        S.VerifyStatusMessage(TVODLocalSession::ssStart, M.Table(), u"Rebuilding index " + Index.Name());
        M.BeginAlterIndex(i);
        Result = M.EndAlterIndex(i, true);
        Index.SetRequiresRebuild(false);
      }
      return Result;
    } catch (...) {
      // The second failure goes to the caller, and the flags stay set.
      if (Attempt > 0) throw;
      // What the failed pass left in the trees is not trusted: the retry
      // builds every index again from empty.
      M.EmptyIndexFile();
      // Emptying the file also removed the indexes that were good, so all of them need a rebuild
      // now, not just those first found wrong.
      for (int32_t i = 0; i < M.Table().Indexes().Count(); ++i) IndexAt(M, i).SetRequiresRebuild(true);
    }
  }
}

}  // namespace

std::u16string VerifyTimeText() { return TimeStampValueToText(CurrentTimeStampValue(false), true); }

// Without a column the line names only the table. With one it reads, for example, "Verification
// error for the column Name in the Item table (...) - Fixed".
void LogVerifyError(TVODTableManager& Manager, const std::u16string& Detail, TVODColumn* Column, bool Repaired) {
  const std::u16string Fixed = Repaired ? u"Fixed" : u"Not Fixed";
  if (Column != nullptr)
    Manager.SessionManager().LogMessage(u"Verification error for the " + Column->TypeName() + u" " + Column->Name() +
                                        u" in the " + Manager.TableName() + u" " + Manager.TableTypeName() + u" (" +
                                        Detail + u") - " + Fixed);
  else
    Manager.SessionManager().LogMessage(u"Verification error for the " + Manager.TableName() + u" " +
                                        Manager.TableTypeName() + u" (" + Detail + u") - " + Fixed);
}

bool VerifyTableFiles(TVODTableManager& Manager, bool& FoundErrors, bool RepairErrors) {
  bool Result = Manager.GetRowsetManager()->Verify(FoundErrors, RepairErrors);
  if (Result) Result = Manager.IndexFile()->Verify(FoundErrors, RepairErrors);
  // The BLOB and published-update managers are asked only when the table has such files, and only
  // while the earlier files did not ask to stop.
  if (Result && Manager.Table().Columns().HasBlobColumns())
    Result = Manager.GetBlobManager()->Verify(FoundErrors, RepairErrors);
  if (Result && Manager.Table().IsPublished())
    Result = Manager.GetPublishedUpdatesManager()->Verify(FoundErrors, RepairErrors);
  return Result;
}

bool VerifyTable(TVODTableManager& Manager, bool& FoundErrors, bool RepairErrors, bool StructureOnly,
                 TVODRepairRows* Rows) {
  TVODLocalSession& S = Manager.SessionManager();
  const std::u16string Name = Manager.TableTypeName() + u" " + Manager.TableName();
  S.LogMessage(u"Verification of the " + Name + u" started at " + VerifyTimeText());
  // Also written when a step below throws, so each start line in the log gets its end line.
  TFinally EndLine{[&] { S.LogMessage(u"Verification of the " + Name + u" ended at " + VerifyTimeText()); }};
  // What the table held by its own count, before anything is mended: a
  // repair that ends with fewer rows says so, or a table whose file was cut
  // short would read as repaired while every row was gone.
  TVODRepairRows Counted;
  Counted.Before = Manager.GetRowsetManager()->RowCount();
  bool ConstraintsDeletedRows = false;
  bool Result = VerifyTableFiles(Manager, FoundErrors, RepairErrors);
  // A structure-only run skips the logical pass, but under repair it still rebuilds the indexes
  // that are flagged.
  if (Result && !StructureOnly) {
    TLogicalPass Pass(Manager, FoundErrors, RepairErrors);
    Result = Pass.Run(ConstraintsDeletedRows);
  }
  if (Result && RepairErrors) {
    // The mended rows go to disk before the rebuild starts. If the rebuild then fails, the
    // deletions may be stored while the indexes still hold the old keys, which the key count of a
    // later run can show.
    if (FoundErrors) {
      Manager.MarkFilesModified();
      Manager.Write(false);
    }
    Result = RebuildIndexes(Manager);
    // Deleted rows leave the header's row count too high, and the index build can delete rows as
    // well. Verifying the row file again brings the count in line before it is read as After.
    if (Result && (ConstraintsDeletedRows || Manager.IndexBuildDeletedRows()))
      Result = Manager.GetRowsetManager()->Verify(FoundErrors, RepairErrors);
    if (FoundErrors) {
      Manager.MarkFilesModified();
      Manager.Write(false);
    }
    Counted.After = Manager.GetRowsetManager()->RowCount();
    if (Result && Counted.Lost() > 0)
      S.LogMessage(
          FormatEngineText(u"The repair of the %s could not recover %s of its %s rows: only a backup holds them",
                           {Name, IntText(Counted.Lost()), IntText(Counted.Before)}));
    // Reached only under repair and when the checks ran to their end. Otherwise the caller's Rows
    // keeps what it held.
    if (Rows != nullptr) *Rows = Counted;
  }
  return Result;
}

void AssignFileHeaders(TVODTableManager& NewTableManager, TVODTableManager& OldTableManager) {
  NewTableManager.GetRowsetManager()->AssignHeader(*OldTableManager.GetRowsetManager());
  NewTableManager.IndexFile()->AssignHeader(*OldTableManager.IndexFile());
  // The two tables can differ in their columns or in being published, so a header is copied only
  // where both sides have the file.
  if (NewTableManager.Table().Columns().HasBlobColumns() && OldTableManager.Table().Columns().HasBlobColumns())
    NewTableManager.GetBlobManager()->AssignHeader(*OldTableManager.GetBlobManager());
  if (NewTableManager.Table().IsPublished() && OldTableManager.Table().IsPublished())
    NewTableManager.GetPublishedUpdatesManager()->AssignHeader(*OldTableManager.GetPublishedUpdatesManager());
}

// Reads the rows through IndexToUse and inserts them one by one into the new manager, so their
// slots follow the key order. One row buffer serves all inserts. On false the new table is
// incomplete, and its headers have not been taken over.
bool OptimizeTable(TVODTableManager& Manager, TVODTableManager& NewTableManager, TVODIndex& IndexToUse) {
  TVODLocalSession& S = Manager.SessionManager();
  const std::u16string Name = Manager.TableTypeName() + u" " + Manager.TableName();
  std::unique_ptr<TVODRowsetRow> NewRow = NewTableManager.CreateNewRow();
  TVODRowsetRowValues NewValues(*NewTableManager.GetRowsetManager(), NewTableManager.Table().Columns(), false);
  NewValues.SetRow(NewRow.get());
  TVODRowsetRowValues OldValues(*Manager.GetRowsetManager(), Manager.Table().Columns(), false);
  S.StartProgress();
  S.LogMessage(u"Optimization of the " + Name + u" started at " + VerifyTimeText());
  TFinally End{[&] {
    S.EndProgress();
    S.LogMessage(u"Optimization of the " + Name + u" ended at " + VerifyTimeText());
  }};
  TVODIndexNavigator& Navigator = Manager.IndexNavigator(IndexToUse.Position());
  // At least 1, because it divides the progress below. It need not equal the number of rows
  // visited, so the percentage is also capped at 100.
  const int32_t Last = std::max(Manager.GetRowsetManager()->LastNumber(), 1);
  bool Result = true;
  bool FoundChanges = false;
  bool More = Navigator.First(FoundChanges);
  for (int32_t K = 1; More && !Navigator.EoF() && Result; ++K) {
    const int32_t Number = Navigator.RowNumber();
    const int32_t Ahead = std::min(Navigator.GetReadAhead(Number, 1, Manager.GetRowsetManager()->MaxReadAheadBuffers()),
                                   Manager.GetRowsetManager()->MaxReadAheadBuffers());
    TVODRowsetRow* Row = Manager.GetRowsetManager()->GetRow(Number, Ahead > 1, 1, Ahead);
    {
      TFinally Give{[&] { Manager.GetRowsetManager()->PutRow(Row); }};
      OldValues.SetRow(Row);
      NewRow->Initialize();
      NewValues.Clear();
      // Copied by position, so both tables must have their columns in the same order. The shorter
      // list sets the end.
      for (int32_t i = 0; i < OldValues.Count() && i < NewValues.Count(); ++i)
        NewValues.Items(i)->Assign(*OldValues.Items(i));
      OldValues.SetRow(nullptr);
    }
    int32_t NewNumber = 0, NewVersion = 0, NewCounter = 0;
    NewTableManager.InsertRow(NewValues, NewNumber, NewVersion, NewCounter, true);
    Result = S.CheckProgressInterval(static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(K) * 100 / Last, 100)));
    More = Navigator.Next(FoundChanges);
  }
  if (Result) {
    if (NewTableManager.Table().DelayedConstraintCheck())
      Result = NewTableManager.CheckAllRowConstraints(
          toInsertRow, u"Checking constraints", u"The optimization could not complete due to an error with the row %s (%s)");
    if (Result) Result = AlterPublishedUpdates(Manager, NewTableManager);
    if (Result) {
      // Comes after the inserts, so that the counters they moved are overwritten with the old
      // table's values.
      AssignFileHeaders(NewTableManager, Manager);
      NewTableManager.MarkFilesModified();
    }
  }
  return Result;
}
