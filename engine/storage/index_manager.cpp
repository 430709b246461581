/*
 * Runs the index trees of one table over a page file: it caches pages, counts their holders,
 * writes changed ones back and links freed pages into a list for reuse. A caller selects an index
 * with SetIndexNumber, takes pages with GetPage or GetNextFreePage and returns each with PutPage,
 * which writes a changed page when its last holder lets go. FIndexes, FHeaders and
 * FCollationVersions run in parallel: position i means the same index in each. When the file's
 * generation moves, Resync drops the idle pages and reloads the headers before a page is looked
 * up.
 */
#include "engine/storage/index_manager.h"

#include <algorithm>
#include <cstring>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "engine/catalog/indexes.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

// ================================================== TVODMemoryIndexPageFile

int32_t TVODMemoryIndexPageFile::AppendPage() {
  FPages.emplace_back(static_cast<size_t>(FPageSize), 0);
  // Page numbers start at 1, so the size after the append is the new page's number: the first page
  // is 1, held in slot 0.
  return static_cast<int32_t>(FPages.size());
}

void TVODMemoryIndexPageFile::ReadPage(int32_t Number, uint8_t* Buffer) {
  // Number 0 or one past the last page makes at() throw std::out_of_range.
  const std::vector<uint8_t>& Page = FPages.at(static_cast<size_t>(Number - 1));
  std::memcpy(Buffer, Page.data(), Page.size());
}

void TVODMemoryIndexPageFile::WritePage(int32_t Number, const uint8_t* Buffer, int32_t UsedSize) {
  (void)UsedSize;
  std::vector<uint8_t>& Page = FPages.at(static_cast<size_t>(Number - 1));
  // The whole page is copied whatever UsedSize says, so Buffer must hold a full page.
  std::memcpy(Page.data(), Buffer, Page.size());
}

// Returns exactly Size bytes, cutting or zero-filling what is held. Headers never written thus
// read as root 0, which LoadHeader takes for an empty index.
std::vector<uint8_t> TVODMemoryIndexPageFile::ReadIndexHeaders(int32_t Size) {
  std::vector<uint8_t> Bytes(FHeaders);
  Bytes.resize(static_cast<size_t>(Size), 0);
  return Bytes;
}

// Versions are kept for all indexes or for none: one index too many for the area drops them all.
// The result leaves out the common header, though the fit test counts it.
int32_t IndexHeaderAreaBytes(int32_t IndexCount, bool SystemTable) {
  const int32_t Available = SystemTable ? 1024 : 8192;
  const bool Versions = kCommonHeaderSize + (kIndexHeaderSize + kCollationVersionSize) * IndexCount <= Available;
  return IndexCount * (kIndexHeaderSize + (Versions ? kCollationVersionSize : 0));
}

// Returns 0 when there is nothing to compare: no character column, no known locale, or no collator
// that ICU could create. LoadHeader relies on 0 meaning unknown.
uint32_t IndexCollationVersion(const TVODIndexKeyLayout& Layout) {
  uint32_t Version = 0;
  for (const TVODIndexKeyLayout::Column& C : Layout.Columns) {
    if (C.DataType != kTypeChar) continue;
    int32_t Locale = C.Collation;
    StripCollationFlags(Locale);
    const TVODLocaleInfo* Info = Locale != 0 ? FindLocaleInfo(Locale) : nullptr;
    if (Info == nullptr) continue;
    UErrorCode Status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> Collator(icu::Collator::createInstance(icu::Locale(Info->IcuLocale), Status));
    if (U_FAILURE(Status) || !Collator) continue;
    UVersionInfo Info4;
    // The four version bytes are folded in order, so equal bytes in other places give another
    // word: 1, 2, 0, 0 runs 1, 33, 1023, 31713 from a start of 0. Overflow just wraps, as the word
    // is unsigned.
    Collator->getVersion(Info4);
    // Several locales fold into one word; any change changes it.
    for (uint8_t Byte : Info4) Version = Version * 31 + Byte;
    // 0 is reserved for an unknown version, so a fold that lands on it becomes 1.
    if (Version == 0) Version = 1;
  }
  return Version;
}

// ========================================================= TVODIndexManager

