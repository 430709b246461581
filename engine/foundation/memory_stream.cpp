/*
 * Keeps a byte buffer with a cursor and reads or writes raw bytes, typed values, counted and
 * fixed-length strings, and enciphered blocks at it. Three numbers govern it: FPosition, FSize and
 * FCapacity, where plain reads stop at the data available while the in-place operations may reach
 * up to the capacity. Typed and raw writes go through PrepareWrite, which makes room, and then
 * copy and advance the position. The memory is either owned, and can be reallocated, or borrowed
 * through SetMemory, and can't. Short data doesn't raise on reading: values come back as zero and
 * strings are cut, so code that needs certainty checks counts with CheckStoredCount.
 */
#include "engine/foundation/memory_stream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/foundation/cipher.h"
#include "engine/foundation/digest.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/exception.h"

static_assert(std::endian::native == std::endian::little,
              "the stream format is little-endian and is copied to and from memory as it stands");

namespace {

[[noreturn]] void RaiseNotOwned() {
  throw Exception(u"Cannot reallocate memory stream when stream does not own memory");
}

[[noreturn]] void RaiseCountTooLarge(int64_t Count, int64_t Length) {
  throw Exception(FormatEngineText(u"The count %s exceeds the length of the data written to the memory stream (%s)",
                                   {Int64ToText(Count), Int64ToText(Length)}));
}

// Treats a size above the int32 range as out of memory. Negative values pass straight through, so
// the callers here rule them out first.
int32_t CheckedInt32(int64_t Value) {
  if (Value > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  return static_cast<int32_t>(Value);
}

}  // namespace

TVODMemoryStream::TVODMemoryStream(int32_t CharacterSetToUse)
    : FCharacterSet(CharacterSetToUse) {}

TVODMemoryStream::~TVODMemoryStream() {
  if (FOwnsMemory) std::free(FMemory);
}

// Takes 64-bit arguments so that an int32 offset plus an int32 count can't wrap around and slip
// under the limit. It must run before the memory is touched, as the memmove and memset calls that
// follow check nothing.
void TVODMemoryStream::CheckRange(int64_t Offset, int64_t Count, int64_t Limit, const char16_t* What) const {
  if (Offset < 0 || Count < 0 || Offset + Count > Limit)
    throw Exception(FormatEngineText(u"The memory stream cannot %s %s bytes at offset %s (%s bytes allocated)",
                                     {What, Int64ToText(Count), Int64ToText(Offset), Int64ToText(Limit)}));
}

// ------------------------------------------------------------- memory

void TVODMemoryStream::SetBlockSize(int32_t Value) { FBlockSize = Value < 1 ? 1 : Value; }

// Rounds up to whole blocks of FBlockSize: with blocks of 8, a Value of 17 becomes 17 / 8 * 8 + 8
// = 24, and 16 stays 16. Zero or less frees the memory. If the rounded capacity equals the present
// one, nothing changes, FSize included.
void TVODMemoryStream::SetCapacity(int32_t Value) {
  const int64_t Rounded =
      Value <= 0 ? 0 : (Value % FBlockSize == 0 ? Value : (int64_t{Value} / FBlockSize) * FBlockSize + FBlockSize);
  if (Rounded <= 0) {
    if (FMemory != nullptr && !FOwnsMemory) RaiseNotOwned();
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    FSize = 0;
    return;
  }
  const int32_t NewCapacity = CheckedInt32(Rounded);
  // A smaller capacity is honoured only when shrinking is allowed; otherwise the call is quietly
  // ignored.
  if (NewCapacity > FCapacity || (NewCapacity < FCapacity && FShrinkAllowed)) {
    if (!FOwnsMemory) RaiseNotOwned();
    auto* Grown = static_cast<uint8_t*>(std::realloc(FMemory, static_cast<size_t>(NewCapacity)));
    // A failed realloc leaves the old block valid. FMemory still points to it, so the stream stays
    // usable after the exception.
    if (Grown == nullptr) throw std::bad_alloc();
    // Uses the old FCapacity as the start of the new part, so it must come before FCapacity is
    // updated. Without FClearsGrowth the added bytes hold whatever realloc left there.
    if (NewCapacity > FCapacity && FClearsGrowth)
      std::memset(Grown + FCapacity, 0, static_cast<size_t>(NewCapacity - FCapacity));
    FMemory = Grown;
    FCapacity = NewCapacity;
    if (FSize > Value) FSize = Value;
  }
}

// Setting the size it already has is accepted even for borrowed memory; any real change needs
// owned memory. The capacity is settled first, so FSize never runs ahead of the allocation if that
// fails.
void TVODMemoryStream::SetSize(int64_t Value) {
  if (Value != FSize) {
    if (!FOwnsMemory) RaiseNotOwned();
    if (Value < 0) throw Exception(u"The size of a memory stream cannot be negative");
    const int32_t NewSize = CheckedInt32(Value);
    SetCapacity(NewSize);
    FSize = NewSize;
  }
  // Runs even when the size is unchanged, and so pulls back a position that Seek had put past the
  // end.
  if (FPosition > FSize) FPosition = FSize;
}

// Frees the former block if it was owned, then borrows the new one: the destructor won't free it,
// and attempts to resize it raise. Size and capacity start at 0.
void TVODMemoryStream::SetMemory(uint8_t* Value) {
  if (FOwnsMemory) std::free(FMemory);
  FMemory = Value;
  FOwnsMemory = false;
  FSize = 0;
  FCapacity = 0;
  FPosition = 0;
}

// Clamps silently to 0..FSize. Seek differs: it may go past the end, and it raises on a position
// below 0.
void TVODMemoryStream::SetPosition(int64_t Value) {
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(Value, 0, FSize));
}

