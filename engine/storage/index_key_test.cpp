// Key bytes, key order and walking the entries of one page.

#include <string>
#include <vector>

#include "engine/foundation/sparse_bitmap.h"
#include "engine/storage/index_test_support.h"

namespace {

std::vector<uint8_t> Le(std::initializer_list<int64_t> Values, int Width) {
  std::vector<uint8_t> Bytes;
  for (int64_t V : Values)
    for (int i = 0; i < Width; ++i) Bytes.push_back(static_cast<uint8_t>(V >> (8 * i)));
  return Bytes;
}

std::vector<uint8_t> Slice(const uint8_t* P, int32_t Offset, int32_t Count) {
  return std::vector<uint8_t>(P + Offset, P + Offset + Count);
}

class IndexKeyTest : public IndexFixture {};

// A small leaf whose bytes are laid out by hand: key 10 with rows 3 and 7,
// key 20 with row 5.
TEST_F(IndexKeyTest, LeafOfAPlainIndexHasKeyEntriesThenRowEntries) {
  TVODIndex* Ix = Index(u"ByI", 0, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODContainedIndexKeyValues Values(csUnicode, Ix);
  TVODIndexKey Key(csUnicode, Ix);
  for (auto [I, Row] : {std::pair{10, 7}, {20, 5}, {10, 3}}) {
    Values.Items(0)->SetAsInteger(I);
    Values.SetRowID(Row);
    Page->InsertKey(Values, Row, Key);
  }
  Page->Save();
  const uint8_t* P = Page->Buffer();
  EXPECT_EQ(I32(P), 0);
  EXPECT_EQ(P[4], 2);
  EXPECT_EQ(I32(P + 5), 0);
  EXPECT_EQ(U16(P + 9), 2);
  std::vector<uint8_t> Key0{1, 10, 0, 0, 0, 2, 0}, Key1{1, 20, 0, 0, 0, 1, 0};
  EXPECT_EQ(Slice(P, 11, 7), Key0);
  EXPECT_EQ(Slice(P, 18, 7), Key1);
  EXPECT_EQ(Slice(P, 25, 24), Le({3, 3, 7, 7, 5, 5}, 4));
  EXPECT_EQ(Page->TotalPageSize(), 49);
  EXPECT_EQ(Manager->ExternalKeys(), 3);
  Manager->PutPage(Page);
}

TEST_F(IndexKeyTest, UniqueEntryIsKeyAndNumber) {
  TVODIndex* Ix = Index(u"PK", 1, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODContainedIndexKeyValues Values(csUnicode, Ix);
  TVODIndexKey Key(csUnicode, Ix);
  Values.Items(0)->SetAsInteger(10);
  Page->InsertKey(Values, 42, Key);
  EXPECT_EQ(Page->KeyStreamSize(), 9);
  EXPECT_EQ(Page->TotalPageSize(), 20);
  std::vector<uint8_t> Entry{1, 10, 0, 0, 0, 42, 0, 0, 0};
  EXPECT_EQ(Slice(Page->Buffer(), 11, 9), Entry);
  Manager->PutPage(Page);
}

// Slots written from outside values: text cut to the length (no error),
// fixed text zero-padded, decimals at the column's scale, NULL as flag 0.
TEST_F(IndexKeyTest, SlotBytes) {
  TVODColumn* V = Column(u"V", kTypeChar, 5);
  TVODColumn* C = Column(u"C", kTypeChar, 5, kSubTypeFixed);
  TVODColumn* D = Column(u"D", kTypeDecimal);
  D->SetScale(2);
  TVODColumn* N = Column(u"N", kTypeInteger);
  TVODIndex* Ix = Index(u"Ix", 1, {V, C, D, N});
  Open(1024);
  ASSERT_EQ(Manager->ActiveLayout().KeySize, 13 + 11 + 9 + 5);

  TVODContainedValue Text(csUnicode), Fixed(csUnicode), Dec(csUnicode), Null(csUnicode);
  Text.SetDataType(kTypeChar);
  Text.SetAsString(u"ABCDEFGH");
  Fixed.SetDataType(kTypeChar);
  Fixed.SetAsString(u"XYZ");
  Dec.SetDataType(kTypeFloat);
  Dec.SetAsDouble(1.236);
  Null.SetDataType(kTypeInteger);
  Null.SetAsInteger(7);
  Null.SetNull(true);
  TVODIndexKeyValues Values(csUnicode, Ix);
  for (TVODValue* Item : {&Text, &Fixed, &Dec, &Null}) Values.Add(Item);

  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODIndexKey Key(csUnicode, Ix);
  Page->InsertKey(Values, 1, Key);
  const uint8_t* P = Page->Buffer() + 11;
  std::vector<uint8_t> VarSlot{1, 5, 0, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0};
  std::vector<uint8_t> FixedSlot{1, 'X', 0, 'Y', 0, 'Z', 0, 0, 0, 0, 0};
  EXPECT_EQ(Slice(P, 0, 13), VarSlot);
  EXPECT_EQ(Slice(P, 13, 11), FixedSlot);
  EXPECT_EQ(P[24], 1);
  EXPECT_EQ(Slice(P, 25, 8), Le({12400}, 8));
  EXPECT_EQ(P[33], 0);
  // Read back through the key's own values.
  Key.First();
  EXPECT_EQ(Key.Items(0)->AsString(), u"ABCDE");
  EXPECT_EQ(Key.Items(0)->Length(), 5);
  EXPECT_EQ(Key.Items(1)->AsString(), u"XYZ");
  EXPECT_EQ(Key.Items(2)->AsCurrency().Raw(), 12400);
  EXPECT_TRUE(Key.Items(3)->Null());
  EXPECT_TRUE(Key.AnyNull(4));
  EXPECT_FALSE(Key.AllNull(4));
  EXPECT_TRUE(Key.AllNull(0));
  Manager->PutPage(Page);
}

// One key on a page compared with search values, as every page search does.
class KeyOrderTest : public IndexKeyTest {
 protected:
  // A key of one column of the given type holding Stored (NULL when empty).
  void Build(int32_t DataType, int32_t Length, int32_t SubType, bool Descending) {
    TVODColumn* A = Column(u"A", DataType, Length, SubType);
    TVODColumn* B = Column(u"B", kTypeInteger);
    Ix = Index(u"Ix", 0, {A, B});
    Ix->IndexColumns().IndexColumn(0)->SetDescending(Descending);
    Open(2048);
    Page = Manager->GetNextFreePage(kPageExternal);
    Key = std::make_unique<TVODIndexKey>(csUnicode, Ix);
    Search = std::make_unique<TVODContainedIndexKeyValues>(csUnicode, Ix);
  }
  void Store(const Variant& A, int32_t B) {
    TVODContainedIndexKeyValues Values(csUnicode, Ix);
    Values.Items(0)->SetAsVariant(A);
    Values.Items(1)->SetAsInteger(B);
    Values.SetRowID(1);
    Page->InsertKey(Values, 1, *Key);
    Key->First();
  }
  // The answer of a page search's probe, which reads the search values
  // once, is checked against the plain comparison every time.
  int32_t CompareWith(const Variant& A, int32_t Count = 1, int32_t PartialLength = 0, bool CaseInsensitive = false) {
    Search->SetValueCount(2);
    Search->Items(0)->SetAsVariant(A);
    Search->Items(1)->SetAsInteger(0);
    Search->SetValueCount(Count);
    const int32_t Plain = Key->Compare(*Search, PartialLength, CaseInsensitive);
    const TVODProbeValues Probe(*Search);
    EXPECT_EQ(Key->Compare(Probe, PartialLength, CaseInsensitive), Plain);
    return Plain;
  }
  void TearDown() override {
    if (Page != nullptr) Manager->PutPage(Page);
  }

  TVODIndex* Ix = nullptr;
  TVODIndexPage* Page = nullptr;
  std::unique_ptr<TVODIndexKey> Key;
  std::unique_ptr<TVODContainedIndexKeyValues> Search;
};

TEST_F(KeyOrderTest, NullSortsFirstAscending) {
  Build(kTypeInteger, 0, 0, false);
  Store(Variant(), 0);
  EXPECT_EQ(CompareWith(Variant(5)), -1);
  EXPECT_EQ(CompareWith(Variant()), 0);
}

TEST_F(KeyOrderTest, NullSortsLastDescending) {
  Build(kTypeInteger, 0, 0, true);
  Store(Variant(), 0);
  EXPECT_EQ(CompareWith(Variant(5)), 1);
  EXPECT_EQ(CompareWith(Variant()), 0);
}

TEST_F(KeyOrderTest, LeadingColumnsAndPartialLengths) {
  Build(kTypeChar, 10, 0, false);
  Store(Variant(std::u16string(u"ABCD")), 9);
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"ABCD")), 1), 0);  // first column only
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"ABCD")), 2), 1);  // 9 > 0 on the second
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"ABCX")), 1), -1);
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"ABCX")), 1, 3), 0);
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"ABCD")), 0), -1);  // empty list
}

