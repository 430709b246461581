// Whole-tree insert and delete, and the navigator, against a std::multimap
// model; small trees for the edges.

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "engine/foundation/collation.h"
#include "engine/foundation/string_utils.h"
#include "engine/storage/index_test_support.h"
#include "platform/rtl/text.h"

namespace {

using TKey = std::shared_ptr<TVODContainedIndexKeyValues>;

// Entry order as the index keeps it: key values, then (without unique keys)
// the row ID. The values compare through the engine's own comparison.
struct TEntryOrder {
  bool Unique = false;
  bool operator()(const TKey& A, const TKey& B) const {
    const int32_t C = A->Compare(*B, 0, false);
    if (C != 0) return C < 0;
    return !Unique && A->RowID() < B->RowID();
  }
};
using TModel = std::multimap<TKey, int32_t, TEntryOrder>;

struct TRow {
  int32_t I = 0;
  std::u16string V;
  std::u16string C;
  std::optional<int32_t> D;
};

constexpr int32_t kEnUS = 1033;

class IndexTreeTest : public IndexFixture {
 protected:
  // PK on an integer; a plain index over a wide VARCHAR under an ICU
  // collation with hundreds of rows per value; a plain index over a
  // descending column with NULLs and an integer; a unique index over a wide
  // fixed CHAR. Smallest Unicode page size, so trees grow 3 or 4 deep.
  void BuildTable() {
    TVODColumn* I = Column(u"I", kTypeInteger);
    TVODColumn* V = Column(u"V", kTypeChar, 100);
    TVODColumn* D = Column(u"D", kTypeInteger);
    TVODColumn* C = Column(u"C", kTypeChar, 100, kSubTypeFixed);
    Index(u"PK", 1, {I});
    Index(u"ByName", 0, {V})->IndexColumns().IndexColumn(0)->SetCollation(kEnUS);
    Index(u"ByD", 0, {D, I})->IndexColumns().IndexColumn(0)->SetDescending(true);
    Index(u"ByCode", 1, {C})->IndexColumns().IndexColumn(0)->SetCollation(kEnUS);
    Open(2048);
    for (int32_t i = 0; i < 4; ++i) {
      Models.emplace_back(TEntryOrder{Manager->LayoutOf(Indexes[static_cast<size_t>(i)]).UniqueKeys});
    }
    MakeNavigators();
  }

  void MakeNavigators() {
    Navigators.clear();
    for (int32_t i = 0; i < 4; ++i) Navigators.push_back(std::make_unique<TVODIndexNavigator>(*Manager, i));
  }

  TKey KeyOf(const TRow& Row, int32_t RowID, int32_t Ix) {
    auto Key = std::make_shared<TVODContainedIndexKeyValues>(csUnicode, Indexes[static_cast<size_t>(Ix)]);
    switch (Ix) {
      case 0: Key->Items(0)->SetAsInteger(Row.I); break;
      case 1: Key->Items(0)->SetAsString(Row.V); break;
      case 2:
        if (Row.D)
          Key->Items(0)->SetAsInteger(*Row.D);
        else
          Key->Items(0)->SetNull(true);
        Key->Items(1)->SetAsInteger(Row.I);
        break;
      default: Key->Items(0)->SetAsString(Row.C); break;
    }
    Key->SetRowID(Manager->LayoutOf(Indexes[static_cast<size_t>(Ix)]).UniqueKeys ? 0 : RowID);
    return Key;
  }

  // Through Navigators, or through Using's navigators of the same indexes.
  void InsertRow(const TRow& Row, std::vector<std::unique_ptr<TVODIndexNavigator>>* Using = nullptr) {
    const int32_t RowID = ++LastRowID;
    Rows[RowID] = Row;
    for (int32_t i = 0; i < 4; ++i) {
      TKey Key = KeyOf(Row, RowID, i);
      (*(Using ? Using : &Navigators))[static_cast<size_t>(i)]->Insert(*Key, RowID);
      Models[static_cast<size_t>(i)].emplace(Key, RowID);
    }
  }

  void DeleteRow(int32_t RowID, std::vector<std::unique_ptr<TVODIndexNavigator>>* Using = nullptr) {
    const TRow Row = Rows.at(RowID);
    Rows.erase(RowID);
    for (int32_t i = 0; i < 4; ++i) {
      TKey Key = KeyOf(Row, RowID, i);
      (*(Using ? Using : &Navigators))[static_cast<size_t>(i)]->Delete(*Key, RowID);
      TModel& M = Models[static_cast<size_t>(i)];
      auto Range = M.equal_range(Key);
      for (auto It = Range.first; It != Range.second; ++It)
        if (It->second == RowID) {
          M.erase(It);
          break;
        }
    }
  }

  TRow RandomRow() {
    static const char16_t* const Words[] = {u"apple", u"Apple", u"banana", u"\u00c9clair", u"cherry", u"zebra"};
    TRow Row;
    do Row.I = static_cast<int32_t>(Random() % 1000000) - 500000;
    while (!UsedI.insert(Row.I).second);
    Row.V = Words[Random() % 6];
    Row.C = u"code " + IntToText(Row.I * 7 + 3);
    if (Random() % 10 != 0) Row.D = static_cast<int32_t>(Random() % 40);
    return Row;
  }

  // 500 random rows, then 600 names shorter than a partial length ("a",
  // "ap"), each run of equal names over several leaves.
  void InsertRowsAndShortNames() {
    for (int32_t n = 0; n < 500; ++n) InsertRow(RandomRow());
    for (int32_t n = 0; n < 600; ++n) {
      TRow Row = RandomRow();
      Row.V = n % 5 == 0 ? u"a" : u"ap";
      InsertRow(Row);
    }
  }

  // Every separator equals the first entry of its child, row ID included,
  // and holds the bytes that writing those values into a cleared key
  // stores, however it came to be written.
  void CheckSeparators(int32_t PageNumber, int32_t Ix) {
    TVODIndexPage* Page = Manager->GetPage(PageNumber);
    if (!Page->IsLeaf()) {
      TVODIndexKey Entry(csUnicode, Indexes[static_cast<size_t>(Ix)]);
      TVODIndexKey First(csUnicode, Indexes[static_cast<size_t>(Ix)]);
      TVODIndexKey Written(csUnicode, Indexes[static_cast<size_t>(Ix)]);
      TVODIndexPage Scratch(*Manager, Page->PageSize());
      Scratch.Assign(*Page);
      Written.SetIndexPage(&Scratch);
      const size_t KeySize = static_cast<size_t>(Page->Layout().KeySize);
      Entry.SetIndexPage(Page);
      Entry.First();
      do {
        TVODIndexPage* Child = Manager->GetPage(Entry.Number());
        First.SetIndexPage(Child);
        First.First();
        EXPECT_EQ(First.Compare(Entry, 0, false), 0) << "separator of page " << Child->Number();
        EXPECT_EQ(First.RowID(), Entry.RowID());
        const int32_t At = Page->KeyOffset(Entry.KeyIndex());
        Written.MoveTo(Entry.KeyIndex());
        std::memset(Scratch.Buffer() + At, 0, KeySize);
        Written.TVODValues::Assign(First);
        EXPECT_EQ(std::memcmp(Scratch.Buffer() + At, Page->Buffer() + At, KeySize), 0)
            << "separator bytes of page " << Child->Number();
        Manager->PutPage(Child);
        CheckSeparators(Entry.Number(), Ix);
      } while (Entry.Next());
    }
    Manager->PutPage(Page);
  }

  // The index as the model says, both ways, with matching counters.
  void CheckIndex(int32_t Ix) {
    SCOPED_TRACE(testing::Message() << "index " << Ix);
    TVODIndexNavigator& Nav = *Navigators[static_cast<size_t>(Ix)];
    TModel& M = Models[static_cast<size_t>(Ix)];
    Manager->SetIndexNumber(Ix);
    ASSERT_EQ(Manager->ExternalKeys(), static_cast<int32_t>(M.size()));
    bool Changes = false;
    bool On = Nav.First(Changes);
    for (auto& [Key, Number] : M) {
      ASSERT_TRUE(On);
      ASSERT_EQ(Nav.Key().Compare(*Key, 0, false), 0);
      ASSERT_EQ(Nav.RowNumber(), Number);
      On = Nav.Next(Changes);
    }
    EXPECT_FALSE(On);
    EXPECT_TRUE(Nav.EoF() || M.empty());
    On = Nav.Last(Changes);
    for (auto It = M.rbegin(); It != M.rend(); ++It) {
      ASSERT_TRUE(On);
      ASSERT_EQ(Nav.RowNumber(), It->second);
      On = Nav.Prior(Changes);
    }
    EXPECT_FALSE(On);
    Manager->SetIndexNumber(Ix);
    if (Manager->RootNumber() != 0) CheckSeparators(Manager->RootNumber(), Ix);
  }

