/*
 * Manages the files of one store, in a folder on disk or in the engine's memory files, and holds
 * the session methods that create, find and remove such managers. A manager counts its opens and
 * closes for real when the count reaches zero or it is forced. Public file names pass through one
 * check that keeps them inside the store's folder. New content is written to a working file beside
 * the target and takes its place only when complete. Piecewise reads and writes share one stream,
 * so a manager runs one transfer at a time.
 */
#include "engine/managers/local_store_manager.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/catalog/stores.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/memory_file.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/os_file.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/managers/store_file_headers.h"
#include "platform/rtl/text.h"

namespace {

// Being marked as never returning, it lets callers use a failed check as the end of a path,
// without a return after it.
[[noreturn]] void Raise(int32_t Code, std::u16string_view Template, const std::vector<std::u16string>& Args) {
  throw EVODException(Code, FormatEngineText(Template, Args));
}

// Folds only a to z, by subtracting 32 (b, 98, becomes B, 66). Accented and other letters must
// match exactly, which is enough for file extensions but not for general text.
bool SameTextIgnoringCase(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char16_t X = A[i], Y = B[i];
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

// The part of the name from its last "." on.
std::u16string LastExtension(const std::u16string& Name) {
  // For a.tar.gz this gives .gz, for a name without a dot an empty text, and for .gz the whole
  // name.
  const size_t Dot = Name.rfind(u'.');
  return Dot == std::u16string::npos ? std::u16string() : Name.substr(Dot);
}

// The canonical form of an existing path; empty when it cannot be had.
std::string RealPath(const std::string& Path) {
  char Buffer[PATH_MAX];
  // Fails for a path that does not exist, and so also for a link whose target is gone. The caller
  // takes the empty result as a reason to refuse.
  if (::realpath(Path.c_str(), Buffer) == nullptr) return {};
  return Buffer;
}

}  // namespace

TVODLocalStoreManager::TVODLocalStoreManager(TVODStore* StoreToManage, TVODLocalSessionManager* SessionManagerToUse,
                                             TVODFileManager* FileManagerToUse)
    : FSessionManager(SessionManagerToUse), FStore(StoreToManage), FFileManager(FileManagerToUse) {}

// Forces the close whatever the use count says, so an unfinished transfer and the store's lock do
// not outlive the manager.
TVODLocalStoreManager::~TVODLocalStoreManager() {
  try {
    Close(true);
  } catch (...) {
    // Logged by Close; a destructor cannot pass it on.
    NoteDroppedError("TVODLocalStoreManager::~TVODLocalStoreManager");
  }
}

// ----- names

std::u16string TVODLocalStoreManager::StorePath() {
  const std::u16string& Path = FStore->Path();
  // Memory files share one name space, so the store's name goes into the path and keeps two stores
  // with the same path apart: store A with path x becomes Stores/A/x.
  if (FFileManager->VirtualOnly()) return RemoveTrailingBackslash(u"Stores/" + FStore->Name() + u"/" + Path);
  if (!IsRelativePath(Path)) return RemoveTrailingBackslash(Path);
  // A relative path starts at the configuration folder, not at the working directory of the
  // process: x under /srv/cfg becomes /srv/cfg/x.
  return RemoveTrailingBackslash(AddTrailingBackslash(FSessionManager->Settings().ConfigPath()) + Path);
}

std::u16string TVODLocalStoreManager::StoreFileName(const std::u16string& FileName, bool AllowMask) {
  // The checks below have no return after Refuse; they rely on StoreError never coming back.
  const auto Refuse = [&] { StoreError(FormatEngineText(u"Invalid file name %s", {FileName})); };
  if (FileName.empty() || FileName == u"." || FileName == u"..") Refuse();
  for (char16_t C : FileName) {
    // With no separator allowed, a name cannot step out of the store's folder. This applies to
    // masks too; AllowMask only lets * and ? through.
    if (C == u'/' || C == u'\\' || C == 0 || C == u':') Refuse();
    if (!AllowMask && (C == u'*' || C == u'?')) Refuse();
  }
  const std::u16string Path = StorePath();
  const std::u16string Full = AddTrailingBackslash(Path) + FileName;
  // Memory files have no links and a mask names no single file, so the link check is for plain
  // names on disk only.
  if (FFileManager->VirtualOnly() || AllowMask) return Full;
  // A link is followed only where it stays inside the folder: a name must
  // not become a way to reach files elsewhere.
  // The file layer finds a name regardless of case: look at what it would open.
  const std::string Native = ToUtf8(dynamic_cast<TVODOSFileManager*>(FFileManager) != nullptr
                                        ? TVODOSFileManager::FindNameOnDisk(Full)
                                        : Full);
  struct stat Info {};
  // lstat describes the link itself, where stat would follow it. A file that does not exist yet
  // fails here and passes, as it must for new files.
  if (::lstat(Native.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode)) {
    const std::string Target = RealPath(Native);
    const std::string Folder = RealPath(ToUtf8(Path));
    if (Target.empty() || Folder.empty() || Target.size() <= Folder.size() + 1 ||
        Target.compare(0, Folder.size() + 1, Folder + "/") != 0 ||
        Target.find('/', Folder.size() + 1) != std::string::npos)
      Refuse();
  }
  return Full;
}

// ----- errors

void TVODLocalStoreManager::NotOpenError(const std::u16string& Operation) {
  Raise(vod_error::MustBeOpen, u"The %s %s must be open in order to perform this operation (%s)",
        {FStore->GetTypeName(), FStore->Name(), Operation});
}

void TVODLocalStoreManager::ReadOnlyError(const std::u16string& Operation) {
  Raise(vod_error::ReadOnly, u"The %s %s is read-only and this operation cannot be performed (%s)",
        {FStore->GetTypeName(), FStore->Name(), Operation});
}

void TVODLocalStoreManager::PathNotFoundError(const std::u16string& Path) {
  Raise(vod_error::DoesNotExist, u"The path specified for the %s %s does not exist (%s)",
        {FStore->GetTypeName(), FStore->Name(), Path});
}

void TVODLocalStoreManager::StoreError(const std::u16string& Text) {
  FSessionManager->ObjectError(*FStore, Text);
  std::abort();  // ObjectError never returns
}

// ----- locks, open and close

bool TVODLocalStoreManager::LockStore(TVODLockType StoreLockType) {
  // The result tells Open whether there is a lock to give back if the rest of the open fails. With
  // ltNone nothing is taken, so the answer is false.
  if (StoreLockType == ltNone) return false;
  return FSessionManager->LockManager()->LockObject(FStore, StoreLockType);
}

void TVODLocalStoreManager::UnlockStore(TVODLockType StoreLockType) {
  if (StoreLockType == ltNone) return;
  FSessionManager->LockManager()->UnlockObject(FStore, StoreLockType);
}

void TVODLocalStoreManager::OpenStorePath() {
  if (FFileManager->VirtualOnly()) return;
  const std::u16string Path = StorePath();
  // A missing folder is made on the first open; the error is raised only when it cannot be created
  // either.
  if (!FFileManager->PathExists(Path) && !FFileManager->CreatePath(Path)) PathNotFoundError(Path);
}

void TVODLocalStoreManager::CloseStoreFile() { CancelTransfer(); }

// Takes the lock on every call, also when the store is already open, and raises the use count only
// once everything has succeeded. Each successful call needs a matching Close.
void TVODLocalStoreManager::Open(TVODLockType StoreLockType) {
  const bool Took = LockStore(StoreLockType);
  if (!Opened()) {
    try {
      OpenStorePath();
      TVODStoreManager::Open(StoreLockType);
    } catch (...) {
      try {
        // Gives back only what this call took; a lock that was not obtained here must not be
        // released here.
        if (Took) UnlockStore(StoreLockType);
      } catch (...) {
        // The open's own failure is on its way; a lock that will not go is
        // given up with the lock file's close.
        NoteDroppedError("TVODLocalStoreManager::Open");
      }
      throw;
    }
  }
  ++FUseCount;
}

void TVODLocalStoreManager::Close(bool ForceClose) {
  // A Close reached again while one is running does nothing. The scope object below puts the flag
  // back on every way out, exceptions included.
  if (FClosing) return;
  FlagScope Closing(FClosing, true);
  try {
    if (Opened()) {
      if (FUseCount > 0) --FUseCount;
      // After two opens the first Close only lowers the count to 1 and the store stays open; the
      // second reaches 0 and closes it. ForceClose skips the count.
      if (ForceClose || FUseCount == 0) {
        try {
          CloseStoreFile();
        } catch (...) {
          // Cancelling a transfer can fail when its working file cannot be deleted. The store is
          // still marked closed before the error goes on.
          TVODStoreManager::Close(ForceClose);
          FUseCount = 0;
          throw;
        }
        TVODStoreManager::Close(ForceClose);
        FUseCount = 0;
        // The lock to release is read from the store's lock state, not remembered from Open.
        // Exclusive is looked at first, so a single unlock is made.
        if (FStore->LockState().Contains(lsExclusiveLocked))
          UnlockStore(ltExclusive);
        else if (FStore->LockState().Contains(lsSharedLocked))
          UnlockStore(ltShared);
      }
    } else {
      // Closing a closed store is no error; it only makes sure that the count is zero.
      FUseCount = 0;
    }
  } catch (const std::exception& Error) {
    FSessionManager->LogException(Error, vod_function::CloseStore);
    throw;
  }
}

// Holds the exclusive lock from the first check to the last delete, and RunFinally releases it
// also when a delete fails.
void TVODLocalStoreManager::Drop(bool KeepContents) {
  LockStore(ltExclusive);
  RunFinally(
      [&] {
        // The return leaves only the inner function, so the unlock below still runs. In these
        // cases the files are left alone.
        if (FStore->StoreType() == kStoreRemote || KeepContents || FFileManager->VirtualOnly()) return;
        const std::u16string Path = StorePath();
        if (!FFileManager->PathExists(Path)) return;
        // The listing and the deletes need the store open for their checks.
        const bool WasOpen = Opened();
        // Only sets the flag that RefreshFiles and DeleteFile check; no lock is taken and no use
        // counted. The inner RunFinally puts back the former value.
        if (!WasOpen) SetOpened(true);
        RunFinally(
            [&] {
              RefreshFiles(u"*.*");
              // DeleteFile does not change the list, so walking it by index while deleting skips
              // nothing. The list is emptied afterwards.
              for (int32_t i = 0; i < FilesList().NumStoreFiles(); ++i) DeleteFile(FilesList().StoreFiles(i)->Name);
              FilesList().Clear();
            },
            [&] { SetOpened(WasOpen); });
        // Runs after the files are gone and after the open flag is back at its former value.
        if (!FFileManager->DeletePath(Path)) PathNotFoundError(Path);
      },
      [&] { UnlockStore(ltExclusive); });
}

void TVODLocalStoreManager::Rename(const std::u16string& NewName) {
  LockStore(ltExclusive);
  RunFinally([&] { FStore->SetName(NewName); }, [&] { UnlockStore(ltExclusive); });
}

// ----- the listing

void TVODLocalStoreManager::ReadHeaders(TVODStoreFile& Entry, const std::u16string& FullName) {
  // Fills the entry in stages: size and dates for any file, the header's details only for a backup
  // or update file that decodes and carries this engine's signature. Each early return keeps what
  // was filled so far, so a damaged or foreign file is still listed, as a plain one. An exception
  // instead makes RefreshFiles leave the file out.
  TVODLocalSessionEngineManagerSettings& S = FSessionManager->Settings();
  const std::u16string Extension = LastExtension(Entry.Name);
  const bool IsBackup = SameTextIgnoringCase(Extension, S.BackupExtension());
  // If both extensions are set to the same text, the file is read as a backup.
  const bool IsUpdate = !IsBackup && SameTextIgnoringCase(Extension, S.UpdateExtension());
  std::unique_ptr<TVODFileStream> File = FFileManager->OpenFile(FullName, false, true, false);
  Entry.Size = File->GetSize();
  Entry.CreatedOn = File->Created();
  Entry.ModifiedOn = File->Modified();
  if (!IsBackup && !IsUpdate) return;
  int32_t Length = 0;
  File->SetPosition(0);
  // The length is tested against the file's size before the buffer is made from it, so four stray
  // bytes at the start do not decide how much memory is asked for. Bytes then holds what follows
  // the length, not the length itself.
  if (File->Read(&Length, 4) != 4 || !CheckHeaderLength(Length, Entry.Size)) return;
  std::vector<uint8_t> Bytes(static_cast<size_t>(Length));
  if (File->Read(Bytes.data(), Length) != Length) return;
  std::u16string Reason;
  const int32_t CharacterSet = FSessionManager->CharacterSet();
  // The two headers hold different table records, one with Size and one with Length; the member is
  // picked at compile time. Each table becomes its name, a tab and the number, such as Items, tab,
  // 1200.
  auto Tables = [&](const auto& List) {
    Entry.Tables.clear();
    for (const auto& T : List) {
      if constexpr (requires { T.Size; })
        Entry.Tables.push_back(T.Name + u"\t" + Int64ToText(T.Size));
      else
        Entry.Tables.push_back(T.Name + u"\t" + Int64ToText(T.Length));
    }
  };
  if (IsBackup) {
    TVODBackupHeader H;
    if (!DecodeBackupHeader(Bytes.data(), Length, CharacterSet, Entry.Size, H, Reason)) return;
    if (!H.Signature.Compare(S.SignatureDigest())) return;
    Entry.FileType = TVODStoreFile::kBackupFile;
    Entry.Description = H.Description;
    Entry.DatabaseName = H.DatabaseName;
    Entry.DatabasePath = H.DatabasePath;
    // Replaces the file's own date, which describes this copy of the file, with the time stamp
    // written into the header.
    Entry.CreatedOn = H.TimeStamp;
    Entry.CreatedBy = H.CreatedBy;
    Entry.CompressionLevel = H.Compression;
    Entry.IncludesCatalog = H.IncludesCatalog;
    Entry.CatalogVersion = H.CatalogVersion();
    Tables(H.Tables);
  } else {
    TVODUpdateHeader H;
    if (!DecodeUpdateHeader(Bytes.data(), Length, CharacterSet, Entry.Size, H, Reason)) return;
    if (!H.Signature.Compare(S.SignatureDigest())) return;
    Entry.FileType = TVODStoreFile::kUpdateFile;
    Entry.Description = H.Description;
    Entry.DatabaseName = H.DatabaseName;
    Entry.DatabasePath = H.DatabasePath;
    Entry.CreatedOn = H.TimeStamp;
    Entry.CreatedBy = H.CreatedBy;
    Entry.CompressionLevel = H.Compression;
    Tables(H.Tables);
  }
}

void TVODLocalStoreManager::RefreshFiles(const std::u16string& FilesToList) {
  if (!Opened()) NotOpenError(FormatEngineText(u"REFRESH FILES %s", {FilesToList}));
  FilesList().Clear();
  // An empty request lists everything. The mask goes through the same name check as a file name,
  // so it cannot list another folder.
  const std::u16string Mask = StoreFileName(FilesToList.empty() ? std::u16string(u"*.*") : FilesToList, true);
  TVODStringsList Names;
  FFileManager->GetFileNames(Mask, true, Names);
  for (int32_t i = 0; i < Names.Count(); ++i) {
    const std::u16string Name = GetFileBaseName(Names.Strings(i));
    // The length test keeps a file whose whole name is the working extension in the list; only a
    // name with something in front of it is taken for a transfer.
    if (Name.size() > std::char_traits<char16_t>::length(kPartExtension) &&
        SameTextIgnoringCase(LastExtension(Name), kPartExtension))
      continue;  // a transfer in progress is not a file of the store yet
    auto Entry = std::make_unique<TVODStoreFile>();
    Entry->Name = Name;
    try {
      ReadHeaders(*Entry, AddTrailingBackslash(StorePath()) + Name);
    } catch (const std::exception&) {
      // A file that cannot be opened or read is left out.
      continue;
    }
    // Added only after its headers were read, so an entry that failed halfway never shows up.
    FilesList().AddStoreFile(std::move(Entry));
  }
}

// ----- piecewise transfers

void TVODLocalStoreManager::CancelTransfer() {
  // Both kinds of transfer use FFileStream, so starting one has to end the other. Cancelling a
  // write also deletes its working file.
  if (FReading) CancelReadFile();
  if (FWriting) CancelWriteFile();
}

int64_t TVODLocalStoreManager::BeginReadFile(const std::u16string& FileToRead) {
  if (!Opened()) NotOpenError(FormatEngineText(u"READ FILE %s", {FileToRead}));
  // The name is checked before the running transfer is cancelled, so a refused name leaves that
  // transfer as it was.
  const std::u16string Full = StoreFileName(FileToRead);
  CancelTransfer();
  FFileStream = FFileManager->OpenFile(Full, false, true, false);
  FReading = true;
  return FFileStream->GetSize();
}

// Gives at most one buffer per call and may return less than asked, so the caller repeats until it
// gets 0. The stream's position carries the progress: with 10 bytes left and 100 asked for, this
// call gives 10 and the next 0.
int32_t TVODLocalStoreManager::ReadFile(TVODStream& DestStream, int32_t BytesToRead) {
  if (!FReading || FFileStream == nullptr || BytesToRead <= 0) return 0;
  const int64_t Left = FFileStream->GetSize() - FFileStream->GetPosition();
  const int32_t Count = static_cast<int32_t>(std::min<int64_t>(std::min(BytesToRead, kCopyChunkSize * 16), Left));
  if (Count <= 0) return 0;
  std::vector<uint8_t> Buffer(static_cast<size_t>(Count));
  const int32_t Got = FFileStream->Read(Buffer.data(), Count);
  if (Got <= 0) return 0;
  return DestStream.Write(Buffer.data(), Got);
}

void TVODLocalStoreManager::CancelReadFile() {
  FFileStream.reset();
  FReading = false;
}

void TVODLocalStoreManager::EndReadFile() { CancelReadFile(); }

void TVODLocalStoreManager::BeginWriteFile(const std::u16string& FileToWrite) {
  if (!Opened()) NotOpenError(FormatEngineText(u"WRITE FILE %s", {FileToWrite}));
  const std::u16string Full = StoreFileName(FileToWrite);
  CancelTransfer();
  // The target is only remembered here. Until EndWriteFile, readers of that name still find the
  // old file.
  FWriteTarget = Full;
  FWritePart = Full + kPartExtension;
  // A working file left behind by an earlier transfer would be in the way of the new one.
  if (FFileManager->FileExists(FWritePart, false)) FFileManager->DeleteFile(FWritePart);
  FFileStream = FFileManager->CreateFile(FWritePart, true, false, false);
  FWriting = true;
}

int32_t TVODLocalStoreManager::WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) {
  if (!FWriting || FFileStream == nullptr || BytesToWrite <= 0) return 0;
  // Limits the memory used, not the amount written: unlike ReadFile, the loop goes on until all
  // the bytes asked for are moved or a side gives out.
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::min(BytesToWrite, kCopyChunkSize * 16)));
  int32_t Done = 0;
  while (Done < BytesToWrite) {
    const int32_t Want = std::min<int32_t>(BytesToWrite - Done, static_cast<int32_t>(Buffer.size()));
    const int32_t Got = SourceStream.Read(Buffer.data(), Want);
    if (Got <= 0) break;
    const int32_t Put = FFileStream->Write(Buffer.data(), Got);
    Done += Put;
    // A short write ends the loop, and Done counts only what reached the file. A result below
    // BytesToWrite means that the source ended or the write fell short.
    if (Put != Got) break;
  }
  return Done;
}

