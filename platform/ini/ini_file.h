#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One settings file in the initialisation format, read and written one key
// at a time. Nothing is cached: every read opens the file again, so
// several program instances sharing the file see each other's writes.
//
// The file is UTF-8 or UTF-16 (either byte order, known by its byte-order
// mark or by the zero byte of its first character) and is written back in
// the encoding it was found in, byte-order mark and all; a new file is
// UTF-8. A missing file reads as empty and is created by the first write. When the exact
// name is absent, a file whose name differs only in case is used instead,
// so a settings file copied over from elsewhere as "KRV4.INI" still counts.
class IniFile {
 public:
  // The settings component hands names and values over in buffers of 256
  // characters with their terminator; values longer than that are cut on
  // reading and refused on writing, as are longer section and key names.
  static constexpr size_t kMaxText = 255;

  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // The key's value, or `def` when the file, the section or the key is
  // missing or the file cannot be read; cut to kMaxText characters.
  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view def) const;

  // Writes the key, creating the file, section or key as needed. Answers
  // false, leaving the file as it was, when the file is read-only or
  // cannot be replaced, or when a name or the value is too long or would
  // break the file's line structure (a line break, "]" in a section, "="
  // in a key), or when a UTF-16 file holds bytes that would not survive
  // the rewrite (an odd last byte, half of a surrogate pair).
  bool WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);

 private:
  std::string path_;
};
