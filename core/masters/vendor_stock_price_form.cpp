/*
 * Builds and runs a window that keeps one last-price record per vendor and stock code. The shared
 * client table is the master and the window's own lastprice table the detail, so moving to another
 * vendor refills the grid and the edit boxes. The constructor must define fields, open the lookup
 * tables and build the controls before it opens the detail table. Buttons start an insert, edit or
 * delete, the table's events check rights, fill defaults and refuse bad records, and two mode
 * methods switch the buttons to match. FormClose closes the shared tables that this window opened
 * itself.
 */
#include "core/masters/vendor_stock_price_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/base/field_masks.h"
#include "core/company/data_module.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/caption_buddies.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_dialog.h"

namespace {

// One number serves the new, edit and delete checks, so all three rights are looked up under the
// same entry.
constexpr double kRight = 28020;

TField* F(const TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name)); }

// Sets the flag only when this call did the opening, and only after Open has returned. A table
// that was already active leaves the flag alone, so FormClose later keeps it open for whoever
// opened it.
void OpenTable(TVODTable& Table, bool& CloseFlag) {
  if (Table.Active()) return;
  Table.Open();
  CloseFlag = true;
}

}  // namespace

// Q_INIT_RESOURCE has to be expanded outside any namespace, which is why this function stands
// apart from the helpers above.
static void InitVendorTexts() { Q_INIT_RESOURCE(vendor_files); }

