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
// Whether an expression can be worked out again from one row of the table
// Source alone, at every read of that row: it reads only Source's columns
// and calls no stored function, holds no subquery or aggregate and reads
// no parameter, variable, select column or other row. Such a select item
// is what a cursor on the table itself can show as a computed column.
bool ExprComputesFromRow(const TVODExprToken* Token, const TVODExprToken* Source);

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

// Statement layouts. Every statement node with more than three children is
// read through the names below, so the parser that fills a slot and the
// validater, builder and executors that read it agree on one number.

// CAST(expr AS type [DATE FORMAT] [TIME FORMAT] [DECIMAL CHAR] [BOOLEAN ...]).
// The TIME FORMAT value carries its AM and PM texts as slots 0 and 1; the
// BOOLEAN clause its TRUE and FALSE texts.
namespace cast_slot {
inline constexpr int32_t Expr = 0;
inline constexpr int32_t Type = 1;
inline constexpr int32_t DateFormat = 2;
inline constexpr int32_t TimeFormat = 3;
inline constexpr int32_t DecimalChar = 4;
inline constexpr int32_t BooleanTexts = 5;
}  // namespace cast_slot

// The query-shaped node that INSERT, UPDATE and DELETE hold in their only
// slot; the target and WHERE stand where a query keeps FROM and WHERE.
namespace dml_slot {
inline constexpr int32_t Params = query_slot::Params;
inline constexpr int32_t Columns = query_slot::SelectList;  // INSERT columns, UPDATE targets
inline constexpr int32_t Values = 3;                        // VALUES rows, UPDATE values
inline constexpr int32_t Source = 4;                        // INSERT ... SELECT
inline constexpr int32_t Target = query_slot::From;
inline constexpr int32_t Where = query_slot::Where;
}  // namespace dml_slot

// CREATE TABLE and ALTER TABLE.
namespace table_def_slot {
inline constexpr int32_t Table = 0;
inline constexpr int32_t AsQuery = 1;      // AS (query) WITH [NO] DATA: [0] query, [1] data flag
inline constexpr int32_t FromUpdates = 2;  // FROM UPDATES u IN STORE s: [0] updates, [1] store
inline constexpr int32_t Elements = 3;     // columns and constraints, each under an ADD clause
inline constexpr int32_t Alterations = 3;  // ALTER TABLE's ADD / ALTER / RENAME / DROP clauses
inline constexpr int32_t Description = 4;
inline constexpr int32_t Version = 5;
inline constexpr int32_t ReadOnly = 6;
inline constexpr int32_t Encrypted = 7;
inline constexpr int32_t IndexPageSize = 8;
inline constexpr int32_t BlobBlockSize = 9;
inline constexpr int32_t PublishBlockSize = 10;
inline constexpr int32_t PublishCompression = 11;
inline constexpr int32_t MaxRowBufferSize = 12;
inline constexpr int32_t MaxIndexBufferSize = 13;
inline constexpr int32_t MaxBlobBufferSize = 14;
inline constexpr int32_t MaxPublishBufferSize = 15;
inline constexpr int32_t Attributes = 16;
inline constexpr int32_t Count = 17;
}  // namespace table_def_slot

// A column definition (ttCOLUMN) of CREATE TABLE or ALTER TABLE.
namespace column_slot {
inline constexpr int32_t DataType = 0;
inline constexpr int32_t Compression = 1;  // clause holding the level
inline constexpr int32_t Default = 2;      // DEFAULT, GENERATED, COMPUTED or IDENTITY clause
inline constexpr int32_t NotNull = 3;      // [0] error code, [1] error message
inline constexpr int32_t Constraints = 4;
inline constexpr int32_t Description = 5;
inline constexpr int32_t Position = 6;     // AT / MOVE TO
inline constexpr int32_t RestartWith = 7;  // RESTART WITH
inline constexpr int32_t Count = 8;
}  // namespace column_slot

// A constraint (ttCONSTRAINT): primary key, unique, foreign key or check.
namespace constraint_slot {
inline constexpr int32_t Columns = 0;
inline constexpr int32_t Check = 0;  // CHECK: the condition
inline constexpr int32_t ReferencedTable = 1;
inline constexpr int32_t ReferencedColumns = 2;
inline constexpr int32_t OnUpdate = 3;
inline constexpr int32_t OnDelete = 4;
inline constexpr int32_t Error = 5;  // [0] error code, [1] error message
inline constexpr int32_t Description = 6;
inline constexpr int32_t BodyCount = 5;  // the slots the constraint body fills
}  // namespace constraint_slot

