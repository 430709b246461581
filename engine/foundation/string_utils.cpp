/*
 * Builds, stores, compares and converts UTF-16 text for the engine. The builder grows its memory
 * in steps and tracks the used length apart from the capacity; WrapText edits its output in place
 * through it. The strings list keeps its own count beside its vector, reports edits through
 * Changed, and matches items through CompareStrings, which ends in the same collated comparison as
 * the free functions. Builder and list indexes start at 0, while the text search functions count
 * from 1 so that 0 can mean "not found".
 */
#include "engine/foundation/string_utils.h"

#include <algorithm>
#include <random>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/memory_stream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

// ---------------------------------------------------------------- builder

TVODStringBuilder::TVODStringBuilder(std::u16string_view InitialText) { Append(InitialText); }

// Rounds Value up to a multiple of a step, which is 32 or a 32nd of the current length, whichever
// is larger, so that long texts grow in larger steps. An empty builder asked for 33 gets 64; one
// of length 6400 has a step of 200, so 6401 becomes 6600.
void TVODStringBuilder::SetCapacity(int32_t Value) {
  const int32_t Step = std::max(32, FLength / 32);
  const int32_t NewCapacity = Value <= 0 ? 0 : (Value % Step == 0 ? Value : (Value / Step) * Step + Step);
  // Zero or less frees the memory and drops the text, even when shrinking is not allowed.
  if (NewCapacity <= 0) {
    FMemory.clear();
    FMemory.shrink_to_fit();
    FCapacity = 0;
    FLength = 0;
  } else if (NewCapacity > FCapacity) {
    FMemory.resize(static_cast<size_t>(NewCapacity), u'\0');
    FCapacity = NewCapacity;
  } else if (NewCapacity < FCapacity && FShrinkAllowed) {
    FMemory.resize(static_cast<size_t>(NewCapacity));
    FMemory.shrink_to_fit();
    FCapacity = NewCapacity;
    // The text is cut to the requested size, not the rounded one: shrinking a text of 100 to 40
    // leaves a capacity of 64 and a length of 40.
    if (FLength > Value) FLength = Value;
  }
}

// Characters gained by a longer length are not cleared here: fresh memory is zero, but room left
// over from Remove still holds old text. A negative length counts as zero.
void TVODStringBuilder::SetLength(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == FLength) return;
  SetCapacity(Value);
  if (Value > FCapacity) SetCapacity(Value);
  FLength = Value;
}

void TVODStringBuilder::EnsureRoom(int32_t Extra) {
  // SetCapacity can also shrink, so it is called only when the text would not fit.
  if (FLength + Extra > FCapacity) SetCapacity(FLength + Extra);
}

// Text must not point into this builder's own memory, because growing may move that memory before
// the copy.
void TVODStringBuilder::Append(std::u16string_view Text) {
  if (Text.empty()) return;
  const auto Count = static_cast<int32_t>(Text.size());
  EnsureRoom(Count);
  std::copy(Text.begin(), Text.end(), FMemory.begin() + FLength);
  FLength += Count;
}

void TVODStringBuilder::Append(char16_t Ch) {
  EnsureRoom(1);
  FMemory[FLength++] = Ch;
}

// Position is not checked; the caller keeps it between 0 and the current length.
void TVODStringBuilder::Insert(int32_t Position, std::u16string_view Text) {
  if (Text.empty()) return;
  const auto Count = static_cast<int32_t>(Text.size());
  EnsureRoom(Count);
  // The tail is moved starting from its end, since source and target overlap and a forward copy
  // would overwrite characters not yet moved.
  std::copy_backward(FMemory.begin() + Position, FMemory.begin() + FLength, FMemory.begin() + FLength + Count);
  std::copy(Text.begin(), Text.end(), FMemory.begin() + Position);
  FLength += Count;
}

void TVODStringBuilder::Insert(int32_t Position, char16_t Ch) { Insert(Position, std::u16string_view(&Ch, 1)); }

// Position and Count must describe a range inside the text. The tail slides down over the gap, and
// the capacity stays as it was.
void TVODStringBuilder::Remove(int32_t Position, int32_t Count) {
  if (Count <= 0) return;
  std::copy(FMemory.begin() + Position + Count, FMemory.begin() + FLength, FMemory.begin() + Position);
  FLength -= Count;
}

