/*
 * Checks that update records are written byte for byte as laid out, and that the reader either
 * decodes a record or refuses it with one of its two faults. Row supplies a small in-memory table,
 * and Bytes spells out records by hand so that an expected layout doesn't depend on the writer it
 * is compared with. Reading follows one path: fill a stream, rewind it to 0, read the header, then
 * read the column groups in the order they were written. The last test starts from a record made
 * by the writer and damages copies of it.
 */
#include "engine/storage/update_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/columns.h"
#include "engine/foundation/data_types.h"
#include "engine/rows/row_values.h"

namespace {

// The blob and computed-column overrides do nothing, so a row needs no table behind it. That suits
// the columns used here, which are plain integers and short texts.
class MemoryRowValues : public TVODRowValues {
 public:
  explicit MemoryRowValues(TVODColumns& Columns) : TVODRowValues(1, Columns, false) { CreateValues(); }
  void ReadBlobStream(int32_t, TVODMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) override {}
  void EvaluateComputedColumns(TVODExprToken*, TVODValue*) override {}
};

// A Length of 0 leaves the column's own length as it was made, and Hidden is applied only when
// true.
struct ColumnSpec {
  std::u16string Name;
  int32_t DataType;
  int32_t Length;
  bool Hidden;
};

// A row over a column list of its own: Shop and Code make the key.
class Row {
 public:
  explicit Row(const std::vector<ColumnSpec>& Specs) : Columns(nullptr, nullptr) {
    for (const ColumnSpec& S : Specs) {
      std::unique_ptr<TVODConfigObject> Member = Columns.GetNewObject();
      auto* C = static_cast<TVODColumn*>(Member.get());
      // Count() is read before the Add below, so the IDs run 1, 2, 3 and so on.
      C->SetID(Columns.Count() + 1);
      C->SetName(S.Name);
      C->SetDataType(S.DataType);
      if (S.Length) C->SetLength(S.Length);
      if (S.Hidden) C->SetHidden(true);
      Columns.Add(std::move(Member));
    }
    // The order matters: the column lists are brought up to date before the row size is asked, the
    // buffer has that size before the values are attached, and Clear comes once they have a
    // buffer.
    Columns.UpdateColumnLists();
    Buffer.SetSize(Columns.RowsetRowSize());
    Values = std::make_unique<MemoryRowValues>(Columns);
    Values->SetBufferStream(&Buffer);
    Values->Clear();
  }
  // The found column is used without a null check, so Name must be one of the row's columns.
  TVODValue& operator[](const std::u16string& Name) {
    return *Values->Items(static_cast<TVODColumn*>(Columns.FindByName(Name, true))->Position());
  }
  TVODColumn* Column(const std::u16string& Name) { return static_cast<TVODColumn*>(Columns.FindByName(Name, true)); }

  // Values is built over Columns and attached to Buffer. Being declared last, it is destroyed
  // first, while both still exist.
  TVODColumns Columns;
  TVODMemoryStream Buffer{1};
  std::unique_ptr<MemoryRowValues> Values;
};

// Secret is hidden so that row groups have something to leave out, and Code's length of 10 is the
// limit that the eleven-character damaged case exceeds.
const std::vector<ColumnSpec> kShopColumns = {
    {u"Shop", kTypeInteger, 0, false},
    {u"Code", kTypeChar, 10, false},
    {u"Qty", kTypeInteger, 0, false},
    {u"Secret", kTypeChar, 8, true},
};

// Expected bytes, spelled out field by field.
struct Bytes {
  std::vector<uint8_t> B;
  Bytes& I8(uint8_t V) {
    B.push_back(V);
    return *this;
  }
  // Low byte first: -2 becomes FE FF FF FF. The cast to unsigned keeps the shift well defined for
  // negative values.
  Bytes& I32(int32_t V) {
    for (int i = 0; i < 4; ++i) B.push_back(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i)));
    return *this;
  }
  Bytes& I64(int64_t V) {
    for (int i = 0; i < 8; ++i) B.push_back(static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * i)));
    return *this;
  }
  // The count is in characters, not bytes: "P1" gives 02 00 00 00 50 00 31 00.
  Bytes& Str(const std::u16string& S) {
    I32(static_cast<int32_t>(S.size()));
    for (char16_t C : S) {
      B.push_back(static_cast<uint8_t>(C & 0xFF));
      B.push_back(static_cast<uint8_t>(C >> 8));
    }
    return *this;
  }
  // name, type, sub type, not-NULL flag and an integer value
  Bytes& IntEntry(const std::u16string& Name, int32_t V) { return Str(Name).I32(kTypeInteger).I32(0).I8(0).I32(V); }
  // A text value carries its own count after the null flag, so "AB" under the name "Code" takes 12
  // + 4 + 4 + 1 + 8 = 29 bytes.
  Bytes& TextEntry(const std::u16string& Name, const std::u16string& V) {
    return Str(Name).I32(kTypeChar).I32(0).I8(0).Str(V);
  }
};

