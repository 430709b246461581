#pragma once

// Helpers shared by the catalog's tests: expected stream bytes written by
// hand, field by field, and a configuration cheap enough to make per test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/catalog/vod_config.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/vod_exception.h"

namespace catalog_test {

// Little-endian fields in a Unicode stream, as the engine's stream stores
// them: Int32 / Int64 as 4 / 8 bytes, Boolean as 1, texts as a 32-bit count
// of UTF-16 units followed by the units.
class Bytes {
 public:
  Bytes& I32(int32_t V) { return Raw(static_cast<uint64_t>(static_cast<uint32_t>(V)), 4); }
  Bytes& I64(int64_t V) { return Raw(static_cast<uint64_t>(V), 8); }
  Bytes& Bool(bool V) { return Raw(V ? 1 : 0, 1); }
  Bytes& Str(const std::u16string& S) {
    I32(static_cast<int32_t>(S.size()));
    for (char16_t C : S) Raw(C, 2);
    return *this;
  }
  const std::vector<uint8_t>& Data() const { return FData; }

 private:
  Bytes& Raw(uint64_t V, int N) {
    for (int i = 0; i < N; ++i) FData.push_back(static_cast<uint8_t>(V >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> FData;
};

inline std::vector<uint8_t> StreamBytes(TVODMemoryStream& Stream) {
  return std::vector<uint8_t>(Stream.Memory(), Stream.Memory() + Stream.Size());
}

inline void WriteBytes(TVODMemoryStream& Stream, const Bytes& B) {
  Stream.Write(B.Data().data(), static_cast<int32_t>(B.Data().size()));
  Stream.SetPosition(0);
}

// A configuration whose password hashing is fast.
inline TVODConfigSettings FastSettings() {
  TVODConfigSettings Settings;
  Settings.PasswordIterations = 2;
  return Settings;
}

// Runs Fn, expecting an engine error with exactly Code and Message.
template <typename Fn>
void ExpectEngineError(Fn&& Action, int32_t Code, const std::u16string& Message) {
  try {
    Action();
    ADD_FAILURE() << "no engine error raised";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), Code);
    EXPECT_EQ(E.ErrorMsg(), Message);
  }
}

}  // namespace catalog_test
