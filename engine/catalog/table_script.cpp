// The SQL a base table writes of itself and the information tables of
// tables, temporary tables and table privileges.

#include "engine/catalog/catalog.h"
#include "engine/catalog/info_tables.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/string_utils.h"

namespace {

const std::u16string kBreak = kSQLLineBreak;

}  // namespace

// Indexes and triggers are not part of this text; BuildAlterSQL appends their statements when it
// needs the whole table.
std::u16string TVODBaseTable::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) {
  std::u16string Result = u"CREATE TABLE " + QuoteIdentifier(Name()) + kBreak + u"(" + kBreak;
  Result += Columns().GetCreateSQL(true, false, false);
  const std::u16string ConstraintText =
      Constraints().GetCreateSQL(IncludeDependentObjects, DependentObjectsOnly, Restricted);
  // The comma is added only when there is constraint text, because one after the last column would
  // break the list.
  if (!ConstraintText.empty()) Result += u"," + kBreak + ConstraintText;
  Result += kBreak + u")";
  if (!Description().empty()) Result += kBreak + u"DESCRIPTION " + QuoteSQLText(Description());
  Result += kBreak + u"VERSION " + UserVersionSQL();
  Result += kBreak + (ReadOnly() ? u"READONLY" : u"READWRITE");
  Result += kBreak + (Encrypted() ? u"ENCRYPTED" : u"UNENCRYPTED");
  Result += kBreak + u"INDEX PAGE SIZE " + IntToText(IndexPageSize());
  Result += kBreak + u"BLOB BLOCK SIZE " + IntToText(BlobBlockSize());
  Result += kBreak + u"PUBLISH BLOCK SIZE " + IntToText(PublishBlockSize());
  Result += kBreak + u"PUBLISH COMPRESSION " + IntToText(PublishCompression());
  Result += kBreak + u"MAX ROW BUFFER SIZE " + IntToText(MaxRowBufferSize());
  Result += kBreak + u"MAX INDEX BUFFER SIZE " + IntToText(MaxIndexBufferSize());
  Result += kBreak + u"MAX BLOB BUFFER SIZE " + IntToText(MaxBlobBufferSize());
  Result += kBreak + u"MAX PUBLISH BUFFER SIZE " + IntToText(MaxPublishBufferSize());
  if (!Attributes().empty()) Result += kBreak + u"ATTRIBUTES " + QuoteSQLText(Attributes());
  return Result;
}

// With mutual dependencies, gives an ALTER TABLE that adds the constraint text asked for with
// DependentObjectsOnly set, to run after the create statements. Without them the result is empty,
// and there is nothing to run.
std::u16string TVODBaseTable::GetPostCreateSQL() {
  if (!HasMutualDependencies()) return {};
  return u"ALTER TABLE " + QuoteIdentifier(Name()) + kBreak + Constraints().GetCreateSQL(true, true, false);
}

// The counterpart of GetPostCreateSQL: takes the dependent constraints away first, so that tables
// depending on each other can then be dropped.
std::u16string TVODBaseTable::GetPreDropSQL() {
  if (!HasMutualDependencies()) return {};
  return u"ALTER TABLE " + QuoteIdentifier(Name()) + kBreak + Constraints().GetDropSQL(true, true);
}

std::u16string TVODBaseTable::GetDropSQL(bool, bool) { return u"DROP TABLE " + QuoteIdentifier(Name()); }

// Made on first use and then kept, so later calls return the same object with whatever it last
// held. BuildAlterSQL clears it before building for that reason.
TVODBaseTableObjects& TVODBaseTable::TableObjects() {
  if (!FTableObjects) {
    FTableObjects = std::make_unique<TVODBaseTableObjects>(Config(), this);
    FTableObjects->SetParent(this);
  }
  return *FTableObjects;
}

TVODBaseTableDifference& TVODBaseTable::TableDifference() {
  if (!FTableDifference) {
    FTableDifference = std::make_unique<TVODBaseTableDifference>(Config());
    FTableDifference->SetParent(this);
  }
  return *FTableDifference;
}

