#include "engine/foundation/like_match.h"

#include "engine/foundation/collation.h"
#include "engine/foundation/string_utils.h"

namespace {

bool IsMarker(char16_t C, char16_t Marker) { return Marker != 0 && C == Marker; }

// The collated comparison of a run of text with a run of the pattern; the
// plain collation is taken directly, since LIKE runs this for every row.
int32_t CompareRun(int32_t Collation, const char16_t* A, int32_t CountA, const char16_t* B, int32_t CountB,
                   int32_t CompareLength) {
  if (Collation == 0 && CompareLength == 0) {
    // CompareBufferPlain without case folding, in line: blanks at the end
    // of either side do not count, then code units and lengths decide.
    while (CountA > 0 && A[CountA - 1] == u' ') --CountA;
    while (CountB > 0 && B[CountB - 1] == u' ') --CountB;
    const int32_t N = CountA < CountB ? CountA : CountB;
    for (int32_t I = 0; I < N; ++I) {
      if (A[I] != B[I]) return A[I] < B[I] ? -1 : 1;
    }
    return CountA < CountB ? -1 : (CountA > CountB ? 1 : 0);
  }
  if (Collation == 0) return CompareBufferPlain(A, CountA, B, CountB, CompareLength, false);
  return CompareBufferCollated(Collation, A, CountA, B, CountB, CompareLength, false);
}

}  // namespace

bool MatchLikePattern(int32_t Collation, std::u16string_view Text, std::u16string_view Pattern, char16_t Escape,
                      char16_t OneWildcard, char16_t ManyWildcard) {
  const size_t TextLen = Text.size();
  const size_t PatLen = Pattern.size();
  size_t S = 0;
  size_t P = 0;
  bool HasResume = false;
  size_t ResumeS = 0;
  size_t ResumeP = 0;
  for (;;) {
    bool Failed = false;
    while (P < PatLen && !Failed) {
      const char16_t C = Pattern[P];
      const bool Last = P + 1 == PatLen;
      if (Last && IsMarker(C, ManyWildcard)) return true;
      if (Last && IsMarker(C, OneWildcard) && S < TextLen) {
        ++S;
        if (S == TextLen) return true;
        Failed = true;
      } else if (S >= TextLen) {
        Failed = true;
      } else if (IsMarker(C, Escape)) {
        // An escape with nothing after it escapes nothing; the pattern is
        // malformed and matches no text (rather than spinning on it).
        if (Last) return false;
        if (CompareRun(Collation, Text.data() + S, 1, Pattern.data() + P + 1, 1, 1) != 0) {
          Failed = true;
        } else {
          S += 1;
          P += 2;
          if (S == TextLen && P == PatLen) return true;
        }
      } else if (IsMarker(C, ManyWildcard)) {
        HasResume = true;
        ResumeS = S + 1;
        ResumeP = P;
        ++P;
      } else if (IsMarker(C, OneWildcard)) {
        ++S;
        ++P;
      } else {
        size_t RunEnd = P + 1;
        while (RunEnd < PatLen && !IsMarker(Pattern[RunEnd], Escape) && !IsMarker(Pattern[RunEnd], ManyWildcard) &&
               !IsMarker(Pattern[RunEnd], OneWildcard))
          ++RunEnd;
        const size_t RunLen = RunEnd - P;
        const size_t TextCount = std::min(RunLen, TextLen - S);
        if (CompareRun(Collation, Text.data() + S, static_cast<int32_t>(TextCount), Pattern.data() + P,
                       static_cast<int32_t>(RunLen), 0) != 0) {
          Failed = true;
        } else {
          S += TextCount;
          P = RunEnd;
          if (S == TextLen && P == PatLen) return true;
        }
      }
    }
    // The pattern ran out with text left, or this attempt failed.
    if (!HasResume) return false;
    HasResume = false;
    S = ResumeS;
    P = ResumeP;
  }
}

