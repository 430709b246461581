#pragma once

#include <QDialog>

class QProgressBar;

// The progress window: one progress bar, shown (not modally) while a
// database script or a long maintenance action runs on the same thread.
// Its owner moves the bar and sets the caption; Step lets it repaint.
class TfmProStatus : public QDialog {
  Q_OBJECT

 public:
  explicit TfmProStatus(QWidget* parent = nullptr);

  QProgressBar* ProgressBar1;

  // Sets the bar and the caption and paints them at once, as the work
  // gives the event loop no other chance.
  void Step(int position, const QString& caption = {});
};
