#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/catalog/catalog_test_util.h"
#include "engine/foundation/mutated_streams_test_util.h"
#include "engine/foundation/vod_exception.h"
#include "engine/rows/cursor.h"
#include "platform/rtl/text.h"

using catalog_test::ExpectEngineError;

namespace {

// A cursor over rows kept in memory: whole row buffers (header included)
// in insertion order, BLOBs by block number, and one computed column
// evaluated as Qty * 2.
class MemoryCursor : public TVODCursor {
 public:
  // Extra integer columns follow the computed one: a row wider than the
  // marked values its row of values keeps track of.
  explicit MemoryCursor(bool ReadOnly = false, int32_t Extra = 0) : TVODCursor(u"Stock", 1, ReadOnly, false) {
    AddColumn(1, u"__RowID", 6, 0, 0, true);
    AddColumn(2, u"Code", 1, 10, 0, false);
    AddColumn(3, u"Qty", 6, 0, 0, false);
    AddColumn(4, u"Notes", 3, 0, 150, false);
    TVODColumn* Twice = AddColumn(5, u"Twice", 6, 0, 0, false);
    Twice->SetComputed(true);
    Twice->ComputeExpr()->SetExpression(u"Qty * 2");
    for (int32_t i = 0; i < Extra; ++i) AddColumn(6 + i, u"Extra" + IntToStr(i), 6, 0, 0, false);
    Columns().UpdateColumnLists();
    AddIndex(10, u"PK", 1, Columns().Column(1));
    AddIndex(11, u"ByQty", 0, Columns().Column(2));
    MapDefaultTableColumns();
  }

  // Appends a row holding Code, Qty and Notes.
  void AddRow(const std::u16string& Code, int32_t Qty, const std::u16string& Notes = {}) {
    std::unique_ptr<TVODCursorRow> Row = CreateRow(false);
    Row->Initialize();
    Row->Values().Value(0)->SetAsInteger(static_cast<int32_t>(FRows.size()) + 1);
    Row->Values().Value(1)->SetAsString(Code);
    Row->Values().Value(2)->SetAsInteger(Qty);
    if (!Notes.empty()) Row->Values().Value(3)->SetAsString(Notes);
    Insert(*Row);
  }

  int32_t Position() const { return FPos; }
  int Evaluations = 0;

  // ----- navigation
  int32_t GetActiveIndex() override { return FActive; }
  void SetActiveIndex(int32_t Value) override {
    if (Value < 0 || Value >= Indexes().Count() || Value == FActive) return;
    TVODCursor::SetActiveIndex(Value);
    FActive = Value;
  }
  int32_t GetRowNumber() override { return HasRow() ? FPos + 1 : 0; }
  void SetRowNumber(int32_t Value) override { FPos = Value - 1; }
  int32_t GetRowCount() override { return static_cast<int32_t>(FRows.size()); }
  int32_t GetTotalRowCount() override { return GetRowCount(); }
  void First() override {
    FPos = 0;
    SetBoFEoF(false, FRows.empty());
    SkipFilteredRows(1);
  }
  void Last() override {
    FPos = GetRowCount() - 1;
    SetBoFEoF(FRows.empty(), false);
    SkipFilteredRows(2);
  }
  void Next() override {
    NextRow();
    SkipFilteredRows(1);
  }
  void Prior() override {
    PriorRow();
    SkipFilteredRows(2);
  }
  void NextRow() override {
    if (FPos < GetRowCount() - 1) {
      ++FPos;
      SetBoFEoF(false, false);
    } else {
      SetBoFEoF(BoF(), true);
    }
  }
  void PriorRow() override {
    if (FPos > 0) {
      --FPos;
      SetBoFEoF(false, false);
    } else {
      SetBoFEoF(true, EoF());
    }
  }
  bool Refresh() override { return false; }
  void ReadCurrentRow(TVODCursorRow& Row) override {
    if (!HasRow()) {
      Row.Values().Clear();
      Row.SetNumber(0);
      Row.SetStatus(0);
      Row.SetVersion(0);
      Row.SetUpdateCounter(0);
      Row.SetInternalCounter(0);
      return;
    }
    const std::vector<uint8_t>& Stored = FRows[static_cast<size_t>(FPos)];
    std::memcpy(Row.BufferStream().Memory(), Stored.data(), Stored.size());
    Row.Values().Reset();
    Row.SetNumber(FPos + 1);
    Row.SetVersion(1);
    Row.SetUpdateCounter(3);
  }
  void GetCurrentRow(TVODCursorRow& CurrentRow, bool LockIt) override {
    if (LockIt) LockRow(CurrentRow, 0, 0);
    ReadCurrentRow(CurrentRow);
  }
  bool Insert(TVODCursorRow& NewRow) override {
    CheckReadOnly();
    NewRow.Values().SaveBlobStreams(1);
    TVODMemoryStream& Buffer = NewRow.BufferStream();
    FRows.emplace_back(Buffer.Memory(), Buffer.Memory() + Buffer.Size());
    FPos = GetRowCount() - 1;
    NewRow.SetNumber(FPos + 1);
    return true;
  }
  bool Update(TVODCursorRow&) override { CheckReadOnly(); return false; }
  bool Delete(TVODCursorRow&) override { CheckReadOnly(); return false; }

