#pragma once

// The engine component: every TVODEngine of a process fronts one engine
// instance, which owns the engine manager, the values of the engine
// properties while the engine is stopped, the registry of session
// components and the engine's events. Starting copies the properties into
// the engine manager's settings and opens it; stopping disconnects every
// session component and closes it. While started no property changes, so
// the settings in use always equal the properties.
//
// The instance lives while at least one engine component does. The
// "Default" engine and session components are made on first use
// (DefaultEngine, DefaultSession) and freed by FreeDefaultComponents.
//
// Threads: starting, stopping and property changes come from one thread;
// the session registry has its own lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/managers/base/engine_manager.h"
#include "platform/data/db_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

class TVODEngine;
class TVODServerProcedure;
class TVODServerProcedureRequest;
class TVODSession;

enum TVODEngineType : uint8_t { etClient, etServer };
using TVODLogCategories = TSet<TVODLogCategory>;
enum TVODServerSessionEventType : uint8_t { seOpen, seConnect, seLogin, seLogout, seDisconnect, seClose };

inline constexpr char kEngineVersionText[] = "2.24 Build 3";

using TVODNotifyEvent = std::function<void(TVODEngine* Sender)>;

// A session of a server engine as OnServerSessionEvent sees it. A session
// the server runs for itself (its log and jobs) counts as connected, with
// no address.
struct TVODServerSession {
  int32_t ID = 0;  // the session's handle
  QString Name;
  QString Description;
  TDateTime Created;
  TDateTime LastConnected;
  bool Connected = false;
  bool Encrypted = false;
  QString Address;
  QString UserName;
  QString ProcessName;
};

// The server events run on the server's threads. UserObject is the
// session's own: what the handler leaves there stays with the session.
using TVODServerSessionEvent = std::function<void(TVODEngine* Sender, TVODServerSessionEventType EventType,
                                                  const TVODServerSession& Session, void*& UserObject)>;
// AllowLogin comes in True; clearing it refuses the log-in.
using TVODServerSessionLoginEvent =
    std::function<void(TVODEngine* Sender, const QString& UserName, const QString& UserPassword,
                       const QString& ProcessName, int32_t ThreadID, Currency ReleaseNumber, int32_t BuildNumber,
                       bool& AllowLogin)>;
// A client's CallRemoteProcedure: the handler reads the procedure's name
// and input parameters and sets its output parameters.
using TVODEngineServerProcedureEvent = std::function<void(TVODEngine* Sender, TVODServerProcedure& ServerProcedure)>;

// What a start copies into the engine manager (and what a session copies
// from the default engine when it is made).
struct TVODEngineProperties {
  TVODEngineType EngineType = etClient;
  bool UseLocalSessionEngineSettings = false;
  QString Signature;
  QString EncryptionPassword;
  bool LargeFileSupport = false;
  bool ExclusiveFileAccess = false;
  TVODCharacterSet CharacterSet = csUnicode;
  bool StandardNullBehavior = true;
  bool ConfigMemory = false;
  QString ConfigPath;
  QString ConfigName;
  QString ConfigExtension;
  QString LockExtension;
  QString LogExtension;
  int32_t MaxLogFileSize = 1048576;
  TVODLogCategories LogCategories{lcInformation, lcWarning, lcError};
  QString CatalogName;
  QString CatalogExtension;
  QString BackupExtension;
  QString UpdateExtension;
  QString TableExtension;
  QString TableIndexExtension;
  QString TableBlobExtension;
  QString TablePublishExtension;
  QString TempTablesPath;
  bool ShowUserPasswords = true;
  bool ShowDatabaseCatalogInfo = true;
  bool CacheModules = false;
  QString ServerName = QStringLiteral("VODSrvr");
  QString ServerDescription = QStringLiteral("ZodadudAV Server");
  QString ServerAddress;
  int32_t ServerPort = 12010;
  int32_t ServerThreadCacheSize = 10;
  QString ServerEncryptionPassword;
  bool ServerEncryptedOnly = false;
  int32_t ServerSessionTimeout = 180;
  int32_t ServerDeadSessionInterval = 30;
  int32_t ServerDeadSessionExpiration = 300;
  int32_t ServerMaxDeadSessions = 64;
  // Connections not yet logged in: how many at once, and seconds each may
  // take to log in.
  int32_t ServerMaxLoginConnections = 64;
  int32_t ServerLoginTimeout = 30;
  // Local only until the host opens the server up; an empty list refuses
  // every address.
  QStringList ServerAuthorizedAddresses{QStringLiteral("127.0.0.1")};
  QStringList ServerBlockedAddresses;
  bool ServerRunJobs = true;
  QString ServerJobCategory;
};

