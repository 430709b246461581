#pragma once

// The 56-byte header of a configuration or catalog file. Integers are
// little-endian; the seven bytes after the body size only pad the header
// to a whole number of cipher blocks and are never read.
//
//   0  16  signature digest        21  16  encryption-password digest
//  16   4  character set           37   4  update counter
//  20   1  encrypted flag (0 / 1)  41   4  compression level
//                                  45   4  body size (a multiple of 8)

#include <cstdint>

#include "engine/foundation/data_types.h"
#include "engine/foundation/digest.h"

class TVODMemoryStream;

struct TVODConfigFileHeader {
  static constexpr int32_t kSize = 56;
  static constexpr int32_t kFieldsSize = 49;

  TVODDigest SignatureDigest;
  int32_t CharacterSet = kCharacterSetUnicode;
  // Only the byte 1 means encrypted: a header deciphered with the wrong
  // key shows anything else.
  bool Encrypted = false;
  TVODDigest PasswordDigest;
  int32_t UpdateCounter = 0;
  int32_t CompressionLevel = 0;
  int32_t BodySize = 0;

  // Exactly kSize bytes from the stream's position, padding zeroed.
  void Save(TVODMemoryStream& Stream) const;
  // kSize bytes from the stream's position.
  void Load(TVODMemoryStream& Stream);
};

// The body's size on disk: the object's stream rounded up to 8 bytes.
inline constexpr int32_t ConfigBodySize(int32_t StreamSize) { return (StreamSize + 7) / 8 * 8; }
