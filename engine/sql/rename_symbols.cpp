// Renaming an object inside the stored text of a view, trigger, check or
// routine. The text is rewritten from a fresh parse, where every token still
// stands where it was written: a validated tree has moved conditions,
// expanded stars and added hidden columns, so its order and positions no
// longer follow the text.

#include <algorithm>
#include <vector>

#include "engine/foundation/string_utils.h"
#include "engine/sql/validater.h"

namespace {

struct NamePart {
  size_t Start = 0;  // index in the text
  size_t Length = 0;
  bool Quoted = false;
};

bool IsNameChar(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'_' ||
         C == u'$' || C == u'#' || C == u'@' || C > 127;
}

// The dotted name written at Pos: each part as written, quotes included.
std::vector<NamePart> ReadNameChain(const std::u16string& Text, size_t Pos) {
  std::vector<NamePart> Parts;
  size_t I = Pos;
  for (;;) {
    NamePart P;
    P.Start = I;
    if (I < Text.size() && (Text[I] == u'"' || Text[I] == u'[')) {
      const char16_t Close = Text[I] == u'"' ? u'"' : u']';
      P.Quoted = true;
      ++I;
      while (I < Text.size()) {
        if (Text[I] == Close) {
          if (Close == u'"' && I + 1 < Text.size() && Text[I + 1] == u'"') {
            I += 2;
            continue;
          }
          ++I;
          break;
        }
        ++I;
      }
    } else {
      while (I < Text.size() && IsNameChar(Text[I])) ++I;
    }
    P.Length = I - P.Start;
    if (P.Length == 0) break;
    Parts.push_back(P);
    size_t J = I;
    while (J < Text.size() && Text[J] == u' ') ++J;
    if (J >= Text.size() || Text[J] != u'.') break;
    ++J;
    while (J < Text.size() && Text[J] == u' ') ++J;
    I = J;
  }
  return Parts;
}

bool IsPlainName(const std::u16string& Name) {
  if (Name.empty() || (Name[0] >= u'0' && Name[0] <= u'9')) return false;
  for (char16_t C : Name) {
    if (!IsNameChar(C)) return false;
  }
  return true;
}

std::u16string Unquote(const std::u16string& Text, const NamePart& P) {
  std::u16string Raw = Text.substr(P.Start, P.Length);
  if (!P.Quoted) return Raw;
  Raw = Raw.substr(1, Raw.size() - 2);
  return Raw;
}

struct Edit {
  size_t Start;
  size_t Length;
  std::u16string Text;
};

}  // namespace

void RenameSymbolsInText(TVODCompiledExpr& Expr, TVODTokenType SymbolType, const std::u16string& OldName,
                         const std::u16string& NewName) {
  Expr.RenameSymbols(SymbolType, OldName, NewName);
}

void TVODCompiledExpr::RenameSymbols(TVODTokenType SymbolType, const std::u16string& OldName,
                                     const std::u16string& NewName) {
  // A text that does not compile is not rewritten.
  Compile();
  TVODCompiledExpr& Expr = *this;
  const std::u16string Text = Expr.Expression();
  TVODExprTokenPtr Tree = Expr.ParseTokens();
  std::vector<Edit> Edits;
  auto Replace = [&](const NamePart& P) {
    if (!SameTextIgnoreCase(Unquote(Text, P), OldName)) return;
    const bool Quote = P.Quoted || !IsPlainName(NewName);
    Edits.push_back({P.Start, P.Length, Quote ? QuoteText(NewName, u'"') : NewName});
  };
  auto Visit = [&](auto& Self, const TVODExprToken* T) -> void {
    if (T == nullptr) return;
    Self(Self, T->LeftToken());
    Self(Self, T->RightToken());
    for (int32_t I = 0; I < T->NumArguments(); ++I) Self(Self, T->Argument(I));
    if (T->ExprPos < 1 || static_cast<size_t>(T->ExprPos) > Text.size()) return;
    const std::vector<NamePart> Parts = ReadNameChain(Text, static_cast<size_t>(T->ExprPos - 1));
    if (Parts.empty()) return;
    if (T->TokenType == SymbolType && SameTextIgnoreCase(T->Name, OldName)) Replace(Parts.back());
    // Row columns of a trigger are plain qualified columns until they are
    // validated: OldRow.x and NewRow.x.
    if (SymbolType == ttROWCOLUMNREF && T->TokenType == ttCOLUMNREF && SameTextIgnoreCase(T->Name, OldName) &&
        (SameTextIgnoreCase(T->SourceName, u"OldRow") || SameTextIgnoreCase(T->SourceName, u"NewRow")))
      Replace(Parts.back());
    // A renamed table also renames the qualifiers that name it.
    if (SymbolType == ttTABLEREF && T->TokenType == ttCOLUMNREF && Parts.size() >= 2 &&
        SameTextIgnoreCase(T->SourceName, OldName)) {
      Replace(Parts[Parts.size() - 2]);
    }
  };
  Visit(Visit, Tree.get());
  Tree.reset();
  std::sort(Edits.begin(), Edits.end(), [](const Edit& A, const Edit& B) { return A.Start > B.Start; });
  std::u16string Result = Text;
  size_t Last = std::u16string::npos;
  for (const Edit& E : Edits) {
    if (E.Start == Last) continue;  // the same name reached through two nodes
    Result.replace(E.Start, E.Length, E.Text);
    Last = E.Start;
  }
  // The new text compiles on its next use: a rename is carried into its
  // referrers before the object itself takes the new name, so the name
  // cannot be resolved yet.
  Expr.SetExpression(Result);
}
