#include "engine/storage/index_file.h"

#include <algorithm>
#include <cstring>

#include "engine/catalog/indexes.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/string_utils.h"

int32_t TVODIndexFile::IndexHeaderBytes() {
  return IndexHeaderAreaBytes(TableManager().Table().Indexes().Count(), TableManager().IsSystemTable());
}

int32_t TVODIndexFile::GetActualHeaderSize() { return (kCommonHeaderSize + IndexHeaderBytes() + 7) / 8 * 8; }

int32_t TVODIndexFile::GetBufferSize() { return TableManager().Table().IndexPageSize(); }

int32_t TVODIndexFile::GetMaxBuffers() {
  return std::max(TableManager().Table().MaxIndexBufferSize() / std::max(GetBufferSize(), 1), 8);
}

void TVODIndexFile::InitializeHeader() {
  TVODTableFileManager::InitializeHeader();
  FIndexHeaders.assign(static_cast<size_t>(IndexHeaderBytes()), 0);
}

void TVODIndexFile::LoadHeader(TVODMemoryStream& Stream) {
  TVODTableFileManager::LoadHeader(Stream);
  FIndexHeaders.assign(static_cast<size_t>(IndexHeaderBytes()), 0);
  Stream.SetPosition(kCommonHeaderSize);
  const int32_t Available = std::max<int32_t>(0, static_cast<int32_t>(Stream.Size()) - kCommonHeaderSize);
  const int32_t Count = std::min(Available, static_cast<int32_t>(FIndexHeaders.size()));
  if (Count > 0) std::memcpy(FIndexHeaders.data(), Stream.Memory() + kCommonHeaderSize, static_cast<size_t>(Count));
}

void TVODIndexFile::SaveHeader(TVODMemoryStream& Stream, bool Bump) {
  TVODTableFileManager::SaveHeader(Stream, Bump);
  if (FManager != nullptr) {
    // After a rollback or an empty the manager's headers are stale.
    FManager->Refresh();
    FManager->FillHeaderBytes(FIndexHeaders);
  }
  Stream.SetPosition(kCommonHeaderSize);
  if (!FIndexHeaders.empty()) Stream.Write(FIndexHeaders.data(), static_cast<int32_t>(FIndexHeaders.size()));
}

bool TVODIndexFile::VerifyStructure(bool& FoundErrors, bool RepairErrors) {
  if (!TVODTableFileManager::VerifyStructure(FoundErrors, RepairErrors)) return false;
  return FManager == nullptr || FManager->VerifyStructure(FoundErrors, RepairErrors);
}

bool TVODIndexFile::VerifyContents(bool& FoundErrors, bool RepairErrors) {
  return FManager == nullptr || FManager->VerifyContents(FoundErrors, RepairErrors);
}

void TVODIndexFile::ReportVerifyError(const std::u16string& Message, TVODIndex* Index, bool Fixed) {
  RaiseVerifyError(Message, Index, Fixed);
}

bool TVODIndexFile::CheckForChanges() {
  const bool Changed = TVODTableFileManager::CheckForChanges();
  if (Changed) ++FGeneration;
  return Changed;
}

void TVODIndexFile::DiscardChanges() {
  TVODTableFileManager::DiscardChanges();
  ++FGeneration;
}

void TVODIndexFile::Empty() {
  TVODTableFileManager::Empty();
  ++FGeneration;
}

void TVODIndexFile::Rollback() {
  TVODTableFileManager::Rollback();
  ++FGeneration;
}

TVODTableFileBuffer* TVODIndexFile::Fetch(int32_t Number, bool Overwrite) {
  // The cache reports other sessions' changes; after refreshing, the page
  // is read from the new state.
  for (int32_t Attempt = 0; Attempt < 3; ++Attempt) {
    bool FoundChanges = false;
    TVODTableFileBuffer* Buffer = Overwrite ? GetBufferToOverwrite(Number, FoundChanges)
                                            : GetBuffer(Number, false, kDirectionNone, 1, FoundChanges);
    if (Buffer != nullptr) return Buffer;
    ++FGeneration;
  }
  RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
  return nullptr;  // not reached: the compiler cannot see through the virtual raiser
}

int32_t TVODIndexFile::AppendPage() {
  const int32_t Number = NextNumber();
  TVODTableFileBuffer* Buffer = Fetch(Number);
  Buffer->Initialize();
  std::memset(Buffer->BufferStream().Memory(), 0, static_cast<size_t>(GetBufferSize()));
  Buffer->SetModified(true);
  PutBuffer(Buffer);
  return Number;
}

// The manager keeps its own parsed copy of every page it reads: the pages
// go around the block cache, which holds only the pages written back, so
// the index buffer budget holds each page once.
void TVODIndexFile::ReadPage(int32_t Number, uint8_t* Buffer) {
  for (int32_t Attempt = 0; Attempt < 3; ++Attempt) {
    if (CopyBlock(Number, Buffer)) return;
    ++FGeneration;
  }
  RaiseCorrupt(FormatEngineText(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
}

bool TVODIndexFile::TryReadPage(int32_t Number, uint8_t* Buffer) {
  if (CopyBlock(Number, Buffer)) return true;
  ++FGeneration;
  return false;
}

void TVODIndexFile::WritePage(int32_t Number, const uint8_t* Buffer, int32_t UsedSize) {
  // A page the cache lacks is written whole from the manager's copy, which
  // holds the page as read, so the file's bytes need not be read again.
  const bool Cached = FindBuffer(Number) != nullptr;
  TVODBufferHold<TVODTableFileBuffer> Hold(*this, Fetch(Number, !Cached));
  // The header fields of a page lie in its first 11 bytes at most.
  const int32_t Size = Cached ? std::clamp(UsedSize, 11, GetBufferSize()) : GetBufferSize();
  std::memcpy(Hold->BufferStream().Memory(), Buffer, static_cast<size_t>(Size));
  // The cache writes the next number from its own field: keep them one.
  int32_t Next;
  std::memcpy(&Next, Buffer, sizeof(Next));
  Hold->SetNextNumber(Next);
  Hold->SetModified(true);
}

std::vector<uint8_t> TVODIndexFile::ReadIndexHeaders(int32_t Size) {
  std::vector<uint8_t> Bytes(FIndexHeaders);
  Bytes.resize(static_cast<size_t>(Size), 0);
  return Bytes;
}

void TVODIndexFile::WriteIndexHeaders(const std::vector<uint8_t>& Bytes) {
  FIndexHeaders = Bytes;
  SetModified(true);
}
