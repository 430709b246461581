/*
 * Draws a report layout as a stack of captioned band strips and turns mouse and key input into
 * edits of the design document. Rebuild measures the bands into strips in widget pixels, and
 * painting, hit testing and dragging work from those strips, so they have to be rebuilt after a
 * change of bands, scale or language. A press chooses the kind of drag, a move records a pixel
 * offset for the outline, and the release turns the offset into millimetres and hands the document
 * one edit. Bands are held as references and components by name, to be looked up again in the
 * document when needed.
 */
#include "platform/report_designer/design_page.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/lang/si_custom_lang.h"
#include "platform/ui/guard.h"

namespace {

// These sizes are in widget pixels and do not grow with the zoom. The handle is painted kHandle
// wide but can be grabbed in a square twice as wide, both centred on the component's lower right
// corner.
constexpr double kCaptionHeight = 16;
constexpr double kGap = 4;
constexpr double kHandle = 6;
// Dividing points by this gives millimetres, and scale_ then gives pixels: 12 pt is 4.23 mm, or 16
// pixels at 100 percent.
constexpr double kPointsPerMm = 72 / 25.4;

// The result is a key for DesignerText, not a text to show. The return after the switch serves a
// value outside the enumeration.
const char* BandKey(TBandKind kind) {
  switch (kind) {
    case TBandKind::Title: return "Title";
    case TBandKind::PageHeader: return "PageHeader";
    case TBandKind::ColumnHeader: return "ColumnHeader";
    case TBandKind::GroupHeader: return "GroupHeader";
    case TBandKind::Detail: return "Detail";
    case TBandKind::GroupFooter: return "GroupFooter";
    case TBandKind::ColumnFooter: return "ColumnFooter";
    case TBandKind::Summary: return "Summary";
    case TBandKind::PageFooter: return "PageFooter";
  }
  return "Detail";
}

}  // namespace

