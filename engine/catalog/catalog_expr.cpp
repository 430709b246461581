/*
 * Parses, validates and rebuilds the SQL kept in a catalog (statements, routines, column and check
 * expressions) and binds the names in it to catalog objects. The configuration lends one parser,
 * validater and builder, so each is set up again for the expression at hand before use.
 * FOriginalCatalog stays the expression's home, while FCatalog moves as other databases are read;
 * RestoreCatalog is called before work that must start from home. The subclasses mostly supply the
 * default table and schema for unqualified names, and collect the columns and functions an
 * expression depends on.
 */
#include "engine/catalog/catalog_expr.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/sql_scan.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/dml_builder.h"
#include "engine/sql/sql_builder.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"

// ----- TVODCatalogExpr

TVODCatalogExpr::~TVODCatalogExpr() { ClearInDestructor(); }

// Called from the destructor of a subclass as well as the base one. Virtual calls made during
// destruction reach only the class being destroyed, so TVODColumnExpr has to clear its tree while
// its own overrides still answer.
void TVODCatalogExpr::ClearInDestructor() noexcept {
  try {
    Clear();
  } catch (...) {
    // A destructor cannot pass a fault on. The only ones possible here are
    // look-ups of a database or schema that has gone, and its temporary
    // views went with it; the tree is freed all the same.
    TVODExpr::Clear();
  }
}

// The first catalog other than null becomes the home and is kept; later calls only move FCatalog.
void TVODCatalogExpr::SetCatalog(TVODCatalog* Value) {
  FCatalog = Value;
  if (FOriginalCatalog == nullptr) FOriginalCatalog = Value;
}

// Goes by the home catalog and not FCatalog, so reading another database never changes which
// parser, validater or handlers are used. Without a home the parent's configuration serves, and
// with neither the result is null, which callers must expect.
TVODConfig* TVODCatalogExpr::OwnerConfig() const {
  if (FOriginalCatalog != nullptr && FOriginalCatalog->Config() != nullptr) return FOriginalCatalog->Config();
  return FParent ? FParent->Config() : nullptr;
}

TVODExprParser* TVODCatalogExpr::ExprParser() const {
  TVODConfig* Config = OwnerConfig();
  return Config ? Config->Parser() : nullptr;
}

std::u16string TVODCatalogExpr::OwnerTypeName(const std::u16string& Kind) const {
  return (FParent ? FParent->Name() : std::u16string()) + u" " + Kind;
}

// Returns no tree when there is no parser to borrow, which is no error here. The parser is shared,
// so it has to be pointed at this expression before each parse.
TVODExprTokenPtr TVODCatalogExpr::ParseExprWith(TVODParseOptions Options) {
  TVODExprParser* Parser = ExprParser();
  if (Parser == nullptr) return nullptr;
  Parser->Initialize(*this);
  return Parser->ParseExpr(Options);
}

TVODExprTokenPtr TVODCatalogExpr::ParseStatementWith(TVODParseOptions Options) {
  TVODExprParser* Parser = ExprParser();
  if (Parser == nullptr) return nullptr;
  Parser->Initialize(*this);
  return Parser->ParseStatement(Options);
}

TVODExprTokenPtr TVODCatalogExpr::ParseTokens() {
  RestoreCatalog();
  return ParseExprWith({poAllowSchemaQualifier, poAllowTableQualifier});
}

void TVODCatalogExpr::ValidateTokens() { ValidateAs(0, 0); }

void TVODCatalogExpr::ValidateAs(int32_t DataType, int32_t SubType) {
  RestoreCatalog();
  TVODConfig* Config = OwnerConfig();
  TVODExprValidater* Validater = Config ? Config->Validater() : nullptr;
  if (Validater == nullptr) return;
  Validater->Initialize(this);
  Validater->RequiredDataType = DataType;
  Validater->RequiredSubType = SubType;
  try {
    Validater->Validate();
  } catch (...) {
    // A failed validation may already hold locks. The validater is set to this expression again
    // and releases them, and then the same fault goes on to the caller.
    Validater->Initialize(this);
    Validater->Unlock();
    throw;
  }
}

