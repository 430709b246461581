#pragma once

// SQLite made to write the rows a piece of our work wrote. Every company
// table is read as it stands before and after the work (outside any timed
// span); SQLite, holding the company's own tables, keys and indexes
// (company_sqlite_schema.h), then deletes the rows the work took away,
// updates the columns it changed in the rows it kept, and inserts the rows
// it added, in one durable transaction: the same row writes, found without
// knowing what the work is, so a benchmark cannot leave out a table or an
// index that ours keeps.

#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/company/company_schema.h"
#include "core/company/company_tables.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/rtl/text.h"

namespace sqlite_mirror {

struct TValue {
  enum class TKind { Null, Integer, Real, Text } Kind = TKind::Null;
  int64_t Integer = 0;
  double Real = 0;
  std::string Text;
  bool operator==(const TValue& O) const {
    return Kind == O.Kind && Integer == O.Integer && Real == O.Real && Text == O.Text;
  }
};
using TRow = std::vector<TValue>;

struct TTable {
  std::string Name;  // as created
  std::vector<std::string> Columns;
  std::vector<size_t> KeyAt;         // positions of the key's columns
  std::map<std::string, TRow> Rows;  // by the key's values
};
using TSnapshot = std::vector<TTable>;

inline TValue ValueOf(const TField& F) {
  TValue V;
  if (F.IsNull()) return V;
  switch (F.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
      V.Kind = TValue::TKind::Integer;
      V.Integer = F.AsLargeInt();
      break;
    case TFieldType::ftBoolean:
      V.Kind = TValue::TKind::Integer;
      V.Integer = F.AsBoolean() ? 1 : 0;
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      V.Kind = TValue::TKind::Real;
      V.Real = F.AsFloat();
      break;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      V.Kind = TValue::TKind::Real;
      V.Real = F.AsDateTime().Value;
      break;
    default: V.Kind = TValue::TKind::Text; V.Text = F.AsString().toStdString();
  }
  return V;
}

inline std::string KeyText(const TRow& Row, const std::vector<size_t>& KeyAt) {
  std::string Key;
  for (size_t At : KeyAt) {
    const TValue& V = Row[At];
    Key += std::to_string(static_cast<int>(V.Kind)) + ':' + std::to_string(V.Integer) + ':' + std::to_string(V.Real) +
           ':' + V.Text + '\x1f';
  }
  return Key;
}

inline std::vector<const TCompanyTableLayout*> Layouts() {
  std::vector<const TCompanyTableLayout*> All;
  for (const TCompanyTableLayout& T : CompanyTableLayouts()) All.push_back(&T);
  for (const TCompanyTableLayout& T : MainDataModuleTables()) All.push_back(&T);
  return All;
}

// Every company table of Db as it stands.
inline TSnapshot Snapshot(TVODDatabase& Db) {
  TSnapshot S;
  for (const TCompanyTableLayout* T : Layouts()) {
    TTable Table;
    Table.Name = ToUtf8(T->CreatedName);
    std::u16string Sql = u"SELECT ";
    for (size_t C = 0; C < T->Columns.size(); ++C) {
      Table.Columns.push_back(ToUtf8(T->Columns[C].Name));
      Sql += (C ? u", \"" : u"\"") + T->Columns[C].Name + u"\"";
      for (const std::u16string& K : T->Key)
        if (QString::fromStdU16String(K).compare(QString::fromStdU16String(T->Columns[C].Name), Qt::CaseInsensitive) ==
            0)
          Table.KeyAt.push_back(C);
    }
    Sql += u" FROM \"" + T->CreatedName + u"\"";
    TVODQuery Q;
    Q.SetSessionName(Db.SessionName());
    Q.SetDatabaseName(Db.DatabaseName());
    Q.SetSQLText(QString::fromStdU16String(Sql));
    Q.Open();
    while (!Q.Eof()) {
      TRow Row;
      for (size_t C = 0; C < T->Columns.size(); ++C) Row.push_back(ValueOf(*Q.Fields()[static_cast<int>(C)]));
      Table.Rows.emplace(KeyText(Row, Table.KeyAt), std::move(Row));
      Q.Next();
    }
    Q.Close();
    S.push_back(std::move(Table));
  }
  return S;
}

// SQLite's side: the company's tables, and the statements of a piece of
// work made ready before it is timed.
class TLite {
 public:
  struct TStep {
    sqlite3_stmt* Statement;
    std::vector<const TValue*> Values;
  };
  using TPlan = std::vector<TStep>;

  TLite(const std::string& Path, const TSnapshot& Start) {
    std::remove(Path.c_str());
    if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
    bench_company::ExecLite(FDb, "PRAGMA synchronous = FULL");
    bench_company::ExecLite(FDb, SqliteSchema());
    TSnapshot Empty = Start;
    for (TTable& T : Empty) T.Rows.clear();
    FHeld = Start;
    Run(Plan(Empty, FHeld));
  }
  ~TLite() {
    for (auto& [Sql, Statement] : FStatements) sqlite3_finalize(Statement);
    sqlite3_close(FDb);
  }
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;

