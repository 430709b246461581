/*
 * Drives the log-on window and its password dialog through real key strokes and clicks against a
 * new company that each test gets for itself. Nothing is in the users table until the window is
 * first shown, as that showing writes the administrator; tests that need other users or the bare
 * dialog therefore show the window first. Messages go to a scripted responder that records their
 * keys, and the password dialog, which runs modally inside the click on OK, is served by a script
 * set up beforehand. Results are read from the global UserId, the dialog result, the recorded keys
 * and the stored PASSWD.
 */
#include "shell/logon_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "shell/caps_edit.h"
#include "core/company/company_test_support.h"
#include "core/company/data_update.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/scripted_responder.h"

namespace {

using company_test::Folders;
using company_test::ModalScript;

// A new company, connected, with the log-on window made.
class LogonTest : public ::testing::Test {
 protected:
  // DataPath is global and is set before the connect calls. If the database cannot be connected,
  // the ASSERT leaves before the window is made and gtest skips the test body; TearDown still runs
  // and resets an empty Form.
  void SetUp() override {
    Dm = std::make_unique<Tdm>(F.Options());
    DataPath = company_test::Q(F.Data / "SHOP");
    Dm->ConnectMCOM();
    ASSERT_TRUE(Dm->ConnectDatabase());
    Form = std::make_unique<TfmLogon>(*Dm);
  }
  // The window keeps a reference to the Tdm it was made with, so it goes first. The active
  // language belongs to the whole process and is set back, or a test that switched it would change
  // the captions the next one sees.
  void TearDown() override {
    Form.reset();
    Dm.reset();
    LangDispatcher().SetActiveLanguage(langEnglish);
  }
  // The stored PASSWD of a user.
  QString Stored(const QString& User) {
    Dm->users.Refresh();
    if (!Dm->users.Locate("USERID", Variant(User.toStdU16String()), {})) return QStringLiteral("<none>");
    return Dm->users.FieldByName("PASSWD")->AsString();
  }
  // Goes past WriteRecord on purpose: that would store a hash, while the tests need PASSWD to hold
  // the clear text of older data.
  void AddClearUser(const char* User, const char* Password) {
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO users (USERID, PASSWD) VALUES ('%1', '%2')")
                               .arg(QString::fromLatin1(User), QString::fromLatin1(Password)));
  }
  // Shows the window (as its modal showing does), types and presses OK.
  void LogOn(const QString& Name, const QString& Pin) {
    // show() returns at once where exec() would wait for the window to close. Showing proposes a
    // name, which has to be cleared before another is typed; the password needs no clearing
    // because closing the window empties it.
    Form->show();
    Form->UserName->clear();
    company_test::Type(Form->UserName, Name);
    company_test::Type(Form->UserPIN, Pin);
    Form->BitBtnOk->click();
  }

  Folders F;
  TScriptedResponder Responder;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TfmLogon> Form;
};

TEST_F(LogonTest, ANewCompanyGetsTheAdministratorWithAHashedPassword) {
  Form->show();
  EXPECT_EQ(Form->UserName->text(), "ADMIN");
  EXPECT_EQ(Form->focusWidget(), Form->UserPIN);
  ASSERT_EQ(Dm->users.RecordCount(), 1);
  Dm->users.First();
  EXPECT_EQ(Dm->users.FieldByName("USERID")->AsString(), "ADMIN");
  EXPECT_EQ(Dm->users.FieldByName("UTYPE")->AsString(), "U");
  EXPECT_EQ(Dm->users.FieldByName("ADMINISTRATOR")->AsString(), "Y");
  EXPECT_FALSE(Dm->users.FieldByName("ACCESSDATE")->IsNull());
  const QString Password = Dm->users.FieldByName("PASSWD")->AsString();
  EXPECT_TRUE(IsUserPasswordHash(Password));
  // The stored text must not contain the clear password anywhere, not even beside the hash.
  EXPECT_FALSE(Password.contains("WELK"));
  EXPECT_TRUE(UserPasswordMatches("WELK", Password));
  // A second showing finds the administrator and writes nothing more.
  Form->reject();
  Form->show();
  EXPECT_EQ(Dm->users.RecordCount(), 1);
  // Hashes are salted, so even writing the same password again would give another text. An equal
  // text shows that the row was left alone.
  EXPECT_EQ(Stored("ADMIN"), Password);
}

