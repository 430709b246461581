/*
 * Runs four purchase order reports from one dialog class: orders by number, orders by vendor, and
 * outstanding orders by stock item or by vendor. The constructor uses the kind to choose the range
 * controls, the SQL, the line dataset and the calculated fields, and names the pipelines that the
 * layouts refer to by string. RunQueries binds the range and opens the data, and the calc handlers
 * then fill the amounts and the outstanding quantities. Each derived class supplies only its
 * BuiltInLayout, built from the shared helpers here. In three reports orders drive the printing,
 * with their lines in a sub-report; by stock, the lines drive it and look up their orders.
 */
#include "reports/po_lists.h"

#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/built_in_layout.h"
#include "trade/trade_data_module.h"

using namespace built_in;

namespace {

// The columns are placed by hand to fill this width: the amount column of the order lines starts
// at 170 and is 33 wide, so it ends at 203. A wider column means moving its neighbours, in the
// heads as well as in the cells.
constexpr double W = 203;  // Letter between the margins
// Negative money prints in brackets, so -1234.5 becomes (1,234.50), while a negative quantity
// keeps its minus sign.
const char* const kMoneyF = "#,0.00;(#,0.00)";
const char* const kQtyF = "#,0;-#,0";

// The field is not read from the table: its value is set in the dataset's OnCalcFields handler, so
// each name created here needs a handler that fills it.
void CalcFloat(TDataSet& D, const char* Name) { D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated); }

void Columns(TDBLookupCombo* From, TDBLookupCombo* To, TPoListDialog::TKind Kind) {
  // Only the by-number report selects on orders, so only there do the drop-downs get order
  // columns. The other kinds leave the lists as the range set-up made them.
  if (Kind == TPoListDialog::ByNo) {
    DropColumns({From, To}, {{"BillNo", 15, "Purchase Order No", "採購單號", "采购单号"},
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
  }
}

// The page header with the group's heads on the first line and the rows'
// under them.
TReportBand& Header(TReportSection& B, const char* TitleKey, std::initializer_list<TCol> First,
                    std::initializer_list<TCol> Second) {
  // The two rows of heads sit at 20 and 25 and the rule at 30, inside the band's height of 31. A
  // third row of heads would need both the rule and the height moved.
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 31;
  PurchasePageHeader(Head, QString::fromLatin1(TitleKey), W, false);
  Heads(Head, First, 20);
  Heads(Head, Second, 25);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 30, W);
  return Head;
}

// The lines of an order under it, as both full lists print them.
void OrderLines(TReportBand& Band, double Top, bool WithTitle) {
  // The sub-report is a nested report with its own bands, running on the PoItem pipeline. It
  // starts at Top so that the caller can leave room above it for the order's own row.
  auto* Sub = Put<TReportSubReport>(Band, QStringLiteral("ppSubReport1"), 0, Top, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QStringLiteral("PoItem");
  // One list gives both the heads and the cells, so the two stay aligned when a column is moved.
  // The by-number report prints its heads in the page header instead and repeats these positions
  // there, so a change here has to be made in that list too.
  const std::initializer_list<TCol> Lines = {
      {"STOCKCODE", "rlStockCode", "PoItem", "STOCKCODE", 6, 26},
      {"ENAME", "rlStockDescription", "PoItem", "ENAME", 33, 62},
      {"Qty", "rlQuantity", "PoItem", "Qty", 96, 16, kQtyF},
      {"Unit", nullptr, "PoItem", "Unit", 113, 10},
      {"ForUnitPrice", "rlUnitPrice", "PoItem", "ForUnitPrice", 124, 24, kMoneyF, true},
      {"FORITEMDISCAMT", "rlDiscount", "PoItem", "FORITEMDISCAMT", 149, 20, kMoneyF, true},
      {"Amount", "rlAmount", "PoItem", "Amount", 170, 33, kMoneyF, true},
  };
  // Heads are needed here when the page header is already taken up by the order columns, as in the
  // by-vendor list. They then print above the lines of each order.
  if (WithTitle) {
    TReportBand& T = S.AddBand(TBandKind::Title, QStringLiteral("ppTitleBand2"));
    T.Height = 5;
    Heads(T, Lines, 0.5);
  }
  TReportBand& D = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  D.Height = 4.5;
  Cells(D, Lines, 0);
}

// "Total Amount:" with the company's currency: the orders' local amounts.
void TotalAmount(TReportSection& B, const char* Pipe) {
  // The sum runs over AMTAFTERDISC, one of the calculated fields the constructor adds to quPo, so
  // it depends on quPoCalcFields having filled it for each order. It has no group name and
  // therefore covers the whole report.
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineSummary"), 0, 0.5, W);
  Caption(S, QStringLiteral("ppLabelTotalAmount"), QStringLiteral("rlTotalAmountC"), 110, 2, 50, TTextAlign::Right);
  Field(S, QStringLiteral("ppDBTextLocalCur"), QStringLiteral("Company"), QStringLiteral("CURCODE"), 161, 2, 9);
  Sum(S, QStringLiteral("ppDBCalcAmtAfterDisc"), QString::fromLatin1(Pipe), QStringLiteral("AMTAFTERDISC"), 171, 2, 32,
      QStringLiteral("#,0.00;-#,0.00"));
}

void GroupVendor(TReportSection& B, const char* Pipe) {
  // A group breaks whenever MCODE changes from one record to the next, so the query must sort by
  // MCode first. Otherwise one vendor would come up under several heads. Both vendor queries do
  // so.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupMCode"), QStringLiteral("MCODE"));
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextMCODE"), QString::fromLatin1(Pipe), QStringLiteral("MCODE"), 0, 0.5, 32)
      ->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextVendorName"), QStringLiteral("Vendor"), QStringLiteral("EName"), 33, 0.5,
        90);
  // Nothing is printed in the footer; it only leaves a gap before the next vendor.
  G.Footer().Height = 2;
}

}  // namespace

