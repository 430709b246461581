/*
 * Pins down how text is broken into index words and how a word list keeps its order and drops
 * duplicates. The helper Words drives GetNextIndexWord from position 1 until it hands back an
 * empty word, so a breaker that never ran dry would hang the test. Exact and IgnoreCase serve as
 * collations to show stop words matched by case under the first and regardless of case under the
 * second.
 */
#include "engine/foundation/text_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t Exact = 0;
constexpr int32_t IgnoreCase = 1 << 20;

std::vector<std::u16string> Words(int32_t Collation, std::u16string_view Text, bool AllowWildcards = false) {
  std::vector<std::u16string> Result;
  int32_t Position = 1;
  for (std::u16string Word;;) {
    GetNextIndexWord(Collation, Text, Position, AllowWildcards, Word);
    if (Word.empty()) return Result;
    Result.push_back(Word);
  }
}

TEST(GetNextIndexWord, BreaksTextAndDropsStopWords) {
  const std::u16string_view Text = u"The cat's 2 dogs, and THE mice";
  EXPECT_EQ(Words(IgnoreCase, Text), (std::vector<std::u16string>{u"cat", u"dogs", u"mice"}));
  // Under Exact just "THE" matches a stop word, so "The" and "and" stay in the result.
  EXPECT_EQ(Words(Exact, Text), (std::vector<std::u16string>{u"The", u"cat", u"dogs", u"and", u"mice"}));
  // Digits and characters beyond Latin-1 do not end a word.
  EXPECT_EQ(Words(IgnoreCase, u"abc123def \u4E2D\u6587xyz"), (std::vector<std::u16string>{u"abcdef", u"xyz"}));
  EXPECT_EQ(Words(IgnoreCase, u"ab* a* x", true), (std::vector<std::u16string>{u"ab*", u"a*"}));
  EXPECT_EQ(Words(IgnoreCase, u"ab* a*"), (std::vector<std::u16string>{}));
}

TEST(StopWords, EveryEntryIsFound) {
  for (std::u16string_view W : {u"ABOUT", u"YOURS", u"THE", u"WHOS", u"furthermore"})
    EXPECT_TRUE(IsStopWord(IgnoreCase, W)) << std::string(W.begin(), W.end());
  EXPECT_FALSE(IsStopWord(IgnoreCase, u"CAT"));
  EXPECT_FALSE(IsStopWord(Exact, u"the"));
}

TEST(TVODWordList, KeepsOneSortedCopyUnderItsCollation) {
  TVODWordList List(IgnoreCase);
  // "APPLE" equals the earlier "Apple" under IgnoreCase and is dropped, while "apple*" differs by
  // its last character and stays.
  for (const char16_t* W : {u"pear", u"Apple", u"APPLE", u"fig", u"apple*"}) List.Add(W);
  EXPECT_EQ(List.ConvertToString(u","), u"Apple,apple*,fig,pear");
  EXPECT_TRUE(List.Search(u"app", 3));
  EXPECT_FALSE(List.Search(u"app", 0));
  EXPECT_TRUE(List.ContainsEndingWildcardWords());
  EXPECT_FALSE(List.ContainsWildcardWords());
  List.Remove(u"APPLE*");
  // Removing a word that is not in the list must change nothing.
  List.Remove(u"nothing");

  TVODWordList Other(IgnoreCase);
  Other.ConvertFromString(u"FIG,kiwi", u",");
  auto Only = List.Difference(Other);
  EXPECT_EQ(Only->ConvertToString(u" "), u"Apple pear");

  TVODWord Word(u"a*b*");
  EXPECT_TRUE(Word.ContainsWildCard());
  EXPECT_TRUE(Word.ContainsEndingWildCard());
  Word.SetValue(u"ab");
  EXPECT_FALSE(Word.ContainsWildCard());
  EXPECT_FALSE(Word.ContainsEndingWildCard());
}

}  // namespace