// Releases what a successful validation holds: ValidateAs itself unlocks only on failure. Without
// a validater there is nothing to do.
void TVODCatalogExpr::Unlock() {
  RestoreCatalog();
  TVODConfig* Config = OwnerConfig();
  TVODExprValidater* Validater = Config ? Config->Validater() : nullptr;
  if (Validater == nullptr) return;
  Validater->Initialize(this);
  Validater->Unlock();
}

TVODStatementBuilder* TVODCatalogExpr::LentBuilder() const {
  TVODConfig* Config = OwnerConfig();
  return Config ? Config->Builder() : nullptr;
}

namespace {

// The configuration's builder is shared by every expression of it: what one
// build leaves in it must not leak into the next, even when building fails.
class TBuilderClearer {
 public:
  // Holds a reference only, so the builder must outlive it.
  explicit TBuilderClearer(TVODExprBuilder& Builder) : FBuilder(Builder) {}
  ~TBuilderClearer() { FBuilder.ClearExpr(); }
  TBuilderClearer(const TBuilderClearer&) = delete;
  TBuilderClearer& operator=(const TBuilderClearer&) = delete;

 private:
  TVODExprBuilder& FBuilder;
};

}  // namespace

// Writes the tree under Root back as SQL text, or the expression's own tree when Root is null.
// Without any tree the text comes back empty, whatever it held before.
void TVODCatalogExpr::Build(const TVODExprToken* Root, bool Plan, std::u16string& Text, bool IncludeParameterValues,
                            bool IncludePlanCosts) {
  Text.clear();
  const TVODExprToken* Target = Root != nullptr ? Root : Tokens();
  if (Target == nullptr) return;
  // A configuration that lends no builder gets one of our own, set up the
  // same way.
  TVODStatementBuilder Own;
  TVODStatementBuilder* Lent = LentBuilder();
  TVODStatementBuilder& Builder = Lent != nullptr ? *Lent : Own;
  // Every option is set on each build, because a lent builder still carries those of the
  // expression it served last.
  Builder.IndentationLevel = -1;
  Builder.IncludeLineBreaks = false;
  Builder.IncludePlan = Plan;
  Builder.IncludePlanCosts = IncludePlanCosts;
  Builder.IncludeParameterValues = IncludeParameterValues;
  // Declared after Own, and so destroyed before it. The text is copied out before the clearing
  // happens, as that comes only when the method returns.
  TBuilderClearer Clearer(Builder);
  Builder.BuildStatement(Target);
  Text = Builder.ExpressionLiteral();
}

// Finds the user-defined function a token calls, in the default schema of the home catalog even
// while another database is being read. Other operators give null.
TVODConfigObject* TVODCatalogExpr::CalledFunction(const TVODExprToken& Token) {
  if (Token.TokenOperator != toUDF || FOriginalCatalog == nullptr || FOriginalCatalog->DefaultSchema() == nullptr)
    return nullptr;
  // The position is only a hint, checked against the bounds and the name: if the function bound at
  // 3 has moved to 2 because an earlier one was dropped, the name at 3 no longer matches and the
  // look-up by name finds it, or raises when it is gone.
  TVODFunctions& Functions = FOriginalCatalog->DefaultSchema()->Functions();
  // The binding left the function's place in the list on the token.
  if (Token.Position >= 0 && Token.Position < Functions.Count() &&
      SameTextIgnoreCase(Functions.Objects(Token.Position)->Name(), Token.Name))
    return Functions.Objects(Token.Position);
  return Functions.TVODConfigObjects::FindByName(Token.Name, true);
}

// Procedure tokens get no position hint here, so the name is looked up each time; an unknown name
// raises, a missing home catalog gives null.
TVODConfigObject* TVODCatalogExpr::CalledProcedure(const TVODExprToken& Token) {
  if (FOriginalCatalog == nullptr || FOriginalCatalog->DefaultSchema() == nullptr) return nullptr;
  return FOriginalCatalog->DefaultSchema()->Procedures().TVODConfigObjects::FindByName(Token.Name, true);
}

template <typename Fn>
auto TVODCatalogExpr::AtToken(const TVODExprToken* Token, Fn&& Action) -> decltype(Action()) {
  // Runs Action and raises an engine error again with the token's line and column, so that the
  // message points into the expression's text; without a token both are 0. Exceptions of other
  // types pass through unchanged.
  try {
    return Action();
  } catch (const EVODException& E) {
    RaiseError(E.ErrorMsg(), Token ? Token->Line : 0, Token ? Token->Col : 0);
    throw;  // RaiseError always raises
  }
}