// ============================================================== base

TPoListDialog::TPoListDialog(const char* className, TKind Kind, QWidget* parent)
    : TPurchaseReportDialog(className, "po_lists", parent),
      dsPo(&quPo),
      dsPoItem(Kind == OpenByStock ? static_cast<TDataSet*>(&quPoItem) : static_cast<TDataSet*>(&taPoItem)),
      ppPo(QString::fromLatin1(Kind == ByNo || Kind == ByVendor ? "Po" : "PurchaseOrder"), &dsPo),
      ppPoItem(QStringLiteral("PoItem"), &dsPoItem),
      ppVendor(QStringLiteral("Vendor"), &Vnt().dsClientLookup),
      ppStock(QStringLiteral("Stock"), &dm->dsStock),
      ppCurrency(QStringLiteral("Currency"), &dm->dsCurrency),
      ppStaff(QStringLiteral("Staff"), &dm->dsStaff),
      ppJob(QStringLiteral("Job"), &dm->dsJob),
      kind_(Kind) {
  // The range controls set here supply :PrintFrom and :PrintTo, so the kind of code offered must
  // match the column tested in the SQL below: BillNo by number, StockCode for outstanding by
  // stock, and MCode for the two vendor reports.
  if (Kind == ByNo)
    AddCodeRange(&Vnt().taPo, QStringLiteral("BillNo"));
  else if (Kind == OpenByStock)
    StockRange();
  else
    VendorRange();
  Columns(wwDBLCFrom, wwDBLCTo, Kind);
  CopyOnEveryClose();
  AddDateRange();
  // The rows are indexed by the kind's value, so they must stay in the order of TKind. The stock
  // row has no fourth part, and its case below passes only the first three. The last row ends in
  // "and" because its case adds one more condition.
  static const char* const kPo[4][4] = {
      {"Select *", "from Po", "where BillNo between :PrintFrom and :PrintTo and",
       "BillDate between :FromDate and :ToDate"},
      {"Select *", "from Po", "where MCode between :PrintFrom and :PrintTo and",
       "BillDate between :FromDate and :ToDate"},
      {"Select *", "from Po", "where BillDate between :FromDate and :ToDate", nullptr},
      {"Select *", "from Po", "where MCode between :PrintFrom and :PrintTo and",
       "BillDate between :FromDate and :ToDate and"},
  };
  const char* const* Po = kPo[Kind];
  switch (Kind) {
    // The sort order follows the grouping of the layout: BillNo here, MCode first for the vendor
    // lists. Both BETWEEN tests include their end values, so an order dated on :ToDate is printed.
    case ByNo: SetUpQuery(quPo, "quPo", {Po[0], Po[1], Po[2], Po[3], "Order by BillNo, BillDate;"}); break;
    case ByVendor: SetUpQuery(quPo, "quPo", {Po[0], Po[1], Po[2], Po[3], "Order by MCode, BillNo, BillDate;"}); break;
    // The orders are limited by date alone, because the stock range applies to the lines. SqNo
    // comes first in the sort since the lines look up their order by that field.
    case OpenByStock: SetUpQuery(quPo, "quPo", {Po[0], Po[1], Po[2], "Order by SqNo, BillNo, BillDate;"}); break;
    case OpenByVendor:
      // An order qualifies as soon as one of its lines is not completed. With three lines of which
      // two are completed, the order is still selected, and the sub-report then shows all three.
      SetUpQuery(quPo, "quPo",
                 {Po[0], Po[1], Po[2], Po[3], "SqNo in (Select SqNo from PoItem where Completed<>True)",
                  "Order by MCode, BillNo, BillDate;"});
      break;
  }
  // These four belong to the order and are filled by quPoCalcFields. The layouts use them under
  // upper-case names such as FORBALANCE and AMTAFTERDISC.
  for (const char* F : {"AmtAfterDisc", "ForAmtAfterDisc", "Balance", "ForBalance"}) CalcFloat(quPo, F);
  quPo.OnCalcFields = [this](TDataSet* D) { quPoCalcFields(D); };
  // This must pick the same dataset that dsPoItem was given in the initializer list; otherwise the
  // calculated field would be added to a dataset the report does not read.
  TDataSet& Lines = Kind == OpenByStock ? static_cast<TDataSet&>(quPoItem) : static_cast<TDataSet&>(taPoItem);
  // By stock, the lines come from a query of their own, with the same date limits as the order
  // query, so that the order of each selected line is among those fetched. For the other kinds the
  // lines are a table tied to the current order through SqNo.
  if (Kind == OpenByStock)
    SetUpQuery(quPoItem, "quPoItem",
               {"Select *", "from POItem", "where (Completed <> True) and (StockCode between :PrintFrom and :PrintTo)",
                "and SqNo in (Select SqNo from Po where BillDate between :FromDate and :ToDate)",
                "Order by StockCode, BillNo;"});
  else
    SetUpTable(taPoItem, "taPoItem", "poitem", "SqNo", &dsPo, "SqNo");
  // The lists of all orders need the line's amount, the outstanding ones the quantity still to
  // come. PoItemCalcFields makes the same split by kind, so the two have to change together.
  CalcFloat(Lines, Kind == OpenByStock ? "OutstandingQty" : Kind == OpenByVendor ? "OutStandingQty" : "Amount");
  Lines.OnCalcFields = [this](TDataSet* D) { PoItemCalcFields(D); };

  // This is the component name. The name the layouts use, "Po" or "PurchaseOrder", was passed to
  // the pipeline's constructor, and the DataPipeline strings in BuiltInLayout must match that one.
  ppPo.Name = QString::fromLatin1(Kind == ByNo || Kind == ByVendor ? "ppPo" : "ppPurchaseOrder");
  ppPoItem.Name = QStringLiteral("ppPoItem");
  if (Kind == OpenByStock) {
    // The report runs on the open lines; each finds its order.
    LookupPipeline(ppPo, ppPo.Name.toLatin1().constData(), &ppPoItem, "SqNo", "SqNo");
  }
  // The vendor pipeline is set up by hand rather than through LookupPipeline, as it reads the
  // shared vendor lookup of the trade data module. The report is told not to open that source
  // itself, and not to skip when no vendor record is found.
  ppVendor.Name = QStringLiteral("ppVendor");
  ppVendor.OpenDataSource = false;
  ppVendor.SkipWhenNoRecords = false;
  // Stock is found from the line, but currency, staff and job are found from the order. By stock
  // this makes a chain: the line finds its order, and the order finds the rest.
  LookupPipeline(ppStock, "ppStock", &ppPoItem, "STOCKCODE", "STOCKCODE");
  LookupPipeline(ppCurrency, "ppCurrency", &ppPo, "CurCode", "CURCODE");
  LookupPipeline(ppStaff, "ppStaff", &ppPo, "Staff", "StaffCode");
  LookupPipeline(ppJob, "ppJob", &ppPo, "JobCode", "MCode");
  Pipelines({&ppPo, &ppPoItem, &ppVendor, &ppStock, &ppCurrency, &ppStaff, &ppJob});
}

