// A month of a shop's buying and selling entered through the real windows
// and the real postings, then the purchase, payables, stock, sales
// analysis and tax reports opened from the main window's Report Center:
// purchase orders typed into their window, vendor invoices receiving part
// of them, a purchase return and a stock adjustment note in theirs, a
// vendor payment at the vendor payment window, memos rung up at the till
// and sales invoices saved through the trade module as the merge saves
// them; then two vendors made in the vendor file with their opening
// bills, their invoices over three months due around each edge of the
// aging, payments spread over their bills, and an invoice in dollars with
// both discounts, freight, other charges, a deposit and an item in two
// units. The books are checked after every step; each report's figures
// against plain SQL over what the postings wrote. Then the company is
// opened again on another day, one more vendor invoice is entered, due
// that day, and the reports move by exactly that invoice.
//
// The history is driven once per run of the program and shared by the
// tests below, which read it in their order; a test run on its own drives
// the history first.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>

#include "accounting/accounting_data_module.h"
#include "accounting/payments/payment_form.h"
#include "core/company/company_test_support.h"
#include "core/masters/opening_bills_form.h"
#include "shell/main_form.h"
#include "core/masters/vendor_form.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "pos/pos_data_module.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"
#include "purchasing/purchase_window.h"
#include "reports/ap_reports.h"
#include "reports/po_lists.h"
#include "reports/purchase_reports.h"
#include "printing/report_registry.h"
#include "reports/report_test_support.h"
#include "reports/sales_reports.h"
#include "reports/stock_reports.h"
#include "reports/tax_reports.h"
#include "reports/flow_shop_test_support.h"
#include "reports/flow_test_support.h"
#include "trade/line_prices.h"
#include "trade/trade_books_test_support.h"

namespace {

using company_test::ModalScript;
using report_test::TextsOf;
using report_test::ValuesOf;

struct NoPrinter : TTillPrinter {
  void PrintMemo(TdmPOS&, const QString&, char) override {}
  void ShowPrintDialog(TdmPOS&) override {}
  void DesignLayout(TdmPOS&) override {}
};

struct TakeStandardPrice : TLastPriceDialog {
  TModalResult ShowModal() override { return mrNo; }
};

void ExpectNear(const std::vector<double>& Got, const std::vector<double>& Want) {
  ASSERT_EQ(Got.size(), Want.size());
  for (size_t I = 0; I < Want.size(); ++I) EXPECT_NEAR(Got[I], Want[I], 0.005) << I;
}

const QString kMarch = QStringLiteral("BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'");

// The shop: the trade company of the purchase window tests (books, vendors
// "V1" in dollars and "V2" in the company's money, customer "C1", items
// "A", "B" and the service "SV") with a sales tax of 5 % on taxable
// parties and items, two salesmen, the till, the payments module and the
// main window.
class Shop : public report_test::TFlowShop {
 public:
  using TradeBooks::Vnt;

  void Open() {
    TradeBooks::SetUp();
    if (HasFatalFailure()) return;
    UserId = QStringLiteral("ADMIN");
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    std::ofstream(F.Program / "krv") << "";
    if (Scalar("SELECT COUNT(*) FROM Currency WHERE CURCODE = 'HKD'") == 0)
      Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1)");
    Exec("UPDATE Company SET ENAME = 'Shop One', TAXTYPE = 'T', DEFTAX1 = 'T5'");
    Exec("INSERT INTO Tax (TaxCode, TaxRate) VALUES ('T5', 5)");
    CompanyTaxType = QStringLiteral("T");
    Exec("UPDATE Client SET VendorTaxable = TRUE, ClientTaxable = TRUE");
    Exec("UPDATE Stock SET RUNITPRICE = 20, AVAGEPURPRICE = 6, StandardCost = 6, SPURPRICE = 6 WHERE StockCode = 'A'");
    Exec("UPDATE Stock SET RUNITPRICE = 12, AVAGEPURPRICE = 3, StandardCost = 3, SPURPRICE = 3, SalesTax = TRUE "
         "WHERE StockCode = 'B'");
    Exec("INSERT INTO Staff (StaffCode, EName, Close) VALUES ('S1', 'Alice Wong', FALSE), ('S2', 'Bob Chan', FALSE)");
    if (Scalar("SELECT COUNT(*) FROM SystemNo") == 0) Dm->TakeSqNo();
    Exec("UPDATE SystemNo SET VINO = '', PONO = '', VRNO = '', STNO = '', CPNO = '', VPNO = ''");
    Exec("UPDATE \"Default\" SET DirectPrint = FALSE, AskPrinting = FALSE");
    OpenModules();
  }
  void Close() {
    CloseModules();
    CompanyTaxType.clear();
    LanguageCode.clear();
    TradeBooks::TearDown();
  }
  // The program closed and started again on the same company.
  void Restart() {
    CloseModules();
    Postings.reset();
    Vnt.reset();
    Reopen();
    UserId = QStringLiteral("ADMIN");
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Postings = std::make_unique<trade_books_test::PostingFaults>(*Vnt);
    Dm->OpenBillNoTable();
    Vnt->OpenItemTable();
    OpenModules();
  }

  // ------------------------------------------------ the entry windows

