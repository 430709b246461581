/*
 * Drives the users-and-rights window and its new-user dialog against a company database and checks
 * the outcome with SQL counts, apart from what the window shows. A scripted responder answers
 * message boxes and records their keys, so a test can tell which refusals appeared. Modal dialogs
 * are answered by timers queued before they open. UserId and ProgramEdition are globals that the
 * tests set to choose who is logged in and which edition runs; those read when the window is built
 * must be set before it is.
 */
#include "core/setup/user_admin.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "core/company/function_list.h"
#include "shell/main_form.h"
#include "core/setup/new_user.h"
#include "core/company/rights_test_support.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_grid.h"

namespace {

using rights_test::TRights;

// Adds the helpers for queries, dialogs, keys and clicks to the shared company fixture.
class UserAdmin : public rights_test::Company {
 protected:
  void TearDown() override {
    // The language is global and outlives a test; without the reset, later tests would see the
    // last one chosen.
    LangDispatcher().SetActiveLanguage(langEnglish);
    rights_test::Company::TearDown();
  }
  // Returns the first column of the first row. It borrows the data module's search query and
  // closes it before and after, so calls can follow one another.
  QString Text(const QString& Sql) {
    Dm->quSearch.Close();
    Dm->quSearch.SetSQLText(Sql);
    Dm->quSearch.Open();
    const QString Value = Dm->quSearch.Fields()[0]->AsString();
    Dm->quSearch.Close();
    return Value;
  }
  // Types into the new-user dialog once it is up and presses OK (the
  // dialog stays when a check refuses; Cancel then closes it).
  void AnswerNewUser(const QString& Name, const QString& Pin, const QString& Verify) {
    // The timer fires in the dialog's own event loop, so this must be called before the click that
    // opens the dialog. The strings are captured by value because the caller has returned by then.
    QTimer::singleShot(0, [=] {
      auto* Dialog = qobject_cast<TfmNewUser*>(QApplication::activeModalWidget());
      ASSERT_NE(Dialog, nullptr);
      Dialog->UserName->setText(Name);
      Dialog->UserPIN->setText(Pin);
      Dialog->Verify->setText(Verify);
      Dialog->btnOK->click();
      // A refused dialog would keep its modal loop running and the test would hang.
      if (Dialog->isVisible()) Dialog->btnCancel->click();
    });
  }
  // The window sees keys while it is up.
  static void PressF6(QWidget* Form) {
    Form->show();
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    // The key goes where a real one would, to the focused control, or to the window if none has
    // the focus.
    QWidget* Target = Form->focusWidget() ? Form->focusWidget() : Form;
    QApplication::sendEvent(Target, &Press);
  }
  // A mouse click on a cell, as the user ticks a box.
  static void ClickCell(TDBGrid& Grid, int Row, int Column) {
    // Only a cell scrolled into view has a rectangle that a click can hit.
    Grid.scrollTo(Grid.model()->index(Row, Column));
    const QPoint At = Grid.visualRect(Grid.model()->index(Row, Column)).center();
    const QPoint Global = Grid.viewport()->mapToGlobal(At);
    QMouseEvent Press(QEvent::MouseButtonPress, At, Global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent Release(QEvent::MouseButtonRelease, At, Global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Grid.viewport(), &Press);
    // The release is sent as well, to prove that it does not turn the box back after the press.
    QApplication::sendEvent(Grid.viewport(), &Release);
  }
  static int Rows(TfmUserAdmin& Form) { return Form.DBGrid1->DataModel()->rowCount(); }
};

TEST_F(UserAdmin, ANewUserHasEveryFunctionWithNoRightAndAHashedPassword) {
  UserId = "ADMIN";
  TScriptedResponder Responder;
  TfmUserAdmin Form;
  AnswerNewUser("bob", "secret", "secret");
  Form.btnNewUser->click();
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
  // Typed as bob, kept as BOB: the name is raised to upper case.
  EXPECT_EQ(Form.SelectedUser(), "BOB");
  EXPECT_EQ(Form.cbUser->currentText(), "BOB");
  // ADMIN and the new user.
  EXPECT_EQ(Form.cbUser->count(), 2);
  EXPECT_EQ(Dm->users.FieldByName("USERID")->AsString(), "BOB");
  const int Functions = static_cast<int>(FunctionList().size());
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'BOB'"), Functions);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'BOB' AND (FREAD OR FNEW OR FEDIT OR FDELETE)"), 0);
  EXPECT_EQ(Count("SELECT * FROM users WHERE USERID = 'BOB' AND UTYPE = 'U' AND ADMINISTRATOR = 'N'"), 1);
  const QString Stored = Text("SELECT PASSWD FROM users WHERE USERID = 'BOB'");
  EXPECT_TRUE(IsUserPasswordHash(Stored));
  EXPECT_FALSE(Stored.contains("SECRET"));
  // The password is raised to upper case before hashing, so SECRET matches what was typed as
  // secret.
  EXPECT_TRUE(UserPasswordMatches("SECRET", Stored));

