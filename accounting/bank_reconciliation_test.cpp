/*
 * Drives the reconciliation window against a real set of books and checks its five figures, the
 * stored ticks, the printed report, the mail and print paths, the rights check and the rollback.
 * The fixture posts two March vouchers on one bank account, and most tests then open the window on
 * March, tick or invert lines, and compare the labels with figures worked out by hand. Ticks and
 * journal rows are read back by separate queries, so the checks rest on what was stored and not on
 * what the grid shows. The derived fixture at the end repeats the inversion over a file layer that
 * can be told to fail a write.
 */
#include "accounting/bank_reconciliation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrintDialog>
#include <QPushButton>

#include "accounting/periods/accounting_periods.h"
#include "accounting/accounting_test_support.h"
#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "engine/foundation/fault_file.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/page_model.h"
#include "platform/report/report_mail.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/print_to_file.h"

namespace {

using kld_test::Date;

// Gathers the text page by page, one entry for each drawn item, so comparing with a one-element
// list also proves that the component printed exactly once in the whole report.
QStringList TextsOf(const TPageModel& Model, const char* Component) {
  QStringList Out;
  for (int P = 0; P < Model.PageCount(); ++P)
    for (const TDrawItem* I : Model.ItemsOf(P, QString::fromLatin1(Component))) Out << I->Text;
  return Out;
}

// Sends the event straight to the widget, so its exit handling has run when this returns and the
// test does not depend on which window the desktop gives the focus to.
void Leave(QWidget* W) {
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

// Ticks() spells this code out in its SQL, so the two have to change together.
constexpr const char* kBank = "1020-10";

// The bank account opens the year at 500.00; in March a voucher debits it
// 100.00 and another credits it 40.00 by cheque.
class BankRec : public kld_test::VoucherCompany {
 protected:
  // The opening balance is written by plain SQL behind the program's back, so the balances are
  // rebuilt before the vouchers are saved on top of it.
  void SetUp() override {
    VoucherCompany::SetUp();
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    Count(QStringLiteral("UPDATE AcChart SET OpeningBal = 500 WHERE AcCode = '%1'").arg(kBank));
    RebuildAcBal(*Dm);
    SaveVoucher("V0001", {{kBank, 100, 0, "Deposit"}, {"1060", 0, 100}}, "2018-03-05");
    SaveVoucher("V0002", {{"1060", 40, 0}, {kBank, 0, 40, "Rent", "CHQ001"}}, "2018-03-20");
  }
  // Tests switch these two globals, and they outlive the fixture, so both go back to English for
  // the next test.
  void TearDown() override {
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    VoucherCompany::TearDown();
  }
  // The window on an account and a March range, applied as leaving the
  // to-date applies it.
  std::unique_ptr<TfmBankRec> Open(const char* AcCode = kBank, const char* To = "2018-03-31") {
    auto W = std::make_unique<TfmBankRec>();
    W->show();
    W->wwDBDTFromDate->SetDate(Date("2018-03-01"));
    W->wwDBDTToDate->SetDate(Date(QString::fromLatin1(To)));
    W->wwDBLCACCode->SetValue(QString::fromLatin1(AcCode));
    Leave(W->wwDBDTToDate);
    return W;
  }
  // In the order opening, movement, closing, unpresented, bank. The third is the first plus the
  // second, and the fifth is the third less the fourth: 500 + 60 = 560, and 560 - 60 = 500.
  QStringList Figures(TfmBankRec& W) {
    return {W.lblOpening->text(), W.lblCurrent->text(), W.lblBalance->text(), W.lblUnPresented->text(),
            W.lblBank->text()};
  }
  // "JnlNo:Checked" of the account's lines, and every journal row whole.
  QStringList Ticks() {
    QStringList Out;
    ledger_check::ReadRows(*Dm, "SELECT JnlNo, Checked FROM Jnl WHERE AcCode = '1020-10' ORDER BY JnlDate, JnlNo",
                           [&](TDataSet& Q) {
                             Out << Q.FieldByName("JnlNo")->AsString() + ":" +
                                        (Q.FieldByName("Checked")->AsBoolean() ? "T" : "F");
                           });
    return Out;
  }
  // Leaves Checked out of each row, so equal results before and after a tick prove that no other
  // field of any journal line changed.
  std::vector<std::string> Journal() {
    std::vector<std::string> Out;
    ledger_check::ReadRows(*Dm, "SELECT * FROM Jnl ORDER BY SqNo, ItemNo", [&](TDataSet& Q) {
      std::string Row;
      for (int I = 0; I < Q.Fields().Count(); ++I)
        if (Q.Fields()[I]->FieldName() != u"Checked") Row += Q.Fields()[I]->AsString().toStdString() + "|";
      Out.push_back(Row);
    });
    return Out;
  }
  // Row counts from 0 in the grid's order. The exit handler is called after the box is set because
  // callers expect the tick to be stored and the figures to be fresh on return. A failed assertion
  // ends only this helper, and the calling test goes on.
  void Tick(TfmBankRec& W, int Row) {
    QAbstractItemModel* M = W.wwDBGrid1->model();
    ASSERT_TRUE(M->setData(M->index(Row, 0), Qt::Checked, Qt::CheckStateRole));
    W.wwDBGrid1Exit();
  }
  TScriptedResponder Responder;
};

TEST(BankRecFilterText, QuotesTheCodeAndTheDates) {
  EXPECT_EQ(BankRecFilter("1020", Date("2018-10-01"), Date("2018-10-31")),
            "(AcCode='1020') and (JnlDate>= DATE'2018-10-01') and (JnlDate<= DATE'2018-10-31')");
  // A quote in a code stays inside the literal.
  EXPECT_EQ(BankRecFilter("a'b", Date("2018-10-01"), Date("2018-10-01")),
            "(AcCode='a''b') and (JnlDate>= DATE'2018-10-01') and (JnlDate<= DATE'2018-10-01')");
}

TEST_F(BankRec, OpensOnTheCurrentMonthAndTheFirstBankAccountWithAnEmptyGrid) {
  // Built directly and not through Open(), which would apply the filter by leaving the to-date.
  TfmBankRec W;
  W.show();
  EXPECT_EQ(W.wwDBDTFromDate->Date(), StartOfCurrentMonth());
  EXPECT_EQ(W.wwDBDTToDate->Date(), EndOfCurrentMonth());
  EXPECT_EQ(W.wwDBLCACCode->Value(), kBank);
  EXPECT_FALSE(W.Rec.Applied());
  EXPECT_EQ(W.windowTitle(), "Bank Reconciliation");
}

TEST_F(BankRec, TheMainWindowsCommandOpensTheWindow) {
  TMainForm Main(Dm->Settings().ProgramFolder, Dm->Settings().DataFolder);
  bool Seen = false;
  company_test::ModalScript Script;
  // Registered before the command is triggered, because the window is dealt with while the trigger
  // call is still running; the click on Cancel lets that call return.
  Script.When<TfmBankRec>([&](TfmBankRec* W) {
    Seen = true;
    EXPECT_EQ(W->wwDBLCACCode->Value(), kBank);
    EXPECT_EQ(W->wwDBDTFromDate->Date(), StartOfCurrentMonth());
    W->BitBtnCancel->click();
  });
  Main.Action("BankReconciliation1")->trigger();
  EXPECT_TRUE(Seen);
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
}

TEST_F(BankRec, TickingTheDebitGivesTheFiguresAndTheReportListsTheCreditOnly) {
  ExpectBooksBalance();
  const std::vector<std::string> Before = Journal();
  auto W = Open();
  ASSERT_EQ(W->Rec.taJnl.RecordCount(), 2);
  // Nothing is ticked yet, so the unpresented amount equals the whole movement, 100 - 40 = 60, and
  // the bank balance falls back to the opening 500.
  EXPECT_EQ(Figures(*W), QStringList({"500.00", "60.00", "560.00", "60.00", "500.00"}));
  Tick(*W, 0);
  // Only the credit is still unticked, so the unpresented amount is -40 and the bank balance is
  // 560 - (-40) = 600.
  EXPECT_EQ(Figures(*W), QStringList({"500.00", "60.00", "560.00", "-40.00", "600.00"}));
  EXPECT_EQ(Ticks(), QStringList({"V0001:T", "V0002:F"}));
  EXPECT_EQ(Journal(), Before);
  ExpectBooksBalance();

  W->PrintReport(TReportSender::None);
  const std::unique_ptr<TPageModel> M = W->ppReport1.Generate();
  // The report puts negative amounts in brackets, where the window's labels use a minus sign.
  EXPECT_EQ(TextsOf(*M, "ppDBTextBalance"), QStringList{"(40.00)"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextChequeNo"), QStringList{"CHQ001"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextOpening"), QStringList{"500.00"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextClosing"), QStringList{"560.00"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextUnpresentedAmt"), QStringList{"(40.00)"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextBankAmt"), QStringList{"600.00"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextAcCode"), QStringList{kBank});
  EXPECT_EQ(TextsOf(*M, "ppLabelTitle"), QStringList{"Bank Reconciliation Report"});
  EXPECT_EQ(M->Pages.at(0).Width, 215.9);
}

TEST_F(BankRec, FiguresOfTheEdgeCases) {
  Count("UPDATE AcChart SET OpeningBal = 75 WHERE AcCode = '1050'");
  RebuildAcBal(*Dm);
  struct Case {
    const char* What;
    const char* AcCode;
    const char* To;
    QStringList Figures;
  };
  const Case Cases[] = {
      // No journal lines: the opening balance is the book and the bank
      // balance.
      {"no lines", "1050", "2018-03-31", {"75.00", "0.00", "75.00", "0.00", "75.00"}},
      // A to-date before the credit: the balances move, the opening not.
      {"to 10 March", kBank, "2018-03-10", {"500.00", "100.00", "600.00", "100.00", "500.00"}},
      {"to 31 March", kBank, "2018-03-31", {"500.00", "60.00", "560.00", "60.00", "500.00"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    auto W = Open(C.AcCode, C.To);
    EXPECT_EQ(Figures(*W), C.Figures);
  }
  // Lines before the range count into the opening only.
  auto W = Open();
  // The debit of 5 March now lies before the range and moves into the opening, 500 + 100 = 600.
  // Only the credit is left as movement, so the closing balance stays at 560.
  W->wwDBDTFromDate->SetDate(Date("2018-03-10"));
  Leave(W->wwDBDTFromDate);
  EXPECT_EQ(Figures(*W), QStringList({"600.00", "-40.00", "560.00", "-40.00", "600.00"}));
}

TEST_F(BankRec, TheTickTitleTurnsEveryTickRoundAndBackInOneGo) {
  SaveVoucher("V0003", {{kBank, 7, 0}, {"1060", 0, 7}}, "2018-03-25");
  ExpectBooksBalance();
  const std::vector<std::string> Before = Journal();
  auto W = Open();
  Tick(*W, 1);
  // Puts the cursor on V0001, so that the check after the inversion can tell whether the current
  // line was restored.
  W->Rec.taJnl.First();
  const QStringList First = Ticks();
  EXPECT_EQ(First, QStringList({"V0001:F", "V0002:T", "V0003:F"}));
  // Another column's title does nothing.
  W->wwDBGrid1TitleButtonClick(2);
  EXPECT_EQ(Ticks(), First);
  W->wwDBGrid1TitleButtonClick(0);
  EXPECT_EQ(Ticks(), QStringList({"V0001:T", "V0002:F", "V0003:T"}));
  // V0002 alone is unticked after the turn. The movement is 100 - 40 + 7 = 67, the closing balance
  // 567, and the bank balance 567 + 40 = 607.
  EXPECT_EQ(Figures(*W), QStringList({"500.00", "67.00", "567.00", "-40.00", "607.00"}));
  EXPECT_EQ(W->Rec.taJnl.FieldByName("JnlNo")->AsString(), "V0001");
  // The flag and the transaction belong to the shared data module, so one left set would affect
  // work outside this window.
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_FALSE(Dm->dbKRV.InTransaction());
  W->wwDBGrid1TitleButtonClick(0);
  EXPECT_EQ(Ticks(), First);
  EXPECT_EQ(Journal(), Before);
  ExpectBooksBalance();
}

TEST_F(BankRec, NothingPrintsBeforeTheFilterAndTheLayoutFollowsTheLanguage) {
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  TfmBankRec W;
  W.show();
  W.SendReportbyEMail1Click();
  W.BitBtnPreviewClick();
  W.BitBtnPrintClick();
  EXPECT_TRUE(Sent.empty());
  EXPECT_FALSE(W.Rec.quJnl.Active());

  // "GB" without "SBankRec.RTM": the built-in layout in Simplified Chinese.
  LanguageCode = QStringLiteral("GB");
  LangDispatcher().SetActiveLanguage(langSimplified);
  auto Shown = Open();
  // A layout file of the user's at this path would make the title check below meaningless, so its
  // absence is a precondition.
  ASSERT_FALSE(QFile::exists(Shown->Runner.UserLayoutFile("BankRec")));
  EXPECT_TRUE(Shown->Runner.UserLayoutFile("BankRec").endsWith("/Reports/SBankRec.RTM"));
  Shown->SendReportbyEMail1Click();
  // The mail hook has been in place since the start, so a count of one also confirms that the
  // unfiltered window sent nothing.
  EXPECT_EQ(Sent.size(), 1u);
  EXPECT_EQ(TextsOf(*Shown->ppReport1.Generate(), "ppLabelTitle"), QStringList{QString::fromUtf8("银行对账表")});
}

// Print honours the preferences' "Show Print Dialog": the printer is
// chosen in the dialog, and the report goes there.
TEST_F(BankRec, PrintShowsThePrinterDialogWhenThePreferencesAskForIt) {
  // The table name is quoted because DEFAULT is a reserved word in SQL. Clearing the table first
  // leaves the inserted row as the only preferences.
  Count("DELETE FROM \"Default\"");
  Count("INSERT INTO \"Default\" (CoCode, ShowPrintDialog) VALUES ('001', TRUE)");
  auto W = Open();
  const QString Pdf = QDir(company_test::Q(F.Temp)).filePath("bankrec.pdf");
  company_test::ModalScript Script;
  Script.When<QPrintDialog>([&](QPrintDialog* D) { qvs_test::PrintToFile(D, Pdf); });
  W->BitBtnPrint->click();
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(QFile::exists(Pdf));
}

TEST_F(BankRec, TheDesignerNeedsTheEditRight) {
  AddUser("CLERK", {{10300, true, false, false, false}});
  UserId = "CLERK";
  auto W = Open();
  int Opened = 0;
  // Counts the calls in place of opening a designer window.
  W->Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  W->ModifyVoucherFormat1Click();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  EXPECT_EQ(Opened, 0);
  // The same window is used for both users, which shows that the right is looked up at each click
  // and not once on opening.
  UserId = "ADMIN";
  W->ModifyVoucherFormat1Click();
  EXPECT_EQ(Opened, 1);
}

TEST_F(BankRec, PicturesOfTheWindowInEachLanguageAndOfTheReport) {
  auto W = Open();
  Tick(*W, 0);
  W->resize(820, 520);
  QDir().mkpath(QVS_SCREENSHOT_DIR);
  // Indexed by the language constants, so these have to be 1 to 3 in this order; the empty entry
  // fills position 0.
  const char* Names[] = {"", "english", "traditional", "simplified"};
  for (int Lang : {langEnglish, langTraditional, langSimplified}) {
    LangDispatcher().SetActiveLanguage(Lang);
    QApplication::processEvents();
    const QString Path = QStringLiteral(QVS_SCREENSHOT_DIR "/bank_reconciliation_%1.png").arg(Names[Lang]);
    ASSERT_TRUE(W->grab().save(Path)) << Path.toStdString();
  }
  // The loop ended on Simplified Chinese, so the heading is expected in that language.
  EXPECT_EQ(W->wwDBGrid1->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("凭证编号"));
  LangDispatcher().SetActiveLanguage(langEnglish);
  W->PrintReport(TReportSender::None);
  W->ppReport1.PrintToFile(QStringLiteral(QVS_SCREENSHOT_DIR "/bank_reconciliation_report.png"), TFileFormat::PNG);
  EXPECT_FALSE(QDir(QStringLiteral(QVS_SCREENSHOT_DIR))
                   .entryList({QStringLiteral("bank_reconciliation_report*.png")})
                   .isEmpty());
}

// The file layer fails a write while every tick is turned round: the
// error comes back and every tick is as before.
class BankRecFaults : public BankRec {
 protected:
  // The base fixture saves its vouchers first, and the database is then reopened with the fault
  // manager as its file layer.
  void SetUp() override {
    BankRec::SetUp();
    Kld.reset();
    Reopen([this](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Faults; });
    OpenModule();
  }
  // Disarms the faults first, so that writes made during the teardown cannot fail.
  void TearDown() override {
    Faults.ClearFaults();
    BankRec::TearDown();
  }
  // The session holds a pointer to this object, so it has to live as long as the session uses its
  // files.
  TVODFaultFileManager Faults;
};

TEST_F(BankRecFaults, AFailedWriteLeavesEveryTickAsItWas) {
  SaveVoucher("V0003", {{kBank, 7, 0}, {"1060", 0, 7}}, "2018-03-25");
  int Failures = 0;
  bool Through = false;
  // N is the write that fails, doubled each round until the inversion finishes without reaching
  // it. With ten writes, for example, rounds 1, 2, 4 and 8 would fail and round 16 would get
  // through.
  for (int32_t N = 1; !Through && N < 1 << 16; N *= 2) {
    SCOPED_TRACE(N);
    auto W = Open();
    const QStringList Before = Ticks();
    const QStringList Shown = Figures(*W);
    Faults.ClearFaults();
    // Armed only after the window is open and the ticks are read, so the failure falls within the
    // inversion.
    Faults.FailAt(TVODFaultKind::fkWrite, N, EIO);
    bool Raised = false;
    try {
      W->Rec.InvertChecks();
    } catch (const Exception&) {
      Raised = true;
    }
    // Read before the faults are cleared, since it decides whether this round counts as a failure
    // or as the clean run.
    const bool Failed = Faults.Failed();
    Faults.ClearFaults();
    EXPECT_FALSE(Dm->NoChecking);
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    if (!Failed) {
      Through = true;
      EXPECT_FALSE(Raised);
      break;
    }
    ++Failures;
    EXPECT_TRUE(Raised);
    EXPECT_EQ(Ticks(), Before);
    EXPECT_EQ(Figures(*W), Shown);
  }
  EXPECT_TRUE(Through);
  EXPECT_GE(Failures, 1);
  // Every line started unticked and each failed round left it so, hence the single successful
  // inversion ticks all three.
  EXPECT_EQ(Ticks(), QStringList({"V0001:T", "V0002:T", "V0003:T"}));
  ExpectBooksBalance();
}

}  // namespace