  // A purchase document entered in the window of its kind: the vendor
  // chosen, the date typed, the lines given as item, quantity and price;
  // a line naming an order line comes in against that line of Order as
  // the copy command writes it. Answers the saved number.
  struct Line {
    const char* Code;
    double Qty, Price;
    int OrderLine = 0;          // the order's line it receives or returns
    const char* Unit = nullptr;  // another unit than the item's own
  };
  // Header, when given, fills in the rest of the header (number, due
  // date, charges, deposit...) once the lines are in.
  QString Enter(TTradeKind Kind, const char* Vendor, TDateTime Day, std::initializer_list<Line> Lines,
                const char* Order = "", double DiscRate1 = 0, const std::function<void(TfmPurchase&)>& Header = {}) {
    std::unique_ptr<TfmPurchase> W;
    switch (Kind) {
      case tkPo: W = std::make_unique<TfmPo>(); break;
      case tkVi: W = std::make_unique<TfmVi>(); break;
      case tkVr: W = std::make_unique<TfmVr>(); break;
      default: W = std::make_unique<TfmSa>(); break;
    }
    W->show();
    Vnt->VendorUnitPriceDialog = &NoLastPrice;
    TVODTable& H = W->Header();
    TVODTable& L = W->Lines();
    Responder.Clear();
    W->BitBtnAdd->click();
    EXPECT_EQ(H.State(), dsInsert) << Said();
    if (*Vendor != 0) H.FieldByName("MCode")->SetAsString(Vendor);
    H.FieldByName("BillDate")->SetAsDateTime(Day);
    W->DBEditInvoiceDateExit();
    for (const Line& I : Lines) {
      FlagScope Copying(CopyingDocument, I.OrderLine != 0);
      L.Append();
      L.FieldByName("StockCode")->SetAsString(I.Code);
      L.FieldByName("Qty")->SetAsFloat(I.Qty);
      L.FieldByName("ForUnitPrice")->SetAsFloat(I.Price);
      if (I.Unit != nullptr) L.FieldByName("Unit")->SetAsString(I.Unit);
      if (I.OrderLine != 0) {
        L.FieldByName("PONo")->SetAsString(Order);
        L.FieldByName("PoItemNo")->SetAsFloat(I.OrderLine);
      }
      L.Post();
    }
    // Copied lines leave the totals to the copy command.
    Vnt->UpdateItemTotal(Kind);
    if (DiscRate1 != 0) H.FieldByName("DiscRate1")->SetAsFloat(DiscRate1);
    if (Header) Header(*W);
    W->BitBtnSave->click();
    EXPECT_EQ(H.State(), dsBrowse) << Said();
    const QString No = H.FieldByName("BillNo")->AsString();
    W->close();
    return No;
  }
  // A vendor in the company's money made in the vendor file, with the
  // bills it had open when the company started typed into its opening
  // balance window; a bill's due date is Age days before today, none
  // when Age is kNoDueDate.
  struct OpeningBill {
    const char* No;
    double Amount;
    int Age;
  };
  void MakeVendor(const char* Code, const char* Name, std::initializer_list<OpeningBill> Bills) {
    ModalScript Script;
    Script.When<TfmVendor>([&](TfmVendor* W) {
      Responder.Clear();
      W->BitBtnAdd->click();
      TVODTable& C = Dm->taClient;
      ASSERT_EQ(C.State(), dsInsert) << Said();
      C.FieldByName("MCode")->SetAsString(Code);
      C.FieldByName("EName")->SetAsString(Name);
      C.FieldByName("CurCode")->SetAsString("HKD");
      ModalScript Opening;
      Opening.When<TfmClientOpening>([&](TfmClientOpening* O) {
        for (const OpeningBill& B : Bills) {
          O->BitBtnAdd->click();
          TVODTable& T = Dm->taOpeningInv;
          T.FieldByName("BillNo")->SetAsString(B.No);
          T.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2017, 12, 31));
          if (B.Age != kNoDueDate) T.FieldByName("DueDate")->SetAsDateTime(DaysAgo(B.Age));
          T.FieldByName("ForItemTotal")->SetAsFloat(B.Amount);
          T.Post();
        }
        O->BitBtnClose->click();
      });
      W->DBEditOpeingBalanceDblClick();
      EXPECT_TRUE(Opening.Done()) << Code;
      W->BitBtnSave->click();
      EXPECT_EQ(C.State(), dsBrowse) << Said();
      W->reject();
    });
    Center().RunCommand(QStringLiteral("VendorFile1"));
    EXPECT_TRUE(Script.Done()) << Code;
  }
  static constexpr int kNoDueDate = 1 << 20;
  static TDateTime DaysAgo(int Age) { return IncDay(Today(), -Age); }
  // A vendor invoice of the vendor due Age days before today (none when
  // Age is kNoDueDate); its number.
  QString EnterDue(const char* Vendor, TDateTime Day, std::initializer_list<Line> Lines, int Age) {
    return Enter(tkVi, Vendor, Day, Lines, "", 0, [Age](TfmPurchase& W) {
      TVODTable& H = W.Header();
      if (Age == kNoDueDate)
        H.FieldByName("DueDate")->Clear();
      else
        H.FieldByName("DueDate")->SetAsDateTime(DaysAgo(Age));
    });
  }
  // The vendor payment window: Total paid on the vendor's open bills.
  QString PayVendor(const char* Vendor, double Total, TDateTime Day) {
    TfmVendorPayment W;
    W.show();
    TVODTable& H = Kld->Header(kkVP);
    Responder.Clear();
    W.BitBtnAdd->click();
    H.FieldByName("JnlDate")->SetAsDateTime(Day);
    H.FieldByName("MCode")->SetAsString(Vendor);
    W.PartyCloseUp(true);
    W.DBEditForTotalPaymentEnter();
    H.FieldByName("ForTotalPaid")->SetAsFloat(Total);
    W.DBEditForTotalPaymentExit();
    W.BitBtnSave->click();
    EXPECT_EQ(H.State(), dsBrowse) << Said();
    const QString No = H.FieldByName("JnlNo")->AsString();
    W.close();
    return No;
  }
  // The till on 15 March 2018.
  void OpenTill() {
    // The till's settings row is there once the till's module is open.
    Exec("UPDATE cmconfig SET CurrentShift = 1, UseWorkingDate = TRUE");
    Pos->taCMSetup.Refresh();
    Till = std::make_unique<TfmCM>(*Dm, *Pos);
    report_test::ShowOnWorkingDay(*Till, *Pos, Responder, EncodeDate(2018, 3, 15));
  }
  void TillKey(int K) {
    QWidget* At = Till->focusWidget() ? Till->focusWidget() : Till.get();
    ui_test::SendKey(At, K, Qt::NoModifier, K == Qt::Key_Return ? QStringLiteral("\r") : QString());
  }
  // A memo of the salesman with the items, paid in cash; its number.
  QString Sell(const char* Salesman, std::initializer_list<std::pair<const char*, double>> Items) {
    for (const auto& [Code, Qty] : Items) {
      Till->EditQty->SetValue(Qty);
      Till->EditInput->setFocus();
      Till->EditInput->setText(QString::fromLatin1(Code));
      ui_test::SendKey(Till->EditInput, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    }
    Pos->taCm.FieldByName("Salesman")->SetAsString(Salesman);
    const double Due = Pos->taCm.FieldByName("ForBalance")->AsFloat();
    ModalScript Script;
    Script.When<TfmCash>([&](TfmCash* D) {
      D->EditPaid->SetValue(Due);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    TillKey(Qt::Key_F2);
    EXPECT_TRUE(Script.Done());
    EXPECT_EQ(Pos->taCm.State(), dsBrowse) << Said();
    return Pos->taCm.FieldByName("BillNo")->AsString();
  }
  // A sales invoice or return saved through the trade module as the merge
  // saves it.
  void SaveSales(TTradeKind Kind, const char* BillNo, std::initializer_list<Line> Lines) {
    NewDocument(Kind, BillNo, "C1");
    Vnt->Header(Kind).FieldByName("Salesman")->SetAsString("S2");
    for (const Line& I : Lines) AddLine(Kind, I.Code, I.Qty, I.Price);
    Vnt->UpdateItemTotal(Kind);
    Vnt->Header(Kind).Post();
  }

  // ------------------------------------------------ the Report Center

  // A report opened from the Report Center over March, printed to PDF;
  // no message comes up on the way.
  template <class Dialog>
  std::unique_ptr<TPageModel> Report(const char* Command, const std::function<void(Dialog&)>& Set = {}) {
    Responder.Clear();
    auto Model = report_test::FromReportCenter<Dialog>(
        Center(), Command, company_test::Q(F.Temp) + QString::fromLatin1(Command) + QStringLiteral(".pdf"), Set);
    EXPECT_TRUE(Responder.Keys().isEmpty()) << Command << " " << Said();
    return Model;
  }
  // The texts of components as the preview of a dialog opened from the
  // Report Center shows them.
  template <class Dialog>
  std::map<QString, QStringList> Previewed(const char* Command, const QStringList& Components,
                                           const std::function<void(Dialog&)>& Set = {}) {
    std::map<QString, QStringList> Out;
    ModalScript Script;
    Script.When<Dialog>([&](Dialog* D) {
      if (Set) Set(*D);
      ModalScript Preview;
      report_test::WhenPreviewMade(Preview, [&](TfmReportPreview* P) {
        for (const QString& C : Components) Out[C] = TextsOf(*P->Model(), C);
        P->close();
      });
      D->BitBtnPreview->click();
      EXPECT_TRUE(Preview.Done()) << Command;
      D->reject();
    });
    Center().RunCommand(QString::fromLatin1(Command));
    EXPECT_TRUE(Script.Done()) << Command;
    return Out;
  }

  static std::vector<double> Numbers(const TPageModel& M, const QString& Component) {
    return report_test::NumbersOf(M, Component);
  }
  static double Only(const TPageModel& M, const char* Component) {
    const std::vector<double> All = Numbers(M, Component);
    EXPECT_EQ(All.size(), 1u) << Component;
    return All.empty() ? 0 : All[0];
  }
  // The first column of every row of a statement, as text.

  void OpenModules() {
    Pos = std::make_unique<TdmPOS>(*Dm);
    Pos->UpdateGl = true;
    Pos->WorkingDate = EncodeDate(2018, 3, 15);
    Pos->OpenMemoTables();
    Kld = std::make_unique<TdmKLD>(*Dm);
    Dialogs = std::make_unique<TTenderDialogs>();
    SetTillPrinter(&Printer);
    Responder.Clear();
  }
  // The main window, made when the first report is asked for: the till
  // works on its own data module, not on one the main window made.
  TMainForm& Center() {
    if (!Main) {
      RegisterReportCommands();
      RegisterVendorCommands();
      Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                         QString::fromStdString(F.Data.string()));
    }
    return *Main;
  }
  void CloseModules() {
    Main.reset();
    Till.reset();
    SetTillPrinter(nullptr);
    Dialogs.reset();
    Kld.reset();
    Pos.reset();
  }

  TakeStandardPrice NoLastPrice;
  NoPrinter Printer;
  std::unique_ptr<TdmPOS> Pos;
  std::unique_ptr<TdmKLD> Kld;
  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TfmCM> Till;
  std::unique_ptr<TMainForm> Main;
  // What the history saved.
  QString Po1, Po2, Po3, Vi1, Vi2, Vi3, Vi4, Vr1, Sa1, Vp1, Vp2, Vp3, Paid1, Paid2, Voided;
  QStringList Aged;  // the new vendors' invoices, by due date
};

class PurchaseReportsFlow : public report_test::TDrivenOnce<PurchaseReportsFlow, Shop> {
 public:
  static void Drive(Shop& S);
};

void PurchaseReportsFlow::Drive(Shop& S) {
  const auto Books = [&S](const char* Step) {
    SCOPED_TRACE(Step);
    S.ExpectBooksAgree();
  };
  // Three orders: one to be received in full, one in part, one untouched.
  S.Po1 = S.Enter(tkPo, "V2", EncodeDate(2018, 3, 2), {{"A", 10, 5}, {"B", 4, 3}});
  S.Po2 = S.Enter(tkPo, "V2", EncodeDate(2018, 3, 3), {{"A", 5, 5}});
  S.Po3 = S.Enter(tkPo, "V1", EncodeDate(2018, 3, 4), {{"B", 6, 1}});
  Books("orders");
  // The first order received in part (6 of 10 A, all of B, one more B
  // than ordered), the second in full by an invoice with a discount;
  // an invoice in dollars receives no order.
  S.Vi1 = S.Enter(tkVi, "V2", EncodeDate(2018, 3, 10), {{"A", 6, 5, 1}, {"B", 5, 3, 2}}, "PO000001");
  S.Vi2 = S.Enter(tkVi, "V2", EncodeDate(2018, 3, 11), {{"A", 5, 5, 1}}, "PO000002", 10);
  Books("invoices receiving orders");
  S.Vi3 = S.Enter(tkVi, "V1", EncodeDate(2018, 3, 12), {{"B", 8, 1.5}, {"SV", 1, 2}});
  Books("dollar invoice");
  // One A goes back against the first order; a stock adjustment writes
  // off two A and finds one B.
  S.Vr1 = S.Enter(tkVr, "V2", EncodeDate(2018, 3, 13), {{"A", 1, 5, 1}}, "PO000001");
  Books("return");
  S.Sa1 = S.Enter(tkSa, "", EncodeDate(2018, 3, 14), {{"A", -2, 5}, {"B", 1, 3}});
  Books("adjustment");
  // Part of what is owed to V2 paid at the payment window.
  S.Vp1 = S.PayVendor("V2", 40, EncodeDate(2018, 3, 20));
  Books("payment");

  // The till on the 15th: a memo by each salesman and one voided.
  S.OpenTill();
  S.Paid1 = S.Sell("S1", {{"A", 2}, {"B", 1}});
  S.Paid2 = S.Sell("S2", {{"B", 3}});
  S.Voided = S.Sell("S1", {{"A", 1}});
  report_test::VoidAtTill(*S.Till, S.Responder, S.Voided);
  S.Till->close();
  S.Till.reset();
  Books("memos");
  // Sales invoices and a return as the merge brings them.
  S.SaveSales(tkSi, "SI-1", {{"A", 1, 30}, {"B", 2, 12}});
  S.SaveSales(tkSi, "SI-2", {{"B", 1, 12}});
  S.SaveSales(tkSr, "SR-1", {{"A", 1, 30}});
  Books("sales invoices");

  // Two vendors made in the vendor file with the bills they still had
  // open when the company started: one long overdue, one due 90 days ago
  // and one without a due date.
  S.MakeVendor("V3", "Cedar Wholesale", {{"OB-V3", 1000, 120}});
  S.MakeVendor("V4", "Delta Foods", {{"OB-V4A", 300, 90}, {"OB-V4B", 200, Shop::kNoDueDate}});
  Books("vendor file");
  // Their invoices over three months, due on the days either side of
  // each edge of the aging's columns.
  S.Aged = {
      S.EnterDue("V3", EncodeDate(2018, 1, 15), {{"A", 10, 8}}, 91),
      S.EnterDue("V3", EncodeDate(2018, 2, 12), {{"B", 20, 2.5}}, 61),
      S.EnterDue("V3", EncodeDate(2018, 3, 6), {{"A", 4, 8}}, 45),
      S.EnterDue("V4", EncodeDate(2018, 1, 25), {{"B", 10, 3}}, 30),
      S.EnterDue("V4", EncodeDate(2018, 2, 20), {{"A", 5, 7}}, 31),
      S.EnterDue("V4", EncodeDate(2018, 3, 8), {{"B", 4, 3}}, 0),
      S.EnterDue("V4", EncodeDate(2018, 3, 9), {{"A", 2, 7}}, -10),
      S.EnterDue("V4", EncodeDate(2018, 3, 16), {{"B", 1, 3}}, Shop::kNoDueDate),
  };
  Books("invoices over three months");
  // V3's payment settles its opening bill and part of the January one;
  // V4's pays part of one bill.
  S.Vp2 = S.PayVendor("V3", 1050, EncodeDate(2018, 3, 22));
  S.Vp3 = S.PayVendor("V4", 50, EncodeDate(2018, 3, 23));
  Books("payments on the new vendors");

  // An invoice in dollars with both discounts, freight, other charges and
  // a deposit, one item bought in boxes and in cartons. The clerk types
  // the number of one of the till's memos for it and takes the next free
  // number the window offers instead.
  S.Vi4 = S.Enter(tkVi, "V1", EncodeDate(2018, 3, 17), {{"A", 3, 4}, {"B", 6, 2}, {"B", 2, 20, 0, "CTN"}}, "", 10,
                  [&S](TfmPurchase& W) {
                    TVODTable& H = W.Header();
                    H.FieldByName("BillNo")->SetAsString(S.Paid2);
                    S.Responder.Answer(mrYes);
                    W.DBEditInvoiceNoExit();
                    EXPECT_EQ(S.Responder.Keys(), QStringList{"ReplaceNo"});
                    H.FieldByName("DiscRate2")->SetAsFloat(5);
                    H.FieldByName("ForDeliveryCost")->SetAsFloat(20);
                    H.FieldByName("ForSubCharge")->SetAsFloat(5);
                    H.FieldByName("ForDeposit")->SetAsFloat(50);
                    H.FieldByName("Staff")->SetAsString("S1");
                  });
  Books("invoice with charges");
  EXPECT_NE(S.Vi4, S.Paid2);
  // A sales invoice brought in under a vendor invoice's number is refused
  // whole: the vendor's open bill stays the vendor's.
  EXPECT_THROW(S.SaveSales(tkSi, qPrintable(S.Vi1), {{"A", 1, 30}}), Exception);
  S.Vnt->Header(tkSi).Cancel();
  EXPECT_EQ(S.Column("SELECT MCode FROM InvUnpay WHERE BillNo = '" + S.Vi1 + "'"), QStringList{"V2"});
  Books("sales invoice under a vendor invoice's number");
  EXPECT_EQ(S.Responder.Unscripted(), 0) << S.Said();
}

// ----------------------------------------------------------------- 1

TEST_F(PurchaseReportsFlow, AMonthEnteredThroughTheWindowsKeepsTheBooks) {
  Shop& Sh = S();
  EXPECT_EQ((QStringList{Sh.Po1, Sh.Po2, Sh.Po3}), (QStringList{"PO000001", "PO000002", "PO000003"}));
  EXPECT_EQ((QStringList{Sh.Vi1, Sh.Vi2, Sh.Vi3}), (QStringList{"VI000001", "VI000002", "VI000003"}));
  EXPECT_EQ(Sh.Vr1, "VR000001");
  EXPECT_FALSE(Sh.Sa1.isEmpty());
  EXPECT_FALSE(Sh.Vp1.isEmpty());
  // The orders stand as received: the first open with 5 of 10 A and one
  // B over, the second completed, the third untouched.
  EXPECT_EQ(Sh.Figures("SELECT ShipedQty FROM PoItem ORDER BY BillNo, ItemNo"), (std::vector<double>{5, 5, 5, 0}));
  EXPECT_EQ(Sh.Column("SELECT BillNo FROM Po WHERE Completed = TRUE"), QStringList{"PO000002"});
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM cm WHERE Void = TRUE"), 1);
  // The taxes the windows and the till worked out are on the documents.
  for (const char* Table : {"Vi", "Si", "cm"})
    EXPECT_GT(Sh.Scalar(QStringLiteral("SELECT Sum(TAXAMT1) FROM %1").arg(QLatin1String(Table))), 0) << Table;
  Sh.ExpectBooksAgree();
}

// ----------------------------------------------------------------- 2

TEST_F(PurchaseReportsFlow, PurchaseReportsAndOrderListsAgreeWithThePostings) {
  Shop& Sh = S();
  const QString Vi = "FROM Vi WHERE BillDate " + kMarch;
  // Amounts after the discounts with the charges; the company adds its
  // taxes on top.
  const QString Net = QStringLiteral("ItemTotal+DeliveryCost+SubCharge-DiscAmt1-DiscAmt2+TaxAmt1+TaxAmt2");

  // Every invoice of March with its lines and what is owed on them.
  auto M = Sh.Report<TDlgVendorInvoiceDetail>("VendorInvoiceDetailList1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), Sh.Column("SELECT BillNo " + Vi + " ORDER BY BillNo"));
  const double Bought = Sh.Scalar("SELECT Sum(" + Net + ") " + Vi);
  const double Deposits = Sh.Scalar("SELECT Sum(Deposit) " + Vi);
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcAmtAfterDisc"), Bought, 0.005);
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcDEPOSIT"), Deposits, 0.005);
  const double Payable = Sh.Only(*M, "ppDBCalcBalance");
  EXPECT_NEAR(Payable, Bought - Deposits, 0.005);
  // The books: the open bills those invoices posted, less what the
  // deposits paid at once.
  EXPECT_NEAR(Payable, Sh.Scalar("SELECT Sum(ItemTotal - OPaid) FROM InvUnpay WHERE BillNo IN (SELECT BillNo " + Vi + ")"),
              0.005);
  // Each invoice's balance in its own money, and the charges in the
  // company's: the dollar invoice's freight, other charges, both
  // discounts and deposit as typed.
  const QString ForNet =
      QStringLiteral("FORITEMTOTAL+FORTAXAMT1+FORTAXAMT2+FORDELIVERYCOST+FORSUBCHARGE-FORDISCAMT1-FORDISCAMT2");
  ExpectNear(Sh.Numbers(*M, "ppDBTextForBalance"), Sh.Figures("SELECT " + ForNet + "-FORDEPOSIT " + Vi + " ORDER BY BillNo"));
  const int Dollar = TextsOf(*M, "ppDBTextBILLNO").indexOf(Sh.Vi4);
  ASSERT_GE(Dollar, 0);
  const QString Its = "FROM Vi WHERE BillNo = '" + Sh.Vi4 + "'";
  for (const auto& [Column, Typed] : {std::pair{"FORDELIVERYCOST", 20.0}, {"FORSUBCHARGE", 5.0}, {"FORDEPOSIT", 50.0}}) {
    EXPECT_NEAR(Sh.Numbers(*M, QStringLiteral("ppDBText") + QLatin1String(Column)).at(Dollar), Typed, 0.005) << Column;
    EXPECT_NEAR(Sh.Scalar(QStringLiteral("SELECT %1 ").arg(QLatin1String(Column)) + Its), Typed, 0.005) << Column;
  }
  for (const char* Column : {"FORDISCAMT1", "FORDISCAMT2"}) {
    const double Printed = Sh.Numbers(*M, QStringLiteral("ppDBText") + QLatin1String(Column)).at(Dollar);
    EXPECT_GT(Printed, 0) << Column;
    EXPECT_NEAR(Printed, Sh.Scalar(QStringLiteral("SELECT %1 ").arg(QLatin1String(Column)) + Its), 0.005) << Column;
  }
  EXPECT_EQ(TextsOf(*M, "ppDBTextCURCODE").value(Dollar), "USD");
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcDELIVERYCOST"), Sh.Scalar("SELECT Sum(DeliveryCost) " + Vi), 0.005);
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcDELIVERYCOST"), 20 * 7.8, 0.005);
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcSUBCHARGE"), Sh.Scalar("SELECT Sum(SubCharge) " + Vi), 0.005);
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcSUBCHARGE"), 5 * 7.8, 0.005);
  EXPECT_GT(Deposits, 0);

  // Per item the purchases less the returns, from the stock journal.
  const QString Moves = "FROM StockJnl WHERE Reason IN ('VI', 'VR') AND JnlDate " + kMarch;
  const QString Amount =
      QStringLiteral("Sum(Signal*UnitPrice*Qty*(1-ItemDiscRate/100)*(1-TotalDiscRate1/100)*(1-TotalDiscRate2/100))");
  M = Sh.Report<TDlgStockPurchase>("StockMonthlyPurchaseReport1");
  const QStringList Items = Sh.Column("SELECT DISTINCT StockCode " + Moves + " ORDER BY StockCode");
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), Items);
  EXPECT_EQ(Sh.Numbers(*M, "varSubTotalQty"),
            Sh.Figures("SELECT Sum(Qty*Signal) " + Moves + " GROUP BY StockCode ORDER BY StockCode"));
  EXPECT_DOUBLE_EQ(Sh.Only(*M, "varTotalQty"), Sh.Scalar("SELECT Sum(Qty*Signal) " + Moves));
  EXPECT_NEAR(Sh.Only(*M, "varTotalAmt"), Sh.Scalar("SELECT " + Amount + " " + Moves), 0.01);
  // "Prepared by": the staff of the invoice's open bill.
  const QStringList Bills = TextsOf(*M, "ppDBTextBILLNO"), Staff = TextsOf(*M, "ppDBTextSTAFF");
  ASSERT_EQ(Bills.size(), Staff.size());
  EXPECT_TRUE(Bills.contains(Sh.Vi4));
  for (int I = 0; I < Bills.size(); ++I)
    EXPECT_EQ(Staff[I], Sh.Column("SELECT Salesman FROM InvUnpay WHERE BillNo = '" + Bills[I] + "'").value(0))
        << Bills[I].toStdString();
  // No purchase line shares its bill number with a sale (the dollar
  // invoice was typed with a memo's number and renumbered): each shows its
  // own bill's staff.
  EXPECT_EQ(Staff.value(Bills.indexOf(Sh.Vi4)), "S1");
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM StockJnl P, StockJnl S WHERE P.BillNo = S.BillNo AND P.Reason = 'VI' AND "
                      "S.Reason IN ('CM', 'SI', 'SR')"),
            0);

  // Per vendor the invoices less the returns.
  M = Sh.Report<TDlgVendorMonthlyPurchase>("MonthlyVendorPurchaseReport1");
  const QStringList Vendors = Sh.Column("SELECT MCode FROM Client WHERE MTYPE = 'V' AND MCode IN (SELECT MCode FROM Jnl WHERE "
                                  "JnlDate " + kMarch + ") ORDER BY MCode");
  EXPECT_EQ(Vendors, (QStringList{"V1", "V2", "V3", "V4"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), Vendors);
  const QString Doc = "SELECT Sum(" + QString(Net).remove("+TaxAmt1+TaxAmt2") + ") FROM %1 WHERE MCode = '%2' AND BillDate " + kMarch;
  double AllVendors = 0;
  for (int I = 0; I < Vendors.size(); ++I) {
    const double Own = Sh.Scalar(Doc.arg("Vi", Vendors[I])) - Sh.Scalar(Doc.arg("Vr", Vendors[I]));
    EXPECT_NEAR(Sh.Numbers(*M, "varNetAmount").at(I), Own, 0.005) << Vendors[I].toStdString();
    AllVendors += Own;
  }
  EXPECT_NEAR(Sh.Only(*M, "varTotalTotalNetAmount"), AllVendors, 0.005);

  // Vendor by item and item by vendor: an item bought in two units is
  // listed once in each.
  M = Sh.Report<TDlgVendorStockMPurchase>("VendorStockPurchaseReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"),
            Sh.Column("SELECT DISTINCT MCode FROM InvUnpay WHERE Source IN ('VI', 'VR') AND BillDate " + kMarch +
                      " ORDER BY MCode"));
  EXPECT_EQ(Sh.Numbers(*M, "varTotalQty"),
            Sh.Figures("SELECT Sum(Qty*Signal) " + Moves + " GROUP BY MCode ORDER BY MCode"));
  EXPECT_NEAR(Sh.Only(*M, "varNetTotalAmt"), Sh.Scalar("SELECT Sum(NetAmt*Signal) " + Moves), 0.005);
  // The purchase rows, sorted: each printed as its code (item or
  // vendor), unit and quantity.
  const auto Printed = [&Sh](const TPageModel& R, const char* Code) {
    QStringList Out;
    const QStringList Codes = TextsOf(R, QLatin1String(Code)), Units = TextsOf(R, "ppDBTextUnit");
    const std::vector<double> Qty = Sh.Numbers(R, "ppDBTextTotalQty");
    for (int I = 0; I < Codes.size(); ++I) Out << QStringLiteral("%1 %2 %3").arg(Codes[I], Units.value(I)).arg(Qty.at(I));
    Out.sort();
    return Out;
  };
  const auto BoughtRows = [&Sh](const char* Code) {
    QStringList Out;
    trade_books_test::EachRow(*Sh.Dm,
                              QStringLiteral("SELECT %1, Unit, Sum(Qty) FROM StockJnl WHERE Reason = 'VI' AND JnlDate %2 "
                                             "GROUP BY MCode, StockCode, Unit")
                                  .arg(QLatin1String(Code), kMarch),
                              [&](TDataSet& R) {
                                Out << QStringLiteral("%1 %2 %3")
                                           .arg(R.Fields()[0]->AsString(), R.Fields()[1]->AsString())
                                           .arg(R.Fields()[2]->AsFloat());
                              });
    Out.sort();
    return Out;
  };
  EXPECT_EQ(Printed(*M, "ppDBTextSTOCKCODE"), BoughtRows("StockCode"));
  // B from V1: 8 boxes earlier and 6 now, and 2 cartons.
  EXPECT_TRUE(Printed(*M, "ppDBTextSTOCKCODE").contains("B BOX 14"));
  EXPECT_TRUE(Printed(*M, "ppDBTextSTOCKCODE").contains("B CTN 2"));
  M = Sh.Report<TDlgStockVendorMPurchase>("StockVendorPurchaseReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), Items);
  EXPECT_EQ(Sh.Numbers(*M, "varTotalQty"),
            Sh.Figures("SELECT Sum(Qty*Signal) " + Moves + " GROUP BY StockCode ORDER BY StockCode"));
  EXPECT_DOUBLE_EQ(Sh.Only(*M, "varNetTotalQty"), Sh.Scalar("SELECT Sum(Qty*Signal) " + Moves));
  EXPECT_EQ(Printed(*M, "ppDBTextMCODE"), BoughtRows("MCode"));
  EXPECT_TRUE(Printed(*M, "ppDBTextMCODE").contains("V1 BOX 14"));
  EXPECT_TRUE(Printed(*M, "ppDBTextMCODE").contains("V1 CTN 2"));

  // The orders: a line is completed exactly when what was received less
  // what went back reaches its quantity (the books check has the
  // received quantities from the stock journal).
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM PoItem WHERE ShipedQty >= Qty AND Completed <> TRUE"), 0);
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM PoItem WHERE ShipedQty < Qty AND Completed = TRUE"), 0);
  const QString Orders = "FROM Po WHERE BillDate " + kMarch;
  M = Sh.Report<TDlgPOListByNo>("PurchaseOrderListbyNumber1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), Sh.Column("SELECT BillNo " + Orders + " ORDER BY BillNo"));
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcAmtAfterDisc"), Sh.Scalar("SELECT Sum(" + Net + ") " + Orders), 0.005);
  M = Sh.Report<TDlgPOListByVendor>("PurchaseOrderListbyVendor1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V1", "V2"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), Sh.Column("SELECT BillNo " + Orders + " ORDER BY MCode, BillNo"));
  // What is still to come: the open lines by item, every line of an open
  // order by vendor, each Qty - ShipedQty.
  const QString Lines = "FROM PoItem I, Po P WHERE I.SqNo = P.SqNo AND P.BillDate " + kMarch;
  M = Sh.Report<TDlgOPOListByStock>("OutstandingPurchaseOrderbyStock1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"),
            Sh.Column("SELECT I.BillNo " + Lines + " AND I.Completed <> TRUE ORDER BY I.StockCode, I.BillNo"));
  EXPECT_EQ(Sh.Numbers(*M, "ppDBTextOutstandingQty"),
            Sh.Figures("SELECT I.Qty - I.ShipedQty " + Lines + " AND I.Completed <> TRUE ORDER BY I.StockCode, I.BillNo"));
  EXPECT_DOUBLE_EQ(Sh.Only(*M, "ppDBCalcTotalOutstandingQty"),
                   Sh.Scalar("SELECT Sum(I.Qty - I.ShipedQty) " + Lines + " AND I.Completed <> TRUE"));
  M = Sh.Report<TDlgOPOListByVendor>("OutstandingPurchaseOrderbyVendor1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"),
            Sh.Column("SELECT BillNo " + Orders + " AND Completed <> TRUE ORDER BY MCode, BillNo"));
  const std::vector<double> Open =
      Sh.Figures("SELECT I.Qty - I.ShipedQty " + Lines + " AND P.Completed <> TRUE ORDER BY P.MCode, P.BillNo, I.ItemNo");
  EXPECT_EQ(Sh.Numbers(*M, "ppDBTextOutStandingQty"), Open);
  // The line received beyond its order shows a negative quantity.
  EXPECT_NE(std::find(Open.begin(), Open.end(), -1.0), Open.end());
}

