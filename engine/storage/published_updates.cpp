/*
 * Stores, reads back and checks a log whose records are chains of numbered blocks. The first block
 * of a record has type 1 and carries the record's total length; the blocks after it have type 0.
 * Writing takes free blocks and links them, reading follows the links and moves the caller's
 * position to the next record, and verification walks all blocks on disk to find broken chains.
 * Blocks are borrowed from the manager's buffer cache and have to be given back on every path,
 * which is why they are mostly kept in a hold object. Block setters mark a block as modified when
 * a value really changes.
 */
#include "engine/storage/published_updates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/catalog/tables.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/text.h"

namespace {
constexpr char16_t kTypeError[] = u"Invalid published updates log block type found";
}  // namespace

void TVODPublishedUpdatesBlock::Assign(TVODTableFileBuffer& FromBuffer) {
  TVODTableFileBuffer::Assign(FromBuffer);
  auto& From = static_cast<TVODPublishedUpdatesBlock&>(FromBuffer);
  FBlockType = From.FBlockType;
  FTotalSize = From.FTotalSize;
  FSize = From.FSize;
}

bool TVODPublishedUpdatesBlock::Compare(TVODTableFileBuffer& BufferToCompare) {
  auto& Other = static_cast<TVODPublishedUpdatesBlock&>(BufferToCompare);
  return TVODTableFileBuffer::Compare(BufferToCompare) && FBlockType == Other.FBlockType &&
         FTotalSize == Other.FTotalSize && FSize == Other.FSize;
}

// The type goes first because Load needs it to know whether a total follows. These fields take 9
// bytes in a type 1 block and 5 in a type 0 block, which with the common 4 bytes gives the header
// sizes 13 and 9.
void TVODPublishedUpdatesBlock::Save(TVODMemoryStream& Stream) {
  TVODTableFileBuffer::Save(Stream);
  Stream.WriteByte(FBlockType);
  if (FBlockType == 1) Stream.WriteInteger(FTotalSize);
  Stream.WriteInteger(FSize);
}

void TVODPublishedUpdatesBlock::Load(TVODMemoryStream& Stream) {
  TVODTableFileBuffer::Load(Stream);
  FBlockType = Stream.ReadByte();
  // Clearing the total for type 0 keeps a reused buffer from showing the length of the record it
  // held before.
  FTotalSize = FBlockType == 1 ? Stream.ReadInteger() : 0;
  FSize = Stream.ReadInteger();
}

void TVODPublishedUpdatesBlock::Initialize() {
  TVODTableFileBuffer::Initialize();
  FBlockType = 1;
  FTotalSize = 0;
  FSize = 0;
}

// Changing the type also moves Data(), since the header size depends on it. Set the type before
// copying anything into the block.
void TVODPublishedUpdatesBlock::SetBlockType(uint8_t Value) {
  if (FBlockType == Value) return;
  FBlockType = Value;
  SetModified(true);
}

void TVODPublishedUpdatesBlock::SetTotalSize(int32_t Value) {
  if (FTotalSize == Value) return;
  FTotalSize = Value;
  SetModified(true);
}

void TVODPublishedUpdatesBlock::SetSize(int32_t Value) {
  if (FSize == Value) return;
  FSize = Value;
  SetModified(true);
}

void TVODPublishedUpdatesManager::InitializeHeader() {
  TVODTableFileManager::InitializeHeader();
  FLastTimeStamp = 0;
}

void TVODPublishedUpdatesManager::LoadHeader(TVODMemoryStream& Stream) {
  TVODTableFileManager::LoadHeader(Stream);
  // Only two of the eight bytes are in the image read from the file, so
  // this reads 0 (kept as the stored format has it).
  FLastTimeStamp = Stream.ReadLargeInt();
  TableManager().SetEngineTimeStamp(FLastTimeStamp);
}

void TVODPublishedUpdatesManager::SaveHeader(TVODMemoryStream& Stream, bool Bump) {
  TVODTableFileManager::SaveHeader(Stream, Bump);
  Stream.WriteLargeInt(FLastTimeStamp);
}

