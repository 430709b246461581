#include "core/mcom_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "core/caps_edit.h"
#include "core/company_test_support.h"
#include "core/logon_form.h"
#include "core/main_form.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/status_bar.h"

namespace {

namespace fs = std::filesystem;
using company_test::Folders;
using company_test::ModalScript;
using company_test::Q;
using company_test::Type;

// Leaves a control as a click elsewhere would.
void Leave(QWidget* W) {
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

void Enter(QWidget* W) {
  QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(W, &In);
}

// The catalog with its company window, shown (not modally) as at start.
class McomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dm = std::make_unique<Tdm>(F.Options());
    Form = std::make_unique<TfmMCOM>(*Dm);
    Form->OnTerminate = [this] { ++Terminated; };
    Logon = std::make_unique<TfmLogon>(*Dm);
    fmLogon = Logon.get();
  }
  void TearDown() override {
    fmLogon = nullptr;
    Form.reset();
    Logon.reset();
    Dm.reset();
    LangDispatcher().SetActiveLanguage(langEnglish);
  }
  void AddCompany(const QString& ShortName, const QString& Path) {
    Dm->ExecSQL(Dm->dbMCOM, QStringLiteral("INSERT INTO mcom (ShortName, DataPath) VALUES (%1, %2)")
                                .arg(TVODEngine::QuotedSQLStr(ShortName), TVODEngine::QuotedSQLStr(Path)));
    // As another program would: the window sees it when it shows again.
    if (Form->isVisible()) {
      Form->hide();
      Form->show();
    }
  }
  int Companies() { return Dm->ExecSQL(Dm->dbMCOM, "SELECT * FROM mcom"); }
  // New, a short name typed and left, and the path as then proposed.
  void StartNew(const QString& ShortName) {
    Form->BitBtnNew->click();
    Enter(Form->DBEditShortName);
    Type(Form->DBEditShortName, ShortName);
    Leave(Form->DBEditShortName);
  }
  QString Field(const char* Name) { return Dm->taMCOM.FieldByName(QString::fromLatin1(Name))->AsString(); }
  void TypePath(const QString& Path) { Dm->taMCOM.FieldByName("DataPath")->SetAsString(Path); }
  bool InBrowseState() {
    return Form->PageControl1->currentWidget() == Form->tsBrowse && Form->BitBtnNew->isEnabled() &&
           Form->BitBtnOpen->isEnabled() && Form->BitBtnExit->isEnabled() && !Form->BitBtnSave->isVisible() &&
           !Form->BitBtnCancel->isVisible();
  }
  bool InEditState() {
    return Form->PageControl1->currentWidget() == Form->tsEdit && !Form->BitBtnNew->isEnabled() &&
           !Form->BitBtnOpen->isEnabled() && !Form->BitBtnExplore->isEnabled() && !Form->BitBtnEdit->isEnabled() &&
           !Form->BitBtnDelete->isEnabled() && !Form->BitBtnExit->isEnabled() && Form->BitBtnSave->isVisible() &&
           Form->BitBtnCancel->isVisible();
  }
  QString DataFolder() { return Q(F.Data); }

  Folders F;
  TScriptedResponder Responder;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TfmMCOM> Form;
  std::unique_ptr<TfmLogon> Logon;
  int Terminated = 0;
};

