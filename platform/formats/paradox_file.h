#pragma once

#include "platform/formats/export_file.h"
#include "platform/formats/export_writer.h"
#include "platform/formats/import_reader.h"

// Paradox tables through pxlib: the records of a .db file, with the memo and
// BLOB values of the .mb file of the same name beside it. The primary
// index (.px) only orders the records and is not needed for either way.

// Every record of the table, typed; text in the table's own code page
// where it names one this system reads, else in o.CodePage.
void ReadParadox(const TImportReadOptions& o, TImportGrid& grid);

// A table of its own (no primary index): text columns as alpha fields as
// wide as their longest value (memo fields, with the .mb file, where that
// exceeds 255 bytes), numbers, logical values, dates, times and time
// stamps as such. The .mb file is written beside the table, whole or not
// at all, like the table itself.
void WriteParadox(TExportSource& source, const TExportOptions& o, TExportFile& file, const TExportProgress& progress,
                  TExportResult& result);
