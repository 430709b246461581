#pragma once

// The arithmetic of the stock journal, kept apart from the tables so that
// it can be read and checked on its own: the unit cost a movement brings
// to its item's average purchase price, the average as movements come,
// change and go, and what a movement does to the order line it fills.
// The events of Tdm (stock_journal.cpp) read rows and items and call
// these; nothing here touches a table.

#include <QString>
#include <optional>

// The unit cost a row carries into the average purchase price. A company
// whose prices include the tax records the cost itself (CostPrice); any
// other takes the unit price less the line discount, to 6 decimals, or
// exact when Rounded is false (the value kept before an edit, which is
// compared with the price as typed, not averaged).
double StockJnlUnitCost(bool PricesIncludeTax, double CostPrice, double UnitPrice, double ItemDiscRate,
                        bool Rounded = true);

// The average purchase price once Qty units at UnitCost join an item that
// holds OnHand units at Average: a weighted mean while there was stock,
// else the unit cost itself. A row moved here from another item counts
// any total other than zero; a new row needs a positive one.
double AverageWithRow(double Average, double OnHand, double Qty, double UnitCost, bool MovedFromOtherItem);

// The average once a row of Qty units at UnitCost leaves an item holding
// OnHand units at Average (its quantity still counted in OnHand). An item
// the row would leave empty keeps its average.
double AverageWithoutRow(double Average, double OnHand, double Qty, double UnitCost);

// A row edited on the same item: it held OldQty at OldUnitCost and holds
// Qty at UnitCost now. SamePrice tells whether the price as typed is the
// one kept before the edit. Nothing (the average stays) when neither
// quantity nor price changed, or when the new total would be zero.
std::optional<double> AverageAfterEdit(double Average, double OnHand, double Qty, double UnitCost, double OldQty,
                                       double OldUnitCost, bool SamePrice);

// What a movement of Qty units of kind Reason does to the order line it
// fills and to its item's outstanding order quantities: an invoice ships
// (the line's shipped quantity up, the outstanding quantity down), a
// return takes the shipment back. SoQty and PoQty are what the movement
// takes off SOQTY and POQTY. A kind that fills no order moves nothing.
struct TOrderEffect {
  double Shiped = 0;
  double SoQty = 0;
  double PoQty = 0;
};
TOrderEffect OrderEffectOf(const QString& Reason, double Qty);

// Kinds whose rows fill order lines: "SI" and "SR" sales-order lines, "VI"
// and "VR" purchase-order lines.
bool FillsOrderLine(const QString& Reason);
bool FillsSalesOrderLine(const QString& Reason);
