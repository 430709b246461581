/*
 * Keeps a fixed index of report dialogs and a run-time map from class name to the function that
 * makes the dialog, and turns matching menu entries into commands. The class name joins the three:
 * a menu entry gets a command here only if its Opens text has both a maker and an index row.
 * Makers must therefore be registered before RegisterReportCommands runs. When a command is
 * invoked, it makes a dialog, runs it modally and destroys it.
 */
#include "printing/report_registry.h"

#include <QRegularExpression>
#include <map>

#include "core/base/command_registry.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/form_base.h"

namespace {

// The class name is a case-sensitive key, so "Tdlg" and "TDlg" differ, and odd spellings must stay
// the same in the menu entry and the maker's registration. The layout bases carry no language
// letter or extension: "SJnl" becomes ESJnl.RTM, CSJnl.RTM or SSJnl.RTM by interface language. A
// comma separates several bases, and "_1-5" stands for five numbered ones.
constexpr TReportIndexEntry kIndex[] = {
    {"TdlgDailySalesRpt", "Daily Closing Summary Report", 77100, "DaySum,DaySum_R", 20, "Till"},
    {"TdlgDailySalesDetailRpt", "Daily Sales Detail Report", 77200, "DayDeta", 20, "Till"},
    {"TdlgCashPaymentDetail", "Sales Memo Payment Voucher Detail Report", 77250, "CPDetail", 20, "Till"},
    {"TdlgUnpaidSalesMemo", "Outstanding Sales Memo Report", 77270, "UnpaidSM", 20, "Till"},
    {"TDlgStockMonthlySales", "Stock Monthly Sales Report", 71000, "SMSales", 15, "SalesAnalysis"},
    {"TDlgSalesmanSales", "Salesman Performance Analysis Report", 75000, "StSalesr", 15, "SalesAnalysis"},
    {"TDlgStockRankingbyAmount", "Stock Ranking by Amount Report", 77300, "SRkAmtr", 15, "SalesAnalysis"},
    {"TDlgStockRankingbyQuantity", "Stock Ranking by Quantity Report", 77400, "SRkQtyr", 15, "SalesAnalysis"},
    {"TDlgSalesTax", "Sales Tax Report", 87500, "SalesTax", 0, "Tax"},
    {"TDlgPurchaseTax", "Purchase Tax Report", 87510, "PurTax", 0, "Tax"},
    {"TDlgTaxSummary", "Sales/Purchase Tax Summary Report", 87520, "TaxSum", 0, "Tax"},
    {"TDlgVendorPayment", "Account Payable Payment History Report", 52500, "VPaid", 15, "Payables"},
    {"TDlgVendorPaymentByDate", "Account Payable Payment History by Date", 52600, "VPByDate", 15, "Payables"},
    {"TDlgAPJournal", "Account Payable Journal Report", 50000, "ApJnl", 15, "Payables"},
    {"TDlgVendorBalance", "Vendor Balance Report", 51000, "VBal", 15, "Payables"},
    {"TDlgVendorUnpaid", "Outstanding Vendor Invoice Report", 52000, "ApUnpaid", 15, "Payables"},
    {"TDlgVendorAging", "Vendor Aging Report Report", 52100, "ApAging", 15, "Payables"},
    {"TDlgVendorInformation", "Vendor Information Report", 53000, "VInfo", 15, "Payables"},
    {"TdlgAcApVoucher", "Account Payable Voucher", 49000, "ApVouch", 20, "Payables"},
    {"TDlgVendorLabel", "Vendor Mailing Label", 54000, "VLabel_1-5", 15, "Labels"},
    {"TDlgStockBarCodeLabel", "Stock Bar Code Label", 66200, "SBCLabel_1-5", 15, "Labels"},
    {"TDlgMemberLabel", "Member Mailing Label", 87430, "MLabel_1-5", 15, "Labels"},
    {"TDlgMemberMonthlySales", "Member Monthly Sales Report", 87400, "MMSales", 25, "Members"},
    {"TDlgMemberMonthlySalesDetail", "Member Monthly Sales Detail Report", 87410, "MMSalesDetail", 25, "Members"},
    {"TDlgMemberInformation", "Member Information Report", 87420, "MemInfo", 15, "Members"},
    {"TDlgStockJnl", "Stock Journal Report", 60000, "SJnl", 15, "StockMovement"},
    {"TDlgStockAdjustmentJnl", "Stock Adjustment Report", 62000, "SAdj", 15, "StockMovement"},
    {"TDlgStockBalance", "Stock Balance Report", 64000, "SBal", 15, "StockMovement"},
    {"TDlgStockInOut", "Stock In / Out Balance Report", 64500, "SInOut", 15, "StockMovement"},
    {"TDlgStockInOutDetail", "Stock In/Out Detail Report", 64510, "SIODetail", 15, "StockMovement"},
    {"TDlgStockOutList", "Stock Out List Report", 63000, "SOut", 15, "StockMovement"},
    {"TDlgStockPrice", "Stock List Price Report", 65000, "SPrice", 15, "StockList"},
    {"TDlgStockPurchasePrice", "Stock Purchase List Price Report", 65500, "SPPrice", 15, "StockList"},
    {"TDlgStockInformation", "Stock Information Report", 66000, "StockInfo", 15, "StockList"},
    {"TDlgStockClassList", "Stock List by Class Report", 66100, "StockClass", 15, "StockList"},
    {"TDlgVendorStockPurchaseLastPrice", "Vendor/Stock Last Purchase Price Report", 83500, "VSPLPrice", 15,
     "StockList"},
    {"TDlgStockVerdorPurchaseLastPrice", "Stock/Verdor Last Purchase Price Report", 84500, "SVPLPrice", 15,
     "StockList"},
    {"TDlgStockPurPrice", "Stock/Vendor Purchase Price History Report", 84505, "SPurPrice", 15, "StockList"},
    {"TDlgVendorInvoiceDetail", "Vendor Invoice Detail List", 80000, "VInvJnl", 20, "Purchase"},
    {"TDlgStockPurchase", "Stock Monthly Purchase Report", 81000, "SMPur", 15, "Purchase"},
    {"TDlgVendorMonthlyPurchase", "Monthly Purchase From Vendor Report", 82000, "VMPur", 15, "Purchase"},
    {"TDlgVendorStockMPurchase", "Vendor/Stock Purchase Report", 83000, "VSPur", 15, "Purchase"},
    {"TDlgStockVendorMPurchase", "Stock/Vendor Purchase Report", 84000, "SVPur", 15, "Purchase"},
    {"TDlgPOListByNo", "Purchase Order List by Number", 87000, "PobyNo", 20, "PurchaseOrders"},
    {"TDlgPOListByVendor", "Purchase Order List by Vendor", 87100, "PobyVendor", 20, "PurchaseOrders"},
    {"TDlgOPOListByStock", "Outstanding Purchase Order List by Stock", 87200, "OPobyStock", 20, "PurchaseOrders"},
    {"TDlgOPOListByVendor", "Outstanding Purchase Order List by Vendor", 87300, "OPobyVendor", 20,
     "PurchaseOrders"},
};

// The map is built on first use, so a maker can be registered from another file's static
// initializer, whatever order the files are initialized in.
std::map<QString, TReportDialogMaker>& Makers() {
  static std::map<QString, TReportDialogMaker> all;
  return all;
}

}  // namespace

