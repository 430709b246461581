#pragma once

#include <QStringList>

#include "platform/formats/import_reader.h"

// Access databases (.mdb of Jet 3 and 4, .accdb) read through mdbtools.
// Nothing on this platform writes them.

// The user tables of the database, in its catalog's order.
QStringList AccessTableNames(const TImportReadOptions& o);

// The rows of the table o.TableName (the first user table when empty),
// named by its columns: numbers, dates, logical values and text typed as
// the table types them; binary columns as bytes; OLE objects left out.
void ReadAccess(const TImportReadOptions& o, TImportGrid& grid);
