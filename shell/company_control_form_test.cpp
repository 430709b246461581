#include "shell/company_control_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "shell/caps_edit.h"
#include "core/company/company_test_support.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/message_box_service.h"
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
  // A company made and listed, its data at version Ver.
  QString MakeCompany(const QString& ShortName, const QString& Ver) {
    const QString Path = Q(F.Data / ShortName.toStdString());
    DataPath = Path;
    EXPECT_TRUE(Dm->ConnectDatabase());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET VER = " + TVODEngine::QuotedSQLStr(Ver));
    Dm->dbKRV.Close();
    Dm->dbUNO.Close();
    DataPath.clear();
    AddCompany(ShortName, Path);
    return Path;
  }
  bool Select(const QString& ShortName) {
    return Dm->taMCOM.Locate("ShortName", Variant(ShortName.toStdU16String()), {});
  }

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

// The short name takes capitals as typed; a path keeps its letter case,
// since on this system it names another folder.
TEST_F(McomTest, TheShortNameTakesCapitalsAndATypedPathKeepsItsCase) {
  Form->show();
  StartNew("abc");
  Enter(Form->DBEditDataPath);
  Form->DBEditDataPath->selectAll();
  Type(Form->DBEditDataPath, "/srv/Shop/abc/");
  Leave(Form->DBEditDataPath);
  EXPECT_EQ(Field("ShortName"), "ABC");
  EXPECT_EQ(Field("DataPath"), "/srv/Shop/abc/");
  Form->BitBtnSave->click();
  EXPECT_EQ(Dm->ExecSQL(Dm->dbMCOM, "SELECT * FROM mcom WHERE DataPath = '/srv/Shop/abc/'"), 1);
}

