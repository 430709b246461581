/*
 * Builds the vendor window on the shared client table, with pages for contact data, purchase
 * terms, contact history and remarks. The opening balance is not typed: it is the sum of opening
 * bills entered in a separate window, and while the vendor is being edited those bills change in a
 * cache. PostRecord writes bills and vendor in one transaction, while CancelRecord drops the
 * cached bills and settles the numbers they reserved. The constructor records which tables it
 * opened so that FormClose leaves the others open. The end of the code offers the window to
 * callers and to the command dispatcher.
 */
#include "core/masters/vendor_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "core/base/app_globals.h"
#include "core/masters/opening_bills_form.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/masters/vendor_stock_price_form.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/guard.h"

namespace {

// The settings for the base form. The table holds other parties besides vendors; the constructor
// narrows it by a filter when it opens the table itself.
TfmMasterFile::TFileSettings VendorFile(Tdm& Dm) {
  TfmMasterFile::TFileSettings S;
  S.Table = &Dm.taClient;
  S.Source = &Dm.dsClient;
  S.KeyField = QStringLiteral("MCode");
  S.Right = 22000;
  S.Columns = {{QStringLiteral("MCode"), 10, {"Code", "編號", "编号"}},
               {QStringLiteral("EName"), 29, {"Company Name", "公司名稱", "公司名称"}},
               {QStringLiteral("CLASS"), 13, {"Class", "類別", "类别"}},
               {QStringLiteral("TELNO"), 10, {"Tel. No.", "電話", "电话"}},
               {QStringLiteral("CURBAL"), 12, {"Current Balance", "現時結餘", "现时结余"}}};
  return S;
}

// No layout is set here, because the pages differ: the history page gets a vertical box and the
// others a grid.
QWidget* Page(QTabWidget* Tabs, const char* Name) {
  auto* P = new QWidget(Tabs);
  P->setObjectName(QString::fromLatin1(Name));
  Tabs->addTab(P, QString::fromLatin1(Name));
  return P;
}

// Sets the flag only when this call opened the table. A table found open keeps its state and is
// left open by CloseList.
void OpenList(TVODTable& Table, bool& CloseFlag) {
  if (Table.Active()) return;
  Table.Open();
  CloseFlag = true;
}

// Clearing the flag makes a second call harmless, which matters because CloseOpeningTables runs
// after several different steps.
void CloseList(TVODTable& Table, bool& CloseFlag) {
  if (CloseFlag) Table.Close();
  CloseFlag = false;
}

// Walks the whole table and leaves the cursor at its end, so a caller that needs a certain row has
// to move there again. The set keeps a repeated number once.
std::set<QString> BillNumbers(TDataSet& Bills) {
  std::set<QString> Numbers;
  for (Bills.First(); !Bills.Eof(); Bills.Next()) Numbers.insert(Bills.FieldByName(QStringLiteral("BillNo"))->AsString());
  return Numbers;
}

// The vendor row as it stood before a save, to be put back on screen when
// the save rolls back.
struct TRecordCopy {
  // Tells whether the record was new, which decides between Append and Edit when it is put back.
  bool Inserting = false;
  QString Code;
  double OldOpening = 0;
  // Each value is kept with a pointer to its field, so the copy is of use only while the data set
  // keeps the same field objects.
  std::vector<std::pair<TField*, Variant>> Values;

  // Has to be taken before Post, which ends the insert or edit state that is read here. Only data
  // fields are copied; calculated and lookup fields are not stored values and are left out.
  static TRecordCopy Of(TDataSet& D, const QString& Code, double OldOpening) {
    TRecordCopy C;
    C.Inserting = D.State() == dsInsert;
    C.Code = Code;
    C.OldOpening = OldOpening;
    for (int I = 0; I < D.Fields().Count(); ++I)
      if (TField* F = D.Fields()[I]; F->FieldKind() == fkData) C.Values.emplace_back(F, F->AsVariant());
    return C;
  }
};

// A double click on a control, which the data-aware edits do not report.
class TDoubleClick : public QObject {
 public:
  // The watched control is the parent, so Qt deletes this object together with it and the caller
  // need not keep the pointer.
  TDoubleClick(QWidget* On, std::function<void()> Run) : QObject(On), FRun(std::move(Run)) { On->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* E) override {
    // Returning false passes other events on to the control. A double click is consumed, so the
    // edit does not also apply its own handling, such as selecting a word.
    if (E->type() != QEvent::MouseButtonDblClick) return false;
    Guarded(FRun);
    return true;
  }

 private:
  std::function<void()> FRun;
};

}  // namespace

// Stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitVendorTexts() { Q_INIT_RESOURCE(vendor_files); }

