#pragma once

// The books check of everything that posts trade documents, a company with
// books, parties and stock items to post them in, and a way to make one of
// the real postings fail.
//
//   class MyTest : public trade_books_test::TradeBooks {};
//   TEST_F(MyTest, Saves) { ...; ExpectBooksAgree(); }
//
// BooksProblems answers one line per disagreement, none when the books
// agree:
//  - the general ledger (core/books/ledger_check.h): every owner's journal rows
//    balance, account balances and balance rows follow the journal;
//  - stock items and parties (core/books/stock_party_check.h): each item that
//    keeps stock holds its opening quantity plus its stock movements, its
//    POQTY / SOQTY what its order lines still wait for, and each party's
//    CURBAL the sum of ItemTotal - Paid over its open bills, which is what
//    the party owes for a customer and what is owed to it for a vendor (a
//    vendor's bills carry Signal -1, and the auditor's recalculation
//    negates the signed sum for vendors);
//  - each order line's ShipedQty is what the stock movements shipped
//    against it (invoices) less what they took back (returns), plus its
//    CompletedQty.

#include <QStringList>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/books/ledger_check.h"
#include "core/books/ledger_test_support.h"
#include "core/company/own_transaction.h"
#include "core/base/shared_routines.h"
#include "core/books/stock_party_check.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/scripted_responder.h"
#include "trade/trade_data_module.h"

namespace trade_books_test {

using stock_party_check::EachRow;
using stock_party_check::Num;
using stock_party_check::Str;

inline QStringList BooksProblems(Tdm& Dm) {
  QStringList Faults;
  for (const std::string& P : ledger_check::LedgerProblems(Dm)) Faults << QString::fromStdString(P);

  for (const QString& P : stock_party_check::CheckStockAndParties(Dm)) Faults << P;

  std::map<std::pair<QString, double>, double> Shipped;
  EachRow(Dm, QStringLiteral("SELECT Qty, Reason, OrderNo, OItemNo FROM StockJnl"), [&](TDataSet& R) {
    if (Str(R, "OrderNo").isEmpty()) return;
    const QString Reason = Str(R, "Reason");
    const double Sign = Reason == u"VI" || Reason == u"SI" ? 1 : Reason == u"VR" || Reason == u"SR" ? -1 : 0;
    const QString Kind = Reason == u"VI" || Reason == u"VR" ? QStringLiteral("P") : QStringLiteral("S");
    Shipped[{Kind + Str(R, "OrderNo"), Num(R, "OItemNo")}] += Sign * Num(R, "Qty");
  });
  for (const char* Order : {"So", "Po"}) {
    const QString Kind = QString::fromLatin1(Order).left(1);
    EachRow(Dm, QStringLiteral("SELECT BillNo, ItemNo, ShipedQty, CompletedQty FROM %1Item").arg(Order),
            [&](TDataSet& R) {
              const double Expected = Shipped[{Kind + Str(R, "BillNo"), Num(R, "ItemNo")}] + Num(R, "CompletedQty");
              if (std::fabs(Num(R, "ShipedQty") - Expected) > stock_party_check::kTolerance)
                Faults << QStringLiteral("ShipedQty of %1 line %2 is %3, expected %4")
                              .arg(Str(R, "BillNo"))
                              .arg(Num(R, "ItemNo"))
                              .arg(Num(R, "ShipedQty"))
                              .arg(Expected);
            });
  }
  return Faults;
}

// The real postings, any of which a test may make fail: the routine named
// by FailIn ("PostJnl", "PostStockJnl", "PostInvUnpay") runs and then
// throws, so what it wrote must be rolled back with the rest.
struct PostingFaults {
  TdmVNT& Vnt;
  QString FailIn;
  int Calls = 0;

  explicit PostingFaults(TdmVNT& V) : Vnt(V) {
    Vnt.Routines.PostJnl = [this](TTradeKind K) { Run("PostJnl", [&] { Vnt.PostJnl(K); }); };
    Vnt.Routines.PostStockJnl = [this](TTradeKind K) { Run("PostStockJnl", [&] { Vnt.PostStockJnl(K); }); };
    Vnt.Routines.PostInvUnpay = [this](TTradeKind K) { Run("PostInvUnpay", [&] { Vnt.PostInvUnpay(K); }); };
  }
  ~PostingFaults() { Vnt.Routines = Vnt.RealRoutines(); }
  PostingFaults(const PostingFaults&) = delete;
  PostingFaults& operator=(const PostingFaults&) = delete;

