#pragma once

// The arithmetic of the general ledger, apart from the tables: the period
// of a date, what a journal row written, changed or deleted does to the
// balances, which later periods a movement reaches, and the chain of
// up-level accounts a movement rolls up through. The journal's dataset
// events (Tdm, general_ledger.cpp) only read the rows, call these and post.

#include <QChar>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/rtl/datetime.h"

// The period code of a date: four-digit year and two-digit month, 201803.
QString PeriodOfDate(TDateTime Date);

// The period code of an account's opening balance row.
inline const QString kOpeningPeriod = QStringLiteral("000000");

// What a journal row holds that moves a balance.
struct TJnlAmounts {
  QString AcCode;
  QString Period;
  double Dr = 0;
  double Cr = 0;
};

// One call of the balance update: Amt added ('+') or taken off (any other
// option) on the account's balance of the period and on every account above
// it. Amt is already rounded to cents.
struct TBalanceMove {
  QString AcCode;
  QString Period;
  double Amt = 0;
  QChar Option;

  double Signed() const { return Option == u'+' ? Amt : -Amt; }
};

// The moves of a posted row. Before holds what the row had when its edit
// began (empty account and period and no amounts for a new row).
// A changed account takes the old amount off the old account and period
// and puts the new one on; a changed period does the same on the one
// account; otherwise the difference goes on the row's account and period.
std::vector<TBalanceMove> MovesOfPostedRow(const TJnlAmounts& Before, const TJnlAmounts& After);
// The move of a row being deleted: its amount off again.
TBalanceMove MoveOfDeletedRow(const TJnlAmounts& Row);

// The year-to-date balance of RowPeriod moves with a movement of
// PostedPeriod when it is that period or a later one.
bool YearToDateMoves(const QString& RowPeriod, const QString& PostedPeriod);

// An account as the roll-up needs it.
struct TChartLink {
  QString AcCode;
  QString ULCode;
  QString ACLevel;
};

// The accounts a movement of AccountCode reaches, the account first and
// then each up-level account in turn, up to the first one of level 1 (or
// an account without an up-level account, or one that names itself).
// Find answers an account of the chart, or nothing when it is missing.
// Raises Exception "Can not find Account Code: " with the code when the
// account or an up-level account is missing, and an Exception naming the
// account when a code comes round a second time, before anything is
// written: the caller's posting then rolls back whole.
std::vector<TChartLink> RollUpChain(const QString& AccountCode,
                                    const std::function<std::optional<TChartLink>(const QString&)>& Find);

class Tdm;

// Balance moves collected and written together. While a batch of a data
// module lives, the journal's events hand it their moves instead of
// writing them; Apply writes them all, every account of the chart moved
// once per period by the sum of what reached it, so a posting of many rows
// on few accounts walks each up-level chain once and not once per row.
// Apply runs inside the posting's transaction, before its commit; a batch
// left without Apply (the posting failed and rolls back) writes nothing.
// A batch made while another is collecting leaves the moves to that one.
class TBalanceBatch {
 public:
  explicit TBalanceBatch(Tdm& Dm);
  ~TBalanceBatch();
  TBalanceBatch(const TBalanceBatch&) = delete;
  TBalanceBatch& operator=(const TBalanceBatch&) = delete;

  void Add(const QString& AcCode, const QString& Period, double Signed);
  void Apply();
  // The batch collecting the moves of Dm, or nothing.
  static TBalanceBatch* Collecting(const Tdm& Dm);

 private:
  Tdm& FDm;
  bool FOwn = false;
  std::vector<TBalanceMove> FMoves;
};