// After Save or Cancel the focus is back in the list: the next Enter opens
// a company rather than pressing "Exit".
TEST_F(McomTest, AfterSaveOrCancelTheFocusIsBackInTheList) {
  AddCompany("SHOP", "/data/Shop1/");
  Form->show();
  struct Case {
    const char* Name;
    std::function<void()> Begin;
    std::function<void()> End;
  };
  const Case Cases[] = {
      {"save of a new row", [&] { StartNew("ABC"); }, [&] { Form->BitBtnSave->click(); }},
      {"cancel of a new row", [&] { StartNew("XYZ"); },
       [&] {
         Responder.Answer(mrYes);
         Form->BitBtnCancel->click();
       }},
      {"save of an edit", [&] { Form->BitBtnEdit->click(); }, [&] { Form->BitBtnSave->click(); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    C.Begin();
    C.End();
    EXPECT_TRUE(InBrowseState());
    EXPECT_EQ(Form->focusWidget(), Form->wwDBGrid1);
  }
  EXPECT_EQ(Terminated, 0);
}

// Enter on a row opens its company once, also when the open ends in a
// refusal; the list stays whole and on the row, and nothing is open.
TEST_F(McomTest, EnterOnARowOpensOnceAndARefusalKeepsTheListWhole) {
  MakeCompany("OLDER", "30000");
  AddCompany("SHOP", "/data/Shop1/");
  Form->show();
  ASSERT_TRUE(Select("OLDER"));
  Form->wwDBGrid1->setFocus();
  Responder.Answer(mrNo);
  company_test::Key(Form->wwDBGrid1, Qt::Key_Return);
  EXPECT_EQ(Responder.Keys(), QStringList{"UpgradeData"});
  EXPECT_EQ(Responder.Unscripted(), 0);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Dm->dbKRV.Connected());
  EXPECT_TRUE(Dm->taMCOM.Active());
  EXPECT_EQ(Form->wwDBGrid1->model()->rowCount(), 2);
  EXPECT_EQ(Field("ShortName"), "OLDER");
  // A double click opens once too.
  Responder.Clear();
  Responder.Answer(mrNo);
  emit Form->wwDBGrid1->doubleClicked(Form->wwDBGrid1->currentIndex());
  EXPECT_EQ(Responder.Keys(), QStringList{"UpgradeData"});
  EXPECT_EQ(Responder.Unscripted(), 0);
}

// A path that cannot be had is said once, in the user's language, with the
// path and the reason; nothing is made and the window stays.
TEST_F(McomTest, AnUnusablePathIsOneMessageInTheLanguageAndNothingIsMade) {
  std::ofstream(F.Root / "plainfile") << "not a folder";
  const QString Path = Q(F.Root / "plainfile" / "Shop1");
  AddCompany("BAD", Path);
  const QString Dir = company_test::ScreenshotDir();
  struct Case {
    int Language;
    const char* Name;
    const char* Text;
  };
  const Case Cases[] = {{langEnglish, "english", "Cannot create the folder %1: a file of that name is in the way"},
                        {langTraditional, "traditional", "無法建立資料夾 %1: 已有同名的檔案"},
                        {langSimplified, "simplified", "无法建立文件夹 %1: 已有同名的文件"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    LangDispatcher().SetActiveLanguage(C.Language);
    Responder.Clear();
    Form->show();
    ASSERT_TRUE(Select("BAD"));
    Form->BitBtnOpen->click();
    ASSERT_EQ(Responder.Keys(), QStringList{"CantCreateFolder"});
    EXPECT_EQ(Responder.Messages()[0].Text, QString::fromUtf8(C.Text).arg(Path));
    EXPECT_EQ(Responder.Messages()[0].Type, mtError);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Dm->dbKRV.Connected());

    // The box as the running program shows it.
    TMessageBoxService Boxes;
    TMessageServiceScope Real(Boxes);
    QTimer::singleShot(0, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box) return;
      Box->adjustSize();
      EXPECT_TRUE(Box->grab().save(Dir + "/mcom_form_bad_path_" + C.Name + ".png"));
      Box->accept();
    });
    Form->BitBtnOpen->click();
  }
  // Only the company list's own folder holds engine files.
  for (const fs::directory_entry& E : fs::recursive_directory_iterator(F.Root.path()))
    if (E.path().string().rfind(F.Data.string(), 0) != 0) {
      EXPECT_EQ(E.path().string().find("VODConfig"), std::string::npos) << E.path();
    }
  EXPECT_TRUE(fs::is_regular_file(F.Root / "plainfile"));
}

// A conversion that fails (these companies lack the tables its steps
// touch) leaves the window up on a whole list, on the row tried, with no
// company open; the next start shows the list whole too.
TEST_F(McomTest, ACompanyListWhoseLastOpenFailedIsShownWhole) {
  AddCompany("SHOP", "/data/Shop1/");
  MakeCompany("OLDER", "30000");
  AddCompany("ZED", "/data/Zed/");
  Form->show();
  ASSERT_TRUE(Select("OLDER"));
  Responder.Answer(mrYes);
  Form->BitBtnOpen->click();
  ASSERT_EQ(Responder.Keys().size(), 2);
  EXPECT_EQ(Responder.Keys()[0], "UpgradeData");
  EXPECT_TRUE(Responder.Keys()[1].isEmpty());  // the step's own error
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Dm->dbKRV.Connected());
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_EQ(Form->wwDBGrid1->model()->rowCount(), 3);
  EXPECT_EQ(Field("ShortName"), "OLDER");
  Form->BitBtnExit->click();

  Form.reset();
  Logon.reset();
  Dm.reset();
  SetUp();
  Form->show();
  EXPECT_EQ(Form->wwDBGrid1->model()->rowCount(), 3);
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
  // Made with its company record, whose version opens it again without a
  // question.
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Company WHERE COCODE = '0001' AND VER = '40000'"), 1);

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

