#pragma once

// The common base of a base table's four files (rows, index pages, BLOBs,
// published updates): a header area, then blocks of BufferSize bytes
// numbered from 1; a common 54-byte header with the table's check sum, the
// signature and password digests, the update counter through which other
// processes notice changes, the head of the free chain and the next block
// number; the Writing flag that marks a write of blocks in progress; Blowfish
// runs over the header and over each block; a buffer cache per file; backup
// chunks; and the structural verify.
//
// Every block goes through the cache: GetBuffer borrows one, PutBuffer gives
// it back (on every path, also on failure), and modified blocks are written
// at the next header write, sorted and merged into runs.
//
// Durability: before any byte of an existing file is overwritten or cut,
// the owner's journal (if it has one) receives the original bytes and is
// synced; see journal.h. WriteHeader is therefore split: JournalChanges
// copies everything the next WriteHeader will overwrite, so that a write
// group can journal all its files with one sync before it writes any.
//
// Errors: damaged contents raise 601, a full file 407, a header that does
// not fit the engine or catalog the owner's metadata error 100. A failed
// transfer raises 600 from the file layer, never a short count.
//
// Threads: none of its own. Every call comes from the session thread that
// holds the table's locks; transfers run inside the file's stream lock.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/digest.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/row_runs.h"

class TVODBaseTable;
class TVODCompressionManager;
class TVODConfigObject;
class TVODExprToken;
class TVODJournal;
class TVODRowValues;
class TVODTableFileManager;
class TVODValue;
class TVODValues;

enum TVODWriteBehavior : int32_t { wbNormal = 0, wbWhenFull = 1, wbNever = 2 };

// Read-ahead directions of the cache.
inline constexpr int32_t kDirectionNone = 0;
inline constexpr int32_t kDirectionForward = 1;
inline constexpr int32_t kDirectionBackward = 2;

inline constexpr int32_t kCommonHeaderSize = 54;
inline constexpr int32_t kBackupChunkSize = 65536;

// What the four files take from the table manager that owns them and from
// its session. The table manager is the only implementer; tests use a
// small one over a catalog table.
class TVODTableFileOwner {
 public:
  virtual ~TVODTableFileOwner() = default;

  // ----- the table
  virtual TVODBaseTable& Table() = 0;
  virtual std::u16string TableName();
  virtual std::u16string TableTypeName();
  // The internal name the files are named after.
  virtual std::u16string TableFileName();
  virtual bool TableEncrypted();
  virtual uint32_t TableCheckSum();
  virtual bool IsSystemTable();
  virtual bool IsTemporary();
  virtual bool IsTemporaryForSession();
  // The files live and die with one query's result in this process: a
  // temporary table in memory that only its own cursor reads, no other
  // session, backup or VERIFY sees, and no journal covers. A table a user
  // creates as temporary is not one, nor is a memory database's table.
  virtual bool IsScratchFile();
  // A working copy of ALTER TABLE, OPTIMIZE or REPAIR: its files are always
  // new, never whatever already stands under its name.
  virtual bool IsMaintenanceCopy();
  virtual bool IsReadOnly();
  // The table is being given a new check sum (no check-sum test on open).
  virtual bool UpdatingCheckSum() { return false; }
  // The table is open for REPAIR: the Writing flag does not stop an open.
  virtual bool Repairing() { return false; }
  // The table's lock state includes the exclusive lock.
  virtual bool ExclusivelyLocked() = 0;
  // The table is locked by a transaction.
  virtual bool TransactionLocked() { return false; }
  // No warning when a missing file is created.
  virtual bool SuppressCreateWarning() { return false; }

  // ----- the session and engine
  virtual int32_t CharacterSet() = 0;
  virtual const TVODDigest& SignatureDigest() = 0;
  virtual bool ValidateSignature(const TVODDigest& Digest);
  virtual const TVODDigest& EncryptionPasswordDigest() = 0;
  virtual std::u16string RowExtension() { return u".VODTbl"; }
  virtual std::u16string IndexExtension() { return u".VODIdx"; }
  virtual std::u16string BlobExtension() { return u".VODBlb"; }
  virtual std::u16string PublishExtension() { return u".VODPbl"; }
  virtual std::u16string CopyExtension() { return u".Old"; }
  virtual TVODFileManager& FileManager() = 0;
  // The folder of the table's files, ending in "/".
  virtual std::u16string TablePath() = 0;
  virtual TVODCompressionManager& CompressionManager() = 0;
  // The engine's time stamp only ever rises.
  virtual void SetEngineTimeStamp(int64_t Value) { (void)Value; }

