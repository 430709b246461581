/*
 * Prints purchase orders, vendor invoices, purchase returns and stock adjustments for a range of
 * bill numbers, all through one dialog class whose differences sit in the table kKinds. The
 * constructor chains the data: the header query feeds the line table, the line feeds the stock
 * table, and the header also picks the vendor, currency, staff and job. PrintReport reads the two
 * boxes, loads the chosen format, opens the tables and the query, and hands over to Runner, while
 * calculated fields fill in amounts as rows are read. Tables of the shared data modules are closed
 * here if this dialog opened them, so the code keeps track of which ones those were. BuiltInLayout
 * builds the layout in code from the same kind table, so pipeline and field names must agree
 * between the two.
 */
#include "reports/purchase_print.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form_font.h"
#include "printing/built_in_layout.h"
#include "reports/purchase_reports.h"
#include "printing/report_dialog.h"
#include "printing/report_registry.h"
#include "reports/stock_reports.h"
#include "reports/voucher_print.h"
#include "trade/trade_data_module.h"

using namespace built_in;

namespace {

// What sets the four kinds apart.
struct TKindData {
  // Also the start of the text keys: FormName + ".Caption" gives both the window title and the
  // title printed on the page.
  const char* FormName;
  double RightCode;
  // Picks the header table that the From and To boxes list; the printed rows come from Statement
  // instead.
  TTradeKind Trade;
  const char* HeaderName;  // quPo, quVi, quVr, quSa
  // Must keep the parameters PrintFrom and PrintTo, which PrintReport sets by name, and the order
  // by BillNo, on which the page break per bill depends.
  const char* Statement;
  const char* LineName;  // taPoItem ...
  const char* LineTable;
  // Used as the pipeline's own name and, with "pp" in front, as its component name; BuiltInLayout
  // binds its fields by the name without "pp".
  const char* HeaderPipe;
  const char* LinePipe;
  // Layout base names in the order of the entries of CBFormat: the index of the box is the index
  // here.
  const char* Bases[3];
  bool Vendor;        // a vendor pipeline and the header's amounts
  bool StockType;     // the line's stock type looked up
  bool RunningTotal;  // ppVariable2 adds the line amounts into ppVariable1
};

// DataOf turns the enum value straight into an index, so the rows must stand in the order of
// TPurchasePrintKind. A new kind needs its row at the matching place.
constexpr TKindData kKinds[] = {
    {"DlgPurchaseOrder", 11900, tkPo, "quPo",
     "Select * from Po where BillNo between :PrintFrom and :PrintTo Order by BillNo;", "taPoItem", "poitem",
     "PurchaseOrder", "PoItem", {"Po_P", "Po_L", "UserPo"}, true, false, true},
    {"DlgVendorInvoice", 12000, tkVi, "quVi",
     "Select * from Vi where BillNo between :PrintFrom and :PrintTo order by BillNo;", "taViItem", "viitem",
     "VendorInvoice", "ViItem", {"Vi_P", "Vi_L", "UserVi"}, true, true, true},
    {"DlgPurchaseReturn", 12050, tkVr, "quVr",
     "Select * from Vr where BillNo between :PrintFrom and :PrintTo order by BillNo;", "taVrItem", "vritem",
     "PurchaseReturn", "VrItem", {"Vr_P", "Vr_L", "UserVr"}, true, true, true},
    {"DlgStockAdjustment", 13000, tkSa, "quSa",
     "Select * from Sa where BillNo between :PrintFrom and :PrintTo order by BillNo;", "taSaItem", "saitem",
     "StockAdjustment", "SaItem", {"Sa_P", "Sa_L", "UserSa"}, false, true, false},
};

// The index is not checked: K must have a row in kKinds.
const TKindData& DataOf(TPurchasePrintKind K) { return kKinds[static_cast<int>(K)]; }

QString L1(const char* S) { return QString::fromLatin1(S); }

// Adds to D a text field that is not stored: the value of Key in D's row is sought in SourceKey of
// Source, and Result of the row found is shown. Source has to be open by the time the rows are
// read, which PrintReport sees to for the stock table.
void Lookup(TDataSet& D, const char* Name, TDataSet* Source, const char* Key, const char* SourceKey,
            const char* Result, int Size) {
  auto* F = D.CreateField<TStringField>(L1(Name), fkLookup, Size);
  F->SetLookupDataSet(Source);
  F->SetKeyFields(L1(Key));
  F->SetLookupKeyFields(L1(SourceKey));
  F->SetLookupResultField(L1(Result));
}

}  // namespace

QString PurchaseLayoutBase(TPurchasePrintKind Kind, int FormatIndex) {
  // A combo box with nothing selected reports -1, which gives an empty name here instead of a read
  // outside Bases.
  if (FormatIndex < 0 || FormatIndex > 2) return {};
  return L1(DataOf(Kind).Bases[FormatIndex]);
}

