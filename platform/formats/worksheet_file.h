#pragma once

#include "platform/formats/export_file.h"
#include "platform/formats/export_writer.h"
#include "platform/formats/import_reader.h"

// Lotus 1-2-3 and Quattro Pro worksheets, one family of records. They are
// read through libwps (Lotus .wks, .wk1, .wk3, .wk4, .123; Quattro .wq1,
// .wq2, .wb1, .wb2, .wb3, .qpw) and written by our own record writer as the
// DOS worksheets every later version still opens: .wk1 (1-2-3 release 2)
// and .wq1 (Quattro Pro for DOS).

// The sheet named by o.SheetName (the first when empty) as a grid: labels
// as text, numbers, and numbers shown as dates as dates. The text of the
// old formats is in o.CodePage (UTF-8 reads as Windows-1252).
void ReadWorksheet(const TImportReadOptions& o, TImportGrid& grid);

enum class TWorksheetKind : uint8_t { Lotus, Quattro };

// A sheet of 256 columns by 8192 rows at most, text in o.CodePage (1252 for
// UTF-8), a Quattro label 255 bytes at most: EExportError for a listing
// that does not fit, naming what does not.
void WriteWorksheet(TWorksheetKind kind, TExportSource& source, const TExportOptions& o, TExportFile& file,
                    const TExportProgress& progress, TExportResult& result);
