/*
 * Runs a local session: it builds the configuration with its lock, log and journal, opens
 * databases and stores through their managers, and keeps track of the current user. Open goes
 * through Initialize, which builds the objects, and DoOpen, which opens the files; Close goes back
 * through Logout, DoClose and Uninitialize. The managers hold plain pointers to one another, so
 * they are built and freed in a fixed order. The configuration calls back into the session when
 * objects are removed, catalogs are read or modules are loaded. The "Configuration" database is
 * made on first use, not at open. Failures of logging in or out and of opening databases or stores
 * are logged and then passed on.
 */
#include "engine/managers/local_session_manager.h"

#include <cstdlib>
#include <cstring>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/type_objects.h"
#include "engine/catalog/users.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/file_journal.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_execution.h"
#include "engine/managers/local_session_services.h"
#include "engine/sql/dml_builder.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "engine/storage/table_manager.h"
#include "platform/rtl/text.h"

namespace {

// Fills the template's %s places from Args in order and throws. Being marked noreturn, it lets the
// compiler treat code after a call as unreachable.
[[noreturn]] void Raise(int32_t Code, std::u16string_view Template, const std::vector<std::u16string>& Args) {
  throw EVODException(Code, FormatEngineText(Template, Args));
}

struct TypeRow {
  const char16_t* Name;
  const char16_t* Description;
  int32_t DataType;
  int32_t SubType;
};

// For the interval rows SubType is a sum of one bit per unit: year 4 and month 2 under type 13;
// day 128, hour 64, minute 32, second 16 and millisecond 8 under type 14. Hour To Second is
// therefore 64 + 32 + 16 = 112. A new row must keep to these sums.
constexpr TypeRow kDataTypes[] = {
    {u"Char", u"Fixed-length character type", 1, 130},
    {u"VarChar", u"Variable-length character type", 1, 0},
    {u"GUID", u"GUID type", 1, 140},
    {u"Byte", u"Fixed-length binary type", 2, 130},
    {u"VarByte", u"Variable-length binary type", 2, 0},
    {u"BLOB", u"Large variable-length binary object type", 3, 0},
    {u"CLOB", u"Large variable-length character object type", 3, 150},
    {u"Boolean", u"Boolean type", 4, 0},
    {u"SmallInt", u"Signed 16-bit integer type", 5, 0},
    {u"Integer", u"Signed 32-bit integer type", 6, 0},
    {u"BigInt", u"Signed 64-bit integer type", 7, 0},
    {u"Float", u"Double-precision floating point type", 8, 0},
    {u"Decimal", u"Fixed-point numeric type with a maximum scale of 4", 9, 0},
    {u"Date", u"Date type", 10, 0},
    {u"Time", u"Time type", 11, 0},
    {u"Timestamp", u"Date and time type", 12, 0},
    {u"Interval Year", u"Interval between two dates in years", 13, 4},
    {u"Interval Year To Month", u"Interval between two dates in years and months", 13, 6},
    {u"Interval Month", u"Interval between two dates in months", 13, 2},
    {u"Interval Day", u"Interval between two dates in days", 14, 128},
    {u"Interval Day To Hour", u"Interval between two dates in days and hours", 14, 192},
    {u"Interval Day To Minute", u"Interval between two dates in days, hours, and minutes", 14, 224},
    {u"Interval Day To Second", u"Interval between two dates in days, hours, minutes, and seconds", 14, 240},
    {u"Interval Day To MSecond",
     u"Interval between two dates in days, hours, minutes, seconds, and milliseconds", 14, 248},
    {u"Interval Hour", u"Interval between two dates and/or times in hours", 14, 64},
    {u"Interval Hour To Minute", u"Interval between two dates and/or times in hours and minutes", 14, 96},
    {u"Interval Hour To Second", u"Interval between two dates and/or times in hours, minutes, and seconds", 14,
     112},
    {u"Interval Hour To MSecond",
     u"Interval between two dates and/or times in hours, minutes, seconds, and milliseconds", 14, 120},
    {u"Interval Minute", u"Interval between two dates and/or times in minutes", 14, 32},
    {u"Interval Minute To Second", u"Interval between two dates and/or times in minutes and seconds", 14, 48},
    {u"Interval Minute To MSecond",
     u"Interval between two dates and/or times in minutes, seconds, and milliseconds", 14, 56},
    {u"Interval Second", u"Interval between two dates and/or times in seconds", 14, 16},
    {u"Interval Second To MSecond", u"Interval between two dates and/or times in seconds and milliseconds", 14, 24},
    {u"Interval MSecond", u"Interval between two dates and/or times in milliseconds", 14, 8},
};

// Runs Body, then Always, on every way out; a failure of Always after a
// failed Body is dropped so the first failure is the one reported.
template <typename Body, typename After>
void Finally(Body&& Run, After&& Always) {
  try {
    Run();
  } catch (...) {
    // The cleanup gets its own try, because an exception leaving it here would replace the one
    // being handled.
    try {
      Always();
    } catch (...) {
      // The body's failure is on its way and is the one the caller must see.
      NoteDroppedError("Finally");
    }
    // The inner handler has ended by now, so a bare throw passes on the body's exception, not the
    // one dropped above.
    throw;
  }
  // Kept outside the try: inside it, a failure of Always would land in the handler and run Always
  // a second time. After a good body such a failure goes to the caller.
  Always();
}

}  // namespace

TVODLocalSessionManager::TVODLocalSessionManager(TVODEngineManager* EngineManagerToUse, bool AcquireLock,
                                                 bool CreateConfigInformation)
    : TVODEngineSessionManager(EngineManagerToUse, AcquireLock),
      FSettings(std::make_unique<TVODLocalSessionEngineManagerSettings>(EngineManagerToUse, this)),
      FCreateConfigInformation(CreateConfigInformation),
      FServices(std::make_unique<TVODLocalSessionServices>(*this)) {
  // The session starts from the engine's settings but reads them from its own object from here on.
  FSettings->Assign(&EngineManagerToUse->Settings());
}

TVODLocalSession& TVODLocalSessionManager::StorageSession() { return *FServices; }

// The two steps are guarded separately, so a failed Close does not skip Uninitialize. Close does
// nothing for a session that is not open, so the second step also frees one that was initialized
// but never opened.
TVODLocalSessionManager::~TVODLocalSessionManager() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the files are closed by their owners'
    // destructors below whatever happened.
    NoteDroppedError("TVODLocalSessionManager::~TVODLocalSessionManager");
  }
  try {
    Uninitialize();
  } catch (...) {
    // A destructor cannot raise; what is left is freed with the session.
    NoteDroppedError("TVODLocalSessionManager::~TVODLocalSessionManager");
  }
}

