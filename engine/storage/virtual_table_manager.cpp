/*
 * Carries out inserts, updates and deletes on a table with its triggers run around the row
 * operation. Insert, Update and Delete first check the read-only state and the privilege; Update
 * and Delete then lock or refresh the row and keep a copy of the old one for the triggers.
 * RunWithTriggers takes the row operation as a callable and decides what runs before it, after it
 * and on failure. Scope guards give back the trigger state, the lock and the user on each way out,
 * in reverse order of their making. The rest words status messages and raises the table's errors.
 */
#include <cstring>
#include <exception>

#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/storage/table_manager.h"

namespace {

// Runs the closing step when the scope ends; a failure of the step does not
// hide the failure that is already on its way.
template <class Step>
struct TFinally {
  // Called once, from the destructor. A step that captures locals by reference needs them declared
  // before the guard, so that they outlive it.
  Step Run;
  // Whether a failure is on its way is asked only when the step fails:
  // asking at every scope's end cost each row posted a library call. A
  // destructor cannot pass the step's own failure on: with none already on
  // its way, that failure ends the program, as it always has.
  ~TFinally() {
    try {
      Run();
    } catch (...) {
      // The step's own exception is already caught here and isn't counted, so 0 means that no
      // other failure is unwinding.
      if (std::uncaught_exceptions() == 0) std::terminate();
    }
  }
};
// Lets a guard be written as TFinally Name{lambda} without naming the lambda's type.
template <class Step>
TFinally(Step) -> TFinally<Step>;

// Triggers, views and routines run as the configuration's system user.
struct TSystemUser {
  TVODLocalSession& Session;
  // The push comes before the switch, so that the pop in the destructor brings back the user who
  // was current before. Nested scopes unwind the same way.
  explicit TSystemUser(TVODLocalSession& S) : Session(S) {
    Session.PushCurrentUser();
    Session.SetSystemUserCurrent();
  }
  ~TSystemUser() { Session.PopCurrentUser(); }
};

constexpr int32_t kExecuteTriggerFunction = 153;

}  // namespace

void TVODLocalDatabase::CompileObject(TVODConfigObject& Object) { Object.Compile(); }

namespace {

// Text appears only in the starting line: for type name Table, name Shop, Text Rows and
// "Verifying" it reads "Verifying the Table Shop - Rows...". Doing, Work and Done are three forms
// of one verb, one for each state.
std::u16string StatusLine(TVODLocalSession::TVODStatusState State, TVODConfigObject& Object,
                          const std::u16string& Text, const char16_t* Doing, const char16_t* Work,
                          const char16_t* Done) {
  switch (State) {
    case TVODLocalSession::ssStart:
      return FormatEngineText(u"%s the %s %s...",
                              {Doing, Object.TypeName(), Text.empty() ? Object.Name() : Object.Name() + u" - " + Text});
    case TVODLocalSession::ssFailed:
      return FormatEngineText(u"The %s of the %s %s did not complete", {Work, Object.TypeName(), Object.Name()});
    case TVODLocalSession::ssDone:
      return FormatEngineText(u"The %s %s was %s successfully", {Object.TypeName(), Object.Name(), Done});
  }
  // A state outside the three cases gives an empty line.
  return {};
}

}  // namespace

void TVODLocalSession::VerifyStatusMessage(TVODStatusState State, TVODConfigObject& Object, const std::u16string& Text) {
  StatusMessage(StatusLine(State, Object, Text, u"Verifying", u"verify", u"verified"), false);
}

void TVODLocalSession::AlterStatusMessage(TVODStatusState State, TVODConfigObject& Object, const std::u16string& Text) {
  StatusMessage(StatusLine(State, Object, Text, u"Altering", u"alteration", u"altered"), false);
}
void TVODLocalDatabase::DecompileObject(TVODConfigObject& Object) { Object.Decompile(); }

// ============================================================ trigger state

TVODTriggerState::TVODTriggerState(TVODVirtualTableManager& Owner) : FOwner(&Owner) {}

// The values point at the kept row, so they are detached before either member is destroyed. They
// are null when Initialize did not get as far as making them.
TVODTriggerState::~TVODTriggerState() {
  if (FOldRowValues) FOldRowValues->SetRow(nullptr);
}

