/*
 * Pins the text tools to fixed expected results; each test builds its own inputs, so none depends
 * on another. Many expectations sit on boundaries: empty input, a missing argument or separator,
 * the limits of 32-bit numbers, a search that finds nothing. The strings list is also written to a
 * memory stream and read back, and the last test covers the character sets. A changed result here
 * means changed behaviour for callers, such as the word list, which splits its text with
 * SplitFirst.
 */
#include "engine/foundation/string_utils.h"

#include <gtest/gtest.h>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/memory_stream.h"
#include "platform/rtl/exception.h"

namespace {

TEST(FormatEngineTextTest, Markers) {
  struct Case {
    std::u16string Template;
    std::vector<std::u16string> Args;
    std::u16string Expected;
  };
  // A percent sign is no escape: in "%%s" the first one is copied and the "%s" behind it is
  // filled, giving "%x". "%d" and a closing percent sign pass through, and surplus arguments are
  // dropped without an error.
  const Case Cases[] = {
      {u"Expected %s but instead found %s", {u")", u";"}, u"Expected ) but instead found ;"},
      {u"The maximum number of %ss has been reached (%s)", {u"user", u"100"},
       u"The maximum number of users has been reached (100)"},
      {u"100%", {u"x"}, u"100%"},
      {u"%d and %S", {u"x"}, u"%d and x"},
      {u"%s", {u"%s"}, u"%s"},
      {u"%%s", {u"x"}, u"%x"},
      {u"a %s b %s c", {u"1"}, u"a 1 b  c"},  // missing argument: empty text
      {u"%s", {u"1", u"2"}, u"1"},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatEngineText(C.Template, C.Args), C.Expected);
}

TEST(NameRulesTest, ObjectAndUserNames) {
  EXPECT_TRUE(IsValidObjectName(u"_x-1 (old)"));
  EXPECT_TRUE(IsValidObjectName(u"x"));
  EXPECT_TRUE(IsValidObjectName(u"\u00c9t\u00e9"));
  EXPECT_FALSE(IsValidObjectName(u"1abc"));
  EXPECT_FALSE(IsValidObjectName(u""));
  EXPECT_FALSE(IsValidObjectName(u"\u4e2d"));
  // The dot separates the two rules: a user name may contain it, an object name may not.
  EXPECT_TRUE(IsValidUserName(u"j.smith"));
  EXPECT_FALSE(IsValidObjectName(u"j.smith"));
  // Each refused character becomes one underscore, so the length stays 8: a digit may not start a
  // name and the exclamation mark may not occur in one. Empty text stays empty and is therefore
  // still no valid name.
  EXPECT_EQ(MakeValidObjectName(u"9 lives!"), u"_ lives_");
  EXPECT_EQ(MakeValidObjectName(u""), u"");
}

TEST(QuotingTest, IdentifiersLiteralsAndDoubling) {
  EXPECT_EQ(QuoteText(u"a\"b\"", u'"'), u"\"a\"\"b\"\"\"");
  EXPECT_EQ(QuoteText(u"it's", u'\''), u"'it''s'");
  // A tab leaves the quotes as its code number, joined by plus signs, while a CR LF pair stays
  // inside them.
  EXPECT_EQ(QuoteStringLiteral(u"a\tb"), u"'a'+#9+'b'");
  EXPECT_EQ(QuoteStringLiteral(u"x'\r\n"), u"'x''\r\n'");
  EXPECT_EQ(DoubleChar(u'"', u"a\"b"), u"a\"\"b");
  // Pairs collapse from left to right: of three quotes in a row the first two become one and the
  // third stays, as does the single quote at the end.
  EXPECT_EQ(UndoubleChar(u'"', u"a\"\"b\"\"\"c\""), u"a\"b\"\"c\"");
}

TEST(StringsListTest, CommaTextAndValues) {
  TVODStringsList List;
  List.SetCommaText(u"a,\"b,c\",,d");
  ASSERT_EQ(List.Count(), 4);
  EXPECT_EQ(List.Strings(1), u"b,c");
  EXPECT_EQ(List.Strings(2), u"");
  EXPECT_EQ(List.Strings(3), u"d");
  EXPECT_EQ(List.CommaText(), u"\"a\",\"b,c\",\"\",\"d\"");
  // The empty item before the first comma counts, but a closing comma starts no further item,
  // hence 2.
  List.SetCommaText(u",x,");
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(List.Strings(0), u"");
  List.SetCommaText(u"\"say \"\"hi\"\"\"");
  EXPECT_EQ(List.Strings(0), u"say \"hi\"");

  List.Clear();
  List.Add(u"Name=Alpha");
  List.Add(u"Path=a=b");
  List.Add(u"Plain");
  EXPECT_EQ(List.GetValue(u"name"), u"Alpha");
  EXPECT_EQ(List.GetValue(u"PATH"), u"a=b");
  EXPECT_EQ(List.GetName(2), u"");
  List.SetValue(u"NAME", u"Beta");
  EXPECT_EQ(List.Strings(0), u"Name=Beta");
  // Setting a name that the list lacks adds no entry, so the count stays 3.
  List.SetValue(u"Missing", u"x");
  EXPECT_EQ(List.Count(), 3);
  EXPECT_EQ(List.IndexOf(u"plain  "), 2);
  EXPECT_TRUE(List.Remove(u"PLAIN"));
  EXPECT_EQ(List.GetText(), u"Name=Beta\r\nPath=a=b");

  TVODMemoryStream Stream(csUnicode);
  List.Save(Stream);
  // Save leaves the position behind the written data; Load has to start where Save did.
  Stream.SetPosition(0);
  TVODStringsList Loaded;
  Loaded.Load(Stream);
  EXPECT_EQ(Loaded.CommaText(), List.CommaText());
}

TEST(StringBuilderTest, GrowthAndEditing) {
  TVODStringBuilder Builder;
  for (int i = 0; i < 100; ++i) Builder.Append(u'x');
  // Steps of 32 pass through 32, 64 and 96 to reach 128; a thirty-second of so short a text is at
  // most 3, so the fixed step applies.
  EXPECT_EQ(Builder.Capacity(), 128);
  TVODStringBuilder Edit(u"hello");
  Edit.Insert(0, u">> ");
  Edit.Insert(Edit.Length(), u'!');
  Edit.Remove(1, 2);
  EXPECT_EQ(Edit.ToString(), u">hello!");
  Edit.SetLength(3);
  EXPECT_EQ(Edit.ToString(), u">he");
  // The longest text was 9 characters, within the first step, and cutting it to 3 gives no memory
  // back.
  EXPECT_EQ(Edit.Capacity(), 32);
}

TEST(SmallTextFunctionsTest, Table) {
  EXPECT_EQ(TrimBlanks(u" x "), u"x");
  // The blank behind the leading line break survives, so callers cannot count on a result without
  // outer blanks.
  EXPECT_EQ(TrimBlanks(u" \r\n x\r\n"), u" x");
  EXPECT_EQ(StripLeadingZeros(u"000"), u"0");
  EXPECT_EQ(StripLeadingZeros(u"0012"), u"12");
  EXPECT_EQ(TrimChar(u"xxx", u'x'), u"");
  EXPECT_EQ(TrimText(u"ababcab", u"ab"), u"c");
  // An empty trim text leaves the input alone instead of looping.
  EXPECT_EQ(TrimText(u"abc", u""), u"abc");
  EXPECT_EQ(TrimLeftText(u"abc", u""), u"abc");
  EXPECT_EQ(TrimRightText(u"abc", u""), u"abc");
  EXPECT_EQ(TextPos(u"b", u"abcb"), 2);
  EXPECT_EQ(LastTextPos(u"b", u"abcb"), 4);
  EXPECT_EQ(TextPos(u"z", u"abc"), 0);
  EXPECT_EQ(RightText(u"abcdef", 2), u"ef");
  EXPECT_EQ(ZeroPadText(u"7", 3), u"007");
  EXPECT_EQ(PadLeftOrCut(u"abcdef", 3, u' '), u"abc");
  EXPECT_EQ(PadLeftOrCut(u"ab", 4, u'*'), u"**ab");
  EXPECT_EQ(RepeatText(u"ab", 3), u"ababab");
  // Matches do not overlap: "aaaaa" holds two separate pairs and a rest, not four.
  EXPECT_EQ(CountTextOccurrences(u"aa", u"aaaaa"), 2);
  // Only the two closing spaces are dropped; the tab stops the count at 4.
  EXPECT_EQ(LengthWithoutTrailingBlanks(u"ab \t  "), 4);
  std::u16string Rest = u"a, b, c";
  EXPECT_EQ(SplitFirst(Rest, u", "), u"a");
  EXPECT_EQ(Rest, u"b, c");
  Rest = u"abc";
  // Without a separator the whole text is returned and the variable emptied, which lets a loop run
  // until nothing is left.
  EXPECT_EQ(SplitFirst(Rest, u","), u"abc");
  EXPECT_EQ(Rest, u"");
  EXPECT_EQ(ReplaceAllText(u"aXbxc", u"x", u"--", true), u"a--b--c");
  EXPECT_EQ(ReplaceAllText(u"aXbxc", u"x", u"--", false), u"aXb--c");
  EXPECT_EQ(ReplaceTextAt(u"hello world", u"world", 7, u"there"), u"hello there");
  EXPECT_EQ(CapitalizeWords(u"the \u00e9t\u00e9 o'neil"), u"The \u00c9t\u00e9 O'Neil");
  EXPECT_EQ(UpperCaseNoLocale(u"abc\u00ff\u0101"), u"ABC\u009F\u0101");
  EXPECT_EQ(JoinLines({u"a", u"b", u"c"}, 2), u"a\r\nb");
  TVODStringBuilder Builder;
  AppendWithSeparator(u"a", Builder, u", ");
  AppendWithSeparator(u"b", Builder, u", ");
  EXPECT_EQ(Builder.ToString(), u"a, b");
}

TEST(SmallTextFunctionsTest, NumbersGuidsAndBOM) {
  // The smallest value is written as a difference because 2147483648 does not fit an int.
  EXPECT_EQ(IntToText(-2147483647 - 1), u"-2147483648");
  EXPECT_EQ(Int64ToText(1234567890123LL), u"1234567890123");
  EXPECT_EQ(ByteToHexText(0xAF), u"AF");
  EXPECT_EQ(IntToHexText(-1), u"FFFFFFFF");
  EXPECT_EQ(TextToInt(u"-42"), -42);
  EXPECT_EQ(TextToInt(u"0x1F"), 31);
  // Hexadecimal input may fill all 32 bits and wrap to a negative number, while decimal
  // 2147483648, one above the maximum, must raise the error below.
  EXPECT_EQ(TextToInt(u"0xFFFFFFFF"), -1);
  for (const char16_t* Bad : {u"", u"12x", u"0x", u"0xG", u"2147483648", u"-"})
    EXPECT_THROW(TextToInt(Bad), EConvertError) << std::u16string(Bad).size();
  const std::u16string Guid = NewGUIDText();
  // 32 digits, 4 hyphens and 2 braces make 38; index 9 is the first hyphen, after the brace and
  // eight digits.
  EXPECT_EQ(Guid.size(), 38u);
  EXPECT_EQ(Guid.front(), u'{');
  EXPECT_EQ(Guid[9], u'-');
  EXPECT_NE(Guid, NewGUIDText());
  EXPECT_TRUE(HasUnicodeBOM({0xFF, 0xFE, 0x41}));
  EXPECT_FALSE(HasUnicodeBOM({0xFF}));
  EXPECT_TRUE(HasZeroByteInFirstTwo({0x41, 0}));
  EXPECT_FALSE(HasZeroByteInFirstTwo({0x41, 0x42, 0}));
}

TEST(WrapTextTest, BreaksAtTheLastBreakCharacter) {
  EXPECT_EQ(WrapText(u"aaa bbb ccc", u"\n", u" ", 5, false), u"aaa\nbbb\nccc");
  EXPECT_EQ(WrapText(u"abcdefgh", u"\n", u" ", 3, false), u"abcdefgh");  // nothing to break at
  EXPECT_EQ(WrapText(u"abcdefgh", u"\n", u" ", 3, true), u"abcd\nefg\nh");
  EXPECT_EQ(WrapText(u"ab\ncd", u"|", u" ", 3, false), u"ab\ncd");
}

TEST(CharSetTest, MembersAndGrowth) {
  EXPECT_TRUE(IsIdentStartChar(u'_'));
  EXPECT_TRUE(IsIdentStartChar(0xC0));
  EXPECT_FALSE(IsIdentStartChar(0xD7));
  EXPECT_FALSE(IsIdentStartChar(0x4E2D));
  EXPECT_TRUE(IsWhitespaceChar(u'\t'));
  EXPECT_TRUE(WordSeparatorChars().CharInSet(char16_t(247)));
  EXPECT_FALSE(WordSeparatorChars().CharInSet(u'a'));
  EXPECT_EQ(SignChars().AsString(), u"+-");
  EXPECT_EQ(CharacterSetCharSize(csAnsi), 1);
  EXPECT_EQ(CharacterSetCharSize(csUnicode), 2);
  TVODCharSet Set;
  Set.AddCharRange(0x400, 0x401);
  Set.AddChar('a');
  EXPECT_TRUE(Set.CharInSet(char16_t(0x401)));
  EXPECT_FALSE(Set.CharInSet(char16_t(0x402)));
  Set.RemoveChar('a');
  EXPECT_EQ(Set.AsString(), u"\u0400\u0401");
  // A range whose end lies below its start adds nothing.
  Set.AddCharRange(5, 4);
  EXPECT_FALSE(Set.CharInSet(char16_t(5)));
}

}  // namespace