void TVODLocalStoreManager::CancelWriteFile() {
  // The stream is closed before its file is deleted. The names are cleared last because the delete
  // needs them, and the empty test makes a second call harmless.
  FFileStream.reset();
  FWriting = false;
  if (!FWritePart.empty() && FFileManager->FileExists(FWritePart, false)) FFileManager->DeleteFile(FWritePart);
  FWritePart.clear();
  FWriteTarget.clear();
}

void TVODLocalStoreManager::EndWriteFile() {
  if (!FWriting) return;
  try {
    // Whole on disk before it takes the place of anything.
    FFileStream->FlushData();
    // Closed before the rename, so no stream is open on the working file when it changes its name.
    FFileStream.reset();
    ReplaceFile(FWritePart, FWriteTarget);
  } catch (...) {
    try {
      // FWritePart is still set at this point, so the cancel can find and remove the working file
      // before the error goes on.
      CancelWriteFile();
    } catch (...) {
      // The write's own failure is on its way; a working file left behind is
      // replaced by the next write.
      NoteDroppedError("TVODLocalStoreManager::EndWriteFile");
    }
    throw;
  }
  FWriting = false;
  FWritePart.clear();
  FWriteTarget.clear();
}

void TVODLocalStoreManager::ReplaceFile(const std::u16string& FromName, const std::u16string& ToName) {
  // The old target is removed first, so the rename finds the name free. The callers flush and
  // close the new file before coming here.
  if (FFileManager->FileExists(ToName, false)) FFileManager->DeleteFile(ToName);
  FFileManager->RenameFile(FromName, ToName);
  // Flushing the file secures its bytes, but the new name is an entry of the folder, which is
  // synced separately.
  FFileManager->SyncFolder(GetFileDirectory(ToName));
}