  // ----- BLOBs and computed columns
  void ReadBlobStream(int32_t, int32_t BlockNumber, TVODMemoryStream& BlobStream, bool) override {
    // A damaged row may name a block that holds nothing.
    const auto Found = FBlobs.find(BlockNumber);
    if (Found == FBlobs.end()) return;
    const TVODBytes& Data = Found->second;
    BlobStream.SetPosition(0);
    if (!Data.empty()) BlobStream.Write(Data.data(), static_cast<int32_t>(Data.size()));
  }
  void WriteBlobStream(int32_t, int32_t& BlockNumber, TVODMemoryStream& BlobStream, int32_t,
                       int32_t& CompressedSize) override {
    BlockNumber = ++FLastBlock;
    FBlobs[BlockNumber] = TVODBytes(BlobStream.Memory(), BlobStream.Memory() + BlobStream.Size());
    CompressedSize = BlobStream.Size();
  }
  void EvaluateComputedColumns(TVODExprToken*, TVODRowValues& RowValues, TVODValue* ResultValue) override {
    ++Evaluations;
    TVODValue* Qty = RowValues.Items(2);
    if (Qty->Null())
      ResultValue->SetNull(true);
    else
      ResultValue->SetAsLargeInt(int64_t{Qty->AsInteger()} * 2);
  }
  std::u16string GetCollationName(int32_t) override { return u"UNI"; }

  // ----- the rest of the contract is not used here
  bool GetRangeInEffect() override { return false; }
  TVODKeyValues* GetRangeStartValues() override { return nullptr; }
  TVODKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetFiltersInEffect() override { return static_cast<bool>(OnFilterRow); }
  double GetFilterExecutionTime() override { return 0; }
  void Cancel(TVODCursorRow&) override {}
  void Flush() override {}
  bool SetToBookmark(TVODKeyValues&) override { return false; }
  void SetToSequenceNumber(int32_t) override {}
  void SetToRowValues(TVODRowValues&) override {}
  bool Locate(TVODMappedCursorColumns&, TVODValues&, int32_t, bool) override { return false; }
  bool Find(TVODKeyValues&, bool, bool) override { return false; }
  void SetRange(TVODKeyValues&, TVODKeyValues&) override {}
  void CancelRange() override {}
  void SetSequenceRange(int32_t, int32_t) override {}
  void CancelSequenceRange() override {}
  int32_t CreateFilter(const std::u16string&, bool, bool, bool) override { return 0; }
  void DropFilter(int32_t) override {}
  void ActivateFilter(int32_t) override {}
  void DeactivateFilter(int32_t) override {}
  void LoadFromStream(TVODStream&, int32_t) override {}
  void SaveToStream(TVODStream&, bool) override {}
  void Copy(TVODCursor&) override {}
  void Empty(bool) override {}
  TVODCursor* StartCachedUpdates() override { return nullptr; }
  void ApplyCachedUpdates(bool, bool) override {}
  void CancelCachedUpdates() override {}

 private:
  bool HasRow() { return !FRows.empty() && FPos >= 0 && FPos < GetRowCount() && !(BoF() && EoF()); }

  TVODColumn* AddColumn(int32_t ID, const std::u16string& Name, int32_t DataType, int32_t Length, int32_t SubType,
                        bool Hidden) {
    std::unique_ptr<TVODConfigObject> Member = Columns().GetNewObject();
    auto* Column = static_cast<TVODColumn*>(Member.get());
    Column->SetID(ID);
    Column->SetName(Name);
    Column->SetDataType(DataType);
    if (SubType) Column->SetSubType(SubType);
    if (Length) Column->SetLength(Length);
    Column->SetHidden(Hidden);
    return static_cast<TVODColumn*>(Columns().Add(std::move(Member)));
  }

  void AddIndex(int32_t ID, const std::u16string& Name, int32_t Type, TVODColumn* Column) {
    std::unique_ptr<TVODConfigObject> Member = Indexes().GetNewObject();
    auto* Index = static_cast<TVODIndex*>(Member.get());
    Index->SetID(ID);
    Index->SetName(Name);
    Index->SetIndexType(Type);
    std::unique_ptr<TVODConfigObject> Part = Index->IndexColumns().GetNewObject();
    static_cast<TVODIndexColumn*>(Part.get())->SetSourceColumn(Column);
    Index->IndexColumns().Add(std::move(Part));
    Indexes().Add(std::move(Member));
  }

