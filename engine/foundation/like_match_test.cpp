/*
 * Checks the LIKE matcher, the file-mask matcher and the trailing-wildcard helpers, mostly through
 * tables of a text, a pattern and the expected answer. The cases concentrate on the edges: empty
 * text or pattern, an escape in last place, and wildcards that force a retry at a later text
 * position.
 */
#include "engine/foundation/like_match.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t Exact = 0;
// Being nonzero, this goes through CompareBufferCollated, while Exact takes the plain comparison,
// so the two constants reach both branches of CompareRun.
constexpr int32_t IgnoreCase = 1 << 20;  // "UNI_CI"

struct LikeCase {
  std::u16string_view Text, Pattern;
  char16_t Escape;
  bool Matches;
};

TEST(MatchLikePattern, WildcardsAndEscapes) {
  // Retry example: for "abcabd" and "%abd", the run "abd" fails at text positions 0, 1 and 2, each
  // failure resuming one unit further on, and matches at 3.
  const LikeCase Cases[] = {
      {u"abc", u"a%", 0, true},       {u"abc", u"%c", 0, true},      {u"abc", u"a_c", 0, true},
      {u"abc", u"ab", 0, false},      {u"", u"%", 0, true},          {u"", u"", 0, false},
      {u"abc", u"", 0, false},        {u"a%", u"a\\%", u'\\', true}, {u"ab", u"a\\%", u'\\', false},
      {u"a_", u"a\\_", u'\\', true},  {u"axbxc", u"a%b%c", 0, true}, {u"abcabd", u"%abd", 0, true},
      {u"ab", u"a_", 0, true},        {u"a", u"a_", 0, false},       {u"abc", u"%b%", 0, true},
      {u"abc", u"%%", 0, true},       {u"xyz", u"%q%", 0, false},
      // An escape with nothing after it: no match, and no endless loop.
      {u"abc", u"ab\\", u'\\', false}, {u"ab\\", u"ab\\", u'\\', false}, {u"abc", u"%\\", u'\\', false},
  };
  for (const LikeCase& C : Cases) {
    // The texts are plain ASCII, so narrowing each unit to char keeps the failure message
    // readable.
    EXPECT_EQ(MatchLikePattern(Exact, C.Text, C.Pattern, C.Escape, u'_', u'%'), C.Matches)
        << std::string(C.Text.begin(), C.Text.end()) << " LIKE " << std::string(C.Pattern.begin(), C.Pattern.end());
  }
}

TEST(MatchLikePattern, CaseFollowsTheCollation) {
  EXPECT_FALSE(MatchLikePattern(Exact, u"ABC", u"a%", 0, u'_', u'%'));
  EXPECT_TRUE(MatchLikePattern(IgnoreCase, u"ABC", u"a%c", 0, u'_', u'%'));
  // CONTAINS: "*" is the only wildcard.
  EXPECT_TRUE(MatchLikePattern(IgnoreCase, u"Dogs", u"dog*", 0, 0, u'*'));
  EXPECT_FALSE(MatchLikePattern(IgnoreCase, u"d_gs", u"dogs", 0, 0, u'*'));
}

TEST(MatchWildcards, FileMasks) {
  EXPECT_TRUE(MatchWildcards(u"report.txt", u"*.TXT", 0, false));
  EXPECT_FALSE(MatchWildcards(u"report.txt", u"*.TXT", 0, true));
  EXPECT_TRUE(MatchWildcards(u"a*b", u"a\\*b", u'\\', true));
  EXPECT_FALSE(MatchWildcards(u"axb", u"a\\*b", u'\\', true));
  EXPECT_FALSE(MatchWildcards(u"abc", u"", 0, true));
  EXPECT_TRUE(MatchWildcards(u"192.168.1.5", u"192.168.*", 0, false));
  EXPECT_FALSE(MatchWildcards(u"a b", u"a?b", 0, false));
  EXPECT_TRUE(MatchWildcards(u"ab\\", u"ab\\", u'\\', true));  // a last escape is a plain character
}

TEST(PrefixPatterns, TrailingWildcardsBecomeAPrefix) {
  // Prefix and Length describe the pattern and the return value after RemoveTrailingWildcards.
  // "ab\%%" keeps the escaped "%" and drops the last one, giving "ab%" and 3.
  struct Case {
    std::u16string_view Pattern;
    bool Ends;
    std::u16string_view Prefix;
    int32_t Length;
  };
  const Case Cases[] = {
      {u"abc%%", true, u"abc", 3}, {u"ab\\%%", true, u"ab%", 3}, {u"ab\\%", false, u"ab%", 3},
      {u"a%b%", false, u"a%b", 3}, {u"abc", false, u"abc", 0},   {u"", false, u"", 0},
      {u"%", true, u"", 0},        {u"a\\\\%", true, u"a\\", 2},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(EndsWithUnescapedChar(C.Pattern, u'%', u'\\'), C.Ends) << std::string(C.Pattern.begin(), C.Pattern.end());
    // The helper edits its argument in place, so each case needs its own copy.
    std::u16string Pattern(C.Pattern);
    EXPECT_EQ(RemoveTrailingWildcards(Pattern, u'%', u'\\'), C.Length);
    EXPECT_EQ(Pattern, C.Prefix);
  }
}

}  // namespace
