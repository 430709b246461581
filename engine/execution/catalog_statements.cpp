// CREATE, ALTER, DROP, RENAME, ENABLE and DISABLE of a database's catalog
// objects: the statement's token tree becomes a catalog object that the
// current database checks, stores and builds files for. Nothing here
// touches a file.
//
// Every Begin of the database is paired with its End or Cancel through a
// TVODCatalogChangeScope, so a failure while the object is filled leaves
// the catalog as it was; every failure is logged under the statement's
// function code and raised again.

#include <algorithm>

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/type_objects.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/execution/admin_statements.h"
#include "engine/execution/local_cursor.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/execution/query_manager.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/catalog_changes.h"
#include "engine/sql/statement_parser.h"

namespace {

// Stored constraint kinds. EnforcingIndex gives the index of a key the same number: 1 for a
// primary, 2 for a foreign and 3 for a unique key. Plain indexes use 0 and text indexes 4, so
// renumbering one set without the other would break that match.
constexpr int32_t kPrimaryKeyKind = 1;
constexpr int32_t kForeignKeyKind = 2;
constexpr int32_t kUniqueKeyKind = 3;
constexpr int32_t kCheckKind = 4;
constexpr int32_t kTextIndexType = 4;

// Function codes of the statements' log events.
int32_t FunctionCodeOf(int32_t Verb, int32_t Kind) {
  // Verb: 0 create, 1 alter, 2 drop, 3 rename.
  switch (Kind) {
    // In each row the last value is what remains after create, alter and drop, so it serves rename
    // and any verb VerbOf does not know. DROP TABLE, for example, gives verb 2 and code 122. Codes
    // 129, 155 and 156 are passed directly by the EMPTY TABLE and trigger switch handlers.
    case object_kind::Table:
      return Verb == 0 ? 120 : Verb == 1 ? 121 : Verb == 2 ? 122 : 128;
    case object_kind::View:
      return Verb == 0 ? 130 : Verb == 1 ? 131 : Verb == 2 ? 132 : 134;
    case object_kind::Index:
    case object_kind::TextIndex:
      return Verb == 0 ? 140 : Verb == 1 ? 141 : Verb == 2 ? 142 : 143;
    case object_kind::Trigger:
      return Verb == 0 ? 150 : Verb == 1 ? 151 : Verb == 2 ? 152 : 154;
    case object_kind::Function:
      return Verb == 0 ? 160 : Verb == 1 ? 161 : Verb == 2 ? 162 : 163;
    case object_kind::Procedure:
      return Verb == 0 ? 170 : Verb == 1 ? 171 : Verb == 2 ? 172 : 173;
    default:
      return 0;
  }
}

// Turns the statement's operator into the verb number FunctionCodeOf takes. The numbers 0 to 3
// match the first index of FDDLTables in FillCatalogStatementTables, so both places must keep the
// same order.
int32_t VerbOf(const TVODExprToken& Token) {
  switch (Token.TokenOperator) {
    case toCREATE:
      return 0;
    case toALTER:
      return 1;
    case toDROP:
      return 2;
    case toRENAME:
      return 3;
    default:
      return 4;
  }
}

// Makes a new member of the kind the list holds, without adding it. Owned keeps it alive until the
// caller moves it into the list; if the caller throws first or wants only a scratch object, it is
// destroyed with Owned. The cast is unchecked, so T must be the list's own member type.
template <typename T>
T* Member(TVODConfigObjects& List, std::unique_ptr<TVODConfigObject>& Owned) {
  Owned = List.GetNewObject();
  return static_cast<T*>(Owned.get());
}

}  // namespace

// ===================================================== reading the tree

namespace catalog_statements {

// Reads the statement's parts with the session's evaluator, and builds the
// catalog objects they describe.
class TReader {
 public:
  // Both arguments are kept by reference, so the evaluator and the database have to outlive the
  // reader. CatalogCreateOrAlter makes one on its stack for each statement.
  TReader(TVODLocalExprEvaluator& Evaluator, TVODCatalogChanges& Database)
      : FEvaluator(Evaluator), FDatabase(Database) {}

  TVODCatalogChanges& Database() { return FDatabase; }
  TVODLocalExprEvaluator& Evaluator() { return FEvaluator; }

  // Evaluates the token in place and hands out the value the token itself holds, so callers
  // convert it at once instead of keeping the pointer. The token must not be null: optional
  // clauses are tested with Arg first.
  TVODValue* Value(TVODExprToken* Token) {
    FEvaluator.EvaluateToken(Token);
    return Token->Value();
  }
  int32_t Integer(TVODExprToken* Token) { return Value(Token)->AsInteger(); }
  std::u16string Text(TVODExprToken* Token) { return Value(Token)->AsString(); }
  // Gives null for a null token or an index past the last argument, so lookups can be chained and
  // an optional clause tested with a single if. Negative indexes are not caught. A null result has
  // to be tested before it goes to Value, Integer or Text.
  static TVODExprToken* Arg(const TVODExprToken* Token, int32_t Index) {
    if (Token == nullptr || Index >= Token->NumArguments()) return nullptr;
    return Token->Argument(Index);
  }

  // What ALTER TABLE adds to the working copy becomes part of the table.
  // The copy is a temporary table, whose members would take local IDs
  // counted afresh in every copy, so a new member could get an ID the
  // table already gives another (a key added by an earlier ALTER, the
  // stand-in of a dropped primary key). The rebuild tells old members from
  // new ones by ID, and so does every reference after the catalog is read
  // again: what the copy gains takes the catalog's IDs.
  static void TakeCatalogID(TVODBaseTable& Table, TVODConfigObject& Member) {
    if (Table.Maintenance() && Table.Catalog() != nullptr) Member.SetID(Table.Catalog()->GetNextID());
  }

