/*
 * Stores table rows in a file of fixed-size numbered slots and walks them for cursors. The manager
 * keeps the file header (row count, last row ID, last version, identity values) and lends out
 * cached slots as row objects, which pair the slot header fields with the raw column image. A row
 * values object bound to such a row reads and writes columns straight in that image. The navigator
 * copies borrowed slots into a row of its own, so its position outlives the borrow, while its
 * insert, update and delete work on the borrowed slot itself. Deleted slots join a free chain and
 * are reused by later inserts.
 */
#include "engine/storage/rowset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "engine/catalog/columns.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/text.h"

namespace {

std::u16string IntText(int64_t Value) { return FromUtf8(std::to_string(Value)); }
// Rounds up to a multiple of 8 for values that are not negative: 115 becomes 120, and 120 stays
// 120.
int32_t RoundUp8(int32_t Value) { return (Value + 7) / 8 * 8; }

// Puts the value together byte by byte, lowest byte first, so P needs no alignment. The shifts are
// done unsigned because the fourth byte can reach the sign bit.
int32_t ReadI32(const uint8_t* P) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= static_cast<uint32_t>(P[i]) << (8 * i);
  return static_cast<int32_t>(V);
}
// The mirror of ReadI32: lowest byte first, at an address of any alignment.
void WriteI32(uint8_t* P, int32_t Value) {
  const auto V = static_cast<uint32_t>(Value);
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

}  // namespace

// ======================================================================= row

TVODRowsetRow::TVODRowsetRow(TVODRowsetManager& Owner) : TVODTableFileBuffer(Owner), FRowsetManager(&Owner) {}

// The base class writes its part first, then come 13 bytes: one of status and three four-byte
// integers. Load takes the fields from fixed offsets, so a change of order or width here has to be
// made in both of its branches.
void TVODRowsetRow::Save(TVODMemoryStream& Stream) {
  TVODTableFileBuffer::Save(Stream);
  Stream.WriteByte(FStatus);
  Stream.WriteInteger(FVersion);
  Stream.WriteInteger(FUpdateCounter);
  Stream.WriteInteger(FInternalCounter);
}

void TVODRowsetRow::Load(TVODMemoryStream& Stream) {
  TVODTableFileBuffer::Load(Stream);
  // Straight from the image when the whole header is there (every row the
  // cache or a scan loads): read field by field through the stream, it
  // was a tenth of a scan's time.
  const int64_t At = Stream.Position();
  // 13 is 1 + 3 * 4: status at offset 0, version at 1, update counter at 5 and internal counter at
  // 9.
  if (At >= 0 && At + 13 <= Stream.Size()) {
    const uint8_t* P = Stream.Memory() + At;
    FStatus = P[0];
    FVersion = ReadI32(P + 1);
    FUpdateCounter = ReadI32(P + 5);
    FInternalCounter = ReadI32(P + 9);
    // Leaves the stream where the field-by-field reads would have left it, so whatever is read
    // next starts at the right byte.
    Stream.SetPosition(At + 13);
    return;
  }
  // Reached when fewer than 13 bytes are left; the stream's own read calls then deal with the
  // short input.
  FStatus = Stream.ReadByte();
  FVersion = Stream.ReadInteger();
  FUpdateCounter = Stream.ReadInteger();
  FInternalCounter = Stream.ReadInteger();
}

void TVODRowsetRow::Initialize() {
  TVODTableFileBuffer::Initialize();
  FVersion = 0;
  FUpdateCounter = 0;
  FInternalCounter = 0;
  // A row that was deleted becomes reused rather than live, which tells Insert that the image
  // still holds the old row's data. A second Initialize would turn reused into live and lose that
  // sign.
  FStatus = FStatus == kRowDeleted ? kRowReused : kRowLive;
}

// FromBuffer must be a rowset row, as the cast is not checked. The fields are copied directly, not
// through the setters, so these copies do not themselves mark the row modified.
void TVODRowsetRow::Assign(TVODTableFileBuffer& FromBuffer) {
  TVODTableFileBuffer::Assign(FromBuffer);
  auto& From = static_cast<TVODRowsetRow&>(FromBuffer);
  FStatus = From.FStatus;
  FVersion = From.FVersion;
  FUpdateCounter = From.FUpdateCounter;
  FInternalCounter = From.FInternalCounter;
}

bool TVODRowsetRow::Compare(TVODTableFileBuffer& BufferToCompare) {
  auto& Other = static_cast<TVODRowsetRow&>(BufferToCompare);
  return TVODTableFileBuffer::Compare(BufferToCompare) && FStatus == Other.FStatus && FVersion == Other.FVersion &&
         FUpdateCounter == Other.FUpdateCounter && FInternalCounter == Other.FInternalCounter;
}

// Setting the value the row already has leaves the modified mark alone; the other setters of
// header fields below work the same way, while the Inc methods mark the row without a test.
void TVODRowsetRow::SetStatus(uint8_t Value) {
  if (FStatus == Value) return;
  FStatus = Value;
  SetModified(true);
}

void TVODRowsetRow::SetVersion(int32_t Value) {
  if (FVersion == Value) return;
  FVersion = Value;
  SetModified(true);
}

void TVODRowsetRow::SetUpdateCounter(int32_t Value) {
  if (FUpdateCounter == Value) return;
  FUpdateCounter = Value;
  SetModified(true);
}

void TVODRowsetRow::SetInternalCounter(int32_t Value) {
  if (FInternalCounter == Value) return;
  FInternalCounter = Value;
  SetModified(true);
}

