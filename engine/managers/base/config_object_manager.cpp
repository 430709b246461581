#include "engine/managers/base/config_object_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/catalog/lockable.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/file_access.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/managers/base/rollback_journal.h"

namespace {

constexpr int32_t kHeaderSize = TVODConfigFileHeader::kSize;
constexpr char16_t kDamaged[] = u"The configuration or catalog file is damaged";

// Runs Body; whatever happens, Always runs after it.
template <class Body, class After>
void Finally(Body&& Run, After&& Always) {
  try {
    Run();
  } catch (...) {
    Always();
    throw;
  }
  Always();
}

// Copies all of From into To from offset 0, in chunks.
void CopyWholeFile(TVODFileStream& From, TVODFileStream& To) {
  constexpr int32_t kChunk = 65536;
  std::vector<uint8_t> Buffer(kChunk);
  TVODStreamLock FromGuard(From);
  TVODStreamLock ToGuard(To);
  const int64_t Size = From.GetSize();
  To.SetSize(0);
  for (int64_t Done = 0; Done < Size;) {
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(kChunk, Size - Done));
    const int32_t Got = ReadAt(From, Done, Buffer.data(), Want);
    if (Got <= 0) From.FileObject()->FileManager()->RaiseReadError(From.FileName(), u"Unexpected end of file");
    WriteAt(To, Done, Buffer.data(), Got);
    Done += Got;
  }
  To.Flush();
}

}  // namespace

TVODConfigObjectManager::TVODConfigObjectManager(TVODLockableConfigObject* ConfigObjectToManage,
                                                 TVODFileManager* FileManagerToUse,
                                                 TVODLockManager* LockManagerToUse)
    : FConfigObject(ConfigObjectToManage),
      FLockManager(LockManagerToUse),
      FFileManager(FileManagerToUse),
      FHeaderStream(ConfigObjectToManage->GetConfigCharacterSet()),
      FConfigObjectStream(ConfigObjectToManage->GetConfigCharacterSet()),
      FCharacterSet(ConfigObjectToManage->GetConfigCharacterSet()) {
  FConfigObjectStream.SetBlockSize(65536);
}

TVODConfigObjectManager::~TVODConfigObjectManager() { FFileStream.reset(); }

bool TVODConfigObjectManager::InMemory() const { return FFileManager->VirtualOnly(); }

void TVODConfigObjectManager::Initialize() {
  FSignatureDigest.Assign(GetSignatureDigest());
  FCharacterSet = FConfigObject->GetConfigCharacterSet();
  FPasswordDigest.Assign(GetPasswordDigest());
  FEncrypted = GetEncrypted();
  FHeaderStream.SetSize(kHeaderSize);
  if (FEncrypted) {
    FHeaderStream.InitEncryption(FPasswordDigest);
    FConfigObjectStream.InitEncryption(FPasswordDigest);
  }
  FInitialized = true;
}

void TVODConfigObjectManager::MetadataError(const std::u16string& Text) {
  throw EVODException(vod_error::Metadata, FormatEngineText(u"There is an error in the metadata for the %s %s (%s)",
                                                            {FConfigObject->TypeName(), FConfigObject->Name(), Text}));
}

void TVODConfigObjectManager::UpdateError() {
  throw EVODException(vod_error::Update,
                      FormatEngineText(u"There was an error updating the %s %s (%s)",
                                       {FConfigObject->TypeName(), FConfigObject->Name(), u"The file is read-only"}));
}

namespace {

[[noreturn]] void RaiseMetadata(TVODConfigObjectManager& Manager, const std::u16string& Text) {
  Manager.MetadataError(Text);
  throw EVODException(vod_error::Metadata, Text);
}

}  // namespace

// --- header and body ---------------------------------------------------------