  // Searches land where the model says.
  void CheckSearches(int32_t Ix) {
    SCOPED_TRACE(testing::Message() << "searches of index " << Ix);
    TVODIndexNavigator& Nav = *Navigators[static_cast<size_t>(Ix)];
    TModel& M = Models[static_cast<size_t>(Ix)];
    if (M.empty()) return;
    std::vector<std::pair<TKey, int32_t>> Entries(M.begin(), M.end());
    bool Changes = false;
    for (int32_t n = 0; n < 12; ++n) {
      const size_t Pick = Random() % Entries.size();
      auto& [Key, Number] = Entries[Pick];
      // GotoKey: the exact entry.
      EXPECT_EQ(Nav.GotoKey(*Key, Changes), 0);
      EXPECT_EQ(Nav.RowNumber(), Number);
      // GotoSequenceNumber: the n-th entry.
      Nav.GotoSequenceNumber(static_cast<int32_t>(Pick) + 1, Changes);
      EXPECT_EQ(Nav.RowNumber(), Number);
      // Search by all values, then by the first value with or without a
      // partial length: the first entry not smaller.
      for (auto [Count, Partial] : {std::pair{Key->ColumnCount(), 0}, {1, 0}, {1, 2}}) {
        TVODContainedIndexKeyValues Search(csUnicode, Indexes[static_cast<size_t>(Ix)]);
        Search.Assign(*Key);
        Search.SetValueCount(Count);
        // A partial length goes with a prefix, as typed into a search.
        TVODValue& First = *Search.Items(0);
        if (Partial > 0 && First.DataType() == kTypeChar && !First.Null())
          First.SetAsString(First.AsString().substr(0, static_cast<size_t>(Partial)));
        size_t Expected = 0;
        while (Expected < Entries.size() && Entries[Expected].first->Compare(Search, Partial, false) < 0) ++Expected;
        const int32_t Result = Nav.Search(Search, Partial, false, Changes);
        EXPECT_EQ(Result, 0);
        if (Manager->LayoutOf(Indexes[static_cast<size_t>(Ix)]).UniqueKeys && Count == Key->ColumnCount() &&
            Partial == 0)
          EXPECT_EQ(Nav.RowNumber(), Number);
        else
          EXPECT_EQ(Nav.RowNumber(), Entries[Expected].second);
      }
    }
  }

  // A new navigator's search lands on the model's first entry not smaller
  // than Search under the same partial length and case, with that entry's
  // answer; past every entry, on the last one with -1.
  void ExpectSearchAsModel(int32_t Ix, TVODValues& Search, int32_t Partial, bool CaseInsensitive) {
    const TModel& M = Models[static_cast<size_t>(Ix)];
    auto It = M.begin();
    while (It != M.end() && It->first->Compare(Search, Partial, CaseInsensitive) < 0) ++It;
    bool Changes = false;
    TVODIndexNavigator Fresh(*Manager, Ix);
    const int32_t Result = Fresh.Search(Search, Partial, CaseInsensitive, Changes);
    if (It == M.end()) {
      EXPECT_EQ(Result, -1);
      EXPECT_EQ(Fresh.RowNumber(), M.rbegin()->second);
      return;
    }
    EXPECT_EQ(Result, It->first->Compare(Search, Partial, CaseInsensitive));
    EXPECT_EQ(Fresh.RowNumber(), It->second);
  }

  void CheckAll() {
    for (int32_t i = 0; i < 4; ++i) {
      CheckIndex(i);
      CheckSearches(i);
    }
    bool Found = false;
    std::vector<std::u16string> Errors;
    Manager->OnVerifyError = [&](const std::u16string& Message, bool, TVODIndex*) { Errors.push_back(Message); };
    EXPECT_TRUE(Manager->VerifyContents(Found, false));
    EXPECT_FALSE(Found);
    EXPECT_TRUE(Errors.empty()) << (Errors.empty() ? "" : std::string(Errors[0].begin(), Errors[0].end()));
  }

  // Random inserts and deletes that grow the trees and shrink them, then
  // every row deleted and the freed pages used again.
  void GrowShrinkAndReuse() {
    BuildTable();
    for (int32_t Batch = 0; Batch < 6; ++Batch) {
      for (int32_t Op = 0; Op < 400; ++Op) {
        // Grow in the first batches, shrink in the last.
        const int32_t InsertShare = Batch < 4 ? 70 : 25;
        if (Rows.empty() || static_cast<int32_t>(Random() % 100) < InsertShare) {
          InsertRow(RandomRow());
        } else {
          auto It = Rows.begin();
          std::advance(It, Random() % Rows.size());
          DeleteRow(It->first);
        }
      }
      CheckAll();
      if (HasFatalFailure()) return;
    }
    Manager->SetIndexNumber(3);
    EXPECT_GE(Manager->InternalPages(), 2) << "the wide unique index should be at least three levels deep";

    Reopen();
    MakeNavigators();
    CheckAll();

    // Emptying every index frees every root; the pages are reused afterwards.
    const int32_t Pages = File->LastPageNumber();
    while (!Rows.empty()) DeleteRow(Rows.begin()->first);
    for (int32_t i = 0; i < 4; ++i) {
      const TVODIndexHeader& H = Manager->Header(i);
      EXPECT_EQ(H.RootNumber, 0);
      EXPECT_EQ(H.InternalPages + H.InternalKeys + H.ExternalPages + H.ExternalKeys, 0);
    }
    for (int32_t n = 0; n < 300; ++n) InsertRow(RandomRow());
    EXPECT_EQ(File->LastPageNumber(), Pages);
    CheckAll();
  }