// Makes a private copy of the stored row, so that the triggers still see the old values after the
// operation has changed or removed that row.
void TVODTriggerState::Initialize(int32_t ExistingRowNumber) {
  TVODRowsetManager& Rows = *FOwner->GetRowsetManager();
  FOldRow = FOwner->CreateNewRow();
  FOldRowValues = std::make_unique<TVODRowsetRowValues>(Rows, FOwner->GetColumns(), true);
  FOldRowValues->SetRow(FOldRow.get());
  FOldRowValues->Clear();
  TVODRowsetRow* Stored = FOwner->GetRow(ExistingRowNumber, 0);
  // The borrowed row is given back even when Assign throws.
  TFinally Give{[&] { FOwner->PutRow(Stored); }};
  // The whole stored row is kept: which columns a trigger reads of the old
  // row is known only once its body is compiled.
  FOldRow->Assign(*Stored);
  // Attached again because Assign has replaced the contents the values were cleared over.
  FOldRowValues->SetRow(FOldRow.get());
}

// ======================================================= virtual table manager

TVODVirtualTableManager::TVODVirtualTableManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                 TVODVirtualTable& SchemaObjectToManage)
    : TVODSchemaObjectManager(OwnerDatabaseManager, SchemaObjectToManage), FVirtualTable(&SchemaObjectToManage) {}

TVODVirtualTableManager::~TVODVirtualTableManager() = default;

// System objects pass even when they are marked read-only.
void TVODVirtualTableManager::CheckReadOnly(const std::u16string& OperationName) {
  if (FVirtualTable->ReadOnly() && !FVirtualTable->SystemObject()) RaiseReadOnlyError(OperationName);
}

// Counts disabled triggers too: they are turned away only in ExecuteTrigger, so a table with
// nothing else still gets its old row copied.
bool TVODVirtualTableManager::HasTriggers() { return FVirtualTable->Triggers().Count() > 0; }

// Keeps one state for each operation under way, since a trigger may change the same table again.
// From no state, pushing A and then B leaves B current with null and A on the stack, and a pop
// makes A current again. The new state is complete before the stack is touched, so a failing
// Initialize leaves nothing to pop.
void TVODVirtualTableManager::PushTriggerState(int32_t ExistingRowNumber) {
  if (!HasTriggers()) return;
  auto Made = std::make_unique<TVODTriggerState>(*this);
  Made->Initialize(ExistingRowNumber);
  FTriggerStates.push_back(std::move(FTriggerState));
  FTriggerState = std::move(Made);
}

// The counterpart of PushTriggerState, with the same test for triggers, so the two stay paired
// only while the table doesn't gain its first trigger or lose its last in between.
void TVODVirtualTableManager::PopTriggerState() {
  if (!HasTriggers() || FTriggerStates.empty()) return;
  FTriggerState = std::move(FTriggerStates.back());
  FTriggerStates.pop_back();
}

void TVODVirtualTableManager::FreeTriggerStates() {
  FTriggerStates.clear();
  FTriggerState.reset();
  FTriggerStatesOpen = false;
}

// The condition is prepared only when there is one, the body every time. ResetTriggers must make
// the same choices, so that what was initialized here is what gets reset there.
void TVODVirtualTableManager::InitializeTriggers() {
  TVODTriggers& Triggers = FVirtualTable->Triggers();
  if (Triggers.Count() == 0 || FVirtualTable->Maintenance()) return;
  for (int32_t i = 0; i < Triggers.Count(); ++i) {
    TVODTrigger* T = Triggers.Trigger(i);
    if (!T->ConditionExpr().Expression().empty()) Evaluator().InitializeExpr(T->ConditionExpr());
    Evaluator().InitializeExpr(T->Definition());
  }
}

void TVODVirtualTableManager::ResetTriggers() {
  TVODTriggers& Triggers = FVirtualTable->Triggers();
  if (Triggers.Count() == 0 || FVirtualTable->Maintenance()) return;
  for (int32_t i = 0; i < Triggers.Count(); ++i) {
    TVODTrigger* T = Triggers.Trigger(i);
    if (!T->ConditionExpr().Expression().empty()) Evaluator().ResetExpr(T->ConditionExpr());
    Evaluator().ResetExpr(T->Definition());
  }
}

