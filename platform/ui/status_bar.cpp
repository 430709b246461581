/*
 * Builds a status bar out of labels and finds them again by object name, so no separate list of
 * panels is kept.
 */
#include "platform/ui/status_bar.h"

#include <QLabel>

#include "platform/rtl/exception.h"

TStatusBar::TStatusBar(QWidget* parent, const QString& name) : QStatusBar(parent) {
  setObjectName(name);
  setSizeGripEnabled(false);
}

QLabel* TStatusBar::AddPanel(const QString& name, int width) {
  auto* panel = new QLabel(this);
  panel->setObjectName(name);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  if (width > 0) panel->setFixedWidth(width);
  // Stretch 0 keeps a fixed panel at its width; 1 lets the panel grow.
  addPermanentWidget(panel, width > 0 ? 0 : 1);
  return panel;
}

QLabel* TStatusBar::Panel(const QString& name) const {
  // Gives null for an unknown name, which SetPanelText turns into an exception.
  return findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
}

void TStatusBar::SetPanelText(const QString& name, const QString& text) {
  QLabel* panel = Panel(name);
  if (!panel) throw Exception(u"Status bar has no panel \"" + name.toStdU16String() + u"\"");
  panel->setText(text);
}
