#include "exchange/mail_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/company/company_test_support.h"
#include "core/company/create_scripts.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/mail/mail_test_support.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/scripted_responder.h"

namespace {

namespace fs = std::filesystem;
using company_test::Key;
using company_test::ModalScript;
using company_test::Type;

QString Path(const fs::path& p) { return QString::fromStdString(p.string()); }

// The settings file, a data module on a small company whose customers
// the look-up offers, files to attach and a stand-in mail command.
class SendMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before the data module is made, so the script is in the program folder when
    // OpenCompany needs a database.
    std::ofstream(F.Program / "createdb.sql", std::ios::binary) << ToUtf8(company_test::ScriptOf(
        CreateDbStatements(), {u"company", u"users", u"rights", u"period", u"default", u"client"}));
    Dm = std::make_unique<Tdm>(F.Options());
    fs::create_directories(Files);
    // The block holds line ends, a dash sequence like a MIME boundary, a zero byte and 0xff, so
    // text handling on the way would damage it visibly. The length 12 is given because the zero
    // byte would otherwise end the string; 300 repeats make 3600 bytes.
    Archive = Attach("upload.zip", QByteArray("PK\x03\x04\r\n--=_\0\xff", 12).repeated(300));
  }
  void TearDown() override {
    Dm.reset();
    // The active language is shared by the whole process, so a test that changed it must not pass
    // it on to the next.
    LangDispatcher().SetActiveLanguage(langEnglish);
  }
  void OpenCompany() {
    // DataPath is shared state and must name the company before the connection is made. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    DataPath = company_test::Q(F.Data / "SHOP");
    Dm->ConnectMCOM();
    ASSERT_TRUE(Dm->ConnectDatabase());
  }
  QString Attach(const char* name, const QByteArray& bytes) {
    // u8path reads the name as UTF-8, which the Chinese file name needs.
    const QString file = Path(Files / fs::u8path(name));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return file;
  }
  QByteArray Bytes(const QString& file) {
    QFile in(file);
    // A missing file yields a marker text, so comparing it with real contents fails instead of
    // matching two empty arrays.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
  }
  void UseCommand(const char* tail = "exit 0") {
    Command = std::make_unique<mail_test::StandInCommand>(F.Root / "mail", tail);
    F.SetSetting("Mail", "Command", Command->Program());
  }
  void UseOutbox() { F.SetSetting("Mail", "Command", QString()); }
  QString Outbox() { return company_test::Q(F.Data) + "Outbox/"; }
  QString Setting(const char* key) {
    F.Profile.SetSection("Send Mail");
    F.Profile.SetEntry(QString::fromLatin1(key));
    return F.Profile.Text();
  }

  // Declared first, so it is built before Files, which uses F.Root, and outlives the other
  // members.
  company_test::Folders F;
  TScriptedResponder Responder;
  std::unique_ptr<Tdm> Dm;
  fs::path Files = F.Root / "files";
  QString Archive;
  std::unique_ptr<mail_test::StandInCommand> Command;
};

// As a person sends the export's archive: the window opened as the export
// opens it, a second and a third file added through "Attachments", the
// third removed again with Delete, two CC addresses typed, BCC left
// blank, a two-line message, "&Send".
class ExportMailFlow : public SendMailTest {
 protected:
  void Run() {
    // A name with a blank and Chinese characters shows whether paths survive the command line and
    // the message headers.
    Note = Attach("盤點 附件.txt", QByteArray("count sheet\n"));
    const QString extra = Attach("extra.pdf", QByteArray("%PDF-1.4"));
    auto form = std::make_unique<TfmSendMail2>();
    form->edTo->setText("host@head.office.hk");
    form->edSubject->setText(Subject);
    form->AddFileAttachment(Archive);

    // The steps must stand before exec(), which blocks until the window closes. Each click on
    // "Attachments" opens a nested file dialog, and the step after it deals with that dialog.
    ModalScript script;
    script.When<TfmSendMail2>([](TfmSendMail2* w) { w->BitBtnAttachments->click(); })
        .When<QFileDialog>([&](QFileDialog* d) {
          EXPECT_EQ(d->windowTitle(), "Select a file to attach...");
          d->selectFile(Note);
          static_cast<QDialog*>(d)->accept();  // QFileDialog hides it
        })
        .When<TfmSendMail2>([](TfmSendMail2* w) { w->BitBtnAttachments->click(); })
        .When<QFileDialog>([&](QFileDialog* d) {
          d->selectFile(extra);
          static_cast<QDialog*>(d)->accept();  // QFileDialog hides it
        })
        .When<TfmSendMail2>([&](TfmSendMail2* w) {
          // Checked before indexing rows 1 and 2. Inside a lambda ASSERT leaves only this step.
          ASSERT_EQ(w->lvAttachments->count(), 3);
          EXPECT_EQ(w->lvAttachments->item(1)->text(), QString::fromUtf8("盤點 附件.txt"));
          EXPECT_EQ(w->AttachmentData(1).FileName, Note);
          // Delete removes rows only with the focus in the list. Row 2 is extra.pdf, so the
          // archive and the note remain.
          w->lvAttachments->setFocus();
          w->lvAttachments->setCurrentRow(2);
          Key(w->lvAttachments, Qt::Key_Delete);
          w->edCC->setFocus();
          Type(w->edCC, "cc1@shop.hk; cc2@shop.hk");
          w->memoBody->setFocus();
          Type(w->memoBody, "Line 1");
          Key(w->memoBody, Qt::Key_Return);
          Type(w->memoBody, QString::fromUtf8("Line 2 中文"));
          w->BitBtnSend->click();
        });
    Result = form->exec();
    // Without this, a step that was not reached would take its expectations with it unnoticed.
    EXPECT_TRUE(script.Done());
    Title = form->windowTitle();
  }