// ----------------------------------------------------------------- 3

TEST_F(PurchaseReportsFlow, PayablesReportsAgreeWithTheVendorsBalances) {
  Shop& Sh = S();
  const QStringList Vendors = Sh.Column("SELECT MCode FROM Client WHERE MTYPE = 'V' ORDER BY MCode");
  EXPECT_EQ(Vendors, (QStringList{"V1", "V2", "V3", "V4"}));
  const QString OfVendors = QStringLiteral("MCode IN (SELECT MCode FROM Client WHERE MTYPE = 'V')");
  // The payment history: what each payment settled on each bill, by
  // vendor, the sub-totals and the grand total sums of Pay.
  auto M = Sh.Report<TDlgVendorPayment>("VendorInvoicePaymentHistoryReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextJnlNo"), (QStringList{Sh.Vp1, Sh.Vp2, Sh.Vp3}));
  const QString Settled = "FROM InvPaidItem I, VP P WHERE I.SqNo = P.SqNo AND P.JnlDate " + kMarch;
  const std::vector<double> PerVendor = Sh.Numbers(*M, "varSubTotal");
  ExpectNear(PerVendor, Sh.Figures("SELECT Sum(I.Pay) " + Settled + " GROUP BY P.MCode ORDER BY P.MCode"));
  ExpectNear(PerVendor, {40, 1050, 50});
  const double Paid = Sh.Scalar("SELECT Sum(I.Pay) " + Settled);
  EXPECT_NEAR(Sh.Only(*M, "varTotal"), Paid, 0.005);
  // By date: the payments' TotalPaid per day and over the period.
  M = Sh.Report<TDlgVendorPaymentByDate>("VendorPaymentHistorybyDate1");
  const QString Payments = "FROM VP WHERE JnlDate " + kMarch;
  ExpectNear(Sh.Numbers(*M, "ppDBCalcDayTotal"), Sh.Figures("SELECT Sum(TotalPaid) " + Payments + " GROUP BY JnlDate ORDER BY JnlDate"));
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcGrandTotal"), Sh.Scalar("SELECT Sum(TotalPaid) " + Payments), 0.005);
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcGrandTotal"), Paid, 0.005);

  // The payables journal of every vendor with its running balance: the
  // journal's lines before March less the stored opening, then each
  // line's Dr - Cr.
  M = Sh.Report<TDlgAPJournal>("AccountPayableJournalReport11", [](TDlgAPJournal& D) { D.cbZero->setChecked(false); });
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), Vendors);
  const QString Lines = QStringLiteral("FROM Jnl WHERE VType = 'AP' AND MCode = '%1' AND (Dr <> 0 OR Cr <> 0) AND JnlDate %2");
  std::vector<double> Openings, Running;
  std::map<QString, double> Last;
  for (const QString& V : Vendors) {
    double Balance = Sh.Scalar(QStringLiteral("SELECT Sum(Dr-Cr) FROM Jnl WHERE VType = 'AP' AND MCode = '%1' AND "
                                              "JnlDate < DATE '2018-03-01'")
                                   .arg(V)) -
                     Sh.Scalar(QStringLiteral("SELECT OPENINGBAL FROM Client WHERE MCode = '%1'").arg(V));
    Openings.push_back(Balance);
    trade_books_test::EachRow(*Sh.Dm, "SELECT Dr-Cr " + Lines.arg(V, kMarch) + " ORDER BY JnlDate, JnlNo",
                              [&](TDataSet& R) {
                                Balance += R.Fields()[0]->AsFloat();
                                Running.push_back(Balance);
                              });
    Last[V] = Balance;
  }
  ExpectNear(Sh.Numbers(*M, "ppDBTextNetOpening"), Openings);
  ExpectNear(Sh.Numbers(*M, "ppBalance"), Running);
  // The grand totals: the period's credits and debits, and the vendors'
  // last balances added up.
  const QString Period = "FROM Jnl WHERE VType = 'AP' AND " + OfVendors + " AND JnlDate " + kMarch;
  EXPECT_NEAR(Sh.Only(*M, "varTotalCr"), Sh.Scalar("SELECT Sum(Cr) " + Period), 0.005);
  EXPECT_NEAR(Sh.Only(*M, "varTotalDr"), Sh.Scalar("SELECT Sum(Dr) " + Period), 0.005);
  double LastTotal = 0;
  for (const auto& [V, B] : Last) LastTotal += B;
  EXPECT_NEAR(Sh.Only(*M, "varTotalBal"), LastTotal, 0.005);

  // Each vendor's balance at the end of March is what the postings keep
  // in CURBAL, and minus the journal's last running balance; so is it
  // with no as-at date.
  const std::vector<double> Kept = Sh.Figures("SELECT CURBAL FROM Client WHERE MTYPE = 'V' ORDER BY MCode");
  M = Sh.Report<TDlgVendorBalance>("VendorBalanceReport1",
                                   [](TDlgVendorBalance& D) { D.wwDBDTAsDate->SetDate(EncodeDate(2018, 3, 31)); });
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), Vendors);
  const std::vector<double> Balances = Sh.Numbers(*M, "ppDBTextNetOpening");
  ExpectNear(Balances, Kept);
  ASSERT_EQ(Balances.size(), static_cast<size_t>(Vendors.size()));
  double Total = 0;
  for (int I = 0; I < Vendors.size(); ++I) {
    EXPECT_NEAR(Balances[I], -Last[Vendors[I]], 0.005) << Vendors[I].toStdString();
    Total += Balances[I];
  }
  EXPECT_GT(Balances[1], 0);
  M = Sh.Report<TDlgVendorBalance>("VendorBalanceReport1",
                                   [](TDlgVendorBalance& D) { D.wwDBDTAsDate->SetDate(std::nullopt); });
  ExpectNear(Sh.Numbers(*M, "ppDBTextNetOpening"), Kept);
  // Together they are the payables account's credit balance and the
  // stored openings, which no journal row carries.
  const QString Ap = Sh.Column("SELECT AP FROM acdef").value(0);
  const double Stored = Sh.Scalar("SELECT Sum(OPENINGBAL) FROM Client WHERE MTYPE = 'V'");
  EXPECT_NEAR(Stored, 1500, 0.005);
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcNetOpening"), Total, 0.005);
  EXPECT_NEAR(Total - Stored,
              Sh.Scalar("SELECT Sum(Cr-Dr) FROM Jnl WHERE AcCode = '" + Ap + "' AND JnlDate <= DATE '2018-03-31'"), 0.005);

  // The payable vouchers: each journal number with payables lines once,
  // its debits equal to its credits.
  M = Sh.Report<TdlgAcApVoucher>("AccountPayableVoucher1");
  const QString Vouchers = "FROM Jnl WHERE JnlNo IN (SELECT JnlNo FROM Jnl WHERE VType = 'AP')";
  EXPECT_EQ(TextsOf(*M, "ppDBTextJnlNo"), Sh.Column("SELECT DISTINCT JnlNo " + Vouchers + " ORDER BY JnlNo"));
  const std::vector<double> Debits = Sh.Numbers(*M, "ppDBCalcTotalDr");
  ExpectNear(Debits, Sh.Numbers(*M, "ppDBCalcTotalCr"));
  ExpectNear(Debits, Sh.Figures("SELECT Sum(Dr) " + Vouchers + " GROUP BY JnlNo ORDER BY JnlNo"));

  // The bills still open, with what is left of each.
  M = Sh.Report<TDlgVendorUnpaid>("UnpaidVendorInvoiceReport1");
  const QString Open = "FROM InvUnpay WHERE FullPaid = FALSE AND " + OfVendors;
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), Sh.Column("SELECT BillNo " + Open + " ORDER BY MCode, BillDate, BillNo"));
  ExpectNear(Sh.Numbers(*M, "ppDBTextBalance"),
             Sh.Figures("SELECT ItemTotal - Paid " + Open + " ORDER BY MCode, BillDate, BillNo"));
  const double Outstanding = Sh.Scalar("SELECT Sum(ItemTotal - Paid) " + Open);
  EXPECT_NEAR(Sh.Only(*M, "varBalance"), Outstanding, 0.005);
  // The aging's five columns add up to the open bills that have a due
  // date.
  M = Sh.Report<TDlgVendorAging>("VendorAgingReport1");
  double Aged = 0;
  for (const char* C : {"ppDBCalcCurrentAmt", "ppDBCalc1-30DaysAmt", "ppDBCalc31-60DaysAmt", "ppDBCalc61-90DaysAmt",
                        "ppDBCalcOver90DaysAmt"})
    Aged += Sh.Only(*M, C);
  // A bill saved without a due date falls due on its bill date (the open
  // bills' rule), so none is left out of the aging.
  const double Undated = Sh.Scalar("SELECT COUNT(*) " + Open + " AND DueDate IS NULL");
  EXPECT_EQ(Undated, 0);
  EXPECT_NEAR(Aged, Outstanding, 0.005);
}

