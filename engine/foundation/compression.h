#pragma once

// Whole-stream compression in the zlib stream format (header, deflate data,
// Adler-32), one manager per session. Both directions work from the
// source's position to its end and write from the target's position.
//
// Failures raise the engine's compression errors (1200 and 1201). A
// decompression stops with 1201 before it produces more than MaxSize bytes,
// so a damaged or hostile length in a file can never make it allocate
// without bound.

#include <cstdint>

#include "engine/foundation/memory_stream.h"

class TVODCompressionManager {
 public:
  // zlib's levels 0 .. 9 (callers do not compress at 0: they skip the
  // manager). Any other level raises "Invalid compression level" (1200)
  // and leaves the level as it was.
  void SetCompressionLevel(int32_t Level);
  // Raises as SetCompressionLevel does, for callers that take a level from
  // outside and must refuse it before they start.
  static void CheckCompressionLevel(int32_t Level);
  int32_t CompressionLevel() const { return FLevel; }

  void Compress(TVODMemoryStream& Source, TVODMemoryStream& Target);
  // MaxSize below 0: no limit beyond what a memory stream can hold.
  void Decompress(TVODMemoryStream& Source, TVODMemoryStream& Target, int64_t MaxSize = -1);

  // Raw buffers, for callers that hold their bytes elsewhere.
  void Compress(const uint8_t* Data, int32_t Count, TVODMemoryStream& Target);
  void Decompress(const uint8_t* Data, int32_t Count, TVODMemoryStream& Target, int64_t MaxSize = -1);

  // The largest compressed form of Count bytes at any level.
  static int64_t CompressBound(int64_t Count);

 private:
  int32_t FLevel = 6;
};
