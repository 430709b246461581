// The script component over a real engine: conversion of statement lists,
// runs with and without a result cursor, parameters, and the debugger
// driven from the test's thread while the script runs on its own.

#include "engine/components/script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

std::string MessageOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& E) {
    return ToUtf8(E.Message());
  }
  return {};
}

class ScriptTest : public ::testing::Test {
 protected:
  ScriptTest() {
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Session = std::make_unique<TVODSession>();
    Session->SetSessionName("Company");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
    Session->Open();
    AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop");
    Script = std::make_unique<TVODScript>();
    Script->SetSessionName("Company");
    Script->SetDatabaseName("Shop");
  }
  ~ScriptTest() override {
    Script.reset();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  // Runs a script made of these lines with the component under test.
  void Run(const QStringList& Lines) {
    Script->SetSQL(Lines);
    Script->ExecScript();
  }
  // Item (Code, Qty) with three rows: (1, 10), (2, 20), (3, 30).
  void MakeItems() {
    Run({"SCRIPT ()", "BEGIN", "EXECUTE IMMEDIATE 'CREATE TABLE Item (Code INTEGER, Qty INTEGER)';",
         "EXECUTE IMMEDIATE 'INSERT INTO Item VALUES (1, 10), (2, 20), (3, 30)';", "END"});
  }
  std::vector<int> Codes(TDataSet& D, const QString& Field = "Code") {
    std::vector<int> Seen;
    for (D.First(); !D.Eof(); D.Next()) Seen.push_back(D.FieldByName(Field)->AsInteger());
    return Seen;
  }

  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODScript> Script;
};

TEST_F(ScriptTest, ConvertSQLWrapsEachStatementInExecuteImmediate) {
  Script->SetSQL({"CREATE TABLE a (x INTEGER);", "INSERT INTO a VALUES (1)"});
  Script->ConvertSQL(2);
  EXPECT_EQ(Script->SQL(), (QStringList{"SCRIPT ()", "BEGIN", "  EXECUTE IMMEDIATE 'CREATE TABLE a (x INTEGER)';",
                                        "  EXECUTE IMMEDIATE 'INSERT INTO a VALUES (1)';", "END"}));
  // The converted text runs.
  Script->ExecScript();
  EXPECT_FALSE(Script->Active());
}

TEST_F(ScriptTest, ConvertSQLKeepsQuotedSemicolonsAndStopsAtAnEmptyStatement) {
  struct Case {
    QStringList Input;
    QStringList Body;
  };
  const std::vector<Case> Cases = {
      // A ";" inside quotes or a comment does not cut; quotes are doubled.
      {{"INSERT INTO a VALUES ('x;y'); -- one; two", "UPDATE a SET x = 2"},
       {"   EXECUTE IMMEDIATE 'INSERT INTO a VALUES (''x;y'')';",
        "   EXECUTE IMMEDIATE '-- one; two\nUPDATE a SET x = 2';"}},
      // Blank statements give no line; ";;" ends the conversion.
      {{"DELETE FROM a;", "  ;", "DELETE FROM b;;DELETE FROM c"},
       {"   EXECUTE IMMEDIATE 'DELETE FROM a';", "   EXECUTE IMMEDIATE 'DELETE FROM b';"}},
      // Parameter markers stay as written.
      {{"UPDATE a SET x = :New WHERE y = :\"Old one\""},
       {"   EXECUTE IMMEDIATE 'UPDATE a SET x = :New WHERE y = :\"Old one\"';"}},
      {{""}, {}},
  };
  for (const Case& C : Cases) {
    Script->SetSQL(C.Input);
    Script->ConvertSQL(3);
    QStringList Expected{"SCRIPT ()", "BEGIN"};
    Expected << C.Body << "END";
    EXPECT_EQ(Script->SQL(), Expected) << Script->SQL().join("|").toStdString();
  }
}

TEST_F(ScriptTest, ExecScriptOpensOverAReturnedCursorOnly) {
  MakeItems();
  EXPECT_FALSE(Script->Active());
  EXPECT_FALSE(Script->Prepared());
  const QStringList Returning{"SCRIPT (IN Least INTEGER)",
                              "BEGIN",
                              "DECLARE c CURSOR WITH RETURN FOR s;",
                              "PREPARE s FROM 'SELECT Code FROM Item WHERE Code >= ?';",
                              "OPEN c USING Least;",
                              "END"};
  Script->SetSQL(Returning);
  // Preparing shows the declared parameter; its value goes in.
  ASSERT_EQ(Script->ParamCount(), 0);
  // A copy of the parameters prepares for the length of the call only.
  TParams Copy;
  Script->CopyParams(Copy);
  ASSERT_EQ(Copy.Count(), 1);
  EXPECT_EQ(Copy[0]->ParamType(), ptInput);
  EXPECT_FALSE(Script->Prepared());
  EXPECT_EQ(Script->Database(), nullptr);
  Script->Prepare();
  ASSERT_EQ(Script->ParamCount(), 1);
  EXPECT_EQ(Script->Params()[0]->Name(), "Least");
  Script->ParamByName("Least")->SetAsInteger(2);
  Script->ExecScript();
  ASSERT_TRUE(Script->Active());
  EXPECT_EQ(Codes(*Script), (std::vector<int>{2, 3}));
  Script->Close();
  EXPECT_TRUE(Script->Prepared());
  Script->ParamByName("Least")->SetAsInteger(1);
  Script->ExecScript();
  EXPECT_EQ(Codes(*Script), (std::vector<int>{1, 2, 3}));
  EXPECT_GE(Script->ExecutionTime(), 0.0);
  // Closing through the text change unprepares and forgets the parameters.
  Script->SetSQLText("SCRIPT (OUT Total INTEGER) BEGIN SET Total = 7; END");
  EXPECT_FALSE(Script->Active());
  EXPECT_FALSE(Script->Prepared());
  EXPECT_EQ(Script->ParamCount(), 0);
  // Without a cursor the component stays closed and lets the database go;
  // output parameters come back.
  Script->ExecScript();
  EXPECT_FALSE(Script->Active());
  EXPECT_FALSE(Script->Prepared());
  EXPECT_EQ(Script->Database(), nullptr);
  ASSERT_EQ(Script->ParamCount(), 1);
  EXPECT_EQ(Script->ParamByName("Total")->AsInteger(), 7);
  // Run without Prepare, a returning script is prepared while open only.
  Script->SetSQL(Returning);
  Script->ExecScript();
  EXPECT_EQ(Codes(*Script), (std::vector<int>{}));  // Least is NULL
  Script->Close();
  EXPECT_FALSE(Script->Prepared());
  EXPECT_EQ(Script->Database(), nullptr);
}

TEST_F(ScriptTest, MisuseAndEngineErrorsAreReported) {
  EXPECT_EQ(MessageOf([&] { Script->ExecScript(); }), "No SQL script specified");
  EXPECT_EQ(MessageOf([&] { Script->Prepare(); }), "No SQL script specified");
  EXPECT_EQ(MessageOf([&] { Script->StartDebugScript(); }), "No SQL script specified");
  EXPECT_EQ(MessageOf([&] { Script->SetBreakpoint(1); }), "Script has not been prepared");
  EXPECT_EQ(MessageOf([&] { Script->EndDebugScript(); }), "Script has not been prepared");
  EXPECT_EQ(MessageOf([&] { Script->Resume(); }), "Script is not currently being debugged");
  QStringList Names;
  EXPECT_EQ(MessageOf([&] { Script->GetDebugVariableNames(Names); }), "Script is not currently being debugged");
  Script->SetSQLText("SCRIPT BEGIN SET x = 1; END");
  try {
    Script->ExecScript();
    ADD_FAILURE() << "ran";
  } catch (const EVODError& E) {
    EXPECT_NE(E.ErrorCode(), EVODError::kNonEngineErrorCode);
    EXPECT_GT(E.ErrorLine(), 0);
  }
  EXPECT_FALSE(Script->Active());
  EXPECT_EQ(Script->Database(), nullptr);
}

// What the script reports from its debugger thread, and a way to wait.
class DebugLog {
 public:
  explicit DebugLog(TVODScript& Script) {
    Script.OnDebugNotification = [this](TVODScript* Sender, int32_t Line, const EVODError* Error) {
      std::lock_guard<std::mutex> Guard(FMutex);
      Stops.push_back(Line);
      if (Error != nullptr) Errors.push_back(Error->ErrorCode());
      PausedAtStop = Sender->Paused();
      FChanged.notify_all();
    };
    Script.OnDebugCompletion = [this](TVODScript* Sender) {
      std::lock_guard<std::mutex> Guard(FMutex);
      Completed = true;
      DebuggingAtEnd = Sender->Debugging();
      FChanged.notify_all();
    };
  }
  bool WaitForStops(size_t Count) {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return Stops.size() >= Count; });
  }
  bool WaitForCompletion() {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return Completed; });
  }
  int32_t Last() {
    std::lock_guard<std::mutex> Guard(FMutex);
    return Stops.back();
  }

  std::vector<int32_t> Stops;
  std::vector<int32_t> Errors;
  bool PausedAtStop = false;
  bool Completed = false;
  bool DebuggingAtEnd = true;

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
};

