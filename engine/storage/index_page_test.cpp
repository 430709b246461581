// Page operations and the index file's header and free list.

#include <algorithm>

#include "engine/foundation/string_utils.h"
#include "engine/storage/index_test_support.h"

namespace {

// Exercises index pages by hand, without a tree: each test declares indexes, opens a manager over
// an in-memory file, takes pages from the manager and inserts, splits, merges or searches them
// directly. Fill puts entries in and Entries reads them back in page order, so that a page's
// content can be compared as a plain list. Indexes must be declared before Open, which builds the
// manager from them, and a page taken from the manager is handed back with PutPage. The later
// tests turn to what the manager keeps in the file: the free list, cleared pages, the index
// headers and the limits checked when a manager is made.
class IndexPageTest : public IndexFixture {
 protected:
  // Inserts the pairs in the order given, so an unsorted list also tests the page's own ordering.
  // Entries inserted before one that raises stay on the page.
  void Fill(TVODIndexPage& Page, TVODIndex* Ix, std::initializer_list<std::pair<int32_t, int32_t>> Entries) {
    TVODContainedIndexKeyValues Values(csUnicode, Ix);
    TVODIndexKey Key(csUnicode, Ix);
    for (auto [I, Row] : Entries) {
      Values.Items(0)->SetAsInteger(I);
      Values.SetRowID(Row);
      // Row goes in twice, as the values' row ID and as the entry's number, so Entries can read it
      // back from either.
      Page.InsertKey(Values, Row, Key);
    }
  }
  // The page's entries as (value, row ID) pairs in page order.
  static std::vector<std::pair<int32_t, int32_t>> Entries(TVODIndexPage& Page, TVODIndex* Ix) {
    std::vector<std::pair<int32_t, int32_t>> Result;
    // The loop below reads an entry before it calls Next, so an empty page has to return here.
    if (Page.KeyCount() == 0) return Result;
    TVODIndexKey Key(csUnicode, Ix);
    Key.SetIndexPage(&Page);
    Key.First();
    // Unique keys hold no row ID, so their number stands in for it. A key with several rows yields
    // one pair for each row.
    do Result.emplace_back(Key.Items(0)->AsInteger(), Page.UniqueKeys() ? Key.Number() : Key.RowID());
    while (Key.Next());
    return Result;
  }
};

TEST_F(IndexPageTest, UniqueSplitKeepsTheLargerHalf) {
  TVODIndex* Ix = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODIndexPage* NewPage = Manager->GetNextFreePage(kPageExternal);
  // Seven entries halve to 7 / 2 = 3 moved and 4 kept, so the odd one stays on the old page.
  Fill(*Page, Ix, {{7, 7}, {3, 3}, {5, 5}, {1, 1}, {6, 6}, {2, 2}, {4, 4}});
  Page->Split(*NewPage);
  using E = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Entries(*Page, Ix), (E{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  EXPECT_EQ(Entries(*NewPage, Ix), (E{{5, 5}, {6, 6}, {7, 7}}));
  EXPECT_EQ(Manager->ExternalKeys(), 7);  // a split moves entries, counts none
  Manager->PutPage(Page);
  Manager->PutPage(NewPage);
}

// Keys arriving in order go to the end of the page; one equal to the last
// key joins that key's rows (or is refused with unique keys), whatever
// order the rows come in.
TEST_F(IndexPageTest, KeysInOrderAndRepeatsOfTheLastKey) {
  TVODIndex* Ix = Index(u"Ix", 0, {Column(u"I", kTypeInteger)});
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"J", kTypeInteger)});
  Open(1024);
  using E = std::vector<std::pair<int32_t, int32_t>>;
  // Index numbers follow the order of the Index calls, which append to Indexes: 0 is Ix and 1 is
  // PK.
  Manager->SetIndexNumber(0);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  // Row 4 of key 3 arrives after row 5 and must sort before it, and row 6 goes to key 2 when that
  // is no longer the last key. Seven rows end up under four keys.
  Fill(*Page, Ix, {{1, 1}, {2, 2}, {2, 3}, {3, 5}, {3, 4}, {2, 6}, {4, 7}});
  EXPECT_EQ(Page->KeyCount(), 4);
  EXPECT_EQ(Entries(*Page, Ix), (E{{1, 1}, {2, 2}, {2, 3}, {2, 6}, {3, 4}, {3, 5}, {4, 7}}));
  Manager->PutPage(Page);
  Manager->SetIndexNumber(1);
  TVODIndexPage* Unique = Manager->GetNextFreePage(kPageExternal);
  Fill(*Unique, Pk, {{1, 1}, {2, 2}, {3, 3}});
  // Row 4 is new, but under unique keys the value alone decides, and the refused insert must leave
  // the page as it was.
  EXPECT_ANY_THROW(Fill(*Unique, Pk, {{3, 4}}));
  EXPECT_EQ(Entries(*Unique, Pk), (E{{1, 1}, {2, 2}, {3, 3}}));
  Manager->PutPage(Unique);
}

