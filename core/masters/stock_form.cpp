/*
 * Builds the stock item window on top of the master file form: five tabbed record pages bound to
 * the data module's stock table, with combos that look up classes and units. Saving is guarded by
 * CheckInput for required fields and price limits, CheckDupKey for the code and BeforeSave for the
 * change stamp, while DeleteRecord refuses items with journal rows. The constructor opens the
 * tables the window needs and notes in flags which of them were closed, and FormClose closes just
 * those. The picture is bound to the record while its page is in front, so the handlers that load
 * or clear it bind it first if needed.
 */
#include "core/masters/stock_form.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/masters/master_rules.h"
#include "core/company/own_transaction.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"

namespace {

// The settings the base form works from: table, data source, key field, access right and the list
// columns. Each column gives a field, a width and its title in English, traditional and simplified
// Chinese, in that order.
TfmMasterFile::TFileSettings StockFile(Tdm& Dm) {
  TfmMasterFile::TFileSettings S;
  S.Table = &Dm.taStock;
  S.Source = &Dm.dsStock;
  S.KeyField = QStringLiteral("StockCode");
  S.Right = 23100;
  S.Columns = {{QStringLiteral("StockCode"), 16, {"Stock Code", "貨品編號", "货品编号"}},
               {QStringLiteral("EName"), 30, {"Stock Name", "貨品名稱", "货品名称"}},
               {QStringLiteral("OnHandQty"), 10, {"Stock On Hand", "現存量", "现存量"}},
               {QStringLiteral("ESMALLUNIT"), 5, {"Unit", "單位", "单位"}},
               {QStringLiteral("SUNITPRICE"), 10, {"Standard Price", "標準價", "标准价"}}};
  return S;
}

// The grid layout is made here, before any field is placed, because the constructor later casts
// the page's layout to QGridLayout and uses the result without testing it.
QWidget* Page(QTabWidget* Tabs, const char* Name) {
  auto* P = new QWidget(Tabs);
  P->setObjectName(QString::fromLatin1(Name));
  new QGridLayout(P);
  Tabs->addTab(P, QString::fromLatin1(Name));
  return P;
}

// The data module's list, opened for the window when no one else has.
void OpenList(TVODTable& Table, bool& CloseFlag) {
  // A table that is already open belongs to someone else: the flag stays false, and FormClose then
  // leaves the table open.
  if (Table.Active()) return;
  Table.Open();
  CloseFlag = true;
}

}  // namespace