// ------------------------------------------------------------ strings list

void TVODStringsList::Reserve(int32_t Capacity) {
  // FCapacity only rises here, and clearing the list leaves it alone, so a refilled list does not
  // have to grow again.
  if (Capacity > FCapacity) {
    FStrings.reserve(static_cast<size_t>(Capacity));
    FCapacity = Capacity;
  }
}

// Lets Assign copy many strings and then call Changed once, instead of once for each string.
void TVODStringsList::AddWithoutNotice(const std::u16string& Text) {
  if (FCount == FCapacity) Reserve(FCapacity + GetGrowCount());
  FStrings.push_back(Text);
  ++FCount;
}

void TVODStringsList::Add(const std::u16string& Text) {
  AddWithoutNotice(Text);
  Changed();
}

void TVODStringsList::Delete(int32_t Index) {
  // An index out of range is ignored, and no change is reported.
  if (Index < 0 || Index >= FCount) return;
  FStrings.erase(FStrings.begin() + Index);
  --FCount;
  Changed();
}

bool TVODStringsList::Remove(const std::u16string& Text) {
  const int32_t Index = IndexOf(Text);
  if (Index < 0) return false;
  Delete(Index);
  return true;
}

// Walks the list from the front, so among equal strings the first one wins. The -1 for "not found"
// is what Remove tests.
int32_t TVODStringsList::IndexOf(const std::u16string& Text) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (CompareStrings(FStrings[i], Text)) return i;
  return -1;
}

void TVODStringsList::Clear() {
  FStrings.clear();
  FCount = 0;
  Changed();
}

// The first item with a matching name wins. A missing name and a name with an empty value both
// give empty text, so the caller cannot tell them apart.
std::u16string TVODStringsList::GetValue(const std::u16string& Name) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (CompareStrings(ExtractName(FStrings[i]), Name)) return ExtractValue(FStrings[i]);
  return {};
}

// Changes the first matching item only, and keeps the name as it was spelled in the list. An
// unknown name adds nothing and reports no change.
void TVODStringsList::SetValue(const std::u16string& Name, const std::u16string& Value) {
  for (int32_t i = 0; i < FCount; ++i) {
    if (CompareStrings(ExtractName(FStrings[i]), Name)) {
      FStrings[i] = ExtractName(FStrings[i]) + u"=" + Value;
      Changed();
      return;
    }
  }
}

std::u16string TVODStringsList::GetText() const { return JoinLines(FStrings, FCount); }

// Quotes every item, so commas and quotes inside items survive a trip through SetCommaText. A list
// holding one empty string gives a pair of quotes, while an empty list gives empty text.
std::u16string TVODStringsList::CommaText() const {
  TVODStringBuilder Builder;
  for (int32_t i = 0; i < FCount; ++i) {
    if (i > 0) Builder.Append(u',');
    Builder.Append(QuoteText(FStrings[i], u'"'));
  }
  return Builder.ToString();
}

// Replaces the list with the items of a comma-separated text, quoted or bare. For example, "a,b",c
// gives the two items a,b and c. Blanks around bare items are kept, a,,b has an empty item in the
// middle, and a comma at the very end adds none. Each item goes through Add, so each one reports a
// change.
void TVODStringsList::SetCommaText(std::u16string_view Value) {
  FStrings.clear();
  FCount = 0;
  const size_t Length = Value.size();
  size_t i = 0;
  while (i < Length) {
    std::u16string_view Item;
    if (Value[i] == u'"') {
      size_t k = i + 1;
      // Looks for the closing quote, which is the first one not followed by another quote.
      for (;;) {
        k = Value.find(u'"', k);
        if (k == std::u16string_view::npos || k + 1 >= Length || Value[k + 1] != u'"') break;
        k += 2;  // a doubled quote stands for one quote inside the item
      }
      // With no closing quote, the rest of the text is the item.
      if (k == std::u16string_view::npos) {
        Item = Value.substr(i + 1);
        i = Length;
      } else {
        Item = Value.substr(i + 1, k - i - 1);
        i = k + 1;
        // The comma after a closing quote is skipped here; otherwise the next round would read it
        // as an extra empty item.
        if (i < Length && Value[i] == u',') ++i;
      }
    } else {
      size_t k = Value.find(u',', i);
      if (k == std::u16string_view::npos) k = Length;
      Item = Value.substr(i, k - i);
      i = k + 1;
    }
    Add(UndoubleChar(u'"', Item));
  }
}

