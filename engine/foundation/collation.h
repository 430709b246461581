#pragma once

#include <cstdint>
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
// CompareBufferPlain with A's units read from any address (a key's slot in
// an index page, which need not be aligned): the same answers.
int32_t CompareStoredUnitsPlain(const void* A, int32_t CountA, const char16_t* B, int32_t CountB,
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
