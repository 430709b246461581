// Random and truncated SQL text into the lexer and the parser must end in a
// tree or an engine error: never a crash, another exception or a hang. The
// seed is fixed so a failure repeats.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_test_support.h"

namespace {

const std::u16string kSeeds[] = {
    u"SELECT a, COUNT(*) AS n FROM t x JOIN u ON x.k = u.k WHERE a BETWEEN 1 AND 5 GROUP BY a HAVING COUNT(*) > 1 "
    u"UNION SELECT b, 1 FROM v ORDER BY 1 DESC RANGE 1 TO 10",
    u"CASE WHEN a LIKE 'x%' ESCAPE '!' THEN CAST(b AS VARCHAR(10) DATE FORMAT 'dd') ELSE -5 END",
    u"x IN (SELECT y FROM (SELECT y FROM z) w) AND (a, b) = (1, 2) OR \"q\"\"x\" IS NOT NULL",
    u"EXTRACT(YEAR FROM d) + INTERVAL '1-2' YEAR TO MONTH + (d1 - d2) DAY + #13 + X'0aff' + 1.5e-3",
    u"TRIM(BOTH ' ' FROM s) || SUBSTRING(s FROM 1 FOR 2) || LIST(DISTINCT s USING ',') -- c\n /* b */",
};

const std::u16string kPieces[] = {
    u"SELECT", u"FROM", u"WHERE", u"(", u")", u",", u"'", u"\"", u"X'", u"#", u"*", u"?", u".", u"--", u"/*",
    u"*/", u"CASE", u"WHEN", u"END", u"CAST", u"AS", u"JOIN", u"ON", u"UNION", u"NOT", u"IN", u"BETWEEN", u"AND",
    u"=", u"<", u">", u"|", u"1", u"1e", u"..", u"a", u"\n", u"\r", u" ", u"INTERVAL", u"DAY", u"TO", u"FULL",
    u"\u4e2d", u"COUNT", u"EXISTS", u"[", u"]", u"TABLE", u"RANGE"};

bool ParsesOrRaisesEngineError(const std::u16string& Text, TestEntry Entry) {
  try {
    TryParse(Text, StatementOptions() + poAllowAggregates + poAllowRowValues + poAllowContains, Entry);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TEST(SqlFuzz, RandomAndTruncatedTextNeverCrashes) {
  std::mt19937 Random(20240531);
  std::vector<std::u16string> Inputs;
  for (const std::u16string& Seed : kSeeds) {
    for (size_t Cut = 0; Cut <= Seed.size(); ++Cut) Inputs.push_back(Seed.substr(0, Cut));
  }
  for (int I = 0; I < 1500; ++I) {
    std::u16string Text;
    const int Count = 1 + static_cast<int>(Random() % 24);
    for (int J = 0; J < Count; ++J) {
      Text += kPieces[Random() % std::size(kPieces)];
      if (Random() % 2 == 0) Text += u' ';
    }
    Inputs.push_back(Text);
  }
  for (int I = 0; I < 500; ++I) {
    std::u16string Text = kSeeds[Random() % std::size(kSeeds)];
    const int Edits = 1 + static_cast<int>(Random() % 4);
    for (int J = 0; J < Edits && !Text.empty(); ++J) {
      const size_t At = Random() % Text.size();
      switch (Random() % 3) {
        case 0: Text.erase(At, 1 + Random() % 5); break;
        case 1: Text.insert(At, kPieces[Random() % std::size(kPieces)]); break;
        default: Text[At] = static_cast<char16_t>(Random() % 300); break;
      }
    }
    Inputs.push_back(Text);
  }

  for (const std::u16string& Text : Inputs) {
    // The scanner alone always reaches the end of the text.
    TVODSQLLexer Lexer;
    Lexer.Reset(Text);
    int Steps = 0;
    try {
      while (Lexer.NextToken() != tkEnd && Steps <= static_cast<int>(Text.size()) + 1) ++Steps;
    } catch (const TVODScanError&) {
    }
    EXPECT_LE(Steps, static_cast<int>(Text.size()) + 1) << Utf8(Text);
    EXPECT_TRUE(ParsesOrRaisesEngineError(Text, TestEntry::Expr)) << Utf8(Text);
    EXPECT_TRUE(ParsesOrRaisesEngineError(Text, TestEntry::Statement)) << Utf8(Text);
  }
}
