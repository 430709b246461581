/*
 * Prints member sales per invoice, member sales per journal line, and a member list. Each dialog's
 * constructor sets up queries, pipelines and range controls; RunQueries then binds the chosen
 * ranges, and the layout is loaded before the report runs. In the two sales reports the body walks
 * the members while a sub-report prints the rows linked by MCODE, and calculated fields take their
 * amounts from two plain rule functions. Layouts and code meet through component names: the
 * built-in layouts name variables, sums and text fields that handlers registered in the
 * constructors look up later, so both sides have to change together.
 */
#include "reports/member_reports.h"

#include <QAction>
#include <QLabel>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/built_in_layout.h"

using namespace built_in;

// ============================================================== rules

TMemberMemoFigures MemberMemoFigures(const TMemberMemoAmounts& A, bool TaxIncluded, bool Foreign) {
  // Example with ItemTotal 100, taxes 5, discounts 10, rounding 0.50, deposit 20 and taxes not
  // included: before round-up 95, net 89.50 local or 94.50 foreign, balance 74.50, total discount
  // 10.50.
  TMemberMemoFigures F;
  // Prices that already include tax must not have it added again, so the taxes count as 0 in every
  // sum that uses this value.
  const double Taxes = TaxIncluded ? 0.0 : A.TaxAmt1 + A.TaxAmt2;
  const double Discounts = A.DiscAmt1 + A.DiscAmt2;
  F.AmtBeforeRoundup = A.ItemTotal + Taxes - Discounts;
  // The local net amount is what "Total Amount" less "Discount Amount"
  // prints, so it leaves added taxes out; the foreign one keeps them.
  F.NetAmt = A.ItemTotal + (Foreign ? Taxes : 0.0) - Discounts - A.RoundAmt;
  // The balance adds the taxes for local and foreign amounts alike, so a local balance with no
  // deposit can be higher than NetAmt by the added taxes.
  F.Balance = A.ItemTotal + Taxes - Discounts - A.Deposit - A.RoundAmt;
  // Rounding counts as a discount here, which is what makes ItemTotal less TotalDiscAmt equal the
  // local NetAmt: 100 - 10.50 = 89.50.
  F.TotalDiscAmt = Discounts + A.RoundAmt;
  // Reports the tax contained in the memo even when prices include it, so it reads the amounts
  // directly and not the zeroed Taxes.
  F.TotalTaxAmount = A.TaxAmt1 + A.TaxAmt2;
  return F;
}

// Example with NetItemAmt 200, rates 10 and 5, ItemDiscAmt 15 and NetAmt 171: the first total
// discount is 20, the second 9, and all discounts together 44.
TMemberLineFigures MemberLineFigures(const TMemberLineAmounts& A) {
  TMemberLineFigures F;
  F.ItemAmt = A.UnitPrice * A.Qty;
  F.TotalDiscAmt1 = RoundMoney(A.NetItemAmt * A.TotalDiscRate1 / 100);
  // The second rate applies to what the first one leaves, not to the full amount: 5 % of 180 is 9,
  // where 5 % of 200 would be 10. The first amount is already rounded when it is subtracted.
  F.TotalDiscAmt2 = RoundMoney((A.NetItemAmt - F.TotalDiscAmt1) * A.TotalDiscRate2 / 100);
  // Derived backwards from the stored NetAmt, not by adding up the discounts, so gross less
  // discount always agrees with the printed net: 200 + 15 - 171 = 44. Any rounding difference ends
  // up in this figure.
  F.AllDiscAmt = A.NetItemAmt + A.ItemDiscAmt - A.NetAmt;
  F.Balance = A.NetAmt;
  return F;
}

namespace {

constexpr double kA4 = 197;         // A4 between the margins
constexpr double kLetter = 203;     // Letter between the margins
constexpr double kLandscape = 266;  // Letter across

void SetNum(TDataSet* D, const char* Name, double Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value);
}

// Calculated fields have no column in the query's result; they hold what the dataset's
// OnCalcFields handler writes. A name added here therefore needs a matching SetNum in that
// handler.
void CalcFloats(TDataSet& D, std::initializer_list<const char*> Names) {
  for (const char* N : Names) D.CreateField<TFloatField>(QString::fromLatin1(N), fkCalculated);
}

