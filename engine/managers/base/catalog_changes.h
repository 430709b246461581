#pragma once

// The changes to a database's catalog that the statements on catalog
// objects ask of an open database: creating, altering, dropping, renaming
// tables, views, indexes, triggers, functions and procedures, emptying a
// table, switching triggers, and the session's temporary tables.
//
// Creating and altering come in three calls so that the caller can fill
// the object in between: Begin checks, starts the catalog update and hands
// out the object to fill (a new one not yet in any list, or the existing
// one); End stores it and ends the update; Cancel throws the changes away
// and cancels the update. After a successful Begin the caller makes
// exactly one End or Cancel call (TVODCatalogChangeScope does it); a Begin
// that fails has already cancelled. A new object handed out by Begin stays
// owned by the database until End takes it into its list or Cancel frees
// it.
//
// Errors: the database's guard errors (402, 403, 404), 502 and 503 with
// the operation's text, and the catalog's own errors (not found, system
// object, dependencies, rename).

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "engine/foundation/dropped_errors.h"

class TVODBaseTable;
class TVODFunction;
class TVODIndex;
class TVODProcedure;
class TVODTrigger;
class TVODView;
class TVODVirtualTable;

class TVODCatalogChanges {
 public:
  virtual ~TVODCatalogChanges() = default;

  // ----- tables
  virtual TVODBaseTable* BeginCreateTable(const std::u16string& NewTableName) = 0;
  virtual void EndCreateTable(TVODBaseTable* NewTable) = 0;
  virtual void CancelCreateTable(TVODBaseTable* NewTable) = 0;
  // SessionScope: CREATE TEMPORARY TABLE; otherwise a table the engine
  // makes for itself (query results, cached updates).
  virtual TVODBaseTable* BeginCreateTemporaryTable(const std::u16string& TableName, bool SessionScope) = 0;
  virtual void EndCreateTemporaryTable(TVODBaseTable* NewTable) = 0;
  virtual void CancelCreateTemporaryTable(TVODBaseTable* NewTable) = 0;
  virtual void RemoveTemporaryTable(TVODBaseTable* ExistingTable) = 0;
  // The existing table; the caller fills a working copy made by
  // CreateMaintenanceTable and hands both to End or Cancel.
  virtual TVODBaseTable* BeginAlterTable(const std::u16string& ExistingTableName) = 0;
  virtual TVODBaseTable* CreateMaintenanceTable(TVODBaseTable& ExistingTable) = 0;
  virtual void EndAlterTable(TVODBaseTable* ExistingTable, TVODBaseTable* NewTable) = 0;
  virtual void CancelAlterTable(TVODBaseTable* ExistingTable, TVODBaseTable* NewTable) = 0;
  virtual void DropTable(const std::u16string& TableName) = 0;
  virtual void RenameTable(const std::u16string& ExistingTableName, const std::u16string& NewTableName) = 0;
  // False when the run was stopped through the progress callback.
  virtual bool EmptyTable(const std::u16string& ExistingTableName, bool IgnoreConstraints) = 0;

  // ----- views
  virtual TVODView* BeginCreateView(const std::u16string& NewViewName) = 0;
  virtual void EndCreateView(TVODView* NewView) = 0;
  virtual void CancelCreateView(TVODView* NewView) = 0;
  virtual TVODView* BeginAlterView(const std::u16string& ExistingViewName) = 0;
  virtual void EndAlterView(TVODView* ExistingView) = 0;
  virtual void CancelAlterView(TVODView* ExistingView) = 0;
  virtual void DropView(const std::u16string& ViewName) = 0;
  virtual void RenameView(const std::u16string& ExistingViewName, const std::u16string& NewViewName) = 0;

  // ----- indexes (of tables and views)
  virtual TVODIndex* BeginCreateIndex(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                                      const std::u16string& NewIndexName) = 0;
  virtual void EndCreateIndex(TVODVirtualTable* ExistingTable, TVODIndex* NewIndex) = 0;
  virtual void CancelCreateIndex(TVODVirtualTable* ExistingTable, TVODIndex* NewIndex) = 0;
  virtual TVODIndex* BeginAlterIndex(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                                     const std::u16string& ExistingIndexName) = 0;
  virtual void EndAlterIndex(TVODVirtualTable* ExistingTable, TVODIndex* ExistingIndex) = 0;
  virtual void CancelAlterIndex(TVODVirtualTable* ExistingTable, TVODIndex* ExistingIndex) = 0;
  virtual void DropIndex(const std::u16string& TableName, const std::u16string& IndexName) = 0;
  virtual void RenameIndex(const std::u16string& TableName, const std::u16string& ExistingIndexName,
                           const std::u16string& NewIndexName) = 0;