class TVODLocalExecution;
class TVODEngineInstance {
 public:
  // Makes the engine manager and sets every property to its default.
  TVODEngineInstance();
  // Stops, then frees the session components the engine made and lets go
  // of the others.
  ~TVODEngineInstance();
  TVODEngineInstance(const TVODEngineInstance&) = delete;
  TVODEngineInstance& operator=(const TVODEngineInstance&) = delete;

  // The live instance; none while no engine component exists.
  static TVODEngineInstance* Current();

  TVODEngineManager* Handle() const { return FHandle.get(); }
  const TVODEngineProperties& Properties() const { return FProperties; }
  bool Active() const { return FHandle->Opened(); }
  void SetActive(bool Value);
  bool StoreActive = true;
  bool ServerTrace = false;

  // Back to the defaults (the engine manager's own setting values).
  void Reset();

  // Writers: an equal value is ignored; otherwise the engine must be
  // stopped; extensions and numbers are adjusted as they are stored.
  void SetText(QString TVODEngineProperties::*Field, const QString& Value);
  void SetSecret(QString TVODEngineProperties::*Field, const QString& Value);
  void SetExtension(QString TVODEngineProperties::*Field, const QString& Value);
  void SetFlag(bool TVODEngineProperties::*Field, bool Value);
  // Values below Minimum are stored as Minimum.
  void SetNumber(int32_t TVODEngineProperties::*Field, int32_t Value, int32_t Minimum);
  void SetCharacterSet(TVODCharacterSet Value);
  void SetLogCategories(TVODLogCategories Value);
  void SetEngineType(TVODEngineType Value);
  void SetServerJobCategory(const QString& Value);
  void SetAddresses(QStringList TVODEngineProperties::*Field, const QStringList& Value);

  // The names of the settings in the order a start writes them.
  static std::vector<const char*> StartSettingNames();

  // Events, each with the engine component that assigned it.
  struct Notify {
    TVODEngine* Sender = nullptr;
    TVODNotifyEvent Handler;
  };
  Notify BeforeStart, AfterStart, BeforeStop, AfterStop;
  // Drops the events a component assigned (it is going away).
  void ForgetSender(TVODEngine* Sender);

  // ----- server events: assigned from the host's thread at any time,
  // called on the server's threads while the engine is a started server.
  void SetOnServerSessionEvent(TVODEngine* Sender, TVODServerSessionEvent Handler);
  void SetOnServerSessionLogin(TVODEngine* Sender, TVODServerSessionLoginEvent Handler);
  void SetOnServerProcedure(TVODEngine* Sender, TVODEngineServerProcedureEvent Handler);
  // What the server engine manager's callbacks come to. Nothing happens
  // without a handler; a login without one is allowed.
  void DoServerSessionEvent(TVODServerSessionEventType EventType, const TVODServerSession& Session,
                            void*& UserObject);
  bool DoServerSessionLogin(const QString& UserName, const QString& UserPassword, const QString& ProcessName,
                            int32_t ThreadID, Currency ReleaseNumber, int32_t BuildNumber);
  void DoServerProcedure(TVODServerProcedureRequest& Request);

