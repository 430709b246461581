// The first start of the program as a new shop would make it, through to
// a second user who may use only what the administrator grants.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/caps_edit.h"
#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "core/setup/new_user.h"
#include "core/setup/user_admin.h"
#include "platform/data/dataset_model.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/status_bar.h"
#include "reports/po_lists.h"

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

// The commands that open a working window behind a right, as the user
// reaches them.
std::vector<QString> CheckedCommands() {
  std::vector<QString> Names;
  for (const TMenuEntry& E : MainMenuEntries())
    if (!E.IsMenu && E.FunctionNo != 0 && !E.Hidden) Names.push_back(QString::fromLatin1(E.Name));
  return Names;
}

TEST(CompanyUsersFlow, FromTheFirstStartToAUserWhoMayUseOnlyWhatIsGranted) {
  Folders F(true);
  setenv("TMPDIR", F.Temp.c_str(), 1);
  TScriptedResponder Responder;
  auto Main = std::make_unique<TMainForm>(Q(F.Program), Q(F.Data));
  int Terminated = 0;
  Main->OnTerminate = [&] { ++Terminated; };
  auto Dm = std::make_unique<Tdm>(F.Options(false));
  auto Company = std::make_unique<TfmMCOM>(*Dm);
  fmMCOM = Company.get();
  auto Logon = std::make_unique<TfmLogon>(*Dm);
  fmLogon = Logon.get();
  RegisterCompanyCommands();
  RegisterUserAdminCommand();
  company_test::FirstRunStandIns StandIns;

  // First start: the company window; a new company "ABC" in its proposed
  // folder; Open makes it and the log-on window its administrator.
  const QString Path = Q(F.Data) + "DATA/ABC/";
  ModalScript First;
  First
      .When<TfmMCOM>([&](TfmMCOM* W) {
        W->BitBtnNew->click();
        Type(W->DBEditShortName, "ABC");
        Leave(W->DBEditShortName);
        EXPECT_EQ(W->DBEditDataPath->text(), Path);
        W->BitBtnSave->click();
        W->BitBtnOpen->click();
      })
      .When<TfmLogon>([&](TfmLogon* W) {
        EXPECT_EQ(W->UserName->text(), "ADMIN");
        Type(W->UserPIN, "WELK");
        W->BitBtnOk->click();
      });
  Main->show();
  Main->activateWindow();
  QApplication::setActiveWindow(Main.get());
  ASSERT_TRUE(WaitFor([&] { return First.Done() && !Company->isVisible(); }));
  EXPECT_TRUE(fs::exists(F.Data / "DATA" / "ABC" / "VODConfig.VODCfg"));
  EXPECT_EQ(UserId, "ADMIN");
  EXPECT_EQ(Main->fcStatusBar1->Panel("PanelUserName")->text(), "User Name: ADMIN");
  EXPECT_EQ(Main->fcStatusBar1->Panel("PanelDataPath")->text(), "Data Path: " + Path);

  // The administrator makes a user in the users window.
  ModalScript NewUser;
  NewUser.When<TfmUserAdmin>([](TfmUserAdmin* W) { W->btnNewUser->click(); })
      .When<TfmNewUser>([](TfmNewUser* W) {
        Type(W->UserName, "CLERK");
        Type(W->UserPIN, "PW");
        Type(W->Verify, "PW");
        W->btnOK->click();
      })
      .When<TfmUserAdmin>([](TfmUserAdmin* W) {
        EXPECT_EQ(W->SelectedUser(), "CLERK");
        W->btnExit->click();
      });
  Main->RunCommand("UserControl1");
  ASSERT_TRUE(NewUser.Done());

  auto LogOnAs = [&](const char* User, const char* Pin) {
    ModalScript Script;
    Script.When<TfmLogon>([&](TfmLogon* W) {
      W->UserName->clear();
      Type(W->UserName, QString::fromLatin1(User));
      Type(W->UserPIN, QString::fromLatin1(Pin));
      W->BitBtnOk->click();
    });
    Main->RunCommand("LoginasOtherUser1");
    EXPECT_TRUE(Script.Done());
    EXPECT_EQ(UserId, QString::fromLatin1(User).toUpper());
  };

  // The new user is refused every command.
  LogOnAs("clerk", "pw");
  EXPECT_EQ(Main->fcStatusBar1->Panel("PanelUserName")->text(), "User Name: CLERK");
  for (const QString& Name : CheckedCommands()) {
    SCOPED_TRACE(Name.toStdString());
    Responder.Clear();
    Main->RunCommand(Name);
    EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  }

  // The administrator ticks the read column's title for him.
  LogOnAs("ADMIN", "WELK");
  int Listed = 0;
  ModalScript Grant;
  Grant.When<TfmUserAdmin>([&](TfmUserAdmin* W) {
    W->SelectUser("CLERK");
    W->DBGrid1TitleClick(TfmUserAdmin::colRead);
    Listed = W->DBGrid1->DataModel()->rowCount();
    W->btnExit->click();
  });
  Main->RunCommand("UserControl1");
  ASSERT_TRUE(Grant.Done());
  // Every function the window lists, and only the read right.
  EXPECT_GT(Listed, 0);
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM rights WHERE USERID = 'CLERK' AND FREAD"), Listed);
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM rights WHERE USERID = 'CLERK' AND (FNEW OR FEDIT OR FDELETE)"), 0);

  // Now his commands run: the purchase order list opens for him (this
  // small company has no order tables, which the list says as it opens).
  LogOnAs("CLERK", "PW");
  Responder.Clear();
  ModalScript List;
  List.When<TDlgPOListByNo>([](TDlgPOListByNo* W) { W->close(); });
  Main->RunCommand("PurchaseOrderListbyNumber1");
  EXPECT_TRUE(List.Done());
  EXPECT_FALSE(Responder.Keys().contains("NoRight"));
  // No password is kept in clear.
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM users WHERE PASSWD IN ('WELK', 'PW')"), 0);

  for (const char* Name : {"CreateCompany1", "OpenCompany1", "LoginasOtherUser1"})
    CommandDispatcher().Unregister(QString::fromLatin1(Name));
  fmLogon = nullptr;
  Company.reset();
  Logon.reset();
  Dm.reset();
  Main.reset();
  unsetenv("TMPDIR");
}

}  // namespace
