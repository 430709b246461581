#pragma once

// The generated report: pages of drawn items with their rectangles in
// millimetres from the sheet's top left corner. Every output (preview,
// printer, PDF, pictures, spreadsheet, RTF) draws from it, and tests read
// it.

#include <QImage>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "platform/report/report_layout.h"
#include "platform/rtl/variant.h"

enum class TDrawKind : uint8_t { Text, Line, Rect, Picture, BarCode };

struct TDrawItem {
  TDrawKind Kind = TDrawKind::Text;
  QRectF Rect;  // mm
  // Text.
  QString Text;
  TReportFont Font;
  TTextAlign Alignment = TTextAlign::Left;
  bool WordWrap = false;
  // Lines and rectangles; a line runs along the top of Rect or, when
  // Vertical, down its left side.
  bool Vertical = false;
  double PenWeight = 0;  // points
  QRgb PenColor = 0xff000000;
  QRgb BrushColor = 0;
  // Pictures.
  QImage Picture;
  bool Stretch = false;
  // Bar codes: element widths in mm from the left, bars and spaces in
  // turn, the first a bar.
  std::vector<double> Bars;
  QRgb BarColor = 0xff000000;
  // Where it came from: the component's name and, for data, the value it
  // printed and the mask it printed with.
  QString Component;
  Variant Value;
  QString Format;
  bool BlankWhenZero = false;
  // A system variable whose text needs the page's number or count.
  bool PageDependent = false;
  TSystemVarType PageVar = vtPageNo;
};

struct TReportPage {
  double Width = 0, Height = 0;  // mm
  int PageNo = 1;                // restarts with groups that reset page numbers
  int PageCount = 1;             // pages in this page's run of numbers
  std::vector<TDrawItem> Items;
};

// A line of text items sharing a top edge, left to right.
struct TTextLine {
  double Top = 0;
  std::vector<const TDrawItem*> Items;
  // The items' texts joined by single blanks.
  QString Joined() const;
};

class TPageModel {
 public:
  std::vector<TReportPage> Pages;
  QString DocumentName;

  int PageCount() const { return static_cast<int>(Pages.size()); }
  // The non-empty text items of a page grouped into lines, top to bottom.
  static std::vector<TTextLine> Lines(const TReportPage& page);
  // The texts of a page's lines (Joined), for comparisons.
  QStringList LineTexts(int page) const;
  // Items by component name on a page.
  std::vector<const TDrawItem*> ItemsOf(int page, const QString& component) const;
};
