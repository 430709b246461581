// The copy commands of the purchase entry windows: the table of the nine
// copies and the one procedure that runs them.

#include "purchasing/document_copy.h"

#include <QMenu>
#include <QRegularExpression>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/guard.h"
#include "platform/ui/lookup_dialog.h"
#include "purchasing/purchase_window.h"

namespace {

using V = TCopyValue;

QString L1(const char* S) { return QString::fromLatin1(S); }

// A missing field and a null one both read as 0. That lets CopyLines ask any source for ShipedQty,
// and a header without a usable CurRate arrives in CopiedForeignPrice as rate 0, which it treats
// as no rate.
double Num(const TField* F) { return F == nullptr || F->IsNull() ? 0.0 : F->AsFloat(); }

// ---- Header fields, in the order they are written

// A purchase order into a vendor invoice.
const TCopiedField kPoToViHeader[] = {
    {"MCODE", "MCode"},       {"SHIPTO", "ShipTo"},
    {"LOCATION", "Location", V::Field, true},
    {"CONTACT", "Contact"},   {"REFNO", "RefNo"},
    {"PONO", "BillNo"},       {"JOBCODE", "JobCode"},
    {"CURCODE", "CurCode"},   {"CURRATE", "CurRate"},
    {"Staff", "Staff"},       {"TERMS", "Terms"},
    {"METHODS", "Methods"},   {"SHIPVIA", "ShipVia"},
    {"DISCRATE1", "DiscRate1"}, {"DISCRATE2", "DiscRate2"},
    {"TaxRate1", "TaxRate1"}, {"TaxRate2", "TaxRate2"},
    {"FORDELIVERYCOST", "ForDeliveryCost"}, {"FORSUBCHARGE", "ForSubCharge"},
    {"REMARK", "Remark"},
};

// A purchase order into a vendor return.
const TCopiedField kPoToVrHeader[] = {
    {"MCODE", "MCode"},       {"SHIPTO", "ShipTo"},
    {"JOBCODE", "JobCode", V::Field, true},
    {"LOCATION", "Location", V::Field, true},
    {"CONTACT", "Contact"},   {"REFNO", "RefNo"},
    {"PONO", "BillNo"},       {"CURCODE", "CurCode"},
    {"CURRATE", "CurRate"},   {"Staff", "Staff"},
    {"TERMS", "Terms"},       {"METHODS", "Methods"},
    {"SHIPVIA", "ShipVia"},   {"DISCRATE1", "DiscRate1"},
    {"DISCRATE2", "DiscRate2"}, {"TaxRate1", "TaxRate1"},
    {"TaxRate2", "TaxRate2"}, {"FORDELIVERYCOST", "ForDeliveryCost"},
    {"FORSUBCHARGE", "ForSubCharge"}, {"REMARK", "Remark"},
};

// A vendor invoice into a vendor invoice or a return, a return into a
// return.
const TCopiedField kInvoiceHeader[] = {
    {"MCODE", "MCode"},       {"SHIPTO", "ShipTo"},
    {"JOBCODE", "JobCode", V::Field, true},
    {"LOCATION", "Location", V::Field, true},
    {"CONTACT", "Contact"},   {"REFNO", "RefNo"},
    {"CURCODE", "CurCode"},   {"CURRATE", "CurRate"},
    {"Staff", "Staff"},       {"TERMS", "Terms"},
    {"METHODS", "Methods"},   {"SHIPVIA", "ShipVia"},
    {"DISCRATE1", "DiscRate1"}, {"DISCRATE2", "DiscRate2"},
    {"TaxRate1", "TaxRate1"}, {"TaxRate2", "TaxRate2"},
    {"FORDELIVERYCOST", "ForDeliveryCost"}, {"FORSUBCHARGE", "ForSubCharge"},
    {"REMARK", "Remark"},
};

// A purchase order into a purchase order.
const TCopiedField kPoToPoHeader[] = {
    {"MCode", "MCode"},       {"ShipTo", "ShipTo"},
    {"JobCode", "JobCode", V::Field, true},
    {"Contact", "Contact"},   {"RefNo", "RefNo"},
    {"CurCode", "CurCode"},   {"CurRate", "CurRate"},
    {"Staff", "Staff"},       {"Terms", "Terms"},
    {"Methods", "Methods"},   {"ShipVia", "ShipVia"},
    {"DiscRate1", "DiscRate1"}, {"DiscRate2", "DiscRate2"},
    {"TaxRate1", "TaxRate1"}, {"TaxRate2", "TaxRate2"},
    {"ForDeliveryCost", "ForDeliveryCost"}, {"ForSubCharge", "ForSubCharge"},
    {"Remark", "Remark"},
};

// A sales order into a vendor invoice: the vendor, currency, rate and
// staff stay as the user entered them.
const TCopiedField kSoToViHeader[] = {
    {"JOBCODE", "JobCode", V::Field, true},
    {"REFNO", "RefNo"},       {"ClientSoNo", "BillNo"},
    {"TERMS", "Terms"},       {"METHODS", "Methods"},
    {"SHIPVIA", "ShipVia"},   {"DISCRATE1", "DiscRate1"},
    {"DISCRATE2", "DiscRate2"}, {"TaxRate1", "TaxRate1"},
    {"TaxRate2", "TaxRate2"}, {"FORDELIVERYCOST", "ForDeliveryCost"},
    {"FORSUBCHARGE", "ForSubCharge"}, {"REMARK", "Remark"},
};

// A sales order into a purchase order.
const TCopiedField kSoToPoHeader[] = {
    {"JobCode", "JobCode", V::Field, true},
    {"RefNo", "RefNo"},       {"ClientPoNo", "BillNo"},
    {"Terms", "Terms"},       {"Methods", "Methods"},
    {"ShipVia", "ShipVia"},   {"DiscRate1", "DiscRate1"},
    {"DiscRate2", "DiscRate2"}, {"TaxRate1", "TaxRate1"},
    {"TaxRate2", "TaxRate2"}, {"ForDeliveryCost", "ForDeliveryCost"},
    {"ForSubCharge", "ForSubCharge"}, {"Remark", "Remark"},
};

// A stock adjustment into a stock adjustment.
const TCopiedField kSaHeader[] = {
    {"JobCode", "JobCode", V::Field, true},
    {"Location", "Location", V::Field, true},
    {"RefNo", "RefNo"},       {"CurCode", "CurCode"},
    {"CurRate", "CurRate"},   {"Staff", "Staff"},
    {"Remark", "Remark"},
};

// ---- Line fields, in the order they are written

// An order line into a vendor invoice or return, linked to it.
const TCopiedField kOrderLine[] = {
    {"POITEMNO", "ItemNo"},   {"PONO", "BillNo"},
    {"STOCKCODE", "StockCode"}, {"ENAME", "Ename"},
    {"MARKS", "Marks"},       {"QTY", nullptr, V::Quantity},
    {"Unit", "Unit"},         {"UNITPRICE", "UnitPrice"},
    {"FORUNITPRICE", nullptr, V::ForeignPrice}, {"ITEMDISC", "ItemDisc"},
    {"ITEMDISCAMT", "ItemDiscAmt"}, {"FORITEMDISCAMT", "ForItemDiscAmt"},
    {"NETITEMAMT", "NetItemAmt"}, {"TAXABLE", "Taxable"},
};

// A text line of an order (no stock code, no quantity), linked to it.
const TCopiedField kOrderTextLine[] = {
    {"STOCKCODE", "StockCode"}, {"ENAME", "Ename"},
    {"MARKS", "Marks"},       {"POITEMNO", "ItemNo"},
    {"PONO", "BillNo"},       {"QTY", nullptr, V::Zero},
    {"UNITPRICE", "UnitPrice"}, {"FORUNITPRICE", nullptr, V::ForeignPrice},
    {"ITEMDISC", "ItemDisc"}, {"ITEMDISCAMT", "ItemDiscAmt"},
    {"FORITEMDISCAMT", "ForItemDiscAmt"}, {"Unit", "Unit"},
};

// A vendor invoice or return line, without a link.
const TCopiedField kInvoiceLine[] = {
    {"STOCKCODE", "StockCode"}, {"ENAME", "Ename"},
    {"MARKS", "Marks"},       {"QTY", "Qty"},
    {"Unit", "Unit"},         {"UNITPRICE", "UnitPrice"},
    {"FORUNITPRICE", nullptr, V::ForeignPrice}, {"ITEMDISC", "ItemDisc"},
    {"ITEMDISCAMT", "ItemDiscAmt"}, {"FORITEMDISCAMT", "ForItemDiscAmt"},
    {"NETITEMAMT", "NetItemAmt"}, {"TAXABLE", "Taxable"},
    {"TAXRATE", "TaxRate"},   {"TaxAmt", "TaxAmt"},
};

// A purchase order line into a new purchase order. The full Qty is copied whatever has been
// received, and no PONO or POITEMNO is written, so the new line carries no link to the order it
// came from.
const TCopiedField kPoToPoLine[] = {
    {"StockCode", "StockCode"}, {"Ename", "Ename"},
    {"Marks", "Marks"},       {"Qty", "Qty"},
    {"Unit", "Unit"},         {"UnitPrice", "UnitPrice"},
    {"ForUnitPrice", nullptr, V::ForeignPrice}, {"ItemDisc", "ItemDisc"},
    {"ItemDiscAmt", "ItemDiscAmt"}, {"ForItemDiscAmt", "ForItemDiscAmt"},
    {"NetItemAmt", "NetItemAmt"}, {"Taxable", "Taxable"},
};

// The sales prices go in first; the vendor's last price then replaces
// them.
const TCopiedField kSoToViLine[] = {
    {"STOCKCODE", "StockCode"}, {"ENAME", "Ename"},
    {"MARKS", "Marks"},       {"QTY", "Qty"},
    {"Unit", "Unit"},         {"UNITPRICE", "UnitPrice"},
    {"FORUNITPRICE", nullptr, V::ForeignPrice}, {"ITEMDISC", "ItemDisc"},
    {"ITEMDISCAMT", "ItemDiscAmt"}, {"FORITEMDISCAMT", "ForItemDiscAmt"},
    {"NETITEMAMT", "NetItemAmt"},
};

// A sales order line into a purchase order. No price is copied at all: the command's row sets
// VendorLastPrice, so pricing is left to the UpdateLastPrice routine that runs before the line is
// posted.
const TCopiedField kSoToPoLine[] = {
    {"StockCode", "StockCode"}, {"Ename", "Ename"}, {"Marks", "Marks"}, {"Qty", "Qty"}, {"Unit", "Unit"},
};

// A stock adjustment line into a stock adjustment. Unlike the invoice lines it brings no
// discounts, net amount or tax fields.
const TCopiedField kSaLine[] = {
    {"STOCKCODE", "StockCode"}, {"MARKS", "Marks"}, {"QTY", "Qty"},
    {"Unit", "Unit"},         {"UNITPRICE", "UnitPrice"}, {"FORUNITPRICE", nullptr, V::ForeignPrice},
};

// Held as an int so that combining it with a key gives a plain int, the type of
// TCopyCommand::Shortcut.
constexpr int kCtrl = Qt::CTRL;
// Stands for "no text lines": PickLine tests TextLineFields for emptiness, so a row with this span
// never yields TLineTake::TextLine.
constexpr std::span<const TCopiedField> kNone{};

// clang-format off
const TCopyCommand kCommands[] = {
  // target source menu item                            shortcut          dialog                  question       own    vendor copying open
  {tkPo, tkPo, "PurchaseOrder1",                    kCtrl | Qt::Key_P, "wwLDlgPo",             "CopyPO",      true,  false, true,  false,
   kPoToPoHeader, TLinePick::Every, kPoToPoLine, kNone, false},
  {tkPo, tkSo, "SalesOrder1",                       kCtrl | Qt::Key_O, "wwLpDlgSo",            "CopyOrder",   true,  true,  false, false,
   kSoToPoHeader, TLinePick::Every, kSoToPoLine, kNone, true},
  {tkVi, tkPo, "PurchaseOrder1",                    kCtrl | Qt::Key_P, "wwLDlgPo",             "CopyPO",      true,  false, true,  true,
   kPoToViHeader, TLinePick::StillToReceive, kOrderLine, kOrderTextLine, false},
  {tkVi, tkVi, "VendorInvoice1",                    kCtrl | Qt::Key_I, "wwLpDlgInvoice",       "CopyInvoice", true,  false, true,  false,
   kInvoiceHeader, TLinePick::Every, kInvoiceLine, kNone, false},
  {tkVi, tkSo, "SalesOrder1",                       kCtrl | Qt::Key_O, "wwLpDlgSo",            "CopyOrder",   true,  true,  true,  false,
   kSoToViHeader, TLinePick::Every, kSoToViLine, kNone, true},
  {tkVr, tkPo, "PurchaseOrder1",                    kCtrl | Qt::Key_P, "wwLDlgPo",             "CopyPO",      false, false, true,  false,
   kPoToVrHeader, TLinePick::Received, kOrderLine, kOrderTextLine, false},
  {tkVr, tkVi, "VendorInvoice1",                    kCtrl | Qt::Key_I, "wwLpDlgVendorInvoice", "CopyInvoice", false, false, true,  false,
   kInvoiceHeader, TLinePick::Every, kInvoiceLine, kNone, false},
  {tkVr, tkVr, "PurchaseReturnInvoice1",            kCtrl | Qt::Key_R, "wwLpDlgInvoice",       "CopyReturn",  false, false, true,  false,
   kInvoiceHeader, TLinePick::Every, kInvoiceLine, kNone, false},
  {tkSa, tkSa, "CopyfromotherStockAdjustmentNote1", 0,                 "wwLpDlgInvoice",       "CopySa",      true,  false, true,  false,
   kSaHeader, TLinePick::Every, kSaLine, kNone, false},
};
// clang-format on

// Writes one copied value as a typed one; a field the row names but the
// table lacks is a fault of the table above and raises.
void Put(TDataSet& Target, const TCopiedField& F, const Variant& Value) {
  Target.FieldByName(L1(F.Target))->SetAsVariant(Value);
}

// Calling an empty std::function would throw, so an unset routine means the step is skipped. The
// totals in CopyChosen differ: there an unset routine falls back to the data module's own method.
void RunRoutine(const std::function<void(TTradeKind)>& Routine, TTradeKind K) {
  if (Routine) Routine(K);
}

}  // namespace

