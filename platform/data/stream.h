#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/exception.h"

// Byte streams of the dataset framework: the base every stream derives
// from, and a stream over memory. BLOB and memo data of fields travel
// through them (see blob_stream.h).

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A read or write that could not move the bytes asked for, or a position
// before the start.
class EStreamError : public Exception {
 public:
  explicit EStreamError(std::u16string message) : Exception(std::move(message)) {}
};

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Each answers the bytes actually moved: fewer than asked at the end of
  // the data, 0 when the stream cannot take any. A negative count moves
  // nothing.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position. A position past the end is allowed (a write there
  // fills the gap with zeros); one before the start raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // All or nothing: EStreamError ("Stream read error", "Stream write
  // error") when fewer bytes move than asked.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position to this stream's position;
  // with count 0, the whole of source from its start. Answers the count.
  int64_t CopyFrom(TStream& source, int64_t count);
  // The bytes from the position to the end.
  std::vector<uint8_t> ReadRemaining();
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  // Keeps the position, even past a shorter end.
  void SetSize(int64_t size) override;

  const std::vector<uint8_t>& Memory() const { return data_; }
  void Clear() {
    data_.clear();
    pos_ = 0;
  }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// Seek arithmetic shared by the streams over memory: the new position for
// a stream of `size` standing at `position`; raises for a result before
// the start, answers -1 for an origin that is none of the three.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin);
// Reads and writes over a byte vector at a position, as TMemoryStream does.
int64_t ReadAt(const std::vector<uint8_t>& data, int64_t& position, void* buffer, int64_t count);
int64_t WriteAt(std::vector<uint8_t>& data, int64_t& position, const void* buffer, int64_t count);