// Marks the header as modified even when the time stamps are equal, unlike SetLastTimeStamp.
void TVODPublishedUpdatesManager::AssignHeader(TVODTableFileManager& FromManager) {
  FLastTimeStamp = static_cast<TVODPublishedUpdatesManager&>(FromManager).FLastTimeStamp;
  SetModified(true);
}

void TVODPublishedUpdatesManager::SetLastTimeStamp(int64_t Value) {
  if (FLastTimeStamp == Value) return;
  FLastTimeStamp = Value;
  SetModified(true);
}

std::unique_ptr<TVODTableFileBuffer> TVODPublishedUpdatesManager::CreateBuffer() {
  return std::make_unique<TVODPublishedUpdatesBlock>(*this);
}

int32_t TVODPublishedUpdatesManager::GetBufferSize() { return TableManager().Table().PublishBlockSize(); }

int32_t TVODPublishedUpdatesManager::GetMaxBuffers() {
  // The table's buffer budget in bytes divided by the block size, but at least 128 blocks: 1048576
  // / 4096 gives 256, while 65536 / 4096 gives 16 and is raised to 128. The inner max prevents a
  // division by zero.
  return std::max(TableManager().Table().MaxPublishBufferSize() / std::max(GetBufferSize(), 1), 128);
}

std::unique_ptr<TVODPublishedUpdatesBlock> TVODPublishedUpdatesManager::CreateNewBlock() {
  auto Block = std::make_unique<TVODPublishedUpdatesBlock>(*this);
  Block->Initialize();
  return Block;
}

// Tries three times before reporting corruption, and drops the change flag. Callers that must
// notice a changed file use the overload that returns it.
TVODPublishedUpdatesBlock* TVODPublishedUpdatesManager::GetBlock(int32_t BlockNumber, bool ReadAhead,
                                                                 int32_t ReadAheadBlocks) {
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    bool FoundChanges = false;
    if (auto* Block = GetBlock(BlockNumber, ReadAhead, ReadAheadBlocks, FoundChanges)) return Block;
  }
  RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
  return nullptr;
}

TVODPublishedUpdatesBlock* TVODPublishedUpdatesManager::GetBlock(int32_t BlockNumber, bool ReadAhead,
                                                                 int32_t ReadAheadBlocks, bool& FoundChanges) {
  return static_cast<TVODPublishedUpdatesBlock*>(
      GetBuffer(BlockNumber, ReadAhead, kDirectionForward, ReadAheadBlocks, FoundChanges));
}

TVODPublishedUpdatesBlock* TVODPublishedUpdatesManager::GetNextFreeBlock() {
  return static_cast<TVODPublishedUpdatesBlock*>(TakeFreeBuffer());
}

void TVODPublishedUpdatesManager::SetNextFreeBlock(TVODPublishedUpdatesBlock& FreeBlock) { GiveFreeBuffer(FreeBlock); }

void TVODPublishedUpdatesManager::PutBlock(TVODPublishedUpdatesBlock* Block) { PutBuffer(Block); }

// Estimates how many blocks the rest of a record needs, between 1 and the read-ahead maximum. With
// 4096-byte blocks and a 13-byte header, 20000 remaining bytes give 20000 / 4083 = 4, and 100
// bytes give 0, raised to 1.
int32_t TVODPublishedUpdatesManager::ReadAheadFor(int64_t Remaining, int32_t HeaderSize) {
  const int64_t PerBlock = std::max(BufferSize() - HeaderSize, 1);
  return static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(1, Remaining / PerBlock), std::max(MaxReadAheadBuffers(), 1)));
}