TEST_F(LogonTest, TheFirstPasswordIsASetting) {
  // The setting has to be in place before the first showing, which is when the administrator is
  // written. It is given in small letters and must match in capitals, as the edit can only deliver
  // capitals.
  F.SetSetting("LOGON", "FirstAdminPassword", "other");
  Form->show();
  EXPECT_TRUE(UserPasswordMatches("OTHER", Stored("ADMIN")));
  EXPECT_FALSE(UserPasswordMatches("WELK", Stored("ADMIN")));
}

TEST_F(LogonTest, LogOnAcceptsCapitalsOfWhatIsTypedAndRefusesTheRest) {
  struct Case {
    const char* Name;
    const char* Pin;
    const char* Message;  // nullptr: logged on
  };
  // Three spellings of the right pair log on. An existing name with a wrong or empty password
  // gives "WrongPass"; an unknown or empty name gives "NoUser" even though the password is right
  // for ADMIN.
  const Case Cases[] = {
      {"ADMIN", "WELK", nullptr},     {"admin", "welk", nullptr}, {"aDmIn", "WeLk", nullptr},
      {"ADMIN", "WELL", "WrongPass"}, {"ADMIN", "", "WrongPass"}, {"NOBODY", "WELK", "NoUser"},
      {"", "WELK", "NoUser"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + "/" + C.Pin);
    // A marker no log-on would set: finding it afterwards shows that a refusal left UserId
    // untouched.
    UserId = QStringLiteral("BEFORE");
    Responder.Clear();
    LogOn(QString::fromLatin1(C.Name), QString::fromLatin1(C.Pin));
    if (C.Message == nullptr) {
      EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
      EXPECT_EQ(UserId, "ADMIN");
      EXPECT_EQ(Form->result(), QDialog::Accepted);
      EXPECT_FALSE(Form->isVisible());
      // Closing empties the window for the next user.
      EXPECT_TRUE(Form->UserName->text().isEmpty());
      EXPECT_TRUE(Form->UserPIN->text().isEmpty());
    } else {
      EXPECT_EQ(Responder.Keys(), QStringList{QString::fromLatin1(C.Message)});
      EXPECT_EQ(UserId, "BEFORE");
      EXPECT_TRUE(Form->isVisible());
      // After a refusal the cursor stands in the field to be corrected: the name for "NoUser", the
      // password for "WrongPass".
      EXPECT_EQ(Form->focusWidget(),
                QString::fromLatin1(C.Message) == "NoUser" ? static_cast<QWidget*>(Form->UserName) : Form->UserPIN);
      // A refused window stays open with its fields filled; cancelling empties them for the next
      // case.
      Form->BitBtnCancel->click();
      EXPECT_EQ(Form->result(), QDialog::Rejected);
    }
  }
}

// Enter in the user name walks on to the password; Enter there logs on.
TEST_F(LogonTest, EnterInThePasswordLogsOn) {
  UserId = QStringLiteral("BEFORE");
  Form->show();
  Form->UserName->setFocus();
  Form->UserName->clear();
  company_test::Type(Form->UserName, QStringLiteral("admin"));
  company_test::Key(Form->UserName, Qt::Key_Return);
  ASSERT_EQ(Form->focusWidget(), Form->UserPIN);
  company_test::Type(Form->UserPIN, QStringLiteral("welk"));
  company_test::Key(Form->UserPIN, Qt::Key_Return);
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
  EXPECT_EQ(Form->result(), QDialog::Accepted);
  EXPECT_EQ(UserId, "ADMIN");
  // A wrong password typed the same way is refused, the window stays.
  UserId = QStringLiteral("BEFORE");
  Form->show();
  // Only the password is typed this time, so the name is the one proposed on showing. "WrongPass"
  // and not "NoUser" below shows that it was an existing user.
  company_test::Type(Form->UserPIN, QStringLiteral("well"));
  company_test::Key(Form->UserPIN, Qt::Key_Return);
  EXPECT_EQ(Responder.Keys(), QStringList{"WrongPass"});
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(UserId, "BEFORE");
}

TEST_F(LogonTest, LastLogonIsProposed) {
  // No users row is made for CLERK, so the name can only come from the setting and is proposed
  // without being looked up.
  F.SetSetting("COMMON", "LastLogon", "CLERK");
  Form->show();
  EXPECT_EQ(Form->UserName->text(), "CLERK");
  EXPECT_EQ(Form->focusWidget(), Form->UserPIN);
}

