/*
 * Keeps a company's monthly periods, its year dates and its account balances in step with the
 * journal. The works read what they need of the books into a TBooks, ComputeBalances corrects the
 * amounts in memory, and WriteBalances stores the rows marked as changed. Periods have to be
 * written before the books are read, because the period list decides which balance rows an account
 * gets. The adjustment calls the rebuild inside its own transaction, so both succeed or fail
 * together.
 */
#include "accounting/periods/accounting_periods.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/company/own_transaction.h"
#include "platform/data/fields.h"

// Going forward Count months first and back one day afterwards takes care of month lengths and
// leap years: February 1, 2024 with one period goes to March 1 and back to February 29.
TDateTime YearEndOf(TDateTime Start, int Count) { return IncDay(IncMonth(Start, Count), -1); }

int PeriodsBetween(TDateTime Start, TDateTime End) {
  // Calendar months from the first day to the day after the last. Counting
  // 30.4375-day months instead agrees up to a year but makes a year of 13
  // periods from January 14 (396 days), and OK would then take 14.
  const DateParts From = DecodeDate(Start);
  // With the day after the end, whole months meet on the same day number: January 1, 2024 to
  // January 31, 2025 compares January 1 with February 1, so 12 + 1 = 13 months.
  const DateParts To = DecodeDate(IncDay(End, 1));
  int Months = (To.Year - From.Year) * 12 + (To.Month - From.Month);
  // A last month that is not full does not count: January 15 to March 10 compares day 11 with day
  // 15, so 2 months become 1.
  if (To.Day < From.Day) --Months;
  return std::max(Months, 1);
}

bool IsFirstOfMonth(TDateTime Date) { return DecodeDate(Date).Day == 1; }

// FWas is read before the flag is set, so scopes can be nested: an inner one puts back true, the
// outermost the value from before.
TNoCheckingScope::TNoCheckingScope(Tdm& Dm) : FDm(Dm), FWas(Dm.NoChecking) { FDm.NoChecking = true; }
TNoCheckingScope::~TNoCheckingScope() { FDm.NoChecking = FWas; }

namespace {

Variant Text(const QString& Value) { return Variant(Value.toStdU16String()); }

QString Str(TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name))->AsString(); }

// A balance never set reads as nothing.
double Num(TDataSet& D, const char* Name) {
  const TField* F = D.FieldByName(QString::fromLatin1(Name));
  return F->IsNull() ? 0.0 : F->AsFloat();
}

// Keeps a null apart from false: IsHeader takes a stored false as a header, while a null makes an
// account neither header nor detail.
std::optional<bool> Flag(TDataSet& D, const char* Name) {
  const TField* F = D.FieldByName(QString::fromLatin1(Name));
  if (F->IsNull()) return std::nullopt;
  return F->AsBoolean();
}

void SetFlag(TDataSet& D, const char* Name, std::optional<bool> Value) {
  TField* F = D.FieldByName(QString::fromLatin1(Name));
  if (Value)
    F->SetAsBoolean(*Value);
  else
    F->Clear();
}

// A query or table on the company database of the data module.
template <class D>
void OnCompany(Tdm& Dm, D& DataSet) {
  DataSet.SetSessionName(Dm.dbKRV.SessionName());
  DataSet.SetDatabaseName(Dm.dbKRV.DatabaseName());
}

template <class Reader>
void ReadRows(Tdm& Dm, const QString& Sql, Reader&& Read) {
  TVODQuery Query;
  OnCompany(Dm, Query);
  Query.SetSQLText(Sql);
  Query.Open();
  for (Query.First(); !Query.Eof(); Query.Next()) Read(Query);
  Query.Close();
}

void Execute(Tdm& Dm, const QString& Sql, const std::function<void(TVODQuery&)>& Bind = {}) {
  TVODQuery Query;
  OnCompany(Dm, Query);
  Query.SetSQLText(Sql);
  if (Bind) Bind(Query);
  Query.ExecSQL();
}

struct TAccount {
  QString Code;
  QString ULCode;
  QString Level;  // trimmed
  std::optional<bool> Detail;
  double OpeningBal = 0;
  double CurBal = 0;
  bool Changed = false;

