#pragma once

// The index file of a base table: every index of the table as a B+-tree of
// its own in one file of numbered pages, all indexes sharing the pages and
// the free list. The file header holds, after the common table-file header
// of 54 bytes, one 20-byte index header per index in the order of the
// table's index list: root page number, internal pages, internal keys,
// external pages, external keys (signed 32-bit each). A root with children
// (type 0) and its entries are counted in none of the four counters.
//
// TVODIndexManager hands out pages through a small cache, keeps the free
// list and the index headers, and works on one index at a time, the active
// one (IndexNumber): pages take their key layout from the active index when
// they are fetched, so callers set IndexNumber before they fetch pages.
//
// The manager reaches its file through TVODIndexPageFile, so the tree can be
// kept in the table file layer's cache or, for tests and in-memory tables,
// in memory (TVODMemoryIndexPageFile).
//
// Errors: damaged contents raise 601 "The table <name> is corrupt (<reason>)";
// a table whose indexes the file cannot hold raises 100 before anything is
// written. One thread at a time.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/char_sets.h"
#include "engine/storage/index_key.h"
#include "engine/storage/index_page.h"
#include "engine/storage/table_file.h"

class TVODIndex;
class TVODIndexManager;
class TVODSparseBitmap;


inline constexpr int32_t kIndexHeaderSize = 20;
// After the index headers, one 32-bit word per index: the version of the
// ICU collation its keys were ordered by (0: none or unknown).
inline constexpr int32_t kCollationVersionSize = 4;

// The ICU collation version of an index's locale text columns (0 when it
// has none). Keys ordered under one version may be out of order under
// another, so a change calls for a rebuild.
uint32_t IndexCollationVersion(const TVODIndexKeyLayout& Layout);

// The bytes of the index headers (and, where they fit, the collation
// versions) that follow the common header.
int32_t IndexHeaderAreaBytes(int32_t IndexCount, bool SystemTable);

struct TVODIndexHeader {
  int32_t RootNumber = 0;
  int32_t InternalPages = 0;
  int32_t InternalKeys = 0;
  int32_t ExternalPages = 0;
  int32_t ExternalKeys = 0;
};

// What the index manager needs of its file. Page numbers run from 1 to
// LastPageNumber.
class TVODIndexPageFile {
 public:
  virtual ~TVODIndexPageFile() = default;
  virtual int32_t PageSize() = 0;
  virtual int32_t LastPageNumber() = 0;
  // Head of the free list; 0 when it is empty.
  virtual int32_t NextFreeNumber() = 0;
  virtual void SetNextFreeNumber(int32_t Value) = 0;
  // Adds a page at the end of the file and gives its number; raises the
  // full-file error when the file would pass its maximum size.
  virtual int32_t AppendPage() = 0;
  virtual void ReadPage(int32_t Number, uint8_t* Buffer) = 0;
  // The same through the change check of a cache miss: false (nothing read)
  // when another session changed the table's files.
  virtual bool TryReadPage(int32_t Number, uint8_t* Buffer) {
    if (ChangedByOthers()) return false;
    ReadPage(Number, Buffer);
    return true;
  }
  // Only the first UsedSize bytes matter (the rest of a page is not
  // significant); a file may copy fewer than the whole page.
  virtual void WritePage(int32_t Number, const uint8_t* Buffer, int32_t UsedSize) = 0;
  // The index headers' bytes, which follow the common header.
  virtual std::vector<uint8_t> ReadIndexHeaders(int32_t Size) = 0;
  virtual void WriteIndexHeaders(const std::vector<uint8_t>& Bytes) = 0;
  // True when another session changed the table's files since this one
  // last looked; the caller then drops what it holds and starts again.
  virtual bool ChangedByOthers() { return false; }
  // The manager working on the file (none when it goes): the file asks it
  // for the index headers' bytes at each header write and hands its
  // verification passes to it.
  virtual void AttachManager(TVODIndexManager* Manager) { (void)Manager; }
  // Drops this session's unwritten changes and reads the header again.
  virtual void DiscardFileChanges() {}
  // Where findings go when the manager has no OnVerifyError.
  virtual void ReportVerifyError(const std::u16string& Message, TVODIndex* Index, bool Fixed) {
    (void)Message;
    (void)Index;
    (void)Fixed;
  }
  // The session's progress (false cancels) and status line.
  virtual bool ReportProgress(int32_t Percent) {
    (void)Percent;
    return true;
  }
  virtual void ReportStatus(const std::u16string& Text) { (void)Text; }
  // Rises whenever pages or headers the manager copied may be stale.
  virtual int64_t Generation() { return 0; }
  // The manager's counters or roots changed: the header is to be written.
  virtual void HeaderChanged() {}
};

