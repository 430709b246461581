#pragma once

#include "platform/lang/message_service.h"

// The message service of the running program: a modal message box over the
// active window, with its title and buttons in the message's language.
class TMessageBoxService : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& request) override;
};
