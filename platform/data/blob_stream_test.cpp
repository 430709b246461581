#include "platform/data/blob_stream.h"

#include <gtest/gtest.h>

#include "platform/data/memory_dataset_test_support.h"
#include "platform/rtl/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ten() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; }

// Counts the framework's word that a stream-changed BLOB field is done with.
class BlobDataSet : public TMemoryDataSet {
 public:
  std::vector<QString> closed;

 protected:
  void CloseBlob(TField* f) override { closed.push_back(f->FieldName()); }
};

// Goods with a picture and a remark: row 1 has ten picture bytes, row 2
// has none.
class BlobStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("Code", TFieldType::ftString, 10);
    ds.FieldDefs().Add("Pic", TFieldType::ftBlob);
    ds.FieldDefs().Add("Remark", TFieldType::ftMemo);
    ds.AddRow({Variant(u"A1"), Variant(Ten()), Variant(u"hi")});
    ds.AddRow({Variant(u"B2"), Variant::Null(), Variant::Null()});
    ds.Open();
    pic = ds.FieldByName("Pic");
    pic->OnChange = [this](TField*) { ++changes; };
  }
  Bytes All(TStream& s) {
    s.SetPosition(0);
    return s.ReadRemaining();
  }
  Bytes Stored(int row) { return ds.Rows()[static_cast<size_t>(row)].values[1].AsBytes(); }
  BlobDataSet ds;
  TField* pic = nullptr;
  int changes = 0;
};

TEST_F(BlobStreamTest, ReadsTheActiveRecordsValue) {
  auto s = ds.CreateBlobStream(pic, bmRead);
  EXPECT_EQ(s->Size(), 10);
  uint8_t buf[4] = {};
  s->Seek(-3, soEnd);
  EXPECT_EQ(s->Read(buf, 4), 3);  // only what is left
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(s->Seek(0, static_cast<TSeekOrigin>(9)), 0);  // no such origin
  EXPECT_THROW(s->Seek(-1, soBeginning), EStreamError);
  // A memo's bytes are its UTF-16LE text.
  EXPECT_EQ(All(*ds.CreateBlobStream(ds.FieldByName("Remark"), bmRead)), (Bytes{'h', 0, 'i', 0}));
  ds.Next();
  EXPECT_EQ(ds.CreateBlobStream(pic, bmRead)->Size(), 0);  // NULL reads nothing
  EXPECT_EQ(changes, 0);
}