// Answers 0 while there is no lock manager or its file is not open, so it can be asked at any
// stage of the session.
int32_t TVODLocalSessionManager::SessionLockSlot() {
  return FLockManager && FLockManager->Opened() ? FLockManager->SessionLockSlot() : 0;
}

// ----- simple overrides

int32_t TVODLocalSessionManager::GetCharacterSet() { return FSettings->CharacterSet(); }

uint32_t TVODLocalSessionManager::GetTickCount() { return EngineManager()->Environment().TickCount(); }

uint32_t TVODLocalSessionManager::CalcElapsedTime(uint32_t BeginTicks, uint32_t EndTicks) {
  return TVODEnvironment::CalcElapsedTime(BeginTicks, EndTicks);
}

std::u16string TVODLocalSessionManager::GetCollationName(int32_t ID) {
  return EngineManager()->Environment().GetCollationName(ID, GetCharacterSet());
}

// ----- open and close

void TVODLocalSessionManager::CheckConfigPath() {
  // A configuration held in memory needs no path. On disk, a path of blanks alone counts as empty.
  if (!FSettings->ConfigMemory() && TrimBlanks(FSettings->ConfigPath()).empty())
    ConfigError(u"The configuration path is empty");
}

void TVODLocalSessionManager::ConfigError(const std::u16string& Text) { throw EVODException(409, Text); }

// Hands over plain pointers, so FConfig and FConfigFileManager must be set before this is called,
// and the configuration must outlive the lock manager.
std::unique_ptr<TVODConfigLockManager> TVODLocalSessionManager::CreateLockManager() {
  return std::make_unique<TVODConfigLockManager>(FConfig.get(), this, FSettings.get(), FConfigFileManager);
}

// Fills the new configuration with the built-in types and with one collation per distinct locale
// name. The collation names depend on the character set, so that must be settled first.
void TVODLocalSessionManager::AddDataTypesAndCollations() {
  TVODConfig& Config = *FConfig;
  for (const TypeRow& Row : kDataTypes) {
    auto Type = std::make_unique<TVODDataType>(&Config);
    Type->SetName(Row.Name);
    Type->SetDescription(Row.Description);
    Type->SetDataType(Row.DataType);
    Type->SetSubType(Row.SubType);
    Config.DataTypes().Add(std::move(Type));
  }
  const bool Ansi = IsAnsi(GetCharacterSet());
  // Looks the name up first and skips the locale if it is taken, so the order of the calls below
  // decides which ID a shared name gets.
  auto AddCollation = [&](int32_t ID, const std::u16string& Name, const std::u16string& Description) {
    // Locales may share a collation name: the first keeps it.
    if (Config.Collations().FindByName(Name, false) != nullptr) return;
    auto Collation = std::make_unique<TVODCollation>(&Config);
    Collation->SetID(ID);
    Collation->SetName(Name);
    Collation->SetDescription(Description);
    Config.Collations().Add(std::move(Collation));
  };
  // The binary collation goes in before the locales, so ID 0 keeps its name even if a locale has
  // the same short name.
  AddCollation(0, Ansi ? u"ANSI" : u"UNI", Ansi ? u"ANSI (Binary)" : u"Unicode (Binary)");
  for (const auto& Locale : EngineManager()->Environment().Locales())
    AddCollation(Locale->ID(), Locale->ShortName(), Locale->Name());
}

