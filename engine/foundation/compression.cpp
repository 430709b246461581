#include "engine/foundation/compression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/text.h"

namespace {

[[noreturn]] void RaiseZlib(int32_t Code, const char16_t* Template, int Result, const char* Detail) {
  std::u16string Reason = FromUtf8(Detail != nullptr ? std::string(Detail) : std::string(zError(Result)));
  throw EVODException(Code, FormatEngineText(Template, {Reason}));
}

constexpr char16_t kCompressTemplate[] = u"An error occurred while compressing data (%s)";
constexpr char16_t kUncompressTemplate[] = u"An error occurred while uncompressing data (%s)";
constexpr int32_t kChunk = 65536;

}  // namespace

void TVODCompressionManager::CheckCompressionLevel(int32_t Level) {
  if (Level < 0 || Level > 9)
    throw EVODException(vod_error::Compress, FormatEngineText(kCompressTemplate, {u"Invalid compression level"}));
}

void TVODCompressionManager::SetCompressionLevel(int32_t Level) {
  CheckCompressionLevel(Level);
  FLevel = Level;
}

int64_t TVODCompressionManager::CompressBound(int64_t Count) {
  return static_cast<int64_t>(compressBound(static_cast<uLong>(std::max<int64_t>(Count, 0))));
}

void TVODCompressionManager::Compress(TVODMemoryStream& Source, TVODMemoryStream& Target) {
  const int32_t Count = Source.Available();
  Compress(Source.Memory() + Source.Position(), Count, Target);
  Source.SetPosition(Source.Size());
}

void TVODCompressionManager::Decompress(TVODMemoryStream& Source, TVODMemoryStream& Target, int64_t MaxSize) {
  const int32_t Count = Source.Available();
  Decompress(Source.Memory() + Source.Position(), Count, Target, MaxSize);
  Source.SetPosition(Source.Size());
}

void TVODCompressionManager::Compress(const uint8_t* Data, int32_t Count, TVODMemoryStream& Target) {
  z_stream Z{};
  int Result = deflateInit(&Z, FLevel);
  if (Result != Z_OK) RaiseZlib(vod_error::Compress, kCompressTemplate, Result, Z.msg);
  const int64_t Bound = CompressBound(Count);
  const int32_t Start = Target.Position();
  if (Start + Bound > std::numeric_limits<int32_t>::max()) {
    deflateEnd(&Z);
    RaiseZlib(vod_error::Compress, kCompressTemplate, Z_MEM_ERROR, nullptr);
  }
  if (Target.Size() < Start + Bound) Target.SetSize(Start + Bound);
  Z.next_in = const_cast<Bytef*>(Data);
  Z.avail_in = static_cast<uInt>(std::max(Count, 0));
  Z.next_out = Target.Memory() + Start;
  Z.avail_out = static_cast<uInt>(Bound);
  Result = deflate(&Z, Z_FINISH);
  const uLong Produced = Z.total_out;
  const char* Msg = Z.msg;
  deflateEnd(&Z);
  if (Result != Z_STREAM_END) RaiseZlib(vod_error::Compress, kCompressTemplate, Result, Msg);
  Target.SetSize(Start + static_cast<int64_t>(Produced));
  Target.SetPosition(Start + static_cast<int64_t>(Produced));
}

void TVODCompressionManager::Decompress(const uint8_t* Data, int32_t Count, TVODMemoryStream& Target,
                                        int64_t MaxSize) {
  const int64_t Limit = MaxSize < 0 ? std::numeric_limits<int32_t>::max() : MaxSize;
  z_stream Z{};
  int Result = inflateInit(&Z);
  if (Result != Z_OK) RaiseZlib(vod_error::Uncompress, kUncompressTemplate, Result, Z.msg);
  Z.next_in = const_cast<Bytef*>(Data);
  Z.avail_in = static_cast<uInt>(std::max(Count, 0));
  const int32_t Start = Target.Position();
  int64_t Produced = 0;
  try {
    for (;;) {
      // Room for one more chunk, never more than the limit allows plus one
      // byte, which is how an over-long result shows itself.
      const int64_t Room = std::min<int64_t>(kChunk, Limit - Produced + 1);
      if (Target.Size() < Start + Produced + Room) Target.SetSize(Start + Produced + Room);
      Z.next_out = Target.Memory() + Start + Produced;
      Z.avail_out = static_cast<uInt>(Room);
      Result = inflate(&Z, Z_NO_FLUSH);
      Produced += Room - Z.avail_out;
      if (Produced > Limit)
        RaiseZlib(vod_error::Uncompress, kUncompressTemplate, Z_DATA_ERROR, "the data inflates past its limit");
      if (Result == Z_STREAM_END) break;
      if (Result == Z_BUF_ERROR && Z.avail_in == 0)
        RaiseZlib(vod_error::Uncompress, kUncompressTemplate, Z_DATA_ERROR, "unexpected end of data");
      if (Result != Z_OK && Result != Z_BUF_ERROR) RaiseZlib(vod_error::Uncompress, kUncompressTemplate, Result, Z.msg);
    }
  } catch (...) {
    inflateEnd(&Z);
    Target.SetSize(Start);
    throw;
  }
  inflateEnd(&Z);
  Target.SetSize(Start + Produced);
  Target.SetPosition(Start + Produced);
}
