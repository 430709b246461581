// The administrative statements as a program runs them: SQL through the
// query and session components on a local session, with a store folder
// beside the shop's database. What a statement wrote is read back from its
// files; what it logged, from the "LogEvents" table of "Configuration".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"

using namespace components_test;
namespace fs = std::filesystem;

// Rows print as text when an expectation fails.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class AdminStatements : public ShopFixture {
 protected:
  AdminStatements() : ShopFixture(LocalSession, true) {
    fs::create_directories(StoreDir());
    Session->Execute("CREATE STORE Files AS LOCAL PATH '" + QString::fromStdString(StoreDir().string()) + "'");
    Shop("INSERT INTO Items (ItemNo, SqNo, Name, Qty) VALUES ('A', 1, 'apple', 5), ('B', 1, 'banana', 3)");
  }

  fs::path StoreDir() const { return Folder / "Files"; }

  // Runs a statement on the "Shop" database, as the program's queries do.
  void Shop(const QString& SQL) { On("Shop", SQL); }
  void On(const QString& Database, const QString& SQL) {
    TVODQuery Query;
    Query.SetSessionName("Company");
    Query.SetDatabaseName(Database);
    Query.SetSQLText(SQL);
    Query.ExecSQL();
  }

  // Every row of a query, its values joined by "|".
  std::vector<QString> Rows(const QString& Database, const QString& SQL) {
    TVODQuery Query;
    Query.SetSessionName("Company");
    Query.SetDatabaseName(Database);
    Query.SetSQLText(SQL);
    Query.Open();
    std::vector<QString> Seen;
    for (Query.First(); !Query.Eof(); Query.Next()) {
      QString Row;
      for (int i = 0; i < Query.Fields().Count(); ++i)
        Row += (i > 0 ? "|" : "") + Query.Fields()[i]->AsString();
      Seen.push_back(Row);
    }
    return Seen;
  }

  // The log's events of these categories, as "Function|ErrorCode|Description".
  std::vector<QString> Logged(const QString& Category) {
    return Rows("Configuration", "SELECT \"Function\", \"ErrorCode\", Description FROM LogEvents WHERE Category = '" +
                                     Category + "'");
  }

  std::string FileText(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }

  // The compression level a backup or update file's header gives: after
  // the header length, the signature, the description, the database's name
  // and path, the time stamp and the user (texts are a count and UTF-16).
  int32_t HeaderCompression(const fs::path& File) {
    const std::string Bytes = FileText(File);
    size_t At = 4 + 16;
    const auto Int32 = [&] {
      int32_t Value = 0;
      std::memcpy(&Value, Bytes.data() + At, 4);
      At += 4;
      return Value;
    };
    const auto SkipText = [&] { At += static_cast<size_t>(Int32()) * 2; };
    SkipText();
    SkipText();
    SkipText();
    At += 8;
    SkipText();
    return Int32();
  }

  std::vector<std::string> StoreFiles() {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(StoreDir())) Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
  }
};

// Without COMPRESSION a backup and an update file are written at level 6;
// a level zlib has not is refused before any file is begun, and the
// published changes wait for the next save.
TEST_F(AdminStatements, CompressionDefaultsToSixAndOtherLevelsAreRefused) {
  Shop("BACKUP DATABASE Shop AS Night TO STORE Files");
  EXPECT_EQ(HeaderCompression(StoreDir() / "Night.VODBkp"), 6);
  Shop("BACKUP DATABASE Shop AS Plain TO STORE Files COMPRESSION 0");
  EXPECT_EQ(HeaderCompression(StoreDir() / "Plain.VODBkp"), 0);
  // The compressed backup is the smaller one, and restores (a restore
  // needs the database to itself).
  EXPECT_LT(fs::file_size(StoreDir() / "Night.VODBkp"), fs::file_size(StoreDir() / "Plain.VODBkp"));
  Shop("UPDATE Items SET Qty = 0");
  Setup->Close();
  Session->DropConnections();
  Session->Execute("RESTORE DATABASE Shop FROM Night IN STORE Files");
  EXPECT_EQ(Rows("Shop", "SELECT ItemNo, Qty FROM Items ORDER BY ItemNo"), (std::vector<QString>{"A|5", "B|3"}));

  Shop("PUBLISH DATABASE Shop TABLES Items");
  Shop("UPDATE Items SET Qty = 9 WHERE ItemNo = 'A'");
  for (const char* Level : {"12", "10"}) {
    SCOPED_TRACE(Level);
    EXPECT_NE(MessageOf([&] {
                Shop(QString("BACKUP DATABASE Shop AS Bad TO STORE Files COMPRESSION ") + Level);
              }).find("(Invalid compression level)"),
              std::string::npos);
    EXPECT_NE(MessageOf([&] {
                Shop(QString("SAVE UPDATES FOR DATABASE Shop AS Bad TO STORE Files TABLES Items COMPRESSION ") + Level);
              }).find("(Invalid compression level)"),
              std::string::npos);
  }
  EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"Night.VODBkp", "Plain.VODBkp"}));
  Shop("SAVE UPDATES FOR DATABASE Shop AS Day TO STORE Files TABLES Items IF NOT EMPTY");
  ASSERT_TRUE(fs::exists(StoreDir() / "Day.VODUpd"));
  EXPECT_EQ(HeaderCompression(StoreDir() / "Day.VODUpd"), 6);

}

