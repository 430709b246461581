/*
 * Walks SQL text from left to right with one scanner, PreprocessSQL, whose mode decides what is
 * copied out and when it stops. Two modes rewrite text up to the end or a terminator; the other
 * two look for the next word or token. The caller's Position is the only state between calls, so
 * passing it back unchanged continues the scan. Statement kinds are found by pulling leading words
 * through that same scanner and comparing them without regard to case. The last two functions join
 * and cut dotted names and don't use the scanner.
 */
#include "engine/foundation/sql_scan.h"

#include <array>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/string_utils.h"

namespace {

enum class ScanMode { Parameter, Statement, Word, Token };

// Skips the quoted text that opens at Index; a doubled quote belongs to the
// text and an unclosed one runs to the end. Returns the index after it.
size_t QuotedEnd(std::u16string_view Text, size_t Index) {
  const char16_t Quote = Text[Index];
  size_t J = Index + 1;
  while (J < Text.size()) {
    if (Text[J] == Quote) {
      // Both quotes of a pair are stepped over together, or the second would be taken as the
      // closing one. In 'a''b' the scan jumps from 2 to 4 and returns 6.
      if (J + 1 < Text.size() && Text[J + 1] == Quote) {
        J += 2;
        continue;
      }
      return J + 1;
    }
    ++J;
  }
  return J;
}

size_t IdentifierEnd(std::u16string_view Text, size_t Index) {
  while (Index < Text.size() && IsIdentStartOrDigitChar(Text[Index])) ++Index;
  return Index;
}

// White space and comments in front of Index; copied when Copy is set.
size_t PassBlanks(std::u16string_view Text, size_t Index, bool Copy, std::u16string& Out) {
  for (;;) {
    const size_t Start = Index;
    if (Index >= Text.size()) return Index;
    const char16_t C = Text[Index];
    if (IsWhitespaceChar(C)) {
      ++Index;
    } else if (C == u'-' && Index + 1 < Text.size() && Text[Index + 1] == u'-') {
      Index += 2;
      while (Index < Text.size() && !IsLineBreakChar(Text[Index])) ++Index;
    } else if (C == u'/' && Index + 1 < Text.size() && Text[Index + 1] == u'*') {
      const size_t Close = Text.find(u"*/", Index + 2);
      Index = Close == std::u16string_view::npos ? Text.size() : Close + 2;
    } else {
      return Index;
    }
    if (Copy) Out.append(Text.substr(Start, Index - Start));
  }
}

void AppendWithoutLineBreaks(std::u16string_view Part, std::u16string& Out) {
  for (char16_t C : Part)
    if (!IsLineBreakChar(C)) Out.push_back(C);
}

}  // namespace

