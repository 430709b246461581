#include "engine/foundation/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/foundation/date_time.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/text.h"

namespace {

// A platform failure inside the file object, with the system's own text;
// the manager wraps it into error 600 where the file layer says so.
[[noreturn]] void RaiseOSError(int Error) { throw Exception(SystemErrorMessage(Error)); }

// What another opener holding the file without sharing looks like here.
constexpr char16_t SharingViolationText[] = u"The file is in use by another process";

[[noreturn]] void RaiseSharingViolation() { throw Exception(SharingViolationText); }

std::string NativeName(const std::u16string& Name) { return ToUtf8(Name); }

bool SetRangeLock(int Fd, short Type, int64_t Offset, int64_t Length) {
  struct flock Lock {};
  Lock.l_type = Type;
  Lock.l_whence = SEEK_SET;
  Lock.l_start = Offset;
  Lock.l_len = Length;
  return ::fcntl(Fd, F_OFD_SETLK, &Lock) == 0;
}

// Whether another open file description holds any lock on the byte.
bool OthersHold(int Fd, int64_t Offset) {
  struct flock Probe {};
  Probe.l_type = F_WRLCK;
  Probe.l_whence = SEEK_SET;
  Probe.l_start = Offset;
  Probe.l_len = 1;
  if (::fcntl(Fd, F_OFD_GETLK, &Probe) != 0) return true;
  return Probe.l_type != F_UNLCK;
}

// Whether another open file description holds any lock that overlaps the
// range.
bool OthersHoldRange(int Fd, int64_t Offset, int64_t Length) {
  struct flock Probe {};
  Probe.l_type = F_WRLCK;
  Probe.l_whence = SEEK_SET;
  Probe.l_start = Offset;
  Probe.l_len = Length;
  if (::fcntl(Fd, F_OFD_GETLK, &Probe) != 0) return true;
  return Probe.l_type != F_UNLCK;
}

// A byte-range lock is exclusive on every file. A descriptor open only for
// reading cannot take a write lock, and two read locks would both succeed;
// so such a file takes a read lock, which keeps writers out, and gives it
// back when anyone else holds any part of the range. Two readers racing
// for the same bytes may then both be refused; neither ever gets a lock
// the other holds.
bool SetExclusiveRangeLock(int Fd, bool ReadOnly, int64_t Offset, int64_t Length) {
  if (!ReadOnly) return SetRangeLock(Fd, F_WRLCK, Offset, Length);
  if (!SetRangeLock(Fd, F_RDLCK, Offset, Length)) return false;
  if (!OthersHoldRange(Fd, Offset, Length)) return true;
  SetRangeLock(Fd, F_UNLCK, Offset, Length);
  return false;
}

// Takes the sharing mode of an open; false when another opener's mode
// refuses it.
bool TakeShareMode(int Fd, bool Exclusive, bool Writable) {
  const int64_t Share = kShareModeLockOffset;
  const int64_t ExclusiveReader = kShareModeLockOffset + 1;
  if (Exclusive && Writable) return SetRangeLock(Fd, F_WRLCK, Share, 1);
  if (Exclusive) {
    if (!SetRangeLock(Fd, F_RDLCK, Share, 1)) return false;
    if (!SetRangeLock(Fd, F_RDLCK, ExclusiveReader, 1)) return false;
    return !OthersHold(Fd, Share);
  }
  if (!SetRangeLock(Fd, F_RDLCK, Share, 1)) return false;
  return !OthersHold(Fd, ExclusiveReader);
}

// Refuses to rename or delete a file that another opener holds, as the
// platform the engine was designed on does.
void CheckNotOpenElsewhere(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (Fd < 0) return;  // the rename or delete itself reports what is wrong
  const bool Held = OthersHold(Fd, kShareModeLockOffset);
  ::close(Fd);
  if (Held) RaiseSharingViolation();
}

// Local calendar time of a platform time, as an engine time stamp; 0 when
// it cannot be converted.
int64_t LocalTimeStamp(const struct timespec& Time) {
  struct tm Local {};
  const time_t Seconds = Time.tv_sec;
  if (::localtime_r(&Seconds, &Local) == nullptr) return 0;
  TVODTimeStampRecord Parts;
  Parts.Year = Local.tm_year + 1900;
  Parts.Month = Local.tm_mon + 1;
  Parts.Day = Local.tm_mday;
  Parts.Hours = Local.tm_hour;
  Parts.Minutes = Local.tm_min;
  Parts.Seconds = std::min(Local.tm_sec, 59);
  Parts.MSecs = static_cast<int32_t>(Time.tv_nsec / 1000000);
  int64_t Result = 0;
  return TryEncodeTimeStampValue(Parts, false, Result) ? Result : 0;
}

// The birth time where the file system keeps one, else the last change.
bool CreationTime(int DirFd, const char* Path, int Flags, struct timespec& Time) {
  struct statx Info {};
  if (::statx(DirFd, Path, Flags, STATX_BTIME | STATX_MTIME, &Info) != 0) return false;
  const struct statx_timestamp& Stamp = (Info.stx_mask & STATX_BTIME) ? Info.stx_btime : Info.stx_mtime;
  Time.tv_sec = Stamp.tv_sec;
  Time.tv_nsec = Stamp.tv_nsec;
  return true;
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat X {}, Y {};
  return ::stat(A.c_str(), &X) == 0 && ::stat(B.c_str(), &Y) == 0 && X.st_dev == Y.st_dev && X.st_ino == Y.st_ino;
}

}  // namespace

