#pragma once

// The rollback journal. The table files have no journal of their own, so a
// crash inside a write that spans several blocks or files would leave half a
// commit. Each writing session keeps one journal in the database folder,
// "Session" + lock slot + ".VODJnl", and the file layer keeps this order for
// every write group (the writes of one commit, batch flush or lone row
// write):
//
//   1. before a byte of an existing file is overwritten or cut, its original
//      goes to the journal (each range once per group; bytes appended past
//      the file's size at first touch need no copy), together with that size;
//   2. the journal is synced before the first file write that needs it;
//   3. the files are written, and each touched file is synced once;
//   4. the journal's header is cleared and synced: this is the commit
//      point. (The file keeps its size, so that sync and the next group's
//      need no file-system log commit; a closing session empties it.)
//
// The touched files of step 3 are synced together, the commit waiting for
// the last of them, not for each in turn: every file's write-back is started
// first, then the syncs wait on transfers already under way.
//
// Unflushed groups keep the same order without syncs (safe against a killed
// process, not against a power cut).
//
// Several writers share a folder. A journal belongs to a live writer while
// its owner byte in the database lock file is held (lock_layout.h): the
// session takes it before its first group reaches the file and keeps it
// until it closes, and it takes it only after any group its slot's earlier
// holder left was put back. A non-empty journal whose owner byte is free is
// hot. Hot journals are put back under the database's recovery byte by
// whoever meets them first: the database's open, any session taking a
// table's (or the database's) transaction or exclusive lock, and any reader
// whose table header shows another writer's unfinished change. A writer
// cannot have touched a table whose transaction lock another session held,
// so a writer that takes that lock after a dead writer let it go finds the
// journal, and puts it back, before it reads or writes the table.
//
// Format (ours; the table files are unchanged): a 40-byte group header,
// then the group's records.
//   header: u32 magic "VJG1", u16 version 1, u16 header size 40, u32 the
//     journal's slot, u32 database tie (CRC-32 of the folder's name in
//     capitals), u64 bytes of records the header covers, u32 their count,
//     u32 CRC-32 of those bytes, u32 "VJGF" on the group's first header (0
//     on later ones), u32 CRC-32 of the 36 bytes before;
//   record type 1 names a file: u16 count, the UTF-16 name inside the
//     database folder, i64 its size at first touch;
//   record type 2 holds original bytes: u16 file index in order of the
//     type-1 records, i64 offset, u32 count, the bytes.
// Each sync appends the new records first and then rewrites the header, so
// the header only ever covers records that are whole. A reader applies the
// group whole or not at all: a header that does not check, covers more
// bytes than are there, or names anything but a table file of its own
// folder within the sizes such a file can have, makes the journal damaged;
// it is copied aside (journal name + ".Bad"), emptied, reported in the
// engine's log and raised as error 600, and nothing of it is written.
// Records missing or failing their check under a group's first header are
// a first sync cut short by a power cut, before any table byte was
// written: that journal is set aside and reported the same way, but not
// raised, as there is nothing to put back. The only unchecked journal
// taken as harmless without a word is one whose header was never written
// (a writer killed during its first append, or a cleared one): no table
// byte can have followed it.
//
// A journal damaged after its table writes had begun (outside what a kill
// or a power cut can do to a synced file, but a disk can) leaves part of
// its group in the tables. Before one is emptied, the records that can
// still be read tell which of its files no longer hold the originals it
// kept: each such file gets the Writing flag in its header, as a write
// cut short leaves it, so that no session of any process opens its table
// but a repair (error 100, "A write operation did not complete and a
// repair is required"), and the journal's report names the files and asks
// for a repair or a backup. A first sync cut short changed no file, so
// nothing is marked and it stays unraised. What the damage left
// unreadable (a journal zeroed, its later files cut off) is found only by
// the flag of a file caught in mid-write.
//
// Not thread-safe: one session's thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/file_manager.h"
#include "engine/foundation/file_sync.h"
#include "engine/foundation/uncleared_bytes.h"

class TVODDigest;
class TVODLockManager;
class TVODTableFileManager;

struct TVODJournalOptions {
  // The database's lock manager: its file holds the journal owner and
  // recovery bytes. Null: the folder has no other writer (single-process
  // tests and tools), a slot's leftover group is put back when its journal
  // opens and recovery takes no lock.
  TVODLockManager* Locks = nullptr;
  // The extensions of the files a journal of this folder may name; empty:
  // the engine's defaults (".VODTbl", ".VODIdx", ".VODBlb", ".VODPbl").
  std::vector<std::u16string> Extensions;
  // Where a journal set aside is reported (the engine's log).
  std::function<void(const std::u16string&)> Report;
  // The key of the tables' enciphered headers (the session's encryption
  // password digest): a table file a journal set aside had begun to
  // change is marked in its header, enciphered or not. Null: only headers
  // in the clear are marked.
  const TVODDigest* PasswordDigest = nullptr;
};

