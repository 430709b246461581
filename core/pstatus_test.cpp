#include "core/pstatus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

TEST(RoundMoney, HalvesGoAwayFromZeroThroughTheFixedPointForm) {
  struct Case {
    double in, out;
  } cases[] = {
      {1.005, 1.01},  {-1.005, -1.01}, {2.675, 2.68},     {0.0049, 0.00}, {-0.0051, -0.01},
      {2.004999, 2.01}, {2.00449, 2.00}, {-2.004999, -2.01}, {12.344, 12.34}, {-12.345, -12.35},
      {0, 0},          {1e12, 1e12},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundMoney(c.in), c.out) << c.in;
}

TEST(RoundMoney, FixedPointFormRoundsExactlyAndRefusesOverflow) {
  EXPECT_EQ(RoundMoney(Currency::FromRaw(12345)).Raw(), 12300);   // 1.2345 -> 1.23
  EXPECT_EQ(RoundMoney(Currency::FromRaw(12350)).Raw(), 12400);   // 1.2350 -> 1.24
  EXPECT_EQ(RoundMoney(Currency::FromRaw(-12350)).Raw(), -12400);
  EXPECT_EQ(RoundMoney(Currency::FromRaw(-12349)).Raw(), -12300);
  EXPECT_THROW(RoundMoney(Currency::FromRaw(INT64_MAX / 10)), EConvertError);
  EXPECT_THROW(RoundMoney(Currency::FromRaw(INT64_MIN / 10)), EConvertError);
}

TEST(RoundTo, RoundsDecimalDigitsHalfAwayFromZero) {
  EXPECT_EQ(RoundTo(2, 85.304), 85.30);
  EXPECT_EQ(RoundTo(2, 0.125), 0.13);
  EXPECT_EQ(RoundTo(2, -0.125), -0.13);
  EXPECT_EQ(RoundTo(0, 2.5), 3.0);
  EXPECT_EQ(RoundTo(3, 1.23456), 1.235);
}

TEST(StepDocumentNo, StepsTheDigitsAndKeepsLettersInPlace) {
  struct Case {
    const char* no;
    int maxLen;
    char sign;
    const char* out;
  } cases[] = {
      {"PO000123", 20, '+', "PO000124"},  {"PO009", 20, '+', "PO010"},
      {"PO999", 20, '+', "1PO000"},        {"999", 20, '+', "1000"},
      {"ABC", 20, '+', "1ABC"},            {"INV-0099/A", 20, '+', "INV-0100/A"},
      {"A1B9", 20, '+', "A2B0"},           {"PO000124", 20, '-', "PO000123"},
      {"PO100", 20, '-', "PO099"},         {"9", 2, '+', "10"},
      {"99", 2, '+', "00"},                {"99999999999999999999", 20, '+', "00000000000000000000"},
      {"9999999999999999999", 20, '+', "10000000000000000000"},
      {"12345678901234567890", 20, '-', "12345678901234567889"},
      {"PO000", 20, '-', "PO000"},         {"ABC", 20, '-', "ABC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepDocumentNo(QString::fromLatin1(c.no), static_cast<uint8_t>(c.maxLen), QLatin1Char(c.sign)),
              QString::fromLatin1(c.out))
        << c.no << " " << c.sign;
  }
}

TEST(TrimSpaces, RemovesOnlyBlanks) {
  EXPECT_EQ(TrimSpaces(QString()), QString());
  EXPECT_EQ(TrimSpaces(QStringLiteral("    ")), QString());
  EXPECT_EQ(TrimSpaces(QStringLiteral("  a b \t ")), QStringLiteral("a b \t"));
}

TEST(AmountInEnglishWords, WritesDollarsAndCents) {
  struct Case {
    double amount;
    const char* words;
  } cases[] = {
      {0, "no DOLLARS  ONLY"},
      {0.01, "no DOLLARS  AND ONE CENT ONLY"},
      {1, "ONE DOLLAR  ONLY"},
      {21, "TWENTY ONE DOLLARS  ONLY"},
      {1234.56, "ONE THOUSAND TWO HUNDRED AND THIRTY FOUR DOLLARS  AND FIFTY SIX CENTS ONLY"},
      {2000115, "TWO MILLION ONE HUNDRED AND FIFTEEN DOLLARS  ONLY"},
      {101000, "ONE HUNDRED ONE THOUSAND DOLLARS  ONLY"},
      {10.10, "TEN DOLLARS  AND TEN CENTS ONLY"},
      {999999999, "NINE HUNDRED NINETY NINE MILLION NINE HUNDRED NINETY NINE THOUSAND NINE HUNDRED AND "
                  "NINETY NINE DOLLARS  ONLY"},
      {1000000000, "1,000,000,000.00"},
      // Rounds up past the last amount with words: figures, not an error.
      {999999999.999, "1,000,000,000.00"},
      {-5.5, "MINUS FIVE DOLLARS  AND FIFTY CENTS ONLY"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AmountInEnglishWords(c.amount), QString::fromLatin1(c.words)) << c.amount;
  }
}