// Builds the session's objects in the order they depend on one another, without opening any file
// manager. A second call does nothing. A failure part way frees what was built and passes the
// error on.
void TVODLocalSessionManager::Initialize() {
  if (FInitialized) return;
  // Checked before the try, since nothing has been built yet that would need undoing.
  CheckConfigPath();
  try {
    TVODEngineManagerSettings& S = *FSettings;
    // An engine without execution leaves FEvaluation null. The session still opens, but it has no
    // evaluator.
    if (TVODLocalExecution* Execution = EngineManager()->LocalExecution())
      FEvaluation = Execution->CreateSessionEvaluation(*this);
    FCompressionManager = std::make_unique<TVODCompressionManager>();
    FParser = std::make_unique<TVODStatementParser>();
    FValidater = std::make_unique<TVODExprValidater>(S.StandardNullBehavior());
    FBuilder = std::make_unique<TVODStatementBuilder>();

    FConfig = std::make_unique<TVODConfig>(S.ConfigSettings());
    TVODConfig& Config = *FConfig;
    Config.SetName(S.ConfigName());
    Config.SetCharacterSet(S.CharacterSet());
    Config.SetPath(S.ConfigPath());
    Config.SetCacheModuleDLLs(S.CacheModuleDLLs());
    // The configuration borrows the parser, validater and builder, so Uninitialize has to free it
    // before them.
    Config.SetParser(FParser.get());
    Config.SetValidater(FValidater.get());
    Config.SetBuilder(FBuilder.get());
    // The callbacks capture this session. That holds because the session owns the configuration
    // and frees it in Uninitialize.
    Config.OnObjectRemoved = [this](TVODConfigObject* Object) { ObjectRemoved(Object); };
    // The numbers are the steps CatalogEvent switches on: 0 begins a read, 1 ends it, 2 begins an
    // update, 3 cancels it and 4 ends it. Change them in both places together.
    Config.OnBeginReadCatalog = [this](TVODConfigObject* Database) { CatalogEvent(Database, 0); };
    Config.OnEndReadCatalog = [this](TVODConfigObject* Database) { CatalogEvent(Database, 1); };
    Config.OnBeginUpdateCatalog = [this](TVODConfigObject* Database) { CatalogEvent(Database, 2); };
    Config.OnCancelUpdateCatalog = [this](TVODConfigObject* Database) { CatalogEvent(Database, 3); };
    Config.OnEndUpdateCatalog = [this](TVODConfigObject* Database) { CatalogEvent(Database, 4); };
    Config.OnModuleLoad = [this](TVODConfigObject* Module) { ModuleLocked(Module, true); };
    Config.OnModuleUnload = [this](TVODConfigObject* Module) { ModuleLocked(Module, false); };
    // Gives the module's shared lock back and logs the error, but does not throw it on from here.
    Config.OnModuleLoadError = [this](TVODConfigObject* Module, const EVODException& Error) {
      ModuleLocked(Module, false);
      LogException(Error, vod_function::OpenSession);
    };
    Config.OnModuleCallback = [this](TVODConfigObject*, int32_t Kind, void* Data, int32_t& DataSize) {
      ModuleCallback(Kind, Data, DataSize);
    };
    Config.OnGetCollationName = [this](int32_t ID) { return GetCollationName(ID); };
    Config.OnGetInformationCollationName = [this](int32_t ID) { return GetInformationCollationName(ID); };

    // Must come before the lock manager, the configuration manager, the journal and the log
    // manager, which are all given this pointer.
    FConfigFileManager = &GetConfigFileManager();
    AddDataTypesAndCollations();

    // Made before the configuration manager, the journal and the log manager, because each of them
    // keeps a pointer to it.
    FLockManager = CreateLockManager();
    FLockManager->SetFileName(S.ConfigName() + S.LockExtension());

    FConfigManager = std::make_unique<TVODConfigManager>(FConfig.get(), this, FSettings.get(), FConfigFileManager,
                                                         FLockManager.get());
    FConfigManager->Initialize();
    FConfigManager->SetFileName(S.ConfigName() + S.ConfigExtension());
    // The copy's extension is added after the configuration's own: a name Main with extensions .a
    // and .b gives Main.a for the file and Main.a.b for its copy.
    FConfigManager->SetBackupCopyFileName(S.ConfigName() + S.ConfigExtension() + S.CopyExtension());
    FConfigManager->ConfigObjectChanged = [this](TVODLockableConfigObject*) { ConfigChanged(); };
    FConfigManager->OnSaveConfigObject = [this](TVODLockableConfigObject*) { ConfigSaving(); };
    // Files in memory die with the process: nothing to journal.
    if (!S.ConfigMemory()) {
      FConfigJournal = std::make_unique<TVODFileJournal>(FConfigFileManager, AddTrailingBackslash(S.ConfigPath()),
                                                         S.ConfigName(), FLockManager.get());
      // The journal covers the configuration file alone; the log file is not part of it.
      FConfigJournal->SetFiles({S.ConfigName() + S.ConfigExtension()});
      FConfigManager->SetJournal(FConfigJournal.get());
    }

    FLog = std::make_unique<TVODLog>(FConfig.get());
    FLogManager = std::make_unique<TVODLocalLogManager>(FLog.get(), this, FSettings.get(), FConfigFileManager,
                                                        FLockManager.get());
    FLogManager->SetFileName(S.ConfigName() + S.LogExtension());
    FLogManager->SetMaximumFileSize(S.MaximumLogFileSize());
    // A new event makes only the LogEvents system table stale, so the others need not be filled
    // again.
    FLogManager->LogEventsChanged = [this](TVODLockableConfigObject*) { MarkConfigTablesNotLoaded(u"LogEvents"); };

    FEvent = std::make_unique<TVODLogEvent>(S.CharacterSet());
    FBackupsStore.clear();
    FFilesStore.clear();
    FUpdatesStore.clear();
    FMigrator.clear();
    FInformationCollation.clear();
    FInformationCollationID = 0;
    // Set last, so that a failed attempt does not count as done and the next Open builds
    // everything anew.
    FInitialized = true;
  } catch (...) {
    // Uninitialize copes with any half-built state, because resetting an empty pointer does
    // nothing.
    Uninitialize();
    throw;
  }
}

// Frees the objects roughly in reverse of Initialize, so that none outlives something it points
// to. It closes no file in an orderly way itself; DoClose is the step for that and has to run
// first.
void TVODLocalSessionManager::Uninitialize() {
  // A create left between Begin and End goes before the configuration it
  // belongs to.
  FPendingNewObject.reset();
  FAlterLockedObject = nullptr;
  FConfigTableTarget = nullptr;
  FEvent.reset();
  FLogManager.reset();
  FLog.reset();
  FConfigManager.reset();
  // Goes after the configuration manager, which was given a pointer to it, and before the lock
  // manager, which it points to itself.
  FConfigJournal.reset();
  FLockManager.reset();
  FConfig.reset();
  FBuilder.reset();
  FValidater.reset();
  FParser.reset();
  FCompressionManager.reset();
  FEvaluation.reset();
  FConfigFileManager = nullptr;
  // The user belongs to the configuration freed above, so the pointer would dangle if it were
  // kept.
  FCurrentUser = nullptr;
  FCurrentUserID = 0;
  FCurrentUserName.clear();
  FNumCurrentUsers = 0;
  FInitialized = false;
}

// Builds, registers and then opens the session. If DoOpen fails, all three stages are undone, so
// the session can be opened again.
void TVODLocalSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                   const std::u16string& SessionDescription) {
  // An open session stays as it is: the new names are ignored and no error is raised.
  if (Opened()) return;
  Initialize();
  TVODEngineSessionManager::Open(SessionProcessName, SessionName, SessionDescription);
  try {
    DoOpen();
  } catch (...) {
    // DoClose tests for each manager and carries on after errors, so it can also undo an open that
    // stopped half way.
    try {
      DoClose();
    } catch (...) {
      // The open's own failure is on its way; what will not close is closed
      // by the session's destructor.
      NoteDroppedError("TVODLocalSessionManager::Open");
    }
    TVODEngineSessionManager::Close();
    Uninitialize();
    throw;
  }
}

// Opens the files and only notes that the configuration database is due. Sessions that never touch
// it do not pay for making it.
void TVODLocalSessionManager::DoOpen() {
  // The lock manager opens first, because the configuration and log managers were built to work
  // through it.
  FLockManager->Open();
  // The configuration manager recovers a torn rewrite of a dead writer from
  // the configuration's journal before it reads the file.
  FConfigManager->Open();
  FLogManager->Open();
  auto* Database =
      dynamic_cast<TVODDatabaseContainer*>(FConfig->Databases()->FindByName(u"Configuration", true));
  // Process name, session handle and session name come before the database's own name. Process
  // App, handle 7 and session S give the parts App, 7, S and Configuration, so two sessions do not
  // share a path.
  Database->SetPath(AddTrailingBackslash(ProcessName()) + AddTrailingBackslash(IntToText(Handle())) +
                    AddTrailingBackslash(Name()) + Database->Name());
  FConfigDatabaseDue = true;
}

// The first call after an open does the work of making the database and may therefore raise.
// Before an open and after a close it answers null.
TVODLocalDatabaseManager* TVODLocalSessionManager::ConfigDatabaseManager() {
  if (FConfigDatabaseDue) OpenConfigDatabase();
  return FConfigDatabaseManager;
}

