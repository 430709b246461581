/*
 * Keeps a table's triggers: their timing, kind, column list, condition and body, with the texts
 * compiled to token trees on demand and written out again as SQL. The body compiles first, because
 * its tree holds the row declarations that OldRow and NewRow point to, even from the condition.
 * While the trees are built, callbacks collect the columns and routines used into four reference
 * lists owned by the trigger. Dependency, renumbering and rename calls work from these lists and
 * so compile first. Freeing the body also frees the condition and empties the lists. The
 * collection finally groups its triggers by kind and timing.
 */
#include "engine/catalog/triggers.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/info_tables.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/sql_scan.h"
#include "engine/foundation/string_utils.h"
#include "engine/sql/statement_parser.h"

namespace {

// Callers pass an expression's parent. The result is null when there is no parent or it is not a
// trigger, and each caller has to allow for that.
TVODTrigger* TriggerOf(const TVODConfigObject* Expr) { return dynamic_cast<TVODTrigger*>(const_cast<TVODConfigObject*>(Expr)); }

// The body of a trigger text: everything after its header line. A text
// written on one line has no header line of its own; its body then starts
// at the first BEGIN outside quotes, so that the body is never lost.
std::u16string BodyAfterHeader(const std::u16string& Text) {
  const size_t Break = Text.find(u"\r\n");
  // Only the first CR LF pair counts, and the 2 skips it: a header followed by CR LF and "BEGIN
  // ... END" gives "BEGIN ... END".
  if (Break != std::u16string::npos) return Text.substr(Break + 2);
  int32_t Position = 1;
  std::u16string Token;
  while (true) {
    const int32_t Start = Position;
    ScanRoutineSQL(Text, Position, Token);
    // The second test stops the loop should the scanner return a token without moving on. Either
    // way the search ends and the whole text is returned.
    if (Token.empty() || Position <= Start) break;
    if (SameTextIgnoreCase(Token, u"BEGIN")) {
      // Scan positions count from 1, string indexes from 0. Start may still lie on the blank
      // before the word: with "TRIGGER BEGIN END" and Start at 8, the search begins at index 7,
      // finds the B at index 8 and returns "BEGIN END".
      const size_t At = Text.find_first_not_of(u" \t\r\n", static_cast<size_t>(Start - 1));
      if (At != std::u16string::npos) return Text.substr(At);
    }
  }
  return Text;
}

}  // namespace

