// The information schema of a database: 25 read-only tables in the
// catalog's "Information" schema that show the catalog as rows. They are
// registered once per database manager and filled on demand, as the System
// user, from this session's catalog, with what the reading user may see.

#include <memory>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/table_load_class.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/users.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"

namespace {

// Each table pairs a layout, given by its load class, with a loader method that turns catalog
// objects into rows. PopulateInformationTable drives a fill: it remembers the reading user,
// switches to the system user, publishes the table manager and the reader in two fields, and runs
// the loader inside a batch update. The loaders take both fields from there, so they must run
// through that method. Each loader walks one catalog collection, drops what the reader may not see
// and posts one TInformationRow per entry. InformationTableChanged only clears the loaded flag,
// which makes a table due for another fill.
constexpr char16_t kInformationSchemaName[] = u"Information";

// One new row of the table being filled: columns are found by name, and a
// column that is never set stays NULL.
class TInformationRow {
 public:
  // Members are initialised in their declared order, manager, slot, values, whatever order is
  // written here. The constructor inserts nothing: a row that goes out of scope without Post never
  // reaches the table.
  explicit TInformationRow(TVODTableManager& Manager)
      : FManager(Manager),
        FSlot(Manager.CreateNewRow()),
        FValues(std::make_unique<TVODRowsetRowValues>(*Manager.GetRowsetManager(), Manager.Table().Columns(), false)) {
    // The values must be attached to the new slot before they are cleared, because Clear works on
    // the attached row. Clearing is what makes a column that no loader sets read as NULL.
    FValues->SetRow(FSlot.get());
    FValues->Clear();
  }

  // Column must be a name from the table's own layout, as the found column is dereferenced at
  // once. The names written in the loaders therefore have to stay in step with the load classes:
  // renaming a column in one place only breaks the fill when it runs, not when it compiles.
  TVODValue& operator[](const std::u16string& Column) {
    return *FValues->Items(FValues->Columns().FindByName(Column, true)->Position());
  }
  // An empty text stays NULL.
  void Text(const std::u16string& Column, const std::u16string& Value) {
    // The column is not even looked up for an empty text. Loaders rely on this to pass on names,
    // descriptions and scripts without testing them first.
    if (!Value.empty()) (*this)[Column].SetAsString(Value);
  }
  // Unlike Text, this writes whatever it is given, so 0 is stored as 0. A loader that wants NULL
  // for a number or a flag must leave the call out.
  void Integer(const std::u16string& Column, int32_t Value) { (*this)[Column].SetAsInteger(Value); }
  void Boolean(const std::u16string& Column, bool Value) { (*this)[Column].SetAsBoolean(Value); }
  void Post() {
    // Insert wants three variables for the numbers of the row; a fill has no use for them, so they
    // are dropped here.
    int32_t Number = 0, Version = 0, Counter = 0;
    FManager.Insert(*FValues, Number, Version, Counter);
  }

