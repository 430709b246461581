/*
 * Ties rows and column lists to a cursor and moves them to and from streams. A cursor row owns one
 * zeroed buffer, and its values read and write that buffer at their columns' offsets, while the
 * bookmark list points at those same values. BLOB reads, BLOB writes and computed columns go back
 * through the row to the cursor. The column lists store IDs or positions in streams and turn them
 * into column pointers against the cursor's lists, so those lists must be filled first. The
 * free-standing lists at the end hold values without a row buffer.
 */
#include "engine/rows/cursor_rows.h"

#include "engine/foundation/data_types.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/rows/cursor.h"

// ----- TVODCursorRowValues

TVODCursorRowValues::TVODCursorRowValues(TVODCursorRow& OwnerRow, TVODColumns& ColumnsToUse, bool CreateComputed)
    : TVODRowValues(OwnerRow.Cursor().CharacterSet(), ColumnsToUse, CreateComputed), FCursorRow(&OwnerRow) {
  // The base constructor only stores the column list, so the values are made here, one per column.
  // No buffer is attached yet; the row does that next.
  CreateValues();
}

void TVODCursorRowValues::ReadBlobStream(int32_t BlockNumber, TVODMemoryStream& BlobStream, bool Decompress) {
  // Reached when a value's BLOB is first loaded. The row's own version goes along, so it must be
  // set before a BLOB is asked for, whereas a write gets its version from the caller.
  FCursorRow->Cursor().ReadBlobStream(FCursorRow->Version(), BlockNumber, BlobStream, Decompress);
}

void TVODCursorRowValues::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                                          int32_t BlobCompression, int32_t& CompressedSize) {
  // BlockNumber and CompressedSize come back changed: the value's SaveBlobStream then stores both
  // in the row buffer, where the next load looks for them.
  FCursorRow->Cursor().WriteBlobStream(RowVersion, BlockNumber, BlobStream, BlobCompression, CompressedSize);
}

void TVODCursorRowValues::EvaluateComputedColumns(TVODExprToken* Tokens, TVODValue* ResultValue) {
  FCursorRow->Cursor().EvaluateComputedColumns(Tokens, *this, ResultValue);
}

// ----- key values over a row

TVODCursorKeyValues::TVODCursorKeyValues(TVODCursorRow& OwnerRow)
    : TVODKeyValues(OwnerRow.Cursor().CharacterSet()), FCursorRow(&OwnerRow) {}

int32_t TVODCursorKeyValues::GetColumnCollation(int32_t Index) {
  // Asked of the active index at each call, so the answer follows a change of index; with no
  // active index the collation is 0 and the order ascending.
  TVODIndex* Active = FCursorRow->Cursor().ActiveIndexObject();
  return Active ? Active->IndexColumns().IndexColumn(Index)->Collation() : 0;
}

bool TVODCursorKeyValues::GetColumnDescending(int32_t Index) {
  TVODIndex* Active = FCursorRow->Cursor().ActiveIndexObject();
  return Active ? Active->IndexColumns().IndexColumn(Index)->Descending() : false;
}

int32_t TVODCursorKeyValues::RowID() {
  TVODIndex* Active = FCursorRow->Cursor().ActiveIndexObject();
  if (Active == nullptr) return 0;
  const int32_t Type = Active->IndexType();
  if (Type != 0 && Type != 2 && Type != 3) return 0;
  // The identifier is read from the row's first value, so column 0 must hold it for these index
  // types. A row without values answers 0.
  TVODCursorRowValues& Values = FCursorRow->Values();
  return Values.Count() > 0 ? Values.Value(0)->AsInteger() : 0;
}

// ----- TVODCursorRow

