#pragma once
// What the till's benchmarks share: a company of the four kinds of stock
// item with its books set up for 2018 and the till's data module opened
// as the till opens it; and SQLite making the same writes as our memo
// saves, replayed from the rows our saves wrote.
//
// The SQLite side starts from a copy of our company's items, chart,
// balance rows and numbers, and each replayed save inserts the memo, line,
// tender, stock and journal rows our save wrote, moves the items'
// quantities and the chart's and balance rows' amounts as our posting
// moved them, and writes the number register and counter, in one durable
// transaction. Both sides must then hold the same quantities and
// balances.

#include <sqlite3.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/books/ledger_test_support.h"
#include "core/base/settings_file.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/text.h"
#include "pos/pos_data_module.h"
#include "tests/support/test_folder.h"

namespace pos_bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

inline double Time(const std::function<void()>& Work) {
  const auto Start = Clock::now();
  Work();
  return Seconds(Clock::now() - Start);
}

struct Spread {
  double P50 = 0, P99 = 0, Total = 0;
};

inline Spread SpreadOf(std::vector<double> Times) {
  Spread S;
  if (Times.empty()) return S;
  std::sort(Times.begin(), Times.end());
  for (double T : Times) S.Total += T;
  S.P50 = Times[Times.size() / 2];
  S.P99 = Times[std::min(Times.size() - 1, Times.size() * 99 / 100)];
  return S;
}

inline void Row(const char* Measure, double Ours, double Theirs) {
  if (Theirs > 0)
    std::printf("%-40s %12.3f ms %12.3f ms %8.2f\n", Measure, Ours * 1e3, Theirs * 1e3, Ours / Theirs);
  else
    std::printf("%-40s %12.3f ms %15s %8s\n", Measure, Ours * 1e3, "", "");
  std::fflush(stdout);
}

// The questions a benchmark expects, answered; anything else is a failure.
class TExpectedAnswers : public TMessageService {
 public:
  explicit TExpectedAnswers(std::map<QString, TModalResult> Answers) : FAnswers(std::move(Answers)) {}
  TModalResult Show(const TMessageRequest& Request) override {
    auto It = FAnswers.find(Request.Key);
    if (It != FAnswers.end()) return It->second;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }

 private:
  std::map<QString, TModalResult> FAnswers;
};

inline const char* const kTypes[] = {"P", "S", "W", "M"};

inline QString ItemCode(int N) { return QStringLiteral("I%1").arg(N, 6, 10, QLatin1Char('0')); }

// A memo's lines: distinct items and their quantities.
struct MemoLines {
  std::vector<std::pair<int, int>> Lines;
};

inline MemoLines MakeMemo(std::mt19937_64& R, int Items, int Count) {
  MemoLines M;
  std::set<int> Taken;
  while (static_cast<int>(M.Lines.size()) < Count) {
    const int Item = static_cast<int>(R() % static_cast<uint64_t>(Items));
    if (Taken.insert(Item).second) M.Lines.emplace_back(Item, 1 + static_cast<int>(R() % 3));
  }
  return M;
}

// ----- our company, opened as the till opens it

struct Company {
  explicit Company(int Items) {
    bench_company::EnsureApplication("pos_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    InsertingItemLine = ImportingData = false;
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV,
                "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD', STARTDATE = DATE '2018-01-01', "
                "ENDDATE = DATE '2018-12-31'");
    ledger_test::AddPeriodsOf2018(*Dm);
    {
      TExpectedAnswers Yes({{QStringLiteral("AppendAC"), mrYes}});
      TMessageServiceScope Scope(Yes);
      Dm->CheckAcChart();
    }
    // The four kinds of item, some taxable, some with quantity breaks.
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Stock (StockCode, STOCKTYPE, EName, ESMALLUNIT, RUNITPRICE, AVAGEPURPRICE, OPENINGQTY, "
        u"OnHandQty, SalesTax, DISCQTY1, DISCRATE1) VALUES (:C, :T, :N, 'PCS', :P, :A, 100000, 100000, :X, :Q, 5)",
        Items, [](TVODQuery& Q, int I) {
          Q.ParamByName("C")->SetAsString(ItemCode(I));
          Q.ParamByName("T")->SetAsString(QString::fromLatin1(kTypes[I % 4]));
          Q.ParamByName("N")->SetAsString(QStringLiteral("Item %1").arg(I));
          Q.ParamByName("P")->SetAsFloat(1 + I % 37 + (I % 7) * 0.35);
          Q.ParamByName("A")->SetAsFloat(I % 4 == 1 ? 0 : 0.5 + I % 11);
          Q.ParamByName("X")->SetAsBoolean(I % 3 != 0);
          Q.ParamByName("Q")->SetAsFloat(I % 5 == 0 ? 3 : 0);
        });
    Pos = std::make_unique<TdmPOS>(*Dm);
    Pos->UpdateGl = true;
    Pos->WorkingDate = EncodeDate(2018, 1, 15);
    Pos->OpenMemoTables();
  }
  ~Company() {
    Pos.reset();
    Dm.reset();
  }