  template <typename Routine>
  void Run(const char* Name, const Routine& Post) {
    ++Calls;
    Post();
    if (FailIn == QLatin1String(Name)) throw Exception(u"posting failed in " + QString::fromLatin1(Name).toStdU16String());
  }
};

// A company with books (the chart and the periods of 2018), a vendor in US
// dollars and one in the company's currency, a customer, and three stock
// items: "A" kept in stock, "B" with a bar code, "SV" a service.
class TradeBooks : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    ledger_test::LedgerCompany::SetUp();
    InsertingItemLine = ImportingData = CopyingDocument = UpdatingUnitPrices = false;
    CompanyTaxType.clear();
    Exec("INSERT INTO Currency (CURCODE, CURRATE) VALUES ('USD', 7.8)");
    Exec("INSERT INTO Client (MCode, EName, MTYPE, CurCode, CURBAL, CREDITLTD) VALUES "
         "('V1', 'Acme Supplies', 'V', 'USD', 0, 0), ('V2', 'Bolt Trading', 'V', 'HKD', 0, 0), "
         "('C1', 'Corner Shop', 'C', 'HKD', 0, 0)");
    Exec("INSERT INTO Stock (StockCode, EName, STOCKTYPE, BARCODE, ESMALLUNIT, OPENINGQTY, OnHandQty, POQTY, SOQTY, "
         "SAFETYQTY, SalesTax, Close) VALUES "
         "('A', 'Apple', 'P', NULL, 'PC', 10, 10, 0, 0, 0, TRUE, FALSE), "
         "('B', 'Bolt', 'P', '4890001', 'BOX', 0, 0, 0, 0, 0, FALSE, FALSE), "
         "('SV', 'Fitting', 'S', NULL, 'HR', 0, 0, 0, 0, 0, FALSE, FALSE)");
    StartTradeModule();
    Responder.Clear();
  }
  // The company opened again with its database files on Files (the file
  // layer's fault seam), the trade module and its tables as at set-up.
  void ReopenOnFiles(TVODFileManager& Files) {
    Postings.reset();
    Vnt.reset();
    Reopen([&](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Files; });
    StartTradeModule();
  }
  void TearDown() override {
    Postings.reset();
    Vnt.reset();
    InsertingItemLine = ImportingData = CopyingDocument = UpdatingUnitPrices = false;
    ledger_test::LedgerCompany::TearDown();
  }
  void Exec(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }
  double Scalar(const QString& Sql) {
    double V = 0;
    EachRow(*Dm, Sql, [&](TDataSet& R) { V = R.Fields()[0]->IsNull() ? 0.0 : R.Fields()[0]->AsFloat(); });
    return V;
  }
  void ExpectBooksAgree() {
    const QStringList P = BooksProblems(*Dm);
    EXPECT_TRUE(P.isEmpty()) << P.join("\n").toStdString();
  }
  // Opens a kind's header and lines as an entry window does.
  void OpenKind(TTradeKind K) {
    if (!Vnt->Header(K).Active()) Vnt->Header(K).Open();
    if (!Vnt->Lines(K).Active()) Vnt->Lines(K).Open();
  }
  // Adds a line to the document being edited.
  void AddLine(TTradeKind K, const QString& Code, double Qty, double Price) {
    TVODTable& L = Vnt->Lines(K);
    L.Append();
    L.FieldByName(QStringLiteral("StockCode"))->SetAsString(Code);
    L.FieldByName(QStringLiteral("Qty"))->SetAsFloat(Qty);
    L.FieldByName(QStringLiteral("ForUnitPrice"))->SetAsFloat(Price);
    L.Post();
  }
  // A new header of kind K for party MCode, dated in 2018, not yet saved.
  void NewDocument(TTradeKind K, const QString& BillNo, const QString& MCode, double Rate = 1) {
    OpenKind(K);
    TVODTable& H = Vnt->Header(K);
    H.Append();
    H.FieldByName(QStringLiteral("BillNo"))->SetAsString(BillNo);
    if (!MCode.isEmpty()) H.FieldByName(QStringLiteral("MCode"))->SetAsString(MCode);
    H.FieldByName(QStringLiteral("BillDate"))->SetAsDateTime(EncodeDate(2018, 3, 15));
    H.FieldByName(QStringLiteral("CurRate"))->SetAsFloat(Rate);
  }
  // Sets the header's item totals as the document totals would.
  void SetTotals(TTradeKind K, double ForTotal) {
    TVODTable& H = Vnt->Header(K);
    const double Rate = H.FieldByName(QStringLiteral("CurRate"))->AsFloat();
    H.FieldByName(QStringLiteral("ForItemTotal"))->SetAsFloat(ForTotal);
    H.FieldByName(QStringLiteral("ItemTotal"))->SetAsFloat(RoundMoney(ForTotal * Rate));
  }

  TScriptedResponder Responder;
  std::unique_ptr<TdmVNT> Vnt;
  std::unique_ptr<PostingFaults> Postings;

 private:
  void StartTradeModule() {
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Postings = std::make_unique<PostingFaults>(*Vnt);
    Dm->OpenBillNoTable();
    Vnt->OpenItemTable();
  }
};

}  // namespace trade_books_test
