#pragma once

// The index file of a base table on the common table-file base: the header
// area (1024 bytes for a system table, 8192 otherwise) with the common
// header followed by the index headers, then pages of the table's index page
// size, read and written through the file's buffer cache, journaled and
// committed with the table's other files.
//
// TVODIndexManager works on it through TVODIndexPageFile: it reads a page
// around the cache (into its own copy, so no page is held twice) when it
// first needs it, and writes it into the cache (which queues it for the
// next header write) whenever it lets go of a modified page, so the journal
// sees every change before a commit writes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/index_manager.h"
#include "engine/storage/table_file.h"

// One cached page image; the index page's own header is parsed by
// TVODIndexPage, this buffer only keeps the next number the free chain uses.
class TVODIndexFileBlock : public TVODTableFileBuffer {
 public:
  explicit TVODIndexFileBlock(TVODTableFileManager& Owner) : TVODTableFileBuffer(Owner) {}
};

class TVODIndexFile : public TVODTableFileManager, public TVODIndexPageFile {
 public:
  explicit TVODIndexFile(TVODTableFileOwner& Owner) : TVODTableFileManager(Owner) {}

  void AttachManager(TVODIndexManager* Manager) override { FManager = Manager; }
  TVODIndexManager* Manager() const { return FManager; }

  std::u16string GetDefaultExtension() override { return TableManager().IndexExtension(); }
  int32_t GetAvailableHeaderSize() override { return TableManager().IsSystemTable() ? 1024 : 8192; }
  int32_t GetActualHeaderSize() override;
  std::u16string GetBufferName() override { return u"index page"; }
  std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override { return std::make_unique<TVODIndexFileBlock>(*this); }
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override { return GetBufferSize(); }
  void InitializeHeader() override;
  void LoadHeader(TVODMemoryStream& Stream) override;
  void SaveHeader(TVODMemoryStream& Stream, bool Bump) override;
  bool CheckForChanges() override;
  // The common checks, then the manager's: roots, free list and trees.
  bool VerifyStructure(bool& FoundErrors, bool RepairErrors) override;
  bool VerifyContents(bool& FoundErrors, bool RepairErrors) override;
  void DiscardChanges() override;
  void Empty() override;
  void Rollback() override;

  // TVODIndexPageFile.
  int32_t PageSize() override { return GetBufferSize(); }
  int32_t LastPageNumber() override { return LastNumber(); }
  int32_t NextFreeNumber() override { return TVODTableFileManager::NextFreeNumber(); }
  void SetNextFreeNumber(int32_t Value) override { TVODTableFileManager::SetNextFreeNumber(Value); }
  int32_t AppendPage() override;
  void ReadPage(int32_t Number, uint8_t* Buffer) override;
  bool TryReadPage(int32_t Number, uint8_t* Buffer) override;
  void WritePage(int32_t Number, const uint8_t* Buffer, int32_t UsedSize) override;
  std::vector<uint8_t> ReadIndexHeaders(int32_t Size) override;
  void WriteIndexHeaders(const std::vector<uint8_t>& Bytes) override;
  void HeaderChanged() override { SetModified(true); }
  bool ChangedByOthers() override { return TableManager().CheckForChanges(); }
  int64_t Generation() override { return FGeneration; }
  void DiscardFileChanges() override { DiscardChanges(); }
  void ReportVerifyError(const std::u16string& Message, TVODIndex* Index, bool Fixed) override;
  bool ReportProgress(int32_t Percent) override { return TableManager().Progress(Percent); }
  void ReportStatus(const std::u16string& Text) override { TableManager().StatusMessage(Text); }

 private:
  int32_t IndexHeaderBytes();
  TVODTableFileBuffer* Fetch(int32_t Number, bool Overwrite = false);

  TVODIndexManager* FManager = nullptr;
  std::vector<uint8_t> FIndexHeaders;
  int64_t FGeneration = 0;
};