void TVODLocalStoreManager::CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) {
  if (!Opened()) NotOpenError(FormatEngineText(u"COPY FILE %s", {FileToCopy}));
  // Both names are checked before the running transfer is cancelled or any file is touched.
  const std::u16string Source = StoreFileName(FileToCopy);
  const std::u16string Target = StoreFileName(NewFileName);
  const std::u16string Part = Target + kPartExtension;
  CancelTransfer();
  const std::u16string TypeName = FStore->GetTypeName();
  // Opened before the working file is made, so a missing source leaves nothing behind.
  std::unique_ptr<TVODFileStream> From = FFileManager->OpenFile(Source, false, true, false);
  if (FFileManager->FileExists(Part, false)) FFileManager->DeleteFile(Part);
  std::unique_ptr<TVODFileStream> To = FFileManager->CreateFile(Part, true, false, false);
  bool Completed = false;
  FSessionManager->StatusMessage(
      FormatEngineText(u"%s the file %s in the %s %s...", {u"Copying", NewFileName, TypeName, FStore->Name()}), false);
  FSessionManager->StartProgress();
  try {
    const int64_t Total = From->GetSize();
    std::vector<uint8_t> Buffer(kCopyChunkSize);
    int64_t Done = 0;
    bool Continue = true;
    while (Continue && Done < Total) {
      const int32_t Want = static_cast<int32_t>(std::min<int64_t>(kCopyChunkSize, Total - Done));
      const int32_t Got = From->Read(Buffer.data(), Want);
      // Total was taken at the start, so getting nothing before it is reached means that the
      // source failed or became shorter. It is reported as an error, not taken as the end.
      if (Got <= 0) FSessionManager->StoreFileReadError(FStore->Name(), FileToCopy);
      if (To->Write(Buffer.data(), Got) != Got) FSessionManager->StoreFileWriteError(FStore->Name(), NewFileName);
      // The percentage is rounded to the nearest whole number by adding half of Total: 1 of 3
      // bytes gives (100 + 1) / 3 = 33, and 2 of 3 gives (200 + 1) / 3 = 67. A false answer asks
      // the loop to stop.
      Done += Got;
      Continue = FSessionManager->CheckProgressInterval(
          static_cast<int32_t>(Total > 0 ? (Done * 100 + Total / 2) / Total : 100));
    }
    // An empty file skips the loop and counts as complete, since 0 >= 0. So does a stop requested
    // with the very last piece, because all the bytes are there by then.
    Completed = Done >= Total;
    if (Completed) {
      To->FlushData();
      // Both streams are closed before ReplaceFile deletes and renames files.
      To.reset();
      From.reset();
      ReplaceFile(Part, Target);
    }
  } catch (...) {
    FSessionManager->EndProgress();
    FSessionManager->StatusMessage(FormatEngineText(u"The %s of the file %s in the %s %s did not complete",
                                                    {u"copy", FileToCopy, TypeName, FStore->Name()}),
                                   false);
    // Closes the working file so that it can be deleted; this does nothing if it was already
    // closed above.
    To.reset();
    try {
      if (FFileManager->FileExists(Part, false)) FFileManager->DeleteFile(Part);
    } catch (...) {
      // The copy's own failure is on its way; a working file left behind is
      // replaced by the next copy.
      NoteDroppedError("TVODLocalStoreManager::CopyFile");
    }
    throw;
  }
  FSessionManager->EndProgress();
  if (Completed) {
    FSessionManager->StatusMessage(FormatEngineText(u"The file %s in the %s %s was %s successfully",
                                                    {FileToCopy, TypeName, FStore->Name(), u"copied"}),
                                   false);
  } else {
    // Stopped by the user, which is not an error: the call returns normally, the message says so,
    // and the old target is still in place.
    FSessionManager->StatusMessage(FormatEngineText(u"The %s of the file %s in the %s %s did not complete",
                                                    {u"copy", FileToCopy, TypeName, FStore->Name()}),
                                   false);
    To.reset();
    if (FFileManager->FileExists(Part, false)) FFileManager->DeleteFile(Part);
  }
}

