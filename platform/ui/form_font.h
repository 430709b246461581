#pragma once

#include <QFont>

// Every form shows its texts in the one font that carries Latin,
// Traditional and Simplified Chinese glyphs alike.
inline constexpr const char* kFormFontFamily = "WenQuanYi Micro Hei";

// The form font at the application's default size.
QFont FormFont();