namespace {

// Binds OldRow.x or NewRow.x to the row declaration the trigger's kind
// provides; any other qualifier, or a row the kind has not (OldRow in an
// insert trigger), stays unbound for the validater to refuse.
void BindRowColumn(TVODCatalogExpr& Expr, TVODTrigger* Trigger, TVODExprToken* Token) {
  // Type and source are reset before any return, so a token that can't be bound keeps no pointer
  // from an earlier binding.
  Token->TokenType = ttROWCOLUMNREF;
  Token->SourceToken = nullptr;
  if (Trigger == nullptr) return;
  TVODExprToken* Row = nullptr;
  if (SameTextIgnoreCase(Token->SourceName, u"OldRow") && Trigger->HasOldRow())
    Row = Trigger->Definition().RowDeclaration(0);
  else if (SameTextIgnoreCase(Token->SourceName, u"NewRow") && Trigger->HasNewRow())
    Row = Trigger->Definition().RowDeclaration(1);
  // Row is also null when the body has no usable tree, since RowDeclaration returns null then. The
  // column name is looked up only once a row is bound.
  Token->SourceToken = Row;
  if (Row != nullptr) Expr.ResolveReference(Token, ttROWCOLUMNREF);
}

// Rows of the table are the action times 1 to 3, columns the action types 1 to 5. Time 2 with type
// 3 reads kTimings[1][2], which is toAFTERDELETE.
TVODTokenOperator TimingOperator(const TVODTrigger& Trigger) {
  static constexpr TVODTokenOperator kTimings[3][5] = {
      {toBEFOREINSERT, toBEFOREUPDATE, toBEFOREDELETE, toBEFOREALL, toBEFORELOAD},
      {toAFTERINSERT, toAFTERUPDATE, toAFTERDELETE, toAFTERALL, toAFTERLOAD},
      {toERRORINSERT, toERRORUPDATE, toERRORDELETE, toERRORALL, toERRORLOAD},
  };
  const int32_t Time = Trigger.ActionTime();
  const int32_t Type = Trigger.ActionType();
  // Loading accepts whatever numbers the stream holds, so the range is checked here before they
  // become array indexes.
  if (Time < 1 || Time > 3 || Type < 1 || Type > 5) return toNONE;
  return kTimings[Time - 1][Type - 1];
}

// Adds the column behind a bound row reference to the old or new list. It runs at each use of a
// column; SortReferences removes the repeats afterwards.
void RecordRowColumn(TVODTrigger* Trigger, const TVODExprToken* Token) {
  if (Trigger == nullptr || Token == nullptr || Token->TokenType != ttROWCOLUMNREF || Token->SourceToken == nullptr)
    return;
  auto* Table = dynamic_cast<TVODVirtualTable*>(Trigger->Table());
  // Position is the column's index in the table, counted from 0, and is checked because the
  // table's columns are fetched with it.
  if (Table == nullptr || Token->Position < 0 || Token->Position >= Table->Columns().Count()) return;
  TVODColumn* Column = Table->Columns().Column(Token->Position);
  // The declaration's TokenID tells the rows apart: 0 is the old row, 1 the new one, matching the
  // indexes BindRowColumn asks for.
  if (Token->SourceToken->TokenID == 0) Trigger->ReferencedOldRowColumns().Add(Column);
  if (Token->SourceToken->TokenID == 1) Trigger->ReferencedNewRowColumns().Add(Column);
}

// The owning table's name for a column outside any query (the row columns
// and the condition's own); a column of a query keeps its query's tables.
void TriggerSourceTableName(TVODTrigger* Trigger, const TVODExprToken* Token, std::u16string& Name) {
  // A name that the base class has already found is kept.
  if (!Name.empty() || (Token != nullptr && Token->GetQueryToken() != nullptr)) return;
  if (Trigger != nullptr && Trigger->Table() != nullptr) Name = Trigger->Table()->Name();
}

}  // namespace

// ----- condition

TVODExprTokenPtr TVODTriggerExpr::ParseTokens() {
  // The row references of the condition point into the body's tree.
  if (TVODTrigger* Trigger = TriggerOf(Parent())) Trigger->Definition().Compile();
  return TVODCatalogExpr::ParseTokens();
}

void TVODTriggerExpr::ValidateTokens() { ValidateAs(4, 0); }

void TVODTriggerExpr::GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) {
  TVODCatalogExpr::GetSourceTableName(Token, Name);
  TriggerSourceTableName(TriggerOf(Parent()), Token, Name);
}

void TVODTriggerExpr::ResolveRowColumnRef(TVODExprToken* Token) { BindRowColumn(*this, TriggerOf(Parent()), Token); }

void TVODTriggerExpr::ColumnFound(TVODExprToken* Token) { RecordRowColumn(TriggerOf(Parent()), Token); }

// The condition adds to the same lists as the body, after the body has sorted them, so they are
// sorted and cleared of repeats once more.
void TVODTriggerExpr::AfterCompile() {
  if (TVODTrigger* Trigger = TriggerOf(Parent())) Trigger->SortReferences();
}

TVODConfigObject* TVODTriggerExpr::GetOwnerTable() {
  TVODTrigger* Trigger = TriggerOf(Parent());
  return Trigger ? Trigger->Table() : nullptr;
}

// ----- body

