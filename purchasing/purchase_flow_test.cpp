// Purchasing as a back-office clerk lives it, through the real main window
// on a real company folder: the preferences set, a purchase order typed
// and scanned into the grid with a line inserted in the middle and a unit
// added on the spot, a vendor invoice priced from the vendor's last price
// and filled by a multi-selection, changed once; a purchase return and a
// stock adjustment; every document found again with F5; the return
// deleted. Then the program closed and opened again the next day by
// another user: an invoice printed after its save and again with F10, and
// paid at the vendor payment window. The books are checked after each
// save and delete.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

#include "accounting/accounting_data_module.h"
#include "accounting/payments/payment_form.h"
#include "accounting/shop_flow_test_support.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "pos/preferences_form.h"
#include "platform/data/fields.h"
#include "platform/report/report_test_tools.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "purchasing/purchase_window.h"
#include "purchasing/vendor_unit_price.h"
#include "reports/purchase_print.h"
#include "tests/support/print_to_file.h"
#include "trade/trade_books_test_support.h"

namespace {

using company_test::ModalScript;
using trade_books_test::EachRow;

class PurchaseFlow : public trade_books_test::TradeBooks {
 protected:
  void SetUp() override {
    TradeBooks::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(F.Root / "xdg");
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    LanguageCode = QStringLiteral("English");
    Dm->TakeSqNo();
    Exec("UPDATE SystemNo SET PONO = '', VINO = '', VRNO = '', STNO = '', VPNO = ''");
    // The preferences row a company gets from its set-up; the preferences
    // window sets the rest.
    Exec("INSERT INTO \"Default\" (CoCode, DirectPrint) VALUES ('001', FALSE)");
    Kld = std::make_unique<TdmKLD>(*Dm);
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
    UserId = QStringLiteral("ADMIN");
  }
  void TearDown() override {
    Main.reset();
    Kld.reset();
    LanguageCode.clear();
    TradeBooks::TearDown();
  }
  // The program closed and started again on the same company.
  void Restart() {
    Main->close();
    Main.reset();
    Kld.reset();
    Postings.reset();
    Vnt.reset();
    Reopen();
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Postings = std::make_unique<trade_books_test::PostingFaults>(*Vnt);
    Kld = std::make_unique<TdmKLD>(*Dm);
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
  }

  QString Text(const QString& Sql) {
    QString V;
    EachRow(*Dm, Sql, [&](TDataSet& R) { V = R.Fields()[0]->AsString(); });
    return V;
  }
  QString Counter(const char* Name) { return Text(QStringLiteral("SELECT %1 FROM SystemNo").arg(QLatin1String(Name))); }
  // The kinds UNo holds a number for.
  QString Registered(const char* No) {
    QStringList Kinds;
    EachRow(*Dm, QStringLiteral("SELECT Type FROM UNo WHERE UNo = '%1'").arg(QLatin1String(No)),
            [&](TDataSet& R) { Kinds << R.Fields()[0]->AsString(); });
    return Kinds.join(u',');
  }
  std::string Said() { return Responder.Keys().join(u',').toStdString(); }