TVODIndexManager::TVODIndexManager(TVODIndexPageFile& File, std::vector<TVODIndex*> Indexes,
                                   TVODIndexManagerOptions Options)
    : FFile(&File), FIndexes(std::move(Indexes)), FOptions(std::move(Options)), FPageSize(File.PageSize()) {
  // Points at an empty layout until an index is selected, so the pointer is never null.
  FActiveLayout = &FNoLayout;
  CheckLimits();
  // The headers start blank and are not read here; LoadHeader or InitializeHeader has to fill
  // them.
  FHeaders.resize(FIndexes.size());
  for (TVODIndex* Index : FIndexes) FCollationVersions.push_back(IndexCollationVersion(LayoutOf(Index)));
  if (!FIndexes.empty()) SetIndexNumber(0);
  FGeneration = FFile->Generation();
  // Attached last: if a step above throws, the destructor does not run, and the file would be left
  // pointing at a dead manager.
  FFile->AttachManager(this);
}

// Writes nothing, so pending changes need a Flush first.
TVODIndexManager::~TVODIndexManager() { FFile->AttachManager(nullptr); }

void TVODIndexManager::CheckLimits() const {
  auto Refuse = [this](const std::u16string& Reason) {
    throw EVODException(vod_error::Metadata,
                        FormatEngineText(u"There is an error in the metadata for the %s %s (%s)",
                                         {FOptions.TableTypeName, FOptions.TableName, Reason}));
  };
  // Counts headers without collation versions, so a table may have more indexes than there is room
  // to keep versions for.
  const int32_t MaxIndexes = (GetAvailableHeaderSize() - kCommonHeaderSize) / kIndexHeaderSize;
  if (static_cast<int32_t>(FIndexes.size()) > MaxIndexes)
    Refuse(u"The index file holds at most " + IntToText(MaxIndexes) + u" indexes");
  for (TVODIndex* Index : FIndexes) {
    TVODIndexKeyLayout Layout = TVODIndexKeyLayout::Build(*Index, FOptions.CharacterSet);
    // Room for four keys plus 51 bytes, rounded up to a multiple of 8: a KeySize of 20 gives 131,
    // so 136.
    const int32_t Required = ((Layout.KeySize * 4 + 51) + 7) / 8 * 8;
    if (FPageSize < Required || FPageSize % 8 != 0)
      Refuse(u"The index page size " + IntToText(FPageSize) + u" is too small for the index " + Index->Name());
    const int32_t Entry = Layout.UniqueKeys ? Layout.KeyStreamSize() : kRowEntrySize;
    // The shorter the entry, the more of them fit, so it is large pages with short entries that
    // are refused here.
    if ((FPageSize - 7) / Entry > kMaxPageEntries)
      Refuse(u"The index page size " + IntToText(FPageSize) + u" lets a page of the index " + Index->Name() +
             u" hold more than 65535 entries");
  }
}

int32_t TVODIndexManager::GetActualHeaderSize() const {
  const int32_t Count = static_cast<int32_t>(FIndexes.size());
  const int32_t PerIndex = kIndexHeaderSize + (VersionsFit() ? kCollationVersionSize : 0);
  // Adding 7 before dividing rounds up to a multiple of 8: 100 bytes become 104, while 104 stay
  // 104.
  return (kCommonHeaderSize + PerIndex * Count + 7) / 8 * 8;
}

// Loading, saving and sizing the header all ask here, so they agree on whether versions follow the
// headers. The answer depends on the index count and can change when an index is added or dropped.
bool TVODIndexManager::VersionsFit() const {
  return kCommonHeaderSize + (kIndexHeaderSize + kCollationVersionSize) * IndexCount() <= GetAvailableHeaderSize();
}

// Never below 8 pages: 65536 bytes of 4096-byte pages give 16 buffers, but 16384 bytes of
// 8192-byte pages give 8, not 2.
int32_t TVODIndexManager::GetMaxBuffers() const { return std::max(FOptions.MaxIndexBufferSize / FPageSize, 8); }

// There is no range check: an index must be selected first, as a number of -1 would reach far
// outside the vector.
const TVODIndexHeader& TVODIndexManager::Active() const { return FHeaders[static_cast<size_t>(FIndexNumber)]; }