// The new vendors' bills land in the aging's columns by their age in days
// from the due date to today (one typed without a due date by its bill
// date), and the payment window spread V3's payment over its two oldest
// bills.
TEST_F(PurchaseReportsFlow, TheAgingSortsOpenBillsByDaysPastTheirDueDate) {
  Shop& Sh = S();
  const char* const Columns[] = {"CurrentAmt", "1-30DaysAmt", "31-60DaysAmt", "61-90DaysAmt", "Over90DaysAmt"};
  const auto ColumnOf = [](double Age) { return Age <= 0 ? 0 : Age <= 30 ? 1 : Age <= 60 ? 2 : Age <= 90 ? 3 : 4; };
  // The bills as entered: their age and column.
  const struct {
    QString BillNo;
    int Age, Column;
  } Cases[] = {{"OB-V3", 120, 4},       {Sh.Aged.value(0), 91, 4}, {Sh.Aged.value(1), 61, 3}, {Sh.Aged.value(2), 45, 2},
               {"OB-V4A", 90, 3},       {Sh.Aged.value(3), 30, 1}, {Sh.Aged.value(4), 31, 2}, {Sh.Aged.value(5), 0, 0},
               {Sh.Aged.value(6), -10, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.BillNo.toStdString());
    EXPECT_EQ(ColumnOf(C.Age), C.Column);
    const DateParts Due = DecodeDate(Shop::DaysAgo(C.Age));
    EXPECT_EQ(Sh.Scalar(QStringLiteral("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = '%1' AND DueDate = DATE "
                                       "'%2-%3-%4'")
                            .arg(C.BillNo)
                            .arg(Due.Year)
                            .arg(Due.Month, 2, 10, QChar('0'))
                            .arg(Due.Day, 2, 10, QChar('0'))),
              1);
  }
  // The two typed without a due date fall due on their bill dates.
  for (const QString& No : {QStringLiteral("OB-V4B"), Sh.Aged.value(7)})
    EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM InvUnpay WHERE DueDate = BillDate AND BillNo = '" + No + "'"), 1) << No.toStdString();

  // Every vendor with an open bill, each column what is left of its bills
  // of that age; a bill without a due date in none.
  const QStringList Listed = Sh.Column(
      "SELECT MCode FROM Client WHERE MTYPE = 'V' AND MCode IN (SELECT MCode FROM InvUnpay WHERE FullPaid = FALSE) "
      "ORDER BY MCode");
  std::map<QString, std::array<double, 5>> Want;
  for (const QString& V : Listed) Want[V] = {};
  trade_books_test::EachRow(*Sh.Dm, "SELECT MCode, DueDate, ItemTotal - Paid FROM InvUnpay WHERE DueDate IS NOT NULL",
                            [&](TDataSet& R) {
                              const QString V = R.Fields()[0]->AsString();
                              if (Want.count(V) == 0) return;
                              const double Age = std::round(Today().Value - R.Fields()[1]->AsDateTime().Value);
                              Want[V][ColumnOf(Age)] += R.Fields()[2]->AsFloat();
                            });
  auto M = Sh.Report<TDlgVendorAging>("VendorAgingReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), Listed);
  for (int C = 0; C < 5; ++C) {
    SCOPED_TRACE(Columns[C]);
    std::vector<double> Column;
    double Sum = 0;
    for (const QString& V : Listed) {
      Column.push_back(Want[V][C]);
      Sum += Want[V][C];
    }
    ExpectNear(Sh.Numbers(*M, QStringLiteral("ppDBText") + QLatin1String(Columns[C])), Column);
    EXPECT_NEAR(Sh.Only(*M, (QStringLiteral("ppDBCalc") + QLatin1String(Columns[C])).toLatin1().constData()), Sum,
                0.005);
    EXPECT_GT(Sum, 0);  // every column has a bill
  }

  // V3's payment: its opening bill in full and part of the January bill.
  const QString Items = "FROM InvPaidItem I, VP P WHERE I.SqNo = P.SqNo AND P.JnlNo = '%1'";
  EXPECT_EQ(Sh.Column("SELECT I.BillNo " + QString(Items).arg(Sh.Vp2) + " ORDER BY I.BillNo"),
            (QStringList{"OB-V3", Sh.Aged.value(0)}));
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'OB-V3' AND FullPaid = TRUE"), 1);
  EXPECT_GT(Sh.Scalar("SELECT ItemTotal - Paid FROM InvUnpay WHERE BillNo = '" + Sh.Aged.value(0) + "'"), 0);
  EXPECT_NEAR(Sh.Scalar("SELECT Sum(I.Pay) " + QString(Items).arg(Sh.Vp2)), 1050, 0.005);
  // V4's: part of one bill.
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) " + QString(Items).arg(Sh.Vp3)), 1);
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM InvUnpay WHERE MCode = 'V4' AND FullPaid = TRUE"), 0);

  // The journal of V3 over the year: from minus its stored opening, each
  // payment's Dr bringing it back, to minus what is owed.
  M = Sh.Report<TDlgAPJournal>("AccountPayableJournalReport11", [](TDlgAPJournal& D) {
    D.wwDBLCFrom->SetValue("V3");
    D.wwDBLCTo->SetValue("V3");
    D.wwDBDTFromDate->SetDate(EncodeDate(2018, 1, 1));
    D.wwDBDTToDate->SetDate(EncodeDate(2018, 12, 31));
  });
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), QStringList{"V3"});
  EXPECT_EQ(Sh.Numbers(*M, "ppDBTextNetOpening"), std::vector<double>{-1000});
  std::vector<double> Running;
  double Balance = -1000;
  trade_books_test::EachRow(*Sh.Dm,
                            "SELECT Dr-Cr FROM Jnl WHERE VType = 'AP' AND MCode = 'V3' AND (Dr <> 0 OR Cr <> 0) "
                            "ORDER BY JnlDate, JnlNo",
                            [&](TDataSet& R) { Running.push_back(Balance += R.Fields()[0]->AsFloat()); });
  const std::vector<double> Balances = Sh.Numbers(*M, "ppBalance");
  ExpectNear(Balances, Running);
  ASSERT_EQ(Balances.size(), 4u);  // three invoices and the payment
  EXPECT_NEAR(Balances.back(), -Sh.Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V3'"), 0.005);
}

