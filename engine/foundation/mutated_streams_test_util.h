#pragma once

// Feeds damaged copies of streams the engine wrote to one of its loaders.
// A stored stream can come from a broken disk or another machine, so a
// loader must answer any bytes with an engine error: never a crash, a
// sanitizer report, a foreign exception, a hang or a huge allocation.
//
// The run is bounded in time so it fits in every test run: 1.5 seconds
// per loader by default, QVS_STREAM_FUZZ_SECONDS for a long run by hand,
// QVS_STREAM_FUZZ_SEED to replay another sequence (the sequence depends
// only on the seed, so a failure found at input N is replayed by the same
// seed). A failure prints the input that caused it in hexadecimal; as a
// sanitizer report ends the program at once, QVS_STREAM_FUZZ_DUMP names a
// file that holds the input being loaded, for long runs.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/vod_exception.h"

namespace stream_fuzz {

inline double ThreadSeconds() {
  timespec Now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

inline double BudgetSeconds() {
  if (const char* Text = std::getenv("QVS_STREAM_FUZZ_SECONDS")) return std::atof(Text);
  return 1.5;
}

inline uint64_t FirstSeed() {
  if (const char* Text = std::getenv("QVS_STREAM_FUZZ_SEED")) return std::strtoull(Text, nullptr, 10);
  return 19;
}

inline std::vector<uint8_t> BytesOf(TVODMemoryStream& Stream) {
  return std::vector<uint8_t>(Stream.Memory(), Stream.Memory() + Stream.Size());
}

inline std::string Hex(const std::vector<uint8_t>& Data) {
  std::ostringstream Out;
  for (size_t i = 0; i < Data.size() && i < 4096; ++i)
    Out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(Data[i]);
  return Out.str();
}

// Counts and lengths are where loaders go wrong, so the mutations favour
// 16- and 32-bit boundary numbers written over the seed's own fields.
class Mutator {
 public:
  explicit Mutator(uint64_t Seed) : FRandom(Seed) {}

  std::vector<uint8_t> Mutate(std::vector<uint8_t> Data) {
    const int Steps = 1 + static_cast<int>(Below(4));
    for (int i = 0; i < Steps; ++i) Step(Data);
    return Data;
  }

 private:
  uint64_t Below(uint64_t N) { return N == 0 ? 0 : FRandom() % N; }

  void Put(std::vector<uint8_t>& Data, uint64_t Value, size_t Width) {
    if (Data.size() < Width) return;
    const size_t At = Below(Data.size() - Width + 1);
    for (size_t i = 0; i < Width; ++i) Data[At + i] = static_cast<uint8_t>(Value >> (8 * i));
  }

  void Step(std::vector<uint8_t>& Data) {
    static const uint32_t Interesting32[] = {0,          1,          2,          7,          8,
                                             16,         255,        1024,       1025,       4096,
                                             65535,      65536,      100000000,  0x3FFFFFFF, 0x40000000,
                                             0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    static const uint16_t Interesting16[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF};
    switch (Below(9)) {
      case 0:
        if (!Data.empty()) Data[Below(Data.size())] ^= static_cast<uint8_t>(1u << Below(8));
        break;
      case 1:
        if (!Data.empty()) Data[Below(Data.size())] = static_cast<uint8_t>(FRandom());
        break;
      case 2:
      case 3:
        Put(Data, Interesting32[Below(std::size(Interesting32))], 4);
        break;
      case 4:
        Put(Data, Interesting16[Below(std::size(Interesting16))], 2);
        break;
      case 5:
        Put(Data, (uint64_t{1} << 63) | FRandom(), 8);
        break;
      case 6:
        Data.resize(Below(Data.size() + 1));
        break;
      case 7: {
        if (Data.empty()) break;
        const size_t From = Below(Data.size());
        const size_t Length = 1 + Below(std::min<size_t>(16, Data.size() - From));
        Data.erase(Data.begin() + static_cast<std::ptrdiff_t>(From),
                   Data.begin() + static_cast<std::ptrdiff_t>(From + Length));
        break;
      }
      default: {
        const size_t At = Below(Data.size() + 1);
        const size_t Length = 1 + Below(8);
        std::vector<uint8_t> Extra(Length);
        for (uint8_t& Byte : Extra) Byte = static_cast<uint8_t>(FRandom());
        Data.insert(Data.begin() + static_cast<std::ptrdiff_t>(At), Extra.begin(), Extra.end());
        break;
      }
    }
  }

  std::mt19937_64 FRandom;
};

using Loader = std::function<void(TVODMemoryStream& Stream)>;

// Runs Load over the seeds themselves (which must load cleanly) and then
// over mutations of them until the time budget is spent. Load gets a fresh
// stream of CharacterSet positioned at 0 and builds its own fresh object.
inline void Run(const std::vector<std::vector<uint8_t>>& Seeds, const Loader& Load,
                int32_t CharacterSet = csUnicode) {
  ASSERT_FALSE(Seeds.empty());
  auto Feed = [&](const std::vector<uint8_t>& Input, bool MustLoad) {
    if (const char* Dump = std::getenv("QVS_STREAM_FUZZ_DUMP")) {
      if (std::FILE* File = std::fopen(Dump, "wb")) {
        std::fwrite(Input.data(), 1, Input.size(), File);
        std::fclose(File);
      }
    }
    TVODMemoryStream Stream(CharacterSet);
    if (!Input.empty()) Stream.Write(Input.data(), static_cast<int32_t>(Input.size()));
    Stream.SetPosition(0);
    // The thread's own CPU time: a machine busy with other work must not
    // make an input look slow.
    const double Started = ThreadSeconds();
    try {
      Load(Stream);
    } catch (const EVODException& E) {
      if (MustLoad) ADD_FAILURE() << "a seed did not load: " << E.what() << " input " << Hex(Input);
    } catch (const std::exception& E) {
      ADD_FAILURE() << "a damaged stream raised a non-engine error: " << E.what() << " input " << Hex(Input);
      return false;
    }
    const double Took = ThreadSeconds() - Started;
    if (Took > 2.0) {
      ADD_FAILURE() << "a damaged stream took " << Took << " s to load, input " << Hex(Input);
      return false;
    }
    return true;
  };
  for (const auto& Seed : Seeds)
    if (!Feed(Seed, true)) return;
  const uint64_t Seed = FirstSeed();
  Mutator Mutate(Seed);
  std::mt19937_64 Pick(Seed ^ 0x5EED);
  const double Budget = BudgetSeconds();
  const auto Started = std::chrono::steady_clock::now();
  int64_t Inputs = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count() < Budget) {
    const std::vector<uint8_t> Input = Mutate.Mutate(Seeds[Pick() % Seeds.size()]);
    ++Inputs;
    if (!Feed(Input, false)) {
      ADD_FAILURE() << "seed " << Seed << ", input " << Inputs;
      return;
    }
  }
  if (Budget > 10) std::printf("stream fuzz: %lld inputs in %.0f s\n", static_cast<long long>(Inputs), Budget);
}

}  // namespace stream_fuzz
