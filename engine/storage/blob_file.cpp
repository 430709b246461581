/*
 * Stores each BLOB as a chain of cached file blocks: a first block with the row version and total
 * size, then continuation blocks reached through next numbers. The number of the first block
 * identifies the BLOB, and a reader must bring the version that was written with it. Writing
 * reuses an existing chain and lengthens it as needed, reading checks the stored sizes before it
 * copies, and verification walks the chains and can repair their headers and links. Blocks are
 * borrowed from the buffer cache through a hold, which has to give each one back before it moves
 * on.
 */
#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/catalog/tables.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/text.h"


// The cast is unchecked, here and in Compare: the other buffer must be a BLOB block too.
void TVODBlobBlock::Assign(TVODTableFileBuffer& FromBuffer) {
  TVODTableFileBuffer::Assign(FromBuffer);
  auto& From = static_cast<TVODBlobBlock&>(FromBuffer);
  FBlockType = From.FBlockType;
  FVersion = From.FVersion;
  FTotalSize = From.FTotalSize;
  FSize = From.FSize;
}

bool TVODBlobBlock::Compare(TVODTableFileBuffer& BufferToCompare) {
  auto& Other = static_cast<TVODBlobBlock&>(BufferToCompare);
  return TVODTableFileBuffer::Compare(BufferToCompare) && FBlockType == Other.FBlockType &&
         FVersion == Other.FVersion && FTotalSize == Other.FTotalSize && FSize == Other.FSize;
}

// The type is written ahead of the optional fields because Load needs it to know whether they
// follow. Both methods must keep the same order.
void TVODBlobBlock::Save(TVODMemoryStream& Stream) {
  TVODTableFileBuffer::Save(Stream);
  Stream.WriteByte(FBlockType);
  if (FBlockType == kFirstBlock) {
    Stream.WriteInteger(FVersion);
    Stream.WriteInteger(FTotalSize);
  }
  Stream.WriteInteger(FSize);
}

void TVODBlobBlock::Load(TVODMemoryStream& Stream) {
  TVODTableFileBuffer::Load(Stream);
  FBlockType = Stream.ReadByte();
  if (FBlockType == kFirstBlock) {
    FVersion = Stream.ReadInteger();
    FTotalSize = Stream.ReadInteger();
  } else {
    // Continuation blocks store neither field, so values left from earlier use of this buffer are
    // cleared.
    FVersion = 0;
    FTotalSize = 0;
  }
  FSize = Stream.ReadInteger();
}

// A fresh block counts as a first block until WriteStream links it as a continuation.
void TVODBlobBlock::Initialize() {
  TVODTableFileBuffer::Initialize();
  FBlockType = kFirstBlock;
  FVersion = 0;
  FTotalSize = 0;
  FSize = 0;
}

// Like the setters below, marks the block modified only on a real change, so setting an equal
// value causes no write of its own.
void TVODBlobBlock::SetBlockType(uint8_t Value) {
  if (FBlockType == Value) return;
  FBlockType = Value;
  SetModified(true);
}

void TVODBlobBlock::SetVersion(int32_t Value) {
  if (FVersion == Value) return;
  FVersion = Value;
  SetModified(true);
}

void TVODBlobBlock::SetTotalSize(int32_t Value) {
  if (FTotalSize == Value) return;
  FTotalSize = Value;
  SetModified(true);
}

void TVODBlobBlock::SetSize(int32_t Value) {
  if (FSize == Value) return;
  FSize = Value;
  SetModified(true);
}

std::unique_ptr<TVODTableFileBuffer> TVODBlobManager::CreateBuffer() { return std::make_unique<TVODBlobBlock>(*this); }

int32_t TVODBlobManager::GetBufferSize() { return TableManager().Table().BlobBlockSize(); }

int32_t TVODBlobManager::GetMaxBuffers() {
  // Turns a byte budget into a number of blocks, with a floor of 32: 1048576 bytes in blocks of
  // 8192 give 128, while 65536 bytes would give 8 and are raised to 32. The inner max avoids a
  // division by zero.
  return std::max(TableManager().Table().MaxBlobBufferSize() / std::max(GetBufferSize(), 1), 32);
}