// The comma expression registers the resource before the base class receives the path of the text
// file inside it. The order of the body matters too: table setup, shared tables, masks, controls,
// and the detail table's Open near the end.
TfmVStockPrice::TfmVStockPrice(Tdm& Dm, QWidget* parent)
    : TForm(parent, (InitVendorTexts(), QStringLiteral(":/core/vstock_price_form.lang")),
            QStringLiteral("fmVStockPrice")),
      FDm(Dm) {
  // The window's own last-price table, following the client table.
  taLastPrice.Name = QStringLiteral("taLastPrice");
  // Session and database names are copied from the module's connection, so the table works through
  // the same one. They are set before Open.
  taLastPrice.SetSessionName(Dm.dbKRV.SessionName());
  taLastPrice.SetDatabaseName(Dm.dbKRV.DatabaseName());
  taLastPrice.SetTableName(QStringLiteral("lastprice"));
  // The index begins with MCODE, the column that the master link below matches against the
  // client's MCode.
  taLastPrice.SetIndexFieldNames(QStringLiteral("MCODE;STOCKCODE"));
  struct Spec {
    const char* Name;
    TFieldType Type;
    int Size;
  };
  // The fields are created by hand before the table opens, because the formats, the lookup field
  // and the bound controls refer to them by name. A size of 0 is given for the types that have no
  // text length.
  for (const Spec& S : {Spec{"MCODE", TFieldType::ftString, 20}, Spec{"STOCKCODE", TFieldType::ftString, 30},
                        Spec{"UNITPRICE", TFieldType::ftFloat, 0}, Spec{"FORUNITPRICE", TFieldType::ftFloat, 0},
                        Spec{"DISCRATE", TFieldType::ftFloat, 0}, Spec{"BILLNO", TFieldType::ftString, 20},
                        Spec{"BILLDATE", TFieldType::ftDate, 0}, Spec{"QTY", TFieldType::ftFloat, 0},
                        Spec{"CURCODE", TFieldType::ftString, 4}, Spec{"ModifiedBy", TFieldType::ftString, 30},
                        Spec{"ModifiedDate", TFieldType::ftDateTime, 0}}) {
    std::unique_ptr<TField> Made = CreateFieldForType(S.Type, S.Size);
    Made->SetFieldName(QString::fromLatin1(S.Name));
    taLastPrice.AddField(std::move(Made));
  }
  // StockName is not a column of lastprice. Its value is found by matching this record's STOCKCODE
  // to StockCode in the stock table and taking EName from there, so the stock table has to be open
  // for names to appear.
  std::unique_ptr<TField> Name = CreateFieldForType(TFieldType::ftString, 60);
  Name->SetFieldName(QStringLiteral("StockName"));
  Name->SetFieldKind(fkLookup);
  Name->SetLookupDataSet(&Dm.taStock);
  Name->SetKeyFields(QStringLiteral("STOCKCODE"));
  Name->SetLookupKeyFields(QStringLiteral("StockCode"));
  Name->SetLookupResultField(QStringLiteral("EName"));
  taLastPrice.AddField(std::move(Name));
  // The display format adds a percent sign that the edit format leaves out, so the user edits the
  // bare number.
  F(&taLastPrice, "DISCRATE")->SetDisplayFormat(QStringLiteral("#,0.00##%"));
  F(&taLastPrice, "DISCRATE")->SetEditFormat(QStringLiteral("#0.00##"));
  taLastPrice.SetMasterSource(&Dm.dsClient);
  taLastPrice.SetMasterFields(QStringLiteral("MCode"));
  // The three Before events run ahead of the change. A missing right ends in Abort, so the insert,
  // edit or delete does not start, whichever control asked for it.
  taLastPrice.BeforeInsert = [this](TDataSet*) { CheckRight(FDm.CheckNew(kRight)); };
  taLastPrice.BeforeEdit = [this](TDataSet*) { CheckRight(FDm.CheckEdit(kRight)); };
  taLastPrice.BeforeDelete = [this](TDataSet*) { CheckRight(FDm.CheckDelete(kRight)); };
  taLastPrice.OnNewRecord = [this](TDataSet* D) { taLastPriceNewRecord(D); };
  taLastPrice.BeforePost = [this](TDataSet* D) { taLastPriceBeforePost(D); };
  dsLastPrice.Name = QStringLiteral("dsLastPrice");
  dsLastPrice.SetDataSet(&taLastPrice);
  // Database errors of the table go through the module's handlers.
  Dm.OtherDataSets.push_back(&taLastPrice);
  Dm.SetErrorHander();

  // Opening: the client table with the vendor filter unless someone has it
  // open already, whose filter and index then stay.
  TVODTable& Client = Dm.taClient;
  if (!Client.Active()) {
    Client.SetIndexFieldNames(QStringLiteral("MCode"));
    Client.SetFilter(QStringLiteral("MType='V'"));
    Client.SetFiltered(true);
    Client.Open();
    // Set only on this path, so FormClose removes the vendor filter only when this window applied
    // it.
    FCloseClient = true;
  }
  // These tables must be open before the rest of the constructor runs: the stock table feeds the
  // name lookup, the company table gives the local currency and the defaults table holds the
  // number masks.
  OpenTable(Dm.taStock, FCloseStock);
  OpenTable(Dm.taCompany, FCloseCo);
  OpenTable(Dm.taCurrency, FCloseCur);
  OpenTable(Dm.taDefault, FCloseDefault);
  // The preferences' masks, read now.
  const TFieldMasks Qty = QtyMasks(Dm.taDefault.IsEmpty() ? QString() : F(&Dm.taDefault, "QtyMask")->AsString());
  // With no defaults record there is no field value to read, so the mask function is handed an
  // empty string instead.
  const TFieldMasks Price =
      UnitPriceMasks(Dm.taDefault.IsEmpty() ? QString() : F(&Dm.taDefault, "UnitPriceMask")->AsString());
  F(&taLastPrice, "QTY")->SetDisplayFormat(Qty.Display);
  F(&taLastPrice, "QTY")->SetEditFormat(Qty.Edit);
  for (const char* P : {"UNITPRICE", "FORUNITPRICE"}) {
    F(&taLastPrice, P)->SetDisplayFormat(Price.Display);
    F(&taLastPrice, P)->SetEditFormat(Price.Edit);
  }

  // The layout.
  auto* Outer = new QVBoxLayout(this);
  auto* Top = new QGridLayout;
  // Labels get a name but no text here. TranslateControls runs near the end of the constructor,
  // once they all exist.
  auto Label = [this](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  Top->addWidget(Label("LabelVendorCode"), 0, 0);
  DBEditVendorCode = new TDBEdit(this, QStringLiteral("DBEditVendorCode"));
  DBEditVendorCode->SetDataSource(&Dm.dsClient);
  DBEditVendorCode->SetDataField(QStringLiteral("MCode"));
  DBEditVendorCode->SetReadOnly(true);
  Top->addWidget(DBEditVendorCode, 0, 1);
  sbVendor = new QToolButton(this);
  sbVendor->setObjectName(QStringLiteral("sbVendor"));
  sbVendor->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  Top->addWidget(sbVendor, 0, 2);
  DBNavigator1 = new TDBNavigator(this, QStringLiteral("DBNavigator1"));
  DBNavigator1->SetDataSource(&Dm.dsClient);
  // Only moves and refresh are offered, so the vendor record cannot be added to, deleted or posted
  // from this bar.
  DBNavigator1->SetVisibleButtons(TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbRefresh});
  Top->addWidget(DBNavigator1, 0, 3);
  Top->addWidget(Label("LabelVendorName"), 1, 0);
  DBEditVendorName = new TDBEdit(this, QStringLiteral("DBEditVendorName"));
  DBEditVendorName->SetDataSource(&Dm.dsClient);
  DBEditVendorName->SetDataField(QStringLiteral("EName"));
  DBEditVendorName->SetReadOnly(true);
  Top->addWidget(DBEditVendorName, 1, 1, 1, 3);
  NameControlsByCaptions(*Top);
  Outer->addLayout(Top);

  auto* Middle = new QHBoxLayout;
  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&dsLastPrice);
  // The grid only selects a record. Changes are made in the boxes beside it, which share its data
  // source.
  wwDBGrid1->SetReadOnly(true);
  wwDBGrid1->verticalHeader()->hide();
  wwDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGrid1->SetColumns({{QStringLiteral("STOCKCODE"), 14, {"Stock Code", "貨品編號", "货品编号"}},
                         {QStringLiteral("StockName"), 24, {"Stock Name", "貨品名稱", "货品名称"}}});
  Middle->addWidget(wwDBGrid1, 1);
  auto* Detail = new QGridLayout;
  // Makes one bound box with its label in the same row of the detail grid. The label's name is the
  // box's name plus "Label": DBEditQty in row 7 gets DBEditQtyLabel in column 0 and the box in
  // column 1. It captures by reference, so it must not be kept beyond the constructor.
  auto Edit = [&](const char* EditName, const char* Field, int Row, bool ReadOnly = false) {
    auto* E = new TDBEdit(this, QString::fromLatin1(EditName));
    E->SetDataSource(&dsLastPrice);
    E->SetDataField(QString::fromLatin1(Field));
    E->SetReadOnly(ReadOnly);
    Detail->addWidget(Label((QString::fromLatin1(EditName) + QStringLiteral("Label")).toLatin1().constData()), Row, 0);
    Detail->addWidget(E, Row, 1);
    return E;
  };
  Detail->addWidget(Label("wwDBLCStockLabel"), 0, 0);
  wwDBLCStock = new TDBLookupCombo(this, QStringLiteral("wwDBLCStock"));
  wwDBLCStock->SetDataSource(&dsLastPrice);
  wwDBLCStock->SetDataField(QStringLiteral("STOCKCODE"));
  wwDBLCStock->SetLookupDataSet(&Dm.taStock);
  wwDBLCStock->SetLookupField(QStringLiteral("StockCode"));
  wwDBLCStock->SetDisplayColumns({{QStringLiteral("StockCode"), 14, {"Stock Code", "貨品編號", "货品编号"}},
                                  {QStringLiteral("OnHandQty"), 10, {"Stock On Hand", "現存量", "现存量"}},
                                  {QStringLiteral("ESMALLUNIT"), 6, {"Unit", "單位", "单位"}},
                                  {QStringLiteral("EName"), 24, {"Stock Name", "貨品名稱", "货品名称"}},
                                  {QStringLiteral("SPURPRICE"), 10, {"Last Purchase Price", "最後採購價", "最后采购价"}},
                                  {QStringLiteral("AVAGEPURPRICE"), 10, {"Avge. Unit Price", "平均單價", "平均单价"}},
                                  {QStringLiteral("StandardCost"), 10, {"Standard Unit Cost", "標準成本", "标准成本"}}});
  Detail->addWidget(wwDBLCStock, 0, 1);
  // A code the stock file does not have is refused with the stock
  // message, and stays in the box to be put right.
  wwDBLCStock->OnNotFound = [this](const QString&) {
    FDm.Texts().MessageDlg(QStringLiteral("InvaildStockCode"), mtError, {mbOK});
    return false;
  };
  // Read-only because the name comes from the stock lookup and changes with the stock code.
  Edit("DBEditStockName", "StockName", 1, true);
  Detail->addWidget(Label("wwDBLCCurrencyLabel"), 2, 0);
  wwDBLCCurrency = new TDBLookupCombo(this, QStringLiteral("wwDBLCCurrency"));
  wwDBLCCurrency->SetDataSource(&dsLastPrice);
  wwDBLCCurrency->SetDataField(QStringLiteral("CURCODE"));
  wwDBLCCurrency->SetLookupDataSet(&Dm.taCurrency);
  wwDBLCCurrency->SetLookupField(QStringLiteral("CURCODE"));
  wwDBLCCurrency->SetDisplayColumns({{QStringLiteral("CURCODE"), 6, {"Code", "編號", "编号"}},
                                     {QStringLiteral("CURRATE"), 8, {"Rate", "匯率", "汇率"}},
                                     {QStringLiteral("EName"), 20, {"Description", "說明", "说明"}}});
  Detail->addWidget(wwDBLCCurrency, 2, 1);
  Edit("DBEditForUnitPrice", "FORUNITPRICE", 3);
  Detail->addWidget(Label("LabelLocalCurrency"), 4, 0);
  // The currency code is read once, while the window is built, so the company table must already
  // be open. The label is not bound to the table and does not follow later changes.
  auto* Local = new QLabel(CompanyCurrency(), this);
  Local->setObjectName(QStringLiteral("LabelLocalCurrencyCode"));
  Detail->addWidget(Local, 4, 1);
  // What is typed here survives a save only for a foreign currency. In the company's currency the
  // before-post step overwrites it with FORUNITPRICE.
  Edit("DBEditUnitPrice", "UNITPRICE", 5);
  Edit("DBEditDiscRate", "DISCRATE", 6);
  Edit("DBEditQty", "QTY", 7);
  Edit("DBEditBillNo", "BILLNO", 8);
  Detail->addWidget(Label("DBDateEditBillDateLabel"), 9, 0);
  auto* Date = new TDBDateEdit(this, QStringLiteral("DBDateEditBillDate"));
  Date->SetDataSource(&dsLastPrice);
  Date->SetDataField(QStringLiteral("BILLDATE"));
  Detail->addWidget(Date, 9, 1);
  Detail->setRowStretch(10, 1);
  NameControlsByCaptions(*Detail);
  Middle->addLayout(Detail, 1);
  Outer->addLayout(Middle, 1);

  auto* Bottom = new QHBoxLayout;
  auto Button = [this, Bottom](const char* Name, QStyle::StandardPixmap Icon) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setIcon(style()->standardIcon(Icon));
    // In a Qt dialog an auto-default button can be pressed by Enter. Turning this off keeps Enter
    // in an edit box from triggering one of these actions.
    B->setAutoDefault(false);
    Bottom->addWidget(B);
    return B;
  };
  BitBtnNew = Button("BitBtnNew", QStyle::SP_FileDialogNewFolder);
  BitBtnEdit = Button("BitBtnEdit", QStyle::SP_FileDialogDetailedView);
  BitBtnDelete = Button("BitBtnDelete", QStyle::SP_TrashIcon);
  BitBtnCancel = Button("BitBtnCancel", QStyle::SP_DialogCancelButton);
  BitBtnSave = Button("BitBtnSave", QStyle::SP_DialogSaveButton);
  Bottom->addStretch(1);
  BitBtnExit = Button("BitBtnExit", QStyle::SP_ArrowBack);
  Outer->addLayout(Bottom);
  SetCancelButton(BitBtnCancel);
  Connect(BitBtnNew, &QPushButton::clicked, [this] { BitBtnNewClick(); });
  Connect(BitBtnEdit, &QPushButton::clicked, [this] { BitBtnEditClick(); });
  Connect(BitBtnDelete, &QPushButton::clicked, [this] { BitBtnDeleteClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { BitBtnCancelClick(); });
  Connect(BitBtnSave, &QPushButton::clicked, [this] { BitBtnSaveClick(); });
  Connect(BitBtnExit, &QPushButton::clicked, [this] { close(); });
  Connect(sbVendor, &QToolButton::clicked, [this] { sbVendorClick(); });

  // Opened only now, when its fields, master link, events and lookup tables are all in place.
  taLastPrice.Open();
  QFont Font = font();
  Tdm::SystemFont(Font);
  setFont(Font);
  TranslateControls();
  SetBtnToBrowseMode();
  resize(603, 403);
}

