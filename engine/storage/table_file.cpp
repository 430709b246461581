#include "engine/storage/table_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "engine/catalog/tables.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/storage/journal.h"
#include "platform/rtl/temp_folder.h"
#include "platform/rtl/text.h"

namespace {

std::u16string IntText(int64_t Value) { return FromUtf8(std::to_string(Value)); }

// Holds a file stream's lock for one scope.
class TStreamLock {
 public:
  explicit TStreamLock(TVODFileStream& Stream) : FStream(Stream) { FStream.LockStream(); }
  ~TStreamLock() { FStream.UnlockStream(); }
  TStreamLock(const TStreamLock&) = delete;
  TStreamLock& operator=(const TStreamLock&) = delete;

 private:
  TVODFileStream& FStream;
};

// Runs of a flush are cut once they carry more than this many bytes.
constexpr int64_t kMaxRunBytes = 1048576;
constexpr int64_t kKeptWriteBytes = 65536;
// What a file keeps of the runs it journaled for its write to check
// against; runs beyond it are compared with the file again at the write.
constexpr int64_t kMaxVettedBytes = 16 * 1048576;
// What a long write's queue of blocks may take of memory before its older
// appended blocks go to the spill file (each cached block costs about this
// much beside its image).
constexpr int64_t kSpillBytes = 8 * 1048576;
constexpr int64_t kCachedBlockOverhead = 192;

// Appends a block's bytes as its write will put them in the file: its
// header fields saved over the image first, as the write does, leaving it
// marked as modified as before.
void AppendBlockImage(TVODTableFileBuffer& Buffer, int64_t Block, std::vector<uint8_t>& Out) {
  Buffer.CheckLoad();
  TVODMemoryStream& Image = Buffer.BufferStream();
  Image.SetPosition(0);
  const bool Modified = Buffer.Modified();
  Buffer.Save(Image);
  Buffer.SetModified(Modified);
  const uint8_t* Bytes = Image.Memory();
  Out.insert(Out.end(), Bytes, Bytes + Block);
}

// A failed write is reported as the table's damage (its file may now hold
// half a write), with the file system's cause in the text and its error
// number kept, so that a full disk can be told from a damaged file.
template <class Corrupt>
[[noreturn]] void RaiseWithCause(const EVODException& Cause, Corrupt&& Corrupted) {
  try {
    Corrupted();
  } catch (const EVODException& E) {
    EVODException Out(E.ErrorCode(), E.ErrorMsg() + u" - " + Cause.ErrorMsg());
    Out.SetOSError(Cause.OSError());
    throw Out;
  }
  throw Cause;
}

// Writes the first Bytes of Data at Offset; a failed transfer is the
// caller's corrupt-file error. REQUIRES: the stream's lock held and the
// range journaled.
template <class Corrupt>
void WriteRun(TVODFileStream& File, TVODMemoryStream& Data, int64_t Offset, int64_t Bytes, Corrupt&& Corrupted) {
  File.SetPosition(Offset);
  try {
    File.Write(Data.Memory(), static_cast<int32_t>(Bytes));
  } catch (const EVODException& E) {
    if (E.ErrorCode() != vod_error::FileManager) throw;
    RaiseWithCause(E, Corrupted);
  }
}

}  // namespace

// ===================================================================== owner

std::u16string TVODTableFileOwner::TableName() { return Table().Name(); }
std::u16string TVODTableFileOwner::TableTypeName() { return Table().GetTypeName(); }
std::u16string TVODTableFileOwner::TableFileName() {
  return Table().InternalName().empty() ? Table().Name() : Table().InternalName();
}
bool TVODTableFileOwner::TableEncrypted() { return Table().Encrypted(); }
uint32_t TVODTableFileOwner::TableCheckSum() { return Table().CheckSum(); }
bool TVODTableFileOwner::IsSystemTable() { return Table().SystemObject(); }
bool TVODTableFileOwner::IsTemporary() { return Table().Temporary(); }
bool TVODTableFileOwner::IsTemporaryForSession() { return Table().TemporaryForSession(); }
// Only the query manager marks a table as a result set, and only its own
// result table, which it makes temporary (in memory) and registers nowhere.
bool TVODTableFileOwner::IsScratchFile() { return Table().ResultSet() && Table().Temporary(); }
bool TVODTableFileOwner::IsMaintenanceCopy() { return Table().Maintenance(); }
bool TVODTableFileOwner::IsReadOnly() { return Table().ReadOnly(); }
bool TVODTableFileOwner::ValidateSignature(const TVODDigest& Digest) { return Digest.Compare(SignatureDigest()); }

void TVODTableFileOwner::RaiseMetadataError(const std::u16string& Reason) {
  throw EVODException(vod_error::Metadata,
                      FormatEngineText(u"There is an error in the metadata for the %s %s (%s)",
                                       {TableTypeName(), TableName(), Reason}));
}

void TVODTableFileOwner::RaiseRowDeletedError() {
  throw EVODException(vod_error::RowDeleted,
                      FormatEngineText(u"The row has been deleted since last cached for the %s %s",
                                       {TableTypeName(), TableName()}));
}

void TVODTableFileOwner::RaiseBackupError(const std::u16string& Reason) {
  throw EVODException(vod_error::Backup, FormatEngineText(u"Error backing up the %s %s (%s)",
                                                          {TableTypeName(), TableName(), Reason}));
}

void TVODTableFileOwner::RaiseRestoreError(const std::u16string& Reason) {
  throw EVODException(vod_error::Restore, FormatEngineText(u"Error restoring the %s %s (%s)",
                                                           {TableTypeName(), TableName(), Reason}));
}

void TVODTableFileOwner::ReadBlobStream(int32_t, int32_t, TVODMemoryStream& BlobStream, bool) {
  BlobStream.SetSize(0);
}

void TVODTableFileOwner::WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) {}

void TVODTableFileOwner::EvaluateComputedColumns(TVODExprToken*, TVODRowValues&, TVODValue*) {}

std::u16string KeyValuesToText(TVODValues& KeyValues) {
  std::u16string Text;
  for (int32_t i = 0; i < KeyValues.Count(); ++i) {
    if (i > 0) Text += u',';
    Text += KeyValues.Items(i)->AsString();
  }
  return Text;
}

// ==================================================================== buffer

TVODTableFileBuffer::TVODTableFileBuffer(TVODTableFileManager& Owner)
    : FManager(&Owner), FBufferStream(Owner.CharacterSet()) {
  FBufferStream.SetSize(Owner.BufferStreamSize());
}

TVODTableFileBuffer::~TVODTableFileBuffer() = default;

void TVODTableFileBuffer::ReadData(TVODStream& Stream) {
  FBufferStream.SetPosition(0);
  Stream.Read(FBufferStream.Memory(), FManager->BufferSize());
}

void TVODTableFileBuffer::WriteData(TVODStream& Stream) { Stream.Write(FBufferStream.Memory(), FManager->BufferSize()); }

void TVODTableFileBuffer::Assign(TVODTableFileBuffer& FromBuffer) {
  FModified = FromBuffer.FModified;
  FNumber = FromBuffer.FNumber;
  FNextNumber = FromBuffer.FNextNumber;
  // Blocks of one file are all of a size: the call that would change
  // nothing is left out of every copy of a row a navigator steps onto.
  if (FBufferStream.Size() != FromBuffer.FBufferStream.Size() || FBufferStream.Position() > FBufferStream.Size())
    FBufferStream.SetSize(FromBuffer.FBufferStream.Size());
  std::memcpy(FBufferStream.Memory(), FromBuffer.FBufferStream.Memory(),
              static_cast<size_t>(FromBuffer.FBufferStream.Size()));
}

bool TVODTableFileBuffer::Compare(TVODTableFileBuffer& BufferToCompare) {
  return FNumber == BufferToCompare.FNumber && FNextNumber == BufferToCompare.FNextNumber;
}

void TVODTableFileBuffer::Read(TVODStream& Stream) {
  if (FUseCount > 0 || FModified || FReadFlag) {
    Stream.Seek(FManager->BufferSize(), orCurrent);
    FReadFlag = false;
    return;
  }
  ReadData(Stream);
  FBufferStream.SetPosition(0);
  FLoadFlag = false;
}

void TVODTableFileBuffer::Write(TVODStream& Stream) {
  CheckLoad();
  FBufferStream.SetPosition(0);
  Save(FBufferStream);
  WriteData(Stream);
  FWriteFlag = false;
}

void TVODTableFileBuffer::Save(TVODMemoryStream& Stream) {
  Stream.WriteInteger(FNextNumber);
  FModified = false;
}

void TVODTableFileBuffer::Load(TVODMemoryStream& Stream) {
  FNextNumber = Stream.ReadInteger();
  FModified = false;
}

void TVODTableFileBuffer::Initialize() {
  FNextNumber = 0;
  FReadFlag = false;
  FWriteFlag = false;
  FLoadFlag = true;
  FModified = false;
}

void TVODTableFileBuffer::CheckLoad() {
  if (FLoadFlag) return;
  FBufferStream.SetPosition(0);
  Load(FBufferStream);
  FLoadFlag = true;
}

void TVODTableFileBuffer::TakeImage(int32_t Number, const uint8_t* Image) {
  const int32_t Size = FManager->BufferSize();
  if (FBufferStream.Size() < Size) FBufferStream.SetSize(Size);
  std::memcpy(FBufferStream.Memory(), Image, static_cast<size_t>(Size));
  FNumber = Number;
  FBufferStream.SetPosition(0);
  Load(FBufferStream);
  FLoadFlag = true;
}

void TVODTableFileBuffer::SetNextNumber(int32_t Value) {
  if (FNextNumber == Value) return;
  FNextNumber = Value;
  FModified = true;
}

// =================================================================== manager

TVODTableFileManager::TVODTableFileManager(TVODTableFileOwner& Owner)
    : FOwner(&Owner),
      FHeaderStream(Owner.CharacterSet()),
      FCharacterSet(Owner.CharacterSet()),
      FReadStream(Owner.CharacterSet()),
      FWriteStream(Owner.CharacterSet()) {
  // Each run of blocks is written whole into it (every block its full
  // size) before it goes to the file.
  FWriteStream.SetClearsGrowth(false);
  FFileName = Owner.TableFileName();
  FHeaderCharacterSet = FCharacterSet;
}

