/*
 * Builds the purchase reports: a dialog collects code and date ranges, binds them to SQL queries,
 * feeds the rows through report pipelines and supplies a built-in page layout. A common base holds
 * the ranges, the vendor filter and the choice of data module, while a second base serves the four
 * reports that set purchases against returns. Constructors create ranges, queries and pipelines;
 * SetDefaults prepares the tables, CompleteRanges settles the range values that RunQueries binds,
 * and CloseTables undoes the changes made to shared tables. In the netted reports Netting must run
 * before NettedLayout, which reads its column list. Layouts and handlers meet only by name, so a
 * renamed variable, band or sum has to change on both sides.
 */
#include "reports/purchase_reports.h"

#include <QGridLayout>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/data/params.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/built_in_layout.h"
#include "trade/trade_data_module.h"

using namespace built_in;

// ============================================================== rules

double AmountAfterDiscounts(const TPurchaseAmounts& A, const QString& TaxType) {
  // Charges are added and both discounts taken off before tax is considered. Goods of 1000,
  // delivery 50, other charges 10 and discounts of 30 and 20 give 1010. The deposit is not part of
  // this figure; SetAmountsAfterDiscounts subtracts it for the balance.
  double Amount = A.ItemTotal + A.DeliveryCost + A.SubCharge - A.DiscAmt1 - A.DiscAmt2;
  // Tax type "C" leaves the tax amounts out of the total; any other value adds both. With taxes of
  // 50 and 20 the 1010 becomes 1080, but stays 1010 under "C".
  if (TaxType != u"C") Amount += A.TaxAmt1 + A.TaxAmt2;
  return Amount;
}

// ItemDisc is a percentage, not a fraction: 4 pieces at 25 with a discount of 10 give 25 * 10 * 4
// / 100 = 10. A line without discount returns zero directly.
double LineDiscount(double Qty, double ForUnitPrice, double ItemDisc) {
  return ItemDisc != 0 ? RoundMoney(ForUnitPrice * ItemDisc * Qty / 100) : 0.0;
}

// The discount is already rounded when it is subtracted, and the difference is rounded once more,
// so the printed amount agrees with the rounded discount. In the example of 4 pieces at 25 less 10
// percent the result is 100 - 10 = 90.
double LineAmount(double Qty, double ForUnitPrice, double ItemDisc) {
  return RoundMoney(Qty * ForUnitPrice - LineDiscount(Qty, ForUnitPrice, ItemDisc));
}

// Returns the discount, not the net price. The three percentages apply one after the other to what
// the previous one left, so they must not be added up: 2 pieces at 100 with rates 10, 5 and 0 give
// 200 * (1 - 0.9 * 0.95) = 29, where a plain 15 percent would give 30. The result is not rounded.
double CompoundedDiscount(double UnitPrice, double Qty, double ItemDisc, double DiscRate1, double DiscRate2) {
  return UnitPrice * Qty * (1 - (1 - ItemDisc / 100) * (1 - DiscRate1 / 100) * (1 - DiscRate2 / 100));
}

namespace {

constexpr double kLetter = 203;  // Letter between the margins
// The A4 counterpart of the Letter width. The right-most columns of the layouts end exactly here,
// for example 149 + 48 = 197, or at 203 on Letter, so a column change must keep to the width of
// its paper.
constexpr double kA4 = 197;
// The part after the semicolon formats negative values, so an excess of returns over purchases
// prints in brackets. Quantities below use a minus sign instead.
const char* const kMoneyF = "#,0.00;(#,0.00)";
const char* const kQtyF = "#,0;-#,0";

void SetNum(TDataSet* D, const char* Name, double Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value);
}

// Only declares the field. Its value has to be written by the data set's OnCalcFields handler,
// through SetNum under the same name.
void CalcFloat(TDataSet& D, const char* Name) { D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated); }

// Adds a text field whose value is found by matching Key in D with SourceKey in Source and taking
// the Result column. Source therefore has to be open while the rows of D are read, which is why
// the dialogs hold their look-up tables before running the queries.
void LookupText(TDataSet& D, const char* Name, TDataSet* Source, const char* Key, const char* SourceKey,
                const char* Result, int Size) {
  auto* F = D.CreateField<TStringField>(QString::fromLatin1(Name), fkLookup, Size);
  F->SetLookupDataSet(Source);
  F->SetKeyFields(QString::fromLatin1(Key));
  F->SetLookupKeyFields(QString::fromLatin1(SourceKey));
  F->SetLookupResultField(QString::fromLatin1(Result));
}

// The amounts of a header row, by the letter case of either table.
TPurchaseAmounts AmountsOf(TDataSet* D, bool Foreign) {
  // The prefix turns "ItemTotal" into "ForItemTotal" for the invoice's own currency, so a single
  // list of names serves both sets of columns. The temporary byte array lives until the Num call
  // has returned, which keeps the constData pointer valid.
  const auto F = [&](const char* Name) {
    return Num(D, (QString::fromLatin1(Foreign ? "For" : "") + QLatin1String(Name)).toLatin1().constData());
  };
  TPurchaseAmounts A;
  A.ItemTotal = F("ItemTotal");
  A.TaxAmt1 = F("TaxAmt1");
  A.TaxAmt2 = F("TaxAmt2");
  A.DeliveryCost = F("DeliveryCost");
  A.SubCharge = F("SubCharge");
  A.DiscAmt1 = F("DiscAmt1");
  A.DiscAmt2 = F("DiscAmt2");
  A.Deposit = F("Deposit");
  return A;
}

// A layout that lacks the named sum counts as zero instead of failing, so the netting handlers
// keep working when a format leaves a sub-total out.
double CalcValue(TReport& Report, const char* Name) {
  auto* C = Report.Find<TReportDBCalc>(QString::fromLatin1(Name));
  return C != nullptr ? C->Value : 0.0;
}

void VendorColumns(TDBLookupCombo* From, TDBLookupCombo* To) {
  DropColumns({From, To}, {{"MCode", 15, "Vendor Code", "供應商編號", "供应商编号"},
                           {"EName", 30, "Vendor Name", "供應商名稱", "供应商名称"}});
}

void StockColumns(TDBLookupCombo* From, TDBLookupCombo* To) {
  DropColumns({From, To}, {{"StockCode", 15, "Stock Code", "存貨編號", "存货编号"},
                           {"EName", 30, "Stock Name", "存貨名稱", "存货名称"}});
}

}  // namespace

// Runs twice over the same row, first for the company currency and then for the "For" columns. The
// data set must have all four target fields, as quVi has. An amount of 1080 after discounts with a
// deposit of 200 leaves a balance of 880.
void SetAmountsAfterDiscounts(TDataSet* D) {
  for (bool Foreign : {false, true}) {
    const TPurchaseAmounts A = AmountsOf(D, Foreign);
    const double After = AmountAfterDiscounts(A, CompanyTaxType);
    SetNum(D, Foreign ? "ForAmtAfterDisc" : "AmtAfterDisc", After);
    SetNum(D, Foreign ? "ForBalance" : "Balance", After - A.Deposit);
  }
}

