#pragma once

// What the run-time managers of tables, views and routines call upward: the
// local session, the open database and the session's evaluator. The
// managers and execution layers implement these; storage only declares
// them, so that it links below both. Tests supply small fakes.
//
// Threads: every call comes from the session's own thread.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/foundation/digest.h"
// TVODRowLockProtocol: one enumeration for sessions and storage alike.
#include "engine/managers/base/session_manager.h"

class TVODBaseTable;
class TVODCompiledExpr;
class TVODCompressionManager;
class TVODConfigObject;
class TVODPrivilegedConfigObject;
class TVODFileManager;
class TVODJournal;
class TVODLockManager;
class TVODRowValues;
class TVODTableManager;
class TVODTableManagers;
class TVODTrigger;
class TVODValue;
class TVODVirtualTableManager;
class TVODViewManager;
class TVODViewQueryFactory;
class EVODException;

// The kind of row operation a check or trigger runs for.
enum TVODTableOperation : int32_t {
  toInsertRow = 0,
  toUpdateRow = 1,
  toDeleteRow = 2,
  toLoadRow = 3,
  toVerifyRow = 4,
};

// The session settings the row road reads.
struct TVODRowSettings {
  bool KeepTablesOpen = false;
  TVODRowLockProtocol RowLockProtocol = rpPessimistic;
  int32_t RowLockRetries = 15;
  int32_t RowLockWait = 100;  // milliseconds
  bool DetectRowChanges = false;
  bool FlushWrites = false;
  // The least index cache of a table, in bytes (the engine's setting); a
  // table's own larger size stands.
  int32_t MinimumIndexBufferSize = 0;
};

// The local session as storage sees it.
class TVODLocalSession {
 public:
  virtual ~TVODLocalSession() = default;

  virtual int32_t CharacterSet() = 0;
  virtual const TVODDigest& SignatureDigest() = 0;
  virtual bool ValidateSignature(const TVODDigest& Digest) { return Digest.Compare(SignatureDigest()); }
  virtual const TVODDigest& EncryptionPasswordDigest() = 0;
  virtual TVODCompressionManager& CompressionManager() = 0;
  virtual const TVODRowSettings& Settings() = 0;
  // The process, handle and name of the session (in-memory database paths).
  virtual std::u16string ProcessName() { return u""; }
  virtual int32_t SessionHandle() { return 0; }
  virtual std::u16string SessionName() { return u""; }
  // The engine's next time stamp (strictly increasing); update records are
  // stamped with it.
  virtual int64_t GetNextTimeStamp();

  // The current-user stack: triggers, views and routines run as the
  // configuration's system user.
  virtual void PushCurrentUser() {}
  virtual void SetSystemUserCurrent() {}
  virtual void PopCurrentUser() {}
  // 503 unless the current user holds Privilege on Object.
  virtual void CheckConfigPrivilege(TVODConfigObject& Object, int32_t Privilege,
                                    const std::u16string& OperationName) {
    (void)Object;
    (void)Privilege;
    (void)OperationName;
  }
  // The same check for an object known to carry grants. Row operations
  // make it once a row, so a session skips finding out again what kind of
  // object it is; one that does not override it checks as above.
  virtual void CheckPrivilegedObject(TVODPrivilegedConfigObject& Object, int32_t Privilege,
                                     const std::u16string& OperationName);
  // An error event in the log with the function code.
  virtual void LogException(const std::exception& Error, int32_t FunctionCode) {
    (void)Error;
    (void)FunctionCode;
  }

  // Progress of a whole-table pass; only the outermost start and end report.
  virtual void StartProgress() {}
  virtual void EndProgress() {}
  // False when the user asked to stop.
  virtual bool CheckProgressInterval(int32_t PercentDone) {
    (void)PercentDone;
    return true;
  }
  virtual bool SetProgress(int32_t PercentDone) {
    (void)PercentDone;
    return true;
  }
  virtual void StatusMessage(const std::u16string& Text, bool UserStatus) {
    (void)Text;
    (void)UserStatus;
  }
  virtual void LogMessage(const std::u16string& Text) { (void)Text; }
  // The status lines of a verify and of an alteration, passed to
  // StatusMessage: the start ("Verifying the table X - Text..."), the
  // failure ("The verify of the table X did not complete") and the end
  // ("The table X was verified successfully").
  enum TVODStatusState { ssStart, ssFailed, ssDone };
  virtual void VerifyStatusMessage(TVODStatusState State, TVODConfigObject& Object, const std::u16string& Text);
  virtual void AlterStatusMessage(TVODStatusState State, TVODConfigObject& Object, const std::u16string& Text);
  void AlterStatusMessage(TVODConfigObject& Object, const std::u16string& Text) {
    AlterStatusMessage(ssStart, Object, Text);
  }

