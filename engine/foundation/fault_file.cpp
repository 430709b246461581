/*
 * Wraps operating-system files so that chosen operations fail and unsynced changes can be taken
 * back. An operation first passes Hit, which counts it and may refuse it, then Notify, which runs
 * the test's hook; changes to contents or length then save what they destroy before the real call.
 * A sync discards a file's saved data, and PowerCut replays what is left.
 */
#include "engine/foundation/fault_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/foundation/locales.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

TVODFaultFile::TVODFaultFile(TVODFaultFileManager* Owner) : TVODOSFile(Owner), FFaults(Owner) {}

// The undo record must be taken before the base call, while the old length and tail can still be
// read. A refused call neither runs the hook nor leaves a record.
void TVODFaultFile::SetFileSize(int64_t Value) {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkSize, Error)) throw Exception(SystemErrorMessage(Error));
  FFaults->Notify(TVODFaultKind::fkSize, FileName());
  FFaults->BeforeResize(*this, Value);
  TVODOSFile::SetFileSize(Value);
}

void TVODFaultFile::Flush() {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkSync, Error)) throw Exception(SystemErrorMessage(Error));
  FFaults->Notify(TVODFaultKind::fkSync, FileName());
  TVODOSFile::Flush();
  // Reached only when the real sync returned; had it raised, the undo records would still be
  // needed.
  FFaults->Synced(*this);
}

void TVODFaultFile::FlushData() {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkSync, Error)) throw Exception(SystemErrorMessage(Error));
  FFaults->Notify(TVODFaultKind::fkSync, FileName());
  TVODOSFile::FlushData();
  FFaults->Synced(*this);
}

void TVODFaultFile::StartWriteBack() {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkWriteBack, Error)) throw Exception(SystemErrorMessage(Error));
  FFaults->Notify(TVODFaultKind::fkWriteBack, FileName());
  TVODOSFile::StartWriteBack();
}

int32_t TVODFaultFile::Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkRead, Error)) {
    // Mimics a failed system call: the stream sees -1, reads the stored error number and raises
    // from it.
    SetLastError(Error);
    return -1;
  }
  FFaults->Notify(TVODFaultKind::fkRead, FileName());
  return TVODOSFile::Read(Buffer, Offset, Count);
}

int32_t TVODFaultFile::Read(void* Buffer, int32_t Count) {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkRead, Error)) {
    SetLastError(Error);
    return -1;
  }
  FFaults->Notify(TVODFaultKind::fkRead, FileName());
  return TVODOSFile::Read(Buffer, Count);
}

int32_t TVODFaultFile::Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkWrite, Error)) {
    SetLastError(Error);
    return -1;
  }
  FFaults->Notify(TVODFaultKind::fkWrite, FileName());
  // Seeking by 0 from the current position yields the offset this write will start at.
  FFaults->BeforeWrite(*this, Seek(0, orCurrent), Count);
  return TVODOSFile::Write(Buffer, Offset, Count);
}

int32_t TVODFaultFile::Write(const void* Buffer, int32_t Count) {
  int Error = 0;
  if (FFaults->Hit(TVODFaultKind::fkWrite, Error)) {
    SetLastError(Error);
    return -1;
  }
  FFaults->Notify(TVODFaultKind::fkWrite, FileName());
  FFaults->BeforeWrite(*this, Seek(0, orCurrent), Count);
  return TVODOSFile::Write(Buffer, Count);
}

void TVODFaultFile::Rename(const std::u16string& NewFileName) {
  const std::u16string Old = FileName();
  // Noted only after the base rename returns, so one that raises leaves nothing to undo.
  TVODOSFile::Rename(NewFileName);
  FFaults->Renamed(Old, FileName());
}

void TVODFaultFileManager::FailAt(TVODFaultKind Kind, int32_t N, int Error, bool Sticky) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  const int K = static_cast<int>(Kind);
  // Turns a relative N into an absolute count: after 5 operations, N = 1 stores 6, which the next
  // Hit reaches. N of 0 or less disarms the kind.
  FFailAt[K] = N > 0 ? FCounts[K] + N : 0;
  FError[K] = Error;
  FSticky[K] = Sticky;
}

// The counts keep running, since FailAt measures from them; only armed faults and the failure mark
// are reset.
void TVODFaultFileManager::ClearFaults() {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  std::fill(std::begin(FFailAt), std::end(FFailAt), 0);
  std::fill(std::begin(FSticky), std::end(FSticky), false);
  FFailed = false;
}

