#pragma once

// Documents of the nine kinds on a real company: stock items, parties,
// currencies and the company's tax rules, headers and lines put in with
// SQL and opened through the trade-document data module as an entry window
// opens them.

#include <QStringList>
#include <map>

#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/line_prices.h"
#include "trade/trade_test_support.h"

namespace trade_test {

inline QString Q(const char* S) { return QString::fromLatin1(S); }

// A dialog that answers as told and counts how often it was asked.
struct ScriptedPriceDialog : TLastPriceDialog {
  TModalResult Answer = mrYes;
  int Shown = 0;
  TModalResult ShowModal() override {
    ++Shown;
    return Answer;
  }
};

class TradeDocuments : public TradeCompany {
 protected:
  void SetUp() override {
    TradeCompany::SetUp();
    Exec("UPDATE Company SET CURCODE = 'HKD', TAXTYPE = 'T', TAXBEFOREDISC = FALSE, TAXACCUMULATION = TRUE");
    Exec("INSERT INTO Currency (CURCODE, CURRATE) VALUES ('HKD', 1), ('USD', 7.8), ('RMB', 1.1)");
    Exec(
        "INSERT INTO Client (MCode, EName, Close, MTYPE, ClientTaxable, VendorTaxable, CurCode, Terms, PriceLevel) "
        "VALUES ('V1', 'Vendor', FALSE, 'V', TRUE, TRUE, 'USD', 0, ''), "
        "('C1', 'Client', FALSE, 'C', TRUE, TRUE, 'HKD', 0, 'D')");
    // Items of each stock type; P2 sells with quantity breaks.
    Exec(
        "INSERT INTO Stock (StockCode, EName, STOCKTYPE, SPURPRICE, SUNITPRICE, RUNITPRICE, DUNITPRICE, PUNITPRICE, "
        "DISCQTY1, DISCQTY2, DISCQTY3, DISCQTY4, DISCRATE1, DISCRATE2, DISCRATE3, DISCRATE4) VALUES "
        "('P1', 'Product', 'P', 78, 100, 95, 90, 85, 0, 0, 0, 0, 0, 0, 0, 0), "
        "('P2', 'Breaks', 'P', 78, 100, 95, 90, 85, 10, 50, 0, 0, 2, 5, 0, 0), "
        "('S1', 'Service', 'S', 39, 50, 50, 50, 50, 0, 0, 0, 0, 0, 0, 0, 0), "
        "('M1', 'Material', 'M', 15.6, 20, 20, 20, 20, 0, 0, 0, 0, 0, 0, 0, 0), "
        "('W1', 'Work', 'W', 7.8, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0), "
        "('N1', 'Untyped', NULL, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0)");
    // The company record is read again with the values above.
    Dm->taCompany.Close();
    Dm->taStock.Open();
    // A line can be made unreadable: its calculated fields fail before
    // the line rules work out its amounts.
    for (const TTradeKindInfo& K : TradeKinds()) {
      TVODTable& Lines = Vnt->Lines(K.Kind);
      Lines.OnCalcFields = [this, Real = Lines.OnCalcFields](TDataSet* D) {
        if (FailOnItemNo != 0 && D->FieldByName("ItemNo")->AsFloat() == FailOnItemNo)
          throw Exception(u"line unreadable");
        if (Real) Real(D);
      };
    }
  }
  void TearDown() override {
    for (const TTradeKindInfo& K : TradeKinds())
      if (Vnt->Header(K.Kind).State() == dsEdit || Vnt->Header(K.Kind).State() == dsInsert)
        Vnt->Header(K.Kind).Cancel();
    TradeCompany::TearDown();
  }

  // A header of the kind ("Field=Value;..." as SQL literals) with its lines
  // (each "Field=Value;..."), opened and put into edit.
  TVODTable& EditDocument(TTradeKind K, const char* Header, std::initializer_list<const char*> Lines = {},
                          bool Edit = true) {
    const TTradeKindInfo& Info = TradeKind(K);
    Insert(Q(Info.HeaderTable), Q("SqNo='1';BillNo='B1';") + Q(Header));
    int ItemNo = 0;
    for (const char* L : Lines)
      Insert(Q(Info.LineTable), QStringLiteral("SqNo='1';BillNo='B1';ItemNo=%1;").arg(++ItemNo) + Q(L));
    TVODTable& T = Vnt->Header(K);
    T.Open();
    Vnt->Lines(K).Open();
    T.First();
    if (Edit) T.Edit();
    return T;
  }
  void Insert(const QString& Table, const QString& Values) {
    QStringList Names, Given;
    for (const QString& Pair : Values.split(u';', Qt::SkipEmptyParts)) {
      Names << Pair.section(u'=', 0, 0);
      Given << Pair.section(u'=', 1);
    }
    Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Table, Names.join(", "), Given.join(", ")));
  }
  double Num(TDataSet& D, const char* Field) { return D.FieldByName(Q(Field))->AsFloat(); }
  QString Str(TDataSet& D, const char* Field) { return D.FieldByName(Q(Field))->AsString(); }
  // A value of the first row of a statement, as text.
  QString Value(const QString& Sql) {
    TVODQuery Query;
    Query.SetSessionName(Dm->dbKRV.SessionName());
    Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Query.SetSQLText(Sql);
    Query.Open();
    return Query.IsEmpty() ? QStringLiteral("(none)") : Query.Fields()[0]->AsString();
  }

  double FailOnItemNo = 0;
};

}  // namespace trade_test
