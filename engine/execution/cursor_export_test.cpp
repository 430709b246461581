// A cursor's rows handed out and taken back through execution's export and
// import, as the dataset layer saves and loads them.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/execution_test_support.h"
#include "engine/foundation/memory_stream.h"

using namespace exec_test;

namespace {

class CursorExportTest : public EngineTest {
 protected:
  ~CursorExportTest() override {
    for (auto& C : Opened) Shop->Cursors().RemoveObject(C.get(), false);
  }
  // The database lists the cursors it opened; the test frees its own.
  TVODCursor& Open(const std::u16string& Table, bool ReadOnly) {
    Opened.emplace_back(Shop->OpenTable(u"", Table, ReadOnly, false));
    return *Opened.back();
  }
  std::vector<std::unique_ptr<TVODCursor>> Opened;
};

// Export writes the rows without the leading total a remote reply carries,
// so the stream starts with the first chunk's length; import reads exactly
// the bytes it is given and leaves what follows in place.
TEST_F(CursorExportTest, ExportWritesNoTotalAndImportStopsAtItsBytes) {
  Fill(3);
  AddTable(*Shop, u"Copy", {u"Code", u"Qty"});
  TVODCursor* Source = &Open(u"Item", true);
  TVODMemoryStream Stream(1);
  Execution.ExportCursor(*Source, Stream);
  const int32_t Exported = Stream.Size();
  ASSERT_GT(Exported, 8);
  int32_t First = 0;
  std::memcpy(&First, Stream.Memory(), 4);
  // The first chunk (the signature) is short: a total would be the whole.
  EXPECT_GT(First, 0);
  EXPECT_LT(First, Exported - 4);
  Stream.WriteInteger(0x4C494154);

  TVODCursor* Target = &Open(u"Copy", false);
  Stream.SetPosition(0);
  Execution.ImportCursor(*Target, Stream, Exported);
  EXPECT_EQ(Stream.Position(), Exported);
  EXPECT_EQ(Stream.ReadInteger(), 0x4C494154);
  EXPECT_EQ(Rows(*Target), (std::vector<int32_t>{1, 10, 2, 20, 3, 30}));

  // A stream that carries the total in front is not the export's form.
  TVODMemoryStream Sized(1);
  Source->SaveToStream(Sized, true);
  Sized.SetPosition(0);
  EXPECT_NE(ErrorOf([&] { Execution.ImportCursor(*Target, Sized, Sized.Size()); }), "");
  EXPECT_EQ(Target->RowCount(), 3);
}

}  // namespace
