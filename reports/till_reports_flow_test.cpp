// A till's day as a cashier and the shop's manager live it: memos rung up
// at the till and printed after each sale (one printed again with F10 and
// previewed with F9, one voided, one left owing and paid later at the
// payment screen, whose receipt prints too), then the
// four till reports opened from the main window's Report Center, their
// figures checked against plain SQL over the company and the books.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <fstream>
#include <map>

#include "core/company_test_support.h"
#include "core/main_form.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "pos/cash_payment_form.h"
#include "pos/memo_test_support.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"
#include "reports/report_index.h"
#include "reports/report_test_support.h"
#include "reports/till_reports.h"
#include "reports/flow_test_support.h"

namespace {

using company_test::ModalScript;

class TillDay : public memo_test::MemoCompany {
 protected:
  void SetUp() override {
    MemoCompany::SetUp();
    if (HasFatalFailure()) return;
    UserId = QStringLiteral("ADMIN");
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    TillId = QStringLiteral("1");
    std::ofstream(F.Program / "krv") << "";
    Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1), ('USD', 'Dollar', 7.8)");
    Exec("UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD'");
    Exec("UPDATE cmconfig SET CurrentShift = 1, UseWorkingDate = TRUE, DisablePrinting = FALSE");
    // Every print goes through the print dialog, which sends it to a file.
    Exec("INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', TRUE)");
    Pos->taCMSetup.Refresh();
    Dialogs = std::make_unique<TTenderDialogs>();
    SetTillPrinter(nullptr);
    SetReceiptPrinter(nullptr);
  }
  void TearDown() override {
    Main.reset();
    Till.reset();
    Payments.reset();
    Dialogs.reset();
    TillId.clear();
    LanguageCode.clear();
    MemoCompany::TearDown();
  }

