#pragma once

#include <QString>

// Field edit masks are written in the classic mask language ("!99/99/00;1;_":
// mask, then whether literals are stored, then the blank character). The
// line edits speak Qt's input-mask language; these convert between them.
struct TEditMask {
  QString inputMask;   // for QLineEdit::setInputMask; empty for no mask
  bool saveLiterals = true;
  QChar blank = u'_';
};

TEditMask ParseEditMask(const QString& mask);

// The text to store: the edit's text with the mask's literal characters
// left out when the mask says not to store them, and blanks trimmed.
QString MaskedValue(const TEditMask& mask, const QString& text);