// The discount arithmetic is shared with other code, so it is left to SetAmountsAfterDiscounts. It
// runs for each order record as the dataset calculates its fields.
void TPoListDialog::quPoCalcFields(TDataSet* D) { SetAmountsAfterDiscounts(D); }

// By number and by vendor, the line amount is worked out from quantity, unit price and item
// discount. For the outstanding reports it is quantity less shipped: 10 ordered and 4 shipped
// leaves 6, and 12 shipped gives -2, as the result is not cut off at zero.
void TPoListDialog::PoItemCalcFields(TDataSet* D) {
  const double Qty = Num(D, "Qty");
  if (kind_ == ByNo || kind_ == ByVendor)
    D->FieldByName(QStringLiteral("Amount"))->SetAsFloat(LineAmount(Qty, Num(D, "ForUnitPrice"), Num(D, "ItemDisc")));
  else
    D->FieldByName(QStringLiteral("OutstandingQty"))->SetAsFloat(Qty - Num(D, "ShipedQty"));
}

void TPoListDialog::SetDefaults() {
  // The from and to lists of this report read taPo, so it is put in BillNo order before the base
  // class sets its defaults.
  if (kind_ == ByNo) Vnt().taPo.SetIndexFieldNames(QStringLiteral("BillNo"));
  TPurchaseReportDialog::SetDefaults();
  // By stock the report is driven by the lines, so there is no order header to follow.
  if (kind_ != OpenByStock) FollowHeader(dsPo);
  // These are the shared tables of the company data module, most of them read by the lookup
  // pipelines set up in the constructor.
  for (TDataSet* T : std::initializer_list<TDataSet*>{&dm->taStock, &dm->taMethods, &dm->taCurrency, &dm->taStaff,
                                                      &dm->taJob})
    Hold(*T);
}

