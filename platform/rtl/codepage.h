#pragma once

#include <string>
#include <string_view>

// Windows code pages the system speaks to files, devices and the engine's
// ANSI text: 1252 (Western), 950 (Big5), 936 (GBK), 65001 (UTF-8) and the
// other single- and double-byte pages the engine names. Characters without
// an equivalent become the page's default character ("?").
bool IsCodePageSupported(int codePage);
std::string FromUnicode(std::u16string_view text, int codePage);   // EConvertError for an unknown page
std::u16string ToUnicode(std::string_view bytes, int codePage);     // EConvertError for an unknown page
// The same conversion into a caller's buffer, for comparisons that must not
// allocate: the number of UTF-16 units written, or -1 (nothing promised in
// out) when they do not fit in capacity. EConvertError as ToUnicode.
long ToUnicodeInto(std::string_view bytes, int codePage, char16_t* out, size_t capacity);
