#pragma once

// The books check of the general ledger, for tests of everything that
// posts: run it after every driven step; it must report nothing.
//
// For the company open in a data module it reports
//  - every account whose CurBal is not its OpeningBal plus the debits less
//    the credits of the journal rows of the account and of every account
//    below it;
//  - every balance row whose CurBal is not that movement in its period
//    (the opening balance on row "000000"), or whose YTDBal is not the
//    opening balance plus the movements up to and including its period;
//  - every journal movement of a period the account has no balance row
//    for, and every journal row whose account is not in the chart;
//  - every journal owner (SqNo) whose rows do not balance.
// Amounts compare to within half a cent. The check reads through queries
// of its own and leaves the data module's tables as they were.

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/company/data_module.h"
#include "platform/data/fields.h"

namespace ledger_check {

struct TAccount {
  std::string ULCode;
  std::string ACLevel;
  double OpeningBal = 0;
  double CurBal = 0;
};

// The rows a statement gives, each read by Read.
template <class Reader>
void ReadRows(Tdm& Dm, const char* Sql, Reader&& Read) {
  TVODQuery Query;
  Query.SetSessionName(Dm.dbKRV.SessionName());
  Query.SetDatabaseName(Dm.dbKRV.DatabaseName());
  Query.SetSQLText(QString::fromLatin1(Sql));
  Query.Open();
  for (Query.First(); !Query.Eof(); Query.Next()) Read(Query);
  Query.Close();
}

inline std::string Str(TDataSet& D, const char* Name) {
  return D.FieldByName(QString::fromLatin1(Name))->AsString().toStdString();
}
inline double Num(TDataSet& D, const char* Name) {
  const TField* F = D.FieldByName(QString::fromLatin1(Name));
  return F->IsNull() ? 0.0 : F->AsFloat();
}
inline bool Differs(double A, double B) { return std::fabs(A - B) >= 0.005; }
inline std::string Money(double V) { return QString::number(V, 'f', 2).toStdString(); }

// The account and every account above it, as the balance update walks them.
inline std::vector<std::string> Chain(const std::map<std::string, TAccount>& Chart, const std::string& Code) {
  std::vector<std::string> Out;
  std::set<std::string> Met;
  std::string At = Code;
  for (;;) {
    auto It = Chart.find(At);
    if (It == Chart.end() || !Met.insert(At).second) break;
    Out.push_back(At);
    if (QString::fromStdString(It->second.ACLevel).trimmed() == QStringLiteral("1")) break;
    if (It->second.ULCode.empty() || It->second.ULCode == At) break;
    At = It->second.ULCode;
  }
  return Out;
}

inline std::vector<std::string> LedgerProblems(Tdm& Dm) {
  std::vector<std::string> Problems;
  std::map<std::string, TAccount> Chart;
  ReadRows(Dm, "SELECT AcCode, ULCode, ACLevel, OpeningBal, CurBal FROM AcChart", [&](TDataSet& Q) {
    Chart[Str(Q, "AcCode")] = {Str(Q, "ULCode"), Str(Q, "ACLevel"), Num(Q, "OpeningBal"), Num(Q, "CurBal")};
  });

  // Movements by account (with everything below it) and period.
  std::map<std::string, double> Total;
  std::map<std::string, std::map<std::string, double>> Moved;
  std::map<std::string, double> Owners;
  ReadRows(Dm, "SELECT SqNo, ItemNo, AcCode, ACPeriod, Dr, Cr FROM Jnl", [&](TDataSet& Q) {
    const std::string Code = Str(Q, "AcCode");
    const double Amount = Num(Q, "Dr") - Num(Q, "Cr");
    Owners[Str(Q, "SqNo")] += Amount;
    if (Chart.count(Code) == 0) {
      Problems.push_back("journal row " + Str(Q, "SqNo") + "/" + Str(Q, "ItemNo") + ": account " + Code +
                         " is not in the chart");
      return;
    }
    for (const std::string& A : Chain(Chart, Code)) {
      Total[A] += Amount;
      Moved[A][Str(Q, "ACPeriod")] += Amount;
    }
  });
  for (const auto& [SqNo, Balance] : Owners)
    if (Differs(Balance, 0)) Problems.push_back("journal of " + SqNo + " is out of balance by " + Money(Balance));

  for (const auto& [Code, A] : Chart)
    if (Differs(A.CurBal, A.OpeningBal + Total[Code]))
      Problems.push_back("account " + Code + ": CurBal " + Money(A.CurBal) + ", journal gives " +
                         Money(A.OpeningBal + Total[Code]));

  std::set<std::pair<std::string, std::string>> Rows;
  ReadRows(Dm, "SELECT AcCode, Period, CurBal, YTDBal FROM AcBal", [&](TDataSet& Q) {
    const std::string Code = Str(Q, "AcCode");
    const std::string Period = Str(Q, "Period");
    Rows.insert({Code, Period});
    const double Opening = Chart.count(Code) != 0 ? Chart[Code].OpeningBal : 0.0;
    double Movement = Opening;
    double YearToDate = Opening;
    if (Period != "000000") {
      Movement = Moved[Code][Period];
      for (const auto& [P, Amount] : Moved[Code])
        if (P <= Period) YearToDate += Amount;
    }
    const std::string Row = "balance " + Code + " " + Period + ": ";
    if (Differs(Num(Q, "CurBal"), Movement))
      Problems.push_back(Row + "CurBal " + Money(Num(Q, "CurBal")) + ", journal gives " + Money(Movement));
    if (Differs(Num(Q, "YTDBal"), YearToDate))
      Problems.push_back(Row + "YTDBal " + Money(Num(Q, "YTDBal")) + ", journal gives " + Money(YearToDate));
  });
  for (const auto& [Code, Periods] : Moved)
    for (const auto& [Period, Amount] : Periods)
      if (Rows.count({Code, Period}) == 0 && Differs(Amount, 0))
        Problems.push_back("balance " + Code + " " + Period + ": no row for a movement of " + Money(Amount));
  return Problems;
}

}  // namespace ledger_check