// An adjustment line carries no discount, and the product is left unrounded so that the net amount
// below rounds once.
double AdjustmentLineAmount(double Qty, double ForUnitPrice) { return ForUnitPrice * Qty; }

double AdjustmentNetAmount(double Qty, double ForUnitPrice, double CurRate) {
  // The rate is applied before rounding: 3 x 10.01 at a rate of 7.8 goes into RoundMoney as
  // 234.234, not as an amount already rounded in the document's currency.
  return RoundMoney(AdjustmentLineAmount(Qty, ForUnitPrice) * CurRate);
}

TPurchasePrintDialog::TPurchasePrintDialog(TPurchasePrintKind Kind, QWidget* parent)
    : TDocumentPrintDialog(parent, {}, L1(DataOf(Kind).FormName)),
      dsHeader(&quHeader),
      dsItem(&taItem),
      dsClientLookup(&taClientLookup),
      dsStock(&taStock),
      ppHeader(L1(DataOf(Kind).HeaderPipe), &dsHeader),
      ppItem(L1(DataOf(Kind).LinePipe), &dsItem),
      ppVendor(QStringLiteral("Vendor"), &dsClientLookup),
      ppStock(QStringLiteral("Stock"), &dsStock),
      ppCompany(QStringLiteral("Company"), &dm->dsCompany),
      ppCurrency(QStringLiteral("Currency"), &dm->dsCurrency),
      ppStaff(QStringLiteral("Staff"), &dm->dsStaff),
      ppJob(QStringLiteral("Job"), &dm->dsJob),
      Runner(ppReport1, *this, DataOf(Kind).RightCode, [this] { return BuiltInLayout(); }),
      kind_(Kind) {
  const TKindData& K = DataOf(Kind);
  siLangRT1.SetTable(FamilyDialogTexts(QStringLiteral(":/reports/purchase_print.lang"), L1(K.FormName)));
  setFont(FormFont());
  // Captions in the layout hold keys such as rlNo; they are turned into words through this
  // dialog's text table, so they follow its language.
  ppReport1.TextLookup = [this](const QString& Key) { return siLangRT1.GetText(Key); };

  // Header: the range's documents in number order.
  BindToCompany(quHeader, K.HeaderName);
  quHeader.SetSQL({L1(K.Statement)});
  // An adjustment has neither a vendor nor these amounts. For the other kinds the fields must
  // exist before the query opens, as HeaderCalcFields fills them by name for each row.
  if (K.Vendor) {
    for (const char* Name : {"AmtAfterDisc", "ForAmtAfterDisc", "Balance", "ForBalance"})
      quHeader.CreateField<TFloatField>(L1(Name), fkCalculated);
    quHeader.CreateField<TStringField>(QStringLiteral("BalanceWord"), fkCalculated, 200);
    quHeader.OnCalcFields = [this](TDataSet* D) { HeaderCalcFields(D); };
  }
  // Lines: those of the header row the report stands on.
  BindToCompany(taItem, K.LineName);
  taItem.SetTableName(L1(K.LineTable));
  taItem.SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
  // The line table follows the current row of the header query by SqNo, so moving to the next bill
  // changes the lines seen. The index starts with SqNo for this link, and ItemNo then puts the
  // lines in order.
  taItem.SetMasterSource(&dsHeader);
  taItem.SetMasterFields(QStringLiteral("SqNo"));
  taItem.CreateField<TFloatField>(QStringLiteral("Amount"), fkCalculated);
  // The adjustment layout prints StockName from the stock table, where the other kinds print the
  // EName of the line itself.
  if (Kind == TPurchasePrintKind::StockAdjustment) {
    taItem.CreateField<TFloatField>(QStringLiteral("NetItemAmt"), fkCalculated);
    Lookup(taItem, "StockName", &dm->taStock, "STOCKCODE", "StockCode", "EName", 60);
  }
  if (K.StockType) Lookup(taItem, "StockType", &dm->taStock, "STOCKCODE", "StockCode", "STOCKTYPE", 1);
  taItem.OnCalcFields = [this](TDataSet* D) { ItemCalcFields(D); };

  // For an adjustment this table stays without a company, a name or a master, and ppVendor is not
  // added to the report further down.
  if (K.Vendor) {
    BindToCompany(taClientLookup, "taClientLookup");
    taClientLookup.SetTableName(QStringLiteral("client"));
    taClientLookup.SetIndexFieldNames(QStringLiteral("MCode"));
    taClientLookup.SetMasterSource(&dsHeader);
    taClientLookup.SetMasterFields(QStringLiteral("MCode"));
  }
  BindToCompany(taStock, "taStock");
  taStock.SetTableName(QStringLiteral("stock"));
  taStock.SetIndexFieldNames(QStringLiteral("StockCode"));
  // Third link of the chain: header row, line, then the stock record of that line.
  taStock.SetMasterSource(&dsItem);
  taStock.SetMasterFields(QStringLiteral("StockCode"));

  ppHeader.Name = QStringLiteral("pp") + L1(K.HeaderPipe);
  ppItem.Name = QStringLiteral("pp") + L1(K.LinePipe);
  ppVendor.Name = QStringLiteral("ppVendor");
  ppStock.Name = QStringLiteral("ppStock");
  ppCompany.Name = QStringLiteral("ppCompany");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  ppStaff.Name = QStringLiteral("ppStaff");
  ppJob.Name = QStringLiteral("ppJob");
  // The letterhead, currency, staff and job read the main module's tables
  // as they stand: the pipelines neither open nor close them.
  for (TReportPipeline* P : {&ppCompany, &ppCurrency, &ppStaff, &ppJob}) P->OpenDataSource = false;
  // The letterhead comes from the company record the module stands on; the pipeline must not step
  // through the table.
  ppCompany.CurrentRecordOnly = true;
  // Here the link is made in the pipelines, not in the tables, because these tables belong to the
  // main module and must not get this dialog's header as their master. The last name is the key on
  // the lookup side: a job is found by its MCode.
  ppCurrency.SetMaster(&ppHeader, QStringLiteral("CurCode"), QStringLiteral("CURCODE"));
  ppStaff.SetMaster(&ppHeader, QStringLiteral("Staff"), QStringLiteral("StaffCode"));
  ppJob.SetMaster(&ppHeader, QStringLiteral("JobCode"), QStringLiteral("MCode"));
  ppReport1.AddPipeline(&ppHeader);
  ppReport1.AddPipeline(&ppItem);
  ppReport1.AddPipeline(&ppCompany);
  // A document whose vendor, item, currency, staff or job is not on file
  // prints all the same.
  std::vector<TReportPipeline*> Lookups = {&ppStock, &ppCurrency, &ppStaff, &ppJob};
  // Inserted at the front, so the vendor pipeline is added before the other lookups.
  if (K.Vendor) Lookups.insert(Lookups.begin(), &ppVendor);
  for (TReportPipeline* P : Lookups) {
    P->SkipWhenNoRecords = false;
    ppReport1.AddPipeline(P);
  }

  auto* Outer = new QVBoxLayout(this);
  auto* Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel1"));
  auto* Grid = new QGridLayout(Panel);
  Outer->addWidget(Panel);
  const auto Label = [Panel](const char* Name) {
    auto* L = new QLabel(Panel);
    L->setObjectName(L1(Name));
    return L;
  };
  lblFrom = Label("lblFrom");
  lblTo = Label("lblTo");
  lblFormat = Label("lblFormat");
  wwDBLCFrom = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCFrom"));
  wwDBLCTo = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCTo"));
  CBFormat = new QComboBox(Panel);
  CBFormat->setObjectName(QStringLiteral("CBFormat"));
  // Three blank entries, one for each layout base; FormatTexts gives them their words. The number
  // must stay in step with Bases and the keys rlFormat0 to rlFormat2.
  for (int I = 0; I < 3; ++I) CBFormat->addItem(QString());
  Grid->addWidget(lblFrom, 0, 0);
  Grid->addWidget(wwDBLCFrom, 0, 1);
  Grid->addWidget(lblTo, 1, 0);
  Grid->addWidget(wwDBLCTo, 1, 1);
  Grid->addWidget(lblFormat, 2, 0);
  Grid->addWidget(CBFormat, 2, 1);
  for (TDBLookupCombo* C : {wwDBLCFrom, wwDBLCTo}) {
    C->Style = csDropDown;  // a bound need not be a number in use
    // The boxes browse the module's header table, not quHeader, so the numbers can be chosen
    // before a query has run.
    C->SetLookupDataSet(&HeaderTable());
    C->SetLookupField(QStringLiteral("BillNo"));
  }
  if (K.Vendor)
    DropColumns({wwDBLCFrom, wwDBLCTo}, {{"BillNo", 12, "No.", "編號", "编号"},
                                         {"BillDate", 10, "Date", "日期", "日期"},
                                         {"RefNo", 12, "Reference", "參考號碼", "参考号码"},
                                         {"MCode", 10, "Vendor Code", "供應商編號", "供应商编号"},
                                         {"VendorName", 24, "Vendor Name", "供應商名稱", "供应商名称"},
                                         {"Contact", 16, "Contact", "聯絡人", "联络人"},
                                         {"CurCode", 5, "Cur.", "貨幣", "货币"},
                                         {"CurRate", 8, "Rate", "匯率", "汇率"},
                                         {"ForItemTotal", 12, "Total Amount", "總金額", "总金额"},
                                         {"ForTaxAmt1", 10, "Tax 1", "稅項1", "税项1"},
                                         {"ForTaxAmt2", 10, "Tax 2", "稅項2", "税项2"},
                                         {"ForDeposit", 10, "Deposit", "訂金", "订金"},
                                         {"ForDiscAmt1", 10, "Discount 1", "折扣1", "折扣1"},
                                         {"ForDiscAmt2", 10, "Discount 2", "折扣2", "折扣2"},
                                         {"ForBalance", 12, "Balance", "結餘", "结余"}});
  else
    DropColumns({wwDBLCFrom, wwDBLCTo}, {{"BillNo", 12, "No.", "編號", "编号"},
                                         {"BillDate", 10, "Date", "日期", "日期"},
                                         {"RefNo", 12, "Reference", "參考號碼", "参考号码"},
                                         {"CurCode", 5, "Cur.", "貨幣", "货币"},
                                         {"CurRate", 8, "Rate", "匯率", "汇率"},
                                         {"TotalQty", 10, "Total Qty", "總數量", "总数量"},
                                         {"ForItemTotal", 12, "Total Amount", "總金額", "总金额"}});

  AddButtons(*Outer);

  const auto FormatTexts = [this] {
    for (int I = 0; I < 3; ++I) CBFormat->setItemText(I, siLangRT1.GetText(QStringLiteral("rlFormat%1").arg(I)));
  };
  FormatTexts();
  // The lambda is copied into the handler because the local one ends with the constructor. A
  // change of language also puts the choice back on the first format.
  siLangRT1.OnChangeLanguage = [this, FormatTexts](TsiCustomLang*) {
    FormatTexts();
    CBFormat->setCurrentIndex(0);
  };

  TVODTable& T = HeaderTable();
  // Noted before opening: a header table that another window already had open must stay open when
  // this dialog goes.
  CloseTable = !T.Active();
  if (CloseTable) T.Open();
  // Opened ahead of the call to DefaultFormatIndex below, and remembered so that the destructor
  // closes it again if it was closed before.
  if (!dm->taDefault.Active()) {
    dm->taDefault.Open();
    openedDefault_ = true;
  }
  CBFormat->setCurrentIndex(DefaultFormatIndex());
  setWindowTitle(siLangRT1.GetText(L1(K.FormName) + QStringLiteral(".Caption")));
  TranslateControls();
}