// Adds to the columns a box already has, so several calls build one list and the order of the
// calls is the order of the columns. Titles are given in English, Traditional and Simplified
// Chinese and are read as UTF-8.
void Columns(std::initializer_list<TDBLookupCombo*> Boxes,
             std::initializer_list<std::tuple<const char*, int, const char*, const char*, const char*>> List) {
  for (TDBLookupCombo* Box : Boxes)
    for (const auto& [Field, Width, En, Tc, Sc] : List)
      Box->AddDisplayColumn(QString::fromLatin1(Field), Width,
                            TColumnTitles(QString::fromUtf8(En), QString::fromUtf8(Tc), QString::fromUtf8(Sc)));
}

// Company name, title, the range caption and label, and where asked the
// company's currency.
void PageHeader(TReportBand& Band, const char* TitleKey, double Width, bool WithCurrency) {
  // The shared header brings its own name for the range label; the loop below renames it to the
  // one the member layouts use, since components are found by name.
  TillPageHeader(Band, QString::fromLatin1(TitleKey), Width);
  for (const auto& C : Band.Components())
    if (C->Name == u"ppLabelRange") C->Name = QStringLiteral("ppLabelPrintRange");
  // Placed from the right edge so that it fits each paper: at width 197 the caption starts at 152
  // and the code at 175, ending exactly at 197.
  if (WithCurrency) {
    Caption(Band, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrencyC"), Width - 45, 14, 22);
    Field(Band, QStringLiteral("ppDBTextCurrency"), QStringLiteral("Company"), QStringLiteral("CURCODE"), Width - 22,
          14, 22);
  }
}

void PageFooter(TReportSection& Body, double Width) {
  TReportBand& PF = Body.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
  // The page number at the right edge of the paper in use.
  for (const auto& C : PF.Components()) {
    // The shared footer places the page number without knowing this report's width. Moved here,
    // the caption starts at 160 and the number at 175 on A4, and at 229 and 244 on landscape.
    if (C->Name == u"ppLabelPage") C->Left = Width - 37;
    if (C->Name == u"ppSystemVariablePage") C->Left = Width - 22;
  }
}

// The member group of both sales reports: the code and the two names.
void MemberGroup(TReportSection& B) {
  // Totals uses this group's name as CalcGroup, so the grand totals depend on it. Grouping on
  // MCODE relies on the member query being sorted by MCode.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupMember"), QStringLiteral("MCODE"));
  G.Header().Height = 6;
  const QString M = QStringLiteral("Member");
  Field(G.Header(), QStringLiteral("ppDBTextMCode"), M, QStringLiteral("MCODE"), 0, 0.5, 25)->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextMemberName"), M, QStringLiteral("ENAME"), 26, 0.5, 70);
  Field(G.Header(), QStringLiteral("ppDBTextMemberName2"), M, QStringLiteral("CNAME"), 97, 0.5, 60);
  G.Footer().Height = 1;
}

// The sub-report's "Sub-Total:" sums and the report's "Sales Amount:"
// variables that add them up at the end of each member group.
void Totals(TReportSection& Sub, TReportSection& Body, const char* Pipe,
            std::initializer_list<std::tuple<const char*, const char*, const char*, double>> List, double LabelLeft) {
  TReportBand& SS = Sub.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand2"));
  SS.Height = 6;
  Caption(SS, QStringLiteral("ppLabelSubTotal"), QStringLiteral("rlSubTotalC"), LabelLeft, 1, 30);
  TReportBand& S = Body.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Caption(S, QStringLiteral("ppLabelSalesAmount"), QStringLiteral("rlSalesAmountC"), LabelLeft, 2, 30);
  // Each entry yields two components in the same horizontal position: a sum over the sub-report's
  // rows, which is one member's total, and a variable in the report's summary that gathers those
  // sums.
  for (const auto& [Calc, FieldName, Var, Left] : List) {
    Rule(SS, QStringLiteral("ppLine") + QLatin1String(Calc), Left, 0.5, 22);
    Sum(SS, QString::fromLatin1(Calc), QString::fromLatin1(Pipe), QString::fromLatin1(FieldName), Left, 1, 22);
    auto* V = Put<TReportVariable>(S, QString::fromLatin1(Var), Left, 2, 22);
    V->DisplayFormat = kMoney;
    V->Alignment = TTextAlign::Right;
    V->DataType = dtCurrency;
    // Calculating at the group's end means the member's sub-report has been printed and its sum is
    // complete when it is added. Calculating per detail row would tie the total to another moment.
    V->CalcType = veGroupEnd;
    V->CalcGroup = QStringLiteral("ppGroupMember");
    // Handlers are attached by name only. "varItemTotal" gives "varItemTotalCalc" and
    // "varItemTotalReset", the same names that RegisterTotals builds, so both places must use the
    // same suffixes.
    V->OnCalc = QString::fromLatin1(Var) + QStringLiteral("Calc");
    V->OnReset = QString::fromLatin1(Var) + QStringLiteral("Reset");
  }
}

// The grand totals: each adds its member's sub-report sum at the end of
// the member's group and starts from 0 with the report.
void RegisterTotals(TReport& Report, std::initializer_list<std::pair<const char*, const char*>> VarAndCalc) {
  for (const auto& [Var, CalcName] : VarAndCalc) {
    // Copied into a QString that the handler captures by value, because the handler runs long
    // after this loop. The report itself is captured by reference and has to outlive its handlers.
    const QString Calc = QString::fromLatin1(CalcName);
    Report.RegisterVariableHandler(QString::fromLatin1(Var) + QStringLiteral("Calc"),
                                   [&Report, Calc](TReportVariable*, Variant& V) {
                                     // Looked up at each call, not once at registration, because
                                     // the layout is loaded after the constructor has registered
                                     // the handlers. A layout without this sum adds 0. With member
                                     // sums of 120 and 80 the variable goes from 0 to 120 to 200.
                                     auto* C = Report.Find<TReportDBCalc>(Calc);
                                     V = Variant(V.AsDouble() + (C != nullptr ? C->Value : 0.0));
                                   });
    Report.RegisterVariableHandler(QString::fromLatin1(Var) + QStringLiteral("Reset"),
                                   [](TReportVariable*, Variant& V) { V = Variant(0.0); });
  }
}

// Restricts the detail pipeline to rows whose MCODE equals that of the current member. Both detail
// queries sort by MCode first, so one member's rows lie together.
void MemberLinkOf(TReportPipeline& P, TReportPipeline& Member) {
  P.SetMaster(&Member, QStringLiteral("MCODE"), QStringLiteral("MCODE"));
}

}  // namespace

