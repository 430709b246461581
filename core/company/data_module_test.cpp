#include "core/company/data_module.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QProgressBar>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "core/base/app_globals.h"
#include "core/company/company_schema.h"
#include "core/company/company_tables.h"
#include "core/company/create_scripts.h"
#include "core/company/function_list.h"
#include "core/base/settings_file.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/vod_exception.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "qvs_app_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

QString Q(const fs::path& Path) { return QString::fromStdString(Path.string()) + QLatin1Char('/'); }

void WriteUtf8(const fs::path& File, const std::u16string& Text) {
  std::ofstream Out(File, std::ios::binary);
  Out << ToUtf8(Text);
}

// A program folder with both creating scripts, a data folder with the
// settings file, a temporary folder, and a company folder under the data
// folder.
struct Folders {
  qvs_test::TempFolder Root;
  fs::path Program = Root / "program";
  fs::path Data = Root / "data";
  fs::path Company = Root / "data" / "Shop1";
  fs::path Temp = Root / "temp";
  TProInifile Profile;

  explicit Folders(bool WithScripts = true) {
    fs::create_directories(Program);
    fs::create_directories(Data);
    fs::create_directories(Temp);
    if (WithScripts) {
      WriteUtf8(Program / "createdb.sql", CreateDbScript());
      WriteUtf8(Program / "mcom.sql", McomScript());
    }
    Profile.SetFileName(QString::fromStdString((Data / "krv4.ini").string()));
  }
  Tdm::Options Options() { return Tdm::Options{Q(Program), Q(Data), &Profile}; }
  void UseCompany() {
    DataPath = Q(Company);
    TempPath = Q(Temp);
  }
};

// A whole catalog and company, made by the data module itself. Running the
// creating scripts is the slow part, and CTest runs every test in a process
// of its own, so the result is kept in the test folder for the processes
// that follow: keyed by the scripts and by the build of every library of
// ours this process runs, and made under a lock by whoever comes first.
class TemplateCompany {
 public:
  static const fs::path& Path() {
    static TemplateCompany Made;
    return Made.FPath;
  }

 private:
  TemplateCompany() {
    EnsureApplication();
    // CTest does not always pass QVS_TEST_TMP on; the user's own folder in
    // the system's temporary folder serves then.
    fs::path Shared;
    if (const char* Given = std::getenv("QVS_TEST_TMP")) {
      Shared = Given;
    } else {
      Shared = fs::temp_directory_path() / ("qvs-tests-" + std::to_string(::getuid()));
    }
    fs::create_directories(Shared);
    fs::permissions(Shared, fs::perms::owner_all, fs::perm_options::replace);
    FPath = Shared / ("company-template-" + std::to_string(BuildKey()));
    const int Lock = ::open((FPath.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (Lock < 0 || ::flock(Lock, LOCK_EX) != 0) throw std::runtime_error("template lock");
    if (!fs::exists(FPath / "ready")) {
      RemoveOldTemplates(Shared);
      fs::remove_all(FPath);
      Make(FPath);
      std::ofstream(FPath / "ready") << "whole\n";
    }
    ::close(Lock);
  }

  // Templates of earlier builds, untouched for a day.
  static void RemoveOldTemplates(const fs::path& Shared) {
    std::error_code Ignored;
    const auto DayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const fs::directory_entry& E : fs::directory_iterator(Shared, Ignored)) {
      if (E.path().filename().string().rfind("company-template-", 0) != 0) continue;
      if (fs::last_write_time(E.path(), Ignored) < DayAgo) fs::remove_all(E.path(), Ignored);
    }
  }

  static size_t BuildKey() {
    std::u16string Key = CreateDbScript() + McomScript();
    std::ifstream Maps("/proc/self/maps");
    std::string Line;
    std::set<std::string> Files;
    while (std::getline(Maps, Line)) {
      const size_t Slash = Line.find('/');
      if (Slash == std::string::npos) continue;
      const std::string File = Line.substr(Slash);
      if (File.find("/libvod_") != std::string::npos || File.find("/libplat_") != std::string::npos ||
          File.find("/libqvs_") != std::string::npos)
        Files.insert(File);
    }
    // Linked statically, the program itself carries the engine.
    if (Files.empty()) Files.insert("/proc/self/exe");
    std::string Stamps;
    for (const std::string& File : Files) {
      struct stat St {};
      if (::stat(File.c_str(), &St) == 0)
        Stamps += File + ":" + std::to_string(St.st_size) + ":" + std::to_string(St.st_mtim.tv_sec) + "." +
                  std::to_string(St.st_mtim.tv_nsec) + ";";
    }
    return std::hash<std::u16string>{}(Key) ^ (std::hash<std::string>{}(Stamps)*31);
  }

  static void Make(const fs::path& Where) {
    Folders F;
    F.UseCompany();
    {
      TScriptedResponder Responder;
      Tdm Dm(F.Options());
      Dm.ConnectMCOM();
      if (!Dm.ConnectDatabase() || !Responder.Messages().empty())
        throw std::runtime_error("the template company was not created");
      for (const char* Sql : {"UPDATE Company SET ENAME = 'Shop One'",
                              "INSERT INTO users (USERID, EName) VALUES ('ADMIN', 'Administrator')",
                              "INSERT INTO users (USERID, EName) VALUES ('CLERK', 'Clerk')",
                              "INSERT INTO SoItem (SqNo, ItemNo, BillNo, Qty) VALUES ('1', 1, 'SO1', 5)",
                              "INSERT INTO PoItem (SqNo, ItemNo, BillNo, Qty) VALUES ('1', 1, 'PO1', 7)",
                              "INSERT INTO Default (CoCode) VALUES ('SHOP1')"})
        Dm.ExecSQL(Dm.dbKRV, Sql);
      Dm.dbKRV.Close();
      Dm.dbUNO.Close();
      Dm.dbMCOM.Close();
      Dm.VODEngine1.Close();
    }
    fs::create_directories(Where);
    fs::copy(F.Data, Where / "data", fs::copy_options::recursive);
  }

  fs::path FPath;
};

// A test's own copy of the template, with the data module not yet open.
class ExistingCompany : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    fs::copy(TemplateCompany::Path() / "data", F.Data,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    F.UseCompany();
    Dm = std::make_unique<Tdm>(F.Options());
  }
  void TearDown() override {
    Dm.reset();
    UserId.clear();
  }
  void Open() {
    Dm->ConnectMCOM();
    Dm->ConnectDatabase();
  }
  QString Ver() {
    Dm->taVer.Open();
    Dm->taVer.First();
    const QString Value = Dm->taVer.FieldByName("VER")->AsString();
    Dm->taVer.Close();
    return Value;
  }
  void SetVer(const QString& Value) {
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET VER = " + TVODEngine::QuotedSQLStr(Value));
  }
  int Count(const QString& Sql) { return Dm->ExecSQL(Dm->dbKRV, Sql); }

