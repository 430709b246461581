/*
 * Turns one log event into a fixed-size record and back. Save writes the numbers and the counted
 * texts in one fixed order; Load reads them in that same order, so a change to one needs the
 * matching change in the other. The character set chosen at construction decides both the record
 * size and the stored form of the texts. Load leaves the stream at the record's end even after a
 * damaged text, which keeps the following records readable.
 */
#include "engine/managers/base/log_event.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/function_codes.h"
#include "platform/rtl/codepage.h"

// A value other than csAnsi is taken as csUnicode. FCharacterSet is declared before FRecordSize,
// so it is already settled when the size is computed from it: 512 bytes for ANSI, 1024 for
// Unicode.
TVODLogEvent::TVODLogEvent(int32_t CharacterSet)
    : FCharacterSet(CharacterSet == csAnsi ? csAnsi : csUnicode),
      FRecordSize(kRecordChars * CharacterSetCharSize(FCharacterSet)) {}

std::u16string TVODLogEvent::CategoryName() const {
  switch (Category) {
    case 0: return u"Information";
    case 1: return u"Warning";
    case 2: return u"Error";
    default: return {};
  }
}

std::u16string TVODLogEvent::FunctionName() const { return LogFunctionName(FunctionCode); }

void TVODLogEvent::Assign(const TVODLogEvent& FromEvent) {
  if (&FromEvent == this) return;
  // The copy below also brings the source's character set and size, so this object's own are kept
  // aside and put back. The log manager relies on it to turn a caller's event into the file's form
  // before saving.
  const int32_t CharacterSet = FCharacterSet;
  const int32_t RecordSize = FRecordSize;
  *this = FromEvent;
  FCharacterSet = CharacterSet;
  FRecordSize = RecordSize;
}

// Character set and record size are not compared, so an event equals its copy held in the other
// form.
bool TVODLogEvent::Compare(const TVODLogEvent& E) const {
  return Category == E.Category && FunctionCode == E.FunctionCode && ErrorCode == E.ErrorCode &&
         SameTextIgnoreCase(Description, E.Description) && DateTime == E.DateTime && Version == E.Version &&
         Build == E.Build && SameTextIgnoreCase(ProductType, E.ProductType) &&
         SameTextIgnoreCase(UserName, E.UserName) && SameTextIgnoreCase(ProcessName, E.ProcessName) &&
         ThreadID == E.ThreadID && SessionID == E.SessionID && SameTextIgnoreCase(SessionName, E.SessionName) &&
         SameTextIgnoreCase(SessionDescription, E.SessionDescription) && SameTextIgnoreCase(Address, E.Address) &&
         Encrypted == E.Encrypted;
}

namespace {

// Writes a text cut to Limit characters. ANSI text is cut by bytes, so a
// double-byte code page cannot make it overflow its share of the record.
void WriteText(TVODMemoryStream& Stream, int32_t CharacterSet, const std::u16string& Text, int32_t Limit) {
  if (CharacterSet == csAnsi) {
    std::string Bytes = FromUnicode(Text, SystemAnsiCodePage());
    if (static_cast<int32_t>(Bytes.size()) > Limit) Bytes.resize(static_cast<size_t>(Limit));
    // The count is taken after the cut, so it matches the characters that follow and ReadText can
    // step over them exactly.
    Stream.WriteInteger(static_cast<int32_t>(Bytes.size()));
    Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  } else {
    const size_t Count = std::min<size_t>(Text.size(), static_cast<size_t>(Limit));
    Stream.WriteInteger(static_cast<int32_t>(Count));
    Stream.Write(Text.data(), static_cast<int32_t>(Count * 2));
  }
}

// Reads a text whose characters must lie before End; false when the count
// says otherwise.
bool ReadText(TVODMemoryStream& Stream, int32_t CharacterSet, int64_t End, int32_t Limit, std::u16string& Text) {
  Text.clear();
  const int32_t Count = Stream.ReadInteger();
  const int32_t CharSize = CharacterSetCharSize(CharacterSet);
  (void)Limit;
  // The sum is done in 64 bits: a count of 0x40000000 in Unicode means 2147483648 bytes, which
  // would not fit an int32_t but here simply lies past End.
  if (Count < 0 || Stream.Position() + int64_t{Count} * CharSize > End) return false;
  const uint8_t* Source = Stream.Memory() + Stream.Position();
  if (CharacterSet == csAnsi) {
    Text = ToUnicode(std::string_view(reinterpret_cast<const char*>(Source), static_cast<size_t>(Count)),
                     SystemAnsiCodePage());
  } else {
    Text.resize(static_cast<size_t>(Count));
    if (Count > 0) std::memcpy(Text.data(), Source, static_cast<size_t>(Count) * 2);
  }
  // The characters were taken straight from memory, so the position has to be moved past them by
  // hand.
  Stream.SetPosition(Stream.Position() + int64_t{Count} * CharSize);
  return true;
}

}  // namespace

