// The memo and receipt print dialogs on the seeded company of the reports:
// layout file names, tender names and the memo's figures as tables; ranges
// of memos in number order with page numbers per memo; a printed memo and
// receipt read back from PDF; the layout by language and format, found and
// missing; e-mail; the till's printing after a save; F8 behind the right.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

#include "core/company/company_test_support.h"
#include "platform/report/layout_file.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_files.h"
#include "platform/report/report_mail.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "pos/cash_memo_dialog.h"
#include "pos/cash_pay_dialog.h"
#include "printing/built_in_layout.h"
#include "reports/flow_test_support.h"
#include "reports/report_test_support.h"
#include "printing/till_report_rules.h"

namespace {

using namespace report_test;
using company_test::SaveWindowPicture;
using company_test::ScreenshotDir;

// ------------------------------------------------------------ pure rules

TEST(CashPrintRules, LayoutFileNamesByLanguageFormatAndPrinter) {
  using D = TCashDocument;
  // One row is a call and its expected name. Reading the rows: the first letter is E, C or S by
  // language, then CM or CMP by document, and format 0 ends in _P, 1 in _L, while 2 puts USER
  // before the document letters. An S goes last for the slip default, so BIG5, receipt, 2 and "S"
  // give C + USER + CMP + S, "CUSERCMPS.RTM".
  struct Case {
    D Document;
    const char* Language;
    int Format;
    const char* Default;
    const char* File;
  };
  // Edge rows: an empty language falls back to the E names, the slip default counts only as a
  // capital "S" (the "s" row gets no suffix), and "", "F" and "N" all give the plain name.
  const Case Cases[] = {
      {D::Memo, "English", 0, "F", "ECM_P.RTM"},      {D::Memo, "BIG5", 1, "F", "CCM_L.RTM"},
      {D::Memo, "GB", 2, "", "SUSERCM.RTM"},           {D::Memo, "GB", 0, "S", "SCM_PS.RTM"},
      {D::Memo, "BIG5", 1, "S", "CCM_LS.RTM"},        {D::Memo, "English", 2, "S", "EUSERCMS.RTM"},
      {D::Memo, "", 0, "s", "ECM_P.RTM"},              {D::Receipt, "English", 0, "F", "ECMP_P.RTM"},
      {D::Receipt, "BIG5", 1, "N", "CCMP_L.RTM"},     {D::Receipt, "GB", 2, "F", "SUSERCMP.RTM"},
      {D::Receipt, "GB", 0, "S", "SCMP_PS.RTM"},      {D::Receipt, "English", 1, "S", "ECMP_LS.RTM"},
      {D::Receipt, "BIG5", 2, "S", "CUSERCMPS.RTM"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(CashLayoutFileName(C.Document, C.Language, C.Format, C.Default), QString::fromLatin1(C.File))
        << C.Language << " " << C.Format << " " << C.Default;
}

TEST(CashPrintRules, EveryTenderCodeOfTheTillAndTheCardCheckHasItsPrintedName) {
  // An empty expected name means the list does not know the code, so the same code can have a name
  // on the memo and none on a tender row.
  struct Case {
    const char* Code;
    const char* Tender;  // a tender row's CardType
    const char* Memo;    // the memo's own PaidBy
  };
  const Case Cases[] = {
      {"CASH", "CASH", "CASH"},
      {"EPS", "EPS", "EPS"},
      {"AE", "America Express", "America Express"},
      {"DINERS CLUB", "Diners Club", "Diners Club"},
      {"MASTER", "Master Card", "Master Card"},
      {"VISA", "VISA Card", "VISA Card"},
      {"CP", "Coupon", "Coupon"},
      {"UNIONPAY", "UnionPay", "UnionPay"},
      {"JCB", "JCB", "JCB"},
      {"CB", "CARTE BLANCHE", "CARTE BLANCHE"},
      {"DISCOVER", "DISCOVER", "DISCOVER"},
      {"OCTOPUS", "OCTOPUS", "OCTOPUS"},
      // What the till and the card check write besides the table's codes.
      {"COUPON", "Coupon", "Coupon"},
      {"DINERS", "Diners Club", "Diners Club"},
      {"CAETE BLANCHE", "CARTE BLANCHE", "CARTE BLANCHE"},
      // The memo's list alone.
      {"VI", "", "VISA Cash"},
      {"MONDEX", "", "Mondex"},
      // Exact codes only.
      {"visa", "", ""},
      {"GIFT", "", ""},
  };
  // Both lists are asked for the same code, which shows where they differ: VI is "VISA Cash" as
  // the memo's own PaidBy but empty as a tender.
  for (const Case& C : Cases) {
    EXPECT_EQ(PaidByName(C.Code, TTenderList::PrintedTenders), QString::fromUtf8(C.Tender)) << C.Code;
    EXPECT_EQ(PaidByName(C.Code, TTenderList::PrintedMemos), QString::fromUtf8(C.Memo)) << C.Code;
  }
  // The till reports' lists stay as they were.
  EXPECT_EQ(PaidByName("COUPON", TTenderList::DetailTenders), "");
}

TEST(CashPrintRules, MemoFiguresAddTheTaxesExceptBeforeRounding) {
  // The local figures are exactly twice the For figures, so a mix-up of the two sides shows at
  // once. Paid is filled in but must not enter the balance, which takes off only the deposit.
  TMemoAmounts M;
  M.ItemTotal = 200, M.ForItemTotal = 100;
  M.TaxAmt1 = 10, M.TaxAmt2 = 6, M.ForTaxAmt1 = 5, M.ForTaxAmt2 = 3;
  M.DiscAmt1 = 20, M.DiscAmt2 = 4, M.ForDiscAmt1 = 10, M.ForDiscAmt2 = 2;
  M.RoundAmt = 0.2, M.ForRoundAmt = 0.1;
  M.Deposit = 100, M.ForDeposit = 50, M.Paid = 140, M.ForPaid = 70;
  // With the taxes included: 200 - 24 discount = 176, less 0.2 rounding = 175.8, less the 100
  // deposit = 75.8. Without: the net is 176 + 16 tax - 0.2 = 191.8 and the balance 91.8. Before
  // rounding, the local figure stays at 176 without tax, while the For figure is 88 + 8 = 96.
  struct Case {
    bool Included;  // tax type "C"
    double AmtBefore, ForAmtBefore, Net, ForNet, Balance, ForBalance;
  };
  const Case Cases[] = {
      {true, 176, 88, 175.8, 87.9, 75.8, 37.9},
      {false, 176, 96, 191.8, 95.9, 91.8, 45.9},
  };
  for (const Case& C : Cases) {
    const TMemoResults R = MemoFigures(M, TMemoFigures::Printed, C.Included);
    EXPECT_NEAR(R.AmtBeforeRoundup, C.AmtBefore, 1e-9) << C.Included;
    EXPECT_NEAR(R.ForAmtBeforeRoundup, C.ForAmtBefore, 1e-9) << C.Included;
    EXPECT_NEAR(R.NetAmt, C.Net, 1e-9) << C.Included;
    EXPECT_NEAR(R.ForNetAmt, C.ForNet, 1e-9) << C.Included;
    EXPECT_NEAR(R.Balance, C.Balance, 1e-9) << C.Included;
    EXPECT_NEAR(R.ForBalance, C.ForBalance, 1e-9) << C.Included;
    // The tax total is 5 + 3 in both cases, whether or not the prices already hold the tax.
    EXPECT_NEAR(R.ForTotalTaxAmt, 8, 1e-9);
  }
  // A printed line: 3 at 9.99 less 12.5 %, each step to the cent.
  EXPECT_NEAR(MemoLineAmount(3, 9.99, 12.5), 26.22, 1e-9);
}

// ------------------------------------------------------------ the dialogs

class CashPrint : public SeededCompany {
 protected:
  // Adds to the seeded company what the printed page is later searched for: shop address and
  // telephone, cashier, change and member name. The base set-up must come first because it makes
  // the tables these statements change.
  void SetUp() override {
    SeededCompany::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the statements below would run on a company that may not be there.
    if (HasFatalFailure()) return;
    Exec("UPDATE Company SET EADD = '1 Harbour Road', TELNO = '2345 6789'");
    Exec("UPDATE CM SET Cashier = 'ADMIN', ChangeAmt = 8.8 WHERE BillNo = 'M0001'");
    Exec("INSERT INTO VIP (MCode, EName) VALUES ('V01', 'Vera Member')");
    Exec("UPDATE CM SET MCode = 'V01' WHERE BillNo = 'M0001'");
  }

  // Collects the messages the dialogs raise; tests read them back through Keys() and Messages().
  TScriptedResponder Responder;

  // The data folder is joined without a separator, so it has to end in one. An empty name gives
  // the Reports folder itself, which the layout test uses to create it.
  QString UserFile(const QString& Name) { return Dm->Settings().DataFolder + QStringLiteral("Reports/") + Name; }
  // Output goes under the fixture's own root folder, so tests can reuse names such as receipt.pdf.
  QString Target(const char* Name) { return QString::fromStdString((F.Root / Name).string()); }

  // Runs the action while the print dialog, when it comes, prints to a
  // PDF file; answers whether it came.
  bool PrintToPdf(const QString& Pdf, const std::function<void()>& Action) {
    // The scripted step below holds these by reference. Came records that a dialog appeared, Done
    // that the action returned, and Looked that the step has run.
    bool Came = false, Done = false, Looked = false;
    const auto Dialog = [] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()); };
    // Registered before the action, because a modal dialog keeps the action from returning until
    // somebody answers it. The condition also accepts Done, so the step still runs when no dialog
    // comes.
    When([&] { return Done || Dialog() != nullptr; },
         [&] {
           Looked = true;
           if (QPrintDialog* D = Dialog()) {
             Came = true;
             auto* Printers = D->findChild<QComboBox*>("printers");
             // Takes the last entry of the printer list as the one that prints to a PDF file. The
             // names "printers" and "filename" are those of the widgets inside Qt's own print
             // dialog, so this does not work with a native one.
             Printers->setCurrentIndex(Printers->count() - 1);
             D->findChild<QLineEdit*>("filename")->setText(Pdf);
             D->accept();
           }
         });
    Action();
    // Set only after the action is back: from here on a missing dialog counts as an answer and
    // Came stays false.
    Done = true;
    // Waits until the step has run, as it refers to local variables that are gone once this
    // function returns.
    WaitFor([&] { return Looked; });
    return Came;
  }

  // The memos CM000100 to CM000120, one line each.
  void AddTwentyOneMemos() {
    // Static, because AddMemo is handed pointers into these strings, and they then stay valid
    // after this function ends. Both lists are filled completely before a pointer is taken, since
    // a growing vector moves its strings.
    static std::vector<std::string> Numbers;
    Numbers.clear();
    for (int I = 100; I <= 120; ++I) Numbers.push_back("CM000" + std::to_string(I));
    static std::vector<std::string> Keys;
    // Cleared like the numbers, so a second call does not append to the first call's keys and
    // shift the index I.
    Keys.clear();
    for (int I = 100; I <= 120; ++I) Keys.push_back("SQ" + std::to_string(I));
    // Written out of order: the report sorts them.
    for (int I = 20; I >= 0; --I)
      AddMemo({Keys[I].c_str(), Numbers[I].c_str(), "2018-03-07", "10:00:00", "3", 1, "HKD", 1, 0, 0, 0, false,
               "S01", "CASH", {{"A001", 1, 10, 0, 5}}, {{"CASH", "HKD", 1, 10}}});
  }
};

TEST_F(CashPrint, RangesPrintInNumberOrderWithPageNumbersPerMemo) {
  AddTwentyOneMemos();
  TDlgCashMemo D;
  D.show();
  // Expected result of one range: the CM000xxx memos First to Last, then a count of seeded memos,
  // which only an open upper end can reach.
  struct Case {
    const char* From;
    const char* To;
    int First, Last;  // of the CM000xxx memos
    int Others;       // the seeded M memos after them
  };
  // The last row gives 110 to 120, that is 11 memos, plus the 10 seeded ones whose numbers start
  // with M and so sort after CM: 21 pages in all.
  const Case Cases[] = {
      {"CM000120", "CM000100", 100, 120, 0},  // swapped
      {"CM000105", "CM000107", 105, 107, 0},
      {"CM000110", "", 110, 120, 10},  // to the last memo
  };
  for (const Case& C : Cases) {
    D.wwDBLCFrom->SetValue(C.From);
    D.wwDBLCTo->SetValue(C.To);
    // With None as sender the range, query and layout are made ready but nothing is sent, so the
    // pages can be generated and read here.
    D.PrintReport(TReportSender::None);
    std::unique_ptr<TPageModel> M = D.ppReport1.Generate();
    QStringList Expected;
    for (int I = C.First; I <= C.Last; ++I) Expected << QStringLiteral("CM000%1").arg(I);
    QStringList Printed = TextsOf(*M, "ppDBTextBillNo");
    // Only the front of the list is compared by number; the seeded memos behind it are checked by
    // count on the next line.
    EXPECT_EQ(Printed.mid(0, Expected.size()), Expected) << C.From;
    EXPECT_EQ(Printed.size(), Expected.size() + C.Others) << C.From;
    // One number is printed per page, so equal counts mean that each memo has a page of its own.
    EXPECT_EQ(M->PageCount(), Printed.size()) << C.From;
    // The page number starts again with each memo, so even the 21st page reads "1".
    for (const QString& Page : TextsOf(*M, "ppSystemVariablePage")) EXPECT_EQ(Page, "1") << C.From;
  }
  // The last case left the To box empty, and the dialog replaced it with the open bound, which is
  // what lets the range run to the last memo.
  EXPECT_EQ(D.PrintTo, QString::fromLatin1(kCashOpenBound));
}

TEST_F(CashPrint, ShowingStartsOnTheCurrentMemoAndPickingFromCopiesIt) {
  // Shown by itself: the memo table's current memo, the table opened and
  // closed again by the dialog.
  {
    TDlgCashMemo D;
    D.show();
    // The flag records that the dialog opened the table itself, and reject() below then closes it
    // again.
    EXPECT_TRUE(D.CloseTable);
    const QString Current = dmPOS->taCm.FieldByName("BillNo")->AsString();
    EXPECT_FALSE(Current.isEmpty());
    EXPECT_EQ(D.wwDBLCFrom->text(), Current);
    EXPECT_EQ(D.wwDBLCTo->text(), Current);
    D.reject();
    EXPECT_FALSE(dmPOS->taCm.Active());
  }
  // Shown by the till on its memo.
  TDlgCashMemo Shown;
  // Shows that the scripted step really ran; otherwise its expectations could be skipped without a
  // failure.
  bool Checked = false;
  // Set up before ShowFor, which returns only after the step has rejected the dialog.
  When([&] { return Shown.isVisible(); },
       [&] {
         EXPECT_EQ(Shown.wwDBLCFrom->text(), "M0004");
         EXPECT_EQ(Shown.wwDBLCTo->text(), "M0004");
         Shown.wwDBLCFrom->SetValue("M0002");
         // Setting the value from code is not a pick from the list, so the close-up handler is
         // called by hand. It copies the new From, M0002, over the old To, M0004.
         Shown.wwDBLCFromCloseUp(true);
         EXPECT_EQ(Shown.wwDBLCTo->text(), "M0002");
         Checked = true;
         Shown.reject();
       });
  Shown.ShowFor("M0004");
  EXPECT_TRUE(Checked);
}

TEST_F(CashPrint, PrintedMemoHoldsTheSaleAndItsTenders) {
  // PrintToPdf can choose its file only in the print dialog, so the dialog has to be switched on.
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  // A coupon as the till writes it.
  Exec("UPDATE CMPaid SET CardType = 'COUPON' WHERE BillNo = 'M0001' AND CardType = 'VISA'");
  TDlgCashMemo D;
  const QString Pdf = Target("memo.pdf");
  // Two separate answers are checked: the outer one that the print dialog came, the inner one that
  // PrintSaved reports a printed memo.
  EXPECT_TRUE(PrintToPdf(Pdf, [&] { EXPECT_TRUE(D.PrintSaved("M0001")); }));
  ASSERT_TRUE(QFile::exists(Pdf));
  const QString Page = PdfPageLines(Pdf, 1).join("\n");
  // The amounts belong together: lines of 60.00 and 36.00 make 96.00, less 4.80 is 91.20, paid
  // with 50.00 in cash and 41.20 by coupon.
  for (const char* Part :
       {"Shop One", "1 Harbour Road", "2345 6789", "Cash Memo", "M0001", "2018-03-05", "09:10:00", "ADMIN",
        "Alice Wong", "Vera Member", "Apple Juice", "Brown Bread", "60.00", "36.00", "96.00", "4.80", "91.20",
        "8.80", "CASH", "50.00", "Coupon", "41.20", "Hong Kong Dollar"})
    EXPECT_TRUE(Page.contains(QString::fromUtf8(Part))) << Part << "\n" << Page.toStdString();
  EXPECT_FALSE(Page.contains("M0002"));
  EXPECT_EQ(PdfInfo(Pdf, "Pages"), "1");
  // At 72 points to the inch, 210 mm is 595.3 and 178 mm is 504.6 points, shown rounded.
  EXPECT_EQ(PdfInfo(Pdf, "Page size"), "595 x 505 pts");  // 210 x 178 mm
}

TEST_F(CashPrint, LayoutByLanguageAndFormatFoundAndMissing) {
  TDlgCashMemo D;
  D.show();
  D.wwDBLCFrom->SetValue("M0001");
  D.wwDBLCTo->SetValue("M0001");

  // Missing: the built-in memo on its custom paper, or on the 80 mm roll.
  D.PrintReport(TReportSender::None);
  // The paper size tells which built-in layout was taken: 210 x 178 is the memo form, a width of
  // 80 the roll.
  EXPECT_DOUBLE_EQ(D.ppReport1.Page().PaperWidth, 210);
  EXPECT_DOUBLE_EQ(D.ppReport1.Page().PaperHeight, 178);
  // The file name is set even though no such file exists, so the designer knows where to save.
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("ECM_P.RTM"));
  // The slip default changes two things at the next print: the S at the end of the file name and
  // the built-in layout on the roll.
  Exec("UPDATE cmconfig SET DefaultFormat = 'S'");
  LangDispatcher().SetActiveLanguage(langSimplified);
  // The language is set twice because the dispatcher governs the interface texts, while this code
  // picks the first letter of the layout file.
  LanguageCode = "GB";
  D.PrintReport(TReportSender::None);
  EXPECT_DOUBLE_EQ(D.ppReport1.Page().PaperWidth, 80);
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("SCM_PS.RTM"));
  const QStringList Lines = AllLines(*D.ppReport1.Generate());
  EXPECT_TRUE(Lines.join(" ").contains(QString::fromUtf8("销售单"))) << Lines.join("\n").toStdString();
  EXPECT_TRUE(Lines.join(" ").contains("Apple Juice"));

  // Found: the company-letter file of this language is loaded; another
  // language's is not.
  auto Own = std::make_unique<TReportLayout>();
  Own->Page.SetPaper("A4");
  Own->Body().DataPipeline = "CashMemo";
  TReportBand& B = Own->Body().AddBand(TBandKind::Detail);
  B.Height = 5;
  built_in::Field(B, "ppDBTextNo", "CashMemo", "BillNo", 0, 0, 40);
  // The Reports folder is created before the file is written into it.
  QDir().mkpath(UserFile(QString()));
  // The name must match what the dialog will look for: S for GB, _L for format 1, and S for the
  // slip default set above.
  WriteLayoutFile(*Own, UserFile("SCM_LS.RTM"));
  D.cbFormat->setCurrentIndex(1);
  D.PrintReport(TReportSender::None);
  // Fatal, because the checks below mean nothing unless the file's own layout is in use.
  ASSERT_NE(D.ppReport1.FindComponent("ppDBTextNo"), nullptr);
  EXPECT_DOUBLE_EQ(D.ppReport1.Page().PaperHeight, 297);
  EXPECT_EQ(TextsOf(*D.ppReport1.Generate(), "ppDBTextNo"), QStringList{"M0001"});

  // A change of interface language starts again from the computer form.
  LangDispatcher().SetActiveLanguage(langTraditional);
  LanguageCode = "BIG5";
  // The choice was 1 before the change of language, and falls back to the first entry.
  EXPECT_EQ(D.cbFormat->currentIndex(), 0);
  EXPECT_EQ(D.cbFormat->itemText(1), QString::fromUtf8("公司信紙"));
  D.cbFormat->setCurrentIndex(1);
  D.PrintReport(TReportSender::None);
  // There is no CCM_LS.RTM, so the built-in layout replaces the one loaded before; the field of
  // the simplified file must be gone.
  EXPECT_EQ(D.ppReport1.FindComponent("ppDBTextNo"), nullptr);
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("CCM_LS.RTM"));
}

