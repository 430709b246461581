/*
 * Carries out the steps of altering a table by moving data from the manager of the old table to
 * the manager of the new one. AlterTable reinserts the live rows one by one; the other functions
 * are finer steps that rewrite row slots, copy or build index trees, check constraints or carry
 * over published updates. The finer steps depend on a row keeping its slot number, because index
 * keys store that number and trees may be copied as they are. AlterConstraints builds the key
 * indexes that AlterIndexes leaves out, so index work that is due must run before it. A false
 * result means the progress check asked to stop; errors are thrown, and row errors are logged
 * first.
 */
#include "engine/storage/table_alter.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/vod_exception.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_updates.h"
#include "engine/storage/table_verify.h"

namespace {

// A slot with this status still occupies its number in the row file, so the loops here count over
// it even when they skip its contents.
constexpr uint8_t kDeletedSlot = 1;
constexpr int32_t kForeignKeyConstraint = 2;

// Runs Do when the scope ends, whether by return, continue or exception. An exception must not
// leave Do: destructors are noexcept by default, so it would end the program. Guards in one scope
// run in reverse order of declaration.
struct TFinally {
  std::function<void()> Do;
  ~TFinally() {
    if (Do) Do();
  }
};

// The first matching type supplies the text. For other exceptions each byte of what() becomes one
// UTF-16 unit without decoding, which suits plain ASCII messages.
std::u16string ErrorText(const std::exception& E) {
  if (const auto* Engine = dynamic_cast<const EVODException*>(&E)) return Engine->ErrorMsg();
  if (const auto* Own = dynamic_cast<const Exception*>(&E)) return Own->Message();
  std::string Text = E.what();
  return std::u16string(Text.begin(), Text.end());
}

// An empty total counts as finished, which also avoids a division by zero. The product is taken in
// 64 bits, so row numbers of 32 bits cannot overflow it. Fractions are dropped: 1 of 3 gives 33.
int32_t Percent(int64_t Done, int64_t Total) {
  return Total <= 0 ? 100 : static_cast<int32_t>(std::min<int64_t>(Done * 100 / Total, 100));
}

// "The alteration could not complete ..." for the row, then the error goes on.
template <class Work>
void ForRow(TVODTableManager& Manager, const std::u16string& RowName, Work&& Do) {
  try {
    Do();
  } catch (const std::exception& E) {
    Manager.SessionManager().LogMessage(u"The alteration could not complete due to an error with the row " + RowName +
                                        u" (" + ErrorText(E) + u")");
    // Rethrows the same object, so callers still see its original type and error code.
    throw;
  }
}

// Every new column with an old position takes the old value; a value that
// cannot be converted becomes NULL with a log line.
void ConvertColumns(TVODTableManager& Manager, TVODRowValues& Old, TVODRowValues& New, const std::u16string& RowName) {
  TVODColumns& Columns = New.Columns();
  for (int32_t q = 0; q < Columns.Count(); ++q) {
    TVODColumn* Column = Columns.Column(q);
    const int32_t From = Column->OldPosition();
    // The old position links the two layouts: a column now at 1 whose old position is 3 takes
    // Old.Items(3). A column without a usable old position is left as the caller's Clear made it,
    // and AlterRows later runs the defaults over it.
    if (From < 0 || From >= Old.Count()) continue;
    // The error is caught for each value, so a failed conversion does not reach ForRow and the row
    // goes on with a NULL. In AlterRows, a NULL left in a required column still stops the
    // alteration at CheckRequiredColumns.
    try {
      New.Items(q)->Assign(*Old.Items(From));
    } catch (const std::exception& E) {
      New.Items(q)->SetNull(true);
      Manager.SessionManager().LogMessage(u"The value for the " + Column->Name() +
                                          u" column has been set to NULL for the row " + RowName +
                                          u" due to an error (" + ErrorText(E) + u")");
    }
  }
}

// Raises for the first required column that is NULL. Values must be laid out over the columns of
// Table, since the column's position there is used as the index into it.
void CheckRequiredColumns(TVODTableManager& Manager, TVODBaseTable& Table, TVODRowValues& Values) {
  TVODColumns& Columns = Table.Columns();
  if (!Columns.HasRequiredColumns()) return;
  for (int32_t i = 0; i < Columns.RequiredColumns().Count(); ++i) {
    TVODColumn* Column = Columns.RequiredColumns().Column(i);
    if (Values.Items(Column->Position())->Null()) Manager.RaiseNotNullError(*Column);
  }
}

// Does nothing unless this alteration added or altered a check constraint. When it did, all
// visible check constraints with an expression are evaluated, not just the changed ones.
void CheckAlteredCheckConstraints(TVODTableManager& Manager, TVODBaseTable& Table, TVODRowValues& Values) {
  TVODAlterStates State = Table.AlterState();
  if (!State.Contains(asConstraintsAltered) ||
      !(State.Contains(asCheckConstraintAdded) || State.Contains(asCheckConstraintAltered)))
    return;
  for (int32_t i = 0; i < Table.Constraints().Count(); ++i) {
    TVODConstraint& C = *Table.Constraints().Constraint(i);
    if (C.Hidden() || C.ConstraintType() != kCheckConstraint || C.CheckExpr() == nullptr) continue;
    // Only a result of exactly 0 fails the row; any other result passes.
    if (Manager.Evaluator().EvaluateCondition(*C.CheckExpr(), Manager, Values) == 0)
      Manager.RaiseConstraintError(C, u"Check expression evaluated to False");
  }
}

}  // namespace

