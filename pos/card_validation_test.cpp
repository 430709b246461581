/*
 * Pins down the card checks with fixed texts, calling the functions directly with no dialog or
 * table behind them. The building blocks come first: Luhn check and prefix, names and codes,
 * searching and splitting, track parsing. CheckCardNumber is then run as a whole, and masking is
 * tested last over the lengths 13 to 19. The larger sets are case tables walked by a loop that
 * prints the failing input. The tests share nothing but one constant day, so their order does not
 * matter.
 */
#include "pos/card_validation.h"

#include <gtest/gtest.h>

namespace {

// A fixed day keeps the expiry cases from depending on the clock. Seen from March 2026, a track
// with 2512 has expired while one with 2603 is still accepted: a card is good through its whole
// expiry month.
const TDateTime kToday = EncodeDate(2026, 3, 15);

QString L(const char* s) { return QString::fromLatin1(s); }

// The two columns are independent: a number refused by the check still has the type of its prefix,
// because CardTypeFromNumber tries the prefixes first and falls back on the Luhn check for the
// choice between 1 and 0.
TEST(CardNumber, LuhnAndPrefixOfEachType) {
  struct Case {
    const char* number;
    bool luhn;
    int type;
  } cases[] = {
      // The networks' published test numbers.
      {"378282246310005", true, 2},    // American Express
      {"371449635398431", true, 2},
      {"340000000000009", true, 2},
      {"4111111111111111", true, 3},   // Visa
      {"4012888888881881", true, 3},
      {"4222222222222", true, 3},      // 13 digits
      {"5555555555554444", true, 4},   // Mastercard
      {"5105105105105100", true, 4},
      {"2223003122003222", true, 4},   // the 2-series
      {"2221000000000009", true, 4},
      {"2720990000000007", true, 4},
      {"6011111111111117", true, 5},   // Discover
      {"6011000990139424", true, 5},
      {"6445644564456445", true, 5},
      {"6500000000000002", true, 5},
      {"3530111333300000", true, 8},   // JCB
      {"3566002020360505", true, 8},
      {"30569309025904", true, 7},     // Diners Club
      {"38520000023237", true, 7},
      {"36227206271667", true, 7},
      // The first prefixes still name their types.
      {"037000000000007", true, 2},
      {"5190000000000009", true, 4},
      {"38900000000007", true, 6},     // Carte Blanche, before Diners' "38"
      {"5081000000000001", true, 8},
      {"8100000000000002", true, 8},
      // Nineteen digits pass the check.
      {"4000000000000000006", true, 3},
      {"6011000000000000001", true, 5},
      {"6205500000000000004", true, 1},  // passes, but no prefix of the table
      {"2220990000000002", true, 1},     // just below Mastercard's 2-series
      {"2721000000000004", true, 1},     // just above it
      // Refused by the check; a known prefix still gives the type.
      {"4111111111111112", false, 3},
      {"378282246310006", false, 2},
      {"40000000000000000006", false, 3},  // 20 digits
      {"400000000006", false, 3},          // 12 digits
      {"0000000000000", true, 1},          // passes, no prefix
      {"0000000000", false, 0},            // too short to be a card
      {"9000000000002", false, 0},
      {"", false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LuhnCheck(L(c.number)), c.luhn) << c.number;
    // The empty row takes part in the Luhn comparison alone; the type of an empty text is asserted
    // after the loop, where it is 0.
    if (c.number[0] != '\0') {
      EXPECT_EQ(CardTypeFromNumber(L(c.number)), c.type) << c.number;
    }
  }
  EXPECT_EQ(CardTypeFromNumber(QString()), 0);
  EXPECT_TRUE(LuhnCheck(L("4111-1111-1111-1111")));  // separators are not digits
  // Letters, blanks and signs drop out and the order stays: "%B41 11-x9" leaves 4, 1, 1, 1, 9.
  EXPECT_EQ(CardNumberDigits(L("%B41 11-x9")), L("41119"));
}

// These texts are compared letter for letter, so a changed code has to be changed here and in the
// case table of TheNumberFieldCheck as well.
TEST(CardNumber, NamesAndCodes) {
  EXPECT_EQ(CardTypeName(2), L("AMERICAN EXPRESS"));
  EXPECT_EQ(CardTypeCode(2), L("AE"));
  EXPECT_EQ(CardTypeName(6), L("CARTE BLANCHE"));
  EXPECT_EQ(CardTypeCode(6), L("CAETE BLANCHE"));
  EXPECT_EQ(CardTypeCode(7), L("DINERS"));
  EXPECT_EQ(CardTypeName(1), QString());
}

TEST(CardText, PosNoCaseAndSplits) {
  // Case is ignored for the first character alone. At position 2 "bc" fails on its small "c", so
  // "bC" is found at 5; "Bc" already matches at 2.
  EXPECT_EQ(PosNoCase(std::string_view("bC"), "abcaBC"), 5);
  EXPECT_EQ(PosNoCase(std::string_view("Bc"), "abcaBC"), 2);
  EXPECT_EQ(PosNoCase(std::string_view(""), "abc"), 0);
  EXPECT_EQ(PosNoCase(std::string_view("x"), ""), 0);
  EXPECT_EQ(PosNoCase(L("^"), L("ab^cd^")), 3);

  QString before, after;
  // Position 3 with length 2 cuts out "cd", leaving "ab" ahead and "ef" behind.
  EXPECT_TRUE(SplitAt(L("abcdef"), 3, 2, before, after));
  EXPECT_EQ(before, L("ab"));
  EXPECT_EQ(after, L("ef"));
  // The strings still hold the last split, so this also proves that a refused position clears
  // After of its old "ef".
  EXPECT_FALSE(SplitAt(L("abcdef"), 0, 2, before, after));
  EXPECT_EQ(before, L("abcdef"));
  EXPECT_EQ(after, QString());
  // The delimiter is the third character but the seventh byte in UTF-8. A position counted in
  // bytes would cut this text in the wrong place.
  EXPECT_TRUE(SplitAtDelimiter(QStringLiteral(u"名字=2512"), L("="), before, after));
  EXPECT_EQ(before, QStringLiteral(u"名字"));
  EXPECT_EQ(after, L("2512"));
}

TEST(CardInput, SwipedTracksFillNumberExpiryAndOwner) {
  // Twelve characters and 14 blanks fill a name field of 26. The owner comes back with the inner
  // run of three blanks squeezed to one and the trailing blanks gone.
  const QString name26 = L("DOE/JOHN   Q") + QString(14, QLatin1Char(' '));
  CardInput t1 = ParseCardInput(L("%B4111111111111111^") + name26 + L("^2512101000000000000?"));
  EXPECT_EQ(t1.CardNo, L("4111111111111111"));
  // The track gives the year first: "2512" is year 25, month 12.
  EXPECT_EQ(t1.GoodThrYY, L("25"));
  EXPECT_EQ(t1.GoodThrMM, L("12"));
  EXPECT_EQ(t1.Owner, L("DOE/JOHN Q"));

  // A short name field: the owner stops at its separator, no track data in it.
  CardInput shortName = ParseCardInput(L("%B4111111111111111^DOE/JO\x01HN^2712101123456789?"));
  // The \x01 in the name is dropped and "JO" and "HN" close up. The escape ends there because "H"
  // is no hex digit; a letter from A to F in its place would be read into it.
  EXPECT_EQ(shortName.Owner, L("DOE/JOHN"));
  EXPECT_EQ(shortName.GoodThrYY, L("27"));
  EXPECT_EQ(shortName.GoodThrMM, L("12"));

  CardInput t2 = ParseCardInput(L(";4111111111111111=25121011234?"));
  EXPECT_EQ(t2.CardNo, L("4111111111111111"));
  EXPECT_EQ(t2.GoodThrYY, L("25"));
  EXPECT_EQ(t2.GoodThrMM, L("12"));
  EXPECT_EQ(t2.Owner, QString());

  // The "<" is split on before the "=": the expiry is 2801, not the 99 behind the later sign.
  CardInput angle = ParseCardInput(L("5555555555554444<2801=99"));
  EXPECT_EQ(angle.CardNo, L("5555555555554444"));
  EXPECT_EQ(angle.GoodThrYY, L("28"));
  EXPECT_EQ(angle.GoodThrMM, L("01"));

  CardInput typed = ParseCardInput(L("4111 1111 1111 1111"));
  EXPECT_EQ(typed.CardNo, L("4111 1111 1111 1111"));
  // A typed number ends with its nineteenth digit.
  EXPECT_EQ(ParseCardInput(L("6011 0000 0000 0000 0012 34")).CardNo, L("6011 0000 0000 0000 001"));
  EXPECT_TRUE(typed.GoodThrMM.isEmpty() && typed.GoodThrYY.isEmpty());
}

// The steps show in the table: a failed Luhn check gives no code even for a Visa prefix, thirteen
// zeros pass it and fail on the type, and an expired card still has its code. The code follows the
// prefix, not the card type passed in ("CB" gives "CAETE BLANCHE").
TEST(CardCheck, TheNumberFieldCheck) {
  struct Case {
    const char* input;
    const char* cardType;
    CardCheckResult result;
    const char* key;
    const char* code;
  } cases[] = {
      {"4111111111111111", "VISA", CardCheckResult::Accepted, "", "VISA"},
      {"4111 1111 1111 1111", "VISA", CardCheckResult::Accepted, "", "VISA"},
      {"6011 0000 0000 0000 001", "DISCOVER", CardCheckResult::Accepted, "", "DISCOVER"},
      {"4111 1111 1111 1112", "VISA", CardCheckResult::InvalidNumber, "InvaildCardNo", ""},
      {"0000000000", "VISA", CardCheckResult::InvalidNumber, "InvaildCardNo", ""},
      {"0000000000000", "VISA", CardCheckResult::InvalidType, "InvaildCardType", ""},
      {"6205500000000000004", "CUP", CardCheckResult::InvalidType, "InvaildCardType", ""},
      {";2223003122003222=28011011234?", "MASTER", CardCheckResult::Accepted, "", "MASTER"},
      {";4111111111111111=25121011234?", "VISA", CardCheckResult::Expired, "InvaildCardDate", "VISA"},
      {";4111111111111111=26031011234?", "VISA", CardCheckResult::Accepted, "", "VISA"},
      {"%B38900000000007^SMITH/ANN                 ^2801?", "CB", CardCheckResult::Accepted, "", "CAETE BLANCHE"},
      {"anything at all", "OCTOPUS", CardCheckResult::Accepted, "", ""},
  };
  for (const Case& c : cases) {
    CardCheck check = CheckCardNumber(L(c.input), L(c.cardType), kToday);
    EXPECT_EQ(check.Result, c.result) << c.input;
    EXPECT_EQ(check.MessageKey, L(c.key)) << c.input;
    EXPECT_EQ(check.CardTypeCode, L(c.code)) << c.input;
  }
  CardCheck visa = CheckCardNumber(L("4111111111111111"), L("VISA"), kToday);
  EXPECT_EQ(visa.CardTypeName, L("VISA CARD"));
  EXPECT_EQ(visa.MaskedCardNo, L("411111******1111"));
  // A typed number brings no expiry, and it is accepted without one.
  EXPECT_TRUE(visa.GoodThrMM.isEmpty());

  CardCheck swiped = CheckCardNumber(L("%B38900000000007^SMITH/ANN                 ^2801?"), L("CB"), kToday);
  EXPECT_EQ(swiped.Owner, L("SMITH/ANN"));
  // Fourteen digits keep 6 and 4, so four are starred.
  EXPECT_EQ(swiped.MaskedCardNo, L("389000****0007"));
  EXPECT_EQ(swiped.GoodThrMM, L("01"));
  EXPECT_EQ(swiped.GoodThrYY, L("28"));

  // A tender that skips the check takes its number as it stands, yet the number is still masked:
  // eight characters keep their last four. The tender's name must match in case.
  CardCheck octopus = CheckCardNumber(L("12345678"), L("OCTOPUS"), kToday);
  EXPECT_EQ(octopus.CardNo, L("12345678"));
  EXPECT_EQ(octopus.MaskedCardNo, L("****5678"));
  EXPECT_FALSE(SkipsCardNumberCheck(L("octopus")));
}

TEST(MaskCardNumber, KeepsFirstSixAndLastFour) {
  for (int n = 13; n <= 19; ++n) {
    QString number;
    // The digits run 1 to 9, then 0, so neighbours differ and a mask shifted by one place would
    // show.
    for (int i = 0; i < n; ++i) number += QChar(u'0' + (i + 1) % 10);
    const QString masked = MaskCardNumber(number);
    // ASSERT ends the test on a wrong length, since the slices compared below assume n characters.
    ASSERT_EQ(masked.size(), n);
    EXPECT_EQ(masked.left(6), number.left(6)) << n;
    EXPECT_EQ(masked.right(4), number.right(4)) << n;
    EXPECT_EQ(masked.mid(6, n - 10), QString(n - 10, QLatin1Char('*'))) << n;
  }
  // Below 13 characters the first six are starred too; with four characters or fewer nothing is
  // left to show.
  EXPECT_EQ(MaskCardNumber(L("1234567890")), L("******7890"));
  EXPECT_EQ(MaskCardNumber(L("1234")), L("****"));
  EXPECT_EQ(MaskCardNumber(QString()), QString());
}

}  // namespace