  bool IsDetail() const { return Detail.value_or(false); }
  bool IsHeader() const { return Detail.has_value() && !*Detail; }
};

// Rows made in memory through the map's operator[] start with Stored false, which makes
// WriteBalances append them.
struct TBalance {
  QString Level;
  std::optional<bool> Detail;
  QString ULCode;
  double CurBal = 0;
  double YTDBal = 0;
  bool Stored = false;   // the table has the row
  bool Changed = false;  // what the table has differs

  // These are copies of the account's fields. The roll-up finds sub-accounts by the ULCode copy,
  // so a stale one would add the row to the wrong header.
  bool FieldsDiffer(const TAccount& A) const { return Level != A.Level || Detail != A.Detail || ULCode != A.ULCode; }
  void TakeFields(const TAccount& A) {
    Level = A.Level;
    Detail = A.Detail;
    ULCode = A.ULCode;
    Changed = true;
  }
  // The comparison is exact, with no tolerance, and equal amounts leave Changed alone. That is
  // what lets a rebuild of correct books write nothing.
  void SetAmounts(double Cur, double Ytd) {
    if (CurBal == Cur && YTDBal == Ytd) return;
    CurBal = Cur;
    YTDBal = Ytd;
    Changed = true;
  }
};

// Balance rows by account, then by period in ascending order, the opening
// row ("000000") first.
using TBalances = std::map<QString, std::map<QString, TBalance>>;

// The books as the rebuild needs them, read once.
struct TBooks {
  std::vector<TAccount> Chart;  // in account order
  std::vector<QString> Periods;
  TBalances Balances;
  std::map<std::pair<QString, QString>, double> Movements;  // (account, period) -> Dr - Cr

  void ReadChart(Tdm& Dm) {
    ReadRows(Dm, QStringLiteral("Select AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal from AcChart"),
             [&](TDataSet& Q) {
               Chart.push_back({Str(Q, "AcCode"), Str(Q, "ULCode"), Str(Q, "ACLevel").trimmed(), Flag(Q, "DetailAc"),
                                Num(Q, "OpeningBal"), Num(Q, "CurBal")});
             });
    std::sort(Chart.begin(), Chart.end(), [](const TAccount& A, const TAccount& B) { return A.Code < B.Code; });
  }
  void ReadPeriods(Tdm& Dm) {
    ReadRows(Dm, QStringLiteral("Select Period from Period"), [&](TDataSet& Q) { Periods.push_back(Str(Q, "Period")); });
    std::sort(Periods.begin(), Periods.end());
  }
  void ReadBalances(Tdm& Dm) {
    ReadRows(Dm, QStringLiteral("Select AcCode, Period, ACLevel, DetailAC, ULCode, CurBal, YTDBal from AcBal"),
             [&](TDataSet& Q) {
               TBalance& B = Balances[Str(Q, "AcCode")][Str(Q, "Period")];
               B.Level = Str(Q, "ACLevel").trimmed();
               B.Detail = Flag(Q, "DetailAC");
               B.ULCode = Str(Q, "ULCode");
               B.CurBal = Num(Q, "CurBal");
               B.YTDBal = Num(Q, "YTDBal");
               B.Stored = true;
             });
  }
  void ReadMovements(Tdm& Dm) {
    ReadRows(Dm, QStringLiteral("Select AcCode, AcPeriod, sum(Dr-Cr) as Bal from Jnl Group by AcCode, AcPeriod"),
             [&](TDataSet& Q) { Movements[{Str(Q, "AcCode"), Str(Q, "AcPeriod")}] = Num(Q, "Bal"); });
  }
};

void Report(const TPeriodWork& Work, int Position, int Maximum) {
  if (Work.Progress) Work.Progress(Position, Maximum);
}