// ============================================================== base

TMemberReportDialog::TMemberReportDialog(const char* className, QWidget* parent)
    : TStockReportDialog(className, "member_reports", parent) {
  // Creates the member code pair, whose labels are renamed below. The renaming must precede
  // TranslateControls, which each derived constructor calls last, because the caption goes by the
  // object name.
  AddCodeRange(&dm->taVIP, QStringLiteral("MCode"));
  // The member pair's own captions.
  for (const auto& [Old, New] : {std::pair{"lblFrom", "lblFromMember"}, {"lblTo", "lblToMember"}})
    if (auto* L = Panel->findChild<QLabel*>(QString::fromLatin1(Old))) L->setObjectName(QString::fromLatin1(New));
  // While this base constructor runs, the object is not yet the derived dialog, so virtual calls
  // or the meta-object could not tell which report it is. The class name passed in can.
  const bool Information = QLatin1String(className) == QLatin1String("TDlgMemberInformation");
  Columns({wwDBLCFrom, wwDBLCTo}, {{"MCODE", 15, "Member Code", "會員編號", "会员编号"},
                                   {"ENAME", 30, "English Name", "英文名稱", "英文名称"},
                                   {"CNAME", 20, "Chinese Name", "中文名稱", "中文名称"}});
  // Added between the two common calls so that the identity and telephone columns stand after the
  // names and before the discount rate.
  if (Information)
    Columns({wwDBLCFrom, wwDBLCTo}, {{"ID", 15, "I.D. No.", "身份證號碼", "身份证号码"},
                                     {"TELNO", 15, "Tel. No.", "電話號碼", "电话号码"}});
  Columns({wwDBLCFrom, wwDBLCTo}, {{"DISCRATE", 8, "Discount Rate", "折扣率", "折扣率"},
                                   {"EXPIRYDATE", 10, "Expiry Date", "到期日", "到期日"}});
  // F12 sends the member list only; the menu item stays in all three.
  if (!Information) SendReportbyEMail1->setShortcut(QKeySequence());
}

// Binds the two name texts to the fields named by the text keys NameField1 and NameField2,
// replacing the ENAME and CNAME of the built-in layout. It must run after a layout is loaded, and
// a text that the layout lacks is skipped.
void TMemberReportDialog::SetNameFields(const char* First, const char* Second) {
  for (const auto& [Name, Key] : {std::pair{First, "NameField1"}, {Second, "NameField2"}})
    if (auto* T = ppReport1.Find<TReportDBText>(QString::fromLatin1(Name)))
      T->DataField = Text(QString::fromLatin1(Key));
}

// ====================================================== member sales

