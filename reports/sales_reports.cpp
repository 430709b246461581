/*
 * Builds, runs and lays out four sales reports: monthly sales and returns per stock item, sales
 * memos per salesman, and stock rankings by amount and by quantity. Each dialog's constructor
 * wires its queries, calculated fields and pipelines, RunQueries binds the chosen code and date
 * range, and BuiltInLayout places the components that read those pipelines. In the monthly report,
 * layout variables, sub-report sums and handlers find each other by component name, so a name
 * changed in one place must change in the others. Grouped reports also need their rows sorted by
 * the group field, which the queries' order clauses provide.
 */
#include "reports/sales_reports.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <string_view>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/built_in_layout.h"
#include "printing/till_report_rules.h"

using namespace built_in;

// ============================================================== rules

TSalesLineFigures SalesLineFigures(double UnitPrice, double Qty, double ItemDisc, double DiscRate1, double DiscRate2,
                                   double TotalCost) {
  TSalesLineFigures F;
  const double Gross = UnitPrice * Qty;
  // The three rates are percentages applied one after another, not added. With price 100, quantity
  // 2 and rates 10, 5 and 0, Gross is 200, the kept part is 0.9 * 0.95 * 1 = 0.855, so the
  // discount is 29 and Amt is 171, where adding the rates would give 30 and 170.
  F.DiscountAmount = Gross * (1 - (1 - ItemDisc / 100) * (1 - DiscRate1 / 100) * (1 - DiscRate2 / 100));
  F.Amt = Gross - F.DiscountAmount;
  F.GP = F.Amt - TotalCost;
  // A line with no amount left, such as one discounted by 100, has no rate, and the test keeps the
  // division below from running on zero. Otherwise an Amt of 171 with a cost of 120 gives a GP of
  // 51 and a rate of about 29.82. Callers must look at HasRate before using GPRate.
  F.HasRate = F.Amt != 0;
  if (F.HasRate) F.GPRate = F.GP / F.Amt * 100;
  return F;
}

// Gives one row per stock code with TotalQty and TotalAmount, whichever order is asked for, so
// both rankings can share one layout. The quantity text multiplies each row by Signal*-1, so a row
// with Signal -1 adds and one with Signal 1 subtracts, while the amount text sums the stored
// figures without Signal. The four parameter names must stay those that
// TStockRankingDialog::RunQueries binds.
QString StockRankingSql(bool ByQuantity, bool Descending) {
  // Fixed texts only: no user text enters the statement, the ranges go in
  // as parameters.
  const char* Head =
      ByQuantity ? "select StockCode, Sum(Qty*Signal*-1) as TotalQty, Sum(NetAmt*Signal*-1) as TotalAmount  from "
                   "StockJnl where StockCode between :PrintFrom and :PrintTo  and JnlDate between :FromDate and "
                   ":ToDate and Reason="
                 : "select StockCode, Sum(Qty) as TotalQty, Sum(NetAmt) as TotalAmount  from StockJnl where "
                   "StockCode between :PrintFrom and :PrintTo  and JnlDate between :FromDate and :ToDate and Reason=";
  // The box chooses the order only: both orders rank the till memos. The
  // engine reads a number after ORDER BY as a constant, so the ranked
  // column is named.
  const char* Tail = ByQuantity ? (Descending ? " Group by StockCode Order by TotalQty Desc;"
                                              : " Group by StockCode Order by TotalQty;")
                                : (Descending ? " Group by StockCode Order by TotalAmount Desc;"
                                              : " Group by StockCode Order by TotalAmount;");
  // Head ends at "Reason=" and Tail starts with a space, so the quoted reason fits between them
  // without further spacing.
  return QString::fromLatin1(Head) + QStringLiteral("'CM'") + QString::fromLatin1(Tail);
}

namespace {

// Usable widths that the column positions are worked out against: the last column of the monthly
// report ends at 175 + 22 = 197, and that of the salesman report at 171 + 32 = 203. Changing one
// means moving the columns too.
constexpr double kA4 = 197;
constexpr double kLetter = 203;

void SetNum(TDataSet* D, const char* Name, double Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value);
}

// A field made here has no column in the SQL behind it, so the query's OnCalcFields handler has to
// fill it for each record.
void CalcFloat(TDataSet& D, const char* Name) { D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated); }

// Company, title, "Print Range:" with the range label, and the company's
// currency on the range's line.
void Letterhead(TReportBand& Band, const QString& TitleKey, double Width) {
  TillPageHeader(Band, TitleKey, Width);
  for (const auto& C : Band.Components())
    if (C->Name == u"ppLabelRange") C->Name = QStringLiteral("ppLabelPrintRange");
  // Placed from the right edge so that it suits both papers. With a width of 197 the caption runs
  // from 152 to 174 and the code from 175 to 197.
  Caption(Band, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrencyC"), Width - 45, 14, 22);
  Field(Band, QStringLiteral("ppDBTextCurrency"), QStringLiteral("Company"), QStringLiteral("CURCODE"), Width - 22, 14,
        22);
}

void Footer(TReportSection& Body) {
  TReportBand& PF = Body.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
}

void StockColumns(TDBLookupCombo* From, TDBLookupCombo* To) {
  DropColumns({From, To}, {{"StockCode", 15, "Stock Code", "存貨編號", "存货编号"},
                           {"EName", 30, "Stock Name", "存貨名稱", "存货名称"}});
}

// Finds the labels by their present object names, so it must run after the code range has been
// added to the panel. A label that isn't found is passed over without an error.
void RenameRangeCaptions(QWidget* Panel, const char* From, const char* To) {
  for (const auto& [Old, New] : {std::pair{"lblFrom", From}, {"lblTo", To}})
    if (auto* L = Panel->findChild<QLabel*>(QString::fromLatin1(Old))) L->setObjectName(QString::fromLatin1(New));
}

// The sums of one sub-report's columns, named by a prefix.
constexpr const char* kSumColumns[] = {"Qty", "Disc", "Amt", "GP"};

}  // namespace

