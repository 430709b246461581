// The catalog as the name-resolution service of compiled SQL: binding
// reference tokens to tables, views, columns, collations and routines.

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/type_objects.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/string_utils.h"

namespace {

// Recognises the two row qualifiers, ignoring case. FindReferencedTable uses this to read
// NewRow.Code as a column of the default table instead of looking for a table called NewRow.
bool IsRowName(const std::u16string& Name) {
  return SameTextIgnoreCase(Name, u"OldRow") || SameTextIgnoreCase(Name, u"NewRow");
}

void CopyType(TVODExprToken& Token, int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale,
              int32_t Collation) {
  Token.SetDataType(DataType);
  Token.SetSubType(SubType);
  Token.SetLength(Length);
  Token.SetScale(Scale);
  Token.Collation = Collation;
}

void CopyColumnType(TVODExprToken& Token, const TVODColumn& Column) {
  CopyType(Token, Column.DataType(), Column.SubType(), Column.Length(), Column.Scale(), Column.Collation());
}

// Builds a free-standing token that the caller owns, describing one parameter. ParamIndex counts
// from zero, and an index outside the list gives null instead of an error. The token's Position is
// the parameter's own position, which is not taken from the index.
TVODExprTokenPtr NewParamToken(TVODRoutine& Routine, int32_t ParamIndex) {
  if (ParamIndex < 0 || ParamIndex >= Routine.Params().Count()) return nullptr;
  TVODRoutineParam* Param = Routine.Params().Param(ParamIndex);
  auto Token = std::make_unique<TVODExprToken>(ttPARAM, toNONE);
  Token->Name = Param->Name();
  Token->Position = Param->Position();
  CopyType(*Token, Param->DataType(), Param->SubType(), Param->Length(), Param->Scale(), Param->Collation());
  return Token;
}

}  // namespace

// An empty qualifier means the default schema. The base lookup takes no user, so the schema is
// found regardless of who asks. With RaiseException false the result can be null, which callers
// passing false must test for.
TVODSchema* TVODCatalog::FindTokenSchema(const TVODExprToken& Token, bool RaiseException) {
  if (Token.SourceName.empty()) return FDefaultSchema;
  return static_cast<TVODSchema*>(FSchemas->TVODConfigObjects::FindByName(Token.SourceName, RaiseException));
}

// Picks the table a column token refers to, trying three sources in order: the table token it is
// linked to, the current table for an unqualified name, and last a lookup by name. The result is
// not null-checked by callers, since each lookup here asks for an exception on failure.
TVODVirtualTable* TVODCatalog::FindReferencedTable(const TVODExprToken& Token, TVODUser* EffectiveUser,
                                                   bool IncludeTemporary, const std::u16string& DefaultTableName,
                                                   const std::u16string& DefaultSchemaName,
                                                   TVODVirtualTable* CurrentTable) {
  // A linked table token wins over the qualifier text, which may be only an alias. For i.Code from
  // "Item i", SourceName is "i", but the linked token's Name is "Item", and that is what can be
  // looked up.
  if (Token.TokenType == ttCOLUMNREF && Token.SourceToken != nullptr) {
    const TVODExprToken& Source = *Token.SourceToken;
    TVODSchema* Schema = FindTokenSchema(Source, true);
    return FindVirtualTable(*Schema, Source.Name, EffectiveUser, true, IncludeTemporary);
  }
  // Only unqualified names stop here. With a current table Stock, Code means Stock's column while
  // Item.Code still goes on to search for Item.
  if (Token.SourceName.empty() && CurrentTable != nullptr) return CurrentTable;
  TVODSchema* Schema = FDefaultSchema;
  if (!DefaultSchemaName.empty())
    Schema = static_cast<TVODSchema*>(FSchemas->TVODConfigObjects::FindByName(DefaultSchemaName, true));
  // With default table Item, both a plain Code and OldRow.Code search Item; Other.Code searches
  // Other.
  const std::u16string& TableName =
      Token.SourceName.empty() || IsRowName(Token.SourceName) ? DefaultTableName : Token.SourceName;
  return FindVirtualTable(*Schema, TableName, EffectiveUser, true, IncludeTemporary);
}