// The order matters here: pages first, then the fields on them, then the pointers and handlers
// that refer to those fields, then the lookup tables, and FinishCreate once all of that exists.
TfmStock::TfmStock(Tdm& Dm, QWidget* parent)
    : TfmMasterFile(Dm, StockFile(Dm), QStringLiteral(":/core/stock_form.lang"), QStringLiteral("fmStock"), parent) {
  FEnterOpensRecord = true;
  auto* Outer = new QVBoxLayout(RecordArea);
  Outer->setContentsMargins(0, 0, 0, 0);
  pcEdit = new QTabWidget(RecordArea);
  pcEdit->setObjectName(QStringLiteral("pcEdit"));
  Outer->addWidget(pcEdit);
  tsMain = Page(pcEdit, "tsMain");
  tsSales = Page(pcEdit, "tsSales");
  tsPurchase = Page(pcEdit, "tsPurchase");
  tsRemark = Page(pcEdit, "tsRemark");
  tsImage = Page(pcEdit, "tsImage");

  using K = TFieldKind;
  // The numbers are grid row and column, with an optional column span. The places left free at
  // rows 2, 4, 6 and 7 are for the lookup combos made below, so moving a field here can put it on
  // top of one of them.
  PlaceFields(tsMain, {{K::Edit, "DBEditCode", "StockCode", 0, 0},
                       {K::Check, "DBCheckBoxClose", "Close", 0, 2},
                       {K::Edit, "DBEditEName", "EName", 1, 0, 3},
                       {K::Combo, "wwDBComboBoxStockType", "STOCKTYPE", 2, 0},
                       {K::Edit, "DBEditBarCode", "BARCODE", 3, 0},
                       {K::Edit, "DBEditColor", "COLOR", 3, 2},
                       {K::Edit, "DBEditPacking", "PACKING", 5, 0},
                       {K::Edit, "DBEditDimension", "DIMENSION", 5, 2},
                       {K::Edit, "DBEditWeight", "WEIGHT", 6, 0},
                       {K::Edit, "DBEditNetWeight", "NETWEIGHT", 7, 0},
                       {K::Edit, "DBEditSafetyQty", "SAFETYQTY", 8, 0},
                       {K::Shown, "DBEditSOQty", "SOQTY", 8, 2},
                       {K::Shown, "DBEditPOQty", "POQTY", 9, 0},
                       {K::Edit, "DBEditOpeningStockQty", "OPENINGQTY", 10, 0},
                       {K::Shown, "DBEditOnHandQty", "OnHandQty", 10, 2}});
  auto* MainGrid = qobject_cast<QGridLayout*>(tsMain->layout());
  // Makes a lookup combo bound to a stock field, with its label in the given column and the combo
  // in the next. The unit at row 2, column 2 thus has its label in column 2 and its combo in
  // column 3. The list to look in is attached further down, after the tables are open.
  auto Lookup = [&](const char* Name, const char* Field, int Row, int Column) {
    auto* C = new TDBLookupCombo(tsMain, QString::fromLatin1(Name));
    C->SetDataSource(&Dm.dsStock);
    C->SetDataField(QString::fromLatin1(Field));
    AddLabel(MainGrid, QString::fromLatin1(Name), Row, Column);
    MainGrid->addWidget(C, Row, Column + 1);
    return C;
  };
  wwDBLCUnit = Lookup("wwDBLCUnit", "ESMALLUNIT", 2, 2);
  wwDBLCClass = Lookup("wwDBLCClass", "CLASS", 4, 0);
  wwDBLCWeightUnit = Lookup("wwDBLCWeightUnit", "WEIGHTUNIT", 6, 2);
  wwDBLCNetWeightUnit = Lookup("wwDBLCNetWeightUnit", "NetWeightUnit", 7, 2);
  // The last field row is 10, so the empty row 11 takes the spare height and keeps the fields
  // together at the top. The other pages do the same with the row after their last one.
  MainGrid->setRowStretch(11, 1);

  PlaceFields(tsSales, {{K::Edit, "DBEditSUnitPrice", "SUNITPRICE", 0, 0},
                        {K::Edit, "DBEditRUnitPrice", "RUNITPRICE", 0, 2},
                        {K::Edit, "DBEditDUnitPrice", "DUNITPRICE", 1, 0},
                        {K::Edit, "DBEditPUnitPrice", "PUNITPRICE", 1, 2},
                        {K::Edit, "DBEditMaxPrice", "MAXPRICE", 2, 0},
                        {K::Edit, "DBEditMinPrice", "MINPRICE", 2, 2},
                        {K::Edit, "DBEditDiscQty1", "DISCQTY1", 3, 0},
                        {K::Edit, "DBEditDiscRate1", "DISCRATE1", 3, 2},
                        {K::Edit, "DBEditDiscQty2", "DISCQTY2", 4, 0},
                        {K::Edit, "DBEditDiscRate2", "DISCRATE2", 4, 2},
                        {K::Edit, "DBEditDiscQty3", "DISCQTY3", 5, 0},
                        {K::Edit, "DBEditDiscRate3", "DISCRATE3", 5, 2},
                        {K::Edit, "DBEditDiscQty4", "DISCQTY4", 6, 0},
                        {K::Edit, "DBEditDiscRate4", "DISCRATE4", 6, 2},
                        {K::Check, "DBCheckBoxSalesTax", "SalesTax", 7, 0}});
  qobject_cast<QGridLayout*>(tsSales->layout())->setRowStretch(8, 1);
  PlaceFields(tsPurchase, {{K::Edit, "DBEditSPurPrice", "SPURPRICE", 0, 0},
                           {K::Edit, "DBEditAvgPurPrice", "AVAGEPURPRICE", 1, 0},
                           {K::Edit, "DBEditStandardCost", "StandardCost", 2, 0},
                           {K::Check, "DBCheckBoxPurTax", "PurTax", 3, 0},
                           {K::Edit, "DBEditVendorStockCode", "VENDORSTOCKCODE", 4, 0}});
  qobject_cast<QGridLayout*>(tsPurchase->layout())->setRowStretch(5, 1);
  PlaceFields(tsRemark, {{K::Memo, "DBMemoRemark", "REMARK", 0, 0}});
  qobject_cast<QGridLayout*>(tsRemark->layout())->setColumnStretch(1, 1);

  auto* ImageGrid = qobject_cast<QGridLayout*>(tsImage->layout());
  DBImage1 = new TDBImage(tsImage, QStringLiteral("DBImage1"));
  DBImage1->setMinimumSize(240, 180);
  DBImage1->setFrameShape(QFrame::StyledPanel);
  // The picture covers rows 0 to 3 of the first column, beside the two buttons in rows 0 and 1.
  // Row 3 takes the spare height, and the date stamps follow in row 4 across both columns.
  ImageGrid->addWidget(DBImage1, 0, 0, 4, 1);
  sbLoad = new QToolButton(tsImage);
  sbLoad->setObjectName(QStringLiteral("sbLoad"));
  sbLoad->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  sbDel = new QToolButton(tsImage);
  sbDel->setObjectName(QStringLiteral("sbDel"));
  sbDel->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  ImageGrid->addWidget(sbLoad, 0, 1);
  ImageGrid->addWidget(sbDel, 1, 1);
  auto* Stamps = new QWidget(tsImage);
  new QGridLayout(Stamps);
  PlaceFields(Stamps, {{K::Date, "DBDateEditCreateDate", "CREATEDATE", 0, 0},
                       {K::Shown, "DBEditModifiedDate", "ModifiedDate", 1, 0},
                       {K::Shown, "DBEditModifiedBy", "ModifiedBy", 2, 0}});
  ImageGrid->addWidget(Stamps, 4, 0, 1, 2);
  ImageGrid->setColumnStretch(0, 1);
  ImageGrid->setRowStretch(3, 1);

  // Controls made by PlaceFields are fetched back by their object names, so a name changed in the
  // lists above has to be changed here too.
  wwDBComboBoxStockType = Control<TDBComboBox>("wwDBComboBoxStockType");
  // The first text is what the user sees, the second the code kept in STOCKTYPE. AfterAppend
  // writes the code P directly, so it has to stay one of these.
  wwDBComboBoxStockType->AddItem(QStringLiteral("Product"), QStringLiteral("P"));
  wwDBComboBoxStockType->AddItem(QStringLiteral("Service"), QStringLiteral("S"));
  wwDBComboBoxStockType->AddItem(QStringLiteral("WIP"), QStringLiteral("W"));
  wwDBComboBoxStockType->AddItem(QStringLiteral("Raw Material"), QStringLiteral("M"));
  DBEditOpeningStockQty = Control<TDBEdit>("DBEditOpeningStockQty");
  DBEditOpeningStockQty->OnEnter = [this](QWidget*) { DBEditOpeningStockQtyEnter(); };
  wwDBLCUnit->setMaxLength(8);
  FKeyEdit = Control<TDBEdit>("DBEditCode");
  FNameEdit = Control<TDBEdit>("DBEditEName");
  FRemarkMemo = Control<TDBMemo>("DBMemoRemark");

  Connect(sbLoad, &QToolButton::clicked, [this] { sbLoadClick(); });
  Connect(sbDel, &QToolButton::clicked, [this] { sbDelClick(); });
  // Binds the picture when its page comes to the front and lets it go on a change to any other
  // page, so moving through records on the other pages does not involve the photo.
  Connect(pcEdit, &QTabWidget::currentChanged, [this](int Index) {
    if (pcEdit->widget(Index) == tsImage)
      tsImageShow();
    else
      tsImageHide();
  });

  // The lists the combos look codes up in, with the rules a value typed
  // there is added by.
  OpenList(Dm.taClass, FCloseClass);
  OpenList(Dm.taUnit, FCloseUnit);
  wwDBLCClass->SetLookupDataSet(&Dm.taClass);
  wwDBLCClass->SetLookupField(QStringLiteral("MCODE"));
  wwDBLCClass->OnNotInList = [this](TDataSet* L, const QString& V, bool& A) { wwDBLCClassNotInList(L, V, A); };
  // The three unit combos share one list and one handler, so a unit added from any of them goes
  // into the same table.
  for (TDBLookupCombo* Unit : {wwDBLCUnit, wwDBLCWeightUnit, wwDBLCNetWeightUnit}) {
    Unit->SetLookupDataSet(&Dm.taUnit);
    Unit->SetLookupField(QStringLiteral("UNITCODE"));
    Unit->OnNotInList = [this](TDataSet* L, const QString& V, bool& A) { wwDBLCUnitNotInList(L, V, A); };
  }
  // The same rule as OpenList: the flag is set only when the table was closed before, and it
  // decides whether FormClose closes it.
  if (!Dm.taCompany.Active()) {
    Dm.taCompany.Open();
    FCloseCo = true;
  }
  if (!Dm.taStockSearch.Active()) {
    Dm.taStockSearch.Open();
    FCloseStockSearch = true;
  }
  // Without right 11050 the purchase tab is hidden, not removed. Its controls still exist, so
  // looking them up by name keeps working.
  pcEdit->setTabVisible(pcEdit->indexOf(tsPurchase), Dm.CheckRead(11050));
  FinishCreate(QString());
  resize(820, 560);
}

