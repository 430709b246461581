/*
 * Picks a line's discount rate from four quantity breaks.
 */
#include "core/books/quantity_breaks.h"

bool TQuantityBreaks::Any() const {
  for (double Q : Qty)
    if (Q > 0) return true;
  return false;
}

double TQuantityBreaks::RateFor(double LineQty) const {
  for (int Tier = 0; Tier < 3; ++Tier) {
    // Only the adjacent break is checked: with breaks 10, 0, 50, quantity 60 gets the first rate.
    const bool NextApplies = Qty[Tier + 1] != 0 && LineQty >= Qty[Tier + 1];
    if (Qty[Tier] != 0 && LineQty >= Qty[Tier] && !NextApplies) return Rate[Tier];
  }
  return Qty[3] != 0 && LineQty >= Qty[3] ? Rate[3] : 0;
}
