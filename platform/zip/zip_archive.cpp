#include "platform/zip/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/rtl/text.h"

namespace {

TZipFiles& PlainFiles() {
  static TZipFiles Files;
  return Files;
}

TZipFiles* CurrentFiles = nullptr;

[[noreturn]] void Fail(TZipFailure Kind, const std::string& Message, const std::string& File = {}) {
  throw EZipError(Kind, Message, File);
}

std::string SystemText(int Error) { return std::strerror(Error); }

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string BaseNameOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::string Folded(std::string Name) {
  for (char& C : Name)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Name;
}

uint64_t FreeBytes(const std::string& Folder) {
  struct statvfs Vfs {};
  if (::statvfs(Folder.c_str(), &Vfs) != 0)
    Fail(TZipFailure::Io, "Cannot read the free space of " + Folder + ": " + SystemText(errno));
  return static_cast<uint64_t>(Vfs.f_bavail) * Vfs.f_frsize;
}

void SyncFolder(const std::string& Folder) {
  const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  (void)ZipFiles().Fsync(Fd);
  ::close(Fd);
}

// Percentages are told only when they change: a large file would
// otherwise repaint a bar thousands of times for nothing.
class TPercent {
 public:
  void Tell(const std::function<void(int)>& Event, uint64_t Done, uint64_t Whole) {
    if (!Event) return;
    const int Now = Whole == 0 ? 100 : static_cast<int>(std::min<uint64_t>(100, Done * 100 / Whole));
    if (Now == last_) return;
    last_ = Now;
    Event(Now);
  }
  void Reset() { last_ = -1; }

