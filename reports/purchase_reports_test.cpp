// The purchase reports on the seeded company with vendors, vendor
// invoices with their lines, charges, discounts and deposits, a purchase
// return, their "VI" and "VR" stock-journal rows, open bills and journal
// rows: each report's figures against sums computed here by the reports'
// rules or by plain SQL, the netting at both levels, the empty sections,
// the range edges and every query text.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "reports/po_lists.h"
#include "reports/purchase_reports.h"
#include "reports/purchase_test_support.h"
#include "trade/trade_data_module.h"

namespace {

using namespace report_test;

TEST(PurchaseReportRules, LineAndDocumentAmounts) {
  // 12.5 % on 3 x 10.01: the discount rounds to 3.75, the amount to 26.28.
  EXPECT_DOUBLE_EQ(LineDiscount(3, 10.01, 12.5), 3.75);
  EXPECT_DOUBLE_EQ(LineAmount(3, 10.01, 12.5), 26.28);
  EXPECT_DOUBLE_EQ(LineDiscount(3, 10.01, 0), 0);
  EXPECT_DOUBLE_EQ(LineAmount(3, 10.01, 0), 30.03);
  // 10 %, 5 % and 0 % on 100 compound to 14.5.
  const struct {
    double Price, Qty, Item, D1, D2, Discount;
  } Compounded[] = {{100, 1, 10, 5, 0, 14.5}, {50, 2, 0, 0, 0, 0}, {10, 3, 0, 0, 100, 30}, {20, -1, 50, 0, 0, -10}};
  for (const auto& C : Compounded)
    EXPECT_NEAR(CompoundedDiscount(C.Price, C.Qty, C.Item, C.D1, C.D2), C.Discount, 1e-9);
  TPurchaseAmounts A;
  A.ItemTotal = 100;
  A.TaxAmt1 = 5;
  A.TaxAmt2 = 2;
  A.DeliveryCost = 10;
  A.SubCharge = 3;
  A.DiscAmt1 = 4;
  A.DiscAmt2 = 1;
  // Amounts that include the tax leave it out; any other type adds it.
  EXPECT_DOUBLE_EQ(AmountAfterDiscounts(A, "C"), 108);
  EXPECT_DOUBLE_EQ(AmountAfterDiscounts(A, "T"), 115);
  EXPECT_DOUBLE_EQ(AmountAfterDiscounts(A, ""), 115);
}

class PurchaseReports : public PurchaseCompany {};

// ------------------------------------------------ invoice detail list

TEST_F(PurchaseReports, InvoiceDetailListsEachInvoiceWithItsLinesAndTotals) {
  auto D = Show<TDlgVendorInvoiceDetail>();
  // The first and last invoice numbers; the look-up follows the dialog.
  EXPECT_EQ(D->wwDBLCFrom->Value(), "VI0001");
  EXPECT_EQ(D->wwDBLCTo->Value(), "VI0004");
  EXPECT_EQ(Vnt->taClientLookup.MasterSource(), &D->dsVi);
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"VI0001", "VI0002", "VI0003"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextVendorName"), (QStringList{"Vendor One", "Vendor Two", "Vendor Four"}));
  // The 12.5 % line of the dollar invoice.
  EXPECT_TRUE(TextsOf(*M, "ppDBTextAmount").contains("26.28"));
  EXPECT_EQ(TextsOf(*M, "ppDBTextStaffName").value(0), "Alice Wong");
  const QString Sum = "SELECT Sum(%1) FROM Vi WHERE BillDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'";
  const double Items = Figure(Sum.arg("ItemTotal+DeliveryCost+SubCharge-DiscAmt1-DiscAmt2"));
  const double Taxes = Figure(Sum.arg("TaxAmt1+TaxAmt2"));
  const double Deposits = Figure(Sum.arg("Deposit"));
  ASSERT_GT(Taxes, 0);
  // Tax type "C": the amounts include the tax.
  EXPECT_NEAR(Only(*M, "ppDBCalcAmtAfterDisc"), Items, 1e-6);
  EXPECT_NEAR(Only(*M, "ppDBCalcDELIVERYCOST"), Figure(Sum.arg("DeliveryCost")), 1e-6);
  EXPECT_NEAR(Only(*M, "ppDBCalcSUBCHARGE"), Figure(Sum.arg("SubCharge")), 1e-6);
  EXPECT_NEAR(Only(*M, "ppDBCalcDEPOSIT"), Deposits, 1e-6);
  EXPECT_NEAR(Only(*M, "ppDBCalcBalance"), Items - Deposits, 1e-6);
  // Each invoice's balance in its own currency.
  EXPECT_EQ(Numbers(*M, "ppDBTextForBalance"), (std::vector<double>{88, 21.28, 40}));
  CompanyTaxType = "T";
  M = Run(*D);
  EXPECT_NEAR(Only(*M, "ppDBCalcAmtAfterDisc"), Items + Taxes, 1e-6);
  EXPECT_NEAR(Only(*M, "ppDBCalcBalance"), Items + Taxes - Deposits, 1e-6);
  EXPECT_EQ(D->RangeTextOfRun(), "VI0001 - VI0004");

  // An empty "to" box is twenty "z": an invoice number above it is left out.
  D->wwDBLCFrom->SetValue("VI0003");
  D->wwDBLCTo->SetValue("");
  M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), QStringList{"VI0003"});
  EXPECT_EQ(D->RangeTextOfRun(), "VI0003 - " + QString(20, 'z'));
  // Nothing in May.
  D->wwDBDTFromDate->SetDate(EncodeDate(2018, 5, 1));
  D->wwDBDTToDate->SetDate(EncodeDate(2018, 5, 31));
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_FALSE(D->quVi.Active());
  D->close();
  // The look-up is given back.
  EXPECT_EQ(Vnt->taClientLookup.MasterSource(), nullptr);
  EXPECT_FALSE(Vnt->taClientLookup.Active());
}

