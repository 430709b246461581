/*
 * Builds the entry window shared by four kinds of document and carries each document from New or
 * Edit through line entry to Save, Cancel, Delete and printing. A row of a constant table steers
 * the window: which controls exist, which tables are opened, how numbers are looked up and which
 * checks apply. The tables belong to the shared data modules, so FormCreate opens, filters and
 * links them and FormClose has to undo that. The header table's state decides whether the window
 * is editing, and the handlers refuse by showing a message, moving the focus and calling Abort().
 * On Save the open line is posted first, then the checks run, and the document number is taken
 * only while the header is being posted.
 */
#include "purchasing/purchase_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/books/free_numbers.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "purchasing/line_walk.h"
#include "purchasing/vendor_unit_price.h"
#include "printing/report_registry.h"

// A static build may drop the resources' registration; ask for them
// (outside any namespace, where the registration function lives).
static void InitPurchasingResources() { Q_INIT_RESOURCE(purchasing); }

namespace {

using K = TPurchaseWindowKind;

// One row for each window, found by PurchaseWindowKind through its first value. The order row
// alone has nullptr where the others name a number type, and that null sends its numbers through
// FreeOrderNumber and past the registration calls. The guard value chooses the test that blocks
// Edit and Delete: receipts for orders, payments for invoices and returns, none for adjustments.
const TPurchaseWindowKind kWindows[] = {
    {tkPo, "fmPo", 11900, "PONO", "PO000001", nullptr, true, false, K::gdReceived, "DlgPurchaseOrder", true, false,
     "PurSupportBarCode"},
    {tkVi, "fmVi", 12000, "VINO", "VI000001", "VI", true, true, K::gdPaid, "DlgVendorInvoice", true, false,
     "PurSupportBarCode"},
    {tkVr, "fmVr", 12050, "VRNO", "VR000001", "VR", true, true, K::gdPaid, "DlgPurchaseReturn", true, false,
     "PurSupportBarCode"},
    {tkSa, "fmSa", 13000, "STNO", "SA000001", "SA", false, true, K::gdNone, "DlgStockAdjustment", false, true,
     "InvSupportBarCode"},
};

QString L1(const char* S) { return QString::fromLatin1(S); }

// The four windows share one text table; a key "fmVi.PrintInvoice" is the
// vendor invoice window's own "PrintInvoice".
TTextTable PurchaseTexts(const char* FormName) {
  // The resource must be registered before the load below, since the path beginning with ":/" is
  // found only among registered resources.
  InitPurchasingResources();
  TTextTable Table = TTextTable::Load(QStringLiteral(":/purchasing/purchase_windows.lang"));
  const QString Own = QString::fromLatin1(FormName) + u'.';
  // The keys are copied before the loop because Set adds entries to the same table while it runs.
  const QStringList Keys = Table.Keys();
  for (const QString& Key : Keys) {
    // A window's own "Caption" keeps its full key, so the short key "Caption" is never written
    // from here.
    if (!Key.startsWith(Own) || Key == Own + QStringLiteral("Caption")) continue;
    // The prefix is cut off and the text stored under the short key in all three languages. For
    // fmVi, "fmVi.PrintInvoice" replaces whatever "PrintInvoice" held, while keys of the other
    // windows are passed over.
    Table.Set(Key.mid(Own.size()), Table.Text(Key, langEnglish), Table.Text(Key, langTraditional),
              Table.Text(Key, langSimplified));
  }
  return Table;
}

// A preference that is null, or whose field the table does not have, counts as off, so callers
// need no test of their own.
bool Flag(TDataSet& Table, const char* Name) {
  const TField* F = Table.FindField(L1(Name));
  return F != nullptr && !F->IsNull() && F->AsBoolean();
}

// Takes the result of FindField directly: a missing field and a null value both count as 0.
double Num(const TField* F) { return F == nullptr || F->IsNull() ? 0.0 : F->AsFloat(); }

// A header control: its component name, its field (left out where the
// kind's header has no such field), where it sits and what it is. Kinds
// limits it to some windows (bits by TTradeKind); 0 means every window.
enum TPlace : uint8_t { plMain, plRemark, plBottom };
enum TControlType : uint8_t { ctEdit, ctDate, ctMemo, ctLookup };
struct THeaderControl {
  const char* Name;
  const char* Field;
  TPlace Place;
  TControlType Type;
  bool ReadOnly;
  unsigned Kinds;
};
// Packs the kinds into a mask with one bit for each, which BuildHeader tests with 1u <<
// FKind.Kind. The kind values must therefore stay below the number of bits in an unsigned.
constexpr unsigned Only(std::initializer_list<TTradeKind> Ks) {
  unsigned Bits = 0;
  for (TTradeKind X : Ks) Bits |= 1u << X;
  return Bits;
}
// The kinds that have a vendor. This has to agree with HasParty in kWindows, because code guarded
// by HasParty uses controls and fields that are listed here under kParty.
const unsigned kParty = Only({tkPo, tkVi, tkVr});
const unsigned kAdjust = Only({tkSa});

// The order of the rows is the order on screen, as BuildHeader counts positions within each place.
// A name may stand twice only if the two masks share no kind, as DBEditJnlTxt1 does on the main
// page for adjustments and on the remark page for the others; otherwise findChild would meet two
// controls of one name.
const THeaderControl kHeaderControls[] = {
    {"DBEditInvoiceNo", "BillNo", plMain, ctEdit, true, 0},
    {"DBEditInvoiceDate", "BillDate", plMain, ctDate, false, 0},
    {"wwDBLCDlgVendorCode", "MCode", plMain, ctLookup, false, kParty},
    {"DBEditVendorName", "VendorName", plMain, ctEdit, true, kParty},
    {"DBMemoAddress", "EAdd", plMain, ctMemo, true, kParty},
    {"DBEditContact", "Contact", plMain, ctEdit, false, kParty},
    {"DBEditTelNo", "TelNo", plMain, ctEdit, true, kParty},
    {"wwDBLCCurrency", "CurCode", plMain, ctLookup, false, 0},
    {"DBEditCurRate", "CurRate", plMain, ctEdit, false, 0},
    {"DBEditJnlTxt1", "JnlTxt1", plMain, ctEdit, false, kAdjust},
    {"DBEditJnlTxt2", "JnlTxt2", plMain, ctEdit, false, kAdjust},
    {"wwDBLCJob", "JobCode", plMain, ctLookup, false, 0},
    {"wwDBLCStaff", "Staff", plMain, ctLookup, false, 0},
    {"DBEditRefNoMain", "RefNo", plMain, ctEdit, false, kAdjust},
    {"DBEditTerms", "Terms", plMain, ctEdit, false, kParty},
    {"DBEditDueDate", "DueDate", plMain, ctDate, false, kParty},
    {"wwDBLCMethods", "Methods", plMain, ctLookup, false, kParty},
    {"wwDBLCShipVia", "ShipVia", plMain, ctLookup, false, kParty},
    {"DBMemo1", "Remark", plRemark, ctMemo, false, 0},
    {"wwDBDTDelDate", "ShipDate", plRemark, ctDate, false, kParty},
    {"DBEditRefNo", "RefNo", plRemark, ctEdit, false, kParty},
    {"DBEditClientPoNo", "ClientPoNo", plRemark, ctEdit, false, kParty},
    {"DBEditClientSoNo", "ClientSoNo", plRemark, ctEdit, false, kParty},
    {"DBEditVendorQuotNo", "VendorQuotNo", plRemark, ctEdit, false, kParty},
    {"DBEditPoNo", "PONO", plRemark, ctEdit, false, kParty},
    {"DBEditJnlTxt1", "JnlTxt1", plRemark, ctEdit, false, kParty},
    {"DBEditJnlTxt2", "JnlTxt2", plRemark, ctEdit, false, kParty},
    {"DBEditRevision", "Revision", plRemark, ctEdit, true, 0},
    {"DBEditModifiedBy", "ModifiedBy", plRemark, ctEdit, true, 0},
    {"DBEditModifiedDate", "ModifiedDate", plRemark, ctEdit, true, 0},
    {"DBEditTaxRate1", "TaxRate1", plBottom, ctEdit, false, kParty},
    {"DBEditTaxAmt1", "ForTaxAmt1", plBottom, ctEdit, true, kParty},
    {"DBEditTaxRate2", "TaxRate2", plBottom, ctEdit, false, kParty},
    {"DBEditTaxAmt2", "ForTaxAmt2", plBottom, ctEdit, true, kParty},
    {"DBEditDiscountRate", "DiscRate1", plBottom, ctEdit, false, kParty},
    {"DBEditDiscountAmt", "ForDiscAmt1", plBottom, ctEdit, false, kParty},
    {"DBEditDiscountRate2", "DiscRate2", plBottom, ctEdit, false, kParty},
    {"DBEditDiscountAmt2", "ForDiscAmt2", plBottom, ctEdit, false, kParty},
    {"DBEditFreight", "ForDeliveryCost", plBottom, ctEdit, false, kParty},
    {"DBEditOtherCharge", "ForSubCharge", plBottom, ctEdit, false, kParty},
    {"DBEditDeposit", "ForDeposit", plBottom, ctEdit, false, Only({tkVi, tkVr})},
    {"DBEditBalance", "ForBalance", plBottom, ctEdit, true, kParty},
    {"DBEditTotalQty", "TotalQty", plBottom, ctEdit, true, kAdjust},
    {"DBEditTotalAmount", "ForItemTotal", plBottom, ctEdit, true, kAdjust},
};

}  // namespace