// Fills the new table through InsertRow, which makes this the path that does not keep slot
// numbers. Once the rows are in, delayed constraints are checked, then the published updates are
// moved, and the headers come last.
bool AlterTable(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  TVODLocalSession& S = Manager.SessionManager();
  // One private slot image serves all rows, so it has to be initialized and cleared before each
  // use, or values of the previous row could stay in columns that have no old position.
  std::unique_ptr<TVODRowsetRow> NewRow = NewTableManager.CreateNewRow();
  TVODRowsetRowValues NewValues(*NewTableManager.GetRowsetManager(), NewTableManager.Table().Columns(), false);
  NewValues.SetRow(NewRow.get());
  TVODRowsetRowValues OldValues(*Manager.GetRowsetManager(), Manager.Table().Columns(), false);
  TVODRowsetManager& Rows = *Manager.GetRowsetManager();
  const int32_t Last = Rows.LastNumber();
  S.StartProgress();
  // Declared right after StartProgress, so that progress is ended on a stop or an exception as
  // well.
  TFinally End{[&] { S.EndProgress(); }};
  bool Result = true;
  for (int32_t N = 1; N <= Last && Result; ++N) {
    TVODRowsetRow* Row = Rows.GetRow(N, true, 1, Rows.MaxReadAheadBuffers());
    // Pairs each GetRow with one PutRow, even when the row fails. The values are detached first,
    // so that they never point at a row already given back.
    TFinally Give{[&] {
      OldValues.SetRow(nullptr);
      Rows.PutRow(Row);
    }};
    // Deleted slots are dropped here. With slots 1 and 3 live and 2 deleted, three slots lead to
    // two inserts, so old and new numbers need not match.
    if (Row->Status() != kDeletedSlot) {
      OldValues.SetRow(Row);
      const std::u16string RowName = PrimaryKeyText(Manager, OldValues);
      ForRow(Manager, RowName, [&] {
        NewRow->Initialize();
        NewValues.Clear();
        NewValues.Items(0)->Assign(*OldValues.Items(0));  // the row ID
        ConvertColumns(Manager, OldValues, NewValues, RowName);
        int32_t Number = 0, Version = 0, Counter = 0;
        NewTableManager.InsertRow(NewValues, Number, Version, Counter, true);
      });
    }
    Result = S.CheckProgressInterval(Percent(N, Last));
  }
  // Stopping here leaves the new table partly filled, with its headers not yet assigned.
  if (!Result) return false;
  if (NewTableManager.Table().DelayedConstraintCheck())
    Result = NewTableManager.CheckAllRowConstraints(
        toInsertRow, u"Checking constraints", u"The alteration could not complete due to an error with the row %s (%s)");
  if (Result) Result = AlterPublishedUpdates(Manager, NewTableManager);
  if (Result) {
    // Reached only when rows, constraints and published updates all went through, so an unfinished
    // copy never gets to this step.
    AssignFileHeaders(NewTableManager, Manager);
    NewTableManager.MarkFilesModified();
  }
  return Result;
}