// The module's list holds a plain pointer to taLastPrice, a member of this window, so it has to be
// removed before the member is destroyed. The data source is detached for the same reason.
TfmVStockPrice::~TfmVStockPrice() {
  std::erase(FDm.OtherDataSets, &taLastPrice);
  dsLastPrice.SetDataSet(nullptr);
}

// An unfinished insert or edit is dropped without a question. After that only the tables flagged
// as opened here are closed, while the window's own table is closed in every case.
void TfmVStockPrice::FormClose() {
  if (taLastPrice.State() == dsEdit || taLastPrice.State() == dsInsert) taLastPrice.Cancel();
  if (FCloseClient) {
    FDm.taClient.Close();
    // The filter is cleared as well as the table closed, otherwise the next user of the shared
    // client table would still see only records with MType 'V'.
    FDm.taClient.SetFiltered(false);
    FDm.taClient.SetFilter(QString());
  }
  if (FCloseStock) FDm.taStock.Close();
  if (FCloseCo) FDm.taCompany.Close();
  if (FCloseCur) FDm.taCurrency.Close();
  if (FCloseDefault) FDm.taDefault.Close();
  taLastPrice.Close();
}

// Gives an empty string when the company table is closed or has no record, so callers need no
// check of their own.
QString TfmVStockPrice::CompanyCurrency() const {
  TVODTable& Company = FDm.taCompany;
  if (!Company.Active() || Company.IsEmpty()) return {};
  return F(&Company, "CURCODE")->AsString();
}