// ================================================== stock monthly sales

TDlgStockMonthlySales::TDlgStockMonthlySales(QWidget* parent)
    : TStockReportDialog("TDlgStockMonthlySales", "sales_reports", parent),
      dsStock(&quStock),
      dsDetail(&quDetail),
      dsSr(&quSr),
      ppStock(QStringLiteral("Stock"), &dsStock),
      ppInvDetail(QStringLiteral("InvDetail"), &dsDetail),
      ppSrDetail(QStringLiteral("SrDetail"), &dsSr) {
  OwnPaper = true;
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  RenameRangeCaptions(Panel, "lblFromStockCode", "lblToStockCode");
  AddDateRange();
  // Picks the items to report: those with at least one SI or SR line in the range. An item whose
  // journal lines all have other reasons doesn't appear. The sort by StockCode serves both the
  // item group and the link to the two line queries.
  SetUpQuery(quStock, "quStock",
             {"Select *", "from Stock", "where StockCode in (select Distinct StockCode from StockJnl",
              "where (StockCode between :PrintFrom and :PrintTo)", "and (JnlDate between :FromDate and :ToDate) and",
              "(Reason='SI' or Reason='SR') )", "Order by StockCode;"});
  // Sales and returns use the same statement apart from the Reason condition. The aliases are the
  // field names that SalesLineCalcFields reads, and TotalCost is already the cost for the whole
  // quantity, so it must not be multiplied by Qty again.
  const auto Lines = [this](TVODQuery& Query, const char* Name, const char* Reason) {
    SetUpQuery(Query, Name,
               {"select JnlDate as Billdate, BillNo, TotalDiscRate1 as DiscRate1, TotalDiscRate2 as DiscRate2, "
                "StockCode,",
                "UnitPrice, Unit, Qty, CostPrice*Qty as TotalCost, ItemDiscRate as ItemDisc", "from StockJnl",
                "where StockCode between :PrintFrom and :PrintTo", "and JnlDate between :FromDate and :ToDate", Reason,
                "order by StockCode, JnlDate;"});
  };
  Lines(quDetail, "quDetail", "and Reason='SI'");
  Lines(quSr, "quSr", "and Reason='SR'");
  SetUpTable(taUnpayInv, "taUnpayInv", "InvUnpay", "BillNo", nullptr, "");
  // Both queries get the same calculated fields, which lets one routine fill them and one column
  // list lay them out.
  for (TVODQuery* Q : {&quDetail, &quSr}) {
    for (const char* F : {"DiscountAmount", "Amt", "GP", "GPRate"}) CalcFloat(*Q, F);
    // The open bill's salesman, read once per bill for the run: a lookup
    // field would search the open bills again at every read of a line.
    Q->CreateField<TStringField>(QStringLiteral("Salesman"), fkCalculated, 20);
  }
  quDetail.OnCalcFields = [this](TDataSet* D) { quDetailCalcFields(D); };
  quSr.OnCalcFields = [this](TDataSet* D) { quSrCalcFields(D); };

  ppStock.Name = QStringLiteral("ppStock");
  ppInvDetail.Name = QStringLiteral("ppInvDetail");
  // Ties the sales lines to the current item, so the sub-report prints that item's lines alone.
  // The returns are tied in the same way below.
  ppInvDetail.SetMaster(&ppStock, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  ppSrDetail.Name = QStringLiteral("ppSrDetail");
  ppSrDetail.SetMaster(&ppStock, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  // An item is reported when it has either kind of line.
  ppInvDetail.SkipWhenNoRecords = false;
  ppSrDetail.SkipWhenNoRecords = false;
  Pipelines({&ppStock, &ppInvDetail, &ppSrDetail});

  // Serves as the reset handler of all sixteen variables. It stores a floating-point zero, which
  // gives the adding handlers a number to start from.
  const auto Zero = [](TReportVariable*, Variant& V) { V = Variant(0.0); };
  struct Row {
    const char* Sub;      // item: sales less returns
    const char* Sales;    // report: sales
    const char* Returns;  // report: returns
    const char* Net;      // report: net
    // Ending of the names of the two sub-report sums: "Qty" stands for ppDBCalcInvQty and
    // ppDBCalcSrQty.
    const char* Column;
  };
  // The spellings are uneven (varTotalGP but varSrTotalGp) and have to match the layout's names
  // exactly. A name that matches nothing raises no error here; Var would read it as 0.
  static constexpr Row kRows[] = {
      {"varSubTotalQty", "varTotalTotalQty", "varSrTotalTotalQty", "varTotalQty", "Qty"},
      {"varSubTotalAmt", "varTotalAmount", "varSrTotalAmount", "varTotalAmt", "Amt"},
      {"varSubTotalGp", "varTotalGP", "varSrTotalGp", "varNetTotalGp", "GP"},
      {"varSubTotalDisc", "varTotalSalesDisc", "varSrTotalDisc", "varNetTotalDisc", "Disc"},
  };
  for (const Row& R : kRows) {
    const QString Inv = QStringLiteral("ppDBCalcInv") + QLatin1String(R.Column);
    const QString Sr = QStringLiteral("ppDBCalcSr") + QLatin1String(R.Column);
    for (const char* Name : {R.Sub, R.Sales, R.Returns, R.Net})
      ppReport1.RegisterVariableHandler(QLatin1String(Name) + QStringLiteral("Reset"), Zero);
    // The item's net is set afresh from the two sums, not added to. With 10 sold and 3 returned
    // the variable becomes 7, even if the handler runs twice for the same item.
    ppReport1.RegisterVariableHandler(QLatin1String(R.Sub) + QStringLiteral("Calc"),
                                      [this, Inv, Sr](TReportVariable*, Variant& V) {
                                        V = Variant(SubSum(Inv.toLatin1().constData()) -
                                                    SubSum(Sr.toLatin1().constData()));
                                      });
    // V comes in with the total so far and the item's sum is added to it: items of 10 and 4 give
    // 14. It therefore has to run once per item, which the layout arranges by calculating just
    // before the item group's footer.
    ppReport1.RegisterVariableHandler(QLatin1String(R.Sales) + QStringLiteral("Calc"),
                                      [this, Inv](TReportVariable*, Variant& V) {
                                        V = Variant(V.AsDouble() + SubSum(Inv.toLatin1().constData()));
                                      });
    // Returns are gathered as their own positive total and are subtracted only in
    // ppSummaryBand1BeforePrint. The net variables get a reset handler but no Calc handler for
    // that reason.
    ppReport1.RegisterVariableHandler(QLatin1String(R.Returns) + QStringLiteral("Calc"),
                                      [this, Sr](TReportVariable*, Variant& V) {
                                        V = Variant(V.AsDouble() + SubSum(Sr.toLatin1().constData()));
                                      });
  }
  // The layout refers to its band handlers by these texts, so the text here and the one given to
  // BeforeGenerate or BeforePrint must be the same.
  ppReport1.RegisterHandler(QStringLiteral("ppGroupHeaderBand1BeforeGenerate"),
                            [this](TReportBand* B) { ppGroupHeaderBand1BeforeGenerate(B); });
  ppReport1.RegisterHandler(QStringLiteral("ppSummaryBand1BeforePrint"),
                            [this](TReportBand* B) { ppSummaryBand1BeforePrint(B); });
  TranslateControls();
}

// Gives 0 when the layout in use has no such variable, so a layout that leaves out a total still
// prints.
double TDlgStockMonthlySales::Var(const char* Name) const {
  auto* V = ppReport1.Find<TReportVariable>(QString::fromLatin1(Name));
  return V != nullptr ? V->AsDouble() : 0.0;
}

// Does nothing when the layout has no variable of this name, matching the zero that Var gives.
void TDlgStockMonthlySales::SetVar(const char* Name, double Value) {
  if (auto* V = ppReport1.Find<TReportVariable>(QString::fromLatin1(Name))) V->SetValue(Variant(Value));
}

// Reads the value a sub-report sum holds at this moment. It is the item's figure only after that
// item's sub-reports have run, hence its use from handlers timed before the group footer.
double TDlgStockMonthlySales::SubSum(const char* Name) const {
  auto* C = ppReport1.Find<TReportDBCalc>(QString::fromLatin1(Name));
  return C != nullptr ? C->Value : 0.0;
}

namespace {

// Works for either line query, since both supply the six input fields under the same names.
// Returns are worked out like sales, and the subtraction comes later in the totals.
void SalesLineCalcFields(TDataSet* D) {
  const TSalesLineFigures F = SalesLineFigures(Num(D, "UnitPrice"), Num(D, "Qty"), Num(D, "ItemDisc"),
                                               Num(D, "DiscRate1"), Num(D, "DiscRate2"), Num(D, "TotalCost"));
  SetNum(D, "DiscountAmount", F.DiscountAmount);
  SetNum(D, "Amt", F.Amt);
  SetNum(D, "GP", F.GP);
  // A line without an amount gets an empty rate and not 0, so that it can't be read as a sale made
  // at exactly no profit.
  TField* Rate = D->FieldByName(QStringLiteral("GPRate"));
  if (F.HasRate)
    Rate->SetAsFloat(F.GPRate);
  else
    Rate->Clear();
}

}  // namespace

void TDlgStockMonthlySales::quDetailCalcFields(TDataSet* D) {
  SetSalesman(D);
  SalesLineCalcFields(D);
}

void TDlgStockMonthlySales::quSrCalcFields(TDataSet* D) {
  SetSalesman(D);
  SalesLineCalcFields(D);
}

// Fills Salesman from the bill's record in the open bills, going through SalesmanOfBill so that
// each bill is searched for once in a run. A bill with twelve lines costs one lookup and eleven
// map reads, and further passes over the lines cost none.
void TDlgStockMonthlySales::SetSalesman(TDataSet* D) {
  // Reads as empty while the open bills are closed, as a lookup does.
  TField* Bill = D->FieldByName(QStringLiteral("BillNo"));
  if (!taUnpayInv.Active() || Bill->IsNull()) return;
  const std::u16string Key = Bill->AsVariant().AsString();
  auto It = SalesmanOfBill.find(Key);
  // The result is kept even when the lookup finds nothing, so bills that are no longer open aren't
  // searched for again on every line.
  if (It == SalesmanOfBill.end())
    It = SalesmanOfBill
             .emplace(Key, taUnpayInv.Lookup(QStringLiteral("BillNo"), Bill->AsVariant(), QStringLiteral("Salesman")))
             .first;
  // Without a salesman the field is left unset instead of being given an empty text.
  if (!It->second.IsNullOrEmpty()) D->FieldByName(QStringLiteral("Salesman"))->SetAsVariant(It->second);
}

// Clears the four item nets as a new item starts, so that no figure of the item before can carry
// over into its footer.
void TDlgStockMonthlySales::ppGroupHeaderBand1BeforeGenerate(TReportBand*) {
  for (const char* Name : {"varSubTotalQty", "varSubTotalAmt", "varSubTotalGp", "varSubTotalDisc"}) SetVar(Name, 0);
}

// Fills the net row from the two rows above it, for example 1000 of sales less 150 of returns
// gives 850. It has to wait until the summary, when every item's footer has added its share to the
// totals.
void TDlgStockMonthlySales::ppSummaryBand1BeforePrint(TReportBand*) {
  SetVar("varTotalQty", Var("varTotalTotalQty") - Var("varSrTotalTotalQty"));
  SetVar("varTotalAmt", Var("varTotalAmount") - Var("varSrTotalAmount"));
  SetVar("varNetTotalGp", Var("varTotalGP") - Var("varSrTotalGp"));
  SetVar("varNetTotalDisc", Var("varTotalSalesDisc") - Var("varSrTotalDisc"));
}

void TDlgStockMonthlySales::RunQueries() {
  quStock.Close();
  // All three queries take the same four values, so the item list and its lines cover the same
  // range.
  for (TVODQuery* Q : {&quStock, &quDetail, &quSr}) {
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
  }
  quStock.Open();
  // With no items there is nothing to print, so the open bills and the line queries are left
  // unopened.
  if (quStock.IsEmpty()) return;
  // The salesman look-up reads the open bills while the report runs.
  if (!taUnpayInv.Active()) taUnpayInv.Open();
  // Bills may have changed since the last run, so the remembered salesmen are dropped. This comes
  // before the line queries open, because reading their records starts filling the map again, and
  // after the bills are open, because SetSalesman gives nothing while they are closed.
  SalesmanOfBill.clear();
  quDetail.Close();
  quDetail.Open();
  quSr.Close();
  quSr.Open();
}

// Closes the lines before the items they hang on. The open bills stay open here and are closed in
// CloseTables, which is why RunQueries tests whether they are active.
void TDlgStockMonthlySales::CloseQueries() {
  quSr.Close();
  quDetail.Close();
  quStock.Close();
}

void TDlgStockMonthlySales::AfterLoadFormat() {
  // The lines meet their item in the order the queries sort them.
  CaseSensitiveFirstLink(ppInvDetail);
  CaseSensitiveFirstLink(ppSrDetail);
}

void TDlgStockMonthlySales::CloseTables() {
  CloseQueries();
  taUnpayInv.Close();
  TStockReportDialog::CloseTables();
}

// The caller owns the layout returned. The body prints one detail band per item holding two
// sub-reports, and the item footer and summary show variables that the constructor's handlers work
// out.
std::unique_ptr<TReportLayout> TDlgStockMonthlySales::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("A4"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Stock");
  constexpr double W = kA4;
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 30;
  Letterhead(Head, QStringLiteral("DlgStockMonthlySales.Caption"), W);
  Heads(Head, {{"StockCode", "rlStockCode", "Stock", nullptr, 0, 30}, {"StockName", "rlStockName", "Stock", nullptr, 31, 80}},
        19.5);
  // One list places the page captions and the cells of both sub-reports, so a column moved here
  // moves in all three. Only the pipeline name differs between calls. A null second entry, as for
  // Unit, means a column without a caption, and a number format also makes the column
  // right-aligned.
  const auto LineCols = [](const char* P) {
    return std::vector<TCol>{
        {"BillDate", "rlDate", P, "BILLDATE", 0, 18},
        {"BillNo", "rlInvoiceNo", P, "BILLNO", 19, 22},
        {"Salesman", "rlSalesman", P, "SALESMAN", 42, 18},
        {"Qty", "rlQuantity", P, "Qty", 61, 14, "#,0;-#,0"},
        {"Unit", nullptr, P, "Unit", 76, 10},
        {"UnitPrice", "rlUnitPrice", P, "UnitPrice", 87, 20, "#,0.00;(#,0.00)"},
        {"DiscountAmount", "rlDiscount", P, "DiscountAmount", 108, 20, "#,0.00;(#,0.00)"},
        {"Amt", "rlAmount", P, "Amt", 129, 22, "#,0.00;(#,0.00)"},
        {"GP", "rlGP", P, "GP", 152, 22, "#,0.00;(#,0.00)"},
        {"GPRate", "rlGPRate", P, "GPRate", 175, 22, "0.00 %"},
    };
  };
  // The captions stand once in the page header and serve both parts of an item, so asking for one
  // pipeline's columns is enough.
  for (const TCol& C : LineCols("InvDetail"))
    if (C.Key != nullptr)
      Caption(Head, QStringLiteral("ppLabelHead") + QLatin1String(C.Name), QString::fromLatin1(C.Key), C.Left, 24,
              C.Width, C.Format != nullptr ? TTextAlign::Right : TTextAlign::Left);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 29, W);

  // The variables below name this group for their timing and resets, so its name must stay the
  // same as the one they use.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupStockCode"), QStringLiteral("STOCKCODE"));
  G.Header().Name = QStringLiteral("ppGroupHeaderBand1");
  G.Header().BeforeGenerate = QStringLiteral("ppGroupHeaderBand1BeforeGenerate");
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextStockCode"), QStringLiteral("Stock"), QStringLiteral("StockCode"), 0, 0.5,
        30)
      ->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextEName"), QStringLiteral("Stock"), QStringLiteral("EName"), 31, 0.5, 100);

  // The two parts of an item: its sales lines, then its return lines.
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  // Room for two sub-reports of height 5, placed at 0 and 5 by the loop below.
  D.Height = 10;
  const std::pair<const char*, const char*> Parts[] = {{"InvDetail", "Inv"}, {"SrDetail", "Sr"}};
  double Top = 0;
  for (const auto& [Pipe, Prefix] : Parts) {
    const QString P = QString::fromLatin1(Prefix);
    auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport") + P, 0, Top, W, 5);
    Top += 5;
    TReportSection& S = Sub->Report();
    S.DataPipeline = QString::fromLatin1(Pipe);
    TReportBand& T = S.AddBand(TBandKind::Title, QStringLiteral("ppTitleBand") + P);
    T.Height = 5;
    Caption(T, QStringLiteral("ppLabelPart") + P,
            QString::fromLatin1(QLatin1String(Prefix) == u"Inv" ? "rlSalesInvoice" : "rlSalesReturn"), 4, 0.5, 60)
        ->Font = Font(8, true);
    TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand") + P);
    SD.Height = 4.5;
    for (const TCol& C : LineCols(Pipe)) {
      if (C.Field == nullptr) continue;
      const QString Format = C.Format != nullptr ? QString::fromLatin1(C.Format) : QString();
      auto* Text = Field(SD, QStringLiteral("ppDBText") + P + QLatin1String(C.Name), QString::fromLatin1(Pipe),
                         QString::fromLatin1(C.Field), C.Left, 0, C.Width, Format,
                         C.Format != nullptr ? TTextAlign::Right : TTextAlign::Left);
      // The date pattern is set here and not in the column list, where having a format would
      // right-align the date.
      if (QLatin1String(C.Name) == u"BillDate") Text->DisplayFormat = QStringLiteral("yyyy-mm-dd");
    }
    TReportBand& SS = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand") + P);
    SS.Height = 6;
    Rule(SS, QStringLiteral("ppLineSub") + P, 61, 0.5, W - 61);
    Caption(SS, QStringLiteral("ppLabelSubTotal") + P, QStringLiteral("rlSubTotalC"), 30, 1, 28);
    // Each pair repeats the left edge and width of its column above so that the sums stand under
    // their figures. The order must follow kSumColumns, which names them by position:
    // DiscountAmount, the second, becomes ppDBCalcInvDisc.
    const std::pair<const char*, std::pair<double, double>> Sums[] = {
        {"Qty", {61, 14}}, {"DiscountAmount", {108, 20}}, {"Amt", {129, 22}}, {"GP", {152, 22}}};
    for (int I = 0; I < 4; ++I) {
      const auto& [FieldName, At] = Sums[I];
      Sum(SS, QStringLiteral("ppDBCalc") + P + QLatin1String(kSumColumns[I]), QString::fromLatin1(Pipe),
          QString::fromLatin1(FieldName), At.first, 1, At.second, I == 0 ? kQty : kMoney);
    }
  }

  // The item's net and the report's totals, kept by the handlers.
  const std::pair<double, double> At[] = {{61, 14}, {129, 22}, {152, 22}, {108, 20}};
  // Calc: when the handler adds the item's figures (none for the net row,
  // which the summary's before-print handler computes).
  const auto Vars = [&](TReportBand& Band, std::initializer_list<const char*> Names, double VTop, TVarEventType Calc,
                        bool PerItem) {
    // Counts through the positions in At, which go quantity, amount, profit, discount. This is not
    // the order of kSumColumns, so each list of names passed in must follow At and hold no more
    // than four.
    int I = 0;
    for (const char* Name : Names) {
      auto* V = Variable(Band, QString::fromLatin1(Name), At[I].first, VTop, At[I].second, I == 0 ? kQty : kMoney);
      V->CalcType = Calc;
      V->CalcGroup = QStringLiteral("ppGroupStockCode");
      // Only the item nets start again with each stock code. The report totals have no group
      // reset, or they would end up holding the last item alone.
      if (PerItem) {
        V->ResetType = veGroupStart;
        V->ResetGroup = QStringLiteral("ppGroupStockCode");
      }
      // The handler names are the variable's name with Calc or Reset added, the same way the
      // constructor registers them.
      if (Calc != veNone) V->OnCalc = QLatin1String(Name) + QStringLiteral("Calc");
      V->OnReset = QLatin1String(Name) + QStringLiteral("Reset");
      ++I;
    }
  };
  TReportBand& GF = G.Footer();
  GF.Height = 7;
  Rule(GF, QStringLiteral("ppLineItem"), 61, 0.5, W - 61);
  Caption(GF, QStringLiteral("ppLabelItemTotal"), QStringLiteral("rlIndividualSubTotalC"), 20, 1.5, 38);
  Vars(GF, {"varSubTotalQty", "varSubTotalAmt", "varSubTotalGp", "varSubTotalDisc"}, 1.5, veGroupBeforeFooter, true);

  TReportBand& Summary = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  Summary.Height = 18;
  Summary.BeforePrint = QStringLiteral("ppSummaryBand1BeforePrint");
  Rule(Summary, QStringLiteral("ppLineSummary"), 61, 0.5, W - 61);
  Caption(Summary, QStringLiteral("ppLabelTotalSales"), QStringLiteral("rlTotalSalesC"), 20, 1.5, 38);
  // These stand in the summary but are calculated before each item's footer, while the sub-report
  // sums still belong to that item.
  Vars(Summary, {"varTotalTotalQty", "varTotalAmount", "varTotalGP", "varTotalSalesDisc"}, 1.5, veGroupBeforeFooter, false);
  Caption(Summary, QStringLiteral("ppLabelTotalReturn"), QStringLiteral("rlTotalReturnC"), 20, 6.5, 38);
  Vars(Summary, {"varSrTotalTotalQty", "varSrTotalAmount", "varSrTotalGp", "varSrTotalDisc"}, 6.5, veGroupBeforeFooter, false);
  Caption(Summary, QStringLiteral("ppLabelNetTotal"), QStringLiteral("rlNetTotalC"), 20, 11.5, 38);
  // Calculated by no event of its own: ppSummaryBand1BeforePrint sets this row just before the
  // band prints.
  Vars(Summary, {"varTotalQty", "varTotalAmt", "varNetTotalGp", "varNetTotalDisc"}, 11.5, veNone, false);
  Footer(B);
  return L;
}

