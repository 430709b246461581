#pragma once

// The free routines every retail subsystem shares: money rounding, document
// number stepping, amounts in words, the current month, the card expiry
// test and a few text helpers. None of them keeps state; the clock and the
// system locale are their only outside inputs.
//
// Texts are QString unless a routine says it works on 8-bit text
// (std::string, one byte per character position in the code page of the
// device or file it is meant for).

#include <QChar>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/display_formats.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"

// Rounds a four-decimal amount to 2 decimals, halves away from zero in both
// signs. Raises EConvertError when the amount times 100 leaves the
// fixed-point range (magnitude from about 9.2e12).
Currency RoundMoney(Currency value);
// Rounding to cents as the data modules do it: into the fixed-point form
// (nearest ten-thousandth, halves to even), RoundMoney, back to floating
// point. So 1.005 gives 1.01 although its double lies below the half cent.
double RoundMoney(double value);

// Rounds to `digits` decimals the way fixed notation writes the value
// (15 significant digits, then halves away from zero).
double RoundTo(int digits, double value);

// The next ("+") or previous (any other sign) document number: the digits
// of `no` form one counter of fixed width, every other character keeps its
// place. A carry beyond the digits puts "1" in front of the whole number
// when the digit count plus one is at most `maxLen`, else the counter wraps
// to zeros. A number whose digits are all zero (or that has none) has no
// previous number and is given back unchanged.
QString StepDocumentNo(const QString& no, uint8_t maxLen, QChar sign);

// Removes blanks (code 32 only) from both ends.
QString TrimSpaces(const QString& text);

// Amounts in English words: "ONE THOUSAND TWO HUNDRED AND THIRTY FOUR
// DOLLARS  AND FIFTY SIX CENTS ONLY". From 1,000,000,000 (after rounding to
// cents) the amount is written in figures instead ("1,000,000,000.00").
// A negative amount is written as its size after "MINUS ".
QString AmountInEnglishWords(double amount);
QString DollarsAndCentsInWords(int64_t dollars, int64_t cents);
// Raises Exception "Can't express more than 999,999,999 in words" above
// 999,999,999; zero gives empty text.
QString NumberInEnglishWords(int64_t number);
QString HundredsInWords(int64_t number, bool lowestGroup);
QString DigitInWords(int digit);  // 1 to 9; anything else gives empty text

// Amounts in Chinese capital numerals for cheques and documents:
// 12.34 gives 壹拾貳圓叁角肆分正 (Simplified 壹拾贰圆叁角肆分正). Zero digits
// between written digits read 零, once per run (1,001 gives 壹仟零壹圓正,
// 10.05 gives 壹拾圓零伍分正); zeros that end a group of four or the
// dollars are carried by 萬, 億 or 圓 (107,000 is 壹拾萬柒仟圓正). From
// 1,000,000,000 the amount is written in figures ("1,000,000,000.00"); a
// negative amount is written as its size after 負 (Simplified 负).
QString AmountInChineseTraditional(double amount);
QString AmountInChineseSimplified(double amount);

// The first moment (00:00:00.000) and last moment (23:59:59.999) of the
// month of today, or of the month of `day`.
TDateTime StartOfCurrentMonth();
TDateTime EndOfCurrentMonth();
TDateTime StartOfMonth(TDateTime day);
TDateTime EndOfMonth(TDateTime day);

// Is a card with the two-digit expiry year and month still good this month
// (or in the month of `today`)? "20" + yy is compared as text with the
// year; a later year needs a month "01" to "12", this year also a month
// not before the current one.
bool IsCardExpiryValid(const QString& yy, const QString& mm);
bool IsCardExpiryValid(const QString& yy, const QString& mm, TDateTime today);

// 8-bit text helpers.
// Removes `ch` from both ends and reduces every run of it inside to one.
std::string SqueezeChar(std::string_view text, char ch);
// The class bits of the 256 character codes: only the decimal digits carry
// a class (bit 32).
constexpr uint16_t kDigitClass = 32;
uint16_t CharClass(unsigned char ch);
// The characters of `text` whose class shares a bit with `classMask`.
std::string KeepCharClass(std::string_view text, uint16_t classMask);
std::string KeepCharClass32(std::string_view text);  // the decimal digits
std::string RepeatChar(char ch, int count);           // empty for count <= 0
// Pads `text` on both sides with `fill` to `width` bytes (left side
// width/2 - length/2); a text not shorter than `width` comes back as it is.
std::string CenterText(std::string_view text, int width, char fill);

QString Spaces(int count);  // empty for count <= 0
// Empty for an empty text or a single blank; otherwise every "/" becomes a
// blank (report captions made into file names).
QString SlashesToSpaces(const QString& text);
// Letters "a" to "z" at positions 2, 4, 6 ... (counting from 1) become
// capitals: c:\data\shop\ gives c:\DaTa\sHoP\.
QString UpperCaseEvenPositions(const QString& text);

// The user's own folder for temporary files, ending in "/": "qvs-<uid>"
// inside $TMPDIR (else /tmp), created with mode 0700 and refused (Exception)
// when it belongs to someone else or others can reach it.
QString TempFolder();

// The interface language of the system locale: 2 Traditional Chinese
// (Taiwan, Hong Kong), 3 Simplified Chinese (China, Singapore), else 1
// English. The locale comes from LC_ALL, LC_MESSAGES or LANG, as for
// every other program.
int SystemLanguageFromLCID();
// The same for a locale name such as "zh_TW.UTF-8" or "zh-HK".
int LanguageFromLocaleName(std::string_view locale);
