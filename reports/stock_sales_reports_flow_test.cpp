// A shop's stock followed through the month as its owner follows it: items
// with safety quantities, classes, a closed item and a service; vendor
// invoices, a return and two adjustment notes (one writing stock off)
// entered in their windows; memos rung up at the till (one in dollars with
// a line discount and a memo discount, one voided) and sales invoices
// saved through the trade module as the merge saves them. Then every stock
// report and every sales analysis and tax report opened from the main
// window's Report Center, its figures checked against plain SQL over the
// stock journal, the stock file, the memos and the ledger. Then the
// program is started again on another day: one memo and one adjustment
// note later, the reports move by exactly them.
//
// The history is driven once per run of the program and shared by the
// tests below, which read it in their order.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <map>

#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "core/masters/stock_form.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/ui_test_support.h"
#include "pos/pos_data_module.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"
#include "purchasing/purchase_window.h"
#include "reports/flow_shop_test_support.h"
#include "reports/flow_test_support.h"
#include "printing/report_registry.h"
#include "reports/report_test_support.h"
#include "reports/sales_reports.h"
#include "reports/stock_reports.h"
#include "reports/tax_reports.h"
#include "trade/line_prices.h"
#include "trade/trade_books_test_support.h"

namespace {

using company_test::ModalScript;
using report_test::NumbersOf;
using report_test::TextsOf;

struct SilentTillPrinter : TTillPrinter {
  void PrintMemo(TdmPOS&, const QString&, char) override {}
  void ShowPrintDialog(TdmPOS&) override {}
  void DesignLayout(TdmPOS&) override {}
};

struct StandardPriceAlways : TLastPriceDialog {
  TModalResult ShowModal() override { return mrNo; }
};

const QString kInMarch = QStringLiteral("BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'");

// What a memo at the till is made of.
struct MemoLine {
  const char* Code;
  double Qty;
  double ItemDisc = 0;
};
struct MemoSpec {
  const char* Salesman;
  std::initializer_list<MemoLine> Lines;
  int CurrencyDigit = 0;  // Ctrl + digit picks the memo's currency
  double DiscRate1 = 0;
};

// The trade company of the purchase windows (vendors "V1" in dollars and
// "V2" in the company's money, customer "C1", items "A", "B", the service
// "SV") with the closed item "C", the item "D" that moves only in
// February, safety quantities, prices and classes; a sales tax of 5 %, two
// salesmen and the till.
class StockShop : public report_test::TFlowShop {
 public:
  void Open() {
    TradeBooks::SetUp();
    if (HasFatalFailure()) return;
    UserId = QStringLiteral("ADMIN");
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    std::ofstream(F.Program / "krv") << "";
    if (Scalar("SELECT COUNT(*) FROM Currency WHERE CURCODE = 'HKD'") == 0)
      Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1)");
    Exec("UPDATE Company SET ENAME = 'Shop Two', CURCODE = 'HKD', TAXTYPE = 'T', DEFTAX1 = 'T5'");
    Exec("INSERT INTO Tax (TaxCode, TaxRate) VALUES ('T5', 5)");
    CompanyTaxType = QStringLiteral("T");
    Exec("UPDATE Client SET VendorTaxable = TRUE, ClientTaxable = TRUE");
    Exec(
        "INSERT INTO Stock (StockCode, EName, STOCKTYPE, ESMALLUNIT, OPENINGQTY, OnHandQty, POQTY, SOQTY, SAFETYQTY, "
        "SalesTax, Close) VALUES ('C', 'Cable', 'P', 'M', 2, 2, 0, 0, 5, FALSE, TRUE)");
    Exec("INSERT INTO Class (MCODE, CTYPE) VALUES ('BOLTS', 'C'), ('FRUIT', 'C')");
    // "C" has a class before the first class code, the service none.
    Exec(
        "UPDATE Stock SET RUNITPRICE = 20, SUNITPRICE = 22, AVAGEPURPRICE = 6, StandardCost = 6, SPURPRICE = 6, "
        "SAFETYQTY = 9, CLASS = 'FRUIT' WHERE StockCode = 'A'");
    Exec(
        "UPDATE Stock SET RUNITPRICE = 12, SUNITPRICE = 13, AVAGEPURPRICE = 3, StandardCost = 3, SPURPRICE = 3, "
        "SalesTax = TRUE, SAFETYQTY = 2, CLASS = 'BOLTS' WHERE StockCode = 'B'");
    Exec("UPDATE Stock SET RUNITPRICE = 9, SPURPRICE = 1, CLASS = 'AA' WHERE StockCode = 'C'");
    Exec("UPDATE Stock SET RUNITPRICE = 50 WHERE StockCode = 'SV'");
    Exec("INSERT INTO Staff (StaffCode, EName, Close) VALUES ('S1', 'Alice Wong', FALSE), ('S2', 'Bob Chan', FALSE)");
    if (Scalar("SELECT COUNT(*) FROM SystemNo") == 0) Dm->TakeSqNo();
    Exec("UPDATE SystemNo SET VINO = '', VRNO = '', STNO = ''");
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