// Each insert into a non-unique page moves the first-row indexes after its
// key by one; what it keeps must be what reading every key's stored row
// count gives, for new keys at the front, middle and end and for more rows
// of an existing key.
TEST_F(IndexPageTest, InsertsKeepTheRowCountsARecountFinds) {
  TVODIndex* Ix = Index(u"Ix", 0, {Column(u"I", kTypeInteger)});
  Open(4096);
  Manager->SetIndexNumber(0);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODContainedIndexKeyValues Values(csUnicode, Ix);
  TVODIndexKey Key(csUnicode, Ix);
  // Rows are numbered upwards from 1, so a repeated value adds its row after the rows its key
  // already has.
  const int32_t Keys[] = {50, 10, 90, 50, 30, 10, 70, 90, 20, 50, 5, 95, 30, 60, 10, 40, 50, 80, 1, 99};
  int32_t Row = 0;
  for (int32_t I : Keys) {
    ++Row;
    Values.Items(0)->SetAsInteger(I);
    Values.SetRowID(Row);
    Page->InsertKey(Values, Row, Key);
    std::vector<int32_t> Kept;
    // K runs up to KeyCount itself, because the index after the last key also moves with every new
    // row.
    for (int32_t K = 0; K <= Page->KeyCount(); ++K) Kept.push_back(Page->FirstRowIndex(K));
    const int32_t Rows = Page->RowCount(), Size = Page->TotalPageSize();
    // Recount works the figures out again on the page itself, so the kept ones have to be copied
    // before this call.
    Page->Recount();
    for (int32_t K = 0; K <= Page->KeyCount(); ++K) EXPECT_EQ(Kept[static_cast<size_t>(K)], Page->FirstRowIndex(K)) << I;
    EXPECT_EQ(Rows, Page->RowCount()) << I;
    EXPECT_EQ(Size, Page->TotalPageSize()) << I;
  }
  // The 20 inserts hold 13 different values: 50 comes four times, 10 three times, 30 and 90 twice
  // each, and nine others once.
  EXPECT_EQ(Page->RowCount(), 20);
  EXPECT_EQ(Page->KeyCount(), 13);
  Manager->PutPage(Page);
}

// A search told where to look first ends where the plain search does,
// whatever the hint, on leaves and internal pages, unique keys or not:
// values on a key, between keys, before the first and past the last. A
// leaf's answer says found, before or after; an internal page's is only
// the child to go down to.
TEST_F(IndexPageTest, AHintedKeySearchEndsWhereThePlainOneDoes) {
  TVODIndex* Ix = Index(u"Ix", 0, {Column(u"I", kTypeInteger)});
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"J", kTypeInteger)});
  Open(1024);
  for (int32_t Number : {0, 1}) {
    TVODIndex* Which = Number == 0 ? Ix : Pk;
    Manager->SetIndexNumber(Number);
    for (uint8_t Type : {kPageExternal, kPageInternal}) {
      TVODIndexPage* Page = Manager->GetNextFreePage(Type);
      // Keys 10, 20 .. 70; the plain index holds two rows of 40.
      Fill(*Page, Which, {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}, {70, 7}});
      if (Number == 0) Fill(*Page, Which, {{40, 9}});
      TVODContainedIndexKeyValues Values(csUnicode, Which);
      // Two cursors, so that the hinted search cannot pass merely by standing where the plain one
      // left off.
      TVODIndexKey Plain(csUnicode, Which), Hinted(csUnicode, Which);
      // Steps of 5 alternate between gaps and keys: 5 lies before the first key, 10 on it, 15
      // between two keys and 75 past the last.
      for (int32_t V = 5; V <= 75; V += 5) {
        // Both rows exist under 40. Under 50, whose only row is 5, row 4 sorts before the stored
        // one and row 9 after it.
        for (int32_t Row : {4, 9}) {
          Values.Items(0)->SetAsInteger(V);
          Values.SetRowID(Number == 0 ? Row : 0);
          const int32_t Expected = Page->SearchKey(Values, Plain);
          // With seven keys the hints run from -1 to 8, so places where no key stands are tried at
          // both ends.
          for (int32_t Hint = -1; Hint <= Page->KeyCount() + 1; ++Hint) {
            SCOPED_TRACE(testing::Message() << "index " << Number << " page type " << int{Type} << " value " << V
                                            << " row " << Row << " hint " << Hint);
            const int32_t Got = Page->SearchKey(Values, Hinted, false, Hint);
            // Only the sign carries meaning, so both results are reduced to -1, 0 or 1 before they
            // are compared.
            if (Type == kPageExternal) EXPECT_EQ((Got > 0) - (Got < 0), (Expected > 0) - (Expected < 0));
            EXPECT_EQ(Hinted.KeyIndex(), Plain.KeyIndex());
            EXPECT_EQ(Hinted.RowIndex(), Plain.RowIndex());
          }
        }
      }
      Manager->PutPage(Page);
    }
  }
}

