/*
 * Keeps the chosen font setting in one static string and builds the font from it at each call, so
 * a form that already took its font is not changed.
 */
#include "platform/ui/form_font.h"

#include <QApplication>
#include <QFontDatabase>

namespace {

// The settings file's choice; read by every form from the user-interface
// thread only.
QString& FontSetting() {
  static QString setting;
  return setting;
}

}  // namespace

// Trimming makes a setting of nothing but spaces count as empty.
void SetFormFontName(const QString& setting) { FontSetting() = setting.trimmed(); }

QFont FormFont() {
  QFont font = QApplication::font();
  const QString form = QString::fromLatin1(kFormFontFamily);
  const QString& setting = FontSetting();
  if (setting.isEmpty()) {
    font.setFamilies({form});
  } else if (setting.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0) {
    font.setFamilies({QFontDatabase::systemFont(QFontDatabase::TitleFont).family(), form});
  } else {
    font.setFamilies({setting, form});
  }
  return font;
}