// Follows a column down through updateable views to the column it reads. When it can't be
// followed, the very object passed in comes back, so callers compare addresses to learn whether
// anything was traced. Each level recurses, so a view over a view ends at the lowest table it can
// reach.
TVODColumn* TVODCatalog::FindBaseColumn(TVODVirtualTable& Table, TVODColumn& Column) {
  auto* View = dynamic_cast<TVODView*>(&Table);
  if (View == nullptr || !View->Updateable()) return &Column;
  // The tokens are read only after compiling, since they are the compiled form of the definition.
  View->Compile();
  TVODExprToken* Query = View->Definition().Tokens();
  TVODVirtualTable* Inner = Query ? FindQueryBaseTable(*Query, false) : nullptr;
  if (Inner == nullptr) return &Column;
  // The view column at the same place as its select item names the column
  // it reads; an expression item stands for no stored column.
  const TVODExprToken* List = Query->Argument(query_slot::SelectList);
  // View positions count select items from one. Position 2 gives Place 1, the second item;
  // position 0 gives -1 and falls out at the range check below.
  const int32_t Place = Column.Position() - 1;
  if (List == nullptr || Place < 0 || Place >= List->NumArguments()) return &Column;
  // A select item wraps its expression as argument 0. For "Code AS C" that is a column reference
  // and can be followed; for "Price * 2" it is not, so the view's own column is returned.
  const TVODExprToken* Ref = List->Argument(Place)->Argument(0);
  if (Ref == nullptr || Ref->TokenType != ttCOLUMNREF) return &Column;
  auto* InnerColumn = static_cast<TVODColumn*>(Inner->Columns().FindByName(Ref->Name, true));
  return FindBaseColumn(*Inner, *InnerColumn);
}

// Resolves a name and writes the result into the token itself. The TokenType argument, not the
// token's own type, chooses the case. Names that are not found raise from the lookups, and types
// without a case leave the token unchanged.
void TVODCatalog::BindReference(TVODExprToken& Token, TVODTokenType TokenType, const std::u16string& DefaultTableName,
                                const std::u16string& DefaultSchemaName, TVODVirtualTable* CurrentTable,
                                TVODUser* EffectiveUser) {
  switch (TokenType) {
    case ttCOLLATIONREF: {
      std::u16string BaseName;
      bool IgnoreCase = false, IgnoreAccent = false, IgnoreKana = false, IgnoreWidth = false;
      // Only the base name is looked up. The four ignore options are split off the name and stored
      // on the token as flags.
      ParseCollationName(Token.Name, BaseName, IgnoreCase, IgnoreAccent, IgnoreKana, IgnoreWidth);
      TVODConfigObject* Found = Config()->Collations().FindByName(BaseName, true);
      Token.Collation = Found->ID();
      Token.SetIgnoreCase(IgnoreCase);
      Token.SetIgnoreAccent(IgnoreAccent);
      Token.SetIgnoreKana(IgnoreKana);
      Token.SetIgnoreWidth(IgnoreWidth);
      return;
    }
    case ttCOLUMNREF: {
      TVODVirtualTable* Table =
          FindReferencedTable(Token, EffectiveUser, true, DefaultTableName, DefaultSchemaName, CurrentTable);
      auto* Column = static_cast<TVODColumn*>(Table->Columns().FindByName(Token.Name, true));
      TVODColumn* Base = FindBaseColumn(*Table, *Column);
      // A traced column replaces the view's own from here on, so position, description and type
      // all come from the stored column. OriginName keeps its name, because Token.Name still holds
      // the name used in the view.
      if (Base != Column) {
        Token.OriginName = Base->Name();
        Column = Base;
      }
      // A nonzero origin position takes precedence; zero means the column's own position is used.
      Token.Position = Column->OriginPosition() != 0 ? Column->OriginPosition() : Column->Position();
      Token.CorrelationDescription = Column->Description();
      CopyColumnType(Token, *Column);
      return;
    }
    case ttFUNCREF: {
      TVODSchema* Schema = FindTokenSchema(Token, true);
      auto* Function = static_cast<TVODFunction*>(Schema->Functions().FindByName(Token.Name, EffectiveUser, true));
      // A function reference takes the type of its result, so the surrounding expression can treat
      // it like any typed value.
      TVODRoutineParam& Result = Function->ResultParam();
      CopyType(Token, Result.DataType(), Result.SubType(), Result.Length(), Result.Scale(), Result.Collation());
      Token.Position = Function->Position();
      return;
    }
    case ttPROCREF: {
      TVODSchema* Schema = FindTokenSchema(Token, true);
      // The result is dropped on purpose: the call is made for the exception on an unknown name,
      // and no type is copied for a procedure.
      Schema->Procedures().FindByName(Token.Name, EffectiveUser, true);
      return;
    }
    case ttROWCOLUMNREF: {
      // A current table that is not temporary for the session must not resolve to temporary
      // tables. Without a current table they are allowed.
      const bool IncludeTemporary = CurrentTable != nullptr ? CurrentTable->TemporaryForSession() : true;
      TVODVirtualTable* Table =
          FindReferencedTable(Token, EffectiveUser, IncludeTemporary, DefaultTableName, DefaultSchemaName, CurrentTable);
      auto* Column = static_cast<TVODColumn*>(Table->Columns().FindByName(Token.Name, true));
      // Unlike an ordinary column reference, this one is not traced through views: position and
      // type stay those of the table found.
      Token.Position = Column->Position();
      CopyColumnType(Token, *Column);
      return;
    }
    case ttTABLEREF: {
      TVODSchema* Schema = FindTokenSchema(Token, true);
      // For a plain table only its existence is checked, by exception. A derived table, a query in
      // the FROM list, gets a temporary view below.
      if (Token.TokenOperator != toDERIVED) {
        FindVirtualTable(*Schema, Token.Name, EffectiveUser, true, true);
        return;
      }
      // A nonzero ID shows that an earlier binding already made the view; going on would create a
      // second one for the same token.
      if (Token.ID != 0) return;
      TVODTemporaryViews& Views = Schema->TemporaryViews();
      std::unique_ptr<TVODConfigObject> Member = Views.CreateOwnedMember(EffectiveUser);
      auto* View = static_cast<TVODView*>(Member.get());
      View->SetTemporaryForSession(true);
      // The view gets a name unique in the schema, so two queries may use the same derived name.
      // The name as written is kept as the internal name, and must be read before Token.Name is
      // overwritten below.
      View->SetName(Views.GetUniqueName(Token.Name));
      View->SetInternalName(Token.Name);
      View->GrantOwnerPrivileges();
      View->Definition().SetTokens(Token.Argument(table_slot::Query));
      // Compiled while Member still owns the view: if the inner query fails, the exception
      // destroys the view and nothing has been added to the schema.
      View->Compile();
      Views.Add(std::move(Member));
      Token.ID = View->ID();
      // From now on the token carries the unique name. Column lookups through SourceToken and
      // ReleaseDerivedTable both find the view by it.
      Token.Name = View->Name();
      DoAddTemporaryView(View);
      return;
    }
    default:
      return;
  }
}

