#include "core/company/data_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>

#include "core/base/app_globals.h"
#include "core/company/company_schema.h"
#include "core/company/company_tables.h"
#include "core/company/create_scripts.h"
#include "core/company/data_update.h"
#include "core/base/main_form_base.h"
#include "core/base/settings_file.h"
#include "core/base/program_environment.h"
#include "engine/components/query.h"
#include "engine/components/script.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/locales.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/session_manager.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/guard.h"
#include "platform/ui/pro_status.h"

Tdm* dm = nullptr;

namespace {

const QString kDefaultDB = QStringLiteral("DefaultDB");
const QString kConfiguration = QStringLiteral("Configuration");

// Engine error codes the handlers and the single-user test react to.
constexpr int32_t kTableLocked = 300;
constexpr int32_t kTableCorrupt = 601;
constexpr int32_t kKeyViolation = 1004;
constexpr int32_t kRowLocked = 1005;
constexpr int32_t kRowDeleted = 1007;
constexpr int32_t kRowChanged = 1008;

int32_t EngineCode(const Exception& E) {
  if (const auto* Error = dynamic_cast<const EVODError*>(&E)) return Error->ErrorCode();
  return -1;
}

// The engine reports a table it cannot read or write as damaged, a full
// disk included (the write that failed may have left half a block). The
// user is told in the program's words which of the two it is and what to
// do: free space and save again (the save was rolled back whole), or check
// and repair the table or restore a backup. The engine's text follows for
// whoever looks into it.
// The cause travels as the error number where the engine's error came
// through whole, and always as the system's text in the message.
bool IsDiskFull(const Exception& E) {
  const auto* Error = dynamic_cast<const EVODError*>(&E);
  return (Error != nullptr && Error->OSError() == ENOSPC) ||
         QString::fromStdU16String(E.Message()).contains(QString::fromStdU16String(SystemErrorMessage(ENOSPC)));
}

QString EngineErrorWording(const Exception& E) {
  const QString Engine = QString::fromStdU16String(E.Message());
  const auto* Error = dynamic_cast<const EVODError*>(&E);
  TsiCustomLang Texts(MainFormTexts());
  if (IsDiskFull(E)) return Texts.GetText(QStringLiteral("DiskFull")) + QStringLiteral("\n\n") + Engine;
  // "... Error #601 The table <name> is corrupt (...)"
  static const QRegularExpression Named(QStringLiteral("#601 The \\S+ (\\S+) is corrupt"));
  // A table file whose header no longer fits its table (overwritten, or
  // left half-written by a write that failed) is refused as a metadata
  // error; other metadata errors (a statement's) are not damage.
  static const QRegularExpression Header(
      QStringLiteral("#100 There is an error in the metadata for the table (\\S+) \\((?:The character set does not "
                     "match|The signature does not match|The internal structure does not match|A write operation did "
                     "not complete)"));
  QRegularExpressionMatch M = Named.match(Engine);
  if (!M.hasMatch()) M = Header.match(Engine);
  if ((Error == nullptr || Error->ErrorCode() != kTableCorrupt) && !M.hasMatch()) return {};
  return Texts.Format(QStringLiteral("TableDamaged"), {M.captured(1)}) + QStringLiteral("\n\n") + Engine;
}

const bool kWordingInstalled = (SetErrorWording(&EngineErrorWording), true);

// Each Tdm names its sessions apart, so that a second data module of one
// process (a tool, a test) cannot take the first one's sessions.
QString SessionNameFor(const char* Stem) {
  static int Made = 0;
  const int Number = Made++;
  QString Name = QString::fromLatin1(Stem);
  if (Number > 0) Name += QString::number(Number);
  return Name;
}

QString WithSlash(QString Path) {
  if (!Path.isEmpty() && !Path.endsWith('/') && !Path.endsWith('\\')) Path += '/';
  return Path;
}

QString MarkerOf(const QString& Folder, const QString& ScriptName) {
  return WithSlash(Folder) + ScriptName + QStringLiteral(".pending");
}

void SyncFolder(const QString& Folder) {
  const int Fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY);
  if (Fd < 0) return;
  (void)::fsync(Fd);
  ::close(Fd);
}