std::unique_ptr<TVODBlobBlock> TVODBlobManager::CreateNewBlock() {
  auto Block = std::make_unique<TVODBlobBlock>(*this);
  Block->Initialize();
  return Block;
}

// Tries up to three times when the cache returns no block, then raises. What FoundChanges reported
// is dropped, so a caller that must notice a changed cache needs the other overload.
TVODBlobBlock* TVODBlobManager::GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks) {
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    bool FoundChanges = false;
    if (TVODBlobBlock* Block = GetBlock(BlockNumber, ReadAhead, ReadAheadBlocks, FoundChanges)) return Block;
  }
  RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
  return nullptr;
}

// May return null, so callers look at FoundChanges before they use the block.
TVODBlobBlock* TVODBlobManager::GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks,
                                         bool& FoundChanges) {
  return static_cast<TVODBlobBlock*>(GetBuffer(BlockNumber, ReadAhead, kDirectionForward, ReadAheadBlocks, FoundChanges));
}

TVODBlobBlock* TVODBlobManager::GetNextFreeBlock() { return static_cast<TVODBlobBlock*>(TakeFreeBuffer()); }

void TVODBlobManager::SetNextFreeBlock(TVODBlobBlock& FreeBlock) { GiveFreeBuffer(FreeBlock); }

void TVODBlobManager::PutBlock(TVODBlobBlock* Block) { PutBuffer(Block); }

// Estimates the blocks still to come, at least 1 and at most the read-ahead limit. With 1000
// usable bytes per block and 4500 remaining the result is 4, or 3 if the limit is 3.
int32_t TVODBlobManager::ReadAheadFor(int64_t Remaining, int32_t HeaderSize) {
  const int64_t PerBlock = std::max(BufferSize() - HeaderSize, 1);
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1, Remaining / PerBlock), std::max(MaxReadAheadBuffers(), 1)));
}

// BlockNumber goes both ways: below 1 it asks for a new chain, otherwise it names the chain to
// overwrite, and on return it holds the first block's number. If the new content is shorter, the
// surplus blocks stay linked; readers stop at the total size, and a later, longer write uses them
// again.
void TVODBlobManager::WriteStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream) {
  const std::u16string TypeError = u"Invalid BLOB block type found";
  TVODBufferHold<TVODBlobBlock> Block(*this, nullptr);
  if (BlockNumber < 1) {
    Block.Reset(GetNextFreeBlock());
  } else {
    Block.Reset(GetBlock(BlockNumber, false, 1));
    if (Block->BlockType() != kFirstBlock) {
      Block.Release();
      RaiseCorrupt(TypeError);
    }
  }
  Block->SetBlockType(kFirstBlock);
  Block->SetVersion(RowVersion);
  Block->SetTotalSize(BlobStream.Size());
  // An empty stream skips the loop, which leaves one first block of size 0.
  Block->SetSize(0);
  Block->SetModified(true);
  BlockNumber = Block->Number();
  const uint8_t* Source = BlobStream.Memory();
  int64_t Remaining = BlobStream.Size();
  int64_t Done = 0;
  while (Remaining > 0) {
    // Asked for each block, since a continuation block saves fewer header fields. If every block
    // had room for 1000 bytes, a stream of 2500 would be split into 1000, 1000 and 500.
    const int32_t Room = BufferSize() - Block->GetHeaderSize();
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Room, Remaining));
    Block->SetSize(Part);
    std::memcpy(Block->Data(), Source + Done, static_cast<size_t>(Part));
    Block->SetModified(true);
    Done += Part;
    Remaining -= Part;
    // Leaves before a next block is fetched, so content that just fills a block does not take an
    // empty one.
    if (Remaining <= 0) break;
    TVODBlobBlock* Next = nullptr;
    // Zero marks the end of the chain: a free block is linked on. Otherwise the existing successor
    // is reused.
    if (Block->NextNumber() == 0) {
      Next = GetNextFreeBlock();
      Next->SetBlockType(kContinuationBlock);
      Block->SetNextNumber(Next->Number());
    } else {
      if (Block->NextNumber() < 1 || Block->NextNumber() > LastNumber()) RaiseCorrupt(TypeError);
      Next = GetBlock(Block->NextNumber(), true, ReadAheadFor(Remaining, Block->GetHeaderSize()));
      if (Next->BlockType() != kContinuationBlock) {
        // Next is not in the hold yet, so it has to be given back by hand.
        PutBlock(Next);
        RaiseCorrupt(TypeError);
      }
    }
    Block.Reset(Next);
  }
  Block.Release();
  if (Remaining > 0) RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
}

