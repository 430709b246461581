#pragma once

#include <QWidget>

// The borderless picture shown while the program starts. Creating it
// decides the edition (ProgramEdition) from the program's own file name.
class TSplashForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSplashForm(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