  // An item made in the stock file as the owner makes it: its code, name,
  // class, opening and safety quantities, prices and a photo from a file.
  void MakeItem(const char* Code, const char* Name, const char* Class, double Opening, double Safety, double Price,
                double Cost) {
    const QString Picture = company_test::Q(F.Temp) + QString::fromLatin1(Code) + QStringLiteral(".jpg");
    QImage Photo(64, 48, QImage::Format_RGB32);
    Photo.fill(Qt::darkYellow);
    ASSERT_TRUE(Photo.save(Picture, "JPG"));
    TfmStock W(*Dm);
    W.show();
    Responder.Clear();
    W.BitBtnAdd->click();
    TVODTable& S = Dm->taStock;
    ASSERT_EQ(S.State(), dsInsert);
    S.FieldByName("StockCode")->SetAsString(Code);
    S.FieldByName("EName")->SetAsString(Name);
    W.wwDBComboBoxStockType->setCurrentIndex(0);
    emit W.wwDBComboBoxStockType->activated(0);
    S.FieldByName("CLASS")->SetAsString(Class);
    W.DBEditOpeningStockQty->setFocus();
    W.DBEditOpeningStockQtyEnter();
    S.FieldByName("OPENINGQTY")->SetAsFloat(Opening);
    S.FieldByName("SAFETYQTY")->SetAsFloat(Safety);
    S.FieldByName("RUNITPRICE")->SetAsFloat(Price);
    for (const char* C : {"AVAGEPURPRICE", "StandardCost", "SPURPRICE"}) S.FieldByName(C)->SetAsFloat(Cost);
    W.pcEdit->setCurrentWidget(W.tsImage);
    W.OnOpenPicture = [&] { return Picture; };
    W.sbLoad->click();
    EXPECT_FALSE(W.DBImage1->Picture().isNull());
    W.BitBtnSave->click();
    EXPECT_EQ(S.State(), dsBrowse) << Said();
    W.close();
  }

  // A vendor invoice, a return or an adjustment note typed into its
  // window; its number.
  QString Enter(TTradeKind Kind, const char* Vendor, TDateTime Day,
                std::initializer_list<std::pair<const char*, std::pair<double, double>>> Lines) {
    std::unique_ptr<TfmPurchase> W;
    if (Kind == tkVi)
      W = std::make_unique<TfmVi>();
    else if (Kind == tkVr)
      W = std::make_unique<TfmVr>();
    else
      W = std::make_unique<TfmSa>();
    W->show();
    Vnt->VendorUnitPriceDialog = &StandardPrice;
    TVODTable& H = W->Header();
    Responder.Clear();
    W->BitBtnAdd->click();
    if (*Vendor != 0) H.FieldByName("MCode")->SetAsString(Vendor);
    H.FieldByName("BillDate")->SetAsDateTime(Day);
    W->DBEditInvoiceDateExit();
    for (const auto& [Code, QtyPrice] : Lines) {
      TVODTable& L = W->Lines();
      L.Append();
      L.FieldByName("StockCode")->SetAsString(Code);
      L.FieldByName("Qty")->SetAsFloat(QtyPrice.first);
      L.FieldByName("ForUnitPrice")->SetAsFloat(QtyPrice.second);
      L.Post();
    }
    W->BitBtnSave->click();
    EXPECT_EQ(H.State(), dsBrowse) << Said();
    const QString No = H.FieldByName("BillNo")->AsString();
    W->close();
    return No;
  }