int64_t TVODMemoryStream::Seek(int64_t Offset, TVODStreamOrigin Origin) {
  int64_t Base = 0;
  if (Origin == orCurrent) Base = FPosition;
  if (Origin == orEnd) Base = FSize;
  const int64_t Target = Base + Offset;
  // A negative position would make the next write land before the buffer.
  if (Target < 0 || Target > std::numeric_limits<int32_t>::max())
    throw Exception(FormatEngineText(u"Invalid memory stream position (%s)", {Int64ToText(Target)}));
  // May lie beyond FSize; the size grows only when something is written there.
  FPosition = static_cast<int32_t>(Target);
  return FPosition;
}

// Always starts at the first byte, whatever the position, and doesn't move it. A Count of 0 means
// the whole size, while an explicit one may reach past the size up to the capacity.
uint32_t TVODMemoryStream::CalculateCRC32(int32_t Count) {
  if (Count == 0) Count = FSize;
  CheckRange(0, Count, FCapacity, u"checksum");
  return UpdateCRC32(kCRC32Start, FMemory, static_cast<size_t>(Count));
}

// -------------------------------------------------------- raw reading

int32_t TVODMemoryStream::Read(void* Buffer, int32_t Count) {
  const int32_t Take = std::min(Count, Available());
  if (Take <= 0) return 0;
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(Take));
  FPosition += Take;
  return Take;
}

// Cuts the count to the room behind Offset instead of raising: a 4-byte buffer at offset 3
// receives at most 1 byte. An offset outside the buffer reads nothing.
int32_t TVODMemoryStream::Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  if (Offset < 0 || static_cast<size_t>(Offset) > Buffer.size()) return 0;
  const auto Room = static_cast<int32_t>(std::min<size_t>(Buffer.size() - static_cast<size_t>(Offset),
                                                          std::numeric_limits<int32_t>::max()));
  return Read(Buffer.data() + Offset, std::min(Count, Room));
}

