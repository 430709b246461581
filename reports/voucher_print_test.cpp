// The transfer voucher, payment receipt and vendor payment voucher print
// dialogs on a ledger company with saved vouchers and payments: layout
// names and amounts in words as tables; ranges (defaults, open bound,
// exchange, empty); what the pages show against the stored rows; the
// designer behind the edit right; the entry windows' print commands.

#include "reports/voucher_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

#include "accounting/payments/payment_form.h"
#include "accounting/payments/payment_test_support.h"
#include "accounting/transfer_voucher_window.h"
#include "core/base/shared_routines.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/report_registry.h"
#include "reports/report_test_support.h"

namespace {

using report_test::TextsOf;
using report_test::PdfPageLines;
using report_test::When;
using K = TVoucherPrintKind;

// Pure rules, tested without a company. A voucher gives the same layout name for format 0 and 2,
// and index 3 is the first one out of range and gives an empty name.
TEST(VoucherPrintRules, LayoutFilesAndAmountsInWords) {
  struct Case {
    K Kind;
    int Format;
    const char* Base;
  };
  const Case Cases[] = {{K::TransferVoucher, 0, "Voucher"}, {K::TransferVoucher, 2, "Voucher"},
                        {K::ClientPayment, 0, "Cp_P"},      {K::ClientPayment, 1, "Cp_L"},
                        {K::ClientPayment, 2, "UserCp"},    {K::VendorPayment, 0, "Vp_P"},
                        {K::VendorPayment, 1, "Vp_L"},      {K::VendorPayment, 2, "UserVp"},
                        {K::VendorPayment, 3, ""}};
  for (const Case& C : Cases) EXPECT_EQ(VoucherLayoutBase(C.Kind, C.Format), C.Base) << C.Base;
  EXPECT_EQ(AmountInWordsFor("BIG5", 12.5), AmountInChineseTraditional(12.5));
  EXPECT_EQ(AmountInWordsFor("GB", 12.5), AmountInChineseSimplified(12.5));
  EXPECT_EQ(AmountInWordsFor("English", 12.5), AmountInEnglishWords(12.5));
  // An unset language code falls back to English words.
  EXPECT_EQ(AmountInWordsFor("", 12.5), AmountInEnglishWords(12.5));
  // The entry windows find them by class name.
  for (const char* C : {"TdlgTVVoucher", "TDlgClientPay", "TDlgVendorPay"})
    EXPECT_NE(FindReportDialogMaker(C), nullptr) << C;
}

// A company with four vouchers, one client payment and two vendor payments, shared by the tests
// below. Each test starts from this same data and with an empty message list.
class VoucherPrint : public kld_test::PaymentCompany {
 protected:
  void SetUp() override {
    PaymentCompany::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it is checked here before
    // building on a half-made company.
    if (HasFatalFailure()) return;
    Dm->TakeSqNo();
    Exec("UPDATE Company SET ENAME = 'Shop One', EADD = '1 Harbour Road'");
    // Leaves one row of preferences with known values: format '1' preselects the second item, and
    // ShowPrintDialog is off so that a print does not stop at a dialog.
    Exec("DELETE FROM Default");
    Exec("INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog, DefaultFormat) VALUES ('SHOP1', '', FALSE, '1')");
    // Each entry is account, debit, credit, and the two sides of a voucher balance.
    TvA = SaveVoucher("TV000002", {{"1050", 100, 0}, {"5300", 0, 100}});
    TvB = SaveVoucher("TV000005", {{"1050", 0, 40.5}, {"5020", 40.5, 0}});
    SaveVoucher("TV000009", {{"1050", 7, 0}, {"5300", 0, 7}});
    AddParty("C1", "C");
    AddParty("V1", "V");
    AddBill("I100", "C1", 500);
    AddBill("I200", "V1", 800);
    // Saved last although it has the lowest number, so the expected ranges and page order hold
    // only if the dialog goes by number and not by order of entry.
    SaveVoucher("TV000001", {{"1050", 1, 0}, {"5300", 0, 1}});
    // The payments settle the bills in part: 123.45 of 500 here, then 300 and 200 of 800 on the
    // vendor side.
    SavePayment(kkCP, "CP000001", "C1", {{"I100", 123.45}});
    SavePayment(kkVP, "VP000001", "V1", {{"I200", 300}});
    SavePayment(kkVP, "VP000002", "V1", {{"I200", 200}});
    // Drops any messages from the setup, because the tests compare the whole list of keys.
    Responder.Clear();
  }
  // The active language and LanguageCode outlive a test, and one test switches both to Chinese;
  // without this the next test would start in that language.
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    LanguageCode = "English";
    PaymentCompany::TearDown();
  }
  // The preferences as a window would have left them.
  void Exec(const QString& S) {
    // The statement goes past the open table, so the table is refreshed to let the dialogs see the
    // new values.
    Dm->ExecSQL(Dm->dbKRV, S);
    if (Dm->taDefault.Active()) Dm->taDefault.Refresh();
  }
  QString Target(const char* Name) { return QString::fromStdString((F.Root / Name).string()); }
  // The range typed, the report run without output and its pages made.
  std::unique_ptr<TPageModel> Run(TVoucherPrintDialog& D, const QString& From, const QString& To) {
    D.wwDBLCFrom->SetValue(From);
    D.wwDBLCTo->SetValue(To);
    D.PrintReport(TReportSender::None);
    // An inactive header query is the sign that the run stopped with "NoData"; callers get null
    // instead of pages.
    if (!D.quHeader.Active()) return nullptr;
    return D.ppReport1.Generate();
  }
  // Runs the action while the print dialog, when it comes, prints to a PDF
  // file; answers whether it came.
  bool PrintToPdf(const QString& Pdf, const std::function<void()>& Action) {
    // Done lets the watcher finish when the action ends without a dialog. Looked is awaited before
    // returning, because the watcher refers to these locals and must not run after they are gone.
    bool Came = false, Done = false, Looked = false;
    const auto Dialog = [] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()); };
    When([&] { return Done || Dialog() != nullptr; },
         [&] {
           Looked = true;
           if (QPrintDialog* D = Dialog()) {
             Came = true;
             auto* Printers = D->findChild<QComboBox*>("printers");
             // Takes the last entry of Qt's printer list as the one that prints to a file, then
             // gives it the path.
             Printers->setCurrentIndex(Printers->count() - 1);
             D->findChild<QLineEdit*>("filename")->setText(Pdf);
             D->accept();
           }
         });
    // The print dialog is modal and holds this call until it is accepted, so the watcher has to be
    // set up beforehand.
    Action();
    Done = true;
    report_test::WaitFor([&] { return Looked; });
    return Came;
  }
  TScriptedResponder Responder;
  QString TvA, TvB;
};