  Folders F;
  std::unique_ptr<Tdm> Dm;
};

std::vector<const TCompanyTableLayout*> EveryCompanyTable() {
  std::vector<const TCompanyTableLayout*> All;
  for (const TCompanyTableLayout& T : CompanyTableLayouts()) All.push_back(&T);
  for (const TCompanyTableLayout& T : MainDataModuleTables()) All.push_back(&T);
  return All;
}

// Each column of the layout, in order and nothing else; then one row in
// and out again through the table component.
void CheckTableRoundTrip(Tdm& Dm, TVODDatabase& Db, const TCompanyTableLayout& Layout) {
  SCOPED_TRACE(ToUtf8(Layout.TableName));
  TVODTable T;
  T.SetSessionName(Db.SessionName());
  T.SetDatabaseName(Db.DatabaseName());
  T.SetTableName(QString::fromStdU16String(Layout.TableName));
  T.Open();
  ASSERT_EQ(T.Fields().Count(), static_cast<int>(Layout.Columns.size()));
  for (size_t I = 0; I < Layout.Columns.size(); ++I)
    EXPECT_EQ(T.Fields()[static_cast<int>(I)]->FieldName().toStdU16String(), Layout.Columns[I].Name);
  const int Before = T.RecordCount();
  T.Append();
  for (const std::u16string& Key : Layout.Key) {
    TField* Field = T.FieldByName(QString::fromStdU16String(Key));
    switch (Field->DataType()) {
      case TFieldType::ftAutoInc: break;
      case TFieldType::ftString:
      case TFieldType::ftWideString:
      case TFieldType::ftFixedChar:
      case TFieldType::ftFixedWideChar: Field->SetAsString("K1"); break;
      default: Field->SetAsInteger(1);
    }
  }
  T.Post();
  T.Close();
  T.Open();
  EXPECT_EQ(T.RecordCount(), Before + 1);
  (void)Dm;
}