TDlgMemberMonthlySales::TDlgMemberMonthlySales(QWidget* parent)
    : TMemberReportDialog("TDlgMemberMonthlySales", parent),
      dsMember(&quMember),
      dsCM(&quCM),
      ppMember(QStringLiteral("Member"), &dsMember),
      ppInvoice(QStringLiteral("Invoice"), &dsCM) {
  AddDateRange();
  // Picks only members with at least one memo in the ranges that is not void, so members without
  // sales get no group. The conditions repeat those of quCM and have to stay in step with them.
  SetUpQuery(quMember, "quMember",
             {"select * from VIP where MCode in (Select MCode from CM where (BillDate between :FromDate and :ToDate) "
              "and (MCode between :PrintFrom and :PrintTo) and (Void = False)) Order by MCode;"});
  SetUpQuery(quCM, "quCM",
             {"select * from CM where (MCode between :PrintFrom and :PrintTo) and (BillDate between :FromDate and "
              ":ToDate) and (Void = False) order by MCode, BillDate, BillNo;"});
  CalcFloats(quCM, {"AmtBeforeRoundup", "ForAmtBeforeRoundup", "NetAmt", "ForNetAmt", "Balance", "ForBalance",
                    "TotalDiscAmt", "ForTotalDiscAmt", "TotalTaxAmount", "ForTotalTaxAmt"});
  quCM.OnCalcFields = [this](TDataSet* D) { quCMCalcFields(D); };
  // This is the component's name. Layouts refer to the pipeline by the name given in the
  // constructor, as in DataPipeline "Member" or "Invoice".
  ppMember.Name = QStringLiteral("ppMember");
  ppInvoice.Name = QStringLiteral("ppInvoice");
  MemberLinkOf(ppInvoice, ppMember);
  Pipelines({&ppMember, &ppInvoice});
  // Pairs each grand total with the sub-report sum it adds up. The names must match those passed
  // to Totals in BuiltInLayout.
  RegisterTotals(ppReport1, {{"varItemTotal", "ppDBCalcItemTotal"},
                             {"varTotalDiscount2", "ppDBCalcDiscountAmount"},
                             {"varTotalNetAmount", "ppDBCalcNetAmount"}});
  TranslateControls();
}

void TDlgMemberMonthlySales::quCMCalcFields(TDataSet* D) {
  // Type "C" is the case in which taxes are treated as already included, so they are not added to
  // the memo's total.
  const bool TaxIncluded = CompanyTaxType == u"C";
  // Reads one set of seven amounts by prefix: "" reads ItemTotal and "For" reads ForItemTotal. The
  // values fill the struct by position, so their order must follow the declaration of
  // TMemberMemoAmounts.
  const auto Amounts = [D](const char* Prefix) {
    const auto F = [D, Prefix](const char* Name) {
      return Num(D, (QByteArray(Prefix) + Name).constData());
    };
    return TMemberMemoAmounts{F("ItemTotal"), F("DiscAmt1"), F("DiscAmt2"), F("TaxAmt1"),
                              F("TaxAmt2"),   F("RoundAmt"), F("Deposit")};
  };
  const TMemberMemoFigures L = MemberMemoFigures(Amounts(""), TaxIncluded, false);
  const TMemberMemoFigures F = MemberMemoFigures(Amounts("For"), TaxIncluded, true);
  SetNum(D, "AmtBeforeRoundup", L.AmtBeforeRoundup);
  SetNum(D, "ForAmtBeforeRoundup", F.AmtBeforeRoundup);
  SetNum(D, "NetAmt", L.NetAmt);
  SetNum(D, "ForNetAmt", F.NetAmt);
  SetNum(D, "Balance", L.Balance);
  SetNum(D, "ForBalance", F.Balance);
  SetNum(D, "TotalDiscAmt", L.TotalDiscAmt);
  SetNum(D, "ForTotalDiscAmt", F.TotalDiscAmt);
  SetNum(D, "TotalTaxAmount", L.TotalTaxAmount);
  // The foreign field is named ForTotalTaxAmt, not ForTotalTaxAmount; the name has to match the
  // one created in the constructor.
  SetNum(D, "ForTotalTaxAmt", F.TotalTaxAmount);
}

void TDlgMemberMonthlySales::RunQueries() {
  // Both queries get the same four values, so the members listed and the invoices under them cover
  // the same ranges. Closing first makes the next opening use the new values.
  for (TVODQuery* Q : {&quCM, &quMember}) {
    Q->Close();
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
  }
  // Only the member query is opened here, which is what MainQueryEmpty tests; quCM just has its
  // parameters ready.
  quMember.Open();
}