  const QString Subject = QString::fromUtf8("01/03/2024-31/03/2024 分店 Shop One");
  QString Note;
  // Neither Accepted nor Rejected, so a Run that broke off early cannot pass for a closed window.
  int Result = -1;
  QString Title;
};

TEST_F(ExportMailFlow, TheMailCommandGetsTheMessage) {
  UseCommand();
  Run();
  EXPECT_EQ(Result, QDialog::Accepted);
  EXPECT_EQ(Title, "New Message - fake-mail");
  // The two CC addresses typed in one edit become two "--cc" pairs, the blank BCC leaves no
  // argument, and extra.pdf is absent. The recipient comes last, after the options.
  EXPECT_EQ(Command->Arguments(),
            (QStringList{"--utf8", "--cc", "cc1@shop.hk", "--cc", "cc2@shop.hk", "--subject", Subject, "--body",
                         QString::fromUtf8("Line 1\nLine 2 中文"), "--attach", Archive, "--attach", Note,
                         "host@head.office.hk"}));
  // Attached counts from 1, in the order of the list.
  EXPECT_EQ(Command->Attached(1), Bytes(Archive));
  EXPECT_EQ(Command->Attached(2), Bytes(Note));
  EXPECT_EQ(Responder.Keys(), QStringList());
  EXPECT_FALSE(fs::exists(F.Data / "Outbox"));
}

TEST_F(ExportMailFlow, WithoutACommandTheOutboxHoldsTheMessage) {
  UseOutbox();
  Run();
  EXPECT_EQ(Result, QDialog::Accepted);
  EXPECT_EQ(Title, "New Message - Outbox");
  // Hidden files are listed too, so a leftover of the writing would raise the count above one.
  const QStringList files = QDir(Outbox()).entryList(QDir::Files | QDir::Hidden);
  ASSERT_EQ(files.size(), 1);
  ASSERT_TRUE(files[0].endsWith(".eml"));
  // The user is told where the message lies.
  ASSERT_EQ(Responder.Keys(), QStringList{"SavedToOutbox"});
  EXPECT_TRUE(Responder.Messages()[0].Text.contains(Outbox() + files[0]));

  const mail_test::Mail mail = mail_test::ReadMailFile(Outbox() + files[0]);
  ASSERT_TRUE(mail.Error.isEmpty()) << mail.Error.toStdString();
  EXPECT_EQ(mail.Top.Header("to"), "host@head.office.hk");
  // The semicolon typed between the addresses has become the comma of a mail header.
  EXPECT_EQ(mail.Top.Header("cc"), "cc1@shop.hk, cc2@shop.hk");
  EXPECT_EQ(mail.Top.Header("bcc"), QString());
  EXPECT_EQ(mail.Top.Header("subject"), Subject);
  // The text and the two files; the removed third one must not appear.
  ASSERT_EQ(mail.Parts.size(), 3u);
  // The body has CRLF line ends in the file, where the command was given a plain "\n".
  EXPECT_EQ(QString::fromUtf8(mail.Parts[0].Body), QString::fromUtf8("Line 1\r\nLine 2 中文"));
  EXPECT_EQ(mail.Parts[1].Parameter("content-disposition", "filename"), "upload.zip");
  EXPECT_EQ(mail.Parts[1].Body, Bytes(Archive));
  EXPECT_EQ(mail.Parts[2].Parameter("content-disposition", "filename"), QString::fromUtf8("盤點 附件.txt"));
  EXPECT_EQ(mail.Parts[2].Body, Bytes(Note));
}