// Leaves its result in FAlterSQL. Type 0 writes the statements that create this table, type 2 the
// one that drops it, and type 1 those that turn this table into OtherObject. Types 0 and 2 do not
// look at OtherObject and add no terminator after the last statement; type 1 does.
void TVODBaseTable::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject,
                                  const std::u16string& StatementTerminator) {
  // The type 1 branch appends and tests for empty text, so text left from an earlier call would
  // end up in the new script.
  FAlterSQL.clear();
  const std::u16string Separator = StatementTerminator + kBreak + kBreak;
  if (DifferenceType == 0) {
    FAlterSQL = GetCreateSQL(true, false, false);
    for (int32_t i = 0; i < Indexes().Count(); ++i) {
      const std::u16string Text = Indexes().Objects(i)->GetCreateSQL(true, false, false);
      // An index may give no text of its own; skipping it avoids a separator with no statement
      // behind it.
      if (!Text.empty()) FAlterSQL += Separator + Text;
    }
    for (int32_t i = 0; i < Triggers().Count(); ++i)
      FAlterSQL += Separator + Triggers().Objects(i)->GetCreateSQL(false, false, false);
    return;
  }
  if (DifferenceType == 2) {
    FAlterSQL = GetDropSQL(false, false);
    return;
  }
  auto* Other = dynamic_cast<TVODBaseTable*>(OtherObject);
  // Any other type, or an object that is not a base table, leaves FAlterSQL empty.
  if (DifferenceType != 1 || Other == nullptr) return;
  auto AddSeparator = [&] {
    if (!FAlterSQL.empty()) FAlterSQL += Separator;
  };
  // Columns and constraints are changed by clauses inside ALTER TABLE. The remaining parts bring
  // complete statements of their own.
  auto IsTablePart = [](TVODConfigObject* Object) {
    return dynamic_cast<TVODColumn*>(Object) != nullptr || dynamic_cast<TVODConstraint*>(Object) != nullptr;
  };
  TVODBaseTableObjects& Source = TableObjects();
  TVODBaseTableObjects& Target = Other->TableObjects();
  // Both selections are kept by their tables between calls, so they are emptied and built again
  // from the current parts.
  Source.Clear();
  Target.Clear();
  Source.Build();
  Target.Build();
  TVODBaseTableDifference& Difference = TableDifference();
  Difference.Build(Source, Target, StatementTerminator);
  bool LastWasTablePart = false;
  for (int32_t i = 0; i < Difference.Count(); ++i) {
    TVODConfigObject* Object = Difference.Objects(i);
    if (IsTablePart(Object)) {
      // Neighbouring table parts share one ALTER TABLE. Column, column, index, column gives an
      // ALTER TABLE with two clauses joined by a comma, the index statement, and then a second
      // ALTER TABLE.
      if (LastWasTablePart) {
        FAlterSQL += u"," + kBreak + Object->GetAlterSQL();
      } else {
        AddSeparator();
        FAlterSQL += u"ALTER TABLE " + QuoteIdentifier(Name()) + kBreak + Object->GetAlterSQL();
      }
      LastWasTablePart = true;
    } else {
      AddSeparator();
      FAlterSQL += Object->GetAlterSQL();
      LastWasTablePart = false;
    }
  }
  // Table-level settings are gathered apart first, since whether they need an ALTER TABLE head of
  // their own depends on what the loop wrote last. Each clause carries the other table's value,
  // because that is the state to reach.
  std::u16string Clauses;
  auto Clause = [&](const std::u16string& Text) { Clauses += kBreak + Text; };
  if (Description() != Other->Description()) Clause(u"DESCRIPTION " + QuoteSQLText(Other->Description()));
  if (UserVersion().Raw() != Other->UserVersion().Raw()) Clause(u"VERSION " + Other->UserVersionSQL());
  if (ReadOnly() != Other->ReadOnly()) Clause(Other->ReadOnly() ? u"READONLY" : u"READWRITE");
  if (Encrypted() != Other->Encrypted()) Clause(Other->Encrypted() ? u"ENCRYPTED" : u"UNENCRYPTED");
  auto Number = [&](int32_t Mine, int32_t Theirs, const char16_t* Text) {
    if (Mine != Theirs) Clause(Text + IntToText(Theirs));
  };
  Number(IndexPageSize(), Other->IndexPageSize(), u"INDEX PAGE SIZE ");
  Number(BlobBlockSize(), Other->BlobBlockSize(), u"BLOB BLOCK SIZE ");
  Number(PublishBlockSize(), Other->PublishBlockSize(), u"PUBLISH BLOCK SIZE ");
  Number(PublishCompression(), Other->PublishCompression(), u"PUBLISH COMPRESSION ");
  Number(MaxRowBufferSize(), Other->MaxRowBufferSize(), u"MAX ROW BUFFER SIZE ");
  Number(MaxIndexBufferSize(), Other->MaxIndexBufferSize(), u"MAX INDEX BUFFER SIZE ");
  Number(MaxBlobBufferSize(), Other->MaxBlobBufferSize(), u"MAX BLOB BUFFER SIZE ");
  Number(MaxPublishBufferSize(), Other->MaxPublishBufferSize(), u"MAX PUBLISH BUFFER SIZE ");
  if (Attributes() != Other->Attributes()) Clause(u"ATTRIBUTES " + QuoteSQLText(Other->Attributes()));
  if (!Clauses.empty()) {
    // After a column or constraint the last ALTER TABLE is still open and takes these clauses
    // directly. After an index or trigger, or when no part differed, a new one is started.
    if (!LastWasTablePart) {
      AddSeparator();
      FAlterSQL += u"ALTER TABLE " + QuoteIdentifier(Name());
    }
    FAlterSQL += Clauses;
  }
  // Separators already end the earlier statements, so this ends the last one. Two equal tables
  // give an empty text with no terminator.
  if (!FAlterSQL.empty()) FAlterSQL += StatementTerminator;
}