  std::vector<std::vector<uint8_t>> FRows;
  std::map<int32_t, TVODBytes> FBlobs;
  int32_t FLastBlock = 0;
  int32_t FPos = -1;
  int32_t FActive = -1;
};

TEST(RowValuesTest, BufferLayoutAfterTheHeader) {
  MemoryCursor Cursor;
  TVODColumns& Columns = Cursor.Columns();
  // Header 17 bytes, then a present byte and the value per stored column;
  // VARCHAR(10) keeps a 16-bit count and 10 UTF-16 units; a CLOB a block
  // number and a size; the computed column takes no room.
  EXPECT_EQ(Columns.Column(0)->RowOffset(), 17);
  EXPECT_EQ(Columns.Column(1)->RowOffset(), 22);
  EXPECT_EQ(Columns.Column(2)->RowOffset(), 45);
  EXPECT_EQ(Columns.Column(3)->RowOffset(), 50);
  EXPECT_EQ(Columns.Column(4)->RowOffset(), 59);
  EXPECT_EQ(Columns.RowsetRowSize(), 59);

  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(true);
  TVODCursorRowValues& Values = Row->Values();
  for (int32_t i = 0; i < Values.Count(); ++i) EXPECT_TRUE(Values.Value(i)->Null()) << i;
  std::memset(Row->BufferStream().Memory(), 0xEE, 17);
  Values.Value(1)->SetAsString(u"AB");
  Values.Value(2)->SetAsInteger(7);
  const uint8_t* B = Row->BufferStream().Memory();
  const std::vector<uint8_t> Code(B + 22, B + 29);
  EXPECT_EQ(Code, (std::vector<uint8_t>{1, 2, 0, 'A', 0, 'B', 0}));
  const std::vector<uint8_t> Qty(B + 45, B + 50);
  EXPECT_EQ(Qty, (std::vector<uint8_t>{1, 7, 0, 0, 0}));
  for (int i = 0; i < 17; ++i) EXPECT_EQ(B[i], 0xEE);
}

// A row's values are made together in one block, yet each may still go
// alone and be made again alone: a list read from a stream with fewer
// values drops those past them, and one with more makes them.
TEST(RowValuesTest, ValuesMadeTogetherMayGoAndComeBackOneByOne) {
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(true);
  TVODCursorRowValues& Values = Row->Values();
  Values.Value(1)->SetAsString(u"AB");
  TVODMemoryStream All(1);
  Values.Save(All);
  TVODMemoryStream Two(1);
  Two.Write(All.Memory(), All.Size());
  Two.SetPosition(0);
  Two.WriteInteger(2);
  Two.SetPosition(0);
  Values.Load(Two);
  ASSERT_EQ(Values.Count(), 2);
  EXPECT_EQ(Values.Value(1)->AsString(), u"AB");
  All.SetPosition(0);
  Values.Load(All);
  ASSERT_EQ(Values.Count(), 5);
  EXPECT_EQ(Values.Value(1)->AsString(), u"AB");
  EXPECT_NE(dynamic_cast<TVODComputedRowValue*>(Values.Value(4)), nullptr);
  Values.Value(2)->SetAsInteger(21);
  Values.Value(4)->SetModified(true);
  EXPECT_EQ(Values.Value(4)->AsInteger(), 42);
}

TEST(RowValuesTest, TextAndBytesNeverLeaveTheirColumn) {
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  TVODCursorRowValues& Values = Row->Values();
  TVODRowValue& Code = *Values.Value(1);
  Values.Value(2)->SetAsInteger(0);  // the next column's present byte is 1
  const uint8_t* B = Row->BufferStream().Memory();

  Code.SetAsString(u"ABCDEFGHIJ   ");
  EXPECT_EQ(Code.AsString(), u"ABCDEFGHIJ");
  ExpectEngineError([&] { Code.SetAsString(u"ABCDEFGHIJKL"); }, vod_error::Value,
                    u"An error occurred with the column Code (The value ABCDEFGHIJKL would result in truncation)");

  Values.SetRaiseTruncationErrors(false);
  Code.SetAsString(u"ABCDEFGHIJKL");
  EXPECT_EQ(Code.AsString(), u"ABCDEFGHIJ");
  std::vector<uint8_t> Long(40, 'x');
  Code.SetRawBytes(Long.data(), static_cast<int32_t>(Long.size()));
  EXPECT_EQ(Code.Length(), 10);
  EXPECT_EQ(B[45], 1);  // the next column is untouched
  EXPECT_EQ(B[46], 0);
}

TEST(RowValuesTest, BlobStreamAndComputedValues) {
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(true);
  TVODCursorRowValues& Values = Row->Values();
  TVODRowValue& Notes = *Values.Value(3);
  Notes.SetAsString(u"a long note");
  Notes.SetAsString(u"short");
  EXPECT_EQ(Notes.AsString(), u"short");
  Values.Reset();
  EXPECT_FALSE(Notes.Modified());
  const uint8_t Byte = 'z';
  Values.Value(3)->SetModified(false);
  Notes.BlobStream()->SetPosition(0);
  Notes.BlobStream()->Write(&Byte, 1);
  EXPECT_TRUE(Notes.Modified());
  EXPECT_FALSE(Notes.Null());

  TVODRowValue& Twice = *Values.Value(4);
  Values.Value(2)->SetAsInteger(21);
  EXPECT_EQ(Twice.AsInteger(), 42);
  Twice.SetAsInteger(5);  // a computed value cannot be assigned
  EXPECT_EQ(Twice.AsInteger(), 42);
  const int Before = Cursor.Evaluations;
  Values.Value(2)->SetAsInteger(4);
  Twice.SetModified(true);
  EXPECT_EQ(Twice.AsInteger(), 8);
  EXPECT_EQ(Cursor.Evaluations, Before + 1);
}

// Stepping onto another row resets its values: a text read through its
// stream on the row before is read again from the new row, and a value
// marked modified is unmarked, whether the row's reset takes its short way
// (nothing modified, no stream loaded) or not.
TEST(RowValuesTest, ResetForgetsTheStreamsAndMarksOfTheRowBefore) {
  MemoryCursor Cursor;
  for (const char16_t* Code : {u"FIRST", u"SECOND", u"THIRD", u"FOURTH"}) Cursor.AddRow(Code, 1);
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  TVODCursorRowValues& Values = Row->Values();
  TVODRowValue& Code = *Values.Value(1);
  const auto StreamText = [&] {
    TVODMemoryStream* S = Code.BlobStream();
    std::u16string Text(static_cast<size_t>(S->Size() / 2), u' ');
    std::memcpy(Text.data(), S->Memory(), Text.size() * 2);
    return Text;
  };
  Cursor.First();
  Cursor.ReadCurrentRow(*Row);
  EXPECT_EQ(Code.AsString(), u"FIRST");
  EXPECT_FALSE(Values.Modified());
  Cursor.Next();
  Cursor.ReadCurrentRow(*Row);
  EXPECT_EQ(Code.AsString(), u"SECOND");
  EXPECT_EQ(StreamText(), u"SECOND");
  Cursor.Next();
  Cursor.ReadCurrentRow(*Row);
  EXPECT_EQ(StreamText(), u"THIRD");
  Values.Value(2)->SetAsInteger(9);
  EXPECT_TRUE(Values.Value(2)->Modified());
  Cursor.Next();
  Cursor.ReadCurrentRow(*Row);
  EXPECT_FALSE(Values.Value(2)->Modified());
  EXPECT_FALSE(Values.Modified());
  EXPECT_EQ(Values.Value(2)->AsInteger(), 1);
  EXPECT_EQ(StreamText(), u"FOURTH");
}

// A cursor resets the row it reads into and clears its flags after every
// read, and a row nothing touched since is not walked again for either: a
// write, a BLOB read into its stream and a computed value worked out must
// still be forgotten by the next read, and the flags a write's clear
// leaves (LastModified) by the clear after it.
TEST(RowValuesTest, EachReadForgetsWhatTheRowHeldBefore) {
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(true);
  TVODCursorRowValues& Values = Row->Values();
  TVODRowValue& Qty = *Values.Value(2);
  TVODRowValue& Notes = *Values.Value(3);
  TVODRowValue& Twice = *Values.Value(4);
  uint8_t* B = Row->BufferStream().Memory();
  // A stored note: its column's bytes name the note's block.
  Notes.SetAsString(u"kept");
  Values.SaveBlobStreams(1);
  const std::vector<uint8_t> Kept(B + 50, B + 59);
  // The next row read into the buffer: Qty present with N, the kept note
  // or none.
  auto Read = [&](int32_t N, bool WithNote = false) {
    B[45] = 1;
    std::memcpy(B + 46, &N, sizeof N);
    if (WithNote)
      std::memcpy(B + 50, Kept.data(), Kept.size());
    else
      std::memset(B + 50, 0, 9);
    Values.Reset();
    Values.SetModified(false);
  };
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    Read(2);
    Read(3);  // only read since the last one
    EXPECT_FALSE(Values.Modified());
    EXPECT_FALSE(Qty.Modified());
    EXPECT_FALSE(Qty.LastModified());
    EXPECT_EQ(Twice.AsInteger(), 6);
    Read(5);
    EXPECT_EQ(Twice.AsInteger(), 10);

    Qty.SetAsInteger(7);
    Notes.SetAsString(u"a note");
    EXPECT_TRUE(Values.Modified());
    Values.SetModified(false);  // as a write leaves it
    EXPECT_FALSE(Qty.Modified());
    EXPECT_TRUE(Qty.LastModified());
    EXPECT_EQ(Notes.AsString(), u"a note");
    Read(4);
    EXPECT_FALSE(Qty.LastModified());
    EXPECT_FALSE(Notes.LastModified());
    EXPECT_EQ(Qty.AsInteger(), 4);
    EXPECT_TRUE(Notes.Null());
    EXPECT_EQ(Notes.AsString(), u"");
    EXPECT_EQ(Twice.AsInteger(), 8);
    // A value's own flag cleared alone, as the write of one column does.
    Qty.SetAsInteger(9);
    Qty.SetModified(false);
    EXPECT_TRUE(Qty.LastModified());
    Read(4);
    EXPECT_FALSE(Qty.LastModified());

    // A note only read into its stream goes with the row that held it.
    Read(1, true);
    EXPECT_EQ(Notes.BlobStream()->Size(), 8);
    Read(1);
    EXPECT_EQ(Notes.BlobStream()->Size(), 0);
  }
}