// --- TVODOSFile --------------------------------------------------------------------

TVODOSFile::~TVODOSFile() {
  UnmapHead();
  UnmapView();
  if (FPhysicalHandle >= 0) ::close(FPhysicalHandle);
}

// A shared mapping shows what any process wrote through its descriptor as
// soon as the write returns, as a read would, without a call per look. A
// page of the mapping wholly past the end of the file cannot be read (the
// process would be signalled), so the head is mapped only for a file
// holding the bytes asked for, and dropped when this process cuts it
// shorter; files are only cut below their header while nobody else has
// them open (a restore), or by the rollback of a file created in the same
// group, which nobody else opens before it commits.
const uint8_t* TVODOSFile::SharedHead(int32_t Count) {
  TVODFileSectionLock Guard(*this);
  if (FPhysicalHandle < 0 || Count <= 0) return nullptr;
  if (FHead != nullptr && Count <= FHeadWanted) return static_cast<const uint8_t*>(FHead);
  UnmapHead();
  struct stat Info {};
  if (::fstat(FPhysicalHandle, &Info) != 0 || Info.st_size < Count) return nullptr;
  const size_t Page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t Length = (static_cast<size_t>(Count) + Page - 1) / Page * Page;
  void* Head = ::mmap(nullptr, Length, PROT_READ, MAP_SHARED, FPhysicalHandle, 0);
  if (Head == MAP_FAILED) return nullptr;
  FHead = Head;
  FHeadLength = Length;
  FHeadWanted = Count;
  return static_cast<const uint8_t*>(FHead);
}

// A commit journals each file it writes with the file's size at the time,
// and asking the platform for it was a call per file and commit. Between
// two commits of this process nobody else changed the file when its header
// still holds the bytes this process last left there: every writer gives
// it a new counter, and a journal that puts a group back puts the size
// back with the header. The caller keeps other writers out while it asks
// and while this process writes, so the size and the head noted together
// stay a pair.
int64_t TVODOSFile::KnownSize(int32_t HeadCount) {
  TVODFileSectionLock Guard(*this);
  const size_t Count = HeadCount > 0 ? static_cast<size_t>(HeadCount) : 0;
  if (Count > 0 && FKnownSize >= HeadCount && FKnownHead.size() == Count) {
    const uint8_t* Head = SharedHead(HeadCount);
    if (Head != nullptr && std::memcmp(Head, FKnownHead.data(), Count) == 0) return FKnownSize;
  }
  ForgetKnownSize();
  const int64_t Size = GetFileSize();
  if (Count > 0 && Size >= HeadCount) {
    if (const uint8_t* Head = SharedHead(HeadCount)) {
      FKnownHead.assign(Head, Head + Count);
      FKnownSize = Size;
    }
  }
  return Size;
}

void TVODOSFile::ForgetKnownSize() {
  FKnownSize = -1;
  FKnownHead.clear();
}

