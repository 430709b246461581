#include "core/base/command_rights.h"

#include <QAction>

#include "core/base/command_registry.h"
#include "shell/main_form.h"
#include "core/company/rights_test_support.h"
#include "tests/support/child_process.h"

namespace {

using rights_test::TRights;

// The company and a main window on it, every command of the menu backed
// by a fake handler that records that it ran.
class CommandRights : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    std::filesystem::create_directories(F.Root / "xdg");
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    Form = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
    for (const TMenuEntry& E : MainMenuEntries()) {
      if (E.IsMenu) continue;
      const QString Name = QString::fromLatin1(E.Name);
      CommandDispatcher().Register(Name, [this, Name](TMainFormBase&, const TMenuEntry&) { Ran << Name; });
    }
  }
  void TearDown() override {
    for (const TMenuEntry& E : MainMenuEntries()) CommandDispatcher().Unregister(QString::fromLatin1(E.Name));
    Form.reset();
    rights_test::Company::TearDown();
  }
  QString CurrentUser() { return Dm->users.FieldByName("USERID")->AsString(); }

  std::unique_ptr<TMainForm> Form;
  QStringList Ran;
};

TEST_F(CommandRights, TheChecksAnswerFromTheUsersRowsAndAdminPassesEverything) {
  AddUser("CLERK", {{11100, true, false, true, false}, {23100, false, true, false, true}});
  AddUser("EMPTY");
  struct Case {
    const char* User;
    int FID;
    bool Read, New, Edit, Delete;
  } const Cases[] = {
      {"CLERK", 11100, true, false, true, false},
      {"CLERK", 23100, false, true, false, true},
      {"CLERK", 22000, false, false, false, false},  // no row
      {"EMPTY", 11100, false, false, false, false},
      {"GHOST", 11100, false, false, false, false},  // no users row at all
      {"ADMIN", 11100, true, true, true, true},      // no rows, passes anyway
      {"ADMIN", 97250, true, true, true, true},
  };
  TScriptedResponder Responder;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.User) + " " + std::to_string(C.FID));
    UserId = C.User;
    EXPECT_EQ(Dm->CheckRead(C.FID), C.Read);
    EXPECT_EQ(Dm->CheckNew(C.FID), C.New);
    EXPECT_EQ(Dm->CheckEdit(C.FID), C.Edit);
    EXPECT_EQ(Dm->CheckDelete(C.FID), C.Delete);
  }
  // Asking moved the users table to the logged-on user.
  UserId = "CLERK";
  Dm->CheckRead(11100);
  EXPECT_EQ(CurrentUser(), "CLERK");

  UserId = "EMPTY";
  Dm->NoChecking = true;
  EXPECT_TRUE(Dm->CheckDelete(11100));
  Dm->NoChecking = false;
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

TEST_F(CommandRights, AUserWithoutTheRightGetsNoRightAndNothingRuns) {
  AddUser("CLERK", {{11100, true}, {90000, false, true, true, true}, {29000, true}, {23100, false}});
  UserId = "CLERK";
  struct Case {
    const char* Command;
    bool Runs;
  } const Cases[] = {
      {"SalesMemoEntry1", true},       // read right
      {"BackupData1", false},          // every right but read
      {"StockFile1", false},           // a row with nothing ticked
      {"VendorFile1", false},          // no row
      {"CurrencyFile1", false},        // first-run step without its right
      {"CompanyInformation1", true},   // first-run step with it
      {"AccountPeriod1", true},        // no check
      {"About1", true},
      {"OpenCompany1", true},
      {"CreateCompany1", true},
      {"LoginasOtherUser1", true},
      {"English1", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Command);
    TScriptedResponder Responder;
    Ran.clear();
    Form->RunCommand(C.Command);
    EXPECT_EQ(Ran, C.Runs ? QStringList{C.Command} : QStringList{});
    EXPECT_EQ(Responder.Keys(), C.Runs ? QStringList{} : QStringList{"NoRight"});
  }
  // The take-over of a company runs its first steps through the same check.
  TScriptedResponder Responder;
  Ran.clear();
  Form->CompanyInformation1Click();
  Form->CurrencyFile1Click();
  EXPECT_EQ(Ran, QStringList{"CompanyInformation1"});
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_EQ(Responder.Messages()[0].Text, "Access Denied! - You have no permissions!");
}