// ================================================ salesman performance

TDlgSalesmanSales::TDlgSalesmanSales(QWidget* parent)
    : TStockReportDialog("TDlgSalesmanSales", "sales_reports", parent),
      dsCM(&quCM),
      dsStaff(&taStaff),
      dsCurrency(&taCurrency),
      ppInvoice(QStringLiteral("Invoice"), &dsCM),
      ppStaff(QStringLiteral("Staff"), &dsStaff),
      ppCurrency(QStringLiteral("Currency"), &dsCurrency) {
  AddCodeRange(&dm->taStaff, QStringLiteral("STAFFCODE"));
  DropColumns({wwDBLCFrom, wwDBLCTo}, {{"StaffCode", 15, "Salesman Code", "營業員編號", "营业员编号"},
                                       {"EName", 30, "English Name", "英文名稱", "英文名称"},
                                       {"CName", 20, "Chinese Name", "中文名稱", "中文名称"}});
  RenameRangeCaptions(Panel, "lblFromSalesman", "lblToSalesman");
  wwDBLCFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCFromCloseUp(Modified); };
  AddDateRange();
  // Void memos are left out. Salesman must stay first in the order, because the layout starts a
  // new group whenever it changes; by date alone, one salesman would be split into many groups.
  SetUpQuery(quCM, "quCM",
             {"Select *", "from CM", "where (BillDate between :FromDate and :ToDate) and",
              "(Salesman between :PrintFrom and :PrintTo) and (Void = False)",
              "Order by Salesman, BillDate, BillTime, BillNo;"});
  quCM.CreateField<TStringField>(QStringLiteral("PaidByName"), fkCalculated, 40);
  for (const char* F : {"TotalPaid", "ForTotalPaid", "AmtBeforeRoundup", "ForAmtBeforeRoundup", "NetAmt", "ForNetAmt",
                        "Balance", "ForBalance", "ForTotalTaxAmt", "NetProfit"})
    CalcFloat(quCM, F);
  quCM.OnCalcFields = [this](TDataSet* D) { quCMCalcFields(D); };
  // Staff and currency are looked up through the memo query's Salesman and CurCode, so their
  // current record moves with the memo being printed.
  SetUpTable(taStaff, "taStaff", "Staff", "StaffCode", &dsCM, "Salesman");
  SetUpTable(taCurrency, "taCurrency", "Currency", "CurCode", &dsCM, "CurCode");
  ppInvoice.Name = QStringLiteral("ppInvoice");
  ppStaff.Name = QStringLiteral("ppStaff");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  // Both follow the memo in the data layer.
  ppStaff.CurrentRecordOnly = true;
  ppCurrency.CurrentRecordOnly = true;
  Pipelines({&ppInvoice, &ppStaff, &ppCurrency});
  TranslateControls();
}