TVODExprTokenPtr TVODTriggerRoutine::ParseTokens() {
  // Without a statement parser no tree can be built; the null result leaves RowDeclaration without
  // rows.
  auto* Parser = dynamic_cast<TVODStatementParser*>(ExprParser());
  if (Parser == nullptr) return nullptr;
  TVODParseOptions Options{poNoParameters, poAllowSchemaQualifier, poAllowTableQualifier, poCheckEndRoutine};
  if (TVODTrigger* Trigger = TriggerOf(Parent())) {
    // Exception handling and retry are allowed only in triggers with action time 3, the error
    // triggers.
    if (Trigger->ActionTime() == 3) Options = Options + poAllowExceptionHandling + poAllowRetry;
    // The version stamped on the trigger decides this, not the catalog's present one, so an
    // unchanged old text goes on being read by the old rules.
    if (Trigger->RoutineVersion().Raw() < kVersion204) Options = Options + poConvertDynamic;
  }
  Parser->Initialize(*this);
  TVODExprTokenPtr Root = Parser->ParseTriggerRoutine(Options);
  // The stored text names no timing; the root carries the trigger's, as a
  // CREATE TRIGGER statement's does, so that the validater knows which row
  // may be assigned.
  if (Root != nullptr)
    if (TVODTrigger* Trigger = TriggerOf(Parent())) Root->TokenOperator = TimingOperator(*Trigger);
  return Root;
}

// Returns null when the body is not compiled, its root is not a trigger, or the row is absent.
// Which is 0 for the old row and 1 for the new row; a negative value is not checked for.
TVODExprToken* TVODTriggerRoutine::RowDeclaration(int32_t Which) const {
  TVODExprToken* Root = Tokens();
  if (Root == nullptr || Root->TokenType != ttTRIGGER || Root->NumArguments() <= routine_slot::RowVariables) return nullptr;
  TVODExprToken* Rows = Root->Argument(routine_slot::RowVariables);
  return Rows != nullptr && Which < Rows->NumArguments() ? Rows->Argument(Which) : nullptr;
}

void TVODTriggerRoutine::GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) {
  TVODCompiledExpr::GetSourceTableName(Token, Name);
  TriggerSourceTableName(TriggerOf(Parent()), Token, Name);
}

void TVODTriggerRoutine::ResolveRowColumnRef(TVODExprToken* Token) { BindRowColumn(*this, TriggerOf(Parent()), Token); }

void TVODTriggerRoutine::ColumnFound(TVODExprToken* Token) { RecordRowColumn(TriggerOf(Parent()), Token); }

void TVODTriggerRoutine::FunctionFound(TVODExprToken* Token) {
  TVODTrigger* Trigger = TriggerOf(Parent());
  if (Trigger == nullptr || Token == nullptr) return;
  // A call for which CalledFunction yields no configuration object creates no dependency.
  if (TVODConfigObject* Function = CalledFunction(*Token)) Trigger->ReferencedFunctions().Add(Function);
}

void TVODTriggerRoutine::ProcedureFound(TVODExprToken* Token) {
  TVODTrigger* Trigger = TriggerOf(Parent());
  if (Trigger == nullptr || Token == nullptr) return;
  if (TVODConfigObject* Procedure = CalledProcedure(*Token)) Trigger->ReferencedProcedures().Add(Procedure);
}

void TVODTriggerRoutine::AfterCompile() {
  if (TVODTrigger* Trigger = TriggerOf(Parent())) Trigger->SortReferences();
}

void TVODTriggerRoutine::AfterDecompile() {
  TVODTrigger* Trigger = TriggerOf(Parent());
  if (Trigger == nullptr) return;
  // The condition's row references point into the tree just freed.
  Trigger->ConditionExpr().Decompile();
  // The lists describe trees that no longer exist; the next compile fills them afresh.
  Trigger->ClearReferences();
}

TVODConfigObject* TVODTriggerRoutine::GetOwnerTable() {
  TVODTrigger* Trigger = TriggerOf(Parent());
  return Trigger ? Trigger->Table() : nullptr;
}

// ----- trigger columns

TVODTrigger* TVODTriggerColumn::Trigger() const {
  // The direct parent is the column collection; the trigger is one level above it.
  return Parent() ? dynamic_cast<TVODTrigger*>(Parent()->Parent()) : nullptr;
}

