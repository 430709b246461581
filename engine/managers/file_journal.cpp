/*
 * Undoes an unfinished group of writes to a small set of files, either in the session that made
 * them or in another one after the writer died. Before a range is overwritten, SaveOriginal copies
 * its old bytes and writes the whole group, with a checksum, to a journal named after the
 * session's lock slot. Commit empties that journal, which makes the new contents final; Rollback
 * first puts the old bytes back from memory. Recover looks for filled journals whose owner byte
 * nobody holds, checks them and applies them. The callers are expected to hold the locks on the
 * files themselves.
 */
#include "engine/managers/file_journal.h"

#include <cstring>

#include "engine/catalog/lock_layout.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/lock_manager.h"

namespace {

constexpr char kMagic[4] = {'V', 'F', 'J', '1'};
constexpr char16_t kJournalExtension[] = u".VODJnl";
// A configuration or catalog file is a few megabytes at most: a journal
// far larger than that is not one of ours, and is not read into memory.
constexpr int64_t kMaxImageSize = int64_t{256} << 20;

void PutBytes(std::string& Out, const void* Data, size_t Count) {
  Out.append(static_cast<const char*>(Data), Count);
}
// Stores the value in the machine's own byte order and width. Callers that write sizes name the
// type, as in Put<uint32_t>, so that a size_t does not widen the field and put ReadImage out of
// step.
template <typename T>
void Put(std::string& Out, T Value) {
  PutBytes(Out, &Value, sizeof Value);
}
// On false neither Pos nor Value has changed. Pos must not be past the end of In, because the
// subtraction is unsigned and would wrap; Get itself keeps to that.
template <typename T>
bool Get(const std::string& In, size_t& Pos, T& Value) {
  if (In.size() - Pos < sizeof Value) return false;
  std::memcpy(&Value, In.data() + Pos, sizeof Value);
  Pos += sizeof Value;
  return true;
}

// Reads in pieces of at most 1 GiB because Read takes a 32-bit count. If the stream ends early,
// the result is cut to what was really read.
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

// The length is passed on as 32 bits, so Bytes must stay below 2 GiB. Empty bytes write nothing.
void WriteAt(TVODFileStream& Stream, int64_t Offset, const std::string& Bytes) {
  Stream.Seek(Offset, orBeginning);
  if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

}  // namespace

TVODFileJournal::TVODFileJournal(TVODFileManager* FileManager, std::u16string Folder, std::u16string Prefix,
                                 TVODLockManager* LockManager)
    : FFileManager(FileManager), FFolder(std::move(Folder)), FPrefix(std::move(Prefix)), FLockManager(LockManager) {}

TVODFileJournal::~TVODFileJournal() = default;

// Spares HotSlots a look at our own journal file. The note holds only for the same slot in the
// same opening of the lock file, since after a reopening the slot may have had another holder in
// between. Slot 0 stands for not known.
bool TVODFileJournal::OwnKnownEmpty() const {
  return FOwnEmptySlot != 0 && FLockManager->Opened() && FOwnEmptyOpen == FLockManager->OpenSerial() &&
         FOwnEmptySlot == FLockManager->SessionLockSlot();
}

void TVODFileJournal::NoteOwnEmpty(bool Empty) {
  FOwnEmptySlot = Empty && FLockManager->Opened() ? FLockManager->SessionLockSlot() : 0;
  FOwnEmptyOpen = FLockManager->OpenSerial();
}

// Nothing is put between the parts, so FFolder must end with its separator. With the prefix Cfg,
// slot 12 gives Cfg12.VODJnl in that folder.
std::u16string TVODFileJournal::JournalFileName(int32_t Slot) const {
  return FFolder + FPrefix + IntToText(Slot) + kJournalExtension;
}

// Drops the copies held so far, so calling it within a group would leave that group without its
// undo. SaveOriginal starts a group by itself when none is active.
void TVODFileJournal::Begin() {
  FOriginals.clear();
  FActive = true;
}

// Must be called before the range is overwritten. When it returns, the old bytes are in the
// journal and flushed, so a crash during the write that follows can be undone.
void TVODFileJournal::SaveOriginal(TVODFileStream& File, int64_t Offset, int64_t Count) {
  if (!FActive) Begin();
  const std::u16string& Name = File.FileName();
  const int64_t Size = File.GetSize();
  // The size that counts is the one at the first touch within the group, taken over from an
  // earlier entry of the same file. A file of 100 bytes that has since grown to 150 is still
  // recorded with 100.
  int64_t FirstSize = Size;
  for (const Original& Saved : FOriginals) {
    if (Saved.FileName != Name) continue;
    FirstSize = Saved.Size;
    // Ranges already held need nothing more.
    if (Offset >= Saved.Offset && Offset + Count <= Saved.Offset + static_cast<int64_t>(Saved.Bytes.size())) return;
  }
  // Bytes past the size at first touch are cut off again on rollback.
  const int64_t End = std::min(Offset + Count, FirstSize);
  // An entry without bytes is kept too, because its size alone lets the rollback cut the file.
  // Appending 50 bytes at offset 100 of a 100-byte file gives End = 100, no bytes and Size 100.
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
  if (!FClaimed) {
    // Our slot's earlier holder's group went back when the object was
    // opened or its update began (HotSlots), under the locks we hold.
    FLockManager->HoldByte(vod_lock_layout::FileJournalOwnerOffset(FLockManager->SessionLockSlot()));
    // The byte stays held after Commit, and later groups use the same claim. It tells other
    // sessions that this journal has a live writer and is not theirs to put back.
    FClaimed = true;
  }
  WriteImage();
}

// The image is the magic, the payload size, the payload and its CRC; ReadImage must follow the
// same layout. An entry takes 24 bytes plus its name and data. One entry with a 5-character name
// and 10 saved bytes gives a payload of 4 + 24 + 10 + 10 = 48 and an image of 60 bytes.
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
  // Forgotten before the file is touched: if the writing fails halfway, HotSlots will look at the
  // file and not trust an old note.
  NoteOwnEmpty(false);
  const bool Existed = FFileManager->FileExists(Name, false);
  auto Stream = Existed ? FFileManager->OpenFile(Name, false, false, false)
                        : FFileManager->CreateFile(Name, false, false, false);
  // Cut first: a longer image of an earlier group must not show through.
  Stream->SetSize(0);
  WriteAt(*Stream, 0, Image);
  Stream->Flush();
  // Flushing a new file does not by itself make its name in the folder last. Without this a crash
  // could lose the whole journal; an existing file already has its name there.
  if (!Existed) FFileManager->SyncFolder(FFolder);
}