// Copies the first code into the second whenever the list closes, so one salesman needs one pick.
// For a range the second code has to be chosen after the first.
void TDlgSalesmanSales::wwDBLCFromCloseUp(bool) { wwDBLCTo->SetValue(wwDBLCFrom->text()); }

// Gathers the memo's stored amounts once, runs two sets of formulas over them, and takes some
// results from each. Swapping Net and Till below would change the printed net or balance without
// any error.
void TDlgSalesmanSales::quCMCalcFields(TDataSet* D) {
  TMemoAmounts M;
  M.ItemTotal = Num(D, "ItemTotal");
  M.ForItemTotal = Num(D, "ForItemTotal");
  M.TaxAmt1 = Num(D, "TaxAmt1");
  M.TaxAmt2 = Num(D, "TaxAmt2");
  M.ForTaxAmt1 = Num(D, "ForTaxAmt1");
  M.ForTaxAmt2 = Num(D, "ForTaxAmt2");
  M.DiscAmt1 = Num(D, "DiscAmt1");
  M.DiscAmt2 = Num(D, "DiscAmt2");
  M.ForDiscAmt1 = Num(D, "ForDiscAmt1");
  M.ForDiscAmt2 = Num(D, "ForDiscAmt2");
  M.RoundAmt = Num(D, "RoundAmt");
  M.ForRoundAmt = Num(D, "ForRoundAmt");
  M.Deposit = Num(D, "Deposit");
  M.ForDeposit = Num(D, "ForDeposit");
  M.Paid = Num(D, "Paid");
  M.ForPaid = Num(D, "ForPaid");
  M.TotalCost = Num(D, "TotalCost");
  const bool TaxIncluded = CompanyTaxType == u"C";
  // This report's net is the outstanding memos' (the local net never holds
  // added taxes, the foreign one does) and its balance the daily detail's
  // (what the till took).
  const TMemoResults Net = MemoFigures(M, TMemoFigures::Outstanding, TaxIncluded);
  const TMemoResults Till = MemoFigures(M, TMemoFigures::DailyDetail, TaxIncluded);
  SetNum(D, "TotalPaid", M.Paid);
  SetNum(D, "ForTotalPaid", M.ForPaid);
  SetNum(D, "AmtBeforeRoundup", Net.AmtBeforeRoundup);
  SetNum(D, "ForAmtBeforeRoundup", Net.ForAmtBeforeRoundup);
  SetNum(D, "NetAmt", Net.NetAmt);
  SetNum(D, "ForNetAmt", Net.ForNetAmt);
  SetNum(D, "Balance", Till.Balance);
  SetNum(D, "ForBalance", Till.ForBalance);
  SetNum(D, "ForTotalTaxAmt", Net.ForTotalTaxAmt);
  // Cost is taken from the local net, so a net of 500 with a cost of 320 leaves 180.
  SetNum(D, "NetProfit", Net.NetAmt - M.TotalCost);
  // The memo list of the outstanding memos names the same codes, but for
  // the card "VI", which this report leaves unnamed.
  const QString PaidBy = D->FieldByName(QStringLiteral("PaidBy"))->AsString();
  D->FieldByName(QStringLiteral("PaidByName"))
      ->SetAsString(PaidBy == u"VI" ? QString() : PaidByName(PaidBy, TTenderList::OutstandingMemos));
}

