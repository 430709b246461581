// The purchase order, vendor invoice, purchase return and stock adjustment
// print dialogs on the purchase company: ranges per dialog as a table
// (open bound, exchange, empty); what the pages show against the stored
// rows; layout files by language and format, the layout printed last kept
// for a missing file and the running total a layout file may carry; the
// designer behind the edit right; e-mail; direct printing to a PDF printer.

#include "reports/purchase_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>

#include "core/base/shared_routines.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/layout_file.h"
#include "platform/report/report_mail.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "reports/purchase_reports.h"
#include "reports/purchase_test_support.h"
#include "printing/report_registry.h"
#include "reports/report_test_support.h"
#include "reports/voucher_print.h"

namespace {

using report_test::AllLines;
using report_test::PdfPageLines;
using report_test::TextsOf;
using report_test::When;
using K = TPurchasePrintKind;

TEST(PurchasePrintRules, LayoutNamesLineAmountsAndMakers) {
  struct Case {
    K Kind;
    int Format;
    const char* Base;
  };
  const Case Cases[] = {{K::PurchaseOrder, 0, "Po_P"},   {K::PurchaseOrder, 2, "UserPo"},
                        {K::VendorInvoice, 1, "Vi_L"},   {K::PurchaseReturn, 2, "UserVr"},
                        {K::StockAdjustment, 0, "Sa_P"}, {K::StockAdjustment, 1, "Sa_L"},
                        {K::VendorInvoice, 3, ""},       {K::VendorInvoice, -1, ""}};
  for (const Case& C : Cases) EXPECT_EQ(PurchaseLayoutBase(C.Kind, C.Format), C.Base) << C.Base;
  // An adjustment line keeps its amount unrounded; the local amount is
  // rounded half away from zero.
  EXPECT_DOUBLE_EQ(AdjustmentLineAmount(1, 1.005), 1.005);
  EXPECT_DOUBLE_EQ(AdjustmentNetAmount(1, 1.005, 1), 1.01);
  EXPECT_DOUBLE_EQ(AdjustmentNetAmount(-2, 1.005, 1), -2.01);
  // The entry windows find the dialogs by class or component name.
  for (const char* Name : {"TDlgPurchaseOrder", "DlgPurchaseOrder", "TDlgVendorInvoice", "DlgVendorInvoice",
                           "TDlgPurchaseReturn", "DlgPurchaseReturn", "TDlgStockAdjustment", "DlgStockAdjustment"})
    EXPECT_NE(FindReportDialogMaker(Name), nullptr) << Name;
}

class PurchasePrint : public report_test::PurchaseCompany {
 protected:
  void SetUp() override {
    PurchaseCompany::SetUp();
    if (HasFatalFailure()) return;
    Exec("UPDATE Company SET EADD = '1 Harbour Road', TELNO = '2345 6789'");
    Exec("UPDATE Vi SET Remark = 'Deliver to the back door', CONTACT = 'Mr Lee' WHERE BillNo = 'VI0001'");
    Exec("UPDATE Client SET EAdd = '9 Dock Street' WHERE MCode = 'V01'");
    // A purchase order line of 0.25 less 10 %, and one without discount.
    Exec("INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Ename, Qty, Unit, UnitPrice, ForUnitPrice, ItemDisc, "
         "ShipedQty, Completed) VALUES ('PO4', 2, 'PO0004', 'B002', 'Quarter', 1, 'PCS', 0.25, 0.25, 10, 0, FALSE)");
    Exec("INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Ename, Qty, Unit, UnitPrice, ForUnitPrice, ItemDisc, "
         "ShipedQty, Completed) VALUES ('PO4', 3, 'PO0004', 'B002', 'Quarter', 1, 'PCS', 0.25, 0.25, 0, 0, FALSE)");
    Exec("INSERT INTO VrItem (SqNo, ITEMNO, BillNo, STOCKCODE, ENAME, QTY, Unit, UNITPRICE, FORUNITPRICE, ITEMDISC) "
         "VALUES ('PR1', 1, 'VR0001', 'B002', 'Bread back', 2, 'PCS', 10, 10, 0)");
    // Two adjustment notes; the second in another currency, its line's
    // item not on file.
    Exec("INSERT INTO Sa (SqNo, BillNo, BillDate, RefNo, Staff, JobCode, CurCode, CurRate, ItemTotal, ForItemTotal, "
         "TotalQty, Remark) VALUES ('SA1', 'SA0001', DATE '2018-03-05', 'COUNT1', 'S01', '', 'HKD', 1, 5.02, 5.025, "
         "3, 'Shelf count')");
    Exec("INSERT INTO Sa (SqNo, BillNo, BillDate, RefNo, Staff, JobCode, CurCode, CurRate, ItemTotal, ForItemTotal, "
         "TotalQty) VALUES ('SA2', 'SA0002', DATE '2018-03-20', 'COUNT2', 'S02', '', 'USD', 7.8, 15.6, 2, 1)");
    const char* Lines[][6] = {{"SA1", "SA0001", "1", "A001", "1.005", "1"},
                              {"SA1", "SA0001", "2", "B002", "2", "2"},
                              {"SA2", "SA0002", "1", "Z999", "2", "2"}};
    for (const auto& L : Lines)
      Exec(QStringLiteral("INSERT INTO SaItem (SqNo, ITEMNO, BillNo, MARKS, STOCKCODE, FORUNITPRICE, UNITPRICE, QTY, "
                          "Unit) VALUES ('%1', %2, '%3', '', '%4', %5, %5, %6, 'PCS')")
               .arg(L[0], L[2], L[1], L[3], L[4], L[5]));
    Exec("DELETE FROM Default");
    Exec("INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog, DefaultFormat) VALUES ('SHOP1', '', FALSE, '1')");
    Responder.Clear();
  }
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    LanguageCode = "English";
    PurchaseCompany::TearDown();
  }
  void Exec(const QString& S) {
    Dm->ExecSQL(Dm->dbKRV, S);
    if (Dm->taDefault.Active()) Dm->taDefault.Refresh();
  }
  QString UserFile(const QString& Name) { return Dm->Settings().DataFolder + QStringLiteral("Reports/") + Name; }
  QString Target(const char* Name) { return QString::fromStdString((F.Root / Name).string()); }
  // The range typed, the report run without output and its pages made.
  std::unique_ptr<TPageModel> Run(TPurchasePrintDialog& D, const QString& From, const QString& To) {
    D.wwDBLCFrom->SetValue(From);
    D.wwDBLCTo->SetValue(To);
    D.PrintReport(TReportSender::None);
    if (!D.quHeader.Active()) return nullptr;
    return D.ppReport1.Generate();
  }
  static std::vector<double> Numbers(const TPageModel& M, const char* Component) {
    std::vector<double> Out;
    for (const Variant& V : report_test::ValuesOf(M, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
    return Out;
  }
  std::unique_ptr<TPurchasePrintDialog> Make(K Kind) {
    switch (Kind) {
      case K::PurchaseOrder:
        return std::make_unique<TDlgPurchaseOrder>();
      case K::VendorInvoice:
        return std::make_unique<TDlgVendorInvoice>();
      case K::PurchaseReturn:
        return std::make_unique<TDlgPurchaseReturn>();
      case K::StockAdjustment:
        break;
    }
    return std::make_unique<TDlgStockAdjustment>();
  }
};

TEST_F(PurchasePrint, RangesOfEveryDialog) {
  struct Case {
    K Kind;
    const char* From;
    const char* To;
    std::vector<QString> Printed;  // empty: "NoData"
  };
  const Case Cases[] = {
      // Both empty: every document, each from a new page numbered 1.
      {K::PurchaseOrder, "", "", {"PO0001", "PO0002", "PO0003", "PO0004"}},
      {K::VendorInvoice, "", "", {"VI0001", "VI0002", "VI0003", "VI0004"}},
      {K::PurchaseReturn, "", "", {"VR0001"}},
      {K::StockAdjustment, "", "", {"SA0001", "SA0002"}},
      // From above To: exchanged.
      {K::VendorInvoice, "VI0004", "VI0002", {"VI0002", "VI0003", "VI0004"}},
      {K::PurchaseOrder, "PO0003", "PO0001", {"PO0001", "PO0002", "PO0003"}},
      // An empty To reaches the last number.
      {K::StockAdjustment, "SA0002", "", {"SA0002"}},
      // Nothing in the range.
      {K::VendorInvoice, "VI0005", "VI0009", {}},
      {K::PurchaseReturn, "VR0002", "", {}},
      {K::StockAdjustment, "SA0003", "SA0009", {}},
  };
  for (const Case& C : Cases) {
    const std::unique_ptr<TPurchasePrintDialog> D = Make(C.Kind);
    D->show();
    Responder.Clear();
    std::unique_ptr<TPageModel> M = Run(*D, C.From, C.To);
    if (C.Printed.empty()) {
      EXPECT_EQ(M, nullptr) << C.From;
      EXPECT_EQ(Responder.Keys(), QStringList{"NoData"}) << C.From;
      continue;
    }
    ASSERT_TRUE(M) << C.From;
    EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo"), QStringList(C.Printed.begin(), C.Printed.end())) << C.From;
    EXPECT_EQ(TextsOf(*M, "ppSystemVariablePage"), QStringList(C.Printed.size(), "1")) << C.From;
    EXPECT_TRUE(Responder.Keys().isEmpty());
    if (*C.To == 0) {
      EXPECT_EQ(D->PrintTo, QString(15, u'z'));
    }
  }
}

TEST_F(PurchasePrint, TheDialogStartsOnTheWindowsDocumentAndClosesWhatItOpened) {
  // Made while no window has the invoices open: the dialog opens the
  // table, and closing puts it away.
  ASSERT_FALSE(Vnt->taVi.Active());
  {
    TDlgVendorInvoice D;
    EXPECT_TRUE(D.CloseTable);
    EXPECT_EQ(D.windowTitle(), "Vendor Invoice");
    EXPECT_EQ(D.lblFormat->text(), "Format:");
    EXPECT_EQ(D.ModifyVoucherFormat1->text(), "&Modify Vendor Invoice Format");
    EXPECT_EQ(D.SendReportbyEMail1->text(), "&Send Vendor Invoice by E-Mail");
    EXPECT_EQ(D.CBFormat->currentIndex(), 1);  // the preferences' format
    EXPECT_EQ(D.CBFormat->currentText(), "Company Letter");
    D.show();
    D.close();
    EXPECT_FALSE(Vnt->taVi.Active());
    // Shown again, it opens the table again.
    D.show();
    EXPECT_TRUE(Vnt->taVi.Active());
    D.close();
    EXPECT_FALSE(Vnt->taVi.Active());
  }
  // The window's table open on a document: shown on it at every showing.
  Vnt->taVi.Open();
  ASSERT_TRUE(Vnt->taVi.Locate("BillNo", Variant(std::u16string(u"VI0003")), {}));
  Exec("UPDATE Default SET DefaultFormat = ''");
  TDlgVendorInvoice D;
  EXPECT_FALSE(D.CloseTable);
  EXPECT_EQ(D.CBFormat->currentIndex(), 0);
  D.show();
  EXPECT_EQ(D.wwDBLCFrom->text(), "VI0003");
  EXPECT_EQ(D.wwDBLCTo->text(), "VI0003");
  // Choosing From in the drop-down puts it into To.
  D.wwDBLCFrom->SetValue("VI0001");
  D.wwDBLCFromCloseUp();
  EXPECT_EQ(D.wwDBLCTo->text(), "VI0001");
  D.CBFormat->setCurrentIndex(2);
  D.close();
  EXPECT_TRUE(Vnt->taVi.Active());
  ASSERT_TRUE(Vnt->taVi.Locate("BillNo", Variant(std::u16string(u"VI0002")), {}));
  D.show();
  EXPECT_EQ(D.wwDBLCFrom->text(), "VI0002");
  EXPECT_EQ(D.CBFormat->currentIndex(), 2);  // the format stays
  // A change of language starts again from the first format.
  LangDispatcher().SetActiveLanguage(langSimplified);
  EXPECT_EQ(D.CBFormat->currentIndex(), 0);
}

TEST_F(PurchasePrint, VendorInvoiceFiguresAgainstTheStoredRows) {
  TDlgVendorInvoice D;
  D.show();
  std::unique_ptr<TPageModel> M = Run(D, "VI0001", "VI0002");
  ASSERT_TRUE(M);
  // The lines: quantity times price less the rounded line discount.
  EXPECT_EQ(Numbers(*M, "ppDBTextAmount"), (std::vector<double>{90, 10, 20, 26.28}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), (QStringList{"A001", "C003", "C003", "A001"}));
  // The header's amounts in the document's currency; tax type "C" leaves
  // the taxes out.
  const auto Stored = [this](const char* Sum, const char* BillNo) {
    return Figure(QStringLiteral("SELECT %1 FROM Vi WHERE BillNo = '%2'").arg(QLatin1String(Sum), QLatin1String(BillNo)));
  };
  const char* After = "ForItemTotal + ForDeliveryCost + ForSubCharge - ForDiscAmt1 - ForDiscAmt2";
  const std::vector<double> Balances = Numbers(*M, "ppDBTextForBalance");
  ASSERT_EQ(Balances.size(), 2u);
  EXPECT_DOUBLE_EQ(Balances[0], Stored((std::string(After) + " - ForDeposit").c_str(), "VI0001"));
  EXPECT_DOUBLE_EQ(Balances[0], 88);
  EXPECT_DOUBLE_EQ(Balances[1], 21.28);
  EXPECT_DOUBLE_EQ(Numbers(*M, "ppDBTextForAmtAfterDisc")[0], Stored(After, "VI0001"));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBalanceWord").value(0), AmountInEnglishWords(88));
  // The letterhead, vendor, currency and remark.
  EXPECT_EQ(TextsOf(*M, "ppDBTextCompany"), (QStringList{"Shop One", "Shop One"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextVendorName"), (QStringList{"Vendor One", "Vendor Two"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextCurName"), (QStringList{"Hong Kong Dollar", "US Dollar"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillDate").value(0), "2018-03-05");
  EXPECT_EQ(TextsOf(*M, "ppDBMemoRemark").value(0), "Deliver to the back door");

  // Tax type "T" adds both taxes; the words follow the interface language
  // at print time.
  CompanyTaxType = "T";
  LangDispatcher().SetActiveLanguage(langTraditional);
  LanguageCode = "BIG5";
  M = Run(D, "VI0001", "VI0001");
  ASSERT_TRUE(M);
  EXPECT_EQ(Numbers(*M, "ppDBTextForBalance"), std::vector<double>{95});
  EXPECT_EQ(TextsOf(*M, "ppDBTextBalanceWord"), QStringList{AmountInChineseTraditional(95)});
  CompanyTaxType = "C";
}

TEST_F(PurchasePrint, OrderReturnAndAdjustmentLines) {
  TDlgPurchaseOrder Po;
  Po.show();
  std::unique_ptr<TPageModel> M = Run(Po, "PO0004", "PO0004");
  ASSERT_TRUE(M);
  // 0.25 less 10 %: discount 0.03 (0.025 away from zero), amount 0.22;
  // without a discount 0.25.
  EXPECT_EQ(Numbers(*M, "ppDBTextAmount"), (std::vector<double>{10, 0.22, 0.25}));

  TDlgPurchaseReturn Vr;
  Vr.show();
  M = Run(Vr, "VR0001", "VR0001");
  ASSERT_TRUE(M);
  EXPECT_EQ(Numbers(*M, "ppDBTextAmount"), std::vector<double>{20});
  EXPECT_EQ(TextsOf(*M, "ppDBTextVendorName"), QStringList{"Vendor One"});

  TDlgStockAdjustment Sa;
  Sa.show();
  M = Run(Sa, "", "");
  ASSERT_TRUE(M);
  EXPECT_EQ(Numbers(*M, "ppDBTextAmount"), (std::vector<double>{1.005, 4, 4}));
  // The local amount at the note's rate, rounded: 1.005 -> 1.01; 4 x 7.8.
  EXPECT_EQ(Numbers(*M, "ppDBTextNetItemAmt"), (std::vector<double>{1.01, 4, 31.2}));
  // An item not on file prints with an empty name.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockName"), (QStringList{"Apple Juice", "Brown Bread", ""}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextRefNo"), (QStringList{"COUNT1", "COUNT2"}));
  EXPECT_TRUE(TextsOf(*M, "ppDBTextVendorName").isEmpty());
}

TEST_F(PurchasePrint, LayoutFilesByLanguageAndFormat) {
  TDlgVendorInvoice D;
  D.show();
  // A company-letter file carrying the running total where it shows.
  {
    TDlgVendorInvoice Maker;
    Maker.LoadFormat();
    auto* Title = Maker.ppReport1.Find<TReportLabel>("ppLabelTitle");
    Title->CaptionKey.clear();
    Title->Caption = "Letter file";
    Maker.ppReport1.Find<TReportVariable>("ppVariable1")->Visible = true;
    QDir().mkpath(QFileInfo(UserFile("EVi_L.RTM")).path());
    WriteLayoutFile(Maker.ppReport1.Layout(), UserFile("EVi_L.RTM"));
  }
  ASSERT_EQ(D.CBFormat->currentIndex(), 1);
  std::unique_ptr<TPageModel> M = Run(D, "VI0001", "VI0002");
  ASSERT_TRUE(M);
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("EVi_L.RTM"));
  EXPECT_TRUE(AllLines(*M).join("\n").contains("Letter file"));
  // The line amounts per bill, counted afresh for each.
  EXPECT_EQ(Numbers(*M, "ppVariable1"), (std::vector<double>{120, 26.28}));

  // "User Defined Format" has no file: the layout printed last stays.
  D.CBFormat->setCurrentIndex(2);
  M = Run(D, "VI0001", "VI0001");
  ASSERT_TRUE(M);
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("EUserVi.RTM"));
  EXPECT_TRUE(AllLines(*M).join("\n").contains("Letter file"));

  // Another language has no file: the built-in layout in that language.
  struct Case {
    int Lang;
    const char* Code;
    int Format;
    const char* File;
  };
  const Case Cases[] = {{langSimplified, "GB", 0, "SVi_P.RTM"},
                        {langTraditional, "BIG5", 2, "CUserVi.RTM"},
                        {langEnglish, "English", 1, "EVi_L.RTM"}};
  for (const Case& C : Cases) {
    LangDispatcher().SetActiveLanguage(C.Lang);
    LanguageCode = C.Code;
    D.CBFormat->setCurrentIndex(C.Format);
    M = Run(D, "VI0001", "VI0001");
    ASSERT_TRUE(M);
    EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile(C.File));
    EXPECT_EQ(AllLines(*M).join("\n").contains("Letter file"), C.Lang == langEnglish) << C.File;
    EXPECT_EQ(TextsOf(*M, "ppLabelTitle").value(0).contains("Letter file"), C.Lang == langEnglish);
  }
  // The purchase order's computer form in Simplified Chinese.
  TDlgPurchaseOrder Po;
  Po.show();
  LanguageCode = "GB";
  Po.CBFormat->setCurrentIndex(0);
  Po.LoadFormat();
  EXPECT_EQ(Po.ppReport1.TemplateFileName, UserFile("SPo_P.RTM"));
}

TEST_F(PurchasePrint, DesignerNeedsTheEditRightAndPrintingWritesNothing) {
  AddUser("CLERK", {{12000, true, true, false, false}, {13000, true, false, true, false}});
  UserId = "CLERK";
  TDlgVendorInvoice Vi;
  TDlgStockAdjustment Sa;
  int Opened = 0;
  Vi.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  Sa.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  EXPECT_FALSE(Vi.ModifyVoucherFormat1Click());
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  EXPECT_EQ(Opened, 0);
  EXPECT_TRUE(Sa.ModifyVoucherFormat1Click());
  EXPECT_EQ(Opened, 1);
  EXPECT_EQ(Sa.ppReport1.TemplateFileName, UserFile("ESa_L.RTM"));

  const auto Snapshot = [this] {
    QStringList Out;
    for (const char* T : {"Po", "PoItem", "Vi", "ViItem", "Vr", "VrItem", "Sa", "SaItem", "StockJnl", "Stock"})
      ledger_check::ReadRows(*Dm, (std::string("SELECT * FROM ") + T).c_str(), [&](TDataSet& Q) {
        for (int I = 0; I < Q.Fields().Count(); ++I) Out << Q.Fields()[I]->AsString();
      });
    return Out;
  };
  const QStringList Before = Snapshot();
  UserId = "ADMIN";
  for (K Kind : {K::PurchaseOrder, K::VendorInvoice, K::PurchaseReturn, K::StockAdjustment}) {
    const std::unique_ptr<TPurchasePrintDialog> D = Make(Kind);
    D->show();
    EXPECT_TRUE(Run(*D, "", ""));
  }
  EXPECT_EQ(Snapshot(), Before);
}

TEST_F(PurchasePrint, EMailSendsTheDocumentInTheSettingsFormat) {
  F.Profile.SetSection("Report");
  F.Profile.SetEntry("EMailReportFormat");
  F.Profile.SetText("PDF");
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  TDlgVendorInvoice D;
  D.show();
  D.wwDBLCFrom->SetValue("VI0002");
  D.wwDBLCTo->SetValue("VI0002");
  D.SendReportbyEMail1Click();
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Sent[0].Subject, "Vendor Invoice");
  ASSERT_EQ(Sent[0].Attachments, QStringList{TempPath + "Vendor Invoice.pdf"});
  const QString Page = PdfPageLines(Sent[0].Attachments[0], 1).join("\n");
  for (const char* Part : {"VI0002", "Vendor Two", "26.28", "21.28"})
    EXPECT_TRUE(Page.contains(Part)) << Part << "\n" << Page.toStdString();
  EXPECT_FALSE(D.ppReport1.Settings().OpenFile);

  // An empty range sends nothing.
  D.wwDBLCFrom->SetValue("VI0007");
  D.wwDBLCTo->SetValue("VI0008");
  D.SendReportbyEMail1Click();
  EXPECT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

TEST_F(PurchasePrint, DirectPrintGoesToThePrinter) {
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  // As an entry window does after a save: the dialog made by its name,
  // the range set on the saved document, the Print action invoked.
  const TReportDialogMaker* Maker = FindReportDialogMaker("DlgVendorInvoice");
  ASSERT_NE(Maker, nullptr);
  std::unique_ptr<TForm> Made = (*Maker)();
  for (const char* Name : {"wwDBLCFrom", "wwDBLCTo"})
    Made->findChild<TDBLookupCombo*>(Name)->SetValue("VI0001");
  const QString Pdf = Target("vi.pdf");
  bool Came = false;
  When([] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
       [&] {
         auto* P = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
         Came = true;
         auto* Printers = P->findChild<QComboBox*>("printers");
         Printers->setCurrentIndex(Printers->count() - 1);
         P->findChild<QLineEdit*>("filename")->setText(Pdf);
         P->accept();
       });
  QMetaObject::invokeMethod(Made.get(), "Print");
  EXPECT_TRUE(Came);
  EXPECT_FALSE(Made->isVisible());
  EXPECT_TRUE(Made->findChild<QPushButton*>("BitBtnPrint")->isEnabled());
  const QString Page = PdfPageLines(Pdf, 1).join("\n");
  for (const char* Part : {"Shop One", "1 Harbour Road", "Vendor Invoice", "Vendor One", "9 Dock Street", "VI0001",
                           "2018-03-05", "Hong Kong Dollar", "A001", "C003", "90.00", "88.00",
                           "Deliver to the back door"})
    EXPECT_TRUE(Page.contains(Part)) << Part << "\n" << Page.toStdString();
  EXPECT_TRUE(Page.contains(AmountInEnglishWords(88).left(20))) << Page.toStdString();
}

// Pictures of the four dialogs in the three languages and page 1 of each
// built-in layout, for a person to look at.
TEST_F(PurchasePrint, Pictures) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Codes[] = {"English", "BIG5", "GB"};
  const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
  for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
    LangDispatcher().SetActiveLanguage(Lang);
    LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
    for (K Kind : {K::PurchaseOrder, K::VendorInvoice, K::PurchaseReturn, K::StockAdjustment}) {
      const std::unique_ptr<TPurchasePrintDialog> D = Make(Kind);
      D->show();
      const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix[Lang - 1];
      company_test::SaveWindowPicture(D.get(), Stem + ".png");
      std::unique_ptr<TPageModel> M = Run(*D, "", "");
      ASSERT_TRUE(M);
      // Every caption of the built-in layout has its text.
      for (const QString& Line : AllLines(*M))
        EXPECT_FALSE(Line.contains(QRegularExpression("\\brl[A-Z]"))) << Line.toStdString();
      const QString Pdf = Stem + ".pdf";
      D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
      report_test::RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Pdf, Stem + "_page1"});
      EXPECT_TRUE(QFile::exists(Stem + "_page1.png")) << Stem.toStdString();
      QFile::remove(Pdf);
    }
  }
}

}  // namespace