void TVODConfigObjectManager::LoadHeader(TVODConfigFileHeader& Header) {
  {
    TVODStreamLock Guard(*FFileStream);
    FHeaderStream.SetSize(kHeaderSize);
    // The header is looked at by every transaction's start, most often to
    // find it as it was. Under a lock of ours that keeps every writer out,
    // the file's shared view of its head stands for the read: it shows what
    // any process wrote, as a read would, and no writer is at work on it
    // meanwhile (nor cuts the file below it: a journaled rewrite never
    // does, and the copy is put back only under the write lock).
    const uint8_t* Head = WritersKeptOut() ? FFileStream->FileObject()->SharedHead(kHeaderSize) : nullptr;
    if (Head != nullptr)
      std::memcpy(FHeaderStream.Memory(), Head, kHeaderSize);
    else if (ReadAt(*FFileStream, 0, FHeaderStream.Memory(), kHeaderSize) != kHeaderSize)
      RaiseMetadata(*this, kDamaged);
  }
  const bool Encrypted = GetEncrypted();
  if (Encrypted) {
    FHeaderStream.SetPosition(0);
    FHeaderStream.Decrypt(kHeaderSize);
  }
  FHeaderStream.SetPosition(0);
  Header.Load(FHeaderStream);
  if (Encrypted) {
    if (!Header.Encrypted)
      RaiseMetadata(*this, u"The encryption status does not match the encryption status in the configuration or catalog");
    if (!Header.PasswordDigest.Compare(GetPasswordDigest()))
      RaiseMetadata(*this,
                    u"The encryption password does not match the default or current engine encryption password, "
                    u"which may be caused by the character set not matching the character set in use by the engine");
  } else if (Header.Encrypted) {
    RaiseMetadata(*this, u"The encryption status does not match the encryption status in the configuration or catalog");
  }
  if (Header.CharacterSet != FConfigObject->GetConfigCharacterSet())
    RaiseMetadata(*this, u"The character set does not match the character set in use by the engine");
  if (!ValidateSignature(Header.SignatureDigest))
    RaiseMetadata(*this, u"The signature does not match the default or current engine signature");
  if (Header.BodySize < 0 || Header.BodySize % 8 != 0) RaiseMetadata(*this, kDamaged);
}

bool TVODConfigObjectManager::NamesKnownBody(const TVODConfigFileHeader& Header) const {
  return FSizeChecked && static_cast<uint32_t>(Header.UpdateCounter) == FUpdateCounter &&
         static_cast<uint32_t>(Header.BodySize) == FConfigObjectSize;
}

void TVODConfigObjectManager::ReadHeader() {
  TVODConfigFileHeader Header;
  LoadHeader(Header);
  TakeHeader(Header);
}

void TVODConfigObjectManager::TakeHeader(const TVODConfigFileHeader& Header) {
  // Believed only as far as the file holds it: nothing is allocated for a
  // body the file does not have. A header naming the counter and size the
  // last one did (most of them: one is read at every transaction's start)
  // names a body the file was found to hold then.
  if (!NamesKnownBody(Header)) {
    TVODStreamLock Guard(*FFileStream);
    if (kHeaderSize + int64_t{Header.BodySize} > FFileStream->GetSize()) RaiseMetadata(*this, kDamaged);
  }
  FSignatureDigest.Assign(Header.SignatureDigest);
  FCharacterSet = Header.CharacterSet;
  FEncrypted = Header.Encrypted;
  FPasswordDigest.Assign(Header.PasswordDigest);
  FUpdateCounter = static_cast<uint32_t>(Header.UpdateCounter);
  FCompressionLevel = static_cast<uint32_t>(Header.CompressionLevel);
  FConfigObjectSize = static_cast<uint32_t>(Header.BodySize);
  FSizeChecked = true;
}