// The pipelines leave the report before the tables under them close, and the tables that follow
// the header close before the header query. Shared tables come last, and just those this dialog
// opened. A module held by ownVnt_ is still alive here, since members are destroyed after this
// body has run.
TPurchasePrintDialog::~TPurchasePrintDialog() {
  for (TReportPipeline* P : {&ppHeader, &ppItem, &ppVendor, &ppStock, &ppCompany, &ppCurrency, &ppStaff, &ppJob})
    ppReport1.RemovePipeline(P);
  for (TVODTable* T : {&taStock, &taClientLookup, &taItem})
    if (T->Active()) T->Close();
  if (quHeader.Active()) quHeader.Close();
  // The boxes read the module's header table: they go before a module of
  // the dialog's own.
  delete wwDBLCFrom;
  delete wwDBLCTo;
  if (CloseTable && HeaderTable().Active()) HeaderTable().Close();
  for (TVODTable* T : opened_)
    if (T->Active()) T->Close();
  if (openedDefault_ && dm->taDefault.Active()) dm->taDefault.Close();
}

TdmVNT& TPurchasePrintDialog::Vnt() {
  // The shared module is used if there is one, but once the dialog has made its own it stays with
  // that, even if a shared one appears later. Switching would part the boxes from the table they
  // were given.
  if (dmVNT != nullptr && ownVnt_ == nullptr) return *dmVNT;
  if (!ownVnt_) ownVnt_ = std::make_unique<TdmVNT>(*dm);
  return *ownVnt_;
}

