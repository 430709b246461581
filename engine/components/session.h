#pragma once

// The session component: one connection to the engine with its own log-in,
// configuration folder and local settings. Connecting starts the engine,
// makes a local session manager, hands it the component's settings, opens
// it under the process name (host name ":" process id) and logs in.
// Database components and datasets find their session by SessionName.
//
// Properties change only while disconnected; they reach the session
// manager at the next connect. Threads: the caller's; the database list
// has its own lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/components/engine.h"
#include "platform/data/params.h"

class TParams;
class TVODDatabase;
class TVODDatabaseManager;
class TVODQuery;
class TVODScript;
class TVODLocalSessionManager;
class TVODFileManager;
class TVODSessionManager;
class TVODStream;

enum TVODSessionType : uint8_t { stLocal, stRemote };
enum TVODRecordLockProtocol : uint8_t { lpPessimistic, lpOptimistic };

class TVODSession;
using TVODSessionNotifyEvent = std::function<void(TVODSession* Sender)>;
using TVODSessionLoginEvent =
    std::function<void(TVODSession* Sender, QString& UserName, QString& Password, bool& Continue)>;
using TVODSessionProgressEvent = std::function<void(TVODSession* Sender, int32_t PercentDone, bool& Continue)>;
using TVODSessionMessageEvent = std::function<void(TVODSession* Sender, const QString& Message)>;

// A database manager's transaction as every database component on it sees
// it: two components of one session on one database share it.
struct TVODTransactionInfo {
  bool Active = false;
  QStringList Tables;  // empty: every table
};

class TVODSession {
 public:
  // Owner groups components the way a form or data module does: an
  // automatic session name is unique among the sessions of one owner.
  explicit TVODSession(const void* Owner = nullptr);
  virtual ~TVODSession();
  TVODSession(const TVODSession&) = delete;
  TVODSession& operator=(const TVODSession&) = delete;

  QString Name;  // the component name an automatic session name is made from
  const void* Owner() const { return FOwner; }
  QString EngineVersion() const { return QString::fromLatin1(kEngineVersionText); }

  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // Connects first when needed.
  TVODSessionManager* Handle();
  TVODSessionManager* HandleIfConnected() const { return FHandle; }
  QString CurrentUser() const;
  // The server's handle of this session; 0 unless connected and remote.
  int32_t CurrentRemoteID() const;

