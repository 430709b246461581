// The report families' dialogs, each under its class name (and the
// purchase print dialogs also under their component names): the main
// window's report commands and the entry windows' print buttons find them
// in the printing registry by name, never by including a family's header.

#include "printing/report_registry.h"
#include "platform/ui/form_base.h"
#include "reports/ap_reports.h"
#include "reports/member_labels.h"
#include "reports/member_reports.h"
#include "reports/po_lists.h"
#include "reports/purchase_print.h"
#include "reports/purchase_reports.h"
#include "reports/sales_reports.h"
#include "reports/stock_reports.h"
#include "reports/tax_reports.h"
#include "reports/till_reports.h"
#include "reports/voucher_print.h"

namespace {

// Gives a maker for one dialog class. D must derive from TForm and have a default constructor, or
// the line below does not compile.
template <class D>
TReportDialogMaker MakerOf() {
  // The lambda captures nothing and makes a new dialog on each call, so two openings of a report
  // share no dialog and the caller owns what it gets. Nothing is constructed while the makers are
  // being registered.
  return [] { return std::unique_ptr<TForm>(std::make_unique<D>()); };
}

// The lambda is called on the spot to initialise this constant, so the registration runs during
// static initialisation, with no call from elsewhere. The registry must therefore be usable that
// early, as the order between source files is not fixed. Nothing reads the constant, hence
// maybe_unused. If this object file sits in a static library and nothing refers to it, the linker
// may leave it out, and the registrations with it.
[[maybe_unused]] const bool kRegistered = [] {
  // The compiler does not check a name against the class beside it, so a slip in the string shows
  // only when the dialog is looked up. Copy the class's spelling exactly, including "Tdlg" against
  // "TDlg" and "Verdor". A new report needs its header included above and a row here. The four
  // dialogs listed twice have the same maker type under both names, so either name opens the same
  // kind of dialog.
  const std::pair<const char*, TReportDialogMaker> All[] = {
      {"TdlgDailySalesRpt", MakerOf<TdlgDailySalesRpt>()},
      {"TdlgDailySalesDetailRpt", MakerOf<TdlgDailySalesDetailRpt>()},
      {"TdlgCashPaymentDetail", MakerOf<TdlgCashPaymentDetail>()},
      {"TdlgUnpaidSalesMemo", MakerOf<TdlgUnpaidSalesMemo>()},
      {"TDlgStockJnl", MakerOf<TDlgStockJnl>()},
      {"TDlgStockAdjustmentJnl", MakerOf<TDlgStockAdjustmentJnl>()},
      {"TDlgStockBalance", MakerOf<TDlgStockBalance>()},
      {"TDlgStockOutList", MakerOf<TDlgStockOutList>()},
      {"TDlgStockInOut", MakerOf<TDlgStockInOut>()},
      {"TDlgStockInOutDetail", MakerOf<TDlgStockInOutDetail>()},
      {"TDlgStockPrice", MakerOf<TDlgStockPrice>()},
      {"TDlgStockPurchasePrice", MakerOf<TDlgStockPurchasePrice>()},
      {"TDlgStockInformation", MakerOf<TDlgStockInformation>()},
      {"TDlgStockClassList", MakerOf<TDlgStockClassList>()},
      {"TDlgVendorStockPurchaseLastPrice", MakerOf<TDlgVendorStockPurchaseLastPrice>()},
      {"TDlgStockVerdorPurchaseLastPrice", MakerOf<TDlgStockVerdorPurchaseLastPrice>()},
      {"TDlgStockPurPrice", MakerOf<TDlgStockPurPrice>()},
      {"TDlgVendorPayment", MakerOf<TDlgVendorPayment>()},
      {"TDlgVendorPaymentByDate", MakerOf<TDlgVendorPaymentByDate>()},
      {"TDlgAPJournal", MakerOf<TDlgAPJournal>()},
      {"TDlgVendorBalance", MakerOf<TDlgVendorBalance>()},
      {"TDlgVendorUnpaid", MakerOf<TDlgVendorUnpaid>()},
      {"TDlgVendorAging", MakerOf<TDlgVendorAging>()},
      {"TDlgVendorInformation", MakerOf<TDlgVendorInformation>()},
      {"TdlgAcApVoucher", MakerOf<TdlgAcApVoucher>()},
      {"TDlgMemberMonthlySales", MakerOf<TDlgMemberMonthlySales>()},
      {"TDlgMemberMonthlySalesDetail", MakerOf<TDlgMemberMonthlySalesDetail>()},
      {"TDlgMemberInformation", MakerOf<TDlgMemberInformation>()},
      {"TDlgVendorLabel", MakerOf<TDlgVendorLabel>()},
      {"TDlgStockBarCodeLabel", MakerOf<TDlgStockBarCodeLabel>()},
      {"TDlgMemberLabel", MakerOf<TDlgMemberLabel>()},
      {"TDlgStockMonthlySales", MakerOf<TDlgStockMonthlySales>()},
      {"TDlgSalesmanSales", MakerOf<TDlgSalesmanSales>()},
      {"TDlgStockRankingbyAmount", MakerOf<TDlgStockRankingbyAmount>()},
      {"TDlgStockRankingbyQuantity", MakerOf<TDlgStockRankingbyQuantity>()},
      {"TDlgSalesTax", MakerOf<TDlgSalesTax>()},
      {"TDlgPurchaseTax", MakerOf<TDlgPurchaseTax>()},
      {"TDlgTaxSummary", MakerOf<TDlgTaxSummary>()},
      {"TDlgVendorInvoiceDetail", MakerOf<TDlgVendorInvoiceDetail>()},
      {"TDlgStockPurchase", MakerOf<TDlgStockPurchase>()},
      {"TDlgVendorMonthlyPurchase", MakerOf<TDlgVendorMonthlyPurchase>()},
      {"TDlgVendorStockMPurchase", MakerOf<TDlgVendorStockMPurchase>()},
      {"TDlgStockVendorMPurchase", MakerOf<TDlgStockVendorMPurchase>()},
      {"TDlgPOListByNo", MakerOf<TDlgPOListByNo>()},
      {"TDlgPOListByVendor", MakerOf<TDlgPOListByVendor>()},
      {"TDlgOPOListByStock", MakerOf<TDlgOPOListByStock>()},
      {"TDlgOPOListByVendor", MakerOf<TDlgOPOListByVendor>()},
      // Document print dialogs: opened by their entry windows, not the menu.
      {"TdlgTVVoucher", MakerOf<TdlgTVVoucher>()},
      {"TDlgClientPay", MakerOf<TDlgClientPay>()},
      {"TDlgVendorPay", MakerOf<TDlgVendorPay>()},
      // The purchase entry windows look theirs up by class or component name.
      {"TDlgPurchaseOrder", MakerOf<TDlgPurchaseOrder>()},
      {"DlgPurchaseOrder", MakerOf<TDlgPurchaseOrder>()},
      {"TDlgVendorInvoice", MakerOf<TDlgVendorInvoice>()},
      {"DlgVendorInvoice", MakerOf<TDlgVendorInvoice>()},
      {"TDlgPurchaseReturn", MakerOf<TDlgPurchaseReturn>()},
      {"DlgPurchaseReturn", MakerOf<TDlgPurchaseReturn>()},
      {"TDlgStockAdjustment", MakerOf<TDlgStockAdjustment>()},
      {"DlgStockAdjustment", MakerOf<TDlgStockAdjustment>()},
  };
  // The names are converted as Latin-1, so keep them to plain ASCII. They are registered in the
  // order of the table, which is local and gone once the lambda returns.
  for (const auto& [Name, Maker] : All) RegisterReportDialogMaker(QString::fromLatin1(Name), Maker);
  // The value only gives the constant something to hold; it does not report whether the
  // registrations succeeded.
  return true;
}();

}  // namespace
