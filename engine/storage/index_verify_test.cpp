// Verification and repair of damaged index files, the text dump and the
// space figures.

#include <algorithm>

#include "engine/catalog/indexes.h"
#include "engine/foundation/string_utils.h"
#include "engine/storage/index_test_support.h"

namespace {

// Builds small indexes through the fixture, damages a header field, a free list link or a stored
// byte, and checks what verification or a header load reports and changes. Most tests call Build,
// then Add, then Verify, first without repair to see the finding and then with it to see the
// outcome. Found gathers messages across all Verify calls of a test, so a test that needs a fresh
// list clears it itself.
class IndexVerifyTest : public IndexFixture {
 protected:
  void Build(int32_t Type) {
    Ix = Index(u"Ix", Type, {Column(u"I", kTypeInteger)});
    Open(1024);
    Nav = std::make_unique<TVODIndexNavigator>(*Manager, 0);
    // With this handler set, findings land in Found instead of going to the file's own reporting.
    Manager->OnVerifyError = [this](const std::u16string& Message, bool, TVODIndex*) { Found.push_back(Message); };
  }
  void Add(int32_t I, int32_t Row) {
    TVODContainedIndexKeyValues Values(csUnicode, Ix);
    Values.Items(0)->SetAsInteger(I);
    // The row number doubles as the row ID, which is why the dump shows pairs such as 3-3.
    Values.SetRowID(Row);
    Nav->Insert(Values, Row);
  }
  // Structure, then contents, as a table verify runs them.
  bool Verify(bool Repair) {
    // Must start at false, as both passes only ever raise it; the result therefore covers the two
    // together.
    bool Errors = false;
    Manager->VerifyStructure(Errors, Repair);
    Manager->VerifyContents(Errors, Repair);
    return Errors;
  }
  bool Reported(const std::u16string& Message) const {
    return std::find(Found.begin(), Found.end(), Message) != Found.end();
  }