 private:
  TVODTableManager& FManager;
  // Declared before FValues, which is handed its raw pointer: members are destroyed in reverse
  // order, so the row outlives the values attached to it.
  std::unique_ptr<TVODRowsetRow> FSlot;
  std::unique_ptr<TVODRowsetRowValues> FValues;
};

// "check constraint" -> "Check Constraint".
std::u16string CapitalizedWords(const std::u16string& Text) {
  // Works on a copy, so the catalog's own text stays as it is.
  std::u16string Result = Text;
  bool Start = true;
  // Start is true for the first character and for the one right after a space. In "check
  // constraint" the letters at 0 and 6 are raised, the second because the space at 5 set Start
  // again. Only a to z are changed, and only a space begins a word: "a-b" becomes "A-b".
  for (char16_t& C : Result) {
    if (Start && C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
    Start = C == u' ';
  }
  return Result;
}

// The numbers are the index's own type codes, which LoadIndexes also tests directly: 1 to 3 may
// have an owning constraint and 4 has the text index columns. A new code needs a look at both
// places. An unknown code gives an empty text, which Text turns into NULL.
std::u16string IndexTypeName(int32_t IndexType) {
  switch (IndexType) {
    case 0: return u"Index";
    case 1: return u"Primary Key";
    case 2: return u"Foreign Key";
    case 3: return u"Unique";
    case 4: return u"Text Index";
    default: return {};
  }
}

// Uses the same words as IndexTypeName for keys and unique constraints, so the Type of a
// constraint can be compared with the Type of the index that enforces it. An unlisted type shows
// as NULL.
std::u16string ConstraintTypeText(int32_t ConstraintType) {
  switch (ConstraintType) {
    case kPrimaryKey: return u"Primary Key";
    case kForeignKey: return u"Foreign Key";
    case kUniqueKey: return u"Unique";
    case kCheckConstraint: return u"Check";
    default: return {};
  }
}

// Code 0 is a real mode with a text of its own, "Unknown"; a code outside 0 to 3 gives an empty
// text and so NULL. The two cases stay apart in the table.
std::u16string ParamModeName(int32_t ParamType) {
  switch (ParamType) {
    case 0: return u"Unknown";
    case 1: return u"In";
    case 2: return u"Out";
    case 3: return u"InOut";
    default: return {};
  }
}

// The nearest privileged object holding Object (itself included).
TVODPrivilegedConfigObject* PrivilegedHolder(TVODConfigObject* Object) {
  // Climbs from the object through its parents and stops at the first one that carries privileges.
  // A column, for example, that carries none itself is judged by the first object above it that
  // does.
  for (TVODConfigObject* O = Object; O != nullptr; O = O->Parent())
    if (auto* P = dynamic_cast<TVODPrivilegedConfigObject*>(O)) return P;
  // No object in the chain has privileges. SelectionRowVisible takes this as hidden for anyone but
  // an administrator.
  return nullptr;
}

}  // namespace

// ============================================================ registration

TVODBaseTable& TVODLocalDatabaseManager::AddInformationTable(const TVODTableLoadClass& LoadClass,
                                                             TVODInformationLoadMethod LoadMethod) {
  // Layout and loader are tied together here, once per table. The table is set up completely
  // before it joins the schema, so nothing that walks the schema's tables meets a half-made one.
  TVODSchema& Schema = *FCatalog->InformationSchema();
  std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject();
  // Keeps a typed pointer to the new object, because Member gives up ownership below while the
  // table is still needed for the return value.
  auto* Table = static_cast<TVODBaseTable*>(Member.get());
  Table->SetName(LoadClass.TableName());
  Table->SetInternalName(LoadClass.TableName());
  Table->SetDynamicCreation(true);
  Table->SetSystemObject(true);
  Table->SetTemporary(true);
  Table->SetReadOnly(true);
  Table->SetTableLoadClass(LoadClass);
  // The closure holds this manager and a pointer to one of its methods. The table must therefore
  // not be loaded once the manager is gone.
  Table->SetTableLoadMethod([this, LoadMethod](TVODBaseTable& TableToLoad) { (this->*LoadMethod)(TableToLoad); });
  Table->SetAlwaysLoadTable(false);
  Table->SetNonCatalogTableLoad(false);
  // Starts as not loaded, so the rows are produced at first use and registration costs no walk
  // through the catalog.
  Table->SetTableLoaded(false);
  // Ownership moves to the schema's collection here. Member is empty afterwards, and only the
  // typed pointer may be used.
  Schema.Tables().Add(std::move(Member));
  return *Table;
}

void TVODLocalDatabaseManager::CreateInformationSchema() {
  // A second call must not set the pending callback again, since the tables may already be
  // registered and would then be added twice.
  if (FInformationSchemaCreated) return;
  FInformationSchemaCreated = true;
  // Registered when something first looks at the schema's tables (a query
  // naming one, the session's list of tables, a schema comparison): most
  // opens never do, and registering the 25 tables (and freeing them at
  // close) was a tenth of the shop's open. They start not loaded either way.
  FCatalog->InformationSchema()->SetPendingTables([this] { RegisterInformationTables(); });
}

// Runs from the callback set in CreateInformationSchema. Each entry names the class that defines
// the columns and the method that fills them; the two must agree, because the loaders address
// columns by name. A new table needs an entry here, a loader, and a layout holding every name that
// loader writes.
void TVODLocalDatabaseManager::RegisterInformationTables() {
  TVODConfig* Config = FCatalog->Config();
  TVODSchema* Default = FCatalog->DefaultSchema();
  using M = TVODLocalDatabaseManager;
  // The schema's selection and difference name their tables; the layouts
  // are those of any selection and difference.
  AddInformationTable(TVODTableLoadClass(u"SchemaObjects",
                                         [Config, Default](TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
                                           // The selection is a temporary, built only to lay out
                                           // the columns. The objects shown as rows come from the
                                           // default schema's own selection when LoadSchemaObjects
                                           // runs.
                                           TVODSchemaObjects(Config, Default).BuildTable(CatalogToUse, TableToUse);
                                         }),
                      &M::LoadSchemaObjects);
  AddInformationTable(TableLoadClassOf<TVODSchemaDifference>(Config), &M::LoadSchemaDifference);
  AddInformationTable(TableLoadClassOf<TVODDependencies>(Config), &M::LoadDependencies);
  AddInformationTable(TableLoadClassOf<TVODBaseTables>(Config), &M::LoadTables);
  AddInformationTable(TableLoadClassOf<TVODTemporaryTables>(Config), &M::LoadTemporaryTables);
  AddInformationTable(TableLoadClassOf<TVODTablePrivileges>(Config), &M::LoadTablePrivileges);
  AddInformationTable(TableLoadClassOf<TVODColumns>(Config), &M::LoadTableColumns);
  AddInformationTable(TableLoadClassOf<TVODConstraints>(Config), &M::LoadConstraints);
  AddInformationTable(TableLoadClassOf<TVODConstraintColumns>(Config), &M::LoadConstraintColumns);
  AddInformationTable(TableLoadClassOf<TVODIndexes>(Config), &M::LoadIndexes);
  AddInformationTable(TableLoadClassOf<TVODIndexColumns>(Config), &M::LoadIndexColumns);
  AddInformationTable(TableLoadClassOf<TVODTriggers>(Config), &M::LoadTriggers);
  AddInformationTable(TableLoadClassOf<TVODTriggerColumns>(Config), &M::LoadTriggerColumns);
  AddInformationTable(TableLoadClassOf<TVODViews>(Config), &M::LoadViews);
  AddInformationTable(TableLoadClassOf<TVODTemporaryViews>(Config), &M::LoadTemporaryViews);
  AddInformationTable(TableLoadClassOf<TVODViewPrivileges>(Config), &M::LoadViewPrivileges);
  AddInformationTable(TableLoadClassOf<TVODViewColumns>(Config), &M::LoadViewColumns);
  AddInformationTable(TableLoadClassOf<TVODViewIndexes>(Config), &M::LoadViewIndexes);
  AddInformationTable(TableLoadClassOf<TVODViewIndexColumns>(Config), &M::LoadViewIndexColumns);
  AddInformationTable(TableLoadClassOf<TVODProcedures>(Config), &M::LoadProcedures);
  AddInformationTable(TableLoadClassOf<TVODProcedurePrivileges>(Config), &M::LoadProcedurePrivileges);
  AddInformationTable(TableLoadClassOf<TVODProcedureParams>(Config), &M::LoadProcedureParams);
  AddInformationTable(TableLoadClassOf<TVODFunctions>(Config), &M::LoadFunctions);
  AddInformationTable(TableLoadClassOf<TVODFunctionPrivileges>(Config), &M::LoadFunctionPrivileges);
  AddInformationTable(TableLoadClassOf<TVODFunctionParams>(Config), &M::LoadFunctionParams);
}

// Marks one table, or all of them when TableName is empty, as due for a new fill. Rows already in
// the table are left alone; they are emptied when PopulateInformationTable runs next. The name is
// compared without regard to case, and a name that matches nothing has no effect.
void TVODLocalDatabaseManager::InformationTableChanged(const std::u16string& TableName) {
  // Tested before the schema is touched: until CreateInformationSchema has run there is no table
  // that could hold old rows.
  if (!FInformationSchemaCreated) return;
  // Tables not registered yet will be, not loaded.
  if (FCatalog->InformationSchema()->TablesPending()) return;
  // Asked for only after the pending test above. Looking at the tables is what triggers their
  // registration, and a mere change notice should not cause that.
  TVODBaseTables& Tables = FCatalog->InformationSchema()->Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (TableName.empty() || SameTextIgnoreCase(Table->Name(), TableName)) Table->SetTableLoaded(false);
  }
}