TVODTable& TPurchasePrintDialog::HeaderTable() {
  // Kept after the first call, so that opening, browsing and closing all deal with the same table.
  if (header_ == nullptr) header_ = &Vnt().Header(DataOf(kind_).Trade);
  return *header_;
}

void TPurchasePrintDialog::Need(TVODTable& T) {
  // A table already open is not noted and so is left open at the end. The ones noted stay open
  // between prints and are closed by the destructor, not by FormClose.
  if (T.Active()) return;
  T.Open();
  opened_.push_back(&T);
}

void TPurchasePrintDialog::FormShow() {
  BitBtnPreview->setFocus();
  // Shown again after a close that put the table away: open it again.
  TVODTable& T = HeaderTable();
  if (!T.Active()) {
    T.Open();
    CloseTable = true;
  }
  // Both bounds start on the bill the header table stands on, so printing at once gives that one
  // document. With an empty table both boxes are blank.
  const QString No = T.IsEmpty() ? QString() : T.FieldByName(QStringLiteral("BillNo"))->AsString();
  wwDBLCFrom->SetValue(No);
  wwDBLCTo->SetValue(No);
}

void TPurchasePrintDialog::FormClose() {
  CloseHeaderTable();
  // Followers first, then the header query they follow; PrintReport opens the query again at the
  // next print.
  for (TVODTable* T : {&taStock, &taClientLookup, &taItem})
    if (T->Active()) T->Close();
  if (quHeader.Active()) quHeader.Close();
}

