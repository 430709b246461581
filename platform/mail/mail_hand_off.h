#pragma once

// Hands a message to the desktop's mail program, in one of two ways:
//
// - Command: the desktop's mail command (xdg-email by default) is started
//   with the message as an argument list, never through a shell:
//   "--utf8", "--cc" and "--bcc" per address, "--subject", "--body",
//   "--attach" per file, and the To addresses last, after every option.
//   The mail program opens the message ready to send.
// - Outbox: where no command is set or it cannot be found, or the settings
//   ask for it, the message is written as a MIME file (mime_message.h) into
//   the outbox folder under a name of its own, whole or not at all: it is
//   written and synced under a hidden temporary name beside, then renamed
//   into place without replacing anything.
//
// Errors are EMailError; before one is raised nothing of the message is
// left behind.

#include <QString>
#include <QStringList>

#include "platform/mail/mail_message.h"

struct TMailSettings {
  // The mail command with any fixed arguments of its own, split at blanks
  // (double quotes keep an argument with blanks whole) and never run by a
  // shell; empty: no command.
  QString Command = QStringLiteral("xdg-email");
  // Writes into the outbox even where the command is there.
  bool UseOutbox = false;
  // The folder message files go to; made with its parents when missing.
  QString OutboxFolder;
  // How long the command may run before the message counts as handed
  // over: some commands stay for as long as the mail program's window
  // they opened, and are then left running.
  int CommandWaitMs = 15000;
};

enum class TMailWay { None, Command, Outbox };

class TMailHandOff {
 public:
  // Decides the way now: the command when one is set, not overruled by
  // UseOutbox and found (on the PATH or as the path given); else the
  // outbox when its folder exists or can be made; else none.
  explicit TMailHandOff(TMailSettings settings);

  TMailWay Way() const { return way_; }
  // The mail program's name as the user sees it: the command's file name,
  // "Outbox", or empty when there is no way.
  QString ClientName() const;
  const TMailSettings& Settings() const { return settings_; }

  // The arguments the command gets for a message, after its own fixed
  // ones. REQUIRES: the recipients were checked (TMailMessage does it).
  static QStringList CommandArguments(const TMailMessage& message);

  // Hands the message over. Checks first that every recipient is an
  // address and every attachment a readable file; the subject loses its
  // line breaks. Answers the message file's full name on the outbox way,
  // else empty. Raises EMailError when there is no way, a check fails,
  // the command cannot start or ends with an error, or the file cannot be
  // written whole.
  QString Send(const TMailMessage& message) const;

 private:
  void RunCommand(const TMailMessage& message) const;
  QString WriteToOutbox(const TMailMessage& message) const;

  TMailSettings settings_;
  TMailWay way_ = TMailWay::None;
  QString program_;          // the command's program, as found
  QStringList fixedArgs_;    // the command's own arguments
};