// The document is kept by reference and must be alive whenever the page is used. Strong focus lets
// a click or Tab bring the arrow keys here; with tracking off, moves arrive only while a button is
// held.
TDesignPage::TDesignPage(TDesignDocument& document, QWidget* parent) : QWidget(parent), document_(document) {
  setObjectName(QStringLiteral("pbDesignPage"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setAutoFillBackground(true);
  Rebuild();
}

// At 100 percent a millimetre is 96 / 25.4 = 3.78 pixels. The clamp keeps the scale between about
// 0.94 and 15.1, so the divisions by scale_ elsewhere cannot meet a zero.
void TDesignPage::SetZoom(double percent) {
  scale_ = 96 / 25.4 * std::clamp(percent, 25.0, 400.0) / 100;
  Rebuild();
}

void TDesignPage::SetShowGrid(bool show) {
  showGrid_ = show;
  update();
}

void TDesignPage::SetLanguage(int language) {
  language_ = language;
  Rebuild();
}

// Replaces all strips, so a pointer got earlier from StripAt is no longer valid afterwards and a
// strip index may mean another band.
void TDesignPage::Rebuild() {
  strips_.clear();
  const TReportLayout& layout = document_.Layout();
  const TPageSetup& page = layout.Page;
  // Margins wider than the paper still leave a strip of 10 mm. A 210 mm page with margins of 10
  // and 10 gives 190 mm, or 718 pixels at 100 percent.
  width_ = std::max(10.0, page.PageWidth() - page.MarginLeft - page.MarginRight) * scale_;
  double y = kGap;
  auto addSection = [&](const TReportSection& section, const QString& prefix) {
    for (TReportBand* band : section.AllBands()) {
      TStrip s;
      s.Band = document_.RefOf(*band);
      QString caption = DesignerText(QLatin1String(BandKey(band->Kind())), language_);
      if (band->Group()) caption = FormatMessage(caption, {band->Group()->Name});
      s.Caption = prefix.isEmpty() ? caption : prefix + QStringLiteral(": ") + caption;
      // The area starts below the caption, so the first one begins at 4 + 16 = 20. A band of 10 mm
      // then ends at 57.8 at 100 percent and the next caption starts at 61.8. A band of no height
      // keeps 2 pixels to stay visible.
      s.Area = QRectF(kGap, y + kCaptionHeight, width_, std::max(2.0, band->Height * scale_));
      y = s.Area.bottom() + kGap;
      strips_.push_back(std::move(s));
    }
  };
  // The main report comes first, then each sub-report's bands with its name in the prefix.
  addSection(layout.Body(), {});
  for (TReportComponent* c : layout.AllComponents())
    if (c->Kind() == TComponentKind::SubReport)
      addSection(static_cast<TReportSubReport*>(c)->Report(),
                 FormatMessage(DesignerText(QStringLiteral("SubReportBands"), language_), {c->Name}));
  // The current band stays as long as the document still finds it; otherwise the first strip takes
  // over, so that pasting has a target.
  if (!document_.Band(current_) && !strips_.empty()) current_ = strips_.front().Band;
  // The scroll area leaves the page's size alone, so the page must resize itself for the scroll
  // bars to follow.
  setMinimumSize(sizeHint());
  resize(sizeHint());
  update();
}

QSize TDesignPage::sizeHint() const {
  double h = strips_.empty() ? 100 : strips_.back().Area.bottom() + kGap;
  // The extra pixel makes up for the fraction lost in the cast.
  return QSize(static_cast<int>(width_ + 2 * kGap + 1), static_cast<int>(h + 1));
}

// Only y counts, so a point left or right of a band still finds it. A strip takes in its caption
// above and the gap below; where two strips touch, the upper one wins. The pointer is good until
// the next Rebuild.
const TDesignPage::TStrip* TDesignPage::StripAt(QPointF p) const {
  for (const TStrip& s : strips_)
    if (p.y() >= s.Area.top() - kCaptionHeight && p.y() <= s.Area.bottom() + kGap) return &s;
  return nullptr;
}

// Gives the place in widget pixels, at least 1 by 1. There is none for an unknown name, a
// component without a band or a band without a strip, so callers test the result.
std::optional<QRectF> TDesignPage::ComponentRect(const QString& name) const {
  TReportComponent* c = document_.Component(name);
  if (!c || !c->Band()) return std::nullopt;
  TBandRef ref = document_.RefOf(*c->Band());
  for (const TStrip& s : strips_)
    if (s.Band == ref)
      return QRectF(s.Area.left() + c->Left * scale_, s.Area.top() + c->Top * scale_, std::max(1.0, c->Width * scale_),
                    std::max(1.0, c->Height * scale_));
  return std::nullopt;
}

QString TDesignPage::ComponentAt(QPointF p) const {
  // The last drawn is on top.
  QString hit;
  // Each rectangle is widened by 2 pixels a side, which makes thin lines easier to hit. The loop
  // runs to the end so that a later match replaces an earlier one.
  for (TReportComponent* c : document_.Layout().AllComponents())
    if (auto r = ComponentRect(c->Name); r && r->adjusted(-2, -2, 2, 2).contains(p)) hit = c->Name;
  return hit;
}

// Measures from the band's upper left corner. A point in the caption gives a negative y, which the
// callers raise to zero.
QPointF TDesignPage::ToMm(const TStrip& strip, QPointF p) const {
  return QPointF((p.x() - strip.Area.left()) / scale_, (p.y() - strip.Area.top()) / scale_);
}

// Paints the strips first, then the selection frames, then the drag outline, so the later ones lie
// over all bands.
void TDesignPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0xd0, 0xd0, 0xd0));
  for (const TStrip& s : strips_) {
    QRectF caption(s.Area.left(), s.Area.top() - kCaptionHeight, s.Area.width(), kCaptionHeight);
    painter.fillRect(caption, s.Band == current_ ? QColor(0xb8, 0xc8, 0xe8) : QColor(0xe8, 0xe8, 0xe8));
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, s.Caption);
    painter.fillRect(s.Area, Qt::white);
    // Grid points are 5 mm apart and are left out when that is under 8 pixels: at 50 percent they
    // are 9.4 pixels apart and drawn, at 25 percent 4.7 and not.
    if (showGrid_ && scale_ * 5 >= 8) {
      painter.setPen(QColor(0xd8, 0xd8, 0xd8));
      for (double x = s.Area.left(); x < s.Area.right(); x += 5 * scale_)
        for (double y = s.Area.top(); y < s.Area.bottom(); y += 5 * scale_) painter.drawPoint(QPointF(x, y));
    }
    TReportBand* band = document_.Band(s.Band);
    if (!band) continue;
    painter.save();
    // Keeps a component that reaches past its band from being painted over the next one.
    painter.setClipRect(s.Area);
    for (const auto& c : band->Components())
      if (auto r = ComponentRect(c->Name)) DrawComponent(painter, *c, *r);
    painter.restore();
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    painter.drawLine(s.Area.bottomLeft(), s.Area.bottomRight());
  }
  // Drawn outside the clipping, so the frame and handle show in full even where the component is
  // cut off by its band.
  for (const QString& name : document_.Selection())
    if (auto r = ComponentRect(name)) {
      painter.setPen(QPen(QColor(0x20, 0x50, 0xd0), 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(r->adjusted(-1, -1, 1, 1));
      painter.fillRect(QRectF(r->right() - kHandle / 2, r->bottom() - kHandle / 2, kHandle, kHandle),
                       QColor(0x20, 0x50, 0xd0));
    }
  // dragRect_ and the offsets are both in widget pixels and add up without scaling. A move shifts
  // the whole outline, a resize shifts its right and lower edges, and a band height drag shows
  // none.
  if (drag_ == TDrag::Move || drag_ == TDrag::Resize) {
    painter.setPen(QPen(QColor(0x20, 0x50, 0xd0), 1, Qt::DotLine));
    painter.drawRect(drag_ == TDrag::Move ? dragRect_.translated(dragOffsetX_, dragOffsetY_)
                                          : dragRect_.adjusted(0, 0, dragOffsetX_, dragOffsetY_));
  }
}

// The save and restore pair keeps the opacity, font, pen and brush set here from reaching the next
// component.
void TDesignPage::DrawComponent(QPainter& painter, const TReportComponent& c, const QRectF& r) const {
  painter.save();
  // A component that will not print is drawn faintly rather than left out, so it can still be
  // found and selected.
  if (!c.Visible) painter.setOpacity(0.4);
  auto field = [&] {
    QString f = c.DataField.isEmpty() ? QStringLiteral("?") : c.DataField;
    return c.DataPipeline.isEmpty() ? f : c.DataPipeline + QLatin1Char('.') + f;
  };
  if (c.IsText()) {
    QFont font(c.Font.Name);
    // 10 pt at 100 percent is 13.33 pixels and rounds to 13. The lower limit is there because Qt
    // refuses a pixel size of zero.
    font.setPixelSize(std::max(1, static_cast<int>(c.Font.Size / kPointsPerMm * scale_ + 0.5)));
    font.setBold(c.Font.Bold);
    font.setItalic(c.Font.Italic);
    font.setUnderline(c.Font.Underline);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(c.Font.Color));
    QString text;
    switch (c.Kind()) {
      case TComponentKind::Label: {
        text = document_.LabelText(static_cast<const TReportLabel&>(c));
        break;
      }
      case TComponentKind::DBCalc:
        text = (static_cast<const TReportDBCalc&>(c).CalcType == dcCount ? QStringLiteral("Count(")
                                                                          : QStringLiteral("Sum(")) +
               field() + QLatin1Char(')');
        break;
      case TComponentKind::Variable:
      case TComponentKind::SystemVariable: text = QLatin1Char('<') + c.Name + QLatin1Char('>'); break;
      default: text = QLatin1Char('[') + field() + QLatin1Char(']'); break;
    }
    int align = Qt::AlignTop | (c.Alignment == TTextAlign::Right    ? Qt::AlignRight
                                : c.Alignment == TTextAlign::Center ? Qt::AlignHCenter
                                                                    : Qt::AlignLeft);
    painter.drawText(r, align | Qt::TextSingleLine, text);
    painter.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1, Qt::DotLine));
    painter.drawRect(r);
  } else {
    switch (c.Kind()) {
      case TComponentKind::Line: {
        const auto& l = static_cast<const TReportLine&>(c);
        painter.setPen(QPen(Qt::black, std::max(1.0, l.Weight / kPointsPerMm * scale_)));
        // The line runs along the left or the top edge of its rectangle, so the other dimension
        // does not show.
        painter.drawLine(r.topLeft(), l.Vertical ? r.bottomLeft() : r.topRight());
        break;
      }
      case TComponentKind::Shape: {
        const auto& s = static_cast<const TReportShape&>(c);
        painter.setPen(QPen(QColor::fromRgba(s.PenColor), std::max(1.0, s.PenWeight / kPointsPerMm * scale_)));
        painter.setBrush(QColor::fromRgba(s.BrushColor));
        painter.drawRect(r);
        break;
      }
      case TComponentKind::Image: {
        const auto& i = static_cast<const TReportImage&>(c);
        if (!i.Picture.isNull())
          painter.drawImage(r, i.Picture);
        else
          painter.fillRect(r, QColor(0xf0, 0xf0, 0xf0));
        painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
        painter.drawRect(r);
        break;
      }
      case TComponentKind::DBBarCode:
        painter.setPen(Qt::NoPen);
        // A fixed pattern of 2 pixel bars every 4 pixels, whatever the zoom or data; the limit
        // keeps the last bar inside the rectangle.
        for (double x = r.left(); x < r.right() - 2; x += 4) painter.fillRect(QRectF(x, r.top(), 2, r.height()), Qt::black);
        painter.setPen(Qt::red);
        painter.drawText(r, Qt::AlignCenter, field());
        break;
      default:
        painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        painter.drawRect(r);
        painter.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         c.Kind() == TComponentKind::SubReport ? c.Name : QLatin1Char('[') + field() + QLatin1Char(']'));
        break;
    }
  }
  painter.restore();
}

