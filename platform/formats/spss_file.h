#pragma once

#include "platform/formats/export_file.h"
#include "platform/formats/export_writer.h"
#include "platform/formats/import_reader.h"

// SPSS data files through ReadStat: system files (.sav, .zsav) and portable
// files (.por) read, system files written.

// The cases as rows, named by their variables; numbers whose format is a
// date, time or date-time format as dates; missing values as null.
void ReadSpss(const TImportReadOptions& o, TImportGrid& grid);

// One variable per column, named after its title (made a valid SPSS name
// where it is not one, the title kept as the variable's label): numbers as
// numeric variables, dates and times as numeric variables of SPSS's date
// formats, everything else (logical values as "True"/"False") as UTF-8
// string variables as wide as their longest value.
void WriteSpss(TExportSource& source, const TExportOptions& o, TExportFile& file, const TExportProgress& progress,
               TExportResult& result);