// Copies from the start of the stream whatever its position is.
std::vector<uint8_t> Contents(TVODMemoryStream& S) { return std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size()); }

TEST(UpdateRecord, InsertUpdateAndDeleteMatchTheFieldList) {
  Row R(kShopColumns);
  R[u"Shop"].SetAsInteger(7);
  R[u"Code"].SetAsString(u"AB");
  R[u"Qty"].SetAsInteger(3);
  R[u"Secret"].SetAsString(u"x");
  const std::vector<TVODColumn*> Key{R.Column(u"Shop"), R.Column(u"Code")};

  // Insert BY ROW: every visible column, hidden ones left out.
  TVODMemoryStream Insert(1);
  // The eight bytes of this time stamp all differ, so a wrong byte order would show.
  WriteUpdateHeader(Insert, {u"P1"}, kUpdateInsert, 0x0102030405060708);
  WriteColumnGroup(Insert, *R.Values, RowGroupColumns(*R.Values, 1));
  Bytes I;
  I.I32(1).Str(u"P1").I32(1).I64(0x0102030405060708).I32(3);
  I.IntEntry(u"Shop", 7).TextEntry(u"Code", u"AB").IntEntry(u"Qty", 3);
  EXPECT_EQ(Contents(Insert), I.B);

  // Update BY COLUMN: the old key, then only the modified columns.
  R.Values->SetModified(false);
  // A row group of publish type 0 looks at each value's own flag, so these must be cleared too for
  // Qty to be the only modified column.
  for (int32_t i = 0; i < R.Values->Count(); ++i) R.Values->Value(i)->SetModified(false);
  R[u"Qty"].SetAsInteger(-2);
  TVODMemoryStream Update(1);
  WriteUpdateHeader(Update, {u"P0", u"P1"}, kUpdateUpdate, 5);
  WriteColumnGroup(Update, *R.Values, Key);
  WriteColumnGroup(Update, *R.Values, RowGroupColumns(*R.Values, 0));
  Bytes U;
  U.I32(2).Str(u"P0").Str(u"P1").I32(2).I64(5).I32(2).IntEntry(u"Shop", 7).TextEntry(u"Code", u"AB");
  U.I32(1).IntEntry(u"Qty", -2);
  EXPECT_EQ(Contents(Update), U.B);

  // Delete: the key alone; a NULL key value is its flag byte only.
  R[u"Code"].SetNull(true);
  TVODMemoryStream Delete(1);
  WriteUpdateHeader(Delete, {u"P1"}, kUpdateDelete, -1);
  WriteColumnGroup(Delete, *R.Values, Key);
  Bytes D;
  // The -1 time stamp is eight FF bytes, and nothing follows Code's flag of 1.
  D.I32(1).Str(u"P1").I32(3).I64(-1).I32(2).IntEntry(u"Shop", 7).Str(u"Code").I32(kTypeChar).I32(0).I8(1);
  EXPECT_EQ(Contents(Delete), D.B);

  // An unknown publish type writes an empty group.
  EXPECT_TRUE(RowGroupColumns(*R.Values, 2).empty());
}