// The column is found by its ID on first use and cached. A failed search stores null, so the next
// call tries again, for example once the trigger has been attached to its table.
TVODColumn* TVODTriggerColumn::Column() {
  if (FColumn == nullptr) {
    TVODTrigger* Owner = Trigger();
    auto* Table = Owner ? dynamic_cast<TVODVirtualTable*>(Owner->Table()) : nullptr;
    if (Table != nullptr) FColumn = static_cast<TVODColumn*>(Table->Columns().FindByID(FColumnID, true));
  }
  return FColumn;
}

void TVODTriggerColumn::SetColumn(TVODColumn* Value) {
  FColumn = Value;
  // Clearing the column stores ID 0. The trigger column counts as modified only if the ID really
  // changes.
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FColumnID) {
    FColumnID = NewID;
    SetModified(true);
  }
}

void TVODTriggerColumn::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  // The ID remains, so Column() can find the column again.
  FColumn = nullptr;
}

TVODConfigObject* TVODTriggerColumn::GetDependencyParentObject() {
  TVODTrigger* Owner = Trigger();
  return Owner ? Owner->DependencyParentObject() : this;
}

// The dependent recorded is the trigger, not this entry, as the trigger is the object a user knows
// and can drop.
void TVODTriggerColumn::AddDependency(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FColumnID)
    if (TVODTrigger* Owner = Trigger()) ReferencedObject->Dependencies().Add(Owner);
}

// The match uses the column's old ID, so this must run before the column takes NewID. When column
// 3 becomes 5, a stored 3 turns into 5 and other entries stay as they are.
void TVODTriggerColumn::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FColumnID) {
    FColumnID = NewID;
    SetModified(true);
  }
}

void TVODTriggerColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODTriggerColumn*>(&FromObject)) FColumnID = From->FColumnID;
  // A cached pointer would lead to a column of the former table; the copied ID is resolved against
  // this trigger's own table.
  FColumn = nullptr;
}

bool TVODTriggerColumn::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TVODTriggerColumn*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID) return FColumnID == Other->FColumnID;
  // Without CompareID the names decide, since the same column may have different IDs in two
  // catalogs. If either side can't be resolved, the entries count as different. The const_cast is
  // needed because Column() fills its cache.
  TVODColumn* Mine = const_cast<TVODTriggerColumn*>(this)->Column();
  TVODColumn* Theirs = const_cast<TVODTriggerColumn*>(Other)->Column();
  return Mine && Theirs && SameTextIgnoreCase(Mine->Name(), Theirs->Name());
}

void TVODTriggerColumn::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FColumnID);
}

void TVODTriggerColumn::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FColumnID = Stream.ReadInteger();
  FColumn = nullptr;
}

std::u16string TVODTriggerColumn::GetCreateSQL(bool, bool, bool) {
  TVODColumn* C = Column();
  // An unresolved column yields a quoted empty name, so writing the SQL does not fail here.
  return QuoteIdentifier(C ? C->Name() : std::u16string());
}

std::unique_ptr<TVODConfigObject> TVODTriggerColumns::CreateMember() {
  return std::make_unique<TVODTriggerColumn>(Config(), Catalog());
}

void TVODTriggerColumns::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"TriggerName", 40);
  B.VarChar(u"ColumnName", 40);
  B.Integer(u"OrdinalPos");
  B.Index(u"TableName");
  B.Index(u"TriggerName");
  B.Index(u"ColumnName");
}

// ----- TVODTrigger