// The comma expression registers the text resource before the base constructor is given the path
// into it. After that the tables are opened first, since the combos and grids below are attached
// to them.
TfmVendor::TfmVendor(Tdm& Dm, QWidget* parent)
    : TfmMasterFile(Dm, VendorFile(Dm), (InitVendorTexts(), QStringLiteral(":/core/vendor_form.lang")),
                    QStringLiteral("fmVendor"), parent) {
  FEnterOpensRecord = true;
  // Which of the module's tables the window opens, and so closes again.
  TVODTable& Client = Dm.taClient;
  // The refresh is limited to browse state, so a record that is being edited elsewhere through the
  // same table is not disturbed.
  if (Client.Active()) {
    // Another window's filter (its vendors, or every party) stays.
    if (Client.State() == dsBrowse) Client.Refresh();
  } else {
    // Index and filter are set before opening, so the table shows vendors from the start. The flag
    // tells FormClose to undo all three.
    Client.SetIndexFieldNames(QStringLiteral("MCode"));
    Client.SetFilter(QStringLiteral("MType='V'"));
    Client.SetFiltered(true);
    Client.Open();
    FCloseClient = true;
  }
  OpenList(Dm.taClass, FCloseClass);
  OpenList(Dm.taMethods, FCloseMethod);
  OpenList(Dm.taStaff, FCloseStaff);
  OpenList(Dm.taCurrency, FCloseCur);
  OpenList(Dm.taCompany, FCloseCo);
  OpenList(Dm.taShipVia, FCloseShipVia);
  OpenList(Dm.taCreditStatus, FCloseCreditStatus);
  OpenList(Dm.taDistrict, FCloseDistrict);
  // The payable detail accounts only.
  Dm.taAcChartSearch.Close();
  // The table is closed first and reopened, so the new filter applies whatever filter it had
  // before. FormClose closes it and clears the filter again, with no flag involved.
  Dm.taAcChartSearch.SetFilter(QStringLiteral("Cat='P' and DetailAc=True"));
  Dm.taAcChartSearch.SetFiltered(true);
  Dm.taAcChartSearch.Open();

  auto* Outer = new QVBoxLayout(RecordArea);
  Outer->setContentsMargins(0, 0, 0, 0);
  pcEdit = new QTabWidget(RecordArea);
  pcEdit->setObjectName(QStringLiteral("pcEdit"));
  Outer->addWidget(pcEdit);
  tsContact = Page(pcEdit, "tsContact");
  tsSelling = Page(pcEdit, "tsSelling");
  tsHistory = Page(pcEdit, "tsHistory");
  tsRemark = Page(pcEdit, "tsRemark");

  // Makes a combo that stores into a vendor field a code found in ListField of the given list. The
  // label goes in the given column and the combo in the next. A page without a grid layout gets
  // one here.
  auto Lookup = [&](QWidget* On, const char* Name, const char* Field, TVODTable& List, const char* ListField, int Row,
                    int Column) {
    auto* Grid = qobject_cast<QGridLayout*>(On->layout());
    if (Grid == nullptr) Grid = new QGridLayout(On);
    auto* C = new TDBLookupCombo(On, QString::fromLatin1(Name));
    C->SetDataSource(&Dm.dsClient);
    C->SetDataField(QString::fromLatin1(Field));
    C->SetLookupDataSet(&List);
    C->SetLookupField(QString::fromLatin1(ListField));
    AddLabel(Grid, QString::fromLatin1(Name), Row, Column);
    Grid->addWidget(C, Row, Column + 1);
    return C;
  };

  using K = TFieldKind;
  new QGridLayout(tsContact);
  // Row 2 is left free for the currency and class combos placed below. The last number, where
  // given, is the column span: the name, for example, runs across three columns.
  PlaceFields(tsContact, {{K::Edit, "DBEditCode", "MCode", 0, 0},
                          {K::Check, "DBCheckBoxClose", "Close", 0, 2},
                          {K::Edit, "DBEditEName", "EName", 1, 0, 3},
                          {K::Edit, "DBEditEmail", "EMAIL", 3, 0},
                          {K::Edit, "DBEditURL", "URL", 3, 2},
                          {K::Memo, "DBMemoAddress", "EAdd", 4, 0, 3},
                          {K::Edit, "DBEditContact", "MAINCONTACT", 5, 0},
                          {K::Edit, "DBEditContactTel", "MAINCONTACTTEL", 5, 2},
                          {K::Edit, "DBEditTel", "TELNO", 6, 0},
                          {K::Edit, "DBEditFax", "FAXNO", 6, 2},
                          {K::Edit, "DBEditCity", "ECITY", 7, 0},
                          {K::Edit, "DBEditState", "ESTATE", 7, 2},
                          {K::Edit, "DBEditCountry", "ECOUNTRY", 8, 0},
                          {K::Edit, "DBEditPostCode", "POSTCODE", 8, 2}});
  wwDBLCCurrency = Lookup(tsContact, "wwDBLCCurrency", "CurCode", Dm.taCurrency, "CURCODE", 2, 0);
  // The list shows the rate beside the code, while the lookup itself goes by CURCODE.
  wwDBLCCurrency->SetDisplayFields({QStringLiteral("CURCODE"), QStringLiteral("CURRATE")});
  wwDBLCClass = Lookup(tsContact, "wwDBLCClass", "CLASS", Dm.taClass, "MCODE", 2, 2);
  qobject_cast<QGridLayout*>(tsContact->layout())->setRowStretch(9, 1);

  new QGridLayout(tsSelling);
  // OPENINGBAL is placed as a shown field, not an edit, because its value comes from the opening
  // bills. The places missing from this list are filled by the combos below, so both have to be
  // changed together.
  PlaceFields(tsSelling, {{K::Combo, "wwDBComboBoxPayType", "PAYTYPE", 0, 0},
                          {K::Edit, "DBEditTerms", "Terms", 0, 2},
                          {K::Edit, "DBEditPurDiscRate", "PURDISCRATE", 1, 0},
                          {K::Edit, "DBEditCreditLimit", "CREDITLTD", 2, 2},
                          {K::Shown, "DBEditOpeingBalance", "OPENINGBAL", 3, 0},
                          {K::Shown, "DBEditCurBal", "CURBAL", 3, 2},
                          {K::Edit, "DBEditBankCode", "BANKCODE", 4, 0},
                          {K::Edit, "DBEditTaxCode", "TAXCODE", 5, 2},
                          {K::Check, "DBCheckBoxVendorTaxable", "VendorTaxable", 7, 0},
                          {K::Combo, "wwDBComboBoxPriceLevel", "PriceLevel", 8, 0}});
  wwDBLCSalesman = Lookup(tsSelling, "wwDBLCSalesman", "SALESMAN", Dm.taStaff, "StaffCode", 1, 2);
  wwDBLCPaymentMethod = Lookup(tsSelling, "wwDBLCPaymentMethod", "METHOD", Dm.taMethods, "MCODE", 2, 0);
  wwDBLCDeliveryMethods = Lookup(tsSelling, "wwDBLCDeliveryMethods", "ShipVia", Dm.taShipVia, "MCODE", 4, 2);
  wwDBLCCreditStatus = Lookup(tsSelling, "wwDBLCCreditStatus", "CreditStatus", Dm.taCreditStatus, "MCODE", 5, 0);
  wwDBLCAPCode = Lookup(tsSelling, "wwDBLCAPCode", "APCode", Dm.taAcChartSearch, "AcCode", 6, 0);
  wwDBLCDistrict = Lookup(tsSelling, "wwDBLCDistrict", "EDISTRICT", Dm.taDistrict, "MCODE", 8, 2);
  auto* SellingGrid = qobject_cast<QGridLayout*>(tsSelling->layout());
  sbSearch = new QToolButton(tsSelling);
  sbSearch->setObjectName(QStringLiteral("sbSearch"));
  sbSearch->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  SellingGrid->addWidget(sbSearch, 3, 4);
  SellingGrid->setRowStretch(9, 1);
  // Kept but not shown, as the price level and district are.
  wwDBComboBoxPriceLevel = Control<TDBComboBox>("wwDBComboBoxPriceLevel");
  // The label is found by the control's name with Label added, and a missing label is passed over.
  // The controls stay on the page, so code that uses their pointers goes on working.
  for (QWidget* Hidden : std::initializer_list<QWidget*>{wwDBComboBoxPriceLevel, wwDBLCDistrict}) {
    Hidden->hide();
    if (QWidget* L = findChild<QWidget*>(Hidden->objectName() + QStringLiteral("Label"))) L->hide();
  }
  // The stored letter is not always the first letter of the text: Wholesale is kept as D, and P
  // stands for Promotion.
  wwDBComboBoxPriceLevel->AddItem(QStringLiteral("Standard"), QStringLiteral("S"));
  wwDBComboBoxPriceLevel->AddItem(QStringLiteral("Retail"), QStringLiteral("R"));
  wwDBComboBoxPriceLevel->AddItem(QStringLiteral("Wholesale"), QStringLiteral("D"));
  wwDBComboBoxPriceLevel->AddItem(QStringLiteral("Promotion"), QStringLiteral("P"));
  wwDBComboBoxPayType = Control<TDBComboBox>("wwDBComboBoxPayType");
  // The field holds the digit as text. Existing records refer to these digits, so a new choice
  // needs a new one.
  wwDBComboBoxPayType->AddItem(QStringLiteral("Invoice Date"), QStringLiteral("1"));
  wwDBComboBoxPayType->AddItem(QStringLiteral("15th of Each Month"), QStringLiteral("2"));
  wwDBComboBoxPayType->AddItem(QStringLiteral("End of Each Month"), QStringLiteral("3"));
  DBEditOpeingBalance = Control<TDBEdit>("DBEditOpeingBalance");

  auto* History = new QVBoxLayout(tsHistory);
  wwDBGridContact = new TDBGrid(tsHistory, QStringLiteral("wwDBGridContact"));
  wwDBGridContact->SetDataSource(&Dm.dsContact);
  wwDBGridContact->verticalHeader()->hide();
  wwDBGridContact->SetColumns({{QStringLiteral("CONTACTDATE"), 10, {"Date", "日期", "日期"}},
                               {QStringLiteral("CONTACTTIME"), 8, {"Time", "時間", "时间"}},
                               {QStringLiteral("CONTENT"), 30, {"Content", "內容", "内容"}},
                               {QStringLiteral("CONTACTPERSON"), 14, {"Contact Person", "聯絡人", "联络人"}},
                               {QStringLiteral("NEXTDATE"), 10, {"Recontact Date", "再聯絡日期", "再联络日期"}},
                               {QStringLiteral("NEXTTIME"), 8, {"Recontact Time", "再聯絡時間", "再联络时间"}}});
  // The two date editors start hidden and are handed to the grid as the controls for their
  // columns. Their names are the field name with Edit added, as in NEXTDATEEdit.
  for (const char* Field : {"CONTACTDATE", "NEXTDATE"}) {
    auto* Date = new TDBDateEdit(tsHistory, QString::fromLatin1(Field) + QStringLiteral("Edit"));
    Date->hide();
    wwDBGridContact->SetColumnControl(QString::fromLatin1(Field), Date);
  }
  History->addWidget(wwDBGridContact, 1);
  auto* HistoryButtons = new QHBoxLayout;
  BitBtn1 = new QPushButton(tsHistory);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = new QPushButton(tsHistory);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  HistoryButtons->addWidget(BitBtn1);
  HistoryButtons->addWidget(BitBtn2);
  HistoryButtons->addStretch(1);
  History->addLayout(HistoryButtons);

  new QGridLayout(tsRemark);
  PlaceFields(tsRemark, {{K::Memo, "DBMemoClientRemark", "REMARK", 0, 0, 3},
                         {K::Memo, "DBMemoReminder", "Reminder", 1, 0, 3},
                         {K::Date, "DBDateEditCreateDate", "CREATEDATE", 2, 0},
                         {K::Shown, "DBEditModifiedDate", "ModifiedDate", 3, 0},
                         {K::Shown, "DBEditModifiedBy", "ModifiedBy", 3, 2}});
  qobject_cast<QGridLayout*>(tsRemark->layout())->setColumnStretch(1, 1);
  // The billing reminder expands remark codes as the remark does.
  Control<TDBMemo>("DBMemoReminder")->OnExit = [this](QWidget*) {
    auto* Memo = Control<TDBMemo>("DBMemoReminder");
    // Codes are expanded only during an edit, since expanding writes into the field. The memo may
    // also have no field yet, so that is tested before use.
    if (Editing() && Memo->Field() != nullptr) FDm.GetMemo(Memo->Field());
  };

  FKeyEdit = Control<TDBEdit>("DBEditCode");
  FNameEdit = Control<TDBEdit>("DBEditEName");
  FRemarkMemo = Control<TDBMemo>("DBMemoClientRemark");

  // A double click, the Insert key and the search button all lead to the same method, so the
  // checks made there hold for each of them.
  new TDoubleClick(DBEditOpeingBalance, [this] { DBEditOpeingBalanceDblClick(); });
  DBEditOpeingBalance->OnKeyDown = [this](QWidget*, int& Key, Qt::KeyboardModifiers) {
    if (Key == Qt::Key_Insert) {
      Key = 0;
      DBEditOpeingBalanceDblClick();
    }
  };
  // F6 in the salesman combo opens the staff file, from which the chosen code is copied into the
  // vendor.
  wwDBLCSalesman->OnKeyDown = [this](QWidget*, int& Key, Qt::KeyboardModifiers) {
    if (Key == Qt::Key_F6) {
      Key = 0;
      wwDBLCSalesmanKeyDown(Qt::Key_F6);
    }
  };
  Connect(sbSearch, &QToolButton::clicked, [this] { DBEditOpeingBalanceDblClick(); });
  Connect(BitBtn1, &QPushButton::clicked, [this] { BitBtn1Click(); });
  Connect(BitBtn2, &QPushButton::clicked, [this] { BitBtn2Click(); });
  // The contact table is not opened with the others. It waits until the history page is first
  // shown or one of its buttons is used.
  Connect(pcEdit, &QTabWidget::currentChanged, [this](int Index) {
    if (pcEdit->widget(Index) == tsHistory) tsHistoryShow();
  });
  // Five lists accept new values typed into their combo: class, credit status, delivery method,
  // district and payment method. Currency, salesman and payable account get no such handler here.
  wwDBLCClass->OnNotInList = [this](TDataSet*, const QString& V, bool& A) { wwDBLCClassNotInList(V, A); };
  wwDBLCCreditStatus->OnNotInList = [this](TDataSet*, const QString& V, bool& A) {
    wwDBLCCreditStatusNotInList(V, A);
  };
  wwDBLCDeliveryMethods->OnNotInList = [this](TDataSet*, const QString& V, bool& A) {
    wwDBLCDeliveryMethodsNotInList(V, A);
  };
  wwDBLCDistrict->OnNotInList = [this](TDataSet*, const QString& V, bool& A) { wwDBLCDistrictNotInList(V, A); };
  wwDBLCPaymentMethod->OnNotInList = [this](TDataSet*, const QString& V, bool& A) {
    wwDBLCPaymentMethodNotInList(V, A);
  };

  FDm.OpeningSignal = -1;
  FinishCreate();
  resize(820, 560);
}

