/*
 * Keeps the program's command table and the list of installers that attach behaviour to it. The
 * menu is a flat constant array in which each row names its parent, and small functions answer
 * whether a row is offered in an edition, whether it needs an open company, and which row has a
 * given name. Installers register themselves through TCommandInstaller, which only stores them;
 * InstallCommands later runs them against the main form in order of rank. Registration therefore
 * has to come before that call, as an installer added afterwards waits for the next one. The
 * dispatcher and the installer list are created on first use.
 */
#include "core/base/command_registry.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using K = TCommandKind;

// Makes a row for a submenu. An empty parent puts it on the menu bar; otherwise parent has to
// equal the Name of another row, and in this table the parent's row comes before its children.
// Kind is not set here, so code that looks at Kind must test IsMenu first, as NeedsCompany does. A
// row made with hidden true has no BackOffice flag, so Offered refuses it in every edition: that
// is the case of Edit1.
constexpr TMenuEntry M(const char* name, const char* parent, bool hidden = false) {
  return TMenuEntry{.Name = name, .Parent = parent, .IsMenu = true, .Hidden = hidden};
}

// Makes a submenu that only the back-office edition shows. Both flags are needed: Hidden takes it
// out of the menu, and BackOffice lets Offered bring it back for any edition but "QVS". The
// commands under such a menu carry the same two flags themselves, because Offered looks at one row
// and never at its parent.
constexpr TMenuEntry BackOfficeMenu(const char* name, const char* parent) {
  return TMenuEntry{.Name = name, .Parent = parent, .IsMenu = true, .Hidden = true, .BackOffice = true};
}