TfmStock::~TfmStock() = default;

// The base form closes first, while the tables are still open, and then the tables this window
// opened itself are closed.
void TfmStock::FormClose() {
  TfmMasterFile::FormClose();
  if (FCloseStockSearch) FDm.taStockSearch.Close();
  if (FCloseCo) FDm.taCompany.Close();
  if (FCloseClass) FDm.taClass.Close();
  if (FCloseUnit) FDm.taUnit.Close();
}

void TfmStock::ShowFirstRecordView() { pcEdit->setCurrentWidget(tsMain); }

// A new item starts as a Product, so the type test in CheckInput passes unless the user clears the
// field. The main page comes forward because the code and name are entered there.
void TfmStock::AfterAppend() {
  FSettings.Table->FieldByName(QStringLiteral("STOCKTYPE"))->SetAsString(QStringLiteral("P"));
  pcEdit->setCurrentWidget(tsMain);
}

// Shows the message, brings the page forward and then moves the focus, in that order, so that the
// control is already visible when it receives the focus. Shared picks the data module's texts
// instead of this form's own. The result is always false, which lets CheckInput return the call
// directly.
bool TfmStock::RefuseOn(QWidget* OnPage, const char* Key, QWidget* Control, bool Shared, TMsgDlgType Type) {
  if (Shared)
    FDm.Texts().MessageDlg(QString::fromLatin1(Key), Type, {mbOK});
  else
    siLangRT1.MessageDlg(QString::fromLatin1(Key), Type, {mbOK});
  pcEdit->setCurrentWidget(OnPage);
  FocusControl(Control);
  return false;
}

