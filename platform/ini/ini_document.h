#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of one settings file held as its lines, so that changing a key
// rewrites that one line and leaves every other line (comments, blank
// lines, keys nobody here knows) exactly as the user left it.
//
// The text is UTF-8 and handled as bytes, so that lines in another
// encoding survive a rewrite untouched. Sections and keys are matched
// without regard to the case of ASCII letters; when a name occurs twice,
// the first occurrence wins, as it does for every other reader of such
// files. Blanks and tabs around a name count neither in the file nor in
// the name asked for, and a name is written without them. Lines before the
// first section belong to no section and are never matched.
class IniDocument {
 public:
  IniDocument() = default;

  // Takes the text as it stood in the file (without any byte-order mark).
  // Lines may end in CR LF or LF; a rewrite keeps the style it found.
  static IniDocument Parse(std::string_view text);

  // The value of the key: blanks and tabs around it removed, and one pair
  // of matching enclosing quotes (' or ") removed. Absent when the section
  // or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Sets the key, adding the section at the end and the key after the last
  // non-blank line of its section when they are missing. An existing key
  // keeps its spelling and its place.
  // REQUIRES: IsWritableName(section, key) and IsWritableValue(value).
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::string Serialize() const;

  // A name or value that would change the structure of the file when
  // written (a line break, "]" in a section name, "=" in a key, an empty
  // name) cannot be stored; writers refuse it.
  static bool IsWritableName(std::string_view section, std::string_view key);
  static bool IsWritableValue(std::string_view value);

 private:
  struct Located {
    bool sectionFound = false;
    size_t sectionLine = 0;  // the header line
    size_t insertAt = 0;     // after the section's last non-blank line
    std::optional<size_t> keyLine;
  };
  Located Locate(std::string_view section, std::string_view key) const;

  std::vector<std::string> lines_;
  std::string eol_ = "\n";
  bool endsWithEol_ = true;
};