bool TVODFaultFileManager::Hit(TVODFaultKind Kind, int& Error) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  const int K = static_cast<int>(Kind);
  ++FCounts[K];
  if (FFailAt[K] <= 0) return false;
  if (FCounts[K] == FFailAt[K] || (FSticky[K] && FCounts[K] > FFailAt[K])) {
    Error = FError[K];
    FFailed = true;
    return true;
  }
  return false;
}

// Must run before the file's first change since its last sync, because the length read here is the
// one PowerCut restores.
TVODFaultFileManager::Pending& TVODFaultFileManager::PendingFor(TVODOSFile& File) {
  auto Found = FPending.find(File.FileName());
  if (Found != FPending.end()) return Found->second;
  Pending& Fresh = FPending[File.FileName()];
  struct stat Info {};
  Fresh.SyncedSize = ::fstat(File.PhysicalHandle(), &Info) == 0 ? Info.st_size : 0;
  return Fresh;
}

void TVODFaultFileManager::BeforeWrite(TVODOSFile& File, int64_t Offset, int32_t Count) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  if (!FRecordUndo) return;
  Pending& P = PendingFor(File);
  struct stat Info {};
  const int64_t Size = ::fstat(File.PhysicalHandle(), &Info) == 0 ? Info.st_size : 0;
  // Only bytes that exist can be overwritten: in a 100-byte file, a 30-byte write at 90 saves 10
  // bytes and one at 120 saves none. Restoring the length removes the rest.
  const int64_t Keep = std::min<int64_t>(Count, std::max<int64_t>(Size - Offset, 0));
  Undo U{Offset, TVODBytes(static_cast<size_t>(Keep))};
  if (Keep > 0) (void)!::pread(File.PhysicalHandle(), U.Bytes.data(), static_cast<size_t>(Keep), Offset);
  P.Undos.push_back(std::move(U));
}

void TVODFaultFileManager::BeforeResize(TVODOSFile& File, int64_t NewSize) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  if (!FRecordUndo) return;
  Pending& P = PendingFor(File);
  struct stat Info {};
  const int64_t Size = ::fstat(File.PhysicalHandle(), &Info) == 0 ? Info.st_size : 0;
  // Growth destroys no bytes, but PendingFor has already noted the old length, which is all its
  // undo needs.
  if (NewSize >= Size) return;
  Undo U{NewSize, TVODBytes(static_cast<size_t>(Size - NewSize))};
  (void)!::pread(File.PhysicalHandle(), U.Bytes.data(), U.Bytes.size(), NewSize);
  P.Undos.push_back(std::move(U));
}

void TVODFaultFileManager::Synced(TVODOSFile& File) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  FPending.erase(File.FileName());
}

void TVODFaultFileManager::Renamed(const std::u16string& OldName, const std::u16string& NewName) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  FRenames.push_back({OldName, NewName});
}

void TVODFaultFileManager::SyncFolder(const std::u16string& Path) {
  TVODOSFileManager::SyncFolder(Path);
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  ++FFolderSyncs;
  const std::u16string Folder = RemoveTrailingBackslash(Path);
  // Both sides lose a trailing slash so that the same folder compares equal. The folder a file was
  // renamed into decides, not the one it left.
  std::erase_if(FRenames, [&](const TRename& R) { return RemoveTrailingBackslash(GetFileDirectory(R.To)) == Folder; });
}

void TVODFaultFileManager::PowerCut() {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  for (auto& [Name, P] : FPending) {
    const int Fd = ::open(ToUtf8(Name).c_str(), O_RDWR | O_CLOEXEC);
    if (Fd < 0) continue;
    // Newest first: if A was overwritten by B and then B by C, the records hold A and B, and only
    // the reverse order ends with A.
    for (auto U = P.Undos.rbegin(); U != P.Undos.rend(); ++U)
      if (!U->Bytes.empty()) (void)!::pwrite(Fd, U->Bytes.data(), U->Bytes.size(), U->Offset);
    (void)!::ftruncate(Fd, P.SyncedSize);
    ::close(Fd);
  }
  FPending.clear();
  // Names go back after contents, since a file written after its rename is recorded under its new
  // name. For a to b, then b to c, the order is c to b, then b to a.
  for (auto R = FRenames.rbegin(); R != FRenames.rend(); ++R)
    (void)!::rename(ToUtf8(R->To).c_str(), ToUtf8(R->From).c_str());
  FRenames.clear();
}
