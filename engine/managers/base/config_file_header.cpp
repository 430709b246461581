/*
 * Turns the configuration file header into its fixed byte layout and back, field by field in one
 * order that both directions must share.
 */
#include "engine/managers/base/config_file_header.h"

#include "engine/foundation/memory_stream.h"

void TVODConfigFileHeader::Save(TVODMemoryStream& Stream) const {
  SignatureDigest.Save(Stream);
  Stream.WriteInteger(CharacterSet);
  Stream.WriteByte(Encrypted ? 1 : 0);
  PasswordDigest.Save(Stream);
  Stream.WriteInteger(UpdateCounter);
  Stream.WriteInteger(CompressionLevel);
  Stream.WriteInteger(BodySize);
  // Fields end at 49, so seven zero bytes bring the header to 56.
  for (int32_t I = kFieldsSize; I < kSize; ++I) Stream.WriteByte(0);
}

void TVODConfigFileHeader::Load(TVODMemoryStream& Stream) {
  const int64_t Start = Stream.Position();
  SignatureDigest.Load(Stream);
  CharacterSet = Stream.ReadInteger();
  Encrypted = Stream.ReadByte() == 1;
  PasswordDigest.Load(Stream);
  UpdateCounter = Stream.ReadInteger();
  CompressionLevel = Stream.ReadInteger();
  BodySize = Stream.ReadInteger();
  // Reading stopped 49 bytes past Start; this skips the padding.
  Stream.SetPosition(Start + kSize);
}
