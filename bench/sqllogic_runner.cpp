// Runs a script of the sqllogictest format (records of "statement ok",
// "statement error" and "query <types> <sort> [label]" with their expected
// results, or "N values hashing to <md5>") through a session of the engine,
// and the same records through SQLite in the same run. Prints how many
// records passed, failed and were skipped, the first failures, the slowest
// queries with their times, and our time / SQLite's.
//
//   sqllogic_runner FILE.test [--slowest N] [--failures N] [--max-tables N]
//                   [--time-limit SECONDS] [--on-disk] [--check-sqlite] [--by-tables]
//
// --max-tables skips the queries whose FROM list names more tables than N;
// --time-limit stops a query of ours through the session's progress event
// once it has run that long (it then counts as failed); --on-disk keeps both
// databases in files of a temporary folder instead of in memory.
//
// The script is data read from the path given; nothing of it is kept, and
// no test data lives beside this program.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/execution/engine_execution.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/digest.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/managers/test_managers_util.h"
#include "engine/rows/cursor.h"
#include "engine/rows/cursor_rows.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

// One record of the script. Line is the 1-based line the record starts on, which is its first
// condition line when it has conditions. A record marked Skip is still read and kept, so that it
// can be counted as skipped. The defaults hold wherever a header leaves a word out: a "query" line
// without a sort word compares its rows in the order they arrive.
struct TRecord {
  enum class TKind { Statement, Query } Kind = TKind::Statement;
  int Line = 0;
  bool ExpectError = false;
  std::string Types;
  std::string Sort = "nosort";
  std::string Label;
  std::string Sql;
  std::vector<std::string> Expected;
  bool Skip = false;
};

// Carriage returns count as blanks, so a script with Windows line ends reads the same. A line of
// nothing but blanks becomes empty, which ReadScript takes as the end of a record.
std::string Trim(const std::string& S) {
  const size_t A = S.find_first_not_of(" \t\r");
  if (A == std::string::npos) return {};
  const size_t B = S.find_last_not_of(" \t\r");
  return S.substr(A, B - A + 1);
}

std::vector<std::string> Words(const std::string& S) {
  std::istringstream In(S);
  std::vector<std::string> Out;
  for (std::string W; In >> W;) Out.push_back(W);
  return Out;
}

// The records of the script in order. A condition naming another database
// ("onlyif mysql") leaves its record out; "skipif" another one keeps it.
std::vector<TRecord> ReadScript(const std::string& Path) {
  std::ifstream In(Path);
  if (!In) {
    std::cerr << "cannot read " << Path << "\n";
    // Exit code 2 is shared with the errors of the command line.
    std::exit(2);
  }
  std::vector<std::string> Lines;
  for (std::string L; std::getline(In, L);) Lines.push_back(L);
  std::vector<TRecord> Records;
  size_t i = 0;
  while (i < Lines.size()) {
    const std::string Head = Trim(Lines[i]);
    if (Head.empty() || Head[0] == '#') {
      ++i;
      continue;
    }
    TRecord R;
    R.Line = static_cast<int>(i + 1);
    std::vector<std::string> W = Words(Head);
    // Conditions may stack, one to a line, before the header they belong to. The record is read to
    // its end even when it is to be skipped, so that i lands behind its SQL and results and these
    // are not taken for headers.
    while (!W.empty() && (W[0] == "skipif" || W[0] == "onlyif")) {
      if (W[0] == "onlyif") R.Skip = true;
      if (++i >= Lines.size()) return Records;
      W = Words(Trim(Lines[i]));
    }
    // A condition followed by a blank line belongs to no record and is dropped; i stays on the
    // blank line, which the next pass steps over.
    if (W.empty()) continue;
    if (W[0] == "halt") break;
    // The threshold need not be kept: Matches tells a hashed result by the text of its expected
    // line.
    if (W[0] == "hash-threshold") {
      ++i;
      continue;
    }
    if (W[0] == "statement") {
      R.Kind = TRecord::TKind::Statement;
      // Any word but "error" after "statement", or none, means that the statement has to succeed.
      R.ExpectError = W.size() > 1 && W[1] == "error";
    } else if (W[0] == "query") {
      R.Kind = TRecord::TKind::Query;
      if (W.size() > 1) R.Types = W[1];
      if (W.size() > 2) R.Sort = W[2];
      if (W.size() > 3) R.Label = W[3];
    } else {
      // An unknown header gives up only its own line; the lines below it are looked at as headers
      // in turn.
      ++i;
      continue;
    }
    ++i;
    // The SQL runs to a blank line or to "----". Its lines are kept untrimmed and joined by line
    // breaks, so a "--" comment ends where it did in the script.
    for (; i < Lines.size() && !Trim(Lines[i]).empty() && Trim(Lines[i]) != "----"; ++i)
      R.Sql += (R.Sql.empty() ? "" : "\n") + Lines[i];
    // Expected values are trimmed and end at the first blank line. This is why an empty text has
    // to be written as "(empty)": an empty line would cut the list short. Without "----" the list
    // stays empty.
    if (i < Lines.size() && Trim(Lines[i]) == "----") {
      for (++i; i < Lines.size() && !Trim(Lines[i]).empty(); ++i) R.Expected.push_back(Trim(Lines[i]));
    }
    Records.push_back(std::move(R));
  }
  return Records;
}

