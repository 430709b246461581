// A cursor that shows a live query result stands on the source table
// itself: its row changes go straight to that table (with the query's
// conditions as the constraint when the cursor is constrained). What the
// binding adds is the row: the query's expressions over the table read the
// row the cursor is on, so it is handed over on every read.

#include "engine/execution/local_cursor.h"
#include "engine/execution/query_manager.h"
#include "engine/storage/object_managers.h"

void TVODLocalCursor::SetQueryManager(TVODQueryManager* Value) {
  if (FQueryManager == Value) return;
  if (FQueryManager != nullptr && FQueryManager->ResultCursor() == this) FQueryManager->SetResultCursor(nullptr);
  FQueryManager = Value;
  if (Value == nullptr) return;
  if (TVODLocalCursor* Previous = Value->ResultCursor(); Previous != nullptr && Previous != this)
    Previous->FQueryManager = nullptr;
  Value->SetResultCursor(this);
}

void TVODLocalCursor::UpdateLiveRow(TVODCursorRow& Row) {
  bool Live = false;
  if (FQueryManager != nullptr && FQueryManager->LiveResult()) {
    FQueryManager->SetLiveRow(Row.Values());
    Live = true;
  }
  for (TVODSchemaObjectManager* Manager : FViewManagers) {
    auto* View = dynamic_cast<TVODViewManager*>(Manager);
    if (View == nullptr) continue;
    auto* Query = dynamic_cast<TVODQueryManager*>(View->QueryManager());
    if (Query == nullptr || !Query->LiveResult()) continue;
    Query->SetLiveRow(Row.Values());
    Live = true;
  }
  if (Live && Row.Number() != 0) EvaluateGeneratedColumns(Row.Values());
}

bool TVODLocalCursor::LiveRowsChanged() {
  if (FQueryManager == nullptr || !FQueryManager->LiveResult()) return false;
  return FTableManager->GetColumns().HasGeneratedColumns();
}
