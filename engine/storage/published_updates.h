#pragma once

// The published-update file: the log of a published table's row changes,
// one record per change, each record a chain of blocks appended after the
// previous record (nothing is ever given back to the free chain). The
// header keeps, besides the common 54 bytes, the two low bytes of the last
// logged time stamp: the header image holds 8 bytes from offset 54 but only
// 56 bytes reach the file, so a reopened file reads LastTimeStamp 0.

#include <cstdint>
#include <memory>

#include "engine/storage/table_file.h"

class TVODPublishedUpdatesBlock : public TVODTableFileBuffer {
 public:
  explicit TVODPublishedUpdatesBlock(TVODTableFileManager& Owner) : TVODTableFileBuffer(Owner) {}

  int32_t GetHeaderSize() override { return FBlockType == 1 ? 13 : 9; }
  void Assign(TVODTableFileBuffer& FromBuffer) override;
  bool Compare(TVODTableFileBuffer& BufferToCompare) override;
  void Save(TVODMemoryStream& Stream) override;
  void Load(TVODMemoryStream& Stream) override;
  void Initialize() override;

  uint8_t BlockType() const { return FBlockType; }
  void SetBlockType(uint8_t Value);
  int32_t TotalSize() const { return FTotalSize; }
  void SetTotalSize(int32_t Value);
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  uint8_t* Data() { return BufferStream().Memory() + GetHeaderSize(); }

 private:
  uint8_t FBlockType = 1;
  int32_t FTotalSize = 0;
  int32_t FSize = 0;
};

class TVODPublishedUpdatesManager : public TVODTableFileManager {
 public:
  explicit TVODPublishedUpdatesManager(TVODTableFileOwner& Owner) : TVODTableFileManager(Owner) {}

  std::u16string GetDefaultExtension() override { return TableManager().PublishExtension(); }
  int32_t GetAvailableHeaderSize() override { return TableManager().IsSystemTable() ? 1024 : 16384; }
  int32_t GetActualHeaderSize() override { return 56; }
  void InitializeHeader() override;
  void LoadHeader(TVODMemoryStream& Stream) override;
  void SaveHeader(TVODMemoryStream& Stream, bool Bump) override;
  void AssignHeader(TVODTableFileManager& FromManager) override;
  std::u16string GetBufferName() override { return u"published updates log block"; }
  std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override;
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override { return GetBufferSize(); }
  bool VerifyContents(bool& FoundErrors, bool RepairErrors) override;

  virtual std::unique_ptr<TVODPublishedUpdatesBlock> CreateNewBlock();
  virtual TVODPublishedUpdatesBlock* GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks);
  virtual TVODPublishedUpdatesBlock* GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks,
                                              bool& FoundChanges);
  virtual TVODPublishedUpdatesBlock* GetNextFreeBlock();
  virtual void SetNextFreeBlock(TVODPublishedUpdatesBlock& FreeBlock);
  virtual void PutBlock(TVODPublishedUpdatesBlock* Block);

  // Appends the stream as a new record.
  void WriteStream(TVODMemoryStream& PublishedUpdatesStream);
  // Reads the record starting at BlockNumber; once it is whole, BlockNumber
  // is the first block of the next record.
  void ReadStream(int32_t& BlockNumber, TVODMemoryStream& PublishedUpdatesStream);

  int64_t LastTimeStamp() const { return FLastTimeStamp; }
  void SetLastTimeStamp(int64_t Value);

 private:
  int32_t ReadAheadFor(int64_t Remaining, int32_t HeaderSize);
  int64_t FLastTimeStamp = 0;
};