void TVODRowsetRow::IncVersion() {
  IncrementID(FVersion, 1);
  SetModified(true);
}

void TVODRowsetRow::IncUpdateCounter() {
  IncrementID(FUpdateCounter, 1);
  SetModified(true);
}

// The hidden column is one flag byte followed by the four-byte ID, hence the 5. An image too short
// to hold it gives 0, which VerifyContents counts as an invalid ID. The flag byte itself is not
// looked at.
int32_t TVODRowsetRow::RowID() {
  if (BufferStream().Size() < kRowBufferHeaderSize + 5) return 0;
  return ReadI32(BufferStream().Memory() + kRowBufferHeaderSize + 1);
}

// Writes the flag byte and the ID straight into the image. The image must already hold the slot
// header and five more bytes; unlike RowID, this does not test the size.
void TVODRowsetRow::SetRowID(int32_t Value) {
  uint8_t* P = BufferStream().Memory() + kRowBufferHeaderSize;
  P[0] = 1;
  WriteI32(P + 1, Value);
  SetModified(true);
}

// =================================================================== manager

TVODRowsetManager::TVODRowsetManager(TVODTableFileOwner& Owner) : TVODTableFileManager(Owner) {}

void TVODRowsetManager::CheckFull() {
  const int64_t Limit = TableManager().FileManager().MaximumLockedFileSize();
  // The product is worked out in 64 bits because it can pass the 32-bit range: 1,000,000 slots of
  // 3,000 bytes are 3,000,000,000. A file that comes out exactly at the limit still passes. Row
  // lock bytes lie above the same limit, so this also keeps blocks off them.
  if (static_cast<int64_t>(AvailableHeaderSize()) + static_cast<int64_t>(NextNumber()) * BufferSize() > Limit)
    throw EVODException(vod_error::Full,
                        FormatEngineText(u"The %s %s is full (%s)", {TableManager().TableTypeName(),
                                                                     TableManager().TableName(), FullFileName()}));
}

int32_t TVODRowsetManager::GetAvailableHeaderSize() { return TableManager().IsSystemTable() ? 1024 : 16384; }

int32_t TVODRowsetManager::GetActualHeaderSize() {
  // 75 fixed bytes plus one four-byte identity value per column, rounded up to 8: ten columns need
  // 75 + 40 = 115, so 120.
  return RoundUp8(75 + 4 * TableManager().Table().Columns().Count());
}

int32_t TVODRowsetManager::GetBufferSize() { return TableManager().Table().RowsetRowSize(); }

int32_t TVODRowsetManager::GetMaxBuffers() {
  // The memory allowed for rows divided by the slot size, but at least 64 slots. With 1,048,576
  // bytes and slots of 500 the result is 2,097; with 32,768 bytes and slots of 1,024 it is 32,
  // raised to 64. The inner max keeps a slot size of 0 from dividing by zero.
  return std::max(TableManager().Table().MaxRowBufferSize() / std::max(GetBufferSize(), 1), 64);
}

// The cache's buffers are made here as TVODRowsetRow, which is what makes the unchecked casts in
// GetRow and GetNextFreeRow valid.
std::unique_ptr<TVODTableFileBuffer> TVODRowsetManager::CreateBuffer() {
  return std::make_unique<TVODRowsetRow>(*this);
}

void TVODRowsetManager::InitializeHeader() {
  TVODTableFileManager::InitializeHeader();
  FRowCount = 0;
  FLastRowID = 0;
  FLastVersion = 0;
  FStatus = 0;
  FUpdated = CurrentTimeStampValue(false);
  TVODColumns& Columns = TableManager().Table().Columns();
  // One entry per column, identity or not, so the vector is indexed by column position. Its size
  // also decides how many values LoadHeader reads.
  FLastValues.assign(static_cast<size_t>(Columns.Count()), 0);
  // The seed is stored as the last value, so the first GetLastValue steps on from the seed by the
  // column's increment.
  for (int32_t i = 0; i < Columns.Count(); ++i) FLastValues[static_cast<size_t>(i)] = Columns.Column(i)->SeedValue();
}

void TVODRowsetManager::LoadHeader(TVODMemoryStream& Stream) {
  TVODTableFileManager::LoadHeader(Stream);
  FRowCount = Stream.ReadInteger();
  FLastRowID = Stream.ReadInteger();
  FLastVersion = Stream.ReadInteger();
  FStatus = Stream.ReadByte();
  FUpdated = Stream.ReadLargeInt();
  // Reads as many values as the vector already holds; no count is stored in the file. The vector
  // must therefore have been sized to the column count, as InitializeHeader does, before a header
  // is loaded.
  for (int32_t& Value : FLastValues) Value = Stream.ReadInteger();
}

void TVODRowsetManager::SaveHeader(TVODMemoryStream& Stream, bool Bump) {
  TVODTableFileManager::SaveHeader(Stream, Bump);
  // Nothing reads a scratch file's time of change (it goes with its query's
  // result): reading the clock at every run of the query was for nothing.
  if (!ScratchFile()) FUpdated = CurrentTimeStampValue(false);
  // Same fields, order and widths as LoadHeader reads after the base part.
  Stream.WriteInteger(FRowCount);
  Stream.WriteInteger(FLastRowID);
  Stream.WriteInteger(FLastVersion);
  Stream.WriteByte(FStatus);
  Stream.WriteLargeInt(FUpdated);
  // One write of the values as WriteInteger lays each down (four bytes in
  // the machine's order): a call per column was most of the header's build.
  static_assert(sizeof(int32_t) == 4);
  // With no columns there is nothing to write, and the loop in LoadHeader then reads nothing
  // either.
  if (!FLastValues.empty())
    Stream.Write(FLastValues.data(), static_cast<int32_t>(FLastValues.size() * sizeof(int32_t)));
}