// Shared by all the layouts here. Positions that depend on the paper are taken from Width. The
// netted reports ask for the currency because their figures are in the company's currency, while
// the invoice report leaves it out and prints a currency code beside each figure. The print range
// label starts out empty.
void PurchasePageHeader(TReportBand& Band, const QString& TitleKey, double Width, bool WithCurrency) {
  auto* Company = Field(Band, QStringLiteral("ppDBTextCompany"), QStringLiteral("Company"), QStringLiteral("ENAME"), 0,
                        0, Width, {}, TTextAlign::Center);
  Company->Font = Font(12, true);
  Company->Height = 6;
  auto* Title = Caption(Band, QStringLiteral("ppLabelTitle"), TitleKey, 0, 7, Width, TTextAlign::Center);
  Title->Font = Font(11, true);
  Title->Height = 5.5;
  Caption(Band, QStringLiteral("ppLabelPrintRangeCaption"), QStringLiteral("rlPrintRange"), 0, 14, 25);
  Fixed(Band, QStringLiteral("ppLabelPrintRange"), QString(), 26, 14, 130);
  if (WithCurrency) {
    Caption(Band, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrencyC"), Width - 45, 14, 22);
    Field(Band, QStringLiteral("ppDBTextCurrency"), QStringLiteral("Company"), QStringLiteral("CURCODE"), Width - 22,
          14, 22);
  }
}

// The page number parts are moved by the difference from Letter width: by nothing on Letter, and
// by 197 - 203 = -6 on A4, so that they stay inside the narrower page. They are recognised by
// component name.
void PurchasePageFooter(TReportSection& Body, double Width) {
  TReportBand& PF = Body.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
  for (const auto& C : PF.Components())
    if (C->Name == u"ppLabelPage" || C->Name == u"ppSystemVariablePage") C->Left += Width - kLetter;
}

// ============================================================== base

TPurchaseReportDialog::TPurchaseReportDialog(const char* className, const char* textTable, QWidget* parent)
    : TStockReportDialog(className, textTable, parent) {}

TPurchaseReportDialog::~TPurchaseReportDialog() {
  // Boxes over the module's tables go before a module of the dialog's own.
  if (ownVnt_) {
    // Qt deletes child widgets in the base class destructor, which runs after this class's
    // members, ownVnt_ among them, have been destroyed. Deleting the boxes here and clearing the
    // pointers keeps them from outliving the tables they show. With the shared module there is no
    // such problem, so they are left alone.
    delete wwDBLCFrom;
    delete wwDBLCTo;
    wwDBLCFrom = wwDBLCTo = nullptr;
  }
}

// Prefers the module that is already running and makes a private one only when there is none. Once
// a private module exists it is returned from then on, even if a shared one appears later, because
// boxes and pipelines made earlier are tied to its tables.
TdmVNT& TPurchaseReportDialog::Vnt() {
  if (dmVNT != nullptr && ownVnt_ == nullptr) return *dmVNT;
  if (!ownVnt_) ownVnt_ = std::make_unique<TdmVNT>(*dm);
  return *ownVnt_;
}

// Makes PrintFrom and PrintTo vendor codes. The flag set here is what makes SetDefaults narrow the
// party table to vendors and CloseTables lift that filter again.
void TPurchaseReportDialog::VendorRange() {
  vendors_ = true;
  AddCodeRange(&dm->taClient, QStringLiteral("MCode"));
  VendorColumns(wwDBLCFrom, wwDBLCTo);
}

// Makes PrintFrom and PrintTo stock codes, for the report that has stock as its main range. No
// flag is needed, as the stock table is not filtered.
void TPurchaseReportDialog::StockRange() {
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
}

// For reports that already use the main range for vendors. The pair fills StockFrom and StockTo,
// and a non-null wwDBLCSFrom later tells SetDefaults and CompleteRanges that the second range
// exists.
void TPurchaseReportDialog::SecondStockRange() {
  AddPair(wwDBLCSFrom, wwDBLCSTo, "wwDBLCSFrom", "wwDBLCSTo", "lblSFrom", "lblSTo", &dm->taStock,
          QStringLiteral("StockCode"));
  StockColumns(wwDBLCSFrom, wwDBLCSTo);
  // Closing the lower box copies its value to the upper one, whatever the box reports about a
  // change, so picking one item gives a range of just that item. The upper box can be changed
  // afterwards.
  wwDBLCSFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool) { wwDBLCSTo->SetValue(wwDBLCSFrom->Value()); };
}

// The flag that the box reports on closing is dropped and true is passed in its place. The lower
// box must exist by now, so this is called after VendorRange.
void TPurchaseReportDialog::CopyOnEveryClose() {
  wwDBLCFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool) { wwDBLCFromCloseUp(true); };
}

// The same list of names is offered to each query, although quVi, for one, has no stock
// parameters, so the binding helpers have to put up with names a query does not use.
void TPurchaseReportDialog::Bind(TVODQuery& Query) const {
  BindText(Query, "PrintFrom", PrintFrom);
  BindText(Query, "PrintTo", PrintTo);
  // The stock range goes out under two spellings because the queries differ: the master query of
  // TDlgStockVendorMPurchase asks for :FromStock and :ToStock, its detail queries for :StockFrom
  // and :StockTo. Dropping either spelling would leave one of them unbound.
  for (const char* N : {"StockFrom", "FromStock"}) BindText(Query, N, StockFrom);
  for (const char* N : {"StockTo", "ToStock"}) BindText(Query, N, StockTo);
  BindDate(Query, "FromDate", FromDate);
  BindDate(Query, "ToDate", ToDate);
}

// Ties the module's vendor look-up to the dialog's current header row. The table is closed while
// its master source changes and opened again after. The flag makes CloseTables cut the link, since
// the table may belong to the shared module and outlive the dialog's data source.
void TPurchaseReportDialog::FollowHeader(TDataSource& Header) {
  TVODTable& Lookup = Vnt().taClientLookup;
  if (Lookup.Active()) Lookup.Close();
  Lookup.SetMasterSource(&Header);
  Lookup.Open();
  followsHeader_ = true;
}

// The order of the arguments decides the order of the text, and each part is a "from - to" pair.
// With codes A1 to A9 and stocks S1 to S5, {kCodes, kStocks} gives "A1 - A9; S1 - S5". A value
// that is none of the three kinds adds nothing.
QString TPurchaseReportDialog::PairsText(std::initializer_list<int> Order) const {
  QStringList Pairs;
  for (int Part : Order) {
    if (Part == kCodes) Pairs << PrintFrom + QStringLiteral(" - ") + PrintTo;
    if (Part == kStocks) Pairs << StockFrom + QStringLiteral(" - ") + StockTo;
    if (Part == kDates) Pairs << ShortDateText(FromDate) + QStringLiteral(" - ") + ShortDateText(ToDate);
  }
  return Pairs.join(QStringLiteral("; "));
}

void TPurchaseReportDialog::SetDefaults() {
  // Index and filter are set before the base class prepares its defaults, so that the code range
  // is taken from vendors in code order and not from the other parties in the same table.
  if (vendors_) {
    TVODTable& Client = dm->taClient;
    Client.SetIndexFieldNames(QStringLiteral("MCode"));
    Client.SetFilter(QStringLiteral("MType='V'"));
    Client.SetFiltered(true);
    Hold(Client);
  }
  // The stock table has to be held before FirstAndLast reads its first and last codes into the
  // second pair of boxes below.
  if (wwDBLCSFrom != nullptr) Hold(dm->taStock);
  TStockReportDialog::SetDefaults();
  if (wwDBLCSFrom != nullptr) FirstAndLast(dm->taStock, QStringLiteral("StockCode"), wwDBLCSFrom, wwDBLCSTo);
}

// StockFrom and StockTo are completed together with the main range. Bind reads these members and
// not the boxes, so this has to happen before RunQueries.
void TPurchaseReportDialog::CompleteRanges() {
  TStockReportDialog::CompleteRanges();
  if (wwDBLCSFrom != nullptr) CompletePair(wwDBLCSFrom, wwDBLCSTo, StockFrom, StockTo);
}

void TPurchaseReportDialog::CloseTables() {
  // The link to the dialog's header is cut first, while the header's data source still exists.
  // Clearing the flag makes a second call skip this step instead of touching the look-up again.
  if (followsHeader_) {
    TVODTable& Lookup = Vnt().taClientLookup;
    Lookup.Close();
    Lookup.SetMasterSource(nullptr);
    followsHeader_ = false;
  }
  TStockReportDialog::CloseTables();
  if (vendors_) {
    // Other windows read every party: the vendor filter goes with the dialog.
    dm->taClient.SetFiltered(false);
    // The filter text is cleared as well as switched off, so that a window which turns filtering
    // on later does not pick up the vendor condition.
    dm->taClient.SetFilter(QString());
  }
}

// ================================================ vendor invoice detail