TEST(McomProposedPath, CapitalsAtEvenPositionsOnlyInWhatIsAdded) {
  struct Case {
    const char* Folder;
    const char* ShortName;
    const char* Path;
  };
  const Case Cases[] = {
      {"/home/shop/", "ABC", "/home/shop/DATA/ABC/"},
      {"/home/shop", "ABC", "/home/shop/DATA/ABC/"},
      // Position 14 and 16 of the whole path are even: a and c.
      {"/x/Shop/", "abc", "/x/Shop/DATA/AbC/"},
      {"/x/Sho/", "abc", "/x/Sho/DATA/aBc/"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TfmMCOM::ProposedDataPath(QString::fromLatin1(C.Folder), QString::fromLatin1(C.ShortName)),
              QString::fromLatin1(C.Path))
        << C.Folder << " " << C.ShortName;
}

TEST_F(McomTest, CreationStartsInBrowseStateModeNAndShowsFocusTheRightControl) {
  EXPECT_EQ(Form->Mode, "N");
  EXPECT_TRUE(InBrowseState());
  EXPECT_TRUE(Dm->taMCOM.Active());
  EXPECT_TRUE(Dm->taMCOMSearch.Active());
  Form->show();
  EXPECT_EQ(Form->focusWidget(), Form->BitBtnExplore);
  Form->hide();
  AddCompany("SHOP", "/somewhere/SHOP/");
  Form->show();
  EXPECT_EQ(Form->focusWidget(), Form->wwDBGrid1);
  EXPECT_EQ(Form->wwDBGrid1->model()->rowCount(), 1);
}

TEST_F(McomTest, ANewCompanyGetsTheProposedPathAndIsSavedWithoutFolder) {
  Form->Mode = "I";
  Form->show();  // mode "I" starts the new company at once
  EXPECT_TRUE(InEditState());
  EXPECT_EQ(Dm->taMCOM.State(), dsInsert);
  StartNew("abc");
  EXPECT_EQ(Field("ShortName"), "ABC");
  EXPECT_EQ(Field("DataPath"), DataFolder() + "DATA/ABC/");
  EXPECT_EQ(Form->DBEditDataPath->text(), DataFolder() + "DATA/ABC/");
  Enter(Form->DBEditAcPeriod);
  Type(Form->DBEditAcPeriod, "2011/01/01-2011/12/31");
  Leave(Form->DBEditAcPeriod);
  Form->BitBtnSave->click();
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
  EXPECT_TRUE(InBrowseState());
  EXPECT_EQ(Form->Mode, "S");
  EXPECT_EQ(Companies(), 1);
  EXPECT_EQ(Field("Period"), "2011/01/01-2011/12/31");
  EXPECT_FALSE(fs::exists(F.Data / "DATA" / "ABC"));
  // A path typed first is kept when the short name is left.
  StartNew("");
  TypePath("/elsewhere/");
  Enter(Form->DBEditShortName);
  Type(Form->DBEditShortName, "XYZ");
  Leave(Form->DBEditShortName);
  EXPECT_EQ(Field("DataPath"), "/elsewhere/");
}

TEST_F(McomTest, TheFolderButtonSetsThePathOfANewRowOnly) {
  AddCompany("SHOP", "/data/Shop1/");
  QStringList Asked;
  Form->OnBrowseFolder = [&](QString& Folder) {
    Asked << Folder;
    Folder = "/chosen/place";
    return true;
  };
  Form->show();
  Form->BitBtnEdit->click();
  Form->sbDirectory->click();
  EXPECT_TRUE(Asked.isEmpty());
  EXPECT_EQ(Field("DataPath"), "/data/Shop1/");
  Responder.Answer(mrYes);
  Form->BitBtnCancel->click();
  StartNew("ABC");
  Form->sbDirectory->click();
  EXPECT_EQ(Asked, QStringList{DataFolder() + "DATA/ABC/"});
  EXPECT_EQ(Field("DataPath"), "/chosen/place/");
  Form->OnBrowseFolder = [](QString&) { return false; };
  Form->sbDirectory->click();
  EXPECT_EQ(Field("DataPath"), "/chosen/place/");
}

TEST_F(McomTest, UniquenessOfNewRowsOnLeavingTheShortNameAndOnSave) {
  AddCompany("SHOP", "/data/Shop1/");
  Form->show();
  struct Case {
    const char* ShortName;
    const char* Path;  // nullptr: the proposed one
    QStringList OnLeave;
    QStringList OnSave;
    bool Saved;
  };
  const Case Cases[] = {
      {"SHOP", "/data/other/", {"UsedBy"}, {"UsedBy"}, false},
      {"SHOP2", "/data/Shop1/", {}, {"PathUsedBy"}, false},
      // Another letter case is another path.
      {"SHOP3", "/data/SHOP1/", {}, {}, true},
      {"", "/data/x/", {}, {"InputCode"}, false},
      {"SHOP4", "", {}, {"InputDataPath"}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.ShortName);
    Responder.Clear();
    const int Before = Companies();
    StartNew(QString::fromLatin1(C.ShortName));
    EXPECT_EQ(Responder.Keys(), C.OnLeave);
    if (!C.OnLeave.isEmpty()) {
      EXPECT_EQ(Responder.Messages().back().Text, "Company short name SHOP was used by others!");
      EXPECT_EQ(Responder.Messages().back().Type, mtInformation);
    }
    TypePath(QString::fromLatin1(C.Path));
    Responder.Clear();
    Form->BitBtnSave->click();
    EXPECT_EQ(Responder.Keys(), C.OnSave);
    EXPECT_EQ(Companies(), Before + (C.Saved ? 1 : 0));
    if (!C.Saved) {
      EXPECT_TRUE(InEditState());
      EXPECT_EQ(Form->focusWidget(), C.OnSave == QStringList{"InputDataPath"}
                                         ? static_cast<QWidget*>(Form->DBEditDataPath)
                                         : Form->DBEditShortName);
      Responder.Answer(mrYes);
      Form->BitBtnCancel->click();
    }
    EXPECT_TRUE(InBrowseState());
  }
}

TEST_F(McomTest, EditChangesOnlyThePeriodAndRemarkAndChecksNothing) {
  AddCompany("SHOP", "/data/Shop1/");
  AddCompany("SHOP2", "/data/Shop2/");
  Form->show();
  Dm->taMCOM.First();
  Form->BitBtnEdit->click();
  EXPECT_TRUE(InEditState());
  EXPECT_TRUE(Form->DBEditShortName->isReadOnly());
  EXPECT_TRUE(Form->DBEditDataPath->isReadOnly());
  Enter(Form->DBEditShortName);
  Type(Form->DBEditShortName, "X");
  Leave(Form->DBEditShortName);
  Enter(Form->DBMemoRemark);
  Type(Form->DBMemoRemark, "Main shop");
  Leave(Form->DBMemoRemark);
  Form->BitBtnSave->click();
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
  EXPECT_EQ(Dm->ExecSQL(Dm->dbMCOM, "SELECT * FROM mcom WHERE ShortName = 'SHOP' AND Remark = 'Main shop'"), 1);
  EXPECT_EQ(Companies(), 2);
}

TEST_F(McomTest, CancelAsksAndPutsModeIBackToN) {
  Form->show();
  Form->Mode = "I";
  StartNew("ABC");
  Responder.Answer(mrNo);
  Form->BitBtnCancel->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"AbortRecord"});
  EXPECT_EQ(Responder.Messages().back().Type, mtConfirmation);
  EXPECT_TRUE(InEditState());
  EXPECT_EQ(Dm->taMCOM.State(), dsInsert);
  EXPECT_EQ(Form->Mode, "I");
  // Esc answers the Cancel button.
  Responder.Answer(mrYes);
  company_test::Key(Form->DBEditShortName, Qt::Key_Escape);
  EXPECT_TRUE(InBrowseState());
  EXPECT_EQ(Form->Mode, "N");
  EXPECT_EQ(Companies(), 0);
}