// Returns a reference into the constant table, so it stays valid for the whole run. A kind without
// a row, such as tkSo, ends in the exception.
const TPurchaseWindowKind& PurchaseWindowKind(TTradeKind Kind) {
  for (const TPurchaseWindowKind& W : kWindows)
    if (W.Kind == Kind) return W;
  throw Exception(u"no purchasing window for this kind of document");
}

// Hands out a reference to one function shared by all the windows, so a caller can assign to it.
// While it is empty, PrintDialog goes to the report registry instead; once set, it comes first.
std::function<QDialog*(const QString&, QWidget*)>& TfmPurchase::PrintDialogFactory() {
  static std::function<QDialog*(const QString&, QWidget*)> Factory;
  return Factory;
}

// The order of the steps matters. BuildHeader makes FBottom, which BuildBottom places under the
// grid; BuildLineControls needs the stock look-up and the header's controls; FormCreate opens the
// tables before siLangRT1ChangeLanguage asks the line table which fields it has. The window
// registers itself with FVnt only at the end, when everything it consists of is there.
TfmPurchase::TfmPurchase(const TPurchaseWindowKind& Kind, QWidget* parent)
    : TForm(parent, QString(), L1(Kind.FormName)),
      FKind(Kind),
      FDm(*dm),
      FVnt(*dmVNT),
      FCounter(*dm, L1(Kind.Counter), L1(Kind.FirstNumber)) {
  siLangRT1.SetTable(PurchaseTexts(Kind.FormName));
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
  resize(980, 680);
  auto* Outer = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  tsMain = new QWidget(PageControl1);
  tsMain->setObjectName(QStringLiteral("tsMain"));
  tsRemark = new QWidget(PageControl1);
  tsRemark->setObjectName(QStringLiteral("tsRemark"));
  PageControl1->addTab(tsMain, QString());
  PageControl1->addTab(tsRemark, QString());
  Outer->addWidget(PageControl1);
  BuildHeader();

  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&FVnt.Kind(FKind.Kind).LineSource);
  wwDBGrid1->SetKeyOptions(TGridKeyOptions{gkEnterToNextColumn, gkInsert, gkDelete});
  wwDBLCDlgStock = new TDBLookupCombo(this, QStringLiteral("wwDBLCDlgStock"));
  wwDBLCDlgStock->SetDataSource(&FVnt.Kind(FKind.Kind).LineSource);
  wwDBLCDlgStock->SetDataField(QStringLiteral("StockCode"));
  wwDBLCDlgStock->SetLookupDataSet(&FDm.taStock);
  wwDBLCDlgStock->SetLookupField(QStringLiteral("StockCode"));
  wwDBLCDlgStock->UseDialog = true;
  Outer->addWidget(wwDBGrid1, 1);
  BuildBottom();
  BuildButtons();

  BuildLineControls();
  FormCreate();
  // The cell editors are tied to their columns by field name. The unit look-up is made in
  // BuildLineControls, so this cannot come before that call.
  wwDBGrid1->SetColumnControl(QStringLiteral("StockCode"), wwDBLCDlgStock);
  wwDBGrid1->SetColumnControl(QStringLiteral("Unit"), wwDBLCUnit);
  TranslateControls();
  siLangRT1ChangeLanguage();
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };
  FVnt.RegisterEntryForm(FKind.Kind, this);
  FBuilt = true;
}

TfmPurchase::~TfmPurchase() {
  // Undoes the registration made at the end of the constructor, so FVnt is not left with a pointer
  // to a window that is gone.
  FVnt.UnregisterEntryForm(FKind.Kind, this);
  if (FKind.UnitPriceDialog && FVnt.VendorUnitPriceDialog == FUnitPrice.get())
    FVnt.VendorUnitPriceDialog = FPreviousDialog;
  // The handler captured this window, so it is dropped before the members are destroyed.
  siLangRT1.OnChangeLanguage = nullptr;
}

TVODTable& TfmPurchase::Header() const { return FVnt.Header(FKind.Kind); }
TVODTable& TfmPurchase::Lines() const { return FVnt.Lines(FKind.Kind); }