// The pointers refer to the static table, so they stay valid for the whole run and the caller must
// not delete them. A kind that is no row's target gets an empty vector.
std::vector<const TCopyCommand*> CopyCommands(TTradeKind Target) {
  std::vector<const TCopyCommand*> Found;
  for (const TCopyCommand& C : kCommands)
    if (C.Target == Target) Found.push_back(&C);
  return Found;
}

// Both keys are needed, because menu names repeat between windows: "PurchaseOrder1" is a row for
// tkPo, tkVi and tkVr, each with different fields and line picks. The name must match exactly,
// including case.
const TCopyCommand* FindCopyCommand(TTradeKind Target, const QString& MenuItem) {
  for (const TCopyCommand& C : kCommands)
    if (C.Target == Target && MenuItem == QLatin1String(C.MenuItem)) return &C;
  return nullptr;
}

// Meaningful only for a line PickLine has accepted as TLineTake::Line. With 10 ordered and 4
// received, StillToReceive gives 6, Received gives 4 and Every gives 10. With 12 received of 10,
// StillToReceive would give -2, but PickLine has already turned that line down.
double PickedQuantity(TLinePick Pick, double Qty, double ShipedQty) {
  switch (Pick) {
    case TLinePick::StillToReceive: return Qty - ShipedQty;
    // Capped at the ordered quantity: 12 received against 10 ordered brings 10.
    case TLinePick::Received: return ShipedQty > Qty ? Qty : ShipedQty;
    case TLinePick::Every: break;
  }
  return Qty;
}

