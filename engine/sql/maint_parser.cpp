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

// Returns null when TABLES is absent. Otherwise the clause holds one argument per table in written
// order and is never empty, because a name is parsed before the first look for a comma.
TVODExprTokenPtr TVODStatementParser::ParseTablesList(const std::u16string& DatabaseName) {
  if (!SkipKeyword(u"TABLES")) return nullptr;
  TVODExprTokenPtr Tables = NewToken(ttCLAUSE);
  do {
    Tables->AddArgument(ParseDDLTableName(TVODParseOptions{}, DatabaseName));
  } while (SkipToken(u','));
  return Tables;
}

// The optional clauses are tried once each in a fixed order: TABLES, DESCRIPTION, COMPRESSION,
// INCLUDE CATALOG, EXCLUDE PUBLISHED UPDATES. One written out of order is not consumed here. Each
// optional slot is set even when its clause is absent, then with null, so a reader can test the
// slot instead of counting arguments.
TVODExprTokenPtr TVODStatementParser::ParseBackup(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toBACKUPDB);
  NextToken();
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  // The name is copied before the node moves into the statement, because Database no longer holds
  // it afterwards and ParseTablesList still needs it.
  const std::u16string DatabaseName = Database->Name;
  Statement->SetArgument(backup_slot::Database, std::move(Database));
  ReadKeyword(u"AS");
  Statement->SetArgument(backup_slot::Backup, ParseObjectName(ttBACKUP));
  ReadKeyword(u"TO");
  ReadKeyword(u"STORE");
  Statement->SetArgument(backup_slot::Store, ParseObjectName(ttSTORE));
  Statement->SetArgument(backup_slot::Tables, ParseTablesList(DatabaseName));
  const bool HasTables = Statement->Argument(backup_slot::Tables) != nullptr;
  Statement->SetArgument(backup_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement->SetArgument(backup_slot::Compression, OptionalPrimary(u"COMPRESSION"));
  TVODExprTokenPtr Catalog;
  TVODExprTokenPtr Only;
  if (SkipKeyword(u"INCLUDE")) {
    ReadKeyword(u"CATALOG");
    Catalog = TrueFlag(*this);
    // IsKeyword only looks at the word, so a conflict with TABLES is refused while ONLY is still
    // the current token. NextToken consumes it once the combination is allowed.
    if (IsKeyword(u"ONLY")) {
      if (HasTables) Refuse(u"the ONLY clause can only be specified when the TABLES clause is not specified");
      NextToken();
      Only = TrueFlag(*this);
    }
  }
  Statement->SetArgument(backup_slot::IncludeCatalog, std::move(Catalog));
  Statement->SetArgument(backup_slot::CatalogOnly, std::move(Only));
  if (SkipKeyword(u"EXCLUDE")) {
    ReadKeyword(u"PUBLISHED");
    ReadKeyword(u"UPDATES");
    Statement->SetArgument(backup_slot::ExcludePublishedUpdates, TrueFlag(*this));
  } else {
    Statement->SetArgument(backup_slot::ExcludePublishedUpdates, nullptr);
  }
  return Statement;
}

// Follows the shape of ParseBackup, with FROM and IN STORE in place of AS and TO STORE, but fills
// the positions of restore_slot, which must not be mixed with those of backup_slot. No description
// or compression is read here.
TVODExprTokenPtr TVODStatementParser::ParseRestore(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toRESTOREDB);
  NextToken();
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  const std::u16string DatabaseName = Database->Name;
  Statement->SetArgument(restore_slot::Database, std::move(Database));
  ReadKeyword(u"FROM");
  Statement->SetArgument(restore_slot::Backup, ParseObjectName(ttBACKUP));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->SetArgument(restore_slot::Store, ParseObjectName(ttSTORE));
  Statement->SetArgument(restore_slot::Tables, ParseTablesList(DatabaseName));
  const bool HasTables = Statement->Argument(restore_slot::Tables) != nullptr;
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
    // RESET is looked for only inside INCLUDE CATALOG, after the optional ONLY. INCLUDE CATALOG
    // ONLY RESET PUBLISHED TABLES sets all three flags, while RESET with no INCLUDE before it is
    // left unread.
    if (SkipKeyword(u"RESET")) {
      ReadKeyword(u"PUBLISHED");
      ReadKeyword(u"TABLES");
      Reset = TrueFlag(*this);
    }
  }
  Statement->SetArgument(restore_slot::IncludeCatalog, std::move(Catalog));
  Statement->SetArgument(restore_slot::CatalogOnly, std::move(Only));
  Statement->SetArgument(restore_slot::ResetPublishedTables, std::move(Reset));
  return Statement;
}

