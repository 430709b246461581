#pragma once

// The page of the designer: every band of the report and of its
// sub-reports, one under the other, drawn to scale with their components.
// A click selects (Ctrl or Shift adds to the selection), a drag moves, the
// square at a selected component's lower right corner resizes, the lower
// edge of a band changes its height, and with a kind chosen to add, a
// click puts a new component there. Arrow keys move the selection one grid
// step, with Shift they resize it.

#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/report_designer/design_document.h"

class TDesignPage : public QWidget {
  Q_OBJECT

 public:
  explicit TDesignPage(TDesignDocument& document, QWidget* parent = nullptr);

  // Pixels per millimetre.
  double Scale() const { return scale_; }
  void SetZoom(double percent);
  bool ShowGrid() const { return showGrid_; }
  void SetShowGrid(bool show);
  // The kind the next click adds; none for selecting.
  void SetPendingKind(std::optional<TComponentKind> kind) { pending_ = kind; }
  std::optional<TComponentKind> PendingKind() const { return pending_; }
  // Band captions in the interface language.
  void SetLanguage(int language);

  // Where things are drawn, in the widget's pixels (tests drive the mouse
  // with them).
  struct TStrip {
    TBandRef Band;
    QString Caption;
    QRectF Area;  // the band itself, under its caption
  };
  void Rebuild();
  const std::vector<TStrip>& Strips() const { return strips_; }
  const TStrip* StripAt(QPointF p) const;
  std::optional<QRectF> ComponentRect(const QString& name) const;
  // The band last clicked, where pasting goes.
  const TBandRef& CurrentBand() const { return current_; }

  // Told when the selection changes by the mouse or the keyboard.
  std::function<void()> OnSelectionChanged;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class TDrag { None, Move, Resize, BandHeight };
  QString ComponentAt(QPointF p) const;
  QPointF ToMm(const TStrip& strip, QPointF p) const;
  void DrawComponent(QPainter& painter, const TReportComponent& c, const QRectF& r) const;

  TDesignDocument& document_;
  double scale_ = 96 / 25.4;
  bool showGrid_ = true;
  int language_ = 1;
  std::optional<TComponentKind> pending_;
  std::vector<TStrip> strips_;
  TBandRef current_;
  double width_ = 0;
  // The drag under way.
  TDrag drag_ = TDrag::None;
  QString dragName_;
  int dragStrip_ = -1;
  QPointF dragStart_;
  QRectF dragRect_;  // the component's rectangle in mm at the start
  double dragOffsetX_ = 0, dragOffsetY_ = 0;
};
