#include "exchange/backup/company_files.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using TFiles = std::map<std::string, std::string>;

void WriteFile(const fs::path& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

// Every file below Folder by its relative path, with its bytes.
TFiles FilesIn(const fs::path& Folder) {
  TFiles Files;
  for (const auto& E : fs::recursive_directory_iterator(Folder)) {
    if (!E.is_regular_file()) continue;
    std::ifstream In(E.path(), std::ios::binary);
    Files[fs::relative(E.path(), Folder).string()] = std::string(std::istreambuf_iterator<char>(In), {});
  }
  return Files;
}

std::vector<std::string> Listing(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

TEST(CompanyFiles, ABackupTakesTheEngineFilesByPatternThenName) {
  qvs_test::TempFolder Tmp;
  for (const char* Name :
       {"b.VODTbl", "A.vodtbl", "x.VODIdx", "VODDatabase.VODCat", "VODConfig.VODCfg", "VODConfig.VODLog", "t.VODBlb",
        "p.VODPbl", "u.VODUpd", ".hidden.VODTbl", "VODDatabase.VODLck", "Session1.VODJnl", "createdb.sql.pending",
        "VODDatabase.VODCat.Old", "krv4bak.zip", ".VODTbl"})
    WriteFile(Tmp / Name, Name);
  fs::create_directories(Tmp / "folder.VODTbl");
  fs::create_symlink(Tmp / "b.VODTbl", Tmp / "link.VODTbl");
  QStringList Names;
  for (const QString& File : CompanyBackupFiles(QString::fromStdString(Tmp.str()) + "/"))
    Names << QFileInfo(File).fileName();
  EXPECT_EQ(Names, (QStringList{"t.VODBlb", "A.vodtbl", "b.VODTbl", "x.VODIdx", "p.VODPbl", "u.VODUpd",
                                "VODDatabase.VODCat", "VODConfig.VODCfg", "VODConfig.VODLog"}));
}

TEST(CompanyFiles, TheArchiveNameJoinsTheFolderByOneSlash) {
  const std::pair<const char*, const char*> Cases[] = {
      {"/media/usb", "/media/usb/krv4bak.zip"},
      {"/media/usb/", "/media/usb/krv4bak.zip"},
      {"/media/usb//", "/media/usb/krv4bak.zip"},
      {"/", "/krv4bak.zip"},
  };
  for (const auto& [Folder, Archive] : Cases) EXPECT_EQ(BackupArchivePath(Folder), Archive) << Folder;
}

// A company folder beside which a restore works, and an archive of other
// contents for it.
class RestoreFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Company / "Reports");
    Old = {{"VODDatabase.VODCat", "old catalog"},
           {"VODConfig.VODCfg", "old configuration"},
           {"t.VODTbl", "old rows"},
           {"T.VODIDX", "old index under another case"},
           {"new.VODTbl", "a table made after the backup"},
           {"Session1.VODJnl", "the old data's journal"},
           {"VODDatabase.VODLck", ""},
           {"createdb.sql.pending", ""},
           {"Reports/letter.RTM", "a layout"}};
    for (const auto& [Name, Bytes] : Old) WriteFile(Company / Name, Bytes);
    ::chmod(Company.c_str(), 0750);
    fs::create_directories(Source);
    Backup = {{"VODDatabase.VODCat", "backup catalog"},
              {"VODConfig.VODCfg", "backup configuration"},
              {"t.VODTbl", std::string(300000, 'r')},
              {"t.VODIdx", "backup index"}};
    std::vector<std::string> Paths;
    for (const auto& [Name, Bytes] : Backup) {
      WriteFile(Source / Name, Bytes);
      Paths.push_back((Source / Name).string());
    }
    WriteZipArchive(Archive.string(), Paths, {"TURNIP"});
  }
  // What a whole restore leaves: the archive's files, the company's
  // others, none of the old data's journal, lock or creation marker.
  TFiles Restored() const {
    TFiles Files = Backup;
    Files["new.VODTbl"] = Old.at("new.VODTbl");
    Files["Reports/letter.RTM"] = Old.at("Reports/letter.RTM");
    return Files;
  }

  qvs_test::TempFolder Tmp;
  fs::path Parent = Tmp / "data";
  fs::path Company = Parent / "Shop1";
  fs::path Source = Tmp / "source";
  fs::path Archive = Tmp / "krv4bak.zip";
  TFiles Old;
  TFiles Backup;
};

TEST_F(RestoreFolder, TheArchiveReplacesItsFilesAndTheOldDataLeavesNothingBehind) {
  RestoreCompanyFolder(QString::fromStdString(Archive.string()), QString::fromStdString(Company.string()) + "/",
                       "TURNIP");
  EXPECT_EQ(FilesIn(Company), Restored());
  EXPECT_EQ(Listing(Parent), std::vector<std::string>{"Shop1"});
  struct stat St {};
  ASSERT_EQ(::stat(Company.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0750u);
}

// Killed at any point, the company folder is whole: all old or all new.
TEST_F(RestoreFolder, AKilledRestoreLeavesTheOldCompanyOrTheNewOne) {
  const TFiles Before = FilesIn(Company);
  // The child stops at each event and at the end, until told to go on; the
  // parent kills it at the Stop-th stop.
  for (int Stop = 1;; ++Stop) {
    SCOPED_TRACE(Stop);
    int Events[2], Go[2];
    ASSERT_EQ(::pipe(Events), 0);
    ASSERT_EQ(::pipe(Go), 0);
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      ::close(Events[0]);
      ::close(Go[1]);
      auto Pause = [&] {
        char C = 'e';
        (void)!::write(Events[1], &C, 1);
        (void)!::read(Go[0], &C, 1);
      };
      TZipEvents E;
      E.OnStartFile = [&](const std::string&) { Pause(); };
      E.OnTotalPercent = [&](int Percent) {
        if (Percent == 100) Pause();
      };
      try {
        RestoreCompanyFolder(QString::fromStdString(Archive.string()), QString::fromStdString(Company.string()),
                             "TURNIP", E);
      } catch (...) {
        ::_exit(2);
      }
      char Done = 'd';
      (void)!::write(Events[1], &Done, 1);
      (void)!::read(Go[0], &Done, 1);
      ::_exit(0);
    }
    // Only the child writes events: if it dies or stalls, the read below
    // ends instead of waiting for ever. (The parent keeps the read end of
    // its own pipe, so a write to a dead child raises no SIGPIPE.)
    ::close(Events[1]);
    char Got = 0;
    for (int I = 0; I < Stop; ++I) {
      pollfd Ready{Events[0], POLLIN, 0};
      if (::poll(&Ready, 1, 120000) != 1) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
        FAIL() << "the restoring child stopped answering";
      }
      ASSERT_EQ(::read(Events[0], &Got, 1), 1);
      if (Got == 'd' || I + 1 == Stop) break;
      (void)!::write(Go[1], "g", 1);
    }
    ::kill(Pid, SIGKILL);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    for (int Fd : {Events[0], Go[0], Go[1]}) ::close(Fd);
    const TFiles Now = FilesIn(Company);
    if (Got == 'd') {
      EXPECT_EQ(Now, Restored());
      break;
    }
    EXPECT_EQ(Now, Before);
    ASSERT_LT(Stop, 20);
  }
}

}  // namespace
