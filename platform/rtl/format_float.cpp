#include "platform/rtl/format_float.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/text.h"

namespace {

// A non-negative decimal number: 0.d1d2d3... times 10^point. `digits` holds
// no leading or trailing zeros; an empty `digits` is zero.
struct Decimal {
  std::string digits;
  int point = 0;

  bool IsZero() const { return digits.empty(); }

  // Digits indexed from the decimal point: 0 is the first decimal,
  // -1 the units, -2 the tens.
  char DigitAt(long index) const {
    long i = index + point;
    if (i < 0 || i >= static_cast<long>(digits.size())) return '0';
    return digits[static_cast<size_t>(i)];
  }
};

void Normalise(Decimal& d) {
  size_t first = d.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  d.digits.erase(0, first);
  d.point -= static_cast<int>(first);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// The magnitude of a finite value taken to 15 significant digits. Going
// through the shortest-correct 15-digit text first is what makes 1.005
// (stored as 1.00499999999999989...) round to 1.01 as a user expects.
Decimal ToDecimal15(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  // text is d.dddddddddddddde[+-]xx
  Decimal d;
  size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') d.digits.push_back(text[i]);
  }
  int exp = std::atoi(std::string(text.substr(e + 1)).c_str());
  d.point = exp + 1;
  Normalise(d);
  return d;
}

// Keeps `keep` significant digits, rounding half away from zero (the
// magnitude is rounded up on a 5, whatever the sign).
void RoundToDigits(Decimal& d, long keep) {
  if (d.IsZero() || keep >= static_cast<long>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    long i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    }
  }
  Normalise(d);
}

void RoundToDecimals(Decimal& d, long decimals) { RoundToDigits(d, d.point + decimals); }

bool IsDigitPlace(char16_t c) { return c == u'0' || c == u'#'; }

// An exponent is "E+", "E-", "e+" or "e-" followed by at least one "0";
// returns its length, or 0 where the "E" is a literal.
size_t ExponentLength(std::u16string_view s, size_t at) {
  if (at + 2 >= s.size()) return 0;
  if (s[at] != u'E' && s[at] != u'e') return 0;
  if (s[at + 1] != u'+' && s[at + 1] != u'-') return 0;
  size_t i = at + 2;
  while (i < s.size() && s[i] == u'0') ++i;
  return i > at + 2 ? i - at : 0;
}

// Index just past a quoted literal that opens at `at` (an unterminated
// quote runs to the end of the section).
size_t SkipQuoted(std::u16string_view s, size_t at) {
  size_t close = s.find(s[at], at + 1);
  return close == std::u16string_view::npos ? s.size() : close + 1;
}