// Builds the layout on first use and keeps it by index pointer. Each sits in its own allocation,
// so its address holds while the map grows; FActiveLayout and the layout checks on cached pages
// compare these addresses.
const TVODIndexKeyLayout& TVODIndexManager::LayoutOf(TVODIndex* Index) {
  auto It = FLayouts.find(Index);
  if (It == FLayouts.end())
    It = FLayouts
             .emplace(Index, std::make_unique<TVODIndexKeyLayout>(
                                 TVODIndexKeyLayout::Build(*Index, FOptions.CharacterSet)))
             .first;
  return *It->second;
}

void TVODIndexManager::SetIndexNumber(int32_t Value) {
  FIndexNumber = Value;
  if (Value >= 0 && Value < IndexCount()) {
    TVODIndex* Index = FIndexes[static_cast<size_t>(Value)];
    // A layout once made stays its index's for good: the index in use
    // keeps the one it has without a look-up, as every step and search
    // selects its index again.
    if (Index == FActiveIndex && FActiveLayout != &FNoLayout) return;
    FActiveIndex = Index;
    FActiveLayout = &LayoutOf(FActiveIndex);
  } else {
    // A number out of range, such as -1, selects no index but is still kept in FIndexNumber.
    FActiveIndex = nullptr;
    FActiveLayout = &FNoLayout;
  }
}

void TVODIndexManager::SetRootNumber(int32_t Value) {
  // Setting the same value leaves the header unmarked, which spares Flush a write. The setters
  // below do likewise.
  if (Active().RootNumber == Value) return;
  Active().RootNumber = Value;
  MarkHeader();
}

void TVODIndexManager::SetInternalPages(int32_t Value) {
  if (Active().InternalPages == Value) return;
  Active().InternalPages = Value;
  MarkHeader();
}

void TVODIndexManager::SetInternalKeys(int32_t Value) {
  if (Active().InternalKeys == Value) return;
  Active().InternalKeys = Value;
  MarkHeader();
}

int32_t TVODIndexManager::AverageInternalKeys() const {
  // Integer division drops the rest, so 7 keys on 2 pages average 3; an index without internal
  // pages gives 0.
  return InternalPages() > 0 ? InternalKeys() / InternalPages() : 0;
}

int32_t TVODIndexManager::AverageExternalKeys() const {
  return ExternalPages() > 0 ? ExternalKeys() / ExternalPages() : 0;
}

int64_t TVODIndexManager::GetCostForCount(int32_t Value) const {
  // An average of 0 (more leaves than entries) counts as one entry per
  // leaf rather than dividing by zero.
  const int32_t Average = std::max(AverageExternalKeys(), 1);
  if (Value <= Average) return FPageSize;
  // Rounds up to whole leaves: 120 entries at 50 a leaf take 3 pages, or 12288 bytes with
  // 4096-byte pages. The 64-bit type keeps the product from overflowing.
  const int64_t Pages = Value / Average + (Value % Average != 0 ? 1 : 0);
  return Pages * FPageSize;
}

// ---------------------------------------------------------------------------
// Header.

void TVODIndexManager::InitializeHeader() {
  ++FReshapes;
  // A root of 0 means an empty index. The pages of earlier trees are not freed here.
  FHeaders.assign(FIndexes.size(), TVODIndexHeader{});
  FCollationVersions.clear();
  for (TVODIndex* Index : FIndexes) FCollationVersions.push_back(IndexCollationVersion(LayoutOf(Index)));
  MarkHeader();
  SaveHeader();
}