TEST(DataModuleCreation, FreshFoldersEndWithBothDatabasesEveryTableAndNoMarker) {
  EnsureApplication();
  Folders F;
  F.UseCompany();
  TScriptedResponder Responder;
  Tdm Dm(F.Options());
  Dm.ConnectMCOM();
  EXPECT_EQ(Dm.CatalogFolder(), Q(F.Data / "DATA"));
  EXPECT_EQ(Dm.ExecSQL(Dm.dbConfigMCOM, "SELECT * FROM Databases WHERE Name = 'DefaultDB'"), 1);
  EXPECT_EQ(Dm.ExecSQL(Dm.dbMCOM, "SELECT * FROM Function"), static_cast<int>(FunctionList().size()));
  EXPECT_GT(Dm.ExecSQL(Dm.dbMCOM, "SELECT * FROM Acchart"), 0);

  EXPECT_TRUE(Dm.ConnectDatabase());
  for (const TMessageRequest& M : Responder.Messages()) ADD_FAILURE() << M.Text.toStdString();
  EXPECT_TRUE(fs::is_directory(F.Company));
  EXPECT_TRUE(Dm.dbKRV.Connected());
  EXPECT_TRUE(Dm.dbUNO.Connected());
  EXPECT_EQ(Dm.ExecSQL(Dm.dbConfigKRV, "SELECT * FROM Databases WHERE Name = 'DefaultDB'"), 1);
  EXPECT_EQ(Dm.ExecSQL(Dm.dbConfigKRV, "SELECT * FROM Databases WHERE Name = 'MemDB'"), 1);
  EXPECT_FALSE(fs::exists(F.Company / "createdb.sql.pending"));
  EXPECT_FALSE(fs::exists(F.Data / "DATA" / "mcom.sql.pending"));
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();

  for (const TCompanyTableLayout* T : EveryCompanyTable()) CheckTableRoundTrip(Dm, Dm.dbKRV, *T);
  for (const TCompanyTableLayout& T : CatalogTables()) CheckTableRoundTrip(Dm, Dm.dbMCOM, T);

  // The company record comes with the creation, with its new-record
  // defaults; one more is the round trip's.
  EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM Company WHERE COCODE = '0001' AND CURCODE = 'HKD' AND "
                                 "TAXBEFOREDISC = FALSE AND TAXACCUMULATION = FALSE AND AUTOPOST = TRUE AND "
                                 "VER = '40000' AND ENAME IS NULL"),
            1);
  // A second open finds the company whole: the script does not run again
  // (the rows above are still there) and its version opens it without a
  // question.
  EXPECT_TRUE(Dm.ConnectDatabase());
  EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM Contact"), 1);
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

TEST(DataModuleCreation, CatalogFolderNamedInTheSettingsIsCreated) {
  EnsureApplication();
  Folders F(false);
  F.UseCompany();
  F.Profile.SetSection("COMMON");
  F.Profile.SetEntry("MCOMPATH");
  F.Profile.SetText(QString::fromStdString((F.Root / "elsewhere" / "catalog").string()));
  TScriptedResponder Responder;
  Tdm Dm(F.Options());
  Dm.ConnectMCOM();
  EXPECT_TRUE(fs::is_directory(F.Root / "elsewhere" / "catalog"));
  EXPECT_EQ(Dm.ExecSQL(Dm.dbConfigMCOM, "SELECT * FROM Databases WHERE Name = 'DefaultDB'"), 1);
}

// A company folder that cannot be had is said once, with the path and the
// reason, and nothing is made: no folder, no parent, no engine file.
TEST(DataModuleCreation, AnUnusableCompanyFolderIsOneMessageAndNothingIsMade) {
  EnsureApplication();
  Folders F(false);
  TempPath = Q(F.Temp);
  std::ofstream(F.Root / "plainfile") << "not a folder";
  fs::create_directories(F.Root / "locked");
  fs::permissions(F.Root / "locked", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  struct Case {
    const char* Name;
    fs::path Path;
    const char* Reason;
    bool Skip;  // the system's super-user may write anywhere
  };
  const Case Cases[] = {
      {"a file", F.Root / "plainfile", "a file of that name is in the way", false},
      {"under a file", F.Root / "plainfile" / "Shop1", "a file of that name is in the way", false},
      {"a read-only folder", F.Root / "locked" / "Shop1", "you may not write there", ::geteuid() == 0},
      // The first two levels can be made, the third cannot: they go again.
      {"a name too long", F.Root / "made" / "deeper" / std::string(300, 'x'), nullptr, false},
  };
  TScriptedResponder Responder;
  Tdm Dm(F.Options());
  Dm.ConnectMCOM();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Skip) continue;
    Responder.Clear();
    DataPath = Q(C.Path);
    EXPECT_FALSE(Dm.ConnectDatabase());
    ASSERT_EQ(Responder.Keys(), QStringList{"CantCreateFolder"});
    const QString Reason = C.Reason ? QString::fromLatin1(C.Reason)
                                    : "the system refused it (" + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)) + ")";
    EXPECT_EQ(Responder.Messages()[0].Text, "Cannot create the folder " + DataPath + ": " + Reason);
    EXPECT_FALSE(Dm.dbKRV.Connected());
  }
  EXPECT_FALSE(fs::exists(F.Root / "made"));
  EXPECT_FALSE(fs::exists(F.Root / "locked" / "Shop1"));
  // Only the company list's own folder holds engine files.
  for (const fs::directory_entry& E : fs::recursive_directory_iterator(F.Root.path()))
    if (E.path().string().rfind(F.Data.string(), 0) != 0) {
      EXPECT_EQ(E.path().string().find("VODConfig"), std::string::npos) << E.path();
    }
  fs::permissions(F.Root / "locked", fs::perms::owner_all, fs::perm_options::replace);
}

