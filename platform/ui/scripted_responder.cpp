/*
 * Stands in for the message box by recording each request and answering from a queue.
 */
#include "platform/ui/scripted_responder.h"

TModalResult TScriptedResponder::Show(const TMessageRequest& request) {
  messages_.push_back(request);
  // Cancel alone counts as a question too, as it differs from the OK set.
  const bool question = !(request.Buttons.Empty() || request.Buttons == TMsgDlgButtons{mbOK});
  if (!question) return mrOk;
  if (answers_.empty()) {
    ++unscripted_;
    return EscapeResult(request.Buttons);
  }
  const TModalResult answer = answers_.front();
  answers_.pop_front();
  return answer;
}

QStringList TScriptedResponder::Keys() const {
  QStringList keys;
  for (const TMessageRequest& m : messages_) keys.append(m.Key);
  return keys;
}

// The responder stays installed; only its record is emptied.
void TScriptedResponder::Clear() {
  answers_.clear();
  messages_.clear();
  unscripted_ = 0;
}