void TPoListDialog::RunQueries() {
  // The lines are the main data here, so they are opened first. When there are none, the order
  // query is not run at all, and MainQueryEmpty reports the empty result.
  if (kind_ == OpenByStock) {
    quPoItem.Close();
    Bind(quPoItem);
    quPoItem.Open();
    if (quPoItem.IsEmpty()) return;
  }
  // The query is closed before new values are bound, so that opening it again fetches the rows for
  // the current range and not those of the previous run.
  quPo.Close();
  Bind(quPo);
  quPo.Open();
}

// It must test the dataset that drives the report. By stock, orders may exist in the date range
// although no open line matches, and the report would still have nothing to print.
bool TPoListDialog::MainQueryEmpty() { return kind_ == OpenByStock ? quPoItem.IsEmpty() : quPo.IsEmpty(); }

void TPoListDialog::CloseQueries() {
  // The line table depends on the current order in quPo, so it is closed before its master. All
  // three are closed whatever the kind, so no branch is needed.
  taPoItem.Close();
  quPoItem.Close();
  quPo.Close();
}

void TPoListDialog::AfterLoadFormat() {
  // Only by stock is the order pipeline itself a lookup, with a link from the line. In the other
  // kinds it is the master and has no such link to adjust.
  if (kind_ == OpenByStock) CaseSensitiveFirstLink(ppPo);
  for (TReportPipeline* P : {&ppCurrency, &ppStaff, &ppStock, &ppJob}) CaseSensitiveFirstLink(*P);
}

void TPoListDialog::CloseTables() {
  // The report's own datasets are closed first, before the base class closes the tables it looks
  // after.
  CloseQueries();
  TPurchaseReportDialog::CloseTables();
}

// ========================================================= by number