// The log-in the sessions use is a setting; its default is the password a
// new configuration starts with, so another value set only in the
// settings file is refused by a fresh catalog.
TEST(DataModuleCreation, TheSessionsLogInWithThePasswordOfTheSettings) {
  EnsureApplication();
  Folders F(false);
  F.UseCompany();
  F.Profile.SetSection("ENGINE");
  F.Profile.SetEntry("AdminPassword");
  F.Profile.SetText("NotThePassword");
  TScriptedResponder Responder;
  Tdm Dm(F.Options());
  EXPECT_THROW(Dm.ConnectMCOM(), EVODError);
  EXPECT_FALSE(Dm.VODSessionMCOM.Connected());
}

// Without the scripts the databases are made empty and still open.
TEST(DataModuleCreation, MissingScriptsLeaveEmptyDatabases) {
  EnsureApplication();
  Folders F(false);
  F.UseCompany();
  TScriptedResponder Responder;
  Tdm Dm(F.Options());
  Dm.ConnectMCOM();
  EXPECT_TRUE(Dm.ConnectDatabase());
  EXPECT_TRUE(Dm.dbKRV.Connected());
  EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM Information.Tables"), 0);
}

// A script that breaks off part-way leaves the company marked unfinished;
// the next open drops what it made and runs the whole script again. (A
// short script stands in for "createdb.sql": its first statements, then a
// failing one.)
TEST(DataModuleCreation, ACreationThatBrokeOffIsFinishedAtTheNextOpen) {
  EnsureApplication();
  Folders F;
  F.UseCompany();
  const std::vector<TScriptStatement> All = CreateDbStatements();
  const std::vector<TScriptStatement> Head(All.begin(), All.begin() + 4);
  std::vector<TScriptStatement> Broken = Head;
  Broken.push_back({u"Failing", {u"CREATE TABLE \"nothing\" (\"A\" NOSUCHTYPE)"}});
  WriteUtf8(F.Program / "createdb.sql", ScriptText(Broken));
  int Made = 0;
  {
    TScriptedResponder Responder;
    Tdm Dm(F.Options());
    Dm.ConnectMCOM();
    // No version question after the error, and no company to work in.
    EXPECT_FALSE(Dm.ConnectDatabase());
    EXPECT_FALSE(Dm.dbKRV.Connected());
    ASSERT_EQ(Responder.Messages().size(), 1u);  // the script's error, in a plain box
    EXPECT_TRUE(Responder.Messages()[0].Key.isEmpty());
    EXPECT_TRUE(fs::exists(F.Company / "createdb.sql.pending"));
    Made = Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM Information.Tables");
    ASSERT_GT(Made, 0);
    Dm.ExecSQL(Dm.dbKRV, "INSERT INTO contact (MCODE) VALUES ('LEFT OVER')");
  }
  WriteUtf8(F.Program / "createdb.sql", ScriptText(Head));
  TScriptedResponder Responder;
  Tdm Dm(F.Options());
  Dm.ConnectMCOM();
  EXPECT_TRUE(Dm.ConnectDatabase());
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
  EXPECT_FALSE(fs::exists(F.Company / "createdb.sql.pending"));
  EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM Information.Tables"), Made);
  EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM contact"), 0);  // made again, not kept
}

// A creating process killed part-way (no destructor, no flush) leaves a
// company the next open makes whole. The catalog comes from the template,
// so the child's only long work is the company's script.
TEST(DataModuleCreation, ACreationKilledPartWayIsFinishedAtTheNextOpen) {
  EnsureApplication();
  Folders F;
  fs::copy(TemplateCompany::Path() / "data" / "DATA", F.Data / "DATA", fs::copy_options::recursive);
  F.UseCompany();
  const fs::path Marker = F.Company / "createdb.sql.pending";
  {
    qvs_test::ChildProcess Child([&] {
      try {
        TScriptedResponder Responder;
        Tdm Creator(F.Options());
        Creator.ConnectMCOM();
        return Creator.ConnectDatabase();
      } catch (...) {
        return false;
      }
    });
    // Wait for the creation to start, then let it get some way in.
    for (int Waited = 0; Waited < 3000 && !fs::exists(Marker); ++Waited) ::usleep(10000);
    ASSERT_TRUE(fs::exists(Marker));
    ::usleep(300000);
    Child.Kill();
  }
  ASSERT_TRUE(fs::exists(Marker));  // killed before the script was through
  TScriptedResponder Responder;
  Tdm Dm(F.Options());
  Dm.ConnectMCOM();
  EXPECT_TRUE(Dm.ConnectDatabase());
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
  EXPECT_FALSE(fs::exists(Marker));
  EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM Information.Tables"), static_cast<int>(EveryCompanyTable().size()));
}

// ----- data version

TEST_F(ExistingCompany, CurrentVersionOpensWithoutAQuestion) {
  TScriptedResponder Responder;
  Open();
  EXPECT_TRUE(Responder.Messages().empty());
  EXPECT_TRUE(Dm->dbKRV.Connected());
  EXPECT_FALSE(Dm->taVer.Active());
}