void TVODStringsList::Assign(const TVODStringsList& Source) {
  // Without this test, assigning a list to itself would clear the source before it is copied.
  if (&Source == this) return;
  FStrings.clear();
  FCount = 0;
  Reserve(Source.FCapacity);
  for (int32_t i = 0; i < Source.FCount; ++i) AddWithoutNotice(Source.FStrings[i]);
  Changed();
}

void TVODStringsList::Assign(const std::vector<std::u16string>& Source) {
  FStrings.clear();
  FCount = 0;
  Reserve(static_cast<int32_t>(Source.capacity()));
  for (const auto& Text : Source) AddWithoutNotice(Text);
  Changed();
}

void TVODStringsList::AssignTo(std::vector<std::u16string>& Dest) const {
  Dest.clear();
  Dest.reserve(static_cast<size_t>(FCount));
  for (int32_t i = 0; i < FCount; ++i) Dest.push_back(FStrings[i]);
}

void TVODStringsList::Save(TVODMemoryStream& Stream) const {
  Stream.WriteInteger(FCount);
  for (int32_t i = 0; i < FCount; ++i) Stream.WriteString(FStrings[i]);
}

// Reads what Save writes, the count and then the strings. The old items go first, so if a read
// throws, the list holds just the strings read up to then. Changed is not called.
void TVODStringsList::Load(TVODMemoryStream& Stream) {
  FStrings.clear();
  FCount = 0;
  // Every string takes at least its 4-byte count.
  const int32_t Count = ReadStoredCount(Stream, u"string list", 4);
  Reserve(Count);
  for (int32_t i = 0; i < Count; ++i) {
    std::u16string Text;
    Stream.ReadString(Text);
    AddWithoutNotice(Text);
  }
}

bool TVODStringsList::CompareStrings(const std::u16string& A, const std::u16string& B) const {
  return SameTextIgnoreCase(A, B);
}

// Unlike CommaText, this leaves an item bare unless it holds a quote or a character from
// CommaQuoteChars. An empty item comes back empty, without quotes.
std::u16string TVODStringsList::QuoteCommaItem(const std::u16string& Item) const {
  bool NeedsQuotes = false;
  for (char16_t Ch : Item)
    if (Ch == u'"' || CommaQuoteChars().CharInSet(Ch)) NeedsQuotes = true;
  if (!NeedsQuotes) return Item;
  return QuoteText(Item, u'"');
}

// The first equals sign divides an item, so a=b=c has the name a and the value b=c. Without one,
// both name and value are empty.
std::u16string TVODStringsList::ExtractName(const std::u16string& Text) const {
  const size_t Pos = Text.find(u'=');
  return Pos == std::u16string::npos ? std::u16string() : Text.substr(0, Pos);
}

std::u16string TVODStringsList::ExtractValue(const std::u16string& Text) const {
  const size_t Pos = Text.find(u'=');
  return Pos == std::u16string::npos ? std::u16string() : Text.substr(Pos + 1);
}

// ------------------------------------------------------------- templates

std::u16string FormatEngineText(std::u16string_view Template, const std::vector<std::u16string>& Args) {
  std::u16string Result;
  Result.reserve(Template.size() + 32);
  size_t Arg = 0;
  for (size_t i = 0; i < Template.size(); ++i) {
    // A percent sign is a marker only when a character from FormatMarkerChars follows; otherwise,
    // and at the end of the template, it is copied as it is. Markers take the arguments in order,
    // and arguments left over are ignored.
    if (Template[i] == u'%' && i + 1 < Template.size() && FormatMarkerChars().CharInSet(Template[i + 1])) {
      // A marker without an argument becomes empty text rather than reading
      // past the argument list.
      if (Arg < Args.size()) Result += Args[Arg];
      ++Arg;
      ++i;
    } else {
      Result += Template[i];
    }
  }
  return Result;
}