TVODTrigger::TVODTrigger(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
    : TVODCatalogObject(OwnerConfig, OwnerCatalog),
      FTriggerColumns(std::make_unique<TVODTriggerColumns>(OwnerConfig, OwnerCatalog)),
      FConditionExpr(std::make_unique<TVODTriggerExpr>(this)),
      FDefinition(std::make_unique<TVODTriggerRoutine>(this)),
      FRoutineVersion(Currency::FromRaw(OwnerCatalog ? OwnerCatalog->Version() : kEngineCatalogVersion)) {
  FTriggerColumns->SetParent(this);
  FConditionExpr->SetCatalog(OwnerCatalog);
  FDefinition->SetCatalog(OwnerCatalog);
  FReferencedOldRowColumns = std::make_unique<TVODSelectedColumns>(OwnerConfig);
  FReferencedNewRowColumns = std::make_unique<TVODSelectedColumns>(OwnerConfig);
  FReferencedFunctions = std::make_unique<TVODSelectedFunctions>(OwnerConfig);
  FReferencedProcedures = std::make_unique<TVODSelectedProcedures>(OwnerConfig);
  // The loop comes after all four lists are created, because ReferenceLists() hands out their raw
  // pointers and would give null for a missing one.
  for (TVODSelectedConfigObjects* List : ReferenceLists()) List->SetParent(this);
}

TVODTrigger::~TVODTrigger() {
  // The condition points into the body's tree: it goes first.
  FConditionExpr.reset();
  FDefinition.reset();
}

// The pointers are borrowed; the trigger keeps ownership. A new reference list must be added here
// too, or it is left out of sorting, clearing and renumbering.
std::array<TVODSelectedConfigObjects*, 4> TVODTrigger::ReferenceLists() const {
  return {FReferencedOldRowColumns.get(), FReferencedNewRowColumns.get(), FReferencedFunctions.get(),
          FReferencedProcedures.get()};
}

// A column used three times in the body is added three times while compiling; after this step it
// stands in the list once, in ID order.
void TVODTrigger::SortReferences() {
  for (TVODSelectedConfigObjects* List : ReferenceLists()) {
    List->SortByID();
    List->RemoveDuplicates();
  }
}

void TVODTrigger::ClearReferences() {
  for (TVODSelectedConfigObjects* List : ReferenceLists()) List->Clear();
}

void TVODTrigger::AddDependency(TVODConfigObject* ReferencedObject) {
  // The reference lists are filled by compiling, so without this a trigger that was just loaded
  // would report no dependencies from its texts.
  Compile();
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr) {
    // The list of an UPDATE OF clause counts as well, even if neither the condition nor the body
    // mentions the column.
    FTriggerColumns->AddDependency(ReferencedObject);
    FReferencedOldRowColumns->AddDependency(ReferencedObject);
    FReferencedNewRowColumns->AddDependency(ReferencedObject);
  } else if (dynamic_cast<TVODRoutine*>(ReferencedObject) != nullptr) {
    FReferencedFunctions->AddDependency(ReferencedObject);
    FReferencedProcedures->AddDependency(ReferencedObject);
  }
}

void TVODTrigger::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  // Compiling has to happen while the references can still be resolved under the old ID;
  // afterwards the lists are adjusted directly.
  Compile();
  FTriggerColumns->ChangeReferenceID(ReferencedObject, NewID);
  for (TVODSelectedConfigObjects* List : ReferenceLists()) List->ChangeReferenceID(ReferencedObject, NewID);
}

void TVODTrigger::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  Compile();
  // Compares object identity, not names, so a column of the same name in another table is no
  // match.
  auto Holds = [&](const TVODSelectedConfigObjects& List) {
    for (int32_t i = 0; i < List.Count(); ++i)
      if (List.Objects(i) == ReferencedObject) return true;
    return false;
  };
  // ttNONE means that the texts don't use the object. A column that appears only in the trigger's
  // column list needs no rewriting either: it is stored by ID, and its name is read when the SQL
  // is written.
  TVODTokenType Kind = ttNONE;
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr) {
    if (Holds(*FReferencedOldRowColumns) || Holds(*FReferencedNewRowColumns)) Kind = ttROWCOLUMNREF;
  } else if (dynamic_cast<TVODFunction*>(ReferencedObject) != nullptr) {
    if (Holds(*FReferencedFunctions)) Kind = ttFUNCREF;
  } else if (dynamic_cast<TVODProcedure*>(ReferencedObject) != nullptr) {
    if (Holds(*FReferencedProcedures)) Kind = ttPROCREF;
  }
  if (Kind == ttNONE) return;
  // The old name is copied here because it is what the texts are searched for. The object must not
  // have taken NewName yet.
  const std::u16string OldName = ReferencedObject->Name();
  // The condition compiles over the body's rows, so it is rewritten while
  // the body still reads the old name.
  if (Kind == ttROWCOLUMNREF && !FConditionExpr->Expression().empty())
    FConditionExpr->RenameSymbols(Kind, OldName, NewName);
  FDefinition->RenameSymbols(Kind, OldName, NewName);
  SetModified(true);
}