  // ----- progress and log
  // False asks a whole-file pass to stop.
  virtual bool Progress(int32_t Percent) {
    (void)Percent;
    return true;
  }
  virtual void StatusMessage(const std::u16string& Text) { (void)Text; }
  virtual void LogMessage(const std::u16string& Text) = 0;
  // The "table file was not present" warning (category Warning, "Open Table").
  virtual void LogWarning(const std::u16string& Text) { (void)Text; }

  // ----- changes by others and durability
  // The cache miss's question: did another process change the table? When
  // it did, the owner has refreshed (its files' CheckForChanges) and the
  // caller starts its operation again.
  virtual bool CheckForChanges() { return false; }
  // The journal of the write group in progress, or null (temporary and
  // memory-only tables, or no group).
  virtual TVODJournal* Journal() { return nullptr; }
  // Rolls back the journals of dead writers of this database; true when
  // anything was put back.
  virtual bool RecoverHotJournals() { return false; }
  // Whether another session holds the table's write lock now: a Writing
  // flag it finds may be that writer's, between the two header writes of
  // its commit. Without one the flag was left by a writer that is gone.
  virtual bool WriterActive() { return false; }
  // A note for the engine's log about what recovery found.
  virtual void ReportRecovery(const std::u16string& Text) { LogMessage(Text); }

  // ----- errors the owner raises in its own words
  [[noreturn]] virtual void RaiseMetadataError(const std::u16string& Reason);   // 100
  [[noreturn]] virtual void RaiseRowDeletedError();                              // 1007
  [[noreturn]] virtual void RaiseBackupError(const std::u16string& Reason);     // 1300
  [[noreturn]] virtual void RaiseRestoreError(const std::u16string& Reason);    // 1301

  // ----- row values bound to row slots
  virtual void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                              bool Decompress);
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                               int32_t BlobCompression, int32_t& CompressedSize);
  virtual void EvaluateComputedColumns(TVODExprToken* Tokens, TVODRowValues& RowValues, TVODValue* ResultValue);
};


// One cached block. The image lives in BufferStream; the block's own header
// fields are parsed from it lazily (CheckLoad) and written back by Save
// just before the block is written.
class TVODTableFileBuffer {
 public:
  explicit TVODTableFileBuffer(TVODTableFileManager& Owner);
  virtual ~TVODTableFileBuffer();
  TVODTableFileBuffer(const TVODTableFileBuffer&) = delete;
  TVODTableFileBuffer& operator=(const TVODTableFileBuffer&) = delete;

  virtual int32_t GetHeaderSize() { return 4; }
  virtual void ReadData(TVODStream& Stream);
  virtual void WriteData(TVODStream& Stream);
  virtual void Assign(TVODTableFileBuffer& FromBuffer);
  virtual bool Compare(TVODTableFileBuffer& BufferToCompare);
  // Takes the next BufferSize bytes of the stream unless the buffer is in
  // use, modified or flagged by a write during the read.
  virtual void Read(TVODStream& Stream);
  // Saves the header fields, then appends the image to the stream.
  virtual void Write(TVODStream& Stream);
  virtual void Save(TVODMemoryStream& Stream);
  virtual void Load(TVODMemoryStream& Stream);
  virtual void Initialize();
  void CheckLoad();
  // Becomes a copy of block Number as stored (BufferSize bytes at Image),
  // its header fields parsed: a navigator's own block, not the cache's.
  void TakeImage(int32_t Number, const uint8_t* Image);

