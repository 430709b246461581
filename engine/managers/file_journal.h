#pragma once

// The rollback journal of a configuration or catalog rewrite. One journal
// file per writing session, named after its slot in the lock file that
// guards the folder: Folder + Prefix + slot + ".VODJnl" (the configuration
// uses its ConfigName, "VODConfig7.VODJnl", a catalog its CatalogName, so
// neither ever meets a table journal, "Session7.VODJnl", in a shared
// folder).
//
// A group keeps, for every range it saves, the file's name, its size at
// first touch and the original bytes. The journal file is rewritten whole
// and synced on every save: [magic "VFJ1"][u32 payload size][payload]
// [u32 CRC-32 of the payload]. A file whose framing or CRC does not check
// is a journal torn before its sync, so its group never wrote a byte of
// any file: it is dropped, not applied. An empty file is an idle journal;
// emptying it (and syncing) is the commit point.
//
// A journal is hot when it is not empty and its owner byte in the lock
// file is free (lock_layout.h): its writer is gone. A session takes its
// owner byte before its first group and keeps it until it closes, after
// its slot's earlier holder's group (if any) was put back; the slot byte
// itself cannot tell, as a new session holds it before it has looked.
// Recovery writes the originals back, cuts each file to its first-touch
// size, syncs and empties the journal. Callers (the configuration object
// manager) recover while holding the object's transaction and write locks.
//
// A journal only ever writes into the files its owner names (SetFiles),
// found in its own folder by name: a group naming anything else, or sizes
// and ranges no such file can have, is refused whole. The refused journal
// is copied aside (journal name + ".Bad"), emptied, reported and raised as
// error 600; nothing of it is written.
//
// Not thread-safe: one session's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/managers/base/rollback_journal.h"

class TVODFileManager;
class TVODFolderNames;
class TVODLockManager;

class TVODFileJournal : public TVODRollbackJournal {
 public:
  // Folder ends with a separator or is empty (files kept by name alone).
  // The lock manager tells the session's slot and gives the lock file whose
  // slot bytes say which writers are alive; it must be open before the
  // journal is used.
  TVODFileJournal(TVODFileManager* FileManager, std::u16string Folder, std::u16string Prefix,
                  TVODLockManager* LockManager);
  ~TVODFileJournal() override;
  TVODFileJournal(const TVODFileJournal&) = delete;
  TVODFileJournal& operator=(const TVODFileJournal&) = delete;

  std::u16string JournalFileName(int32_t Slot) const;
  // The names (inside the folder) of the files a group may put back.
  void SetFiles(std::vector<std::u16string> Names) { FFiles = std::move(Names); }
  // Where a refused journal is reported (the engine's log).
  std::function<void(const std::u16string&)> Report;

  void Begin() override;
  void SaveOriginal(TVODFileStream& File, int64_t Offset, int64_t Count) override;
  void Commit() override;
  void Rollback() override;
  bool Pending() override;
  bool Recover() override;

 private:
  struct Original {
    std::u16string FileName;
    int64_t Size = 0;
    int64_t Offset = 0;
    std::string Bytes;
  };
  // Slots whose journal is not empty and whose writer is gone, own slot
  // first (a journal of ours that no group of ours is using was left by an
  // earlier owner of the slot).
  std::vector<int32_t> HotSlots();
  bool SlotFree(int32_t Slot);
  // Our own journal is known to be empty: nobody but this session writes
  // it while the lock manager stays open with our slot, and we emptied it
  // or found it empty since. Saves a look at it before every read.
  bool OwnKnownEmpty() const;
  void NoteOwnEmpty(bool Empty);
  void WriteImage();
  void Empty(const std::u16string& Name);
  // Puts back a checked group; names are those of SetFiles, in the folder.
  void Apply(const std::vector<Original>& Originals);
  // Reads a journal file; false when it is empty or torn.
  bool ReadImage(const std::u16string& Name, std::vector<Original>& Originals);
  // Why a group read whole may not be applied; empty when it may.
  std::u16string Refusal(const std::vector<Original>& Originals);
  // The file a recorded name stands for, or empty.
  std::u16string OwnFile(const std::u16string& Recorded) const;
  // Copies a refused journal beside itself and reports it; the text.
  std::u16string SetAside(const std::u16string& Name, const std::u16string& Problem);

  TVODFileManager* FFileManager;
  std::u16string FFolder;
  std::u16string FPrefix;
  TVODLockManager* FLockManager;
  std::vector<std::u16string> FFiles;
  // This session holds its owner byte.
  bool FClaimed = false;
  bool FActive = false;
  std::vector<Original> FOriginals;
  // The journals of the folder, listed when its names may have changed.
  std::unique_ptr<TVODFolderNames> FJournalNames;
  // The lock manager's open and the slot under which our journal was last
  // known to be empty; 0: not known.
  uint64_t FOwnEmptyOpen = 0;
  int32_t FOwnEmptySlot = 0;
};