TVODTableFileManager::~TVODTableFileManager() {
  try {
    if (FAttachedJournal != nullptr) FAttachedJournal->Detach(*this);
  } catch (...) {
    // A destructor cannot report; the journal stays hot for recovery.
    NoteDroppedError("TVODTableFileManager::~TVODTableFileManager");
  }
  FreeBuffers(false);
}

bool TVODTableFileManager::TemporaryFile() { return FOwner->IsTemporary() || FOwner->IsTemporaryForSession(); }

std::u16string TVODTableFileManager::Path() const { return FOwner->TablePath(); }
std::u16string TVODTableFileManager::FullFileName() const { return Path() + FFileName; }
std::u16string TVODTableFileManager::FullBackupCopyFileName() const { return FullFileName() + FOwner->CopyExtension(); }
bool TVODTableFileManager::FileExists() const {
  if (FOwner->IsTemporary()) return false;
  TVODFileManager& Files = FOwner->FileManager();
  // Every table file starts with its header: an empty one is what the
  // recovery of a creation that never finished leaves, and is made again.
  return Files.FileExists(FullFileName(), false) && Files.FileSize(FullFileName(), false) > 0;
}

bool TVODTableFileManager::OnDisk() const {
  // Renames, drops and backup copies move whatever is there, an empty
  // file included: one left behind would stand in the way of the name.
  return !FOwner->IsTemporary() && FOwner->FileManager().FileExists(FullFileName(), false);
}

void TVODTableFileManager::KeyStreams() {
  FHeaderStream.InitEncryption(FPasswordDigest);
  FReadStream.InitEncryption(FPasswordDigest);
  FWriteStream.InitEncryption(FPasswordDigest);
}

void TVODTableFileManager::CheckFull() {
  const int64_t Limit = FOwner->FileManager().MaximumFileSize();
  if (static_cast<int64_t>(AvailableHeaderSize()) + static_cast<int64_t>(FNextNumber) * BufferSize() > Limit)
    throw EVODException(vod_error::Full, FormatEngineText(u"The %s %s is full (%s)",
                                                          {FOwner->TableTypeName(), FOwner->TableName(), FullFileName()}));
}

std::u16string TVODTableFileManager::ChainTotalSizeText(int64_t Total, int32_t Start) {
  return FormatEngineText(u"Invalid total size (%s) for start %s %s", {IntText(Total), GetBufferName(), IntText(Start)});
}

std::u16string TVODTableFileManager::ChainBlockSizeText(int32_t Number, int64_t Size, int32_t Start) {
  const std::u16string Name = GetBufferName();
  return FormatEngineText(u"Invalid %s %s size (%s) for start %s %s",
                          {Name, IntText(Number), IntText(Size), Name, IntText(Start)});
}

std::u16string TVODTableFileManager::ChainBlockTypeText(int32_t Number, int32_t Type, int32_t Start) {
  const std::u16string Name = GetBufferName();
  return FormatEngineText(u"Invalid %s %s type (%s) for start %s %s",
                          {Name, IntText(Number), IntText(Type), Name, IntText(Start)});
}

std::u16string TVODTableFileManager::NextPointerText(int32_t Next) {
  return FormatEngineText(u"Invalid next %s pointer (%s)", {GetBufferName(), IntText(Next)});
}

std::u16string TVODTableFileManager::RecursivePointerText(int32_t Next) {
  return FormatEngineText(u"Recursive next %s pointer (%s)", {GetBufferName(), IntText(Next)});
}

void TVODTableFileManager::RaiseCorrupt(const std::u16string& Message) {
  throw EVODException(vod_error::Corrupt, FormatEngineText(u"The %s %s is corrupt (%s)",
                                                           {FOwner->TableTypeName(), FOwner->TableName(), Message}));
}

void TVODTableFileManager::RaiseVerifyError(const std::u16string& Message, TVODConfigObject* Object, bool Repaired) {
  const std::u16string Outcome = Repaired ? u"Fixed" : u"Not Fixed";
  std::u16string Text;
  if (Object == nullptr) {
    Text = FormatEngineText(u"Verification error for the %s %s file %s (%s) - %s",
                            {FOwner->TableName(), FOwner->TableTypeName(), FullFileName(), Message, Outcome});
  } else {
    Text = FormatEngineText(u"Verification error for the %s %s in the %s %s file %s (%s) - %s",
                            {Object->GetTypeName(), Object->Name(), FOwner->TableName(), FOwner->TableTypeName(),
                             FullFileName(), Message, Outcome});
  }
  FOwner->LogMessage(Text);
}

// -------------------------------------------------------------------- header

void TVODTableFileManager::InitializeHeader() {
  FFileExtension = GetDefaultExtension();
  FFileName = FOwner->TableFileName() + FFileExtension;
  FCheckSum = FOwner->TableCheckSum();
  FSignatureDigest.Assign(FOwner->SignatureDigest());
  FHeaderCharacterSet = FCharacterSet;
  FEncrypted = FOwner->TableEncrypted();
  FPasswordDigest.Assign(FOwner->EncryptionPasswordDigest());
  if (FEncrypted) KeyStreams();
  FNextNumber = 1;
  FNextFreeNumber = 0;
  FEmptied = false;
  FScratch = FOwner->IsScratchFile();
  FDiskHeader.clear();
  ResetWriteBehavior();
  InitializeBuffers();
}

void TVODTableFileManager::InitializeBuffers() {
  ClearStatistics();
  int32_t Count = std::max(GetMaxBuffers(), 2);
  if (Count % 2 != 0) ++Count;
  if (Count <= FBufferBucketCount) return;
  // The table of chains grows with the blocks held (BucketInsert): made
  // whole here, at the cache's full size, it cost an allocation and a clear
  // of up to a few megabytes at every open, an eighth of opening a small
  // query's result table.
  FBufferBucketCount = Count;
}

void TVODTableFileManager::GrowBufferSlots(size_t MinimumSlots) {
  size_t Size = 16;
  while (Size < MinimumSlots) Size *= 2;
  if (Size <= FBufferSlots.size()) return;
  RehashBufferSlots(Size);
}

// A batch that queued many blocks leaves a table sized for them: every
// look-up of the cache that follows touches a slot of a table far larger
// than the processor's caches (a full scan after a large import stalled
// on such misses for a twentieth of its time). Once the blocks are gone the
// table goes back to twice what the cache holds.
void TVODTableFileManager::FitBufferSlots() {
  const size_t Held = std::max<size_t>({FBufferSlotsUsed, static_cast<size_t>(std::max(FBufferBucketCount, 0)), 8});
  if (FBufferSlots.size() <= Held * 8) return;
  size_t Size = 16;
  while (Size < Held * 2) Size *= 2;
  RehashBufferSlots(Size);
}

void TVODTableFileManager::RehashBufferSlots(size_t Size) {
  std::vector<TBufferSlot> Old = std::move(FBufferSlots);
  FBufferSlots.assign(Size, TBufferSlot{});
  for (const TBufferSlot& S : Old) {
    TVODTableFileBuffer* B = S.Head;
    while (B != nullptr) {
      TVODTableFileBuffer* Next = B->FNextInSlot;
      LinkInSlot(*B);
      B = Next;
    }
  }
}

void TVODTableFileManager::LinkInSlot(TVODTableFileBuffer& Buffer) {
  TBufferSlot& Slot = SlotOf(Buffer.Number());
  Buffer.FNextInSlot = Slot.Head;
  Slot.Head = &Buffer;
  Slot.HeadNumber = Buffer.Number();
  ++Slot.Count;
}

void TVODTableFileManager::ClearStatistics() {
  FHits = FMisses = FReads = FBytesRead = FWrites = FBytesWritten = 0;
}

void TVODTableFileManager::LoadHeader(TVODMemoryStream& Stream) {
  FCheckSum = Stream.ReadLongWord();
  FSignatureDigest.Load(Stream);
  FHeaderCharacterSet = Stream.ReadInteger();
  FEncrypted = Stream.ReadByte() != 0;
  FPasswordDigest.Load(Stream);
  FUpdateCounter = Stream.ReadInteger();
  FNextFreeNumber = Stream.ReadInteger();
  FNextNumber = Stream.ReadInteger();
  FWriting = Stream.ReadByte() != 0;
  FModified = false;
}

void TVODTableFileManager::SaveHeader(TVODMemoryStream& Stream, bool Bump) {
  FCheckSum = FOwner->TableCheckSum();
  FEncrypted = FOwner->TableEncrypted();
  if (Bump) IncrementID(FUpdateCounter, 1);
  Stream.WriteLongWord(FCheckSum);
  FSignatureDigest.Save(Stream);
  Stream.WriteInteger(FHeaderCharacterSet);
  Stream.WriteByte(FEncrypted ? 1 : 0);
  FPasswordDigest.Save(Stream);
  Stream.WriteInteger(FUpdateCounter);
  Stream.WriteInteger(FNextFreeNumber);
  Stream.WriteInteger(FNextNumber);
  Stream.WriteByte(FWriting ? 1 : 0);
}

void TVODTableFileManager::CheckHeader() {
  if (FOwner->TableEncrypted() && !FEncrypted)
    FOwner->RaiseMetadataError(
        u"The encryption status does not match the encryption status in the configuration or catalog");
  if (FOwner->TableEncrypted() && !FPasswordDigest.Compare(FOwner->EncryptionPasswordDigest()))
    FOwner->RaiseMetadataError(
        u"The encryption password does not match the default or current engine encryption password, which may be "
        u"caused by the character set not matching the character set in use by the engine");
  if (FHeaderCharacterSet != FCharacterSet)
    FOwner->RaiseMetadataError(u"The character set does not match the character set in use by the engine");
  if (!FOwner->ValidateSignature(FSignatureDigest))
    FOwner->RaiseMetadataError(u"The signature does not match the default or current engine signature");
  if (FCheckSum != FOwner->TableCheckSum() && !FOwner->UpdatingCheckSum())
    FOwner->RaiseMetadataError(u"The internal structure does not match the structure in the catalog");
}

namespace {
// About a second of looking again at a live writer's Writing flag before
// taking it as a write that did not complete.
constexpr int kWritingRereads = 500;
}  // namespace