// The marker must be on disk before the database is registered, or a
// crash in between would leave a half-made database nobody suspects.
void WriteMarker(const QString& Marker, const QString& Folder) {
  const int Fd = ::open(QFile::encodeName(Marker).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (Fd < 0) throw Exception((QStringLiteral("Cannot write ") + Marker).toStdU16String());
  const bool Synced = ::fsync(Fd) == 0;
  ::close(Fd);
  if (!Synced) throw Exception((QStringLiteral("Cannot write ") + Marker).toStdU16String());
  SyncFolder(Folder);
}

void RemoveMarker(const QString& Marker, const QString& Folder) {
  if (::unlink(QFile::encodeName(Marker).constData()) != 0 && errno != ENOENT)
    throw Exception((QStringLiteral("Cannot remove ") + Marker).toStdU16String());
  SyncFolder(Folder);
}

// The tables a creating script makes, by their created names.
std::vector<std::u16string> TablesOfScript(const QString& ScriptName) {
  std::vector<std::u16string> Names;
  if (ScriptName == QString::fromStdU16String(kMcomScriptName)) {
    for (const TCompanyTableLayout& T : CatalogTables()) Names.push_back(T.CreatedName);
  } else {
    for (const TCompanyTableLayout& T : CompanyTableLayouts()) Names.push_back(T.CreatedName);
    for (const TCompanyTableLayout& T : MainDataModuleTables()) Names.push_back(T.CreatedName);
  }
  return Names;
}

// Why a company folder cannot be had: the key of the reason in the main
// window's texts and, for a failure the system names, its own words.
struct TFolderRefusal {
  QString Key;
  QString SystemText;
  bool Refused() const { return !Key.isEmpty(); }
};

TFolderRefusal RefusalOf(int Error) {
  switch (Error) {
    case EACCES:
    case EPERM:
    case EROFS: return {QStringLiteral("FolderNoRight"), {}};
    case EEXIST:
    case ENOTDIR: return {QStringLiteral("FolderIsFile"), {}};
    default: return {QStringLiteral("FolderFailed"), QString::fromLocal8Bit(std::strerror(Error))};
  }
}

bool MayWriteIn(const QString& Folder) { return ::access(QFile::encodeName(Folder).constData(), W_OK | X_OK) == 0; }

// Makes the company folder with its missing parents, or says why it
// cannot be had. A path that cannot be had is refused before anything is
// made, and a folder that still cannot be made takes back those made
// before it, so that a refusal leaves nothing behind. An existing folder
// the user may not write in is refused only while it holds no company
// (the engine says what it cannot do in an existing one).
TFolderRefusal PrepareCompanyFolder(const QString& Path, const QString& ConfigFile) {
  const QString Folder = QDir::cleanPath(Path);
  const QFileInfo Info(Folder);
  if (Info.exists()) {
    if (!Info.isDir()) return {QStringLiteral("FolderIsFile"), {}};
    if (!MayWriteIn(Folder) && !QFileInfo::exists(Folder + u'/' + ConfigFile))
      return {QStringLiteral("FolderNoRight"), {}};
    return {};
  }
  std::vector<QString> Missing;
  QString Existing = Folder;
  while (!QFileInfo::exists(Existing)) {
    Missing.push_back(Existing);
    const QString Parent = QFileInfo(Existing).path();
    if (Parent == Existing) break;
    Existing = Parent;
  }
  if (!QFileInfo(Existing).isDir()) return {QStringLiteral("FolderIsFile"), {}};
  if (!MayWriteIn(Existing)) return {QStringLiteral("FolderNoRight"), {}};
  for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
    if (::mkdir(QFile::encodeName(*It).constData(), 0777) == 0) continue;
    const int Error = errno;
    // Those made so far lie after the failing one, the deepest first.
    for (auto Made = It.base(); Made != Missing.end(); ++Made) ::rmdir(QFile::encodeName(*Made).constData());
    return RefusalOf(Error);
  }
  return {};
}

}  // namespace