// ---------------------------------------------------------------- names

namespace {

// The first character has its own set, so object names and user names differ only in what may
// follow it. An empty name is refused.
bool IsValidName(std::u16string_view Name, const TVODCharSet& Further) {
  if (Name.empty() || !IdentStartChars().CharInSet(Name[0])) return false;
  for (size_t i = 1; i < Name.size(); ++i)
    if (!Further.CharInSet(Name[i])) return false;
  return true;
}

}  // namespace

bool IsValidObjectName(std::u16string_view Name) { return IsValidName(Name, ObjectNameChars()); }
bool IsValidUserName(std::u16string_view Name) { return IsValidName(Name, UserNameChars()); }

// Replaces characters one for one, so the length stays the same. An empty name stays empty, which
// IsValidObjectName refuses.
std::u16string MakeValidObjectName(std::u16string_view Name) {
  std::u16string Result(Name);
  for (size_t i = 0; i < Result.size(); ++i) {
    const TVODCharSet& Allowed = i == 0 ? IdentStartChars() : ObjectNameChars();
    if (!Allowed.CharInSet(Result[i])) Result[i] = u'_';
  }
  return Result;
}

// --------------------------------------------------------------- quoting

std::u16string QuoteText(std::u16string_view Text, char16_t QuoteChar) {
  std::u16string Result;
  Result.reserve(Text.size() + 2);
  Result += QuoteChar;
  for (char16_t Ch : Text) {
    // Doubling lets a reader tell a quote in the text from the closing one.
    if (Ch == QuoteChar) Result += QuoteChar;
    Result += Ch;
  }
  Result += QuoteChar;
  return Result;
}

// Writes control characters as numbers outside the quotes, joined with plus signs: a, tab, b
// becomes 'a'+#9+'b'. Carriage return and line feed stay inside the literal unchanged.
std::u16string QuoteStringLiteral(std::u16string_view Text) {
  std::u16string Result = u"'";
  for (char16_t Ch : Text) {
    if (Ch == u'\'') {
      Result += u"''";
    } else if (Ch < 32 && Ch != 13 && Ch != 10) {
      Result += u"'+#";
      Result += IntToText(Ch);
      Result += u"+'";
    } else {
      Result += Ch;
    }
  }
  Result += u'\'';
  return Result;
}

std::u16string DoubleChar(char16_t Ch, std::u16string_view Text) {
  std::u16string Result;
  Result.reserve(Text.size());
  for (char16_t C : Text) {
    if (C == Ch) Result += Ch;
    Result += C;
  }
  return Result;
}

// Works on whole runs of Ch and rounds odd runs up, so a lone character is kept: runs of 1, 2, 3
// and 4 become 1, 1, 2 and 2.
std::u16string UndoubleChar(char16_t Ch, std::u16string_view Text) {
  std::u16string Result;
  Result.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] != Ch) {
      Result += Text[i++];
      continue;
    }
    size_t Run = 0;
    while (i < Text.size() && Text[i] == Ch) ++Run, ++i;
    Result.append((Run + 1) / 2, Ch);
  }
  return Result;
}

// ----------------------------------------------------------- comparisons

bool SameTextIgnoreCase(std::u16string_view A, std::u16string_view B) {
  // Equality is a zero result from the same call that CompareTextIgnoreCase returns, so the two
  // agree on which texts are equal.
  return CompareTextCollated(0, A, B, 0, true) == 0;
}
bool SameTextExact(std::u16string_view A, std::u16string_view B) {
  return CompareTextCollated(0, A, B, 0, false) == 0;
}
int32_t CompareTextIgnoreCase(std::u16string_view A, std::u16string_view B) {
  return CompareTextCollated(0, A, B, 0, true);
}
int32_t CompareTextExact(std::u16string_view A, std::u16string_view B) {
  return CompareTextCollated(0, A, B, 0, false);
}

// ----------------------------------------------------------- number texts

std::u16string IntToText(int32_t Value) { return Int64ToText(Value); }