// Result is cleared before Text is read, so Text must not be a view of the same string. Blanks and
// comments go first in each turn and quoted texts next, which keeps a colon or terminator inside
// them from being acted on.
void PreprocessSQL(std::u16string_view Text, int32_t& Position, void* Params, const TVODParamCallback& ParamCallback,
                   bool StatementMode, char16_t Terminator, bool WordMode, bool TokenMode, std::u16string& Result) {
  // If several flags are set, statement mode wins over word mode, and word mode over token mode.
  const ScanMode Mode = StatementMode ? ScanMode::Statement
                        : WordMode    ? ScanMode::Word
                        : TokenMode   ? ScanMode::Token
                                      : ScanMode::Parameter;
  // The copying modes keep blanks, comments and quoted texts as written; the other two drop blanks
  // and comments.
  const bool Copying = Mode == ScanMode::Parameter || Mode == ScanMode::Statement;
  Result.clear();
  Result.reserve(Text.size());
  // Turns the 1-based position into an index; zero or less starts at the beginning.
  size_t I = Position > 0 ? static_cast<size_t>(Position - 1) : 0;
  bool Done = false;
  while (!Done) {
    I = PassBlanks(Text, I, Copying, Result);
    if (I >= Text.size()) break;
    const char16_t C = Text[I];
    // Word mode passes over the whole quoted text and goes on looking, so a keyword inside quotes
    // is not found. Token mode returns it as one token.
    if (C == u'\'' || C == u'"') {
      const size_t End = QuotedEnd(Text, I);
      if (Copying) {
        Result.append(Text.substr(I, End - I));
      } else if (Mode == ScanMode::Token) {
        AppendWithoutLineBreaks(Text.substr(I, End - I), Result);
        Done = true;
      }
      I = End;
    } else if (C == u':') {
      size_t End;
      std::u16string Name;
      if (I + 1 < Text.size() && Text[I + 1] == u'"') {
        // A quoted name ends at the very next double quote; doubling is not recognised here,
        // unlike in QuotedEnd.
        const size_t Close = Text.find(u'"', I + 2);
        const size_t NameEnd = Close == std::u16string_view::npos ? Text.size() : Close;
        Name.assign(Text.substr(I + 2, NameEnd - (I + 2)));
        End = Close == std::u16string_view::npos ? Text.size() : Close + 1;
      } else {
        End = IdentifierEnd(Text, I + 1);
        Name.assign(Text.substr(I + 1, End - (I + 1)));
      }
      if (Mode == ScanMode::Statement) {
        // As written: a quoted name keeps its quotes, so the statement
        // still reads as one marker.
        Result.append(Text.substr(I, End - I));
      } else {
        // The callback runs for each named marker, repeated names included, so its calls follow
        // the order of the markers written here. "a = :id" reports "id" and becomes "a = ?". A
        // colon without a name stays a colon and reports nothing.
        if (Mode == ScanMode::Parameter && !Name.empty() && ParamCallback) ParamCallback(Name, 1, Params);
        Result.push_back(Name.empty() ? u':' : u'?');
      }
      I = End;
    } else if (IsIdentStartOrDigitChar(C)) {
      const size_t End = IdentifierEnd(Text, I);
      Result.append(Text.substr(I, End - I));
      if (!Copying) Done = true;
      I = End;
    } else if (C == Terminator) {
      ++I;
      if (Mode == ScanMode::Parameter) Result.push_back(C);
      if (Mode == ScanMode::Statement) Done = true;
    } else if (C == u'{' || C == u'}') {
      if (Copying) Result.push_back(C);
      ++I;
    } else {
      if (Copying) {
        Result.push_back(C);
      } else if (Mode == ScanMode::Token) {
        if (!IsLineBreakChar(C)) Result.push_back(C);
        Done = true;
      }
      ++I;
    }
  }
  // At the end of the text this is the length plus one, which is how a caller can tell that
  // nothing is left.
  Position = static_cast<int32_t>(I) + 1;
}

void GetNextSQLWord(std::u16string_view Text, int32_t& Position, std::u16string& Word) {
  PreprocessSQL(Text, Position, nullptr, nullptr, false, u';', true, false, Word);
}

// Line breaks inside a quoted token are removed. A ";" or a brace is passed over rather than
// returned.
void ScanRoutineSQL(std::u16string_view Text, int32_t& Position, std::u16string& Token) {
  PreprocessSQL(Text, Position, nullptr, nullptr, false, u';', false, true, Token);
}

// For "a;b" with ";" the first call gives "a" and leaves Position at 3, the second gives "b" and
// leaves it at 4. Comments stay in the statement, so a piece holding nothing but comments is not
// empty.
void ConvertScriptSQL(std::u16string_view Text, int32_t& Position, char16_t Terminator, std::u16string& Statement) {
  PreprocessSQL(Text, Position, nullptr, nullptr, true, Terminator, false, false, Statement);
}

namespace {

// The fifteen object words that DROP, ALTER and RENAME share, in the order
// of their statement kinds.
constexpr std::array<std::u16string_view, 15> ObjectWords = {
    u"DATABASE", u"USER", u"ROLE",  u"JOB",     u"STORE",   u"MODULE",   u"TEXT",     u"WORD",
    u"MIGRATOR", u"TABLE", u"VIEW", u"INDEX", u"TRIGGER", u"FUNCTION", u"PROCEDURE"};

// Each Next moves on for good, so a word needed in more than one comparison must be kept by the
// caller. Past the end it keeps returning empty words. It holds only a view, so the text must
// outlive it.
class WordReader {
 public:
  explicit WordReader(std::u16string_view Text) : FText(Text) {}
  std::u16string Next() {
    std::u16string Word;
    GetNextSQLWord(FText, FPosition, Word);
    return Word;
  }