 private:
  int last_ = -1;
};

std::string ZipErrorText(int Code) {
  zip_error_t Error;
  zip_error_init_with_code(&Error, Code);
  std::string Text = zip_error_strerror(&Error);
  zip_error_fini(&Error);
  return Text;
}

// ----- writing

struct TWriteState {
  const TZipEvents* Events = nullptr;
  uint64_t Total = 0;
  uint64_t Done = 0;
  TPercent TotalPercent;
  bool Cancelled = false;
  std::string FailedFile;
  int FailedErrno = 0;
};

// One file as libzip reads it: through the file seam, with the events.
struct TFileSource {
  TWriteState* State = nullptr;
  std::string Path;
  std::string Name;
  uint64_t Size = 0;
  time_t MTime = 0;
  int Fd = -1;
  uint64_t Read = 0;
  TPercent FilePercent;
  zip_error_t Error{};
};

zip_int64_t FileSourceCallback(void* UserData, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
  auto& S = *static_cast<TFileSource*>(UserData);
  TWriteState& W = *S.State;
  switch (Command) {
    case ZIP_SOURCE_OPEN:
      S.Fd = ::open(S.Path.c_str(), O_RDONLY | O_CLOEXEC);
      if (S.Fd < 0) {
        W.FailedFile = S.Path;
        W.FailedErrno = errno;
        zip_error_set(&S.Error, ZIP_ER_OPEN, errno);
        return -1;
      }
      S.Read = 0;
      S.FilePercent.Reset();
      if (W.Events->OnStartFile) W.Events->OnStartFile(S.Name);
      S.FilePercent.Tell(W.Events->OnFilePercent, 0, S.Size);
      return 0;
    case ZIP_SOURCE_READ: {
      if (W.Events->Cancel && W.Events->Cancel()) {
        W.Cancelled = true;
        zip_error_set(&S.Error, ZIP_ER_CANCELLED, 0);
        return -1;
      }
      ssize_t Got;
      do {
        Got = ZipFiles().Read(S.Fd, Data, Length);
      } while (Got < 0 && errno == EINTR);
      if (Got < 0) {
        W.FailedFile = S.Path;
        W.FailedErrno = errno;
        zip_error_set(&S.Error, ZIP_ER_READ, errno);
        return -1;
      }
      S.Read += static_cast<uint64_t>(Got);
      W.Done += static_cast<uint64_t>(Got);
      S.FilePercent.Tell(W.Events->OnFilePercent, Got == 0 ? S.Size : S.Read, S.Size);
      W.TotalPercent.Tell(W.Events->OnTotalPercent, W.Done, W.Total);
      return Got;
    }
    case ZIP_SOURCE_CLOSE:
      if (S.Fd >= 0) ::close(S.Fd);
      S.Fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      if (Length < sizeof(zip_stat_t)) return -1;
      auto* St = static_cast<zip_stat_t*>(Data);
      zip_stat_init(St);
      St->size = S.Size;
      St->mtime = S.MTime;
      St->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&S.Error, Data, Length);
    case ZIP_SOURCE_FREE:
      if (S.Fd >= 0) ::close(S.Fd);
      S.Fd = -1;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&S.Error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// A temporary name beside the archive, reserved by creating the file.
std::string ReserveTemporary(const std::string& ArchivePath) {
  std::string Template = FolderOf(ArchivePath) + "/." + BaseNameOf(ArchivePath) + ".XXXXXX";
  std::vector<char> Buffer(Template.begin(), Template.end());
  Buffer.push_back('\0');
  const int Fd = ::mkostemp(Buffer.data(), O_CLOEXEC);
  if (Fd < 0) Fail(TZipFailure::Io, "Cannot write in " + FolderOf(ArchivePath) + ": " + SystemText(errno), ArchivePath);
  ::close(Fd);
  return std::string(Buffer.data());
}

void SyncFile(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) Fail(TZipFailure::Io, "Cannot write " + Path + ": " + SystemText(errno), Path);
  const int Result = ZipFiles().Fsync(Fd);
  const int Error = errno;
  ::close(Fd);
  if (Result != 0) Fail(TZipFailure::Io, "Cannot write " + Path + ": " + SystemText(Error), Path);
}

// ----- reading

bool IsSafeCompression(uint16_t Method) { return Method == ZIP_CM_STORE || Method == ZIP_CM_DEFLATE; }

bool IsKnownEncryption(uint16_t Method) {
  return Method == ZIP_EM_NONE || Method == ZIP_EM_TRAD_PKWARE || Method == ZIP_EM_AES_128 ||
         Method == ZIP_EM_AES_192 || Method == ZIP_EM_AES_256;
}

[[noreturn]] void FailEntry(int Code, const std::string& Name, const std::string& Detail) {
  switch (Code) {
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_NOPASSWD:
      Fail(TZipFailure::WrongPassword, "The password does not open the entry " + Name + " of the archive", Name);
    case ZIP_ER_CRC: Fail(TZipFailure::BadCrc, "The entry " + Name + " does not match its checksum", Name);
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY: Fail(TZipFailure::Io, "Cannot read the entry " + Name + ": " + Detail, Name);
    default: Fail(TZipFailure::Damaged, "The entry " + Name + " of the archive is damaged: " + Detail, Name);
  }
}

// Removes a temporary file unless told it was put in place.
struct TTemporaryFile {
  std::string Path;
  bool Kept = false;
  ~TTemporaryFile() {
    if (!Kept && !Path.empty()) ::unlink(Path.c_str());
  }
};

void WriteAll(int Fd, const char* Data, size_t Size, const std::string& Target, const std::string& Name) {
  while (Size > 0) {
    const ssize_t Put = ZipFiles().Write(Fd, Data, Size);
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) {
      const int Error = Put < 0 ? errno : EIO;
      Fail(Error == ENOSPC || Error == EDQUOT ? TZipFailure::NoSpace : TZipFailure::Io,
           "Cannot write " + Target + ": " + SystemText(Error), Name);
    }
    Data += Put;
    Size -= static_cast<size_t>(Put);
  }
}

// Raw deflate of one entry, fed the stored bytes block by block.
class TInflate {
 public:
  explicit TInflate(bool Active) : active_(Active) {
    if (active_ && inflateInit2(&stream_, -MAX_WBITS) != Z_OK) Fail(TZipFailure::Io, "Cannot start the inflate");
  }
  ~TInflate() {
    if (active_) inflateEnd(&stream_);
  }
  TInflate(const TInflate&) = delete;
  TInflate& operator=(const TInflate&) = delete;

  bool Active() const { return active_; }
  bool Ended() const { return ended_; }
  bool HasInput() const { return stream_.avail_in > 0; }
  void Feed(const char* Data, size_t Size) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
    stream_.avail_in = static_cast<uInt>(Size);
  }
  // False when the data does not inflate.
  bool Run(char* Out, size_t Room, size_t& Made) {
    stream_.next_out = reinterpret_cast<Bytef*>(Out);
    stream_.avail_out = static_cast<uInt>(Room);
    const int Result = inflate(&stream_, Z_NO_FLUSH);
    Made = Room - stream_.avail_out;
    if (Result == Z_STREAM_END) {
      ended_ = true;
      return stream_.avail_in == 0;
    }
    return Result == Z_OK || (Result == Z_BUF_ERROR && Made == 0 && stream_.avail_in == 0);
  }

 private:
  bool active_;
  bool ended_ = false;
  z_stream stream_{};
};

}  // namespace

