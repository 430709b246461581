#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_vocabulary.h"

class TVODValue;
class TVODExprToken;

using TVODExprTokenPtr = std::unique_ptr<TVODExprToken>;

// One node of the token tree that every compiled SQL text becomes.
//
// Ownership: a node owns its left, right and argument nodes and its Value.
// UpperToken, SourceToken, TargetToken, AssignedToken and FilterObject are
// back-references and are never freed through the node. Every writer that
// attaches a child (SetLeftToken, SetRightToken, AddArgument,
// InsertArgument, SetArgument) makes the child's UpperToken name this node,
// so the parent links always hold.
//
// The plain data fields are public, as the later stages (validater,
// optimiser, evaluator, catalog) read and write them freely; the four type
// fields go through writers because they keep each other consistent.
class TVODExprToken {
 public:
  TVODExprToken();
  TVODExprToken(TVODTokenType Type, TVODTokenOperator Operator);
  virtual ~TVODExprToken();

  TVODExprToken(const TVODExprToken&) = delete;
  TVODExprToken& operator=(const TVODExprToken&) = delete;

  // Virtual operations, in the order descendants override them.
  virtual int64_t GetMemorySize() const;
  // A new, empty node of the same class (used by Duplicate).
  virtual TVODExprTokenPtr Create() const;
  // Copies the node's own data from Source (never its children or Value)
  // and remembers Source as AssignedToken. The argument count follows the
  // source: new slots are empty, slots beyond it are freed.
  virtual void Assign(const TVODExprToken& Source);
  // Whether the two nodes carry the same data: kinds, types and IDs exactly,
  // names ignoring case, and for constants (when asked) the text ignoring case.
  virtual bool Compare(const TVODExprToken& Other, bool IncludeConstant) const;

  // --- Data (see the class comment) ---
  std::u16string TokenConstant;
  TVODTokenType TokenType = ttNONE;
  TVODTokenOperator TokenOperator = toNONE;
  int32_t TokenID = 0;
  int32_t Collation = 0;
  int32_t PartialLength = 0;
  int32_t OptimizeType = 0;
  int32_t LastOptimizeType = 0;
  int32_t OptimizeCount = 0;
  int64_t OptimizeCost = 0;
  std::u16string OptimizeName;
  std::u16string OptimizeHintName;
  int32_t OptimizeNumber = 0;
  int32_t Level = 0;
  bool Parentheses = false;
  int32_t Line = 0;
  int32_t Col = 0;
  int32_t ExprPos = 0;
  bool Breakpoint = false;
  std::u16string DatabaseName;
  bool DatabaseOpen = false;
  std::u16string SourceName;
  TVODExprToken* SourceToken = nullptr;
  TVODExprToken* TargetToken = nullptr;
  std::u16string Name;
  std::u16string OriginName;
  int32_t ID = 0;
  std::u16string CorrelationName;
  std::u16string CorrelationDescription;
  int32_t Position = -1;
  bool Hidden = false;
  void* FilterObject = nullptr;

  // --- Type ---
  int32_t DataType() const { return FDataType; }
  int32_t SubType() const { return FSubType; }
  int32_t Length() const { return FLength; }
  int32_t Scale() const { return FScale; }
  // The writers follow the engine's type rules with the Unicode character
  // set; writing the value a field already holds does nothing.
  void SetDataType(int32_t Value);
  void SetSubType(int32_t Value);
  void SetLength(int32_t Value);
  void SetScale(int32_t Value);

  bool IgnoreCase() const;
  bool IgnoreAccent() const;
  bool IgnoreKana() const;
  bool IgnoreWidth() const;
  void SetIgnoreCase(bool Value);
  void SetIgnoreAccent(bool Value);
  void SetIgnoreKana(bool Value);
  void SetIgnoreWidth(bool Value);

  // A ttCONST of data type 0 whose text is NULL (any case).
  bool NullConstant() const;

  // Copies the type fields as they are, bypassing the writers' rules.
  void AssignType(const TVODExprToken& Source);
  // A fixed-length or GUID Char node becomes variable length.
  void AdjustCharType();
  void AssignPos(const TVODExprToken& Source);