  // ----- triggers
  virtual TVODTrigger* BeginCreateTrigger(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                                          const std::u16string& NewTriggerName) = 0;
  virtual void EndCreateTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* NewTrigger) = 0;
  virtual void CancelCreateTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* NewTrigger) = 0;
  virtual TVODTrigger* BeginAlterTrigger(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                                         const std::u16string& ExistingTriggerName) = 0;
  virtual void EndAlterTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* ExistingTrigger) = 0;
  virtual void CancelAlterTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* ExistingTrigger) = 0;
  virtual void DropTrigger(const std::u16string& TableName, const std::u16string& TriggerName) = 0;
  virtual void RenameTrigger(const std::u16string& TableName, const std::u16string& ExistingTriggerName,
                             const std::u16string& NewTriggerName) = 0;
  // Only this session's catalog in memory changes; nothing is written.
  virtual void EnableTrigger(const std::u16string& TableName, const std::u16string& TriggerName) = 0;
  virtual void DisableTrigger(const std::u16string& TableName, const std::u16string& TriggerName) = 0;
  virtual void EnableTriggers(const std::u16string& TableName) = 0;
  virtual void DisableTriggers(const std::u16string& TableName) = 0;

  // ----- functions and procedures
  virtual TVODFunction* BeginCreateFunction(const std::u16string& NewFunctionName) = 0;
  virtual void EndCreateFunction(TVODFunction* NewFunction) = 0;
  virtual void CancelCreateFunction(TVODFunction* NewFunction) = 0;
  virtual TVODFunction* BeginAlterFunction(const std::u16string& ExistingFunctionName) = 0;
  virtual void EndAlterFunction(TVODFunction* ExistingFunction) = 0;
  virtual void CancelAlterFunction(TVODFunction* ExistingFunction) = 0;
  virtual void DropFunction(const std::u16string& FunctionName) = 0;
  virtual void RenameFunction(const std::u16string& ExistingFunctionName, const std::u16string& NewFunctionName) = 0;
  virtual TVODProcedure* BeginCreateProcedure(const std::u16string& NewProcedureName) = 0;
  virtual void EndCreateProcedure(TVODProcedure* NewProcedure) = 0;
  virtual void CancelCreateProcedure(TVODProcedure* NewProcedure) = 0;
  virtual TVODProcedure* BeginAlterProcedure(const std::u16string& ExistingProcedureName) = 0;
  virtual void EndAlterProcedure(TVODProcedure* ExistingProcedure) = 0;
  virtual void CancelAlterProcedure(TVODProcedure* ExistingProcedure) = 0;
  virtual void DropProcedure(const std::u16string& ProcedureName) = 0;
  virtual void RenameProcedure(const std::u16string& ExistingProcedureName,
                               const std::u16string& NewProcedureName) = 0;

  // ----- privileges on tables, views, procedures and functions
  // ObjectType: 0 table, 1 view, 2 procedure, 3 function. Privilege 11
  // (All) grants or revokes every privilege of the object's kind.
  virtual void GrantObjectPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                                    int32_t ObjectType, int32_t Privilege) = 0;
  virtual void RevokeObjectPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                                     int32_t ObjectType, int32_t Privilege) = 0;

  // An error event in the session's log with the function code.
  virtual void LogCatalogChangeFailure(const std::exception& Error, int32_t FunctionCode) = 0;
};

// Ends what a Begin call started on every way out: End when the caller
// says so, Cancel otherwise (a failing Cancel never hides the first error).
class TVODCatalogChangeScope {
 public:
  explicit TVODCatalogChangeScope(std::function<void()> CancelCall) : FCancel(std::move(CancelCall)) {}
  ~TVODCatalogChangeScope() {
    if (!FDone && FCancel) {
      try {
        FCancel();
      } catch (...) {
        // A destructor cannot raise, and the failure that left the change
        // unfinished is already on its way.
        NoteDroppedError("TVODCatalogChangeScope");
      }
    }
  }
  TVODCatalogChangeScope(const TVODCatalogChangeScope&) = delete;
  TVODCatalogChangeScope& operator=(const TVODCatalogChangeScope&) = delete;

  // Runs the End call; a failing End has cancelled already, so nothing is
  // cancelled twice.
  void End(const std::function<void()>& EndCall) {
    FDone = true;
    EndCall();
  }

 private:
  std::function<void()> FCancel;
  bool FDone = false;
};