  // ----- options shared by CREATE and ALTER TABLE
  void TableOptions(TVODExprToken* Statement, TVODBaseTable& Table) {
    // Only options written in the statement are set. An absent one keeps the value the table
    // object already has, which for ALTER TABLE is the one the working copy was made with. ALTER
    // TABLE calls this before it compares the copy with the stored table, so changed options can
    // show up in the alter state.
    if (TVODExprToken* T = Arg(Statement, table_def_slot::Description)) Table.SetDescription(Text(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::Version)) Table.SetUserVersion(Value(T)->AsCurrency());
    if (TVODExprToken* T = Arg(Statement, table_def_slot::ReadOnly)) Table.SetReadOnly(Value(T)->AsBoolean());
    if (TVODExprToken* T = Arg(Statement, table_def_slot::Encrypted)) Table.SetEncrypted(Value(T)->AsBoolean());
    if (TVODExprToken* T = Arg(Statement, table_def_slot::IndexPageSize)) Table.SetIndexPageSize(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::BlobBlockSize)) Table.SetBlobBlockSize(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::PublishBlockSize)) Table.SetPublishBlockSize(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::PublishCompression)) Table.SetPublishCompression(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::MaxRowBufferSize)) Table.SetMaxRowBufferSize(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::MaxIndexBufferSize)) Table.SetMaxIndexBufferSize(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::MaxBlobBufferSize)) Table.SetMaxBlobBufferSize(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::MaxPublishBufferSize))
      Table.SetMaxPublishBufferSize(Integer(T));
    if (TVODExprToken* T = Arg(Statement, table_def_slot::Attributes)) Table.SetAttributes(Text(T));
  }

  // The collation id and flags a COLLATE clause names.
  void Collation(TVODConfigObject& Owner, TVODExprToken* Clause, int32_t& Id, bool Flags[4]) {
    // The name splits into a base collation and four flags, in the order case, accent, kana and
    // width; ColumnDefinition reads them back by that order. The base name alone is looked up in
    // the configuration.
    std::u16string Base;
    ParseCollationName(Clause->Name, Base, Flags[0], Flags[1], Flags[2], Flags[3]);
    TVODConfig* Config = Owner.Config();
    TVODConfigObject* Found = Config != nullptr ? Config->Collations().FindByName(Base, true) : nullptr;
    // Id is 0 when the owner has no configuration or the lookup yields no collation.
    Id = Found != nullptr ? Found->ID() : 0;
  }

  // ----- columns
  void ColumnDefinition(TVODBaseTable& Table, TVODColumn& Column, TVODExprToken* Token) {
    // Writes only what the token states, so the result depends on the object passed in. ADD COLUMN
    // and the ALTER COLUMN redefinition both pass a fresh one: a clause left out of a
    // redefinition, such as NOT NULL, is therefore not carried over from the old column.
    Column.SetName(Token->Name);
    if (TVODExprToken* Type = Arg(Token, column_slot::DataType)) {
      Column.SetDataType(Type->DataType());
      Column.SetSubType(Type->SubType());
      // The type's arguments mean different things by type. For decimal and float they are length
      // and scale, so arguments 10 and 2 give length 10 and scale 2. For other types the first is
      // a length and the second may be a collation.
      if (Type->DataType() == kTypeDecimal || Type->DataType() == kTypeFloat) {
        if (TVODExprToken* L = Arg(Type, 0)) Column.SetLength(Integer(L));
        if (TVODExprToken* S = Arg(Type, 1)) Column.SetScale(Integer(S));
      } else {
        // A length the type token already carries wins; the first argument is evaluated only when
        // that length is zero or less.
        if (Type->Length() > 0) Column.SetLength(Type->Length());
        else if (TVODExprToken* L = Arg(Type, 0)) Column.SetLength(Integer(L));
        TVODExprToken* Collate = Arg(Type, 1);
        // The token type is checked because the second argument counts here only when it is a
        // collation reference. Without one the column keeps the collation and flags it has.
        if (Collate != nullptr && Collate->TokenType == ttCOLLATIONREF) {
          int32_t Id = 0;
          bool Flags[4] = {false, false, false, false};
          Collation(Table, Collate, Id, Flags);
          Column.SetCollation(Id);
          Column.SetIgnoreCase(Flags[0]);
          Column.SetIgnoreAccent(Flags[1]);
          Column.SetIgnoreKana(Flags[2]);
          Column.SetIgnoreWidth(Flags[3]);
        }
      }
    }
    if (TVODExprToken* Compression = Arg(Token, column_slot::Compression))
      Column.SetBlobCompression(Integer(Arg(Compression, 0)));
    if (TVODExprToken* Clause = Arg(Token, column_slot::Default)) {
      // The slot holds one clause, so a column gets at most one of these properties from a
      // definition. Expressions are stored as text and not evaluated here. Computed, generated and
      // plain identity columns also become read only, while columns with a default stay writable.
      switch (Clause->TokenOperator) {
        case toCOMPUTED:
          Column.SetComputed(true);
          Column.ComputeExpr()->SetExpression(Clause->TokenConstant);
          Column.SetReadOnly(true);
          break;
        case toDEFAULT:
          Column.SetDefaulted(true);
          Column.DefaultExpr()->SetExpression(Clause->TokenConstant);
          break;
        case toIDENTITY:
        case toDEFAULTIDENTITY:
          Column.SetIdentity(true);
          // An identity given as a default sets both identity flags and leaves the column
          // writable, so a row may bring its own value. The other form makes the column read only.
          // Seed and increment are set only when written.
          if (Clause->TokenOperator == toDEFAULTIDENTITY) Column.SetDefaultIdentity(true);
          else Column.SetReadOnly(true);
          if (TVODExprToken* Seed = Arg(Clause, 0)) Column.SetSeedValue(Integer(Seed));
          if (TVODExprToken* Step = Arg(Clause, 1)) Column.SetIncrementValue(Integer(Step));
          break;
        case toGENERATED:
          Column.SetGenerated(true);
          Column.GenerateExpr()->SetExpression(Clause->TokenConstant);
          Column.SetReadOnly(true);
          break;
        default:
          break;
      }
    }
    // The presence of the clause makes the column required. Its optional arguments are the error
    // code and message for a missing value, and each may be given without the other.
    if (TVODExprToken* NotNull = Arg(Token, column_slot::NotNull)) {
      Column.SetRequired(true);
      if (TVODExprToken* Code = Arg(NotNull, 0)) Column.SetErrorCode(Integer(Code));
      if (TVODExprToken* Message = Arg(NotNull, 1)) Column.SetErrorMessage(Text(Message));
    }
    if (TVODExprToken* Description = Arg(Token, column_slot::Description)) Column.SetDescription(Text(Description));
  }

  // ADD COLUMN and the columns of CREATE TABLE.
  void AddColumn(TVODBaseTable& Table, TVODExprToken* Token, bool Altering, TVODAlterStates& State) {
    // Builds the column outside the list, then inserts it, then adds its constraints. The list
    // must already hold the hidden row column: std::clamp needs a low bound not above the high
    // one, and the high one is the column count.
    TVODColumns& Columns = Table.Columns();
    std::unique_ptr<TVODConfigObject> Owned;
    TVODColumn* Column = Member<TVODColumn>(Columns, Owned);
    ColumnDefinition(Table, *Column, Token);
    // Count does not include the new column yet, so this position means the end. With the hidden
    // column and three user columns the count is 4: no AT gives 4, AT 1 gives 1, AT 0 is raised to
    // 1 and AT 9 is lowered to 4.
    int32_t Position = Columns.Count();
    if (TVODExprToken* At = Arg(Token, column_slot::Position)) {
      // Position 0 is the hidden row column: AT 1 is the first user column.
      Position = std::clamp(Integer(At), 1, Columns.Count());
    }
    // The column has no place in an earlier layout, which -1 records. An ALTER COLUMN redefinition
    // keeps the old position instead, and LikeTable marks its columns the same way as here.
    Column->SetOldPosition(-1);
    TakeCatalogID(Table, *Column);
    // The list takes ownership here and Owned is empty afterwards, so the pointer is taken from
    // Insert. Constraints must wait for this step: a foreign key to the same table looks up its
    // target columns by name in this list.
    Column = static_cast<TVODColumn*>(Columns.Insert(Position, std::move(Owned)));
    State += TVODAlterStates{asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded};
    if (TVODExprToken* Constraints = Arg(Token, column_slot::Constraints))
      for (int32_t i = 0; i < Constraints->NumArguments(); ++i)
        ColumnConstraint(Table, *Column, Constraints->Argument(i), Altering, State);
  }

  // ----- constraints
  static int32_t KindOf(const TVODExprToken& Token) {
    // Anything that is not one of the three keys counts as a check constraint, so a new key
    // operator needs a case here or it would be built without columns and index.
    switch (Token.TokenOperator) {
      case toPRIMARYKEY:
        return kPrimaryKeyKind;
      case toFOREIGNKEY:
        return kForeignKeyKind;
      case toUNIQUE:
        return kUniqueKeyKind;
      default:
        return kCheckKind;
    }
  }

  // Links the constraint to the column object itself, not to its name. ALTER COLUMN therefore has
  // to rewrite the existing column object in place, or the links of its keys would point at the
  // wrong one.
  static void AddConstraintColumn(TVODConstraint& Constraint, TVODColumn* Column) {
    std::unique_ptr<TVODConfigObject> Part = Constraint.ConstraintColumns()->GetNewObject();
    static_cast<TVODConstraintColumn*>(Part.get())->SetColumn(Column);
    Constraint.ConstraintColumns()->Add(std::move(Part));
  }

  // Code and message are independent, and a missing clause or part leaves the constraint's value
  // as it was. The altering of a check constraint relies on that to keep an error it does not
  // mention.
  void ErrorClause(TVODConstraint& Constraint, TVODExprToken* Clause) {
    if (Clause == nullptr) return;
    if (TVODExprToken* Code = Arg(Clause, 0)) Constraint.SetErrorCode(Integer(Code));
    if (TVODExprToken* Message = Arg(Clause, 1)) Constraint.SetErrorMessage(Text(Message));
  }

  // The index that enforces a key: named like the constraint (unique among
  // the table's indexes), over the constraint's columns in order.
  static void EnforcingIndex(TVODBaseTable& Table, TVODConstraint& Constraint) {
    // Call this once the constraint is in the table's list and has its columns: the columns are
    // copied from it, and index and constraint keep pointers to each other, so the constraint
    // object must be the one that stays.
    std::unique_ptr<TVODConfigObject> Owned;
    auto* Index = Member<TVODIndex>(Table.Indexes(), Owned);
    std::u16string Name = Constraint.Name();
    // The index can end up with another name than its constraint when an index of that name
    // exists. Code that needs the index goes through EnforcingIndex of the constraint, not through
    // the name.
    if (Table.Indexes().FindByName(Name, false) != nullptr) Name = Table.Indexes().GetUniqueName(Name);
    Index->SetName(Name);
    const int32_t Kind = Constraint.ConstraintType();
    Index->SetIndexType(Kind == kPrimaryKeyKind ? 1 : Kind == kUniqueKeyKind ? 3 : 2);
    for (int32_t i = 0; i < Constraint.ConstraintColumns()->Count(); ++i) {
      std::unique_ptr<TVODConfigObject> Part = Index->IndexColumns().GetNewObject();
      static_cast<TVODIndexColumn*>(Part.get())
          ->SetSourceColumn(static_cast<TVODConstraintColumn*>(Constraint.ConstraintColumns()->Objects(i))->Column());
      Index->IndexColumns().Add(std::move(Part));
    }
    TakeCatalogID(Table, *Index);
    Index = static_cast<TVODIndex*>(Table.Indexes().Add(std::move(Owned)));
    Index->SetOwnerConstraint(&Constraint);
    // The second half of the mutual link. Altering a key finds its index here to replace the
    // columns, and dropping a key finds it here to remove the index along with it.
    Constraint.SetEnforcingIndex(Index);
  }

  // A foreign key's target: the table being defined when the names match,
  // else the table of that name in the default schema.
  void References(TVODBaseTable& Table, TVODConstraint& Constraint, TVODExprToken* Token) {
    // Appends target columns without clearing older ones, so a caller that redefines a key empties
    // the list first. Without a referenced table nothing is set and the constraint keeps the
    // target it has.
    TVODExprToken* TargetToken = Arg(Token, constraint_slot::ReferencedTable);
    if (TargetToken == nullptr) return;
    TVODBaseTable* Target = &Table;
    // A key to its own table has to use the object being built. In ALTER TABLE that is the working
    // copy, whose columns may differ from those of the stored table the catalog would return.
    if (!SameTextIgnoreCase(TargetToken->Name, Table.Name())) {
      TVODCatalog* Catalog = Table.Catalog();
      Target = Catalog->FindTable(*Catalog->DefaultSchema(), TargetToken->Name, nullptr, true, false);
    }
    Target->SetAlteringConstraint(true);
    if (TVODExprToken* Columns = Arg(Token, constraint_slot::ReferencedColumns)) {
      for (int32_t i = 0; i < Columns->NumArguments(); ++i) {
        auto* Column = static_cast<TVODColumn*>(Target->Columns().FindByName(Columns->Argument(i)->Name, true));
        std::unique_ptr<TVODConfigObject> Part = Constraint.TargetTableColumns()->GetNewObject();
        static_cast<TVODTargetTableColumn*>(Part.get())->SetTargetColumn(Column);
        Constraint.TargetTableColumns()->Add(std::move(Part));
      }
    }
    Constraint.SetTargetTable(Target);
    // The key of the target is found by the columns collected above, so the loop has to come
    // first. When the statement names no referenced columns, the lookup gets the list without any
    // added here.
    Constraint.SetTargetTableConstraint(&Target->GetConstraintForColumns(*Constraint.TargetTableColumns()));
    // Maps the clause to the stored action: 1 cascade, 2 set null, 3 set default, 4 restrict. A
    // missing clause gives 0, which stays distinct from a written RESTRICT.
    auto Action = [](TVODExprToken* Clause) {
      if (Clause == nullptr) return 0;
      switch (Clause->TokenOperator) {
        case toCASCADE:
          return 1;
        case toSETNULL:
          return 2;
        case toSETDEFAULT:
          return 3;
        case toRESTRICT:
          return 4;
        default:
          return 0;
      }
    };
    Constraint.SetUpdateAction(Action(Arg(Token, constraint_slot::OnUpdate)));
    Constraint.SetDeleteAction(Action(Arg(Token, constraint_slot::OnDelete)));
  }

  void ColumnConstraint(TVODBaseTable& Table, TVODColumn& Column, TVODExprToken* Token, bool Altering,
                        TVODAlterStates& State) {
    // A constraint written with a column covers that column alone. It is named, filled and given
    // its ID before it joins the table; only then come the index and the foreign key target, which
    // link to the constraint where it will live.
    const int32_t Kind = KindOf(*Token);
    std::unique_ptr<TVODConfigObject> Owned;
    auto* Constraint = Member<TVODConstraint>(Table.Constraints(), Owned);
    std::u16string Name = Token->Name;
    if (Name.empty()) {
      // The default name comes from the column, so an unnamed check on Qty becomes Check_Qty. No
      // number is added to make it unique here, unlike the names TableConstraint makes up.
      Name = Kind == kCheckKind        ? u"Check_" + Column.Name()
             : Kind == kForeignKeyKind ? u"ForeignKey_" + Column.Name()
             : Kind == kPrimaryKeyKind ? std::u16string(u"PrimaryKey")
                                   : u"UniqueKey_" + Column.Name();
    }
    Constraint->SetName(Name);
    Constraint->SetConstraintType(Kind);
    // A table without a declared primary key has a system constraint standing in for one, and the
    // declared key replaces it. The removal is tried for CREATE too; the last condition only
    // limits the record of a dropped key to an alteration of an existing table.
    if (Kind == kPrimaryKeyKind && Table.RemoveSystemConstraint(Altering) && Altering) State.Include(asKeyConstraintDropped);
    if (Kind == kCheckKind) Constraint->CheckExpr()->SetExpression(Token->TokenConstant);
    else AddConstraintColumn(*Constraint, &Column);
    ErrorClause(*Constraint, Arg(Token, constraint_slot::Error));
    TakeCatalogID(Table, *Constraint);
    Constraint = static_cast<TVODConstraint*>(Table.Constraints().Add(std::move(Owned)));
    // A check has no index and no target table, so it ends here without asking for a rebuild. The
    // keys go on to get both flags and index.
    if (Kind == kCheckKind) {
      State += TVODAlterStates{asConstraintsAltered, asCheckConstraintAdded};
      return;
    }
    State += TVODAlterStates{asConstraintsAltered, asKeyConstraintAdded};
    // The rebuild checks the rows against the key through its index, so a
    // key added by ALTER TABLE has one too.
    EnforcingIndex(Table, *Constraint);
    State += TVODAlterStates{asRebuild, asRebuildIndexes};
    if (Kind == kForeignKeyKind) References(Table, *Constraint, Token);
  }

  void TableConstraint(TVODBaseTable& Table, TVODExprToken* Token, bool Altering, TVODAlterStates& State) {
    // Columns are looked up by name in the table as it stands. CREATE TABLE takes its elements in
    // written order, so a constraint finds only the columns that come before it in the statement.
    const int32_t Kind = KindOf(*Token);
    std::unique_ptr<TVODConfigObject> Owned;
    auto* Constraint = Member<TVODConstraint>(Table.Constraints(), Owned);
    std::u16string Name = Token->Name;
    if (Name.empty()) {
      // A table constraint may cover several columns, so its default name is a bare prefix made
      // unique within the table's constraints. A primary key gets a fixed name, since a table has
      // one.
      Name = Kind == kPrimaryKeyKind ? std::u16string(u"PrimaryKey")
                                 : Table.Constraints().GetUniqueName(Kind == kCheckKind        ? u"Check_"
                                                                     : Kind == kForeignKeyKind ? u"ForeignKey_"
                                                                                           : u"UniqueKey_");
    }
    Constraint->SetName(Name);
    Constraint->SetConstraintType(Kind);
    if (TVODExprToken* Columns = Arg(Token, constraint_slot::Columns))
      for (int32_t i = 0; i < Columns->NumArguments(); ++i)
        AddConstraintColumn(*Constraint,
                            static_cast<TVODColumn*>(Table.Columns().FindByName(Columns->Argument(i)->Name, true)));
    if (Kind == kCheckKind) Constraint->CheckExpr()->SetExpression(Token->TokenConstant);
    ErrorClause(*Constraint, Arg(Token, constraint_slot::Error));
    if (TVODExprToken* Description = Arg(Token, constraint_slot::Description))
      Constraint->SetDescription(Text(Description));
    if (Kind == kPrimaryKeyKind && Table.RemoveSystemConstraint(Altering) && Altering) State.Include(asKeyConstraintDropped);
    TakeCatalogID(Table, *Constraint);
    Constraint = static_cast<TVODConstraint*>(Table.Constraints().Add(std::move(Owned)));
    if (Kind == kCheckKind) {
      if (Altering) State += TVODAlterStates{asConstraintsAltered, asCheckConstraintAdded};
      return;
    }
    // Alter states are recorded only for an existing table, where a new key means that rows and
    // indexes must be gone through again. The index is made in both cases, since CREATE TABLE
    // needs it as well.
    if (Altering) State += TVODAlterStates{asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAdded};
    EnforcingIndex(Table, *Constraint);
    if (Kind == kForeignKeyKind) References(Table, *Constraint, Token);
  }

  // LIKE table: the visible columns of another table, appended.
  void LikeTable(TVODBaseTable& Table, TVODExprToken* Token) {
    // The source is looked up as a virtual table, so it need not be a base table. Hidden columns
    // are skipped because the new table has its own from CreateSystemColumns.
    TVODCatalog* Catalog = Table.Catalog();
    TVODVirtualTable* Source =
        Catalog->FindVirtualTable(*Catalog->DefaultSchema(), Token->Name, nullptr, true, true);
    const bool Identity = Arg(Token, like_slot::Identity) != nullptr;
    const bool Defaults = Arg(Token, like_slot::Defaults) != nullptr;
    const bool Generated = Arg(Token, like_slot::Generated) != nullptr;
    for (int32_t i = 0; i < Source->Columns().Count(); ++i) {
      auto* From = static_cast<TVODColumn*>(Source->Columns().Objects(i));
      if (From->Hidden()) continue;
      std::unique_ptr<TVODConfigObject> Owned;
      auto* Column = Member<TVODColumn>(Table.Columns(), Owned);
      Column->Assign(*From, false);
      // The ID copied by Assign belongs to the source table and could equal one already used here,
      // so it is cleared before the column joins this list.
      Column->SetID(0);
      // Assign brings the source's properties along, and those the statement did not ask for are
      // switched off again. With only the defaults option, for example, a default survives while
      // identity and generated are cleared.
      if (!Identity) {
        Column->SetIdentity(false);
        Column->SetDefaultIdentity(false);
      }
      if (!Defaults) Column->SetDefaulted(false);
      if (!Generated) Column->SetGenerated(false);
      Column->SetOldPosition(-1);
      Table.Columns().Add(std::move(Owned));
    }
  }

 private:
  // References, not owned: the reader only borrows the evaluator that runs the statement and the
  // database it changes.
  TVODLocalExprEvaluator& FEvaluator;
  TVODCatalogChanges& FDatabase;
};

}  // namespace catalog_statements