std::u16string Int64ToText(int64_t Value) {
  char16_t Buffer[24];
  int Pos = 24;
  // Negated as an unsigned number, because the smallest int64_t has no positive counterpart and
  // negating it directly would overflow.
  uint64_t Magnitude = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  // Digits are written from the back of the buffer. The body runs at least once, so zero gives
  // "0"; the longest result, 19 digits and a sign, fits in 24.
  do {
    Buffer[--Pos] = static_cast<char16_t>(u'0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude != 0);
  if (Value < 0) Buffer[--Pos] = u'-';
  return std::u16string(Buffer + Pos, Buffer + 24);
}

namespace {
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int HexDigitValue(char16_t Ch) {
  if (Ch >= u'0' && Ch <= u'9') return Ch - u'0';
  if (Ch >= u'A' && Ch <= u'F') return Ch - u'A' + 10;
  if (Ch >= u'a' && Ch <= u'f') return Ch - u'a' + 10;
  return -1;
}

[[noreturn]] void RaiseNotInteger(std::u16string_view Text) {
  throw EConvertError(u"'" + std::u16string(Text) + u"' is not a valid integer value");
}
}  // namespace

std::u16string ByteToHexText(uint8_t Value) {
  return std::u16string{kHexDigits[Value >> 4], kHexDigits[Value & 15]};
}

std::u16string IntToHexText(int32_t Value) {
  std::u16string Result(8, u'0');
  // Unsigned bits make the shift bring in zeros, so -1 becomes FFFFFFFF and 255 becomes 000000FF.
  auto Bits = static_cast<uint32_t>(Value);
  for (int i = 7; i >= 0; --i, Bits >>= 4) Result[i] = kHexDigits[Bits & 15];
  return Result;
}

// Accepts decimal digits with an optional sign, or 0x followed by one to eight hex digits without
// a sign. Blanks are not skipped, and anything else throws EConvertError. A bare 0x falls through
// to the decimal branch and fails there on the x.
int32_t TextToInt(std::u16string_view Text) {
  if (Text.size() > 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    // The prefix and eight digits make ten characters, as much as 32 bits can hold. The bits are
    // taken as they are, so 0xFFFFFFFF gives -1.
    if (Text.size() > 10) RaiseNotInteger(Text);
    uint32_t Value = 0;
    for (size_t i = 2; i < Text.size(); ++i) {
      const int Digit = HexDigitValue(Text[i]);
      if (Digit < 0) RaiseNotInteger(Text);
      Value = Value << 4 | static_cast<uint32_t>(Digit);
    }
    return static_cast<int32_t>(Value);
  }
  size_t i = 0;
  bool Negative = false;
  if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) Negative = Text[i++] == u'-';
  if (i >= Text.size()) RaiseNotInteger(Text);
  int64_t Value = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') RaiseNotInteger(Text);
    Value = Value * 10 + (Text[i] - u'0');
    // Testing inside the loop keeps a long row of digits from overflowing Value. The limit is one
    // above the largest int32_t so that -2147483648 can pass; the test after the sign is applied
    // refuses the positive 2147483648.
    if (Value > 2147483648LL) RaiseNotInteger(Text);
  }
  if (Negative) Value = -Value;
  if (Value > 2147483647LL) RaiseNotInteger(Text);
  return static_cast<int32_t>(Value);
}

// ------------------------------------------------------- small functions

int32_t TextPos(std::u16string_view Sub, std::u16string_view Text) {
  // An empty Sub counts as not found, although the library's find would report a match at the
  // start.
  if (Sub.empty()) return 0;
  const size_t Pos = Text.find(Sub);
  return Pos == std::u16string_view::npos ? 0 : static_cast<int32_t>(Pos) + 1;
}

int32_t LastTextPos(std::u16string_view Sub, std::u16string_view Text) {
  if (Sub.empty()) return 0;
  const size_t Pos = Text.rfind(Sub);
  return Pos == std::u16string_view::npos ? 0 : static_cast<int32_t>(Pos) + 1;
}

