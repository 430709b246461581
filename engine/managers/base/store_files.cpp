/*
 * Saves and loads a listing of store files as flat binary records. The list writes a count and
 * then has each entry write itself, starting with its type, which decides the fields that follow.
 * Load must read in exactly the order Save writes, as nothing in the stream marks a field. Counts
 * are checked against the bytes left before anything is sized by them.
 */
#include "engine/managers/base/store_files.h"

#include "engine/foundation/memory_stream.h"

namespace {

// Asked by both Save and Load, so the two agree on which types carry the database, creator,
// compression and table fields.
bool HasSource(int32_t FileType) {
  return FileType == TVODStoreFile::kBackupFile || FileType == TVODStoreFile::kUpdateFile;
}

// A count read from a stream is believed only as far as the stream could
// hold that many entries of at least MinimumSize bytes each: a damaged
// listing must not make us reserve gigabytes.
bool PlausibleCount(TVODMemoryStream& Stream, int32_t Count, int32_t MinimumSize) {
  // Widened first, as 0x7FFFFFFF * 32 does not fit in 32 bits. A count of zero passes even when no
  // bytes are left.
  return Count >= 0 && static_cast<int64_t>(Count) * MinimumSize <= Stream.Available();
}

}  // namespace

// Shrinking drops names from the end, growing adds empty ones for Load to fill, and a negative
// value empties the list.
void TVODStoreFile::SetNumTables(int32_t Value) { Tables.resize(static_cast<size_t>(Value < 0 ? 0 : Value)); }

void TVODStoreFile::Assign(const TVODStoreFile& FromFile) {
  if (&FromFile == this) return;
  *this = FromFile;
}

void TVODStoreFile::Save(TVODMemoryStream& Stream) const {
  const bool Source = HasSource(FileType);
  Stream.WriteInteger(FileType);
  Stream.WriteString(Name);
  if (Source) {
    Stream.WriteString(DatabaseName);
    Stream.WriteString(DatabasePath);
  }
  Stream.WriteLargeInt(CreatedOn);
  if (Source) {
    Stream.WriteString(CreatedBy);
    Stream.WriteInteger(CompressionLevel);
  }
  Stream.WriteLargeInt(Size);
  Stream.WriteLargeInt(ModifiedOn);
  if (FileType == kBackupFile) {
    Stream.WriteBoolean(IncludesCatalog);
    Stream.WriteCurrency(CatalogVersion);
  }
  if (Source) {
    Stream.WriteInteger(NumTables());
    for (const std::u16string& Table : Tables) Stream.WriteString(Table);
  }
}

void TVODStoreFile::Load(TVODMemoryStream& Stream) {
  FileType = Stream.ReadInteger();
  const bool Source = HasSource(FileType);
  Stream.ReadString(Name);
  // Fields this type does not store are reset, so that a reused object keeps nothing of its old
  // record. Description is not in the stream and ends up empty for every type.
  Description.clear();
  DatabaseName.clear();
  DatabasePath.clear();
  CreatedBy.clear();
  CompressionLevel = 0;
  IncludesCatalog = false;
  CatalogVersion = Currency();
  Tables.clear();
  if (Source) {
    Stream.ReadString(DatabaseName);
    Stream.ReadString(DatabasePath);
  }
  CreatedOn = Stream.ReadLargeInt();
  if (Source) {
    Stream.ReadString(CreatedBy);
    CompressionLevel = Stream.ReadInteger();
  }
  Size = Stream.ReadLargeInt();
  ModifiedOn = Stream.ReadLargeInt();
  if (FileType == kBackupFile) {
    IncludesCatalog = Stream.ReadBoolean();
    CatalogVersion = Stream.ReadCurrency();
  }
  if (Source) {
    const int32_t Count = Stream.ReadInteger();
    // Even an empty name takes a four-byte length, hence the 4. A refused count leaves Tables
    // empty.
    if (!PlausibleCount(Stream, Count, 4)) return;
    SetNumTables(Count);
    for (std::u16string& Table : Tables) Stream.ReadString(Table);
  }
}

void TVODStoreFilesList::AddStoreFile(std::unique_ptr<TVODStoreFile> StoreFile) {
  // A null entry is dropped here because Save and Assign dereference each one without a test.
  if (!StoreFile) return;
  // Grown in steps of 64 entries, as listings come in batches.
  if (FStoreFiles.size() == FStoreFiles.capacity()) FStoreFiles.reserve(FStoreFiles.size() + 64);
  FStoreFiles.push_back(std::move(StoreFile));
}

void TVODStoreFilesList::Assign(const TVODStoreFilesList* FromFilesList) {
  // Without the self test, Clear would empty the source before it is copied.
  if (FromFilesList == nullptr || FromFilesList == this) return;
  Clear();
  for (const auto& File : FromFilesList->FStoreFiles) {
    auto Copy = std::make_unique<TVODStoreFile>();
    Copy->Assign(*File);
    AddStoreFile(std::move(Copy));
  }
}

void TVODStoreFilesList::Save(TVODMemoryStream& Stream) const {
  Stream.WriteInteger(NumStoreFiles());
  for (const auto& File : FStoreFiles) File->Save(Stream);
}

void TVODStoreFilesList::Load(TVODMemoryStream& Stream) {
  Clear();
  // The 32 below is 4 for the type, 4 for an empty name's length and 24 for three large integers.
  const int32_t Count = Stream.ReadInteger();
  // The smallest record (another file, empty name) is 32 bytes.
  if (!PlausibleCount(Stream, Count, 32)) return;
  for (int32_t I = 0; I < Count; ++I) {
    auto File = std::make_unique<TVODStoreFile>();
    File->Load(Stream);
    AddStoreFile(std::move(File));
  }
}