TLayoutChoice TPurchasePrintDialog::Choice() const {
  TLayoutChoice C{PurchaseLayoutBase(kind_, CBFormat->currentIndex())};
  // The built-in layout keeps its A4 portrait paper; a format whose file
  // is missing prints the layout printed last.
  C.ApplyPaperSize = false;
  C.KeepLoadedWhenMissing = true;
  return C;
}

void TPurchasePrintDialog::LoadFormat() {
  // The hook comes after loading because it looks for its two variables in the layout now in the
  // report.
  Runner.LoadFormat(Choice());
  HookRunningTotal();
}

// A layout with both ppVariable1 and ppVariable2 gets the running total
// of the bill's line amounts in ppVariable1, counted as ppVariable2 is
// calculated.
void TPurchasePrintDialog::HookRunningTotal() {
  // For an adjustment the variables are left alone even if the layout has both.
  if (!DataOf(kind_).RunningTotal) return;
  auto* V1 = ppReport1.Find<TReportVariable>(QStringLiteral("ppVariable1"));
  auto* V2 = ppReport1.Find<TReportVariable>(QStringLiteral("ppVariable2"));
  if (V1 == nullptr || V2 == nullptr) return;
  const QString Handler = QStringLiteral("ppVariable2Calc");
  V2->OnCalc = Handler;
  // Value is ppVariable2's own running figure. Lines of 30 and 50 take it to 30 and then 80, and
  // the same amounts go into ppVariable1. That variable is sought by name at each call, so the
  // handler holds no pointer into a layout that a later load may replace.
  ppReport1.RegisterVariableHandler(Handler, [this](TReportVariable*, Variant& Value) {
    // A bill without lines adds 0 instead of reading a field from an empty table.
    const double Amount = taItem.Active() && !taItem.IsEmpty() ? NumIfAny(&taItem, "Amount") : 0.0;
    Value = Variant(Value.AsDouble() + Amount);
    if (auto* Total = ppReport1.Find<TReportVariable>(QStringLiteral("ppVariable1")))
      Total->SetValue(Variant(Total->AsDouble() + Amount));
  });
}

bool TPurchasePrintDialog::ShowPrintDialog() {
  // Read afresh at each print: the preference may have been changed since
  // the dialog opened, in the preferences window or by another user.
  return ShowPrintDialogPreference();
}

void TPurchasePrintDialog::PrintReport(TReportSender Sender) {
  PrintFrom = wwDBLCFrom->text();
  PrintTo = wwDBLCTo->text();
  // Filled in before the comparison below; an empty text sorts before any other, and the bounds
  // would otherwise be exchanged.
  if (PrintTo.isEmpty()) PrintTo = OpenUpperBound(15);
  // By character code, whatever the locale; the raw texts are exchanged.
  if (PrintFrom.toStdU16String() > PrintTo.toStdU16String()) {
    // Since the comparison goes by character and not by number, From "PO9" and To "PO10" are
    // exchanged too: "1" comes before "9", and the query then runs from PO10 to PO9.
    PrintFrom = wwDBLCTo->text();
    PrintTo = wwDBLCFrom->text();
  }
  LoadFormat();
  // The pipelines on the first four do not open their tables, and the lookup fields of the lines
  // read the stock table, so all five must be open before the first row is read.
  for (TVODTable* T : {&dm->taCompany, &dm->taCurrency, &dm->taStaff, &dm->taJob, &dm->taStock}) Need(*T);
  // A query left open by an earlier print is closed first, so that the new bounds take effect when
  // it opens.
  if (quHeader.Active()) quHeader.Close();
  quHeader.ParamByName(QStringLiteral("PrintFrom"))->SetAsString(PrintFrom);
  quHeader.ParamByName(QStringLiteral("PrintTo"))->SetAsString(PrintTo);
  quHeader.Open();
  // With no bill in the range the user gets a message and nothing is output. The layout stays
  // loaded and the shared tables stay open for the next try.
  if (quHeader.IsEmpty()) {
    siLangRT1.MessageDlg(QStringLiteral("NoData"), mtInformation, {mbOK});
    quHeader.Close();
    return;
  }
  CaseSensitiveFirstLink(ppCurrency);
  CaseSensitiveFirstLink(ppStaff);
  CaseSensitiveFirstLink(ppJob);
  Runner.Output(Sender, ShowPrintDialog());
}