TEST(UpdateRecord, ReadingSkipsLostColumnsAndRefusesChangedTypes) {
  Bytes Rec;
  Rec.I32(1).Str(u"P1").I32(2).I64(99).I32(3);
  // The lost column comes first, so skipping it by a wrong size would misplace the entries after
  // it: its flag and value take 1 + 4 + 2 * 2 = 9 bytes. Qty before Code also shows that columns
  // are found by name, not by place.
  Rec.TextEntry(u"Gone", u"zz").IntEntry(u"Qty", 4).TextEntry(u"Code", u"K1");
  TVODMemoryStream S(1);
  S.Write(Rec.B.data(), static_cast<int32_t>(Rec.B.size()));
  EXPECT_EQ(PeekUpdateTimeStamp(S), 99);

  Row R(kShopColumns);
  S.SetPosition(0);
  TVODUpdateRecordHeader H;
  ReadUpdateHeader(S, H);
  EXPECT_EQ(H.Manifest, std::vector<std::u16string>{u"P1"});
  EXPECT_EQ(H.UpdateType, 2);
  std::u16string Text;
  ReadColumnGroup(S, R.Columns, *R.Values, &Text);
  EXPECT_EQ(S.Available(), 0);
  EXPECT_EQ(R[u"Qty"].AsInteger(), 4);
  EXPECT_EQ(R[u"Code"].AsString(), u"K1");
  EXPECT_EQ(Text, u"Qty: 4\r\nCode: K1\r\n");

  // Qty stored as text: the metadata error names the column.
  Bytes Bad;
  // A bare group without a header, since ReadColumnGroup starts at the count.
  Bad.I32(1).TextEntry(u"Qty", u"4");
  TVODMemoryStream B(1);
  B.Write(Bad.B.data(), static_cast<int32_t>(Bad.B.size()));
  B.SetPosition(0);
  try {
    ReadColumnGroup(B, R.Columns, *R.Values);
    ADD_FAILURE() << "no metadata error";
  } catch (const EVODUpdateMetadataFault& E) {
    EXPECT_EQ(E.Column, R.Column(u"Qty"));
  }
}

// Counts and lengths that cannot fit are refused before anything is read.
TEST(UpdateRecord, DamagedCountsAreFaults) {
  struct Case {
    const char* Name;
    Bytes Record;
  };
  std::vector<Case> Cases;
  // The product with 4 is taken in 64 bits, so this count can't wrap round to a small one.
  Cases.push_back({"huge manifest count", Bytes().I32(0x7FFFFFFF)});
  Cases.push_back({"negative manifest count", Bytes().I32(-1)});
  // One ID fits the count check, but the string then needs 4 + 2000 bytes and only 8 are left.
  Cases.push_back({"manifest string past the end", Bytes().I32(1).I32(1000).I32(0)});
  Cases.push_back({"time stamp cut short", Bytes().I32(0).I32(1).I32(5)});
  Cases.push_back({"group count too large", Bytes().I32(0).I32(1).I64(1).I32(1000000)});
  // The literal data type must equal Code's, or the metadata fault would come before the length is
  // looked at.
  Cases.push_back({"negative text length", Bytes().I32(0).I32(1).I64(1).I32(1).Str(u"Code").I32(1).I32(0).I8(0).I32(-5)});
  // All eleven characters are present, so it is the column's length of 10 that refuses them.
  Cases.push_back({"text longer than its column",
                   Bytes().I32(0).I32(1).I64(1).I32(1).TextEntry(u"Code", u"ABCDEFGHIJK")});
  // A value that is only skipped must still fit in the record.
  Cases.push_back({"skipped value past the end",
                   Bytes().I32(0).I32(1).I64(1).I32(1).Str(u"Lost").I32(kTypeLob).I32(0).I8(0).I32(1 << 30)});
  // Without a known type the value has no known size, so the reader can't step over it even though
  // the column is lost.
  Cases.push_back({"unknown data type of a lost column",
                   Bytes().I32(0).I32(1).I64(1).I32(1).Str(u"Lost").I32(99).I32(0).I8(0).I32(0)});
  Cases.push_back({"integer value cut short",
                   Bytes().I32(0).I32(1).I64(1).I32(1).Str(u"Qty").I32(kTypeInteger).I32(0).I8(0).I8(1)});
  for (Case& C : Cases) {
    Row R(kShopColumns);
    TVODMemoryStream S(1);
    S.Write(C.Record.B.data(), static_cast<int32_t>(C.Record.B.size()));
    S.SetPosition(0);
    // Both reads are inside because some cases fail in the header and others in the group. A
    // metadata fault here would fail the test.
    EXPECT_THROW(
        {
          TVODUpdateRecordHeader H;
          ReadUpdateHeader(S, H);
          ReadColumnGroup(S, R.Columns, *R.Values);
        },
        EVODUpdateRecordFault)
        << C.Name;
  }
}

