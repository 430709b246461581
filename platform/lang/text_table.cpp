/*
 * Turns the text of a table file into entries of one key and three texts, and looks them up by
 * language. Load reads the file and hands it to Parse, which stores each line through Set. The
 * first malformed line ends Parse with an exception, so no half-filled table is returned. The key
 * list holds the order and the hash serves the lookups; Set keeps the two in step.
 */
#include "platform/lang/text_table.h"

#include <QFile>

#include "platform/rtl/exception.h"

namespace {

[[noreturn]] void RaiseTableError(const QString& message) {
  throw Exception(message.toStdU16String());
}

QString Unescape(const QString& s) {
  if (!s.contains(u'\\')) return s;
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    QChar c = s[i];
    // A backslash at the very end has no partner and is copied as it is.
    if (c == u'\\' && i + 1 < s.size()) {
      QChar n = s[++i];
      if (n == u'n') out += u'\n';
      else if (n == u't') out += u'\t';
      else if (n == u'\\') out += u'\\';
      else {
        // Unknown escapes stay as written: a Windows path in a text must
        // not lose its backslashes.
        out += c;
        out += n;
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

TTextTable TTextTable::Parse(const QString& text, const QString& sourceName) {
  TTextTable table;
  const QStringList lines = text.split(u'\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QString line = lines[n];
    // Files with CRLF line ends leave a carriage return that would become part of the last text.
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
    const QStringList parts = line.split(u'\t');
    const QString where = QStringLiteral("%1, line %2").arg(sourceName).arg(n + 1);
    const QString key = parts[0].trimmed();
    if (parts.size() < 2 || key.isEmpty())
      RaiseTableError(QStringLiteral("Text table %1: expected key and English text").arg(where));
    if (parts.size() > 1 + kLanguageCount)
      RaiseTableError(QStringLiteral("Text table %1: more than three texts").arg(where));
    // Set would silently replace the earlier entry, so the check has to be made here.
    if (table.Contains(key))
      RaiseTableError(QStringLiteral("Text table %1: key \"%2\" given twice").arg(where, key));
    std::array<QString, kLanguageCount> texts;
    // Escapes are undone only after the split at tabs, so a "\t" inside a text does not start a
    // new column. Columns left out stay empty.
    for (qsizetype i = 1; i < parts.size(); ++i) texts[static_cast<size_t>(i - 1)] = Unescape(parts[i]);
    table.Set(key, texts[0], texts[1], texts[2]);
  }
  return table;
}

TTextTable TTextTable::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    RaiseTableError(QStringLiteral("Text table %1 cannot be read").arg(path));
  return Parse(QString::fromUtf8(file.readAll()), path);
}

void TTextTable::Set(const QString& key, const QString& english, const QString& traditional,
                     const QString& simplified) {
  // A replaced key keeps its place in the order and is not listed twice.
  if (!index_.contains(key)) keys_.append(key);
  index_.insert(key, {english, traditional, simplified});
}

QString TTextTable::Text(const QString& key, int language) const {
  auto it = index_.constFind(key);
  if (it == index_.constEnd()) return {};
  if (IsValidLanguage(language)) {
    // Languages count from 1 and the array from 0: language 3 reads index 2. An empty text or an
    // invalid number ends at index 0, English.
    const QString& t = (*it)[static_cast<size_t>(language - 1)];
    if (!t.isEmpty()) return t;
  }
  return (*it)[0];
}
