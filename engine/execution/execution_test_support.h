#pragma once

// Helpers for the execution tests: routines compiled from text without a
// catalog, and fakes of the session and database execution reaches.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/compiled_expr.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"

namespace exec_test {

inline std::string Utf8Text(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) R.push_back(C < 128 ? static_cast<char>(C) : '?');
  return R;
}

// A script ("SCRIPT (...) BEGIN ... END") or function ("FUNCTION ...")
// parsed and validated by the engine's own parser and validater.
class RoutineExpr : public TVODCompiledExpr {
 public:
  RoutineExpr() : FValidater(true) {}
  ~RoutineExpr() override { Clear(); }

  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    const TVODParseOptions Options{poAllowCursorReturn, poCheckEndRoutine, poAllowRetry, poAllowDatabaseUse,
                                   poAllowQueries};
    if (Expression().rfind(u"FUNCTION", 0) == 0) return FParser.ParseFunctionRoutine(Options);
    return FParser.ParseScriptRoutine(Options);
  }
  void ValidateTokens() override {
    FValidater.Initialize(this);
    FValidater.Validate();
  }

 private:
  TVODStatementParser FParser;
  TVODExprValidater FValidater;
};

// A statement prepared from run-time text: two parameters (IN Integer,
// OUT VarChar); Execute records the IN value and fills the OUT one, or
// raises what the test asks for.
class FakeStatement : public TVODStatementManager {
 public:
  FakeStatement(std::u16string Text, int& Live, std::u16string& Log, int32_t FailWith)
      : FText(std::move(Text)), FLive(Live), FLog(Log), FFailWith(FailWith) {
    ++FLive;
  }
  ~FakeStatement() override { --FLive; }

  std::unique_ptr<TVODParamValues> CreateParamValues() override {
    auto Params = std::make_unique<TVODParamValues>(1);
    TVODParamValue* In = Params->CreateNew();
    In->SetParamType(kParamInput);
    In->SetDataType(kTypeInteger);
    TVODParamValue* Out = Params->CreateNew();
    Out->SetParamType(kParamOutput);
    Out->SetDataType(kTypeChar);
    Out->SetLength(10);
    return Params;
  }
  uint32_t GetElapsedTime() override { return 0; }
  bool GetLiveResult() override { return false; }
  std::u16string GetExecutionPlan() override { return {}; }
  int32_t GetAffectedRowCount() override { return 1; }
  bool GetStmtResult() override { return false; }
  TVODCursor* Execute() override {
    if (FFailWith > 0) throw EVODException(FFailWith, u"Constraint failed");
    if (FFailWith < 0) throw Exception(u"disk gone");
    FLog += FText + u" with " + ParamValues().Params(0)->AsString() + u";";
    ParamValues().Params(1)->SetAsString(u"done");
    return nullptr;
  }

 private:
  std::u16string FText;
  int& FLive;
  std::u16string& FLog;
  int32_t FFailWith;
};

class FakeDatabase : public TVODExecutionDatabase {
 public:
  explicit FakeDatabase(std::u16string Name) : Name(std::move(Name)) {}
  std::u16string GetName() override { return Name; }
  void Close(bool) override { ++Closed; }
  void StartTransaction(const std::vector<std::u16string>& T, int32_t Timeout) override {
    InTrans = true;
    Tables = T;
    LastTimeout = Timeout;
  }
  void Commit(bool Flush) override {
    InTrans = false;
    Log += Flush ? u"commit;" : u"commit-noflush;";
  }
  void Rollback() override {
    InTrans = false;
    Log += u"rollback;";
  }
  bool InTransaction() override { return InTrans; }
  bool TableInTransaction(const std::u16string& TableName) override {
    if (!InTrans) return false;
    for (const std::u16string& T : Tables) {
      if (SameTextIgnoreCase(T, TableName)) return true;
    }
    return false;
  }
  int64_t LastIdentity(const std::u16string& Table, const std::u16string& Column) override {
    return SameTextIgnoreCase(Table, u"Sales") && SameTextIgnoreCase(Column, u"ID") ? 41 : 0;
  }
  TVODVirtualTable* FindVirtualTable(const std::u16string&, const std::u16string& TableName) override {
    auto It = Known.find(TableName);
    return It != Known.end() ? It->second : nullptr;
  }
  std::map<std::u16string, TVODVirtualTable*> Known;
  std::unique_ptr<TVODStatementManager> PrepareStatement(const std::u16string& Text, int32_t, int32_t) override {
    return std::make_unique<FakeStatement>(Text, LiveStatements, Log, FailWith);
  }
  int LiveStatements = 0;
  int32_t FailWith = 0;  // an engine error code, or -1 for another failure

  std::u16string Name;
  bool InTrans = false;
  std::vector<std::u16string> Tables;
  int32_t LastTimeout = 0;
  int Closed = 0;
  std::u16string Log;
};

class FakeSession : public TVODExecutionSession {
 public:
  std::u16string CurrentUserName() override { return u"Clerk"; }
  std::u16string ComputerName() override { return u"TILL01"; }
  TVODExecutionDatabase* OpenDatabase(const std::u16string& Name) override {
    std::unique_ptr<FakeDatabase>& Db = Databases[Name];
    if (Db == nullptr) Db = std::make_unique<FakeDatabase>(Name);
    ++Opened;
    return Db.get();
  }
  std::map<std::u16string, std::unique_ptr<FakeDatabase>> Databases;
  int Opened = 0;
};

// One evaluator with a session and a statement database, and a routine to
// run under a pushed context.
class Runner {
 public:
  Runner() : Evaluator(1, true), Store(u"Store") {
    Evaluator.Session = &Session;
    Base.SetDatabaseManager(&Store);
  }

  // Compiles the text; an engine error fails the test.
  TVODExprToken* Compile(const std::u16string& Text) {
    Expr = std::make_unique<RoutineExpr>();
    Expr->SetExpression(Text);
    Expr->Compile();
    return Expr->Tokens();
  }

  // Runs the routine under a copy of Base; After sees the run's context.
  template <class Fn>
  void Run(TVODExprToken* Routine, Fn&& After) {
    TVODContextScope Scope(Evaluator, Base);
    Evaluator.Initialize(Routine);
    Evaluator.ExecuteRoutine(Routine);
    After(*Evaluator.Context());
  }
  void Run(TVODExprToken* Routine) {
    Run(Routine, [](TVODEvaluatorContext&) {});
  }

  // The value of the routine's parameter I (its OUT result).
  TVODValue* Param(int32_t I) {
    TVODExprToken* P = Expr->Tokens()->Argument(0)->Argument(I);
    Evaluator.InitTokenValue(P);
    return P->Value();
  }
  // A function's RESULT parameter.
  TVODValue* Result() {
    TVODExprToken* P = Expr->Tokens()->Argument(2)->Argument(0);
    Evaluator.InitTokenValue(P);
    return P->Value();
  }

  FakeSession Session;
  TVODLocalExprEvaluator Evaluator;
  FakeDatabase Store;
  TVODEvaluatorContext Base;
  std::unique_ptr<RoutineExpr> Expr;
};

// A script whose one OUT parameter r collects the outcome.
inline std::u16string Script(const std::u16string& Body) {
  return u"SCRIPT (OUT r VARCHAR(200)) BEGIN " + Body + u" END";
}

}  // namespace exec_test