TDlgPOListByNo::TDlgPOListByNo(QWidget* parent) : TPoListDialog("TDlgPOListByNo", ByNo, parent) {
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgPOListByNo::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("Letter"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Po");
  Header(B, "DlgPOListByNo.Caption",
         {{"BillNo", "rlPoNo", "", nullptr, 0, 28},
          {"BillDate", "rlDate", "", nullptr, 29, 20},
          {"MCode", "rlVendorCode", "", nullptr, 50, 25},
          {"VendorName", "rlVendorName", "", nullptr, 76, 80}},
         {{"STOCKCODE", "rlStockCode", "", nullptr, 6, 26},
          {"ENAME", "rlStockDescription", "", nullptr, 33, 62},
          {"Qty", "rlQuantity", "", nullptr, 96, 16, ""},
          {"ForUnitPrice", "rlUnitPrice", "", nullptr, 124, 24, ""},
          {"Disc", "rlDiscount", "", nullptr, 149, 20, ""},
          {"Amount", "rlAmount", "", nullptr, 170, 33, ""}});
  // Each order forms a group: the group header prints its number, date and vendor, the detail band
  // its lines, and the group footer its figures and terms. KeepTogether asks for the whole group
  // to be moved to a new page when it does not fit on the current one.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupBillNo"), QStringLiteral("BILLNO"));
  G.KeepTogether = true;
  Cells(G.Header(),
        {{"BILLNO", nullptr, "Po", "BILLNO", 0, 28},
         {"BILLDATE", nullptr, "Po", "BILLDATE", 29, 20},
         {"MCODE", nullptr, "Po", "MCODE", 50, 25},
         {"VendorName", nullptr, "Vendor", "EName", 76, 80}},
        0.5);
  G.Header().Height = 6;
  // Cells has already created the field, naming it "ppDBText" plus the first entry of its column.
  // The lookup must therefore come after that call, and renaming the column entry means changing
  // this string too.
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextBILLDATE")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  // The order's figures in its own currency on the right, its terms on the
  // left.
  TReportBand& GF = G.Footer();
  // Six figures at steps of 5 start at 1 and the last one at 26, ending near 31, so 33 holds them.
  // A seventh would need a taller band.
  GF.Height = 33;
  Rule(GF, QStringLiteral("ppLineOrder"), 130, 0.5, 73);
  const std::pair<const char*, const char*> Figures[] = {
      {"rlTotalAmountC", "FORITEMTOTAL"}, {"rlFreightChargesC", "FORDELIVERYCOST"}, {"rlOthersChargesC", "FORSUBCHARGE"},
      {"rlTotalDisc1C", "FORDISCAMT1"},   {"rlTotalDisc2C", "FORDISCAMT2"},         {"rlBalanceC", "FORBALANCE"},
  };
  double Top = 1;
  for (const auto& [Key, Name] : Figures) {
    Caption(GF, QStringLiteral("ppLabel") + QLatin1String(Name), QString::fromLatin1(Key), 120, Top, 40,
            TTextAlign::Right);
    // The currency code is repeated beside each figure, so the figure's name is added to keep the
    // component names unique within the layout.
    Field(GF, QStringLiteral("ppDBTextCur") + QLatin1String(Name), QStringLiteral("Po"), QStringLiteral("CURCODE"), 161,
          Top, 9);
    Amount(GF, QStringLiteral("ppDBText") + QLatin1String(Name), QStringLiteral("Po"), QString::fromLatin1(Name), 171,
           Top, 32);
    Top += 5;
  }
  // A null field name marks the "prepared by" row, which is filled from two fields instead of one.
  const std::pair<const char*, const char*> Terms[] = {{"rlPaymentTermsC", "Terms"},
                                                        {"rlPaymentMethodsC", "Methods"},
                                                        {"rlPreparedByC", nullptr},
                                                        {"rlShipViaC", "ShipVia"},
                                                        {"rlDeliveryDateC", "ShipDate"}};
  Caption(GF, QStringLiteral("ppLabelCurrencyOf"), QStringLiteral("rlCurrencyC"), 0, 1, 30);
  Field(GF, QStringLiteral("ppDBTextCURCODE"), QStringLiteral("Po"), QStringLiteral("CURCODE"), 31, 1, 10);
  Caption(GF, QStringLiteral("ppLabelRate"), QStringLiteral("rlRateC"), 42, 1, 12);
  Field(GF, QStringLiteral("ppDBTextCURRATE"), QStringLiteral("Po"), QStringLiteral("CURRATE"), 55, 1, 20, kExchange);
  // The currency and rate take the row at 1, so the five terms start one step lower and end at 26,
  // level with the last figure on the right.
  Top = 6;
  for (const auto& [Key, Name] : Terms) {
    Caption(GF, QStringLiteral("ppLabel") + QLatin1String(Key), QString::fromLatin1(Key), 0, Top, 30);
    if (Name != nullptr) {
      // Only the ship date gets a display format; the other terms pass an empty string.
      Field(GF, QStringLiteral("ppDBText") + QLatin1String(Name), QStringLiteral("Po"), QString::fromLatin1(Name), 31,
            Top, 70, QLatin1String(Name) == u"ShipDate" ? QStringLiteral("yyyy-mm-dd") : QString());
    } else {
      // The name comes from the staff lookup and the code from the order itself, so the code does
      // not depend on the lookup finding a record.
      Field(GF, QStringLiteral("ppDBTextStaffName"), QStringLiteral("Staff"), QStringLiteral("EName"), 31, Top, 50);
      Field(GF, QStringLiteral("ppDBTextSTAFF"), QStringLiteral("Po"), QStringLiteral("STAFF"), 82, Top, 25);
    }
    Top += 5;
  }
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  // No heads are asked for, because the second row of the page header already names these columns.
  OrderLines(D, 0, false);
  TotalAmount(B, "Po");
  PurchasePageFooter(B, W);
  return L;
}

// ========================================================= by vendor

TDlgPOListByVendor::TDlgPOListByVendor(QWidget* parent) : TPoListDialog("TDlgPOListByVendor", ByVendor, parent) {
  TranslateControls();
}

namespace {

// One row per order, as the two vendor lists print it.
void OrderRow(TReportBand& D, const char* Pipe, bool WithStaff) {
  // The pipeline is passed in because the same orders are called "Po" in the full list and
  // "PurchaseOrder" in the outstanding one.
  const QString P = QString::fromLatin1(Pipe);
  Field(D, QStringLiteral("ppDBTextBILLNO"), P, QStringLiteral("BILLNO"), 4, 0.5, 26);
  Field(D, QStringLiteral("ppDBTextBILLDATE"), P, QStringLiteral("BILLDATE"), 31, 0.5, 18, QStringLiteral("yyyy-mm-dd"));
  Field(D, QStringLiteral("ppDBTextShipDate"), P, QStringLiteral("ShipDate"), 50, 0.5, 18, QStringLiteral("yyyy-mm-dd"));
  // Without the staff code its place from 69 to 87 stays blank. The other columns do not move, so
  // both page headers can use the same positions.
  if (WithStaff) Field(D, QStringLiteral("ppDBTextSTAFF"), P, QStringLiteral("STAFF"), 69, 0.5, 18);
  Field(D, QStringLiteral("ppDBTextCURCODE"), P, QStringLiteral("CURCODE"), 88, 0.5, 9);
  Amount(D, QStringLiteral("ppDBTextCURRATE"), P, QStringLiteral("CURRATE"), 96, 0.5, 14,
         QStringLiteral("#,0.0000;(#,0.0000)"));
  Amount(D, QStringLiteral("ppDBTextFORITEMTOTAL"), P, QStringLiteral("FORITEMTOTAL"), 111, 0.5, 24);
  Amount(D, QStringLiteral("ppDBTextFORDISCAMT1"), P, QStringLiteral("FORDISCAMT1"), 136, 0.5, 20);
  Amount(D, QStringLiteral("ppDBTextFORDISCAMT2"), P, QStringLiteral("FORDISCAMT2"), 157, 0.5, 20);
  Amount(D, QStringLiteral("ppDBTextFORBALANCE"), P, QStringLiteral("FORBALANCE"), 178, 0.5, 25);
}

}  // namespace

std::unique_ptr<TReportLayout> TDlgPOListByVendor::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("Letter"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Po");
  Header(B, "DlgPOListByVendor.Caption",
         {{"VendorCode", "rlVendorCode", "", nullptr, 0, 32}, {"VendorName", "rlVendorName", "", nullptr, 33, 90}},
         {{"BillNo", "rlPoNo", "", nullptr, 4, 26},
          {"BillDate", "rlDate", "", nullptr, 31, 18},
          {"ShipDate", "rlShipDate", "", nullptr, 50, 18},
          {"Staff", "rlPreparedBy", "", nullptr, 69, 18},
          {"CurCode", "rlCurrency", "", nullptr, 88, 20},
          {"ForItemTotal", "rlTotalAmt", "", nullptr, 111, 24, ""},
          {"Disc1", "rlDisc1", "", nullptr, 136, 20, ""},
          {"Disc2", "rlDisc2", "", nullptr, 157, 20, ""},
          {"Net", "rlNetAmount", "", nullptr, 178, 25, ""}});
  GroupVendor(B, "Po");
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  // The order row takes the top of the band and the sub-report starts at 5.5 with a height of 5,
  // ending at 10.5, just inside the 11.
  D.Height = 11;
  OrderRow(D, "Po", true);
  OrderLines(D, 5.5, true);
  TotalAmount(B, "Po");
  PurchasePageFooter(B, W);
  return L;
}

// ================================================ outstanding by stock

TDlgOPOListByStock::TDlgOPOListByStock(QWidget* parent)
    : TPoListDialog("TDlgOPOListByStock", OpenByStock, parent) {
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgOPOListByStock::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("Letter"));
  TReportSection& B = L->Body();
  // The report steps through the lines, not the orders, so an order with two open items in the
  // range appears once under each item.
  B.DataPipeline = QStringLiteral("PoItem");
  const char* I = "PoItem";
  const char* O = "PurchaseOrder";
  // The order columns name the PurchaseOrder pipeline, which is positioned through SqNo for each
  // line, while the quantities come from the line. The list serves for both the page header and
  // the detail cells.
  const std::initializer_list<TCol> Cols = {
      {"BILLNO", "rlPoNo", I, "BILLNO", 4, 26},
      {"BILLDATE", "rlDate", O, "BILLDATE", 31, 18},
      {"ShipDate", "rlShipDate", O, "ShipDate", 50, 18},
      {"MCODE", "rlVendor", O, "MCODE", 69, 22},
      {"STAFF", "rlStaff", O, "STAFF", 92, 18},
      {"Qty", "rlOrderQty", I, "Qty", 111, 22, kQtyF},
      {"ShipedQty", "rlShipedQty", I, "ShipedQty", 134, 22, kQtyF},
      {"OutstandingQty", "rlOutstandingQty", I, "OutstandingQty", 157, 28, kQtyF},
      {"Unit", nullptr, I, "Unit", 187, 16},
  };
  Header(B, "DlgOPOListByStock.Caption",
         {{"StockCode", "rlStockCode", "", nullptr, 0, 32}, {"StockName", "rlStockNamePlain", "", nullptr, 33, 90}},
         Cols);
  // This relies on quPoItem being sorted by StockCode, so that all lines of an item come together
  // and its sub-total is printed once.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupStockCode"), QStringLiteral("STOCKCODE"));
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextStockCode"), QString::fromLatin1(I), QStringLiteral("STOCKCODE"), 0, 0.5, 32)
      ->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextStockName"), QStringLiteral("Stock"), QStringLiteral("EName"), 33, 0.5, 90);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Cells(D, Cols, 0.5);
  // Both dates are created by Cells just above, so their format can only be set from here on. The
  // names are built from the first entry of each column.
  for (const char* Date : {"ppDBTextBILLDATE", "ppDBTextShipDate"})
    static_cast<TReportDBText*>(L->FindComponent(QString::fromLatin1(Date)))->DisplayFormat =
        QStringLiteral("yyyy-mm-dd");
  // The left positions, and the widths of 22 and 28 used in the loop, repeat those of Cols, which
  // keeps the totals under their columns.
  const std::pair<const char*, double> Sums[] = {{"Qty", 111}, {"ShipedQty", 134}, {"OutstandingQty", 157}};
  TReportBand& GF = G.Footer();
  GF.Height = 7;
  Caption(GF, QStringLiteral("ppLabelSubTotal"), QStringLiteral("rlSubTotalC"), 75, 1.5, 30);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineSummary"), 0, 0.5, W);
  Caption(S, QStringLiteral("ppLabelTotalQty"), QStringLiteral("rlTotalQuantityC"), 75, 2, 30);
  for (const auto& [Name, Left] : Sums) {
    // Comparing with a string_view compares the text. A plain == between two char pointers would
    // compare addresses instead.
    Rule(GF, QStringLiteral("ppLineSub") + QLatin1String(Name), Left, 0.5, Name == std::string_view("OutstandingQty") ? 28 : 22);
    // Naming the group makes this sum start again for each stock code; the one in the summary band
    // names none and runs through to the end of the report.
    Sum(GF, QStringLiteral("ppDBCalcSub") + QLatin1String(Name), QString::fromLatin1(I), QString::fromLatin1(Name), Left,
        1.5, Name == std::string_view("OutstandingQty") ? 28 : 22, QString::fromLatin1(kQtyF),
        QStringLiteral("ppGroupStockCode"));
    Sum(S, QStringLiteral("ppDBCalcTotal") + QLatin1String(Name), QString::fromLatin1(I), QString::fromLatin1(Name),
        Left, 2, Name == std::string_view("OutstandingQty") ? 28 : 22, QString::fromLatin1(kQtyF));
  }
  PurchasePageFooter(B, W);
  return L;
}