// Makes room for Count bytes at the position, extends FSize over them and returns their address.
// The position doesn't move: the caller copies and then advances it. The pointer holds only until
// the next reallocation.
uint8_t* TVODMemoryStream::PrepareWrite(int32_t Count) {
  const int64_t End = int64_t{FPosition} + Count;
  // Writes that grow the stream take half as much again as it holds, so a
  // stream written value by value reallocates a logarithmic number of times
  // rather than once per block.
  if (End > FCapacity && FOwnsMemory) {
    // With a capacity of 1000 and an end of 1001 this asks for 1500, which SetCapacity then rounds
    // up to whole blocks.
    const int64_t Wanted = std::max<int64_t>(End, int64_t{FCapacity} + FCapacity / 2);
    // Stays one block below the int32 limit so that rounding up can't pass it. An end above this
    // cap is left to SetSize below, which raises if it can't be met.
    SetCapacity(static_cast<int32_t>(std::min<int64_t>(Wanted, std::numeric_limits<int32_t>::max() - FBlockSize)));
  }
  // Borrowed memory also takes the SetSize branch, which raises, so it can be overwritten within
  // its size but not extended.
  if (End > FSize) {
    // Most writes append within the capacity already taken: the size moves
    // to the end without SetSize's rounding and checks, which cost more
    // than the write itself for the small values a row or an update log
    // writes one by one. A stream that may shrink keeps SetSize, which
    // gives back what it took beyond the new size.
    if (End <= FCapacity && FOwnsMemory && !FShrinkAllowed)
      FSize = static_cast<int32_t>(End);
    else
      SetSize(End);
  }
  return FMemory + FPosition;
}

// With no Data the space is still taken and the position still advances, but the bytes are left as
// they are.
void TVODMemoryStream::WriteRaw(const void* Data, int32_t Count) {
  if (Count <= 0) return;
  uint8_t* Target = PrepareWrite(Count);
  if (Data != nullptr) std::memcpy(Target, Data, static_cast<size_t>(Count));
  FPosition += Count;
}

int32_t TVODMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  WriteRaw(Buffer, Count);
  return Count;
}

int32_t TVODMemoryStream::Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  if (Count <= 0) return 0;
  // An empty buffer means "skip Count bytes", and Offset is ignored; a buffer that has bytes but
  // too few raises instead.
  if (Buffer.empty()) return Write(nullptr, Count);
  if (Offset < 0 || int64_t{Offset} + Count > static_cast<int64_t>(Buffer.size()))
    RaiseCountTooLarge(int64_t{Offset} + Count, static_cast<int64_t>(Buffer.size()));
  return Write(Buffer.data() + Offset, Count);
}

// ------------------------------------------------------ typed values

template <typename T>
T TVODMemoryStream::ReadValue() {
  // With too few bytes left the result is zero and the position stays put: ReadInteger with 3
  // bytes left returns 0, and a ReadByte after it still gets the first of them.
  if (Available() < static_cast<int32_t>(sizeof(T))) return T{};
  T Value;
  // Copied rather than read through a cast pointer, since values are packed and the position may
  // not be aligned for T.
  std::memcpy(&Value, FMemory + FPosition, sizeof(T));
  FPosition += static_cast<int32_t>(sizeof(T));
  return Value;
}

template <typename T>
void TVODMemoryStream::WriteValue(T Value) {
  // May reallocate, so the address must come from its result. If it throws, the position hasn't
  // moved.
  uint8_t* Target = PrepareWrite(sizeof(T));
  std::memcpy(Target, &Value, sizeof(T));
  FPosition += static_cast<int32_t>(sizeof(T));
}

int32_t TVODMemoryStream::ReadInteger() { return ReadValue<int32_t>(); }
uint32_t TVODMemoryStream::ReadLongWord() { return ReadValue<uint32_t>(); }
int32_t TVODMemoryStream::WriteInteger(int32_t Value) {
  WriteValue(Value);
  return 4;
}
int32_t TVODMemoryStream::WriteLongWord(uint32_t Value) {
  WriteValue(Value);
  return 4;
}