// Shows the message and then leaves through Abort, which raises an exception. Control does not
// come back to the caller, so anything that must still happen, such as moving the focus, has to
// come before this call.
void TfmVStockPrice::Refuse(const char* Key) {
  FDm.Texts().MessageDlg(QString::fromLatin1(Key), mtWarning, {mbOK});
  Abort();
}

void TfmVStockPrice::CheckRight(bool Allowed) {
  if (!Allowed) Refuse("NoRight");
}

// Gives a fresh record its starting values. The user can clear them again, which is why the
// before-post step fills most of them a second time.
void TfmVStockPrice::taLastPriceNewRecord(TDataSet* D) {
  for (const char* Name : {"FORUNITPRICE", "UNITPRICE", "DISCRATE", "QTY"}) F(D, Name)->SetAsFloat(0);
  F(D, "BILLDATE")->SetAsDateTime(Today());
  F(D, "ModifiedBy")->SetAsString(UserId);
  F(D, "ModifiedDate")->SetAsDateTime(Now());
  F(D, "CURCODE")->SetAsString(CompanyCurrency());
}

// Runs for both inserts and edits. It stamps the record, fills blanks, settles the local price,
// and only then checks the stock code and looks for a duplicate. Either refusal stops the post,
// leaving the record open for correction.
void TfmVStockPrice::taLastPriceBeforePost(TDataSet* D) {
  // Overwritten at each post, so the stamp names the last user to save, not the one who created
  // the record.
  F(D, "ModifiedBy")->SetAsString(UserId);
  F(D, "ModifiedDate")->SetAsDateTime(Now());
  for (const char* Name : {"UNITPRICE", "DISCRATE", "QTY", "FORUNITPRICE"})
    if (F(D, Name)->IsNull()) F(D, Name)->SetAsFloat(0);
  if (F(D, "BILLDATE")->IsNull()) F(D, "BILLDATE")->SetAsDateTime(Today());
  // Filled before the comparison below, so a blank currency counts as the company's. If that is
  // HKD and FORUNITPRICE is 12.5, a blank code becomes HKD and UNITPRICE becomes 12.5 whatever was
  // typed there. With USD entered, both prices stay as typed.
  if (F(D, "CURCODE")->AsString().isEmpty()) F(D, "CURCODE")->SetAsString(CompanyCurrency());
  // In the company's currency the local price follows the typed one.
  if (F(D, "CURCODE")->AsString() == CompanyCurrency())
    F(D, "UNITPRICE")->SetAsFloat(F(D, "FORUNITPRICE")->AsFloat());
  if (F(D, "STOCKCODE")->AsString().isEmpty()) {
    // A disabled widget cannot take the focus, hence the test.
    if (wwDBLCStock->isEnabled()) wwDBLCStock->setFocus();
    Refuse("InputStock");
  }
  // The duplicate search is for new records. For an edit it would find the stored record itself
  // under its unchanged key.
  if (D->State() != dsInsert) return;
  bool Taken = false;
  {
    // The inner block ends the loan of the shared search query before Refuse opens its message
    // box. Taken carries the answer out of the block.
    Tdm::TQueryLoan Query(FDm, FDm.quSearch);
    Query->Close();
    Query->SetSQLText(
        QStringLiteral("Select MCode, StockCode from lastprice where MCode=:MCode and StockCode=:StockCode"));
    // The codes are passed as parameters, so a quote character inside a code is compared as data
    // and does not break the statement.
    Query->ParamByName(QStringLiteral("MCode"))->SetAsString(F(D, "MCODE")->AsString());
    Query->ParamByName(QStringLiteral("StockCode"))->SetAsString(F(D, "STOCKCODE")->AsString());
    Query->Open();
    Taken = !Query->IsEmpty();
    Query->Close();
  }
  if (Taken) Refuse("DupKey");
}