  // --- Tree links ---
  TVODExprToken* UpperToken() const { return FUpperToken; }
  // Only for a root taken out of one tree and handed to another holder.
  void SetUpperToken(TVODExprToken* Value) { FUpperToken = Value; }
  const TVODExprToken* AssignedToken() const { return FAssignedToken; }

  TVODExprToken* LeftToken() const { return FLeftToken.get(); }
  TVODExprToken* RightToken() const { return FRightToken.get(); }
  // Store a node (freeing the one held before) and make this its parent.
  void SetLeftToken(TVODExprTokenPtr Value);
  void SetRightToken(TVODExprTokenPtr Value);
  // Take the operand out without freeing it; the slot becomes empty.
  TVODExprTokenPtr ReleaseLeftToken();
  TVODExprTokenPtr ReleaseRightToken();

  int32_t NumArguments() const { return FNumArguments; }
  // Grows the slot array in steps of 8 and never shrinks its capacity;
  // lowering the count frees the nodes of the dropped slots.
  void SetNumArguments(int32_t Value);
  int32_t ArgumentCapacity() const { return static_cast<int32_t>(FArguments.size()); }
  // The node in slot Index (null for an empty slot or an index out of range).
  TVODExprToken* Argument(int32_t Index) const;
  void AddArgument(TVODExprTokenPtr Value);
  void InsertArgument(int32_t Pos, TVODExprTokenPtr Value);
  // Removes the slot; the removed node is handed back to the caller, who
  // frees it or attaches it elsewhere.
  TVODExprTokenPtr DeleteArgument(int32_t Pos);
  // Replaces the slot's content; the old node is handed back.
  TVODExprTokenPtr SetArgument(int32_t Pos, TVODExprTokenPtr Value);
  // Takes a slot's node out, leaving the slot empty.
  TVODExprTokenPtr ReleaseArgument(int32_t Pos);

  TVODValue* Value() const { return FValue.get(); }
  void SetValue(std::unique_ptr<TVODValue> Value);
  // Takes the value out without freeing it (a routine that calls itself
  // keeps the outer invocation's values aside); the node is left without one.
  std::unique_ptr<TVODValue> ReleaseValue();

  // --- Operations on this node or the tree below it ---
  // Deep copy (null for null). References inside the copied tree are
  // relinked into the copy; references that lead outside are kept. The
  // copy's root keeps the UpperToken of the copied root.
  static TVODExprTokenPtr Duplicate(const TVODExprToken* Root);
  static bool SameTokens(const TVODExprToken& A, const TVODExprToken& B);

  void MirrorOperator();
  void SwapOperands();
  void Mirror();
  void MirrorComparisons();
  void NegateOperator();
  void NegateExtOperator();
  // Removes every NOT of a condition by negating what it covers; returns
  // the new root (Node itself unless Node was a NOT).
  static TVODExprTokenPtr RemoveNots(TVODExprTokenPtr Node, bool Negate = false);

  bool ContainsColumnRef() const;
  bool ContainsOuterColumnRef() const;
  bool ContainsInputParams() const;
  bool HasMultipleSourceTables() const;
  bool HasQueryConditions() const;
  bool HasNoJoinOptimize() const;
  bool HasJoinOptimizeCosts() const;
  TVODExprToken* GetQueryToken() const;
  TVODExprToken* GetRootQueryToken() const;
  // The first column reference in tree order standing after After (line,
  // then column); the first of all when After is null.
  TVODExprToken* NextColumnRef(const TVODExprToken* After) const;
  bool MixesSourceTables() const;

 private:
  void SetIgnoreBit(int Bit, bool Value);
  void Adopt(TVODExprToken* Child) {
    if (Child != nullptr) Child->FUpperToken = this;
  }

  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FScale = 0;
  TVODExprToken* FUpperToken = nullptr;
  const TVODExprToken* FAssignedToken = nullptr;
  TVODExprTokenPtr FLeftToken;
  TVODExprTokenPtr FRightToken;
  int32_t FNumArguments = 0;
  std::vector<TVODExprTokenPtr> FArguments;  // size() is the capacity
  std::unique_ptr<TVODValue> FValue;
};

