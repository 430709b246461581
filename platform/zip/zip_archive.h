#pragma once

// Zip archives of a folder's files: the backup of a company and the
// transport form of an export. Libzip does the format, the deflate and the
// encryption; this unit decides what goes in, what may come out, and how a
// failure is told apart.
//
// Writing makes a new archive beside the old one and puts it in the old
// one's place only once it is complete and on disk: an archive of that
// name is never updated in place, and a failed write leaves it as it was.
//
// Reading treats the archive as outside input. Before a byte is written
// every entry is checked: its name must be a plain file name (no folder
// part, no "..", nothing absolute), it must not be a link or a folder, no
// two entries may share a name (letter case aside, as the file layer
// matches names), and the declared sizes must keep within the bounds and
// the free space of the target. While extracting, an entry may not give
// more bytes than it declared. Each entry is written to a temporary file,
// synced and renamed over the file of its name.
//
// Failures are EZipError, whose kind tells a wrong password, a bad
// checksum, a damaged archive, an unsafe entry and the size bounds apart.
//
// Threads: an archive object belongs to one thread; the file seam is
// process-wide and meant for tests.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exception.h"

enum class TZipFailure : uint8_t {
  NotFound,       // the archive is not there
  Damaged,        // not a zip archive, cut short, inconsistent, or data that does not decompress
  WrongPassword,  // an encrypted entry the password does not open (or no password given)
  BadCrc,         // an entry whose data does not match its checksum or authentication code
  UnsafeEntry,    // a name that leaves the folder or has a folder part, a link, a folder, a name twice
  TooLarge,       // declared sizes past the bounds (count, ratio, total)
  NoSpace,        // the target folder has no room for what would be written
  Io,             // a file that cannot be read or written
  Cancelled,      // stopped through the events
};

class EZipError : public Exception {
 public:
  EZipError(TZipFailure kind, const std::string& messageUtf8, std::string file = {});
  TZipFailure Kind() const { return kind_; }
  // The entry or file the failure is about; empty when it is the archive.
  const std::string& File() const { return file_; }

 private:
  TZipFailure kind_;
  std::string file_;
};

// Progress of a write or an extraction. Every member may be empty.
struct TZipEvents {
  std::function<void(const std::string& name)> OnStartFile;  // an entry's name
  std::function<void(int percent)> OnFilePercent;            // of the current file
  std::function<void(int percent)> OnTotalPercent;           // of all files
  // Asked between blocks; true stops the work with TZipFailure::Cancelled.
  std::function<bool()> Cancel;
};

enum class TZipEncryption : uint8_t { Aes256, Traditional };

struct TZipWriteOptions {
  // Empty: the entries are not encrypted.
  std::string Password;
  // Traditional encryption is long broken; it stays for archives that
  // older readers must open.
  TZipEncryption Encryption = TZipEncryption::Aes256;
  int Level = 6;  // deflate level
};

// Writes a new archive at archivePath holding files in the given order,
// each stored under its file name without a folder, and replaces an
// archive of that name only when the new one is complete. Before anything
// is written the folder's free space is checked against the files' size
// (NoSpace). Two files of one name are refused (UnsafeEntry). A file that
// cannot be read is Io naming it.
void WriteZipArchive(const std::string& archivePath, const std::vector<std::string>& files,
                     const TZipWriteOptions& options, const TZipEvents& events = {});

struct TZipEntry {
  std::string Name;
  uint64_t Size = 0;            // as declared
  uint64_t CompressedSize = 0;  // as declared, with the encryption's own bytes
  uint32_t Crc = 0;
  uint16_t CompressionMethod = 0;
  uint16_t EncryptionMethod = 0;  // 0: not encrypted
  bool IsLink = false;
  bool IsFolder = false;
};

// What an archive may ask of the target before anything is extracted.
struct TZipReadLimits {
  uint64_t MaxEntries = 100000;
  // Uncompressed bytes per stored byte. Deflate cannot pass about 1032, so
  // only a lying header goes beyond this.
  uint64_t MaxRatio = 1100;
  uint64_t MaxTotalSize = uint64_t{1} << 40;
  // Bytes that stay free on the target's file system after extracting.
  uint64_t ReserveBytes = uint64_t{16} << 20;
};

class TZipReader {
 public:
  // Opens an archive for reading; NotFound, Damaged or Io.
  explicit TZipReader(const std::string& archivePath);
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // The password encrypted entries are opened with (AES or traditional).
  void SetPassword(const std::string& password);
  const std::vector<TZipEntry>& Entries() const { return entries_; }

  // The checks ExtractAll makes before it writes: names, links, folders,
  // duplicates, methods, the size bounds and the free space of folder.
  void CheckEntries(const std::string& folder, const TZipReadLimits& limits = {}) const;
  // Checks, then extracts every entry into folder (which exists),
  // replacing files of the same name. On a failure the entry being
  // written is removed; entries written before it stay, so a caller that
  // needs all or nothing extracts into a folder of its own.
  void ExtractAll(const std::string& folder, const TZipEvents& events = {}, const TZipReadLimits& limits = {});

 private:
  struct Archive;
  std::unique_ptr<Archive> archive_;
  std::string path_;
  std::string password_;
  std::vector<TZipEntry> entries_;
};

// True for a plain file name: not empty, no "/", "\" or ":", no control
// character, not "." or "..".
bool IsPlainFileName(const std::string& name);

// The file operations of extracting and of reading the files to archive,
// so that tests can make one of them fail. Each answers as the POSIX call
// of its name.
class TZipFiles {
 public:
  virtual ~TZipFiles() = default;
  virtual ssize_t Read(int fd, void* data, size_t size);
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Fsync(int fd);
  virtual int Rename(const char* from, const char* to);
};

// The operations in use: the plain POSIX ones unless a scope put others.
TZipFiles& ZipFiles();

// Puts files in use for the life of the scope. REQUIRES: scopes end in
// reverse order of their start.
class TZipFilesScope {
 public:
  explicit TZipFilesScope(TZipFiles& files);
  ~TZipFilesScope();
  TZipFilesScope(const TZipFilesScope&) = delete;
  TZipFilesScope& operator=(const TZipFilesScope&) = delete;

 private:
  TZipFiles* previous_;
};