TEST_F(McomTest, DeleteAsksAndLeavesTheFolder) {
  Form->show();
  Form->BitBtnDelete->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRecord"});
  fs::create_directories(F.Data / "Shop1");
  AddCompany("SHOP", Q(F.Data / "Shop1"));
  struct Case {
    TModalResult Answer;
    int Left;
  };
  for (const Case& C : {Case{mrNo, 1}, Case{mrYes, 0}}) {
    Responder.Clear();
    Responder.Answer(C.Answer);
    Form->BitBtnDelete->click();
    EXPECT_EQ(Responder.Keys(), QStringList{"DeleteRecord"});
    EXPECT_EQ(Responder.Messages().back().Text, "Do you want to delete record SHOP ?");
    EXPECT_EQ(Companies(), C.Left);
  }
  EXPECT_TRUE(fs::exists(F.Data / "Shop1"));
}

TEST_F(McomTest, OpenCreatesTheCompanyAndLogsOnAndACancelledLogOnDisconnects) {
  Form->show();
  StartNew("ABC");
  Form->BitBtnSave->click();
  const QString Path = DataFolder() + "DATA/ABC/";

  ModalScript LogOn;
  LogOn.When<TfmLogon>([](TfmLogon* L) {
    Type(L->UserPIN, "welk");
    L->BitBtnOk->click();
  });
  // Enter in the list opens the company.
  Form->wwDBGrid1->setFocus();
  company_test::Key(Form->wwDBGrid1, Qt::Key_Return);
  EXPECT_TRUE(LogOn.Done());
  EXPECT_TRUE(fs::exists(F.Data / "DATA" / "ABC" / "VODConfig.VODCfg"));
  EXPECT_EQ(DataPath, Path);
  EXPECT_EQ(UserId, "ADMIN");
  EXPECT_TRUE(Dm->dbKRV.Connected());
  EXPECT_TRUE(Dm->users.Active());
  EXPECT_TRUE(Dm->rights.Active());
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Form->result(), QDialog::Accepted);
  // Closed, the window lets the catalog go until it shows again.
  EXPECT_FALSE(Dm->taMCOM.Active());
  // The company as its first-run set-up leaves it.
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Company (COCODE, VER) VALUES ('ABC', '40000')");

  // Cancelled log-on: the window stays, the company is let go.
  UserId.clear();
  Form->show();
  ModalScript Cancel;
  Cancel.When<TfmLogon>([](TfmLogon* L) { L->BitBtnCancel->click(); });
  Form->BitBtnOpen->click();
  EXPECT_TRUE(Cancel.Done());
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
  EXPECT_FALSE(Dm->dbKRV.Connected());
  EXPECT_FALSE(Dm->dbUNO.Connected());
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(DataPath, Path);
  EXPECT_TRUE(UserId.isEmpty());
}

