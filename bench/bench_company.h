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

#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "engine/components/query.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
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

// The books a posting needs, for a company made by OpenCompany: the
// financial year 2024 with its twelve periods open, the program's default
// chart and control accounts, and the customer "C1" in the company's
// currency "HKD".
inline void OpenBooks(Tdm& Dm) {
  Dm.ExecSQL(Dm.dbKRV, QStringLiteral("UPDATE Company SET STARTDATE = DATE '2024-01-01', ENDDATE = DATE "
                                      "'2024-12-31', CURCODE = 'HKD'"));
  Dm.ExecSQL(Dm.dbKRV, QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, CurCode, CURBAL) VALUES ('C1', "
                                      "'Party', 'C', 'HKD', 0)"));
  {
    // Yes to the offer of the default chart; any other question fails.
    class ChartYes : public TMessageService {
     public:
      TModalResult Show(const TMessageRequest& Request) override {
        if (Request.Key == QLatin1String("AppendAC")) return mrYes;
        throw std::runtime_error("unexpected message " + Request.Key.toStdString());
      }
    } Yes;
    TMessageServiceScope Scope(Yes);
    Dm.CheckAcChart();
  }
  // Open: a document is posted only into an open period.
  for (int Month = 1; Month <= 12; ++Month)
    Dm.ExecSQL(Dm.dbKRV, QStringLiteral("INSERT INTO Period (Period, StartDate, EndDate, Close) VALUES ('2024%1', "
                                        "DATE '2024-%1-01', DATE '2024-%1-%2', FALSE)")
                             .arg(Month, 2, 10, QLatin1Char('0'))
                             .arg(DaysInMonth(2024, Month)));
}

}  // namespace bench_company
