#pragma once

#include <QString>

// The display and edit masks of the preferences' quantity and unit-price
// masks: the edit mask is the display mask's first section without its
// grouping, and an empty preference falls back to whole quantities and
// prices with two decimals.
struct TFieldMasks {
  QString Display;
  QString Edit;
};

TFieldMasks QtyMasks(const QString& QtyMask);
TFieldMasks UnitPriceMasks(const QString& UnitPriceMask);
