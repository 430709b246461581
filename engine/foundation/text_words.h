#pragma once

// Words of text indexes: the word itself, the sorted word list under a
// collation, and the engine's built-in word breaker with its stop words.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TVODWord {
 public:
  explicit TVODWord(std::u16string Value = {}) { SetValue(std::move(Value)); }

  const std::u16string& Value() const { return FValue; }
  // Recomputes both wildcard flags.
  void SetValue(std::u16string Value);
  // A "*" somewhere before the last character.
  bool ContainsWildCard() const { return FContainsWildCard; }
  // The last character is "*".
  bool ContainsEndingWildCard() const { return FContainsEndingWildCard; }

 private:
  std::u16string FValue;
  bool FContainsWildCard = false;
  bool FContainsEndingWildCard = false;
};

using TVODWordsArray = std::vector<std::unique_ptr<TVODWord>>;

// Words sorted ascending under the collation, no two comparing equal. The
// list owns its words.
class TVODWordList {
 public:
  explicit TVODWordList(int32_t Collation);
  virtual ~TVODWordList() = default;

  int32_t Collation() const { return FCollation; }
  int32_t NumWords() const { return static_cast<int32_t>(FWords.size()); }
  // Callers that change the array directly call Sort afterwards.
  TVODWordsArray& Words() { return FWords; }
  const TVODWordsArray& Words() const { return FWords; }

  // Keeps the first of two words that compare equal.
  void Add(const std::u16string& Value);
  void Remove(const std::u16string& Value);
  // A word equal to Value over at most PartialLength characters (0: whole).
  bool Search(const std::u16string& Value, int32_t PartialLength) const;
  // The words of this list that CompareWordList lacks.
  std::unique_ptr<TVODWordList> Difference(const TVODWordList& CompareWordList) const;
  void Sort();
  bool ContainsWildcardWords() const;
  bool ContainsEndingWildcardWords() const;
  std::u16string ConvertToString(std::u16string_view Separator) const;
  void ConvertFromString(const std::u16string& Value, std::u16string_view Separator);

 private:
  // True with the word's index, or false with the insertion point.
  bool Find(std::u16string_view Value, int32_t PartialLength, size_t& Index) const;

  int32_t FCollation;
  TVODWordsArray FWords;
};

// The next index word of Text from the 1-based Position, which moves past
// it; Word is empty when none is left. Words are runs of letters (digits and
// characters beyond Latin-1 are passed over without ending a word) of at
// least 3 letters that are not stop words; with AllowWildcards "*" is part
// of a word and such a word is returned whatever its length.
void GetNextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position, bool AllowWildcards,
                      std::u16string& Word);

// Whether the word compares equal, under the collation, to one of the
// built-in stop words.
bool IsStopWord(int32_t Collation, std::u16string_view Word);