// Rewrites the rows slot for slot: each old slot, live or deleted, takes one slot of the new file
// in the same order. The new row file is expected to be empty at the start, otherwise the numbers
// would drift apart and copied index trees would point at the wrong rows.
bool AlterRows(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  TVODLocalSession& S = Manager.SessionManager();
  TVODBaseTable& NewTable = NewTableManager.Table();
  S.AlterStatusMessage(NewTable, u"Altering rows");
  S.StartProgress();
  TFinally End{[&] { S.EndProgress(); }};
  TVODRowsetManager& Rows = *Manager.GetRowsetManager();
  TVODRowsetManager& NewRows = *NewTableManager.GetRowsetManager();
  TVODRowsetRowValues NewValues(NewRows, NewTable.Columns(), false);
  TVODRowsetRowValues OldValues(Rows, Manager.Table().Columns(), false);
  NewTableManager.StartWriting();
  const int32_t Last = Rows.LastNumber();
  bool Result = true;
  for (int32_t N = 1; N <= Last && Result; ++N) {
    TVODRowsetRow* Row = Rows.GetRow(N, true, 1, Rows.MaxReadAheadBuffers());
    // Stays null until GetNextFreeRow succeeds, which tells the guard below whether there is a new
    // row to give back.
    TVODRowsetRow* NewRow = nullptr;
    TFinally Give{[&] {
      OldValues.SetRow(nullptr);
      NewValues.SetRow(nullptr);
      if (NewRow != nullptr) NewRows.PutRow(NewRow);
      Rows.PutRow(Row);
    }};
    OldValues.SetRow(Row);
    // The key is read from live rows only; an error on a deleted slot is logged with an empty row
    // name.
    const std::u16string RowName = Row->Status() == kDeletedSlot ? u"" : PrimaryKeyText(Manager, OldValues);
    ForRow(Manager, RowName, [&] {
      // A slot is taken for deleted rows too. With slot 2 deleted and skipped, old row 3 would
      // land in slot 2 while index keys still say 3.
      NewRow = NewRows.GetNextFreeRow();
      NewValues.SetRow(NewRow);
      if (Row->Status() == kDeletedSlot) {
        // Assign has to come before Clear: it brings the status and the link of the free chain
        // along, and Clear then resets the values as the new columns lay them out.
        NewRow->Assign(*Row);
        NewValues.Clear();
      } else {
        NewValues.Clear();
        NewRow->SetStatus(Row->Status());
        // The version is kept, and SaveBlobStreams below uses it, so it must be set before the
        // BLOBs are written.
        NewRow->SetVersion(Row->Version());
        NewValues.Items(0)->Assign(*OldValues.Items(0));
        ConvertColumns(Manager, OldValues, NewValues, RowName);
        // The order matters: identity, generated and default values are applied before the two
        // checks, so the checks judge the row as it will be stored. A new required column, for
        // instance, is still NULL after the conversion and gets its default before
        // CheckRequiredColumns looks at it.
        NewTableManager.ApplyIdentityColumns(NewValues);
        NewRows.UpdateLastValues(NewValues);
        NewTableManager.ApplyGeneratedColumns(NewValues, true);
        NewTableManager.ApplyDefaults(NewValues);
        CheckRequiredColumns(NewTableManager, NewTable, NewValues);
        CheckAlteredCheckConstraints(NewTableManager, NewTable, NewValues);
        // Comes after the checks, so a row they reject writes no BLOB streams.
        NewValues.SaveBlobStreams(NewRow->Version());
      }
      NewRow->SetModified(true);
    });
    Result = S.CheckProgressInterval(Percent(N, Last));
  }
  if (!Result) return false;
  // The slots were filled directly rather than through InsertRow, so the header and the count are
  // taken from the old file. The count still fits, as the slots match one for one.
  NewRows.AssignHeader(Rows);
  NewRows.SetRowCount(Rows.RowCount());
  // The deleted slots were copied with their links: the chain's head comes
  // along, or they would never be reused.
  NewRows.SetNextFreeNumber(Rows.NextFreeNumber());
  NewTableManager.MarkFilesModified();
  return true;
}

