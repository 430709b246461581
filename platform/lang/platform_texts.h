#pragma once

#include "platform/lang/si_custom_lang.h"

// The platform's own texts (message box titles and buttons, dialogs of the
// controls), loaded once from the resource ":/platform/lang/platform.lang".
const TTextTable& PlatformTexts();
// One of them in the active language.
QString PlatformText(const QString& key);