TEST_F(McomTest, SampleDataOfTheLanguageIsCreatedWhenMissing) {
  struct Case {
    const char* Code;
    const char* Folder;
  };
  for (const Case& C : {Case{"English", "Sample1"}, Case{"BIG5", "Sample2"}, Case{"GB", "Sample3"}}) {
    SCOPED_TRACE(C.Code);
    LanguageCode = QString::fromLatin1(C.Code);
    ModalScript LogOn;
    LogOn.When<TfmLogon>([](TfmLogon* L) {
      Type(L->UserPIN, "WELK");
      L->BitBtnOk->click();
    });
    Form->show();
    Form->BitBtnExplore->click();
    EXPECT_TRUE(LogOn.Done());
    EXPECT_EQ(DataPath, DataFolder() + "DATA/" + C.Folder + "/");
    EXPECT_TRUE(fs::exists(F.Data / "DATA" / C.Folder / "VODConfig.VODCfg"));
    EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Company"), 0);
  }
}

TEST_F(McomTest, ClosingWaitsForACompanyAndExitEndsTheProgram) {
  Form->show();
  Form->close();
  EXPECT_TRUE(Form->isVisible());
  Form->BitBtnExit->click();
  EXPECT_EQ(Terminated, 1);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Dm->taMCOM.Active());
  EXPECT_FALSE(Dm->taMCOMSearch.Active());
}

TEST_F(McomTest, GridTitlesFollowTheLanguageAndPicturesAreWritten) {
  AddCompany("SHOP", "/data/Shop1/");
  const QString Dir = company_test::ScreenshotDir();
  struct Case {
    int Language;
    const char* Name;
    const char* Title;
  };
  for (const Case& C : {Case{langEnglish, "english", "ShortName"}, Case{langTraditional, "traditional", "公司簡稱"},
                        Case{langSimplified, "simplified", "帐套简称"}}) {
    LangDispatcher().SetActiveLanguage(C.Language);
    Form->show();
    EXPECT_EQ(Form->wwDBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8(C.Title));
    EXPECT_TRUE(Form->grab().save(Dir + "/mcom_form_" + C.Name + ".png"));
    Form->BitBtnEdit->click();
    EXPECT_TRUE(Form->grab().save(Dir + "/mcom_form_edit_" + C.Name + ".png"));
    Responder.Answer(mrYes);
    Form->BitBtnCancel->click();
  }
}

}  // namespace