// Undoes the derived-table case of BindReference. Tokens that never got a view are ignored, and a
// missing schema or view ends the call quietly, so it can run during cleanup without raising.
void TVODCatalog::ReleaseDerivedTable(const TVODExprToken& Token, TVODUser* EffectiveUser) {
  (void)EffectiveUser;
  if (Token.TokenType != ttTABLEREF || Token.TokenOperator != toDERIVED || Token.ID == 0) return;
  TVODSchema* Schema = FindTokenSchema(Token, false);
  if (Schema == nullptr) return;
  auto* View = static_cast<TVODView*>(Schema->TemporaryViews().TVODConfigObjects::FindByName(Token.Name, false));
  if (View == nullptr) return;
  // The view shares the tree of the query that made it, and that tree is
  // being freed: it must not keep pointing into it.
  View->Definition().Clear();
  // With a handler installed the view is passed to it and stays in the schema's collection as far
  // as this method goes.
  if (OnRemoveTemporaryView) {
    DoRemoveTemporaryView(View);
    return;
  }
  // Nobody takes it over: a temporary view left behind would only pile up
  // in the schema for the rest of the session.
  Schema->TemporaryViews().Remove(View);
}

// Answers without raising for missing names: an unknown schema, table or column gives false. The
// table comes from TableToken alone; a qualifier on ColumnToken is not consulted.
bool TVODCatalog::ColumnExists(const TVODExprToken& TableToken, const TVODExprToken& ColumnToken,
                               TVODUser* EffectiveUser) {
  if (ColumnToken.TokenType != ttCOLUMNREF) return false;
  TVODSchema* Schema = FindTokenSchema(TableToken, false);
  if (Schema == nullptr) return false;
  TVODVirtualTable* Table = FindVirtualTable(*Schema, TableToken.Name, EffectiveUser, false, true);
  return Table != nullptr && Table->Columns().FindByName(ColumnToken.Name, false) != nullptr;
}