TEST_F(ExistingCompany, NewerDataIsRefusedAndDisconnected) {
  Open();
  SetVer("40001");
  TScriptedResponder Responder;
  EXPECT_THROW(Dm->ConnectDatabase(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"UpgradeProgram"});
  EXPECT_FALSE(Dm->dbKRV.Connected());
  EXPECT_FALSE(Dm->dbUNO.Connected());
}

TEST_F(ExistingCompany, RefusedConversionDisconnectsAndKeepsTheVersion) {
  Open();
  SetVer("30000");
  {
    TScriptedResponder Responder;
    Responder.Answer(mrNo);
    EXPECT_THROW(Dm->ConnectDatabase(), EAbort);
    EXPECT_EQ(Responder.Keys(), QStringList{"UpgradeData"});
    EXPECT_FALSE(Dm->dbKRV.Connected());
  }
  TScriptedResponder Responder;
  Responder.Answer(mrNo);
  EXPECT_THROW(Dm->ConnectDatabase(), EAbort);
  Dm->dbKRV.Open();
  EXPECT_EQ(Ver(), "30000");
}

TEST_F(ExistingCompany, Version30009RunsOnlyTheUserRightsStep) {
  Open();
  SetVer("30009");
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  EXPECT_TRUE(Dm->ConnectDatabase());
  EXPECT_EQ(Responder.Keys(), QStringList{"UpgradeData"});
  EXPECT_EQ(Ver(), "40000");
  EXPECT_FALSE(Dm->NoChecking);
  // Rights for the clerk, one per function; none for ADMIN.
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK'"), static_cast<int>(FunctionList().size()));
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'ADMIN'"), 0);
  // The older steps did not run.
  EXPECT_EQ(Count("SELECT * FROM SoItem WHERE OpeningQty IS NULL"), 1);
  EXPECT_EQ(Count("SELECT * FROM cmconfig"), 0);
  EXPECT_EQ(Count("SELECT * FROM Default WHERE InvMultiSelectStock IS NULL"), 1);
  EXPECT_TRUE(UserId.isEmpty());  // the ADMIN of the step is put back
}

TEST_F(ExistingCompany, EmptyVersionRunsEveryStep) {
  Open();
  SetVer("");
  // A rights row that exists already only takes the edition flags.
  Count("INSERT INTO rights (USERID, FID, EName, FREAD) VALUES ('CLERK', " +
        QString::number(FunctionList().front().FID) + ", 'kept', TRUE)");
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  EXPECT_TRUE(Dm->ConnectDatabase());
  EXPECT_EQ(Ver(), "40000");
  EXPECT_EQ(Count("SELECT * FROM SoItem WHERE OpeningQty = 5"), 1);
  EXPECT_EQ(Count("SELECT * FROM PoItem WHERE OpeningQty = 7"), 1);
  EXPECT_EQ(Count("SELECT * FROM cmconfig WHERE StoreCode = 'SHOP001' AND CashAC = '1060' AND RoundUp = '2' "
                  "AND FlushPreviousShift = 'T' AND CurrentShift = 1"),
            1);
  EXPECT_EQ(Count("SELECT * FROM Default WHERE InvMultiSelectStock = FALSE AND PurMultiSelectStock = FALSE"), 1);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK'"), static_cast<int>(FunctionList().size()));
  EXPECT_EQ(Count("SELECT * FROM rights WHERE EName = 'kept' AND FREAD = TRUE"), 1);
}

// A failing step leaves the version for the next open, the company
// closed, and the company list open on the row it was on: the engine's
// restart before the steps closed it.
TEST_F(ExistingCompany, FailingStepLeavesTheVersionTheCompanyClosedAndTheListAsItWas) {
  Open();
  SetVer("30000");
  Count("DROP TABLE PoItem");
  for (const char* Name : {"A", "B", "C"})
    Dm->ExecSQL(Dm->dbMCOM, QStringLiteral("INSERT INTO mcom (ShortName, DataPath) VALUES ('%1', '/x/%1/')").arg(Name));
  Dm->taMCOM.Open();
  ASSERT_TRUE(Dm->taMCOM.Locate("ShortName", Variant(u"B"), {}));
  TScriptedResponder Responder;
  Responder.Answer(mrYes);
  EXPECT_THROW(Dm->ConnectDatabase(), EVODError);
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_FALSE(Dm->dbKRV.Connected());
  EXPECT_FALSE(Dm->dbUNO.Connected());
  EXPECT_TRUE(Dm->taMCOM.Active());
  EXPECT_EQ(Dm->taMCOM.RecordCount(), 3);
  EXPECT_EQ(Dm->taMCOM.FieldByName("ShortName")->AsString(), "B");
  Dm->dbKRV.Open();
  EXPECT_EQ(Ver(), "30000");
}

