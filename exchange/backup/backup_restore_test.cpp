/*
 * Drives the backup and restore windows as a user would, by clicks, keys and scripted answers,
 * against a real company on disk. The fixture adds an archive folder to the company it inherits,
 * and its helpers read archives, list folders and check that the databases answer. Most tests
 * follow one pattern: take a snapshot of the tables and a folder listing, run a command or a
 * window, then compare the message keys, the tables and the listing. Scripts and responders have
 * to exist before the click or command that opens a dialog, because that call does not return
 * until the dialog is closed.
 */
#include <zip.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <fstream>
#include <iterator>
#include <optional>

#include "shell/caps_edit.h"
#include "core/base/command_registry.h"
#include "exchange/backup/backup.h"
#include "exchange/backup/company_files.h"
#include "exchange/exchange_test_support.h"
#include "exchange/backup/repair.h"
#include "exchange/backup/restore.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/status_bar.h"
#include "platform/zip/zip_archive.h"
#include "platform/zip/zip_test_support.h"

namespace {

namespace fs = std::filesystem;
using company_test::ModalScript;
using company_test::Type;
using exchange_test::CompanyWithHistory;
using exchange_test::TSnapshot;

// Reads raw bytes. A file that cannot be opened gives an empty string, not an error, so a
// comparison of two missing files would pass.
std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes can be read back at once.
void WriteFile(const fs::path& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

// Names come in the order the reader lists them and no password is set for it. Tests compare the
// result unsorted, so the order of the entries counts as well.
std::vector<std::string> EntryNames(const fs::path& Archive) {
  std::vector<std::string> Names;
  const TZipReader Reader(Archive.string());
  for (const TZipEntry& E : Reader.Entries()) Names.push_back(E.Name);
  return Names;
}

// Sorted because a directory iterator promises no order; without that, two listings of the same
// folder could differ. It does not go into subfolders.
std::vector<std::string> Listing(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

class BackupRestore : public CompanyWithHistory {
 protected:
  void SetUp() override {
    CompanyWithHistory::SetUp();
    fs::create_directories(Backups);
  }
  // Built from CompanyBackupFiles, the list the window itself packs, so the expected names follow
  // the company instead of a fixed table.
  std::vector<std::string> CompanyFileNames() {
    std::vector<std::string> Names;
    for (const QString& File : CompanyBackupFiles(DataPath)) Names.push_back(QFileInfo(File).fileName().toStdString());
    return Names;
  }
  // A backup through the window, answering the first question with Answer.
  void Backup(TModalResult Answer = mrOk) {
    TScriptedResponder Responder;
    Responder.Answer(Answer);
    TfmBackup W;
    W.show();
    // Set after show() and before the click, so a completed run leaves its result at Archive.
    // Nothing is checked here; that is left to the caller.
    W.SetFolder(QString::fromStdString(Backups.string()));
    W.BitBtnOk->click();
  }
  // Every table verifies clean.
  void ExpectVerifiedClean() {
    // EXPECT rather than ASSERT lets the loop go on after a bad table, so one run names each table
    // that fails.
    for (const QString& Table : Tables()) {
      TVODQuery Query;
      Query.SetSessionName(Dm->dbKRV.SessionName());
      Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
      Query.SetSQLText("VERIFY TABLE \"" + Table + "\"");
      Query.ExecSQL();
      EXPECT_FALSE(Query.ExecutionResult()) << Table.toStdString();
    }
  }
  // The query proves that the connection really answers, beyond the Connected() flags. The count
  // is a lower bound because some tests add an item of their own.
  void ExpectConnected() {
    EXPECT_TRUE(Dm->dbKRV.Connected());
    EXPECT_TRUE(Dm->dbUNO.Connected());
    EXPECT_GE(Count("SELECT * FROM stock"), 40);
  }

  // Archive is computed from Backups, and members are initialised in the order they are declared,
  // so Backups has to stay first. The folder itself is made later, in SetUp.
  fs::path Backups = F.Root / "backups";
  fs::path Archive = Backups / "krv4bak.zip";
};

// The whole road as a new user takes it: "Backup Data" into a folder
// chosen in the folder dialog, an item added, "Restore Data" of the
// archive chosen in the file dialog, the log-on, and every table as it
// was at the backup.
TEST_F(BackupRestore, BackupThenRestoreFromTheMainWindow) {
  // Set before the backup runs, so the archive is written under this password; the checks below
  // open it with the same one and expect another to fail.
  F.Profile.SetSection("ENGINE");
  F.Profile.SetEntry("BackupPassword");
  F.Profile.SetText("Kp9-backup");
  const TSnapshot AtBackup = Snapshot();
  const QString Folder = QString::fromStdString(Backups.string());

  TScriptedResponder Responder;
  Responder.Answer(mrOk);
  ModalScript BackupScript;
  BackupScript.When<TfmBackup>([&](TfmBackup* W) {
    // A second script inside the first: the click on sbDirectory blocks in the folder dialog, so
    // the answer to it has to be registered before the click.
    ModalScript Pick;
    Pick.When<QFileDialog>([&](QFileDialog* D) {
      EXPECT_EQ(D->objectName(), "FolderBrowseDialog");
      D->setDirectory(Folder);
      D->selectFile(Folder);
      // Queued, so the dialog is accepted from its event loop after this handler has returned, not
      // while the handler is still using it.
      QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
    });
    W->sbDirectory->click();
    EXPECT_TRUE(Pick.Done());
    EXPECT_EQ(W->Folder(), Folder);
    W->BitBtnOk->click();
    // BitBtnOkClick clears the label and both bars after the last message, so the finished window
    // looks like a fresh one.
    EXPECT_EQ(W->LabelStatus->text(), "");
    EXPECT_EQ(W->ProgressBar2->value(), 0);
    EXPECT_TRUE(W->BitBtnOk->isEnabled());
    W->BitBtnExit->click();
  });
  Main->RunCommand("BackupData1");
  ASSERT_TRUE(BackupScript.Done());
  ASSERT_EQ(Responder.Keys(), QStringList({"InsertFirstDisk", "BackupCompleted"}));
  EXPECT_EQ(Responder.Messages()[0].Text, "All data will be backup to drive " + Folder + " (KRV4BAK.ZIP)!");
  EXPECT_EQ(Responder.Messages()[1].Text, "Data Backup Completed!");
  // The users table is back on the user after the command.
  EXPECT_EQ(Dm->users.FieldByName("USERID")->AsString(), "ADMIN");

  // Exactly the company's engine files, each the file's bytes under the
  // password of the settings file, in AES.
  const std::vector<std::string> Files = CompanyFileNames();
  // Equal lists mean that nothing is missing, nothing foreign is added and the order is the same.
  // ASSERT stops here because the byte comparison below relies on these names.
  ASSERT_EQ(EntryNames(Archive), Files);
  for (const char* Kind : {".VODTbl", ".VODIdx", ".VODBlb", ".VODCat", ".VODCfg", ".VODLog"})
    EXPECT_TRUE(std::any_of(Files.begin(), Files.end(), [&](const std::string& N) { return N.ends_with(Kind); }))
        << Kind;
  {
    TZipReader Reader(Archive.string());
    for (const TZipEntry& E : Reader.Entries()) EXPECT_EQ(E.EncryptionMethod, ZIP_EM_AES_256) << E.Name;
    // The wrong password must make the extraction throw. It goes to a folder of its own, so
    // whatever it may leave there cannot mix with the good extraction.
    Reader.SetPassword("TURNIP");
    const fs::path Wrong = F.Root / "wrong";
    fs::create_directories(Wrong);
    EXPECT_THROW(Reader.ExtractAll(Wrong.string()), EZipError);
  }
  const fs::path Unpacked = F.Root / "unpacked";
  fs::create_directories(Unpacked);
  {
    TZipReader Reader(Archive.string());
    Reader.SetPassword("Kp9-backup");
    Reader.ExtractAll(Unpacked.string());
  }
  for (const std::string& Name : Files) {
    // The engine's log gains lines when the company is opened again.
    if (Name.ends_with(".VODLog")) continue;
    EXPECT_EQ(ReadFile(Unpacked / Name), ReadFile(F.Company / Name)) << Name;
  }

  // The program works on.
  ExpectConnected();
  // The row that tells the two states apart: one row is inserted now, and the same code must give
  // a count of 0 after the restore.
  ASSERT_EQ(Count("INSERT INTO stock (StockCode, EName) VALUES ('NEW1', 'Added after the backup')"), 1);

  const auto Beside = Listing(F.Data);
  // Drops the keys and messages of the backup, so the list checked after the restore holds the
  // restore's own two alone.
  Responder.Clear();
  Responder.Answer(mrYes);
  ModalScript RestoreScript;
  RestoreScript
      .When<TfmRestore>([&](TfmRestore* W) {
        ModalScript Pick;
        Pick.When<QFileDialog>([&](QFileDialog* D) {
          EXPECT_EQ(D->objectName(), "OpenDialog1");
          EXPECT_EQ(D->windowTitle(), "Open backup file");
          D->selectFile(QString::fromStdString(Archive.string()));
          QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
        });
        W->sbDirectory->click();
        EXPECT_TRUE(Pick.Done());
        EXPECT_EQ(W->EditFileName->text(), QString::fromStdString(Archive.string()));
        EXPECT_EQ(W->BackupPath, Folder);
        W->BitBtnOk->click();
        EXPECT_TRUE(W->Restored);
      })
      .When<TfmLogon>([&](TfmLogon* W) {
        W->UserName->clear();
        Type(W->UserName, "ADMIN");
        Type(W->UserPIN, "SECRET");
        W->BitBtnOk->click();
      });
  Main->RunCommand("RestoreData1");
  ASSERT_TRUE(RestoreScript.Done());
  EXPECT_EQ(Responder.Keys(), QStringList({"InsertRestoreDisk", "RestoreCompleted"}));
  EXPECT_EQ(Responder.Messages()[1].Text, "Data Restore Completed!");
  EXPECT_EQ(Main->fcStatusBar1->Panel("PanelUserName")->text(), "User Name: ADMIN");

  EXPECT_EQ(Count("SELECT * FROM stock WHERE StockCode = 'NEW1'"), 0);
  EXPECT_EQ(Snapshot(), AtBackup);
  ExpectVerifiedClean();
  // Nothing of the work is left beside the company.
  EXPECT_EQ(Listing(F.Data), Beside);
}

// Each road that stops ends with the company connected, unchanged, and
// the window ready for the next try.
// A folder typed into the box is where the archive goes; a typed folder
// that is not there is said and nothing is written.
TEST_F(BackupRestore, ATypedFolderCountsAndAMissingOneIsRefused) {
  const fs::path Typed = F.Root / "typed";
  fs::create_directories(Typed);
  // The missing folder comes first, so its refusal is tested before any archive has been written
  // by this test.
  for (const fs::path& Folder : {F.Root / "missing", Typed}) {
    TScriptedResponder Responder;
    Responder.Answer(mrOk);
    TfmBackup W;
    W.show();
    // The box is emptied and filled by keys, not through SetFolder, so the text arrives uncleaned.
    // The slash typed at the end must be gone in Folder(), which is why the expected message names
    // the folder without it.
    W.DirectoryEdit->selectAll();
    W.DirectoryEdit->setFocus();
    company_test::Key(W.DirectoryEdit, Qt::Key_Backspace);
    Type(W.DirectoryEdit, QString::fromStdString(Folder.string()) + "/");
    W.BitBtnOk->click();
    if (Folder == Typed) {
      EXPECT_EQ(Responder.Keys(), QStringList({"InsertFirstDisk", "BackupCompleted"}));
      EXPECT_TRUE(fs::exists(Typed / "krv4bak.zip"));
    } else {
      EXPECT_EQ(Responder.Keys(), QStringList{"NoFolder"});
      EXPECT_EQ(Responder.Messages()[0].Text,
                "The folder " + QString::fromStdString(Folder.string()) + " does not exist!");
      // A refusal must not create the folder either.
      EXPECT_FALSE(fs::exists(Folder));
    }
    EXPECT_TRUE(W.BitBtnOk->isEnabled());
  }
  ExpectConnected();
}

TEST_F(BackupRestore, StoppedRoadsLeaveTheCompanyConnectedAndUnchanged) {
  Backup();
  ASSERT_TRUE(fs::exists(Archive));
  // Makes the company differ from the archive. A restore that went through, even in part, would
  // lose this row and the snapshot would no longer equal Now.
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO stock (StockCode, EName) VALUES ('NEW1', 'Added after the backup')");
  const TSnapshot Now = Snapshot();
  const auto Beside = Listing(F.Data);

  // Cancel at the first question: nothing is written.
  {
    const fs::path Empty = F.Root / "empty";
    fs::create_directories(Empty);
    TScriptedResponder Responder;
    Responder.Answer(mrCancel);
    TfmBackup W;
    W.show();
    W.SetFolder(QString::fromStdString(Empty.string()));
    W.BitBtnOk->click();
    // One key alone shows that the run ended at the question, without the completion message.
    EXPECT_EQ(Responder.Keys(), QStringList{"InsertFirstDisk"});
    EXPECT_TRUE(fs::is_empty(Empty));
    EXPECT_TRUE(W.BitBtnOk->isEnabled() && W.BitBtnExit->isEnabled());
    ExpectConnected();
  }

  // Lets four writes through and fails the fifth: Left goes 4, 3, 2, 1 and then 0, which returns
  // -1 with errno set to EIO. Later calls make Left negative and pass through again, so one pass
  // sees a single failure.
  struct FailingWrite : TZipFiles {
    int Left = 5;
    ssize_t Write(int Fd, const void* Data, size_t Size) override {
      if (--Left == 0) {
        errno = EIO;
        return -1;
      }
      return TZipFiles::Write(Fd, Data, Size);
    }
  };
  const std::string Good = ReadFile(Archive);
  const fs::path Damaged = Backups / "damaged.zip";
  // The last company file is the one damaged, so the entries before it are still good when the
  // restore meets the bad one. This tests that a late failure undoes the earlier work.
  WriteFile(Damaged, zip_test::FlippedFromEnd(Good, CompanyFileNames().back(), 3));

  struct Case {
    const char* What;
    QString File;         // the edit's text; empty: the file dialog opens
    TModalResult Answer;  // to "InsertRestoreDisk"
    QStringList Keys;
    bool FailWrites = false;
  } const Cases[] = {
      {"file dialog cancelled", "", mrCancel, {}},
      {"no such archive", QString::fromStdString((Backups / "gone.zip").string()), mrYes, {"NoZipFile"}},
      {"cancel at the question", QString::fromStdString(Archive.string()), mrCancel, {"InsertRestoreDisk"}},
      {"a later entry damaged", QString::fromStdString(Damaged.string()), mrYes, {"InsertRestoreDisk", "DosError"}},
      {"a write refused", QString::fromStdString(Archive.string()), mrYes, {"InsertRestoreDisk", ""}, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TScriptedResponder Responder;
    Responder.Answer(C.Answer);
    // Made anew in each pass, so the countdown starts at 5 again. Scope is declared after Faults
    // and is therefore destroyed first, which keeps the object it refers to alive for as long as
    // it is in force.
    FailingWrite Faults;
    std::optional<TZipFilesScope> Scope;
    if (C.FailWrites) Scope.emplace(Faults);
    ModalScript Dialog;
    // Only the case without a file name opens the file dialog, so only that one gets a script to
    // reject it.
    if (C.File.isEmpty())
      Dialog.When<QFileDialog>([](QFileDialog* D) { QMetaObject::invokeMethod(D, "reject", Qt::QueuedConnection); });
    TfmRestore W;
    W.show();
    W.EditFileName->setText(C.File);
    W.BitBtnOk->click();
    if (C.File.isEmpty()) {
      EXPECT_TRUE(Dialog.Done());
    }
    EXPECT_EQ(Responder.Keys(), C.Keys);
    if (C.Keys.contains("NoZipFile")) {
      EXPECT_EQ(Responder.Messages()[0].Text, "Can't find backup data file - KRV4BAK.ZIP !");
    }
    if (C.FailWrites) {
      EXPECT_EQ(Responder.Messages().back().Type, mtError);
    }
    // The window must stay open and usable after a stop, with Restored still false, so the user
    // can try again at once.
    EXPECT_FALSE(W.Restored);
    EXPECT_TRUE(W.isVisible());
    EXPECT_TRUE(W.BitBtnOk->isEnabled() && W.sbDirectory->isEnabled());
    ExpectConnected();
    EXPECT_EQ(Snapshot(), Now);
    EXPECT_EQ(Listing(F.Data), Beside);
  }
}

// Archives that are not this program's backups, or are damaged or
// hostile: each is refused with its own message before the company
// changes, and nothing lands outside the folder.
TEST_F(BackupRestore, HostileArchivesAreRefusedAndChangeNothing) {
  // A backup with one more table file, whose entry the cases rename.
  const std::string Stand = "qqqqqqqqqqqqqq.VODTbl";
  // A copy of a real table under a name that the other company files do not have, so the renaming
  // helpers can find this one entry.
  fs::copy_file(F.Company / "users.VODTbl", Backups / Stand);
  auto WithExtra = [&](const std::string& Password) {
    std::vector<std::string> Files;
    for (const QString& File : CompanyBackupFiles(DataPath)) Files.push_back(File.toStdString());
    Files.push_back((Backups / Stand).string());
    const fs::path Out = Backups / "extra.zip";
    TZipWriteOptions Options;
    Options.Password = Password;
    // The data sets and then the engine are closed before the files are packed, and both databases
    // are opened again before the return, since the snapshots below need them. Each call
    // overwrites the same extra.zip, so the bytes are returned, not the path.
    Dm->dbKRV.CloseDataSets();
    Dm->dbUNO.CloseDataSets();
    Dm->VODEngine1.Close();
    WriteZipArchive(Out.string(), Files, Options);
    Dm->dbKRV.Open();
    Dm->dbUNO.Open();
    return ReadFile(Out);
  };
  // The base for the altered archives. The restore opens with this password here: the same files
  // packed under another one must end in "BadPassword".
  const std::string Good = WithExtra("TURNIP");
  // The new name is padded with q to the length of Stand, so the name lengths and offsets stored
  // in the archive still hold. To must not be longer than Stand, because the unsigned subtraction
  // would wrap round to a huge count.
  auto Renamed = [&](const std::string& To) {
    return zip_test::Renamed(Good, Stand, To + std::string(Stand.size() - To.size(), 'q'));
  };
  fs::create_directories(F.Root / "outside");
  std::ofstream(F.Root / "outside" / "notes.txt") << "not a company";
  // An intact archive under the right password that holds only a text file, so its contents are
  // the one reason left to refuse it.
  const std::string Foreign = [&] {
    const fs::path Out = Backups / "foreign.zip";
    WriteZipArchive(Out.string(), {(F.Root / "outside" / "notes.txt").string()}, {"TURNIP"});
    return ReadFile(Out);
  }();

  const TSnapshot Before = Snapshot();
  const auto Beside = Listing(F.Data);
  // Bytes is a whole archive and Key the message expected after the question. The truncated case
  // loses its last 100 bytes, where a zip file keeps its end record. The declared size is 10 times
  // 2^30, or 10737418240 bytes, which needs the 64-bit type because it does not fit in 32 bits.
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Key;
  } const Cases[] = {
      {"parent folder", Renamed("../x.VODTbl"), "UnsafeEntry"},
      {"absolute name", Renamed("/tmp/x.VODTbl"), "UnsafeEntry"},
      {"folder part", Renamed("sub/x.VODTbl"), "UnsafeEntry"},
      {"link", zip_test::AsLink(Good, Stand), "UnsafeEntry"},
      {"wrong password", WithExtra("OTHER"), "BadPassword"},
      {"bad checksum", zip_test::FlippedFromEnd(Good, "users.VODTbl", 3), "DosError"},
      {"damaged data", zip_test::Flipped(Good, "users.VODTbl", 40), "DosError"},
      {"truncated", Good.substr(0, Good.size() - 100), "BadArchive"},
      {"other files", Foreign, "NotBackup"},
      {"10 GB declared", zip_test::LyingArchive("VODDatabase.VODCat", uint64_t{10} << 30), "TooLarge"},
  };
  const fs::path Hostile = Backups / "hostile.zip";
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // The same path is overwritten for each case, so the cases differ in the bytes alone and not
    // in the file name.
    WriteFile(Hostile, C.Bytes);
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    TfmRestore W;
    W.show();
    W.EditFileName->setText(QString::fromStdString(Hostile.string()));
    W.BitBtnOk->click();
    // The question comes first even for a bad archive, so each case expects exactly two keys.
    EXPECT_EQ(Responder.Keys(), QStringList({"InsertRestoreDisk", C.Key}));
    EXPECT_FALSE(W.Restored);
    ExpectConnected();
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_EQ(Listing(F.Data), Beside);
    EXPECT_FALSE(fs::exists(F.Data / "x.VODTbl"));
    EXPECT_FALSE(fs::exists("/tmp/x.VODTbl"));
  }
}

// The archive of another company in the chosen folder is replaced whole.
TEST_F(BackupRestore, ABackupOverAnotherCompanysArchiveHoldsThisCompanyAlone) {
  std::ofstream(Backups / "other.VODTbl") << "another company's table";
  // Written at the very path the backup will use. Adding to this archive instead of replacing it
  // would leave other.VODTbl among the entries and break the comparison below.
  WriteZipArchive(Archive.string(), {(Backups / "other.VODTbl").string()}, {"TURNIP"});
  Backup();
  EXPECT_EQ(EntryNames(Archive), CompanyFileNames());
}

TEST_F(BackupRestore, WithAnotherProcessInTheCompanyTheCommandsRefuse) {
  // Started before the commands, so that each of the three finds the company in use.
  StartChild("users", false);
  for (const char* Command : {"BackupData1", "RestoreData1", "CheckandCorrectDatabaseError1"}) {
    SCOPED_TRACE(Command);
    TScriptedResponder Responder;
    int Opened = 0;
    ModalScript Guard;
    // Catches any dialog that a command might still open and rejects it, so a missing refusal
    // shows up as a count above 0 instead of a test that waits for ever.
    Guard.When<QDialog>([&](QDialog* D) {
      ++Opened;
      D->reject();
    });
    Main->RunCommand(Command);
    EXPECT_EQ(Responder.Keys(), QStringList{"MoreUser"});
    EXPECT_EQ(Responder.Messages()[0].Text,
              "There are more then one users using this system, this function can't be run!");
    EXPECT_EQ(Opened, 0);
  }
}

// The three windows stay open while the language changes, so their texts must be replaced in
// place. Within this test Backup is the window and hides the fixture's method of that name.
TEST_F(BackupRestore, TheThreeWindowsInTheThreeLanguages) {
  TScriptedResponder Responder;
  TfmBackup Backup;
  TfmRestore Restore;
  TfmRepair Repair;
  Backup.show();
  Restore.show();
  Repair.show();
  const std::pair<int, const char*> Languages[] = {
      {langEnglish, "english"}, {langTraditional, "traditional"}, {langSimplified, "simplified"}};
  // Indexed by Language - 1, so the entries must stay in the order of the language constants,
  // which have to run from 1 to 3.
  const char* Start[] = {"&Start Backup", "開始備份(&S)", "开始备份(&S)"};
  const char* Fix[] = {"&Repair", "維修(&R)", "维修(&R)"};
  for (const auto& [Language, Name] : Languages) {
    Main->siLangDispatcher1.SetActiveLanguage(Language);
    EXPECT_EQ(Backup.BitBtnOk->text(), QString::fromUtf8(Start[Language - 1]));
    EXPECT_EQ(Repair.ButtonFixAll->text(), QString::fromUtf8(Fix[Language - 1]));
    for (QWidget* W :
         {static_cast<QWidget*>(&Backup), static_cast<QWidget*>(&Restore), static_cast<QWidget*>(&Repair)}) {
      // The language is part of the file name, so the three windows in three languages give nine
      // pictures and none overwrites another.
      const QString Path = company_test::ScreenshotDir() + "/" + W->objectName() + "_" + Name + ".png";
      EXPECT_TRUE(W->grab().save(Path)) << Path.toStdString();
    }
  }
  Main->siLangDispatcher1.SetActiveLanguage(langEnglish);
}

}  // namespace