void TVODTableFileManager::ReadHeader(bool CheckIt) {
  ++FViewChanges;
  const int32_t Size = ActualHeaderSize();
  bool Recovered = false;
  for (int Attempt = 0;; ++Attempt) {
    FHeaderStream.SetSize(Size);
    int32_t Got = 0;
    {
      TStreamLock Lock(*FFileStream);
      FFileStream->SetPosition(0);
      Got = FFileStream->Read(FHeaderStream.Memory(), Size);
    }
    if (Got < Size) RaiseCorrupt(u"Error reading header from disk");
    FDiskHeader.assign(FHeaderStream.Memory(), FHeaderStream.Memory() + Size);
    if (FOwner->TableEncrypted()) {
      FHeaderStream.SetPosition(0);
      FHeaderStream.Decrypt(Size);
    }
    FHeaderStream.SetPosition(0);
    LoadHeader(FHeaderStream);
    if (!FWriting || TemporaryFile()) break;
    // A Writing flag left by a dead writer is first the journal's to mend.
    if (!Recovered) {
      Recovered = true;
      if (FOwner->RecoverHotJournals()) continue;
    }
    // A live writer between the two header writes of its commit (seen by a
    // read that takes no lock waiting for it) clears the flag within
    // moments.
    if (Attempt < kWritingRereads && FOwner->WriterActive()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    break;
  }
  if (CheckIt) CheckHeader();
  if (!FWriting || FOwner->Repairing() || TemporaryFile()) return;
  // No writer holds the flag and no journal was left to finish or undo its
  // write: the file holds part of a write (a journal set aside as damaged
  // marks what it had begun, and so does an unsynced write lost with the
  // power), and none but a repair may open it.
  FOwner->RaiseMetadataError(u"A write operation did not complete and a repair is required");
}

void TVODTableFileManager::BuildHeader(bool Bump) {
  const int32_t Size = ActualHeaderSize();
  FHeaderStream.SetSize(Size);
  std::memset(FHeaderStream.Memory(), 0, static_cast<size_t>(Size));
  FHeaderStream.SetPosition(0);
  SaveHeader(FHeaderStream, Bump);
  if (FHeaderStream.Size() < Size) FHeaderStream.SetSize(Size);
  if (FOwner->TableEncrypted()) {
    FHeaderStream.SetPosition(0);
    FHeaderStream.Encrypt(Size);
  }
}

void TVODTableFileManager::WriteHeaderImage() {
  const int32_t Size = ActualHeaderSize();
  ProtectRange(0, Size);
  FFileStream->SetPosition(0);
  try {
    FFileStream->Write(FHeaderStream.Memory(), Size);
  } catch (const EVODException& E) {
    if (E.ErrorCode() != vod_error::FileManager) throw;
    RaiseWithCause(E, [&] { RaiseCorrupt(u"Error flushing header to disk"); });
  }
}

bool TVODTableFileManager::HasPendingWrites() const {
  return FModified || FWriteBufferCount > 0 || FEmptied || SpilledBlocks() > 0;
}

int32_t TVODTableFileManager::SpilledBlocks() const {
  int32_t Count = 0;
  if (FSpillFile != nullptr)
    for (const TVODRowRun& Run : FSpilled.Runs()) Count += Run.second;
  return Count;
}

void TVODTableFileManager::WriteHeaderAlone(bool FlushFile) {
  if (!HasPendingWrites()) return;
  TVODJournal* Journal = ActiveJournal();
  // Inside another group (an exclusive table's writes since its open) this
  // write joins it: committing here would end that group half way.
  if (Journal == nullptr || Journal->InGroup() || Journal->Active()) {
    WriteHeader(FlushFile);
    return;
  }
  Journal->SetFlushed(FlushFile);
  Journal->SetInGroup(true);
  TVODScopeGuard EndGroup([&] { Journal->SetInGroup(false); });
  try {
    // The commit point syncs the file (it is in the group: its header was
    // journaled); a sync of its own here would be a second one.
    WriteHeader(false);
    Journal->Commit();
  } catch (...) {
    try {
      Journal->Rollback();
    } catch (...) {
      // Left hot: the next open puts the originals back.
      NoteDroppedError("TVODTableFileManager::WriteHeaderAlone");
    }
    throw;
  }
}

void TVODTableFileManager::WriteHeader(bool FlushFile) {
  if (!HasPendingWrites()) return;
  const bool Temporary = TemporaryFile();
  // A write group journals all its files before it writes any: walking
  // this file's queued blocks again here would find every range saved.
  // Whatever changed since is still caught by the writes' own protection.
  const bool Journaled = std::exchange(FChangesJournaled, false);
  if (TVODJournal* Journal = ActiveJournal()) {
    if (!Journaled) JournalChanges(*Journal);
    FChangesJournaled = false;
    if (Journal->NeedsSync()) Journal->Sync();
  }
  TStreamLock Lock(*FFileStream);
  if (!Temporary) {
    FWriting = true;
    BuildHeader(true);
    WriteHeaderImage();
  }
  FlushBuffers();
  FWriting = false;
  BuildHeader(false);
  // Until the image is whole on disk, what is there is not known.
  FDiskHeader.clear();
  WriteHeaderImage();
  if (!Temporary) FDiskHeader.assign(FHeaderStream.Memory(), FHeaderStream.Memory() + FHeaderStream.Size());
  if (FlushFile && !Temporary) FFileStream->FlushData();
  FModified = false;
}

void TVODTableFileManager::IncUpdateCounter() {
  if (FModified || FWriteBufferCount > 0) IncrementID(FUpdateCounter, 1);
}

void TVODTableFileManager::IncNextNumber() {
  ++FNextNumber;
  FModified = true;
}

void TVODTableFileManager::SetNextFreeNumber(int32_t Value) {
  if (FNextFreeNumber == Value) return;
  FNextFreeNumber = Value;
  FModified = true;
}

void TVODTableFileManager::DiscardChanges() {
  FChangesJournaled = false;
  DropChanges(ChangeCounter(), HasPendingWrites());
}

void TVODTableFileManager::DropChanges(int32_t Shown, bool HadChanges) {
  ReadHeader(false);
  FreeBuffers(true);
  // An Empty that is thrown away must not cut the file at the next flush.
  FEmptied = false;
  // Every value shown so far is at most Shown (the counter only moves on
  // between drops), so the one after it is new to every reader.
  if (HadChanges || ChangeCounter() != Shown)
    FChangeCounterShift = static_cast<uint32_t>(Shown) + 1u - static_cast<uint32_t>(FUpdateCounter);
}

// ----------------------------------------------------------------- journal

TVODJournal* TVODTableFileManager::ActiveJournal() {
  if (FFileStream == nullptr || TemporaryFile()) return nullptr;
  TVODJournal* Journal = FOwner->Journal();
  if (Journal == nullptr) return nullptr;
  // A file the journal's group holds is one it covers: the comparison of
  // paths, made for every protected range, cost a tenth of a sale.
  if (FAttachedJournal == Journal) return Journal;
  return Journal->Covers(*this) ? Journal : nullptr;
}

void TVODTableFileManager::ProtectRange(int64_t Offset, int64_t Count, const uint8_t* Replacement) {
  TVODJournal* Journal = ActiveJournal();
  if (Journal == nullptr) return;
  Journal->SaveOriginal(*this, Offset, Count, -1, nullptr, nullptr, Replacement);
  if (Journal->NeedsSync()) Journal->Sync();
}

bool TVODTableFileManager::RunVetted(int64_t Offset, int64_t Bytes, const uint8_t* Data) {
  if (FVettedRuns.empty()) return false;
  TVODJournal* Journal = ActiveJournal();
  if (Journal == nullptr || Journal->GroupSerial() != FVettedGroup || Journal->NeedsSync()) return false;
  // A run that goes on past the file's old end (its last block in place,
  // then the blocks it appends) is checked up to that end: what lies past
  // it has no original, and comparing the rest again found nothing.
  Bytes = std::min(Bytes, FVettedSize - Offset);
  if (Bytes <= 0) return true;
  for (const TVettedRun& Run : FVettedRuns) {
    if (Run.Offset > Offset) break;
    if (Offset + Bytes <= Run.Offset + static_cast<int64_t>(Run.Bytes))
      return std::memcmp(FVettedImage.data() + Run.At + (Offset - Run.Offset), Data, static_cast<size_t>(Bytes)) == 0;
  }
  return false;
}

void TVODTableFileManager::ProtectCut(int64_t NewSize) {
  const int64_t Size = FFileStream->GetSize();
  if (Size > NewSize) ProtectRange(NewSize, Size - NewSize);
}

void TVODTableFileManager::CutFile(int64_t NewSize) {
  ++FViewChanges;
  ProtectCut(NewSize);
  FFileStream->SetSize(NewSize);
}

bool TVODTableFileManager::JournalHeader(TVODJournal& Journal, int64_t& Size) {
  if (FFileStream == nullptr || TemporaryFile() || !HasPendingWrites()) return false;
  // A file the group has not met yet: its folder, put together once for
  // the journal's question and the name it records.
  std::u16string FullName;
  if (FAttachedJournal != &Journal) {
    FullName = Path();
    if (!Journal.Covers(*this, FullName)) return false;
    FullName += FFileName;
  }
  TStreamLock Lock(*FFileStream);
  // Asked once: the journal records the same size for the file's first
  // touch, and nothing here changes it.
  Size = FFileStream->KnownSize(ActualHeaderSize());
  // The header as it stands is in the file's shared view, which the check
  // for other writers' changes keeps mapped: no read for it. Nobody else
  // writes it while this session holds the table's write lock. Saved a
  // second time in one group, it is found saved already.
  const int32_t HeaderSize = ActualHeaderSize();
  const uint8_t* Head = Size >= HeaderSize ? FFileStream->FileObject()->SharedHead(HeaderSize) : nullptr;
  Journal.SaveOriginal(*this, 0, HeaderSize, Size, Head, FullName.empty() ? nullptr : &FullName);
  return true;
}

void TVODTableFileManager::JournalHeader(TVODJournal& Journal) {
  int64_t Size = 0;
  JournalHeader(Journal, Size);
}

void TVODTableFileManager::JournalChanges(TVODJournal& Journal) {
  int64_t Size = 0;
  if (!JournalHeader(Journal, Size)) return;
  TStreamLock Lock(*FFileStream);
  const int64_t Available = AvailableHeaderSize();
  if (FEmptied && Size > Available) Journal.SaveOriginal(*this, Available, Size - Available, Size);
  const int64_t Block = BufferSize();
  // Blocks past the end of the file are appended: they need no copy, and
  // the list is in ascending order.
  // Neighbouring blocks go as one range: one read and one record for a run
  // of rows instead of one each, which dominated a commit of many rows.
  // Each run is put together as it will be written, and the journal keeps
  // only the bytes it changes. The runs are kept for the write: if a run
  // still holds the same bytes then, there is nothing more to save; if not,
  // the write has the journal compare again. Every run is compared, however
  // few its blocks: an index page that takes one entry changes a few
  // hundred of its bytes, and a trade document's commit, whose files mostly
  // overwrite a page or a few rows each, journaled 255 KB whole where 40 KB
  // differ, the journal's sync waiting on all of it. An encrypted block is
  // enciphered only at its write, and a long write's blocks would be held
  // twice: saved whole.
  std::vector<TVODTableFileBuffer*>& Pending = PendingWriteList(true);
  size_t Overwritten = 0;
  while (Overwritten < Pending.size() &&
         Available + (static_cast<int64_t>(Pending[Overwritten]->Number()) - 1) * Block < Size)
    ++Overwritten;
  const int64_t OverwrittenBytes = static_cast<int64_t>(Overwritten) * Block;
  const bool Images = !FEncrypted && OverwrittenBytes <= kMaxVettedBytes;
  FVettedRuns.clear();
  FVettedImage.clear();
  FVettedGroup = Journal.GroupSerial();
  FVettedSize = Size;
  if (Images) FVettedImage.reserve(Overwritten * static_cast<size_t>(Block));
  int64_t RunStart = -1;
  int64_t RunEnd = -1;
  size_t RunAt = 0;
  auto SaveRun = [&] {
    if (RunStart < 0) return;
    Journal.SaveOriginal(*this, RunStart, RunEnd - RunStart, Size, nullptr, nullptr,
                         Images ? FVettedImage.data() + RunAt : nullptr);
    if (Images) FVettedRuns.push_back({RunStart, RunAt, static_cast<size_t>(RunEnd - RunStart)});
  };
  for (size_t i = 0; i < Overwritten; ++i) {
    TVODTableFileBuffer* Buffer = Pending[i];
    const int64_t Offset = Available + (static_cast<int64_t>(Buffer->Number()) - 1) * Block;
    if (Offset != RunEnd || RunEnd - RunStart >= kMaxRunBytes) {
      SaveRun();
      RunStart = Offset;
      RunAt = FVettedImage.size();
    }
    if (Images) AppendBlockImage(*Buffer, Block, FVettedImage);
    RunEnd = Offset + Block;
  }
  SaveRun();
  FChangesJournaled = true;
}

void TVODTableFileManager::SyncFile() {
  if (FFileStream != nullptr && !TemporaryFile()) FFileStream->FlushData();
}

// -------------------------------------------------------------- the file

void TVODTableFileManager::OpenFileStream(bool Exclusive, bool ReadOnly) {
  FFileStream = FOwner->FileManager().OpenFile(FullFileName(), Exclusive, ReadOnly, false);
}

void TVODTableFileManager::CreateAndOpen() {
  InitializeHeader();
  TVODFileManager& Files = FOwner->FileManager();
  const bool Temporary = FOwner->IsTemporary();
  const bool ForSession = FOwner->IsTemporaryForSession();
  // A session's temporary table lies under a random name in the private
  // temporary folder, and a maintenance copy under a name of its own beside
  // its table: whatever already stands there (a file or a planted link) is
  // never taken over; the create refuses it.
  const bool NewOnly = ForSession || FOwner->IsMaintenanceCopy();
  const bool Present = !Temporary && !NewOnly && Files.FileExists(FullFileName(), false);
  if (Present && FileExists()) {
    Open();
    return;
  }
  if (Present) {
    OpenFileStream(ForSession, false);
  } else {
    FFileStream = Files.CreateFile(FullFileName(), Temporary || ForSession, Temporary, false, NewOnly);
    if (!(Temporary || ForSession)) Files.SyncFolder(Path());
  }
  if (!Temporary && !Files.VirtualOnly() && !FOwner->SuppressCreateWarning())
    FOwner->LogWarning(FormatEngineText(u"The table file %s was not present on disk and was automatically created",
                                        {FullFileName()}));
  InitializeHeader();
  FModified = true;
  WriteHeaderAlone(!(Temporary || ForSession));
}

void TVODTableFileManager::Open() {
  if (FFileStream != nullptr) return;
  InitializeHeader();
  // A dead writer's group is put back before anyone reads what it left.
  if (!TemporaryFile()) FOwner->RecoverHotJournals();
  OpenFileStream(false, FOwner->IsReadOnly());
  InitializeHeader();
  try {
    ReadHeader(true);
  } catch (...) {
    FFileStream.reset();
    throw;
  }
}

void TVODTableFileManager::Close() {
  if (FFileStream == nullptr) {
    FreeBuffers(false);
    return;
  }
  if (FWriteBehavior == wbWhenFull) WriteHeader(false);
  if (FAttachedJournal != nullptr) FAttachedJournal->Detach(*this);
  FFileStream.reset();
  FreeBuffers(false);
}

void TVODTableFileManager::Reopen() {
  CheckForChanges();
  ResetWriteBehavior();
}

bool TVODTableFileManager::HeaderUnchangedOnDisk() {
  const int32_t Size = ActualHeaderSize();
  if (FDiskHeader.size() != static_cast<size_t>(Size) || TemporaryFile()) return false;
  TStreamLock Lock(*FFileStream);
  const uint8_t* Head = FFileStream->FileObject()->SharedHead(Size);
  return Head != nullptr && std::memcmp(Head, FDiskHeader.data(), FDiskHeader.size()) == 0;
}

bool TVODTableFileManager::CheckForChanges() {
  // Changes of our own in hand mean this session holds the write lock:
  // nobody else wrote, and re-reading the header would throw them away.
  if (HasPendingWrites()) return false;
  // Every write of the file rewrites its header with a new counter, and
  // recovery puts the old header back with the old pages: the same bytes
  // mean the same file, and nothing more is read.
  if (HeaderUnchangedOnDisk()) return false;
  const int32_t Before = FUpdateCounter;
  ReadHeader(false);
  if (FUpdateCounter != Before && !TemporaryFile() && FOwner->RecoverHotJournals()) ReadHeader(false);
  if (FUpdateCounter == Before) return false;
  FreeBuffers(false);
  return true;
}

void TVODTableFileManager::StartWriting() {
  if (FWriteBehavior == wbNormal) CheckForChanges();
}

void TVODTableFileManager::StartTransaction() {
  if (FWriteBehavior == wbNever) return;
  if (FWriteBehavior == wbWhenFull)
    WriteHeader(false);
  else if (!FScratch)
    CheckForChanges();
  // A scratch file has no other writer: its header in memory is the one it
  // last wrote or read (a commit, rollback or discard leaves them equal),
  // so reading it back at every batch (every run of its query) finds
  // nothing.
  FWriteBehavior = wbNever;
}

void TVODTableFileManager::Commit(bool FlushAfterCommit, bool AdjustBuffersAfterCommit) {
  WriteHeader(FlushAfterCommit);
  if (AdjustBuffersAfterCommit) AdjustBuffers(false);
  ResetWriteBehavior();
}

void TVODTableFileManager::Rollback() {
  ++FRollbacks;
  DropChanges(ChangeCounter(), HasPendingWrites());
  ResetWriteBehavior();
}

void TVODTableFileManager::ResetWriteBehavior() {
  FWriteBehavior = FOwner->ExclusivelyLocked() ? wbWhenFull : wbNormal;
}

bool TVODTableFileManager::Verify(bool& FoundErrors, bool RepairErrors) {
  bool StructureErrors = false;
  bool ContentErrors = false;
  bool Result = VerifyStructure(StructureErrors, RepairErrors);
  if (Result) Result = VerifyContents(ContentErrors, RepairErrors);
  // Adds to what the table's other files found; a clean file clears nothing.
  if (StructureErrors || ContentErrors) FoundErrors = true;
  return Result;
}

int32_t TVODTableFileManager::LastNumberOnDisk() {
  const int64_t Blocks =
      std::max<int64_t>(FFileStream->GetSize() - AvailableHeaderSize(), 0) / std::max(BufferSize(), 1);
  return static_cast<int32_t>(std::min<int64_t>(Blocks, LastNumber()));
}

bool TVODTableFileManager::VerifyStructure(bool& FoundErrors, bool RepairErrors) {
  TStreamLock Lock(*FFileStream);
  const std::u16string Name = BufferName();
  if (FWriting) {
    FoundErrors = true;
    RaiseVerifyError(u"Write interrupted", nullptr, RepairErrors);
    if (RepairErrors) {
      FWriting = false;
      FModified = true;
    }
  }
  const int64_t Size = FFileStream->GetSize();
  const int64_t Available = AvailableHeaderSize();
  if (Size <= Available) {
    if (FNextNumber != 1) {
      FoundErrors = true;
      RaiseVerifyError(FormatEngineText(u"Invalid total %s count (%s)", {Name, IntText(int64_t{FNextNumber} - 1)}), nullptr,
                       RepairErrors);
      if (RepairErrors) {
        FNextNumber = 1;
        FModified = true;
      }
    }
    if (FNextFreeNumber != 0) {
      FoundErrors = true;
      RaiseVerifyError(FormatEngineText(u"Invalid free %s list pointer (%s)", {Name, IntText(FNextFreeNumber)}),
                       nullptr, RepairErrors);
      if (RepairErrors) {
        FNextFreeNumber = 0;
        FModified = true;
      }
    }
    return true;
  }
  const int64_t Blocks = (Size - Available) / BufferSize();
  if ((Size - Available) % BufferSize() != 0) {
    FoundErrors = true;
    RaiseVerifyError(FormatEngineText(u"Invalid %s boundary detected", {Name}), nullptr, RepairErrors);
    if (RepairErrors) CutFile(Available + Blocks * BufferSize());
  }
  if (Blocks + 1 != FNextNumber) {
    FoundErrors = true;
    RaiseVerifyError(FormatEngineText(u"Invalid total %s count (%s)", {Name, IntText(int64_t{FNextNumber} - 1)}), nullptr,
                     RepairErrors);
    if (RepairErrors) {
      FreeBuffers(false);
      FNextNumber = static_cast<int32_t>(Blocks + 1);
      FModified = true;
    }
  }
  if (FNextFreeNumber < 0 || FNextFreeNumber >= FNextNumber) {
    FoundErrors = true;
    RaiseVerifyError(FormatEngineText(u"Invalid free %s list pointer (%s)", {Name, IntText(FNextFreeNumber)}),
                     nullptr, RepairErrors);
    if (RepairErrors) {
      FNextFreeNumber = 0;
      FModified = true;
    }
  }
  return true;
}

// --------------------------------------------------------- file operations

// A file renamed into the table's place, or set aside from it, is where it
// belongs only once its folder is synced: a power cut could otherwise take
// the rename back (a table's files set aside and its copy's never moved in
// would leave it to be made anew, empty). Each rename is synced before the
// next, so whatever a cut leaves is a state some step of the swap had.
void TVODTableFileManager::Rename(const std::u16string& NewName) {
  InitializeHeader();
  if (!OnDisk()) return;
  FOwner->FileManager().RenameFile(FullFileName(), Path() + NewName + FFileExtension);
  FOwner->FileManager().SyncFolder(Path());
}

void TVODTableFileManager::Drop() {
  InitializeHeader();
  if (OnDisk()) FOwner->FileManager().DeleteFile(FullFileName());
}

void TVODTableFileManager::DropBackupCopy() {
  InitializeHeader();
  TVODFileManager& Files = FOwner->FileManager();
  if (Files.FileExists(FullBackupCopyFileName(), false)) Files.DeleteFile(FullBackupCopyFileName());
}

void TVODTableFileManager::CopyFile(TVODFileStream& From, TVODFileStream& To) {
  TStreamLock LockFrom(From);
  TStreamLock LockTo(To);
  From.SetPosition(0);
  To.SetPosition(0);
  To.CopyFrom(From, From.GetSize());
}

void TVODTableFileManager::CreateBackupCopy(bool UseRename) {
  TVODFileManager& Files = FOwner->FileManager();
  if (UseRename) {
    InitializeHeader();
    if (Files.FileExists(FullBackupCopyFileName(), false)) Files.DeleteFile(FullBackupCopyFileName());
    if (OnDisk()) {
      Files.RenameFile(FullFileName(), FullBackupCopyFileName());
      Files.SyncFolder(Path());
    }
    return;
  }
  std::unique_ptr<TVODFileStream> Copy = Files.CreateFile(FullBackupCopyFileName(), true, false, false);
  CopyFile(*FFileStream, *Copy);
  Copy->Flush();
}

void TVODTableFileManager::RestoreBackupCopy(bool UseRename) {
  TVODFileManager& Files = FOwner->FileManager();
  if (UseRename) {
    InitializeHeader();
    if (OnDisk()) Files.DeleteFile(FullFileName());
    if (Files.FileExists(FullBackupCopyFileName(), false)) {
      Files.RenameFile(FullBackupCopyFileName(), FullFileName());
      Files.SyncFolder(Path());
    }
    return;
  }
  if (!Files.FileExists(FullBackupCopyFileName(), false)) return;
  std::unique_ptr<TVODFileStream> Copy = Files.OpenFile(FullBackupCopyFileName(), true, false, false);
  {
    TStreamLock Lock(*FFileStream);
    CutFile(0);
  }
  CopyFile(*Copy, *FFileStream);
  FFileStream->Flush();
}

void TVODTableFileManager::Empty() {
  const TVODWriteBehavior Kept = FWriteBehavior;
  // A table in memory most often fills again as far as before (a document's
  // work lines): its cache keeps room for every block it held, as a delete
  // of every row leaves them cached. Cut back to the setting's size, a
  // refilled table larger than that copied its blocks out of the memory
  // file again, with the read-ahead's search of the index, at every walk.
  // On disk the setting stands: the file keeps what the cache lets go.
  if (FOwner->FileManager().VirtualOnly()) FBufferBucketCount = std::max(FBufferBucketCount, LastNumber());
  KeepSpareBuffer();
  FreeBuffers(false);
  InitializeHeader();
  FEmptied = true;
  FModified = true;
  FWriteBehavior = Kept;
}

bool TVODTableFileManager::Backup(TVODStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                                  int32_t BackupCompression, bool WriteEmpty) {
  bool Result = true;
  try {
    TStreamLock Lock(*FFileStream);
    if (!WriteEmpty) {
      TVODMemoryStream Chunk(FCharacterSet);
      TVODMemoryStream Packed(FCharacterSet);
      Chunk.SetSize(kBackupChunkSize);
      const int64_t FileSize = FFileStream->GetSize();
      FFileStream->SetPosition(0);
      int64_t Done = 0;
      while (Done < FileSize) {
        int32_t Got = 0;
        try {
          Got = FFileStream->Read(Chunk.Memory(), kBackupChunkSize);
        } catch (const EVODException&) {
          Got = -1;
        }
        if (Got <= 0)
          FOwner->RaiseBackupError(FormatEngineText(u"Error reading the file %s", {FullFileName()}));
        const uint8_t* Data = Chunk.Memory();
        int32_t Stored = Got;
        if (BackupCompression > 0) {
          Packed.SetSize(0);
          Packed.SetPosition(0);
          TVODCompressionManager& Compression = FOwner->CompressionManager();
          Compression.SetCompressionLevel(BackupCompression);
          Compression.Compress(Chunk.Memory(), Got, Packed);
          Data = Packed.Memory();
          Stored = Packed.Size();
        }
        bool Written = false;
        try {
          Written = TargetFileStream.WriteInteger(Stored) == 4 && TargetFileStream.Write(Data, Stored) == Stored;
        } catch (const EVODException&) {
          Written = false;
        }
        if (!Written)
          FOwner->RaiseBackupError(FormatEngineText(u"Error writing the file %s to the backup", {FullFileName()}));
        Done += Got;
        CurrentSize += Got;
        const int32_t Percent =
            TotalBackupSize > 0 ? static_cast<int32_t>(std::trunc(static_cast<double>(CurrentSize) / TotalBackupSize * 100)) : 100;
        if (!FOwner->Progress(Percent)) {
          Result = false;
          break;
        }
      }
    }
    if (TargetFileStream.WriteInteger(0) != 4)
      FOwner->RaiseBackupError(FormatEngineText(u"Error writing the file %s to the backup", {FullFileName()}));
  } catch (const EVODException& E) {
    if (E.ErrorCode() == vod_error::Backup) throw;
    FOwner->RaiseBackupError(
        FormatEngineText(u"Unknown error occurred with the file %s (%s)", {FullFileName(), E.ErrorMsg()}));
  } catch (const Exception& E) {
    FOwner->RaiseBackupError(
        FormatEngineText(u"Unknown error occurred with the file %s (%s)", {FullFileName(), E.Message()}));
  }
  return Result;
}

bool TVODTableFileManager::Restore(TVODStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                                   int32_t BackupCompression) {
  ++FViewChanges;
  bool Result = true;
  const std::u16string ReadError = FormatEngineText(u"Error reading the file %s from the backup", {FullFileName()});
  try {
    TStreamLock Lock(*FFileStream);
    CutFile(0);
    FFileStream->SetPosition(0);
    TVODMemoryStream Chunk(FCharacterSet);
    TVODMemoryStream Plain(FCharacterSet);
    // The largest stored form a 64 KiB slice can take; anything else in a
    // length field is damage, not a reason to allocate.
    const int64_t MaxStored =
        BackupCompression > 0 ? TVODCompressionManager::CompressBound(kBackupChunkSize) : kBackupChunkSize;
    for (;;) {
      int32_t Length = 0;
      SourceFileStream.ReadInteger(Length);
      if (Length == 0) break;
      if (Length < 0 || Length > MaxStored) FOwner->RaiseRestoreError(ReadError);
      Chunk.SetSize(Length);
      int32_t Got = 0;
      try {
        Got = SourceFileStream.Read(Chunk.Memory(), Length);
      } catch (const EVODException&) {
        Got = -1;
      }
      if (Got < Length) FOwner->RaiseRestoreError(ReadError);
      const uint8_t* Data = Chunk.Memory();
      int32_t Count = Length;
      if (BackupCompression > 0) {
        Plain.SetSize(0);
        Plain.SetPosition(0);
        try {
          FOwner->CompressionManager().Decompress(Chunk.Memory(), Length, Plain, kBackupChunkSize);
        } catch (const EVODException&) {
          FOwner->RaiseRestoreError(ReadError);
        }
        Data = Plain.Memory();
        Count = Plain.Size();
      }
      bool Written = false;
      try {
        Written = FFileStream->Write(Data, Count) == Count;
      } catch (const EVODException&) {
        Written = false;
      }
      if (!Written)
        FOwner->RaiseRestoreError(FormatEngineText(u"Error writing the backup to the file %s", {FullFileName()}));
      CurrentSize += Count;
      const int32_t Percent =
          TotalBackupSize > 0 ? static_cast<int32_t>(std::trunc(static_cast<double>(CurrentSize) / TotalBackupSize * 100)) : 100;
      if (!FOwner->Progress(Percent)) {
        Result = false;
        break;
      }
    }
  } catch (const EVODException& E) {
    if (E.ErrorCode() == vod_error::Restore) throw;
    FOwner->RaiseRestoreError(
        FormatEngineText(u"Unknown error occurred with the file %s (%s)", {FullFileName(), E.ErrorMsg()}));
  } catch (const Exception& E) {
    FOwner->RaiseRestoreError(
        FormatEngineText(u"Unknown error occurred with the file %s (%s)", {FullFileName(), E.Message()}));
  }
  return Result;
}

// ================================================================== the cache

TVODTableFileBuffer* TVODTableFileManager::FindBuffer(int32_t Number) const {
  if (FBufferSlotsUsed == 0) return nullptr;
  const TBufferSlot& Slot = FBufferSlots[static_cast<uint32_t>(Number) & (FBufferSlots.size() - 1)];
  if (Slot.Count == 0) return nullptr;
  if (Slot.HeadNumber == Number) return Slot.Head;
  if (Slot.Count == 1) return nullptr;
  for (TVODTableFileBuffer* B = Slot.Head->FNextInSlot; B != nullptr; B = B->FNextInSlot)
    if (B->Number() == Number) return B;
  return nullptr;
}

void TVODTableFileManager::BucketInsert(TVODTableFileBuffer& Buffer) {
  if (Buffer.FInTable) return;
  ++FCacheEntries;
  // A batch can queue many more blocks than the cache holds: the table
  // grows with them so that the chains stay short.
  if (FBufferSlotsUsed + 1 > FBufferSlots.size()) GrowBufferSlots(std::max<size_t>(FBufferSlots.size() * 2, 16));
  LinkInSlot(Buffer);
  ++FBufferSlotsUsed;
  Buffer.FInTable = true;
}

void TVODTableFileManager::BucketRemove(TVODTableFileBuffer& Buffer, const char16_t* Message) {
  if (!Buffer.FInTable || FBufferSlots.empty()) RaiseCorrupt(FormatEngineText(Message, {BufferName()}));
  TBufferSlot& Slot = SlotOf(Buffer.Number());
  TVODTableFileBuffer** Link = &Slot.Head;
  while (*Link != nullptr && *Link != &Buffer) Link = &(*Link)->FNextInSlot;
  if (*Link == nullptr) RaiseCorrupt(FormatEngineText(Message, {BufferName()}));
  *Link = Buffer.FNextInSlot;
  Buffer.FNextInSlot = nullptr;
  --Slot.Count;
  Slot.HeadNumber = Slot.Head != nullptr ? Slot.Head->Number() : 0;
  --FBufferSlotsUsed;
  Buffer.FInTable = false;
}

void TVODTableFileManager::LinkAtHead(TVODTableFileBuffer& Buffer) {
  Buffer.FPrevBuffer = nullptr;
  Buffer.FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = &Buffer;
  FFirstBuffer = &Buffer;
  if (FLastBuffer == nullptr) FLastBuffer = &Buffer;
  Buffer.FHeadStamp = ++FHeadMoves;
}

void TVODTableFileManager::Unlink(TVODTableFileBuffer& Buffer) {
  if (Buffer.FPrevBuffer != nullptr)
    Buffer.FPrevBuffer->FNextBuffer = Buffer.FNextBuffer;
  else
    FFirstBuffer = Buffer.FNextBuffer;
  if (Buffer.FNextBuffer != nullptr)
    Buffer.FNextBuffer->FPrevBuffer = Buffer.FPrevBuffer;
  else
    FLastBuffer = Buffer.FPrevBuffer;
  Buffer.FPrevBuffer = Buffer.FNextBuffer = nullptr;
}

void TVODTableFileManager::MoveToHead(TVODTableFileBuffer& Buffer) {
  if (FFirstBuffer == &Buffer) return;
  Unlink(Buffer);
  LinkAtHead(Buffer);
}

std::unique_ptr<TVODTableFileBuffer> TVODTableFileManager::DetachBuffer(TVODTableFileBuffer* Buffer) {
  Unlink(*Buffer);
  if (Buffer->FInTable) BucketRemove(*Buffer, u"Cannot find %s during ejection from cache");
  --FBufferCount;
  return std::unique_ptr<TVODTableFileBuffer>(Buffer);
}

void TVODTableFileManager::DestroyBuffer(TVODTableFileBuffer* Buffer) { DetachBuffer(Buffer); }

// An emptied table most often fills again at once (a query's result run
// again): its first block waits for the next block added instead of being
// freed and allocated anew.
void TVODTableFileManager::KeepSpareBuffer() {
  TVODTableFileBuffer* B = FFirstBuffer;
  if (B == nullptr || B->UseCount() > 0) return;
  FSpareBuffer = DetachBuffer(B);
}

TVODTableFileBuffer* TVODTableFileManager::AddBuffer(int32_t Number) {
  std::unique_ptr<TVODTableFileBuffer> Fresh;
  if (FSpareBuffer != nullptr && FSpareBuffer->BufferStream().Size() == BufferStreamSize()) {
    Fresh = std::move(FSpareBuffer);
  } else if (!FSpilledBuffers.empty() && FSpilledBuffers.back()->BufferStream().Size() == BufferStreamSize()) {
    Fresh = std::move(FSpilledBuffers.back());
    FSpilledBuffers.pop_back();
  } else {
    Fresh = CreateBuffer();
  }
  Fresh->Initialize();
  Fresh->SetNumber(Number);
  TVODTableFileBuffer* Buffer = Fresh.release();
  LinkAtHead(*Buffer);
  ++FBufferCount;
  return Buffer;
}

TVODTableFileBuffer* TVODTableFileManager::EjectBuffer(int32_t Number) {
  auto FindVictim = [this]() -> TVODTableFileBuffer* {
    for (TVODTableFileBuffer* B = FLastBuffer; B != nullptr; B = B->FPrevBuffer)
      if (!B->Modified() && B->UseCount() == 0 && !B->WriteFlag()) return B;
    return nullptr;
  };
  TVODTableFileBuffer* Victim = nullptr;
  if (FWriteBehavior == wbWhenFull) {
    Victim = FindVictim();
    if (Victim == nullptr && FWriteBufferCount > 0) {
      WriteHeader(false);
      Victim = FindVictim();
    }
  } else if (MaxReadAheadBuffers() + FWriteBufferCount < FBufferCount) {
    Victim = FindVictim();
  }
  if (Victim == nullptr) return AddBuffer(Number);
  BucketRemove(*Victim, u"Cannot find %s during ejection from cache");
  MoveToHead(*Victim);
  Victim->Initialize();
  Victim->SetNumber(Number);
  return Victim;
}

TVODTableFileBuffer* TVODTableFileManager::GetFreeBuffer(int32_t Number) {
  if (FBufferCount < FBufferBucketCount) return AddBuffer(Number);
  return EjectBuffer(Number);
}

TVODTableFileBuffer* TVODTableFileManager::GetBuffer(int32_t Number, bool ReadAhead, int32_t Direction,
                                                     int32_t ReadAheadCount, bool& FoundChanges) {
  FoundChanges = false;
  if (Number <= 0 || Number > FNextNumber)
    RaiseCorrupt(FormatEngineText(u"Invalid %s number specified for retrieval from cache", {BufferName()}));
  if (Number == FNextNumber) {
    CheckFull();
    if (FWriteBehavior == wbNever && FWriteBufferCount >= FSpillAt) SpillAppended();
    TVODTableFileBuffer* Buffer = GetFreeBuffer(Number);
    Buffer->IncUseCount();
    BucketInsert(*Buffer);
    IncNextNumber();
    ++FHits;
    return Buffer;
  }
  TVODTableFileBuffer* Buffer = FindBuffer(Number);
  if (Buffer != nullptr) {
    NoteHit(*Buffer);
  } else if (IsSpilled(Number)) {
    Buffer = LoadSpilled(Number);
  } else {
    if (FOwner->CheckForChanges()) {
      FoundChanges = true;
      return nullptr;
    }
    int32_t Count = 1;
    if (ReadAhead && Direction != kDirectionNone) {
      if (Direction == kDirectionForward)
        Count = std::min(ReadAheadCount, FNextNumber - Number);
      else
        Count = std::min(ReadAheadCount, Number);
      Count = std::max(Count, 1);
    }
    // A block beyond what exists cannot be read ahead of.
    Count = std::min(Count, Direction == kDirectionBackward ? Number : FNextNumber - Number);
    Buffer = ReadBuffers(Number, Count, Direction);
  }
  if (Buffer == nullptr || Buffer->Number() != Number)
    RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {BufferName()}));
  Buffer->IncUseCount();
  Buffer->CheckLoad();
  return Buffer;
}