// Returns whether the trigger ran. Aborted and Retry are cleared first, so after a call they speak
// for this trigger alone, also when it is disabled, filtered out or throws.
bool TVODVirtualTableManager::ExecuteTrigger(TVODTrigger& Trigger, TVODTableOperation Operation,
                                             const EVODException* Exception, TVODRowValues* NewValues,
                                             TVODRowValues* OldValues, bool& Aborted, bool& Retry) {
  Aborted = false;
  Retry = false;
  if (!Trigger.Enabled()) return false;
  TVODTriggerColumns& Columns = Trigger.TriggerColumns();
  // A trigger with a column list runs on an update only if one of those columns really changed.
  // Without a list, or for other operations, this filter doesn't apply.
  if (Operation == toUpdateRow && Columns.Count() > 0) {
    // With a column list, an update trigger of any other action time doesn't run at all.
    if (Trigger.ActionTime() != 1 && Trigger.ActionTime() != 2) return false;
    if (NewValues == nullptr || OldValues == nullptr) return false;
    bool Changed = false;
    for (int32_t i = 0; i < Columns.Count() && !Changed; ++i) {
      TVODColumn* Column = Columns.TriggerColumn(i)->Column();
      // An entry without a column can't count as a change; a list of nothing else keeps the
      // trigger from running.
      if (Column == nullptr) continue;
      TVODRowValue* New = NewValues->Value(Column->Position());
      TVODRowValue* Old = static_cast<TVODRowValues*>(OldValues)->Value(Column->Position());
      const bool Flag = Trigger.ActionTime() == 1 ? New->Modified() : New->LastModified();
      // Being flagged isn't enough: setting 3 over 3 marks the value but compares equal. The
      // column's collation decides when texts are equal.
      if (Flag && New->Compare(*Old, 0, false, Column->Collation()) != 0) Changed = true;
    }
    if (!Changed) return false;
  }
  try {
    // Carries the inputs to the evaluator and brings back the trigger's wish to abort or retry.
    TVODTriggerCall Call;
    Call.Operation = Operation;
    Call.OldValues = OldValues;
    Call.NewValues = NewValues;
    Call.Exception = Exception;
    Call.LoadingUpdates = LoadingUpdates();
    const bool Ran = Evaluator().ExecuteTrigger(Trigger, *this, Call);
    Retry = Call.RetryAfterException;
    Aborted = Call.Aborted;
    return Ran;
  } catch (const std::exception& E) {
    // Logged here and then passed on unchanged, so that RunWithTriggers can still offer it to the
    // ERROR triggers.
    SessionManager().LogException(E, kExecuteTriggerFunction);
    throw;
  }
}

// Runs the list in order and stops at the first trigger that aborts. Retry is dropped, as it has a
// meaning only after a failure.
void TVODVirtualTableManager::ExecuteTriggers(int32_t ListIndex, TVODRowValues* OldValues,
                                              TVODRowValues* NewValues, TVODTableOperation Operation,
                                              bool& Aborted) {
  TSystemUser AsSystem(SessionManager());
  TVODReferencedTriggers& List = FVirtualTable->Triggers().List(static_cast<TVODTriggers::TList>(ListIndex));
  for (int32_t i = 0; i < List.Count(); ++i) {
    bool Retry = false;
    ExecuteTrigger(*List.Trigger(i), Operation, nullptr, NewValues, OldValues, Aborted, Retry);
    if (Aborted) return;
  }
}

bool TVODVirtualTableManager::ExecuteErrorTriggers(int32_t ListIndex, const EVODException& Exception,
                                                   TVODRowValues* OldValues, TVODRowValues* NewValues,
                                                   TVODTableOperation Operation, bool& Aborted, bool& Retry) {
  TSystemUser AsSystem(SessionManager());
  TVODReferencedTriggers& List = FVirtualTable->Triggers().List(static_cast<TVODTriggers::TList>(ListIndex));
  bool AnyRan = false;
  for (int32_t i = 0; i < List.Count(); ++i) {
    if (ExecuteTrigger(*List.Trigger(i), Operation, &Exception, NewValues, OldValues, Aborted, Retry)) AnyRan = true;
    // Stops at once because the next ExecuteTrigger call would clear both flags and lose the
    // request.
    if (Retry || Aborted) break;
  }
  return AnyRan;
}