void TVODIndexManager::LoadHeader() {
  ++FReshapes;
  const int32_t Count = IndexCount();
  const bool Versions = VersionsFit();
  std::vector<uint8_t> Bytes =
      FFile->ReadIndexHeaders(Count * (kIndexHeaderSize + (Versions ? kCollationVersionSize : 0)));
  FHeaders.assign(static_cast<size_t>(Count), TVODIndexHeader{});
  FCollationVersions.assign(static_cast<size_t>(Count), 0);
  // Cleared before the loop, since the headers now match the file; a differing version marks them
  // again below.
  FHeaderModified = false;
  for (int32_t i = 0; i < Count; ++i) {
    int32_t Fields[5];
    // The order root, internal pages, internal keys, external pages, external keys must match
    // FillHeaderBytes. The copy avoids reading integers from bytes that may be unaligned.
    std::memcpy(Fields, Bytes.data() + i * kIndexHeaderSize, sizeof(Fields));
    FHeaders[static_cast<size_t>(i)] = {Fields[0], Fields[1], Fields[2], Fields[3], Fields[4]};
    uint32_t Stored = 0;
    // The versions stand together behind the last header, not each beside its own. Where they do
    // not fit, Stored stays 0 and no rebuild is asked for.
    if (Versions)
      std::memcpy(&Stored, Bytes.data() + Count * kIndexHeaderSize + i * kCollationVersionSize, sizeof(Stored));
    TVODIndex* Index = FIndexes[static_cast<size_t>(i)];
    const uint32_t Current = IndexCollationVersion(LayoutOf(Index));
    FCollationVersions[static_cast<size_t>(i)] = Current;
    if (Stored == Current) continue;
    // Keys ordered by another ICU may be out of order under this one:
    // lookups would miss rows. An unknown version (0) is taken as it is.
    MarkHeader();
    // With no root there are no keys that could be out of order, so taking over the current
    // version is enough.
    if (Stored == 0 || Fields[0] == 0) continue;
    Index->SetRequiresRebuild(true);
    if (OnLogMessage)
      OnLogMessage(FormatEngineText(u"The collation of the index %s has changed since its keys were built; "
                                    u"the index will be rebuilt",
                                    {Index->Name()}));
  }
}

std::vector<uint8_t> TVODIndexManager::HeaderBytes() const {
  std::vector<uint8_t> Bytes;
  FillHeaderBytes(Bytes);
  return Bytes;
}

void TVODIndexManager::FillHeaderBytes(std::vector<uint8_t>& Bytes) const {
  const size_t Count = FHeaders.size();
  // Past the room of the header area the versions are not kept: an index
  // of such a table is never marked for a rebuild by a collation change.
  const bool Versions = VersionsFit();
  // Filled with zeros first, so header bytes not covered by the five fields have a fixed value.
  Bytes.assign(Count * (kIndexHeaderSize + (Versions ? kCollationVersionSize : 0)), 0);
  for (size_t i = 0; i < Count; ++i) {
    const TVODIndexHeader& H = FHeaders[i];
    const int32_t Fields[5] = {H.RootNumber, H.InternalPages, H.InternalKeys, H.ExternalPages, H.ExternalKeys};
    std::memcpy(Bytes.data() + i * kIndexHeaderSize, Fields, sizeof(Fields));
    // An index past the end of the version list is written as 0, unknown.
    const uint32_t Version = i < FCollationVersions.size() ? FCollationVersions[i] : 0;
    if (Versions) std::memcpy(Bytes.data() + Count * kIndexHeaderSize + i * kCollationVersionSize, &Version, 4);
  }
}

void TVODIndexManager::SaveHeader() {
  FCollationVersions.resize(FHeaders.size(), 0);
  // Built in a buffer kept for it: a result table run again saves its
  // header at every batch.
  FillHeaderBytes(FHeaderScratch);
  FFile->WriteIndexHeaders(FHeaderScratch);
  FHeaderModified = false;
}

void TVODIndexManager::WritePage(TVODIndexPage& Page) {
  // Save comes first because the file is handed the buffer. The new stamp afterwards makes stamps
  // taken before this write fail in PageStampHolds.
  Page.Save();
  FFile->WritePage(Page.Number(), Page.Buffer(), std::min(Page.TotalPageSize(), FPageSize));
  Page.SetModified(false);
  Page.SetStamp(++FStamps);
}

// Pages still held are written too and stay held by their users.
void TVODIndexManager::Flush() {
  for (auto& Entry : FCache)
    if (Entry.second.Page->Modified()) WritePage(*Entry.second.Page);
  if (FHeaderModified) SaveHeader();
}

void TVODIndexManager::DiscardChanges() {
  FFile->DiscardFileChanges();
  // Taken after the discard, so the next Resync does not find a difference and reload everything
  // once more.
  FGeneration = FFile->Generation();
  // Idle pages go without being written. Held ones must stay, because their users keep pointers to
  // them.
  DropIdlePages();
  // What the pages still held hold is no longer what was written.
  for (auto& Entry : FCache) Entry.second.Page->SetStamp(++FStamps);
  LoadHeader();
}

