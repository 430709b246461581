#include "core/base/link_label.h"

#include <QMouseEvent>

TLinkLabel::TLinkLabel(QWidget* parent, const QString& name) : QLabel(parent) {
  if (!name.isEmpty()) setObjectName(name);
  setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press that was dragged off the label is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
}