  // ----- session registry
  void AddSession(TVODSession* Session);
  void RemoveSession(TVODSession* Session);
  int32_t SessionCount();
  TVODSession* GetSession(int32_t Index);
  TVODSession* FindSession(const QString& SessionName);
  TVODSession* GetSessionByName(const QString& SessionName);
  void GetSessionNames(QStringList& List);
  TVODSession* OpenSession(const QString& SessionName);
  int32_t AllocateSessionNumber();
  void ReleaseSessionNumber(int32_t Number);

  [[noreturn]] static void StartedError();
  [[noreturn]] static void NotStartedError();

  // How the engine manager is made; tests put a failing one here.
  static std::function<std::unique_ptr<TVODEngineManager>()> EngineManagerFactory;

 private:
  void CheckStopped();
  void Start();
  void Stop();
  void CopySettings();
  void Fire(const Notify& Event);
  // server engine: the manager of an engine type, and the server's settings
  std::unique_ptr<TVODEngineManager> MakeEngineManager(TVODEngineType Type);
  void CopyServerSettings();
  // Points a server engine manager's callbacks at this instance.
  void BindServerEvents();

  // Local execution (statements, scripts, cursors): it must outlive the
  // engine manager's sessions, so it is declared first and freed last.
  std::unique_ptr<TVODLocalExecution> FExecution;
  // Remote sessions for remote stores: outlives the engine manager too.
  std::unique_ptr<TVODRemoteSessionFactory> FRemoteSessions;
  // The server events, read by the server's threads: declared before the
  // engine manager, so they outlive every thread it runs.
  std::mutex FServerEventSection;
  template <class Fn>
  struct ServerHandler {
    TVODEngine* Sender = nullptr;
    Fn Handler;
  };
  ServerHandler<TVODServerSessionEvent> FOnServerSessionEvent;    // under FServerEventSection
  ServerHandler<TVODServerSessionLoginEvent> FOnServerSessionLogin;  // under FServerEventSection
  ServerHandler<TVODEngineServerProcedureEvent> FOnServerProcedure;  // under FServerEventSection
  std::unique_ptr<TVODEngineManager> FHandle;
  TVODEngineProperties FProperties;
  std::recursive_mutex FSessionSection;
  std::vector<TVODSession*> FSessions;
  std::vector<bool> FSessionNumbers;
  // Session components OpenSession made; freed with the instance.
  std::vector<std::unique_ptr<TVODSession>> FOwnedSessions;
};

class TVODEngine {
 public:
  TVODEngine();
  ~TVODEngine();
  TVODEngine(const TVODEngine&) = delete;
  TVODEngine& operator=(const TVODEngine&) = delete;

  TVODEngineInstance& Instance() const { return *TVODEngineInstance::Current(); }
  TVODEngineManager* Handle() const { return Instance().Handle(); }
  const TVODEngineProperties& Properties() const { return Instance().Properties(); }

  bool Active() const { return Instance().Active(); }
  void SetActive(bool Value) { Instance().SetActive(Value); }
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  QString EngineVersion() const { return QString::fromLatin1(kEngineVersionText); }
  bool StoreActive() const { return Instance().StoreActive; }
  void SetStoreActive(bool Value) { Instance().StoreActive = Value; }