TEST(AmountInEnglishWords, NumbersAboveTheLimitRaise) {
  EXPECT_EQ(NumberInEnglishWords(0), QString());
  EXPECT_EQ(NumberInEnglishWords(115), QStringLiteral("ONE HUNDRED AND FIFTEEN"));
  try {
    NumberInEnglishWords(1000000000);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Can't express more than 999,999,999 in words");
  }
  EXPECT_EQ(HundredsInWords(1019, false), QStringLiteral("NINETEEN"));
  EXPECT_EQ(DigitInWords(0), QString());
}

TEST(AmountInChinese, WritesCapitalNumeralsWithZeroInEveryGap) {
  struct Case {
    double amount;
    const char16_t* traditional;
    const char16_t* simplified;
  } cases[] = {
      {0, u"零圓正", u"零圆正"},
      {10, u"壹拾圓正", u"壹拾圆正"},
      {0.5, u"伍角正", u"伍角正"},
      {0.05, u"伍分正", u"伍分正"},
      {12.34, u"壹拾貳圓叁角肆分正", u"壹拾贰圆叁角肆分正"},
      {20000.3, u"貳萬圓叁角正", u"贰万圆叁角正"},
      {100000000, u"壹億圓正", u"壹亿圆正"},
      {123456789.12, u"壹億貳仟叁佰肆拾伍萬陸仟柒佰捌拾玖圓壹角貳分正",
       u"壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖圆壹角贰分正"},
      // A run of zeros between written digits reads 零 once.
      {1001, u"壹仟零壹圓正", u"壹仟零壹圆正"},
      {10010, u"壹萬零壹拾圓正", u"壹万零壹拾圆正"},
      {100005, u"壹拾萬零伍圓正", u"壹拾万零伍圆正"},
      {10.05, u"壹拾圓零伍分正", u"壹拾圆零伍分正"},
      {1.05, u"壹圓零伍分正", u"壹圆零伍分正"},
      {1409.5, u"壹仟肆佰零玖圓伍角正", u"壹仟肆佰零玖圆伍角正"},
      {10000100, u"壹仟萬零壹佰圓正", u"壹仟万零壹佰圆正"},
      {1010000, u"壹佰零壹萬圓正", u"壹佰零壹万圆正"},
      // Zeros that close the ten-thousands are carried by 萬 ...
      {107000.53, u"壹拾萬柒仟圓伍角叁分正", u"壹拾万柒仟圆伍角叁分正"},
      {11001000, u"壹仟壹佰萬壹仟圓正", u"壹仟壹佰万壹仟圆正"},
      // ... and a ten-thousands group of zeros leaves out 萬 but not 零.
      {100000001, u"壹億零壹圓正", u"壹亿零壹圆正"},
      {100010000, u"壹億零壹萬圓正", u"壹亿零壹万圆正"},
      {110000000, u"壹億壹仟萬圓正", u"壹亿壹仟万圆正"},
      {999999999, u"玖億玖仟玖佰玖拾玖萬玖仟玖佰玖拾玖圓正", u"玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖圆正"},
      {1000000000, u"1,000,000,000.00", u"1,000,000,000.00"},
      {999999999.999, u"1,000,000,000.00", u"1,000,000,000.00"},
      {0.001, u"零圓正", u"零圆正"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AmountInChineseTraditional(c.amount), QString::fromUtf16(c.traditional)) << c.amount;
    EXPECT_EQ(AmountInChineseSimplified(c.amount), QString::fromUtf16(c.simplified)) << c.amount;
  }
}

