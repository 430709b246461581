/*
 * Turns whatever an engine call throws into the components' own error type, with RunEngineCall
 * sorting the exceptions and the EVODError constructor copying the details.
 */
#include "engine/components/vod_error.h"

#include "engine/foundation/vod_exception.h"
#include "platform/rtl/text.h"

namespace {

std::u16string MessageOf(const std::exception& E) {
  // A framework exception brings its own UTF-16 message; others offer what(), read here as UTF-8.
  if (const auto* Own = dynamic_cast<const Exception*>(&E)) return Own->Message();
  return FromUtf8(E.what());
}

}  // namespace

EVODError::EVODError(const std::exception& E) : EDatabaseError(QString::fromStdU16String(MessageOf(E))) {
  if (const auto* Engine = dynamic_cast<const EVODException*>(&E)) {
    FErrorCode = Engine->ErrorCode();
    FErrorMsg = Engine->ErrorMsg();
    FErrorLine = Engine->ErrorLine();
    FErrorColumn = Engine->ErrorColumn();
    FOSError = Engine->OSError();
  } else if (const auto* Again = dynamic_cast<const EVODError*>(&E)) {
    FErrorCode = Again->ErrorCode();
    FErrorMsg = Again->ErrorMsg();
    FErrorLine = Again->ErrorLine();
    FErrorColumn = Again->ErrorColumn();
    FOSError = Again->OSError();
  } else {
    // The code keeps its default of 9999, and line and column stay 0.
    FErrorMsg = MessageOf(E);
  }
}

void RunEngineCall(const std::function<void()>& Work, TVODAbortHandling Abort) {
  try {
    Work();
  } catch (const EVODError&) {
    // The first matching handler wins, so these come before the one for std::exception.
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const EVODAbortException&) {
    // With Ignore the caller sees a normal return.
    if (Abort == TVODAbortHandling::Silent) ::Abort();
  } catch (const std::exception& E) {
    throw EVODError(E);
  }
}

void ComponentError(const QString& Text) { throw EDatabaseError(Text); }