// A row of stored values only is cleared without visiting its values once
// nothing marked it since the last full clear: the flags each value had
// before the clear (LastModified, which an AFTER UPDATE trigger's column
// list reads) must still come out as a full clear leaves them, after a
// write, after a value's own flag cleared alone, and after a reset.
TEST(RowValuesTest, ClearingAnUntouchedRowLeavesTheFlagsAFullClearWould) {
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  TVODCursorRowValues& Values = Row->Values();
  TVODRowValue& Code = *Values.Value(1);
  TVODRowValue& Qty = *Values.Value(2);
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    Values.SetModified(false);
    Values.SetModified(false);
    EXPECT_FALSE(Qty.Modified());
    EXPECT_FALSE(Qty.LastModified());

    Qty.SetAsInteger(7);
    Values.SetModified(false);  // as a write leaves it
    EXPECT_FALSE(Qty.Modified());
    EXPECT_TRUE(Qty.LastModified());
    EXPECT_FALSE(Code.LastModified());
    Values.SetModified(false);  // the next read
    EXPECT_FALSE(Qty.LastModified());

    // A value's own flag cleared alone, then the row reset before its clear.
    Code.SetAsString(u"X");
    Code.SetModified(false);
    EXPECT_TRUE(Code.LastModified());
    Values.Reset();
    EXPECT_FALSE(Values.Modified());
    Values.SetModified(false);
    EXPECT_FALSE(Code.LastModified());
    EXPECT_FALSE(Code.Modified());

    // Marked whole, then cleared twice.
    Values.SetModified(true);
    EXPECT_TRUE(Qty.Modified());
    Values.SetModified(false);
    EXPECT_TRUE(Qty.LastModified());
    EXPECT_TRUE(Code.LastModified());
    Values.SetModified(false);
    EXPECT_FALSE(Qty.LastModified());
    EXPECT_FALSE(Code.LastModified());
  }
}

