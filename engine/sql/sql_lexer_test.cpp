#include "engine/sql/sql_lexer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/text.h"

namespace {

struct Tok {
  char16_t Code;
  std::u16string Text;
};

std::vector<Tok> Scan(std::u16string_view Text) {
  TVODSQLLexer L;
  L.Reset(Text);
  std::vector<Tok> Out;
  for (int Guard = 0; Guard < 100; ++Guard) {
    const char16_t C = L.NextToken();
    if (C == tkEnd) break;
    Out.push_back({C, L.TokenText()});
  }
  return Out;
}

}  // namespace

TEST(SqlLexer, TokenKindsAndTexts) {
  struct Case {
    std::u16string_view Text;
    std::vector<Tok> Expected;
  } Cases[] = {
      {u"'It''s'", {{tkString, u"It's"}}},
      {u"\"My \"\"x\"\" col\"", {{tkQuotedIdentifier, u"My \"x\" col"}}},
      {u"X'0aFF'", {{tkBinary, u"0aFF"}}},
      {u"X''", {{tkBinary, u""}}},
      {u"Xray", {{tkIdentifier, u"Xray"}}},
      {u"#13 #", {{tkCharCode, u"#13"}, {tkCharCode, u"#"}}},
      {u"12 12.5e-3 1E5 12.", {{tkInteger, u"12"}, {tkNumber, u"12.5e-3"}, {tkNumber, u"1E5"}, {tkNumber, u"12."}}},
      {u"1..2", {{tkNumber, u"1..2"}}},
      {u"12abc", {{tkInteger, u"12"}, {tkIdentifier, u"abc"}}},
      {u"1+2", {{tkInteger, u"1"}, {u'+', u"+"}, {tkInteger, u"2"}}},
      {u".5", {{tkNumber, u".5"}}},
      {u"a<>b", {{tkIdentifier, u"a"}, {u'<', u"<"}, {u'>', u">"}, {tkIdentifier, u"b"}}},
      {u"a -- note\n+ /* c\n */ b", {{tkIdentifier, u"a"}, {u'+', u"+"}, {tkIdentifier, u"b"}}},
      {u"\u4e2d", {{u'\u4e2d', u"\u4e2d"}}},
  };
  for (const Case& C : Cases) {
    const std::vector<Tok> Got = Scan(C.Text);
    ASSERT_EQ(Got.size(), C.Expected.size()) << ToUtf8(C.Text);
    for (size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Got[I].Code, C.Expected[I].Code) << ToUtf8(C.Text);
      EXPECT_EQ(Got[I].Text, C.Expected[I].Text) << ToUtf8(C.Text);
    }
  }
}

TEST(SqlLexer, EmptyTextAndCommentsOnlyGiveTheEnd) {
  for (std::u16string_view Text : {u"", u"   ", u"-- only", u"/* x */\r\n"}) {
    TVODSQLLexer L;
    L.Reset(Text);
    EXPECT_EQ(L.NextToken(), tkEnd);
    EXPECT_EQ(L.NextToken(), tkEnd);
  }
}

TEST(SqlLexer, LineBreaksCountCrLfOnceAndLfCrTwice) {
  TVODSQLLexer L;
  L.Reset(u"a\r\nb\n\rc 'x\ny' d");
  L.NextToken();
  L.NextToken();
  EXPECT_EQ(L.State().TokenLine, 2);
  L.NextToken();
  EXPECT_EQ(L.State().TokenLine, 4);
  EXPECT_EQ(L.Column(), 1);
  L.NextToken();  // a string spanning a line
  EXPECT_EQ(L.TokenText(), u"x\ny");
  L.NextToken();
  EXPECT_EQ(L.State().TokenLine, 5);
  EXPECT_EQ(L.Column(), 4);
}

TEST(SqlLexer, UnterminatedConstructsReportTheMissingCharacter) {
  struct Case {
    std::u16string_view Text;
    char16_t Missing;
  } Cases[] = {{u"/* open", u'/'}, {u"'open", u'\''}, {u"'ab''", u'\''}, {u"X'0a", u'\''},
               {u"\"open", u'"'},  {u"\"a\nb\"", u'"'}};
  for (const Case& C : Cases) {
    TVODSQLLexer L;
    L.Reset(C.Text);
    try {
      L.NextToken();
      ADD_FAILURE() << ToUtf8(C.Text);
    } catch (const TVODScanError& E) {
      EXPECT_EQ(E.Expected, C.Missing) << ToUtf8(C.Text);
    }
  }
}