Tdm::Tdm(Options Settings) : FOptions(std::move(Settings)) {
  if (dm == nullptr) dm = this;
  TDataSet::SetFieldSetUp(&Tdm::FieldSetUp);
  FOptions.ProgramFolder = WithSlash(FOptions.ProgramFolder);
  VODSessionKRV.Name = QStringLiteral("VODSessionKRV");
  VODSessionKRV.SetSessionName(SessionNameFor("KRV"));
  VODSessionMCOM.Name = QStringLiteral("VODSessionMCOM");
  VODSessionMCOM.SetSessionName(SessionNameFor("MCOM"));
  SetupSession(VODSessionKRV);
  SetupSession(VODSessionMCOM);

  struct Alias {
    TVODDatabase& Db;
    const char* Name;
    TVODSession& Session;
    QString Database;
  };
  for (const Alias& A :
       {Alias{dbKRV, "dbKRV", VODSessionKRV, kDefaultDB}, Alias{dbUNO, "dbUNO", VODSessionKRV, kDefaultDB},
        Alias{MemDB, "MemDB", VODSessionKRV, QStringLiteral("MemDB")},
        Alias{dbConfigKRV, "dbConfigKRV", VODSessionKRV, kConfiguration},
        Alias{dbMCOM, "dbMCOM", VODSessionMCOM, kDefaultDB},
        Alias{dbConfigMCOM, "dbConfigMCOM", VODSessionMCOM, kConfiguration}}) {
    A.Db.SetSessionName(A.Session.SessionName());
    A.Db.SetDatabaseName(QString::fromLatin1(A.Name));
    A.Db.SetDatabase(A.Database);
  }

  struct Bound {
    TVODTable& Table;
    TVODDatabase& Db;
    const char* Name;
  };
  for (const Bound& B :
       {Bound{taVer, dbKRV, "Company"}, Bound{taCompany, dbUNO, "Company"}, Bound{users, dbKRV, "users"},
        Bound{rights, dbKRV, "rights"}, Bound{taEFunction, dbMCOM, "Function"},
        Bound{taDefault, dbUNO, "Default"}}) {
    B.Table.SetSessionName(B.Db.SessionName());
    B.Table.SetDatabaseName(B.Db.DatabaseName());
    B.Table.SetTableName(QString::fromLatin1(B.Name));
  }
  struct Free {
    TVODQuery& Query;
    TVODDatabase& Db;
  };
  for (const Free& Q : {Free{quSearch, dbKRV}, Free{quSearch2, dbKRV}, Free{quSearch3, dbKRV}, Free{quSearchM, dbMCOM},
                        Free{quMemDB, MemDB}}) {
    Q.Query.SetSessionName(Q.Db.SessionName());
    Q.Query.SetDatabaseName(Q.Db.DatabaseName());
  }
  SetupStockPartyTables();
  taVer.SetIndexFieldNames(QStringLiteral("COCODE"));
  taVer.AfterPost = [this](TDataSet* DataSet) { taVerAfterPost(DataSet); };
  BindCatalogTables();
  SetupRightsTables();
  SetupNumberingTables();
  SetupLedgerTables();
  SetupServiceTables();
  SetupMasterTables();
  SetupPartyTables();
  SetupCompanySetupTables();
}

void Tdm::BindTable(TVODTable& Table, TVODDatabase& Db, const char* Name, const char* Index, bool ByFields) {
  Table.SetSessionName(Db.SessionName());
  Table.SetDatabaseName(Db.DatabaseName());
  Table.SetTableName(QString::fromLatin1(Name));
  if (Index != nullptr) {
    if (ByFields)
      Table.SetIndexFieldNames(QString::fromLatin1(Index));
    else
      Table.SetIndexName(QString::fromLatin1(Index));
  }
  FOwnDataSets.push_back(&Table);
}

Tdm::~Tdm() {
  ReleaseCatalogTables();
  // Details before their masters, as they were made in reverse.
  for (auto It = FOwnDataSets.rbegin(); It != FOwnDataSets.rend(); ++It) {
    try {
      (*It)->Close();
    } catch (...) {
      // Going away: a table that will not close is freed with its session.
    }
  }
  for (TVODDBDataSet* T : std::initializer_list<TVODDBDataSet*>{&quSearch, &quSearch2, &quSearch3, &quSearchM, &quMemDB,
                                                                &taVer, &taCompany, &users, &rights, &taEFunction,
                                                                &taDefault}) {
    try {
      T->Close();
    } catch (...) {
      // Going away: a table that will not close is freed with its session.
    }
  }
  if (dm == this) dm = nullptr;
}

const TsiCustomLang& Tdm::Texts() const {
  if (MainForm != nullptr) return MainForm->siLangRT1;
  if (!FOwnTexts) FOwnTexts = std::make_unique<TsiCustomLang>(MainFormTexts());
  return *FOwnTexts;
}

QString Tdm::SignatureSetting() {
  return EngineSetting(QStringLiteral("Signature"), QString::fromStdU16String(kDefaultEngineSignature));
}

QString Tdm::EngineSetting(const QString& Key, const QString& Default) {
  TProInifile* Profile = FOptions.Profile;
  if (Profile == nullptr && MainForm != nullptr) Profile = &MainForm->Profile1;
  if (Profile == nullptr) return Default;
  Profile->SetSection(QStringLiteral("ENGINE"));
  Profile->SetEntry(Key);
  Profile->SetDefaultText(Default);
  QString Value = Profile->Text();
  Profile->SetDefaultText(QString());
  return Value.isEmpty() ? Default : Value;
}