  // Clicks B with the questions it asks answered in turn; answers the
  // keys asked.
  QStringList Click(QPushButton* B, std::initializer_list<TModalResult> Answers = {}) {
    Responder.Clear();
    for (TModalResult A : Answers) Responder.Answer(A);
    B->click();
    return Responder.Keys();
  }
  static int Column(TfmPurchase* W, const char* Field) {
    TDataSetModel* M = W->wwDBGrid1->DataModel();
    for (int C = 0; C < M->columnCount(); ++C)
      if (const TField* F = M->FieldAt(C);
          F != nullptr && F->FieldName().compare(QLatin1String(Field), Qt::CaseInsensitive) == 0)
        return C;
    ADD_FAILURE() << "no column " << Field;
    return 0;
  }
  // Types into a cell of the grid's current line and leaves it with Enter.
  static void TypeCell(TfmPurchase* W, const char* Field, const QString& Typed) {
    ui_test::Focus(W->wwDBGrid1);
    W->wwDBGrid1->SetSelectedColumn(Column(W, Field));
    ui_test::Type(Typed);
    ui_test::Press(Qt::Key_Return);
    QApplication::processEvents();
  }
  // A line typed onto the blank line at the grid's end; Down posts it and
  // opens the next blank line.
  static void TypeLine(TfmPurchase* W, const QString& Code, const QString& Qty, const QString& Price = {}) {
    TypeCell(W, "StockCode", Code);
    TypeCell(W, "Qty", Qty);
    if (!Price.isEmpty()) TypeCell(W, "ForUnitPrice", Price);
    ui_test::Focus(W->wwDBGrid1);
    ui_test::Press(Qt::Key_Down);
    QApplication::processEvents();
  }
  // Into the grid on a blank line at its end.
  static void StartLines(TfmPurchase* W) {
    ui_test::Focus(W->wwDBGrid1);
    if (W->Lines().State() != dsInsert) ui_test::Press(Qt::Key_Down);
    QApplication::processEvents();
  }
  // The vendor chosen in the look-up's dialog.
  static void ChooseVendor(TfmPurchase* W, const char* Code) {
    ModalScript Pick;
    Pick.When<TDBLookupDialog>([Code](TDBLookupDialog* D) {
      D->SetSearchText(QString::fromLatin1(Code));
      D->BtnOK->click();
    });
    ui_test::Focus(W->wwDBLCDlgVendorCode);
    W->wwDBLCDlgVendorCode->DropDown();
    EXPECT_TRUE(Pick.Done());
    ui_test::Focus(W->DBEditInvoiceDate);
  }
  // F5: the search dialog over the window's documents, the number chosen.
  static void Find(TfmPurchase* W, const QString& No) {
    W->Header().First();
    ModalScript Pick;
    Pick.When<TDBLookupDialog>([No](TDBLookupDialog* D) {
      D->SetSearchText(No);
      D->BtnOK->click();
    });
    QAction* F5 = W->findChild<QAction*>(QStringLiteral("SearchInvoice1"));
    ASSERT_EQ(F5->shortcut(), QKeySequence(Qt::Key_F5));
    F5->trigger();
    EXPECT_TRUE(Pick.Done());
    EXPECT_EQ(W->Header().FieldByName(QStringLiteral("BillNo"))->AsString(), No);
  }
  // Runs a main-window command whose window Drive works in.
  template <class Window>
  void Run(const char* Command, std::function<void(Window*)> Drive) {
    shop_flow_test::RunInWindow<Window>(*Main, Responder, Command, Drive);
  }
  // The next PDF file the printer dialog is pointed at.
  QString NextPdf() { return company_test::Q(F.Temp) + QStringLiteral("print%1.pdf").arg(++Printed); }
  // The print dialog of the window printed to Pdf and closed.
  static void PrintedTo(ModalScript& Script, const QString& Pdf) {
    Script.When<TPurchasePrintDialog>([](TPurchasePrintDialog* D) { D->BitBtnPrint->click(); });
    Script.When<QPrintDialog>([Pdf](QPrintDialog* D) { qvs_test::PrintToFile(D, Pdf); });
    // Closed once the print is over (its buttons are off meanwhile).
    Script.Then(
        [](QWidget* M) {
          auto* D = qobject_cast<TPurchasePrintDialog*>(M);
          return D != nullptr && D->BitBtnCancel->isEnabled();
        },
        [](QWidget* M) { static_cast<TPurchasePrintDialog*>(M)->BitBtnCancel->click(); });
  }
  static void ExpectPage(const QString& Pdf, const QStringList& Texts) {
    ASSERT_TRUE(QFile::exists(Pdf)) << Pdf.toStdString();
    const QString Page = report_test::PdfPageLines(Pdf, 1).join("\n");
    for (const QString& T : Texts) EXPECT_TRUE(Page.contains(T)) << T.toStdString() << "\n" << Page.toStdString();
  }