// The sample of the interface language is copied from beside the program
// into the data folder the first time, and that copy is opened from then
// on with what was done in it; the shipped one, which may not even be
// writable, stays as made.
TEST_F(McomTest, TheSampleOfTheLanguageIsCopiedOnceAndItsCopyOpened) {
  struct Case {
    const char* Code;
    const char* Folder;
  };
  const Case Cases[] = {{"English", "Sample1"}, {"BIG5", "Sample2"}, {"GB", "Sample3"}};
  for (const Case& C : Cases) company_test::MakeShippedSample(F, C.Folder, QStringLiteral("Shipped ") + C.Folder);
  // The program folder as a system installs it: nobody's to write.
  for (const auto& E : fs::recursive_directory_iterator(F.Program / "DATA"))
    fs::permissions(E.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  auto Explore = [&](const Case& C) {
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
  };
  auto Name = [&] {
    QString N;
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText("SELECT ENAME FROM Company");
    Q.Open();
    N = Q.Fields()[0]->AsString();
    Q.Close();
    return N;
  };
  for (int Time = 0; Time < 2; ++Time)
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Code) + (Time == 0 ? " first" : " again"));
      Explore(C);
      if (Time == 0) {
        EXPECT_EQ(Name(), QStringLiteral("Shipped ") + C.Folder);
        // What the user does in the copy stays in the copy.
        Dm->ExecSQL(Dm->dbKRV, QStringLiteral("UPDATE Company SET ENAME = 'Explored ") + C.Folder + u'\'');
      } else {
        EXPECT_EQ(Name(), QStringLiteral("Explored ") + C.Folder);
      }
      // The window says that a sample copy is open, and where.
      Form->show();
      EXPECT_TRUE(Form->LabelSample->text().contains(DataPath)) << Form->LabelSample->text().toStdString();
      Form->hide();
    }
  for (const Case& C : Cases) {
    EXPECT_FALSE(fs::exists(F.Data / "DATA" / (std::string(C.Folder) + ".copying")));
    EXPECT_TRUE(fs::exists(F.Data / "DATA" / C.Folder / "VODConfig.VODCfg"));
  }
  EXPECT_EQ(Responder.Keys(), QStringList{});
  // The log-on and the hint before anything is open.
  DataPath.clear();
  Form->show();
  EXPECT_TRUE(Form->LabelSample->text().contains("ADMIN"));
  EXPECT_TRUE(Form->LabelSample->text().contains("WELK"));
  EXPECT_TRUE(Form->BitBtnExplore->toolTip().contains("WELK"));
  for (const auto& E : fs::recursive_directory_iterator(F.Program / "DATA"))
    fs::permissions(E.path(), fs::perms::owner_write, fs::perm_options::add);
}

