// One year of a small shop on a back-office company, through the real main
// window: the year 2024 set up; an order received by an invoice copied from
// it, part of it sent back, a stock adjustment, the vendor paid in part; a
// sales invoice in US dollars made through the trade data module, paid in
// part; a transfer voucher; a second order left open. Then Year End from
// the main window, and the books of 2025 as the closing leaves them: every
// balance carried forward, nothing but the open order and the unpaid bills
// left. The program is then started again and a first document of 2025
// posts in the new year's periods.

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "accounting/periods/financial_year_setup.h"
#include "accounting/payments/payment_form.h"
#include "accounting/shop_flow_test_support.h"
#include "accounting/transfer_voucher_window.h"
#include "accounting/periods/year_end.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"

namespace {

using company_test::ModalScript;
using trade_books_test::EachRow;

QString Iso(TDateTime T) { return FormatDateTime("yyyy-mm-dd", T); }

class YearFlow : public shop_flow_test::ShopWindows {
 protected:
  // A payment through its window: the party, the currency at Rate and a
  // total spread over the party's bills.
  template <class Window>
  QString Pay(const char* Command, TKldKind K, const char* Party, double Total, TDateTime Day, const char* Cur = "HKD",
              double Rate = 1) {
    QString No;
    Run<Window>(Command, [&](Window* W) {
      TVODTable& H = Kld->Header(K);
      ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
      H.FieldByName("JnlDate")->SetAsDateTime(Day);
      H.FieldByName("MCode")->SetAsString(Party);
      W->PartyCloseUp(true);
      H.FieldByName("CurCode")->SetAsString(Cur);
      H.FieldByName("CurRate")->SetAsFloat(Rate);
      W->DBEditForTotalPaymentEnter();
      H.FieldByName("ForTotalPaid")->SetAsFloat(Total);
      W->DBEditForTotalPaymentExit();
      EXPECT_EQ(Click(W->BitBtnSave), QStringList{});
      EXPECT_EQ(H.State(), dsBrowse);
      No = H.FieldByName("JnlNo")->AsString();
    });
    return No;
  }

