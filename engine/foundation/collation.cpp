/*
 * Compares text and changes its case, either plainly by character code or by the rules of a locale
 * through ICU. One integer carries the locale together with the ignore flags, and a collation of 0
 * means plain. Locale comparison of single-byte text converts it to UTF-16 and joins the wide
 * path, which takes a collator from a per-thread cache and falls back to plain comparison when
 * none can be used. With no positive CompareLength, trailing blanks do not count.
 */
#include "engine/foundation/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/exception.h"

// Bit is a position, not a mask. The work is done unsigned so that bit 31 shifts without touching
// a sign.
bool IsFlagSet(int32_t Value, int32_t Bit) { return (static_cast<uint32_t>(Value) >> Bit) & 1u; }
void SetFlag(int32_t& Value, int32_t Bit) { Value = static_cast<int32_t>(static_cast<uint32_t>(Value) | (1u << Bit)); }
void ClearFlag(int32_t& Value, int32_t Bit) {
  Value = static_cast<int32_t>(static_cast<uint32_t>(Value) & ~(1u << Bit));
}
void StripCollationFlags(int32_t& ID) { ID &= ~kCollationFlagsMask; }
// Adds flags and removes none; strip Dest first if it must end up with exactly the flags of
// Source.
void CopyCollationFlags(int32_t Source, int32_t& Dest) { Dest |= Source & kCollationFlagsMask; }

// Splits a name such as "Latin1_CI_AI" into "Latin1" with IgnoreCase and IgnoreAccent true. The
// other two flags are set to false, so their earlier values do not survive.
void ParseCollationName(std::u16string_view Name, std::u16string& BaseName, bool& IgnoreCase, bool& IgnoreAccent,
                        bool& IgnoreKana, bool& IgnoreWidth) {
  BaseName = std::u16string(Name);
  // Flags and Suffixes are parallel: entry i of one belongs to entry i of the other.
  bool* const Flags[] = {&IgnoreCase, &IgnoreAccent, &IgnoreKana, &IgnoreWidth};
  const char16_t* const Suffixes[] = {u"_CI", u"_AI", u"_KI", u"_WI"};
  // The search runs on an upper-cased copy, so "_ci" counts too, and a suffix is found anywhere in
  // the name, not just at its end.
  for (int i = 0; i < 4; ++i) {
    *Flags[i] = TextPos(Suffixes[i], UpperCasePlain(BaseName)) > 0;
    if (*Flags[i]) BaseName = ReplaceAllText(BaseName, Suffixes[i], u"", true);
  }
}

// ------------------------------------------------------------ plain casing

namespace {

// Members of the lower-case set have their capital 32 below. The four codes in the switch are
// irregular: 154 goes to 138, 16 below, and 255 to 159, 96 below.
char16_t PlainUpperCharSlow(char16_t Code) {
  if (LowerCaseLetterChars().CharInSet(Code)) return static_cast<char16_t>(Code - 32);
  switch (Code) {
    case 154: return 138;
    case 156: return 140;
    case 158: return 142;
    case 255: return 159;
    default: return Code;
  }
}

// The mapping of the 256 codes that have one, worked out once: a
// case-blind key comparison upper-cases every character that differs.
struct TPlainUpperTable {
  // One byte is enough, as a code up to 255 maps to another code up to 255.
  uint8_t Upper[256];
  TPlainUpperTable() {
    for (int Code = 0; Code < 256; ++Code) Upper[Code] = static_cast<uint8_t>(PlainUpperCharSlow(static_cast<char16_t>(Code)));
  }
};

const TPlainUpperTable& PlainUpperTable() {
  static const TPlainUpperTable Table;
  return Table;
}

}  // namespace

char16_t PlainUpperChar(char16_t Code) {
  // Higher codes have no plain mapping, and the test also keeps the table index in range.
  if (Code > 255) return Code;
  return PlainUpperTable().Upper[Code];
}

// The reverse of PlainUpperChar, worked out from the sets on each call. Code 223 is in neither set
// and stays as it is in both directions.
char16_t PlainLowerChar(char16_t Code) {
  if (Code > 255) return Code;
  if (UpperCaseLetterChars().CharInSet(Code)) return static_cast<char16_t>(Code + 32);
  switch (Code) {
    case 138: return 154;
    case 140: return 156;
    case 142: return 158;
    case 159: return 255;
    default: return Code;
  }
}

