/*
 * Pins down collation behaviour with fixed expected answers, from names and IDs through comparison
 * to casing, then code page conversion and facts about the host system. A collation travels as one
 * integer: the environment turns names into IDs and back, the flag helpers edit its upper bits,
 * and the compare and casing functions take it as their first argument. The plain comparison is
 * also run against a simple reference loop over thousands of generated pairs. Tests share no
 * state; those that need the locale table build their own TVODEnvironment, while comparisons need
 * only the ID.
 */
#include "engine/foundation/collation.h"
#include "platform/rtl/text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/foundation/locales.h"
#include "platform/rtl/exception.h"

namespace {

// The same bits as the kCollationIgnore constants, as ready-made masks to be OR-ed onto a locale
// ID.
constexpr int32_t CI = 1 << 20, AI = 1 << 21, KI = 1 << 22, WI = 1 << 23;

TEST(CollationNamesTest, PrintAndParse) {
  TVODEnvironment Env;
  // 1048576 is the ignore-case bit alone, so the locale part is 0 and the second argument picks
  // the base name: 1 gives UNI, 0 gives ANSI.
  EXPECT_EQ(Env.GetCollationName(1048576, 1), u"UNI_CI");
  EXPECT_EQ(Env.GetCollationName(1048576, 0), u"ANSI_CI");
  // 3146761 = 1033 + 1048576 + 2097152, that is ENU with the case and accent bits.
  EXPECT_EQ(Env.GetCollationName(3146761, 1), u"ENU_CI_AI");
  EXPECT_EQ(Env.GetCollationName(2052 | CI | AI | KI | WI, 1), u"CHS_CI_AI_KI_WI");
  EXPECT_EQ(Env.GetCollationName(999 | CI, 1), u"_CI");  // unknown locale: suffixes only
  EXPECT_EQ(Env.ConvertLocaleNameToID(u"enu", 1), 1033);
  EXPECT_EQ(Env.ConvertLocaleNameToID(u"UNI", 1), 0);
  // An unknown name yields 0, the same answer as UNI, so the ID alone can't tell the two apart;
  // ValidLocaleName can.
  EXPECT_EQ(Env.ConvertLocaleNameToID(u"XYZ", 1), 0);
  EXPECT_TRUE(Env.ValidLocaleName(u"ansi", 0));
  EXPECT_FALSE(Env.ValidLocaleName(u"ANSI", 1));
  EXPECT_TRUE(Env.ValidLocale(0));
  EXPECT_TRUE(Env.ValidLocale(3076));
  EXPECT_FALSE(Env.ValidLocale(999));

  std::u16string Base;
  bool Case, Accent, Kana, Width;
  // Suffixes in lower case and in reverse order are still recognised, and the base name keeps the
  // case it was given in.
  ParseCollationName(u"enu_ai_ci", Base, Case, Accent, Kana, Width);
  EXPECT_EQ(Base, u"enu");
  EXPECT_TRUE(Case && Accent);
  EXPECT_FALSE(Kana || Width);
  // Case and Accent are still true from the call before, so this also shows that the parser writes
  // false for absent suffixes instead of leaving its outputs untouched.
  ParseCollationName(u"UNI", Base, Case, Accent, Kana, Width);
  EXPECT_EQ(Base, u"UNI");
  EXPECT_FALSE(Case || Accent || Kana || Width);

  int32_t ID = 1033;
  SetFlag(ID, kCollationIgnoreCaseBit);
  SetFlag(ID, kCollationIgnoreAccentBit);
  EXPECT_EQ(ID, 3146761);
  int32_t Target = 2052;
  // Only the flags cross over: the target keeps its own language 2052 and does not pick up 1033.
  CopyCollationFlags(ID, Target);
  EXPECT_EQ(Target, 2052 | CI | AI);
  StripCollationFlags(Target);
  EXPECT_EQ(Target, 2052);
}

TEST(LocaleTableTest, RequiredLocalesAndTheirOrder) {
  TVODEnvironment Env;
  struct Case {
    int32_t ID;
    const char16_t* ShortName;
    int32_t CodePage;
  };
  // 66567 is 65536 + 1031: sort ID 1 in bits 16-19 on top of the language ID for German (Germany).
  const Case Cases[] = {{1033, u"ENU", 1252}, {1028, u"CHT", 950}, {2052, u"CHS", 936}, {3076, u"ZHH", 950},
                        {4100, u"ZHI", 936},  {66567, u"DEP", 1252}, {1068, u"AZEL", 1254}, {2092, u"AZEC", 1251}};
  for (const auto& C : Cases) {
    EXPECT_EQ(Env.ConvertIDToLocaleName(C.ID, 1), C.ShortName);
    EXPECT_EQ(LocaleAnsiCodePage(C.ID), C.CodePage);
  }
  EXPECT_EQ(LocaleAnsiCodePage(0), 0);
  // The phone-book sort comes right after German (Germany).
  const auto& Locales = Env.Locales();
  auto German = std::find_if(Locales.begin(), Locales.end(), [](const auto& L) { return L->ID() == 1031; });
  ASSERT_NE(German, Locales.end());
  EXPECT_EQ((*(German + 1))->ID(), 66567);
  EXPECT_EQ((*(German + 1))->Name(), u"German (German Phone Book)");
  std::vector<std::u16string> Names;
  Env.GetLocaleNames(Names, 0);
  // The list holds one entry more than the table, because the no-locale name comes first.
  EXPECT_EQ(static_cast<int32_t>(Names.size()), Env.NumLocales() + 1);
  EXPECT_EQ(Names[0], u"ANSI");
}

TEST(PlainComparisonTest, TrailingBlanksAndLengths) {
  // IgnoreCase is false here, so the flag inside the collation is enough to fold case; the two
  // blanks drop out because the length is 0.
  EXPECT_EQ(CompareTextCollated(1048576, u"abc", u"ABC  ", 0, false), 0);
  EXPECT_EQ(CompareTextPlain(u"ab", u"ab  ", 0, false), 0);
  // A length above 0 turns blank trimming off. Only two characters can be paired, fewer than the
  // four asked for, so the shorter text sorts first.
  EXPECT_EQ(CompareTextPlain(u"ab", u"ab  ", 4, false), -1);
  EXPECT_EQ(CompareTextPlain(u"abX", u"abY", 2, false), 0);
  EXPECT_EQ(CompareTextPlain(u"abc", u"ABC", 0, false), 1);
  // Byte 0xFF pairs with 0x9F in Windows-1252, and plain casing carries that pair over to the code
  // units, giving U+009F and not U+0178.
  EXPECT_EQ(CompareTextPlain(u"\u00ff", u"\u009f", 0, true), 0);
  EXPECT_EQ(CompareTextPlain(u"\u0101", u"\u0100", 0, true), 1);  // beyond Latin-1 case stays
  EXPECT_EQ(CompareTextPlain(u"b", u"\u00e1", 0, false), -1);     // unsigned code order
  EXPECT_EQ(CompareAnsiBufferPlain("ab ", 3, "AB", 2, 0, true), 0);
  EXPECT_EQ(CompareAnsiBufferPlain("\xff", 1, "\x9f", 1, 0, true), 0);
  // Bytes compare as unsigned: 0xE1 is above 'b' (0x62), whereas a signed char would make it
  // negative and reverse the answer.
  EXPECT_EQ(CompareAnsiBufferPlain("\xe1", 1, "b", 1, 0, false), 1);
  const char16_t A[] = u"xyz  ", B[] = u"xyz";
  EXPECT_EQ(CompareBufferPlain(A, 5, B, 3, 0, false), 0);
  EXPECT_EQ(UpperCasePlain(u"a\u00e9\u00ff\u0101"), u"A\u00c9\u009f\u0101");
  EXPECT_EQ(LowerCasePlain(u"A\u00c9\u009f\u0100"), u"a\u00e9\u00ff\u0100");
  EXPECT_EQ(PlainUpperAnsiChar(0x9A), 0x8A);
}

// The plain comparison compares equal runs several characters at a time
// and upper-cases only characters that differ; it must answer as a
// character-by-character walk does, for any difference at any place, with
// the first text at any address (a key inside an index page).
TEST(PlainComparisonTest, AnswersAsACharacterWalk) {
  // The reference answer: same trimming, length limit and tie rules, but one character at a time.
  // It folds with PlainUpperChar too, so this test checks the walking and not the case table.
  auto Walk = [](std::u16string_view A, std::u16string_view B, int32_t CompareLength, bool IgnoreCase) {
    auto LenA = static_cast<int32_t>(A.size()), LenB = static_cast<int32_t>(B.size());
    if (CompareLength <= 0) {
      while (LenA > 0 && A[LenA - 1] == u' ') --LenA;
      while (LenB > 0 && B[LenB - 1] == u' ') --LenB;
    }
    int32_t N = std::min(LenA, LenB);
    if (CompareLength > 0) N = std::min(N, CompareLength);
    for (int32_t i = 0; i < N; ++i) {
      char16_t CA = A[i], CB = B[i];
      if (IgnoreCase) {
        CA = PlainUpperChar(CA);
        CB = PlainUpperChar(CB);
      }
      // With IgnoreCase the order comes from the upper-cased codes, not the originals: 'a' (0x61)
      // is above '_' (0x5F), but folded to 'A' (0x41) it is below.
      if (CA != CB) return CA < CB ? -1 : 1;
    }
    if (CompareLength > 0 && N == CompareLength) return 0;
    return LenA < LenB ? -1 : (LenA > LenB ? 1 : 0);
  };
  // 18 units long: four blocks of four and a tail of two, so both the block path and the
  // single-unit path are taken.
  const std::u16string Base = u"STOCK-0001 \u00e4\u00c4 \u4e2d\u6587 x";
  std::vector<std::u16string> Texts{u"", u" ", u"  ", Base};
  // Every prefix, and one character changed at every place into a greater,
  // a smaller, the other case, a blank and a character beyond Latin-1.
  for (size_t n = 0; n <= Base.size(); ++n) Texts.push_back(Base.substr(0, n));
  // Moving the change through every place puts the first difference at each position within a
  // block as well as in the tail.
  for (size_t i = 0; i < Base.size(); ++i)
    for (char16_t To : {u'0', u'~', u'a', u'A', u' ', u'\u00ff', u'\u0178', u'\uffff'}) {
      std::u16string Changed = Base;
      Changed[i] = To;
      Texts.push_back(Changed);
    }
  // Nine equal units make two blocks and a tail of one. Against the nine U+00E4 below, the U+00C4
  // text differs in every unit yet is equal once case is ignored.
  for (char16_t Code = 0xc0; Code <= 0xff; ++Code) Texts.push_back(std::u16string(9, Code));
  // No text is longer than Base, so the extra unit leaves room for the one-byte shift: 37 of 38
  // bytes are used at most.
  std::vector<char16_t> Shifted(Base.size() + 1);
  int32_t Checked = 0;
  for (const std::u16string& A : Texts) {
    // One unit in: the characters of A at an odd address.
    auto* Odd = reinterpret_cast<uint8_t*>(Shifted.data()) + 1;
    // An empty text copies nothing and leaves old bytes in the buffer; its count of 0 keeps them
    // from being read.
    if (!A.empty()) std::memcpy(Odd, A.data(), A.size() * 2);
    for (const std::u16string& B : {Base, std::u16string(u"STOCK-0001"), std::u16string(u"stock-0001 \u00c4\u00e4"),
                                    std::u16string(9, u'\u00e4'), std::u16string(u"STOCK-0001   ")})
      for (int32_t CompareLength : {0, 1, 5, 11, 40})
        for (bool IgnoreCase : {false, true}) {
          const int32_t Expected = Walk(A, B, CompareLength, IgnoreCase);
          const auto CountA = static_cast<int32_t>(A.size()), CountB = static_cast<int32_t>(B.size());
          ASSERT_EQ(CompareBufferPlain(A.data(), CountA, B.data(), CountB, CompareLength, IgnoreCase), Expected);
          // Swapping the arguments must exactly negate the answer, which a sort or a search relies
          // on.
          ASSERT_EQ(CompareBufferPlain(B.data(), CountB, A.data(), CountA, CompareLength, IgnoreCase), -Expected);
          ASSERT_EQ(CompareStoredUnitsPlain(Odd, CountA, B.data(), CountB, CompareLength, IgnoreCase), Expected);
          ++Checked;
        }
  }
  // Guards against loops that quietly shrink: 231 texts, 5 partners, 5 lengths and 2 case modes
  // give 11550 rounds.
  EXPECT_GT(Checked, 10000);
}

TEST(LocaleComparisonTest, FlagsUnderANamedLocale) {
  struct Case {
    int32_t Collation;
    const char16_t *A, *B;
    int32_t Expected;
  };
  // Each row states its insensitivity through the collation's flags alone, since the loop below
  // passes IgnoreCase as false.
  const Case Cases[] = {
      {1033, u"abc", u"ABC", -1},
      {1033 | CI, u"abc", u"ABC  ", 0},
      {1033, u"resume", u"r\u00e9sum\u00e9", -1},
      {1033 | AI, u"resume", u"r\u00e9sum\u00e9", 0},
      {1033 | AI, u"resume", u"R\u00e9sum\u00e9", -1},  // case still counts
      {1033 | CI | AI, u"resume", u"R\u00c9SUM\u00c9", 0},
      {1033 | WI, u"ABC", u"\uff21\uff22\uff23", 0},    // full-width letters
      {1033, u"ABC", u"\uff21\uff22\uff23", -1},
      {1041 | KI, u"\u3042", u"\u30a2", 0},              // hiragana and katakana a
      {1033 | CI, u"a-b", u"ab", -1},                     // symbols sort as characters
      {1031, u"\u00c4b", u"Ad", -1},
      {66567, u"\u00c4b", u"Ad", 1},  // the phone book reads a umlaut as ae
      {66567 | CI | AI, u"\u00e4", u"ae", 0},
      {999, u"b", u"a", 1},          // unknown locale: plain, still -1/0/1
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(CompareTextCollated(C.Collation, C.A, C.B, 0, false), C.Expected) << C.Collation << " " << int(C.A[0]);
    EXPECT_EQ(-CompareTextCollated(C.Collation, C.B, C.A, 0, false), CompareTextCollated(C.Collation, C.A, C.B, 0, false));
  }
  // The collation carries no ignore-case flag here, so the argument alone must fold case; the
  // length of 2 leaves the differing third letter out.
  EXPECT_EQ(CompareTextCollated(1033, u"abc", u"ABD", 2, true), 0);
  EXPECT_EQ(CompareTextCollated(1033, u"abc", u"ABC", 0, true), 0);
}

TEST(LocaleComparisonTest, ChineseAndLatinOrderConsistently) {
  // Pinyin for the PRC, stroke count for Taiwan; Latin before Han in both.
  std::vector<std::u16string> Words = {u"\u4e2d\u6587", u"Zebra", u"apple", u"\u5b89", u"APPLE", u"\u4e00", u"b"};
  for (int32_t Locale : {2052, 1028, 3076, 4100}) {
    auto Sorted = Words;
    const int32_t Collation = Locale | CI;
    // The comparator needs a consistent ordering, or std::stable_sort has no defined result.
    // "apple" and "APPLE" tie under CI and keep their input order.
    std::stable_sort(Sorted.begin(), Sorted.end(), [&](const auto& A, const auto& B) {
      return CompareTextCollated(Collation, A, B, 0, false) < 0;
    });
    EXPECT_EQ(CompareTextCollated(Collation, u"apple", u"APPLE", 0, false), 0);
    // Checks every pair and not just neighbours, so an order that is not transitive shows up.
    for (size_t i = 0; i + 1 < Sorted.size(); ++i)
      for (size_t j = i + 1; j < Sorted.size(); ++j) {
        EXPECT_LE(CompareTextCollated(Collation, Sorted[i], Sorted[j], 0, false), 0) << Locale;
        EXPECT_GE(CompareTextCollated(Collation, Sorted[j], Sorted[i], 0, false), 0) << Locale;
      }
    // The last word must be Han: the 0x4e00 bound rules out "b", which is short enough to pass the
    // size check.
    EXPECT_EQ(Sorted.back().size() <= 2 && Sorted.back()[0] >= 0x4e00, true) << Locale;
    EXPECT_LT(CompareTextCollated(Collation, u"Zebra", u"\u4e00", 0, false), 0);
  }
  // 安 (an) before 中 (zhong) by pinyin; 中 (4 strokes) before 安 (6) by stroke.
  EXPECT_LT(CompareTextCollated(2052, u"\u5b89", u"\u4e2d", 0, false), 0);
  EXPECT_GT(CompareTextCollated(1028, u"\u5b89", u"\u4e2d", 0, false), 0);
}

TEST(LocaleComparisonTest, AnsiBuffersUseTheLocaleCodePage) {
  // "中" and "文" in Big5 for Taiwan; a and A under case-insensitivity.
  EXPECT_EQ(CompareAnsiBufferCollated(1028 | CI, "a", 1, "A ", 2, 0, false), 0);
  // 0xE9 is an accented e in code page 1252, the page of locale 1033, so the accent puts the first
  // text after the second.
  EXPECT_EQ(CompareAnsiBufferCollated(1033, "r\xe9sum\xe9", 6, "resume", 6, 0, false), 1);
  EXPECT_EQ(CompareAnsiBufferCollated(1033 | AI, "r\xe9sum\xe9", 6, "resume", 6, 0, false), 0);
  EXPECT_EQ(CompareAnsiBufferCollated(CI, "ab", 2, "AB", 2, 0, false), 0);
  // Short texts convert on the stack, long ones on the heap: the order is
  // the same either way, across the boundary too.
  const std::string Long(300, 'a');
  // Differs from Long only in its 300th character, so a conversion that cut the text short would
  // report them equal.
  const std::string LongB = Long.substr(0, 299) + "b";
  const std::string Short = Long.substr(0, 200);
  EXPECT_EQ(CompareAnsiBufferCollated(1033, Long.data(), 300, LongB.data(), 300, 0, false), -1);
  EXPECT_EQ(CompareAnsiBufferCollated(1033, LongB.data(), 300, Short.data(), 200, 0, false), 1);
  // The blanks bring the first text to 300 bytes while the second has 200; trimming must still
  // make them equal.
  EXPECT_EQ(CompareAnsiBufferCollated(1033, (Short + std::string(100, ' ')).data(), 300, Short.data(), 200, 0, false),
            0);
  EXPECT_EQ(CompareAnsiBufferCollated(1033 | CI, Short.data(), 200, std::string(200, 'A').data(), 200, 0, false), 0);
}

TEST(LocaleCasingTest, KeepsTheLength) {
  // The sharp s stays as it is because its usual upper form, SS, would lengthen the text. Greek
  // and Cyrillic letters do change, unlike in plain casing.
  EXPECT_EQ(UpperCaseText(1033, u"stra\u00dfe \u03b1\u0432"), u"STRA\u00dfE \u0391\u0412");
  EXPECT_EQ(LowerCaseText(1033, u"I\u0130"), u"ii");
  EXPECT_EQ(LowerCaseText(1055, u"I"), u"\u0131");
  EXPECT_EQ(UpperCaseText(0, u"\u03b1a"), u"\u03b1A");
  // A flag without a locale still means plain casing, so the Greek letter is left alone.
  EXPECT_EQ(UpperCaseText(CI, u"\u03b1a"), u"\u03b1A");
}

TEST(LocaleComparisonTest, ThreadsShareNothing) {
  std::vector<std::thread> Threads;
  // Atomic because four threads may add to it; it is checked only after all have been joined.
  std::atomic<int> Wrong{0};
  for (int t = 0; t < 4; ++t)
    Threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (CompareTextCollated(2052 | CI, u"ABC", u"abc", 0, false) != 0) ++Wrong;
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Wrong, 0);
}

