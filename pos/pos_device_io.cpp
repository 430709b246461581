#include "pos/pos_device_io.h"

#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "core/pro_inifile.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

QString ReadRetailing(TProInifile& profile, const QString& key) {
  profile.SetSection(QStringLiteral("RETAILING"));
  profile.SetEntry(key);
  profile.SetDefaultText(QString());
  return profile.Text().trimmed();
}

}  // namespace

QString SerialDevicePath(TProInifile& profile, const QString& portCode) {
  static const char* const kKeys[] = {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2"};
  static const char* const kDefaults[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                          "/dev/ttyS3", "/dev/lp0",   "/dev/lp1"};
  const QString code = portCode.trimmed();
  if (code.size() != 1 || code[0] < QLatin1Char('1') || code[0] > QLatin1Char('6')) {
    throw Exception(u"There is no device port " + code.toStdU16String());
  }
  const int index = code[0].unicode() - u'1';
  const QString path = ReadRetailing(profile, QString::fromLatin1(kKeys[index]));
  return path.isEmpty() ? QString::fromLatin1(kDefaults[index]) : path;
}

int PoleDisplayCodePage(TProInifile& profile, int language) {
  const QString text = ReadRetailing(profile, QStringLiteral("PoleDisplayCodePage"));
  const int page = StrToIntDef(text.toStdU16String(), 0);
  if (page > 0 && IsCodePageSupported(page)) return page;
  if (language == 2) return 950;
  if (language == 3) return 936;
  return 1252;
}

void SerialDevicePort::Open(const QString& portCode) {
  port_.Open(SerialDevicePath(profile_, portCode).toStdString());
}

void QtDrawerPrinter::PrintLine(const QString& text, const QString& fontName, int pointSize) {
  if (QPrinterInfo::defaultPrinter().isNull()) throw Exception(u"There is no default printer");
  QPrinter printer(QPrinterInfo::defaultPrinter());
  printer.setDocName(QStringLiteral("Cash Drawer"));
  QPainter painter;
  if (!painter.begin(&printer)) throw Exception(u"Printing to the default printer failed");
  painter.setFont(QFont(fontName, pointSize));
  painter.drawText(QPointF(0, painter.fontMetrics().ascent()), text);
  if (!painter.end()) throw Exception(u"Printing to the default printer failed");
}
