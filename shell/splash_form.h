#pragma once

#include <QWidget>

// The borderless picture shown while the program starts. Creating it
// decides the edition (ProgramEdition) from the name the program was
// started by ("qvs" or "krv", StartedAs()).
class TSplashForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSplashForm(const QString& programName, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