// Without a sample beside the program nothing is made in its place.
TEST_F(McomTest, AMissingSampleIsSaidAndNothingIsMadeInItsPlace) {
  LanguageCode = QStringLiteral("GB");
  Form->show();
  Form->BitBtnExplore->click();
  ASSERT_EQ(Responder.Keys(), QStringList{"NoSample"});
  EXPECT_TRUE(Responder.Messages()[0].Text.contains("Sample3"));
  EXPECT_FALSE(fs::exists(F.Data / "DATA" / "Sample3"));
  EXPECT_TRUE(DataPath.isEmpty());
  EXPECT_FALSE(Dm->dbKRV.Connected());
  EXPECT_TRUE(Form->isVisible());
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
    QApplication::processEvents();
    EXPECT_EQ(Form->wwDBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8(C.Title));
    // The path's column has its title, and it is in sight.
    const QString PathTitle = Form->wwDBGrid1->model()->headerData(2, Qt::Horizontal).toString();
    EXPECT_EQ(PathTitle, Form->siLangRT1.GetText("ColDataPath"));
    EXPECT_FALSE(PathTitle.isEmpty());
    QHeaderView* Header = Form->wwDBGrid1->horizontalHeader();
    EXPECT_GE(Header->sectionViewportPosition(2), 0);
    EXPECT_LE(Header->sectionViewportPosition(2) + Header->sectionSize(2), Header->viewport()->width());
    EXPECT_GE(Header->sectionSize(2), Header->fontMetrics().horizontalAdvance(PathTitle));
    EXPECT_TRUE(Form->grab().save(Dir + "/mcom_form_" + C.Name + ".png"));
    Form->BitBtnEdit->click();
    EXPECT_TRUE(Form->grab().save(Dir + "/mcom_form_edit_" + C.Name + ".png"));
    Responder.Answer(mrYes);
    Form->BitBtnCancel->click();
    // After Save, back in the list.
    Form->BitBtnEdit->click();
    Form->BitBtnSave->click();
    QApplication::processEvents();
    EXPECT_TRUE(Form->grab().save(Dir + "/mcom_form_saved_" + C.Name + ".png"));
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
      CommandDispatcher().Register(QString::fromLatin1(Name), [this](TMainFormBase&, const TMenuEntry& E) {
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
    const char* Company;  // nullptr: the record as the creation wrote it
    std::vector<QString> Ran;
    int Periods;
    size_t FirstRun;  // a company is new until its information names it
  };
  const Case Cases[] = {
      {false, nullptr, {}, 12, 4},
      {true, nullptr, {"ACStart", "CheckAcChart"}, 12, 4},
      {true, "UPDATE Company SET ENAME = 'Shop', STARTDATE = DATE '2024-01-01'", {"ACStart", "CheckAcChart"}, 12, 0},
      {true, "UPDATE Company SET ENDDATE = DATE '2024-12-31'", {"CheckAcChart"}, 12, 0},
      {false, "INSERT INTO Period (Period) VALUES ('1')", {}, 1, 0},
      {true, "DELETE FROM Company", {"ACStart", "CheckAcChart"}, 1, 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Company ? C.Company : "as created");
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
    EXPECT_EQ(FirstRun.size(), C.FirstRun);
  }
}

// Opening another company from the menu lets the open one go first: when
// that open is refused or its log-on cancelled, no company is open, and the
// main window shows no user, says so in the data-path panel and has the
// company's commands off, until the next company is taken over.
TEST_F(ProgramTest, ARefusedOrCancelledOpenFromTheMenuLeavesNoCompanyOpen) {
  // The first start takes SHOP over; OLDER's data asks to be converted.
  const QString Shop = Q(F.Data / "SHOP");
  const QString Older = Q(F.Data / "OLDER");
  for (const QString& Path : {Older, Shop}) {
    DataPath = Path;
    ASSERT_TRUE(Dm->ConnectDatabase());
  }
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET ENAME = 'Shop'");
  DataPath = Older;
  ASSERT_TRUE(Dm->ConnectDatabase());
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET VER = '30000'");
  for (const auto& [Name, Path] : {std::pair{"SHOP", Shop}, std::pair{"OLDER", Older}})
    Dm->ExecSQL(Dm->dbMCOM, "INSERT INTO mcom (ShortName, DataPath) VALUES ('" + QString::fromLatin1(Name) + "', " +
                                TVODEngine::QuotedSQLStr(Path) + ")");
  auto OpenRow = [](ModalScript& S, const char* ShortName) {
    S.When<TfmMCOM>([ShortName](TfmMCOM* W) {
      ASSERT_TRUE(W->wwDBGrid1->DataSource()->DataSet()->Locate("ShortName", Variant(QString::fromLatin1(ShortName).toStdU16String()), {}));
      W->BitBtnOpen->click();
    });
  };
  auto LogOn = [](ModalScript& S) {
    S.When<TfmLogon>([](TfmLogon* W) {
      Type(W->UserPIN, "WELK");
      W->BitBtnOk->click();
    });
  };
  ModalScript First;
  OpenRow(First, "SHOP");
  LogOn(First);
  Start();
  ASSERT_TRUE(WaitFor([&] { return First.Done() && !Company->isVisible(); }));
  const QStringList CompanyCommands = {"SalesMemoEntry1", "UserControl1", "LoginasOtherUser1", "CurrencyFile1"};
  auto CommandsOn = [&](bool On) {
    for (const QString& Name : CompanyCommands) EXPECT_EQ(Main->Action(Name)->isEnabled(), On) << Name.toStdString();
    EXPECT_EQ(Main->findChild<QWidget*>("SalesMemoEntry1Btn")->isEnabled(), On);
    EXPECT_EQ(Main->findChild<QWidget*>("UserControl1Label")->isEnabled(), On);
    // The company, language, help and exit commands work without one.
    for (const char* Name : {"OpenCompany1", "CreateCompany1", "English1", "About1", "Exit1"})
      EXPECT_TRUE(Main->Action(Name)->isEnabled()) << Name;
  };
  CommandsOn(true);

  struct Case {
    const char* Name;
    std::function<void(ModalScript&)> Script;
  };
  const Case Cases[] = {
      {"conversion refused",
       [&](ModalScript& S) {
         Responder.Answer(mrNo);
         OpenRow(S, "OLDER");
         S.When<TfmMCOM>([](TfmMCOM* W) { W->close(); });
       }},
      {"log-on cancelled",
       [&](ModalScript& S) {
         OpenRow(S, "SHOP");
         S.When<TfmLogon>([](TfmLogon* W) { W->BitBtnCancel->click(); });
         S.When<TfmMCOM>([](TfmMCOM* W) { W->close(); });
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ModalScript Script;
    C.Script(Script);
    Main->RunCommand("OpenCompany1");
    ASSERT_TRUE(WaitFor([&] { return Script.Done() && !Company->isVisible(); }));
    EXPECT_EQ(Responder.Unscripted(), 0);
    EXPECT_FALSE(Dm->dbKRV.Connected());
    EXPECT_TRUE(UserId.isEmpty());
    EXPECT_EQ(Panel("PanelUserName"), "User Name: ");
    EXPECT_EQ(Panel("PanelDataPath"), "Data Path: no company is open");
    CommandsOn(false);
    // Nothing runs on the company let go, by any way in.
    FirstRun.clear();
    Main->RunCommand("CurrencyFile1");
    EXPECT_TRUE(FirstRun.empty());

    // The next company taken over brings them back.
    ModalScript Back;
    OpenRow(Back, "SHOP");
    LogOn(Back);
    Main->RunCommand("OpenCompany1");
    ASSERT_TRUE(WaitFor([&] { return Back.Done() && !Company->isVisible(); }));
    EXPECT_EQ(UserId, "ADMIN");
    EXPECT_EQ(Panel("PanelDataPath"), "Data Path: " + Shop);
    CommandsOn(true);
  }
}

// F1 in the company window at the first start shows the help page; a
// desktop without a program for web pages gets the page's place in a
// message.
TEST_F(ProgramTest, HelpFromTheCompanyWindowAtTheFirstStart) {
  std::ofstream(F.Program / "qvse.htm") << "<html></html>";
  std::vector<QUrl> Opened;
  bool Opens = true;
  Main->OnOpenUrl = [&](const QUrl& Url) {
    Opened.push_back(Url);
    return Opens;
  };
  Company->show();
  Company->BitBtnExplore->setFocus();
  company_test::Key(Company->BitBtnExplore, Qt::Key_F1);
  const QString Page = QString::fromStdString((F.Program / "qvse.htm").string());
  EXPECT_EQ(Opened, std::vector<QUrl>{QUrl::fromLocalFile(Page)});
  EXPECT_TRUE(Responder.Keys().isEmpty());
  Opens = false;
  company_test::Key(Company->BitBtnExplore, Qt::Key_F1);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoBrowser"});
  EXPECT_TRUE(Responder.Messages().back().Text.contains(Page));
  EXPECT_TRUE(Company->isVisible());
  Company->hide();
}

}  // namespace
