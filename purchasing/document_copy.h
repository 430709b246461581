#pragma once

// Filling the purchasing document being entered from another stored
// document: the nine copy commands of the purchase entry windows. One
// procedure (TfmPurchase::CopyDocument, document_copy.cpp) runs every copy;
// what tells one from another is a row of TCopyCommand: where it sits in
// the menu, which document it reads, through which dialog, what it asks,
// which header fields arrive in which order, which source lines it takes
// and which of their fields.
//
// The values go through the trade data module's field and line rules as
// typed values do; a line the line rules refuse with a silent abort is
// left out and the copy goes on. The header totals are worked out once
// from the lines when the copy ends, however it ends.

#include <QString>
#include <functional>
#include <span>
#include <vector>

#include "trade/trade_kinds.h"

class TDataSet;
struct TGridColumn;

// How a copied value is found.
enum class TCopyValue : uint8_t {
  Field,         // the source's field of that name
  ForeignPrice,  // the document-currency unit price at the target's rate
  Quantity,      // the quantity the line pick brings
  Zero,
};

// One field written into the target, in table order.
struct TCopiedField {
  const char* Target;
  const char* Source = nullptr;  // for TCopyValue::Field
  TCopyValue Value = TCopyValue::Field;
  bool WhenNotEmpty = false;  // only a source value that is not empty
};

// Which source lines a copy takes.
enum class TLinePick : uint8_t {
  Every,           // every line, its quantity as it is
  StillToReceive,  // order lines with something still to come, that much
  Received,        // order lines with something received, that much (at most the ordered quantity)
};

struct TCopyCommand {
  TTradeKind Target;
  TTradeKind Source;
  const char* MenuItem;  // component name of the menu item
  int Shortcut;          // Qt key combination; 0 for none
  const char* Dialog;    // component name of the look-up dialog
  const char* Question;  // key asked with the chosen number
  bool OwnCantCopy;      // "CantCopy" from the window's own texts (else the main window's)
  bool NeedsVendor;      // "InputVendor" while the header has none
  bool SetsCopyingDocument;
  bool OpenOrdersOnly;  // offers only orders not completed
  std::span<const TCopiedField> HeaderFields;
  TLinePick Pick;
  std::span<const TCopiedField> LineFields;
  // Order lines without stock code and quantity that the pick leaves
  // out (text lines); empty: none are taken.
  std::span<const TCopiedField> TextLineFields;
  bool VendorLastPrice;  // each line then takes the vendor's last price
};

// The copy commands of a window's kind, in menu order.
std::vector<const TCopyCommand*> CopyCommands(TTradeKind Target);
// The command of a window's kind behind a menu item; nullptr when the kind
// has none.
const TCopyCommand* FindCopyCommand(TTradeKind Target, const QString& MenuItem);

// What a source line brings under a pick: nothing, the line, or a text
// line.
enum class TLineTake : uint8_t { None, Line, TextLine };
TLineTake PickLine(const TCopyCommand& Command, double Qty, double ShipedQty, const QString& StockCode);
double PickedQuantity(TLinePick Pick, double Qty, double ShipedQty);
// The foreign unit price of a copied line: at the target's rate from the
// local price when the two documents' rates differ (and the target has
// one), else the source's foreign price unchanged.
double CopiedForeignPrice(double SourceRate, double TargetRate, double UnitPrice, double ForUnitPrice);

// The columns of the copy dialog over a kind's search table.
std::vector<TGridColumn> CopyDialogColumns(TTradeKind Source, const TDataSet& Table,
                                           const std::function<QString(const char*)>& Text);

// A filter held on a table for as long as this lives; the table's own
// filter comes back afterwards.
class TFilterScope {
 public:
  TFilterScope(TDataSet& Table, const QString& Filter);
  ~TFilterScope();
  TFilterScope(const TFilterScope&) = delete;
  TFilterScope& operator=(const TFilterScope&) = delete;

 private:
  TDataSet& FTable;
  QString FFilter;
  bool FFiltered;
};
