/*
 * Checks the field layout against bytes spelled out by hand, so a change of format shows even if
 * writing and reading still agree with each other. FieldBuffer holds one field of a given type and
 * size between guard bytes; the tests that need a buffer write through it and then look at the raw
 * bytes, the value read back or the guards. The two table-driven tests make a fresh buffer for
 * each case, while the text and null tests reuse one to see what an earlier value leaves behind.
 */
#include "platform/rtl/record_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

using record_layout::DataSize;
using record_layout::FieldSize;
using record_layout::IsNull;
using record_layout::Read;
using record_layout::Write;

// A field with guard bytes on both sides, so a write past its area shows.
class FieldBuffer {
 public:
  // The fill is non-zero, so zeros found in the value area after a write were put there by Write
  // and not left from construction.
  FieldBuffer(TFieldType t, int size)
      : type_(t), size_(size), bytes_(FieldSize(t, size) + 2 * kGuard, kFill) {}
  uint8_t* field() { return bytes_.data() + kGuard; }
  const uint8_t* data() { return field() + 1; }
  void Write(const Variant& v) { record_layout::Write(type_, size_, field(), v); }
  Variant Read() { return record_layout::Read(type_, size_, field()); }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes_[i] != kFill || bytes_[bytes_.size() - 1 - i] != kFill) return false;
    return true;
  }

 private:
  static constexpr size_t kGuard = 8;
  static constexpr uint8_t kFill = 0xCC;
  TFieldType type_;
  int size_;
  std::vector<uint8_t> bytes_;
};

// A memo stays at 8 bytes even with size 10. Text adds a terminator, VarBytes its 2-byte length (2
// + 10 = 12), and FieldSize the flag (1 + 4 = 5).
TEST(RecordLayout, SizesPerType) {
  EXPECT_EQ(DataSize(TFieldType::ftSmallint, 0), 2u);
  EXPECT_EQ(DataSize(TFieldType::ftWord, 0), 4u);
  EXPECT_EQ(DataSize(TFieldType::ftAutoInc, 0), 4u);
  EXPECT_EQ(DataSize(TFieldType::ftLargeint, 0), 8u);
  EXPECT_EQ(DataSize(TFieldType::ftBoolean, 0), 1u);
  EXPECT_EQ(DataSize(TFieldType::ftCurrency, 0), 8u);
  EXPECT_EQ(DataSize(TFieldType::ftTime, 0), 8u);
  EXPECT_EQ(DataSize(TFieldType::ftString, 10), 22u);
  EXPECT_EQ(DataSize(TFieldType::ftBytes, 10), 10u);
  EXPECT_EQ(DataSize(TFieldType::ftVarBytes, 10), 12u);
  EXPECT_EQ(DataSize(TFieldType::ftMemo, 10), 8u);
  EXPECT_EQ(FieldSize(TFieldType::ftInteger, 0), 5u);
}

// Written and read differ where a write converts: text "7" in an ftAutoInc field reads back as the
// integer 7, and a date field turns -1.5 into -1.
struct RoundTrip {
  TFieldType type;
  int size;
  Variant written;
  Variant read;
  std::vector<uint8_t> bytes;  // the value area as the layout defines it
};

