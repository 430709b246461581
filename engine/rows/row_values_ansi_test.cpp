#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/columns.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/vod_exception.h"
#include "engine/rows/row_values.h"

using catalog_test::ExpectEngineError;

namespace {

constexpr int32_t kWestern = 1033;  // code page 1252
constexpr int32_t kTaiwan = 1028;   // code page 950 (Big5)
constexpr int32_t kFixed = 130;     // CHAR rather than VARCHAR

// Row values of an ANSI row with BLOB data kept in the value's stream.
class AnsiRowValues : public TVODRowValues {
 public:
  explicit AnsiRowValues(TVODColumns& Columns) : TVODRowValues(0, Columns, false) { CreateValues(); }
  void ReadBlobStream(int32_t, TVODMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) override {}
  void EvaluateComputedColumns(TVODExprToken*, TVODValue*) override {}
};

// __RowID, then VARCHAR(5) and CHAR(4) in each code page and a Big5 CLOB.
class AnsiRowTest : public ::testing::Test {
 protected:
  AnsiRowTest() : Columns(nullptr, nullptr) {
    Columns.SetCatalogCharacterSet(0);
    Add(u"__RowID", 6, 0, 0, 0);
    Add(u"Western", 1, 0, 5, kWestern);
    Add(u"WesternFixed", 1, kFixed, 4, kWestern);
    Add(u"Big5", 1, 0, 5, kTaiwan);
    Add(u"Big5Fixed", 1, kFixed, 4, kTaiwan);
    Add(u"Notes", 3, 150, 0, kTaiwan);
    Columns.UpdateColumnLists();
    Buffer.SetSize(Columns.RowsetRowSize());
    Values = std::make_unique<AnsiRowValues>(Columns);
    Values->SetBufferStream(&Buffer);
    Values->Clear();
  }

  void Add(const std::u16string& Name, int32_t DataType, int32_t SubType, int32_t Length, int32_t Collation) {
    std::unique_ptr<TVODConfigObject> Member = Columns.GetNewObject();
    auto* Column = static_cast<TVODColumn*>(Member.get());
    Column->SetID(Columns.Count() + 1);
    Column->SetName(Name);
    Column->SetDataType(DataType);
    if (SubType) Column->SetSubType(SubType);
    if (Length) Column->SetLength(Length);
    if (Collation) Column->SetCollation(Collation);
    Columns.Add(std::move(Member));
  }

  TVODRowValue& Value(int32_t Index) { return *Values->Value(Index); }
  // The column's bytes in the buffer: present byte and data; of a
  // variable column only the count and the characters it counts.
  std::vector<uint8_t> Stored(int32_t Index) {
    TVODColumn* C = Columns.Column(Index);
    const uint8_t* B = Buffer.Memory() + C->RowOffset();
    int32_t Size = C->RowsetSize();
    if (C->SubType() == 0) Size = std::min(Size, 3 + (B[1] | (B[2] << 8)));
    return std::vector<uint8_t>(B, B + Size);
  }

