// The purchase-order lists on the purchase company: orders received in
// full, in part and not at all, a line over-received while still open, an
// order in a foreign currency; each list's orders and lines against the
// open-line rule (Completed not true, outstanding Qty - ShipedQty), the
// totals by the tax type, and the stock table left as found.

#include <gtest/gtest.h>

#include "core/base/command_registry.h"
#include "platform/ui/db_lookup_combo.h"
#include "reports/po_lists.h"
#include "reports/purchase_test_support.h"

namespace {

using namespace report_test;

class PoLists : public PurchaseCompany {};

TEST_F(PoLists, FullListsPrintEveryOrderWithItsLinesAndTheTotalByTaxType) {
  auto D = Show<TDlgPOListByNo>();
  EXPECT_EQ(D->wwDBLCFrom->Value(), "PO0001");
  EXPECT_EQ(D->wwDBLCTo->Value(), "PO0004");
  EXPECT_EQ(Vnt->taClientLookup.MasterSource(), &D->dsPo);
  std::unique_ptr<TPageModel> M = Run(*D);
  // The order whose lines are all completed is listed here.
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"PO0001", "PO0002", "PO0003"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextVendorName"), (QStringList{"Vendor One", "Vendor One", "Vendor Two"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextSTOCKCODE").size(), 6);
  // 12.5 % on 3 x 10.01.
  EXPECT_TRUE(TextsOf(*M, "ppDBTextAmount").contains("26.28"));
  const QString Sum = "SELECT Sum(%1) FROM Po WHERE BillDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'";
  const double Net = Figure(Sum.arg("ItemTotal+DeliveryCost+SubCharge-DiscAmt1-DiscAmt2"));
  const double Taxes = Figure(Sum.arg("TaxAmt1+TaxAmt2"));
  ASSERT_GT(Taxes, 0);
  EXPECT_NEAR(Only(*M, "ppDBCalcAmtAfterDisc"), Net, 1e-6);
  EXPECT_EQ(Numbers(*M, "ppDBTextFORBALANCE"), (std::vector<double>{50, 93, 30}));
  CompanyTaxType = "T";
  M = Run(*D);
  EXPECT_NEAR(Only(*M, "ppDBCalcAmtAfterDisc"), Net + Taxes, 1e-6);
  EXPECT_EQ(D->RangeTextOfRun(), "PO0001 - PO0004");
  // Empty "to": twenty "z".
  D->wwDBLCTo->SetValue("");
  Run(*D);
  EXPECT_EQ(D->RangeTextOfRun(), "PO0001 - " + QString(20, 'z'));
  D->close();
  EXPECT_EQ(Vnt->taClientLookup.MasterSource(), nullptr);

  auto V = Show<TDlgPOListByVendor>();
  M = Run(*V);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"PO0001", "PO0002", "PO0003"}));
  EXPECT_NEAR(Only(*M, "ppDBCalcAmtAfterDisc"), Net + Taxes, 1e-6);
  // Nothing in May.
  V->wwDBDTFromDate->SetDate(EncodeDate(2018, 5, 1));
  V->wwDBDTToDate->SetDate(EncodeDate(2018, 5, 31));
  V->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_FALSE(V->quPo.Active());
}

TEST_F(PoLists, OutstandingListsHoldTheOpenLinesAndWhatIsStillToCome) {
  auto S = Show<TDlgOPOListByStock>();
  std::unique_ptr<TPageModel> M = Run(*S);
  // The open lines only, each with its order's vendor; the over-received
  // line prints a negative outstanding quantity and the sums take it.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), (QStringList{"A001", "B002"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"PO0002", "PO0003", "PO0003"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02", "V02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLDATE"), (QStringList{"2018-03-03", "2018-03-04", "2018-03-04"}));
  EXPECT_EQ(Numbers(*M, "ppDBTextOutstandingQty"), (std::vector<double>{3, 3, -2}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextOutstandingQty").value(2), "-2");
  EXPECT_EQ(Numbers(*M, "ppDBCalcSubOutstandingQty"), (std::vector<double>{6, -2}));
  const double Open = Figure(
      "SELECT Sum(Qty - ShipedQty) FROM PoItem WHERE Completed <> TRUE AND SqNo IN (SELECT SqNo FROM Po WHERE "
      "BillDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31')");
  EXPECT_DOUBLE_EQ(Only(*M, "ppDBCalcTotalOutstandingQty"), Open);
  EXPECT_DOUBLE_EQ(Only(*M, "ppDBCalcTotalQty"), 12);

  auto V = Show<TDlgOPOListByVendor>();
  M = Run(*V);
  // The fully received order is left out; the others print every line.
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"PO0002", "PO0003"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextSTOCKCODE"), (QStringList{"A001", "B002", "C003", "A001", "B002"}));
  EXPECT_EQ(Numbers(*M, "ppDBTextOutStandingQty"), (std::vector<double>{3, 0, 0, 3, -2}));
  EXPECT_EQ(Numbers(*M, "ppDBCalcOrderOutStandingQty"), (std::vector<double>{3, 1}));
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(PoLists, OutstandingByStockLeavesTheStockTableAsFound) {
  for (bool OpenBefore : {false, true}) {
    SCOPED_TRACE(OpenBefore);
    if (OpenBefore) Dm->taStock.Open();
    auto S = Show<TDlgOPOListByStock>();
    EXPECT_TRUE(Dm->taStock.Active());
    EXPECT_EQ(S->wwDBLCFrom->Value(), "A001");
    EXPECT_EQ(S->wwDBLCTo->Value(), "C003");
    Run(*S);
    S->close();
    EXPECT_EQ(Dm->taStock.Active(), OpenBefore);
  }
}

TEST_F(PoLists, EveryQueryTextRunsAndTheCommandsOpenTheDialogs) {
  auto N = Show<TDlgPOListByNo>();
  auto V = Show<TDlgPOListByVendor>();
  auto S = Show<TDlgOPOListByStock>();
  auto O = Show<TDlgOPOListByVendor>();
  const std::pair<TReportDialog*, std::vector<TVODQuery*>> Runs[] = {
      {N.get(), {&N->quPo}}, {V.get(), {&V->quPo}}, {S.get(), {&S->quPoItem, &S->quPo}}, {O.get(), {&O->quPo}}};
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
  for (const char* Command : {"PurchaseOrderListbyNumber1", "PurchaseOrderListbyVendor1",
                              "OutstandingPurchaseOrderbyStock1", "OutstandingPurchaseOrderbyVendor1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(PoLists, Pictures) {
  TakePictures<TDlgPOListByNo, TDlgPOListByVendor, TDlgOPOListByStock, TDlgOPOListByVendor>();
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

}  // namespace
