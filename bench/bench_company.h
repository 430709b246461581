#pragma once
// A company made by the program's own routines for the benchmarks that
// time the program's work on it: the scripts in Folder/program, the
// catalog and settings in Folder/data, the company in Folder/data/Shop1,
// opened through a data module as the program opens it.

#include <QApplication>
#include <QString>
#include <sqlite3.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/app_globals.h"
#include "core/create_scripts.h"
#include "core/data_module.h"
#include "core/pro_inifile.h"
#include "engine/components/query.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace bench_company {

// The offscreen application the data module's windows need, made once.
inline void EnsureApplication(const char* ProgramName) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int Argc = 1;
  static std::string Name = ProgramName;
  static char* Argv[] = {Name.data(), nullptr};
  if (QApplication::instance() == nullptr) new QApplication(Argc, Argv);
}

// Writes the scripts (CreateDb for "createdb.sql") and opens the company,
// creating it; the caller sets its row and its own globals.
inline std::unique_ptr<Tdm> OpenCompany(const qvs_test::TempFolder& Folder, TProInifile& Profile,
                                        const std::u16string& CreateDb) {
  const std::string Program = Folder.str() + "/program/";
  std::filesystem::create_directories(Program);
  std::filesystem::create_directories(Folder.str() + "/data/Shop1");
  std::ofstream(Program + "createdb.sql") << ToUtf8(CreateDb);
  std::ofstream(Program + "mcom.sql") << ToUtf8(McomScript());
  Profile.SetFileName(QString::fromStdString(Folder.str() + "/data/krv4.ini"));
  DataPath = QString::fromStdString(Folder.str() + "/data/Shop1/");
  TempPath.clear();
  auto Dm = std::make_unique<Tdm>(
      Tdm::Options{QString::fromStdString(Program), QString::fromStdString(Folder.str() + "/data/"), &Profile});
  Dm->ConnectMCOM();
  if (!Dm->ConnectDatabase()) throw std::runtime_error("the company was not created");
  return Dm;
}

// Runs one prepared statement Count times in one transaction of Db,
// Fill binding the parameters of each run.
template <class Bind>
void RunPrepared(TVODDatabase& Db, const char16_t* Sql, int Count, Bind Fill) {
  TVODQuery Q;
  Q.SetSessionName(Db.SessionName());
  Q.SetDatabaseName(Db.DatabaseName());
  Q.SetSQLText(QString::fromStdU16String(Sql));
  Q.Prepare();
  Db.StartTransaction();
  for (int I = 0; I < Count; ++I) {
    Fill(Q, I);
    Q.ExecSQL();
  }
  Db.Commit(true);
}

// One statement on the SQLite side; a failure names it.
inline void ExecLite(sqlite3* Lite, const std::string& Sql) {
  char* Error = nullptr;
  if (sqlite3_exec(Lite, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
    throw std::runtime_error("sqlite: " + std::string(Error ? Error : "") + " in " + Sql.substr(0, 80));
}

}  // namespace bench_company
