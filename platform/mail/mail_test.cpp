#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/mail/mail_hand_off.h"
#include "platform/mail/mail_message.h"
#include "platform/mail/mime_message.h"
#include "platform/mail/mail_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// QCoreApplication keeps references to argc and argv, so they are static and outlive this call. An
// application that already exists is used as it is, since a process may hold only one.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "plat_mail_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

QByteArray ReadAll(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ASSERT macros return from the function they stand in, which must therefore return void. A
// failure here ends this helper, not the test that called it.
void WriteFile(const fs::path& path, const QByteArray& bytes) {
  QFile file(Q(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Bytes that look like MIME where they must not: boundaries, line ends,
// encoded words, every byte value.
QByteArray AwkwardBytes(int size) {
  // The opening bytes imitate a boundary line, a blank line, an encoded word, a bare line feed and
  // a lone dot, so a writer that copied them unencoded would be noticed.
  QByteArray bytes = "--=_qvs_\r\n\r\n=?UTF-8?B?x?=\n.\r\n";
  // As 7 is odd, i * 7 passes through all 256 byte values in 256 steps. Adding i / 256 shifts each
  // further round by one, so the blocks differ and a lost or swapped block shows in a comparison.
  for (int i = 0; bytes.size() < size; ++i) bytes += static_cast<char>(i * 7 + i / 256);
  return bytes.left(size);
}

TEST(MailAddress, OnlyOnePlainAddressPasses) {
  struct Case {
    const char* Text;
    bool Address;
  };
  const Case cases[] = {
      {"a@b.com", true},
      {"first.last+tag@shop.example.hk", true},
      {"店長@例子.香港", true},
      {"", false},
      {"ab.com", false},
      {"@b.com", false},
      {"a@", false},
      {"a@b@c.com", false},
      {"-x@b.com", false},            // an option to the command
      {"--attach=/etc/passwd@x", false},
      {"a b@c.com", false},
      {"a@b.com\r\nBcc: x@y.com", false},  // a header of its own
      {"a@b.com\nx", false},
      {"a\t@b.com", false},
      {"a@b.com,c@d.com", false},     // two addresses in a header
      {"Shop <a@b.com>", false},
      {"\"a\"@b.com", false},
      {"a@b.com?attach=/etc/passwd", false},  // a mailto parameter
      {"a@b.com&body=x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsMailAddress(QString::fromUtf8(c.Text)), c.Address) << c.Text;
  }
}

TEST(MailAddress, RecipientTextsSplitOnSemicolons) {
  struct Case {
    const char* Text;
    QStringList Entries;
  };
  const Case cases[] = {
      {"a@b.com; c@d.com", {"a@b.com", "c@d.com"}},
      {"   ", {}},
      {"", {}},
      {";; a@b.com ;", {"a@b.com"}},
      {"\ta@b.com  ", {"a@b.com"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitRecipientText(QString::fromUtf8(c.Text)), c.Entries) << c.Text;

  // A text with one bad entry adds nothing and names the entry.
  TMailMessage message;
  message.AddRecipients(rkTo, "boss@shop.hk");
  try {
    message.AddRecipients(rkCC, "a@b.com; -rf@x.com");
    FAIL() << "accepted";
  } catch (const EMailError& e) {
    EXPECT_NE(QString::fromStdU16String(e.Message()).indexOf("\"-rf@x.com\""), -1) << e.what();
  }
  EXPECT_EQ(message.Recipients, (std::vector<TMailRecipient>{{rkTo, "boss@shop.hk"}}));
}

// A line break in a subject could begin a new header. In the third case "Bcc:" stays in the text,
// but on the same line, where it is only part of the subject.
TEST(MailSubject, LineBreaksBecomeOneBlank) {
  const std::pair<const char*, const char*> cases[] = {
      {"Line1\r\nLine2", "Line1 Line2"},
      {"a\nb\rc", "a b c"},
      {"Report\r\nBcc: x@y.com", "Report Bcc: x@y.com"},
      {"tab\there", "tab here"},
      {"每日銷售 2024/01/31", "每日銷售 2024/01/31"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(SingleLineSubject(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
}

// Gives each test a fresh temporary folder and a message with two To, two Cc and one Bcc address
// and two attachments. The paths are built from Dir, so Dir must stay declared before them; it is
// also destroyed after them.
class MailHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    // Only the record folder is made here. The outbox folder is left out on purpose, so a test can
    // tell from its absence that nothing was written there.
    fs::create_directories(Record);
    WriteFile(Attach1, AwkwardBytes(5000));
    // The blank after \x04 ends the escape; without it the "a" of "archive" would be read as
    // another hex digit.
    WriteFile(Attach2, "PK\x03\x04 archive");
    Message.AddRecipients(rkTo, "host@head.office.hk; second@head.office.hk");
    Message.AddRecipients(rkCC, "cc1@shop.hk;cc2@shop.hk");
    Message.AddRecipients(rkBCC, "audit@shop.hk");
    // The line break in the subject and the mixed line ends in the body are there to be seen
    // again: the command gets the body unchanged, the message file gets CRLF throughout.
    Message.Subject = QString::fromUtf8("01/03/2024-31/03/2024 Shop One\n分店 銷售");
    Message.Body = QString::fromUtf8("Line 1\nLine 2 中文\r\n");
    Message.Attachments = {Q(Attach1), Q(Attach2)};
  }

  // A stand-in for the mail command in the record folder.
  QString StandIn(const char* tail = "exit 0") {
    Command = std::make_unique<mail_test::StandInCommand>(Record, tail);
    return Command->Program();
  }
  TMailSettings Settings(const QString& command) {
    TMailSettings s;
    s.Command = command;
    s.OutboxFolder = Q(Outbox);
    return s;
  }
  QStringList OutboxEntries() {
    // Hidden and system entries are listed too, so a part-written file under a dotted name would
    // also be counted.
    return QDir(Q(Outbox)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  qvs_test::TempFolder Dir;
  fs::path Record = Dir / "record";
  fs::path Outbox = Dir / "data" / "Outbox";
  fs::path Attach1 = Dir / "報表 一.pdf";
  fs::path Attach2 = Dir / "upload.zip";
  TMailMessage Message;
  std::unique_ptr<mail_test::StandInCommand> Command;
};

TEST_F(MailHandOffTest, TheCommandGetsOptionsFirstAndTheToAddressesLast) {
  // The command's own arguments, a blank inside double quotes, stay in
  // front.
  TMailHandOff handOff(Settings(StandIn() + " --profile \"my mail\""));
  ASSERT_EQ(handOff.Way(), TMailWay::Command);
  EXPECT_EQ(handOff.ClientName(), "fake-mail");
  // An empty result means the command took the message; on the outbox way Send returns the name of
  // the file written.
  EXPECT_EQ(handOff.Send(Message), QString());
  const QStringList expected{"--profile",
                             "my mail",
                             "--utf8",
                             "--cc",
                             "cc1@shop.hk",
                             "--cc",
                             "cc2@shop.hk",
                             "--bcc",
                             "audit@shop.hk",
                             "--subject",
                             QString::fromUtf8("01/03/2024-31/03/2024 Shop One 分店 銷售"),
                             "--body",
                             QString::fromUtf8("Line 1\nLine 2 中文\r\n"),
                             "--attach",
                             Q(Attach1),
                             "--attach",
                             Q(Attach2),
                             "host@head.office.hk",
                             "second@head.office.hk"};
  EXPECT_EQ(Command->Arguments(), expected);
  EXPECT_EQ(Command->Attached(1), ReadAll(Q(Attach1)));
  EXPECT_EQ(Command->Attached(2), ReadAll(Q(Attach2)));
  // The way through the command must not even create the outbox folder.
  EXPECT_FALSE(fs::exists(Outbox));

  // Only what is there is passed: no subject, body or attachment options
  // when they are empty.
  TMailMessage bare;
  bare.AddRecipients(rkTo, "a@b.com");
  EXPECT_EQ(TMailHandOff::CommandArguments(bare), (QStringList{"--utf8", "a@b.com"}));
}

// Each case makes the hand-off fail differently and looks for a telling piece of the error text:
// the command's own error output if it wrote some, otherwise its exit code or the abnormal end.
TEST_F(MailHandOffTest, AFailedHandOffIsAnErrorThatSaysWhy) {
  struct Case {
    const char* Name;
    const char* Tail;
    bool RemoveAttachment;
    const char* Said;  // part of the error's text
    bool CommandRan;
  };
  const Case cases[] = {
      {"command ends with an error", "echo 'no mail account is set up' >&2; exit 3", false,
       "no mail account is set up", true},
      {"command ends with a code", "exit 4", false, "code 4", true},
      {"command is killed", "kill -9 $$", false, "abnormally", true},
      {"attachment missing", "exit 0", true, "upload.zip cannot be found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The attachment is moved away only for its own case and moved back at the end of the round,
    // so the cases do not depend on their order.
    if (c.RemoveAttachment) fs::rename(Attach2, Dir / "moved.zip");
    TMailHandOff handOff(Settings(StandIn(c.Tail)));
    try {
      handOff.Send(Message);
      ADD_FAILURE() << "no error";
    } catch (const EMailError& e) {
      EXPECT_NE(QString::fromStdU16String(e.Message()).indexOf(QString::fromUtf8(c.Said)), -1) << e.what();
    }
    EXPECT_EQ(Command->Ran(), c.CommandRan);
    if (c.RemoveAttachment) fs::rename(Dir / "moved.zip", Attach2);
  }
}

// Shows the order of choice: a request for the outbox wins over a working command, a command that
// is empty or not found falls back to the outbox, and None remains when the outbox cannot be made
// either.
TEST_F(MailHandOffTest, TheWayFollowsTheSettings) {
  const QString script = StandIn();
  struct Case {
    const char* Name;
    QString Command;
    bool UseOutbox;
    bool OutboxBlocked;
    TMailWay Way;
    const char* Client;
  };
  const Case cases[] = {
      {"command found", script, false, false, TMailWay::Command, "fake-mail"},
      {"command on the PATH", "sh -c true", false, false, TMailWay::Command, "sh"},
      {"outbox asked for", script, true, false, TMailWay::Outbox, "Outbox"},
      {"no command set", "", false, false, TMailWay::Outbox, "Outbox"},
      {"command not found", "no-such-mail-program-here", false, false, TMailWay::Outbox, "Outbox"},
      {"nothing works", "", false, true, TMailWay::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir / "data");
    // A plain file named "data" stands where the outbox's parent folder belongs, so the folder
    // cannot be created. The remove_all above clears whatever the previous case left under that
    // name.
    if (c.OutboxBlocked) WriteFile(Dir / "data", "a file where the data folder should be");
    TMailSettings s = Settings(c.Command);
    s.UseOutbox = c.UseOutbox;
    TMailHandOff handOff(s);
    EXPECT_EQ(handOff.Way(), c.Way);
    EXPECT_EQ(handOff.ClientName(), QString::fromUtf8(c.Client));
    if (c.Way == TMailWay::None) {
      EXPECT_THROW(handOff.Send(Message), EMailError);
    }
  }
}

TEST_F(MailHandOffTest, TheOutboxFileReadsBackAsTheMessage) {
  Message.Subject += QString::fromUtf8(" — a subject long enough to need several encoded words: 報表報表報表報表報表");
  // Together with the two from SetUp this makes ten To addresses, enough to force the header onto
  // several lines.
  for (int i = 0; i < 8; ++i) Message.AddRecipients(rkTo, QStringLiteral("branch%1@head.office.hk").arg(i));
  TMailHandOff handOff(Settings(QString()));
  ASSERT_EQ(handOff.Way(), TMailWay::Outbox);
  const QString written = handOff.Send(Message);
  EXPECT_TRUE(written.endsWith(".eml")) << written.toStdString();
  EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(Q(Outbox)).absoluteFilePath());
  // Nothing but the message: no part-written file stays beside it.
  EXPECT_EQ(OutboxEntries(), QStringList{QFileInfo(written).fileName()});
  struct stat st {};
  ASSERT_EQ(::stat(written.toLocal8Bit().constData(), &st), 0);
  // Only the owner may read or write the file, since it holds the whole message including the Bcc
  // addresses.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const QByteArray bytes = ReadAll(written);
  // Splitting at the line feed leaves the carriage return on the line. An address line may reach
  // 76 characters, then gets a comma and the carriage return, which makes 78.
  for (const QByteArray& line : bytes.split('\n')) EXPECT_LE(line.size(), 78) << line.constData();
  const mail_test::Mail mail = mail_test::ReadMail(bytes);
  ASSERT_TRUE(mail.Error.isEmpty()) << mail.Error.toStdString();
  // A folded line starts with a blank after the comma that ends the line before, so the unfolded
  // header again separates addresses by ", ".
  EXPECT_EQ(mail.Top.Header("to").split(", ").size(), 10);
  EXPECT_TRUE(mail.Top.Header("to").startsWith("host@head.office.hk, second@head.office.hk, branch0@"));
  EXPECT_EQ(mail.Top.Header("cc"), "cc1@shop.hk, cc2@shop.hk");
  EXPECT_EQ(mail.Top.Header("bcc"), "audit@shop.hk");
  EXPECT_EQ(mail.Top.Header("subject"), SingleLineSubject(Message.Subject));
  EXPECT_EQ(mail.Top.Header("mime-version"), "1.0");
  EXPECT_EQ(mail.Top.Header("x-unsent"), "1");
  EXPECT_FALSE(mail.Top.Header("date").isEmpty());
  EXPECT_TRUE(mail.Top.Header("content-type").startsWith("multipart/mixed;"));

  ASSERT_EQ(mail.Parts.size(), 3u);
  EXPECT_EQ(mail.Parts[0].Header("content-type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(QString::fromUtf8(mail.Parts[0].Body), QString::fromUtf8("Line 1\r\nLine 2 中文\r\n"));
  EXPECT_EQ(mail.Parts[1].Parameter("content-disposition", "filename"), QString::fromUtf8("報表 一.pdf"));
  EXPECT_EQ(mail.Parts[1].Parameter("content-type", "name"), QString::fromUtf8("報表 一.pdf"));
  EXPECT_EQ(mail.Parts[1].Body, ReadAll(Q(Attach1)));
  EXPECT_EQ(mail.Parts[2].Parameter("content-disposition", "filename"), "upload.zip");
  EXPECT_EQ(mail.Parts[2].Body, ReadAll(Q(Attach2)));

  // A second message gets a name of its own.
  const QString second = handOff.Send(Message);
  EXPECT_NE(second, written);
  EXPECT_EQ(OutboxEntries().size(), 2);
}

TEST_F(MailHandOffTest, AnOutboxWriteThatFailsLeavesNothing) {
  // The file may grow to 64 KiB only; the attachment needs more.
  WriteFile(Attach1, AwkwardBytes(400000));
  fs::create_directories(Outbox);
  const TMailHandOff handOff(Settings(QString()));
  qvs_test::ChildProcess child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    try {
      handOff.Send(Message);
      return false;
    } catch (const EMailError& e) {
      return QString::fromStdU16String(e.Message()).contains("cannot be written");
    }
  });
  EXPECT_TRUE(child.Ready());
  child.Finish();
  EXPECT_EQ(OutboxEntries(), QStringList());
}

TEST_F(MailHandOffTest, AWriterKilledMidWayLeavesOnlyWholeMessages) {
  // Large enough that writing one message takes a while, which makes it likely that the kill
  // strikes in the middle of a write.
  WriteFile(Attach1, AwkwardBytes(3'000'000));
  fs::create_directories(Outbox);
  const TMailHandOff handOff(Settings(QString()));
  qvs_test::ChildProcess child([&] {
    for (;;) handOff.Send(Message);
    return true;
  });
  // Killed at a moment the first file decides: the writer is then well
  // into its next one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Only names ending in .eml count as messages; whatever a killed writer leaves under another
  // name is not looked at.
  auto messages = [&] { return QDir(Q(Outbox)).entryList({"*.eml"}, QDir::Files); };
  // Two finished files show that the child went on after its first message. The deadline keeps a
  // stuck child from hanging the test; the ASSERT_GE after the kill then fails.
  while (messages().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  child.Kill();
  ASSERT_GE(messages().size(), 2);
  for (const QString& name : messages()) {
    const mail_test::Mail mail = mail_test::ReadMailFile(QDir(Q(Outbox)).filePath(name));
    ASSERT_TRUE(mail.Error.isEmpty()) << name.toStdString() << ": " << mail.Error.toStdString();
    ASSERT_EQ(mail.Parts.size(), 3u);
    EXPECT_EQ(mail.Parts[1].Body, ReadAll(Q(Attach1)));
  }
}

TEST_F(MailHandOffTest, ACommandThatStaysIsLeftRunning) {
  // The stand-in stays until it is told to go, as a mail program's window
  // would.
  const QString script = StandIn("while [ ! -e \"$dir/release\" ]; do sleep 0.02; done; : > \"$dir/ended\"");
  TMailSettings s = Settings(script);
  s.CommandWaitMs = 100;
  // The TMailHandOff is a temporary and is gone after this statement, so the command has to
  // outlive the object that started it.
  EXPECT_EQ(TMailHandOff(s).Send(Message), QString());
  // Whether it ran, and that it ended only when released, is seen from
  // the files it leaves; the loop lets its QProcess hear it end.
  auto waitFor = [](const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fs::exists(file);
  };
  // The wait may have run out before the script wrote its record, so the test waits for it. The
  // script moves the finished file into place, so once "args" exists it is complete.
  EXPECT_TRUE(waitFor(Record / "args"));
  EXPECT_FALSE(fs::exists(Record / "ended"));
  WriteFile(Record / "release", "go");
  EXPECT_TRUE(waitFor(Record / "ended"));
}

TEST(MimeHeaders, EncodedWordsAndFileNamesStayInsideTheirLimits) {
  EXPECT_EQ(EncodedSubject("Daily Sales Report"), "Daily Sales Report");
  // Text that reads like an encoded word is encoded itself.
  EXPECT_TRUE(EncodedSubject("=?UTF-8?B?eA==?=").startsWith("=?UTF-8?B?"));
  QString longChinese;
  // Characters of four and three UTF-8 bytes alternate, 210 bytes in all. Eleven fill a word with
  // 39 or 38 bytes, so the 60 characters give six words, and a cut inside a character would spoil
  // the decoded text.
  for (int i = 0; i < 60; ++i) longChinese += QString::fromUtf8(i % 2 ? "報" : "😀");
  const QByteArray encoded = EncodedSubject(longChinese);
  for (const QByteArray& line : encoded.split('\n')) EXPECT_LE(line.trimmed().size(), 75);
  // Removing the CRLF leaves the blank that begins each folded line. Between two encoded words
  // that blank is not text, and DecodeWords drops it.
  EXPECT_EQ(mail_test::DecodeWords(QString::fromLatin1(encoded).replace("\r\n", "")), longChinese);

  EXPECT_EQ(FileNameParameter("filename", "upload.zip"), "filename=\"upload.zip\"");
  // A quote cannot stand unescaped inside a quoted value, so the name takes the percent-encoded
  // form; the next case takes it for its non-ASCII character, whose three UTF-8 bytes become
  // %E5%A0%B1.
  EXPECT_EQ(FileNameParameter("filename", "a\"b.txt"), "filename*=UTF-8''a%22b.txt");
  EXPECT_EQ(FileNameParameter("name", QString::fromUtf8("報.pdf")), "name*=UTF-8''%E5%A0%B1.pdf");
}

}  // namespace
