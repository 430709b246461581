#pragma once

// The financial year of a company and the balances behind it, apart from
// the windows that ask for them: the first set-up of the periods, moving
// the year to a new start and length, and rebuilding every account's
// balance rows from the general journal.
//
// Each work is one transaction of dbKRV (dbUNO shares it): on any failure
// the periods, the company's dates and every balance row stay as they
// were and the error goes on to the caller. A work run inside a
// transaction the caller began belongs to that one.

#include <QString>
#include <functional>

#include "platform/rtl/datetime.h"

class Tdm;

// The number of periods a year gets when none, or a negative one, is set.
inline constexpr int kDefaultPeriodCount = 12;
inline int PeriodsOrDefault(int Count) { return Count <= 0 ? kDefaultPeriodCount : Count; }

// The last day of a year of Count monthly periods from Start: one day
// before the same day Count months later.
TDateTime YearEndOf(TDateTime Start, int Count);
// The number of periods the adjustment window shows for a year: the whole
// months from its first day to the day after its last (at least one).
int PeriodsBetween(TDateTime Start, TDateTime End);
bool IsFirstOfMonth(TDateTime Date);

struct TPeriodWork {
  // Where a long run reports how far it got.
  std::function<void(int Position, int Maximum)> Progress;
  // Runs before each row the work writes; what it raises fails the work
  // there, as a failing write would. For tests.
  std::function<void()> BeforeWrite;
};

// The set-up of a new financial year: the periods from Start, the
// company's STARTDATE and ENDDATE, and, when the chart holds accounts, the
// balance table afresh: per account an opening row ("000000") and a row
// per period, each carrying the opening balance as year to date. When the
// journal already holds rows (a company that posted before it had a
// financial year) the balances are then rebuilt from it, so they agree
// with the journal.
void SetUpAccountingYear(Tdm& Dm, TDateTime Start, int PeriodCount, const TPeriodWork& Work = {});

// Why the year cannot be moved to Start..End: "SamePeriod",
// "HaveEarlyTrans" (a journal row before Start), "NotEndDate" (one after
// End), or empty when it can.
QString AdjustmentRefusal(Tdm& Dm, TDateTime Start, TDateTime End);

// Moves the financial year to Start with PeriodCount periods: the periods
// and balance rows before the new start and after the new end go (opening
// rows stay), the new year's periods are written unlocked, the company
// takes the new dates, and the balances are rebuilt (RebuildAcBal).
// The caller has checked AdjustmentRefusal.
void AdjustAccountingYear(Tdm& Dm, TDateTime Start, int PeriodCount, const TPeriodWork& Work = {});

// Rebuilds the balance rows from the chart and the journal: every account
// gets an opening row and a row per period; a detail account's period rows
// hold the journal's movement of the period and the running total from
// its opening balance; a header account's rows (levels 1 to 5, deepest
// first) the sums of its direct sub-accounts' rows of the same period.
// The accounts' OpeningBal (headers) and CurBal follow. Only rows whose
// values change are written.
void RebuildAcBal(Tdm& Dm, const TPeriodWork& Work = {});

// Sets the data module's NoChecking for a scope and puts back what it was
// on every way out.
class TNoCheckingScope {
 public:
  explicit TNoCheckingScope(Tdm& Dm);
  ~TNoCheckingScope();
  TNoCheckingScope(const TNoCheckingScope&) = delete;
  TNoCheckingScope& operator=(const TNoCheckingScope&) = delete;

 private:
  Tdm& FDm;
  bool FWas;
};
