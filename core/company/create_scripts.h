#pragma once

// The two creating scripts that ship beside the program:
//
//   "createdb.sql"  a new company database: the 43 shared tables from their
//                   table-creating layouts, the main data module's tables
//                   and the secondary indexes;
//   "mcom.sql"      a new company catalog: `mcom`, the function list
//                   `Function` and the template chart `Acchart`, filled.
//
// Both are generated at build time from the layouts in the program, so the
// scripts and the export's table-creating procedures cannot drift apart.
//
// A script is one SCRIPT block of the engine's procedural SQL. Every
// statement goes through EXECUTE IMMEDIATE: a block is compiled whole before
// it runs, and a statement on a table the same block creates could not be
// compiled then. Before each statement the block sets a status message and
// after it the percentage done, which drive the progress window.

#include <string>
#include <vector>

#include "core/company/company_tables.h"

struct TScriptStatement {
  std::u16string Status;  // status message shown while it runs
  TSqlLines Lines;
};

inline constexpr char16_t kCreateDbScriptName[] = u"createdb.sql";
inline constexpr char16_t kMcomScriptName[] = u"mcom.sql";

// The statements of each script, in the order they run.
std::vector<TScriptStatement> CreateDbStatements();
std::vector<TScriptStatement> McomStatements();

// Text as a quoted SQL string literal: single quotes doubled.
std::u16string QuotedSqlText(const std::u16string& Text);

// The SCRIPT block that runs Statements in order.
std::u16string ScriptText(const std::vector<TScriptStatement>& Statements);

std::u16string CreateDbScript();
std::u16string McomScript();
