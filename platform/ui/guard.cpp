/*
 * Turns the exception being handled into a message for the user. HandleException sorts it by type,
 * takes the text of an Exception through ErrorText and shows it in a box. The wording can be
 * replaced at two points: field errors get theirs from a function registered here, and a layer
 * above may set one pointer that ErrorText asks first.
 */
#include "platform/ui/guard.h"

#include <cstdio>
#include <exception>

#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/platform_texts.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

QString ToQString(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// A value a field refused, in the user's language and naming the field as
// the user sees it.
std::u16string WordFieldValueError(const EFieldValueError& e) {
  const QString caption = ToQString(e.Caption());
  const QString value = ToQString(e.Value());
  QString text;
  if (e.Problem() == EFieldValueError::TProblem::OutOfRange) {
    // One arg call fills all the places at once, so a value that itself contains "%1" is not
    // filled in again.
    text = PlatformText(QStringLiteral("FieldValueRange"))
               .arg(value, caption, ToQString(e.Low()), ToQString(e.High()));
  } else {
    const std::string& kind = e.Kind();
    // Dates match on part of the name, so "datetime" takes the date text too; the number kinds
    // must match exactly.
    const char* key = kind.find("date") != std::string::npos || kind.find("time") != std::string::npos
                          ? "FieldValueDate"
                      : kind == "integer" || kind == "floating point" || kind == "currency" || kind == "BCD"
                          ? "FieldValueNumber"
                          : "FieldValueOther";
    // An edit that nothing names on its window: the value alone.
    const QString unnamed =
        QLatin1String(key) == QLatin1String("FieldValueNumber") ? QStringLiteral("FieldValueNumberUnnamed")
                                                                : QStringLiteral("FieldValueUnnamed");
    text = caption.isEmpty() ? PlatformText(unnamed).arg(value) : PlatformText(QString::fromLatin1(key)).arg(value, caption);
  }
  return text.toStdU16String();
}

// Registers the wording as a side effect of initializing this constant, so no start-up code has to
// call it.
[[maybe_unused]] const bool kWordingSet = (EFieldValueError::SetWording(&WordFieldValueError), true);

TErrorWording gWording = nullptr;

}  // namespace

void SetErrorWording(TErrorWording Wording) { gWording = Wording; }

QString ErrorText(const Exception& E) noexcept {
  // Set first, so that a wording function that throws or answers empty leaves the error's own
  // message.
  QString Text = ToQString(E.Message());
  try {
    if (gWording != nullptr) {
      const QString Own = gWording(E);
      if (!Own.isEmpty()) Text = Own;
    }
  } catch (...) {
    // The error's own text is shown then.
  }
  return Text;
}

void HandleException() noexcept {
  QString text;
  try {
    // Throws the caller's exception again only to sort it by type; with none being handled, this
    // would end the program. The first matching clause wins, so the special types stand before the
    // general ones.
    throw;
  } catch (const EAbort&) {
    return;
  } catch (const Exception& e) {
    text = ErrorText(e);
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