void TVODTableFileManager::NoteHit(TVODTableFileBuffer& Buffer) {
  // A block put at the head fewer moves ago than half the cache holds is
  // still in the list's newer half, out of the ejection's reach: moving it
  // again touches three scattered blocks for nothing.
  if (FHeadMoves - Buffer.FHeadStamp >= static_cast<uint32_t>(std::max(FBufferBucketCount / 2, 1))) MoveToHead(Buffer);
  ++FHits;
}

TVODTableFileBuffer* TVODTableFileManager::PeekBuffer(int32_t Number) {
  // GetBuffer appends at FNextNumber and refuses what lies beyond.
  if (Number <= 0 || Number >= FNextNumber) return nullptr;
  TVODTableFileBuffer* Buffer = FindBuffer(Number);
  // Not loaded: GetBuffer parses its header first. Changed and not queued
  // (a block a failed flush left changed): PutBuffer queues it again.
  if (Buffer == nullptr || !Buffer->FLoadFlag || (Buffer->FModified && !Buffer->FWriteFlag)) return nullptr;
  NoteHit(*Buffer);
  return Buffer;
}

TVODTableFileBuffer* TVODTableFileManager::ReadBuffers(int32_t Number, int32_t Count, int32_t Direction) {
  ++FMisses;
  const int32_t Block = BufferSize();
  const int32_t First = Direction == kDirectionBackward ? Number - Count + 1 : Number;
  // The read stream keeps its memory from one read to the next: allocating
  // and zeroing it afresh for every read-ahead was a twentieth of a join that
  // reads its rows out of order. It never holds more than a read-ahead, a
  // quarter of the cache.
  struct TReadRange {
    TVODTableFileManager& M;
    ~TReadRange() {
      M.FReadBufferStart = 0;
      M.FReadBufferEnd = 0;
      M.FReadStream.SetPosition(0);
    }
  } Clear{*this};
  FReadBufferStart = First;
  FReadBufferEnd = First + Count - 1;
  FReadStream.SetSize(static_cast<int64_t>(Count) * Block);
  const int32_t Got = ReadBlocks(First, Count, FReadStream.Memory());
  // Blocks past what came back are still pending in this cache, or absent.
  const int32_t Whole = static_cast<int32_t>((Got + Block - 1) / Block);
  // A block cut short reads as zeros past its end, as a fresh stream did.
  if (Got < Whole * Block)
    std::memset(FReadStream.Memory() + Got, 0, static_cast<size_t>(Whole) * Block - static_cast<size_t>(Got));
  if (FEncrypted) {
    for (int32_t i = 0; i < Whole; ++i) {
      FReadStream.SetPosition(static_cast<int64_t>(i) * Block);
      FReadStream.Decrypt(Block);
    }
  }
  TVODTableFileBuffer* Result = nullptr;
  auto Hand = [&](int32_t Index) {
    const int32_t N = First + Index;
    FReadStream.SetPosition(static_cast<int64_t>(Index) * Block);
    TVODTableFileBuffer* Buffer = FindBuffer(N);
    // A spilled block's bytes in the file (if any) are not yet its own.
    const bool FromFile = Index < Whole && !IsSpilled(N);
    if (Buffer == nullptr) {
      if (!FromFile) return;
      Buffer = GetFreeBuffer(N);
      BucketInsert(*Buffer);
      Buffer->Read(FReadStream);
    } else if (Buffer->UseCount() == 0 && !Buffer->Modified()) {
      if (FromFile) Buffer->Read(FReadStream);
      MoveToHead(*Buffer);
    } else {
      Buffer->SetReadFlag(false);
      MoveToHead(*Buffer);
    }
    Result = Buffer;
  };
  if (Direction == kDirectionBackward) {
    for (int32_t i = 0; i < Count; ++i) Hand(i);
  } else {
    for (int32_t i = Count - 1; i >= 0; --i) Hand(i);
  }
  return Result;
}