  TVODTableFileManager& TableFileManager() const { return *FManager; }
  TVODMemoryStream& BufferStream() { return FBufferStream; }
  int32_t HeaderSize() { return GetHeaderSize(); }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  int32_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  bool WriteFlag() const { return FWriteFlag; }
  void SetWriteFlag(bool Value) { FWriteFlag = Value; }
  bool ReadFlag() const { return FReadFlag; }
  void SetReadFlag(bool Value) { FReadFlag = Value; }
  bool LoadFlag() const { return FLoadFlag; }
  void SetLoadFlag(bool Value) { FLoadFlag = Value; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value) { FNumber = Value; }
  int32_t NextNumber() const { return FNextNumber; }
  void SetNextNumber(int32_t Value);

 private:
  friend class TVODTableFileManager;
  TVODTableFileManager* FManager;
  // Entered in its manager's lookup table, and the next block of the same
  // table slot.
  bool FInTable = false;
  TVODTableFileBuffer* FNextInSlot = nullptr;
  TVODMemoryStream FBufferStream;
  bool FModified = false;
  int32_t FUseCount = 0;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FLoadFlag = true;
  int32_t FNumber = 0;
  int32_t FNextNumber = 0;
  TVODTableFileBuffer* FNextBuffer = nullptr;
  TVODTableFileBuffer* FPrevBuffer = nullptr;
  // The manager's count of moves to the head when this block last made one.
  uint32_t FHeadStamp = 0;
};

// Borrows a block for one scope: PutBuffer on every path.
template <class BufferType>
class TVODBufferHold;

// Key values as index and constraint messages show them: each value's text
// form, joined by "," without blanks.
std::u16string KeyValuesToText(TVODValues& KeyValues);

class TVODTableFileManager {
 public:
  // Create: takes the owner; the header and cache start empty and closed.
  explicit TVODTableFileManager(TVODTableFileOwner& Owner);
  virtual ~TVODTableFileManager();
  TVODTableFileManager(const TVODTableFileManager&) = delete;
  TVODTableFileManager& operator=(const TVODTableFileManager&) = delete;

  // ----- what each file kind supplies
  virtual std::u16string GetDefaultExtension() = 0;
  virtual int32_t GetAvailableHeaderSize() = 0;
  virtual int32_t GetActualHeaderSize() { return kCommonHeaderSize; }
  virtual std::u16string GetBufferName() = 0;
  virtual std::unique_ptr<TVODTableFileBuffer> CreateBuffer() = 0;
  virtual int32_t GetMaxBuffers() = 0;
  virtual int32_t GetBufferSize() = 0;
  virtual int32_t GetBufferStreamSize() = 0;

  // ----- header
  virtual void CheckFull();
  virtual void ReadHeader(bool CheckIt);
  virtual void WriteHeader(bool FlushFile);
  // WriteHeader as a write group of this file alone, reaching its own commit
  // point (a header written at creation). Without it the journal would keep
  // the originals of a finished write, and the next open would roll it back.
  void WriteHeaderAlone(bool FlushFile);
  virtual void DiscardChanges();
  virtual void InitializeHeader();
  virtual void LoadHeader(TVODMemoryStream& Stream);
  virtual void CheckHeader();
  virtual void SaveHeader(TVODMemoryStream& Stream, bool Bump);
  virtual void AssignHeader(TVODTableFileManager& FromManager) { (void)FromManager; }
  virtual void IncUpdateCounter();
  virtual void IncNextNumber();
  virtual void FlushBuffers();
  [[noreturn]] virtual void RaiseCorrupt(const std::u16string& Message);
  // Logs a verify finding; never raises. Object names an object of the
  // table (an index) the finding is about, or is null.
  virtual void RaiseVerifyError(const std::u16string& Message, TVODConfigObject* Object, bool Repaired);
  virtual bool VerifyStructure(bool& FoundErrors, bool RepairErrors);
  virtual bool VerifyContents(bool& FoundErrors, bool RepairErrors) {
    (void)FoundErrors;
    (void)RepairErrors;
    return true;
  }

