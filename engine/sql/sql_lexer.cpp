#include "engine/sql/sql_lexer.h"

#include "engine/foundation/char_sets.h"
#include "engine/foundation/string_utils.h"

void TVODSQLLexer::Reset(std::u16string_view Text) {
  FText = Text;
  FState = TVODScanState{};
}

void TVODSQLLexer::ConsumeCounting() {
  const char16_t C = At(FState.Pos);
  ++FState.Pos;
  if (C == u'\n' || C == u'\r') {
    if (C == u'\r' && At(FState.Pos) == u'\n' && InText(FState.Pos)) ++FState.Pos;
    ++FState.Line;
    FState.LinePos = FState.Pos;
  }
}

void TVODSQLLexer::StartToken() {
  FState.TokenPos = FState.Pos;
  FState.TokenLinePos = FState.LinePos;
  FState.TokenLine = FState.Line;
}

void TVODSQLLexer::Fail(char16_t Expected, bool MoveToPos) {
  if (MoveToPos) StartToken();
  throw TVODScanError{Expected};
}

void TVODSQLLexer::SkipBlanksAndComments() {
  for (;;) {
    if (!InText(FState.Pos)) return;
    const char16_t C = At(FState.Pos);
    if (IsWhitespaceChar(C)) {
      ConsumeCounting();
    } else if (C == u'-' && At(FState.Pos + 1) == u'-' && InText(FState.Pos + 1)) {
      FState.Pos += 2;
      while (InText(FState.Pos) && !IsLineBreakChar(At(FState.Pos))) ++FState.Pos;
    } else if (C == u'/' && At(FState.Pos + 1) == u'*' && InText(FState.Pos + 1)) {
      FState.Pos += 2;
      for (;;) {
        if (!InText(FState.Pos)) Fail(u'/', true);
        if (At(FState.Pos) == u'*' && At(FState.Pos + 1) == u'/' && InText(FState.Pos + 1)) {
          FState.Pos += 2;
          break;
        }
        ConsumeCounting();
      }
    } else {
      return;
    }
  }
}

void TVODSQLLexer::ScanNumberTail() {
  while (InText(FState.Pos) && IsDigitChar(At(FState.Pos))) ++FState.Pos;
  for (;;) {
    if (!InText(FState.Pos)) return;
    const char16_t C = At(FState.Pos);
    const bool SignAfterExponent = IsSignChar(C) && IsExponentChar(At(FState.Pos - 1));
    if (!(IsDigitChar(C) || C == u'.' || IsExponentChar(C) || SignAfterExponent)) return;
    ++FState.Pos;
    FState.Token = tkNumber;
  }
}

char16_t TVODSQLLexer::NextToken() {
  if (!InText(FState.Pos)) {
    StartToken();
    return FState.Token = tkEnd;
  }
  SkipBlanksAndComments();
  StartToken();
  if (!InText(FState.Pos)) return FState.Token = tkEnd;

  const char16_t C = At(FState.Pos);
  if (IsIdentStartChar(C)) {
    if ((C == u'X' || C == u'x') && At(FState.Pos + 1) == u'\'' && InText(FState.Pos + 1)) {
      ++FState.Pos;
      StartToken();  // a binary literal starts at its quote
      ++FState.Pos;
      while (InText(FState.Pos) && At(FState.Pos) != u'\'') ConsumeCounting();
      if (!InText(FState.Pos)) Fail(u'\'', true);
      ++FState.Pos;
      return FState.Token = tkBinary;
    }
    ++FState.Pos;
    while (InText(FState.Pos) && IsIdentStartOrDigitChar(At(FState.Pos))) ++FState.Pos;
    return FState.Token = tkIdentifier;
  }
  if (C == u'#') {
    ++FState.Pos;
    while (InText(FState.Pos) && IsDigitChar(At(FState.Pos))) ++FState.Pos;
    return FState.Token = tkCharCode;
  }
  if (C == u'\'') {
    ++FState.Pos;
    for (;;) {
      if (!InText(FState.Pos)) Fail(u'\'', true);
      if (At(FState.Pos) == u'\'') {
        if (InText(FState.Pos + 1) && At(FState.Pos + 1) == u'\'') {
          FState.Pos += 2;
          continue;
        }
        ++FState.Pos;
        return FState.Token = tkString;
      }
      ConsumeCounting();
    }
  }
  if (C == u'"') {
    ++FState.Pos;
    for (;;) {
      if (!InText(FState.Pos) || IsLineBreakChar(At(FState.Pos))) Fail(u'"', true);
      if (At(FState.Pos) == u'"') {
        if (InText(FState.Pos + 1) && At(FState.Pos + 1) == u'"') {
          FState.Pos += 2;
          continue;
        }
        ++FState.Pos;
        return FState.Token = tkQuotedIdentifier;
      }
      ++FState.Pos;
    }
  }
  if (IsDigitChar(C)) {
    FState.Token = tkInteger;
    ScanNumberTail();
    return FState.Token;
  }
  if (C == u'.' && InText(FState.Pos + 1) && IsDigitChar(At(FState.Pos + 1))) {
    ++FState.Pos;
    ScanNumberTail();
    return FState.Token = tkNumber;
  }
  ++FState.Pos;
  return FState.Token = C;
}

std::u16string TVODSQLLexer::RawTokenText() const {
  if (FState.TokenPos > TextLength() || FState.Pos <= FState.TokenPos) return {};
  const int32_t End = FState.Pos > TextLength() + 1 ? TextLength() + 1 : FState.Pos;
  return std::u16string(FText.substr(static_cast<size_t>(FState.TokenPos - 1), static_cast<size_t>(End - FState.TokenPos)));
}

std::u16string TVODSQLLexer::TokenText() const {
  const std::u16string Raw = RawTokenText();
  switch (FState.Token) {
    case tkEnd:
      return {};
    case tkString:
      return Raw.size() >= 2 ? UndoubleChar(u'\'', Raw.substr(1, Raw.size() - 2)) : std::u16string();
    case tkQuotedIdentifier:
      return Raw.size() >= 2 ? UndoubleChar(u'"', UndoubleChar(u'\'', Raw.substr(1, Raw.size() - 2))) : std::u16string();
    case tkBinary:
      return Raw.size() >= 2 ? Raw.substr(1, Raw.size() - 2) : std::u16string();
    default:
      return Raw;
  }
}

int32_t TVODSQLLexer::Column() const {
  if (FState.TokenPos <= TextLength()) return FState.TokenPos - FState.TokenLinePos + 1;
  if (FState.TokenLinePos > TextLength()) return 1;
  return TextLength() - FState.TokenLinePos + 1;
}