// Text on both sides is compared from the probe's own characters: NULL on
// either side, case, direction and partial lengths as the plain comparison.
class TextProbeTest : public KeyOrderTest, public testing::WithParamInterface<bool> {};

TEST_P(TextProbeTest, TextAgainstAProbe) {
  const bool Descending = GetParam();
  struct TCase {
    Variant Stored, Searched;
    int32_t PartialLength;
    bool CaseInsensitive;
    int32_t Expected;  // ascending
  };
  const Variant Abc(std::u16string(u"abc")), AbcUpper(std::u16string(u"ABC")), Abd(std::u16string(u"abd")),
      Ab(std::u16string(u"ab")), Empty(std::u16string(u""));
  Build(kTypeChar, 10, 0, Descending);
  Store(Abc, 0);
  for (const TCase& C : std::vector<TCase>{{Abc, Abc, 0, false, 0},
                                           {Abc, Abd, 0, false, -1},
                                           {Abd, Abc, 0, false, 1},
                                           {Abc, Ab, 0, false, 1},
                                           {Abc, Ab, 2, false, 0},
                                           {Abc, AbcUpper, 0, false, 1},
                                           {Abc, AbcUpper, 0, true, 0},
                                           {Abc, Variant(), 0, false, 1},
                                           {Variant(), Abc, 0, false, -1},
                                           {Variant(), Variant(), 0, false, 0},
                                           {Empty, Abc, 0, false, -1}}) {
    SCOPED_TRACE(testing::Message() << "partial " << C.PartialLength << ", case-insensitive " << C.CaseInsensitive);
    Key->Items(0)->SetAsVariant(C.Stored);
    EXPECT_EQ(CompareWith(C.Searched, 1, C.PartialLength, C.CaseInsensitive), Descending ? -C.Expected : C.Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Directions, TextProbeTest, testing::Bool());

TEST_F(KeyOrderTest, BooleanFalseBeforeTrue) {
  Build(kTypeBoolean, 0, 0, false);
  Store(Variant(false), 0);
  EXPECT_EQ(CompareWith(Variant(true)), -1);
  EXPECT_EQ(CompareWith(Variant(false)), 0);
}

// Text written short into a fixed key is zero-padded; the same text from a
// row is blank-padded. Both must be one key value.
TEST_F(KeyOrderTest, ZeroPaddedFixedTextEqualsBlankPadded) {
  Build(kTypeChar, 5, kSubTypeFixed, false);
  Store(Variant(std::u16string(u"QQQQQ")), 0);
  Key->Items(0)->SetAsString(u"AB");
  const uint8_t* Slot = Key->EntryData() + 1;
  EXPECT_EQ(Slice(Slot, 4, 6), std::vector<uint8_t>(6, 0));
  EXPECT_EQ(Key->Items(0)->AsString(), u"AB");
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"AB   "))), 0);
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"AB"))), 0);
  EXPECT_EQ(CompareWith(Variant(std::u16string(u"AB  C"))), -1);
}

