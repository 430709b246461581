#pragma once

// One e-mail message as the program hands it to the desktop's mail
// program: recipients of three kinds, a subject, a body and files to
// attach. Nothing here sends anything (mail_hand_off.h does).
//
// Every address is checked when it is added: whatever reaches a mail
// command's argument list or a message file's header is one plain address
// and can neither add a header line nor be read as a command option.

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/rtl/exception.h"

// The failures of the mail hand-off: a refused address, a missing
// attachment, a mail command that cannot start or ends with an error, an
// outbox that cannot be written. The message says what and why.
class EMailError : public Exception {
 public:
  explicit EMailError(std::u16string message) : Exception(std::move(message)) {}
  explicit EMailError(const QString& message) : Exception(message.toStdU16String()) {}
};

// Recipient kinds, numbered as the mail interface numbers them.
enum TRecipientKind : int { rkTo = 1, rkCC = 2, rkBCC = 3 };

struct TMailRecipient {
  TRecipientKind Kind = rkTo;
  QString Address;
  bool operator==(const TMailRecipient&) const = default;
};

// True for one plain address: an "@" with text on both sides and only
// one of it; no blank or control character; none of the characters that
// separate, quote or group addresses in a header (",;:<>()[]\"\\") or
// that carry parameters in a mailto link ("?&%"); not beginning with "-",
// which a command would take for an option.
bool IsMailAddress(const QString& address);

// The entries of a recipient text that may list several addresses
// separated by ";", each without the blanks around it; empty entries are
// left out, so a text of blanks gives none.
QStringList SplitRecipientText(const QString& text);

// The subject as one header line: every run of line breaks and other
// control characters becomes one blank.
QString SingleLineSubject(const QString& subject);

struct TMailMessage {
  std::vector<TMailRecipient> Recipients;
  QString Subject;
  QString Body;
  // Full file names, attached in this order.
  QStringList Attachments;

  // Adds the addresses of a recipient text (SplitRecipientText) as
  // recipients of a kind. Raises EMailError naming the first entry that is
  // not an address (IsMailAddress); then none of the text is added.
  void AddRecipients(TRecipientKind kind, const QString& text);
  // The addresses of one kind, in the order they were added.
  QStringList Addresses(TRecipientKind kind) const;
  // Raises EMailError when a recipient is not an address (for messages
  // whose recipients were filled in directly).
  void CheckRecipients() const;
};
