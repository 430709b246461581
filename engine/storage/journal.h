#pragma once

// The rollback journal. The table files have no journal of their own, so a
// crash inside a write that spans several blocks or files would leave half a
// commit. Each writing session keeps one journal in the database folder,
// "Session" + lock slot + ".VODJnl", and the file layer keeps this order for
// every write group (the writes of one commit, batch flush, lone row write
// or catalog rewrite):
//
//   1. before a byte of an existing file is overwritten or cut, its original
//      goes to the journal (each range once per group; bytes appended past
//      the file's size at first touch need no copy), together with that size;
//   2. the journal is synced before the first file write that needs it;
//   3. the files are written, and each touched file is synced once;
//   4. the journal is emptied and synced: this is the commit point.
//
// Unflushed groups keep the same order without syncs (safe against a killed
// process, not against a power cut).
//
// A journal is hot when its owner is gone: its slot byte in the database
// lock file is free (the owner's open-file-description locks died with it).
// Recovery takes that byte, writes the originals back, cuts every file to
// its size at first touch, syncs, empties the journal, and lets the byte go.
// It must run before anyone reads or writes over what the dead writer left.
//
// Format (ours; the table files are unchanged): a sequence of records, each
//   u32 magic "VJNL", u8 type, payload, u32 CRC-32 of type and payload;
// type 1 names a file (u16 count, UTF-16 full file name, i64 size at first
// touch), type 2 holds original bytes (u16 file index in order of type-1
// records, i64 offset, i32 count, the bytes). A reader stops at the first
// record that does not check: a torn tail belongs to a group whose files
// were not yet written.
//
// Not thread-safe: one session's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/file_manager.h"

class TVODTableFileManager;

class TVODJournal {
 public:
  // Opens (or creates) the session's journal; a journal left non-empty by
  // an earlier owner of the slot is rolled back first. The caller holds the
  // slot.
  TVODJournal(TVODFileManager& FileManager, const std::u16string& DatabasePath, int32_t SessionSlot);
  ~TVODJournal();
  TVODJournal(const TVODJournal&) = delete;
  TVODJournal& operator=(const TVODJournal&) = delete;

  static std::u16string JournalFileName(const std::u16string& DatabasePath, int32_t SessionSlot);

  // Flushed groups sync (the default); unflushed ones only keep the order.
  bool Flushed() const { return FFlushed; }
  void SetFlushed(bool Value) { FFlushed = Value; }

  // Saves the original of bytes Offset .. Offset + Count of a table file
  // before they change (what lies past the file's size at first touch is
  // skipped). The file stays attached until the commit point, rollback, or
  // its Close, which detaches it (syncing it in a flushed group).
  void SaveOriginal(TVODTableFileManager& File, int64_t Offset, int64_t Count);
  void Detach(TVODTableFileManager& File);

  // The same for any other file of the database (catalog and configuration
  // rewrites): the journal is synced before this returns. The caller keeps
  // the stream open until Commit or Rollback and writes and syncs the file
  // itself before Commit.
  void SaveOriginal(TVODFileStream& File, int64_t Offset, int64_t Count);
  // A group begins with its first saved original; nothing to do here.
  void Begin() {}
  // The lock file whose slot bytes tell live writers from dead ones, for
  // Pending and Recover.
  void SetLockFile(TVODFileStream* Value) { FLockFile = Value; }
  // Whether a dead writer's journal in this database awaits recovery: a
  // non-empty journal whose slot byte is free.
  bool Pending();
  // Recovers those journals; true when anything was put back.
  bool Recover();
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
  // True while a TVODWriteGroup commits through this journal. A file that
  // writes outside one (its header at creation, a cache full of an
  // exclusive table's changes, its close) is a group of its own and reaches
  // the commit point itself; otherwise the journal would keep its originals
  // and the next open would roll the finished write back.
  bool InGroup() const { return FInGroup; }
  void SetInGroup(bool Value) { FInGroup = Value; }

  // Recovers a journal file whose owner is gone; true when it held a group.
  static bool RecoverFile(TVODFileManager& FileManager, const std::u16string& JournalFile);
  // Recovers every journal of the database folder whose slot byte in the
  // lock file can be taken (the byte is released again afterwards). True
  // when any was rolled back.
  static bool RecoverHotJournals(TVODFileManager& FileManager, const std::u16string& DatabasePath,
                                 TVODFileStream& LockFile);

 private:
  struct TouchedFile {
    std::u16string Name;
    int64_t Size = 0;
    TVODTableFileManager* File = nullptr;
    // A plain stream the caller keeps open (not a table file).
    TVODFileStream* Stream = nullptr;
    // Saved ranges: offset -> end, kept merged.
    std::map<int64_t, int64_t> Saved;
  };
  TouchedFile& Touch(TVODTableFileManager* File, TVODFileStream& Stream, const std::u16string& Name,
                     uint16_t& Index);
  void SaveRange(TouchedFile& T, uint16_t Index, TVODFileStream& Stream, int64_t Offset, int64_t Count);
  // Slots of non-empty journals other than this one's own.
  static bool HotJournal(TVODFileManager& FileManager, const std::u16string& Folder, const std::u16string& Name,
                         TVODFileStream& LockFile, bool Recover, bool& Recovered);
  void DetachAll();
  void AppendRecord(uint8_t Type, const std::vector<uint8_t>& Payload);
  void WritePending();
  void Invalidate();
  static void Apply(TVODFileManager& FileManager, const std::vector<uint8_t>& Journal);

  TVODFileManager* FFileManager;
  std::u16string FFileName;
  std::u16string FFolder;
  TVODFileStream* FLockFile = nullptr;
  std::unique_ptr<TVODFileStream> FStream;
  int64_t FLength = 0;
  // What this group wrote to the journal file, for its own rollback.
  std::vector<uint8_t> FImage;
  // How much of FImage is in the file: records are appended in memory and
  // written together by Sync, which every caller runs before it overwrites
  // a byte the records protect.
  size_t FImageWritten = 0;
  // A record failed to reach the file: nothing more is appended behind it
  // (the file keeps a valid prefix) until the journal is emptied.
  bool FBroken = false;
  bool FFlushed = true;
  bool FUnsynced = false;
  bool FInGroup = false;
  std::vector<TouchedFile> FFiles;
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
  TVODJournal* FJournal;
  bool FFlushed;
  std::vector<TVODTableFileManager*> FFiles;
};