// Carries the counters over from the header of another rowset whose columns may differ. The row
// count is not taken over. Identity values follow their column through OldPosition: a column moved
// from position 2 to 0 takes the old entry 2 into entry 0.
void TVODRowsetManager::AssignHeader(TVODTableFileManager& FromManager) {
  auto& From = static_cast<TVODRowsetManager&>(FromManager);
  FLastRowID = From.FLastRowID;
  FLastVersion = From.FLastVersion;
  FStatus = From.FStatus;
  TVODColumns& Columns = TableManager().Table().Columns();
  TVODColumns& OldColumns = From.TableManager().Table().Columns();
  for (int32_t i = 0; i < Columns.Count() && i < static_cast<int32_t>(FLastValues.size()); ++i) {
    TVODColumn* Column = Columns.Column(i);
    const int32_t Old = Column->OldPosition();
    // A position outside the old columns means there is no earlier value to carry over; the entry
    // keeps what it has.
    if (Old < 0 || Old >= OldColumns.Count() || Old >= static_cast<int32_t>(From.FLastValues.size())) continue;
    // The value goes over just when the column was an identity before, still is one, and was not
    // asked to restart.
    if (!Column->Identity() || Column->AlterRestartIdentity() || !OldColumns.Column(Old)->Identity()) continue;
    FLastValues[static_cast<size_t>(i)] = From.FLastValues[static_cast<size_t>(Old)];
  }
  SetModified(true);
}

void TVODRowsetManager::Empty() {
  // The version counter outlives the emptying. If it started again, a refilled slot could show the
  // same number, version and update counter as a row from before, and the navigator's SetRow would
  // take its old copy for the current row.
  const int32_t KeptVersion = FLastVersion;
  TVODTableFileManager::Empty();
  FRowCount = 0;
  FLastRowID = 0;
  FStatus = 0;
  FUpdated = CurrentTimeStampValue(false);
  TVODColumns& Columns = TableManager().Table().Columns();
  FLastValues.assign(static_cast<size_t>(Columns.Count()), 0);
  for (int32_t i = 0; i < Columns.Count(); ++i) FLastValues[static_cast<size_t>(i)] = Columns.Column(i)->SeedValue();
  FLastVersion = KeptVersion;
}

// A call uses the value up, as does GetLastVersion; to look without advancing, read LastRowID() or
// LastVersion().
int32_t TVODRowsetManager::GetLastRowID() { return IncrementID(FLastRowID, 1); }
int32_t TVODRowsetManager::GetLastVersion() { return IncrementID(FLastVersion, 1); }

// Index is the column's position in the table, not its place among the identity columns.
int32_t TVODRowsetManager::GetLastValue(int32_t Index) {
  const int32_t Increment = TableManager().Table().Columns().Column(Index)->IncrementValue();
  return IncrementID(FLastValues[static_cast<size_t>(Index)], Increment);
}

void TVODRowsetManager::SetLastRowID(int32_t Value) {
  if (FLastRowID == Value) return;
  FLastRowID = Value;
  SetModified(true);
}

void TVODRowsetManager::SetLastVersion(int32_t Value) {
  if (FLastVersion == Value) return;
  FLastVersion = Value;
  SetModified(true);
}

void TVODRowsetManager::SetStatus(uint8_t Value) {
  if (FStatus == Value) return;
  FStatus = Value;
  SetModified(true);
}

void TVODRowsetManager::SetLastValue(int32_t Index, int32_t Value) {
  FLastValues[static_cast<size_t>(Index)] = Value;
  SetModified(true);
}

void TVODRowsetManager::SetRowCount(int32_t Value) {
  FRowCount = Value;
  SetModified(true);
}

void TVODRowsetManager::IncRowCount() {
  ++FRowCount;
  SetModified(true);
}

void TVODRowsetManager::DecRowCount() {
  --FRowCount;
  SetModified(true);
}

// The row belongs to the caller and is not part of the cache. The navigator uses such rows for its
// private copies.
std::unique_ptr<TVODRowsetRow> TVODRowsetManager::CreateNewRow() {
  auto Row = std::make_unique<TVODRowsetRow>(*this);
  Row->Initialize();
  return Row;
}

TVODRowsetRow* TVODRowsetManager::GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows) {
  // Callers of this form hold the table's locks; a change found on a miss
  // has refreshed the cache, so the read is simply repeated.
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    // The flag is dropped after each try, so callers of this form are not told that changes were
    // found. After three tries without a row, the miss is reported as corruption.
    bool FoundChanges = false;
    if (TVODRowsetRow* Row = GetRow(RowNumber, ReadAhead, Direction, ReadAheadRows, FoundChanges)) return Row;
  }
  RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
  return nullptr;
}

TVODRowsetRow* TVODRowsetManager::GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows,
                                         bool& FoundChanges) {
  return static_cast<TVODRowsetRow*>(GetBuffer(RowNumber, ReadAhead, Direction, ReadAheadRows, FoundChanges));
}

TVODRowsetRow* TVODRowsetManager::GetNextFreeRow() { return static_cast<TVODRowsetRow*>(TakeFreeBuffer()); }

void TVODRowsetManager::SetNextFreeRow(TVODRowsetRow& FreeRow) { GiveFreeBuffer(FreeRow); }

void TVODRowsetManager::PutRow(TVODRowsetRow* Row) { PutBuffer(Row); }