// ============================================================ filling

void TVODLocalDatabaseManager::ReadCatalogSource() {
  // Nothing happens between the two calls, so whatever effect this has comes from the catalog
  // manager's own handling of a read. The calls must stay paired.
  FCatalogManager->BeginRead();
  FCatalogManager->EndRead();
}

// The only place that sets the two fields the loaders read. Their old values are kept in locals
// and put back on every way out, so a fill started during another fill hands the outer one its own
// manager and reader again.
void TVODLocalDatabaseManager::PopulateInformationTable(TVODTableManager& TableManager) {
  TVODLocalSessionManager& S = *FSessionManager;
  TVODBaseTable& Table = TableManager.Table();
  // The rows are inserted without privilege checks; the user who was
  // current decides what they show.
  TVODUser* Reader = S.CurrentUser();
  // The reader is fetched before this push and before the switch to the system user. Fetched
  // later, it would be the system user, and the rows would show what that user may see.
  S.PushCurrentUser();
  TVODTableManager* PreviousManager = FInformationTableManager;
  TVODUser* PreviousReader = FInformationUser;
  // Shared by the normal and the failing way out. The user is popped last, once the fields are
  // back, and exactly one pop answers the one push above.
  auto Restore = [&] {
    FInformationTableManager = PreviousManager;
    FInformationUser = PreviousReader;
    S.PopCurrentUser();
  };
  try {
    // Inside the try, so that a failure in the switch itself still restores the pushed user.
    S.SetCurrentUser(FCatalog->Config()->SystemUser());
    FInformationTableManager = &TableManager;
    FInformationUser = Reader;
    // Emptying and refilling share one batch, so a failing loader leads to AbortBatchUpdate for
    // the removal of the old rows as well as for the new ones.
    TableManager.BeginBatchUpdate();
    try {
      TableManager.Empty(true);
      // A table without a load method is not an error: it is emptied, the batch ends and the table
      // counts as loaded with no rows.
      if (Table.TableLoadMethod()) Table.TableLoadMethod()(Table);
      TableManager.EndBatchUpdate();
    } catch (...) {
      try {
        TableManager.AbortBatchUpdate();
      } catch (...) {
        // The fill's own failure is on its way; the batch that will not abort
        // is rolled back with the table's close.
        NoteDroppedError("TVODLocalDatabaseManager::PopulateInformationTable");
      }
      // Passes the first failure on to the outer handler, which restores the state. An error
      // raised by the abort has been noted above and does not replace it.
      throw;
    }
    // Reached only after the batch has ended. After a failure the flag is not set here, so a table
    // that was not loaded stays that way and can be filled again.
    Table.SetTableLoaded(true);
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

namespace {

// What the reading user may see, and the texts only some may read.
class TInformationReader {
 public:
  // The administrator question is answered once per loader call and kept, as the tests below ask
  // it for every object and every grant.
  TInformationReader(TVODLocalSessionManager& Session, TVODUser* User)
      : FUser(User), FAdministrator(Session.IsAdministrator(User)) {}

  bool Administrator() const { return FAdministrator; }
  TVODUser* User() const { return FUser; }

  // An administrator sees every object without it being asked. For others the object decides, and
  // the user passed is the reader, not the system user who is current during the fill.
  bool Visible(TVODPrivilegedConfigObject& Object) const { return FAdministrator || Object.ObjectVisible(FUser); }
  // Definitions and scripts of views and routines.
  bool MaySeeDefinition(TVODPrivilegedConfigObject& Object) const {
    // The order matters: administrators pass first, then a missing user is turned away before its
    // name is needed below.
    if (FAdministrator) return true;
    if (FUser == nullptr) return false;
    if (Object.Owner() == FUser) return true;
    // The owner may be known by name without being the same object in memory, so names are
    // compared as well, ignoring case. An object with no owner name matches nobody this way.
    return !Object.OwnerName().empty() && SameTextIgnoreCase(Object.OwnerName(), FUser->Name());
  }
  // A grant shown in a privilege table.
  bool SeesGrant(TVODPrivilege& Privilege) const {
    // A grant whose grantee cannot be found is hidden from everyone, administrators included,
    // which is why this comes before the administrator test.
    TVODAuthorization* To = Privilege.GrantedTo();
    if (To == nullptr) return false;
    if (FAdministrator) return true;
    if (FUser == nullptr) return false;
    if (To == FUser) return true;
    // The grantee is not the reader. It may still be a role, and then the grant shows if the
    // reader holds that role. A grant to another user fails the cast and stays hidden.
    auto* Role = dynamic_cast<TVODRole*>(To);
    return Role != nullptr && FUser->HasBeenGrantedRole(*Role);
  }

 private:
  TVODUser* FUser;
  bool FAdministrator;
};

// Type, collation, length, precision and scale by the rules of the column
// tables, for a column or a routine parameter.
void TypeColumns(TInformationRow& Row, TVODConfig* Config, int32_t DataType, int32_t SubType, int32_t Length,
                 int32_t Scale, int32_t Collation) {
  // Only columns that mean something for the type are written and the rest stay NULL. A decimal
  // with scale 2, for example, gets Precision 19 and Scale 2, while a float gets Precision 16.
  Row.Text(u"Type", ::DataTypeName(DataType, SubType));
  if (IsText(DataType, SubType) && Config != nullptr) {
    // The name meant for the information tables is tried first and the general collation name is
    // the fallback. If both are empty, Collation stays NULL.
    std::u16string Name = Config->GetInformationCollationName(Collation);
    if (Name.empty()) Name = Config->GetCollationName(Collation);
    Row.Text(u"Collation", Name);
  }
  if (IsString(DataType)) Row.Integer(u"Length", Length);
  if (IsInteger(DataType)) Row.Integer(u"Scale", Scale);
  if (DataType == kTypeFloat) Row.Integer(u"Precision", 16);
  if (DataType == kTypeDecimal) {
    Row.Integer(u"Precision", 19);
    Row.Integer(u"Scale", Scale);
  }
}

// Writes the four columns shared by tables, views and routines. It may only be used for a table
// whose layout has all four; LoadTemporaryViews writes Name and Description itself instead.
void Versioned(TInformationRow& Row, TVODPrivilegedSchemaObject& Object) {
  Row.Text(u"Name", Object.Name());
  Row.Text(u"Description", Object.Description());
  Row.Text(u"Attributes", Object.Attributes());
  Row[u"Version"].SetAsCurrency(Object.UserVersion());
}

// Visibility of the object is the caller's business; only the single grants are tested here. With
// three grants of which the reader may see two, two rows are posted, and with none visible the
// object does not appear at all.
void PrivilegeRows(TVODTableManager& Manager, const TInformationReader& Reader, TVODPrivilegedConfigObject& Object) {
  TVODPrivileges& Grants = Object.Privileges();
  for (int32_t i = 0; i < Grants.Count(); ++i) {
    TVODPrivilege* Grant = Grants.Privilege(i);
    if (!Reader.SeesGrant(*Grant)) continue;
    TInformationRow Row(Manager);
    Row.Text(u"Name", Object.Name());
    Row.Text(u"Privilege", Grant->Name());
    Row.Text(u"GrantedTo", Grant->GrantedToName());
    Row.Text(u"GrantedBy", Grant->GrantedByName());
    Row.Post();
  }
}

// The visible columns in order, numbered from 0.
template <class Step>
void ForEachVisibleColumn(TVODColumns& Columns, Step&& Each) {
  // Counts apart from i, and only after the hidden test, so the numbers have no gaps. With columns
  // A, B (hidden) and C, A gets 0 and C gets 1, although C stands at index 2.
  int32_t Ordinal = 0;
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODColumn* Column = Columns.Column(i);
    if (Column->Hidden()) continue;
    Each(*Column, Ordinal++);
  }
}

// Serves procedures and functions alike. Function is true only for the functions table, the one
// that gets the type of a result. Routines must hold TVODRoutine objects, since the cast below is
// not checked at run time.
void RoutineRows(TVODTableManager& Manager, const TInformationReader& Reader, TVODPrivilegedCatalogObjects& Routines,
                 bool Function) {
  for (int32_t i = 0; i < Routines.Count(); ++i) {
    auto* Routine = static_cast<TVODRoutine*>(Routines.Objects(i));
    if (!Reader.Visible(*Routine)) continue;
    TInformationRow Row(Manager);
    Versioned(Row, *Routine);
    // Type 1 is external and any other value shows as SQL. ModuleName is written for external
    // routines alone and is NULL for the rest.
    const bool External = Routine->ImplementationType() == 1;
    Row.Text(u"Implementation", External ? u"External" : u"SQL");
    if (External) Row.Text(u"ModuleName", Routine->ModuleName());
    Row.Integer(u"NumParams", Routine->Params().Count());
    if (Function) {
      // A function's result is described by the same rules as a column or a parameter, so all
      // three read alike in the tables.
      TVODRoutineParam& Result = Routine->ResultParam();
      TypeColumns(Row, Routine->Config(), Result.DataType(), Result.SubType(), Result.Length(), Result.Scale(),
                  Result.Collation());
    }
    // Seeing a routine is not enough to read its source. A reader who is neither administrator nor
    // owner still gets the row, with Definition, CreateSQL and DropSQL left NULL.
    if (Reader.MaySeeDefinition(*Routine)) {
      Row.Text(u"Definition", Routine->Definition().Expression());
      Row.Text(u"CreateSQL", Routine->GetCreateSQL(true, false, !Reader.Administrator()));
      Row.Text(u"DropSQL", Routine->GetDropSQL(true, false));
    }
    Row.Post();
  }
}

// RoutineColumn is the name of the column that takes the routine's name, "ProcedureName" or
// "FunctionName"; apart from it the two parameter tables are filled the same way. A routine
// without parameters gives no rows.
void RoutineParamRows(TVODTableManager& Manager, const TInformationReader& Reader,
                      TVODPrivilegedCatalogObjects& Routines, const std::u16string& RoutineColumn) {
  for (int32_t i = 0; i < Routines.Count(); ++i) {
    auto* Routine = static_cast<TVODRoutine*>(Routines.Objects(i));
    if (!Reader.Visible(*Routine)) continue;
    TVODRoutineParams& Params = Routine->Params();
    for (int32_t p = 0; p < Params.Count(); ++p) {
      auto* Param = static_cast<TVODRoutineParam*>(Params.Objects(p));
      TInformationRow Row(Manager);
      Row.Text(RoutineColumn, Routine->Name());
      Row.Text(u"Name", Param->Name());
      Row.Text(u"Description", Param->Description());
      Row.Text(u"Mode", ParamModeName(Param->ParamType()));
      TypeColumns(Row, Routine->Config(), Param->DataType(), Param->SubType(), Param->Length(), Param->Scale(),
                  Param->Collation());
      // The index itself serves as the position, from 0, because no parameter is skipped.
      Row.Integer(u"OrdinalPos", p);
      Row.Post();
    }
  }
}

}  // namespace

// ============================================================ the tables

#define VOD_INFORMATION_CONTEXT                                  \
  TVODTableManager& Manager = *FInformationTableManager;         \
  TInformationReader Reader(*FSessionManager, FInformationUser); \
  TVODSchema& Schema = *FCatalog->DefaultSchema();               \
  (void)TableToLoad;                                             \
  (void)Schema;                                                  \
  (void)Reader

namespace {

// A row of the schema selection, its difference and the dependency list
// shows an object the user may see itself or through the object it
// belongs to.
bool SelectionRowVisible(const TInformationReader& Reader, TVODConfigObject& Object) {
  if (Reader.Administrator()) return true;
  // The object may have no privileges of its own, so the nearest holder above it is asked. With no
  // holder there is nothing to allow it, and the row is left out.
  TVODPrivilegedConfigObject* Holder = PrivilegedHolder(&Object);
  return Holder != nullptr && Reader.Visible(*Holder);
}

// Writes the four columns that identify an object. With the prefix "Dependent" they become
// DependentParentName, DependentParentType, DependentName and DependentType, which lets
// LoadDependencies put two objects into one row.
void ObjectColumns(TInformationRow& Row, TVODConfigObject& Object, const std::u16string& Prefix = u"") {
  Row.Text(Prefix + u"ParentName", Object.ParentName());
  Row.Text(Prefix + u"ParentType", CapitalizedWords(Object.ParentTypeName()));
  Row.Text(Prefix + u"Name", Object.Name());
  Row.Text(Prefix + u"Type", CapitalizedWords(Object.TypeName()));
}

}  // namespace

void TVODLocalDatabaseManager::LoadSchemaObjects(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODSchemaObjects& Objects = Schema.SchemaObjects();
  // The selection belongs to the schema and LoadDependencies rebuilds the same one. It is cleared
  // first so that it holds the catalog as it is now, with nothing left from an earlier fill.
  Objects.Clear();
  Objects.Build();
  for (int32_t i = 0; i < Objects.Count(); ++i) {
    TVODConfigObject& Object = *Objects.ConfigObject(i);
    if (!SelectionRowVisible(Reader, Object)) continue;
    TInformationRow Row(Manager);
    ObjectColumns(Row, Object);
    // Objects in a dependency cycle pass false as the first argument here and in the drop script
    // below; all others pass true. The two columns between them hold the statements to run after
    // creating and before dropping, and are NULL when there are none.
    Row.Text(u"CreateSQL", Object.GetCreateSQL(!Object.HasMutualDependencies(), false, !Reader.Administrator()));
    Row.Text(u"PostCreateSQL", Object.GetPostCreateSQL());
    Row.Text(u"PreDropSQL", Object.GetPreDropSQL());
    Row.Text(u"DropSQL", Object.GetDropSQL(!Object.HasMutualDependencies(), false));
    Row.Post();
  }
}

void TVODLocalDatabaseManager::LoadSchemaDifference(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  // The difference is read as it stands. Unlike the selection in LoadSchemaObjects it is neither
  // cleared nor built here, so the rows show whatever it holds at the time of the fill.
  TVODSchemaDifference& Difference = Schema.SchemaDifference();
  for (int32_t i = 0; i < Difference.Count(); ++i) {
    TVODConfigObject& Object = *Difference.ConfigObject(i);
    if (!SelectionRowVisible(Reader, Object)) continue;
    TInformationRow Row(Manager);
    ObjectColumns(Row, Object);
    Row.Text(u"AlterSQL", Object.GetAlterSQL());
    Row.Post();
  }
}

// Posts one row per pair, not per object: an object with three entries in its list appears three
// times with the same first four columns, and one with an empty list does not appear.
void TVODLocalDatabaseManager::LoadDependencies(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODSchemaObjects& Objects = Schema.SchemaObjects();
  Objects.Clear();
  Objects.Build();
  for (int32_t i = 0; i < Objects.Count(); ++i) {
    TVODConfigObject& Object = *Objects.ConfigObject(i);
    if (!SelectionRowVisible(Reader, Object)) continue;
    // Brought up to date: a list collected before the last change would
    // be kept as it was.
    Object.ResetDependencies();
    // Has to follow the reset and come before the list is read, as it collects the entries the
    // loop below walks.
    Object.UpdateDependencies();
    TVODSelectedConfigObjects& Dependents = Object.Dependencies();
    for (int32_t d = 0; d < Dependents.Count(); ++d) {
      TVODConfigObject& Dependent = *Dependents.ConfigObject(d);
      TInformationRow Row(Manager);
      ObjectColumns(Row, Object);
      ObjectColumns(Row, Dependent, u"Dependent");
      Row.Post();
    }
  }
}

// Lists the default schema's base tables. The information tables live in a schema of their own and
// so do not show up here.
void TVODLocalDatabaseManager::LoadTables(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    TInformationRow Row(Manager);
    Versioned(Row, *Table);
    Row.Boolean(u"ReadOnly", Table->ReadOnly());
    Row.Boolean(u"Encrypted", Table->Encrypted());
    Row.Integer(u"RowSize", Table->RowsetRowSize());
    Row.Integer(u"IndexPageSize", Table->IndexPageSize());
    Row.Integer(u"BlobBlockSize", Table->BlobBlockSize());
    Row.Integer(u"PublishBlockSize", Table->PublishBlockSize());
    Row.Integer(u"PublishCompression", Table->PublishCompression());
    Row.Integer(u"MaxRowBufferSize", Table->MaxRowBufferSize());
    Row.Integer(u"MaxIndexBufferSize", Table->MaxIndexBufferSize());
    Row.Integer(u"MaxBlobBufferSize", Table->MaxBlobBufferSize());
    Row.Integer(u"MaxPublishBufferSize", Table->MaxPublishBufferSize());
    Row.Boolean(u"Published", Table->IsPublished());
    // PublishedOn and PublishID have a meaning only for a published table and are NULL otherwise,
    // while Published itself is always written as true or false.
    if (Table->IsPublished()) {
      Row[u"PublishedOn"].SetAsTimeStamp(Table->PublishedOn());
      Row.Text(u"PublishID", Table->PublishID());
    }
    Row.Text(u"CreateSQL", Table->GetCreateSQL(true, false, !Reader.Administrator()));
    Row.Text(u"DropSQL", Table->GetDropSQL(true, false));
    Row.Post();
  }
}

