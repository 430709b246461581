#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/stream.h"
#include "platform/rtl/currency.h"

class TVODBlowfish;
class TVODDigest;

// The engine's one wire and storage format: every object, value, row and
// message is saved through these typed operations. Little-endian, unaligned,
// no padding, tags or terminators; a reader calls the same operations in the
// same order as the writer. Reading past the end is never an error: numbers
// read as 0 and leave the position, strings and byte arrays come back short.
//
// Strings follow the stream's character set: UTF-16 code units in a Unicode
// stream, bytes of a code page in an ANSI stream (code page 0 is the
// system's ANSI code page). A stream of any other character set reads and
// writes no strings.
//
// Caller errors that would reach outside the buffer (a negative position, a
// count larger than the text or bytes handed over, a buffer operation beyond
// the allocated memory) raise a plain Exception and change nothing.
class TVODMemoryStream : public TVODStream {
 public:
  explicit TVODMemoryStream(int32_t CharacterSetToUse);
  ~TVODMemoryStream() override;

  // The abstract stream. SetPosition clamps into 0 .. size; Seek does not
  // clamp upward but refuses a negative result.
  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t Value) override;
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t Value) override;
  uint32_t CalculateCRC32(int32_t Count) override;
  int64_t Seek(int64_t Offset, TVODStreamOrigin Origin) override;
  int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  using TVODStream::ReadInteger;
  using TVODStream::ReadLongWord;
  virtual int32_t ReadInteger();
  virtual uint32_t ReadLongWord();
  int32_t WriteInteger(int32_t Value) override;
  int32_t WriteLongWord(uint32_t Value) override;

  int32_t CharacterSet() const { return FCharacterSet; }
  uint8_t* Memory() const { return FMemory; }
  int32_t Size() const { return FSize; }
  int32_t Position() const { return FPosition; }
  int32_t Available() const { return FSize - FPosition; }
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t Value);
  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t Value);
  bool ShrinkAllowed() const { return FShrinkAllowed; }
  void SetShrinkAllowed(bool Value) { FShrinkAllowed = Value; }
  // Whether memory the stream grows into is cleared first (the default).
  // A stream whose every byte is written before any is read (a run of
  // blocks gathered for one write) is spared it: growing it for each run
  // of a commit cleared as many bytes as the run then wrote.
  bool ClearsGrowth() const { return FClearsGrowth; }
  void SetClearsGrowth(bool Value) { FClearsGrowth = Value; }
  bool OwnsMemory() const { return FOwnsMemory; }

  // Frees an owned buffer and views Value without owning it (size and
  // capacity 0); any change of size then raises.
  void SetMemory(uint8_t* Value);
  void Truncate() { SetSize(0); }

  uint8_t ReadByte();
  bool ReadBoolean();
  int16_t ReadSmallInt();
  uint16_t ReadWord();
  int64_t ReadLargeInt();
  double ReadDouble();
  Currency ReadCurrency();
  void WriteByte(uint8_t Value);
  void WriteBoolean(bool Value);
  void WriteSmallInt(int16_t Value);
  void WriteWord(uint16_t Value);
  void WriteLargeInt(int64_t Value);
  void WriteDouble(double Value);
  void WriteCurrency(Currency Value);

  // Counted strings: a count (2 bytes when WordSized, else 4) and the
  // characters. Count 0 writes the whole text; a larger Count than the text
  // has in the stream's units is refused.
  void WriteUnicodeString(std::u16string_view Value, int32_t Count = 0, bool WordSized = false,
                          int32_t CodePage = 0);
  void WriteAnsiString(std::string_view Value, int32_t Count = 0, bool WordSized = false, int32_t CodePage = 0);
  void WriteString(std::u16string_view Value, int32_t Count = 0, bool WordSized = false, int32_t CodePage = 0) {
    WriteUnicodeString(Value, Count, WordSized, CodePage);
  }
  void ReadUnicodeString(std::u16string& Value, bool WordSized = false, int32_t CodePage = 0);
  void ReadAnsiString(std::string& Value, bool WordSized = false, int32_t CodePage = 0);
  void ReadString(std::u16string& Value, bool WordSized = false, int32_t CodePage = 0) {
    ReadUnicodeString(Value, WordSized, CodePage);
  }

  // Fixed strings: exactly Count characters, cut or padded with blanks.
  void WriteFixedUnicodeString(std::u16string_view Value, int32_t Count, int32_t CodePage = 0);
  void WriteFixedAnsiString(std::string_view Value, int32_t Count, int32_t CodePage = 0);
  void WriteFixedString(std::u16string_view Value, int32_t Count, int32_t CodePage = 0) {
    WriteFixedUnicodeString(Value, Count, CodePage);
  }
  void ReadFixedUnicodeString(std::u16string& Value, int32_t Count, int32_t CodePage = 0);
  void ReadFixedAnsiString(std::string& Value, int32_t Count, int32_t CodePage = 0);
  void ReadFixedString(std::u16string& Value, int32_t Count, int32_t CodePage = 0) {
    ReadFixedUnicodeString(Value, Count, CodePage);
  }

  // Counted and fixed byte arrays; fixed ones are padded with zero bytes.
  void WriteBytes(const TVODBytes& Value, int32_t Count = 0, bool WordSized = false);
  void ReadBytes(TVODBytes& Value, bool WordSized = false);
  void WriteFixedBytes(const TVODBytes& Value, int32_t Count);
  void ReadFixedBytes(TVODBytes& Value, int32_t Count);

  // Buffer operations; none changes the size (the caller has made room).
  void Clear(int32_t Count = 0);
  void MoveTo(TVODMemoryStream& Destination, int32_t Count = 0);
  void InsertSpace(int32_t Count, int32_t UsedSize);
  void MoveSpace(int32_t Count, int32_t MovePos);
  void DeleteSpace(int32_t Count, int32_t UsedSize);
  int32_t CopyToStream(TVODStream& Stream, int32_t Count = 0);
  int32_t SaveToStream(TVODStream& Stream, int32_t Count = 0);
  int32_t CopyFromStream(TVODStream& Stream, int32_t Count = 0);
  int32_t LoadFromStream(TVODStream& Stream, int32_t Count = 0);

  // The stream's cipher: keyed with a password digest, then Encrypt/Decrypt
  // Count div 8 whole blocks in place from the position (Count 0: all that
  // is available). Every call starts a new chain from the zero block, so a
  // buffer must be deciphered in the same calls as it was enciphered.
  void InitEncryption(const TVODDigest& PasswordDigest);
  void Encrypt(int32_t Count = 0);
  void Decrypt(int32_t Count = 0);

 private:
  // Grows the size (through the virtual SetSize) so Count bytes fit at the
  // position, and returns where they go.
  uint8_t* PrepareWrite(int32_t Count);
  template <typename T>
  T ReadValue();
  template <typename T>
  void WriteValue(T Value);
  void WriteCount(int32_t Count, bool WordSized);
  int32_t ReadCount(bool WordSized);
  void WriteRaw(const void* Data, int32_t Count);
  void CheckRange(int64_t Offset, int64_t Count, int64_t Limit, const char16_t* What) const;
  void ApplyCipher(int32_t Count, bool Encrypting);

  int32_t FCharacterSet;
  uint8_t* FMemory = nullptr;
  bool FOwnsMemory = true;
  int32_t FBlockSize = 8;
  int32_t FSize = 0;
  int32_t FPosition = 0;
  int32_t FCapacity = 0;
  bool FShrinkAllowed = false;
  bool FClearsGrowth = true;
  std::unique_ptr<TVODBlowfish> FBlowfish;
};

// Counts and lengths read back from a stored stream. A damaged file or one
// from another machine can hold any number there, so a count is checked
// before anything is allocated, copied or looped for it: it must not be
// negative, must not pass Limit, and its items, each at least ItemBytes
// long, must fit in what the stream still holds. A count that fails raises
// the metadata error (100) "There is an error in the metadata for the
// stored <What> (...)".
[[noreturn]] void RaiseDamagedStream(std::u16string_view What, const std::u16string& Detail);
int32_t CheckStoredCount(TVODMemoryStream& Stream, int64_t Count, std::u16string_view What, int32_t ItemBytes = 1,
                         int64_t Limit = std::numeric_limits<int32_t>::max());
int32_t ReadStoredCount(TVODMemoryStream& Stream, std::u16string_view What, int32_t ItemBytes = 1,
                        int64_t Limit = std::numeric_limits<int32_t>::max());