// Called on the table in its new form, with the old form passed in. Differences that have no test
// here, such as description, read-only or the maximum buffer sizes, ask for no rebuild.
TVODAlterStates TVODBaseTable::GetAlterState(TVODBaseTable& OldTable) {
  // A change of encryption rebuilds everything, so the finer tests below would add nothing.
  if (Encrypted() != OldTable.Encrypted()) return {asRebuild, asRebuildAll};
  TVODAlterStates Result;
  for (int32_t i = 0; i < Indexes().Count(); ++i)
    if (Indexes().IndexObject(i)->ResultSetIndex()) Result += {asRebuild, asRebuildIndexes, asIndexesDropped};
  // The states add up. If only the index page size and the blob block size differ, and no index is
  // a result set index, the result asks for all indexes and the rows to be rebuilt, but not the
  // updates.
  if (IndexPageSize() != OldTable.IndexPageSize()) Result += {asRebuild, asRebuildIndexes, asRebuildAllIndexes};
  if (BlobBlockSize() != OldTable.BlobBlockSize()) Result += {asRebuild, asRebuildRows};
  if (PublishBlockSize() != OldTable.PublishBlockSize() || PublishCompression() != OldTable.PublishCompression())
    Result += {asRebuild, asRebuildUpdates};
  return Result;
}

// ----- selection of a table's parts

void TVODBaseTableObjects::SelectObjects() {
  // Columns go in before the constraints and indexes that are built on them.
  FTable->Columns().AddToSelection(*this);
  FTable->Constraints().AddToSelection(*this);
  FTable->Indexes().AddToSelection(*this);
  FTable->Triggers().AddToSelection(*this);
}

// A new part must come from the collection its kind belongs to, so the sample's class picks the
// collection. A sample of another kind gives null. The caller owns the new object, which is not
// yet in the table.
std::unique_ptr<TVODConfigObject> TVODBaseTableObjects::GetNewObjectFor(TVODConfigObject& SampleObject) {
  if (dynamic_cast<TVODColumn*>(&SampleObject)) return FTable->Columns().GetNewObject();
  if (dynamic_cast<TVODConstraint*>(&SampleObject)) return FTable->Constraints().GetNewObject();
  if (dynamic_cast<TVODIndex*>(&SampleObject)) return FTable->Indexes().GetNewObject();
  if (dynamic_cast<TVODTrigger*>(&SampleObject)) return FTable->Triggers().GetNewObject();
  return nullptr;
}

// ----- information tables

void TVODBaseTables::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  // Describes the layout only; no row is added here.
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.Clob(u"Attributes");
  B.Decimal(u"Version", 2);
  B.Boolean(u"ReadOnly");
  B.Boolean(u"Encrypted");
  B.Integer(u"RowSize");
  B.Integer(u"IndexPageSize");
  B.Integer(u"BlobBlockSize");
  B.Integer(u"PublishBlockSize");
  B.Integer(u"PublishCompression");
  B.Integer(u"MaxRowBufferSize");
  B.Integer(u"MaxIndexBufferSize");
  B.Integer(u"MaxBlobBufferSize");
  B.Integer(u"MaxPublishBufferSize");
  B.Boolean(u"Published");
  B.TimeStamp(u"PublishedOn");
  B.VarChar(u"PublishID", 60);
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"Name");
}

// The columns of TVODBaseTables without those about publishing and without CreateSQL and DropSQL.
// A setting added to one list may belong in the other as well.
void TVODTemporaryTables::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.Clob(u"Attributes");
  B.Decimal(u"Version", 2);
  B.Boolean(u"ReadOnly");
  B.Boolean(u"Encrypted");
  B.Integer(u"RowSize");
  B.Integer(u"IndexPageSize");
  B.Integer(u"BlobBlockSize");
  B.Integer(u"MaxRowBufferSize");
  B.Integer(u"MaxIndexBufferSize");
  B.Integer(u"MaxBlobBufferSize");
  B.Index(u"Name");
}

void TVODTablePrivileges::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.VarChar(u"Privilege", 15);
  B.VarChar(u"GrantedTo", 40);
  B.VarChar(u"GrantedBy", 40);
  // Two indexes serve the two ways to look up a privilege: by table name and by who holds it.
  B.Index(u"Name");
  B.Index(u"GrantedTo");
}