void Tdm::SetupSession(TVODSession& Session) {
  Session.SetForceBufferFlush(true);
  Session.SetKeepTablesOpen(true);
  Session.SetLoginUser(QStringLiteral("Administrator"));
  Session.SetLoginPassword(EngineSetting(QStringLiteral("AdminPassword"), QStringLiteral("ZorvaNight")));
  Session.SetLocalEncryptionPassword(EncryptionPasswordSetting());
  Session.SetLocalSignature(SignatureSetting());
  Session.SetLocalLargeFileSupport(true);
  Session.SetLocalStandardNullBehavior(false);
  Session.SetLocalConfigName(QStringLiteral("VODConfig"));
  Session.SetLocalConfigExtension(QStringLiteral(".VODCfg"));
  Session.SetLocalLockExtension(QStringLiteral(".VODLck"));
  Session.SetLocalLogExtension(QStringLiteral(".VODLog"));
  Session.SetLocalLogCategories(TVODLogCategories{lcInformation, lcWarning, lcError});
  Session.SetLocalCatalogName(QStringLiteral("VODDatabase"));
  Session.SetLocalCatalogExtension(QStringLiteral(".VODCat"));
  Session.SetLocalBackupExtension(QStringLiteral(".VODBkp"));
  Session.SetLocalUpdateExtension(QStringLiteral(".VODUpd"));
  Session.SetLocalTableExtension(QStringLiteral(".VODTbl"));
  Session.SetLocalTableIndexExtension(QStringLiteral(".VODIdx"));
  Session.SetLocalTableBlobExtension(QStringLiteral(".VODBlb"));
  Session.SetLocalTablePublishExtension(QStringLiteral(".VODPbl"));
  Session.SetLocalCacheModules(false);
}

// The engine's own settings; sessions carry theirs (UseLocalSessionEngineSettings).
void Tdm::SetupEngine() {
  if (VODEngine1.Active()) VODEngine1.Close();
  VODEngine1.SetUseLocalSessionEngineSettings(true);
  VODEngine1.SetStandardNullBehavior(false);
  VODEngine1.SetLargeFileSupport(true);
  VODEngine1.SetEncryptionPassword(EncryptionPasswordSetting());
  VODEngine1.SetSignature(SignatureSetting());
  VODEngine1.SetConfigName(QStringLiteral("VODConfig"));
  VODEngine1.SetConfigExtension(QStringLiteral(".VODCfg"));
  VODEngine1.SetLockExtension(QStringLiteral(".VODLck"));
  VODEngine1.SetLogExtension(QStringLiteral(".VODLog"));
  VODEngine1.SetLogCategories(TVODLogCategories{lcInformation, lcWarning, lcError});
  VODEngine1.SetCatalogName(QStringLiteral("VODDatabase"));
  VODEngine1.SetCatalogExtension(QStringLiteral(".VODCat"));
  VODEngine1.SetBackupExtension(QStringLiteral(".VODBkp"));
  VODEngine1.SetUpdateExtension(QStringLiteral(".VODUpd"));
  VODEngine1.SetTableExtension(QStringLiteral(".VODTbl"));
  VODEngine1.SetTableIndexExtension(QStringLiteral(".VODIdx"));
  VODEngine1.SetTableBlobExtension(QStringLiteral(".VODBlb"));
  VODEngine1.SetTablePublishExtension(QStringLiteral(".VODPbl"));
  VODEngine1.SetCacheModules(false);
  VODEngine1.SetTempTablesPath(TempPath);
  VODEngine1.SetConfigPath(FCatalogFolder);
  VODSessionKRV.SetLocalTempTablesPath(TempPath);
  VODSessionMCOM.SetLocalTempTablesPath(TempPath);
  VODSessionMCOM.SetLocalConfigPath(FCatalogFolder);
}

void Tdm::DisconnectCompany() {
  if (dbKRV.Connected()) dbKRV.Close();
  if (dbUNO.Connected()) dbUNO.Close();
}

// ----- statements and scripts

int Tdm::ExecSQL(TVODDatabase& Database, const QString& Sql) {
  TVODQuery Query;
  Query.SetSessionName(Database.SessionName());
  Query.SetDatabaseName(Database.DatabaseName());
  Query.SetSQLText(Sql);
  Query.ExecSQL();
  const int Result = Query.Active() ? Query.RecordCount() : Query.RowsAffected();
  Query.Close();
  return Result;
}