// Only reads: the rows are checked where they are and nothing is written. NewTable's columns must
// therefore describe the row layout of the existing file. Either a row raises an error or the
// result is true; there is no progress check that could stop the walk.
bool AlterCheckConstraints(TVODTableManager& Manager, TVODBaseTable& NewTable) {
  TVODLocalSession& S = Manager.SessionManager();
  S.AlterStatusMessage(NewTable, u"Altering check constraints");
  S.StartProgress();
  TFinally End{[&] { S.EndProgress(); }};
  TVODRowsetManager& Rows = *Manager.GetRowsetManager();
  // The values are read over the new columns: the rows stay in place.
  TVODRowsetRowValues Values(Rows, NewTable.Columns(), false);
  for (int32_t N = 1; N <= Rows.LastNumber(); ++N) {
    TVODRowsetRow* Row = Rows.GetRow(N, true, 1, Rows.MaxReadAheadBuffers());
    TFinally Give{[&] {
      Values.SetRow(nullptr);
      Rows.PutRow(Row);
    }};
    // The guard above still gives the row back on this continue.
    if (Row->Status() == kDeletedSlot) continue;
    Values.SetRow(Row);
    ForRow(Manager, PrimaryKeyText(Manager, Values), [&] {
      CheckRequiredColumns(Manager, NewTable, Values);
      CheckAlteredCheckConstraints(Manager, NewTable, Values);
    });
  }
  return true;
}

// Adds the keys of all live rows to one index without checking constraints. The slot number N goes
// into the keys, so Rows must be numbered like the row file the new table ends up with, though it
// may belong to the old manager.
bool BuildIndexFromRows(TVODTableManager& NewTableManager, TVODRowsetManager& Rows, TVODIndex& Index) {
  TVODLocalSession& S = NewTableManager.SessionManager();
  TVODRowsetRowValues Values(Rows, NewTableManager.Table().Columns(), false);
  const int32_t Position = Index.Position();
  const int32_t Last = Rows.LastNumber();
  bool Result = true;
  for (int32_t N = 1; N <= Last && Result; ++N) {
    TVODRowsetRow* Row = Rows.GetRow(N, true, 1, Rows.MaxReadAheadBuffers());
    TFinally Give{[&] {
      Values.SetRow(nullptr);
      Rows.PutRow(Row);
    }};
    if (Row->Status() != kDeletedSlot) {
      Values.SetRow(Row);
      ForRow(NewTableManager, PrimaryKeyText(NewTableManager, Values), [&] {
        if (Index.IndexType() == kTextIndexType)
          NewTableManager.InsertTextIndexKeys(Values, N, Position);
        else
          NewTableManager.InsertIndexKey(Values, N, Position);
      });
    }
    Result = S.CheckProgressInterval(Percent(N, Last));
  }
  return Result;
}

