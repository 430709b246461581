#pragma once

#include <QString>
#include <QStringList>

#include "platform/formats/import_reader.h"

// Named data sources through unixODBC, the form "ADO data sources" take
// here. o.FileName names the source: a data source name as odbc.ini knows
// it ("Shop"), or a whole connection string ("DSN=Shop;UID=...",
// "Driver=SQLite3;Database=/path/shop.db"). o.TableName names one of the
// source's tables or views.

// The tables and views the source offers.
QStringList OdbcTableNames(const TImportReadOptions& o);

// Every row of the chosen table (the first one when none is named), named
// by its columns and typed by them. The table must be one the source
// lists; its name goes into the statement only through the driver's own
// identifier quoting.
void ReadOdbc(const TImportReadOptions& o, TImportGrid& grid);

// The connection string without its password, for what is kept on disk.
QString OdbcWithoutPassword(const QString& source);
