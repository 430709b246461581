#pragma once

// The engine's pattern matchers: the collation-aware one behind LIKE and
// CONTAINS wildcard words, the simple "*" matcher for file masks and address
// lists, and the two helpers that turn "prefix then wildcards" into an index
// prefix search. Both matchers run in place with a single resume point, no
// recursion. A character argument of 0 means "none".

#include <cstdint>
#include <string>
#include <string_view>

// LIKE passes "_", "%" and the statement's escape character; CONTAINS passes
// 0, 0 and "*". Case and accent rules come from the collation alone. An
// empty pattern matches nothing; a pattern that ends in its escape character
// matches nothing.
bool MatchLikePattern(int32_t Collation, std::u16string_view Text, std::u16string_view Pattern, char16_t Escape,
                      char16_t OneWildcard, char16_t ManyWildcard);

// "*" is the only wildcard; characters compare one at a time, exactly or
// ignoring case without a locale. An empty pattern matches nothing.
bool MatchWildcards(std::u16string_view Text, std::u16string_view Pattern, char16_t Escape, bool CaseSensitive);

// True exactly when the pattern is a literal prefix (escapes allowed)
// followed by one or more unescaped Wildcard characters, so that
// RemoveTrailingWildcards leaves a plain literal prefix.
bool EndsWithUnescapedChar(std::u16string_view Pattern, char16_t Wildcard, char16_t Escape);

// Cuts a "literal prefix + trailing wildcards" pattern to its prefix with
// the escapes taken out, and returns the new length; 0 with the pattern
// unchanged when it does not end in Wildcard.
int32_t RemoveTrailingWildcards(std::u16string& Pattern, char16_t Wildcard, char16_t Escape);
