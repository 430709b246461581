#include "platform/ini/ini_document.h"


namespace {

// Names are ASCII in practice; bytes of other characters compare exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

enum class LineKind { Other, Section, Key };

struct LineView {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name
  std::string_view value;  // key lines only
};

LineView Classify(std::string_view line) {
  LineView v;
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';') return v;
  if (t.front() == '[') {
    t.remove_prefix(1);
    size_t close = t.find(']');
    v.kind = LineKind::Section;
    v.name = TrimBlanks(close == std::string_view::npos ? t : t.substr(0, close));
    return v;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return v;
  v.kind = LineKind::Key;
  v.name = TrimBlanks(t.substr(0, eq));
  v.value = TrimBlanks(t.substr(eq + 1));
  return v;
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  if (text.find("\r\n") != std::string_view::npos) doc.eol_ = "\r\n";
  doc.endsWithEol_ = text.empty() || text.back() == '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    doc.lines_.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return doc;
}

IniDocument::Located IniDocument::Locate(std::string_view section, std::string_view key) const {
  // Names in the file are read without their surrounding blanks, so a name
  // asked for with blanks must lose them too, or it would never be found
  // and every write would add it again.
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  Located at;
  bool inSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    LineView v = Classify(lines_[i]);
    if (v.kind == LineKind::Section) {
      if (inSection) break;  // the first section of that name is the one read
      if (SameName(v.name, section)) {
        inSection = true;
        at.sectionFound = true;
        at.sectionLine = i;
        at.insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (!TrimBlanks(lines_[i]).empty()) at.insertAt = i + 1;
    if (v.kind == LineKind::Key && !at.keyLine && SameName(v.name, key)) at.keyLine = i;
  }
  return at;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  Located at = Locate(section, key);
  if (!at.keyLine) return std::nullopt;
  std::string_view value = Classify(lines_[*at.keyLine]).value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  Located at = Locate(section, key);
  if (at.keyLine) {
    std::string name(Classify(lines_[*at.keyLine]).name);
    lines_[*at.keyLine] = name + "=" + std::string(value);
    return;
  }
  std::string keyLine = std::string(TrimBlanks(key)) + "=" + std::string(value);
  if (at.sectionFound) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at.insertAt), std::move(keyLine));
    return;
  }
  // A last line without its line end gets one before the new section.
  endsWithEol_ = true;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) inside the
  // standard library on a literal added in front of a string.
  std::string sectionLine = "[";
  sectionLine.append(TrimBlanks(section)).append("]");
  lines_.push_back(std::move(sectionLine));
  lines_.push_back(std::move(keyLine));
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    bool last = i + 1 == lines_.size();
    if (!last || endsWithEol_) out += eol_;
  }
  return out;
}

bool IniDocument::IsWritableName(std::string_view section, std::string_view key) {
  auto breaksLine = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  if (TrimBlanks(section).empty() || TrimBlanks(key).empty()) return false;
  if (breaksLine(section) || breaksLine(key)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  if (key.find('=') != std::string_view::npos) return false;
  std::string_view k = TrimBlanks(key);
  return k.front() != '[' && k.front() != ';';
}

bool IniDocument::IsWritableValue(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}
