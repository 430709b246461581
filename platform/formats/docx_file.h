#pragma once

#include <QStringList>

#include "platform/formats/import_reader.h"

// The tables of Word documents (.docx: Office Open XML). A cell's text is
// its paragraphs joined by line breaks; a cell spanning several grid
// columns is followed by empty ones, so the columns stay in line; a table
// inside a cell gives its text to that cell.

// "Table1", "Table2", ...: the document's tables in order.
QStringList DocxTableNames(const TImportReadOptions& o);

// The rows of the table named by o.TableName (the first when empty).
void ReadDocx(const TImportReadOptions& o, TImportGrid& grid);
