#pragma once

// The local handle of a script: a block of procedural SQL run once, on the
// caller's thread (Execute) or under the debugger on a thread of its own
// (Debug), with breakpoints by line, pause, step, resume, stop and a look
// at the declared variables.
//
// Debugger threads: the script thread holds the handle's run lock while it
// runs a step and releases it while it waits at a stop, so the client's
// breakpoint changes and variable reads never meet a running step. The
// flags both threads read are atomic. The client hears of each stop through
// the session's DebugNotification and of the end through DebugCompletion,
// both raised on the script thread.
//
// The handle lives in its database's script list, which frees it when the
// database closes; freeing it first stops a running debug thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/execution/database_statement.h"
#include "engine/execution/evaluator_context.h"
#include "engine/foundation/vod_threads.h"
#include "engine/managers/base/handle_managers.h"

class TVODLocalDatabaseManager;
class TVODLocalScriptManager;
class TVODLocalSessionEvaluation;

class TVODScriptDebugThread : public TVODThread {
 public:
  explicit TVODScriptDebugThread(TVODLocalScriptManager& ScriptManagerToUse);
  ~TVODScriptDebugThread() override;

  std::atomic<bool> Paused{false};
  std::atomic<bool> Stopped{false};

  // Called by the evaluator on the script thread before each step and with
  // the failure when a step fails.
  void Notification(TVODExprToken* Token, const std::exception* Exception);
  void Pause();
  void StepOver();
  void Continue();
  void Stop();

 protected:
  void Execute() override;

 private:
  TVODLocalScriptManager& FScriptManager;
  TVODEvent FEvent;
};

class TVODLocalScriptManager : public TVODScriptManager {
 public:
  explicit TVODLocalScriptManager(TVODLocalDatabaseManager& DatabaseToUse);
  ~TVODLocalScriptManager() override;

  TVODLocalDatabaseManager& DatabaseManager() const { return FDatabase; }
  TVODDatabaseScript& Script() { return *FScript; }
  bool Debugging() const { return FDebugging.load(); }

  void Prepare(const std::u16string& ScriptToPrepare);

  std::unique_ptr<TVODParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TVODCursor* Execute() override;
  void SetBreakpoint(int32_t LineNumber) override;
  bool BreakpointSet(int32_t LineNumber) override;
  void RemoveBreakpoint(int32_t LineNumber) override;
  // The result of SetBreakpoint, which the handle interface does not pass.
  bool LastBreakpointFound() const { return FLastBreakpointFound; }
  void Debug() override;
  TVODCursor* GetDebugCursor() override { return FResultCursor; }
  void Pause() override;
  void StepOver() override;
  void StepInto() override;
  void Resume() override;
  void Stop() override;
  void GetVariableNames(std::vector<std::u16string>& Names) override;
  TVODVariableData GetVariableData(const std::u16string& VariableName) override;

  // 701 "Debugger error (%s)".
  [[noreturn]] void DebuggerError(const std::u16string& Text);

 private:
  friend class TVODScriptDebugThread;
  enum class TBreakAction { Set, Clear, Read };

  // One run; true when it completed, false when it was stopped. Only a
  // run on the debug thread reports its steps to the debugger.
  bool Run(bool UnderDebugger);
  void CheckDebugging();
  void EndDebugThread() noexcept;
  bool WalkBreakpoints(int32_t LineNumber, TBreakAction Action, bool& Flag);
  TVODExprToken* Body() const;

  TVODLocalDatabaseManager& FDatabase;
  TVODLocalSessionEvaluation& FEvaluation;
  std::unique_ptr<TVODDatabaseScript> FScript;
  std::unique_ptr<TVODEvaluatorContext> FContext;
  std::unique_ptr<TVODScriptDebugThread> FDebugThread;
  std::atomic<bool> FDebugging{false};
  std::atomic<TVODEvaluatorContext*> FRunningContext{nullptr};
  std::mutex FRunLock;
  // The statement value behind the returned cursor; it owns the cursor.
  std::unique_ptr<TVODValue> FReturned;
  TVODCursor* FResultCursor = nullptr;
  uint32_t FElapsedTime = 0;
  bool FLastBreakpointFound = false;
};
