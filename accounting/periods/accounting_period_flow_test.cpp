// A new back-office company's financial year as a shop would go through
// it: the set-up window after the first log-on, the default chart, the
// period list from the menu, a period locked, and the year moved, with the
// rights and the single-user test in the way where they belong.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QPushButton>

#include "accounting/periods/financial_year_setup.h"
#include "accounting/periods/extend_period.h"
#include "accounting/periods/period_list_form.h"
#include "core/base/app_globals.h"
#include "shell/caps_edit.h"
#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/books/ledger_check.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "platform/data/fields.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_spin_edit.h"

namespace {

using company_test::ModalScript;
using company_test::Q;
using company_test::Type;

// Keeps the event loop turning until Done holds or a minute has passed. Done is asked once more at
// the end, so a timeout answers false; it is called repeatedly and must not change anything.
bool WaitFor(const std::function<bool()>& Done) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// Delivers the focus loss directly and at once, so whatever the control does on being left has
// happened before the next scripted step.
void Leave(QWidget* W) {
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

// Cuts the database script down to the tables this flow needs, in their original order. Statements
// are recognised by their exact status text, so a table whose status is worded differently would
// drop out without an error.
std::u16string Script() {
  std::vector<TScriptStatement> Kept;
  const std::set<std::u16string> Tables = {u"company", u"users",  u"rights", u"period",  u"default",
                                           u"acchart", u"acbal", u"acdef",  u"systemno", u"jnl"};
  for (const TScriptStatement& S : CreateDbStatements())
    for (const std::u16string& T : Tables)
      if (S.Status == u"Creating table " + T || S.Status == u"Creating index AcCode of acbal") {
        Kept.push_back(S);
        // The index test does not depend on T, so without this the index statement would be kept
        // once for each of the ten table names.
        break;
      }
  return ScriptText(Kept);
}

// Every message recorded; the questions of this flow answered Yes, boxes
// with only OK answered OK.
class FlowMessages : public TMessageService {
 public:
  // The key is recorded before the answer, so Keys holds the messages in the order they were
  // asked. Yes is looked for first and wins where a box also offers OK.
  TModalResult Show(const TMessageRequest& Request) override {
    Keys << Request.Key;
    if (Request.Buttons.Contains(mbYes)) return mrYes;
    return Request.Buttons.Contains(mbOK) ? mrOk : mrNo;
  }
  // Emptied before each stage whose messages are compared as a whole, so earlier ones do not
  // count.
  QStringList Keys;
};

// The parameter says how the set-up window is left: true closes it, false presses OK. Both ways
// must give the same financial year.
class AccountingPeriodFlow : public ::testing::TestWithParam<bool> {};

// The stages share one company and build on each other: the year made by the set-up window is the
// one listed, locked and moved later, so they cannot be reordered.
TEST_P(AccountingPeriodFlow, ANewCompanyGetsItsYearLocksAPeriodAndMovesTheYear) {
  const bool ByClosing = GetParam();
  company_test::Folders F(true);
  std::ofstream(F.Program / "createdb.sql", std::ios::binary) << ToUtf8(Script());
  std::ofstream(F.Program / "krv") << "";
  ProgramEdition = "KRV";
  setenv("TMPDIR", F.Temp.c_str(), 1);
  FlowMessages Messages;
  TMessageServiceScope Scope(Messages);

  auto Main = std::make_unique<TMainForm>(Q(F.Program), Q(F.Data));
  Main->OnTerminate = [] {};
  auto Dm = std::make_unique<Tdm>(F.Options(false));
  auto Company = std::make_unique<TfmMCOM>(*Dm);
  fmMCOM = Company.get();
  auto Logon = std::make_unique<TfmLogon>(*Dm);
  fmLogon = Logon.get();
  RegisterCompanyCommands();
  // The new company's first-run windows are tested elsewhere.
  company_test::FirstRunStandIns StandIns;
  // Expected dates and period codes are worked out from the current year, so the test does not
  // depend on when it is run.
  const int Year = DecodeDate(Today()).Year;

  ModalScript Start;
  bool SetUpShown = false;
  Start
      .When<TfmMCOM>([&](TfmMCOM* W) {
        W->BitBtnNew->click();
        Type(W->DBEditShortName, "ABC");
        Leave(W->DBEditShortName);
        W->BitBtnSave->click();
        W->BitBtnOpen->click();
      })
      .When<TfmLogon>([&](TfmLogon* W) {
        Type(W->UserPIN, "WELK");
        W->BitBtnOk->click();
      })
      .When<TfmACStart>([&](TfmACStart* W) {
        SetUpShown = true;
        EXPECT_EQ(W->StartDate(), EncodeDate(Year, 1, 1));
        // An April start makes the year cross into the next calendar year: twelve periods from
        // Year04 to the following year's 03.
        W->wwDBDTStartDate->SetDate(EncodeDate(Year, 4, 1));
        Leave(W->wwDBDTStartDate);
        W->SpinEditTotalPeriod->SetValue(12);
        Leave(W->SpinEditTotalPeriod);
        if (ByClosing)
          W->close();
        else
          W->BitBtnOk->click();
      });
  Main->show();
  Main->activateWindow();
  QApplication::setActiveWindow(Main.get());
  // The script being done is not enough, as its last click may still be at work; the company
  // window must also be gone and the database connected. These are ASSERTs because the later
  // stages need the open company.
  ASSERT_TRUE(WaitFor([&] { return Start.Done() && !Company->isVisible() && Dm->dbKRV.Connected(); }));
  ASSERT_TRUE(WaitFor([&] { return UserId == "ADMIN" && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(SetUpShown);
  EXPECT_TRUE(Messages.Keys.contains("AppendAC"));
  EXPECT_GT(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM AcChart"), 0);
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Period"), 12);
  // Run after the set-up and again after the year is moved; only the first problem found is
  // printed.
  const auto Ledger = [&] {
    const std::vector<std::string> Problems = ledger_check::LedgerProblems(*Dm);
    EXPECT_TRUE(Problems.empty()) << (Problems.empty() ? "" : Problems.front());
  };
  Ledger();

  // The period list from the menu: April to March; ADMIN locks May, a
  // user without the right can neither lock nor adjust.
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO users (USERID, UTYPE) VALUES ('CLERK', 'U')");
  const QString May = QString::number(Year) + "05";
  ModalScript List;
  List.When<TfmPeriod>([&](TfmPeriod* W) {
    EXPECT_EQ(W->wwDBGrid1->model()->rowCount(), 12);
    TVODTable& P = Dm->taPeriod;
    P.First();
    EXPECT_EQ(P.FieldByName("Period")->AsString(), QString::number(Year) + "04");
    P.Last();
    EXPECT_EQ(P.FieldByName("Period")->AsString(), QString::number(Year + 1) + "03");
    EXPECT_TRUE(P.Locate("Period", Variant(May.toStdU16String()), {}));
    P.Edit();
    P.FieldByName("Close")->SetAsBoolean(true);
    // The user changes only after Edit, which is where the right is tested, so the pending lock
    // still gets posted. CLERK stays the user for the next stage.
    UserId = "CLERK";
    W->BitBtnClose->click();  // posts the lock
  });
  Main->RunCommand("AccountPeriod1");
  ASSERT_TRUE(WaitFor([&] { return List.Done() && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Period WHERE Close AND Period = '" + May + "'"), 1);

  Messages.Keys.clear();
  ModalScript Refused;
  Refused.When<TfmPeriod>([&](TfmPeriod* W) {
    EXPECT_THROW(Dm->taPeriod.Edit(), EAbort);
    W->BitBtnAdjust->click();
    W->BitBtnClose->click();
  });
  Main->RunCommand("AccountPeriod1");
  ASSERT_TRUE(WaitFor([&] { return Refused.Done() && QApplication::activeModalWidget() == nullptr; }));
  // One refusal for the edit and one for the adjust button; closing the list adds none.
  EXPECT_EQ(Messages.Keys, (QStringList{"NoRight", "NoRight"}));
  UserId = "ADMIN";

  // A second program holding the company: the single-user test refuses.
  {
    // Lives to the end of this block only, so the company is held once again by a single program
    // when the year is moved below.
    Tdm Other(F.Options(false));
    Other.ConnectMCOM();
    ASSERT_TRUE(Other.ConnectDatabase());
    Other.users.Open();
    Messages.Keys.clear();
    ModalScript Alone;
    Alone.When<TfmPeriod>([&](TfmPeriod* W) {
      W->BitBtnAdjust->click();
      W->BitBtnClose->click();
    });
    Main->RunCommand("AccountPeriod1");
    ASSERT_TRUE(WaitFor([&] { return Alone.Done() && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(Messages.Keys, QStringList{"MoreUser"});
  }
  // The second data module is gone, so the global must point at the remaining one before the next
  // stage.
  dm = Dm.get();

  // The entitled user moves the year to May; the list shows it at once.
  Messages.Keys.clear();
  ModalScript Moved;
  QString FirstShown;
  Moved.When<TfmPeriod>([&](TfmPeriod* W) {
    W->BitBtnAdjust->click();
    Dm->taPeriod.First();
    // Read after the adjust click returns, by which time the second handler has finished with the
    // extend window; the list is not reopened in between.
    FirstShown = Dm->taPeriod.FieldByName("Period")->AsString();
    W->BitBtnClose->click();
  });
  Moved.When<TfmExtendPeriod>([&](TfmExtendPeriod* W) {
    W->wwDBDTStartDate->SetDate(EncodeDate(Year, 5, 1));
    Leave(W->wwDBDTStartDate);
    W->BitBtnOk->click();
    W->BitBtnClose->click();
  });
  Main->RunCommand("AccountPeriod1");
  ASSERT_TRUE(WaitFor([&] { return Moved.Done() && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(Messages.Keys, (QStringList{"ExtendPeriod", "ChangePeriod", "Completed"}));
  EXPECT_EQ(FirstShown, May);
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Period"), 12);
  // The year still has twelve periods, now from May, and the lock set on May earlier is gone with
  // the move.
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Period WHERE Close"), 0);
  Ledger();

  // The dispatcher outlives this test, which runs once per parameter, so the commands must not
  // stay behind when their windows are destroyed.
  for (const char* Name : {"CreateCompany1", "OpenCompany1", "LoginasOtherUser1"})
    CommandDispatcher().Unregister(QString::fromLatin1(Name));
  fmLogon = nullptr;
  fmMCOM = nullptr;
  // The windows were built on a reference to the data module, so they go before it.
  Company.reset();
  Logon.reset();
  Dm.reset();
  Main.reset();
  ProgramEdition.clear();
  unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(OkOrClose, AccountingPeriodFlow, ::testing::Bool());

}  // namespace
