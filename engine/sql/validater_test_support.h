/*
 * Compiles SQL text against a small in-memory catalog and hands back the token tree or the reason
 * for the failure. Compile pairs a validater with a FakeExpr, and parsing and validation then
 * reach the catalog through the overridden hooks, which compare names without regard to case.
 * Views are kept as text and compiled by a nested FakeExpr when their columns are first asked for.
 * The catalog is one static object per program file, so a table or view added to it stays there
 * for later calls.
 */
#pragma once

// A small catalog behind the compiled expression's hooks, shared by the
// validater's tests: each test program file gets its own copy.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/statement_test_support.h"
#include "engine/sql/validater.h"

namespace {

struct FakeColumn {
  std::u16string Name;
  int32_t DataType;
  int32_t SubType;
  int32_t Length;
  int32_t Scale;
};

// A small catalog behind the compiled expression's hooks: two tables, views
// compiled from their text, and a function of one INTEGER parameter.
class FakeCatalog {
 public:
  FakeCatalog() {
    // Each entry is name, type, subtype, length and scale: b is a CHAR of length 20, c a DECIMAL
    // of scale 2, and memo a large object that the subtype makes character text.
    Tables[u"T"] = {{u"a", kTypeInteger, 0, 0, 0},    {u"b", kTypeChar, 0, 20, 0},  {u"c", kTypeDecimal, 0, 0, 2},
                    {u"s", kTypeSmallInt, 0, 0, 0},   {u"d", kTypeDate, 0, 0, 0},   {u"flag", kTypeBoolean, 0, 0, 0},
                    {u"memo", kTypeLob, kSubTypeCLOB, 0, 0}};
    Tables[u"U"] = {{u"x", kTypeInteger, 0, 0, 0}, {u"y", kTypeChar, 0, 10, 0}};
  }
  std::map<std::u16string, std::vector<FakeColumn>> Tables;
  // Tables are searched first, so a view named like a table is not reached.
  std::map<std::u16string, std::u16string> Views;  // name -> query text
};

// Keeps references to the catalog and the validater, so both must outlive it; the parser is its
// own.
class FakeExpr : public TVODCompiledExpr {
 public:
  FakeExpr(FakeCatalog& Catalog, TVODExprValidater& Validater, StatementEntry Entry, bool Query)
      : FCatalog(Catalog), FValidater(Validater), FEntry(Entry), FQuery(Query) {}
  // Cleared here because the members and overrides of this class are gone by the time a base
  // destructor runs.
  ~FakeExpr() override { Clear(); }

  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    const TVODParseOptions Options = StatementOptions() + poAllowRowValues + poAllowDeclarations;
    // A query ignores the entry kind; the switch matters only when FQuery is false.
    if (FQuery) return FParser.ParseQueryText(Options);
    switch (FEntry) {
      case StatementEntry::Procedure: return FParser.ParseProcedureRoutine(Options);
      case StatementEntry::Function: return FParser.ParseFunctionRoutine(Options);
      case StatementEntry::Trigger: return FParser.ParseTriggerRoutine(Options);
      default: return FParser.ParseStatement(Options);
    }
  }
  void ValidateTokens() override {
    FValidater.Initialize(this);
    FValidater.RequiredDataType = 0;
    FValidater.RequiredSubType = 0;
    FValidater.Validate();
  }