void TVODConfigObjectManager::WriteHeader() {
  TVODConfigFileHeader Header;
  Header.SignatureDigest.Assign(GetSignatureDigest());
  Header.CharacterSet = FConfigObject->GetConfigCharacterSet();
  Header.Encrypted = GetEncrypted();
  Header.PasswordDigest.Assign(GetPasswordDigest());
  int32_t Counter = static_cast<int32_t>(FUpdateCounter);
  IncrementID(Counter, 1);
  Header.UpdateCounter = Counter;
  Header.CompressionLevel = static_cast<int32_t>(FCompressionLevel);
  Header.BodySize = static_cast<int32_t>(FConfigObjectSize);
  FHeaderStream.SetSize(0);
  Header.Save(FHeaderStream);
  if (Header.Encrypted) {
    FHeaderStream.SetPosition(0);
    FHeaderStream.Encrypt(kHeaderSize);
  }
  {
    TVODStreamLock Guard(*FFileStream);
    WriteAt(*FFileStream, 0, FHeaderStream.Memory(), kHeaderSize);
    FFileStream->Flush();
  }
  FEncrypted = Header.Encrypted;
  FUpdateCounter = static_cast<uint32_t>(Counter);
  // The body just written is the one the header names.
  FSizeChecked = true;
}

void TVODConfigObjectManager::ReadConfigObject() {
  Finally(
      [&] {
        FConfigObjectStream.SetSize(FConfigObjectSize);
        if (FConfigObjectSize > 0 &&
            ReadAt(*FFileStream, kHeaderSize, FConfigObjectStream.Memory(), static_cast<int32_t>(FConfigObjectSize)) !=
                static_cast<int32_t>(FConfigObjectSize))
          RaiseMetadata(*this, kDamaged);
        if (FEncrypted) {
          FConfigObjectStream.SetPosition(0);
          FConfigObjectStream.Decrypt(static_cast<int32_t>(FConfigObjectSize));
        }
        FConfigObjectStream.SetPosition(0);
        if (OnLoadConfigObject) OnLoadConfigObject(FConfigObject);
        FConfigObject->Load(FConfigObjectStream);
        FConfigObject->Validate();
        FConfigObject->SetLoaded(true);
        if (ConfigObjectChanged) ConfigObjectChanged(FConfigObject);
      },
      [&] { FConfigObjectStream.SetSize(0); });
}

void TVODConfigObjectManager::WriteConfigObject() {
  Finally(
      [&] {
        FConfigObjectStream.SetSize(FConfigObjectSize);
        FConfigObjectStream.SetSize(0);
        if (OnSaveConfigObject) OnSaveConfigObject(FConfigObject);
        FConfigObject->Save(FConfigObjectStream, false);
        if (ConfigObjectChanged) ConfigObjectChanged(FConfigObject);
        const int32_t Size = ConfigBodySize(FConfigObjectStream.Size());
        while (FConfigObjectStream.Size() < Size) FConfigObjectStream.WriteByte(0);
        const bool Encrypted = GetEncrypted();
        if (Encrypted) {
          FConfigObjectStream.SetPosition(0);
          FConfigObjectStream.Encrypt(Size);
        }
        TVODStreamLock Guard(*FFileStream);
        FFileStream->SetSize(kHeaderSize);
        if (Size > 0) WriteAt(*FFileStream, kHeaderSize, FConfigObjectStream.Memory(), Size);
        FConfigObjectSize = static_cast<uint32_t>(Size);
        FEncrypted = Encrypted;
      },
      [&] { FConfigObjectStream.SetSize(0); });
}

// --- journal -------------------------------------------------------------------

void TVODConfigObjectManager::RecoverJournalLocked() {
  if (FJournal == nullptr || !FJournal->Pending()) return;
  const bool TookWrite = FLockManager->LockObject(FConfigObject, ltWrite, -1);
  Finally([&] { FJournal->Recover(); },
          [&] {
            if (TookWrite) FLockManager->UnlockObject(FConfigObject, ltWrite);
          });
}

void TVODConfigObjectManager::RecoverJournal() {
  if (FJournal == nullptr || FConfigObject->ReadOnly() || !FJournal->Pending()) return;
  FLockManager->LockObject(FConfigObject, ltTransaction, -1);
  Finally([&] { RecoverJournalLocked(); }, [&] { FLockManager->UnlockObject(FConfigObject, ltTransaction); });
}

