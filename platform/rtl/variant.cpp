/*
 * Holds a value of one of twelve kinds and converts it to another kind on request. A conversion
 * dispatches on the kind held and either returns a result or raises EConvertError. Text goes to a
 * parser that words its own errors, while refusals by kind or range go through RaiseCannotConvert,
 * which builds its message from DescribeForError and TypeName. Equality compares numbers across
 * kinds by value and keeps the other kinds apart.
 */
#include "platform/rtl/variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

// Merges lambdas into one callable for std::visit. The using line puts their call operators in a
// single overload set, so an alternative picks the lambda whose parameter matches it exactly.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Does not return, which lets callers with a result type end on this call. The value is quoted
// unless it is Null or Empty: "Could not convert variant '1E30' of type (Double) into type
// (Int64)", but "Could not convert variant of type (Null) into type (Integer)".
[[noreturn]] void RaiseCannotConvert(const Variant& v, VarType to) {
  std::u16string msg = u"Could not convert variant ";
  if (!v.IsNullOrEmpty()) msg += u"'" + v.DescribeForError() + u"' ";
  msg += u"of type (";
  msg += Variant::TypeName(v.Type());
  msg += u") into type (";
  msg += Variant::TypeName(to);
  msg += u")";
  throw EConvertError(msg);
}

// Round half to even, as money and dates are rounded; out of range raises.
int64_t RoundToInt64(const Variant& v, double d, VarType to) {
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kTwo63 = 9223372036854775808.0;
  // NaN would slip through the range test below, as both comparisons are false for it, and casting
  // it to int64_t is undefined.
  if (!std::isfinite(d)) RaiseCannotConvert(v, to);
  double r = std::nearbyint(d);  // the default rounding mode is to nearest, ties to even
  // The limits are uneven: -2^63 itself fits int64_t, while +2^63 is one too many. The test runs
  // on the rounded value, the one that is cast.
  if (r >= kTwo63 || r < -kTwo63) RaiseCannotConvert(v, to);
  return int64_t(r);
}

// Rounds ten-thousandths to whole units in integer arithmetic, ties to the even unit. Division
// truncates toward zero, so r carries the sign of the amount. Raw 35000 gives q = 3, r = 5000,
// twice = 10000: a tie with q odd, so the result is 4. Raw 25000 is a tie with q = 2 and stays 2;
// raw -35000 gives -4.
int64_t RoundCurrency(Currency c) {
  int64_t q = c.Raw() / Currency::kScale, r = c.Raw() % Currency::kScale;
  int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > Currency::kScale || (twice == Currency::kScale && (q & 1) != 0)) q += r < 0 ? -1 : 1;
  return q;
}

