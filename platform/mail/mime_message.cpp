/*
 * Streams a message as MIME text into an open device: headers, the body as a text part, then one
 * part per attachment. WriteMimeMessage sets the order, and the helpers return header bytes or
 * write through Put, which turns a short write into an EMailError. Attachments pass through in
 * pieces, so a large file is never held whole in memory. An error part way leaves the bytes
 * already written in the device, so the caller has to discard them.
 */
#include "platform/mail/mime_message.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeDatabase>
#include <QRandomGenerator>

namespace {

constexpr qsizetype kBase64Line = 76;
// Raw bytes per read of an attachment: whole base64 lines (57 bytes each).
constexpr qint64 kChunk = 57 * 1024;

bool IsPlainAscii(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  }
  return true;
}

void Put(QIODevice& out, const QByteArray& bytes) {
  if (out.write(bytes) != bytes.size())
    throw EMailError(QStringLiteral("The message file cannot be written: ") + out.errorString());
}

void PutBase64Lines(QIODevice& out, const QByteArray& raw) {
  const QByteArray encoded = raw.toBase64();
  QByteArray lines;
  // Room for two line end bytes per full line and two more for a shorter last one: 100 characters
  // need 100 + 2 + 2 = 104.
  lines.reserve(encoded.size() + encoded.size() / kBase64Line * 2 + 2);
  for (qsizetype at = 0; at < encoded.size(); at += kBase64Line) {
    lines += encoded.mid(at, kBase64Line);
    lines += "\r\n";
  }
  Put(out, lines);
}

// "To: a@b.com, c@d.com" folded before an address that would pass 76
// characters. The addresses were checked: they hold no separator or line
// break.
QByteArray AddressHeader(const char* name, const QStringList& addresses) {
  QByteArray header = name;
  header += ':';
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < addresses.size(); ++i) {
    const QByteArray address = addresses[i].toUtf8();
    if (i > 0) header += ',';
    // The comma is already counted and the 1 is the blank to come. With 47 characters on the line,
    // an address of 22 gives 70 and stays; at 71 it would give 94 and moves to a new line.
    if (i > 0 && header.size() - lineStart + 1 + address.size() > 76) {
      header += "\r\n";
      lineStart = header.size();
    }
    header += ' ';
    header += address;
  }
  header += "\r\n";
  return header;
}

QByteArray TextBody(const QString& body) {
  // Every line end as CRLF, whatever the edit control gave.
  QString text = body;
  // Pairs are reduced first; if lone carriage returns were replaced before them, each CRLF would
  // turn into two line ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return text.toUtf8();
}

QByteArray AttachmentHeaders(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  // The type is taken from the extension alone, without reading the file.
  QByteArray type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();
  if (type.isEmpty()) type = "application/octet-stream";
  QByteArray headers = "Content-Type: " + type + ";\r\n " + FileNameParameter("name", name) + "\r\n";
  headers += "Content-Transfer-Encoding: base64\r\n";
  headers += "Content-Disposition: attachment;\r\n " + FileNameParameter("filename", name) + "\r\n\r\n";
  return headers;
}

void PutAttachment(QIODevice& out, const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EMailError(QStringLiteral("The attachment %1 cannot be read: %2").arg(fileName, file.errorString()));
  Put(out, AttachmentHeaders(fileName));
  for (;;) {
    // A full piece is 58368 bytes, a multiple of three, and encodes to 1024 whole lines without
    // padding. Padding in the middle of a part would break its base64.
    const QByteArray piece = file.read(kChunk);
    // An empty read means either the end or a failure; the checks tell them apart, so a broken
    // read does not pass as a shorter attachment.
    if (piece.isEmpty()) {
      if (!file.atEnd() || file.error() != QFileDevice::NoError)
        throw EMailError(QStringLiteral("The attachment %1 cannot be read: %2").arg(fileName, file.errorString()));
      break;
    }
    PutBase64Lines(out, piece);
  }
}

}  // namespace

QByteArray EncodedSubject(const QString& subject) {
  // A subject containing "=?" is encoded even if plain, or a mail reader might decode text that
  // was meant literally.
  if (IsPlainAscii(subject) && subject.size() <= 900 && !subject.contains(QStringLiteral("=?")))
    return subject.toLatin1();
  // Encoded words of at most 39 bytes of text each (64 characters with
  // their frame, so even the first line, behind "Subject: ", stays short),
  // never splitting a character.
  QByteArray value;
  QByteArray word;
  auto flush = [&] {
    if (word.isEmpty()) return;
    if (!value.isEmpty()) value += "\r\n ";
    value += "=?UTF-8?B?" + word.toBase64() + "?=";
    word.clear();
  };
  for (qsizetype i = 0; i < subject.size(); ++i) {
    // A character outside the basic plane takes two UTF-16 units, which must be converted together
    // to give valid UTF-8.
    qsizetype units = subject[i].isHighSurrogate() && i + 1 < subject.size() ? 2 : 1;
    const QByteArray character = subject.mid(i, units).toUtf8();
    i += units - 1;
    if (word.size() + character.size() > 39) flush();
    word += character;
  }
  flush();
  return value;
}

// Plain names go in quotes; others take the RFC 2231 form, where quotes, backslashes, "%", "'" and
// "*" are percent-encoded along with non-ASCII bytes.
QByteArray FileNameParameter(const QByteArray& parameter, const QString& fileName) {
  if (IsPlainAscii(fileName) && !fileName.contains(u'"') && !fileName.contains(u'\\') && fileName.size() <= 200)
    return parameter + "=\"" + fileName.toLatin1() + '"';
  return parameter + "*=UTF-8''" + fileName.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
}

QByteArray MimeBoundary() {
  const quint64 a = QRandomGenerator::system()->generate64();
  const quint64 b = QRandomGenerator::system()->generate64();
  // At most 6 + 32 = 38 characters. Base64 has no "-" or "_", so no encoded body can contain a
  // boundary line.
  return "=_qvs_" + QByteArray::number(a, 16) + QByteArray::number(b, 16);
}

void WriteMimeMessage(const TMailMessage& message, QIODevice& out, const QDateTime& date,
                      const QByteArray& boundary) {
  // Recipients can be filled in directly, so they are checked again before the first byte is
  // written; AddressHeader relies on it.
  message.CheckRecipients();
  QByteArray head = "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
  const std::pair<const char*, TRecipientKind> kinds[] = {{"To", rkTo}, {"Cc", rkCC}, {"Bcc", rkBCC}};
  for (const auto& [name, kind] : kinds) {
    const QStringList addresses = message.Addresses(kind);
    if (!addresses.isEmpty()) head += AddressHeader(name, addresses);
  }
  head += "Subject: " + EncodedSubject(SingleLineSubject(message.Subject)) + "\r\n";
  head += "MIME-Version: 1.0\r\n";
  head += "X-Unsent: 1\r\n";
  head += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
  head += "\r\nThis is a message in MIME format.\r\n";
  head += "\r\n--" + boundary + "\r\n";
  head += "Content-Type: text/plain; charset=UTF-8\r\n";
  head += "Content-Transfer-Encoding: base64\r\n\r\n";
  Put(out, head);
  PutBase64Lines(out, TextBody(message.Body));
  for (const QString& fileName : message.Attachments) {
    Put(out, "--" + boundary + "\r\n");
    PutAttachment(out, fileName);
  }
  Put(out, "--" + boundary + "--\r\n");
}