// The detail pass and the header roll-up, on the rows in memory.
void ComputeBalances(TBooks& Books, const TPeriodWork& Work) {
  // The detail pass fills the first half of the progress scale and the roll-up the second: with 4
  // accounts and 2 headers the positions are 1 to 4, then 6 and 8, of 8.
  int Done = 0;
  const int Count = static_cast<int>(Books.Chart.size());
  for (TAccount& A : Books.Chart) {
    Report(Work, ++Done, Count * 2);
    auto& Rows = Books.Balances[A.Code];
    // Asking the map for the opening row creates it when missing, and the test below then fills
    // and marks it. The reference stays valid while period rows are added, as std::map does not
    // move its nodes.
    TBalance& Opening = Rows[kOpeningPeriod];
    if (!Opening.Stored || Opening.FieldsDiffer(A) || Opening.CurBal != A.OpeningBal ||
        Opening.YTDBal != A.OpeningBal) {
      Opening.TakeFields(A);
      Opening.SetAmounts(A.OpeningBal, A.OpeningBal);
    }
    for (const QString& Period : Books.Periods) {
      TBalance& Row = Rows[Period];
      if (!Row.Stored || Row.FieldsDiffer(A)) Row.TakeFields(A);
    }
    // Headers and accounts with a null flag now have all their rows, but no amounts from the
    // journal; headers get theirs in the roll-up.
    if (!A.IsDetail()) continue;
    double Running = 0;
    // The map runs from "000000" upwards, so the opening balance enters Running first. An opening
    // of 100, then +50 in January, nothing in February and -20 in March gives 100, 150, 150, 130
    // as year to date. All rows of the account take part, also one whose period is not in the
    // period table.
    for (auto& [Period, Row] : Rows) {
      double Cur = Row.CurBal;
      if (Period == kOpeningPeriod) {
        if (Row.CurBal != A.OpeningBal || Row.YTDBal != A.OpeningBal) Row.SetAmounts(A.OpeningBal, A.OpeningBal);
        Cur = Row.CurBal;
      } else {
        const auto Moved = Books.Movements.find({A.Code, Period});
        Cur = Moved == Books.Movements.end() ? 0.0 : Moved->second;
      }
      Running += Cur;
      Row.SetAmounts(Cur, Running);
    }
    if (A.CurBal != Running) {
      A.CurBal = Running;
      A.Changed = true;
    }
  }

  // Sub-accounts' rows by the up-level code and period they carry, read
  // when a header comes: deeper headers are final by then.
  std::map<std::pair<QString, QString>, std::vector<const TBalance*>> Below;
  for (const auto& [Code, Rows] : Books.Balances)
    for (const auto& [Period, Row] : Rows) Below[{Row.ULCode, Period}].push_back(&Row);

  // Level 6 accounts flagged as headers are left out, so the amounts in their existing period rows
  // survive a rebuild.
  std::vector<TAccount*> Headers;
  for (TAccount& A : Books.Chart)
    if (A.IsHeader() && A.Level != QStringLiteral("6")) Headers.push_back(&A);
  // Levels compare as text, highest first: a level 5 header is summed before the level 4 header
  // above it. The other way round, the level 4 header would add up the figures from before the
  // run.
  std::stable_sort(Headers.begin(), Headers.end(),
                   [](const TAccount* X, const TAccount* Y) { return X->Level > Y->Level; });
  Done = 0;
  for (TAccount* A : Headers) {
    Report(Work, Count + (++Done) * Count / std::max<int>(1, static_cast<int>(Headers.size())), Count * 2);
    auto& Rows = Books.Balances[A->Code];
    for (auto& [Period, Row] : Rows) {
      double SumCur = 0;
      double SumYtd = 0;
      // A header without sub-account rows in a period gets 0 for both amounts there.
      const auto Subs = Below.find({A->Code, Period});
      if (Subs != Below.end())
        for (const TBalance* Sub : Subs->second) {
          if (Sub == &Row) continue;  // an account named as its own up-level account
          SumCur += Sub->CurBal;
          SumYtd += Sub->YTDBal;
        }
      Row.SetAmounts(SumCur, SumYtd);
    }
    if (Rows.empty()) continue;
    // The smallest key is the opening row and the largest the latest period, so a header's two
    // chart balances are taken from its own first and last rows.
    if (A->OpeningBal != Rows.begin()->second.CurBal) {
      A->OpeningBal = Rows.begin()->second.CurBal;
      A->Changed = true;
    }
    if (A->CurBal != Rows.rbegin()->second.YTDBal) {
      A->CurBal = Rows.rbegin()->second.YTDBal;
      A->Changed = true;
    }
  }
}