  std::unique_ptr<TdmKLD> Kld;
  std::unique_ptr<TMainForm> Main;
  int Printed = 0;
};

TEST_F(PurchaseFlow, OrdersInvoicesReturnsAndAdjustmentsOverTwoDays) {
  // ---- The preferences: several items at once, scanners, print after
  // saving, asking first, through the printer dialog.
  Run<TfmSetup>("SystemSetup1", [](TfmSetup* W) {
    for (const char* Box : {"PurMultiSelectStock", "PurSupportBarCode", "InvSupportBarCode", "DirectPrint",
                            "AskPrinting", "ShowPrintDialog"})
      W->findChild<QCheckBox*>(QStringLiteral("DBCheckBox") + QLatin1String(Box))->click();
  });
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"Default\" WHERE PurMultiSelectStock = TRUE AND PurSupportBarCode = TRUE "
                   "AND DirectPrint = TRUE AND AskPrinting = TRUE AND ShowPrintDialog = TRUE"),
            1);

  // ---- A purchase order to the dollar vendor: a code typed, a bar code
  // scanned, a line inserted between them, a unit added on the spot.
  Run<TfmPo>("PurchaseOrderEntry1", [&](TfmPo* W) {
    TVODTable& H = W->Header();
    TVODTable& L = W->Lines();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    ChooseVendor(W, "V1");
    EXPECT_EQ(H.FieldByName("MCode")->AsString(), "V1");
    EXPECT_EQ(H.FieldByName("CurCode")->AsString(), "USD");
    EXPECT_EQ(H.FieldByName("CurRate")->AsFloat(), 7.8);
    StartLines(W);
    TypeLine(W, "A", "10", "12.5");
    TypeLine(W, "4890001", "5");
    ASSERT_EQ(L.RecordCount(), 2) << Said();
    ASSERT_TRUE(L.Locate("StockCode", Variant(u"B"), {}));
    EXPECT_EQ(L.FieldByName("ItemNo")->AsFloat(), 2.0);
    // Insert on the bar-coded line: a line before it.
    ui_test::Focus(W->wwDBGrid1);
    W->wwDBGrid1->setCurrentIndex(W->wwDBGrid1->DataModel()->index(1, Column(W, "StockCode")));
    ui_test::Press(Qt::Key_Insert);
    ASSERT_EQ(L.State(), dsInsert);
    TypeCell(W, "StockCode", "SV");
    TypeCell(W, "Qty", "3");
    // "CTN" is no unit yet: added when asked.
    Responder.Clear();
    Responder.Answer(mrYes);
    ui_test::Focus(W->wwDBGrid1);
    W->wwDBGrid1->SetSelectedColumn(Column(W, "Unit"));
    ui_test::Type("CTN");
    // The list of units dropped down by the typing goes unchosen.
    if (W->wwDBLCUnit->ListVisible()) ui_test::Press(Qt::Key_Escape);
    ui_test::Press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Responder.Keys(), QStringList{"AddUnit"});
    EXPECT_EQ(L.FieldByName("Unit")->AsString(), "CTN");
    ASSERT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintInvoice"}) << Said();
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "PO000001");
    std::vector<std::string> Lines;
    EachRow(*Dm, "SELECT ItemNo, StockCode, Qty, Unit FROM PoItem ORDER BY ItemNo", [&](TDataSet& R) {
      Lines.push_back(QStringLiteral("%1 %2 %3 %4")
                          .arg(R.Fields()[0]->AsFloat())
                          .arg(R.Fields()[1]->AsString())
                          .arg(R.Fields()[2]->AsFloat())
                          .arg(R.Fields()[3]->AsString())
                          .toStdString());
    });
    EXPECT_EQ(Lines, (std::vector<std::string>{"1 A 10 PC", "2 SV 3 CTN", "3 B 5 BOX"}));
    Find(W, "PO000001");
  });
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Unit WHERE UNITCODE = 'CTN'"), 1);
  EXPECT_EQ(Counter("PONO"), "PO000002");
  EXPECT_EQ(Registered("PO000001"), "");  // order numbers are never registered
  EXPECT_EQ(Scalar("SELECT POQTY FROM Stock WHERE StockCode = 'A'"), 10);
  EXPECT_EQ(Scalar("SELECT FORUNITPRICE FROM LastPrice WHERE MCode = 'V1' AND StockCode = 'A'"), 12.5);
  ExpectBooksAgree();

  // ---- The vendor invoice: the last price offered and taken with Enter,
  // two items picked at once, a discount amount; then changed once.
  int PriceAsked = 0;
  // The vendor's last price of an item, shown in a price in dollars.
  auto TakeLastPrice = [&PriceAsked](ModalScript& Script, const char* Shown = "12.50") {
    // Acted on once it is the window in front: the platform activates a
    // window after showing it, a few moments later when another window was
    // closed or activated just before (the stock look-up's dialog, a cell's
    // editor).
    Script.Then(
        [](QWidget* M) { return qobject_cast<TfmVUnitPrice*>(M) != nullptr && QApplication::activeWindow() == M; },
        [&PriceAsked, Shown](QWidget* M) {
          auto* D = static_cast<TfmVUnitPrice*>(M);
          ++PriceAsked;
          EXPECT_EQ(D->DBEditForUnitPrice->text(), Shown);
          // The button for the last price holds the focus: Enter presses it.
          QWidget* Focused = QApplication::focusWidget();
          EXPECT_EQ(Focused, D->BitBtnLastPrice);
          ui_test::SendKey(Focused != nullptr ? Focused : D, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
          if (D->isVisible()) {
            ADD_FAILURE() << "Enter left the unit-price dialog open";
            D->BitBtnLastPrice->click();
          }
        });
  };
  Run<TfmVi>("VendorInvoiceEntry1", [&](TfmVi* W) {
    TVODTable& H = W->Header();
    TVODTable& L = W->Lines();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    ChooseVendor(W, "V1");
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
    StartLines(W);
    {
      ModalScript Price;
      TakeLastPrice(Price);
      TypeLine(W, "A", "4");
      EXPECT_TRUE(Price.Done());
    }
    // B and SV from the stock dialog at once, on the blank line.
    ASSERT_EQ(L.State(), dsInsert);
    {
      ModalScript Pick;
      Pick.When<TDBLookupDialog>([](TDBLookupDialog* D) {
        for (int Row = 0; Row < D->Grid->DataModel()->rowCount(); ++Row) {
          const QString Code = D->Grid->DataModel()->index(Row, 0).data().toString();
          if (Code == "B" || Code == "SV")
            D->Grid->selectionModel()->select(D->Grid->DataModel()->index(Row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        D->BtnOK->click();
      });
      // The order left last prices of both: each is offered in turn.
      TakeLastPrice(Pick, "0.00");
      TakeLastPrice(Pick, "0.00");
      ui_test::Focus(W->wwDBGrid1);
      W->wwDBGrid1->SetSelectedColumn(Column(W, "StockCode"));
      W->wwDBGrid1->edit(W->wwDBGrid1->currentIndex());
      ui_test::Press(Qt::Key_F4);
      EXPECT_TRUE(Pick.Done());
    }
    // Each pick is a saved line; none is left open.
    EXPECT_EQ(L.State(), dsBrowse);
    std::vector<std::string> Codes;
    for (L.First(); !L.Eof(); L.Next()) Codes.push_back(L.FieldByName("StockCode")->AsString().toStdString());
    EXPECT_EQ(Codes, (std::vector<std::string>{"A", "B", "SV"}));
    ASSERT_TRUE(L.Locate("StockCode", Variant(u"A"), {}));
    EXPECT_EQ(L.FieldByName("ForUnitPrice")->AsFloat(), 12.5);
    // A discount amount in the document's currency.
    ui_test::Focus(W->findChild<QLineEdit*>("DBEditDiscountAmt"));
    W->findChild<QLineEdit*>("DBEditDiscountAmt")->selectAll();
    ui_test::Type("5");
    Responder.Clear();
    Responder.Answer(mrNo);  // "PrintInvoice"
    W->BitBtnSave->click();
    EXPECT_EQ(Responder.Keys(), QStringList{"PrintInvoice"});
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "VI000001");
    EXPECT_EQ(H.FieldByName("ForDiscAmt1")->AsFloat(), 5.0);
    EXPECT_EQ(H.FieldByName("ForItemTotal")->AsFloat(), 50.0);
    ExpectBooksAgree();

    // Edit: 6 in place of 4, priced again from the last price.
    ASSERT_EQ(Click(W->BitBtnEdit, {mrYes}), QStringList{"EditRecord"});
    ASSERT_TRUE(L.Locate("StockCode", Variant(u"A"), {}));
    W->wwDBGrid1->setCurrentIndex(W->wwDBGrid1->DataModel()->index(0, 0));
    {
      ModalScript Price;
      TakeLastPrice(Price);
      TypeCell(W, "Qty", "6");
      EXPECT_TRUE(Price.Done());
    }
    EXPECT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintInvoice"});
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("Revision")->AsFloat(), 1.0);
    EXPECT_EQ(H.FieldByName("ForItemTotal")->AsFloat(), 75.0);
    Find(W, "VI000001");
  });
  EXPECT_EQ(PriceAsked, 4);
  EXPECT_EQ(Counter("VINO"), "VI000002");
  EXPECT_EQ(Registered("VI000001"), "VI");
  EXPECT_EQ(Scalar("SELECT SUM(Qty) FROM StockJnl WHERE StockCode = 'A' AND Reason = 'VI'"), 6);
  ExpectBooksAgree();

  // ---- Part of it back to the vendor.
  Run<TfmVr>("PurchaseReturnEntry1", [&](TfmVr* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    ChooseVendor(W, "V1");
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 16));
    StartLines(W);
    ModalScript Price;
    TakeLastPrice(Price);
    TypeLine(W, "A", "2");
    EXPECT_TRUE(Price.Done());
    EXPECT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintInvoice"});
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "VR000001");
    Find(W, "VR000001");
  });
  EXPECT_EQ(Counter("VRNO"), "VR000002");
  EXPECT_EQ(Registered("VR000001"), "VR");
  ExpectBooksAgree();

  // ---- A stock adjustment with a line taking stock out.
  Run<TfmSa>("StockAjustment1", [&](TfmSa* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 16));
    StartLines(W);
    TypeLine(W, "A", "-3", "8");
    TypeLine(W, "B", "1", "2");
    EXPECT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintInvoice"});
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "SA000001");
    Find(W, "SA000001");
  });
  EXPECT_EQ(Counter("STNO"), "SA000002");
  EXPECT_EQ(Registered("SA000001"), "SA");
  // 10 opening, 6 bought, 2 returned, 3 written off.
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 11);
  ExpectBooksAgree();

  // ---- The return found again and deleted: the newest, so its number
  // goes back.
  Run<TfmVr>("PurchaseReturnEntry1", [&](TfmVr* W) {
    Find(W, "VR000001");
    EXPECT_EQ(Click(W->BitBtnDel, {mrYes}), QStringList{"DeleteRecord"});
  });
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vr"), 0);
  EXPECT_EQ(Counter("VRNO"), "VR000001");
  EXPECT_EQ(Registered("VR000001"), "");
  ExpectBooksAgree();

  // ---- The next day, after a restart, another user.
  Restart();
  AddUser("CLERK", {{11900, true, true, true, true},
                    {12000, true, true, true, true},
                    {12050, true, true, true, true},
                    {13000, true, true, true, true},
                    {16000, true, true, true, true}});
  UserId = QStringLiteral("CLERK");
  const QString FirstPrint = NextPdf(), Again = NextPdf();
  Run<TfmVi>("VendorInvoiceEntry1", [&](TfmVi* W) {
    TVODTable& H = W->Header();
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    ChooseVendor(W, "V2");
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 17));
    StartLines(W);
    TypeLine(W, "SV", "2", "100");
    TypeLine(W, "B", "3", "20");
    // Saved and printed at once, through the printer dialog to a file.
    {
      ModalScript Print;
      PrintedTo(Print, FirstPrint);
      EXPECT_EQ(Click(W->BitBtnSave, {mrYes}), QStringList{"PrintInvoice"});
      EXPECT_TRUE(Print.Done());
    }
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("BillNo")->AsString(), "VI000002");
    EXPECT_EQ(H.FieldByName("ModifiedBy")->AsString(), "CLERK");
    // F10 in browse mode prints the document on screen again.
    {
      ModalScript Print;
      PrintedTo(Print, Again);
      QAction* F10 = W->findChild<QAction*>(QStringLiteral("PrintInvoice1"));
      ASSERT_EQ(F10->shortcut(), QKeySequence(Qt::Key_F10));
      F10->trigger();
      EXPECT_TRUE(Print.Done());
    }
    // While it is edited, neither Print nor F10 does anything.
    ASSERT_EQ(Click(W->BitBtnEdit, {mrYes}), QStringList{"EditRecord"});
    bool Shown = false;
    ModalScript Never;
    Never.When<TPurchasePrintDialog>([&Shown](TPurchasePrintDialog* D) {
      Shown = true;
      D->reject();
    });
    W->BitBtnPrint->click();
    W->findChild<QAction*>(QStringLiteral("PrintInvoice1"))->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(Shown);
    EXPECT_EQ(Click(W->BitBtnCancel, {mrYes}), QStringList{"AbortRecord"});
  });
  for (const QString& Pdf : {FirstPrint, Again})
    ExpectPage(Pdf, {"Vendor Invoice", "VI000002", "Bolt Trading", "Fitting", "Bolt", "260.00"});
  EXPECT_EQ(Counter("VINO"), "VI000003");
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 260);
  ExpectBooksAgree();

  // ---- The day's invoice paid in full at the vendor payment window.
  Run<TfmVendorPayment>("VendorInvoicePaymentEntry1", [&](TfmVendorPayment* W) {
    TVODTable& H = Kld->Header(kkVP);
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JnlDate")->SetAsDateTime(EncodeDate(2018, 3, 17));
    H.FieldByName("MCode")->SetAsString("V2");
    W->PartyCloseUp(true);
    W->DBEditForTotalPaymentEnter();
    H.FieldByName("ForTotalPaid")->SetAsFloat(260);
    W->DBEditForTotalPaymentExit();
    EXPECT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintVoucher"});
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("JnlNo")->AsString(), "VP000001");
  });
  EXPECT_EQ(Scalar("SELECT Paid FROM InvUnpay WHERE BillNo = 'VI000002'"), 260);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'VI000002' AND FullPaid = TRUE"), 1);
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 0);
  EXPECT_EQ(Counter("VPNO"), "VP000002");
  ExpectBooksAgree();
  EXPECT_EQ(Responder.Unscripted(), 0);
}