std::vector<std::u16string_view> SplitSections(std::u16string_view mask) {
  std::vector<std::u16string_view> sections;
  size_t start = 0;
  size_t i = 0;
  while (i < mask.size()) {
    char16_t c = mask[i];
    if (c == u'\'' || c == u'"') {
      i = SkipQuoted(mask, i);
    } else if (c == u';') {
      sections.push_back(mask.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  sections.push_back(mask.substr(start));
  return sections;
}

// What one section asks for, learnt in a first pass so that the second
// pass can place digits while copying the literals in order.
struct Layout {
  int intPlaces = 0;       // "0"/"#" before the point (or before an exponent)
  int intZeroFrom = -1;    // highest integer position that must show a digit
  int fracPlaces = 0;      // "0"/"#" after the point
  int fracMin = 0;         // decimals always shown: up to the last "0"
  bool grouping = false;   // a "," before the point
  bool scientific = false;
};

Layout Analyse(std::u16string_view s) {
  Layout l;
  bool afterPoint = false;
  int firstZero = -1;
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (!l.scientific) {
      if (size_t n = ExponentLength(s, i)) {
        l.scientific = true;
        i += n;
        continue;
      }
      if (IsDigitPlace(c)) {
        if (afterPoint) {
          ++l.fracPlaces;
          if (c == u'0') l.fracMin = l.fracPlaces;
        } else {
          if (c == u'0' && firstZero < 0) firstZero = l.intPlaces;
          ++l.intPlaces;
        }
      } else if (c == u'.' && !afterPoint) {
        afterPoint = true;
      } else if (c == u',' && !afterPoint) {
        l.grouping = true;
      }
    }
    ++i;
  }
  if (firstZero >= 0) l.intZeroFrom = l.intPlaces - 1 - firstZero;
  if (l.scientific) l.grouping = false;
  return l;
}

void AppendAscii(std::u16string& out, std::string_view s) { out.append(s.begin(), s.end()); }

// Writes the section with the magnitude `d`, already rounded for it.
// `exponent` is the power of ten shown by a scientific section.
std::u16string Render(std::u16string_view s, const Layout& l, const Decimal& d, int exponent) {
  std::u16string out;
  // Integer digits as text, most significant first ("" below one).
  std::string intDigits;
  for (long p = static_cast<long>(d.point) - 1; p >= 0; --p) intDigits.push_back(d.DigitAt(-p - 1));
  const int intLen = static_cast<int>(intDigits.size());

  // Decimals shown: every place up to the last non-zero one, at least fracMin.
  int fracShown = l.fracPlaces;
  while (fracShown > l.fracMin && d.DigitAt(fracShown - 1) == '0') --fracShown;

  auto emitIntPosition = [&](int pos) {
    if (pos < intLen) {
      out.push_back(static_cast<char16_t>(intDigits[static_cast<size_t>(intLen - 1 - pos)]));
    } else if (pos <= l.intZeroFrom) {
      out.push_back(u'0');
    } else {
      return;
    }
    if (l.grouping && pos > 0 && pos % 3 == 0) out.push_back(u',');
  };

  bool afterPoint = false;
  bool exponentDone = false;
  int intSeen = 0;
  int fracSeen = 0;
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      size_t close = s.find(c, i + 1);
      if (close == std::u16string_view::npos) {
        out.append(s.substr(i + 1));
        break;
      }
      out.append(s.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (!exponentDone) {
      if (size_t n = ExponentLength(s, i)) {
        exponentDone = true;
        out.push_back(c);
        bool showPlus = s[i + 1] == u'+';
        if (exponent < 0) {
          out.push_back(u'-');
        } else if (showPlus) {
          out.push_back(u'+');
        }
        std::string e = std::to_string(std::abs(exponent));
        size_t minDigits = n - 2;
        if (e.size() < minDigits) e.insert(0, minDigits - e.size(), '0');
        AppendAscii(out, e);
        i += n;
        continue;
      }
      if (IsDigitPlace(c)) {
        if (!afterPoint) {
          int pos = l.intPlaces - 1 - intSeen;
          if (intSeen == 0) {
            // Digits beyond the mask's places are never dropped.
            for (int extra = intLen - 1; extra > pos; --extra) emitIntPosition(extra);
          }
          emitIntPosition(pos);
          ++intSeen;
        } else {
          if (fracSeen < fracShown) out.push_back(static_cast<char16_t>(d.DigitAt(fracSeen)));
          ++fracSeen;
        }
        ++i;
        continue;
      }
      if (c == u'.' && !afterPoint) {
        afterPoint = true;
        if (l.intPlaces == 0) {
          // ".00" still shows a value of one or more in full.
          for (int pos = intLen - 1; pos >= 0; --pos) emitIntPosition(pos);
        }
        if (fracShown > 0) out.push_back(u'.');
        ++i;
        continue;
      }
      if (c == u',' && !afterPoint) {
        ++i;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Rounds the magnitude for the section and renders it; `zero` is set when
// the value shows as zero in this section, so the caller can switch to the
// zero section.
std::u16string FormatSection(std::u16string_view s, double magnitude, bool& zero) {
  Layout l = Analyse(s);
  Decimal d = ToDecimal15(magnitude);

  int exponent = 0;
  if (l.scientific) {
    int lead = l.intPlaces > 0 ? l.intPlaces : 1;
    if (!d.IsZero()) {
      RoundToDigits(d, static_cast<long>(lead) + l.fracPlaces);
      exponent = d.point - lead;
      d.point = lead;
    }
  } else {
    RoundToDecimals(d, l.fracPlaces);
  }
  zero = d.IsZero();
  return Render(s, l, d, exponent);
}

}  // namespace

std::u16string FormatFloat(std::u16string_view mask, double value) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  if (mask.empty()) return FloatToStr(value);

  std::vector<std::u16string_view> sections = SplitSections(mask);
  std::u16string_view positive = sections[0];
  std::u16string_view negative = sections.size() > 1 ? sections[1] : std::u16string_view();
  std::u16string_view zeroSection = sections.size() > 2 ? sections[2] : std::u16string_view();

  // An empty positive section has nothing to lay the value out with; the
  // plain text is the honest answer then.
  if (positive.empty() && !(value < 0 && !negative.empty())) {
    if (value == 0 && !zeroSection.empty()) {
      bool zero = false;
      return FormatSection(zeroSection, 0.0, zero);
    }
    return FloatToStr(value == 0 ? 0.0 : value);
  }

  bool zero = false;
  std::u16string text;
  if (value < 0) {
    if (!negative.empty()) {
      text = FormatSection(negative, -value, zero);
    } else {
      text = FormatSection(positive, -value, zero);
      if (!zero) text.insert(0, u"-");
    }
  } else {
    text = FormatSection(positive, value, zero);
  }
  if (!zero) return text;

  // The value shows as zero (it is zero or rounds to it): the zero section
  // when there is one, else the positive section, and never a "-0.00".
  if (!zeroSection.empty()) return FormatSection(zeroSection, 0.0, zero);
  if (positive.empty()) return FloatToStr(0.0);
  return FormatSection(positive, 0.0, zero);
}

namespace {

// The texts a mask writes around its digits: its quoted literals, and
// every other character that is no digit place, point, grouping comma,
// section or exponent sign.
void MaskLiterals(std::u16string_view mask, std::vector<std::u16string>& quoted, std::u16string& single) {
  size_t i = 0;
  while (i < mask.size()) {
    const char16_t c = mask[i];
    if (c == u'\'' || c == u'"') {
      const size_t end = SkipQuoted(mask, i);
      const size_t close = end <= mask.size() && end > i + 1 && mask[end - 1] == c ? end - 1 : end;
      if (close > i + 1) quoted.emplace_back(mask.substr(i + 1, close - i - 1));
      i = end;
      continue;
    }
    if (!IsDigitPlace(c) && c != u'.' && c != u',' && c != u';' && c != u'E' && c != u'e' && c != u'+' &&
        c != u'-' && c != u'(' && c != u')')
      single.push_back(c);
    ++i;
  }
}

}  // namespace

bool TextToFloatByMask(std::u16string_view mask, std::u16string_view text, double& value) {
  std::vector<std::u16string> quoted;
  std::u16string single = u" \t\u00A0,%";
  MaskLiterals(mask, quoted, single);
  std::u16string t(text);
  for (const std::u16string& literal : quoted) {
    const size_t at = t.find(literal);
    if (at != std::u16string::npos) t.erase(at, literal.size());
  }
  std::u16string kept;
  for (char16_t c : t)
    if (single.find(c) == std::u16string::npos) kept.push_back(c);
  bool negative = false;
  if (kept.size() >= 2 && kept.front() == u'(' && kept.back() == u')') {
    negative = true;
    kept = kept.substr(1, kept.size() - 2);
  }
  // Only a plain number may be left: sign, digits, point, exponent.
  if (kept.empty()) return false;
  for (char16_t c : kept)
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return false;
  double v = 0;
  if (!TryStrToFloat(kept, v) || !std::isfinite(v)) return false;
  value = negative ? -v : v;
  return true;
}
