// Printing from the till and the payment screen as a cashier and a
// manager do it, through the real screens and dialogs: "&Print" on a
// range of memos, printed to a PDF file, previewed to the last memo and
// sent by e-mail to the desktop's mail command; the receipt dialog over
// an empty range; F8 refused without the right to change report formats,
// and with it the designer's change printed by the next F10.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>

#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "platform/mail/mail_test_support.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_test_tools.h"
#include "platform/report_designer/design_document.h"
#include "platform/report_designer/report_designer.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/ui_test_support.h"
#include "pos/cash_memo_dialog.h"
#include "pos/cash_pay_dialog.h"
#include "pos/cash_payment_form.h"
#include "pos/memo_test_support.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"
#include "reports/flow_test_support.h"

namespace {

using company_test::ModalScript;

class MemoPrintFlow : public memo_test::MemoCompany {
 protected:
  void SetUp() override {
    MemoCompany::SetUp();
    if (HasFatalFailure()) return;
    UserId = QStringLiteral("ADMIN");
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    TillId = QStringLiteral("1");
    Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1)");
    Exec("UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD'");
    // Saving prints nothing here: what the dialogs print is the subject.
    Exec("UPDATE cmconfig SET CurrentShift = 1, UseWorkingDate = TRUE, DisablePrinting = TRUE");
    Exec("INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', TRUE)");
    // The memos CM000100 to CM000120 of an earlier day, written out of
    // number order.
    for (int I = 120; I >= 100; --I) {
      const QString No = QStringLiteral("CM000%1").arg(I);
      const QString Sq = QStringLiteral("'SQ%1'").arg(I);
      Exec(QStringLiteral("INSERT INTO CM (SqNo, BillNo, BillDate, BillTime, TillId, Shift, CurCode, CurRate, Void, "
                          "Hold, Status, TotalQty, ItemTotal, ForItemTotal, Deposit, ForDeposit, Paid, ForPaid) VALUES "
                          "(%1, '%2', DATE '2018-03-14', TIME '10:00:00', '1', 1, 'HKD', 1, FALSE, FALSE, 'P', 1, "
                          "10, 10, 10, 10, 10, 10)")
               .arg(Sq, No));
      Exec(QStringLiteral("INSERT INTO CMItem (SqNo, ItemNo, BillNo, StockCode, ForUnitPrice, UnitPrice, Qty, Unit, "
                          "ItemDisc, ForItemDiscAmt, ItemDiscAmt, CostPrice, TotalCost, Void) VALUES (%1, 1, '%2', "
                          "'P1', 10, 10, 1, 'PCS', 0, 0, 0, 6, 6, FALSE)")
               .arg(Sq, No));
      Exec(QStringLiteral("INSERT INTO CMPaid (SqNo, ItemNo, BillNo, CardType, CurCode, CurRate, PaidAmt, ForPaidAmt) "
                          "VALUES (%1, 1, '%2', 'CASH', 'HKD', 1, 10, 10)")
               .arg(Sq, No));
    }
    Pos->taCMSetup.Refresh();
    Dialogs = std::make_unique<TTenderDialogs>();
    SetTillPrinter(nullptr);
    SetReceiptPrinter(nullptr);
  }
  void TearDown() override {
    Till.reset();
    Payments.reset();
    Dialogs.reset();
    TillId.clear();
    LanguageCode.clear();
    MemoCompany::TearDown();
  }

  void Key(QWidget* Screen, int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* At = Screen->focusWidget() ? Screen->focusWidget() : Screen;
    ui_test::SendKey(At, K, Mods, K == Qt::Key_Return ? QStringLiteral("\r") : QString());
  }
  // A key of the program's settings file.
  void SetSetting(const char* Section, const char* Key, const QString& Value) {
    F.Profile.SetSection(QString::fromLatin1(Section));
    F.Profile.SetEntry(QString::fromLatin1(Key));
    F.Profile.SetText(Value);
  }
  QString Pdf(const char* Name) { return company_test::Q(F.Temp) + QString::fromLatin1(Name); }
  // Adds to Script the print dialog that sends the print to File.
  static void PrintedTo(ModalScript& Script, const QString& File) {
    Script.When<QPrintDialog>([File](QPrintDialog* D) {
      auto* Printers = D->findChild<QComboBox*>("printers");
      Printers->setCurrentIndex(Printers->count() - 1);
      D->findChild<QLineEdit*>("filename")->setText(File);
      D->accept();
    });
  }
  // The memo numbers of a PDF's text, in the order they print.
  static QStringList MemoNumbers(const QString& File) {
    static const QRegularExpression Number(QStringLiteral("CM\\d{6}"));
    QStringList Out;
    const QString Text =
        report_test::RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")});
    for (auto It = Number.globalMatch(Text); It.hasNext();) Out << It.next().captured();
    return Out;
  }

  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TfmCM> Till;
  std::unique_ptr<TfmCashPayment> Payments;
};

