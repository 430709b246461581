// CREATE TABLE ... FROM UPDATES: an update file of a store listed as rows.

#include <gtest/gtest.h>

#include "engine/catalog/schemas.h"
#include "engine/execution/engine_test_support.h"
#include "engine/execution/execution_test_support.h"
#include "engine/managers/admin_test_util.h"
#include "engine/managers/store_test_util.h"

using namespace exec_test;

namespace {

// Adds a store to the shop database of the base fixture, so that SAVE UPDATES and CREATE TABLE ...
// FROM UPDATES can name the same place.
class UpdatesTableTest : public EngineTest {
 protected:
  UpdatesTableTest() { AddStore(*Session, u"Files", u"Files"); }
  bool HasTable(const std::u16string& Name) {
    // Asks the catalog instead of selecting from the table, so a missing table gives false and not
    // an SQL error.
    return Shop->Catalog()->DefaultSchema()->Tables().FindByName(Name, false) != nullptr;
  }
};

TEST_F(UpdatesTableTest, EachRecordOfTheFileBecomesARow) {
  // This row is inserted before the table is published, so it is not in the file. The file holds
  // just the insert of row 2 and the update of row 1.
  Run(u"INSERT INTO Item (Code, Qty) VALUES (1, 10)");
  Run(u"PUBLISH DATABASE Shop TABLES Item BY ROW");
  Run(u"INSERT INTO Item (Code, Qty) VALUES (2, 20)");
  Run(u"UPDATE Item SET Qty = 5 WHERE Code = 1");
  Run(u"SAVE UPDATES FOR DATABASE Shop AS Day TO STORE Files");
  Run(u"CREATE TABLE Listing FROM UPDATES Day IN STORE Files");
  std::vector<std::string> Listed = DumpTable(*Shop, u"Listing");
  ASSERT_EQ(Listed.size(), 2u);
  // rfind from position 0 tests for a prefix. The prefix stops at the time stamp, whose value
  // changes from run to run.
  EXPECT_EQ(Listed[0].rfind("TableName=Item;UpdateType=Insert;UpdateTimeStamp=", 0), 0u) << Listed[0];
  // An insert has no earlier row to find, so its key is NULL; the update below is keyed by the
  // row's __RowID, not by Code.
  EXPECT_NE(Listed[0].find(";KeyData=NULL;RowData=Code: 2\r\nQty: 20\r\n;"), std::string::npos) << Listed[0];
  EXPECT_EQ(Listed[1].rfind("TableName=Item;UpdateType=Update;", 0), 0u) << Listed[1];
  EXPECT_NE(Listed[1].find(";KeyData=__RowID: 1\r\n;RowData=Code: 1\r\nQty: 5\r\n;"), std::string::npos) << Listed[1];
  // The table is an ordinary one afterwards; a temporary one lists the same.
  EXPECT_EQ(Run(u"DELETE FROM Listing WHERE UpdateType = 'Insert'"), 1);
  Run(u"CREATE TEMPORARY TABLE Again FROM UPDATES Day IN STORE Files");
  auto Count = Prepare(u"SELECT COUNT(*) FROM Again");
  // Still two rows after the delete above, since Again is loaded from the file and not from
  // Listing.
  EXPECT_EQ(Rows(*Count->Execute()), (std::vector<int32_t>{2}));
}

TEST_F(UpdatesTableTest, AFailedLoadLeavesNoTable) {
  // One name has no file in the store; the other tries to step out of the store's folder.
  for (const char16_t* Text : {u"CREATE TABLE Listing FROM UPDATES Nope IN STORE Files",
                               u"CREATE TABLE Listing FROM UPDATES \"../Day\" IN STORE Files"}) {
    SCOPED_TRACE(Utf8Text(Text));
    EXPECT_NE(ErrorOf([&] { Run(Text); }), "");
    EXPECT_FALSE(HasTable(u"Listing"));
  }
  EXPECT_EQ(ErrorOf([&] { Run(u"CREATE TABLE Listing FROM UPDATES \"../Day\" IN STORE Files"); }),
            "ZodadudAV Error #1306 Error with the store Files (Invalid file name ../Day.VODUpd)");
  // The name is free for a table that works.
  Run(u"CREATE TABLE Listing (Code INTEGER)");
  EXPECT_TRUE(HasTable(u"Listing"));
}

}  // namespace