void TPurchasePrintDialog::HeaderCalcFields(TDataSet* D) {
  // Must come first: the line below puts ForBalance into words, and that is one of the calculated
  // amounts.
  SetAmountsAfterDiscounts(D);
  D->FieldByName(QStringLiteral("BalanceWord"))->SetAsString(AmountInWordsFor(LanguageCode, NumIfAny(D, "ForBalance")));
}

void TPurchasePrintDialog::ItemCalcFields(TDataSet* D) {
  const double Qty = NumIfAny(D, "Qty"), Price = NumIfAny(D, "ForUnitPrice");
  if (kind_ == TPurchasePrintKind::StockAdjustment) {
    // The line table follows the header query, so the rate is that of the line's own bill. Without
    // a header row 1 is used, and the net amount equals the rounded line amount. With quantity 2,
    // price 5 and rate 7.8, Amount is 10 and NetItemAmt is RoundMoney of 78.
    const double Rate = quHeader.Active() && !quHeader.IsEmpty() ? NumIfAny(&quHeader, "CurRate") : 1.0;
    D->FieldByName(QStringLiteral("Amount"))->SetAsFloat(AdjustmentLineAmount(Qty, Price));
    D->FieldByName(QStringLiteral("NetItemAmt"))->SetAsFloat(AdjustmentNetAmount(Qty, Price, Rate));
    return;
  }
  // The other kinds take the line's discount into account and have no NetItemAmt field to fill.
  D->FieldByName(QStringLiteral("Amount"))->SetAsFloat(LineAmount(Qty, Price, NumIfAny(D, "ItemDisc")));
}

bool TPurchasePrintDialog::ModifyVoucherFormat1Click() { return Runner.ModifyFormat(Choice()); }