TEST_F(VoucherPrint, TransferVoucherRangesAndTheRowsItPrints) {
  // Made with the voucher table closed: every voucher, and closing puts
  // the tables back as they were.
  Kld->taTV.Close();
  // Closed as well, to see that the dialog opens the company table itself and closes it again.
  Dm->taCompany.Close();
  {
    TdlgTVVoucher D;
    EXPECT_TRUE(D.CloseTable);
    EXPECT_EQ(D.wwDBLCFrom->text(), "TV000001");
    EXPECT_EQ(D.wwDBLCTo->text(), "TV000009");
    EXPECT_EQ(D.windowTitle(), "Transfter Voucher");
    EXPECT_EQ(D.lblFrom->text(), "From Voucher No.:");
    EXPECT_EQ(D.CBFormat, nullptr);
    D.show();
    D.close();
    EXPECT_FALSE(Kld->taTV.Active());
    EXPECT_FALSE(Dm->taCompany.Active());
  }
  // Now the table is open on one voucher, as under an entry window, so both bounds must be that
  // voucher and the dialog must not plan to close the table.
  Kld->taTV.Open();
  Locate("TV000005");
  TdlgTVVoucher D;
  EXPECT_FALSE(D.CloseTable);
  EXPECT_EQ(D.wwDBLCFrom->text(), "TV000005");
  EXPECT_EQ(D.wwDBLCTo->text(), "TV000005");
  D.show();

  struct Case {
    const char* From;
    const char* To;
    std::vector<QString> Printed;
  };
  // The bounds include both ends. An empty To reaches the last voucher, and the third case leaves
  // out TV000001, which lies below its From.
  const Case Cases[] = {
      {"TV000005", "TV000002", {"TV000002", "TV000005"}},  // exchanged
      {"", "TV000001", {"TV000001"}},
      {"TV000002", "", {"TV000002", "TV000005", "TV000009"}},
  };
  for (const Case& C : Cases) {
    std::unique_ptr<TPageModel> M = Run(D, C.From, C.To);
    ASSERT_TRUE(M) << C.From;
    EXPECT_EQ(TextsOf(*M, "ppDBTextJnlNo"), QStringList(C.Printed.begin(), C.Printed.end())) << C.From;
    // One page per voucher, each numbered 1, shows that the group breaks the page and restarts the
    // count.
    EXPECT_EQ(M->PageCount(), static_cast<int>(C.Printed.size())) << C.From;
    for (const QString& Page : TextsOf(*M, "ppSystemVariablePage")) EXPECT_EQ(Page, "1") << C.From;
  }
  // PrintTo still holds the bounds of the last case, whose To was empty, so this check depends on
  // the order of the cases.
  EXPECT_EQ(D.PrintTo, QString(20, u'z'));

  // The rows are the voucher's journal rows with the chart's names.
  std::unique_ptr<TPageModel> M = Run(D, "TV000005", "TV000005");
  ASSERT_TRUE(M);
  EXPECT_EQ(TextsOf(*M, "ppDBTextAcCode"), (QStringList{"1050", "5020"}));
  QString Name1050;
  ledger_check::ReadRows(*Dm, "SELECT EName FROM AcChart WHERE AcCode = '1050'",
                         [&](TDataSet& Q) { Name1050 = Q.Fields()[0]->AsString(); });
  // Without this, a missing name would equal a blank printed one and the next check would prove
  // nothing.
  ASSERT_FALSE(Name1050.isEmpty());
  EXPECT_EQ(TextsOf(*M, "ppDBTextAccountName").value(0), Name1050);
  // The first row, 1050, is the credit and the second, 5020, the debit, so the amounts are found
  // at position 0 of one column and position 1 of the other.
  EXPECT_EQ(TextsOf(*M, "ppDBTextCr").value(0), "40.50");
  EXPECT_EQ(TextsOf(*M, "ppDBTextDr").value(1), "40.50");
  EXPECT_EQ(TextsOf(*M, "ppDBTextCompany"), QStringList{"Shop One"});

  // Nothing in the range: "NoData", nothing printed.
  EXPECT_EQ(Run(D, "TV000006", "TV000008"), nullptr);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

TEST_F(VoucherPrint, PaymentsPrintTheirBillsAndTheTotalInWords) {
  TDlgClientPay C;
  TDlgVendorPay V;
  // The records are chosen after the dialogs were made and before they are shown, which proves
  // that the range is taken at showing and not at construction.
  Find(kkCP, "CP000001");
  Find(kkVP, "VP000002");
  C.show();
  V.show();
  // Shown on the window's payment, the format from the preferences.
  EXPECT_EQ(C.wwDBLCFrom->text(), "CP000001");
  EXPECT_EQ(V.wwDBLCTo->text(), "VP000002");
  // Index 1 comes from the preference '1' set by the fixture.
  EXPECT_EQ(C.CBFormat->currentIndex(), 1);
  EXPECT_EQ(V.windowTitle(), "Account Payable Payment Voucher");

  std::unique_ptr<TPageModel> M = Run(C, "CP000001", "CP000001");
  ASSERT_TRUE(M);
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo"), QStringList{"I100"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextForJnlPay"), QStringList{"123.45"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextForTotalPaid"), QStringList{"123.45"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextPartyName"), QStringList{"Party C1"});
  // Compared with the conversion function itself, so the test checks the link to the stored total
  // and not the wording.
  EXPECT_EQ(TextsOf(*M, "ppDBTextBalanceWord"), QStringList{AmountInEnglishWords(123.45)});

  // The vendor side: open To, each payment from a new page numbered 1.
  M = Run(V, "", "");
  ASSERT_TRUE(M);
  EXPECT_EQ(TextsOf(*M, "ppDBTextJnlNo"), (QStringList{"VP000001", "VP000002"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextForJnlPay"), (QStringList{"300.00", "200.00"}));
  EXPECT_EQ(TextsOf(*M, "ppSystemVariablePage"), (QStringList{"1", "1"}));
  EXPECT_EQ(V.PrintTo, QString(15, u'z'));

  // The words follow the interface language at print time.
  LangDispatcher().SetActiveLanguage(langTraditional);
  // Two settings change together: the dispatcher drives the dialog's texts and the reset of the
  // format box, while LanguageCode decides the words of the amount.
  LanguageCode = "BIG5";
  M = Run(C, "CP000001", "CP000001");
  ASSERT_TRUE(M);
  EXPECT_EQ(TextsOf(*M, "ppDBTextBalanceWord"), QStringList{AmountInChineseTraditional(123.45)});
  EXPECT_EQ(C.CBFormat->currentIndex(), 0);  // a change of language starts again

  // A range without payments says nothing and runs on no rows.
  M = Run(V, "VP000005", "VP000009");
  // Unlike a voucher run, a payment run leaves its query open on an empty range, so there is a
  // page model, only without numbers.
  ASSERT_TRUE(M);
  EXPECT_TRUE(TextsOf(*M, "ppDBTextJnlNo").isEmpty());
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(VoucherPrint, DesignerNeedsTheEditRightAndPrintingWritesNothing) {
  // The clerk has the first two flags for both documents but not the third. The manager below has
  // the third for client payments, and that is the one that opens the designer.
  AddUser("CLERK", {{10000, true, true, false, false}, {15000, true, true, false, false}});
  UserId = "CLERK";
  TdlgTVVoucher T;
  TDlgClientPay C;
  int Opened = 0;
  // Replaces the real designer with a counter, so the test can tell a refusal from an opening
  // without showing a window.
  T.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  C.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  EXPECT_FALSE(T.ModifyVoucherFormat1Click());
  EXPECT_FALSE(C.ModifyVoucherFormat1Click());
  // One message for each refusal, and none from elsewhere.
  EXPECT_EQ(Responder.Keys(), (QStringList{"NoRight", "NoRight"}));
  EXPECT_EQ(Opened, 0);
  AddUser("MANAGER", {{15000, true, false, true, false}});
  UserId = "MANAGER";
  EXPECT_TRUE(C.ModifyVoucherFormat1Click());
  EXPECT_EQ(Opened, 1);
  // The language letter E comes before the base Cp_L. That base follows from the preferred format
  // 1, which the constructor selects even though this dialog was never shown.
  EXPECT_EQ(C.ppReport1.TemplateFileName, Dm->Settings().DataFolder + "Reports/ECp_L.RTM");

  // Printing changes no stored row.
  const auto Snapshot = [this] {
    // Flattens every field of the document, journal and paid bill tables into one list, so a
    // changed value or an added row makes the lists differ.
    QStringList Out;
    for (const char* T : {"TV", "CP", "VP", "Jnl", "InvPaidItem"})
      ledger_check::ReadRows(*Dm, (std::string("SELECT * FROM ") + T).c_str(), [&](TDataSet& Q) {
        for (int I = 0; I < Q.Fields().Count(); ++I) Out << Q.Fields()[I]->AsString();
      });
    return Out;
  };
  const QStringList Before = Snapshot();
  UserId = "ADMIN";
  // Open ranges on both sides print all vouchers and all client payments.
  Run(T, "", "");
  Run(C, "", "");
  EXPECT_EQ(Snapshot(), Before);
  ExpectBooksBalance();
}

TEST_F(VoucherPrint, TheEntryWindowsPrintCommandsOpenTheDialogs) {
  // Turned on here, so that pressing Print must bring up the print dialog; PrintToPdf returning
  // true confirms it.
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  // The window's print command shows its dialog on the window's document;
  // Print there sends it to the (PDF) printer.
  const auto PrintFrom = [this](QWidget& W, const char* Name, const char* Expected, const QString& Pdf,
                                const std::function<void()>& Command) {
    // Set only inside the watcher, so it stays false if the dialog never appeared or showed
    // another document.
    bool Seen = false;
    When(
        [&] {
          auto* D = W.findChild<TVoucherPrintDialog*>(Name);
          return D != nullptr && D->isVisible();
        },
        [&] {
          auto* D = W.findChild<TVoucherPrintDialog*>(Name);
          Seen = D->wwDBLCFrom->text() == Expected && D->wwDBLCTo->text() == Expected;
          EXPECT_TRUE(PrintToPdf(Pdf, [&] { D->BitBtnPrint->click(); }));
          // The button must be usable again once the print is over.
          EXPECT_TRUE(D->BitBtnPrint->isEnabled());
          // Closes the dialog so that the window's command can come to its end.
          D->BitBtnCancel->click();
        });
    Command();
    EXPECT_TRUE(Seen) << Name;
    // Reads the first page of the written file, so the checks below see what reached the printer
    // and not the page model.
    return PdfPageLines(Pdf, 1).join("\n");
  };
  {
    TfmVendorPayment W;
    W.show();
    Find(kkVP, "VP000001");
    const QString Page = PrintFrom(W, "DlgVendorPay", "VP000001", Target("vp.pdf"), [&] { W.PrintReceipt1Click(); });
    for (const char* Part : {"Shop One", "Account Payable Payment Voucher", "VP000001", "I200", "300.00"})
      EXPECT_TRUE(Page.contains(Part)) << Part << "\n" << Page.toStdString();
    // The other payment to the same vendor must not appear, as the range is the window's payment
    // alone.
    EXPECT_FALSE(Page.contains("VP000002"));
    W.close();
  }
  {
    TfmClientPayment W;
    W.show();
    Find(kkCP, "CP000001");
    const QString Page = PrintFrom(W, "DlgClientPay", "CP000001", Target("cp.pdf"), [&] { W.PrintReceipt1Click(); });
    for (const char* Part : {"Payment Receipt", "CP000001", "I100", "123.45"})
      EXPECT_TRUE(Page.contains(Part)) << Part << "\n" << Page.toStdString();
    W.close();
  }
  {
    TfmTV W;
    W.show();
    Locate("TV000002");
    // The voucher window goes the same way through its own command, and the 100.00 expected is the
    // amount of TV000002.
    const QString Page = PrintFrom(W, "DlgTVVoucher", "TV000002", Target("tv.pdf"), [&] { W.PrintVoucher1Click(); });
    for (const char* Part : {"Transfter Voucher", "TV000002", "1050", "100.00"})
      EXPECT_TRUE(Page.contains(Part)) << Part << "\n" << Page.toStdString();
    W.close();
  }
}

}  // namespace
