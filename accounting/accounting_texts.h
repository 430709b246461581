#pragma once

#include <QString>

class TTextTable;

// The resource path of an accounting window's text table ("acstart" gives
// ":/accounting/acstart.lang"), with the resources registered.
QString AccountingTextTable(const char* Name);

// A printing window's texts: the words every print dialog shares (its
// buttons, pop-up menu and report captions), then the window's own table,
// whose keys win.
TTextTable AccountingPrintTexts(const char* Name);