  // Refused everything until the administrator ticks a right.
  UserId = "BOB";
  // Rights are checked for whoever UserId names at the moment, so changing the global acts as
  // another login.
  EXPECT_FALSE(Dm->CheckRead(11100));
  UserId = "ADMIN";
  // The row of the sales memo function, found by its name.
  TDataSetModel* Model = Form.DBGrid1->DataModel();
  const QString Name = QString::fromStdU16String(FindFunction(11100)->EName);
  int Row = 0;
  while (Row < Rows(Form) && Model->data(Model->index(Row, TfmUserAdmin::colFunctions)).toString() != Name) ++Row;
  ASSERT_LT(Row, Rows(Form));
  Form.show();
  // Must follow show(), which moves the selection back to the logged-in ADMIN.
  Form.SelectUser("BOB");
  ClickCell(*Form.DBGrid1, Row, TfmUserAdmin::colRead);
  // Leaving the row posts the tick.
  Form.taFunction.CheckBrowseMode();
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'BOB' AND FREAD"), 1);
  UserId = "BOB";
  EXPECT_TRUE(Dm->CheckRead(11100));
  EXPECT_FALSE(Dm->CheckEdit(11100));
  // The tick was made while UserId was ADMIN, and that name is what the row records.
  EXPECT_EQ(Text("SELECT ModifiedBy FROM rights WHERE USERID = 'BOB' AND FID = 11100"), "ADMIN");
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

TEST_F(UserAdmin, TheNewUserDialogRefusesWithItsMessages) {
  UserId = "ADMIN";
  // Takes the name that the last case tries to use again in lower case.
  AddUser("CLERK");
  struct Case {
    const char* Name;
    const char* Pin;
    const char* Verify;
    const char* Key;
    const char* Text;
  } const Cases[] = {
      {"", "A", "A", "InputUser", "Please input User Name first!"},
      {"   ", "A", "A", "InputUser", "Please input User Name first!"},
      {"NEW", "ONE", "TWO", "WrongPass", "Password not match! Try agin!"},
      {"clerk", "A", "A", "UsedBy", "User Name CLERK was used by other user, please try again!"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Key);
    TScriptedResponder Responder;
    TfmNewUser Dialog;
    Dialog.UserName->setText(C.Name);
    Dialog.UserPIN->setText(C.Pin);
    Dialog.Verify->setText(C.Verify);
    Dialog.btnOK->click();
    // An assertion that stops the test, because the next line reads the first message.
    ASSERT_EQ(Responder.Keys(), QStringList{C.Key});
    EXPECT_EQ(Responder.Messages()[0].Text, C.Text);
  }
  // Only ADMIN and CLERK remain, and neither has a rights row: the refused dialogs wrote nothing.
  EXPECT_EQ(Count("SELECT * FROM users"), 2);
  EXPECT_EQ(Count("SELECT * FROM rights"), 0);
}

TEST_F(UserAdmin, AColumnTitleTicksTheWholeColumnAndTheNextClickClearsIt) {
  AddUser("CLERK");
  UserId = "ADMIN";
  TfmUserAdmin Form;
  // CLERK starts without rights rows; F6 supplies the ones to tick.
  PressF6(&Form);
  Form.SelectUser("CLERK");
  const int Listed = Rows(Form);
  ASSERT_GT(Listed, 0);
  TScriptedResponder Responder;
  emit Form.DBGrid1->horizontalHeader()->sectionClicked(TfmUserAdmin::colEdit);
  // The query ignores the edition filter, so equality with the listed rows also shows that
  // unlisted ones were left alone.
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK' AND FEDIT"), Listed);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK' AND (FREAD OR FNEW OR FDELETE)"), 0);
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_TRUE(Form.DBGrid1->isEnabled());
  // Called directly this time; the flag left by the first click makes this one clear the column.
  Form.DBGrid1TitleClick(TfmUserAdmin::colEdit);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK' AND FEDIT"), 0);
  // The functions' name column is no toggle.
  Form.DBGrid1TitleClick(TfmUserAdmin::colFunctions);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK' AND (FREAD OR FNEW OR FEDIT OR FDELETE)"), 0);
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

// A user who may open the window but not change rights can neither tick a
// box nor a column; nor make or delete users.
TEST_F(UserAdmin, WithoutTheEditRightNothingChanges) {
  // Read right on 28100 opens the window, but new, edit and delete stay off.
  AddUser("VIEWER", {{28100, true}, {11100, false}});
  UserId = "VIEWER";
  TfmUserAdmin Form;
  TScriptedResponder Responder;
  ASSERT_GT(Rows(Form), 0);
  // Goes through the model as the check box does, so the before-edit rights check is what refuses
  // it.
  EXPECT_FALSE(Form.DBGrid1->DataModel()->setData(Form.DBGrid1->DataModel()->index(0, TfmUserAdmin::colRead), "True",
                                                  Qt::EditRole));
  Form.DBGrid1TitleClick(TfmUserAdmin::colRead);
  Form.btnNewUser->click();
  Form.btnDeleteUser->click();
  // One refusal each for the box, the column title, the new button and the delete button.
  EXPECT_EQ(Responder.Keys(), QStringList({"NoRight", "NoRight", "NoRight", "NoRight"}));
  // 28100 is left out because VIEWER came with that read right.
  EXPECT_EQ(Count("SELECT * FROM rights WHERE FREAD AND FID <> 28100"), 0);
  EXPECT_FALSE(Dm->NoChecking);
}

TEST_F(UserAdmin, DeletingRefusesTheCurrentUserAndAdminAndTakesTheRightsAlong) {
  AddUser("BOSS", {{28100, true, true, true, true}});
  AddUser("CLERK", {{11100, true}, {23100, true}});
  UserId = "BOSS";
  struct Case {
    const char* Selected;
    // mrNone marks the cases where no question is asked, so no answer is queued for them.
    TModalResult Answer;
    QStringList Keys;
    bool Gone;
  } const Cases[] = {
      {"BOSS", mrNone, {"CurUser"}, false},
      {"ADMIN", mrNone, {"SuperUser"}, false},
      {"CLERK", mrNo, {"DeleteUser"}, false},
      {"CLERK", mrYes, {"DeleteUser"}, true},
  };
  TfmUserAdmin Form;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Selected) + " " + std::to_string(C.Answer));
    TScriptedResponder Responder;
    if (C.Answer != mrNone) Responder.Answer(C.Answer);
    Form.SelectUser(C.Selected);
    Form.btnDeleteUser->click();
    EXPECT_EQ(Responder.Keys(), C.Keys);
    const QString Id = TVODEngine::QuotedSQLStr(C.Selected);
    EXPECT_EQ(Count("SELECT * FROM users WHERE USERID = " + Id), C.Gone ? 0 : 1);
    if (QString(C.Selected) == "CLERK") {
      EXPECT_EQ(Responder.Messages()[0].Text, "Do you want to delete user CLERK ?");
      // Answering No keeps both rights rows of CLERK; answering Yes removes them with the user.
      EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK'"), C.Gone ? 0 : 2);
    }
  }
  EXPECT_EQ(Form.cbUser->findText("CLERK"), -1);
  // With CLERK gone the window settles on a user that still exists, here the one logged in.
  EXPECT_EQ(Form.SelectedUser(), "BOSS");
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'BOSS'"), 1);
}