uint8_t PlainUpperAnsiChar(uint8_t Code) { return static_cast<uint8_t>(PlainUpperChar(Code)); }

std::u16string UpperCasePlain(std::u16string_view Text) {
  std::u16string Result(Text);
  // One unit replaces one unit, so the length does not change.
  for (char16_t& Ch : Result) Ch = PlainUpperChar(Ch);
  return Result;
}

std::u16string LowerCasePlain(std::u16string_view Text) {
  std::u16string Result(Text);
  for (char16_t& Ch : Result) Ch = PlainLowerChar(Ch);
  return Result;
}

// ------------------------------------------------------ plain comparison

namespace {

// Compares by code, with two modes chosen by CompareLength. A positive value compares at most that
// many leading characters and counts blanks; otherwise the whole texts are compared without their
// trailing blanks. "ab  " and "ab" are equal with 0, but with 3 the first one is greater.
template <typename Char, typename Upper>
int32_t ComparePlain(const Char* A, int32_t CountA, const Char* B, int32_t CountB, int32_t CompareLength,
                     bool IgnoreCase, Upper ToUpper) {
  if (CountA < 0) CountA = 0;
  if (CountB < 0) CountB = 0;
  int32_t LenA = CountA, LenB = CountB;
  if (CompareLength <= 0) {
    while (LenA > 0 && A[LenA - 1] == Char(' ')) --LenA;
    while (LenB > 0 && B[LenB - 1] == Char(' ')) --LenB;
  }
  int32_t N = LenA < LenB ? LenA : LenB;
  if (CompareLength > 0 && CompareLength < N) N = CompareLength;
  for (int32_t i = 0; i < N; ++i) {
    using U = std::make_unsigned_t<Char>;
    // Comparing unsigned puts bytes above 127 after the plain letters even where char is signed.
    U CA = static_cast<U>(A[i]), CB = static_cast<U>(B[i]);
    if (CA == CB) continue;
    // The folded values also decide the order, not just equality. An underscore (95) sorts before
    // "a" (97) when case counts, but after it when case is ignored, since "a" then compares as 65.
    if (IgnoreCase) {
      CA = ToUpper(CA);
      CB = ToUpper(CB);
      if (CA == CB) continue;
    }
    return CA < CB ? -1 : 1;
  }
  // The requested prefix matched in full, so the lengths no longer matter: "abcX" and "abcYZ" are
  // equal with a CompareLength of 3.
  if (CompareLength > 0 && N == CompareLength) return 0;
  return LenA < LenB ? -1 : (LenA > LenB ? 1 : 0);
}

}  // namespace

int32_t CompareBufferPlain(const char16_t* A, int32_t CountA, const char16_t* B, int32_t CountB,
                           int32_t CompareLength, bool IgnoreCase) {
  // The counts are passed on unchanged and still count UTF-16 units, although the pointers are now
  // byte pointers.
  return plain_units::Compare(reinterpret_cast<const uint8_t*>(A), CountA, reinterpret_cast<const uint8_t*>(B), CountB,
                              CompareLength, IgnoreCase);
}

int32_t CompareTextPlain(std::u16string_view A, std::u16string_view B, int32_t CompareLength, bool IgnoreCase) {
  return CompareBufferPlain(A.data(), static_cast<int32_t>(A.size()), B.data(), static_cast<int32_t>(B.size()),
                            CompareLength, IgnoreCase);
}

int32_t CompareAnsiBufferPlain(const char* A, int32_t CountA, const char* B, int32_t CountB, int32_t CompareLength,
                               bool IgnoreCase) {
  return ComparePlain(A, CountA, B, CountB, CompareLength, IgnoreCase,
                      [](unsigned char C) { return PlainUpperAnsiChar(C); });
}

// --------------------------------------------------- locale comparison