// These lengths count UTF-16 code units, so a character stored as a surrogate pair counts as two.
int32_t TextLength(std::u16string_view Text) { return static_cast<int32_t>(Text.size()); }
int32_t UnicodeTextLength(std::u16string_view Text) { return static_cast<int32_t>(Text.size()); }
int32_t AnsiTextLength(std::string_view Text) { return static_cast<int32_t>(Text.size()); }
int32_t TextByteSize(std::u16string_view Text) { return static_cast<int32_t>(Text.size()) * 2; }

int32_t LengthWithoutTrailingBlanks(std::u16string_view Text) {
  return BufferLengthWithoutTrailingBlanks(Text.data(), static_cast<int32_t>(Text.size()));
}

// Only the space character is dropped, not tabs or line breaks. With a Count of zero or less the
// buffer is not read.
int32_t BufferLengthWithoutTrailingBlanks(const char16_t* Buffer, int32_t Count) {
  while (Count > 0 && Buffer[Count - 1] == u' ') --Count;
  return Count < 0 ? 0 : Count;
}

int32_t AnsiLengthWithoutTrailingBlanks(const char* Buffer, int32_t Count) {
  while (Count > 0 && Buffer[Count - 1] == ' ') --Count;
  return Count < 0 ? 0 : Count;
}

std::u16string RightText(std::u16string_view Text, int32_t N) {
  if (N <= 0) return {};
  // Returning here also keeps the unsigned subtraction below from wrapping around.
  if (static_cast<size_t>(N) >= Text.size()) return std::u16string(Text);
  return std::u16string(Text.substr(Text.size() - static_cast<size_t>(N)));
}

std::u16string TrimLeftChar(std::u16string_view Text, char16_t Ch) {
  const size_t Pos = Text.find_first_not_of(Ch);
  return Pos == std::u16string_view::npos ? std::u16string() : std::u16string(Text.substr(Pos));
}

std::u16string TrimRightChar(std::u16string_view Text, char16_t Ch) {
  const size_t Pos = Text.find_last_not_of(Ch);
  return Pos == std::u16string_view::npos ? std::u16string() : std::u16string(Text.substr(0, Pos + 1));
}

std::u16string TrimChar(std::u16string_view Text, char16_t Ch) { return TrimRightChar(TrimLeftChar(Text, Ch), Ch); }

std::u16string TrimLeftText(std::u16string_view Text, std::u16string_view Sub) {
  // An empty Sub would match forever without shortening the text, so it is ruled out first.
  if (Sub.empty()) return std::u16string(Text);
  while (Text.size() >= Sub.size() && Text.substr(0, Sub.size()) == Sub) Text.remove_prefix(Sub.size());
  return std::u16string(Text);
}

std::u16string TrimRightText(std::u16string_view Text, std::u16string_view Sub) {
  if (Sub.empty()) return std::u16string(Text);
  while (Text.size() >= Sub.size() && Text.substr(Text.size() - Sub.size()) == Sub) Text.remove_suffix(Sub.size());
  return std::u16string(Text);
}

std::u16string TrimText(std::u16string_view Text, std::u16string_view Sub) {
  return TrimRightText(TrimLeftText(Text, Sub), Sub);
}

// Blanks go first, then whole CR LF pairs. Blanks uncovered by removing a pair stay, and so does a
// single line feed.
std::u16string TrimBlanks(std::u16string_view Text) { return TrimText(TrimChar(Text, u' '), u"\r\n"); }

// The last character is kept even if it is a zero, so "000" becomes "0".
std::u16string StripLeadingZeros(std::u16string_view Text) {
  size_t Pos = 0;
  while (Pos + 1 < Text.size() && Text[Pos] == u'0') ++Pos;
  return std::u16string(Text.substr(Pos));
}

// Pads but does not cut: "7" at width 3 becomes "007", while "1234" comes back whole.
std::u16string ZeroPadText(std::u16string_view Text, int32_t Width) {
  std::u16string Result;
  if (Width > static_cast<int32_t>(Text.size())) Result.assign(static_cast<size_t>(Width) - Text.size(), u'0');
  Result += Text;
  return Result;
}