  void OpenTill(TDateTime Day) {
    // The till's settings row is there once its module is open.
    Exec("UPDATE cmconfig SET CurrentShift = 1, UseWorkingDate = TRUE");
    Pos->taCMSetup.Refresh();
    Pos->WorkingDate = Day;
    Till = std::make_unique<TfmCM>(*Dm, *Pos);
    report_test::ShowOnWorkingDay(*Till, *Pos, Responder, Day);
  }
  void CloseTill() {
    Till->close();
    Till.reset();
  }
  void TillKey(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* At = Till->focusWidget() ? Till->focusWidget() : Till.get();
    ui_test::SendKey(At, K, Mods, K == Qt::Key_Return ? QStringLiteral("\r") : QString());
  }
  // A memo rung up and paid in cash in its own currency; its number.
  QString Sell(const MemoSpec& M) {
    bool First = true;
    for (const MemoLine& L : M.Lines) {
      Till->EditQty->SetValue(L.Qty);
      Till->EditInput->setFocus();
      Till->EditInput->setText(QString::fromLatin1(L.Code));
      ui_test::SendKey(Till->EditInput, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      EXPECT_EQ(Pos->taCm.State(), dsInsert) << Said();
      if (First && M.CurrencyDigit != 0) TillKey(Qt::Key_0 + M.CurrencyDigit, Qt::ControlModifier);
      First = false;
      if (L.ItemDisc != 0) {
        Pos->taCMItem.Edit();
        Pos->taCMItem.FieldByName("ItemDisc")->SetAsFloat(L.ItemDisc);
        Pos->taCMItem.Post();
      }
    }
    if (M.DiscRate1 != 0) Pos->taCm.FieldByName("DiscRate1")->SetAsFloat(M.DiscRate1);
    Pos->taCm.FieldByName("Salesman")->SetAsString(M.Salesman);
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
  // A sales invoice or return saved as the merge saves it.
  void SaveSales(TTradeKind Kind, const char* BillNo, std::initializer_list<std::pair<const char*, double>> Lines,
                 double Price) {
    NewDocument(Kind, BillNo, "C1");
    Vnt->Header(Kind).FieldByName("Salesman")->SetAsString("S2");
    for (const auto& [Code, Qty] : Lines) AddLine(Kind, Code, Qty, Price);
    Vnt->UpdateItemTotal(Kind);
    Vnt->Header(Kind).Post();
  }

  // A report opened from the Report Center over March and printed to PDF,
  // with no message on the way.
  template <class Dialog>
  std::unique_ptr<TPageModel> Report(const char* Command, const std::function<void(Dialog&)>& Set = {}) {
    Responder.Clear();
    auto M = report_test::FromReportCenter<Dialog>(
        Center(), Command, company_test::Q(F.Temp) + QString::fromLatin1(Command) + QStringLiteral(".pdf"), Set);
    EXPECT_TRUE(Responder.Keys().isEmpty()) << Command << " " << Said();
    return M;
  }
  TMainForm& Center() {
    if (!Main) {
      RegisterReportCommands();
      Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                         QString::fromStdString(F.Data.string()));
    }
    return *Main;
  }

  // An item's quantity from its opening and its movements dated Compare Day.
  double Holding(const QString& Code, const char* Compare, const char* Day) {
    return Scalar(QStringLiteral("SELECT OPENINGQTY FROM Stock WHERE StockCode = '%1'").arg(Code)) +
           Scalar(QStringLiteral("SELECT Sum(Qty*Signal) FROM StockJnl WHERE StockCode = '%1' AND JnlDate %2 DATE '%3'")
                      .arg(Code, QLatin1String(Compare), QLatin1String(Day)));
  }

  void OpenModules() {
    Pos = std::make_unique<TdmPOS>(*Dm);
    Pos->UpdateGl = true;
    Pos->OpenMemoTables();
    Dialogs = std::make_unique<TTenderDialogs>();
    SetTillPrinter(&Printer);
    Responder.Clear();
  }
  void CloseModules() {
    Main.reset();
    Till.reset();
    SetTillPrinter(nullptr);
    Dialogs.reset();
    Pos.reset();
  }

  StandardPriceAlways StandardPrice;
  SilentTillPrinter Printer;
  std::unique_ptr<TdmPOS> Pos;
  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TfmCM> Till;
  std::unique_ptr<TMainForm> Main;
  // What the history saved.
  QString Sa1, Sa2, Local, Dollar, Voided;
};

class StockSalesReportsFlow : public report_test::TDrivenOnce<StockSalesReportsFlow, StockShop> {
 public:
  static void Drive(StockShop& S);
};

void StockSalesReportsFlow::Drive(StockShop& S) {
  const auto Books = [&S](const char* Step) {
    SCOPED_TRACE(Step);
    S.ExpectBooksAgree();
  };
  // "D" made in the stock file; in February it comes in and never moves
  // again.
  S.MakeItem("D", "Dowel", "BOLTS", 5, 1, 4, 2);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_DOUBLE_EQ(S.Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'D'"), 5);
  S.Enter(tkVi, "V2", EncodeDate(2018, 2, 20), {{"D", {3, 2}}});
  // March: invoices in both currencies, a return, two notes.
  S.Enter(tkVi, "V2", EncodeDate(2018, 3, 2), {{"A", {6, 5}}, {"B", {5, 3}}});
  S.Enter(tkVi, "V1", EncodeDate(2018, 3, 5), {{"B", {8, 1.5}}, {"SV", {1, 2}}});
  S.Enter(tkVr, "V2", EncodeDate(2018, 3, 6), {{"A", {1, 5}}});
  S.Sa1 = S.Enter(tkSa, "", EncodeDate(2018, 3, 7), {{"A", {-2, 5}}, {"B", {1, 3}}});
  S.Sa2 = S.Enter(tkSa, "", EncodeDate(2018, 3, 8), {{"B", {-1, 3}}});
  Books("purchases and notes");
  // The till on the 15th: a memo in the company's money, one in dollars
  // with a line discount of 10 % and a memo discount of 5 %, one voided.
  S.OpenTill(EncodeDate(2018, 3, 15));
  S.Local = S.Sell({"S1", {{"A", 2}, {"B", 1}}});
  S.Dollar = S.Sell({"S2", {{"B", 3, 10}, {"A", 1}}, 2, 5});
  S.Voided = S.Sell({"S1", {{"A", 1}}});
  report_test::VoidAtTill(*S.Till, S.Responder, S.Voided);
  S.CloseTill();
  Books("memos");
  S.SaveSales(tkSi, "SI-1", {{"A", 1}, {"B", 2}}, 30);
  S.SaveSales(tkSr, "SR-1", {{"B", 1}}, 30);
  Books("sales invoices");
  EXPECT_EQ(S.Responder.Unscripted(), 0) << S.Said();
}

// ----------------------------------------------------------------- 1

TEST_F(StockSalesReportsFlow, TheHistoryStandsAsEntered) {
  StockShop& Sh = S();
  EXPECT_EQ(Sh.Column("SELECT BillNo FROM Sa ORDER BY BillNo"), (QStringList{Sh.Sa1, Sh.Sa2}));
  EXPECT_EQ(Sh.Column("SELECT CurCode FROM cm WHERE BillNo = '" + Sh.Dollar + "'"), QStringList{"USD"});
  EXPECT_DOUBLE_EQ(Sh.Scalar("SELECT CurRate FROM cm WHERE BillNo = '" + Sh.Dollar + "'"), 7.8);
  EXPECT_GT(Sh.Scalar("SELECT DiscAmt1 FROM cm WHERE BillNo = '" + Sh.Dollar + "'"), 0);
  // The dollar memo's lines: their nets in the company's money are the
  // dollar amounts after the line discount at the memo's rate (the dollar
  // amounts kept in whole cents, a cent being 7.8 of the company's).
  for (double Gap : Sh.Figures("SELECT I.NetItemAmt - I.ForUnitPrice*I.Qty*(1-I.ItemDisc/100)*C.CurRate FROM cmitem I, "
                               "cm C WHERE I.SqNo = C.SqNo AND C.BillNo = '" +
                               Sh.Dollar + "'"))
    EXPECT_NEAR(Gap, 0, 0.08);
  EXPECT_DOUBLE_EQ(Sh.Scalar("SELECT Max(ItemDisc) FROM cmitem WHERE SqNo IN (SELECT SqNo FROM cm WHERE BillNo = '" +
                             Sh.Dollar + "')"),
                   10);
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM cm WHERE Void = TRUE"), 1);
  EXPECT_EQ(Sh.Column("SELECT StockCode FROM Stock WHERE PHOTO IS NOT NULL"), QStringList{"D"});
  EXPECT_EQ(Sh.Scalar("SELECT COUNT(*) FROM StockJnl WHERE StockCode = 'D' AND JnlDate >= DATE '2018-03-01'"), 0);
  Sh.ExpectBooksAgree();
}

// ----------------------------------------------------------------- 2

// The movements: the journal, the in / out balance and its detail, the
// balance at a date, and the books they must agree with.
TEST_F(StockSalesReportsFlow, MovementReportsAgreeWithTheStockJournal) {
  StockShop& Sh = S();
  const QStringList All = Sh.Column("SELECT StockCode FROM Stock ORDER BY StockCode");
  const QString March = "FROM StockJnl WHERE JnlDate " + kInMarch;

  // The journal: each movement of March with its item's running balance,
  // starting from the item's holding before the 1st.
  auto M = Sh.Report<TDlgStockJnl>("StockJournalReport1");
  const QStringList Moved = Sh.Column("SELECT DISTINCT StockCode " + March + " ORDER BY StockCode");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Moved);
  EXPECT_FALSE(Moved.contains("D"));
  std::vector<double> Running;
  std::map<QString, double> JournalEnd;
  QString Item;
  double Balance = 0;
  trade_books_test::EachRow(
      *Sh.Dm, "SELECT StockCode, Qty*Signal " + March + " ORDER BY StockCode, JnlDate, SqNo, ItemNo", [&](TDataSet& R) {
        const QString Code = R.Fields()[0]->AsString();
        if (Code != Item) Balance = Sh.Holding(Item = Code, "<", "2018-03-01");
        Balance += R.Fields()[1]->AsFloat();
        Running.push_back(Balance);
        JournalEnd[Code] = Balance;
      });
  EXPECT_EQ(NumbersOf(*M, "ppBalance"), Running);

  // The in / out balance: every item, "D" with its opening as balance.
  M = Sh.Report<TDlgStockInOut>("StockInOutBalanceReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), All);
  const std::vector<double> Opening = NumbersOf(*M, "ppDBTextNetOpening"), In = NumbersOf(*M, "ppDBTextStockIn"),
                            Out = NumbersOf(*M, "ppDBTextStockOut"), Closing = NumbersOf(*M, "ppDBTextBalance");
  ASSERT_EQ(Closing.size(), static_cast<size_t>(All.size()));
  std::map<QString, double> InOutEnd;
  for (int I = 0; I < All.size(); ++I) {
    SCOPED_TRACE(All[I].toStdString());
    const QString Own = March + " AND StockCode = '" + All[I] + "'";
    EXPECT_NEAR(Opening[I], Sh.Holding(All[I], "<", "2018-03-01"), 1e-9);
    EXPECT_NEAR(In[I], Sh.Scalar("SELECT Sum(Qty) " + Own + " AND Signal > 0"), 1e-9);
    EXPECT_NEAR(Out[I], Sh.Scalar("SELECT Sum(Qty) " + Own + " AND Signal < 0"), 1e-9);
    EXPECT_NEAR(Closing[I], Opening[I] + In[I] - Out[I], 1e-9);
    if (JournalEnd.count(All[I]) != 0) {
      EXPECT_NEAR(JournalEnd[All[I]], Closing[I], 1e-9);
    }
    InOutEnd[All[I]] = Closing[I];
  }
  EXPECT_EQ(InOutEnd["D"], 8);

  // The detail: amounts in and out, the cost and profit of what went out.
  M = Sh.Report<TDlgStockInOutDetail>("StockInOutDetailReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Moved);
  std::vector<double> WantIn, WantOut, WantCost, WantProfit;
  trade_books_test::EachRow(*Sh.Dm,
                            "SELECT Signal, NetAmt, Qty*CostPrice " + March + " ORDER BY StockCode, JnlDate, BillNo",
                            [&](TDataSet& R) {
                              const bool Incoming = R.Fields()[0]->AsFloat() > 0;
                              const double Net = R.Fields()[1]->AsFloat(), Cost = R.Fields()[2]->AsFloat();
                              WantIn.push_back(Incoming ? Net : 0);
                              WantOut.push_back(Incoming ? 0 : Net);
                              WantCost.push_back(Incoming ? 0 : Cost);
                              WantProfit.push_back(Incoming ? 0 : Net - Cost);
                            });
  for (const auto& [Component, Want] : {std::pair{"ppDBTextInAmt", &WantIn},
                                        {"ppDBTextOutAmt", &WantOut},
                                        {"ppDBTextCostAmt", &WantCost},
                                        {"ppDBTextProfit", &WantProfit}}) {
    SCOPED_TRACE(Component);
    const std::vector<double> Got = NumbersOf(*M, Component);
    ASSERT_EQ(Got.size(), Want->size());
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], (*Want)[I], 0.005) << I;
  }

  // The balance at the end of March: every item that keeps stock, its
  // quantity the in / out balance's closing, its value by the cost method.
  const QString Method = CostMethodOf(Sh.Column("SELECT StockCost FROM \"Default\"").value(0));
  const QString Cost = UnitCostFieldOf(Method);
  ASSERT_FALSE(Cost.isEmpty()) << Method.toStdString();
  M = Sh.Report<TDlgStockBalance>("StockBalanceReport1", [](TDlgStockBalance& D) {
    D.wwDBDTAsDate->SetDate(EncodeDate(2018, 3, 31));
    D.cbZero->setChecked(true);
  });
  const QStringList Kept = Sh.Column("SELECT StockCode FROM Stock WHERE STOCKTYPE <> 'S' ORDER BY StockCode");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Kept);
  const std::vector<double> Qty = NumbersOf(*M, "ppDBTextTotalQty");
  ASSERT_EQ(Qty.size(), static_cast<size_t>(Kept.size()));
  double Value = 0;
  for (int I = 0; I < Kept.size(); ++I) {
    SCOPED_TRACE(Kept[I].toStdString());
    EXPECT_NEAR(Qty[I], Sh.Holding(Kept[I], "<=", "2018-03-31"), 1e-9);
    EXPECT_NEAR(Qty[I], InOutEnd[Kept[I]], 1e-9);
    Value += Qty[I] * Sh.Scalar(QStringLiteral("SELECT %1 FROM Stock WHERE StockCode = '%2'").arg(Cost, Kept[I]));
  }
  EXPECT_NEAR(NumbersOf(*M, "ppDBCalcTotalValue").at(0), Value, 0.005);
  // As at today: the quantities the postings keep in the stock file.
  M = Sh.Report<TDlgStockBalance>("StockBalanceReport1", [](TDlgStockBalance& D) {
    D.wwDBDTAsDate->SetDate(std::nullopt);
    D.cbZero->setChecked(true);
  });
  EXPECT_EQ(NumbersOf(*M, "ppDBTextTotalQty"),
            Sh.Figures("SELECT OnHandQty FROM Stock WHERE STOCKTYPE <> 'S' ORDER BY StockCode"));
}

// ----------------------------------------------------------------- 3

// The notes, the items down to their safety quantity, the lists of the
// stock file and the purchase prices.
TEST_F(StockSalesReportsFlow, NoteListAndPriceReportsAgreeWithTheirTables) {
  StockShop& Sh = S();

  // Both notes, from the first: each line's amount is its price by its
  // quantity, the written-off line in brackets.
  const auto Notes = report_test::PreviewedFromReportCenter<TDlgStockAdjustmentJnl>(
      Sh.Center(), "StockAdjustmentReport1", {"ppDBTextBILLNO", "ppDBTextSTOCKCODE", "ppDBTextAmount"},
      [&Sh](TDlgStockAdjustmentJnl& D) {
        EXPECT_EQ(D.wwDBLCFrom->Value(), Sh.Sa2);  // the dialog starts on the last note
        D.wwDBLCFrom->SetValue(Sh.Sa1);
      });
  EXPECT_EQ(Notes.at("ppDBTextBILLNO"), (QStringList{Sh.Sa1, Sh.Sa2}));
  EXPECT_EQ(Notes.at("ppDBTextSTOCKCODE"), Sh.Column("SELECT STOCKCODE FROM SaItem ORDER BY BillNo, ItemNo"));
  QStringList Amounts;
  for (double A : Sh.Figures("SELECT FORUNITPRICE * QTY FROM SaItem ORDER BY BillNo, ItemNo"))
    Amounts << (A < 0 ? QStringLiteral("(%1)").arg(-A, 0, 'f', 2) : QString::number(A, 'f', 2));
  EXPECT_EQ(Notes.at("ppDBTextAmount"), Amounts);
  EXPECT_EQ(Amounts, (QStringList{"(10.00)", "3.00", "(3.00)"}));
  // Printed as it starts, on the last note.
  EXPECT_GT(Sh.Report<TDlgStockAdjustmentJnl>("StockAdjustmentReport1")->PageCount(), 0);

  // The items at or below their safety quantity, open and kept in stock;
  // "A" is down to exactly its nine.
  auto M = Sh.Report<TDlgStockOutList>("StockOutList1");
  const QString Short = "FROM Stock WHERE OnHandQty <= SAFETYQTY AND Close = FALSE AND STOCKTYPE <> 'S'";
  const QStringList Listed = TextsOf(*M, "ppDBTextStockCode");
  EXPECT_EQ(Listed, Sh.Column("SELECT StockCode " + Short + " ORDER BY StockCode"));
  EXPECT_EQ(NumbersOf(*M, "ppDBTextLackQty"),
            Sh.Figures("SELECT SAFETYQTY - OnHandQty " + Short + " ORDER BY StockCode"));
  ASSERT_TRUE(Listed.contains("A"));
  EXPECT_EQ(NumbersOf(*M, "ppDBTextLackQty").at(Listed.indexOf("A")), 0);
  EXPECT_FALSE(Listed.contains("C"));  // closed, though short

  // The lists of the stock file: the price lists and the information
  // sheet take every item, the class list those of a class on file.
  struct List {
    std::function<std::unique_ptr<TPageModel>()> Run;
    const char* Component;
    QString Field;
    QString Where;
  };
  const QString Every = QStringLiteral("TRUE");
  const List Lists[] = {
      {[&Sh] { return Sh.Report<TDlgStockPrice>("StockPriceList1"); }, "ppDBTextRUnitPrice", "RUNITPRICE", Every},
      {[&Sh] { return Sh.Report<TDlgStockPurchasePrice>("StockPurchasePriceReport1"); }, "ppDBTextLastPrice",
       "SPURPRICE", Every},
      {[&Sh] { return Sh.Report<TDlgStockInformation>("StockInformationSummaryList1"); }, nullptr, "", Every},
      {[&Sh] { return Sh.Report<TDlgStockClassList>("StockListbyClassReport1"); }, "ppDBTextCLASS", "CLASS",
       "CLASS >= 'BOLTS'"},
  };
  for (const List& L : Lists) {
    M = L.Run();
    if (L.Component == nullptr) {
      // The sheet of "D" carries the photo loaded in the stock file.
      int Photos = 0;
      for (int P = 0; P < M->PageCount(); ++P) Photos += static_cast<int>(M->ItemsOf(P, "ppDBImagePhoto").size());
      EXPECT_GE(Photos, 1);
    }
    const QString Order = L.Where == Every ? "StockCode" : "CLASS, StockCode";
    const QStringList Codes = Sh.Column("SELECT StockCode FROM Stock WHERE " + L.Where + " ORDER BY " + Order);
    EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Codes) << L.Where.toStdString();
    if (L.Component == nullptr) continue;
    SCOPED_TRACE(L.Component);
    if (L.Field == "CLASS") {
      QStringList Classes = Sh.Column("SELECT DISTINCT CLASS FROM Stock WHERE " + L.Where + " ORDER BY CLASS");
      EXPECT_EQ(TextsOf(*M, L.Component), Classes);
    } else {
      EXPECT_EQ(NumbersOf(*M, L.Component), Sh.Figures("SELECT " + L.Field + " FROM Stock ORDER BY StockCode"));
    }
  }