// A key's comparison reads its side straight from the page for text
// without a locale, numbers, dates and times; it must answer as the general
// comparison of the values does, through both ways of reading the search
// side, for every collation, case, NULL, direction, partial key, partial
// length and kind of text, on entries at odd and even offsets; and a page
// search's halving, which compares in line for the whole of it, must stop
// where the general comparison would have it stop.
class KeyFastPathTest : public IndexKeyTest, public testing::WithParamInterface<int32_t> {};

TEST_P(KeyFastPathTest, AnswersAsTheGeneralComparison) {
  const int32_t Collation = GetParam();
  TVODColumn* V = Column(u"V", kTypeChar, 12);
  TVODColumn* F = Column(u"F", kTypeChar, 6, kSubTypeFixed);
  TVODColumn* I = Column(u"I", kTypeInteger);
  TVODColumn* R = Column(u"R", kTypeFloat);
  TVODColumn* D = Column(u"D", kTypeDecimal);
  D->SetScale(2);
  TVODIndex* Ix = Index(u"Ix", 0, {V, F, I, R, D});
  Ix->IndexColumns().IndexColumn(0)->SetCollation(Collation);
  Ix->IndexColumns().IndexColumn(1)->SetCollation(Collation);
  Ix->IndexColumns().IndexColumn(1)->SetDescending(true);
  Ix->IndexColumns().IndexColumn(3)->SetDescending(true);
  Open(4096);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODIndexKey Key(csUnicode, Ix);

  const Variant Null;
  auto Text = [](const char16_t* T) { return Variant(std::u16string(T)); };
  const std::vector<Variant> Words{Null,          Text(u""),        Text(u"abc"),         Text(u"ABC"),
                                   Text(u"abc  "), Text(u"abd"),     Text(u"ab"),          Text(u"\u00e4rger"),
                                   Text(u"\u00c4RGER"), Text(u"\u4e2d\u6587"), Text(u"\u4e2d"), Text(u"STOCK-0001"),
                                   Text(u"STOCK-0002"), Text(u"stock-0001")};
  const std::vector<Variant> Numbers{Null, Variant(-5), Variant(0), Variant(7)};
  const std::vector<Variant> Floats{Null, Variant(-0.5), Variant(0.0), Variant(2.25)};
  int32_t Row = 0;
  TVODContainedIndexKeyValues Values(csUnicode, Ix);
  for (size_t w = 0; w < Words.size(); ++w)
    for (size_t n = 0; n < Numbers.size(); ++n) {
      Values.Items(0)->SetAsVariant(Words[w]);
      Values.Items(1)->SetAsVariant(Words[(w + n) % Words.size()]);
      Values.Items(2)->SetAsVariant(Numbers[n]);
      Values.Items(3)->SetAsVariant(Floats[(w + n) % Floats.size()]);
      Values.Items(4)->SetAsVariant(Numbers[(w * 3 + n) % Numbers.size()]);
      Values.SetRowID(++Row);
      Page->InsertKey(Values, Row, Key);
    }
  ASSERT_EQ(Page->KeyStreamSize() % 2, 1);  // entries alternate between odd and even offsets

  // Search values of the index's own types, and a row's column values of
  // other types, which compare the general way.
  TVODContainedIndexKeyValues Search(csUnicode, Ix);
  TVODContainedValue Number(csUnicode), Word(csUnicode), Long(csUnicode);
  Number.SetDataType(kTypeBigInt);
  Word.SetDataType(kTypeChar);
  Long.SetDataType(kTypeChar);
  Long.SetAsString(std::u16string(700, u'a'));
  int32_t Checked = 0;
  auto Check = [&](TVODValues& Probe) {
    for (int32_t Partial : {0, 2})
      for (bool CaseInsensitive : {false, true}) {
        for (int32_t k = 0; k < Page->KeyCount(); ++k) {
          Key.MoveTo(k);
          const int32_t General = Key.TVODKeyValues::Compare(Probe, Partial, CaseInsensitive);
          ASSERT_EQ(Key.Compare(Probe, Partial, CaseInsensitive), General) << "key " << k;
          const TVODProbeValues Read(Probe);
          ASSERT_EQ(Key.Compare(Read, Partial, CaseInsensitive), General) << "key " << k;
          ++Checked;
        }
        // A page search's halving, over the whole page and over a part of
        // it, stops where the same halving through the general comparison
        // does, with its answer, in each of its three modes.
        const TVODProbeValues Read(Probe);
        const int32_t Keys = Page->KeyCount();
        for (auto [Low, High] : {std::pair{0, Keys - 1}, {Keys / 3, Keys - 2}, {1, 0}})
          for (auto [Exact, Rightmost] : {std::pair{true, false}, {false, false}, {false, true}}) {
            int32_t Expected = -1, At = -1;
            for (int32_t L = Low, H = High; L <= H;) {
              At = (L + H) / 2;
              Key.MoveTo(At);
              Expected = Key.TVODKeyValues::Compare(Probe, Partial, CaseInsensitive);
              if (Expected == 0 && Exact) break;
              if (Rightmost ? Expected <= 0 : Expected < 0)
                L = At + 1;
              else
                H = At - 1;
            }
            Key.MoveTo(0);
            const char* Mode = Exact ? "exact" : (Rightmost ? "rightmost" : "leftmost");
            ASSERT_EQ(Key.Halve(Read, Partial, CaseInsensitive, Exact, Rightmost, Low, High), Expected)
                << "keys " << Low << " to " << High << ", " << Mode;
            if (At >= 0) {
              ASSERT_EQ(Key.KeyIndex(), At);
            }
          }
      }
  };
  for (size_t w = 0; w < Words.size(); ++w)
    for (size_t n = 0; n < Numbers.size(); ++n)
      for (int32_t Count = 1; Count <= 5; ++Count) {
        Search.SetValueCount(5);
        Search.Items(0)->SetAsVariant(Words[w]);
        Search.Items(1)->SetAsVariant(Words[(w + 1) % Words.size()]);
        Search.Items(2)->SetAsVariant(Numbers[n]);
        Search.Items(3)->SetAsVariant(Floats[n]);
        Search.Items(4)->SetAsVariant(Numbers[(n + w) % Numbers.size()]);
        Search.SetValueCount(Count);
        Check(Search);
      }
  for (size_t w = 0; w < Words.size(); ++w) {
    TVODIndexKeyValues Mixed(csUnicode, Ix);
    Word.SetAsVariant(Words[w]);
    Number.SetAsVariant(Numbers[w % Numbers.size()]);
    Mixed.Add(&Word);
    Mixed.Add(&Number);  // text against an integer
    Mixed.Add(&Number);  // a bigint against an integer
    Check(Mixed);
    TVODIndexKeyValues Longer(csUnicode, Ix);
    Longer.Add(&Long);  // more characters than a probe keeps
    Check(Longer);
  }
  EXPECT_GT(Checked, 10000);
  Manager->PutPage(Page);
}

