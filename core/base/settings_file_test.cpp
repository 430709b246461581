/*
 * Exercises TProInifile against real INI files in a temporary folder. Each test gets a fresh
 * fixture whose profile is already pointed at krv4.ini, but the file does not exist until WriteIni
 * or a successful SetText makes it. Read leaves its section and entry set, so a SetText that
 * follows it goes to the same key.
 */
#include "core/base/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_folder.h"

namespace {

class ProInifileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile.SetFileName(QString::fromStdString((tmp / "krv4.ini").string()));
  }
  void WriteIni(const std::string& text) {
    // Binary mode keeps the line ends exactly as given. The stream closes on return, so the text
    // is in the file before the profile reads it.
    std::ofstream out(tmp / "krv4.ini", std::ios::binary);
    out << text;
  }
  QString Read(const char* section, const char* entry) {
    profile.SetSection(QString::fromLatin1(section));
    profile.SetEntry(QString::fromLatin1(entry));
    return profile.Text();
  }

  qvs_test::TempFolder tmp;
  TProInifile profile;
};

TEST_F(ProInifileTest, DefaultsOfANewComponent) {
  TProInifile fresh;
  EXPECT_EQ(fresh.FileName(), QStringLiteral("WIN.INI"));
  EXPECT_TRUE(fresh.Section().isEmpty());
  EXPECT_TRUE(fresh.Entry().isEmpty());
  EXPECT_TRUE(fresh.DefaultText().isEmpty());
  // The empty section ends the read before any file is opened, so no WIN.INI in the current folder
  // can affect the result.
  EXPECT_TRUE(fresh.Text().isEmpty());
  EXPECT_EQ(fresh.Value(), 0);
  EXPECT_FALSE(fresh.State());
}

TEST_F(ProInifileTest, NoFileReadsDefaultsAndTheFirstWriteCreatesIt) {
  EXPECT_EQ(Read("COMMON", "Language"), QString());
  profile.SetDefaultText(QStringLiteral("1"));
  EXPECT_EQ(Read("RETAILING", "TILLID"), QStringLiteral("1"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "krv4.ini"));

  // The value equals the default just read, yet it must still be written: SetText does not compare
  // with the last text.
  profile.SetText(QStringLiteral("1"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "krv4.ini"));
  // Without a default, a key that is not found would read empty instead of "1".
  profile.SetDefaultText(QString());
  // The preferences window spells the key differently; it is the same key.
  profile.SetEntry(QStringLiteral("TillID"));
  profile.SetText(QStringLiteral("7"));
  EXPECT_EQ(Read("retailing", "tillid"), QStringLiteral("7"));
}

TEST_F(ProInifileTest, EmptySectionEntryOrFileNameReadsEmptyAndWritesNothing) {
  WriteIni("[COMMON]\nLanguage=2\n");
  // A default that is not empty shows that an incomplete address gives empty text and not the
  // default.
  profile.SetDefaultText(QStringLiteral("x"));
  EXPECT_EQ(Read("COMMON", ""), QString());
  EXPECT_EQ(Read("", "Language"), QString());
  // The last Read left Section empty, so this write is refused; the "2" read at the end confirms
  // it.
  profile.SetText(QStringLiteral("3"));
  EXPECT_EQ(profile.LastText(), QString());
  profile.SetFileName(QString());
  EXPECT_EQ(Read("COMMON", "Language"), QString());
  profile.SetFileName(QString::fromStdString((tmp / "krv4.ini").string()));
  EXPECT_EQ(Read("COMMON", "Language"), QStringLiteral("2"));
}

TEST_F(ProInifileTest, ValueAndStateReadTheText) {
  WriteIni("[T]\na=yes\nb=12\nc=abc\nd=1\ne=\" 1\"\nf=Yes\ng=TRUE\nh=true\ni=no\nj=-3\n");
  // Value and State differ for numbers other than 1: "12" gives 12 but is not true. Words such as
  // "yes" are no numbers and reach 1 through the true test.
  struct Case {
    const char* key;
    int value;
    bool state;
  } cases[] = {
      {"a", 1, true},  {"b", 12, false}, {"c", 0, false}, {"d", 1, true},  {"f", 1, true},
      {"g", 1, true},  {"h", 1, true},   {"i", 0, false}, {"j", -3, false}, {"missing", 0, false},
  };
  profile.SetSection(QStringLiteral("T"));
  for (const Case& c : cases) {
    profile.SetEntry(QString::fromLatin1(c.key));
    EXPECT_EQ(profile.Value(), c.value) << c.key;
    EXPECT_EQ(profile.State(), c.state) << c.key;
  }
  // Quotes keep the blank: " 1" is not exactly "1".
  profile.SetEntry(QStringLiteral("e"));
  EXPECT_EQ(profile.Text(), QStringLiteral(" 1"));
  EXPECT_FALSE(profile.State());
}

TEST_F(ProInifileTest, ValueAndStateWriteText) {
  profile.SetSection(QStringLiteral("S"));
  profile.SetEntry(QStringLiteral("n"));
  profile.SetValue(-42);
  // Text goes back to the file, so this checks what was stored and not the remembered text.
  EXPECT_EQ(profile.Text(), QStringLiteral("-42"));
  profile.SetState(true);
  EXPECT_EQ(profile.Text(), QStringLiteral("True"));
  profile.SetState(false);
  EXPECT_EQ(profile.Text(), QStringLiteral("False"));
  EXPECT_FALSE(profile.State());
}

TEST_F(ProInifileTest, FailedWriteKeepsTheOldText) {
  WriteIni("[COMMON]\nLanguage=1\n");
  EXPECT_EQ(Read("COMMON", "Language"), QStringLiteral("1"));
  // Owner read permission alone lets the reads go on while the write fails.
  std::filesystem::permissions(tmp / "krv4.ini", std::filesystem::perms::owner_read);
  profile.SetText(QStringLiteral("2"));
  EXPECT_EQ(profile.LastText(), QStringLiteral("1"));
  EXPECT_EQ(profile.Text(), QStringLiteral("1"));

  // With writing allowed again, the next two refusals can only come from the text itself.
  std::filesystem::permissions(tmp / "krv4.ini", std::filesystem::perms::owner_all);
  // One character over the limit of 255.
  profile.SetText(QString(256, QLatin1Char('x')));
  EXPECT_EQ(profile.LastText(), QStringLiteral("1"));
  // Written as it stands, this value would add a line of its own for MCOMPATH; the last read shows
  // that no such key got in.
  profile.SetText(QStringLiteral("3\n[COMMON]\nMCOMPATH=/elsewhere"));
  EXPECT_EQ(profile.LastText(), QStringLiteral("1"));
  EXPECT_EQ(Read("COMMON", "MCOMPATH"), QString());
}

}  // namespace