  // Scans instead of calling find, because the map's own ordering is case-sensitive. Returns null
  // for an unknown name; otherwise the pointer leads into the catalog or the view cache and is not
  // the caller's to free.
  const std::vector<FakeColumn>* Columns(const std::u16string& Name) {
    for (auto& [Key, Cols] : FCatalog.Tables) {
      if (SameTextIgnoreCase(Key, Name)) return &Cols;
    }
    for (auto& [Key, Text] : FCatalog.Views) {
      if (!SameTextIgnoreCase(Key, Name)) continue;
      // A view's columns are the visible columns of its compiled query.
      auto& Cache = FViewColumns[Key];
      // A view is compiled once per FakeExpr. An error in its text is not caught here: it travels
      // out through the hook, and the cache stays empty.
      if (Cache.empty()) {
        // The inner validater takes over the outer null behaviour, and is declared before the
        // expression that refers to it so that it is destroyed after it.
        TVODExprValidater Inner(FValidater.StandardNullBehavior());
        FakeExpr View(FCatalog, Inner, StatementEntry::Statement, true);
        View.SetExpression(Text);
        View.Compile();
        TVODExprToken* List = View.Tokens()->Argument(query_slot::SelectList);
        for (int32_t I = 0; I < List->NumArguments(); ++I) {
          TVODExprToken* C = List->Argument(I);
          if (!C->Hidden) Cache.push_back({C->CorrelationName, C->DataType(), C->SubType(), C->Length(), C->Scale()});
        }
      }
      return &Cache;
    }
    return nullptr;
  }
  // Raises at the token's line and column when a name is unknown. For a column, SourceToken must
  // already point to its table, and the catalog's type, subtype, length and scale are copied onto
  // the token.
  void ResolveReference(TVODExprToken* Token, TVODTokenType Kind) override {
    if (Kind == ttTABLEREF) {
      // A derived table has no catalog name to look up.
      if (Token->TokenOperator == toDERIVED) return;
      if (Columns(Token->Name) == nullptr) RaiseError(u"The table " + Token->Name + u" does not exist", Token->Line, Token->Col);
      return;
    }
    if (Kind == ttCOLUMNREF) {
      const FakeColumn* C = Find(Token->SourceToken, Token);
      if (C == nullptr) RaiseError(u"The column " + Token->Name + u" does not exist", Token->Line, Token->Col);
      Token->SetDataType(C->DataType);
      Token->SetSubType(C->SubType);
      Token->SetLength(C->Length);
      Token->SetScale(C->Scale);
      return;
    }
    if (Kind == ttPROCREF) {
      if (!SameTextIgnoreCase(Token->Name, u"p2")) RaiseError(u"The procedure does not exist", Token->Line, Token->Col);
      return;
    }
    if (Kind == ttFUNCREF) {
      if (!SameTextIgnoreCase(Token->Name, u"f")) RaiseError(u"The function does not exist", Token->Line, Token->Col);
      Token->SetDataType(kTypeInteger);
    }
  }
  bool TableHasColumn(TVODExprToken* Table, TVODExprToken* Column) override { return Find(Table, Column) != nullptr; }
  void GetSourceName(const TVODExprToken*, std::u16string& Name) override { Name.clear(); }
  void GetSourceTableName(const TVODExprToken*, std::u16string& Name) override { Name.clear(); }
  // Replaces the star at Position with one select column per catalog column, in FROM order; a null
  // Table means all FROM tables. With U alone at position 0, the star goes and x lands at 0, y at
  // 1. Position itself is left at the first inserted column.
  void ExpandAllColumns(TVODExprToken* Query, TVODExprToken* Table, int32_t& Position,
                        TVODExprToken* SelectColumn) override {
    TVODExprToken* List = Query->Argument(query_slot::SelectList);
    TVODExprToken* From = Query->Argument(query_slot::From);
    std::vector<std::pair<TVODExprToken*, FakeColumn>> Wanted;
    for (int32_t I = 0; I < From->NumArguments(); ++I) {
      TVODExprToken* T = From->Argument(I);
      if (Table != nullptr && T != Table) continue;
      // The lookup result is dereferenced, so a table expanded here must be one the catalog knows.
      for (const FakeColumn& C : *Columns(T->Name)) Wanted.push_back({T, C});
    }
    int32_t At = Position;
    List->DeleteArgument(At);
    (void)SelectColumn;
    for (auto& [T, C] : Wanted) {
      auto Col = std::make_unique<TVODExprToken>(ttSELECTCOLUMN, toNONE);
      auto Ref = std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE);
      Ref->Name = C.Name;
      // The correlation name wins, so two uses of one table under different names stay apart.
      Ref->SourceName = T->CorrelationName.empty() ? T->Name : T->CorrelationName;
      Ref->SetNumArguments(2);
      Col->AddArgument(std::move(Ref));
      List->InsertArgument(At++, std::move(Col));
    }
  }
  // Only t.b carries a text index.
  bool IsTextIndexedColumn(TVODExprToken* Token) override {
    return Token->SourceToken != nullptr && SameTextIgnoreCase(Token->SourceToken->Name, u"t") &&
           SameTextIgnoreCase(Token->Name, u"b");
  }
  // OldRow.x and NewRow.x inside a trigger name the row variables of the
  // trigger root; any other qualifier is left to the FROM tables.
  void ResolveRowColumnRef(TVODExprToken* Token) override {
    // Climbs to the enclosing trigger or dynamic statement. When no row variable matches, the
    // token is left as it was.
    TVODExprToken* Routine = Token->UpperToken();
    while (Routine != nullptr && Routine->TokenType != ttTRIGGER && Routine->TokenType != ttDYNSTATEMENT) {
      Routine = Routine->UpperToken();
    }
    // A dynamic statement carries the routine as its first argument; the row variables are the
    // routine's second.
    if (Routine != nullptr && Routine->TokenType == ttDYNSTATEMENT) Routine = Routine->Argument(0);
    TVODExprToken* Rows = Routine != nullptr ? Routine->Argument(1) : nullptr;
    for (int32_t I = 0; Rows != nullptr && I < Rows->NumArguments(); ++I) {
      if (!SameTextIgnoreCase(Rows->Argument(I)->Name, Token->SourceName)) continue;
      Token->TokenType = ttROWCOLUMNREF;
      Token->SourceToken = Rows->Argument(I);
      // Every row column is typed INTEGER, and its name is not checked against a table.
      Token->SetDataType(kTypeInteger);
      return;
    }
  }
  // One catalog procedure: p2(IN n INTEGER, OUT m VARCHAR(10)).
  TVODExprTokenPtr GetProcedureParam(const std::u16string& Name, int32_t Index) override {
    // Index counts from 0, and null answers both another name and an index past the last
    // parameter.
    if (!SameTextIgnoreCase(Name, u"p2") || Index > 1) return nullptr;
    auto P = std::make_unique<TVODExprToken>(ttPARAM, Index == 0 ? toINPUT : toOUTPUT);
    P->Name = Index == 0 ? u"n" : u"m";
    P->SetDataType(Index == 0 ? kTypeInteger : kTypeChar);
    if (Index == 1) P->SetLength(10);
    return P;
  }
  // Count the begin and end calls, so that a test can check that they balance.
  int32_t Begun = 0;
  int32_t Unlocked = 0;
  void BeginReadQualifiedDatabase(TVODExprToken*) override { ++Begun; }
  void EndReadQualifiedDatabase(TVODExprToken*) override { ++Unlocked; }
  TVODExprTokenPtr GetFunctionParam(const std::u16string& Name, int32_t Index) override {
    if (!SameTextIgnoreCase(Name, u"f") || Index > 0) return nullptr;
    auto P = std::make_unique<TVODExprToken>(ttPARAM, toINPUT);
    P->Name = u"n";
    P->SetDataType(kTypeInteger);
    return P;
  }

 private:
  // Yields null for a missing or derived table as well as for an unknown column, so callers need
  // only one check.
  const FakeColumn* Find(const TVODExprToken* Table, const TVODExprToken* Column) {
    if (Table == nullptr) return nullptr;
    if (Table->TokenOperator == toDERIVED) return nullptr;
    const std::vector<FakeColumn>* Cols = Columns(Table->Name);
    if (Cols == nullptr) return nullptr;
    for (const FakeColumn& C : *Cols) {
      if (SameTextIgnoreCase(C.Name, Column->Name)) return &C;
    }
    return nullptr;
  }

  FakeCatalog& FCatalog;
  TVODExprValidater& FValidater;
  TVODStatementParser FParser;
  StatementEntry FEntry;
  bool FQuery;
  // A map does not move its entries, so pointers returned by Columns stay valid while further
  // views are cached.
  std::map<std::u16string, std::vector<FakeColumn>> FViewColumns;
};