// Stops at the first fault, so the user sees one message at a time: code, name, type, then the
// price limits.
bool TfmStock::CheckInput() {
  if (Text("StockCode").isEmpty()) return RefuseOn(tsMain, "InputStockCode", FKeyEdit, false, mtInformation);
  if (Text("EName").isEmpty()) return RefuseOn(tsMain, "InputStockName", FNameEdit, false, mtInformation);
  if (Text("STOCKTYPE").isEmpty())
    return RefuseOn(tsMain, "InputStockType", wwDBComboBoxStockType, false, mtInformation);
  auto Number = [this](const char* Name) { return FSettings.Table->FieldByName(QString::fromLatin1(Name))->AsFloat(); };
  // Prices and Edits run in parallel, and the prices are passed to the check in the same order,
  // because Fault.Index picks the control to focus. Index 2, for example, is PUNITPRICE and leads
  // to DBEditPUnitPrice. The order differs from that on the page, where DUNITPRICE comes before
  // PUNITPRICE.
  static constexpr std::array<const char*, 4> Prices = {"SUNITPRICE", "RUNITPRICE", "PUNITPRICE", "DUNITPRICE"};
  static constexpr std::array<const char*, 4> Edits = {"DBEditSUnitPrice", "DBEditRUnitPrice", "DBEditPUnitPrice",
                                                       "DBEditDUnitPrice"};
  const TPriceLimitFault Fault =
      CheckPriceLimits(Number("MINPRICE"), Number("MAXPRICE"),
                       {Number(Prices[0]), Number(Prices[1]), Number(Prices[2]), Number(Prices[3])});
  if (Fault.What == TPriceLimitFault::None) return true;
  // A price below the minimum is reported as a minimum set too high, any other fault as a maximum
  // set too low. The focus goes to the offending price, not to the limit.
  return RefuseOn(tsSales, Fault.What == TPriceLimitFault::BelowMinimum ? "HighMinPrice" : "LowMaxPrice",
                  Control<TDBEdit>(Edits[Fault.Index]), true, mtWarning);
}