EZipError::EZipError(TZipFailure kind, const std::string& messageUtf8, std::string file)
    : Exception(FromUtf8(messageUtf8)), kind_(kind), file_(std::move(file)) {}

ssize_t TZipFiles::Read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
ssize_t TZipFiles::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int TZipFiles::Fsync(int fd) { return ::fsync(fd); }
int TZipFiles::Rename(const char* from, const char* to) { return ::rename(from, to); }

TZipFiles& ZipFiles() { return CurrentFiles != nullptr ? *CurrentFiles : PlainFiles(); }

TZipFilesScope::TZipFilesScope(TZipFiles& files) : previous_(CurrentFiles) { CurrentFiles = &files; }
TZipFilesScope::~TZipFilesScope() { CurrentFiles = previous_; }

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char C : name) {
    const auto U = static_cast<unsigned char>(C);
    if (C == '/' || C == '\\' || C == ':' || U < 0x20 || U == 0x7f) return false;
  }
  return true;
}

void WriteZipArchive(const std::string& archivePath, const std::vector<std::string>& files,
                     const TZipWriteOptions& options, const TZipEvents& events) {
  if (files.empty()) Fail(TZipFailure::Io, "There are no files to put into " + archivePath, archivePath);
  TWriteState State;
  State.Events = &events;
  std::vector<std::unique_ptr<TFileSource>> Sources;
  std::set<std::string> Names;
  for (const std::string& Path : files) {
    auto S = std::make_unique<TFileSource>();
    S->State = &State;
    S->Path = Path;
    S->Name = BaseNameOf(Path);
    if (!IsPlainFileName(S->Name)) Fail(TZipFailure::UnsafeEntry, "Not a file name: " + Path, Path);
    if (!Names.insert(Folded(S->Name)).second)
      Fail(TZipFailure::UnsafeEntry, "Two files of the name " + S->Name + " cannot go into one archive", Path);
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0) Fail(TZipFailure::Io, "Cannot read " + Path + ": " + SystemText(errno), Path);
    if (!S_ISREG(St.st_mode)) Fail(TZipFailure::Io, "Not a file: " + Path, Path);
    S->Size = static_cast<uint64_t>(St.st_size);
    S->MTime = St.st_mtime;
    zip_error_init(&S->Error);
    State.Total += S->Size;
    Sources.push_back(std::move(S));
  }
  struct FreeErrors {
    std::vector<std::unique_ptr<TFileSource>>& All;
    ~FreeErrors() {
      for (auto& S : All) zip_error_fini(&S->Error);
    }
  } Errors{Sources};

  // Deflate may grow incompressible data a little; headers, the
  // encryption's own bytes and the directory come on top.
  const std::string Folder = FolderOf(archivePath);
  const uint64_t Needed = State.Total + State.Total / 500 + 1024 * Sources.size() + (64 << 10);
  const uint64_t Free = FreeBytes(Folder);
  if (Free < Needed)
    Fail(TZipFailure::NoSpace,
         "The folder " + Folder + " has " + std::to_string(Free) + " bytes free; the archive needs up to " +
             std::to_string(Needed),
         archivePath);

  TTemporaryFile Temporary{ReserveTemporary(archivePath)};
  int OpenError = 0;
  zip_t* Zip = zip_open(Temporary.Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &OpenError);
  if (Zip == nullptr)
    Fail(TZipFailure::Io, "Cannot write " + archivePath + ": " + ZipErrorText(OpenError), archivePath);
  struct Discard {
    zip_t*& Zip;
    ~Discard() {
      if (Zip != nullptr) zip_discard(Zip);
    }
  } Guard{Zip};

  const uint16_t Method = options.Encryption == TZipEncryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
  for (auto& S : Sources) {
    zip_source_t* Source = zip_source_function(Zip, FileSourceCallback, S.get());
    if (Source == nullptr)
      Fail(TZipFailure::Io, std::string("Cannot add ") + S->Path + ": " + zip_strerror(Zip), S->Path);
    const zip_int64_t Index = zip_file_add(Zip, S->Name.c_str(), Source, ZIP_FL_ENC_UTF_8);
    if (Index < 0) {
      zip_source_free(Source);
      Fail(TZipFailure::Io, std::string("Cannot add ") + S->Path + ": " + zip_strerror(Zip), S->Path);
    }
    const auto I = static_cast<zip_uint64_t>(Index);
    if (zip_set_file_compression(Zip, I, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(options.Level)) != 0)
      Fail(TZipFailure::Io, std::string("Cannot compress ") + S->Path + ": " + zip_strerror(Zip), S->Path);
    if (!options.Password.empty() && zip_file_set_encryption(Zip, I, Method, options.Password.c_str()) != 0)
      Fail(TZipFailure::Io, std::string("Cannot encrypt ") + S->Path + ": " + zip_strerror(Zip), S->Path);
  }
  State.TotalPercent.Tell(events.OnTotalPercent, 0, State.Total);
  if (zip_close(Zip) != 0) {
    const std::string Detail = zip_strerror(Zip);
    if (State.Cancelled) Fail(TZipFailure::Cancelled, "Writing " + archivePath + " was cancelled", archivePath);
    if (!State.FailedFile.empty())
      Fail(TZipFailure::Io, "Cannot read " + State.FailedFile + ": " + SystemText(State.FailedErrno), State.FailedFile);
    Fail(TZipFailure::Io, "Cannot write " + archivePath + ": " + Detail, archivePath);
  }
  Zip = nullptr;  // closed: nothing left to discard
  SyncFile(Temporary.Path);
  if (ZipFiles().Rename(Temporary.Path.c_str(), archivePath.c_str()) != 0)
    Fail(TZipFailure::Io, "Cannot write " + archivePath + ": " + SystemText(errno), archivePath);
  Temporary.Kept = true;
  SyncFolder(Folder);
}

