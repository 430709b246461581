#pragma once

#include <QLabel>

// A label that runs a command when clicked, shown with the hand cursor:
// the page labels of the main window and the links of the about box.
class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr, const QString& name = {});

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