// A range that runs past the end counts as not digits, so callers may ask about a position before
// checking the length.
bool IsDigits(std::u16string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return false;
  for (size_t i = pos; i < pos + n; ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

// Precondition: IsDigits has accepted the same range. There is no overflow check; the callers here
// read at most four digits.
int Digits(std::u16string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - u'0');
  return v;
}

// Reads the forms AsString writes: "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss[.zzz]".
bool ParseDateText(std::u16string_view text, TDateTime& out) {
  std::u16string t = Trim(text);
  std::u16string_view s = t;
  if (!(IsDigits(s, 0, 4) && s.size() >= 10 && s[4] == u'-' && IsDigits(s, 5, 2) &&
        s[7] == u'-' && IsDigits(s, 8, 2)))
    return false;
  TDateTime date;
  if (!TryEncodeDate(Digits(s, 0, 4), Digits(s, 5, 2), Digits(s, 8, 2), date)) return false;
  if (s.size() == 10) {
    out = date;
    return true;
  }
  if (!(s.size() >= 19 && s[10] == u' ' && IsDigits(s, 11, 2) && s[13] == u':' &&
        IsDigits(s, 14, 2) && s[16] == u':' && IsDigits(s, 17, 2)))
    return false;
  int ms = 0;
  // Only 19 or 23 characters pass, so a fraction must have exactly three digits: "18:30:05.120" is
  // read, "18:30:05.12" is refused.
  if (s.size() != 19) {
    if (!(s.size() == 23 && s[19] == u'.' && IsDigits(s, 20, 3))) return false;
    ms = Digits(s, 20, 3);
  }
  TDateTime time;
  // This call only validates the clock fields; its result is not added to date. Before the epoch
  // the fraction counts away from zero: -1.5 is 1899-12-29 12:00, whereas -1 + 0.5 would give
  // -0.5, a different moment. EncodeDateTime builds the combined value instead.
  if (!TryEncodeTime(Digits(s, 11, 2), Digits(s, 14, 2), Digits(s, 17, 2), ms, time)) return false;
  out = EncodeDateTime(Digits(s, 0, 4), Digits(s, 5, 2), Digits(s, 8, 2), Digits(s, 11, 2),
                       Digits(s, 14, 2), Digits(s, 17, 2), ms);
  return true;
}

std::u16string DateToText(TDateTime dt) {
  auto pad = [](int v, size_t width) {
    std::u16string s = IntToStr(v);
    if (s.size() < width) s.insert(0, width - s.size(), u'0');
    return s;
  };
  DateParts d = DecodeDate(dt);
  TimeParts t = DecodeTime(dt);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) inside the
  // standard library on a literal added in front of a string.
  std::u16string s = pad(d.Year, 4);
  s.append(u"-").append(pad(d.Month, 2)).append(u"-").append(pad(d.Day, 2));
  if (t.Hour == 0 && t.Minute == 0 && t.Second == 0 && t.MilliSecond == 0) return s;
  s.append(u" ").append(pad(t.Hour, 2)).append(u":").append(pad(t.Minute, 2));
  s.append(u":").append(pad(t.Second, 2));
  if (t.MilliSecond != 0) s.append(u".").append(pad(t.MilliSecond, 3));
  return s;
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.v_ = NullTag{};
  return v;
}

// Reordering the alternatives of v_ or the enumerators of VarType alone would make this cast
// report the wrong kind; both lists have to change together.
VarType Variant::Type() const {
  // The alternatives are declared in the order of VarType.
  return static_cast<VarType>(v_.index());
}

bool Variant::IsNumeric() const {
  switch (Type()) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
      return true;
    default:
      return false;
  }
}