// ----- TZipReader

struct TZipReader::Archive {
  zip_t* Zip = nullptr;
  ~Archive() {
    if (Zip != nullptr) zip_discard(Zip);
  }
};

TZipReader::TZipReader(const std::string& archivePath) : archive_(std::make_unique<Archive>()), path_(archivePath) {
  struct stat St {};
  if (::stat(archivePath.c_str(), &St) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      Fail(TZipFailure::NotFound, "The archive " + archivePath + " is not there");
    Fail(TZipFailure::Io, "Cannot read " + archivePath + ": " + SystemText(errno));
  }
  if (!S_ISREG(St.st_mode)) Fail(TZipFailure::Damaged, archivePath + " is not a zip archive");
  int Error = 0;
  archive_->Zip = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &Error);
  if (archive_->Zip == nullptr) {
    switch (Error) {
      case ZIP_ER_NOENT: Fail(TZipFailure::NotFound, "The archive " + archivePath + " is not there");
      case ZIP_ER_OPEN:
      case ZIP_ER_READ:
      case ZIP_ER_SEEK:
      case ZIP_ER_MEMORY: Fail(TZipFailure::Io, "Cannot read " + archivePath + ": " + ZipErrorText(Error));
      default: Fail(TZipFailure::Damaged, "The archive " + archivePath + " is damaged: " + ZipErrorText(Error));
    }
  }
  const zip_int64_t Count = zip_get_num_entries(archive_->Zip, 0);
  // The count is checked against the limits later; a directory claiming
  // more entries than the file could hold is damaged outright.
  if (Count < 0 || static_cast<uint64_t>(Count) > static_cast<uint64_t>(St.st_size) / 22 + 1)
    Fail(TZipFailure::Damaged, "The archive " + archivePath + " is damaged: impossible number of entries");
  entries_.reserve(static_cast<size_t>(Count));
  for (zip_int64_t I = 0; I < Count; ++I) {
    zip_stat_t Stat;
    zip_stat_init(&Stat);
    if (zip_stat_index(archive_->Zip, static_cast<zip_uint64_t>(I), 0, &Stat) != 0 || (Stat.valid & ZIP_STAT_NAME) == 0)
      Fail(TZipFailure::Damaged,
           std::string("The archive ") + archivePath + " is damaged: " + zip_strerror(archive_->Zip));
    TZipEntry E;
    E.Name = Stat.name;
    E.Size = (Stat.valid & ZIP_STAT_SIZE) ? Stat.size : 0;
    E.CompressedSize = (Stat.valid & ZIP_STAT_COMP_SIZE) ? Stat.comp_size : 0;
    E.Crc = (Stat.valid & ZIP_STAT_CRC) ? Stat.crc : 0;
    E.CompressionMethod = (Stat.valid & ZIP_STAT_COMP_METHOD) ? Stat.comp_method : 0;
    E.EncryptionMethod = (Stat.valid & ZIP_STAT_ENCRYPTION_METHOD) ? Stat.encryption_method : 0;
    E.IsFolder = !E.Name.empty() && E.Name.back() == '/';
    zip_uint8_t System = 0;
    zip_uint32_t Attributes = 0;
    if (zip_file_get_external_attributes(archive_->Zip, static_cast<zip_uint64_t>(I), 0, &System, &Attributes) == 0 &&
        System == ZIP_OPSYS_UNIX) {
      const mode_t Mode = static_cast<mode_t>(Attributes >> 16);
      E.IsLink = S_ISLNK(Mode);
      E.IsFolder = E.IsFolder || S_ISDIR(Mode);
    }
    entries_.push_back(std::move(E));
  }
}

