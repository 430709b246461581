#pragma once

// A company with a month of history and the main window on it, for the
// tests of the backup, restore and repair windows. The company is the
// shared template of the users-and-rights tests with the history added by
// SQL, kept as a template of its own (made once, copied per test).

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <filesystem>
#include <map>
#include <memory>

#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "core/company/rights_test_support.h"
#include "core/company/user_password.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/child_process.h"

namespace exchange_test {

namespace fs = std::filesystem;

inline bool WaitFor(const std::function<bool()>& Done, int Ms = 60000) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// Row count and a digest of every value, per table.
using TSnapshot = std::map<QString, std::pair<int, QByteArray>>;

class CompanyWithHistory : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    fs::create_directories(F.Root / "xdg");
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    setenv("HOME", F.Root.path().c_str(), 1);
    fs::create_directories(F.Root / "Documents");
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
    Company = std::make_unique<TfmMCOM>(*Dm);
    fmMCOM = Company.get();
    Logon = std::make_unique<TfmLogon>(*Dm);
    fmLogon = Logon.get();
    UserId = "ADMIN";
  }
  void TearDown() override {
    if (Child) Child->Finish();
    fmLogon = nullptr;
    fmMCOM = nullptr;
    Logon.reset();
    Company.reset();
    Main.reset();
    rights_test::Company::TearDown();
  }

  // The rights template with the history below, kept like it: some five
  // hundred statements, each a commit of its own, are made once per build
  // rather than once per test.
  const fs::path& Template() override {
    static const fs::path Made = rights_test::KeptTemplate("exchange-history", [](rights_test::Folders& Into) {
      fs::copy(rights_test::TemplatePath() / "data", Into.Data,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      Into.UseCompany();
      SetUserPasswordIterations(2);
      TScriptedResponder Quiet;
      Tdm Dm(Into.Options());
      Dm.ConnectMCOM();
      if (!Dm.ConnectDatabase() || !Quiet.Messages().empty())
        throw std::runtime_error("the exchange template did not open");
      AddHistory(Dm);
      rights_test::CloseTemplate(Dm);
    });
    return Made;
  }

  // A month of trade: items with remarks (so the BLOB files hold data),
  // parties, a stock journal of every day, open bills.
  static void AddHistory(Tdm& Dm) {
    Dm.ExecSQL(Dm.dbKRV,
                "UPDATE users SET PASSWD = " + TVODEngine::QuotedSQLStr(HashUserPassword(QStringLiteral("SECRET"))) +
                    " WHERE USERID = 'ADMIN'");
    auto Run = [&](const QString& Sql) { Dm.ExecSQL(Dm.dbKRV, Sql); };
    for (int I = 1; I <= 40; ++I)
      Run(QStringLiteral("INSERT INTO stock (StockCode, EName, OPENINGQTY, OnHandQty, SUNITPRICE, REMARK) VALUES "
                         "('S%1', 'Item %1', %2, %2, %3, 'Remark of item %1 %4')")
              .arg(I, 3, 10, QLatin1Char('0'))
              .arg(I * 3)
              .arg(I * 1.25)
              .arg(QString(200, QLatin1Char('r'))));
    for (int I = 1; I <= 20; ++I)
      Run(QStringLiteral("INSERT INTO client (MCode, EName, MTYPE, CURBAL) VALUES ('C%1', 'Party %1', '%2', %3)")
              .arg(I, 3, 10, QLatin1Char('0'))
              .arg(I % 2 ? "C" : "V")
              .arg(I * 10));
    for (int Day = 1; Day <= 31; ++Day)
      for (int Line = 1; Line <= 12; ++Line)
        Run(QStringLiteral("INSERT INTO stockjnl (SqNo, ItemNo, SItemNo, StockCode, JnlDate, Qty, Signal, CostPrice) "
                           "VALUES ('D%1', %2, 0, 'S%3', DATE '2024-03-%4', %5, %6, 2.5)")
                .arg(Day, 3, 10, QLatin1Char('0'))
                .arg(Line)
                .arg((Day * Line) % 40 + 1, 3, 10, QLatin1Char('0'))
                .arg(Day, 2, 10, QLatin1Char('0'))
                .arg(Line)
                .arg(Line % 3 ? -1 : 1));
    for (int I = 1; I <= 60; ++I)
      Run(QStringLiteral("INSERT INTO invunpay (BillNo, BillDate, MCode, ItemTotal, Paid, Signal) VALUES "
                         "('B%1', DATE '2024-03-%2', 'C%3', %4, 0, 1)")
              .arg(I, 4, 10, QLatin1Char('0'))
              .arg(I % 28 + 1, 2, 10, QLatin1Char('0'))
              .arg(I % 20 + 1, 3, 10, QLatin1Char('0'))
              .arg(I * 7));
  }

  // Another process of the company: it opens Table (exclusively when
  // asked) and holds it until the test lets it go. It is forked while this
  // process has the company closed, so no open file is shared.
  void StartChild(const char* Table, bool Exclusive) {
    fmLogon = nullptr;
    fmMCOM = nullptr;
    Logon.reset();
    Company.reset();
    Dm.reset();
    Child = std::make_unique<qvs_test::ChildProcess>([this, Table, Exclusive] {
      try {
        auto* Other = new Tdm(F.Options());
        Other->ConnectMCOM();
        Other->VODSessionKRV.SetLocalConfigPath(DataPath);
        auto* T = new TVODTable;
        T->SetSessionName(Other->dbKRV.SessionName());
        T->SetDatabaseName(Other->dbKRV.DatabaseName());
        T->SetTableName(Table);
        T->SetExclusive(Exclusive);
        T->Open();
        return T->Active();
      } catch (...) {
        return false;
      }
    });
    ASSERT_TRUE(Child->Ready());
    Reopen();
    Company = std::make_unique<TfmMCOM>(*Dm);
    fmMCOM = Company.get();
    Logon = std::make_unique<TfmLogon>(*Dm);
    fmLogon = Logon.get();
  }

  QStringList Tables() {
    QStringList Names;
    Dm->VODSessionKRV.GetTableNames("dbKRV", Names);
    return Names;
  }

  // Every row of every table, read by SQL.
  TSnapshot Snapshot() {
    TSnapshot Result;
    for (const QString& Table : Tables()) {
      TVODQuery Query;
      Query.SetSessionName(Dm->dbKRV.SessionName());
      Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
      Query.SetSQLText("SELECT * FROM \"" + Table + "\"");
      Query.Open();
      QCryptographicHash Digest(QCryptographicHash::Sha256);
      int Rows = 0;
      for (Query.First(); !Query.Eof(); Query.Next(), ++Rows)
        for (int I = 0; I < Query.Fields().Count(); ++I) {
          Digest.addData(Query.Fields()[I]->AsString().toUtf8());
          Digest.addData(QByteArrayView("\x1f", 1));
        }
      Query.Close();
      Result[Table] = {Rows, Digest.result()};
    }
    return Result;
  }

  int Count(const QString& Sql) { return Dm->ExecSQL(Dm->dbKRV, Sql); }

  fs::path CompanyFolder() const { return F.Company; }

  std::unique_ptr<TMainForm> Main;
  std::unique_ptr<TfmMCOM> Company;
  std::unique_ptr<TfmLogon> Logon;
  std::unique_ptr<qvs_test::ChildProcess> Child;
};

}  // namespace exchange_test
