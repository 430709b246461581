#include "platform/ini/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/ini/ini_document.h"
#include "platform/rtl/text.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// How a settings file was found, so that a rewrite keeps it so: a file
// saved as UTF-16 by a Windows editor must not come back half UTF-8.
enum class Encoding { Utf8, Utf16LE, Utf16BE };

struct DecodedText {
  Encoding encoding = Encoding::Utf8;
  bool bom = false;
  std::string utf8;  // the text for the parser, without its byte-order mark
  // False when the bytes cannot be written back unchanged from the text (an
  // odd byte at the end or a broken surrogate pair of a UTF-16 file).
  bool roundTrips = true;
};

std::string EncodeUtf16(std::u16string_view text, Encoding encoding) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    if (encoding == Encoding::Utf16LE) out += lo, out += hi;
    else out += hi, out += lo;
  }
  return out;
}

std::string Encode(std::string_view utf8, Encoding encoding, bool bom) {
  if (encoding == Encoding::Utf8) return (bom ? std::string(kBom) : std::string()) + std::string(utf8);
  std::u16string text = FromUtf8(utf8);
  if (bom) text.insert(text.begin(), u'\uFEFF');
  return EncodeUtf16(text, encoding);
}

// UTF-16 is known by its byte-order mark, or, without one, by the zero
// high byte of the first character (a settings file begins with ASCII).
DecodedText Decode(std::string_view bytes) {
  DecodedText d;
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
    d.encoding = Encoding::Utf16LE, d.bom = true;
  } else if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
    d.encoding = Encoding::Utf16BE, d.bom = true;
  } else if (bytes.size() >= 2 && b(0) != 0 && b(1) == 0) {
    d.encoding = Encoding::Utf16LE;
  } else if (bytes.size() >= 2 && b(0) == 0 && b(1) != 0) {
    d.encoding = Encoding::Utf16BE;
  }
  if (d.encoding == Encoding::Utf8) {
    d.bom = bytes.substr(0, kBom.size()) == kBom;
    d.utf8 = std::string(bytes.substr(d.bom ? kBom.size() : 0));
    return d;
  }
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = d.bom ? 2 : 0; i + 1 < bytes.size(); i += 2) {
    const char16_t lo = d.encoding == Encoding::Utf16LE ? b(i) : b(i + 1);
    const char16_t hi = d.encoding == Encoding::Utf16LE ? b(i + 1) : b(i);
    text += static_cast<char16_t>(hi << 8 | lo);
  }
  d.utf8 = ToUtf8(text);
  d.roundTrips = Encode(d.utf8, d.encoding, d.bom) == bytes;
  return d;
}

bool SameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The exact name when it is there, else the first name in the folder that
// differs from it only in case, else the exact name (to be created).
std::string ResolveName(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return path;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return path;
  std::string found;
  while (dirent* e = readdir(dir)) {
    if (SameFileName(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(dir);
  if (found.empty()) return path;
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The file's bytes; empty for a missing file; nothing when it exists but
// cannot be read.
std::optional<std::string> ReadAll(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::u16string CutToLimit(std::u16string text) {
  if (text.size() <= IniFile::kMaxText) return text;
  size_t len = IniFile::kMaxText;
  // Never leave half of a surrogate pair at the end.
  if (text[len - 1] >= 0xD800 && text[len - 1] <= 0xDBFF) --len;
  text.resize(len);
  return text;
}

}  // namespace

std::u16string IniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view def) const {
  std::u16string fallback = CutToLimit(std::u16string(def));
  if (section.size() > kMaxText || key.size() > kMaxText) return fallback;
  std::optional<std::string> bytes = ReadAll(ResolveName(path_));
  if (!bytes) return fallback;
  std::optional<std::string> value = IniDocument::Parse(Decode(*bytes).utf8).Get(ToUtf8(section), ToUtf8(key));
  if (!value) return fallback;
  return CutToLimit(FromUtf8(*value));
}

bool IniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (section.size() > kMaxText || key.size() > kMaxText || value.size() > kMaxText) return false;
  std::string section8 = ToUtf8(section), key8 = ToUtf8(key), value8 = ToUtf8(value);
  if (!IniDocument::IsWritableName(section8, key8) || !IniDocument::IsWritableValue(value8)) return false;

  std::string target = ResolveName(path_);
  // A settings file reached through a link is changed where it lives.
  if (char* real = realpath(target.c_str(), nullptr)) {
    target = real;
    free(real);
  }
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return false;
    // The read-only attribute holds for every user, the administrator too.
    if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return false;
  }
  std::optional<std::string> old = ReadAll(target);
  if (!old) return false;

  // A new file is UTF-8; an existing one is written back as it was found.
  const DecodedText found = Decode(*old);
  // Rewriting what cannot be written back unchanged would lose bytes of
  // other keys; leave such a file alone.
  if (!found.roundTrips) return false;
  IniDocument doc = IniDocument::Parse(found.utf8);
  doc.Set(section8, key8, value8);
  std::string out = Encode(doc.Serialize(), found.encoding, found.bom);

  // The new text goes to a file beside the old one and replaces it in one
  // step, so a failure at any point leaves the old text whole.
  static std::atomic<unsigned> counter{0};
  std::string temp = target + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
  Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.ok()) return false;
  bool ok = true;
  if (exists) {
    ok = fchmod(fd.get(), st.st_mode & 07777) == 0;
    if (ok && fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      // Only the owner's own files can be given away; keeping ours is fine.
    }
  }
  ok = ok && WriteAll(fd.get(), out) && fsync(fd.get()) == 0;
  ok = close(fd.release()) == 0 && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) fsync(dir.get());
  return true;
}