// LIKE table INCLUDING ...: one flag per option, in the order written here.
namespace like_slot {
inline constexpr int32_t Identity = 0;
inline constexpr int32_t Defaults = 1;
inline constexpr int32_t Generated = 2;
inline constexpr int32_t Constraints = 3;
inline constexpr int32_t Indexes = 4;
inline constexpr int32_t Triggers = 5;
inline constexpr int32_t Count = 6;
}  // namespace like_slot

// CREATE VIEW and ALTER VIEW.
namespace view_slot {
inline constexpr int32_t View = 0;
inline constexpr int32_t Query = 1;
inline constexpr int32_t CheckOption = 2;
inline constexpr int32_t Description = 3;
inline constexpr int32_t Version = 4;
inline constexpr int32_t Attributes = 5;
}  // namespace view_slot

// CREATE INDEX and CREATE TEXT INDEX (the last three are the text index's).
namespace index_slot {
inline constexpr int32_t Index = 0;
inline constexpr int32_t Table = 1;
inline constexpr int32_t Columns = 2;  // each column: [0] empty, [1] COLLATE, [2] direction
inline constexpr int32_t Description = 3;
inline constexpr int32_t WordLength = 4;
inline constexpr int32_t FilterColumn = 5;
inline constexpr int32_t WordGenerator = 6;
}  // namespace index_slot

// CREATE TRIGGER and ALTER TRIGGER.
namespace trigger_slot {
inline constexpr int32_t Trigger = 0;  // the trigger routine (see routine_slot)
inline constexpr int32_t OfColumns = 1;
inline constexpr int32_t Table = 2;
inline constexpr int32_t At = 3;
inline constexpr int32_t When = 4;
inline constexpr int32_t Description = 5;
}  // namespace trigger_slot

// CREATE FUNCTION and CREATE PROCEDURE.
namespace routine_def_slot {
inline constexpr int32_t Routine = 0;  // the routine (see routine_slot)
inline constexpr int32_t Description = 1;
inline constexpr int32_t Version = 2;
inline constexpr int32_t Attributes = 3;
}  // namespace routine_def_slot

// A routine root: function, procedure, script, job or trigger.
namespace routine_slot {
inline constexpr int32_t Params = 0;
inline constexpr int32_t RowVariables = 1;  // trigger: [0] OldRow, [1] NewRow
inline constexpr int32_t Result = 2;        // function: the RETURNS clause
inline constexpr int32_t ResultCursor = 3;  // procedure: the statement its result cursor returns
inline constexpr int32_t External = 4;      // EXTERNAL NAME module
inline constexpr int32_t Body = 5;
}  // namespace routine_slot

// A BEGIN ... END block.
namespace block_slot {
inline constexpr int32_t Declarations = 0;
inline constexpr int32_t Statements = 1;
inline constexpr int32_t Return = 2;
inline constexpr int32_t Handler = 3;  // EXCEPTION or FINALLY statements
}  // namespace block_slot

// DECLARE of variables, arrays, cursors and statements.
namespace declare_slot {
inline constexpr int32_t Names = 0;
inline constexpr int32_t Type = 1;
inline constexpr int32_t Size = 2;
inline constexpr int32_t Default = 3;
}  // namespace declare_slot

// CREATE JOB and ALTER JOB; slots 5 to 9 are filled as the schedule needs.
namespace job_slot {
inline constexpr int32_t Job = 0;  // the job routine (see routine_slot)
inline constexpr int32_t RunAs = 1;
inline constexpr int32_t FromDate = 2;
inline constexpr int32_t ToDate = 3;
inline constexpr int32_t Schedule = 4;   // clause whose TokenID is the schedule kind
inline constexpr int32_t Interval = 5;   // EVERY n
inline constexpr int32_t Days = 6;       // seven slots, Monday first
inline constexpr int32_t DayNumber = 7;  // MONTHLY ON DAY n
inline constexpr int32_t Ordinal = 8;    // MONTHLY ON [FIRST..LAST] day: [0] the day
inline constexpr int32_t Months = 9;     // twelve slots, January first
inline constexpr int32_t StartTime = 10;
inline constexpr int32_t EndTime = 11;
inline constexpr int32_t Category = 12;
inline constexpr int32_t Description = 13;
inline constexpr int32_t Version = 14;
inline constexpr int32_t Attributes = 15;
inline constexpr int32_t Count = 16;
}  // namespace job_slot

// CREATE DATABASE and ALTER DATABASE.
namespace database_def_slot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Path = 1;  // null: IN MEMORY
inline constexpr int32_t EncryptedCatalog = 2;
inline constexpr int32_t Description = 3;
inline constexpr int32_t Attributes = 4;
}  // namespace database_def_slot

// CREATE ROLE and ALTER ROLE.
namespace role_def_slot {
inline constexpr int32_t Role = 0;
inline constexpr int32_t Description = 1;
inline constexpr int32_t Attributes = 2;
}  // namespace role_def_slot

