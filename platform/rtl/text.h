#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text and number helpers for business rules. They never look at the
// locale: case changes touch ASCII letters only, numbers use "." and no
// grouping, so a rule gives the same answer on every machine.

std::u16string UpperCase(std::u16string_view s);
std::u16string LowerCase(std::u16string_view s);
bool SameText(std::u16string_view a, std::u16string_view b);     // ASCII case-insensitive
int CompareText(std::u16string_view a, std::u16string_view b);   // ASCII case-insensitive, <0/0/>0
int CompareStr(std::u16string_view a, std::u16string_view b);    // code units, <0/0/>0

// Trims drop code units up to and including the blank (controls too).
std::u16string Trim(std::u16string_view s);
std::u16string TrimLeft(std::u16string_view s);
std::u16string TrimRight(std::u16string_view s);

// Whole-text conversions; blanks around the number are allowed, anything
// else raises EConvertError quoting the text ("'12x' is not a valid integer value").
int32_t StrToInt(std::u16string_view s);
int64_t StrToInt64(std::u16string_view s);
int32_t StrToIntDef(std::u16string_view s, int32_t def);
double StrToFloat(std::u16string_view s);
double StrToFloatDef(std::u16string_view s, double def);
bool TryStrToFloat(std::u16string_view s, double& out);

std::u16string IntToStr(int64_t v);
// Up to 15 significant digits, shortest form: 0.1 -> "0.1", 1e20 -> "1E20",
// 123456789012345678 -> "1.23456789012346E17", 1/3 -> "0.333333333333333".
std::u16string FloatToStr(double v);

std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
// The same for literals in code and tests: u8"..." text to UTF-16.
inline std::u16string U16(std::string_view utf8) { return FromUtf8(utf8); }
