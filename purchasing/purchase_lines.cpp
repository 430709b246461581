// The line grid and the look-ups of the purchasing windows: the Insert
// and F6 keys of the grid, the stock picker and the multi-selection, the
// master-file windows behind the header's look-ups, values typed into a
// look-up added to its file, the vendor and currency look-ups and the
// search.

#include <QApplication>
#include <QTabWidget>

#include "core/company/data_module.h"
#include "core/masters/job_form.h"
#include "core/masters/staff_form.h"
#include "core/masters/stock_form.h"
#include "core/masters/lookup_files_form.h"
#include "core/masters/vendor_form.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/guard.h"
#include "platform/ui/lookup_dialog.h"
#include "purchasing/line_gap.h"
#include "purchasing/purchase_window.h"

namespace {

QString L1(const char* S) { return QString::fromLatin1(S); }
Variant Text(const QString& V) { return Variant(V.toStdU16String()); }

// Makes a master-file window under the busy cursor, shows it modally and
// releases it, also when showing it or the caller's work fails.
template <class W, class... Args>
void ShowMasterFile(const std::function<void(W&)>& Prepare, const std::function<void()>& After, Args&&... A) {
  std::unique_ptr<W> Window;
  {
    TBusyCursor Busy;
    Window = std::make_unique<W>(std::forward<Args>(A)...);
  }
  struct Release {
    std::unique_ptr<W>& Window;
    ~Release() {
      TBusyCursor Busy;
      Window.reset();
    }
  } Releasing{Window};
  if (Prepare) Prepare(*Window);
  Window->exec();
  if (After) After();
}

}  // namespace

void TfmPurchase::BuildLineControls() {
  TDataSource* LineSource = &FVnt.Kind(FKind.Kind).LineSource;
  wwDBLCUnit = new TDBLookupCombo(this, QStringLiteral("wwDBLCUnit"));
  wwDBLCUnit->SetDataSource(LineSource);
  wwDBLCUnit->SetDataField(QStringLiteral("Unit"));
  wwDBLCUnit->SetLookupDataSet(&FDm.taUnit);
  wwDBLCUnit->SetLookupField(QStringLiteral("UNITCODE"));
  wwDBLCUnit->setMaxLength(8);
  wwDBLCUnit->OnNotInList = [this](TDataSet*, const QString& V, bool& Accept) { wwDBLCUnitNotInList(V, Accept); };
  // A code the stock file does not have is refused with the line rules'
  // own message, and stays in the cell to be put right; a scanned bar code
  // goes to the line, whose rules take the item's code for it.
  wwDBLCDlgStock->OnNotFound = [this](const QString& Typed) {
    TVODTable& Stock = FDm.taStock;
    if (Stock.Active() && Stock.Locate(QStringLiteral("BarCode"), Text(Typed), {})) return true;
    FDm.Texts().MessageDlg(QStringLiteral("InvaildStockCode"), mtError, {mbOK});
    return false;
  };
  wwDBLCDlgStock->OnCloseDialog = [this](TDBLookupDialog* D) { wwDBLCDlgStockCloseDialog(D); };
  wwDBLCDlgStock->OnInitDialog = [this](TDBLookupDialog* D) { wwLDlgPoInitDialog(D); };
  wwDBGrid1->OnKeyDown = [this](TDBGrid*, int& Key, Qt::KeyboardModifiers Shift) { wwDBGrid1KeyDown(Key, Shift); };
  if (wwDBLCMethods != nullptr)
    wwDBLCMethods->OnNotInList = [this](TDataSet*, const QString& V, bool& Accept) {
      wwDBLCMethodNotInList(V, Accept);
    };
  if (wwDBLCShipVia != nullptr)
    wwDBLCShipVia->OnNotInList = [this](TDataSet*, const QString& V, bool& Accept) {
      wwDBLCShipViaNotInList(V, Accept);
    };
  wwDBLCCurrency->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCCurrencyCloseUp(Modified); };
  if (wwDBLCDlgVendorCode != nullptr) {
    wwDBLCDlgVendorCode->OnNotFound = [this](const QString&) {
      FDm.Texts().MessageDlg(QStringLiteral("InvaildVendorCode"), mtError, {mbOK});
      return false;
    };
    wwDBLCDlgVendorCode->OnEnter = [this](QWidget*) { wwDBLCDlgVendorCodeEnter(); };
    wwDBLCDlgVendorCode->OnExit = [this](QWidget*) { wwDBLCDlgVendorCodeExit(); };
    wwDBLCDlgVendorCode->OnInitDialog = [this](TDBLookupDialog* D) { wwLDlgPoInitDialog(D); };
  }
  for (const char* Name : {"wwDBLCDlgVendorCode", "DBEditVendorName", "wwDBLCStaff", "wwDBLCCurrency", "wwDBLCJob"})
    if (auto* C = dynamic_cast<TDBControl*>(findChild<QWidget*>(L1(Name))))
      C->OnKeyDown = [this](QWidget* Sender, int& Key, Qt::KeyboardModifiers) {
        if (HeaderLookupKey(Sender, Key)) Key = 0;
      };
}