TEST_F(UserAdmin, F6AddsTheMissingRowsOfEveryUserButAdminWithNoRight) {
  AddUser("CLERK", {{11100, true}});
  AddUser("EMPTY");
  UserId = "ADMIN";
  TfmUserAdmin Form;
  Form.show();
  // Selected before F6 so that the later check can show that the selection survives it.
  Form.SelectUser("CLERK");
  TScriptedResponder Responder;
  PressF6(&Form);
  const int Functions = static_cast<int>(FunctionList().size());
  // CLERK had one row, so F6 added one fewer than the catalog holds; EMPTY had none and got the
  // full number.
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK'"), Functions);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'EMPTY'"), Functions);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'ADMIN'"), 0);
  // The row that was there keeps its right; the new ones have none.
  EXPECT_EQ(Count("SELECT * FROM rights WHERE FREAD OR FNEW OR FEDIT OR FDELETE"), 1);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK' AND FID = 11100 AND FREAD"), 1);
  EXPECT_EQ(Form.SelectedUser(), "CLERK");
  EXPECT_GT(Rows(Form), 1);
  // A second F6 finds nothing missing.
  PressF6(&Form);
  // The catalog once for CLERK and once for EMPTY; duplicates from the second F6 would raise the
  // total.
  EXPECT_EQ(Count("SELECT * FROM rights"), 2 * Functions);
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

TEST_F(UserAdmin, TheGridListsOnlyTheFunctionsOfTheRunningEdition) {
  AddUser("CLERK");
  UserId = "ADMIN";
  {
    // This window only serves to fill in CLERK's rows; they stay in the database for the windows
    // below.
    TfmUserAdmin Form;
    PressF6(&Form);
  }
  int Qvs = 0, Krv = 0;
  // The flags are added up as 0 or 1, which counts the functions of each edition.
  for (const TFunctionEntry& E : FunctionList()) Qvs += E.QVS, Krv += E.KRV;
  ASSERT_NE(Qvs, Krv);  // else the filter would show nothing
  struct Case {
    const char* Edition;
    int Rows;
  } const Cases[] = {{"QVS", Qvs}, {"KRV", Krv}, {"ABC", Krv}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Edition);
    // The filter is chosen in the constructor, so the edition is set before each new window.
    ProgramEdition = C.Edition;
    TfmUserAdmin Form;
    Form.SelectUser("CLERK");
    EXPECT_EQ(Rows(Form), C.Rows);
  }
}

