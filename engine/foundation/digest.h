#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/stream.h"

// An MD5 digest. The engine keeps encryption passwords and its signature as
// digests and compares them as such; a password's digest keys the cipher.
// Each setter digests its input at once; a fresh digest is 16 zero bytes.
class TVODDigest {
 public:
  TVODDigest();

  const TVODBytes& AsBytes() const { return FData; }
  void SetAsBytes(const TVODBytes& Value);
  // 32 upper-case hexadecimal digits, two per byte in byte order.
  std::u16string AsString() const;
  std::u16string AsUnicodeString() const { return AsString(); }
  std::string AsAnsiString() const;
  // The text's UTF-16 code units, two little-endian bytes each.
  void SetAsString(std::u16string_view Value);
  void SetAsUnicodeString(std::u16string_view Value) { SetAsString(Value); }
  // The text's bytes as they stand.
  void SetAsAnsiString(std::string_view Value);

  void Assign(const TVODDigest& FromObject) { FData = FromObject.FData; }
  bool Compare(const TVODDigest& ObjectToCompare) const { return FData == ObjectToCompare.FData; }

  // Exactly 16 raw bytes, no count. A stream that ends early leaves the rest.
  void Save(TVODStream& Stream) const;
  void Load(TVODStream& Stream);

 private:
  void Digest(const void* Data, size_t Length);

  TVODBytes FData;
};
