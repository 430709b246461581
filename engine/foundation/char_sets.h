#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/bitmaps.h"

// Character set of a text holder: how many bytes a character takes in
// streams, rows and byte sizes.
enum TVODCharacterSet : int32_t { csAnsi = 0, csUnicode = 1 };

// 1 for csAnsi, 2 for csUnicode (and any other value).
int32_t CharacterSetCharSize(int32_t CharacterSet);

// A set of character codes, one bit per code. A new set covers 0-255 and
// grows to the highest code added; codes beyond its size are never members.
class TVODCharSet {
 public:
  TVODCharSet();

  void AddChar(int32_t Code);
  void AddCharRange(int32_t FromCode, int32_t ToCode);
  void RemoveChar(int32_t Code);

  bool CharInSet(char Ch) const { return Contains(static_cast<unsigned char>(Ch)); }
  bool CharInSet(char16_t Ch) const { return Contains(Ch); }

  // The members in ascending code order.
  std::u16string AsString() const;

 private:
  bool Contains(uint32_t Code) const {
    return Code < static_cast<uint32_t>(FBitmap.BitCount()) && FBitmap.BitSet(static_cast<int32_t>(Code) + 1);
  }
  void Grow(int32_t Code);

  TVODBitmap FBitmap;
};

// The engine's fixed character classes, built once on first use and never
// changed afterwards, so any thread may read them without a lock. Codes above
// 255 belong to none of them.
const TVODCharSet& DateFormatChars();
const TVODCharSet& TimeFormatChars();
const TVODCharSet& AmPmChars();
const TVODCharSet& WhitespaceChars();
const TVODCharSet& ObjectNameChars();
const TVODCharSet& UserNameChars();
const TVODCharSet& IdentStartChars();
const TVODCharSet& LowerCaseLetterChars();
const TVODCharSet& UpperCaseLetterChars();
const TVODCharSet& AlphaNumericChars();
const TVODCharSet& DigitChars();
const TVODCharSet& LetterChars();
const TVODCharSet& WordSeparatorChars();
const TVODCharSet& LineBreakChars();
const TVODCharSet& ExponentChars();
const TVODCharSet& SignChars();
const TVODCharSet& FormatMarkerChars();
const TVODCharSet& CommaQuoteChars();

bool IsIdentStartChar(char16_t Ch);
bool IsDigitChar(char16_t Ch);
bool IsIdentStartOrDigitChar(char16_t Ch);
bool IsWhitespaceChar(char16_t Ch);
bool IsLineBreakChar(char16_t Ch);
bool IsSignChar(char16_t Ch);
bool IsExponentChar(char16_t Ch);
