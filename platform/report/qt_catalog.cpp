#include "platform/report/qt_catalog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "platform/lang/text_table.h"

void UseQtTranslations(int language) {
  static std::unique_ptr<QTranslator> installed;
  static int current = langEnglish;
  if (language == current && (installed || language == langEnglish)) return;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  current = language;
  const char* catalog = language == langTraditional  ? "qtbase_zh_TW"
                        : language == langSimplified ? "qtbase_zh_CN"
                                                     : nullptr;
  if (!catalog) return;
  auto t = std::make_unique<QTranslator>();
  // A missing catalog leaves Qt's texts in English; the print still works.
  if (t->load(QLatin1String(catalog), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(t.get());
    installed = std::move(t);
  }
}
