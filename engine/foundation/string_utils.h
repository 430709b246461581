#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The engine's text tools. Texts are UTF-16 with a length and no terminator;
// counts are code units. Positions are 1-based for the free functions and
// 0-based inside TVODStringBuilder.

class TVODMemoryStream;

// A growable UTF-16 buffer through which engine routines build their output.
// It grows in steps (32 characters, or a thirty-second of the text for large
// texts) and never gives memory back unless ShrinkAllowed is set.
// GetChar, SetChar, Insert and Remove do not check positions.
class TVODStringBuilder {
 public:
  explicit TVODStringBuilder(std::u16string_view InitialText = {});

  void Append(std::u16string_view Text);
  void Append(char16_t Ch);
  void Insert(int32_t Position, std::u16string_view Text);
  void Insert(int32_t Position, char16_t Ch);
  void Remove(int32_t Position, int32_t Count);

  char16_t GetChar(int32_t Index) const { return FMemory[Index]; }
  void SetChar(int32_t Index, char16_t Ch) { FMemory[Index] = Ch; }
  std::u16string ToString() const { return std::u16string(FMemory.data(), static_cast<size_t>(FLength)); }

  int32_t Length() const { return FLength; }
  void SetLength(int32_t Value);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t Value);
  bool ShrinkAllowed() const { return FShrinkAllowed; }
  void SetShrinkAllowed(bool Value) { FShrinkAllowed = Value; }

 private:
  void EnsureRoom(int32_t Extra);

  std::vector<char16_t> FMemory;
  int32_t FCapacity = 0;
  bool FShrinkAllowed = false;
  int32_t FLength = 0;
};

// A small list of strings with comma text and name=value access. Names
// compare with SameTextIgnoreCase unless a descendant says otherwise.
class TVODStringsList {
 public:
  TVODStringsList() = default;
  virtual ~TVODStringsList() = default;

  int32_t Count() const { return FCount; }
  const std::u16string& Strings(int32_t Index) const { return FStrings[Index]; }

  void Add(const std::u16string& Text);
  void Delete(int32_t Index);
  bool Remove(const std::u16string& Text);
  int32_t IndexOf(const std::u16string& Text) const;
  void Clear();

  std::u16string GetName(int32_t Index) const { return ExtractName(FStrings[Index]); }
  std::u16string GetValueFromIndex(int32_t Index) const { return ExtractValue(FStrings[Index]); }
  std::u16string GetValue(const std::u16string& Name) const;
  void SetValue(const std::u16string& Name, const std::u16string& Value);

  std::u16string GetText() const;
  std::u16string CommaText() const;
  void SetCommaText(std::u16string_view Value);

  void Assign(const TVODStringsList& Source);
  void Assign(const std::vector<std::u16string>& Source);
  void AssignTo(std::vector<std::u16string>& Dest) const;

  void Save(TVODMemoryStream& Stream) const;
  void Load(TVODMemoryStream& Stream);

 protected:
  virtual int32_t GetGrowCount() const { return 16; }
  virtual bool CompareStrings(const std::u16string& A, const std::u16string& B) const;
  virtual std::u16string QuoteCommaItem(const std::u16string& Item) const;
  virtual std::u16string ExtractName(const std::u16string& Text) const;
  virtual std::u16string ExtractValue(const std::u16string& Text) const;
  virtual void Changed() {}

 private:
  void Reserve(int32_t Capacity);
  void AddWithoutNotice(const std::u16string& Text);

  std::vector<std::u16string> FStrings;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
};

// Fills each "%s" (or "%S") of Template with the next argument; arguments are
// inserted as they stand and never rescanned. A marker without an argument
// is replaced by empty text.
std::u16string FormatEngineText(std::u16string_view Template, const std::vector<std::u16string>& Args);

bool IsValidObjectName(std::u16string_view Name);
bool IsValidUserName(std::u16string_view Name);
std::u16string MakeValidObjectName(std::u16string_view Name);