namespace {

// Constraints are matched by ID, so one that only changed its name still counts as old.
bool OldTableHas(TVODBaseTable& OldTable, TVODConstraint& C) {
  for (int32_t i = 0; i < OldTable.Constraints().Count(); ++i)
    if (OldTable.Constraints().Constraint(i)->ID() == C.ID()) return true;
  return false;
}

// The key constraints whose indexes AlterConstraints builds with checks.
bool BuiltByAlterConstraints(TVODBaseTable& OldTable, TVODBaseTable& NewTable, TVODConstraint& C) {
  // CopiedIndexes, BuildOtherIndexes and AlterConstraints all ask this question and must get the
  // same answer. If they differed, an index could be filled twice or not at all.
  TVODAlterStates State = NewTable.AlterState();
  if (!State.Contains(asConstraintsAltered) || C.ConstraintType() == kCheckConstraint || C.EnforcingIndex() == nullptr)
    return false;
  // An added constraint is one the old table lacks; an altered one exists there and is marked as
  // altered. Either case also needs its own flag in the alter state, so an old, unmarked
  // constraint gives false and its index is treated like any other.
  const bool Old = OldTableHas(OldTable, C);
  return (State.Contains(asKeyConstraintAdded) && !Old) ||
         (State.Contains(asKeyConstraintAltered) && C.Altered() && Old);
}

// Null means that the index is new in this alteration and has no tree to take over.
TVODIndex* OldIndexOf(TVODBaseTable& OldTable, TVODIndex& Index) {
  for (int32_t i = 0; i < OldTable.Indexes().Count(); ++i) {
    auto* Old = static_cast<TVODIndex*>(OldTable.Indexes().Objects(i));
    if (Old->ID() == Index.ID()) return Old;
  }
  return nullptr;
}

// Compares the key parts pairwise, so their order counts as well. Offsets matter even when a
// column itself is unchanged: widening the first key column moves those behind it, and the stored
// key bytes no longer fit.
bool SameLayout(const TVODIndexKeyLayout& A, const TVODIndexKeyLayout& B) {
  if (A.KeySize != B.KeySize || A.UniqueKeys != B.UniqueKeys || A.TextIndex != B.TextIndex ||
      A.Columns.size() != B.Columns.size())
    return false;
  for (size_t i = 0; i < A.Columns.size(); ++i) {
    const auto& X = A.Columns[i];
    const auto& Y = B.Columns[i];
    if (X.DataType != Y.DataType || X.SubType != Y.SubType || X.Scale != Y.Scale || X.Collation != Y.Collation ||
        X.Descending != Y.Descending || X.Offset != Y.Offset || X.Length != Y.Length || X.Size != Y.Size)
      return false;
  }
  return true;
}

// Whether the old tree still holds exactly the keys Index would: same type,
// the same columns (followed through their old positions) and the same key
// bytes. Row numbers stay, since the rows keep their slots.
bool KeysCarryOver(TVODTableManager& Manager, TVODTableManager& NewTableManager, TVODIndex& Index, TVODIndex& Old) {
  if (Index.IndexType() != Old.IndexType()) return false;
  TVODIndexColumns& Columns = Index.IndexColumns();
  TVODIndexColumns& OldColumns = Old.IndexColumns();
  if (Columns.Count() != OldColumns.Count()) return false;
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODColumn* Source = Columns.IndexColumn(i)->SourceColumn();
    TVODColumn* OldSource = OldColumns.IndexColumn(i)->SourceColumn();
    // Follows a column that moved. If it was at position 2 and is now at 4, its old position 2
    // equals the position of the old source column, and the keys still come from the same data. A
    // new column has no such match.
    if (Source == nullptr || OldSource == nullptr || Source->OldPosition() != OldSource->Position()) return false;
  }
  // The same source column can still produce different key bytes, for instance under another
  // collation or length, so the layouts are compared as well.
  return SameLayout(NewTableManager.GetIndexManager()->LayoutOf(&Index), Manager.GetIndexManager()->LayoutOf(&Old));
}

// The indexes whose trees the copy of the index file keeps: those of the
// old table this alteration leaves alone. The rest are built from the rows.
std::set<TVODIndex*> CopiedIndexes(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  TVODBaseTable& NewTable = NewTableManager.Table();
  const TVODAlterStates State = NewTable.AlterState();
  std::set<TVODIndex*> Result;
  // An empty set makes CopyIndexFile copy nothing, and all indexes are then built from the rows.
  if (State.Contains(asRebuildAllIndexes)) return Result;
  for (int32_t i = 0; i < NewTable.Indexes().Count(); ++i) {
    auto& Index = *static_cast<TVODIndex*>(NewTable.Indexes().Objects(i));
    if (Index.ResultSetIndex()) continue;
    if (State.Contains(asIndexesAltered) && Index.Altered() &&
        (Index.IndexType() == 0 || Index.IndexType() == kTextIndexType))
      continue;
    TVODIndex* Old = OldIndexOf(Manager.Table(), Index);
    if (Old == nullptr || Old->ResultSetIndex() || !KeysCarryOver(Manager, NewTableManager, Index, *Old)) continue;
    Result.insert(&Index);
  }
  // This pass must follow the first one, as it takes out indexes that were just accepted.
  // AlterConstraints checks each row before inserting its key, so it needs an empty tree; in a
  // copied tree the row could meet its own key.
  for (int32_t i = 0; i < NewTable.Constraints().Count(); ++i) {
    TVODConstraint& C = *NewTable.Constraints().Constraint(i);
    if (BuiltByAlterConstraints(Manager.Table(), NewTable, C)) Result.erase(C.EnforcingIndex());
  }
  return Result;
}