void TVODOSFile::NoteWrite(int64_t Offset, const void* Buffer, int32_t Count, bool Written) {
  if (FKnownSize < 0) return;
  if (!Written) {
    ForgetKnownSize();
    return;
  }
  const int64_t HeadCount = static_cast<int64_t>(FKnownHead.size());
  if (Count > 0 && Offset < HeadCount)
    std::memcpy(FKnownHead.data() + Offset, Buffer, static_cast<size_t>(std::min<int64_t>(Count, HeadCount - Offset)));
  FKnownSize = std::max(FKnownSize, Offset + Count);
}

void TVODOSFile::UnmapHead() {
  if (FHead == nullptr) return;
  ::munmap(FHead, FHeadLength);
  FHead = nullptr;
  FHeadLength = 0;
  FHeadWanted = 0;
}

// A commit's journal copies the original of every run of rows it
// overwrites; read one run at a time, a save of fifty items was fifty reads.
// Looked at through a mapping kept from one commit to the next, the runs
// cost no call once their pages are mapped. A mapping may reach past the
// end of the file; only a page touched there would be signalled, and the
// caller vouches for every byte it asks.
const uint8_t* TVODOSFile::SharedView(int64_t Offset, int64_t Count) {
  TVODFileSectionLock Guard(*this);
  if (FPhysicalHandle < 0 || Offset < 0 || Count <= 0) return nullptr;
  const uint64_t End = static_cast<uint64_t>(Offset) + static_cast<uint64_t>(Count);
  if (End > FViewLength) {
    UnmapView();
    // Half as much again, in whole megabytes: a file that grows by a
    // commit's rows is mapped anew only now and then.
    constexpr uint64_t kStep = uint64_t{1} << 20;
    const uint64_t Length = (End + End / 2 + kStep - 1) / kStep * kStep;
    if (Length > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    void* View = ::mmap(nullptr, static_cast<size_t>(Length), PROT_READ, MAP_SHARED, FPhysicalHandle, 0);
    if (View == MAP_FAILED) return nullptr;
    FView = View;
    FViewLength = static_cast<size_t>(Length);
  }
  return static_cast<const uint8_t*>(FView) + Offset;
}

void TVODOSFile::UnmapView() {
  if (FView == nullptr) return;
  ::munmap(FView, FViewLength);
  FView = nullptr;
  FViewLength = 0;
}

bool TVODOSFile::ExclusiveAccess() const { return FileManager()->ExclusiveFileAccess(); }

void TVODOSFile::OpenPlatformFile(bool Create) {
  const std::string Path = NativeName(FileName());
  int Flags = (ReadOnly() ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (Create) Flags |= O_CREAT;
  // A temporary file is created under a name others may guess: never follow
  // a link planted there.
  if (Private()) Flags |= O_NOFOLLOW;
  // Nor open one: a temporary file is always new.
  if (Create && Private()) Flags |= O_EXCL;
  const int Fd = ::open(Path.c_str(), Flags, 0666);
  if (Fd < 0) RaiseOSError(errno);
  if (!TakeShareMode(Fd, Exclusive() || ExclusiveAccess(), !ReadOnly())) {
    ::close(Fd);
    RaiseSharingViolation();
  }
  // Emptied only once the sharing mode is ours, so a file held elsewhere
  // is never cut under its holder.
  if (Create && ::ftruncate(Fd, 0) != 0) {
    const int Error = errno;
    ::close(Fd);
    RaiseOSError(Error);
  }
  FPhysicalHandle = Fd;
  FFilePosition = 0;
}

std::unique_ptr<TVODFileStream> TVODOSFile::CreateNew() {
  TVODFileSectionLock Guard(*this);
  try {
    // Create opens for writing whatever an earlier open found.
    SetReadOnly(false);
    SetMarkedReadOnly(false);
    if (UseCount() == 0) OpenPlatformFile(true);
  } catch (const Exception& E) {
    FileManager()->RaiseCreateError(FileName(), E.Message());
  }
  return TVODFile::CreateNew();
}

std::unique_ptr<TVODFileStream> TVODOSFile::Open(bool IsReadOnly) {
  TVODFileSectionLock Guard(*this);
  if (UseCount() == 0) {
    SetReadOnly(false);
    SetMarkedReadOnly(false);
    struct stat Info {};
    if (::stat(NativeName(FileName()).c_str(), &Info) != 0)
      FileManager()->RaiseOpenError(FileName(), SystemErrorMessage(ENOENT));
    if ((Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      SetReadOnly(true);
      SetMarkedReadOnly(true);
    }
    try {
      OpenPlatformFile(false);
    } catch (const Exception& E) {
      if (ReadOnly()) FileManager()->RaiseOpenError(FileName(), E.Message());
      SetReadOnly(true);
      try {
        OpenPlatformFile(false);
      } catch (const Exception& Again) {
        FileManager()->RaiseOpenError(FileName(), Again.Message());
      }
    }
  }
  return TVODFile::Open(IsReadOnly);
}

void TVODOSFile::Close() {
  TVODFileSectionLock Guard(*this);
  TVODFile::Close();
  if (UseCount() == 0 && FPhysicalHandle >= 0) {
    UnmapHead();
    UnmapView();
    ForgetKnownSize();
    const int Fd = FPhysicalHandle;
    FPhysicalHandle = -1;
    // Closing the last descriptor of the description releases its locks.
    if (::close(Fd) != 0) RaiseOSError(errno);
  }
}

void TVODOSFile::Rename(const std::u16string& NewFileName) {
  TVODFileSectionLock Guard(*this);
  const std::string OldPath = NativeName(FileName());
  const std::u16string Found = TVODOSFileManager::FindNameOnDisk(NewFileName);
  // The folders as they are on disk, the new name as asked.
  std::u16string Final = NewFileName;
  if (const size_t Slash = Found.rfind(u'/'); Slash != std::u16string::npos)
    Final = Found.substr(0, Slash + 1) + GetFileBaseName(NewFileName);
  try {
    // A name that differs only in case is the same name here, unless it is
    // this very file getting a new spelling.
    struct stat Info {};
    if (::lstat(NativeName(Found).c_str(), &Info) == 0 && !SameFile(OldPath, NativeName(Found))) RaiseOSError(EEXIST);
    CheckNotOpenElsewhere(OldPath);
    const std::string FinalPath = NativeName(Final);
    if (::renameat2(AT_FDCWD, OldPath.c_str(), AT_FDCWD, FinalPath.c_str(), RENAME_NOREPLACE) != 0) {
      const int Error = errno;
      if (Error != EINVAL && Error != ENOSYS) RaiseOSError(Error);
      // No RENAME_NOREPLACE on this file system: a hard link fails just
      // the same when the target exists.
      if (::link(OldPath.c_str(), FinalPath.c_str()) != 0) RaiseOSError(errno);
      if (::unlink(OldPath.c_str()) != 0) {
        const int UnlinkError = errno;
        ::unlink(FinalPath.c_str());
        RaiseOSError(UnlinkError);
      }
    }
  } catch (const Exception& E) {
    FileManager()->RaiseRenameError(FileName(), NewFileName, E.Message());
  }
  TVODFile::Rename(Final);
}

void TVODOSFile::Delete() {
  TVODFileSectionLock Guard(*this);
  const std::string Path = NativeName(FileName());
  try {
    // Our own descriptor (a temporary file closing) holds no lock any more.
    CheckNotOpenElsewhere(Path);
    if (::unlink(Path.c_str()) != 0) RaiseOSError(errno);
  } catch (const Exception& E) {
    FileManager()->RaiseDeleteError(FileName(), E.Message());
  }
}

void TVODOSFile::Flush() {
  TVODFileSectionLock Guard(*this);
  if (FPhysicalHandle >= 0 && ::fsync(FPhysicalHandle) != 0) RaiseOSError(errno);
}

void TVODOSFile::FlushData() {
  TVODFileSectionLock Guard(*this);
  if (FPhysicalHandle >= 0 && ::fdatasync(FPhysicalHandle) != 0) RaiseOSError(errno);
}

void TVODOSFile::StartWriteBack() {
  TVODFileSectionLock Guard(*this);
  // A failure here (the disk refusing the transfer, no room for the blocks)
  // is the same one the flush would meet: it is raised now, before any wait.
  if (FPhysicalHandle >= 0 && ::sync_file_range(FPhysicalHandle, 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
    RaiseOSError(errno);
}

int64_t TVODOSFile::GetFileSize() {
  TVODFileSectionLock Guard(*this);
  struct stat Info {};
  if (::fstat(FPhysicalHandle, &Info) != 0) RaiseOSError(errno);
  return Info.st_size;
}

void TVODOSFile::SetFileSize(int64_t Value) {
  TVODFileSectionLock Guard(*this);
  if (Value < FHeadWanted) UnmapHead();
  if (::ftruncate(FPhysicalHandle, Value) != 0) {
    const int Error = errno;
    ForgetKnownSize();
    RaiseOSError(Error);
  }
  FFilePosition = Value;
  if (FKnownSize < 0) return;
  if (Value < static_cast<int64_t>(FKnownHead.size()))
    ForgetKnownSize();
  else
    FKnownSize = Value;
}

int64_t TVODOSFile::GetFileCreated() {
  struct timespec Time {};
  if (!CreationTime(FPhysicalHandle, "", AT_EMPTY_PATH, Time)) return 0;
  return LocalTimeStamp(Time);
}

int64_t TVODOSFile::GetFileModified() {
  struct stat Info {};
  if (::fstat(FPhysicalHandle, &Info) != 0) return 0;
  return LocalTimeStamp(Info.st_mtim);
}

int64_t TVODOSFile::Seek(int64_t Offset, TVODStreamOrigin Origin) {
  TVODFileSectionLock Guard(*this);
  switch (Origin) {
    case orBeginning: FFilePosition = Offset; break;
    case orCurrent: FFilePosition += Offset; break;
    case orEnd: {
      struct stat Info {};
      FFilePosition = (::fstat(FPhysicalHandle, &Info) == 0 ? Info.st_size : 0) + Offset;
      break;
    }
  }
  return FFilePosition;
}

int32_t TVODOSFile::DoRead(void* Buffer, int32_t Count) {
  TVODFileSectionLock Guard(*this);
  if (Count < 0) throw Exception(u"Range check error");
  int32_t Done = 0;
  while (Done < Count) {
    const ssize_t Got = ::pread(FPhysicalHandle, static_cast<uint8_t*>(Buffer) + Done,
                                static_cast<size_t>(Count - Done), FFilePosition + Done);
    if (Got < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return -1;
    }
    if (Got == 0) break;  // end of file
    Done += static_cast<int32_t>(Got);
  }
  FFilePosition += Done;
  return Done;
}

int32_t TVODOSFile::DoWrite(const void* Buffer, int32_t Count) {
  TVODFileSectionLock Guard(*this);
  if (Count < 0) throw Exception(u"Range check error");
  const int64_t Offset = FFilePosition;
  // A head no longer as noted was changed by someone else: what was known
  // goes before this write can make the head look as noted again.
  if (FKnownSize >= 0 && Offset < static_cast<int64_t>(FKnownHead.size())) {
    const uint8_t* Head = SharedHead(static_cast<int32_t>(FKnownHead.size()));
    if (Head == nullptr || std::memcmp(Head, FKnownHead.data(), FKnownHead.size()) != 0) ForgetKnownSize();
  }
  int32_t Done = 0;
  // A short write (a full disk) is a failure, not a smaller success.
  while (Done < Count) {
    const ssize_t Put = ::pwrite(FPhysicalHandle, static_cast<const uint8_t*>(Buffer) + Done,
                                 static_cast<size_t>(Count - Done), FFilePosition + Done);
    if (Put < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      NoteWrite(Offset, Buffer, Count, false);
      return -1;
    }
    if (Put == 0) {
      SetLastError(ENOSPC);
      NoteWrite(Offset, Buffer, Count, false);
      return -1;
    }
    Done += static_cast<int32_t>(Put);
  }
  FFilePosition += Done;
  NoteWrite(Offset, Buffer, Count, true);
  return Done;
}

int32_t TVODOSFile::Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  CheckSlice(Buffer.size(), Offset, Count);
  return DoRead(Count == 0 ? nullptr : Buffer.data() + Offset, Count);
}

int32_t TVODOSFile::Read(void* Buffer, int32_t Count) { return DoRead(Buffer, Count); }

int32_t TVODOSFile::Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  CheckSlice(Buffer.size(), Offset, Count);
  return DoWrite(Count == 0 ? nullptr : Buffer.data() + Offset, Count);
}

int32_t TVODOSFile::Write(const void* Buffer, int32_t Count) { return DoWrite(Buffer, Count); }

bool TVODOSFile::Lock(int64_t Offset, int64_t LockLength) {
  TVODFileSectionLock Guard(*this);
  if (Offset < 0 || LockLength <= 0) return false;
  if (!ListLock(Offset, LockLength)) return false;
  if (ExclusiveAccess()) return true;
  if (FPhysicalHandle < 0 || !SetExclusiveRangeLock(FPhysicalHandle, ReadOnly(), Offset, LockLength)) {
    ListUnlock(Offset);
    return false;
  }
  return true;
}

bool TVODOSFile::Unlock(int64_t Offset, int64_t LockLength) {
  TVODFileSectionLock Guard(*this);
  if (ExclusiveAccess()) return ListUnlock(Offset);
  // The platform releases only a range named exactly as it was locked.
  const TVODFileLock* Held = FindLock(Offset);
  if (Held == nullptr || Held->ByteLength() != LockLength) return false;
  if (FPhysicalHandle < 0 || !SetRangeLock(FPhysicalHandle, F_UNLCK, Offset, LockLength)) return false;
  return ListUnlock(Offset);
}

bool TVODOSFile::LockFree(int64_t Offset, int64_t LockLength) {
  TVODFileSectionLock Guard(*this);
  if (Offset < 0 || !ListFree(Offset, LockLength)) return false;
  if (ExclusiveAccess()) return true;
  // Lock refuses a range anyone else holds any part of, for reading or
  // writing, whatever this descriptor's mode: so does the question.
  return FPhysicalHandle >= 0 && !OthersHoldRange(FPhysicalHandle, Offset, LockLength);
}

bool TVODOSFile::UnlockRun(int64_t Offset, int64_t Count) {
  TVODFileSectionLock Guard(*this);
  size_t Index;
  if (!ListHasRun(Offset, Count, Index)) return false;
  // Every byte of the run is held through this descriptor, so one release
  // over the run frees exactly those bytes and nobody else's.
  if (!ExclusiveAccess() && (FPhysicalHandle < 0 || !SetRangeLock(FPhysicalHandle, F_UNLCK, Offset, Count)))
    return false;
  ListUnlockRun(Index, Count);
  return true;
}

bool TVODOSFile::UnlockSpread(int64_t Base, std::span<const int32_t> Bytes) {
  TVODFileSectionLock Guard(*this);
  size_t Index;
  if (!ListHasSpread(Base, Bytes, Index)) return false;
  // The list holds every lock of this descriptor and nothing of it lies
  // between the bytes: one release from the first to the last frees exactly
  // them. Other descriptors' locks in the span are theirs and stay.
  const int64_t First = Base + Bytes.front();
  const int64_t Length = Base + Bytes.back() - First + 1;
  if (!ExclusiveAccess() && (FPhysicalHandle < 0 || !SetRangeLock(FPhysicalHandle, F_UNLCK, First, Length)))
    return false;
  ListUnlockRun(Index, static_cast<int64_t>(Bytes.size()));
  return true;
}

// --- TVODOSFileManager --------------------------------------------------------------

std::u16string TVODOSFileManager::FindNameOnDisk(const std::u16string& Value) {
  struct stat Info {};
  if (Value.empty() || ::lstat(NativeName(Value).c_str(), &Info) == 0) return Value;
  std::u16string Result;
  size_t Start = 0;
  if (Value.front() == u'/') {
    Result = u"/";
    Start = 1;
  }
  while (Start <= Value.size()) {
    const size_t Slash = Value.find(u'/', Start);
    const std::u16string Part = Value.substr(Start, Slash == std::u16string::npos ? std::u16string::npos : Slash - Start);
    std::u16string Found = Part;
    if (!Part.empty() && Part != u"." && Part != u"..") {
      const std::u16string Candidate = Result + Part;
      if (::lstat(NativeName(Candidate).c_str(), &Info) != 0) {
        const std::string Folder = Result.empty() ? std::string(".") : NativeName(Result);
        if (DIR* Dir = ::opendir(Folder.c_str())) {
          while (const dirent* Entry = ::readdir(Dir)) {
            const std::u16string Name = FromUtf8(Entry->d_name);
            if (CompareTextIgnoreCase(Name, Part) == 0 && Name.size() == Part.size()) {
              Found = Name;
              break;
            }
          }
          ::closedir(Dir);
        }
      }
    }
    Result += Found;
    if (Slash == std::u16string::npos) break;
    Result.push_back(u'/');
    Start = Slash + 1;
  }
  return Result;
}

namespace {

bool PlainNameUnit(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'.';
}

char16_t LowerPlain(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C - u'A' + u'a') : C; }

// The start of a mask up to its first wildcard, as far as it is ASCII
// letters, digits and dots: every name a mask matches starts with it, case
// aside ("Session" of "Session*.VODJnl").
std::string PlainLead(std::u16string_view Pattern) {
  std::string Lead;
  for (char16_t C : Pattern) {
    if (C == u'*' || !PlainNameUnit(C)) break;
    Lead.push_back(static_cast<char>(LowerPlain(C)));
  }
  return Lead;
}

// True when a name as the folder gives it (UTF-8) cannot start with Lead:
// it ends before it or differs from it in an ASCII letter, digit or dot.
// Any other byte leaves the name to the whole comparison (a unit beyond
// ASCII may match a letter without regard to case).
bool MissesLead(const char* Name, const std::string& Lead) {
  for (size_t K = 0; K < Lead.size(); ++K) {
    const auto Unit = static_cast<unsigned char>(Name[K]);
    if (Unit == 0) return true;
    if (!PlainNameUnit(Unit)) return false;
    if (static_cast<char>(LowerPlain(Unit)) != Lead[K]) return true;
  }
  return false;
}

}  // namespace

void TVODOSFileManager::GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TVODStringsList& FileNames) {
  const bool HasFolder = Mask.find(u'/') != std::u16string::npos;
  const std::u16string Pattern = GetFileBaseName(Mask);
  auto NativeFolder = [&](const std::u16string& Folder) {
    return !HasFolder ? std::string(".") : Folder.empty() ? std::string("/") : NativeName(Folder);
  };
  // A folder of a few dozen files is listed several times at every open
  // for its dead writers' journals: the folder is opened as named first
  // (the case-blind search would only look it up as named again), and
  // names that cannot match are passed over before they are converted and
  // compared unit by unit.
  const std::string Lead = PlainLead(Pattern);
  const std::u16string Named = HasFolder ? GetFileDirectory(Mask) : std::u16string();
  DIR* Dir = ::opendir(NativeFolder(Named).c_str());
  if (Dir == nullptr && HasFolder) {
    const std::u16string Found = FindNameOnDisk(Named);
    if (Found != Named) Dir = ::opendir(NativeFolder(Found).c_str());
  }
  if (Dir == nullptr) return;
  while (const dirent* Entry = ::readdir(Dir)) {
    if (MissesLead(Entry->d_name, Lead)) continue;
    const std::u16string Name = FromUtf8(Entry->d_name);
    if (Name == u"." || Name == u"..") continue;
    if (!MatchWildcards(Name, Pattern, 0, false)) continue;
    struct stat Info {};
    if (::fstatat(::dirfd(Dir), Entry->d_name, &Info, 0) != 0 || S_ISDIR(Info.st_mode)) continue;
    FileNames.Add(IncludeExtensions ? Name : RemoveFileExtension(Name, u""));
  }
  ::closedir(Dir);
}

namespace {

// Most look-ups name a path as it is on disk: one stat answers them, where
// the case-blind search would lstat the name first and then stat it. A name
// stat cannot find goes the whole way.
bool StatAsNamed(const std::u16string& Value, struct stat& Info) {
  return !Value.empty() && ::stat(NativeName(Value).c_str(), &Info) == 0;
}

}  // namespace

bool TVODOSFileManager::FileExists(const std::u16string& Value, bool /*IsHidden*/) {
  struct stat Info {};
  if (StatAsNamed(Value, Info)) return true;
  return ::stat(NativeName(FindNameOnDisk(Value)).c_str(), &Info) == 0;
}

int64_t TVODOSFileManager::FileSize(const std::u16string& Value, bool /*IsHidden*/) {
  struct stat Info {};
  if (!StatAsNamed(Value, Info) && ::stat(NativeName(FindNameOnDisk(Value)).c_str(), &Info) != 0) return 0;
  if (S_ISDIR(Info.st_mode)) return 0;
  return Info.st_size;
}

int64_t TVODOSFileManager::FileCreation(const std::u16string& Value, bool /*IsHidden*/) {
  const std::string Path = NativeName(FindNameOnDisk(Value));
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0 || S_ISDIR(Info.st_mode)) return 0;
  struct timespec Time {};
  if (!CreationTime(AT_FDCWD, Path.c_str(), 0, Time)) return 0;
  return LocalTimeStamp(Time);
}

