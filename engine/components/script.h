#pragma once

// The script component: one block of the engine's procedural SQL
// ("SCRIPT (...) BEGIN ... END") run against the database its
// DatabaseName names. ExecScript runs it on the caller's thread; a script
// that returns a cursor leaves the component open as a dataset over it.
// ConvertSQL turns a list of ";"-separated statements into such a block.
//
// The component also drives the engine's script debugger. While a script
// is debugged it runs on the debugger's own thread: DoDebugNotification,
// DoDebugCompletion and their events are called on that thread, and the
// component takes no lock of its own; handlers hand work to the user
// interface themselves. Paused, Stopped and Debugging are written by that
// thread and read by the caller, hence atomic.
//
// Everything goes through the session's script handle interface, so a
// remote session serves it the same way.
//
// Ownership: the result cursor belongs to the script handle, which the
// component owns while prepared; closing the dataset lets go of the cursor
// and unpreparing frees the handle with it.
//
// Errors: engine failures are EVODError (an engine abort the framework's
// silent abort); misuse the framework's EDatabaseError with the fixed
// texts "No SQL script specified", "Script has not been prepared" and
// "Script is not currently being debugged".

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/components/table.h"
#include "platform/data/params.h"

class Exception;
class TVODScriptManager;
class TVODScript;
class EVODError;

using TVODScriptNotifyEvent = std::function<void(TVODScript* Sender)>;
using TVODScriptProgressEvent = std::function<void(TVODScript* Sender, int32_t PercentDone, bool& Continue)>;
using TVODScriptMessageEvent = std::function<void(TVODScript* Sender, const QString& Message)>;
// ExceptionRaised is null for a stop at a statement; otherwise it is valid
// for the length of the call only.
using TVODScriptDebugNotificationEvent =
    std::function<void(TVODScript* Sender, int32_t SourceLine, const EVODError* ExceptionRaised)>;

enum TVODDebugVariableType : uint8_t { vtNone, vtSimple, vtArray, vtRow, vtCursor, vtStatement };

struct TVODDebugVariable {
  QString Name;
  TVODDebugVariableType VariableType = vtNone;
  int32_t Line = 0;  // where the variable is declared
  int32_t Column = 0;
  QString DataType;  // the SQL type
  int32_t Count = 0;
  QString Value;
};

class TVODScript : public TVODDBDataSet {
 public:
  TVODScript();
  ~TVODScript() override;

  QString EngineVersion() const;
  TVODScriptManager* ScriptHandle() const { return FScriptHandle; }

  // A different text (compared trimmed, case-sensitively) closes and
  // unprepares the script and clears Params: a script's parameters are
  // those its declaration gives, known once it is prepared.
  const QStringList& SQL() const { return FSQL; }
  void SetSQL(const QStringList& Value);
  // The lines joined by line ends, as the engine sees them.
  QString SQLText() const { return FSQL.join(QLatin1Char('\n')); }
  void SetSQLText(const QString& Value);

  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  void Prepare() { SetPrepared(true); }
  void UnPrepare() { SetPrepared(false); }

  TParams& Params() { return FParams; }
  // Values copied by name.
  void SetParams(const TParams& Value) { FParams.AssignValues(Value); }
  int ParamCount() const { return FParams.Count(); }
  // The framework's error when absent.
  TParam* ParamByName(const QString& Name) { return FParams.ParamByName(Name); }
  // Value takes a copy of Params, preparing the script for the length of
  // the call when nothing is known yet.
  void CopyParams(TParams& Value);

  double ExecutionTime() const { return FExecutionTime; }
  bool PauseOnExceptions() const { return FPauseOnExceptions; }
  void SetPauseOnExceptions(bool Value) { FPauseOnExceptions = Value; }
  bool Debugging() const { return FDebugging.load(); }
  bool Paused() const { return FPaused.load(); }
  bool Stopped() const { return FStopped.load(); }

  void ExecScript();
  // Rewrites SQL as a script that runs each statement of the old text
  // through EXECUTE IMMEDIATE, indented by TabSize blanks.
  void ConvertSQL(int TabSize);

  // ----- the debugger
  void StartDebugScript();
  // Collects the finished run's result; false when the run was stopped.
  bool EndDebugScript();
  bool SetBreakpoint(int32_t LineNumber);
  bool BreakpointSet(int32_t LineNumber);
  bool RemoveBreakpoint(int32_t LineNumber);
  void Pause();
  void StepOver();
  void Resume();
  void Stop();
  // The declared variables in declaration order.
  void GetDebugVariableNames(QStringList& List);
  TVODDebugVariable GetDebugVariable(const QString& Name);

  bool SetDatabaseFlag(TVODDatabaseFlag Flag, bool Value) override;
  // A prepared script is unprepared first: its handle belongs to the
  // database it was prepared on.
  void SetDatabaseName(const QString& Value);
  void SetSessionName(const QString& Value);

  // ----- provider support: its own parameters (a list from the provider
  // replaces them and closes the script), ExecScript, and a command text
  // that becomes its SQL.
  TParams* PSGetParams() override { return &FParams; }
  void PSSetParams(const TParams& Params) override;
  void PSSetCommandText(const QString& CommandText) override;
  void PSExecute() override { ExecScript(); }
  // ----- end provider support

  TVODScriptProgressEvent OnProgress;
  TVODScriptMessageEvent OnStatusMessage;
  TVODScriptMessageEvent OnLogMessage;
  TVODScriptNotifyEvent BeforePrepare, AfterPrepare, BeforeUnPrepare, AfterUnPrepare;
  TVODScriptNotifyEvent OnDebugStart;
  TVODScriptDebugNotificationEvent OnDebugNotification;
  TVODScriptNotifyEvent OnDebugCompletion;

 protected:
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const QString& Message);
  virtual void DoLogMessage(const QString& Message);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();
  virtual void DoDebugStart();
  // Called on the debugger's thread.
  virtual void DoDebugNotification(int32_t SourceLine, const Exception* ExceptionObject);
  virtual void DoDebugCompletion(bool WasStopped);

  // Opening without a given cursor runs the script.
  TVODCursor* CreateCursor() override;
  void DestroyCursor() override;
  void CloseDataSet() override;

 private:
  void SQLChanged();
  void SetPreparedState(bool Value);
  void FreeScriptHandle();
  void CheckSQL() const;
  void CheckPrepared() const;
  void CheckDebugging() const;
  // Points the session's handlers at this script (debugger ones too when
  // asked) and sets what the handle reports.
  void RouteEvents(bool ForDebugging);
  void ClearSessionHandlers(bool AlsoDebug);
  void ParamsIn();
  void ParamsOut();
  // Runs the prepared script on the caller's thread: its cursor or null.
  TVODCursor* RunScript();

  TVODScriptManager* FScriptHandle = nullptr;
  // Where the handle lives: it is freed by its database when that closes
  // first, and then must only be forgotten.
  TVODDatabaseManager* FScriptDatabase = nullptr;
  int32_t FScriptHandleNo = 0;
  QStringList FSQL;
  QString FOldSQL;
  bool FPrepared = false;
  std::atomic<bool> FDebugging{false};
  bool FPauseOnExceptions = false;
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FStopped{false};
  // The run waits at a stop, so its thread reads no handler just now.
  std::atomic<bool> FAtStop{false};
  TParams FParams;
  double FExecutionTime = 0;
  // The session's debugger handlers point at this component.
  bool FDebugRouted = false;
};