using catalog_statements::TReader;

// ===================================================== dispatch

void TVODLocalExprEvaluator::FillCatalogStatementTables() {
  // Fills the handlers the evaluator finds by verb and object kind. The second index is the kind
  // less one, because the kinds count from 1. A new kind needs an entry here, a case in the
  // handlers below and a row in FunctionCodeOf.
  const int32_t Kinds[] = {object_kind::Table,     object_kind::View,     object_kind::Index,
                           object_kind::TextIndex, object_kind::Trigger,  object_kind::Function,
                           object_kind::Procedure};
  for (int32_t Kind : Kinds) {
    auto Slot = [&](int32_t Verb) -> TVODStatementEvaluator& {
      return FDDLTables[static_cast<size_t>(Verb)][static_cast<size_t>(Kind - 1)];
    };
    Slot(0) = &TVODLocalExprEvaluator::CatalogCreateOrAlter;
    Slot(1) = &TVODLocalExprEvaluator::CatalogCreateOrAlter;
    Slot(2) = &TVODLocalExprEvaluator::CatalogDropOrRename;
    Slot(3) = &TVODLocalExprEvaluator::CatalogDropOrRename;
  }
  // Text indexes are dropped and renamed as indexes are.
  FDDLTables[2][object_kind::TextIndex - 1] = nullptr;
  // CatalogDropOrRename has no case for text indexes and would answer with the no handler error,
  // so the entries the loop made for them are taken out again.
  FDDLTables[3][object_kind::TextIndex - 1] = nullptr;
  // Rows 4 and 5 belong to the two trigger switches. Both lead to the same handler, which tells
  // them apart by the token's operator, and of the kinds in the loop only triggers have them.
  FDDLTables[4][object_kind::Trigger - 1] = &TVODLocalExprEvaluator::CatalogSwitchTriggers;
  FDDLTables[5][object_kind::Trigger - 1] = &TVODLocalExprEvaluator::CatalogSwitchTriggers;
  // This table is indexed by the distance of the operator from toALTER, so the entry depends on
  // the order of the operators in their enumeration.
  FStatementsTable[toEMPTYTABLE - toALTER] = &TVODLocalExprEvaluator::CatalogEmptyTable;
}