void TVODIndexManager::MarkIdle(TCached& Entry, int32_t PageNumber) {
  // Taking the entry off first keeps a page from standing in the list twice and moves one already
  // there to the front, the most recently released end.
  UnmarkIdle(Entry);
  if (FIdleSpare.empty()) {
    FIdle.push_front(PageNumber);
  } else {
    // Splicing reuses a list node instead of allocating one, and leaves iterators to the moved
    // node valid.
    FIdle.splice(FIdle.begin(), FIdleSpare, FIdleSpare.begin());
    FIdle.front() = PageNumber;
  }
  Entry.Lru = FIdle.begin();
  Entry.Idle = true;
}

void TVODIndexManager::UnmarkIdle(TCached& Entry) {
  if (!Entry.Idle) return;
  // From here Entry.Lru points into the spare list; it may be used only while Idle is true.
  FIdleSpare.splice(FIdleSpare.begin(), FIdle, Entry.Lru);
  Entry.Idle = false;
}

void TVODIndexManager::DropIdlePages() {
  for (auto It = FCache.begin(); It != FCache.end();) {
    if (It->second.Page->UseCount() == 0) {
      // The list node has to go before the cache entry, or MakeRoom would later look up a page
      // number that is no longer cached.
      UnmarkIdle(It->second);
      // One page stays for the next fetch or new page: an emptied index (a
      // query's result run again) takes a new root at once.
      if (FSpare == nullptr) FSpare = std::move(It->second.Page);
      It = FCache.erase(It);
    } else {
      ++It;
    }
  }
}

// Costs one comparison while the file is unchanged. Otherwise roots and counts may have moved, so
// the headers are read again along with dropping the idle pages.
void TVODIndexManager::Resync() {
  const int64_t Generation = FFile->Generation();
  if (Generation == FGeneration) return;
  FGeneration = Generation;
  DropIdlePages();
  LoadHeader();
}

// ---------------------------------------------------------------------------
// Pages.

std::unique_ptr<TVODIndexPage> TVODIndexManager::CreateNewPage() {
  return std::make_unique<TVODIndexPage>(*this, FPageSize);
}

void TVODIndexManager::MakeRoom() {
  // Only idle pages can leave, the longest released first. If all are held, the loop ends and the
  // cache grows past its limit.
  while (static_cast<int32_t>(FCache.size()) >= GetMaxBuffers() && !FIdle.empty()) {
    const int32_t Victim = FIdle.back();
    FIdleSpare.splice(FIdleSpare.begin(), FIdle, std::prev(FIdle.end()));
    auto It = FCache.find(Victim);
    if (It->second.Page->Modified()) WritePage(*It->second.Page);
    // The evicted page object becomes the spare, so the fetch that asked for room can reuse its
    // buffer.
    FSpare = std::move(It->second.Page);
    FCache.erase(It);
  }
}

TVODIndexPage* TVODIndexManager::GetPage(int32_t PageNumber) { return FetchPage(PageNumber, true); }

// Each page returned has one more user and needs one PutPage. A non-null FoundChanges selects the
// read that can report a changed file, in which case nullptr comes back and nothing is held.
TVODIndexPage* TVODIndexManager::FetchPage(int32_t PageNumber, bool Strict, bool* FoundChanges) {
  Resync();
  auto It = FCache.find(PageNumber);
  if (It != FCache.end()) {
    TCached& Entry = It->second;
    // A page in use must leave the idle list, or MakeRoom could evict it under its user.
    UnmarkIdle(Entry);
    TVODIndexPage& Page = *Entry.Page;
    // A page met under another index (a damaged pointer, a reused page)
    // is read again with the active index's layout.
    if (&Page.Layout() != FActiveLayout) {
      // Save brings the buffer up to date before Load reads it again, and the flag is carried
      // across so a pending change still gets written.
      const bool Modified = Page.Modified();
      Page.Save();
      Page.Load(Strict);
      Page.SetModified(Modified);
      Page.SetStamp(++FStamps);
    }
    Page.SetUseCount(Page.UseCount() + 1);
    return &Page;
  }
  if (PageNumber < 1 || PageNumber > FFile->LastPageNumber())
    RaiseCorrupt(u"Invalid " + GetBufferName() + u" number " + IntToText(PageNumber));
  MakeRoom();
  std::unique_ptr<TVODIndexPage> Page = FSpare ? std::move(FSpare) : CreateNewPage();
  Page->SetNumber(PageNumber);
  if (FoundChanges == nullptr) {
    FFile->ReadPage(PageNumber, Page->Buffer());
  } else if (!FFile->TryReadPage(PageNumber, Page->Buffer())) {
    // What this session copied is stale: drop everything nobody holds.
    *FoundChanges = true;
    // Catching up here spares the next call a second reload. The root may differ after LoadHeader,
    // so a walk begun earlier cannot simply go on.
    FGeneration = FFile->Generation();
    DropIdlePages();
    LoadHeader();
    return nullptr;
  }
  Page->Load(Strict);
  Page->SetStamp(++FStamps);
  Page->SetUseCount(1);
  TVODIndexPage* Result = Page.get();
  // Entered in the cache only after reading and loading succeeded; an exception before this leaves
  // no half-read page behind.
  FCache[PageNumber].Page = std::move(Page);
  return Result;
}

