#include "engine/catalog/catalog_expr.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/sql_scan.h"
#include "engine/foundation/string_utils.h"
#include "engine/sql/sql_parser.h"

// ----- TVODCatalogExpr

void TVODCatalogExpr::SetCatalog(TVODCatalog* Value) {
  FCatalog = Value;
  if (FOriginalCatalog == nullptr) FOriginalCatalog = Value;
}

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

void TVODCatalogExpr::ExpressionChanged() {
  TVODCompiledExpr::ExpressionChanged();
  if (FParent != nullptr) FParent->SetModified(true);
}

TVODExprTokenPtr TVODCatalogStatement::ParseTokens() {
  return ParseStatementWith({poAllowQueries, poAllowSchemaQualifier, poAllowTableQualifier});
}

TVODExprTokenPtr TVODCatalogRoutine::ParseTokens() {
  TVODParseOptions Options{poAllowCursorReturn, poCheckEndRoutine};
  if (auto* Routine = dynamic_cast<TVODRoutine*>(Parent()))
    if (Routine->RoutineVersion().Raw() < kVersion204) Options = Options + poConvertDynamic;
  if (dynamic_cast<TVODFunction*>(Parent()) != nullptr) Options = Options - poAllowCursorReturn;
  return ParseStatementWith(Options);
}

void TVODCatalogRoutine::Rename(const std::u16string& NewName) {
  const std::u16string Text = Expression();
  int32_t Position = 1;
  std::u16string Kind;
  std::u16string OldName;
  ScanRoutineSQL(Text, Position, Kind);
  ScanRoutineSQL(Text, Position, OldName);
  const size_t Rest = Position >= 1 ? std::min(static_cast<size_t>(Position - 1), Text.size()) : Text.size();
  // The old name may have been a plain word; the new one is always quoted
  // so that blanks or reserved words in it cannot break the text.
  std::u16string NewText = Kind + u" " + QuoteText(NewName, u'"') + u" " + Text.substr(Rest);
  SetExpression(NewText);
}

// ----- column expressions

TVODColumnExpr::TVODColumnExpr(TVODColumn* OwnerColumn) : TVODCatalogExpr(OwnerColumn), FColumn(OwnerColumn) {}

TVODExprParser* TVODColumnExpr::ExprParser() const {
  if (Catalog() != nullptr || OriginalCatalog() != nullptr) return TVODCatalogExpr::ExprParser();
  TVODColumns* List = FColumn ? FColumn->Columns() : nullptr;
  return List ? List->Parser() : nullptr;
}

TVODExprTokenPtr TVODColumnExpr::ParseTokens() { return ParseExprWith(ParseOptions()); }

bool TVODColumnExpr::AllowTableQualifier() { return OriginalCatalog() == nullptr; }

TVODConfigObject* TVODColumnExpr::GetOwnerTable() {
  TVODColumns* List = FColumn ? FColumn->Columns() : nullptr;
  return List ? List->Parent() : nullptr;
}

void TVODGeneratedColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TVODGeneratedColumnExpr::AfterDecompile() { Column()->ClearReferences(); }
void TVODComputedColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TVODComputedColumnExpr::AfterDecompile() { Column()->ClearReferences(); }

TVODExprTokenPtr TVODDefaultColumnExpr::ParseTokens() {
  if (OriginalCatalog() == nullptr) return nullptr;
  return TVODColumnExpr::ParseTokens();
}

void TVODDefaultColumnExpr::AfterCompile() { Column()->SortDefaultReferences(); }
void TVODDefaultColumnExpr::AfterDecompile() { Column()->ClearDefaultReferences(); }

// ----- check expressions

TVODConfigObject* TVODCheckExpr::GetOwnerTable() {
  auto* Constraint = dynamic_cast<TVODConstraint*>(Parent());
  return Constraint ? Constraint->OwnerTable() : nullptr;
}

void TVODCheckExpr::AfterCompile() {
  if (auto* Constraint = dynamic_cast<TVODConstraint*>(Parent())) Constraint->SortCheckReferences();
}

void TVODCheckExpr::AfterDecompile() {
  if (auto* Constraint = dynamic_cast<TVODConstraint*>(Parent())) Constraint->ClearCheckReferences();
}
