#pragma once

// The two streams between the engine and the dataset framework.
//
// TVODBlobStream is what a TVODDataSet hands out for a BLOB or memo field:
// it reads and writes the BLOB data of the field's row value in the record
// buffer that was active when it was made (for a CLOB, the text in the
// cursor's character set). Writes reach the table when the record is
// posted. The caller owns the stream and must release it before the
// record goes; if the record is left first (a scroll, post, cancel or
// close), the stream is cut off and then reads nothing and takes no
// writes, so it never writes into another record.
//
// TVODStreamWrapper shows a framework stream to the engine, so a cursor
// can load rows from or save rows to a stream the caller owns.

#include <cstdint>

#include "engine/foundation/stream.h"
#include "platform/data/db_types.h"
#include "platform/data/stream.h"

class TField;
class TVODDataSet;
class TVODRowValue;

class TVODBlobStream : public TStream {
 public:
  // Raises "Field '%s' cannot be modified" for a writing stream on a
  // read-only field and "Dataset not in edit or insert mode" outside edit,
  // insert or set-key (both only while the field is not yet marked
  // modified); a failure to load the BLOB becomes EVODError.
  TVODBlobStream(TField* Field, TBlobStreamMode Mode);
  ~TVODBlobStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  // Refuses a stream made for reading.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // No mode check: even a reading stream changes the data in memory.
  void SetSize(int64_t NewSize) override;
  // Empties the whole value, wherever the position stands.
  void Truncate();

  bool Modified() const { return FModified; }
  const uint8_t* Buffer() const { return FBuffer; }

 private:
  friend class TVODDataSet;
  void CheckWritable() const;
  // The record buffer's row is getting another record.
  void Detach();
  void DataSetGone();

  TField* FField;
  TVODDataSet* FDataSet;
  uint8_t* FBuffer = nullptr;
  int32_t FFieldNo;
  TBlobStreamMode FCreateMode;
  bool FModified = false;
  TVODRowValue* FRowValue = nullptr;
};

class TVODStreamWrapper : public TVODStream {
 public:
  explicit TVODStreamWrapper(TStream& SourceStream) : FStream(SourceStream) {}

  int64_t GetPosition() override { return FStream.Position(); }
  void SetPosition(int64_t Value) override { FStream.SetPosition(Value); }
  int64_t GetSize() override { return FStream.Size(); }
  void SetSize(int64_t Value) override { FStream.SetSize(Value); }
  // Any origin other than the three moves nothing and answers 0.
  int64_t Seek(int64_t Offset, TVODStreamOrigin Origin) override;
  int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 private:
  TStream& FStream;
};