// The engine's work tables are dropped before the reader is considered, so an administrator does
// not see them either. The rows have no publishing columns and no scripts, unlike those of
// LoadTables.
void TVODLocalDatabaseManager::LoadTemporaryTables(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODTemporaryTables& Tables = Schema.TemporaryTables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    auto* Table = static_cast<TVODBaseTable*>(Tables.Objects(i));
    // The engine's own work tables (query results, maintenance copies)
    // are no business of the user's.
    if (!Table->TemporaryForSession() || Table->SystemObject() || Table->ResultSet()) continue;
    if (!Reader.Visible(*Table)) continue;
    TInformationRow Row(Manager);
    Versioned(Row, *Table);
    Row.Boolean(u"ReadOnly", Table->ReadOnly());
    Row.Boolean(u"Encrypted", Table->Encrypted());
    Row.Integer(u"RowSize", Table->RowsetRowSize());
    Row.Integer(u"IndexPageSize", Table->IndexPageSize());
    Row.Integer(u"BlobBlockSize", Table->BlobBlockSize());
    Row.Integer(u"MaxRowBufferSize", Table->MaxRowBufferSize());
    Row.Integer(u"MaxIndexBufferSize", Table->MaxIndexBufferSize());
    Row.Integer(u"MaxBlobBufferSize", Table->MaxBlobBufferSize());
    Row.Post();
  }
}

