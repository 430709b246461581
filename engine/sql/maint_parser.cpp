// Maintenance statements: backup, restore, compare, migrate, publishing and
// updates, table repair / verify / optimize / empty, import and export, the
// store file statements and the server-session statements.

#include <utility>

#include "engine/sql/statement_parser.h"

namespace {

// Flags that the managers read as a Boolean constant rather than a clause.
TVODExprTokenPtr TrueFlag(const TVODStatementParser& Parser) {
  TVODExprTokenPtr Node = Parser.NewToken(ttCONST);
  Node->TokenConstant = u"TRUE";
  return Node;
}

}  // namespace

TVODExprTokenPtr TVODStatementParser::ParseTablesList(const std::u16string& DatabaseName) {
  if (!SkipKeyword(u"TABLES")) return nullptr;
  TVODExprTokenPtr Tables = NewToken(ttCLAUSE);
  do {
    Tables->AddArgument(ParseDDLTableName(TVODParseOptions{}, DatabaseName));
  } while (SkipToken(u','));
  return Tables;
}

TVODExprTokenPtr TVODStatementParser::ParseBackup(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toBACKUPDB);
  NextToken();
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  const std::u16string DatabaseName = Database->Name;
  Statement->AddArgument(std::move(Database));
  ReadKeyword(u"AS");
  Statement->AddArgument(ParseObjectName(ttBACKUP));
  ReadKeyword(u"TO");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  Statement->AddArgument(ParseTablesList(DatabaseName));
  const bool HasTables = Statement->Argument(3) != nullptr;
  Statement->AddArgument(OptionalPrimary(u"DESCRIPTION"));
  Statement->AddArgument(OptionalPrimary(u"COMPRESSION"));
  TVODExprTokenPtr Catalog;
  TVODExprTokenPtr Only;
  if (SkipKeyword(u"INCLUDE")) {
    ReadKeyword(u"CATALOG");
    Catalog = TrueFlag(*this);
    if (IsKeyword(u"ONLY")) {
      if (HasTables) Refuse(u"the ONLY clause can only be specified when the TABLES clause is not specified");
      NextToken();
      Only = TrueFlag(*this);
    }
  }
  Statement->AddArgument(std::move(Catalog));
  Statement->AddArgument(std::move(Only));
  if (SkipKeyword(u"EXCLUDE")) {
    ReadKeyword(u"PUBLISHED");
    ReadKeyword(u"UPDATES");
    Statement->AddArgument(TrueFlag(*this));
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseRestore(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toRESTOREDB);
  NextToken();
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  const std::u16string DatabaseName = Database->Name;
  Statement->AddArgument(std::move(Database));
  ReadKeyword(u"FROM");
  Statement->AddArgument(ParseObjectName(ttBACKUP));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  Statement->AddArgument(ParseTablesList(DatabaseName));
  const bool HasTables = Statement->Argument(3) != nullptr;
  TVODExprTokenPtr Catalog;
  TVODExprTokenPtr Only;
  TVODExprTokenPtr Reset;
  if (SkipKeyword(u"INCLUDE")) {
    ReadKeyword(u"CATALOG");
    Catalog = TrueFlag(*this);
    if (IsKeyword(u"ONLY")) {
      if (HasTables) Refuse(u"the ONLY clause can only be specified when the TABLES clause is not specified");
      NextToken();
      Only = TrueFlag(*this);
    }
    if (SkipKeyword(u"RESET")) {
      ReadKeyword(u"PUBLISHED");
      ReadKeyword(u"TABLES");
      Reset = TrueFlag(*this);
    }
  }
  Statement->AddArgument(std::move(Catalog));
  Statement->AddArgument(std::move(Only));
  Statement->AddArgument(std::move(Reset));
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseCompare(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toCOMPAREDB);
  NextToken();
  ReadKeyword(u"DATABASE");
  Statement->AddArgument(ParseObjectName(ttDATABASE));
  ReadKeyword(u"TO");
  Statement->AddArgument(ParseObjectName(ttDATABASE));
  if (SkipKeyword(u"STATEMENT")) {
    ReadKeyword(u"TERM");
    ReadKeyword(u"CHAR");
    Statement->AddArgument(Primary());
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseMigrate(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toMIGRATEDB);
  NextToken();
  ReadKeyword(u"DATABASE");
  ReadKeyword(u"FROM");
  Statement->AddArgument(ParseObjectName(ttMIGRATOR));
  Statement->AddArgument(ParseUsingParameters());
  if (SkipKeyword(u"WITH")) {
    if (SkipKeyword(u"NO")) {
      ReadKeyword(u"DATA");
      Statement->AddArgument(nullptr);
    } else {
      ReadKeyword(u"DATA");
      Statement->AddArgument(NewFlag());
    }
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParsePublish(TVODParseOptions /*Options*/, bool Publish) {
  TVODExprTokenPtr Statement = NewStatement(Publish ? toPUBLISH : toUNPUBLISH);
  NextToken();
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  const std::u16string DatabaseName = Database->Name;
  Statement->AddArgument(std::move(Database));
  Statement->AddArgument(ParseTablesList(DatabaseName));
  if (!Publish) return Statement;
  if (SkipKeyword(u"BY")) {
    TVODExprTokenPtr By = NewToken(ttCLAUSE);
    if (SkipKeyword(u"COLUMN")) {
      By->TokenID = 0;
    } else if (SkipKeyword(u"ROW")) {
      By->TokenID = 1;
    } else {
      ExpectedItem(u"COLUMN, ROW");
    }
    Statement->AddArgument(std::move(By));
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseSaveUpdates(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toSAVEDBUPDATES);
  NextToken();
  ReadKeyword(u"UPDATES");
  ReadKeyword(u"FOR");
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  const std::u16string DatabaseName = Database->Name;
  Statement->AddArgument(std::move(Database));
  ReadKeyword(u"AS");
  Statement->AddArgument(ParseObjectName(ttUPDATES));
  ReadKeyword(u"TO");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  Statement->AddArgument(ParseTablesList(DatabaseName));
  Statement->AddArgument(OptionalPrimary(u"DESCRIPTION"));
  Statement->AddArgument(OptionalPrimary(u"COMPRESSION"));
  if (SkipKeyword(u"IF")) {
    ReadKeyword(u"NOT");
    ReadKeyword(u"EMPTY");
    Statement->AddArgument(NewFlag());
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseLoadUpdates(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toLOADDBUPDATES);
  NextToken();
  ReadKeyword(u"UPDATES");
  ReadKeyword(u"FOR");
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  const std::u16string DatabaseName = Database->Name;
  Statement->AddArgument(std::move(Database));
  ReadKeyword(u"FROM");
  Statement->AddArgument(ParseObjectName(ttUPDATES));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  Statement->AddArgument(ParseTablesList(DatabaseName));
  if (SkipKeyword(u"IGNORE")) {
    ReadKeyword(u"MISSING");
    ReadKeyword(u"UPDATES");
    Statement->AddArgument(NewFlag());
  } else {
    Statement->AddArgument(nullptr);
  }
  if (SkipKeyword(u"DISABLE")) {
    ReadKeyword(u"TRIGGERS");
    Statement->AddArgument(NewFlag());
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseTableMaintenance(TVODParseOptions Options, TVODTokenOperator Op) {
  TVODExprTokenPtr Statement = NewStatement(Op);
  NextToken();
  ReadKeyword(u"TABLE");
  Statement->AddArgument(ParseDDLTableName(Options - poAllowSchemaQualifier, u""));
  auto Flag = [&](std::u16string_view First, std::u16string_view Second) {
    if (SkipKeyword(First)) {
      if (!Second.empty()) ReadKeyword(Second);
      Statement->AddArgument(NewFlag());
    } else {
      Statement->AddArgument(nullptr);
    }
  };
  switch (Op) {
    case toREPAIRTABLE:
      Flag(u"STRUCTURE", u"ONLY");
      Flag(u"STATISTICS", u"");
      break;
    case toVERIFYTABLE:
      Flag(u"STRUCTURE", u"ONLY");
      break;
    case toOPTIMIZETABLE:
      Statement->AddArgument(SkipKeyword(u"USING") ? ParseObjectName(ttINDEX) : nullptr);
      break;
    default:
      Flag(u"IGNORE", u"CONSTRAINTS");
      break;
  }
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseTransfer(TVODParseOptions Options, bool Import) {
  TVODExprTokenPtr Statement = NewStatement(Import ? toIMPORTTABLE : toEXPORTTABLE);
  NextToken();
  ReadKeyword(u"TABLE");
  Statement->AddArgument(ParseDDLTableName(Options, u""));
  ReadKeyword(Import ? u"FROM" : u"TO");
  Statement->AddArgument(ParseObjectName(ttFILE));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  ParseTransferOptions(*Statement);
  if (SkipKeyword(Import ? u"USE" : u"INCLUDE")) {
    ReadKeyword(u"HEADERS");
    Statement->AddArgument(NewFlag());
  } else {
    Statement->AddArgument(nullptr);
  }
  if (SkipKeyword(u"MAX")) {
    ReadKeyword(u"ROWS");
    Statement->AddArgument(ParseSigned(TVODParseOptions{}));
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

void TVODStatementParser::ParseTransferOptions(TVODExprToken& Statement) {
  if (SkipToken(u'(')) {
    TVODExprTokenPtr Columns = NewToken(ttCLAUSE);
    do {
      Columns->AddArgument(ParseObjectName(ttCOLUMN));
    } while (SkipToken(u','));
    ReadToken(u')');
    Statement.AddArgument(std::move(Columns));
  } else {
    Statement.AddArgument(nullptr);
  }
  Statement.TokenID = 0;
  if (SkipKeyword(u"FORMAT")) {
    if (SkipKeyword(u"DELIMITED")) {
      Statement.TokenID = 0;
    } else if (SkipKeyword(u"XML")) {
      Statement.TokenID = 1;
    } else {
      ExpectedItem(u"DELIMITED, XML");
    }
  }
  TVODExprTokenPtr Encoding = NewToken(ttCLAUSE);
  Encoding->TokenID = -1;
  if (SkipKeyword(u"ENCODING")) {
    if (SkipKeyword(u"AUTO")) {
      Encoding->TokenID = -1;
    } else if (SkipKeyword(u"ANSI")) {
      Encoding->TokenID = 0;
    } else if (SkipKeyword(u"UNICODE")) {
      Encoding->TokenID = 1;
    } else {
      ExpectedItem(u"AUTO, ANSI, UNICODE");
    }
  }
  Statement.AddArgument(std::move(Encoding));
  // An XML file has no delimiter: the word is left for the end check.
  if (Statement.TokenID == 0 && SkipKeyword(u"DELIMITER")) {
    ReadKeyword(u"CHAR");
    Statement.AddArgument(Primary());
  } else {
    Statement.AddArgument(nullptr);
  }
  if (SkipKeyword(u"QUOTE")) {
    ReadKeyword(u"CHAR");
    Statement.AddArgument(Primary());
  } else {
    Statement.AddArgument(nullptr);
  }
  // The format clauses, as CAST writes them.
  if (SkipKeyword(u"DATE")) {
    ReadKeyword(u"FORMAT");
    Statement.AddArgument(Primary());
  } else {
    Statement.AddArgument(nullptr);
  }
  if (SkipKeyword(u"TIME")) {
    ReadKeyword(u"FORMAT");
    TVODExprTokenPtr Format = Primary();
    if (SkipKeyword(u"AM")) {
      ReadKeyword(u"LITERAL");
      Format->AddArgument(Primary());
      ReadKeyword(u"PM");
      ReadKeyword(u"LITERAL");
      Format->AddArgument(Primary());
    } else {
      Format->AddArgument(nullptr);
      Format->AddArgument(nullptr);
    }
    Statement.AddArgument(std::move(Format));
  } else {
    Statement.AddArgument(nullptr);
  }
  if (SkipKeyword(u"DECIMAL")) {
    ReadKeyword(u"CHAR");
    Statement.AddArgument(Primary());
  } else {
    Statement.AddArgument(nullptr);
  }
  if (SkipKeyword(u"BOOLEAN")) {
    TVODExprTokenPtr Texts = NewToken(ttCLAUSE);
    ReadKeyword(u"TRUE");
    ReadKeyword(u"LITERAL");
    Texts->AddArgument(Primary());
    ReadKeyword(u"FALSE");
    ReadKeyword(u"LITERAL");
    Texts->AddArgument(Primary());
    Statement.AddArgument(std::move(Texts));
  } else {
    Statement.AddArgument(nullptr);
  }
}

TVODExprTokenPtr TVODStatementParser::ParseCopyFile(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toCOPYFILE);
  NextToken();
  ReadKeyword(u"FILE");
  Statement->AddArgument(ParseObjectName(ttFILE));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  ReadKeyword(u"TO");
  Statement->AddArgument(ParseObjectName(ttFILE));
  if (SkipKeyword(u"IN")) {
    ReadKeyword(u"STORE");
    Statement->AddArgument(ParseObjectName(ttSTORE));
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement;
}

// Entered after RENAME FILE.
TVODExprTokenPtr TVODStatementParser::ParseRenameFile(TVODExprTokenPtr Statement) {
  Statement->TokenOperator = toRENAMEFILE;
  Statement->TokenID = 0;
  Statement->AddArgument(ParseObjectName(ttFILE));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  ReadKeyword(u"TO");
  Statement->AddArgument(ParseObjectName(ttFILE));
  return Statement;
}

// Entered after DELETE FILE.
TVODExprTokenPtr TVODStatementParser::ParseDeleteFile(TVODExprTokenPtr Statement) {
  Statement->TokenOperator = toDELETEFILE;
  Statement->AddArgument(ParseObjectName(ttFILE));
  ReadKeyword(u"FROM");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseSessionStatement(TVODTokenOperator Op) {
  TVODExprTokenPtr Statement = NewStatement(Op);
  NextToken();
  ReadKeyword(u"SERVER");
  ReadKeyword(u"SESSION");
  Statement->AddArgument(Primary());
  return Statement;
}