// How many tables the query's first FROM list names (commas at the top
// level of the text between FROM and WHERE, or the end).
int FromTables(const std::string& Sql) {
  std::string Upper = Sql;
  // toupper is undefined for negative values, which a plain char may hold for bytes beyond ASCII,
  // hence the cast to unsigned char first.
  for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  const size_t From = Upper.find("FROM");
  if (From == std::string::npos) return 0;
  size_t End = Upper.find("WHERE", From);
  if (End == std::string::npos) End = Upper.size();
  // The count is one more than the commas outside brackets: "FROM t1, t2, t3 WHERE" has two and
  // gives 3, while the commas inside a bracketed subquery leave the count alone because Depth is
  // above 0 there.
  int Count = 1, Depth = 0;
  for (size_t i = From + 4; i < End; ++i) {
    if (Upper[i] == '(') ++Depth;
    if (Upper[i] == ')') --Depth;
    if (Upper[i] == ',' && Depth == 0) ++Count;
  }
  return Count;
}

// The value as the format prints it: NULL, an integer (I), a number with
// three decimals (R), or text (T) with "(empty)" for none and '@' for a
// character outside the printable ASCII range.
std::string FormatText(const std::string& Text) {
  if (Text.empty()) return "(empty)";
  std::string Out = Text;
  // The replacement goes byte by byte, so a character that takes two bytes in UTF-8 becomes "@@".
  // Both sides pass through here, so they are compared by the same rule.
  for (char& C : Out)
    if (static_cast<unsigned char>(C) < ' ' || static_cast<unsigned char>(C) > '~') C = '@';
  return Out;
}

std::string FormatNumber(char Type, bool IsText, const std::string& Text, double Number) {
  if (IsText) Number = std::strtod(Text.c_str(), nullptr);
  char Buffer[64];
  if (Type == 'I') {
    std::snprintf(Buffer, sizeof Buffer, "%lld", static_cast<long long>(Number));
  } else {
    std::snprintf(Buffer, sizeof Buffer, "%.3f", Number);
  }
  return Buffer;
}

