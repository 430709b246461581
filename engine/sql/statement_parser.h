#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_parser.h"
#include "engine/sql/statement_codes.h"

// The parser with every statement grammar of the dialect plugged into the
// framework's dispatch tables: DDL, DML, configuration, privileges, jobs,
// maintenance and the procedural statements of routine bodies.
//
// A session or configuration makes one and reuses it exactly like the bare
// framework parser: Initialize, one entry point, next text. Every entry
// point returns a whole tree the caller owns, or raises the engine's parse
// error and leaves nothing allocated.
//
// Secrets written in SQL (user and store passwords, signatures) never reach
// the caller in a parse error: a fault at or right after a secret reports
// the offending token masked.
class TVODStatementParser : public TVODExprParser {
 public:
  TVODStatementParser();

  // --- Entry points ---
  TVODExprTokenPtr ParseStatement(TVODParseOptions Options) override;
  TVODExprTokenPtr ParseFunctionRoutine(TVODParseOptions Options);
  TVODExprTokenPtr ParseProcedureRoutine(TVODParseOptions Options);
  TVODExprTokenPtr ParseScriptRoutine(TVODParseOptions Options);
  TVODExprTokenPtr ParseJobRoutine(TVODParseOptions Options);
  TVODExprTokenPtr ParseTriggerRoutine(TVODParseOptions Options);

  // --- Pieces the statement grammars share ---
  // BEGIN ... END with poRequireNamedBlock, else a statement list up to a
  // closing keyword of the enclosing statement.
  TVODExprTokenPtr ParseBlock(TVODParseOptions Options, const std::u16string& Label);
  // An optional "name:" before a statement; empty when none is written.
  std::u16string ParseLabel();
  // A single (quoted) identifier as a node of Kind.
  TVODExprTokenPtr ParseObjectName(TVODTokenType Kind);
  // [database.][schema.]name of a DDL or maintenance statement (ttTABLE).
  TVODExprTokenPtr ParseDDLTableName(TVODParseOptions Options, const std::u16string& DatabaseName);
  TVODExprTokenPtr ParsePrivilege();
  TVODExprTokenPtr ParseParameterList(TVODParseOptions Options);

 private:
  // Shared helpers.
  TVODExprTokenPtr NewStatement(TVODTokenOperator Op, int32_t Kind = 0) const;
  TVODExprTokenPtr NewFlag() const { return NewToken(ttCLAUSE); }
  TVODExprTokenPtr NewBoolean(bool Value) const;
  TVODExprTokenPtr NewTypedConstant(int32_t DataType, std::u16string Text) const;
  TVODExprTokenPtr Primary() { return ParsePrimary(TVODParseOptions{}); }
  // KEYWORD primary when the keyword stands here; null otherwise.
  TVODExprTokenPtr OptionalPrimary(std::u16string_view Keyword);
  bool AtLineTerm() const;
  int32_t CurrentPos() const;
  TVODExprTokenPtr ParseStep(TVODParseOptions Options);
  TVODExprTokenPtr ParseBody(TVODParseOptions Options);
  TVODExprTokenPtr NewRowVariables() const;
  TVODExprTokenPtr ParseResultClause();
  // Remembers that the primary about to be read is a secret.
  TVODExprTokenPtr ParseSecret();
  void RegisterGrammars();

  // DDL (ddl_parser.cpp).
  TVODExprTokenPtr ParseCreate(TVODParseOptions Options);
  TVODExprTokenPtr ParseAlter(TVODParseOptions Options);
  TVODExprTokenPtr ParseDrop(TVODParseOptions Options);
  TVODExprTokenPtr ParseRename(TVODParseOptions Options);
  void ParseCreateTable(TVODExprToken& Statement, TVODParseOptions Options, bool Temporary);
  void ParseAlterTable(TVODExprToken& Statement, TVODParseOptions Options);
  void ParseTableOptions(TVODExprToken& Statement);
  TVODExprTokenPtr ParseTableElement(TVODParseOptions Options);
  TVODExprTokenPtr ParseLikeTable(TVODParseOptions Options);
  TVODExprTokenPtr ParseAlteration(TVODParseOptions Options);
  void ParseColumnDefinition(TVODExprToken& Column, TVODParseOptions Options, bool InAlter);
  TVODExprTokenPtr ParseGeneration();
  TVODExprTokenPtr ParseDefault();
  TVODExprTokenPtr ParseConstraint(TVODParseOptions Options);
  void ParseConstraintBody(TVODExprToken& Constraint, TVODParseOptions Options);
  void ParseTableConstraintTail(TVODExprToken& Constraint);
  TVODExprTokenPtr ParseErrorClause();
  TVODExprTokenPtr ParseColumnList(TVODParseOptions Options);
  void ParseReferentialActions(TVODExprToken& Constraint);
  TVODExprTokenPtr ParseReferentialAction();
  void ParseView(TVODExprToken& Statement, TVODParseOptions Options);
  void ParseIndex(TVODExprToken& Statement, TVODParseOptions Options);
  void ParseTextIndex(TVODExprToken& Statement, TVODParseOptions Options);
  void ParseTrigger(TVODExprToken& Statement, TVODParseOptions Options);
  void ParseRoutineDefinition(TVODExprToken& Statement, TVODParseOptions Options, bool Function);