void TVODLogEvent::Save(TVODMemoryStream& Stream) const {
  const int64_t Start = Stream.Position();
  const int32_t DescriptionLimit = FCharacterSet == csAnsi ? kAnsiDescriptionLimit : kDescriptionLimit;
  Stream.WriteInteger(Category);
  Stream.WriteInteger(FunctionCode);
  Stream.WriteInteger(ErrorCode);
  WriteText(Stream, FCharacterSet, Description, DescriptionLimit);
  Stream.WriteLargeInt(DateTime);
  Stream.WriteLargeInt(Version.Raw());
  Stream.WriteInteger(Build);
  WriteText(Stream, FCharacterSet, ProductType, kProductTypeLimit);
  WriteText(Stream, FCharacterSet, UserName, kUserNameLimit);
  WriteText(Stream, FCharacterSet, ProcessName, kProcessNameLimit);
  Stream.WriteInteger(ThreadID);
  Stream.WriteInteger(SessionID);
  WriteText(Stream, FCharacterSet, SessionName, kSessionNameLimit);
  WriteText(Stream, FCharacterSet, SessionDescription, kSessionDescriptionLimit);
  WriteText(Stream, FCharacterSet, Address, kAddressLimit);
  Stream.WriteBoolean(Encrypted);
  // Filler up to the boundary: zeros, so a record's bytes depend on the
  // event alone.
  const int64_t Used = Stream.Position() - Start;
  // Numbers, text counts and the flag take 69 bytes. Unicode texts at their limits add 476 x 2 =
  // 952, so 3 bytes of filler remain; ANSI texts, with the shorter description, add 443 and fill
  // the 512 exactly.
  if (Used < FRecordSize) {
    const std::string Zeros(static_cast<size_t>(FRecordSize - Used), '\0');
    Stream.Write(Zeros.data(), static_cast<int32_t>(Zeros.size()));
  }
}

void TVODLogEvent::Load(TVODMemoryStream& Stream) {
  const int64_t Start = Stream.Position();
  // The last record of a stream may be cut short, so texts are checked against whichever end comes
  // first.
  const int64_t End = std::min<int64_t>(Start + FRecordSize, Stream.Size());
  const int32_t DescriptionLimit = FCharacterSet == csAnsi ? kAnsiDescriptionLimit : kDescriptionLimit;
  const int32_t Cs = FCharacterSet;
  Category = Stream.ReadInteger();
  FunctionCode = Stream.ReadInteger();
  ErrorCode = Stream.ReadInteger();
  // Any text that does not fit its record ends the reading: what follows
  // it cannot be found again.
  bool Sound = ReadText(Stream, Cs, End, DescriptionLimit, Description);
  if (Sound) {
    DateTime = Stream.ReadLargeInt();
    Version = Currency::FromRaw(Stream.ReadLargeInt());
    Build = Stream.ReadInteger();
    Sound = ReadText(Stream, Cs, End, kProductTypeLimit, ProductType) &&
            ReadText(Stream, Cs, End, kUserNameLimit, UserName) &&
            ReadText(Stream, Cs, End, kProcessNameLimit, ProcessName);
  }
  if (Sound) {
    ThreadID = Stream.ReadInteger();
    SessionID = Stream.ReadInteger();
    Sound = ReadText(Stream, Cs, End, kSessionNameLimit, SessionName) &&
            ReadText(Stream, Cs, End, kSessionDescriptionLimit, SessionDescription) &&
            ReadText(Stream, Cs, End, kAddressLimit, Address);
  }
  if (Sound) {
    Encrypted = Stream.ReadBoolean();
  } else {
    // Texts read before the damage are dropped too. Numbers not yet reached keep what the object
    // held before, which is why LoadEvent reads into a fresh record.
    Description.clear();
    ProductType.clear();
    UserName.clear();
    ProcessName.clear();
    SessionName.clear();
    SessionDescription.clear();
    Address.clear();
  }
  Stream.SetPosition(std::min<int64_t>(Start + FRecordSize, Stream.Size()));
}
