#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/sql_token.h"

class TVODMemoryStream;

// The holder of one token tree. A holder that owns its tokens frees them;
// one that does not (a column expression sharing another's tree, a view
// definition of a temporary view) only forgets them.
class TVODExpr {
 public:
  TVODExpr() = default;
  virtual ~TVODExpr();

  TVODExpr(const TVODExpr&) = delete;
  TVODExpr& operator=(const TVODExpr&) = delete;

  virtual std::u16string GetTypeName() const { return u"expression"; }
  virtual bool GetOwnsTokens() const { return true; }
  // Reports a parse or validation fault; does nothing here.
  virtual void RaiseError(const std::u16string& Message, int32_t Line, int32_t Column);
  // Clear, then hold a duplicate of Root when owning tokens, else Root itself.
  virtual void SetTokens(TVODExprToken* Root);
  virtual int64_t GetMemorySize() const;
  virtual void Clear();
  virtual void Assign(const TVODExpr& Other, bool CopyReferences);
  virtual bool Compare(const TVODExpr& Other) const;
  virtual void Save(TVODMemoryStream& Stream) const;
  virtual void Load(TVODMemoryStream& Stream);

  TVODExprToken* Tokens() const { return FTokens; }
  std::u16string TypeName() const { return GetTypeName(); }
  bool OwnsTokens() const { return GetOwnsTokens(); }
  int64_t MemorySize() const { return GetMemorySize(); }

 protected:
  // Stores a tree made for this holder (a fresh parse) without copying it.
  void AdoptTokens(TVODExprTokenPtr Root);
  // Hands over the tree this holder owns and forgets it; null when it
  // holds none or does not own what it holds.
  TVODExprTokenPtr ReleaseOwnedTokens();

 private:
  TVODExprToken* FTokens = nullptr;
  TVODExprTokenPtr FOwnedTokens;  // set when FTokens is ours to free
};

// The base of every SQL text the engine compiles: column defaults,
// computed and generated columns, checks, triggers, views, routines, jobs,
// scripts, prepared statements and table filters.
//
// Compiling runs three hooks in order: ParseTokens (makes the tree),
// ValidateTokens, AfterCompile. The parser and the validater reach
// everything outside the tree (catalog look-ups, dependencies, row counts,
// index choice) only through the virtual hooks below, which the catalog's
// and the filters' expression classes override; each has a neutral default,
// so a bare TVODCompiledExpr compiles nothing and finds nothing.
//
// Hook names as the catalog knows them, and their names here:
//   BeginDatabaseScope / EndDatabaseScope        -> BeginReadDatabase / EndReadDatabase
//   OpenReferenceDatabase / CloseReferenceDatabase -> BeginReadQualifiedDatabase / EndReadQualifiedDatabase
//   ExpandTableColumns                           -> ExpandInsertColumns
//   HasTextIndex                                 -> IsTextIndexedColumn
//   ResolveRowColumnReference                    -> ResolveRowColumnRef
//   TableReferenceResolved, ColumnReferenceResolved,
//   FunctionReferenceResolved, ProcedureReferenceResolved
//                                                -> TableFound, ColumnFound, FunctionFound, ProcedureFound
class TVODCompiledExpr : public TVODExpr {
 public:
  TVODCompiledExpr() = default;
  ~TVODCompiledExpr() override;

  // --- Overrides of the holder ---
  // Raises engine error 700 with the type name, line, column and message.
  void RaiseError(const std::u16string& Message, int32_t Line, int32_t Column) override;
  // Holds the tree (see TVODExpr) and takes the text from the root's
  // parent's TokenConstant; a null root empties the text and decompiles.
  void SetTokens(TVODExprToken* Root) override;
  int64_t GetMemorySize() const override;
  // Calls ReleaseToken for every node, children first, then frees the tree.
  void Clear() override;
  void Assign(const TVODExpr& Other, bool CopyReferences) override;
  // Same text, ignoring case, trailing blanks and trailing CR LF pairs.
  bool Compare(const TVODExpr& Other) const override;
  // The stored form of every compiled expression is its text alone.
  void Save(TVODMemoryStream& Stream) const override;
  void Load(TVODMemoryStream& Stream) override;

  // --- Compile hooks ---
  virtual TVODExprTokenPtr ParseTokens() { return nullptr; }
  virtual void ValidateTokens() {}
  virtual void AfterCompile() {}
  virtual void AfterDecompile() {}
  // A change of the text drops the tree.
  virtual void ExpressionChanged() { Decompile(); }