// The parent is the trigger collection and its parent is the table; a trigger not yet in a
// collection has none.
TVODConfigObject* TVODTrigger::Table() const { return Parent() ? Parent()->Parent() : nullptr; }

void TVODTrigger::SetModified(bool Value) {
  TVODCatalogObject::SetModified(Value);
  // A changed trigger is stamped with the catalog's present version, which ParseTokens reads to
  // choose its rules. Clearing the flag leaves the stamp alone.
  if (Value && Catalog() != nullptr) FRoutineVersion = Currency::FromRaw(Catalog()->Version());
}

void TVODTrigger::SetActionTime(int32_t Value) {
  // Setting the same value again must not mark the trigger modified, since that would also renew
  // its version stamp.
  if (Value == FActionTime) return;
  FActionTime = Value;
  SetModified(true);
}

void TVODTrigger::SetActionType(int32_t Value) {
  if (Value == FActionType) return;
  FActionType = Value;
  SetModified(true);
}

std::u16string TVODTrigger::ActionTimeName() const {
  switch (FActionTime) {
    case 1: return u"Before";
    case 2: return u"After";
    case 3: return u"Error";
    default: return {};
  }
}

std::u16string TVODTrigger::ActionTypeName() const {
  switch (FActionType) {
    case 1: return u"Insert";
    case 2: return u"Update";
    case 3: return u"Delete";
    case 4: return u"All";
    // HeaderAndBody writes these names in capitals, so type 5 appears in the statement as LOAD
    // UPDATE.
    case 5: return u"Load Update";
    default: return {};
  }
}

void TVODTrigger::SetSystemObject(bool Value) {
  TVODCatalogObject::SetSystemObject(Value);
  // The column list is a separate object with flags of its own, so the three setters here pass the
  // value on to keep both alike.
  FTriggerColumns->SetSystemObject(Value);
}

void TVODTrigger::SetTemporary(bool Value) {
  TVODCatalogObject::SetTemporary(Value);
  FTriggerColumns->SetTemporary(Value);
}

void TVODTrigger::SetTemporaryForSession(bool Value) {
  TVODCatalogObject::SetTemporaryForSession(Value);
  FTriggerColumns->SetTemporaryForSession(Value);
}

// To others the table stands for its triggers; a trigger without a table answers for itself.
TVODConfigObject* TVODTrigger::GetDependencyParentObject() {
  TVODConfigObject* Owner = Table();
  return Owner ? Owner : this;
}

int64_t TVODTrigger::GetMemorySize() const {
  return TVODCatalogObject::GetMemorySize() + FTriggerColumns->MemorySize() + FConditionExpr->MemorySize() +
         FDefinition->MemorySize();
}

// The 1 is the trigger itself. Condition and body add to the size but not to the count.
int64_t TVODTrigger::GetMemoryCount() const { return 1 + FTriggerColumns->MemoryCount(); }

void TVODTrigger::Reset() {
  TVODCatalogObject::Reset();
  FTriggerColumns->Reset();
}

void TVODTrigger::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODTrigger*>(&FromObject);
  if (From == nullptr) return;
  FActionTime = From->FActionTime;
  FActionType = From->FActionType;
  FTriggerColumns->Assign(*From->FTriggerColumns, CopyReferences);
  FConditionExpr->SetExpression(From->FConditionExpr->Expression());
  FDefinition->SetExpression(From->FDefinition->Expression());
  FReferencedOldRowColumns->Assign(*From->FReferencedOldRowColumns, CopyReferences);
  FReferencedNewRowColumns->Assign(*From->FReferencedNewRowColumns, CopyReferences);
  FReferencedFunctions->Assign(*From->FReferencedFunctions, CopyReferences);
  FReferencedProcedures->Assign(*From->FReferencedProcedures, CopyReferences);
  // The stamp is copied last, so the copied text is still parsed by the rules it was written for.
  // A later SetModified(true) replaces it.
  FRoutineVersion = From->FRoutineVersion;
}