TEST_F(CashPrint, ReceiptRefusesAnEmptyRangeAndPrintsTheBalanceBeforeAndAfter) {
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  Exec("UPDATE CMP SET Cashier = 'ADMIN'");
  std::vector<TReportMail> Sent;
  // Mails are caught in Sent while this object lives, and Sent is declared first so that it
  // outlives the handler.
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  TDlgCashPay D;
  D.show();
  // No voucher has a number from X0001 to X0009, so the run must stop with the NoData message,
  // send no mail and leave its query closed.
  D.wwDBLCFrom->SetValue("X0001");
  D.wwDBLCTo->SetValue("X0009");
  D.SendReportbyEMail1Click();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_TRUE(Sent.empty());
  EXPECT_FALSE(D.quCMP.Active());

  const QString Pdf = Target("receipt.pdf");
  EXPECT_TRUE(PrintToPdf(Pdf, [&] { D.PrintDocument("V0001", TReportSender::Print); }));
  const QString Page = PdfPageLines(Pdf, 1).join("\n");
  // M0004 came to 50 with 20 taken; this voucher pays the 30 left.
  for (const char* Part : {"Shop One", "Payment Receipt", "V0001", "M0004", "50.00", "20.00", "30.00", "0.00",
                           "Master Card", "ADMIN"})
    EXPECT_TRUE(Page.contains(QString::fromUtf8(Part))) << Part << "\n" << Page.toStdString();
  EXPECT_EQ(PdfInfo(Pdf, "Page size"), "595 x 842 pts (A4)");
  D.wwDBLCFrom->SetValue("V0001");
  D.wwDBLCTo->SetValue("V0001");
  D.PrintReport(TReportSender::None);
  // The balance before the voucher is 50 - 20 = 30, and after its payment of 30 it is 0.
  EXPECT_NEAR(D.quCMP.FieldByName("ForCMBalance")->AsFloat(), 30, 1e-9);
  EXPECT_NEAR(D.quCMP.FieldByName("ForBalance")->AsFloat(), 0, 1e-9);
}