  // The last prices both ways round: the vendors' rows of March; V2's
  // price of "D" from February is not among them.
  const QString Last = "FROM LastPrice WHERE BillDate " + kInMarch + " AND MCode IN ('V1', 'V2')";
  struct LastPrices {
    std::function<std::unique_ptr<TPageModel>()> Run;
    const char* Group;
    const char* Row;
  };
  const LastPrices Both[] = {
      {[&Sh] { return Sh.Report<TDlgVendorStockPurchaseLastPrice>("VendorStockLastPurchasePriceReport1"); }, "MCode",
       "StockCode"},
      {[&Sh] { return Sh.Report<TDlgStockVerdorPurchaseLastPrice>("StockVendorLastPurchasePriceReport1"); },
       "StockCode", "MCode"},
  };
  for (const LastPrices& L : Both) {
    SCOPED_TRACE(L.Group);
    M = L.Run();
    const QString Order = QStringLiteral(" ORDER BY %1, %2").arg(QLatin1String(L.Group), QLatin1String(L.Row));
    QStringList Groups = Sh.Column(QStringLiteral("SELECT DISTINCT %1 ").arg(QLatin1String(L.Group)) + Last +
                                   QStringLiteral(" ORDER BY %1").arg(QLatin1String(L.Group)));
    EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), Groups);
    EXPECT_EQ(TextsOf(*M, "ppDBTextRowCode"),
              Sh.Column(QStringLiteral("SELECT %1 ").arg(QLatin1String(L.Row)) + Last + Order));
    EXPECT_EQ(NumbersOf(*M, "ppDBTextUnitPrice"), Sh.Figures("SELECT UnitPrice " + Last + Order));
    EXPECT_FALSE(TextsOf(*M, "ppDBTextRowCode").contains("D"));
    EXPECT_FALSE(Groups.contains("D"));
  }
  EXPECT_GT(Sh.Scalar("SELECT COUNT(*) FROM LastPrice WHERE StockCode = 'D'"), 0);

  // The purchase price history: the vendor-invoice rows of March only,
  // each at its signed net amount.
  M = Sh.Report<TDlgStockPurPrice>("StockVendorPurchasePriceHistoryReport1");
  const QString Bought =
      "FROM StockJnl WHERE Reason = 'VI' AND JnlDate " + kInMarch + " ORDER BY StockCode, MCode, JnlDate";
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo"), Sh.Column("SELECT BillNo " + Bought));
  EXPECT_EQ(NumbersOf(*M, "ppDBTextCalNetAmt"), Sh.Figures("SELECT Signal*NetAmt " + Bought));
  EXPECT_GT(Sh.Scalar("SELECT COUNT(*) FROM StockJnl WHERE Reason = 'VR' AND JnlDate " + kInMarch), 0);
}