  void Scan(int Item, double Qty) {
    Pos->taCMItem.Append();
    Pos->taCMItem.FieldByName("StockCode")->SetAsString(ItemCode(Item));
    Pos->taCMItem.FieldByName("Qty")->SetAsFloat(Qty);
    Pos->taCMItem.Post();
  }
  // A new memo with its lines and one cash tender settling it.
  void Ring(const MemoLines& M) {
    Pos->taCm.Append();
    for (const auto& [Item, Qty] : M.Lines) Scan(Item, Qty);
    Pos->taCmPay.Append();
    Pos->taCmPay.FieldByName("CardType")->SetAsString(QStringLiteral("CASH"));
    Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(Pos->taCm.FieldByName("ForBalance")->AsFloat());
    Pos->taCmPay.Post();
  }
  void Save() {
    if (!Pos->SaveMemo()) throw std::runtime_error("a memo was not saved");
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TdmPOS> Pos;
};

// ----- rows carried from our company to SQLite

using Cell = std::optional<std::variant<double, std::string>>;

struct Rows {
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<std::vector<Cell>> Values;
  std::vector<std::string> Keys;  // the SqNo of each row, when asked
};

inline Rows ReadRows(Tdm& Dm, const std::string& Table, const std::string& Where = {}, const char* KeyColumn = nullptr) {
  Rows R;
  R.Table = Table;
  TVODQuery Q;
  Q.SetSessionName(Dm.dbKRV.SessionName());
  Q.SetDatabaseName(Dm.dbKRV.DatabaseName());
  Q.SetSQLText(QString::fromStdString("SELECT * FROM " + Table + Where));
  Q.Open();
  for (int I = 0; I < Q.Fields().Count(); ++I) R.Columns.push_back(Q.Fields()[I]->FieldName().toStdString());
  for (Q.First(); !Q.Eof(); Q.Next()) {
    std::vector<Cell> Row;
    for (int I = 0; I < Q.Fields().Count(); ++I) {
      const TField* F = Q.Fields()[I];
      if (F->IsNull()) {
        Row.emplace_back();
        continue;
      }
      switch (F->DataType()) {
        case TFieldType::ftBoolean:
          Row.emplace_back(F->AsBoolean() ? 1.0 : 0.0);
          break;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftLargeint:
        case TFieldType::ftAutoInc:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime:
          Row.emplace_back(F->AsFloat());
          break;
        default:
          Row.emplace_back(F->AsString().toStdString());
      }
    }
    if (KeyColumn) R.Keys.push_back(Q.FieldByName(QString::fromLatin1(KeyColumn))->AsString().toStdString());
    R.Values.push_back(std::move(Row));
  }
  Q.Close();
  return R;
}

class Lite {
 public:
  explicit Lite(const std::string& Path) {
    if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;");
    Exec(SqliteSchema());
  }
  ~Lite() {
    for (auto& [Sql, S] : FStatements) sqlite3_finalize(S);
    sqlite3_close(FDb);
  }
  void Exec(const std::string& Sql) { bench_company::ExecLite(FDb, Sql); }
  sqlite3_stmt* Prepared(const std::string& Sql) {
    auto It = FStatements.find(Sql);
    if (It != FStatements.end()) return It->second;
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &S, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb) + " in " + Sql.substr(0, 80));
    FStatements[Sql] = S;
    return S;
  }
  void Step(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
    sqlite3_reset(S);
  }
  // Rows From[First, Last) into their table.
  void Insert(const Rows& From, size_t First, size_t Last) {
    std::string Sql = "INSERT INTO \"" + From.Table + "\" (";
    for (size_t I = 0; I < From.Columns.size(); ++I) Sql += (I ? ", \"" : "\"") + From.Columns[I] + "\"";
    Sql += ") VALUES (";
    for (size_t I = 0; I < From.Columns.size(); ++I) Sql += I ? ", ?" : "?";
    Sql += ")";
    sqlite3_stmt* S = Prepared(Sql);
    for (size_t R = First; R < Last; ++R) {
      const std::vector<Cell>& Row = From.Values[R];
      for (size_t I = 0; I < Row.size(); ++I) {
        const int At = static_cast<int>(I) + 1;
        if (!Row[I]) sqlite3_bind_null(S, At);
        else if (const double* D = std::get_if<double>(&*Row[I])) sqlite3_bind_double(S, At, *D);
        else sqlite3_bind_text(S, At, std::get<std::string>(*Row[I]).c_str(), -1, SQLITE_TRANSIENT);
      }
      Step(S);
    }
  }
  double Number(const std::string& Sql) {
    sqlite3_stmt* S = Prepared(Sql);
    const double V = sqlite3_step(S) == SQLITE_ROW ? sqlite3_column_double(S, 0) : 0;
    sqlite3_reset(S);
    return V;
  }
  // Each row of a query as text, columns joined by '|', numbers to cents.
  std::vector<std::string> Texts(const std::string& Sql) {
    std::vector<std::string> All;
    sqlite3_stmt* S = Prepared(Sql);
    while (sqlite3_step(S) == SQLITE_ROW) {
      std::string Line;
      for (int I = 0; I < sqlite3_column_count(S); ++I) {
        if (I) Line += '|';
        if (sqlite3_column_type(S, I) == SQLITE_TEXT)
          Line += reinterpret_cast<const char*>(sqlite3_column_text(S, I));
        else
          Line += std::to_string(std::llround(sqlite3_column_double(S, I) * 100));
      }
      All.push_back(Line);
    }
    sqlite3_reset(S);
    return All;
  }

 private:
  sqlite3* FDb = nullptr;
  std::map<std::string, sqlite3_stmt*> FStatements;
};