// Writes what changed: balance rows through the table's key, the accounts'
// two balances through their own. These tables have no events: the
// chart's post rules would move the balance rows again.
void WriteBalances(Tdm& Dm, const TBooks& Books, const TPeriodWork& Work) {
  TVODTable Bal;
  OnCompany(Dm, Bal);
  Bal.SetTableName(QStringLiteral("AcBal"));
  Bal.SetIndexFieldNames(QStringLiteral("AcCode;Period"));
  Bal.Open();
  for (const auto& [Code, Rows] : Books.Balances)
    for (const auto& [Period, Row] : Rows) {
      if (!Row.Changed) continue;
      if (Work.BeforeWrite) Work.BeforeWrite();
      // A row not marked Stored is appended without a search. The set-up relies on this, having
      // emptied the table and built its rows in memory.
      if (Row.Stored && Bal.FindKey({Text(Code), Text(Period)})) {
        Bal.Edit();
      } else {
        Bal.Append();
        Bal.FieldByName(QStringLiteral("AcCode"))->SetAsString(Code);
        Bal.FieldByName(QStringLiteral("Period"))->SetAsString(Period);
        // Budget and LastYear get a starting 0 only in a new row; an edited row keeps what it
        // holds.
        Bal.FieldByName(QStringLiteral("Budget"))->SetAsFloat(0);
        Bal.FieldByName(QStringLiteral("LastYear"))->SetAsFloat(0);
      }
      Bal.FieldByName(QStringLiteral("ACLevel"))->SetAsString(Row.Level);
      SetFlag(Bal, "DetailAC", Row.Detail);
      Bal.FieldByName(QStringLiteral("ULCode"))->SetAsString(Row.ULCode);
      Bal.FieldByName(QStringLiteral("CurBal"))->SetAsFloat(Row.CurBal);
      Bal.FieldByName(QStringLiteral("YTDBal"))->SetAsFloat(Row.YTDBal);
      Bal.Post();
    }
  Bal.Close();

  TVODTable Chart;
  OnCompany(Dm, Chart);
  Chart.SetTableName(QStringLiteral("AcChart"));
  Chart.SetIndexFieldNames(QStringLiteral("AcCode"));
  Chart.Open();
  for (const TAccount& A : Books.Chart) {
    if (!A.Changed) continue;
    if (Work.BeforeWrite) Work.BeforeWrite();
    if (!Chart.FindKey({Text(A.Code)})) continue;
    Chart.Edit();
    Chart.FieldByName(QStringLiteral("OpeningBal"))->SetAsFloat(A.OpeningBal);
    Chart.FieldByName(QStringLiteral("CurBal"))->SetAsFloat(A.CurBal);
    Chart.Post();
  }
  Chart.Close();
}

// The data module's own tables show the new rows afterwards; a table a
// window is editing is left to it.
void RefreshModuleTables(Tdm& Dm) {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&Dm.taPeriod, &Dm.taCompany, &Dm.taAcBal, &Dm.taAcChart,
                                                      &Dm.taAcChartBal, &Dm.taAcUpdate, &Dm.taAcChartSearch})
    if (D->Active() && D->State() == dsBrowse) D->Refresh();
}

void WritePeriod(TVODTable& Periods, TDateTime Start, const TPeriodWork& Work) {
  if (Work.BeforeWrite) Work.BeforeWrite();
  const QString Code = PeriodOfDate(Start);
  // A period that outlived the adjustment's cuts is found and overwritten; after the set-up's
  // delete there is none to find.
  if (Periods.FindKey({Text(Code)})) {
    Periods.Edit();
  } else {
    Periods.Append();
    Periods.FieldByName(QStringLiteral("Period"))->SetAsString(Code);
  }
  Periods.FieldByName(QStringLiteral("StartDate"))->SetAsDateTime(Start);
  Periods.FieldByName(QStringLiteral("EndDate"))->SetAsDateTime(YearEndOf(Start, 1));
  // Every period of a new year starts open, also one locked before.
  Periods.FieldByName(QStringLiteral("Close"))->SetAsBoolean(false);
  Periods.Post();
}