TVODConfigObject* TVODCatalogExpr::FindDatabase(const std::u16string& Name) {
  TVODConfig* Config = OwnerConfig();
  if (Config == nullptr || Config->Databases() == nullptr)
    throw EVODException(vod_error::Metadata, u"The database " + Name + u" does not exist");
  return Config->Databases()->FindByName(Name, true);
}

namespace {

// Gives null for an object that is no database container, but raises for a database whose catalog
// has not been read yet, so that callers do not mistake it for an empty one.
TVODCatalog* CatalogOfDatabase(TVODConfigObject* Database) {
  auto* Container = dynamic_cast<TVODDatabaseContainer*>(Database);
  if (Container == nullptr) return nullptr;
  if (Container->Catalog() == nullptr) Container->RaiseCatalogNotReadError();
  return Container->Catalog();
}

}  // namespace

TVODCatalog* TVODCatalogExpr::GetTokenCatalog(const TVODExprToken& Token) {
  // The nearest qualifier wins: the token's own database, then that of the table it is bound to. A
  // column written without a database thus resolves in Sales when its table token names Sales.
  if (!Token.DatabaseName.empty()) return CatalogOfDatabase(FindDatabase(Token.DatabaseName));
  if (Token.SourceToken != nullptr && !Token.SourceToken->DatabaseName.empty())
    return CatalogOfDatabase(FindDatabase(Token.SourceToken->DatabaseName));
  std::u16string Database;
  // Asked only for a token without a source token; one that is bound to an unqualified table goes
  // straight to FCatalog.
  if (Token.SourceToken == nullptr) GetSourceDatabaseName(&Token, Database);
  if (!Database.empty()) return CatalogOfDatabase(FindDatabase(Database));
  // A catalog that belongs to no database entry (a bare test catalog)
  // answers for itself.
  return FCatalog;
}

// Both look-ups raise when they fail, so callers may dereference the result. Temporary tables and
// views are included, and the effective user decides whether a stored one is visible.
TVODVirtualTable* TVODCatalogExpr::TableOfToken(TVODExprToken& TableToken) {
  TVODCatalog* Owner = GetTokenCatalog(TableToken);
  TVODSchema* Schema = Owner->FindTokenSchema(TableToken, true);
  return Owner->FindVirtualTable(*Schema, TableToken.Name, FEffectiveUser, true, true);
}

void TVODCatalogExpr::BeginReadDatabase(TVODExprToken* DatabaseToken) {
  AtToken(DatabaseToken, [&] {
    // No token means the statement's own database, hence the return to the home catalog.
    if (DatabaseToken == nullptr) {
      RestoreCatalog();
      return;
    }
    TVODConfigObject* Database = FindDatabase(DatabaseToken->Name);
    TVODCatalog* Target = CatalogOfDatabase(Database);
    TVODConfig* Config = OwnerConfig();
    // The handler is told before FCatalog moves: if it raises, the expression still stands on the
    // old catalog and the token is not marked open. A database that is already current raises no
    // event.
    if (Target != FCatalog && Config != nullptr && Config->OnBeginReadCatalog) Config->OnBeginReadCatalog(Database);
    FCatalog = Target;
    DatabaseToken->DatabaseOpen = true;
  });
}

void TVODCatalogExpr::EndReadDatabase(TVODExprToken* DatabaseToken) {
  AtToken(DatabaseToken, [&] {
    if (DatabaseToken == nullptr) {
      RestoreCatalog();
      return;
    }
    TVODConfigObject* Database = FindDatabase(DatabaseToken->Name);
    TVODCatalog* Target = CatalogOfDatabase(Database);
    TVODConfig* Config = OwnerConfig();
    // A token whose BeginReadDatabase failed still has DatabaseOpen false, so no end event goes
    // out for a read that never began.
    if (DatabaseToken->DatabaseOpen && Target != FCatalog && Config != nullptr && Config->OnEndReadCatalog)
      Config->OnEndReadCatalog(Database);
    FCatalog = Target;
    DatabaseToken->DatabaseOpen = false;
  });
}