// ----------------------------------------------------------------- 4

TEST_F(PurchaseReportsFlow, StockReportsAgreeWithTheStockJournal) {
  Shop& Sh = S();
  const auto Holding = [&Sh](const QString& Code, const char* Compare, const char* Day) {
    return Sh.Scalar(QStringLiteral("SELECT OPENINGQTY FROM Stock WHERE StockCode = '%1'").arg(Code)) +
           Sh.Scalar(QStringLiteral("SELECT Sum(Qty*Signal) FROM StockJnl WHERE StockCode = '%1' AND JnlDate %2 DATE '%3'")
                         .arg(Code, QLatin1String(Compare), QLatin1String(Day)));
  };
  // The journal: every movement of March with the item's running balance.
  auto M = Sh.Report<TDlgStockJnl>("StockJournalReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"),
            Sh.Column("SELECT DISTINCT StockCode FROM StockJnl WHERE JnlDate " + kMarch + " ORDER BY StockCode"));
  std::vector<double> Running;
  std::map<QString, double> Closing;
  QString Item;
  double Balance = 0;
  trade_books_test::EachRow(*Sh.Dm,
                            "SELECT StockCode, Qty*Signal FROM StockJnl WHERE JnlDate " + kMarch +
                                " ORDER BY StockCode, JnlDate, SqNo, ItemNo",
                            [&](TDataSet& R) {
                              const QString Code = R.Fields()[0]->AsString();
                              if (Code != Item) Balance = Holding(Item = Code, "<", "2018-03-01");
                              Balance += R.Fields()[1]->AsFloat();
                              Running.push_back(Balance);
                              Closing[Code] = Balance;
                            });
  EXPECT_EQ(Sh.Numbers(*M, "ppBalance"), Running);

  // The adjustment note with its lines' amounts.
  const auto Notes = Sh.Previewed<TDlgStockAdjustmentJnl>(
      "StockAdjustmentReport1", {"ppDBTextBILLNO", "ppDBTextSTOCKCODE", "ppDBTextAmount"});
  EXPECT_EQ(Notes.at("ppDBTextBILLNO"), QStringList{Sh.Sa1});
  QStringList Amounts;
  for (double A : Sh.Figures("SELECT FORUNITPRICE * QTY FROM SaItem ORDER BY ItemNo"))
    Amounts << (A < 0 ? QStringLiteral("(%1)").arg(-A, 0, 'f', 2) : QString::number(A, 'f', 2));
  EXPECT_EQ(Notes.at("ppDBTextAmount"), Amounts);
  EXPECT_EQ(Amounts, (QStringList{"(10.00)", "3.00"}));

  // The balance at the end of March: every item that keeps stock, its
  // quantity from the journal, its value by the shop's cost method; the
  // journal's last running balance is the same quantity.
  const QString Method = Sh.Column("SELECT StockCost FROM \"Default\"").value(0).left(3).toUpper();
  const QString Cost = Method == "STD" ? "StandardCost" : Method == "LPP" ? "SPURPRICE" : "AvagePurPrice";
  M = Sh.Report<TDlgStockBalance>("StockBalanceReport1",
                                  [](TDlgStockBalance& D) { D.wwDBDTAsDate->SetDate(EncodeDate(2018, 3, 31)); });
  const QStringList Kept = Sh.Column("SELECT StockCode FROM Stock WHERE STOCKTYPE <> 'S' ORDER BY StockCode");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Kept);
  const std::vector<double> Qty = Sh.Numbers(*M, "ppDBTextTotalQty");
  ASSERT_EQ(Qty.size(), static_cast<size_t>(Kept.size()));
  double Value = 0;
  for (int I = 0; I < Kept.size(); ++I) {
    SCOPED_TRACE(Kept[I].toStdString());
    EXPECT_NEAR(Qty[I], Holding(Kept[I], "<=", "2018-03-31"), 1e-9);
    if (Closing.count(Kept[I]) != 0) {
      EXPECT_NEAR(Qty[I], Closing[Kept[I]], 1e-9);
    }
    Value += Qty[I] * Sh.Scalar(QStringLiteral("SELECT %1 FROM Stock WHERE StockCode = '%2'").arg(Cost, Kept[I]));
  }
  EXPECT_NEAR(Sh.Only(*M, "ppDBCalcTotalValue"), Value, 0.005);
  // As at today, the quantities the postings keep.
  M = Sh.Report<TDlgStockBalance>("StockBalanceReport1", [](TDlgStockBalance& D) { D.wwDBDTAsDate->SetDate(std::nullopt); });
  EXPECT_EQ(Sh.Numbers(*M, "ppDBTextTotalQty"),
            Sh.Figures("SELECT OnHandQty FROM Stock WHERE STOCKTYPE <> 'S' ORDER BY StockCode"));
}