 private:
  std::u16string_view FText;
  int32_t FPosition = 1;
};

bool Is(const std::u16string& Word, std::u16string_view Keyword) { return SameTextIgnoreCase(Word, Keyword); }

// Adds the word's place in ObjectWords to First, so the enum's DROP, ALTER and RENAME blocks must
// keep that array's order without gaps. VIEW is at 10, and stDropDatabase plus 10 is stDropView.
TVODSQLStatementType ObjectKind(const std::u16string& Word, TVODSQLStatementType First) {
  for (size_t K = 0; K < ObjectWords.size(); ++K)
    if (Is(Word, ObjectWords[K])) return static_cast<TVODSQLStatementType>(First + static_cast<int32_t>(K));
  return stUnknown;
}

// CREATE can't use ObjectKind, because stCreateTextIndex stands between the trigger and function
// kinds and breaks the shared order. Only TEXT needs a third word; TEMPORARY counts as a table at
// once.
TVODSQLStatementType CreateKind(WordReader& Words) {
  const std::u16string Second = Words.Next();
  constexpr std::array<std::pair<std::u16string_view, TVODSQLStatementType>, 14> Simple = {{
      {u"DATABASE", stCreateDatabase},
      {u"USER", stCreateUser},
      {u"ROLE", stCreateRole},
      {u"JOB", stCreateJob},
      {u"STORE", stCreateStore},
      {u"MODULE", stCreateModule},
      {u"WORD", stCreateWordGenerator},
      {u"MIGRATOR", stCreateMigrator},
      {u"TABLE", stCreateTable},
      {u"TEMPORARY", stCreateTable},
      {u"VIEW", stCreateView},
      {u"INDEX", stCreateIndex},
      {u"TRIGGER", stCreateTrigger},
      {u"FUNCTION", stCreateFunction},
  }};
  for (const auto& [Word, Kind] : Simple)
    if (Is(Second, Word)) return Kind;
  if (Is(Second, u"PROCEDURE")) return stCreateProcedure;
  if (Is(Second, u"TEXT")) {
    const std::u16string Third = Words.Next();
    if (Is(Third, u"INDEX")) return stCreateTextIndex;
    if (Is(Third, u"FILTER")) return stCreateTextFilter;
  }
  return stUnknown;
}

}  // namespace