uint8_t TVODMemoryStream::ReadByte() { return ReadValue<uint8_t>(); }
// Accepts any non-zero byte as true, though WriteBoolean stores only 0 or 1.
bool TVODMemoryStream::ReadBoolean() { return ReadValue<uint8_t>() != 0; }
int16_t TVODMemoryStream::ReadSmallInt() { return ReadValue<int16_t>(); }
uint16_t TVODMemoryStream::ReadWord() { return ReadValue<uint16_t>(); }
int64_t TVODMemoryStream::ReadLargeInt() { return ReadValue<int64_t>(); }
double TVODMemoryStream::ReadDouble() { return ReadValue<double>(); }
// Travels as its raw 64-bit integer, so no rounding through a double takes place.
Currency TVODMemoryStream::ReadCurrency() { return Currency::FromRaw(ReadValue<int64_t>()); }
void TVODMemoryStream::WriteByte(uint8_t Value) { WriteValue(Value); }
void TVODMemoryStream::WriteBoolean(bool Value) { WriteValue<uint8_t>(Value ? 1 : 0); }
void TVODMemoryStream::WriteSmallInt(int16_t Value) { WriteValue(Value); }
void TVODMemoryStream::WriteWord(uint16_t Value) { WriteValue(Value); }
void TVODMemoryStream::WriteLargeInt(int64_t Value) { WriteValue(Value); }
void TVODMemoryStream::WriteDouble(double Value) { WriteValue(Value); }
void TVODMemoryStream::WriteCurrency(Currency Value) { WriteValue(Value.Raw()); }

// ------------------------------------------------------------ strings

void TVODMemoryStream::WriteCount(int32_t Count, bool WordSized) {
  // The string and byte writers below pass their count through CountToWrite first, so the cast to
  // two bytes loses nothing.
  if (WordSized)
    WriteWord(static_cast<uint16_t>(Count));
  else
    WriteInteger(Count);
}

// WordSized must match what the writer used, or this and every later value is misread. The
// four-byte form can come back negative, which the readers treat as 0.
int32_t TVODMemoryStream::ReadCount(bool WordSized) { return WordSized ? ReadWord() : ReadInteger(); }

namespace {

// Checks a caller's count against what it handed over: a larger count would
// copy from beyond the text, and a word-sized count must fit its two bytes or
// every later value would be read from the wrong place.
int32_t CountToWrite(int32_t Count, size_t Length, bool WordSized) {
  // 0 stands for the whole value, so a count of 0 is stored only when the value is empty.
  if (Count == 0) Count = static_cast<int32_t>(std::min<size_t>(Length, std::numeric_limits<int32_t>::max()));
  if (Count < 0 || static_cast<size_t>(Count) > Length) RaiseCountTooLarge(Count, static_cast<int64_t>(Length));
  // Without this, 65536 would be stored as 0 while its bytes still followed.
  if (WordSized && Count > 0xFFFF) RaiseCountTooLarge(Count, 0xFFFF);
  return Count;
}

}  // namespace

// Stores a count and then the text in the stream's own character set. The count is in units of the
// stored form: UTF-16 units for csUnicode, converted bytes for csAnsi. "abc" with a word-sized
// count takes 2 + 6 = 8 bytes in a csUnicode stream. For any other character set nothing is
// written, not even the count.
void TVODMemoryStream::WriteUnicodeString(std::u16string_view Value, int32_t Count, bool WordSized,
                                          int32_t CodePage) {
  if (FCharacterSet == csUnicode) {
    Count = CountToWrite(Count, Value.size(), WordSized);
    WriteCount(Count, WordSized);
    WriteRaw(Value.data(), CheckedInt32(int64_t{Count} * 2));
  } else if (FCharacterSet == csAnsi) {
    const std::string Bytes = UnicodeToAnsiText(Value, CodePage);
    // Checked against the converted bytes, as the conversion may change the length.
    Count = CountToWrite(Count, Bytes.size(), WordSized);
    WriteCount(Count, WordSized);
    WriteRaw(Bytes.data(), Count);
  }
}

// Mirrors WriteUnicodeString: here the csUnicode branch converts, and Count then applies to the
// UTF-16 units, not to the bytes passed in.
void TVODMemoryStream::WriteAnsiString(std::string_view Value, int32_t Count, bool WordSized, int32_t CodePage) {
  if (FCharacterSet == csUnicode) {
    const std::u16string Text = AnsiToUnicodeText(Value, CodePage);
    Count = CountToWrite(Count, Text.size(), WordSized);
    WriteCount(Count, WordSized);
    WriteRaw(Text.data(), CheckedInt32(int64_t{Count} * 2));
  } else if (FCharacterSet == csAnsi) {
    Count = CountToWrite(Count, Value.size(), WordSized);
    WriteCount(Count, WordSized);
    WriteRaw(Value.data(), Count);
  }
}

