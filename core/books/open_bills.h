#pragma once

// The rules of the open-bill ledger that need no table: when a bill counts
// as settled, what an opening bill stores from the amounts typed, and the
// due date of the payment-terms rules. The events of Tdm (open_bills.cpp)
// read rows and call these.

#include <QString>

#include "platform/rtl/datetime.h"

class TDataSet;
class TField;

// A document bill is settled when its unpaid document-currency amount lies
// within half a cent, both ends included.
bool DocumentBillFullPaid(double ForItemTotal, double ForPaid);
// An opening bill is settled when its unpaid local amount lies strictly
// within half a cent.
bool OpeningBillFullPaid(double ItemTotal, double Paid);

// What an opening bill stores once its typed amounts are posted. ForPaid
// follows the change of the amount paid before the opening (from
// PaidBefore, the value when the edit began) and keeps whatever later
// payments it holds; the local amounts are the document amounts at the
// rate, rounded to cents.
struct TOpeningBillAmounts {
  double ForPaid = 0;
  double OPaid = 0;
  double ItemTotal = 0;
  double Paid = 0;
  bool FullPaid = false;
};
TOpeningBillAmounts OpeningBillAmounts(double CurRate, double ForItemTotal, double ForOPaid, double ForPaid,
                                       double PaidBefore);
// True when the amount paid before the opening passes the bill's total
// (on either side of zero).
bool OpeningBillOverPaid(double ForItemTotal, double ForOPaid);

// The due date under a party's payment-terms rule: "1" the bill date plus
// Terms days; "2" the 15th of the month (of the next month from the 16th)
// plus Terms; "3" the month's last day plus Terms; anything else the bill
// date itself.
TDateTime DueDateByRule(const QString& PayType, int Terms, TDateTime BillDate);

// A caller that has just written a bill's document-currency paid amount
// and read its total (a payment moving the bills it pays) hands both to the
// bill's before-post event for the one post of Bills that follows, so the
// event does not read them back. ForPaid must be the exact value written,
// WasForPaid the value the edit found. A caller that found the event's
// fields of Bills for a walk over many bills may hand them over too (all
// four, or none); the event then does not look them up.
struct TBillPostFigures {
  const TDataSet* Bills = nullptr;
  double ForItemTotal = 0;
  double ForPaid = 0;
  double WasForPaid = 0;
  TField* BillDate = nullptr;
  TField* DueDate = nullptr;
  TField* FullPaid = nullptr;
  TField* ModifiedDate = nullptr;
};
class TBillPostScope {
 public:
  explicit TBillPostScope(const TBillPostFigures& Figures);
  ~TBillPostScope();
  TBillPostScope(const TBillPostScope&) = delete;
  TBillPostScope& operator=(const TBillPostScope&) = delete;

 private:
  const TBillPostFigures* Was;
};
