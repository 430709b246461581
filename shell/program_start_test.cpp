// The program as a shop starts it, day after day, in each of its two
// editions: the first start makes a company and explores the sample
// company (a copy of the one shipped), later starts open them again, and a
// company an older build made without its company record is converted
// once. Each start is the program's own start-up, driven through its
// windows.

#include "shell/program_start.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>

#include "shell/caps_edit.h"
#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/company/function_list.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "core/setup/new_user.h"
#include "core/setup/user_admin.h"
#include "platform/data/dataset_model.h"
#include "platform/data/fields.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/status_bar.h"

namespace {

namespace fs = std::filesystem;
using company_test::Folders;
using company_test::ModalScript;
using company_test::Q;
using company_test::Type;

bool WaitFor(const std::function<bool()>& Done) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

void Leave(QWidget* W) {
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

// What a log-on shows after it on a company whose information was never
// entered, with the back-office program beside this one: the first-run
// windows and the accounting-period set-up, none of them built yet.
// The first-run windows (stood in for), the accounting-period set-up not
// built yet, then the offer of the default chart (the program folder has
// "krv" beside it), declined.
const QStringList kAfterLogOn = {"NotAvailable", "AppendAC"};

class ProgramDays : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("TMPDIR", F.Temp.c_str(), 1);
    // The companies take the tables the windows and the conversion touch.
    std::ofstream(F.Program / "createdb.sql", std::ios::binary)
        << ToUtf8(company_test::ScriptOf(CreateDbStatements(), {u"company", u"users", u"rights", u"period", u"default",
                                                                u"soitem", u"poitem", u"cmconfig", u"acchart"}));
    // The program folder as the build leaves it: one program, two names,
    // and the sample company of English beside them (an unnamed stand-in).
    for (const char* Name : {"qvs", "krv"}) std::ofstream(F.Program / Name) << "";
    company_test::MakeShippedSample(F, "Sample1");
  }
  void TearDown() override {
    Program.reset();
    unsetenv("TMPDIR");
  }

  // Starts the program by the name of the edition and brings up its main
  // window, whose activation shows the company window.
  void Start() {
    // A new process knows no company and no user yet.
    DataPath.clear();
    UserId.clear();
    Program = std::make_unique<TProgramStart>();
    ASSERT_TRUE(Program->Start({Q(F.Program) + GetParam(), Q(F.Program), Q(F.Data)}));
    // The old stand-ins go first: going, they take the names with them.
    StandIns.reset();
    StandIns = std::make_unique<company_test::FirstRunStandIns>();
    Main().OnTerminate = [this] { ++Terminated; };
    // The accounting-period set-up window is driven by tests of its own;
    // here the log-on says only that the set-up is wanted.
    Main().OnAccountingPeriodStart = nullptr;
    Main().show();
    Main().activateWindow();
    QApplication::setActiveWindow(&Main());
  }
  // Leaves by the menu and lets go of everything, as the program's end.
  void Exit() {
    const int Before = Terminated;
    Main().Exit1Click();
    EXPECT_EQ(Terminated, Before + 1);
    EXPECT_FALSE(Program->Dm->dbKRV.Connected());
    Program.reset();
  }
  TMainForm& Main() { return *Program->MainForm; }
  Tdm& Dm() { return *Program->Dm; }
  TfmMCOM& CompanyWindow() { return *Program->CompanyWindow; }
  QString Panel(const char* Name) { return Main().fcStatusBar1->Panel(QString::fromLatin1(Name))->text(); }

  // Logs on as ADMIN in the log-on window that comes up next.
  static void LogOnAsAdmin(ModalScript& Script) {
    Script.When<TfmLogon>([](TfmLogon* W) {
      Type(W->UserPIN, "WELK");
      W->BitBtnOk->click();
    });
  }
  // Opens the company of the list's row ShortName with Enter, as a user
  // would, and logs on.
  static void OpenByEnter(ModalScript& Script, const QString& ShortName) {
    Script.When<TfmMCOM>([ShortName](TfmMCOM* W) {
      ASSERT_TRUE(W->wwDBGrid1->DataSource()->DataSet()->Locate("ShortName", Variant(ShortName.toStdU16String()), {}));
      W->wwDBGrid1->setFocus();
      company_test::Key(W->wwDBGrid1, Qt::Key_Return);
    });
    LogOnAsAdmin(Script);
  }
  static void Explore(ModalScript& Script) {
    Script.When<TfmMCOM>([](TfmMCOM* W) { W->BitBtnExplore->click(); });
    LogOnAsAdmin(Script);
  }
  // Runs the script from the company window the start shows.
  void RunAtStart(ModalScript& Script) {
    ASSERT_TRUE(WaitFor([&] { return Script.Done() && !CompanyWindow().isVisible(); }));
  }
  // Runs the script from the menu's "Open a Company Data".
  void RunFromMenu(ModalScript& Script) {
    Main().RunCommand("OpenCompany1");
    ASSERT_TRUE(WaitFor([&] { return Script.Done() && !CompanyWindow().isVisible(); }));
  }
  void ExpectOpen(const QString& Path) {
    EXPECT_EQ(UserId, "ADMIN");
    EXPECT_TRUE(Dm().dbKRV.Connected());
    EXPECT_EQ(Panel("PanelDataPath"), "Data Path: " + Path);
    EXPECT_EQ(Dm().ExecSQL(Dm().dbKRV, "SELECT * FROM Company WHERE VER = '40000'"), 1);
  }
  int Functions() {
    int Count = 0;
    for (const TFunctionEntry& E : FunctionList()) Count += QString(GetParam()) == "qvs" ? E.QVS : E.KRV;
    return Count;
  }