void Tdm::VODScript1Progress(int PercentDone) {
  if (FProgress != nullptr) FProgress->Step(PercentDone);
}

void Tdm::VODScript1StatusMessage(const QString& StatusMessage) {
  if (FProgress != nullptr) FProgress->Step(FProgress->ProgressBar1->value(), StatusMessage);
}

void Tdm::RunScript(TVODDatabase& Database, const QString& ScriptText) {
  if (!Database.Connected()) Database.Open();
  TfmProStatus Window;
  Window.ProgressBar1->setMaximum(100);
  Window.show();
  FProgress = &Window;
  struct Unbind {
    Tdm& Self;
    ~Unbind() { Self.FProgress = nullptr; }
  } Guard{*this};
  TVODScript Script;
  Script.SetSessionName(Database.SessionName());
  Script.SetDatabaseName(Database.DatabaseName());
  Script.OnProgress = [this](TVODScript*, int32_t PercentDone, bool&) { VODScript1Progress(PercentDone); };
  Script.OnStatusMessage = [this](TVODScript*, const QString& Message) { VODScript1StatusMessage(Message); };
  Script.SetSQLText(ScriptText);
  RunEngineCall([&] { Script.ExecScript(); });
}

void Tdm::RunScriptFile(TVODDatabase& Target, const QString& ScriptName) {
  QFile File(FOptions.ProgramFolder + ScriptName);
  if (!File.exists()) return;
  if (!File.open(QIODevice::ReadOnly))
    throw Exception((QStringLiteral("Cannot read ") + File.fileName()).toStdU16String());
  RunScript(Target, QString::fromUtf8(File.readAll()));
}

// ----- catalog and company databases

bool Tdm::DatabaseRegistered(TVODDatabase& Config, const QString& Name) {
  return ExecSQL(Config, QStringLiteral("SELECT * FROM Databases WHERE Name = ") + TVODEngine::QuotedSQLStr(Name)) > 0;
}

void Tdm::DropCreatedTables(TVODDatabase& Target, const QString& ScriptName) {
  for (const std::u16string& Name : TablesOfScript(ScriptName)) {
    const QString Table = QString::fromStdU16String(Name);
    const QString Ask =
        QStringLiteral("SELECT * FROM Information.Tables WHERE Name = ") + TVODEngine::QuotedSQLStr(Table);
    if (ExecSQL(Target, Ask) > 0) ExecSQL(Target, QStringLiteral("DROP TABLE \"") + Table + QStringLiteral("\""));
  }
}

void Tdm::CreateWhenMissing(TVODDatabase& Config, TVODDatabase& Target, const QString& Folder,
                            const QString& ScriptName, const QString& Description, bool& Created,
                            const std::function<void()>& Complete) {
  const QString Marker = MarkerOf(Folder, ScriptName);
  const bool Registered = DatabaseRegistered(Config, kDefaultDB);
  const bool Unfinished = QFileInfo::exists(Marker);
  if (Registered && !Unfinished) return;
  Created = true;
  if (!Registered) {
    WriteMarker(Marker, Folder);
    ExecSQL(Config, QStringLiteral("CREATE DATABASE \"DefaultDB\" PATH '.\\'DESCRIPTION ") +
                        TVODEngine::QuotedSQLStr(Description));
  } else {
    // An earlier creation broke off: nothing but what its script made can
    // be in the database, so it is made again from the start.
    DropCreatedTables(Target, ScriptName);
  }
  RunScriptFile(Target, ScriptName);
  if (!Target.Connected()) Target.Open();
  // What belongs to a new database is part of its creation: a break before
  // the marker goes makes it all again.
  if (Complete) Complete();
  RemoveMarker(Marker, Folder);
}

void Tdm::ConnectMCOM() {
  if (dbMCOM.Connected()) dbMCOM.Close();
  DisconnectCompany();
  if (VODSessionMCOM.Connected()) VODSessionMCOM.Close();

  TProInifile Defaults;
  TProInifile* Profile = FOptions.Profile;
  if (Profile == nullptr && MainForm != nullptr) Profile = &MainForm->Profile1;
  if (Profile == nullptr) {
    Defaults.SetFileName(QString());
    Profile = &Defaults;
  }
  FCatalogFolder = CompanyCatalogFolder(*Profile, FOptions.DataFolder);
  // A folder the settings name is made when missing; a failure shows up
  // when the session opens its configuration there.
  QDir().mkpath(FCatalogFolder);

  SetupEngine();
  VODEngine1.Open();
  VODSessionMCOM.Open();
  struct Release {
    TVODDatabase& Config;
    ~Release() {
      try {
        Config.Close();
      } catch (...) {
      }
    }
  } Guard{dbConfigMCOM};
  bool Created = false;
  CreateWhenMissing(dbConfigMCOM, dbMCOM, FCatalogFolder, QString::fromStdU16String(kMcomScriptName),
                    QStringLiteral("Multi Company"), Created);
}

