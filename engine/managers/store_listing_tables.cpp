/*
 * Fills a table with one row for each file of a store that matches a mask. The three loaders
 * differ in mask and columns: each hands EachFile a callback, and EachFile opens the store,
 * refreshes its file list, runs the callback on each file and closes the store again. The callback
 * builds a TNewRow, sets values by column name and inserts it; without Insert nothing reaches the
 * table.
 */
#include "engine/managers/store_listing_tables.h"

#include <functional>

#include "engine/catalog/columns.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/vod_value.h"
#include "engine/managers/admin_support.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/local_store_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"

namespace {

// One new row of Target, its values set by column name.
class TNewRow {
 public:
  // The values work on the row held in FSlot and are cleared before use. FSlot is declared before
  // FValues, so it is destroyed after it and the values do not outlive their row.
  explicit TNewRow(TVODTableManager& Target)
      : FTarget(Target),
        FSlot(Target.CreateNewRow()),
        FValues(*Target.GetRowsetManager(), Target.Table().Columns(), false) {
    FValues.SetRow(FSlot.get());
    FValues.Clear();
  }
  // Looks the column up by name and uses its position as the index, so the loaders do not depend
  // on column order.
  TVODValue& operator[](const char16_t* Column) {
    return *FValues.Items(static_cast<TVODColumn*>(FTarget.Table().Columns().FindByName(Column, true))->Position());
  }
  void Insert() {
    int32_t Number = 0, Version = 0, Counter = 0;
    FTarget.Insert(FValues, Number, Version, Counter);
  }

 private:
  TVODTableManager& FTarget;
  std::unique_ptr<TVODRowsetRow> FSlot;
  TVODRowsetRowValues FValues;
};

// An empty text is stored as NULL, so a header field that could not be read shows as NULL and not
// as an empty string.
void SetText(TVODValue& Value, const std::u16string& Text) {
  if (Text.empty())
    Value.SetNull(true);
  else
    Value.SetAsString(Text);
}

// One table name per line. An entry is cut at its first tab, so "Items", a tab and more text gives
// "Items"; without a tab, find returns npos and the whole entry is kept.
std::u16string TableNames(const TVODStoreFile& File) {
  std::u16string Names;
  for (const std::u16string& Entry : File.Tables) {
    if (!Names.empty()) Names += u"\r\n";
    Names += Entry.substr(0, Entry.find(u'\t'));
  }
  return Names;
}

void EachFile(TVODLocalSessionManager& Session, const std::u16string& StoreName, const std::u16string& Mask,
              const std::function<void(TVODStoreFile&)>& Row) {
  if (StoreName.empty()) return;
  TVODLocalStoreManager& Store = OpenLocalStore(Session, StoreName);
  // The store is closed even when the refresh or a row fails. The files belong to the store's
  // list, so Row must be done with its file when it returns.
  RunFinally(
      [&] {
        Store.RefreshFiles(Mask);
        for (int32_t i = 0; i < Store.FilesList().NumStoreFiles(); ++i) Row(*Store.FilesList().StoreFiles(i));
      },
      [&] { CloseLocalStore(Session, Store); });
}

void HeaderRow(TNewRow& Row, const TVODStoreFile& File, const std::u16string& Extension) {
  // Drops the extension by length alone, relying on the mask to have matched it: with 4 characters
  // of extension, a name of 8 keeps its first 4. A shorter name is kept whole, as the unsigned
  // subtraction would wrap.
  const size_t Cut = File.Name.size() >= Extension.size() ? File.Name.size() - Extension.size() : File.Name.size();
  Row[u"Name"].SetAsString(File.Name.substr(0, Cut));
  SetText(Row[u"Description"], File.Description);
  SetText(Row[u"DatabaseName"], File.DatabaseName);
  SetText(Row[u"DatabasePath"], File.DatabasePath);
  Row[u"CreatedOn"].SetAsTimeStamp(File.CreatedOn);
  SetText(Row[u"CreatedBy"], File.CreatedBy);
  Row[u"CompressionLevel"].SetAsInteger(File.CompressionLevel);
  Row[u"Size"].SetAsLargeInt(File.Size);
  Row[u"NumTables"].SetAsInteger(File.NumTables());
  SetText(Row[u"Tables"], TableNames(File));
}

}  // namespace

void LoadBackupsTable(TVODLocalSessionManager& Session, const std::u16string& StoreName, TVODTableManager& Target) {
  const std::u16string Extension = Session.Settings().BackupExtension();
  EachFile(Session, StoreName, u"*" + Extension, [&](TVODStoreFile& File) {
    TNewRow Row(Target);
    HeaderRow(Row, File, Extension);
    Row[u"IncludesCatalog"].SetAsBoolean(File.IncludesCatalog);
    Row[u"CatalogVersion"].SetAsCurrency(File.CatalogVersion);
    Row.Insert();
  });
}

void LoadUpdatesTable(TVODLocalSessionManager& Session, const std::u16string& StoreName, TVODTableManager& Target) {
  const std::u16string Extension = Session.Settings().UpdateExtension();
  EachFile(Session, StoreName, u"*" + Extension, [&](TVODStoreFile& File) {
    TNewRow Row(Target);
    HeaderRow(Row, File, Extension);
    Row.Insert();
  });
}

void LoadFilesTable(TVODLocalSessionManager& Session, const std::u16string& StoreName, TVODTableManager& Target) {
  EachFile(Session, StoreName, u"*.*", [&](TVODStoreFile& File) {
    TNewRow Row(Target);
    Row[u"Name"].SetAsString(File.Name);
    Row[u"CreatedOn"].SetAsTimeStamp(File.CreatedOn);
    Row[u"ModifiedOn"].SetAsTimeStamp(File.ModifiedOn);
    Row[u"Size"].SetAsLargeInt(File.Size);
    Row.Insert();
  });
}