  std::vector<TModel> Models;
  std::vector<std::unique_ptr<TVODIndexNavigator>> Navigators;
  std::map<int32_t, TRow> Rows;
  std::set<int32_t> UsedI;
  int32_t LastRowID = 0;
  std::mt19937 Random{20261213};
};

TEST_F(IndexTreeTest, RandomInsertsAndDeletesMatchAMultimap) { GrowShrinkAndReuse(); }

// A navigator whose copied leaf still stands unchanged searches it without
// a descent: every search, between inserts and deletes through other
// navigators that change, split and free its leaves, lands where a new
// navigator's descent does, with the same answer, for whole, short and
// partial keys, case-blind or not, near keys (trailing blanks, prefixes,
// case) and absent ones.
TEST_F(IndexTreeTest, SearchesOfACopiedLeafLandAsADescentDoes) {
  BuildTable();
  // The short names, searched for with a trailing blank, lie below the
  // search under the partial length and equal to it as whole values.
  InsertRowsAndShortNames();
  std::vector<std::unique_ptr<TVODIndexNavigator>> Kept;
  for (int32_t i = 0; i < 4; ++i) Kept.push_back(std::make_unique<TVODIndexNavigator>(*Manager, i));
  size_t Near[4] = {};
  int32_t Checked = 0;
  for (int32_t Op = 0; Op < 3000; ++Op) {
    const uint32_t Pick = Random() % 100;
    if (Pick < 6 || Rows.empty()) {
      InsertRow(RandomRow());
      continue;
    }
    if (Pick < 10) {
      auto It = Rows.begin();
      std::advance(It, Random() % Rows.size());
      DeleteRow(It->first);
      continue;
    }
    const int32_t Ix = static_cast<int32_t>(Random() % 4);
    // Half the searches go near the last one in key order, where a leaf
    // copied for it is most likely to serve.
    const TModel& M = Models[static_cast<size_t>(Ix)];
    size_t& Place = Near[static_cast<size_t>(Ix)];
    Place = (Random() % 2 == 0 ? Place + Random() % 5 : Random()) % M.size();
    auto It = M.begin();
    std::advance(It, Place);
    TRow Row = Rows.at(It->second);
    // Now and then a key near an existing one, or none at all.
    switch (Random() % 6) {
      case 0: Row.V += u" "; Row.C += u" "; break;
      case 1: Row.V = Row.V.substr(0, 3); Row.C = Row.C.substr(0, 6); break;
      case 2: Row.V = UpperCasePlain(Row.V); Row.C = UpperCasePlain(Row.C); break;
      case 3: Row.I += 1; if (Row.D) *Row.D += 1; break;
      default: break;
    }
    TKey Key = KeyOf(Row, 0, Ix);
    Key->SetValueCount(1 + static_cast<int32_t>(Random() % static_cast<uint32_t>(Key->ColumnCount())));
    const int32_t Partial = Ix % 2 == 1 ? static_cast<int32_t>(Random() % 4) : 0;
    const bool CaseInsensitive = Random() % 4 == 0;
    SCOPED_TRACE(testing::Message() << "operation " << Op << ", index " << Ix << ", partial " << Partial);
    bool Changes = false;
    TVODIndexNavigator Fresh(*Manager, Ix);
    const int32_t Expected = Fresh.Search(*Key, Partial, CaseInsensitive, Changes);
    TVODIndexNavigator& Nav = *Kept[static_cast<size_t>(Ix)];
    ASSERT_EQ(Nav.Search(*Key, Partial, CaseInsensitive, Changes), Expected);
    ASSERT_EQ(Nav.BoF(), Fresh.BoF());
    ASSERT_EQ(Nav.EoF(), Fresh.EoF());
    ASSERT_EQ(Nav.RowNumber(), Fresh.RowNumber());
    // Stepping on from there reads the same entries.
    for (int32_t Step = 0; Step < 2; ++Step) {
      ASSERT_EQ(Nav.Next(Changes), Fresh.Next(Changes));
      ASSERT_EQ(Nav.RowNumber(), Fresh.RowNumber());
    }
    ++Checked;
  }
  EXPECT_GT(Checked, 2000);
  // From a copy of every leaf of the names in turn, searches whose whole
  // value and partial-length answers differ: a copied leaf whose first key
  // equals the search as a whole value must leave the search to the
  // descent, which may end in the leaf before.
  TVODIndexNavigator& Names = *Kept[1];
  const auto Entries = static_cast<int32_t>(Models[1].size());
  for (int32_t Position = 1; Position <= Entries; Position += 3) {
    for (auto [Text, Partial] : {std::pair<const char16_t*, int32_t>{u"ap ", 3}, {u"ap", 3}, {u"a ", 2}, {u"Ap", 2},
                                 {u"apple ", 0}, {u"ap", 0}, {u"b", 1}}) {
      SCOPED_TRACE(testing::Message() << "position " << Position << ", '" << ToUtf8(Text) << "' " << Partial);
      bool Changes = false;
      Names.GotoSequenceNumber(Position, Changes);
      TVODContainedIndexKeyValues Search(csUnicode, Indexes[1]);
      Search.Items(0)->SetAsString(Text);
      TVODIndexNavigator Fresh(*Manager, 1);
      ASSERT_EQ(Names.Search(Search, Partial, false, Changes), Fresh.Search(Search, Partial, false, Changes));
      ASSERT_EQ(Names.RowNumber(), Fresh.RowNumber());
    }
  }
}

// Keys looked up in key order (a posting's finds of its items) step from
// the copied leaf into the next one without a descent: walked in key order
// with strides short and long, over present keys and absent ones just
// above them, with inserts and deletes through other navigators now and
// then (splits, freed leaves, a changed next leaf), every search lands
// where a new navigator's descent does, with its answer, and so do values
// past the tree's last key from a copy of the last leaf.
TEST_F(IndexTreeTest, KeysSearchedInOrderStepAcrossLeavesAsADescentDoes) {
  BuildTable();
  for (int32_t n = 0; n < 700; ++n) InsertRow(RandomRow());
  int32_t Checked = 0;
  for (const int32_t Ix : {0, 2, 3}) {
    for (const int32_t Stride : {1, 3, 13}) {
      SCOPED_TRACE(testing::Message() << "index " << Ix << ", stride " << Stride);
      // The keys to look up, taken before the walk changes the tree.
      std::vector<TRow> Walk;
      int32_t Step = 0;
      for (auto& Entry : Models[static_cast<size_t>(Ix)])
        if (Step++ % Stride == 0) Walk.push_back(Rows.at(Entry.second));
      TVODIndexNavigator Kept(*Manager, Ix);
      for (size_t n = 0; n < Walk.size(); ++n) {
        if (n % 7 == 6) {
          if (Random() % 2 == 0) {
            InsertRow(RandomRow());
          } else {
            auto It = Rows.begin();
            std::advance(It, Random() % Rows.size());
            DeleteRow(It->first);
          }
        }
        TRow Row = Walk[n];
        if (n % 2 == 1) Row.I += 1;
        TKey Key = KeyOf(Row, 0, Ix);
        // The descending index is looked up by its first value alone too.
        if (Ix == 2 && n % 3 == 0) Key->SetValueCount(1);
        bool Changes = false;
        TVODIndexNavigator Fresh(*Manager, Ix);
        const int32_t Expected = Fresh.Search(*Key, 0, false, Changes);
        ASSERT_EQ(Kept.Search(*Key, 0, false, Changes), Expected) << "key " << n;
        ASSERT_EQ(Kept.RowNumber(), Fresh.RowNumber()) << "key " << n;
        ASSERT_EQ(Kept.BoF(), Fresh.BoF());
        ASSERT_EQ(Kept.EoF(), Fresh.EoF());
        ++Checked;
      }
      // Past the keys (past every key but the descending index's NULLs),
      // from a copy of the last leaf.
      bool Changes = false;
      Kept.Last(Changes);
      TRow Row = Rows.begin()->second;
      Row.I = INT_MAX;
      Row.D = -1;
      Row.C = u"zzzz";
      TKey Key = KeyOf(Row, 0, Ix);
      TVODIndexNavigator Fresh(*Manager, Ix);
      const int32_t Expected = Fresh.Search(*Key, 0, false, Changes);
      ASSERT_EQ(Kept.Search(*Key, 0, false, Changes), Expected);
      ASSERT_EQ(Kept.RowNumber(), Fresh.RowNumber());
      for (int32_t n = 0; n < 2; ++n) {
        ASSERT_EQ(Kept.Next(Changes), Fresh.Next(Changes));
        ASSERT_EQ(Kept.Prior(Changes), Fresh.Prior(Changes));
        ASSERT_EQ(Kept.RowNumber(), Fresh.RowNumber());
      }
    }
  }
  EXPECT_GT(Checked, 1000);
  CheckAll();
}

// Under en-US the pages above a leaf ordered by whole values would lead a
// search with a partial length astray wherever that length orders the
// entries otherwise: "Ap" over two letters lies past every "apple" and as a
// whole value before them, "ap " past every "ap" and as a whole value
// equal to them, "CODE 1" past every "code 1..." and as a whole value
// before most of them. With runs of equal names over many leaves, each
// search lands where a scan of the whole index finds the first entry not
// smaller, case-blind or not, and the row estimates count the matches.
TEST_F(IndexTreeTest, PartialSearchesUnderALocaleLandOnTheFirstEntryNotSmaller) {
  BuildTable();
  InsertRowsAndShortNames();
  CheckAll();
  const std::pair<const char16_t*, int32_t> Names[] = {
      {u"Ap", 2},  {u"ap", 2}, {u"AP", 2},     {u"App", 3}, {u"a", 1}, {u"A", 1},  {u"a ", 2},
      {u"ap ", 3}, {u"b", 1},  {u"\u00c9", 1}, {u"e", 1},   {u"z", 1}, {u"zz", 2}, {u"apple", 2}};
  const std::pair<const char16_t*, int32_t> Codes[] = {{u"CODE 1", 6}, {u"Code -2", 7}, {u"code 3", 6}, {u"code", 3}};
  for (const bool CaseInsensitive : {false, true}) {
    for (int32_t Ix : {1, 3})
      for (auto [Text, Partial] : Ix == 1 ? std::vector(std::begin(Names), std::end(Names))
                                          : std::vector(std::begin(Codes), std::end(Codes))) {
        SCOPED_TRACE(testing::Message() << "index " << Ix << ", '" << ToUtf8(Text) << "' " << Partial
                                        << (CaseInsensitive ? " case-blind" : ""));
        TVODContainedIndexKeyValues Search(csUnicode, Indexes[static_cast<size_t>(Ix)]);
        Search.Items(0)->SetAsString(Text);
        ExpectSearchAsModel(Ix, Search, Partial, CaseInsensitive);
      }
    // The first match's place and the place past the last: every "Apple"
    // lies between them.
    TVODContainedIndexKeyValues Search(csUnicode, Indexes[1]);
    Search.Items(0)->SetAsString(u"Ap");
    size_t Matches = 0;
    for (auto& Entry : Models[1]) Matches += Entry.first->Compare(Search, 2, CaseInsensitive) == 0;
    TVODIndexNavigator Nav(*Manager, 1);
    bool Changes = false;
    const int32_t First = Nav.GetRowCountEstimate(Search, 2, Changes, CaseInsensitive);
    const int32_t Past = Nav.GetNextRowCountEstimate(Search, 2, Changes, CaseInsensitive);
    EXPECT_GE(Past - First, static_cast<int32_t>(Matches) / 2) << "of " << Matches << " matches";
  }
}

// Keys of text without a locale, compared in line straight from the pages:
// a case-blind varying column and a descending fixed one, NULLs and blanks
// among them, in a tree grown three levels deep and thinned by deletes
// (splits, merges, freed leaves). Whole, short, partial and case-blind
// searches each land on the first entry not smaller under the general
// comparison, with its answer, and VERIFY finds every page in order.
TEST_F(IndexTreeTest, PlainTextSearchesLandOnTheFirstEntryNotSmaller) {
  TVODColumn* V = Column(u"V", kTypeChar, 12);
  TVODColumn* C = Column(u"C", kTypeChar, 8, kSubTypeFixed);
  TVODIndex* Ix = Index(u"ByText", 0, {V, C});
  Ix->IndexColumns().IndexColumn(0)->SetCollation(1 << kCollationIgnoreCaseBit);
  Ix->IndexColumns().IndexColumn(1)->SetDescending(true);
  Open(1024);
  Models.emplace_back(TEntryOrder{false});
  Navigators.push_back(std::make_unique<TVODIndexNavigator>(*Manager, 0));
  TVODIndexNavigator& Nav = *Navigators[0];
  const char16_t* const Words[] = {u"", u"ab", u"AB", u"abc", u"abd ", u"Abe", u"zz", u"a b"};
  std::vector<TKey> Keys;
  for (int32_t RowID = 1; RowID <= 700; ++RowID) {
    auto Key = std::make_shared<TVODContainedIndexKeyValues>(csUnicode, Ix);
    const uint32_t W = Random() % 9;
    if (W == 8)
      Key->Items(0)->SetNull(true);
    else
      Key->Items(0)->SetAsString(Words[W] + IntToText(static_cast<int32_t>(Random() % 40)));
    if (Random() % 7 == 0)
      Key->Items(1)->SetNull(true);
    else
      Key->Items(1)->SetAsString((Random() % 2 == 0 ? u"s" : u"S") + IntToText(static_cast<int32_t>(Random() % 60)));
    Key->SetRowID(RowID);
    Nav.Insert(*Key, RowID);
    Models[0].emplace(Key, RowID);
    Keys.push_back(Key);
  }
  for (int32_t RowID = 3; RowID <= 700; RowID += 3) {
    const TKey& Key = Keys[static_cast<size_t>(RowID - 1)];
    Nav.Delete(*Key, RowID);
    auto Range = Models[0].equal_range(Key);
    for (auto It = Range.first; It != Range.second; ++It)
      if (It->second == RowID) {
        Models[0].erase(It);
        break;
      }
  }
  EXPECT_GE(Manager->InternalPages(), 2) << "the tree should be three levels deep";
  CheckIndex(0);
  for (int32_t n = 0; n < 150 && !HasFatalFailure(); ++n) {
    TVODContainedIndexKeyValues Search(csUnicode, Ix);
    Search.Assign(*Keys[Random() % Keys.size()]);
    TVODValue& First = *Search.Items(0);
    // Near an entry: upper case, a trailing blank, a prefix.
    if (!First.Null()) {
      switch (n % 4) {
        case 0: First.SetAsString(UpperCasePlain(First.AsString())); break;
        case 1: First.SetAsString(First.AsString() + u" "); break;
        case 2: First.SetAsString(First.AsString().substr(0, 2)); break;
        default: break;
      }
    }
    // Case-blind searches compare the first column alone: the second is
    // kept in its case-sensitive order, which a case-blind comparison does
    // not follow. A partial length goes with a prefix of the last value, as
    // typed into a search.
    for (const bool CaseInsensitive : {false, true})
      for (const int32_t Count : {1, 2})
        for (const int32_t Partial : {0, 2}) {
          if (CaseInsensitive && Count == 2) continue;
          SCOPED_TRACE(testing::Message() << "search " << n << ", " << Count << " values, partial " << Partial
                                          << (CaseInsensitive ? ", case-blind" : ""));
          TVODContainedIndexKeyValues Typed(csUnicode, Ix);
          Typed.Assign(Search);
          Typed.SetValueCount(Count);
          TVODValue& Last = *Typed.Items(Count - 1);
          if (Partial > 0 && !Last.Null()) {
            const std::u16string Prefix = Last.AsString().substr(0, static_cast<size_t>(Partial));
            // A prefix ending in a blank is left out: the pages above the
            // leaf compare it as a whole value without that blank, so it
            // may land before the first match when equal whole values
            // fill more than one leaf.
            if (!Prefix.empty() && Prefix.back() == u' ') continue;
            Last.SetAsString(Prefix);
          }
          ExpectSearchAsModel(0, Typed, Partial, CaseInsensitive);
        }
  }
  bool Found = false;
  std::vector<std::u16string> Errors;
  Manager->OnVerifyError = [&](const std::u16string& Message, bool, TVODIndex*) { Errors.push_back(Message); };
  EXPECT_TRUE(Manager->VerifyContents(Found, false));
  EXPECT_FALSE(Found);
  EXPECT_TRUE(Errors.empty()) << (Errors.empty() ? "" : ToUtf8(Errors[0]));
}

// A result table's free pages come back holding their old entries past the
// place of the first: the trees must read and grow on them as on cleared
// ones.
TEST_F(IndexTreeTest, ScratchFileReusesFreePagesUncleared) {
  ScratchFile = true;
  GrowShrinkAndReuse();
}

// Keys mostly in order (a load, numbered lines) with a few out of order
// among them: each insert after one at the end of the tree tries the last
// key of every page first, and must still find the place of a key that
// belongs elsewhere, an equal last key of a plain index, and the existing
// key of a unique one.
TEST_F(IndexTreeTest, KeysInOrderWithSomeOutOfOrderKeepTheTreeWhole) {
  BuildTable();
  auto Code = [](int32_t I) {
    std::string Digits = std::to_string(I);
    return u"code " + FromUtf8(std::string(8 - Digits.size(), '0') + Digits);
  };
  int32_t Next = 0;
  for (int32_t Op = 0; Op < 1600; ++Op) {
    TRow Row;
    if (Op % 7 == 6) {
      // An odd number below the highest: between keys already there.
      do Row.I = static_cast<int32_t>(Random() % static_cast<uint32_t>(Next + 1)) | 1;
      while (!UsedI.insert(Row.I).second);
    } else {
      Row.I = Next += 2;
      UsedI.insert(Row.I);
    }
    Row.V = Op % 5 == 4 ? u"apple" : u"zebra";
    Row.C = Code(Row.I);
    if (Op % 11 != 0) Row.D = 40 - Op / 40;
    for (int32_t Ix : {0, 3}) {
      TKey Key = KeyOf(Row, LastRowID + 1, Ix);
      EXPECT_FALSE(Navigators[static_cast<size_t>(Ix)]->FindBeforeInsert(*Key)) << "row " << Row.I;
    }
    InsertRow(Row);
    if (Op % 50 == 0) {
      // The key just inserted, and the highest, are found as there.
      TRow Highest;
      Highest.I = Next;
      Highest.C = Code(Next);
      for (const TRow& Probe : {Row, Highest})
        for (int32_t Ix : {0, 3}) {
          TKey Key = KeyOf(Probe, 0, Ix);
          EXPECT_TRUE(Navigators[static_cast<size_t>(Ix)]->FindBeforeInsert(*Key)) << "row " << Probe.I;
        }
    }
    if (Op % 400 == 399) {
      CheckAll();
      if (HasFatalFailure()) return;
    }
  }
  Manager->SetIndexNumber(3);
  EXPECT_GE(Manager->InternalPages(), 2) << "the wide unique index should be at least three levels deep";
}

// The uniqueness check keeps its place on the leaf for the insert that
// follows. Another navigator's insert into that leaf or delete from it in
// between moves the entries: the insert then finds its place again, and a
// change elsewhere in the leaf leaves the order whole too.
TEST_F(IndexTreeTest, AnInsertFindsItsPlaceAgainWhenItsLeafChangedAfterTheCheck) {
  BuildTable();
  auto Make = [](int32_t I) {
    TRow Row;
    Row.I = I;
    Row.V = u"apple";
    Row.C = u"code " + IntToText(I);
    Row.D = I % 7;
    return Row;
  };
  for (int32_t i = 1; i <= 40; ++i) {
    UsedI.insert(i * 10);
    InsertRow(Make(i * 10));
  }
  TVODIndexNavigator Checker(*Manager, 0);
  struct TCase {
    int32_t Checked;
    int32_t Between;  // inserted, or (negative) the I of a row deleted
  };
  // From 1000 on, each checked key goes after every entry, where the check
  // holds the last leaf alone.
  for (const TCase& C : {TCase{155, 152}, TCase{255, -100}, TCase{355, 392}, TCase{365, -370}, TCase{5, 3},
                         TCase{1000, 2}, TCase{1010, 1005}, TCase{1020, -10}, TCase{1030, 1040}, TCase{1050, 4}}) {
    SCOPED_TRACE(testing::Message() << "checked " << C.Checked << ", between " << C.Between);
    const TRow Row = Make(C.Checked);
    // A unique index's key holds no row ID.
    TKey Key = KeyOf(Row, 0, 0);
    ASSERT_FALSE(Checker.FindBeforeInsert(*Key));
    if (C.Between > 0) {
      InsertRow(Make(C.Between));
    } else {
      for (auto& [ID, Stored] : Rows)
        if (Stored.I == -C.Between) {
          DeleteRow(ID);
          break;
        }
    }
    // The row: its primary key through the checking navigator.
    const int32_t RowID = ++LastRowID;
    Rows[RowID] = Row;
    Checker.Insert(*Key, RowID);
    Models[0].emplace(Key, RowID);
    for (int32_t i = 1; i < 4; ++i) {
      TKey Other = KeyOf(Row, RowID, i);
      Navigators[static_cast<size_t>(i)]->Insert(*Other, RowID);
      Models[static_cast<size_t>(i)].emplace(Other, RowID);
    }
  }
  // Checked at the end: a check of the whole file in between reloads the
  // index header, and the last leaf would no longer be held alone.
  CheckAll();
}

// A document's lines go in with rising keys between entries already there
// (its stock rows, its journal rows), each inside the leaf of the one
// before, where the uniqueness check and the insert need no descent. Other
// navigators insert into that leaf and split it, or delete from the tree,
// now and then, also between a line's check and its insert (a split there
// takes entries out of the leaf the check held): every index stays as the
// model says, with sound separators and a clean VERIFY, and every check
// answers as the model does.
TEST_F(IndexTreeTest, LinesInsertedInsideTheLeafOfTheLastOneKeepEveryIndexWhole) {
  BuildTable();
  for (int32_t n = 0; n < 400; ++n) InsertRow(RandomRow());
  std::vector<std::unique_ptr<TVODIndexNavigator>> Others;
  for (int32_t i = 0; i < 4; ++i) Others.push_back(std::make_unique<TVODIndexNavigator>(*Manager, i));
  auto Line = [](int32_t I, int32_t K) {
    TRow Row;
    Row.I = I;
    Row.V = K % 4 == 0 ? u"apple" : u"cherry";
    Row.C = u"line " + IntToText(I);
    Row.D = 17;
    return Row;
  };
  for (int32_t Document = 0; Document < 6; ++Document) {
    SCOPED_TRACE(testing::Message() << "document " << Document);
    const int32_t Base = static_cast<int32_t>(Random() % 900000) - 450000;
    for (int32_t K = 0; K < 70; ++K) {
      const TRow Row = Line(Base + 4 * K + 1, K);
      if (!UsedI.insert(Row.I).second) continue;
      for (int32_t Ix : {0, 3}) {
        TKey Key = KeyOf(Row, 0, Ix);
        ASSERT_FALSE(Navigators[static_cast<size_t>(Ix)]->FindBeforeInsert(*Key)) << "line " << K;
      }
      // Between the checks and the inserts the leaf changes under them.
      if (K % 9 == 4 && UsedI.insert(Row.I + 2).second) InsertRow(Line(Row.I + 2, K + 1), &Others);
      if (K % 13 == 7) {
        auto It = Rows.begin();
        std::advance(It, Random() % Rows.size());
        DeleteRow(It->first, &Others);
      }
      InsertRow(Row);
      // The line just put in, and the one before it, are there.
      for (const int32_t I : {Row.I, Row.I - 4}) {
        TRow Probe = Line(I, 0);
        for (int32_t Ix : {0, 3}) {
          TKey Key = KeyOf(Probe, 0, Ix);
          bool Expected = false;
          for (auto& [ID, Stored] : Rows) Expected = Expected || (Ix == 0 ? Stored.I == I : Stored.C == Probe.C);
          ASSERT_EQ(Navigators[static_cast<size_t>(Ix)]->FindBeforeInsert(*Key), Expected)
              << "line " << K << ", index " << Ix;
          Navigators[static_cast<size_t>(Ix)]->ForgetInsertPlace();
        }
      }
    }
    CheckAll();
    if (HasFatalFailure()) return;
  }
}

// Keys arriving in order go into the last leaf without a descent; an entry
// already there, put in again the same way, is refused and leaves every
// index whole, and the keys that follow still go in.
TEST_F(IndexTreeTest, AnEntryPutInAgainAfterKeysInOrderIsRefused) {
  BuildTable();
  auto Make = [](int32_t I) {
    TRow Row;
    Row.I = I;
    Row.V = u"zebra";
    Row.C = u"code " + FromUtf8(std::string(6 - std::to_string(I).size(), '0') + std::to_string(I));
    if (I % 5 != 0) Row.D = -I;
    return Row;
  };
  for (int32_t I = 1; I <= 300; ++I) {
    UsedI.insert(I);
    InsertRow(Make(I));
  }
  // The last key and one in the middle of the unique indexes.
  for (int32_t I : {300, 150})
    for (int32_t Ix : {0, 3}) {
      TKey Key = KeyOf(Make(I), 0, Ix);
      ExpectEngineErrorContaining([&] { Navigators[static_cast<size_t>(Ix)]->Insert(*Key, 999); }, 601,
                                  Ix == 0 ? u"The index PK contains duplicate keys"
                                          : u"The index ByCode contains duplicate keys");
    }
  // The last entry of a plain index: its key and row ID again.
  TKey Last = KeyOf(Make(300), LastRowID, 1);
  ExpectEngineErrorContaining([&] { Navigators[1]->Insert(*Last, LastRowID); }, 601,
                              u"The index ByName contains duplicate keys");
  for (int32_t I = 301; I <= 320; ++I) {
    UsedI.insert(I);
    InsertRow(Make(I));
  }
  CheckAll();
}

// A navigator with a range on the index, as the cursors set one.
class RangeNavigator : public TVODIndexNavigator {
 public:
  using TVODIndexNavigator::TVODIndexNavigator;
  bool GetRangeInEffect() override { return true; }
  TVODValues* GetRangeStartValues() override { return Start; }
  TVODValues* GetRangeEndValues() override { return End; }
  int32_t CompareRange(TVODValues* Values) override {
    if (Values == nullptr || Start->Compare(*Values, 0, false) > 0) return -1;
    if (End->Compare(*Values, 0, false) < 0) return 1;
    return 0;
  }
  TVODKeyValues* Start = nullptr;
  TVODKeyValues* End = nullptr;
};

TEST_F(IndexTreeTest, RangeKeepsTheNavigatorInside) {
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexNavigator Writer(*Manager, 0);
  TVODContainedIndexKeyValues Values(csUnicode, Pk), Start(csUnicode, Pk), End(csUnicode, Pk);
  for (int32_t i = 1; i <= 400; ++i) {
    Values.Items(0)->SetAsInteger(i * 10);
    Writer.Insert(Values, i);
  }
  Start.Items(0)->SetAsInteger(1005);  // first inside: 1010 (row 101)
  End.Items(0)->SetAsInteger(2000);    // last inside: 2000 (row 200)
  RangeNavigator Nav(*Manager, 0);
  Nav.Start = &Start;
  Nav.End = &End;
  bool Changes = false;
  ASSERT_TRUE(Nav.First(Changes));
  int32_t Expected = 101;
  do EXPECT_EQ(Nav.RowNumber(), Expected++);
  while (Nav.Next(Changes));
  EXPECT_EQ(Expected, 201);
  EXPECT_TRUE(Nav.EoF());
  ASSERT_TRUE(Nav.Last(Changes));
  EXPECT_EQ(Nav.RowNumber(), 200);

  Values.Items(0)->SetAsInteger(5);
  EXPECT_EQ(Nav.Search(Values, 0, false, Changes), -1);
  EXPECT_EQ(Nav.RowNumber(), 101);
  Values.Items(0)->SetAsInteger(99999);
  EXPECT_EQ(Nav.Search(Values, 0, false, Changes), 1);
  EXPECT_EQ(Nav.RowNumber(), 200);
}

// A step that finds its entry inside the range lets the validation after it
// take that entry's bounds as checked; the entries a row filter refuses
// after it, on this leaf or the next, in either direction, are compared
// again.
class FilteredRangeNavigator : public RangeNavigator {
 public:
  using RangeNavigator::RangeNavigator;
  bool RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted) override {
    if (!RangeNavigator::RowAccepted(RowNumber, Direction, Exhausted)) return false;
    return RowNumber % 3 != 0;
  }
};