TEST_F(BlobStreamTest, WriteModesChangeTheRecordAndPostStoresIt) {
  ds.Edit();
  {
    // Read-write starts over the data: three bytes at 0 replace three.
    auto s = ds.CreateBlobStream(pic, bmReadWrite);
    s->WriteBuffer("abc", 3);
    EXPECT_EQ(changes, 0);  // the field changes when the stream is released
  }
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(static_cast<TBlobField*>(pic)->Modified());
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(pic->AsVariant().AsBytes(), (Bytes{'a', 'b', 'c', 3, 4, 5, 6, 7, 8, 9}));
  ds.Post();
  EXPECT_EQ(Stored(0), (Bytes{'a', 'b', 'c', 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(static_cast<TBlobField*>(pic)->Modified());
  EXPECT_EQ(ds.closed, std::vector<QString>{"Pic"});

  // Write mode starts empty: released unwritten, the value is NULL.
  ds.Edit();
  ds.CreateBlobStream(pic, bmWrite).reset();
  EXPECT_TRUE(pic->IsNull());
  EXPECT_TRUE(static_cast<TBlobField*>(pic)->Modified());
  ds.Cancel();
  EXPECT_EQ(Stored(0).size(), 10u);  // cancelling dropped it
  EXPECT_EQ(ds.closed.size(), 2u);

  // Truncate empties the whole value, wherever the position stands.
  ds.Edit();
  {
    auto s = ds.CreateBlobStream(pic, bmReadWrite);
    s->SetPosition(5);
    static_cast<TBlobStream*>(s.get())->Truncate();
    EXPECT_EQ(s->Size(), 0);
  }
  EXPECT_TRUE(pic->IsNull());
  ds.Cancel();

  // An insert takes a picture and a memo written through streams.
  ds.Append();
  ds.FieldByName("Code")->SetAsString("C3");
  ds.CreateBlobStream(pic, bmWrite)->WriteBuffer("\x01\x02", 2);
  ds.CreateBlobStream(ds.FieldByName("Remark"), bmWrite)->WriteBuffer("o\0k\0", 4);
  ds.Post();
  EXPECT_EQ(Stored(2), (Bytes{1, 2}));
  EXPECT_EQ(ds.Rows()[2].values[2].AsString(), u"ok");
}

TEST_F(BlobStreamTest, RefusesWritesItCannotTake) {
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return FromU16(e.Message());
    }
    return QString("no error");
  };
  EXPECT_EQ(message([&] { ds.CreateBlobStream(pic, bmWrite); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(message([&] { ds.CreateBlobStream(ds.FieldByName("Code"), bmRead); }),
            "Field 'Code' is not a BLOB field");
  ds.Edit();
  auto reader = ds.CreateBlobStream(pic, bmRead);
  EXPECT_EQ(message([&] { reader->Write("x", 1); }), "Field 'Pic' cannot be modified");
  EXPECT_EQ(message([&] { static_cast<TBlobStream*>(reader.get())->Truncate(); }),
            "Field 'Pic' cannot be modified");
  // Sizing a reader changes its own bytes, never the record.
  reader->SetSize(2);
  EXPECT_EQ(reader->Size(), 2);
  EXPECT_EQ(pic->AsVariant().AsBytes().size(), 10u);
  reader.reset();
  pic->SetReadOnly(true);
  EXPECT_EQ(message([&] { ds.CreateBlobStream(pic, bmReadWrite); }), "Field 'Pic' cannot be modified");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(ds.Modified());
}

TEST_F(BlobStreamTest, AStreamOutlivingItsRecordNeverWritesIntoAnother) {
  ds.Edit();
  auto writer = ds.CreateBlobStream(pic, bmWrite);
  writer->WriteBuffer("new", 3);
  ds.Post();  // writes went into the record at once, so the post has them
  EXPECT_EQ(Stored(0), (Bytes{'n', 'e', 'w'}));
  ds.Next();
  ds.Edit();
  EXPECT_THROW(writer->WriteBuffer("zz", 2), EStreamError);
  writer.reset();
  EXPECT_TRUE(pic->IsNull());  // row 2 untouched
  ds.Cancel();

  ds.First();
  auto reader = ds.CreateBlobStream(pic, bmRead);
  ds.Next();
  EXPECT_EQ(reader->Size(), 0);
  ds.Close();
  reader.reset();
}

TEST_F(BlobStreamTest, FieldsLoadAndSaveThroughStreams) {
  TMemoryStream out;
  static_cast<TBlobField*>(pic)->SaveToStream(out);
  EXPECT_EQ(out.Memory(), Ten());
  ds.Next();
  ds.Edit();
  TMemoryStream in(Bytes{9, 8, 7});
  in.SetPosition(2);  // loading takes the whole stream
  static_cast<TBlobField*>(pic)->LoadFromStream(in);
  EXPECT_EQ(changes, 1);
  TMemoryStream memo(Bytes{'x', 0});
  static_cast<TBlobField*>(ds.FieldByName("Remark"))->LoadFromStream(memo);
  ds.Post();
  EXPECT_EQ(Stored(1), (Bytes{9, 8, 7}));
  EXPECT_EQ(ds.Rows()[1].values[2].AsString(), u"x");

  // CopyFrom with 0 copies a whole source from its start, in chunks.
  Bytes big(200 * 1024);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  TMemoryStream src(big), dst;
  src.SetPosition(100);
  EXPECT_EQ(dst.CopyFrom(src, 0), static_cast<int64_t>(big.size()));
  EXPECT_EQ(dst.Memory(), big);
  dst.SetPosition(dst.Size() + 2);  // a write past the end fills the gap
  dst.WriteBuffer("!", 1);
  EXPECT_EQ(dst.Size(), static_cast<int64_t>(big.size()) + 3);
  EXPECT_EQ(dst.Memory()[big.size()], 0);
}

}  // namespace
