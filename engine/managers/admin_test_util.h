/*
 * Builds keyed tables directly in the catalog, inserts rows through a table manager and turns the
 * stored rows into sorted text that tests can compare. AddKeyedTable has to run first, since the
 * other helpers work on a table that already exists. PutRow and Dump use a manager the caller has
 * opened, while DumpTable gets one by name and closes it itself.
 */
#pragma once

// A small shop for the administrative operations' tests: a keyed table with
// a BLOB column and a keyed table of lines, in a database of a session whose
// store "Files" is a folder below the configuration.

#include <map>
#include <string>
#include <vector>

#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/memory_stream.h"
#include "engine/managers/store_test_util.h"

namespace managers_test {

// A Length of 0 leaves the column's length unset, which suits types that have none.
struct ColumnSpec {
  const char16_t* Name;
  int32_t DataType;
  int32_t Length = 0;
};

// A base table whose first column is its primary key.
inline void AddKeyedTable(TVODLocalDatabaseManager& Database, const std::u16string& Name,
                          std::initializer_list<ColumnSpec> Columns) {
  TVODCatalogManager& Manager = *Database.CatalogManager();
  // Begun outside the try block, so the handler cancels only an update that really started.
  Manager.BeginUpdate();
  try {
    TVODCatalog& Catalog = *Database.Catalog();
    TVODSchema& Schema = *Catalog.DefaultSchema();
    std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(Database.SessionManager()->CurrentUser());
    // Ownership moves from the general pointer to a typed one, so the unfinished table is still
    // freed if a later step throws.
    auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
    Table->SetName(Name);
    Table->CreateSystemColumns();
    // Stays null until the first column is added, so Columns must hold at least one entry.
    TVODColumn* Key = nullptr;
    for (const ColumnSpec& Spec : Columns) {
      std::unique_ptr<TVODConfigObject> Part = Table->Columns().GetNewObject();
      auto* Column = static_cast<TVODColumn*>(Part.get());
      Column->SetName(Spec.Name);
      Column->SetDataType(Spec.DataType);
      if (Spec.Length > 0) Column->SetLength(Spec.Length);
      // Add takes over the object, so later steps use the pointer it returns and not Part.
      auto* Added = static_cast<TVODColumn*>(Table->Columns().Add(std::move(Part)));
      if (Key == nullptr) Key = Added;
    }
    Key->SetRequired(true);
    std::unique_ptr<TVODConfigObject> IndexMember = Table->Indexes().GetNewObject();
    auto* Index = static_cast<TVODIndex*>(IndexMember.get());
    Index->SetName(Name + u"Key");
    Index->SetIndexType(1);
    std::unique_ptr<TVODConfigObject> IndexColumn = Index->IndexColumns().GetNewObject();
    static_cast<TVODIndexColumn*>(IndexColumn.get())->SetSourceColumn(Key);
    Index->IndexColumns().Add(std::move(IndexColumn));
    // Index now refers to the member held by the table, which the constraint is linked to below.
    Index = static_cast<TVODIndex*>(Table->Indexes().Add(std::move(IndexMember)));
    std::unique_ptr<TVODConfigObject> ConstraintMember = Table->Constraints().GetNewObject();
    auto* Constraint = static_cast<TVODConstraint*>(ConstraintMember.get());
    Constraint->SetName(Name + u"Key");
    Constraint->SetConstraintType(1);
    std::unique_ptr<TVODConfigObject> ConstraintColumn = Constraint->ConstraintColumns()->GetNewObject();
    static_cast<TVODConstraintColumn*>(ConstraintColumn.get())->SetColumn(Key);
    Constraint->ConstraintColumns()->Add(std::move(ConstraintColumn));
    Constraint = static_cast<TVODConstraint*>(Table->Constraints().Add(std::move(ConstraintMember)));
    // Constraint and index refer to each other, so both must already be in the table before either
    // link is set.
    Constraint->SetEnforcingIndex(Index);
    Index->SetOwnerConstraint(Constraint);
    // The row size is taken from the columns, so this follows the last column added.
    Table->Columns().UpdateColumnLists();
    Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
    Table->SetBlobBlockSize(512);
    Table->SetPublishBlockSize(1024);
    Table->SetIndexPageSize(2048);
    // Room for 16 index pages of 2048 bytes, 32768 in total.
    Table->SetMaxIndexBufferSize(16 * 2048);
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->CheckForPrimaryKeyConstraint();
    Table->SetCheckSum();
    auto* Added = static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Table)));
    // Goes through Added because Table is empty after the move.
    Added->GrantDefaultPrivileges();
  } catch (...) {
    // Drops the half-built table and passes the original error on to the test.
    Manager.CancelUpdate();
    throw;
  }
  Manager.EndUpdate();
}

