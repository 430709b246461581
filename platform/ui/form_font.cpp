#include "platform/ui/form_font.h"

#include <QApplication>

QFont FormFont() {
  QFont font = QApplication::font();
  font.setFamilies({QString::fromLatin1(kFormFontFamily)});
  return font;
}