// --- open and close ------------------------------------------------------------

void TVODConfigObjectManager::CreateNewFile() {
  const std::u16string Name = GetFullFileName();
  if (InMemory()) {
    FFileStream = FFileManager->CreateFile(Name, false, false, false);
    WriteConfigObject();
    WriteHeader();
    return;
  }
  const std::u16string Temporary = Name + u".new";
  if (FFileManager->FileExists(Temporary, false)) FFileManager->DeleteFile(Temporary);
  FFileStream = FFileManager->CreateFile(Temporary, false, false, false);
  WriteConfigObject();
  WriteHeader();
  FFileStream.reset();
  FFileManager->RenameFile(Temporary, Name);
  // The file is the database's (or the engine's) only once its name is on
  // the disk: without the folder's sync a power cut could take the rename
  // back and leave a reader to make the file anew.
  FFileManager->SyncFolder(GetFileDirectory(Name));
  FFileStream = FFileManager->OpenFile(Name, false, false, false);
}

void TVODConfigObjectManager::OpenFile() {
  if (FConfigObject->Temporary()) return;
  // An owner that forgot Initialize must not get a cipher without a key.
  if (!FInitialized) Initialize();
  FSizeChecked = false;
  try {
    const std::u16string Name = GetFullFileName();
    // Putting a journal back neither makes nor removes a file, so the file
    // is looked for first. A new file is made only after a dead writer's
    // journal went back (it could name the file); an existing one is read
    // by BeginRead below, which puts it back first: one look at the folder's
    // journals, not two in a row.
    bool Exists = FFileManager->FileExists(Name, false);
    if (!Exists) {
      RecoverJournal();
      FLockManager->LockObject(FConfigObject, ltTransaction, -1);
      Finally(
          [&] {
            // Another session may have made it meanwhile.
            Exists = FFileManager->FileExists(Name, false);
            if (!Exists) {
              FLockManager->LockObject(FConfigObject, ltWrite, -1);
              FUpdateCounter = 0;
              Finally([&] { CreateNewFile(); }, [&] { FLockManager->UnlockObject(FConfigObject, ltWrite); });
            }
          },
          [&] { FLockManager->UnlockObject(FConfigObject, ltTransaction); });
    }
    if (Exists) {
      FFileStream = FFileManager->OpenFile(Name, false, false, false);
      // BeginRead skips the journals while a lock is held, and of a file
      // that turns out read-only: those are put back here, as they were.
      if (!HoldsNoLock() || FFileStream->ReadOnly()) RecoverJournal();
      if (!FConfigObject->ReadOnly() && FFileStream->ReadOnly()) FConfigObject->SetReadOnly(true);
      BeginRead();
      EndRead();
    }
  } catch (...) {
    FFileStream.reset();
    FUpdateCounter = 0;
    throw;
  }
}

void TVODConfigObjectManager::CloseFile() {
  FFileStream.reset();
  FSizeChecked = false;
}

void TVODConfigObjectManager::Open() {
  if (FOpened) {
    BeginRead();
    EndRead();
    return;
  }
  OpenFile();
  FOpened = true;
}

void TVODConfigObjectManager::Close() {
  if (!FOpened) return;
  FOpened = false;
  CloseFile();
}

// --- reading ---------------------------------------------------------------------

bool TVODConfigObjectManager::CheckForChanges() {
  if (FConfigObject->Temporary() || !FFileStream) return false;
  const uint32_t Known = FUpdateCounter;
  ReadHeader();
  if (FUpdateCounter == Known) return false;
  ReadConfigObject();
  return true;
}

bool TVODConfigObjectManager::HoldsNoLock() const {
  const TVODLockStates State = FConfigObject->LockState();
  return !State.Contains(lsReadLocked) && !State.Contains(lsWriteLocked) && !State.Contains(lsTransactionLocked) &&
         !State.Contains(lsExclusiveLocked);
}