TDlgVendorInvoiceDetail::TDlgVendorInvoiceDetail(QWidget* parent)
    : TPurchaseReportDialog("TDlgVendorInvoiceDetail", "purchase_reports", parent),
      dsVi(&quVi),
      dsViItem(&taViItem),
      ppVendorInvoice(QStringLiteral("VendorInvoice"), &dsVi),
      ppViItem(QStringLiteral("ViItem"), &dsViItem),
      ppVendor(QStringLiteral("Vendor"), &Vnt().dsClientLookup),
      ppStock(QStringLiteral("Stock"), &dm->dsStock),
      ppCurrency(QStringLiteral("Currency"), &dm->dsCurrency),
      ppStaff(QStringLiteral("Staff"), &dm->dsStaff),
      ppJob(QStringLiteral("Job"), &dm->dsJob) {
  // The main range here is over invoice numbers, so PrintFrom and PrintTo hold BillNo values.
  // Going through Vnt() means the box may stand on either the shared or the private module, which
  // is the case the base destructor provides for.
  AddCodeRange(&Vnt().taVi, QStringLiteral("BillNo"));
  DropColumns({wwDBLCFrom, wwDBLCTo},
              {{"BillNo", 15, "Invoice No", "發票號碼", "发票号码"},
               {"BillDate", 10, "Date", "日期", "日期"},
               {"RefNo", 12, "RefNo", "參考號", "参考号"},
               {"MCode", 12, "Vendor Code", "供應商編號", "供应商编号"},
               {"VendorName", 25, "Vendor Name", "供應商名稱", "供应商名称"},
               {"Contact", 15, "Contact", "聯絡人", "联络人"},
               {"CurCode", 6, "Currency", "貨幣", "货币"},
               {"CurRate", 8, "Rate", "匯率", "汇率"},
               {"ForItemTotal", 12, "Total Amount", "總金額", "总金额"},
               {"ForTaxAmt1", 10, "Tax Amount 1", "稅額1", "税额1"},
               {"ForTaxAmt2", 10, "Tax Amount 2", "稅額2", "税额2"},
               {"ForDeposit", 10, "Deposit", "訂金", "订金"},
               {"ForDiscAmt1", 10, "Discount Amount", "折扣額", "折扣额"},
               {"ForDiscAmt2", 10, "Discount Amount 2", "折扣額2", "折扣额2"},
               {"ForDeliveryCost", 10, "Delivery Charges", "運費", "运费"},
               {"ForSubCharge", 10, "Other Charges", "其他費用", "其他费用"},
               {"Balance", 12, "Balance", "結餘", "结余"}});
  AddDateRange();
  SetUpQuery(quVi, "quVi",
             {"Select * from Vi",
              "where BillNo between :PrintFrom and :PrintTo and BillDate between :FromDate and :ToDate",
              "order by BillNo;"});
  // These four are not columns of Vi. They must be created before the query opens, and
  // quViCalcFields fills them for each row; the layout prints ForBalance per invoice and sums
  // AmtAfterDisc and Balance.
  for (const char* F : {"AmtAfterDisc", "ForAmtAfterDisc", "Balance", "ForBalance"}) CalcFloat(quVi, F);
  quVi.OnCalcFields = [this](TDataSet* D) { quViCalcFields(D); };
  // The item table follows the current invoice through dsVi on SqNo, so it shows the lines of one
  // invoice at a time.
  SetUpTable(taViItem, "taViItem", "viitem", "SqNo", &dsVi, "SqNo");
  CalcFloat(taViItem, "Amount");
  taViItem.OnCalcFields = [this](TDataSet* D) { taViItemCalcFields(D); };
  ppVendorInvoice.Name = QStringLiteral("ppVendorInvoice");
  ppViItem.Name = QStringLiteral("ppViItem");
  // The module's look-up follows the invoice by itself.
  ppVendor.Name = QStringLiteral("ppVendor");
  // The pipeline is told not to open its data source, because FollowHeader opens the look-up after
  // linking it. With skipping off, an invoice still prints when no vendor record is found for it.
  ppVendor.OpenDataSource = false;
  ppVendor.SkipWhenNoRecords = false;
  // Stock is looked up from the item row, while currency, staff and job are looked up from the
  // invoice header, so each pipeline names a different parent and key pair.
  LookupPipeline(ppStock, "ppStock", &ppViItem, "STOCKCODE", "STOCKCODE");
  LookupPipeline(ppCurrency, "ppCurrency", &ppVendorInvoice, "CurCode", "CURCODE");
  LookupPipeline(ppStaff, "ppStaff", &ppVendorInvoice, "Staff", "StaffCode");
  LookupPipeline(ppJob, "ppJob", &ppVendorInvoice, "JobCode", "MCode");
  Pipelines({&ppVendorInvoice, &ppViItem, &ppVendor, &ppStock, &ppCurrency, &ppStaff, &ppJob});
  TranslateControls();
}

void TDlgVendorInvoiceDetail::quViCalcFields(TDataSet* D) { SetAmountsAfterDiscounts(D); }

// Uses the unit price in the invoice's currency, so Amount is comparable with the "For" figures in
// the invoice footer and not with the company currency totals at the end.
void TDlgVendorInvoiceDetail::taViItemCalcFields(TDataSet* D) {
  SetNum(D, "Amount", LineAmount(Num(D, "QTY"), Num(D, "FORUNITPRICE"), Num(D, "ITEMDISC")));
}

void TDlgVendorInvoiceDetail::SetDefaults() {
  TVODTable& Vi = Vnt().taVi;
  Vi.SetIndexFieldNames(QStringLiteral("BillNo"));
  // The invoices stay open for the purchase windows when the dialog goes.
  if (!Vi.Active()) Vi.Open();
  // The base defaults come after the invoices are open and indexed by BillNo, since the range
  // boxes draw on that table.
  TPurchaseReportDialog::SetDefaults();
  FollowHeader(dsVi);
  for (TDataSet* T : std::initializer_list<TDataSet*>{&dm->taStock, &dm->taMethods, &dm->taCurrency, &dm->taStaff,
                                                      &dm->taJob})
    Hold(*T);
}

void TDlgVendorInvoiceDetail::RunQueries() {
  // The query is closed before new parameters are bound, so that opening it runs the SQL again
  // with the current ranges.
  quVi.Close();
  Bind(quVi);
  quVi.Open();
}

// The item table is closed before the invoices it follows, so it does not react to its master
// going away.
void TDlgVendorInvoiceDetail::CloseQueries() {
  taViItem.Close();
  quVi.Close();
}

// The vendor pipeline is missing from this list because it has no pipeline link: its table follows
// the invoice through the master source set in FollowHeader.
void TDlgVendorInvoiceDetail::AfterLoadFormat() {
  for (TReportPipeline* P : {&ppCurrency, &ppStaff, &ppStock, &ppJob}) CaseSensitiveFirstLink(*P);
}

QString TDlgVendorInvoiceDetail::RangeText() const { return PrintFrom + QStringLiteral(" - ") + PrintTo; }

void TDlgVendorInvoiceDetail::CloseTables() {
  // The dialog's own data sets are closed before the base class detaches the vendor look-up from
  // dsVi.
  CloseQueries();
  TPurchaseReportDialog::CloseTables();
}