  using P = TVODEngineProperties;
  TVODEngineType EngineType() const { return Properties().EngineType; }
  void SetEngineType(TVODEngineType V) { Instance().SetEngineType(V); }
  bool UseLocalSessionEngineSettings() const { return Properties().UseLocalSessionEngineSettings; }
  void SetUseLocalSessionEngineSettings(bool V) { Instance().SetFlag(&P::UseLocalSessionEngineSettings, V); }
  QString Signature() const { return Properties().Signature; }
  void SetSignature(const QString& V) { Instance().SetSecret(&P::Signature, V); }
  QString EncryptionPassword() const { return Properties().EncryptionPassword; }
  void SetEncryptionPassword(const QString& V) { Instance().SetSecret(&P::EncryptionPassword, V); }
  bool LargeFileSupport() const { return Properties().LargeFileSupport; }
  void SetLargeFileSupport(bool V) { Instance().SetFlag(&P::LargeFileSupport, V); }
  bool ExclusiveFileAccess() const { return Properties().ExclusiveFileAccess; }
  void SetExclusiveFileAccess(bool V) { Instance().SetFlag(&P::ExclusiveFileAccess, V); }
  TVODCharacterSet CharacterSet() const { return Properties().CharacterSet; }
  void SetCharacterSet(TVODCharacterSet V) { Instance().SetCharacterSet(V); }
  bool StandardNullBehavior() const { return Properties().StandardNullBehavior; }
  void SetStandardNullBehavior(bool V) { Instance().SetFlag(&P::StandardNullBehavior, V); }
  bool ConfigMemory() const { return Properties().ConfigMemory; }
  void SetConfigMemory(bool V) { Instance().SetFlag(&P::ConfigMemory, V); }
  QString ConfigPath() const { return Properties().ConfigPath; }
  void SetConfigPath(const QString& V) { Instance().SetText(&P::ConfigPath, V); }
  QString ConfigName() const { return Properties().ConfigName; }
  void SetConfigName(const QString& V) { Instance().SetText(&P::ConfigName, V); }
  QString ConfigExtension() const { return Properties().ConfigExtension; }
  void SetConfigExtension(const QString& V) { Instance().SetExtension(&P::ConfigExtension, V); }
  QString LockExtension() const { return Properties().LockExtension; }
  void SetLockExtension(const QString& V) { Instance().SetExtension(&P::LockExtension, V); }
  QString LogExtension() const { return Properties().LogExtension; }
  void SetLogExtension(const QString& V) { Instance().SetExtension(&P::LogExtension, V); }
  int32_t MaxLogFileSize() const { return Properties().MaxLogFileSize; }
  void SetMaxLogFileSize(int32_t V) {
    Instance().SetNumber(&P::MaxLogFileSize, V, TVODEngineManagerSettings::kMinimumLogFileSize);
  }
  TVODLogCategories LogCategories() const { return Properties().LogCategories; }
  void SetLogCategories(TVODLogCategories V) { Instance().SetLogCategories(V); }
  QString CatalogName() const { return Properties().CatalogName; }
  void SetCatalogName(const QString& V) { Instance().SetText(&P::CatalogName, V); }
  QString CatalogExtension() const { return Properties().CatalogExtension; }
  void SetCatalogExtension(const QString& V) { Instance().SetExtension(&P::CatalogExtension, V); }
  QString BackupExtension() const { return Properties().BackupExtension; }
  void SetBackupExtension(const QString& V) { Instance().SetExtension(&P::BackupExtension, V); }
  QString UpdateExtension() const { return Properties().UpdateExtension; }
  void SetUpdateExtension(const QString& V) { Instance().SetExtension(&P::UpdateExtension, V); }
  QString TableExtension() const { return Properties().TableExtension; }
  void SetTableExtension(const QString& V) { Instance().SetExtension(&P::TableExtension, V); }
  QString TableIndexExtension() const { return Properties().TableIndexExtension; }
  void SetTableIndexExtension(const QString& V) { Instance().SetExtension(&P::TableIndexExtension, V); }
  QString TableBlobExtension() const { return Properties().TableBlobExtension; }
  void SetTableBlobExtension(const QString& V) { Instance().SetExtension(&P::TableBlobExtension, V); }
  QString TablePublishExtension() const { return Properties().TablePublishExtension; }
  void SetTablePublishExtension(const QString& V) { Instance().SetExtension(&P::TablePublishExtension, V); }
  QString TempTablesPath() const { return Properties().TempTablesPath; }
  void SetTempTablesPath(const QString& V) { Instance().SetText(&P::TempTablesPath, V); }
  bool ShowUserPasswords() const { return Properties().ShowUserPasswords; }
  void SetShowUserPasswords(bool V) { Instance().SetFlag(&P::ShowUserPasswords, V); }
  bool ShowDatabaseCatalogInfo() const { return Properties().ShowDatabaseCatalogInfo; }
  void SetShowDatabaseCatalogInfo(bool V) { Instance().SetFlag(&P::ShowDatabaseCatalogInfo, V); }
  bool CacheModules() const { return Properties().CacheModules; }
  void SetCacheModules(bool V) { Instance().SetFlag(&P::CacheModules, V); }
  QString ServerName() const { return Properties().ServerName; }
  void SetServerName(const QString& V) { Instance().SetText(&P::ServerName, V); }
  QString ServerDescription() const { return Properties().ServerDescription; }
  void SetServerDescription(const QString& V) { Instance().SetText(&P::ServerDescription, V); }
  QString ServerAddress() const { return Properties().ServerAddress; }
  void SetServerAddress(const QString& V) { Instance().SetText(&P::ServerAddress, V); }
  int32_t ServerPort() const { return Properties().ServerPort; }
  void SetServerPort(int32_t V) { Instance().SetNumber(&P::ServerPort, V, INT32_MIN); }
  int32_t ServerThreadCacheSize() const { return Properties().ServerThreadCacheSize; }
  void SetServerThreadCacheSize(int32_t V) { Instance().SetNumber(&P::ServerThreadCacheSize, V, 1); }
  QString ServerEncryptionPassword() const { return Properties().ServerEncryptionPassword; }
  void SetServerEncryptionPassword(const QString& V) { Instance().SetSecret(&P::ServerEncryptionPassword, V); }
  bool ServerEncryptedOnly() const { return Properties().ServerEncryptedOnly; }
  void SetServerEncryptedOnly(bool V) { Instance().SetFlag(&P::ServerEncryptedOnly, V); }
  int32_t ServerSessionTimeout() const { return Properties().ServerSessionTimeout; }
  void SetServerSessionTimeout(int32_t V) { Instance().SetNumber(&P::ServerSessionTimeout, V, 60); }
  int32_t ServerDeadSessionInterval() const { return Properties().ServerDeadSessionInterval; }
  void SetServerDeadSessionInterval(int32_t V) { Instance().SetNumber(&P::ServerDeadSessionInterval, V, 30); }
  int32_t ServerDeadSessionExpiration() const { return Properties().ServerDeadSessionExpiration; }
  void SetServerDeadSessionExpiration(int32_t V) { Instance().SetNumber(&P::ServerDeadSessionExpiration, V, 10); }
  int32_t ServerMaxDeadSessions() const { return Properties().ServerMaxDeadSessions; }
  void SetServerMaxDeadSessions(int32_t V) { Instance().SetNumber(&P::ServerMaxDeadSessions, V, 1); }
  int32_t ServerMaxLoginConnections() const { return Properties().ServerMaxLoginConnections; }
  void SetServerMaxLoginConnections(int32_t V) { Instance().SetNumber(&P::ServerMaxLoginConnections, V, 1); }
  int32_t ServerLoginTimeout() const { return Properties().ServerLoginTimeout; }
  void SetServerLoginTimeout(int32_t V) { Instance().SetNumber(&P::ServerLoginTimeout, V, 1); }
  QStringList ServerAuthorizedAddresses() const { return Properties().ServerAuthorizedAddresses; }
  void SetServerAuthorizedAddresses(const QStringList& V) { Instance().SetAddresses(&P::ServerAuthorizedAddresses, V); }
  QStringList ServerBlockedAddresses() const { return Properties().ServerBlockedAddresses; }
  void SetServerBlockedAddresses(const QStringList& V) { Instance().SetAddresses(&P::ServerBlockedAddresses, V); }
  bool ServerRunJobs() const { return Properties().ServerRunJobs; }
  void SetServerRunJobs(bool V) { Instance().SetFlag(&P::ServerRunJobs, V); }
  QString ServerJobCategory() const { return Properties().ServerJobCategory; }
  void SetServerJobCategory(const QString& V) { Instance().SetServerJobCategory(V); }