TEST_F(UserAdmin, WritesAPictureOfTheWindowInEachLanguage) {
  const QString Dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(Dir));
  AddUser("CLERK", {{11100, true, true}, {23100, true, false, true}});
  UserId = "ADMIN";
  ProgramEdition = "QVS";
  TfmUserAdmin Form;
  PressF6(&Form);
  Form.SelectUser("CLERK");
  Form.show();
  // The array is indexed by language number; the empty first entry fills place 0, which no
  // language uses.
  const char* const Names[] = {"", "user_admin_english.png", "user_admin_traditional.png",
                               "user_admin_simplified.png"};
  for (int Language = langEnglish; Language <= langSimplified; ++Language) {
    LangDispatcher().SetActiveLanguage(Language);
    QApplication::processEvents();
    // A changed header proves that the window's language handler rebuilt the columns.
    EXPECT_EQ(Form.DBGrid1->DataModel()->headerData(TfmUserAdmin::colRead, Qt::Horizontal).toString(),
              Form.siLangRT1.GetText("ColRead"));
    EXPECT_TRUE(Form.grab().save(Dir + "/" + Names[Language]));
  }
  // The loop ends on simplified Chinese, which is therefore still active here and in the dialog
  // below.
  EXPECT_EQ(Form.btnNewUser->text(), QString::fromUtf8("新增用户(&U)"));
  TfmNewUser Dialog;
  Dialog.UserName->setText("BOB");
  Dialog.UserPIN->setText("SECRET");
  Dialog.show();
  QApplication::processEvents();
  EXPECT_TRUE(Dialog.grab().save(Dir + "/new_user_simplified.png"));
  Form.close();
}

}  // namespace