bool Tdm::ConnectDatabase() {
  // A folder that cannot be had is said once, in the user's language, and
  // nothing is made or tried in it.
  {
    TBusyCursor Busy;
    const TVODEngineProperties& Local = VODSessionKRV.LocalSettings();
    const TFolderRefusal Refusal = PrepareCompanyFolder(DataPath, Local.ConfigName + Local.ConfigExtension);
    if (Refusal.Refused()) {
      const QString Reason = Texts().Format(Refusal.Key, {Refusal.SystemText});
      TMessageRequest Request;
      Request.Key = QStringLiteral("CantCreateFolder");
      Request.Text = Texts().GetText(Request.Key) + QLatin1Char(' ') + DataPath + QStringLiteral(": ") + Reason;
      Request.Type = mtError;
      Request.Buttons = {mbOK};
      Request.Language = Texts().ActiveLanguage();
      MessageService().Show(Request);
      return false;
    }
  }
  TBusyCursor Busy;
  bool NewDatabase = false;
  struct Release {
    TVODDatabase& Config;
    ~Release() {
      try {
        Config.Close();
      } catch (...) {
      }
    }
  } Guard{dbConfigKRV};
  try {
    DisconnectCompany();
    if (VODSessionKRV.Connected()) VODSessionKRV.Close();
    VODSessionKRV.SetLocalConfigPath(DataPath);
    SetErrorHander();
    if (!DatabaseRegistered(dbConfigKRV, QStringLiteral("MemDB")))
      ExecSQL(dbConfigKRV,
              QStringLiteral("CREATE DATABASE \"MemDB\" In Memory DESCRIPTION 'In Memory Database Files'"));
    CreateWhenMissing(dbConfigKRV, dbKRV, DataPath, QString::fromStdU16String(kCreateDbScriptName),
                      QStringLiteral("Default Database Files"), NewDatabase,
                      [this] { WriteCompanyRow(QString::fromStdU16String(kDataVersion)); });
    if (!dbKRV.Connected()) dbKRV.Open();
    if (!dbUNO.Connected()) dbUNO.Open();
    // Made by a build that wrote no company record: it gets one, with the
    // version still unknown, so that the check below offers the
    // conversion as for any data of an unknown version and its stamp has
    // a row to write.
    if (!NewDatabase && HasCompanyTable() && ExecSQL(dbKRV, QStringLiteral("SELECT * FROM Company")) == 0)
      WriteCompanyRow(QString());
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    ShowError(E);
  }
  if (NewDatabase) {
    // A creation that broke off is no company to work in: what would be
    // entered now would go when the next open makes the database again.
    if (QFileInfo::exists(MarkerOf(DataPath, QString::fromStdU16String(kCreateDbScriptName)))) {
      DisconnectCompany();
      return false;
    }
    return true;
  }
  return CheckVer();
}

bool Tdm::HasCompanyTable() {
  return ExecSQL(dbKRV, QStringLiteral("SELECT * FROM Information.Tables WHERE Name = 'company'")) > 0;
}

void Tdm::taCompanyNewRecord(TDataSet* DataSet) {
  auto Set = [DataSet](const char* Name, const Variant& Value) {
    DataSet->FieldByName(QString::fromLatin1(Name))->SetAsVariant(Value);
  };
  Set("COCODE", Variant(u"0001"));
  Set("CURCODE", Variant(u"HKD"));
  Set("TAXBEFOREDISC", Variant(false));
  Set("TAXACCUMULATION", Variant(false));
  Set("AUTOPOST", Variant(true));
  Set("VER", Variant(kDataVersion));
}

