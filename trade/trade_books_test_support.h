#pragma once

// The books check of everything that posts trade documents, a company with
// books, parties and stock items to post them in, and stand-ins for the
// posting routines until they are built.
//
//   class MyTest : public trade_books_test::TradeBooks {};
//   TEST_F(MyTest, Saves) { ...; ExpectBooksAgree(); }
//
// BooksProblems answers one line per disagreement, none when the books
// agree:
//  - the general ledger (core/ledger_check.h): every owner's journal rows
//    balance, account balances and balance rows follow the journal;
//  - each stock item that keeps stock holds its opening quantity plus its
//    stock movements, and its POQTY / SOQTY what its order lines still wait
//    for;
//  - each order line's ShipedQty is what the stock movements shipped
//    against it (invoices) less what they took back (returns), plus its
//    CompletedQty;
//  - each party's CURBAL is the sum of (ItemTotal - Paid) x Signal over its
//    open bills.

#include <QStringList>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/ledger_check.h"
#include "core/ledger_test_support.h"
#include "core/own_transaction.h"
#include "core/pstatus.h"
#include "core/stock_party_check.h"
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

  std::map<QString, double> Moved, SoOpen, PoOpen, Owed;
  std::map<std::pair<QString, double>, double> Shipped;
  EachRow(Dm, QStringLiteral("SELECT StockCode, Signal, Qty, Reason, OrderNo, OItemNo FROM StockJnl"), [&](TDataSet& R) {
    Moved[Str(R, "StockCode")] += Num(R, "Signal") * Num(R, "Qty");
    const QString Reason = Str(R, "Reason");
    if (Str(R, "OrderNo").isEmpty()) return;
    const double Sign = Reason == u"VI" || Reason == u"SI" ? 1 : Reason == u"VR" || Reason == u"SR" ? -1 : 0;
    const QString Kind = Reason == u"VI" || Reason == u"VR" ? QStringLiteral("P") : QStringLiteral("S");
    Shipped[{Kind + Str(R, "OrderNo"), Num(R, "OItemNo")}] += Sign * Num(R, "Qty");
  });
  auto Differs = [](double A, double B) { return std::fabs(A - B) > 0.00005; };
  auto Say = [&](const QString& What, const QString& Code, double Held, double Expected) {
    Faults << QStringLiteral("%1 of %2 is %3, expected %4").arg(What, Code).arg(Held).arg(Expected);
  };
  for (const char* Order : {"So", "Po"}) {
    const QString Kind = QString::fromLatin1(Order).left(1);
    EachRow(Dm, QStringLiteral("SELECT BillNo, ItemNo, StockCode, Qty, ShipedQty, CompletedQty FROM %1Item").arg(Order),
            [&](TDataSet& R) {
              (Kind == u"S" ? SoOpen : PoOpen)[Str(R, "StockCode")] += Num(R, "Qty") - Num(R, "ShipedQty");
              const double Expected = Shipped[{Kind + Str(R, "BillNo"), Num(R, "ItemNo")}] + Num(R, "CompletedQty");
              if (Differs(Num(R, "ShipedQty"), Expected))
                Say(QStringLiteral("ShipedQty"), QStringLiteral("%1 line %2").arg(Str(R, "BillNo")).arg(Num(R, "ItemNo")),
                    Num(R, "ShipedQty"), Expected);
            });
  }
  EachRow(Dm, QStringLiteral("SELECT MCode, ItemTotal, Paid, Signal FROM InvUnpay"), [&](TDataSet& R) {
    Owed[Str(R, "MCode")] += (Num(R, "ItemTotal") - Num(R, "Paid")) * Num(R, "Signal");
  });
  EachRow(Dm, QStringLiteral("SELECT StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, SOQTY, POQTY FROM Stock"),
          [&](TDataSet& R) {
            if (Str(R, "STOCKTYPE") == u"S") return;
            const QString Code = Str(R, "StockCode");
            const double OnHand = Num(R, "OPENINGQTY") + Moved[Code];
            if (Differs(Num(R, "OnHandQty"), OnHand)) Say(QStringLiteral("OnHandQty"), Code, Num(R, "OnHandQty"), OnHand);
            if (Differs(Num(R, "SOQTY"), SoOpen[Code])) Say(QStringLiteral("SOQTY"), Code, Num(R, "SOQTY"), SoOpen[Code]);
            if (Differs(Num(R, "POQTY"), PoOpen[Code])) Say(QStringLiteral("POQTY"), Code, Num(R, "POQTY"), PoOpen[Code]);
          });
  EachRow(Dm, QStringLiteral("SELECT MCode, CURBAL FROM Client"), [&](TDataSet& R) {
    const QString Code = Str(R, "MCode");
    if (Differs(Num(R, "CURBAL"), Owed[Code])) Say(QStringLiteral("CURBAL"), Code, Num(R, "CURBAL"), Owed[Code]);
  });
  return Faults;
}

