#include "platform/ui/edit_mask.h"

#include <QStringList>

namespace {

// Characters with a meaning in Qt's mask language that the classic one
// takes as literals must be escaped.
bool IsQtMaskChar(QChar c) {
  return QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\").contains(c);
}

}  // namespace

TEditMask ParseEditMask(const QString& mask) {
  TEditMask out;
  if (mask.isEmpty()) return out;
  // The two trailing fields, if present, are separated by ";" that is not
  // escaped in the mask itself.
  QString body = mask;
  QStringList tail;
  for (int k = 0; k < 2; ++k) {
    const qsizetype semi = body.lastIndexOf(u';');
    if (semi < 0 || (semi > 0 && body[semi - 1] == u'\\')) break;
    tail.prepend(body.mid(semi + 1));
    body.truncate(semi);
  }
  if (!tail.isEmpty()) out.saveLiterals = tail[0].trimmed() != u"0";
  if (tail.size() > 1 && !tail[1].isEmpty()) out.blank = tail[1][0];

  QString qt;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const QChar c = body[i];
    switch (c.unicode()) {
      case u'L': qt += u'A'; break;
      case u'l': qt += u'a'; break;
      case u'A': qt += u'N'; break;
      case u'a': qt += u'n'; break;
      case u'C': qt += u'X'; break;
      case u'c': qt += u'x'; break;
      case u'0': qt += u'9'; break;
      case u'9': qt += u'0'; break;
      case u'#': qt += u'#'; break;
      case u'!': break;  // blanks placement: Qt keeps the typed order anyway
      case u'>':
        if (i + 1 < body.size() && body[i + 1] == u'<') {
          qt += u'!';
          ++i;
        } else {
          qt += u'>';
        }
        break;
      case u'<':
        qt += u'<';
        break;
      case u'\\':
        if (i + 1 < body.size()) {
          qt += u'\\';
          qt += body[++i];
        }
        break;
      default:
        if (IsQtMaskChar(c)) qt += u'\\';
        qt += c;
        break;
    }
  }
  out.inputMask = qt + u';' + out.blank;
  return out;
}

QString MaskedValue(const TEditMask& mask, const QString& text) {
  if (mask.inputMask.isEmpty() || mask.saveLiterals) return text.trimmed();
  // Walk the Qt mask: every position that is not an input position holds
  // a literal of the mask.
  const QString m = mask.inputMask.left(mask.inputMask.lastIndexOf(u';'));
  QString out;
  qsizetype pos = 0;
  for (qsizetype i = 0; i < m.size() && pos < text.size(); ++i) {
    const QChar c = m[i];
    if (c == u'>' || c == u'<' || c == u'!') continue;
    bool literal = true;
    if (c == u'\\') {
      ++i;
    } else if (QStringLiteral("AaNnXx90Dd#HhBb").contains(c)) {
      literal = false;
    }
    if (!literal) out += text[pos];
    ++pos;
  }
  return out.trimmed();
}