TfmVendor::~TfmVendor() = default;

bool TfmVendor::FormKeyDown(QKeyEvent* event) { return TfmMasterFile::FormKeyDown(event); }

// With no edit in progress the window may close at once. Otherwise CancelEdit runs, and the state
// is read again afterwards: if the record is still being edited, the window stays open.
bool TfmVendor::FormCloseQuery() {
  if (!Editing()) return true;
  CancelEdit();
  return !Editing();
}

// The order matters: a pending edit is cancelled while its tables are still open, which also
// empties the bill cache that would keep CloseOpeningTables from closing anything. The lookup
// tables go last.
void TfmVendor::FormClose() {
  // A change still pending goes as Cancel lets it go.
  if (Editing()) CancelRecord();
  CloseOpeningTables();
  if (FDm.taContact.Active()) FDm.taContact.Close();
  TfmMasterFile::FormClose();
  TVODTable& Client = FDm.taClient;
  // When this window opened the table, the index, filter and filter switch are put back after
  // closing, so the next user does not find it limited to vendors.
  if (FCloseClient) {
    Client.Close();
    Client.SetIndexFieldNames(QStringLiteral("MCode"));
    Client.SetFiltered(false);
    Client.SetFilter(QString());
  }
  FDm.taAcChartSearch.Close();
  FDm.taAcChartSearch.SetFiltered(false);
  FDm.taAcChartSearch.SetFilter(QString());
  // CheckDupKey opens this table when it is needed, so it may or may not be open here.
  if (FDm.taClientSearch.Active()) FDm.taClientSearch.Close();
  // The lists are closed in the reverse of the order in which they were opened, and each one only
  // if this window opened it.
  CloseList(FDm.taDistrict, FCloseDistrict);
  CloseList(FDm.taCreditStatus, FCloseCreditStatus);
  CloseList(FDm.taShipVia, FCloseShipVia);
  CloseList(FDm.taCompany, FCloseCo);
  CloseList(FDm.taCurrency, FCloseCur);
  CloseList(FDm.taStaff, FCloseStaff);
  CloseList(FDm.taMethods, FCloseMethod);
  CloseList(FDm.taClass, FCloseClass);
}

