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
#include <QLocale>
#include <fstream>
#include <map>

#include "core/company/company_test_support.h"
#include "shell/caps_edit.h"
#include "core/base/command_registry.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "pos/preferences_form.h"
#include "platform/mail/mail_test_support.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "pos/cash_payment_form.h"
#include "pos/memo_test_support.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"
#include "printing/report_registry.h"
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

  // ---- The driven day of two tills

  // A key of the program's settings file.
  void SetSetting(const char* Section, const char* Key, const QString& Value) {
    F.Profile.SetSection(QString::fromLatin1(Section));
    F.Profile.SetEntry(QString::fromLatin1(Key));
    F.Profile.SetText(Value);
  }

  // This terminal's till number, typed into the preferences window that
  // the main window opens.
  void SetTillNumber(const char* No) {
    ModalScript Script;
    Script.When<TfmSetup>([No](TfmSetup* W) {
      // Without the point-of-sale edition the window has no till number.
      if (W->EditTillID == nullptr) ADD_FAILURE() << "no till number";
      else W->EditTillID->setText(QString::fromLatin1(No));
      W->BitBtnClose->click();
    });
    Main->RunCommand(QStringLiteral("SystemSetup1"));
    ASSERT_TRUE(Script.Done());
    ASSERT_EQ(TillId, QString::fromLatin1(No));
    Responder.Clear();
  }
  // Shows Screen with the shift confirmed as Shift on 15 March 2018.
  template <class Screen>
  void ShowInShift(Screen& S, int Shift) {
    ModalScript Script;
    Responder.Clear();
    Responder.Answer(mrYes);  // "EarlyWorkingDate"
    Script.When<TfmCMDefault>([&](TfmCMDefault* D) {
      if (Pos->taCMSetup.State() == dsBrowse) Pos->taCMSetup.Edit();
      Pos->taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
      Pos->taCMSetup.FieldByName("CurrentShift")->SetAsInteger(Shift);
      D->BitBtnOK->click();
    });
    S.show();
    S.activateWindow();
    ASSERT_TRUE(Script.Done());
    Responder.Clear();
  }
  // A card tender of Amount through its Alt+digit key.
  void PayByCard(int Digit, const char* Number, double Amount) {
    ModalScript Script;
    Script.When<TfmCard>([&](TfmCard* D) {
      D->EditCardNo->setText(QString::fromLatin1(Number));
      ui_test::SendKey(D->EditCardNo, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      D->ACEditPayment->SetValue(Amount);
      ui_test::SendKey(D->ACEditPayment, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    Key(Till.get(), Qt::Key_0 + Digit, Qt::AltModifier);
    EXPECT_TRUE(Script.Done()) << Digit;
  }
  // Cash through F2: the balance, or Amount when given.
  void PayCash(double Amount = -1) {
    const double Paid = Amount < 0 ? Cm("ForBalance") : Amount;
    ModalScript Script;
    Script.When<TfmCash>([&](TfmCash* D) {
      D->EditPaid->SetValue(Paid);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    Key(Till.get(), Qt::Key_F2);
    EXPECT_TRUE(Script.Done());
  }
  // Saves the memo open at the till as it stands, its balance owed.
  void SaveOwing() {
    Responder.Clear();
    Responder.Answer(mrYes);  // "HaveBal"
    Key(Till.get(), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(Responder.Keys(), QStringList{"HaveBal"});
    Responder.Clear();
  }
  QString Saved() {
    EXPECT_EQ(Pos->taCm.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
    return CmText("BillNo");
  }
  // Independent SQL over the company: every row, or the first column.
  std::vector<QStringList> Rows(const QString& Sql) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(Sql);
    Q.Open();
    std::vector<QStringList> Out;
    for (Q.First(); !Q.Eof(); Q.Next()) {
      QStringList Row;
      for (int I = 0; I < Q.Fields().Count(); ++I) Row << Q.Fields()[I]->AsString();
      Out.push_back(Row);
    }
    Q.Close();
    return Out;
  }
  QStringList Column(const QString& Sql) {
    QStringList Out;
    for (const QStringList& Row : Rows(Sql)) Out << Row[0];
    return Out;
  }
  static std::vector<double> Numbers(const QStringList& Texts) {
    std::vector<double> Out;
    for (const QString& T : Texts) Out.push_back(T.toDouble());
    return Out;
  }
  static void ExpectNear(const std::vector<double>& Got, const std::vector<double>& Want, const char* What) {
    ASSERT_EQ(Got.size(), Want.size()) << What;
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], Want[I], 0.005) << What << " #" << I;
  }
  // An amount as the layouts print money.
  static QString Money(double V) {
    const QString Text = QLocale(QLocale::English).toString(std::abs(V), 'f', 2);
    return V < -0.004 ? QStringLiteral("(") + Text + QStringLiteral(")") : Text;
  }
  // The last line of the PDF's text holding Label (totals come after the
  // memos' own lines of the same caption).
  static QString LineWith(const QStringList& Lines, const QString& Label) {
    for (qsizetype I = Lines.size() - 1; I >= 0; --I)
      if (Lines[I].contains(Label)) return Lines[I];
    return QStringLiteral("<no line with ") + Label + u'>';
  }

  // A till report from the Report Center on 15 March: previewed (and a
  // picture of the preview kept), printed through the print dialog to a
  // PDF file, and sent with F12; answers the report's pages as generated
  // and the PDF's text.
  struct Output {
    std::unique_ptr<TPageModel> Model;
    QStringList PdfLines;
  };
  template <class Dialog>
  Output ThreeWays(const char* Command, mail_test::StandInCommand& Mail) {
    Output Out;
    const QString Pdf = company_test::Q(F.Temp) + QString::fromLatin1(Command) + QStringLiteral(".pdf");
    ModalScript Script;
    Script.When<Dialog>([&](Dialog* D) {
      D->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 15));
      D->wwDBDTToDate->SetDate(EncodeDate(2018, 3, 15));
      const QString Caption = D->windowTitle();
      {
        ModalScript Preview;
        report_test::WhenPreviewMade(Preview, [&](TfmReportPreview* P) {
          EXPECT_GT(P->Model()->PageCount(), 0) << Command;
          P->resize(1000, 800);
          P->grab().save(company_test::ScreenshotDir() + QStringLiteral("/till_day_") + QString::fromLatin1(Command) +
                         QStringLiteral("_preview.png"));
          P->close();
        });
        D->BitBtnPreview->click();
        EXPECT_TRUE(Preview.Done()) << Command;
      }
      {
        ModalScript Print;
        PrintedTo(Print, Pdf);
        D->BitBtnPrint->click();
        EXPECT_TRUE(Print.Done()) << Command;
      }
      Mail.Forget();
      Key(D, Qt::Key_F12);
      EXPECT_TRUE(Mail.Ran()) << Command;
      const QStringList Args = Mail.Arguments();
      const QString Attachment = TempPath + Caption + QStringLiteral(".pdf");
      EXPECT_EQ(Args.mid(Args.indexOf(QStringLiteral("--subject")), 2), (QStringList{"--subject", Caption}));
      EXPECT_EQ(Args.mid(Args.indexOf(QStringLiteral("--attach")), 2), (QStringList{"--attach", Attachment}));
      EXPECT_TRUE(Mail.Attached(1).startsWith("%PDF")) << Command;
      D->PrintReport(TReportSender::None);
      Out.Model = D->ppReport1.Generate();
      D->reject();
    });
    Main->RunCommand(QString::fromLatin1(Command));
    EXPECT_TRUE(Script.Done()) << Command;
    Out.PdfLines = report_test::NormalisedLines(
        report_test::RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Pdf, QStringLiteral("-")}));
    return Out;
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

// A day of two tills as the shop lives it, then its closing: ADMIN logs
// on, the terminal made till "3" in the preferences, memos over two shifts with cash, a
// card, "UNIONPAY", a dollar memo, a line and a memo discount, one voided,
// one owed and paid later at the payment screen, one left owing; the
// terminal made till "4" for two more. Each of the four till reports is
// previewed, printed to a PDF file and mailed with F12, and what it prints
// (its pages and the PDF's text) equals plain SQL over the company; then
// the reports agree with each other and with the books.
TEST_F(TillDay, TwoTillsOverTwoShiftsClosedWithTheFourReports) {
  ASSERT_NE(CompanyTaxType, QStringLiteral("C"));  // the taxes come on top of the prices here
  Exec("UPDATE cmconfig SET DisablePrinting = TRUE");
  mail_test::StandInCommand Mail(F.Root / "mail");
  SetSetting("Mail", "Command", Mail.Program());
  SetSetting("Report", "EMailReportFormat", QStringLiteral("PDF"));
  // The point-of-sale edition: its preferences carry the till number.
  std::ofstream(F.Program / "qvs") << "";
  RegisterReportCommands();
  Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                     QString::fromStdString(F.Data.string()));
  // The log-on window as the program's start makes it.
  auto Logon = std::make_unique<TfmLogon>(*Dm);
  fmLogon = Logon.get();
  RegisterCompanyCommands();
  struct Gone {
    std::unique_ptr<TfmLogon>& W;
    ~Gone() {
      for (const char* Name : {"CreateCompany1", "OpenCompany1", "LoginasOtherUser1"})
        CommandDispatcher().Unregister(QString::fromLatin1(Name));
      fmLogon = nullptr;
      W.reset();
    }
  } LogonGone{Logon};
  // The administrator's password, as the shop set it.
  Logon->WriteRecord(QStringLiteral("ADMIN"), QStringLiteral("Administrator"), QString(), QStringLiteral("WELK"), u'U',
                     true);
  UserId.clear();
  {
    ModalScript Script;
    Script.When<TfmLogon>([&](TfmLogon* W) {
      W->UserName->clear();
      company_test::Type(W->UserName, QStringLiteral("admin"));
      company_test::Type(W->UserPIN, QStringLiteral("WELK"));
      W->BitBtnOk->click();
      if (W->isVisible()) {
        ADD_FAILURE() << "still asked: " << Responder.Keys().join(',').toStdString();
        W->reject();
      }
    });
    Main->RunCommand(QStringLiteral("LoginasOtherUser1"));
    ASSERT_TRUE(Script.Done());
    ASSERT_EQ(UserId, QStringLiteral("ADMIN"));
  }
  SetTillNumber("3");
  if (HasFatalFailure()) return;

  // ---- Till 3, shift 1.
  Till = std::make_unique<TfmCM>(*Dm, *Pos);
  ShowInShift(*Till, 1);
  if (HasFatalFailure()) return;
  // Ten pens take the quantity break's line discount; 10 % off the memo;
  // part by VISA, the rest in cash.
  ScanIn("P1", 10);
  ScanIn("W1", 1);
  Key(Till.get(), Qt::Key_F11, Qt::ControlModifier);
  ASSERT_EQ(Till->focusWidget(), Till->DBEditDiscRate1);
  Till->DBEditDiscRate1->selectAll();
  company_test::Type(Till->DBEditDiscRate1, QStringLiteral("10"));
  Key(Till.get(), Qt::Key_Return);
  EXPECT_NEAR(Cm("ForDiscAmt1"), 11.5, 1e-9);  // 10 % of 95 + 20
  PayByCard(2, ";4111111111111111=3012101000?", 50);
  PayCash();
  const QString Discounted = Saved();
  // UnionPay for the whole of a memo.
  ScanIn("W1", 2);
  PayByCard(0, "6212345678901232", Cm("ForBalance"));
  const QString ByUnionPay = Saved();
  // A memo in dollars, paid in dollars.
  ScanIn("P1", 3);
  Key(Till.get(), Qt::Key_2, Qt::ControlModifier);
  ASSERT_EQ(CmText("CurCode"), "USD");
  PayCash();
  const QString InDollars = Saved();
  // One voided.
  ScanIn("M1", 3);
  PayCash();
  const QString Voided = Saved();
  report_test::VoidAtTill(*Till, Responder, Voided);
  if (HasFatalFailure()) return;
  // One owed whole.
  ScanIn("P1", 2);
  SaveOwing();
  const QString Owed = Saved();
  const double OwedAmt = Cm("ForBalance");
  Till->close();
  Till.reset();

  // ---- Shift 2: one memo left owing part, and the owed one paid at the
  // payment screen.
  Till = std::make_unique<TfmCM>(*Dm, *Pos);
  ShowInShift(*Till, 2);
  if (HasFatalFailure()) return;
  ScanIn("W1", 1);
  PayCash(5);
  SaveOwing();
  const QString StillOwed = Saved();
  Till->close();
  Till.reset();
  Payments = std::make_unique<TfmCashPayment>(*Dm, *Pos);
  ShowInShift(*Payments, 2);
  if (HasFatalFailure()) return;
  Key(Payments.get(), Qt::Key_F2);
  ASSERT_EQ(Pos->taCMP.State(), dsInsert);
  ASSERT_TRUE(Payments->ChooseMemo(Owed));
  {
    ModalScript Script;
    Script.When<TfmCash>([&](TfmCash* D) {
      D->EditPaid->SetValue(OwedAmt);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    Key(Payments.get(), Qt::Key_F2);
    EXPECT_TRUE(Script.Done());
  }
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  const QString Voucher = Pos->taCMP.FieldByName("JnlNo")->AsString();
  Payments->close();
  Payments.reset();

  // ---- Till 4.
  SetTillNumber("4");
  if (HasFatalFailure()) return;
  Till = std::make_unique<TfmCM>(*Dm, *Pos);
  ShowInShift(*Till, 1);
  if (HasFatalFailure()) return;
  ScanIn("P1", 1);
  PayCash();
  const QString Till4First = Saved();
  ScanIn("S1", 1);
  PayCash();
  Saved();
  Till->close();
  Till.reset();
  EXPECT_EQ(Column("SELECT DISTINCT Shift FROM cm WHERE TillId = '3' ORDER BY Shift"), (QStringList{"1", "2"}));
  EXPECT_EQ(Column("SELECT TillId FROM cm WHERE BillNo = '" + Till4First + "'"), QStringList{"4"});
  EXPECT_EQ(Column("SELECT DISTINCT CurCode FROM cmpaid ORDER BY CurCode"), (QStringList{"HKD", "USD"}));
  ExpectSound();

  // ---- The closing of till 3, from the Report Center.
  SetTillNumber("3");
  if (HasFatalFailure()) return;
  const QString Day = QStringLiteral("DATE '2018-03-15'");
  const QString Till3 = QStringLiteral(" FROM cm WHERE TillId = '3' AND BillDate = ") + Day;
  const QString Kept = Till3 + QStringLiteral(" AND Void = FALSE");
  const QString Vouchers = QStringLiteral(" FROM cmp WHERE TillID = '3' AND JnlDate = ") + Day;
  const QString Order = QStringLiteral(" ORDER BY BillDate, BillTime, BillNo");

  // The daily closing summary.
  Output Closing = ThreeWays<TdlgDailySalesRpt>("DailySalesSummaryReport1", Mail);
  ASSERT_TRUE(Closing.Model);
  {
    const TPageModel& M = *Closing.Model;
    // Per currency and tender: the memos' tenders and the vouchers'.
    std::map<std::pair<QString, QString>, double> Taken;
    for (const char* Sql : {"SELECT p.CurCode, p.CardType, p.ForPaidAmt FROM cmpaid p, cm m WHERE p.SqNo = m.SqNo "
                            "AND m.Void = FALSE AND m.TillId = '3' AND m.BillDate = DATE '2018-03-15'",
                            "SELECT p.CurCode, p.CardType, p.ForPaidAmt FROM cmpaid p, cmp v WHERE p.SqNo = v.SqNo "
                            "AND v.TillID = '3' AND v.JnlDate = DATE '2018-03-15'"})
      for (const QStringList& R : Rows(QString::fromLatin1(Sql))) Taken[{R[0], R[1]}] += R[2].toDouble();
    const std::map<QString, QString> Names = {
        {"CASH", "CASH"}, {"VISA", "VISA Card"}, {"UNIONPAY", "UnionPay"}};
    QStringList WantNames;
    std::vector<double> WantAmounts;
    for (const auto& [Code, Amount] : Taken) {
      WantNames << Names.at(Code.second);
      WantAmounts.push_back(Amount);
    }
    EXPECT_EQ(WantNames, (QStringList{"CASH", "UnionPay", "VISA Card", "CASH"}));  // HKD, then USD
    EXPECT_EQ(report_test::TextsOf(M, "ppDBTextPaidByName"), WantNames);
    ExpectNear(report_test::NumbersOf(M, "ppDBTextPaymentAmt"), WantAmounts, "payments");
    // The memo totals: Balance = net + taxes - paid, the taxes being added.
    const double Net = Value("SELECT Sum(ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt)" + Kept);
    const double Paid = Value("SELECT Sum(Deposit)" + Kept);
    const struct {
      const char* Component;
      double Want;
    } Figures[] = {
        {"ppDBTextCountInvoiceTotal", Value("SELECT Count(*)" + Kept)},
        {"ppDBTextInvoiceTotal", Value("SELECT Sum(ItemTotal)" + Kept)},
        {"ppDBTextTotalDiscount", Value("SELECT Sum(DiscAmt1 + DiscAmt2 + RoundAmt)" + Kept)},
        {"ppDBTextNetTotalSales", Net},
        {"ppDBTextTotalPayment", Paid},
        {"ppDBTextBalanceAmount", Net + Value("SELECT Sum(TaxAmt1 + TaxAmt2)" + Kept) - Paid},
        {"ppDBTextCountVoidInvoice", Value("SELECT Count(*)" + Till3 + " AND Void = TRUE")},
        {"ppDBTextVoidInvoice", Value("SELECT Sum(ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt)" + Till3 + " AND Void = TRUE")},
        {"ppDBTextCountVoucherPayment", Value("SELECT Count(*)" + Vouchers)},
        {"ppDBTextVoucherPayment", Value("SELECT Sum(PayAmt)" + Vouchers)},
    };
    EXPECT_EQ(Figures[0].Want, 5);  // the discounted, UnionPay, dollar, owed and still-owed memos
    EXPECT_EQ(Figures[6].Want, 1);
    EXPECT_EQ(Figures[8].Want, 1);
    for (const auto& C : Figures) EXPECT_NEAR(First(M, C.Component), C.Want, 0.005) << C.Component;
    // The same figures in the PDF, each on its caption's line.
    const struct {
      const char* Caption;
      double Count;  // -1: none
      double Amount;
    } Printed[] = {{"Invoice Total:", Figures[0].Want, Figures[1].Want}, {"Total Discount:", -1, Figures[2].Want},
                   {"Net Total Sales:", -1, Net},                        {"Total Payment:", -1, Paid},
                   {"Balance Amount:", -1, Figures[5].Want},            {"Void Invoice:", Figures[6].Want, Figures[7].Want},
                   {"Voucher Payment:", Figures[8].Want, Figures[9].Want}};
    for (const auto& P : Printed) {
      const QString Line = LineWith(Closing.PdfLines, QString::fromLatin1(P.Caption));
      EXPECT_TRUE(Line.contains(Money(P.Amount))) << Line.toStdString() << " / " << Money(P.Amount).toStdString();
      if (P.Count >= 0) {
        EXPECT_TRUE(Line.contains(QStringLiteral("%1 Sheets").arg(P.Count))) << Line.toStdString();
      }
    }
    for (const auto& [Code, Amount] : Taken)
      EXPECT_TRUE(Closing.PdfLines.join('\n').contains(Names.at(Code.second) + u' ' + Money(Amount)))
          << Code.second.toStdString();
  }

  // The daily sales detail: every memo of till 3 kept, with its lines.
  Output Detail = ThreeWays<TdlgDailySalesDetailRpt>("DailySalesDetailReport1", Mail);
  ASSERT_TRUE(Detail.Model);
  {
    const TPageModel& M = *Detail.Model;
    const QStringList Memos = Column("SELECT BillNo" + Kept + Order);
    EXPECT_EQ(Memos, (QStringList{Discounted, ByUnionPay, InDollars, Owed, StillOwed}));
    EXPECT_EQ(report_test::TextsOf(M, "ppDBTextBillNo"), Memos);
    // Net sales of a memo with the taxes added: item total + taxes -
    // discounts - rounding.
    const struct {
      const char* Component;
      const char* Caption;
      double Want;
    } Totals[] = {
        {"ppDBCalcTotalSales", "Total Sales Amount:", Value("SELECT Sum(ItemTotal)" + Kept)},
        {"ppDBCalcTotalDiscount", "Total Discount:", Value("SELECT Sum(DiscAmt1)" + Kept)},
        {"ppDBCalcTotalPayment", "Total Payment:", Value("SELECT Sum(Deposit)" + Kept)},
        {"ppDBCalcNetSales", "Net Sales Amount:",
         Value("SELECT Sum(ItemTotal + TaxAmt1 + TaxAmt2 - DiscAmt1 - DiscAmt2 - RoundAmt)" + Kept)},
        {"ppDBCalcTotalQuantity", "Total Quantity:", Value("SELECT Sum(TotalQty)" + Kept)},
    };
    for (const auto& T : Totals) {
      EXPECT_NEAR(First(M, T.Component), T.Want, 0.005) << T.Component;
      const QString Line = LineWith(Detail.PdfLines, QString::fromLatin1(T.Caption));
      const QString Figure = QLatin1String(T.Component) == QLatin1String("ppDBCalcTotalQuantity")
                                 ? QString::number(T.Want)
                                 : Money(T.Want);
      EXPECT_TRUE(Line.contains(Figure)) << Line.toStdString() << " / " << Figure.toStdString();
    }
    for (const QString& No : Memos) EXPECT_TRUE(Detail.PdfLines.join('\n').contains(No)) << No.toStdString();
    EXPECT_FALSE(Detail.PdfLines.join('\n').contains(Voided));
  }

  // The memo payment vouchers.
  Output Vouchered = ThreeWays<TdlgCashPaymentDetail>("SalesMemoPaymentDetailReport1", Mail);
  ASSERT_TRUE(Vouchered.Model);
  {
    const TPageModel& M = *Vouchered.Model;
    EXPECT_EQ(report_test::TextsOf(M, "ppDBTextJnlNo"), Column("SELECT JnlNo" + Vouchers + " ORDER BY JnlNo"));
    EXPECT_EQ(report_test::TextsOf(M, "ppDBTextJnlNo"), QStringList{Voucher});
    const double Total = Value("SELECT Sum(PayAmt)" + Vouchers);
    EXPECT_NEAR(Total, OwedAmt, 0.005);
    EXPECT_NEAR(First(M, "ppDBCalcTotalPayment"), Total, 0.005);
    EXPECT_TRUE(LineWith(Vouchered.PdfLines, "Total Payment:").contains(Money(Total)));
    EXPECT_TRUE(Vouchered.PdfLines.join('\n').contains(Voucher));
  }

  // The memos still owed, either way, in their own currency.
  Output Unpaid = ThreeWays<TdlgUnpaidSalesMemo>("OutstandingSalesMemoReport1", Mail);
  ASSERT_TRUE(Unpaid.Model);
  {
    QStringList Outstanding;
    for (const QStringList& R :
         Rows("SELECT BillNo, ForItemTotal, ForRoundAmt, ForDiscAmt1, ForDiscAmt2, ForPaid" + Kept + Order))
      if (std::abs(R[1].toDouble() - R[2].toDouble() - R[3].toDouble() - R[4].toDouble() - R[5].toDouble()) > 0.005)
        Outstanding << R[0];
    EXPECT_EQ(Outstanding, QStringList{StillOwed});
    EXPECT_EQ(report_test::TextsOf(*Unpaid.Model, "ppDBTextBillNo"), Outstanding);
    const QString Text = Unpaid.PdfLines.join('\n');
    EXPECT_TRUE(Text.contains(StillOwed));
    EXPECT_FALSE(Text.contains(Owed));
  }

  // ---- The reports agree with each other and with the books.
  // Taken per currency = the memos' tenders the detail lists + the
  // vouchers' tenders.
  {
    std::map<QString, double> Summary, Parts;
    const QStringList Cur = report_test::TextsOf(*Closing.Model, "ppDBTextCurCodeFoot");
    const std::vector<double> Amt = report_test::NumbersOf(*Closing.Model, "ppDBCalcCurTotal");
    ASSERT_EQ(Cur.size(), static_cast<qsizetype>(Amt.size()));
    for (qsizetype I = 0; I < Cur.size(); ++I) Summary[Cur[I]] += Amt[I];
    for (const TPageModel* M : {Detail.Model.get(), Vouchered.Model.get()}) {
      const QStringList C = report_test::TextsOf(*M, "ppDBTextPayCurCode");
      const std::vector<double> A = report_test::NumbersOf(*M, "ppDBTextForPaidAmt");
      ASSERT_EQ(C.size(), static_cast<qsizetype>(A.size()));
      for (qsizetype I = 0; I < C.size(); ++I) Parts[C[I]] += A[I];
    }
    ASSERT_EQ(Summary.size(), 2u);
    ASSERT_EQ(Parts.size(), Summary.size());
    for (const auto& [Code, Amount] : Summary) EXPECT_NEAR(Parts[Code], Amount, 0.005) << Code.toStdString();
  }
  // The stock journal: one "CM" movement out per line of a kept memo, of
  // the line's quantity as the detail prints it; none for the void memo.
  EXPECT_EQ(Value("SELECT Count(*) FROM StockJnl WHERE Reason = 'CM'"),
            Value("SELECT Count(*) FROM cmitem i, cm m WHERE i.SqNo = m.SqNo AND m.Void = FALSE"));
  EXPECT_EQ(Value("SELECT Count(*) FROM StockJnl j, cm m WHERE j.SqNo = m.SqNo AND m.Void = TRUE"), 0);
  ExpectNear(report_test::NumbersOf(*Detail.Model, "ppDBTextQty"),
             Numbers(Column("SELECT j.Qty FROM StockJnl j, cm m WHERE j.SqNo = m.SqNo AND j.Reason = 'CM' AND "
                            "m.TillId = '3' AND m.Void = FALSE ORDER BY m.BillDate, m.BillTime, m.BillNo, j.ItemNo")),
             "quantities");

  // The ledger: the summary of every till (till number "0") against the
  // day's memo journal rows.
  SetTillNumber("0");
  if (HasFatalFailure()) return;
  auto All = FromReportCenter<TdlgDailySalesRpt>("DailySalesSummaryReport1");
  ASSERT_TRUE(All);
  EXPECT_EQ(First(*All, "ppDBTextCountInvoiceTotal"), 7);
  const QString Jnl = QStringLiteral(" FROM Jnl WHERE Source = 'CM' AND JnlDate = ") + Day;
  // Each memo's rows balance: debits = credits.
  const std::vector<QStringList> PerMemo = Rows("SELECT JnlNo, Sum(Dr) - Sum(Cr)" + Jnl + " GROUP BY JnlNo");
  EXPECT_EQ(PerMemo.size(), 7u);  // the void memo has none
  for (const QStringList& R : PerMemo) EXPECT_NEAR(R[1].toDouble(), 0, 0.005) << R[0].toStdString();
  Dm->taAcDef.Open();
  Dm->taAcDef.First();
  const auto Account = [&](const char* Name) { return Dm->taAcDef.FieldByName(QString::fromLatin1(Name))->AsString(); };
  QStringList SalesAccounts;
  for (const char* Name : {"StockSales1", "StockSales2", "StockSales3", "StockSales4"})
    if (!SalesAccounts.contains(Account(Name))) SalesAccounts << Account(Name);
  const QString SalesIn = QStringLiteral(" AND AcCode IN ('") + SalesAccounts.join("', '") + QStringLiteral("')");
  const QString TaxAc = Account("SalesTax"), DiscountAc = Account("SalesDiscount");
  Dm->taAcDef.Close();
  const double InvoiceTotal = First(*All, "ppDBTextInvoiceTotal");
  const double Net = First(*All, "ppDBTextNetTotalSales");
  const double Balance = First(*All, "ppDBTextBalanceAmount");
  const double Payment = First(*All, "ppDBTextTotalPayment");
  // Sales credits = the invoice total (prices without the taxes).
  EXPECT_NEAR(Value("SELECT Sum(Cr) - Sum(Dr)" + Jnl + SalesIn), InvoiceTotal, 0.005);
  // Tax credits = the taxes the summary's balance adds: balance - net + paid.
  EXPECT_NEAR(Value("SELECT Sum(Cr) - Sum(Dr)" + Jnl + " AND AcCode = '" + TaxAc + "'"), Balance - Net + Payment, 0.005);
  // Discount debits = total discount (both discounts and the rounding).
  EXPECT_NEAR(Value("SELECT Sum(Dr) - Sum(Cr)" + Jnl + " AND AcCode = '" + DiscountAc + "'"),
              First(*All, "ppDBTextTotalDiscount"), 0.005);
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  ExpectSound();
}

// A taxed memo as the cashier rings it: the totals on the screen follow
// the lines, part is paid in cash and the rest by card (the card takes the
// balance with its tax), the till is closed and opened again and the memo
// found with the same figures; a second memo is left owing. The daily
// summary and the outstanding report agree with the memos and the books
// after each step, with the tax added to the prices and with the tax
// included in them.
class TaxedTillDay : public TillDay, public ::testing::WithParamInterface<const char*> {
 protected:
  static double Shown(const QLineEdit* E) {
    QString T = E->text();
    T.remove(QLatin1Char(','));
    return T.toDouble();
  }
  std::vector<double> ShownTotals() {
    return {Shown(Till->DBEditForItemTotal), Shown(Till->DBEditForTotalTaxAmt), Shown(Till->DBEditForNetAmt),
            Shown(Till->DBEditForDeposit), Shown(Till->DBEditForBalance)};
  }
  void OpenTill() {
    Till = std::make_unique<TfmCM>(*Dm, *Pos);
    Show(*Till);
    Responder.Clear();
  }
  void CloseTill() {
    Till->close();
    Till.reset();
  }
};

TEST_P(TaxedTillDay, CashAndCardPayATaxedMemoAndTheReportsAgree) {
  const bool Included = QLatin1String(GetParam()) == "C";
  Exec("UPDATE cmconfig SET DisablePrinting = TRUE");
  Pos->taCMSetup.Refresh();
  Exec("INSERT INTO Tax (TaxCode, EName, TaxRate) VALUES ('VAT', 'Value added', 5)");
  Exec(QStringLiteral("UPDATE Company SET TAXTYPE = '%1', DEFTAX1 = 'VAT'").arg(QLatin1String(GetParam())));
  Dm->taCompany.Close();
  Dm->taCompany.Open();
  ASSERT_EQ(CompanyTaxType, QLatin1String(GetParam()));

  // P1 and S1 carry the tax, W1 does not: 30 + 45.50 taxed, 20 not.
  OpenTill();
  ScanIn("P1", 3);
  ScanIn("S1", 1);
  ScanIn("W1", 1);
  const double Tax = Included ? 3.6 : 3.78;  // 75.50 less 75.50 / 1.05, or 5 % of 75.50
  const double Net = Included ? 95.5 : 99.28;
  ExpectNear(ShownTotals(), {95.5, Tax, Net, 0, Net}, "rung");
  PayCash(50);
  ASSERT_EQ(Pos->taCm.State(), dsInsert);
  ExpectNear(ShownTotals(), {95.5, Tax, Net, 50, Net - 50}, "cash");
  double Proposed = 0;
  {
    ModalScript Script;
    Script.When<TfmCard>([&](TfmCard* D) {
      Proposed = D->ACEditPayment->Value();
      D->EditCardNo->setText(QStringLiteral("4111111111111111"));
      ui_test::SendKey(D->EditCardNo, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      ui_test::SendKey(D->ACEditPayment, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    Key(Till.get(), Qt::Key_2, Qt::AltModifier);
    ASSERT_TRUE(Script.Done());
  }
  EXPECT_NEAR(Proposed, Net - 50, 1e-9);
  const QString Paid = Saved();
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  ExpectSound();
  const QString Memo = QStringLiteral(" FROM cm WHERE BillNo = '") + Paid + u'\'';
  EXPECT_NEAR(Value("SELECT TaxAmt1" + Memo), Tax, 1e-9);
  EXPECT_NEAR(Value("SELECT Deposit" + Memo), Net, 1e-9);
  EXPECT_NEAR(Value("SELECT ForPaid" + Memo), Net, 1e-9);
  EXPECT_NEAR(Value("SELECT Sum(PaidAmt) FROM cmpaid WHERE BillNo = '" + Paid + u'\''), Net, 1e-9);
  CloseTill();

  // The till opened again: the memo, found with F5, shows what was saved.
  OpenTill();
  {
    ModalScript Script;
    Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      D->SetSearchText(Paid);
      D->BtnOK->click();
    });
    Key(Till.get(), Qt::Key_F5);
    ASSERT_TRUE(Script.Done());
  }
  ASSERT_EQ(CmText("BillNo"), Paid);
  ExpectNear(ShownTotals(), {95.5, Tax, Net, Net, 0}, "reopened");
  EXPECT_EQ(Column("SELECT CardType FROM cmpaid WHERE BillNo = '" + Paid + "' ORDER BY ItemNo"),
            (QStringList{"CASH", "VISA"}));

  // A second memo, two reams, 5 in cash and the rest owed.
  ScanIn("M1", 2);  // 6.66
  const double Net2 = Included ? 6.66 : 6.99;
  ExpectNear(ShownTotals(), {6.66, Included ? 0.32 : 0.33, Net2, 0, Net2}, "second");
  PayCash(5);
  SaveOwing();
  const QString Owed = Saved();
  ExpectSound();
  CloseTill();

  RegisterReportCommands();
  Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                     QString::fromStdString(F.Data.string()));
  {
    auto M = FromReportCenter<TdlgDailySalesRpt>("DailySalesSummaryReport1");
    ASSERT_TRUE(M);
    EXPECT_EQ(First(*M, "ppDBTextCountInvoiceTotal"), 2);
    EXPECT_NEAR(First(*M, "ppDBTextTotalPayment"), Net + 5, 1e-6);
    EXPECT_NEAR(First(*M, "ppDBTextBalanceAmount"), Net2 - 5, 1e-6);
    ExpectNear(Numbers(report_test::TextsOf(*M, "ppDBTextPaymentAmt")), {55, Net - 50}, "tenders");
  }
  {
    auto M = FromReportCenter<TdlgUnpaidSalesMemo>("OutstandingSalesMemoReport1");
    ASSERT_TRUE(M);
    EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextBillNo"), QStringList{Owed});
    ExpectNear(Numbers(report_test::TextsOf(*M, "ppDBTextForBalance")), {Net2 - 5}, "owed");
  }
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  ExpectSound();
}

INSTANTIATE_TEST_SUITE_P(TaxAddedOrIncluded, TaxedTillDay, ::testing::Values("T", "C"));

}  // namespace
