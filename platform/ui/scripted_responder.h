#pragma once

#include <deque>
#include <vector>

#include <QStringList>

#include "platform/lang/message_service.h"

// The message service of tests. It installs itself for its lifetime,
// records every message, and answers the questions (messages offering
// more than an OK button) with the scripted answers in turn. A box with
// only OK is answered OK without using up a scripted answer. A question
// with no answer left gets the Esc answer and is counted in Unscripted(),
// so a test sees an unexpected question instead of a silent Yes.
class TScriptedResponder : public TMessageService {
 public:
  TScriptedResponder() : scope_(*this) {}

  TScriptedResponder& Answer(TModalResult result) {
    answers_.push_back(result);
    return *this;
  }
  TModalResult Show(const TMessageRequest& request) override;

  const std::vector<TMessageRequest>& Messages() const { return messages_; }
  QStringList Keys() const;
  int Unscripted() const { return unscripted_; }
  int AnswersLeft() const { return static_cast<int>(answers_.size()); }
  void Clear();

 private:
  std::deque<TModalResult> answers_;
  std::vector<TMessageRequest> messages_;
  int unscripted_ = 0;
  TMessageServiceScope scope_;
};
