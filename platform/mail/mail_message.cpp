/*
 * Checks mail addresses, splits recipient text into entries and turns a subject into one line.
 * AddRecipients splits and checks a text before it stores anything, and CheckRecipients applies
 * the same address rule to the stored list. Both refuse with an EMailError that quotes the entry.
 */
#include "platform/mail/mail_message.h"

namespace {

// Characters that end a line or are otherwise no part of a printed line.
bool IsControl(QChar c) {
  // Covers the control characters below the blank, DEL, the range 0x80 to 0x9F, and Unicode's line
  // and paragraph separators.
  const char16_t u = c.unicode();
  return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
}

// A blank as the rtl's trims count it (code units up to the blank) and
// the other spaces Unicode knows.
bool IsBlank(QChar c) { return c.unicode() <= 0x20 || c.isSpace(); }

QString TrimBlanks(const QString& text) {
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && IsBlank(text[from])) ++from;
  while (to > from && IsBlank(text[to - 1])) --to;
  return text.mid(from, to - from);
}

}  // namespace

// A rough test, not the full mail syntax: exactly one "@" with something on each side. "a@b"
// passes; "a@", "@b" and "a@b@c" do not. A leading "-" is refused because the address also serves
// as a command argument.
bool IsMailAddress(const QString& address) {
  if (address.isEmpty() || address.startsWith(u'-')) return false;
  const qsizetype at = address.indexOf(u'@');
  if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@', at + 1) >= 0) return false;
  // The angle brackets rule out the form with a display name, so an entry has to be the bare
  // address.
  static const QString kSeparators = QStringLiteral(",;:<>()[]\"\\?&%");
  for (QChar c : address) {
    if (IsBlank(c) || IsControl(c) || kSeparators.contains(c)) return false;
  }
  return true;
}

// " a; ;b;" gives the two entries "a" and "b"; a blank text gives an empty list.
QStringList SplitRecipientText(const QString& text) {
  QStringList entries;
  for (const QString& part : text.split(u';')) {
    const QString entry = TrimBlanks(part);
    if (!entry.isEmpty()) entries << entry;
  }
  return entries;
}

// A run of control characters becomes a single blank, so a CR LF pair between two words leaves one
// space. Tabs count as control characters too, while ordinary blanks are copied unchanged.
QString SingleLineSubject(const QString& subject) {
  QString line;
  line.reserve(subject.size());
  bool inBreak = false;
  for (QChar c : subject) {
    if (IsControl(c)) {
      if (!inBreak) line += u' ';
      inBreak = true;
    } else {
      line += c;
      inBreak = false;
    }
  }
  return line;
}

namespace {

[[noreturn]] void RefuseAddress(const QString& entry) {
  throw EMailError(QStringLiteral("\"%1\" is not an e-mail address. Give one address per entry "
                                  "(name@example.com) and separate several with \";\".")
                       .arg(entry));
}

}  // namespace

void TMailMessage::AddRecipients(TRecipientKind kind, const QString& text) {
  const QStringList entries = SplitRecipientText(text);
  // Every entry is checked before the first is stored, so a refusal leaves the recipients as they
  // were.
  for (const QString& entry : entries) {
    if (!IsMailAddress(entry)) RefuseAddress(entry);
  }
  for (const QString& entry : entries) Recipients.push_back({kind, entry});
}

QStringList TMailMessage::Addresses(TRecipientKind kind) const {
  QStringList list;
  for (const TMailRecipient& r : Recipients) {
    if (r.Kind == kind) list << r.Address;
  }
  return list;
}

// An empty list passes: having no recipient at all is not refused here.
void TMailMessage::CheckRecipients() const {
  for (const TMailRecipient& r : Recipients) {
    if (!IsMailAddress(r.Address)) RefuseAddress(r.Address);
    // A recipient of another kind would appear in none of the To, CC and BCC lists that Addresses
    // gives, and would be dropped without notice.
    if (r.Kind != rkTo && r.Kind != rkCC && r.Kind != rkBCC)
      throw EMailError(QStringLiteral("The recipient %1 has no kind (To, CC or BCC).").arg(r.Address));
  }
}