void Tdm::WriteCompanyRow(const QString& Ver) {
  // Without the table (no creating script) there is no row to write.
  if (!HasCompanyTable()) return;
  TVODTable Company;
  Company.SetSessionName(dbKRV.SessionName());
  Company.SetDatabaseName(dbKRV.DatabaseName());
  Company.SetTableName(QStringLiteral("Company"));
  Company.OnNewRecord = [this](TDataSet* D) { taCompanyNewRecord(D); };
  Company.Open();
  struct Closing {
    TVODTable& T;
    ~Closing() {
      try {
        T.Close();
      } catch (...) {
      }
    }
  } Guard{Company};
  Company.Append();
  if (Ver.isEmpty())
    Company.FieldByName(QStringLiteral("VER"))->Clear();
  else
    Company.FieldByName(QStringLiteral("VER"))->SetAsString(Ver);
  Company.Post();
  Company.FlushBuffers();
}

void Tdm::ShowError(const Exception& E) {
  const QString Own = EngineErrorWording(E);
  MessageDlgText(Own.isEmpty() ? QString::fromStdU16String(E.Message()) : Own, mtError, {mbOK});
}

// ----- data version

bool Tdm::CheckVer() {
  taVer.Open();
  taVer.First();
  const QString Ver = taVer.FieldByName(QStringLiteral("VER"))->AsString();
  const QString Current = QString::fromStdU16String(kDataVersion);
  if (Ver > Current) {
    taVer.Close();
    Texts().MessageDlg(QStringLiteral("UpgradeProgram"), mtWarning, {mbOK});
    DisconnectCompany();
    Abort();
  }
  if (Ver < Current) {
    if (Texts().MessageDlg(QStringLiteral("UpgradeData"), mtInformation, {mbYes, mbNo}) != mrYes) {
      taVer.Close();
      DisconnectCompany();
      Abort();
    }
    const QString Kept = Ver.left(10);
    taVer.Close();
    try {
      UpgradeData();
      DataUpgrade(Kept);
      StampVersion();
    } catch (...) {
      // The stamp comes only after every step has run: a failing step
      // leaves the old version, and the conversion is offered again. The
      // company half converted is no company to work in.
      try {
        taVer.Close();
        DisconnectCompany();
      } catch (...) {
        // The step's own error is the one the user must see.
      }
      throw;
    }
  }
  taVer.Close();
  WidenJournalCodesWhenNarrow(*this);
  AddLaterIndexesWhenMissing(*this);
  return true;
}

void Tdm::StampVersion() {
  NoChecking = true;
  struct Clear {
    bool& Flag;
    ~Clear() { Flag = false; }
  } Reset{NoChecking};
  taVer.Open();
  taVer.First();
  if (taVer.Eof()) {
    // Its record went while the data was converted: a new one, as the
    // company record starts.
    taVer.Append();
    taCompanyNewRecord(&taVer);
  } else {
    taVer.Edit();
  }
  taVer.FieldByName(QStringLiteral("VER"))->SetAsString(QString::fromStdU16String(kDataVersion));
  taVer.Post();
}

void Tdm::taVerAfterPost(TDataSet*) {
  taVer.FlushBuffers();
  if (taCompany.Active()) taCompany.Refresh();
}

void Tdm::UpgradeData() {
  TBusyCursor Busy;
  // Stopping the engine closes every table of both sessions, the company
  // list with them; it comes back as it was, on the same company, whether
  // the conversion that follows works or not.
  struct CatalogTable {
    TVODTable& Table;
    bool Open;
    QString ShortName;
  };
  std::vector<CatalogTable> Catalog;
  for (TVODTable* T : {&taMCOM, &taMCOMSearch}) {
    const bool Open = T->Active();
    Catalog.push_back({*T, Open,
                       Open && !T->IsEmpty() ? T->FieldByName(QStringLiteral("ShortName"))->AsString() : QString()});
  }
  struct Reopen {
    std::vector<CatalogTable>& Tables;
    ~Reopen() {
      for (CatalogTable& C : Tables) {
        if (!C.Open || C.Table.Active()) continue;
        try {
          C.Table.Open();
          if (!C.ShortName.isEmpty())
            C.Table.Locate(QStringLiteral("ShortName"), Variant(C.ShortName.toStdU16String()), {});
        } catch (...) {
          // The company window opens it again when it shows.
        }
      }
    }
  } Restore{Catalog};

  if (dbKRV.Connected()) dbKRV.Close();
  if (dbUNO.Connected()) dbUNO.Close();
  if (VODSessionKRV.Connected()) VODSessionKRV.Close();
  const bool CatalogWasOpen = VODSessionMCOM.Connected();
  if (VODEngine1.Active()) VODEngine1.Close();
  if (!TempPath.isEmpty()) {
    QDir().mkpath(TempPath);
    VODSessionKRV.SetLocalTempTablesPath(TempPath);
    VODEngine1.SetTempTablesPath(TempPath);
  }
  VODEngine1.Open();
  VODSessionKRV.Open();
  // Stopping the engine closed the catalog session too; the conversion
  // reads the function list from it.
  if (CatalogWasOpen && !VODSessionMCOM.Connected()) VODSessionMCOM.Open();
  if (!dbKRV.Connected()) dbKRV.Open();
}