void TVODLocalStoreManager::RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) {
  if (!Opened()) NotOpenError(FormatEngineText(u"RENAME FILE %s", {FileToRename}));
  // The old and the new name both go through the check, so a rename cannot move a file out of the
  // store.
  const std::u16string From = StoreFileName(FileToRename);
  const std::u16string To = StoreFileName(NewFileName);
  FFileManager->RenameFile(From, To);
  FFileManager->SyncFolder(StorePath());
}

void TVODLocalStoreManager::DeleteFile(const std::u16string& FileToDelete) {
  if (!Opened()) NotOpenError(FormatEngineText(u"DELETE FILE %s", {FileToDelete}));
  const std::u16string Full = StoreFileName(FileToDelete);
  // A file that is already gone is no error. The listing is not touched, so the name stays in it
  // until the next RefreshFiles.
  if (FFileManager->FileExists(Full, false)) FFileManager->DeleteFile(Full);
}

// ----- the session's side

std::unique_ptr<TVODStoreManager> TVODLocalSessionManager::CreateStoreManager(TVODStore& Store) {
  // The error ends the call, so the code below sees only stores that this process can reach
  // itself.
  if (Store.StoreType() == kStoreRemote)
    ObjectError(Store, u"Remote stores are not available in this session");
  TVODEngineManager& Engine = *EngineManager();
  // The casts give both branches the same type. The manager keeps a pointer to the engine's file
  // manager and does not own it.
  TVODFileManager& Files = Store.InMemory() ? static_cast<TVODFileManager&>(Engine.MemoryFileManager())
                                            : Engine.GetFileManagerForStore(FSettings->LargeFileSupport());
  return std::make_unique<TVODLocalStoreManager>(&Store, this, &Files);
}