// ---- The look-ups' columns and dialogs

namespace {

// The stock dialog's columns: what a buyer weighs (costs) on the purchase
// documents, what an item sells at on the adjustments.
const char* const kStockColumnsPo[] = {"StockCode", "EName", "OnHandQty", "ESMALLUNIT", "SPURPRICE",
                                       "AVAGEPURPRICE", "StandardCost"};
const char* const kStockColumnsVi[] = {"StockCode", "OnHandQty", "ESMALLUNIT", "EName", "SPURPRICE",
                                       "AVAGEPURPRICE", "StandardCost"};
const char* const kStockColumnsSa[] = {"StockCode", "OnHandQty", "ESMALLUNIT", "EName",   "SUNITPRICE", "RUNITPRICE",
                                       "DUNITPRICE", "PUNITPRICE", "MAXPRICE",   "MINPRICE", "SAFETYQTY"};
const char* const kVendorColumns[] = {"MCode", "EName", "MainContact", "TelNo", "FaxNo",
                                      "CurCode", "CurBal", "CreditLtd", "Terms"};

// Title key and width in characters of each field the look-ups show.
struct TLookupColumn {
  const char* Field;
  const char* Title;
  int Width;
};
const TLookupColumn kLookupColumns[] = {
    {"StockCode", "ColStockCode", 14},      {"EName", "ColDescription", 30},     {"OnHandQty", "ColOnHandQty", 9},
    {"ESMALLUNIT", "ColUnit", 6},           {"SPURPRICE", "ColLastCost", 11},    {"AVAGEPURPRICE", "ColAverageCost", 11},
    {"StandardCost", "ColStandardCost", 11}, {"SUNITPRICE", "ColStandardPrice", 11}, {"RUNITPRICE", "ColRetailPrice", 11},
    {"DUNITPRICE", "ColWholesalePrice", 11}, {"PUNITPRICE", "ColPromotionPrice", 11}, {"MAXPRICE", "ColMaxPrice", 11},
    {"MINPRICE", "ColMinPrice", 11},        {"SAFETYQTY", "ColReorderLevel", 9}, {"MCode", "ColVendorCode", 12},
    {"MainContact", "ColContact", 16},      {"TelNo", "ColTelNo", 14},           {"FaxNo", "ColFaxNo", 14},
    {"CurCode", "ColCurrency", 5},          {"CurBal", "ColBalance", 12},        {"CreditLtd", "ColCreditLimit", 12},
    {"Terms", "ColTerms", 6},
};

}  // namespace