void TfmVendor::ShowFirstRecordView() { pcEdit->setCurrentWidget(tsContact); }

// The type V marks the new row as a vendor and lets it pass the filter set by the constructor. The
// currency starts as the company's own; if the company table is closed or empty, the field is left
// as it is.
void TfmVendor::AfterAppend() {
  TVODTable& Client = FDm.taClient;
  Client.FieldByName(QStringLiteral("MTYPE"))->SetAsString(QStringLiteral("V"));
  if (FDm.taCompany.Active() && !FDm.taCompany.IsEmpty())
    Client.FieldByName(QStringLiteral("CurCode"))
        ->SetAsString(FDm.taCompany.FieldByName(QStringLiteral("CURCODE"))->AsString());
  pcEdit->setCurrentWidget(tsContact);
}

// Both required fields are on the contact page, so the page is fixed here. It is shown before the
// focus is moved, and the result is always false so that CheckInput can return the call directly.
bool TfmVendor::RefuseOn(const char* Key, QWidget* Control) {
  siLangRT1.MessageDlg(QString::fromLatin1(Key), mtInformation, {mbOK});
  pcEdit->setCurrentWidget(tsContact);
  FocusControl(Control);
  return false;
}

bool TfmVendor::CheckInput() {
  if (Text("MCode").isEmpty()) return RefuseOn("InputClientCode", FKeyEdit);
  if (Text("EName").isEmpty()) return RefuseOn("InputClientName", FNameEdit);
  return true;
}

