#include "platform/rtl/exception.h"

#include "platform/rtl/text.h"

Exception::Exception(std::u16string message)
    : message_(std::move(message)), utf8_(ToUtf8(message_)) {}

Exception::~Exception() = default;

void Exception::SetMessage(std::u16string message) {
  // Build the UTF-8 copy first so a failed allocation leaves both unchanged.
  std::string utf8 = ToUtf8(message);
  message_ = std::move(message);
  utf8_ = std::move(utf8);
}

EAbort::EAbort() : Exception(u"Operation aborted") {}

void Abort() { throw EAbort(); }
