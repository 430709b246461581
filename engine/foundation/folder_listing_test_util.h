#pragma once

// For tests of the journals kept from an earlier look at a folder: a file
// manager that counts its folder listings, and a wait for a folder whose
// listing may be kept.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/foundation/os_file.h"

namespace foundation_test {

class CountingFileManager : public TVODOSFileManager {
 public:
  CountingFileManager() : TVODOSFileManager(nullptr) {}
  void GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TVODStringsList& FileNames) override {
    ++Listings;
    TVODOSFileManager::GetFileNames(Mask, IncludeExtensions, FileNames);
  }
  int32_t Listings = 0;
};

// Waits until the folder's last change is older than anything a later one
// could be stamped with: listings from then on may be kept.
inline void WaitUntilSettled(TVODFileManager& Files, const std::u16string& Folder) {
  TVODFolderStamp Stamp;
  for (int Waited = 0; Waited < 10000; ++Waited) {
    ASSERT_TRUE(Files.GetFolderStamp(Folder, Stamp));
    if (Stamp.Settled) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FAIL() << "the folder never settled";
}

}  // namespace foundation_test
