/*
 * Builds the creating scripts in two stages: the table layouts, index list and default rows first
 * become a list of statements with status messages, then ScriptText wraps such a list into one
 * SCRIPT block. List order is run order, so tables come before the indexes and rows that need
 * them. The functions keep no state between calls.
 */
#include "core/company/create_scripts.h"

#include <stdexcept>

#include "core/company/company_schema.h"
#include "core/setup/default_chart.h"
#include "core/company/function_list.h"
#include "platform/rtl/text.h"

namespace {

// Searches both layout lists for an exact, case-sensitive match. An index naming an unknown table
// throws, so no script text is produced at all.
const TCompanyTableLayout& TableByCreatedName(const std::u16string& Name) {
  for (const auto* List : {&CompanyTableLayouts(), &MainDataModuleTables()}) {
    for (const TCompanyTableLayout& T : *List) {
      if (T.CreatedName == Name) return T;
    }
  }
  throw std::invalid_argument("index on a table the script does not create: " + ToUtf8(Name));
}

// A layout may yield several statements. They all carry the same status text, so selecting by that
// text keeps a table's statements together.
void AddTable(std::vector<TScriptStatement>& Out, const TCompanyTableLayout& Table) {
  for (TSqlLines& Lines : CreateTableStatements(Table)) {
    Out.push_back({u"Creating table " + Table.CreatedName, std::move(Lines)});
  }
}

std::u16string Number(int Value) { return FromUtf8(std::to_string(Value)); }
std::u16string Flag(bool Value) { return Value ? u"TRUE" : u"FALSE"; }

}  // namespace

std::vector<TScriptStatement> CreateDbStatements() {
  std::vector<TScriptStatement> Out;
  for (const TCompanyTableLayout& T : CompanyTableLayouts()) AddTable(Out, T);
  for (const TCompanyTableLayout& T : MainDataModuleTables()) AddTable(Out, T);
  // Indexes wait until both table lists are done, since an index may belong to a table from
  // either.
  for (const TCompanyIndex& Index : CompanyIndexes()) {
    Out.push_back({u"Creating index " + Index.Name + u" of " + Index.Table,
                   CreateIndexStatement(Index, TableByCreatedName(Index.Table))});
  }
  return Out;
}

std::vector<TScriptStatement> McomStatements() {
  std::vector<TScriptStatement> Out;
  for (const TCompanyTableLayout& T : CatalogTables()) AddTable(Out, T);
  for (const TFunctionEntry& F : FunctionList()) {
    Out.push_back({u"Filling table function",
                   {u"INSERT INTO \"function\" (\"FID\", \"EName\", \"CName\", \"GName\", \"KRV\", \"QVS\")",
                    u"VALUES (" + Number(F.FID) + u", " + QuotedSqlText(F.EName) + u", " + QuotedSqlText(F.CName) +
                        u", " + QuotedSqlText(F.GName) + u", " + Flag(F.KRV) + u", " + Flag(F.QVS) + u")"}});
  }
  for (const TDefaultAccount& A : DefaultChartOfAccounts()) {
    Out.push_back(
        {u"Filling table acchart",
         {u"INSERT INTO \"acchart\" (\"AcCode\", \"EName\", \"CName\", \"GName\", \"ACType\", \"Cat\", \"DetailAC\", "
          u"\"ULCode\", \"ACLevel\")",
          u"VALUES (" + QuotedSqlText(A.AcCode) + u", " + QuotedSqlText(A.EName) + u", " + QuotedSqlText(A.CName) +
              u", " + QuotedSqlText(A.GName) + u", " + QuotedSqlText(A.ACType) + u", " + QuotedSqlText(A.Cat) +
              u", " + Flag(A.DetailAC) + u", " + QuotedSqlText(A.ULCode) + u", " + QuotedSqlText(A.ACLevel) +
              u")"}});
  }
  return Out;
}

std::u16string QuotedSqlText(const std::u16string& Text) {
  std::u16string Out = u"'";
  for (char16_t C : Text) {
    // The extra quote goes in before the original: o'brien becomes 'o''brien'. Empty text gives
    // ''.
    if (C == u'\'') Out += u'\'';
    Out += C;
  }
  return Out + u"'";
}

std::u16string ScriptText(const std::vector<TScriptStatement>& Statements) {
  std::u16string Text = u"SCRIPT ()\nBEGIN\n";
  int Done = -1;
  for (size_t I = 0; I < Statements.size(); ++I) {
    const TScriptStatement& S = Statements[I];
    Text += u"  SET STATUS MESSAGE TO " + QuotedSqlText(S.Status) + u";\n";
    // Literals inside the statement are quoted a second time here: 'x' is written as ''x'', and
    // the engine reads it back as 'x'.
    Text += u"  EXECUTE IMMEDIATE " + QuotedSqlText(JoinSqlLines(S.Lines)) + u";\n";
    // Integer division rounds down, so neighbours can share a value. With 300 statements the first
    // gives 0 and is written because Done starts at -1, the second gives 0 and is skipped, and the
    // third gives 1. The last gives 100. An empty list never reaches the division.
    const int Percent = static_cast<int>((I + 1) * 100 / Statements.size());
    if (Percent != Done) {
      Text += u"  SET PROGRESS TO " + Number(Percent) + u";\n";
      Done = Percent;
    }
  }
  return Text + u"END\n";
}

std::u16string CreateDbScript() { return ScriptText(CreateDbStatements()); }
std::u16string McomScript() { return ScriptText(McomStatements()); }
