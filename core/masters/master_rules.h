#pragma once

// The record rules of the master files that do not need a table: what the
// events of Tdm and the master-file windows compute.

#include <array>

#include "platform/rtl/datetime.h"

// A membership runs 365 days from the day it was made (one day short of a
// calendar year when 29 February falls inside).
TDateTime MemberExpiryDate(TDateTime Created);

// The on-hand quantity after the opening quantity went from OldOpening to
// Opening: it moves by the difference, in plain floating point.
double OnHandAfterOpeningChange(double OnHand, double Opening, double OldOpening);

// Which selling price breaks the item's limits: Prices are the standard,
// retail, promotion and wholesale price, in the order they are tested. A
// minimum that is not 0 needs every price at least that high (0 included);
// a maximum that is not 0 needs every price that is not 0 at most that
// high. Index is the first price that fails, -1 when none does.
struct TPriceLimitFault {
  enum Kind { None, BelowMinimum, AboveMaximum } What = None;
  int Index = -1;
};
TPriceLimitFault CheckPriceLimits(double MinPrice, double MaxPrice, const std::array<double, 4>& Prices);