bool TVODRowsetManager::LockRow(int32_t RowNumber) {
  // The last argument chooses between locking (true) and unlocking (false); row 7 is the byte at
  // the limit + 7.
  return FileStream()->LockRegion(TableManager().FileManager().MaximumLockedFileSize() + RowNumber, 1, true);
}

bool TVODRowsetManager::UnlockRow(int32_t RowNumber) {
  return FileStream()->LockRegion(TableManager().FileManager().MaximumLockedFileSize() + RowNumber, 1, false);
}

bool TVODRowsetManager::UnlockRows(int32_t First, int32_t Count) {
  // A single row goes the plain way of UnlockRow. Rows 5 to 7 become one run of three bytes
  // starting at the limit + 5.
  if (Count == 1) return UnlockRow(First);
  return FileStream()->UnlockRun(TableManager().FileManager().MaximumLockedFileSize() + First, Count);
}

bool TVODRowsetManager::UnlockRowSet(std::span<const int32_t> Rows) {
  return FileStream()->UnlockSpread(TableManager().FileManager().MaximumLockedFileSize(), Rows);
}

bool TVODRowsetManager::LockRowRange(int32_t First, int32_t Count) {
  return FileStream()->LockRegion(TableManager().FileManager().MaximumLockedFileSize() + First, Count, true);
}

bool TVODRowsetManager::UnlockRowRange(int32_t First, int32_t Count) {
  return FileStream()->LockRegion(TableManager().FileManager().MaximumLockedFileSize() + First, Count, false);
}

// Raises the stored identity values to those found in a row, so values given by hand are stepped
// over later. With 10 stored, a row holding 25 makes it 25, and a row holding 7 leaves 10. Nulls
// are skipped.
void TVODRowsetManager::UpdateLastValues(TVODRowValues& RowValues) {
  TVODColumns& Columns = TableManager().Table().Columns();
  if (!Columns.HasIdentityColumns()) return;
  TVODSelectedColumns& Identity = Columns.IdentityColumns();
  for (int32_t i = 0; i < Identity.Count(); ++i) {
    const int32_t Position = Identity.Column(i)->Position();
    TVODRowValue* Value = RowValues.Value(Position);
    if (Value == nullptr || Value->Null()) continue;
    int32_t& Last = FLastValues[static_cast<size_t>(Position)];
    Last = std::max(Last, Value->AsInteger());
  }
}

