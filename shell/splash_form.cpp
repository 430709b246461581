/*
 * Shows a fixed-size gradient picture with two lines of text. Constructing it also sets the global
 * ProgramEdition, so it has to be made before anything that reads the edition.
 */
#include "shell/splash_form.h"

#include <QLinearGradient>
#include <QPainter>

#include "core/base/app_globals.h"
#include "core/base/program_environment.h"
#include "platform/ui/form_font.h"

TSplashForm::TSplashForm(const QString& programName, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashForm"));
  setFixedSize(355, 200);
  ProgramEdition = ProgramEditionFromFileName(programName);
}

void TSplashForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  fill.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
  p.fillRect(rect(), fill);
  QFont font = FormFont();
  font.setPixelSize(26);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  // Shifting the rectangles separates the centred lines: in the 200-pixel height this one centres
  // near 85 and the next near 125.
  p.drawText(rect().adjusted(0, 0, 0, -30), Qt::AlignCenter, QStringLiteral("Tillmora"));
  font.setPixelSize(14);
  font.setBold(false);
  p.setFont(font);
  p.drawText(rect().adjusted(0, 50, 0, 0), Qt::AlignCenter, QStringLiteral("Retailing System"));
}
