#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A collation ID is a Windows locale ID in bits 0-19 (language ID in 0-15,
// sort ID in 16-19) and four insensitivity flags. Locale 0 is no locale:
// "ANSI" or "UNI" by the character set, comparing plain character codes.
inline constexpr int32_t kCollationIgnoreCaseBit = 20;
inline constexpr int32_t kCollationIgnoreAccentBit = 21;
inline constexpr int32_t kCollationIgnoreKanaBit = 22;
inline constexpr int32_t kCollationIgnoreWidthBit = 23;
inline constexpr int32_t kCollationFlagsMask = 0x00F00000;

bool IsFlagSet(int32_t Value, int32_t Bit);
void SetFlag(int32_t& Value, int32_t Bit);
void ClearFlag(int32_t& Value, int32_t Bit);
void StripCollationFlags(int32_t& ID);
void CopyCollationFlags(int32_t Source, int32_t& Dest);

// Removes every "_CI", "_AI", "_KI", "_WI" (any case, any order) and reports
// which were there; the rest is the base name.
void ParseCollationName(std::u16string_view Name, std::u16string& BaseName, bool& IgnoreCase, bool& IgnoreAccent,
                        bool& IgnoreKana, bool& IgnoreWidth);

// Comparisons return -1, 0 or 1. With CompareLength above 0 at most that many
// characters count; otherwise trailing blanks (code 32 only) are ignored.
// A collation with a locale compares under that locale with its flags;
// where the locale cannot be used the plain comparison answers.
int32_t CompareTextCollated(int32_t Collation, std::u16string_view A, std::u16string_view B, int32_t CompareLength,
                            bool IgnoreCase);
int32_t CompareBufferCollated(int32_t Collation, const char16_t* A, int32_t CountA, const char16_t* B, int32_t CountB,
                              int32_t CompareLength, bool IgnoreCase);
int32_t CompareAnsiBufferCollated(int32_t Collation, const char* A, int32_t CountA, const char* B, int32_t CountB,
                                  int32_t CompareLength, bool IgnoreCase);
int32_t CompareTextPlain(std::u16string_view A, std::u16string_view B, int32_t CompareLength, bool IgnoreCase);
int32_t CompareBufferPlain(const char16_t* A, int32_t CountA, const char16_t* B, int32_t CountB,
                           int32_t CompareLength, bool IgnoreCase);
int32_t CompareAnsiBufferPlain(const char* A, int32_t CountA, const char* B, int32_t CountB, int32_t CompareLength,
                               bool IgnoreCase);

// Casing without a locale: the letter pairs of the Windows-1252 code page,
// so letters outside Latin-1 keep their case.
char16_t PlainUpperChar(char16_t Code);
char16_t PlainLowerChar(char16_t Code);
uint8_t PlainUpperAnsiChar(uint8_t Code);
std::u16string UpperCasePlain(std::u16string_view Text);
std::u16string LowerCasePlain(std::u16string_view Text);
// Under the collation's locale, or plainly without one; the result always has
// the input's length.
std::u16string UpperCaseText(int32_t Collation, std::u16string_view Text);
std::u16string LowerCaseText(int32_t Collation, std::u16string_view Text);

// The plain comparison of UTF-16 units, kept here so that an index key's
// comparison, run a dozen times a search, has it inline.
namespace plain_units {

inline char16_t UnitAt(const uint8_t* P, int32_t I) {
  char16_t Unit;
  std::memcpy(&Unit, P + 2 * static_cast<size_t>(I), 2);
  return Unit;
}

inline uint64_t FourUnitsAt(const uint8_t* P, int32_t I) {
  uint64_t Units;
  std::memcpy(&Units, P + 2 * static_cast<size_t>(I), 8);
  return Units;
}

// ComparePlain for UTF-16 units at any address: keys stored in index pages
// sit at odd offsets as often as not. Equal runs go four units at a time,
// and only characters that differ are upper-cased.
inline int32_t Compare(const uint8_t* A, int32_t CountA, const uint8_t* B, int32_t CountB, int32_t CompareLength,
                       bool IgnoreCase) {
  if (CountA < 0) CountA = 0;
  if (CountB < 0) CountB = 0;
  int32_t LenA = CountA, LenB = CountB;
  if (CompareLength <= 0) {
    while (LenA > 0 && UnitAt(A, LenA - 1) == u' ') --LenA;
    while (LenB > 0 && UnitAt(B, LenB - 1) == u' ') --LenB;
  }
  int32_t N = LenA < LenB ? LenA : LenB;
  if (CompareLength > 0 && CompareLength < N) N = CompareLength;
  int32_t I = 0;
  while (I < N) {
    if constexpr (std::endian::native == std::endian::little) {
      if (I + 4 <= N) {
        const uint64_t Diff = FourUnitsAt(A, I) ^ FourUnitsAt(B, I);
        if (Diff == 0) {
          I += 4;
          continue;
        }
        // The lowest differing unit is the first one in text order.
        I += std::countr_zero(Diff) / 16;
      }
    }
    char16_t CA = UnitAt(A, I), CB = UnitAt(B, I);
    ++I;
    if (CA == CB) continue;
    if (IgnoreCase) {
      CA = PlainUpperChar(CA);
      CB = PlainUpperChar(CB);
      if (CA == CB) continue;
    }
    return CA < CB ? -1 : 1;
  }
  if (CompareLength > 0 && N == CompareLength) return 0;
  return LenA < LenB ? -1 : (LenA > LenB ? 1 : 0);
}

}  // namespace plain_units

// CompareBufferPlain with A's units read from any address (a key's slot in
// an index page, which need not be aligned): the same answers.
inline int32_t CompareStoredUnitsPlain(const void* A, int32_t CountA, const char16_t* B, int32_t CountB,
                                       int32_t CompareLength, bool IgnoreCase) {
  return plain_units::Compare(static_cast<const uint8_t*>(A), CountA, reinterpret_cast<const uint8_t*>(B), CountB,
                              CompareLength, IgnoreCase);
}
