/*
 * Wraps the calls of a migrator module in a catalog object and drives them in the order that turns
 * a foreign database into SQL statements for the target. Each TVODMigrator query opens the module
 * first, so it needs a module to be set but no earlier open; none of the queries closes it again.
 * TVODMigration fetches one statement at a time as text, passes it to the ExecuteStatement
 * callback, and closes the module on success and on error alike.
 */
#include "engine/catalog/migrators.h"

#include "engine/catalog/modules.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"

namespace {
// Names go in double quotes, while the description in GetCreateSQL is a text literal in single
// quotes.
std::u16string QuoteName(std::u16string_view Name) { return QuoteText(Name, u'"'); }
}  // namespace

// Without an owner there is no character set to ask for, so the parameter list is built with 1.
TVODMigrator::TVODMigrator(TVODConfig* OwnerConfig)
    : TVODConfigObject(OwnerConfig),
      FClient(*this, kModuleMigrator),
      FParamValues(std::make_unique<TVODParamValues>(OwnerConfig != nullptr ? OwnerConfig->CharacterSet() : 1)) {}

// Defined here because the header only forward-declares TVODParamValues, and the unique_ptr needs
// the complete type to delete it.
TVODMigrator::~TVODMigrator() = default;

// Migrate uses the answer to choose between its two orders of calls.
bool TVODMigrator::ObjectMigrator() {
  OpenModule();
  return Module()->ObjectMigratorModule();
}

void TVODMigrator::GetParams() {
  OpenModule();
  // Emptied first so that the list holds what this call reports. Values assigned but not yet sent
  // with SetParams are lost here.
  FParamValues->RemoveAll();
  Module()->CallGetParams(ModuleHandle(), *FParamValues);
}

void TVODMigrator::SetParams() {
  OpenModule();
  Module()->CallSetParams(ModuleHandle(), *FParamValues);
}

void TVODMigrator::GetObjectNames(TVODStringsList& ObjectNames) {
  OpenModule();
  // The name queries all clear the caller's list first, which lets Migrate reuse one list for
  // several of them.
  ObjectNames.Clear();
  Module()->CallGetObjectNames(ModuleHandle(), ObjectNames);
}

// PostCreate selects the pass: false asks for the statement that creates the object, true for one
// that completes it after the data is in, which may be empty. For a table Orders these could be a
// CREATE TABLE and then an ALTER TABLE that adds the primary key.
void TVODMigrator::GetCreateObjectStatement(const std::u16string& ObjectName, const std::u16string& ObjectType,
                                            bool PostCreate, std::u16string& CreateObjectStatement) {
  OpenModule();
  Module()->CallGetCreateObjectStatement(ModuleHandle(), ObjectName, ObjectType, PostCreate, CreateObjectStatement);
}

void TVODMigrator::GetTableNames(TVODStringsList& TableNames) {
  OpenModule();
  TableNames.Clear();
  Module()->CallGetTableNames(ModuleHandle(), TableNames);
}
void TVODMigrator::GetViewNames(TVODStringsList& ViewNames) {
  OpenModule();
  ViewNames.Clear();
  Module()->CallGetViewNames(ModuleHandle(), ViewNames);
}
void TVODMigrator::GetFunctionNames(TVODStringsList& FunctionNames) {
  OpenModule();
  FunctionNames.Clear();
  Module()->CallGetFunctionNames(ModuleHandle(), FunctionNames);
}
void TVODMigrator::GetProcedureNames(TVODStringsList& ProcedureNames) {
  OpenModule();
  ProcedureNames.Clear();
  Module()->CallGetProcedureNames(ModuleHandle(), ProcedureNames);
}
void TVODMigrator::GetIndexNames(const std::u16string& TableName, TVODStringsList& IndexNames) {
  OpenModule();
  IndexNames.Clear();
  Module()->CallGetIndexNames(ModuleHandle(), TableName, IndexNames);
}
void TVODMigrator::GetTriggerNames(const std::u16string& TableName, TVODStringsList& TriggerNames) {
  OpenModule();
  TriggerNames.Clear();
  Module()->CallGetTriggerNames(ModuleHandle(), TableName, TriggerNames);
}
void TVODMigrator::GetCreateTableStatement(const std::u16string& TableName, std::u16string& Statement) {
  OpenModule();
  Module()->CallGetCreateTableStatement(ModuleHandle(), TableName, Statement);
}
void TVODMigrator::GetCreateViewStatement(const std::u16string& ViewName, std::u16string& Statement) {
  OpenModule();
  Module()->CallGetCreateViewStatement(ModuleHandle(), ViewName, Statement);
}
void TVODMigrator::GetCreateFunctionStatement(const std::u16string& FunctionName, std::u16string& Statement) {
  OpenModule();
  Module()->CallGetCreateFunctionStatement(ModuleHandle(), FunctionName, Statement);
}
void TVODMigrator::GetCreateProcedureStatement(const std::u16string& ProcedureName, std::u16string& Statement) {
  OpenModule();
  Module()->CallGetCreateProcedureStatement(ModuleHandle(), ProcedureName, Statement);
}
void TVODMigrator::GetCreateIndexStatement(const std::u16string& TableName, const std::u16string& IndexName,
                                           std::u16string& Statement) {
  OpenModule();
  Module()->CallGetCreateIndexStatement(ModuleHandle(), TableName, IndexName, Statement);
}
void TVODMigrator::GetCreateTriggerStatement(const std::u16string& TableName, const std::u16string& TriggerName,
                                             std::u16string& Statement) {
  OpenModule();
  Module()->CallGetCreateTriggerStatement(ModuleHandle(), TableName, TriggerName, Statement);
}
// The module's own announcement; CopyRows takes it as an upper limit and not as a promise.
void TVODMigrator::GetRowsToInsert(const std::u16string& TableName, int32_t& RowsToInsert) {
  OpenModule();
  Module()->CallGetRowsToInsert(ModuleHandle(), TableName, RowsToInsert);
}
// No row number is passed, so the module has to keep its own position and move on with each call.
// An empty statement means that there are no more rows.
void TVODMigrator::GetInsertStatement(const std::u16string& TableName, std::u16string& InsertStatement) {
  OpenModule();
  Module()->CallGetInsertStatement(ModuleHandle(), TableName, InsertStatement);
}