namespace {

// The program as it starts: main window, data module, company and log-on
// windows, the company commands; the first-run windows of a new company
// are stand-ins that note their turn.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TMPDIR", F.Temp.c_str(), 1);
    Main = std::make_unique<TMainForm>(Q(F.Program), Q(F.Data));
    Main->OnTerminate = [this] { ++Terminated; };
    Dm = std::make_unique<Tdm>(F.Options(false));
    Company = std::make_unique<TfmMCOM>(*Dm);
    fmMCOM = Company.get();
    Logon = std::make_unique<TfmLogon>(*Dm);
    fmLogon = Logon.get();
    RegisterCompanyCommands();
    for (const char* Name : kFirstRun)
      CommandDispatcher().Register(QString::fromLatin1(Name), [this](TMainForm&, const TMenuEntry& E) {
        FirstRun.push_back(QString::fromLatin1(E.Name));
      });
  }
  void TearDown() override {
    for (const char* Name : kFirstRun) CommandDispatcher().Unregister(QString::fromLatin1(Name));
    for (const char* Name : {"CreateCompany1", "OpenCompany1", "LoginasOtherUser1"})
      CommandDispatcher().Unregister(QString::fromLatin1(Name));
    fmLogon = nullptr;
    Company.reset();
    Logon.reset();
    Dm.reset();
    Main.reset();
    unsetenv("TMPDIR");
  }
  // Runs the event loop until Done holds, at most a while.
  static bool WaitFor(const std::function<bool()>& Done) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return Done();
  }
  QString Panel(const char* Name) { return Main->fcStatusBar1->Panel(QString::fromLatin1(Name))->text(); }
  // The window comes up and is activated, as the desktop does.
  void Start() {
    Main->show();
    Main->activateWindow();
    QApplication::setActiveWindow(Main.get());
  }

  static constexpr const char* kFirstRun[] = {"CompanyInformation1", "CurrencyFile1", "SystemNumber1", "SystemSetup1"};
  Folders F;
  TScriptedResponder Responder;
  std::unique_ptr<TMainForm> Main;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TfmMCOM> Company;
  std::unique_ptr<TfmLogon> Logon;
  std::vector<QString> FirstRun;
  int Terminated = 0;
};