// A row of values renewed (and its buffer cleared) serves the next row as
// a new one would: no value modified now or before, no note left in its
// stream, computed values worked out again.
TEST(RowValuesTest, RenewedValuesAreAsNew) {
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> Used = Cursor.CreateRow(true);
  TVODCursorRowValues& Values = Used->Values();
  Values.Value(1)->SetAsString(u"AB");
  Values.Value(1)->SetAsString(u"ABC");
  Values.Value(2)->SetAsInteger(21);
  Values.Value(3)->SetAsString(u"a note");
  EXPECT_EQ(Values.Value(4)->AsInteger(), 42);
  ASSERT_TRUE(Values.Value(1)->LastModified());
  Values.Renew();
  Values.Clear();
  std::unique_ptr<TVODCursorRow> Fresh = Cursor.CreateRow(true);
  for (int32_t i = 0; i < Values.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Values.Value(i)->Modified(), Fresh->Values().Value(i)->Modified());
    EXPECT_EQ(Values.Value(i)->LastModified(), Fresh->Values().Value(i)->LastModified());
    // Asking a computed value works it out: left to the end.
    if (i != 4) EXPECT_EQ(Values.Value(i)->Null(), Fresh->Values().Value(i)->Null());
  }
  EXPECT_FALSE(Values.Modified());
  EXPECT_EQ(Values.Value(3)->BlobStream()->Size(), 0);
  Values.Value(2)->SetAsInteger(4);
  EXPECT_EQ(Values.Value(4)->AsInteger(), 8);
}

// Text loaded from a stream into a stored value ends as the same text
// written there: cut blanks, the truncation error naming the text, NULL,
// and the stream left after the value.
TEST(RowValuesTest, TextLoadedFromAStreamAsWritten) {
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  TVODRowValue& Code = *Row->Values().Value(1);
  auto Load = [&](const std::u16string* Text) {
    TVODMemoryStream S(csUnicode);
    S.WriteBoolean(Text == nullptr);
    if (Text != nullptr) S.WriteUnicodeString(*Text);
    S.WriteInteger(77);
    S.SetPosition(0);
    Code.Load(S);
    EXPECT_EQ(S.ReadInteger(), 77);
  };
  for (const std::u16string Text : {u"", u"AB", u"ABCDEFGHIJ", u"ABCDEFGHIJ   "}) {
    SCOPED_TRACE(Text.size());
    Code.SetAsString(u"XYZ");
    Load(&Text);
    EXPECT_FALSE(Code.Null());
    EXPECT_TRUE(Code.Modified());
    EXPECT_EQ(Code.AsString(), Text.substr(0, 10));
  }
  Load(nullptr);
  EXPECT_TRUE(Code.Null());
  const std::u16string Long = u"ABCDEFGHIJKL";
  ExpectEngineError([&] { Load(&Long); }, vod_error::Value,
                    u"An error occurred with the column Code (The value ABCDEFGHIJKL would result in truncation)");
}

// A clear or a reset of a row of stored values visits only the values that
// may hold a flag: over a long run of value marks and clears, row marks and
// clears and resets, and rows read in (a copy and a clear in one), every
// value's flags must stay what a clear of every value would leave (each
// clear moving a value's flag to its previous flag), in a narrow row and
// in one wider than the values kept track of.
TEST(RowValuesTest, ClearingTheMarkedValuesLeavesTheFlagsAWalkOfAllWould) {
  for (const int32_t Extra : {0, 12}) {
    SCOPED_TRACE(Extra);
    MemoryCursor Cursor(false, Extra);
    std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
    std::unique_ptr<TVODCursorRow> Source = Cursor.CreateRow(false);
    TVODCursorRowValues& Values = Row->Values();
    const int32_t N = Values.Count();
    ASSERT_GE(N, 4);
    struct Flags {
      bool Modified = false, Last = false;
    };
    std::vector<Flags> Model(static_cast<size_t>(N));
    auto Set = [&](Flags& F, bool Value) {
      F.Last = F.Modified;
      F.Modified = Value;
    };
    uint32_t Seed = 12345;
    auto Next = [&](uint32_t Bound) {
      Seed = Seed * 1103515245u + 12345u;
      return (Seed >> 16) % Bound;
    };
    for (int Step = 0; Step < 2000; ++Step) {
      const uint32_t Op = Next(11);
      const int32_t I = static_cast<int32_t>(Next(static_cast<uint32_t>(N)));
      if (Op == 10) {
        Source->Values().Value(2)->SetAsInteger(Step);
        Values.AssignUnmarked(Source->Values());
        EXPECT_EQ(Values.Value(2)->AsInteger(), Step);
        EXPECT_FALSE(Values.Modified());
        for (Flags& F : Model) F = Flags{};
      } else if (Op < 4) {
        Values.Value(I)->SetModified(true);
        Set(Model[static_cast<size_t>(I)], true);
      } else if (Op < 5) {
        Values.Value(I)->SetModified(false);
        Set(Model[static_cast<size_t>(I)], false);
      } else if (Op < 8) {
        Values.SetModified(false);
        for (Flags& F : Model) Set(F, false);
      } else if (Op < 9) {
        Values.Reset();
        for (Flags& F : Model) F.Modified = false;
      } else {
        Values.SetModified(true);
        for (Flags& F : Model) Set(F, true);
      }
      for (int32_t J = 0; J < N; ++J) {
        ASSERT_EQ(Values.Value(J)->Modified(), Model[static_cast<size_t>(J)].Modified) << Step << " " << J;
        ASSERT_EQ(Values.Value(J)->LastModified(), Model[static_cast<size_t>(J)].Last) << Step << " " << J;
      }
    }
  }
}