// A length of 0 is the mark for no group, which is what HotSlots tests. The file is cut and not
// deleted, so the next group finds it and needs no folder sync.
void TVODFileJournal::Empty(const std::u16string& Name) {
  if (!FFileManager->FileExists(Name, false)) return;
  auto Stream = FFileManager->OpenFile(Name, false, false, false);
  Stream->SetSize(0);
  Stream->Flush();
}

// Emptying the journal is the moment the group becomes final; a crash before it lets Recover
// restore the old contents. The changed files should therefore be flushed before this call. If
// emptying fails, the group is already closed in memory and the filled journal counts as hot.
void TVODFileJournal::Commit() {
  const bool Saved = !FOriginals.empty();
  FActive = false;
  FOriginals.clear();
  if (Saved) {
    Empty(JournalFileName(FLockManager->SessionLockSlot()));
    NoteOwnEmpty(true);
  }
}

// Matches by base name alone and answers with the path in our own folder, so a recorded path
// cannot lead outside it, and a moved folder still works. Files given to SaveOriginal must be
// listed in FFiles, or Apply skips them.
std::u16string TVODFileJournal::OwnFile(const std::u16string& Recorded) const {
  const std::u16string Name = GetFileBaseName(Recorded);
  for (const std::u16string& Own : FFiles)
    if (SameTextIgnoreCase(Name, Own) && Name.size() == Own.size()) return FFolder + Own;
  return {};
}

