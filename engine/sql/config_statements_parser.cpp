// CREATE and ALTER of configuration objects (databases, users, roles,
// modules, text filters, word generators, migrators, stores), GRANT and
// REVOKE, the SET statements of the configuration, ENABLE, DISABLE, RESET.

#include <utility>

#include "engine/sql/statement_parser.h"

namespace {

constexpr std::u16string_view kPrivilegeWords[] = {u"SELECT", u"INSERT", u"UPDATE",   u"DELETE",
                                                   u"CREATE", u"ALTER",  u"DROP",     u"MAINTAIN",
                                                   u"BACKUP", u"RESTORE", u"EXECUTE"};

}  // namespace

void TVODStatementParser::ParseDatabaseDefinition(TVODExprToken& Statement) {
  Statement.AddArgument(ParseObjectName(ttDATABASE));
  if (SkipKeyword(u"PATH")) {
    Statement.AddArgument(Primary());
  } else {
    ReadKeyword(u"IN");
    ReadKeyword(u"MEMORY");
    Statement.AddArgument(nullptr);
  }
  if (IsKeyword(u"ENCRYPTED") || IsKeyword(u"UNENCRYPTED")) {
    Statement.AddArgument(NewBoolean(IsKeyword(u"ENCRYPTED")));
    NextToken();
    ReadKeyword(u"CATALOG");
  } else {
    Statement.AddArgument(nullptr);
  }
  Statement.AddArgument(OptionalPrimary(u"DESCRIPTION"));
  Statement.AddArgument(OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseUserDefinition(TVODExprToken& Statement) {
  Statement.AddArgument(ParseObjectName(ttUSER));
  ReadKeyword(u"PASSWORD");
  Statement.AddArgument(ParseSecret());
  Statement.AddArgument(OptionalPrimary(u"DESCRIPTION"));
  Statement.AddArgument(OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseRoleDefinition(TVODExprToken& Statement) {
  Statement.AddArgument(ParseObjectName(ttROLE));
  Statement.AddArgument(OptionalPrimary(u"DESCRIPTION"));
  Statement.AddArgument(OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseModuleDefinition(TVODExprToken& Statement) {
  Statement.AddArgument(ParseObjectName(ttMODULE));
  ReadKeyword(u"PATH");
  Statement.AddArgument(Primary());
  Statement.AddArgument(OptionalPrimary(u"DESCRIPTION"));
}

void TVODStatementParser::ParseTextFilterDefinition(TVODExprToken& Statement, bool Create) {
  Statement.AddArgument(ParseObjectName(ttTEXTFILTER));
  if (Create) {
    ReadKeyword(u"TYPE");
    Statement.AddArgument(Primary());
    ReadKeyword(u"MODULE");
    Statement.AddArgument(ParseObjectName(ttMODULE));
  } else {
    Statement.AddArgument(nullptr);
    Statement.AddArgument(nullptr);
  }
  Statement.AddArgument(OptionalPrimary(u"DESCRIPTION"));
}

// Word generators and migrators: a name bound to a module at creation.
void TVODStatementParser::ParseModuleObjectDefinition(TVODExprToken& Statement, TVODTokenType Kind, bool Create) {
  Statement.AddArgument(ParseObjectName(Kind));
  if (Create) {
    ReadKeyword(u"MODULE");
    Statement.AddArgument(ParseObjectName(ttMODULE));
  } else {
    Statement.AddArgument(nullptr);
  }
  Statement.AddArgument(OptionalPrimary(u"DESCRIPTION"));
}

void TVODStatementParser::ParseStoreDefinition(TVODExprToken& Statement) {
  Statement.AddArgument(ParseObjectName(ttSTORE));
  Statement.SetNumArguments(17);
  ReadKeyword(u"AS");
  if (SkipKeyword(u"LOCAL")) {
    ReadKeyword(u"PATH");
    Statement.SetArgument(1, Primary());
  } else if (SkipKeyword(u"REMOTE")) {
    if (SkipKeyword(u"ADDRESS")) {
      Statement.SetArgument(2, Primary());
    } else if (SkipKeyword(u"HOST")) {
      Statement.SetArgument(3, Primary());
    } else {
      ExpectedItem(u"ADDRESS, HOST");
    }
    if (SkipKeyword(u"PORT")) {
      Statement.SetArgument(4, Primary());
    } else if (SkipKeyword(u"SERVICE")) {
      Statement.SetArgument(5, Primary());
    } else {
      ExpectedItem(u"PORT, SERVICE");
    }
    ReadKeyword(u"USER");
    Statement.SetArgument(6, ParseObjectName(ttUSER));
    ReadKeyword(u"PASSWORD");
    Statement.SetArgument(7, ParseSecret());
    ReadKeyword(u"STORE");
    Statement.SetArgument(8, ParseObjectName(ttSTORE));
    if (SkipKeyword(u"SIGNATURE")) Statement.SetArgument(9, ParseSecret());
    bool PasswordGiven = false;
    if (SkipKeyword(u"ENCRYPTED")) {
      Statement.SetArgument(10, NewFlag());
      if (SkipKeyword(u"WITH")) {
        ReadKeyword(u"PASSWORD");
        Statement.SetArgument(11, ParseSecret());
        PasswordGiven = true;
      }
    }
    if (!PasswordGiven && SkipKeyword(u"ENCRYPTION")) {
      ReadKeyword(u"PASSWORD");
      Statement.SetArgument(11, ParseSecret());
    }
    if (SkipKeyword(u"COMPRESSION")) Statement.SetArgument(12, Primary());
    if (SkipKeyword(u"TIMEOUT")) Statement.SetArgument(13, Primary());
    if (SkipKeyword(u"PING")) Statement.SetArgument(14, Primary());
  } else {
    ExpectedItem(u"LOCAL, REMOTE");
  }
  if (SkipKeyword(u"DESCRIPTION")) Statement.SetArgument(15, Primary());
  if (SkipKeyword(u"ATTRIBUTES")) Statement.SetArgument(16, Primary());
}

// ---------------------------------------------------------------------------
// GRANT and REVOKE

TVODExprTokenPtr TVODStatementParser::ParseGrant(TVODParseOptions Options, bool Grant) {
  TVODExprTokenPtr Statement = NewStatement(Grant ? toGRANTPRIVILEGES : toREVOKEPRIVILEGES);
  NextToken();
  const std::u16string_view Direction = Grant ? u"TO" : u"FROM";
  bool Privileges = IsKeyword(u"ALL");
  for (std::u16string_view Word : kPrivilegeWords) Privileges = Privileges || IsKeyword(Word);

  if (!Privileges) {
    Statement->TokenOperator = Grant ? toGRANTROLES : toREVOKEROLES;
    TVODExprTokenPtr Roles = NewToken(ttCLAUSE);
    do {
      Roles->AddArgument(ParseObjectName(ttROLE));
    } while (SkipToken(u','));
    ReadKeyword(Direction);
    TVODExprTokenPtr Users = NewToken(ttCLAUSE);
    do {
      Users->AddArgument(ParseObjectName(ttUSER));
    } while (SkipToken(u','));
    Statement->AddArgument(std::move(Roles));
    Statement->AddArgument(std::move(Users));
    return Statement;
  }

  TVODExprTokenPtr List = NewToken(ttCLAUSE);
  if (IsKeyword(u"ALL")) {
    TVODExprTokenPtr All = NewToken(ttPRIVILEGE);
    All->Name = u"ALL";
    NextToken();
    ReadKeyword(u"PRIVILEGES");
    List->AddArgument(std::move(All));
  } else {
    do {
      List->AddArgument(ParsePrivilege());
    } while (SkipToken(u','));
  }
  ReadKeyword(u"ON");
  TVODExprTokenPtr Object = ParseGrantObject(Options);
  ReadKeyword(Direction);
  TVODExprTokenPtr Grantees = NewToken(ttCLAUSE);
  do {
    Grantees->AddArgument(ParseObjectName(ttAUTHORIZATION));
  } while (SkipToken(u','));
  Statement->AddArgument(std::move(List));
  Statement->AddArgument(std::move(Object));
  Statement->AddArgument(std::move(Grantees));
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseGrantObject(TVODParseOptions Options) {
  if (SkipKeyword(u"DATABASE")) return ParseObjectName(ttDATABASE);
  if (SkipKeyword(u"STORE")) return ParseObjectName(ttSTORE);
  if (SkipKeyword(u"TABLE")) return ParseDDLTableName(Options - poAllowSchemaQualifier, u"");
  if (SkipKeyword(u"VIEW")) return ParseObjectName(ttVIEW);
  if (SkipKeyword(u"PROCEDURE")) return ParseObjectName(ttPROCEDURE);
  if (SkipKeyword(u"FUNCTION")) return ParseObjectName(ttFUNCTION);
  ExpectedItem(u"DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION");
}

// ---------------------------------------------------------------------------
// SET, ENABLE, DISABLE, RESET

TVODExprTokenPtr TVODStatementParser::ParseUsingParameters() {
  TVODExprTokenPtr Parameters = NewToken(ttCLAUSE);
  if (!SkipKeyword(u"USING")) return Parameters;
  do {
    TVODExprTokenPtr Pair = NewToken(ttCLAUSE);
    Pair->SetLeftToken(ParseObjectName(ttPARAM));
    ReadToken(u'=');
    Pair->SetRightToken(Primary());
    Parameters->AddArgument(std::move(Pair));
  } while (SkipToken(u','));
  return Parameters;
}

TVODExprTokenPtr TVODStatementParser::ParseSetStatement(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toSETDYN);
  NextToken();
  auto StoreTo = [&](TVODTokenOperator Op) {
    Statement->TokenOperator = Op;
    NextToken();
    ReadKeyword(u"STORE");
    ReadKeyword(u"TO");
    Statement->AddArgument(ParseObjectName(ttSTORE));
  };
  if (IsKeyword(u"BACKUPS")) {
    StoreTo(toBACKUPSSTORE);
  } else if (IsKeyword(u"FILES")) {
    StoreTo(toFILESSTORE);
  } else if (IsKeyword(u"UPDATES")) {
    StoreTo(toUPDATESSTORE);
  } else if (SkipKeyword(u"MIGRATOR")) {
    Statement->TokenOperator = toSETMIGRATOR;
    ReadKeyword(u"TO");
    Statement->AddArgument(ParseObjectName(ttMIGRATOR));
    Statement->AddArgument(ParseUsingParameters());
  } else if (SkipKeyword(u"INFORMATION")) {
    Statement->TokenOperator = toINFOCOLLATE;
    ReadKeyword(u"COLLATE");
    ReadKeyword(u"TO");
    Statement->AddArgument(IsName() ? ParseCollationName() : nullptr);
  } else {
    ExpectedItem(u"BACKUPS, FILES, UPDATES");
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseSwitch(TVODParseOptions Options, TVODTokenOperator Op) {
  TVODExprTokenPtr Statement = NewStatement(Op);
  NextToken();
  const TVODParseOptions TableOptions = Options - poAllowSchemaQualifier;
  if (SkipKeyword(u"TRIGGER")) {
    Statement->TokenID = object_kind::Trigger;
    Statement->AddArgument(ParseObjectName(ttTRIGGER));
    Statement->AddArgument(nullptr);
    ReadKeyword(u"ON");
    Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
  } else if (SkipKeyword(u"TRIGGERS")) {
    Statement->TokenID = object_kind::Trigger;
    Statement->AddArgument(nullptr);
    Statement->AddArgument(nullptr);
    ReadKeyword(u"ON");
    Statement->AddArgument(ParseDDLTableName(TableOptions, u""));
  } else if (SkipKeyword(u"JOB")) {
    Statement->TokenID = object_kind::Job;
    Statement->AddArgument(ParseObjectName(ttJOB));
  } else if (SkipKeyword(u"JOBS")) {
    Statement->TokenID = object_kind::Job;
    Statement->AddArgument(nullptr);
  } else {
    ExpectedItem(u"TRIGGER, TRIGGERS, JOB, JOBS");
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseReset(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toRESET);
  NextToken();
  if (SkipKeyword(u"JOB")) {
    Statement->TokenID = object_kind::Job;
    Statement->AddArgument(ParseObjectName(ttJOB));
  } else if (SkipKeyword(u"SERVER")) {
    ReadKeyword(u"SESSION");
    ReadKeyword(u"STATISTICS");
    Statement->TokenID = object_kind::SessionStatistics;
    Statement->AddArgument(Primary());
  } else {
    ExpectedItem(u"SERVER SESSION STATISTICS, JOB");
  }
  return Statement;
}