void TVODLocalDatabaseManager::LoadTablePrivileges(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  // Two tests apply: the table must be visible to the reader, and then each grant on it must be as
  // well.
  for (int32_t i = 0; i < Tables.Count(); ++i)
    if (Reader.Visible(*Tables.Table(i))) PrivilegeRows(Manager, Reader, *Tables.Table(i));
}

void TVODLocalDatabaseManager::LoadTableColumns(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    // The callback runs at once for each column, inside this loop pass, so capturing Table, Reader
    // and Manager by reference is sound. Ordinal leaves hidden columns out of the count.
    ForEachVisibleColumn(Table->Columns(), [&](TVODColumn& Column, int32_t Ordinal) {
      TInformationRow Row(Manager);
      Row.Text(u"TableName", Table->Name());
      Row.Text(u"Name", Column.Name());
      Row.Text(u"Description", Column.Description());
      TypeColumns(Row, Table->Config(), Column.DataType(), Column.SubType(), Column.Length(), Column.Scale(),
                  Column.Collation());
      if (IsLob(Column.DataType())) Row.Integer(u"BlobCompression", Column.BlobCompression());
      // The catalog keeps the opposite flag: a required column is one that is not nullable.
      Row.Boolean(u"Nullable", !Column.Required());
      // Code 0 means the column has no error of its own; both error columns then stay NULL.
      if (Column.ErrorCode() != 0) {
        Row.Integer(u"ErrorCode", Column.ErrorCode());
        Row.Text(u"ErrorMessage", Column.ErrorMessage());
      }
      // The first matching kind wins, so a column is shown as identity, generated, computed or
      // defaulted, never as two of them. Identity must come first, as it also reports Generated as
      // true. Flags of the other kinds are left NULL, not false, so a query for plain columns has
      // to test for NULL.
      if (Column.Identity()) {
        Row.Boolean(u"Generated", true);
        Row.Text(u"GeneratedWhen", Column.DefaultIdentity() ? u"By Default" : u"Always");
        Row.Boolean(u"Identity", true);
        Row.Integer(u"IdentitySeed", Column.SeedValue());
        Row.Integer(u"IdentityIncrement", Column.IncrementValue());
      } else if (Column.Generated()) {
        Row.Boolean(u"Generated", true);
        Row.Text(u"GeneratedWhen", u"Always");
        // The flag above is set even when there is no expression to show; in that case only
        // GenerateExpr is NULL.
        if (Column.GenerateExpr() != nullptr) Row.Text(u"GenerateExpr", Column.GenerateExpr()->Expression());
      } else if (Column.Computed()) {
        Row.Boolean(u"Computed", true);
        if (Column.ComputeExpr() != nullptr) Row.Text(u"ComputeExpr", Column.ComputeExpr()->Expression());
      } else if (Column.Defaulted() && Column.DefaultExpr() != nullptr) {
        Row.Text(u"DefaultExpr", Column.DefaultExpr()->Expression());
      }
      Row.Integer(u"OrdinalPos", Ordinal);
      Row.Text(u"CreateSQL", Column.GetCreateSQL(true, false, !Reader.Administrator()));
      Row.Text(u"DropSQL", Column.GetDropSQL(true, false));
      Row.Post();
    });
  }
}