int32_t TVODTableFileManager::ReadBlocks(int32_t First, int32_t Count, uint8_t* Out) {
  const int64_t Requested = static_cast<int64_t>(Count) * BufferSize();
  const int64_t Offset = AvailableHeaderSize() + (static_cast<int64_t>(First) - 1) * BufferSize();
  int32_t Got = 0;
  {
    TStreamLock Lock(*FFileStream);
    FFileStream->SetPosition(Offset);
    Got = FFileStream->Read(Out, static_cast<int32_t>(Requested));
    const bool Lenient = FOwner->ExclusivelyLocked() || FOwner->TransactionLocked();
    if ((Lenient && Got <= 0) || (!Lenient && Got < Requested))
      RaiseCorrupt(FormatEngineText(u"Error reading %ss into cache - Size: %s Offset: %s Requested: %s Actual: %s",
                                    {BufferName(), IntText(FFileStream->GetSize()), IntText(Offset),
                                     IntText(Requested), IntText(Got)}));
  }
  ++FReads;
  FBytesRead += Got;
  return Got;
}

bool TVODTableFileManager::CopyBlock(int32_t Number, uint8_t* Out) {
  const int32_t Block = BufferSize();
  if (Number > 0 && Number < FNextNumber && FindBuffer(Number) == nullptr && !IsSpilled(Number)) {
    if (FOwner->CheckForChanges()) return false;
    ++FMisses;
    if (!FEncrypted) {
      const int32_t Got = ReadBlocks(Number, 1, Out);
      if (Got < Block) std::memset(Out + Got, 0, static_cast<size_t>(Block - Got));
      return true;
    }
    struct TClear {
      TVODMemoryStream& S;
      ~TClear() { S.SetSize(0); }
    } Clear{FReadStream};
    FReadStream.SetSize(Block);
    const int32_t Got = ReadBlocks(Number, 1, FReadStream.Memory());
    if (Got < Block) std::memset(FReadStream.Memory() + Got, 0, static_cast<size_t>(Block - Got));
    FReadStream.SetPosition(0);
    FReadStream.Decrypt(Block);
    std::memcpy(Out, FReadStream.Memory(), static_cast<size_t>(Block));
    return true;
  }
  // Held here, spilled, or a number the cache refuses in its own words.
  bool FoundChanges = false;
  TVODBufferHold<TVODTableFileBuffer> Hold(*this, GetBuffer(Number, false, kDirectionNone, 1, FoundChanges));
  if (FoundChanges) return false;
  std::memcpy(Out, Hold->BufferStream().Memory(), static_cast<size_t>(Block));
  return true;
}