// Makes the session's private "Configuration" database: finds its manager, opens it and, if asked
// for, creates its system tables. On failure it removes what was made and raises the flag again.
void TVODLocalSessionManager::OpenConfigDatabase() {
  // Cleared first: the open below finds its manager through
  // GetDatabaseManager, which would come back here.
  FConfigDatabaseDue = false;
  auto* Database =
      dynamic_cast<TVODDatabaseContainer*>(FConfig->Databases()->FindByName(u"Configuration", true));
  // Its path is this session's alone (process, session handle and name).
  Database->SetPath(AddTrailingBackslash(ProcessName()) + AddTrailingBackslash(IntToText(Handle())) +
                    AddTrailingBackslash(Name()) + Database->Name());
  try {
    // Stored in the member before the open, so the handler below can tell whether there is a
    // manager to clean up.
    FConfigDatabaseManager = GetDatabaseManager(*Database);
    // The flag covers only the open itself and is lowered even if that fails.
    FCreatingConfigDatabase = true;
    Finally([&] { FConfigDatabaseManager->Open(ltShared); }, [&] { FCreatingConfigDatabase = false; });
    if (FCreateConfigInformation) CreateConfigTables();
  } catch (...) {
    // Nothing half made stays behind, as a failed session open left none.
    if (TVODLocalDatabaseManager* Made = FConfigDatabaseManager) {
      try {
        Made->Close(true);
      } catch (...) {
        // The open's own failure is on its way; the drop below takes what is
        // left.
        NoteDroppedError("TVODLocalSessionManager::OpenConfigDatabase");
      }
      // The flag is up only around the drop. Errors of the drop are caught, so the line that
      // lowers it is reached either way.
      FDroppingConfigDatabase = true;
      try {
        RunAsSystem([&] { Made->Drop(false); });
      } catch (...) {
        // The open's own failure is on its way; the configuration database
        // lives in memory and goes with the session.
        NoteDroppedError("TVODLocalSessionManager::OpenConfigDatabase");
      }
      FDroppingConfigDatabase = false;
      // This deletes the manager, so Made must not be used afterwards.
      RemoveDatabaseManager(*Made->Database());
      FConfigDatabaseManager = nullptr;
    }
    // Marked due again, so the next use tries once more instead of finding a null manager.
    FConfigDatabaseDue = true;
    throw;
  }
}

// The nesting makes every stage run whatever fails before it: log out, close the files, close the
// base session, free the objects. If both Logout and DoClose fail, the caller sees Logout's error,
// because Finally keeps the first.
void TVODLocalSessionManager::Close() {
  if (!Opened()) return;
  Finally(
      [&] {
        Finally([&] { Logout(); },
                [&] {
                  Finally([&] { DoClose(); }, [&] { TVODEngineSessionManager::Close(); });
                });
      },
      [&] { Uninitialize(); });
}

