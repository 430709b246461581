#include "core/company/create_scripts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/company/column_notation.h"
#include "core/base/command_registry.h"
#include "core/company/company_schema.h"
#include "core/setup/default_chart.h"
#include "core/company/function_list.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/statement_test_support.h"
#include "engine/sql/validater.h"
#include "platform/rtl/text.h"

namespace {

struct LearnedColumn {
  std::u16string Name;
  int32_t DataType = 0;
};

// The tables a script has created so far, learned from the compiled CREATE
// TABLE statements themselves, so a later statement validates against what
// the script really made and not against what the layouts meant to make.
class ScriptCatalog {
 public:
  std::vector<LearnedColumn>* Find(const std::u16string& Name) {
    for (auto& [Key, Columns] : Tables) {
      if (SameNameIgnoreCase(Key, Name)) return &Columns;
    }
    return nullptr;
  }
  std::map<std::u16string, std::vector<LearnedColumn>> Tables;
  std::map<std::u16string, std::set<std::u16string>> Indexes;  // table -> index and constraint names
};

// A statement compiled the way a session prepares it: the engine's statement
// parser, then its validater, with table and column references answered by
// the script catalog.
class ScriptStatementExpr : public TVODCompiledExpr {
 public:
  ScriptStatementExpr(ScriptCatalog& Catalog, TVODExprValidater& Validater, bool Script = false)
      : FCatalog(Catalog), FValidater(Validater), FScript(Script) {}
  ~ScriptStatementExpr() override { Clear(); }

  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    return FScript ? FParser.ParseScriptRoutine(StatementOptions()) : FParser.ParseStatement(StatementOptions());
  }
  void ValidateTokens() override {
    FValidater.Initialize(this);
    FValidater.RequiredDataType = 0;
    FValidater.RequiredSubType = 0;
    FValidater.Validate();
  }
  void ResolveReference(TVODExprToken* Token, TVODTokenType Kind) override {
    if (Kind == ttTABLEREF) {
      if (FCatalog.Find(Token->Name) == nullptr) RaiseError(u"The table " + Token->Name + u" does not exist", Token->Line, Token->Col);
      return;
    }
    if (Kind == ttCOLUMNREF) {
      const LearnedColumn* C = Column(Token->SourceToken, Token->Name);
      if (C == nullptr) RaiseError(u"The column " + Token->Name + u" does not exist", Token->Line, Token->Col);
      Token->SetDataType(C->DataType);
    }
  }
  bool TableHasColumn(TVODExprToken* Table, TVODExprToken* ColumnToken) override {
    return Column(Table, ColumnToken->Name) != nullptr;
  }
  void GetSourceName(const TVODExprToken*, std::u16string& Name) override { Name.clear(); }
  void GetSourceTableName(const TVODExprToken*, std::u16string& Name) override { Name.clear(); }

 private:
  const LearnedColumn* Column(const TVODExprToken* Table, const std::u16string& Name) {
    if (Table == nullptr) return nullptr;
    std::vector<LearnedColumn>* Columns = FCatalog.Find(Table->Name);
    if (Columns == nullptr) return nullptr;
    for (const LearnedColumn& C : *Columns) {
      if (SameNameIgnoreCase(C.Name, Name)) return &C;
    }
    return nullptr;
  }

  ScriptCatalog& FCatalog;
  TVODExprValidater& FValidater;
  bool FScript;
  TVODStatementParser FParser;
};

void CollectColumnNames(const TVODExprToken* Token, std::vector<std::u16string>& Names) {
  if (Token == nullptr) return;
  if (Token->TokenType == ttCOLUMN) Names.push_back(Token->Name);
  for (int32_t I = 0; I < Token->NumArguments(); ++I) CollectColumnNames(Token->Argument(I), Names);
}

void CollectConstraintNames(const TVODExprToken* Token, std::set<std::u16string>& Names) {
  if (Token == nullptr) return;
  if (Token->TokenType == ttCONSTRAINT) Names.insert(Token->Name);
  for (int32_t I = 0; I < Token->NumArguments(); ++I) CollectConstraintNames(Token->Argument(I), Names);
}