// ------------------------------------------ stock monthly purchase

TEST_F(PurchaseReports, StockMonthlyPurchaseNetsEachItemsPurchasesAgainstItsReturns) {
  auto D = Show<TDlgStockPurchase>();
  std::unique_ptr<TPageModel> M = Run(*D);
  // B002 has a return only, and prints all the same.
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), (QStringList{"A001", "B002", "C003"}));
  const QString Jnl = "SELECT Sum(%1) FROM StockJnl WHERE StockCode = '%2' AND Reason = '%3' AND JnlDate BETWEEN "
                      "DATE '2018-03-01' AND DATE '2018-03-31'";
  std::vector<double> NetQty, NetAmt;
  double Bought = 0, Returned = 0;
  for (const char* Code : {"A001", "B002", "C003"}) {
    const double In = Figure(Jnl.arg("Qty", Code, "VI")), Out = Figure(Jnl.arg("Qty", Code, "VR"));
    NetQty.push_back(In - Out);
    // The net quantity is the journal's Qty x Signal.
    EXPECT_DOUBLE_EQ(In - Out, Figure(Jnl.arg("Qty*Signal", Code, "VI")) + Figure(Jnl.arg("Qty*Signal", Code, "VR")));
    Bought += In;
    Returned += Out;
  }
  EXPECT_EQ(Numbers(*M, "varSubTotalQty"), NetQty);
  EXPECT_DOUBLE_EQ(Only(*M, "varTotalTotalQty"), Bought);
  EXPECT_DOUBLE_EQ(Only(*M, "varSrTotalTotalQty"), Returned);
  EXPECT_DOUBLE_EQ(Only(*M, "varTotalQty"), Bought - Returned);
  // The compounded discount: 10 %, 5 % and 0 % on 100 give 14.5.
  EXPECT_TRUE(Numbers(*M, "ppDBTextDiscountAmount").size() >= 1);
  EXPECT_NEAR(Numbers(*M, "ppDBTextDiscountAmount")[0], 14.5, 1e-9);
  EXPECT_NEAR(Numbers(*M, "ppDBTextAmt")[0], 85.5, 1e-9);
  double Disc = 0, Amt = 0, SrAmt = 0;
  for (const JournalRow& J : JournalRows()) {
    if (QLatin1String(J.Date) > QLatin1String("2018-03-31")) continue;
    const double Dc = CompoundedDiscount(J.UnitPrice, J.Qty, J.ItemDisc, J.Disc1, J.Disc2);
    if (J.Signal > 0) Disc += Dc;
    (J.Signal > 0 ? Amt : SrAmt) += J.UnitPrice * J.Qty - Dc;
  }
  EXPECT_NEAR(Only(*M, "varTotalSalesDisc"), Disc, 1e-6);
  EXPECT_NEAR(Only(*M, "varTotalAmount"), Amt, 1e-6);
  EXPECT_NEAR(Only(*M, "varSrTotalAmount"), SrAmt, 1e-6);
  EXPECT_NEAR(Only(*M, "varTotalAmt"), Amt - SrAmt, 1e-6);
  // "Prepared by": the salesman of the bill's open-bill row.
  EXPECT_EQ(TextsOf(*M, "ppDBTextSTAFF").value(0), "S01");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSrSTAFF").value(0), "S02");
  EXPECT_EQ(D->RangeTextOfRun(), "A001 - C003; 2018-03-01 - 2018-03-31");
  // Purchases without returns: an empty return section, return totals 0.
  D->wwDBLCFrom->SetValue("C003");
  M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), QStringList{"C003"});
  EXPECT_EQ(Numbers(*M, "ppDBCalcSrTotalQty"), std::vector<double>{0});
  EXPECT_DOUBLE_EQ(Only(*M, "varSrTotalTotalQty"), 0);
  EXPECT_TRUE(AllLines(*M).join("\n").contains("Purchase Return"));
  // Neither: "NoData".
  D->wwDBDTFromDate->SetDate(EncodeDate(2018, 5, 1));
  D->wwDBDTToDate->SetDate(EncodeDate(2018, 5, 31));
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  for (TVODQuery* Q : {&D->quStock, &D->quDetail, &D->quVr}) EXPECT_FALSE(Q->Active());
}

