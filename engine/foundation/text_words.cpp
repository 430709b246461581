/*
 * Keeps words in a list sorted under one collation and picks the words worth indexing out of
 * running text. Adding, removing and searching in the list all go through one bisection, so they
 * depend on the words staying in the order of that collation. Independently of the list,
 * GetNextIndexWord walks a text from a position the caller holds and uses the stop word table to
 * pass over words too common to index.
 */
#include "engine/foundation/text_words.h"

#include <algorithm>
#include <array>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/string_utils.h"

// Recomputes both flags from scratch. A star in the last place sets only the ending flag, a star
// elsewhere only the other one: "ab*" is ending, "a*b" is not, and "a*b*" sets both.
void TVODWord::SetValue(std::u16string Value) {
  FValue = std::move(Value);
  FContainsWildCard = false;
  FContainsEndingWildCard = false;
  for (size_t I = 0; I < FValue.size(); ++I) {
    if (FValue[I] != u'*') continue;
    if (I + 1 == FValue.size()) FContainsEndingWildCard = true;
    else FContainsWildCard = true;
  }
}

TVODWordList::TVODWordList(int32_t Collation) : FCollation(Collation) { FWords.reserve(64); }

// Bisects the half-open range from Low to High. On a miss Index is the place where Value belongs:
// with A, C, E and the value D, Mid 1 moves Low to 2, Mid 2 moves High to 2, and D goes to index
// 2. If several words compare equal, Index is the one met first by the bisection, not necessarily
// the first in the list.
bool TVODWordList::Find(std::u16string_view Value, int32_t PartialLength, size_t& Index) const {
  size_t Low = 0;
  size_t High = FWords.size();
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    const int32_t Order = CompareTextCollated(FCollation, FWords[Mid]->Value(), Value, PartialLength, false);
    if (Order == 0) {
      Index = Mid;
      return true;
    }
    if (Order < 0) Low = Mid + 1;
    else High = Mid;
  }
  Index = Low;
  return false;
}

// A word that compares equal to a stored one is ignored, so the earlier spelling stays.
void TVODWordList::Add(const std::u16string& Value) {
  size_t Index;
  if (Find(Value, 0, Index)) return;
  // Grows by 64 places at a time. Index is a number and not an iterator, so it survives the
  // reallocation.
  if (FWords.size() == FWords.capacity()) FWords.reserve(FWords.size() + 64);
  FWords.insert(FWords.begin() + static_cast<std::ptrdiff_t>(Index), std::make_unique<TVODWord>(Value));
}

void TVODWordList::Remove(const std::u16string& Value) {
  size_t Index;
  if (Find(Value, 0, Index)) FWords.erase(FWords.begin() + static_cast<std::ptrdiff_t>(Index));
}

bool TVODWordList::Search(const std::u16string& Value, int32_t PartialLength) const {
  size_t Index;
  return Find(Value, PartialLength, Index);
}

// One-sided: words found only in CompareWordList are not reported. The lookup uses the collation
// of CompareWordList, the result that of this list.
std::unique_ptr<TVODWordList> TVODWordList::Difference(const TVODWordList& CompareWordList) const {
  auto Result = std::make_unique<TVODWordList>(FCollation);
  for (const auto& Word : FWords)
    if (!CompareWordList.Search(Word->Value(), 0)) Result->Add(Word->Value());
  return Result;
}

// Restores the order that Find relies on, with the same comparison; words that compare equal are
// not merged.
void TVODWordList::Sort() {
  const int32_t Collation = FCollation;
  std::sort(FWords.begin(), FWords.end(), [Collation](const auto& A, const auto& B) {
    return CompareTextCollated(Collation, A->Value(), B->Value(), 0, false) < 0;
  });
}

bool TVODWordList::ContainsWildcardWords() const {
  return std::any_of(FWords.begin(), FWords.end(), [](const auto& W) { return W->ContainsWildCard(); });
}

bool TVODWordList::ContainsEndingWildcardWords() const {
  return std::any_of(FWords.begin(), FWords.end(), [](const auto& W) { return W->ContainsEndingWildCard(); });
}

std::u16string TVODWordList::ConvertToString(std::u16string_view Separator) const {
  std::u16string Result;
  for (size_t I = 0; I < FWords.size(); ++I) {
    if (I > 0) Result.append(Separator);
    Result.append(FWords[I]->Value());
  }
  return Result;
}

// Adds to the words already present. Order and duplicates of the text are lost: "b,a,b" split at
// commas into an empty list leaves a and b. The loop ends because SplitFirst shortens Rest and
// empties it once no separator is left.
void TVODWordList::ConvertFromString(const std::u16string& Value, std::u16string_view Separator) {
  std::u16string Rest = Value;
  while (!Rest.empty()) Add(SplitFirst(Rest, Separator));
}