// Stand-ins for the posting routines until they are built: a document
// posts a balanced pair of journal rows for its balance (stock account
// against the party's account), one stock movement per stocked line (with
// its order link) and one open bill, each replacing what an earlier save
// of the same document posted. A test may make any of them fail.
struct StandInPostings {
  Tdm& Dm;
  TdmVNT& Vnt;
  QString StockAccount, PartyAccount;
  // Throws when set to the routine's name ("PostJnl", "PostStockJnl",
  // "PostInvUnpay").
  QString FailIn;
  int Calls = 0;

  StandInPostings(Tdm& D, TdmVNT& V) : Dm(D), Vnt(V) {
    // Two detail accounts: accounts nothing else rolls up into.
    EachRow(Dm,
            QStringLiteral("SELECT AcCode FROM AcChart WHERE AcCode NOT IN (SELECT ULCode FROM AcChart WHERE ULCode "
                           "IS NOT NULL) ORDER BY AcCode"),
            [&](TDataSet& R) {
              if (StockAccount.isEmpty())
                StockAccount = Str(R, "AcCode");
              else if (PartyAccount.isEmpty())
                PartyAccount = Str(R, "AcCode");
            });
    Vnt.Routines.PostJnl = [this](TTradeKind K) { PostJnl(K); };
    Vnt.Routines.PostStockJnl = [this](TTradeKind K) { PostStockJnl(K); };
    Vnt.Routines.PostInvUnpay = [this](TTradeKind K) { PostInvUnpay(K); };
  }
  ~StandInPostings() { Vnt.Routines = {}; }

  static void DeleteRowsOf(TVODTable& T, const QString& SqNo) {
    if (!T.Active()) T.Open();
    while (T.Locate(QStringLiteral("SqNo"), Variant(SqNo.toStdU16String()), {})) T.Delete();
  }
  void Check(const char* Name) {
    ++Calls;
    if (FailIn == QLatin1String(Name)) throw Exception(u"posting failed in " + QString::fromLatin1(Name).toStdU16String());
  }
  static double Sign(TTradeKind K) { return K == tkSr || K == tkVr ? -1 : 1; }

  void PostJnl(TTradeKind K) {
    TVODTable& H = Vnt.Header(K);
    const QString SqNo = H.FieldByName(QStringLiteral("SqNo"))->AsString();
    DeleteRowsOf(Dm.taJnl, SqNo);
    Check("PostJnl");
    const double Amount = K == tkSa ? H.FieldByName(QStringLiteral("ItemTotal"))->AsFloat()
                                    : H.FieldByName(QStringLiteral("Balance"))->AsFloat();
    if (Amount == 0) return;
    int Item = 1;
    for (const QString& Code : {StockAccount, PartyAccount}) {
      Dm.taJnl.Append();
      Dm.taJnl.FieldByName(QStringLiteral("SqNo"))->SetAsString(SqNo);
      Dm.taJnl.FieldByName(QStringLiteral("ItemNo"))->SetAsFloat(Item);
      Dm.taJnl.FieldByName(QStringLiteral("BillNo"))->SetAsString(H.FieldByName(QStringLiteral("BillNo"))->AsString());
      Dm.taJnl.FieldByName(QStringLiteral("AcCode"))->SetAsString(Code);
      Dm.taJnl.FieldByName(QStringLiteral("ACPeriod"))->SetAsString(H.FieldByName(QStringLiteral("AcPeriod"))->AsString());
      Dm.taJnl.FieldByName(QStringLiteral("JnlDate"))->SetAsDateTime(H.FieldByName(QStringLiteral("BillDate"))->AsDateTime());
      const bool Debit = (Item == 1) == (Sign(K) > 0);
      Dm.taJnl.FieldByName(QStringLiteral("Dr"))->SetAsFloat(Debit ? Amount : 0);
      Dm.taJnl.FieldByName(QStringLiteral("Cr"))->SetAsFloat(Debit ? 0 : Amount);
      Dm.taJnl.Post();
      ++Item;
    }
  }

