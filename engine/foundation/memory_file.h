#pragma once

// Files kept in memory for in-memory databases, behind the same file-manager
// contract as disk files so the storage layer runs on them unchanged. A
// memory file outlives its streams: it stays registered with its contents
// until it is deleted or the manager goes (unless it is temporary).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/file_manager.h"

class TVODMemoryFile : public TVODFile {
 public:
  static constexpr int64_t BlockSize = 16384;

  explicit TVODMemoryFile(TVODFileManager* Owner) : TVODFile(Owner) {}
  ~TVODMemoryFile() override;

  int64_t GetFileSize() override;
  void SetFileSize(int64_t Value) override;
  // Nothing stamps a memory file.
  int64_t GetFileCreated() override { return FFileCreated; }
  int64_t GetFileModified() override { return FFileModified; }

  std::unique_ptr<TVODFileStream> CreateNew() override;

  int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TVODStreamOrigin Origin) override;

  // Bytes allocated: always a whole number of blocks.
  int64_t TotalBufferSize() const { return FTotalBufferSize; }
  int32_t NumBuffers() const { return static_cast<int32_t>(FBuffers.size()); }

 private:
  // Grows to whole blocks; never gives blocks back except at 0.
  void SetBufferSize(int64_t NewSize);
  void CopyOut(int64_t From, uint8_t* Target, int64_t Count) const;
  void CopyIn(int64_t To, const uint8_t* Source, int64_t Count);
  int32_t DoRead(void* Buffer, int32_t Count);
  int32_t DoWrite(const void* Buffer, int32_t Count);

  int64_t FFileCreated = 0;
  int64_t FFileModified = 0;
  int64_t FFileSize = 0;
  int64_t FPosition = 0;
  std::vector<std::unique_ptr<uint8_t[]>> FBuffers;
  int64_t FTotalBufferSize = 0;
};

// Makes memory files and otherwise keeps the base manager's answers: a name
// exists only while registered, and every folder exists.
class TVODMemoryFileManager : public TVODFileManager {
 public:
  explicit TVODMemoryFileManager(TVODEnvironment* EnvironmentToUse) : TVODFileManager(EnvironmentToUse) {}

  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<TVODMemoryFile>(this); }
};