// ------------------------------------- monthly purchase from vendor

TEST_F(PurchaseReports, VendorMonthlyPurchaseTakesItsVendorsFromTheJournal) {
  auto D = Show<TDlgVendorMonthlyPurchase>();
  std::unique_ptr<TPageModel> M = Run(*D);
  // V03 has a journal row only: an empty group; V04 has an invoice but no
  // journal row: left out.
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), (QStringList{"V01", "V02", "V03"}));
  const QString Doc = "SELECT Sum(%1) FROM %2 WHERE MCode = '%3' AND BillDate BETWEEN DATE '2018-03-01' AND DATE "
                      "'2018-03-31'";
  const QString Net = "ItemTotal+DeliveryCost+SubCharge-DiscAmt1-DiscAmt2";
  std::vector<double> Nets;
  double Vi = 0, Vr = 0;
  for (const char* V : {"V01", "V02", "V03"}) {
    Nets.push_back(Figure(Doc.arg(Net, "Vi", V)) - Figure(Doc.arg(Net, "Vr", V)));
    Vi += Figure(Doc.arg(Net, "Vi", V));
    Vr += Figure(Doc.arg(Net, "Vr", V));
  }
  EXPECT_EQ(Nets[2], 0);
  for (size_t I = 0; I < Nets.size(); ++I) EXPECT_NEAR(Numbers(*M, "varNetAmount").at(I), Nets[I], 1e-6);
  EXPECT_NEAR(Only(*M, "varTotalNetAmount"), Vi, 1e-6);
  EXPECT_NEAR(Only(*M, "varSrTotalNetAmount"), Vr, 1e-6);
  EXPECT_NEAR(Only(*M, "varTotalTotalNetAmount"), Vi - Vr, 1e-6);
  // One reset handler serves both discount variables; each starts at 0.
  EXPECT_NEAR(Only(*M, "varTotalDiscount2"),
              Figure("SELECT Sum(DiscAmt1+DiscAmt2) FROM Vi WHERE MCode IN ('V01','V02','V03') AND BillDate BETWEEN "
                     "DATE '2018-03-01' AND DATE '2018-03-31'"),
              1e-6);
  EXPECT_EQ(Numbers(*M, "varTotalDiscount").size(), 3u);
  EXPECT_EQ(D->RangeTextOfRun(), "V01 - V04; 2018-03-01 - 2018-03-31");
  D->close();
  EXPECT_FALSE(Dm->taClient.Filtered());
}

// ------------------------------------------- vendor/stock, stock/vendor