// Returns whether the row operation was completed. An abort before it gives false, an abort after
// it gives true, and a failure that an ERROR trigger handled without a retry gives false or true
// by whether the row was already stored.
bool TVODVirtualTableManager::RunWithTriggers(int32_t Kind, TVODRowValues* OldValues, TVODRowValues* NewValues,
                                              TVODTableOperation Operation, TRowOperation RowOperation) {
  TVODTriggers& Triggers = FVirtualTable->Triggers();
  // A table without triggers has nothing to run around the row, nor any
  // ERROR trigger to hand a failure to.
  if (Triggers.Count() == 0) {
    RowOperation();
    return true;
  }
  // Each kind owns three lists in a row: before, after and error. Kinds 0 to 3 are insert, update,
  // delete and load, so the error list of an update is 1 * 3 + 2 = 5.
  auto ListOf = [&](int32_t Group) { return Kind * 3 + Group; };
  auto HasList = [&](int32_t Group) {
    return Triggers.Count() > 0 && Triggers.List(static_cast<TVODTriggers::TList>(ListOf(Group))).Count() > 0;
  };
  bool Result = false;
  // Once the row is stored, a retry asked by an ERROR trigger repeats only
  // what failed after it (the AFTER triggers): storing the row again would
  // add it twice.
  bool RowStored = false;
  bool Retry = false;
  do {
    Retry = false;
    try {
      bool Aborted = false;
      if (!RowStored) {
        if (HasList(0)) {
          ExecuteTriggers(ListOf(0), OldValues, NewValues, Operation, Aborted);
          if (Aborted) return Result;
        }
        RowOperation();
        Result = true;
        RowStored = true;
      }
      if (HasList(1)) {
        ExecuteTriggers(ListOf(1), OldValues, NewValues, Operation, Aborted);
        if (Aborted) return Result;
      }
    } catch (const EVODException& E) {
      // Without an ERROR list the original failure goes on to the caller. Exceptions that aren't
      // an EVODException never reach this handler.
      if (!HasList(2)) throw;
      bool Aborted = false;
      // A failure counts as handled only if at least one ERROR trigger ran; when all were disabled
      // or filtered out it is thrown on.
      if (!ExecuteErrorTriggers(ListOf(2), E, OldValues, NewValues, Operation, Aborted, Retry)) throw;
      if (Aborted) return Result;
    }
  } while (Retry);
  return Result;
}

bool TVODVirtualTableManager::LoadWithTriggers(TVODRowValues* OldValues, TVODRowValues* NewValues,
                                               const std::function<void()>& RowOperation) {
  // The LOAD lists follow the insert, update and delete ones.
  return RunWithTriggers(3, OldValues, NewValues, toLoadRow, TRowOperation(RowOperation));
}

// There is no old row, so the triggers get null old values and no trigger state is pushed.
bool TVODVirtualTableManager::Insert(TVODRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                                     int32_t& NewRowUpdateCounter, bool KeepExistingValues) {
  // Named once, as the update names its operation.
  static const std::u16string kOperation = u"INSERT";
  CheckReadOnly(kOperation);
  CheckObjectPrivilege(1, kOperation);
  auto Store = [&] { InsertRow(NewRowValues, NewRowNumber, NewRowVersion, NewRowUpdateCounter, KeepExistingValues); };
  return RunWithTriggers(0, nullptr, &NewRowValues, toInsertRow, TRowOperation(Store));
}