  // Refills a configuration table from the configuration objects; nothing
  // while the configuration database is being created.
  virtual void PopulateConfigTable(TVODTableManager& TableManager) { (void)TableManager; }
  // The read of the configuration (of the log for "LogEvents") that a
  // loaded configuration table makes before use; a changed file marks the
  // tables not loaded.
  virtual void ReadConfigForTable(TVODTableManager& TableManager) { (void)TableManager; }
};

// One trigger run: what the body sees and what it asks for.
struct TVODTriggerCall {
  TVODTableOperation Operation = toInsertRow;
  TVODRowValues* OldValues = nullptr;
  TVODRowValues* NewValues = nullptr;
  // The failure an ERROR trigger handles, else null.
  const EVODException* Exception = nullptr;
  bool LoadingUpdates = false;
  // Answers of the body.
  bool Aborted = false;
  bool RetryAfterException = false;
};

// The session's evaluator as storage sees it: expressions of columns and
// constraints over one row, and trigger bodies.
class TVODLocalEvaluator {
 public:
  virtual ~TVODLocalEvaluator() = default;
  // Prepares and frees the values an expression's tokens hold.
  virtual void InitializeExpr(TVODCompiledExpr& Expr) { (void)Expr; }
  virtual void ResetExpr(TVODCompiledExpr& Expr) { (void)Expr; }
  // Evaluates Expr with RowValues as the context's current row and assigns
  // the result to Target.
  virtual void EvaluateInto(TVODCompiledExpr& Expr, TVODVirtualTableManager& Manager, TVODRowValues& RowValues,
                            TVODValue& Target) = 0;
  // A Boolean expression: -1 NULL, 0 False, 1 True.
  virtual int32_t EvaluateCondition(TVODCompiledExpr& Expr, TVODVirtualTableManager& Manager,
                                    TVODRowValues& RowValues) = 0;
  // Tests the trigger's condition and runs its body when it holds; true
  // when the body ran. The body's abort and retry requests come back in Call.
  virtual bool ExecuteTrigger(TVODTrigger& Trigger, TVODVirtualTableManager& Manager, TVODTriggerCall& Call) = 0;
};

// The open local database as storage sees it.
class TVODLocalDatabase {
 public:
  virtual ~TVODLocalDatabase() = default;

  virtual TVODLocalSession& Session() = 0;
  virtual TVODLocalEvaluator& Evaluator() = 0;
  virtual std::u16string DatabaseName() { return u""; }
  virtual bool SessionIsolation() { return false; }
  // The database's folder, without a trailing "/".
  virtual std::u16string GetDatabasePath() = 0;
  // Where temporary tables keep their files, without a trailing "/".
  virtual std::u16string GetTemporaryTablesPath() { return GetDatabasePath(); }
  // The file layer of a schema: the database's own for "Default" or no
  // name, none for a schema this database does not hold.
  virtual TVODFileManager* GetSchemaFileManager(const std::u16string& SchemaName) = 0;
  virtual TVODLockManager& LockManager() = 0;
  // The session's journal in this database (null: files are written
  // without one).
  virtual TVODJournal* Journal() { return nullptr; }
  // Rolls back dead writers' journals; true when any was put back.
  virtual bool RecoverHotJournals() { return false; }
  // Whether a session other than this one holds Table's write lock.
  virtual bool WriterHoldsTable(TVODBaseTable& Table) {
    (void)Table;
    return false;
  }
  // A note from recovery for the engine's log.
  virtual void ReportRecovery(const std::u16string& Text) { (void)Text; }
  virtual TVODTableManagers& TableManagers() = 0;
  // Compiles and frees the expressions of an object being opened and
  // closed (the session's parser and validater do the work).
  virtual void CompileObject(TVODConfigObject& Object);
  virtual void DecompileObject(TVODConfigObject& Object);
  // Whether the catalog file is encrypted (the database's EncryptedCatalog).
  virtual bool EncryptedCatalog() { return false; }
  // Makes the live query of a view; none before the execution layer is in.
  virtual TVODViewQueryFactory* ViewQueryFactory() { return nullptr; }
  // Refills an information-schema table from the catalog.
  virtual void PopulateInformationTable(TVODTableManager& TableManager) { (void)TableManager; }
  // Reads the catalog file once, so that a change by another process is
  // loaded.
  virtual void ReadCatalogSource() {}
};

// The query of a view, run for a live result (the execution layer's view
// query manager).
class TVODViewQuery {
 public:
  virtual ~TVODViewQuery() = default;
  virtual void Initialize() {}
  // Whether the result must be built.
  virtual bool CheckResult() { return true; }
  // The manager of the result: a table manager for a live result over one
  // table, or another view's manager.
  virtual TVODVirtualTableManager* ResultTableManager() = 0;
  virtual void CloseResultTable() {}
};

// Makes the query of a view; the execution layer installs it.
class TVODViewQueryFactory {
 public:
  virtual ~TVODViewQueryFactory() = default;
  virtual std::unique_ptr<TVODViewQuery> CreateViewQuery(TVODViewManager& Manager, bool WantConstrained) = 0;
};