namespace {

// ICU's strengths cannot split every flag apart: case, width and the
// hiragana/katakana difference all sit on its tertiary level. So ignoring
// case also ignores width and kana, and ignoring width or kana alone keeps
// only case apart (through the case level).
std::unique_ptr<icu::Collator> MakeCollator(int32_t Locale, int32_t Flags) {
  const TVODLocaleInfo* Info = FindLocaleInfo(Locale);
  // Null tells the caller to compare plainly.
  if (Info == nullptr || Info->IcuLocale == nullptr) return nullptr;
  UErrorCode Status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> Collator(icu::Collator::createInstance(icu::Locale(Info->IcuLocale), Status));
  if (U_FAILURE(Status) || !Collator) return nullptr;
  const bool Case = IsFlagSet(Flags, kCollationIgnoreCaseBit);
  const bool Accent = IsFlagSet(Flags, kCollationIgnoreAccentBit);
  const bool Kana = IsFlagSet(Flags, kCollationIgnoreKanaBit);
  const bool Width = IsFlagSet(Flags, kCollationIgnoreWidthBit);
  // Accents disappear at primary strength; case, kana and width at secondary. Ignoring accents
  // alone gives primary with the case level on, so "e" equals "é" but differs from "E". Ignoring
  // case alone gives secondary with it off, so "a" equals "A" but differs from "á".
  UColAttributeValue Strength = UCOL_TERTIARY;
  if (Accent)
    Strength = UCOL_PRIMARY;
  else if (Case || Kana || Width)
    Strength = UCOL_SECONDARY;
  Collator->setAttribute(UCOL_STRENGTH, Strength, Status);
  // Tertiary strength already tells case apart, so the extra level is needed just below it.
  Collator->setAttribute(UCOL_CASE_LEVEL, (!Case && Strength != UCOL_TERTIARY) ? UCOL_ON : UCOL_OFF, Status);
  // Makes a composed letter equal to the same letter written as a base and a combining accent.
  Collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, Status);
  // Symbols take part in the order like letters ("string sort").
  Collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, Status);
  // One script order for every locale, Latin before Han as the engine always
  // sorted; ICU would otherwise put Han first under the Chinese locales.
  const int32_t NoReordering = UCOL_REORDER_CODE_NONE;
  Collator->setReorderCodes(&NoReordering, 1, Status);
  // ICU calls do nothing once Status holds a failure, so one test covers all the settings above.
  if (U_FAILURE(Status)) return nullptr;
  return Collator;
}

// Collators are built once per thread and collation, so comparison never
// locks and never shares a collator between threads.
icu::Collator* CollatorFor(int32_t Locale, int32_t Flags) {
  struct Entry {
    std::unique_ptr<icu::Collator> Collator;
  };
  // A failed build is stored as null too, so an unusable locale is tried once per thread. Entries
  // are not removed, which keeps the returned pointer valid for as long as the thread lives.
  thread_local std::unordered_map<int32_t, Entry> Cache;
  // The caller has stripped the flag bits from Locale, so the two parts do not overlap and the sum
  // of their bits identifies the pair.
  const int32_t Key = Locale | Flags;
  auto It = Cache.find(Key);
  if (It == Cache.end()) It = Cache.emplace(Key, Entry{MakeCollator(Locale, Flags)}).first;
  return It->second.Collator.get();
}

// The argument can switch case-blindness on but cannot switch off what the collation itself asks
// for.
int32_t CollationFlags(int32_t Collation, bool IgnoreCase) {
  int32_t Flags = Collation & kCollationFlagsMask;
  if (IgnoreCase) SetFlag(Flags, kCollationIgnoreCaseBit);
  return Flags;
}

}  // namespace