void TfmPurchase::ApplyLookupColumns() {
  const auto Columns = [this](auto&& Fields, bool Vendor) {
    std::vector<TGridColumn> Made;
    for (const char* Field : Fields)
      for (const TLookupColumn& C : kLookupColumns)
        if (QLatin1String(C.Field) == QLatin1String(Field)) {
          // The vendor's name under its own title.
          const char* Title = Vendor && QLatin1String(Field) == QLatin1String("EName") ? "ColVendorName" : C.Title;
          Made.push_back({L1(Field), C.Width, siLangRT1.GetText(L1(Title))});
        }
    return Made;
  };
  if (FKind.Kind == tkSa)
    wwDBLCDlgStock->SetDisplayColumns(Columns(kStockColumnsSa, false));
  else if (FKind.Kind == tkPo)
    wwDBLCDlgStock->SetDisplayColumns(Columns(kStockColumnsPo, false));
  else
    wwDBLCDlgStock->SetDisplayColumns(Columns(kStockColumnsVi, false));
  if (wwDBLCDlgVendorCode != nullptr) wwDBLCDlgVendorCode->SetDisplayColumns(Columns(kVendorColumns, true));
}

void TfmPurchase::wwLDlgPoInitDialog(TDBLookupDialog*) {
  // The dialog's grid is left plain past its last column, as every grid
  // here is; what was typed into the stock look-up went to the dialog's
  // search and goes from the cell.
  wwDBLCDlgStock->setText(QString());
}

// ---- The grid's keys

void TfmPurchase::wwDBGrid1KeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  if (Key == Qt::Key_F6) {
    Key = 0;
    PickStock();
    return;
  }
  const Qt::KeyboardModifiers All = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  if (Key == Qt::Key_Insert && (Shift & All) != All && Editing() && !Lines().IsEmpty()) {
    const TLineGap Gap = OpenLineGap(Lines());
    FVnt.FItemNo = Gap.NextItemNo;
    FVnt.OFItemNo = Gap.FloorItemNo;
  }
}

