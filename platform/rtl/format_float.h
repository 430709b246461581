#pragma once

#include <string>
#include <string_view>

// Formats a number by a display mask: up to three sections
// (positive;negative;zero), "0" and "#" digit places, "," before the point
// for thousands grouping, "." with optional decimals, "E+"/"E-" exponents,
// quoted literals and any other character as itself. "%" is such a
// character: the program keeps percentages as the numbers people type (a
// tax rate of 5 is stored as 5), so "#,0.00%" shows 5 as "5.00%", never
// as "500.00%".
// The value is first taken to 15 significant digits and then rounded half
// away from zero. Separators are always "." and ",". Masks are typed by
// users, so this never raises; an empty mask gives FloatToStr's text.
std::u16string FormatFloat(std::u16string_view mask, double value);

// Reads back a number as a person types it or FormatFloat showed it by
// Mask: blanks, grouping commas, "%" and the characters and quoted texts
// the mask writes around its digits are passed over, a number in brackets is negative (the
// "(#,0.00)" sections), and "%" keeps the number as it stands (5.00% is
// 5). False, with value untouched, when what is left is no number.
bool TextToFloatByMask(std::u16string_view mask, std::u16string_view text, double& value);