namespace {

// Copies because the source may sit at an odd address. An odd last byte is dropped: 5 bytes give 2
// units.
std::u16string UnitsAt(const uint8_t* Memory, int32_t Bytes) {
  std::u16string Text(static_cast<size_t>(Bytes / 2), u'\0');
  if (!Text.empty()) std::memcpy(Text.data(), Memory, Text.size() * 2);
  return Text;
}

}  // namespace

void TVODMemoryStream::ReadUnicodeString(std::u16string& Value, bool WordSized, int32_t CodePage) {
  // Matches the writers, which store nothing for other character sets; reading a count here would
  // swallow the next value. Value is left untouched.
  if (FCharacterSet != csUnicode && FCharacterSet != csAnsi) return;
  const int64_t Count = ReadCount(WordSized);
  // Cuts a count that promises more than is left: 10 characters of two bytes with 8 bytes
  // remaining gives 8 bytes, so 4 characters. A negative count gives an empty string. Count is
  // 64-bit so the multiplication can't overflow.
  const int64_t Take = std::max<int64_t>(0, std::min<int64_t>(Count * CharacterSetCharSize(FCharacterSet), Available()));
  const uint8_t* Source = Take > 0 ? FMemory + FPosition : nullptr;
  if (FCharacterSet == csUnicode)
    Value = UnitsAt(Source, static_cast<int32_t>(Take));
  else
    Value = AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Source), static_cast<size_t>(Take)),
                              CodePage);
  // Advances by the bytes taken, including an odd one that UnitsAt dropped.
  FPosition += static_cast<int32_t>(Take);
}

void TVODMemoryStream::ReadAnsiString(std::string& Value, bool WordSized, int32_t CodePage) {
  if (FCharacterSet != csUnicode && FCharacterSet != csAnsi) return;
  const int64_t Count = ReadCount(WordSized);
  const int64_t Take = std::max<int64_t>(0, std::min<int64_t>(Count * CharacterSetCharSize(FCharacterSet), Available()));
  const uint8_t* Source = Take > 0 ? FMemory + FPosition : nullptr;
  // The stored form decides the conversion: UTF-16 goes through the code page, while ANSI bytes
  // are taken as they are and CodePage plays no part.
  if (FCharacterSet == csUnicode)
    Value = UnicodeToAnsiText(UnitsAt(Source, static_cast<int32_t>(Take)), CodePage);
  else
    Value.assign(reinterpret_cast<const char*>(Source), static_cast<size_t>(Take));
  FPosition += static_cast<int32_t>(Take);
}

// Writes exactly Count characters with no count in front, cutting or padding with spaces: "ab"
// with Count 4 becomes "ab" and two spaces, 8 bytes in csUnicode. The reader has to be given the
// same Count.
void TVODMemoryStream::WriteFixedUnicodeString(std::u16string_view Value, int32_t Count, int32_t CodePage) {
  if (Count <= 0) return;
  if (FCharacterSet == csUnicode) {
    std::u16string Fixed(Value.substr(0, static_cast<size_t>(Count)));
    Fixed.resize(static_cast<size_t>(Count), u' ');
    WriteRaw(Fixed.data(), CheckedInt32(int64_t{Count} * 2));
  } else if (FCharacterSet == csAnsi) {
    std::string Fixed = UnicodeToAnsiText(Value, CodePage);
    // Cuts and pads after the conversion, so Count means bytes here and the field width stays
    // fixed whatever the text converts to.
    Fixed.resize(static_cast<size_t>(Count), ' ');
    WriteRaw(Fixed.data(), Count);
  }
}

void TVODMemoryStream::WriteFixedAnsiString(std::string_view Value, int32_t Count, int32_t CodePage) {
  if (Count <= 0) return;
  if (FCharacterSet == csUnicode) {
    std::u16string Fixed = AnsiToUnicodeText(Value, CodePage);
    Fixed.resize(static_cast<size_t>(Count), u' ');
    WriteRaw(Fixed.data(), CheckedInt32(int64_t{Count} * 2));
  } else if (FCharacterSet == csAnsi) {
    std::string Fixed(Value.substr(0, static_cast<size_t>(Count)));
    Fixed.resize(static_cast<size_t>(Count), ' ');
    WriteRaw(Fixed.data(), Count);
  }
}