// ----------------------------------------------------------------- 5

TEST_F(PurchaseReportsFlow, SalesAnalysisAndTaxReportsAgreeWithTheLedger) {
  Shop& Sh = S();
  // Per item the sales invoices less the returns.
  const QString Sales = "FROM StockJnl WHERE Reason IN ('SI', 'SR') AND JnlDate " + kMarch;
  auto M = Sh.Report<TDlgStockMonthlySales>("StockMonthlySalesReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Sh.Column("SELECT DISTINCT StockCode " + Sales + " ORDER BY StockCode"));
  EXPECT_EQ(Sh.Numbers(*M, "varSubTotalQty"),
            Sh.Figures("SELECT -Sum(Qty*Signal) " + Sales + " GROUP BY StockCode ORDER BY StockCode"));
  EXPECT_NEAR(Sh.Only(*M, "varTotalAmt"),
              -Sh.Scalar("SELECT Sum(Signal*UnitPrice*Qty*(1-ItemDiscRate/100)*(1-TotalDiscRate1/100)*"
                         "(1-TotalDiscRate2/100)) " +
                         Sales),
              0.01);

  // Per salesman the memos that are not void.
  M = Sh.Report<TDlgSalesmanSales>("SalesmanPerformanceAnalysisReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSalesman"), (QStringList{"S1", "S2"}));
  // The memos listed are the two that were paid; the void one is not.
  QStringList Listed = TextsOf(*M, "ppDBTextBillNo");
  Listed.sort();
  EXPECT_EQ(Listed, (QStringList{Sh.Paid1, Sh.Paid2}));
  const QString Memos = "FROM CM WHERE Void = FALSE AND BillDate " + kMarch + " AND Salesman = '%1'";
  for (const auto& [Column, Sql] : {std::pair{"ItemTotal", "Sum(ItemTotal)"}, {"DiscAmt1", "Sum(DiscAmt1)"},
                                    {"TotalPaid", "Sum(Paid)"}}) {
    SCOPED_TRACE(Column);
    const std::vector<double> Sub = Sh.Numbers(*M, QStringLiteral("ppDBCalcSub%1").arg(QLatin1String(Column)));
    ASSERT_EQ(Sub.size(), 2u);
    for (int I = 0; I < 2; ++I)
      EXPECT_NEAR(Sub[I], Sh.Scalar(QStringLiteral("SELECT %1 ").arg(QLatin1String(Sql)) + Memos.arg(I == 0 ? "S1" : "S2")),
                  0.005);
  }

  // The rankings of what the till sold, both descending.
  const QString Till = "FROM StockJnl WHERE Reason = 'CM' AND JnlDate " + kMarch + " GROUP BY StockCode";
  M = Sh.Report<TDlgStockRankingbyAmount>("StockRankingbyAmountReport1");
  std::vector<double> Want = Sh.Figures("SELECT Sum(NetAmt) " + Till);
  std::sort(Want.rbegin(), Want.rend());
  EXPECT_EQ(Sh.Numbers(*M, "ppDBTextTotalAmount"), Want);
  M = Sh.Report<TDlgStockRankingbyQuantity>("StockRankingbyQuantityReport1");
  Want = Sh.Figures("SELECT Sum(-Qty*Signal) " + Till);
  std::sort(Want.rbegin(), Want.rend());
  EXPECT_EQ(Sh.Numbers(*M, "ppDBTextTotalQty"), Want);

  // The taxes: each part the stored taxes of its documents, the nets the
  // tax accounts' movements in the ledger.
  const auto Tax = [&Sh](const char* Table, const char* Extra = "") {
    return Sh.Scalar(QStringLiteral("SELECT Sum(TAXAMT1 + TAXAMT2) FROM %1 WHERE BillDate %2 %3")
                         .arg(QLatin1String(Table), kMarch, QLatin1String(Extra)));
  };
  const double Si = Tax("Si"), Sr = Tax("Sr"), CM = Tax("CM", "AND Void = FALSE"), Vi = Tax("Vi"), Vr = Tax("Vr");
  EXPECT_GT(CM, 0);
  EXPECT_LT(CM, Tax("CM"));  // the void memo's tax
  const auto Account = [&Sh](const char* Control, const char* Movement) {
    const QString Code = Sh.Column(QStringLiteral("SELECT %1 FROM acdef").arg(QLatin1String(Control))).value(0);
    return Sh.Scalar(QStringLiteral("SELECT Sum(%1) FROM Jnl WHERE AcCode = '%2' AND JnlDate %3")
                         .arg(QLatin1String(Movement), Code, kMarch));
  };
  auto Out = Sh.Report<TDlgSalesTax>("SalesTaxReport1");
  auto In = Sh.Report<TDlgPurchaseTax>("PurchaseTaxReport1");
  auto Both = Sh.Report<TDlgTaxSummary>("axSummaryReport1");
  for (TPageModel* R : {Out.get(), Both.get()}) {
    EXPECT_NEAR(Sh.Only(*R, "ppDBCalcSiTax"), Si, 0.005);
    EXPECT_NEAR(Sh.Only(*R, "ppDBCalcSrTax"), Sr, 0.005);
    EXPECT_NEAR(Sh.Only(*R, "ppDBCalcCMTax"), CM, 0.005);
  }
  for (TPageModel* R : {In.get(), Both.get()}) {
    EXPECT_NEAR(Sh.Only(*R, "ppDBCalcViTax"), Vi, 0.005);
    EXPECT_NEAR(Sh.Only(*R, "ppDBCalcVrTax"), Vr, 0.005);
  }
  const double OutputTax = Sh.Only(*Out, "varNetTotalAmt"), InputTax = Sh.Only(*In, "varNetTotalAmt");
  EXPECT_NEAR(OutputTax, Si + CM - Sr, 0.005);
  EXPECT_NEAR(InputTax, Vi - Vr, 0.005);
  EXPECT_NEAR(Sh.Only(*Both, "varNetTotalAmt"), OutputTax - InputTax, 0.005);
  EXPECT_NEAR(OutputTax, Account("SalesTax", "Cr-Dr"), 0.005);
  EXPECT_NEAR(InputTax, Account("PurchaseTax", "Dr-Cr"), 0.005);
}

