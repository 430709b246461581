#include "platform/ui/guard.h"

#include <cstdio>
#include <exception>

#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

QString ToQString(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

TErrorWording gWording = nullptr;

}  // namespace

void SetErrorWording(TErrorWording Wording) { gWording = Wording; }

void HandleException() noexcept {
  QString text;
  try {
    throw;
  } catch (const EAbort&) {
    return;
  } catch (const Exception& e) {
    text = ToQString(e.Message());
    try {
      if (gWording != nullptr) {
        const QString own = gWording(e);
        if (!own.isEmpty()) text = own;
      }
    } catch (...) {
      // The error's own text is shown then.
    }
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown error");
  }
  try {
    MessageDlgText(text, mtError, {mbOK});
  } catch (...) {
    // The box itself failed; the error must still be seen somewhere.
    std::fprintf(stderr, "error: %s\n", qPrintable(text));
  }
}
