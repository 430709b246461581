#include "platform/lang/platform_texts.h"

#include <QtGlobal>

#include "platform/lang/si_lang_dispatcher.h"

static void InitPlatformResources() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(lang);
}

const TTextTable& PlatformTexts() {
  static const bool registered = (InitPlatformResources(), true);
  (void)registered;
  static const TTextTable table = TTextTable::Load(QStringLiteral(":/platform/lang/platform.lang"));
  return table;
}

QString PlatformText(const QString& key) {
  return PlatformTexts().Text(key, LangDispatcher().ActiveLanguage());
}