// A company an older build made without its record gets one at its first
// open. Its version is unknown, so the conversion is offered; a No changes
// nothing more, a Yes runs every step once and stamps the record, and the
// next open asks nothing.
TEST_F(ExistingCompany, ACompanyWithoutItsRecordGetsOneAndIsConvertedOnce) {
  Open();
  Count("DELETE FROM Company");
  struct Case {
    TModalResult Answer;
    QStringList Keys;
    const char* Record;
  };
  const Case Cases[] = {
      {mrNo, {"UpgradeData"}, "SELECT * FROM Company WHERE COCODE = '0001' AND VER IS NULL"},
      {mrYes, {"UpgradeData"}, "SELECT * FROM Company WHERE COCODE = '0001' AND CURCODE = 'HKD' AND VER = '40000'"},
      {mrNone, {}, "SELECT * FROM Company WHERE VER = '40000'"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Record);
    TScriptedResponder Responder;
    if (C.Answer != mrNone) Responder.Answer(C.Answer);
    if (C.Answer == mrNo)
      EXPECT_THROW(Dm->ConnectDatabase(), EAbort);
    else
      EXPECT_TRUE(Dm->ConnectDatabase());
    EXPECT_EQ(Responder.Keys(), C.Keys);
    if (!Dm->dbKRV.Connected()) Dm->dbKRV.Open();
    EXPECT_EQ(Count("SELECT * FROM Company"), 1);
    EXPECT_EQ(Count(C.Record), 1);
  }
  // The steps ran once: the till set-up has its one row.
  EXPECT_EQ(Count("SELECT * FROM cmconfig"), 1);
}

// The progress window follows the script: its caption is the status text,
// its bar the percentage done.
class TitleWatch : public QObject {
 public:
  QStringList Seen;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::WindowTitleChange && Watched->objectName() == "fmProStatus") {
      auto* Window = static_cast<QWidget*>(Watched);
      auto* Bar = Window->findChild<QProgressBar*>("ProgressBar1");
      Seen << Window->windowTitle() + " " + QString::number(Bar ? Bar->value() : -1);
    }
    return false;
  }
};

TEST_F(ExistingCompany, ScriptsShowTheirProgressAndStatus) {
  TScriptedResponder Responder;
  Open();
  TitleWatch Watch;
  qApp->installEventFilter(&Watch);
  Dm->RunScript(Dm->dbKRV,
                "SCRIPT\nBEGIN\n  SET PROGRESS TO 40;\n  SET STATUS MESSAGE TO 'Step one';\n"
                "  SET PROGRESS TO 90;\n  SET STATUS MESSAGE TO 'Step two';\nEND");
  qApp->removeEventFilter(&Watch);
  // The engine's own status texts come around the script's.
  const qsizetype One = Watch.Seen.indexOf("Step one 40");
  EXPECT_GE(One, 0) << Watch.Seen.join(" | ").toStdString();
  EXPECT_EQ(Watch.Seen.indexOf("Step two 90"), One + 1);
  EXPECT_EQ(Dm->ProgressWindow(), nullptr);
}

// dbUNO's writes belong to the posting transaction of dbKRV.
TEST_F(ExistingCompany, TheTwoCompanyComponentsShareOneTransaction) {
  TScriptedResponder Responder;
  Open();
  TVODTable Remarks;
  Remarks.SetSessionName(Dm->dbUNO.SessionName());
  Remarks.SetDatabaseName(Dm->dbUNO.DatabaseName());
  Remarks.SetTableName("Remark");
  Remarks.Open();
  for (bool Keep : {false, true}) {
    Dm->dbKRV.StartTransaction();
    EXPECT_TRUE(Dm->dbUNO.InTransaction());
    Remarks.AppendRecord({Variant(Keep ? u"KEPT" : u"GONE")});
    if (Keep) {
      Dm->dbKRV.Commit();
    } else {
      Dm->dbKRV.Rollback();
    }
  }
  Remarks.Close();
  EXPECT_EQ(Count("SELECT * FROM Remark WHERE MCode = 'GONE'"), 0);
  EXPECT_EQ(Count("SELECT * FROM Remark WHERE MCode = 'KEPT'"), 1);
}

// ----- single-user test

// The child opens the company's users table from a process of its own,
// made before this process opens anything, so no open file is shared.
TEST_F(ExistingCompany, CheckUserSeesASecondProcess) {
  qvs_test::ChildProcess Child([&] {
    try {
      // Kept past the verdict (the child ends with _exit): the table must
      // stay open while the parent looks.
      auto* Other = new Tdm(F.Options());
      Other->ConnectMCOM();
      Other->VODSessionKRV.SetLocalConfigPath(DataPath);
      Other->users.Open();
      return Other->users.Active();
    } catch (...) {
      return false;
    }
  });
  ASSERT_TRUE(Child.Ready());
  TScriptedResponder Responder;
  Open();
  Dm->users.Open();
  EXPECT_FALSE(Dm->CheckUser());
  EXPECT_EQ(Responder.Keys(), QStringList{"MoreUser"});
  EXPECT_TRUE(Dm->users.Active());
  EXPECT_FALSE(Dm->users.Exclusive());
  Child.Finish();
  EXPECT_TRUE(Dm->CheckUser());
  EXPECT_EQ(Responder.Keys(), QStringList{"MoreUser"});
  EXPECT_TRUE(Dm->users.Active());
  EXPECT_FALSE(Dm->users.Exclusive());
}