  // ----- the file
  virtual void CreateAndOpen();
  virtual void Open();
  virtual void Reopen();
  virtual bool CheckForChanges();
  virtual void Close();
  virtual void StartWriting();
  virtual void StartTransaction();
  virtual void Commit(bool FlushAfterCommit, bool AdjustBuffersAfterCommit);
  virtual void Rollback();
  void ResetWriteBehavior();
  // FoundErrors is set when this file has findings and left as it is
  // otherwise.
  virtual bool Verify(bool& FoundErrors, bool RepairErrors);
  virtual void Rename(const std::u16string& NewName);
  virtual void CreateBackupCopy(bool UseRename);
  virtual void RestoreBackupCopy(bool UseRename);
  virtual void DropBackupCopy();
  virtual void Drop();
  virtual void Empty();
  virtual bool Backup(TVODStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                      int32_t BackupCompression, bool WriteEmpty);
  virtual bool Restore(TVODStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                       int32_t BackupCompression);
  void ClearStatistics();

  // ----- durability (journal.h)
  // True when the next WriteHeader writes anything.
  bool HasPendingWrites() const;
  // Blocks of the write in progress that wait in the spill file, not in
  // the cache.
  int32_t SpilledBlocks() const;
  // How many queued blocks a long write holds before its older appended
  // ones spill; 0 (the default) takes it from the block size.
  void SetSpillBlocks(int32_t Value) { FSpillBlocks = Value; }
  // Gives the journal the original bytes of everything the next WriteHeader
  // overwrites or cuts: the header, each queued block that exists on disk,
  // and the file's size. Does not sync the journal.
  void JournalChanges(TVODJournal& Journal);
  // Only the first step of JournalChanges: the file's name and header.
  void JournalHeader(TVODJournal& Journal);
  // Makes the file's data durable (fdatasync); not for temporary tables.
  void SyncFile();
  // The journal holding originals of this file in its open group; kept by
  // the journal itself.
  TVODJournal* AttachedJournal() const { return FAttachedJournal; }
  void SetAttachedJournal(TVODJournal* Value) { FAttachedJournal = Value; }

  // ----- the cache
  TVODTableFileBuffer* GetBuffer(int32_t Number, bool ReadAhead, int32_t Direction, int32_t ReadAheadCount,
                                 bool& FoundChanges);
  void PutBuffer(TVODTableFileBuffer* Buffer);
  // For a caller that keeps its own copy of the blocks it reads (the index
  // manager's pages): copies block Number's BufferSize bytes into Out
  // without entering the block in the cache, so the budget holds each block
  // once. A block the cache holds (this session's changes, a spilled block)
  // is copied from there; any other is read from the file after the change
  // check of a miss. False, with nothing copied, when other sessions
  // changed the files (the owner has refreshed; the caller starts again).
  bool CopyBlock(int32_t Number, uint8_t* Out);
  // For a walk that reads every block of a file too large for its cache
  // in order, and changes none (a query's scan): copies into Out the
  // stored images of up to Count blocks from First on, read in one go
  // after the change check of a miss, without entering them in the cache,
  // which such a walk would only flush of what it holds for nothing. It
  // stops before the first block the cache holds (its copy may be newer),
  // one spilled, or one the file does not hold whole; the blocks copied (0:
  // block First itself is one of those, the caller borrows it), or -1 when
  // other sessions changed the files (the owner has refreshed; the caller
  // starts again). A copy stays the block's while ViewChanges and
  // CacheEntries stand; after a new entry only a block the cache does not
  // hold is.
  int32_t CopyUncachedRun(int32_t First, int32_t Count, std::vector<uint8_t>& Out);
  // Moves on whenever the file's blocks may no longer be the bytes a copy
  // read: a write of the file, a cut, its header read back (another
  // writer's changes, a rollback), the cache dropped, a block spilled.
  uint64_t ViewChanges() const { return FViewChanges; }
  // Moves on whenever a block enters the cache.
  uint64_t CacheEntries() const { return FCacheEntries; }
  // A block the caller is about to overwrite whole, in use as GetBuffer
  // gives it: one the cache lacks is taken without reading the file. Null
  // (FoundChanges set) as GetBuffer after other sessions' changes.
  TVODTableFileBuffer* GetBufferToOverwrite(int32_t Number, bool& FoundChanges);
  void FreeBuffers(bool ModifiedOnly);
  void AdjustBuffers(bool AfterBatch);
  // The free chain shared by every kind: Take gives the head (or appends),
  // re-initialized and in use; Give links a block in use at the head.
  TVODTableFileBuffer* TakeFreeBuffer();
  void GiveFreeBuffer(TVODTableFileBuffer& Buffer);
  int32_t GetNextFreeNumber() const { return FNextFreeNumber != 0 ? FNextFreeNumber : FNextNumber; }
  void SetNextFreeNumber(int32_t Value);