// Each of the six statements leaves one information event with what it did;
// a failure leaves an error event under the statement's function, and the
// log still holds all of it for the next session of the day.
TEST_F(AdminStatements, BackupPublishingAndUpdatesLogWhatTheyDid) {
  Shop("PUBLISH DATABASE Shop TABLES Items, Lines BY ROW");
  Shop("UPDATE Items SET Qty = 9 WHERE ItemNo = 'A'");
  Shop("SAVE UPDATES FOR DATABASE Shop AS Day TO STORE Files TABLES Items DESCRIPTION 'Monday' COMPRESSION 3");
  Shop("LOAD UPDATES FOR DATABASE Shop FROM Day IN STORE Files");
  Shop("BACKUP DATABASE Shop AS Night TO STORE Files DESCRIPTION 'Nightly' INCLUDE CATALOG EXCLUDE PUBLISHED UPDATES");
  Setup->Close();
  Session->DropConnections();
  Session->Execute("RESTORE DATABASE Shop FROM Night IN STORE Files TABLES Items");
  EXPECT_NE(MessageOf([&] { Session->Execute("RESTORE DATABASE Shop FROM Missing IN STORE Files"); }), "");
  Shop("UNPUBLISH DATABASE Shop");

  const std::vector<QString> Expected{
      "Publish Database||Database: Shop Tables: Items, Lines",
      "Save Database Updates||Database: Shop Updates Name: Day Destination: Files Tables: Items "
      "Description: Monday Compression: 3",
      "Load Database Updates||Database: Shop Updates Name: Day Destination: Files Tables: All Tables",
      "Backup Database||Database: Shop Backup Name: Night Destination: Files Tables: All Tables "
      "Description: Nightly Compression: 6 Catalog Included: Yes Published Updates Excluded: Yes",
      "Restore Database||Database: Shop Backup Name: Night Destination: Files Tables: Items "
      "Catalog Included: No Published Tables Reset: No",
      "Unpublish Database||Database: Shop Tables: All Tables",
  };
  std::vector<QString> Information;
  for (const QString& Row : Logged("Information"))
    if (!Row.startsWith("Login") && !Row.startsWith("Logout")) Information.push_back(Row);
  EXPECT_EQ(Information, Expected);
  std::vector<QString> Errors;
  for (const QString& Row : Logged("Error"))
    if (Row.startsWith("Restore Database|")) Errors.push_back(Row);
  ASSERT_EQ(Errors.size(), 1u);

  // The next session reads the same log.
  Session->Close();
  Session->Open();
  const std::vector<QString> Later = Logged("Error");
  EXPECT_NE(std::find(Later.begin(), Later.end(), Errors[0]), Later.end());
}