// An index file kept in memory.
class TVODMemoryIndexPageFile : public TVODIndexPageFile {
 public:
  explicit TVODMemoryIndexPageFile(int32_t PageSize) : FPageSize(PageSize) {}

  int32_t PageSize() override { return FPageSize; }
  int32_t LastPageNumber() override { return static_cast<int32_t>(FPages.size()); }
  int32_t NextFreeNumber() override { return FNextFreeNumber; }
  void SetNextFreeNumber(int32_t Value) override { FNextFreeNumber = Value; }
  int32_t AppendPage() override;
  void ReadPage(int32_t Number, uint8_t* Buffer) override;
  void WritePage(int32_t Number, const uint8_t* Buffer, int32_t UsedSize) override;
  std::vector<uint8_t> ReadIndexHeaders(int32_t Size) override;
  void WriteIndexHeaders(const std::vector<uint8_t>& Bytes) override { FHeaders = Bytes; }

  // Direct access for tests that damage a file on purpose.
  std::vector<uint8_t>& PageBytes(int32_t Number) { return FPages.at(static_cast<size_t>(Number - 1)); }
  std::vector<uint8_t>& HeaderBytes() { return FHeaders; }

 private:
  int32_t FPageSize;
  int32_t FNextFreeNumber = 0;
  std::vector<std::vector<uint8_t>> FPages;
  std::vector<uint8_t> FHeaders;
};

struct TVODIndexManagerOptions {
  int32_t CharacterSet = csUnicode;
  bool SystemTable = false;
  // The table's index buffer size in bytes; the cache holds at least 8 pages.
  int32_t MaxIndexBufferSize = 0;
  std::u16string TableTypeName = u"table";
  std::u16string TableName;
  // The file lives and dies with its table in this process (a query's
  // result): a page taken back from the free list is cleared only where an
  // empty page is read (see GetNextFreePage).
  bool ScratchFile = false;
};

// One finding of a verification: the message, whether it was mended, and
// the index it concerns (none for the file itself).
using TVODVerifyErrorEvent = std::function<void(const std::u16string& Message, bool Fixed, TVODIndex* Index)>;
// Progress in percent; false cancels.
using TVODIndexProgressEvent = std::function<bool(int32_t Percent)>;

class TVODIndexManager {
 public:
  // Refuses (error 100) a table whose index headers do not fit the header
  // area or whose page size is too small for a key or lets a page hold
  // more entries than its 16-bit counts can say.
  TVODIndexManager(TVODIndexPageFile& File, std::vector<TVODIndex*> Indexes, TVODIndexManagerOptions Options);
  ~TVODIndexManager();
  TVODIndexManager(const TVODIndexManager&) = delete;
  TVODIndexManager& operator=(const TVODIndexManager&) = delete;

  TVODIndexPageFile& File() const { return *FFile; }
  int32_t CharacterSet() const { return FOptions.CharacterSet; }
  int32_t PageSize() const { return FPageSize; }
  std::u16string GetBufferName() const { return u"index page"; }
  int32_t GetAvailableHeaderSize() const { return FOptions.SystemTable ? 1024 : 8192; }
  int32_t GetActualHeaderSize() const;
  int32_t GetMaxBuffers() const;
  int32_t IndexCount() const { return static_cast<int32_t>(FIndexes.size()); }
  TVODIndex* Index(int32_t Number) const { return FIndexes[static_cast<size_t>(Number)]; }

  // Zeroed headers for a new file.
  void InitializeHeader();
  void LoadHeader();
  void SaveHeader();
  bool HeaderModified() const { return FHeaderModified; }
  // Writes every modified page and the header.
  void Flush();
  // The index headers' bytes as they stand (for the file's header write).
  std::vector<uint8_t> HeaderBytes() const;
  void FillHeaderBytes(std::vector<uint8_t>& Bytes) const;
  // Takes up what the file went through since the manager last looked
  // (another session's commit, a rollback, an empty): drops its copies and
  // reads the index headers again.
  void Refresh() { Resync(); }
  // Drops modified pages and reads the header again.
  void DiscardChanges();