TEST_F(SendMailTest, SendChecksAndHandsOverWhatWasTyped) {
  struct Case {
    const char* Name;
    const char* To;
    const char* CC;
    const char* Subject;
    const char* Tail;        // the mail command's end
    bool RemoveAttachment;
    const char* Key;         // the message shown; "" for an error's own text
    const char* Said;        // part of the message's text
    const char* Focus;       // the edit that gets the focus after a refusal
    // Also chooses the branch below: a filled list expects a closed window, an empty one expects a
    // refusal or failure with the window still open.
    QStringList Sent;        // the arguments; empty: nothing handed over
  };
  const Case cases[] = {
      {"To of blanks, CC alone", "   ", "a@b.com", "Sales", "exit 0", false, "NoRecipients", "", nullptr, {}},
      {"CC of blanks", "a@b.com", "   ", "Sales", "exit 0", false, nullptr, nullptr, nullptr,
       {"--utf8", "--subject", "Sales", "--attach", Archive, "a@b.com"}},
      {"two To addresses", " a@b.com; c@d.com ", "", "Sales", "exit 0", false, nullptr, nullptr, nullptr,
       {"--utf8", "--subject", "Sales", "--attach", Archive, "a@b.com", "c@d.com"}},
      {"subject with a line break", "a@b.com", "", "Sales\r\nBcc: x@y.com", "exit 0", false, nullptr, nullptr, nullptr,
       {"--utf8", "--subject", "Sales Bcc: x@y.com", "--attach", Archive, "a@b.com"}},
      {"To beginning with -", "-oProxyCommand@x.com", "", "Sales", "exit 0", false, "BadAddress",
       "\"-oProxyCommand@x.com\"", "edTo", {}},
      {"CC without @", "a@b.com", "c@d.com; ab.com", "Sales", "exit 0", false, "BadAddress", "\"ab.com\"", "edCC",
       {}},
      {"command fails", "a@b.com", "", "Sales", "echo 'mail account locked' >&2; exit 3", false, "",
       "mail account locked", nullptr, {}},
      {"attachment missing", "a@b.com", "", "Sales", "exit 0", true, "", "upload.zip cannot be found", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The responder serves all cases, so it is emptied for the count of messages to be that of one
    // case.
    Responder.Clear();
    UseCommand(c.Tail);
    // Moved away only for the click and brought back right after, so later cases find the archive
    // again.
    if (c.RemoveAttachment) fs::rename(Files / "upload.zip", Files / "away.zip");
    TfmSendMail2 form;
    // Shown with show() and not exec(), so the click runs to its end and the window can still be
    // examined afterwards.
    form.show();
    form.edTo->setText(c.To);
    form.edCC->setText(c.CC);
    form.edSubject->setText(c.Subject);
    form.AddFileAttachment(Archive);
    form.BitBtnSend->click();
    if (c.RemoveAttachment) fs::rename(Files / "away.zip", Files / "upload.zip");
    // A success shows no message, so the loop goes on before Key and Said, which are null in those
    // cases, are read.
    if (!c.Sent.isEmpty()) {
      EXPECT_EQ(Command->Arguments(), c.Sent);
      EXPECT_EQ(Responder.Keys(), QStringList());
      EXPECT_FALSE(form.isVisible());
      EXPECT_EQ(form.result(), QDialog::Accepted);
      continue;
    }
    // Refused or failed: nothing handed over unless the command itself
    // failed, the window open with everything as typed, both buttons back.
    EXPECT_EQ(Command->Ran(), QString::fromLatin1(c.Name) == "command fails");
    // Exactly one message must exist before its key and text are read.
    ASSERT_EQ(Responder.Messages().size(), 1u);
    EXPECT_EQ(Responder.Messages()[0].Key, QString::fromLatin1(c.Key));
    EXPECT_TRUE(Responder.Messages()[0].Text.contains(QString::fromLatin1(c.Said)))
        << Responder.Messages()[0].Text.toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.edTo->text(), c.To);
    EXPECT_EQ(form.edCC->text(), c.CC);
    EXPECT_EQ(form.edSubject->text(), c.Subject);
    EXPECT_EQ(form.AttachmentFiles(), QStringList{Archive});
    EXPECT_TRUE(form.BitBtnSend->isEnabled());
    EXPECT_TRUE(form.BitBtnCancel->isEnabled());
    // Only a bad address moves the focus, so the other cases leave this null.
    if (c.Focus) {
      EXPECT_EQ(form.focusWidget()->objectName(), c.Focus);
    }
  }
  // Covers all cases: even a failing command must not make the message fall back to the outbox.
  EXPECT_FALSE(fs::exists(F.Data / "Outbox"));
}