// Decides in two steps: first the pick by quantities, then the text line test for what the pick
// refused. Under StillToReceive a line of 5 with 5 received gives None, while one of 3 with 0
// received gives Line. CopyLines uses the result to choose between LineFields and TextLineFields.
TLineTake PickLine(const TCopyCommand& Command, double Qty, double ShipedQty, const QString& StockCode) {
  const bool Taken = Command.Pick == TLinePick::Every ||
                     (Command.Pick == TLinePick::StillToReceive && Qty - ShipedQty > 0) ||
                     (Command.Pick == TLinePick::Received && ShipedQty > 0);
  if (Taken) return TLineTake::Line;
  // A line of zero quantity and nothing received fails both order picks, so text lines need this
  // rule of their own. All three conditions count: a line without stock code but with quantity 1,
  // fully received, is still left out of an invoice. Under Every this point is never reached, as
  // each line was already taken.
  if (!Command.TextLineFields.empty() && StockCode.isEmpty() && Qty == 0) return TLineTake::TextLine;
  return TLineTake::None;
}

double CopiedForeignPrice(double SourceRate, double TargetRate, double UnitPrice, double ForUnitPrice) {
  // UnitPrice is the local price, so dividing by the target's rate gives the price in the target's
  // currency. A local 78 into a document at 7.8 becomes 10; into one at rate 1 it stays 78. Rate 0
  // is excluded because it would divide by zero. With equal rates the foreign price is kept as
  // stored, without a rounding detour through the local price.
  if (SourceRate != TargetRate && TargetRate != 0) return UnitPrice / TargetRate;
  return ForUnitPrice;
}

