#pragma once

// A real company folder with the tables the stock journal and the open
// bills touch, its main data module connected, and small helpers to put
// rows in and read values back.

#include <QString>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/books/stock_party_check.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/rtl/text.h"
#include "platform/ui/scripted_responder.h"

namespace stock_party_test {

// The windows that number documents open the register before they
// reserve; tests do as they do wherever the data module has the table.
template <class D>
void OpenNumberRegister(D& Dm) {
  if constexpr (requires { Dm.taUNo; }) {
    if (!Dm.taUNo.Active()) Dm.taUNo.Open();
  }
}

// The creating statements of the named tables with their indexes.
inline std::u16string TablesScript(const std::set<std::u16string>& Tables) {
  std::vector<TScriptStatement> Kept;
  for (const TScriptStatement& S : CreateDbStatements()) {
    for (const std::u16string& T : Tables) {
      const bool Creates = S.Status == u"Creating table " + T;
      const std::u16string IndexTail = u" of " + T;
      const bool Indexes = S.Status.rfind(u"Creating index ", 0) == 0 && S.Status.size() > IndexTail.size() &&
                           S.Status.compare(S.Status.size() - IndexTail.size(), IndexTail.size(), IndexTail) == 0;
      if (Creates || Indexes) Kept.push_back(S);
    }
  }
  return ScriptText(Kept);
}

struct Company {
  company_test::Folders F;
  TScriptedResponder Responder;
  std::unique_ptr<Tdm> Dm;

  // AllTables: every table of the company, else those of the stock journal
  // and the open bills (made in a fraction of the time).
  // DatabaseFiles: the files of the company's databases (a test's fault
  // seam); null for the operating system's.
  explicit Company(bool AllTables = false, TVODFileManager* DatabaseFiles = nullptr) {
    WriteScript(AllTables);
    Connect(DatabaseFiles);
  }
  // A copy of a data folder that an earlier Company(true) made and closed
  // (see rights_test::KeptTemplate), opened instead of made: creating every
  // table is most of a small test's time.
  Company(const std::filesystem::path& KeptData, TVODFileManager* DatabaseFiles) {
    WriteScript(true);
    std::filesystem::copy(KeptData, F.Data,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    Connect(DatabaseFiles);
  }
  ~Company() {
    CompanyTaxType.clear();
    InsertingItemLine = false;
  }

  void Exec(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }
  // The first field of the first row Sql gives.
  double Value(const QString& Sql) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(Sql);
    Q.Open();
    const double V = Q.IsEmpty() ? -999999 : Q.Fields()[0]->AsFloat();
    Q.Close();
    return V;
  }
  QString Text(const QString& Sql) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(Sql);
    Q.Open();
    const QString V = Q.IsEmpty() ? QStringLiteral("<none>") : Q.Fields()[0]->AsString();
    Q.Close();
    return V;
  }
  double Item(const char* Code, const char* Field) {
    return Value(
        QStringLiteral("SELECT %1 FROM Stock WHERE StockCode = '%2'").arg(QLatin1String(Field), QLatin1String(Code)));
  }
  double Balance(const char* Code) {
    return Value(QStringLiteral("SELECT CURBAL FROM Client WHERE MCode = '%1'").arg(QLatin1String(Code)));
  }
  void AddItem(const char* Code, const char* Type, double Opening, double OnHand, double Average, double SoQty = 0,
               double PoQty = 0) {
    Exec(QStringLiteral("INSERT INTO Stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, AVAGEPURPRICE, SPURPRICE, "
                        "SOQTY, POQTY) VALUES ('%1', '%2', %3, %4, %5, 0, %6, %7)")
             .arg(QLatin1String(Code), QLatin1String(Type))
             .arg(Opening)
             .arg(OnHand)
             .arg(Average)
             .arg(SoQty)
             .arg(PoQty));
  }
  void AddClient(const char* Code, double Balance, const char* CurCode = "HKD", const char* PayType = "1") {
    Exec(QStringLiteral("INSERT INTO Client (MCode, CURBAL, OPENINGBAL, CurCode, PAYTYPE, Terms) VALUES ('%1', %2, %2, "
                        "'%3', '%4', 0)")
             .arg(QLatin1String(Code))
             .arg(Balance)
             .arg(QLatin1String(CurCode), QLatin1String(PayType)));
  }
  QStringList Books() { return stock_party_check::CheckStockAndParties(*Dm); }

 private:
  void WriteScript(bool AllTables) {
    std::ofstream(F.Program / "createdb.sql", std::ios::binary | std::ios::trunc) << ToUtf8(
        AllTables ? CreateDbScript()
                  : TablesScript({u"company", u"users", u"rights", u"stock", u"stockjnl", u"so", u"soitem", u"po",
                                  u"poitem", u"client", u"invunpay", u"invpaiditem", u"uno", u"currency"}));
  }
  void Connect(TVODFileManager* DatabaseFiles) {
    DataPath = company_test::Q(F.Data / "Shop1");
    CompanyTaxType.clear();
    InsertingItemLine = false;
    Dm = std::make_unique<Tdm>(F.Options());
    Dm->VODSessionKRV.DatabaseFiles = DatabaseFiles;
    Dm->ConnectMCOM();
    if (!Dm->ConnectDatabase()) throw std::runtime_error("the test company did not open");
    OpenNumberRegister(*Dm);
    Responder.Clear();
  }
};

}  // namespace stock_party_test
