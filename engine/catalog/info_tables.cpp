/*
 * Fills an empty base table with the layout of an information table, turning short calls such as
 * VarChar or Integer into fully set up column and index objects. The constructor sets buffer sizes
 * and system columns first, then the caller adds columns, and an index can follow once its column
 * exists. The table is borrowed by reference and must outlive the builder.
 */
#include "engine/catalog/info_tables.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"

namespace vod_info_tables {

TInfoTableBuilder::TInfoTableBuilder(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) : FTable(TableToUse) {
  // Without a catalog the table's own character set decides the smallest blob block size.
  const int32_t CharSet = CatalogToUse ? CatalogToUse->ConfigCharacterSet() : TableToUse.ConfigCharacterSet();
  FTable.SetBlobBlockSize(MinBlobBlockSize(CharSet));
  FTable.SetMaxRowBufferSize(4096);
  FTable.SetMaxIndexBufferSize(8192);
  FTable.SetMaxBlobBufferSize(4096);
  // A table that already has columns gets no second set of system columns.
  if (FTable.Columns().Count() == 0) FTable.CreateSystemColumns();
}

void TInfoTableBuilder::AddColumn(const std::u16string& Name, int32_t DataType, int32_t SubType, int32_t Length,
                                  int32_t Scale, bool IgnoreCase) {
  std::unique_ptr<TVODConfigObject> Member = FTable.Columns().GetNewObject();
  auto* Column = static_cast<TVODColumn*>(Member.get());
  Column->SetName(Name);
  Column->SetDataType(DataType);
  Column->SetSubType(SubType);
  // Zero for length or scale means the column keeps its default.
  if (Length > 0) Column->SetLength(Length);
  if (Scale > 0) Column->SetScale(Scale);
  if (IgnoreCase) Column->SetIgnoreCase(true);
  FTable.Columns().Add(std::move(Member));
}

void TInfoTableBuilder::VarChar(const std::u16string& Name, int32_t Length) { AddColumn(Name, 1, 0, Length, 0, true); }
void TInfoTableBuilder::Clob(const std::u16string& Name, bool IgnoreCase) { AddColumn(Name, 3, 150, 0, 0, IgnoreCase); }
void TInfoTableBuilder::Integer(const std::u16string& Name) { AddColumn(Name, 6, 0, 0, 0, false); }
void TInfoTableBuilder::Boolean(const std::u16string& Name) { AddColumn(Name, 4, 0, 0, 0, false); }
void TInfoTableBuilder::Decimal(const std::u16string& Name, int32_t Scale) { AddColumn(Name, 9, 0, 0, Scale, false); }
void TInfoTableBuilder::TimeStamp(const std::u16string& Name) { AddColumn(Name, 12, 0, 0, 0, false); }

void TInfoTableBuilder::Index(const std::u16string& ColumnName) {
  std::unique_ptr<TVODConfigObject> Member = FTable.Indexes().GetNewObject();
  auto* NewIndex = static_cast<TVODIndex*>(Member.get());
  NewIndex->SetName(ColumnName);
  std::unique_ptr<TVODConfigObject> IndexColumn = NewIndex->IndexColumns().GetNewObject();
  // The column is looked up now, by name, so it must have been added before this call.
  static_cast<TVODIndexColumn*>(IndexColumn.get())
      ->SetSourceColumn(static_cast<TVODColumn*>(FTable.Columns().FindByName(ColumnName, true)));
  // The index gets its column before it joins the table, so the table receives a complete index.
  NewIndex->IndexColumns().Add(std::move(IndexColumn));
  FTable.Indexes().Add(std::move(Member));
}

}  // namespace vod_info_tables