// Starts over from the first block whenever the cache reports changes, so the result is not pieced
// together from two states. The stream is emptied before a row-deleted error.
void TVODBlobManager::ReadStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream) {
  const std::u16string TypeError = u"Invalid BLOB block type found";
  for (;;) {
    // A number outside the file is reported as a deleted row, not as corruption.
    if (BlockNumber < 1 || BlockNumber > LastNumber()) {
      BlobStream.SetSize(0);
      TableManager().RaiseRowDeletedError();
    }
    bool FoundChanges = false;
    TVODBufferHold<TVODBlobBlock> Block(*this, GetBlock(BlockNumber, false, 1, FoundChanges));
    if (FoundChanges) continue;
    // Checked before the type: a block reused as a continuation loads with version 0, and so, for
    // any other RowVersion, counts as a deleted row and not as damage.
    if (Block->Version() != RowVersion) {
      Block.Release();
      BlobStream.SetSize(0);
      TableManager().RaiseRowDeletedError();
    }
    if (Block->BlockType() != kFirstBlock) {
      Block.Release();
      RaiseCorrupt(TypeError);
    }
    // The stored total is checked against what the file can hold before
    // anything is allocated for it.
    const int64_t Total = Block->TotalSize();
    const int64_t Room = static_cast<int64_t>(BufferSize()) * (LastNumber() - BlockNumber + 1);
    if (Total < 0 || Total > Room) {
      Block.Release();
      RaiseCorrupt(ChainTotalSizeText(Total, BlockNumber));
    }
    // Sized once before copying; each part is cut to what remains, so the copies stay within this
    // memory.
    BlobStream.SetSize(Total);
    BlobStream.SetPosition(0);
    int64_t Done = 0;
    bool Restart = false;
    while (Done < Total) {
      const int32_t Limit = BufferSize() - Block->GetHeaderSize();
      if (Block->Size() < 0 || Block->Size() > Limit) {
        // The text reads fields of the block, so it is built before the block is released.
        const std::u16string Reason = ChainBlockSizeText(Block->Number(), Block->Size(), BlockNumber);
        Block.Release();
        RaiseCorrupt(Reason);
      }
      // The last block may hold more bytes than the total still needs.
      const int64_t Part = std::min<int64_t>(Block->Size(), Total - Done);
      std::memcpy(BlobStream.Memory() + Done, Block->Data(), static_cast<size_t>(Part));
      Done += Part;
      const int32_t Next = Block->NextNumber();
      // A chain that ends early only leaves the loop; the comparison of Done with Total below
      // raises the error.
      if (Next < 1) break;
      if (Next > LastNumber()) {
        Block.Release();
        RaiseCorrupt(TypeError);
      }
      const int32_t HeaderSize = Block->GetHeaderSize();
      TVODBlobBlock* NextBlock = GetBlock(Next, true, ReadAheadFor(Total - Done, HeaderSize), FoundChanges);
      if (FoundChanges) {
        // The whole cache was dropped: the held block is gone with it.
        Restart = true;
        break;
      }
      Block.Reset(NextBlock);
      if (Block->BlockType() != kContinuationBlock) {
        Block.Release();
        RaiseCorrupt(TypeError);
      }
      if (Done >= Total) break;
    }
    if (Restart) {
      // Forget drops the pointer without handing the block back, as Release would do with a block
      // the cache no longer has.
      Block.Forget();
      continue;
    }
    Block.Release();
    if (Done < Total) RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
    // Rewound so that the caller reads from the start.
    BlobStream.SetPosition(0);
    return;
  }
}