// Searches through a second table, so the record being edited keeps its place and its pending
// values. FindKey needs the index on StockCode, and an already open table is refreshed so that the
// search runs on current rows. Returns true when the code is free.
bool TfmStock::CheckDupKey() {
  TVODTable& Search = FDm.taStockSearch;
  if (Search.IndexFieldNames() != u"StockCode") Search.SetIndexFieldNames(QStringLiteral("StockCode"));
  if (!Search.Active())
    Search.Open();
  else
    Search.Refresh();
  const QString Code = Text("StockCode");
  if (!Search.FindKey({Variant(Code.toStdU16String())})) return true;
  FDm.Texts().MessageDlg(QStringLiteral("UsedBy"), mtInformation, {mbOK}, {Code});
  pcEdit->setCurrentWidget(tsMain);
  FocusControl(FKeyEdit);
  return false;
}

void TfmStock::BeforeSave() {
  // Items are stamped here, not by their before-post rule.
  FSettings.Table->FieldByName(QStringLiteral("ModifiedBy"))->SetAsString(UserId);
  FSettings.Table->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

// Works in three steps: refuse if the item has journal rows, ask for confirmation, then delete
// inside a transaction. The code is read once at the start and serves both queries and both
// messages.
void TfmStock::DeleteRecord() {
  const QString Code = Text("StockCode");
  bool HasRows = false;
  {
    // The block ends the loan of the shared query before a message box opens, and the delete
    // further down borrows the same query again.
    Tdm::TQueryLoan Query(FDm, FDm.quSearch);
    Query->Close();
    Query->SetSQLText(QStringLiteral("Select StockCode from StockJnl where StockCode = :Code"));
    Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Query->Open();
    HasRows = !Query->IsEmpty();
  }
  if (HasRows) {
    siLangRT1.MessageDlg(QStringLiteral("HaveBal"), mtInformation, {mbOK}, {Code});
    return;
  }
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {Code}) != mrYes) return;
  // The item and its location rows go together or not at all. No question
  // is asked while the transaction holds them: the table's error handler
  // (which may ask to retry a locked row) stands aside, and a failure is
  // shown once everything is rolled back.
  TDataSet& Table = *FSettings.Table;
  // Kept copies the current error handler when Aside is created, which has to happen before the
  // handler is cleared below. The destructor puts it back on a normal return and on an exception
  // alike. Aside is declared before the transaction and so is destroyed after it: the handler
  // returns only when the transaction has ended.
  struct Handler {
    TDataSet& D;
    TDataSetErrorEvent Kept = D.OnDeleteError;
    ~Handler() { D.OnDeleteError = Kept; }
  } Aside{Table};
  Table.OnDeleteError = nullptr;
  TOwnTransaction Transaction(FDm.dbKRV);
  {
    Tdm::TQueryLoan Query(FDm, FDm.quSearch);
    Query->Close();
    Query->SetSQLText(QStringLiteral("Delete from StockLoc where StockCode = :Code"));
    Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Query->ExecSQL();
  }
  // An exception here or in the query above skips Commit, so the location rows are not removed
  // while the item stays.
  Table.Delete();
  Transaction.Commit();
}

