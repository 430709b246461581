#pragma once

// A company with its catalog for the users-and-rights tests: made once by
// the data module and kept as a template in the shared test folder (CTest
// runs every test in a process of its own, and running the creating
// scripts is the slow part), then copied for each test and opened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "core/company/user_password.h"
#include "engine/components/engine.h"
#include "platform/rtl/text.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/test_folder.h"

namespace rights_test {

namespace fs = std::filesystem;

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "qvs_app_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

inline QString Q(const fs::path& Path) { return QString::fromStdString(Path.string()) + QLatin1Char('/'); }

struct Folders {
  qvs_test::TempFolder Root;
  fs::path Program = Root / "program";
  fs::path Data = Root / "data";
  fs::path Company = Root / "data" / "Shop1";
  fs::path Temp = Root / "temp";
  TProInifile Profile;

  Folders() {
    for (const fs::path& P : {Program, Data, Temp}) fs::create_directories(P);
    for (const auto& [Name, Text] : {std::pair{"createdb.sql", CreateDbScript()}, std::pair{"mcom.sql", McomScript()}}) {
      std::ofstream Out(Program / Name, std::ios::binary);
      Out << ToUtf8(Text);
    }
    Profile.SetFileName(QString::fromStdString((Data / "krv4.ini").string()));
  }
  Tdm::Options Options() { return Tdm::Options{Q(Program), Q(Data), &Profile}; }
  void UseCompany() {
    DataPath = Q(Company);
    TempPath = Q(Temp);
  }
};

// Keyed by the scripts, by the build of our libraries this process runs
// and by the test program itself (the templates are made by code compiled
// into it), so a rebuild never opens a template an older build wrote.
inline size_t BuildKey() {
  std::string Stamps = ToUtf8(CreateDbScript() + McomScript());
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  std::set<std::string> Files;
  while (std::getline(Maps, Line)) {
    const size_t Slash = Line.find('/');
    if (Slash == std::string::npos) continue;
    const std::string File = Line.substr(Slash);
    if (File.find("/libvod_") != std::string::npos || File.find("/libqvs_") != std::string::npos) Files.insert(File);
  }
  Files.insert("/proc/self/exe");
  for (const std::string& File : Files) {
    struct stat St {};
    if (::stat(File.c_str(), &St) == 0)
      Stamps += File + ":" + std::to_string(St.st_size) + ":" + std::to_string(St.st_mtim.tv_sec) + "." +
                std::to_string(St.st_mtim.tv_nsec) + ";";
  }
  return std::hash<std::string>{}(Stamps);
}

// A company kept in the shared test folder under Stem and the build key,
// made once by Make (given folders whose DataPath is the company) by
// whichever process comes first, under a lock; its data folder is what
// tests copy.
inline fs::path KeptTemplate(const std::string& Stem, const std::function<void(Folders&)>& Make) {
  EnsureApplication();
  fs::path Shared;
  if (const char* Given = std::getenv("QVS_TEST_TMP")) Shared = Given;
  else Shared = fs::temp_directory_path() / ("qvs-tests-" + std::to_string(::getuid()));
  fs::create_directories(Shared);
  const fs::path Path = Shared / (Stem + "-" + std::to_string(BuildKey()));
  const int Lock = ::open((Path.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  if (Lock < 0 || ::flock(Lock, LOCK_EX) != 0) throw std::runtime_error("template lock");
  struct Unlock {
    int Fd;
    ~Unlock() { ::close(Fd); }
  } Release{Lock};
  if (!fs::exists(Path / "ready")) {
    fs::remove_all(Path);
    Folders F;
    F.UseCompany();
    Make(F);
    fs::create_directories(Path);
    fs::copy(F.Data, Path / "data", fs::copy_options::recursive);
    std::ofstream(Path / "ready") << "whole\n";
  }
  return Path;
}

// Closes every component of a data module that made a template, so that
// its files are whole before they are copied.
inline void CloseTemplate(Tdm& Dm) {
  Dm.dbKRV.Close();
  Dm.dbUNO.Close();
  Dm.dbMCOM.Close();
  Dm.VODEngine1.Close();
}

inline const fs::path& TemplatePath() {
  static const fs::path Made = KeptTemplate("rights-template", [](Folders& F) {
    TScriptedResponder Responder;
    Tdm Dm(F.Options());
    Dm.ConnectMCOM();
    if (!Dm.ConnectDatabase() || !Responder.Messages().empty())
      throw std::runtime_error("the template company was not created");
    Dm.ExecSQL(Dm.dbKRV, "UPDATE Company SET COCODE = 'SHOP1', ENAME = 'Shop One', VER = '40000'");
    Dm.ExecSQL(Dm.dbKRV, "INSERT INTO users (USERID, EName) VALUES ('ADMIN', 'Administrator')");
    CloseTemplate(Dm);
  });
  return Made;
}

// Rights of one function: read, new, edit, delete.
struct TRights {
  int FID;
  bool Read = false, New = false, Edit = false, Delete = false;
};

// A test's own open copy of the template company; UserId and the edition
// are put back afterwards.
class Company : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    SetUserPasswordIterations(2);
    fs::copy(Template() / "data", F.Data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    F.UseCompany();
    Reopen();
  }
  // A data module of its own on the company, as a program start makes it.
  void Reopen(const std::function<void(Tdm&)>& BeforeConnect = {}) {
    Dm.reset();
    Dm = std::make_unique<Tdm>(F.Options());
    if (BeforeConnect) BeforeConnect(*Dm);
    Dm->ConnectMCOM();
    ASSERT_TRUE(Dm->ConnectDatabase());
  }
  // The kept company this fixture copies.
  virtual const fs::path& Template() { return TemplatePath(); }
  void TearDown() override {
    Dm.reset();
    UserId.clear();
    ProgramEdition.clear();
  }
  // A users row and the given rights rows (both editions).
  void AddUser(const QString& Id, std::initializer_list<TRights> Rights = {}) {
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO users (USERID, UTYPE) VALUES (" + TVODEngine::QuotedSQLStr(Id) + ", 'U')");
    for (const TRights& R : Rights) {
      auto B = [](bool V) { return QString::fromLatin1(V ? "TRUE" : "FALSE"); };
      Dm->ExecSQL(Dm->dbKRV, "INSERT INTO rights (USERID, FID, EName, FREAD, FNEW, FEDIT, FDELETE, KRV, QVS) VALUES (" +
                                 TVODEngine::QuotedSQLStr(Id) + ", " + QString::number(R.FID) + ", 'F" +
                                 QString::number(R.FID) + "', " + B(R.Read) + ", " + B(R.New) + ", " + B(R.Edit) +
                                 ", " + B(R.Delete) + ", TRUE, TRUE)");
    }
  }
  int Count(const QString& Sql) { return Dm->ExecSQL(Dm->dbKRV, Sql); }

  Folders F;
  std::unique_ptr<Tdm> Dm;
};

}  // namespace rights_test