TZipReader::~TZipReader() = default;

void TZipReader::SetPassword(const std::string& password) { password_ = password; }

void TZipReader::CheckEntries(const std::string& folder, const TZipReadLimits& limits) const {
  if (entries_.size() > limits.MaxEntries)
    Fail(TZipFailure::TooLarge, "The archive " + path_ + " has " + std::to_string(entries_.size()) +
                                    " entries; at most " + std::to_string(limits.MaxEntries) + " are taken");
  std::set<std::string> Names;
  uint64_t Total = 0;
  for (const TZipEntry& E : entries_) {
    if (E.IsFolder) Fail(TZipFailure::UnsafeEntry, "The archive holds a folder: " + E.Name, E.Name);
    if (!IsPlainFileName(E.Name))
      Fail(TZipFailure::UnsafeEntry, "The archive holds an entry that is no plain file name: " + E.Name, E.Name);
    if (E.IsLink) Fail(TZipFailure::UnsafeEntry, "The archive holds a link: " + E.Name, E.Name);
    if (!Names.insert(Folded(E.Name)).second)
      Fail(TZipFailure::UnsafeEntry, "The archive holds the name " + E.Name + " twice", E.Name);
    if (!IsSafeCompression(E.CompressionMethod) || !IsKnownEncryption(E.EncryptionMethod))
      Fail(TZipFailure::Damaged, "The entry " + E.Name + " is stored in a way this program does not read", E.Name);
    const uint64_t Stored = std::max<uint64_t>(E.CompressedSize, 1);
    if (E.Size / Stored > limits.MaxRatio)
      Fail(TZipFailure::TooLarge,
           "The entry " + E.Name + " declares " + std::to_string(E.Size) + " bytes in " +
               std::to_string(E.CompressedSize) + " stored bytes",
           E.Name);
    if (E.Size > limits.MaxTotalSize - Total)
      Fail(TZipFailure::TooLarge,
           "The archive " + path_ + " declares more than " + std::to_string(limits.MaxTotalSize) + " bytes", E.Name);
    Total += E.Size;
  }
  const uint64_t Free = FreeBytes(folder);
  if (Total > Free || Free - Total < limits.ReserveBytes)
    Fail(TZipFailure::NoSpace, "The folder " + folder + " has " + std::to_string(Free) +
                                   " bytes free; the archive needs " + std::to_string(Total));
}