bool TDlgMemberMonthlySales::MainQueryEmpty() {
  // The layout is loaded before the empty test, so a stop leaves it loaded.
  LoadFormat();
  return quMember.IsEmpty();
}

void TDlgMemberMonthlySales::CloseQueries() {
  quCM.Close();
  quMember.Close();
}

void TDlgMemberMonthlySales::AfterLoadFormat() {
  CaseSensitiveFirstLink(ppInvoice);
  SetNameFields("ppDBTextMemberName", "ppDBTextMemberName2");
}

void TDlgMemberMonthlySales::CloseTables() {
  CloseQueries();
  TMemberReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgMemberMonthlySales::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("A4"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Member");
  constexpr double W = kA4;
  const char* I = "Invoice";
  const char* Money = "#,0.00;(#,0.00)";
  // These two have headings but no pipeline or field, because the member's code and names print in
  // the group header and not in the columns.
  const std::initializer_list<TCol> Heads_ = {
      {"MemberCode", "rlMemberCode", nullptr, nullptr, 0, 25},
      {"MemberName", "rlMemberName", nullptr, nullptr, 26, 50},
  };
  // One list serves both the headings and the cells, so a column that is moved or widened here
  // stays under its heading. The money format shows negative amounts in brackets: -12.5 prints as
  // (12.50).
  const std::initializer_list<TCol> Cols = {
      {"BILLDATE", "rlDate", I, "BILLDATE", 8, 20},
      {"BILLNO", "rlInvoiceNoH", I, "BILLNO", 29, 24},
      {"Salesman", "rlSalesman", I, "Salesman", 54, 20},
      {"ItemTotal", "rlTotalAmount", I, "ItemTotal", 100, 30, Money},
      {"TotalDiscAmt", "rlDiscountAmount", I, "TotalDiscAmt", 132, 30, Money},
      {"NetAmt", "rlNetAmount", I, "NetAmt", 164, 30, Money},
  };
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 31;
  PageHeader(Head, "DlgMemberMonthlySales.Caption", W, true);
  Heads(Head, Heads_, 20);
  Heads(Head, Cols, 25);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 30, W);
  MemberGroup(B);

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  // The body's detail band holds nothing but this sub-report, which prints all invoices of the
  // current member.
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 0, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QString::fromLatin1(I);
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Cols, 0);
  // The component name is "ppDBText" plus the first entry of the date column above. Renaming that
  // column means changing the name here too, since the result is used without a test.
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextBILLDATE")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  // The positions repeat those of the three money columns, so sums stand under their columns. The
  // label starts at 66 and is 30 wide, ending before the first sum at 100.
  Totals(S, B, I,
         {{"ppDBCalcItemTotal", "ItemTotal", "varItemTotal", 100},
          {"ppDBCalcDiscountAmount", "TotalDiscAmt", "varTotalDiscount2", 132},
          {"ppDBCalcNetAmount", "NetAmt", "varTotalNetAmount", 164}},
         66);
  PageFooter(B, W);
  return L;
}

// ============================================== member sales by line

