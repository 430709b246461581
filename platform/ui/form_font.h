#pragma once

#include <QFont>

// Every form shows its texts in the one font that carries Latin,
// Traditional and Simplified Chinese glyphs alike.
inline constexpr const char* kFormFontFamily = "WenQuanYi Micro Hei";

// The form font at the application's default size.
QFont FormFont();

// The "Font" setting of the settings file, applied by every form it
// creates from now on: empty keeps the form font; "DEFAULT" in any case
// takes the desktop's own font; any other text names the font family, and
// the form font stays behind it for the glyphs the named font lacks. Only
// the family changes; size and style stay.
void SetFormFontName(const QString& setting);
