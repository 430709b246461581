/*
 * Ties a framework stream to the BLOB data of one row value, and in the other half lets the engine
 * use a framework stream as one of its own. The constructor finds the row value and registers the
 * stream with its dataset; reads, writes and seeks then go straight to the row value's stream, and
 * the destructor marks the field and fires the change event. FRowValue is the switch between the
 * two conditions: while it is null, reads, seeks and sizes answer 0 and size changes do nothing.
 */
#include "engine/components/vod_blob_stream.h"

#include <algorithm>

#include "engine/components/dataset.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/memory_stream.h"
#include "engine/rows/row_values.h"
#include "platform/data/fields.h"

namespace {

[[noreturn]] void CannotModify(const TField* Field) {
  DatabaseError(QString("Field '%1' cannot be modified").arg(Field->DisplayName()));
}

// A field that is not a TBlobField counts as unmodified, because the cast gives null.
bool FieldMarkedModified(const TField* Field) {
  const auto* Blob = dynamic_cast<const TBlobField*>(Field);
  return Blob != nullptr && Blob->Modified();
}

}  // namespace

TVODBlobStream::TVODBlobStream(TField* Field, TBlobStreamMode Mode)
    : FField(Field), FDataSet(dynamic_cast<TVODDataSet*>(Field->DataSet())), FFieldNo(Field->FieldNo()),
      FCreateMode(Mode) {
  if (FDataSet == nullptr) throw Exception(u"Invalid class typecast");
  FBuffer = FDataSet->GetActiveRecordBuffer();
  // With no active record the object still exists, but it has no row value and is not registered.
  if (FBuffer == nullptr) return;
  if (!FieldMarkedModified(Field) && Mode != bmRead) {
    // An internally calculated field may be written even when it is read-only.
    if (Field->ReadOnly() && Field->FieldKind() != fkInternalCalc) CannotModify(Field);
    const TDataSetState S = FDataSet->State();
    if (S != dsEdit && S != dsInsert && S != dsSetKey) DatabaseError("Dataset not in edit or insert mode");
  }
  try {
    RunEngineCall([&] {
      TVODRowValue* Value = FDataSet->RowValueOf(Field, FBuffer);
      if (Value == nullptr || Value->BlobStream() == nullptr) return;
      // The position belongs to the row value's stream, not to this object, so one left by an
      // earlier user is reset.
      Value->BlobStream()->SetPosition(0);
      if (Mode == bmWrite) {
        // Write mode starts from an empty, null value. FModified is set at once, so opening and
        // releasing the stream without a write still counts as a change.
        Value->BlobStream()->SetSize(0);
        Value->SetNull(true);
        FModified = true;
      }
      // Assigned last, so an abort in the steps above leaves the stream without a row value.
      FRowValue = Value;
    });
  } catch (const EAbort&) {
    // Stopped through the progress handler: the stream reads as empty.
    FRowValue = nullptr;
  }
  if (FRowValue == nullptr) {
    FBuffer = nullptr;
    return;
  }
  FDataSet->FBlobStreams.push_back(this);
}

TVODBlobStream::~TVODBlobStream() {
  if (FDataSet == nullptr) return;
  std::erase(FDataSet->FBlobStreams, this);
  if (FRowValue == nullptr) return;
  auto* Blob = dynamic_cast<TBlobField*>(FField);
  // Marked before the test below, which would otherwise unload the data just written to a field
  // not yet marked.
  if (Blob != nullptr && (FModified || FCreateMode == bmWrite)) Blob->SetModified(true);
  const TDataSetState S = FDataSet->State();
  if (S == dsFilter || S == dsOldValue || !FieldMarkedModified(FField)) FRowValue->UnloadBlobStream();
  FRowValue = nullptr;
  if (FModified) {
    try {
      // Destructors are noexcept by default, so a failure raised by the event is caught here
      // instead of ending the program.
      FDataSet->DataEvent(deFieldChange, FField);
    } catch (const Exception& E) {
      FDataSet->InternalHandleException(E);
    } catch (...) {
      // A release never throws; the change itself is already in the row.
      NoteDroppedError("TVODBlobStream::~TVODBlobStream");
    }
  }
}

