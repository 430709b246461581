#include "platform/report/text_metrics.h"

#include <QFontMetricsF>
#include <QImage>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace {

constexpr double kReferenceDpi = 1200;
constexpr double kMmPerPx = 25.4 / kReferenceDpi;

const QImage& ReferenceDevice() {
  static const QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32);
    int dpm = static_cast<int>(std::lround(kReferenceDpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
  }();
  return device;
}

using FontKey = std::tuple<QString, double, bool, bool, bool, bool>;

// Metrics are asked for each text of each band; the fonts of a layout are
// few, so their metrics are kept.
const QFontMetricsF& Metrics(const TReportFont& font) {
  static std::map<FontKey, std::unique_ptr<QFontMetricsF>> cache;
  FontKey key{font.Name, font.Size, font.Bold, font.Italic, font.Underline, font.StrikeOut};
  auto it = cache.find(key);
  if (it == cache.end())
    it = cache.emplace(key, std::make_unique<QFontMetricsF>(ReportQFont(font), &ReferenceDevice())).first;
  return *it->second;
}

}  // namespace

QFont ReportQFont(const TReportFont& font) {
  QFont f(font.Name);
  f.setPointSizeF(font.Size > 0 ? font.Size : 10);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  f.setStrikeOut(font.StrikeOut);
  // Unhinted glyphs scale with the device, so widths measured once hold
  // for screen, paper and PDF alike.
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

double TextWidthMm(const TReportFont& font, const QString& text) {
  double w = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, Metrics(font).horizontalAdvance(line));
  return w * kMmPerPx;
}

double LineHeightMm(const TReportFont& font) { return Metrics(font).height() * kMmPerPx; }

double TextHeightMm(const TReportFont& font, const QString& text, double widthMm, bool wordWrap) {
  if (text.isEmpty()) return 0;
  const QFontMetricsF& fm = Metrics(font);
  int flags = wordWrap ? Qt::TextWordWrap : 0;
  QRectF box(0, 0, std::max(1.0, widthMm / kMmPerPx), 1e9);
  return fm.boundingRect(box, flags, text).height() * kMmPerPx;
}