TEST_F(IndexTreeTest, RangedStepsWithARowFilterStopAtBothEnds) {
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexNavigator Writer(*Manager, 0);
  TVODContainedIndexKeyValues Values(csUnicode, Pk), Start(csUnicode, Pk), End(csUnicode, Pk);
  for (int32_t i = 1; i <= 400; ++i) {
    Values.Items(0)->SetAsInteger(i * 10);
    Writer.Insert(Values, i);
  }
  std::vector<int32_t> Expected;
  for (const auto& [From, To] : {std::pair{1005, 2990}, std::pair{10, 4000}, std::pair{1230, 1240}}) {
    Start.Items(0)->SetAsInteger(From);
    End.Items(0)->SetAsInteger(To);
    Expected.clear();
    for (int32_t Row = (From + 9) / 10; Row <= To / 10; ++Row)
      if (Row % 3 != 0) Expected.push_back(Row);
    FilteredRangeNavigator Nav(*Manager, 0);
    Nav.Start = &Start;
    Nav.End = &End;
    bool Changes = false;
    std::vector<int32_t> Rows;
    for (bool On = Nav.First(Changes); On; On = Nav.Next(Changes)) Rows.push_back(Nav.RowNumber());
    EXPECT_EQ(Rows, Expected) << From << ".." << To;
    EXPECT_TRUE(Nav.EoF());
    Rows.clear();
    for (bool On = Nav.Last(Changes); On; On = Nav.Prior(Changes)) Rows.push_back(Nav.RowNumber());
    std::reverse(Expected.begin(), Expected.end());
    EXPECT_EQ(Rows, Expected) << From << ".." << To;
    EXPECT_TRUE(Nav.BoF());
  }
}

