#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/compiled_expr.h"
#include "engine/sql/sql_token.h"
#include "engine/sql/sql_vocabulary.h"

// A pair of type sets: a node passes when its data type is in the first and
// its sub-type in the second. The two are tested independently.
struct TVODTypeSets {
  std::bitset<256> DataTypes;
  std::bitset<256> SubTypes;

  TVODTypeSets() = default;
  TVODTypeSets(std::initializer_list<int32_t> Types, std::initializer_list<int32_t> Subs);
  TVODTypeSets& operator|=(const TVODTypeSets& Other) {
    DataTypes |= Other.DataTypes;
    SubTypes |= Other.SubTypes;
    return *this;
  }
  bool Admits(int32_t DataType, int32_t SubType) const;
};
TVODTypeSets operator|(TVODTypeSets A, const TVODTypeSets& B);

// The description of a pair of sets in messages ("SmallInt, Integer, or
// BigInt expression"); exposed for the tests of the wording.
std::u16string DescribeTypeSets(const TVODTypeSets& Sets);
// The description of a list of token kinds ("column name").
std::u16string DescribeTokenTypes(std::initializer_list<TVODTokenType> Kinds);

// The second stage of compilation: binds every name of a parsed tree, types
// every node and rewrites the tree for execution. One validater serves a
// session and is reused for each compiled expression (Initialize, set
// RequiredDataType / RequiredSubType, Validate). Everything outside the tree
// is reached through the current expression's hooks; every fault is raised
// through its RaiseError and ends validation, leaving the partly rewritten
// tree to the caller, who discards it.
//
// The validater owns nothing of the tree: nodes it makes become part of it.
// Not thread-safe: it belongs to one session's thread.
class TVODExprValidater {
 public:
  explicit TVODExprValidater(bool UseStandardNullBehavior);
  virtual ~TVODExprValidater() = default;
  TVODExprValidater(const TVODExprValidater&) = delete;
  TVODExprValidater& operator=(const TVODExprValidater&) = delete;

  virtual bool IsTextIndexedColumn(TVODExprToken* Token);

  void Initialize(TVODCompiledExpr* ExprToValidate);
  void Validate();
  void Unlock();

  TVODCompiledExpr* Expr() const { return FExpr; }
  bool StandardNullBehavior() const { return FStandardNullBehavior; }
  int32_t RequiredDataType = 0;
  int32_t RequiredSubType = 0;
  bool TransformBooleans() const { return FTransformBooleans; }
  void SetTransformBooleans(bool Value) { FTransformBooleans = Value; }
  TVODTokenOperator ParamOperator() const { return FParamOperator; }
  int32_t ParamNum() const { return FParamNum; }

  // --- Shared checks (all raise through the expression on failure) ---
  void ValidateExpr(TVODExprToken* Token);
  void CheckType(TVODExprToken* Token, const TVODTypeSets& Sets);
  void CheckTokenType(TVODExprToken* Token, std::initializer_list<TVODTokenType> Kinds);
  [[noreturn]] void RaiseExpected(TVODExprToken* Token, std::u16string_view Text);
  [[noreturn]] void RaiseInvalidExpr(TVODExprToken* Token, std::u16string_view Reason);
  void CheckNoRowValue(TVODExprToken* Token);
  void CheckNoArrayRef(TVODExprToken* Token);
  void CheckNoBlob(TVODExprToken* Token);
  void CheckAssignment(TVODExprToken* Source, TVODExprToken* Target);
  void CheckCast(TVODExprToken* Source, TVODExprToken* Cast);
  void UnifyResultTypes(TVODExprToken* Token, int32_t First);
  static void WidenResultType(TVODExprToken* Node, const TVODExprToken* Argument);
  void TransformBoolean(TVODExprToken* Token);
  void ValidateDataType(TVODExprToken* Token);
  // Gives a text or byte result its length; a length past what a value can
  // hold is refused at At with "an invalid length was specified".
  void SetResultLength(TVODExprToken* Token, int64_t Length, TVODExprToken* At);
  void ResolveDynParam(TVODExprToken* Token);
  static void TakeSourceType(TVODExprToken* Token);
  void BindReference(TVODExprToken* Token, TVODTokenType Kind);
  // Gives a "?" the type of Giver (on its parameter, then on the marker).
  static void TypeDynParam(TVODExprToken* Param, const TVODExprToken& Giver);
  static void TypeDynParam(TVODExprToken* Param, int32_t DataType, int32_t SubType, int32_t Length);
  // The SQL text of a token in messages.
  std::u16string TokenText(const TVODExprToken* Token);