// Checks the free chain, then the slots, then the header counters against what the slots held.
// Returns false just when Progress asks to stop; problems are told through FoundErrors, which is
// set to true on a finding but not cleared at the start.
bool TVODRowsetManager::VerifyContents(bool& FoundErrors, bool RepairErrors) {
  TVODTableFileOwner& Owner = TableManager();
  Owner.StatusMessage(u"Verifying rows (structure-only)");
  const std::u16string Name = GetBufferName();
  // Only the blocks the file holds are walked, whatever its header says.
  const int32_t Last = LastNumberOnDisk();
  auto Finding = [&](const std::u16string& Text) {
    FoundErrors = true;
    RaiseVerifyError(Text, nullptr, RepairErrors);
  };
  auto Fetch = [&](int32_t Number) {
    return TVODBufferHold<TVODRowsetRow>(*this, GetRow(Number, true, kDirectionForward, ReadAheadUpTo(Number, Last)));
  };

  // 1. The free chain.
  bool Rebuild = false;
  // The slots met so far on the chain. Without them a chain that loops back would keep the walk
  // going for good.
  std::set<int32_t> Visited;
  int32_t Number = NextFreeNumber();
  while (Number >= 1 && Number <= Last) {
    auto Row = Fetch(Number);
    Visited.insert(Number);
    // A slot in use on the free chain would be handed out again and overwritten by an insert.
    // Repair drops the whole chain and lets the second pass build it anew from the deleted slots.
    if (Row->Status() != kRowDeleted) {
      Finding(FormatEngineText(u"Invalid next free %s pointer (%s)", {Name, IntText(Number)}));
      if (RepairErrors) {
        Row->SetNextNumber(0);
        SetNextFreeNumber(0);
        Rebuild = true;
      }
      break;
    }
    const int32_t Next = Row->NextNumber();
    // Both 0 and Last + 1 are accepted as the end of the chain, and both stop the loop. With Last
    // at 100, a pointer of 101 ends the walk while 102 or -1 is a finding.
    if (Next < 0 || Next > Last + 1) {
      Finding(FormatEngineText(u"Invalid next free %s pointer (%s)", {Name, IntText(Next)}));
      if (RepairErrors) {
        Row->SetNextNumber(0);
        Rebuild = true;
      }
      break;
    }
    // For the chain 3, 7, 3 the set holds 3 and 7 when slot 7 points back to 3, so the loop is
    // found there and cut at slot 7.
    if (Next != 0 && Visited.count(Next) != 0) {
      Finding(FormatEngineText(u"Recursive next %s pointer (%s)", {Name, IntText(Next)}));
      if (RepairErrors) {
        Row->SetNextNumber(0);
        Rebuild = true;
      }
      break;
    }
    Number = Next;
  }

  // 2. Every slot.
  std::set<int32_t> SeenIDs;
  int32_t Live = 0;
  int32_t HighestID = 0;
  int32_t HighestVersion = 0;
  TVODColumns& Columns = Owner.Table().Columns();
  std::vector<int32_t> Highest(FLastValues.size(), 0);
  // Kept apart from the values because 0 is no usable starting point: a column whose highest value
  // is -5 would otherwise come out as 0.
  std::vector<bool> HasHighest(FLastValues.size(), false);
  std::unique_ptr<TVODRowsetRowValues> Values;
  if (Columns.HasIdentityColumns()) Values = std::make_unique<TVODRowsetRowValues>(*this, Columns, false);
  bool ChainEmptied = false;
  for (int32_t Slot = 1; Slot <= Last; ++Slot) {
    auto Row = Fetch(Slot);
    if (Row->Status() != kRowDeleted) {
      if (Row->NextNumber() != 0) {
        Finding(FormatEngineText(u"Invalid next %s pointer (%s)", {Name, IntText(Row->NextNumber())}));
        if (RepairErrors) Row->SetNextNumber(0);
      }
      if (Row->Version() < 0) {
        Finding(FormatEngineText(u"Invalid %s %s version (%s)", {Name, IntText(Slot), IntText(Row->Version())}));
        if (RepairErrors) Row->SetVersion(GetLastVersion());
      }
      if (Row->UpdateCounter() < 0) {
        Finding(FormatEngineText(u"Invalid %s %s update counter (%s)",
                                 {Name, IntText(Slot), IntText(Row->UpdateCounter())}));
        if (RepairErrors) Row->SetUpdateCounter(1);
      }
      const int32_t ID = Row->RowID();
      // The first slot with an ID keeps it and a later one is the finding: if slots 2 and 9 both
      // hold 14, slot 9 is reported and, under repair, gets a new ID.
      if (ID <= 0 || SeenIDs.count(ID) != 0) {
        Finding(FormatEngineText(u"Invalid %s %s ID (%s)", {Name, IntText(Slot), IntText(ID)}));
        if (RepairErrors) Row->SetRowID(GetLastRowID());
      }
      // The ID is read again because a repair may just have replaced it.
      SeenIDs.insert(Row->RowID());
      HighestID = std::max(HighestID, Row->RowID());
      ++Live;
      if (Values) {
        // One values object serves the whole pass and is pointed at each slot in use in turn.
        Values->SetRow(Row.get());
        TVODSelectedColumns& Identity = Columns.IdentityColumns();
        for (int32_t i = 0; i < Identity.Count(); ++i) {
          const auto P = static_cast<size_t>(Identity.Column(i)->Position());
          TVODRowValue* V = Values->Value(static_cast<int32_t>(P));
          if (V->Null()) continue;
          Highest[P] = HasHighest[P] ? std::max(Highest[P], V->AsInteger()) : V->AsInteger();
          HasHighest[P] = true;
        }
        // Unbound before the slot goes back to the cache, so the values object is not left
        // pointing at a borrowed image.
        Values->SetRow(nullptr);
      }
    } else if (Rebuild && RepairErrors) {
      // The head is cleared once, before the first deleted slot is given back. The new chain then
      // starts empty instead of linking on to the broken one.
      if (!ChainEmptied) {
        SetNextFreeNumber(0);
        ChainEmptied = true;
      }
      SetNextFreeRow(*Row.get());
    }
    // Deleted slots count too, since they keep their version; the row ID and identity checks above
    // take in just the slots in use.
    HighestVersion = std::max(HighestVersion, Row->Version());
    // Worked out as a double so that slot times 100 cannot overflow: slot 150 of 400 gives 37. A
    // false result ends the check at once, before the counters are compared.
    if (!Owner.Progress(static_cast<int32_t>(std::trunc(static_cast<double>(Slot) / Last * 100)))) return false;
  }

  // 3. The counters.
  if (FRowCount != Live) {
    Finding(FormatEngineText(u"Invalid %s count (%s)", {Name, IntText(FRowCount)}));
    if (RepairErrors) SetRowCount(Live);
  }
  if (FLastRowID < HighestID) {
    Finding(FormatEngineText(u"Invalid last %s ID (%s)", {Name, IntText(FLastRowID)}));
    if (RepairErrors) {
      FLastRowID = HighestID;
      SetModified(true);
    }
  }
  if (FLastVersion < HighestVersion) {
    Finding(FormatEngineText(u"Invalid last %s version (%s)", {Name, IntText(FLastVersion)}));
    if (RepairErrors) {
      FLastVersion = HighestVersion;
      SetModified(true);
    }
  }
  for (size_t i = 0; i < FLastValues.size(); ++i) {
    if (!HasHighest[i] || FLastValues[i] >= Highest[i]) continue;
    Finding(FormatEngineText(u"Invalid last %s identity value (%s)", {Name, IntText(FLastValues[i])}));
    if (RepairErrors) SetLastValue(static_cast<int32_t>(i), Highest[i]);
  }
  return true;
}

// ================================================================ row values

TVODRowsetRowValues::TVODRowsetRowValues(TVODRowsetManager& Manager, TVODColumns& ColumnsToUse, bool CreateComputed)
    : TVODRowValues(Manager.CharacterSet(), ColumnsToUse, CreateComputed), FManager(&Manager) {
  CreateValues();
}

// Binds the values to the row's own image without copying it or taking ownership. The row must
// stay alive until another SetRow; null unbinds.
void TVODRowsetRowValues::SetRow(TVODRowsetRow* Value) {
  FRow = Value;
  SetBufferStream(Value != nullptr ? &Value->BufferStream() : nullptr);
}

void TVODRowsetRowValues::ReadBlobStream(int32_t BlockNumber, TVODMemoryStream& BlobStream, bool Decompress) {
  // BLOBs are read under the version of the bound row, the same one Insert and Update write them
  // with; with no row bound the version is 0.
  FManager->TableManager().ReadBlobStream(FRow != nullptr ? FRow->Version() : 0, BlockNumber, BlobStream, Decompress);
}

