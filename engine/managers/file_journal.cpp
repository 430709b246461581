#include "engine/managers/file_journal.h"

#include <cstring>

#include "engine/catalog/lock_layout.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/lock_manager.h"

namespace {

constexpr char kMagic[4] = {'V', 'F', 'J', '1'};
constexpr char16_t kJournalExtension[] = u".VODJnl";

void PutBytes(std::string& Out, const void* Data, size_t Count) {
  Out.append(static_cast<const char*>(Data), Count);
}
template <typename T>
void Put(std::string& Out, T Value) {
  PutBytes(Out, &Value, sizeof Value);
}
template <typename T>
bool Get(const std::string& In, size_t& Pos, T& Value) {
  if (In.size() - Pos < sizeof Value) return false;
  std::memcpy(&Value, In.data() + Pos, sizeof Value);
  Pos += sizeof Value;
  return true;
}

std::string ReadAll(TVODFileStream& Stream) {
  const int64_t Size = Stream.GetSize();
  std::string Bytes(static_cast<size_t>(Size), '\0');
  Stream.Seek(0, orBeginning);
  int64_t Done = 0;
  while (Done < Size) {
    const int32_t Chunk = static_cast<int32_t>(std::min<int64_t>(Size - Done, 1 << 30));
    const int32_t Got = Stream.Read(Bytes.data() + Done, Chunk);
    if (Got <= 0) break;
    Done += Got;
  }
  Bytes.resize(static_cast<size_t>(Done));
  return Bytes;
}

void WriteAt(TVODFileStream& Stream, int64_t Offset, const std::string& Bytes) {
  Stream.Seek(Offset, orBeginning);
  if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

}  // namespace

TVODFileJournal::TVODFileJournal(TVODFileManager* FileManager, std::u16string Folder, std::u16string Prefix,
                                 TVODLockManager* LockManager)
    : FFileManager(FileManager), FFolder(std::move(Folder)), FPrefix(std::move(Prefix)), FLockManager(LockManager) {}

TVODFileJournal::~TVODFileJournal() = default;

std::u16string TVODFileJournal::JournalFileName(int32_t Slot) const {
  return FFolder + FPrefix + IntToText(Slot) + kJournalExtension;
}

void TVODFileJournal::Begin() {
  FOriginals.clear();
  FActive = true;
}

void TVODFileJournal::SaveOriginal(TVODFileStream& File, int64_t Offset, int64_t Count) {
  if (!FActive) Begin();
  const std::u16string& Name = File.FileName();
  const int64_t Size = File.GetSize();
  int64_t FirstSize = Size;
  for (const Original& Saved : FOriginals) {
    if (Saved.FileName != Name) continue;
    FirstSize = Saved.Size;
    // Ranges already held need nothing more.
    if (Offset >= Saved.Offset && Offset + Count <= Saved.Offset + static_cast<int64_t>(Saved.Bytes.size())) return;
  }
  // Bytes past the size at first touch are cut off again on rollback.
  const int64_t End = std::min(Offset + Count, FirstSize);
  Original Entry;
  Entry.FileName = Name;
  Entry.Size = FirstSize;
  Entry.Offset = Offset;
  if (End > Offset) {
    Entry.Bytes.resize(static_cast<size_t>(End - Offset));
    File.Seek(Offset, orBeginning);
    int64_t Done = 0;
    while (Done < End - Offset) {
      const int32_t Got = File.Read(Entry.Bytes.data() + Done, static_cast<int32_t>(End - Offset - Done));
      if (Got <= 0) break;
      Done += Got;
    }
    Entry.Bytes.resize(static_cast<size_t>(Done));
  }
  FOriginals.push_back(std::move(Entry));
  WriteImage();
}

void TVODFileJournal::WriteImage() {
  std::string Payload;
  Put<uint32_t>(Payload, static_cast<uint32_t>(FOriginals.size()));
  for (const Original& Entry : FOriginals) {
    Put<uint32_t>(Payload, static_cast<uint32_t>(Entry.FileName.size()));
    PutBytes(Payload, Entry.FileName.data(), Entry.FileName.size() * sizeof(char16_t));
    Put<int64_t>(Payload, Entry.Size);
    Put<int64_t>(Payload, Entry.Offset);
    Put<uint32_t>(Payload, static_cast<uint32_t>(Entry.Bytes.size()));
    PutBytes(Payload, Entry.Bytes.data(), Entry.Bytes.size());
  }
  std::string Image(kMagic, 4);
  Put<uint32_t>(Image, static_cast<uint32_t>(Payload.size()));
  Image += Payload;
  Put<uint32_t>(Image, UpdateCRC32(0, Payload.data(), Payload.size()));

  const std::u16string Name = JournalFileName(FLockManager->SessionLockSlot());
  const bool Existed = FFileManager->FileExists(Name, false);
  auto Stream = Existed ? FFileManager->OpenFile(Name, false, false, false)
                        : FFileManager->CreateFile(Name, false, false, false);
  // Cut first: a longer image of an earlier group must not show through.
  Stream->SetSize(0);
  WriteAt(*Stream, 0, Image);
  Stream->Flush();
  if (!Existed) FFileManager->SyncFolder(FFolder);
}

void TVODFileJournal::Empty(const std::u16string& Name) {
  if (!FFileManager->FileExists(Name, false)) return;
  auto Stream = FFileManager->OpenFile(Name, false, false, false);
  Stream->SetSize(0);
  Stream->Flush();
}

void TVODFileJournal::Commit() {
  const bool Saved = !FOriginals.empty();
  FActive = false;
  FOriginals.clear();
  if (Saved) Empty(JournalFileName(FLockManager->SessionLockSlot()));
}

void TVODFileJournal::Apply(TVODFileManager& Files, const std::vector<Original>& Originals) {
  // Later entries of a file only hold ranges the earlier ones did not, so
  // the order does not matter for the bytes; sizes come from first touch.
  for (const Original& Entry : Originals) {
    if (!Files.FileExists(Entry.FileName, false)) continue;
    auto Stream = Files.OpenFile(Entry.FileName, false, false, false);
    WriteAt(*Stream, Entry.Offset, Entry.Bytes);
    Stream->SetSize(Entry.Size);
    Stream->Flush();
  }
}

void TVODFileJournal::Rollback() {
  if (!FActive) return;
  // From the copy in memory: a journal file that failed to write does not
  // stop the files from being put back.
  Apply(*FFileManager, FOriginals);
  Commit();
}

bool TVODFileJournal::ReadImage(const std::u16string& Name, std::vector<Original>& Originals) {
  Originals.clear();
  if (!FFileManager->FileExists(Name, false)) return false;
  std::string Image;
  {
    auto Stream = FFileManager->OpenFile(Name, false, true, false);
    Image = ReadAll(*Stream);
  }
  if (Image.size() < 12 || std::memcmp(Image.data(), kMagic, 4) != 0) return false;
  size_t Pos = 4;
  uint32_t PayloadSize = 0;
  Get(Image, Pos, PayloadSize);
  if (Image.size() - Pos < static_cast<size_t>(PayloadSize) + 4) return false;
  const std::string Payload = Image.substr(Pos, PayloadSize);
  uint32_t Crc = 0;
  Pos += PayloadSize;
  Get(Image, Pos, Crc);
  if (UpdateCRC32(0, Payload.data(), Payload.size()) != Crc) return false;
  Pos = 0;
  uint32_t Count = 0;
  if (!Get(Payload, Pos, Count)) return false;
  for (uint32_t i = 0; i < Count; ++i) {
    Original Entry;
    uint32_t NameLength = 0;
    if (!Get(Payload, Pos, NameLength) || (Payload.size() - Pos) / 2 < NameLength) return false;
    Entry.FileName.resize(NameLength);
    std::memcpy(Entry.FileName.data(), Payload.data() + Pos, NameLength * sizeof(char16_t));
    Pos += NameLength * sizeof(char16_t);
    uint32_t ByteCount = 0;
    if (!Get(Payload, Pos, Entry.Size) || !Get(Payload, Pos, Entry.Offset) || !Get(Payload, Pos, ByteCount) ||
        Payload.size() - Pos < ByteCount)
      return false;
    Entry.Bytes = Payload.substr(Pos, ByteCount);
    Pos += ByteCount;
    Originals.push_back(std::move(Entry));
  }
  return true;
}

bool TVODFileJournal::SlotFree(int32_t Slot) {
  TVODFileStream* Locks = FLockManager->FileStream();
  if (Locks == nullptr) return false;
  const int64_t Offset = vod_lock_layout::SessionSlotOffset(Slot);
  if (!Locks->LockRegion(Offset, 1, true)) return false;
  Locks->LockRegion(Offset, 1, false);
  return true;
}

std::vector<int32_t> TVODFileJournal::HotSlots() {
  std::vector<int32_t> Slots;
  const int32_t Own = FLockManager->SessionLockSlot();
  if (!FActive && Own != 0 && FFileManager->FileSize(JournalFileName(Own), false) > 0) Slots.push_back(Own);
  TVODStringsList Names;
  FFileManager->GetFileNames(FFolder + FPrefix + u"*" + kJournalExtension, true, Names);
  const size_t PrefixLength = FPrefix.size();
  for (int32_t i = 0; i < Names.Count(); ++i) {
    const std::u16string& Name = Names.Strings(i);
    const size_t Dot = Name.rfind(u'.');
    if (Dot == std::u16string::npos || Dot <= PrefixLength) continue;
    int64_t Slot = 0;
    bool Digits = true;
    for (size_t p = PrefixLength; p < Dot && Digits; ++p) {
      Digits = Name[p] >= u'0' && Name[p] <= u'9' && Slot <= vod_lock_layout::kMaxSessionSlots;
      Slot = Slot * 10 + (Name[p] - u'0');
    }
    if (!Digits || Slot < 1 || Slot > vod_lock_layout::kMaxSessionSlots || Slot == Own) continue;
    if (FFileManager->FileSize(FFolder + Name, false) <= 0) continue;
    // A held slot byte is a live writer, whose journal is its own business.
    if (SlotFree(static_cast<int32_t>(Slot))) Slots.push_back(static_cast<int32_t>(Slot));
  }
  return Slots;
}

bool TVODFileJournal::Pending() { return !HotSlots().empty(); }

bool TVODFileJournal::Recover() {
  bool Recovered = false;
  const int32_t Own = FLockManager->SessionLockSlot();
  for (int32_t Slot : HotSlots()) {
    TVODFileStream* Locks = FLockManager->FileStream();
    const int64_t Offset = vod_lock_layout::SessionSlotOffset(Slot);
    // Hold the dead writer's byte so no new owner of the slot starts a
    // group in that journal while it is put back.
    const bool Held = Slot != Own && Locks != nullptr && Locks->LockRegion(Offset, 1, true);
    if (Slot != Own && !Held) continue;
    try {
      std::vector<Original> Originals;
      const std::u16string Name = JournalFileName(Slot);
      if (ReadImage(Name, Originals)) {
        Apply(*FFileManager, Originals);
        Recovered = true;
      }
      Empty(Name);
    } catch (...) {
      if (Held) Locks->LockRegion(Offset, 1, false);
      throw;
    }
    if (Held) Locks->LockRegion(Offset, 1, false);
  }
  return Recovered;
}