TVODIndexPage* TVODIndexManager::GetPage(int32_t PageNumber, bool& FoundChanges) {
  FoundChanges = false;
  return FetchPage(PageNumber, true, &FoundChanges);
}

int32_t TVODIndexManager::HeldPages() const {
  int32_t Held = 0;
  for (const auto& Entry : FCache)
    if (Entry.second.Page->UseCount() > 0) ++Held;
  return Held;
}

// Tells whether what was remembered from a page still holds, without fetching it. A held or
// modified page fails, since its content can change before WritePage gives it a new stamp.
bool TVODIndexManager::PageStampHolds(int32_t PageNumber, int64_t Stamp) {
  Resync();
  if (Stamp == 0) return false;
  auto It = FCache.find(PageNumber);
  if (It == FCache.end()) return false;
  const TVODIndexPage& Page = *It->second.Page;
  return Page.Stamp() == Stamp && Page.UseCount() == 0 && !Page.Modified() && &Page.Layout() == FActiveLayout;
}

void TVODIndexManager::PutPage(TVODIndexPage* Page) {
  if (Page == nullptr) return;
  auto It = FCache.find(Page->Number());
  // A page the cache does not own under its number is ignored; comparing addresses catches another
  // object with the same number.
  if (It == FCache.end() || It->second.Page.get() != Page) return;
  Page->SetUseCount(Page->UseCount() - 1);
  if (Page->UseCount() <= 0) {
    Page->SetUseCount(0);
    // Back into the file's cache at once, so the journal sees it before a
    // commit writes it.
    if (Page->Modified()) WritePage(*Page);
    // Marked idle only after the write above, so idle pages carry no unsaved changes and
    // DropIdlePages can discard them without loss.
    MarkIdle(It->second, Page->Number());
  }
}

// Returns a held page already marked modified, taken from the free list or else appended to the
// file. The page is counted for the active index, so that must be selected first.
TVODIndexPage* TVODIndexManager::GetNextFreePage(uint8_t NewPageType) {
  Resync();
  TVODIndexPage* Page;
  const int32_t Head = FFile->NextFreeNumber();
  bool Whole = true;
  if (Head > 0) {
    // Not strict, because the freed page may still hold entries of an index with another layout.
    Page = FetchPage(Head, false);
    // The link is read before the page is initialized below, or the rest of the list could be
    // lost. With 7 leading to 4, page 7 is taken and 4 becomes the head.
    FFile->SetNextFreeNumber(Page->NextNumber());
    // A result run again for one row frees its index's root and takes it
    // back at once; clearing the whole page there was a fourteenth of such
    // a look-up. Its bytes past those in use are never read, and the file
    // goes with the process, so what they held is nobody's concern.
    Whole = !FOptions.ScratchFile;
  } else {
    const int32_t Number = FFile->AppendPage();
    // Room is made before the new page enters the cache, and an evicted page can serve as its
    // object.
    MakeRoom();
    std::unique_ptr<TVODIndexPage> NewPage = FSpare ? std::move(FSpare) : CreateNewPage();
    NewPage->SetNumber(Number);
    NewPage->SetUseCount(1);
    Page = NewPage.get();
    FCache[Number].Page = std::move(NewPage);
  }
  if (Whole)
    Page->Initialize();
  else
    Page->InitializeCopy();
  Page->SetPageType(NewPageType);
  Page->SetModified(true);
  Page->SetStamp(++FStamps);
  if (NewPageType == kPageInternal)
    IncInternalPages();
  else if (NewPageType >= kPageExternal)
    IncExternalPages();
  return Page;
}

