#pragma once

// The database component: an alias for one database of a session.
// Datasets name the alias (DatabaseName); the component names the engine
// database (Database) and its session (SessionName). Opening it opens the
// database through the session manager and keeps the database manager.
//
// A session holds one database manager per engine database, so two
// components of a session on the same database share that manager and its
// one transaction: InTransaction, StartTransaction, Commit and Rollback of
// either act on it.
//
// The program brackets multi-table changes as start, work, commit and, on
// any exception, rollback and raise again. A StartTransaction that failed
// leaves no transaction; the Rollback that follows does nothing until the
// next successful start, so the caller raises the error that counts.

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/rtl/variant.h"

class TDataSet;
class TParams;
class TVODQuery;
class TVODScript;
class TVODDatabaseManager;
class TVODSession;
class TVODDatabase;

using TVODDatabaseNotifyEvent = std::function<void(TVODDatabase* Sender)>;

class TVODDatabase {
 public:
  // The session owns the component when given; otherwise it belongs to the
  // "Default" session.
  explicit TVODDatabase(TVODSession* OwnerSession = nullptr);
  virtual ~TVODDatabase();
  TVODDatabase(const TVODDatabase&) = delete;
  TVODDatabase& operator=(const TVODDatabase&) = delete;

  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  TVODDatabaseManager* Handle() const { return FHandle; }
  TVODSession* Session() const { return FSession; }

  const QString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const QString& Value);
  const QString& Database() const { return FDatabase; }
  void SetDatabase(const QString& Value);
  const QString& SessionName() const { return FSessionName; }
  void SetSessionName(const QString& Value);
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value);
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  int32_t RefCount() const { return FRefCount; }
  void SetRefCount(int32_t Value) { FRefCount = Value; }

  // ----- transactions
  bool InTransaction() const;
  // No table names: every table. Timeout -1 waits without limit.
  virtual void StartTransaction(const QStringList& Tables = {}, int32_t Timeout = -1);
  // Each element must be text: "Invalid table name passed to
  // StartTransaction in position %s" otherwise.
  void StartTransaction(const std::vector<Variant>& Tables, int32_t Timeout);
  virtual void Commit(bool ForceFlush = true);
  virtual void Rollback();
  bool TableInTransaction(const QString& TableName);
  const QStringList& TransactionTables() const;

  // ----- Execute / ExecuteScript: as the session's, on this alias after
  // opening the component.
  int32_t Execute(const QString& SQL, TParams* Params = nullptr, TVODQuery* Query = nullptr);
  void ExecuteScript(const QString& SQL, TParams* Params = nullptr, TVODScript* Script = nullptr);
  // ----- end Execute / ExecuteScript

  // ----- datasets bound to the component
  void RegisterClient(TDataSet* DataSet);
  void UnRegisterClient(TDataSet* DataSet);
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  TDataSet* GetDataSet(int32_t Index) const { return FDataSets.at(static_cast<size_t>(Index)); }
  void CloseDataSets();

  // Another component of the session with this alias: an unreferenced
  // temporary one is freed, any other is an error.
  void ValidateName(const QString& Name);

  TVODDatabaseNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

  // The session is going away: the component is closed already and
  // forgets it (and its name, unless it is the "Default" session).
  void SessionGone(bool KeepSessionName);

 private:
  void DoConnect();
  void DoDisconnect();
  // Finds the session by SessionName (GetSessionByName when connecting)
  // and registers with it.
  void BindSession(bool Connecting);
  void CheckOpen() const;
  void CheckClosed() const;
  QString Quoted() const { return FDatabaseName; }

  bool FKeepConnection = true;
  bool FTemporary = false;
  int32_t FRefCount = 0;
  TVODDatabaseManager* FHandle = nullptr;
  // Set by a StartTransaction that failed, cleared by one that succeeded.
  bool FStartFailed = false;
  TVODSession* FSession = nullptr;
  QString FSessionName;
  QString FDatabaseName;
  QString FDatabase;
  std::vector<TDataSet*> FDataSets;
  bool FDestroying = false;
};