std::span<const TReportIndexEntry> ReportIndex() { return kIndex; }

// Answers nullptr for a class without a row. A found row lies in the constant table, so the
// pointer stays good for the whole program.
const TReportIndexEntry* FindReportEntry(const QString& className) {
  for (const TReportIndexEntry& E : kIndex)
    if (className == QLatin1String(E.ClassName)) return &E;
  return nullptr;
}

// Expands the index's short form into single names in their written order: "DaySum,DaySum_R" gives
// those two, and "VLabel_1-5" gives VLabel_1 to VLabel_5.
QStringList LayoutBasesOf(const TReportIndexEntry& entry) {
  QStringList Out;
  // Each end of the range is one digit; a part such as "X_1-10" would not match and would be kept
  // whole as a name.
  static const QRegularExpression Run(QStringLiteral("^(.*_)(\\d)-(\\d)$"));
  for (const QString& Part : QString::fromLatin1(entry.LayoutBases).split(u',')) {
    const QRegularExpressionMatch M = Run.match(Part);
    if (!M.hasMatch()) {
      Out << Part;
      continue;
    }
    for (int N = M.captured(2).toInt(); N <= M.captured(3).toInt(); ++N) Out << M.captured(1) + QString::number(N);
  }
  return Out;
}

// A length of 0 gives an empty string. Codes sorting above "z", such as "~TOP", fall outside this
// bound.
QString OpenUpperBound(int length) { return QString(length, u'z'); }

// A second registration under the same name replaces the first.
void RegisterReportDialogMaker(const QString& className, TReportDialogMaker maker) {
  Makers()[className] = std::move(maker);
}

// Points into the map's own node, which later registrations do not move.
const TReportDialogMaker* FindReportDialogMaker(const QString& className) {
  const auto It = Makers().find(className);
  return It == Makers().end() ? nullptr : &It->second;
}

void RegisterReportCommands() {
  for (const TMenuEntry& Entry : MainMenuEntries()) {
    const TReportDialogMaker* Maker = FindReportDialogMaker(QString::fromLatin1(Entry.Opens));
    // Menu entries that open something other than a report dialog are passed over here without an
    // error.
    if (Maker == nullptr || FindReportEntry(QString::fromLatin1(Entry.Opens)) == nullptr) continue;
    // The command keeps the pointer, not a copy, so a maker replaced later is the one it calls.
    CommandDispatcher().Register(QString::fromLatin1(Entry.Name), [Maker](TMainFormBase&, const TMenuEntry&) {
      std::unique_ptr<TForm> Dialog;
      {
        // The inner block ends the busy cursor before exec, so it covers the making of the dialog
        // but not the user's work in it.
        TBusyCursor Busy;
        Dialog = (*Maker)();
      }
      Dialog->exec();
      TBusyCursor Busy;
      // Destroyed explicitly while Busy still exists; left to the end of the scope, the dialog
      // would go after the cursor, since locals are destroyed in reverse order.
      Dialog.reset();
    });
  }
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallReportCommands(TCommandInstaller::kReports, RegisterReportCommands);
