#pragma once

#include <QString>
#include <QStringView>

// Character references of HTML text: the named entities of HTML 4 (the
// Latin-1 letters and signs, the symbols, Greek letters and the special
// characters such as "&euro;", "&mdash;" and "&nbsp;") with "&apos;", and
// numeric references in decimal ("&#20013;") or hexadecimal ("&#x4E2D;").
//
// As browsers read them: names are matched with their case and need their
// ";"; a numeric reference that names no character (0, a surrogate, past
// U+10FFFF) becomes U+FFFD; 128-159 are the characters Windows-1252 puts
// there (pages saved from old editors say "&#150;" for an en dash); a
// reference that is not one stays as it is written.
QString DecodeHtmlEntities(QStringView text);
