/*
 * Describes the layout of the configuration's information tables as data and turns a description
 * into columns and indexes on a table object. A name is looked up in one static list; the entry
 * found is then walked twice, first to add its columns and then to add an index for each listed
 * column name. That order matters, because an index looks its column up in the table being built.
 * Only structure is made here, no rows. The three BuildTable methods at the end feed fixed names
 * into the same path.
 */
#include "engine/catalog/config_tables.h"

#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Column kinds of the information tables.
enum TKind { VarCharCI, VarChar, Clob, ClobCI, Integer, BigInt, Boolean, Decimal, Date, Time, TimeStamp };

// Length matters only to VarCharCI and VarChar, since AddColumn does not read it for other kinds;
// their entries leave it out and get 0.
struct TColumnDef {
  const char16_t* Name;
  TKind Kind;
  int32_t Length = 0;
};

// Columns are added in the order listed. Each name in Indexes must also name one of Columns,
// because AddIndex resolves it among the columns of the built table.
struct TTableDef {
  const char16_t* Name;
  std::vector<TColumnDef> Columns;
  std::vector<const char16_t*> Indexes;
};

// The list is a function-local static: it is built on the first call, which C++ guarantees to
// happen once even with several threads, and is const afterwards. Pointers into it stay valid
// until the program ends, so FindDef can return the address of an entry. A new information table
// needs an entry here to be recognised and built.
const std::vector<TTableDef>& TableDefs() {
  static const std::vector<TTableDef> Defs = {
      // Selections, differences and dependencies of any kind of object.
      {u"ConfigObjects",
       {{u"ParentName", VarCharCI, 40},
        {u"ParentType", VarCharCI, 30},
        {u"Name", VarCharCI, 40},
        {u"Type", VarCharCI, 30},
        {u"CreateSQL", ClobCI},
        {u"PostCreateSQL", ClobCI},
        {u"PreDropSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"ParentName", u"ParentType", u"Name", u"Type"}},
      {u"ConfigDifference",
       {{u"ParentName", VarCharCI, 40},
        {u"ParentType", VarCharCI, 30},
        {u"Name", VarCharCI, 40},
        {u"Type", VarCharCI, 30},
        {u"AlterSQL", ClobCI}},
       {u"ParentName", u"ParentType", u"Name", u"Type"}},
      {u"Dependencies",
       {{u"ParentName", VarCharCI, 40},
        {u"ParentType", VarCharCI, 15},
        {u"Name", VarCharCI, 40},
        {u"Type", VarCharCI, 15},
        {u"DependentParentName", VarCharCI, 40},
        {u"DependentParentType", VarCharCI, 15},
        {u"DependentName", VarCharCI, 40},
        {u"DependentType", VarCharCI, 40}},
       {u"ParentName", u"ParentType", u"Name", u"Type", u"DependentParentName", u"DependentParentType",
        u"DependentName", u"DependentType"}},
      {u"DataTypes", {{u"Name", VarCharCI, 40}, {u"Description", Clob}, {u"BinarySize", Integer}}, {u"Name"}},
      {u"Collations", {{u"Name", VarCharCI, 40}, {u"Description", Clob}}, {u"Name"}},
      {u"Modules",
       {{u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"FilePath", VarCharCI, 255},
        {u"FileVersion", VarCharCI, 15},
        {u"FileDescription", Clob},
        {u"Type", VarCharCI, 30},
        {u"CharacterSet", VarCharCI, 30},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"TextFilters",
       {{u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"Type", VarCharCI, 15},
        {u"ModuleName", VarCharCI, 255},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"WordGenerators",
       {{u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"ModuleName", VarCharCI, 255},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"Migrators",
       {{u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"ModuleName", VarCharCI, 255},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"MigratorParams",
       {{u"Name", VarCharCI, 40},
        {u"Mode", VarCharCI, 15},
        {u"Type", VarCharCI, 30},
        {u"Collation", VarCharCI, 40},
        {u"Length", Integer},
        {u"Precision", Integer},
        {u"Scale", Integer},
        {u"DefaultValue", VarChar, 60},
        {u"OrdinalPos", Integer}},
       {u"Name"}},
      {u"MigratorTables", {{u"Name", VarCharCI, 40}}, {u"Name"}},
      {u"MigratorViews", {{u"Name", VarCharCI, 40}}, {u"Name"}},
      {u"MigratorFunctions", {{u"Name", VarCharCI, 40}}, {u"Name"}},
      {u"MigratorProcedures", {{u"Name", VarCharCI, 40}}, {u"Name"}},
      {u"LogEvents",
       {{u"Category", VarCharCI, 15},
        {u"Function", VarCharCI, 40},
        {u"ErrorCode", Integer},
        {u"Description", Clob},
        {u"LogTimeStamp", TimeStamp},
        {u"Version", Decimal},
        {u"Build", Integer},
        {u"ProductType", VarCharCI, 40},
        {u"User", VarCharCI, 40},
        {u"Process", VarCharCI, 40},
        {u"ThreadID", Integer},
        {u"SessionID", Integer},
        {u"SessionName", VarCharCI, 40},
        {u"SessionDescription", Clob},
        {u"IPAddress", VarCharCI, 16},
        {u"Encrypted", Boolean}},
       {u"Category", u"Version", u"User", u"Process"}},
      {u"Backups",
       {{u"Name", VarCharCI, 255},
        {u"Description", Clob},
        {u"DatabaseName", VarCharCI, 40},
        {u"DatabasePath", VarCharCI, 255},
        {u"CreatedOn", TimeStamp},
        {u"CreatedBy", VarChar, 40},
        {u"CompressionLevel", Integer},
        {u"Size", BigInt},
        {u"IncludesCatalog", Boolean},
        {u"CatalogVersion", Decimal},
        {u"NumTables", Integer},
        {u"Tables", Clob}},
       {u"Name", u"CreatedOn"}},
      {u"ServerSessions",
       {{u"ID", Integer},
        {u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"Created", TimeStamp},
        {u"LastConnected", TimeStamp},
        {u"Connected", Boolean},
        {u"Encrypted", Boolean},
        {u"IPAddress", VarCharCI, 16},
        {u"User", VarCharCI, 40},
        {u"Process", VarCharCI, 40}},
       {u"ID", u"Name"}},
      {u"ServerSessionLocks",
       {{u"SessionID", Integer},
        {u"SessionName", VarCharCI, 40},
        {u"DatabaseName", VarCharCI, 40},
        {u"ObjectName", VarCharCI, 40},
        {u"ObjectType", VarCharCI, 15},
        {u"LockType", VarCharCI, 15},
        {u"Number", Integer}},
       {u"SessionID", u"SessionName", u"DatabaseName"}},
      {u"ServerSessionStatistics",
       {{u"SessionID", Integer},
        {u"SessionName", VarCharCI, 40},
        {u"DatabaseName", VarCharCI, 40},
        {u"TableName", VarCharCI, 40},
        {u"BufferMgr", VarCharCI, 40},
        {u"MaxBufferSize", Integer},
        {u"CurrentBufferSize", Integer},
        {u"Hits", BigInt},
        {u"Misses", BigInt},
        {u"HitRatio", Decimal},
        {u"Reads", BigInt},
        {u"BytesRead", BigInt},
        {u"Writes", BigInt},
        {u"BytesWritten", BigInt}},
       {u"SessionID", u"SessionName", u"DatabaseName", u"TableName"}},
      {u"Updates",
       {{u"Name", VarCharCI, 255},
        {u"Description", Clob},
        {u"DatabaseName", VarCharCI, 40},
        {u"DatabasePath", VarCharCI, 255},
        {u"CreatedOn", TimeStamp},
        {u"CreatedBy", VarChar, 40},
        {u"CompressionLevel", Integer},
        {u"Size", BigInt},
        {u"NumTables", Integer},
        {u"Tables", Clob}},
       {u"Name", u"CreatedOn"}},
      {u"Users",
       {{u"Name", VarCharCI, 40},
        {u"Password", VarChar, 40},
        {u"PasswordLastChanged", TimeStamp},
        {u"Description", Clob},
        {u"Attributes", Clob},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"Roles",
       {{u"Name", VarCharCI, 40}, {u"Description", Clob}, {u"Attributes", Clob}, {u"CreateSQL", ClobCI}, {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"UserRoles",
       {{u"Name", VarCharCI, 40},
        {u"GrantedTo", VarCharCI, 40},
        {u"GrantedBy", VarCharCI, 40},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name", u"GrantedTo"}},
      {u"Authorizations",
       {{u"Name", VarCharCI, 40}, {u"Description", Clob}, {u"Attributes", Clob}, {u"CreateSQL", ClobCI}, {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"Databases",
       {{u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"Attributes", Clob},
        {u"Path", VarCharCI, 255},
        {u"InMemory", Boolean},
        {u"EncryptedCatalog", Boolean},
        {u"DefaultCollation", VarCharCI, 40},
        {u"CatalogCharacterSet", VarCharCI, 30},
        {u"CatalogVersion", Decimal},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"DatabasePrivileges",
       {{u"Name", VarCharCI, 40}, {u"Privilege", VarCharCI, 15}, {u"GrantedTo", VarCharCI, 40}, {u"GrantedBy", VarCharCI, 40}},
       {u"Name", u"GrantedTo"}},
      {u"Jobs",
       {{u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"Attributes", Clob},
        {u"Version", Decimal},
        {u"Category", VarCharCI, 15},
        {u"UserName", VarCharCI, 40},
        {u"StartDate", Date},
        {u"EndDate", Date},
        {u"Type", VarCharCI, 15},
        {u"Interval", Integer},
        {u"Days", VarCharCI, 60},
        {u"DayNumber", Integer},
        {u"DayOfMonth", VarCharCI, 15},
        {u"Months", VarCharCI, 60},
        {u"StartTime", Time},
        {u"EndTime", Time},
        {u"Definition", Clob},
        {u"LastRun", TimeStamp},
        {u"NextRun", TimeStamp},
        {u"Enabled", Boolean},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"Stores",
       {{u"Name", VarCharCI, 40},
        {u"Description", Clob},
        {u"Attributes", Clob},
        {u"Type", VarCharCI, 15},
        {u"Path", VarCharCI, 255},
        {u"Address", VarCharCI, 16},
        {u"Host", VarCharCI, 60},
        {u"Port", Integer},
        {u"Service", VarCharCI, 60},
        {u"UserName", VarCharCI, 40},
        {u"Password", VarChar, 60},
        {u"RemoteStore", VarCharCI, 40},
        {u"Signature", VarChar, 60},
        {u"Encrypted", Boolean},
        {u"EncryptionPassword", VarChar, 60},
        {u"Compression", Integer},
        {u"Timeout", Integer},
        {u"Ping", Boolean},
        {u"PingInterval", Integer},
        {u"CreateSQL", ClobCI},
        {u"DropSQL", ClobCI}},
       {u"Name"}},
      {u"Files",
       {{u"Name", VarCharCI, 255}, {u"CreatedOn", TimeStamp}, {u"ModifiedOn", TimeStamp}, {u"Size", BigInt}},
       {u"Name", u"CreatedOn", u"ModifiedOn"}},
      {u"StorePrivileges",
       {{u"Name", VarCharCI, 40}, {u"Privilege", VarCharCI, 15}, {u"GrantedTo", VarCharCI, 40}, {u"GrantedBy", VarCharCI, 40}},
       {u"Name", u"GrantedTo"}},
  };
  return Defs;
}

// Returns the first entry whose name matches without regard to case, so "logevents" finds
// LogEvents. The result belongs to the static list and must not be freed; nullptr means the name
// is not there.
const TTableDef* FindDef(std::u16string_view TableName) {
  for (const TTableDef& Def : TableDefs())
    if (SameTextIgnoreCase(Def.Name, TableName)) return &Def;
  return nullptr;
}

// The collection makes the column object, the settings are applied while Member still owns it, and
// Add takes it over at the end.
void AddColumn(TVODBaseTable& Table, const TColumnDef& Def) {
  std::unique_ptr<TVODConfigObject> Member = Table.Columns().GetNewObject();
  auto* Column = static_cast<TVODColumn*>(Member.get());
  Column->SetName(Def.Name);
  switch (Def.Kind) {
    // Both kinds share type 1 and pass on their length; only VarCharCI ignores case. In the Users
    // table, Name becomes type 1, length 40, ignoring case, while Password has the same type and
    // length without that flag.
    case VarCharCI:
    case VarChar:
      Column->SetDataType(1);
      Column->SetLength(Def.Length);
      if (Def.Kind == VarCharCI) Column->SetIgnoreCase(true);
      break;
    // Def.Length is not passed on for long text. Clob and ClobCI differ only in the ignore-case
    // flag, as with Description and CreateSQL in the Users table.
    case Clob:
    case ClobCI:
      Column->SetDataType(3);
      Column->SetSubType(150);
      if (Def.Kind == ClobCI) Column->SetIgnoreCase(true);
      break;
    // These kinds need a type number alone. The switch has no default, so a new TKind needs its
    // own case here, or its column would be added with just the name set.
    case Integer: Column->SetDataType(6); break;
    case BigInt: Column->SetDataType(7); break;
    case Boolean: Column->SetDataType(4); break;
    case Decimal:
      Column->SetDataType(9);
      // The scale is fixed at two decimal places for every Decimal column, from CatalogVersion to
      // HitRatio; TColumnDef has no field for another one.
      Column->SetScale(2);
      break;
    case Date: Column->SetDataType(10); break;
    case Time: Column->SetDataType(11); break;
    case TimeStamp: Column->SetDataType(12); break;
  }
  // Ownership moves to the table only after all settings are made; Member is empty from here on.
  Table.Columns().Add(std::move(Member));
}

// Adds an index over one column and names the index after it. The Dependencies table thus gets
// eight one-column indexes rather than one index over eight columns.
void AddIndex(TVODBaseTable& Table, const char16_t* ColumnName) {
  std::unique_ptr<TVODConfigObject> Member = Table.Indexes().GetNewObject();
  auto* NewIndex = static_cast<TVODIndex*>(Member.get());
  NewIndex->SetName(ColumnName);
  std::unique_ptr<TVODConfigObject> IndexColumn = NewIndex->IndexColumns().GetNewObject();
  // The lookup goes to Table and not to the definition, so the source column is the object
  // AddColumn has already put there.
  static_cast<TVODIndexColumn*>(IndexColumn.get())
      ->SetSourceColumn(static_cast<TVODColumn*>(Table.Columns().FindByName(ColumnName, true)));
  // The inner entry goes in first, so the index already has its column when the table takes it
  // over.
  NewIndex->IndexColumns().Add(std::move(IndexColumn));
  Table.Indexes().Add(std::move(Member));
}

}  // namespace

// Uses the same lookup as BuildConfigTable, so a name accepted here does not lead to the
// does-not-exist error there, whatever its case.
bool IsConfigTableName(std::u16string_view TableName) { return FindDef(TableName) != nullptr; }

void BuildConfigTable(std::u16string_view TableName, TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  // The lookup comes before any change, so an unknown name throws with TableToUse untouched.
  const TTableDef* Def = FindDef(TableName);
  if (Def == nullptr)
    throw EVODException(vod_error::DoesNotExist,
                        FormatEngineText(u"The %s %s does not exist", {u"table", std::u16string(TableName)}));
  // CatalogToUse may be null; the table's own character set is used then. In this function the
  // value serves only to choose the BLOB block size.
  const int32_t CharSet = CatalogToUse != nullptr ? CatalogToUse->ConfigCharacterSet() : TableToUse.ConfigCharacterSet();
  TableToUse.SetBlobBlockSize(MinBlobBlockSize(CharSet));
  TableToUse.SetMaxRowBufferSize(4096);
  TableToUse.SetMaxIndexBufferSize(8192);
  TableToUse.SetMaxBlobBufferSize(4096);
  // Has to run before the loop below, which makes the count non-zero. A table that already has
  // columns skips this step but still receives the definition's columns and indexes, so the
  // function expects a table it has not built before.
  if (TableToUse.Columns().Count() == 0) TableToUse.CreateSystemColumns();
  // Columns come first because AddIndex searches for what this loop has added. For MigratorTables
  // that means one Name column and then one index on it.
  for (const TColumnDef& Column : Def->Columns) AddColumn(TableToUse, Column);
  for (const char16_t* Index : Def->Indexes) AddIndex(TableToUse, Index);
}

// The selection, difference and dependency tables keep their layout
// whatever name a derived class gives the table.
void TVODSelectedConfigObjects::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  // A literal is passed here, unlike the collection overload of BuildConfigTable, which asks
  // GetTableName(). A derived class answering a name outside the list would get the does-not-exist
  // error that way.
  BuildConfigTable(u"ConfigObjects", CatalogToUse, TableToUse);
}

void TVODConfigObjectsDifference::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  // Has the same four identifying columns and indexes as ConfigObjects, but one AlterSQL column in
  // place of its four SQL columns.
  BuildConfigTable(u"ConfigDifference", CatalogToUse, TableToUse);
}

void TVODDependencies::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  // A row names two objects, each by parent name, parent type, name and type. All eight columns
  // are indexed, so a search can start from either side.
  BuildConfigTable(u"Dependencies", CatalogToUse, TableToUse);
}