// Used when no record is being changed. With AutoEdit off, typing in a bound box does not start an
// edit, so changes begin through the New and Edit buttons.
void TfmVStockPrice::SetBtnToBrowseMode() {
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnNew, BitBtnEdit, BitBtnDelete, BitBtnExit, sbVendor})
    W->setEnabled(true);
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnCancel, BitBtnSave, wwDBLCStock}) W->setEnabled(false);
  dsLastPrice.SetAutoEdit(false);
}

// The reverse of browse mode. Exit and the vendor lookup are disabled, so the user has to save or
// cancel before using them, and the stock box opens for input.
void TfmVStockPrice::SetBtnToEditMode() {
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnNew, BitBtnEdit, BitBtnDelete, BitBtnExit, sbVendor})
    W->setEnabled(false);
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnCancel, BitBtnSave, wwDBLCStock}) W->setEnabled(true);
  dsLastPrice.SetAutoEdit(true);
}

// If the right is missing, Append raises before the next line, so the buttons stay in browse mode.
// The focus comes last because the stock box is disabled until edit mode is set.
void TfmVStockPrice::BitBtnNewClick() {
  taLastPrice.Append();
  SetBtnToEditMode();
  wwDBLCStock->setFocus();
}

// Does nothing on an empty list. As with New, a refused right leaves the buttons as they were.
void TfmVStockPrice::BitBtnEditClick() {
  if (taLastPrice.IsEmpty()) return;
  taLastPrice.Edit();
  SetBtnToEditMode();
}