void TVODRowsetRowValues::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                                          int32_t BlobCompression, int32_t& CompressedSize) {
  FManager->TableManager().WriteBlobStream(RowVersion, BlockNumber, BlobStream, BlobCompression, CompressedSize);
}

void TVODRowsetRowValues::EvaluateComputedColumns(TVODExprToken* Tokens, TVODValue* ResultValue) {
  FManager->TableManager().EvaluateComputedColumns(Tokens, *this, ResultValue);
}

// ================================================================= navigator

TVODRowsetNavigator::TVODRowsetNavigator(TVODRowsetManager& Owner) : FManager(&Owner) {
  TVODColumns& Columns = Owner.TableManager().Table().Columns();
  FRow = Owner.CreateNewRow();
  FRowValues = std::make_unique<TVODRowsetRowValues>(Owner, Columns, true);
  FRowValues->SetRow(FRow.get());
  // A second row and values pair lets Search test slots without disturbing the current row.
  FSearchRow = Owner.CreateNewRow();
  FSearchRowValues = std::make_unique<TVODRowsetRowValues>(Owner, Columns, true);
  FSearchRowValues->SetRow(FSearchRow.get());
  // Left unbound and made without computed columns: Insert and Update point it at the cache's slot
  // for the length of one call.
  FUpdateRowValues = std::make_unique<TVODRowsetRowValues>(Owner, Columns, false);
}

TVODRowsetNavigator::~TVODRowsetNavigator() = default;

int32_t TVODRowsetNavigator::GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) {
  (void)StartingRowNumber;
  (void)Direction;
  (void)MaxReadAhead;
  // One row means no read-ahead, as ReadSlot asks for it just when the count is above 1.
  return 1;
}

void TVODRowsetNavigator::ClearRow() {
  // Number 0 stands before the first slot: Next then goes to slot 1, and Prior treats it as the
  // beginning.
  FRow->SetNumber(0);
  FRow->Initialize();
  FRowValues->Clear();
}

void TVODRowsetNavigator::SetRow(TVODRowsetRow* Value) {
  if (Value == nullptr) {
    ClearRow();
    return;
  }
  // The copy is kept while the slot is the same row; a rolled-back insert
  // and the next one may give a slot the same number, version and counter
  // with other values, so a rollback since the copy makes it stale.
  if (Value->Number() == FRow->Number() && Value->Version() == FRow->Version() &&
      Value->UpdateCounter() == FRow->UpdateCounter() && Value->Status() == FRow->Status() &&
      FRowRollbacks == FManager->Rollbacks())
    return;
  FRowValues->Reset();
  FRow->Assign(*Value);
  FRowRollbacks = FManager->Rollbacks();
}

void TVODRowsetNavigator::NoSlots() {
  ClearRow();
  SetBoF(true);
  SetEoF(true);
}

bool TVODRowsetNavigator::MoveToCached(int32_t Number) {
  TVODTableFileBuffer* Cached = FManager->PeekBuffer(Number);
  if (Cached == nullptr) return false;
  // Nothing between the look and the copy uses the cache.
  SetRow(static_cast<TVODRowsetRow*>(Cached));
  return true;
}

void TVODRowsetNavigator::SetSequentialScan(bool Value) {
  FScanning = Value;
  // Forgets any run read earlier, so a scan that starts again reads its first rows afresh.
  FRunCount = 0;
}

bool TVODRowsetNavigator::MoveToScanned(int32_t Number, int32_t ReadAheadRows, bool& FoundChanges) {
  TVODRowsetManager& M = *FManager;
  // A run that starts at slot 101 with 50 rows covers 101 to 150. It counts as current just while
  // the manager's view count is the one noted when it was read.
  const bool InRun = Number >= FRunFirst && Number - FRunFirst < FRunCount && M.ViewChanges() == FRunViewChanges;
  if (InRun) {
    // A block entered in the cache since the run was read may have been
    // changed there: the cache's copy is the row.
    if (M.CacheEntries() != FRunCacheEntries && M.FindBuffer(Number) != nullptr) return false;
  } else {
    FRunCount = 0;
    // Slots that would all fit in the cache's buckets are left to the cache.
    if (M.LastNumber() <= M.BufferBucketCount()) return false;
    const int32_t Got = M.CopyUncachedRun(Number, std::max(ReadAheadRows, 1), FRun);
    // A negative result means changes were found. True is returned so that MoveTo stops here and
    // turns the flag into its own false, instead of going on to the cache.
    if (Got < 0) {
      FoundChanges = true;
      return true;
    }
    if (Got == 0) return false;
    FRunFirst = Number;
    FRunCount = Got;
    FRunViewChanges = M.ViewChanges();
    FRunCacheEntries = M.CacheEntries();
  }
  FRowValues->Reset();
  // The row's place in the run: slot 103 in a run from 101 with slots of 200 bytes starts at byte
  // 400. Both factors are widened before they are multiplied.
  FRow->TakeImage(Number, FRun.data() + static_cast<size_t>(Number - FRunFirst) * static_cast<size_t>(M.BufferSize()));
  // Noted as in SetRow, so that its test for an unchanged row also holds for a copy taken from a
  // run.
  FRowRollbacks = M.Rollbacks();
  return true;
}