TVODCursorRow::TVODCursorRow(TVODCursor& Owner, bool CreateComputedColumns)
    : FCursor(&Owner), FBufferStream(std::make_unique<TVODMemoryStream>(Owner.CharacterSet())) {
  FBufferStream->SetSize(Owner.Columns().RowsetRowSize());
  // A value's first byte is its null flag and 0 means null, so a zeroed buffer is a row of nulls.
  if (FBufferStream->Size() > 0) std::fill_n(FBufferStream->Memory(), FBufferStream->Size(), uint8_t{0});
  FValues = std::make_unique<TVODCursorRowValues>(*this, Owner.Columns(), CreateComputedColumns);
  // The values hold a plain pointer to the buffer, which stays owned by the row.
  FValues->SetBufferStream(FBufferStream.get());
  FBookmarkValues = std::make_unique<TVODBookmarkValues>(*this);
  FKeyValues = std::make_unique<TVODCursorKeyValues>(*this);
  // Must come after the values are made, since the bookmark list is filled with pointers to them.
  ResetBookmarkValues();
}

TVODCursorRow::~TVODCursorRow() {
  // Users go before what they use: the bookmark list points at the values, and the values point at
  // the buffer.
  FKeyValues.reset();
  FBookmarkValues.reset();
  FValues.reset();
  FBufferStream.reset();
}

void TVODCursorRow::ResetBookmarkValues() {
  // Emptied first because Recycle calls this again on a filled list.
  FBookmarkValues->DeleteAll();
  TVODBookmarkColumns& Columns = FCursor->BookmarkColumns();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODColumn* Source = Columns.BookmarkColumn(i)->SourceColumn();
    // A bookmark column with no source, or one outside the row, is left out, so the list can be
    // shorter than the bookmark columns.
    if (Source != nullptr && Source->Position() >= 0 && Source->Position() < FValues->Count())
      FBookmarkValues->Add(FValues->Value(Source->Position()));
  }
}

void TVODCursorRow::Assign(TVODCursorRow& FromRow) {
  FNumber = FromRow.FNumber;
  FStatus = FromRow.FStatus;
  FVersion = FromRow.FVersion;
  FUpdateCounter = FromRow.FUpdateCounter;
  FInternalCounter = FromRow.FInternalCounter;
  // Copies the buffer behind its header, not the modified flags or the contents of loaded BLOB
  // streams. Key and bookmark values need no copy, as they refer to this row's own values.
  FValues->Assign(*FromRow.FValues);
}

bool TVODCursorRow::Compare(TVODCursorRow& RowToCompare) {
  // The plain numbers are compared first, so the column by column comparison runs only when they
  // all agree. It is case-sensitive and skips hidden columns.
  return FNumber == RowToCompare.FNumber && FStatus == RowToCompare.FStatus && FVersion == RowToCompare.FVersion &&
         FUpdateCounter == RowToCompare.FUpdateCounter && FInternalCounter == RowToCompare.FInternalCounter &&
         FValues->Compare(*RowToCompare.FValues, 0, false) == 0;
}

// Makes every stored value null but keeps the number, status, version and counters, which Recycle
// also sets to 0.
void TVODCursorRow::Initialize() { FValues->Clear(); }

bool TVODCursorRow::Recycle() {
  TVODColumns& Columns = FCursor->Columns();
  if (FBufferStream->Size() != Columns.RowsetRowSize() || FValues->Count() != Columns.Count()) return false;
  // Compares column addresses, not definitions, because each value keeps a pointer to its column.
  // All checks come before the first change, so a refused row is left as it was.
  for (int32_t i = 0; i < FValues->Count(); ++i)
    if (&FValues->Value(i)->Column() != Columns.Column(i)) return false;
  FBufferStream->SetPosition(0);
  FNumber = 0;
  FStatus = 0;
  FVersion = 0;
  FUpdateCounter = 0;
  FInternalCounter = 0;
  FValues->Clear();
  // The cursor's bookmark columns may differ from those this row was last used with.
  ResetBookmarkValues();
  return true;
}