  int32_t IndexNumber() const { return FIndexNumber; }
  void SetIndexNumber(int32_t Value);
  TVODIndex* ActiveIndex() const { return FActiveIndex; }
  const TVODIndexKeyLayout& ActiveLayout() const { return *FActiveLayout; }
  const TVODIndexKeyLayout& LayoutOf(TVODIndex* Index);
  const TVODIndexHeader& Header(int32_t Number) const { return FHeaders[static_cast<size_t>(Number)]; }
  TVODIndexHeader& MutableHeader(int32_t Number) { return FHeaders[static_cast<size_t>(Number)]; }
  uint32_t CollationVersion(int32_t Number) const { return FCollationVersions[static_cast<size_t>(Number)]; }

  // Drops copies that may be stale after the file's generation moved and
  // reads the headers again. Every operation starts with it: the root and
  // counts in hand may be another process's old ones (a transaction's start
  // only marks the file as changed).
  void Resync();
  int32_t RootNumber() const { return Active().RootNumber; }
  void SetRootNumber(int32_t Value);
  int32_t InternalPages() const { return Active().InternalPages; }
  void SetInternalPages(int32_t Value);
  int32_t InternalKeys() const { return Active().InternalKeys; }
  void SetInternalKeys(int32_t Value);
  int32_t ExternalPages() const { return Active().ExternalPages; }
  int32_t ExternalKeys() const { return Active().ExternalKeys; }
  void IncInternalPages() { Change(Active().InternalPages, 1); }
  void DecInternalPages() { Change(Active().InternalPages, -1); }
  void IncInternalKeys(int32_t By = 1) { Change(Active().InternalKeys, By); }
  void DecInternalKeys(int32_t By = 1) { Change(Active().InternalKeys, -By); }
  void IncExternalPages() { Change(Active().ExternalPages, 1); }
  void DecExternalPages() { Change(Active().ExternalPages, -1); }
  void IncExternalKeys() { Change(Active().ExternalKeys, 1); }
  void DecExternalKeys() { Change(Active().ExternalKeys, -1); }
  int32_t AverageInternalKeys() const;
  int32_t AverageExternalKeys() const;
  // The bytes of leaf pages needed to read Value entries.
  int64_t GetCostForCount(int32_t Value) const;

  // A page outside the cache (a navigator's private copy).
  std::unique_ptr<TVODIndexPage> CreateNewPage();
  TVODIndexPage* GetPage(int32_t PageNumber);
  // With the change check: when the page is not cached and another session
  // changed the files, no page and FoundChanges set.
  TVODIndexPage* GetPage(int32_t PageNumber, bool& FoundChanges);
  void PutPage(TVODIndexPage* Page);
  // True when page PageNumber is in the cache under Stamp (see
  // TVODIndexPage::Stamp), held by nobody and unmodified, under the active
  // index: a copy taken under that stamp holds its bytes. Nothing is
  // fetched.
  bool PageStampHolds(int32_t PageNumber, int64_t Stamp);
  TVODIndexPage* GetNextFreePage(uint8_t NewPageType);
  // Pages in the cache and how many of them someone holds.
  int32_t CachedPages() const { return static_cast<int32_t>(FCache.size()); }
  int32_t HeldPages() const;
  void SetNextFreePage(TVODIndexPage* FreePage);
  // Rises whenever a page may stop being where an index's entries are (a
  // page freed, headers read or reset, indexes changed, a repair): a place
  // in a tree noted under one count is sound to go back to only under it.
  int64_t Reshapes() const { return FReshapes; }
  void NoteReshape() { ++FReshapes; }
  bool ScratchFile() const { return FOptions.ScratchFile; }

  // Index list changes: the table's new list of indexes, in order.
  void SetIndexes(std::vector<TVODIndex*> Indexes);
  // After the pages of another table's index file were copied into this
  // file page for page (free list included): the k-th index takes over
  // Trees[k] when it is kept, else starts empty; the trees in Freed, each
  // read under the old index object it belonged to, go to the free list.
  struct TCopiedTree {
    bool Kept = false;
    TVODIndexHeader Header;
    uint32_t CollationVersion = 0;
  };
  struct TFreedTree {
    TVODIndex* Index = nullptr;
    TVODIndexHeader Header;
  };
  void TakeCopiedTrees(const std::vector<TCopiedTree>& Trees, const std::vector<TFreedTree>& Freed);
  void CreateIndex(int32_t Number);
  void AlterIndex(int32_t Number);
  bool DropIndex(int32_t Number);

