// What a company folder may hold after a crash or in hostile hands, met the
// way the program meets it: a session, a database and table and query
// components opening a real database. A journal naming files outside the
// database or sizes no table file can have is refused with error 600 and
// writes nothing, and the database opens again; a table header left
// marked as being written by nobody opens only for a repair.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "engine/storage/journal_test_util.h"
#include "platform/data/fields.h"

using namespace components_test;

namespace {

std::vector<uint8_t> Bytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

void Write(const std::filesystem::path& Path, const std::vector<uint8_t>& Data) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

class JournalRecoveryTest : public ShopFixture {
 protected:
  JournalRecoveryTest() : ShopFixture(LocalSession, true) {
    TVODTable& Items = Table("Items");
    FillFruit(Items);
    Stop();
  }

  std::filesystem::path Shop() const { return Folder / "Shop"; }

  // A fresh engine and session on the company, as the next start of the
  // program opens it; the error code of the open (0: it opened).
  int32_t OpenCompany() {
    Stop();
    Start();
    return CodeOf([&] {
      Session->Open();
      OpenSetup();
    });
  }

  std::vector<QString> ItemNames() {
    TVODTable& Items = Table("Items");
    std::vector<QString> Names = Walk(Items, "Name");
    Items.Close();
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  // The descriptions of the warnings in the engine's log.
  std::vector<QString> LoggedWarnings() {
    TVODDatabase Config(Session.get());
    Config.SetDatabaseName("Config");
    Config.SetDatabase("Configuration");
    Config.Open();
    TVODQuery Events;
    Events.SetSessionName("Company");
    Events.SetDatabaseName("Config");
    Events.SetSQLText("SELECT Description FROM LogEvents WHERE Category = 'Warning'");
    Events.Open();
    std::vector<QString> Found;
    for (; !Events.Eof(); Events.Next()) Found.push_back(Events.Fields()[0]->AsString());
    Events.Close();
    return Found;
  }

  // VERIFY TABLE through the database: true when it found anything.
  bool VerifyFindsDamage(const std::u16string& TableName) {
    auto Verify = Setup->Handle()->PrepareStatement(u"VERIFY TABLE " + TableName);
    Verify->Execute();
    return Verify->StmtResult();
  }
};

// A journal anyone could leave in the folder names files out of the
// database (a relative path out of it, a full path, the catalog): the open
// refuses it with 600 before writing a byte, keeps it aside, and the next
// open finds the company as it was.
TEST_F(JournalRecoveryTest, AJournalNamingOtherFilesIsRefusedAndWritesNothing) {
  const std::filesystem::path Outside = Folder / "Outside.VODTbl";
  const std::vector<uint8_t> OutsideBytes(128, 0x33);
  for (const std::u16string& Name :
       {std::u16string(u"../Outside.VODTbl"), FromUtf8(Outside.string()), std::u16string(u"VODDatabase.VODCat")}) {
    SCOPED_TRACE(ToUtf8(Name));
    Write(Outside, OutsideBytes);
    const std::vector<uint8_t> Catalog = Bytes(Shop() / "VODDatabase.VODCat");
    storage_test::CraftedJournal J;
    J.Slot = 9;
    J.FolderName = u"Shop";
    J.Files = {{Name, 128}};
    J.Ranges = {{0, 0, std::vector<uint8_t>(128, 0x44)}};
    Write(Shop() / "Session9.VODJnl", J.Bytes());

    EXPECT_EQ(OpenCompany(), 600);
    const std::vector<QString> Warnings = LoggedWarnings();
    EXPECT_TRUE(std::any_of(Warnings.begin(), Warnings.end(), [](const QString& W) {
      return W.contains("Session9.VODJnl was not applied (it names a file that is not a table file of the database");
    }));
    EXPECT_EQ(Bytes(Outside), OutsideBytes);
    EXPECT_EQ(Bytes(Shop() / "VODDatabase.VODCat"), Catalog);
    EXPECT_EQ(Bytes(Shop() / "Session9.VODJnl.Bad"), J.Bytes());
    ASSERT_EQ(OpenCompany(), 0);
    EXPECT_EQ(ItemNames(), (std::vector<QString>{"apple", "apple2", "banana", "cherry"}));
  }
}

// Sizes read from a journal are bounded by what the file could hold: a
// negative size, and one of 2^34 bytes that no write ever reached, are
// refused as error 600 at the first open, the row file keeps its size,
// and the next open and VERIFY find the table whole.
TEST_F(JournalRecoveryTest, AJournalWithImpossibleSizesLocksTheCompanyOutOnce) {
  const std::filesystem::path Rows = Shop() / "Items.VODTbl";
  for (const int64_t Size : {int64_t{-1}, int64_t{1} << 34}) {
    SCOPED_TRACE(Size);
    const std::vector<uint8_t> Before = Bytes(Rows);
    storage_test::CraftedJournal J;
    J.Slot = 9;
    J.FolderName = u"Shop";
    J.Files = {{u"Items.VODTbl", Size}};
    Write(Shop() / "Session9.VODJnl", J.Bytes());

    EXPECT_EQ(OpenCompany(), 600);
    EXPECT_EQ(Bytes(Rows), Before);
    ASSERT_EQ(OpenCompany(), 0);
    EXPECT_EQ(ItemNames().size(), 4u);
    EXPECT_FALSE(VerifyFindsDamage(u"Items"));
  }
}

// A header left with its Writing flag set by a writer that is gone (and no
// journal to finish it) holds part of a write: the table refuses every
// open but a repair's, in this process and the next, VERIFY included;
// REPAIR mends it and the table opens again.
TEST_F(JournalRecoveryTest, AWritingFlagNoWriterHoldsNeedsARepair) {
  {
    std::fstream F(Shop() / "Items.VODTbl", std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(53);
    F.put(1);
  }
  const std::string Refused =
      "ZodadudAV Error #100 There is an error in the metadata for the table Items (A write operation did not complete "
      "and a repair is required)";
  ASSERT_EQ(OpenCompany(), 0);
  EXPECT_EQ(MessageOf([&] { ItemNames(); }), Refused);
  EXPECT_EQ(MessageOf([&] { VerifyFindsDamage(u"Items"); }), Refused);
  ASSERT_EQ(OpenCompany(), 0);
  EXPECT_EQ(MessageOf([&] { ItemNames(); }), Refused);
  Setup->Handle()->PrepareStatement(u"REPAIR TABLE Items")->Execute();
  EXPECT_EQ(Bytes(Shop() / "Items.VODTbl").at(53), 0);
  EXPECT_FALSE(VerifyFindsDamage(u"Items"));
  EXPECT_EQ(ItemNames().size(), 4u);
}

}  // namespace