// Inserts one row: integers as given, a text for a BLOB column.
inline void PutRow(TVODTableManager& Table, std::initializer_list<std::pair<const char16_t*, int32_t>> Integers,
                   const char16_t* BlobColumn = nullptr, const std::string& Blob = {}) {
  RowBuffer Row(Table);
  for (const auto& [Column, Value] : Integers) Row[Column].SetAsInteger(Value);
  // Declared outside the if block so that the stream still exists when Insert runs.
  TVODMemoryStream Data(1);
  if (BlobColumn != nullptr) {
    Data.Write(Blob.data(), static_cast<int32_t>(Blob.size()));
    // Rewound so that the BLOB is read from its first byte.
    Data.SetPosition(0);
    Row[BlobColumn].SetAsBlob(Data);
  }
  int32_t Number = 0, Version = 0, Counter = 0;
  Table.Insert(*Row.Values, Number, Version, Counter);
}

// The live rows as "column=value" texts joined by ";" (BLOBs as their
// bytes), sorted, so two copies compare whatever their slot order.
inline std::vector<std::string> Dump(TVODTableManager& Table) {
  std::vector<std::string> Rows;
  // Done before the row count is read, so that the scan covers rows added through other managers.
  Table.CheckForChanges(false);
  Table.UnlockObject(ltRead);
  TVODColumns& Columns = Table.Table().Columns();
  // Row numbers start at 1 and the physical count is itself a valid number, hence the <=.
  for (int32_t Number = 1; Number <= Table.GetPhysicalRowCount(); ++Number) {
    RowBuffer Row(Table);
    // The status is looked at only after a successful fetch; slots with a status other than 0 are
    // left out.
    if (!Table.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
    Row.Values->SetRow(Row.Slot.get());
    std::string Text;
    // Starts at 1, so the column at position 0 never appears in the text.
    for (int32_t i = 1; i < Columns.Count(); ++i) {
      auto* Column = static_cast<TVODColumn*>(Columns.Objects(i));
      TVODValue& Value = *Row.Values->Items(i);
      Text += ToUtf8(Column->Name()) + "=";
      // Tested first so that a null BLOB and an empty one differ: "Notes=NULL;" against "Notes=;".
      if (Value.Null()) {
        Text += "NULL";
      } else if (IsBlob(Column->DataType(), Column->SubType())) {
        TVODMemoryStream* Blob = Value.AsBlob();
        // Appended with an explicit size, so zero bytes inside the BLOB are kept.
        if (Blob != nullptr) Text.append(reinterpret_cast<const char*>(Blob->Memory()), static_cast<size_t>(Blob->Size()));
      } else {
        Text += ToUtf8(Value.AsString());
      }
      Text += ";";
    }
    Rows.push_back(Text);
  }
  // The order is that of text, not of numbers: a row starting "ID=10;" comes before one starting
  // "ID=2;".
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// The rows are plain strings, so they stay usable after the manager is closed.
inline std::vector<std::string> DumpTable(TVODLocalDatabaseManager& Database, const std::u16string& Name) {
  auto& Manager = TableOf(Database, Name);
  std::vector<std::string> Rows = Dump(Manager);
  Manager.Close(false, true, true);
  return Rows;
}

}  // namespace managers_test