// No locale, case-blind only, a named locale with and without case, Chinese.
INSTANTIATE_TEST_SUITE_P(Collations, KeyFastPathTest, testing::Values(0, 1 << 20, 1033, 1033 | (1 << 20), 2052));

TEST_F(IndexKeyTest, WalkingAndRowSearchWithinAPage) {
  TVODIndex* Ix = Index(u"Ix", 0, {Column(u"I", kTypeInteger)});
  Open(1024);
  TVODIndexPage* Page = Manager->GetNextFreePage(kPageExternal);
  TVODContainedIndexKeyValues Values(csUnicode, Ix);
  TVODIndexKey Key(csUnicode, Ix);
  for (auto [I, Row] : {std::pair{1, 10}, {1, 20}, {1, 30}, {2, 5}}) {
    Values.Items(0)->SetAsInteger(I);
    Values.SetRowID(Row);
    Page->InsertKey(Values, Row, Key);
  }
  Key.Last();
  EXPECT_FALSE(Key.Next());
  EXPECT_EQ(Key.KeyIndex(), 1);
  EXPECT_EQ(Key.RowID(), 5);
  ASSERT_TRUE(Key.Prior());
  EXPECT_EQ(Key.RowID(), 30);
  Key.First();
  EXPECT_FALSE(Key.Prior());
  EXPECT_EQ(Key.RowID(), 10);

  Key.MoveTo(0);
  EXPECT_EQ(Key.SearchRowForInsert(99), -1);
  EXPECT_EQ(Key.RowIndex(), 3);
  EXPECT_EQ(Key.SearchRow(20), 0);
  EXPECT_EQ(Key.RowIndex(), 1);
  EXPECT_EQ(Key.SearchRowForInsert(15), -1);
  EXPECT_EQ(Key.RowIndex(), 1);
  EXPECT_EQ(Key.SearchRowForInsert(5), 1);
  EXPECT_EQ(Key.RowIndex(), 0);

  TVODSparseBitmap Bitmap(false, false);
  Bitmap.SetBitCount(25);
  Key.MoveTo(0);
  Key.SetNextBitmapValue(Bitmap);
  EXPECT_TRUE(Bitmap.BitSet(10));
  EXPECT_TRUE(Bitmap.BitSet(20));
  EXPECT_FALSE(Bitmap.BitSet(30));  // above the bit count
  EXPECT_EQ(Key.RowIndex(), 2);
  Key.SetPriorBitmapValue(Bitmap);
  EXPECT_EQ(Key.RowIndex(), 0);
  Manager->PutPage(Page);
}

}  // namespace