TEST_F(CashPrint, EMailHandsAPdfNamedAfterTheCaption) {
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  // Section and entry are chosen first, as SetText writes to the entry selected at that moment.
  F.Profile.SetSection("Report");
  F.Profile.SetEntry("EMailReportFormat");
  F.Profile.SetText("PDF");
  TDlgCashMemo D;
  D.show();
  D.wwDBLCFrom->SetValue("M0001");
  D.wwDBLCTo->SetValue("M0002");
  D.SendReportbyEMail1Click();
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Sent[0].Subject, "Cash Memo");
  // The caption "Cash Memo" gives both the subject and the file name in the temporary folder.
  EXPECT_EQ(Sent[0].Attachments, QStringList{TempPath + "Cash Memo.pdf"});
  // M0001 and M0002 are in the range, one page each.
  EXPECT_EQ(PdfInfo(Sent[0].Attachments[0], "Pages"), "2");
  EXPECT_EQ(PdfInfo(Sent[0].Attachments[0], "Author"), "ADMIN");
  EXPECT_TRUE(D.BitBtnPrint->isEnabled());
}

TEST_F(CashPrint, PrintingAfterASaveFollowsTheTillSetUp) {
  // The dialog is switched on as well, so its absence below can only come from DisablePrinting.
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  Exec("UPDATE cmconfig SET DisablePrinting = TRUE");
  TDlgCashMemo D;
  const QString Pdf = Target("off.pdf");
  EXPECT_FALSE(PrintToPdf(Pdf, [&] { EXPECT_FALSE(D.PrintSaved("M0001")); }));
  EXPECT_FALSE(QFile::exists(Pdf));
  // Switched back on by the set-up window while the dialog lives.
  Exec("UPDATE cmconfig SET DisablePrinting = FALSE");
  // The same dialog object prints now, so the setting has to be read again at each save and not
  // kept from the first call.
  EXPECT_TRUE(PrintToPdf(Pdf, [&] { EXPECT_TRUE(D.PrintSaved("M0001")); }));
  EXPECT_TRUE(QFile::exists(Pdf));
  TDlgCashPay P;
  const QString Receipt = Target("receipt.pdf");
  EXPECT_TRUE(PrintToPdf(Receipt, [&] { EXPECT_TRUE(P.PrintSaved("V0001")); }));
  EXPECT_TRUE(PdfPageLines(Receipt, 1).join(" ").contains("V0001"));
}