int32_t CompareBufferCollated(int32_t Collation, const char16_t* A, int32_t CountA, const char16_t* B, int32_t CountB,
                              int32_t CompareLength, bool IgnoreCase) {
  if (Collation == 0) return CompareBufferPlain(A, CountA, B, CountB, CompareLength, IgnoreCase);
  const int32_t Flags = CollationFlags(Collation, IgnoreCase);
  // Brings the collation's own flag into the argument, so that the plain fallbacks below honour it
  // as well.
  IgnoreCase = IsFlagSet(Flags, kCollationIgnoreCaseBit);
  const int32_t Locale = Collation & ~kCollationFlagsMask;
  // Flags without a locale lead to plain comparison, where ignoring case is the one flag that
  // still has an effect.
  icu::Collator* Collator = Locale == 0 ? nullptr : CollatorFor(Locale, Flags);
  // A locale that cannot be used compares plainly: callers expect -1, 0 or 1.
  if (Collator == nullptr) return CompareBufferPlain(A, CountA, B, CountB, CompareLength, IgnoreCase);
  if (CountA < 0) CountA = 0;
  if (CountB < 0) CountB = 0;
  if (CompareLength > 0) {
    // Cutting both texts makes this a prefix comparison: with 3, "abcX" and "abcYZ" both become
    // "abc".
    if (CountA > CompareLength) CountA = CompareLength;
    if (CountB > CompareLength) CountB = CompareLength;
  } else {
    CountA = BufferLengthWithoutTrailingBlanks(A, CountA);
    CountB = BufferLengthWithoutTrailingBlanks(B, CountB);
  }
  UErrorCode Status = U_ZERO_ERROR;
  const UCollationResult Result = Collator->compare(A, CountA, B, CountB, Status);
  if (U_FAILURE(Status)) return CompareBufferPlain(A, CountA, B, CountB, 0, IgnoreCase);
  // Turns ICU's result into the same -1, 0 or 1 that the plain comparison returns.
  return Result == UCOL_LESS ? -1 : (Result == UCOL_GREATER ? 1 : 0);
}

int32_t CompareTextCollated(int32_t Collation, std::u16string_view A, std::u16string_view B, int32_t CompareLength,
                            bool IgnoreCase) {
  return CompareBufferCollated(Collation, A.data(), static_cast<int32_t>(A.size()), B.data(),
                               static_cast<int32_t>(B.size()), CompareLength, IgnoreCase);
}

int32_t CompareAnsiBufferCollated(int32_t Collation, const char* A, int32_t CountA, const char* B, int32_t CountB,
                                  int32_t CompareLength, bool IgnoreCase) {
  const int32_t Locale = Collation & ~kCollationFlagsMask;
  // Without a known locale there is no code page to convert from, so the bytes are compared as
  // they are.
  if (Collation == 0 || Locale == 0 || FindLocaleInfo(Locale) == nullptr) {
    if (Collation != 0 && IsFlagSet(Collation, kCollationIgnoreCaseBit)) IgnoreCase = true;
    return CompareAnsiBufferPlain(A, CountA, B, CountB, CompareLength, IgnoreCase);
  }
  if (CountA < 0) CountA = 0;
  if (CountB < 0) CountB = 0;
  if (CompareLength > 0) {
    // The limit counts bytes, so it must be applied before the conversion: in a double-byte code
    // page two bytes can become one unit.
    if (CountA > CompareLength) CountA = CompareLength;
    if (CountB > CompareLength) CountB = CompareLength;
  } else {
    CountA = AnsiLengthWithoutTrailingBlanks(A, CountA);
    CountB = AnsiLengthWithoutTrailingBlanks(B, CountB);
  }
  // The bytes are text in the locale's own code page; compare them as such.
  // Keys and filters compare short texts by the million: those are
  // converted on the stack, and only longer ones allocate.
  constexpr int32_t kStackUnits = 256;
  char16_t StackA[kStackUnits];
  char16_t StackB[kStackUnits];
  // Declared outside the try block because UnitsA and UnitsB may point into these strings until
  // the final comparison.
  std::u16string WideA, WideB;
  const char16_t* UnitsA = StackA;
  const char16_t* UnitsB = StackB;
  int32_t CountWideA = 0, CountWideB = 0;
  try {
    const int32_t CodePage = LocaleAnsiCodePage(Locale);
    const std::string_view TextA(A, static_cast<size_t>(CountA));
    const std::string_view TextB(B, static_cast<size_t>(CountB));
    CountWideA = AnsiToUnicodeBuffer(TextA, CodePage, StackA, kStackUnits);
    // A negative count means the stack buffer was not used; the text is converted into a string
    // and the pointer and count are moved over to it.
    if (CountWideA < 0) {
      WideA = AnsiToUnicodeText(TextA, CodePage);
      UnitsA = WideA.data();
      CountWideA = static_cast<int32_t>(WideA.size());
    }
    CountWideB = AnsiToUnicodeBuffer(TextB, CodePage, StackB, kStackUnits);
    if (CountWideB < 0) {
      WideB = AnsiToUnicodeText(TextB, CodePage);
      UnitsB = WideB.data();
      CountWideB = static_cast<int32_t>(WideB.size());
    }
  } catch (const Exception&) {
    // Text that cannot be converted is still ordered, by its bytes. The counts were cut above, so
    // no further limit is passed.
    return CompareAnsiBufferPlain(A, CountA, B, CountB, 0,
                                  IgnoreCase || IsFlagSet(Collation, kCollationIgnoreCaseBit));
  }
  // The limit is greater than either count, so it cuts nothing, and being positive it stops a
  // second trimming of blanks. For 3 and 5 units it is 9. Trimming was settled on the bytes, and
  // blanks inside a requested prefix must keep counting.
  return CompareBufferCollated(Collation, UnitsA, CountWideA, UnitsB, CountWideB, CountWideA + CountWideB + 1,
                               IgnoreCase);
}