void TVODIndexManager::SetNextFreePage(TVODIndexPage* FreePage) {
  ++FReshapes;
  if (FreePage->PageType() >= kPageExternal)
    DecExternalPages();
  else if (FreePage->PageType() == kPageInternal)
    DecInternalPages();
  // Pushes the page on the front of the free list: with 4 as head, freeing 7 links 7 to 4 and
  // makes 7 the head. The caller still holds the page, and its PutPage writes the link.
  FreePage->SetNextNumber(FFile->NextFreeNumber());
  FreePage->SetModified(true);
  FFile->SetNextFreeNumber(FreePage->Number());
}

// ---------------------------------------------------------------------------
// Index list.

void TVODIndexManager::SetIndexes(std::vector<TVODIndex*> Indexes) {
  ++FReshapes;
  FIndexes = std::move(Indexes);
  CheckLimits();
  // Headers stay by position, so kept indexes must keep their places in the new list. Added ones
  // get a blank header and an unknown version.
  FHeaders.resize(FIndexes.size());
  FCollationVersions.resize(FIndexes.size(), 0);
  // Number 3 with two indexes left becomes 1; an empty list gives -1, no active index.
  SetIndexNumber(std::min(FIndexNumber, IndexCount() - 1));
}

// Installs the headers of copied trees and then frees the old trees. An index whose tree was not
// kept starts empty under the current collation version.
void TVODIndexManager::TakeCopiedTrees(const std::vector<TCopiedTree>& Trees, const std::vector<TFreedTree>& Freed) {
  ++FReshapes;
  const size_t Count = FIndexes.size();
  FHeaders.resize(Count);
  FCollationVersions.resize(Count, 0);
  for (size_t i = 0; i < Count; ++i) {
    const bool Kept = i < Trees.size() && Trees[i].Kept;
    FHeaders[i] = Kept ? Trees[i].Header : TVODIndexHeader{};
    FCollationVersions[i] = Kept ? Trees[i].CollationVersion : IndexCollationVersion(LayoutOf(FIndexes[i]));
  }
  MarkHeader();
  SaveHeader();
  // A tree left behind is walked under its own index's layout, as a
  // passing extra index past the table's own; no progress answer stops it
  // half way, which would lose the rest of its pages.
  TVODIndexProgressEvent Progress = std::move(OnProgress);
  // A moved-from handler need not be empty, so it is cleared explicitly.
  OnProgress = nullptr;
  auto Restore = [&] {
    FIndexes.resize(Count);
    FHeaders.resize(Count);
    FCollationVersions.resize(Count);
    OnProgress = std::move(Progress);
    SetIndexNumber(Count > 0 ? 0 : -1);
  };
  try {
    for (const TFreedTree& Tree : Freed) {
      if (Tree.Index == nullptr || Tree.Header.RootNumber == 0) continue;
      FIndexes.push_back(Tree.Index);
      FHeaders.push_back(Tree.Header);
      FCollationVersions.push_back(0);
      // The tree is walked as index Count, one past the table's own, so the page counts that
      // freeing lowers belong to its temporary header.
      SetIndexNumber(static_cast<int32_t>(Count));
      int64_t Pages = 0;
      FreeIndexPages(Tree.Header.RootNumber, Pages);
      // Removed after each tree, so the next one lands at position Count again.
      FIndexes.resize(Count);
      FHeaders.resize(Count);
      FCollationVersions.resize(Count);
    }
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
  MarkHeader();
  SaveHeader();
}

// The index must already be in FIndexes at this number. No page is allocated: the root stays 0.
void TVODIndexManager::CreateIndex(int32_t Number) {
  ++FReshapes;
  FHeaders.resize(FIndexes.size());
  FHeaders[static_cast<size_t>(Number)] = TVODIndexHeader{};
  FCollationVersions.resize(FIndexes.size(), 0);
  FCollationVersions[static_cast<size_t>(Number)] = IndexCollationVersion(LayoutOf(Index(Number)));
  MarkHeader();
  SaveHeader();
}

// Frees a tree from the leaves up and returns false if the progress handler stops it. Freed counts
// leaf rows, not pages; a page number out of range counts as nothing to free.
bool TVODIndexManager::FreeIndexPages(int32_t PageNumber, int64_t& Freed) {
  if (PageNumber < 1 || PageNumber > FFile->LastPageNumber()) return true;
  TVODIndexPage* Page = GetPage(PageNumber);
  bool Completed = true;
  try {
    // A count of 1 means this call is the only holder. Parents stay held during the descent, so a
    // damaged pointer back to one finds a higher count and ends there instead of recursing
    // forever.
    if (Page->UseCount() == 1) {
      if (Page->IsLeaf()) {
        Freed += Page->RowCount();
      } else {
        TVODIndexKey Key(FOptions.CharacterSet, *FActiveLayout, FActiveIndex);
        Key.SetIndexPage(Page);
        std::vector<int32_t> Children;
        if (Page->KeyCount() > 0) {
          Key.First();
          do Children.push_back(Key.Number());
          while (Key.Next());
        }
        // The child numbers were gathered first, so the key is done with the page before any child
        // is freed.
        for (int32_t Child : Children) {
          if (!FreeIndexPages(Child, Freed)) {
            Completed = false;
            break;
          }
          if (OnProgress && ExternalKeys() > 0 &&
              !OnProgress(static_cast<int32_t>(Freed * 100 / ExternalKeys()))) {
            Completed = false;
            break;
          }
        }
      }
      // A stopped walk leaves this page unfreed though some children may already be on the free
      // list, which is why DropIndex discards its changes then.
      if (Completed) SetNextFreePage(Page);
    }
  } catch (...) {
    PutPage(Page);
    throw;
  }
  PutPage(Page);
  return Completed;
}

void TVODIndexManager::AlterIndex(int32_t Number) {
  ++FReshapes;
  SetIndexNumber(Number);
  if (RootNumber() != 0) {
    int64_t Freed = 0;
    FreeIndexPages(RootNumber(), Freed);
    // Blanked after the walk, because freeing pages lowers the counts in this same header.
    FHeaders[static_cast<size_t>(Number)] = TVODIndexHeader{};
    MarkHeader();
  }
  // The table manager fills it again under the collation of today.
  FCollationVersions[static_cast<size_t>(Number)] = IndexCollationVersion(LayoutOf(Index(Number)));
  SaveHeader();
}

bool TVODIndexManager::DropIndex(int32_t Number) {
  ++FReshapes;
  SetIndexNumber(Number);
  if (RootNumber() != 0) {
    int64_t Freed = 0;
    if (!FreeIndexPages(RootNumber(), Freed)) {
      // Drops the pages freed so far from the file's changes and rereads the headers, so the index
      // stays in place.
      DiscardChanges();
      return false;
    }
    SetRootNumber(0);
  }
  // All three lists lose the same position, and later indexes move down: after dropping 1, the
  // former index 2 is number 1.
  FHeaders.erase(FHeaders.begin() + Number);
  FCollationVersions.erase(FCollationVersions.begin() + Number);
  FIndexes.erase(FIndexes.begin() + Number);
  MarkHeader();
  SaveHeader();
  // Selecting again replaces the pointer to the dropped index. If none is left, 0 is out of range
  // and no index is active.
  SetIndexNumber(0);
  return true;
}

// ---------------------------------------------------------------------------
// Errors.

void TVODIndexManager::RaiseCorrupt(const std::u16string& Reason) const {
  throw EVODException(vod_error::Corrupt, FormatEngineText(u"The %s %s is corrupt (%s)",
                                                           {FOptions.TableTypeName, FOptions.TableName, Reason}));
}

void TVODIndexManager::RaiseDuplicateKeys() const {
  // With no index active the name is left blank, as there is no index to ask.
  RaiseCorrupt(FormatEngineText(u"The index %s contains duplicate keys",
                                {FActiveIndex != nullptr ? FActiveIndex->Name() : std::u16string()}));
}

void TVODIndexManager::RaiseMissingKey() const {
  RaiseCorrupt(FormatEngineText(u"The index %s is missing a required key",
                                {FActiveIndex != nullptr ? FActiveIndex->Name() : std::u16string()}));
}