  TVODColumns Columns;
  TVODMemoryStream Buffer{0};
  std::unique_ptr<AnsiRowValues> Values;
};

TEST_F(AnsiRowTest, TextIsStoredInTheColumnsCodePage) {
  // One byte a character in 1252, two for a Big5 ideograph; the column's
  // length counts bytes. Big5: 中 A4 A4, 文 A4 E5.
  // A fixed column reads back its padding blanks.
  struct Case {
    int32_t Column;
    std::u16string Text;
    std::vector<uint8_t> Bytes;
    std::u16string Read;
  };
  const Case Cases[] = {
      {1, u"Caf\u00E9\u20AC", {1, 5, 0, 'C', 'a', 'f', 0xE9, 0x80}, u"Caf\u00E9\u20AC"},
      {2, u"\u00E9", {1, 0xE9, ' ', ' ', ' '}, u"\u00E9   "},
      {3, u"\u4E2D\u6587", {1, 4, 0, 0xA4, 0xA4, 0xA4, 0xE5}, u"\u4E2D\u6587"},
      {4, u"\u4E2D", {1, 0xA4, 0xA4, ' ', ' '}, u"\u4E2D  "},
  };
  for (const Case& C : Cases) {
    Value(C.Column).SetAsString(C.Text);
    EXPECT_EQ(Stored(C.Column), C.Bytes) << C.Column;
    EXPECT_EQ(Value(C.Column).AsString(), C.Read) << C.Column;
  }

  // ANSI text handed in and out is in the column's code page as it stands.
  Value(1).SetAsAnsiString("\x80 \xE9");
  EXPECT_EQ(Value(1).AsString(), u"\u20AC \u00E9");
  Value(3).SetAsAnsiString("\xA4\xE5");
  EXPECT_EQ(Value(3).AsString(), u"\u6587");
  EXPECT_EQ(Value(3).AsAnsiString(), "\xA4\xE5");
  EXPECT_EQ(Value(3).Length(), 2);

  // A CLOB holds the bytes of the code page; its stored size counts them.
  Value(5).SetAsString(u"\u4E2D\u6587abc");
  const TVODBytes Blob = Value(5).AsBytes();
  EXPECT_EQ(Blob, (TVODBytes{0xA4, 0xA4, 0xA4, 0xE5, 'a', 'b', 'c'}));
  EXPECT_EQ(Value(5).BlobSize(), 7);
  EXPECT_EQ(Value(5).AsString(), u"\u4E2D\u6587abc");
}

TEST_F(AnsiRowTest, TruncationCountsBytesAndKeepsWholeCharacters) {
  // 字 is A6 72 in Big5: three ideographs take 6 bytes of a 5-byte column.
  const std::u16string Three = u"\u4E2D\u6587\u5B57";
  ExpectEngineError([&] { Value(3).SetAsString(Three); }, vod_error::Value,
                    u"An error occurred with the column Big5 (The value " + Three + u" would result in truncation)");
  ExpectEngineError([&] { Value(1).SetAsString(u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"); }, vod_error::Value,
                    u"An error occurred with the column Western (The value \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9 "
                    u"would result in truncation)");
  // Blanks beyond the length are no truncation.
  Value(3).SetAsString(u"\u4E2D\u6587  ");
  EXPECT_EQ(Stored(3), (std::vector<uint8_t>{1, 5, 0, 0xA4, 0xA4, 0xA4, 0xE5, ' '}));

  Values->SetRaiseTruncationErrors(false);
  Value(4).SetAsString(u"Z");  // the column after Big5 must stay untouched
  const std::vector<uint8_t> Next = Stored(4);
  struct Case {
    int32_t Column;
    std::u16string Text;
    std::vector<uint8_t> Bytes;
  };
  const Case Cases[] = {
      // Cut to 5 bytes would split 字: the last whole character ends at 4.
      {3, Three, {1, 4, 0, 0xA4, 0xA4, 0xA4, 0xE5}},
      {3, u"a" + Three, {1, 5, 0, 'a', 0xA4, 0xA4, 0xA4, 0xE5}},
      {1, u"ABCDEFG", {1, 5, 0, 'A', 'B', 'C', 'D', 'E'}},
      // Fixed columns are cut the same way and padded with blanks.
      {4, u"a" + Three, {1, 'a', 0xA4, 0xA4, ' '}},
      {2, u"ABCDEFG", {1, 'A', 'B', 'C', 'D'}},
  };
  for (const Case& C : Cases) {
    Value(C.Column).SetAsString(C.Text);
    EXPECT_EQ(Stored(C.Column), C.Bytes) << C.Column;
    if (C.Column == 3) {
      EXPECT_EQ(Stored(4), Next);
    }
  }
  Value(3).SetAsString(Three);
  EXPECT_EQ(Value(3).AsString(), u"\u4E2D\u6587");
}

}  // namespace

TEST_F(AnsiRowTest, ABufferTooShortForAColumnIsCorruptNotSilentlySkipped) {
  Value(1).SetAsString(u"abc");
  // Cut inside the Big5 column: the columns before it still read and
  // write, the cut one is refused either way, nothing is written past it.
  Buffer.SetSize(Columns.Column(3)->RowOffset() + 2);
  EXPECT_EQ(Value(1).AsString(), u"abc");
  try {
    (void)Value(3).AsString();
    ADD_FAILURE() << "a cut column was read";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 601);
    const std::u16string Start = u"The column Big5 is corrupt (the row buffer holds ";
    EXPECT_EQ(E.ErrorMsg().substr(0, Start.size()), Start);
  }
  EXPECT_THROW(Value(3).SetAsString(u"x"), EVODException);
  EXPECT_THROW(Value(4).SetNull(true), EVODException);
}
