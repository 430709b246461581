/*
 * Gives stream access to the bytes of a BLOB field in a dataset's active record. The stream works
 * on its own copy in data_: reads take from that copy, and each change hands the stream back to
 * the dataset through Store. The field's change event waits until the stream is destroyed, so
 * several writes raise it at most once. Without a record, or once detached, reads and seeks return
 * 0 and nothing more is stored.
 */
#include "platform/data/blob_stream.h"

#include <cstdio>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"

namespace {

TBlobField* AsBlobField(TField* field) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (!blob) DatabaseError(QString("Field '%1' is not a BLOB field").arg(field->DisplayName()));
  return blob;
}

}  // namespace

TBlobStream::TBlobStream(TField* field, TBlobStreamMode mode)
    : field_(field), dataSet_(field ? field->DataSet() : nullptr), buffer_(nullptr), mode_(mode) {
  if (!dataSet_) DatabaseError("A BLOB stream needs a field of a dataset");
  TBlobField* blob = AsBlobField(field);
  if (mode != bmRead) {
    // A BLOB already marked modified passes both the read-only test here and the state test below,
    // but a field that is not a data field is refused regardless.
    if (!field->IsDataField() ||
        (!blob->Modified() && field->ReadOnly() && field->FieldKind() != fkInternalCalc))
      DatabaseError(QString("Field '%1' cannot be modified").arg(field->DisplayName()));
    const TDataSetState st = dataSet_->State();
    if (!blob->Modified() && st != dsEdit && st != dsInsert && st != dsSetKey)
      DatabaseError("Dataset not in edit or insert mode");
  }
  buffer_ = dataSet_->GetActiveRecordBuffer();
  // Without a record the stream stays empty.
  if (!buffer_) return;
  // Opening with bmWrite stores the still empty data_ at once, so the old value is replaced even
  // if nothing is written afterwards.
  if (mode == bmWrite) {
    modified_ = true;
    Store();
  } else {
    const Variant v = field->AsVariant();
    if (!v.IsNullOrEmpty()) data_ = v.AsBytes();
  }
  dataSet_->blobStreams_.push_back(this);
}

TBlobStream::~TBlobStream() {
  if (!dataSet_) return;
  try {
    Release();
  } catch (const Exception& e) {
    // A destructor cannot pass the error on; the dataset reports it.
    dataSet_->InternalHandleException(e);
  } catch (const std::exception& e) {
    dataSet_->InternalHandleException(Exception(QString::fromUtf8(e.what()).toStdU16String()));
  }
}

// Leaves the dataset's list first, so a later exception cannot leave a dangling pointer there. A
// detached stream stops at the buffer_ test and marks nothing modified.
void TBlobStream::Release() {
  auto& open = dataSet_->blobStreams_;
  std::erase(open, this);
  if (!buffer_) return;
  data_.clear();
  if (!modified_) return;
  static_cast<TBlobField*>(field_)->SetModified(true);
  const TDataSetState st = dataSet_->State();
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue) dataSet_->DataEvent(deFieldChange, field_);
}

void TBlobStream::Detach() {
  buffer_ = nullptr;
  data_.clear();
  data_.shrink_to_fit();
  pos_ = 0;
}

void TBlobStream::CheckWritable() const {
  if (mode_ == bmRead) DatabaseError(QString("Field '%1' cannot be modified").arg(field_->DisplayName()));
}

void TBlobStream::Store() { dataSet_->StoreBlob(*this); }

int64_t TBlobStream::Read(void* buffer, int64_t count) {
  if (!buffer_) return 0;
  return ReadAt(data_, pos_, buffer, count);
}

int64_t TBlobStream::Write(const void* buffer, int64_t count) {
  CheckWritable();
  if (!buffer_ || count <= 0) return 0;
  const int64_t n = WriteAt(data_, pos_, buffer, count);
  modified_ = true;
  Store();
  return n;
}

int64_t TBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!buffer_) return 0;
  // A negative target returns 0 but leaves pos_ where it was.
  const int64_t target = SeekTarget(pos_, Size(), offset, origin);
  if (target < 0) return 0;
  pos_ = target;
  return pos_;
}

void TBlobStream::SetSize(int64_t size) {
  if (!buffer_) return;
  if (size < 0) throw EStreamError(u"Invalid stream size");
  data_.resize(static_cast<size_t>(size));
  // A stream made for reading may size its own bytes, but the record it
  // reads is not being edited and must not change.
  if (mode_ == bmRead) return;
  modified_ = true;
  Store();
}

void TBlobStream::Truncate() {
  CheckWritable();
  if (!buffer_) return;
  data_.clear();
  modified_ = true;
  Store();
}