bool MatchWildcards(std::u16string_view Text, std::u16string_view Pattern, char16_t Escape, bool CaseSensitive) {
  auto Same = [CaseSensitive](char16_t A, char16_t B) {
    // Equal units compare equal either way; only others need the text
    // comparison (a folder listing matched every unit of every name so).
    if (A == B) return true;
    const std::u16string_view X(&A, 1), Y(&B, 1);
    return (CaseSensitive ? CompareTextExact(X, Y) : CompareTextIgnoreCase(X, Y)) == 0;
  };
  const size_t TextLen = Text.size();
  const size_t PatLen = Pattern.size();
  size_t I = 0;
  size_t J = 0;
  bool HasResume = false;
  size_t ResumeI = 0;
  size_t ResumeJ = 0;
  for (;;) {
    bool Failed = false;
    while (J < PatLen && !Failed) {
      const char16_t C = Pattern[J];
      if (J + 1 == PatLen && C == u'*') return true;
      if (I >= TextLen) {
        Failed = true;
      } else if (IsMarker(C, Escape) && J + 1 < PatLen) {
        if (Text[I] != Pattern[J + 1]) {
          Failed = true;
        } else {
          I += 1;
          J += 2;
          if (I >= TextLen && J >= PatLen) return true;
        }
      } else if (C == u'*') {
        HasResume = true;
        ResumeI = I + 1;
        ResumeJ = J;
        ++J;
      } else if (!Same(Text[I], C)) {
        Failed = true;
      } else {
        ++I;
        ++J;
        if (I >= TextLen && J >= PatLen) return true;
      }
    }
    if (!HasResume) return false;
    HasResume = false;
    I = ResumeI;
    J = ResumeJ;
  }
}

namespace {

// Reads the pattern from the left as LIKE does: an escape makes the next
// character a literal. Reports whether the pattern ends in a run of
// unescaped wildcards and whether another one stands before that run.
struct PrefixScan {
  bool WildcardInPrefix = false;
  bool EndsInWildcard = false;
};

PrefixScan ScanPrefix(std::u16string_view Pattern, char16_t Wildcard, char16_t Escape) {
  PrefixScan Result;
  size_t I = 0;
  size_t TrailingRun = 0;
  while (I < Pattern.size()) {
    const char16_t C = Pattern[I];
    if (IsMarker(C, Escape) && I + 1 < Pattern.size()) {
      if (TrailingRun > 0) Result.WildcardInPrefix = true;
      TrailingRun = 0;
      I += 2;
    } else if (C == Wildcard) {
      ++TrailingRun;
      ++I;
    } else {
      if (TrailingRun > 0) Result.WildcardInPrefix = true;
      TrailingRun = 0;
      ++I;
    }
  }
  Result.EndsInWildcard = TrailingRun > 0;
  return Result;
}

}  // namespace

bool EndsWithUnescapedChar(std::u16string_view Pattern, char16_t Wildcard, char16_t Escape) {
  if (Pattern.empty() || Pattern.back() != Wildcard) return false;
  const PrefixScan Scan = ScanPrefix(Pattern, Wildcard, Escape);
  return Scan.EndsInWildcard && !Scan.WildcardInPrefix;
}

int32_t RemoveTrailingWildcards(std::u16string& Pattern, char16_t Wildcard, char16_t Escape) {
  if (Pattern.empty() || Pattern.back() != Wildcard) return 0;
  // Wildcards inside the prefix (which callers rule out first) stay as
  // they are; only the trailing run goes.
  std::u16string Result;
  size_t I = 0;
  std::u16string PendingRun;
  while (I < Pattern.size()) {
    const char16_t C = Pattern[I];
    if (IsMarker(C, Escape) && I + 1 < Pattern.size()) {
      Result += PendingRun;
      PendingRun.clear();
      Result.push_back(Pattern[I + 1]);
      I += 2;
    } else if (C == Wildcard) {
      PendingRun.push_back(C);
      ++I;
    } else {
      Result += PendingRun;
      PendingRun.clear();
      Result.push_back(C);
      ++I;
    }
  }
  Pattern = std::move(Result);
  return static_cast<int32_t>(Pattern.size());
}