// The byte lists follow from the layout: currency 1.5 is 15000 ten-thousandths, 0x3A98, so its
// area starts 98 3A; the double 0.25 is 0x3FD0000000000000, so its area ends D0 3F.
TEST(RecordLayout, RoundTripsPerType) {
  const TDateTime noonBeforeEpoch(-1.5);
  const RoundTrip cases[] = {
      {TFieldType::ftSmallint, 0, Variant(-2), Variant(int16_t(-2)), {0xFE, 0xFF}},
      {TFieldType::ftInteger, 0, Variant(0x01020304), Variant(0x01020304), {4, 3, 2, 1}},
      {TFieldType::ftWord, 0, Variant(65535), Variant(65535), {0xFF, 0xFF, 0, 0}},
      {TFieldType::ftAutoInc, 0, Variant(u"7"), Variant(7), {7, 0, 0, 0}},
      {TFieldType::ftLargeint, 0, Variant(int64_t(-1)), Variant(int64_t(-1)),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {TFieldType::ftBoolean, 0, Variant(u"true"), Variant(true), {1}},
      {TFieldType::ftFloat, 0, Variant(1.5), Variant(1.5), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {TFieldType::ftCurrency, 0, Variant(u"1.5"), Variant(Currency::FromRaw(15000)),
       {0x98, 0x3A, 0, 0, 0, 0, 0, 0}},
      {TFieldType::ftBCD, 0, Variant(-0.0001), Variant(Currency::FromRaw(-1)),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {TFieldType::ftDateTime, 0, Variant(noonBeforeEpoch), Variant(noonBeforeEpoch),
       {0, 0, 0, 0, 0, 0, 0xF8, 0xBF}},
      {TFieldType::ftDate, 0, Variant(TDateTime(-1.5)), Variant(TDateTime(-1)),
       {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
      {TFieldType::ftTime, 0, Variant(TDateTime(2.25)), Variant(TDateTime(0.25)),
       {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}},
      {TFieldType::ftString, 3, Variant(u"A\u5EAB"), Variant(u"A\u5EAB"),
       {0x41, 0, 0xAB, 0x5E, 0, 0, 0, 0}},
      {TFieldType::ftWideString, 3, Variant(12), Variant(u"12"), {0x31, 0, 0x32, 0, 0, 0, 0, 0}},
      {TFieldType::ftBytes, 3, Variant(Variant::Bytes{9}), Variant(Variant::Bytes{9, 0, 0}), {9, 0, 0}},
      {TFieldType::ftVarBytes, 3, Variant(Variant::Bytes{9, 8}), Variant(Variant::Bytes{9, 8}),
       {2, 0, 9, 8, 0}},
      {TFieldType::ftBlob, 0, Variant(42), Variant(int64_t(42)), {42, 0, 0, 0, 0, 0, 0, 0}},
      {TFieldType::ftFixedWideChar, 2, Variant(u"\u5EAB"), Variant(u"\u5EAB"), {0xAB, 0x5E, 0, 0, 0, 0}},
      {TFieldType::ftGuid, 2, Variant(u"{0"), Variant(u"{0"), {0x7B, 0, 0x30, 0, 0, 0}},
      {TFieldType::ftTypedBinary, 0, Variant(7), Variant(int64_t(7)), {7, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all cases fail on the same lines.
    SCOPED_TRACE(testing::Message() << "type " << int(c.type));
    FieldBuffer buf(c.type, c.size);
    buf.Write(c.written);
    EXPECT_FALSE(IsNull(buf.field()));
    std::vector<uint8_t> area(buf.data(), buf.data() + DataSize(c.type, c.size));
    EXPECT_EQ(area, c.bytes);
    Variant back = buf.Read();
    // Compared separately, so the check does not rest on how Variant equality treats two different
    // numeric types.
    EXPECT_EQ(back.Type(), c.read.Type());
    EXPECT_EQ(back, c.read);
    EXPECT_TRUE(buf.GuardsIntact());
  }
}

// The writes share one buffer, so the second meets the four units left by the first. The last text
// has 5 code units for 4 places, and a plain cut would fall inside U+1F600.
TEST(RecordLayout, TextIsCutToSize) {
  FieldBuffer buf(TFieldType::ftString, 4);
  buf.Write(Variant(u"ABCDEFG"));
  EXPECT_EQ(buf.Read(), Variant(u"ABCD"));
  // A shorter value leaves nothing of the longer one behind.
  buf.Write(Variant(u"xy"));
  EXPECT_EQ(buf.Read(), Variant(u"xy"));
  // A surrogate pair is never split at the cut.
  buf.Write(Variant(u"abc\U0001F600"));
  EXPECT_EQ(buf.Read(), Variant(u"abc"));
  EXPECT_TRUE(buf.GuardsIntact());
}

// A 5 is stored before each way of nulling, so Null, Empty and a direct SetNull each have a value
// to clear.
TEST(RecordLayout, NullFlags) {
  FieldBuffer buf(TFieldType::ftInteger, 0);
  buf.Write(Variant(5));
  EXPECT_EQ(buf.field()[0], 0);
  buf.Write(Variant::Null());
  EXPECT_EQ(buf.field()[0], 1);
  EXPECT_TRUE(buf.Read().IsNull());
  EXPECT_EQ(std::vector<uint8_t>(buf.data(), buf.data() + 4), std::vector<uint8_t>(4, 0));
  buf.Write(Variant(5));
  buf.Write(Variant());  // Empty stores as null too
  EXPECT_TRUE(buf.Read().IsNull());
  buf.Write(Variant(5));
  record_layout::SetNull(buf.field(), TFieldType::ftInteger, 0);
  EXPECT_TRUE(IsNull(buf.field()));
  EXPECT_EQ(buf.data()[0], 0);
  EXPECT_TRUE(buf.GuardsIntact());
}

// Each value breaks a rule of its own type: 40000 is above 32767, 1 << 40 needs more than 32 bits,
// and 1e20 is beyond an Int64 count of ten-thousandths.
TEST(RecordLayout, ValuesThatDoNotFitRaiseAndLeaveTheFieldAsItWas) {
  struct Case {
    TFieldType type;
    int size;
    Variant value;
  };
  const Case cases[] = {
      {TFieldType::ftSmallint, 0, Variant(40000)},
      {TFieldType::ftWord, 0, Variant(-1)},
      {TFieldType::ftInteger, 0, Variant(u"12x")},
      {TFieldType::ftInteger, 0, Variant(int64_t(1) << 40)},
      {TFieldType::ftBoolean, 0, Variant(u"maybe")},
      {TFieldType::ftFloat, 0, Variant(Variant::Bytes{1})},
      {TFieldType::ftCurrency, 0, Variant(1e20)},
      {TFieldType::ftDateTime, 0, Variant(1e12)},
      {TFieldType::ftBytes, 2, Variant(Variant::Bytes{1, 2, 3})},
      {TFieldType::ftVarBytes, 2, Variant(Variant::Bytes{1, 2, 3})},
      {TFieldType::ftString, 5, Variant(Variant::Array{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type));
    FieldBuffer buf(c.type, c.size);
    // Starting from null makes a flag cleared too early show in the comparison, as would a value
    // byte changed from zero.
    record_layout::SetNull(buf.field(), c.type, c.size);
    std::vector<uint8_t> before(buf.field(), buf.field() + FieldSize(c.type, c.size));
    EXPECT_THROW(buf.Write(c.value), EConvertError);
    EXPECT_EQ(std::vector<uint8_t>(buf.field(), buf.field() + FieldSize(c.type, c.size)), before);
  }
}

TEST(RecordLayout, CorruptVarBytesLengthIsRefused) {
  FieldBuffer buf(TFieldType::ftVarBytes, 2);
  buf.Write(Variant(Variant::Bytes{1}));
  // Byte 0 is the flag, so byte 1 is the low half of the little-endian length; the high half is
  // already 0.
  buf.field()[1] = 3;  // length 3 in a field of 2
  EXPECT_THROW(buf.Read(), EConvertError);
}

}  // namespace