void TDlgSalesmanSales::RunQueries() {
  quCM.Close();
  BindDate(quCM, "FromDate", FromDate);
  BindDate(quCM, "ToDate", ToDate);
  BindText(quCM, "PrintFrom", PrintFrom);
  BindText(quCM, "PrintTo", PrintTo);
  quCM.Open();
}

bool TDlgSalesmanSales::MainQueryEmpty() {
  // The layout is loaded before the empty test.
  LoadFormat();
  return quCM.IsEmpty();
}

// The two tables that follow the memo are closed before the memo query itself.
void TDlgSalesmanSales::CloseQueries() {
  taCurrency.Close();
  taStaff.Close();
  quCM.Close();
}

void TDlgSalesmanSales::AfterLoadFormat() {}

QString TDlgSalesmanSales::RangeText() const { return CodeAndDateRangeText(true, PrintFrom, PrintTo, false, {}, {}); }

void TDlgSalesmanSales::CloseTables() {
  CloseQueries();
  TStockReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgSalesmanSales::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("LT"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Invoice");
  constexpr double W = kLetter;
  const char* I = "Invoice";
  const char* M = "#,0.00;(#,0.00)";
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 30;
  Letterhead(Head, QStringLiteral("DlgSalesmanSales.Caption"), W);
  Heads(Head, {{"StaffCode", "rlStaffCode", I, nullptr, 0, 25}, {"StaffName", "rlStaffName", I, nullptr, 26, 80}}, 19.5);
  const std::initializer_list<TCol> Cols = {
      {"BillDate", "rlDate", I, "BILLDATE", 4, 20},
      {"BillNo", "rlInvoiceNo", I, "BILLNO", 25, 25},
      {"ItemTotal", "rlTotalAmount", I, "ItemTotal", 51, 29, M},
      {"DiscAmt1", "rlTotalDisc", I, "DiscAmt1", 81, 29, M},
      {"NetAmt", "rlNetAmount", I, "NetAmt", 111, 29, M},
      {"NetProfit", "rlGrossProfit", I, "NetProfit", 141, 29, M},
      {"TotalPaid", "rlPaid", I, "TotalPaid", 171, 32, M},
  };
  Heads(Head, Cols, 24);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 29, W);
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupSalesman"), QStringLiteral("Salesman"));
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextSalesman"), QString::fromLatin1(I), QStringLiteral("Salesman"), 0, 0.5, 25)
      ->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextStaffEName"), QStringLiteral("Staff"), QStringLiteral("ENAME"), 26, 0.5, 60);
  Field(G.Header(), QStringLiteral("ppDBTextStaffCName"), QStringLiteral("Staff"), QStringLiteral("CName"), 87, 0.5, 40);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 4.5;
  Cells(D, Cols, 0);
  // Must come after Cells, which puts this component in the layout. The result is used without a
  // test, so renaming the BillDate column above means changing the name here as well.
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextBillDate")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  const std::pair<const char*, double> Sums[] = {
      {"ItemTotal", 51}, {"DiscAmt1", 81}, {"NetAmt", 111}, {"NetProfit", 141}, {"TotalPaid", 171}};
  TReportBand& GF = G.Footer();
  GF.Height = 7;
  Rule(GF, QStringLiteral("ppLineSub"), 51, 0.5, W - 51);
  Caption(GF, QStringLiteral("ppLabelSubTotal"), QStringLiteral("rlIndividualSubTotalC"), 4, 1.5, 45);
  // Naming the group makes these sums start again for each salesman, while the ones in the summary
  // name none and run through the whole report. The names are compared through string_view because
  // == on two char pointers would compare addresses, not text.
  for (const auto& [Name, Left] : Sums)
    Sum(GF, QStringLiteral("ppDBCalcSub") + QLatin1String(Name), QString::fromLatin1(I), QString::fromLatin1(Name), Left,
        1.5, Name == std::string_view("TotalPaid") ? 32 : 29, kMoney, QStringLiteral("ppGroupSalesman"));
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineTotal"), 51, 0.5, W - 51);
  Caption(S, QStringLiteral("ppLabelTotal"), QStringLiteral("rlTotalAmountC"), 4, 2, 45);
  for (const auto& [Name, Left] : Sums)
    Sum(S, QStringLiteral("ppDBCalcTotal") + QLatin1String(Name), QString::fromLatin1(I), QString::fromLatin1(Name),
        Left, 2, Name == std::string_view("TotalPaid") ? 32 : 29);
  Footer(B);
  return L;
}