bool TVODConfigObjectManager::WritersKeptOut() const { return !HoldsNoLock() && !FConfigObject->ReadOnly(); }

bool TVODConfigObjectManager::ReadLockedUnchanged() {
  // Nothing known to compare with: the read below reads the header anyway.
  if (!FSizeChecked || !FLockManager->LockObject(FConfigObject, ltRead, -1)) return false;
  bool Unchanged = false;
  try {
    TVODConfigFileHeader Header;
    LoadHeader(Header);
    Unchanged = NamesKnownBody(Header);
    if (Unchanged) TakeHeader(Header);
  } catch (...) {
    // A header that does not read may be a dead writer's torn one: the
    // journal is looked at first, and a header still damaged after it is
    // reported by the read that follows.
    Unchanged = false;
  }
  if (Unchanged) return true;
  FLockManager->UnlockObject(FConfigObject, ltRead);
  return false;
}

void TVODConfigObjectManager::BeginRead() {
  if (HoldsNoLock() && FFileStream) {
    // A torn rewrite of a writer that is gone is put back before anyone
    // reads what it touched. The header is looked at first, under the read
    // lock: one naming the counter and body this session last found names
    // a body it holds already, and nothing of the file is read. A writer
    // writes the header last in its group and a recovery puts the old one
    // back, so a dead writer's group changed nothing this read would see,
    // and the next writer puts it back before it begins (BeginUpdate) as a
    // session that opens the file does: the look at the folder's journals,
    // a call to the platform at every read, is left for a header that
    // moved.
    if (ReadLockedUnchanged()) {
      ++FReadLockCounter;
      if (!FUpdating) FConfigObject->SetModified(false);
      return;
    }
    RecoverJournal();
  }
  const bool Took = FLockManager->LockObject(FConfigObject, ltRead, -1);
  ++FReadLockCounter;
  if (Took || FConfigObjectSize == 0) {
    try {
      CheckForChanges();
    } catch (...) {
      --FReadLockCounter;
      if (Took) FLockManager->UnlockObject(FConfigObject, ltRead);
      throw;
    }
  }
  // Inside an update the flag is the update's record of its changes: a
  // read nested in it must not make EndUpdate think nothing changed.
  if (!FUpdating) FConfigObject->SetModified(false);
}

void TVODConfigObjectManager::EndRead() {
  if (FReadLockCounter <= 0) return;
  if (FReadLockCounter-- == 1) FLockManager->UnlockObject(FConfigObject, ltRead);
}

// --- updating --------------------------------------------------------------------

void TVODConfigObjectManager::BeginUpdate() {
  if (FConfigObject->ReadOnly()) UpdateError();
  if (FUpdating) return;
  FLockManager->LockObject(FConfigObject, ltTransaction, -1);
  try {
    RecoverJournalLocked();
    CheckForChanges();
  } catch (...) {
    FLockManager->UnlockObject(FConfigObject, ltTransaction);
    throw;
  }
  FConfigObject->SetModified(false);
  FUpdating = true;
}

void TVODConfigObjectManager::Rewrite() {
  const uint32_t OldCounter = FUpdateCounter;
  const uint32_t OldSize = FConfigObjectSize;
  CreateBackupCopy();
  bool Grouped = false;
  try {
    if (FJournal != nullptr) {
      FJournal->Begin();
      Grouped = true;
      FJournal->SaveOriginal(*FFileStream, 0, FFileStream->GetSize());
    }
    WriteConfigObject();
    WriteHeader();
    if (Grouped) FJournal->Commit();
  } catch (...) {
    FUpdateCounter = OldCounter;
    FConfigObjectSize = OldSize;
    // What the file holds now is for the next read to find out.
    FSizeChecked = false;
    try {
      // The journal holds the file as it was; without one the copy does.
      if (Grouped) FJournal->Rollback();
      else RestoreBackupCopy();
      DropBackupCopy();
    } catch (...) {
      // What cannot be put back now stays in the journal for recovery; the
      // rewrite's own failure is the one to report.
      NoteDroppedError("TVODConfigObjectManager::Rewrite");
    }
    throw;
  }
}

