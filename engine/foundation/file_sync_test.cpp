#include "engine/foundation/file_sync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/fault_file.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// Files synced together: a failing one is raised only once every other has
// been synced (what the commit point waits on), the rest are durable, and
// the failed one is not. Null and repeated streams are synced once or not
// at all.
TEST(FileSync, AFailedSyncIsRaisedAfterTheOthersAreDone) {
  qvs_test::TempFolder Tmp;
  TVODFaultFileManager Files;
  std::vector<std::unique_ptr<TVODFileStream>> Streams;
  std::vector<TVODFileStream*> Given;
  for (int I = 0; I < 12; ++I) {
    Streams.push_back(Files.CreateFile(FromUtf8((Tmp / ("f" + std::to_string(I))).string()), false, false, false));
    Streams.back()->FlushData();
    ASSERT_EQ(Streams.back()->Write("durable?", 8), 8);
    Given.push_back(Streams.back().get());
  }
  Given.push_back(nullptr);
  Given.push_back(Given.front());
  const int32_t Before = Files.Count(TVODFaultKind::fkSync);
  Files.FailAt(TVODFaultKind::fkSync, 5, EIO);
  EXPECT_THROW(FlushDataTogether(Given), Exception);
  EXPECT_EQ(Files.Count(TVODFaultKind::fkSync) - Before, 12);
  Files.ClearFaults();
  Files.PowerCut();
  int Kept = 0;
  for (int I = 0; I < 12; ++I) Kept += std::filesystem::file_size(Tmp / ("f" + std::to_string(I))) == 8 ? 1 : 0;
  EXPECT_EQ(Kept, 11);

  // Without a fault every file is made durable.
  for (auto& S : Streams) ASSERT_EQ(S->Write("more", 4), 4);
  FlushDataTogether(Given);
  Files.PowerCut();
  for (int I = 0; I < 12; ++I) EXPECT_EQ(std::filesystem::file_size(Tmp / ("f" + std::to_string(I))), 12u);
}

}  // namespace