// Returns true when the code is free. The search uses its own table, so the vendor being edited
// keeps its place and its pending values.
bool TfmVendor::CheckDupKey() {
  // Every party, whatever its type: they share one code space.
  TVODTable& Search = FDm.taClientSearch;
  // FindKey looks the code up through the current index, so the index has to be on MCode before
  // the search.
  if (Search.IndexFieldNames() != u"MCode") Search.SetIndexFieldNames(QStringLiteral("MCode"));
  if (!Search.Active())
    Search.Open();
  else
    Search.Refresh();
  const QString Code = Text("MCode");
  if (!Search.FindKey({Variant(Code.toStdU16String())})) return true;
  FDm.Texts().MessageDlg(QStringLiteral("UsedBy"), mtInformation, {mbOK}, {Code});
  pcEdit->setCurrentWidget(tsContact);
  FocusControl(FKeyEdit);
  return false;
}

// Refuses a vendor that has rows in invunpay, asks for confirmation, and then deletes in a
// transaction. The code is read first because it is needed by both queries and both messages.
void TfmVendor::DeleteRecord() {
  const QString Code = Text("MCode");
  bool HasBills = false;
  {
    // The loan of the shared query ends with this block, before any message box opens.
    Tdm::TQueryLoan Query(FDm, FDm.quSearch);
    Query->Close();
    Query->SetSQLText(QStringLiteral("Select MCode from invunpay where MCode=:Code"));
    Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Query->Open();
    HasBills = !Query->IsEmpty();
    Query->Close();
  }
  if (HasBills) {
    siLangRT1.MessageDlg(QStringLiteral("HaveBal"), mtInformation, {mbOK}, {Code});
    return;
  }
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {Code}) != mrYes) return;
  // The vendor and its contact history go together or not at all; no
  // question is asked while the transaction holds them.
  TDataSet& Table = *FSettings.Table;
  // Aside saves the handler when it is created and restores it when the method is left, also by an
  // exception. Being declared before the transaction, it is destroyed after it, so the handler is
  // back only when the transaction is over.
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
    Query->SetSQLText(QStringLiteral("Delete from contact where MCode=:Code"));
    Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Query->ExecSQL();
  }
  // If this fails, Commit is not reached and the history rows deleted above are not lost on their
  // own.
  Table.Delete();
  Transaction.Commit();
  // The history rows were removed by a query, behind the open table's back, so the table is read
  // again to drop them from the grid.
  if (FDm.taContact.Active()) FDm.taContact.Refresh();
}

