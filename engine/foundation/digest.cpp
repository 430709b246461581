/*
 * Computes MD5 digests of bytes or text and converts them to hexadecimal or raw stream form. The
 * setters reduce their input to a byte block and pass it to one routine, which replaces the stored
 * 16 bytes; the readers only format or copy those bytes.
 */
#include "engine/foundation/digest.h"

#include <nettle/md5.h>

#include "engine/foundation/string_utils.h"

TVODDigest::TVODDigest() : FData(MD5_DIGEST_SIZE, 0) {}

void TVODDigest::Digest(const void* Data, size_t Length) {
  md5_ctx Context;
  md5_init(&Context);
  md5_update(&Context, Length, static_cast<const uint8_t*>(Data));
  FData.assign(MD5_DIGEST_SIZE, 0);
  md5_digest(&Context, MD5_DIGEST_SIZE, FData.data());
}

void TVODDigest::SetAsBytes(const TVODBytes& Value) { Digest(Value.data(), Value.size()); }

void TVODDigest::SetAsString(std::u16string_view Value) {
  TVODBytes Bytes;
  Bytes.reserve(Value.size() * 2);
  for (char16_t Ch : Value) {
    // Low byte first on whatever machine runs this: u'A' (0x0041) gives 41 00, so digests of the
    // same text agree across hosts.
    Bytes.push_back(static_cast<uint8_t>(Ch & 0xFF));
    Bytes.push_back(static_cast<uint8_t>(Ch >> 8));
  }
  Digest(Bytes.data(), Bytes.size());
}

void TVODDigest::SetAsAnsiString(std::string_view Value) { Digest(Value.data(), Value.size()); }

std::u16string TVODDigest::AsString() const {
  std::u16string Text;
  Text.reserve(32);
  for (uint8_t Byte : FData) Text += ByteToHexText(Byte);
  return Text;
}

std::string TVODDigest::AsAnsiString() const {
  const std::u16string Text = AsString();
  // Hexadecimal digits are ASCII, so narrowing each unit to char loses nothing.
  return std::string(Text.begin(), Text.end());
}

void TVODDigest::Save(TVODStream& Stream) const { Stream.Write(FData.data(), MD5_DIGEST_SIZE); }

void TVODDigest::Load(TVODStream& Stream) {
  // Read through a scratch block so a short stream leaves the tail as it was.
  uint8_t Block[MD5_DIGEST_SIZE];
  const int32_t Got = Stream.Read(Block, MD5_DIGEST_SIZE);
  for (int32_t i = 0; i < Got; ++i) FData[static_cast<size_t>(i)] = Block[i];
}