// Lines 1 .. 8.
const QStringList kCounting{"SCRIPT (OUT Total INTEGER)",                              // 1
                            "BEGIN",                                                   // 2
                            "DECLARE i INTEGER DEFAULT 0;",                            // 3
                            "DECLARE c CURSOR WITH RETURN FOR s;",                     // 4
                            "WHILE i < 3 DO SET i = i + 1; END WHILE;",                // 5
                            "SET Total = i * 10;",                                     // 6
                            "PREPARE s FROM 'SELECT Code FROM Item WHERE Code < 3';",  // 7
                            "OPEN c; END"};                                            // 8

TEST_F(ScriptTest, TheDebuggerPausesStepsResumesAndHandsBackTheResult) {
  MakeItems();
  Script->SetSQL(kCounting);
  Script->Prepare();
  EXPECT_TRUE(Script->SetBreakpoint(6));
  EXPECT_TRUE(Script->BreakpointSet(6));
  EXPECT_FALSE(Script->SetBreakpoint(2));  // no statement starts there
  EXPECT_TRUE(Script->SetBreakpoint(8));
  EXPECT_TRUE(Script->RemoveBreakpoint(8));
  EXPECT_FALSE(Script->BreakpointSet(8));
  EXPECT_FALSE(Script->RemoveBreakpoint(2));
  DebugLog Log(*Script);
  bool Started = false;
  Script->OnDebugStart = [&](TVODScript*) { Started = true; };
  Script->StartDebugScript();
  EXPECT_TRUE(Started);
  ASSERT_TRUE(Log.WaitForStops(1));
  EXPECT_EQ(Log.Last(), 6);
  EXPECT_TRUE(Log.PausedAtStop);
  EXPECT_TRUE(Script->Debugging());
  EXPECT_TRUE(Script->Paused());
  QStringList Names;
  Script->GetDebugVariableNames(Names);
  EXPECT_EQ(Names, (QStringList{"i", "c", "s"}));
  TVODDebugVariable I = Script->GetDebugVariable("I");
  EXPECT_EQ(I.Name, "i");
  EXPECT_EQ(I.VariableType, vtSimple);
  EXPECT_EQ(I.Value, "3");
  EXPECT_EQ(I.Line, 3);
  EXPECT_EQ(Script->GetDebugVariable("s").VariableType, vtStatement);
  EXPECT_EQ(Script->GetDebugVariable("nothing").VariableType, vtNone);

  Script->StepOver();
  ASSERT_TRUE(Log.WaitForStops(2));
  EXPECT_EQ(Log.Last(), 7);
  Script->Resume();
  EXPECT_FALSE(Script->Paused());
  ASSERT_TRUE(Log.WaitForCompletion());
  EXPECT_FALSE(Log.DebuggingAtEnd);
  EXPECT_FALSE(Script->Debugging());
  EXPECT_FALSE(Script->Stopped());
  EXPECT_EQ(Log.Stops.size(), 2u);

  ASSERT_TRUE(Script->EndDebugScript());
  ASSERT_TRUE(Script->Active());
  EXPECT_EQ(Codes(*Script), (std::vector<int>{1, 2}));
  EXPECT_EQ(Script->ParamByName("Total")->AsInteger(), 30);
  Script->Close();
  EXPECT_TRUE(Script->Prepared());
}

