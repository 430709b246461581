/*
 * Stores a character set as a bitmap in which code c is bit c + 1, and supplies a group of
 * ready-made sets. The group is filled by its constructor on the first call to Sets(); the
 * accessor functions return references into it and the Is functions test single characters against
 * it. The codes above 127 are positions in Windows-1252, and a UTF-16 unit is looked up by its
 * number without conversion.
 */
#include "engine/foundation/char_sets.h"

#include <initializer_list>

int32_t CharacterSetCharSize(int32_t CharacterSet) { return CharacterSet == csAnsi ? 1 : 2; }

TVODCharSet::TVODCharSet() { FBitmap.SetBitCount(256); }

void TVODCharSet::Grow(int32_t Code) {
  // Code 300 needs 301 bits, as code 0 takes the first. A lower code leaves the size alone, so
  // adding does not shrink the set.
  if (Code + 1 > FBitmap.BitCount()) FBitmap.SetBitCount(Code + 1);
}

void TVODCharSet::AddChar(int32_t Code) {
  if (Code < 0) return;
  Grow(Code);
  FBitmap.SetBit(Code + 1);
}

void TVODCharSet::AddCharRange(int32_t FromCode, int32_t ToCode) {
  // A reversed range adds nothing, while one that begins below zero is trimmed: -5 to 3 adds 0 to
  // 3.
  if (ToCode < FromCode || ToCode < 0) return;
  if (FromCode < 0) FromCode = 0;
  // Growing to the top code first is required, because SetBit does not check its range.
  Grow(ToCode);
  for (int32_t c = FromCode; c <= ToCode; ++c) FBitmap.SetBit(c + 1);
}

void TVODCharSet::RemoveChar(int32_t Code) {
  // Codes outside the bitmap are not members, so there is nothing to clear and no reason to grow.
  if (Code >= 0 && Code < FBitmap.BitCount()) FBitmap.ClearBit(Code + 1);
}

std::u16string TVODCharSet::AsString() const {
  std::u16string Result;
  // Bit carries the position from one search to the next; 0 makes the first search begin at code
  // 0.
  int32_t Bit = 0;
  while (FBitmap.NextBitSet(Bit)) Result.push_back(static_cast<char16_t>(Bit - 1));
  return Result;
}

namespace {

// The letter positions of the Windows-1252 code page.
void AddAnsiLetters(TVODCharSet& Set) {
  for (int32_t c : {131, 138, 140, 142, 154, 156}) Set.AddChar(c);
  Set.AddCharRange(158, 159);
  // The gaps between these ranges, 215 and 247, are the multiplication and division signs.
  Set.AddCharRange(192, 214);
  Set.AddCharRange(216, 246);
  Set.AddCharRange(248, 255);
}

void AddChars(TVODCharSet& Set, const char* Chars) {
  // The cast keeps bytes above 127 from turning negative where char is signed; AddChar would drop
  // them.
  for (; *Chars; ++Chars) Set.AddChar(static_cast<unsigned char>(*Chars));
}

struct GlobalCharSets {
  TVODCharSet DateFormat, TimeFormat, AmPm, Whitespace, ObjectName, UserName, IdentStart, LowerCaseLetter,
      UpperCaseLetter, AlphaNumeric, Digit, Letter, WordSeparator, LineBreak, Exponent, Sign, FormatMarker,
      CommaQuote;