// Every index of the new table from the rows, but those left to
// AlterConstraints and those whose trees were copied (Copied).
bool BuildOtherIndexes(TVODTableManager& Manager, TVODTableManager& NewTableManager, TVODRowsetManager& Rows,
                       const std::set<TVODIndex*>& Copied) {
  TVODLocalSession& S = Manager.SessionManager();
  TVODBaseTable& NewTable = NewTableManager.Table();
  // Starts from the copied indexes, whose trees are already filled; inserting the rows again would
  // double their keys.
  std::set<TVODIndex*> Skipped = Copied;
  for (int32_t i = 0; i < NewTable.Constraints().Count(); ++i) {
    TVODConstraint& C = *NewTable.Constraints().Constraint(i);
    if (BuiltByAlterConstraints(Manager.Table(), NewTable, C)) Skipped.insert(C.EnforcingIndex());
  }
  bool Result = true;
  for (int32_t i = 0; i < NewTable.Indexes().Count() && Result; ++i) {
    auto& Index = *static_cast<TVODIndex*>(NewTable.Indexes().Objects(i));
    if (Index.ResultSetIndex() || Skipped.count(&Index) > 0) continue;
    S.AlterStatusMessage(NewTable, u"Altering " + Index.TypeName() + u" " + Index.Name());
    S.StartProgress();
    // Declared inside the loop, so each index has a progress run of its own that ends before the
    // next begins.
    TFinally End{[&] { S.EndProgress(); }};
    Result = BuildIndexFromRows(NewTableManager, Rows, Index);
  }
  return Result;
}

// The new row file is used only when the rows were rebuilt. Otherwise the rows are still in the
// old file, and the callers read them over the new columns.
TVODRowsetManager& SourceRows(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  // Slot numbers are the same in both row files.
  return NewTableManager.Table().AlterState().Contains(asRebuildRows) ? *NewTableManager.GetRowsetManager()
                                                                      : *Manager.GetRowsetManager();
}

// The index work short of a full rebuild: the old index file copied, the
// indexes left alone keeping their trees, the others built from the rows.
bool CopyAndBuildIndexes(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  // CopyIndexFile may empty this set when it cannot copy. BuildOtherIndexes must therefore run
  // after it with the same set, and then builds those indexes from the rows as well.
  std::set<TVODIndex*> Copied = CopiedIndexes(Manager, NewTableManager);
  if (!CopyIndexFile(Manager, NewTableManager, Copied)) return false;
  return BuildOtherIndexes(Manager, NewTableManager, SourceRows(Manager, NewTableManager), Copied);
}

}  // namespace

// A true result does not mean that pages were copied: Kept tells, as it is emptied when copying
// was not possible. False comes only from a stop during the page loop.
bool CopyIndexFile(TVODTableManager& Manager, TVODTableManager& NewTableManager, std::set<TVODIndex*>& Kept) {
  TVODLocalSession& S = Manager.SessionManager();
  TVODBaseTable& NewTable = NewTableManager.Table();
  TVODIndexFile& From = *Manager.IndexFile();
  TVODIndexFile& To = *NewTableManager.IndexFile();
  // Only into the new, empty file of the same page size; otherwise every
  // index is built from the rows.
  if (Kept.empty() || From.PageSize() != To.PageSize() || To.LastPageNumber() != 0) {
    // Callers use Kept to decide what to skip, so a set left filled here would leave those indexes
    // without keys.
    Kept.clear();
    return true;
  }
  S.AlterStatusMessage(NewTable, u"Backing up indexes used for constraints");
  S.StartProgress();
  TFinally End{[&] { S.EndProgress(); }};
  NewTableManager.StartWriting();
  // Page for page through both caches, so that the new file's header and
  // counters stay its own.
  const int32_t Last = From.LastPageNumber();
  std::vector<uint8_t> Page(static_cast<size_t>(From.PageSize()));
  for (int32_t N = 1; N <= Last; ++N) {
    From.ReadPage(N, Page.data());
    // The free chain and the tree headers are taken over with their old page numbers, so page N
    // has to become page N. A single shift would make them point at other pages.
    const int32_t Number = To.AppendPage();
    if (Number != N) To.RaiseCorrupt(u"The copy of the index file lost its place");
    To.WritePage(Number, Page.data(), To.PageSize());
    if (!S.CheckProgressInterval(Percent(N, Last))) return false;
  }
  // Free pages were copied with the rest, links included; setting the head keeps them available in
  // the new file.
  To.SetNextFreeNumber(From.NextFreeNumber());
  TVODIndexManager& Old = *Manager.GetIndexManager();
  TVODIndexManager& New = *NewTableManager.GetIndexManager();
  // The roots in hand must be those of the pages just copied.
  Old.Resync();
  // One entry for each index of the new table, in its order. Entries of indexes that are not kept
  // stay as initialized.
  std::vector<TVODIndexManager::TCopiedTree> Trees(static_cast<size_t>(New.IndexCount()));
  std::set<int32_t> Taken;  // old index numbers whose trees stay
  for (int32_t k = 0; k < New.IndexCount(); ++k) {
    TVODIndex* Index = New.Index(k);
    if (Kept.count(Index) == 0) continue;
    for (int32_t j = 0; j < Old.IndexCount(); ++j) {
      // Matched by ID because the numbers can differ. If the old file has A, B, C and A is
      // dropped, B is number 0 in the new table but 1 in the old: Trees[0] takes Header(1), and 1
      // goes into Taken.
      if (Old.Index(j)->ID() != Index->ID()) continue;
      Trees[static_cast<size_t>(k)] = {true, Old.Header(j), Old.CollationVersion(j)};
      Taken.insert(j);
      break;
    }
  }
  // The page copy also brought the trees that no kept index claims. In the example of A, B and C,
  // A's tree is listed here, so that TakeCopiedTrees knows which copied pages belong to no index.
  std::vector<TVODIndexManager::TFreedTree> Freed;
  for (int32_t j = 0; j < Old.IndexCount(); ++j)
    if (Taken.count(j) == 0) Freed.push_back({Old.Index(j), Old.Header(j)});
  New.TakeCopiedTrees(Trees, Freed);
  NewTableManager.MarkFilesModified();
  return true;
}

