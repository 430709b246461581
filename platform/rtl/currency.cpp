#include "platform/rtl/currency.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

using i128 = __int128;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

[[noreturn]] void RaiseOverflow() { throw EConvertError(u"Currency value out of range"); }

int64_t Checked(i128 v) {
  if (v > kMax || v < kMin) RaiseOverflow();
  return int64_t(v);
}

i128 Pow10(int n) {
  i128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// num / den rounded to the nearest integer, an exact half to the even one.
// REQUIRES: den > 0.
i128 DivRoundHalfEven(i128 num, i128 den) {
  i128 q = num / den;
  i128 r = num % den;  // same sign as num
  if (r < 0) {
    r = -r;
    i128 twice = 2 * r;
    if (twice > den || (twice == den && (q & 1) != 0)) --q;
  } else {
    i128 twice = 2 * r;
    if (twice > den || (twice == den && (q & 1) != 0)) ++q;
  }
  return q;
}

// The value as the system shows it everywhere: 15 significant decimal digits,
// value = digits * 10^(exp10 - 14).
struct Decimal15 {
  int64_t digits = 0;  // 15 digits, sign applied
  int exp10 = 0;
};

Decimal15 ToDecimal15(double v) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  (void)ec;
  Decimal15 d;
  bool negative = buf[0] == '-';
  const char* p = buf + (negative ? 1 : 0);
  int64_t digits = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits = digits * 10 + (*p - '0');
  ++p;  // 'e'
  if (*p == '+') ++p;
  std::from_chars(p, end, d.exp10);
  d.digits = negative ? -digits : digits;
  return d;
}

// The count nearest to the exact binary value of v; exact halves to even.
// REQUIRES: |v| within the Currency range.
i128 NearestCount(double v) {
  int exp2 = 0;
  double frac = std::frexp(v, &exp2);               // v = frac * 2^exp2, 0.5 <= |frac| < 1
  i128 mant = i128(std::ldexp(frac, 53));           // exact: 53-bit integer
  exp2 -= 53;                                       // v = mant * 2^exp2
  i128 scaled = mant * Currency::kScale;            // < 2^67
  if (exp2 >= 0) return scaled << exp2;             // range was checked by the caller
  if (exp2 <= -120) return 0;                       // far below half a count
  return DivRoundHalfEven(scaled, i128(1) << -exp2);
}

}  // namespace

Currency Currency::FromDouble(double value) {
  // 922337203685477.5807 is the largest count; the double nearest to it
  // already lies outside, so the bound is exclusive.
  constexpr double kLimit = 922337203685477.5807;
  if (!std::isfinite(value) || value >= kLimit || value <= -kLimit) {
    throw EConvertError(u"'" + FloatToStr(value) + u"' is out of the Currency range");
  }
  if (value == 0) return Currency();

  // A double written as 1.00005 is a little below or above the half it shows.
  // Whether it is a half is decided by its 15-significant-digit decimal form,
  // the form every text and mask of the system shows; anything else goes to
  // the count nearest the exact binary value, which keeps the full precision
  // of large amounts.
  Decimal15 d = ToDecimal15(value);
  int shift = 10 - d.exp10;  // decimal places beyond the fourth decimal
  if (shift > 0 && shift <= 15) {
    i128 den = Pow10(shift);
    i128 rem = i128(d.digits) % den;
    if (rem < 0) rem = -rem;
    if (2 * rem == den) return FromRaw(Checked(DivRoundHalfEven(d.digits, den)));
  }
  return FromRaw(Checked(NearestCount(value)));
}

Currency Currency::FromInt(int64_t units) { return FromRaw(Checked(i128(units) * kScale)); }

std::u16string Currency::ToString() const {
  bool negative = raw_ < 0;
  // Work in unsigned so the smallest count has a magnitude.
  uint64_t mag = negative ? uint64_t(0) - uint64_t(raw_) : uint64_t(raw_);
  uint64_t whole = mag / kScale, frac = mag % kScale;
  std::u16string s = negative ? u"-" : u"";
  s += IntToStr(int64_t(whole));
  if (frac != 0) {
    char buf[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                   char('0' + frac % 10), 0};
    std::string f(buf);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += u'.';
    s.append(f.begin(), f.end());
  }
  return s;
}

Currency Currency::operator+(Currency o) const { return FromRaw(Checked(i128(raw_) + o.raw_)); }
Currency Currency::operator-(Currency o) const { return FromRaw(Checked(i128(raw_) - o.raw_)); }
Currency Currency::operator-() const { return FromRaw(Checked(-i128(raw_))); }

Currency Currency::operator*(Currency o) const {
  return FromRaw(Checked(DivRoundHalfEven(i128(raw_) * o.raw_, kScale)));
}

Currency Currency::operator/(Currency o) const {
  if (o.raw_ == 0) throw EConvertError(u"Division by zero");
  i128 num = i128(raw_) * kScale;
  i128 den = o.raw_;
  if (den < 0) num = -num, den = -den;
  return FromRaw(Checked(DivRoundHalfEven(num, den)));
}

Currency Currency::operator*(int64_t n) const { return FromRaw(Checked(i128(raw_) * n)); }

Currency StrToCurr(std::u16string_view text) {
  std::u16string t = Trim(text);
  auto invalid = [&]() {
    return EConvertError(u"'" + std::u16string(text) + u"' is not a valid floating point value");
  };
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  std::u16string whole, decimals;
  while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') whole += t[i++];
  if (i < t.size() && t[i] == u'.') {
    ++i;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') decimals += t[i++];
  }
  if (i != t.size() || (whole.empty() && decimals.empty())) throw invalid();

  size_t lead = whole.find_first_not_of(u'0');
  whole.erase(0, lead == std::u16string::npos ? whole.size() : lead);
  if (whole.size() > 16) throw invalid();  // more units than any count holds

  i128 mag = 0;
  for (char16_t c : whole) mag = mag * 10 + (c - u'0');
  for (size_t k = 0; k < 4; ++k) mag = mag * 10 + (k < decimals.size() ? decimals[k] - u'0' : 0);

  // The fifth decimal and whatever follows decide the rounding of the fourth.
  if (decimals.size() > 4) {
    int next = decimals[4] - u'0';
    bool rest = decimals.find_first_not_of(u'0', 5) != std::u16string::npos;
    if (next > 5 || (next == 5 && (rest || (mag & 1) != 0))) ++mag;
  }
  i128 count = negative ? -mag : mag;
  if (count > kMax || count < kMin) throw invalid();
  return Currency::FromRaw(int64_t(count));
}