// Closes everything the session opened, from the users of a thing to the thing itself. Each step
// runs even if an earlier one failed, and the first error is raised at the end.
void TVODLocalSessionManager::DoClose() {
  // Cleared first, so that nothing reached during the close makes the configuration database just
  // to take it down again.
  FConfigDatabaseDue = false;
  std::exception_ptr First;
  // Runs one piece of work and remembers only the first exception, so later steps still run and
  // later errors do not hide the cause.
  auto Step = [&](const std::function<void()>& Work) {
    try {
      Work();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
  };
  if (FConfig) {
    // Module libraries stay loaded only while a session uses them.
    Step([&] {
      // Done while the lock manager is still open, since ModuleLocked ignores the unlock of a
      // module once it is closed.
      if (FConfig->Modules() != nullptr)
        for (int32_t i = 0; i < FConfig->Modules()->Count(); ++i)
          if (auto* Module = dynamic_cast<TVODModule*>(FConfig->Modules()->Objects(i))) Module->UnloadModule();
    });
  }
  // Every database's handles first (statements may hold cursors of other
  // databases), then the managers themselves.
  int32_t Handle = 0;
  // Handle is the position of the scan: it is set to 0 before each pass and moved on by
  // NextObject. Inside this method it hides the session's own Handle().
  TVODHandleObject* Object = nullptr;
  while (DatabaseManagers().NextObject(Handle, Object))
    Step([&] { static_cast<TVODLocalDatabaseManager*>(Object)->ResetHandles(); });
  Handle = 0;
  // The configuration database is passed over here, because it is closed and also dropped in a
  // step of its own after the stores.
  while (DatabaseManagers().NextObject(Handle, Object))
    if (Object != FConfigDatabaseManager)
      Step([&] { static_cast<TVODLocalDatabaseManager*>(Object)->Close(true); });
  Handle = 0;
  while (StoreManagers().NextObject(Handle, Object)) Step([&] { static_cast<TVODStoreManager*>(Object)->Close(true); });
  if (FConfigDatabaseManager != nullptr) {
    TVODLocalDatabaseManager* ConfigDatabase = FConfigDatabaseManager;
    Step([&] { ConfigDatabase->Close(true); });
    // Step catches what the drop raises, so the flag is always lowered again.
    FDroppingConfigDatabase = true;
    Step([&] { RunAsSystem([&] { ConfigDatabase->Drop(false); }); });
    FDroppingConfigDatabase = false;
    // Only the pointer is cleared. The manager is still in the list and is freed with the others
    // below.
    FConfigDatabaseManager = nullptr;
  }
  // Freeing the managers clears the handles their databases keep.
  Handle = 0;
  // A database object can outlive its manager. With its handle back at 0, GetDatabaseManager makes
  // a new manager instead of looking for a freed one.
  while (DatabaseManagers().NextObject(Handle, Object)) {
    auto* Manager = static_cast<TVODLocalDatabaseManager*>(Object);
    if (Manager->Database() != nullptr) Manager->Database()->SetManagerHandle(0);
  }
  DatabaseManagers().FreeObjects();
  StoreManagers().FreeObjects();
  // Files in memory that belong to this session alone are dropped; in every other case they are
  // only closed, since others may use them. The lock manager goes last either way, because the
  // other two work through it.
  if (FSettings->ConfigMemory() && FSettings->ConfigMemorySessionIsolation()) {
    // This session's in-memory configuration files disappear with it.
    if (FConfigManager) Step([&] { FConfigManager->Drop(); });
    if (FLogManager) Step([&] { FLogManager->Drop(); });
    if (FLockManager) Step([&] { FLockManager->Drop(); });
  } else {
    if (FConfigManager) Step([&] { FConfigManager->Close(); });
    if (FLogManager) Step([&] { FLogManager->Close(); });
    if (FLockManager) Step([&] { FLockManager->Close(); });
  }
  // Raised only now, when everything has had its turn.
  if (First) std::rethrow_exception(First);
}

// ----- databases and stores

TVODLocalDatabaseManager* TVODLocalSessionManager::GetDatabaseManager(TVODDatabaseContainer& Database) {
  // Whoever reaches "Configuration" (a statement, a catalog event, the
  // system tables) finds it made as the session's open used to make it.
  if (FConfigDatabaseDue && SameTextIgnoreCase(Database.Name(), u"Configuration")) OpenConfigDatabase();
  // A matching handle is not enough: the manager found must also belong to this very object.
  // Otherwise a new manager is made and the handle overwritten.
  if (Database.ManagerHandle() != 0) {
    if (auto* Existing = dynamic_cast<TVODLocalDatabaseManager*>(DatabaseManagers().FindObject(Database.ManagerHandle())))
      if (Existing->Database() == &Database) return Existing;
  }
  // False only for the database named "__Cursor__Cache", whatever the case of its letters.
  const bool NotCacheDatabase = !SameTextIgnoreCase(Database.Name(), u"__Cursor__Cache");
  TVODFileManager& Files = GetFileManagerForDatabase(Database);
  auto Manager = std::make_unique<TVODLocalDatabaseManager>(&Database, &Files, this, NotCacheDatabase);
  // The manager is added to the list before its handle is read. Until release() the local pointer
  // still owns it, so an exception here frees it.
  DatabaseManagers().AddObject(Manager.get());
  Database.SetManagerHandle(Manager->Handle());
  // From here the session's list owns the manager: DoClose frees it with the list, or
  // RemoveDatabaseManager deletes it earlier.
  return Manager.release();
}

TVODFileManager& TVODLocalSessionManager::GetFileManagerForDatabase(TVODDatabaseContainer& Database) {
  return EngineManager()->GetFileManagerForDatabase(Database, FSettings->LargeFileSupport());
}

// Takes the manager out of the list before deleting it, so FreeObjects cannot free it a second
// time. Pointers to the manager held elsewhere are invalid after this.
void TVODLocalSessionManager::RemoveDatabaseManager(TVODDatabaseContainer& Database) {
  const int32_t Handle = Database.ManagerHandle();
  if (Handle == 0) return;
  if (auto* Manager = dynamic_cast<TVODLocalDatabaseManager*>(DatabaseManagers().FindObject(Handle))) {
    DatabaseManagers().RemoveObject(Manager);
    if (Manager == FConfigDatabaseManager) FConfigDatabaseManager = nullptr;
    delete Manager;
  }
  // Reset even if no manager was found, so a stale handle does not stay behind.
  Database.SetManagerHandle(0);
}

// Tells only the open databases.
void TVODLocalSessionManager::DatabaseCatalogsChanged() {
  int32_t Handle = 0;
  TVODHandleObject* Object = nullptr;
  while (DatabaseManagers().NextObject(Handle, Object)) {
    auto* Manager = static_cast<TVODLocalDatabaseManager*>(Object);
    if (Manager->Opened()) Manager->CatalogChanged();
  }
}

// Finds the database by name on behalf of the current user and opens its manager. The
// configuration is read-locked for the lookup alone and released before the open. Any failure, a
// missing log-in included, is logged and passed on.
TVODDatabaseManager* TVODLocalSessionManager::OpenDatabase(const std::u16string& DatabaseName,
                                                           TVODLockType DatabaseLockType) {
  TVODLocalDatabaseManager* Result = nullptr;
  try {
    CheckLoggedIn(FormatEngineText(u"OPEN DATABASE %s", {DatabaseName}));
    TVODDatabaseContainer* Database = nullptr;
    FConfigManager->BeginRead();
    Finally(
        [&] {
          auto* Databases = static_cast<TVODPrivilegedConfigObjects*>(FConfig->Databases());
          Database = static_cast<TVODDatabaseContainer*>(Databases->FindByName(DatabaseName, FCurrentUser, true));
        },
        [&] { FConfigManager->EndRead(); });
    Result = GetDatabaseManager(*Database);
    Result->Open(DatabaseLockType);
  } catch (const std::exception& Error) {
    LogException(Error, vod_function::OpenDatabase);
    throw;
  }
  return Result;
}

void TVODLocalSessionManager::CloseDatabase(TVODDatabaseManager*& Manager) {
  // The caller's pointer is cleared before the close, so it does not keep pointing at the manager
  // even if the close raises.
  TVODDatabaseManager* Closing = Manager;
  Manager = nullptr;
  TVODEngineSessionManager::CloseDatabase(Closing);
}

// Works like OpenDatabase: checks the log-in, looks the store up under the read lock and opens it
// afterwards. With LocalOnly set, a store of type 2, which is a remote one, is refused before any
// manager is opened.
TVODStoreManager* TVODLocalSessionManager::OpenStore(const std::u16string& StoreName, TVODLockType StoreLockType,
                                                     bool LocalOnly) {
  try {
    CheckLoggedIn(FormatEngineText(u"OPEN STORE %s", {StoreName}));
    TVODStore* Store = nullptr;
    FConfigManager->BeginRead();
    Finally(
        [&] {
          auto* Stores = static_cast<TVODPrivilegedConfigObjects*>(FConfig->Stores());
          Store = static_cast<TVODStore*>(Stores->FindByName(StoreName, FCurrentUser, true));
        },
        [&] { FConfigManager->EndRead(); });
    if (LocalOnly && Store->StoreType() == 2) RemoteStoreTargetError(*Store);
    // Stores: one manager per store and session, opened once per use.
    return OpenStoreManager(*Store, StoreLockType);
  } catch (const std::exception& Error) {
    LogException(Error, vod_function::OpenStore);
    throw;
  }
}

void TVODLocalSessionManager::CloseStore(TVODStoreManager*& Manager) {
  // As in CloseDatabase, the caller's pointer is cleared first.
  TVODStoreManager* Closing = Manager;
  Manager = nullptr;
  TVODEngineSessionManager::CloseStore(Closing);
}

void TVODLocalSessionManager::ObjectError(const TVODConfigObject& Object, const std::u16string& Text) {
  Raise(1306, u"Error with the %s %s (%s)", {Object.GetTypeName(), Object.Name(), Text});
}

void TVODLocalSessionManager::RemoteStoreTargetError(const TVODConfigObject& Store) {
  ObjectError(Store, u"A remote store cannot be the target of a local operation");
  std::abort();  // ObjectError never returns
}

void TVODLocalSessionManager::RaiseModuleError(const TVODConfigObject& Module, const std::u16string& Text) {
  Raise(202, u"An error occurred with the %s %s (%s)", {Module.GetTypeName(), Module.Name(), Text});
}

// ----- log-in and the user stack

bool TVODLocalSessionManager::GetLoggedIn() { return FCurrentUser != nullptr; }

// Text names the operation and ends up in brackets in the message, as in "OPEN DATABASE Shop".
void TVODLocalSessionManager::CheckLoggedIn(const std::u16string& Text) {
  if (!GetLoggedIn()) LoginRequiredError(Text);
}

void TVODLocalSessionManager::LoginError(const std::u16string& Text) { Raise(501, u"Login failed (%s)", {Text}); }

void TVODLocalSessionManager::LoginRequiredError(const std::u16string& Text) {
  Raise(500, u"A user must be logged in in order to perform this operation (%s)", {Text});
}

void TVODLocalSessionManager::AdminPrivilegeError(const std::u16string& Text) {
  Raise(502, u"Administrator privileges are required to perform this operation (%s)", {Text});
}

void TVODLocalSessionManager::ReadOnlyError(const std::u16string& Text) {
  Raise(403, u"The %s %s is read-only and this operation cannot be performed (%s)",
        {FConfig->GetTypeName(), FConfig->Name(), Text});
}

void TVODLocalSessionManager::PrivilegeError(const std::u16string& Text) {
  Raise(503, u"The current user does not have the proper privileges to perform this operation (%s)", {Text});
}

void TVODLocalSessionManager::CheckAdministrator(const std::u16string& Text) {
  if (!IsAdministrator()) AdminPrivilegeError(Text);
}

void TVODLocalSessionManager::CheckConfigReadOnly(const std::u16string& Text) {
  if (FConfig->ReadOnly()) ReadOnlyError(Text);
}

// Checks the user who is current now. Inside RunAsSystem that is the system user, not the one who
// logged in.
void TVODLocalSessionManager::CheckConfigPrivilege(TVODPrivilegedConfigObject& Object, int32_t Privilege,
                                                   const std::u16string& Text) {
  if (!Object.CheckPrivilege(FCurrentUser, Privilege)) PrivilegeError(Text);
}

// A null User stands for the current user. Without a user or before the configuration exists the
// answer is false, not an error.
bool TVODLocalSessionManager::IsSystemUser(TVODUser* User) {
  if (User == nullptr) User = FCurrentUser;
  return User != nullptr && FConfig && User == FConfig->SystemUser();
}

// Treats a null User and a missing configuration just as IsSystemUser does.
bool TVODLocalSessionManager::IsAdministrator(TVODUser* User) {
  if (User == nullptr) User = FCurrentUser;
  return User != nullptr && FConfig && FConfig->IsAdministrator(User);
}

// Tries the given name and password once, then asks through DoLogin until a user matches, the
// caller gives up or the third try fails. The configuration stays read-locked throughout, so the
// user list holds still. A failed log-in leaves no current user and no lock.
void TVODLocalSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  try {
    FConfigManager->BeginRead();
    Finally(
        [&] {
          std::u16string TryName;
          std::u16string TryPassword;
          // Both must be filled in for a direct try. If either is empty, the first turn of the
          // loop already asks through DoLogin.
          bool Attempt = !UserName.empty() && !Password.empty();
          if (Attempt) {
            TryName = UserName;
            TryPassword = Password;
          }
          bool Continue = true;
          int32_t Failures = 0;
          // If a user is already logged in, the loop does not run and the call changes nothing.
          while (FCurrentUser == nullptr) {
            if (!Attempt) {
              if (!DoLogin(TryName, TryPassword, Continue)) LoginError(u"The user name or password is incorrect");
              if (!Continue) LoginError(u"Login aborted");
            }
            auto* User = dynamic_cast<TVODUser*>(FConfig->Users().FindByName(TryName, false));
            // An unknown name and a wrong password take the same way on, so the outcome does not
            // tell which of them was wrong.
            if (User != nullptr && User->Login(TryPassword)) {
              // Locked before FCurrentUser is set. The handler below relies on this: a user that
              // is set there holds a lock to give back. Logout releases it.
              FLockManager->LockObject(User, ltShared, -1);
              FCurrentUser = User;
              FCurrentUserID = User->ID();
              // The event names the user who just logged in.
              FCurrentUserName = GetCurrentUserName();
              LogEvent(lcInformation, vod_function::LoginToSession, u"", 0);
              break;
            }
            FCurrentUser = nullptr;
            FCurrentUserID = 0;
            // Cleared so that the rejected pair is not tried again: with Attempt false, the next
            // turn asks for a new one.
            TryName.clear();
            TryPassword.clear();
            Attempt = false;
            // The first and second failures make the count 1 and 2 and go on; the third makes it 3
            // and raises.
            if (++Failures > 2) LoginError(u"The maximum number of login attempts has been exceeded");
            // Without a handler nobody could supply another name, so the first failure is final.
            if (!OnLogin) LoginError(u"The user name or password is incorrect");
          }
        },
        [&] { FConfigManager->EndRead(); });
  } catch (const std::exception& Error) {
    if (FCurrentUser != nullptr && FLockManager) {
      try {
        FLockManager->UnlockObject(FCurrentUser, ltShared);
      } catch (...) {
        // The log-in's own failure is on its way; a lock that will not go is
        // given up with the lock file's close.
        NoteDroppedError("TVODLocalSessionManager::Login");
      }
    }
    // Cleared before the error is logged, so the failed log-in's event carries no user name.
    FCurrentUser = nullptr;
    FCurrentUserID = 0;
    FCurrentUserName.clear();
    if (FLogManager) LogException(Error, vod_function::LoginToSession);
    throw;
  }
}