// ------------------------------------------------------- locale casing

namespace {

bool IsTurkic(const TVODLocaleInfo& Info) {
  const std::string_view Name(Info.IcuLocale);
  // The first two letters of the ICU name are the language code: Turkish or Azerbaijani.
  return Name.substr(0, 2) == "tr" || Name.substr(0, 2) == "az";
}

// Character by character (simple case mapping), as the result must keep the
// input's length; a mapping that would change the UTF-16 length is skipped.
template <typename Map>
std::u16string MapCodePoints(std::u16string_view Text, Map MapOne) {
  std::u16string Result;
  Result.reserve(Text.size());
  const auto Length = static_cast<int32_t>(Text.size());
  int32_t i = 0;
  while (i < Length) {
    const int32_t Start = i;
    UChar32 Code;
    // Reads one code point and moves i past its one or two units. A surrogate without its partner
    // comes back as itself.
    U16_NEXT(Text.data(), i, Length, Code);
    const UChar32 Mapped = MapOne(Code);
    // The mapped character must take as many units as the original. Otherwise, and for an unpaired
    // surrogate, the original units are copied.
    if (U16_LENGTH(Mapped) == i - Start && !(U_IS_SURROGATE(Code))) {
      char16_t Units[2];
      int32_t Out = 0;
      U16_APPEND_UNSAFE(Units, Out, Mapped);
      Result.append(Units, static_cast<size_t>(Out));
    } else {
      Result.append(Text.substr(static_cast<size_t>(Start), static_cast<size_t>(i - Start)));
    }
  }
  return Result;
}

}  // namespace

std::u16string UpperCaseText(int32_t Collation, std::u16string_view Text) {
  const TVODLocaleInfo* Info = FindLocaleInfo(Collation & ~kCollationFlagsMask);
  // With no known locale the plain mapping applies, which leaves codes above 255 alone.
  if ((Collation & ~kCollationFlagsMask) == 0 || Info == nullptr) return UpperCasePlain(Text);
  // This mapping gives one character for one, so the German sharp s stays as it is instead of
  // becoming two letters.
  return MapCodePoints(Text, [](UChar32 C) { return u_toupper(C); });
}

std::u16string LowerCaseText(int32_t Collation, std::u16string_view Text) {
  const TVODLocaleInfo* Info = FindLocaleInfo(Collation & ~kCollationFlagsMask);
  if ((Collation & ~kCollationFlagsMask) == 0 || Info == nullptr) return LowerCasePlain(Text);
  // Linguistic lower-casing: the Turkic dotted and dotless i.
  const bool Turkic = IsTurkic(*Info);
  return MapCodePoints(Text, [Turkic](UChar32 C) -> UChar32 {
    // Capital I (0x49) becomes the dotless i (0x131). Both take one UTF-16 unit, so the length
    // check in MapCodePoints accepts the change.
    if (Turkic && C == 0x49) return 0x131;
    return u_tolower(C);
  });
}