bool TVODCatalog::ColumnHasTextIndex(TVODExprToken& Token, TVODUser* EffectiveUser,
                                     const std::u16string& DefaultTableName, const std::u16string& DefaultSchemaName,
                                     TVODVirtualTable* CurrentTable) {
  TVODVirtualTable* Table =
      FindReferencedTable(Token, EffectiveUser, true, DefaultTableName, DefaultSchemaName, CurrentTable);
  auto* Column = static_cast<TVODColumn*>(Table->Columns().FindByName(Token.Name, true));
  if (auto* View = dynamic_cast<TVODView*>(Table)) {
    if (!View->Updateable()) return false;
    TVODColumn* Base = FindBaseColumn(*Table, *Column);
    // Getting the same column back means it could not be traced, for example because it is an
    // expression, so no index can serve it.
    if (Base == Column) return false;
    // Indexes are asked of the table that owns the stored column, not of the view.
    Table = Base->OwnerTable();
    if (Table == nullptr) return false;
  }
  return Table->Indexes().GetTextIndexNumberForToken(Token) != -1;
}

// Searches the default schema only. An unknown function and a parameter index out of range both
// give null, so the caller can't tell them apart.
TVODExprTokenPtr TVODCatalog::GetFunctionParamToken(const std::u16string& FunctionName, int32_t ParamIndex) {
  auto* Function =
      static_cast<TVODRoutine*>(FDefaultSchema->Functions().TVODConfigObjects::FindByName(FunctionName, false));
  return Function ? NewParamToken(*Function, ParamIndex) : nullptr;
}

TVODExprTokenPtr TVODCatalog::GetProcedureParamToken(const std::u16string& ProcedureName, int32_t ParamIndex) {
  auto* Procedure =
      static_cast<TVODRoutine*>(FDefaultSchema->Procedures().TVODConfigObjects::FindByName(ProcedureName, false));
  return Procedure ? NewParamToken(*Procedure, ParamIndex) : nullptr;
}

// Inserts one select item for each visible column of the table at Position and moves Position past
// them. Starting at 0 with visible columns Code, Name and Price, the items land at 0, 1 and 2 and
// Position ends at 3. The star item itself is not removed here.
void TVODCatalog::ExpandSelectAll(TVODVirtualTable& Table, const TVODExprToken& SelectAllItem, int32_t& Position,
                                  TVODExprToken& SelectList, TVODExprToken& TableToken) {
  const TVODExprToken* Star = SelectAllItem.Argument(0);
  // An alias hides the table name: for "Item i" the new references read i.Code.
  const std::u16string& Qualifier = TableToken.CorrelationName.empty() ? TableToken.Name : TableToken.CorrelationName;
  for (int32_t i = 0; i < Table.Columns().Count(); ++i) {
    TVODColumn* Column = Table.Columns().Column(i);
    if (Column->Hidden()) continue;
    auto Item = std::make_unique<TVODExprToken>(SelectAllItem.TokenType, SelectAllItem.TokenOperator);
    Item->AssignPos(SelectAllItem);
    Item->Position = Position;
    auto Ref = std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE);
    if (Star != nullptr) Ref->AssignPos(*Star);
    Ref->Name = Column->Name();
    Ref->SourceName = Qualifier;
    // The reference only points at the table token, which must therefore outlive it.
    Ref->SourceToken = &TableToken;
    Ref->SetNumArguments(2);
    // Taken before the move, after which Ref is empty.
    TVODExprToken* Bound = Ref.get();
    Item->AddArgument(std::move(Ref));
    SelectList.InsertArgument(Position, std::move(Item));
    ++Position;
    // The link set above is tried before the current table, so the table is looked up again by the
    // token's Name. A derived table must therefore have been bound first.
    BindReference(*Bound, ttCOLUMNREF, std::u16string(), std::u16string(), &Table, nullptr);
  }
}

// Like ExpandSelectAll, but the bare references are appended to the target without select items
// around them, and they get no qualifier text; the link to the table token identifies the table.
void TVODCatalog::ExpandTableColumns(TVODVirtualTable& Table, TVODExprToken& TableToken, TVODExprToken& TargetToken) {
  for (int32_t i = 0; i < Table.Columns().Count(); ++i) {
    TVODColumn* Column = Table.Columns().Column(i);
    if (Column->Hidden()) continue;
    auto Ref = std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE);
    Ref->AssignPos(TableToken);
    Ref->Name = Column->Name();
    Ref->SourceToken = &TableToken;
    Ref->SetNumArguments(2);
    TVODExprToken* Bound = Ref.get();
    TargetToken.AddArgument(std::move(Ref));
    BindReference(*Bound, ttCOLUMNREF, std::u16string(), std::u16string(), &Table, nullptr);
  }
}

void TVODCatalog::DoAddTemporaryView(TVODVirtualTable* View) {
  if (OnAddTemporaryView) OnAddTemporaryView(View);
}

void TVODCatalog::DoRemoveTemporaryView(TVODVirtualTable* View) {
  if (OnRemoveTemporaryView) OnRemoveTemporaryView(View);
}