// The order of the members matters: Expr refers to *Validater and, being declared later, is
// destroyed first. Both live on the heap, so moving a Compiled does not break that reference.
struct Compiled {
  std::unique_ptr<TVODExprValidater> Validater;
  std::unique_ptr<FakeExpr> Expr;
  std::u16string Error;
  // Use Root and Column after a successful compile, when Error is empty.
  TVODExprToken* Root() const { return Expr->Tokens(); }
  TVODExprToken* Column(int32_t I) const { return Root()->Argument(query_slot::SelectList)->Argument(I); }
};

FakeCatalog& Catalog() {
  static FakeCatalog C;
  return C;
}

// Entry counts only when Query is false. An EVODException becomes the Error text and the
// expression is still returned; other exceptions pass through.
Compiled Compile(const std::u16string& Text, bool StandardNulls = true, bool Query = true,
                 StatementEntry Entry = StatementEntry::Statement) {
  Compiled R;
  R.Validater = std::make_unique<TVODExprValidater>(StandardNulls);
  R.Expr = std::make_unique<FakeExpr>(Catalog(), *R.Validater, Entry, Query);
  R.Expr->SetExpression(Text);
  try {
    R.Expr->Compile();
  } catch (const EVODException& E) {
    R.Error = ParseReason(E.ErrorMsg());
  }
  return R;
}

}  // namespace
