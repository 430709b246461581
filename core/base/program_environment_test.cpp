/*
 * Runs the start-up decisions against real files in a temporary folder and real environment
 * variables. EnvScope sets a variable and puts the old state back at the end of its scope, so the
 * tests do not disturb one another. Most tests call a function, then look at the disk or the
 * settings file for what it left there, and several call it again to show that a second start
 * changes nothing it should keep. Languages appear as numbers: 1 English, 2 Traditional, 3
 * Simplified.
 */
#include "core/base/program_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/settings_file.h"
#include "platform/rtl/exception.h"
#include "tests/support/test_folder.h"

namespace {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Sets an environment variable for the life of the scope.
class EnvScope {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  EnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope; the tests pass literals.
  const char* name_;
  std::string old_;
  // Tells a variable that was set to empty text from one that was not set at all, which the
  // destructor has to remove again.
  bool had_ = false;
};

// Covers a full path, a bare name, mixed case, a name of two letters, which stays at two, and a
// digit, which passes unchanged.
TEST(ProgramShell, EditionFollowsTheFirstThreeLettersOfTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/shop/qvs", "QVS"},       {"qvs.exe", "QVS"},         {"/x/QvSTill2024", "QVS"},
      {"/x/krv", "KRV"},              {"/x/kRv.exe", "KRV"},      {"krvBackOffice", "KRV"},
      {"/x/KRV", "KRV"},              {"/x/qv", "QV"},            {"/x/q1s", "Q1S"},
  };
  for (const auto& [path, edition] : cases)
    EXPECT_EQ(ProgramEditionFromFileName(QString::fromUtf8(path)), QString::fromLatin1(edition)) << path;
}

// Empty text follows the locale: Taiwan and Hong Kong give 2, China and Singapore 3, others 1.
// Stored text wins over the locale even when it is useless: "abc" under zh_CN gives 1, not 3.
TEST(ProgramShell, StartLanguageFromStoredTextOrSystemLocale) {
  struct Case {
    const char* stored;
    const char* locale;
    int expected;
  };
  const Case cases[] = {
      {"", "zh_TW.UTF-8", 2}, {"", "zh_HK", 2}, {"", "zh_CN.UTF-8", 3}, {"", "zh_SG", 3},
      {"", "en_US.UTF-8", 1}, {"", "fr_FR", 1}, {"1", "zh_TW", 1},      {"2", "en_US", 2},
      {"3", "C", 3},          {"4", "zh_TW", 1}, {"200", "zh_CN", 1},   {"abc", "zh_CN", 1},
  };
  for (const Case& c : cases) {
    // LC_ALL outranks LANG and the other locale variables, so the machine's own settings cannot
    // change the result.
    EnvScope all("LC_ALL", c.locale);
    EXPECT_EQ(StartLanguage(QString::fromLatin1(c.stored)), c.expected) << c.stored << " " << c.locale;
  }
}