// Unlike ZeroPadText, this cuts a text that is too long and keeps its start: "12345" at width 3
// gives "123".
std::u16string PadLeftOrCut(std::u16string_view Text, int32_t Width, char16_t Ch) {
  if (Width <= 0) return {};
  if (static_cast<size_t>(Width) <= Text.size()) return std::u16string(Text.substr(0, static_cast<size_t>(Width)));
  std::u16string Result(static_cast<size_t>(Width) - Text.size(), Ch);
  Result += Text;
  return Result;
}

std::u16string RepeatText(std::u16string_view Text, int32_t N) {
  std::u16string Result;
  if (N <= 0) return Result;
  Result.reserve(Text.size() * static_cast<size_t>(N));
  for (int32_t i = 0; i < N; ++i) Result += Text;
  return Result;
}

// Matches do not overlap, as the search goes on after each one: "aa" occurs once in "aaa". The
// test for an empty Sub is needed because the search would then never advance.
int32_t CountTextOccurrences(std::u16string_view Sub, std::u16string_view Text) {
  if (Sub.empty()) return 0;
  int32_t Count = 0;
  for (size_t Pos = Text.find(Sub); Pos != std::u16string_view::npos; Pos = Text.find(Sub, Pos + Sub.size()))
    ++Count;
  return Count;
}

// Takes the first piece off Text and shortens Text itself: "a,b,c" returns "a" and leaves "b,c".
// With no separator, or an empty one, the whole text is returned and Text is left empty.
std::u16string SplitFirst(std::u16string& Text, std::u16string_view Separator) {
  const size_t Pos = Separator.empty() ? std::u16string::npos : Text.find(Separator);
  std::u16string Result;
  if (Pos == std::u16string::npos) {
    Result.swap(Text);
    Text.clear();
  } else {
    Result = Text.substr(0, Pos);
    Text.erase(0, Pos + Separator.size());
  }
  return Result;
}

namespace {
bool MatchAt(std::u16string_view Text, size_t Pos, std::u16string_view Old, bool IgnoreCase) {
  if (Pos + Old.size() > Text.size()) return false;
  for (size_t i = 0; i < Old.size(); ++i) {
    const char16_t A = Text[Pos + i], B = Old[i];
    // Case is folded one character at a time, so a match has the same length as Old, which the
    // caller relies on to step past it.
    if (A != B && !(IgnoreCase && PlainUpperChar(A) == PlainUpperChar(B))) return false;
  }
  return true;
}
}  // namespace

std::u16string ReplaceAllText(std::u16string_view Text, std::u16string_view Old, std::u16string_view New,
                              bool IgnoreCase) {
  // An empty Old would match at each place without moving on, and the loop below would not end.
  if (Old.empty()) return std::u16string(Text);
  std::u16string Result;
  Result.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    if (MatchAt(Text, i, Old, IgnoreCase)) {
      // The inserted text is not searched again, so New may contain Old: replacing a by aa in
      // "aba" gives "aabaa".
      Result += New;
      i += Old.size();
    } else {
      Result += Text[i++];
    }
  }
  return Result;
}

// Only the length of Old matters; its characters are not compared. In "abcdef", a two-character
// Old at position 3 with New "Z" gives "abZef". Position may be one past the end, which appends
// New, and any other position outside the text returns it unchanged.
std::u16string ReplaceTextAt(std::u16string_view Text, std::u16string_view Old, int32_t Position,
                             std::u16string_view New) {
  if (Position < 1 || static_cast<size_t>(Position) > Text.size() + 1) return std::u16string(Text);
  const size_t Start = static_cast<size_t>(Position) - 1;
  const size_t Count = std::min(Old.size(), Text.size() - Start);
  std::u16string Result(Text.substr(0, Start));
  Result += New;
  Result += Text.substr(Start + Count);
  return Result;
}

void AppendWithSeparator(std::u16string_view Text, TVODStringBuilder& Builder, std::u16string_view Separator) {
  // The test looks at the builder, not at the number of calls, so empty pieces at the start leave
  // no separator behind.
  if (Builder.Length() > 0) Builder.Append(Separator);
  Builder.Append(Text);
}