// The statement's text doubles as the name of the operation in error messages, with a general
// phrase when the token carries none. A current database that offers no catalog changes is
// reported as not open.
TVODCatalogChanges& TVODLocalExprEvaluator::CatalogChangesFor(TVODExprToken* Token) {
  const std::u16string Operation = Token->TokenConstant.empty() ? std::u16string(u"catalog statement")
                                                                 : Token->TokenConstant;
  TVODCatalogChanges* Changes = CurrentDatabase(Operation).CatalogChanges();
  if (Changes == nullptr)
    throw EVODException(vod_error::MustBeOpen,
                        FormatEngineText(u"The %s %s must be open in order to perform this operation (%s)",
                                         {u"database", CurrentDatabase(Operation).GetName(), Operation}));
  return *Changes;
}

namespace {

// Logs a failure under the statement's function code, then raises it again.
template <typename Work>
void LoggedRun(TVODCatalogChanges* Database, int32_t FunctionCode, Work&& Body) {
  // Only exceptions derived from std::exception are logged; others pass through untouched. The
  // bare throw keeps the original type, so an EVODException reaches the caller with its code. With
  // a null database there is nowhere to log, and the failure is just passed on.
  try {
    Body();
  } catch (const std::exception& Error) {
    if (Database != nullptr) Database->LogCatalogChangeFailure(Error, FunctionCode);
    throw;
  }
}

// Line and column go into the message and also into the exception itself, so a caller can place
// the error without parsing text. The message of the actual problem stands in the brackets.
[[noreturn]] void RaiseStatementError(const TVODExprToken& Token, const std::u16string& Inner) {
  throw EVODException(vod_error::Statement,
                      FormatEngineText(u"An error occurred with the statement at line %s and column %s (%s)",
                                       {IntToText(Token.Line), IntToText(Token.Col), Inner}),
                      Token.Line, Token.Col);
}

// Copies the rows of a query's result into the table of that name, which
// was built from the same query: result column and table column share
// their positions.
void CopyQueryRows(TReader& R, TVODQueryDatabase& Source, TVODExprToken* Query, const std::u16string& TableName) {
  // Runs the query a second time, now for its rows: the caller used it before only to shape the
  // table. The target must already exist under its name, because it is opened through the catalog
  // and not through the object that was built.
  TVODQueryManager Manager;
  Manager.Create(&R.Evaluator(), Query);
  Manager.Prepare();
  std::unique_ptr<TVODLocalCursor> Rows;
  bool Executed = false;
  if (!Manager.Execute(true, u"Query", false, Executed, Rows, false, true) || Rows == nullptr)
    RaiseStatementError(*Query, FormatEngineText(u"The rows of the table %s were not copied", {TableName}));
  // Each open is matched by one CloseSource, on the normal path and on the failing one. The cursor
  // works on this table, so on both paths it is destroyed first.
  TVODVirtualTableManager& Target = Source.OpenSource(u"", u"", TableName);
  std::unique_ptr<TVODLocalCursor> Cursor;
  try {
    Cursor = OpenLocalCursor(Target, &R.Evaluator(), TableName, false, false, false);
    std::unique_ptr<TVODCursorRow> From = Rows->CreateRow(false);
    std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
    TVODCursorColumns& Columns = Rows->CursorColumns();
    const int32_t Width = Row->Values().Count();
    // All rows go in as one batch, and a failure at any row aborts the whole of it. EndUpdate
    // stands outside the inner try, so a failure there is not followed by an abort but still
    // closes the table.
    Cursor->BeginUpdate();
    try {
      for (Rows->First(); !Rows->EoF(); Rows->Next()) {
        Rows->GetCurrentRow(*From, false);
        if (From->Status() != 0) continue;
        // One row object is used for all inserts, so it is reset every time; otherwise a value not
        // copied below would carry over from the row before.
        Cursor->InitializeRow(*Row);
        for (int32_t I = 0; I < Columns.Count(); ++I) {
          // The value goes to the position of the column in the result, not to its number in the
          // cursor, because the hidden column shifts the two. Positions beyond the target row are
          // skipped.
          const int32_t Position = Columns.CursorColumn(I)->SourceColumn()->Position();
          if (Position < Width) Row->Values().Items(Position)->Assign(*From->Values().Items(Position));
        }
        Cursor->Insert(*Row);
      }
    } catch (...) {
      try {
        Cursor->AbortUpdate();
      } catch (...) {
        // The copy's own failure is on its way; the table being made is
        // dropped by the caller.
        NoteDroppedError("CopyQueryRows");
      }
      throw;
    }
    Cursor->EndUpdate();
  } catch (...) {
    Cursor.reset();
    Source.CloseSource(Target);
    throw;
  }
  Cursor.reset();
  Source.CloseSource(Target);
}

// CREATE TABLE ... AS query: the table's columns are the query's result
// columns, renamed by the statement's name list when it has one; WITH DATA
// then fills it with the query's rows. A table whose rows could not be
// copied is dropped again, so the statement leaves all or nothing.
// CREATE TABLE ... FROM UPDATES: a table shaped as an updates table, then
// one row per record of the named update file of the store. A load that
// fails takes the new table with it, so the statement is whole or absent.
void CreateTableFromUpdates(TReader& R, TVODExprToken* Token) {
  TVODCatalogChanges& Db = R.Database();
  TVODExprToken* Name = TReader::Arg(Token, table_def_slot::Table);
  TVODExprToken* From = TReader::Arg(Token, table_def_slot::FromUpdates);
  const bool Temporary = Name->TokenID == 1;
  TVODEvaluatorContext* Context = R.Evaluator().Context();
  TVODExecutionDatabase* Current = Context != nullptr ? Context->CurrentDatabaseManager : nullptr;
  TVODQueryDatabase* Source = Current != nullptr ? Current->QueryDatabase() : nullptr;
  // Checked before anything begins, so a session without a query database or administrative
  // services fails with no table to undo.
  if (Source == nullptr || R.Evaluator().AdminServices == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Token);
  TVODLoadUpdatesOptions Options;
  Options.UpdatesName = TReader::Arg(From, 0) != nullptr ? TReader::Arg(From, 0)->Name : std::u16string();
  Options.StoreName = TReader::Arg(From, 1) != nullptr ? TReader::Arg(From, 1)->Name : std::u16string();

  TVODBaseTable* Table = Temporary ? Db.BeginCreateTemporaryTable(Name->Name, true) : Db.BeginCreateTable(Name->Name);
  // The scope undoes the creation if anything fails before End, and the choice between temporary
  // and stored must be the same in Begin, Cancel and End.
  TVODCatalogChangeScope Scope([&] {
    if (Temporary) Db.CancelCreateTemporaryTable(Table);
    else Db.CancelCreateTable(Table);
  });
  Source->Catalog().BuildUpdatesTable(*Table);
  Scope.End([&] {
    if (Temporary) Db.EndCreateTemporaryTable(Table);
    else Db.EndCreateTable(Table);
  });
  // The loader finds the table by name, so it must be finished before the load. From then on
  // Cancel no longer applies, and a failure is undone by dropping the table.
  try {
    R.Evaluator().AdminServices->LoadUpdatesIntoTable(Current->GetName(), Options, Name->Name);
  } catch (...) {
    try {
      Db.DropTable(Name->Name);
    } catch (...) {
      // The load's own failure is on its way; a table that will not drop is
      // left for DROP TABLE.
      NoteDroppedError("CreateTableFromUpdates");
    }
    throw;
  }
}

// Works in two stages: the table is shaped from the query and finished in the catalog, then its
// rows are copied through ordinary cursors. A failure in the first stage cancels the creation, one
// in the second drops the finished table.
void CreateTableAs(TReader& R, TVODExprToken* Token) {
  TVODCatalogChanges& Db = R.Database();
  TVODExprToken* Name = TReader::Arg(Token, table_def_slot::Table);
  TVODExprToken* As = TReader::Arg(Token, table_def_slot::AsQuery);
  TVODExprToken* Query = TReader::Arg(As, 0);
  const bool WithData = TReader::Arg(As, 1) != nullptr;
  const bool Temporary = Name->TokenID == 1;
  TVODEvaluatorContext* Context = R.Evaluator().Context();
  TVODQueryDatabase* Source = Context != nullptr && Context->CurrentDatabaseManager != nullptr
                                  ? Context->CurrentDatabaseManager->QueryDatabase()
                                  : nullptr;
  if (Source == nullptr || Query == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Token);

  TVODBaseTable* Table = Temporary ? Db.BeginCreateTemporaryTable(Name->Name, true) : Db.BeginCreateTable(Name->Name);
  TVODCatalogChangeScope Scope([&] {
    if (Temporary) Db.CancelCreateTemporaryTable(Table);
    else Db.CancelCreateTable(Table);
  });
  Source->Catalog().BuildResultTable(*Query, *Table, false, false);
  if (TVODExprToken* Names = TReader::Arg(Token, table_def_slot::Elements);
      Names != nullptr && Names->NumArguments() > 0) {
    // User columns follow the hidden row identifier column.
    TVODColumns& Columns = Table->Columns();
    // The count less one leaves out the hidden column: a query with three result columns gives
    // four, and the list must hold three names. Name 0 then goes to column 1.
    if (Names->NumArguments() != Columns.Count() - 1)
      RaiseStatementError(*Token,
                          FormatEngineText(u"The column list of the table %s does not match its query", {Name->Name}));
    for (int32_t I = 0; I < Names->NumArguments(); ++I) Columns.Column(I + 1)->SetName(Names->Argument(I)->Name);
    // The names were replaced after the result table was built, so the table is validated with its
    // final names before it is finished.
    Table->Validate();
  }
  Scope.End([&] {
    if (Temporary) Db.EndCreateTemporaryTable(Table);
    else Db.EndCreateTable(Table);
  });
  if (!WithData) return;
  // The rows go in as one transaction, so a crash midway leaves the new
  // table empty rather than half filled.
  TVODExecutionDatabase& Target = *Context->CurrentDatabaseManager;
  // A transaction is started only when none is open. Inside the session's own transaction the rows
  // become part of it, and neither commit nor rollback is done here, since ending it would also
  // decide over the user's other work.
  const bool Implicit = !Target.InTransaction();
  try {
    if (Implicit) Target.StartTransaction({}, -1);
    CopyQueryRows(R, *Source, Query, Name->Name);
    if (Implicit) Target.Commit(false);
  } catch (...) {
    try {
      // The transaction is asked again because the failure may have come from starting or
      // committing it, when there may be nothing left to roll back. The rollback comes before the
      // drop so that the table goes outside the copy's transaction.
      if (Implicit && Target.InTransaction()) Target.Rollback();
      Db.DropTable(Name->Name);
    } catch (...) {
      // The copy's own failure is on its way; a table that will not drop is
      // left for DROP TABLE.
      NoteDroppedError("CreateTableAs");
    }
    throw;
  }
}

// CREATE fills a new table object directly. ALTER applies its actions to a maintenance copy while
// collecting alter states, and hands both copy and original to EndAlterTable, which receives the
// complete change at once.
void CreateOrAlterTable(TReader& R, TVODExprToken* Token, bool Create) {
  TVODCatalogChanges& Db = R.Database();
  TVODExprToken* Name = TReader::Arg(Token, table_def_slot::Table);
  if (Create) {
    const bool Temporary = Name->TokenID == 1;
    if (TReader::Arg(Token, table_def_slot::AsQuery) != nullptr) {
      CreateTableAs(R, Token);
      return;
    }
    if (TReader::Arg(Token, table_def_slot::FromUpdates) != nullptr) {
      CreateTableFromUpdates(R, Token);
      return;
    }
    TVODBaseTable* Table = Temporary ? Db.BeginCreateTemporaryTable(Name->Name, true) : Db.BeginCreateTable(Name->Name);
    TVODCatalogChangeScope Scope([&] {
      if (Temporary) Db.CancelCreateTemporaryTable(Table);
      else Db.CancelCreateTable(Table);
    });
    // The hidden column must be there before the elements are read: AddColumn counts on it for
    // positions, and user columns start at 1.
    Table->CreateSystemColumns();
    R.TableOptions(Token, *Table);
    // Needed only because the reader's methods take it. A new table has no old rows to rebuild,
    // and the flags collected here are not read.
    TVODAlterStates State;
    if (TVODExprToken* Elements = TReader::Arg(Token, table_def_slot::Elements)) {
      for (int32_t i = 0; i < Elements->NumArguments(); ++i) {
        // Each element wraps the actual definition in its first argument. What is neither a column
        // nor a constraint is taken as a LIKE clause, and an empty wrapper is skipped.
        TVODExprToken* Element = TReader::Arg(Elements->Argument(i), 0);
        if (Element == nullptr) continue;
        if (Element->TokenType == ttCOLUMN) R.AddColumn(*Table, Element, false, State);
        else if (Element->TokenType == ttCONSTRAINT) R.TableConstraint(*Table, Element, false, State);
        else R.LikeTable(*Table, Element);
      }
    }
    // The row size is computed from the columns, so their lists are brought up to date first, once
    // all elements are in. ALTER TABLE ends with the same two steps.
    Table->Columns().UpdateColumnLists();
    Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
    Table->Compile();
    Table->Decompile();
    // Only after the last element is it known whether the statement declared a primary key, so
    // this cannot move up to the system columns.
    Table->CheckForPrimaryKeyConstraint();
    Table->Validate();
    Scope.End([&] {
      if (Temporary) Db.EndCreateTemporaryTable(Table);
      else Db.EndCreateTable(Table);
    });
    return;
  }

  TVODBaseTable* Existing = Db.BeginAlterTable(Name->Name);
  // Declared before the scope, which captures it by reference. If making the copy fails, the
  // cancel runs with a null copy; after the next step it gets the real one.
  TVODBaseTable* Copy = nullptr;
  TVODCatalogChangeScope Scope([&] { Db.CancelAlterTable(Existing, Copy); });
  Copy = Db.CreateMaintenanceTable(*Existing);
  R.TableOptions(Token, *Copy);
  // The comparison comes after the options and before the actions: it records what the options
  // changed, and each action then adds its own flags.
  TVODAlterStates State = Copy->GetAlterState(*Existing);
  TVODExprToken* Actions = TReader::Arg(Token, table_def_slot::Alterations);
  // Actions run in written order on the same copy, so a later one sees the result of an earlier
  // one: a column just added can get a constraint, and a renamed one is found under its new name
  // only.
  for (int32_t i = 0; Actions != nullptr && i < Actions->NumArguments(); ++i) {
    TVODExprToken* Action = Actions->Argument(i);
    TVODExprToken* Part = TReader::Arg(Action, 0);
    const bool OnColumn = Part->TokenType == ttCOLUMN;
    switch (Action->TokenOperator) {
      case toADD:
        if (OnColumn) R.AddColumn(*Copy, Part, true, State);
        else R.TableConstraint(*Copy, Part, true, State);
        break;
      case toALTER:
        if (OnColumn) {
          auto* Column = static_cast<TVODColumn*>(Copy->Columns().FindByName(Part->Name, true));
          Column->CheckSystemObject();
          switch (Part->TokenOperator) {
            case toDROPDEFAULT:
              Column->SetDefaulted(false);
              break;
            case toSETDEFAULT:
              Column->SetDefaulted(true);
              Column->DefaultExpr()->SetExpression(TReader::Arg(Part, column_slot::Default)->TokenConstant);
              break;
            case toSETDESC:
              if (TVODExprToken* D = TReader::Arg(Part, column_slot::Description)) Column->SetDescription(R.Text(D));
              break;
            case toRESTARTIDENTITY:
              // The new start is stored as the seed, and the flag and alter state mark it as a
              // restart, which a changed seed alone would not show.
              Column->SetSeedValue(R.Integer(TReader::Arg(Part, column_slot::RestartWith)));
              Column->SetAlterRestartIdentity(true);
              State.Include(asIdentityColumnsAltered);
              break;
            case toMOVECOLUMN: {
              TVODColumns& Columns = Copy->Columns();
              // Take the hidden column, A, B and C at 0 to 3. Moving A to 3 deletes it from 1 and
              // inserts at 2, giving B, A, C. Moving A to 9 is cut to 4 and inserts at 3, which is
              // last. Moving C to 1 inserts at 1, since taking it out shifts nothing in front of
              // it.
              const int32_t To = std::min(R.Integer(TReader::Arg(Part, column_slot::Position)), Columns.Count());
              const int32_t From = Column->Position();
              if (To == From) break;
              std::unique_ptr<TVODConfigObject> Taken = Columns.Delete(From);
              // In front of the column that stood at position To, so that
              // a position past the end puts it last.
              Columns.Insert(To > From ? To - 1 : To, std::move(Taken));
              State += TVODAlterStates{asRebuild, asRebuildRows, asColumnsAltered};
              break;
            }
            default: {
              // The new definition is built in a scratch column that never joins the list. It
              // serves to work out the alter state against the old definition and is then copied
              // over the existing column.
              std::unique_ptr<TVODConfigObject> Owned;
              auto* Redefined = Member<TVODColumn>(Copy->Columns(), Owned);
              Redefined->SetID(Column->ID());
              R.ColumnDefinition(*Copy, *Redefined, Part);
              State += Redefined->GetAlterState(*Column);
              // The column keeps its place in both layouts: the new
              // definition was made outside the list and has none.
              const int32_t Old = Column->OldPosition();
              const int32_t Position = Column->Position();
              const int32_t ID = Column->ID();
              // The existing object is overwritten rather than replaced, because keys and indexes
              // of the copy point to it. Assign also brings the scratch column's positions, so the
              // saved ones are put back right after.
              Column->Assign(*Redefined, false);
              Column->SetID(ID);
              Column->SetPosition(Position);
              Column->SetOldPosition(Old);
              if (TVODExprToken* Constraints = TReader::Arg(Part, column_slot::Constraints))
                for (int32_t c = 0; c < Constraints->NumArguments(); ++c)
                  R.ColumnConstraint(*Copy, *Column, Constraints->Argument(c), false, State);
              break;
            }
          }
        } else {
          auto* Constraint = static_cast<TVODConstraint*>(Copy->Constraints().FindByName(Part->Name, true));
          Constraint->CheckSystemObject();
          if (Part->TokenOperator == toSETDESC) {
            Constraint->SetDescription(R.Text(TReader::Arg(Part, constraint_slot::Description)));
          } else if (Constraint->ConstraintType() == kCheckKind && TReader::KindOf(*Part) == kCheckKind) {
            Constraint->CheckExpr()->SetExpression(Part->TokenConstant);
            R.ErrorClause(*Constraint, TReader::Arg(Part, constraint_slot::Error));
            State += TVODAlterStates{asConstraintsAltered, asCheckConstraintAltered};
          } else {
            // A key keeps its kind, its enforcing index and the keys that
            // refer to it; its columns, error and description are new.
            Constraint->CheckConstraintTypeAlter(TReader::KindOf(*Part));
            std::unique_ptr<TVODConfigObject> Owned;
            // A scratch constraint again, compared with the old one before anything changes. It
            // also holds the new columns while the old list is emptied, so a column name that
            // fails to resolve leaves the constraint as it was.
            auto* Redefined = Member<TVODConstraint>(Copy->Constraints(), Owned);
            Redefined->SetName(Constraint->Name());
            Redefined->SetConstraintType(Constraint->ConstraintType());
            if (TVODExprToken* Columns = TReader::Arg(Part, constraint_slot::Columns))
              for (int32_t c = 0; c < Columns->NumArguments(); ++c)
                TReader::AddConstraintColumn(*Redefined, static_cast<TVODColumn*>(Copy->Columns().FindByName(
                                                             Columns->Argument(c)->Name, true)));
            R.ErrorClause(*Redefined, TReader::Arg(Part, constraint_slot::Error));
            if (TVODExprToken* D = TReader::Arg(Part, constraint_slot::Description))
              Redefined->SetDescription(R.Text(D));
            State += Redefined->GetAlterState(*Constraint);
            State += TVODAlterStates{asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAltered};
            TVODIndex* Index = Constraint->EnforcingIndex();
            TVODConstraintColumns& NewColumns = *Redefined->ConstraintColumns();
            // The lists are emptied and refilled inside the existing constraint, so foreign keys
            // that refer to it, and its enforcing index, keep a valid link.
            Constraint->ConstraintColumns()->Clear();
            for (int32_t c = 0; c < NewColumns.Count(); ++c)
              TReader::AddConstraintColumn(*Constraint,
                                           static_cast<TVODConstraintColumn*>(NewColumns.Objects(c))->Column());
            Constraint->SetErrorCode(Redefined->ErrorCode());
            Constraint->SetErrorMessage(Redefined->ErrorMessage());
            Constraint->SetDescription(Redefined->Description());
            // The index has to cover the same columns in the same order as its key, or the rebuild
            // would check rows against the old columns.
            if (Index != nullptr) {
              Index->IndexColumns().Clear();
              for (int32_t c = 0; c < NewColumns.Count(); ++c) {
                std::unique_ptr<TVODConfigObject> IndexPart = Index->IndexColumns().GetNewObject();
                static_cast<TVODIndexColumn*>(IndexPart.get())
                    ->SetSourceColumn(static_cast<TVODConstraintColumn*>(NewColumns.Objects(c))->Column());
                Index->IndexColumns().Add(std::move(IndexPart));
              }
            }
            if (Constraint->ConstraintType() == kForeignKeyKind) {
              // References only appends, so the old target columns must go first; a key on one
              // column would otherwise end up with two.
              Constraint->TargetTableColumns()->Clear();
              R.References(*Copy, *Constraint, Part);
            }
          }
        }
        break;
      case toDROP:
        if (OnColumn) {
          auto* Column = static_cast<TVODColumn*>(Copy->Columns().FindByName(Part->Name, true));
          Column->CheckSystemObject();
          // The check for dependents comes before the removal and before any flag is set, so a
          // refused drop changes nothing in the copy.
          Column->CheckDependencies(u"dropped");
          Copy->Columns().Remove(Column);
          State += TVODAlterStates{asRebuild, asRebuildRows, asColumnsAltered, asColumnDropped};
        } else {
          auto* Constraint = static_cast<TVODConstraint*>(Copy->Constraints().FindByName(Part->Name, true));
          Constraint->CheckDependencies(u"dropped");
          // Read now because the constraint is destroyed or at least gone from the list by the
          // time the primary key case below needs its kind.
          const int32_t Kind = Constraint->ConstraintType();
          if (Kind == kCheckKind) {
            State += TVODAlterStates{asConstraintsAltered, asCheckConstraintDropped};
          } else {
            State += TVODAlterStates{asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintDropped};
          }
          if (Kind == kForeignKeyKind) {
            // The key a foreign key points to keeps a list of the constraints that refer to it.
            // The entry is matched by ID, not by object, and must go, or the target key would
            // still seem to be in use. The loop stops at the match because the removal changes the
            // list.
            TVODConstraint* Key = Constraint->TargetTableConstraint();
            TVODSourceConstraints* Sources = Key != nullptr ? Key->SourceConstraints() : nullptr;
            for (int32_t s = 0; Sources != nullptr && s < Sources->Count(); ++s) {
              if (Sources->SourceConstraint(s)->SourceTableConstraintID() != Constraint->ID()) continue;
              Key->RemoveSourceConstraint(*Constraint);
              break;
            }
          }
          if (TVODIndex* Index = Constraint->EnforcingIndex()) {
            // The link is cleared before the index is removed, so the constraint does not hold a
            // pointer to a destroyed index while it is itself being taken out.
            Constraint->SetEnforcingIndex(nullptr);
            Copy->Indexes().Remove(Index);
          }
          Copy->Constraints().Remove(Constraint);
          if (Kind == kPrimaryKeyKind) {
            // The table still needs a key, so a system constraint takes the place of the dropped
            // one. It is added at the end of the list, which is why the last constraint is the one
            // that gets a catalog ID.
            Copy->CreateSystemConstraint(true);
            TReader::TakeCatalogID(*Copy, *Copy->Constraints().Objects(Copy->Constraints().Count() - 1));
            State.Include(asKeyConstraintAdded);
          }
        }
        break;
      case toRENAME: {
        // A renamed column or constraint holds only its new name.
        const std::u16string NewName = TReader::Arg(Part, 0)->Name;
        if (OnColumn) {
          auto* Column = static_cast<TVODColumn*>(Copy->Columns().FindByName(Part->Name, true));
          Column->CheckSystemObject();
          Copy->Columns().CheckRename(*Column, NewName);
          // Whatever refers to the column is told the new name while the column still has the old
          // one, so this has to come before SetName. The name itself was checked for conflicts
          // just above.
          Column->AlterDependencies(NewName);
          Column->SetName(NewName);
          State += TVODAlterStates{asColumnsAltered, asColumnAltered};
        } else {
          auto* Constraint = static_cast<TVODConstraint*>(Copy->Constraints().FindByName(Part->Name, true));
          Copy->Constraints().CheckRename(*Constraint, NewName);
          Constraint->SetName(NewName);
          // This flag is used for every kind of constraint here. A new name touches neither rows
          // nor indexes, so no rebuild is requested, and the enforcing index keeps its own name.
          State += TVODAlterStates{asConstraintsAltered, asCheckConstraintAltered};
        }
        break;
      }
      default:
        break;
    }
  }
  Copy->Columns().UpdateColumnLists();
  Copy->SetRowsetRowSize(Copy->Columns().RowsetRowSize());
  // The collected flags travel on the copy, as EndAlterTable gets no other word of what the
  // actions did. They must be set before it is called.
  Copy->SetAlterState(State);
  Copy->Decompile();
  Copy->Compile();
  Scope.End([&] { Db.EndAlterTable(Existing, Copy); });
}

void FillIndex(TReader& R, TVODVirtualTable& Table, TVODIndex& Index, TVODExprToken* Token, bool Text) {
  // Serves CREATE and ALTER alike. The column list is emptied and built anew, so an altered index
  // has exactly the columns of the statement, while a description that is not given stays as it
  // was.
  Index.SetIndexType(Text ? kTextIndexType : 0);
  Index.IndexColumns().Clear();
  if (TVODExprToken* Columns = TReader::Arg(Token, index_slot::Columns)) {
    for (int32_t i = 0; i < Columns->NumArguments(); ++i) {
      TVODExprToken* Named = Columns->Argument(i);
      std::unique_ptr<TVODConfigObject> Part = Index.IndexColumns().GetNewObject();
      auto* Column = static_cast<TVODIndexColumn*>(Part.get());
      Column->SetSourceColumn(static_cast<TVODColumn*>(Table.Columns().FindByName(Named->Name, true)));
      if (TVODExprToken* Collate = TReader::Arg(Named, 1)) {
        int32_t Id = 0;
        bool Flags[4] = {false, false, false, false};
        R.Collation(Table, TReader::Arg(Collate, 0), Id, Flags);
        Column->SetCollation(Id);
      }
      // Without a written direction the column keeps the order a new index column starts with;
      // only DESC makes it descending, and ASC sets it to false explicitly.
      if (TVODExprToken* Direction = TReader::Arg(Named, 2)) Column->SetDescending(Direction->TokenOperator == toDESC);
      Index.IndexColumns().Add(std::move(Part));
    }
  }
  if (TVODExprToken* Description = TReader::Arg(Token, index_slot::Description))
    Index.SetDescription(R.Text(Description));
  if (!Text) return;
  if (TVODExprToken* Length = TReader::Arg(Token, index_slot::WordLength)) Index.SetTextWordLength(R.Integer(Length));
  TVODExprToken* Filter = TReader::Arg(Token, index_slot::FilterColumn);
  // Filter column and word generator are reset to null when the statement leaves them out, whereas
  // an absent word length keeps its value. An ALTER therefore has to repeat the first two to keep
  // them.
  Index.SetTextFilterTypeColumn(Filter != nullptr ? static_cast<TVODColumn*>(Table.Columns().FindByName(Filter->Name, true))
                                                  : nullptr);
  TVODExprToken* Generator = TReader::Arg(Token, index_slot::WordGenerator);
  TVODConfig* Config = Table.Config();
  Index.SetWordGenerator(Generator != nullptr && Config != nullptr && Config->WordGenerators() != nullptr
                             ? Config->WordGenerators()->FindByName(Generator->Name, true)
                             : nullptr);
}

void CreateOrAlterIndex(TReader& R, TVODExprToken* Token, bool Create, bool Text) {
  TVODCatalogChanges& Db = R.Database();
  const std::u16string IndexName = TReader::Arg(Token, index_slot::Index)->Name;
  const std::u16string TableName = TReader::Arg(Token, index_slot::Table)->Name;
  // Filled in by the Begin call, which looks up the table by name. Cancel and End need the same
  // pair of table and index.
  TVODVirtualTable* Table = nullptr;
  TVODIndex* Index = Create ? Db.BeginCreateIndex(TableName, Table, IndexName)
                            : Db.BeginAlterIndex(TableName, Table, IndexName);
  TVODCatalogChangeScope Scope([&] {
    if (Create) Db.CancelCreateIndex(Table, Index);
    else Db.CancelAlterIndex(Table, Index);
  });
  FillIndex(R, *Table, *Index, Token, Text);
  Scope.End([&] {
    if (Create) Db.EndCreateIndex(Table, Index);
    else Db.EndAlterIndex(Table, Index);
  });
}

void CreateOrAlterTrigger(TReader& R, TVODExprToken* Token, bool Create) {
  TVODCatalogChanges& Db = R.Database();
  TVODExprToken* Routine = TReader::Arg(Token, trigger_slot::Trigger);
  const std::u16string TableName = TReader::Arg(Token, trigger_slot::Table)->Name;
  TVODVirtualTable* Table = nullptr;
  TVODTrigger* Trigger = Create ? Db.BeginCreateTrigger(TableName, Table, Routine->Name)
                                : Db.BeginAlterTrigger(TableName, Table, Routine->Name);
  TVODCatalogChangeScope Scope([&] {
    if (Create) Db.CancelCreateTrigger(Table, Trigger);
    else Db.CancelAlterTrigger(Table, Trigger);
  });
  struct TTiming {
    TVODTokenOperator Op;
    int32_t Time;
    int32_t Type;
  };
  // Each operator stands for a time and an event: times are 1 before, 2 after and 3 error, events
  // 1 insert, 2 update, 3 delete, 4 all and 5 load. AFTER UPDATE, for example, becomes 2 and 2.
  static constexpr TTiming kTimings[] = {
      {toBEFOREINSERT, 1, 1}, {toBEFOREUPDATE, 1, 2}, {toBEFOREDELETE, 1, 3}, {toBEFOREALL, 1, 4},
      {toBEFORELOAD, 1, 5},   {toAFTERINSERT, 2, 1},  {toAFTERUPDATE, 2, 2},  {toAFTERDELETE, 2, 3},
      {toAFTERALL, 2, 4},     {toAFTERLOAD, 2, 5},    {toERRORINSERT, 3, 1},  {toERRORUPDATE, 3, 2},
      {toERRORDELETE, 3, 3},  {toERRORALL, 3, 4},     {toERRORLOAD, 3, 5}};
  for (const TTiming& T : kTimings) {
    if (T.Op != Routine->TokenOperator) continue;
    Trigger->SetActionTime(T.Time);
    Trigger->SetActionType(T.Type);
  }
  // The OF list is replaced as a whole, so altering a trigger without one leaves it with no
  // columns of its own.
  Trigger->TriggerColumns().Clear();
  if (TVODExprToken* Of = TReader::Arg(Token, trigger_slot::OfColumns)) {
    for (int32_t i = 0; i < Of->NumArguments(); ++i) {
      std::unique_ptr<TVODConfigObject> Part = Trigger->TriggerColumns().GetNewObject();
      static_cast<TVODTriggerColumn*>(Part.get())
          ->SetColumn(static_cast<TVODColumn*>(Table->Columns().FindByName(Of->Argument(i)->Name, true)));
      Trigger->TriggerColumns().Add(std::move(Part));
    }
  }
  // The statement counts from 1 and the list from 0, so AT 1 becomes 0. The old position is saved
  // before the new one overwrites it, and the flag marks that the two are to be compared. Without
  // AT the trigger keeps its place.
  if (TVODExprToken* At = TReader::Arg(Token, trigger_slot::At)) {
    Trigger->SetOldPosition(Trigger->Position());
    Trigger->SetPosition(R.Integer(At) - 1);
    Trigger->SetPositionChanged(true);
  }
  TVODExprToken* When = TReader::Arg(Token, trigger_slot::When);
  // An absent WHEN clears the condition, so an altered trigger does not keep an old one. The
  // description, by contrast, is changed only when written.
  Trigger->ConditionExpr().SetExpression(When != nullptr ? When->TokenConstant : std::u16string());
  Trigger->Definition().SetExpression(Token->TokenConstant);
  if (TVODExprToken* Description = TReader::Arg(Token, trigger_slot::Description))
    Trigger->SetDescription(R.Text(Description));
  Scope.End([&] {
    if (Create) Db.EndCreateTrigger(Table, Trigger);
    else Db.EndAlterTrigger(Table, Trigger);
  });
}

void CreateOrAlterView(TReader& R, TVODExprToken* Token, bool Create) {
  TVODCatalogChanges& Db = R.Database();
  const std::u16string Name = TReader::Arg(Token, view_slot::View)->Name;
  TVODView* View = Create ? Db.BeginCreateView(Name) : Db.BeginAlterView(Name);
  TVODCatalogChangeScope Scope([&] {
    if (Create) Db.CancelCreateView(View);
    else Db.CancelAlterView(View);
  });
  // Only a changed query text discards the columns and indexes, which belong to the old result. An
  // ALTER that repeats the same text, to change just a description for example, keeps them.
  if (View->Definition().Expression() != Token->TokenConstant) {
    View->Columns().Clear();
    View->Indexes().Clear();
    View->Definition().SetExpression(Token->TokenConstant);
  }
  if (TVODExprToken* Check = TReader::Arg(Token, view_slot::CheckOption))
    View->SetWithCheck(R.Value(Check)->AsBoolean());
  if (TVODExprToken* Description = TReader::Arg(Token, view_slot::Description))
    View->SetDescription(R.Text(Description));
  if (TVODExprToken* Version = TReader::Arg(Token, view_slot::Version))
    View->SetUserVersion(R.Value(Version)->AsCurrency());
  if (TVODExprToken* Attributes = TReader::Arg(Token, view_slot::Attributes)) View->SetAttributes(R.Text(Attributes));
  // Compiling the query gives the view its columns and updateability.
  View->Compile();
  View->Decompile();
  Scope.End([&] {
    if (Create) Db.EndCreateView(View);
    else Db.EndAlterView(View);
  });
}

void CreateOrAlterRoutine(TReader& R, TVODExprToken* Token, bool Create, bool Function) {
  TVODCatalogChanges& Db = R.Database();
  TVODExprToken* Root = TReader::Arg(Token, routine_def_slot::Routine);
  // Held as the common base so that the steps in the middle are shared. The downcasts in Cancel
  // and End are right because the same two flags chose the Begin call that made the object.
  TVODRoutine* Routine = nullptr;
  if (Function)
    Routine = Create ? static_cast<TVODRoutine*>(Db.BeginCreateFunction(Root->Name))
                     : static_cast<TVODRoutine*>(Db.BeginAlterFunction(Root->Name));
  else
    Routine = Create ? static_cast<TVODRoutine*>(Db.BeginCreateProcedure(Root->Name))
                     : static_cast<TVODRoutine*>(Db.BeginAlterProcedure(Root->Name));
  TVODCatalogChangeScope Scope([&] {
    if (Function && Create) Db.CancelCreateFunction(static_cast<TVODFunction*>(Routine));
    else if (Function) Db.CancelAlterFunction(static_cast<TVODFunction*>(Routine));
    else if (Create) Db.CancelCreateProcedure(static_cast<TVODProcedure*>(Routine));
    else Db.CancelAlterProcedure(static_cast<TVODProcedure*>(Routine));
  });
  Routine->Definition().SetExpression(Token->TokenConstant);
  // Parameters, result and module are built from the routine's own token, while the definition
  // text comes from the statement's token.
  Routine->BuildParams(*Root);
  Routine->BuildResultParam(*Root);
  Routine->BuildModule(*Root);
  if (TVODExprToken* Description = TReader::Arg(Token, routine_def_slot::Description))
    Routine->SetDescription(R.Text(Description));
  if (TVODExprToken* Version = TReader::Arg(Token, routine_def_slot::Version))
    Routine->SetUserVersion(R.Value(Version)->AsCurrency());
  if (TVODExprToken* Attributes = TReader::Arg(Token, routine_def_slot::Attributes))
    Routine->SetAttributes(R.Text(Attributes));
  Scope.End([&] {
    if (Function && Create) Db.EndCreateFunction(static_cast<TVODFunction*>(Routine));
    else if (Function) Db.EndAlterFunction(static_cast<TVODFunction*>(Routine));
    else if (Create) Db.EndCreateProcedure(static_cast<TVODProcedure*>(Routine));
    else Db.EndAlterProcedure(static_cast<TVODProcedure*>(Routine));
  });
}

}  // namespace