inline std::vector<std::string> EngineTexts(Tdm& Dm, const std::string& Sql) {
  std::vector<std::string> All;
  TVODQuery Q;
  Q.SetSessionName(Dm.dbKRV.SessionName());
  Q.SetDatabaseName(Dm.dbKRV.DatabaseName());
  Q.SetSQLText(QString::fromStdString(Sql));
  Q.Open();
  for (Q.First(); !Q.Eof(); Q.Next()) {
    std::string Line;
    for (int I = 0; I < Q.Fields().Count(); ++I) {
      const TField* F = Q.Fields()[I];
      if (I) Line += '|';
      if (F->DataType() == TFieldType::ftString || F->DataType() == TFieldType::ftWideString ||
          F->DataType() == TFieldType::ftFixedChar)
        Line += F->AsString().toStdString();
      else
        Line += std::to_string(std::llround(F->AsFloat() * 100));
    }
    All.push_back(Line);
  }
  Q.Close();
  return All;
}

// The rows one memo's save wrote, by table, as index ranges into the rows
// read back.
struct SavedMemo {
  std::map<std::string, std::pair<size_t, size_t>> Range;
};

inline int ColumnOf(const Rows& R, const char* Name) {
  for (size_t I = 0; I < R.Columns.size(); ++I)
    if (QString::fromStdString(R.Columns[I]).compare(QLatin1String(Name), Qt::CaseInsensitive) == 0)
      return static_cast<int>(I);
  throw std::runtime_error(std::string("no column ") + Name + " in " + R.Table);
}

inline double NumberAt(const std::vector<Cell>& Row, int Column) {
  if (!Row[static_cast<size_t>(Column)]) return 0;
  const double* D = std::get_if<double>(&*Row[static_cast<size_t>(Column)]);
  return D ? *D : 0;
}
inline std::string TextAt(const std::vector<Cell>& Row, int Column) {
  if (!Row[static_cast<size_t>(Column)]) return {};
  const std::string* S = std::get_if<std::string>(&*Row[static_cast<size_t>(Column)]);
  return S ? *S : std::string();
}

// The same writes as one save of ours, in one durable transaction.
struct SqliteReplay {
  Lite& L;
  const std::map<std::string, Rows>& Saved;
  std::map<QString, TChartLink> Chart;