// Without cached bills this is a plain Post. With them, the bills and the vendor are written in
// one transaction, and if that fails the record on screen is rebuilt so that the user can try
// again.
void TfmVendor::PostRecord() {
  TVODTable& Client = FDm.taClient;
  TVODTable& Bills = FDm.taOpeningInv;
  // A contact row still being typed is saved first, outside the transaction that follows.
  if (FDm.taContact.Active() && (FDm.taContact.State() == dsEdit || FDm.taContact.State() == dsInsert))
    FDm.taContact.Post();
  const bool Cached = Bills.Active() && Bills.CachingUpdates();
  if (!Cached) {
    Client.Post();
    return;
  }
  // Taken before anything is written, because after Post neither the insert state nor the unsaved
  // values can be read from the table.
  const TRecordCopy Copy = TRecordCopy::Of(Client, Text("MCode"), FDm.OldOpening);
  // The bills and the vendor with its opening balance in one transaction,
  // begun here and committed at once; inside a caller's transaction the
  // caller decides.
  bool Written = false;
  try {
    TOwnTransaction Transaction(FDm.dbKRV);
    // This writes the bills but does not give up the cache. That happens after the commit, so a
    // failure in between leaves the bills ready for another attempt.
    Bills.WriteCachedUpdates();
    Client.Post();
    // Tells the two kinds of failure apart. If it is still false, writing the bills or the vendor
    // failed and the record was never posted, so there is nothing to put back. If it is true, the
    // commit failed after the record had left its edit state.
    Written = true;
    Transaction.Commit();
  } catch (...) {
    // Rolled back: the vendor goes back on screen as it was before Save,
    // its bills still cached.
    if (Written) {
      // The transaction object was destroyed on the way into the catch block, so the refresh shows
      // the table as it is after the rollback. A new vendor is no longer in it and is appended
      // again; an existing one is located and put back into edit.
      Client.Refresh();
      if (Copy.Inserting) {
        Client.Append();
      } else {
        Client.Locate(QStringLiteral("MCode"), Variant(Copy.Code.toStdU16String()), {});
        Client.Edit();
      }
      // The opening rule stands still while the values go back.
      FDm.OldOpening = Client.FieldByName(QStringLiteral("OPENINGBAL"))->AsFloat();
      // Just before the opening balance is set, OldOpening is given the same figure. If 500 is put
      // back, OldOpening is already 500, so old and new balance are equal and no difference
      // arises. An empty value counts as 0.
      for (const auto& [Field, Value] : Copy.Values) {
        if (Field->FieldName().compare(QStringLiteral("OPENINGBAL"), Qt::CaseInsensitive) == 0)
          FDm.OldOpening = Value.IsNullOrEmpty() ? 0 : Value.AsDouble();
        Field->SetAsVariant(Value);
      }
      // With all fields restored, OldOpening returns to what it was before the save, ready for the
      // next attempt.
      FDm.OldOpening = Copy.OldOpening;
    }
    // The error goes on to the caller, which must not take the save as done.
    throw;
  }
  // Reached only after a successful commit. The cached changes are now stored and can be given up,
  // and after that the opening tables can be closed.
  Bills.CommitCachedUpdates();
  CloseOpeningTables();
}

// Undoes everything entered with the vendor: a contact row in progress, cached bills with their
// numbers, and the record itself. For a new vendor it also removes contact rows already saved
// under its code.
void TfmVendor::CancelRecord() {
  TVODTable& Client = FDm.taClient;
  TVODTable& Bills = FDm.taOpeningInv;
  // Read before anything is cancelled, because a cancelled insert takes its code with it.
  const QString Code = Text("MCode");
  if (FDm.taContact.Active() && (FDm.taContact.State() == dsEdit || FDm.taContact.State() == dsInsert))
    FDm.taContact.Cancel();
  if (Inserting()) {
    // The bills entered for the new code go, each giving its number back.
    if (Bills.Active() && Bills.CachingUpdates()) {
      // Deletes from the top until no row is left, so that each bill goes through the table's own
      // delete handling.
      Bills.First();
      while (!Bills.IsEmpty()) Bills.Delete();
    }
    // Only a code no party has: a code typed that turned out taken (and was
    // refused at Save) names another party, whose history stays.
    Tdm::TQueryLoan Query(FDm, FDm.quSearch);
    // Contact rows are saved on their own, before the vendor exists, so an abandoned insert can
    // leave some behind. They are deleted only if no row in Client has the code.
    Query->Close();
    Query->SetSQLText(QStringLiteral("Select MCode from Client where MCode=:Code"));
    Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Query->Open();
    const bool Taken = !Query->IsEmpty();
    Query->Close();
    if (!Taken) {
      Query->SetSQLText(QStringLiteral("Delete from Contact where MCode=:Code"));
      Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
      Query->ExecSQL();
    }
  }
  // The cached bills are dropped before the vendor is cancelled, while the client table still
  // stands on the record they belong to.
  DropCachedBills();
  if (Editing()) Client.Cancel();
  CloseOpeningTables();
  if (FDm.taContact.Active()) FDm.taContact.Refresh();
}