// ----------------------------------------------------------------- 4

// The sales analysis and the taxes, with a memo in dollars carrying both
// discounts: every figure in the company's money.
TEST_F(StockSalesReportsFlow, SalesAnalysisAndTaxReportsAgreeWithTheMemosAndTheLedger) {
  StockShop& Sh = S();
  const QString Memos = "FROM cm WHERE Void = FALSE AND BillDate " + kInMarch;

  // Per salesman the memos that are not void, in the company's money:
  // the item total, the memo discount, the net before the added taxes,
  // its profit over the cost, and what was paid.
  auto M = Sh.Report<TDlgSalesmanSales>("SalesmanPerformanceAnalysisReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSalesman"), (QStringList{"S1", "S2"}));
  QStringList Listed = TextsOf(*M, "ppDBTextBillNo");
  Listed.sort();
  EXPECT_EQ(Listed, (QStringList{Sh.Local, Sh.Dollar}));
  const QString Net = QStringLiteral("ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt");
  const std::pair<const char*, QString> Sums[] = {{"ItemTotal", "ItemTotal"},
                                                  {"DiscAmt1", "DiscAmt1"},
                                                  {"NetAmt", Net},
                                                  {"NetProfit", Net + " - TotalCost"},
                                                  {"TotalPaid", "Paid"}};
  for (const auto& [Name, Sql] : Sums) {
    SCOPED_TRACE(Name);
    const std::vector<double> Sub = NumbersOf(*M, QStringLiteral("ppDBCalcSub%1").arg(QLatin1String(Name)));
    ASSERT_EQ(Sub.size(), 2u);
    for (int I = 0; I < 2; ++I)
      EXPECT_NEAR(
          Sub[I],
          Sh.Scalar("SELECT Sum(" + Sql + ") " + Memos + (I == 0 ? " AND Salesman = 'S1'" : " AND Salesman = 'S2'")),
          0.005);
    EXPECT_NEAR(NumbersOf(*M, QStringLiteral("ppDBCalcTotal%1").arg(QLatin1String(Name))).at(0),
                Sh.Scalar("SELECT Sum(" + Sql + ") " + Memos), 0.005);
  }
  // The dollar memo's discounts are in the company's money.
  const QString Dollar = "FROM cm WHERE BillNo = '" + Sh.Dollar + "'";
  EXPECT_NEAR(Sh.Scalar("SELECT DiscAmt1 " + Dollar), Sh.Scalar("SELECT ForDiscAmt1 * CurRate " + Dollar), 0.01);

  // The memo lines the till kept, each net of its line discount in the
  // company's money, less the memo discounts, are what the rankings rank.
  const QString Lines = "FROM cmitem I, cm C WHERE I.SqNo = C.SqNo AND C.Void = FALSE AND C.BillDate " + kInMarch +
                        " GROUP BY I.StockCode";
  // Per item its quantity and its amount.
  std::map<QString, std::pair<double, double>> Sold;
  trade_books_test::EachRow(
      *Sh.Dm, "SELECT I.StockCode, Sum(I.Qty), Sum(I.NetItemAmt*(1 - C.DiscRate1/100 - C.DiscRate2/100)) " + Lines,
      [&](TDataSet& R) {
        Sold[R.Fields()[0]->AsString()] = {R.Fields()[1]->AsFloat(), R.Fields()[2]->AsFloat()};
      });
  ASSERT_EQ(Sold.size(), 2u);
  // Both rankings, with the box ticked (largest first) and clear
  // (smallest first): the memos either way.
  const auto Ranking = [&Sh](bool ByQuantity, bool Descending) {
    const auto Tick = [Descending](TStockRankingDialog& D) { D.cbSort->setChecked(Descending); };
    std::unique_ptr<TPageModel> R = ByQuantity
                                        ? Sh.Report<TDlgStockRankingbyQuantity>("StockRankingbyQuantityReport1", Tick)
                                        : Sh.Report<TDlgStockRankingbyAmount>("StockRankingbyAmountReport1", Tick);
    return std::pair{TextsOf(*R, "ppDBTextStockCode"),
                     NumbersOf(*R, ByQuantity ? "ppDBTextTotalQty" : "ppDBTextTotalAmount")};
  };
  for (const bool ByQuantity : {true, false}) {
    for (const bool Descending : {true, false}) {
      SCOPED_TRACE(std::string(ByQuantity ? "quantity" : "amount") + (Descending ? " descending" : " ascending"));
      std::vector<std::pair<double, QString>> Want;
      for (const auto& [Code, Figures] : Sold) Want.emplace_back(ByQuantity ? Figures.first : Figures.second, Code);
      std::sort(Want.begin(), Want.end());
      if (Descending) std::reverse(Want.begin(), Want.end());
      const auto [Codes, Ranked] = Ranking(ByQuantity, Descending);
      ASSERT_EQ(Ranked.size(), Want.size());
      for (size_t I = 0; I < Ranked.size(); ++I) {
        EXPECT_EQ(Codes.value(static_cast<int>(I)), Want[I].second) << I;
        EXPECT_NEAR(Ranked[I], Want[I].first, 0.02) << I;
      }
    }
  }
  // The two orders differ: "B" sold more pieces, "A" brought more money.
  EXPECT_GT(Sold["B"].first, Sold["A"].first);
  EXPECT_GT(Sold["A"].second, Sold["B"].second);

  // Per item the sales invoices less the returns.
  const QString Sales = "FROM StockJnl WHERE Reason IN ('SI', 'SR') AND JnlDate " + kInMarch;
  M = Sh.Report<TDlgStockMonthlySales>("StockMonthlySalesReport1");
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Sh.Column("SELECT DISTINCT StockCode " + Sales + " ORDER BY StockCode"));
  EXPECT_EQ(NumbersOf(*M, "varSubTotalQty"),
            Sh.Figures("SELECT -Sum(Qty*Signal) " + Sales + " GROUP BY StockCode ORDER BY StockCode"));
  EXPECT_NEAR(NumbersOf(*M, "varTotalAmt").at(0),
              -Sh.Scalar("SELECT Sum(Signal*UnitPrice*Qty*(1-ItemDiscRate/100)*(1-TotalDiscRate1/100)*"
                         "(1-TotalDiscRate2/100)) " +
                         Sales),
              0.01);

  // The taxes: each part the stored taxes of its documents, the void memo
  // left out; the nets the tax accounts' movements in the ledger.
  const auto Tax = [&Sh](const char* Table, const char* Extra = "") {
    return Sh.Scalar(QStringLiteral("SELECT Sum(TAXAMT1 + TAXAMT2) FROM %1 WHERE BillDate %2 %3")
                         .arg(QLatin1String(Table), kInMarch, QLatin1String(Extra)));
  };
  const double Si = Tax("Si"), Sr = Tax("Sr"), Cm = Tax("cm", "AND Void = FALSE"), Vi = Tax("Vi"), Vr = Tax("Vr");
  EXPECT_GT(Cm, 0);
  EXPECT_LT(Cm, Tax("cm"));
  const auto Account = [&Sh](const char* Control, const char* Movement) {
    const QString Code = Sh.Column(QStringLiteral("SELECT %1 FROM acdef").arg(QLatin1String(Control))).value(0);
    return Sh.Scalar(QStringLiteral("SELECT Sum(%1) FROM Jnl WHERE AcCode = '%2' AND JnlDate %3")
                         .arg(QLatin1String(Movement), Code, kInMarch));
  };
  auto Output = Sh.Report<TDlgSalesTax>("SalesTaxReport1");
  auto Input = Sh.Report<TDlgPurchaseTax>("PurchaseTaxReport1");
  auto Summary = Sh.Report<TDlgTaxSummary>("axSummaryReport1");
  const struct {
    TPageModel* Report;
    const char* Component;
    double Want;
  } Parts[] = {{Output.get(), "ppDBCalcSiTax", Si},      {Output.get(), "ppDBCalcSrTax", Sr},
               {Output.get(), "ppDBCalcCMTax", Cm},      {Input.get(), "ppDBCalcViTax", Vi},
               {Input.get(), "ppDBCalcVrTax", Vr},       {Summary.get(), "ppDBCalcCMTax", Cm},
               {Summary.get(), "ppDBCalcViTax", Vi},     {Output.get(), "varNetTotalAmt", Si + Cm - Sr},
               {Input.get(), "varNetTotalAmt", Vi - Vr}, {Summary.get(), "varNetTotalAmt", Si + Cm - Sr - Vi + Vr}};
  for (const auto& P : Parts) EXPECT_NEAR(NumbersOf(*P.Report, P.Component).at(0), P.Want, 0.005) << P.Component;
  EXPECT_NEAR(Si + Cm - Sr, Account("SalesTax", "Cr-Dr"), 0.005);
  EXPECT_NEAR(Vi - Vr, Account("PurchaseTax", "Dr-Cr"), 0.005);
}