// One group per invoice: its header shows number, date and vendor, a sub-report in the detail band
// lists the items, and its footer shows the amounts in the invoice's currency. The summary adds up
// all invoices in the company's currency.
std::unique_ptr<TReportLayout> TDlgVendorInvoiceDetail::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("Letter"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("VendorInvoice");
  constexpr double W = kLetter;
  const char* V = "VendorInvoice";
  const char* I = "ViItem";
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 31;
  PurchasePageHeader(Head, QStringLiteral("DlgVendorInvoiceDetail.Caption"), W, false);
  Heads(Head,
        {{"BillNo", "rlInvoiceNo", V, nullptr, 0, 28},
         {"BillDate", "rlInvoiceDate", V, nullptr, 29, 20},
         {"MCode", "rlVendorCode", V, nullptr, 50, 25},
         {"VendorName", "rlVendorName", V, nullptr, 76, 80}},
        20);
  // The same list places the column heads in the page header and the fields in the item
  // sub-report, which keeps both aligned. The unit column has no heading key, as it stands right
  // beside the quantity.
  const std::initializer_list<TCol> Lines = {
      {"STOCKCODE", "rlStockCode", I, "STOCKCODE", 6, 26},
      {"ENAME", "rlStockDescription", I, "ENAME", 33, 62},
      {"QTY", "rlQuantity", I, "QTY", 96, 16, kQtyF},
      {"Unit", nullptr, I, "Unit", 113, 10},
      {"FORUNITPRICE", "rlUnitPrice", I, "FORUNITPRICE", 124, 24, kMoneyF, true},
      {"ITEMDISC", "rlDiscount", I, "ITEMDISC", 149, 20, "0.00 %", true},
      {"Amount", "rlAmount", I, "Amount", 170, 33, kMoneyF, true},
  };
  Heads(Head, Lines, 25);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 30, W);

  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupBillNo"), QStringLiteral("BILLNO"));
  G.KeepTogether = true;
  TReportBand& GH = G.Header();
  GH.Height = 6;
  Cells(GH,
        {{"BILLNO", nullptr, V, "BILLNO", 0, 28},
         {"BILLDATE", nullptr, V, "BILLDATE", 29, 20},
         {"MCODE", nullptr, V, "MCODE", 50, 25},
         {"VendorName", nullptr, "Vendor", "EName", 76, 80}},
        0.5);
  // Relies on Cells naming its field "ppDBText" plus the column name. The result is used
  // unchecked, so a change to the BILLDATE entry above must be repeated here.
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextBILLDATE")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  // The invoice's figures in its own currency on the right, its terms on
  // the left.
  TReportBand& GF = G.Footer();
  GF.Height = 38;
  Rule(GF, QStringLiteral("ppLineInvoice"), 130, 0.5, 73);
  // These are the columns in the invoice's own currency, which is why the currency code is printed
  // in front of each one. ForBalance is the calculated field, the others come straight from the
  // invoice.
  const std::pair<const char*, const char*> Figures[] = {
      {"rlTotalAmountC", "FORITEMTOTAL"}, {"rlFreightCostC", "FORDELIVERYCOST"}, {"rlOthersCostC", "FORSUBCHARGE"},
      {"rlTotalDisc1C", "FORDISCAMT1"},   {"rlTotalDisc2C", "FORDISCAMT2"},      {"rlDepositC", "FORDEPOSIT"},
      {"rlBalanceC", "ForBalance"},
  };
  // Seven figures at steps of 5 run from 1 to 31, which fits the footer height of 38. Another
  // figure would need a taller band.
  double Top = 1;
  for (const auto& [Key, Name] : Figures) {
    Caption(GF, QStringLiteral("ppLabel") + QLatin1String(Name), QString::fromLatin1(Key), 120, Top, 40,
            TTextAlign::Right);
    Field(GF, QStringLiteral("ppDBTextCur") + QLatin1String(Name), QString::fromLatin1(V), QStringLiteral("CURCODE"),
          161, Top, 9);
    Amount(GF, QStringLiteral("ppDBText") + QLatin1String(Name), QString::fromLatin1(V), QString::fromLatin1(Name), 171,
           Top, 32);
    Top += 5;
  }
  Caption(GF, QStringLiteral("ppLabelCurrencyOf"), QStringLiteral("rlCurrencyC"), 0, 1, 30);
  Field(GF, QStringLiteral("ppDBTextCURCODE"), QString::fromLatin1(V), QStringLiteral("CURCODE"), 31, 1, 10);
  Caption(GF, QStringLiteral("ppLabelRate"), QStringLiteral("rlRateC"), 42, 1, 12);
  Field(GF, QStringLiteral("ppDBTextCURRATE"), QString::fromLatin1(V), QStringLiteral("CURRATE"), 55, 1, 20,
        kExchange);
  Caption(GF, QStringLiteral("ppLabelTerms"), QStringLiteral("rlPaymentTermsC"), 0, 6, 30);
  Field(GF, QStringLiteral("ppDBTextTERMS"), QString::fromLatin1(V), QStringLiteral("TERMS"), 31, 6, 20);
  Caption(GF, QStringLiteral("ppLabelMethods"), QStringLiteral("rlPaymentMethodsC"), 0, 11, 30);
  Field(GF, QStringLiteral("ppDBTextMETHODS"), QString::fromLatin1(V), QStringLiteral("METHODS"), 31, 11, 60);
  Caption(GF, QStringLiteral("ppLabelPreparedBy"), QStringLiteral("rlPreparedByC"), 0, 16, 30);
  Field(GF, QStringLiteral("ppDBTextStaffName"), QStringLiteral("Staff"), QStringLiteral("EName"), 31, 16, 50);
  Field(GF, QStringLiteral("ppDBTextStaff"), QString::fromLatin1(V), QStringLiteral("Staff"), 82, 16, 25);
  Caption(GF, QStringLiteral("ppLabelShipVia"), QStringLiteral("rlShipViaC"), 0, 21, 30);
  Field(GF, QStringLiteral("ppDBTextSHIPVIA"), QString::fromLatin1(V), QStringLiteral("SHIPVIA"), 31, 21, 80);

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  // The detail band of an invoice holds nothing but this sub-report, which runs over the item
  // pipeline with a band for each line.
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 0, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QString::fromLatin1(I);
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Lines, 0);

  TReportBand& Sum_ = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  Sum_.Height = 28;
  Rule(Sum_, QStringLiteral("ppLineSummary"), 0, 0.5, W);
  // Only company currency columns are summed, because invoices in different currencies have no
  // meaningful common total. The currency code beside them therefore comes from Company and not
  // from the invoice.
  const std::pair<const char*, const char*> Totals[] = {
      {"rlTotalPurchaseC", "AmtAfterDisc"}, {"rlTotalFreightC", "DELIVERYCOST"}, {"rlTotalOthersC", "SUBCHARGE"},
      {"rlTotalPaymentC", "DEPOSIT"},       {"rlTotalPayableC", "Balance"},
  };
  Top = 2;
  for (const auto& [Key, Name] : Totals) {
    Caption(Sum_, QStringLiteral("ppLabelTotal") + QLatin1String(Name), QString::fromLatin1(Key), 110, Top, 50,
            TTextAlign::Right);
    Field(Sum_, QStringLiteral("ppDBTextLocal") + QLatin1String(Name), QStringLiteral("Company"),
          QStringLiteral("CURCODE"), 161, Top, 9);
    Sum(Sum_, QStringLiteral("ppDBCalc") + QLatin1String(Name), QString::fromLatin1(V), QString::fromLatin1(Name), 171,
        Top, 32);
    Top += 5;
  }
  PurchasePageFooter(B, W);
  return L;
}

// ============================================================ netting

TNettedPurchaseDialog::TNettedPurchaseDialog(const char* className, QWidget* parent)
    : TPurchaseReportDialog(className, "purchase_reports", parent),
      dsMaster(&quMaster),
      dsDetail(&quDetail),
      dsReturn(&quReturn),
      ppMaster(QStringLiteral("Master"), &dsMaster),
      ppDetail(QStringLiteral("Detail"), &dsDetail),
      ppReturn(QStringLiteral("Return"), &dsReturn) {
  // A master row with purchases only, or returns only, still prints.
  ppDetail.SkipWhenNoRecords = false;
  ppReturn.SkipWhenNoRecords = false;
  Pipelines({&ppMaster, &ppDetail, &ppReturn});
}