bool TVODRowsetNavigator::MoveTo(int32_t Number, int32_t Direction, int32_t ReadAheadRows, bool& FoundChanges) {
  if (FScanning && Direction == kDirectionForward) {
    FoundChanges = false;
    if (MoveToScanned(Number, ReadAheadRows, FoundChanges)) return !FoundChanges;
  }
  if (MoveToCached(Number)) {
    FoundChanges = false;
    return true;
  }
  return ReadSlot(Number, Direction, ReadAheadRows, FoundChanges);
}

bool TVODRowsetNavigator::ReadSlot(int32_t Number, int32_t Direction, int32_t ReadAheadRows, bool& FoundChanges) {
  TVODBufferHold<TVODRowsetRow> Row(*FManager, FManager->GetRow(Number, ReadAheadRows > 1, Direction,
                                                                ReadAheadRows, FoundChanges));
  // Tested before the borrowed row is touched, as a read that found changes need not yield one.
  // The current copy is then left as it was.
  if (FoundChanges) return false;
  SetRow(Row.get());
  return true;
}

bool TVODRowsetNavigator::First(bool& FoundChanges) {
  FoundChanges = false;
  if (FManager->LastNumber() == 0) {
    NoSlots();
    return false;
  }
  if (!MoveTo(1, kDirectionForward, FManager->MaxReadAheadBuffers(), FoundChanges)) return false;
  SetBoF(true);
  SetEoF(false);
  // Slot 1 may be a deleted one, so the position is still to be settled. EoF is read after this
  // call because the call can set it, as when there is no row to stand on.
  ValidatePosition(kDirectionForward, FoundChanges);
  return !FoundChanges && !EoF();
}

bool TVODRowsetNavigator::Next(bool& FoundChanges) {
  FoundChanges = false;
  const int32_t Last = FManager->LastNumber();
  if (Last == 0) {
    NoSlots();
    return false;
  }
  // Already on the last slot: nothing new is read, EoF is set and the position is settled
  // backward. The result is false even though the navigator may still stand on a row.
  if (FRow->Number() >= Last) {
    SetBoF(false);
    SetEoF(true);
    ValidatePosition(kDirectionBackward, FoundChanges);
    return false;
  }
  if (!MoveTo(FRow->Number() + 1, kDirectionForward, FManager->MaxReadAheadBuffers(), FoundChanges)) return false;
  SetBoF(false);
  SetEoF(false);
  ValidatePosition(kDirectionForward, FoundChanges);
  return !FoundChanges && !EoF();
}

bool TVODRowsetNavigator::Prior(bool& FoundChanges) {
  FoundChanges = false;
  if (FManager->LastNumber() == 0) {
    NoSlots();
    return false;
  }
  // Takes in 0, the cleared position, as well as slot 1.
  if (FRow->Number() <= 1) {
    SetBoF(true);
    SetEoF(false);
    ValidatePosition(kDirectionForward, FoundChanges);
    return false;
  }
  if (!MoveTo(FRow->Number() - 1, kDirectionBackward, FManager->MaxReadAheadBuffers(), FoundChanges)) return false;
  SetBoF(false);
  SetEoF(false);
  ValidatePosition(kDirectionBackward, FoundChanges);
  return !FoundChanges && !BoF();
}

bool TVODRowsetNavigator::Last(bool& FoundChanges) {
  FoundChanges = false;
  const int32_t Last = FManager->LastNumber();
  if (Last == 0) {
    NoSlots();
    return false;
  }
  if (!MoveTo(Last, kDirectionForward, FManager->MaxReadAheadBuffers(), FoundChanges)) return false;
  SetBoF(false);
  // EoF is set even on success, just as First sets BoF. The result therefore depends on the
  // opposite flag, which tells whether a row was found at all.
  SetEoF(true);
  ValidatePosition(kDirectionBackward, FoundChanges);
  return !FoundChanges && !BoF();
}

// Goes to the slot itself and does not look at its status, so it can land on a deleted one.
// Numbers out of range are brought to the nearest end and flagged: with 40 slots, 0 gives slot 1
// with BoF and 55 gives slot 40 with EoF, while 1 and 40 set neither.
bool TVODRowsetNavigator::GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  const int32_t Last = FManager->LastNumber();
  if (Last == 0) {
    NoSlots();
    return false;
  }
  bool AtStart = false;
  bool AtEnd = false;
  if (NewNumber <= 0) {
    NewNumber = 1;
    AtStart = true;
  } else if (NewNumber > Last) {
    NewNumber = Last;
    AtEnd = true;
  }
  if (!MoveToCached(NewNumber)) {
    // How far to read ahead matters only when the row is read from the
    // file. Counted through an index, it steps over every entry whose row
    // follows the last one's: rows numbered in key order (a table filled
    // again after it was emptied) paid that walk at every return to a row
    // the cache holds.
    const int32_t ReadAhead = FManager->FindBuffer(NewNumber) != nullptr
                                  ? 1
                                  : GetReadAhead(NewNumber, Direction, FManager->MaxReadAheadBuffers());
    if (!ReadSlot(NewNumber, Direction, ReadAhead, FoundChanges)) return false;
  }
  SetBoF(AtStart);
  SetEoF(AtEnd);
  return !FoundChanges;
}

// Does nothing here but clear the flag; the position stays as it was.
void TVODRowsetNavigator::GotoSequenceNumber(int32_t, bool& FoundChanges) { FoundChanges = false; }

