#pragma once

#include <string>
#include <string_view>

// Formats a number by a display mask: up to three sections
// (positive;negative;zero), "0" and "#" digit places, "," before the point
// for thousands grouping, "." with optional decimals, "%" (times 100),
// "E+"/"E-" exponents, quoted literals and any other character as itself.
// The value is first taken to 15 significant digits and then rounded half
// away from zero. Separators are always "." and ",". Masks are typed by
// users, so this never raises; an empty mask gives FloatToStr's text.
std::u16string FormatFloat(std::u16string_view mask, double value);