// The order of the tests decides what a press means: a pending kind to add, then a resize handle,
// then a component, then a band's lower edge.
void TDesignPage::mousePressEvent(QMouseEvent* event) {
  Guarded([&] {
    setFocus();
    const QPointF p = event->position();
    const TStrip* strip = StripAt(p);
    if (!strip) return;
    current_ = strip->Band;
    if (pending_) {
      TComponentKind kind = *pending_;
      // Cleared before the component is added, so one choice adds one component even if adding
      // fails.
      pending_.reset();
      QPointF mm = ToMm(*strip, p);
      document_.AddComponent(strip->Band, kind, mm.x(), std::max(0.0, mm.y()));
      if (OnSelectionChanged) OnSelectionChanged();
      return;
    }
    dragStart_ = p;
    dragOffsetX_ = dragOffsetY_ = 0;
    // An index is kept, not the pointer, because the strips may be rebuilt before the button is
    // released.
    dragStrip_ = static_cast<int>(strip - strips_.data());
    // Handles come before components, as half of a handle lies outside its component and may cover
    // another one.
    for (const QString& name : document_.Selection())
      if (auto r = ComponentRect(name);
          r && QRectF(r->right() - kHandle, r->bottom() - kHandle, 2 * kHandle, 2 * kHandle).contains(p)) {
        drag_ = TDrag::Resize;
        dragName_ = name;
        dragRect_ = *r;
        return;
      }
    QString hit = ComponentAt(p);
    if (!hit.isEmpty()) {
      QStringList sel = document_.Selection();
      // With Ctrl or Shift the click toggles the component. Without them, a click on one already
      // selected keeps the whole selection, so that several can be dragged together.
      if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (sel.contains(hit))
          sel.removeAll(hit);
        else
          sel << hit;
      } else if (!sel.contains(hit)) {
        sel = QStringList{hit};
      }
      document_.Select(sel);
      drag_ = TDrag::Move;
      dragName_ = hit;
      dragRect_ = *ComponentRect(hit);
    } else {
      document_.Select({});
      if (std::abs(p.y() - strip->Area.bottom()) <= 3) {
        drag_ = TDrag::BandHeight;
        dragRect_ = strip->Area;
      }
    }
    if (OnSelectionChanged) OnSelectionChanged();
    update();
  });
}