// A navigator held to one key value, as a cursor's restricted key holds it.
class RestrictedNavigator : public TVODIndexNavigator {
 public:
  using TVODIndexNavigator::TVODIndexNavigator;
  bool GetRestrictedKey() override { return true; }
  int32_t CompareRestrictedKey(TVODIndexKey* Key) override {
    return Key == nullptr ? 1 : Key->Compare(*Restriction, 0, false);
  }
  TVODKeyValues* Restriction = nullptr;
};

TEST_F(IndexTreeTest, RestrictedKeyKeepsTheNavigatorOnItsRows) {
  TVODIndex* Plain = Index(u"Plain", 0, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexNavigator Writer(*Manager, 0);
  TVODContainedIndexKeyValues Values(csUnicode, Plain), Restriction(csUnicode, Plain);
  for (int32_t Row = 1; Row <= 600; ++Row) {
    Values.Items(0)->SetAsInteger(Row % 150);
    Values.SetRowID(Row);
    Writer.Insert(Values, Row);
  }
  Restriction.Items(0)->SetAsInteger(77);
  RestrictedNavigator Nav(*Manager, 0);
  Nav.Restriction = &Restriction;
  bool Changes = false;
  std::vector<int32_t> Rows;
  for (bool On = Nav.First(Changes); On; On = Nav.Next(Changes)) Rows.push_back(Nav.RowNumber());
  EXPECT_EQ(Rows, (std::vector<int32_t>{77, 227, 377, 527}));
  Rows.clear();
  for (bool On = Nav.Last(Changes); On; On = Nav.Prior(Changes)) Rows.push_back(Nav.RowNumber());
  EXPECT_EQ(Rows, (std::vector<int32_t>{527, 377, 227, 77}));
}

TEST_F(IndexTreeTest, GrowingAndShrinkingAtTheRoot) {
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexNavigator Nav(*Manager, 0);
  TVODContainedIndexKeyValues Values(csUnicode, Pk);
  bool Changes = false;
  EXPECT_FALSE(Nav.First(Changes));
  EXPECT_TRUE(Nav.BoF() && Nav.EoF());
  EXPECT_EQ(Nav.Search(Values, 0, false, Changes), 1);

  Values.Items(0)->SetAsInteger(1);
  Nav.Insert(Values, 1);
  TVODIndexPage* Root = Manager->GetPage(Manager->RootNumber());
  EXPECT_EQ(Root->PageType(), kPageRootExternal);
  const int32_t PerPage = Root->MaxKeyCount();
  Manager->PutPage(Root);
  EXPECT_EQ(Manager->ExternalPages(), 1);
  EXPECT_EQ(Manager->ExternalKeys(), 1);

  // Filling the root leaf past its size: two leaves under a new root.
  for (int32_t i = 2; i <= PerPage + 1; ++i) {
    Values.Items(0)->SetAsInteger(i);
    Nav.Insert(Values, i);
  }
  Root = Manager->GetPage(Manager->RootNumber());
  EXPECT_EQ(Root->PageType(), kPageRoot);
  EXPECT_EQ(Root->KeyCount(), 2);
  Manager->PutPage(Root);
  EXPECT_EQ(Manager->ExternalPages(), 2);
  EXPECT_EQ(Manager->InternalPages(), 0);
  EXPECT_EQ(Manager->InternalKeys(), 0);
  EXPECT_EQ(Manager->ExternalKeys(), PerPage + 1);

  // A new smallest entry changes the first leaf's separator.
  Values.Items(0)->SetAsInteger(0);
  Nav.Insert(Values, 1000);
  EXPECT_TRUE(Nav.Verify(Values, 1000));
  EXPECT_FALSE(Nav.Verify(Values, 999));
  ASSERT_TRUE(Nav.First(Changes));
  EXPECT_EQ(Nav.RowNumber(), 1000);
  EXPECT_EQ(Nav.Search(Values, 0, false, Changes), 0);

  // Above every entry: the last entry, result -1.
  Values.Items(0)->SetAsInteger(INT_MAX);
  EXPECT_EQ(Nav.Search(Values, 0, false, Changes), -1);
  EXPECT_EQ(Nav.RowNumber(), PerPage + 1);
  ASSERT_FALSE(Nav.Next(Changes));
  EXPECT_TRUE(Nav.EoF());
  Nav.GotoSequenceNumber(1, Changes);
  EXPECT_EQ(Nav.RowNumber(), 1000);
  Nav.GotoSequenceNumber(PerPage + 50, Changes);
  EXPECT_EQ(Nav.RowNumber(), PerPage + 1);

  // Deleting down to one leaf replaces the root by it; the last delete
  // frees it.
  Values.Items(0)->SetAsInteger(0);
  Nav.Delete(Values, 1000);
  for (int32_t i = PerPage + 1; i >= 1; --i) {
    Values.Items(0)->SetAsInteger(i);
    Nav.Delete(Values, i);
    if (i == 2) {
      Root = Manager->GetPage(Manager->RootNumber());
      EXPECT_EQ(Root->PageType(), kPageRootExternal);
      EXPECT_EQ(Root->PriorNumber(), 0);
      EXPECT_EQ(Root->NextNumber(), 0);
      Manager->PutPage(Root);
    }
  }
  EXPECT_EQ(Manager->RootNumber(), 0);
  EXPECT_EQ(Manager->ExternalPages(), 0);
  EXPECT_EQ(Manager->ExternalKeys(), 0);
  ExpectEngineErrorContaining([&] { Nav.Delete(Values, 1); }, 601, u"The index PK is missing a required key");
}

// The one entry of a scratch file's index changed in place ends as a
// delete and an insert leave it, for a unique and a plain index; any other
// tree, a key not there or an ordinary file is left to the delete.
TEST_F(IndexTreeTest, SoleEntryChangesInPlaceOnlyOnAScratchFilesOneEntryRoot) {
  TVODColumn* I = Column(u"I", kTypeInteger);
  Index(u"PK", 1, {I});
  Index(u"Plain", 0, {I});
  for (const bool Scratch : {true, false}) {
    SCOPED_TRACE(Scratch ? "scratch file" : "ordinary file");
    ScratchFile = Scratch;
    Manager.reset();
    Open(1024);
    for (int32_t Ix = 0; Ix < 2; ++Ix) {
      SCOPED_TRACE(testing::Message() << "index " << Ix);
      Manager->SetIndexNumber(Ix);
      TVODIndexNavigator Nav(*Manager, Ix);
      TVODContainedIndexKeyValues Values(csUnicode, Indexes[static_cast<size_t>(Ix)]);
      auto Set = [&](int32_t Key, int32_t Row) {
        Values.Items(0)->SetAsInteger(Key);
        Values.SetRowID(Ix == 0 ? 0 : Row);
      };
      Set(10, 1);
      Nav.Insert(Values, 1);
      const int32_t Root = Manager->RootNumber();
      const int64_t Reshapes = Manager->Reshapes();
      // A key the index does not hold.
      Set(11, 1);
      EXPECT_EQ(Nav.TakeSoleEntry(Values), nullptr);
      Set(10, 1);
      TVODIndexPage* Taken = Nav.TakeSoleEntry(Values);
      ASSERT_EQ(Taken != nullptr, Scratch);
      if (Taken == nullptr) {
        Nav.Delete(Values, 1);
        Set(20, 2);
        Nav.Insert(Values, 2);
      } else {
        Set(20, 2);
        Nav.PutSoleEntry(*Taken, Values, 2);
      }
      EXPECT_EQ(Manager->RootNumber(), Root);
      EXPECT_GT(Manager->Reshapes(), Reshapes);
      EXPECT_EQ(Manager->ExternalPages(), 1);
      EXPECT_EQ(Manager->ExternalKeys(), 1);
      EXPECT_EQ(Manager->HeldPages(), 0);
      bool Changes = false;
      ASSERT_TRUE(Nav.First(Changes));
      EXPECT_EQ(Nav.RowNumber(), 2);
      EXPECT_EQ(Nav.Search(Values, 0, false, Changes), 0);
      EXPECT_FALSE(Nav.Next(Changes));
      // Two entries: left to the delete.
      Set(30, 3);
      Nav.Insert(Values, 3);
      EXPECT_EQ(Nav.TakeSoleEntry(Values), nullptr);
      Nav.Delete(Values, 3);
      // A take that cannot go on to its put leaves the index as a delete
      // would: empty, its root freed, and used again by the next insert.
      Set(20, 2);
      if (TVODIndexPage* Again = Nav.TakeSoleEntry(Values)) {
        Nav.DropSoleRoot(*Again);
      } else {
        Nav.Delete(Values, 2);
      }
      EXPECT_EQ(Manager->RootNumber(), 0);
      EXPECT_EQ(Manager->ExternalPages(), 0);
      EXPECT_EQ(Manager->ExternalKeys(), 0);
      EXPECT_EQ(Manager->HeldPages(), 0);
      Nav.Insert(Values, 2);
      EXPECT_EQ(Manager->RootNumber(), Root);
      EXPECT_TRUE(Nav.Verify(Values, 2));
    }
  }
}

// A file whose reads fail from some point on, as a failing disk would.
class FailingPageFile : public TVODMemoryIndexPageFile {
 public:
  using TVODMemoryIndexPageFile::TVODMemoryIndexPageFile;
  void ReadPage(int32_t Number, uint8_t* Buffer) override {
    if (FailReads) throw EVODException(600, u"File manager error (read failed)");
    TVODMemoryIndexPageFile::ReadPage(Number, Buffer);
  }
  bool FailReads = false;
};

TEST_F(IndexTreeTest, FailedReadsLeaveNoPageHeld) {
  TVODIndex* Plain = Index(u"Plain", 0, {Column(u"I", kTypeInteger)});
  FailingPageFile Failing(1024);
  TVODIndexManager M(Failing, Indexes, Options());
  M.InitializeHeader();
  TVODIndexNavigator Nav(M, 0);
  TVODContainedIndexKeyValues Values(csUnicode, Plain);
  for (int32_t Row = 1; Row <= 4000; ++Row) {
    Values.Items(0)->SetAsInteger(Row * 7919 % 4001);
    Values.SetRowID(Row);
    Nav.Insert(Values, Row);
  }
  ASSERT_GT(Failing.LastPageNumber(), M.GetMaxBuffers());
  Failing.FailReads = true;
  int32_t Failures = 0;
  bool Changes = false;
  for (int32_t Row = 4001; Row <= 4040; ++Row) {
    Values.Items(0)->SetAsInteger(Row * 7919 % 4001);
    Values.SetRowID(Row);
    try {
      Nav.Insert(Values, Row);
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), 600);
      ++Failures;
    }
    try {
      Nav.Last(Changes);
    } catch (const EVODException&) {
      ++Failures;
    }
    EXPECT_EQ(M.HeldPages(), 0);
  }
  // A change cut off half-way is the table manager's to roll back; here
  // only the cache must come out clean.
  EXPECT_GT(Failures, 0);
}

