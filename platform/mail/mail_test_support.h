#pragma once

// What the tests of the mail hand-off and of the windows that send mail
// share: a stand-in for the desktop's mail command, and a small reader of
// message files.

#include <QByteArray>
#include <QFile>
#include <filesystem>
#include <QRegularExpression>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace mail_test {

// A mail command that records its arguments (NUL separated) and copies
// each file it is given to attach ("attached-1", ...) into its folder, then
// runs Tail (a bash line: "exit 3", a wait...). "$dir" is that folder.
class StandInCommand {
 public:
  StandInCommand(const std::filesystem::path& folder, const char* tail = "exit 0") : folder_(folder) {
    std::filesystem::create_directories(folder_);
    Forget();
    QByteArray text = "#!/bin/bash\ndir='" + QByteArray::fromStdString(folder_.string()) + "'\n";
    text +=
        ": > \"$dir/args.part\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$dir/args.part\"; done\n"
        "prev=; n=0\n"
        "for a in \"$@\"; do\n"
        "  if [ \"$prev\" = --attach ]; then n=$((n+1)); cp \"$a\" \"$dir/attached-$n\"; fi\n"
        "  prev=$a\n"
        "done\n"
        "mv \"$dir/args.part\" \"$dir/args\"\n";
    text += tail;
    text += "\n";
    QFile file(Program());
    if (file.open(QIODevice::WriteOnly)) file.write(text);
    file.close();
    std::filesystem::permissions(folder_ / "fake-mail", std::filesystem::perms::owner_all);
  }
  QString Program() const { return QString::fromStdString((folder_ / "fake-mail").string()); }
  bool Ran() const { return std::filesystem::exists(folder_ / "args"); }
  void Forget() const {
    std::filesystem::remove(folder_ / "args");
    for (int n = 1; std::filesystem::remove(folder_ / ("attached-" + std::to_string(n))); ++n) {
    }
  }
  QStringList Arguments() const {
    QStringList args;
    const QByteArray bytes = Read("args");
    for (const QByteArray& a : bytes.split('\0')) args << QString::fromUtf8(a);
    if (!args.isEmpty()) args.removeLast();  // after the last NUL
    return args;
  }
  // The n-th attached file's bytes as the command found them (from 1).
  QByteArray Attached(int n) const { return Read("attached-" + std::to_string(n)); }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  QByteArray Read(const std::string& name) const {
    QFile file(QString::fromStdString((folder_ / name).string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  std::filesystem::path folder_;
};

// A strict reader of message files: headers unfolded and their encoded
// words decoded, multipart bodies split and base64 parts decoded. A line
// end that is not CRLF, a missing closing boundary or broken base64 fails
// the read.

struct Part {
  std::map<std::string, QString> Headers;  // lower-case names
  QByteArray Body;                        // decoded
  QString Header(const char* name) const {
    auto it = Headers.find(name);
    return it == Headers.end() ? QString() : it->second;
  }
  // A parameter of a header ("name", "filename", "boundary"), RFC 2231
  // "name*=UTF-8''..." included.
  QString Parameter(const char* header, const QString& name) const {
    const QString value = Header(header);
    for (QString item : value.split(u';').mid(1)) {
      item = item.trimmed();
      if (item.startsWith(name + QStringLiteral("*=UTF-8''")))
        return QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(name.size() + 9).toLatin1()));
      if (item.startsWith(name + u'=')) {
        QString v = item.mid(name.size() + 1);
        if (v.startsWith(u'"') && v.endsWith(u'"')) v = v.mid(1, v.size() - 2);
        return v;
      }
    }
    return {};
  }
};

struct Mail {
  Part Top;
  std::vector<Part> Parts;
  QString Error;  // empty when the file read whole
};

inline QString DecodeWords(const QString& value) {
  static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?([BbQq])\\?([^?]*)\\?=(\\s+(?==\\?))?"));
  QString out;
  qsizetype at = 0;
  auto it = word.globalMatch(value);
  while (it.hasNext()) {
    const auto m = it.next();
    out += value.mid(at, m.capturedStart() - at);
    QByteArray raw = m.captured(2).toLatin1();
    if (m.captured(1).toUpper() == u"B") {
      raw = QByteArray::fromBase64(raw);
    } else {
      raw.replace('_', ' ');
      raw = QByteArray::fromPercentEncoding(raw, '=');
    }
    out += QString::fromUtf8(raw);
    at = m.capturedEnd();
  }
  return out + value.mid(at);
}

// Header lines, each ending in CRLF, continuation lines folded in.
inline bool ReadHeaders(const QByteArray& block, Part& part, QString& error) {
  if (!block.endsWith("\r\n")) {
    error = QStringLiteral("a header line without CRLF");
    return false;
  }
  QString current;
  auto keep = [&] {
    if (current.isEmpty()) return true;
    const qsizetype colon = current.indexOf(u':');
    if (colon <= 0) {
      error = QStringLiteral("not a header: ") + current;
      return false;
    }
    part.Headers[current.left(colon).trimmed().toLower().toStdString()] = DecodeWords(current.mid(colon + 1).trimmed());
    return true;
  };
  for (const QByteArray& line : block.chopped(2).split('\n')) {
    const QString text = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
    if (text.startsWith(u' ') || text.startsWith(u'\t')) {
      current += text;
    } else {
      if (!keep()) return false;
      current = text;
    }
  }
  return keep();
}

// A base64 body: lines of at most 76 characters separated by CRLF.
inline bool DecodeBody(const QByteArray& raw, Part& part, QString& error) {
  if (part.Header("content-transfer-encoding").toLower() != u"base64") {
    part.Body = raw;
    return true;
  }
  QByteArray joined;
  for (const QByteArray& line : raw.split('\n')) {
    const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
    if (text.size() > 76) {
      error = QStringLiteral("a base64 line longer than 76");
      return false;
    }
    joined += text;
  }
  auto decoded = QByteArray::fromBase64Encoding(joined, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    error = QStringLiteral("broken base64");
    return false;
  }
  part.Body = *decoded;
  return true;
}

// Headers, then after a blank line the body; a part may have no body.
inline bool ReadPart(const QByteArray& bytes, Part& part, QString& error) {
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return ReadHeaders(bytes, part, error);
  return ReadHeaders(bytes.left(end + 2), part, error) && DecodeBody(bytes.mid(end + 4), part, error);
}

inline Mail ReadMail(const QByteArray& bytes) {
  Mail mail;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
      mail.Error = QStringLiteral("a bare line feed at %1").arg(i);
      return mail;
    }
  }
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  if (end < 0) {
    mail.Error = QStringLiteral("no end of headers");
    return mail;
  }
  if (!ReadHeaders(bytes.left(end + 2), mail.Top, mail.Error)) return mail;
  const QByteArray boundary = mail.Top.Parameter("content-type", QStringLiteral("boundary")).toLatin1();
  if (boundary.isEmpty()) {
    mail.Error = QStringLiteral("no boundary");
    return mail;
  }
  // The CRLF before a boundary line belongs to the boundary.
  const QByteArray delimiter = "\r\n--" + boundary;
  const QByteArray body = "\r\n" + bytes.mid(end + 4);
  qsizetype at = body.indexOf(delimiter);
  if (at < 0) {
    mail.Error = QStringLiteral("no first boundary");
    return mail;
  }
  for (;;) {
    at += delimiter.size();
    if (body.mid(at) == "--\r\n") return mail;
    if (body.mid(at, 2) != "\r\n") {
      mail.Error = QStringLiteral("text after a boundary");
      return mail;
    }
    at += 2;
    const qsizetype next = body.indexOf(delimiter, at);
    if (next < 0) {
      mail.Error = QStringLiteral("no closing boundary");
      return mail;
    }
    Part part;
    if (!ReadPart(body.mid(at, next - at), part, mail.Error)) return mail;
    mail.Parts.push_back(std::move(part));
    at = next;
  }
}

inline Mail ReadMailFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    Mail mail;
    mail.Error = QStringLiteral("cannot open ") + fileName;
    return mail;
  }
  return ReadMail(file.readAll());
}

}  // namespace mail_test