// A company made before the bar code index of the stock file, or before the
// party file's name and telephone indexes, gets them when it is opened. An
// open that cannot make them (another process has the stock file open) goes
// on without them and asks nothing; a later open makes them.
TEST_F(ExistingCompany, TheBarCodeIndexIsMadeWhenTheCompanyOpens) {
  const QString There = "SELECT * FROM Information.Indexes WHERE TableName = 'stock' AND Name = 'BARCODE'";
  const QString PartyIndexes =
      "SELECT * FROM Information.Indexes WHERE TableName = 'client' AND Name IN ('ENAME', 'TelNo')";
  Open();
  if (Count(There) > 0) Dm->ExecSQL(Dm->dbKRV, "DROP INDEX \"BARCODE\" FROM \"stock\"");
  if (Count(PartyIndexes) > 0) {
    Dm->ExecSQL(Dm->dbKRV, "DROP INDEX \"ENAME\" FROM \"client\"");
    Dm->ExecSQL(Dm->dbKRV, "DROP INDEX \"TelNo\" FROM \"client\"");
  }
  ASSERT_EQ(Count(There), 0);
  ASSERT_EQ(Count(PartyIndexes), 0);
  Dm = std::make_unique<Tdm>(F.Options());
  {
    qvs_test::ChildProcess Child([&] {
      try {
        auto* Other = new Tdm(F.Options());
        Other->ConnectMCOM();
        Other->VODSessionKRV.SetLocalConfigPath(DataPath);
        Other->taStock.Open();
        return Other->taStock.Active();
      } catch (...) {
        return false;
      }
    });
    ASSERT_TRUE(Child.Ready());
    TScriptedResponder Responder;
    Open();
    EXPECT_TRUE(Dm->dbKRV.Connected());
    EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
    Child.Finish();
  }
  Dm = std::make_unique<Tdm>(F.Options());
  TScriptedResponder Responder;
  Open();
  EXPECT_TRUE(Responder.Messages().empty());
  EXPECT_EQ(Count(There), 1);
  EXPECT_EQ(Count(PartyIndexes), 2);
}

}  // namespace

namespace {

// Answers each question with the next scripted answer, first running what
// the answer stands for (the other session lets go of its lock); boxes with
// only OK are answered OK. Records every key, and the text of keyless ones.
class ActingResponder : public TMessageService {
 public:
  ActingResponder() : FScope(*this) {}
  ActingResponder& Answer(TModalResult Result, std::function<void()> First = {}) {
    FAnswers.push_back({Result, std::move(First)});
    return *this;
  }
  TModalResult Show(const TMessageRequest& Request) override {
    Keys << (Request.Key.isEmpty() ? Request.Text : Request.Key);
    if (Request.Buttons == TMsgDlgButtons{mbOK}) return mrOk;
    if (FAnswers.empty()) return EscapeResult(Request.Buttons);
    auto [Result, First] = std::move(FAnswers.front());
    FAnswers.pop_front();
    if (First) First();
    return Result;
  }
  QStringList Keys;