TEST(ProgramShell, MissingTillIdIsStoredAsOne) {
  qvs_test::TempFolder tmp;
  TProInifile profile;
  profile.SetFileName(SettingsFileName(Q(tmp.path())));
  EXPECT_EQ(ReadTillId(profile), "1");
  // Reads the file itself, to show that the call stored the id and did not merely return it.
  QFile file(Q(tmp / "krv4.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains("[RETAILING]")) << text.toStdString();
  EXPECT_TRUE(text.contains("TILLID=1")) << text.toStdString();
  file.close();

  profile.SetSection("RETAILING");
  profile.SetEntry("TillID");  // the preferences window's spelling
  profile.SetText("7");
  // Stored as "TillID" and found as "TILLID": entry names match whatever their case.
  EXPECT_EQ(ReadTillId(profile), "7");
}

TEST(ProgramShell, TempPathIsPrivateToTheUser) {
  qvs_test::TempFolder tmp;
  std::filesystem::create_directories(tmp / "sys");
  EnvScope tmpdir("TMPDIR", (tmp / "sys").string());
  const QString path = PrepareTempPath(Q(tmp / "data"));
  // The user's number is part of the name, so user 1000 gets "qvs-1000/" below TMPDIR and users do
  // not share a folder.
  const std::string own = (tmp / "sys").string() + "/qvs-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(path.toStdString(), own + "Qvs4Temp/");
  EXPECT_TRUE(QFileInfo(path + "SendOut").isDir());
  struct stat st{};
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: the owner has full
  // access, everyone else none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  // A second start finds everything in place.
  EXPECT_EQ(PrepareTempPath(Q(tmp / "data")), path);
}

TEST(ProgramShell, TempPathFallsBackToTheDataFolderWhenTheSharedNameIsTaken) {
  qvs_test::TempFolder tmp;
  std::filesystem::create_directories(tmp / "sys");
  // Someone else's file under the user's name: never use it.
  const auto squatted = tmp / "sys" / ("qvs-" + std::to_string(geteuid()));
  { QFile f(Q(squatted)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
  // With a plain file under that name TempFolder raises, and PrepareTempPath catches it and turns
  // to the data folder. That folder does not exist yet, so making "SendOut" has to create "data"
  // and "Temp" as well.
  EnvScope tmpdir("TMPDIR", (tmp / "sys").string());
  const QString path = PrepareTempPath(Q(tmp / "data"));
  EXPECT_EQ(path, Q(tmp / "data") + "/Temp/");
  EXPECT_TRUE(QFileInfo(path + "SendOut").isDir());
}

TEST(ProgramShell, UserDataFolderFollowsTheBaseDirectoryRules) {
  qvs_test::TempFolder tmp;
  // The home folder is not made beforehand, so the default path must be created with all its
  // parents.
  EnvScope home("HOME", (tmp / "home").string());
  {
    EnvScope xdg("XDG_DATA_HOME", (tmp / "xdg").string());
    EXPECT_EQ(UserDataFolder(), Q(tmp / "xdg") + "/qvs/");
  }
  // Unset, empty or relative: the default below the home folder.
  for (const char* value : std::initializer_list<const char*>{nullptr, "", "relative/share"}) {
    // A null entry means "unset", but a std::string cannot be built from null. The scope therefore
    // sets empty text first and the next line removes the variable; the destructor still restores
    // what was there before.
    EnvScope xdg("XDG_DATA_HOME", value ? value : "");
    if (!value) unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataFolder(), Q(tmp / "home") + "/.local/share/qvs/") << (value ? value : "(unset)");
  }
  struct stat st{};
  ASSERT_EQ(stat((tmp / "home" / ".local/share/qvs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The value "relative/share" must not have made a folder in the working directory.
  EXPECT_FALSE(std::filesystem::exists("relative"));

  // A file where the folder should be is an error, not a silent fallback.
  { QFile f(Q(tmp / "taken")); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
  std::filesystem::create_directories(tmp / "taken-xdg");
  { QFile f(Q(tmp / "taken-xdg" / "qvs")); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
  EnvScope xdg("XDG_DATA_HOME", (tmp / "taken-xdg").string());
  // The name "qvs" is taken by a plain file, so the folder cannot be made. HOME still points to a
  // usable place, yet the call must raise and not turn to it.
  EXPECT_THROW(UserDataFolder(), Exception);
}

TEST(ProgramShell, SettingsBesideTheProgramAreTakenOverOnce) {
  qvs_test::TempFolder tmp;
  std::filesystem::create_directories(tmp / "prog");
  std::filesystem::create_directories(tmp / "data");
  // With no settings beside the program the call does nothing and leaves no empty file behind.
  AdoptSettingsFromProgramFolder(Q(tmp / "prog"), Q(tmp / "data"));
  EXPECT_FALSE(QFileInfo::exists(SettingsFileName(Q(tmp / "data"))));

  { QFile f(SettingsFileName(Q(tmp / "prog"))); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("[COMMON]\nLanguage=2\n"); }
  AdoptSettingsFromProgramFolder(Q(tmp / "prog"), Q(tmp / "data"));
  TProInifile profile;
  profile.SetFileName(SettingsFileName(Q(tmp / "data")));
  profile.SetSection("COMMON");
  profile.SetEntry("Language");
  EXPECT_EQ(profile.Text(), "2");
  // Later changes in the data folder are never overwritten.
  profile.SetText("3");
  // The old file still says 2, but the data folder now has its own file, so the 3 stays.
  AdoptSettingsFromProgramFolder(Q(tmp / "prog"), Q(tmp / "data"));
  EXPECT_EQ(profile.Text(), "3");
}

TEST(ProgramShell, CompanyFolderFromTheSettingsElseDataInTheDataFolder) {
  qvs_test::TempFolder tmp;
  TProInifile profile;
  profile.SetFileName(SettingsFileName(Q(tmp.path())));
  // No MCOMPATH is stored yet, so the default folder is returned and made on the spot.
  EXPECT_EQ(CompanyCatalogFolder(profile, Q(tmp.path())), Q(tmp / "DATA") + "/");
  EXPECT_TRUE(QFileInfo(Q(tmp / "DATA")).isDir());
  profile.SetSection("COMMON");
  profile.SetEntry("MCOMPATH");
  profile.SetText("/srv/shops");
  // The chosen folder gains its closing slash; the call does not need it to exist.
  EXPECT_EQ(CompanyCatalogFolder(profile, Q(tmp.path())), "/srv/shops/");
}

// "/p" and "/p/" lead to the same kind of name, since the slash is added only where it is missing.
TEST(ProgramShell, HelpFileAndPagePerLanguage) {
  EXPECT_EQ(HelpFileFor("/p", 1), "/p/qvse.hlp");
  EXPECT_EQ(HelpFileFor("/p/", 2), "/p/qvst.hlp");
  EXPECT_EQ(HelpFileFor("/p", 3), "/p/qvss.hlp");
  EXPECT_EQ(HelpPageFor("/p", 2), "/p/qvst.htm");

  qvs_test::TempFolder tmp;
  const QString prog = Q(tmp.path());
  EXPECT_FALSE(AnyHelpPageExists(prog));
  EXPECT_EQ(ExistingHelpPage(prog, 1), QString());
  { QFile f(HelpPageFor(prog, 3)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
  EXPECT_TRUE(AnyHelpPageExists(prog));
  // Only the page of language 3 exists, so a request for language 1 searches 1, 2 and 3 and ends
  // there.
  EXPECT_EQ(ExistingHelpPage(prog, 1), HelpPageFor(prog, 3));
  EXPECT_EQ(ExistingHelpPage(prog, 3), HelpPageFor(prog, 3));
}

}  // namespace