// Compares the slots one by one from the first, so the cost grows with the file. Returns 0 with
// the navigator on the match, otherwise 1; as 1 also stands for an empty file and for changes
// found, callers need to look at FoundChanges.
int32_t TVODRowsetNavigator::Search(TVODValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                   bool& FoundChanges) {
  FoundChanges = false;
  const int32_t Last = FManager->LastNumber();
  if (Last == 0) {
    NoSlots();
    return 1;
  }
  for (int32_t Slot = 1; Slot <= Last; ++Slot) {
    TVODBufferHold<TVODRowsetRow> Row(
        *FManager, FManager->GetRow(Slot, true, kDirectionForward, FManager->MaxReadAheadBuffers(), FoundChanges));
    if (FoundChanges) return 1;
    bool Exhausted = false;
    if (Row->Status() != kRowDeleted && RowAccepted(Slot, kDirectionForward, Exhausted)) {
      // Compared on a copy in the search row; the navigator's own row changes just on a match or
      // at the last slot.
      FSearchRow->Assign(*Row.get());
      FSearchRowValues->Reset();
      if (FSearchRowValues->Compare(SearchValues, PartialLength, CaseInsensitive) == 0) {
        SetRow(Row.get());
        SetBoF(false);
        SetEoF(false);
        return 0;
      }
    }
    // A miss leaves the navigator on the last slot with EoF set, whether or not that slot is in
    // use.
    if (Slot == Last) {
      SetRow(Row.get());
      SetBoF(false);
      SetEoF(true);
    }
  }
  return 1;
}

// Takes a free slot, stores the BLOBs, then copies the values in and brings the header counters up
// to date. NewNumber and NewUpdateCounter are results, which tell the caller where the row went.
void TVODRowsetNavigator::Insert(int32_t NewVersion, TVODRowValues& NewValues, int32_t& NewNumber,
                                 int32_t& NewUpdateCounter) {
  TVODBufferHold<TVODRowsetRow> Row(*FManager, FManager->GetNextFreeRow());
  FUpdateRowValues->SetRow(Row.get());
  // Declared after Row and so destroyed before it: the values are unbound before the slot goes
  // back to the cache, also when an exception leaves the method.
  struct TUnbind {
    TVODRowsetRowValues& V;
    ~TUnbind() { V.SetRow(nullptr); }
  } Unbind{*FUpdateRowValues};
  NewNumber = Row->Number();
  Row->SetVersion(NewVersion);
  Row->IncUpdateCounter();
  NewUpdateCounter = Row->UpdateCounter();
  if (Row->Status() == kRowReused) {
    // The old row's BLOB block numbers are in the image, so they must be handed to the new values
    // before the next line zeroes it.
    NewValues.SetBlobBlockNumbers(*FUpdateRowValues);
    // Clears what the deleted row left in the columns. The version and update counter set above
    // are kept in the row object's fields, not in this image, and are not lost.
    std::memset(Row->BufferStream().Memory(), 0, static_cast<size_t>(Row->BufferStream().Size()));
    Row->SetStatus(kRowLive);
  } else {
    // A slot that is not reused has no BLOB blocks of its own; numbers still in the values would
    // point at those of another row.
    NewValues.ClearBlobBlockNumbers();
  }
  // Must come before Assign, because saving can set the block numbers that are then copied into
  // the slot.
  NewValues.SaveBlobStreams(NewVersion);
  FUpdateRowValues->Assign(NewValues);
  // The values were written straight into the image, past the setters that mark the row.
  Row->SetModified(true);
  // The row's ID comes with its values and may be below the last one: with 50 stored, a row with
  // ID 12 leaves 50.
  FManager->SetLastRowID(std::max(FManager->LastRowID(), Row->RowID()));
  FManager->SetLastVersion(Row->Version());
  FManager->UpdateLastValues(*FUpdateRowValues);
  // Also marks the header modified, which covers the identity values that UpdateLastValues changed
  // without marking.
  FManager->IncRowCount();
}

// Rewrites the row in its slot. The version stays and the update counter goes up, which is how a
// navigator's SetRow notices that its copy is old. ExistingUpdateCounter is a result; its value on
// entry is not used.
void TVODRowsetNavigator::Update(TVODRowValues& ExistingValues, int32_t ExistingNumber,
                                 int32_t& ExistingUpdateCounter) {
  TVODBufferHold<TVODRowsetRow> Row(*FManager, FManager->GetRow(ExistingNumber, false, kDirectionNone, 1));
  FUpdateRowValues->SetRow(Row.get());
  struct TUnbind {
    TVODRowsetRowValues& V;
    ~TUnbind() { V.SetRow(nullptr); }
  } Unbind{*FUpdateRowValues};
  Row->IncUpdateCounter();
  ExistingUpdateCounter = Row->UpdateCounter();
  // Saved under the slot's own version, which a later read passes along, and before Assign, so
  // that the slot gets the block numbers as they are after saving.
  ExistingValues.SaveBlobStreams(Row->Version());
  FUpdateRowValues->Assign(ExistingValues);
  Row->SetModified(true);
}

void TVODRowsetNavigator::Delete(TVODRowValues& ExistingValues, int32_t ExistingNumber,
                                 int32_t& ExistingUpdateCounter) {
  (void)ExistingValues;
  TVODBufferHold<TVODRowsetRow> Row(*FManager, FManager->GetRow(ExistingNumber, false, kDirectionNone, 1));
  // Set before the slot joins the free chain, where VerifyContents expects deleted slots. The
  // column image is left as it is, so a later Insert can take over its BLOB block numbers.
  Row->SetStatus(kRowDeleted);
  // Copies made before the delete now differ in the counter as well as in the status.
  Row->IncUpdateCounter();
  ExistingUpdateCounter = Row->UpdateCounter();
  FManager->SetNextFreeRow(*Row.get());
  FManager->DecRowCount();
}
