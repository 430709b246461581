#pragma once

// The arithmetic of the stock journal, kept apart from the tables so that
// it can be read and checked on its own: the unit cost a movement brings
// to its item's average purchase price, the average as movements come,
// change and go, and what a movement does to the order line it fills.
// The events of Tdm (stock_journal.cpp) read rows and items and call
// these; nothing here touches a table.

#include <QChar>
#include <QHashFunctions>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/data/db_types.h"

class Tdm;
class TDataSet;
class TField;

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

// The stock items a run of stock-journal rows moves, each read once: the
// rows' events hold what they do to an item (its average with a row come,
// without a row gone, after a row's edit, the last purchase price, the
// quantity moves), in the order they come, and Write reads each item under
// its edit lock and puts it back with one edit, the steps worked out in
// turn on the values it stores then, in code order (the items' row locks
// are then always taken in one order): each row's cost weighs what the
// rows before it left on hand, and the item is searched for once, at the
// write, not also when a row first names it. A save opens one around its
// rows; each event opens its own, which joins the save's when there is one
// and otherwise writes when the event ends.
// Unwritten steps are dropped with the batch: the transaction they belong
// to is rolling back.
class TStockItemBatch {
 public:
  struct TItem {
    // Looked up by Find: Found, Service and StoredLastPrice hold only then.
    bool Read = false;
    bool Found = false;
    bool Service = false;
    // The last purchase price as stored when the item was read.
    double StoredLastPrice = 0;
  };

  explicit TStockItemBatch(Tdm& Dm);
  ~TStockItemBatch();
  TStockItemBatch(const TStockItemBatch&) = delete;
  TStockItemBatch& operator=(const TStockItemBatch&) = delete;

  // The item of Code as stored, read on first use; none for an empty
  // code. Carried: only an item that is there and carries stock.
  TItem* Find(const QString& Code);
  TItem* Carried(const QString& Code);
  // The average once Qty units at UnitCost join the item (AverageWithRow),
  // and UnitCost as its last purchase price.
  void AddRow(const QString& Code, double Qty, double UnitCost, bool MovedFromOtherItem);
  // The average once Qty units at UnitCost leave the item
  // (AverageWithoutRow), unless they are all it holds.
  void TakeRow(const QString& Code, double Qty, double UnitCost);
  // The average after a row's edit on the same item (AverageAfterEdit; it
  // stays where that gives none), and UnitCost as its last purchase price.
  void EditRow(const QString& Code, double Qty, double UnitCost, double OldQty, double OldUnitCost, bool SamePrice);
  // '+' adds OnHandQty on hand and takes PoQty and SoQty off the
  // outstanding order quantities; any other option the opposite. An
  // unknown code is reported ("NoRecordFound"; at the write, once for each
  // move asked of it); a service is left alone.
  void Move(const QString& Code, double OnHandQty, double PoQty, double SoQty, QChar Options);
  // Writes every changed item; nothing when the batch joined an outer one.
  void Write();

 private:
  // What a row's event did to an item, worked out at the write.
  struct TStep {
    enum TKind : unsigned char { skMove, skAddRow, skTakeRow, skEditRow } Kind = skMove;
    // skMove: added to OnHandQty, POQTY and SOQTY (0: left alone).
    std::array<double, 3> Moves{};
    double Qty = 0, UnitCost = 0, OldQty = 0, OldUnitCost = 0;
    // skAddRow: moved from another item; skEditRow: the price as typed is
    // the one kept before the edit.
    bool Flag = false;
  };
  struct TEntry {
    TItem Item;
    std::vector<TStep> Steps;
  };

  // The stock table's fields a write reads and sets, each found at its
  // first use in the write's walk over the items and kept for the rest of
  // it (nothing closes the table during it).
  class TItemFields {
   public:
    // The order of kNames (stock_journal.cpp); the first three are the
    // quantities a move adds to, in the order of TStep::Moves.
    enum TWhich { OnHandQty, PoQty, SoQty, Average, LastPrice, StockType, Count };
    explicit TItemFields(const TDataSet& Stock) : FStock(Stock) {}
    static TWhich Quantity(size_t Move) { return static_cast<TWhich>(Move); }
    TField* Of(TWhich Which);

   private:
    const TDataSet& FStock;
    TField* FFound[Count] = {};
  };
  TEntry* Entry(const QString& Code);
  void Read(const QString& Code, TEntry& Entry);
  void ReadFresh();
  // REQUIRES: the stock table on the item's row, found and no service;
  // Fields the stock table's.
  void WriteItem(const std::vector<TStep>& Steps, TItemFields& Fields);

  Tdm& FDm;
  // The batch of the same module this one joined, else none; and the batch
  // (of another module) open before this one, open again after it.
  TStockItemBatch* FOuter;
  TStockItemBatch* FBefore = nullptr;
  // The items named, found by a hash of their code (a save names each of
  // its items from its rows' events); the write walks them in code order.
  std::unordered_map<QString, TEntry> FItems;
  // The item named last, and its code: no search when it is asked again.
  QString FLastCode;
  TEntry* FLast = nullptr;
  bool FRead = false;
};

// While one lives, the new-record event of Dm's stock journal sets none of
// its defaults on a new row (it still forgets what an edit kept): a save's
// stock walk writes every field the event would set on each row it
// appends, and a row it appends as a copy of the row before keeps that
// row's values where they are written again the same. Writing the
// defaults first cost a third of a new row's field writes, and the
// company's currency read again for each row.
class TStockRowsWrittenWhole {
 public:
  explicit TStockRowsWrittenWhole(Tdm& Dm);
  ~TStockRowsWrittenWhole();
  TStockRowsWrittenWhole(const TStockRowsWrittenWhole&) = delete;
  TStockRowsWrittenWhole& operator=(const TStockRowsWrittenWhole&) = delete;
  static bool For(const Tdm& Dm);

 private:
  const Tdm* FBefore;
};