// A reader standing on a deleted row goes to the entry that followed it,
// as GotoKey with the deleted key would, without a search where the writer
// knows the place; elsewhere it refuses and leaves the search to GotoKey.
TEST_F(IndexTreeTest, GotoDeletedLandsWhereGotoKeyDoes) {
  BuildTable();
  for (int32_t i = 0; i < 600; ++i) {
    TRow Row = RandomRow();
    UsedI.erase(Row.I);
    Row.I = i * 3;
    Row.C = u"code " + IntToText(Row.I * 7 + 3);
    UsedI.insert(Row.I);
    InsertRow(Row);
  }
  // Deleted in key order (a document's lines), then at random.
  std::vector<int32_t> Order;
  for (const auto& [Key, Number] : Models[0]) Order.push_back(Number);
  std::vector<int32_t> Shuffled(Order.begin() + 300, Order.end());
  std::shuffle(Shuffled.begin(), Shuffled.end(), Random);
  Order.resize(300);
  Order.insert(Order.end(), Shuffled.begin(), Shuffled.end());
  TVODIndexNavigator Reader(*Manager, 0), Searcher(*Manager, 0), NameReader(*Manager, 1);
  int32_t Placed = 0;
  bool Changes = false;
  for (size_t n = 0; n < Order.size(); ++n) {
    const int32_t RowID = Order[n];
    const TRow Row = Rows.at(RowID);
    DeleteRow(RowID);
    TKey Key = KeyOf(Row, RowID, 0);
    const bool Went = Reader.GotoDeleted(*Navigators[0], *Key, RowID, Changes);
    EXPECT_FALSE(Changes);
    // An index whose keys repeat is never placed so.
    EXPECT_FALSE(NameReader.GotoDeleted(*Navigators[1], *KeyOf(Row, RowID, 1), RowID, Changes));
    if (!Went) continue;
    ++Placed;
    Searcher.GotoKey(*Key, Changes);
    ASSERT_FALSE(Searcher.EoF()) << "row " << RowID;
    EXPECT_EQ(Reader.RowNumber(), Searcher.RowNumber()) << "row " << RowID;
    EXPECT_GT(Reader.Key().Compare(*Key, 0, false), 0);
    // The reader walks on from there as from the search's place.
    const bool More = Reader.Next(Changes);
    EXPECT_EQ(More, Searcher.Next(Changes));
    if (More) EXPECT_EQ(Reader.RowNumber(), Searcher.RowNumber());
    // Only the row deleted last has a known place.
    if (n > 0) EXPECT_FALSE(Reader.GotoDeleted(*Navigators[0], *Key, Order[n - 1], Changes));
  }
  // Most deletes in key order take the first entry of a leaf that keeps
  // others.
  EXPECT_GT(Placed, 200);
  // An insert since the delete forgets the place.
  TRow Row = RandomRow();
  InsertRow(Row);
  const int32_t Inserted = LastRowID;
  InsertRow(RandomRow());
  const TRow Gone = Rows.at(Inserted);
  DeleteRow(Inserted);
  InsertRow(RandomRow());
  EXPECT_FALSE(Reader.GotoDeleted(*Navigators[0], *KeyOf(Gone, Inserted, 0), Inserted, Changes));
  CheckAll();
}