TVODStoreManager* TVODLocalSessionManager::OpenStoreManager(TVODStore& Store, TVODLockType StoreLockType) {
  int32_t Handle = 0;
  TVODHandleObject* Object = nullptr;
  // The session keeps one manager per store: a second open finds it here and raises its use count
  // instead of making another.
  while (StoreManagers().NextObject(Handle, Object)) {
    auto* Existing = dynamic_cast<TVODLocalStoreManager*>(Object);
    if (Existing != nullptr && Existing->Store() == &Store) {
      Existing->Open(StoreLockType);
      return Existing;
    }
  }
  std::unique_ptr<TVODStoreManager> Manager = CreateStoreManager(Store);
  // Opened while the unique_ptr still owns it and before it is listed, so a failed open frees the
  // manager and leaves no entry in the list.
  Manager->Open(StoreLockType);
  StoreManagers().AddObject(Manager.get());
  // Given up only after AddObject has succeeded. From here on RemoveStoreManager is what deletes
  // it.
  return Manager.release();
}

void TVODLocalSessionManager::RemoveStoreManager(TVODStore& Store) {
  int32_t Handle = 0;
  TVODHandleObject* Object = nullptr;
  while (StoreManagers().NextObject(Handle, Object)) {
    auto* Existing = dynamic_cast<TVODLocalStoreManager*>(Object);
    if (Existing == nullptr || Existing->Store() != &Store) continue;
    // Taken out of the list before it is deleted, so the list never holds a dead pointer. The
    // destructor then forces the close, however many opens are still counted.
    StoreManagers().RemoveObject(Existing);
    delete Existing;
    // Leaves at once, because the list has changed under the walk and there is only one manager
    // per store to find.
    return;
  }
}