// Walks a fixed list of candidate columns, keeps those the table really has, and takes each title
// through Text, so the headings follow whatever language that callback serves.
std::vector<TGridColumn> CopyDialogColumns(TTradeKind Source, const TDataSet& Table,
                                           const std::function<QString(const char*)>& Text) {
  struct TColumn {
    const char* Field;
    int Width;
    const char* Title;
  };
  // One list serves orders, invoices and returns alike. VendorName and ClientName both stand in
  // it, and the field check in the loop drops whichever the table lacks. The null title of MCode
  // marks the one heading that depends on the source kind.
  static const TColumn kParty[] = {
      {"BillNo", 12, "ColBillNo"},           {"BillDate", 10, "ColBillDate"},
      {"RefNo", 12, "LabelDBEditRefNo.Caption"}, {"MCode", 10, nullptr},
      {"VendorName", 24, "ColVendorName"},    {"ClientName", 24, "ColClientName"},
      {"Contact", 14, "LabelDBEditContact.Caption"}, {"CurCode", 6, "LabelwwDBLCCurrency.Caption"},
      {"CurRate", 8, "LabelDBEditCurRate.Caption"}, {"ForItemTotal", 12, "LabelDBEditTotalAmount.Caption"},
      {"ForTaxAmt1", 10, "LabelDBEditTaxAmt1.Caption"}, {"ForTaxAmt2", 10, "LabelDBEditTaxAmt2.Caption"},
      {"ForDeposit", 10, "LabelDBEditDeposit.Caption"}, {"ForDiscAmt1", 10, "LabelDBEditDiscountAmt.Caption"},
      {"ForDiscAmt2", 10, "LabelDBEditDiscountAmt2.Caption"}, {"ForBalance", 12, "LabelDBEditBalance.Caption"},
  };
  // Adjustments get a list without party columns, and with the total quantity instead.
  static const TColumn kAdjustment[] = {
      {"BillNo", 12, "ColBillNo"},           {"BillDate", 10, "ColBillDate"},
      {"RefNo", 12, "LabelDBEditRefNo.Caption"}, {"CurCode", 6, "LabelwwDBLCCurrency.Caption"},
      {"CurRate", 8, "LabelDBEditCurRate.Caption"}, {"TotalQty", 10, "LabelDBEditTotalQty.Caption"},
      {"ForItemTotal", 12, "LabelDBEditTotalAmount.Caption"},
  };
  // Each branch is made a span explicitly, because two arrays of different length would decay to
  // pointers in a conditional expression and lose their sizes.
  const std::span<const TColumn> Columns = Source == tkSa ? std::span<const TColumn>(kAdjustment)
                                                          : std::span<const TColumn>(kParty);
  // MCode holds a client in a sales order and a vendor in the other kinds that use kParty, so its
  // heading is chosen by source.
  const char* PartyCode = Source == tkSo ? "ColClientCode" : "ColVendorCode";
  std::vector<TGridColumn> Shown;
  for (const TColumn& C : Columns) {
    // FindField returns null for an absent field where FieldByName would raise, so a column the
    // table does not have is just passed over.
    if (Table.FindField(L1(C.Field)) == nullptr) continue;
    QString Title = Text(C.Title != nullptr ? C.Title : PartyCode);
    // Many titles are borrowed from the captions of the window's labels, where an ampersand marks
    // the accelerator key. In a grid heading it would be shown as a character.
    Title.remove(u'&');
    Shown.push_back({L1(C.Field), C.Width, Title});
  }
  return Shown;
}

