#pragma once

// The report engine's own texts (preview window, cancel dialog, messages,
// "Page n of N") in the three interface languages.

#include <QString>

#include "platform/lang/text_table.h"

const TTextTable& ReportTexts();
// A text in a language (1, 2, 3); 0 is the interface language.
QString ReportText(const QString& key, int language = 0);
