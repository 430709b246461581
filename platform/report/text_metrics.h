#pragma once

// Measures report texts the same way on every device: fonts are unhinted
// and measured at a fine reference resolution, so a layout that fits on
// the screen fits on paper and in a PDF.

#include <QFont>
#include <QString>

#include "platform/report/report_layout.h"

// The Qt font of a report font (point size, unhinted).
QFont ReportQFont(const TReportFont& font);
// The advance of one line of text.
double TextWidthMm(const TReportFont& font, const QString& text);
// The height of a font's line.
double LineHeightMm(const TReportFont& font);
// The height the text needs in a box of the given width (wrapped at words
// when wordWrap, else one line per line break).
double TextHeightMm(const TReportFont& font, const QString& text, double widthMm, bool wordWrap);
