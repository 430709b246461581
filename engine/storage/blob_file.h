#pragma once

// The BLOB file: each BLOB or CLOB value is a chain of blocks, a first block
// (type 1) carrying the owning row's version and the value's total size,
// then continuation blocks (type 0). The row slot keeps the first block's
// number. Chains are never given back: they stay with their slot and are
// written over when the slot or the value is rewritten, so new blocks are
// always appended. A chain whose first block carries another version has
// been taken over by another row: reading it reports the row as deleted.

#include <cstdint>
#include <memory>

#include "engine/storage/table_file.h"

class TVODBlobManager;

inline constexpr uint8_t kFirstBlock = 1;
inline constexpr uint8_t kContinuationBlock = 0;

class TVODBlobBlock : public TVODTableFileBuffer {
 public:
  explicit TVODBlobBlock(TVODTableFileManager& Owner) : TVODTableFileBuffer(Owner) {}

  int32_t GetHeaderSize() override { return FBlockType == kFirstBlock ? 17 : 9; }
  void Assign(TVODTableFileBuffer& FromBuffer) override;
  bool Compare(TVODTableFileBuffer& BufferToCompare) override;
  void Save(TVODMemoryStream& Stream) override;
  void Load(TVODMemoryStream& Stream) override;
  void Initialize() override;

  uint8_t BlockType() const { return FBlockType; }
  void SetBlockType(uint8_t Value);
  int32_t Version() const { return FVersion; }
  void SetVersion(int32_t Value);
  int32_t TotalSize() const { return FTotalSize; }
  void SetTotalSize(int32_t Value);
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  // The data bytes behind the block header.
  uint8_t* Data() { return BufferStream().Memory() + GetHeaderSize(); }

 private:
  uint8_t FBlockType = kFirstBlock;
  int32_t FVersion = 0;
  int32_t FTotalSize = 0;
  int32_t FSize = 0;
};

class TVODBlobManager : public TVODTableFileManager {
 public:
  explicit TVODBlobManager(TVODTableFileOwner& Owner) : TVODTableFileManager(Owner) {}

  std::u16string GetDefaultExtension() override { return TableManager().BlobExtension(); }
  int32_t GetAvailableHeaderSize() override { return TableManager().IsSystemTable() ? 1024 : 4096; }
  int32_t GetActualHeaderSize() override { return 56; }
  std::u16string GetBufferName() override { return u"BLOB block"; }
  std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override;
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override { return GetBufferSize(); }
  bool VerifyContents(bool& FoundErrors, bool RepairErrors) override;

  virtual std::unique_ptr<TVODBlobBlock> CreateNewBlock();
  virtual TVODBlobBlock* GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks);
  virtual TVODBlobBlock* GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks, bool& FoundChanges);
  virtual TVODBlobBlock* GetNextFreeBlock();
  virtual void SetNextFreeBlock(TVODBlobBlock& FreeBlock);
  virtual void PutBlock(TVODBlobBlock* Block);

  // Stores the stream as a row's value: BlockNumber below 1 starts a new
  // chain (and returns its first block), else that chain is rewritten.
  void WriteStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream);
  // The value whose chain starts at BlockNumber, if it still belongs to a
  // row of RowVersion (else the owner's row-deleted error, stream empty).
  void ReadStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream);

 private:
  int32_t ReadAheadFor(int64_t Remaining, int32_t HeaderSize);
};