// What a document comes to follows the typing, before it is saved: the
// vendor's name and address once the vendor is chosen, each line's number,
// the tax and the balance as each line is left. A new document opens on
// its first line; the empty line it ends on is never stored.
TEST_F(PurchaseFlow, TheFiguresFollowEachLineAsItIsTyped) {
  Exec("UPDATE Client SET VendorTaxable = TRUE, EAdd = '1 Bolt Road' WHERE MCode = 'V2'");
  Exec("UPDATE Company SET TAXTYPE = 'T'");
  // Codes typed whole, as a scanner gives them.
  Exec("UPDATE \"Default\" SET PurSupportBarCode = TRUE, InvSupportBarCode = TRUE");
  const QString TaxType = CompanyTaxType;
  CompanyTaxType = QStringLiteral("T");
  auto Shown = [](TfmPurchase* W, const char* Name) {
    QWidget* C = W->findChild<QWidget*>(QString::fromLatin1(Name));
    EXPECT_NE(C, nullptr) << Name;
    return C == nullptr ? QString() : C->property(qobject_cast<QLineEdit*>(C) ? "text" : "plainText").toString();
  };
  auto Item = [](TfmPurchase* W, int Row) { return W->wwDBGrid1->model()->index(Row, 0).data().toString(); };
  for (const TTradeKind Kind : {tkVi, tkPo}) {
    SCOPED_TRACE(Kind == tkVi ? "invoice" : "order");
    auto Drive = [&](TfmPurchase* W) {
      TVODTable& H = W->Header();
      TVODTable& L = W->Lines();
      ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
      // The first line is there to type into, numbered 1.
      EXPECT_EQ(L.State(), dsInsert);
      EXPECT_EQ(W->wwDBGrid1->model()->rowCount(), 1);
      EXPECT_EQ(Item(W, 0), "1");
      ChooseVendor(W, "V2");
      EXPECT_EQ(Shown(W, "DBEditVendorName"), "Bolt Trading");
      EXPECT_EQ(Shown(W, "DBMemoAddress"), "1 Bolt Road");
      H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
      ui_test::Focus(W->findChild<QLineEdit*>("DBEditTaxRate1"));
      W->findChild<QLineEdit*>("DBEditTaxRate1")->selectAll();
      ui_test::Type("5");
      ui_test::Press(Qt::Key_Return);
      StartLines(W);
      TypeLine(W, "A", "2", "5");
      EXPECT_EQ(Shown(W, "DBEditTaxAmt1"), "0.50");
      EXPECT_EQ(Shown(W, "DBEditBalance"), "10.50");
      TypeLine(W, "A", "1", "100");
      EXPECT_EQ(Shown(W, "DBEditTaxAmt1"), "5.50");
      EXPECT_EQ(Shown(W, "DBEditBalance"), "115.50");
      EXPECT_EQ(Item(W, 0), "1");
      EXPECT_EQ(Item(W, 1), "2");
      // The blank line Down opened takes the next number.
      EXPECT_EQ(Item(W, 2), "3");
      ASSERT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
      EXPECT_EQ(H.State(), dsBrowse);
      EXPECT_EQ(L.RecordCount(), 2);
      EXPECT_EQ(Shown(W, "DBEditBalance"), "115.50");
    };
    // The vendor's last prices are not offered here.
    Exec("DELETE FROM LastPrice");
    if (Kind == tkVi)
      Run<TfmVi>("VendorInvoiceEntry1", Drive);
    else
      Run<TfmPo>("PurchaseOrderEntry1", Drive);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ViItem"), 2);
  EXPECT_EQ(Scalar("SELECT MAX(ItemNo) FROM ViItem"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PoItem"), 2);
  EXPECT_EQ(Scalar("SELECT ForTaxAmt1 FROM Vi"), 5.5);
  ExpectBooksAgree();
  CompanyTaxType = TaxType;
}

// The vendor's last price offered by the window's own unit-price dialog
// and answered with its buttons: a price in another currency converted at
// the document's rate, one in the document's currency taken as stored,
// the discount rate with it, or the item's purchase price.
class VendorUnitPriceTest : public trade_books_test::TradeBooks {
 protected:
  void SetUp() override {
    ProgramEdition = QStringLiteral("KRV");
    TradeBooks::SetUp();
    if (HasFatalFailure()) return;
    UserId = QStringLiteral("ADMIN");
    Exec("UPDATE Stock SET SPURPRICE = 40 WHERE StockCode = 'A'");
    Window = std::make_unique<TfmVi>();
    Window->show();
  }
  void TearDown() override {
    if (Window) {
      Responder.Answer(mrYes);
      Window->close();
      Window.reset();
    }
    TradeBooks::TearDown();
  }
  std::unique_ptr<TfmVi> Window;
};

TEST_F(VendorUnitPriceTest, TheAnswerPricesTheLine) {
  struct Case {
    const char* Name;
    const char* LastCurrency;
    double LastForPrice, LastPrice, LastDisc;
    bool ApplyLast;
    double ForUnitPrice, UnitPrice, ItemDisc;
  } Cases[] = {
      {"another currency, at the document's rate", "HKD", 78, 78, 5, true, 9.75, 78, 5},
      {"the document's currency, as stored", "USD", 10, 78, 2.5, true, 10, 78, 2.5},
      {"the item's purchase price", "USD", 10, 78, 2.5, false, 5, 40, 0},
  };
  TVODTable& H = Window->Header();
  TVODTable& L = Window->Lines();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Exec("DELETE FROM LastPrice");
    Exec(QStringLiteral("INSERT INTO LastPrice (MCODE, STOCKCODE, CURCODE, FORUNITPRICE, UNITPRICE, DISCRATE, BILLNO, "
                        "BILLDATE) VALUES ('V1', 'A', '%1', %2, %3, %4, 'PO000007', DATE '2018-03-01')")
             .arg(QLatin1String(C.LastCurrency))
             .arg(C.LastForPrice)
             .arg(C.LastPrice)
             .arg(C.LastDisc));
    Vnt->taLastPrice.Refresh();
    Responder.Clear();
    Window->BitBtnAdd->click();
    H.FieldByName("MCode")->SetAsString("V1");
    ASSERT_EQ(H.FieldByName("CurCode")->AsString(), "USD");
    H.FieldByName("CurRate")->SetAsFloat(8);
    bool Asked = false;
    ModalScript Script;
    Script.When<TfmVUnitPrice>([&](TfmVUnitPrice* D) {
      Asked = true;
      EXPECT_EQ(D->DBEditBillNo->text(), "PO000007");
      (C.ApplyLast ? D->BitBtnLastPrice : D->BitBtnDefaultPrice)->click();
    });
    L.Append();
    L.FieldByName("StockCode")->SetAsString("A");
    L.FieldByName("Qty")->SetAsFloat(2);
    EXPECT_TRUE(Asked);
    EXPECT_DOUBLE_EQ(L.FieldByName("ForUnitPrice")->AsFloat(), C.ForUnitPrice);
    EXPECT_DOUBLE_EQ(L.FieldByName("UnitPrice")->AsFloat(), C.UnitPrice);
    EXPECT_DOUBLE_EQ(L.FieldByName("ItemDisc")->AsFloat(), C.ItemDisc);
    L.Cancel();
    Responder.Answer(mrYes);
    Window->BitBtnCancel->click();
  }
}

}  // namespace
