#include "engine/foundation/stream.h"

#include <zlib.h>

#include <algorithm>

#include "engine/foundation/memory_stream.h"

TVODStream::~TVODStream() = default;

uint32_t UpdateCRC32(uint32_t Crc, const void* Buffer, size_t Count) {
  // zlib's crc32 inverts on the way in and out; the engine's checksum does
  // neither, so undo both.
  uLong Value = ~Crc & 0xFFFFFFFFu;
  const auto* Bytes = static_cast<const Bytef*>(Buffer);
  while (Count > 0) {
    const uInt Chunk = static_cast<uInt>(std::min<size_t>(Count, 1u << 30));
    Value = crc32(Value, Bytes, Chunk);
    Bytes += Chunk;
    Count -= Chunk;
  }
  return ~static_cast<uint32_t>(Value);
}

uint32_t TVODStream::CalculateCRC32(int32_t Count) {
  constexpr int32_t kChunk = 65536;
  const int64_t SavedPosition = GetPosition();
  uint32_t Crc = kCRC32Start;
  try {
    int64_t Remaining = Count == 0 ? GetSize() : Count;
    SetPosition(0);
    TVODMemoryStream Scratch(csAnsi);
    Scratch.SetShrinkAllowed(false);
    Scratch.SetCapacity(kChunk);
    while (Remaining > 0) {
      const auto Want = static_cast<int32_t>(std::min<int64_t>(Remaining, kChunk));
      Scratch.SetSize(Want);
      const int32_t Got = Read(Scratch.Memory(), Want);
      if (Got <= 0) break;
      Crc = UpdateCRC32(Crc, Scratch.Memory(), static_cast<size_t>(Got));
      Remaining -= Got;
    }
  } catch (...) {
    SetPosition(SavedPosition);
    throw;
  }
  SetPosition(SavedPosition);
  return Crc;
}

int32_t TVODStream::ReadInteger(int32_t& Value) {
  uint8_t Bytes[4];
  const int32_t Got = Read(Bytes, 4);
  Value = Got == 4 ? static_cast<int32_t>(Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<uint32_t>(Bytes[3]) << 24)
                   : 0;
  return Got;
}

int32_t TVODStream::ReadLongWord(uint32_t& Value) {
  uint8_t Bytes[4];
  const int32_t Got = Read(Bytes, 4);
  Value = Got == 4 ? (Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<uint32_t>(Bytes[3]) << 24) : 0;
  return Got;
}

int32_t TVODStream::WriteInteger(int32_t Value) { return WriteLongWord(static_cast<uint32_t>(Value)); }

int32_t TVODStream::WriteLongWord(uint32_t Value) {
  const uint8_t Bytes[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8),
                            static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24)};
  return Write(Bytes, 4);
}

int64_t TVODStream::CopyFrom(TVODStream& Stream, int64_t Count) {
  if (Count == 0) {
    Stream.SetPosition(0);
    Count = Stream.GetSize();
  }
  if (Count <= 0) return 0;
  const auto ChunkSize = static_cast<int32_t>(std::min<int64_t>(Count, 65536));
  std::vector<uint8_t> Chunk(static_cast<size_t>(ChunkSize));
  int64_t Written = 0;
  int64_t Owed = Count;
  while (Owed > 0) {
    const auto Want = static_cast<int32_t>(std::min<int64_t>(Owed, ChunkSize));
    const int32_t Got = Stream.Read(Chunk.data(), Want);
    if (Got <= 0) break;
    Written += Write(Chunk.data(), Got);
    Owed -= Got;
  }
  return Written;
}