// Releases the user's lock, logs the event and forgets the user. The last part happens even if the
// first two fail, so a failed log-out still leaves nobody logged in.
void TVODLocalSessionManager::Logout() {
  if (FCurrentUser == nullptr) return;
  try {
    TVODUser* User = FCurrentUser;
    Finally(
        [&] {
          if (FLockManager && FLockManager->Opened()) FLockManager->UnlockObject(User, ltShared);
          // Logged before the fields are cleared, so the event still names the user who is
          // leaving.
          LogEvent(lcInformation, vod_function::LogoutFromSession, u"", 0);
        },
        [&] {
          FCurrentUser = nullptr;
          FCurrentUserID = 0;
          // Also empties the stack, so a later pop cannot bring the old user back.
          FNumCurrentUsers = 0;
          FCurrentUserName.clear();
        });
  } catch (const std::exception& Error) {
    LogException(Error, vod_function::LogoutFromSession);
    throw;
  }
}

// Takes the bottom of the stack, not the top: the user who was current before the first push. Work
// done as the system user is thus still logged under the name of the user it is done for.
std::u16string TVODLocalSessionManager::GetCurrentUserName() {
  TVODUser* User = FNumCurrentUsers > 0 ? FCurrentUsers[0] : FCurrentUser;
  return User != nullptr ? User->Name() : std::u16string();
}