TEST_F(CashPrint, DesignerNeedsTheEditRightAndItsSavedLayoutPrintsNext) {
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  // The clerk has the first two rights on both entries but not the third. The manager below has
  // the third without the second, and that is enough to open the designer.
  AddUser("CLERK", {{11100, true, true, false, false}, {11150, true, true, false, false}});
  UserId = "CLERK";
  TDlgCashMemo D;
  TDlgCashPay P;
  int Opened = 0;
  // The designer window is replaced by a counter, so the test sees whether it would have opened.
  D.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  P.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  EXPECT_FALSE(D.ModifyFormat());
  EXPECT_FALSE(P.ModifyFormat());
  // One refusal for each dialog, and neither reached the designer.
  EXPECT_EQ(Responder.Keys(), (QStringList{"NoRight", "NoRight"}));
  EXPECT_EQ(Opened, 0);

  // With the edit right the designer opens and saves where the next print
  // looks first.
  AddUser("MANAGER", {{11100, true, false, true, false}});
  UserId = "MANAGER";
  D.Runner.OpenDesigner = [&](TReport& Report, auto) {
    ++Opened;
    // The title loses its text key along with getting a new caption, so that the saved layout
    // holds a fixed text and not one looked up by language.
    Report.Find<TReportLabel>("ppLabelTitle")->CaptionKey.clear();
    Report.Find<TReportLabel>("ppLabelTitle")->Caption = "Thank you";
    // Saving needs the folder of the template file, which this test has not created before.
    QDir().mkpath(QFileInfo(Report.TemplateFileName).path());
    Report.SaveToFile();
  };
  EXPECT_TRUE(D.ModifyFormat());
  // Still counted from zero: the two refused attempts added nothing.
  EXPECT_EQ(Opened, 1);
  EXPECT_TRUE(QFile::exists(UserFile("ECM_P.RTM")));
  const QString Pdf = Target("redesigned.pdf");
  // The new print has to load the file just saved; the changed title on the page proves it.
  PrintToPdf(Pdf, [&] { D.PrintDocument("M0002", TReportSender::Print); });
  const QString Page = PdfPageLines(Pdf, 1).join("\n");
  EXPECT_TRUE(Page.contains("Thank you")) << Page.toStdString();
  EXPECT_TRUE(Page.contains("M0002"));
}