// The document is left alone until the release, so a whole drag becomes a single edit.
void TDesignPage::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == TDrag::None) return;
  dragOffsetX_ = event->position().x() - dragStart_.x();
  dragOffsetY_ = event->position().y() - dragStart_.y();
  update();
}

void TDesignPage::mouseReleaseEvent(QMouseEvent* event) {
  Guarded([&] {
    TDrag drag = drag_;
    // Reset first, so the drag is over whichever way this method is left.
    drag_ = TDrag::None;
    if (drag == TDrag::None || dragStrip_ < 0 || dragStrip_ >= static_cast<int>(strips_.size())) return;
    const QPointF p = event->position();
    const double dx = (p.x() - dragStart_.x()) / scale_, dy = (p.y() - dragStart_.y()) / scale_;
    // Less than half a millimetre both ways, about 1.9 pixels at 100 percent, counts as a click
    // and changes nothing.
    if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) {
      update();
      return;
    }
    // A copy, because an edit of the document can lead to Rebuild, which replaces the strips.
    const TStrip from = strips_[static_cast<size_t>(dragStrip_)];
    if (drag == TDrag::BandHeight) {
      // The new height is the distance from the band's top to the pointer, not the old height plus
      // the offset.
      document_.SetBandHeight(from.Band, (p.y() - from.Area.top()) / scale_);
    } else if (drag == TDrag::Resize) {
      TReportComponent& c = *document_.Component(dragName_);
      document_.PlaceComponent(dragName_, c.Left, c.Top, c.Width + dx, c.Height + dy);
    } else if (document_.Selection().size() > 1) {
      document_.MoveSelected(dx, dy);
    } else {
      const TStrip* to = StripAt(p);
      TReportComponent& c = *document_.Component(dragName_);
      // The band under the pointer decides, not the one under the component's corner. With the
      // corner at y 30, a drag of 100 pixels and a target band starting at 120, the component
      // lands 10 pixels, or 2.6 mm, below that band's top.
      if (to && !(to->Band == from.Band)) {
        QPointF topLeft = ToMm(*to, QPointF(dragRect_.left(), dragRect_.top()) + (p - dragStart_));
        document_.MoveToBand(dragName_, to->Band, topLeft.x(), std::max(0.0, topLeft.y()));
      } else {
        document_.PlaceComponent(dragName_, c.Left + dx, c.Top + dy, c.Width, c.Height);
      }
    }
  });
  update();
}

void TDesignPage::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  Guarded([&] {
    const double g = TDesignDocument::kGrid;
    double dx = 0, dy = 0;
    switch (event->key()) {
      case Qt::Key_Left: dx = -g; break;
      case Qt::Key_Right: dx = g; break;
      case Qt::Key_Up: dy = -g; break;
      case Qt::Key_Down: dy = g; break;
      case Qt::Key_Delete:
        document_.DeleteSelected();
        used = true;
        if (OnSelectionChanged) OnSelectionChanged();
        return;
      default: return;
    }
    used = true;
    if (event->modifiers() & Qt::ShiftModifier)
      document_.ResizeSelected(dx, dy);
    else
      document_.MoveSelected(dx, dy);
  });
  // The base class ignores the key, which lets it travel on to the parent widgets.
  if (!used) QWidget::keyPressEvent(event);
}