  void Memo(const SavedMemo& M, const std::string& BillNo, const std::string& NextNo) {
    L.Exec("BEGIN");
    for (const char* T : {"cm", "cmitem", "cmpaid", "StockJnl", "Jnl"}) {
      const auto& [First, Last] = M.Range.at(T);
      L.Insert(Saved.at(T), First, Last);
    }
    // Items: the stock rows move the quantity on hand (a service item has
    // none).
    const Rows& Stock = Saved.at("StockJnl");
    const int Code = ColumnOf(Stock, "StockCode"), Qty = ColumnOf(Stock, "Qty"), Signal = ColumnOf(Stock, "Signal");
    sqlite3_stmt* Item = L.Prepared("UPDATE Stock SET OnHandQty = OnHandQty + ?1 WHERE StockCode = ?2 AND STOCKTYPE <> 'S'");
    for (size_t R = M.Range.at("StockJnl").first; R < M.Range.at("StockJnl").second; ++R) {
      sqlite3_bind_double(Item, 1, NumberAt(Stock.Values[R], Signal) * NumberAt(Stock.Values[R], Qty));
      sqlite3_bind_text(Item, 2, TextAt(Stock.Values[R], Code).c_str(), -1, SQLITE_TRANSIENT);
      L.Step(Item);
    }
    // The journal rows move every account up the chart, the period's
    // balance row and the year to date of the later ones.
    const Rows& Jnl = Saved.at("Jnl");
    const int Ac = ColumnOf(Jnl, "AcCode"), Period = ColumnOf(Jnl, "ACPeriod"), Dr = ColumnOf(Jnl, "Dr"),
              Cr = ColumnOf(Jnl, "Cr");
    sqlite3_stmt* ChartRow = L.Prepared("UPDATE AcChart SET CurBal = CurBal + ?1 WHERE AcCode = ?2");
    sqlite3_stmt* PeriodRow =
        L.Prepared("UPDATE AcBal SET CurBal = CurBal + ?1, YTDBal = YTDBal + ?1 WHERE AcCode = ?2 AND Period = ?3");
    sqlite3_stmt* Later = L.Prepared("UPDATE AcBal SET YTDBal = YTDBal + ?1 WHERE AcCode = ?2 AND Period > ?3");
    for (size_t R = M.Range.at("Jnl").first; R < M.Range.at("Jnl").second; ++R) {
      const std::vector<Cell>& J = Jnl.Values[R];
      const double Amt = NumberAt(J, Dr) - NumberAt(J, Cr);
      const std::string P = TextAt(J, Period);
      const std::vector<TChartLink> Up =
          RollUpChain(QString::fromStdString(TextAt(J, Ac)), [&](const QString& C) -> std::optional<TChartLink> {
            auto It = Chart.find(C);
            if (It == Chart.end()) return std::nullopt;
            return It->second;
          });
      for (const TChartLink& A : Up) {
        const std::string Code8 = A.AcCode.toStdString();
        for (sqlite3_stmt* S : {ChartRow, PeriodRow, Later}) {
          sqlite3_bind_double(S, 1, Amt);
          sqlite3_bind_text(S, 2, Code8.c_str(), -1, SQLITE_TRANSIENT);
          if (S != ChartRow) sqlite3_bind_text(S, 3, P.c_str(), -1, SQLITE_TRANSIENT);
          L.Step(S);
        }
      }
    }
    // The number: reserved in the register, the counter stepped.
    sqlite3_stmt* Reserve = L.Prepared("INSERT INTO UNo (UNo, SqNo) VALUES (?1, ?2)");
    const Rows& Cm = Saved.at("cm");
    sqlite3_bind_text(Reserve, 1, BillNo.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(Reserve, 2, TextAt(Cm.Values[M.Range.at("cm").first], ColumnOf(Cm, "SqNo")).c_str(), -1,
                      SQLITE_TRANSIENT);
    L.Step(Reserve);
    sqlite3_stmt* Counter = L.Prepared("UPDATE SystemNo SET CMNO = ?1");
    sqlite3_bind_text(Counter, 1, NextNo.c_str(), -1, SQLITE_TRANSIENT);
    L.Step(Counter);
    L.Exec("COMMIT");
  }
};

inline std::string Folder(const std::string& Stem) {
  const char* Base = std::getenv("QVS_TEST_TMP");
  std::filesystem::path Root = Base && *Base ? Base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(Root);
  std::string Pattern = (Root / (Stem + ".XXXXXX")).string();
  if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp");
  return Pattern;
}

// What both sides must hold alike after the saves.
inline const char* const kCompared[] = {
    "SELECT COUNT(*), SUM(OnHandQty) FROM Stock",
    "SELECT AcCode, CurBal FROM AcChart ORDER BY AcCode",
    "SELECT AcCode, Period, CurBal, YTDBal FROM AcBal ORDER BY AcCode, Period",
    "SELECT COUNT(*) FROM cm",
    "SELECT COUNT(*), SUM(Qty) FROM cmitem",
    "SELECT COUNT(*) FROM cmpaid",
    "SELECT COUNT(*), SUM(Qty) FROM StockJnl",
    "SELECT COUNT(*), SUM(Dr), SUM(Cr) FROM Jnl",
    "SELECT COUNT(*) FROM UNo",
    "SELECT CMNO FROM SystemNo",
};


// Our saves from the moment it is made, and the same writes on SQLite.
class TSaveYardstick {
 public:
  // Copies our company's state into a new SQLite database at Path.
  TSaveYardstick(Company& Ours, const std::string& Path) : FOurs(Ours), FLite(Path) {
    FLite.Exec("BEGIN");
    for (const char* T : {"Stock", "AcChart", "AcBal", "SystemNo", "UNo", "cm", "cmitem", "cmpaid", "StockJnl", "Jnl"}) {
      const Rows All = ReadRows(*Ours.Dm, T);
      FLite.Insert(All, 0, All.Values.size());
    }
    FLite.Exec("COMMIT");
    const std::vector<std::string> Last = EngineTexts(*Ours.Dm, "SELECT MAX(SqNo) FROM cm");
    FBefore = Last.empty() ? std::string() : Last[0];
  }
  Lite& Theirs() { return FLite; }

