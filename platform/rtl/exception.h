#pragma once

#include <exception>
#include <string>

// The root of every error the system raises. The message is UTF-16, as all
// of the system's text; what() gives it as UTF-8 for logs and test output.
class Exception : public std::exception {
 public:
  explicit Exception(std::u16string message);
  ~Exception() override;

  const std::u16string& Message() const { return message_; }
  void SetMessage(std::u16string message);
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
};

// The silent abort: a refused edit, post or command that the user needs no
// message for. Handlers that show errors pass over it.
class EAbort : public Exception {
 public:
  EAbort();
  explicit EAbort(std::u16string message) : Exception(std::move(message)) {}
};

// A value that cannot be read as, or turned into, the kind asked for.
class EConvertError : public Exception {
 public:
  explicit EConvertError(std::u16string message) : Exception(std::move(message)) {}
};

// Raises the silent abort.
[[noreturn]] void Abort();