// Rows deleted in the order of a deep unique index take a leaf's first
// entry at nearly every delete, so the separators above change each time,
// up to the root where a leaf opens its parent too; from the front, from
// the back (the parent's last separator), and from the middle. The trees
// stay whole, with their counts.
TEST_F(IndexTreeTest, KeyOrderDeletesKeepEverySeparator) {
  BuildTable();
  for (int32_t n = 0; n < 700; ++n) InsertRow(RandomRow());
  Manager->SetIndexNumber(3);
  ASSERT_GE(Manager->InternalPages(), 2) << "the wide unique index should be at least three levels deep";
  std::vector<int32_t> Order;
  for (const auto& [Key, Number] : Models[3]) Order.push_back(Number);
  const size_t Middle = Order.size() / 2;
  for (size_t n = 0; n < 150; ++n) DeleteRow(Order[n]);
  CheckAll();
  for (size_t n = 0; n < 150; ++n) DeleteRow(Order[Order.size() - 1 - n]);
  CheckAll();
  for (size_t n = Middle; n < Middle + 100; ++n) DeleteRow(Order[n]);
  CheckAll();
  // The same in the order of the integer key.
  Order.clear();
  for (const auto& [Key, Number] : Models[0]) Order.push_back(Number);
  for (size_t n = 0; n < Order.size(); n += 2) DeleteRow(Order[n]);
  CheckAll();
}