void WritePeriods(Tdm& Dm, TDateTime Start, int Count, const TPeriodWork& Work) {
  TVODTable Periods;
  OnCompany(Dm, Periods);
  Periods.SetTableName(QStringLiteral("Period"));
  Periods.SetIndexFieldNames(QStringLiteral("Period"));
  Periods.Open();
  TDateTime Day = Start;
  for (int I = 1; I <= Count; ++I) {
    Report(Work, I, Count);
    WritePeriod(Periods, Day, Work);
    Day = IncMonth(Day, 1);
  }
  Periods.Close();
}

void WriteCompanyYear(Tdm& Dm, TDateTime Start, TDateTime End, const TPeriodWork& Work) {
  if (Work.BeforeWrite) Work.BeforeWrite();
  Execute(Dm, QStringLiteral("Update Company set STARTDATE=:StartDate, ENDDATE=:EndDate"), [&](TVODQuery& Q) {
    Q.ParamByName(QStringLiteral("StartDate"))->SetAsDate(Start);
    Q.ParamByName(QStringLiteral("EndDate"))->SetAsDate(End);
  });
}

bool JournalHasRows(Tdm& Dm) {
  TVODQuery Query;
  OnCompany(Dm, Query);
  Query.SetSQLText(QStringLiteral("Select JnlNo from Jnl"));
  Query.Open();
  const bool Any = !Query.IsEmpty();
  Query.Close();
  return Any;
}

struct TYear {
  std::optional<TDateTime> Start, End;
};

// A missing row or a null date leaves its optional empty. An empty one equals no date, and the
// adjustment then cuts on that side. Times are dropped so that dates compare by day.
TYear CompanyYear(Tdm& Dm) {
  TYear Year;
  ReadRows(Dm, QStringLiteral("Select STARTDATE, ENDDATE from Company"), [&](TDataSet& Q) {
    const TField* S = Q.FieldByName(QStringLiteral("STARTDATE"));
    const TField* E = Q.FieldByName(QStringLiteral("ENDDATE"));
    if (!S->IsNull()) Year.Start = DateOf(S->AsDateTime());
    if (!E->IsNull()) Year.End = DateOf(E->AsDateTime());
  });
  return Year;
}

// Condition becomes part of the SQL text as the comparison operator, so callers pass a literal;
// the day goes in as a parameter. With "<" or ">" a row dated on Day itself does not match.
bool JournalRowWhere(Tdm& Dm, const QString& Condition, TDateTime Day) {
  TVODQuery Query;
  OnCompany(Dm, Query);
  Query.SetSQLText(QStringLiteral("Select JnlNo from Jnl where JnlDate ") + Condition + QStringLiteral(" :Day"));
  Query.ParamByName(QStringLiteral("Day"))->SetAsDate(Day);
  Query.Open();
  const bool Any = !Query.IsEmpty();
  Query.Close();
  return Any;
}

}  // namespace

void SetUpAccountingYear(Tdm& Dm, TDateTime Start, int PeriodCount, const TPeriodWork& Work) {
  const int Count = PeriodsOrDefault(PeriodCount);
  Start = DateOf(Start);
  {
    TOwnTransaction Transaction(Dm.dbKRV);
    Execute(Dm, QStringLiteral("Delete from Period"));
    WritePeriods(Dm, Start, Count, Work);
    WriteCompanyYear(Dm, Start, YearEndOf(Start, Count), Work);

    TBooks Books;
    Books.ReadChart(Dm);
    // Without accounts there are no rows to build, and the balance table is left as it is, old
    // rows included.
    if (!Books.Chart.empty()) {
      Execute(Dm, QStringLiteral("Delete from AcBal"));
      Books.ReadPeriods(Dm);
      // The new year starts from the opening balances alone ...
      for (TAccount& A : Books.Chart) {
        auto& Rows = Books.Balances[A.Code];
        TBalance& Opening = Rows[kOpeningPeriod];
        Opening.TakeFields(A);
        Opening.CurBal = Opening.YTDBal = A.OpeningBal;
        for (const QString& Period : Books.Periods) {
          TBalance& Row = Rows[Period];
          Row.TakeFields(A);
          // CurBal keeps its 0, as nothing has moved: an opening of 500 gives 500/500 in the
          // opening row and 0/500 in each period.
          Row.YTDBal = A.OpeningBal;
        }
      }
      // ... unless the journal already moved them: then the balances are
      // what the journal makes of them, or they would disagree with it.
      if (JournalHasRows(Dm)) {
        for (auto& [Code, Rows] : Books.Balances)
          for (auto& [Period, Row] : Rows) Row.Stored = false;
        Books.ReadMovements(Dm);
        ComputeBalances(Books, Work);
      }
      WriteBalances(Dm, Books, Work);
    }
    Transaction.Commit();
  }
  RefreshModuleTables(Dm);
}

