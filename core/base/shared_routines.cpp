#include "core/base/shared_routines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/exception.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/temp_folder.h"
#include "platform/rtl/text.h"

namespace {

QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

[[noreturn]] void InvalidOperation() { throw EConvertError(u"Invalid floating point operation"); }

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Decimal counters of any width, so a twenty-digit document number steps
// exactly. Both take and give digits without leading zeros ("0" for zero).
std::string Increment(std::string n) {
  for (size_t i = n.size(); i-- > 0;) {
    if (n[i] != '9') {
      ++n[i];
      return n;
    }
    n[i] = '0';
  }
  return "1" + n;
}

std::string Decrement(std::string n) {  // REQUIRES: n is not "0"
  for (size_t i = n.size(); i-- > 0;) {
    if (n[i] != '0') {
      --n[i];
      break;
    }
    n[i] = '9';
  }
  size_t first = n.find_first_not_of('0');
  return first == std::string::npos ? "0" : n.substr(first);
}

const char* const kDigitWords[] = {"", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
const char* const kTeenWords[] = {"ELEVEN", "TWELVE", "THIRTEEN", "FOURTEEN", "FIFTEEN",
                                  "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
const char* const kTensWords[] = {"", "", "TWENTY ", "THIRTY ", "FORTY ", "FIFTY ", "SIXTY ", "SEVENTY ", "EIGHTY ", "NINETY "};

// The amount in figures, for amounts too large to be written out.
QString InFigures(double amount) { return Q(FormatFloat(u"#,##0.00", amount)); }

struct ChineseNumerals {
  // Index 0 is the hundred-millions, 8 the units of the currency, 9 tenths
  // and 10 hundredths.
  std::array<const char16_t*, 11> positions;
  std::array<const char16_t*, 10> digits;
  const char16_t* zeroAmount;  // 零圓正
  const char16_t* minus;
};

const ChineseNumerals kTraditional = {
    {u"億", u"仟", u"佰", u"拾", u"萬", u"仟", u"佰", u"拾", u"圓", u"角", u"分"},
    {u"零", u"壹", u"貳", u"叁", u"肆", u"伍", u"陸", u"柒", u"捌", u"玖"},
    u"零圓正", u"負"};

const ChineseNumerals kSimplified = {
    {u"亿", u"仟", u"佰", u"拾", u"万", u"仟", u"佰", u"拾", u"圆", u"角", u"分"},
    {u"零", u"壹", u"贰", u"叁", u"肆", u"伍", u"陆", u"柒", u"捌", u"玖"},
    u"零圆正", u"负"};

// Financial writing needs a 零 wherever zero digits stand between two
// written digits, or a reader cannot tell 1,001 from 1,100 and a cheque can
// be altered. One 零 covers a whole run. Zeros that close a group of four
// are carried by the group's own word (萬 or 億) and want none: 107,000 is
// 壹拾萬柒仟. Zeros at the end of the whole dollars are carried by 圓, so
// 20,000.3 stays 貳萬圓叁角; but 10.05 needs 零 for its empty 角.
QString AmountInChinese(double amount, const ChineseNumerals& t) {
  if (amount == 0) return QString::fromUtf16(t.zeroAmount);
  if (amount < 0) return QString::fromUtf16(t.minus) + AmountInChinese(-amount, t);
  if (amount > 999999999) return InFigures(amount);
  QString figures = Q(FormatFloat(u"0.00", amount)).remove(QLatin1Char('.'));
  // Rounding to cents may carry past the highest position.
  if (figures.size() > 11) return InFigures(amount);
  figures = figures.rightJustified(11, QLatin1Char('0'));
  auto digit = [&](int index) { return figures[index].unicode() - u'0'; };
  auto append = [&](QString& text, const char16_t* word) { text += QString::fromUtf16(word); };

  QString text;
  bool wroteAny = false, zeroPending = false, groupHasDigit = false;
  for (int index = 0; index <= 8; ++index) {
    const int d = digit(index);
    if (d == 0) {
      zeroPending = wroteAny;
    } else {
      if (zeroPending) append(text, t.digits[0]);
      zeroPending = false;
      append(text, t.digits[d]);
      // The units take 圓 once the dollars are written, below.
      if (index != 8) append(text, t.positions[index]);
      wroteAny = groupHasDigit = true;
    }
    // The ten-thousands group (indexes 1 to 4) ends with its word even when
    // its last digit is zero.
    if (index == 4) {
      if (groupHasDigit && d == 0) append(text, t.positions[4]);
      if (groupHasDigit) zeroPending = false;
    }
    if (index == 0 || index == 4) groupHasDigit = false;
  }
  const bool dollars = wroteAny;
  if (dollars) append(text, t.positions[8]);
  const int tenths = digit(9), hundredths = digit(10);
  if (tenths != 0) {
    append(text, t.digits[tenths]);
    append(text, t.positions[9]);
  } else if (hundredths != 0 && dollars) {
    append(text, t.digits[0]);
  }
  if (hundredths != 0) {
    append(text, t.digits[hundredths]);
    append(text, t.positions[10]);
  }
  // An amount below half a cent rounds to nothing.
  if (text.isEmpty()) return QString::fromUtf16(t.zeroAmount);
  return text + QStringLiteral(u"正");
}

constexpr std::array<uint16_t, 256> MakeClassTable() {
  std::array<uint16_t, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = kDigitClass;
  return table;
}
constexpr std::array<uint16_t, 256> kCharClasses = MakeClassTable();

// The text round trip that rounding to decimals is defined by: fixed
// notation with `digits` decimals, read back. The arithmetic below gives
// the same answers and goes here only where it cannot be exact.
double RoundToByText(int digits, double value) {
  std::u16string mask = u"0";
  if (digits > 0) mask += u"." + std::u16string(static_cast<size_t>(digits), u'0');
  return StrToFloat(FormatFloat(mask, value));
}

constexpr std::array<uint64_t, 20> kPow10 = [] {
  std::array<uint64_t, 20> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

using u128 = unsigned __int128;

constexpr std::array<u128, 23> kPow10Wide = [] {
  std::array<u128, 23> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Powers of ten a double holds exactly.
constexpr std::array<double, 23> kPow10Double = [] {
  std::array<double, 23> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// The magnitudes whose 15-digit form is worked out by integer arithmetic;
// the others (far below a cent or beyond any amount) go through text.
constexpr double kDecimal15From = 1e-7;
constexpr double kDecimal15Below = 1e15;
// Money rounded by arithmetic, below this magnitude.
constexpr double kMoneyFastBelow = 1e12;

// A magnitude as fixed and floating-point text show it: 15 significant
// digits, M × 10^-K with 10^14 <= M < 10^15.
struct TDecimal15 {
  uint64_t M = 0;
  int K = 0;
};

// The 15-digit form of a positive finite `size` as the text routines make
// it (the digits nearest the exact binary value, an exact half to the even
// digit). False outside [kDecimal15From, kDecimal15Below).
bool Decimal15Of(double size, TDecimal15& d) {
  if (!(size >= kDecimal15From && size < kDecimal15Below)) return false;
  const uint64_t bits = std::bit_cast<uint64_t>(size);
  const int biased = static_cast<int>(bits >> 52);
  // size = mantissa / 2^shift exactly; shift lies in [3, 76] in this range.
  const u128 mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - biased;
  // floor(log10(2^(biased - 1023))) is at most floor(log10(size)) and at
  // most one below it; the first guess of K can only be one too large.
  const int guess = ((biased - 1023) * 78913) >> 18;
  int k = 14 - guess;
  for (;;) {
    if (k < 0 || k > 22) return false;
    // mantissa × 10^k stays below 2^53 × 10^22 < 2^127.
    const u128 scaled = mantissa * kPow10Wide[static_cast<size_t>(k)];
    const u128 whole = scaled >> shift;
    if (whole >= kPow10[15]) {
      --k;
      continue;
    }
    if (whole < kPow10[14]) return false;  // not met: the guess is never too small
    const u128 rest = scaled & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    uint64_t m = static_cast<uint64_t>(whole);
    if (rest > half || (rest == half && (m & 1) != 0)) ++m;
    if (m == kPow10[15]) {
      if (k == 0) return false;  // 10^15 itself: beyond the range
      m = kPow10[14];
      --k;
    }
    d.M = m;
    d.K = k;
    return true;
  }
}

}  // namespace

Currency RoundMoney(Currency value) {
  int64_t c;
  if (__builtin_mul_overflow(value.Raw(), int64_t{100}, &c)) InvalidOperation();
  const int64_t fraction = c % 10000;  // takes the sign of c
  if (c > 0 && fraction >= 5000 && __builtin_add_overflow(c, int64_t{10000}, &c)) InvalidOperation();
  if (c < 0 && fraction <= -5000 && __builtin_sub_overflow(c, int64_t{10000}, &c)) InvalidOperation();
  c = c / 10000 * 10000;
  return Currency::FromRaw(c / 100);
}

double RoundMoney(double value) {
  const double size = std::fabs(value);
  // Below a ten-millionth the fixed-point form is already 0.
  if (size < kDecimal15From) return 0.0;
  TDecimal15 d;
  // Up to 1e12 the count times 100 stays far inside the fixed-point range;
  // beyond it, and for NaN and infinities, the fixed-point form decides
  // (and raises where it raises).
  if (!(size < kMoneyFastBelow) || !Decimal15Of(size, d))
    return RoundMoney(Currency::FromDouble(value)).ToDouble();
  // Into ten-thousandths as the fixed-point form goes: a value whose 15
  // digits end exactly half a ten-thousandth takes the even count (1.00005
  // gives 1.0000, whichever side of the half its double lies), any other
  // the count nearest its exact binary value, an exact half to even.
  uint64_t count;
  const int beyond = d.K - 4;  // digits of the 15 after the fourth decimal
  const uint64_t unit = beyond > 0 && beyond <= 15 ? kPow10[static_cast<size_t>(beyond)] : 0;
  if (unit != 0 && 2 * (d.M % unit) == unit) {
    count = d.M / unit;
    count += count & 1;
  } else {
    const uint64_t bits = std::bit_cast<uint64_t>(size);
    const u128 scaled = u128((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52)) * 10000;
    const int shift = 1075 - static_cast<int>(bits >> 52);  // at least 13 below 1e12
    count = static_cast<uint64_t>(scaled >> shift);
    const u128 rest = scaled & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    if (rest > half || (rest == half && (count & 1) != 0)) ++count;
  }
  // Cents, halves away from zero, then back as the fixed-point form gives it.
  const uint64_t cents = count / 100 + (count % 100 >= 50 ? 1 : 0);
  if (cents == 0) return 0.0;
  const double result = static_cast<double>(static_cast<int64_t>(cents * 100)) / Currency::kScale;
  return value < 0 ? -result : result;
}

double RoundTo(int digits, double value) {
  if (!std::isfinite(value)) return value;
  if (digits < 0) digits = 0;
  const double size = std::fabs(value);
  // Zero is written "0.00" whatever its sign, and read back as +0.
  if (size == 0) return 0.0;
  // Below 1e-7 the 15-digit form is below half a millionth: no digit shows.
  if (size < kDecimal15From && digits <= 6) return 0.0;
  TDecimal15 d;
  if (!Decimal15Of(size, d)) return RoundToByText(digits, value);
  uint64_t kept;  // the value written, times 10^shown
  int shown;
  if (digits >= d.K) {
    // Every digit of the 15 shows: the text is the 15-digit form itself.
    kept = d.M;
    shown = d.K;
  } else {
    // The digits after the last one shown go, halves away from zero as the
    // text is written.
    const int dropped = d.K - digits;
    if (dropped > 15) return 0.0;  // even 10^15 / 10^16 stays below a half
    const uint64_t unit = kPow10[dropped];
    kept = d.M / unit + (d.M % unit >= unit / 2 ? 1 : 0);
    if (kept == 0) return 0.0;
    shown = digits;
  }
  // Reading the text back gives the double nearest kept / 10^shown; both
  // are exact doubles (kept below 2^53, shown at most 22), and one division
  // rounds to that same nearest double.
  const double result = static_cast<double>(kept) / kPow10Double[shown];
  return value < 0 ? -result : result;
}

QString StepDocumentNo(const QString& no, uint8_t maxLen, QChar sign) {
  std::string digits;
  for (QChar c : no) {
    if (IsDigit(c)) digits += static_cast<char>(c.unicode());
  }
  size_t first = digits.find_first_not_of('0');
  std::string n = first == std::string::npos ? "0" : digits.substr(first);
  if (sign == QLatin1Char('+')) {
    n = Increment(n);
  } else {
    if (n == "0") return no;  // nothing comes before zero
    n = Decrement(n);
  }
  std::string s = n;
  if (s.size() < digits.size()) s.insert(0, digits.size() - s.size(), '0');
  QString result;
  if (s.size() > digits.size()) {
    if (s.size() <= maxLen) result += QLatin1Char(s[0]);
    s.erase(0, 1);
  }
  size_t next = 0;
  for (QChar c : no) result += IsDigit(c) ? QChar(QLatin1Char(s[next++])) : c;
  return result;
}

QString TrimSpaces(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
  while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
  return text.mid(begin, end - begin);
}

QString DigitInWords(int digit) {
  if (digit < 1 || digit > 9) return QString();
  return QString::fromLatin1(kDigitWords[digit]);
}

QString HundredsInWords(int64_t number, bool lowestGroup) {
  const int n = static_cast<int>(std::llabs(number % 1000));
  const int lastTwo = n % 100, units = n % 10, tens = n / 10 % 10, hundreds = n / 100;
  QString words;
  if (lastTwo >= 11 && lastTwo <= 19) {
    words = QString::fromLatin1(kTeenWords[lastTwo - 11]);
  } else {
    words = DigitInWords(units);
    if (tens == 1) {
      words = QStringLiteral("TEN");
    } else if (tens >= 2) {
      words = QString::fromLatin1(kTensWords[tens]) + words;
    }
    words = TrimSpaces(words);
  }
  if (!words.isEmpty() && lowestGroup && hundreds > 0) words = QStringLiteral("AND ") + words;
  if (hundreds > 0) words = DigitInWords(hundreds) + QStringLiteral(" HUNDRED ") + words;
  return TrimSpaces(words);
}

QString NumberInEnglishWords(int64_t number) {
  if (number > 999999999 || number < -999999999) {
    throw Exception(u"Can't express more than 999,999,999 in words");
  }
  if (number < 0) return QStringLiteral("MINUS ") + NumberInEnglishWords(-number);
  QString result;
  int64_t rest = number;
  for (int group = 1; group <= 3; ++group, rest /= 1000) {
    const int64_t value = rest % 1000;
    if (value == 0) continue;
    if (group >= 2 && !result.isEmpty()) result = QLatin1Char(' ') + result;
    if (group == 2) result = QStringLiteral(" THOUSAND") + result;
    if (group == 3) result = QStringLiteral(" MILLION") + result;
    result = TrimSpaces(HundredsInWords(value, group == 1) + result);
  }
  return result;
}

QString DollarsAndCentsInWords(int64_t dollars, int64_t cents) {
  QString words = dollars == 0 ? QStringLiteral("no") : NumberInEnglishWords(dollars);
  words += words == QLatin1String("ONE") ? QStringLiteral(" DOLLAR ") : QStringLiteral(" DOLLARS ");
  if (cents == 0) return words + QStringLiteral(" ONLY");
  QString centWords = HundredsInWords(cents, false);
  if (centWords == QLatin1String("ONE")) return words + QStringLiteral(" AND ONE CENT ONLY");
  return words + QStringLiteral(" AND ") + centWords + QStringLiteral(" CENTS ONLY");
}

QString AmountInEnglishWords(double amount) {
  if (amount > 999999999 || amount < -999999999 || !std::isfinite(amount)) return InFigures(amount);
  std::u16string fixed = FormatFloat(u"0.00", std::fabs(amount));
  const int64_t dollars = StrToInt64(std::u16string_view(fixed).substr(0, fixed.size() - 3));
  const int64_t cents = StrToInt64(std::u16string_view(fixed).substr(fixed.size() - 2));
  // Rounding to cents may carry past the largest amount there are words for.
  if (dollars > 999999999) return InFigures(amount);
  QString words = DollarsAndCentsInWords(dollars, cents);
  if (amount < 0 && (dollars != 0 || cents != 0)) words = QStringLiteral("MINUS ") + words;
  return words;
}

QString AmountInChineseTraditional(double amount) { return AmountInChinese(amount, kTraditional); }
QString AmountInChineseSimplified(double amount) { return AmountInChinese(amount, kSimplified); }

TDateTime StartOfMonth(TDateTime day) {
  DateParts d = DecodeDate(day);
  return EncodeDateTime(d.Year, d.Month, 1, 0, 0, 0, 0);
}

TDateTime EndOfMonth(TDateTime day) {
  DateParts d = DecodeDate(day);
  return EncodeDateTime(d.Year, d.Month, DaysInMonth(d.Year, d.Month), 23, 59, 59, 999);
}

TDateTime StartOfCurrentMonth() { return StartOfMonth(Today()); }
TDateTime EndOfCurrentMonth() { return EndOfMonth(Today()); }

bool IsCardExpiryValid(const QString& yy, const QString& mm) { return IsCardExpiryValid(yy, mm, Today()); }

bool IsCardExpiryValid(const QString& yy, const QString& mm, TDateTime today) {
  const DateParts now = DecodeDate(today);
  const QString year = QStringLiteral("20") + yy;
  const QString thisYear = Q(IntToStr(now.Year));
  const bool knownMonth = mm.size() == 2 && IsDigit(mm[0]) && IsDigit(mm[1]) &&
                          (mm[0] == QLatin1Char('0') ? mm[1] != QLatin1Char('0')
                                                     : mm[0] == QLatin1Char('1') && mm[1] <= QLatin1Char('2'));
  const int cmp = QString::compare(year, thisYear);
  if (cmp > 0) return knownMonth;
  if (cmp < 0) return false;
  return knownMonth && (mm[0].unicode() - u'0') * 10 + (mm[1].unicode() - u'0') >= now.Month;
}

std::string SqueezeChar(std::string_view text, char ch) {
  std::string out;
  bool pending = false;
  for (char c : text) {
    if (c == ch) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ch;
    pending = false;
    out += c;
  }
  return out;
}

uint16_t CharClass(unsigned char ch) { return kCharClasses[ch]; }

std::string KeepCharClass(std::string_view text, uint16_t classMask) {
  std::string out;
  for (char c : text) {
    if (CharClass(static_cast<unsigned char>(c)) & classMask) out += c;
  }
  return out;
}

std::string KeepCharClass32(std::string_view text) { return KeepCharClass(text, kDigitClass); }

std::string RepeatChar(char ch, int count) {
  return count > 0 ? std::string(static_cast<size_t>(count), ch) : std::string();
}

std::string CenterText(std::string_view text, int width, char fill) {
  const int length = static_cast<int>(text.size());
  if (length >= width) return std::string(text);
  std::string out = RepeatChar(fill, width / 2 - length / 2) + std::string(text);
  out += RepeatChar(fill, width - static_cast<int>(out.size()));
  return out;
}

QString Spaces(int count) { return count > 0 ? QString(count, QLatin1Char(' ')) : QString(); }

QString SlashesToSpaces(const QString& text) {
  if (text.isEmpty() || text == QLatin1String(" ")) return QString();
  QString out = text;
  return out.replace(QLatin1Char('/'), QLatin1Char(' '));
}

QString UpperCaseEvenPositions(const QString& text) {
  QString out = text;
  for (qsizetype i = 1; i < out.size(); i += 2) {
    if (out[i] >= QLatin1Char('a') && out[i] <= QLatin1Char('z')) out[i] = QChar(out[i].unicode() - 32);
  }
  return out;
}

QString TempFolder() { return QString::fromStdU16String(PrivateTempFolder()); }

int LanguageFromLocaleName(std::string_view locale) {
  std::string name(locale.substr(0, locale.find_first_of(".@")));
  for (char& c : name) {
    if (c == '-') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (name.rfind("zh_", 0) != 0) return 1;
  const std::string region = name.substr(name.rfind('_') + 1);
  if (region == "tw" || region == "hk") return 2;
  if (region == "cn" || region == "sg") return 3;
  return 1;
}

int SystemLanguageFromLCID() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return LanguageFromLocaleName(value);
  }
  return 1;
}