// The arguments are positional: 0 is the database named first, 1 the one after TO, and 2 the
// statement terminator. A null holds position 2 when no terminator is given.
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
  // WITH NO DATA and a missing WITH clause give the same tree, a null in position 2. Only WITH
  // DATA adds a flag.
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
  // UNPUBLISH ends here with two arguments, database and tables, so a BY after it stays unread.
  // PUBLISH goes on to a third argument.
  if (!Publish) return Statement;
  if (SkipKeyword(u"BY")) {
    TVODExprTokenPtr By = NewToken(ttCLAUSE);
    if (SkipKeyword(u"COLUMN")) {
      // The choice is kept as a number in TokenID: 0 for COLUMN, 1 for ROW. Leaving BY out gives a
      // null argument instead, which stays distinct from an explicit BY COLUMN.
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
  Statement->SetArgument(save_updates_slot::Database, std::move(Database));
  ReadKeyword(u"AS");
  Statement->SetArgument(save_updates_slot::Updates, ParseObjectName(ttUPDATES));
  ReadKeyword(u"TO");
  ReadKeyword(u"STORE");
  Statement->SetArgument(save_updates_slot::Store, ParseObjectName(ttSTORE));
  Statement->SetArgument(save_updates_slot::Tables, ParseTablesList(DatabaseName));
  Statement->SetArgument(save_updates_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement->SetArgument(save_updates_slot::Compression, OptionalPrimary(u"COMPRESSION"));
  // IF NOT EMPTY is looked for last, so it has to follow any DESCRIPTION and COMPRESSION.
  if (SkipKeyword(u"IF")) {
    ReadKeyword(u"NOT");
    ReadKeyword(u"EMPTY");
    Statement->SetArgument(save_updates_slot::IfNotEmpty, NewFlag());
  } else {
    Statement->SetArgument(save_updates_slot::IfNotEmpty, nullptr);
  }
  return Statement;
}

// Names its source with FROM and IN STORE as ParseRestore does. IGNORE MISSING UPDATES and DISABLE
// TRIGGERS are independent of each other but must be written in that order, since IGNORE is not
// looked for again after DISABLE.
TVODExprTokenPtr TVODStatementParser::ParseLoadUpdates(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toLOADDBUPDATES);
  NextToken();
  ReadKeyword(u"UPDATES");
  ReadKeyword(u"FOR");
  ReadKeyword(u"DATABASE");
  TVODExprTokenPtr Database = ParseObjectName(ttDATABASE);
  const std::u16string DatabaseName = Database->Name;
  Statement->SetArgument(load_updates_slot::Database, std::move(Database));
  ReadKeyword(u"FROM");
  Statement->SetArgument(load_updates_slot::Updates, ParseObjectName(ttUPDATES));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->SetArgument(load_updates_slot::Store, ParseObjectName(ttSTORE));
  Statement->SetArgument(load_updates_slot::Tables, ParseTablesList(DatabaseName));
  if (SkipKeyword(u"IGNORE")) {
    ReadKeyword(u"MISSING");
    ReadKeyword(u"UPDATES");
    Statement->SetArgument(load_updates_slot::IgnoreMissing, NewFlag());
  } else {
    Statement->SetArgument(load_updates_slot::IgnoreMissing, nullptr);
  }
  if (SkipKeyword(u"DISABLE")) {
    ReadKeyword(u"TRIGGERS");
    Statement->SetArgument(load_updates_slot::DisableTriggers, NewFlag());
  } else {
    Statement->SetArgument(load_updates_slot::DisableTriggers, nullptr);
  }
  return Statement;
}

// Argument 0 is the table, and the meaning of the rest depends on Op, so a reader has to look at
// the operator first. REPAIR has two further arguments, the other operators one.
TVODExprTokenPtr TVODStatementParser::ParseTableMaintenance(TVODParseOptions Options, TVODTokenOperator Op) {
  TVODExprTokenPtr Statement = NewStatement(Op);
  NextToken();
  ReadKeyword(u"TABLE");
  Statement->AddArgument(ParseDDLTableName(Options - poAllowSchemaQualifier, u""));
  // Adds exactly one argument whether or not the words are there, which keeps the positions fixed.
  // For REPAIR TABLE with only STATISTICS, argument 1 is null and argument 2 is the flag.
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

// Import and export share the layout of transfer_slot and differ in a few words: FROM or TO before
// the file, USE or INCLUDE before HEADERS. The file format has no slot of its own;
// ParseTransferOptions puts it in the TokenID of the statement.
TVODExprTokenPtr TVODStatementParser::ParseTransfer(TVODParseOptions Options, bool Import) {
  TVODExprTokenPtr Statement = NewStatement(Import ? toIMPORTTABLE : toEXPORTTABLE);
  NextToken();
  ReadKeyword(u"TABLE");
  Statement->SetArgument(transfer_slot::Table, ParseDDLTableName(Options, u""));
  ReadKeyword(Import ? u"FROM" : u"TO");
  Statement->SetArgument(transfer_slot::File, ParseObjectName(ttFILE));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->SetArgument(transfer_slot::Store, ParseObjectName(ttSTORE));
  ParseTransferOptions(*Statement);
  if (SkipKeyword(Import ? u"USE" : u"INCLUDE")) {
    ReadKeyword(u"HEADERS");
    Statement->SetArgument(transfer_slot::Headers, NewFlag());
  } else {
    Statement->SetArgument(transfer_slot::Headers, nullptr);
  }
  if (SkipKeyword(u"MAX")) {
    ReadKeyword(u"ROWS");
    Statement->SetArgument(transfer_slot::MaxRows, ParseSigned(TVODParseOptions{}));
  } else {
    Statement->SetArgument(transfer_slot::MaxRows, nullptr);
  }
  return Statement;
}

// Reads the options common to import and export, in the fixed order of the code below, directly
// into the caller's statement. An absent option still has its slot written, so nothing is left
// unset for a reader.
void TVODStatementParser::ParseTransferOptions(TVODExprToken& Statement) {
  if (SkipToken(u'(')) {
    TVODExprTokenPtr Columns = NewToken(ttCLAUSE);
    do {
      Columns->AddArgument(ParseObjectName(ttCOLUMN));
    } while (SkipToken(u','));
    ReadToken(u')');
    Statement.SetArgument(transfer_slot::Columns, std::move(Columns));
  } else {
    Statement.SetArgument(transfer_slot::Columns, nullptr);
  }
  // 0 stands for DELIMITED and is also what an omitted FORMAT means; XML is 1. The value must be
  // settled before the DELIMITER test below, which depends on it.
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
  // Unlike the other optional clauses, this slot gets a node even when the words are absent: -1
  // for AUTO or no clause, 0 for ANSI, 1 for UNICODE.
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
  Statement.SetArgument(transfer_slot::Encoding, std::move(Encoding));
  // An XML file has no delimiter: the word is left for the end check.
  if (Statement.TokenID == 0 && SkipKeyword(u"DELIMITER")) {
    ReadKeyword(u"CHAR");
    Statement.SetArgument(transfer_slot::Delimiter, Primary());
  } else {
    Statement.SetArgument(transfer_slot::Delimiter, nullptr);
  }
  if (SkipKeyword(u"QUOTE")) {
    ReadKeyword(u"CHAR");
    Statement.SetArgument(transfer_slot::Quote, Primary());
  } else {
    Statement.SetArgument(transfer_slot::Quote, nullptr);
  }
  // The format clauses, as CAST writes them.
  if (SkipKeyword(u"DATE")) {
    ReadKeyword(u"FORMAT");
    Statement.SetArgument(transfer_slot::DateFormat, Primary());
  } else {
    Statement.SetArgument(transfer_slot::DateFormat, nullptr);
  }
  if (SkipKeyword(u"TIME")) {
    ReadKeyword(u"FORMAT");
    // The AM and PM texts become arguments 0 and 1 of the format node itself, not slots of the
    // statement. Writing the AM part makes the PM part mandatory.
    TVODExprTokenPtr Format = Primary();
    if (SkipKeyword(u"AM")) {
      ReadKeyword(u"LITERAL");
      Format->AddArgument(Primary());
      ReadKeyword(u"PM");
      ReadKeyword(u"LITERAL");
      Format->AddArgument(Primary());
    } else {
      // Two nulls keep both positions present when no literals are given.
      Format->AddArgument(nullptr);
      Format->AddArgument(nullptr);
    }
    Statement.SetArgument(transfer_slot::TimeFormat, std::move(Format));
  } else {
    Statement.SetArgument(transfer_slot::TimeFormat, nullptr);
  }
  if (SkipKeyword(u"DECIMAL")) {
    ReadKeyword(u"CHAR");
    Statement.SetArgument(transfer_slot::DecimalChar, Primary());
  } else {
    Statement.SetArgument(transfer_slot::DecimalChar, nullptr);
  }
  if (SkipKeyword(u"BOOLEAN")) {
    // Argument 0 is the text for true and argument 1 the text for false. Both are required once
    // BOOLEAN is written.
    TVODExprTokenPtr Texts = NewToken(ttCLAUSE);
    ReadKeyword(u"TRUE");
    ReadKeyword(u"LITERAL");
    Texts->AddArgument(Primary());
    ReadKeyword(u"FALSE");
    ReadKeyword(u"LITERAL");
    Texts->AddArgument(Primary());
    Statement.SetArgument(transfer_slot::BooleanTexts, std::move(Texts));
  } else {
    Statement.SetArgument(transfer_slot::BooleanTexts, nullptr);
  }
}

// The first IN STORE is mandatory and the second optional. A null ToStore records that no target
// store was named; no default is filled in here.
TVODExprTokenPtr TVODStatementParser::ParseCopyFile(TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Statement = NewStatement(toCOPYFILE);
  NextToken();
  ReadKeyword(u"FILE");
  Statement->SetArgument(copy_file_slot::File, ParseObjectName(ttFILE));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->SetArgument(copy_file_slot::Store, ParseObjectName(ttSTORE));
  ReadKeyword(u"TO");
  Statement->SetArgument(copy_file_slot::ToFile, ParseObjectName(ttFILE));
  if (SkipKeyword(u"IN")) {
    ReadKeyword(u"STORE");
    Statement->SetArgument(copy_file_slot::ToStore, ParseObjectName(ttSTORE));
  } else {
    Statement->SetArgument(copy_file_slot::ToStore, nullptr);
  }
  return Statement;
}

// Entered after RENAME FILE.
TVODExprTokenPtr TVODStatementParser::ParseRenameFile(TVODExprTokenPtr Statement) {
  // The caller hands in a node it has already made, so the operator is set here instead of through
  // NewStatement, and TokenID is reset so that no earlier value carries over.
  Statement->TokenOperator = toRENAMEFILE;
  Statement->TokenID = 0;
  Statement->AddArgument(ParseObjectName(ttFILE));
  ReadKeyword(u"IN");
  ReadKeyword(u"STORE");
  Statement->AddArgument(ParseObjectName(ttSTORE));
  ReadKeyword(u"TO");
  // The arguments are the old file, the store and the new file. Only one store is read, so a
  // rename cannot name a second.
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

// The statements of this form differ only in the operator passed in. The session is parsed as a
// general expression, and its value is not checked here.
TVODExprTokenPtr TVODStatementParser::ParseSessionStatement(TVODTokenOperator Op) {
  TVODExprTokenPtr Statement = NewStatement(Op);
  NextToken();
  ReadKeyword(u"SERVER");
  ReadKeyword(u"SESSION");
  Statement->AddArgument(Primary());
  return Statement;
}