class TVODJournal {
 public:
  // Opens (or creates) the session's journal. Without a lock manager, a
  // journal left non-empty by an earlier owner of the slot is rolled back
  // here; with one, the owner runs RecoverDeadWriters before it reads.
  TVODJournal(TVODFileManager& FileManager, const std::u16string& DatabasePath, int32_t SessionSlot,
              TVODJournalOptions Options = {});
  ~TVODJournal();
  TVODJournal(const TVODJournal&) = delete;
  TVODJournal& operator=(const TVODJournal&) = delete;

  static std::u16string JournalFileName(const std::u16string& DatabasePath, int32_t SessionSlot);

  // Flushed groups sync (the default); unflushed ones only keep the order.
  bool Flushed() const { return FFlushed; }
  void SetFlushed(bool Value) { FFlushed = Value; }

  // Whether the file's group belongs in this journal: a file of the journal's
  // own folder and file layer. Others (session tables, the information
  // schema's) are written without it.
  bool Covers(const TVODTableFileManager& File) const;
  // The same, with the file's folder as its caller has just put it together.
  bool Covers(const TVODTableFileManager& File, const std::u16string& FilePath) const;

  // Saves the original of bytes Offset .. Offset + Count of a table file
  // before they change (what lies past the file's size at first touch is
  // skipped). The file stays attached until the commit point, rollback, or
  // its Close, which detaches it (syncing it in a flushed group). FileSize:
  // the file's size as its caller has just asked it, under the stream's
  // lock it still holds; -1 has the journal ask when it first meets the
  // file. Current: the range as the file holds it now, where the caller
  // sees it in a view of the file (its shared head), taken instead of a
  // read. FullName: the file's full name where its caller has it at hand
  // (putting it together goes through the database's path); null, the
  // journal asks the file when it first meets it. Replacement: the bytes
  // that will be written over the range, where the caller has them; then
  // only the stretches that differ from the original are saved, and what
  // is left out still holds its original until a later call saves it (a
  // write of those bytes leaves them as they were). Every write of the
  // range must then go through a call that names its bytes, or through
  // one without them, which saves whatever is not saved yet.
  void SaveOriginal(TVODTableFileManager& File, int64_t Offset, int64_t Count, int64_t FileSize = -1,
                    const uint8_t* Current = nullptr, const std::u16string* FullName = nullptr,
                    const uint8_t* Replacement = nullptr);
  void Detach(TVODTableFileManager& File);

  // Syncs what was saved since the last sync; files are written after it.
  void Sync();
  // True when something saved has not been synced yet.
  bool NeedsSync() const { return FUnsynced; }
  // The commit point: syncs every touched file, then empties the journal.
  void Commit();
  // Puts the originals back into the touched files, syncs them and empties
  // the journal. It works from the group's copy in memory, so a journal
  // file that failed to write or sync does not stop it. On failure the
  // journal file stays as it is (hot for the next recovery) and the error
  // is raised.
  void Rollback();
  // True while the group has saved anything.
  bool Active() const { return !FFiles.empty(); }
  // Moves on whenever a group ends (its commit point or its rollback): what
  // a file learnt while journaling one group holds only within it.
  uint64_t GroupSerial() const { return FGroupSerial; }
  // True while a TVODWriteGroup commits through this journal. A file that
  // writes outside one (its header at creation, a cache full of an
  // exclusive table's changes, its close) is a group of its own and reaches
  // the commit point itself; otherwise the journal would keep its originals
  // and the next open would roll the finished write back.
  bool InGroup() const { return FInGroup; }
  void SetInGroup(bool Value) { FInGroup = Value; }

  // Puts back every hot journal of the folder under the recovery byte
  // (this slot's own too, until this journal has taken its owner byte).
  // True when any group was put back. A damaged journal is set aside and
  // raised as error 600 once the others are done. Without a lock manager,
  // nothing.
  bool RecoverDeadWriters();

  // Recovers one journal file whose writer is gone, taking no lock: for a
  // folder nobody else writes (tests, tools). True when it held a group; a
  // damaged one is set aside and raised as error 600.
  static bool RecoverFile(TVODFileManager& FileManager, const std::u16string& JournalFile,
                          const TVODJournalOptions& Options = {});
  // RecoverDeadWriters through a bare lock file, for tests whose writers
  // hold no lock manager: liveness by the journal owner bytes alone.
  static bool RecoverHotJournals(TVODFileManager& FileManager, const std::u16string& DatabasePath,
                                 TVODFileStream& LockFile, const TVODJournalOptions& Options = {});