TEST(CurrentMonth, SpansTheWholeMonth) {
  TDateTime leapDay = EncodeDateTime(2024, 2, 17, 13, 5, 0, 0);
  EXPECT_EQ(StartOfMonth(leapDay), EncodeDateTime(2024, 2, 1, 0, 0, 0, 0));
  EXPECT_EQ(EndOfMonth(leapDay), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(EndOfMonth(EncodeDate(2023, 12, 31)), EncodeDateTime(2023, 12, 31, 23, 59, 59, 999));

  DateParts today = DecodeDate(Today());
  EXPECT_EQ(StartOfCurrentMonth(), EncodeDate(today.Year, today.Month, 1));
  DateParts end = DecodeDate(EndOfCurrentMonth());
  EXPECT_EQ(end.Month, today.Month);
  EXPECT_EQ(end.Day, DaysInMonth(today.Year, today.Month));
}

TEST(IsCardExpiryValid, ComparesWithTheCurrentMonth) {
  const TDateTime march = EncodeDate(2026, 3, 15);
  struct Case {
    const char* yy;
    const char* mm;
    bool valid;
  } cases[] = {
      {"26", "03", true}, {"26", "02", false}, {"26", "12", true}, {"27", "01", true},
      {"27", "13", false}, {"27", "00", false}, {"27", "1", false}, {"25", "12", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCardExpiryValid(QString::fromLatin1(c.yy), QString::fromLatin1(c.mm), march), c.valid)
        << c.yy << "/" << c.mm;
  }
  const int nextYear = DecodeDate(Today()).Year + 1 - 2000;
  EXPECT_TRUE(IsCardExpiryValid(QString::number(nextYear), QStringLiteral("06")));
}

TEST(EightBitText, SqueezeFilterCentre) {
  EXPECT_EQ(SqueezeChar(" JOHN   SMITH ", ' '), "JOHN SMITH");
  EXPECT_EQ(SqueezeChar("   ", ' '), "");
  EXPECT_EQ(SqueezeChar("--a--b", '-'), "a-b");
  EXPECT_EQ(KeepCharClass32("%B0123"), "0123");
  EXPECT_EQ(KeepCharClass32("no digits"), "");
  EXPECT_EQ(KeepCharClass("\xB0" "1\xFF" "2", kDigitClass), "12");
  EXPECT_EQ(RepeatChar('x', 3), "xxx");
  EXPECT_EQ(RepeatChar('x', -1), "");
  EXPECT_EQ(CenterText("ABC", 20, ' '), std::string(9, ' ') + "ABC" + std::string(8, ' '));
  EXPECT_EQ(CenterText(std::string(25, 'x'), 20, ' '), std::string(25, 'x'));
  EXPECT_EQ(CenterText("", 4, '*'), "****");
}

TEST(WideText, SpacesSlashesEvenPositions) {
  EXPECT_EQ(Spaces(3), QStringLiteral("   "));
  EXPECT_EQ(Spaces(0), QString());
  EXPECT_EQ(Spaces(-4), QString());
  EXPECT_EQ(SlashesToSpaces(QStringLiteral("Sales/Month")), QStringLiteral("Sales Month"));
  EXPECT_EQ(SlashesToSpaces(QStringLiteral(" ")), QString());
  EXPECT_EQ(UpperCaseEvenPositions(QStringLiteral("c:\\data\\shop\\")), QStringLiteral("c:\\DaTa\\sHoP\\"));
  EXPECT_EQ(UpperCaseEvenPositions(QStringLiteral(u"aéb1c")), QStringLiteral(u"aéb1c"));
}

TEST(TempFolder, IsPrivateToTheUser) {
  qvs_test::TempFolder tmp;
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.str().c_str(), 1);
  QString folder = TempFolder();
  chmod((tmp.str() + "/qvs-" + std::to_string(geteuid())).c_str(), 0777);
  QString again = TempFolder();
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");

  EXPECT_EQ(folder, QString::fromStdString(tmp.str() + "/qvs-" + std::to_string(geteuid()) + "/"));
  EXPECT_EQ(again, folder);
  struct stat st;
  ASSERT_EQ(stat(folder.toStdString().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SystemLanguage, FromLocaleNames) {
  EXPECT_EQ(LanguageFromLocaleName("zh_TW.UTF-8"), 2);
  EXPECT_EQ(LanguageFromLocaleName("zh_HK"), 2);
  EXPECT_EQ(LanguageFromLocaleName("zh-CN"), 3);
  EXPECT_EQ(LanguageFromLocaleName("zh_SG.GBK"), 3);
  EXPECT_EQ(LanguageFromLocaleName("zh_MO"), 1);
  EXPECT_EQ(LanguageFromLocaleName("en_US.UTF-8"), 1);
  EXPECT_EQ(LanguageFromLocaleName("C"), 1);
}

}  // namespace
