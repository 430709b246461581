#pragma once

#include <cstdint>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/data/stream.h"

class TDataSet;
class TField;

// The stream a dataset hands out for a BLOB or memo field
// (TDataSet::CreateBlobStream): it reads and writes the field's value in
// the record buffer that was active when it was made. A memo's bytes are
// its text as UTF-16LE code units.
//
// Writes go into the record buffer at once, so a post includes them; the
// stream's release marks the field modified and tells the dataset that the
// field changed (OnChange, calculated fields, controls). The caller owns
// the stream. It must be released before the record it was made for goes:
// if the record is left first (a scroll, post, cancel or close), the
// stream is cut off from it and then reads nothing and takes no writes,
// so it can never write into another record.
class TBlobStream : public TStream {
 public:
  // Raises "Field 'X' cannot be modified" for a write-mode stream on a
  // read-only field and "Dataset not in edit or insert mode" outside edit,
  // insert or set-key (both unless the field is already marked modified).
  TBlobStream(TField* field, TBlobStreamMode mode);
  ~TBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  // Refuses a stream made for reading ("Field 'X' cannot be modified").
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  // Raises no mode error; on a stream made for reading only the stream's
  // own copy changes, never the record.
  void SetSize(int64_t size) override;
  // Empties the whole value (not only past the position); the mode check
  // of Write applies.
  void Truncate();

  TField* Field() const { return field_; }
  TBlobStreamMode Mode() const { return mode_; }
  bool Modified() const { return modified_; }

 private:
  friend class TDataSet;
  void CheckWritable() const;
  // Writes the data into the record buffer.
  void Store();
  // The record buffer is going away.
  void Detach();
  void Release();

  TField* field_;
  TDataSet* dataSet_;
  uint8_t* buffer_;
  TBlobStreamMode mode_;
  bool modified_ = false;
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};
