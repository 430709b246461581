/*
 * Keeps the text of a SQL expression together with the token tree made from it and a flag for the
 * compiled state. Compiling clears the old tree, parses, validates and runs the after-compile
 * hook; a changed text drops the tree again. The base holder either frees a tree of its own or
 * borrows one, and the compiled layer adds a release hook that must see the nodes before they are
 * freed. Normalizing and optimizing work on the tree afterwards and need the flag set.
 */
#include "engine/sql/compiled_expr.h"

#include <utility>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/expr_optimizer.h"

// ---------------------------------------------------------------------------
// TVODExpr

TVODExpr::~TVODExpr() {
  // Clear is virtual, but a base destructor only reaches its own version;
  // derived holders clear themselves in their own destructors.
  TVODExpr::Clear();
}

void TVODExpr::RaiseError(const std::u16string& /*Message*/, int32_t /*Line*/, int32_t /*Column*/) {}

// Clear is virtual, so a derived holder does its own release work on the old tree before the new
// one is stored.
void TVODExpr::SetTokens(TVODExprToken* Root) {
  Clear();
  if (Root == nullptr) return;
  if (OwnsTokens()) {
    AdoptTokens(TVODExprToken::Duplicate(Root));
  } else {
    // Borrowed: FOwnedTokens stays empty, so the owner must keep the tree alive while this holder
    // points at it.
    FTokens = Root;
  }
}

void TVODExpr::AdoptTokens(TVODExprTokenPtr Root) {
  FOwnedTokens = std::move(Root);
  FTokens = FOwnedTokens.get();
}

// Takes the tree out without going through Clear, so ReleaseToken is not called for nodes that
// live on in the returned tree.
TVODExprTokenPtr TVODExpr::ReleaseOwnedTokens() {
  if (!FOwnedTokens) return nullptr;
  FTokens = nullptr;
  return std::move(FOwnedTokens);
}

int64_t TVODExpr::GetMemorySize() const {
  int64_t Size = static_cast<int64_t>(sizeof(*this));
  if (OwnsTokens() && FTokens != nullptr) Size += FTokens->GetMemorySize();
  return Size;
}

void TVODExpr::Clear() {
  FOwnedTokens.reset();
  FTokens = nullptr;
}

void TVODExpr::Assign(const TVODExpr& Other, bool CopyReferences) {
  if (CopyReferences) SetTokens(Other.Tokens());
}

bool TVODExpr::Compare(const TVODExpr& Other) const { return SameExprTokens(FTokens, Other.FTokens); }

void TVODExpr::Save(TVODMemoryStream& /*Stream*/) const {}

void TVODExpr::Load(TVODMemoryStream& /*Stream*/) {}

// ---------------------------------------------------------------------------
// TVODCompiledExpr

TVODCompiledExpr::~TVODCompiledExpr() { TVODCompiledExpr::Clear(); }

void TVODCompiledExpr::RaiseError(const std::u16string& Message, int32_t Line, int32_t Column) {
  if (StartLine != 0) Line = StartLine;
  if (StartColumn != 0) Column = StartColumn;
  throw EVODException(vod_error::SqlText,
                      FormatEngineText(u"An error was found in the %s at line %s and column %s (%s)",
                                       {TypeName(), IntToText(Line), IntToText(Column), Message}),
                      Line, Column);
}

void TVODCompiledExpr::SetTokens(TVODExprToken* Root) {
  const TVODExprToken* Upper = Root != nullptr ? Root->UpperToken() : nullptr;
  // Read the text before the holder lets go of a tree the root may live in.
  std::u16string Text = Upper != nullptr ? Upper->TokenConstant : std::u16string();
  TVODExpr::SetTokens(Root);
  FExpression = std::move(Text);
  FExpressionLength = static_cast<int32_t>(FExpression.size());
  // No compile hook runs for a tree handed in. Clear, reached through the base version, changes
  // neither text nor flag, so both are set here.
  FCompiled = Root != nullptr;
}

int64_t TVODCompiledExpr::GetMemorySize() const { return TVODExpr::GetMemorySize() + TextByteSize(FExpression); }

void TVODCompiledExpr::ReleaseTokens(TVODExprToken* Token) {
  if (Token == nullptr) return;
  ReleaseTokens(Token->LeftToken());
  ReleaseTokens(Token->RightToken());
  for (int32_t I = 0; I < Token->NumArguments(); ++I) ReleaseTokens(Token->Argument(I));
  ReleaseToken(Token);
}

// The release hooks need live nodes, so they run before the base version frees the tree; a
// borrowed tree skips them. FCompiled is left alone, so callers must bring it in line. During this
// class's destructor ReleaseToken resolves to the empty version, so a class overriding it must
// call Clear in its own destructor.
void TVODCompiledExpr::Clear() {
  if (OwnsTokens() && Tokens() != nullptr) ReleaseTokens(Tokens());
  TVODExpr::Clear();
}

void TVODCompiledExpr::Assign(const TVODExpr& Other, bool CopyReferences) {
  TVODExpr::Assign(Other, CopyReferences);
  if (const auto* Source = dynamic_cast<const TVODCompiledExpr*>(&Other)) {
    // The base Assign went through SetTokens, which derived the flag from the root and the text
    // from the root's parent. The source's own values replace both, so a source that compiled to a
    // null tree still yields a compiled copy.
    FCompiled = CopyReferences ? Source->FCompiled : false;
    if (!FCompiled) TVODCompiledExpr::Clear();
    FExpression = Source->FExpression;
    FExpressionLength = Source->FExpressionLength;
  }
}