TEST_F(SendMailTest, WithNoWayToSendTheWindowSaysSoAndGoes) {
  UseOutbox();
  // The data folder must exist for the next line to create a file in it. That file takes the
  // outbox's name, so no folder can be made there and no way to send is left.
  fs::create_directories(F.Data);
  std::ofstream(F.Data / "Outbox") << "a file where the outbox should be";
  TfmSendMail2 form;
  // The message already comes from the constructor, before the window is shown.
  EXPECT_EQ(Responder.Keys(), QStringList{"NoMailClient"});
  EXPECT_FALSE(form.BitBtnSend->isEnabled());
  bool stuck = false;
  // A watchdog of 20 seconds: if the window did not close itself, exec() would block for good.
  // Both ways end in Rejected, so stuck tells them apart.
  QTimer::singleShot(20000, &form, [&] {
    stuck = true;
    form.reject();
  });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  EXPECT_FALSE(stuck);
}

TEST_F(SendMailTest, ThePlaceIsKeptAndBroughtBackOnScreen) {
  UseCommand();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  {
    // The inner block ends the window's life, and its destructor writes the place that is read
    // below.
    TfmSendMail2 form;
    form.show();
    form.move(37, 41);
  }
  EXPECT_EQ(Setting("State"), "Normal");
  EXPECT_EQ(Setting("Left"), "37");
  EXPECT_EQ(Setting("Top"), "41");
  EXPECT_EQ(Setting("Width"), "560");
  EXPECT_EQ(Setting("Height"), "480");
  // This window is not shown, so its own destruction leaves the stored place alone.
  EXPECT_EQ(TfmSendMail2().pos(), QPoint(37, 41));

  struct Case {
    const char* Name;
    const char* State;
    // Width and Height are not set by the cases; they stay at 560 and 480 from the window above.
    int Left, Top;
    bool Centred;  // else within the screen
  };
  // The first two lie off the screen and must be pulled back to its edge. The last two have good
  // coordinates, 37 and 41, which must be ignored because the state is not "Normal".
  const Case cases[] = {
      {"far right and below", "Normal", 5000, 4000, false},
      {"left of and above", "Normal", -3000, -2000, false},
      {"no state", "", 37, 41, true},
      {"minimized", "Minimized", 37, 41, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    F.SetSetting("Send Mail", "State", c.State);
    F.SetSetting("Send Mail", "Left", QString::number(c.Left));
    F.SetSetting("Send Mail", "Top", QString::number(c.Top));
    TfmSendMail2 form;
    const QRect place(form.pos(), form.size());
    // The whole window must lie on the screen, not just its caption.
    EXPECT_TRUE(screen.contains(place)) << place.x() << "," << place.y();
    if (c.Centred) {
      // Halving odd sizes rounds to whole pixels, so the centres may differ by a pixel each way.
      EXPECT_LE((place.center() - screen.center()).manhattanLength(), 2);
    }
  }
}

TEST_F(SendMailTest, TheLookUpAppendsACustomersAddress) {
  UseCommand();
  {
    // Made before a company is open; the look-up buttons are set at creation, so a second window
    // is needed after OpenCompany.
    TfmSendMail2 closed;
    EXPECT_FALSE(closed.sbTo->isEnabled());
  }
  OpenCompany();
  // V002 has no address, for the case where a pick must leave the edit alone.
  for (const char* row : {"('C001', 'Wing On', 'c1@cust.hk')", "('V002', 'Paper Supply', NULL)",
                          "('C003', 'Sun Kee', 'c3@cust.hk')"})
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO Client (MCode, EName, EMAIL) VALUES %1").arg(row));
  TfmSendMail2 form;
  form.show();
  ASSERT_TRUE(form.sbTo->isEnabled());
  // Who picks what in the look-up, and what the edit then holds.
  struct Case {
    QToolButton* Button;
    QLineEdit* Edit;
    const char* Before;
    const char* Code;  // nullptr: Cancel
    const char* After;
  };
  const Case cases[] = {
      {form.sbTo, form.edTo, "host@x.com", "C001", "host@x.com;c1@cust.hk"},
      {form.sbCC, form.edCC, "a@b.com; ", "C003", "a@b.com; c3@cust.hk"},
      {form.sbBCC, form.edBCC, "", "C001", "c1@cust.hk"},
      {form.sbTo, form.edTo, "a@b.com", "V002", "a@b.com"},
      {form.sbTo, form.edTo, "a@b.com", nullptr, "a@b.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.After);
    c.Edit->setText(c.Before);
    QStringList titles;
    ModalScript script;
    // Titles are collected before the cancel branch, so every case can compare them.
    script.When<TDBLookupDialog>([&](TDBLookupDialog* d) {
      for (int i = 0; i < d->Grid->model()->columnCount(); ++i)
        titles << d->Grid->model()->headerData(i, Qt::Horizontal).toString();
      if (c.Code == nullptr) {
        d->BtnCancel->click();
        return;
      }
      // Moves the window's own query to the wanted customer, as clicking a grid row would; after
      // OK the window reads the address from that row.
      EXPECT_TRUE(form.quClient.Locate("MCODE", Variant(QString::fromLatin1(c.Code).toStdU16String()), {}));
      d->BtnOK->click();
    });
    // Returns only when the dialog has closed, so the script has to be in place before it.
    c.Button->click();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(c.Edit->text(), c.After);
    EXPECT_EQ(titles, (QStringList{"Code", "English Name", "Main Contact", "Direct Line", "Tel. No.", "Fax No.",
                                   "E-Mail Address"}));
  }
  EXPECT_EQ(Responder.Keys(), QStringList());
}

TEST_F(SendMailTest, KeysMoveDeleteAndSwitchTheLanguage) {
  UseCommand();
  TfmSendMail2 form;
  form.show();
  // Key handling depends on the focus, which needs an active window.
  QApplication::setActiveWindow(&form);
  // These files do not exist on disk; adding a row does not look for them.
  for (const char* name : {"a", "b", "c", "d", "e"}) form.AddFileAttachment(Path(Files / name));
  // Delete without a selection does nothing; with rows 0, 2 and 3
  // selected, those go and the others keep their order.
  form.lvAttachments->setFocus();
  form.lvAttachments->clearSelection();
  Key(form.lvAttachments, Qt::Key_Delete);
  EXPECT_EQ(form.lvAttachments->count(), 5);
  // Rows that are not neighbours show that removing one does not shift the choice of the others.
  for (int row : {0, 2, 3}) form.lvAttachments->item(row)->setSelected(true);
  Key(form.lvAttachments, Qt::Key_Delete);
  EXPECT_EQ(form.AttachmentFiles(), (QStringList{Path(Files / "b"), Path(Files / "e")}));

  // Enter moves on from an edit, and starts a new line in the message.
  form.edTo->setFocus();
  Key(form.edTo, Qt::Key_Return);
  // The look-up without focus and the disabled CC button between the two edits are passed over.
  EXPECT_EQ(form.focusWidget(), form.edCC);
  form.memoBody->setFocus();
  Type(form.memoBody, "a");
  Key(form.memoBody, Qt::Key_Return);
  Type(form.memoBody, "b");
  EXPECT_EQ(form.memoBody->toPlainText(), "a\nb");
  EXPECT_EQ(form.focusWidget(), form.memoBody);

  // Ctrl+B and Ctrl+E change the language of the open window. The caption is put together again
  // each time, so it must keep the client's name behind the translated title.
  Key(form.memoBody, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("新郵件 - fake-mail"));
  EXPECT_EQ(form.BitBtnSend->text(), QString::fromUtf8("傳送(&S)"));
  Key(form.memoBody, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(form.windowTitle(), "New Message - fake-mail");
  // The address-book buttons have no address book behind them.
  EXPECT_FALSE(form.BitBtnTo->isEnabled());
  EXPECT_FALSE(form.ExtMAPI);
}

TEST_F(SendMailTest, WritesPicturesOfTheWindow) {
  UseCommand();
  const QString dir = company_test::ScreenshotDir();
  // Indexed by the language constants, so the order of the names must follow theirs.
  const char* names[] = {"", "english", "traditional", "simplified"};
  for (int language : {langEnglish, langTraditional, langSimplified}) {
    // Set before the window is made, because the constructor translates the controls; TearDown
    // goes back to English.
    LangDispatcher().SetActiveLanguage(language);
    TfmSendMail2 form;
    form.edTo->setText("host@head.office.hk");
    form.edCC->setText("manager@shop.hk; accounts@shop.hk");
    form.edSubject->setText(QString::fromUtf8("01/03/2024-31/03/2024 分店 Shop One"));
    form.memoBody->setPlainText("Exported data of March.");
    form.AddFileAttachment(Archive);
    form.show();
    // save() returns false when the picture cannot be written, which fails the test.
    EXPECT_TRUE(form.grab().save(dir + "/send_mail2_" + names[language] + ".png"));
  }
}

}  // namespace