bool TVODTrigger::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODTrigger*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  // The version stamp takes no part: two triggers with equal texts and timing are the same even if
  // they were stamped by different catalog versions.
  return FActionTime == Other->FActionTime && FActionType == Other->FActionType &&
         FTriggerColumns->Compare(*Other->FTriggerColumns, CompareID) &&
         FConditionExpr->Compare(*Other->FConditionExpr) && FDefinition->Compare(*Other->FDefinition);
}

void TVODTrigger::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FActionTime);
  Stream.WriteInteger(FActionType);
  // The column list is written only for type 2, update. Load repeats this test on the type it has
  // just read, so the type must come before the list in the stream.
  if (FActionType == 2) FTriggerColumns->Save(Stream, CRCOnly);
  Stream.WriteString(FConditionExpr->Expression());
  Stream.WriteString(FDefinition->Expression());
  Stream.WriteCurrency(FRoutineVersion);
}

void TVODTrigger::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FActionTime = Stream.ReadInteger();
  FActionType = Stream.ReadInteger();
  if (FActionType == 2) FTriggerColumns->Load(Stream);
  std::u16string Text;
  Stream.ReadString(Text);
  FConditionExpr->SetExpression(Text);
  Stream.ReadString(Text);
  FDefinition->SetExpression(Text);
  // Older streams hold no stamp; the value the trigger already has is kept for them.
  if (ListVersion() >= kVersion204) FRoutineVersion = Stream.ReadCurrency();
  // The enabled state is not part of the stream, so a loaded trigger starts out enabled.
  FEnabled = true;
}

void TVODTrigger::RaiseInvalidActionTimeError() const { vod_catalog_link::RaiseMetadata(*this, u"The trigger action time is invalid"); }
void TVODTrigger::RaiseInvalidActionTypeError() const { vod_catalog_link::RaiseMetadata(*this, u"The trigger action type is invalid"); }

void TVODTrigger::Validate() {
  TVODCatalogObject::Validate();
  // These are the same ranges that TimingOperator accepts. Time is tested first, so a trigger
  // wrong in both reports its time.
  if (FActionTime < 1 || FActionTime > 3) RaiseInvalidActionTimeError();
  if (FActionType < 1 || FActionType > 5) RaiseInvalidActionTypeError();
}

void TVODTrigger::Compile() {
  // The body goes first because the condition binds to its row declarations. An empty condition
  // has no tree and is skipped.
  FDefinition->Compile();
  if (!FConditionExpr->Expression().empty()) FConditionExpr->Compile();
}

void TVODTrigger::Decompile() {
  FDefinition->Decompile();
  FConditionExpr->Decompile();
}

// Builds the part that CREATE and ALTER share, without the leading verb. Time 1 and type 3, for
// example, give BEFORE DELETE after the name.
std::u16string TVODTrigger::HeaderAndBody() {
  const std::u16string Break = kSQLLineBreak;
  std::u16string Result = u"TRIGGER " + QuoteIdentifier(Name()) + u" " + UpperCaseNoLocale(ActionTimeName()) + u" " +
                          UpperCaseNoLocale(ActionTypeName());
  // OF belongs to update triggers only, and is left out when no columns are listed.
  if (FActionType == 2 && FTriggerColumns->Count() > 0)
    Result += u" OF " + FTriggerColumns->GetCreateSQL(false, false, false);
  Result += u" ON " + QuoteIdentifier(Table() ? Table()->Name() : std::u16string());
  if (!FConditionExpr->Expression().empty()) Result += Break + u"WHEN " + TrimSQLText(FConditionExpr->Expression());
  // The header stored in the text is cut off and replaced by the one built above, so the statement
  // shows the present name, timing and table.
  Result += Break + BodyAfterHeader(TrimSQLText(FDefinition->Expression()));
  return Result;
}