// =============================================== outstanding by vendor

TDlgOPOListByVendor::TDlgOPOListByVendor(QWidget* parent)
    : TPoListDialog("TDlgOPOListByVendor", OpenByVendor, parent) {
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgOPOListByVendor::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("Letter"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("PurchaseOrder");
  Header(B, "DlgOPOListByVendor.Caption",
         {{"VendorCode", "rlVendorCode", "", nullptr, 0, 32}, {"VendorName", "rlVendorName", "", nullptr, 33, 90}},
         {{"BillNo", "rlPoNo", "", nullptr, 4, 26},
          {"BillDate", "rlDate", "", nullptr, 31, 18},
          {"ShipDate", "rlShipDate", "", nullptr, 50, 18},
          {"CurCode", "rlCurrency", "", nullptr, 88, 20},
          {"ForItemTotal", "rlTotalAmount", "", nullptr, 111, 24, ""},
          {"Disc1", "rlTotalDisc1", "", nullptr, 136, 20, ""},
          {"Disc2", "rlTotalDisc2", "", nullptr, 157, 20, ""},
          {"Net", "rlNetAmount", "", nullptr, 178, 25, ""}});
  GroupVendor(B, "PurchaseOrder");
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 11;
  // The staff code is left out, and the page header above has no head for it either.
  OrderRow(D, "PurchaseOrder", false);
  // Every line of the order, completed ones too, with what is still to come.
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 5.5, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QStringLiteral("PoItem");
  const char* I = "PoItem";
  // The positions differ from those in OrderLines because shipped and outstanding quantities take
  // the place of price, discount and amount. Heads and cells again share the list.
  const std::initializer_list<TCol> Lines = {
      {"STOCKCODE", "rlStockCode", I, "STOCKCODE", 6, 26},
      {"ENAME", "rlStockDescription", I, "ENAME", 33, 70},
      {"Qty", "rlOrderQuantity", I, "Qty", 104, 24, kQtyF},
      {"ShipedQty", "rlShipedQty", I, "ShipedQty", 129, 24, kQtyF},
      {"OutStandingQty", "rlOutstandingQty", I, "OutStandingQty", 154, 28, kQtyF},
      {"Unit", nullptr, I, "Unit", 184, 19},
  };
  // The sub-report holds the lines of one order, so grouping by BILLNO gives a single group whose
  // header carries the heads and whose footer carries the order's totals.
  TReportGroup& G = S.AddGroup(QStringLiteral("ppGroupLineBillNo"), QStringLiteral("BILLNO"));
  G.Header().Height = 5;
  Heads(G.Header(), Lines, 0.5);
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Lines, 0);
  TReportBand& GF = G.Footer();
  GF.Height = 6;
  const std::pair<const char*, double> Sums[] = {{"Qty", 104}, {"ShipedQty", 129}, {"OutStandingQty", 154}};
  for (const auto& [Name, Left] : Sums) {
    Rule(GF, QStringLiteral("ppLineOrder") + QLatin1String(Name), Left, 0.5, 24);
    // The sums are tied to the line group, so each order starts from zero. With lines of 10 and 5
    // ordered and 4 and 5 shipped, the footer shows 15, 9 and 6.
    Sum(GF, QStringLiteral("ppDBCalcOrder") + QLatin1String(Name), QString::fromLatin1(I), QString::fromLatin1(Name),
        Left, 1, 24, QString::fromLatin1(kQtyF), QStringLiteral("ppGroupLineBillNo"));
  }
  PurchasePageFooter(B, W);
  return L;
}