// ----------------------------------------------------------------- 6

// The next day the program is started again and one more invoice comes
// in, due that day: each report moves by that invoice and by nothing
// else.
TEST_F(PurchaseReportsFlow, AnotherDaysInvoiceMovesTheReportsByItself) {
  Shop& Sh = S();
  const auto Figures = [&Sh] {
    std::vector<double> F;
    auto M = Sh.Report<TDlgVendorInvoiceDetail>("VendorInvoiceDetailList1");
    F.push_back(Sh.Only(*M, "ppDBCalcAmtAfterDisc"));
    M = Sh.Report<TDlgStockPurchase>("StockMonthlyPurchaseReport1");
    F.push_back(Sh.Only(*M, "varTotalQty"));
    M = Sh.Report<TDlgVendorBalance>("VendorBalanceReport1",
                                     [](TDlgVendorBalance& D) { D.wwDBDTAsDate->SetDate(EncodeDate(2018, 3, 31)); });
    F.push_back(Sh.Numbers(*M, "ppDBTextNetOpening").at(1));
    M = Sh.Report<TDlgStockBalance>("StockBalanceReport1",
                                    [](TDlgStockBalance& D) { D.wwDBDTAsDate->SetDate(EncodeDate(2018, 3, 31)); });
    F.push_back(Sh.Numbers(*M, "ppDBTextTotalQty").at(0));
    M = Sh.Report<TDlgPurchaseTax>("PurchaseTaxReport1");
    F.push_back(Sh.Only(*M, "varNetTotalAmt"));
    M = Sh.Report<TDlgAPJournal>("AccountPayableJournalReport11");
    F.push_back(Sh.Only(*M, "varTotalCr"));
    M = Sh.Report<TDlgVendorUnpaid>("UnpaidVendorInvoiceReport1");
    F.push_back(Sh.Only(*M, "varBalance"));
    M = Sh.Report<TDlgVendorAging>("VendorAgingReport1");
    F.push_back(Sh.Only(*M, "ppDBCalcCurrentAmt"));
    F.push_back(Sh.Only(*M, "ppDBCalcOver90DaysAmt"));
    M = Sh.Report<TDlgVendorPayment>("VendorInvoicePaymentHistoryReport1");
    F.push_back(Sh.Only(*M, "varTotal"));
    return F;
  };
  const std::vector<double> Before = Figures();

  Sh.Restart();
  const QString No = Sh.EnterDue("V2", EncodeDate(2018, 3, 21), {{"A", 3, 4}}, 0);
  Sh.ExpectBooksAgree();
  const QString Its = "FROM Vi WHERE BillNo = '" + No + "'";
  const double Amount = Sh.Scalar("SELECT ItemTotal+DeliveryCost+SubCharge-DiscAmt1-DiscAmt2+TaxAmt1+TaxAmt2 " + Its);
  const double Taxes = Sh.Scalar("SELECT TaxAmt1+TaxAmt2 " + Its);
  const double Owed = Sh.Scalar("SELECT Sum(Cr-Dr) FROM Jnl WHERE VType = 'AP' AND BillNo = '" + No + "'");
  EXPECT_GT(Taxes, 0);
  EXPECT_NEAR(Owed, Amount, 0.005);
  const std::vector<double> After = Figures();
  // It is due today: in the aging's current column; nothing is paid.
  const std::vector<double> Moved = {Amount, 3, Owed, 3, Taxes, Owed, Owed, Owed, 0, 0};
  ASSERT_EQ(After.size(), Moved.size());
  for (size_t I = 0; I < Moved.size(); ++I) EXPECT_NEAR(After[I] - Before[I], Moved[I], 0.005) << I;
}

}  // namespace