// For a single name qualified with its database. Unlike BeginReadDatabase it leaves FCatalog
// alone, since GetTokenCatalog finds the catalog by the token's qualifier, and it raises the event
// even when that database is the current one.
void TVODCatalogExpr::BeginReadQualifiedDatabase(TVODExprToken* Token) {
  if (Token == nullptr || Token->DatabaseName.empty()) return;
  AtToken(Token, [&] {
    TVODConfigObject* Database = FindDatabase(Token->DatabaseName);
    TVODConfig* Config = OwnerConfig();
    if (Config != nullptr && Config->OnBeginReadCatalog) Config->OnBeginReadCatalog(Database);
    Token->DatabaseOpen = true;
  });
}

void TVODCatalogExpr::EndReadQualifiedDatabase(TVODExprToken* Token) {
  if (Token == nullptr || Token->DatabaseName.empty()) return;
  AtToken(Token, [&] {
    TVODConfigObject* Database = FindDatabase(Token->DatabaseName);
    TVODConfig* Config = OwnerConfig();
    // The flag is dropped below, so ending the same token twice raises the event once.
    if (Token->DatabaseOpen && Config != nullptr && Config->OnEndReadCatalog) Config->OnEndReadCatalog(Database);
    Token->DatabaseOpen = false;
  });
}

// Replaces a star in the select list by the columns of its tables. In SELECT A, *, B FROM T, U the
// star stands at Position 1: it is taken out, the columns of T go in there, those of U follow, and
// B ends up last. Position is handed on by reference, so each table continues where the one before
// it stopped.
void TVODCatalogExpr::ExpandAllColumns(TVODExprToken* Query, TVODExprToken* TableToken, int32_t& Position,
                                       TVODExprToken* SelectColumn) {
  if (FCatalog == nullptr || Query == nullptr || SelectColumn == nullptr) return;
  TVODExprToken* List = Query->Argument(query_slot::SelectList);
  TVODExprToken* From = Query->Argument(query_slot::From);
  if (List == nullptr || From == nullptr) return;
  AtToken(SelectColumn->Argument(0) ? SelectColumn->Argument(0) : SelectColumn, [&] {
    // The star item leaves the list first, so that the columns take its
    // place; it is freed once they are in.
    TVODExprTokenPtr Star = List->DeleteArgument(Position);
    for (int32_t i = 0; i < From->NumArguments(); ++i) {
      TVODExprToken* Table = From->Argument(i);
      // A star qualified with a table takes that table only; a null TableToken takes every table
      // of the FROM list in order.
      if (TableToken != nullptr && Table != TableToken) continue;
      TVODCatalog* Owner = GetTokenCatalog(*Table);
      TVODVirtualTable* Found = TableOfToken(*Table);
      Owner->ExpandSelectAll(*Found, *Star, Position, *List, *Table);
    }
  });
}

// Adds the columns of the target table to Columns. The catalog is the one the table token belongs
// to, which need not be the current one.
void TVODCatalogExpr::ExpandInsertColumns(TVODExprToken* TableToken, TVODExprToken* Columns) {
  if (FCatalog == nullptr || TableToken == nullptr || Columns == nullptr) return;
  AtToken(TableToken, [&] {
    TVODCatalog* Owner = GetTokenCatalog(*TableToken);
    Owner->ExpandTableColumns(*TableOfToken(*TableToken), *TableToken, *Columns);
  });
}

TVODExprTokenPtr TVODCatalogExpr::GetFunctionParam(const std::u16string& Name, int32_t Index) {
  return FCatalog ? FCatalog->GetFunctionParamToken(Name, Index) : nullptr;
}

TVODExprTokenPtr TVODCatalogExpr::GetProcedureParam(const std::u16string& Name, int32_t Index) {
  return FCatalog ? FCatalog->GetProcedureParamToken(Name, Index) : nullptr;
}

bool TVODCatalogExpr::TableHasColumn(TVODExprToken* TableToken, TVODExprToken* ColumnToken) {
  if (FCatalog == nullptr || TableToken == nullptr || ColumnToken == nullptr) return false;
  // The column token gives the error position, although it is the table token that decides the
  // catalog.
  return AtToken(ColumnToken, [&] {
    return GetTokenCatalog(*TableToken)->ColumnExists(*TableToken, *ColumnToken, FEffectiveUser);
  });
}