// Walks kHeaderControls and makes a control for each row that fits the kind and whose field
// exists, then finds the ones that other methods need by name. A pointer stays null when its row
// was skipped, which is why the vendor, methods, shipping and delivery date controls are tested
// before use elsewhere.
void TfmPurchase::BuildHeader() {
  auto* MainGrid = new QGridLayout(tsMain);
  auto* RemarkGrid = new QGridLayout(tsRemark);
  FBottom = new QGridLayout;
  QGridLayout* Bottom = FBottom;
  // One running position for each place, indexed by TPlace, so a skipped row leaves no hole in the
  // layout.
  int Counts[3] = {0, 0, 0};
  TDataSource* Source = &FVnt.Kind(FKind.Kind).HeaderSource;
  TVODTable& H = Header();
  for (const THeaderControl& C : kHeaderControls) {
    // A mask of 0 lets every kind through. With kAdjust, for instance, the bit of tkPo is not set,
    // the result is 0 and the order window skips the row.
    if (C.Kinds != 0 && (C.Kinds & (1u << FKind.Kind)) == 0) continue;
    const bool Address = QLatin1String(C.Field) == QLatin1String("EAdd");
    // The address is exempt from the field test because it is read from the vendor record behind
    // dsClientLookup and not from the header.
    if (!Address && H.FindField(L1(C.Field)) == nullptr) continue;
    QWidget* Parent = C.Place == plMain ? tsMain : C.Place == plRemark ? tsRemark : static_cast<QWidget*>(this);
    TDBControl* Control = nullptr;
    QWidget* Widget = nullptr;
    switch (C.Type) {
      case ctEdit: {
        auto* E = new TDBEdit(Parent, L1(C.Name));
        Control = E;
        Widget = E;
        break;
      }
      case ctDate: {
        auto* E = new TDBDateEdit(Parent, L1(C.Name));
        Control = E;
        Widget = E;
        break;
      }
      case ctMemo: {
        auto* E = new TDBMemo(Parent, L1(C.Name));
        E->setMaximumHeight(C.Place == plRemark ? 120 : 48);
        Control = E;
        Widget = E;
        break;
      }
      case ctLookup: {
        auto* E = new TDBLookupCombo(Parent, L1(C.Name));
        Control = E;
        Widget = E;
        break;
      }
    }
    Control->SetDataSource(Address ? &FVnt.dsClientLookup : Source);
    Control->SetDataField(L1(C.Field));
    // A read-only control is also taken out of the tab order and cannot be clicked into. Only
    // controls that accept input go into FHeaderControls here.
    if (C.ReadOnly) {
      Control->SetReadOnly(true);
      Widget->setFocusPolicy(Qt::NoFocus);
    } else {
      FHeaderControls.push_back(Control);
    }
    auto* Label = new QLabel(Parent);
    Label->setObjectName(QStringLiteral("Label") + L1(C.Name));
    // A refused value is told under the caption beside it.
    Label->setBuddy(Widget);
    int& N = Counts[C.Place];
    // The bottom block fills downwards, three rows to a column: N = 5 gives row 2, with the label
    // in column 2 and the control in column 3.
    if (C.Place == plBottom) {
      Bottom->addWidget(Label, N % 3, (N / 3) * 2);
      Bottom->addWidget(Widget, N % 3, (N / 3) * 2 + 1);
    } else {
      // The two pages fill across, three pairs to a row: N = 5 gives row 1, with the label in
      // column 4 and the control in column 5.
      QGridLayout* G = C.Place == plMain ? MainGrid : RemarkGrid;
      G->addWidget(Label, N / 3, (N % 3) * 2);
      G->addWidget(Widget, N / 3, (N % 3) * 2 + 1);
    }
    ++N;
  }
  DBEditInvoiceNo = findChild<TDBEdit*>(QStringLiteral("DBEditInvoiceNo"));
  DBEditInvoiceDate = findChild<TDBDateEdit*>(QStringLiteral("DBEditInvoiceDate"));
  wwDBLCDlgVendorCode = findChild<TDBLookupCombo*>(QStringLiteral("wwDBLCDlgVendorCode"));
  wwDBLCCurrency = findChild<TDBLookupCombo*>(QStringLiteral("wwDBLCCurrency"));
  DBEditCurRate = findChild<TDBEdit*>(QStringLiteral("DBEditCurRate"));
  wwDBLCMethods = findChild<TDBLookupCombo*>(QStringLiteral("wwDBLCMethods"));
  wwDBLCShipVia = findChild<TDBLookupCombo*>(QStringLiteral("wwDBLCShipVia"));
  wwDBDTDelDate = findChild<TDBDateEdit*>(QStringLiteral("wwDBDTDelDate"));
  DBEditDiscountRate = findChild<TDBEdit*>(QStringLiteral("DBEditDiscountRate"));
  DBMemo1 = findChild<TDBMemo*>(QStringLiteral("DBMemo1"));
  // The number is typed only while a new document is entered.
  FHeaderControls.push_back(DBEditInvoiceNo);
  // Does nothing for a control that the kind does not have, so the calls below need no test for
  // each window.
  auto Lookup = [](TDBLookupCombo* C, TDataSet* Set, const char* Key) {
    if (C == nullptr) return;
    C->SetLookupDataSet(Set);
    C->SetLookupField(L1(Key));
  };
  Lookup(wwDBLCDlgVendorCode, &FDm.taClient, "MCode");
  if (wwDBLCDlgVendorCode != nullptr) {
    wwDBLCDlgVendorCode->UseDialog = true;
    wwDBLCDlgVendorCode->Style = csDropDownList;
  }
  Lookup(wwDBLCCurrency, &FDm.taCurrency, "CURCODE");
  if (wwDBLCCurrency != nullptr) wwDBLCCurrency->Style = csDropDownList;
  Lookup(wwDBLCMethods, &FDm.taMethods, "MCODE");
  Lookup(wwDBLCShipVia, &FDm.taShipVia, "MCODE");
  Lookup(findChild<TDBLookupCombo*>(QStringLiteral("wwDBLCJob")), &FDm.taJob, "MCode");
  Lookup(findChild<TDBLookupCombo*>(QStringLiteral("wwDBLCStaff")), &FDm.taStaff, "StaffCode");
}

// Runs after the grid was added to the outer layout, which puts the totals below it. FBottom has
// no parent until it is added here; the stretch in front pushes it to the right edge.
void TfmPurchase::BuildBottom() {
  auto* Outer = static_cast<QVBoxLayout*>(layout());
  auto* Row = new QHBoxLayout;
  Row->addStretch(1);
  Row->addLayout(FBottom);
  Outer->addLayout(Row);
}

void TfmPurchase::BuildButtons() {
  BuildEntryButtons(*this, *static_cast<QVBoxLayout*>(layout()), &FVnt.Kind(FKind.Kind).HeaderSource,
                    &TfmPurchase::PrintInvoice1Click, /*PrintFirst=*/true);
  AddMenuItem(*PopupMenu1, "PrintInvoice1", QKeySequence(Qt::Key_F10), [this] { PrintInvoice1Click(); });
  AddMenuItem(*PopupMenu1, "SearchInvoice1", QKeySequence(Qt::Key_F5), [this] { DBEditInvoiceNoDblClick(); });
  AddMenuItem(*PopupMenu1, "AddSaveQuotation1", QKeySequence(Qt::Key_F2), [this] { AddSaveQuotation1Click(); });
  AddMenuItem(*PopupMenu1, "Languages1", QKeySequence(), [] {}, false);
  BuildCopyCommands();

  // The exit handlers check a value as the user leaves its control, and several of them put the
  // focus back and abort. BitBtnSaveClick counts on them when it moves the focus to the Save
  // button.
  DBEditInvoiceNo->OnEnter = [this](QWidget*) { DBEditInvoiceNoEnter(); };
  DBEditInvoiceNo->OnExit = [this](QWidget*) { DBEditInvoiceNoExit(); };
  DBEditCurRate->OnExit = [this](QWidget*) { DBEditCurRateExit(); };
  DBEditInvoiceDate->OnExit = [this](QWidget*) { DBEditInvoiceDateExit(); };
  if (wwDBDTDelDate != nullptr) wwDBDTDelDate->OnExit = [this](QWidget*) { wwDBDTDelDateExit(); };
  wwDBGrid1->OnEnter = [this](TDBGrid*) { wwDBGrid1Enter(); };
  if (DBMemo1 != nullptr) DBMemo1->OnExit = [this](QWidget*) { DBMemo1Exit(); };
}

void TfmPurchase::DBMemo1Exit() {
  // Not while lines are renumbered or data is brought in.
  if (Editing() && !ImportingData && !InsertingItemLine) FDm.GetMemo(Header().FieldByName(QStringLiteral("Remark")));
}