int32_t TVODTableFileManager::CopyUncachedRun(int32_t First, int32_t Count, std::vector<uint8_t>& Out) {
  const int32_t Block = BufferSize();
  Count = std::min(Count, FNextNumber - First);
  int32_t Run = 0;
  while (Run < Count && FindBuffer(First + Run) == nullptr && !IsSpilled(First + Run)) ++Run;
  if (Run == 0) return 0;
  if (FOwner->CheckForChanges()) return -1;
  // A header read back by the check (a dead writer's journal undone) may
  // hold fewer blocks.
  Run = std::min(Run, FNextNumber - First);
  if (Run <= 0) return 0;
  ++FMisses;
  Out.resize(static_cast<size_t>(Run) * static_cast<size_t>(Block));
  int32_t Got = 0;
  if (!FEncrypted) {
    Got = ReadBlocks(First, Run, Out.data());
  } else {
    struct TClear {
      TVODMemoryStream& S;
      ~TClear() { S.SetSize(0); }
    } Clear{FReadStream};
    FReadStream.SetSize(static_cast<int64_t>(Run) * Block);
    Got = ReadBlocks(First, Run, FReadStream.Memory());
    for (int32_t i = 0; i < Got / Block; ++i) {
      FReadStream.SetPosition(static_cast<int64_t>(i) * Block);
      FReadStream.Decrypt(Block);
    }
    std::memcpy(Out.data(), FReadStream.Memory(), static_cast<size_t>(Got / Block) * static_cast<size_t>(Block));
  }
  // A block the file holds in part (a short read the table's locks allow:
  // the rest is still this session's, in the cache) is left to the cache's
  // own read, which answers for it as it always has.
  return Got / Block;
}