std::u16string QuoteText(std::u16string_view Text, char16_t QuoteChar);
std::u16string QuoteStringLiteral(std::u16string_view Text);
std::u16string DoubleChar(char16_t Ch, std::u16string_view Text);
std::u16string UndoubleChar(char16_t Ch, std::u16string_view Text);

// Comparisons without a locale, trailing blanks ignored. SameTextIgnoreCase
// is the engine's comparison of every object, user, keyword and option name.
bool SameTextIgnoreCase(std::u16string_view A, std::u16string_view B);
bool SameTextExact(std::u16string_view A, std::u16string_view B);
int32_t CompareTextIgnoreCase(std::u16string_view A, std::u16string_view B);
int32_t CompareTextExact(std::u16string_view A, std::u16string_view B);

std::u16string IntToText(int32_t Value);
std::u16string Int64ToText(int64_t Value);
std::u16string ByteToHexText(uint8_t Value);
std::u16string IntToHexText(int32_t Value);
// Decimal, or hexadecimal after "0x"; EConvertError on anything else.
int32_t TextToInt(std::u16string_view Text);

int32_t TextPos(std::u16string_view Sub, std::u16string_view Text);
int32_t LastTextPos(std::u16string_view Sub, std::u16string_view Text);
int32_t TextLength(std::u16string_view Text);
int32_t UnicodeTextLength(std::u16string_view Text);
int32_t AnsiTextLength(std::string_view Text);
int32_t TextByteSize(std::u16string_view Text);
int32_t LengthWithoutTrailingBlanks(std::u16string_view Text);
int32_t BufferLengthWithoutTrailingBlanks(const char16_t* Buffer, int32_t Count);
int32_t AnsiLengthWithoutTrailingBlanks(const char* Buffer, int32_t Count);
std::u16string RightText(std::u16string_view Text, int32_t N);
std::u16string TrimLeftChar(std::u16string_view Text, char16_t Ch);
std::u16string TrimRightChar(std::u16string_view Text, char16_t Ch);
std::u16string TrimChar(std::u16string_view Text, char16_t Ch);
// An empty Sub leaves the text as it is.
std::u16string TrimLeftText(std::u16string_view Text, std::u16string_view Sub);
std::u16string TrimRightText(std::u16string_view Text, std::u16string_view Sub);
std::u16string TrimText(std::u16string_view Text, std::u16string_view Sub);
std::u16string TrimBlanks(std::u16string_view Text);
std::u16string StripLeadingZeros(std::u16string_view Text);
std::u16string ZeroPadText(std::u16string_view Text, int32_t Width);
std::u16string PadLeftOrCut(std::u16string_view Text, int32_t Width, char16_t Ch);
std::u16string RepeatText(std::u16string_view Text, int32_t N);
int32_t CountTextOccurrences(std::u16string_view Sub, std::u16string_view Text);
std::u16string SplitFirst(std::u16string& Text, std::u16string_view Separator);
std::u16string ReplaceAllText(std::u16string_view Text, std::u16string_view Old, std::u16string_view New,
                              bool IgnoreCase);
std::u16string ReplaceTextAt(std::u16string_view Text, std::u16string_view Old, int32_t Position,
                             std::u16string_view New);
void AppendWithSeparator(std::u16string_view Text, TVODStringBuilder& Builder, std::u16string_view Separator);
std::u16string CapitalizeWords(std::u16string_view Text);
std::u16string UpperCaseNoLocale(std::u16string_view Text);
std::u16string JoinLines(const std::vector<std::u16string>& Strings, int32_t Count);
std::u16string WrapText(std::u16string_view Text, std::u16string_view LineBreak, std::u16string_view BreakChars,
                        int32_t MaxLength, bool Force);
std::u16string NewGUIDText();
bool HasUnicodeBOM(const std::vector<uint8_t>& Bytes);
bool HasZeroByteInFirstTwo(const std::vector<uint8_t>& Bytes);