// CREATE MODULE and ALTER MODULE.
namespace module_def_slot {
inline constexpr int32_t Module = 0;
inline constexpr int32_t Path = 1;
inline constexpr int32_t Description = 2;
}  // namespace module_def_slot

// CREATE and ALTER of word generators and migrators.
namespace module_object_slot {
inline constexpr int32_t Name = 0;
inline constexpr int32_t Module = 1;
inline constexpr int32_t Description = 2;
}  // namespace module_object_slot

// CREATE USER and ALTER USER.
namespace user_def_slot {
inline constexpr int32_t User = 0;
inline constexpr int32_t Password = 1;
inline constexpr int32_t Description = 2;
inline constexpr int32_t Attributes = 3;
}  // namespace user_def_slot

// CREATE TEXT FILTER and ALTER TEXT FILTER.
namespace text_filter_slot {
inline constexpr int32_t TextFilter = 0;
inline constexpr int32_t Type = 1;
inline constexpr int32_t Module = 2;
inline constexpr int32_t Description = 3;
}  // namespace text_filter_slot

// CREATE STORE and ALTER STORE.
namespace store_slot {
inline constexpr int32_t Store = 0;
inline constexpr int32_t Path = 1;  // LOCAL PATH
inline constexpr int32_t Address = 2;
inline constexpr int32_t Host = 3;
inline constexpr int32_t Port = 4;
inline constexpr int32_t Service = 5;
inline constexpr int32_t User = 6;
inline constexpr int32_t Password = 7;
inline constexpr int32_t RemoteStore = 8;
inline constexpr int32_t Signature = 9;
inline constexpr int32_t Encrypted = 10;
inline constexpr int32_t EncryptionPassword = 11;
inline constexpr int32_t Compression = 12;
inline constexpr int32_t Timeout = 13;
inline constexpr int32_t Ping = 14;
inline constexpr int32_t Description = 15;
inline constexpr int32_t Attributes = 16;
inline constexpr int32_t Count = 17;
}  // namespace store_slot

// BACKUP DATABASE.
namespace backup_slot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Backup = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Tables = 3;
inline constexpr int32_t Description = 4;
inline constexpr int32_t Compression = 5;
inline constexpr int32_t IncludeCatalog = 6;
inline constexpr int32_t CatalogOnly = 7;
inline constexpr int32_t ExcludePublishedUpdates = 8;
}  // namespace backup_slot

// RESTORE DATABASE.
namespace restore_slot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Backup = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Tables = 3;
inline constexpr int32_t IncludeCatalog = 4;
inline constexpr int32_t CatalogOnly = 5;
inline constexpr int32_t ResetPublishedTables = 6;
}  // namespace restore_slot

// SAVE UPDATES FOR DATABASE; its description and compression stand where
// BACKUP keeps them, so one check serves both.
namespace save_updates_slot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Updates = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Tables = 3;
inline constexpr int32_t Description = backup_slot::Description;
inline constexpr int32_t Compression = backup_slot::Compression;
inline constexpr int32_t IfNotEmpty = 6;
}  // namespace save_updates_slot

// LOAD UPDATES FOR DATABASE.
namespace load_updates_slot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Updates = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Tables = 3;
inline constexpr int32_t IgnoreMissing = 4;
inline constexpr int32_t DisableTriggers = 5;
}  // namespace load_updates_slot

// IMPORT TABLE and EXPORT TABLE; the statement's TokenID is the format
// (0 delimited, 1 XML), the encoding clause's TokenID -1 auto, 0 ANSI,
// 1 Unicode.
namespace transfer_slot {
inline constexpr int32_t Table = 0;
inline constexpr int32_t File = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Columns = 3;
inline constexpr int32_t Encoding = 4;
inline constexpr int32_t Delimiter = 5;
inline constexpr int32_t Quote = 6;
inline constexpr int32_t DateFormat = 7;
inline constexpr int32_t TimeFormat = 8;  // [0] AM text, [1] PM text
inline constexpr int32_t DecimalChar = 9;
inline constexpr int32_t BooleanTexts = 10;
inline constexpr int32_t Headers = 11;
inline constexpr int32_t MaxRows = 12;
}  // namespace transfer_slot

// COPY FILE.
namespace copy_file_slot {
inline constexpr int32_t File = 0;
inline constexpr int32_t Store = 1;
inline constexpr int32_t ToFile = 2;
inline constexpr int32_t ToStore = 3;
}  // namespace copy_file_slot

// RENAME TRIGGER (the other RENAME statements have fewer children).
namespace rename_trigger_slot {
inline constexpr int32_t Trigger = 0;
inline constexpr int32_t Table = 2;
inline constexpr int32_t NewName = 3;
}  // namespace rename_trigger_slot