TVODTableFileBuffer* TVODTableFileManager::GetBufferToOverwrite(int32_t Number, bool& FoundChanges) {
  FoundChanges = false;
  if (Number <= 0 || Number >= FNextNumber || FindBuffer(Number) != nullptr || IsSpilled(Number))
    return GetBuffer(Number, false, kDirectionNone, 1, FoundChanges);
  if (FOwner->CheckForChanges()) {
    FoundChanges = true;
    return nullptr;
  }
  TVODTableFileBuffer* Buffer = GetFreeBuffer(Number);
  BucketInsert(*Buffer);
  Buffer->IncUseCount();
  return Buffer;
}

void TVODTableFileManager::QueueForWrite(TVODTableFileBuffer& Buffer) {
  Buffer.SetWriteFlag(true);
  ++FWriteBufferCount;
  if (FWriteBehavior == wbWhenFull) return;
  // The list grows geometrically: a fixed step makes a large batch cost
  // quadratic copying.
  FBuffersToWrite.push_back(&Buffer);
}

void TVODTableFileManager::PutBuffer(TVODTableFileBuffer* Buffer) {
  if (Buffer == nullptr) return;
  Buffer->DecUseCount();
  if (Buffer->Modified() && !Buffer->WriteFlag()) QueueForWrite(*Buffer);
}

std::vector<TVODTableFileBuffer*>& TVODTableFileManager::PendingWriteList(bool IncludeInUse) {
  std::vector<TVODTableFileBuffer*>& List = FWriteBehavior == wbWhenFull ? FWhenFullList : FBuffersToWrite;
  if (FWriteBehavior == wbWhenFull) {
    List.clear();
    if (FWriteBufferCount > 0) {
      ForEachCachedBuffer([&](TVODTableFileBuffer* B) {
        if (B->WriteFlag() && (IncludeInUse || B->UseCount() == 0)) List.push_back(B);
      });
    }
  }
  auto ByNumber = [](const TVODTableFileBuffer* A, const TVODTableFileBuffer* B) { return A->Number() < B->Number(); };
  // Appends queue in order: a sorted list is only checked.
  if (!std::is_sorted(List.begin(), List.end(), ByNumber)) std::sort(List.begin(), List.end(), ByNumber);
  return List;
}

void TVODTableFileManager::FlushBuffers() {
  const int32_t Block = BufferSize();
  const int64_t Available = AvailableHeaderSize();
  std::vector<TVODTableFileBuffer*>& List = PendingWriteList(false);
  // What stays queued: under wbWhenFull the buffers in use, which the
  // rebuilt list leaves out but must still reach the file later.
  int32_t StillQueued = 0;
  if (FWriteBehavior == wbWhenFull)
    ForEachCachedBuffer([&](TVODTableFileBuffer* B) {
      if (B->WriteFlag() && B->UseCount() > 0) ++StillQueued;
    });
  struct TFinish {
    TVODTableFileManager& M;
    int32_t& Queued;
    ~TFinish() {
      M.FVettedRuns.clear();
      // A few blocks' room stays, as for the write buffer.
      if (M.FVettedImage.capacity() > static_cast<size_t>(kKeptWriteBytes)) std::vector<uint8_t>().swap(M.FVettedImage);
      M.FBuffersToWrite.clear();
      M.FWhenFullList.clear();
      M.FWriteBufferCount = Queued;
      // A few blocks' room stays for the next flush; a long run's is freed.
      if (M.FWriteStream.Size() > kKeptWriteBytes) M.FWriteStream.SetSize(0);
    }
  } Finish{*this, StillQueued};
  WriteSpilled();
  if (List.empty()) {
    if (FEmptied) {
      FEmptied = false;
      CutFile(Available);
      ++FWrites;
    }
    return;
  }
  FMaxWriteBufferCount = std::max(FMaxWriteBufferCount, static_cast<int32_t>(List.size()));
  ++FViewChanges;
  size_t Start = 0;
  try {
    while (Start < List.size()) {
      size_t End = Start;
      int64_t Bytes = Block;
      while (End + 1 < List.size() && List[End + 1]->Number() == List[End]->Number() + 1 && Bytes <= kMaxRunBytes) {
        ++End;
        Bytes += Block;
      }
      FWriteStream.SetSize(Bytes);
      FWriteStream.SetPosition(0);
      for (size_t i = Start; i <= End; ++i) {
        TVODTableFileBuffer* B = List[i];
        if (B->UseCount() > 0)
          RaiseCorrupt(FormatEngineText(u"Attempted to flush a %s from the cache while it is in use", {BufferName()}));
        B->Write(FWriteStream);
        if (B->Number() >= FReadBufferStart && B->Number() <= FReadBufferEnd && FReadBufferStart > 0)
          B->SetReadFlag(true);
      }
      if (FEncrypted) {
        for (int64_t Pos = 0; Pos < Bytes; Pos += Block) {
          FWriteStream.SetPosition(Pos);
          FWriteStream.Encrypt(Block);
        }
      }
      const int64_t Offset = Available + (static_cast<int64_t>(List[Start]->Number()) - 1) * Block;
      TStreamLock Lock(*FFileStream);
      if (FEmptied) {
        FEmptied = false;
        CutFile(Available);
      }
      if (!RunVetted(Offset, Bytes, FWriteStream.Memory())) ProtectRange(Offset, Bytes, FWriteStream.Memory());
      WriteRun(*FFileStream, FWriteStream, Offset, Bytes,
               [&] { RaiseCorrupt(FormatEngineText(u"Error flushing %ss from cache to disk", {BufferName()})); });
      ++FWrites;
      FBytesWritten += Bytes;
      Start = End + 1;
    }
  } catch (...) {
    // The blocks of this run and of those not yet written have not reached
    // the file: they stay modified, so no later flush takes them as written
    // (a failed write group drops them altogether).
    for (size_t i = Start; i < List.size(); ++i) List[i]->SetModified(true);
    throw;
  }
}