bool TVODVirtualTableManager::Update(void* ExistingRowOwner, TVODRowValues& ExistingRowValues,
                                     int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                                     int32_t& ExistingRowUpdateCounter) {
  // Named once: every row a cursor posts comes here, and the name is only
  // read when the update is refused.
  static const std::u16string kOperation = u"UPDATE";
  CheckReadOnly(kOperation);
  CheckObjectPrivilege(2, kOperation);
  // With nothing modified the row is neither locked nor stored, and no trigger runs.
  if (!ExistingRowValues.Modified()) return false;
  // Stays false under the other protocol, where the row is only refreshed, so the guard below
  // releases no lock that wasn't taken here.
  bool Locked = false;
  if (SessionManager().Settings().RowLockProtocol == rpOptimistic)
    Locked = LockAndRefresh(ExistingRowOwner, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter, false,
                            false, true);
  else
    RefreshLockedRow(ExistingRowOwner, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter);
  TFinally Release{[&] {
    if (Locked) Unlock(ExistingRowNumber);
  }};
  // Comes after the refresh, so that the copy is taken from the row as it stands under the lock.
  PushTriggerState(ExistingRowNumber);
  // Declared after Release and so run before it: the state is popped while the row is still
  // locked.
  TFinally Pop{[&] { PopTriggerState(); }};
  // Null on a table without triggers, where RunWithTriggers doesn't use it.
  TVODRowValues* Old = FTriggerState ? &FTriggerState->OldRowValues() : nullptr;
  auto Store = [&] { UpdateRow(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter); };
  return RunWithTriggers(1, Old, &ExistingRowValues, toUpdateRow, TRowOperation(Store));
}

// Unlike Update, this locks the row under either protocol and has no early return for unmodified
// values.
bool TVODVirtualTableManager::Delete(void* ExistingRowOwner, TVODRowValues& ExistingRowValues,
                                     int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                                     int32_t& ExistingRowUpdateCounter) {
  // Named once, as the update names its operation.
  static const std::u16string kOperation = u"DELETE";
  CheckReadOnly(kOperation);
  CheckObjectPrivilege(3, kOperation);
  // A row changed by someone else since it was read is never deleted.
  const bool Locked = LockAndRefresh(ExistingRowOwner, ExistingRowNumber, ExistingRowVersion,
                                     ExistingRowUpdateCounter, false, true, true);
  TFinally Release{[&] {
    if (Locked) Unlock(ExistingRowNumber);
  }};
  PushTriggerState(ExistingRowNumber);
  TFinally Pop{[&] { PopTriggerState(); }};
  TVODRowValues* Old = FTriggerState ? &FTriggerState->OldRowValues() : nullptr;
  auto Remove = [&] { DeleteRow(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter); };
  // The new values are null, so a trigger has only the old row to read.
  return RunWithTriggers(2, Old, nullptr, toDeleteRow, TRowOperation(Remove));
}

namespace {
// The table's type name and name fill the first two places of the template, and Extra fills those
// after them in order. A template must have its places in that order.
[[noreturn]] void RaiseTableError(TVODVirtualTable& Table, int32_t Code, std::u16string_view Template,
                                  std::vector<std::u16string> Extra = {}) {
  std::vector<std::u16string> Args{Table.TypeName(), Table.Name()};
  for (auto& E : Extra) Args.push_back(std::move(E));
  throw EVODException(Code, FormatEngineText(Template, Args));
}
}  // namespace

void TVODVirtualTableManager::RaiseLockRowError() {
  RaiseTableError(*FVirtualTable, 1005, u"Cannot lock the row in the %s %s");
}
void TVODVirtualTableManager::RaiseUnlockRowError() {
  RaiseTableError(*FVirtualTable, 1006, u"Cannot unlock the row in the %s %s");
}
void TVODVirtualTableManager::RaiseRowDeletedError() {
  RaiseTableError(*FVirtualTable, 1007, u"The row has been deleted since last cached for the %s %s");
}
void TVODVirtualTableManager::RaiseRowModifiedError() {
  RaiseTableError(*FVirtualTable, 1008, u"The row has been modified since last cached for the %s %s");
}
void TVODVirtualTableManager::RaiseRowNotVisibleError() {
  RaiseTableError(*FVirtualTable, 1010, u"The row is no longer visible in the %s %s");
}
// The operation name goes in as the extra argument and ends up in the brackets, for example
// "(INSERT)".
void TVODVirtualTableManager::RaiseReadOnlyError(const std::u16string& OperationName) {
  RaiseTableError(*FVirtualTable, 403, u"The %s %s is read-only and this operation cannot be performed (%s)",
                  {OperationName});
}