void TVODMigrator::ResetDependencies() {
  TVODConfigObject::ResetDependencies();
  FClient.ForgetModule();
}

int64_t TVODMigrator::GetMemorySize() const {
  return TVODConfigObject::GetMemorySize() + 2 * static_cast<int64_t>(ModuleName().size());
}

void TVODMigrator::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODConfigObject::Assign(FromObject, CopyReferences);
  // Only the module's name is taken over; the other migrator's handle and parameter values are
  // not.
  if (const auto* From = dynamic_cast<const TVODMigrator*>(&FromObject)) FClient.StoreModuleName(From->ModuleName());
}

bool TVODMigrator::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  // Module names are compared without regard to case, and parameter values play no part.
  if (const auto* Other = dynamic_cast<const TVODMigrator*>(&ObjectToCompare))
    return SameTextIgnoreCase(ModuleName(), Other->ModuleName());
  return true;
}

void TVODMigrator::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODConfigObject::Save(Stream, CRCOnly);
  // Written in the CRC form too, so a change of module name changes that form.
  Stream.WriteString(ModuleName());
}

void TVODMigrator::Load(TVODMemoryStream& Stream) {
  TVODConfigObject::Load(Stream);
  std::u16string Name;
  Stream.ReadString(Name);
  // The name goes in first, then the module reference is dropped, so that one found under an
  // earlier name is not used with the new one.
  FClient.StoreModuleName(std::move(Name));
  FClient.ForgetModule();
}

// Needs a module to be set, because the name is read from the module object and not from the
// stored name. The flags make no difference to the text.
std::u16string TVODMigrator::GetCreateSQL(bool, bool, bool) {
  std::u16string Result =
      u"CREATE MIGRATOR " + QuoteName(Name()) + kSQLLineBreak + u"MODULE " + QuoteName(Module()->Name());
  const std::u16string Description = TrimSQLText(this->Description());
  // A description that is empty after trimming adds no clause.
  if (!Description.empty()) Result += kSQLLineBreak + (u"DESCRIPTION " + QuoteText(Description, u'\''));
  return Result;
}

std::u16string TVODMigrator::GetDropSQL(bool, bool) { return u"DROP MIGRATOR " + QuoteName(Name()); }

std::unique_ptr<TVODConfigObject> TVODMigrators::CreateMember() { return std::make_unique<TVODMigrator>(Config()); }

// ============================================================ migration

void TVODMigration::Execute(const std::u16string& Statement) {
  // Without a callback the statements are dropped, yet Migrate still makes its module calls.
  if (ExecuteStatement) ExecuteStatement(Statement);
}

// Copies at most the announced number of rows and ends early on a refusal from Progress or an
// empty statement. If 3 rows are announced and the third statement is empty, two inserts run.
// Ending early concerns this table alone; the migration goes on.
void TVODMigration::CopyRows(TVODMigrator& Migrator, const std::u16string& TableName) {
  int32_t RowsToInsert = 0;
  Migrator.GetRowsToInsert(TableName, RowsToInsert);
  for (int32_t Row = 1; Row <= RowsToInsert; ++Row) {
    // Asked before the statement is fetched, so a refused row is never requested from the module.
    if (Progress && !Progress(TableName, Row, RowsToInsert)) break;
    std::u16string Statement;
    Migrator.GetInsertStatement(TableName, Statement);
    if (Statement.empty()) break;
    Execute(Statement);
  }
}