TEST_F(CommandRights, AdminRunsEveryCommandWithoutAnyRightsRow) {
  ASSERT_EQ(Count("SELECT * FROM rights"), 0);
  UserId = "ADMIN";
  TScriptedResponder Responder;
  QStringList All;
  for (const TMenuEntry& E : MainMenuEntries()) {
    if (E.IsMenu || E.Kind == TCommandKind::Exit) continue;
    All << QString::fromLatin1(E.Name);
    Form->RunCommand(QString::fromLatin1(E.Name));
  }
  EXPECT_EQ(Ran, All);
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

TEST_F(CommandRights, WithoutADataModuleEveryCheckedCommandIsRefused) {
  Dm.reset();
  UserId = "ADMIN";
  TScriptedResponder Responder;
  Form->RunCommand("StockFile1");
  Form->RunCommand("AccountPeriod1");
  EXPECT_EQ(Ran, QStringList{"AccountPeriod1"});
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
}

// The second session lives in a process of its own, forked before this
// process opens the company, so no open file is shared.
class SecondSession : public CommandRights {
 protected:
  // The child opens Table of the company (exclusively when asked) and
  // keeps it open until the test lets it go.
  void StartChild(const char* Table, bool Exclusive) {
    Dm.reset();
    Child = std::make_unique<qvs_test::ChildProcess>([this, Table, Exclusive] {
      try {
        auto* Other = new Tdm(F.Options());
        Other->ConnectMCOM();
        Other->VODSessionKRV.SetLocalConfigPath(DataPath);
        auto* T = new TVODTable;
        T->SetSessionName(Other->dbKRV.SessionName());
        T->SetDatabaseName(Other->dbKRV.DatabaseName());
        T->SetTableName(Table);
        T->SetExclusive(Exclusive);
        T->Open();
        return T->Active();
      } catch (...) {
        return false;
      }
    });
    ASSERT_TRUE(Child->Ready());
    Reopen();
  }
  void TearDown() override {
    if (Child) Child->Finish();
    CommandRights::TearDown();
  }
  std::unique_ptr<qvs_test::ChildProcess> Child;
};

TEST_F(SecondSession, AnExclusiveCommandGetsMoreUserAndRelocatesAsItsRowSays) {
  AddUser("CLERK", {{93000, true}, {96110, true}, {90000, true}});
  StartChild("users", false);
  UserId = "CLERK";
  struct Case {
    const char* Command;
    bool Relocated;
  } const Cases[] = {
      {"YearEnd1", true},
      {"BackupData1", true},
      {"DeleteVendorOpeningBalance1", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Command);
    TScriptedResponder Responder;
    Ran.clear();
    Form->RunCommand(C.Command);
    EXPECT_TRUE(Ran.isEmpty());
    EXPECT_EQ(Responder.Keys(), QStringList{"MoreUser"});
    // The single-user test reopened users on its first row.
    EXPECT_EQ(CurrentUser(), C.Relocated ? "CLERK" : "ADMIN");
  }
  // A command that is not exclusive runs as usual beside the other session.
  TScriptedResponder Responder;
  Ran.clear();
  UserId = "ADMIN";
  Form->RunCommand("StockFile1");
  EXPECT_EQ(Ran, QStringList{"StockFile1"});

  // Alone, the exclusive command runs and the user is put back after it.
  Child->Finish();
  UserId = "CLERK";
  Form->RunCommand("YearEnd1");
  EXPECT_EQ(Ran, QStringList({"StockFile1", "YearEnd1"}));
  EXPECT_EQ(CurrentUser(), "CLERK");
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

// A rights table that cannot be read never grants: the check refuses and
// says why, and answers again once the table is free.
TEST_F(SecondSession, ARightsTableThatCannotBeReadRefusesWithItsError) {
  AddUser("CLERK", {{11100, true}});
  StartChild("rights", true);
  UserId = "CLERK";
  {
    TScriptedResponder Responder;
    Dm->rights.Close();
    EXPECT_FALSE(Dm->CheckRead(11100));
    ASSERT_EQ(Responder.Messages().size(), 1u);
    EXPECT_EQ(Responder.Messages()[0].Type, mtError);
    EXPECT_TRUE(Responder.Messages()[0].Key.isEmpty());
    Ran.clear();
    Form->RunCommand("SalesMemoEntry1");
    EXPECT_TRUE(Ran.isEmpty());
    EXPECT_EQ(Responder.Keys().last(), "NoRight");
  }
  Child->Finish();
  TScriptedResponder Responder;
  EXPECT_TRUE(Dm->CheckRead(11100));
  EXPECT_TRUE(Responder.Messages().empty());
}

}  // namespace
