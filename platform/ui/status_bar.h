#pragma once

#include <QStatusBar>

class QLabel;

// A status bar of named panels of fixed width (the last one may stretch);
// each panel is a label whose objectName is the panel's name.
class TStatusBar : public QStatusBar {
 public:
  explicit TStatusBar(QWidget* parent = nullptr, const QString& name = {});

  // width in pixels; 0 stretches over the room left.
  QLabel* AddPanel(const QString& name, int width);
  QLabel* Panel(const QString& name) const;
  // Raises Exception for a panel the bar does not have.
  void SetPanelText(const QString& name, const QString& text);
};