// A table named with its database is imported into and exported from that
// database's table, whichever database the statement runs on; the
// statement's own database is its current one again afterwards.
TEST_F(AdminStatements, ATableQualifiedByADatabaseIsThatDatabasesTable) {
  managers_test::AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Branch", u"Branch");
  {
    TVODDatabase Branch(Session.get());
    Branch.SetDatabaseName("Branch");
    Branch.SetDatabase("Branch");
    Branch.Open();
    BuildShop(*static_cast<TVODLocalDatabaseManager*>(Branch.Handle()));
  }
  On("Branch", "INSERT INTO Items (ItemNo, SqNo, Name, Qty) VALUES ('Z', 1, 'zucchini', 7)");

  Shop("EXPORT TABLE Branch.Items TO \"branch.txt\" IN STORE Files (ItemNo, SqNo, Name) ENCODING ANSI");
  EXPECT_EQ(FileText(StoreDir() / "branch.txt"), "\"Z\",1,\"zucchini\"\r\n");
  Shop("EXPORT TABLE Items TO \"shop.txt\" IN STORE Files (ItemNo, SqNo, Name) ENCODING ANSI");
  EXPECT_EQ(FileText(StoreDir() / "shop.txt"), "\"A\",1,\"apple\"\r\n\"B\",1,\"banana\"\r\n");

  Shop("IMPORT TABLE Branch.Items FROM \"shop.txt\" IN STORE Files (ItemNo, SqNo, Name)");
  EXPECT_EQ(Rows("Branch", "SELECT ItemNo FROM Items ORDER BY ItemNo"), (std::vector<QString>{"A", "B", "Z"}));
  EXPECT_EQ(Rows("Shop", "SELECT ItemNo FROM Items ORDER BY ItemNo"), (std::vector<QString>{"A", "B"}));

  // A schema qualifier names the schema: the default one, or the
  // catalog's own listing, which is a system table no statement exports.
  Shop("EXPORT TABLE Branch.Default.Items TO \"default.txt\" IN STORE Files (ItemNo) ENCODING ANSI");
  EXPECT_EQ(FileText(StoreDir() / "default.txt"), "\"A\"\r\n\"B\"\r\n\"Z\"\r\n");
  EXPECT_NE(MessageOf([&] { Shop("EXPORT TABLE Information.Tables TO \"tables.txt\" IN STORE Files"); })
                .find("the system table Tables in the schema Information"),
            std::string::npos);

  // An unknown database is the engine's error, logged under the statement.
  const std::string Failure =
      MessageOf([&] { Shop("EXPORT TABLE Nowhere.Items TO \"none.txt\" IN STORE Files"); });
  EXPECT_NE(Failure.find("Nowhere"), std::string::npos) << Failure;
  EXPECT_FALSE(fs::exists(StoreDir() / "none.txt"));
  const std::vector<QString> Errors = Logged("Error");
  EXPECT_NE(std::find(Errors.begin(), Errors.end(), "Export Table to File|401|The database Nowhere does not exist"),
            Errors.end());
}

// COMPARE DATABASE ends each statement it writes with "!" unless it is
// told another character, of which it takes the first.
TEST_F(AdminStatements, CompareEndsItsStatementsWithTheChosenCharacter) {
  managers_test::AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Branch", u"Branch");
  {
    // The branch's Items lacks a column and an index of the shop's.
    TVODDatabase Branch(Session.get());
    Branch.SetDatabaseName("Branch");
    Branch.SetDatabase("Branch");
    Branch.Open();
    AddTable(*static_cast<TVODLocalDatabaseManager*>(Branch.Handle()), u"Items",
             {{u"ItemNo", kTypeChar, 10}, {u"SqNo", kTypeInteger}, {u"Name", kTypeChar, 20}},
             {{u"ItemKey", 1, {u"ItemNo", u"SqNo"}}});
  }
  const auto AlterItems = [&] {
    for (const QString& Row : Rows("Branch", "SELECT Name, AlterSQL FROM Information.SchemaDifference"))
      if (Row.startsWith("Items|")) return Row.mid(6).toStdString();
    return std::string();
  };
  Shop("COMPARE DATABASE Branch TO Shop");
  const std::string Plain = AlterItems();
  ASSERT_NE(Plain.find("!\r\n\r\nCREATE INDEX"), std::string::npos) << Plain;
  Shop("COMPARE DATABASE Branch TO Shop STATEMENT TERM CHAR ';;'");
  std::string Expected = Plain;
  std::replace(Expected.begin(), Expected.end(), '!', ';');
  EXPECT_EQ(AlterItems(), Expected);
}

}  // namespace