void TVODCursorRow::Save(TVODMemoryStream& Stream, bool StreamModified, bool StreamBlobs) {
  // Load reads these fields in the same order. Neither flag is written to the stream, so the
  // loader must pass the same two.
  Stream.WriteInteger(FNumber);
  Stream.WriteByte(FStatus);
  Stream.WriteInteger(FVersion);
  Stream.WriteInteger(FUpdateCounter);
  Stream.WriteInteger(FInternalCounter);
  FValues->Save(Stream, StreamModified);
  if (!StreamBlobs) return;
  TVODColumns& Columns = FCursor->Columns();
  std::vector<TVODRowValue*> Modified;
  if (Columns.HasBlobColumns()) {
    TVODSelectedColumns& Blobs = Columns.BlobColumns();
    for (int32_t i = 0; i < Blobs.Count(); ++i) {
      TVODRowValue* Value = FValues->Value(Blobs.Column(i)->Position());
      // Only changed BLOBs travel with their bytes; for the others the row buffer already carries
      // the block number and size. They are collected first because the count is written ahead of
      // them.
      if (Value->Modified()) Modified.push_back(Value);
    }
  }
  Stream.WriteInteger(static_cast<int32_t>(Modified.size()));
  for (TVODRowValue* Value : Modified) {
    TVODMemoryStream* Blob = Value->BlobStream();
    const int32_t Size = Blob ? Blob->Size() : 0;
    // One changed BLOB of 10 bytes at position 3 gives count 1, position 3, size 10 and the bytes:
    // 4 + 4 + 4 + 10 = 22 bytes. An empty BLOB is still listed, with size 0.
    Stream.WriteInteger(Value->Column().Position());
    Stream.WriteInteger(Size);
    if (Size > 0) Stream.Write(Blob->Memory(), Size);
  }
}

void TVODCursorRow::Load(TVODMemoryStream& Stream, bool StreamModified, bool StreamBlobs) {
  FNumber = Stream.ReadInteger();
  FStatus = Stream.ReadByte();
  FVersion = Stream.ReadInteger();
  FUpdateCounter = Stream.ReadInteger();
  FInternalCounter = Stream.ReadInteger();
  FValues->Load(Stream, StreamModified);
  if (!StreamBlobs) return;
  // Each BLOB stores at least its position and size (8 bytes).
  const int32_t BlobCount = ReadStoredCount(Stream, u"cursor row BLOB list", 8, FValues->Count());
  for (int32_t i = 0; i < BlobCount; ++i) {
    const int32_t Position = Stream.ReadInteger();
    const int32_t Size = Stream.ReadInteger();
    if (Position < 0 || Position >= FValues->Count())
      RaiseDamagedStream(u"cursor row", FormatEngineText(u"there is no column at position %s", {IntToText(Position)}));
    // Must come before the size is used, either to skip bytes or to size the BLOB's stream.
    CheckStoredCount(Stream, Size, u"cursor row BLOB");
    auto* Value = dynamic_cast<TVODStaticRowValue*>(FValues->Value(Position));
    if (Value == nullptr || !IsLob(Value->Column().DataType())) {
      // A computed value or a column that is no BLOB cannot take the bytes. They are stepped over
      // so that the next entry is read from its own start.
      Stream.SetPosition(Stream.Position() + Size);
      continue;
    }
    // The stream takes the bytes without marking the value: the flags
    // came with the row.
    auto* Blob = static_cast<TVODStaticRowValueBlobMemoryStream*>(Value->BlobStream());
    Blob->SetLoading(true);
    Blob->SetSize(Size);
    Blob->SetPosition(0);
    if (Size > 0) Stream.Read(Blob->Memory(), Size);
    Blob->SetPosition(0);
    Blob->SetLoading(false);
  }
}

// ----- cursor columns

TVODCursorColumn::TVODCursorColumn(TVODCursor* OwnerCursor) : TVODCatalogObject(nullptr, nullptr), FCursor(OwnerCursor) {}

TVODColumn* TVODCursorColumn::SourceColumn() {
  // Looked up by ID on first use and then kept; without a cursor it stays null.
  if (FSourceColumn == nullptr && FCursor != nullptr)
    FSourceColumn = static_cast<TVODColumn*>(FCursor->Columns().FindByID(FSourceColumnID, true));
  return FSourceColumn;
}

