/*
 * Supplies the parts of a byte stream that can be built from Read, Write and Seek alone, and one
 * stream that keeps its bytes in a vector. The whole-count calls, the copy and the read to the end
 * go through those virtual methods, so they work on whatever derives from the base. The memory
 * stream hands its vector and position to free functions, which do the bounds arithmetic and move
 * the position themselves.
 */
#include "platform/data/stream.h"

#include <algorithm>
#include <cstring>

// Found by seeking, so the position moves to the end and must be put back before returning.
int64_t TStream::Size() {
  const int64_t here = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(here, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EStreamError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError(u"Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Bounded chunks: a large BLOB never needs a second copy of itself.
  constexpr int64_t kChunk = 64 * 1024;
  // No larger than the copy needs: for 150000 bytes the buffer is 65536, and the rounds move
  // 65536, 65536 and 18928.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(std::max<int64_t>(count, 0), kChunk)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min(left, kChunk);
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

std::vector<uint8_t> TStream::ReadRemaining() {
  // A position past the end makes the difference negative; it counts as nothing left.
  const int64_t left = std::max<int64_t>(Size() - Position(), 0);
  std::vector<uint8_t> out(static_cast<size_t>(left));
  out.resize(static_cast<size_t>(Read(out.data(), left)));
  return out;
}

int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position; break;
    case soEnd: base = size; break;
    default: return -1;
  }
  // Compared before adding: at base 10 an offset of -10 gives 0, while -11 raises.
  if (offset < -base) throw EStreamError(u"Stream position before the start");
  return base + offset;
}

int64_t ReadAt(const std::vector<uint8_t>& data, int64_t& position, void* buffer, int64_t count) {
  const int64_t size = static_cast<int64_t>(data.size());
  if (count <= 0 || position >= size) return 0;
  const int64_t n = std::min(count, size - position);
  std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
  position += n;
  return n;
}

int64_t WriteAt(std::vector<uint8_t>& data, int64_t& position, const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position + count;
  // With 4 bytes held and position 6, writing 2 grows the vector to 8 and leaves zeros at 4 and 5.
  if (end > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(end));  // zero fill
  std::memcpy(data.data() + position, buffer, static_cast<size_t>(count));
  position = end;
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return ReadAt(data_, pos_, buffer, count); }

int64_t TMemoryStream::Write(const void* buffer, int64_t count) { return WriteAt(data_, pos_, buffer, count); }

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(pos_, Size(), offset, origin);
  if (target < 0) return 0;
  pos_ = target;
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(u"Invalid stream size");
  data_.resize(static_cast<size_t>(size));
}