TDlgMemberMonthlySalesDetail::TDlgMemberMonthlySalesDetail(QWidget* parent)
    : TMemberReportDialog("TDlgMemberMonthlySalesDetail", parent),
      dsMember(&quMember),
      dsStockJnl(&quStockJnl),
      dsStock(&taStock),
      dsCM(&taCM),
      ppMember(QStringLiteral("Member"), &dsMember),
      ppInvoice(QStringLiteral("Invoice"), &dsStockJnl),
      ppStock(QStringLiteral("Stock"), &dsStock),
      ppCM(QStringLiteral("CM"), &dsCM) {
  AddPair(wwDBLCFromStock, wwDBLCToStock, "wwDBLCFromStock", "wwDBLCToStock", "lblFromStockCode", "lblToStockCode",
          &dm->taStock, QStringLiteral("StockCode"));
  Columns({wwDBLCFromStock, wwDBLCToStock}, {{"StockCode", 15, "Stock Code", "存貨編號", "存货编号"},
                                             {"EName", 30, "English Stock Name", "英文存貨名稱", "英文存货名称"},
                                             });
  wwDBLCFromStock->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCFromStockCloseUp(Modified); };
  AddDateRange();
  // The stock range is not tested here: a member qualifies by having a memo in the dates, even if
  // none of its lines falls in the chosen stock range.
  SetUpQuery(quMember, "quMember",
             {"select * from VIP where MCode in (Select MCode from CM where (BillDate between :FromDate and :ToDate) "
              "and (MCode between :PrintFrom and :PrintTo) and (Void =False)) Order by MCode;"});
  // Reason 'CM' keeps other kinds of journal rows out. The sort puts a member's lines in order of
  // date, invoice and item number.
  SetUpQuery(quStockJnl, "quStockJnl",
             {"select * from StockJnl where (MCode between :PrintFrom and :PrintTo) and (JnlDate between :FromDate "
              "and :ToDate) and (StockCode between :FromStock and :ToStock) and (Reason = 'CM') order by MCode, "
              "JnlDate, BillNo, ItemNo;"});
  CalcFloats(quStockJnl, {"ItemAmt", "ForItemAmt", "TotalDiscAmt1", "TotalDiscAmt2", "AllDiscAmt", "Balance"});
  quStockJnl.OnCalcFields = [this](TDataSet* D) { quStockJnlCalcFields(D); };
  // This table and taCM follow the current journal row through dsStockJnl, which supplies the
  // stock name and the salesman that the line itself does not print from its own fields.
  SetUpTable(taStock, "taStock", "stock", "StockCode", &dsStockJnl, "StockCode");
  SetUpTable(taCM, "taCM", "cm", "BillNo", &dsStockJnl, "BillNo");
  ppMember.Name = QStringLiteral("ppMember");
  ppInvoice.Name = QStringLiteral("ppInvoice");
  ppStock.Name = QStringLiteral("ppStock");
  ppCM.Name = QStringLiteral("ppCM");
  MemberLinkOf(ppInvoice, ppMember);
  // A member may have invoices in the dates but no line in the stock range; with false such a
  // member is not skipped.
  ppInvoice.SkipWhenNoRecords = false;
  for (TReportPipeline* P : {&ppStock, &ppCM}) {
    P->SkipWhenNoRecords = false;
    // Each follows the journal row it belongs to.
    P->CurrentRecordOnly = true;
  }
  Pipelines({&ppMember, &ppInvoice, &ppStock, &ppCM});
  RegisterTotals(ppReport1, {{"varItemTotal", "ppDBCalcItemAmt"},
                             {"varTotalDiscount2", "ppDBCalcAllDiscAmt"},
                             {"varTotalNetAmount", "ppDBCalcBalance"}});
  TranslateControls();
}

void TDlgMemberMonthlySalesDetail::quStockJnlCalcFields(TDataSet* D) {
  // The struct is filled by position, so these seven reads must stay in the order in which
  // TMemberLineAmounts declares its fields.
  const TMemberLineFigures F = MemberLineFigures({Num(D, "UnitPrice"), Num(D, "Qty"), Num(D, "NetItemAmt"),
                                                  Num(D, "TotalDiscRate1"), Num(D, "TotalDiscRate2"),
                                                  Num(D, "ItemDiscAmt"), Num(D, "NetAmt")});
  SetNum(D, "ItemAmt", F.ItemAmt);
  // Worked out here because the rule function handles local amounts only.
  SetNum(D, "ForItemAmt", Num(D, "ForUnitPrice") * Num(D, "Qty"));
  SetNum(D, "TotalDiscAmt1", F.TotalDiscAmt1);
  SetNum(D, "TotalDiscAmt2", F.TotalDiscAmt2);
  SetNum(D, "AllDiscAmt", F.AllDiscAmt);
  SetNum(D, "Balance", F.Balance);
}

void TDlgMemberMonthlySalesDetail::wwDBLCFromStockCloseUp(bool Modified) {
  // Picking a first stock code sets the last one to the same value, giving a range of one item
  // that the user can then widen. Closing the list without a change leaves the last code alone.
  if (Modified) wwDBLCToStock->SetValue(wwDBLCFromStock->Value());
}

void TDlgMemberMonthlySalesDetail::SetDefaults() {
  Hold(dm->taStock);
  FirstAndLast(dm->taStock, QStringLiteral("StockCode"), wwDBLCFromStock, wwDBLCToStock);
  TMemberReportDialog::SetDefaults();
}

void TDlgMemberMonthlySalesDetail::CompleteRanges() {
  TMemberReportDialog::CompleteRanges();
  // RunQueries binds FromStock and ToStock and RangeText prints them, so the pair has to be
  // completed before either runs.
  CompletePair(wwDBLCFromStock, wwDBLCToStock, FromStock, ToStock);
}