TEST_F(LogonTest, AClearPasswordOfOlderDataLogsOnOnceAndIsHashed) {
  // This showing writes the administrator while the table is still empty; CLERK is added beside it
  // afterwards.
  Form->show();
  AddClearUser("CLERK", "SECRET");
  Form->reject();
  LogOn("clerk", "secret");
  EXPECT_EQ(UserId, "CLERK");
  EXPECT_TRUE(IsUserPasswordHash(Stored("CLERK")));
  EXPECT_TRUE(UserPasswordMatches("SECRET", Stored("CLERK")));
}

TEST_F(LogonTest, ChangePasswordChecksTheOldAndTheVerification) {
  struct Case {
    const char* Old;
    const char* New;
    const char* Verify;
    bool PressOk;          // else the dialog is cancelled at once
    QStringList Messages;  // shown by OK
    const char* Password;  // the password afterwards
  };
  const Case Cases[] = {
      {"welk", "new1", "new1", true, {}, "NEW1"},           {"WRONG", "NEW1", "NEW1", true, {"WrongPass"}, "WELK"},
      {"WELK", "NEW1", "NEW2", true, {"WrongVer"}, "WELK"}, {"WELK", "", "", true, {}, ""},
      {"WELK", "NEW1", "NEW1", false, {}, "WELK"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Old) + "/" + C.New + "/" + C.Verify);
    // Every case starts from the administrator's first password.
    Dm->ExecSQL(Dm->dbKRV, "DELETE FROM users");
    // The delete went past the open dataset, which would go on showing the old row. On the first
    // turn the dataset may not be open yet.
    if (Dm->users.Active()) Dm->users.Refresh();
    Responder.Clear();
    UserId.clear();
    ModalScript Script;
    // Has to be registered before OK is clicked: the click opens the dialog modally and returns
    // only after this handler has closed it.
    Script.When<TPWChangeDlg>([&](TPWChangeDlg* D) {
      company_test::Type(D->OldPIN, QString::fromLatin1(C.Old));
      company_test::Type(D->NewPIN, QString::fromLatin1(C.New));
      company_test::Type(D->Verify, QString::fromLatin1(C.Verify));
      if (C.PressOk) D->OKBtn->click();
      EXPECT_EQ(Responder.Keys(), C.Messages);
      // A refusal keeps the dialog open for another try.
      EXPECT_EQ(D->isVisible(), !C.Messages.isEmpty() || !C.PressOk);
      // After a refusal, or when OK was not pressed, the dialog is still open and the click on the
      // log-on window's OK would never return.
      if (D->isVisible()) D->CancelBtn->click();
    });
    Form->show();
    Form->ChangePIN->setChecked(true);
    company_test::Type(Form->UserPIN, "WELK");
    Form->BitBtnOk->click();
    EXPECT_TRUE(Script.Done());
    // The log-on holds whatever became of the change.
    EXPECT_EQ(UserId, "ADMIN");
    // Were the box to stay checked, the next user's log-on would open the password dialog too.
    EXPECT_FALSE(Form->ChangePIN->isChecked());
    const QString Password = Stored("ADMIN");
    EXPECT_TRUE(IsUserPasswordHash(Password));
    EXPECT_TRUE(UserPasswordMatches(QString::fromLatin1(C.Password), Password));
  }
}