TEST_F(ScriptTest, AStoppedRunHandsBackNothing) {
  MakeItems();
  Script->SetSQL(kCounting);
  Script->Prepare();
  ASSERT_TRUE(Script->SetBreakpoint(5));
  DebugLog Log(*Script);
  Script->StartDebugScript();
  ASSERT_TRUE(Log.WaitForStops(1));
  Script->Stop();
  ASSERT_TRUE(Log.WaitForCompletion());
  EXPECT_TRUE(Script->Stopped());
  EXPECT_FALSE(Script->Debugging());
  EXPECT_FALSE(Script->Paused());
  EXPECT_EQ(MessageOf([&] { Script->StepOver(); }), "Script is not currently being debugged");
  EXPECT_FALSE(Script->EndDebugScript());
  EXPECT_FALSE(Script->Active());
  // The next debugged run starts afresh and, without stops, completes.
  ASSERT_TRUE(Script->RemoveBreakpoint(5));
  DebugLog Again(*Script);
  Script->StartDebugScript();
  ASSERT_TRUE(Again.WaitForCompletion());
  EXPECT_TRUE(Again.Stops.empty());
  EXPECT_FALSE(Script->Stopped());
  EXPECT_TRUE(Script->EndDebugScript());
  EXPECT_TRUE(Script->Active());
}

