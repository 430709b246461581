/*
 * Converts between text and numbers and between UTF-16 and UTF-8, and cases, compares and trims
 * text by code unit. The integer and float parsers trim blanks, check the syntax themselves and
 * report failure by returning false with the output untouched; the public functions around them
 * turn that into an exception, a default or a false result. Number formatting builds ASCII
 * characters and widens them at the end. Malformed surrogates and UTF-8 do not raise: each bad
 * piece becomes U+FFFD. The functions share no state.
 */
#include "platform/rtl/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "platform/rtl/exception.h"

namespace {

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool IsBlank(char16_t c) { return c <= u' '; }

std::u16string_view TrimView(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::u16string Quoted(std::u16string_view s, const char16_t* tail) {
  std::u16string msg = u"'";
  msg.append(s);
  msg += u"' ";
  msg += tail;
  return msg;
}

[[noreturn]] void RaiseInvalidInteger(std::u16string_view s) {
  throw EConvertError(Quoted(s, u"is not a valid integer value"));
}

[[noreturn]] void RaiseInvalidFloat(std::u16string_view s) {
  throw EConvertError(Quoted(s, u"is not a valid floating point value"));
}

// Optional sign and decimal digits only: no hex, no grouping, so the same text
// means the same number wherever it is typed.
bool ParseInt64(std::u16string_view s, int64_t& out) {
  std::u16string_view t = TrimView(s);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  if (i == t.size()) return false;
  // Accumulate as a negative number so INT64_MIN is reachable.
  int64_t acc = 0;
  for (; i < t.size(); ++i) {
    char16_t c = t[i];
    if (c < u'0' || c > u'9') return false;
    int digit = c - u'0';
    // Tests whether acc * 10 - digit would pass INT64_MIN without computing it. With acc at
    // -922337203685477580, digit 8 gives the bound -922337203685477580 and passes, reaching
    // INT64_MIN exactly; digit 9 gives -922337203685477579 and is refused.
    if (acc < (std::numeric_limits<int64_t>::min() + digit) / 10) return false;
    acc = acc * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a minus gets this far, but it has no positive int64_t and
    // negating it would overflow.
    if (acc == std::numeric_limits<int64_t>::min()) return false;
    acc = -acc;
  }
  out = acc;
  return true;
}

// Accepts [sign] digits [. digits] [e [sign] digits], with at least one digit
// in the mantissa. std::from_chars alone would also take "inf" and "nan".
bool ParseDouble(std::u16string_view s, double& out) {
  std::u16string_view t = TrimView(s);
  std::string ascii;
  ascii.reserve(t.size());
  size_t i = 0;
  auto digits = [&]() {
    size_t n = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
      ascii += char(t[i++]);
      ++n;
    }
    return n;
  };
  bool negative = false;
  // The sign stays out of ascii, because from_chars does not take a leading plus, and is applied
  // to the result at the end.
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  size_t mantissa = digits();
  if (i < t.size() && t[i] == u'.') {
    ascii += '.';
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point count together, so "5." and ".5" pass while "." and "e5"
  // fail.
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ascii += char(t[i++]);
    if (digits() == 0) return false;
  }
  if (i != t.size()) return false;

  double v = 0;
  auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (ptr != ascii.data() + ascii.size()) return false;
  // from_chars reports overflow and underflow with the same code and leaves v unchanged, so the
  // text has to tell which it was.
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small to represent is zero.
    double probe = 0;
    size_t epos = ascii.find('e');
    long exp10 = 0;
    if (epos != std::string::npos) {
      // The integer from_chars refuses a plus sign, so it is stepped over.
      const char* first = ascii.data() + epos + 1 + (ascii[epos + 1] == '+');
      auto parsed = std::from_chars(first, ascii.data() + ascii.size(), exp10);
      // An exponent too long for a long still tells which way the number went.
      if (parsed.ec == std::errc::result_out_of_range) exp10 = *first == '-' ? -1000000 : 1000000;
      // Far past any double either way; held there so adding the digits'
      // own magnitude cannot overflow and turn an overflow into zero.
      exp10 = std::clamp(exp10, -1000000L, 1000000L);
    }
    // Where the first significant digit sits relative to the point.
    std::string mant = ascii.substr(0, epos);
    size_t point = mant.find('.');
    if (point == std::string::npos) point = mant.size();
    size_t first = mant.find_first_of("123456789");
    if (first == std::string::npos) {
      probe = 0;
    } else {
      // Counts as if the number were written 0.d... times a power of ten: "123" gives 3, "0.001"
      // gives -(4 - 1) + 1 = -2. The number is already known to be out of range, so the sign of
      // the sum settles it: 1e400 gives 401 and fails, 1e-400 gives -399 and becomes zero.
      long magnitude = first < point ? long(point - first) : -long(first - point) + 1;
      if (magnitude + exp10 > 0) return false;
    }
    v = probe;
  } else if (ec != std::errc()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}

// The first byte carries the length in its top bits and each following byte holds six bits of cp:
// U+5EAB becomes E5 BA AB. The caller must pass no surrogates; ToUtf8 replaces them first.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string UpperCase(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}

std::u16string LowerCase(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = AsciiLower(c);
  return r;
}

bool SameText(std::u16string_view a, std::u16string_view b) { return CompareText(a, b) == 0; }

// Letters are compared as capitals, which decides where the characters between Z and a fall: "_"
// sorts after the ASCII letters. A text that is a prefix of the other comes first.
int CompareText(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareStr(std::u16string_view a, std::u16string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::u16string Trim(std::u16string_view s) { return std::u16string(TrimView(s)); }

std::u16string TrimLeft(std::u16string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::u16string(s.substr(b));
}

std::u16string TrimRight(std::u16string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(0, e));
}

// Parsed at 64 bits first, so 2147483648 is caught by the range test and does not wrap.
int32_t StrToInt(std::u16string_view s) {
  int64_t v = 0;
  if (!ParseInt64(s, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    RaiseInvalidInteger(s);
  return int32_t(v);
}

int64_t StrToInt64(std::u16string_view s) {
  int64_t v = 0;
  if (!ParseInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}

int32_t StrToIntDef(std::u16string_view s, int32_t def) {
  int64_t v = 0;
  if (!ParseInt64(s, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return def;
  return int32_t(v);
}

double StrToFloat(std::u16string_view s) {
  double v = 0;
  if (!ParseDouble(s, v)) RaiseInvalidFloat(s);
  return v;
}

double StrToFloatDef(std::u16string_view s, double def) {
  double v = 0;
  return ParseDouble(s, v) ? v : def;
}

bool TryStrToFloat(std::u16string_view s, double& out) {
  double v = 0;
  if (!ParseDouble(s, v)) return false;
  out = v;
  return true;
}

std::u16string IntToStr(int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::u16string(buf, end);
}

std::u16string FloatToStr(double v) {
  // NaN and the infinities are handled before formatting, because they have no exponent for the
  // search below to find.
  if (std::isnan(v)) return u"NAN";
  if (std::isinf(v)) return v < 0 ? u"-INF" : u"INF";
  // Also catches -0.0, which would otherwise come out as "-0".
  if (v == 0) return u"0";

  // 15 significant digits in scientific form: d.dddddddddddddde[+-]x.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  (void)ec;
  std::string sci(buf, end);
  bool negative = sci[0] == '-';
  size_t p = negative ? 1 : 0;
  std::string digits;
  size_t e = sci.find('e');
  for (size_t i = p; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // Decides between plain and scientific form. 1e14 has point 15 and prints in full, 1e15 has 16
  // and prints as 1E15; 0.0001 has -3 and gets three zeros after "0.", 0.00001 has -4 and prints
  // as 1E-5.
  int point = exp10 + 1;  // digits before the decimal point
  if (point > 15 || point < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exp10);
  } else if (point <= 0) {
    out += "0.";
    out.append(size_t(-point), '0');
    out += digits;
  } else if (size_t(point) >= digits.size()) {
    // Trailing zeros were stripped above, so they are put back: 1200 has digits "12" and point 4.
    out += digits;
    out.append(size_t(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, size_t(point));
    out += '.';
    out.append(digits, size_t(point));
  }
  return std::u16string(out.begin(), out.end());
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;  // a lone surrogate has no UTF-8 form
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    size_t len = 0;
    // Smallest code point that needs this many bytes; a lower result is an overlong form, such as
    // C0 80 for zero, and is replaced.
    char32_t min = 0;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4, min = 0x10000;
    } else {
      out += char16_t(kReplacement);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j < len && i + j < s.size(); ++j) {
      unsigned char cb = static_cast<unsigned char>(s[i + j]);
      if ((cb & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cb & 0x3F);
    }
    if (j < len) {
      // Truncated or broken sequence: one replacement, resume at the byte that broke it.
      out += char16_t(kReplacement);
      // j is at least 1, so the loop moves on, and the breaking byte is read afresh: E5 41 gives
      // U+FFFD and then "A".
      i += j;
      continue;
    }
    i += len;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}