// Compiles one statement and applies what it creates to the catalog. Returns
// the engine's message, or "" when the statement is sound. Key, constraint
// and index columns must name columns of their table, as the engine checks
// when it runs the statement.
std::u16string CompileAndApply(ScriptCatalog& Catalog, const std::u16string& Text) {
  TVODExprValidater Validater(false);
  ScriptStatementExpr Expr(Catalog, Validater);
  Expr.SetExpression(Text);
  try {
    Expr.Compile();
  } catch (const EVODException& E) {
    return E.ErrorMsg();
  }
  const TVODExprToken* Root = Expr.Tokens();
  if (Root->TokenType != ttDYNSTATEMENT) return {};
  const std::u16string Table = Root->Argument(0)->Name;
  if (Root->TokenOperator == toCREATE && Root->TokenID == object_kind::Table) {
    if (Catalog.Find(Table) != nullptr) return u"table " + Table + u" created twice";
    std::vector<LearnedColumn> Columns;
    std::vector<std::u16string> KeyColumns;
    const TVODExprToken* Elements = Root->Argument(3);
    for (int32_t I = 0; I < Elements->NumArguments(); ++I) {
      const TVODExprToken* E = Elements->Argument(I)->Argument(0);
      if (E->TokenType == ttCOLUMN) {
        Columns.push_back({E->Name, E->DataType()});
      } else {
        CollectColumnNames(E, KeyColumns);
      }
    }
    Catalog.Tables[Table] = Columns;
    CollectConstraintNames(Root, Catalog.Indexes[Table]);
    for (const std::u16string& Name : KeyColumns) {
      bool Found = false;
      for (const LearnedColumn& C : Columns) Found = Found || SameNameIgnoreCase(C.Name, Name);
      if (!Found) return u"key column " + Name + u" is not in " + Table;
    }
    return {};
  }
  if (Root->TokenOperator == toALTER || (Root->TokenOperator == toCREATE && Root->TokenID == object_kind::Index)) {
    // ALTER TABLE names its table first; CREATE INDEX names the index first
    // and its table second.
    const std::u16string Target = Root->TokenOperator == toALTER ? Table : Root->Argument(1)->Name;
    const std::vector<LearnedColumn>* Columns = Catalog.Find(Target);
    if (Columns == nullptr) return u"no table " + Target;
    if (Root->TokenOperator == toALTER) {
      CollectConstraintNames(Root, Catalog.Indexes[Target]);
    } else {
      Catalog.Indexes[Target].insert(Table);
    }
    std::vector<std::u16string> Named;
    CollectColumnNames(Root, Named);
    for (const std::u16string& Name : Named) {
      bool Found = false;
      for (const LearnedColumn& C : *Columns) Found = Found || SameNameIgnoreCase(C.Name, Name);
      if (!Found) return u"column " + Name + u" is not in " + Target;
    }
  }
  return {};
}

// Runs a script's statements in order through the catalog; the first failure
// is reported with the statement's status message.
std::string RunStatements(ScriptCatalog& Catalog, const std::vector<TScriptStatement>& Statements) {
  for (const TScriptStatement& S : Statements) {
    const std::u16string Error = CompileAndApply(Catalog, JoinSqlLines(S.Lines));
    if (!Error.empty()) return ToUtf8(S.Status + u": " + Error + u"\n" + JoinSqlLines(S.Lines));
  }
  return {};
}

}  // namespace

TEST(CreateScripts, WholeScriptsCompileAsScriptBlocks) {
  for (const std::u16string& Text : {CreateDbScript(), McomScript()}) {
    ScriptCatalog Empty;
    TVODExprValidater Validater(false);
    ScriptStatementExpr Expr(Empty, Validater, true);
    Expr.SetExpression(Text);
    try {
      Expr.Compile();
    } catch (const EVODException& E) {
      FAIL() << ToUtf8(E.ErrorMsg());
    }
    EXPECT_EQ(Expr.Tokens()->TokenType, ttSCRIPT);
  }
}