void TVODCursorColumn::SetSourceColumn(TVODColumn* Value) {
  FSourceColumn = Value;
  FSourceColumnID = Value ? Value->ID() : 0;
}

void TVODCursorColumn::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  // The ID is kept, so the next SourceColumn call finds the column again in the cursor's list.
  FSourceColumn = nullptr;
}

void TVODCursorColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODCursorColumn*>(&FromObject)) FSourceColumnID = From->FSourceColumnID;
}

bool TVODCursorColumn::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODCursorColumn*>(&ObjectToCompare);
  // An object of another type is judged by the base comparison alone.
  return Other == nullptr || Other->FSourceColumnID == FSourceColumnID;
}

void TVODCursorColumn::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FSourceColumnID);
}

void TVODCursorColumn::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FSourceColumnID = Stream.ReadInteger();
  // The kept pointer belongs to the old ID and must go, or SourceColumn would never look up the
  // new one.
  FSourceColumn = nullptr;
}

TVODCursorColumns::TVODCursorColumns(TVODCursor* OwnerCursor) : TVODCatalogObjects(nullptr, nullptr), FCursor(OwnerCursor) {}

std::unique_ptr<TVODConfigObject> TVODCursorColumns::CreateMember() {
  return std::make_unique<TVODCursorColumn>(FCursor);
}

void TVODMappedCursorColumns::Save(TVODMemoryStream& Stream, bool) {
  Stream.WriteInteger(Count());
  // Only positions in the cursor's column list are written: columns 2 and 0 are stored as 2, 2, 0,
  // the first number being the count. Load adds them back in that order.
  for (int32_t i = 0; i < Count(); ++i) Stream.WriteInteger(Objects(i)->Position());
}

void TVODMappedCursorColumns::Load(TVODMemoryStream& Stream) {
  Clear();
  // Each column stores its 4-byte position.
  const int32_t N = ReadStoredCount(Stream, u"cursor column list", 4);
  TVODCursorColumns& Source = Cursor()->CursorColumns();
  for (int32_t i = 0; i < N; ++i) {
    const int32_t Position = Stream.ReadInteger();
    if (Position < 0 || Position >= Source.Count()) Source.RaiseNotFoundByIDError(Position);
    Add(Source.Objects(Position));
  }
}

void TVODMappedColumns::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  if (const auto* From = dynamic_cast<const TVODMappedCursorColumns*>(&FromObject)) {
    Clear();
    // Cursor columns are replaced by the table columns behind them, in the same order.
    for (int32_t i = 0; i < From->Count(); ++i) Add(From->CursorColumn(i)->SourceColumn());
    return;
  }
  // Not the column list's own Assign: it lays the members out again, and
  // they are borrowed from a table whose rows every reader decodes.
  TVODCatalogObjects::Assign(FromObject, CopyReferences);
}

void TVODMappedColumns::ObjectsChanged() {
  std::vector<int32_t> Offsets(static_cast<size_t>(Count()));
  // Offsets are noted before the lists are rebuilt and put back after. A column at offset 40 in
  // its table must stay at 40 even when it is first here, since values find their bytes by it.
  for (int32_t i = 0; i < Count(); ++i) Offsets[static_cast<size_t>(i)] = Column(i)->RowOffset();
  UpdateColumnLists();
  for (int32_t i = 0; i < Count(); ++i) Column(i)->SetRowOffset(Offsets[static_cast<size_t>(i)]);
}

// ----- cursor indexes and bookmark columns

TVODCursorIndexes::TVODCursorIndexes(TVODCursor* OwnerCursor) : TVODIndexes(nullptr, nullptr), FCursor(OwnerCursor) {
  SetCatalogCharacterSet(OwnerCursor->CharacterSet());
}

TVODColumns* TVODCursorIndexes::GetColumns() const { return &FCursor->Columns(); }

void TVODBookmarkColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODIndexColumn::Assign(FromObject, CopyReferences);
  // Takes over the resolved column itself, so no lookup by ID is needed later. The const is cast
  // away because SourceColumn may resolve on demand.
  if (auto* From = dynamic_cast<TVODIndexColumn*>(const_cast<TVODConfigObject*>(&FromObject)))
    FSourceColumn = From->SourceColumn();
}

