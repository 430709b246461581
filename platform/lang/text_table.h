#pragma once

#include <array>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringList>

// Interface languages, numbered as the settings file and the dispatcher
// store them.
enum TLanguage : int { langEnglish = 1, langTraditional = 2, langSimplified = 3 };
constexpr int kLanguageCount = 3;
inline bool IsValidLanguage(int language) { return language >= langEnglish && language <= langSimplified; }

// One form's texts: key -> English, Traditional Chinese, Simplified Chinese.
//
// Keys of the form "Component.Property" ("BitBtnSave.Caption",
// "fmStaff.Caption", "BitBtnSave.Hint") are applied to the form's controls
// by the translation component; keys without a dot are messages and other
// texts fetched by code.
//
// File format (UTF-8), one entry a line:
//   key<TAB>English<TAB>Traditional<TAB>Simplified
// Lines that are empty or begin with "#" are skipped. Inside a text "\t",
// "\n" and "\\" stand for a tab, a line break and a backslash. A missing or
// empty Chinese text falls back to the English one, so a table can grow its
// translations step by step without showing blanks.
class TTextTable {
 public:
  TTextTable() = default;

  // Raises Exception naming the source and line on a malformed line or a
  // key given twice: a broken table must fail loudly at start, not show
  // wrong texts later.
  static TTextTable Parse(const QString& text, const QString& sourceName);
  // Reads a table from a Qt resource (":/...") or a file; raises when the
  // file cannot be read.
  static TTextTable Load(const QString& path);

  // Adds or replaces one entry (tables built in code, and merging).
  void Set(const QString& key, const QString& english, const QString& traditional = {},
           const QString& simplified = {});
  bool Contains(const QString& key) const { return index_.contains(key); }
  // The text in a language (English when that language has none); an empty
  // text when the key is absent.
  QString Text(const QString& key, int language) const;
  // Keys in file order.
  const QStringList& Keys() const { return keys_; }
  int Count() const { return static_cast<int>(keys_.size()); }

 private:
  QStringList keys_;
  QHash<QString, std::array<QString, kLanguageCount>> index_;
};