void TVODBlobStream::CheckWritable() const {
  if (FCreateMode == bmRead) CannotModify(FField);
}

int64_t TVODBlobStream::Read(void* Buffer, int64_t Count) {
  if (FRowValue == nullptr || Count <= 0) return 0;
  // The inner stream counts in 32 bits: a request for 3000000000 bytes is cut to 2147483647, so
  // callers must go by the returned count.
  return FRowValue->BlobStream()->Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX)));
}

int64_t TVODBlobStream::Write(const void* Buffer, int64_t Count) {
  // Checked first, so a reading stream raises even when it is detached or Count is 0.
  CheckWritable();
  if (FRowValue == nullptr || Count <= 0) return 0;
  const int32_t Written =
      FRowValue->BlobStream()->Write(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX)));
  FModified = true;
  return Written;
}

int64_t TVODBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (FRowValue == nullptr) return 0;
  switch (Origin) {
    case soBeginning:
      return FRowValue->BlobStream()->Seek(Offset, orBeginning);
    case soCurrent:
      return FRowValue->BlobStream()->Seek(Offset, orCurrent);
    case soEnd:
      return FRowValue->BlobStream()->Seek(Offset, orEnd);
  }
  return 0;
}

int64_t TVODBlobStream::Size() { return FRowValue ? FRowValue->BlobStream()->GetSize() : 0; }

void TVODBlobStream::SetSize(int64_t NewSize) {
  if (FRowValue == nullptr) return;
  FRowValue->BlobStream()->SetSize(NewSize);
  FModified = true;
}

void TVODBlobStream::Truncate() {
  CheckWritable();
  if (FRowValue == nullptr) return;
  FRowValue->BlobStream()->SetSize(0);
  FModified = true;
}

// FDataSet is kept, so the destructor still takes the stream off the dataset's list but skips the
// mark and the event.
void TVODBlobStream::Detach() {
  FRowValue = nullptr;
  FBuffer = nullptr;
}

// Clearing FDataSet too makes the destructor return at once, touching neither dataset nor field.
void TVODBlobStream::DataSetGone() {
  Detach();
  FDataSet = nullptr;
}

int64_t TVODStreamWrapper::Seek(int64_t Offset, TVODStreamOrigin Origin) {
  switch (Origin) {
    case orBeginning:
      return FStream.Seek(Offset, soBeginning);
    case orCurrent:
      return FStream.Seek(Offset, soCurrent);
    case orEnd:
      return FStream.Seek(Offset, soEnd);
  }
  return 0;
}

int32_t TVODStreamWrapper::Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  if (Offset < 0 || Count <= 0 || static_cast<size_t>(Offset) > Buffer.size()) return 0;
  // With 10 bytes in Buffer, Offset 8 and Count 5 become 2 bytes; Offset 10 leaves 0.
  Count = std::min<int32_t>(Count, static_cast<int32_t>(Buffer.size()) - Offset);
  return static_cast<int32_t>(FStream.Read(Buffer.data() + Offset, Count));
}

int32_t TVODStreamWrapper::Read(void* Buffer, int32_t Count) {
  return static_cast<int32_t>(FStream.Read(Buffer, Count));
}

int32_t TVODStreamWrapper::Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  if (Offset < 0 || Count <= 0 || static_cast<size_t>(Offset) > Buffer.size()) return 0;
  Count = std::min<int32_t>(Count, static_cast<int32_t>(Buffer.size()) - Offset);
  return static_cast<int32_t>(FStream.Write(Buffer.data() + Offset, Count));
}

int32_t TVODStreamWrapper::Write(const void* Buffer, int32_t Count) {
  return static_cast<int32_t>(FStream.Write(Buffer, Count));
}
