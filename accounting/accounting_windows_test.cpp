/*
 * Drives the windows that set up, list and move the accounting year through their own controls,
 * then checks what they leave in the Period and Company tables. The fixture starts each test on
 * the calendar year 2018, and its responder records the keys of the messages the windows raise and
 * hands back queued answers. An answer must therefore be queued before the click that asks for it.
 * A value set by code is followed by a focus-out event, because the edits settle their values and
 * the end date when they are left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "accounting/periods/accounting_periods.h"
#include "accounting/periods/financial_year_setup.h"
#include "accounting/periods/extend_period.h"
#include "accounting/periods/period_list_form.h"
#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "core/books/ledger_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/scripted_responder.h"

namespace {

using company_test::ModalScript;

TDateTime Day(int Y, int M, int D) { return EncodeDate(Y, M, D); }

// Sends the focus-out event straight to the widget, so its leave handling runs whether or not the
// desktop has given the window focus.
void Leave(QWidget* W) {
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

class AccountingWindows : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    LedgerCompany::SetUp();
    // Set for each test after the base set-up, as the windows' period spin edits are expected to
    // open at 12.
    PeriodCount = 12;
  }
  void TearDown() override {
    // The dispatcher outlives a test, and the pictures test ends in simplified Chinese, so the
    // language is put back before the company is torn down.
    LangDispatcher().SetActiveLanguage(langEnglish);
    LedgerCompany::TearDown();
  }
  // The lowest period key, or an empty string when the table has no rows. The callback runs for
  // every row and keeps the first text it found.
  QString FirstPeriod() {
    QString Out;
    ledger_check::ReadRows(*Dm, "SELECT Period FROM Period ORDER BY Period",
                           [&](TDataSet& Q) { Out = Out.isEmpty() ? Q.FieldByName("Period")->AsString() : Out; });
    return Out;
  }
  int PeriodRows() { return Count("SELECT * FROM Period"); }
  // Both ends of the company's year in one string, such as "2018-01-01 2018-12-31", so one
  // comparison covers a change at either end.
  QString Year() {
    QString Out;
    ledger_check::ReadRows(*Dm, "SELECT STARTDATE, ENDDATE FROM Company", [&](TDataSet& Q) {
      Out = FormatDateTime("yyyy-mm-dd", Q.FieldByName("STARTDATE")->AsDateTime()) + " " +
            FormatDateTime("yyyy-mm-dd", Q.FieldByName("ENDDATE")->AsDateTime());
    });
    return Out;
  }
  TScriptedResponder Responder;
};

// ----- the set-up window

TEST_F(AccountingWindows, SetUpWindowRefusesAStartThatIsNotTheFirstAndRunsOnClose) {
  TfmACStart W;
  W.show();
  EXPECT_EQ(W.SpinEditTotalPeriod->Value(), 12);
  EXPECT_EQ(W.StartDate(), EncodeDate(DecodeDate(Today()).Year, 1, 1));

  // 15 January: the warning, nothing written, and the window stays.
  W.wwDBDTStartDate->SetDate(Day(2024, 1, 15));
  Leave(W.wwDBDTStartDate);
  W.BitBtnOk->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"NotFirstDay"});
  EXPECT_EQ(Responder.Messages()[0].Text, "The start date must be the first day of a month!");
  W.close();  // closing runs OK, which refuses again
  EXPECT_TRUE(W.isVisible());
  // The first key is still that of 2018, which shows that neither the click nor the close wrote
  // any periods.
  EXPECT_EQ(FirstPeriod(), "201801");
  EXPECT_TRUE(W.BitBtnOk->isEnabled());

  // 1 April and a spin value of 0 (taken as 12), then the window closed
  // instead of OK: the same set-up.
  Responder.Clear();
  W.wwDBDTStartDate->SetDate(Day(2024, 4, 1));
  Leave(W.wwDBDTStartDate);
  W.SpinEditTotalPeriod->SetValue(0);
  Leave(W.SpinEditTotalPeriod);
  EXPECT_EQ(W.SpinEditTotalPeriod->Value(), 12);
  // Twelve months counted from 1 April 2024 end on 31 March 2025.
  EXPECT_EQ(W.DBEditEndDate->text(), "2025-03-31");
  W.close();
  EXPECT_FALSE(W.isVisible());
  EXPECT_TRUE(Responder.Keys().isEmpty());  // the chart has accounts: nothing offered
  EXPECT_EQ(PeriodRows(), 12);
  EXPECT_EQ(FirstPeriod(), "202404");
  EXPECT_EQ(Year(), "2024-04-01 2025-03-31");
  ExpectBooksBalance();
}

TEST_F(AccountingWindows, SetUpOfAnEmptyChartOffersTheDefaultOne) {
  Dm->ExecSQL(Dm->dbKRV, "DELETE FROM AcChart");
  Dm->ExecSQL(Dm->dbKRV, "DELETE FROM AcBal");
  // Queued before the click, since the offer is made while OK is still running. The refusal is why
  // AcBal stays empty at the end.
  Responder.Answer(mrNo);
  TfmACStart W;
  W.show();
  W.wwDBDTStartDate->SetDate(Day(2024, 1, 1));
  W.SpinEditTotalPeriod->SetValue(13);
  Leave(W.SpinEditTotalPeriod);
  // Thirteen months from January 2024 run one month into the next year.
  EXPECT_EQ(W.DBEditEndDate->text(), "2025-01-31");
  W.BitBtnOk->click();
  EXPECT_FALSE(W.isVisible());
  EXPECT_EQ(Responder.Keys(), QStringList{"AppendAC"});
  EXPECT_EQ(PeriodRows(), 13);
  EXPECT_EQ(Count("SELECT * FROM AcBal"), 0);
}

// ----- the period list and the adjustment

TEST_F(AccountingWindows, LockingAPeriodAndAdjustingTheYearNeedTheRight) {
  AddUser("CLERK");
  UserId = "CLERK";
  TfmPeriod W;
  W.show();
  ASSERT_TRUE(Dm->taPeriod.Active());
  EXPECT_TRUE(W.CloseTable);
  EXPECT_EQ(W.wwDBGrid1->Columns().size(), 4u);
  EXPECT_TRUE(Dm->taPeriod.FieldByName("StartDate")->ReadOnly());

  // The dataset itself refuses the edit by throwing, while the button only reports. Each raises
  // NoRight once, hence the two keys below.
  EXPECT_THROW(Dm->taPeriod.Edit(), EAbort);
  W.BitBtnAdjust->click();
  EXPECT_EQ(Responder.Keys(), (QStringList{"NoRight", "NoRight"}));
  EXPECT_EQ(Count("SELECT * FROM Period WHERE Close"), 0);

  // ADMIN locks March through the grid's dataset.
  Responder.Clear();
  // The window stays open across the change of user: the right is looked up when the edit begins,
  // not when the window opens.
  UserId = "ADMIN";
  ASSERT_TRUE(Dm->taPeriod.Locate("Period", Variant(u"201803"), {}));
  Dm->taPeriod.Edit();
  Dm->taPeriod.FieldByName("Close")->SetAsBoolean(true);
  // The edit is left unposted on purpose: closing the window has to store it, as the count below
  // confirms.
  W.BitBtnClose->click();
  EXPECT_FALSE(W.isVisible());
  EXPECT_FALSE(Dm->taPeriod.Active());
  EXPECT_EQ(Count("SELECT * FROM Period WHERE Close AND Period = '201803'"), 1);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(AccountingWindows, AdjustmentIsRefusedWhileAnotherSessionHoldsTheCompany) {
  TfmPeriod W;
  W.show();
  // A second data module on the same options, connected and with its users table open, plays the
  // other session.
  Tdm Other(F.Options());
  Other.ConnectMCOM();
  ASSERT_TRUE(Other.ConnectDatabase());
  Other.users.Open();
  W.BitBtnAdjust->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"MoreUser"});
  EXPECT_EQ(FirstPeriod(), "201801");
}

TEST_F(AccountingWindows, AdjustmentWindowChecksThenMovesTheYear) {
  TfmExtendPeriod W;
  W.show();
  EXPECT_EQ(W.SpinEditTotalPeriod->Value(), 12);
  EXPECT_EQ(W.LabelOldPeriod->text(), "2018-01-01 - 2018-12-31");
  EXPECT_FALSE(W.wwDBDTEndDate->isEnabled());

  // A journal row in February, of no amount, on a detail account.
  QString Detail;
  ledger_check::ReadRows(*Dm, "SELECT AcCode FROM AcChart WHERE DetailAc", [&](TDataSet& Q) {
    if (Detail.isEmpty()) Detail = Q.FieldByName("AcCode")->AsString();
  });
  // Both amounts are zero, so the row puts a transaction into period 201802 without upsetting the
  // balance checked at the end.
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, ACPeriod, Dr, Cr) VALUES "
                         "('S1', 1, 'J1', DATE '2018-02-10', '" + Detail + "', '201802', 0, 0)");
  // Each case gives a start, a number of periods, the queued answers and the message keys in
  // order. 15 April is refused before the question is asked; 1 April stops at the answer No. The
  // unchanged year, a March start that would leave out the row of 10 February, and 13 periods from
  // January 2017, which end on 2018-01-31, are refused after a Yes.
  const struct {
    TDateTime Start;
    int Periods;
    std::vector<TModalResult> Answers;
    QStringList Keys;
  } Cases[] = {
      {Day(2018, 4, 15), 12, {}, {"NotFirstDay"}},
      {Day(2018, 4, 1), 12, {mrNo}, {"ChangePeriod"}},
      {Day(2018, 1, 1), 12, {mrYes}, {"ChangePeriod", "SamePeriod"}},
      {Day(2018, 3, 1), 12, {mrYes}, {"ChangePeriod", "HaveEarlyTrans"}},
      {Day(2017, 1, 1), 13, {mrYes}, {"ChangePeriod", "NotEndDate"}},
  };
  for (const auto& C : Cases) {
    Responder.Clear();
    for (TModalResult A : C.Answers) Responder.Answer(A);
    W.wwDBDTStartDate->SetDate(C.Start);
    W.SpinEditTotalPeriod->SetValue(C.Periods);
    Leave(W.SpinEditTotalPeriod);
    W.BitBtnOk->click();
    EXPECT_EQ(Responder.Keys(), C.Keys) << C.Keys.join(",").toStdString();
    // Checked inside the loop, so a case that moved the year is caught before the next one runs.
    EXPECT_EQ(Year(), "2018-01-01 2018-12-31");
  }
  Responder.Clear();
  Responder.Answer(mrYes);
  // A February start keeps the row of 10 February inside the year, so this move goes through and
  // ends on 2019-01-31.
  W.wwDBDTStartDate->SetDate(Day(2018, 2, 1));
  W.SpinEditTotalPeriod->SetValue(12);
  Leave(W.SpinEditTotalPeriod);
  W.BitBtnOk->click();
  EXPECT_EQ(Responder.Keys(), (QStringList{"ChangePeriod", "Completed"}));
  EXPECT_EQ(Responder.Messages()[0].Text,
            "Do you want to change accouning period?\nNew accounting period:2018-02-01 - 2019-01-31");
  EXPECT_EQ(Responder.Messages()[1].Text, "Accounting period was changed!");
  EXPECT_EQ(Year(), "2018-02-01 2019-01-31");
  EXPECT_EQ(FirstPeriod(), "201802");
  EXPECT_TRUE(W.BitBtnOk->isEnabled());
  // The flag belongs to the shared data module; left on, it would keep handlers that test it from
  // doing their work.
  EXPECT_FALSE(Dm->NoChecking);
  ExpectBooksBalance();
}

TEST_F(AccountingWindows, PicturesOfTheThreeWindows) {
  const QString Dir = company_test::ScreenshotDir();
  // Indexed by the language constants; the blank entry fills the slot for 0.
  const char* Names[] = {"", "english", "traditional", "simplified"};
  for (int Language : {langEnglish, langTraditional, langSimplified}) {
    LangDispatcher().SetActiveLanguage(Language);
    {
      TfmACStart W;
      W.show();
      EXPECT_TRUE(W.grab().save(Dir + "/acstart_" + Names[Language] + ".png"));
      // Hidden, not closed: closing the set-up window runs OK and would write a new year, which
      // the check at the end of the test would catch.
      W.hide();
    }
    {
      TfmPeriod W;
      W.show();
      EXPECT_TRUE(W.grab().save(Dir + "/period_" + Names[Language] + ".png"));
      W.BitBtnClose->click();
    }
    {
      TfmExtendPeriod W;
      W.show();
      EXPECT_TRUE(W.grab().save(Dir + "/extend_period_" + Names[Language] + ".png"));
      W.hide();
    }
  }
  EXPECT_EQ(FirstPeriod(), "201801");
}

}  // namespace