// Takes each number not yet reached from an earlier chain as the start of a new one. Errors are
// reported through FoundErrors; the return value is false only when Progress asks to stop.
bool TVODBlobManager::VerifyContents(bool& FoundErrors, bool RepairErrors) {
  TVODTableFileOwner& Owner = TableManager();
  Owner.StatusMessage(u"Verifying BLOBs (structure-only)");
  const std::u16string Name = GetBufferName();
  // Only the blocks the file holds are walked, whatever its header says.
  const int32_t Last = LastNumberOnDisk();
  // Indexed by block number, which starts at 1, so slot 0 stays unused.
  std::vector<bool> Marked(static_cast<size_t>(Last) + 1, false);
  auto Finding = [&](const std::u16string& Text) {
    FoundErrors = true;
    RaiseVerifyError(Text, nullptr, RepairErrors);
  };
  for (int32_t Start = 1; Start <= Last; ++Start) {
    if (Marked[static_cast<size_t>(Start)]) continue;
    Marked[static_cast<size_t>(Start)] = true;
    TVODBufferHold<TVODBlobBlock> Block(*this, GetBlock(Start, true, ReadAheadUpTo(Start, Last)));
    // Read now, because the hold moves along the chain and no longer has the first block at the
    // end.
    const int32_t Total = Block->TotalSize();
    int64_t Sum = 0;
    bool First = true;
    for (;;) {
      const int32_t Number = Block->Number();
      const uint8_t Wanted = First ? kFirstBlock : kContinuationBlock;
      if (Block->BlockType() != Wanted) {
        Finding(ChainBlockTypeText(Number, Block->BlockType(), Start));
        if (RepairErrors) Block->SetBlockType(Wanted);
      }
      const int32_t Limit = BufferSize() - Block->GetHeaderSize();
      // Only sizes that are too large are reported; a negative one adds nothing to the sum.
      if (Block->Size() > Limit) {
        Finding(ChainBlockSizeText(Number, Block->Size(), Start));
        if (RepairErrors) Block->SetSize(Limit);
      }
      Sum += std::max(Block->Size(), 0);
      const int32_t Next = Block->NextNumber();
      // Must come before Marked is indexed with Next. A repair ends the chain here.
      if (Next < 0 || Next > Last) {
        Finding(NextPointerText(Next));
        if (RepairErrors) Block->SetNextNumber(0);
        break;
      }
      if (Next == 0) break;
      // Catches loops and chains that run into each other, and makes the walk end. For 1 to 2 to
      // 1, block 2 points to the marked block 1 and a repair sets its link to 0.
      if (Marked[static_cast<size_t>(Next)]) {
        Finding(RecursivePointerText(Next));
        if (RepairErrors) Block->SetNextNumber(0);
        break;
      }
      Marked[static_cast<size_t>(Next)] = true;
      Block.Reset(GetBlock(Next, true, ReadAheadUpTo(Next, Last)));
      First = false;
    }
    Block.Release();
    // Only a shortfall is an error, since an overwritten chain may be longer than its content. A
    // total of 2500 with 2000 bytes found is repaired to 2000; the sum is below an int32 total, so
    // the cast fits.
    if (Sum < Total) {
      Finding(ChainTotalSizeText(Total, Start));
      if (RepairErrors) {
        // Fetched again, as the walk has let go of the first block.
        TVODBufferHold<TVODBlobBlock> Head(*this, GetBlock(Start, false, 1));
        Head->SetTotalSize(static_cast<int32_t>(Sum));
      }
    }
    // Percentage of block numbers passed, rounded down: 3 of 8 gives 37. Last is at least 1 inside
    // the loop, so the division is defined.
    if (!Owner.Progress(static_cast<int32_t>(std::trunc(static_cast<double>(Start) / Last * 100)))) return false;
  }
  return true;
}
