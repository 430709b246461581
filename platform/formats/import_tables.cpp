/*
 * Sends the request for table names to the reader of the chosen format; a format with no case here
 * yields an empty list.
 */
#include "platform/formats/access_file.h"
#include "platform/formats/docx_file.h"
#include "platform/formats/import_reader.h"
#include "platform/formats/odbc_source.h"

QStringList ImportTableNames(const TImportReadOptions& o) {
  switch (o.Format) {
    case TImportFormat::Access: return AccessTableNames(o);
    case TImportFormat::Odbc: return OdbcTableNames(o);
    case TImportFormat::Word: return DocxTableNames(o);
    default: return {};
  }
}