// ========================================================= rankings

TStockRankingDialog::TStockRankingDialog(const char* className, bool ByQuantity, QWidget* parent)
    : TStockReportDialog(className, "sales_reports", parent),
      dsDetail(&quDetail),
      ppStockRanking(QStringLiteral("StockRanking"), &dsDetail),
      ppStock(QStringLiteral("Stock"), &dm->dsStock),
      byQuantity_(ByQuantity) {
  OwnPaper = true;
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  RenameRangeCaptions(Panel, "lblFromStockCode", "lblToStockCode");
  AddDateRange();
  cbSort = new QCheckBox(Panel);
  // The object name differs so that the box can be told apart as sorting by quantity or by amount.
  cbSort->setObjectName(ByQuantity ? QStringLiteral("cbSortQuantity") : QStringLiteral("cbSortAmount"));
  PanelGrid()->addWidget(cbSort, NextPanelRow(), 1, 1, 3);
  // No statement yet: its order depends on the box, so RunQueries sets the text for each run.
  SetUpQuery(quDetail, "quDetail", {});
  ppStockRanking.Name = QStringLiteral("ppStockRanking");
  // The ranking rows hold only a code and two sums, so name and unit come from the stock table
  // through this link on the code.
  LookupPipeline(ppStock, "ppStock", &ppStockRanking, "STOCKCODE", "STOCKCODE");
  Pipelines({&ppStockRanking, &ppStock});
  TranslateControls();
}