// With 512-byte blocks, a 1200-byte stream is split into 499, 503 and 198 bytes, as the first
// header is 4 bytes larger. An empty stream still produces a record: one type 1 block with total
// 0.
void TVODPublishedUpdatesManager::WriteStream(TVODMemoryStream& PublishedUpdatesStream) {
  TVODBufferHold<TVODPublishedUpdatesBlock> Block(*this, GetNextFreeBlock());
  Block->SetBlockType(1);
  Block->SetTotalSize(PublishedUpdatesStream.Size());
  Block->SetSize(0);
  Block->SetModified(true);
  const uint8_t* Source = PublishedUpdatesStream.Memory();
  int64_t Remaining = PublishedUpdatesStream.Size();
  int64_t Done = 0;
  while (Remaining > 0) {
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(BufferSize() - Block->GetHeaderSize(), Remaining));
    Block->SetSize(Part);
    std::memcpy(Block->Data(), Source + Done, static_cast<size_t>(Part));
    Block->SetModified(true);
    Done += Part;
    Remaining -= Part;
    if (Remaining <= 0) break;
    TVODPublishedUpdatesBlock* Next = nullptr;
    // A block that already has a successor keeps it, provided that block is of type 0. Otherwise a
    // new block is taken and linked by its number.
    if (Block->NextNumber() == 0) {
      Next = GetNextFreeBlock();
      Next->SetBlockType(0);
      Block->SetNextNumber(Next->Number());
    } else {
      Next = GetBlock(Block->NextNumber(), true, ReadAheadFor(Remaining, Block->GetHeaderSize()));
      if (Next->BlockType() != 0) {
        // Next is not in the hold yet, so it has to be given back by hand before raising.
        PutBlock(Next);
        RaiseCorrupt(kTypeError);
      }
    }
    // By now the previous block has its size, data and link, so the hold can move on without
    // returning to it.
    Block.Reset(Next);
  }
  Block.Release();
  if (Remaining > 0) RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
}

void TVODPublishedUpdatesManager::ReadStream(int32_t& BlockNumber, TVODMemoryStream& PublishedUpdatesStream) {
  for (;;) {
    // Checked again on every pass, because a restart may follow a change to the file. The stream
    // is emptied so that the caller is not left with old content.
    if (BlockNumber < 1 || BlockNumber > LastNumber()) {
      PublishedUpdatesStream.SetSize(0);
      RaiseCorrupt(kTypeError);
    }
    bool FoundChanges = false;
    TVODBufferHold<TVODPublishedUpdatesBlock> Block(*this, GetBlock(BlockNumber, false, 1, FoundChanges));
    if (FoundChanges) continue;
    if (Block->BlockType() != 1) {
      Block.Release();
      RaiseCorrupt(kTypeError);
    }
    const int64_t Total = Block->TotalSize();
    // The most bytes that blocks from here to the last could hold: with 512-byte blocks, start 8
    // and last 10, that is 512 * 3 = 1536. Checking the stored total against it first keeps a
    // damaged length from sizing the stream.
    const int64_t Room = static_cast<int64_t>(BufferSize()) * (LastNumber() - BlockNumber + 1);
    if (Total < 0 || Total > Room) {
      Block.Release();
      RaiseCorrupt(ChainTotalSizeText(Total, BlockNumber));
    }
    PublishedUpdatesStream.SetSize(Total);
    PublishedUpdatesStream.SetPosition(0);
    int64_t Done = 0;
    int32_t LastRead = BlockNumber;
    bool Restart = false;
    while (Done < Total) {
      const int32_t Limit = BufferSize() - Block->GetHeaderSize();
      if (Block->Size() < 0 || Block->Size() > Limit) {
        // The text is built before the release because it still reads the block's size.
        const std::u16string Reason = ChainBlockSizeText(LastRead, Block->Size(), BlockNumber);
        Block.Release();
        RaiseCorrupt(Reason);
      }
      // Limited by the block's size and by what the record still lacks, so the copy cannot run
      // past the end of the stream.
      const int64_t Part = std::min<int64_t>(Block->Size(), Total - Done);
      std::memcpy(PublishedUpdatesStream.Memory() + Done, Block->Data(), static_cast<size_t>(Part));
      Done += Part;
      if (Done >= Total) break;
      const int32_t Next = Block->NextNumber();
      // A chain that ends early only leaves the loop here; the comparison of Done with Total below
      // reports it.
      if (Next < 1) break;
      if (Next > LastNumber()) {
        Block.Release();
        RaiseCorrupt(kTypeError);
      }
      const int32_t HeaderSize = Block->GetHeaderSize();
      auto* NextBlock = GetBlock(Next, true, ReadAheadFor(Total - Done, HeaderSize), FoundChanges);
      if (FoundChanges) {
        Restart = true;
        break;
      }
      Block.Reset(NextBlock);
      LastRead = Next;
      if (Block->BlockType() != 0) {
        Block.Release();
        RaiseCorrupt(kTypeError);
      }
    }
    // The parts copied so far may not match the changed file, so the whole record is read again.
    // This works because BlockNumber is not touched until the record is complete.
    if (Restart) {
      Block.Forget();
      continue;
    }
    Block.Release();
    if (Done < Total) RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
    PublishedUpdatesStream.SetPosition(0);
    // Records follow one another, so a record in blocks 5, 6 and 7 leaves the caller at 8.
    BlockNumber = LastRead + 1;
    return;
  }
}