// A selection of a table's columns copied into another leaves the table's
// row layout alone.
TEST(RowValuesTest, CopyingASelectionKeepsTheTablesRowOffsets) {
  MemoryCursor C;
  TVODColumn* Qty = C.Columns().Column(2);
  const int32_t Before = Qty->RowOffset();
  ASSERT_GT(Before, kRowHeaderSize);
  TVODMappedColumns Selection;
  Selection.Add(Qty);
  EXPECT_EQ(Qty->RowOffset(), Before);
  TVODMappedColumns Copy;
  Copy.Assign(Selection, false);
  ASSERT_EQ(Copy.Count(), 1);
  EXPECT_EQ(Copy.Column(0), Qty);
  EXPECT_EQ(Qty->RowOffset(), Before);
}

TEST(RowValuesTest, RowLocksKeepTheirFirstOwnerAndMove) {
  int OwnerA = 0, OwnerB = 0;
  TVODRowLocks First, Second;
  First.Add(&OwnerA, 7, true);
  First.Add(&OwnerB, 7, false);
  TVODRowLock* Lock = nullptr;
  ASSERT_TRUE(First.Find(7, Lock));
  EXPECT_EQ(Lock->Owner(), &OwnerA);
  Second.AddRowLock(7, Lock);
  First.Delete(7);
  EXPECT_FALSE(First.Find(7));
  int32_t Row = 0;
  ASSERT_TRUE(Second.FindNext(Row));
  EXPECT_EQ(Row, 7);
  Second.RemoveAll();
  EXPECT_EQ(Second.Count(), 0);
}

// Locks taken and released in any order: the walk sees the held rows in
// ascending order, a released row is gone, and a row number below 1 is
// never held (nor leaked).
TEST(RowValuesTest, RowLocksWalkInRowOrder) {
  int Owner = 0;
  TVODRowLocks Locks;
  for (int32_t Row : {300, 7, 70000, 1, 256, 257, 0, -5}) Locks.Add(&Owner, Row, false);
  Locks.Remove(256);
  Locks.Remove(12);  // not held: nothing happens
  EXPECT_EQ(Locks.Count(), 5);
  std::vector<int32_t> Seen;
  for (int32_t Row = 0; Locks.FindNext(Row);) Seen.push_back(Row);
  EXPECT_EQ(Seen, (std::vector<int32_t>{1, 7, 257, 300, 70000}));
  std::vector<int32_t> Listed{-1};
  Locks.AppendRows(Listed);
  EXPECT_EQ(Listed, (std::vector<int32_t>{-1, 1, 7, 257, 300, 70000}));
  int32_t From = 257;
  TVODRowLock* Lock = nullptr;
  ASSERT_TRUE(Locks.FindNext(From, Lock));
  EXPECT_EQ(From, 300);
  EXPECT_EQ(Lock->Owner(), &Owner);
  // A lock handed in for a held row replaces the one there.
  int Other = 0;
  const TVODRowLock Handed(&Other, true);
  Locks.AddRowLock(300, &Handed);
  ASSERT_TRUE(Locks.Find(300, Lock));
  EXPECT_EQ(Lock->Owner(), &Other);
  EXPECT_TRUE(Lock->KeepTransaction());
  EXPECT_FALSE(Locks.Find(0));
  // Dropping from a row up keeps the rows below it.
  Locks.RemoveFrom(257);
  Seen.clear();
  for (int32_t Row = 0; Locks.FindNext(Row);) Seen.push_back(Row);
  EXPECT_EQ(Seen, (std::vector<int32_t>{1, 7}));
  Locks.RemoveIf([](int32_t Row) { return Row == 1; });
  EXPECT_EQ(Locks.Count(), 1);
  EXPECT_TRUE(Locks.Find(7));
}

// Sets sharing spare nodes: a lock given up leaves its node for the next
// row locked in either set, and the sets hold what they would without.
TEST(RowValuesTest, RowLocksShareSpareNodes) {
  int Owner = 0, Other = 0;
  TVODRowLockNodes Spare;
  TVODRowLocks Held(&Spare), Parked(&Spare);
  for (int32_t Row : {4, 2, 9, 6}) Held.Add(&Owner, Row, true);
  for (int32_t Row : {2, 6}) Held.MoveTo(Row, Parked);
  Held.Remove(4);
  Parked.RemoveAll();
  EXPECT_FALSE(Spare.Empty());
  Held.Add(&Other, 9, false);  // held already: the first owner stays
  Held.Add(&Other, 3, false);
  Held.Add(&Owner, 12, true);
  Parked.Add(&Other, 1, false);
  std::vector<int32_t> Rows;
  Held.AppendRows(Rows);
  EXPECT_EQ(Rows, (std::vector<int32_t>{3, 9, 12}));
  TVODRowLock* Lock = nullptr;
  ASSERT_TRUE(Held.Find(9, Lock));
  EXPECT_EQ(Lock->Owner(), &Owner);
  ASSERT_TRUE(Held.Find(3, Lock));
  EXPECT_EQ(Lock->Owner(), &Other);
  EXPECT_FALSE(Lock->KeepTransaction());
  ASSERT_TRUE(Parked.Find(1, Lock));
  EXPECT_EQ(Lock->Owner(), &Other);
  EXPECT_EQ(Parked.Count(), 1);
}