// Saves the current user without changing it. The vector only grows; FNumCurrentUsers is the real
// depth, so entries beyond it are left over and must not be read.
void TVODLocalSessionManager::PushCurrentUser() {
  ++FNumCurrentUsers;
  if (static_cast<int32_t>(FCurrentUsers.size()) < FNumCurrentUsers) FCurrentUsers.resize(FNumCurrentUsers);
  FCurrentUsers[FNumCurrentUsers - 1] = FCurrentUser;
  FCurrentUserName = GetCurrentUserName();
}

// Undoes one push and makes the saved user current again. With an empty stack it does nothing.
void TVODLocalSessionManager::PopCurrentUser() {
  if (FNumCurrentUsers <= 0) return;
  FCurrentUser = FCurrentUsers[FNumCurrentUsers - 1];
  --FNumCurrentUsers;
  FCurrentUserName = GetCurrentUserName();
}

// Replaces the current user without saving the old one, so callers push first. While anything is
// pushed, the name stays that of the bottom user.
void TVODLocalSessionManager::SetCurrentUser(TVODUser* User) {
  FCurrentUser = User;
  FCurrentUserName = GetCurrentUserName();
}

// Answers the user who was current before the latest push, or null if there was none. If Ann calls
// RunAsSystem, the system user is current and Ann is effective; in a second, nested call the
// effective user is the system user, while the name is still Ann's.
TVODUser* TVODLocalSessionManager::GetEffectiveUser() {
  return FNumCurrentUsers > 0 ? FCurrentUsers[FNumCurrentUsers - 1] : nullptr;
}

// Runs Work with the system user as the current one and puts the previous user back afterwards,
// also when Work raises. Calls can be nested.
void TVODLocalSessionManager::RunAsSystem(const std::function<void()>& Work) {
  PushCurrentUser();
  Finally(
      [&] {
        // Switched inside the guarded body, after the push, so every way out from here on ends in
        // the pop.
        SetCurrentUser(FConfig->SystemUser());
        Work();
      },
      [&] { PopCurrentUser(); });
}

// ----- the log

void TVODLocalSessionManager::InitLogEvent() {
  // Fills in the fields that are the same for every event of the session. LogEvent sets the rest,
  // and both write to the one shared event object.
  TVODLogEvent& E = *FEvent;
  E.Version = EngineManager()->Version();
  E.Build = EngineManager()->BuildNumber();
  E.ProductType = kProductType;
  E.UserName = FCurrentUserName;
  E.ProcessName = ProcessName();
  E.ThreadID = EngineManager()->Environment().ThreadID();
  E.SessionID = Handle();
  E.SessionName = Name();
  E.SessionDescription = Description();
  E.Address.clear();
}

void TVODLocalSessionManager::LogEvent(int32_t EventCategory, int32_t EventFunctionCode,
                                       const std::u16string& EventDescription, int32_t EventErrorCode) {
  // A row changed or gone under an optimistic edit is expected in normal
  // use: a warning, not an error.
  if (EventErrorCode == 1008 || EventErrorCode == 1010) EventCategory = lcWarning;
  // Tested after the change of category above, so an error with code 1008 is kept or left out by
  // the setting for warnings.
  if (!FSettings->LogsCategory(EventCategory)) return;
  // A session whose log is not open drops the event quietly, so callers may log at any stage, even
  // while an open is failing.
  if (!FEvent || !FLogManager || !FLogManager->Opened()) return;
  // The same event object is used each time, so every field must be set anew or a value from the
  // last event would remain.
  FEvent->Category = EventCategory;
  FEvent->FunctionCode = EventFunctionCode;
  FEvent->ErrorCode = EventErrorCode;
  FEvent->Description = EventDescription;
  FEvent->DateTime = CurrentTimeStampValue(false);
  InitLogEvent();
  FLogManager->LogEvent(*FEvent);
}

void TVODLocalSessionManager::LogException(const std::exception& Error, int32_t EventFunctionCode) {
  try {
    // The engine's own type is tried first, because only it carries an error code; all other
    // exceptions are logged with 9999.
    if (const auto* Engine = dynamic_cast<const EVODException*>(&Error))
      LogEvent(lcError, EventFunctionCode, Engine->ErrorMsg(), Engine->ErrorCode());
    else if (const auto* Other = dynamic_cast<const Exception*>(&Error))
      LogEvent(lcError, EventFunctionCode, Other->Message(), 9999);
    else
      LogEvent(lcError, EventFunctionCode, FromUtf8(Error.what()), 9999);
  } catch (...) {
    // The failure being logged is the one the caller must see; a log that
    // cannot take it (read-only, full disk) must not replace it.
    NoteDroppedError("TVODLocalSessionManager::LogException");
  }
}

// ----- events from the configuration

void TVODLocalSessionManager::ConfigChanged() {
  // The system tables of "Configuration" are refilled on their next read.
  if (GetLoggedIn()) MarkConfigTablesNotLoaded();
}

void TVODLocalSessionManager::ConfigSaving() {
  // The stored version is the one a loader checks its format against: the
  // engine's catalog version, not its product version (2.24 would make
  // every later load refuse the file as written by a newer engine).
  if (FConfig) FConfig->SetVersion(EngineManager()->CatalogVersion());
}