void TDlgMemberMonthlySalesDetail::RunQueries() {
  for (TVODQuery* Q : {&quStockJnl, &quMember}) {
    Q->Close();
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
  }
  // Only the journal query has stock parameters, so these two stay outside the shared loop.
  BindText(quStockJnl, "FromStock", FromStock);
  BindText(quStockJnl, "ToStock", ToStock);
  quMember.Open();
}

bool TDlgMemberMonthlySalesDetail::MainQueryEmpty() {
  // Loaded before the test for the same reason as in the invoice report: the layout stays loaded
  // even when there is nothing to print.
  LoadFormat();
  return quMember.IsEmpty();
}

void TDlgMemberMonthlySalesDetail::CloseQueries() {
  quStockJnl.Close();
  quMember.Close();
}

void TDlgMemberMonthlySalesDetail::AfterLoadFormat() { SetNameFields("ppDBTextMemberName", "ppDBTextMemberName2"); }

QString TDlgMemberMonthlySalesDetail::RangeText() const {
  // Gives, for example, "M1 - M9; S1 - S5; " followed by the dates. The shared routine is told to
  // leave out its code part, as both code ranges are already written here.
  return PrintFrom + QStringLiteral(" - ") + PrintTo + QStringLiteral("; ") + FromStock + QStringLiteral(" - ") +
         ToStock + QStringLiteral("; ") + CodeAndDateRangeText(false, {}, {}, true, FromDate, ToDate);
}

void TDlgMemberMonthlySalesDetail::CloseTables() {
  CloseQueries();
  TMemberReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgMemberMonthlySalesDetail::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.Orientation = TOrientation::Landscape;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Member");
  constexpr double W = kLandscape;
  const char* I = "Invoice";
  const char* Money = "#,0.00;(#,0.00)";
  const std::initializer_list<TCol> Heads_ = {
      {"MemberCode", "rlMemberCode", nullptr, nullptr, 0, 25},
      {"MemberName", "rlMemberName", nullptr, nullptr, 26, 50},
  };
  // Salesman comes from the CM pipeline and the stock name from Stock; the rest are journal
  // fields. The last column ends at 239 + 27 = 266, the full landscape width, so a wider column
  // needs room taken from another.
  const std::initializer_list<TCol> Cols = {
      {"JnlDate", "rlDate", I, "JnlDate", 8, 18},
      {"BillNo", "rlInvoiceNoH", I, "BillNo", 27, 22},
      {"Salesman", "rlSalesman", "CM", "Salesman", 50, 18},
      {"STOCKCODE", "rlStockCode", I, "STOCKCODE", 69, 24},
      {"StockName", "rlStockName", "Stock", "EName", 94, 50},
      {"Qty", "rlQty", I, "Qty", 145, 14, "#,0;-#,0"},
      {"UNITPRICE", "rlUnitPrice", I, "UNITPRICE", 160, 20, "#,0.00;-#,0.00"},
      {"ItemAmt", "rlAmount", I, "ItemAmt", 181, 27, Money},
      {"AllDiscAmt", "rlTotalDiscount", I, "AllDiscAmt", 210, 27, Money},
      {"Balance", "rlNetAmount", I, "Balance", 239, 27, Money},
  };
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 31;
  PageHeader(Head, "rlMemberSalesTitle", W, true);
  Heads(Head, Heads_, 20);
  Heads(Head, Cols, 25);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 30, W);
  MemberGroup(B);

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 0, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QString::fromLatin1(I);
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Cols, 0);
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextJnlDate")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  // The variables have the same names as in the invoice report but add up different sums, matching
  // this dialog's own RegisterTotals call.
  Totals(S, B, I,
         {{"ppDBCalcItemAmt", "ItemAmt", "varItemTotal", 181},
          {"ppDBCalcAllDiscAmt", "AllDiscAmt", "varTotalDiscount2", 210},
          {"ppDBCalcBalance", "Balance", "varTotalNetAmount", 239}},
         145);
  PageFooter(B, W);
  return L;
}

// ==================================================== member list

TDlgMemberInformation::TDlgMemberInformation(QWidget* parent)
    : TMemberReportDialog("TDlgMemberInformation", parent),
      dsVIP(&quVIP),
      ppMember(QStringLiteral("Member"), &dsVIP) {
  // Takes every member in the code range, with or without sales. BETWEEN includes both ends, so
  // equal codes select a single member.
  SetUpQuery(quVIP, "quVIP", {"Select * from VIP where MCode between :PrintFrom and :PrintTo Order by MCode;"});
  ppMember.Name = QStringLiteral("ppMember");
  Pipelines({&ppMember});
  TranslateControls();
}

