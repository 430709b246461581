// ALTER TABLE and VERIFY TABLE as a program runs them: SQL through the
// query component on a session, against a database in a folder of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <climits>
#include <string>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"

using namespace components_test;

namespace {

class TableMaintenanceQuery : public ShopFixture {
 protected:
  TableMaintenanceQuery() : ShopFixture(LocalSession, true) {}

  TVODQuery& NewQuery(const QString& SQL) {
    auto Made = std::make_unique<TVODQuery>();
    Made->SetSessionName("Company");
    Made->SetDatabaseName("Shop");
    Made->SetSQLText(SQL);
    Made->OnLogMessage = [this](TVODQuery*, const QString& Message) { Log.push_back(Message); };
    TVODQuery& Result = *Made;
    Tables.push_back(std::move(Made));
    return Result;
  }
  void Exec(const QString& SQL) { NewQuery(SQL).ExecSQL(); }
  // Every row of a SELECT, its values joined by "|", NULL as "NULL".
  std::vector<QString> Rows(const QString& SQL) {
    TVODQuery& Q = NewQuery(SQL);
    Q.Open();
    std::vector<QString> Seen;
    for (Q.First(); !Q.Eof(); Q.Next()) {
      QString Row;
      for (int i = 0; i < Q.Fields().Count(); ++i) {
        TField* F = Q.Fields()[i];
        Row += (i > 0 ? "|" : "") + (F->IsNull() ? QString("NULL") : F->AsString());
      }
      Seen.push_back(Row);
    }
    Q.Close();
    return Seen;
  }
  // The file of a table with the given extension, wherever the database
  // keeps it.
  std::filesystem::path TableFile(const std::string& Table, const std::string& Extension) {
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(DataPath()))
      if (Entry.path().filename() == Table + Extension) return Entry.path();
    ADD_FAILURE() << "no file " << Table << Extension;
    return {};
  }
  // Writes Value over the 32-bit field at Offset of a file.
  static void Patch(const std::filesystem::path& File, int64_t Offset, int32_t Value) {
    std::fstream Out(File, std::ios::in | std::ios::out | std::ios::binary);
    Out.seekp(Offset);
    char Bytes[4];
    std::memcpy(Bytes, &Value, 4);
    Out.write(Bytes, 4);
  }

  std::vector<QString> Log;
};