TEST_F(MemoPrintFlow, PrintSendAndRedesignFromTheTillAndThePaymentScreen) {
  mail_test::StandInCommand Mail(F.Root / "mail");
  SetSetting("Mail", "Command", Mail.Program());
  SetSetting("Report", "EMailReportFormat", QStringLiteral("PDF"));

  // A sale at the till: the memo the dialog starts on.
  Till = std::make_unique<TfmCM>(*Dm, *Pos);
  report_test::ShowOnWorkingDay(*Till, *Pos, Responder, EncodeDate(2018, 3, 15));
  if (HasFatalFailure()) return;
  Till->EditQty->SetValue(1);
  Till->EditInput->setFocus();
  Till->EditInput->setText(QStringLiteral("P1"));
  Key(Till.get(), Qt::Key_Return);
  {
    ModalScript Script;
    Script.When<TfmCash>([&](TfmCash* D) {
      D->EditPaid->SetValue(Cm("ForBalance"));
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    Key(Till.get(), Qt::Key_F2);
    ASSERT_TRUE(Script.Done());
  }
  ASSERT_EQ(Pos->taCm.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  const QString Sold = CmText("BillNo");

  // "&Print": the memo dialog on the current memo; a range typed the wrong
  // way round prints its 21 memos in number order, one page each; an
  // empty "To:" previews to the last memo; the e-mail hands the desktop's
  // mail command a PDF named after the caption.
  QStringList StartedOn, ToTheLast;
  const QString Range = Pdf("range.pdf");
  {
    ModalScript Script;
    Script.When<TDlgCashMemo>([&](TDlgCashMemo* D) {
      StartedOn = {D->wwDBLCFrom->text(), D->wwDBLCTo->text()};
      D->wwDBLCFrom->SetValue("CM000120");
      D->wwDBLCTo->SetValue("CM000100");
      {
        ModalScript Print;
        PrintedTo(Print, Range);
        D->BitBtnPrint->click();
        EXPECT_TRUE(Print.Done());
      }
      D->wwDBLCFrom->SetValue("CM000110");
      D->wwDBLCTo->SetValue("");
      {
        ModalScript Preview;
        report_test::WhenPreviewMade(Preview, [&](TfmReportPreview* P) {
          ToTheLast = report_test::TextsOf(*P->Model(), "ppDBTextBillNo");
          P->close();
        });
        D->BitBtnPreview->click();
        EXPECT_TRUE(Preview.Done());
      }
      D->wwDBLCFrom->SetValue(Sold);
      D->wwDBLCTo->SetValue(Sold);
      D->SendReportbyEMail1->trigger();
      D->reject();
    });
    Till->BitBtnPrint->click();
    ASSERT_TRUE(Script.Done());
  }
  EXPECT_EQ(StartedOn, (QStringList{Sold, Sold}));
  QStringList TwentyOne;
  for (int I = 100; I <= 120; ++I) TwentyOne << QStringLiteral("CM000%1").arg(I);
  EXPECT_EQ(MemoNumbers(Range), TwentyOne);
  EXPECT_EQ(report_test::PdfInfo(Range, "Pages"), "21");
  QStringList FromCM000110;
  for (const QString& No : TwentyOne.mid(10) + QStringList{Sold})
    if (No >= QLatin1String("CM000110")) FromCM000110 << No;
  FromCM000110.sort();
  EXPECT_EQ(ToTheLast, FromCM000110);
  ASSERT_TRUE(Mail.Ran());
  const QStringList Args = Mail.Arguments();
  EXPECT_EQ(Args.mid(Args.indexOf(QStringLiteral("--subject")), 2), (QStringList{"--subject", "Cash Memo"}));
  EXPECT_EQ(Args.mid(Args.indexOf(QStringLiteral("--attach")), 2), (QStringList{"--attach", TempPath + "Cash Memo.pdf"}));
  EXPECT_TRUE(Mail.Attached(1).startsWith("%PDF"));

  // The payment screen's "&Print" over receipts that are not there.
  Payments = std::make_unique<TfmCashPayment>(*Dm, *Pos);
  report_test::ShowOnWorkingDay(*Payments, *Pos, Responder, EncodeDate(2018, 3, 15));
  if (HasFatalFailure()) return;
  {
    ModalScript Script;
    Script.When<TDlgCashPay>([&](TDlgCashPay* D) {
      D->wwDBLCFrom->SetValue("X0001");
      D->wwDBLCTo->SetValue("X0009");
      D->BitBtnPrint->click();
      EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
      EXPECT_TRUE(D->BitBtnPrint->isEnabled());
      D->reject();
    });
    Payments->BitBtnPrint->click();
    ASSERT_TRUE(Script.Done());
  }
  Payments->close();
  Payments.reset();
  Responder.Clear();

  // F8 at the till: refused to a clerk who may not change report formats.
  AddUser("CLERK", {{11100, true, true, false, false}});
  UserId = QStringLiteral("CLERK");
  Till->activateWindow();
  Key(Till.get(), Qt::Key_F8);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  EXPECT_FALSE(QFile::exists(Dm->Settings().DataFolder + "Reports/ECM_P.RTM"));

  // A manager changes the memo's title in the designer and saves; the next
  // F10 prints the saved layout.
  AddUser("MANAGER", {{11100, true, false, true, false}});
  UserId = QStringLiteral("MANAGER");
  Responder.Clear();
  {
    ModalScript Script;
    Script.When<TfmReportDesigner>([](TfmReportDesigner* D) {
      D->Document().SetProperty("ppLabelTitle", "Caption", "Thank you");
      D->Document().Save();
      D->close();
    });
    Key(Till.get(), Qt::Key_F8);
    ASSERT_TRUE(Script.Done());
  }
  EXPECT_TRUE(QFile::exists(Dm->Settings().DataFolder + "Reports/ECM_P.RTM"));
  const QString Again = Pdf("again.pdf");
  {
    ModalScript Script;
    PrintedTo(Script, Again);
    Key(Till.get(), Qt::Key_F10);
    ASSERT_TRUE(Script.Done());
  }
  const QString Page = report_test::PdfPageLines(Again, 1).join("\n");
  EXPECT_TRUE(Page.contains("Thank you")) << Page.toStdString();
  EXPECT_TRUE(Page.contains(Sold)) << Page.toStdString();
  EXPECT_FALSE(Page.contains("Cash Memo")) << Page.toStdString();
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  Till->close();
}

}  // namespace