void TVODLocalDatabaseManager::LoadConstraints(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    TVODConstraints& Constraints = Table->Constraints();
    for (int32_t c = 0; c < Constraints.Count(); ++c) {
      TVODConstraint* Constraint = Constraints.Constraint(c);
      // Hidden constraints are left out here and in LoadConstraintColumns. The two tests must
      // agree, or the column table would name constraints that this one does not list.
      if (Constraint->Hidden()) continue;
      const int32_t Type = Constraint->ConstraintType();
      TInformationRow Row(Manager);
      Row.Text(u"TableName", Table->Name());
      Row.Text(u"Name", Constraint->Name());
      Row.Text(u"Description", Constraint->Description());
      Row.Text(u"Type", ConstraintTypeText(Type));
      // A check constraint is not looked up for an index. For the others the index may be absent,
      // which leaves EnforcingIndex NULL.
      if (Type != kCheckConstraint && Constraint->EnforcingIndex() != nullptr)
        Row.Text(u"EnforcingIndex", Constraint->EnforcingIndex()->Name());
      if (Type == kForeignKey) {
        // The target table and its key are tested one by one: if either cannot be found the row is
        // still posted, with that name NULL.
        if (TVODBaseTable* Target = Constraint->TargetTable()) Row.Text(u"TargetTable", Target->Name());
        if (TVODConstraint* Key = Constraint->TargetTableConstraint()) Row.Text(u"TargetTableConstraint", Key->Name());
        Row.Text(u"UpdateAction", TVODConstraint::GetCreateActionName(Constraint->UpdateAction()));
        Row.Text(u"DeleteAction", TVODConstraint::GetCreateActionName(Constraint->DeleteAction()));
      }
      if (Type == kCheckConstraint && Constraint->CheckExpr() != nullptr)
        Row.Text(u"CheckExpr", Constraint->CheckExpr()->Expression());
      if (Constraint->ErrorCode() != 0) {
        Row.Integer(u"ErrorCode", Constraint->ErrorCode());
        Row.Text(u"ErrorMessage", Constraint->ErrorMessage());
      }
      Row.Text(u"CreateSQL", Constraint->GetCreateSQL(true, false, !Reader.Administrator()));
      Row.Text(u"DropSQL", Constraint->GetDropSQL(true, false));
      Row.Post();
    }
  }
}

void TVODLocalDatabaseManager::LoadConstraintColumns(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    TVODConstraints& Constraints = Table->Constraints();
    for (int32_t c = 0; c < Constraints.Count(); ++c) {
      TVODConstraint* Constraint = Constraints.Constraint(c);
      // A constraint may have no column list at all, and it then gives no rows here although
      // LoadConstraints shows it.
      if (Constraint->Hidden() || Constraint->ConstraintColumns() == nullptr) continue;
      TVODConstraintColumns& Columns = *Constraint->ConstraintColumns();
      for (int32_t k = 0; k < Columns.Count(); ++k) {
        auto* Part = static_cast<TVODConstraintColumn*>(Columns.Objects(k));
        TInformationRow Row(Manager);
        Row.Text(u"TableName", Table->Name());
        Row.Text(u"ConstraintName", Constraint->Name());
        // The part is posted even when its column is missing, with ColumnName NULL, so the
        // positions of the other parts still run from 0 without a gap.
        if (TVODColumn* Column = Part->Column()) Row.Text(u"ColumnName", Column->Name());
        Row.Integer(u"OrdinalPos", k);
        Row.Post();
      }
    }
  }
}