void TDlgMemberInformation::RunQueries() {
  quVIP.Close();
  BindText(quVIP, "PrintFrom", PrintFrom);
  BindText(quVIP, "PrintTo", PrintTo);
  quVIP.Open();
}

// The name texts are called differently in this layout than in the two sales reports, hence the
// other arguments.
void TDlgMemberInformation::AfterLoadFormat() { SetNameFields("ppDBTextName", "ppDBTextName2"); }

void TDlgMemberInformation::CloseTables() {
  quVIP.Close();
  TMemberReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgMemberInformation::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Member");
  constexpr double W = kLetter;
  const QString M = QStringLiteral("Member");
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  PageHeader(Head, "DlgMemberInformation.Caption", W, false);
  Heads(Head, {{"MemberCode", "rlMemberCode", nullptr, nullptr, 0, 25}, {"MemberName", "rlMemberName", nullptr,
                                                                         nullptr, 26, 60}},
        20);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, W);

  // There is no group or sub-report here: each member is one detail band that holds the names, the
  // item rows and the address.
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  Field(D, QStringLiteral("ppDBTextMCODE"), M, QStringLiteral("MCODE"), 0, 1, 25)->Font = Font(8, true);
  Field(D, QStringLiteral("ppDBTextName"), M, QStringLiteral("ENAME"), 26, 1, 80);
  Field(D, QStringLiteral("ppDBTextName2"), M, QStringLiteral("CNAME"), 107, 1, 80);
  // Two columns of captions and values under the names.
  struct TItem {
    const char* Name;
    const char* Key;
    const char* FieldName;
    const char* Format;
  };
  // Left and Right are printed side by side by index, and the loop counts the entries of Left
  // only. Both lists must therefore have the same length, and an added item needs a partner.
  const TItem Left[] = {
      {"TELNO", "rlTelNo", "TELNO", nullptr},       {"MOBILE", "rlMobileNo", "MOBILE", nullptr},
      {"FAXNO", "rlFaxNo", "FAXNO", nullptr},       {"EMail", "rlEMail", "EMail", nullptr},
      {"CREATEDATE", "rlCreateDate", "CREATEDATE", "yyyy-mm-dd"},
      {"ID", "rlIDNo", "ID", nullptr},
  };
  const TItem Right[] = {
      {"SEX", "rlSex", "SEX", nullptr},
      {"BIRTHDAY", "rlBirthday", "BIRTHDAY", "yyyy-mm-dd"},
      {"EXPIRYDATE", "rlExpiryDate", "EXPIRYDATE", "yyyy-mm-dd"},
      {"PAGER", "rlPagerNo", "PAGER", nullptr},
      {"PASSPORT", "rlPassportNo", "PASSPORT", nullptr},
      {"DISCRATE", "rlDefaultDiscountRate", "DISCRATE", "0.00 %"},
  };
  double Top = 6;
  // Six rows, 4.5 apart, start at 6, 10.5, 15, 19.5, 24 and 28.5, and Top leaves the loop at 33,
  // where the address goes.
  for (size_t N = 0; N < std::size(Left); ++N, Top += 4.5) {
    for (const auto& [Item, X] : {std::pair{&Left[N], 26.0}, {&Right[N], 116.0}}) {
      Caption(D, QStringLiteral("ppLabel") + QLatin1String(Item->Name), QString::fromLatin1(Item->Key), X, Top, 35);
      // Values start 36 to the right of their captions, at 62 and 152. The right one ends at 202,
      // just inside the Letter width of 203. A null format becomes an empty string.
      Field(D, QStringLiteral("ppDBText") + QLatin1String(Item->Name), M, QString::fromLatin1(Item->FieldName),
            X + 36, Top, 50, Item->Format != nullptr ? QString::fromLatin1(Item->Format) : QString());
    }
  }
  Caption(D, QStringLiteral("ppLabelAddress"), QStringLiteral("rlAddress"), 26, Top, 35);
  // Starts at 62 to line up with the left values and is 140 wide, so it also ends at 202.
  auto* Address = Put<TReportDBMemo>(D, QStringLiteral("ppDBMemoEADD"), 62, Top, 140, 4.5);
  Address->DataPipeline = M;
  Address->DataField = QStringLiteral("EADD");
  Top += 5.5;
  Rule(D, QStringLiteral("ppLineMember"), 0, Top, W);
  // Set last because it follows from the rows above: 33 + 5.5 puts the rule at 38.5 and makes the
  // band 40 high. Adding a row to both lists moves the address, rule and height along.
  D.Height = Top + 1.5;
  PageFooter(B, W);
  return L;
}