void TVODCatalogExpr::ResolveReference(TVODExprToken* Token, TVODTokenType Kind) {
  if (FCatalog == nullptr || Token == nullptr) return;
  AtToken(Token, [&] {
    // These names serve a token that carries no qualifier of its own. Subclasses override the two
    // getters, which is how a check constraint or a trigger offers its own table.
    std::u16string TableName;
    std::u16string SchemaName;
    GetSourceTableName(Token, TableName);
    GetSourceName(Token, SchemaName);
    // Becomes null when the owner is no table or view, and the binding then works without a
    // current table.
    auto* Current = dynamic_cast<TVODVirtualTable*>(GetOwnerTable());
    GetTokenCatalog(*Token)->BindReference(*Token, Kind, TableName, SchemaName, Current, FEffectiveUser);
  });
}

// Only a derived table, a query used in place of a table, has something to release; other tokens
// are ignored, so this may be called for any of them.
void TVODCatalogExpr::ReleaseToken(TVODExprToken* Token) {
  if (FCatalog == nullptr || Token == nullptr || Token->TokenType != ttTABLEREF || Token->TokenOperator != toDERIVED)
    return;
  AtToken(Token, [&] { GetTokenCatalog(*Token)->ReleaseDerivedTable(*Token, FEffectiveUser); });
}

bool TVODCatalogExpr::IsTextIndexedColumn(TVODExprToken* Token) {
  if (FCatalog == nullptr || Token == nullptr) return false;
  return AtToken(Token, [&] {
    // The same defaults as in ResolveReference, so that the index is looked for on the column the
    // reference would bind to.
    std::u16string TableName;
    std::u16string SchemaName;
    GetSourceTableName(Token, TableName);
    GetSourceName(Token, SchemaName);
    auto* Current = dynamic_cast<TVODVirtualTable*>(GetOwnerTable());
    return GetTokenCatalog(*Token)->ColumnHasTextIndex(*Token, FEffectiveUser, TableName, SchemaName, Current);
  });
}

void TVODCatalogExpr::ExpressionChanged() {
  TVODCompiledExpr::ExpressionChanged();
  // The text is stored with the parent object, so a change here has to mark the parent as unsaved.
  if (FParent != nullptr) FParent->SetModified(true);
}

TVODExprTokenPtr TVODCatalogStatement::ParseTokens() {
  return ParseStatementWith({poAllowQueries, poAllowSchemaQualifier, poAllowTableQualifier});
}

// Gives the root of a CREATE or ALTER TRIGGER statement that has its trigger part, and null for
// any other statement. The methods below use it to tell whether trigger rules apply.
TVODExprToken* TVODCatalogStatement::TriggerRoot(const TVODExprToken* Token) const {
  (void)Token;
  TVODExprToken* Root = Tokens();
  if (Root == nullptr || Root->TokenType != ttDYNSTATEMENT) return nullptr;
  if (Root->TokenOperator != toCREATE && Root->TokenOperator != toALTER) return nullptr;
  if (Root->TokenID != object_kind::Trigger || Root->Argument(trigger_slot::Trigger) == nullptr) return nullptr;
  return Root;
}

void TVODCatalogStatement::GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) {
  if (TVODExprToken* Root = TriggerRoot(Token)) {
    const TVODExprToken* Table =
        Root->NumArguments() > trigger_slot::Table ? Root->Argument(trigger_slot::Table) : nullptr;
    // In a trigger statement without a table the name stays empty; the base class is not asked
    // instead.
    Name = Table ? Table->Name : std::u16string();
    return;
  }
  TVODCatalogExpr::GetSourceTableName(Token, Name);
}

