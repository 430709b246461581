#pragma once

// The discount of a quantity under an item's quantity breaks (DISCQTY1 to
// DISCQTY4 with DISCRATE1 to DISCRATE4). The till's memo lines and the
// sales documents' lines take their breaks by the same rule.

#include <array>

struct TQuantityBreaks {
  std::array<double, 4> Qty{};   // break quantities; 0 is no break
  std::array<double, 4> Rate{};  // their discount rates in percent
  // Some break is set: the breaks then decide the line's discount.
  bool Any() const;
  // The tiers are tried from the first: a tier is taken when its break is
  // set and reached and the next one does not apply as well; the fourth
  // when it is set and reached. No tier taken gives 0.
  double RateFor(double LineQty) const;
};