// Leading comments don't matter, since the word scan drops them. Only as many words are read as
// the choice needs, and the rest of the statement is not checked. Empty text matches no keyword
// and gives stUnknown.
TVODSQLStatementType GetSQLStatementType(std::u16string_view SQL) {
  WordReader Words(SQL);
  const std::u16string First = Words.Next();
  if (Is(First, u"SELECT")) return stSelect;
  if (Is(First, u"INSERT")) return stInsert;
  if (Is(First, u"UPDATE")) return stUpdate;
  // Any second word but FILE, or none at all, leaves this a plain DELETE.
  if (Is(First, u"DELETE")) return Is(Words.Next(), u"FILE") ? stDeleteFile : stDelete;
  if (Is(First, u"CREATE")) return CreateKind(Words);
  if (Is(First, u"DROP")) return ObjectKind(Words.Next(), stDropDatabase);
  if (Is(First, u"ALTER")) return ObjectKind(Words.Next(), stAlterDatabase);
  if (Is(First, u"RENAME")) {
    const std::u16string Second = Words.Next();
    if (Is(Second, u"FILE")) return stRenameFile;
    return ObjectKind(Second, stRenameDatabase);
  }
  if (Is(First, u"GRANT")) return stGrant;
  if (Is(First, u"REVOKE")) return stRevoke;
  constexpr std::array<std::pair<std::u16string_view, TVODSQLStatementType>, 6> TableVerbs = {{
      {u"REPAIR", stRepairTable},
      {u"VERIFY", stVerifyTable},
      {u"OPTIMIZE", stOptimizeTable},
      {u"EMPTY", stEmptyTable},
      {u"EXPORT", stExportTable},
      {u"IMPORT", stImportTable},
  }};
  // The first matching verb settles it: VERIFY TABLE gives stVerifyTable, VERIFY with anything
  // else stUnknown.
  for (const auto& [Verb, Kind] : TableVerbs)
    if (Is(First, Verb)) return Is(Words.Next(), u"TABLE") ? Kind : stUnknown;
  if (Is(First, u"SET")) {
    const std::u16string Second = Words.Next();
    if (Is(Second, u"BACKUPS")) return stSetBackupsStore;
    if (Is(Second, u"UPDATES")) return stSetUpdatesStore;
    if (Is(Second, u"FILES")) return stSetFilesStore;
    if (Is(Second, u"INFORMATION")) return stSetInformationCollate;
    return stUnknown;
  }
  if (Is(First, u"BACKUP")) return Is(Words.Next(), u"DATABASE") ? stBackupDatabase : stUnknown;
  if (Is(First, u"RESTORE")) return Is(Words.Next(), u"DATABASE") ? stRestoreDatabase : stUnknown;
  if (Is(First, u"SAVE")) return Is(Words.Next(), u"UPDATES") ? stSaveDatabaseUpdates : stUnknown;
  if (Is(First, u"LOAD")) return Is(Words.Next(), u"UPDATES") ? stLoadDatabaseUpdates : stUnknown;
  if (Is(First, u"PUBLISH")) return stPublishDatabase;
  if (Is(First, u"UNPUBLISH")) return stUnpublishDatabase;
  if (Is(First, u"MIGRATE")) return Is(Words.Next(), u"DATABASE") ? stMigrateDatabase : stUnknown;
  if (Is(First, u"COMPARE")) return Is(Words.Next(), u"DATABASE") ? stCompareDatabase : stUnknown;
  if (Is(First, u"DISCONNECT") || Is(First, u"REMOVE")) {
    const bool Disconnect = Is(First, u"DISCONNECT");
    // The two calls read successive words, and the second runs only if the first word was SERVER,
    // so their order matters.
    if (!Is(Words.Next(), u"SERVER") || !Is(Words.Next(), u"SESSION")) return stUnknown;
    return Disconnect ? stDisconnectServerSession : stRemoveServerSession;
  }
  if (Is(First, u"COPY")) return Is(Words.Next(), u"FILE") ? stCopyFile : stUnknown;
  if (Is(First, u"SCRIPT")) return stScript;
  if (Is(First, u"CALL")) return stCall;
  return stUnknown;
}

std::u16string BuildQualifiedName(std::u16string_view Database, std::u16string_view Schema, std::u16string_view Table,
                                  std::u16string_view Column, std::u16string_view DefaultSchema) {
  std::u16string Result;
  auto Add = [&Result](std::u16string_view Part) {
    if (Part.empty()) return;
    if (!Result.empty()) Result.push_back(u'.');
    Result.append(Part);
  };
  if (!Database.empty()) {
    Add(Database);
    // With a database the schema place is filled from the default, or the table would move into
    // it: "D", no schema, "T" and default "S" give "D.S.T".
    Add(Schema.empty() ? DefaultSchema : Schema);
  } else if (!Schema.empty() && !SameTextIgnoreCase(Schema, DefaultSchema)) {
    Add(Schema);
  }
  Add(Table);
  Add(Column);
  return Result;
}

// "a.b" gives table "a" and column "b", and a single part goes to the column. A name built without
// a column therefore doesn't split back into the same places.
void SplitQualifiedName(std::u16string_view Text, std::u16string& Database, std::u16string& Schema,
                        std::u16string& Table, std::u16string& Column) {
  std::u16string Parts[4];
  int Count = 0;
  size_t Start = 0;
  while (Count < 4) {
    const size_t Dot = Text.find(u'.', Start);
    Parts[Count++].assign(Text.substr(Start, Dot == std::u16string_view::npos ? std::u16string_view::npos : Dot - Start));
    if (Dot == std::u16string_view::npos) break;
    Start = Dot + 1;
  }
  // From the right: the last part is always the column.
  std::u16string* Targets[4] = {&Column, &Table, &Schema, &Database};
  // The parts are already copied by now, so Text may be a view of one of the outputs. Clearing all
  // four leaves the places without a part empty instead of holding old values.
  for (auto* Target : Targets) Target->clear();
  for (int K = 0; K < Count; ++K) *Targets[K] = std::move(Parts[Count - 1 - K]);
}