int64_t TVODOSFileManager::FileModification(const std::u16string& Value, bool /*IsHidden*/) {
  struct stat Info {};
  if (::stat(NativeName(FindNameOnDisk(Value)).c_str(), &Info) != 0 || S_ISDIR(Info.st_mode)) return 0;
  return LocalTimeStamp(Info.st_mtim);
}

bool TVODOSFileManager::PathExists(const std::u16string& Value) {
  struct stat Info {};
  if (StatAsNamed(Value, Info)) return S_ISDIR(Info.st_mode);
  return ::stat(NativeName(FindNameOnDisk(Value)).c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool TVODOSFileManager::CreatePath(const std::u16string& Value) {
  if (Value.empty()) return true;
  const std::u16string Path = RemoveTrailingBackslash(Value);
  if (Path.empty() || PathExists(Path)) return true;
  const std::u16string Parent = GetFileDirectory(Path);
  // Outermost first; a single relative name has no parent to make.
  if (Parent != Path && !Parent.empty() && !CreatePath(Parent)) return false;
  if (::mkdir(NativeName(FindNameOnDisk(Path)).c_str(), 0777) == 0) return true;
  return errno == EEXIST && PathExists(Path);
}

bool TVODOSFileManager::DeletePath(const std::u16string& Value) {
  if (Value.empty()) return true;
  return ::rmdir(NativeName(FindNameOnDisk(RemoveTrailingBackslash(Value))).c_str()) == 0;
}

namespace {

// File systems on this machine's own disks or memory, which stamp a
// folder's change time with every name made, removed or renamed in it, at
// the kernel's clock. Network and other file systems may keep stamps of
// another clock, or none: their folders are listed every time.
bool LocalStamps(unsigned long Type) {
  switch (Type) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
  }
}

int64_t Nanoseconds(const struct timespec& Time) {
  return static_cast<int64_t>(Time.tv_sec) * 1000000000 + Time.tv_nsec;
}

}  // namespace

bool TVODOSFileManager::GetFolderStamp(const std::u16string& Path, TVODFolderStamp& Stamp) {
  // Read before the folder is: whatever changes it later is stamped at
  // this time or after it.
  struct timespec Now {};
  if (::clock_gettime(CLOCK_REALTIME, &Now) != 0) return false;
  const std::string Folder = NativeName(RemoveTrailingBackslash(Path).empty() ? u"." : RemoveTrailingBackslash(Path));
  struct stat Info {};
  if (::stat(Folder.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode)) return false;
  const uint64_t Device = static_cast<uint64_t>(Info.st_dev);
  {
    std::lock_guard<std::mutex> Guard(FDevicesLock);
    auto Known = FLocalDevices.find(Device);
    if (Known == FLocalDevices.end()) {
      // Asked once per device: a mounted file system keeps its device
      // number while it stays mounted.
      struct statfs System {};
      const bool Local =
          ::statfs(Folder.c_str(), &System) == 0 && LocalStamps(static_cast<unsigned long>(System.f_type));
      Known = FLocalDevices.emplace(Device, Local).first;
    }
    if (!Known->second) return false;
  }
  Stamp.Device = Device;
  Stamp.Inode = static_cast<uint64_t>(Info.st_ino);
  Stamp.ModifiedNs = Nanoseconds(Info.st_mtim);
  Stamp.ChangedNs = Nanoseconds(Info.st_ctim);
  // The kernel stamps with its coarse clock, a tick (at most ten
  // milliseconds) behind the one read above, and some file systems keep
  // whole seconds or two: stamps that look that coarse need that much
  // room. A later change can then never be stamped with these values.
  const int64_t Latest = std::max(Stamp.ModifiedNs, Stamp.ChangedNs);
  const bool Coarse = Info.st_mtim.tv_nsec % 1000000 == 0 || Info.st_ctim.tv_nsec % 1000000 == 0;
  const int64_t Room = Coarse ? int64_t{3000000000} : int64_t{50000000};
  Stamp.Settled = Nanoseconds(Now) - Latest >= Room;
  return true;
}

void TVODOSFileManager::SyncFolder(const std::u16string& Path) {
  const std::u16string Folder = RemoveTrailingBackslash(Path);
  const int Fd = ::open(NativeName(FindNameOnDisk(Folder.empty() ? u"." : Folder)).c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) RaiseError(SystemErrorMessage(errno));
  const int Result = ::fsync(Fd);
  const int Error = errno;
  ::close(Fd);
  if (Result != 0) RaiseError(SystemErrorMessage(Error));
}
