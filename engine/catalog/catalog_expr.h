#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/compiled_expr.h"
#include "engine/sql/sql_vocabulary.h"

class TVODCatalog;
class TVODStatementBuilder;
class TVODConfig;
class TVODConfigObject;
class TVODExprBuilder;
class TVODExprParser;
class TVODUser;
class TVODVirtualTable;

// A piece of SQL text kept by a catalog or configuration object: column
// defaults, computed and generated columns, checks, trigger conditions and
// bodies, view queries, routine and job bodies.
//
// The text is the stored form; the token tree is made on demand. Parsing
// always starts from the catalog of the owning object (OriginalCatalog),
// even when an earlier compile moved on to another database's catalog.
// Without a parser lent to the configuration nothing is parsed and the
// expression stays without a tree.
class TVODCatalogExpr : public TVODCompiledExpr {
 public:
  explicit TVODCatalogExpr(TVODConfigObject* ParentObject) : FParent(ParentObject) {}
  // Frees the tree while ReleaseToken is still this class's: the compiled
  // expression's own destructor could no longer reach it, and a derived
  // table's temporary view would stay in its schema pointing at freed
  // tokens.
  ~TVODCatalogExpr() override;

  TVODCatalog* Catalog() const { return FCatalog; }
  // The first catalog given also becomes the original one.
  void SetCatalog(TVODCatalog* Value);
  TVODCatalog* OriginalCatalog() const { return FOriginalCatalog; }
  void RestoreCatalog() { FCatalog = FOriginalCatalog; }
  TVODConfigObject* Parent() const { return FParent; }
  TVODUser* EffectiveUser() const { return FEffectiveUser; }
  void SetEffectiveUser(TVODUser* Value) { FEffectiveUser = Value; }

  std::u16string GetTypeName() const override { return u"expression"; }
  TVODExprTokenPtr ParseTokens() override;
  void ValidateTokens() override;
  // A new text drops the tree and marks the owner changed.
  void ExpressionChanged() override;
  virtual TVODConfigObject* GetOwnerTable() { return nullptr; }
  void Unlock() override;
  // The SQL text of Root (of this expression's own tree when null) on one
  // line, with plan lines when Plan is set. Uses the builder the
  // configuration lends, or a builder of its own when none is lent or the
  // tree is a statement; the lent builder is left empty whatever happens.
  void Build(const TVODExprToken* Root, bool Plan, std::u16string& Text, bool IncludeParameterValues,
             bool IncludePlanCosts) override;
  // Build as the catalog's callers ask for it: plan lines with or without
  // their costs, parameters as "?" or with their current values.
  std::u16string BuildText(const TVODExprToken* Root, bool Plan, bool PlanCosts, bool ShowParameterValues) {
    std::u16string Text;
    Build(Root, Plan, Text, ShowParameterValues, PlanCosts);
    return Text;
  }

  // --- Name resolution from the catalog. Every catalog fault met here is
  // reported at the line and column of the token concerned. ---
  void BeginReadDatabase(TVODExprToken* DatabaseToken) override;
  void EndReadDatabase(TVODExprToken* DatabaseToken) override;
  void ExpandAllColumns(TVODExprToken* Query, TVODExprToken* TableToken, int32_t& Position,
                        TVODExprToken* SelectColumn) override;
  void ExpandInsertColumns(TVODExprToken* TableToken, TVODExprToken* Columns) override;
  void BeginReadQualifiedDatabase(TVODExprToken* Token) override;
  void EndReadQualifiedDatabase(TVODExprToken* Token) override;
  TVODExprTokenPtr GetFunctionParam(const std::u16string& Name, int32_t Index) override;
  TVODExprTokenPtr GetProcedureParam(const std::u16string& Name, int32_t Index) override;
  bool TableHasColumn(TVODExprToken* TableToken, TVODExprToken* ColumnToken) override;
  void ResolveReference(TVODExprToken* Token, TVODTokenType Kind) override;
  void ReleaseToken(TVODExprToken* Token) override;
  bool IsTextIndexedColumn(TVODExprToken* Token) override;

  // The catalog a reference token belongs to: that of its database
  // qualifier, of its table's qualifier, of the query's first table, or the
  // current one.
  TVODCatalog* GetTokenCatalog(const TVODExprToken& Token);

 protected:
  // The owning object's name and a blank in front of Kind.
  std::u16string OwnerTypeName(const std::u16string& Kind) const;
  // The parser the configuration lends; null when none is lent.
  virtual TVODExprParser* ExprParser() const;
  TVODConfig* OwnerConfig() const;
  // The builder the configuration lends; null when none is lent.
  TVODStatementBuilder* LentBuilder() const;
  // Parses with the given options through ExprParser.
  TVODExprTokenPtr ParseExprWith(TVODParseOptions Options);
  // Clear for destructors: releases the tree through this object's hooks
  // and never throws.
  void ClearInDestructor() noexcept;
  // The stored function a resolved call names, in the default schema of
  // the original catalog; null for a built-in function. A missing one is
  // the functions' not-found error.
  TVODConfigObject* CalledFunction(const TVODExprToken& Token);
  // The stored procedure a resolved call names, likewise.
  TVODConfigObject* CalledProcedure(const TVODExprToken& Token);
  // Validation with the type the text's result must have.
  void ValidateAs(int32_t DataType, int32_t SubType);
  TVODExprTokenPtr ParseStatementWith(TVODParseOptions Options);
  // Runs a catalog look-up, turning its fault into an error of this text at
  // the token's place.
  template <typename Fn>
  auto AtToken(const TVODExprToken* Token, Fn&& Action) -> decltype(Action());
  TVODConfigObject* FindDatabase(const std::u16string& Name);
  TVODVirtualTable* TableOfToken(TVODExprToken& TableToken);