namespace {

// A tick not yet posted is saved when the window closes, and the main
// data module's rights table is left without a filter.
TEST_F(UserAdmin, APendingTickIsSavedWhenTheWindowCloses) {
  AddUser("CLERK", {{11100}, {23100}});
  UserId = "ADMIN";
  TScriptedResponder Responder;
  TfmUserAdmin Form;
  Form.show();
  Form.SelectUser("CLERK");
  ASSERT_EQ(Rows(Form), 2);
  // Rows are ordered by function number, so row 1 is 23100.
  ClickCell(*Form.DBGrid1, 1, TfmUserAdmin::colDelete);
  // The click alone leaves the row in edit; nothing is posted until the window closes.
  EXPECT_EQ(Form.taFunction.State(), dsEdit);
  Form.close();
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK' AND FID = 23100 AND FDELETE"), 1);
  EXPECT_FALSE(Dm->rights.Filtered());
  // Closing also closes the window's own tables, though the form object still exists.
  EXPECT_FALSE(Form.taFunction.Active());
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

// The main window's "Use&r Security Maintenance" opens the window after
// the read right of 28100.
TEST_F(UserAdmin, TheMenuCommandOpensTheWindowForAUserWithTheRight) {
  std::filesystem::create_directories(F.Root / "xdg");
  // Set before the main window is built, so that anything it looks up under this path lands in the
  // test's own folder.
  setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
  TMainForm Main(QString::fromStdString(F.Program.string()), QString::fromStdString(F.Data.string()));
  AddUser("CLERK", {{28100, true}});
  AddUser("OTHER");
  for (const char* User : {"CLERK", "OTHER"}) {
    SCOPED_TRACE(User);
    UserId = User;
    TScriptedResponder Responder;
    QString Shown;
    // For CLERK this runs inside the window's modal loop and closes it. For OTHER no window opens,
    // and Shown stays empty.
    QTimer::singleShot(0, [&] {
      if (auto* Window = qobject_cast<TfmUserAdmin*>(QApplication::activeModalWidget())) {
        Shown = Window->cbUser->currentText();
        Window->btnExit->click();
      }
    });
    Main.RunCommand("UserControl1");
    // Lets the timer fire if no modal loop did; it captures locals by reference and must not
    // outlive this round.
    QApplication::processEvents();
    EXPECT_EQ(Shown, UserId == "CLERK" ? "CLERK" : "");
    EXPECT_EQ(Responder.Keys(), UserId == "CLERK" ? QStringList{} : QStringList{"NoRight"});
  }
}

}  // namespace

namespace {

// A row another user holds stops the column part-way: what was ticked
// before it goes back with the transaction, checking is on again, the grid
// usable, and the next click ticks the column as the failed one meant to.
TEST_F(UserAdmin, AColumnThatCannotBeWrittenWholeIsNotWrittenAtAll) {
  AddUser("CLERK", {{11100}, {23100}});
  // Without retries a locked row is reported at once instead of being waited for.
  Reopen([](Tdm& D) { D.VODSessionKRV.SetRecordLockRetryCount(0); });
  // A second data module with its own session stands in for another user of the same company.
  Tdm Other(F.Options());
  Other.VODSessionKRV.SetLocalConfigPath(DataPath);
  Other.VODSessionKRV.SetRecordLockRetryCount(0);
  TVODTable Held;
  Held.SetSessionName(Other.dbKRV.SessionName());
  Held.SetDatabaseName(Other.dbKRV.DatabaseName());
  Held.SetTableName("rights");
  Held.SetIndexFieldNames("USERID;FID");
  Held.Open();
  // The second of CLERK's two rows is held, so the first is already written when the column
  // reaches the lock.
  ASSERT_TRUE(Held.FindKey({Variant(u"CLERK"), Variant(23100.0)}));
  Held.Edit();

  UserId = "ADMIN";
  TfmUserAdmin Form;
  Form.SelectUser("CLERK");
  {
    TScriptedResponder Responder;
    // Declines the retry, so the lock error ends the column.
    Responder.Answer(mrNo);
    emit Form.DBGrid1->horizontalHeader()->sectionClicked(TfmUserAdmin::colRead);
    EXPECT_EQ(Responder.Keys(), QStringList{"EDITRECLOCKFAILED"});
  }
  // Zero, though row 11100 was posted before the failure: the rollback took it back.
  EXPECT_EQ(Count("SELECT * FROM rights WHERE FREAD"), 0);
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_TRUE(Form.DBGrid1->isEnabled());
  EXPECT_EQ(Form.taFunction.State(), dsBrowse);
  EXPECT_EQ(Form.DBGrid1->DataModel()->data(Form.DBGrid1->DataModel()->index(0, TfmUserAdmin::colRead)).toString(),
            "False");

  Held.Cancel();
  Held.Close();
  TScriptedResponder Responder;
  // The failed click left the column's flag false, so this one sets the right again and both rows
  // are ticked.
  Form.DBGrid1TitleClick(TfmUserAdmin::colRead);
  EXPECT_EQ(Count("SELECT * FROM rights WHERE USERID = 'CLERK' AND FREAD"), 2);
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

}  // namespace