bool TVODCompiledExpr::Compare(const TVODExpr& Other) const {
  const auto* Source = dynamic_cast<const TVODCompiledExpr*>(&Other);
  if (Source == nullptr) return false;
  // Blanks are cut before line ends, so "a = 1\r\n  " is reduced to "a = 1", while blanks in front
  // of a final CR LF stay.
  auto Normal = [](const std::u16string& Text) { return TrimRightText(TrimRightChar(Text, u' '), u"\r\n"); };
  return SameTextIgnoreCase(Normal(FExpression), Normal(Source->FExpression));
}

void TVODCompiledExpr::Save(TVODMemoryStream& Stream) const { Stream.WriteString(FExpression); }

void TVODCompiledExpr::Load(TVODMemoryStream& Stream) {
  std::u16string Text;
  Stream.ReadString(Text);
  if (Text == FExpression) return;
  FExpression = std::move(Text);
  FExpressionLength = static_cast<int32_t>(FExpression.size());
  Decompile();
}

void TVODCompiledExpr::SetExpression(const std::u16string& Value) {
  if (Value == FExpression) return;
  FExpression = Value;
  FExpressionLength = static_cast<int32_t>(FExpression.size());
  ExpressionChanged();
}

void TVODCompiledExpr::SetCompiled(bool Value) {
  // Tested before the guard is built, so a nested call returns without resetting the flag of the
  // outer one.
  if (FCompiling) return;
  struct Guard {
    bool& Flag;
    explicit Guard(bool& F) : Flag(F) { Flag = true; }
    ~Guard() { Flag = false; }
  } CompilingGuard(FCompiling);

  if (Value == FCompiled) return;
  Clear();
  if (Value) {
    AdoptTokens(ParseTokens());
    if (Tokens() != nullptr) {
      try {
        ValidateTokens();
        AfterCompile();
      } catch (...) {
        Clear();
        throw;
      }
    }
  } else {
    AfterDecompile();
  }
  // Set last: while the hooks run, Compiled() gives the old state, so Normalize or Optimize called
  // from AfterCompile returns at once. A null tree skips the hooks but still counts as compiled.
  FCompiled = Value;
}

// Only a column reference is looked up here; the two methods below take a token of any type.
void TVODCompiledExpr::GetSourceDatabaseName(const TVODExprToken* Token, std::u16string& Name) {
  Name.clear();
  if (Token == nullptr || Token->TokenType != ttCOLUMNREF) return;
  const TVODExprToken* Query = Token->GetQueryToken();
  const TVODExprToken* From = Query ? Query->Argument(query_slot::From) : nullptr;
  if (From != nullptr && From->Argument(0) != nullptr) Name = From->Argument(0)->DatabaseName;
}

void TVODCompiledExpr::GetSourceName(const TVODExprToken* Token, std::u16string& Name) {
  Name.clear();
  const TVODExprToken* Query = Token ? Token->GetQueryToken() : nullptr;
  const TVODExprToken* From = Query ? Query->Argument(query_slot::From) : nullptr;
  if (From != nullptr && From->Argument(0) != nullptr) Name = From->Argument(0)->SourceName;
}

void TVODCompiledExpr::GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) {
  Name.clear();
  const TVODExprToken* Query = Token ? Token->GetQueryToken() : nullptr;
  const TVODExprToken* From = Query ? Query->Argument(query_slot::From) : nullptr;
  if (From != nullptr && From->Argument(0) != nullptr) Name = From->Argument(0)->Name;
}

// Wipes the results of an earlier run, leaving the condition with none.
void TVODCompiledExpr::OptimizeCondition(TVODExprToken* Condition, bool /*CostOptimization*/) {
  Condition->OptimizeType = 0;
  Condition->OptimizeCount = 0;
  Condition->OptimizeCost = 0;
  Condition->OptimizeName.clear();
  Condition->OptimizeHintName.clear();
}

void TVODCompiledExpr::Build(const TVODExprToken* /*Root*/, bool /*Plan*/, std::u16string& Text,
                             bool /*IncludeParameterValues*/, bool /*IncludePlanCosts*/) {
  Text.clear();
}

std::u16string TVODCompiledExpr::GetPlan() {
  std::u16string Text;
  Build(Tokens(), true, Text, true, CostOptimization);
  return Text;
}

void TVODCompiledExpr::Normalize(bool CaseInsensitiveMatch, bool NoPartialMatch) {
  if (!FCompiled || Tokens() == nullptr) return;
  if (TVODExprTokenPtr Owned = ReleaseOwnedTokens()) {
    // Removing a NOT at the top makes its operand the new root.
    AdoptTokens(NormalizeCondition(std::move(Owned), CaseInsensitiveMatch, NoPartialMatch));
    return;
  }
  // A shared tree is rewritten in place for its owner; only a NOT at the
  // top cannot be, as removing it replaces the root the owner holds: then
  // this expression normalizes a copy and keeps that for itself.
  if (!NormalizeConditionInPlace(Tokens(), CaseInsensitiveMatch, NoPartialMatch)) {
    // The copy is now in FOwnedTokens although OwnsTokens() may be false: the base Clear frees it,
    // and a later Normalize takes the owned branch above.
    AdoptTokens(NormalizeCondition(TVODExprToken::Duplicate(Tokens()), CaseInsensitiveMatch, NoPartialMatch));
  }
}

void TVODCompiledExpr::SetupLinkedColumns(TVODExprToken* TargetTableToken) {
  if (!FCompiled) return;
  SetupLinkedColumnRefs(Tokens(), TargetTableToken);
}

void TVODCompiledExpr::Optimize() {
  if (!FCompiled || Tokens() == nullptr) return;
  TVODConditionOptimizer(*this, CostOptimization).Optimize(Tokens());
}

// RenameSymbols lives in rename_symbols.cpp: it works on the text as written.