TEST_F(ProgramTest, FromTheFirstStartToALoggedOnUserAndAnother) {
  const QString Path = Q(F.Data) + "DATA/ABC/";
  ModalScript First;
  First
      .When<TfmMCOM>([&](TfmMCOM* W) {
        EXPECT_EQ(W->Mode, "N");
        EXPECT_FALSE(Main->PanelMain->isVisible());
        W->BitBtnNew->click();
        Enter(W->DBEditShortName);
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
  Start();
  ASSERT_TRUE(WaitFor([&] { return First.Done() && !Company->isVisible(); }));
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
  EXPECT_TRUE(fs::exists(F.Data / "DATA" / "ABC" / "VODConfig.VODCfg"));
  EXPECT_EQ(Company->Mode, "S");
  EXPECT_EQ(FirstRun, (std::vector<QString>{"CompanyInformation1", "CurrencyFile1", "SystemNumber1", "SystemSetup1"}));
  EXPECT_EQ(PeriodCount, 12);
  EXPECT_EQ(UserId, "ADMIN");
  EXPECT_EQ(Panel("PanelUserName"), "User Name: ADMIN");
  EXPECT_EQ(Panel("PanelDataPath"), "Data Path: " + Path);
  WaitFor([&] { return Main->PanelMain->isVisible(); });
  EXPECT_TRUE(Main->PanelMain->isVisible());

  // Another user logs on; a cancelled log-on keeps him.
  Logon->WriteRecord("CLERK", "", "", "PW1", u'U', false);
  ModalScript Other;
  Other.When<TfmLogon>([](TfmLogon* W) {
    W->UserName->clear();
    Type(W->UserName, "clerk");
    Type(W->UserPIN, "pw1");
    W->BitBtnOk->click();
  });
  Main->RunCommand("LoginasOtherUser1");
  EXPECT_TRUE(Other.Done());
  EXPECT_EQ(UserId, "CLERK");
  EXPECT_EQ(Panel("PanelUserName"), "User Name: CLERK");
  ModalScript Cancelled;
  Cancelled.When<TfmLogon>([](TfmLogon* W) {
    W->UserName->clear();
    Type(W->UserName, "ADMIN");
    W->BitBtnCancel->click();
  });
  Main->RunCommand("LoginasOtherUser1");
  EXPECT_TRUE(Cancelled.Done());
  EXPECT_EQ(UserId, "CLERK");
  EXPECT_EQ(Panel("PanelUserName"), "User Name: CLERK");
  EXPECT_EQ(Dm->users.FieldByName("USERID")->AsString(), "CLERK");
  // Nobody's password is kept in clear.
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM users WHERE PASSWD IN ('WELK', 'PW1')"), 0);

  // Exit lets go of the company, the catalog and the users.
  Main->Exit1Click();
  EXPECT_EQ(Terminated, 1);
  EXPECT_FALSE(Dm->dbKRV.Connected());
  EXPECT_FALSE(Dm->dbUNO.Connected());
  EXPECT_FALSE(Dm->taMCOM.Active());
  EXPECT_FALSE(Dm->users.Active());
  EXPECT_FALSE(Dm->rights.Active());
}

TEST_F(ProgramTest, ANewCompanyCancelledFromTheMenuShowsTheWindowAgain) {
  // A company is open already.
  DataPath = Q(F.Data / "SHOP");
  Company->Mode = "S";
  ModalScript Script;
  Script
      .When<TfmMCOM>([&](TfmMCOM* W) {
        EXPECT_EQ(W->Mode, "I");
        EXPECT_EQ(Dm->taMCOM.State(), dsInsert);
        Responder.Answer(mrYes);
        W->BitBtnCancel->click();
        EXPECT_EQ(W->Mode, "N");
        W->close();
      })
      .When<TfmMCOM>([&](TfmMCOM* W) { W->close(); });
  Start();
  Main->RunCommand("CreateCompany1");
  EXPECT_EQ(Company->Mode, "N");
  // The main window is active again once the modal window has gone.
  QApplication::setActiveWindow(nullptr);
  QApplication::setActiveWindow(Main.get());
  ASSERT_TRUE(WaitFor([&] { return Script.Done() && !Company->isVisible(); }));
  EXPECT_EQ(Company->Mode, "S");
  EXPECT_TRUE(Responder.Keys() == QStringList{"AbortRecord"}) << Responder.Keys().join(",").toStdString();
}

TEST_F(ProgramTest, TheAccountingSetUpRunsOnlyBesideTheBackOffice) {
  DataPath = Q(F.Data / "SHOP");
  UserId = "ADMIN";
  Dm->ConnectMCOM();
  ASSERT_TRUE(Dm->ConnectDatabase());
  std::vector<QString> Ran;
  Main->OnAccountingPeriodStart = [&] { Ran.push_back("ACStart"); };
  Main->OnCheckAcChart = [&] { Ran.push_back("CheckAcChart"); };
  struct Case {
    bool BackOffice;
    const char* Company;  // nullptr: no company row
    std::vector<QString> Ran;
    int Periods;
  };
  const Case Cases[] = {
      {false, nullptr, {}, 12},
      {true, nullptr, {"ACStart", "CheckAcChart"}, 12},
      {true,
       "INSERT INTO Company (COCODE, VER, STARTDATE) VALUES ('C', '40000', DATE '2024-01-01')",
       {"ACStart", "CheckAcChart"},
       12},
      {true, "UPDATE Company SET ENDDATE = DATE '2024-12-31'", {"CheckAcChart"}, 12},
      {false, "INSERT INTO Period (Period) VALUES ('1')", {}, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Company ? C.Company : "none");
    if (C.BackOffice)
      std::ofstream(F.Program / "krv") << "";
    else
      fs::remove(F.Program / "krv");
    if (C.Company) Dm->ExecSQL(Dm->dbKRV, QString::fromLatin1(C.Company));
    Ran.clear();
    FirstRun.clear();
    Main->SetDataPath();
    EXPECT_EQ(Ran, C.Ran);
    EXPECT_EQ(PeriodCount, C.Periods);
    EXPECT_FALSE(Dm->taCompany.Active());
    // Only an empty company runs the first-run windows.
    EXPECT_EQ(FirstRun.size(), Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Company") == 0 ? 4u : 0u);
  }
}

}  // namespace
