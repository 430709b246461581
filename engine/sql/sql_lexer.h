#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Token codes of the scanner. Any other code is the single character itself
// ("(", ",", "=", "?" ...). No token has code 2.
inline constexpr char16_t tkEnd = 0;
inline constexpr char16_t tkIdentifier = 1;
inline constexpr char16_t tkString = 3;
inline constexpr char16_t tkQuotedIdentifier = 4;
inline constexpr char16_t tkCharCode = 5;
inline constexpr char16_t tkInteger = 6;
inline constexpr char16_t tkNumber = 7;
inline constexpr char16_t tkBinary = 8;

// The scanner fields the parser saves for one token of look-ahead. All
// positions are 1-based character positions in the text.
struct TVODScanState {
  char16_t Token = tkEnd;
  int32_t Pos = 1;           // next character to scan
  int32_t TokenPos = 1;      // first character of the current token
  int32_t TokenLinePos = 1;  // first character of the line the token starts on
  int32_t TokenLine = 1;
  int32_t Line = 1;          // line of Pos
  int32_t LinePos = 1;       // first character of line Line
};

// Raised by the scanner when the text ends inside a construct (or a quoted
// identifier meets a line break). The token start has already been moved to
// the offending place; the parser reports Expected as a missing character.
struct TVODScanError {
  char16_t Expected;
};

// Turns SQL text into tokens, one at a time, keeping line and column. It
// borrows the text: the owner keeps it alive while the scanner is used.
class TVODSQLLexer {
 public:
  void Reset(std::u16string_view Text);

  // Reads the next token into State().Token and returns it. Throws
  // TVODScanError for an unterminated comment, string, binary literal or
  // quoted identifier.
  char16_t NextToken();

  const TVODScanState& State() const { return FState; }
  void Restore(const TVODScanState& State) { FState = State; }
  std::u16string_view Text() const { return FText; }
  int32_t TextLength() const { return static_cast<int32_t>(FText.size()); }

  // The current token's text: identifiers and numbers as written, strings
  // and quoted identifiers without quotes and with doubled quotes made
  // single, binary literals as their digits.
  std::u16string TokenText() const;
  // The current token exactly as written.
  std::u16string RawTokenText() const;
  // Column of the current token (see the parser's error positions).
  int32_t Column() const;
  bool AtEnd() const { return FState.TokenPos > TextLength(); }

 private:
  bool InText(int32_t Pos) const { return Pos >= 1 && Pos <= TextLength(); }
  char16_t At(int32_t Pos) const { return InText(Pos) ? FText[static_cast<size_t>(Pos - 1)] : u'\0'; }
  // Consumes one character at Pos, counting a line break (CR LF once).
  void ConsumeCounting();
  void StartToken();
  [[noreturn]] void Fail(char16_t Expected, bool MoveToPos);
  void SkipBlanksAndComments();
  void ScanNumberTail();

  std::u16string_view FText;
  TVODScanState FState;
};