void TfmPurchase::FormCreate() {
  // Remembers only the tables that were closed before, so that FormClose leaves open those that
  // something else had in use.
  auto Open = [this](TDataSet& D) {
    if (D.Active()) return;
    D.Open();
    FOpened.push_back(&D);
  };
  Open(FDm.taDefault);
  FDm.taDefault.First();
  MultiSelect = Flag(FDm.taDefault, "PurMultiSelectStock");
  wwDBLCDlgStock->MultiSelect = MultiSelect;
  TDataSource* Source = &FVnt.Kind(FKind.Kind).HeaderSource;
  if (FKind.HasParty) {
    const QString Search = FDm.taDefault.FieldByName(QStringLiteral("VendorSearch"))->AsString();
    // Keeps one letter that wwDBLCDlgVendorCodeEnter turns into an index order. A VendorSearch
    // beginning with "E" gives the order by name and one beginning with "T" the order by telephone
    // number; an empty preference, or VendorDropDown being on, gives "M", the order by code.
    ClientIndex = Flag(FDm.taDefault, "VendorDropDown") || Search.isEmpty() ? QStringLiteral("M") : Search.left(1);
    TVODTable& Parties = FDm.taClient;
    // The vendor file is closed first so that the index order and the filter are in place when it
    // is opened again. The filter leaves only records of type 'V' for the look-up; since the table
    // is shared, FormClose has to remove it.
    if (Parties.Active()) Parties.Close();
    Parties.SetIndexFieldNames(QStringLiteral("MCode"));
    Parties.SetFilter(QStringLiteral("MType='V'"));
    Parties.SetFiltered(true);
    Parties.Open();
    TVODTable& Address = FVnt.taClientLookup;
    if (Address.Active()) Address.Close();
    // Makes the address record follow the vendor of the current header. FormClose points the table
    // back to dsQuot.
    Address.SetMasterSource(Source);
    Address.Open();
  }
  if (FKind.Kind != tkPo) {
    // The posting works through these links while the window is open.
    for (TVODTable* Detail : {&FDm.taStockJnl, &FDm.taJnl}) {
      // Both journals are closed before they are tied to the header by SqNo, so that they open
      // showing the rows of the current document. FormClose takes the link off again.
      if (Detail->Active()) Detail->Close();
      Detail->SetMasterSource(Source);
      Detail->SetMasterFields(QStringLiteral("SqNo"));
      Detail->Open();
    }
  }
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taStock, &FDm.taStockSearch, &FDm.taUnit, &FDm.taCompany,
                                                      &FDm.taSystemNo, &FDm.taCurrency, &FDm.taStaff, &FDm.taRemark,
                                                      &FDm.taJob})
    Open(*D);
  if (FKind.HasParty)
    for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taMethods, &FDm.taShipVia, &FDm.taTax}) Open(*D);
  if (FKind.Kind != tkPo)
    for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taAcChart, &FDm.taAcBal, &FDm.taUNo, &FDm.taPeriod})
      Open(*D);
  if (FKind.Kind == tkVi || FKind.Kind == tkVr)
    for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taClientSearch, &FDm.taUnpayInv, &FDm.taPoItem})
      Open(*D);
  if (FKind.HasParty) Open(FVnt.taLastPrice);
  Open(Header());
  Open(Lines());
  if (FKind.Kind == tkVr) FVnt.OpenItemTable();
  if (FKind.Kind == tkPo) FDm.OpenBillNoTable();
  if (FKind.Kind == tkSa) {
    // Only the first three characters count as the costing method, and an empty preference falls
    // back to "AVG".
    const QString Cost = FDm.taDefault.FieldByName(QStringLiteral("StockCost"))->AsString().left(3);
    FVnt.StockCost = Cost.isEmpty() ? QStringLiteral("AVG") : Cost;
  }
  // The stock list does not drop down by itself while the bar code preference is on. Which
  // preference that is comes from the window's row: the adjustments have their own.
  wwDBLCDlgStock->AutoDropDown = !Flag(FDm.taDefault, FKind.BarCodePreference);
  if (wwDBLCDlgVendorCode != nullptr) wwDBLCDlgVendorCode->AutoDropDown = !Flag(FDm.taDefault, "VendorDropDown");
  if (FKind.UnitPriceDialog) {
    FUnitPrice = MakeVendorUnitPriceDialog(FVnt);
    // The dialog that was installed before is kept, so that windows opened on top of each other
    // can each put back what they found.
    FPreviousDialog = FVnt.VendorUnitPriceDialog;
    FVnt.VendorUnitPriceDialog = FUnitPrice.get();
  }
  SetBtnToBrowseMode();
}

void TfmPurchase::FormShow() {
  SetBtnToBrowseMode();
  // Moves to the last document, but only when the header is browsing, since moving the record
  // would disturb an edit in progress.
  if (Header().Active() && Header().State() == dsBrowse && !Header().IsEmpty()) Header().Last();
}

// Closing during an edit counts as pressing Cancel. When the user chooses to keep the document,
// BitBtnCancelClick leaves through Abort(), Left is never set and the window stays open.
bool TfmPurchase::FormCloseQuery() {
  if (!Editing()) return true;
  bool Left = false;
  Guarded([&] {
    BitBtnCancelClick();
    Left = !Editing();
  });
  return Left;
}

void TfmPurchase::FormClose() {
  // Passing false finds an existing print dialog without making one just to delete it.
  if (QWidget* Dialog = PrintDialog(false)) delete Dialog;
  Guarded([this] {
    // The open line is given up before the header it belongs to.
    if (Lines().State() == dsEdit || Lines().State() == dsInsert) Lines().Cancel();
    if (Editing()) Header().Cancel();
  });
  Guarded([this] {
    // The shared vendor file loses the filter and the search order that this window gave it;
    // otherwise the next user of the table would see vendors only.
    FDm.taClient.Close();
    FDm.taClient.SetFiltered(false);
    FDm.taClient.SetFilter(QString());
    FDm.taClient.SetIndexFieldNames(QStringLiteral("MCode"));
  });
  if (FKind.HasParty)
    Guarded([this] {
      FVnt.taClientLookup.Close();
      FVnt.taClientLookup.SetMasterSource(&FVnt.dsQuot);
    });
  if (FKind.Kind != tkPo)
    for (TVODTable* Detail : {&FDm.taStockJnl, &FDm.taJnl})
      Guarded([Detail] {
        Detail->Close();
        Detail->SetMasterSource(nullptr);
        Detail->SetMasterFields(QString());
      });
  // The search copies the search and copy commands use.
  for (TTradeKind Searched : {FKind.Kind, tkPo, tkVi, tkSo})
    Guarded([this, Searched] { FVnt.Search(Searched).Close(); });
  Guarded([this] { FOpenOrdersOnly.reset(); });
  Guarded([this] { FVnt.taPoSearch.SetFilter(QString()); });
  if (FKind.Kind == tkVr) Guarded([this] { FVnt.CloseItemTable(); });
  if (FKind.Kind == tkPo) Guarded([this] { FDm.CloseBillNoTable(); });
  // The control accounts stay open for the adjustment window, as they
  // always did; the rest this window opened goes.
  for (auto It = FOpened.rbegin(); It != FOpened.rend(); ++It) Guarded([D = *It] { D->Close(); });
  // The list holds plain pointers to tables it does not own, and emptying it keeps a second call
  // from closing them again.
  FOpened.clear();
  // The previous dialog is put back before FUnitPrice is released below, so FVnt does not keep a
  // pointer to a destroyed dialog. The comparison leaves the pointer alone when another window has
  // installed its own since.
  if (FKind.UnitPriceDialog && FVnt.VendorUnitPriceDialog == FUnitPrice.get())
    FVnt.VendorUnitPriceDialog = FPreviousDialog;
  FUnitPrice.reset();
}

// ---- Modes

bool TfmPurchase::Editing() const {
  // Only the header's state counts. A line can be open or closed at any moment while the document
  // is being edited.
  const TDataSetState S = Header().State();
  return S == dsEdit || S == dsInsert;
}

bool TfmPurchase::Inserting() const { return Header().State() == dsInsert; }

// Decides whether dates are held to the accounting year and locked periods refused. In the "QVS"
// edition this also needs PosUpdateGl to be set and to answer true; an unset PosUpdateGl counts as
// no.
bool TfmPurchase::PeriodTestsApply() const {
  if (!FKind.PeriodTests) return false;
  return ProgramEdition != QStringLiteral("QVS") || (FDm.PosUpdateGl && FDm.PosUpdateGl());
}

// Leaves the number field read-only: only BitBtnAddClick opens it, so the number of a saved
// document cannot be typed over.
void TfmPurchase::SetBtnToEditMode() {
  FBrowsing = false;
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnClose, DBNavigator1})
    W->setEnabled(false);
  BitBtnCancel->setEnabled(true);
  BitBtnSave->setEnabled(true);
  PageControl1->setCurrentWidget(tsMain);
  if (wwDBLCDlgVendorCode != nullptr) wwDBLCDlgVendorCode->setEnabled(true);
  FVnt.Kind(FKind.Kind).LineSource.SetAutoEdit(true);
  wwDBGrid1->SetReadOnly(false);
}