TEST_F(CashPrint, PreviewShowsTheMemoAndTheButtonsComeBackAfterAFailure) {
  TDlgCashMemo D;
  D.show();
  D.wwDBLCFrom->SetValue("M0002");
  D.wwDBLCTo->SetValue("M0002");
  bool OffDuring = false, Shown = false;
  company_test::ModalScript Preview;
  // The script is set before the click, because the preview runs inside it. The buttons are read
  // while the preview is open, and closing it lets the click return.
  WhenPreviewMade(Preview, [&](TfmReportPreview* P) {
    OffDuring = !D.BitBtnPreview->isEnabled() && !D.BitBtnPrint->isEnabled() && !D.BitBtnCancel->isEnabled();
    Shown = true;
    P->close();
  });
  D.BitBtnPreview->click();
  EXPECT_TRUE(Shown);
  EXPECT_TRUE(OffDuring);
  EXPECT_TRUE(D.BitBtnPreview->isEnabled());

  // A query the engine refuses ends the run with its error; the buttons
  // come back and the dialog stays.
  D.quCM.SetSQLText("Select * from NoSuchTable where :PrintFrom = :PrintTo");
  D.BitBtnPrint->click();
  // Fatal if the count differs: exactly one message must have been raised by the failed run.
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_TRUE(D.BitBtnPrint->isEnabled() && D.BitBtnCancel->isEnabled());
  EXPECT_TRUE(D.isVisible());
}