  // --- Name resolution hooks (called by the validater) ---
  // For a column reference inside a query with a FROM list: the database,
  // source and table names of the query's first FROM table; else empty.
  virtual void GetSourceDatabaseName(const TVODExprToken* Token, std::u16string& Name);
  virtual void GetSourceName(const TVODExprToken* Token, std::u16string& Name);
  virtual void GetSourceTableName(const TVODExprToken* Token, std::u16string& Name);
  virtual void BeginReadDatabase(TVODExprToken* /*DatabaseToken*/) {}
  virtual void EndReadDatabase(TVODExprToken* /*DatabaseToken*/) {}
  // Replaces the star select column at Position by the columns of
  // TableToken (of every FROM table when null), advancing Position.
  virtual void ExpandAllColumns(TVODExprToken* /*Query*/, TVODExprToken* /*TableToken*/, int32_t& /*Position*/,
                                TVODExprToken* /*SelectColumn*/) {}
  virtual void ExpandInsertColumns(TVODExprToken* /*TableToken*/, TVODExprToken* /*Columns*/) {}
  virtual void BeginReadQualifiedDatabase(TVODExprToken* /*Token*/) {}
  virtual void EndReadQualifiedDatabase(TVODExprToken* /*Token*/) {}
  // A new token typed like parameter Index of the named routine, owned by
  // the caller; null when there is none.
  virtual TVODExprTokenPtr GetFunctionParam(const std::u16string& /*Name*/, int32_t /*Index*/) { return nullptr; }
  virtual TVODExprTokenPtr GetProcedureParam(const std::u16string& /*Name*/, int32_t /*Index*/) { return nullptr; }
  virtual bool TableHasColumn(TVODExprToken* /*TableToken*/, TVODExprToken* /*ColumnToken*/) { return false; }
  virtual void ResolveReference(TVODExprToken* /*Token*/, TVODTokenType /*Kind*/) {}
  // Called for every node of a tree about to be freed.
  virtual void ReleaseToken(TVODExprToken* /*Token*/) {}
  virtual bool IsTextIndexedColumn(TVODExprToken* /*Token*/) { return false; }
  virtual void ResolveRowColumnRef(TVODExprToken* Token) { Token->TokenOperator = toNONE; }
  // Whether qualified column references may name row variables although
  // the tree has no trigger root (a trigger's WHEN condition, compiled on
  // its own, reads the rows its trigger's body declares).
  virtual bool ReadsTriggerRows() { return false; }
  virtual void TableFound(TVODExprToken* /*Token*/) {}
  virtual void ColumnFound(TVODExprToken* /*Token*/) {}
  virtual void FunctionFound(TVODExprToken* /*Token*/) {}
  virtual void ProcedureFound(TVODExprToken* /*Token*/) {}
  // Whether a column may carry a table qualifier when the parse options do
  // not allow one (the qualifier is then read and dropped).
  virtual bool AllowTableQualifier() { return false; }

  // --- Optimiser and builder hooks ---
  virtual int32_t GetRowSize() { return 0; }
  virtual int32_t GetRowCount() { return 0; }
  virtual void GetRowScanName(std::u16string& Name) { Name.clear(); }
  virtual void OptimizeCondition(TVODExprToken* Condition, bool CostOptimization);
  // The SQL text of Root (of the own tree when null); empty here.
  virtual void Build(const TVODExprToken* Root, bool Plan, std::u16string& Text, bool IncludeParameterValues,
                     bool IncludePlanCosts);
  virtual void Unlock() {}

  // --- Text and state ---
  const std::u16string& Expression() const { return FExpression; }
  // An equal text (compared exactly) keeps the tree.
  void SetExpression(const std::u16string& Value);
  int32_t ExpressionLength() const { return FExpressionLength; }

  bool Compiled() const { return FCompiled; }
  // Compiles (true) or decompiles (false); ignored while a compile or
  // decompile of this expression is running.
  void SetCompiled(bool Value);
  void Compile() { SetCompiled(true); }
  void Decompile() { SetCompiled(false); }
  bool Compiling() const { return FCompiling; }

  bool CostOptimization = false;
  char16_t LineTerm = u';';
  // Position of this text inside a larger one (a script statement); when
  // set they are reported in place of the line and column of a fault.
  int32_t StartLine = 0;
  int32_t StartColumn = 0;

  // Compiles, then renames every token of kind SymbolType named OldName in
  // the tree and in the text, keeping the two in step.
  void RenameSymbols(TVODTokenType SymbolType, const std::u16string& OldName, const std::u16string& NewName);

  // Prepares a filter condition for index use: columns to the left of
  // their comparisons, trailing "*" wildcards of text equalities turned into
  // prefix comparisons (unless NoPartialMatch), IgnoreCase set on compared
  // columns from CaseInsensitiveMatch, and every NOT removed. Does nothing
  // when not compiled.
  void Normalize(bool CaseInsensitiveMatch, bool NoPartialMatch);
  // Marks the column references that do not come from TargetTableToken as
  // linked, and turns linked ones that do (or all, for null) back into
  // plain references. Does nothing when not compiled.
  void SetupLinkedColumns(TVODExprToken* TargetTableToken);
  // Marks which conditions can use indexes, puts the best of an AND chain
  // first and, with CostOptimization, estimates costs and turns index scans
  // dearer than reading the rows into row scans. Does nothing when not
  // compiled.
  virtual void Optimize();

  std::u16string GetPlan();
  std::u16string Plan() { return GetPlan(); }

 private:
  void ReleaseTokens(TVODExprToken* Token);

  std::u16string FExpression;
  int32_t FExpressionLength = 0;
  bool FCompiled = false;
  bool FCompiling = false;
};