TEST_F(PurchaseReports, VendorStockAndStockVendorGroupQuantitiesAndAmountsByUnit) {
  auto VS = Show<TDlgVendorStockMPurchase>();
  std::unique_ptr<TPageModel> M = Run(*VS);
  // V04's invoice has journal rows but no open bill: not printed.
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), (QStringList{"V01", "V02"}));
  // C003 bought in two units: two rows.
  EXPECT_EQ(TextsOf(*M, "ppDBTextSTOCKCODE"), (QStringList{"A001", "C003", "C003", "A001"}));
  QStringList Units = TextsOf(*M, "ppDBTextUnit").mid(1, 2);
  Units.sort();
  EXPECT_EQ(Units, (QStringList{"BOX", "PCS"}));
  const QString Jnl = "SELECT Sum(%1) FROM StockJnl WHERE MCode = '%2' AND Reason = '%3' AND JnlDate BETWEEN DATE "
                      "'2018-03-01' AND DATE '2018-03-31'";
  EXPECT_EQ(Numbers(*M, "varTotalQty"), (std::vector<double>{Figure(Jnl.arg("Qty", "V01", "VI")) -
                                                                  Figure(Jnl.arg("Qty", "V01", "VR")),
                                                              Figure(Jnl.arg("Qty", "V02", "VI"))}));
  EXPECT_NEAR(Only(*M, "varNetTotalAmt"),
              Figure(Jnl.arg("NetAmt", "V01", "VI")) + Figure(Jnl.arg("NetAmt", "V02", "VI")) -
                  Figure(Jnl.arg("NetAmt", "V01", "VR")),
              1e-6);
  EXPECT_EQ(VS->RangeTextOfRun(), "V01 - V04; A001 - C003; 2018-03-01 - 2018-03-31");

  auto SV = Show<TDlgStockVendorMPurchase>();
  M = Run(*SV);
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), (QStringList{"A001", "B002", "C003"}));
  // V04 is here: this report reads the journal alone.
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02", "V04", "V01", "V01"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextVendorName").value(0), "Vendor One");
  const QString ByStock = "SELECT Sum(%1) FROM StockJnl WHERE StockCode = '%2' AND Reason = '%3' AND JnlDate BETWEEN "
                          "DATE '2018-03-01' AND DATE '2018-03-31'";
  std::vector<double> Qty;
  for (const char* S : {"A001", "B002", "C003"})
    Qty.push_back(Figure(ByStock.arg("Qty", S, "VI")) - Figure(ByStock.arg("Qty", S, "VR")));
  EXPECT_EQ(Numbers(*M, "varTotalQty"), Qty);
  EXPECT_DOUBLE_EQ(Only(*M, "varNetTotalQty"), Qty[0] + Qty[1] + Qty[2]);
  EXPECT_EQ(SV->RangeTextOfRun(), "A001 - C003; V01 - V04; 2018-03-01 - 2018-03-31");
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// ------------------------------------------------------ every query

TEST_F(PurchaseReports, EveryQueryTextRunsAndTheCommandsOpenTheDialogs) {
  auto I = Show<TDlgVendorInvoiceDetail>();
  auto S = Show<TDlgStockPurchase>();
  auto V = Show<TDlgVendorMonthlyPurchase>();
  auto VS = Show<TDlgVendorStockMPurchase>();
  auto SV = Show<TDlgStockVendorMPurchase>();
  const std::pair<TReportDialog*, std::vector<TVODQuery*>> Runs[] = {
      {I.get(), {&I->quVi}},
      {S.get(), {&S->quStock, &S->quDetail, &S->quVr}},
      {V.get(), {&V->quVendor, &V->quInvoice, &V->quVr}},
      {VS.get(), {&VS->quVendor, &VS->quDetail, &VS->quVrDetail}},
      {SV.get(), {&SV->quStock, &SV->quDetail, &SV->quVrDetail}},
  };
  for (const auto& [Dialog, Queries] : Runs) {
    Dialog->PrintReport(TReportSender::None);
    for (TVODQuery* Q : Queries) {
      SCOPED_TRACE(Dialog->objectName().toStdString() + " " + Q->Name.toStdString());
      Q->Close();
      ASSERT_NO_THROW(Q->Open());
      EXPECT_FALSE(Q->IsEmpty());
      Q->Close();
    }
  }
  RegisterReportCommands();
  for (const char* Command : {"VendorInvoiceDetailList1", "StockMonthlyPurchaseReport1", "MonthlyVendorPurchaseReport1",
                              "VendorStockPurchaseReport1", "StockVendorPurchaseReport1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// Pictures of the five dialogs in the three languages and page 1 of each
// report, for a person to look at.
TEST_F(PurchaseReports, Pictures) {
  TakePictures<TDlgVendorInvoiceDetail, TDlgStockPurchase, TDlgVendorMonthlyPurchase, TDlgVendorStockMPurchase,
               TDlgStockVendorMPurchase>();
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

}  // namespace