TVODColumn* TVODBookmarkColumn::GetSourceColumn() {
  if (FSourceColumn == nullptr) {
    // The lookup needs a bookmark column list as parent; without one the result is null and the
    // next call tries again.
    auto* List = dynamic_cast<TVODBookmarkColumns*>(Parent());
    if (List != nullptr) FSourceColumn = static_cast<TVODColumn*>(List->Columns().FindByID(FSourceColumnID, true));
  }
  return FSourceColumn;
}

TVODBookmarkColumns::TVODBookmarkColumns(TVODColumns& ColumnsToUse)
    : TVODIndexColumns(nullptr, nullptr), FColumns(&ColumnsToUse) {}

std::unique_ptr<TVODConfigObject> TVODBookmarkColumns::CreateMember() {
  return std::make_unique<TVODBookmarkColumn>(nullptr, nullptr);
}

// ----- free-standing values

TVODContainedCursorKeyValues::TVODContainedCursorKeyValues(TVODCursor& OwnerCursor)
    : TVODKeyValues(OwnerCursor.CharacterSet()), FCursor(&OwnerCursor) {
  TVODIndex* Active = OwnerCursor.ActiveIndexObject();
  if (Active == nullptr) return;
  for (int32_t i = 0; i < Active->IndexColumns().Count(); ++i) {
    TVODIndexColumn* Column = Active->IndexColumns().IndexColumn(i);
    TVODColumn* Source = Column->SourceColumn();
    // A value is made even for an index column with no source, so that value i always belongs to
    // index column i.
    FMade.push_back(std::make_unique<TVODContainedValue>(OwnerCursor.CharacterSet()));
    TVODContainedValue* Value = FMade.back().get();
    if (Source != nullptr) {
      Value->SetDataType(Source->DataType());
      Value->SetSubType(Source->SubType());
      Value->SetLength(Source->Length());
      Value->SetScale(Source->Scale());
    }
    // The collation is the index column's, not the table column's, so that the key compares as the
    // index sorts.
    Value->SetCollation(Column->Collation());
    Add(Value);
  }
}

// The list is emptied while its values still exist: FMade is destroyed after this body and the
// base class after that, which would leave the base with pointers to freed values.
TVODContainedCursorKeyValues::~TVODContainedCursorKeyValues() { DeleteAll(); }

int32_t TVODContainedCursorKeyValues::GetColumnCollation(int32_t Index) {
  TVODIndex* Active = FCursor->ActiveIndexObject();
  // The active index may have changed since the values were made. With three values and an index
  // of two columns, Index 2 answers 0 instead of reaching past the index.
  return Active && Index < Active->IndexColumns().Count() ? Active->IndexColumns().IndexColumn(Index)->Collation() : 0;
}

bool TVODContainedCursorKeyValues::GetColumnDescending(int32_t Index) {
  TVODIndex* Active = FCursor->ActiveIndexObject();
  return Active && Index < Active->IndexColumns().Count() ? Active->IndexColumns().IndexColumn(Index)->Descending()
                                                          : false;
}

TVODContainedCursorColumnValues::TVODContainedCursorColumnValues(TVODCursorColumns& OwnerCursorColumns)
    : TVODValues(OwnerCursorColumns.Cursor()->CharacterSet()), FCursorColumns(&OwnerCursorColumns) {
  for (int32_t i = 0; i < OwnerCursorColumns.Count(); ++i) {
    TVODColumn* Source = OwnerCursorColumns.CursorColumn(i)->SourceColumn();
    auto* Value = new TVODContainedValue(CharacterSet());
    Value->SetDataType(Source->DataType());
    Value->SetSubType(Source->SubType());
    Value->SetLength(Source->Length());
    Value->SetScale(Source->Scale());
    // Here the collation is the source column's, as no index is involved.
    Value->SetCollation(Source->Collation());
    Add(Value);
  }
}