// An engine error under the debugger: without PauseOnExceptions it is
// reported once as the run ends; with it the run waits at the failing
// statement first. Either way the run counts as stopped.
TEST_F(ScriptTest, AFailingDebuggedRunReportsItsError) {
  for (const bool PauseOnExceptions : {false, true}) {
    SCOPED_TRACE(PauseOnExceptions);
    Script->SetSQL({"SCRIPT BEGIN DECLARE i INTEGER;", "SET i = 3000000000;", "END"});
    Script->SetPauseOnExceptions(PauseOnExceptions);
    DebugLog Log(*Script);
    Script->StartDebugScript();
    ASSERT_TRUE(Log.WaitForStops(1));
    ASSERT_EQ(Log.Errors.size(), 1u);
    EXPECT_NE(Log.Errors[0], EVODError::kNonEngineErrorCode);
    // A pause names the failing statement's line.
    if (PauseOnExceptions) {
      EXPECT_EQ(Log.Last(), 2);
    }
    EXPECT_EQ(Log.PausedAtStop, PauseOnExceptions);
    if (PauseOnExceptions) Script->Resume();
    ASSERT_TRUE(Log.WaitForCompletion());
    EXPECT_EQ(Log.Stops.size(), 1u);
    EXPECT_TRUE(Script->Stopped());
    EXPECT_FALSE(Script->EndDebugScript());
    Script->UnPrepare();
  }
}

// The company data module follows its creating scripts through these.
TEST_F(ScriptTest, ExecScriptReportsProgressAndStatusThenLetsGo) {
  std::vector<QString> Messages;
  std::vector<int32_t> Percents;
  Script->OnStatusMessage = [&](TVODScript* Sender, const QString& Message) {
    EXPECT_EQ(Sender, Script.get());
    Messages.push_back(Message);
  };
  Script->OnProgress = [&](TVODScript*, int32_t PercentDone, bool&) { Percents.push_back(PercentDone); };
  MakeItems();
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.front(), "Executing the script...");
  EXPECT_TRUE(Messages.back().startsWith("The script was executed successfully")) << Messages.back().toStdString();
  EXPECT_FALSE(Percents.empty());
  TVODSessionManager& Manager = *Session->Handle();
  EXPECT_FALSE(static_cast<bool>(Manager.OnStatusMessage));
  EXPECT_FALSE(static_cast<bool>(Manager.OnProgress));
  EXPECT_FALSE(Manager.WantStatusMessages);
}