  GlobalCharSets() {
    AddChars(DateFormat, "dDmMyY");
    AddChars(TimeFormat, "hHmMsSzZnN");
    AddChars(AmPm, "aAmMpP");
    // Covers the control codes as well as the blank, so tab, line breaks and code 0 count as
    // whitespace.
    Whitespace.AddCharRange(0, 32);

    AddChars(ObjectName, " _-()");
    ObjectName.AddCharRange('A', 'Z');
    ObjectName.AddCharRange('a', 'z');
    ObjectName.AddCharRange('0', '9');
    AddAnsiLetters(ObjectName);

    // The same characters as an object name, plus the full stop.
    AddChars(UserName, " _-().");
    UserName.AddCharRange('A', 'Z');
    UserName.AddCharRange('a', 'z');
    UserName.AddCharRange('0', '9');
    AddAnsiLetters(UserName);

    // Digits are left out because they may not begin an identifier; IsIdentStartOrDigitChar adds
    // them for later positions.
    IdentStart.AddChar('_');
    IdentStart.AddCharRange('A', 'Z');
    IdentStart.AddCharRange('a', 'z');
    AddAnsiLetters(IdentStart);

    LowerCaseLetter.AddCharRange('a', 'z');
    // Holds the lower-case codes whose capital lies exactly 32 below, such as 224 and 192.
    // PlainUpperChar and PlainLowerChar rely on that distance, so 154, 156, 158 and 255, whose
    // capitals lie elsewhere, are handled there by hand.
    LowerCaseLetter.AddCharRange(224, 246);
    LowerCaseLetter.AddCharRange(248, 254);
    UpperCaseLetter.AddCharRange('A', 'Z');
    UpperCaseLetter.AddCharRange(192, 214);
    UpperCaseLetter.AddCharRange(216, 222);

    // Limited to unaccented letters and digits, whereas Letter below also takes the accented ones.
    AlphaNumeric.AddCharRange('A', 'Z');
    AlphaNumeric.AddCharRange('a', 'z');
    AlphaNumeric.AddCharRange('0', '9');
    Digit.AddCharRange('0', '9');
    Letter.AddCharRange('A', 'Z');
    Letter.AddCharRange('a', 'z');
    AddAnsiLetters(Letter);

    // Exactly the codes from 0 to 255 that are in neither Letter nor Digit, so the underscore
    // separates words. A code added to or taken from AddAnsiLetters needs the opposite change
    // here.
    WordSeparator.AddCharRange(0, 47);
    WordSeparator.AddCharRange(58, 64);
    WordSeparator.AddCharRange(91, 96);
    WordSeparator.AddCharRange(123, 130);
    WordSeparator.AddCharRange(132, 137);
    for (int32_t c : {139, 141, 155, 157, 215, 247}) WordSeparator.AddChar(c);
    WordSeparator.AddCharRange(143, 153);
    WordSeparator.AddCharRange(160, 191);

    AddChars(LineBreak, "\r\n");
    AddChars(Exponent, "Ee");
    AddChars(Sign, "+-");
    AddChars(FormatMarker, "sS");
    // The whitespace range with the comma added.
    CommaQuote.AddCharRange(0, 32);
    CommaQuote.AddChar(',');
  }
};

const GlobalCharSets& Sets() {
  // A local static is constructed once even when several threads arrive together, and it is ready
  // for callers that run during static initialisation.
  static const GlobalCharSets Instance;
  return Instance;
}

}  // namespace

const TVODCharSet& DateFormatChars() { return Sets().DateFormat; }
const TVODCharSet& TimeFormatChars() { return Sets().TimeFormat; }
const TVODCharSet& AmPmChars() { return Sets().AmPm; }
const TVODCharSet& WhitespaceChars() { return Sets().Whitespace; }
const TVODCharSet& ObjectNameChars() { return Sets().ObjectName; }
const TVODCharSet& UserNameChars() { return Sets().UserName; }
const TVODCharSet& IdentStartChars() { return Sets().IdentStart; }
const TVODCharSet& LowerCaseLetterChars() { return Sets().LowerCaseLetter; }
const TVODCharSet& UpperCaseLetterChars() { return Sets().UpperCaseLetter; }
const TVODCharSet& AlphaNumericChars() { return Sets().AlphaNumeric; }
const TVODCharSet& DigitChars() { return Sets().Digit; }
const TVODCharSet& LetterChars() { return Sets().Letter; }
const TVODCharSet& WordSeparatorChars() { return Sets().WordSeparator; }
const TVODCharSet& LineBreakChars() { return Sets().LineBreak; }
const TVODCharSet& ExponentChars() { return Sets().Exponent; }
const TVODCharSet& SignChars() { return Sets().Sign; }
const TVODCharSet& FormatMarkerChars() { return Sets().FormatMarker; }
const TVODCharSet& CommaQuoteChars() { return Sets().CommaQuote; }

bool IsIdentStartChar(char16_t Ch) { return IdentStartChars().CharInSet(Ch); }
bool IsDigitChar(char16_t Ch) { return DigitChars().CharInSet(Ch); }
// Fits the characters after the first one of an identifier: letters, underscore or digits.
bool IsIdentStartOrDigitChar(char16_t Ch) { return IsIdentStartChar(Ch) || IsDigitChar(Ch); }
bool IsWhitespaceChar(char16_t Ch) { return WhitespaceChars().CharInSet(Ch); }
bool IsLineBreakChar(char16_t Ch) { return LineBreakChars().CharInSet(Ch); }
bool IsSignChar(char16_t Ch) { return SignChars().CharInSet(Ch); }
bool IsExponentChar(char16_t Ch) { return ExponentChars().CharInSet(Ch); }