// Leaves out the key indexes that AlterConstraints builds with checks, so after this step the
// index file may still lack them.
bool AlterIndexes(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  NewTableManager.StartWriting();
  const bool Result = CopyAndBuildIndexes(Manager, NewTableManager);
  if (Result) NewTableManager.MarkFilesModified();
  return Result;
}

// Checks one constraint against the rows and fills its index in the same walk. The index must be
// empty at the start. A violation is thrown at the first row that fails.
bool BuildConstraintIndex(TVODTableManager& NewTableManager, TVODRowsetManager& Rows, TVODConstraint& Constraint) {
  TVODLocalSession& S = NewTableManager.SessionManager();
  TVODBaseTable& Table = NewTableManager.Table();
  // Reset first, so that the flag read after the first walk speaks of this constraint and not of
  // an earlier one.
  Table.SetDelayedConstraintCheck(false);
  TVODRowsetRowValues Values(Rows, Table.Columns(), false);
  TVODIndex* Index = Constraint.EnforcingIndex();
  const int32_t Last = Rows.LastNumber();
  // The first walk checks and inserts keys; the second repeats only the foreign key check, when
  // all keys are in, and must not insert them again.
  auto Walk = [&](bool ForeignKeysOnly) {
    bool Result = true;
    for (int32_t N = 1; N <= Last && Result; ++N) {
      TVODRowsetRow* Row = Rows.GetRow(N, true, 1, Rows.MaxReadAheadBuffers());
      TFinally Give{[&] {
        Values.SetRow(nullptr);
        Rows.PutRow(Row);
      }};
      if (Row->Status() != kDeletedSlot) {
        Values.SetRow(Row);
        ForRow(NewTableManager, PrimaryKeyText(NewTableManager, Values), [&] {
          // Each row meets the keys of the rows before it, so of two equal
          // keys the later row is the one reported.
          NewTableManager.CheckConstraint(Constraint, Values, N, toInsertRow, ForeignKeysOnly);
          // Releases what the check locked before going to the next row, so that locks do not pile
          // up over a large table.
          NewTableManager.UnlockConstraintRows();
          if (!ForeignKeysOnly && Index != nullptr) NewTableManager.InsertIndexKey(Values, N, Index->Position());
        });
      }
      // The second walk reports no progress and cannot be stopped; it ends with true or an error.
      if (!ForeignKeysOnly) Result = S.CheckProgressInterval(Percent(N, Last));
    }
    return Result;
  };
  bool Result = Walk(false);
  if (Result && Table.DelayedConstraintCheck() && Constraint.ConstraintType() == kForeignKeyConstraint)
    Result = Walk(true);
  return Result;
}