TVODExprToken* TVODLocalExprEvaluator::CatalogCreateOrAlter(TVODExprToken* Token) {
  const bool Create = Token->TokenOperator == toCREATE;
  TVODCatalogChanges* Db = nullptr;
  // Finding the database is a run of its own because there is no database to log to until it
  // succeeds. The second run logs to the one found here.
  LoggedRun(nullptr, 0, [&] { Db = &CatalogChangesFor(Token); });
  LoggedRun(Db, FunctionCodeOf(VerbOf(*Token), Token->TokenID), [&] {
    // The token's ID is the object kind, and it selects both the function code and the case below.
    // Tables, views and the rest each begin and end their own change, so nothing is open between
    // the cases.
    TReader R(*this, *Db);
    switch (Token->TokenID) {
      case object_kind::Table:
        CreateOrAlterTable(R, Token, Create);
        break;
      case object_kind::Index:
      case object_kind::TextIndex:
        CreateOrAlterIndex(R, Token, Create, Token->TokenID == object_kind::TextIndex);
        break;
      case object_kind::Trigger:
        CreateOrAlterTrigger(R, Token, Create);
        break;
      case object_kind::View:
        CreateOrAlterView(R, Token, Create);
        break;
      case object_kind::Function:
      case object_kind::Procedure:
        CreateOrAlterRoutine(R, Token, Create, Token->TokenID == object_kind::Function);
        break;
      default:
        RaiseNoHandler(Token);
    }
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::CatalogDropOrRename(TVODExprToken* Token) {
  const bool Drop = Token->TokenOperator == toDROP;
  TVODCatalogChanges* Db = nullptr;
  LoggedRun(nullptr, 0, [&] { Db = &CatalogChangesFor(Token); });
  // The argument is used without a test, so each case may only ask for slots its statement is sure
  // to have.
  auto Name = [Token](int32_t Index) { return TReader::Arg(Token, Index)->Name; };
  LoggedRun(Db, FunctionCodeOf(VerbOf(*Token), Token->TokenID), [&] {
    switch (Token->TokenID) {
      case object_kind::Table:
        if (Drop) Db->DropTable(Name(0));
        else Db->RenameTable(Name(0), Name(1));
        break;
      case object_kind::Index:
        // The statement names the index first and its table second, while the database takes the
        // table first, hence the swapped numbers. A rename has the new name in slot 2.
        if (Drop) Db->DropIndex(Name(1), Name(0));
        else Db->RenameIndex(Name(1), Name(0), Name(2));
        break;
      case object_kind::Trigger:
        // A dropped trigger has its table in slot 2 and its own name in slot 0; a rename lays its
        // arguments out differently and uses named slots.
        if (Drop) Db->DropTrigger(Name(2), Name(0));
        else
          Db->RenameTrigger(Name(rename_trigger_slot::Table), Name(rename_trigger_slot::Trigger),
                            Name(rename_trigger_slot::NewName));
        break;
      case object_kind::View:
        if (Drop) Db->DropView(Name(0));
        else Db->RenameView(Name(0), Name(1));
        break;
      case object_kind::Function:
        if (Drop) Db->DropFunction(Name(0));
        else Db->RenameFunction(Name(0), Name(1));
        break;
      case object_kind::Procedure:
        if (Drop) Db->DropProcedure(Name(0));
        else Db->RenameProcedure(Name(0), Name(1));
        break;
      default:
        RaiseNoHandler(Token);
    }
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::CatalogSwitchTriggers(TVODExprToken* Token) {
  const bool Enable = Token->TokenOperator == toENABLE;
  TVODCatalogChanges* Db = nullptr;
  LoggedRun(nullptr, 0, [&] { Db = &CatalogChangesFor(Token); });
  LoggedRun(Db, Enable ? 155 : 156, [&] {
    const std::u16string Table = TReader::Arg(Token, 2)->Name;
    TVODExprToken* Trigger = TReader::Arg(Token, 0);
    // A statement without a trigger name switches all triggers of the table; the name is in slot 0
    // and the table in slot 2 either way.
    if (Trigger != nullptr) {
      if (Enable) Db->EnableTrigger(Table, Trigger->Name);
      else Db->DisableTrigger(Table, Trigger->Name);
    } else if (Enable) {
      Db->EnableTriggers(Table);
    } else {
      Db->DisableTriggers(Table);
    }
  });
  return nullptr;
}

// EMPTY TABLE name [IGNORE CONSTRAINTS]: the answer is False when the
// session's progress handler stopped it.
TVODExprToken* TVODLocalExprEvaluator::CatalogEmptyTable(TVODExprToken* Token) {
  TVODCatalogChanges* Db = nullptr;
  LoggedRun(nullptr, 0, [&] { Db = &CatalogChangesFor(Token); });
  LoggedRun(Db, 129, [&] {
    // The result goes into the evaluator's context rather than a returned token. The second
    // argument stands for IGNORE CONSTRAINTS by its mere presence and is not evaluated.
    Ctx().StatementResult = Db->EmptyTable(TReader::Arg(Token, 0)->Name, TReader::Arg(Token, 1) != nullptr);
  });
  return nullptr;
}
