#include "platform/report/page_painter.h"

#include <cmath>

#include "platform/report/text_metrics.h"

namespace {

Qt::Alignment AlignOf(TTextAlign a) {
  switch (a) {
    case TTextAlign::Center: return Qt::AlignHCenter;
    case TTextAlign::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

}  // namespace

void PaintPage(QPainter& painter, const TReportPage& page, double dpi, QPointF origin) {
  const double k = dpi / 25.4;
  auto box = [&](const QRectF& mm) {
    return QRectF(origin.x() + mm.left() * k, origin.y() + mm.top() * k, mm.width() * k, mm.height() * k);
  };
  painter.save();
  for (const TDrawItem& it : page.Items) {
    switch (it.Kind) {
      case TDrawKind::Text: {
        if (it.Text.isEmpty()) break;
        painter.setFont(ReportQFont(it.Font));
        painter.setPen(QColor::fromRgba(it.Font.Color));
        int flags = AlignOf(it.Alignment) | Qt::AlignTop | Qt::TextDontClip;
        if (it.WordWrap) flags |= Qt::TextWordWrap;
        painter.drawText(box(it.Rect), flags, it.Text);
        break;
      }
      case TDrawKind::Line: {
        QPen pen(QColor::fromRgba(it.PenColor));
        pen.setWidthF(std::max(1.0, it.PenWeight / 72.0 * dpi));
        painter.setPen(pen);
        QRectF r = box(it.Rect);
        if (it.Vertical)
          painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
        else
          painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
        break;
      }
      case TDrawKind::Rect: {
        if (it.PenWeight > 0) {
          QPen pen(QColor::fromRgba(it.PenColor));
          pen.setWidthF(std::max(1.0, it.PenWeight / 72.0 * dpi));
          painter.setPen(pen);
        } else {
          painter.setPen(Qt::NoPen);
        }
        painter.setBrush(qAlpha(it.BrushColor) ? QBrush(QColor::fromRgba(it.BrushColor)) : QBrush(Qt::NoBrush));
        painter.drawRect(box(it.Rect));
        painter.setBrush(Qt::NoBrush);
        break;
      }
      case TDrawKind::Picture: {
        QRectF r = box(it.Rect);
        if (!it.Stretch && !it.Picture.isNull()) {
          // Fitted into the frame with its own proportions.
          QSizeF s = QSizeF(it.Picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
          r = QRectF(r.left() + (r.width() - s.width()) / 2, r.top() + (r.height() - s.height()) / 2, s.width(),
                     s.height());
        }
        painter.drawImage(r, it.Picture);
        break;
      }
      case TDrawKind::BarCode: {
        // Bars are snapped to whole dots from one running edge, so every
        // narrow bar keeps its width within a dot and the code stays
        // readable at any resolution.
        painter.setRenderHint(QPainter::Antialiasing, false);
        QRectF r = box(it.Rect);
        double x = it.Rect.left();
        QColor color = QColor::fromRgba(it.BarColor);
        for (size_t i = 0; i < it.Bars.size(); ++i) {
          double next = x + it.Bars[i];
          if (i % 2 == 0) {
            double a = std::round(origin.x() + x * k), b = std::round(origin.x() + next * k);
            painter.fillRect(QRectF(a, std::round(r.top()), b - a, std::round(r.height())), color);
          }
          x = next;
        }
        break;
      }
    }
  }
  painter.restore();
}

QImage RenderPage(const TReportPage& page, double dpi) {
  const double k = dpi / 25.4;
  QImage img(std::max(1, static_cast<int>(std::lround(page.Width * k))),
             std::max(1, static_cast<int>(std::lround(page.Height * k))), QImage::Format_RGB32);
  int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  img.fill(Qt::white);
  QPainter painter(&img);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  PaintPage(painter, page, dpi);
  return img;
}