// Takes one entry per netted column and registers the handlers that the layout's variables call by
// name. Each name is the variable's own plus "Calc" or "Reset", apart from the two reset names
// given in the entry. The entries keep pointers to the names, not copies, so the names must be
// string literals or live as long as the dialog.
void TNettedPurchaseDialog::Netting(std::initializer_list<TNetColumn> Nets, const char* SummaryHandler) {
  nets_.assign(Nets.begin(), Nets.end());
  const auto Zero = [](TReportVariable*, Variant& V) { V = Variant(0.0); };
  for (const TNetColumn& N : nets_) {
    const char* Calc = N.Calc;
    const char* SrCalc = N.SrCalc;
    // The group figure is the purchase sub-total less the return sub-total: 500 bought and 80
    // returned give 420.
    ppReport1.RegisterVariableHandler(QString::fromLatin1(N.GroupVar) + QStringLiteral("Calc"),
                                      [this, Calc, SrCalc](TReportVariable*, Variant& V) {
                                        V = Variant(CalcValue(ppReport1, Calc) - CalcValue(ppReport1, SrCalc));
                                      });
    // V arrives holding the running total and leaves with this group's purchases added, so groups
    // of 500 and 300 end at 800. It reads the sub-total itself and not the group variable, so it
    // does not matter which of the two is calculated first.
    ppReport1.RegisterVariableHandler(QString::fromLatin1(N.TotalVar) + QStringLiteral("Calc"),
                                      [this, Calc](TReportVariable*, Variant& V) {
                                        V = Variant(V.AsDouble() + CalcValue(ppReport1, Calc));
                                      });
    ppReport1.RegisterVariableHandler(QString::fromLatin1(N.SrTotalVar) + QStringLiteral("Calc"),
                                      [this, SrCalc](TReportVariable*, Variant& V) {
                                        V = Variant(V.AsDouble() + CalcValue(ppReport1, SrCalc));
                                      });
    // The two names of an entry may be the same. Registering the shared name twice does no harm,
    // since both registrations set zero.
    for (const char* Reset : {N.GroupReset, N.TotalReset})
      ppReport1.RegisterVariableHandler(QString::fromLatin1(Reset), Zero);
    for (const char* Var : {N.SrTotalVar, N.NetVar})
      ppReport1.RegisterVariableHandler(QString::fromLatin1(Var) + QStringLiteral("Reset"), Zero);
  }
  // The net row: the purchase row less the return row.
  ppReport1.RegisterHandler(QString::fromLatin1(SummaryHandler), [this](TReportBand*) {
    // Runs when the summary band is about to appear, after the groups have been added up. With
    // purchases of 800 and returns of 130 the net row becomes 670. A column whose variables are
    // not all in the layout is passed over.
    for (const TNetColumn& N : nets_) {
      auto* Total = ppReport1.Find<TReportVariable>(QString::fromLatin1(N.TotalVar));
      auto* SrTotal = ppReport1.Find<TReportVariable>(QString::fromLatin1(N.SrTotalVar));
      auto* Net = ppReport1.Find<TReportVariable>(QString::fromLatin1(N.NetVar));
      if (Total != nullptr && SrTotal != nullptr && Net != nullptr)
        Net->SetValue(Variant(Total->AsDouble() - SrTotal->AsDouble()));
    }
  });
}

void TNettedPurchaseDialog::RunQueries() {
  // The three queries get the same ranges, so the purchase and return rows belong to the period
  // and codes that chose the master rows.
  for (TVODQuery* Q : {&quMaster, &quDetail, &quReturn}) {
    Q->Close();
    Bind(*Q);
    Q->Open();
  }
}

void TNettedPurchaseDialog::CloseQueries() {
  // Purchases and returns are closed before the master they are linked to.
  for (TVODQuery* Q : {&quDetail, &quReturn, &quMaster}) Q->Close();
}

void TNettedPurchaseDialog::AfterLoadFormat() {
  CaseSensitiveFirstLink(ppDetail);
  CaseSensitiveFirstLink(ppReturn);
}

void TNettedPurchaseDialog::CloseTables() {
  CloseQueries();
  TPurchaseReportDialog::CloseTables();
}

// Builds the page that the four netted reports share; Spec supplies titles, columns and timing.
// The sums and variables come from nets_, so without an earlier call to Netting the page would
// have no totals at all.
std::unique_ptr<TReportLayout> TNettedPurchaseDialog::NettedLayout(const TNetLayout& Spec) {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QString::fromLatin1(Spec.A4 ? "A4" : "Letter"));
  const double W = Spec.A4 ? kA4 : kLetter;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Master");
  // The group's code and name on the first line of heads, the rows' under it.
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 31;
  PurchasePageHeader(Head, QString::fromLatin1(Spec.TitleKey), W, true);
  Caption(Head, QStringLiteral("ppLabelHeadGroupCode"), QString::fromLatin1(Spec.GroupHeads[0]), 0, 20, 32);
  Caption(Head, QStringLiteral("ppLabelHeadGroupName"), QString::fromLatin1(Spec.GroupHeads[1]), 33, 20, 90);
  // A column without a heading key gets no caption, as with the unit. A column that has a format
  // is taken as a number and aligned right, both here and in the rows.
  for (const TRowColumn& R : Spec.Rows)
    if (R.Key != nullptr)
      Caption(Head, QStringLiteral("ppLabelHead") + QLatin1String(R.Name), QString::fromLatin1(R.Key), R.Left, 25,
              R.Width, R.Format != nullptr ? TTextAlign::Right : TTextAlign::Left);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 30, W);

  // Kept in a variable because the totals further down name this group as the one they are
  // calculated and reset by; the texts must match.
  const QString GroupName = QStringLiteral("ppGroup") + QLatin1String(Spec.GroupField);
  TReportGroup& G = B.AddGroup(GroupName, QString::fromLatin1(Spec.GroupField));
  TReportBand& GH = G.Header();
  // The name is set explicitly so that it does not depend on the group field, which is STOCKCODE
  // in some reports and MCODE in others.
  GH.Name = QStringLiteral("ppGroupHeaderBand1");
  GH.Height = 6;
  Field(GH, QStringLiteral("ppDBTextGroupCode"), QStringLiteral("Master"), QString::fromLatin1(Spec.GroupField), 0, 0.5,
        32)
      ->Font = Font(8, true);
  Field(GH, QStringLiteral("ppDBTextGroupName"), QStringLiteral("Master"), QString::fromLatin1(Spec.NameField), 33, 0.5,
        90);

  // The purchase section, then the return section under it; a section
  // without rows still prints its title and a sub-total of zero.
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 11;
  const char* Pipes[2] = {"Detail", "Return"};
  const char* Prefix[2] = {"", "Sr"};
  // The first pass builds the purchase section and the second the return section, 5.5 lower. Band
  // numbers start at 2 because 1 belongs to the main report, and the "Sr" prefix keeps the return
  // fields from sharing names with the purchase fields.
  for (int K = 0; K < 2; ++K) {
    auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport") + QString::number(K + 1), 0, K * 5.5, W, 5);
    TReportSection& S = Sub->Report();
    S.DataPipeline = QString::fromLatin1(Pipes[K]);
    S.NoDataBehavior = ndBlankReport;
    TReportBand& T = S.AddBand(TBandKind::Title, QStringLiteral("ppTitleBand") + QString::number(K + 2));
    T.Height = 5;
    Caption(T, QStringLiteral("ppLabelSection") + QString::number(K + 1), QString::fromLatin1(Spec.SectionKeys[K]), 4,
            0.5, 60)
        ->Font = Font(8, true);
    TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand") + QString::number(K + 2));
    SD.Height = 4.5;
    for (const TRowColumn& R : Spec.Rows) {
      const QString Format = R.Format != nullptr ? QString::fromLatin1(R.Format) : QString();
      auto* Text = Field(SD, QStringLiteral("ppDBText") + QLatin1String(Prefix[K]) + QLatin1String(R.Name),
                         QString::fromLatin1(Pipes[K]), QString::fromLatin1(R.Field), R.Left, 0, R.Width, Format,
                         R.Format != nullptr ? TTextAlign::Right : TTextAlign::Left);
      Text->BlankWhenZero = R.BlankZero;
      // The comparison is case-sensitive, so a date column gets this format only if its field is
      // spelled BILLDATE in the column list.
      if (QLatin1String(R.Field) == u"BILLDATE") Text->DisplayFormat = QStringLiteral("yyyy-mm-dd");
    }
    TReportBand& SS = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand") + QString::number(K + 2));
    SS.Height = 6;
    Caption(SS, QStringLiteral("ppLabelSubTotal") + QString::number(K + 1), QStringLiteral("rlSubTotalC"), 40, 1, 30);
    // Each sum is given the name stored in Calc or SrCalc, and that is the name CalcValue searches
    // for. Its Left and Width should equal those of the row column above it, such as 71 and 16 for
    // Qty, or the totals will not stand under their figures.
    for (const TNetColumn& N : nets_) {
      const char* Calc = K == 0 ? N.Calc : N.SrCalc;
      Rule(SS, QStringLiteral("ppLine") + QLatin1String(Calc), N.Left, 0.5, N.Width);
      Sum(SS, QString::fromLatin1(Calc), QString::fromLatin1(Pipes[K]), QString::fromLatin1(N.Field), N.Left, 1,
          N.Width, QString::fromLatin1(N.Money ? kMoneyF : kQtyF));
    }
  }

  TReportBand& GF = G.Footer();
  GF.Height = 8;
  Caption(GF, QStringLiteral("ppLabelIndividual"), QString::fromLatin1(Spec.FooterKey), 40, 1.5, 50);
  for (const TNetColumn& N : nets_) {
    Rule(GF, QStringLiteral("ppLineGroup") + QLatin1String(N.GroupVar), N.Left, 0.5, N.Width);
    auto* V = Variable(GF, QString::fromLatin1(N.GroupVar), N.Left, 1.5, N.Width,
                       QString::fromLatin1(N.Money ? kMoneyF : kQtyF));
    // The value is worked out just before the footer, when the detail band with both sub-reports
    // has been processed and their sums are complete. Calculated earlier, it would miss rows of
    // the group.
    V->CalcType = veGroupBeforeFooter;
    V->CalcGroup = GroupName;
    // The moment of the reset differs between reports, so it comes from Spec; the zero itself is
    // set by the handler named in OnReset.
    V->ResetType = Spec.GroupResetType;
    V->ResetGroup = GroupName;
    V->OnCalc = QString::fromLatin1(N.GroupVar) + QStringLiteral("Calc");
    V->OnReset = QString::fromLatin1(N.GroupReset);
  }

  TReportBand& Sum_ = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  // Three rows at 2, 7 and 12 fit this height. The handler that fills the net row is attached to
  // one of two events according to Spec, and its name must be the one passed to Netting, or the
  // net row stays at zero.
  Sum_.Height = 18;
  (Spec.SummaryBeforeGenerate ? Sum_.BeforeGenerate : Sum_.BeforePrint) = QString::fromLatin1(Spec.SummaryHandler);
  Rule(Sum_, QStringLiteral("ppLineSummary"), 0, 0.5, W);
  for (int Row = 0; Row < 3; ++Row) {
    const double Top = 2 + Row * 5;
    Caption(Sum_, QStringLiteral("ppLabelSummary") + QString::number(Row + 1),
            QString::fromLatin1(Spec.SummaryKeys[Row]), 40, Top, 50);
    for (const TNetColumn& N : nets_) {
      // Row 0 is purchases, row 1 returns and row 2 the difference.
      const char* Name = Row == 0 ? N.TotalVar : Row == 1 ? N.SrTotalVar : N.NetVar;
      auto* V = Variable(Sum_, QString::fromLatin1(Name), N.Left, Top, N.Width,
                         QString::fromLatin1(N.Money ? kMoneyF : kQtyF));
      // The totals are reset once, at the start of the report, so they carry on across groups,
      // unlike the group variables.
      V->ResetType = veReportStart;
      // The purchase total may share a reset handler with another variable, so its name comes from
      // the column entry. The other two follow the pattern under which Netting registered them.
      V->OnReset = Row == 0 ? QString::fromLatin1(N.TotalReset) : QString::fromLatin1(Name) + QStringLiteral("Reset");
      if (Row < 2) {
        // Gathered from each group's sums just before its footer.
        V->CalcType = veGroupBeforeFooter;
        V->CalcGroup = GroupName;
        V->OnCalc = QString::fromLatin1(Name) + QStringLiteral("Calc");
      } else {
        // The net variable does no calculation of its own; the summary handler writes its value
        // from the two rows above.
        V->CalcType = veNone;
      }
    }
  }
  PurchasePageFooter(B, W);
  return L;
}