// Compares the bill numbers before and after the cache is dropped. Suppose the cache showed B1 and
// B3 and the stored bills are B1 and B2: B3 was new, so its number is given back; B2 had been
// deleted in the cache, so its number is registered again if it is missing. Without cached changes
// the method does nothing.
void TfmVendor::DropCachedBills() {
  TVODTable& Bills = FDm.taOpeningInv;
  if (!Bills.Active() || !Bills.CachingUpdates()) return;
  // Ends an unfinished row first, since the walk through the table should meet complete bills
  // only.
  Bills.Cancel();
  // This list has to be taken before the next line, which discards the rows it is read from.
  const std::set<QString> Cached = BillNumbers(Bills);
  Bills.CancelCachedUpdates();
  const std::set<QString> Kept = BillNumbers(Bills);
  // Numbers reserved by bills that are not kept go back; a kept bill whose
  // deletion gave its number back has it registered again.
  for (const QString& No : Cached)
    if (Kept.count(No) == 0) FDm.DeleteBillNo(No);
  if (!FDm.taUNo.Active()) FDm.taUNo.Open();
  for (const QString& No : Kept) {
    FDm.taUNo.Refresh();
    bool Registered = false;
    {
      // The check asks the number table directly, so a number that is still registered is not
      // entered twice.
      Tdm::TQueryLoan Query(FDm, FDm.quSearch);
      Query->Close();
      Query->SetSQLText(QStringLiteral("Select UNo from UNo where UNo=:No"));
      Query->ParamByName(QStringLiteral("No"))->SetAsString(No);
      Query->Open();
      Registered = !Query->IsEmpty();
      Query->Close();
    }
    if (!Registered) FDm.CheckBillNo(No, No, QStringLiteral("OB"));
  }
}

// While bills are cached the tables have to stay open, because the cache holds changes not yet
// saved. That makes the call fit after any step: it closes the tables once the cache is gone, and
// then only those this window opened.
void TfmVendor::CloseOpeningTables() {
  TVODTable& Bills = FDm.taOpeningInv;
  if (Bills.Active() && Bills.CachingUpdates()) return;
  CloseList(Bills, FCloseOpeningInv);
  CloseList(FDm.taUNo, FCloseUNo);
}

// Opens the opening bills window and, if the vendor is being edited, takes the sum of the bills as
// the new opening balance. Outside an edit the window is read-only and the vendor row is not
// touched.
void TfmVendor::DBEditOpeingBalanceDblClick() {
  TVODTable& Client = FDm.taClient;
  TVODTable& Bills = FDm.taOpeningInv;
  // Bills are kept under the vendor's code, so without a code there is nothing they could belong
  // to.
  if (!Client.Active() || Text("MCode").isEmpty()) return;
  // What is typed into the code goes into the record first, so the bills
  // follow it.
  if (auto* Typing = dynamic_cast<TDBControl*>(focusWidget()); Typing != nullptr && !Typing->WriteChange()) return;
  std::unique_ptr<TfmClientOpening> Window;
  {
    TBusyCursor Busy;
    Window = std::make_unique<TfmClientOpening>(FDm);
  }
  // The flags are set only if the tables were closed. After an earlier visit during the same edit
  // they are still open, and the flags from that visit stay valid.
  if (!Bills.Active()) {
    Bills.Open();
    FCloseOpeningInv = true;
  }
  if (!FDm.taUNo.Active()) {
    FDm.taUNo.Open();
    FCloseUNo = true;
  }
  // Noted before the window opens, because the read-only setting, the cache and the sum afterwards
  // all have to follow the same answer.
  const bool Changing = Editing();
  Window->SetReadOnly(!Changing);
  // While the vendor is edited its bills change only in the cache, until
  // the vendor's Save writes them.
  if (Changing && !Bills.CachingUpdates()) Bills.BeginCachedUpdates();
  Window->exec();
  // The state is tested again, since the edit may have ended while the window was open. The
  // balance is the unpaid part of all bills: one of 1000 with 300 paid and one of 500 unpaid give
  // 700 + 500 = 1200. With no bills it is 0.
  if (Changing && Editing()) {
    double Sum = 0;
    for (Bills.First(); !Bills.Eof(); Bills.Next())
      Sum += Bills.FieldByName(QStringLiteral("ItemTotal"))->AsFloat() - Bills.FieldByName(QStringLiteral("OPaid"))->AsFloat();
    // The field is set before OldOpening is changed, so during the assignment the former figure is
    // still there for comparison. Afterwards OldOpening matches the new balance, and a later
    // change is measured from it.
    Client.FieldByName(QStringLiteral("OPENINGBAL"))->SetAsFloat(Sum);
    FDm.OldOpening = Sum;
  }
  // The window is destroyed before the tables are closed, so it does not outlive the data it works
  // on.
  Window.reset();
  CloseOpeningTables();
}