// The counterpart of SetBtnToEditMode, which also closes the number field that BitBtnAddClick
// opened. It runs at opening, on showing, after Cancel, after a successful Save and when a new
// record could not be started.
void TfmPurchase::SetBtnToBrowseMode() {
  FBrowsing = true;
  FVnt.Kind(FKind.Kind).LineSource.SetAutoEdit(false);
  wwDBGrid1->SetReadOnly(true);
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnClose, DBNavigator1})
    W->setEnabled(true);
  BitBtnCancel->setEnabled(false);
  BitBtnSave->setEnabled(false);
  DBNavigator1->setEnabled(true);
  if (wwDBLCDlgVendorCode != nullptr) wwDBLCDlgVendorCode->setEnabled(false);
  PageControl1->setCurrentWidget(tsMain);
  DBEditInvoiceNo->SetReadOnly(true);
  DBEditInvoiceNo->setFocusPolicy(Qt::NoFocus);
}

// A field that the kind's header does not have reads as empty text, so the same code can serve all
// four windows.
QString TfmPurchase::Field(const char* Name) const {
  const TField* F = Header().FindField(L1(Name));
  return F == nullptr ? QString() : F->AsString();
}

void TfmPurchase::SetField(const char* Name, const QString& Value) {
  Header().FieldByName(L1(Name))->SetAsString(Value);
}

// Taking the focus can already run wwDBGrid1Enter, which opens the first line. The second call
// then changes nothing, because OpenFirstLine acts only on an empty table that is browsing.
void TfmPurchase::FocusGrid(int Column) {
  wwDBGrid1->setFocus();
  OpenFirstLine();
  wwDBGrid1->SetSelectedColumn(Column);
}

void TfmPurchase::FocusControl(const QString& Name, int Column) {
  if (Name == QStringLiteral("wwDBGrid1")) {
    // A negative column means that the caller named none, and the first column is taken.
    FocusGrid(Column < 0 ? 0 : Column);
    return;
  }
  if (auto* W = findChild<QWidget*>(Name)) {
    // The page holding the control is brought to the front first, since a control on a hidden page
    // cannot visibly take the focus.
    if (tsRemark->isAncestorOf(W))
      PageControl1->setCurrentWidget(tsRemark);
    else if (tsMain->isAncestorOf(W))
      PageControl1->setCurrentWidget(tsMain);
    W->setFocus();
  }
}

// ---- New, Edit, Delete, Cancel

void TfmPurchase::BitBtnAddClick() {
  if (!FDm.CheckNew(FKind.FunctionNo)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  // The currency and the accounting year used below come from the company record, which is read
  // again because it may have changed since the window was opened.
  FDm.taCompany.Refresh();
  FDm.taCompany.First();
  // Nothing of the previous document's numbers may carry over: FSavedNo in particular must be
  // empty, as it stands for a number already on file.
  TempNo.clear();
  OldInvNo.clear();
  FSavedNo.clear();
  // The buttons change before the record is appended, so a failed append has to change them back
  // before the error goes on.
  SetBtnToEditMode();
  try {
    Header().Append();
  } catch (...) {
    SetBtnToBrowseMode();
    throw;
  }
  DBEditInvoiceNo->SetReadOnly(false);
  DBEditInvoiceNo->setFocusPolicy(Qt::StrongFocus);
  SetField("CurCode", FDm.taCompany.FieldByName(QStringLiteral("CURCODE"))->AsString());
  if (FKind.HasParty && FDm.taMethods.Active() && !FDm.taMethods.IsEmpty())
    SetField("Methods", FDm.taMethods.FieldByName(QStringLiteral("MCODE"))->AsString());
  TDateTime Day = Today();
  if (PeriodTestsApply()) {
    // Today, held inside the company's accounting year.
    const TField* Start = FDm.taCompany.FieldByName(QStringLiteral("STARTDATE"));
    const TField* End = FDm.taCompany.FieldByName(QStringLiteral("ENDDATE"));
    // A day outside the year moves to the nearer end: with a year from day 10 to day 100, day 105
    // becomes 100 and day 3 becomes 10. A missing start or end leaves that side open here, whereas
    // CheckBeforePost refuses the document when either is missing.
    if (!Start->IsNull() && Day < Start->AsDateTime()) Day = Start->AsDateTime();
    if (!End->IsNull() && Day > End->AsDateTime()) Day = End->AsDateTime();
  }
  Header().FieldByName(QStringLiteral("BillDate"))->SetAsDateTime(Day);
  // Starting the delivery on the document's own day satisfies wwDBDTDelDateExit, which refuses
  // only an earlier one.
  if (FKind.HasParty) Header().FieldByName(QStringLiteral("ShipDate"))->SetAsDateTime(Day);
  // The grid stands on the document's first line, ready for its item; a
  // line left without one is no line.
  OpenFirstLine();
  PageControl1->setCurrentWidget(tsMain);
  if (wwDBLCDlgVendorCode != nullptr)
    wwDBLCDlgVendorCode->setFocus();
  else
    DBEditInvoiceDate->setFocus();
}

// True as soon as one row of INVPAIDITEM names this number. The query is a shared one on loan, so
// it is closed before it is given new text and again before it goes back.
bool TfmPurchase::PaidByPayment() {
  Tdm::TQueryLoan Query(FDm, FDm.quSearch);
  Query->Close();
  // The number goes in as a parameter, never into the statement's text.
  Query->SetSQLText(QStringLiteral("Select BillNo from INVPAIDITEM where BIllNo = :BillNo;"));
  Query->ParamByName(QStringLiteral("BillNo"))->SetAsString(Field("BillNo"));
  Query->Open();
  const bool Found = !Query->IsEmpty();
  Query->Close();
  return Found;
}

// Looks for two signs that an order has begun to arrive: quantities on its own lines and, only if
// those show nothing, a stock journal row that names the order.
bool TfmPurchase::CheckOrderShiped() {
  bool Received = false;
  {
    TLineWalk Walk(Lines());
    for (Lines().First(); !Lines().Eof() && !Received; Lines().Next()) {
      const double Shipped = Num(Lines().FindField(QStringLiteral("ShipedQty")));
      const double Opening = Num(Lines().FindField(QStringLiteral("OpeningQty")));
      const double Qty = Num(Lines().FindField(QStringLiteral("Qty")));
      // An opening quantity counts only when it is set and differs from the quantity: opening 10
      // with quantity 4 means goods have come in, opening 10 with quantity 10 does not, and
      // opening 0 is ignored. Any shipped quantity other than 0 is enough by itself. The loop
      // stops at the first such line.
      Received = Shipped != 0 || (Opening != 0 && Qty != Opening);
    }
  }
  if (Received) return true;
  Tdm::TQueryLoan Query(FDm, FDm.quSearch);
  Query->Close();
  Query->SetSQLText(QStringLiteral("Select SqNo from StockJnl where OrderNo = :OrderNo;"));
  Query->ParamByName(QStringLiteral("OrderNo"))->SetAsString(Field("BillNo"));
  Query->Open();
  Received = !Query->IsEmpty();
  Query->Close();
  return Received;
}

void TfmPurchase::BitBtnEditClick() {
  if (!FDm.CheckEdit(FKind.FunctionNo)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  OldInvNo.clear();
  if (Header().IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    Abort();
  }
  // The period tested is the one stored with the document, not the one of today.
  if (PeriodTestsApply() && !FDm.CheckActivePeriod(Field("ACPERIOD"))) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return;
  }
  StartEdit();
}

void TfmPurchase::StartEdit() {
  if (FDm.Texts().MessageDlg(QStringLiteral("EditRecord"), mtConfirmation, {mbYes, mbNo}, {Field("BillNo")}) != mrYes)
    return;
  // The payment and receipt tests run after the user has confirmed, so their queries are made only
  // when an edit is really wanted.
  if (FKind.Guard == K::gdPaid && PaidByPayment()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoEdit"), mtInformation, {mbOK});
    return;
  }
  if (FKind.Guard == K::gdReceived && CheckOrderShiped()) {
    siLangRT1.MessageDlg(QStringLiteral("NoEdit2"), mtInformation, {mbOK});
    return;
  }
  // What another program saved meanwhile is what gets edited.
  Header().Refresh();
  Lines().Refresh();
  Header().Edit();
  // Read after the refresh, so both hold the number as it is on file now. OldInvNo serves the
  // number field's exit test; FSavedNo tells FreeNumber and TakeNumberAtSave which number already
  // belongs to this document.
  OldInvNo = Field("BillNo");
  FSavedNo = OldInvNo;
  // Comes last, so if the refresh or Edit fails the buttons are still in browse mode and need no
  // repair.
  SetBtnToEditMode();
}

void TfmPurchase::BitBtnDelClick() {
  if (!FDm.CheckDelete(FKind.FunctionNo)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (Header().IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  if (PeriodTestsApply() && !FDm.CheckActivePeriod(Field("ACPERIOD"))) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    Abort();
  }
  // Kept before the deletion, because afterwards the header no longer stands on this document and
  // its number is still needed to give it back.
  const QString Number = Field("BillNo");
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {Number}) != mrYes)
    return;
  if (FKind.Guard == K::gdPaid && PaidByPayment()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoEdit"), mtInformation, {mbOK});
    return;
  }
  if (FKind.Guard == K::gdReceived && CheckOrderShiped()) {
    siLangRT1.MessageDlg(QStringLiteral("NoEdit2"), mtInformation, {mbOK});
    return;
  }
  Header().Delete();
  // Only a deletion that committed gives its number back: a failed one
  // leaves the document holding it.
  FCounter.GiveBack(Number, QString());
  // Orders have no number type and so no registration to remove.
  if (FKind.NumberType != nullptr) FDm.DeleteBillNo(Number);
}