// A lock moved to another set arrives with its owner and flag, replaces a
// lock held there for the row, and stays where it arrived when changed.
TEST(RowValuesTest, RowLocksMoveWhole) {
  int Mine = 0, Theirs = 0;
  TVODRowLocks Held, Parked;
  Held.Add(&Mine, 5, true);
  Held.Add(&Mine, 9, false);
  Parked.Add(&Theirs, 9, false);
  EXPECT_EQ(Held.MoveTo(6, Parked), nullptr);
  TVODRowLock* Moved = Held.MoveTo(5, Parked);
  ASSERT_NE(Moved, nullptr);
  EXPECT_EQ(Moved->Owner(), &Mine);
  EXPECT_TRUE(Moved->KeepTransaction());
  EXPECT_FALSE(Held.Find(5));
  Moved = Held.MoveTo(9, Parked);
  ASSERT_NE(Moved, nullptr);
  EXPECT_EQ(Moved->Owner(), &Mine);
  EXPECT_EQ(Held.Count(), 0);
  EXPECT_EQ(Parked.Count(), 2);
  TVODRowLock* Back = Parked.MoveTo(5, Held);
  ASSERT_NE(Back, nullptr);
  Back->SetOwner(&Theirs);
  TVODRowLock* Found = nullptr;
  ASSERT_TRUE(Held.Find(5, Found));
  EXPECT_EQ(Found->Owner(), &Theirs);
  EXPECT_FALSE(Parked.Find(5));
}

class CursorTest : public ::testing::Test {
 protected:
  CursorTest() {
    Cursor.AddRow(u"A", 1, u"first");
    Cursor.AddRow(u"B", 2);
    Cursor.AddRow(u"C", 3);
    FilterRow = Cursor.CreateRow(true);
    Cursor.SetFilterRow(FilterRow.get());
  }
  void Filter(std::function<bool(int32_t Qty)> Accept) {
    Cursor.OnFilterRow = [this, Accept](bool& Ok) { Ok = Accept(FilterRow->Values().Value(2)->AsInteger()); };
  }
  MemoryCursor Cursor;
  std::unique_ptr<TVODCursorRow> FilterRow;
};

TEST_F(CursorTest, FiltersSkipRows) {
  Cursor.First();
  EXPECT_EQ(Cursor.RowNumber(), 1);
  Filter([](int32_t) { return false; });
  Cursor.First();
  EXPECT_TRUE(Cursor.BoF());
  EXPECT_TRUE(Cursor.EoF());

  Filter([](int32_t Qty) { return Qty != 3; });
  Cursor.Last();
  EXPECT_EQ(Cursor.RowNumber(), 2);
  Cursor.SetRowNumber(3);
  EXPECT_FALSE(Cursor.SkipFilteredRows(2));
  Filter([](int32_t Qty) { return Qty != 1; });
  Cursor.First();
  EXPECT_EQ(Cursor.RowNumber(), 2);
}

TEST_F(CursorTest, ActiveIndexKeysAndBookmarks) {
  Cursor.SetActiveIndexName(u"");  // already the current (empty) name
  EXPECT_EQ(Cursor.ActiveIndex(), -1);
  Cursor.SetActiveIndexName(u"ByQty");
  Cursor.SetActiveIndexName(u"");
  EXPECT_EQ(Cursor.ActiveIndex(), 0);
  EXPECT_FALSE(Cursor.BookmarkRowID());
  Cursor.SetActiveIndexName(u"pk");  // the same name in another case
  EXPECT_EQ(Cursor.ActiveIndexName(), u"PK");
  Cursor.SetActiveIndex(-1);
  Cursor.SetActiveIndex(Cursor.Indexes().Count());
  EXPECT_EQ(Cursor.ActiveIndex(), 0);
  ExpectEngineError([&] { Cursor.SetActiveIndexName(u"Missing"); }, vod_error::DoesNotExist,
                    u"The index Missing does not exist");

  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  Cursor.First();
  Cursor.Next();
  Cursor.GetCurrentRow(*Row, false);
  Cursor.PopulateKey(*Row, -1);
  ASSERT_EQ(Row->KeyValues().Count(), 1);
  EXPECT_EQ(Row->KeyValues().Items(0)->AsString(), u"B");
  EXPECT_EQ(Row->KeyValues().RowID(), 0);

  Cursor.SetActiveIndexName(u"ByQty");
  EXPECT_TRUE(Cursor.BookmarkRowID());
  Row->ResetBookmarkValues();
  ASSERT_EQ(Row->BookmarkValues().Count(), 1);
  EXPECT_EQ(Row->BookmarkValues().Items(0)->AsInteger(), 2);
  EXPECT_EQ(Row->BookmarkValues().RowID(), 2);
  TVODContainedBookmarkValues Search(Cursor);
  EXPECT_EQ(Search.Count(), 1);
  EXPECT_EQ(Search.Items(0)->DataType(), 6);
  EXPECT_EQ(FilterRow->BookmarkValues().Count(), 1);
}