// ----------------------------------------------------------------- 5

// The program started again on the 20th: one memo and one note later,
// each report moves by them and by nothing else.
TEST_F(StockSalesReportsFlow, AnotherDaysMemoAndNoteMoveTheReportsByThemselves) {
  StockShop& Sh = S();
  const auto Figures = [&Sh] {
    std::map<QString, double> F;
    auto M = Sh.Report<TDlgStockJnl>("StockJournalReport1");
    F["journal rows"] = NumbersOf(*M, "ppBalance").size();
    M = Sh.Report<TDlgStockBalance>("StockBalanceReport1", [](TDlgStockBalance& D) {
      D.wwDBDTAsDate->SetDate(EncodeDate(2018, 3, 31));
      D.cbZero->setChecked(true);
    });
    const QStringList Codes = TextsOf(*M, "ppDBTextStockCode");
    const std::vector<double> Qty = NumbersOf(*M, "ppDBTextTotalQty");
    for (int I = 0; I < Codes.size(); ++I) F["holds " + Codes[I]] = Qty.at(I);
    M = Sh.Report<TDlgStockInOut>("StockInOutBalanceReport1");
    F["out"] = NumbersOf(*M, "ppDBCalcStockOut").at(0);
    F["in"] = NumbersOf(*M, "ppDBCalcStockIn").at(0);
    M = Sh.Report<TDlgSalesmanSales>("SalesmanPerformanceAnalysisReport1");
    F["sold"] = NumbersOf(*M, "ppDBCalcTotalItemTotal").at(0);
    M = Sh.Report<TDlgStockRankingbyQuantity>("StockRankingbyQuantityReport1");
    for (double Q : NumbersOf(*M, "ppDBTextTotalQty")) F["ranked"] += Q;
    M = Sh.Report<TDlgSalesTax>("SalesTaxReport1");
    F["output tax"] = NumbersOf(*M, "varNetTotalAmt").at(0);
    const auto Notes = report_test::PreviewedFromReportCenter<TDlgStockAdjustmentJnl>(
        Sh.Center(), "StockAdjustmentReport1", {"ppDBTextSTOCKCODE"},
        [&Sh](TDlgStockAdjustmentJnl& D) { D.wwDBLCFrom->SetValue(Sh.Sa1); });
    F["note lines"] = Notes.at("ppDBTextSTOCKCODE").size();
    return F;
  };
  const std::map<QString, double> Before = Figures();

  Sh.Restart();
  Sh.OpenTill(EncodeDate(2018, 3, 20));
  const QString Memo = Sh.Sell({"S1", {{"A", 2}}});
  Sh.CloseTill();
  Sh.Enter(tkSa, "", EncodeDate(2018, 3, 20), {{"B", {4, 3}}});
  Sh.ExpectBooksAgree();
  const QString Its = "FROM cm WHERE BillNo = '" + Memo + "'";
  std::map<QString, double> Moved = {{"journal rows", 2}, {"holds A", -2}, {"holds B", 4},   {"out", 2},
                                     {"in", 4},           {"ranked", 2},   {"note lines", 1}};
  Moved["sold"] = Sh.Scalar("SELECT ItemTotal " + Its);
  Moved["output tax"] = Sh.Scalar("SELECT TaxAmt1 + TaxAmt2 " + Its);
  EXPECT_GT(Moved["sold"], 0);
  EXPECT_GT(Moved["output tax"], 0);

  const std::map<QString, double> After = Figures();
  ASSERT_EQ(After.size(), Before.size());
  for (const auto& [Name, Value] : After) {
    const double Want = Moved.count(Name) != 0 ? Moved[Name] : 0;
    EXPECT_NEAR(Value - Before.at(Name), Want, 0.005) << Name.toStdString();
  }
  // The restarted program's postings and its stock balance as at today
  // still agree.
  auto M = Sh.Report<TDlgStockBalance>("StockBalanceReport1", [](TDlgStockBalance& D) {
    D.wwDBDTAsDate->SetDate(std::nullopt);
    D.cbZero->setChecked(true);
  });
  EXPECT_EQ(NumbersOf(*M, "ppDBTextTotalQty"),
            Sh.Figures("SELECT OnHandQty FROM Stock WHERE STOCKTYPE <> 'S' ORDER BY StockCode"));
}

}  // namespace