void TZipReader::ExtractAll(const std::string& folder, const TZipEvents& events, const TZipReadLimits& limits) {
  CheckEntries(folder, limits);
  zip_t* Zip = archive_->Zip;
  if (zip_set_default_password(Zip, password_.empty() ? nullptr : password_.c_str()) != 0)
    Fail(TZipFailure::Io, std::string("Cannot use the password: ") + zip_strerror(Zip));
  uint64_t Total = 0;
  for (const TZipEntry& E : entries_) Total += E.Size;
  uint64_t Done = 0;
  TPercent TotalPercent;
  TotalPercent.Tell(events.OnTotalPercent, 0, Total);
  std::vector<char> Buffer(256 << 10);
  std::vector<char> Output(256 << 10);
  for (size_t I = 0; I < entries_.size(); ++I) {
    const TZipEntry& E = entries_[I];
    if (events.OnStartFile) events.OnStartFile(E.Name);
    TPercent FilePercent;
    FilePercent.Tell(events.OnFilePercent, 0, E.Size);
    // Libzip decrypts; the inflate and the checksum are ours. Its own
    // inflate stops at the end of the deflate stream and so may never read
    // an AES entry's authentication code, which it checks only at the end
    // of the stored data: reading that data whole makes it check.
    zip_file_t* File = zip_fopen_index(Zip, I, ZIP_FL_COMPRESSED);
    if (File == nullptr) FailEntry(zip_error_code_zip(zip_get_error(Zip)), E.Name, zip_strerror(Zip));
    struct Close {
      zip_file_t* File;
      ~Close() { zip_fclose(File); }
    } Closer{File};
    TInflate Inflate(E.CompressionMethod == ZIP_CM_DEFLATE);

    const std::string Target = folder + "/" + E.Name;
    TTemporaryFile Temporary{folder + "/." + E.Name + ".unzip"};
    ::unlink(Temporary.Path.c_str());  // left by a run that was killed
    const int Fd = ::open(Temporary.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0) Fail(TZipFailure::Io, "Cannot write " + Target + ": " + SystemText(errno), E.Name);
    struct CloseFd {
      int Fd;
      ~CloseFd() { ::close(Fd); }
    } FdCloser{Fd};

    uint64_t Written = 0;
    uLong Crc = crc32(0, nullptr, 0);
    auto Put = [&](const char* Data, size_t Size) {
      if (Size > E.Size - Written)
        Fail(TZipFailure::Damaged,
             "The entry " + E.Name + " holds more than the " + std::to_string(E.Size) + " bytes it declares", E.Name);
      WriteAll(Fd, Data, Size, Target, E.Name);
      Crc = crc32_z(Crc, reinterpret_cast<const Bytef*>(Data), Size);
      Written += Size;
      Done += Size;
      FilePercent.Tell(events.OnFilePercent, Written, E.Size);
      TotalPercent.Tell(events.OnTotalPercent, Done, Total);
    };
    // A stream that does not inflate is damaged; in an AES entry the rest
    // is read first, so that a failed authentication is told as such.
    auto Undecodable = [&](const std::string& Detail) {
      zip_int64_t Got;
      while ((Got = zip_fread(File, Buffer.data(), Buffer.size())) > 0) {
      }
      if (Got < 0 && zip_error_code_zip(zip_file_get_error(File)) == ZIP_ER_CRC) FailEntry(ZIP_ER_CRC, E.Name, Detail);
      Fail(TZipFailure::Damaged, "The entry " + E.Name + " of the archive is damaged: " + Detail, E.Name);
    };
    for (;;) {
      if (events.Cancel && events.Cancel())
        Fail(TZipFailure::Cancelled, "Extracting " + path_ + " was cancelled", E.Name);
      const zip_int64_t Got = zip_fread(File, Buffer.data(), Buffer.size());
      if (Got < 0) FailEntry(zip_error_code_zip(zip_file_get_error(File)), E.Name, zip_file_strerror(File));
      if (Got == 0) break;
      if (!Inflate.Active()) {
        Put(Buffer.data(), static_cast<size_t>(Got));
        continue;
      }
      if (Inflate.Ended()) Undecodable("data after the end of the compressed stream");
      Inflate.Feed(Buffer.data(), static_cast<size_t>(Got));
      // A full output block may leave more inside the inflate.
      for (;;) {
        size_t Made = 0;
        if (!Inflate.Run(Output.data(), Output.size(), Made)) Undecodable("the compressed data is invalid");
        Put(Output.data(), Made);
        if (Inflate.Ended() || (!Inflate.HasInput() && Made < Output.size())) break;
      }
    }
    if (Inflate.Active() && !Inflate.Ended()) Undecodable("the compressed data ends too soon");
    if (Written != E.Size)
      Fail(TZipFailure::Damaged,
           "The entry " + E.Name + " holds " + std::to_string(Written) + " of the " + std::to_string(E.Size) +
               " bytes it declares",
           E.Name);
    // AES entries of the second kind carry no checksum; their
    // authentication code was checked above.
    const bool Aes = E.EncryptionMethod == ZIP_EM_AES_128 || E.EncryptionMethod == ZIP_EM_AES_192 ||
                     E.EncryptionMethod == ZIP_EM_AES_256;
    if (!(Aes && E.Crc == 0) && static_cast<uint32_t>(Crc) != E.Crc) FailEntry(ZIP_ER_CRC, E.Name, "");
    FilePercent.Tell(events.OnFilePercent, E.Size, E.Size);
    if (ZipFiles().Fsync(Fd) != 0) Fail(TZipFailure::Io, "Cannot write " + Target + ": " + SystemText(errno), E.Name);
    if (ZipFiles().Rename(Temporary.Path.c_str(), Target.c_str()) != 0)
      Fail(TZipFailure::Io, "Cannot write " + Target + ": " + SystemText(errno), E.Name);
    Temporary.Kept = true;
  }
  TotalPercent.Tell(events.OnTotalPercent, Total, Total);
  SyncFolder(folder);
}
