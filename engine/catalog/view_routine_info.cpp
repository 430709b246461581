// The information tables of views and routines.

#include "engine/catalog/info_tables.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/views.h"

using vod_info_tables::TInfoTableBuilder;

namespace {

// Shared by the privilege tables of views, procedures and functions, so a column changed in this
// place changes in those three together. Both indexed names are columns added above, which lets
// rows be found by object or by grantee.
void Grants(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.VarChar(u"Privilege", 15);
  B.VarChar(u"GrantedTo", 40);
  B.VarChar(u"GrantedBy", 40);
  B.Index(u"Name");
  B.Index(u"GrantedTo");
}

// Mode, type and position of a parameter after its routine's name.
void Params(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse, const std::u16string& RoutineColumn) {
  // The routine's column name is a parameter because it is used twice, for the column and for its
  // index. Apart from that name, the tables for procedure and function parameters are identical.
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(RoutineColumn, 40);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.VarChar(u"Mode", 15);
  B.VarChar(u"Type", 30);
  B.VarChar(u"Collation", 40);
  B.Integer(u"Length");
  B.Integer(u"Precision");
  B.Integer(u"Scale");
  B.Integer(u"OrdinalPos");
  B.Index(RoutineColumn);
  B.Index(u"Name");
}

// Describes procedures and functions with one column list, so the two tables cannot drift apart.
void Routines(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse, bool Function) {
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.Clob(u"Attributes");
  B.Decimal(u"Version", 2);
  B.VarChar(u"Implementation", 15);
  B.Clob(u"Definition");
  B.VarChar(u"ModuleName", 60);
  B.Integer(u"NumParams");
  // Only functions get these five columns, which describe a result as the parameter table
  // describes a parameter. They sit between NumParams and CreateSQL, so the later columns have
  // other positions in the two tables.
  if (Function) {
    B.VarChar(u"Type", 30);
    B.VarChar(u"Collation", 40);
    B.Integer(u"Length");
    B.Integer(u"Precision");
    B.Integer(u"Scale");
  }
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"Name");
}

}  // namespace

// The row filler has to supply values that match these columns; a column added or removed in this
// list needs the same change there.
void TVODViews::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.Clob(u"Attributes");
  B.Decimal(u"Version", 2);
  B.Clob(u"Definition");
  B.Boolean(u"Updateable");
  B.Boolean(u"WithCheck");
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"Name");
}

// A reduced form of the table above: attributes, version, check option and the two SQL columns are
// absent, so a query written for stored views may name columns that do not exist for temporary
// ones.
void TVODTemporaryViews::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.Clob(u"Definition");
  B.Boolean(u"Updateable");
  B.Index(u"Name");
}

// The name of a column is unique only within its view, so ViewName and Name are needed together to
// find one row.
void TVODViewColumns::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"ViewName", 40);
  B.VarChar(u"Name", 40);
  B.VarChar(u"Origin", 120);
  B.VarChar(u"Type", 30);
  B.VarChar(u"Collation", 40);
  B.Integer(u"Length");
  B.Integer(u"Precision");
  B.Integer(u"Scale");
  B.Integer(u"OrdinalPos");
  B.Index(u"ViewName");
  B.Index(u"Name");
}

// ViewName and Name identify an index and are the pair that the table of index columns refers to.
void TVODViewIndexes::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"ViewName", 40);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.VarChar(u"Type", 15);
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"ViewName");
  B.Index(u"Name");
}

// A row belongs to the index whose ViewName and Name equal ViewName and IndexName here; OrdinalPos
// gives the place of the column within it.
void TVODViewIndexColumns::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"ViewName", 40);
  B.VarChar(u"IndexName", 40);
  B.VarChar(u"ColumnName", 40);
  B.Boolean(u"Descending");
  B.VarChar(u"Collation", 40);
  B.Integer(u"OrdinalPos");
  B.Index(u"ViewName");
  B.Index(u"IndexName");
  B.Index(u"ColumnName");
}

void TVODViewPrivileges::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  Grants(CatalogToUse, TableToUse);
}

void TVODProcedures::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  // Passing false leaves out the result columns.
  Routines(CatalogToUse, TableToUse, false);
}

void TVODFunctions::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  Routines(CatalogToUse, TableToUse, true);
}

void TVODProcedureParams::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  Params(CatalogToUse, TableToUse, u"ProcedureName");
}

void TVODFunctionParams::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  Params(CatalogToUse, TableToUse, u"FunctionName");
}

void TVODProcedurePrivileges::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  Grants(CatalogToUse, TableToUse);
}

void TVODFunctionPrivileges::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  Grants(CatalogToUse, TableToUse);
}
