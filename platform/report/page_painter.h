#pragma once

// Draws a page of the page model on a painter. Every device draws the same
// way: millimetres are turned into the device's dots, fonts are given in
// points (which the painter turns into dots by the device's resolution).

#include <QPainter>

#include "platform/report/page_model.h"

// dpi: the device's dots per inch (its logical resolution); origin: where
// the page's top left corner lies, in dots.
void PaintPage(QPainter& painter, const TReportPage& page, double dpi, QPointF origin = {});
// A page as a picture of the given resolution on white.
QImage RenderPage(const TReportPage& page, double dpi);