// The built-in layout: A4 portrait, one bill from a new page numbered 1;
// the letterhead and the document in the page header, its lines in a
// sub-report, the totals in the document's currency and the remark in the
// bill's footer.
std::unique_ptr<TReportLayout> TPurchasePrintDialog::BuiltInLayout() {
  const TKindData& K = DataOf(kind_);
  const bool Adjustment = kind_ == TPurchasePrintKind::StockAdjustment;
  auto L = std::make_unique<TReportLayout>();
  TPageSetup& P = L->Page;
  P.SetCustomPaper(210, 297);
  P.MarginLeft = P.MarginRight = 1;
  P.MarginTop = 5;
  P.MarginBottom = 0;
  // The paper's 210 less the two side margins of 1; the right-hand positions below are reckoned
  // from it.
  const double W = 208;
  TReportSection& B = L->Body();
  const QString H = L1(K.HeaderPipe), I = L1(K.LinePipe);
  const QString Co = QStringLiteral("Company");
  B.DataPipeline = H;

  // The letterhead and the document's data stand in the page header, not the group header, so a
  // bill that runs on to another page shows them again.
  TReportBand& PH = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  auto* Name = Field(PH, QStringLiteral("ppDBTextCompany"), Co, QStringLiteral("ENAME"), 0, 0, W, {}, TTextAlign::Center);
  Name->Font = Font(12, true);
  Name->Height = 6;
  Field(PH, QStringLiteral("ppDBTextAddress"), Co, QStringLiteral("EADD"), 0, 6, W, {}, TTextAlign::Center);
  Field(PH, QStringLiteral("ppDBTextTelNo"), Co, QStringLiteral("TELNO"), 0, 10.5, W, {}, TTextAlign::Center);
  auto* Title = Caption(PH, QStringLiteral("ppLabelTitle"), L1(K.FormName) + QStringLiteral(".Caption"), 0, 15.5, W,
                        TTextAlign::Center);
  Title->Font = Font(11, true);
  Title->Height = 5.5;
  double Y = 23;
  // Left edge of the right-hand block: 104 + 30 = 134. Its values start at 157 and have 51 left,
  // while the vendor's name ends at 23 + 109 = 132, just short of it.
  const double R = W / 2 + 30;
  if (!Adjustment) {
    Caption(PH, QStringLiteral("ppLabelVendor"), QStringLiteral("rlVendor"), 0, Y, 22);
    Field(PH, QStringLiteral("ppDBTextMCode"), H, QStringLiteral("MCode"), 23, Y, 25);
    Field(PH, QStringLiteral("ppDBTextVendorName"), QStringLiteral("Vendor"), QStringLiteral("EName"), 23, Y + 4.5,
          R - 25);
    Field(PH, QStringLiteral("ppDBTextVendorAddress"), QStringLiteral("Vendor"), QStringLiteral("EAdd"), 23, Y + 9,
          R - 25);
  } else {
    Caption(PH, QStringLiteral("ppLabelRefNo"), QStringLiteral("rlRefNo"), 0, Y, 22);
    Field(PH, QStringLiteral("ppDBTextRefNo"), H, QStringLiteral("RefNo"), 23, Y, 50);
  }
  Caption(PH, QStringLiteral("ppLabelNo"), QStringLiteral("rlNo"), R, Y, 22);
  Field(PH, QStringLiteral("ppDBTextBillNo"), H, QStringLiteral("BillNo"), R + 23, Y, W - R - 23);
  Caption(PH, QStringLiteral("ppLabelDate"), QStringLiteral("rlDate"), R, Y + 4.5, 22);
  Field(PH, QStringLiteral("ppDBTextBillDate"), H, QStringLiteral("BillDate"), R + 23, Y + 4.5, W - R - 23,
        QStringLiteral("yyyy-mm-dd"));
  Caption(PH, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrency"), R, Y + 9, 22);
  Field(PH, QStringLiteral("ppDBTextCurCode"), H, QStringLiteral("CurCode"), R + 23, Y + 9, 10);
  Field(PH, QStringLiteral("ppDBTextCurName"), QStringLiteral("Currency"), QStringLiteral("EName"), R + 34, Y + 9,
        W - R - 34);
  Caption(PH, QStringLiteral("ppLabelPage"), QStringLiteral("rlPage"), R, Y + 13.5, 22);
  auto* Page = Put<TReportSystemVariable>(PH, QStringLiteral("ppSystemVariablePage"), R + 23, Y + 13.5, 20);
  Page->VarType = vtPageNo;
  // Moves from 23 to 43, below the page number line that starts at 36.5. The rule goes there and
  // the column heads at 44, which makes the band 49.5 high.
  Y += 20;
  Rule(PH, QStringLiteral("ppLineHead"), 0, Y, W);
  Y += 1;
  // The columns of the lines; an adjustment shows the amount in local
  // money as well.
  const std::vector<TCol> Cols =
      Adjustment ? std::vector<TCol>{{"StockCode", "rlStockCode", K.LinePipe, "StockCode", 0, 30},
                                     {"StockName", "rlDescription", K.LinePipe, "StockName", 31, 70},
                                     {"Qty", "rlQty", K.LinePipe, "Qty", 102, 20, "#,0.###;-#,0.###"},
                                     {"Unit", "rlUnit", K.LinePipe, "Unit", 124, 12},
                                     {"ForUnitPrice", "rlUnitPrice", K.LinePipe, "ForUnitPrice", 137, 22,
                                      "#,0.00###;(#,0.00###)"},
                                     {"Amount", "rlAmount", K.LinePipe, "Amount", 160, 23, "#,0.00###;(#,0.00###)"},
                                     {"NetItemAmt", "rlNetAmount", K.LinePipe, "NetItemAmt", 184, 24,
                                      "#,0.00;(#,0.00)"}}
                 : std::vector<TCol>{{"StockCode", "rlStockCode", K.LinePipe, "StockCode", 0, 30},
                                     {"EName", "rlDescription", K.LinePipe, "EName", 31, 75},
                                     {"Qty", "rlQty", K.LinePipe, "Qty", 107, 20, "#,0.###;-#,0.###"},
                                     {"Unit", "rlUnit", K.LinePipe, "Unit", 129, 12},
                                     {"ForUnitPrice", "rlUnitPrice", K.LinePipe, "ForUnitPrice", 142, 24,
                                      "#,0.00###;(#,0.00###)"},
                                     {"ItemDisc", "rlDiscRate", K.LinePipe, "ItemDisc", 167, 14, "0.##", true},
                                     {"Amount", "rlAmount", K.LinePipe, "Amount", 182, 26, "#,0.00;(#,0.00)"}};
  // Heads here and Cells in the sub-report run over the same Cols, so a column changed there moves
  // its heading and its figures together.
  for (const TCol& C : Cols) Heads(PH, {C}, Y);
  PH.Height = Y + 5.5;

  // A new group starts when BillNo changes from one row to the next, which works because the query
  // sorts by BillNo; the lines and totals of a bill then stay together.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupBillNo"), QStringLiteral("BillNo"));
  G.NewPage = true;
  G.ResetPageNo = true;
  G.Header().Height = 0;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReportItems"), 0, 0, W, 4.5);
  TReportSection& S = Sub->Report();
  // No filter is needed in the sub-report, since the line table already holds just the lines of
  // the current header row.
  S.DataPipeline = I;
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBandItems"));
  SD.Height = 4.5;
  for (const TCol& C : Cols) Cells(SD, {C}, 0);
  if (K.RunningTotal) {
    // The running total of the bill's line amounts: ppVariable2 counts as
    // each line is calculated and carries the sum into ppVariable1.
    auto* V2 = Variable(SD, QStringLiteral("ppVariable2"), 0, 0, 10);
    V2->Visible = false;
    auto* V1 = Variable(G.Footer(), QStringLiteral("ppVariable1"), W - 36, 1, 35);
    V1->Visible = false;
    // The total starts from nothing at each new bill; without this it would run on through the
    // whole range.
    V1->ResetType = veGroupStart;
    V1->ResetGroup = G.Name;
  }
  D.Height = 5;

  TReportBand& GF = G.Footer();
  Rule(GF, QStringLiteral("ppLineFoot"), 0, 0, W);
  double F = 1.5;
  // Prints a label and its header field at height F, then moves F down by 4.5, so the order of the
  // calls is the order on paper. The text is returned so that a caller can change its format.
  const auto Total = [&](const char* Name, const char* Key, const char* FieldName) {
    Caption(GF, QStringLiteral("ppLabel") + L1(Name), L1(Key), W - 90, F, 50, TTextAlign::Right);
    TReportDBText* T = Amount(GF, QStringLiteral("ppDBText") + L1(Name), H, L1(FieldName), W - 36, F, 35);
    F += 4.5;
    return T;
  };
  if (!Adjustment) {
    Total("ForItemTotal", "rlItemTotal", "ForItemTotal");
    Total("ForTaxAmt1", "rlTax1", "ForTaxAmt1");
    Total("ForTaxAmt2", "rlTax2", "ForTaxAmt2");
    Total("ForDeliveryCost", "rlDeliveryCost", "ForDeliveryCost");
    Total("ForSubCharge", "rlSubCharge", "ForSubCharge");
    Total("ForDiscAmt1", "rlDiscount1", "ForDiscAmt1");
    Total("ForDiscAmt2", "rlDiscount2", "ForDiscAmt2");
    Total("ForAmtAfterDisc", "rlAmtAfterDisc", "ForAmtAfterDisc");
    Total("ForDeposit", "rlDeposit", "ForDeposit");
    Total("ForBalance", "rlBalance", "ForBalance");
    // By now ten totals have brought F from 1.5 to 46.5; the balance in words takes the full width
    // there and the remark follows at 51.5.
    Field(GF, QStringLiteral("ppDBTextBalanceWord"), H, QStringLiteral("BalanceWord"), 0, F, W);
    F += 5;
  } else {
    // A quantity, so the money format is replaced by one with up to three decimals and a minus
    // sign.
    Total("TotalQty", "rlTotalQty", "TotalQty")->DisplayFormat = QStringLiteral("#,0.###;-#,0.###");
    Total("ForItemTotal", "rlItemTotal", "ForItemTotal");
    Total("ItemTotal", "rlLocalTotal", "ItemTotal");
  }
  Caption(GF, QStringLiteral("ppLabelRemark"), QStringLiteral("rlRemark"), 0, F, 22);
  auto* Remark = Put<TReportDBMemo>(GF, QStringLiteral("ppDBMemoRemark"), 23, F, W - 23, 4.5);
  Remark->DataPipeline = H;
  Remark->DataField = QStringLiteral("Remark");
  // Set last, once F is known: 57.5 for the kinds with a vendor and 21 for an adjustment with its
  // three totals.
  GF.Height = F + 6;
  return L;
}

// This and the three constructors below add nothing but the kind; what sets the dialogs apart
// comes from its row in kKinds and from the tests on the kind above.
TDlgPurchaseOrder::TDlgPurchaseOrder(QWidget* parent)
    : TPurchasePrintDialog(TPurchasePrintKind::PurchaseOrder, parent) {}
TDlgVendorInvoice::TDlgVendorInvoice(QWidget* parent)
    : TPurchasePrintDialog(TPurchasePrintKind::VendorInvoice, parent) {}
TDlgPurchaseReturn::TDlgPurchaseReturn(QWidget* parent)
    : TPurchasePrintDialog(TPurchasePrintKind::PurchaseReturn, parent) {}
TDlgStockAdjustment::TDlgStockAdjustment(QWidget* parent)
    : TPurchasePrintDialog(TPurchasePrintKind::StockAdjustment, parent) {}
