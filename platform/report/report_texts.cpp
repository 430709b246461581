#include "platform/report/report_texts.h"

#include "platform/lang/si_lang_dispatcher.h"

static void InitReportResources() { Q_INIT_RESOURCE(report); }

const TTextTable& ReportTexts() {
  static const bool registered = (InitReportResources(), true);
  (void)registered;
  static const TTextTable table = TTextTable::Load(QStringLiteral(":/platform/report/report.lang"));
  return table;
}

QString ReportText(const QString& key, int language) {
  if (!IsValidLanguage(language)) language = LangDispatcher().ActiveLanguage();
  return ReportTexts().Text(key, language);
}