// The table's filter and its on/off state are saved in the initializer list, before the body
// changes either. Only a reference to the table is kept, so the table must outlive this object.
TFilterScope::TFilterScope(TDataSet& Table, const QString& Filter)
    : FTable(Table), FFilter(Table.Filter()), FFiltered(Table.Filtered()) {
  FTable.SetFilter(Filter);
  FTable.SetFiltered(true);
}

TFilterScope::~TFilterScope() {
  // Destructors are noexcept by default, so an exception escaping from here would end the program.
  try {
    FTable.SetFilter(FFilter);
    FTable.SetFiltered(FFiltered);
  } catch (...) {
    // A table that cannot take its filter back is read again when opened.
  }
}

// ---- The window's side

void TfmPurchase::BuildCopyCommands() {
  // The menu is built from the same table that runs the copies, so a new row for this kind appears
  // here without further code. CopyDocument then receives that row through CopyMenuItem.
  const std::vector<const TCopyCommand*> Commands = CopyCommands(FKind.Kind);
  QMenu* Into = PopupMenu1;
  // Stock adjustments have a single copy command, which goes straight into the popup menu. The
  // other kinds gather theirs in a submenu.
  if (FKind.Kind != tkSa) {
    Into = PopupMenu1->addMenu(QString());
    Into->setObjectName(QStringLiteral("Copyfrom1"));
  }
  // Creates an action with an empty text and a component name. The name matters: CopyDocument
  // builds the key of the item's caption from it, and the tests find the action by it.
  auto Add = [this, Into](const QString& Name, int Key, bool Visible) {
    QAction* A = Into->addAction(QString());
    A->setObjectName(Name);
    if (Key != 0) A->setShortcut(QKeySequence(Key));
    A->setShortcutContext(Qt::WindowShortcut);
    A->setVisible(Visible);
    // The action is added to the window as well as to the menu. A popup menu is a window of its
    // own, so without this the shortcut would not work while the menu is closed.
    addAction(A);
    return A;
  };
  for (const TCopyCommand* C : Commands) {
    const QString Name = L1(C->MenuItem);
    // Name is captured by value, since the loop's variable is gone by the time the item is
    // clicked. The row is looked up again at that moment.
    Connect(Add(Name, C->Shortcut, true), &QAction::triggered, [this, Name] { CopyMenuItem(Name); });
  }
  // This entry is no row of kCommands: it is created hidden and connected to its own handler
  // instead of CopyMenuItem.
  if (FKind.Kind != tkSa)
    Connect(Add(QStringLiteral("CopyfromOtherQuotation1"), kCtrl | Qt::Key_Q, false), &QAction::triggered,
            [this] { CopyfromOtherQuotation1Click(); });
}