  const QString& SessionName() const { return FSessionName; }
  void SetSessionName(const QString& Value);
  const QString& SessionDescription() const { return FSessionDescription; }
  void SetSessionDescription(const QString& Value) { SetText(FSessionDescription, Value); }
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  int32_t SessionNumber() const { return FSessionNumber; }
  TVODSessionType SessionType() const { return FSessionType; }
  void SetSessionType(TVODSessionType Value);

  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value) { SetFlag(FForceBufferFlush, Value); }
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { SetFlag(FKeepConnections, Value); }
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { SetFlag(FKeepTablesOpen, Value); }
  TVODRecordLockProtocol RecordLockProtocol() const { return FRecordLockProtocol; }
  void SetRecordLockProtocol(TVODRecordLockProtocol Value);
  int32_t RecordLockRetryCount() const { return FRecordLockRetryCount; }
  void SetRecordLockRetryCount(int32_t Value) { SetNumber(FRecordLockRetryCount, Value, 0); }
  int32_t RecordLockWaitTime() const { return FRecordLockWaitTime; }
  void SetRecordLockWaitTime(int32_t Value) { SetNumber(FRecordLockWaitTime, Value, 0); }
  bool RecordChangeDetection() const { return FRecordChangeDetection; }
  void SetRecordChangeDetection(bool Value) { SetFlag(FRecordChangeDetection, Value); }
  int32_t ProgressTimeInterval() const { return FProgressTimeInterval; }
  void SetProgressTimeInterval(int32_t Value) { SetNumber(FProgressTimeInterval, Value, 100); }
  const QString& LoginUser() const { return FLoginUser; }
  void SetLoginUser(const QString& Value) { SetText(FLoginUser, Value); }
  const QString& LoginPassword() const { return FLoginPassword; }
  void SetLoginPassword(const QString& Value) { SetSecret(FLoginPassword, Value); }

  // The Local* settings, copied from the default engine when the component
  // is made; they reach the session only with UseLocalSessionEngineSettings.
  const TVODEngineProperties& LocalSettings() const { return FLocal; }
  using P = TVODEngineProperties;
  TVODCharacterSet CharacterSet() const { return FLocal.CharacterSet; }
  void SetCharacterSet(TVODCharacterSet V);
  void SetLocalSignature(const QString& V) { SetSecret(FLocal.Signature, V); }
  void SetLocalEncryptionPassword(const QString& V) { SetSecret(FLocal.EncryptionPassword, V); }
  void SetLocalLargeFileSupport(bool V) { SetFlag(FLocal.LargeFileSupport, V); }
  void SetLocalStandardNullBehavior(bool V) { SetFlag(FLocal.StandardNullBehavior, V); }
  void SetLocalConfigMemory(bool V) { SetFlag(FLocal.ConfigMemory, V); }
  void SetLocalConfigPath(const QString& V) { SetText(FLocal.ConfigPath, V); }
  void SetLocalConfigName(const QString& V) { SetText(FLocal.ConfigName, V); }
  void SetLocalConfigExtension(const QString& V) { SetExtension(FLocal.ConfigExtension, V); }
  void SetLocalLockExtension(const QString& V) { SetExtension(FLocal.LockExtension, V); }
  void SetLocalLogExtension(const QString& V) { SetExtension(FLocal.LogExtension, V); }
  void SetLocalMaxLogFileSize(int32_t V) { SetNumber(FLocal.MaxLogFileSize, V, INT32_MIN); }
  void SetLocalLogCategories(TVODLogCategories V);
  void SetLocalCatalogName(const QString& V) { SetText(FLocal.CatalogName, V); }
  void SetLocalCatalogExtension(const QString& V) { SetExtension(FLocal.CatalogExtension, V); }
  void SetLocalBackupExtension(const QString& V) { SetExtension(FLocal.BackupExtension, V); }
  void SetLocalUpdateExtension(const QString& V) { SetExtension(FLocal.UpdateExtension, V); }
  void SetLocalTableExtension(const QString& V) { SetExtension(FLocal.TableExtension, V); }
  void SetLocalTableIndexExtension(const QString& V) { SetExtension(FLocal.TableIndexExtension, V); }
  void SetLocalTableBlobExtension(const QString& V) { SetExtension(FLocal.TableBlobExtension, V); }
  void SetLocalTablePublishExtension(const QString& V) { SetExtension(FLocal.TablePublishExtension, V); }
  void SetLocalTempTablesPath(const QString& V) { SetText(FLocal.TempTablesPath, V); }
  void SetLocalShowUserPasswords(bool V) { SetFlag(FLocal.ShowUserPasswords, V); }
  void SetLocalShowDatabaseCatalogInfo(bool V) { SetFlag(FLocal.ShowDatabaseCatalogInfo, V); }
  void SetLocalCacheModules(bool V) { SetFlag(FLocal.CacheModules, V); }

  TVODSessionLoginEvent OnLogin;
  TVODSessionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TVODSessionProgressEvent OnProgress;
  TVODSessionMessageEvent OnStatusMessage;
  TVODSessionMessageEvent OnLogMessage;

  // ----- store files (each needs a connected session)
  void SaveStoreFileToStream(const QString& StoreName, const QString& FileName, TVODStream& DestStream);
  void SaveStreamToStoreFile(const QString& StoreName, const QString& FileName, TVODStream& SourceStream);
  // The engine's CRC-32 of the whole stream.
  int32_t CalculateCRC32ForStream(TVODStream& Stream);

  // ----- Execute / ExecuteScript: SQL run on the "Configuration" database
  // The rows affected, run through Query's ExecSQL (a caller's query is
  // left pointed at this session and "Configuration"; without one a query
  // is made for the call). Params' values go in and come back by name. A
  // statement stopped through OnProgress changes nothing and raises the
  // framework's silent abort; the query's RowsAffected reads -1.
  int32_t Execute(const QString& SQL, TParams* Params = nullptr, TVODQuery* Query = nullptr);
  // A caller's Script is left pointed at this session and "Configuration"
  // and, when the script returns a cursor, open over it.
  void ExecuteScript(const QString& SQL, TParams* Params = nullptr, TVODScript* Script = nullptr);
  // ----- end Execute / ExecuteScript

  // ----- databases of the session
  TVODDatabase* OpenDatabase(const QString& DatabaseName);
  void CloseDatabase(TVODDatabase* Database);
  TVODDatabase* FindDatabase(const QString& DatabaseName);
  void GetDatabaseNames(QStringList& List);
  // Lists from the engine, each sorted without regard to case. They
  // connect first; any failure (a database that does not exist, a
  // connection that cannot be made) leaves the list empty and raises
  // nothing, the list being filled only when it is whole.
  // The databases of the configuration.
  void GetDatabases(QStringList& List);
  // The tables and the views of a database. DatabaseName is a database
  // component of this session ("dbKRV") or one of its databases
  // ("DefaultDB").
  void GetTableNames(const QString& DatabaseName, QStringList& List);
  // The stored procedures and functions of a database.
  void GetStoredProcNames(const QString& DatabaseName, QStringList& List);
  // Frees every temporary database component nobody references.
  void DropConnections();
  int32_t DatabaseCount();
  TVODDatabase* GetDatabase(int32_t Index);

  // Registration of database components (TVODDatabase calls these).
  void AddDatabase(TVODDatabase* Database);
  void RemoveDatabase(TVODDatabase* Database);
  // Frees a temporary component the session made.
  void FreeTemporary(TVODDatabase* Database);
  // The transaction of one of the session's database managers.
  TVODTransactionInfo& TransactionOf(TVODDatabaseManager* Manager);
  void ForgetTransaction(TVODDatabaseManager* Manager);

  // ----- remote sessions: the server a stRemote session connects to, and
  // its connection's events. The tuning values (compression, trace, time-
  // outs, ping) take effect at once on a connected remote session; the
  // others only while disconnected.
  struct RemoteProperties {
    QString Host;
    QString Address = QStringLiteral("127.0.0.1");
    int32_t Port = 12010;
    QString Service;
    bool Encryption = false;
    // Start as the engine's EncryptionPassword and Signature (copied when
    // the component is made); empty keeps what the engine manager has.
    QString EncryptionPassword;
    QString Signature;
    int32_t Compression = 0;
    bool Trace = false;
    int32_t ConnectionTimeout = 15;
    bool Ping = true;
    int32_t PingInterval = 60;
    int32_t Timeout = 180;
  };
  const RemoteProperties& Remote() const { return FRemote; }
  void SetRemoteHost(const QString& Value) { SetText(FRemote.Host, Value); }
  void SetRemoteAddress(const QString& Value) { SetText(FRemote.Address, Value); }
  void SetRemotePort(int32_t Value) { SetNumber(FRemote.Port, Value, 0); }
  void SetRemoteService(const QString& Value) { SetText(FRemote.Service, Value); }
  void SetRemoteEncryption(bool Value) { SetFlag(FRemote.Encryption, Value); }
  void SetRemoteEncryptionPassword(const QString& Value) { SetSecret(FRemote.EncryptionPassword, Value); }
  void SetRemoteSignature(const QString& Value) { SetSecret(FRemote.Signature, Value); }
  void SetRemoteCompression(int32_t Value);
  void SetRemoteTrace(bool Value);
  void SetRemoteConnectionTimeout(int32_t Value);
  void SetRemotePing(bool Value);
  void SetRemotePingInterval(int32_t Value);
  void SetRemoteTimeout(int32_t Value);
  std::function<void(TVODSession* Sender, bool& StayConnected)> OnRemoteTimeout;
  std::function<void(TVODSession* Sender, bool& Continue, bool& StopAsking)> OnRemoteReconnect;
  std::function<void(TVODSession* Sender, int32_t NumBytes, int32_t PercentDone)> OnRemoteSendProgress;
  std::function<void(TVODSession* Sender, int32_t NumBytes, int32_t PercentDone)> OnRemoteReceiveProgress;
  // One request or reply of a remote session, as its trace event sees it.
  struct TVODRemoteTrace {
    TDateTime DateTime;
    uint32_t ElapsedTime = 0;
    int32_t Compression = 0;
    int32_t FunctionCode = 0;
    QString FunctionName;
    int32_t ResultCode = 0;
    int32_t Size = 0;
    QString Info;
  };
  TVODRemoteTrace RemoteSessionTrace;
  std::function<void(TVODSession* Sender, const TVODRemoteTrace& Trace)> OnRemoteTrace;
  // A procedure of the server's engine: RemoteParams go with it and its
  // output parameters come back into them. A local session refuses it.
  TParams RemoteParams;
  void CallRemoteProcedure(const QString& NameOfProcedure);
  // Empty, 0 or nothing for a local session.
  QString GetRemoteServerName();
  QString GetRemoteServerDescription();
  QString GetRemoteServerVersion();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();

  // The engine instance is going away: disconnect and forget it.
  void EngineGone();
  // The files of the session's own databases (the in-memory and system
  // ones keep the engine's), when set before the session connects: a test
  // hands in the file layer's fault seam to fail a write where it chooses.
  // Not owned.
  TVODFileManager* DatabaseFiles = nullptr;

  // The unit's "Default" session: components bound to it keep its name
  // when it goes, since it is made again on first use.
  bool IsDefault() const { return FDefault; }
  void SetDefault() { FDefault = true; }

 protected:
  virtual void DoBeforeConnect();
  virtual void DoAfterConnect();
  virtual void DoBeforeDisconnect();
  virtual void DoAfterDisconnect();
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const QString& Message);
  virtual void DoLogMessage(const QString& Message);
  // The local session manager a connect uses; not yet opened.
  virtual TVODLocalSessionManager* CreateLocalSessionManager(TVODEngineManager* Engine);

 private:
  void Connect();
  void Disconnect();
  void DropHandle(bool Raise);
  void PassSettings(TVODLocalSessionManager& Manager);
  void CheckClosed();
  void CheckConnected();
  // Runs Work on the session manager with the component's progress, status
  // and log events bound to it.
  void WithEvents(const std::function<void(TVODSessionManager&)>& Work);
  void SetText(QString& Field, const QString& Value);
  void SetSecret(QString& Field, const QString& Value);
  void SetExtension(QString& Field, const QString& Value);
  void SetFlag(bool& Field, bool Value);
  void SetNumber(int32_t& Field, int32_t Value, int32_t Minimum);
  void UpdateAutoSessionName();
  // Remote sessions: the manager a stRemote connect uses, and the tuning
  // values passed on at once while connected.
  TVODSessionManager* CreateRemoteSessionManager(TVODEngineManager* Engine);
  void ApplyRemoteTuning();
  RemoteProperties FRemote;

  const void* FOwner;
  TVODSessionManager* FHandle = nullptr;
  std::recursive_mutex FDatabaseSection;
  std::vector<TVODDatabase*> FDatabases;
  std::vector<std::unique_ptr<TVODDatabase>> FTemporaries;
  std::map<TVODDatabaseManager*, TVODTransactionInfo> FTransactions;
  bool FDestroying = false;
  bool FDefault = false;
  bool FEngineGone = false;
  bool FKeepConnections = true;
  bool FKeepTablesOpen = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  QString FSessionName;
  QString FSessionDescription;
  int32_t FSessionNumber = -1;
  int32_t FProgressTimeInterval = 1000;
  bool FForceBufferFlush = false;
  TVODRecordLockProtocol FRecordLockProtocol = lpPessimistic;
  int32_t FRecordLockRetryCount = 15;
  int32_t FRecordLockWaitTime = 100;
  bool FRecordChangeDetection = false;
  QString FLoginUser;
  QString FLoginPassword;
  TVODSessionType FSessionType = stLocal;
  TVODEngineProperties FLocal;
};
