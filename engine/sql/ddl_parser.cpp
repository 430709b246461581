// CREATE, ALTER, DROP and RENAME: the object dispatch and the definitions of
// tables, views, indexes, text indexes, triggers, functions and procedures.

#include <utility>

#include "engine/foundation/data_types.h"
#include "engine/sql/compiled_expr.h"
#include "engine/sql/statement_parser.h"

namespace {

constexpr std::u16string_view kCreateObjects =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, INDEX, TEXT INDEX, "
    u"TRIGGER, FUNCTION, PROCEDURE, STORE";
constexpr std::u16string_view kAlterObjects =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, "
    u"PROCEDURE, STORE";
constexpr std::u16string_view kRenameObjects =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, "
    u"PROCEDURE, STORE, FILE";

// The table-option words that end a column's constraint list.
constexpr std::u16string_view kColumnStops[] = {u"DESCRIPTION", u"VERSION", u"READONLY", u"READWRITE",
                                                u"ENCRYPTED",   u"UNENCRYPTED", u"INDEX", u"BLOB",
                                                u"PUBLISH",     u"MAX",     u"ATTRIBUTES"};

constexpr std::u16string_view kConstraintWords[] = {u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"FOREIGN", u"CHECK"};

constexpr std::u16string_view kLikeOptions[] = {u"IDENTITY", u"DEFAULTS", u"GENERATED",
                                                u"CONSTRAINTS", u"INDEXES", u"TRIGGERS"};

template <size_t N>
bool IsAny(const TVODExprParser& Parser, const std::u16string_view (&Words)[N]) {
  for (std::u16string_view Word : Words) {
    if (Parser.IsKeyword(Word)) return true;
  }
  return false;
}

// Appends Name to a ", "-separated list.
void JoinNameList(std::u16string& List, std::u16string_view Name) {
  if (!List.empty()) List += u", ";
  List += Name;
}

std::u16string DoubleQuoted(const std::u16string& Name) {
  std::u16string Result = u"\"";
  for (char16_t C : Name) {
    Result += C;
    if (C == u'"') Result += C;
  }
  return Result + u"\"";
}

// The routine kinds named after CREATE or ALTER, with their name nodes.
struct NamedKind {
  std::u16string_view Word;
  int32_t Kind;
  TVODTokenType Type;
};

constexpr NamedKind kNamedKinds[] = {
    {u"DATABASE", object_kind::Database, ttDATABASE}, {u"USER", object_kind::User, ttUSER},
    {u"ROLE", object_kind::Role, ttROLE},             {u"JOB", object_kind::Job, ttJOB},
    {u"MODULE", object_kind::Module, ttMODULE},       {u"MIGRATOR", object_kind::Migrator, ttMIGRATOR},
    {u"TABLE", object_kind::Table, ttTABLE},          {u"VIEW", object_kind::View, ttVIEW},
    {u"INDEX", object_kind::Index, ttINDEX},          {u"TRIGGER", object_kind::Trigger, ttTRIGGER},
    {u"FUNCTION", object_kind::Function, ttFUNCTION}, {u"PROCEDURE", object_kind::Procedure, ttPROCEDURE},
    {u"STORE", object_kind::Store, ttSTORE},
};

}  // namespace

// ---------------------------------------------------------------------------
// Verb dispatch