// Enter walks the password dialog's fields and presses the button it
// reaches: OK changes the password, Cancel leaves it.
TEST_F(LogonTest, EnterInThePasswordDialogWalksTheFieldsAndPressesTheButton) {
  Form->show();  // the administrator, whose row the dialog changes
  Form->reject();
  struct Case {
    bool Cancel;
    int Result;
    const char* Password;
  };
  // Cancel comes first because it leaves WELK in place, which the second turn needs as its old
  // password.
  for (const Case& C : {Case{true, QDialog::Rejected, "WELK"}, Case{false, QDialog::Accepted, "NEW1"}}) {
    SCOPED_TRACE(C.Password);
    // The dialog changes the row the users cursor is on, so the cursor is placed before the dialog
    // is made.
    ASSERT_TRUE(Dm->users.Locate("USERID", Variant(u"ADMIN"), {}));
    TPWChangeDlg Dialog(*Dm);
    Dialog.show();  // typing starts in the old password
    for (const auto& [Edit, Text] : {std::pair{Dialog.OldPIN, "WELK"}, std::pair{Dialog.NewPIN, "NEW1"},
                                     std::pair{Dialog.Verify, "NEW1"}}) {
      // Checked before typing: from the second field on, only the Enter in the field before can
      // have brought the focus here.
      EXPECT_EQ(Dialog.focusWidget(), Edit);
      company_test::Type(Edit, QString::fromLatin1(Text));
      company_test::Key(Edit, Qt::Key_Return);
    }
    EXPECT_EQ(Dialog.focusWidget(), Dialog.OKBtn);
    if (C.Cancel) {
      Dialog.CancelBtn->setFocus();
      company_test::Key(Dialog.CancelBtn, Qt::Key_Return);
    } else {
      company_test::Key(Dialog.OKBtn, Qt::Key_Return);
    }
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_EQ(Dialog.result(), C.Result);
    EXPECT_TRUE(UserPasswordMatches(QString::fromLatin1(C.Password), Stored("ADMIN")));
  }
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(LogonTest, TheLanguageBoxSwitchesEveryWindow) {
  Form->show();
  EXPECT_EQ(Form->cbLanguage->currentIndex(), 0);
  Form->cbLanguage->setCurrentIndex(2);
  // Qt emits activated only for a choice made by the user, so setting the index alone would switch
  // nothing.
  emit Form->cbLanguage->activated(2);
  EXPECT_EQ(LangDispatcher().ActiveLanguage(), langSimplified);
  EXPECT_EQ(Form->Label1->text(), QString::fromUtf8("用户名称:"));
  EXPECT_EQ(Form->cbLanguage->currentIndex(), 2);
  // The key goes the other way: the language changes first and the box has to follow it back to
  // index 0.
  company_test::Key(Form->UserPIN, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(Form->cbLanguage->currentIndex(), 0);
  EXPECT_EQ(Form->Label1->text(), "User Name:");
}

TEST_F(LogonTest, ConversionHashesEveryClearPasswordAndStampsTheVersion) {
  Form->show();  // the administrator, already hashed
  Form->reject();
  const QString AdminHash = Stored("ADMIN");
  // The trailing blanks must be gone before hashing, as the password is expected to match "SECRET"
  // afterwards.
  AddClearUser("CLERK", "SECRET  ");
  // PASSWD is left null here; the conversion must turn it into the hash of an empty password.
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO users (USERID) VALUES ('NOPASS')");
  // Sets the company back to an older version, without which CheckVer would have nothing to offer.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET VER = '30010'");
  Dm->users.Close();
  Responder.Answer(mrYes);
  ASSERT_TRUE(Dm->CheckVer());
  EXPECT_EQ(Responder.Keys(), QStringList{"UpgradeData"});
  Dm->users.Open();
  EXPECT_EQ(Stored("ADMIN"), AdminHash);
  EXPECT_TRUE(IsUserPasswordHash(Stored("CLERK")));
  EXPECT_TRUE(UserPasswordMatches("SECRET", Stored("CLERK")));
  EXPECT_TRUE(IsUserPasswordHash(Stored("NOPASS")));
  EXPECT_TRUE(UserPasswordMatches("", Stored("NOPASS")));
  Dm->taVer.Open();
  EXPECT_EQ(Dm->taVer.FieldByName("VER")->AsString(), "40000");
}

TEST_F(LogonTest, WritesPicturesOfTheLogOnWindowAndThePasswordDialog) {
  const QString Dir = company_test::ScreenshotDir();
  // Indexed by the language number, which starts at 1, so place 0 stays empty.
  const char* Names[] = {"", "english", "traditional", "simplified"};
  for (int Language : {langEnglish, langTraditional, langSimplified}) {
    LangDispatcher().SetActiveLanguage(Language);
    Form->show();
    EXPECT_TRUE(Form->grab().save(Dir + "/logon_form_" + Names[Language] + ".png"));
    Form->reject();
    TPWChangeDlg Dialog(*Dm);
    Dialog.show();
    EXPECT_TRUE(Dialog.grab().save(Dir + "/password_dialog_" + Names[Language] + ".png"));
  }
}

}  // namespace