// Gives the reason for refusing, or an empty text. Recover runs it over the whole group before
// Apply touches a file, so a refused journal changes nothing.
std::u16string TVODFileJournal::Refusal(const std::vector<Original>& Originals) {
  const int64_t Limit = std::max(FFileManager->MaximumFileSize(), FFileManager->MaximumLockedFileSize());
  for (const Original& Entry : Originals) {
    const std::u16string Own = OwnFile(Entry.FileName);
    if (Own.empty()) return u"it names a file that is not its own: " + Entry.FileName;
    // The range is tested by subtraction because Offset + Bytes could overflow with a damaged
    // offset. With Size 100 and 20 bytes, offset 80 passes and 81 is refused.
    const int64_t Bytes = static_cast<int64_t>(Entry.Bytes.size());
    if (Entry.Size < 0 || Entry.Size > Limit || Entry.Offset < 0 || Entry.Offset > Entry.Size - Bytes)
      return u"it gives the file " + GetFileBaseName(Own) + u" a size or range no file can have";
    // Whatever a rewrite cut off is in the group; a larger size is not one
    // it left.
    const int64_t Now = FFileManager->FileExists(Own, false) ? FFileManager->FileSize(Own, false) : 0;
    // For a file now 60 bytes long and an entry of 40 bytes at offset 60, sizes up to 100 pass and
    // 101 is refused. A missing file counts as 0 bytes.
    if (Entry.Size > std::max(Now, Entry.Offset + Bytes))
      return u"it would grow the file " + GetFileBaseName(Own) + u" past anything written to it";
  }
  return {};
}

void TVODFileJournal::Apply(const std::vector<Original>& Originals) {
  // Later entries of a file only hold ranges the earlier ones did not, so
  // the order does not matter for the bytes; sizes come from first touch.
  for (const Original& Entry : Originals) {
    const std::u16string Own = OwnFile(Entry.FileName);
    if (Own.empty() || !FFileManager->FileExists(Own, false)) continue;
    auto Stream = FFileManager->OpenFile(Own, false, false, false);
    // The bytes go in before the size is set, so that whatever the group had added past the old
    // end is cut off last. Entries of one file carry the same size, so repeating the cut does no
    // harm.
    WriteAt(*Stream, Entry.Offset, Entry.Bytes);
    Stream->SetSize(Entry.Size);
    // Must be done before the journal is emptied, or a crash in between could lose both copies.
    // Until then the group can be applied again from the start with the same result.
    Stream->Flush();
  }
}

void TVODFileJournal::Rollback() {
  if (!FActive) return;
  // From the copy in memory: a journal file that failed to write does not
  // stop the files from being put back.
  Apply(FOriginals);
  // Clears the copies and empties the journal, as after a success. If Apply throws, this is not
  // reached: the group stays active with its copies, and Rollback can be called again.
  Commit();
}