TVODExprTokenPtr TVODStatementParser::ParseCreate(TVODParseOptions Options) {
  TVODExprTokenPtr Statement = NewStatement(toCREATE);
  NextToken();
  auto Is = [this](std::u16string_view Word) { return SkipKeyword(Word); };
  if (Is(u"DATABASE")) {
    Statement->TokenID = object_kind::Database;
    ParseDatabaseDefinition(*Statement);
  } else if (Is(u"USER")) {
    Statement->TokenID = object_kind::User;
    ParseUserDefinition(*Statement);
  } else if (Is(u"ROLE")) {
    Statement->TokenID = object_kind::Role;
    ParseRoleDefinition(*Statement);
  } else if (Is(u"JOB")) {
    Statement->TokenID = object_kind::Job;
    ParseJob(*Statement, Options);
  } else if (Is(u"MODULE")) {
    Statement->TokenID = object_kind::Module;
    ParseModuleDefinition(*Statement);
  } else if (Is(u"WORD")) {
    ReadKeyword(u"GENERATOR");
    Statement->TokenID = object_kind::WordGenerator;
    ParseModuleObjectDefinition(*Statement, ttWORDGEN, true);
  } else if (Is(u"MIGRATOR")) {
    Statement->TokenID = object_kind::Migrator;
    ParseModuleObjectDefinition(*Statement, ttMIGRATOR, true);
  } else if (Is(u"TEMPORARY")) {
    ReadKeyword(u"TABLE");
    Statement->TokenID = object_kind::Table;
    ParseCreateTable(*Statement, Options, true);
  } else if (Is(u"TABLE")) {
    Statement->TokenID = object_kind::Table;
    ParseCreateTable(*Statement, Options, false);
  } else if (Is(u"VIEW")) {
    Statement->TokenID = object_kind::View;
    ParseView(*Statement, Options);
  } else if (Is(u"INDEX")) {
    Statement->TokenID = object_kind::Index;
    ParseIndex(*Statement, Options);
  } else if (Is(u"TEXT")) {
    if (Is(u"INDEX")) {
      Statement->TokenID = object_kind::TextIndex;
      ParseTextIndex(*Statement, Options);
    } else if (Is(u"FILTER")) {
      Statement->TokenID = object_kind::TextFilter;
      ParseTextFilterDefinition(*Statement, true);
    } else {
      ExpectedItem(u"INDEX, FILTER");
    }
  } else if (Is(u"TRIGGER")) {
    Statement->TokenID = object_kind::Trigger;
    ParseTrigger(*Statement, Options);
  } else if (Is(u"FUNCTION")) {
    Statement->TokenID = object_kind::Function;
    ParseRoutineDefinition(*Statement, Options, true);
  } else if (Is(u"PROCEDURE")) {
    Statement->TokenID = object_kind::Procedure;
    ParseRoutineDefinition(*Statement, Options, false);
  } else if (Is(u"STORE")) {
    Statement->TokenID = object_kind::Store;
    ParseStoreDefinition(*Statement);
  } else {
    ExpectedItem(kCreateObjects);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseAlter(TVODParseOptions Options) {
  TVODExprTokenPtr Statement = NewStatement(toALTER);
  NextToken();
  auto Is = [this](std::u16string_view Word) { return SkipKeyword(Word); };
  if (Is(u"DATABASE")) {
    Statement->TokenID = object_kind::Database;
    ParseDatabaseDefinition(*Statement);
  } else if (Is(u"USER")) {
    Statement->TokenID = object_kind::User;
    ParseUserDefinition(*Statement);
  } else if (Is(u"ROLE")) {
    Statement->TokenID = object_kind::Role;
    ParseRoleDefinition(*Statement);
  } else if (Is(u"JOB")) {
    Statement->TokenID = object_kind::Job;
    ParseJob(*Statement, Options);
  } else if (Is(u"MODULE")) {
    Statement->TokenID = object_kind::Module;
    ParseModuleDefinition(*Statement);
  } else if (Is(u"TEXT")) {
    if (Is(u"INDEX")) {
      Statement->TokenID = object_kind::TextIndex;
      ParseTextIndex(*Statement, Options);
    } else if (Is(u"FILTER")) {
      Statement->TokenID = object_kind::TextFilter;
      ParseTextFilterDefinition(*Statement, false);
    } else {
      ExpectedItem(u"INDEX, FILTER");
    }
  } else if (Is(u"WORD")) {
    ReadKeyword(u"GENERATOR");
    Statement->TokenID = object_kind::WordGenerator;
    ParseModuleObjectDefinition(*Statement, ttWORDGEN, false);
  } else if (Is(u"MIGRATOR")) {
    Statement->TokenID = object_kind::Migrator;
    ParseModuleObjectDefinition(*Statement, ttMIGRATOR, false);
  } else if (Is(u"TABLE")) {
    Statement->TokenID = object_kind::Table;
    ParseAlterTable(*Statement, Options);
  } else if (Is(u"VIEW")) {
    Statement->TokenID = object_kind::View;
    ParseView(*Statement, Options);
  } else if (Is(u"INDEX")) {
    Statement->TokenID = object_kind::Index;
    ParseIndex(*Statement, Options);
  } else if (Is(u"TRIGGER")) {
    Statement->TokenID = object_kind::Trigger;
    ParseTrigger(*Statement, Options);
  } else if (Is(u"FUNCTION")) {
    Statement->TokenID = object_kind::Function;
    ParseRoutineDefinition(*Statement, Options, true);
  } else if (Is(u"PROCEDURE")) {
    Statement->TokenID = object_kind::Procedure;
    ParseRoutineDefinition(*Statement, Options, false);
  } else if (Is(u"STORE")) {
    Statement->TokenID = object_kind::Store;
    ParseStoreDefinition(*Statement);
  } else {
    ExpectedItem(kAlterObjects);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseDrop(TVODParseOptions Options) {
  TVODExprTokenPtr Statement = NewStatement(toDROP);
  NextToken();
  const TVODParseOptions TableOptions = Options - poAllowSchemaQualifier;
  if (SkipKeyword(u"TEXT")) {
    ReadKeyword(u"FILTER");
    Statement->TokenID = object_kind::TextFilter;
    Statement->AddArgument(ParseObjectName(ttTEXTFILTER));
    return Statement;
  }
  if (SkipKeyword(u"WORD")) {
    ReadKeyword(u"GENERATOR");
    Statement->TokenID = object_kind::WordGenerator;
    Statement->AddArgument(ParseObjectName(ttWORDGEN));
    return Statement;
  }
  const NamedKind* Found = nullptr;
  for (const NamedKind& K : kNamedKinds) {
    if (IsKeyword(K.Word)) Found = &K;
  }
  if (Found == nullptr) ExpectedItem(kAlterObjects);
  NextToken();
  Statement->TokenID = Found->Kind;
  switch (Found->Type) {
    case ttDATABASE:
    case ttSTORE:
      Statement->AddArgument(ParseObjectName(Found->Type));
      if (SkipKeyword(u"KEEP")) {
        ReadKeyword(u"CONTENTS");
        Statement->AddArgument(NewFlag());
      } else {
        Statement->AddArgument(nullptr);
      }
      break;
    case ttTABLE:
      Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
      break;
    case ttINDEX:
      Statement->AddArgument(ParseObjectName(ttINDEX));
      ReadKeyword(u"FROM");
      Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
      break;
    case ttTRIGGER:
      Statement->AddArgument(ParseObjectName(ttTRIGGER));
      Statement->AddArgument(nullptr);
      ReadKeyword(u"FROM");
      Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
      break;
    default:
      Statement->AddArgument(ParseObjectName(Found->Type));
      break;
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseRename(TVODParseOptions Options) {
  TVODExprTokenPtr Statement = NewStatement(toRENAME);
  NextToken();
  const TVODParseOptions TableOptions = Options - poAllowSchemaQualifier;
  TVODTokenType Type = ttNONE;
  if (SkipKeyword(u"TEXT")) {
    ReadKeyword(u"FILTER");
    Statement->TokenID = object_kind::TextFilter;
    Type = ttTEXTFILTER;
  } else if (SkipKeyword(u"WORD")) {
    ReadKeyword(u"GENERATOR");
    Statement->TokenID = object_kind::WordGenerator;
    Type = ttWORDGEN;
  } else if (SkipKeyword(u"FILE")) {
    Statement->TokenOperator = toRENAMEFILE;
    return ParseRenameFile(std::move(Statement));
  } else {
    for (const NamedKind& K : kNamedKinds) {
      if (IsKeyword(K.Word)) {
        Statement->TokenID = K.Kind;
        Type = K.Type;
      }
    }
    if (Type == ttNONE) ExpectedItem(kRenameObjects);
    NextToken();
  }
  switch (Type) {
    case ttTABLE:
      Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
      ReadKeyword(u"TO");
      Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
      break;
    case ttINDEX:
      Statement->AddArgument(ParseObjectName(ttINDEX));
      ReadKeyword(u"ON");
      Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
      ReadKeyword(u"TO");
      Statement->AddArgument(ParseObjectName(ttINDEX));
      break;
    case ttTRIGGER:
      Statement->SetArgument(rename_trigger_slot::Trigger, ParseObjectName(ttTRIGGER));
      ReadKeyword(u"ON");
      Statement->SetArgument(rename_trigger_slot::Table, ParseDDLTableName(TableOptions, u""));
      ReadKeyword(u"TO");
      Statement->SetArgument(rename_trigger_slot::NewName, ParseObjectName(ttTRIGGER));
      break;
    default:
      Statement->AddArgument(ParseObjectName(Type));
      ReadKeyword(u"TO");
      Statement->AddArgument(ParseObjectName(Type));
      break;
  }
  return Statement;
}

// ---------------------------------------------------------------------------
// Tables

void TVODStatementParser::ParseCreateTable(TVODExprToken& Statement, TVODParseOptions Options, bool Temporary) {
  TVODExprTokenPtr Table = ParseDDLTableName(Options - poAllowSchemaQualifier, u"");
  Table->TokenID = Temporary ? 1 : 0;
  Statement.SetArgument(table_def_slot::Table, std::move(Table));
  if (SkipKeyword(u"AS")) {
    TVODExprTokenPtr AsClause = NewToken(ttCLAUSE);
    const bool Parenthesised = SkipToken(u'(');
    StartLiteral();
    TVODExprTokenPtr Query = ParseQuery(Options + poNoOrderBy + poNoRange - poAllowInto);
    Query->TokenConstant = EndLiteral();
    if (Parenthesised) {
      Query->Parentheses = true;
      ReadToken(u')');
    }
    AsClause->AddArgument(std::move(Query));
    ReadKeyword(u"WITH");
    if (SkipKeyword(u"NO")) {
      ReadKeyword(u"DATA");
      AsClause->AddArgument(nullptr);
    } else {
      ReadKeyword(u"DATA");
      AsClause->AddArgument(NewFlag());
    }
    Statement.SetArgument(table_def_slot::AsQuery, std::move(AsClause));
    Statement.SetArgument(table_def_slot::FromUpdates, nullptr);
    Statement.SetArgument(table_def_slot::Elements, NewToken(ttCLAUSE));
  } else if (SkipKeyword(u"FROM")) {
    TVODExprTokenPtr FromClause = NewToken(ttCLAUSE);
    ReadKeyword(u"UPDATES");
    FromClause->AddArgument(ParseObjectName(ttUPDATES));
    ReadKeyword(u"IN");
    ReadKeyword(u"STORE");
    FromClause->AddArgument(ParseObjectName(ttSTORE));
    Statement.SetArgument(table_def_slot::AsQuery, nullptr);
    Statement.SetArgument(table_def_slot::FromUpdates, std::move(FromClause));
    Statement.SetArgument(table_def_slot::Elements, NewToken(ttCLAUSE));
  } else {
    ReadToken(u'(');
    TVODExprTokenPtr Elements = NewToken(ttCLAUSE);
    do {
      TVODExprTokenPtr Add = NewToken(ttCLAUSE, toADD);
      Add->AddArgument(ParseTableElement(Options));
      Elements->AddArgument(std::move(Add));
    } while (SkipToken(u','));
    ReadToken(u')');
    Statement.SetArgument(table_def_slot::AsQuery, nullptr);
    Statement.SetArgument(table_def_slot::FromUpdates, nullptr);
    Statement.SetArgument(table_def_slot::Elements, std::move(Elements));
  }
  ParseTableOptions(Statement);
}

TVODExprTokenPtr TVODStatementParser::ParseTableElement(TVODParseOptions Options) {
  if (IsAny(*this, kConstraintWords)) {
    TVODExprTokenPtr Constraint = ParseConstraint(Options + poColumnsRequired);
    ParseTableConstraintTail(*Constraint);
    return Constraint;
  }
  if (SkipKeyword(u"LIKE")) return ParseLikeTable(Options);
  TVODExprTokenPtr Column = ParseObjectName(ttCOLUMN);
  ParseColumnDefinition(*Column, Options, false);
  return Column;
}

TVODExprTokenPtr TVODStatementParser::ParseLikeTable(TVODParseOptions Options) {
  TVODExprTokenPtr Table = ParseDDLTableName(Options, u"");
  Table->SetNumArguments(like_slot::Count);
  auto NotYetIncluded = [&Table]() {
    std::u16string List;
    for (int32_t I = 0; I < like_slot::Count; ++I) {
      if (Table->Argument(I) == nullptr) JoinNameList(List, kLikeOptions[I]);
    }
    return List;
  };
  auto AnyOpen = [&Table]() {
    for (int32_t I = 0; I < like_slot::Count; ++I) {
      if (Table->Argument(I) == nullptr) return true;
    }
    return false;
  };
  auto OptionIndex = [this]() {
    for (int32_t I = 0; I < like_slot::Count; ++I) {
      if (IsKeyword(kLikeOptions[I])) return I;
    }
    return -1;
  };
  while (AnyOpen() && (IsKeyword(u"INCLUDING") || IsKeyword(u"EXCLUDING"))) {
    const bool Including = IsKeyword(u"INCLUDING");
    NextToken();
    const int32_t I = OptionIndex();
    if (I < 0 || (Including && Table->Argument(I) != nullptr)) ExpectedItem(NotYetIncluded());
    if (Including) Table->SetArgument(I, NewFlag());
    NextToken();
  }
  return Table;
}

void TVODStatementParser::ParseColumnDefinition(TVODExprToken& Column, TVODParseOptions Options, bool InAlter) {
  TVODExprTokenPtr Type = NewToken(ttDATATYPE);
  ParseDataType(*Type, Options, TVODTypeUse::ColumnDefinition);
  Column.SetArgument(column_slot::DataType, std::move(Type));

  if (SkipKeyword(u"COMPRESSION")) {
    TVODExprTokenPtr Compression = NewToken(ttCLAUSE);
    Compression->AddArgument(Primary());
    Column.SetArgument(column_slot::Compression, std::move(Compression));
  } else {
    Column.SetArgument(column_slot::Compression, nullptr);
  }

  if (IsKeyword(u"GENERATED") || IsKeyword(u"COMPUTED")) {
    Column.SetArgument(column_slot::Default, ParseGeneration());
  } else if (SkipKeyword(u"DEFAULT")) {
    Column.SetArgument(column_slot::Default, ParseDefault());
  } else {
    Column.SetArgument(column_slot::Default, nullptr);
  }

  if (SkipKeyword(u"NOT")) {
    ReadKeyword(u"NULL");
    TVODExprTokenPtr NotNull = NewToken(ttCLAUSE);
    if (TVODExprTokenPtr Error = ParseErrorClause()) {
      NotNull->AddArgument(Error->ReleaseArgument(0));
      NotNull->AddArgument(Error->ReleaseArgument(1));
    } else {
      NotNull->SetNumArguments(2);
    }
    Column.SetArgument(column_slot::NotNull, std::move(NotNull));
  } else {
    Column.SetArgument(column_slot::NotNull, nullptr);
  }

  auto Stops = [&]() {
    return IsAny(*this, kColumnStops) || (InAlter && IsKeyword(u"AT")) || IsToken(u',') || IsToken(u')') ||
           AtLineTerm() || Token() == tkEnd;
  };
  if (Stops()) {
    Column.SetArgument(column_slot::Constraints, nullptr);
  } else {
    TVODExprTokenPtr Constraints = NewToken(ttCLAUSE);
    const TVODParseOptions ConstraintOptions = Options - poColumnsRequired + poColumnsNotAllowed;
    while (!Stops()) {
      TVODExprTokenPtr Constraint = ParseConstraint(ConstraintOptions);
      Constraint->SetArgument(constraint_slot::Error, ParseErrorClause());
      Constraints->AddArgument(std::move(Constraint));
    }
    Column.SetArgument(column_slot::Constraints, std::move(Constraints));
  }

  Column.SetArgument(column_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Column.SetArgument(column_slot::Position, nullptr);
  Column.SetArgument(column_slot::RestartWith, nullptr);
}

TVODExprTokenPtr TVODStatementParser::ParseGeneration() {
  if (SkipKeyword(u"COMPUTED")) {
    ReadKeyword(u"ALWAYS");
    ReadKeyword(u"AS");
    TVODExprTokenPtr Clause = NewToken(ttCLAUSE, toCOMPUTED);
    StartLiteral();
    Clause->AddArgument(ParseOrExpr({poCheckForNotNull, poNoUDFs}));
    Clause->TokenConstant = EndLiteral();
    return Clause;
  }
  NextToken();
  TVODTokenOperator Op = toIDENTITY;
  if (SkipKeyword(u"ALWAYS")) {
    ReadKeyword(u"AS");
    if (!IsKeyword(u"IDENTITY")) {
      TVODExprTokenPtr Clause = NewToken(ttCLAUSE, toGENERATED);
      StartLiteral();
      Clause->AddArgument(ParseOrExpr({poCheckForNotNull}));
      Clause->TokenConstant = EndLiteral();
      return Clause;
    }
  } else if (SkipKeyword(u"BY")) {
    ReadKeyword(u"DEFAULT");
    ReadKeyword(u"AS");
    Op = toDEFAULTIDENTITY;
  } else {
    ExpectedItem(u"ALWAYS, BY");
  }
  TVODExprTokenPtr Clause = NewToken(ttCLAUSE, Op);
  ReadKeyword(u"IDENTITY");
  if (SkipToken(u'(')) {
    ReadKeyword(u"START");
    ReadKeyword(u"WITH");
    Clause->AddArgument(Primary());
    if (SkipToken(u',')) {
      ReadKeyword(u"INCREMENT");
      ReadKeyword(u"BY");
      Clause->AddArgument(Primary());
    }
    ReadToken(u')');
  } else {
    Clause->SetNumArguments(2);
  }
  return Clause;
}

// The default follows DEFAULT (or SET in ALTER COLUMN); its source text is
// kept so the catalog can show and re-parse it.
TVODExprTokenPtr TVODStatementParser::ParseDefault() {
  TVODExprTokenPtr Clause = NewToken(ttCLAUSE, toDEFAULT);
  StartLiteral();
  TVODExprTokenPtr Value = ParseAdditive(TVODParseOptions{});
  Clause->TokenConstant = EndLiteral();
  // The scanner starts a binary literal at its quote, so the X is not in
  // the captured text.
  if (Value->DataType() == kTypeByte) Clause->TokenConstant = u"X" + Clause->TokenConstant;
  Clause->AddArgument(std::move(Value));
  return Clause;
}

TVODExprTokenPtr TVODStatementParser::ParseErrorClause() {
  if (!SkipKeyword(u"ERROR")) return nullptr;
  TVODExprTokenPtr Clause = NewToken(ttCLAUSE);
  ReadKeyword(u"CODE");
  Clause->AddArgument(Primary());
  ReadKeyword(u"MESSAGE");
  Clause->AddArgument(Primary());
  return Clause;
}

TVODExprTokenPtr TVODStatementParser::ParseConstraint(TVODParseOptions Options) {
  TVODExprTokenPtr Constraint = NewToken(ttCONSTRAINT);
  if (SkipKeyword(u"CONSTRAINT")) {
    TVODExprTokenPtr Name = ParseObjectName(ttCONSTRAINT);
    Constraint->Name = Name->Name;
  }
  ParseConstraintBody(*Constraint, Options);
  return Constraint;
}

void TVODStatementParser::ParseConstraintBody(TVODExprToken& Constraint, TVODParseOptions Options) {
  const TVODParseOptions TableOptions = Options - poAllowSchemaQualifier;
  auto References = [&]() {
    ReadKeyword(u"REFERENCES");
    Constraint.SetArgument(constraint_slot::ReferencedTable, ParseDDLTableName(TableOptions, u""));
    Constraint.SetArgument(constraint_slot::ReferencedColumns,
                           ParseColumnList(Options + poColumnsRequired - poColumnsNotAllowed));
    ParseReferentialActions(Constraint);
  };
  if (SkipKeyword(u"PRIMARY")) {
    ReadKeyword(u"KEY");
    Constraint.TokenOperator = toPRIMARYKEY;
    Constraint.SetArgument(constraint_slot::Columns, ParseColumnList(Options));
    Constraint.SetNumArguments(constraint_slot::BodyCount);
  } else if (SkipKeyword(u"UNIQUE")) {
    Constraint.TokenOperator = toUNIQUE;
    Constraint.SetArgument(constraint_slot::Columns, ParseColumnList(Options));
    Constraint.SetNumArguments(constraint_slot::BodyCount);
  } else if (SkipKeyword(u"FOREIGN")) {
    ReadKeyword(u"KEY");
    Constraint.TokenOperator = toFOREIGNKEY;
    Constraint.SetArgument(constraint_slot::Columns, ParseColumnList(Options));
    References();
  } else if (!Options.Has(poColumnsRequired) && IsKeyword(u"REFERENCES")) {
    Constraint.TokenOperator = toFOREIGNKEY;
    Constraint.SetArgument(constraint_slot::Columns, nullptr);
    References();
  } else if (SkipKeyword(u"CHECK")) {
    Constraint.TokenOperator = toCHECK;
    StartLiteral();
    Constraint.SetArgument(constraint_slot::Check, ParseOrExpr(TVODParseOptions{}));
    Constraint.TokenConstant = EndLiteral();
    Constraint.SetNumArguments(constraint_slot::BodyCount);
  } else {
    ExpectedItem(u"PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK");
  }
}

void TVODStatementParser::ParseTableConstraintTail(TVODExprToken& Constraint) {
  Constraint.SetArgument(constraint_slot::Error, ParseErrorClause());
  Constraint.SetArgument(constraint_slot::Description, OptionalPrimary(u"DESCRIPTION"));
}

TVODExprTokenPtr TVODStatementParser::ParseColumnList(TVODParseOptions Options) {
  if (Options.Has(poColumnsNotAllowed)) return nullptr;
  if (!Options.Has(poColumnsRequired) && !IsToken(u'(')) return nullptr;
  ReadToken(u'(');
  TVODExprTokenPtr List = NewToken(ttCLAUSE);
  do {
    List->AddArgument(ParseObjectName(ttCOLUMN));
  } while (SkipToken(u','));
  ReadToken(u')');
  return List;
}

void TVODStatementParser::ParseReferentialActions(TVODExprToken& Constraint) {
  TVODExprTokenPtr OnUpdate;
  TVODExprTokenPtr OnDelete;
  if (SkipKeyword(u"ON")) {
    if (SkipKeyword(u"UPDATE")) {
      OnUpdate = ParseReferentialAction();
      if (SkipKeyword(u"ON")) {
        ReadKeyword(u"DELETE");
        OnDelete = ParseReferentialAction();
      }
    } else if (SkipKeyword(u"DELETE")) {
      OnDelete = ParseReferentialAction();
    } else {
      ExpectedItem(u"UPDATE, DELETE");
    }
  }
  Constraint.SetArgument(constraint_slot::OnUpdate, std::move(OnUpdate));
  Constraint.SetArgument(constraint_slot::OnDelete, std::move(OnDelete));
}

TVODExprTokenPtr TVODStatementParser::ParseReferentialAction() {
  if (IsKeyword(u"CASCADE") || IsKeyword(u"RESTRICT")) {
    TVODExprTokenPtr Action = NewToken(ttCLAUSE, IsKeyword(u"CASCADE") ? toCASCADE : toRESTRICT);
    NextToken();
    return Action;
  }
  if (SkipKeyword(u"SET")) {
    TVODTokenOperator Op = toNONE;
    if (IsKeyword(u"NULL")) {
      Op = toSETNULL;
    } else if (IsKeyword(u"DEFAULT")) {
      Op = toSETDEFAULT;
    } else {
      ExpectedItem(u"NULL, DEFAULT");
    }
    TVODExprTokenPtr Action = NewToken(ttCLAUSE, Op);
    NextToken();
    return Action;
  }
  if (SkipKeyword(u"NO")) {
    ReadKeyword(u"ACTION");
    return nullptr;
  }
  ExpectedItem(u"CASCADE, SET, RESTRICT, NO");
}

void TVODStatementParser::ParseTableOptions(TVODExprToken& Statement) {
  Statement.SetArgument(table_def_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement.SetArgument(table_def_slot::Version, OptionalPrimary(u"VERSION"));
  if (IsKeyword(u"READONLY") || IsKeyword(u"READWRITE")) {
    Statement.SetArgument(table_def_slot::ReadOnly, NewBoolean(IsKeyword(u"READONLY")));
    NextToken();
  } else {
    Statement.SetArgument(table_def_slot::ReadOnly, nullptr);
  }
  if (IsKeyword(u"ENCRYPTED") || IsKeyword(u"UNENCRYPTED")) {
    Statement.SetArgument(table_def_slot::Encrypted, NewBoolean(IsKeyword(u"ENCRYPTED")));
    NextToken();
  } else {
    Statement.SetArgument(table_def_slot::Encrypted, nullptr);
  }
  auto SizeOption = [this](std::u16string_view First, std::u16string_view Second) -> TVODExprTokenPtr {
    if (!SkipKeyword(First)) return nullptr;
    ReadKeyword(Second);
    ReadKeyword(u"SIZE");
    return Primary();
  };
  Statement.SetArgument(table_def_slot::IndexPageSize, SizeOption(u"INDEX", u"PAGE"));
  Statement.SetArgument(table_def_slot::BlobBlockSize, SizeOption(u"BLOB", u"BLOCK"));

  TVODExprTokenPtr PublishBlock;
  TVODExprTokenPtr PublishCompression;
  if (SkipKeyword(u"PUBLISH")) {
    if (SkipKeyword(u"BLOCK")) {
      ReadKeyword(u"SIZE");
      PublishBlock = Primary();
      if (SkipKeyword(u"PUBLISH")) {
        ReadKeyword(u"COMPRESSION");
        PublishCompression = Primary();
      }
    } else if (SkipKeyword(u"COMPRESSION")) {
      PublishCompression = Primary();
    } else {
      ExpectedItem(u"BLOCK, COMPRESSION");
    }
  }
  Statement.SetArgument(table_def_slot::PublishBlockSize, std::move(PublishBlock));
  Statement.SetArgument(table_def_slot::PublishCompression, std::move(PublishCompression));

  constexpr std::u16string_view kBuffers[] = {u"ROW", u"INDEX", u"BLOB", u"PUBLISH"};
  TVODExprTokenPtr Buffers[4];
  auto AnyOpen = [&Buffers]() { return !Buffers[0] || !Buffers[1] || !Buffers[2] || !Buffers[3]; };
  while (AnyOpen() && SkipKeyword(u"MAX")) {
    int32_t Found = -1;
    for (int32_t I = 0; I < 4 && Found < 0; ++I) {
      if (!Buffers[I] && IsKeyword(kBuffers[I])) Found = I;
    }
    if (Found < 0) {
      std::u16string Expected;
      for (int32_t I = 0; I < 4; ++I) {
        if (!Buffers[I]) {
          JoinNameList(Expected, kBuffers[I]);
          break;
        }
      }
      ExpectedItem(Expected);
    }
    NextToken();
    ReadKeyword(u"BUFFER");
    ReadKeyword(u"SIZE");
    Buffers[Found] = Primary();
  }
  for (int32_t I = 0; I < 4; ++I) Statement.SetArgument(table_def_slot::MaxRowBufferSize + I, std::move(Buffers[I]));
  Statement.SetArgument(table_def_slot::Attributes, OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseAlterTable(TVODExprToken& Statement, TVODParseOptions Options) {
  Statement.SetArgument(table_def_slot::Table, ParseDDLTableName(Options - poAllowSchemaQualifier, u""));
  Statement.SetArgument(table_def_slot::AsQuery, nullptr);
  Statement.SetArgument(table_def_slot::FromUpdates, nullptr);
  TVODExprTokenPtr Alterations = NewToken(ttCLAUSE);
  auto AtAlteration = [this]() {
    return IsKeyword(u"ADD") || IsKeyword(u"ALTER") || IsKeyword(u"RENAME") || IsKeyword(u"DROP");
  };
  if (AtAlteration()) {
    Alterations->AddArgument(ParseAlteration(Options));
    while (SkipToken(u',')) {
      if (!AtAlteration()) ExpectedItem(u"ADD, ALTER, RENAME, DROP");
      Alterations->AddArgument(ParseAlteration(Options));
    }
  }
  Statement.SetArgument(table_def_slot::Alterations, std::move(Alterations));
  ParseTableOptions(Statement);
}

TVODExprTokenPtr TVODStatementParser::ParseAlteration(TVODParseOptions Options) {
  TVODTokenOperator Verb = toADD;
  if (IsKeyword(u"ALTER")) {
    Verb = toALTER;
  } else if (IsKeyword(u"RENAME")) {
    Verb = toRENAME;
  } else if (IsKeyword(u"DROP")) {
    Verb = toDROP;
  }
  TVODExprTokenPtr Alteration = NewToken(ttCLAUSE, Verb);
  NextToken();

  if (IsAny(*this, kConstraintWords)) {
    if (Verb == toADD) {
      TVODExprTokenPtr Constraint = ParseConstraint(Options + poColumnsRequired);
      ParseTableConstraintTail(*Constraint);
      Alteration->AddArgument(std::move(Constraint));
      return Alteration;
    }
    ReadKeyword(u"CONSTRAINT");
    TVODExprTokenPtr Constraint = ParseObjectName(ttCONSTRAINT);
    if (Verb == toALTER) {
      if (SkipKeyword(u"AS")) {
        ParseConstraintBody(*Constraint, Options + poColumnsRequired);
        ParseTableConstraintTail(*Constraint);
      } else if (SkipKeyword(u"DESCRIPTION")) {
        Constraint->TokenOperator = toSETDESC;
        Constraint->SetArgument(constraint_slot::Description, Primary());
      } else {
        ExpectedItem(u"AS, DESCRIPTION");
      }
    } else if (Verb == toRENAME) {
      ReadKeyword(u"TO");
      Constraint->AddArgument(ParseObjectName(ttCONSTRAINT));
    }
    Alteration->AddArgument(std::move(Constraint));
    return Alteration;
  }

  SkipKeyword(u"COLUMN");
  TVODExprTokenPtr Column = ParseObjectName(ttCOLUMN);
  if (Verb == toADD) {
    ParseColumnDefinition(*Column, Options, true);
    if (SkipKeyword(u"AT")) Column->SetArgument(column_slot::Position, Primary());
  } else if (Verb == toALTER) {
    if (SkipKeyword(u"AS")) {
      ParseColumnDefinition(*Column, Options, true);
    } else if (SkipKeyword(u"SET")) {
      Column->TokenOperator = toSETDEFAULT;
      Column->SetNumArguments(column_slot::Count);
      Column->SetArgument(column_slot::Default, ParseDefault());
    } else if (SkipKeyword(u"DROP")) {
      ReadKeyword(u"DEFAULT");
      Column->TokenOperator = toDROPDEFAULT;
      Column->SetNumArguments(column_slot::Count);
    } else if (SkipKeyword(u"MOVE")) {
      ReadKeyword(u"TO");
      Column->TokenOperator = toMOVECOLUMN;
      Column->SetNumArguments(column_slot::Count);
      Column->SetArgument(column_slot::Position, Primary());
    } else if (SkipKeyword(u"DESCRIPTION")) {
      Column->TokenOperator = toSETDESC;
      Column->SetNumArguments(column_slot::Count);
      Column->SetArgument(column_slot::Description, Primary());
    } else if (SkipKeyword(u"RESTART")) {
      ReadKeyword(u"WITH");
      Column->TokenOperator = toRESTARTIDENTITY;
      Column->SetNumArguments(column_slot::Count);
      Column->SetArgument(column_slot::RestartWith, Primary());
    } else {
      ExpectedItem(u"SET, DROP, MOVE, DESCRIPTION, RESTART");
    }
  } else if (Verb == toRENAME) {
    ReadKeyword(u"TO");
    Column->AddArgument(ParseObjectName(ttCOLUMN));
  }
  Alteration->AddArgument(std::move(Column));
  return Alteration;
}

// ---------------------------------------------------------------------------
// Views, indexes, text indexes

void TVODStatementParser::ParseView(TVODExprToken& Statement, TVODParseOptions Options) {
  Statement.SetArgument(view_slot::View, ParseObjectName(ttVIEW));
  ReadKeyword(u"AS");
  StartLiteral();
  TVODExprTokenPtr Query = ParseQuery(Options - poAllowParameters - poAllowDatabaseQualifier);
  Statement.TokenConstant = EndLiteral();
  Query->TokenConstant = Statement.TokenConstant;
  Statement.SetArgument(view_slot::Query, std::move(Query));
  if (IsKeyword(u"WITH") || IsKeyword(u"WITHOUT")) {
    Statement.SetArgument(view_slot::CheckOption, NewBoolean(IsKeyword(u"WITH")));
    NextToken();
    ReadKeyword(u"CHECK");
    ReadKeyword(u"OPTION");
  } else {
    Statement.SetArgument(view_slot::CheckOption, nullptr);
  }
  Statement.SetArgument(view_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement.SetArgument(view_slot::Version, OptionalPrimary(u"VERSION"));
  Statement.SetArgument(view_slot::Attributes, OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseIndex(TVODExprToken& Statement, TVODParseOptions Options) {
  Statement.SetArgument(index_slot::Index, ParseObjectName(ttINDEX));
  ReadKeyword(u"ON");
  Statement.SetArgument(index_slot::Table, ParseDDLTableName(Options - poAllowSchemaQualifier, u""));
  ReadToken(u'(');
  TVODExprTokenPtr Columns = NewToken(ttCLAUSE);
  do {
    TVODExprTokenPtr Column = ParseObjectName(ttCOLUMN);
    Column->AddArgument(nullptr);
    if (IsKeyword(u"COLLATE")) {
      TVODExprTokenPtr Collate = NewToken(ttCLAUSE, toCOLLATE);
      NextToken();
      Collate->AddArgument(ParseCollationName());
      Column->AddArgument(std::move(Collate));
    } else {
      Column->AddArgument(nullptr);
    }
    TVODExprTokenPtr Direction;
    if (IsKeyword(u"ASC") || IsKeyword(u"ASCENDING")) {
      Direction = NewToken(ttCLAUSE, toASC);
    } else if (IsKeyword(u"DESC") || IsKeyword(u"DESCENDING")) {
      Direction = NewToken(ttCLAUSE, toDESC);
    }
    if (Direction) NextToken();
    Column->AddArgument(std::move(Direction));
    Columns->AddArgument(std::move(Column));
  } while (SkipToken(u','));
  ReadToken(u')');
  Statement.SetArgument(index_slot::Columns, std::move(Columns));
  Statement.SetArgument(index_slot::Description, OptionalPrimary(u"DESCRIPTION"));
}

void TVODStatementParser::ParseTextIndex(TVODExprToken& Statement, TVODParseOptions Options) {
  Statement.SetArgument(index_slot::Index, ParseObjectName(ttINDEX));
  ReadKeyword(u"ON");
  Statement.SetArgument(index_slot::Table, ParseDDLTableName(Options - poAllowSchemaQualifier, u""));
  ReadToken(u'(');
  TVODExprTokenPtr Columns = NewToken(ttCLAUSE);
  TVODExprTokenPtr Column = ParseObjectName(ttCOLUMN);
  Column->AddArgument(nullptr);
  if (IsKeyword(u"COLLATE")) {
    TVODExprTokenPtr Collate = NewToken(ttCLAUSE, toCOLLATE);
    NextToken();
    Collate->AddArgument(ParseCollationName());
    Column->AddArgument(std::move(Collate));
  } else {
    Column->AddArgument(nullptr);
  }
  Columns->AddArgument(std::move(Column));
  ReadToken(u')');
  Statement.SetArgument(index_slot::Columns, std::move(Columns));
  Statement.SetArgument(index_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  if (SkipKeyword(u"INDEXED")) {
    ReadKeyword(u"WORD");
    ReadKeyword(u"LENGTH");
    Statement.SetArgument(index_slot::WordLength, Primary());
  } else {
    Statement.SetArgument(index_slot::WordLength, nullptr);
  }
  if (SkipKeyword(u"FILTER")) {
    ReadKeyword(u"TYPE");
    ReadKeyword(u"COLUMN");
    Statement.SetArgument(index_slot::FilterColumn, ParseObjectName(ttCOLUMN));
  } else {
    Statement.SetArgument(index_slot::FilterColumn, nullptr);
  }
  if (SkipKeyword(u"WORD")) {
    ReadKeyword(u"GENERATOR");
    Statement.SetArgument(index_slot::WordGenerator, ParseObjectName(ttWORDGEN));
  } else {
    Statement.SetArgument(index_slot::WordGenerator, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Triggers and routines

void TVODStatementParser::ParseTrigger(TVODExprToken& Statement, TVODParseOptions Options) {
  TVODExprTokenPtr Trigger = ParseObjectName(ttTRIGGER);
  int32_t Time = 0;
  if (SkipKeyword(u"BEFORE")) {
    Time = 0;
  } else if (SkipKeyword(u"AFTER")) {
    Time = 1;
  } else if (SkipKeyword(u"ERROR")) {
    Time = 2;
  } else {
    ExpectedItem(u"BEFORE, AFTER, ERROR");
  }
  static constexpr TVODTokenOperator kTimings[3][5] = {
      {toBEFOREALL, toBEFOREINSERT, toBEFOREUPDATE, toBEFOREDELETE, toBEFORELOAD},
      {toAFTERALL, toAFTERINSERT, toAFTERUPDATE, toAFTERDELETE, toAFTERLOAD},
      {toERRORALL, toERRORINSERT, toERRORUPDATE, toERRORDELETE, toERRORLOAD}};
  int32_t Event = 0;
  if (SkipKeyword(u"ALL")) {
    Event = 0;
  } else if (SkipKeyword(u"INSERT")) {
    Event = 1;
  } else if (SkipKeyword(u"UPDATE")) {
    Event = 2;
  } else if (SkipKeyword(u"DELETE")) {
    Event = 3;
  } else if (SkipKeyword(u"LOAD")) {
    ReadKeyword(u"UPDATE");
    Event = 4;
  } else {
    ExpectedItem(u"ALL, INSERT, UPDATE, DELETE, LOAD UPDATE");
  }
  Trigger->TokenOperator = kTimings[Time][Event];
  const bool ErrorTrigger = Time == 2;

  TVODExprTokenPtr OfColumns;
  if (Time != 2 && (Event == 0 || Event == 2) && SkipKeyword(u"OF")) {
    OfColumns = NewToken(ttCLAUSE);
    do {
      OfColumns->AddArgument(ParseObjectName(ttCOLUMN));
    } while (SkipToken(u','));
  }
  ReadKeyword(u"ON");
  TVODExprTokenPtr Table = ParseDDLTableName(Options - poAllowSchemaQualifier, u"");
  TVODExprTokenPtr At = OptionalPrimary(u"AT");
  TVODExprTokenPtr When;
  if (SkipKeyword(u"WHEN")) {
    When = NewToken(ttCLAUSE);
    StartLiteral();
    When->AddArgument(ParseOrExpr(ErrorTrigger ? Options + poAllowExceptionHandling : Options));
    When->TokenConstant = EndLiteral();
  }

  TVODParseOptions BodyOptions = Options + poRequireNamedBlock;
  if (ErrorTrigger) BodyOptions = BodyOptions + poAllowExceptionHandling + poAllowRetry;
  Trigger->SetArgument(routine_slot::Params, NewToken(ttCLAUSE));
  Trigger->SetArgument(routine_slot::RowVariables, NewRowVariables());
  StartLiteral();
  Trigger->SetArgument(routine_slot::Body, ParseBlock(BodyOptions, u""));
  Statement.TokenConstant = u"TRIGGER " + DoubleQuoted(Trigger->Name) + u"\r\n" + EndLiteral();

  Statement.SetArgument(trigger_slot::Trigger, std::move(Trigger));
  Statement.SetArgument(trigger_slot::OfColumns, std::move(OfColumns));
  Statement.SetArgument(trigger_slot::Table, std::move(Table));
  Statement.SetArgument(trigger_slot::At, std::move(At));
  Statement.SetArgument(trigger_slot::When, std::move(When));
  Statement.SetArgument(trigger_slot::Description, OptionalPrimary(u"DESCRIPTION"));
}

void TVODStatementParser::ParseRoutineDefinition(TVODExprToken& Statement, TVODParseOptions Options, bool Function) {
  TVODExprTokenPtr Root = ParseObjectName(Function ? ttFUNCTION : ttPROCEDURE);
  StartLiteral();
  Root->SetArgument(routine_slot::Params, ParseParameterList(TVODParseOptions{poAllowOutParameters}));
  Root->SetArgument(routine_slot::Result, Function ? ParseResultClause() : nullptr);
  Root->SetNumArguments(routine_slot::Body + 1);
  if (SkipKeyword(u"EXTERNAL")) {
    ReadKeyword(u"NAME");
    Root->SetArgument(routine_slot::External, ParseObjectName(ttMODULE));
  } else {
    const TVODParseOptions BodyOptions =
        Function ? Options + poRequireReturn + poRequireNamedBlock : Options + poAllowCursorReturn + poRequireNamedBlock;
    Root->SetArgument(routine_slot::Body, ParseBlock(BodyOptions, u""));
  }
  Statement.TokenConstant =
      std::u16string(Function ? u"FUNCTION " : u"PROCEDURE ") + DoubleQuoted(Root->Name) + u" " + EndLiteral();
  Statement.SetArgument(routine_def_slot::Routine, std::move(Root));
  Statement.SetArgument(routine_def_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement.SetArgument(routine_def_slot::Version, OptionalPrimary(u"VERSION"));
  Statement.SetArgument(routine_def_slot::Attributes, OptionalPrimary(u"ATTRIBUTES"));
}