void TfmPurchase::CopyMenuItem(const QString& Item) {
  // An item with no row for this window's kind does nothing and gives no message.
  if (const TCopyCommand* C = FindCopyCommand(FKind.Kind, Item)) CopyDocument(*C);
}

// The handlers pass only a name; the window's kind decides which copy it means. PurchaseOrder1
// brings what is still to come in an invoice window, what has been received in a return window,
// and every line in an order window.
void TfmPurchase::PurchaseOrder1Click() { CopyMenuItem(QStringLiteral("PurchaseOrder1")); }
void TfmPurchase::SalesOrder1Click() { CopyMenuItem(QStringLiteral("SalesOrder1")); }
void TfmPurchase::VendorInvoice1Click() { CopyMenuItem(QStringLiteral("VendorInvoice1")); }
void TfmPurchase::PurchaseReturnInvoice1Click() { CopyMenuItem(QStringLiteral("PurchaseReturnInvoice1")); }
void TfmPurchase::CopyfromotherStockAdjustmentNote1Click() {
  CopyMenuItem(QStringLiteral("CopyfromotherStockAdjustmentNote1"));
}

// Runs one copy from guard to question: check that the document is being edited, check the vendor,
// refresh the search table, let the user choose, ask, then hand over to CopyChosen. Copying into
// the header and lines begins only after the question is answered with yes, so each earlier return
// leaves them uncopied.
void TfmPurchase::CopyDocument(const TCopyCommand& C) {
  if (!Editing()) {
    // The two text sources are brought to their common type so that one reference can name either.
    // The rows for returns are the ones that use the main window's text.
    const TsiCustomLang& Texts = C.OwnCantCopy ? static_cast<const TsiCustomLang&>(siLangRT1) : FDm.Texts();
    Texts.MessageDlg(QStringLiteral("CantCopy"), mtError, {mbOK});
    return;
  }
  // The rows that need a vendor are those reading a sales order. Their header fields include no
  // MCode, so the copy itself could not supply one.
  if (C.NeedsVendor && Field("MCode").isEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("InputVendor"), mtError, {mbOK});
    if (FKind.Kind == tkPo) FocusControl(QStringLiteral("wwDBLCDlgVendorCode"));
    return;
  }
  if (wwDBLCDlgVendorCode != nullptr) FocusControl(QStringLiteral("wwDBLCDlgVendorCode"));

  TVODTable& Source = FVnt.Search(C.Source);
  // Kept in a member, so the filter stays on after this call, and set only once. Replacing the
  // scope on a second copy would make the new one save "Completed<>True" as the table's own filter
  // and put that back at the end. It is set before the table is refreshed or opened, so the dialog
  // starts from the filtered rows.
  if (C.OpenOrdersOnly && !FOpenOrdersOnly)
    FOpenOrdersOnly = std::make_unique<TFilterScope>(Source, QStringLiteral("Completed<>True"));
  if (Source.Active())
    Source.Refresh();
  else
    Source.Open();
  {
    // The dialog is the copy's own: the window's search (F5) keeps its own
    // over the document table whatever happens here.
    TDBLookupDialog Dialog(&Source, this, L1(C.Dialog));
    const auto Text = [this](const char* Key) { return siLangRT1.GetText(L1(Key)); };
    Dialog.SetColumns(CopyDialogColumns(C.Source, Source, Text));
    Dialog.SetLookupField(QStringLiteral("BillNo"));
    // The menu item's text without its accelerator, "(&O)" or "&".
    Dialog.SetCaption(Text((std::string(C.MenuItem) + ".Caption").c_str())
                          .remove(QRegularExpression(QStringLiteral("\\(&.\\)")))
                          .remove(u'&'));
    // An accepted dialog over an empty table has chosen nothing, and there would be no record to
    // read the number from.
    if (!Dialog.Execute() || Source.IsEmpty()) return;
  }
  // From here on the current record of Source is the choice. CopyHeader and CopyLines read the
  // same record again, so nothing in between may move the table.
  const QString Chosen = Source.FieldByName(QStringLiteral("BillNo"))->AsString();
  if (siLangRT1.MessageDlg(L1(C.Question), mtInformation, {mbYes, mbNo}, {Chosen}) != mrYes) return;
  CopyChosen(C, Source);
}