// Takes Count from the caller, as none is stored. The padding spaces stay in the result, and a
// stream that ends early gives a shorter string.
void TVODMemoryStream::ReadFixedUnicodeString(std::u16string& Value, int32_t Count, int32_t CodePage) {
  if (FCharacterSet != csUnicode && FCharacterSet != csAnsi) return;
  const int64_t Take =
      std::max<int64_t>(0, std::min<int64_t>(int64_t{Count} * CharacterSetCharSize(FCharacterSet), Available()));
  const uint8_t* Source = Take > 0 ? FMemory + FPosition : nullptr;
  if (FCharacterSet == csUnicode)
    Value = UnitsAt(Source, static_cast<int32_t>(Take));
  else
    Value = AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Source), static_cast<size_t>(Take)),
                              CodePage);
  FPosition += static_cast<int32_t>(Take);
}

void TVODMemoryStream::ReadFixedAnsiString(std::string& Value, int32_t Count, int32_t CodePage) {
  if (FCharacterSet != csUnicode && FCharacterSet != csAnsi) return;
  const int64_t Take =
      std::max<int64_t>(0, std::min<int64_t>(int64_t{Count} * CharacterSetCharSize(FCharacterSet), Available()));
  const uint8_t* Source = Take > 0 ? FMemory + FPosition : nullptr;
  if (FCharacterSet == csUnicode)
    Value = UnicodeToAnsiText(UnitsAt(Source, static_cast<int32_t>(Take)), CodePage);
  else
    Value.assign(reinterpret_cast<const char*>(Source), static_cast<size_t>(Take));
  FPosition += static_cast<int32_t>(Take);
}

// -------------------------------------------------------------- bytes

void TVODMemoryStream::WriteBytes(const TVODBytes& Value, int32_t Count, bool WordSized) {
  // Raises on a count beyond the bytes given. The character set has no influence on byte values.
  Count = CountToWrite(Count, Value.size(), WordSized);
  WriteCount(Count, WordSized);
  WriteRaw(Value.data(), Count);
}

void TVODMemoryStream::ReadBytes(TVODBytes& Value, bool WordSized) {
  const int32_t Count = ReadCount(WordSized);
  // A damaged or negative count is limited to what is left, so the result may be shorter than the
  // count says.
  const int32_t Take = std::max(0, std::min(Count, Available()));
  if (Take > 0)
    Value.assign(FMemory + FPosition, FMemory + FPosition + Take);
  else
    Value.clear();
  FPosition += Take;
}

void TVODMemoryStream::WriteFixedBytes(const TVODBytes& Value, int32_t Count) {
  if (Count <= 0) return;
  // Takes at most the bytes Value has; the resize below fills the rest with zeros, so 3 bytes with
  // Count 5 end in two zeros.
  TVODBytes Fixed(Value.begin(), Value.begin() + static_cast<ptrdiff_t>(std::min<size_t>(Value.size(), Count)));
  Fixed.resize(static_cast<size_t>(Count), 0);
  WriteRaw(Fixed.data(), Count);
}

void TVODMemoryStream::ReadFixedBytes(TVODBytes& Value, int32_t Count) {
  const int32_t Take = std::max(0, std::min(Count, Available()));
  if (Take > 0)
    Value.assign(FMemory + FPosition, FMemory + FPosition + Take);
  else
    Value.clear();
  FPosition += Take;
}

// ------------------------------------------------- buffer operations

void TVODMemoryStream::Clear(int32_t Count) {
  // 0 means up to the end of the data. An explicit count may run past the size into the spare
  // capacity, without changing the size.
  if (Count == 0) Count = std::max(0, Available());
  CheckRange(FPosition, Count, FCapacity, u"clear");
  if (Count == 0) return;
  std::memset(FMemory + FPosition, 0, static_cast<size_t>(Count));
  FPosition += Count;
}