  // Whole-tree figures and text (index_verify.cpp).
  std::u16string DumpIndex(int32_t IndexNumberToDump, bool RowIDs);
  int64_t CalculateSpace(int32_t IndexNumberToCalculate);
  int64_t CalculateSlackSpace(int32_t IndexNumberToCalculate);
  int32_t CalculateInternalPages(int32_t IndexNumberToCalculate);
  // Roots beyond the file; false when cancelled.
  bool VerifyStructure(bool& FoundErrors, bool RepairErrors);
  // Free list and trees; false when cancelled.
  bool VerifyContents(bool& FoundErrors, bool RepairErrors);

  [[noreturn]] void RaiseCorrupt(const std::u16string& Reason) const;
  [[noreturn]] void RaiseDuplicateKeys() const;
  [[noreturn]] void RaiseMissingKey() const;

  TVODIndexProgressEvent OnProgress;
  TVODVerifyErrorEvent OnVerifyError;
  // The last row number of the table's row file, for the leaf checks.
  std::function<int32_t()> OnGetLastRowNumber;
  // A line for the engine's log.
  std::function<void(const std::u16string&)> OnLogMessage;
  // A status line for each index verified.
  std::function<void(const std::u16string&)> OnStatusMessage;

 private:
  struct TCached {
    std::unique_ptr<TVODIndexPage> Page;
    std::list<int32_t>::iterator Lru;
    bool Idle = false;
  };

  TVODIndexHeader& Active() { return FHeaders[static_cast<size_t>(FIndexNumber)]; }
  const TVODIndexHeader& Active() const;
  void Change(int32_t& Field, int32_t By) {
    // The counts come from the file's header and a damaged one may hold
    // them at either end of their range; VERIFY reports them, REPAIR
    // sets them from the tree.
    Field = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Field} + By, INT32_MIN, INT32_MAX));
    MarkHeader();
  }
  void MarkHeader() {
    FHeaderModified = true;
    FFile->HeaderChanged();
  }
  void DropIdlePages();
  // Moves a page into the idle list's front, or takes it out of that list.
  void MarkIdle(TCached& Entry, int32_t PageNumber);
  void UnmarkIdle(TCached& Entry);
  void CheckLimits() const;
  bool VersionsFit() const;
  void MakeRoom();
  TVODIndexPage* FetchPage(int32_t PageNumber, bool Strict, bool* FoundChanges = nullptr);
  void WritePage(TVODIndexPage& Page);
  bool FreeIndexPages(int32_t PageNumber, int64_t& Freed);
  void DumpPage(int32_t PageNumber, bool RowIDs, std::u16string& Text);
  void SumPages(int32_t PageNumber, int64_t& Used, int64_t& Slack, int32_t& Internal);
  struct TVerifyState;
  bool CheckTree(int32_t PageNumber, TVODIndexKey* ParentEntry, TVerifyState& State);
  void VerifyError(const std::u16string& Message, bool Fixed, TVODIndex* Index);

  TVODIndexPageFile* FFile;
  std::vector<TVODIndex*> FIndexes;
  TVODIndexManagerOptions FOptions;
  int32_t FPageSize;
  std::vector<TVODIndexHeader> FHeaders;
  std::vector<uint32_t> FCollationVersions;
  bool FHeaderModified = false;
  std::vector<uint8_t> FHeaderScratch;
  int32_t FIndexNumber = 0;
  TVODIndex* FActiveIndex = nullptr;
  const TVODIndexKeyLayout* FActiveLayout;
  // Layouts live as long as the manager, so pages may keep pointing at the
  // layout of an index that was dropped.
  std::map<TVODIndex*, std::unique_ptr<TVODIndexKeyLayout>> FLayouts;
  TVODIndexKeyLayout FNoLayout;
  std::unordered_map<int32_t, TCached> FCache;
  std::list<int32_t> FIdle;  // pages nobody holds, least recently used last
  // Entries of FIdle no longer used, spliced back in instead of allocated:
  // every page given back goes into the idle list, several times a row
  // change or a look-up.
  std::list<int32_t> FIdleSpare;
  int64_t FGeneration = 0;
  int64_t FReshapes = 0;
  // The last stamp given to a page.
  int64_t FStamps = 0;
  // The last page object evicted, reused by the next miss.
  std::unique_ptr<TVODIndexPage> FSpare;
};