// The question includes the stock code of the current record. The right is checked only after a
// Yes, when Delete fires the table's BeforeDelete event.
void TfmVStockPrice::BitBtnDeleteClick() {
  if (taLastPrice.IsEmpty()) return;
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo},
                             {F(&taLastPrice, "STOCKCODE")->AsString()}) == mrYes)
    taLastPrice.Delete();
}

void TfmVStockPrice::BitBtnCancelClick() {
  const TDataSetState S = taLastPrice.State();
  if (S == dsEdit || S == dsInsert) {
    // Any answer but Yes returns early, keeping both the typed values and edit mode.
    if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) return;
    taLastPrice.Cancel();
  }
  SetBtnToBrowseMode();
}

// Saves in three steps: take over the text still being typed, post the record, return to browse
// mode. A refused post raises an exception and skips the last step, so Save and Cancel remain
// available.
void TfmVStockPrice::BitBtnSaveClick() {
  // The box with the focus may hold text not yet written to the record. If it rejects that text,
  // the save stops here. The cast gives null when nothing, or something other than a data control,
  // has the focus.
  if (auto* Typing = dynamic_cast<TDBControl*>(focusWidget()); Typing != nullptr && !Typing->WriteChange()) return;
  BitBtnSave->setFocus();
  const TDataSetState S = taLastPrice.State();
  if (S == dsEdit || S == dsInsert) taLastPrice.Post();
  SetBtnToBrowseMode();
}

// The dialog works directly on the shared client table, with whatever filter is in force there.
// The result of Execute is not needed, since the detail table follows that table's current record
// through the master link.
void TfmVStockPrice::sbVendorClick() {
  TDBLookupDialog Dialog(&FDm.taClient, this, QStringLiteral("VendorLookup"));
  Dialog.SetColumns({{QStringLiteral("MCode"), 10, {"Vendor Code", "供應商編號", "供应商编号"}},
                     {QStringLiteral("EName"), 24, {"Vendor Name", "供應商名稱", "供应商名称"}},
                     {QStringLiteral("MAINCONTACT"), 12, {"Contact Person", "聯絡人", "联络人"}},
                     {QStringLiteral("TELNO"), 10, {"Telephone No.", "電話", "电话"}},
                     {QStringLiteral("FAXNO"), 10, {"Fax No.", "傳真", "传真"}},
                     {QStringLiteral("CurCode"), 5, {"Currency", "貨幣", "货币"}},
                     {QStringLiteral("CURBAL"), 10, {"Current Balance", "現時結餘", "现时结余"}},
                     {QStringLiteral("CREDITLTD"), 10, {"Credit Limited", "信貸限額", "信贷限额"}},
                     {QStringLiteral("Terms"), 6, {"Payment Term", "付款期", "付款期"}}});
  Dialog.SetLookupField(QStringLiteral("MCode"));
  Dialog.Execute();
}