 private:
  std::deque<std::pair<TModalResult, std::function<void()>>> FAnswers;
  TMessageServiceScope FScope;
};

// Two sessions of this process on one company: the data module's, and a
// second data module's session standing for another user.
class LockConflicts : public ExistingCompany {
 protected:
  void OpenBoth(TVODRecordLockProtocol Protocol) {
    Dm->VODSessionKRV.SetRecordLockRetryCount(0);
    Dm->VODSessionKRV.SetRecordLockProtocol(Protocol);
    // A row changed by another user is noticed, not overwritten.
    Dm->VODSessionKRV.SetRecordChangeDetection(true);
    Open();
    Other = std::make_unique<Tdm>(F.Options());
    Other->VODSessionKRV.SetLocalConfigPath(DataPath);
    Other->VODSessionKRV.SetRecordLockRetryCount(0);
    Dm->users.Open();
    Other->users.Open();
  }
  void TearDown() override {
    Other.reset();
    ExistingCompany::TearDown();
  }
  std::unique_ptr<Tdm> Other;
};

TEST_F(LockConflicts, EditAndDeleteOfALockedRowAskAndYesRetries) {
  OpenBoth(lpPessimistic);
  TVODTable& A = Dm->users;
  TVODTable& B = Other->users;
  ActingResponder Responder;
  B.First();
  B.Edit();
  A.First();
  Responder.Answer(mrNo);
  EXPECT_THROW(A.Edit(), EAbort);
  EXPECT_EQ(A.State(), dsBrowse);
  Responder.Answer(mrYes, [&] { B.Cancel(); });
  A.Edit();
  EXPECT_EQ(A.State(), dsEdit);
  A.Cancel();
  EXPECT_EQ(Responder.Keys, (QStringList{"EDITRECLOCKFAILED", "EDITRECLOCKFAILED"}));

  Responder.Keys.clear();
  B.Edit();
  Responder.Answer(mrNo);
  EXPECT_THROW(A.Delete(), EAbort);
  EXPECT_EQ(A.RecordCount(), 2);
  Responder.Answer(mrYes, [&] { B.Cancel(); });
  A.Delete();
  EXPECT_EQ(A.RecordCount(), 1);
  EXPECT_EQ(Responder.Keys, (QStringList{"RECLOCKFAILED", "RECLOCKFAILED"}));
}

TEST_F(LockConflicts, DuplicateKeysAndRowsDeletedByAnotherUserAreExplained) {
  OpenBoth(lpPessimistic);
  TVODTable& A = Dm->users;
  TVODTable& B = Other->users;
  ActingResponder Responder;
  A.Append();
  A.FieldByName("USERID")->SetAsString("CLERK");
  EXPECT_THROW(A.Post(), EAbort);
  EXPECT_EQ(A.State(), dsInsert);  // the user may change the key and post again
  A.Cancel();

  A.Last();
  B.Last();
  B.Delete();
  EXPECT_THROW(A.Delete(), EAbort);
  EXPECT_EQ(A.RecordCount(), 1);  // refreshed: the row is gone
  EXPECT_EQ(Responder.Keys, (QStringList{"KEYVIOL", "KEYORRECDELETED"}));
}

// Without row locks at edit time the conflicts surface when posting.
TEST_F(LockConflicts, OptimisticPostsAskAgainOrSendTheUserBack) {
  OpenBoth(lpOptimistic);
  TVODTable& A = Dm->users;
  TVODTable& B = Other->users;
  ActingResponder Responder;
  A.First();
  A.Edit();
  A.FieldByName("EName")->SetAsString("From A");
  B.First();
  B.Edit();
  Responder.Answer(mrYes, [&] {
    B.FieldByName("EName")->SetAsString("From B");
    B.Post();
  });
  // Retried after B let go, the post meets B's change instead.
  EXPECT_THROW(A.Post(), EAbort);
  EXPECT_EQ(Responder.Keys, (QStringList{"POSTLOCKED", "POSTKEYORRECDELETED"}));
  A.Cancel();
  A.Refresh();
  EXPECT_EQ(A.FieldByName("EName")->AsString(), "From B");
}

// Reactions that two sessions cannot provoke at will (a damaged table, a
// row changed between read and edit) and failures that are no engine
// error, straight through the handlers.
TEST_F(ExistingCompany, HandlersReactToEveryCodeAsTheTableSays) {
  Open();
  TVODTable& A = Dm->users;
  A.Open();
  struct Case {
    const char* Handler;
    int Code;
    TDataAction Action;
    const char* Key;  // empty: no message
  };
  const Case Cases[] = {
      {"edit", 1008, daRetry, ""},
      {"edit", 601, daAbort, "TblCorrupt"},
      {"post", 601, daAbort, "TblCorrupt"},
      {"delete", 601, daAbort, "TblCorrupt"},
      {"edit", 300, daAbort, "Raised 300"},
      {"post", 1007, daAbort, "Raised 1007"},
      {"delete", 1008, daAbort, "Raised 1008"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Handler) + " " + std::to_string(C.Code));
    ActingResponder Responder;
    const EVODError E(EVODException(C.Code, u"Raised " + FromUtf8(std::to_string(C.Code))));
    TDataAction Action = daFail;
    if (std::string(C.Handler) == "edit") Dm->EditError(&A, E, Action);
    if (std::string(C.Handler) == "post") Dm->PostError(&A, E, Action);
    if (std::string(C.Handler) == "delete") Dm->DeleteError(&A, E, Action);
    EXPECT_EQ(Action, C.Action);
    if (*C.Key == 0) {
      EXPECT_TRUE(Responder.Keys.isEmpty());
    } else {
      ASSERT_EQ(Responder.Keys.size(), 1);
      EXPECT_TRUE(Responder.Keys[0].endsWith(C.Key)) << Responder.Keys[0].toStdString();
    }
  }
  ActingResponder Responder;
  TDataAction Action = daFail;
  Dm->PostError(&A, Exception(u"Not an engine error"), Action);
  EXPECT_EQ(Action, daAbort);
  EXPECT_EQ(Responder.Keys, QStringList{"Not an engine error"});
  EXPECT_EQ(A.State(), dsBrowse);
}

}  // namespace
