#pragma once

// A message as a file that any mail program opens: RFC 5322 headers and a
// MIME multipart/mixed body with CRLF line ends. The text goes first as a
// UTF-8 part, then each attachment base64 encoded under its file name
// (without folder). Headers stay ASCII except the addresses themselves: a
// subject that needs it becomes UTF-8 encoded words, a file name outside
// plain ASCII an RFC 2231 parameter. The file is marked unsent
// ("X-Unsent: 1") and has no sender, so a mail program opens it as a
// message to send from the user's own account.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "platform/mail/mail_message.h"

class QIODevice;

// Writes the message to the device. Attachments are read in pieces, so a
// large archive is never held whole. Raises EMailError when an attachment
// cannot be read or the device takes less than it was given.
// REQUIRES: boundary is made of characters that no base64 line holds
// (MimeBoundary gives one).
void WriteMimeMessage(const TMailMessage& message, QIODevice& out, const QDateTime& date,
                      const QByteArray& boundary);

// A fresh boundary: random, and with "=_" in it, which base64 never gives.
QByteArray MimeBoundary();

// Header building blocks, exposed for the tests.
// The subject header's value: as it stands when it is short printable
// ASCII, else UTF-8 encoded words ("=?UTF-8?B?...?=") on folded lines.
QByteArray EncodedSubject(const QString& subject);
// A file-name parameter: name="file.zip", or name*=UTF-8''%E5%A0%B1.pdf.
QByteArray FileNameParameter(const QByteArray& parameter, const QString& fileName);