// Takes away the run-time manager of an object that is leaving the configuration, so that no
// manager is left pointing to it. Databases and stores have theirs in the session; tables, views
// and routines have theirs in the manager of their database.
void TVODLocalSessionManager::ObjectRemoved(TVODConfigObject* Object) {
  if (auto* Database = dynamic_cast<TVODDatabaseContainer*>(Object)) {
    RemoveDatabaseManager(*Database);
    return;
  }
  // Stores: a removed store takes its manager with it.
  if (auto* Store = dynamic_cast<TVODStore*>(Object)) {
    RemoveStoreManager(*Store);
    return;
  }
  // A dropped table, view or routine must not keep a run-time manager.
  auto* SchemaObject = dynamic_cast<TVODPrivilegedSchemaObject*>(Object);
  if (SchemaObject == nullptr || SchemaObject->Catalog() == nullptr) return;
  auto* Owner = dynamic_cast<TVODDatabaseContainer*>(SchemaObject->Catalog()->Database());
  // The manager is looked up and not made: if the database has none, nothing can be running for
  // the object. GetDatabaseManager would create one here.
  if (Owner == nullptr || Owner->ManagerHandle() == 0) return;
  auto* Manager = dynamic_cast<TVODLocalDatabaseManager*>(DatabaseManagers().FindObject(Owner->ManagerHandle()));
  if (Manager == nullptr) return;
  if (dynamic_cast<TVODBaseTable*>(Object) != nullptr) Manager->TableManagers().Remove(*SchemaObject);
  else if (dynamic_cast<TVODView*>(Object) != nullptr) Manager->ViewManagers().Remove(*SchemaObject);
  else if (dynamic_cast<TVODRoutine*>(Object) != nullptr) Manager->RoutineManagers().Remove(*SchemaObject);
}

// Wraps the reading or changing of a catalog in an open of its database. A begin step opens it and
// leaves it open, and the matching end step closes it, so the steps must come in pairs.
void TVODLocalSessionManager::CatalogEvent(TVODConfigObject* Object, int32_t Step) {
  auto* Database = dynamic_cast<TVODDatabaseContainer*>(Object);
  if (Database == nullptr) return;
  TVODLocalDatabaseManager* Manager = GetDatabaseManager(*Database);
  TVODCatalogManager* Catalog = Manager->CatalogManager();
  switch (Step) {
    case 0:
      Manager->Open(ltShared);
      try {
        Catalog->BeginRead();
      } catch (...) {
        // The begin failed, so the open made just above is given back here and not left to an end
        // step.
        Manager->Close(false);
        throw;
      }
      break;
    case 2:
      // Even an update opens the database shared; BeginUpdate is the step that starts the change
      // itself.
      Manager->Open(ltShared);
      try {
        Catalog->BeginUpdate();
      } catch (...) {
        Manager->Close(false);
        throw;
      }
      break;
    default:
      // Steps 1, 3 and 4 all finish something. The close runs even if that fails, or the open made
      // by the begin step would remain.
      Finally(
          [&] {
            if (Step == 1) Catalog->EndRead();
            else if (Step == 3) Catalog->CancelUpdate();
            else Catalog->EndUpdate();
          },
          [&] { Manager->Close(false); });
      break;
  }
}

// Holds a shared lock on a module while its library is loaded. It does nothing when the lock
// manager is not open.
void TVODLocalSessionManager::ModuleLocked(TVODConfigObject* Object, bool Lock) {
  auto* Module = dynamic_cast<TVODLockableConfigObject*>(Object);
  if (Module == nullptr || !FLockManager || !FLockManager->Opened()) return;
  // A module that is already locked exclusively gets no shared lock on top, and none is taken off
  // it either.
  if (Module->LockState().Contains(lsExclusiveLocked)) return;
  if (Lock) FLockManager->LockObject(Module, ltShared, -1);
  else FLockManager->UnlockObject(Module, ltShared);
}

std::u16string TVODLocalSessionManager::ModuleText(int32_t Kind) {
  return Kind == 1 ? FSettings->ConfigPath() : FSettings->TempTablesPath();
}

// Answers requests from a loaded module. What Buffer and Value mean depends on Kind: for 1 and 2
// the session writes text out, for 3 it takes a percentage, and for 4 and 5 it reads text in.
void TVODLocalSessionManager::ModuleCallback(int32_t Kind, void* Buffer, int32_t& Value) {
  switch (Kind) {
    case 1:
    case 2: {
      const std::u16string Text = ModuleText(Kind);
      // The text goes out in the configuration's character set. Under Unicode it is copied as
      // 16-bit units, so "abc" takes 6 bytes.
      std::string Bytes;
      if (FConfig && IsAnsi(FConfig->CharacterSet()))
        Bytes = UnicodeToAnsiText(Text, 0);
      else Bytes.assign(reinterpret_cast<const char*>(Text.data()), Text.size() * sizeof(char16_t));
      const int32_t Length = static_cast<int32_t>(Bytes.size());
      // A module calls twice: with a null buffer it gets the size in bytes, then it passes a
      // buffer of that size. No closing zero is counted or written. If the buffer is too small,
      // nothing is copied and Value stays as it was.
      if (Buffer == nullptr) Value = Length;
      else if (Value >= Length) std::memcpy(Buffer, Bytes.data(), Bytes.size());
      break;
    }
    case 3:
      // The percentage comes in the data word itself, not behind it: a
      // module's value is never read through as an address.
      Value = SetProgress(static_cast<int32_t>(reinterpret_cast<intptr_t>(Buffer))) ? 1 : 0;
      break;
    case 4:
    case 5: {
      // Without a buffer or with a length of zero or less there is no text, and no message is
      // sent.
      if (Buffer == nullptr || Value <= 0) break;
      // At most Value bytes: a module's buffer need not end in a zero.
      std::u16string Text;
      if (FConfig && IsAnsi(FConfig->CharacterSet())) {
        const char* Ansi = static_cast<const char*>(Buffer);
        Text = AnsiToUnicodeText(std::string_view(Ansi, strnlen(Ansi, static_cast<size_t>(Value))), 0);
      } else {
        const auto* Wide = static_cast<const char16_t*>(Buffer);
        // Value counts bytes, so it is halved to get characters: 7 bytes hold 3 whole ones and the
        // odd byte is not read.
        const size_t Max = static_cast<size_t>(Value) / sizeof(char16_t);
        size_t Length = 0;
        while (Length < Max && Wide[Length] != 0) ++Length;
        Text.assign(Wide, Length);
      }
      // Both kinds read their text the same way and part only here: 4 sends a status message, 5 a
      // log message.
      if (Kind == 4) StatusMessage(Text, true);
      else LogMessage(Text);
      break;
    }
    // Unknown kinds are ignored and Value is left unchanged.
    default:
      break;
  }
}