QString AdjustmentRefusal(Tdm& Dm, TDateTime Start, TDateTime End) {
  Start = DateOf(Start);
  End = DateOf(End);
  const TYear Old = CompanyYear(Dm);
  if (Old.Start == Start && Old.End == End) return QStringLiteral("SamePeriod");
  if (JournalRowWhere(Dm, QStringLiteral("<"), Start)) return QStringLiteral("HaveEarlyTrans");
  if (JournalRowWhere(Dm, QStringLiteral(">"), End)) return QStringLiteral("NotEndDate");
  return {};
}

void AdjustAccountingYear(Tdm& Dm, TDateTime Start, int PeriodCount, const TPeriodWork& Work) {
  const int Count = PeriodsOrDefault(PeriodCount);
  Start = DateOf(Start);
  const TDateTime End = YearEndOf(Start, Count);
  {
    // The period table's own rule asks for the right to edit periods;
    // the caller has checked it before the work began.
    TNoCheckingScope Unchecked(Dm);
    // Declared after Unchecked and so destroyed before it: the transaction ends while NoChecking
    // is still set.
    TOwnTransaction Transaction(Dm.dbKRV);
    // Read before WriteCompanyYear replaces the dates, since the cuts below depend on them.
    const TYear Old = CompanyYear(Dm);
    // Period codes compare as text. "000000" sorts before any month, so without its exception the
    // delete at the front would take the opening rows too.
    const auto Cut = [&](const char* PeriodSql, const char* BalanceSql, TDateTime Day) {
      for (const char* Sql : {PeriodSql, BalanceSql})
        Execute(Dm, QString::fromLatin1(Sql), [&](TVODQuery& Q) {
          Q.ParamByName(QStringLiteral("Period"))->SetAsString(PeriodOfDate(Day));
        });
    };
    // Only a side on which the year shrinks is cut. Moving January to December 2018 to April 2018
    // to March 2019 deletes the codes below 201804; the end moves later, so nothing goes there.
    if (!Old.Start || Start > *Old.Start)
      Cut("Delete from Period where Period < :Period",
          "Delete from AcBal where Period < :Period and Period<>'000000'", Start);
    if (!Old.End || End < *Old.End)
      Cut("Delete from Period where Period > :Period",
          "Delete from AcBal where Period > :Period and Period<>'000000'", End);
    WritePeriods(Dm, Start, Count, Work);
    WriteCompanyYear(Dm, Start, End, Work);
    // Has to follow WritePeriods: it reads the period table to give new months their rows, and
    // totals run from the opening balance over the months that are left.
    RebuildAcBal(Dm, Work);
    Transaction.Commit();
  }
  RefreshModuleTables(Dm);
}

void RebuildAcBal(Tdm& Dm, const TPeriodWork& Work) {
  {
    TOwnTransaction Transaction(Dm.dbKRV);
    TBooks Books;
    Books.ReadChart(Dm);
    Books.ReadPeriods(Dm);
    Books.ReadBalances(Dm);
    Books.ReadMovements(Dm);
    ComputeBalances(Books, Work);
    WriteBalances(Dm, Books, Work);
    Transaction.Commit();
  }
  Report(Work, 0, 100);
  RefreshModuleTables(Dm);
}