// Returns at the first constraint that is stopped, leaving later ones without their indexes; the
// files are then not marked as modified here.
bool AlterConstraints(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  TVODLocalSession& S = Manager.SessionManager();
  TVODBaseTable& NewTable = NewTableManager.Table();
  TVODAlterStates State = NewTable.AlterState();
  TVODRowsetManager& Rows = SourceRows(Manager, NewTableManager);
  NewTableManager.StartWriting();
  bool Result = true;
  // Without index work before, the other indexes are not in the new file yet.
  if (!State.Contains(asRebuildAllIndexes) && !State.Contains(asIndexesAltered) && !State.Contains(asIndexesDropped))
    Result = CopyAndBuildIndexes(Manager, NewTableManager);
  for (int32_t i = 0; i < NewTable.Constraints().Count() && Result; ++i) {
    TVODConstraint& C = *NewTable.Constraints().Constraint(i);
    if (!BuiltByAlterConstraints(Manager.Table(), NewTable, C)) continue;
    // Only chooses the word in the status message; added and altered constraints are built the
    // same way.
    const bool Added = !OldTableHas(Manager.Table(), C);
    S.AlterStatusMessage(NewTable, (Added ? u"Adding " : u"Altering ") + C.TypeName() + u" " + C.Name());
    S.StartProgress();
    TFinally End{[&] { S.EndProgress(); }};
    Result = BuildConstraintIndex(NewTableManager, Rows, C);
  }
  if (Result) NewTableManager.MarkFilesModified();
  return Result;
}

// Changes the old manager's row file in place and copies no rows. Columns without a restart
// request keep their last value.
bool AlterIdentityColumns(TVODTableManager& Manager, TVODBaseTable& NewTable) {
  TVODColumns& Columns = NewTable.Columns();
  if (!Columns.HasIdentityColumns()) return true;
  for (int32_t i = 0; i < Columns.IdentityColumns().Count(); ++i) {
    TVODColumn* Column = Columns.IdentityColumns().Column(i);
    // The seed itself is stored as the last value: a seed of 100 sets it to 100, with no increment
    // taken off.
    if (Column->AlterRestartIdentity())
      Manager.GetRowsetManager()->SetLastValue(Column->Position(), Column->SeedValue());
  }
  return true;
}

// Copies the records whole instead of block by block, so the new table can store them with its own
// compression. An unpublished old table has nothing to move and counts as success.
bool AlterPublishedUpdates(TVODTableManager& Manager, TVODTableManager& NewTableManager) {
  TVODLocalSession& S = Manager.SessionManager();
  if (!Manager.Table().IsPublished()) return true;
  S.AlterStatusMessage(NewTableManager.Table(), u"Altering published updates");
  S.StartProgress();
  TFinally End{[&] { S.EndProgress(); }};
  TVODPublishedUpdatesManager& Old = *Manager.GetPublishedUpdatesManager();
  TVODMemoryStream Record(Manager.CharacterSet());
  const int32_t Last = Old.LastNumber();
  bool Result = true;
  int32_t Block = 1;
  while (Block <= Last && Result) {
    const int32_t First = Block;
    Manager.ReadPublishedUpdatesStream(Block, Record, Manager.Table().PublishCompression() > 0);
    NewTableManager.WritePublishedUpdatesStream(Record, NewTableManager.Table().PublishCompression());
    // The stream is reused, so it is emptied and rewound; otherwise bytes of this record could end
    // up in the next.
    Record.SetSize(0);
    Record.SetPosition(0);
    // Block may already lie past the end here: with Last at 4 and Block at 5 the share would be
    // 125, which Percent caps at 100.
    Result = S.CheckProgressInterval(Percent(Block, Last));
    // The read is expected to move Block on to the next record. If it did not, the loop would copy
    // the same record forever, so it ends here.
    if (Block <= First) break;
  }
  if (Result && NewTableManager.Table().IsPublished()) {
    // Carries the last time stamp over, since the copied records do not set it here.
    NewTableManager.GetPublishedUpdatesManager()->SetLastTimeStamp(Old.LastTimeStamp());
    NewTableManager.MarkFilesModified();
  }
  return Result;
}

// Stores the given value as it is, without computing it, and marks the files as modified because
// the table's checksum changed. Rows and indexes are not touched.
void SetTableCheckSum(TVODTableManager& Manager, uint32_t NewCheckSum) {
  Manager.Table().AssignCheckSum(NewCheckSum);
  Manager.MarkFilesModified();
}