  void SetBeforeStart(TVODNotifyEvent E) { Instance().BeforeStart = {this, std::move(E)}; }
  void SetAfterStart(TVODNotifyEvent E) { Instance().AfterStart = {this, std::move(E)}; }
  void SetBeforeStop(TVODNotifyEvent E) { Instance().BeforeStop = {this, std::move(E)}; }
  void SetAfterStop(TVODNotifyEvent E) { Instance().AfterStop = {this, std::move(E)}; }
  void SetOnServerSessionEvent(TVODServerSessionEvent E) { Instance().SetOnServerSessionEvent(this, std::move(E)); }
  void SetOnServerSessionLogin(TVODServerSessionLoginEvent E) {
    Instance().SetOnServerSessionLogin(this, std::move(E));
  }
  void SetOnServerProcedure(TVODEngineServerProcedureEvent E) { Instance().SetOnServerProcedure(this, std::move(E)); }

  int32_t GetSessionCount() { return Instance().SessionCount(); }
  TVODSession* GetSession(int32_t Index) { return Instance().GetSession(Index); }
  TVODSession* FindSession(const QString& Name) { return Instance().FindSession(Name); }
  TVODSession* GetSessionByName(const QString& Name) { return Instance().GetSessionByName(Name); }
  void GetSessionNames(QStringList& List) { Instance().GetSessionNames(List); }
  TVODSession* OpenSession(const QString& Name) { return Instance().OpenSession(Name); }
  // The operating system's temporary folder (not the property).
  QString GetTempTablesPath() const;