void TfmPurchase::BitBtnCancelClick() {
  // Answering No leaves through Abort() and not by a plain return, which ends a caller such as
  // FormCloseQuery as well.
  if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) Abort();
  // Nothing was taken before the save: the number shown may be one another
  // program holds by now, and the counter may have been stepped by it.
  if (Lines().State() == dsEdit || Lines().State() == dsInsert) Lines().Cancel();
  // The header follows the line, so no line is still open when its document is given up.
  Header().Cancel();
  OldInvNo.clear();
  FirstNo.clear();
  SetBtnToBrowseMode();
}

void TfmPurchase::BitBtnCloseClick() { close(); }

// ---- Save

bool TfmPurchase::RateRefused() {
  const TField* Rate = Header().FieldByName(QStringLiteral("CurRate"));
  return !Rate->IsNull() && Rate->AsFloat() <= 0;
}

// A refusal never comes back as false: it shows its message, moves the focus to the control to be
// corrected and aborts. If the function returns, the document may be posted. It tests currency,
// rate, vendor, lines and period in that order and stops at the first one that fails.
bool TfmPurchase::CheckBeforePost() {
  if (!Editing()) return true;
  if (Field("CurCode").isEmpty() || Header().FieldByName(QStringLiteral("CurRate"))->IsNull()) {
    FDm.Texts().MessageDlg(QStringLiteral("InputCur"), mtInformation, {mbOK});
    PageControl1->setCurrentWidget(tsMain);
    wwDBLCCurrency->setFocus();
    Abort();
  }
  // A rate of 0 or below would reach the divisions of the line prices.
  if (RateRefused()) {
    FDm.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtError, {mbOK});
    PageControl1->setCurrentWidget(tsMain);
    DBEditCurRate->setFocus();
    Abort();
  }
  if (FKind.HasParty && Field("MCode").isEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("InputVendor"), mtInformation, {mbOK});
    PageControl1->setCurrentWidget(tsMain);
    wwDBLCDlgVendorCode->setFocus();
    Abort();
  }
  // BitBtnSaveClick calls PostLine beforehand, so a row without an item has been dropped by now
  // and does not count as a line.
  if (Lines().IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoItem"), mtInformation, {mbOK});
    FocusGrid();
    Abort();
  }
  if (PeriodTestsApply()) {
    FDm.taCompany.Refresh();
    FDm.taCompany.First();
    const TDateTime Day = Header().FieldByName(QStringLiteral("BillDate"))->AsDateTime();
    const TField* Start = FDm.taCompany.FieldByName(QStringLiteral("STARTDATE"));
    const TField* End = FDm.taCompany.FieldByName(QStringLiteral("ENDDATE"));
    // Both ends of the year belong to it. A company record without a start or an end makes this
    // false, so the document is refused as outside the period.
    const bool Inside = !Start->IsNull() && !End->IsNull() && Day >= Start->AsDateTime() && Day <= End->AsDateTime();
    QString Refusal;
    if (!Inside)
      Refusal = QStringLiteral("NotInPeriod");
    else if (!FDm.CheckActivePeriod(Field("ACPERIOD")))
      Refusal = QStringLiteral("PeriodLocked");
    if (!Refusal.isEmpty()) {
      FDm.Texts().MessageDlg(Refusal, mtWarning, {mbOK});
      PageControl1->setCurrentWidget(tsMain);
      DBEditInvoiceDate->setFocus();
      Abort();
    }
  }
  return true;
}

void TfmPurchase::PostLine() {
  // Called before anything that needs the lines settled, such as the save, renumbering and the
  // jump from the grid to the discount. An existing line whose item was cleared is not dropped: it
  // is posted and left to the line table's rules.
  TVODTable& L = Lines();
  if (L.State() != dsEdit && L.State() != dsInsert) return;
  // A row left without an item is not a line.
  if (L.State() == dsInsert && L.FieldByName(QStringLiteral("StockCode"))->AsString().isEmpty())
    L.Cancel();
  else
    L.Post();
}

void TfmPurchase::BitBtnSaveClick() {
  // Moving the focus makes the control being left write its value and run its exit check. If such
  // a check sends the focus back, the lines below pick that control up again.
  BitBtnSave->setFocus();
  // A control that still holds a change hands it to its field and runs
  // its exit (the number field's check).
  if (QWidget* W = focusWidget(); W != nullptr && W != BitBtnSave)
    if (auto* C = dynamic_cast<TDBControl*>(W)) C->WriteChange();
  if (!Editing()) return;
  // The line is posted before the checks because CheckBeforePost asks whether there are any lines.
  PostLine();
  CheckBeforePost();
  const QString Typed = Field("BillNo");
  try {
    // The question comes first, outside the save's transaction; the number
    // is taken for good inside it (TakeNumberAtSave).
    if (Inserting() && Typed.isEmpty()) {
      // With no number typed, the counter's next one is offered. FirstNo remembers it so that
      // TakeNumberAtSave knows the counter has to be stepped, and the field is filled before
      // CheckInvoiceNo because that is where it reads the number.
      TempNo = FCounter.Offered();
      FirstNo = TempNo;
      SetField("BillNo", TempNo);
      CheckInvoiceNo();
    }
    // The vendor look-up may have left the file ordered by name or telephone number, so the order
    // by code is restored before posting.
    FDm.taClient.SetIndexFieldNames(QStringLiteral("MCode"));
    // The hook captures this window, so it may exist only during the post. Unhook clears it on
    // both ways out, including an exception.
    FVnt.NumberAtSave = [this](TTradeKind) { TakeNumberAtSave(); };
    struct TUnhook {
      TdmVNT& Vnt;
      ~TUnhook() { Vnt.NumberAtSave = nullptr; }
    } Unhook{FVnt};
    Header().Post();
  } catch (...) {
    // The transaction took the registration and the counter's step back;
    // the document stays on screen as before Save, its number as the user
    // left it.
    if (Editing())
      Guarded([&] {
        if (Typed.isEmpty())
          SetField("BillNo", Typed);
        else if (Field("BillNo") != Typed)
          SetDocumentNumber(Typed);
      });
    // Without this, the next attempt could still take the number for one offered by the counter
    // and step it for a number the user typed.
    FirstNo.clear();
    TempNo.clear();
    throw;
  }
  OldInvNo.clear();
  FirstNo.clear();
  TempNo.clear();
  SetBtnToBrowseMode();
  // The preferences as they stand now: another terminal may have changed
  // them while this window was open.
  if (!FDm.taDefault.Active())
    FDm.taDefault.Open();
  else
    FDm.taDefault.Refresh();
  FDm.taDefault.First();
  // DirectPrint decides whether anything is printed after a save, and AskPrinting how: with it the
  // user is asked and gets the print dialog, without it this one document goes straight to Print.
  if (!Flag(FDm.taDefault, "DirectPrint")) return;
  if (Flag(FDm.taDefault, "AskPrinting")) {
    if (siLangRT1.MessageDlg(QStringLiteral("PrintInvoice"), mtConfirmation, {mbYes, mbNo}, {Field("BillNo")}) ==
        mrYes)
      PrintInvoice1Click();
  } else {
    DirectPrint();
  }
}