// An engine of the ANSI character set: one byte per character, in the code
// page of the index column's collation.
class AnsiIndexKeyTest : public TableFixture {
 protected:
  AnsiIndexKeyTest() { Config.SetCharacterSet(csAnsi); }
};

TEST_F(AnsiIndexKeyTest, TextSlotsHoldCodePageBytes) {
  auto Table = NewTable(u"T");
  TVODColumn* V = AddColumn(*Table, u"V", kTypeChar, 5);
  TVODColumn* C = AddColumn(*Table, u"C", kTypeChar, 3, kSubTypeFixed);
  TVODIndex* Ix = AddIndex(*Table, u"Ix", 1, {V, C});
  Ix->IndexColumns().IndexColumn(0)->SetCollation(1033);  // Windows-1252
  TVODMemoryIndexPageFile File(1024);
  TVODIndexManagerOptions Options;
  Options.CharacterSet = csAnsi;
  TVODIndexManager Manager(File, {Ix}, Options);
  Manager.InitializeHeader();
  ASSERT_EQ(Manager.ActiveLayout().KeySize, (1 + 2 + 5) + (1 + 3));

  TVODContainedValue Text(csAnsi), Fixed(csAnsi);
  Text.SetDataType(kTypeChar);
  Text.SetAsString(u"\u00c4rger!");
  Fixed.SetDataType(kTypeChar);
  Fixed.SetAsString(u"Z");
  TVODIndexKeyValues Values(csAnsi, Ix);
  Values.Add(&Text);
  Values.Add(&Fixed);
  TVODIndexPage* Page = Manager.GetNextFreePage(kPageExternal);
  TVODIndexKey Key(csAnsi, Ix);
  Page->InsertKey(Values, 1, Key);
  std::vector<uint8_t> Slots{1, 5, 0, 0xC4, 'r', 'g', 'e', 'r', 1, 'Z', 0, 0};
  EXPECT_EQ(Slice(Page->Buffer(), 11, 12), Slots);
  Key.First();
  EXPECT_EQ(Key.Items(0)->AsString(), u"\u00c4rger");
  EXPECT_EQ(Key.Items(1)->AsString(), u"Z");

  TVODContainedIndexKeyValues Search(csAnsi, Ix);
  Search.Items(0)->SetAsString(u"\u00e4rger");
  Search.SetValueCount(1);
  // Under en-US a lower-case letter sorts before its capital.
  EXPECT_EQ(Key.Compare(Search, 0, false), 1);
  EXPECT_EQ(Key.Compare(Search, 0, true), 0);
  Manager.PutPage(Page);
}
