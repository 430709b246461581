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
  Statement.SetArgument(database_def_slot::Database, ParseObjectName(ttDATABASE));
  if (SkipKeyword(u"PATH")) {
    Statement.SetArgument(database_def_slot::Path, Primary());
  } else {
    ReadKeyword(u"IN");
    ReadKeyword(u"MEMORY");
    Statement.SetArgument(database_def_slot::Path, nullptr);
  }
  if (IsKeyword(u"ENCRYPTED") || IsKeyword(u"UNENCRYPTED")) {
    Statement.SetArgument(database_def_slot::EncryptedCatalog, NewBoolean(IsKeyword(u"ENCRYPTED")));
    NextToken();
    ReadKeyword(u"CATALOG");
  } else {
    Statement.SetArgument(database_def_slot::EncryptedCatalog, nullptr);
  }
  Statement.SetArgument(database_def_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement.SetArgument(database_def_slot::Attributes, OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseUserDefinition(TVODExprToken& Statement) {
  Statement.SetArgument(user_def_slot::User, ParseObjectName(ttUSER));
  ReadKeyword(u"PASSWORD");
  Statement.SetArgument(user_def_slot::Password, ParseSecret());
  Statement.SetArgument(user_def_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement.SetArgument(user_def_slot::Attributes, OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseRoleDefinition(TVODExprToken& Statement) {
  Statement.SetArgument(role_def_slot::Role, ParseObjectName(ttROLE));
  Statement.SetArgument(role_def_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement.SetArgument(role_def_slot::Attributes, OptionalPrimary(u"ATTRIBUTES"));
}

void TVODStatementParser::ParseModuleDefinition(TVODExprToken& Statement) {
  Statement.SetArgument(module_def_slot::Module, ParseObjectName(ttMODULE));
  ReadKeyword(u"PATH");
  Statement.SetArgument(module_def_slot::Path, Primary());
  Statement.SetArgument(module_def_slot::Description, OptionalPrimary(u"DESCRIPTION"));
}

void TVODStatementParser::ParseTextFilterDefinition(TVODExprToken& Statement, bool Create) {
  Statement.SetArgument(text_filter_slot::TextFilter, ParseObjectName(ttTEXTFILTER));
  if (Create) {
    ReadKeyword(u"TYPE");
    Statement.SetArgument(text_filter_slot::Type, Primary());
    ReadKeyword(u"MODULE");
    Statement.SetArgument(text_filter_slot::Module, ParseObjectName(ttMODULE));
  } else {
    Statement.SetArgument(text_filter_slot::Type, nullptr);
    Statement.SetArgument(text_filter_slot::Module, nullptr);
  }
  Statement.SetArgument(text_filter_slot::Description, OptionalPrimary(u"DESCRIPTION"));
}

// Word generators and migrators: a name bound to a module at creation.
void TVODStatementParser::ParseModuleObjectDefinition(TVODExprToken& Statement, TVODTokenType Kind, bool Create) {
  Statement.SetArgument(module_object_slot::Name, ParseObjectName(Kind));
  if (Create) {
    ReadKeyword(u"MODULE");
    Statement.SetArgument(module_object_slot::Module, ParseObjectName(ttMODULE));
  } else {
    Statement.SetArgument(module_object_slot::Module, nullptr);
  }
  Statement.SetArgument(module_object_slot::Description, OptionalPrimary(u"DESCRIPTION"));
}

void TVODStatementParser::ParseStoreDefinition(TVODExprToken& Statement) {
  Statement.SetArgument(store_slot::Store, ParseObjectName(ttSTORE));
  Statement.SetNumArguments(store_slot::Count);
  ReadKeyword(u"AS");
  if (SkipKeyword(u"LOCAL")) {
    ReadKeyword(u"PATH");
    Statement.SetArgument(store_slot::Path, Primary());
  } else if (SkipKeyword(u"REMOTE")) {
    if (SkipKeyword(u"ADDRESS")) {
      Statement.SetArgument(store_slot::Address, Primary());
    } else if (SkipKeyword(u"HOST")) {
      Statement.SetArgument(store_slot::Host, Primary());
    } else {
      ExpectedItem(u"ADDRESS, HOST");
    }
    if (SkipKeyword(u"PORT")) {
      Statement.SetArgument(store_slot::Port, Primary());
    } else if (SkipKeyword(u"SERVICE")) {
      Statement.SetArgument(store_slot::Service, Primary());
    } else {
      ExpectedItem(u"PORT, SERVICE");
    }
    ReadKeyword(u"USER");
    Statement.SetArgument(store_slot::User, ParseObjectName(ttUSER));
    ReadKeyword(u"PASSWORD");
    Statement.SetArgument(store_slot::Password, ParseSecret());
    ReadKeyword(u"STORE");
    Statement.SetArgument(store_slot::RemoteStore, ParseObjectName(ttSTORE));
    if (SkipKeyword(u"SIGNATURE")) Statement.SetArgument(store_slot::Signature, ParseSecret());
    bool PasswordGiven = false;
    if (SkipKeyword(u"ENCRYPTED")) {
      Statement.SetArgument(store_slot::Encrypted, NewFlag());
      if (SkipKeyword(u"WITH")) {
        ReadKeyword(u"PASSWORD");
        Statement.SetArgument(store_slot::EncryptionPassword, ParseSecret());
        PasswordGiven = true;
      }
    }
    if (!PasswordGiven && SkipKeyword(u"ENCRYPTION")) {
      ReadKeyword(u"PASSWORD");
      Statement.SetArgument(store_slot::EncryptionPassword, ParseSecret());
    }
    if (SkipKeyword(u"COMPRESSION")) Statement.SetArgument(store_slot::Compression, Primary());
    if (SkipKeyword(u"TIMEOUT")) Statement.SetArgument(store_slot::Timeout, Primary());
    if (SkipKeyword(u"PING")) Statement.SetArgument(store_slot::Ping, Primary());
  } else {
    ExpectedItem(u"LOCAL, REMOTE");
  }
  if (SkipKeyword(u"DESCRIPTION")) Statement.SetArgument(store_slot::Description, Primary());
  if (SkipKeyword(u"ATTRIBUTES")) Statement.SetArgument(store_slot::Attributes, Primary());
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