// F2 leads through the whole entry. While browsing it starts a new document, without a line it
// goes to the grid, from inside the grid it goes on to the discount rate, and from anywhere else
// it saves. Kinds with SaveOnF2WithLines skip the stop at the discount.
void TfmPurchase::AddSaveQuotation1Click() {
  if (!Editing()) {
    BitBtnAddClick();
    return;
  }
  // A new row without its item (the one a document opens on) is not a
  // line yet.
  if (Lines().State() == dsInsert && Lines().FieldByName(QStringLiteral("StockCode"))->AsString().isEmpty())
    Lines().Cancel();
  if (Lines().IsEmpty() && Lines().State() != dsInsert) {
    FocusGrid();
    return;
  }
  if (!FKind.SaveOnF2WithLines && wwDBGrid1->isAncestorOf(focusWidget()) && DBEditDiscountRate != nullptr) {
    PostLine();
    DBEditDiscountRate->setFocus();
    return;
  }
  BitBtnSaveClick();
}

// ---- Numbers

QString TfmPurchase::FreeNumber(const QString& No) {
  // The number this document holds already is its own to keep.
  if (!Inserting() && No == FSavedNo) return No;
  // The look-up depends on the kind: orders have no number type and use FreeOrderNumber, the
  // others FreeRegisteredNumber. Either result is only a proposal until TakeNumberAtSave.
  return FKind.NumberType == nullptr ? FreeOrderNumber(FDm, No) : FreeRegisteredNumber(FDm, No);
}

// The lines carry the document number too, so header and lines have to change together. The line
// being edited is posted first because the walk moves away from it, and lines that already have
// the number are left untouched.
void TfmPurchase::SetDocumentNumber(const QString& No) {
  SetField("BillNo", No);
  if (Lines().IsEmpty()) return;
  // While this flag is up, DBMemo1Exit does nothing, so the memo look-up cannot break into the
  // renumbering.
  FlagScope Renumbering(InsertingItemLine, true);
  PostLine();
  TLineWalk Walk(Lines());
  for (Lines().First(); !Lines().Eof(); Lines().Next()) {
    TField* LineNo = Lines().FieldByName(QStringLiteral("BillNo"));
    if (LineNo->AsString() == No) continue;
    Lines().Edit();
    LineNo->SetAsString(No);
    Lines().Post();
  }
}

// Compares what the user sees with what FreeNumber answers. If PO000007 was typed and the answer
// is PO000008, the question names both: Yes puts PO000008 on the document and its lines, No
// empties the number, returns to its field and aborts, which also stops a save in progress.
void TfmPurchase::CheckInvoiceNo() {
  const QString Typed = DBEditInvoiceNo->text().isEmpty() ? Field("BillNo") : DBEditInvoiceNo->text();
  // Only checked here: nothing is registered until the save.
  TempNo = FreeNumber(Field("BillNo"));
  // A new document goes on even when its number is free, because its lines may still lack the
  // number.
  if (TempNo == Typed && !Inserting()) return;
  if (TempNo != Typed &&
      FDm.Texts().MessageDlg(QStringLiteral("ReplaceNo"), mtWarning, {mbYes, mbNo}, {Typed, TempNo}) != mrYes) {
    TempNo.clear();
    PageControl1->setCurrentWidget(tsMain);
    SetField("BillNo", QString());
    DBEditInvoiceNo->setFocus();
    Abort();
  }
  SetDocumentNumber(TempNo);
}

void TfmPurchase::TakeNumberAtSave() {
  const QString No = Field("BillNo");
  // An existing document that keeps its number is already registered under it and needs nothing
  // more.
  if (No.isEmpty() || (!Inserting() && No == FSavedNo)) return;
  // Another program may have taken the number since it was checked: the
  // next free one is taken without a second question, and shown.
  QString Got;
  if (FKind.NumberType == nullptr) {
    Got = FreeOrderNumber(FDm, No);
  } else {
    // A document whose number has changed gives up its old registration before it makes the new
    // one.
    if (!Inserting() && !FSavedNo.isEmpty()) FDm.DeleteBillNo(FSavedNo);
    // A registration another program made between the look-up and the
    // insert refuses the insert; the look-up is made again past it.
    for (int Try = 0;; ++Try) {
      // Three attempts in all: an abort in the first or second is followed by another try, the
      // third goes on to the caller and fails the save.
      try {
        Got = FDm.CheckBillNo(No, Field("SqNo"), L1(FKind.NumberType));
        break;
      } catch (const EAbort&) {
        if (Try == 2) throw;
      }
    }
  }
  if (Got != No) SetDocumentNumber(Got);
  // A number the counter offered steps it; another program's step past the
  // same number stays.
  if (Inserting() && !FirstNo.isEmpty()) {
    // FirstNo is set only when the counter offered the number, so a typed number does not move the
    // counter. If VI000005 was offered but VI000006 was obtained, the counter is stepped past
    // both.
    FCounter.StepPast(FirstNo);
    if (Got != FirstNo) FCounter.StepPast(Got);
  }
}

void TfmPurchase::DBEditInvoiceNoEnter() {
  // Remembered on entry so that the exit handler runs the check only after a real change.
  if (Editing()) OldInvNo = Field("BillNo");
}

void TfmPurchase::DBEditInvoiceNoExit() {
  if (!Editing()) return;
  const QString No = Field("BillNo");
  // Numbers compare by character code: a change of letter case is a
  // different number and is checked.
  if (!No.isEmpty() && No != OldInvNo) {
    CheckInvoiceNo();
    // CheckInvoiceNo may have put another number in the field; storing that one keeps the next
    // exit from asking again.
    OldInvNo = Field("BillNo");
  }
}

void TfmPurchase::DBEditCurRateExit() {
  // An empty rate lets the user leave the field; it is asked for on entering the grid and at the
  // save.
  if (!Editing() || !RateRefused()) return;
  FDm.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtError, {mbOK});
  DBEditCurRate->setFocus();
  Abort();
}

// ---- Dates and the grid's entry

void TfmPurchase::DBEditInvoiceDateExit() {
  // Adjustments have no delivery date control, so there is nothing to compare.
  if (!Editing() || wwDBDTDelDate == nullptr) return;
  TField* Delivery = Header().FieldByName(QStringLiteral("ShipDate"));
  const TField* Bill = Header().FieldByName(QStringLiteral("BillDate"));
  // An empty delivery date takes the document's date. One that is already filled in is kept and
  // only checked against the new date.
  if (Delivery->IsNull() || wwDBDTDelDate->text().trimmed().isEmpty()) {
    if (!Bill->IsNull()) Delivery->SetAsDateTime(Bill->AsDateTime());
    return;
  }
  wwDBDTDelDateExit();
}

