#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A growable array of bytes that knows its length.
using TVODBytes = std::vector<uint8_t>;

enum TVODStreamOrigin : int32_t { orBeginning = 0, orCurrent = 1, orEnd = 2 };

// The engine's abstract byte stream. File, BLOB and memory streams derive
// from it; the few operations implemented here work for all of them through
// the virtual Read and Write.
class TVODStream {
 public:
  TVODStream() = default;
  virtual ~TVODStream();
  TVODStream(const TVODStream&) = delete;
  TVODStream& operator=(const TVODStream&) = delete;

  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t Value) = 0;
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t Value) = 0;

  // CRC-32 of the first Count bytes (the whole stream when 0), always from
  // offset 0; the position is left where it was, also when a read fails.
  virtual uint32_t CalculateCRC32(int32_t Count);

  virtual int64_t Seek(int64_t Offset, TVODStreamOrigin Origin) = 0;
  virtual int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // 4 little-endian bytes; Value is 0 unless all 4 arrived. Returns the
  // number of bytes read.
  virtual int32_t ReadInteger(int32_t& Value);
  virtual int32_t ReadLongWord(uint32_t& Value);
  virtual int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int32_t WriteInteger(int32_t Value);
  virtual int32_t WriteLongWord(uint32_t Value);
  // Copies from Stream's position (Count 0: rewinds Stream and copies all of
  // it) in chunks of at most 64 KB; returns what the writes reported.
  virtual int64_t CopyFrom(TVODStream& Stream, int64_t Count);
};

// The engine's checksum: reflected CRC-32 (polynomial EDB88320), started at
// FFFFFFFF, with no final inversion. Pass the previous result as Crc to go on
// over more bytes.
uint32_t UpdateCRC32(uint32_t Crc, const void* Buffer, size_t Count);
inline constexpr uint32_t kCRC32Start = 0xFFFFFFFFu;