namespace {

// Fills what indexes of tables and of views have in common. The caller adds the owner's name and
// posts the row; nothing is inserted here.
void IndexRow(TInformationRow& Row, TVODIndex& Index, bool Administrator) {
  Row.Text(u"Name", Index.Name());
  Row.Text(u"Description", Index.Description());
  Row.Text(u"Type", IndexTypeName(Index.IndexType()));
  Row.Text(u"CreateSQL", Index.GetCreateSQL(true, false, !Administrator));
  Row.Text(u"DropSQL", Index.GetDropSQL(true, false));
}

// OwnerColumn is "TableName" or "ViewName" and OwnerName its value, which lets tables and views
// share this code. The caller must have tested the owner's visibility and the index's Hidden flag
// already.
void IndexColumnRows(TVODTableManager& Manager, TVODConfig* Config, const std::u16string& OwnerColumn,
                     const std::u16string& OwnerName, TVODIndex& Index) {
  TVODIndexColumns& Columns = Index.IndexColumns();
  for (int32_t k = 0; k < Columns.Count(); ++k) {
    auto* Part = static_cast<TVODIndexColumn*>(Columns.Objects(k));
    TInformationRow Row(Manager);
    Row.Text(OwnerColumn, OwnerName);
    Row.Text(u"IndexName", Index.Name());
    // May be null. The part then still gets its row with Descending and its position, but
    // ColumnName and Collation stay NULL.
    TVODColumn* Source = Part->SourceColumn();
    if (Source != nullptr) Row.Text(u"ColumnName", Source->Name());
    Row.Boolean(u"Descending", Part->Descending());
    // Whether a collation applies depends on the source column's type, but the collation shown is
    // the index part's own, which can differ from the column's. The lookup falls back in the same
    // way as in TypeColumns.
    if (Source != nullptr && IsText(Source->DataType(), Source->SubType()) && Config != nullptr) {
      std::u16string Name = Config->GetInformationCollationName(Part->Collation());
      if (Name.empty()) Name = Config->GetCollationName(Part->Collation());
      Row.Text(u"Collation", Name);
    }
    Row.Integer(u"OrdinalPos", k);
    Row.Post();
  }
}

}  // namespace

void TVODLocalDatabaseManager::LoadIndexes(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    TVODIndexes& Indexes = Table->Indexes();
    for (int32_t x = 0; x < Indexes.Count(); ++x) {
      auto* Index = static_cast<TVODIndex*>(Indexes.Objects(x));
      // LoadIndexColumns applies the same test, so both tables name the same indexes.
      if (Index->Hidden()) continue;
      TInformationRow Row(Manager);
      Row.Text(u"TableName", Table->Name());
      IndexRow(Row, *Index, Reader.Administrator());
      const int32_t Type = Index->IndexType();
      // Types 1 to 3 are the primary key, foreign key and unique indexes. One of them without an
      // owning constraint leaves OwnerConstraint NULL.
      if (Type >= 1 && Type <= 3 && Index->OwnerConstraint() != nullptr)
        Row.Text(u"OwnerConstraint", Index->OwnerConstraint()->Name());
      // Only a text index has a word length, a filter column and a word generator. Of these the
      // filter column may be missing.
      if (Type == 4) {
        Row.Integer(u"IndexedWordLength", Index->TextWordLength());
        if (TVODColumn* Filter = Index->TextFilterTypeColumn()) Row.Text(u"FilterTypeColumn", Filter->Name());
        Row.Text(u"WordGenerator", Index->WordGeneratorName());
      }
      Row.Post();
    }
  }
}

void TVODLocalDatabaseManager::LoadIndexColumns(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    TVODIndexes& Indexes = Table->Indexes();
    for (int32_t x = 0; x < Indexes.Count(); ++x) {
      auto* Index = static_cast<TVODIndex*>(Indexes.Objects(x));
      // Hidden indexes add no rows. The configuration is passed along because the collation names
      // are looked up there.
      if (!Index->Hidden()) IndexColumnRows(Manager, Table->Config(), u"TableName", Table->Name(), *Index);
    }
  }
}

void TVODLocalDatabaseManager::LoadTriggers(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    TVODTriggers& Triggers = Table->Triggers();
    for (int32_t t = 0; t < Triggers.Count(); ++t) {
      TVODTrigger* Trigger = Triggers.Trigger(t);
      TInformationRow Row(Manager);
      Row.Text(u"TableName", Table->Name());
      Row.Text(u"Name", Trigger->Name());
      Row.Text(u"Description", Trigger->Description());
      Row.Text(u"ActionTime", Trigger->ActionTimeName());
      Row.Text(u"ActionType", Trigger->ActionTypeName());
      Row.Text(u"Condition", Trigger->ConditionExpr().Expression());
      Row.Text(u"Definition", Trigger->Definition().Expression());
      Row.Boolean(u"Enabled", Trigger->Enabled());
      // The position in the table's whole trigger list, from 0. It is not counted separately for
      // each action time or type.
      Row.Integer(u"OrdinalPos", t);
      Row.Text(u"CreateSQL", Trigger->GetCreateSQL(true, false, !Reader.Administrator()));
      Row.Text(u"DropSQL", Trigger->GetDropSQL(true, false));
      Row.Post();
    }
  }
}

void TVODLocalDatabaseManager::LoadTriggerColumns(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODBaseTables& Tables = Schema.Tables();
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    if (!Reader.Visible(*Table)) continue;
    TVODTriggers& Triggers = Table->Triggers();
    for (int32_t t = 0; t < Triggers.Count(); ++t) {
      TVODTrigger* Trigger = Triggers.Trigger(t);
      TVODTriggerColumns& Columns = Trigger->TriggerColumns();
      // A trigger that names no columns has an empty list and gives no rows here, though
      // LoadTriggers still lists it.
      for (int32_t k = 0; k < Columns.Count(); ++k) {
        auto* Part = static_cast<TVODTriggerColumn*>(Columns.Objects(k));
        TInformationRow Row(Manager);
        Row.Text(u"TableName", Table->Name());
        Row.Text(u"TriggerName", Trigger->Name());
        if (TVODColumn* Column = Part->Column()) Row.Text(u"ColumnName", Column->Name());
        Row.Integer(u"OrdinalPos", k);
        Row.Post();
      }
    }
  }
}