  TVODIndex* Ix = nullptr;
  std::unique_ptr<TVODIndexNavigator> Nav;
  std::vector<std::u16string> Found;
};

// Key 10 is added with rows 7, 3 and 9 and must come out as 3, 7, 9: the rows of one key are kept
// in order of row ID, not of insertion. Two keys over four rows also show the key and row counts
// apart.
TEST_F(IndexVerifyTest, DumpWithRowIDs) {
  Build(0);
  Add(10, 7);
  Add(20, 5);
  Add(10, 3);
  Add(10, 9);
  const std::u16string Rule(30, u'=');
  const std::u16string Expected = u"\r\n\r\nRoot/External Page # 1\r\n" + Rule +
                                  u"\r\nPrior Page #: 0\r\nNext Page #: 0\r\nKey Count: 2\r\nRow Count: 4"
                                  u"\r\nTotal Page Size: 57\r\n" +
                                  Rule +
                                  u"\r\n"
                                  u"\r\n10\r\n\r\nRow Count: 3\r\nFirst Row ID: 3\r\nFirst Row/Page Pointer: 3"
                                  u"\r\n3-3|7-7|9-9\r\n"
                                  u"\r\n20\r\n\r\nRow Count: 1\r\nFirst Row ID: 5\r\nFirst Row/Page Pointer: 5"
                                  u"\r\n5-5\r\n";
  EXPECT_EQ(Manager->DumpIndex(0, true), Expected);
}

TEST_F(IndexVerifyTest, SpaceOfARootLeafAndOfATree) {
  Build(0);
  EXPECT_EQ(Manager->CalculateSpace(0), 0);
  Add(1, 1);
  const int32_t KeyStreamSize = 5 + 2;
  // With one key, 11 + 7 + 8 = 26 bytes are used and 998 of the 1024 are slack.
  EXPECT_EQ(Manager->CalculateSlackSpace(0), 1024 - 11 - KeyStreamSize - 8);
  EXPECT_EQ(Manager->CalculateSpace(0), 11 + KeyStreamSize + 8);
  // Enough keys to put internal pages between the root and the leaves, which the check for more
  // than 0 below confirms.
  for (int32_t i = 2; i <= 3000; ++i) Add(i, i);
  EXPECT_EQ(Manager->CalculateInternalPages(0), Manager->InternalPages());
  EXPECT_GT(Manager->InternalPages(), 0);
  // The extra page is the root, which neither stored count includes once it has pages below it.
  EXPECT_EQ(Manager->CalculateSpace(0) + Manager->CalculateSlackSpace(0),
            int64_t{1024} * (Manager->InternalPages() + Manager->ExternalPages() + 1));
  EXPECT_FALSE(Verify(false));
}

TEST_F(IndexVerifyTest, RootBeyondTheLastPage) {
  Build(1);
  Add(1, 1);
  Manager->MutableHeader(0).RootNumber = 99;
  // Without repair the root is reported but stays 99, so the second run still finds it and sets it
  // to 0.
  EXPECT_TRUE(Verify(false));
  EXPECT_TRUE(Reported(u"Invalid root index page pointer (99)"));
  EXPECT_EQ(Manager->RootNumber(), 99);
  Verify(true);
  EXPECT_EQ(Manager->RootNumber(), 0);
}

TEST_F(IndexVerifyTest, FreeListLoopingBackIsCutAndEveryIndexRebuilt) {
  Build(1);
  Add(1, 1);
  TVODIndexPage* A = Manager->GetNextFreePage(kPageExternal);
  TVODIndexPage* B = Manager->GetNextFreePage(kPageExternal);
  Manager->SetNextFreePage(A);
  Manager->SetNextFreePage(B);  // free list: B, A
  // Closes the loop. The walk goes from B to A, and A's link to B meets a bit already set, so the
  // message carries B's number.
  A->SetNextNumber(B->Number());
  const int32_t BNumber = B->Number();
  Manager->PutPage(A);
  Manager->PutPage(B);
  EXPECT_TRUE(Verify(false));
  EXPECT_TRUE(Reported(u"Recursive next index page pointer (" + IntToText(BNumber) + u")"));
  // The tree itself is sound, and without repair a bad free list alone marks no index.
  EXPECT_TRUE(Ix->RequiresRebuild() == false);
  Verify(true);
  EXPECT_TRUE(Ix->RequiresRebuild());
  Found.clear();
  // The cut list now ends at A. This run also drops the rebuild mark left by the one before.
  EXPECT_FALSE(Verify(false));
}

TEST_F(IndexVerifyTest, ChildAlsoOnTheFreeList) {
  Build(1);
  for (int32_t i = 1; i <= 300; ++i) Add(i, i);
  TVODIndexPage* Root = Manager->GetPage(Manager->RootNumber());
  // The test needs a root with leaves below it; 300 keys are too many for one page of 1024 bytes.
  ASSERT_EQ(Root->PageType(), kPageRoot);
  TVODIndexKey Key(csUnicode, Ix);
  Key.SetIndexPage(Root);
  Key.Last();
  const int32_t Child = Key.Number();
  const int32_t RootNumber = Root->Number();
  Manager->PutPage(Root);
  TVODIndexPage* Leaf = Manager->GetPage(Child);
  // The leaf is now on the free list while the root still points to it. The free list is walked
  // first, so the finding names the root page and this child.
  Manager->SetNextFreePage(Leaf);
  Manager->PutPage(Leaf);
  EXPECT_TRUE(Verify(true));
  EXPECT_TRUE(Reported(u"Invalid recursive index page " + IntToText(RootNumber) + u" key page pointer (" +
                       IntToText(Child) + u")"));
  EXPECT_TRUE(Ix->RequiresRebuild());
}

TEST_F(IndexVerifyTest, WrongExternalKeysIsReportedAndCorrected) {
  Build(0);
  // Gives key 0 two rows and key 1 three, so the right figure is 5 rows, not 2 keys.
  for (int32_t i = 1; i <= 5; ++i) Add(i % 2, i);
  Manager->MutableHeader(0).ExternalKeys = 8;
  EXPECT_TRUE(Verify(false));
  EXPECT_TRUE(Reported(u"Invalid external index page key count (8)"));
  EXPECT_EQ(Manager->ExternalKeys(), 8);
  Verify(true);
  EXPECT_EQ(Manager->ExternalKeys(), 5);
  // A wrong count is corrected in the header alone; the tree passed, so no rebuild is asked for.
  EXPECT_FALSE(Ix->RequiresRebuild());
}

TEST_F(IndexVerifyTest, RowPointerBeyondTheRowFile) {
  Build(1);
  Add(1, 1);
  Add(2, 50);
  // Without this callback there is no upper limit for rows, and row 50 would pass.
  Manager->OnGetLastRowNumber = [] { return 10; };
  EXPECT_TRUE(Verify(false));
  EXPECT_TRUE(Reported(u"Invalid index page 1 key row pointer (50)"));
  EXPECT_TRUE(Ix->RequiresRebuild());
}

// Keys ordered by one ICU version may be out of order under another: the
// version is kept beside the index headers and a change asks for a rebuild.
TEST_F(IndexVerifyTest, CollationVersionChangeMarksTheIndexForRebuild) {
  TVODColumn* Name = Column(u"Name", kTypeChar, 20);
  TVODIndex* ByName = Index(u"ByName", 0, {Name});
  ByName->IndexColumns().IndexColumn(0)->SetCollation(1033);
  Index(u"ByNumber", 0, {Column(u"N", kTypeInteger)});
  Open(2048);
  ASSERT_NE(Manager->CollationVersion(0), 0u);
  // The integer index stores version 0, so only the text index has a version that can change.
  EXPECT_EQ(Manager->CollationVersion(1), 0u);
  TVODIndexNavigator Names(*Manager, 0);
  TVODContainedIndexKeyValues Values(csUnicode, ByName);
  Values.Items(0)->SetAsString(u"pear");
  Values.SetRowID(1);
  Names.Insert(Values, 1);
  Manager->Flush();

  Reopen();
  EXPECT_FALSE(ByName->RequiresRebuild());

  std::vector<uint8_t>& Bytes = File->HeaderBytes();
  // Two indexes are declared, so this is the first byte past their headers. An exclusive or with a
  // non-zero value always changes it.
  Bytes[2 * kIndexHeaderSize] ^= 0x5A;  // as if another ICU had built the keys
  std::vector<std::u16string> Log;
  Manager = std::make_unique<TVODIndexManager>(*File, Indexes, Options());
  // Set before LoadHeader, since the versions are compared and the message is sent during the
  // load.
  Manager->OnLogMessage = [&](const std::u16string& Line) { Log.push_back(Line); };
  Manager->LoadHeader();
  EXPECT_TRUE(ByName->RequiresRebuild());
  // Exactly one line: the integer index must not be reported.
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_NE(Log[0].find(u"ByName"), std::u16string::npos);
}

}  // namespace