// Key values read from a request may name fewer columns than the index
// has; the values of the others are still freed with the list (the
// sanitizer's leak check sees to it), and a count above the columns is
// refused.
TEST_F(CursorTest, KeyValuesLoadedShorterOrLongerThanTheIndex) {
  Cursor.SetActiveIndexName(u"PK");
  for (int32_t Stored : {0, 3}) {
    TVODContainedCursorKeyValues Key(Cursor);
    ASSERT_EQ(Key.Count(), 1);
    TVODMemoryStream S(1);
    S.WriteInteger(Stored);
    for (int32_t i = 0; i < Stored; ++i) S.WriteByte(1);
    S.WriteInteger(0);
    S.SetPosition(0);
    if (Stored == 0) {
      Key.Load(S);
      EXPECT_EQ(Key.Count(), 0);
    } else {
      EXPECT_THROW(Key.Load(S), EVODException);
    }
  }
}

TEST_F(CursorTest, CloneStreamsAndMappedColumns) {
  Cursor.First();
  std::unique_ptr<TVODCursorRow> Clone = Cursor.CreateRow(true);
  Cursor.CloneCurrentRow(*Clone);
  EXPECT_EQ(Clone->Number(), 0);
  EXPECT_EQ(Clone->Values().Value(0)->AsInteger(), 0);
  for (int32_t i = 0; i < Clone->Values().Count(); ++i) EXPECT_TRUE(Clone->Values().Value(i)->Modified()) << i;
  EXPECT_EQ(Clone->Values().Value(3)->AsString(), u"first");

  TVODMemoryStream Stream(1);
  Clone->Values().Value(2)->SetAsInteger(9);
  Clone->Save(Stream, true, true);
  // Header fields, the column area, one flag per column, one modified BLOB.
  EXPECT_EQ(Stream.Size(), 17 + (59 - 17) + 5 + 4 + (4 + 4 + 10));
  std::unique_ptr<TVODCursorRow> Loaded = Cursor.CreateRow(true);
  Stream.SetPosition(0);
  Loaded->Load(Stream, true, true);
  EXPECT_TRUE(Loaded->Compare(*Clone));
  EXPECT_EQ(Loaded->Values().Value(3)->AsString(), u"first");
  EXPECT_TRUE(Loaded->Values().Value(2)->Modified());
  EXPECT_FALSE(Loaded->Values().Value(4)->Modified());  // computed: flag ignored
  Loaded->Values().Value(1)->SetAsString(u"Z");
  EXPECT_FALSE(Loaded->Compare(*Clone));

  std::unique_ptr<TVODMappedCursorColumns> Mapped = Cursor.GetColumnsForNames(u"Qty; Code");
  ASSERT_EQ(Mapped->Count(), 2);
  TVODMemoryStream MappedStream(1);
  Mapped->Save(MappedStream, false);
  TVODMappedCursorColumns Again(&Cursor);
  MappedStream.SetPosition(0);
  Again.Load(MappedStream);
  ASSERT_EQ(Again.Count(), 2);
  EXPECT_EQ(Again.CursorColumn(0)->Name(), u"Qty");
  EXPECT_EQ(Again.CursorColumn(1)->Name(), u"Code");
  EXPECT_THROW(Cursor.GetColumnsForNames(u"Qty;Nope"), EVODException);

  Cursor.SetRowNumber(2);
  TVODContainedCursorColumnValues Wanted(*Mapped);
  Wanted.Items(0)->SetAsInteger(2);
  Wanted.Items(1)->SetAsString(u"B");
  EXPECT_TRUE(Cursor.CurrentRowMatches(*Mapped, Wanted, 0, false));
  EXPECT_EQ(Cursor.GetIndexForColumns(*Cursor.GetColumnsForNames(u"Qty"), false), Cursor.Indexes().IndexObject(1));
}

// Cursor rows and column lists travel between sessions and machines: a
// damaged stream raises an engine error and nothing else.
TEST_F(CursorTest, DamagedRowAndColumnStreams) {
  std::vector<std::vector<uint8_t>> Rows;
  for (int32_t Number = 1; Number <= 2; ++Number) {
    Cursor.SetRowNumber(Number);
    std::unique_ptr<TVODCursorRow> Clone = Cursor.CreateRow(true);
    Cursor.CloneCurrentRow(*Clone);
    TVODMemoryStream Stream(1);
    Clone->Save(Stream, true, true);
    Rows.push_back(stream_fuzz::BytesOf(Stream));
  }
  stream_fuzz::Run(Rows, [&](TVODMemoryStream& Damaged) {
    std::unique_ptr<TVODCursorRow> Loaded = Cursor.CreateRow(true);
    Loaded->Load(Damaged, true, true);
    for (int32_t i = 0; i < Loaded->Values().Count(); ++i) (void)Loaded->Values().Value(i)->AsString();
  });

  TVODMemoryStream Columns(1);
  Cursor.GetColumnsForNames(u"Qty; Code; Notes")->Save(Columns, false);
  stream_fuzz::Run({stream_fuzz::BytesOf(Columns)}, [&](TVODMemoryStream& Damaged) {
    TVODMappedCursorColumns Loaded(&Cursor);
    Loaded.Load(Damaged);
  });
}

TEST(CursorReadOnlyTest, ChangesAreRefused) {
  MemoryCursor Cursor(true);
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  ExpectEngineError([&] { Cursor.Insert(*Row); }, vod_error::Cursor,
                    u"An error occurred with the cursor Stock (An attempt was made to update a read-only cursor)");
}

}  // namespace