// Fills the document from the current record of Source: posts the pending line, copies the header,
// copies the lines, then works out the totals once. The totals run on the failure path too, before
// the exception is passed on to the caller.
void TfmPurchase::CopyChosen(const TCopyCommand& C, TDataSet& Source) {
  // Cleared when the copy ends, however it ends; the copy from a sales
  // order into a purchase order leaves it as it was.
  FlagScope Copying(CopyingDocument, C.SetsCopyingDocument || CopyingDocument);
  // A line still being typed is the user's: it goes in before the copied
  // ones, or goes when it names no item.
  PostLine();
  TVODTable& L = Lines();
  // A routine set in FVnt.Routines takes precedence over the data module's own UpdateItemTotal.
  // Exactly one of the two runs.
  const auto Totals = [this] {
    const std::function<void(TTradeKind)>& Routine = FVnt.Routines.UpdateItemTotal;
    if (Routine)
      Routine(FKind.Kind);
    else
      FVnt.UpdateItemTotal(FKind.Kind);
  };
  // A line refused with EAbort while it is filled or posted does not end up in this handler,
  // because CopyLines catches it and goes on. Other errors stop the copy here, possibly with a
  // line half entered, hence the check of the line table's state.
  try {
    // The header must come first: CopyLines reads the target's CurRate from it to price the lines,
    // and most header tables have just replaced that rate with the source's.
    CopyHeader(C, Source);
    CopyLines(C, Source);
  } catch (...) {
    // The lines copied so far stay; the header's totals are worked out
    // from them, so the document never holds amounts its lines do not add
    // up to.
    if (L.State() == dsInsert || L.State() == dsEdit) Guarded([&L] { L.Cancel(); });
    Guarded(Totals);
    throw;
  }
  Totals();
}