  // ----- state
  TVODTableFileOwner& TableManager() const { return *FOwner; }
  // The owner's IsScratchFile, as found when the header was initialized.
  bool ScratchFile() const { return FScratch; }
  const std::u16string& FileName() const { return FFileName; }
  const std::u16string& FileExtension() const { return FFileExtension; }
  TVODFileStream* FileStream() const { return FFileStream.get(); }
  bool IsOpen() const { return FFileStream != nullptr; }
  std::u16string Path() const;
  std::u16string FullFileName() const;
  std::u16string FullBackupCopyFileName() const;
  bool FileExists() const;
  // The file is there at all, empty or not.
  bool OnDisk() const;
  int32_t AvailableHeaderSize() { return GetAvailableHeaderSize(); }
  int32_t ActualHeaderSize() { return GetActualHeaderSize(); }
  int32_t BufferSize() { return GetBufferSize(); }
  int32_t BufferStreamSize() { return GetBufferStreamSize(); }
  std::u16string BufferName() { return GetBufferName(); }
  int32_t MaxReadAheadBuffers() const { return FBufferBucketCount / 4; }
  int32_t CharacterSet() const { return FCharacterSet; }

  uint32_t CheckSum() const { return FCheckSum; }
  const TVODDigest& SignatureDigest() const { return FSignatureDigest; }
  bool Encrypted() const { return FEncrypted; }
  const TVODDigest& PasswordDigest() const { return FPasswordDigest; }
  int32_t NextNumber() const { return FNextNumber; }
  // A count below one block (only a damaged header has one) is none.
  int32_t LastNumber() const { return std::max(FNextNumber, 1) - 1; }
  // The last block number the file on disk holds, held to the header's
  // count: what a pass that visits every block walks, since the count comes
  // from the file and may be damaged.
  int32_t LastNumberOnDisk();
  // The read-ahead from block Number for such a walk, which ends at Last.
  int32_t ReadAheadUpTo(int32_t Number, int32_t Last) const {
    return std::clamp(Last - Number + 1, 1, std::max(MaxReadAheadBuffers(), 1));
  }
  int32_t NextFreeNumber() const { return FNextFreeNumber; }
  int32_t UpdateCounter() const { return FUpdateCounter; }
  // What a reader that keeps what it read (a cursor's filters, a query's
  // result) compares to see the file changed: the header's counter, moved
  // on past every value it showed whenever changes in memory are thrown
  // away. Throwing them away reads the old header back, counter and all, so
  // the header's counter alone would tell a reader that saw the changes
  // that the file is still what it saw. It is never stored: other
  // sessions and processes see the file's changes by the header.
  int32_t ChangeCounter() const {
    return static_cast<int32_t>(static_cast<uint32_t>(FUpdateCounter) + FChangeCounterShift);
  }
  // Rollbacks so far in this process: a slot may hold the same number,
  // version and counter again after one, with other values.
  uint32_t Rollbacks() const { return FRollbacks; }
  bool Writing() const { return FWriting; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool Emptied() const { return FEmptied; }
  TVODWriteBehavior WriteBehavior() const { return FWriteBehavior; }
  void SetWriteBehavior(TVODWriteBehavior Value) { FWriteBehavior = Value; }

  int32_t BufferCount() const { return FBufferCount; }
  int32_t BufferBucketCount() const { return FBufferBucketCount; }
  int32_t WriteBufferCount() const { return FWriteBufferCount; }
  int32_t MaxWriteBufferCount() const { return FMaxWriteBufferCount; }
  TVODTableFileBuffer* FirstBuffer() const { return FFirstBuffer; }
  TVODTableFileBuffer* LastBuffer() const { return FLastBuffer; }
  // The cached buffer of a block, or null; no use, no LRU move.
  TVODTableFileBuffer* FindBuffer(int32_t Number) const;
  // The cached buffer of a block that GetBuffer would hand out as it
  // stands and PutBuffer take back with nothing to do (loaded, and no
  // change in it that its return would queue), counted and moved in the
  // list as GetBuffer's hit; else null, and the caller takes GetBuffer's
  // way. Only for a look that ends before the cache is used again: the
  // buffer is not held. A row read again from the cache paid a borrow and
  // a return, and a second search of the cache, for a copy of its bytes.
  TVODTableFileBuffer* PeekBuffer(int32_t Number);

  int64_t Hits() const { return FHits; }
  int64_t Misses() const { return FMisses; }
  int64_t Reads() const { return FReads; }
  int64_t BytesRead() const { return FBytesRead; }
  int64_t Writes() const { return FWrites; }
  int64_t BytesWritten() const { return FBytesWritten; }

 protected:
  // The findings of a block chain (BLOB values, published updates), one
  // wording for reads and verifies; Start is the chain's first block.
  std::u16string ChainTotalSizeText(int64_t Total, int32_t Start);
  std::u16string ChainBlockSizeText(int32_t Number, int64_t Size, int32_t Start);
  std::u16string ChainBlockTypeText(int32_t Number, int32_t Type, int32_t Start);
  std::u16string NextPointerText(int32_t Next);
  std::u16string RecursivePointerText(int32_t Next);

  // Header image with the update counter bumped (or not), sized to
  // ActualHeaderSize.
  void BuildHeader(bool Bump);
  void WriteHeaderImage();
  void KeyStreams();
  // Opens the file's stream; raises what the file layer raises.
  void OpenFileStream(bool Exclusive, bool ReadOnly);
  void CloseFileStream() { FFileStream.reset(); }
  // The journal, when this file is journaled: not for temporary tables.
  TVODJournal* ActiveJournal();
  // Journals bytes Offset .. Offset + Count before they are overwritten;
  // Replacement: the bytes the write puts there (only what they change is
  // saved).
  void ProtectRange(int64_t Offset, int64_t Count, const uint8_t* Replacement = nullptr);
  // True when the run's bytes are those JournalChanges compared with the
  // file in the journal's current group: nothing of them is left to save.
  bool RunVetted(int64_t Offset, int64_t Bytes, const uint8_t* Data);
  // Journals everything past NewSize before the file is cut to it.
  void ProtectCut(int64_t NewSize);
  void CutFile(int64_t NewSize);
  bool TemporaryFile();

  void SetWriting(bool Value) { FWriting = Value; }
  void SetNextNumber(int32_t Value) { FNextNumber = Value; }
  void SetNextFreeNumberRaw(int32_t Value) { FNextFreeNumber = Value; }

  TVODMemoryStream& HeaderStream() { return FHeaderStream; }

 private:
  void InitializeBuffers();
  // JournalHeader's work; false when the file has nothing for Journal.
  // Size: the file's size at its first touch.
  bool JournalHeader(TVODJournal& Journal, int64_t& Size);
  TVODTableFileBuffer* ReadBuffers(int32_t Number, int32_t Count, int32_t Direction);
  // Reads Count blocks from First into Out (decrypted); the bytes read, of
  // which a short read outside the table's locks is damage.
  int32_t ReadBlocks(int32_t First, int32_t Count, uint8_t* Out);
  TVODTableFileBuffer* GetFreeBuffer(int32_t Number);
  TVODTableFileBuffer* AddBuffer(int32_t Number);
  TVODTableFileBuffer* EjectBuffer(int32_t Number);
  void BucketInsert(TVODTableFileBuffer& Buffer);
  void BucketRemove(TVODTableFileBuffer& Buffer, const char16_t* Message);
  void LinkAtHead(TVODTableFileBuffer& Buffer);
  void Unlink(TVODTableFileBuffer& Buffer);
  void MoveToHead(TVODTableFileBuffer& Buffer);
  // A hit of the cache, as GetBuffer and PeekBuffer count and place it.
  void NoteHit(TVODTableFileBuffer& Buffer);
  // Out of the LRU list and the lookup table, owned by the caller.
  std::unique_ptr<TVODTableFileBuffer> DetachBuffer(TVODTableFileBuffer* Buffer);
  void DestroyBuffer(TVODTableFileBuffer* Buffer);
  void KeepSpareBuffer();
  void QueueForWrite(TVODTableFileBuffer& Buffer);
  // The queued buffers in ascending order; under wbWhenFull rebuilt from
  // the cache (every buffer with WriteFlag). The list is the manager's own
  // (the queue itself, sorted in place, or a kept vector), valid until the
  // queue next changes: a copy per call was two allocations of every commit.
  std::vector<TVODTableFileBuffer*>& PendingWriteList(bool IncludeInUse);

  // A long write (a transaction or batch, which writes nothing before its
  // end) would otherwise hold every block it appends in memory. Once the
  // queue is long, the older appended blocks go to a private spill file in
  // the user's temporary folder and are read back from there when wanted;
  // the table file itself is still written only at the end, so what the
  // journal guarantees is unchanged. Only blocks past the file's end
  // spill: they need no original in the journal.
  void SpillAppended();
  int32_t SpillThreshold();
  // Writes the blocks (sorted here) to the spill file, made on first use.
  void WriteToSpill(std::vector<TVODTableFileBuffer*>& Out, int32_t Base);
  bool IsSpilled(int32_t Number) const { return FSpillFile != nullptr && FSpilled.Contains(Number); }
  // Reads a spilled block into a fresh buffer, clean: the spill file keeps
  // it should the cache eject it again.
  TVODTableFileBuffer* LoadSpilled(int32_t Number);
  // Writes the spilled blocks into the file (cached copies, written after,
  // are newer) and forgets them.
  void WriteSpilled();
  void DropSpill();
  void CopyFile(TVODFileStream& From, TVODFileStream& To);
  // Whether the header on disk is, byte for byte, the one this file last
  // read or wrote, looked at without a read where the platform lets it.
  bool HeaderUnchangedOnDisk();
  // Reads the header back and drops the cached blocks, throwing away what
  // this session changed in memory; when anything was, the change counter
  // moves on past Shown, the value it had before.
  void DropChanges(int32_t Shown, bool HadChanges);

  TVODTableFileOwner* FOwner;
  std::u16string FFileName;
  std::u16string FFileExtension;
  std::unique_ptr<TVODFileStream> FFileStream;
  TVODMemoryStream FHeaderStream;
  // The header's bytes as last read from or written to disk (encrypted, if
  // the table is); empty when the header in memory was made afresh.
  std::vector<uint8_t> FDiskHeader;
  int32_t FCharacterSet;

  uint32_t FCheckSum = 0;
  TVODDigest FSignatureDigest;
  int32_t FHeaderCharacterSet = 0;
  bool FEncrypted = false;
  TVODDigest FPasswordDigest;
  int32_t FNextNumber = 1;
  int32_t FNextFreeNumber = 0;
  int32_t FUpdateCounter = 0;
  uint32_t FRollbacks = 0;
  uint64_t FViewChanges = 0;
  uint64_t FCacheEntries = 0;
  // ChangeCounter less the header's counter.
  uint32_t FChangeCounterShift = 0;
  bool FWriting = false;

  TVODMemoryStream FReadStream;
  int32_t FReadBufferStart = 0;
  int32_t FReadBufferEnd = 0;
  TVODMemoryStream FWriteStream;
  // One block kept from the last Empty for the next block the table adds.
  std::unique_ptr<TVODTableFileBuffer> FSpareBuffer;
  TVODTableFileBuffer* FFirstBuffer = nullptr;
  TVODTableFileBuffer* FLastBuffer = nullptr;
  int32_t FBufferCount = 0;
  // The cache's capacity in blocks (the read-ahead and ejection limits
  // follow it).
  int32_t FBufferBucketCount = 0;
  // Block number -> cached block: a power-of-two table of chains through
  // the blocks themselves, grown to keep them short. A block lands in the
  // slot of its own number masked, so blocks walked in order visit the
  // table in order.
  // A slot keeps its first block's number and its chain's length, so a
  // look-up of a block that is not there (every block a read-ahead passes)
  // mostly ends in the table without touching a block, which costs a
  // cache miss each.
  struct TBufferSlot {
    TVODTableFileBuffer* Head = nullptr;
    int32_t HeadNumber = 0;
    int32_t Count = 0;
  };
  std::vector<TBufferSlot> FBufferSlots;
  size_t FBufferSlotsUsed = 0;
  void GrowBufferSlots(size_t MinimumSlots);
  void FitBufferSlots();
  void RehashBufferSlots(size_t Size);
  TBufferSlot& SlotOf(int32_t Number) {
    return FBufferSlots[static_cast<uint32_t>(Number) & (FBufferSlots.size() - 1)];
  }
  void LinkInSlot(TVODTableFileBuffer& Buffer);
  template <class Step>
  void ForEachCachedBuffer(Step&& Each) const {
    for (const TBufferSlot& S : FBufferSlots)
      for (TVODTableFileBuffer* B = S.Head; B != nullptr; B = B->FNextInSlot) Each(B);
  }
  // Blocks put at the head of the LRU list so far (wrapping).
  uint32_t FHeadMoves = 0;
  int32_t FWriteBufferCount = 0;
  int32_t FMaxWriteBufferCount = 0;
  std::vector<TVODTableFileBuffer*> FBuffersToWrite;
  // PendingWriteList's list under wbWhenFull, its room kept.
  std::vector<TVODTableFileBuffer*> FWhenFullList;
  TVODWriteBehavior FWriteBehavior = wbNormal;
  std::unique_ptr<TVODFileStream> FSpillFile;
  // Block numbers in the spill file; block FSpillBase + i lies at i blocks.
  TVODRowRuns FSpilled;
  int32_t FSpillBase = 0;
  // The queue length at which the next spill is tried (0: not yet set).
  int32_t FSpillAt = 0;
  int32_t FSpillBlocks = 0;
  // Buffers of spilled blocks, kept for the next appends.
  std::vector<std::unique_ptr<TVODTableFileBuffer>> FSpilledBuffers;

  int64_t FHits = 0;
  int64_t FMisses = 0;
  int64_t FReads = 0;
  int64_t FBytesRead = 0;
  int64_t FWrites = 0;
  int64_t FBytesWritten = 0;

  bool FModified = false;
  bool FEmptied = false;
  bool FScratch = false;
  TVODJournal* FAttachedJournal = nullptr;
  // JournalChanges saved every original the next WriteHeader overwrites
  // (a write group's first pass); that WriteHeader need not walk again.
  bool FChangesJournaled = false;
  // The runs JournalChanges put together and had the journal compare with
  // the file, and the group they belong to: a flush writing the same bytes
  // in that group has nothing more to save, and is spared comparing again.
  struct TVettedRun {
    int64_t Offset = 0;
    // Where its bytes lie in FVettedImage, and how many.
    size_t At = 0;
    size_t Bytes = 0;
  };
  std::vector<TVettedRun> FVettedRuns;
  std::vector<uint8_t> FVettedImage;
  uint64_t FVettedGroup = 0;
  // The file's size when they were put together: bytes at or past it are
  // appended (or were saved whole when the file was cut).
  int64_t FVettedSize = 0;
};

// Borrows a block from a cache for one scope.
template <class BufferType>
class TVODBufferHold {
 public:
  TVODBufferHold(TVODTableFileManager& Manager, BufferType* Buffer) : FManager(&Manager), FBuffer(Buffer) {}
  ~TVODBufferHold() { Release(); }
  TVODBufferHold(const TVODBufferHold&) = delete;
  TVODBufferHold& operator=(const TVODBufferHold&) = delete;

  BufferType* get() const { return FBuffer; }
  BufferType* operator->() const { return FBuffer; }
  explicit operator bool() const { return FBuffer != nullptr; }
  void Reset(BufferType* Buffer) {
    Release();
    FBuffer = Buffer;
  }
  void Release() {
    if (FBuffer != nullptr) FManager->PutBuffer(FBuffer);
    FBuffer = nullptr;
  }
  // The cache dropped every buffer (another process changed the file):
  // nothing is left to give back.
  void Forget() { FBuffer = nullptr; }

 private:
  TVODTableFileManager* FManager;
  BufferType* FBuffer;
};