// Copies between the two current positions and moves neither. The destination isn't grown and its
// size isn't updated, so it needs the capacity beforehand.
void TVODMemoryStream::MoveTo(TVODMemoryStream& Destination, int32_t Count) {
  if (Count == 0) Count = std::max(0, Available());
  CheckRange(FPosition, Count, FCapacity, u"move");
  Destination.CheckRange(Destination.FPosition, Count, Destination.FCapacity, u"receive");
  if (Count == 0) return;
  std::memmove(Destination.FMemory + Destination.FPosition, FMemory + FPosition, static_cast<size_t>(Count));
}

// Opens a gap at the position by shifting the used bytes up. With position 2, UsedSize 6 and Count
// 3, bytes 2 to 5 move to 5 to 8, which needs a capacity of 9. The gap keeps its old bytes, and
// FSize is left alone.
void TVODMemoryStream::InsertSpace(int32_t Count, int32_t UsedSize) {
  if (Count <= 0 || UsedSize <= FPosition) return;
  CheckRange(FPosition, int64_t{UsedSize} - FPosition + Count, FCapacity, u"insert");
  std::memmove(FMemory + FPosition + Count, FMemory + FPosition, static_cast<size_t>(UsedSize - FPosition));
}

void TVODMemoryStream::MoveSpace(int32_t Count, int32_t MovePos) {
  if (Count <= 0) return;
  CheckRange(FPosition, Count, FCapacity, u"move");
  CheckRange(MovePos, Count, FCapacity, u"move");
  // The two ranges may overlap, which memmove allows and memcpy doesn't.
  std::memmove(FMemory + MovePos, FMemory + FPosition, static_cast<size_t>(Count));
}

// Closes a gap and zeroes the freed tail. With position 2, Count 3 and UsedSize 10, bytes 5 to 9
// move to 2 to 6, and 7 to 9 become 0.
void TVODMemoryStream::DeleteSpace(int32_t Count, int32_t UsedSize) {
  if (Count <= 0) return;
  // Also guarantees that the length given to memmove below isn't negative; the next check ties
  // UsedSize to the allocation.
  CheckRange(FPosition, Count, UsedSize, u"delete");
  CheckRange(0, UsedSize, FCapacity, u"delete");
  std::memmove(FMemory + FPosition, FMemory + FPosition + Count, static_cast<size_t>(UsedSize - FPosition - Count));
  std::memset(FMemory + UsedSize - Count, 0, static_cast<size_t>(Count));
}

int32_t TVODMemoryStream::CopyToStream(TVODStream& Stream, int32_t Count) {
  if (Count == 0) Count = std::max(0, Available());
  CheckRange(FPosition, Count, FCapacity, u"copy");
  if (Count == 0) return 0;
  const int32_t Written = Stream.Write(FMemory + FPosition, Count);
  // Advances by what the target accepted, so a short write can be continued from here.
  // SaveToStream, in contrast, starts at the first byte and leaves the position alone.
  FPosition += Written;
  return Written;
}

int32_t TVODMemoryStream::SaveToStream(TVODStream& Stream, int32_t Count) {
  if (Count == 0) Count = FSize;
  CheckRange(0, Count, FCapacity, u"save");
  if (Count == 0) return 0;
  return Stream.Write(FMemory, Count);
}

// Fills existing space from the position on and never grows the stream. A Count of 0 takes the
// smaller of what the source has left and what is available here.
int32_t TVODMemoryStream::CopyFromStream(TVODStream& Stream, int32_t Count) {
  if (Count == 0)
    Count = static_cast<int32_t>(std::max<int64_t>(
        0, std::min<int64_t>(Stream.GetSize() - Stream.GetPosition(), std::max(0, Available()))));
  CheckRange(FPosition, Count, FCapacity, u"fill");
  if (Count == 0) return 0;
  const int32_t Got = Stream.Read(FMemory + FPosition, Count);
  // A failed or empty read leaves the position where it was.
  if (Got > 0) FPosition += Got;
  return Got;
}

