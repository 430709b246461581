#pragma once

#include <QString>

// The resource path of an exchange window's text table ("backup" gives
// ":/exchange/backup.lang"), with the resources registered.
QString ExchangeTextTable(const char* Name);

// The user's documents folder, or the home folder where there is none:
// where the windows propose to put what they write.
QString DocumentsFolder();
