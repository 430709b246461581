/*
 * Stores a file's contents in a list of fixed-size memory blocks, with one file size and one
 * position kept beside them. Reads and writes of either form end in DoRead and DoWrite, which take
 * the file's section lock, settle the new position and size, and leave the splitting across blocks
 * to CopyOut and CopyIn. Those two trust their range, so the blocks must already cover it when
 * they run.
 */
#include "engine/foundation/memory_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/exception.h"

TVODMemoryFile::~TVODMemoryFile() { SetBufferSize(0); }

void TVODMemoryFile::SetBufferSize(int64_t NewSize) {
  if (NewSize <= 0) {
    FBuffers.clear();
    FTotalBufferSize = 0;
    return;
  }
  // Rounds up to whole blocks: 16385 gives (16385 + 16383) / 16384 = 2 blocks, so 32768 bytes.
  const int64_t Rounded = ((NewSize + BlockSize - 1) / BlockSize) * BlockSize;
  if (Rounded <= FTotalBufferSize) return;
  const int64_t NewBlocks = (Rounded - FTotalBufferSize) / BlockSize;
  FBuffers.reserve(FBuffers.size() + static_cast<size_t>(NewBlocks));
  for (int64_t K = 0; K < NewBlocks; ++K) FBuffers.push_back(std::make_unique<uint8_t[]>(BlockSize));  // zeroed
  FTotalBufferSize = Rounded;
}

int64_t TVODMemoryFile::GetFileSize() {
  TVODFileSectionLock Guard(*this);
  return FFileSize;
}

// Shrinking to a size above 0 keeps the blocks and their bytes, so growing again shows the old
// contents; only size 0 frees them.
void TVODMemoryFile::SetFileSize(int64_t Value) {
  TVODFileSectionLock Guard(*this);
  FFileSize = Value;
  SetBufferSize(Value);
  if (FPosition > Value) FPosition = Value;
}

std::unique_ptr<TVODFileStream> TVODMemoryFile::CreateNew() {
  FFileSize = 0;
  SetBufferSize(0);
  return TVODFile::CreateNew();
}

// The position isn't clamped. Past the end, DoRead returns 0 and DoWrite leaves a gap; below 0,
// DoRead returns 0 and DoWrite fails.
int64_t TVODMemoryFile::Seek(int64_t Offset, TVODStreamOrigin Origin) {
  TVODFileSectionLock Guard(*this);
  switch (Origin) {
    case orBeginning: FPosition = Offset; break;
    case orCurrent: FPosition += Offset; break;
    case orEnd: FPosition = FFileSize + Offset; break;
  }
  return FPosition;
}

void TVODMemoryFile::CopyOut(int64_t From, uint8_t* Target, int64_t Count) const {
  while (Count > 0) {
    const int64_t InBlock = From % BlockSize;
    // For From 16382 and Count 3, the first turn takes 2 bytes from block 0 and the second takes 1
    // from block 1.
    const int64_t Part = std::min(Count, BlockSize - InBlock);
    std::memcpy(Target, FBuffers[static_cast<size_t>(From / BlockSize)].get() + InBlock, static_cast<size_t>(Part));
    Target += Part;
    From += Part;
    Count -= Part;
  }
}

void TVODMemoryFile::CopyIn(int64_t To, const uint8_t* Source, int64_t Count) {
  while (Count > 0) {
    const int64_t InBlock = To % BlockSize;
    const int64_t Part = std::min(Count, BlockSize - InBlock);
    std::memcpy(FBuffers[static_cast<size_t>(To / BlockSize)].get() + InBlock, Source, static_cast<size_t>(Part));
    Source += Part;
    To += Part;
    Count -= Part;
  }
}

int32_t TVODMemoryFile::DoRead(void* Buffer, int32_t Count) {
  TVODFileSectionLock Guard(*this);
  if (Count < 0) throw Exception(u"Range check error");
  if (FPosition < 0 || FPosition > FFileSize) return 0;
  const int64_t From = FPosition;
  int64_t Got = Count;
  if (FPosition + Count > FFileSize) {
    Got = FFileSize - FPosition;
    FPosition = FFileSize;
  } else {
    FPosition += Count;
  }
  CopyOut(From, static_cast<uint8_t*>(Buffer), Got);
  return static_cast<int32_t>(Got);
}

int32_t TVODMemoryFile::DoWrite(const void* Buffer, int32_t Count) {
  TVODFileSectionLock Guard(*this);
  if (Count < 0) throw Exception(u"Range check error");
  // A position moved below 0 by Seek has no bytes to write into.
  if (FPosition < 0) {
    SetLastError(EINVAL);
    return -1;
  }
  const int64_t From = FPosition;
  const int64_t OldSize = FFileSize;
  // Leaving before the growth below means an empty write past the end doesn't extend the file.
  if (Count == 0) return 0;
  const int64_t NewPosition = FPosition + Count;
  if (NewPosition > OldSize) SetBufferSize(NewPosition);  // may raise out of memory: nothing changed yet
  if (NewPosition > FFileSize) FFileSize = NewPosition;
  FPosition = NewPosition;
  CopyIn(From, static_cast<const uint8_t*>(Buffer), Count);
  return Count;
}

int32_t TVODMemoryFile::Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  CheckSlice(Buffer.size(), Offset, Count);
  // A zero count passes no pointer, which is fine because CopyOut's loop then never runs.
  return DoRead(Count == 0 ? nullptr : Buffer.data() + Offset, Count);
}

int32_t TVODMemoryFile::Read(void* Buffer, int32_t Count) { return DoRead(Buffer, Count); }

int32_t TVODMemoryFile::Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  CheckSlice(Buffer.size(), Offset, Count);
  return DoWrite(Count == 0 ? nullptr : Buffer.data() + Offset, Count);
}

int32_t TVODMemoryFile::Write(const void* Buffer, int32_t Count) { return DoWrite(Buffer, Count); }