  Folders F{true};
  TScriptedResponder Responder;
  std::unique_ptr<TProgramStart> Program;
  std::unique_ptr<company_test::FirstRunStandIns> StandIns;
  int Terminated = 0;
};

TEST_P(ProgramDays, CompaniesOpenAgainOnLaterDaysAndTheUsersWindowShowsTheEditionsRights) {
  const QString Abc = Q(F.Data) + "DATA/ABC/";
  const QString Sample = Q(F.Data) + "DATA/Sample1/";

  // Day one: a new company, opened with Enter on its row; then the users
  // window of this edition; then the sample company.
  ModalScript First;
  First.When<TfmMCOM>([&](TfmMCOM* W) {
    W->BitBtnNew->click();
    Type(W->DBEditShortName, "ABC");
    Leave(W->DBEditShortName);
    W->BitBtnSave->click();
    // Back to the list, not to "Exit".
    EXPECT_EQ(W->focusWidget(), W->wwDBGrid1);
    company_test::Key(W->wwDBGrid1, Qt::Key_Return);
  });
  LogOnAsAdmin(First);
  // The company window comes up with the main window's activation.
  Start();
  RunAtStart(First);
  EXPECT_EQ(ProgramEdition, QString(GetParam()).toUpper());
  EXPECT_EQ(Responder.Keys(), kAfterLogOn);
  ExpectOpen(Abc);

  ModalScript Users;
  int Listed = -1;
  Users.When<TfmUserAdmin>([](TfmUserAdmin* W) { W->btnNewUser->click(); })
      .When<TfmNewUser>([](TfmNewUser* W) {
        Type(W->UserName, "CLERK");
        W->btnOK->click();
      })
      .When<TfmUserAdmin>([&](TfmUserAdmin* W) {
        EXPECT_EQ(W->SelectedUser(), "CLERK");
        Listed = W->DBGrid1->DataModel()->rowCount();
        W->btnExit->click();
      });
  Main().RunCommand("UserControl1");
  ASSERT_TRUE(Users.Done());
  EXPECT_EQ(Listed, Functions());

  Responder.Clear();
  ModalScript Sampling;
  Explore(Sampling);
  RunFromMenu(Sampling);
  EXPECT_EQ(Responder.Keys(), kAfterLogOn);
  ExpectOpen(Sample);
  Exit();

  // Between the days an older build made a company without its record.
  const QString Old = Q(F.Data / "OLD");
  {
    DataPath = Old;
    Tdm Maker(F.Options());
    Maker.ConnectMCOM();
    ASSERT_TRUE(Maker.ConnectDatabase());
    Maker.ExecSQL(Maker.dbKRV, "DELETE FROM Company");
    Maker.ExecSQL(Maker.dbMCOM, "INSERT INTO mcom (ShortName, DataPath) VALUES ('OLD', " +
                                    TVODEngine::QuotedSQLStr(Old) + ")");
  }

  // Day two: the company twice, the sample company twice, and the old
  // company, whose conversion is asked for once.
  Responder.Clear();
  ModalScript Second;
  OpenByEnter(Second, "ABC");
  Start();
  RunAtStart(Second);
  ModalScript Again;
  OpenByEnter(Again, "ABC");
  RunFromMenu(Again);
  ExpectOpen(Abc);
  EXPECT_EQ(Responder.Keys(), kAfterLogOn + kAfterLogOn);
  for (int Time = 0; Time < 2; ++Time) {
    ModalScript Sampling;
    Explore(Sampling);
    RunFromMenu(Sampling);
    ExpectOpen(Sample);
  }
  EXPECT_EQ(Responder.Keys().count("UpgradeData"), 0);

  Responder.Clear();
  Responder.Answer(mrYes);
  ModalScript Converted;
  OpenByEnter(Converted, "OLD");
  RunFromMenu(Converted);
  EXPECT_EQ(Responder.Keys(), QStringList{"UpgradeData"} + kAfterLogOn);
  ExpectOpen(Old);
  Responder.Clear();
  ModalScript Reopened;
  OpenByEnter(Reopened, "OLD");
  RunFromMenu(Reopened);
  EXPECT_EQ(Responder.Keys(), kAfterLogOn);
  EXPECT_EQ(Dm().ExecSQL(Dm().dbMCOM, "SELECT * FROM mcom"), 2);
  Exit();
}

INSTANTIATE_TEST_SUITE_P(BothEditions, ProgramDays, ::testing::Values("qvs", "krv"));

}  // namespace
