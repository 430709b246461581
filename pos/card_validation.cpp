#include "pos/card_validation.h"

#include <QStringList>
#include <array>

#include "core/base/shared_routines.h"

namespace {

struct CardTypeRow {
  int type;
  const char* prefixes;  // every prefix followed by "."
  const char* name;
  const char* code;
};

// Tried in this order: "389" is Carte Blanche although "38" numbers are
// Diners Club. Beside the first prefixes each network has added ranges
// since: American Express 34, Mastercard 2221 to 2720, Discover 6011, 644
// to 649 and 65, JCB 35. The type numbers, names and codes stay as they
// were, because stored tender rows carry the codes.
constexpr std::array<CardTypeRow, 7> kCardTypes = {{
    {2, "37.037.07.007.34.", "AMERICAN EXPRESS", "AE"},
    {3, "4.", "VISA CARD", "VISA"},
    {4,
     "51.52.53.54.55.519."
     "2221.2222.2223.2224.2225.2226.2227.2228.2229.223.224.225.226.227.228.229."
     "23.24.25.26.270.271.2720.",
     "MASTER CARD", "MASTER"},
    {5, "60110.6011.644.645.646.647.648.649.65.", "DISCOVER", "DISCOVER"},
    {6, "389.", "CARTE BLANCHE", "CAETE BLANCHE"},
    {7, "30.36.380.381.382.383.384.385.386.387.388.", "DINERS CLUB", "DINERS"},
    {8, "5081.81.35.", "JCB", "JCB"},
}};

// Card numbers run from 13 digits (early Visa) to 19 (Visa, Discover,
// UnionPay and Maestro issue them today).
constexpr qsizetype kMinCardDigits = 13;
constexpr qsizetype kMaxCardDigits = 19;

const CardTypeRow* RowOf(int type) {
  for (const CardTypeRow& row : kCardTypes) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

template <typename Text, typename Unit>
int PosNoCaseIn(const Text& sub, const Text& s, Unit (*at)(const Text&, qsizetype)) {
  const qsizetype n = sub.size(), m = s.size();
  if (n == 0 || m == 0) return 0;
  auto fold = [](Unit c) { return c >= 'A' && c <= 'Z' ? static_cast<Unit>(c + 32) : c; };
  for (qsizetype i = 0; i + n <= m; ++i) {
    if (fold(at(s, i)) != fold(at(sub, 0))) continue;
    qsizetype k = 1;
    while (k < n && at(s, i + k) == at(sub, k)) ++k;
    if (k == n) return static_cast<int>(i + 1);
  }
  return 0;
}

char ByteAt(const std::string_view& s, qsizetype i) { return s[static_cast<size_t>(i)]; }
char16_t UnitAt(const QString& s, qsizetype i) { return s[i].unicode(); }

// The owner's name comes off the card as it is: it never carries control
// characters into a field, and its padding shrinks to single blanks.
QString CleanOwner(const QString& raw) {
  QString out;
  bool blank = false;
  for (QChar c : raw) {
    if (!c.isPrint()) continue;
    if (c == QLatin1Char(' ')) {
      blank = !out.isEmpty();
      continue;
    }
    if (blank) out += QLatin1Char(' ');
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

QString CardNumberDigits(const QString& s) {
  QString digits;
  for (QChar c : s) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  }
  return digits;
}

bool LuhnCheck(const QString& s) {
  static constexpr int kDoubled[] = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};
  const QString digits = CardNumberDigits(s);
  const qsizetype n = digits.size();
  if (n < kMinCardDigits || n > kMaxCardDigits) return false;
  int sum = 0;
  for (qsizetype i = n - 2, fromRight = 1; i >= 0; --i, ++fromRight) {
    const int d = digits[i].unicode() - u'0';
    sum += fromRight % 2 == 1 ? kDoubled[d] : d;
  }
  return (10 - sum % 10) % 10 == digits[n - 1].unicode() - u'0';
}

int CardTypeFromNumber(const QString& s) {
  int result = 1;
  if (!s.isEmpty()) {
    const QString first = s.left(1);
    for (const CardTypeRow& row : kCardTypes) {
      const QString list = QString::fromLatin1(row.prefixes);
      if (first[0] != list[0] && !list.contains(QLatin1Char('.') + first)) continue;
      for (const QString& prefix : list.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (s.startsWith(prefix)) return row.type;
      }
    }
  }
  if (!LuhnCheck(s)) result = 0;
  return result;
}

QString CardTypeName(int type) {
  const CardTypeRow* row = RowOf(type);
  return row ? QString::fromLatin1(row->name) : QString();
}

QString CardTypeCode(int type) {
  const CardTypeRow* row = RowOf(type);
  return row ? QString::fromLatin1(row->code) : QString();
}

bool SkipsCardNumberCheck(const QString& cardType) {
  for (const char* t : {"EPS", "MONDEX", "VISA CASH", "OCTOPUS", "UNIONPAY"}) {
    if (cardType == QLatin1String(t)) return true;
  }
  return false;
}

int PosNoCase(std::string_view subStr, std::string_view s) { return PosNoCaseIn<std::string_view, char>(subStr, s, ByteAt); }

int PosNoCase(const QString& subStr, const QString& s) { return PosNoCaseIn<QString, char16_t>(subStr, s, UnitAt); }

bool SplitAt(const QString& s, int pos, int len, QString& before, QString& after) {
  if (pos <= 0) {
    before = s;
    after.clear();
    return false;
  }
  before = s.left(pos - 1);
  after = s.mid(static_cast<qsizetype>(pos) - 1 + (len > 0 ? len : 0));
  return true;
}

// The position is found in the text itself rather than in an 8-bit copy, so
// that characters of more than one byte cannot shift it.
bool SplitAtDelimiter(const QString& s, const QString& delim, QString& before, QString& after) {
  return SplitAt(s, PosNoCase(delim, s), static_cast<int>(delim.size()), before, after);
}

CardInput ParseCardInput(const QString& input) {
  CardInput card;
  QString numberPart, after;
  if (input.contains(QLatin1Char('^'))) {
    // ISO/IEC 7813 track 1: number ^ name (26, blank padded) ^ YYMM ...
    SplitAtDelimiter(input, QStringLiteral("^"), numberPart, after);
    QString owner = after.left(26);
    // A shorter name field would carry the expiry and the card's
    // discretionary data into the owner, which is stored with the tender;
    // the name ends at its separator.
    const qsizetype end = owner.indexOf(QLatin1Char('^'));
    if (end >= 0) owner.truncate(end);
    card.Owner = CleanOwner(owner);
    const QString rest = input.mid(24, 150);
    QString ahead, expiry;
    if (!SplitAtDelimiter(rest, QStringLiteral("^"), ahead, expiry)) expiry = rest;
    card.GoodThrYY = expiry.mid(0, 2);
    card.GoodThrMM = expiry.mid(2, 2);
  } else if (input.contains(QLatin1Char('<')) || input.contains(QLatin1Char('='))) {
    // "=" is the field separator of track 2: number = YYMM ...
    const QString delim = input.contains(QLatin1Char('<')) ? QStringLiteral("<") : QStringLiteral("=");
    SplitAtDelimiter(input, delim, numberPart, after);
    card.GoodThrYY = after.mid(0, 2);
    card.GoodThrMM = after.mid(2, 2);
  } else {
    // A typed number keeps what the cashier typed, separators too, up to
    // its last possible digit: blanks between the groups must not push the
    // end of a long number out of the field.
    qsizetype end = 0, digits = 0;
    while (end < input.size() && digits < kMaxCardDigits) {
      if (input[end] >= QLatin1Char('0') && input[end] <= QLatin1Char('9')) ++digits;
      ++end;
    }
    card.CardNo = input.left(end);
    return card;
  }
  // The start sentinel, format code and anything else but digits go.
  card.CardNo = QString::fromLatin1(KeepCharClass32(numberPart.toLatin1().toStdString())).left(50);
  return card;
}

QString MaskCardNumber(const QString& number) {
  const qsizetype n = number.size();
  if (n >= 13) return number.left(6) + QString(n - 10, QLatin1Char('*')) + number.right(4);
  if (n > 4) return QString(n - 4, QLatin1Char('*')) + number.right(4);
  return QString(n, QLatin1Char('*'));
}

CardCheck CheckCardNumber(const QString& input, const QString& cardType, TDateTime today) {
  CardCheck check;
  if (SkipsCardNumberCheck(cardType)) {
    check.CardNo = input;
    check.MaskedCardNo = MaskCardNumber(input);
    return check;
  }
  const CardInput card = ParseCardInput(input);
  check.CardNo = card.CardNo;
  check.MaskedCardNo = MaskCardNumber(CardNumberDigits(card.CardNo));
  check.GoodThrMM = card.GoodThrMM;
  check.GoodThrYY = card.GoodThrYY;
  check.Owner = card.Owner;
  if (!LuhnCheck(card.CardNo)) {
    check.Result = CardCheckResult::InvalidNumber;
    check.MessageKey = QStringLiteral("InvaildCardNo");
    return check;
  }
  const int type = CardTypeFromNumber(card.CardNo);
  if (type < 2) {
    check.Result = CardCheckResult::InvalidType;
    check.MessageKey = QStringLiteral("InvaildCardType");
    return check;
  }
  check.CardTypeName = CardTypeName(type);
  check.CardTypeCode = CardTypeCode(type);
  if (!card.GoodThrMM.isEmpty() && !card.GoodThrYY.isEmpty() &&
      !IsCardExpiryValid(card.GoodThrYY, card.GoodThrMM, today)) {
    check.Result = CardCheckResult::Expired;
    check.MessageKey = QStringLiteral("InvaildCardDate");
  }
  return check;
}