// The script handle lives in its database: a database that closes first
// leaves the component unprepared, not holding a freed handle.
TEST_F(ScriptTest, APreparedScriptLetsGoWhenItsDatabaseCloses) {
  MakeItems();
  Script->SetSQLText("SCRIPT (IN n INTEGER) BEGIN EXECUTE IMMEDIATE 'DELETE FROM Item WHERE Code = ?' USING n; END");
  Script->Prepare();
  ASSERT_NE(Script->Database(), nullptr);
  Session->Close();
  EXPECT_FALSE(Script->Prepared());
  EXPECT_EQ(Script->Database(), nullptr);
  Session->Open();
  Script->Prepare();
  Script->ParamByName("n")->SetAsInteger(2);
  Script->ExecScript();
  // Another alias may not be set while prepared; setting it unprepares.
  Script->SetDatabaseName("Other");
  EXPECT_FALSE(Script->Prepared());
  Script->SetDatabaseName("Shop");
  TVODDatabase Shop(Session.get());
  Shop.SetDatabaseName("Check");
  Shop.SetDatabase("Shop");
  EXPECT_EQ(Shop.Execute("DELETE FROM Item"), 2);
}

// Freeing a component in the middle of a debugged run stops the run and
// leaves the session calling nobody.
TEST_F(ScriptTest, FreeingADebuggedScriptStopsItsRun) {
  MakeItems();
  Script->SetSQL(kCounting);
  Script->Prepare();
  ASSERT_TRUE(Script->SetBreakpoint(6));
  {
    DebugLog Log(*Script);
    Script->StartDebugScript();
    ASSERT_TRUE(Log.WaitForStops(1));
    Script.reset();
    EXPECT_TRUE(Log.Completed);
  }
  EXPECT_FALSE(static_cast<bool>(Session->Handle()->OnDebugCompletion));
  EXPECT_FALSE(static_cast<bool>(Session->Handle()->OnDebugNotification));
}

// ----- Execute and ExecuteScript of the session and database components

TEST_F(ScriptTest, DatabaseExecuteReportsRowsAndBindsNamedParameters) {
  MakeItems();
  TVODDatabase Shop(Session.get());
  Shop.SetDatabaseName("Shop");
  Shop.SetDatabase("Shop");
  TParams Params;
  Params.CreateParam(TFieldType::ftInteger, "Least", ptInput)->SetAsInteger(2);
  Params.CreateParam(TFieldType::ftInteger, "Qty", ptInput)->SetAsInteger(5);
  EXPECT_EQ(Shop.Execute("UPDATE Item SET Qty = :Qty WHERE Code >= :Least", &Params), 2);
  EXPECT_TRUE(Shop.Connected());
  EXPECT_EQ(Shop.Execute("DELETE FROM Item WHERE Qty = 5"), 2);
  EXPECT_EQ(Shop.Execute("DELETE FROM Item WHERE Qty = 5"), 0);
  try {
    Shop.Execute("UPDATE Nowhere SET Qty = 1");
    ADD_FAILURE() << "ran";
  } catch (const EVODError& E) {
    EXPECT_NE(E.ErrorCode(), EVODError::kNonEngineErrorCode);
  }
}