void TfmPurchase::PickStock() {
  if (!FDm.CheckRead(23100)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (!FDm.taStock.Active()) FDm.taStock.Open();
  const QString Current = Lines().IsEmpty() ? QString() : Lines().FieldByName(QStringLiteral("StockCode"))->AsString();
  ShowMasterFile<TfmStock>(
      [&](TfmStock&) {
        if (!Current.isEmpty()) FDm.taStock.Locate(QStringLiteral("StockCode"), Text(Current), {});
      },
      [this] {
        if (!Editing() || FDm.taStock.IsEmpty()) return;
        TVODTable& L = Lines();
        if (L.State() != dsEdit && L.State() != dsInsert) {
          if (L.IsEmpty())
            L.Append();
          else
            L.Edit();
        }
        L.FieldByName(QStringLiteral("StockCode"))
            ->SetAsString(FDm.taStock.FieldByName(QStringLiteral("StockCode"))->AsString());
        if (TField* Name = L.FindField(QStringLiteral("Ename")); Name != nullptr && FKind.Kind != tkSa)
          Name->SetAsString(FDm.taStock.FieldByName(QStringLiteral("EName"))->AsString());
      },
      FDm);
}

void TfmPurchase::wwDBLCDlgStockCloseDialog(TDBLookupDialog* Dialog) {
  if (!MultiSelect || !Editing() || Dialog == nullptr) return;
  TVODTable& Stock = FDm.taStock;
  TVODTable& L = Lines();
  const std::vector<TBookmark> Picked = Dialog->SelectedRows();
  // A value still held by a line control goes into the line before the
  // controls are quiet; the grid then shows the picked lines once, after
  // the last, rather than being read again after every line.
  if (L.State() == dsEdit || L.State() == dsInsert) L.UpdateRecord();
  TControlsDisabler Off(Stock);
  TControlsDisabler Quiet(L);
  for (size_t I = 0; I < Picked.size(); ++I) {
    Stock.GotoBookmark(Picked[I]);
    const TField* Closed = Stock.FieldByName(QStringLiteral("Close"));
    const bool IsClosed = !Closed->IsNull() && Closed->AsBoolean();
    const bool Last = I + 1 == Picked.size();
    if (IsClosed && !Last) continue;
    if (L.State() != dsEdit && L.State() != dsInsert) L.Append();
    if (IsClosed) break;  // the last pick was closed: an empty line stays open
    L.FieldByName(QStringLiteral("StockCode"))->SetAsString(Stock.FieldByName(QStringLiteral("StockCode"))->AsString());
    if (FKind.Kind == tkSa) L.FieldByName(QStringLiteral("Qty"))->SetAsFloat(1);
    L.Post();
  }
  Dialog->ClearSelectedRows();
}

// ---- The header's look-ups

bool TfmPurchase::HeaderLookupKey(QObject* Control, int Key) {
  if (Key != Qt::Key_F6 || Control == nullptr) return false;
  const QString Name = Control->objectName();
  struct TMaster {
    double FunctionNo;
    std::function<void(std::function<void()>)> Show;
    std::function<void()> Write;
  };
  TMaster M;
  if (Name == QStringLiteral("wwDBLCDlgVendorCode") || Name == QStringLiteral("DBEditVendorName")) {
    M = {22000, [this](std::function<void()> After) { ShowMasterFile<TfmVendor>(nullptr, After, FDm); },
         [this] { SetField("MCode", FDm.taClient.FieldByName(QStringLiteral("MCode"))->AsString()); }};
  } else if (Name == QStringLiteral("wwDBLCStaff")) {
    M = {23120, [this](std::function<void()> After) { ShowMasterFile<TfmStaff>(nullptr, After, FDm); },
         [this] { SetField("Staff", FDm.taStaff.FieldByName(QStringLiteral("StaffCode"))->AsString()); }};
  } else if (Name == QStringLiteral("wwDBLCCurrency")) {
    M = {23140,
         [](std::function<void()> After) {
           ShowMasterFile<TfmSysFiles>([](TfmSysFiles& W) { W.PageControl1->setCurrentWidget(W.tsCurrency); },
                                       After);
         },
         [this] {
           SetField("CurCode", FDm.taCurrency.FieldByName(QStringLiteral("CURCODE"))->AsString());
           Header().FieldByName(QStringLiteral("CurRate"))
               ->SetAsFloat(FDm.taCurrency.FieldByName(QStringLiteral("CURRATE"))->AsFloat());
         }};
  } else if (Name == QStringLiteral("wwDBLCJob")) {
    M = {26500, [this](std::function<void()> After) { ShowMasterFile<TfmJob>(nullptr, After, FDm); },
         [this] { SetField("JobCode", FDm.taJob.FieldByName(QStringLiteral("MCode"))->AsString()); }};
  } else {
    return false;
  }
  if (!FDm.CheckRead(M.FunctionNo)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return true;
  }
  M.Show([this, &M] {
    if (Editing()) M.Write();
  });
  return true;
}

void TfmPurchase::wwDBLCCurrencyCloseUp(bool Modified) {
  if (!Modified || !Editing() || FDm.taCurrency.IsEmpty()) return;
  Header().FieldByName(QStringLiteral("CurRate"))
      ->SetAsFloat(FDm.taCurrency.FieldByName(QStringLiteral("CURRATE"))->AsFloat());
}

void TfmPurchase::wwDBLCDlgVendorCodeEnter() {
  if (!Editing()) return;
  QString Order;
  if (ClientIndex == QStringLiteral("M"))
    Order = QStringLiteral("MCode");
  else if (ClientIndex == QStringLiteral("E"))
    Order = QStringLiteral("EName");
  else if (ClientIndex == QStringLiteral("T"))
    Order = QStringLiteral("TelNo");
  if (Order.isEmpty()) return;
  // A company whose vendor file has no index for the order the preference
  // asks for keeps its order: entering the look-up must not fail.
  TVODTable& Vendors = FDm.taClient;
  Vendors.UpdateIndexDefs();
  if (Vendors.IndexDefs().GetIndexForFields(Order) != nullptr) Vendors.SetIndexFieldNames(Order);
}

void TfmPurchase::wwDBLCDlgVendorCodeExit() {
  if (!Editing() || FDm.taClient.IsEmpty()) return;
  const TField* Closed = FDm.taClient.FieldByName(QStringLiteral("Close"));
  if (Closed->IsNull() || !Closed->AsBoolean()) return;
  FDm.Texts().MessageDlg(QStringLiteral("NotActive"), mtWarning, {mbOK});
  wwDBLCDlgVendorCode->setFocus();
}

// ---- Values typed into a look-up

bool TfmPurchase::AddToFile(TVODTable& File, const char* KeyField, const QString& Value) {
  if (!File.Active()) File.Open();
  try {
    File.Append();
    File.FieldByName(L1(KeyField))->SetAsString(Value);
    File.Post();
    return true;
  } catch (const EAbort&) {
    if (File.State() == dsInsert) File.Cancel();
    return false;
  } catch (const Exception& E) {
    // The file's rules refused the value (no right to add, a duplicate):
    // the unfinished row goes and the typed text is refused.
    if (File.State() == dsInsert) File.Cancel();
    MessageDlgText(ErrorText(E), mtError, {mbOK});
    return false;
  }
}

void TfmPurchase::wwDBLCUnitNotInList(const QString& NewValue, bool& Accept) {
  if (FDm.Texts().MessageDlg(QStringLiteral("AddUnit"), mtInformation, {mbYes, mbNo}, {NewValue}) == mrYes)
    Accept = AddToFile(FDm.taUnit, "UNITCODE", NewValue);
  // Kept in the line whatever the answer, unless the file refused it.
  if (Accept && (Lines().State() == dsEdit || Lines().State() == dsInsert))
    Lines().FieldByName(QStringLiteral("Unit"))->SetAsString(NewValue);
}

void TfmPurchase::wwDBLCMethodNotInList(const QString& NewValue, bool& Accept) {
  if (FDm.Texts().MessageDlg(QStringLiteral("AddMethods"), mtInformation, {mbYes, mbNo}, {NewValue}) != mrYes) {
    Accept = false;
    return;
  }
  Accept = AddToFile(FDm.taMethods, "MCODE", NewValue);
}

void TfmPurchase::wwDBLCShipViaNotInList(const QString& NewValue, bool& Accept) {
  if (FDm.Texts().MessageDlg(QStringLiteral("AddDeliveryMethods"), mtInformation, {mbYes, mbNo}, {NewValue}) ==
      mrYes)
    Accept = AddToFile(FDm.taShipVia, "MCODE", NewValue);
}

// ---- Search

void TfmPurchase::DBEditInvoiceNoDblClick() {
  if (Editing()) return;
  const QString Name = FKind.Kind == tkPo   ? QStringLiteral("wwLDlgPo")
                       : FKind.Kind == tkSa ? QStringLiteral("wwLpDlgSa")
                                            : QStringLiteral("wwLpDlgInvoice");
  TDBLookupDialog Dialog(&Header(), this, Name);
  const auto T = [this](const char* Key) { return siLangRT1.GetText(L1(Key)); };
  std::vector<TGridColumn> Columns{{QStringLiteral("BillNo"), 12, T("ColBillNo")},
                                   {QStringLiteral("BillDate"), 10, T("ColBillDate")}};
  if (FKind.HasParty) {
    Columns.push_back({QStringLiteral("MCode"), 10, T("ColVendorCode")});
    Columns.push_back({QStringLiteral("VendorName"), 24, T("ColVendorName")});
  }
  Columns.push_back({QStringLiteral("ForItemTotal"), 12, T("ColAmount")});
  Dialog.SetColumns(Columns);
  Dialog.SetLookupField(QStringLiteral("BillNo"));
  // The adjustments' set-up serves their search dialog too.
  if (FKind.Kind == tkSa) wwLDlgPoInitDialog(&Dialog);
  if (Dialog.Execute()) Header().SetIndexFieldNames(QStringLiteral("BillNo"));
}
