#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

// Money: a signed 64-bit count of ten-thousandths, so sums of prices are
// exact. Conversions from floating point take the nearest count (exact
// halves to even); anything outside the range raises EConvertError.
class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromRaw(int64_t raw) { Currency c; c.raw_ = raw; return c; }
  static Currency FromDouble(double value);
  static Currency FromInt(int64_t units);

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }

  // Shortest decimal text with "." and no grouping: "12.5", "-0.0001", "3".
  std::u16string ToString() const;

  // Sums and differences are exact and raise EConvertError on overflow;
  // products and quotients round to the nearest count, halves to even.
  Currency operator+(Currency o) const;
  Currency operator-(Currency o) const;
  Currency operator-() const;
  Currency operator*(Currency o) const;
  Currency operator/(Currency o) const;  // EConvertError on division by zero
  Currency operator*(int64_t n) const;
  Currency& operator+=(Currency o) { return *this = *this + o; }
  Currency& operator-=(Currency o) { return *this = *this - o; }

  constexpr auto operator<=>(const Currency&) const = default;

 private:
  int64_t raw_ = 0;
};

// Reads "123.45", "-0.5", " 7 " (blanks trimmed); at most four decimals are
// kept, rounded half to even; anything else raises EConvertError.
Currency StrToCurr(std::u16string_view text);