  // Replays on SQLite, one transaction each, the saves of ours since the
  // copy; Numbers are their memo numbers in the order saved. The time of
  // each replayed save.
  std::vector<double> Replay(const std::vector<std::string>& Numbers) {
    const std::string NextNo = EngineTexts(*FOurs.Dm, "SELECT CMNO FROM SystemNo").at(0);
    const std::string After = " WHERE SqNo > '" + FBefore + "' ORDER BY SqNo";
    for (const char* T : {"cm", "cmitem", "cmpaid", "StockJnl", "Jnl"}) FSaved[T] = ReadRows(*FOurs.Dm, T, After, "SqNo");
    std::vector<SavedMemo> ByMemo;
    for (const std::string& SqNo : FSaved["cm"].Keys) {
      SavedMemo M;
      for (auto& [T, Rs] : FSaved) {
        const auto First = std::lower_bound(Rs.Keys.begin(), Rs.Keys.end(), SqNo);
        const auto Last = std::upper_bound(First, Rs.Keys.end(), SqNo);
        M.Range[T] = {static_cast<size_t>(First - Rs.Keys.begin()), static_cast<size_t>(Last - Rs.Keys.begin())};
      }
      ByMemo.push_back(M);
    }
    if (ByMemo.size() != Numbers.size()) throw std::runtime_error("memos saved and memos read back differ");
    SqliteReplay Replay{FLite, FSaved, {}};
    const Rows Chart = ReadRows(*FOurs.Dm, "AcChart");
    const int Ac = ColumnOf(Chart, "AcCode"), Ul = ColumnOf(Chart, "ULCode"), Level = ColumnOf(Chart, "ACLevel");
    for (const std::vector<Cell>& C : Chart.Values) {
      const QString Code = QString::fromStdString(TextAt(C, Ac));
      Replay.Chart[Code] =
          TChartLink{Code, QString::fromStdString(TextAt(C, Ul)), QString::fromStdString(TextAt(C, Level))};
    }
    // SqNo grows with each save, so the memos read back by SqNo come in
    // the order they were saved.
    std::vector<double> Times;
    for (size_t I = 0; I < ByMemo.size(); ++I) {
      const std::string Next = I + 1 < Numbers.size() ? Numbers[I + 1] : NextNo;
      Times.push_back(Time([&] { Replay.Memo(ByMemo[I], Numbers[I], Next); }));
    }
    return Times;
  }
  size_t RowsPerMemo(const char* Table) {
    return FSaved[Table].Values.size() / std::max<size_t>(1, FSaved["cm"].Values.size());
  }
  // The queries on which the two sides differ.
  std::vector<std::string> Differences() {
    std::vector<std::string> Differ;
    for (const char* Sql : kCompared)
      if (EngineTexts(*FOurs.Dm, Sql) != FLite.Texts(Sql)) Differ.push_back(Sql);
    return Differ;
  }

 private:
  Company& FOurs;
  Lite FLite;
  std::string FBefore;
  std::map<std::string, Rows> FSaved;
};

}  // namespace pos_bench