TEST(CreateScripts, EveryCompanyStatementParsesAndValidatesInOrder) {
  ScriptCatalog Catalog;
  ASSERT_EQ(RunStatements(Catalog, CreateDbStatements()), "");
  // The 43 shared tables and the 11 of the main data module, each with the
  // columns of its layout in order and with the engine's idea of the types.
  EXPECT_EQ(Catalog.Tables.size(), 54u);
  for (const auto* List : {&CompanyTableLayouts(), &MainDataModuleTables()}) {
    for (const TCompanyTableLayout& T : *List) {
      const std::vector<LearnedColumn>* Columns = Catalog.Find(T.CreatedName);
      ASSERT_NE(Columns, nullptr) << ToUtf8(T.CreatedName);
      ASSERT_EQ(Columns->size(), T.Columns.size()) << ToUtf8(T.CreatedName);
      for (size_t I = 0; I < Columns->size(); ++I) EXPECT_EQ((*Columns)[I].Name, T.Columns[I].Name);
    }
  }
  // Every table has its key under the name the datasets select it by, and
  // the indexes and unique constraints the program asks for by name exist.
  for (const auto& [Table, Columns] : Catalog.Tables) {
    EXPECT_EQ(Catalog.Indexes[Table].count(u"PrimaryKey"), 1u) << ToUtf8(Table);
  }
  const std::pair<const char16_t*, const char16_t*> Named[] = {
      {u"contact", u"ContactDateTime"}, {u"invunpay", u"MCode"}, {u"acbal", u"AcCode"}, {u"jnl", u"JnlNo"},
      {u"jnl", u"BankRec"},             {u"tv", u"JNLNO"},       {u"cmp", u"JnlNo"},    {u"soitem", u"BillNo"},
      {u"poitem", u"BillNo"},           {u"cm", u"BillNo"},      {u"cp", u"JnlNo"},     {u"vp", u"JnlNo"},
      {u"sa", u"BILLNO"},               {u"dn", u"BILLNO"},      {u"quot", u"BillNo"},  {u"si", u"BillNo"}};
  for (auto [Table, Index] : Named) EXPECT_EQ(Catalog.Indexes[Table].count(Index), 1u) << ToUtf8(Table) << " " << ToUtf8(Index);

  const std::vector<LearnedColumn>& Contact = *Catalog.Find(u"contact");
  EXPECT_EQ(Contact[0].DataType, kTypeInteger);
  EXPECT_EQ(Contact[1].DataType, kTypeChar);
  EXPECT_EQ(Contact[4].DataType, kTypeTime);
  EXPECT_EQ(Contact[7].DataType, kTypeLob);
  EXPECT_EQ(Contact[9].DataType, kTypeTimeStamp);
}

TEST(CreateScripts, CatalogScriptFillsItsTablesThroughValidInserts) {
  ScriptCatalog Catalog;
  ASSERT_EQ(RunStatements(Catalog, McomStatements()), "");
  EXPECT_EQ(Catalog.Tables.size(), 3u);
  const std::vector<TScriptStatement> Statements = McomStatements();
  size_t Inserts = 0;
  for (const TScriptStatement& S : Statements) Inserts += S.Lines[0].rfind(u"INSERT", 0) == 0 ? 1 : 0;
  EXPECT_EQ(Inserts, FunctionList().size() + DefaultChartOfAccounts().size());
}

// The harness must refuse what the engine would refuse at run time, or the
// two tests above prove nothing.
TEST(CreateScripts, HarnessRefusesBrokenStatements) {
  ScriptCatalog Catalog;
  ASSERT_EQ(CompileAndApply(Catalog, u"CREATE TABLE \"t\" (\"a\" VARCHAR(5) COLLATE \"UNI\", \"b\" FLOAT)"), u"");
  const std::u16string Broken[] = {
      u"CREATE TABLE \"u\" (\"a\" VARCHAR(5) COLLATE \"UNI\",)",
      u"CREATE TABLE \"u\" (\"a\" FLOAT, CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"z\"))",
      u"CREATE TABLE \"t\" (\"a\" FLOAT)",
      u"ALTER TABLE \"t\" ADD CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"z\")",
      u"ALTER TABLE \"nosuch\" ADD CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"a\")",
      u"CREATE INDEX \"i\" ON \"nosuch\" (\"a\" COLLATE \"UNI\")",
      u"CREATE INDEX \"i\" ON \"t\" (\"z\")",
      u"INSERT INTO \"t\" (\"a\", \"z\") VALUES ('x', 1)",
      u"INSERT INTO \"nosuch\" (\"a\") VALUES ('x')",
      u"INSERT INTO \"t\" (\"a\", \"b\") VALUES ('x', 'not a number')",
  };
  for (const std::u16string& Text : Broken) EXPECT_NE(CompileAndApply(Catalog, Text), u"") << ToUtf8(Text);
}