// A column turned into a BLOB or CLOB on a table that had no BLOB column:
// the rows are rewritten with their values in the new BLOB file.
TEST_F(TableMaintenanceQuery, AColumnBecomesTheTablesFirstBlob) {
  struct Case {
    const char* Change;
    std::vector<QString> After;
  } Cases[] = {
      {"ALTER TABLE T ALTER COLUMN Memo AS CLOB", {"1|one|5", "2|NULL|NULL"}},
      {"ALTER TABLE T ALTER COLUMN Memo AS BLOB", {"1|one|5", "2|NULL|NULL"}},
      {"ALTER TABLE T ALTER COLUMN Qty AS CLOB", {"1|one|5", "2|NULL|NULL"}},
      {"ALTER TABLE T ADD COLUMN Picture BLOB", {"1|one|5|NULL", "2|NULL|NULL|NULL"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Change);
    Exec("CREATE TABLE T (K INTEGER, Memo VARCHAR(20), Qty INTEGER, PRIMARY KEY (K))");
    Exec("INSERT INTO T VALUES (1, 'one', 5), (2, NULL, NULL)");
    Exec(C.Change);
    EXPECT_EQ(Rows("SELECT * FROM T ORDER BY K"), C.After);
    Exec("DROP TABLE T");
  }
}

// Column changes under an index: the index is rebuilt over the new row
// layout and finds the same rows as before.
TEST_F(TableMaintenanceQuery, AColumnChangeUnderAnIndexRebuildsIt) {
  struct Case {
    const char* Change;
    const char* Query;
    std::vector<QString> Found;
  } Cases[] = {
      {"ALTER TABLE A ALTER COLUMN V AS VARCHAR(20)", "SELECT K FROM A WHERE V = 'b'", {"2"}},
      {"ALTER TABLE A ALTER COLUMN V AS VARCHAR(5)", "SELECT K FROM A WHERE V = 'b'", {"2"}},
      {"ALTER TABLE A ALTER COLUMN V AS CHAR(12)", "SELECT K FROM A WHERE V = 'b'", {"2"}},
      {"ALTER TABLE A ALTER COLUMN W AS BIGINT", "SELECT K FROM A WHERE W = 20", {"2"}},
      {"ALTER TABLE A ALTER COLUMN W AS VARCHAR(8)", "SELECT K FROM A WHERE W = '20'", {"2"}},
      {"ALTER TABLE A ALTER COLUMN K AS BIGINT", "SELECT K FROM A WHERE K = 2", {"2"}},
      {"ALTER TABLE A DROP COLUMN X", "SELECT K FROM A WHERE V = 'b'", {"2"}},
      {"ALTER TABLE A ADD COLUMN Y INTEGER", "SELECT K FROM A WHERE V = 'b'", {"2"}},
      {"ALTER TABLE A ADD COLUMN Y VARCHAR(30), DROP COLUMN X", "SELECT K FROM A WHERE W = 20", {"2"}},
      {"ALTER TABLE A ALTER COLUMN V MOVE TO 1", "SELECT K FROM A WHERE V = 'b'", {"2"}},
      {"ALTER TABLE A ALTER COLUMN W MOVE TO 2, ALTER COLUMN V AS VARCHAR(30)", "SELECT K FROM A WHERE W = 20", {"2"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Change);
    Exec("CREATE TABLE A (K INTEGER, X VARCHAR(4), V VARCHAR(10), W INTEGER, PRIMARY KEY (K))");
    Exec("CREATE INDEX AV ON A (V)");
    Exec("CREATE INDEX AW ON A (W, V)");
    Exec("INSERT INTO A VALUES (1, 'x', 'a', 10), (2, 'y', 'b', 20), (3, NULL, 'c', 30)");
    Exec(C.Change);
    EXPECT_EQ(Rows(C.Query), C.Found);
    EXPECT_EQ(Rows("SELECT K FROM A ORDER BY V DESC"), (std::vector<QString>{"3", "2", "1"}));
    TVODQuery& Verify = NewQuery("VERIFY TABLE A");
    Verify.ExecSQL();
    EXPECT_FALSE(Verify.ExecutionResult());
    Exec("DROP TABLE A");
  }
}

// An index file whose header claims far more pages than the file holds
// is reported by VERIFY TABLE, mended by REPAIR TABLE and verified clean
// afterwards.
TEST_F(TableMaintenanceQuery, VerifyReportsIndexCountsBeyondTheFile) {
  Exec("CREATE TABLE A (K INTEGER, V VARCHAR(10), PRIMARY KEY (K))");
  Exec("CREATE INDEX AV ON A (V)");
  Exec("INSERT INTO A VALUES (1, 'a'), (2, 'b')");
  // The first index header follows the 54-byte common header: root,
  // internal pages, internal keys, external pages, external keys.
  for (int32_t Field : {1, 2, 3, 4}) Patch(TableFile("A", ".VODIdx"), 54 + 4 * Field, 0x7FFFFFFF);
  TVODQuery& Verify = NewQuery("VERIFY TABLE A");
  Verify.ExecSQL();
  EXPECT_TRUE(Verify.ExecutionResult());
  EXPECT_NE(std::find_if(Log.begin(), Log.end(),
                         [](const QString& Line) { return Line.contains("Invalid internal index page count (2147483647)"); }),
            Log.end());
  Exec("REPAIR TABLE A");
  TVODQuery& Again = NewQuery("VERIFY TABLE A");
  Again.ExecSQL();
  EXPECT_FALSE(Again.ExecutionResult());
  EXPECT_EQ(Rows("SELECT K FROM A WHERE V = 'b'"), (std::vector<QString>{"2"}));
}

// An index header's counts at the top of their range, as a damaged or
// forged file may have them: the table still takes and gives up rows
// (each write moves the counts by one), VERIFY reports the counts and
// REPAIR sets them from the tree.
TEST_F(TableMaintenanceQuery, IndexCountsAtTheirLimitStillTakeWrites) {
  Exec("CREATE TABLE A (K INTEGER, V VARCHAR(10), PRIMARY KEY (K))");
  Exec("CREATE INDEX AV ON A (V)");
  Exec("INSERT INTO A VALUES (1, 'a'), (2, 'b')");
  for (int32_t Field : {1, 2, 3, 4}) Patch(TableFile("A", ".VODIdx"), 54 + 4 * Field, INT32_MAX);
  Exec("INSERT INTO A VALUES (3, 'c')");
  Exec("DELETE FROM A WHERE K = 1");
  TVODQuery& Verify = NewQuery("VERIFY TABLE A");
  Verify.ExecSQL();
  EXPECT_TRUE(Verify.ExecutionResult());
  Exec("REPAIR TABLE A");
  TVODQuery& Again = NewQuery("VERIFY TABLE A");
  Again.ExecSQL();
  EXPECT_FALSE(Again.ExecutionResult());
  EXPECT_EQ(Rows("SELECT K FROM A ORDER BY V"), (std::vector<QString>{"2", "3"}));
}

// The block count in the header of each of a table's files, past what
// the file holds or below one block: VERIFY walks only the blocks there are
// and reports the count, REPAIR sets it from the file.
TEST_F(TableMaintenanceQuery, VerifyWalksOnlyTheBlocksAFileHolds) {
  Exec("CREATE TABLE B (K INTEGER, Memo CLOB, PRIMARY KEY (K))");
  Exec("INSERT INTO B VALUES (1, 'one'), (2, 'two')");
  Exec("PUBLISH DATABASE Shop TABLES B BY ROW");
  Exec("UPDATE B SET Memo = 'one' WHERE K = 1");
  // NextNumber follows the check sum, two digests, the character set, the
  // encryption flag, the update counter and the free-list head.
  constexpr int64_t kNextNumber = 49;
  for (const char* Extension : {".VODTbl", ".VODBlb", ".VODPbl"}) {
    for (int32_t Count : {0x7FFFFFFF, INT32_MIN, -5}) {
      SCOPED_TRACE(std::string(Extension) + " " + std::to_string(Count));
      const std::filesystem::path File = TableFile("B", Extension);
      Patch(File, kNextNumber, Count);
      Log.clear();
      TVODQuery& Verify = NewQuery("VERIFY TABLE B");
      Verify.ExecSQL();
      EXPECT_TRUE(Verify.ExecutionResult());
      EXPECT_NE(std::find_if(Log.begin(), Log.end(), [](const QString& Line) { return Line.contains("Invalid total"); }),
                Log.end());
      Exec("REPAIR TABLE B");
      TVODQuery& Again = NewQuery("VERIFY TABLE B");
      Again.ExecSQL();
      EXPECT_FALSE(Again.ExecutionResult());
      EXPECT_EQ(Rows("SELECT * FROM B ORDER BY K"), (std::vector<QString>{"1|one", "2|two"}));
    }
  }
}

// A row file cut back to its header has lost every row: REPAIR TABLE
// mends the table and says how many rows it could not recover, in its log
// and as the statement's affected rows, which the program's repair window
// reads to name them; a repair that keeps every row reports none.
TEST_F(TableMaintenanceQuery, RepairCountsTheRowsItCouldNotRecover) {
  Exec("CREATE TABLE cm (K INTEGER, V VARCHAR(10), PRIMARY KEY (K))");
  for (int32_t K = 1; K <= 12; ++K) Exec(QString("INSERT INTO cm VALUES (%1, 'v')").arg(K));
  TVODQuery& Sound = NewQuery("REPAIR TABLE cm");
  Sound.ExecSQL();
  EXPECT_FALSE(Sound.ExecutionResult());
  EXPECT_EQ(Sound.RowsAffected(), 0);

  std::filesystem::resize_file(TableFile("cm", ".VODTbl"), 16384);
  Log.clear();
  TVODQuery& Repair = NewQuery("REPAIR TABLE cm");
  Repair.ExecSQL();
  EXPECT_TRUE(Repair.ExecutionResult());
  EXPECT_EQ(Repair.RowsAffected(), 12);
  EXPECT_NE(
      std::find(Log.begin(), Log.end(),
                QString("The repair of the table cm could not recover 12 of its 12 rows: only a backup holds them")),
      Log.end());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM cm"), (std::vector<QString>{"0"}));
  TVODQuery& Again = NewQuery("VERIFY TABLE cm");
  Again.ExecSQL();
  EXPECT_FALSE(Again.ExecutionResult());
}

}  // namespace