void TfmPurchase::wwDBDTDelDateExit() {
  if (!Editing() || wwDBDTDelDate == nullptr) return;
  const TField* Delivery = Header().FieldByName(QStringLiteral("ShipDate"));
  const TField* Bill = Header().FieldByName(QStringLiteral("BillDate"));
  // The same day is accepted: with the document on day 10, delivery on day 10 passes and on day 9
  // is refused. If either date is empty there is nothing to compare.
  if (Delivery->IsNull() || Bill->IsNull() || Bill->AsDateTime() <= Delivery->AsDateTime()) return;
  siLangRT1.MessageDlg(QStringLiteral("EarlyDelDate"), mtInformation, {mbOK});
  PageControl1->setCurrentWidget(tsRemark);
  wwDBDTDelDate->setFocus();
  Abort();
}

void TfmPurchase::wwDBGrid1Enter() {
  if (!Editing()) return;
  // Currency and rate have to be there before the first line is opened, since the line prices are
  // worked out with the rate.
  if (Field("CurCode").isEmpty() || Header().FieldByName(QStringLiteral("CurRate"))->IsNull()) {
    FDm.Texts().MessageDlg(QStringLiteral("InputCur"), mtInformation, {mbOK});
    PageControl1->setCurrentWidget(tsMain);
    wwDBLCCurrency->setFocus();
    Abort();
  }
  OpenFirstLine();
}

void TfmPurchase::OpenFirstLine() {
  TVODTable& L = Lines();
  // All three tests are needed: a new row not yet posted can leave the table empty while its state
  // is already dsInsert, and a second Append must not follow it.
  if (Editing() && L.IsEmpty() && L.State() == dsBrowse) L.Append();
}

// ---- Rates

void TfmPurchase::UpdateUnitPrice() {
  // A rate of 0 or below is kept away from the recalculation, just as CheckBeforePost keeps it
  // away from the save.
  if (Lines().IsEmpty() || RateRefused()) return;
  FVnt.UpdateUnitPrice(FKind.Kind);
}

void TfmPurchase::SetVendorCurRate() { FVnt.SetVendorCurRate(FKind.Kind); }

// ---- Print

QDialog* TfmPurchase::PrintDialog(bool Create) {
  const QString Name = L1(FKind.PrintDialog);
  // The object name serves as the key: a dialog made once is found again among the direct children
  // and used until FormClose deletes it.
  if (auto* Found = findChild<QDialog*>(Name, Qt::FindDirectChildrenOnly)) return Found;
  if (!Create) return nullptr;
  // The registry knows the dialog by its class name, so "DlgVendorInvoice" is looked up as
  // "TDlgVendorInvoice".
  const TReportDialogMaker* Maker = FindReportDialogMaker(QStringLiteral("T") + Name);
  if (!PrintDialogFactory() && (Maker == nullptr || !*Maker)) return nullptr;
  TBusyCursor Busy;
  QDialog* Made = nullptr;
  if (PrintDialogFactory()) {
    Made = PrintDialogFactory()(Name, this);
  } else if (std::unique_ptr<TForm> Form = (*Maker)()) {
    // Setting a parent without flags would turn the form into a child widget inside this window,
    // so its own window flags are passed along. From here on the parent owns it, which is why the
    // pointer is released below.
    Form->setParent(this, Form->windowFlags());
    Made = Form.release();
  }
  // The name is set whichever way the dialog was made, because the search at the top depends on
  // it.
  if (Made != nullptr) Made->setObjectName(Name);
  return Made;
}

void TfmPurchase::PrintInvoice1Click() {
  // Printing works on saved documents only, so nothing happens while one is being entered or
  // edited.
  if (Header().State() != dsBrowse) return;
  QDialog* Dialog = PrintDialog(true);
  if (Dialog == nullptr) {
    // No print dialog is registered under the window's name.
    FDm.Texts().MessageDlg(QStringLiteral("NotAvailable"), mtInformation, {mbOK},
                           {siLangRT1.GetText(QStringLiteral("BitBtnPrint.Caption")).remove(u'&')});
    return;
  }
  Dialog->exec();
}

void TfmPurchase::DirectPrint() {
  if (Header().State() != dsBrowse) return;
  QDialog* Dialog = PrintDialog(true);
  if (Dialog == nullptr) {
    FDm.Texts().MessageDlg(QStringLiteral("NotAvailable"), mtInformation, {mbOK},
                           {siLangRT1.GetText(QStringLiteral("BitBtnPrint.Caption")).remove(u'&')});
    return;
  }
  // The same number at both ends limits the printout to this one document. A dialog without these
  // fields is left as it is.
  for (const char* Name : {"wwDBLCFrom", "wwDBLCTo"})
    if (auto* Range = Dialog->findChild<TDBLookupCombo*>(L1(Name))) Range->SetValue(Field("BillNo"));
  // Print is called by name, so this window needs no knowledge of the dialog's class; the dialog
  // has to declare it as a slot or as invokable.
  QMetaObject::invokeMethod(Dialog, "Print");
}

// ---- Keys and language

bool TfmPurchase::FormKeyDown(QKeyEvent* Event) {
  // Esc presses Cancel while it can be pressed and never closes the
  // window.
  if (Event->key() == Qt::Key_Escape && !BitBtnCancel->isEnabled()) return true;
  return false;
}

// Builds the grid's columns anew, since their titles are plain text in the current language. It
// runs once in the constructor and again at each change of language, and refreshes the look-ups'
// titles through ApplyLookupColumns.
void TfmPurchase::siLangRT1ChangeLanguage() {
  const auto T = [this](const char* Key) { return siLangRT1.GetText(L1(Key)); };
  // The adjustments show the item's own name; the other kinds the line's
  // description, which the user may change.
  // "Item" is the line's number.
  std::vector<TGridColumn> Columns{{QStringLiteral("LineNo"), 6, T("ColItem")},
                                   {QStringLiteral("StockCode"), 14, T("ColStockCode")},
                                   {L1(FKind.Kind == tkSa ? "StockName" : "Ename"), 26,
                                    T("ColDescription")},
                                   {QStringLiteral("Qty"), 8, T("ColQty")},
                                   {QStringLiteral("Unit"), 6, T("ColUnit")}};
  if (FKind.Kind == tkSa) {
    Columns.push_back({QStringLiteral("ForUnitPrice"), 10, T("ColUnitCost")});
    Columns.push_back({QStringLiteral("ForTotalCost"), 12, T("ColAmount")});
  } else {
    Columns.push_back({QStringLiteral("ForUnitPrice"), 10, T("ColUnitPrice")});
    Columns.push_back({QStringLiteral("ItemDisc"), 7, T("ColDisc")});
    Columns.push_back({QStringLiteral("Amount"), 12, T("ColAmount")});
  }
  // Columns whose field the line table does not have are left out, so one list can serve kinds
  // with different line tables.
  std::vector<TGridColumn> Present;
  for (TGridColumn& C : Columns)
    if (Lines().FindField(C.FieldName) != nullptr) Present.push_back(std::move(C));
  wwDBGrid1->SetColumns(std::move(Present));
  ApplyLookupColumns();
}

// Ties each menu command to its window, opened modally. The names are the keys by which the
// dispatcher finds a command, so they have to match the menu's entries exactly.
void RegisterPurchaseEntryCommands() {
  CommandDispatcher().Register(QStringLiteral("PurchaseOrderEntry1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmPo>(); });
  CommandDispatcher().Register(QStringLiteral("VendorInvoiceEntry1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmVi>(); });
  CommandDispatcher().Register(QStringLiteral("PurchaseReturnEntry1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmVr>(); });
  CommandDispatcher().Register(QStringLiteral("StockAjustment1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmSa>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallPurchaseEntryCommands(TCommandInstaller::kPurchasing, RegisterPurchaseEntryCommands);