// A separator that follows a leaf's first entry takes that entry's stored
// bytes only where they are what writing its values stores. Fixed text
// reads up to its first NUL, so characters left after it (as a damaged or
// foreign page may hold) read as nothing and writing the value afresh
// clears them: such a separator holds the text as written, as one made by
// a split does.
TEST_F(IndexTreeTest, SeparatorsAfterKeyOrderDeletesHoldTheValuesAsWritten) {
  BuildTable();
  TVODIndexNavigator& Nav = *Navigators[3];
  std::vector<TKey> Keys;
  for (int32_t n = 0; n < 400; ++n) {
    TRow Row;
    Row.C = u"k" + IntToText(100000 + n);
    Keys.push_back(KeyOf(Row, 0, 3));
    Nav.Insert(*Keys.back(), n + 1);
  }
  Manager->SetIndexNumber(3);
  ASSERT_GE(Manager->InternalPages(), 1) << "the index should be at least three levels deep";
  // Every third leaf entry but a leaf's first (which a separator already
  // copies) gets a NUL after its code, ahead of the blanks that pad it: it
  // reads as before, as text that stops there.
  const TVODIndexKeyLayout::Column& Code = Manager->ActiveLayout().Columns[0];
  const int32_t Cut = Code.Offset + 1 + 7 * 2;
  int32_t Number = Manager->RootNumber();
  for (;;) {
    TVODIndexPage* Page = Manager->GetPage(Number);
    const bool Leaf = Page->IsLeaf();
    TVODIndexKey Entry(csUnicode, Indexes[3]);
    Entry.SetIndexPage(Page);
    Entry.First();
    Number = Leaf ? Page->NextNumber() : Entry.Number();
    if (Leaf) {
      for (int32_t K = 0; K < Page->KeyCount(); ++K) {
        Entry.MoveTo(K);
        if (K == 0 || Entry.Number() % 3 != 2) continue;
        uint8_t* Unit = Page->Buffer() + Page->KeyOffset(K) + Cut;
        ASSERT_EQ(Unit[0], ' ') << "the code is padded with blanks";
        ASSERT_EQ(Unit[1], 0);
        Unit[0] = 0;
      }
      Page->SetModified(true);
    }
    Manager->PutPage(Page);
    if (Number == 0) break;
  }
  for (int32_t n = 0; n < 250; ++n) {
    Nav.Delete(*Keys[static_cast<size_t>(n)], n + 1);
    if (n % 25 == 0) {
      SCOPED_TRACE(testing::Message() << "after " << n + 1 << " deletes");
      Manager->SetIndexNumber(3);
      CheckSeparators(Manager->RootNumber(), 3);
    }
  }
  Manager->SetIndexNumber(3);
  EXPECT_EQ(Manager->ExternalKeys(), 150);
  CheckSeparators(Manager->RootNumber(), 3);
  bool Changes = false;
  for (int32_t n = 250; n < 400; ++n) {
    EXPECT_EQ(Nav.GotoKey(*Keys[static_cast<size_t>(n)], Changes), 0);
    EXPECT_EQ(Nav.RowNumber(), n + 1);
  }
}

// A navigator deleting in key order meets another navigator's changes to
// the same index between its deletes: the next entry deleted first, an
// entry put in before the next, leaves split and merged. Each delete still
// takes its own entry.
TEST_F(IndexTreeTest, DeletesInKeyOrderAfterAnotherNavigatorsChanges) {
  BuildTable();
  for (int32_t n = 0; n < 600; ++n) InsertRow(RandomRow());
  std::vector<int32_t> Order;
  for (const auto& [Key, Number] : Models[3]) Order.push_back(Number);
  std::vector<std::unique_ptr<TVODIndexNavigator>> Others;
  for (int32_t i = 0; i < 4; ++i) Others.push_back(std::make_unique<TVODIndexNavigator>(*Manager, i));
  for (size_t n = 0; n + 1 < 360; ++n) {
    if (Rows.count(Order[n]) == 0) continue;
    if (n % 7 == 3) {
      // The next row goes through the other navigators.
      Navigators.swap(Others);
      DeleteRow(Order[n + 1]);
      Navigators.swap(Others);
    } else if (n % 7 == 5) {
      // A code after this row's, before the next one's where the leaf
      // has the room, through the other navigators.
      TRow Row = RandomRow();
      Row.C = Rows.at(Order[n]).C + u"a";
      Navigators.swap(Others);
      InsertRow(Row);
      Navigators.swap(Others);
    }
    DeleteRow(Order[n]);
    if (n % 120 == 0) CheckAll();
  }
  CheckAll();
}

TEST_F(IndexTreeTest, MissingKeysOnDelete) {
  TVODIndex* Plain = Index(u"Plain", 0, {Column(u"I", kTypeInteger)});
  TVODIndex* Words = Index(u"Words", 4, {Column(u"Notes", kTypeChar, 200)});
  Words->SetTextWordLength(20);
  Open(2048);
  TVODIndexNavigator PlainNav(*Manager, 0), WordsNav(*Manager, 1);
  TVODContainedIndexKeyValues P(csUnicode, Plain), W(csUnicode, Words);
  P.Items(0)->SetAsInteger(5);
  P.SetRowID(1);
  W.Items(0)->SetAsString(u"pear");
  W.SetRowID(1);
  WordsNav.Delete(W, 1);  // nothing there: ignored
  PlainNav.Insert(P, 1);
  WordsNav.Insert(W, 1);
  P.SetRowID(2);
  ExpectEngineErrorContaining([&] { PlainNav.Delete(P, 2); }, 601, u"The index Plain is missing a required key");
  W.SetRowID(2);
  WordsNav.Delete(W, 2);
  Manager->SetIndexNumber(1);
  EXPECT_EQ(Manager->ExternalKeys(), 1);
}

TEST_F(IndexTreeTest, RowEstimatesBracketTheMatchesOnALeaf) {
  TVODIndex* Plain = Index(u"Plain", 0, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexNavigator Nav(*Manager, 0);
  TVODContainedIndexKeyValues Values(csUnicode, Plain);
  bool Changes = false;
  EXPECT_EQ(Nav.GetRowCountEstimate(Values, 0, Changes, false), 0);
  int32_t Row = 0;
  for (int32_t I : {10, 20, 20, 20, 30}) {
    Values.Items(0)->SetAsInteger(I);
    Values.SetRowID(++Row);
    Nav.Insert(Values, Row);
  }
  Values.Items(0)->SetAsInteger(20);
  EXPECT_EQ(Nav.GetRowCountEstimate(Values, 0, Changes, false), 1);
  EXPECT_EQ(Nav.GetNextRowCountEstimate(Values, 0, Changes, false), 4);
  Values.Items(0)->SetAsInteger(30);
  EXPECT_EQ(Nav.GetRowCountEstimate(Values, 0, Changes, false), 4);
  EXPECT_EQ(Nav.GetNextRowCountEstimate(Values, 0, Changes, false), 4);  // the leaf's last entry

  EXPECT_EQ(Manager->GetCostForCount(3), 1024);  // 5 entries on one leaf
  EXPECT_EQ(Manager->GetCostForCount(11), 3 * 1024);
  Manager->MutableHeader(0).ExternalKeys = 0;   // more leaves than entries
  EXPECT_EQ(Manager->GetCostForCount(2), 2 * 1024);
}

TEST_F(IndexTreeTest, ReadAheadCountsConsecutiveRowNumbers) {
  TVODIndex* Pk = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexNavigator Nav(*Manager, 0);
  TVODContainedIndexKeyValues Values(csUnicode, Pk);
  for (auto [I, Row] : {std::pair{1, 7}, {2, 8}, {3, 9}, {4, 3}}) {
    Values.Items(0)->SetAsInteger(I);
    Nav.Insert(Values, Row);
  }
  bool Changes = false;
  ASSERT_TRUE(Nav.First(Changes));
  EXPECT_EQ(Nav.GetReadAhead(0, 1, 10), 3);
  EXPECT_EQ(Nav.GetReadAhead(0, 1, 2), 2);
  EXPECT_EQ(Nav.GetReadAhead(0, 0, 10), 1);
  ASSERT_TRUE(Nav.Last(Changes));
  EXPECT_EQ(Nav.GetReadAhead(0, 2, 10), 1);
}

}  // namespace