void Tdm::DataUpgrade(const QString& Ver) {
  TfmDataUpdate Window(*this);
  Window.Ver = Ver.left(10);
  Window.show();
  Window.repaint();
  Window.StartConvertData();
}

// ----- single-user test

bool Tdm::CheckUser() {
  bool Alone = true;
  users.Close();
  users.SetExclusive(true);
  try {
    users.Open();
  } catch (const Exception& E) {
    if (EngineCode(E) == kTableLocked) {
      Texts().MessageDlg(QStringLiteral("MoreUser"), mtWarning, {mbOK});
      Alone = false;
    }
  }
  users.Close();
  users.SetExclusive(false);
  users.Open();
  return Alone;
}

// ----- error handlers

void Tdm::ForEachDataSet(const std::function<void(TDataSet*)>& Work) {
  for (TDataSet* D :
       {static_cast<TDataSet*>(&taVer), static_cast<TDataSet*>(&taCompany), static_cast<TDataSet*>(&users),
        static_cast<TDataSet*>(&rights), static_cast<TDataSet*>(&taEFunction)})
    Work(D);
  for (TDataSet* D : FOwnDataSets) Work(D);
  for (TDataSet* D : OtherDataSets) Work(D);
}

void Tdm::SetErrorHander() {
  ForEachDataSet([this](TDataSet* D) {
    D->OnEditError = [this](TDataSet* S, const Exception& E, TDataAction& A) { EditError(S, E, A); };
    D->OnPostError = [this](TDataSet* S, const Exception& E, TDataAction& A) { PostError(S, E, A); };
    D->OnDeleteError = [this](TDataSet* S, const Exception& E, TDataAction& A) { DeleteError(S, E, A); };
  });
}

void Tdm::EditError(TDataSet* DataSet, const Exception& E, TDataAction& Action) {
  Action = daAbort;
  switch (EngineCode(E)) {
    case kRowLocked:
      if (Texts().MessageDlg(QStringLiteral("EDITRECLOCKFAILED"), mtWarning, {mbYes, mbNo}) == mrYes) Action = daRetry;
      break;
    case kRowChanged:
      DataSet->Refresh();
      Action = daRetry;
      break;
    case kTableCorrupt:
      Texts().MessageDlg(QStringLiteral("TblCorrupt"), mtWarning, {mbOK});
      DataSet->Refresh();
      break;
    default: ShowError(E);
  }
}

void Tdm::PostError(TDataSet* DataSet, const Exception& E, TDataAction& Action) {
  Action = daAbort;
  switch (EngineCode(E)) {
    case kKeyViolation: Texts().MessageDlg(QStringLiteral("KEYVIOL"), mtError, {mbOK}); break;
    case kRowLocked:
      if (Texts().MessageDlg(QStringLiteral("POSTLOCKED"), mtWarning, {mbYes, mbNo}) == mrYes) Action = daRetry;
      break;
    case kRowChanged: Texts().MessageDlg(QStringLiteral("POSTKEYORRECDELETED"), mtWarning, {mbOK}); break;
    case kTableCorrupt:
      if (IsDiskFull(E)) {
        ShowError(E);
        break;
      }
      Texts().MessageDlg(QStringLiteral("TblCorrupt"), mtWarning, {mbOK});
      DataSet->Refresh();
      break;
    default: ShowError(E);
  }
}

void Tdm::DeleteError(TDataSet* DataSet, const Exception& E, TDataAction& Action) {
  Action = daAbort;
  switch (EngineCode(E)) {
    case kRowLocked:
      if (Texts().MessageDlg(QStringLiteral("RECLOCKFAILED"), mtWarning, {mbYes, mbNo}) == mrYes) Action = daRetry;
      break;
    case kRowDeleted:
      Texts().MessageDlg(QStringLiteral("KEYORRECDELETED"), mtWarning, {mbOK});
      DataSet->Refresh();
      break;
    case kTableCorrupt:
      Texts().MessageDlg(QStringLiteral("TblCorrupt"), mtWarning, {mbOK});
      DataSet->Refresh();
      break;
    default: ShowError(E);
  }
}