// Binds OldRow.X or NewRow.X in a trigger to the row variable it names, then to the column of the
// trigger's table. Outside a trigger statement, or without row variables, the token is left as it
// was.
void TVODCatalogStatement::ResolveRowColumnRef(TVODExprToken* Token) {
  TVODExprToken* Root = TriggerRoot(Token);
  if (Root == nullptr) return;
  TVODExprToken* Timing = Root->Argument(trigger_slot::Trigger);
  TVODExprToken* Rows =
      Timing->NumArguments() > routine_slot::RowVariables ? Timing->Argument(routine_slot::RowVariables) : nullptr;
  if (Rows == nullptr) return;
  const TVODTokenOperator Op = Timing->TokenOperator;
  // An insert has no old row and a delete no new one. OldRow in a BEFORE INSERT trigger therefore
  // finds no row, while an update trigger may use both.
  const bool Insert = Op == toAFTERINSERT || Op == toBEFOREINSERT || Op == toERRORINSERT;
  const bool Delete = Op == toAFTERDELETE || Op == toBEFOREDELETE || Op == toERRORDELETE;
  Token->TokenType = ttROWCOLUMNREF;
  TVODExprToken* Row = nullptr;
  if (SameTextIgnoreCase(Token->SourceName, u"OldRow") && !Insert) Row = Rows->Argument(0);
  if (SameTextIgnoreCase(Token->SourceName, u"NewRow") && !Delete) Row = Rows->Argument(1);
  Token->SourceToken = Row;
  // An unavailable or unknown row leaves the token a row column reference with no source token and
  // no column bound to it.
  if (Row == nullptr) return;
  ResolveReference(Token, ttROWCOLUMNREF);
}

TVODExprTokenPtr TVODCatalogRoutine::ParseTokens() {
  TVODParseOptions Options{poAllowCursorReturn, poCheckEndRoutine};
  // Routines stored with a version below 2.04 are parsed with one more option, so the version has
  // to be known before the text is parsed.
  if (auto* Routine = dynamic_cast<TVODRoutine*>(Parent()))
    if (Routine->RoutineVersion().Raw() < kVersion204) Options = Options + poConvertDynamic;
  // A function returns a value, not a cursor, so the option set above is taken away again.
  if (dynamic_cast<TVODFunction*>(Parent()) != nullptr) Options = Options - poAllowCursorReturn;
  // A stored routine keeps "FUNCTION name ..." or "PROCEDURE name ...",
  // which only the routine entry points read; other bodies are statements.
  auto* Parser = dynamic_cast<TVODStatementParser*>(ExprParser());
  // A job keeps "JOB name" and its block, as CREATE JOB hands it over: a
  // routine tree whose block the evaluator runs, not a statement.
  if (Parser != nullptr && dynamic_cast<TVODJobRoutine*>(this) != nullptr &&
      SameTextIgnoreCase(TrimBlanks(Expression()).substr(0, 4), u"JOB ")) {
    // Only this path allows a change of database inside the body.
    Parser->Initialize(*this);
    return Parser->ParseJobRoutine(Options + poAllowDatabaseUse);
  }
  // A parser that is no statement parser, or a parent that is no stored routine, falls back to
  // plain statement parsing, which itself returns no tree without a parser.
  if (Parser == nullptr || dynamic_cast<TVODRoutine*>(Parent()) == nullptr) return ParseStatementWith(Options);
  Parser->Initialize(*this);
  if (dynamic_cast<TVODFunction*>(Parent()) != nullptr) return Parser->ParseFunctionRoutine(Options);
  return Parser->ParseProcedureRoutine(Options);
}

// Puts a new name into the stored text and leaves parameters and body as they are. The two scans
// read the kind and the old name, each moving Position past what it read.
void TVODCatalogRoutine::Rename(const std::u16string& NewName) {
  const std::u16string Text = Expression();
  int32_t Position = 1;
  std::u16string Kind;
  std::u16string OldName;
  ScanRoutineSQL(Text, Position, Kind);
  ScanRoutineSQL(Text, Position, OldName);
  // Position counts from 1 and substr from 0, so Position 14 means the rest starts at offset 13.
  // The limit keeps substr from throwing when the text ends with the name; a Position below 1
  // leaves no rest at all.
  const size_t Rest = Position >= 1 ? std::min(static_cast<size_t>(Position - 1), Text.size()) : Text.size();
  // The old name may have been a plain word; the new one is always quoted
  // so that blanks or reserved words in it cannot break the text.
  std::u16string NewText = Kind + u" " + QuoteText(NewName, u'"') + u" " + Text.substr(Rest);
  SetExpression(NewText);
}

// ----- column expressions

TVODColumnExpr::TVODColumnExpr(TVODColumn* OwnerColumn) : TVODCatalogExpr(OwnerColumn), FColumn(OwnerColumn) {}

TVODColumnExpr::~TVODColumnExpr() { ClearInDestructor(); }