  // --- Query validation ---
  void ValidateQuery(TVODExprToken* Query);
  void ResolveColumnRef(TVODExprToken* Ref);
  void NameSelectColumn(TVODExprToken* Query, TVODExprToken* Column);
  TVODExprToken* MatchSelectColumn(TVODExprToken* Query, TVODExprToken* Item, bool MatchOnly, bool ForAggregate,
                                   bool ByNameAndValidate);
  void CheckGrouping(TVODExprToken* Query, TVODExprToken* Expr, bool SubqueriesAllowed, bool ReplaceColumns);
  void ValidateWhereClause(TVODExprToken* Query, TVODExprToken* Where);
  void PlaceWhereConditions(TVODExprToken* Query);
  void MatchOwnerOrderBy(TVODExprToken* Member);

  // --- Routines ---
  void ValidateRoutine(TVODExprToken* Routine);
  void ValidateBlock(TVODExprToken* Block);
  void ValidateControl(TVODExprToken* Stmt);
  bool ResolveVariable(TVODExprToken* Ref, bool RaiseWhenMissing);
  bool ResolveParam(TVODExprToken* Ref, bool RaiseWhenMissing);
  void ResolveCursor(TVODExprToken* Ref);
  void ResolveStatement(TVODExprToken* Ref);
  void ResolveLabel(TVODExprToken* Stmt);
  void CheckAssignTarget(TVODExprToken* Target, TVODExprToken* Source);

 private:
  using Routine = void (TVODExprValidater::*)(TVODExprToken*);
  friend struct TVODValidaterTables;

  void ValidateBinary(TVODExprToken* Token);
  void CheckBinaryOperands(TVODExprToken* Token, TVODTokenOperator Op, TVODExprToken* Left, TVODExprToken* Right);
  void SetBinaryResultType(TVODExprToken* Token, const TVODExprToken* Left, const TVODExprToken* Right);
  void ValidateUnary(TVODExprToken* Token);
  void ValidateExtBinary(TVODExprToken* Token);
  void ValidateConstant(TVODExprToken* Token);
  void ValidateColumnRef(TVODExprToken* Token);
  void ValidateVariableRef(TVODExprToken* Token);
  void ValidateSubquery(TVODExprToken* Token);
  void InferDynParams(TVODExprToken* Left, TVODExprToken* Right);
  void UnlockTree(TVODExprToken* Token);
  void UnlockRoutine(TVODExprToken* Routine);
  void UnlockBlock(TVODExprToken* Block);
  [[noreturn]] void Raise(TVODExprToken* At, const std::u16string& Message);

  // The steps of ValidateQuery, numbered as there.
  void MarkUncorrelatedSubquery(TVODExprToken* Query);                 // 1
  void ValidateFromClause(TVODExprToken* Query, TVODExprToken* From);  // 3
  void BindFromTables(TVODExprToken* From);
  void ValidateJoinConditions(TVODExprToken* From);
  void CheckCorrelationNames(TVODExprToken* From);
  void RehangJoins(TVODExprToken* From);                                         // 3.5
  void TurnRightJoins(TVODExprToken* Query, TVODExprToken* From);                // 3.6
  void OneJoinPerTarget(TVODExprToken* Query, TVODExprToken* From);              // 3.7
  TVODExprToken* ValidateSelectList(TVODExprToken* Query, TVODExprToken* From);  // 5
  void CheckSelectGrouping(TVODExprToken* Query, TVODExprToken* List, TVODExprToken* From, bool& HasAggregate,
                           bool& HasColumn);                                                                 // 6, 18
  void ValidateIntoClause(TVODExprToken* Query, TVODExprToken* List);                                        // 8
  void PlaceJoinConditions(TVODExprToken* Query, TVODExprToken* From);                                       // 11
  void ValidateGroupBy(TVODExprToken* Query);                                                                // 13
  void ValidateHaving(TVODExprToken* Query, bool HasAggregate, bool HasColumn);                              // 14
  void ValidateNextQuery(TVODExprToken* Query, TVODExprToken* List);                                         // 15
  void OrderInSubqueryRows(TVODExprToken* Query, TVODExprToken* Parent, bool HasAggregate, bool HasColumn);  // 16
  void ValidateOrderBy(TVODExprToken* Query, bool HasAggregate, bool HasColumn);                             // 17
  void ValidateRange(TVODExprToken* Query);                                                                  // 20