  // Server information: each needs a started engine; a client engine
  // answers 0, -1 or False.
  TDateTime GetServerUTCDateTime();
  int64_t GetServerUpTime();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

  // ----- SQL literals (EConvertError with the reader's text on bad text)
  static QString QuotedSQLStr(const QString& Value);
  static QString DateToSQLStr(TDateTime Value);
  static TDateTime SQLStrToDate(const QString& Value);
  static QString TimeToSQLStr(TDateTime Value, bool MilitaryTime = true);
  static TDateTime SQLStrToTime(const QString& Value);
  static QString DateTimeToSQLStr(TDateTime Value, bool MilitaryTime = true);
  static TDateTime SQLStrToDateTime(const QString& Value);
  static QString YearMonthIntervalToSQLStr(int32_t Value, TVODYearMonthIntervalType IntervalType);
  static int32_t SQLStrToYearMonthInterval(const QString& Value, TVODYearMonthIntervalType IntervalType);
  static QString DayTimeIntervalToSQLStr(int64_t Value, TVODDayTimeIntervalType IntervalType);
  static int64_t SQLStrToDayTimeInterval(const QString& Value, TVODDayTimeIntervalType IntervalType);
  static QString BooleanToSQLStr(bool Value);
  static bool SQLStrToBoolean(const QString& Value);
  static QString FloatToSQLStr(double Value);
  static double SQLStrToFloat(const QString& Value);
  static QString CurrToSQLStr(Currency Value, int32_t Scale = 0);
  static Currency SQLStrToCurr(const QString& Value);
  static QString BinaryToSQLStr(const Variant::Bytes& Value);
  static Variant::Bytes SQLStrToBinary(const QString& Value);

  // The engine's part codes of the interval types.
  static int32_t YearMonthPartCode(TVODYearMonthIntervalType IntervalType);
  static int32_t DayTimePartCode(TVODDayTimeIntervalType IntervalType);
};

// Made on first use; live until FreeDefaultComponents.
TVODEngine* DefaultEngine();
TVODSession* DefaultSession();
// Frees the "Default" session and engine; with no other engine component
// left the instance goes too, and the next use starts afresh.
void FreeDefaultComponents();
bool IsDefaultSession(const TVODSession* Session);