// Starts with the box checked, which puts the largest figure first.
void TStockRankingDialog::SetDefaults() {
  TStockReportDialog::SetDefaults();
  cbSort->setChecked(true);
}

void TStockRankingDialog::RunQueries() {
  quDetail.Close();
  // The text is replaced while the query is closed, and the parameters are bound after it because
  // they belong to the new statement.
  quDetail.SetSQL(QStringList{StockRankingSql(byQuantity_, cbSort->isChecked())});
  BindText(quDetail, "PrintFrom", PrintFrom);
  BindText(quDetail, "PrintTo", PrintTo);
  BindDate(quDetail, "FromDate", FromDate);
  BindDate(quDetail, "ToDate", ToDate);
  quDetail.Open();
}

void TStockRankingDialog::AfterLoadFormat() { CaseSensitiveFirstLink(ppStock); }

void TStockRankingDialog::CloseTables() {
  quDetail.Close();
  TStockReportDialog::CloseTables();
}

// Both rankings print the same columns, quantity and amount alike. Only the title here differs,
// and the order of the rows comes from the query.
std::unique_ptr<TReportLayout> TStockRankingDialog::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("A4"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("StockRanking");
  constexpr double W = kA4;
  const char* R = "StockRanking";
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 25;
  Letterhead(Head, QString::fromLatin1(byQuantity_ ? "DlgStockRankingbyQuantity.Caption" : "DlgStockRankingbyAmount.Caption"),
             W);
  // Name and unit come from the linked stock record, the rest from the ranking row. Unit has no
  // caption of its own and stands beside the quantity.
  const std::initializer_list<TCol> Cols = {
      {"StockCode", "rlStockCode", R, "STOCKCODE", 0, 32},
      {"StockName", "rlStockName", "Stock", "EName", 33, 80},
      {"TotalQty", "rlQuantity", R, "TotalQty", 114, 22, "#,0;-#,0"},
      {"Unit", nullptr, "Stock", "ESmallUnit", 138, 14},
      {"TotalAmount", "rlAmount", R, "TotalAmount", 155, 42, "#,0.00;(#,0.00)"},
  };
  Heads(Head, Cols, 19.5);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 24.5, W);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 4.5;
  Cells(D, Cols, 0);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineTotal"), 114, 0.5, W - 114);
  Caption(S, QStringLiteral("ppLabelTotal"), QStringLiteral("rlTotalC"), 80, 2, 30);
  Sum(S, QStringLiteral("ppDBCalcTotalQty"), QString::fromLatin1(R), QStringLiteral("TotalQty"), 114, 2, 22, kQty);
  Sum(S, QStringLiteral("ppDBCalcTotalAmount"), QString::fromLatin1(R), QStringLiteral("TotalAmount"), 155, 2, 42);
  Footer(B);
  return L;
}

// False ranks by TotalAmount and takes the sums as stored, without Signal.
TDlgStockRankingbyAmount::TDlgStockRankingbyAmount(QWidget* parent)
    : TStockRankingDialog("TDlgStockRankingbyAmount", false, parent) {}

// True ranks by TotalQty, with each row's sums turned by Signal.
TDlgStockRankingbyQuantity::TDlgStockRankingbyQuantity(QWidget* parent)
    : TStockRankingDialog("TDlgStockRankingbyQuantity", true, parent) {}