  // Configuration, privileges, switches (config_statements_parser.cpp).
  void ParseDatabaseDefinition(TVODExprToken& Statement);
  void ParseUserDefinition(TVODExprToken& Statement);
  void ParseRoleDefinition(TVODExprToken& Statement);
  void ParseModuleDefinition(TVODExprToken& Statement);
  void ParseTextFilterDefinition(TVODExprToken& Statement, bool Create);
  void ParseModuleObjectDefinition(TVODExprToken& Statement, TVODTokenType Kind, bool Create);
  void ParseStoreDefinition(TVODExprToken& Statement);
  TVODExprTokenPtr ParseGrant(TVODParseOptions Options, bool Grant);
  TVODExprTokenPtr ParseGrantObject(TVODParseOptions Options);
  TVODExprTokenPtr ParseSetStatement(TVODParseOptions Options);
  TVODExprTokenPtr ParseSwitch(TVODParseOptions Options, TVODTokenOperator Op);
  TVODExprTokenPtr ParseReset(TVODParseOptions Options);
  TVODExprTokenPtr ParseUsingParameters();

  // Jobs (job_parser.cpp).
  void ParseJob(TVODExprToken& Statement, TVODParseOptions Options);
  TVODExprTokenPtr ParseSchedule(TVODExprToken& Statement);
  TVODExprTokenPtr ParseDayList();
  TVODExprTokenPtr ParseMonthList();
  TVODExprTokenPtr ParseSingleDay();

  // Maintenance (maint_parser.cpp).
  TVODExprTokenPtr ParseBackup(TVODParseOptions Options);
  TVODExprTokenPtr ParseRestore(TVODParseOptions Options);
  TVODExprTokenPtr ParseCompare(TVODParseOptions Options);
  TVODExprTokenPtr ParseMigrate(TVODParseOptions Options);
  TVODExprTokenPtr ParsePublish(TVODParseOptions Options, bool Publish);
  TVODExprTokenPtr ParseSaveUpdates(TVODParseOptions Options);
  TVODExprTokenPtr ParseLoadUpdates(TVODParseOptions Options);
  TVODExprTokenPtr ParseTableMaintenance(TVODParseOptions Options, TVODTokenOperator Op);
  TVODExprTokenPtr ParseTransfer(TVODParseOptions Options, bool Import);
  void ParseTransferOptions(TVODExprToken& Statement);
  TVODExprTokenPtr ParseCopyFile(TVODParseOptions Options);
  TVODExprTokenPtr ParseRenameFile(TVODExprTokenPtr Statement);
  TVODExprTokenPtr ParseDeleteFile(TVODExprTokenPtr Statement);
  TVODExprTokenPtr ParseSessionStatement(TVODTokenOperator Op);
  TVODExprTokenPtr ParseTablesList(const std::u16string& DatabaseName);

  // DML (dml_parser.cpp).
  TVODExprTokenPtr ParseInsert(TVODParseOptions Options);
  TVODExprTokenPtr ParseUpdate(TVODParseOptions Options);
  TVODExprTokenPtr ParseDeleteVerb(TVODParseOptions Options);
  TVODExprTokenPtr ParseDelete(TVODExprTokenPtr Statement, TVODParseOptions Options);
  TVODExprTokenPtr ParseTargetTable(TVODParseOptions Options, bool WithCorrelation);

  // Procedural statements (proc_parser.cpp).
  TVODExprTokenPtr ParseDeclare(TVODParseOptions Options);
  TVODExprTokenPtr ParseRaise(TVODParseOptions Options);
  TVODExprTokenPtr ParseSet(TVODParseOptions Options);
  TVODExprTokenPtr ParseIf(TVODParseOptions Options);
  TVODExprTokenPtr ParseCaseStatement(TVODParseOptions Options);
  TVODExprTokenPtr ParseLoop(TVODParseOptions Options, const std::u16string& Label, TVODTokenOperator Op);
  void ParseEndLabel(const TVODExprToken& Statement);
  TVODExprTokenPtr ParseJump(TVODTokenOperator Op);
  TVODExprTokenPtr ParseCall(TVODParseOptions Options);
  TVODExprTokenPtr ParseUse(TVODParseOptions Options);
  TVODExprTokenPtr ParseStartTransaction(TVODParseOptions Options);
  TVODExprTokenPtr ParseCommit();
  TVODExprTokenPtr ParseRollback();
  TVODExprTokenPtr ParseExecute(TVODParseOptions Options);
  TVODExprTokenPtr ParsePrepare();
  TVODExprTokenPtr ParseCursorStatement(TVODParseOptions Options, TVODTokenOperator Op);
  TVODExprTokenPtr ParseFetch(TVODParseOptions Options);
  TVODExprTokenPtr ParseCursorInsert(TVODParseOptions Options);
  TVODExprTokenPtr ParseCursorUpdate(TVODParseOptions Options);
  TVODExprTokenPtr ParseCursorDelete();
  TVODExprTokenPtr ParseExpressionList(TVODParseOptions Options);
  TVODExprTokenPtr ConvertDynamic(TVODExprTokenPtr Node, TVODParseOptions Options, bool ClearDatabase) const;

  // The source range of the secrets read by the statement being parsed:
  // from the first token of a secret up to the token after it.
  struct SecretRange {
    int32_t From = 0;
    int32_t To = 0;
  };
  std::u16string ShownErrorText(const std::u16string& Message) override;
  std::vector<SecretRange> FSecrets;
};