void TVODTableFileManager::AdjustBuffers(bool AfterBatch) {
  const int32_t Target = AfterBatch ? FMaxWriteBufferCount : FBufferBucketCount;
  TVODTableFileBuffer* B = FLastBuffer;
  while (B != nullptr && FBufferCount > Target) {
    TVODTableFileBuffer* Prev = B->FPrevBuffer;
    if (!B->Modified() && B->UseCount() == 0 && !B->WriteFlag()) DestroyBuffer(B);
    B = Prev;
  }
  FitBufferSlots();
}

void TVODTableFileManager::FreeBuffers(bool ModifiedOnly) {
  ++FViewChanges;
  FChangesJournaled = false;
  DropSpill();
  TVODTableFileBuffer* B = FFirstBuffer;
  while (B != nullptr) {
    TVODTableFileBuffer* Next = B->FNextBuffer;
    if (!ModifiedOnly || B->Modified() || B->WriteFlag()) DestroyBuffer(B);
    B = Next;
  }
  FWriteBufferCount = 0;
  FBuffersToWrite.clear();
  if (!ModifiedOnly) {
    FBufferCount = 0;
    FFirstBuffer = FLastBuffer = nullptr;
  }
  FitBufferSlots();
}

TVODTableFileBuffer* TVODTableFileManager::TakeFreeBuffer() {
  const bool FromChain = FNextFreeNumber != 0;
  bool FoundChanges = false;
  TVODTableFileBuffer* Buffer = GetBuffer(GetNextFreeNumber(), false, kDirectionNone, 1, FoundChanges);
  if (Buffer == nullptr) return nullptr;
  if (FromChain) SetNextFreeNumber(Buffer->NextNumber());
  Buffer->Initialize();
  Buffer->SetModified(true);
  return Buffer;
}

void TVODTableFileManager::GiveFreeBuffer(TVODTableFileBuffer& Buffer) {
  Buffer.SetNextNumber(FNextFreeNumber == 0 ? 0 : FNextFreeNumber);
  Buffer.SetModified(true);
  SetNextFreeNumber(Buffer.Number());
}

// ================================================================ the spill

int32_t TVODTableFileManager::SpillThreshold() {
  if (FSpillBlocks > 0) return FSpillBlocks;
  return static_cast<int32_t>(std::max<int64_t>(kSpillBytes / (BufferSize() + kCachedBlockOverhead), 256));
}

void TVODTableFileManager::SpillAppended() {
  ++FViewChanges;
  const int32_t Threshold = SpillThreshold();
  // Tried again only once the queue has grown by as much again, so a queue
  // of blocks that cannot go (blocks the file has already) costs no scan per
  // append.
  FSpillAt = FWriteBufferCount + Threshold;
  // An emptied file is cut at the flush; memory files gain nothing.
  if (FEmptied || FFileStream == nullptr || FOwner->FileManager().VirtualOnly()) return;
  const int32_t Block = BufferSize();
  const int64_t Available = AvailableHeaderSize();
  int32_t Base = FSpillBase;
  if (FSpillFile == nullptr) {
    // The file does not change before the flush: blocks from here on lie
    // past its end.
    const int64_t Size = FFileStream->GetSize();
    Base = Size <= Available ? 1 : static_cast<int32_t>((Size - Available + Block - 1) / Block) + 1;
  }
  // The newest blocks stay: an appended row or page is most often read
  // again at once.
  const size_t Keep = static_cast<size_t>(Threshold / 4);
  const size_t Older = FBuffersToWrite.size() > Keep ? FBuffersToWrite.size() - Keep : 0;
  std::vector<TVODTableFileBuffer*> Out;
  std::vector<TVODTableFileBuffer*> Stay;
  for (size_t i = 0; i < FBuffersToWrite.size(); ++i) {
    TVODTableFileBuffer* B = FBuffersToWrite[i];
    const bool Goes = i < Older && B->Number() >= Base && B->UseCount() == 0 && B->Modified() && B->WriteFlag();
    (Goes ? Out : Stay).push_back(B);
  }
  if (Out.size() < Keep) return;
  try {
    WriteToSpill(Out, Base);
  } catch (...) {
    // A spill that fails (the temporary folder full or refused) costs only
    // memory: the blocks stay queued as they were, and this write keeps
    // the rest of its blocks in memory too.
    for (TVODTableFileBuffer* B : Out) {
      B->SetModified(true);
      B->SetWriteFlag(true);
    }
    FSpillAt = std::numeric_limits<int32_t>::max();
    return;
  }
  // The buffers serve the next appends: freed, their memory would go back
  // to the system and fault in again page by page.
  for (TVODTableFileBuffer* B : Out) {
    FSpilled.Add(B->Number());
    FSpilledBuffers.push_back(DetachBuffer(B));
  }
  FBuffersToWrite = std::move(Stay);
  FWriteBufferCount -= static_cast<int32_t>(Out.size());
  if (FWriteStream.Size() > kKeptWriteBytes) FWriteStream.SetSize(0);
}

void TVODTableFileManager::WriteToSpill(std::vector<TVODTableFileBuffer*>& Out, int32_t Base) {
  const int32_t Block = BufferSize();
  if (FSpillFile == nullptr) {
    static std::atomic<uint32_t> Serial{0};
    const std::u16string Name = PrivateTempFolder() + FromUtf8(std::to_string(::getpid())) + u"-" + IntText(++Serial) +
                                u"-" + FFileName + u".spill";
    FSpillFile = FOwner->FileManager().CreateFile(Name, true, true, false, true);
    FSpillBase = Base;
  }
  std::sort(Out.begin(), Out.end(),
            [](const TVODTableFileBuffer* A, const TVODTableFileBuffer* B) { return A->Number() < B->Number(); });
  for (size_t Start = 0; Start < Out.size();) {
    size_t End = Start;
    int64_t Bytes = Block;
    while (End + 1 < Out.size() && Out[End + 1]->Number() == Out[End]->Number() + 1 && Bytes <= kMaxRunBytes) {
      ++End;
      Bytes += Block;
    }
    FWriteStream.SetSize(Bytes);
    FWriteStream.SetPosition(0);
    for (size_t i = Start; i <= End; ++i) Out[i]->Write(FWriteStream);
    // Kept as the file will hold them: an encrypted table's blocks never
    // lie in the clear outside it.
    if (FEncrypted) {
      for (int64_t Pos = 0; Pos < Bytes; Pos += Block) {
        FWriteStream.SetPosition(Pos);
        FWriteStream.Encrypt(Block);
      }
    }
    FSpillFile->SetPosition(static_cast<int64_t>(Out[Start]->Number() - FSpillBase) * Block);
    FSpillFile->Write(FWriteStream.Memory(), static_cast<int32_t>(Bytes));
    Start = End + 1;
  }
}

TVODTableFileBuffer* TVODTableFileManager::LoadSpilled(int32_t Number) {
  const int32_t Block = BufferSize();
  struct TClear {
    TVODMemoryStream& S;
    ~TClear() { S.SetSize(0); }
  } Clear{FReadStream};
  FReadStream.SetSize(Block);
  FSpillFile->SetPosition(static_cast<int64_t>(Number - FSpillBase) * Block);
  if (FSpillFile->Read(FReadStream.Memory(), Block) < Block)
    RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {BufferName()}));
  if (FEncrypted) {
    FReadStream.SetPosition(0);
    FReadStream.Decrypt(Block);
  }
  FReadStream.SetPosition(0);
  TVODTableFileBuffer* Buffer = GetFreeBuffer(Number);
  BucketInsert(*Buffer);
  Buffer->Read(FReadStream);
  return Buffer;
}

void TVODTableFileManager::WriteSpilled() {
  ++FViewChanges;
  if (FSpillFile == nullptr) return;
  const int32_t Block = BufferSize();
  const int64_t Available = AvailableHeaderSize();
  const int32_t MostPerWrite = static_cast<int32_t>(std::max<int64_t>(kMaxRunBytes / Block, 1));
  for (const TVODRowRun& Run : FSpilled.Runs()) {
    for (int32_t Done = 0; Done < Run.second;) {
      const int32_t Count = std::min(Run.second - Done, MostPerWrite);
      const int32_t First = Run.first + Done;
      const int64_t Bytes = static_cast<int64_t>(Count) * Block;
      FWriteStream.SetSize(Bytes);
      FSpillFile->SetPosition(static_cast<int64_t>(First - FSpillBase) * Block);
      if (FSpillFile->Read(FWriteStream.Memory(), static_cast<int32_t>(Bytes)) < Bytes)
        RaiseCorrupt(FormatEngineText(u"Error flushing %ss from cache to disk", {BufferName()}));
      const int64_t Offset = Available + (static_cast<int64_t>(First) - 1) * Block;
      TStreamLock Lock(*FFileStream);
      ProtectRange(Offset, Bytes);
      WriteRun(*FFileStream, FWriteStream, Offset, Bytes,
               [&] { RaiseCorrupt(FormatEngineText(u"Error flushing %ss from cache to disk", {BufferName()})); });
      ++FWrites;
      FBytesWritten += Bytes;
      Done += Count;
    }
  }
  DropSpill();
}

void TVODTableFileManager::DropSpill() {
  ++FViewChanges;
  FSpilledBuffers.clear();
  FSpillFile.reset();
  FSpilled.Clear();
  FSpillBase = 0;
  FSpillAt = 0;
}
