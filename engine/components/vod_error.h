#pragma once

// The one exception the components raise for an engine failure, and the
// helpers that turn whatever a manager raised into it.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/data/db_error.h"

// Code 9999 marks a failure that did not come from the engine.
class EVODError : public EDatabaseError {
 public:
  static constexpr int32_t kNonEngineErrorCode = 9999;

  // The message is E's message; the code, text, line and column are the
  // engine exception's, or 9999 with E's message for anything else.
  explicit EVODError(const std::exception& E);

  int32_t ErrorCode() const { return FErrorCode; }
  const std::u16string& ErrorMsg() const { return FErrorMsg; }
  int32_t ErrorLine() const { return FErrorLine; }
  int32_t ErrorColumn() const { return FErrorColumn; }
  // The operating system's error behind a failed file operation (0: none).
  int32_t OSError() const { return FOSError; }

 private:
  int32_t FErrorCode = kNonEngineErrorCode;
  int32_t FOSError = 0;
  std::u16string FErrorMsg;
  int32_t FErrorLine = 0;
  int32_t FErrorColumn = 0;
};

// What an engine abort becomes where it reaches a component call.
enum class TVODAbortHandling { Silent, Ignore };

// Runs Work and raises every failure as EVODError, except an engine abort,
// which becomes the framework's silent abort or is dropped. A framework
// error that is already an EVODError, or the silent abort, passes unchanged.
void RunEngineCall(const std::function<void()>& Work, TVODAbortHandling Abort = TVODAbortHandling::Silent);

// The framework's database error with one of the components' fixed texts.
[[noreturn]] void ComponentError(const QString& Text);
