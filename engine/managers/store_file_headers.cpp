/*
 * Turns backup and update headers into bytes and back. Both encoders write the shared leading
 * fields through WritePrelude, then their own part, into a memory stream whose contents they
 * return. The decoders take the fields back in the same order through THeaderReader, whose reads
 * return false instead of passing the end. Nothing in the bytes names a field, so encoder and
 * decoder must change together. A decoder stops at the first failure, and Refuse sets the reason.
 */
#include "engine/managers/store_file_headers.h"

#include <cstring>

#include "engine/foundation/memory_stream.h"

namespace {

// Reads what the writer's memory stream wrote, refusing whatever would run
// past the header.
class THeaderReader {
 public:
  // Copies the bytes into a stream of its own, so Data need not outlive the constructor. The size
  // test keeps an empty header, whose Data may be null, away from memcpy.
  THeaderReader(const uint8_t* Data, int64_t Size, int32_t CharacterSet) : FStream(CharacterSet) {
    FStream.SetSize(Size);
    if (Size > 0) std::memcpy(FStream.Memory(), Data, static_cast<size_t>(Size));
    FStream.SetPosition(0);
  }

  bool Fits(int64_t Bytes) { return Bytes >= 0 && Bytes <= FStream.Available(); }

  bool Digest(TVODDigest& Value) {
    if (!Fits(16)) return false;
    Value.Load(FStream);
    return true;
  }

  // Reads the count, checks that so many characters are really there, then steps back 4 bytes
  // because ReadString reads the count itself. In Unicode a count of 10 needs 20 bytes, otherwise
  // 10. The product is taken in 64 bits so that a huge count cannot wrap round to a small one.
  bool Text(std::u16string& Value) {
    int32_t Count = 0;
    if (!Integer(Count) || Count < 0) return false;
    const int64_t Bytes = int64_t{Count} * (FStream.CharacterSet() == csUnicode ? 2 : 1);
    if (!Fits(Bytes)) return false;
    FStream.SetPosition(FStream.Position() - 4);
    FStream.ReadString(Value);
    return true;
  }

  bool Integer(int32_t& Value) {
    if (!Fits(4)) return false;
    Value = FStream.ReadInteger();
    return true;
  }

  bool LongWord(uint32_t& Value) {
    if (!Fits(4)) return false;
    Value = FStream.ReadLongWord();
    return true;
  }

  bool Large(int64_t& Value) {
    if (!Fits(8)) return false;
    Value = FStream.ReadLargeInt();
    return true;
  }

  bool Boolean(bool& Value) {
    if (!Fits(1)) return false;
    const uint8_t Byte = FStream.ReadByte();
    if (Byte > 1) return false;
    Value = Byte == 1;
    return true;
  }

  bool Bytes(std::vector<uint8_t>& Value, int32_t Count) {
    if (Count < 0 || !Fits(Count)) return false;
    Value.assign(FStream.Memory() + FStream.Position(), FStream.Memory() + FStream.Position() + Count);
    FStream.SetPosition(FStream.Position() + Count);
    return true;
  }

  bool AtEnd() { return FStream.Available() == 0; }

 private:
  TVODMemoryStream FStream;
};

// The fields both headers share, in the order ReadPrelude takes them back.
void WritePrelude(TVODMemoryStream& S, const TVODDigest& Signature, const std::u16string& Description,
                  const std::u16string& DatabaseName, const std::u16string& DatabasePath, int64_t TimeStamp,
                  const std::u16string& CreatedBy, int32_t Compression) {
  Signature.Save(S);
  S.WriteString(Description);
  S.WriteString(DatabaseName);
  S.WriteString(DatabasePath);
  S.WriteLargeInt(TimeStamp);
  S.WriteString(CreatedBy);
  S.WriteInteger(Compression);
}

std::vector<uint8_t> Contents(TVODMemoryStream& S) { return std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size()); }

bool Refuse(std::u16string& Reason, const char16_t* Text) {
  Reason = Text;
  return false;
}

}  // namespace

Currency TVODBackupHeader::CatalogVersion() const {
  // A block shorter than 8 bytes gives 0 rather than a read past its end. The value is copied out
  // with memcpy because the byte vector is not an array of int64_t.
  if (!IncludesCatalog || Catalog.size() < 8) return Currency();
  int64_t Raw = 0;
  std::memcpy(&Raw, Catalog.data(), 8);
  return Currency::FromRaw(Raw);
}

bool CheckHeaderLength(int32_t Length, int64_t FileSize) {
  // The file must also hold the length's own 4 bytes: a Length of 16 needs a file of at least 20.
  return Length >= 16 && Length <= kMaxStoreFileHeader && int64_t{Length} + 4 <= FileSize;
}

std::vector<uint8_t> EncodeBackupHeader(const TVODBackupHeader& Header, int32_t CharacterSet) {
  TVODMemoryStream S(CharacterSet);
  WritePrelude(S, Header.Signature, Header.Description, Header.DatabaseName, Header.DatabasePath, Header.TimeStamp,
               Header.CreatedBy, Header.Compression);
  S.WriteBoolean(Header.IncludesCatalog);
  // The length is written even when it is 0, because the decoder reads it whether or not a catalog
  // is included.
  S.WriteInteger(static_cast<int32_t>(Header.Catalog.size()));
  if (!Header.Catalog.empty()) S.Write(Header.Catalog.data(), static_cast<int32_t>(Header.Catalog.size()));
  S.WriteInteger(static_cast<int32_t>(Header.Tables.size()));
  for (const TVODBackupTableEntry& T : Header.Tables) {
    S.WriteString(T.Name);
    S.WriteLongWord(T.CheckSum);
    S.WriteLargeInt(T.Offset);
    S.WriteLargeInt(T.Size);
  }
  return Contents(S);
}