// Sorts and compares a result the way the format asks.
bool Matches(const TRecord& R, std::vector<std::vector<std::string>> Rows, std::string& Why) {
  // Rows are sorted as whole rows, before they are flattened, so the values of a row stay
  // together. The order is that of text, not of numbers: "10" comes before "9". Rows is a copy of
  // the caller's, or moved in, and can be sorted in place.
  if (R.Sort == "rowsort") std::sort(Rows.begin(), Rows.end());
  std::vector<std::string> Values;
  for (auto& Row : Rows)
    for (auto& V : Row) Values.push_back(V);
  // Here the values are sorted one by one after flattening, and which row a value came from no
  // longer counts.
  if (R.Sort == "valuesort") std::sort(Values.begin(), Values.end());
  // For "30 values hashing to <md5>" the stream reads Count = 30, passes over the three words and
  // leaves the digest in Hash. The digest is taken over each value followed by a line break, the
  // last one included; leaving that out would change every hash.
  if (R.Expected.size() == 1 && R.Expected[0].find(" values hashing to ") != std::string::npos) {
    std::istringstream In(R.Expected[0]);
    size_t Count = 0;
    std::string Skip1, Skip2, Skip3, Hash;
    In >> Count >> Skip1 >> Skip2 >> Skip3 >> Hash;
    std::string All;
    for (auto& V : Values) All += V + "\n";
    TVODDigest Digest;
    Digest.SetAsAnsiString(All);
    std::string Mine = Digest.AsAnsiString();
    // The digest is lowered before the comparison, which is exact, so the expected one has to be
    // in lower case.
    for (char& C : Mine) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    // The number of values is checked as well as the digest. On a mismatch Why takes the same
    // layout as the expected line, so the two can be held side by side.
    if (Count == Values.size() && Mine == Hash) return true;
    Why = std::to_string(Values.size()) + " values hashing to " + Mine;
    return false;
  }
  if (Values == R.Expected) return true;
  // An older layout puts a row per line, its values apart by blanks.
  std::vector<std::string> Joined;
  for (auto& Row : Rows) {
    std::string Line;
    for (auto& V : Row) Line += (Line.empty() ? "" : " ") + V;
    Joined.push_back(Line);
  }
  // After a valuesort the expected values no longer follow the rows, so the layout of a row per
  // line can't apply. With rowsort the joined lines are already in sorted order, as Rows was
  // sorted above.
  if (R.Sort != "valuesort" && Joined == R.Expected) return true;
  Why = std::to_string(Values.size()) + " values:";
  // At most eight values go into the message, to keep a large result from flooding it.
  for (size_t i = 0; i < Values.size() && i < 8; ++i) Why += " " + Values[i];
  return false;
}

// ------------------------------------------------------------------ engine

class TEngineSide {
 public:
  // The members are ready before this body runs, in the order they are declared: the session is
  // made from the engine and the folder's path. Db then stays open for the whole script, because
  // later records use the tables that earlier ones made.
  explicit TEngineSide(bool OnDisk) {
    Engine->SetLocalExecution(&Execution);
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Logic", U16(Folder.str()), !OnDisk);
    Db = static_cast<TVODLocalDatabaseManager*>(Session->OpenDatabase(u"Logic", ltShared));
  }
  // A limit of zero or less installs no handler. The handler measures from FStarted, which Guard
  // sets anew for each call, so the limit holds for one statement and not for the whole script.
  // FStopped records that the stop came from here.
  void SetTimeLimit(double Seconds) {
    if (Seconds <= 0) return;
    Session->OnProgress = [this, Seconds](int32_t, bool& Continue) {
      if (SecondsSince(FStarted) > Seconds) {
        Continue = false;
        FStopped = true;
      }
    };
  }
  // False with the error's text when the statement failed.
  bool Statement(const std::string& Sql, std::string& Error) {
    return Guard(Error, [&] {
      // The statement is owned by the unique_ptr, so it is freed even when Execute throws into
      // Guard.
      std::unique_ptr<TVODStatementManager> S(Db->PrepareStatement(U16(Sql)));
      S->Execute();
    });
  }
  bool Query(const TRecord& R, std::vector<std::vector<std::string>>& Rows, std::string& Error) {
    return Guard(Error, [&] {
      std::unique_ptr<TVODStatementManager> S(Db->PrepareStatement(U16(R.Sql)));
      TVODCursor* C = S->Execute();
      // A query record needs rows; a statement that yields no cursor is turned into a failure with
      // a message of its own.
      if (C == nullptr) throw EVODException(9999, u"The statement returned no rows");
      std::unique_ptr<TVODCursorRow> Row = C->CreateRow(true);
      const int32_t Columns = C->CursorColumns().Count();
      for (C->First(); !C->EoF(); C->Next()) {
        C->GetCurrentRow(*Row, false);
        if (Row->Status() != 0) continue;
        std::vector<std::string> Line;
        for (int32_t I = 0; I < Columns; ++I) {
          TVODValue* V = Row->Values().Items(C->CursorColumns().CursorColumn(I)->SourceColumn()->Position());
          // A column beyond the letters of the header is formatted as text: with "query I" and two
          // columns, the second one is T.
          const char Type = static_cast<size_t>(I) < R.Types.size() ? R.Types[static_cast<size_t>(I)] : 'T';
          Line.push_back(Format(Type, *V));
        }
        Rows.push_back(std::move(Line));
      }
      // A stopped query may end its loop like a finished one, with only part of the rows. Throwing
      // here makes Guard report a failure, so the partial rows are never compared.
      if (FStopped) throw EVODException(9999, u"Stopped at the time limit");
    });
  }