// A column list can be used without any catalog; the parser then comes from the list itself.
TVODExprParser* TVODColumnExpr::ExprParser() const {
  if (Catalog() != nullptr || OriginalCatalog() != nullptr) return TVODCatalogExpr::ExprParser();
  TVODColumns* List = FColumn ? FColumn->Columns() : nullptr;
  return List ? List->Parser() : nullptr;
}

TVODExprTokenPtr TVODColumnExpr::ParseTokens() { return ParseExprWith(ParseOptions()); }

bool TVODColumnExpr::AllowTableQualifier() { return OriginalCatalog() == nullptr; }

void TVODColumnExpr::ValidateTokens() {
  // Without a home catalog nothing is validated. Otherwise the column's own type is what the
  // expression has to yield.
  TVODConfig* Config = OriginalCatalog() ? OwnerConfig() : nullptr;
  TVODExprValidater* Validater = Config ? Config->Validater() : nullptr;
  if (Validater == nullptr) return;
  Validater->Initialize(this);
  Validater->RequiredDataType = FColumn ? FColumn->DataType() : 0;
  Validater->RequiredSubType = FColumn ? FColumn->SubType() : 0;
  Validater->Validate();
}

void TVODColumnExpr::ResolveReference(TVODExprToken* Token, TVODTokenType Kind) {
  if (OriginalCatalog() != nullptr) {
    TVODCatalogExpr::ResolveReference(Token, Kind);
    return;
  }
  // Without a catalog only columns can be bound, and only to the list this column belongs to. An
  // unknown name raises, with the token's position added.
  if (Kind != ttCOLUMNREF || Token == nullptr) return;
  AtToken(Token, [&] {
    TVODColumns* List = FColumn ? FColumn->Columns() : nullptr;
    if (List == nullptr) return;
    auto* Found = static_cast<TVODColumn*>(List->FindByName(Token->Name, true));
    // A column taken from another table is read at its place there: second in this list with an
    // origin position of 5, it binds to 5. An origin of 0 means there is none.
    Token->Position = Found->OriginPosition() != 0 ? Found->OriginPosition() : Found->Position();
    Token->SetDataType(Found->DataType());
    Token->SetSubType(Found->SubType());
    Token->SetLength(Found->Length());
    Token->SetScale(Found->Scale());
    Token->Collation = Found->Collation();
  });
}

void TVODColumnExpr::GetSourceName(const TVODExprToken*, std::u16string& Name) {
  // Stays the answer when there is no catalog, no table or no schema above the table.
  Name = u"Default";
  TVODVirtualTable* Table = FColumn ? FColumn->OwnerTable() : nullptr;
  if (OriginalCatalog() == nullptr || Table == nullptr) return;
  // The table's collection sits in its schema.
  TVODConfigObject* Schema = Table->Parent() ? Table->Parent()->Parent() : nullptr;
  if (Schema != nullptr) Name = Schema->Name();
}

void TVODColumnExpr::GetSourceTableName(const TVODExprToken*, std::u16string& Name) {
  Name.clear();
  TVODVirtualTable* Table = FColumn ? FColumn->OwnerTable() : nullptr;
  if (OriginalCatalog() != nullptr && Table != nullptr) Name = Table->Name();
}

void TVODColumnExpr::Build(const TVODExprToken* Root, bool Plan, std::u16string& Text, bool IncludeParameterValues,
                           bool IncludePlanCosts) {
  // Without a catalog no text is built, and the result is empty.
  if (OriginalCatalog() == nullptr) {
    Text.clear();
    return;
  }
  TVODCatalogExpr::Build(Root, Plan, Text, IncludeParameterValues, IncludePlanCosts);
}

// The list's parent is returned as it is and need not be a table, so ResolveReference casts it
// with a check.
TVODConfigObject* TVODColumnExpr::GetOwnerTable() {
  TVODColumns* List = FColumn ? FColumn->Columns() : nullptr;
  return List ? List->Parent() : nullptr;
}

namespace {

// A column read from the expression's own list: no source token, since no
// query or row stands between the expression and its table.
bool IsOwnListColumn(const TVODExprToken* Token) {
  return Token != nullptr && Token->TokenType == ttCOLUMNREF && Token->SourceToken == nullptr;
}

}  // namespace

void TVODGeneratedColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TVODGeneratedColumnExpr::AfterDecompile() { Column()->ClearReferences(); }
void TVODGeneratedColumnExpr::ColumnFound(TVODExprToken* Token) {
  // Records the position, so the token must have been bound before this runs.
  if (IsOwnListColumn(Token)) Column()->AddReferencedColumn(Token->Position);
}
void TVODGeneratedColumnExpr::FunctionFound(TVODExprToken* Token) {
  if (Token != nullptr) Column()->AddReferencedFunction(CalledFunction(*Token));
}
void TVODComputedColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TVODComputedColumnExpr::AfterDecompile() { Column()->ClearReferences(); }
void TVODComputedColumnExpr::ColumnFound(TVODExprToken* Token) {
  if (IsOwnListColumn(Token)) Column()->AddReferencedColumn(Token->Position);
}
void TVODComputedColumnExpr::FunctionFound(TVODExprToken* Token) {
  if (Token != nullptr) Column()->AddReferencedFunction(CalledFunction(*Token));
}

TVODExprTokenPtr TVODDefaultColumnExpr::ParseTokens() {
  // A default is not parsed at all without a catalog; the missing tree is intended and no error.
  if (OriginalCatalog() == nullptr) return nullptr;
  return TVODColumnExpr::ParseTokens();
}

// Defaults keep reference lists of their own, so clearing them leaves those of a generated or
// computed expression alone.
void TVODDefaultColumnExpr::AfterCompile() { Column()->SortDefaultReferences(); }
void TVODDefaultColumnExpr::AfterDecompile() { Column()->ClearDefaultReferences(); }
void TVODDefaultColumnExpr::ColumnFound(TVODExprToken* Token) {
  if (IsOwnListColumn(Token)) Column()->AddReferencedDefaultColumn(Token->Position);
}
void TVODDefaultColumnExpr::FunctionFound(TVODExprToken* Token) {
  if (Token != nullptr) Column()->AddReferencedDefaultFunction(CalledFunction(*Token));
}

// ----- check expressions

TVODConfigObject* TVODCheckExpr::GetOwnerTable() {
  auto* Constraint = dynamic_cast<TVODConstraint*>(Parent());
  return Constraint ? Constraint->OwnerTable() : nullptr;
}

void TVODCheckExpr::GetSourceName(const TVODExprToken* Token, std::u16string& Name) {
  TVODCatalogExpr::GetSourceName(Token, Name);
  // The constraint's schema is only a fallback. Inside a subquery an empty name stays empty,
  // because the column there belongs to the query's tables and not to the constraint's.
  if (!Name.empty() || (Token != nullptr && Token->GetQueryToken() != nullptr)) return;
  TVODConfigObject* Table = GetOwnerTable();
  TVODConfigObject* Schema = Table && Table->Parent() ? Table->Parent()->Parent() : nullptr;
  if (Schema != nullptr) Name = Schema->Name();
}

void TVODCheckExpr::GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) {
  TVODCatalogExpr::GetSourceTableName(Token, Name);
  // The same rule as for the schema name; the two must agree, or a name would be looked up in one
  // table under the schema of another.
  if (!Name.empty() || (Token != nullptr && Token->GetQueryToken() != nullptr)) return;
  if (TVODConfigObject* Table = GetOwnerTable()) Name = Table->Name();
}

void TVODCheckExpr::AfterCompile() {
  // The references are kept by the constraint, not the expression, so a parent of another kind
  // simply records none.
  if (auto* Constraint = dynamic_cast<TVODConstraint*>(Parent())) Constraint->SortCheckReferences();
}

void TVODCheckExpr::AfterDecompile() {
  if (auto* Constraint = dynamic_cast<TVODConstraint*>(Parent())) Constraint->ClearCheckReferences();
}

void TVODCheckExpr::ColumnFound(TVODExprToken* Token) {
  // A column of a subquery's table has a source token and is that
  // table's business.
  if (!IsOwnListColumn(Token)) return;
  if (auto* Constraint = dynamic_cast<TVODConstraint*>(Parent())) Constraint->AddReferencedCheckColumn(Token->Position);
}

void TVODCheckExpr::FunctionFound(TVODExprToken* Token) {
  if (Token == nullptr) return;
  // The function comes from CalledFunction, so one that no longer exists raises here and is not
  // silently left out of the dependencies.
  if (auto* Constraint = dynamic_cast<TVODConstraint*>(Parent()))
    Constraint->AddReferencedCheckFunction(CalledFunction(*Token));
}