 private:
  struct TouchedFile {
    std::u16string Name;
    int64_t Size = 0;
    TVODTableFileManager* File = nullptr;
    // Saved ranges (offset, end), in order and kept merged: mostly
    // appended, as a file's runs are journaled in rising order.
    std::vector<std::pair<int64_t, int64_t>> Saved;
  };
  TouchedFile& Touch(TVODTableFileManager& File, uint16_t& Index, int64_t FileSize, const std::u16string* FullName);
  void SaveRange(TouchedFile& T, uint16_t Index, TVODFileStream& Stream, int64_t Offset, int64_t Count,
                 const uint8_t* Current, const uint8_t* Replacement);
  // SaveRange for bytes whose replacement is known: saves only what differs.
  void SaveChanged(TouchedFile& T, uint16_t Index, TVODFileStream& Stream, int64_t Offset, int64_t End,
                   const uint8_t* Current, const uint8_t* Replacement);
  // Appends one record of originals (Count bytes at Data) for Pos.
  void AppendOriginal(TouchedFile& T, uint16_t Index, int64_t Pos, const uint8_t* Data, int64_t Count);
  static void MarkSaved(TouchedFile& T, int64_t Start, int64_t End);
  void DetachAll();
  // Detaches every file and ends the group's list of them.
  void EndFiles();
  // Raises the write error once a write of the journal failed.
  void CheckWritable() const;
  void AppendRecord(const std::vector<uint8_t>& Record);
  void WritePending();
  // Takes the owner byte before the first group reaches the file.
  void Claim();
  void Invalidate();

  TVODFileManager* FFileManager;
  std::u16string FFileName;
  std::u16string FFolder;
  int32_t FSlot;
  TVODJournalOptions FOptions;
  std::unique_ptr<TVODFileStream> FStream;
  // Originals read for comparing with their replacement, kept for reuse.
  TUnclearedBytes FCompare;
  // The group's records, for its own rollback and for the file.
  TUnclearedBytes FImage;
  // How much of FImage the file's header covers: records are appended in
  // memory and written together by Sync, which every caller runs before it
  // overwrites a byte the records protect.
  size_t FImageWritten = 0;
  uint32_t FRecordCount = 0;
  // CRC-32 of the records the file's header covers (kCRC32Start: none).
  uint32_t FWrittenCrc = 0xFFFFFFFFu;
  // The file holds something: a group, or a write that failed part way.
  bool FFileUsed = false;
  // A record failed to reach the file: nothing more is appended behind it
  // (the header still covers a whole prefix) until the journal is emptied.
  bool FBroken = false;
  uint64_t FGroupSerial = 0;
  bool FClaimed = false;
  bool FFlushed = true;
  bool FUnsynced = false;
  bool FInGroup = false;
  std::vector<TouchedFile> FFiles;
  // Saved lists of files of ended groups, emptied and kept for their room:
  // a commit whose runs are compared saves dozens of stretches a file, and
  // each list grew from nothing at every group.
  std::vector<std::vector<std::pair<int64_t, int64_t>>> FSpareSaved;
  // The commit point's syncs of the touched files, kept for the session.
  TVODFileSyncLanes FSyncLanes;
  // The folder's journals, listed again only when its names may have
  // changed: dead writers are looked for before every transaction.
  std::unique_ptr<TVODFolderNames> FJournalNames;
};

// The order of one write group over several files: journal them all, one
// journal sync, write them all, then the commit point. On failure the group
// is rolled back from the journal and every file's changes are dropped, so
// the disk and the caches hold the last committed state; the error is
// raised again.
class TVODWriteGroup {
 public:
  // Journal may be null (temporary tables): the files are then written
  // without one.
  TVODWriteGroup(TVODJournal* Journal, bool Flushed);
  void Add(TVODTableFileManager& File);
  void Commit();

 private:
  // The files in the order added. A table's own group (every batch and
  // commit of one table) holds at most its four files, kept in place; a
  // transaction's group over many tables moves them all to FMore. A vector
  // from the start cost every commit two allocations.
  std::span<TVODTableFileManager* const> Files() const {
    return FMore.empty() ? std::span<TVODTableFileManager* const>(FInline.data(), FInlineCount)
                         : std::span<TVODTableFileManager* const>(FMore);
  }
  static constexpr size_t kInlineFiles = 4;
  TVODJournal* FJournal;
  bool FFlushed;
  std::array<TVODTableFileManager*, kInlineFiles> FInline{};
  size_t FInlineCount = 0;
  std::vector<TVODTableFileManager*> FMore;
};