// Loads to the start of the buffer, whatever the position. A Count of 0 rewinds the source and
// takes all of it; an explicit Count reads from where the source stands.
int32_t TVODMemoryStream::LoadFromStream(TVODStream& Stream, int32_t Count) {
  int64_t Wanted = Count;
  if (Wanted == 0) {
    Stream.SetPosition(0);
    Wanted = Stream.GetSize();
  }
  if (Wanted <= 0) return 0;
  const int32_t Bytes = CheckedInt32(Wanted);
  // Only ever grows: a stream that is already larger keeps its size, and its bytes after the
  // loaded ones remain.
  if (FSize < Bytes) SetSize(Bytes);
  return Stream.Read(FMemory, Bytes);
}

// ------------------------------------------------------ stored counts

void RaiseDamagedStream(std::u16string_view What, const std::u16string& Detail) {
  throw EVODException(vod_error::Metadata, FormatEngineText(u"There is an error in the metadata for the %s %s (%s)",
                                                            {u"stored", std::u16string(What), Detail}));
}

// Rejects a stored count before the caller allocates or loops on it. With ItemBytes 4, a count of
// 100 needs 400 bytes left, so 399 raises. An ItemBytes of 0 or less turns that test off, leaving
// the sign and Limit checks.
int32_t CheckStoredCount(TVODMemoryStream& Stream, int64_t Count, std::u16string_view What, int32_t ItemBytes,
                         int64_t Limit) {
  if (Count < 0) RaiseDamagedStream(What, FormatEngineText(u"the stored count %s is negative", {Int64ToText(Count)}));
  if (Count > Limit)
    RaiseDamagedStream(What, FormatEngineText(u"the stored count %s is above the maximum of %s",
                                              {Int64ToText(Count), Int64ToText(Limit)}));
  const int64_t Left = std::max(Stream.Available(), 0);
  if (Count * std::max(ItemBytes, 0) > Left)
    RaiseDamagedStream(What, FormatEngineText(u"the stored count %s needs more than the %s bytes left",
                                              {Int64ToText(Count), Int64ToText(Left)}));
  return static_cast<int32_t>(Count);
}

int32_t ReadStoredCount(TVODMemoryStream& Stream, std::u16string_view What, int32_t ItemBytes, int64_t Limit) {
  // ReadInteger has already moved past the count, so the bytes left are those of the items alone.
  return CheckStoredCount(Stream, Stream.ReadInteger(), What, ItemBytes, Limit);
}

// ------------------------------------------------------------- cipher

// The cipher's key schedule is several kilobytes: it is made on first use,
// since most streams (a table cache holds one per block) never encipher.
void TVODMemoryStream::InitEncryption(const TVODDigest& PasswordDigest) {
  if (!FBlowfish) FBlowfish = std::make_unique<TVODBlowfish>();
  // Takes 16 bytes of the digest as the key. Calling again re-keys the same cipher object.
  FBlowfish->Init(PasswordDigest.AsBytes().data(), 16, nullptr);
}

void TVODMemoryStream::ApplyCipher(int32_t Count, bool Encrypting) {
  if (!FBlowfish) FBlowfish = std::make_unique<TVODBlowfish>();
  // Resets the cipher on every way out, including the early return and an exception from
  // CheckRange, so the next call doesn't continue from this one's state.
  struct ResetChain {
    TVODBlowfish& Cipher;
    ~ResetChain() { Cipher.Reset(); }
  } Guard{*FBlowfish};
  if (Count == 0) Count = Available();
  if (Count <= 0) return;
  // Only whole 8-byte blocks are processed: a Count of 20 gives 2 blocks, the position moves by
  // 16, and the last 4 bytes stay as they are.
  const int32_t Blocks = Count / 8;
  CheckRange(FPosition, int64_t{Blocks} * 8, FCapacity, Encrypting ? u"encrypt" : u"decrypt");
  for (int32_t i = 0; i < Blocks; ++i) {
    if (Encrypting)
      FBlowfish->Encrypt(FMemory, FPosition);
    else
      FBlowfish->Decrypt(FMemory, FPosition);
    FPosition += 8;
  }
}

void TVODMemoryStream::Encrypt(int32_t Count) { ApplyCipher(Count, true); }
void TVODMemoryStream::Decrypt(int32_t Count) { ApplyCipher(Count, false); }