 private:
  static std::string Format(char Type, TVODValue& V) {
    if (V.Null()) return "NULL";
    const bool Text = IsText(V.DataType(), V.SubType());
    if (Type == 'T') return FormatText(ToUtf8(V.AsString()));
    return FormatNumber(Type, Text, Text ? ToUtf8(V.AsString()) : std::string(), Text ? 0.0 : V.AsDouble());
  }

  // Both kinds of call run through here: it starts the clock for the time limit, clears the mark
  // of an earlier stop and turns an exception into false with its text in UTF-8. Error is left as
  // it was on success.
  bool Guard(std::string& Error, const std::function<void()>& Work) {
    FStarted = Clock::now();
    FStopped = false;
    try {
      Work();
      return true;
    } catch (const Exception& E) {
      Error = ToUtf8(E.Message());
    } catch (const std::exception& E) {
      Error = E.what();
    }
    return false;
  }

  // The order of these members matters. Folder, Execution and Engine come before what is built
  // from them, and since members are destroyed in reverse, Engine goes before the Execution it was
  // given a pointer to, and the folder goes last.
  qvs_test::TempFolder Folder;
  TVODEngineExecution Execution;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
  TVODLocalDatabaseManager* Db = nullptr;
  Clock::time_point FStarted;
  bool FStopped = false;
};

// ------------------------------------------------------------------ SQLite

class TSqliteSide {
 public:
  explicit TSqliteSide(bool OnDisk) {
    const std::string Path = OnDisk ? Folder.str() + "/logic.db" : ":memory:";
    sqlite3_open(Path.c_str(), &FDb);
  }
  ~TSqliteSide() { sqlite3_close(FDb); }
  // True only when the statement was prepared and ran to its end; an error halfway gives false,
  // though Rows may hold some rows by then. With Rows null the result is still stepped through to
  // the last row, so the time covers the whole query and only the formatting is left out.
  bool Run(const TRecord& R, std::vector<std::vector<std::string>>* Rows) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(FDb, R.Sql.c_str(), -1, &S, nullptr) != SQLITE_OK) return false;
    int Step;
    while ((Step = sqlite3_step(S)) == SQLITE_ROW) {
      if (Rows == nullptr) continue;
      std::vector<std::string> Line;
      for (int I = 0; I < sqlite3_column_count(S); ++I) {
        const char Type = static_cast<size_t>(I) < R.Types.size() ? R.Types[static_cast<size_t>(I)] : 'T';
        // The type is asked before the value is fetched, since fetching may convert it. The NULL
        // test also keeps the null pointer that sqlite3_column_text gives for NULL away from
        // std::string.
        if (sqlite3_column_type(S, I) == SQLITE_NULL) {
          Line.push_back("NULL");
        } else if (Type == 'T') {
          Line.push_back(FormatText(reinterpret_cast<const char*>(sqlite3_column_text(S, I))));
        } else {
          Line.push_back(FormatNumber(Type, false, {}, sqlite3_column_double(S, I)));
        }
      }
      Rows->push_back(std::move(Line));
    }
    sqlite3_finalize(S);
    return Step == SQLITE_DONE;
  }

 private:
  qvs_test::TempFolder Folder;
  sqlite3* FDb = nullptr;
};