bool TVODPublishedUpdatesManager::VerifyContents(bool& FoundErrors, bool RepairErrors) {
  TVODTableFileOwner& Owner = TableManager();
  Owner.StatusMessage(u"Verifying published updates (structure-only)");
  const std::u16string Name = GetBufferName();
  // Only the blocks the file holds are walked, whatever its header says.
  const int32_t Last = LastNumberOnDisk();
  // Indexed directly by block number. Numbers start at 1, so the extra element makes room for Last
  // and slot 0 stays unused.
  std::vector<bool> Marked(static_cast<size_t>(Last) + 1, false);
  auto Finding = [&](const std::u16string& Text) {
    FoundErrors = true;
    RaiseVerifyError(Text, nullptr, RepairErrors);
  };
  for (int32_t Start = 1; Start <= Last; ++Start) {
    // A marked block was already reached through a chain. An unmarked one is taken as the start of
    // a record, which is why type 1 is expected of it.
    if (Marked[static_cast<size_t>(Start)]) continue;
    Marked[static_cast<size_t>(Start)] = true;
    TVODBufferHold<TVODPublishedUpdatesBlock> Block(*this, GetBlock(Start, true, ReadAheadUpTo(Start, Last)));
    bool First = true;
    for (;;) {
      const int32_t Number = Block->Number();
      const uint8_t Wanted = First ? 1 : 0;
      if (Block->BlockType() != Wanted) {
        Finding(ChainBlockTypeText(Number, Block->BlockType(), Start));
        if (RepairErrors) Block->SetBlockType(Wanted);
      }
      // Computed after the type repair, since the new type changes the header size: with 512-byte
      // blocks the limit is 499 for type 1 and 503 for type 0.
      const int32_t Limit = BufferSize() - Block->GetHeaderSize();
      if (Block->Size() > Limit) {
        Finding(ChainBlockSizeText(Number, Block->Size(), Start));
        if (RepairErrors) Block->SetSize(Limit);
      }
      const int32_t Next = Block->NextNumber();
      if (Next < 0 || Next > Last) {
        Finding(NextPointerText(Next));
        // Cutting the link ends this chain. Blocks no longer reached through it are met later by
        // the outer loop as starts of their own.
        if (RepairErrors) Block->SetNextNumber(0);
        break;
      }
      if (Next == 0) break;
      // Catches loops such as 3 to 4 and back to 3 as well as links into a chain walked earlier,
      // so the walk always ends.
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
    // The division is done in double, since integers would give 0 until the last block: block 3 of
    // 8 reports 37. A false result means that the owner stopped the run; errors are reported
    // through FoundErrors alone.
    if (!Owner.Progress(static_cast<int32_t>(std::trunc(static_cast<double>(Start) / Last * 100)))) return false;
  }
  return true;
}