// Mutated records either decode or fail with a fault: never a crash, a
// read outside the record or an allocation the record cannot pay for.
// UPDATE_RECORD_FUZZ_ROUNDS makes a longer run by hand.
TEST(UpdateRecord, MutatedRecordsDecodeOrFault) {
  Row Source(kShopColumns);
  Source[u"Shop"].SetAsInteger(1);
  Source[u"Code"].SetAsString(u"ABCDEFGH");
  Source[u"Qty"].SetAsInteger(12);
  TVODMemoryStream Good(1);
  WriteUpdateHeader(Good, {u"P1", u"P2"}, kUpdateUpdate, 42);
  WriteColumnGroup(Good, *Source.Values, {Source.Column(u"Shop"), Source.Column(u"Code")});
  WriteColumnGroup(Good, *Source.Values, RowGroupColumns(*Source.Values, 1));
  const std::vector<uint8_t> Base = Contents(Good);

  const char* Env = std::getenv("UPDATE_RECORD_FUZZ_ROUNDS");
  // A setting that isn't a number gives 0 rounds, and the final check on Decoded then fails.
  const int Rounds = Env != nullptr ? std::atoi(Env) : 3000;
  // The fixed seed makes a failing round repeat.
  std::mt19937 Random(25);
  int Decoded = 0;
  for (int Round = 0; Round < Rounds; ++Round) {
    std::vector<uint8_t> M = Base;
    const int Edits = 1 + static_cast<int>(Random() % 4);
    for (int e = 0; e < Edits; ++e) {
      switch (Random() % 4) {
        case 0:  // flip a byte
          // The mask runs from 1 to 255, never 0, so the byte really changes.
          M[Random() % M.size()] ^= static_cast<uint8_t>(1 + Random() % 255);
          break;
        case 1:  // truncate
          M.resize(Random() % (M.size() + 1));
          // An empty record would make the next edit divide by zero in its "% M.size()".
          if (M.empty()) M.push_back(0);
          break;
        case 2: {  // plant a huge or negative count
          const size_t At = Random() % M.size();
          // Either 0x7FFFFFF0 to 0x7FFFFFFE, or 0 down to -99. It may land across two fields.
          const int32_t V = (Random() % 2) != 0 ? static_cast<int32_t>(0x7FFFFFF0 + Random() % 15) : -static_cast<int32_t>(Random() % 100);
          for (int i = 0; i < 4 && At + i < M.size(); ++i) M[At + i] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i));
          break;
        }
        default:  // cut a piece out
          if (M.size() > 2) {
            const size_t At = Random() % (M.size() - 1);
            // Removes one to four bytes, fewer at the end. Three bytes can all go, which the check
            // after the switch makes good.
            const size_t End = std::min(M.size(), At + 1 + Random() % 4);
            M.erase(M.begin() + static_cast<std::ptrdiff_t>(At), M.begin() + static_cast<std::ptrdiff_t>(End));
          }
          break;
      }
      if (M.empty()) M.push_back(0);
    }
    Row Target(kShopColumns);
    TVODMemoryStream S(1);
    S.Write(M.data(), static_cast<int32_t>(M.size()));
    S.SetPosition(0);
    try {
      TVODUpdateRecordHeader H;
      ReadUpdateHeader(S, H);
      // Twice, for the key group and then the row group.
      ReadColumnGroup(S, Target.Columns, *Target.Values);
      ReadColumnGroup(S, Target.Columns, *Target.Values);
      ++Decoded;
    } catch (const EVODUpdateRecordFault&) {
    } catch (const EVODUpdateMetadataFault&) {
    }
    // Holds after a fault as well: a refused record must not leave the position past its end.
    ASSERT_LE(S.Position(), S.Size());
  }
  // Guards against every round being refused, which would leave successful decoding untested.
  EXPECT_GT(Decoded, 0);
}

}  // namespace