TEST(CodePageTest, ConversionsAndSystemPage) {
  EXPECT_EQ(AnsiToUnicodeText("caf\xe9", 0), u"caf\u00e9");
  // One character becomes two bytes, so the byte count can't be taken from the character count.
  EXPECT_EQ(UnicodeToAnsiText(u"\u4e2d", 950), "\xa4\xa4");
  EXPECT_EQ(UnicodeToAnsiText(u"", 950), "");
  // A character the code page lacks turns into a question mark without an error, while an unknown
  // code page throws.
  EXPECT_EQ(UnicodeToAnsiText(u"\u4e2d", 1252), "?");
  EXPECT_THROW(AnsiToUnicodeText("x", 12345), EConvertError);
  EXPECT_EQ(SystemAnsiCodePage(), 1252);
}

TEST(EnvironmentTest, SystemFacts) {
  TVODEnvironment Env;
  // The 32-bit tick counter wraps between the two readings: 6 ticks up to 2^32 and 5 after it make
  // 11.
  EXPECT_EQ(TVODEnvironment::CalcElapsedTime(4294967290u, 5), 11u);
  EXPECT_GT(Env.ProcessID(), 0);
  EXPECT_GT(Env.ThreadID(), 0);
  EXPECT_FALSE(Env.UserName().empty());
  EXPECT_FALSE(Env.ModuleFileName().empty());
  EXPECT_LE(Env.ComputerName().size(), 15u);
  const std::u16string Temp = Env.TempDirectory();
  // Stops the test here if the path is empty, since back() on an empty string is undefined.
  ASSERT_FALSE(Temp.empty());
  EXPECT_EQ(Temp.back(), u'/');
  const std::u16string First = Env.TempFileName(), Second = Env.TempFileName();
  EXPECT_EQ(First.substr(0, Temp.size() + 3), Temp + u"vod");
  EXPECT_NE(First, Second);  // each name is reserved by creating its file
  EXPECT_TRUE(std::filesystem::exists(ToUtf8(First)));
  // Asking for a name leaves a file on disk, so the caller has to remove it.
  std::filesystem::remove(ToUtf8(First));
  std::filesystem::remove(ToUtf8(Second));
  EXPECT_GT(Env.OSVersion().Raw(), 0);
  EXPECT_FALSE(SystemErrorMessage(2).empty());
}

}  // namespace