  // Answers the screen's working-date questions for 15 March 2018.
  template <class Screen>
  void Show(Screen& S) {
    report_test::ShowOnWorkingDay(S, *Pos, Responder, EncodeDate(2018, 3, 15));
  }
  void Key(QWidget* Screen, int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* At = Screen->focusWidget() ? Screen->focusWidget() : Screen;
    ui_test::SendKey(At, K, Mods, K == Qt::Key_Return ? QStringLiteral("\r") : QString());
  }
  void ScanIn(const QString& Code, double Qty) {
    Till->EditQty->SetValue(Qty);
    Till->EditInput->setFocus();
    Till->EditInput->setText(Code);
    ui_test::SendKey(Till->EditInput, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  }
  // The print dialog that comes after a save, sent to the next PDF file.
  void PrintedTo(ModalScript& Script, const QString& Pdf) {
    Script.When<QPrintDialog>([Pdf](QPrintDialog* D) {
      auto* Printers = D->findChild<QComboBox*>("printers");
      Printers->setCurrentIndex(Printers->count() - 1);
      D->findChild<QLineEdit*>("filename")->setText(Pdf);
      D->accept();
    });
  }
  QString NextPdf() { return company_test::Q(F.Temp) + QStringLiteral("print%1.pdf").arg(++Printed); }
  // Cash for the whole balance through F2, and the memo printed.
  QString PayCashAndPrint() {
    const double Due = Cm("ForBalance");
    const QString Pdf = NextPdf();
    ModalScript Script;
    Script.When<TfmCash>([&](TfmCash* D) {
      D->EditPaid->SetValue(Due);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    PrintedTo(Script, Pdf);
    Key(Till.get(), Qt::Key_F2);
    EXPECT_TRUE(Script.Done());
    EXPECT_EQ(Pos->taCm.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
    return Pdf;
  }
  // The PDF's first page holds each of the texts.
  static void ExpectPage(const QString& Pdf, const QStringList& Texts) {
    ASSERT_TRUE(QFile::exists(Pdf)) << Pdf.toStdString();
    const QString Page = report_test::PdfPageLines(Pdf, 1).join("\n");
    for (const QString& T : Texts) EXPECT_TRUE(Page.contains(T)) << T.toStdString() << "\n" << Page.toStdString();
  }

  // A till report opened from the Report Center on the day, generated.
  template <class Dialog>
  std::unique_ptr<TPageModel> FromReportCenter(const char* Command) {
    std::unique_ptr<TPageModel> Model;
    ModalScript Script;
    Script.When<Dialog>([&](Dialog* D) {
      D->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 15));
      D->wwDBDTToDate->SetDate(EncodeDate(2018, 3, 15));
      D->PrintReport(TReportSender::None);
      Model = D->ppReport1.Generate();
      D->reject();
    });
    Main->RunCommand(QString::fromLatin1(Command));
    EXPECT_TRUE(Script.Done()) << Command;
    return Model;
  }
  double Sum(const QString& Sql) { return Value(Sql); }
  static double First(const TPageModel& M, const char* Component) {
    const std::vector<Variant> V = report_test::ValuesOf(M, Component);
    return V.empty() || V[0].IsNullOrEmpty() ? 0 : V[0].AsDouble();
  }

  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TfmCM> Till;
  std::unique_ptr<TfmCashPayment> Payments;
  std::unique_ptr<TMainForm> Main;
  int Printed = 0;
};

TEST_F(TillDay, MemosPrintedAtTheTillAndTheFourTillReportsFromTheReportCenter) {
  Till = std::make_unique<TfmCM>(*Dm, *Pos);
  Show(*Till);

  // A paid memo: the page that comes out of the printer holds the sale.
  ScanIn("P1", 2);
  ScanIn("W1", 1);
  const QString FirstPrint = PayCashAndPrint();
  const QString PaidNo = CmText("BillNo");
  ExpectPage(FirstPrint, {"Shop One", PaidNo, "2018", "ADMIN", "Pen", "Frame", "40.00", "CASH"});
  ExpectSound();
  // F10 prints the current memo again, F9 previews it.
  {
    const QString Again = NextPdf();
    ModalScript Script;
    PrintedTo(Script, Again);
    Key(Till.get(), Qt::Key_F10);
    EXPECT_TRUE(Script.Done());
    ExpectPage(Again, {PaidNo, "Pen", "Frame"});
  }
  {
    QStringList Previewed;
    ModalScript Script;
    report_test::WhenPreviewMade(Script, [&](TfmReportPreview* P) {
      Previewed = report_test::AllLines(*P->Model());
      P->close();
    });
    Key(Till.get(), Qt::Key_F9);
    EXPECT_TRUE(Script.Done());
    EXPECT_TRUE(Previewed.join("\n").contains(PaidNo)) << Previewed.join("\n").toStdString();
  }

  // A memo voided after it was printed.
  ScanIn("M1", 3);
  const QString Second = PayCashAndPrint();
  const QString Voided = CmText("BillNo");
  ExpectPage(Second, {Voided, "Paper"});
  report_test::VoidAtTill(*Till, Responder, Voided);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM cm WHERE Void = TRUE AND BillNo = '%1'").arg(Voided)), 1);
  ExpectSound();

  // A memo saved owing its whole amount, printed all the same.
  ScanIn("P1", 3);
  const double Owed = Cm("ForBalance");
  ASSERT_GT(Owed, 0);
  {
    const QString Pdf = NextPdf();
    ModalScript Script;
    PrintedTo(Script, Pdf);
    Responder.Clear();
    Responder.Answer(mrYes);  // "HaveBal"
    Till->BitBtnSaveClick();
    EXPECT_TRUE(Script.Done());
    ASSERT_EQ(Pos->taCm.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
    EXPECT_EQ(Responder.Keys(), QStringList{"HaveBal"});
    ExpectPage(Pdf, {CmText("BillNo"), "Pen"});
  }
  const QString OwedNo = CmText("BillNo");
  ExpectSound();
  Till->close();
  Till.reset();

  // The Report Center, while the memo is still owed.
  RegisterReportCommands();
  Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                     QString::fromStdString(F.Data.string()));
  {
    auto M = FromReportCenter<TdlgUnpaidSalesMemo>("OutstandingSalesMemoReport1");
    ASSERT_TRUE(M);
    EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextBillNo"), QStringList{OwedNo});
    EXPECT_NEAR(report_test::ValuesOf(*M, "ppDBTextForBalance").at(0).AsDouble(), Owed, 1e-6);
  }

  // Paid at the payment screen; the receipt prints after the save.
  Payments = std::make_unique<TfmCashPayment>(*Dm, *Pos);
  Show(*Payments);
  Key(Payments.get(), Qt::Key_F2);
  ASSERT_EQ(Pos->taCMP.State(), dsInsert);
  ASSERT_TRUE(Payments->ChooseMemo(OwedNo));
  const QString Receipt = NextPdf();
  {
    ModalScript Script;
    Script.When<TfmCash>([&](TfmCash* D) {
      D->EditPaid->SetValue(Owed);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    PrintedTo(Script, Receipt);
    Key(Payments.get(), Qt::Key_F2);
    EXPECT_TRUE(Script.Done());
  }
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  const QString Voucher = Pos->taCMP.FieldByName("JnlNo")->AsString();
  ExpectPage(Receipt, {Voucher, OwedNo});
  Payments->close();
  Payments.reset();
  ExpectSound();

  const QString Day = QStringLiteral("DATE '2018-03-15'");
  const QString Memos = QStringLiteral("FROM cm WHERE TillId = '1' AND BillDate = ") + Day;
  // The daily closing summary of this till.
  {
    auto M = FromReportCenter<TdlgDailySalesRpt>("DailySalesSummaryReport1");
    ASSERT_TRUE(M);
    EXPECT_EQ(First(*M, "ppDBTextCountInvoiceTotal"), 2);
    EXPECT_NEAR(First(*M, "ppDBTextInvoiceTotal"), Sum("SELECT Sum(ItemTotal) " + Memos + " AND Void = FALSE"), 1e-6);
    EXPECT_NEAR(First(*M, "ppDBTextNetTotalSales"),
                Sum("SELECT Sum(ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt) " + Memos + " AND Void = FALSE"), 1e-6);
    EXPECT_NEAR(First(*M, "ppDBTextTotalPayment"), Sum("SELECT Sum(Deposit) " + Memos + " AND Void = FALSE"), 1e-6);
    EXPECT_EQ(First(*M, "ppDBTextCountVoidInvoice"), 1);
    EXPECT_NEAR(First(*M, "ppDBTextVoidInvoice"), Sum("SELECT Sum(ItemTotal) " + Memos + " AND Void = TRUE"), 1e-6);
    EXPECT_EQ(First(*M, "ppDBTextCountVoucherPayment"), 1);
    EXPECT_NEAR(First(*M, "ppDBTextVoucherPayment"), Owed, 1e-6);
    // The cash taken: the paid memo's and the voucher's, not the void one's.
    const double Cash = Sum("SELECT Sum(p.ForPaidAmt) FROM cmpaid p, cm m WHERE p.SqNo = m.SqNo AND m.Void = FALSE "
                            "AND p.CardType = 'CASH' AND m.BillDate = " + Day) +
                        Sum("SELECT Sum(PayAmt) FROM cmp WHERE JnlDate = " + Day);
    EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextPaidByName"), QStringList{"CASH"});
    EXPECT_NEAR(report_test::ValuesOf(*M, "ppDBTextPaymentAmt").at(0).AsDouble(), Cash, 1e-6);
  }
  // Every memo that is not void, with its lines.
  {
    auto M = FromReportCenter<TdlgDailySalesDetailRpt>("DailySalesDetailReport1");
    ASSERT_TRUE(M);
    EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextBillNo"), (QStringList{PaidNo, OwedNo}));
    EXPECT_NEAR(First(*M, "ppDBCalcTotalSales"), Sum("SELECT Sum(ItemTotal) " + Memos + " AND Void = FALSE"), 1e-6);
    EXPECT_NEAR(First(*M, "ppDBCalcTotalQuantity"), Sum("SELECT Sum(TotalQty) " + Memos + " AND Void = FALSE"), 1e-6);
  }
  // The memo payment voucher.
  {
    auto M = FromReportCenter<TdlgCashPaymentDetail>("SalesMemoPaymentDetailReport1");
    ASSERT_TRUE(M);
    EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextJnlNo"), QStringList{Voucher});
    EXPECT_NEAR(First(*M, "ppDBCalcTotalPayment"), Sum("SELECT Sum(PayAmt) FROM cmp WHERE JnlDate = " + Day), 1e-6);
    EXPECT_NEAR(First(*M, "ppDBTextForCMBalance"), Owed, 1e-6);
    EXPECT_NEAR(First(*M, "ppDBTextBalance"), 0, 1e-6);
  }
  // Nothing is owed any more: the report still prints, empty.
  {
    auto M = FromReportCenter<TdlgUnpaidSalesMemo>("OutstandingSalesMemoReport1");
    ASSERT_TRUE(M);
    EXPECT_TRUE(report_test::TextsOf(*M, "ppDBTextBillNo").isEmpty());
  }
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  ExpectSound();
}

}  // namespace
