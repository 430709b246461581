#pragma once

#include <QString>

// The resource path of an accounting window's text table ("acstart" gives
// ":/accounting/acstart.lang"), with the resources registered.
QString AccountingTextTable(const char* Name);