// Writes the fields strictly in table order, as if typed one after another. Where the vendor is
// copied it comes first, so anything a rule fills in on a change of vendor is overwritten by the
// fields that follow. Moving a row in the tables can therefore change the result.
void TfmPurchase::CopyHeader(const TCopyCommand& C, TDataSet& Source) {
  TVODTable& H = Header();
  for (const TCopiedField& F : C.HeaderFields) {
    const TField* From = Source.FieldByName(L1(F.Source));
    // Keeps the target's own value, such as a job code already entered, when the source has none.
    // Fields without the flag are written even when empty and so clear what the target held.
    if (F.WhenNotEmpty && From->AsString().isEmpty()) continue;
    Put(H, F, From->AsVariant());
  }
}

void TfmPurchase::CopyLines(const TCopyCommand& C, TDataSet& Source) {
  TVODTable& L = Lines();
  const double SourceRate = Num(Source.FindField(QStringLiteral("CurRate")));
  // After a header table that copies the rate, both rates are equal and foreign prices pass
  // unchanged. The sales order copies leave the target's rate alone, so there they can differ: an
  // order at 7.8 into an invoice at 1 is priced from the local amounts.
  const double TargetRate = Num(Header().FindField(QStringLiteral("CurRate")));
  // Borrows a query owned by the data module rather than creating one; it is closed before its
  // text is replaced.
  Tdm::TQueryLoan Query(FDm, FDm.quSearch2);
  // The line table's name is the source kind's code followed by "Item". It has to be part of the
  // text, since an SQL parameter can stand for a value but not for a table. Ordering by ItemNo
  // keeps the copied lines in the source's order.
  Query->Close();
  // The source's number goes in as a parameter, never into the text.
  Query->SetSQLText(QStringLiteral("Select * from ") + L1(TradeKind(C.Source).Code) +
                    QStringLiteral("Item where SqNo = :SqNo Order by SqNo, ItemNo;"));
  Query->ParamByName(QStringLiteral("SqNo"))->SetAsString(Source.FieldByName(QStringLiteral("SqNo"))->AsString());
  Query->Open();
  TVODQuery& Q = *Query;
  const auto From = [&Q](const char* Name) { return Q.FieldByName(L1(Name)); };
  // The grid shows the lines once they are all in: following each one
  // would read the whole document again per line.
  TControlsDisabler Quiet(L);
  for (Q.First(); !Q.Eof(); Q.Next()) {
    const double Qty = Num(From("Qty"));
    // Read with FindField, unlike the other columns, so that a line table without ShipedQty counts
    // as nothing received instead of raising.
    const double Shiped = Num(Q.FindField(QStringLiteral("ShipedQty")));
    const TLineTake Take = PickLine(C, Qty, Shiped, From("StockCode")->AsString());
    if (Take == TLineTake::None) continue;
    const std::span<const TCopiedField> Fields = Take == TLineTake::TextLine ? C.TextLineFields : C.LineFields;
    // Appended lines follow those already in the document. The call stands before the try, so a
    // failure to open a new line ends the copy rather than skipping one line.
    L.Append();
    try {
      for (const TCopiedField& F : Fields) {
        switch (F.Value) {
          case V::Field: Put(L, F, From(F.Source)->AsVariant()); break;
          // For an order line of 10 with 4 received this writes 6 into an invoice and 4 into a
          // return.
          case V::Quantity: Put(L, F, Variant(PickedQuantity(C.Pick, Qty, Shiped))); break;
          case V::Zero: Put(L, F, Variant(0.0)); break;
          case V::ForeignPrice:
            Put(L, F, Variant(CopiedForeignPrice(SourceRate, TargetRate, Num(From("UnitPrice")),
                                                 Num(From("ForUnitPrice")))));
            break;
        }
      }
      // Runs after all fields are in and before the post, so the vendor's price replaces the
      // copied one in the line that is stored. An error other than EAbort leaves the loop from
      // here, and CopyChosen cancels the unfinished line.
      if (C.VendorLastPrice) RunRoutine(FVnt.Routines.UpdateLastPrice, FKind.Kind);
      L.Post();
    } catch (const EAbort&) {
      // Refused by the line rules, which have said why: left out.
      if (L.State() == dsInsert || L.State() == dsEdit) L.Cancel();
    }
  }
}
