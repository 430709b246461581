#pragma once

#include <QString>

// The resource path of an exchange window's text table ("backup" gives
// ":/exchange/backup.lang"), with the resources registered.
QString ExchangeTextTable(const char* Name);