 private:
  TVODConfigObject* FParent;
  TVODCatalog* FCatalog = nullptr;
  TVODCatalog* FOriginalCatalog = nullptr;
  TVODUser* FEffectiveUser = nullptr;
};

class TVODCatalogStatement : public TVODCatalogExpr {
 public:
  using TVODCatalogExpr::TVODCatalogExpr;
  std::u16string GetTypeName() const override { return u"statement"; }
  TVODExprTokenPtr ParseTokens() override;
  // In a CREATE or ALTER TRIGGER statement: the trigger's table.
  void GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) override;
  // In a trigger statement, OldRow.x and NewRow.x bind to the row the
  // trigger's timing provides; elsewhere column references stay as they are.
  void ResolveRowColumnRef(TVODExprToken* Token) override;

 private:
  TVODExprToken* TriggerRoot(const TVODExprToken* Token) const;
};

// The body of a routine: the whole CREATE text as it was given.
class TVODCatalogRoutine : public TVODCatalogStatement {
 public:
  using TVODCatalogStatement::TVODCatalogStatement;
  std::u16string GetTypeName() const override { return u"routine"; }
  TVODExprTokenPtr ParseTokens() override;
  // Rewrites the name that follows the routine kind word. The new name is
  // always written as a quoted identifier, so that any valid object name
  // (blanks, reserved words) leaves a text that still parses.
  void Rename(const std::u16string& NewName);
};

class TVODUserRoutine : public TVODCatalogRoutine {
 public:
  using TVODCatalogRoutine::TVODCatalogRoutine;
};

class TVODProcedureRoutine : public TVODUserRoutine {
 public:
  using TVODUserRoutine::TVODUserRoutine;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"procedure"); }
};

class TVODFunctionRoutine : public TVODUserRoutine {
 public:
  using TVODUserRoutine::TVODUserRoutine;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"function"); }
};

class TVODConfigRoutine : public TVODCatalogRoutine {
 public:
  using TVODCatalogRoutine::TVODCatalogRoutine;
};

class TVODJobRoutine : public TVODConfigRoutine {
 public:
  using TVODConfigRoutine::TVODConfigRoutine;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"job"); }
};

class TVODScriptRoutine : public TVODConfigRoutine {
 public:
  using TVODConfigRoutine::TVODConfigRoutine;
  std::u16string GetTypeName() const override { return u"script"; }
};

class TVODColumn;

// An expression of a column. A column of a cursor or query result has no
// catalog; its list then lends the parser.
class TVODColumnExpr : public TVODCatalogExpr {
 public:
  explicit TVODColumnExpr(TVODColumn* OwnerColumn);
  // A tree lent from outside must only be forgotten, which only this
  // class's GetOwnsTokens knows.
  ~TVODColumnExpr() override;

  bool OwnsExprTokens() const { return FOwnsExprTokens; }
  void SetOwnsExprTokens(bool Value) { FOwnsExprTokens = Value; }
  bool GetOwnsTokens() const override { return FOwnsExprTokens; }
  TVODExprTokenPtr ParseTokens() override;
  bool AllowTableQualifier() override;
  TVODConfigObject* GetOwnerTable() override;
  void ValidateTokens() override;
  void ResolveReference(TVODExprToken* Token, TVODTokenType Kind) override;
  void GetSourceName(const TVODExprToken* Token, std::u16string& Name) override;
  void GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) override;
  // Without a catalog the column list would have to lend the builder; it
  // lends none, so the text stays empty.
  void Build(const TVODExprToken* Root, bool Plan, std::u16string& Text, bool IncludeParameterValues,
             bool IncludePlanCosts) override;
  TVODColumn* Column() const { return FColumn; }

 protected:
  TVODExprParser* ExprParser() const override;
  virtual TVODParseOptions ParseOptions() const { return {poNoUDFs}; }

 private:
  TVODColumn* FColumn;
  bool FOwnsExprTokens = true;
};

class TVODGeneratedColumnExpr : public TVODColumnExpr {
 public:
  using TVODColumnExpr::TVODColumnExpr;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"generated column expression"); }
  void AfterCompile() override;
  void AfterDecompile() override;
  void ColumnFound(TVODExprToken* Token) override;
  void FunctionFound(TVODExprToken* Token) override;

 protected:
  TVODParseOptions ParseOptions() const override { return {}; }
};

class TVODComputedColumnExpr : public TVODColumnExpr {
 public:
  using TVODColumnExpr::TVODColumnExpr;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"computed column expression"); }
  void AfterCompile() override;
  void AfterDecompile() override;
  void ColumnFound(TVODExprToken* Token) override;
  void FunctionFound(TVODExprToken* Token) override;
};

class TVODDefaultColumnExpr : public TVODColumnExpr {
 public:
  using TVODColumnExpr::TVODColumnExpr;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"column default expression"); }
  // Without a catalog a default has no tree at all.
  TVODExprTokenPtr ParseTokens() override;
  void AfterCompile() override;
  void AfterDecompile() override;
  void ColumnFound(TVODExprToken* Token) override;
  void FunctionFound(TVODExprToken* Token) override;

 protected:
  TVODParseOptions ParseOptions() const override { return {}; }
};

class TVODConstraint;

class TVODCheckExpr : public TVODCatalogExpr {
 public:
  using TVODCatalogExpr::TVODCatalogExpr;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"check constraint expression"); }
  TVODConfigObject* GetOwnerTable() override;
  void GetSourceName(const TVODExprToken* Token, std::u16string& Name) override;
  void GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) override;
  void AfterCompile() override;
  void AfterDecompile() override;
  void ColumnFound(TVODExprToken* Token) override;
  void FunctionFound(TVODExprToken* Token) override;
};
