#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"

class TVODMemoryStream;

// One file of a store as a listing shows it. Backup and update files carry
// where they came from and which tables they hold; other files only their
// name, times and size.
class TVODStoreFile {
 public:
  static constexpr int32_t kOtherFile = 0;
  static constexpr int32_t kBackupFile = 1;
  static constexpr int32_t kUpdateFile = 2;

  int32_t FileType = kOtherFile;
  std::u16string Name;
  // Shown by the engine's own listing only: the stream form leaves it out.
  std::u16string Description;
  std::u16string DatabaseName;
  std::u16string DatabasePath;
  int64_t CreatedOn = 0;
  std::u16string CreatedBy;
  int32_t CompressionLevel = 0;
  int64_t Size = 0;
  int64_t ModifiedOn = 0;
  bool IncludesCatalog = false;
  Currency CatalogVersion;
  // For backup and update files: table name, a tab, the size in decimal.
  std::vector<std::u16string> Tables;

  int32_t NumTables() const { return static_cast<int32_t>(Tables.size()); }
  // A smaller number drops the last entries; a larger adds empty ones.
  void SetNumTables(int32_t Value);
  void Assign(const TVODStoreFile& FromFile);
  void Save(TVODMemoryStream& Stream) const;
  // A count that the stream cannot hold reads as no tables.
  void Load(TVODMemoryStream& Stream);
};

class TVODStoreFilesList {
 public:
  TVODStoreFilesList() = default;
  TVODStoreFilesList(const TVODStoreFilesList&) = delete;
  TVODStoreFilesList& operator=(const TVODStoreFilesList&) = delete;

  int32_t NumStoreFiles() const { return static_cast<int32_t>(FStoreFiles.size()); }
  TVODStoreFile* StoreFiles(int32_t Index) const { return FStoreFiles[static_cast<size_t>(Index)].get(); }

  void Clear() { FStoreFiles.clear(); }
  // The list takes ownership.
  void AddStoreFile(std::unique_ptr<TVODStoreFile> StoreFile);
  // A deep copy; nothing when FromFilesList is absent.
  void Assign(const TVODStoreFilesList* FromFilesList);
  void Save(TVODMemoryStream& Stream) const;
  // Clears the list first.
  void Load(TVODMemoryStream& Stream);

 private:
  std::vector<std::unique_ptr<TVODStoreFile>> FStoreFiles;
};