std::u16string CapitalizeWords(std::u16string_view Text) {
  std::u16string Result(Text);
  for (size_t i = 0; i < Result.size(); ++i)
    if (i == 0 || WordSeparatorChars().CharInSet(Text[i - 1])) Result[i] = PlainUpperChar(Result[i]);
  return Result;
}

std::u16string UpperCaseNoLocale(std::u16string_view Text) { return UpperCaseText(0, Text); }

std::u16string JoinLines(const std::vector<std::u16string>& Strings, int32_t Count) {
  // Count may exceed the vector or be negative; it is brought into range before the loop.
  const size_t N = Count < 0 ? 0 : std::min(Strings.size(), static_cast<size_t>(Count));
  std::u16string Result;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) Result += u"\r\n";
    Result += Strings[i];
  }
  return Result;
}

// Copies the text and, once a line is full, breaks it at the latest break character seen. With
// MaxLength 5, a blank as the break character and no Force, "abc def" is full at the e: the blank
// at place 3 is replaced and def moves to the next line.
std::u16string WrapText(std::u16string_view Text, std::u16string_view LineBreak, std::u16string_view BreakChars,
                        int32_t MaxLength, bool Force) {
  TVODStringBuilder Builder;
  int32_t Count = 0;
  int32_t BreakPos = -1;  // place of the break character in the output
  for (char16_t Ch : Text) {
    const int32_t Here = Builder.Length();
    if (Ch == u'\r' || Ch == u'\n')
      Count = 0;
    else if (BreakChars.find(Ch) != std::u16string_view::npos)
      BreakPos = Here;
    // With no break character to use and no Force, the line runs on past MaxLength, so a long word
    // stays whole.
    if (Count < MaxLength || (BreakPos < 0 && !Force)) {
      Builder.Append(Ch);
    } else {
      if (BreakPos >= 0 && BreakPos < Here) {
        Builder.Append(Ch);
        Builder.Remove(BreakPos, 1);
        Builder.Insert(BreakPos, LineBreak);
        // Counts what already stood after the break, excluding the current character, which the
        // increment below adds: in the example 5 - 3 - 1 = 1 for the d, then 2.
        Count = Here - BreakPos - 1;
      } else if (BreakPos == Here) {
        // The break character itself met the limit. Force keeps it in front of the line break;
        // otherwise the line break takes its place.
        if (Force) {
          Builder.Append(Ch);
          Builder.Append(LineBreak);
        } else {
          Builder.Append(LineBreak);
        }
        Count = 0;
      } else {
        Builder.Append(Ch);
        Builder.Append(LineBreak);
        Count = 0;
      }
      // The break has been used up; keeping its place would break the text there a second time.
      BreakPos = -1;
    }
    ++Count;
  }
  return Builder.ToString();
}

std::u16string NewGUIDText() {
  // Each thread has its own generator, seeded once, so calls from different threads need no lock.
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  uint8_t Bytes[16];
  for (int i = 0; i < 16; i += 8) {
    const uint64_t Value = Generator();
    for (int j = 0; j < 8; ++j) Bytes[i + j] = static_cast<uint8_t>(Value >> (8 * j));
  }
  Bytes[6] = static_cast<uint8_t>((Bytes[6] & 0x0F) | 0x40);  // version 4
  Bytes[8] = static_cast<uint8_t>((Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::u16string Result = u"{";
  for (int i = 0; i < 16; ++i) {
    // The dashes give the usual groups of 8, 4, 4, 4 and 12 digits, 38 characters with the braces.
    if (i == 4 || i == 6 || i == 8 || i == 10) Result += u'-';
    Result += ByteToHexText(Bytes[i]);
  }
  Result += u'}';
  return Result;
}

// FF FE is the little-endian UTF-16 mark; the big-endian order FE FF is not recognised.
bool HasUnicodeBOM(const std::vector<uint8_t>& Bytes) {
  return Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE;
}

// Plain ASCII stored as UTF-16 has a zero in one byte of each pair: A is 41 00 or 00 41, depending
// on the byte order.
bool HasZeroByteInFirstTwo(const std::vector<uint8_t>& Bytes) {
  return Bytes.size() >= 2 && (Bytes[0] == 0 || Bytes[1] == 0);
}