std::vector<uint8_t> EncodeUpdateHeader(const TVODUpdateHeader& Header, int32_t CharacterSet) {
  TVODMemoryStream S(CharacterSet);
  WritePrelude(S, Header.Signature, Header.Description, Header.DatabaseName, Header.DatabasePath, Header.TimeStamp,
               Header.CreatedBy, Header.Compression);
  S.WriteInteger(static_cast<int32_t>(Header.Tables.size()));
  for (const TVODUpdateTableEntry& T : Header.Tables) {
    S.WriteString(T.Name);
    S.WriteLargeInt(T.Offset);
    S.WriteLargeInt(T.Length);
  }
  return Contents(S);
}

namespace {

template <class HeaderType>
bool ReadPrelude(THeaderReader& R, HeaderType& Header) {
  // The chain ends at the first field that fails, since whatever follows would be read from the
  // wrong place. HeaderType may be either header, as both name these fields alike.
  return R.Digest(Header.Signature) && R.Text(Header.Description) && R.Text(Header.DatabaseName) &&
         R.Text(Header.DatabasePath) && R.Large(Header.TimeStamp) && R.Text(Header.CreatedBy) &&
         R.Integer(Header.Compression) && Header.Compression >= 0 && Header.Compression <= 9;
}

// Table data lies after the header and inside the file.
bool DataInside(int64_t Offset, int64_t Length, int64_t HeaderEnd, int64_t FileSize) {
  if (Offset < 0 || Length < 0) return false;
  if (FileSize < 0) return true;
  if (Offset == 0 && Length == 0) return true;
  // Length is compared with the room left after Offset, so a huge value cannot overflow a sum.
  // With HeaderEnd 104 and FileSize 200, offset 150 leaves 50 bytes: length 50 passes and 51 is
  // refused.
  return Offset >= HeaderEnd && Offset <= FileSize && Length <= FileSize - Offset;
}

}  // namespace

bool DecodeBackupHeader(const uint8_t* Data, int64_t Size, int32_t CharacterSet, int64_t FileSize,
                        TVODBackupHeader& Header, std::u16string& Reason) {
  THeaderReader R(Data, Size, CharacterSet);
  if (!ReadPrelude(R, Header)) return Refuse(Reason, u"Invalid backup header");
  int32_t CatalogLength = 0;
  if (!R.Boolean(Header.IncludesCatalog) || !R.Integer(CatalogLength)) return Refuse(Reason, u"Invalid backup header");
  // The flag and the length must agree: no catalog means length 0, and a catalog has at least the
  // 8 bytes that CatalogVersion reads. A flagged catalog of 5 bytes is refused.
  if (CatalogLength < 0 || (!Header.IncludesCatalog && CatalogLength != 0) ||
      (Header.IncludesCatalog && CatalogLength < 8) || !R.Bytes(Header.Catalog, CatalogLength))
    return Refuse(Reason, u"Invalid backup header catalog");
  int32_t Count = 0;
  if (!R.Integer(Count) || Count < 0 || Count > kMaxStoreFileTables)
    return Refuse(Reason, u"Invalid backup header table count");
  // Each entry takes at least 24 bytes: no count can ask for more entries
  // than the header has room for.
  if (!R.Fits(int64_t{Count} * 24)) return Refuse(Reason, u"Invalid backup header table count");
  // The 24 bytes are 4 for the name's count, 4 for the checksum and 8 each for offset and size,
  // with an empty name. A count of 1000 thus got here only with 24000 bytes left.
  Header.Tables.resize(static_cast<size_t>(Count));
  for (TVODBackupTableEntry& T : Header.Tables) {
    if (!R.Text(T.Name) || !R.LongWord(T.CheckSum) || !R.Large(T.Offset) || !R.Large(T.Size))
      return Refuse(Reason, u"Invalid backup header table list");
    if (T.Size < 0 || !DataInside(T.Offset, 0, Size + 4, FileSize))
      return Refuse(Reason, u"Invalid backup header table offset");
  }
  // Bytes left over mean that the fields did not add up to the stated length, so the header is
  // refused although each field could be read.
  if (!R.AtEnd()) return Refuse(Reason, u"Invalid backup header length");
  return true;
}

bool DecodeUpdateHeader(const uint8_t* Data, int64_t Size, int32_t CharacterSet, int64_t FileSize,
                        TVODUpdateHeader& Header, std::u16string& Reason) {
  THeaderReader R(Data, Size, CharacterSet);
  if (!ReadPrelude(R, Header)) return Refuse(Reason, u"Invalid update file header");
  int32_t Count = 0;
  // An update entry has no checksum, so its minimum is 20 bytes: 4 for the name's count and 8 each
  // for offset and length.
  if (!R.Integer(Count) || Count < 0 || Count > kMaxStoreFileTables || !R.Fits(int64_t{Count} * 20))
    return Refuse(Reason, u"Invalid update file header table count");
  Header.Tables.resize(static_cast<size_t>(Count));
  for (TVODUpdateTableEntry& T : Header.Tables) {
    if (!R.Text(T.Name) || !R.Large(T.Offset) || !R.Large(T.Length))
      return Refuse(Reason, u"Invalid update file header table list");
    if (!DataInside(T.Offset, T.Length, Size + 4, FileSize))
      return Refuse(Reason, u"Invalid update file header table offset");
  }
  if (!R.AtEnd()) return Refuse(Reason, u"Invalid update file header length");
  return true;
}