namespace {

// Held in this sorted order and searched by bisection.
constexpr std::array<std::u16string_view, 144> StopWords = {
    u"ABOUT",     u"ABOVE",     u"AFAIK",     u"ALL",         u"ALONG",     u"ALSO",      u"ALTHOUGH",
    u"AND",       u"ARE",       u"ARENT",     u"BECAUSE",     u"BEEN",      u"BTW",       u"BUT",
    u"CAN",       u"CANNOT",    u"CANT",      u"COULD",       u"COULDNT",   u"DID",       u"DIDNT",
    u"DOES",      u"DOESNT",    u"DUH",       u"EITHER",      u"ETC",       u"EVEN",      u"EVER",
    u"FOR",       u"FROM",      u"FURTHERMORE", u"FYI",       u"GET",       u"GETS",      u"GOT",
    u"GOTTEN",    u"HAD",       u"HADNT",     u"HARDLY",      u"HAS",       u"HASNT",     u"HAVING",
    u"HENCE",     u"HER",       u"HERE",      u"HEREBY",      u"HEREIN",    u"HEREOF",    u"HEREON",
    u"HERETO",    u"HEREWITH",  u"HERS",      u"HIM",         u"HIS",       u"HOW",       u"HOWEVER",
    u"IMHO",      u"IMO",       u"INTO",      u"ISNT",        u"ITS",       u"LOL",       u"MINE",
    u"NOR",       u"NOT",       u"ONTO",      u"OTHER",       u"OTOH",      u"OUR",       u"OURS",
    u"OUT",       u"OVER",      u"REALLY",    u"ROTFL",       u"SAID",      u"SAME",      u"SHE",
    u"SHOULD",    u"SHOULDNT",  u"SINCE",     u"SOMEWHAT",    u"SUCH",      u"THAN",      u"THAT",
    u"THATLL",    u"THATS",     u"THE",       u"THEIR",       u"THEIRS",    u"THEM",      u"THEN",
    u"THERE",     u"THEREBY",   u"THEREFORE", u"THEREFROM",   u"THEREIN",   u"THEREOF",   u"THEREON",
    u"THERETO",   u"THEREWITH", u"THESE",     u"THEY",        u"THEYLL",    u"THEYRE",    u"THIS",
    u"THOSE",     u"THROUGH",   u"THROUGHOUT", u"THUS",       u"TIA",       u"TOO",       u"UNDER",
    u"UNTIL",     u"UNTO",      u"UPON",      u"VERY",        u"WAS",       u"WASNT",     u"WERE",
    u"WERENT",    u"WHAT",      u"WHEN",      u"WHERE",       u"WHEREBY",   u"WHEREIN",   u"WHETHER",
    u"WHICH",     u"WHILE",     u"WHO",       u"WHOM",        u"WHOS",      u"WHOSE",     u"WHY",
    u"WITH",      u"WITHIN",    u"WITHOUT",   u"WONT",        u"WOULD",     u"WOULDNT",   u"YOU",
    u"YOULL",     u"YOUR",      u"YOURE",     u"YOURS"};

}  // namespace

// Takes at most 8 comparisons for the 144 entries. The table is in upper case, so a word in lower
// case is found only if Collation ranks it equal to its upper-case form, and the table order must
// agree with that collation.
bool IsStopWord(int32_t Collation, std::u16string_view Word) {
  size_t Low = 0;
  size_t High = StopWords.size();
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    const int32_t Order = CompareTextCollated(Collation, StopWords[Mid], Word, 0, false);
    if (Order == 0) return true;
    if (Order < 0) Low = Mid + 1;
    else High = Mid;
  }
  return false;
}

// Position is 1-based and moves on with each call; callers repeat the call until Word comes back
// empty. With blanks as separators and a collation that ignores case, "of the cat" skips "of" as
// too short and "the" as a stop word, then returns "cat" with Position at 11.
void GetNextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position, bool AllowWildcards,
                      std::u16string& Word) {
  Word.clear();
  const int32_t Length = static_cast<int32_t>(Text.size());
  if (Position < 1) Position = 1;
  while (Position <= Length) {
    std::u16string Candidate;
    bool MetWildcard = false;
    while (Position <= Length) {
      const char16_t C = Text[static_cast<size_t>(Position - 1)];
      // Advancing before the tests leaves Position behind the separator that ends a word, and
      // guarantees progress when no word was collected.
      ++Position;
      // The star is tested first, so no character set can turn it into a separator here. A
      // character that is neither separator nor letter is dropped without ending the word, so its
      // two halves join.
      if (AllowWildcards && C == u'*') {
        Candidate.push_back(C);
        MetWildcard = true;
      } else if (WordSeparatorChars().CharInSet(C)) {
        break;
      } else if (LetterChars().CharInSet(C)) {
        Candidate.push_back(C);
      }
    }
    if (Candidate.empty()) continue;
    // A wildcard word skips both tests, so even "a*" is returned. The length test comes first and
    // spares the table search; no stop word is shorter than three letters.
    if (MetWildcard || (Candidate.size() >= 3 && !IsStopWord(Collation, Candidate))) {
      Word = std::move(Candidate);
      return;
    }
  }
}