TEST_F(IndexPageTest, SplitFallsInsideAKeyWhoseRowsFillThePage) {
  TVODIndex* Ix = Index(u"Ix", 0, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODIndexPage* NewPage = Manager->GetNextFreePage(kPageExternal);
  TVODContainedIndexKeyValues Values(csUnicode, Ix);
  TVODIndexKey Key(csUnicode, Ix);
  Values.Items(0)->SetAsInteger(9);
  // InsertKey does not split, so the page can grow past 1024 bytes. The loop stops at the first
  // row that takes it over, the state in which FixUp calls Split.
  for (int32_t Row = 1; Page->TotalPageSize() <= 1024; ++Row) {
    Values.SetRowID(Row);
    Page->InsertKey(Values, Row, Key);
  }
  const int32_t Rows = Page->RowCount();
  Page->Split(*NewPage);
  EXPECT_EQ(Page->KeyCount(), 1);
  EXPECT_EQ(NewPage->KeyCount(), 1);
  EXPECT_EQ(Page->RowCount() + NewPage->RowCount(), Rows);
  // The old page keeps the odd row: of 9 rows, 9 / 2 = 4 would move and 5 stay.
  EXPECT_EQ(Page->RowCount(), Rows - Rows / 2);
  // Rows were numbered without gaps from 1, so the last on the left and the first on the right
  // must differ by exactly one.
  auto Left = Entries(*Page, Ix), Right = Entries(*NewPage, Ix);
  EXPECT_EQ(Left.back().second + 1, Right.front().second);  // row IDs continue across
  EXPECT_LE(Page->TotalPageSize(), 1024);
  EXPECT_LE(NewPage->TotalPageSize(), 1024);
  Manager->PutPage(Page);
  Manager->PutPage(NewPage);
}

TEST_F(IndexPageTest, MergeJoinsAKeySplitOverTwoPages) {
  TVODIndex* Ix = Index(u"Ix", 0, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Left = Manager->GetNextFreePage(kPageExternal);
  TVODIndexPage* Right = Manager->GetNextFreePage(kPageExternal);
  Fill(*Left, Ix, {{1, 1}, {2, 2}, {2, 3}});
  // Key 2 ends the left page with rows 2 and 3 and opens the right one with rows 4 and 5.
  Fill(*Right, Ix, {{2, 4}, {2, 5}, {3, 6}});
  TVODIndexKey LeftKey(csUnicode, Ix), RightKey(csUnicode, Ix);
  LeftKey.SetIndexPage(Left);
  LeftKey.Last();
  RightKey.SetIndexPage(Right);
  RightKey.First();
  // The steps below hold only if both cursors stand on the same key, so the test stops here
  // otherwise.
  ASSERT_EQ(RightKey.Compare(LeftKey, 0, false), 0);
  // As in the navigator's Delete, the left key takes over the right key's row count before the
  // merge, here 2 + 2 = 4.
  LeftKey.IncRowCount(RightKey.RowCount());
  // Entries move from Right into Left. The 1 tells Merge that its first key is already there, so 2
  // + 2 keys become 3.
  Right->Merge(*Left, 1);
  using E = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Entries(*Left, Ix), (E{{1, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(Left->KeyCount(), 3);
  EXPECT_EQ(Right->KeyCount(), 0);
  Manager->PutPage(Left);
  Manager->PutPage(Right);
}

TEST_F(IndexPageTest, InsertAndSearchErrors) {
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  TVODIndex* Plain = Index(u"Plain", 0, {Column(u"J", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODContainedIndexKeyValues Values(csUnicode, Pk);
  TVODIndexKey Key(csUnicode, Pk);
  // Searching an empty page is reported as corruption, not as a key that was not found.
  ExpectEngineErrorContaining([&] { Page->Search(Values, false, Key); }, 601,
                              u"The table T is corrupt (The index page is empty)");
  Fill(*Page, Pk, {{1, 1}});
  ExpectEngineErrorContaining([&] { Fill(*Page, Pk, {{1, 2}}); }, 601, u"The index PK contains duplicate keys");
  Manager->PutPage(Page);

  Manager->SetIndexNumber(1);
  Page = Manager->GetNextFreePage(kPageExternal);
  Fill(*Page, Plain, {{1, 1}, {1, 2}});
  // A non-unique index takes the same value with another row, but refuses the same value and row
  // together.
  ExpectEngineErrorContaining([&] { Fill(*Page, Plain, {{1, 2}}); }, 601,
                              u"The index Plain contains duplicate keys");
  EXPECT_EQ(Page->RowCount(), 2);
  Manager->PutPage(Page);
}

TEST_F(IndexPageTest, TextIndexKeepsARepeatedWordOnce) {
  TVODColumn* Text = Column(u"Notes", kTypeChar, 200);
  TVODIndex* Words = Index(u"Words", 4, {Text});
  Words->SetTextWordLength(20);
  Open(1024);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODContainedIndexKeyValues Values(csUnicode, Words);
  TVODIndexKey Key(csUnicode, Words);
  Values.Items(0)->SetAsString(u"grape");
  Values.SetRowID(4);
  Page->InsertKey(Values, 4, Key);
  // A plain index raises an error for the same value and row; a text index ignores the repeat and
  // does not count it.
  Page->InsertKey(Values, 4, Key);
  EXPECT_EQ(Page->RowCount(), 1);
  EXPECT_EQ(Manager->ExternalKeys(), 1);
  Manager->PutPage(Page);
}

TEST_F(IndexPageTest, FreeListTakesFromTheHeadOrAppends) {
  Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* A = Manager->GetNextFreePage(kPageExternal);
  EXPECT_EQ(A->Number(), 1);
  EXPECT_EQ(File->LastPageNumber(), 1);
  EXPECT_EQ(Manager->ExternalPages(), 1);
  Manager->SetNextFreePage(A);
  // The list was empty before, and 0 marks its end.
  EXPECT_EQ(A->NextNumber(), 0);
  EXPECT_EQ(File->NextFreeNumber(), 1);
  EXPECT_EQ(Manager->ExternalPages(), 0);
  // Freeing a page does not give up the hold on it, so it is still put back.
  Manager->PutPage(A);
  TVODIndexPage* B = Manager->GetNextFreePage(kPageInternal);
  // The freed page is used again before the file grows, even for another page type.
  EXPECT_EQ(B->Number(), 1);
  EXPECT_EQ(B->PageType(), kPageInternal);
  EXPECT_EQ(B->HeaderSize(), 7);
  EXPECT_EQ(File->NextFreeNumber(), 0);
  EXPECT_EQ(Manager->InternalPages(), 1);
  Manager->PutPage(B);
}

// Page objects are made without their buffers cleared; a page the tree
// takes, from the free list (its old entries still in the file) or
// appended, is cleared whole when taken and reaches the file with nothing
// past its header, and a navigator's copy emptied reads as an empty page.
TEST_F(IndexPageTest, PagesTakenAnewAreClearedWhole) {
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Old = Manager->GetNextFreePage(kPageExternal);
  Fill(*Old, Pk, {{10, 1}, {20, 2}, {30, 3}});
  Manager->PutPage(Old);
  // Flushed before and after the page is freed, so that the file really holds old entries for the
  // next taker to clear.
  Manager->Flush();
  Old = Manager->GetPage(1);
  Manager->SetNextFreePage(Old);
  Manager->PutPage(Old);
  Manager->Flush();
  ASSERT_NE(File->PageBytes(1)[11], 0) << "the freed page keeps its old entries in the file";
  // The first pass takes freed page 1; the list is then empty, so the second pass gets an appended
  // page.
  for (uint8_t Type : {kPageExternal, kPageInternal}) {
    TVODIndexPage* Page = Manager->GetNextFreePage(Type);
    SCOPED_TRACE(testing::Message() << "page " << Page->Number());
    EXPECT_EQ(Page->KeyCount(), 0);
    const uint8_t* Bytes = Page->Buffer();
    // As many zeros as there are bytes past the header means that each of them is zero.
    EXPECT_EQ(std::count(Bytes + Page->HeaderSize(), Bytes + Page->PageSize(), 0),
              Page->PageSize() - Page->HeaderSize());
    const int32_t Number = Page->Number();
    Manager->PutPage(Page);
    Manager->Flush();
    const std::vector<uint8_t>& Stored = File->PageBytes(Number);
    EXPECT_EQ(std::count(Stored.begin() + Page->HeaderSize(), Stored.end(), 0),
              static_cast<std::ptrdiff_t>(Stored.size()) - Page->HeaderSize());
  }
  TVODIndexNavigator Nav(*Manager, 0);
  Nav.ClearPosition();
  EXPECT_EQ(Nav.Page().KeyCount(), 0);
  EXPECT_EQ(Nav.GetRowNumber(), 0);
  EXPECT_EQ(Nav.Key().Number(), 0);
}

TEST_F(IndexPageTest, IndexHeadersFollowTheCommonHeaderAndShiftOnDrop) {
  Index(u"A", 1, {Column(u"I", kTypeInteger)});
  Index(u"B", 0, {Column(u"J", kTypeInteger)});
  Index(u"C", 0, {Column(u"K", kTypeInteger)});
  Open(1024);
  EXPECT_EQ(Manager->GetActualHeaderSize(), 128);  // 54 + 3 × (20 + 4), rounded up to 8
  for (int32_t i = 0; i < 3; ++i) {
    TVODIndexHeader& H = Manager->MutableHeader(i);
    // Each value names its place: 25 is the fifth field of index 2.
    H = {10 * i + 1, 10 * i + 2, 10 * i + 3, 10 * i + 4, 10 * i + 5};
  }
  Manager->SaveHeader();
  // The file keeps the bytes that follow the 54-byte common header.
  std::vector<uint8_t>& Bytes = File->HeaderBytes();
  // 3 × 24 = 72 bytes; the two that round 126 up to 128 are not among them.
  ASSERT_EQ(Bytes.size(), 72u);
  EXPECT_EQ(I32(Bytes.data() + 20 * 1 + 0), 11);
  // Headers of five 4-byte fields stand back to back, so offset 20 × 2 + 16 = 56 is the last field
  // of index 2.
  EXPECT_EQ(I32(Bytes.data() + 20 * 2 + 16), 25);
  // A root of 0 means the index has no tree. The made-up number would name a page that the file
  // does not have.
  Manager->MutableHeader(1).RootNumber = 0;
  ASSERT_TRUE(Manager->DropIndex(1));
  ASSERT_EQ(Bytes.size(), 48u);
  EXPECT_EQ(I32(Bytes.data() + 0), 1);
  EXPECT_EQ(I32(Bytes.data() + 20), 21);  // C's header moved down one place
  EXPECT_EQ(I32(Bytes.data() + 36), 25);
}

TEST_F(IndexPageTest, LimitsAreRefusedBeforeAnythingIsWritten) {
  TVODColumn* I = Column(u"I", kTypeInteger);
  // One index more than the limit, all on the same column, since only their number matters.
  for (int32_t n = 0; n < 407; ++n) Index(u"X" + IntToText(n), 0, {I});
  TVODMemoryIndexPageFile TooMany(1024);
  ExpectEngineErrorContaining([&] { TVODIndexManager M(TooMany, Indexes, Options()); }, 100,
                              u"at most 406 indexes");
  // Exactly 406 must be accepted; the check is that the constructor below does not raise.
  Indexes.resize(406);
  TVODIndexManager Fits(TooMany, Indexes, Options());

  TVODIndexManagerOptions System = Options();
  System.SystemTable = true;
  // 49 is one too many for a system table, though well within the limit of an ordinary one.
  Indexes.resize(49);
  ExpectEngineErrorContaining([&] { TVODIndexManager M(TooMany, Indexes, System); }, 100, u"at most 48 indexes");

  // Back to a single index, so that the page size alone can cause the refusals below.
  Indexes.assign(1, Index(u"PK", 1, {I}));
  TVODMemoryIndexPageFile Huge(600000);
  ExpectEngineErrorContaining([&] { TVODIndexManager M(Huge, Indexes, Options()); }, 100,
                              u"more than 65535 entries");
  TVODMemoryIndexPageFile Small(16);
  ExpectEngineErrorContaining([&] { TVODIndexManager M(Small, Indexes, Options()); }, 100, u"too small");
  // The refused manager must have left the file without a header.
  EXPECT_TRUE(Huge.HeaderBytes().empty());
}

}  // namespace