  double DetailSum(const char* Field) {
    return Scalar(QStringLiteral("SELECT SUM(%1) FROM AcChart WHERE DetailAc").arg(QLatin1String(Field)));
  }
  // What each open bill still asks, by its number.
  std::map<QString, double> Outstanding() {
    std::map<QString, double> Out;
    EachRow(*Dm, QStringLiteral("SELECT BillNo, ItemTotal, Paid FROM InvUnpay"),
            [&](TDataSet& R) { Out[R.Fields()[0]->AsString()] = R.Fields()[1]->AsFloat() - R.Fields()[2]->AsFloat(); });
    return Out;
  }
};

TEST_F(YearFlow, AShopsYearClosedAndTheNextBegun) {
  // ---- The year 2024, as a company without one is given it when opened.
  Exec("DELETE FROM Period");
  Exec("DELETE FROM AcBal");
  {
    ModalScript Script;
    Script.When<TfmACStart>([](TfmACStart* W) {
      W->wwDBDTStartDate->SetDate(EncodeDate(2024, 1, 1));
      W->wwDBDTStartDateExit();
      W->BitBtnOk->click();
    });
    Main->OnAccountingPeriodStart();
    ASSERT_TRUE(Script.Done());
  }
  EXPECT_EQ(Text("SELECT ENDDATE FROM Company"), Text("SELECT EndDate FROM Period WHERE Period = '202412'"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Period WHERE Period BETWEEN '202401' AND '202412'"), 12);
  ExpectBooksAgree();

  // ---- An order to the local vendor, received whole by an invoice copied
  // from it.
  Run<TfmPo>("PurchaseOrderEntry1", [&](TfmPo* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("MCode")->SetAsString("V2");
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2024, 2, 5));
    Line(W, "A", 10, 5);
    Line(W, "B", 4, 2.5);
    ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "PO000001");
  });
  Run<TfmVi>("VendorInvoiceEntry1", [&](TfmVi* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2024, 2, 20));
    Copy(W, "PurchaseOrder1", "PO000001");
    EXPECT_EQ(H.FieldByName("MCode")->AsString(), "V2");
    EXPECT_EQ(W->Lines().RecordCount(), 2);
    ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "VI000001");
    EXPECT_DOUBLE_EQ(H.FieldByName("ItemTotal")->AsFloat(), 60);
  });
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Po WHERE BillNo = 'PO000001' AND Completed"), 1);
  ExpectBooksAgree();

  // ---- The bolts sent back, copied from the invoice.
  Run<TfmVr>("PurchaseReturnEntry1", [&](TfmVr* W) {
    TVODTable& H = W->Header();
    TVODTable& L = W->Lines();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2024, 3, 1));
    Copy(W, "VendorInvoice1", "VI000001");
    ASSERT_TRUE(L.Locate("StockCode", Variant(u"A"), {}));
    L.Delete();
    ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "VR000001");
    EXPECT_DOUBLE_EQ(H.FieldByName("ItemTotal")->AsFloat(), 10);
  });
  ExpectBooksAgree();

  // ---- Three apples written off, two bolts found.
  Run<TfmSa>("StockAjustment1", [&](TfmSa* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2024, 4, 30));
    Line(W, "A", -3, 5);
    Line(W, "B", 2, 2.5);
    ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "SA000001");
  });
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 17);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'B'"), 2);
  ExpectBooksAgree();

  // ---- The vendor paid 35.00 of the 50.00 owed: the invoice first.
  EXPECT_EQ(Pay<TfmVendorPayment>("VendorInvoicePaymentEntry1", kkVP, "V2", 35, EncodeDate(2024, 5, 10)), "VP000001");
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 15);
  ExpectBooksAgree();

  // ---- A sales invoice in US dollars at 7.80, made through the trade data
  // module as the merge import makes it, then paid 40.00 at 7.75.
  NewDocument(tkSi, "SI000001", "C2", 7.8);
  Vnt->taSi.FieldByName("CurCode")->SetAsString("USD");
  Vnt->taSi.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2024, 6, 3));
  AddLine(tkSi, "A", 2, 50);
  Vnt->taSi.Post();
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'C2'"), 780);
  ExpectBooksAgree();
  EXPECT_EQ(Pay<TfmClientPayment>("CustomerPaymentEntry1", kkCP, "C2", 40, EncodeDate(2024, 7, 1), "USD", 7.75),
            "CP000001");
  EXPECT_EQ(Scalar("SELECT Paid FROM InvUnpay WHERE BillNo = 'SI000001'"), 312);
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'C2'"), 468);
  ExpectBooksAgree();

  // ---- A transfer voucher: the rent paid from the bank.
  Run<TfmTV>("TransferVoucherEntry1", [&](TfmTV* W) {
    TVODTable& L = Kld->taTVItem;
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(EncodeDate(2024, 8, 1));
    for (const auto& [Code, Dr, Cr] : {std::tuple{"5300", 250.0, 0.0}, std::tuple{"1050", 0.0, 250.0}}) {
      L.Append();
      L.FieldByName("AcCode")->SetAsString(Code);
      if (Dr != 0) L.FieldByName("Dr")->SetAsFloat(Dr);
      if (Cr != 0) L.FieldByName("Cr")->SetAsFloat(Cr);
      L.Post();
    }
    ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(Kld->taTV.FieldByName("JNLNO")->AsString(), "TV000001");
  });
  ExpectBooksAgree();

  // ---- An order in US dollars that nothing has come against yet.
  Run<TfmPo>("PurchaseOrderEntry1", [&](TfmPo* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("MCode")->SetAsString("V1");
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2024, 12, 20));
    Line(W, "A", 6, 1.5);
    ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "PO000002");
  });
  EXPECT_EQ(Scalar("SELECT POQTY FROM Stock WHERE StockCode = 'A'"), 6);
  ExpectBooksAgree();

  // ---- The books before the closing.
  const double TrialBalance = DetailSum("CurBal");
  EXPECT_NEAR(TrialBalance, 0, 0.005);
  std::map<QString, double> BalanceSheet;
  EachRow(*Dm, QStringLiteral("SELECT AcCode, AcType, CurBal FROM AcChart WHERE DetailAc"), [&](TDataSet& R) {
    if (R.Fields()[1]->AsString() < QStringLiteral("50"))
      BalanceSheet[R.Fields()[0]->AsString()] = R.Fields()[2]->AsFloat();
  });
  const QString Retained = Text("SELECT RetainedEarning FROM acdef");
  ASSERT_FALSE(Retained.isEmpty());
  const double NetProfit = CalculateNetProfit(*Dm, QStringLiteral("202412")).YTDNetProfit();
  EXPECT_NE(NetProfit, 0);
  const std::map<QString, double> Bills = Outstanding();
  EXPECT_EQ(Bills, (std::map<QString, double>{{"SI000001", 468}, {"VI000001", 25}, {"VR000001", -10}}));
  // The numbers the windows registered: the invoice, the return and the
  // adjustment, the payments and the voucher (an imported document
  // registers none).
  EXPECT_EQ(Column("SELECT UNo FROM UNo"),
            (QStringList{"CP000001", "SA000001", "TV000001", "VI000001", "VP000001", "VR000001"}));
  const std::map<QString, double> OnHand = [&] {
    std::map<QString, double> Out;
    EachRow(*Dm, QStringLiteral("SELECT StockCode, OnHandQty FROM Stock"),
            [&](TDataSet& R) { Out[R.Fields()[0]->AsString()] = R.Fields()[1]->AsFloat(); });
    return Out;
  }();

  // ---- Year End from the main window: its two questions, the closing
  // date on the year's last day, Start and its confirmation, then the
  // next year's set-up proposed and taken.
  QString Proposed;
  {
    ModalScript Script;
    Script
        .When<TfmYearEnd>([&](TfmYearEnd* W) {
          EXPECT_EQ(Iso(*W->wwDBDTEndDate->Date()), "2024-12-31");
          W->wwDBDTEndDate->SetDate(EncodeDate(2024, 12, 31));
          Responder.Clear();
          Responder.Answer(mrYes);  // "ConfirmYearEnd"
          W->BitBtnOk->click();
          EXPECT_FALSE(W->isVisible());
        })
        .When<TfmACStart>([&](TfmACStart* S) {
          Proposed = Iso(S->StartDate()) + " " + S->DBEditEndDate->text();
          S->BitBtnOk->click();
        });
    Responder.Clear();
    Responder.Answer(mrYes).Answer(mrYes);  // "YearEnd", "ConfirmYearEnd"
    Main->RunCommand("YearEnd1");
    EXPECT_TRUE(Script.Done()) << Said();
  }
  EXPECT_EQ(Proposed, "2025-01-01 2025-12-31");
  EXPECT_EQ(Responder.Keys(), (QStringList{"ConfirmYearEnd", "YearEndCompleted"}));
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_EQ(Text("SELECT STARTDATE FROM Company"), Text("SELECT StartDate FROM Period WHERE Period = '202501'"));
  EXPECT_EQ(Text("SELECT ENDDATE FROM Company"), Text("SELECT EndDate FROM Period WHERE Period = '202512'"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Period"), 12);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Period WHERE Period BETWEEN '202501' AND '202512'"), 12);

  // ---- The books of 2025.
  // The openings are the trial balance before; the balance sheet carried
  // forward, the year's profit in the retained earnings, income and
  // expenses from nothing.
  EXPECT_NEAR(DetailSum("OpeningBal"), TrialBalance, 0.005);
  std::map<QString, double> Openings;
  EachRow(*Dm, QStringLiteral("SELECT AcCode, AcType, OpeningBal, CurBal, DetailAc FROM AcChart"), [&](TDataSet& R) {
    const QString Code = R.Fields()[0]->AsString();
    const double Opening = R.Fields()[2]->AsFloat();
    Openings[Code] = Opening;
    EXPECT_NEAR(R.Fields()[3]->AsFloat(), Opening, 0.00001) << Code.toStdString();
    if (!R.Fields()[4]->AsBoolean()) return;
    const auto Kept = BalanceSheet.find(Code);
    const double Expected = Code == Retained             ? (Kept != BalanceSheet.end() ? Kept->second : 0) - NetProfit
                            : Kept != BalanceSheet.end() ? Kept->second
                                                         : 0;
    EXPECT_NEAR(Opening, Expected, 0.005) << Code.toStdString();
  });
  // Each account's balance rows of the new year: its opening, no movement.
  std::map<QString, int> RowsOf;
  EachRow(*Dm, QStringLiteral("SELECT AcCode, Period, CurBal, YTDBal FROM AcBal"), [&](TDataSet& R) {
    const QString Code = R.Fields()[0]->AsString();
    const QString Period = R.Fields()[1]->AsString();
    ++RowsOf[Code];
    EXPECT_TRUE(Period == "000000" || Period.startsWith("2025")) << Period.toStdString();
    const double Opening = Openings.at(Code);
    EXPECT_NEAR(R.Fields()[2]->AsFloat(), Period == "000000" ? Opening : 0, 0.00001) << Code.toStdString();
    EXPECT_NEAR(R.Fields()[3]->AsFloat(), Opening, 0.00001) << Code.toStdString();
  });
  EXPECT_EQ(RowsOf.size(), Openings.size());
  for (const auto& [Code, N] : RowsOf) EXPECT_EQ(N, 13) << Code.toStdString();

  // Stock: what was on hand is the opening, the stock journal is empty,
  // and only the open order waits.
  EachRow(*Dm, QStringLiteral("SELECT StockCode, OPENINGQTY, OnHandQty, POQTY, SOQTY FROM Stock"), [&](TDataSet& R) {
    const QString Code = R.Fields()[0]->AsString();
    EXPECT_EQ(R.Fields()[1]->AsFloat(), OnHand.at(Code)) << Code.toStdString();
    EXPECT_EQ(R.Fields()[2]->AsFloat(), OnHand.at(Code)) << Code.toStdString();
    EXPECT_EQ(R.Fields()[3]->AsFloat(), Code == "A" ? 6 : 0) << Code.toStdString();
    EXPECT_EQ(R.Fields()[4]->AsFloat(), 0) << Code.toStdString();
  });
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM StockJnl"), 0);
  EXPECT_EQ(Column("SELECT BillNo FROM Po"), QStringList{"PO000002"});
  EXPECT_EQ(Scalar("SELECT OpeningQty FROM PoItem WHERE BillNo = 'PO000002'"), 6);

  // Bills: the unpaid ones open the year with what they still ask; the
  // parties owe exactly that, and only those numbers stay taken.
  EXPECT_EQ(Outstanding(), Bills);
  EXPECT_EQ(Column("SELECT DISTINCT VType FROM InvUnpay"), QStringList{"OB"});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay WHERE OPaid <> Paid OR ForOPaid <> ForPaid"), 0);
  for (const auto& [Party, Owed] : {std::pair{"V2", 15.0}, std::pair{"C2", 468.0}, std::pair{"V1", 0.0}}) {
    EXPECT_NEAR(Scalar(QStringLiteral("SELECT CURBAL FROM Client WHERE MCode = '%1'").arg(Party)), Owed, 0.005)
        << Party;
    EXPECT_NEAR(Scalar(QStringLiteral("SELECT OPENINGBAL FROM Client WHERE MCode = '%1'").arg(Party)), Owed, 0.005)
        << Party;
  }
  EXPECT_EQ(Column("SELECT UNo FROM UNo"), (QStringList{"VI000001", "VR000001"}));
  for (const char* Table :
       {"Jnl", "Vi", "ViItem", "Vr", "VrItem", "SA", "SAItem", "SI", "SIItem", "CP", "VP", "InvPaidItem", "TV"})
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(Table))), 0) << Table;
  ExpectBooksAgree();

  // ---- The next morning: the program started again, and the first
  // invoice of 2025 posts in the new year's periods.
  Restart();
  Run<TfmVi>("VendorInvoiceEntry1", [&](TfmVi* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("MCode")->SetAsString("V1");
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2025, 1, 15));
    Line(W, "B", 2, 3);
    ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "VI000002");
  });
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM Jnl"), 0);
  EXPECT_EQ(Column("SELECT DISTINCT ACPeriod FROM Jnl"), QStringList{"202501"});
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'B'"), OnHand.at("B") + 2);
  EXPECT_NEAR(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), 46.8, 0.005);
  EXPECT_GT(Scalar("SELECT COUNT(*) FROM AcBal WHERE Period = '202501' AND CurBal <> 0"), 0);
  ExpectBooksAgree();
  EXPECT_EQ(Responder.Unscripted(), 0);
}

}  // namespace
