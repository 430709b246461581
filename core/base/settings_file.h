#pragma once

#include <QString>

// The program's only access to its settings file: one key of one file at a
// time. Callers set Section and Entry before every read or write (the
// previous caller may have left others); every read goes to the file.
//
// Reads give the key's value, or DefaultText when the file, section or key
// is missing, cut to 255 characters; with an empty Section, Entry or
// FileName a read gives empty text and a write does nothing. A write that
// fails (a read-only file, a text longer than 255 characters, a line break
// in it) leaves the file and Text as they were.
class TProInifile {
 public:
  TProInifile() = default;

  const QString& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const QString& value);
  const QString& Entry() const { return FEntry; }
  void SetEntry(const QString& value);
  // A path as given: a bare name is taken in the current folder.
  const QString& FileName() const { return FFileName; }
  void SetFileName(const QString& value);
  const QString& Section() const { return FSection; }
  void SetSection(const QString& value);

  // Reads the key; the answer is also kept as the last text.
  QString Text();
  void SetText(const QString& value);

  // The text as a whole number; a text that is no number counts 1 when it
  // reads as true (State), else 0. Written as decimal text.
  int Value();
  void SetValue(int value);

  // True for "TRUE" or "YES" in any case and for exactly "1". Written as
  // "True" or "False".
  bool State();
  void SetState(bool value);

  // The last text read or successfully written.
  const QString& LastText() const { return FText; }

 private:
  bool Addressed() const { return !FSection.isEmpty() && !FEntry.isEmpty() && !FFileName.isEmpty(); }

  QString FDefaultText;
  QString FEntry;
  QString FFileName = QStringLiteral("WIN.INI");
  QString FSection;
  QString FText;
};
