#pragma once

// Journal files made by hand for the recovery tests, laid out as journal.h
// describes the format: what anyone able to write a company folder could
// leave there.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/stream.h"
#include "platform/rtl/text.h"

namespace storage_test {

inline void PutLE(std::vector<uint8_t>& Out, uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// A journal group laid out as journal.h describes it, from its parts.
struct CraftedJournal {
  int32_t Slot = 7;
  // The folder the group says it belongs to (its tie).
  std::u16string FolderName;
  std::vector<std::pair<std::u16string, int64_t>> Files;
  struct Range {
    uint16_t File;
    int64_t Offset;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Range> Ranges;

  std::vector<uint8_t> Records() const {
    std::vector<uint8_t> R;
    for (const auto& [Name, Size] : Files) {
      R.push_back(1);
      PutLE(R, Name.size(), 2);
      for (char16_t C : Name) PutLE(R, C, 2);
      PutLE(R, static_cast<uint64_t>(Size), 8);
    }
    for (const Range& G : Ranges) {
      R.push_back(2);
      PutLE(R, G.File, 2);
      PutLE(R, static_cast<uint64_t>(G.Offset), 8);
      PutLE(R, G.Bytes.size(), 4);
      R.insert(R.end(), G.Bytes.begin(), G.Bytes.end());
    }
    return R;
  }
  static std::vector<uint8_t> Header(int32_t Slot, const std::u16string& FolderName,
                                     const std::vector<uint8_t>& Records, uint32_t Count) {
    const std::u16string Upper = UpperCase(FolderName);
    std::vector<uint8_t> H;
    PutLE(H, 0x31474A56, 4);  // "VJG1"
    PutLE(H, 1, 2);
    PutLE(H, 40, 2);
    PutLE(H, static_cast<uint32_t>(Slot), 4);
    PutLE(H, UpdateCRC32(kCRC32Start, Upper.data(), Upper.size() * 2), 4);
    PutLE(H, Records.size(), 8);
    PutLE(H, Count, 4);
    PutLE(H, UpdateCRC32(kCRC32Start, Records.data(), Records.size()), 4);
    PutLE(H, 0, 4);
    PutLE(H, UpdateCRC32(kCRC32Start, H.data(), H.size()), 4);
    return H;
  }
  std::vector<uint8_t> Bytes() const {
    const std::vector<uint8_t> R = Records();
    std::vector<uint8_t> All = Header(Slot, FolderName, R, static_cast<uint32_t>(Files.size() + Ranges.size()));
    All.insert(All.end(), R.begin(), R.end());
    return All;
  }
};

// Makes a journal's header read as a group's later one (written after
// table bytes had followed an earlier sync) and checks it again.
inline void MarkLaterHeader(std::vector<uint8_t>& Journal) {
  if (Journal.size() < 40) return;
  std::fill(Journal.begin() + 32, Journal.begin() + 36, 0);
  const uint32_t Check = UpdateCRC32(kCRC32Start, Journal.data(), 36);
  for (int i = 0; i < 4; ++i) Journal[36 + i] = static_cast<uint8_t>(Check >> (8 * i));
}

}  // namespace storage_test