void TVODLocalDatabaseManager::LoadViews(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODViews& Views = Schema.Views();
  for (int32_t i = 0; i < Views.Count(); ++i) {
    TVODView* View = Views.View(i);
    if (!Reader.Visible(*View)) continue;
    TInformationRow Row(Manager);
    Versioned(Row, *View);
    // As for routines, a reader who may see the view but not its source gets the row with these
    // three columns NULL; Updateable and WithCheck below are shown to all who see the view.
    if (Reader.MaySeeDefinition(*View)) {
      Row.Text(u"Definition", View->Definition().Expression());
      Row.Text(u"CreateSQL", View->GetCreateSQL(true, false, !Reader.Administrator()));
      Row.Text(u"DropSQL", View->GetDropSQL(true, false));
    }
    Row.Boolean(u"Updateable", View->Updateable());
    Row.Boolean(u"WithCheck", View->WithCheck());
    Row.Post();
  }
}

void TVODLocalDatabaseManager::LoadTemporaryViews(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODTemporaryViews& Views = Schema.TemporaryViews();
  for (int32_t i = 0; i < Views.Count(); ++i) {
    TVODView* View = Views.View(i);
    if (!Reader.Visible(*View)) continue;
    TInformationRow Row(Manager);
    // Name and Description are written one by one, as these rows carry no Attributes or Version,
    // and so Versioned is not used.
    Row.Text(u"Name", View->Name());
    Row.Text(u"Description", View->Description());
    if (Reader.MaySeeDefinition(*View)) Row.Text(u"Definition", View->Definition().Expression());
    Row.Boolean(u"Updateable", View->Updateable());
    Row.Post();
  }
}

void TVODLocalDatabaseManager::LoadViewPrivileges(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODViews& Views = Schema.Views();
  for (int32_t i = 0; i < Views.Count(); ++i)
    if (Reader.Visible(*Views.View(i))) PrivilegeRows(Manager, Reader, *Views.View(i));
}

void TVODLocalDatabaseManager::LoadViewColumns(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODViews& Views = Schema.Views();
  for (int32_t i = 0; i < Views.Count(); ++i) {
    TVODView* View = Views.View(i);
    if (!Reader.Visible(*View)) continue;
    // Numbers the columns as LoadTableColumns does, skipping hidden ones. Origin is particular to
    // views; the identity, generated and default columns of the table version are not written.
    ForEachVisibleColumn(View->Columns(), [&](TVODColumn& Column, int32_t Ordinal) {
      TInformationRow Row(Manager);
      Row.Text(u"ViewName", View->Name());
      Row.Text(u"Name", Column.Name());
      Row.Text(u"Origin", Column.Origin());
      TypeColumns(Row, View->Config(), Column.DataType(), Column.SubType(), Column.Length(), Column.Scale(),
                  Column.Collation());
      Row.Integer(u"OrdinalPos", Ordinal);
      Row.Post();
    });
  }
}

void TVODLocalDatabaseManager::LoadViewIndexes(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODViews& Views = Schema.Views();
  for (int32_t i = 0; i < Views.Count(); ++i) {
    TVODView* View = Views.View(i);
    if (!Reader.Visible(*View)) continue;
    TVODIndexes& Indexes = View->Indexes();
    for (int32_t x = 0; x < Indexes.Count(); ++x) {
      auto* Index = static_cast<TVODIndex*>(Indexes.Objects(x));
      if (Index->Hidden()) continue;
      TInformationRow Row(Manager);
      Row.Text(u"ViewName", View->Name());
      // The shared columns are all a view's index shows: no owning constraint and no text index
      // settings, which LoadIndexes adds for tables.
      IndexRow(Row, *Index, Reader.Administrator());
      Row.Post();
    }
  }
}

void TVODLocalDatabaseManager::LoadViewIndexColumns(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODViews& Views = Schema.Views();
  for (int32_t i = 0; i < Views.Count(); ++i) {
    TVODView* View = Views.View(i);
    if (!Reader.Visible(*View)) continue;
    TVODIndexes& Indexes = View->Indexes();
    for (int32_t x = 0; x < Indexes.Count(); ++x) {
      auto* Index = static_cast<TVODIndex*>(Indexes.Objects(x));
      // The same test as in LoadViewIndexes, so each index named here also has a row there.
      if (!Index->Hidden()) IndexColumnRows(Manager, View->Config(), u"ViewName", View->Name(), *Index);
    }
  }
}

void TVODLocalDatabaseManager::LoadProcedures(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  // False leaves out the result type columns, as a procedure row has no result to describe.
  RoutineRows(Manager, Reader, Schema.Procedures(), false);
}

void TVODLocalDatabaseManager::LoadProcedurePrivileges(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODProcedures& Routines = Schema.Procedures();
  for (int32_t i = 0; i < Routines.Count(); ++i) {
    auto* Routine = static_cast<TVODRoutine*>(Routines.Objects(i));
    // The routine must be visible before its grants are looked at; PrivilegeRows does not test
    // that itself.
    if (Reader.Visible(*Routine)) PrivilegeRows(Manager, Reader, *Routine);
  }
}

void TVODLocalDatabaseManager::LoadProcedureParams(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  RoutineParamRows(Manager, Reader, Schema.Procedures(), u"ProcedureName");
}

void TVODLocalDatabaseManager::LoadFunctions(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  // True adds the type, length and scale of the function's result to each row.
  RoutineRows(Manager, Reader, Schema.Functions(), true);
}

void TVODLocalDatabaseManager::LoadFunctionPrivileges(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  TVODFunctions& Routines = Schema.Functions();
  for (int32_t i = 0; i < Routines.Count(); ++i) {
    auto* Routine = static_cast<TVODRoutine*>(Routines.Objects(i));
    if (Reader.Visible(*Routine)) PrivilegeRows(Manager, Reader, *Routine);
  }
}

void TVODLocalDatabaseManager::LoadFunctionParams(TVODBaseTable& TableToLoad) {
  VOD_INFORMATION_CONTEXT;
  // The column name must match the layout of TVODFunctionParams; the procedure version passes
  // "ProcedureName" to the same helper.
  RoutineParamRows(Manager, Reader, Schema.Functions(), u"FunctionName");
}

#undef VOD_INFORMATION_CONTEXT
