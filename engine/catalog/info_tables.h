#pragma once

#include <cstdint>
#include <string>

class TVODBaseTable;
class TVODCatalog;

namespace vod_info_tables {

// Describes a system information table on an (empty) base table: the
// hidden row identifier first, the small block and buffer sizes every
// information table uses, then the columns and single-column indexes in
// the order they are asked for.
class TInfoTableBuilder {
 public:
  TInfoTableBuilder(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

  // VARCHAR(Length) with the ignore-case flag.
  void VarChar(const std::u16string& Name, int32_t Length);
  void Clob(const std::u16string& Name, bool IgnoreCase = false);
  void Integer(const std::u16string& Name);
  void Boolean(const std::u16string& Name);
  void Decimal(const std::u16string& Name, int32_t Scale);
  void TimeStamp(const std::u16string& Name);
  // A plain index named like the column it covers.
  void Index(const std::u16string& ColumnName);

 private:
  void AddColumn(const std::u16string& Name, int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale,
                 bool IgnoreCase);

  TVODBaseTable& FTable;
};

}  // namespace vod_info_tables