// Takes the code from the staff table's current row once the staff file reports success. If it
// returns false, or the vendor is not being edited, the salesman stays as it was.
void TfmVendor::wwDBLCSalesmanKeyDown(int Key) {
  if (Key != Qt::Key_F6) return;
  if (!ShowStaffFile(FDm)) return;
  if (Editing())
    FDm.taClient.FieldByName(QStringLiteral("SALESMAN"))
        ->SetAsString(FDm.taStaff.FieldByName(QStringLiteral("StaffCode"))->AsString());
}

// Shared by the combos whose lists can grow. There are three outcomes: No refuses the value
// without further marks, a saved row accepts it and clears an earlier mark, and a failed save
// marks the text in red and aborts. The list has to have its key in MCODE.
void TfmVendor::AddOnTheFly(TDBLookupCombo* Combo, TDataSet& List, const char* Key, const QString& NewValue,
                            bool& Accept) {
  Accept = false;
  if (FDm.Texts().MessageDlg(QString::fromLatin1(Key), mtInformation, {mbYes, mbNo}, {NewValue}) != mrYes) return;
  Accept = AddToLookupList(List, "MCODE", NewValue);
  if (Accept) {
    Combo->setStyleSheet(QString());
    Combo->setProperty("NotTaken", false);
    return;
  }
  // The row could not be saved: the typed text stays for the clerk to put
  // right, marked as not taken, and the record keeps its value.
  Combo->setProperty("NotTaken", true);
  Combo->setStyleSheet(QStringLiteral("color: red;"));
  // textEdited reports typing by the user, not text set by the program, so the red mark goes at
  // the first keystroke. The connection then removes itself, and a later failure makes a new one.
  QObject::connect(Combo, &QLineEdit::textEdited, Combo, [Combo] {
    Combo->setProperty("NotTaken", false);
    Combo->setStyleSheet(QString());
  }, Qt::SingleShotConnection);
  // Leaves by an exception, so the code that called the handler does not go on to treat the value
  // as an ordinary refusal.
  Abort();
}

// This handler and the four after it differ in the combo, the list and the question asked. The
// combo and the list have to belong together, because the row goes into the list and the mark onto
// the combo.
void TfmVendor::wwDBLCClassNotInList(const QString& V, bool& A) {
  AddOnTheFly(wwDBLCClass, FDm.taClass, "AddClass", V, A);
}
void TfmVendor::wwDBLCCreditStatusNotInList(const QString& V, bool& A) {
  AddOnTheFly(wwDBLCCreditStatus, FDm.taCreditStatus, "AddCreditStatus", V, A);
}
void TfmVendor::wwDBLCDeliveryMethodsNotInList(const QString& V, bool& A) {
  AddOnTheFly(wwDBLCDeliveryMethods, FDm.taShipVia, "AddDeliveryMethods", V, A);
}
void TfmVendor::wwDBLCDistrictNotInList(const QString& V, bool& A) {
  AddOnTheFly(wwDBLCDistrict, FDm.taDistrict, "AddDistrict", V, A);
}
void TfmVendor::wwDBLCPaymentMethodNotInList(const QString& V, bool& A) {
  AddOnTheFly(wwDBLCPaymentMethod, FDm.taMethods, "AddMethods", V, A);
}

// Safe to call repeatedly, as an open table is left alone; the two history buttons rely on this.
// FormClose closes the table.
void TfmVendor::tsHistoryShow() {
  if (!FDm.taContact.Active()) FDm.taContact.Open();
}

// The table is opened first, because a row cannot be inserted into a closed one. The new row stays
// pending for the user to fill in; PostRecord saves it with the vendor and CancelRecord drops it.
void TfmVendor::BitBtn1Click() {
  tsHistoryShow();
  FDm.taContact.Insert();
  wwDBGridContact->setFocus();
}

// Deletes the current contact row at once, without waiting for the vendor to be saved. An empty
// history is left alone.
void TfmVendor::BitBtn2Click() {
  tsHistoryShow();
  if (FDm.taContact.IsEmpty()) return;
  FDm.taContact.Delete();
}

// Returns true when the client table is open and stands on a row, which the caller can then read
// as the chosen vendor. FormClose closes the table if the window opened it itself, so a caller
// that wants the choice has to open it beforehand.
bool ShowVendorFile(Tdm& Dm) {
  if (!Dm.CheckRead(22000)) {
    Dm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return false;
  }
  ShowModalForm<TfmVendor>(Dm);
  return Dm.taClient.Active() && !Dm.taClient.IsEmpty() && !Dm.taClient.Eof();
}

void RegisterVendorCommands() {
  // dm is looked up when the command runs, not when it is registered, so registering needs no data
  // module. While there is none, the command does nothing.
  CommandDispatcher().Register(QStringLiteral("VendorFile1"), [](TMainFormBase&, const TMenuEntry&) {
    if (dm != nullptr) ShowModalForm<TfmVendor>(*dm);
  });
  CommandDispatcher().Register(QStringLiteral("VendorStockLastPriceFile1"), [](TMainFormBase&, const TMenuEntry&) {
    if (dm != nullptr) ShowModalForm<TfmVStockPrice>(*dm);
  });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallVendorCommands(TCommandInstaller::kVendors, RegisterVendorCommands);