  // Functions (one routine per operator; see FillFunctions).
  void FillFunctions();
  void ValidateFunction(TVODExprToken* Token);
  void ValidateArguments(TVODExprToken* Token, int32_t From);
  // A built-in function's argument: the type a "?" there takes (0: none)
  // and the types it admits (null: any).
  struct ArgRule {
    int32_t DefaultType;
    const TVODTypeSets* Check;
  };
  void ApplyArgRules(TVODExprToken* Token, std::initializer_list<ArgRule> Rules);
  // The families of ValidateFunction; each answers false for a function
  // that is not its own.
  bool ValidateAggregateFunction(TVODExprToken* Token);
  bool ValidateTextFunction(TVODExprToken* Token);
  bool ValidateNumericFunction(TVODExprToken* Token);
  bool ValidateConditionalFunction(TVODExprToken* Token);
  bool ValidateSessionFunction(TVODExprToken* Token);
  void ValidateCastFunction(TVODExprToken* Token);
  void ValidateUDF(TVODExprToken* Token);

  // Statements.
  void FillStatements();
  void ValidateInsert(TVODExprToken* Stmt);
  void ValidateUpdate(TVODExprToken* Stmt);
  void ValidateDelete(TVODExprToken* Stmt);
  void ValidateCreateAlter(TVODExprToken* Stmt);
  void ValidateTableElements(TVODExprToken* Stmt);
  void CheckConstant(TVODExprToken* Token, const TVODTypeSets& Sets);
  void CheckSecretConstant(TVODExprToken* Token);
  void CheckErrorCode(TVODExprToken* Token);
  void CheckNonEmptyChar(TVODExprToken* Token, std::u16string_view Reason);
  void ValidateColumnDefinition(TVODExprToken* Column);
  void ValidateConstraintDefinition(TVODExprToken* Constraint);
  void ValidateBackupOptions(TVODExprToken* Stmt);
  void ValidateCompare(TVODExprToken* Stmt);
  void ValidateTransferOptions(TVODExprToken* Stmt);
  void ValidateSessionNumber(TVODExprToken* Stmt);
  void ValidateMigrate(TVODExprToken* Stmt);
  void ValidateDmlTarget(TVODExprToken* Query);

  // Procedural statements.
  void FillControls();
  void ValidateDeclarations(TVODExprToken* Block);
  void ValidateCall(TVODExprToken* Stmt);
  void ValidateFetch(TVODExprToken* Stmt);
  void ValidateCursorValues(TVODExprToken* Stmt);
  void ValidateTextOperand(TVODExprToken* Token);

  TVODCompiledExpr* FLastExpr = nullptr;
  TVODCompiledExpr* FExpr = nullptr;
  bool FStandardNullBehavior = true;
  std::array<Routine, toUPPER - toABORTED + 1> FFunctionsTable{};
  std::array<Routine, toVERIFYTABLE - toALTER + 1> FStatementsTable{};
  std::array<Routine, toWHILE - toABORT + 1> FControlsTable{};
  bool FTransformBooleans = false;
  TVODTokenOperator FParamOperator = toINPUT;
  int32_t FParamNum = 1;
};

// Renames every token of kind SymbolType named OldName in the stored text of
// Expr, working on a fresh parse (positions as written, before validation
// rewrites anything), keeping quoted names quoted and qualifiers as they
// stand; then recompiles so that the tree follows the new text.
void RenameSymbolsInText(TVODCompiledExpr& Expr, TVODTokenType SymbolType, const std::u16string& OldName,
                         const std::u16string& NewName);