// What is kept of each query for the two time lists printed at the end.
struct TTimed {
  double Seconds;
  int Line;
  std::string Label;
  std::string Sql;
  int Tables;
};

// Puts SQL or an error message on one line: a run of blanks becomes a single one, and those at the
// start and end vanish, as a blank is written only once another character follows. Width counts
// bytes, the three dots included, and must be at least 3, or Width - 3 would wrap around.
std::string OneLine(const std::string& Sql, size_t Width) {
  std::string Out;
  bool Blank = false;
  for (char C : Sql) {
    const bool Space = C == '\n' || C == ' ' || C == '\t' || C == '\r';
    if (Space) {
      Blank = !Out.empty();
      continue;
    }
    if (Blank) Out += ' ';
    Blank = false;
    Out += C;
  }
  if (Out.size() > Width) Out = Out.substr(0, Width - 3) + "...";
  return Out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0]
              << " FILE.test [--slowest N] [--failures N] [--max-tables N] [--time-limit SECONDS] [--on-disk] "
                 "[--check-sqlite] [--by-tables]\n";
    return 2;
  }
  const std::string Path = argv[1];
  size_t Slowest = 10, ShowFailures = 10;
  int MaxTables = 0;
  double TimeLimit = 0;
  bool OnDisk = false;
  bool CheckSqlite = false;
  bool ByTables = false;
  for (int i = 2; i < argc; ++i) {
    const std::string A = argv[i];
    // Takes the value after an option. It moves the loop's own i, so the value isn't read as an
    // option next.
    auto Next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << A << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (A == "--slowest")
      Slowest = std::stoul(Next());
    else if (A == "--failures")
      ShowFailures = std::stoul(Next());
    else if (A == "--max-tables")
      MaxTables = std::stoi(Next());
    else if (A == "--time-limit")
      TimeLimit = std::stod(Next());
    else if (A == "--on-disk")
      OnDisk = true;
    else if (A == "--check-sqlite")
      CheckSqlite = true;
    else if (A == "--by-tables")
      ByTables = true;
    else {
      std::cerr << "unknown option " << A << "\n";
      return 2;
    }
  }
  const std::vector<TRecord> Records = ReadScript(Path);
  TEngineSide Ours(OnDisk);
  Ours.SetTimeLimit(TimeLimit);
  TSqliteSide Sqlite(OnDisk);

  int Passed = 0, Failed = 0, Skipped = 0, Statements = 0, Queries = 0, SqlitePassed = 0;
  double OurTime = 0, SqliteTime = 0;
  std::vector<TTimed> Times;
  std::vector<std::string> Failures;
  for (const TRecord& R : Records) {
    const bool IsQuery = R.Kind == TRecord::TKind::Query;
    // A skipped record runs on neither side, which keeps the two databases in step. MaxTables of 0
    // means no limit.
    if (R.Skip || (IsQuery && MaxTables > 0 && FromTables(R.Sql) > MaxTables)) {
      ++Skipped;
      continue;
    }
    IsQuery ? ++Queries : ++Statements;
    std::string Error, Why;
    std::vector<std::vector<std::string>> Rows;
    const auto Started = Clock::now();
    bool Ok = IsQuery ? Ours.Query(R, Rows, Error) : Ours.Statement(R.Sql, Error);
    // The time is taken before the result is compared, so sorting and hashing in Matches are not
    // part of it; reading and formatting our rows are.
    const double Took = SecondsSince(Started);
    OurTime += Took;
    // Failed queries are listed too, so one stopped at the time limit still shows among the
    // slowest.
    if (IsQuery) Times.push_back({Took, R.Line, R.Label, R.Sql, FromTables(R.Sql)});
    const auto SqliteStarted = Clock::now();
    std::vector<std::vector<std::string>> SqliteRows;
    // Without --check-sqlite no rows are collected; with it, SQLite's time includes formatting
    // them.
    const bool SqliteOk = Sqlite.Run(R, IsQuery && CheckSqlite ? &SqliteRows : nullptr);
    SqliteTime += SecondsSince(SqliteStarted);
    if (CheckSqlite) {
      std::string Ignored;
      const bool Right = IsQuery ? SqliteOk && Matches(R, std::move(SqliteRows), Ignored) : SqliteOk != R.ExpectError;
      if (Right) ++SqlitePassed;
    }

    if (!IsQuery) {
      // A statement passes when its outcome is the one expected: failing with ExpectError set
      // gives false != true, which is a pass.
      Ok = Ok != R.ExpectError;
      if (!Ok) Why = R.ExpectError ? "succeeded, expected an error" : Error;
    } else if (Ok) {
      Ok = Matches(R, std::move(Rows), Why);
    } else {
      Why = Error;
    }
    if (Ok) {
      ++Passed;
    } else {
      ++Failed;
      // Failures beyond the limit are counted but not described.
      if (Failures.size() < ShowFailures)
        Failures.push_back("  line " + std::to_string(R.Line) + ": " + OneLine(R.Sql, 70) + "\n      " +
                           OneLine(Why, 200));
    }
  }

  std::printf("%s: %zu records (%d statements, %d queries run)\n", Path.c_str(), Records.size(), Statements, Queries);
  std::printf("  passed %d, failed %d, skipped %d\n", Passed, Failed, Skipped);
  if (CheckSqlite) std::printf("  SQLite's answers checked the same way: %d passed\n", SqlitePassed);
  std::printf("  time: ours %.3f s, SQLite %.3f s, ours / SQLite %.1f\n", OurTime, SqliteTime,
              SqliteTime > 0 ? OurTime / SqliteTime : 0.0);
  if (!Failures.empty()) {
    std::printf("  first failures:\n");
    for (const std::string& F : Failures) std::printf("%s\n", F.c_str());
  }
  if (ByTables && !Times.empty()) {
    // Per number of tables in the FROM list: how many queries, the longest
    // and the whole time.
    std::printf("  queries by tables in FROM: tables, queries, longest s, total s\n");
    std::vector<TTimed> ByCount = Times;
    std::sort(ByCount.begin(), ByCount.end(), [](const TTimed& A, const TTimed& B) { return A.Tables < B.Tables; });
    // The list is sorted by table count, so equal counts lie together. i is the first query of a
    // group and j the first one after it: for counts 1, 1, 3 the first group has i = 0 and j = 2,
    // so 2 queries, and the next starts at 2.
    for (size_t i = 0; i < ByCount.size();) {
      size_t j = i;
      double Longest = 0, Total = 0;
      for (; j < ByCount.size() && ByCount[j].Tables == ByCount[i].Tables; ++j) {
        Longest = std::max(Longest, ByCount[j].Seconds);
        Total += ByCount[j].Seconds;
      }
      std::printf("  %6d %8zu %10.3f %10.3f\n", ByCount[i].Tables, j - i, Longest, Total);
      i = j;
    }
  }
  std::sort(Times.begin(), Times.end(), [](const TTimed& A, const TTimed& B) { return A.Seconds > B.Seconds; });
  if (!Times.empty() && Slowest > 0) {
    std::printf("  slowest queries:\n");
    for (size_t i = 0; i < Times.size() && i < Slowest; ++i)
      std::printf("  %9.3f s  line %d %s %s\n", Times[i].Seconds, Times[i].Line, Times[i].Label.c_str(),
                  OneLine(Times[i].Sql, 60).c_str());
  }
  // The exit code is 0 even when records failed; the result is in the printed counts.
  return 0;
}