// Migrate calls this after the table's rows are in, so the inserts need not maintain these indexes
// and do not fire these triggers.
void TVODMigration::CreateIndexesAndTriggers(TVODMigrator& Migrator, const std::u16string& TableName) {
  TVODStringsList Names;
  Migrator.GetIndexNames(TableName, Names);
  for (int32_t i = 0; i < Names.Count(); ++i) {
    std::u16string Statement;
    Migrator.GetCreateIndexStatement(TableName, Names.Strings(i), Statement);
    Execute(Statement);
  }
  Migrator.GetTriggerNames(TableName, Names);
  for (int32_t i = 0; i < Names.Count(); ++i) {
    std::u16string Statement;
    Migrator.GetCreateTriggerStatement(TableName, Names.Strings(i), Statement);
    Execute(Statement);
  }
}

void TVODMigration::Migrate(TVODMigrator& Migrator, bool MigrateData) {
  try {
    Migrator.OpenModule();
    Migrator.GetParams();
    // Has to lie between the two calls: GetParams empties the list, so values assigned earlier
    // would be lost, and SetParams then sends the filled list to the module.
    if (AssignParams) AssignParams(Migrator.ParamValues());
    Migrator.SetParams();
    if (Migrator.ObjectMigrator()) {
      TVODStringsList Objects;
      Migrator.GetObjectNames(Objects);
      // First pass: every object is created, in the module's order, before any row is copied.
      for (int32_t i = 0; i < Objects.Count(); ++i) {
        std::u16string Statement;
        Migrator.GetCreateObjectStatement(Objects.GetName(i), Objects.GetValueFromIndex(i), false, Statement);
        Execute(Statement);
      }
      // The type is matched ignoring case, so an entry such as Orders=table counts as a table as
      // well.
      auto IsTable = [&](int32_t i) { return SameTextIgnoreCase(Objects.GetValueFromIndex(i), u"TABLE"); };
      if (MigrateData)
        for (int32_t i = 0; i < Objects.Count(); ++i)
          if (IsTable(i)) CopyRows(Migrator, Objects.GetName(i));
      // A separate loop, so that indexes and triggers wait until all tables have their rows; a
      // trigger on one table could otherwise fire while another is being filled.
      for (int32_t i = 0; i < Objects.Count(); ++i)
        if (IsTable(i)) CreateIndexesAndTriggers(Migrator, Objects.GetName(i));
      // Last pass: the list is fetched again and each object is asked for its completion. Many
      // objects may have none, hence the test for an empty statement.
      Migrator.GetObjectNames(Objects);
      for (int32_t i = 0; i < Objects.Count(); ++i) {
        std::u16string Statement;
        Migrator.GetCreateObjectStatement(Objects.GetName(i), Objects.GetValueFromIndex(i), true, Statement);
        if (!Statement.empty()) Execute(Statement);
      }
    } else {
      // Here each table is finished, with its rows, indexes and triggers, before the next one is
      // created. Views, functions and procedures follow, when the tables they may refer to exist.
      TVODStringsList Names;
      Migrator.GetTableNames(Names);
      for (int32_t i = 0; i < Names.Count(); ++i) {
        std::u16string Statement;
        Migrator.GetCreateTableStatement(Names.Strings(i), Statement);
        Execute(Statement);
        if (MigrateData) CopyRows(Migrator, Names.Strings(i));
        CreateIndexesAndTriggers(Migrator, Names.Strings(i));
      }
      Migrator.GetViewNames(Names);
      for (int32_t i = 0; i < Names.Count(); ++i) {
        std::u16string Statement;
        Migrator.GetCreateViewStatement(Names.Strings(i), Statement);
        Execute(Statement);
      }
      Migrator.GetFunctionNames(Names);
      for (int32_t i = 0; i < Names.Count(); ++i) {
        std::u16string Statement;
        Migrator.GetCreateFunctionStatement(Names.Strings(i), Statement);
        Execute(Statement);
      }
      Migrator.GetProcedureNames(Names);
      for (int32_t i = 0; i < Names.Count(); ++i) {
        std::u16string Statement;
        Migrator.GetCreateProcedureStatement(Names.Strings(i), Statement);
        Execute(Statement);
      }
    }
  } catch (...) {
    // The inner try keeps a failing close from replacing the exception being handled.
    try {
      Migrator.CloseModule();
    } catch (...) {
      // The migration's own error is the one to report.
      NoteDroppedError("TVODMigration::Migrate");
    }
    // The inner handler has ended by now, so this rethrows the migration's error and not the one
    // from closing.
    throw;
  }
  // Outside the try, so an error from this close reaches the caller and does not lead to a second
  // close.
  Migrator.CloseModule();
}
