#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

struct TImportReadOptions;

// A legacy workbook checked before libfreexl opens it. The library sizes
// each sheet's cell table by the sheet's DIMENSION record and fills it at
// once: a 6 KB file claiming 65,536 rows of 256 columns takes 270 MB. So
// the workbook stream is found in its compound file here and every
// DIMENSION record is held to the cell, row and column bounds and to what
// a file of its size can hold, before the library allocates anything.
//
// EImportError: "strEOutOfMemory" for a sheet past the bounds,
// "strEInvalidFileFormat" for a compound file or record chain that is
// damaged (chains that loop or leave the file, a stream larger than the
// file). Nothing is sized by a count from the file before it is checked
// against the file's bytes.
void CheckLegacyWorkbook(const QByteArray& bytes, const TImportReadOptions& options);

// The workbook stream ("Workbook", or "Book" of older versions) of a
// compound file; exposed for the tests.
QByteArray LegacyWorkbookStream(const QByteArray& bytes, const QString& fileName);