// Pictures for a person to look at: both dialogs and the preview window in
// the three languages, and a printed page of each layout.
TEST_F(CashPrint, Screenshots) {
  const QString Dir = ScreenshotDir() + QStringLiteral("/cash_print_");
  // Only the first entry names std::tuple; that fixes the type for the two entries in plain
  // braces.
  for (const auto& [Language, Code, Tag] : {std::tuple{langEnglish, "English", "en"}, {langTraditional, "BIG5", "tc"},
                                           {langSimplified, "GB", "sc"}}) {
    LangDispatcher().SetActiveLanguage(Language);
    LanguageCode = QString::fromLatin1(Code);
    const QString T = QString::fromLatin1(Tag);
    // The dialogs are made anew in each round, after the language is set, so their texts are in
    // that language from the start.
    TDlgCashMemo M;
    M.show();
    SaveWindowPicture(&M, Dir + "memo_dialog_" + T + ".png");
    TDlgCashPay P;
    P.show();
    SaveWindowPicture(&P, Dir + "receipt_dialog_" + T + ".png");
    bool Saved = false;
    company_test::ModalScript Preview;
    WhenPreviewMade(Preview, [&](TfmReportPreview* W) {
      SaveWindowPicture(W, Dir + "preview_" + T + ".png");
      Saved = true;
      W->close();
    });
    M.PrintDocument("M0001", TReportSender::Preview);
    EXPECT_TRUE(Saved);
    // Each dialog is written twice, first with the sheet layout and then with the slip; 'N' stands
    // here for a default other than the slip.
    for (const bool Slip : {false, true}) {
      Exec(QStringLiteral("UPDATE cmconfig SET DefaultFormat = '%1'").arg(Slip ? 'S' : 'N'));
      // Both dialogs are driven through their common base, and the comparison with &M picks the
      // memo or the voucher number.
      for (TCashPrintDialog* D : std::initializer_list<TCashPrintDialog*>{&M, &P}) {
        D->wwDBLCFrom->SetValue(D == &M ? "M0001" : "V0001");
        D->wwDBLCTo->SetValue(D == &M ? "M0001" : "V0001");
        D->PrintReport(TReportSender::None);
        const QString Name = Dir + (D == &M ? "memo_" : "receipt_") + (Slip ? "slip_" : "sheet_") + T + ".png";
        const QStringList Files = WriteReportFile(*D->ppReport1.Generate(), D->ppReport1.Settings(), Name,
                                                  TFileFormat::PNG);
        // Only checks that a picture was written; what it looks like is left to the person viewing
        // it.
        EXPECT_FALSE(Files.isEmpty()) << Name.toStdString();
      }
    }
  }
}

}  // namespace