// ============================================= stock monthly purchase

TDlgStockPurchase::TDlgStockPurchase(QWidget* parent) : TNettedPurchaseDialog("TDlgStockPurchase", parent) {
  OwnPaper = true;
  AddDateRange();
  // PrintFrom and PrintTo are stock codes in this dialog, and the queries below use them that way.
  StockRange();
  // Lists only items with a purchase (VI) or return (VR) entry in the period, so items without
  // movement do not produce empty groups.
  SetUpQuery(quStock, "quStock",
             {"select *", "from Stock", "where StockCode in",
              "(Select StockCode from StockJnl where StockCode between :PrintFrom and :PrintTo",
              "and (JnlDate between :FromDate and :ToDate) and", "(Reason='VI' or Reason='VR'))",
              "Order by StockCode;"});
  // The discount rates are renamed to the names that quDetailCalcFields reads. Sorting by
  // StockCode first matches the order of the master query, to which these rows are linked.
  SetUpQuery(quDetail, "quDetail",
             {"select JnlDate as Billdate, BillNo, TotalDiscRate1 as DiscRate1, TotalDiscRate2 as DiscRate2, "
              "StockCode,",
              "UnitPrice, Unit, Qty, ItemDiscRate as ItemDisc", "from StockJnl",
              "where StockCode between :PrintFrom and :PrintTo", "and JnlDate between :FromDate and :ToDate",
              "and Reason='VI'", "order by StockCode, JnlDate;"});
  // Differs from the purchase query only in the Reason. The columns must stay the same in both, as
  // one handler and one column list serve the two sections.
  SetUpQuery(quVr, "quVr",
             {"select JnlDate as Billdate, BillNo, TotalDiscRate1 as DiscRate1, TotalDiscRate2 as DiscRate2, "
              "StockCode,",
              "UnitPrice, Unit, Qty, ItemDiscRate as ItemDisc", "from StockJnl",
              "where StockCode between :PrintFrom and :PrintTo", "and JnlDate between :FromDate and :ToDate",
              "and Reason='VR'", "order by StockCode, JnlDate;"});
  SetUpTable(taUnpayInv, "taUnpayInv", "invunpay", "BillNo", nullptr, "");
  for (TVODQuery* Q : {&quDetail, &quVr}) {
    CalcFloat(*Q, "DiscountAmount");
    CalcFloat(*Q, "Amt");
    // The journal rows carry no staff column, so the name is looked up by bill number and taken
    // from Salesman. It is declared as "Staff", which the layout prints as STAFF.
    LookupText(*Q, "Staff", &taUnpayInv, "BillNo", "BillNo", "Salesman", 20);
    Q->OnCalcFields = [this](TDataSet* D) { quDetailCalcFields(D); };
  }
  ppMaster.Name = QStringLiteral("ppStock");
  ppDetail.Name = QStringLiteral("ppInvDetail");
  ppReturn.Name = QStringLiteral("ppVrDetail");
  ppDetail.SetMaster(&ppMaster, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  ppReturn.SetMaster(&ppMaster, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  // Each entry gives the row field, the two sub-total names, the group, purchase, return and net
  // variables, the two reset names, then left edge, width and whether the figure is money. The
  // quantity column is marked false and so prints without decimals.
  Netting({{"Qty", "ppDBCalcTotalQty", "ppDBCalcSrTotalQty", "varSubTotalQty", "varTotalTotalQty",
            "varSrTotalTotalQty", "varTotalQty", "varSubTotalQtyReset", "varTotalTotalQtyReset", 71, 16, false},
           {"DiscountAmount", "ppDBCalcTotalDisc", "ppDBCalcSrTotalDisc", "varSubTotalDisc", "varTotalSalesDisc",
            "varSrTotalDisc", "varNetTotalDisc", "varSubTotalDiscReset", "varTotalSalesDiscReset", 124, 24, true},
           {"Amt", "ppDBCalcTotalAmt", "ppDBCalcSrTotalAmt", "varSubTotalAmt", "varTotalAmount", "varSrTotalAmount",
            "varTotalAmt", "varSubTotalAmtReset", "varTotalAmountReset", 149, 48, true}},
          "ppSummaryBand1BeforePrint");
  // Each item's netted figures start from zero.
  ppReport1.RegisterHandler(QStringLiteral("ppGroupHeaderBand1BeforeGenerate"), [this](TReportBand*) {
    // The layout built below attaches this handler to the group header. Variables that a layout
    // does not contain are skipped.
    for (const char* Name : {"varSubTotalQty", "varSubTotalDisc", "varSubTotalAmt"})
      if (auto* V = ppReport1.Find<TReportVariable>(QString::fromLatin1(Name))) V->SetValue(Variant(0.0));
  });
  TranslateControls();
}

// Works on the data set it is given, so purchases and returns share it. With 2 pieces at 100 and
// rates of 10, 5 and 0 the discount is 29 and the amount 171. Neither is rounded here, so
// sub-totals add the unrounded values.
void TDlgStockPurchase::quDetailCalcFields(TDataSet* D) {
  const double Price = Num(D, "UnitPrice"), Qty = Num(D, "Qty");
  const double Disc = CompoundedDiscount(Price, Qty, Num(D, "ItemDisc"), Num(D, "DiscRate1"), Num(D, "DiscRate2"));
  SetNum(D, "DiscountAmount", Disc);
  SetNum(D, "Amt", Price * Qty - Disc);
}

void TDlgStockPurchase::RunQueries() {
  // The "Prepared by" look-up reads the open bills.
  Hold(taUnpayInv);
  // The queries open only after the bill table is held, because their Staff field is looked up
  // while rows are read.
  TNettedPurchaseDialog::RunQueries();
}

void TDlgStockPurchase::CloseTables() { TNettedPurchaseDialog::CloseTables(); }

std::unique_ptr<TReportLayout> TDlgStockPurchase::BuiltInLayout() {
  auto L = NettedLayout({"DlgStockPurchase.Caption",
                         "STOCKCODE",
                         "EName",
                         {"rlStockCode", "rlStockName"},
                         {"rlVendorInvoice", "rlPurchaseReturn"},
                         {{"BILLNO", "rlInvoiceNo", "BILLNO", 4, 26, nullptr, false},
                          {"BILLDATE", "rlDate", "BILLDATE", 31, 18, nullptr, false},
                          {"STAFF", "rlPreparedBy", "STAFF", 50, 20, nullptr, false},
                          {"Qty", "rlQuantity", "Qty", 71, 16, kQtyF, false},
                          {"Unit", nullptr, "Unit", 88, 10, nullptr, false},
                          {"UnitPrice", "rlUnitPrice", "UnitPrice", 99, 24, kMoneyF, false},
                          {"DiscountAmount", "rlDiscount", "DiscountAmount", 124, 24, kMoneyF, false},
                          {"Amt", "rlAmount", "Amt", 149, 48, kMoneyF, false}},
                         "rlIndividualSubTotalC",
                         {"rlTotalPurchaseC", "rlTotalReturnC", "rlNetTotalC"},
                         "ppSummaryBand1BeforePrint",
                         false,
                         veGroupStart,
                         true});
  // NettedLayout adds exactly one group, so index 0 is the stock group. The name must be the one
  // registered in the constructor.
  L->Body().Groups()[0]->Header().BeforeGenerate = QStringLiteral("ppGroupHeaderBand1BeforeGenerate");
  return L;
}

// ===================================== monthly purchase from vendor

TDlgVendorMonthlyPurchase::TDlgVendorMonthlyPurchase(QWidget* parent)
    : TNettedPurchaseDialog("TDlgVendorMonthlyPurchase", parent) {
  OwnPaper = true;
  AddDateRange();
  VendorRange();
  // Comes after VendorRange, which creates the box whose handler is replaced.
  CopyOnEveryClose();
  // The vendors are chosen by any journal entry in the period, without a test of its kind. A
  // vendor can therefore be listed without invoices or returns, and then prints two sections with
  // zero sub-totals.
  SetUpQuery(quVendor, "quVendor",
             {"Select *", "from Client", "where MType='V' and MCode in (select distinct MCode  from Jnl",
              "where (JnlDate between :FromDate and :ToDate)", "and (MCode between :PrintFrom and :PrintTo))",
              "Order by MCode;"});
  // The amounts are worked out in SQL, so no calculated fields are needed. ItemTotal here already
  // includes delivery and other charges: 1000 + 50 + 10 gives 1060, and discounts of 30 and 20
  // leave a NetAmount of 1010. Tax is not included, unlike in AmountAfterDiscounts.
  SetUpQuery(quInvoice, "quInvoice",
             {"select Billdate, BillNo, ItemTotal+DeliveryCost+SubCharge as ItemTotal, "
              "ForItemTotal+ForDeliveryCost+ForSubCharge as ForItemTotal, DiscAmt1+DiscAmt2 as TotalDiscountAmount,",
              "Staff, ItemTotal+DeliveryCost+SubCharge-DiscAmt1-DiscAmt2 as NetAmount, MCode", "from Vi",
              "where  (MCode between :PrintFrom and :PrintTo)", "and (BillDate between :FromDate and :ToDate)",
              "order by MCode, BillDate, BillNo;"});
  // Must return the same columns as quInvoice, since both sections are laid out from one column
  // list. Both are sorted by MCode first, like the vendors they are linked to.
  SetUpQuery(quVr, "quVr",
             {"select Billdate, BillNo, ItemTotal+DeliveryCost+SubCharge as ItemTotal,",
              "ForItemTotal+ForDeliveryCost+ForSubCharge as ForItemTotal, DiscAmt1+DiscAmt2 as TotalDiscountAmount,",
              "Staff, ItemTotal+DeliveryCost+SubCharge-DiscAmt1-DiscAmt2 as NetAmount, MCode", "from Vr",
              "where  (MCode between :PrintFrom and :PrintTo)", "and (BillDate between :FromDate and :ToDate)",
              "order by MCode, BillDate, BillNo;"});
  ppMaster.Name = QStringLiteral("ppVendor");
  ppDetail.Name = QStringLiteral("ppPurchase");
  ppReturn.Name = QStringLiteral("ppPurchaseReturn");
  ppDetail.SetMaster(&ppMaster, QStringLiteral("MCODE"), QStringLiteral("MCODE"));
  ppReturn.SetMaster(&ppMaster, QStringLiteral("MCODE"), QStringLiteral("MCODE"));
  // One reset handler serves the vendor's discount and the purchase row's.
  Netting({{"ItemTotal", "ppDBCalcItemTotal", "ppDBCalcSrItemTotal", "varNetItemTotal", "varItemTotal",
            "varSrItemTotal", "varTotalItemTotal", "varNetItemTotalReset", "varItemTotalReset", 95, 32, true},
           {"TotalDiscountAmount", "ppDBCalcDiscountAmount", "ppDBCalcSrDiscountAmount", "varTotalDiscount",
            "varTotalDiscount2", "varSrTotalDiscount", "varTotalTotalDiscount", "varTotalDiscountReset",
            "varTotalDiscountReset", 128, 32, true},
           {"NetAmount", "ppDBCalcNetAmount", "ppDBCalcSrNetAmount", "varNetAmount", "varTotalNetAmount",
            "varSrTotalNetAmount", "varTotalTotalNetAmount", "varNetAmountReset", "varTotalNetAmountReset", 161, 36,
            true}},
          "ppSummaryBand1BeforePrint");
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgVendorMonthlyPurchase::BuiltInLayout() {
  // The last three values say that the net row is filled before printing, that group variables
  // reset at group start and that the paper is A4.
  return NettedLayout({"DlgVendorMonthlyPurchase.Caption",
                       "MCODE",
                       "EName",
                       {"rlVendorCode", "rlVendorName"},
                       {"rlVendorInvoice", "rlPurchaseReturnInvoice"},
                       {{"BILLDATE", "rlDate", "BILLDATE", 4, 20, nullptr, false},
                        {"BILLNO", "rlInvoiceNo", "BILLNO", 25, 26, nullptr, false},
                        {"STAFF", "rlPreparedBy", "STAFF", 52, 22, nullptr, false},
                        {"ItemTotal", "rlTotalAmount", "ItemTotal", 95, 32, kMoneyF, false},
                        {"TotalDiscountAmount", "rlTotalDiscount", "TotalDiscountAmount", 128, 32, kMoneyF, false},
                        {"NetAmount", "rlNetAmount", "NetAmount", 161, 36, kMoneyF, false}},
                       "rlIndividualTotalC",
                       {"rlPurchaseAmountC", "rlPurchaseReturnAmountC", "rlGrandTotalC"},
                       "ppSummaryBand1BeforePrint",
                       false,
                       veGroupStart,
                       true});
}

// ================================================ vendor / stock

namespace {

// The two vendor/stock reports' netted quantity and amount.
#define QTY_AMT_NETS                                                                                               \
  {{"TotalQty", "ppDBCalcTotalQty", "ppDBCalcSrTotalQty", "varTotalQty", "varTotalTotalQty", "varSrTotalTotalQty", \
    "varNetTotalQty", "varTotalQtyReset", "varTotalTotalQtyReset", 126, 20, false},                                \
   {"NetAmount", "ppDBCalcTotalAmt", "ppDBCalcSrTotalAmt", "varTotalAmt", "varTotalTotalAmt", "varSrTotalAmt",     \
    "varNetTotalAmt", "varTotalAmtReset", "varTotalTotalAmtReset", 163, 40, true}}

}  // namespace

TDlgVendorStockMPurchase::TDlgVendorStockMPurchase(QWidget* parent)
    : TNettedPurchaseDialog("TDlgVendorStockMPurchase", parent) {
  AddDateRange();
  VendorRange();
  // The vendor range uses PrintFrom and PrintTo, so the stock range goes to StockFrom and StockTo.
  SecondStockRange();
  CopyOnEveryClose();
  // The vendors come from the bills and are not tested against the stock range. A vendor with
  // bills in the period but none of the chosen items is still listed, with zero sub-totals.
  SetUpQuery(quVendor, "quVendor",
             {"Select *", "from Client where MType='V' and MCode in (select distinct MCode",
              "from InvUnPay  where (BillDate between :FromDate and :ToDate)",
              "and (MCode between :PrintFrom and :PrintTo) and", "(Source ='VR' or Source='VI'))", "Order by MCode;"});
  // The rows are totals per vendor, item and unit. Grouping by unit as well keeps quantities apart
  // that cannot be added: an item bought by the box and by the piece prints as two rows.
  SetUpQuery(quDetail, "quDetail",
             {"select MCode, StockCode, Sum(Qty) as TotalQty,", "Sum(NetAmt) as NetAmount,  Unit", "from StockJnl",
              "where (MCode between :PrintFrom and :PrintTo) and (JnlDate between :FromDate and :ToDate)",
              "and (StockCode between :StockFrom and :StockTo) and Reason='VI'", "Group By MCode, StockCode, Unit",
              "Order By MCode, StockCode;"});
  SetUpQuery(quVrDetail, "quVrDetail",
             {"select MCode, StockCode, Sum(Qty) as TotalQty,", "Sum(NetAmt) as NetAmount,  Unit", "from StockJnl",
              "where (MCode between :PrintFrom and :PrintTo) and (JnlDate between :FromDate and :ToDate)",
              "and (StockCode between :StockFrom and :StockTo) and Reason='VR'", "Group By MCode, StockCode, Unit",
              "Order By MCode, StockCode;"});
  // The look-up reads the stock table, which SetDefaults holds because this dialog has a second
  // stock range.
  for (TVODQuery* Q : {&quDetail, &quVrDetail})
    LookupText(*Q, "StockName", &dm->taStock, "StockCode", "StockCode", "EName", 60);
  ppMaster.Name = QStringLiteral("ppVendor");
  ppDetail.Name = QStringLiteral("ppViDetail");
  ppReturn.Name = QStringLiteral("ppVrDetail");
  ppDetail.SetMaster(&ppMaster, QStringLiteral("MCODE"), QStringLiteral("MCODE"));
  ppReturn.SetMaster(&ppMaster, QStringLiteral("MCODE"), QStringLiteral("MCODE"));
  // The macro stands for the whole braced list, as both vendor and stock reports net the same two
  // columns. The handler name ends in BeforeGenerate here, and the layout must give the same name
  // and set the matching flag.
  Netting(QTY_AMT_NETS, "ppSummaryBand1BeforeGenerate");
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgVendorStockMPurchase::BuiltInLayout() {
  // The one netted layout that fills its net row before generating and resets the group variables
  // before the group header. It is on Letter, so the amount column ends at 163 + 40 = 203.
  return NettedLayout({"DlgVendorStockMPurchase.Caption",
                       "MCODE",
                       "EName",
                       {"rlVendorCode", "rlVendorName"},
                       {"rlVendorInvoice", "rlPurchaseReturn"},
                       {{"STOCKCODE", "rlStockCode", "STOCKCODE", 4, 30, nullptr, false},
                        {"StockName", "rlStockName", "StockName", 35, 90, nullptr, false},
                        {"TotalQty", "rlQuantity", "TotalQty", 126, 20, kQtyF, false},
                        {"Unit", nullptr, "Unit", 148, 14, nullptr, false},
                        {"NetAmount", "rlAmount", "NetAmount", 163, 40, kMoneyF, false}},
                       "rlIndividualTotalC",
                       {"rlVendorInvoiceTotalC", "rlPurchaseReturnTotalC", "rlNetTotalC"},
                       "ppSummaryBand1BeforeGenerate",
                       true,
                       veGroupBeforeHeader,
                       false});
}

TDlgStockVendorMPurchase::TDlgStockVendorMPurchase(QWidget* parent)
    : TNettedPurchaseDialog("TDlgStockVendorMPurchase", parent) {
  AddDateRange();
  SecondStockRange();
  // Vendors are the main range although the report is grouped by stock, so PrintFrom and PrintTo
  // are compared with MCode in the queries below.
  VendorRange();
  CopyOnEveryClose();
  // The vendor range is tested here too, so a listed item has at least one purchase or return
  // entry from the chosen vendors in the period.
  SetUpQuery(quStock, "quStock",
             {"Select *", "from Stock where StockCode in (select distinct StockCode",
              "from StockJnl  where (StockCode between :FromStock and :ToStock) and",
              "(JnlDate between :FromDate and :ToDate)",
              "and (MCode between :PrintFrom and :PrintTo) and (Reason='VI' or Reason='VR'))", "Order by StockCode;"});
  // Sorted by StockCode because the rows are linked to the stock master on that column. The totals
  // are per vendor and unit within the item.
  SetUpQuery(quDetail, "quDetail",
             {"select MCode, StockCode, Sum(Qty) as TotalQty, Unit,", "Sum(NetAmt) as NetAmount", "from StockJnl",
              "where (StockCode between :StockFrom and :StockTo) and (JnlDate between :FromDate and :ToDate)",
              "and (MCode between :PrintFrom and :PrintTo) and (Reason='VI')", "Group By StockCode,MCode,Unit",
              "Order by StockCode;"});
  SetUpQuery(quVrDetail, "quVrDetail",
             {"select MCode, StockCode, Sum(Qty) as TotalQty, Unit,", "Sum(NetAmt) as NetAmount", "from StockJnl",
              "where (StockCode between :StockFrom and :StockTo) and (JnlDate between :FromDate and :ToDate)",
              "and (MCode between :PrintFrom and :PrintTo) and (Reason='VR')", "Group By StockCode,MCode,Unit",
              "Order by StockCode;"});
  // The vendor's name by a look-up of the party table as the dialog holds
  // it (narrowed to vendors).
  for (TVODQuery* Q : {&quDetail, &quVrDetail})
    LookupText(*Q, "VendorName", &dm->taClient, "MCode", "MCode", "EName", 60);
  ppMaster.Name = QStringLiteral("ppStock");
  ppDetail.Name = QStringLiteral("ppViDetail");
  ppReturn.Name = QStringLiteral("ppVrDetail");
  ppDetail.SetMaster(&ppMaster, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  ppReturn.SetMaster(&ppMaster, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  Netting(QTY_AMT_NETS, "ppSummaryBand1BeforePrint");
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgStockVendorMPurchase::BuiltInLayout() {
  // Same positions as the vendor and stock report, with the vendor's code and name in place of the
  // item's, so the shared column list fits both pages.
  return NettedLayout({"DlgStockVendorMPurchase.Caption",
                       "STOCKCODE",
                       "EName",
                       {"rlStockCode", "rlStockName"},
                       {"rlVendorInvoice", "rlPurchaseReturn"},
                       {{"MCODE", "rlVendorCode", "MCODE", 4, 30, nullptr, false},
                        {"VendorName", "rlVendorName", "VendorName", 35, 90, nullptr, false},
                        {"TotalQty", "rlQuantity", "TotalQty", 126, 20, kQtyF, false},
                        {"Unit", nullptr, "Unit", 148, 14, nullptr, false},
                        {"NetAmount", "rlAmount", "NetAmount", 163, 40, kMoneyF, false}},
                       "rlIndividualTotalC",
                       {"rlVendorInvoiceTotalC", "rlPurchaseReturnTotalC", "rlNetTotalC"},
                       "ppSummaryBand1BeforePrint",
                       false,
                       veGroupStart,
                       false});
}

#undef QTY_AMT_NETS