// Stopping through the progress event is not success: the caller hears
// the silent abort and nothing changed.
TEST_F(ScriptTest, AStoppedExecuteRaisesTheSilentAbortAndChangesNothing) {
  MakeItems();
  TVODDatabase Shop(Session.get());
  Shop.SetDatabaseName("Shop");
  Shop.SetDatabase("Shop");
  Session->Handle()->SetProgressInterval(0);
  int Calls = 0;
  // A caller's query reports through its own event.
  TVODQuery Caller;
  Caller.OnProgress = [&](TVODQuery*, int32_t, bool& Continue) { Continue = ++Calls < 2; };
  EXPECT_THROW(Shop.Execute("UPDATE Item SET Qty = 0", nullptr, &Caller), EAbort);
  EXPECT_GE(Calls, 2);
  EXPECT_EQ(Caller.RowsAffected(), -1);
  // One made for the call reports through the session's.
  Calls = 0;
  Session->OnProgress = [&](TVODSession* Sender, int32_t, bool& Continue) {
    EXPECT_EQ(Sender, Session.get());
    Continue = ++Calls < 2;
  };
  EXPECT_THROW(Shop.Execute("UPDATE Item SET Qty = 0"), EAbort);
  EXPECT_GE(Calls, 2);
  Session->OnProgress = nullptr;
  EXPECT_EQ(Shop.Execute("DELETE FROM Item WHERE Qty = 0"), 0);
  EXPECT_EQ(Shop.Execute("DELETE FROM Item WHERE Qty > 0"), 3);
  // The handlers were let go: the session manager calls nobody.
  EXPECT_FALSE(static_cast<bool>(Session->Handle()->OnProgress));
}

TEST_F(ScriptTest, SessionExecuteRunsOnTheConfiguration) {
  const QString Path = QString::fromStdString((Folder / "Second").string());
  EXPECT_EQ(Session->Execute("CREATE DATABASE Second PATH '" + Path + "'"), 0);
  auto Opens = [&] {
    TVODDatabase Second(Session.get());
    Second.SetDatabaseName("Second");
    Second.SetDatabase("Second");
    return MessageOf([&] { Second.Open(); }).empty();
  };
  EXPECT_TRUE(Opens());
  // A caller's query is left on the configuration.
  TVODQuery Query;
  Query.SetDatabaseName("Shop");
  EXPECT_EQ(Session->Execute("SELECT Name FROM Databases WHERE Name = 'Second'", nullptr, &Query), 1);
  EXPECT_EQ(Query.DatabaseName(), "Configuration");
  EXPECT_EQ(Query.SessionName(), "Company");
  Query.Close();
  // A caller's script is left on the configuration, open over the result.
  TVODScript Caller;
  TParams Params;
  Params.CreateParam(TFieldType::ftString, "Wanted", ptInput)->SetAsString("Second");
  Params.CreateParam(TFieldType::ftInteger, "Found", ptOutput);
  Session->ExecuteScript(
      "SCRIPT (IN Wanted VARCHAR(40), OUT Found INTEGER)\nBEGIN\n"
      "DECLARE c CURSOR WITH RETURN FOR s;\n"
      "PREPARE s FROM 'SELECT Name FROM Databases WHERE Name = ?';\n"
      "OPEN c USING Wanted;\nSET Found = 1;\nEND",
      &Params, &Caller);
  EXPECT_EQ(Caller.DatabaseName(), "Configuration");
  ASSERT_TRUE(Caller.Active());
  EXPECT_EQ(Caller.RecordCount(), 1);
  EXPECT_EQ(Caller.FieldByName("Name")->AsString(), "Second");
  EXPECT_EQ(Params.ParamByName("Found")->AsInteger(), 1);
  Caller.Close();
  // Without a script of the caller's, one is made and freed.
  Session->ExecuteScript("SCRIPT BEGIN EXECUTE IMMEDIATE 'DROP DATABASE Second'; END");
  EXPECT_FALSE(Opens());
}

TEST_F(ScriptTest, DatabaseExecuteScriptHandsBackTheResult) {
  MakeItems();
  TVODDatabase Shop(Session.get());
  Shop.SetDatabaseName("Shop");
  Shop.SetDatabase("Shop");
  TVODScript Caller;
  Shop.ExecuteScript(
      "SCRIPT BEGIN DECLARE c CURSOR WITH RETURN FOR s; PREPARE s FROM 'SELECT Code FROM Item'; OPEN c; END", nullptr,
      &Caller);
  ASSERT_TRUE(Caller.Active());
  EXPECT_EQ(Codes(Caller), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Caller.Database(), &Shop);
}

}  // namespace
