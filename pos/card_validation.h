#pragma once

// Card numbers at the till: the number a cashier types or swipes is checked
// here in full (Luhn check, type from the prefix, expiry month) and then
// only its masked form leaves this module for the rest of the program.
// Swiped track text is never kept: it is split into number, expiry and
// owner and dropped.

#include <QString>
#include <string_view>

#include "platform/rtl/datetime.h"

// The characters "0" to "9" of `s`, in order.
QString CardNumberDigits(const QString& s);

// The Luhn check of ISO/IEC 7812-1 on the digits of `s`; false unless there
// are 13 to 19 of them.
bool LuhnCheck(const QString& s);

// 2 American Express, 3 Visa, 4 MasterCard, 5 Discover, 6 Carte Blanche,
// 7 Diners Club, 8 JCB by the number's prefix, tried in that order; 1 when
// no prefix matches but the number passes the Luhn check, else 0.
int CardTypeFromNumber(const QString& s);
// For types 2 to 8: the name shown in the card type field ("VISA CARD")
// and the code the tender row takes ("VISA"); empty for other types.
QString CardTypeName(int type);
QString CardTypeCode(int type);

// Tender types whose numbers are not card numbers ("EPS", "MONDEX",
// "VISA CASH", "OCTOPUS", "UNIONPAY"), by the card type field's text.
bool SkipsCardNumberCheck(const QString& cardType);

// 1-based position of `subStr` in `s`, the first character matched without
// case for "a" to "z", the rest exactly; 0 when absent or either is empty.
int PosNoCase(std::string_view subStr, std::string_view s);
int PosNoCase(const QString& subStr, const QString& s);

// Before := the characters ahead of `pos` (1-based), After := those behind
// the `len` characters at `pos`. False, with Before := s and After empty,
// when `pos` is not positive.
bool SplitAt(const QString& s, int pos, int len, QString& before, QString& after);
// SplitAt at the first occurrence of `delim` (found as PosNoCase finds it).
bool SplitAtDelimiter(const QString& s, const QString& delim, QString& before, QString& after);

// What a typed or swiped card number field holds.
struct CardInput {
  QString CardNo;     // digits of a swiped track (at most 50), or what was typed up to its 19th digit
  QString GoodThrMM;  // expiry month and two-digit year, from a track only
  QString GoodThrYY;
  QString Owner;      // from track 1 only: blanks squeezed, control characters dropped
};
// Splits a track 1 ("^"), "<" or track 2 ("=") text, or takes a typed number.
CardInput ParseCardInput(const QString& input);

// The form of a card number that may be shown, printed and stored: the
// first 6 and last 4 characters kept and the rest "*" for numbers of 13
// characters or more; shorter texts keep only their last 4 (none at all
// when that would be everything).
QString MaskCardNumber(const QString& number);

enum class CardCheckResult { Accepted, InvalidNumber, InvalidType, Expired };

struct CardCheck {
  CardCheckResult Result = CardCheckResult::Accepted;
  // The message to show for a refusal: "InvaildCardNo", "InvaildCardType"
  // or "InvaildCardDate"; empty when accepted.
  QString MessageKey;
  // The full number, for the dialog's own field only; MaskedCardNo is what
  // the rest of the program gets.
  QString CardNo;
  QString MaskedCardNo;
  QString GoodThrMM;
  QString GoodThrYY;
  QString Owner;
  // Set when the prefix named a type (types 2 to 8).
  QString CardTypeName;
  QString CardTypeCode;
};

// The card dialog's check of what was typed or swiped into its number
// field, given the tender type in its card type field, on the day `today`.
CardCheck CheckCardNumber(const QString& input, const QString& cardType, TDateTime today);