// --- Free tree operations ---

// Both null is equal, one null is not, else SameTokens.
bool SameExprTokens(const TVODExprToken* A, const TVODExprToken* B);
// Frees the tree held in Token and clears the variable.
void FreeExprTokenAndNil(TVODExprTokenPtr& Token);
// Exchanges two subtrees between the left / right slots of their parents.
void SwapExprTokens(TVODExprToken* A, TVODExprToken* B);

int32_t CombineOptimizeType(int32_t A, int32_t B);
int32_t CombineOptimizeTypeOr(int32_t A, bool AUsable, int32_t B, bool BUsable);

bool ExprContainsUDF(const TVODExprToken* Token);
bool ExprContainsSelectColumnRef(const TVODExprToken* Token);
bool ExprContainsAggregate(const TVODExprToken* Token);
bool ExprContainsSubquery(const TVODExprToken* Token);
bool ExprContainsCorrelatedSubquery(const TVODExprToken* Token);
bool IsColumnRefOrColumnRow(const TVODExprToken* Token);

// Of a tree of binary and unary nodes, the operand leaf that stands first in
// the text (on a tie the right-hand one).
TVODExprToken* EarliestExprToken(TVODExprToken* Token);
// The nearest enclosing query whose slot 1 names no set operation.
TVODExprToken* GetOwnerQueryToken(const TVODExprToken* Token);
TVODExprToken* GetEnclosingRoutineToken(const TVODExprToken* Token);
TVODExprToken* GetEnclosingBlockToken(const TVODExprToken* Token);

// FROM-list and join helpers of the join re-ordering. Query is a ttQUERY.
TVODExprToken* FindJoiningTable(const TVODExprToken* Query, TVODTokenOperator Op, const TVODExprToken* Table);
bool IsInnerJoinTarget(const TVODExprToken* Query, const TVODExprToken* Table);
bool IsOtherJoinTarget(const TVODExprToken* Query, const TVODExprToken* Table, const TVODExprToken* Join);
bool HasJoinInInnerChain(const TVODExprToken* Query, const TVODExprToken* Table, TVODTokenOperator Op);
void NumberSourceTables(TVODExprToken* Query, bool NumberJoins);
bool ConditionRefersToTable(const TVODExprToken* Condition, const TVODExprToken* Table);
bool JoinRefersToTable(const TVODExprToken* Join, const TVODExprToken* Table);
bool JoinCanBeMoved(const TVODExprToken* Query, const TVODExprToken* Join);
bool JoinsCanBeReordered(const TVODExprToken* Query);
int32_t GetJoinInsertPos(const TVODExprToken* Table, const TVODExprToken* Join);
void MoveSourceTable(TVODExprToken* Query, TVODExprToken* A, TVODExprToken* B, bool Move);
bool ReverseJoin(TVODExprToken* Query, TVODTokenOperator Op, TVODExprToken* Table, bool KeepPosition);

// Query slots (see the query layout of the parser).
namespace query_slot {
inline constexpr int32_t Params = 0;
inline constexpr int32_t SetOperation = 1;
inline constexpr int32_t SelectList = 2;
inline constexpr int32_t Into = 5;
inline constexpr int32_t From = 6;
inline constexpr int32_t Where = 7;
inline constexpr int32_t GroupBy = 8;
inline constexpr int32_t Having = 9;
inline constexpr int32_t NextQuery = 10;
inline constexpr int32_t OrderBy = 11;
inline constexpr int32_t Options = 12;
}  // namespace query_slot

// Slots of a FROM table: [0] derived query, [1] conditions, [2] joins.
namespace table_slot {
inline constexpr int32_t Query = 0;
inline constexpr int32_t Conditions = 1;
inline constexpr int32_t Joins = 2;
}  // namespace table_slot
