/*
 * Builds a small fixed-size progress window and keeps it painted while the work holds the thread.
 */
#include "platform/ui/pro_status.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/ui/form_font.h"

TfmProStatus::TfmProStatus(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmProStatus"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  QFont font = FormFont();
  font.setPixelSize(13);
  setFont(font);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ProgressBar1);
  setFixedSize(363, 34);
  // The centring needs the fixed size set first, as rect() is taken from it.
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TfmProStatus::Step(int position, const QString& caption) {
  ProgressBar1->setValue(position);
  if (!caption.isEmpty()) setWindowTitle(caption);
  repaint();
  // Handles pending paint and window events but holds back clicks and keys, which could otherwise
  // start another action in the middle of the running one.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