  void PostStockJnl(TTradeKind K) {
    TVODTable& H = Vnt.Header(K);
    TVODTable& L = Vnt.Lines(K);
    const QString SqNo = H.FieldByName(QStringLiteral("SqNo"))->AsString();
    if (!Dm.taStockSearch.Active()) Dm.taStockSearch.Open();
    DeleteRowsOf(Dm.taStockJnl, SqNo);
    Check("PostStockJnl");
    static const char* Reasons[] = {"", "", "", "SI", "SR", "", "VI", "VR", "SA"};
    const double Signal = K == tkSi || K == tkVr ? -1 : 1;
    const bool Purchase = K == tkVi || K == tkVr;
    for (L.First(); !L.Eof(); L.Next()) {
      const QString Code = L.FieldByName(QStringLiteral("StockCode"))->AsString();
      if (Code.isEmpty()) continue;
      Dm.taStockJnl.Append();
      Dm.taStockJnl.FieldByName(QStringLiteral("SqNo"))->SetAsString(SqNo);
      Dm.taStockJnl.FieldByName(QStringLiteral("ItemNo"))->SetAsFloat(L.FieldByName(QStringLiteral("ItemNo"))->AsFloat());
      Dm.taStockJnl.FieldByName(QStringLiteral("BillNo"))->SetAsString(H.FieldByName(QStringLiteral("BillNo"))->AsString());
      Dm.taStockJnl.FieldByName(QStringLiteral("StockCode"))->SetAsString(Code);
      Dm.taStockJnl.FieldByName(QStringLiteral("Qty"))->SetAsFloat(L.FieldByName(QStringLiteral("Qty"))->AsFloat());
      Dm.taStockJnl.FieldByName(QStringLiteral("Signal"))->SetAsFloat(Signal);
      Dm.taStockJnl.FieldByName(QStringLiteral("Reason"))->SetAsString(QString::fromLatin1(Reasons[K]));
      if (K != tkSa) {
        Dm.taStockJnl.FieldByName(QStringLiteral("OrderNo"))
            ->SetAsString(L.FieldByName(Purchase ? QStringLiteral("PONo") : QStringLiteral("SONo"))->AsString());
        Dm.taStockJnl.FieldByName(QStringLiteral("OItemNo"))
            ->SetAsFloat(L.FieldByName(Purchase ? QStringLiteral("PoItemNo") : QStringLiteral("SoItemNo"))->AsFloat());
      }
      Dm.taStockJnl.Post();
    }
  }

  void PostInvUnpay(TTradeKind K) {
    TVODTable& H = Vnt.Header(K);
    TVODTable& Bills = Dm.taUnpayInv;
    if (!Bills.Active()) Bills.Open();
    const QString BillNo = H.FieldByName(QStringLiteral("BillNo"))->AsString();
    // An edited document's bill may carry its old number.
    for (const QString& No : {Vnt.TempBillNo, BillNo})
      if (!No.isEmpty() && Bills.FindKey({Variant(No.toStdU16String())})) Bills.Delete();
    Check("PostInvUnpay");
    Bills.Append();
    Bills.FieldByName(QStringLiteral("BillNo"))->SetAsString(BillNo);
    Bills.FieldByName(QStringLiteral("SqNo"))->SetAsString(H.FieldByName(QStringLiteral("SqNo"))->AsString());
    Bills.FieldByName(QStringLiteral("MCode"))->SetAsString(H.FieldByName(QStringLiteral("MCode"))->AsString());
    Bills.FieldByName(QStringLiteral("BillDate"))->SetAsDateTime(H.FieldByName(QStringLiteral("BillDate"))->AsDateTime());
    Bills.FieldByName(QStringLiteral("ItemTotal"))->SetAsFloat(H.FieldByName(QStringLiteral("Balance"))->AsFloat());
    Bills.FieldByName(QStringLiteral("ForItemTotal"))->SetAsFloat(H.FieldByName(QStringLiteral("ForBalance"))->AsFloat());
    Bills.FieldByName(QStringLiteral("Paid"))->SetAsFloat(0);
    Bills.FieldByName(QStringLiteral("ForPaid"))->SetAsFloat(0);
    Bills.FieldByName(QStringLiteral("Signal"))->SetAsInteger(static_cast<int>(Sign(K)));
    Bills.Post();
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
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Postings = std::make_unique<StandInPostings>(*Dm, *Vnt);
    Dm->OpenBillNoTable();
    Vnt->OpenItemTable();
    Responder.Clear();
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
  std::unique_ptr<StandInPostings> Postings;
};

}  // namespace trade_books_test