// Keeps the opening quantity as it was on entering the field, before the user types over it.
// Outside an edit the value kept earlier is left alone.
void TfmStock::DBEditOpeningStockQtyEnter() {
  if (Editing()) FDm.OldOpening = FSettings.Table->FieldByName(QStringLiteral("OPENINGQTY"))->AsFloat();
}

void TfmStock::tsImageShow() {
  DBImage1->SetDataSource(FSettings.Source);
  DBImage1->SetDataField(QStringLiteral("PHOTO"));
}

// Dropping the data source is enough to unbind the picture. The load and delete handlers test for
// this null source.
void TfmStock::tsImageHide() { DBImage1->SetDataSource(nullptr); }

// Does nothing unless the record is being edited. The path comes from OnOpenPicture when that is
// set, otherwise from the dialog, and an empty path means the user chose nothing.
void TfmStock::sbLoadClick() {
  if (!Editing()) return;
  QString Path;
  if (OnOpenPicture) {
    Path = OnOpenPicture();
  } else {
    QFileDialog Dialog(this, QStringLiteral("Open picture"));
    Dialog.setNameFilter(QStringLiteral("*.jpg"));
    Dialog.setDefaultSuffix(QStringLiteral("jpg"));
    Dialog.setFileMode(QFileDialog::ExistingFile);
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty()) Path = Dialog.selectedFiles().first();
  }
  if (Path.isEmpty()) return;
  // The picture has no data source until its page is shown, so a call from elsewhere binds it to
  // the record first.
  if (DBImage1->DataSource() == nullptr) tsImageShow();
  DBImage1->LoadFromFile(Path);
}

void TfmStock::sbDelClick() {
  if (!Editing()) return;
  if (DBImage1->DataSource() == nullptr) tsImageShow();
  DBImage1->ClearPicture();
}

// Accept starts as false, so answering No leaves the value refused. After Yes it depends on
// whether AddToLookupList could add the class.
void TfmStock::wwDBLCClassNotInList(TDataSet*, const QString& NewValue, bool& Accept) {
  Accept = false;
  if (FDm.Texts().MessageDlg(QStringLiteral("AddClass"), mtInformation, {mbYes, mbNo}, {NewValue}) != mrYes) return;
  Accept = AddToLookupList(FDm.taClass, "MCODE", NewValue);
}

// Works like the class handler but adds to the unit table, whose key field is UNITCODE and not
// MCODE.
void TfmStock::wwDBLCUnitNotInList(TDataSet*, const QString& NewValue, bool& Accept) {
  Accept = false;
  if (FDm.Texts().MessageDlg(QStringLiteral("AddUnit"), mtInformation, {mbYes, mbNo}, {NewValue}) != mrYes) return;
  Accept = AddToLookupList(FDm.taUnit, "UNITCODE", NewValue);
}