// Rows stand in menu order; the menu bar is built from them as they come.
constexpr TMenuEntry kEntries[] = {
    M("Transactions1", ""),
    M("MultiCompanyControl1", "Transactions1"),
    {.Name = "CreateCompany1", .Parent = "MultiCompanyControl1", .Kind = K::CreateCompany},
    {.Name = "OpenCompany1", .Parent = "MultiCompanyControl1", .Kind = K::OpenCompany},
    M("SalesControl1", "Transactions1"),
    {.Name = "SalesMemoEntry1", .Parent = "SalesControl1", .Kind = K::Window, .FunctionNo = 11100,
     .Page = "tsSales", .Opens = "TfmCM", .Shortcut = "F2", .MainOwner = true},
    {.Name = "SalesMemoPayment1", .Parent = "SalesControl1", .Kind = K::Window, .FunctionNo = 11150,
     .Page = "tsSales", .Opens = "TfmCashPayment", .Shortcut = "F3", .MainOwner = true},
    M("PurchaseControl1", "Transactions1"),
    {.Name = "PurchaseOrderEntry1", .Parent = "PurchaseControl1", .Kind = K::Window, .FunctionNo = 11900,
     .Page = "tsPurchase", .Opens = "TfmPo", .MainOwner = true},
    {.Name = "VendorInvoiceEntry1", .Parent = "PurchaseControl1", .Kind = K::Window, .FunctionNo = 12000,
     .Page = "tsPurchase", .Opens = "TfmVi", .MainOwner = true},
    {.Name = "PurchaseReturnEntry1", .Parent = "PurchaseControl1", .Kind = K::Window, .FunctionNo = 12050,
     .Page = "tsPurchase", .Opens = "TfmVr", .MainOwner = true},
    {.Name = "VendorInvoicePaymentEntry1", .Parent = "PurchaseControl1", .Kind = K::Window,
     .FunctionNo = 16000, .Page = "tsPurchase", .Opens = "TfmVendorPayment", .MainOwner = true},
    {.Name = "VendorStockLastPriceFile1", .Parent = "PurchaseControl1", .Kind = K::Window,
     .FunctionNo = 28020, .Page = "tsPurchase", .Opens = "TfmVStockPrice", .MainOwner = true},
    {.Name = "StockAjustment1", .Parent = "Transactions1", .Kind = K::Window, .FunctionNo = 13000,
     .Page = "tsStock", .Opens = "TfmSa", .MainOwner = true},
    BackOfficeMenu("GeneralLedgerControl1", "Transactions1"),
    {.Name = "TransferVoucherEntry1", .Parent = "GeneralLedgerControl1", .Kind = K::Window,
     .FunctionNo = 10000, .Page = "tsVoucher", .Opens = "TfmTV", .Hidden = true, .BackOffice = true},
    {.Name = "BankReconciliation1", .Parent = "GeneralLedgerControl1", .Kind = K::Window,
     .FunctionNo = 10300, .Page = "tsVoucher", .Opens = "TfmBankRec", .Hidden = true, .BackOffice = true},
    {.Name = "CustomerPaymentEntry1", .Parent = "GeneralLedgerControl1", .Kind = K::Window,
     .FunctionNo = 15000, .Page = "tsVoucher", .Opens = "TfmClientPayment", .Hidden = true, .BackOffice = true,
     .MainOwner = true},
    M("Languages1", "Transactions1"),
    {.Name = "English1", .Parent = "Languages1", .Kind = K::Language, .Arg = 1},
    {.Name = "ChineseBIG51", .Parent = "Languages1", .Kind = K::Language, .Arg = 2},
    {.Name = "ChineseGB1", .Parent = "Languages1", .Kind = K::Language, .Arg = 3},
    {.Name = "SetDefaultLanguage1", .Parent = "Languages1", .Kind = K::SetDefaultLanguage},
    {.Name = "LoginasOtherUser1", .Parent = "Transactions1", .Kind = K::Logon, .Shortcut = "Ctrl+F1"},
    {.Name = "Exit1", .Parent = "Transactions1", .Kind = K::Exit},

    M("ReportCenter1", ""),
    M("AccountPayableReports1", "ReportCenter1"),
    {.Name = "AccountPayableVoucher1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 49000, .Opens = "TdlgAcApVoucher", .Hidden = true, .BackOffice = true},
    {.Name = "AccountPayableJournalReport11", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 50000, .Opens = "TDlgAPJournal"},
    {.Name = "VendorBalanceReport1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 51000, .Opens = "TDlgVendorBalance"},
    {.Name = "UnpaidVendorInvoiceReport1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 52000, .Opens = "TDlgVendorUnpaid"},
    {.Name = "VendorAgingReport1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 52100, .Opens = "TDlgVendorAging"},
    {.Name = "VendorInvoicePaymentHistoryReport1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 52500, .Opens = "TDlgVendorPayment"},
    {.Name = "VendorPaymentHistorybyDate1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 52600, .Opens = "TDlgVendorPaymentByDate"},
    {.Name = "VendorInformationDetailList1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 53000, .Opens = "TDlgVendorInformation"},
    {.Name = "VendorMailingLabel1", .Parent = "AccountPayableReports1", .Kind = K::Window,
     .FunctionNo = 54000, .Opens = "TDlgVendorLabel"},
    M("StockReports1", "ReportCenter1"),
    {.Name = "StockJournalReport1", .Parent = "StockReports1", .Kind = K::Window, .FunctionNo = 60000,
     .Opens = "TDlgStockJnl"},
    {.Name = "StockAdjustmentReport1", .Parent = "StockReports1", .Kind = K::Window, .FunctionNo = 62000,
     .Opens = "TDlgStockAdjustmentJnl"},
    {.Name = "StockOutList1", .Parent = "StockReports1", .Kind = K::Window, .FunctionNo = 63000,
     .Opens = "TDlgStockOutList"},
    {.Name = "StockBalanceReport1", .Parent = "StockReports1", .Kind = K::Window, .FunctionNo = 64000,
     .Opens = "TDlgStockBalance"},
    {.Name = "StockInOutBalanceReport1", .Parent = "StockReports1", .Kind = K::Window,
     .FunctionNo = 64500, .Opens = "TDlgStockInOut"},
    {.Name = "StockInOutDetailReport1", .Parent = "StockReports1", .Kind = K::Window,
     .FunctionNo = 64510, .Opens = "TDlgStockInOutDetail"},
    {.Name = "StockPriceList1", .Parent = "StockReports1", .Kind = K::Window, .FunctionNo = 65000,
     .Opens = "TDlgStockPrice"},
    {.Name = "StockPurchasePriceReport1", .Parent = "StockReports1", .Kind = K::Window,
     .FunctionNo = 65500, .Opens = "TDlgStockPurchasePrice"},
    {.Name = "StockInformationSummaryList1", .Parent = "StockReports1", .Kind = K::Window,
     .FunctionNo = 66000, .Opens = "TDlgStockInformation"},
    {.Name = "StockListbyClassReport1", .Parent = "StockReports1", .Kind = K::Window,
     .FunctionNo = 66100, .Opens = "TDlgStockClassList"},
    {.Name = "StockBarCodeLabel1", .Parent = "StockReports1", .Kind = K::Window, .FunctionNo = 66200,
     .Opens = "TDlgStockBarCodeLabel"},
    M("SalesAnalysisReports1", "ReportCenter1"),
    {.Name = "DailySalesSummaryReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 77100, .Page = "tsSales", .Opens = "TdlgDailySalesRpt"},
    {.Name = "DailySalesDetailReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 77200, .Page = "tsSales", .Opens = "TdlgDailySalesDetailRpt"},
    {.Name = "SalesMemoPaymentDetailReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 77250, .Opens = "TdlgCashPaymentDetail"},
    {.Name = "OutstandingSalesMemoReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 77270, .Opens = "TdlgUnpaidSalesMemo"},
    {.Name = "StockMonthlySalesReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 71000, .Opens = "TDlgStockMonthlySales", .Hidden = true, .BackOffice = true},
    {.Name = "StockRankingbyAmountReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 77300, .Page = "tsSales", .Opens = "TDlgStockRankingbyAmount"},
    {.Name = "StockRankingbyQuantityReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 77400, .Page = "tsSales", .Opens = "TDlgStockRankingbyQuantity"},
    {.Name = "SalesmanPerformanceAnalysisReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 75000, .Opens = "TDlgSalesmanSales"},
    {.Name = "SalesmanCommissionReport1", .Parent = "SalesAnalysisReports1", .Kind = K::Nothing,
     .Hidden = true},
    {.Name = "SalesmanCommissionReportbyCustomerPayment1", .Parent = "SalesAnalysisReports1",
     .Kind = K::Nothing, .Hidden = true},
    M("PurchaseAnalysisReports1", "ReportCenter1"),
    {.Name = "VendorInvoiceDetailList1", .Parent = "PurchaseAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 80000, .Opens = "TDlgVendorInvoiceDetail"},
    {.Name = "StockMonthlyPurchaseReport1", .Parent = "PurchaseAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 81000, .Opens = "TDlgStockPurchase"},
    {.Name = "MonthlyVendorPurchaseReport1", .Parent = "PurchaseAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 82000, .Opens = "TDlgVendorMonthlyPurchase"},
    {.Name = "VendorStockPurchaseReport1", .Parent = "PurchaseAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 83000, .Opens = "TDlgVendorStockMPurchase"},
    {.Name = "StockVendorPurchaseReport1", .Parent = "PurchaseAnalysisReports1", .Kind = K::Window,
     .FunctionNo = 84000, .Opens = "TDlgStockVendorMPurchase"},
    {.Name = "VendorStockLastPurchasePriceReport1", .Parent = "PurchaseAnalysisReports1",
     .Kind = K::Window, .FunctionNo = 83500, .Opens = "TDlgVendorStockPurchaseLastPrice"},
    {.Name = "StockVendorLastPurchasePriceReport1", .Parent = "PurchaseAnalysisReports1",
     .Kind = K::Window, .FunctionNo = 84500, .Opens = "TDlgStockVerdorPurchaseLastPrice"},
    {.Name = "StockVendorPurchasePriceHistoryReport1", .Parent = "PurchaseAnalysisReports1",
     .Kind = K::Window, .FunctionNo = 84505, .Opens = "TDlgStockPurPrice"},
    M("PurchaseOrderReports1", "ReportCenter1"),
    {.Name = "PurchaseOrderListbyNumber1", .Parent = "PurchaseOrderReports1", .Kind = K::Window,
     .FunctionNo = 87000, .Opens = "TDlgPOListByNo"},
    {.Name = "PurchaseOrderListbyVendor1", .Parent = "PurchaseOrderReports1", .Kind = K::Window,
     .FunctionNo = 87100, .Opens = "TDlgPOListByVendor"},
    {.Name = "OutstandingPurchaseOrderbyStock1", .Parent = "PurchaseOrderReports1", .Kind = K::Window,
     .FunctionNo = 87200, .Opens = "TDlgOPOListByStock"},
    {.Name = "OutstandingPurchaseOrderbyVendor1", .Parent = "PurchaseOrderReports1", .Kind = K::Window,
     .FunctionNo = 87300, .Opens = "TDlgOPOListByVendor"},
    M("MemberReports1", "ReportCenter1"),
    {.Name = "MemberMonthlySalesReport1", .Parent = "MemberReports1", .Kind = K::Window,
     .FunctionNo = 87400, .Opens = "TDlgMemberMonthlySales"},
    {.Name = "MemberMonthlySalesDetailReport1", .Parent = "MemberReports1", .Kind = K::Window,
     .FunctionNo = 87410, .Opens = "TDlgMemberMonthlySalesDetail"},
    {.Name = "MemberInformationReport1", .Parent = "MemberReports1", .Kind = K::Window,
     .FunctionNo = 87420, .Opens = "TDlgMemberInformation"},
    {.Name = "MemberMailingLabel1", .Parent = "MemberReports1", .Kind = K::Window, .FunctionNo = 87430,
     .Opens = "TDlgMemberLabel"},
    M("TaxReports1", "ReportCenter1"),
    {.Name = "SalesTaxReport1", .Parent = "TaxReports1", .Kind = K::Window, .FunctionNo = 87500,
     .Opens = "TDlgSalesTax"},
    {.Name = "PurchaseTaxReport1", .Parent = "TaxReports1", .Kind = K::Window, .FunctionNo = 87510,
     .Opens = "TDlgPurchaseTax"},
    {.Name = "axSummaryReport1", .Parent = "TaxReports1", .Kind = K::Window, .FunctionNo = 87520,
     .Opens = "TDlgTaxSummary"},
    {.Name = "IssueCheque1", .Parent = "ReportCenter1", .Kind = K::Window, .FunctionNo = 88000,
     .Opens = "TfmCheque"},

    M("Edit1", "", true),

    M("FileMaintenance1", ""),
    {.Name = "MemberFile1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 21500,
     .Page = "tsFiles", .Opens = "TfmVip"},
    {.Name = "VendorFile1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 22000,
     .Page = "tsFiles", .Opens = "TfmVendor"},
    {.Name = "StockFile1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 23100,
     .Page = "tsFiles", .Opens = "TfmStock"},
    {.Name = "SalesmanFile1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 23120,
     .Page = "tsFiles", .Opens = "TfmStaff"},
    {.Name = "CurrencyFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile, .FunctionNo = 23140,
     .Page = "tsFiles", .Opens = "TfmSysFiles", .SysFilesPage = "tsCurrency"},
    {.Name = "PaymentMethodFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile,
     .FunctionNo = 25000, .Page = "tsFiles", .Opens = "TfmSysFiles", .SysFilesPage = "tsMethods"},
    {.Name = "ClassFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile, .FunctionNo = 23150,
     .Page = "tsFiles", .Opens = "TfmSysFiles", .SysFilesPage = "tsClass"},
    {.Name = "RemarkFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile, .FunctionNo = 23155,
     .Page = "tsFiles", .Opens = "TfmSysFiles", .SysFilesPage = "tsRemark"},
    {.Name = "CreditStatusFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile,
     .FunctionNo = 23160, .Opens = "TfmSysFiles", .SysFilesPage = "tsCreditStatus"},
    {.Name = "DeliveryMethodsFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile,
     .FunctionNo = 23170, .Page = "tsFiles", .Opens = "TfmSysFiles", .SysFilesPage = "tsShipVia"},
    {.Name = "DistrictFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile, .FunctionNo = 23180,
     .Opens = "TfmSysFiles", .SysFilesPage = "tsDistrict"},
    {.Name = "UnitofMeasureFile1", .Parent = "FileMaintenance1", .Kind = K::LookupFile,
     .FunctionNo = 23185, .Opens = "TfmSysFiles", .SysFilesPage = "tsUnit"},
    {.Name = "PaymentTemsFile1", .Parent = "FileMaintenance1", .Kind = K::Nothing, .Hidden = true},
    {.Name = "JobFile1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 26500,
     .Page = "tsFiles", .Opens = "TfmJob"},
    {.Name = "TaxFile1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 28000,
     .Page = "tsFiles", .Opens = "TfmTax"},
    {.Name = "SystemNumber1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 27000,
     .Page = "tsFiles", .Opens = "TfmSystemNo"},
    {.Name = "SystemSetup1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 28400,
     .Page = "tsFiles", .Opens = "TfmSetup"},
    // The chart of accounts has no command of its own in the stored menu
    // (the voucher window's F6 opens it); the back office offers it here,
    // behind the right of the chart (20000).
    {.Name = "ChartofAccountFile1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 20000,
     .Page = "tsFiles", .Opens = "TfmAcChart", .Hidden = true, .BackOffice = true},
    {.Name = "ControlAccountsFile1", .Parent = "FileMaintenance1", .Kind = K::Window,
     .FunctionNo = 28200, .Opens = "TfmControlAC", .Hidden = true, .BackOffice = true},
    {.Name = "AccountPeriod1", .Parent = "FileMaintenance1", .Kind = K::Window, .Opens = "TfmPeriod"},
    {.Name = "UserControl1", .Parent = "FileMaintenance1", .Kind = K::Window, .FunctionNo = 28100,
     .Page = "tsFiles", .Opens = "TfmUserAdmin"},
    {.Name = "CompanyInformation1", .Parent = "FileMaintenance1", .Kind = K::Window,
     .FunctionNo = 29000, .Page = "tsFiles", .Opens = "TfmCompany"},

    M("SystemTools1", ""),
    {.Name = "BackupData1", .Parent = "SystemTools1", .Kind = K::Window, .FunctionNo = 90000,
     .Page = "tsTools", .Opens = "TfmBackup", .Alone = true},
    {.Name = "RestoreData1", .Parent = "SystemTools1", .Kind = K::Window, .FunctionNo = 91000,
     .Page = "tsTools", .Opens = "TfmRestore", .Alone = true},
    {.Name = "RecalculationAllData1", .Parent = "SystemTools1", .Kind = K::Window, .FunctionNo = 97000,
     .Page = "tsTools", .Opens = "TfmAuditor", .Alone = true},
    {.Name = "YearEnd1", .Parent = "SystemTools1", .Kind = K::Window, .FunctionNo = 93000,
     .Page = "tsTools", .Opens = "TfmYearEnd", .Alone = true},
    M("DatabaseTools1", "SystemTools1"),
    {.Name = "CheckandCorrectDatabaseError1", .Parent = "DatabaseTools1", .Kind = K::Window,
     .FunctionNo = 94000, .Page = "tsTools", .Opens = "TfmRepair", .Alone = true},
    {.Name = "EmptyAllTransactions1", .Parent = "DatabaseTools1", .Kind = K::Window, .FunctionNo = 95000,
     .Page = "tsTools", .Opens = "TfmACStart", .Alone = true},
    {.Name = "ClearAllData1", .Parent = "DatabaseTools1", .Kind = K::Window, .FunctionNo = 96000,
     .Page = "tsTools", .Alone = true},
    {.Name = "DeleteVendorOpeningBalance1", .Parent = "DatabaseTools1", .Kind = K::Window,
     .FunctionNo = 96110, .Alone = true},
    {.Name = "DeleteStockOpeningBalance1", .Parent = "DatabaseTools1", .Kind = K::Window,
     .FunctionNo = 96120, .Alone = true},
    M("ImportData1", "SystemTools1"),
    {.Name = "ImportDatafromotherCompanyLocation1", .Parent = "ImportData1", .Kind = K::Window,
     .FunctionNo = 97100, .Page = "tsImport", .Opens = "TfmImport"},
    {.Name = "ImportDatafromOtherFormat1", .Parent = "ImportData1", .Kind = K::Window,
     .FunctionNo = 97150, .Page = "tsImport", .Opens = "TfmImportw"},
    M("ExportData1", "SystemTools1"),
    {.Name = "ExportDatafromSystem1", .Parent = "ExportData1", .Kind = K::Window, .FunctionNo = 97200,
     .Page = "tsImport", .Opens = "TfmExport"},
    {.Name = "ExportDatatoOtherFormat1", .Parent = "ExportData1", .Kind = K::Window, .FunctionNo = 97250,
     .Page = "tsImport", .Opens = "TfmExportW"},

    M("Help1", ""),
    {.Name = "Contents1", .Parent = "Help1", .Kind = K::HelpContents},
    {.Name = "SearchforHelpOn1", .Parent = "Help1", .Kind = K::HelpSearch, .Hidden = true},
    {.Name = "HowtoUseHelp1", .Parent = "Help1", .Kind = K::HelpOnHelp},
    {.Name = "OnlineRemoteSupportWebsite1", .Parent = "Help1", .Kind = K::RemoteSupport},
    M("TillmoraontheWeb1", "Help1"),
    {.Name = "VisitTillmoraWebSite1", .Parent = "TillmoraontheWeb1", .Kind = K::WebPage, .Arg = 0},
    {.Name = "CheckforProductUpdate1", .Parent = "TillmoraontheWeb1", .Kind = K::WebPage, .Arg = 1},
    {.Name = "FAQsonWeb1", .Parent = "TillmoraontheWeb1", .Kind = K::WebPage, .Arg = 2},
    {.Name = "OnlinePurchase1", .Parent = "TillmoraontheWeb1", .Kind = K::WebPage, .Arg = 3},
    {.Name = "About1", .Parent = "Help1", .Kind = K::About, .Opens = "TAboutBox"},
};

// The rows stand in the order of the Arg values of the WebPage commands above:
// VisitTillmoraWebSite1 has Arg 0 and is row 0, OnlinePurchase1 has Arg 3 and is row 3. The first
// string repeats the command's name. A page added, removed or moved here needs the same change in
// the menu rows, or names and numbers no longer agree. The pages are bare file names without an
// address, and two languages may share one.
constexpr TWebPage kWebPages[] = {
    {"VisitTillmoraWebSite1", "emain.htm", "index.htm", "index.htm"},
    {"CheckforProductUpdate1", "eupdate.htm", "update.htm", "update.htm"},
    {"FAQsonWeb1", "efaq.htm", "faq.htm", "faq.htm"},
    {"OnlinePurchase1", "eshop.htm", "shop.htm", "sshop.htm"},
};

}  // namespace

// The span looks straight into the constant array, so it stays valid for the whole run and costs
// no copy. It holds every row, hidden ones too; a caller that builds a menu has to ask Offered
// about each of them.
std::span<const TMenuEntry> MainMenuEntries() { return kEntries; }

// Decides by the row's own flags. A row that is not hidden is offered in every edition, whatever
// BackOffice says. A hidden row is offered only when it is also marked BackOffice and the edition
// is not "QVS". So TransferVoucherEntry1 appears for "KRV" and not for "QVS", while
// PaymentTemsFile1, hidden without BackOffice, appears for neither.
bool Offered(const TMenuEntry& entry, const QString& edition) {
  // The comparison is exact and case-sensitive, and anything that is not "QVS" counts as back
  // office, the empty string included. ProgramEdition is empty until start-up sets it, so asking
  // with it earlier would offer the back-office rows as well.
  return !entry.Hidden || (entry.BackOffice && edition != u"QVS");
}

// Tells whether a command makes sense only with a company open. Windows, lookup files and the
// logon do; creating or opening a company, choosing a language, help and leaving the program do
// not, so those stay usable when nothing is open yet. The answer comes from Kind alone: a new kind
// of command counts as needing no company until it is added to this test.
bool NeedsCompany(const TMenuEntry& entry) {
  // Submenus are ruled out first because their rows never set Kind, and whatever it holds by
  // default must not decide the answer. For example StockFile1 is a Window and gives true,
  // OpenCompany1 gives false, and the submenu StockReports1 gives false before its Kind is looked
  // at.
  return !entry.IsMenu && (entry.Kind == K::Window || entry.Kind == K::LookupFile || entry.Kind == K::Logon);
}

// Looks a row up by its exact, case-sensitive name, walking the table from the top. The pointer
// refers to the constant array, so it stays good for the whole run and must not be deleted. An
// unknown or empty name gives nullptr, which callers have to check before they use the result.
const TMenuEntry* FindMenuEntry(const QString& name) {
  // The loop variable has to be a reference: the address of a copy would point at a local that is
  // gone once the function returns.
  for (const TMenuEntry& e : kEntries)
    if (name == QLatin1String(e.Name)) return &e;
  return nullptr;
}

// Like the menu rows, a view of constant data that outlives its callers; a row's position is its
// command's Arg.
std::span<const TWebPage> WebPages() { return kWebPages; }

// Picks the page's file name for an interface language, using the codes LanguageCode holds. Only
// "BIG5" and "GB" are tested, so "English", an empty code set before start-up and any unknown code
// all end at the English page, and the function never fails for want of a language. A further
// language needs a field in TWebPage and a test here.
QString WebPageFor(const TWebPage& page, const QString& languageCode) {
  if (languageCode == u"BIG5") return QString::fromLatin1(page.Big5);
  if (languageCode == u"GB") return QString::fromLatin1(page.Gb);
  return QString::fromLatin1(page.English);
}

// The one dispatcher of the program, returned by reference so that all callers work on the same
// object. It is built on the first call, which makes it usable even from initialisers that run
// before main, whatever order the source files are initialised in. Callers must keep the reference
// and not copy the object, or their changes would go to the copy.
TCommandDispatcher& CommandDispatcher() {
  static TCommandDispatcher dispatcher;
  return dispatcher;
}

namespace {

// One registered installer. Entries with a lower Rank run earlier; Install is the stored callable,
// which gets the main form when InstallCommands reaches it.
struct TInstallerEntry {
  int Rank;
  int Order;
  TCommandInstaller::TInstall Install;
};

// The list sits inside a function so that it exists as soon as the first installer registers. A
// TCommandInstaller defined at namespace scope in another source file may be constructed before
// this file's own globals, and a plain global vector might then not be constructed yet. The list
// only grows: nothing here takes an entry out, so each registered installer runs at every
// InstallCommands call.
std::vector<TInstallerEntry>& Installers() {
  static std::vector<TInstallerEntry> all;
  return all;
}

}  // namespace

// Only records the installer; nothing is run here, as the main form need not exist yet. What the
// callable captures has to stay valid until InstallCommands runs it.
TCommandInstaller::TCommandInstaller(int rank, TInstall install) {
  // Bound by reference on purpose: with a plain auto the entry would go into a copy of the list
  // and be lost.
  auto& all = Installers();
  all.push_back({rank, static_cast<int>(all.size()), std::move(install)});
}

// For installers that have no use for the main form. It wraps the function in a lambda that
// ignores the form and hands it to the constructor above, so the list holds one kind of callable.
// The lambda keeps the pointer by value and calls it without a test, so install must not be null.
TCommandInstaller::TCommandInstaller(int rank, void (*install)())
    : TCommandInstaller(rank, [install](TMainFormBase&) { install(); }) {}

// Runs all registered installers on the form, lowest rank first. An exception from one of them
// passes to the caller, and those after it are not run. A second call runs the whole list again,
// so an installer has to cope with that if the form is ever rebuilt.
void InstallCommands(TMainFormBase& form) {
  std::vector<TInstallerEntry*> ordered;
  // Sorts pointers and not the entries, so the list itself keeps its order of registration. The
  // pointers lead into the vector, so no installer may register another one while this function
  // runs: the vector could move its storage and leave the rest of the pointers dangling.
  for (TInstallerEntry& entry : Installers()) ordered.push_back(&entry);
  // The sort has to be stable so that equal ranks keep the order in which they registered. With
  // ranks 20, 10 and 20 registered as first, second and third, the run order is second, first,
  // third. Between source files the order of registration is not something to build on, since the
  // language does not fix the order in which their globals are initialised; an installer that
  // depends on one from another file needs a higher rank.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TInstallerEntry* a, const TInstallerEntry* b) { return a->Rank < b->Rank; });
  // Every installer gets the same form, so a later one finds what the earlier ranks did to it.
  for (TInstallerEntry* entry : ordered) entry->Install(form);
}