void TVODConfigObjectManager::EndUpdate() {
  if (!FUpdating) return;
  if (FConfigObject->Modified() && !FConfigObject->Temporary()) {
    FLockManager->LockObject(FConfigObject, ltWrite, -1);
    // A failed rewrite leaves the update running with the changes in
    // memory: the caller cancels it, which reloads the file.
    Finally(
        [&] {
          try {
            Rewrite();
          } catch (...) {
            // Saving cleared the modified flag; the caller's cancel must
            // still see the changes to reload the object from the file.
            FConfigObject->SetModified(true);
            throw;
          }
        },
        [&] { FLockManager->UnlockObject(FConfigObject, ltWrite); });
  }
  Finally([&] { FConfigObject->Reset(); },
          [&] {
            FLockManager->UnlockObject(FConfigObject, ltTransaction);
            FUpdating = false;
          });
}

void TVODConfigObjectManager::CancelUpdate() {
  if (!FUpdating) return;
  Finally(
      [&] {
        if (!FConfigObject->Modified() || FConfigObject->Temporary() || !FFileStream) {
          FConfigObject->Reset();
        } else {
          FSizeChecked = false;
          RecoverJournalLocked();
          ReadHeader();
          ReadConfigObject();
        }
      },
      [&] {
        FLockManager->UnlockObject(FConfigObject, ltTransaction);
        FUpdating = false;
      });
}

// --- the copy kept beside the file -----------------------------------------------

void TVODConfigObjectManager::CreateBackupCopy() {
  if (InMemory() || !FFileStream) return;
  // Written whole under another name and synced before it replaces the
  // last copy, so a copy on disk is always a whole earlier file.
  const std::u16string Copy = GetFullBackupCopyFileName();
  const std::u16string Temporary = Copy + u".new";
  if (FFileManager->FileExists(Temporary, false)) FFileManager->DeleteFile(Temporary);
  {
    std::unique_ptr<TVODFileStream> Target = FFileManager->CreateFile(Temporary, false, false, false);
    CopyWholeFile(*FFileStream, *Target);
  }
  if (FFileManager->FileExists(Copy, false)) FFileManager->DeleteFile(Copy);
  FFileManager->RenameFile(Temporary, Copy);
  // The copy is what a failed rewrite is put back from: its name goes to
  // the disk before the rewrite begins.
  FFileManager->SyncFolder(GetFileDirectory(Copy));
}

void TVODConfigObjectManager::RestoreBackupCopy() {
  if (InMemory() || !FFileStream) return;
  const std::u16string Copy = GetFullBackupCopyFileName();
  if (!FFileManager->FileExists(Copy, false)) return;
  std::unique_ptr<TVODFileStream> Source = FFileManager->OpenFile(Copy, false, true, false);
  CopyWholeFile(*Source, *FFileStream);
}

void TVODConfigObjectManager::DropBackupCopy() {
  if (InMemory()) return;
  const std::u16string Copy = GetFullBackupCopyFileName();
  if (FFileManager->FileExists(Copy, false)) FFileManager->DeleteFile(Copy);
}

void TVODConfigObjectManager::Drop() {
  if (FConfigObject->Temporary()) return;
  try {
    CreateBackupCopy();
  } catch (...) {
    // Dropping goes on without a copy.
    NoteDroppedError("TVODConfigObjectManager::Drop");
  }
  try {
    Close();
    FFileManager->DeleteFile(GetFullFileName());
  } catch (...) {
    // Another session may still hold the file.
    NoteDroppedError("TVODConfigObjectManager::Drop");
  }
}