std::u16string TVODTrigger::GetCreateSQL(bool, bool, bool) {
  std::u16string Result = u"CREATE " + HeaderAndBody();
  if (!Description().empty()) Result += std::u16string(kSQLLineBreak) + u"DESCRIPTION " + QuoteSQLText(Description());
  return Result;
}

std::u16string TVODTrigger::GetDropSQL(bool, bool) {
  return u"DROP TRIGGER " + QuoteIdentifier(Name()) + u" FROM " +
         QuoteIdentifier(Table() ? Table()->Name() : std::u16string());
}

// Type 0 creates this trigger, 2 drops it, and other values alter it into OtherObject. If the two
// are equal, or OtherObject is not a trigger, the text stays empty.
void TVODTrigger::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject, const std::u16string&) {
  FAlterSQL.clear();
  if (DifferenceType == 0) {
    FAlterSQL = GetCreateSQL(false, false, false);
  } else if (DifferenceType == 2) {
    FAlterSQL = GetDropSQL(false, false);
  } else if (auto* Other = dynamic_cast<TVODTrigger*>(OtherObject)) {
    if (Compare(*Other, false)) return;
    // The header and body come from the other trigger, since ALTER describes the state to be
    // reached.
    FAlterSQL = u"ALTER " + Other->HeaderAndBody();
    // The description is named only when it differs; one that was removed is then written as an
    // empty text.
    if (Description() != Other->Description())
      FAlterSQL += std::u16string(kSQLLineBreak) + u"DESCRIPTION " + QuoteSQLText(Other->Description());
  }
}

// ----- TVODTriggers

TVODTriggers::~TVODTriggers() {
  // These lists refer to triggers owned by the collection, so they are released before the base
  // class destroys the triggers.
  for (auto& L : FLists) L.reset();
}

// A list is created on first request, so a caller gets an empty list, not null, for a group
// without triggers.
TVODReferencedTriggers& TVODTriggers::List(TList Which) {
  auto& Slot = FLists[static_cast<size_t>(Which)];
  if (!Slot) {
    Slot = std::make_unique<TVODReferencedTriggers>(Config());
    Slot->SetParent(this);
  }
  return *Slot;
}

// Rebuilds the lists from scratch, in the order of the collection. Adding a trigger or changing
// its timing does not update them, so this has to run again afterwards.
void TVODTriggers::SetupTriggerInformation() {
  for (auto& L : FLists)
    if (L) L->Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TVODTrigger* T = Trigger(i);
    // Without this test a time of 0 would give group -1 and could land in another kind's list.
    if (T->ActionTime() < 1 || T->ActionTime() > 3) continue;
    const int Group = T->ActionTime() - 1;  // Before, After, Error
    // Each kind takes three neighbouring slots, one per timing, and TList must follow that order.
    // An After Delete trigger has kind 2 and group 1, so it goes to slot 2 * 3 + 1 = 7.
    auto Put = [&](int Kind) { List(static_cast<TList>(Kind * 3 + Group)).Add(T); };
    switch (T->ActionType()) {
      case 1: Put(0); break;
      case 2: Put(1); break;
      case 3: Put(2); break;
      case 5: Put(3); break;
      // A trigger for all actions joins four lists; with Error timing, group 2, these are slots 2,
      // 5, 8 and 11. Type 5, load, is kind 3, so the kinds are not simply the types less one.
      case 4: Put(0); Put(1); Put(2); Put(3); break;
      default: break;
    }
  }
}

std::unique_ptr<TVODConfigObject> TVODTriggers::CreateMember() {
  return std::make_unique<TVODTrigger>(Config(), Catalog());
}

void TVODTriggers::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  // A width of 15 has room for the names that ActionTimeName and ActionTypeName return, the
  // longest being "Load Update" with 11 characters.
  B.VarChar(u"ActionTime", 15);
  B.VarChar(u"ActionType", 15);
  B.Clob(u"Condition");
  B.Clob(u"Definition");
  B.Boolean(u"Enabled");
  B.Integer(u"OrdinalPos");
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"TableName");
  B.Index(u"Name");
}
