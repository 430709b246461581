/*
 * Passes messages to whichever service is installed. MessageDlgText builds a request, stamps it
 * with the active language and hands it to the current service; the built-in one prints it and
 * answers as Esc would. The current service is a single pointer without locking.
 */
#include "platform/lang/message_service.h"

#include <cstdio>

#include "platform/lang/si_lang_dispatcher.h"

namespace {

class TStreamMessageService : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& request) override {
    std::fprintf(stderr, "message %s: %s\n", qPrintable(request.Key), qPrintable(request.Text));
    return EscapeResult(request.Buttons);
  }
};

// Statics inside a function are set up on first use, so globals of other files may call this
// during start-up.
TMessageService*& CurrentService() {
  static TStreamMessageService fallback;
  static TMessageService* current = &fallback;
  return current;
}

}  // namespace

TModalResult ResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
  }
  return mrNone;
}

TModalResult EscapeResult(TMsgDlgButtons buttons) {
  if (buttons.Contains(mbCancel)) return mrCancel;
  if (buttons.Contains(mbNo)) return mrNo;
  if (buttons.Contains(mbOK)) return mrOk;
  // Reached with Yes alone or no buttons: still not a Yes.
  return mrCancel;
}

TMessageService& MessageService() { return *CurrentService(); }

TMessageServiceScope::TMessageServiceScope(TMessageService& service)
    : previous_(CurrentService()) {
  CurrentService() = &service;
}

TMessageServiceScope::~TMessageServiceScope() { CurrentService() = previous_; }

TModalResult MessageDlgText(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpCtx) {
  TMessageRequest request;
  request.Text = text;
  request.Type = type;
  request.Buttons = buttons;
  request.HelpCtx = helpCtx;
  request.Language = LangDispatcher().ActiveLanguage();
  return MessageService().Show(request);
}