  // The writes that turn Before into After; the snapshots must outlive
  // the plan's run. Removed rows go first, so a key that moved is free.
  TPlan Plan(const TSnapshot& Before, const TSnapshot& After) {
    TPlan Deletes, Updates, Inserts;
    for (size_t T = 0; T < After.size(); ++T) {
      const TTable& Old = Before[T];
      const TTable& New = After[T];
      // The lines of a document that goes whole (no row keeps their key's
      // first column) go in one statement, as one would write it; other
      // rows one by one.
      const size_t Width = New.KeyAt.size();
      std::set<std::string> Kept, Whole;
      if (Width > 1)
        for (const auto& [Key, Row] : New.Rows) Kept.insert(KeyText(Row, {New.KeyAt[0]}));
      for (const auto& [Key, Row] : Old.Rows) {
        if (New.Rows.count(Key)) continue;
        const std::string First = Width > 1 ? KeyText(Row, {New.KeyAt[0]}) : std::string();
        if (Width < 2 || Kept.count(First))
          Deletes.push_back(Step(Delete(New, Width), New.KeyAt, Row, {}));
        else if (Whole.insert(First).second)
          Deletes.push_back(Step(Delete(New, 1), {New.KeyAt[0]}, Row, {}));
      }
      for (const auto& [Key, Row] : New.Rows) {
        auto Was = Old.Rows.find(Key);
        if (Was == Old.Rows.end()) {
          std::vector<size_t> All(New.Columns.size());
          for (size_t C = 0; C < All.size(); ++C) All[C] = C;
          Inserts.push_back(Step(Insert(New), All, Row, {}));
          continue;
        }
        std::vector<size_t> Changed;
        for (size_t C = 0; C < Row.size(); ++C)
          if (!(Row[C] == Was->second[C])) Changed.push_back(C);
        if (!Changed.empty()) Updates.push_back(Step(Update(New, Changed), Changed, Row, New.KeyAt));
      }
    }
    TPlan All = std::move(Deletes);
    All.insert(All.end(), Updates.begin(), Updates.end());
    All.insert(All.end(), Inserts.begin(), Inserts.end());
    return All;
  }

  // The plan in one durable transaction.
  void Run(const TPlan& Plan) {
    bench_company::ExecLite(FDb, "BEGIN");
    for (const TStep& S : Plan) {
      for (size_t I = 0; I < S.Values.size(); ++I) Bind(S.Statement, static_cast<int>(I) + 1, *S.Values[I]);
      if (sqlite3_step(S.Statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
      sqlite3_reset(S.Statement);
    }
    bench_company::ExecLite(FDb, "COMMIT");
  }

  double Scalar(const char* Sql) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
    const double V = sqlite3_step(S) == SQLITE_ROW ? sqlite3_column_double(S, 0) : 0;
    sqlite3_finalize(S);
    return V;
  }

 private:
  static std::string Quoted(const std::string& Name) { return '"' + Name + '"'; }
  // The key's first Columns columns.
  std::string Where(const TTable& T, size_t Columns) {
    std::string W;
    for (size_t K = 0; K < Columns; ++K) W += (K ? " AND " : " WHERE ") + Quoted(T.Columns[T.KeyAt[K]]) + " = ?";
    return W;
  }
  sqlite3_stmt* Delete(const TTable& T, size_t Columns) {
    return Prepared("DELETE FROM " + Quoted(T.Name) + Where(T, Columns));
  }
  sqlite3_stmt* Insert(const TTable& T) {
    std::string Sql = "INSERT INTO " + Quoted(T.Name) + " VALUES (";
    for (size_t C = 0; C < T.Columns.size(); ++C) Sql += C ? ", ?" : "?";
    return Prepared(Sql + ")");
  }
  sqlite3_stmt* Update(const TTable& T, const std::vector<size_t>& Changed) {
    std::string Sql = "UPDATE " + Quoted(T.Name) + " SET ";
    for (size_t C = 0; C < Changed.size(); ++C) Sql += (C ? ", " : "") + Quoted(T.Columns[Changed[C]]) + " = ?";
    return Prepared(Sql + Where(T, T.KeyAt.size()));
  }
  // A statement is prepared once and kept, as ours keep their datasets open.
  sqlite3_stmt* Prepared(const std::string& Sql) {
    sqlite3_stmt*& S = FStatements[Sql];
    if (S == nullptr && sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &S, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in " + Sql.substr(0, 80));
    return S;
  }
  static TStep Step(sqlite3_stmt* S, const std::vector<size_t>& Columns, const TRow& Row,
                    const std::vector<size_t>& Then) {
    TStep Step{S, {}};
    for (size_t C : Columns) Step.Values.push_back(&Row[C]);
    for (size_t C : Then) Step.Values.push_back(&Row[C]);
    return Step;
  }
  static void Bind(sqlite3_stmt* S, int At, const TValue& V) {
    switch (V.Kind) {
      case TValue::TKind::Null: sqlite3_bind_null(S, At); break;
      case TValue::TKind::Integer: sqlite3_bind_int64(S, At, V.Integer); break;
      case TValue::TKind::Real: sqlite3_bind_double(S, At, V.Real); break;
      case TValue::TKind::Text:
        sqlite3_bind_text(S, At, V.Text.data(), static_cast<int>(V.Text.size()), SQLITE_STATIC);
        break;
    }
  }

  sqlite3* FDb = nullptr;
  TSnapshot FHeld;
  std::map<std::string, sqlite3_stmt*> FStatements;
};

}  // namespace sqlite_mirror