bool Variant::IsOrdinal() const {
  switch (Type()) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

// Text takes its own path, so StrToInt applies the 32-bit range and the message quotes the text:
// '3000000000' is reported as not a valid integer value. Other kinds are read through AsInt64,
// with its rounding, and then checked against the int32_t range.
int32_t Variant::AsInteger() const {
  if (Type() == VarType::String) return StrToInt(std::get<std::u16string>(v_));
  int64_t v = 0;
  try {
    v = AsInt64();
  } catch (const EConvertError&) {
    RaiseCannotConvert(*this, VarType::Integer);  // name the type that was asked for
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    RaiseCannotConvert(*this, VarType::Integer);
  }
  return int32_t(v);
}

// The lambdas that raise have no return statement, so their result type is spelled out; std::visit
// needs the same type from each branch. Fractions round half to even: 2.5 gives 2, -3.7 gives -4.
int64_t Variant::AsInt64() const {
  return std::visit(
      Overloaded{
          [](std::monostate) -> int64_t { return 0; },
          [&](NullTag) -> int64_t { RaiseCannotConvert(*this, VarType::Int64); },
          [](int16_t x) -> int64_t { return x; },
          [](int32_t x) -> int64_t { return x; },
          [](int64_t x) -> int64_t { return x; },
          [&](double x) -> int64_t { return RoundToInt64(*this, x, VarType::Int64); },
          [](Currency x) -> int64_t { return RoundCurrency(x); },
          [&](TDateTime x) -> int64_t { return RoundToInt64(*this, x.Value, VarType::Int64); },
          [](bool x) -> int64_t { return x ? 1 : 0; },
          [](const std::u16string& x) -> int64_t { return StrToInt64(x); },
          [&](const Bytes&) -> int64_t { RaiseCannotConvert(*this, VarType::Int64); },
          [&](const Array&) -> int64_t { RaiseCannotConvert(*this, VarType::Int64); },
      },
      v_);
}

// An int64_t beyond 2^53 may lose its low digits here, so operator== cannot use this method to
// compare integers with doubles.
double Variant::AsDouble() const {
  return std::visit(
      Overloaded{
          [](std::monostate) -> double { return 0; },
          [&](NullTag) -> double { RaiseCannotConvert(*this, VarType::Double); },
          [](int16_t x) -> double { return x; },
          [](int32_t x) -> double { return x; },
          [](int64_t x) -> double { return double(x); },
          [](double x) -> double { return x; },
          [](Currency x) -> double { return x.ToDouble(); },
          [](TDateTime x) -> double { return x.Value; },
          [](bool x) -> double { return x ? 1 : 0; },
          [](const std::u16string& x) -> double { return StrToFloat(x); },
          [&](const Bytes&) -> double { RaiseCannotConvert(*this, VarType::Double); },
          [&](const Array&) -> double { RaiseCannotConvert(*this, VarType::Double); },
      },
      v_);
}

Currency Variant::AsCurrency() const {
  auto fromDouble = [&](double d) {
    // The bound is the largest int64_t count of ten-thousandths, 9223372036854775807, written in
    // units. Checking first keeps NaN, infinities and amounts too large to count away from
    // FromDouble.
    if (!std::isfinite(d) || std::fabs(d) >= 922337203685477.5807) {
      RaiseCannotConvert(*this, VarType::Currency);
    }
    return Currency::FromDouble(d);
  };
  auto fromInt = [&](int64_t n) {
    constexpr int64_t kMaxUnits = std::numeric_limits<int64_t>::max() / Currency::kScale;
    if (n > kMaxUnits || n < -kMaxUnits) RaiseCannotConvert(*this, VarType::Currency);
    return Currency::FromInt(n);
  };
  return std::visit(
      Overloaded{
          [](std::monostate) -> Currency { return Currency(); },
          [&](NullTag) -> Currency { RaiseCannotConvert(*this, VarType::Currency); },
          [&](int16_t x) -> Currency { return fromInt(x); },
          [&](int32_t x) -> Currency { return fromInt(x); },
          [&](int64_t x) -> Currency { return fromInt(x); },
          [&](double x) -> Currency { return fromDouble(x); },
          [](Currency x) -> Currency { return x; },
          [&](TDateTime x) -> Currency { return fromDouble(x.Value); },
          [](bool x) -> Currency { return Currency::FromInt(x ? 1 : 0); },
          [](const std::u16string& x) -> Currency { return StrToCurr(x); },
          [&](const Bytes&) -> Currency { RaiseCannotConvert(*this, VarType::Currency); },
          [&](const Array&) -> Currency { RaiseCannotConvert(*this, VarType::Currency); },
      },
      v_);
}

// Numbers are taken as day counts, fraction included, without a range check in this method; an
// impossible date may surface only when it is decoded to text.
TDateTime Variant::AsDateTime() const {
  return std::visit(
      Overloaded{
          [](std::monostate) -> TDateTime { return TDateTime(); },
          [&](NullTag) -> TDateTime { RaiseCannotConvert(*this, VarType::Date); },
          [](int16_t x) -> TDateTime { return TDateTime(x); },
          [](int32_t x) -> TDateTime { return TDateTime(x); },
          [](int64_t x) -> TDateTime { return TDateTime(double(x)); },
          [](double x) -> TDateTime { return TDateTime(x); },
          [](Currency x) -> TDateTime { return TDateTime(x.ToDouble()); },
          [](TDateTime x) -> TDateTime { return x; },
          [&](bool) -> TDateTime { RaiseCannotConvert(*this, VarType::Date); },
          [&](const std::u16string& x) -> TDateTime {
            TDateTime r;
            if (!ParseDateText(x, r)) {
              throw EConvertError(u"'" + x + u"' is not a valid date and time");
            }
            return r;
          },
          [&](const Bytes&) -> TDateTime { RaiseCannotConvert(*this, VarType::Date); },
          [&](const Array&) -> TDateTime { RaiseCannotConvert(*this, VarType::Date); },
      },
      v_);
}

bool Variant::AsBoolean() const {
  return std::visit(
      Overloaded{
          [](std::monostate) -> bool { return false; },
          [&](NullTag) -> bool { RaiseCannotConvert(*this, VarType::Boolean); },
          [](int16_t x) -> bool { return x != 0; },
          [](int32_t x) -> bool { return x != 0; },
          [](int64_t x) -> bool { return x != 0; },
          [](double x) -> bool { return x != 0; },
          [](Currency x) -> bool { return x.Raw() != 0; },
          [&](TDateTime) -> bool { RaiseCannotConvert(*this, VarType::Boolean); },
          [](bool x) -> bool { return x; },
          [&](const std::u16string& x) -> bool {
            // Trimming lets padded words match. Anything else must parse as a number: "0" gives
            // false, "yes" raises, and the error quotes x untrimmed.
            std::u16string t = Trim(x);
            if (SameText(t, u"True")) return true;
            if (SameText(t, u"False")) return false;
            double d = 0;
            if (TryStrToFloat(t, d)) return d != 0;
            throw EConvertError(u"'" + x + u"' is not a valid boolean value");
          },
          [&](const Bytes&) -> bool { RaiseCannotConvert(*this, VarType::Boolean); },
          [&](const Array&) -> bool { RaiseCannotConvert(*this, VarType::Boolean); },
      },
      v_);
}

std::u16string Variant::AsString() const {
  return std::visit(
      Overloaded{
          [](std::monostate) -> std::u16string { return {}; },
          [](NullTag) -> std::u16string { return {}; },
          [](int16_t x) -> std::u16string { return IntToStr(x); },
          [](int32_t x) -> std::u16string { return IntToStr(x); },
          [](int64_t x) -> std::u16string { return IntToStr(x); },
          [](double x) -> std::u16string { return FloatToStr(x); },
          [](Currency x) -> std::u16string { return x.ToString(); },
          [](TDateTime x) -> std::u16string { return DateToText(x); },
          [](bool x) -> std::u16string { return x ? u"True" : u"False"; },
          [](const std::u16string& x) -> std::u16string { return x; },
          [&](const Bytes& x) -> std::u16string {
            // The inverse of AsBytes for text: UTF-16LE code units.
            if (x.size() % 2 != 0) RaiseCannotConvert(*this, VarType::String);
            std::u16string s(x.size() / 2, u'\0');
            for (size_t i = 0; i < s.size(); ++i) s[i] = char16_t(x[2 * i] | (x[2 * i + 1] << 8));
            return s;
          },
          [&](const Array&) -> std::u16string { RaiseCannotConvert(*this, VarType::String); },
      },
      v_);
}

// Empty gives no bytes, but Null falls to default and raises. Text is split by arithmetic, low
// byte first, so the result does not depend on the machine's byte order.
Variant::Bytes Variant::AsBytes() const {
  switch (Type()) {
    case VarType::Empty:
      return {};
    case VarType::Bytes:
      return std::get<Bytes>(v_);
    case VarType::String: {
      const auto& s = std::get<std::u16string>(v_);
      Bytes b(s.size() * 2);
      for (size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = uint8_t(s[i] & 0xFF);
        b[2 * i + 1] = uint8_t(s[i] >> 8);
      }
      return b;
    }
    default:
      RaiseCannotConvert(*this, VarType::Bytes);
  }
}

// Returns a reference into this variant, not a copy; it dangles once the variant is destroyed or
// assigned another kind.
const Variant::Array& Variant::AsArray() const {
  if (Type() != VarType::Array) RaiseCannotConvert(*this, VarType::Array);
  return std::get<Array>(v_);
}

// Numbers of different kinds come first, with a comparison chosen per pairing so that an integer
// is not rounded on the way; after that, unequal kinds mean unequal values.
bool Variant::operator==(const Variant& o) const {
  VarType a = Type(), b = o.Type();
  if (IsNumeric() && o.IsNumeric() && a != b) {
    auto isInt = [](VarType t) {
      return t == VarType::SmallInt || t == VarType::Integer || t == VarType::Int64;
    };
    if (isInt(a) && isInt(b)) return AsInt64() == o.AsInt64();
    if (a == VarType::Double || b == VarType::Double) {
      // A count of ten-thousandths divided once gives the double nearest the
      // amount, the one a typed literal would give.
      const Variant& d = a == VarType::Double ? *this : o;
      const Variant& other = a == VarType::Double ? o : *this;
      // Take 9007199254740992.0 against the integer 9007199254740993: casting the integer to
      // double would round it to the same value and report them equal.
      double x = std::get<double>(d.v_);
      if (other.Type() == VarType::Currency) return x == std::get<Currency>(other.v_).ToDouble();
      // A 64-bit integer is exact in long double; the double is too.
      return static_cast<long double>(x) == static_cast<long double>(other.AsInt64());
    }
    // Currency against an integer: compare counts in 128 bits.
    const Variant& c = a == VarType::Currency ? *this : o;
    const Variant& n = a == VarType::Currency ? o : *this;
    // Scaling an int64_t by 10000 can exceed 64 bits, so both sides are widened before the
    // multiplication. Raw 30000 equals 3 * 10000; raw 30001 does not.
    return static_cast<__int128>(std::get<Currency>(c.v_).Raw()) ==
           static_cast<__int128>(n.AsInt64()) * Currency::kScale;
  }
  if (a != b) return false;
  if (a == VarType::Date) return std::get<TDateTime>(v_).Value == std::get<TDateTime>(o.v_).Value;
  // Arrays compare element by element through this same operator, so [1, a] equals [1.0, a]
  // although the first elements differ in kind.
  return v_ == o.v_;
}

// RaiseCannotConvert calls this, so kinds that AsString refuses are handled apart: sending an
// array or odd-length bytes to AsString would raise, describe and raise again without end.
std::u16string Variant::DescribeForError() const {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  switch (Type()) {
    case VarType::Empty:
      return u"(Empty)";
    case VarType::Null:
      return u"(Null)";
    case VarType::Date: {
      // An out-of-range date cannot be shown as one; show its number.
      try {
        return AsString();
      } catch (const EConvertError&) {
        return FloatToStr(std::get<TDateTime>(v_).Value);
      }
    }
    case VarType::Bytes: {
      const auto& b = std::get<Bytes>(v_);
      std::u16string s;
      for (size_t i = 0; i < b.size() && i < 32; ++i) {
        if (i) s += u' ';
        s += kHex[b[i] >> 4];
        s += kHex[b[i] & 15];
      }
      if (b.size() > 32) s += u" ...";
      return s;
    }
    case VarType::Array: {
      const auto& arr = std::get<Array>(v_);
      std::u16string s = u"[";
      for (size_t i = 0; i < arr.size(); ++i) {
        if (i) s += u", ";
        // Nested arrays recurse, and a Null element shows as (Null). Text elements are not quoted,
        // as in [1, a].
        s += arr[i].DescribeForError();
      }
      return s + u"]";
    }
    default:
      return AsString();
  }
}

const char16_t* Variant::TypeName(VarType t) {
  switch (t) {
    case VarType::Empty: return u"Empty";
    case VarType::Null: return u"Null";
    case VarType::SmallInt: return u"SmallInt";
    case VarType::Integer: return u"Integer";
    case VarType::Int64: return u"Int64";
    case VarType::Double: return u"Double";
    case VarType::Currency: return u"Currency";
    case VarType::Date: return u"Date";
    case VarType::Boolean: return u"Boolean";
    case VarType::String: return u"String";
    case VarType::Bytes: return u"Bytes";
    case VarType::Array: return u"Array";
  }
  return u"Unknown";
}