TEST(CreateScripts, ScriptTextQuotesStatementsAndReportsProgress) {
  const std::u16string Text = ScriptText({{u"Filling table o'brien", {u"INSERT INTO \"t\" (\"a\")", u"VALUES ('it''s')"}},
                                          {u"Second", {u"DROP TABLE \"t\""}}});
  EXPECT_EQ(ToUtf8(Text),
            "SCRIPT ()\nBEGIN\n"
            "  SET STATUS MESSAGE TO 'Filling table o''brien';\n"
            "  EXECUTE IMMEDIATE 'INSERT INTO \"t\" (\"a\")\nVALUES (''it''''s'')';\n"
            "  SET PROGRESS TO 50;\n"
            "  SET STATUS MESSAGE TO 'Second';\n"
            "  EXECUTE IMMEDIATE 'DROP TABLE \"t\"';\n"
            "  SET PROGRESS TO 100;\n"
            "END\n");
}

// Every function number the program checks has its row, so that a new user
// gets a rights row for each and no command is refused for a missing row.
TEST(FunctionList, CoversEveryCheckedFunctionNumber) {
  const int Numbers[] = {
      10000, 10300, 11050, 11060, 11100, 11150, 11900, 11950, 12000, 12050, 13000, 15000, 16000, 20000, 21500,
      22000, 23100, 23120, 23140, 23150, 23155, 23160, 23170, 23180, 23185, 25000, 26500, 27000, 28000, 28020,
      28100, 28200, 28300, 28400, 29000, 47000, 49000, 50000, 51000, 52000, 52100, 52500, 52600, 53000, 54000,
      60000, 62000, 63000, 64000, 64500, 64510, 65000, 65500, 66000, 66100, 66200, 71000, 75000, 77100, 77200,
      77250, 77270, 77300, 77400, 80000, 81000, 82000, 83000, 83500, 84000, 84500, 84505, 87000, 87100, 87200,
      87300, 87400, 87410, 87420, 87430, 87500, 87510, 87520, 88000, 90000, 91000, 93000, 94000, 95000, 96000,
      96110, 96120, 97000, 97100, 97150, 97200, 97250};
  EXPECT_EQ(std::size(Numbers), 97u);
  EXPECT_EQ(FunctionList().size(), 97u);
  for (int N : Numbers) {
    const TFunctionEntry* F = FindFunction(N);
    ASSERT_NE(F, nullptr) << N;
    EXPECT_FALSE(F->EName.empty() || F->CName.empty() || F->GName.empty()) << N;
    EXPECT_TRUE(F->KRV || F->QVS) << N;
  }
  for (const TMenuEntry& E : MainMenuEntries()) {
    if (E.FunctionNo != 0) {
      EXPECT_NE(FindFunction(E.FunctionNo), nullptr) << E.Name;
    }
  }
}

// The template chart holds every account that a default control account or
// a till set-up default names, as a posting account, under a sound tree.
TEST(DefaultChart, HoldsEveryDefaultAccountInASoundTree) {
  std::vector<std::u16string> Named = {u"1060", u"1070", u"1080", u"1085", u"1090"};
  for (const TDefaultControlAccount& C : DefaultControlAccounts()) Named.push_back(FromUtf8(C.AcCode));
  std::map<std::u16string, const TDefaultAccount*> Seen;
  for (const TDefaultAccount& A : DefaultChartOfAccounts()) {
    EXPECT_EQ(Seen.count(A.AcCode), 0u) << ToUtf8(A.AcCode);
    if (A.ACLevel == u"1") {
      EXPECT_TRUE(A.ULCode.empty()) << ToUtf8(A.AcCode);
    } else {
      // Parents come first, are header accounts, and sit one level up.
      auto Parent = Seen.find(A.ULCode);
      ASSERT_NE(Parent, Seen.end()) << ToUtf8(A.AcCode);
      EXPECT_FALSE(Parent->second->DetailAC) << ToUtf8(A.AcCode);
      EXPECT_EQ(std::stoi(ToUtf8(Parent->second->ACLevel)) + 1, std::stoi(ToUtf8(A.ACLevel))) << ToUtf8(A.AcCode);
    }
    EXPECT_LE(A.AcCode.size(), 20u) << "journal rows hold account codes of at most 20 characters";
    Seen[A.AcCode] = &A;
  }
  for (const std::u16string& Code : Named) {
    auto It = Seen.find(Code);
    ASSERT_NE(It, Seen.end()) << ToUtf8(Code);
    EXPECT_TRUE(It->second->DetailAC) << ToUtf8(Code);
  }
}
