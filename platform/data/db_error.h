#pragma once

#include <QString>

#include "platform/rtl/exception.h"

// The framework's error: a refused operation on a dataset, field or
// parameter. The message names the object concerned.
class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(const QString& message);
};

[[noreturn]] void DatabaseError(const QString& message);
