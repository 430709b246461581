#pragma once

// The file layer's fault seam: operating-system files that fail on cue.
// Tests of anything that writes files use it to prove that a failed read,
// write, size change or sync is reported and loses nothing committed, and
// that a power cut (every write since a file's last sync dropped) does not
// either.
//
// Operations are counted per kind across all files of the manager; FailAt
// arms the Nth operation of a kind from now to fail with an error number
// (EIO or ENOSPC), once, or on every call from it on when Sticky. Reads and
// writes fail as the platform does (the stream raises error 600); size
// changes, syncs and write-back starts raise the platform's text.
//
// PowerCut puts every file back as it was at its last sync (or when it was
// first written here): the writes since are undone in reverse order and
// the length restored. Files created and never synced keep existing but
// lose their contents. Of the folder entries, renames are kept: one not
// followed by a sync of its folder (SyncFolder) is undone, the latest
// first, the file taking its old name again (whatever then holds that
// name is replaced, as a folder whose entry was never written would show).
//
// A commit syncs its files from several threads at once: the counts, the
// undo records and BeforeOperation are kept under one lock, so a hook sees
// one operation at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/os_file.h"

// fkWriteBack: starting a file's write-back ahead of its sync.
enum class TVODFaultKind : int32_t { fkRead = 0, fkWrite = 1, fkSize = 2, fkSync = 3, fkWriteBack = 4 };
constexpr int kVODFaultKinds = 5;

class TVODFaultFileManager;

class TVODFaultFile : public TVODOSFile {
 public:
  explicit TVODFaultFile(TVODFaultFileManager* Owner);

  void SetFileSize(int64_t Value) override;
  void Flush() override;
  void FlushData() override;
  void StartWriteBack() override;
  int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  void Rename(const std::u16string& NewFileName) override;
  // Every look at the file is a read the faults can count and fail.
  const uint8_t* SharedHead(int32_t Count) override {
    (void)Count;
    return nullptr;
  }
  const uint8_t* SharedView(int64_t Offset, int64_t Count) override {
    (void)Offset;
    (void)Count;
    return nullptr;
  }

 private:
  TVODFaultFileManager* FFaults;
};

class TVODFaultFileManager : public TVODOSFileManager {
 public:
  explicit TVODFaultFileManager(TVODEnvironment* EnvironmentToUse = nullptr)
      : TVODOSFileManager(EnvironmentToUse) {}

  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<TVODFaultFile>(this); }

  // The Nth operation of Kind from now (1 = the next one) fails with Error.
  void FailAt(TVODFaultKind Kind, int32_t N, int Error, bool Sticky = false);
  void ClearFaults();
  // Operations of Kind so far (failed ones included).
  int32_t Count(TVODFaultKind Kind) const { return FCounts[static_cast<int>(Kind)]; }
  bool Failed() const { return FFailed; }

  void PowerCut();
  // A folder sync makes the renames into it so far durable; the count of
  // folder syncs made.
  void SyncFolder(const std::u16string& Path) override;
  int32_t FolderSyncs() const { return FFolderSyncs; }
  // Renames not yet made durable by a sync of their folder.
  int32_t UnsyncedRenames() const { return static_cast<int32_t>(FRenames.size()); }
  // Runs before each read, write, size change or sync that goes ahead, with
  // the file's name: a test stops its process at an exact point here (the
  // first table write after a journal sync, say).
  std::function<void(TVODFaultKind Kind, const std::u16string& FileName)> BeforeOperation;
  void Notify(TVODFaultKind Kind, const std::u16string& FileName) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (BeforeOperation) BeforeOperation(Kind, FileName);
  }

  // Whether writes keep what they overwrite for PowerCut (on by default);
  // benchmarks that use the seam for its counts only turn it off.
  void SetRecordUndo(bool Value) { FRecordUndo = Value; }

  // ----- used by the files
  // True when this operation is to fail; Error then holds its number.
  bool Hit(TVODFaultKind Kind, int& Error);
  void BeforeWrite(TVODOSFile& File, int64_t Offset, int32_t Count);
  void BeforeResize(TVODOSFile& File, int64_t NewSize);
  void Synced(TVODOSFile& File);
  void Renamed(const std::u16string& OldName, const std::u16string& NewName);

 private:
  struct Undo {
    int64_t Offset;
    TVODBytes Bytes;
  };
  struct Pending {
    int64_t SyncedSize = 0;
    std::vector<Undo> Undos;
  };
  Pending& PendingFor(TVODOSFile& File);

  int32_t FCounts[kVODFaultKinds] = {};
  int32_t FFailAt[kVODFaultKinds] = {};
  int FError[kVODFaultKinds] = {};
  bool FSticky[kVODFaultKinds] = {};
  bool FFailed = false;
  bool FRecordUndo = true;
  // Re-entrant: BeforeOperation may run file operations of its own.
  std::recursive_mutex FLock;
  std::map<std::u16string, Pending> FPending;
  struct TRename {
    std::u16string From;
    std::u16string To;
  };
  std::vector<TRename> FRenames;
  int32_t FFolderSyncs = 0;
};
