#pragma once

// The headers of backup and update files, written and read in memory.
//
// Both files begin with an i32 header length H (not counting itself) and H
// bytes: the 16-byte signature digest, then counted texts (in the session's
// character set), a time stamp, the user, the compression level, and the
// table list. A backup header also carries the catalog block between the
// compression level and the table list.
//
// These files come from anywhere a store reaches: the readers trust no
// count. Every text count, the catalog length, the table count (at most
// kMaxStoreFileTables) and every offset and length is checked against what
// the header or the file holds before anything is allocated; a header that
// fails a check is refused with a short reason, never read past its end.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/digest.h"
#include "platform/rtl/currency.h"

inline constexpr int32_t kMaxStoreFileTables = 4096;
// A header larger than this is damage, whatever the file's size.
inline constexpr int64_t kMaxStoreFileHeader = int64_t{256} * 1024 * 1024;

struct TVODBackupTableEntry {
  std::u16string Name;
  uint32_t CheckSum = 0;
  int64_t Offset = 0;
  int64_t Size = 0;
};

struct TVODBackupHeader {
  TVODDigest Signature;
  std::u16string Description;
  std::u16string DatabaseName;
  std::u16string DatabasePath;
  int64_t TimeStamp = 0;
  std::u16string CreatedBy;
  int32_t Compression = 0;
  bool IncludesCatalog = false;
  // The catalog as the catalog saves itself; empty without one.
  std::vector<uint8_t> Catalog;
  std::vector<TVODBackupTableEntry> Tables;

  // The first 8 bytes of the catalog block; 0 without a catalog.
  Currency CatalogVersion() const;
};

struct TVODUpdateTableEntry {
  std::u16string Name;
  int64_t Offset = 0;
  int64_t Length = 0;
};

struct TVODUpdateHeader {
  TVODDigest Signature;
  std::u16string Description;
  std::u16string DatabaseName;
  std::u16string DatabasePath;
  int64_t TimeStamp = 0;
  std::u16string CreatedBy;
  int32_t Compression = 0;
  std::vector<TVODUpdateTableEntry> Tables;
};

// The H bytes of the header (without the leading length).
std::vector<uint8_t> EncodeBackupHeader(const TVODBackupHeader& Header, int32_t CharacterSet);
std::vector<uint8_t> EncodeUpdateHeader(const TVODUpdateHeader& Header, int32_t CharacterSet);

// Decodes the H bytes of a header. FileSize is the whole file's size, for
// the offsets: table data must lie after the header and inside the file
// (pass -1 while the file is still being written). False with a reason
// when anything does not fit; Header is then partly filled.
bool DecodeBackupHeader(const uint8_t* Data, int64_t Size, int32_t CharacterSet, int64_t FileSize,
                        TVODBackupHeader& Header, std::u16string& Reason);
bool DecodeUpdateHeader(const uint8_t* Data, int64_t Size, int32_t CharacterSet, int64_t FileSize,
                        TVODUpdateHeader& Header, std::u16string& Reason);

// The header length of a file that begins with Prefix (4 bytes): valid when
// at least the digest fits and the header lies inside the file.
bool CheckHeaderLength(int32_t Length, int64_t FileSize);