// False for an image that is missing, too large, cut short or fails its checksum. Originals may
// then hold some entries already read, so it is to be used only after true.
bool TVODFileJournal::ReadImage(const std::u16string& Name, std::vector<Original>& Originals) {
  Originals.clear();
  if (!FFileManager->FileExists(Name, false)) return false;
  std::string Image;
  {
    auto Stream = FFileManager->OpenFile(Name, false, true, false);
    if (Stream->GetSize() > kMaxImageSize) return false;
    Image = ReadAll(*Stream);
  }
  // Twelve bytes are the magic, the size and the checksum, so after these two length tests the
  // reads of PayloadSize and Crc cannot fail.
  if (Image.size() < 12 || std::memcmp(Image.data(), kMagic, 4) != 0) return false;
  size_t Pos = 4;
  uint32_t PayloadSize = 0;
  Get(Image, Pos, PayloadSize);
  // Widened before adding 4, as a size near the 32-bit limit would otherwise wrap to a small
  // number and pass. Bytes after the checksum are tolerated.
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
    // Dividing the bytes left avoids an overflow from doubling a damaged length: 9 bytes left
    // admit at most 4 characters.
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

// Without an open lock file nobody can tell whether the writer lives, so the slot counts as taken
// and its journal is left alone.
bool TVODFileJournal::SlotFree(int32_t Slot) {
  if (FLockManager->FileStream() == nullptr) return false;
  return FLockManager->ByteFree(vod_lock_layout::FileJournalOwnerOffset(Slot));
}

std::vector<int32_t> TVODFileJournal::HotSlots() {
  std::vector<int32_t> Slots;
  const int32_t Own = FLockManager->SessionLockSlot();
  // Ours, when no group of ours uses it: left by the slot's earlier holder,
  // or by a rollback of ours that failed.
  if (!FActive && Own != 0 && !OwnKnownEmpty()) {
    if (FFileManager->FileSize(JournalFileName(Own), false) > 0)
      Slots.push_back(Own);
    else
      NoteOwnEmpty(true);
  }
  if (!FJournalNames)
    FJournalNames = std::make_unique<TVODFolderNames>(*FFileManager, FFolder + FPrefix + u"*" + kJournalExtension);
  const size_t PrefixLength = FPrefix.size();
  for (const std::u16string& Name : FJournalNames->Names()) {
    const size_t Dot = Name.rfind(u'.');
    if (Dot == std::u16string::npos || Dot <= PrefixLength) continue;
    int64_t Slot = 0;
    bool Digits = true;
    for (size_t p = PrefixLength; p < Dot && Digits; ++p) {
      // Slot is compared with the limit before it is multiplied, so a long run of digits ends the
      // loop and cannot overflow. Copies kept by SetAside end in .Bad, so their last dot comes
      // after the old extension and the letters in between rule them out.
      Digits = Name[p] >= u'0' && Name[p] <= u'9' && Slot <= vod_lock_layout::kMaxSessionSlots;
      Slot = Slot * 10 + (Name[p] - u'0');
    }
    if (!Digits || Slot < 1 || Slot > vod_lock_layout::kMaxSessionSlots || Slot == Own) continue;
    if (FFileManager->FileSize(FFolder + Name, false) <= 0) continue;
    // A held owner byte is a live writer, whose journal is its own business.
    if (SlotFree(static_cast<int32_t>(Slot))) Slots.push_back(static_cast<int32_t>(Slot));
  }
  return Slots;
}

bool TVODFileJournal::Pending() { return !HotSlots().empty(); }

// True when at least one group was put back, which tells the caller that the files may have
// changed. The journals are read after the owner byte is held, so one that another session has
// emptied meanwhile is simply found empty.
bool TVODFileJournal::Recover() {
  bool Recovered = false;
  std::u16string Refused;
  const int32_t Own = FLockManager->SessionLockSlot();
  for (int32_t Slot : HotSlots()) {
    const int64_t Owner = vod_lock_layout::FileJournalOwnerOffset(Slot);
    // Hold the dead writer's owner byte so that no new holder of the slot
    // starts a group in that journal while it is put back.
    const bool Held = Slot != Own && FLockManager->TryHoldByte(Owner);
    // Someone else took the byte after HotSlots looked, either to write or to recover, so the
    // journal is theirs now.
    if (Slot != Own && !Held) continue;
    try {
      std::vector<Original> Originals;
      const std::u16string Name = JournalFileName(Slot);
      if (ReadImage(Name, Originals)) {
        const std::u16string Problem = Refusal(Originals);
        if (Problem.empty()) {
          Apply(Originals);
          Recovered = true;
        } else if (Refused.empty()) {
          Refused = SetAside(Name, Problem);
        } else {
          SetAside(Name, Problem);
        }
      }
      // Also done for an unreadable or refused journal, which would otherwise turn up again in
      // each search. If Apply throws, this is skipped and the journal stays for the next attempt.
      Empty(Name);
      if (Slot == Own) NoteOwnEmpty(true);
    } catch (...) {
      if (Held) FLockManager->ReleaseByte(Owner);
      throw;
    }
    if (Held) FLockManager->ReleaseByte(Owner);
  }
  // Raised after the loop, so that one refused journal does not keep the others from being put
  // back. It carries the first refusal; later ones go out through Report if that is set.
  if (!Refused.empty())
    throw EVODException(vod_error::FileManager, FormatEngineText(u"File manager error (%s)", {Refused}));
  return Recovered;
}

// Keeps a copy for inspection, replacing an earlier one of the same name, and returns the text for
// the error. The original is emptied by Recover afterwards.
std::u16string TVODFileJournal::SetAside(const std::u16string& Name, const std::u16string& Problem) {
  const std::u16string Kept = Name + u".Bad";
  std::u16string Text;
  try {
    std::string Image;
    {
      auto Stream = FFileManager->OpenFile(Name, false, true, false);
      Image = ReadAll(*Stream);
    }
    if (FFileManager->FileExists(Kept, false)) FFileManager->DeleteFile(Kept);
    auto Copy = FFileManager->CreateFile(Kept, false, false, false);
    WriteAt(*Copy, 0, Image);
    Copy->FlushData();
    Text = FormatEngineText(u"The journal %s was not applied (%s); it was kept as %s and emptied", {Name, Problem, Kept});
  } catch (const Exception&) {
    // A copy that cannot be made does not stop the recovery; the text then leaves out the kept
    // file.
    Text = FormatEngineText(u"The journal %s was not applied (%s) and emptied", {Name, Problem});
  }
  if (Report) Report(Text);
  return Text;
}
