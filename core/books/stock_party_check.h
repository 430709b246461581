#pragma once

// The stock and party half of the books check that tests run after every
// driven step: each item that carries stock holds its opening quantity plus
// its stock journal, its quantities on order equal what its open order
// lines still wait for, and each party's balance equals its open bills.
// Answers one line per difference; none when the books agree.

#include <QString>
#include <QStringList>
#include <cmath>
#include <map>

#include "core/company/data_module.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"

namespace stock_party_check {

// Amounts are kept in floating point; anything within this is equal.
inline constexpr double kTolerance = 0.00005;

// Runs Sql on dbKRV and calls Row for each row.
template <class RowFn>
void EachRow(Tdm& Dm, const QString& Sql, RowFn Row) {
  TVODQuery Query;
  Query.SetSessionName(Dm.dbKRV.SessionName());
  Query.SetDatabaseName(Dm.dbKRV.DatabaseName());
  Query.SetSQLText(Sql);
  Query.Open();
  for (Query.First(); !Query.Eof(); Query.Next()) Row(Query);
  Query.Close();
}

inline double Num(const TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name))->AsFloat(); }
inline QString Str(const TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name))->AsString(); }

inline QStringList CheckStockAndParties(Tdm& Dm) {
  std::map<QString, double> Moved, SoOpen, PoOpen, Owed;
  EachRow(Dm, QStringLiteral("SELECT StockCode, Signal, Qty FROM StockJnl"),
          [&](TDataSet& R) { Moved[Str(R, "StockCode")] += Num(R, "Signal") * Num(R, "Qty"); });
  EachRow(Dm, QStringLiteral("SELECT StockCode, Qty, ShipedQty FROM SoItem"),
          [&](TDataSet& R) { SoOpen[Str(R, "StockCode")] += Num(R, "Qty") - Num(R, "ShipedQty"); });
  EachRow(Dm, QStringLiteral("SELECT StockCode, Qty, ShipedQty FROM PoItem"),
          [&](TDataSet& R) { PoOpen[Str(R, "StockCode")] += Num(R, "Qty") - Num(R, "ShipedQty"); });
  EachRow(Dm, QStringLiteral("SELECT MCode, ItemTotal, Paid FROM InvUnpay"),
          [&](TDataSet& R) { Owed[Str(R, "MCode")] += Num(R, "ItemTotal") - Num(R, "Paid"); });

  QStringList Faults;
  auto Differs = [](double A, double B) { return std::fabs(A - B) > kTolerance; };
  auto Say = [&](const QString& What, const QString& Code, double Held, double Expected) {
    Faults << QStringLiteral("%1 of %2 is %3, expected %4").arg(What, Code).arg(Held).arg(Expected);
  };
  EachRow(Dm, QStringLiteral("SELECT StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, SOQTY, POQTY FROM Stock"),
          [&](TDataSet& R) {
            if (Str(R, "STOCKTYPE") == u"S") return;
            const QString Code = Str(R, "StockCode");
            const double OnHand = Num(R, "OPENINGQTY") + Moved[Code];
            if (Differs(Num(R, "OnHandQty"), OnHand))
              Say(QStringLiteral("OnHandQty"), Code, Num(R, "OnHandQty"), OnHand);
            if (Differs(Num(R, "SOQTY"), SoOpen[Code]))
              Say(QStringLiteral("SOQTY"), Code, Num(R, "SOQTY"), SoOpen[Code]);
            if (Differs(Num(R, "POQTY"), PoOpen[Code]))
              Say(QStringLiteral("POQTY"), Code, Num(R, "POQTY"), PoOpen[Code]);
          });
  EachRow(Dm, QStringLiteral("SELECT MCode, CURBAL FROM Client"), [&](TDataSet& R) {
    const QString Code = Str(R, "MCode");
    if (Differs(Num(R, "CURBAL"), Owed[Code])) Say(QStringLiteral("CURBAL"), Code, Num(R, "CURBAL"), Owed[Code]);
  });
  return Faults;
}

}  // namespace stock_party_check
