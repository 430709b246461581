/*
 * Runs the accounts payable reports, from payment history to the payable voucher. A constructor
 * sets up queries, calculated fields, pipelines and the handlers that the layout calls by name;
 * RunQueries binds the chosen range and opens the data, and BuiltInLayout builds the bands that
 * read it through the pipelines. The vendor dialogs share a filter on the main module's party
 * table, which has to come off again on closing. Queries that feed lookup fields are opened before
 * the query that shows them, and rows must arrive in the order the layout's groups break on.
 */
#include "reports/ap_reports.h"

#include <QCheckBox>
#include <QGridLayout>

#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/built_in_layout.h"

using namespace built_in;

// A vendor's opening in the AP journal, counted with debits positive: JnlOpening is a sum of Dr-Cr
// before the period, while the stored opening counts what is owed as positive and is therefore
// subtracted. With 150 debit and 400 credit before the period and 1000 stored, the result is -250
// - 1000 = -1250. An empty side counts as zero, as for a vendor without earlier lines.
double JournalNetOpening(const Variant& JnlOpening, const Variant& VendorOpening) {
  const double Jnl = JnlOpening.IsNullOrEmpty() ? 0.0 : JnlOpening.AsDouble();
  const double Stored = VendorOpening.IsNullOrEmpty() ? 0.0 : VendorOpening.AsDouble();
  return Jnl - Stored;
}

// The balance counted the other way round, with what is owed positive: JnlOpening is here a sum of
// Cr-Dr, so the two parts add. The same 1000 stored with 400 credit and 150 debit gives 1000 + 250
// = 1250, the journal's figure with its sign turned. The two functions can't stand in for each
// other, because the queries behind them subtract in opposite directions.
double BalanceNetOpening(const Variant& OpeningBal, const Variant& JnlOpening) {
  const double Stored = OpeningBal.IsNullOrEmpty() ? 0.0 : OpeningBal.AsDouble();
  const double Jnl = JnlOpening.IsNullOrEmpty() ? 0.0 : JnlOpening.AsDouble();
  return Stored + Jnl;
}

namespace {

// The layouts fit their columns to these widths by hand: the journal's last column starts at 167
// and is 36 wide, ending at 203, and the aging's starts at 234 and is 32 wide, ending at 266.
// Changing a width here moves headers, long rules and footers, but not the columns placed with
// fixed numbers.
constexpr double kPortrait = 203;   // Letter between the margins
constexpr double kLandscape = 266;  // Letter across
constexpr double kA4 = 197;
constexpr double kA5Across = 197;   // A5 landscape between the margins

// Answers a Variant so that the caller can tell an empty field from zero and decide what it counts
// as.
Variant Value(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsVariant(); }

// Meant for OnCalcFields handlers, the place where calculated fields are filled.
void SetNum(TDataSet* D, const char* Name, double V) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(V); }

// The field gets its value from the dataset's OnCalcFields handler, so a dataset that calls this
// needs one assigned as well.
void CalcFloat(TDataSet& D, const char* Name) { D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated); }

// Adds a field that finds its value in Source by the row's MCode, so a query can show another
// query's sum without a join. Source has to be open with the rows of the current range before the
// field is read, which is why the RunQueries methods open the sums first. A code without a row in
// Source leaves the field empty, and the calculations that use it have to allow for that.
void LookupFloat(TDataSet& D, const char* Name, TDataSet* Source, const char* Result) {
  auto* F = D.CreateField<TFloatField>(QString::fromLatin1(Name), fkLookup);
  F->SetLookupDataSet(Source);
  F->SetKeyFields(QStringLiteral("MCode"));
  F->SetLookupKeyFields(QStringLiteral("MCode"));
  F->SetLookupResultField(QString::fromLatin1(Result));
}

// Company name, title, "Print Range:" with its label, and, where asked,
// "Currency:" with the company's currency.
void PageHeader(TReportBand& Band, const QString& TitleKey, double Width, bool WithCurrency) {
  auto* Company = Field(Band, QStringLiteral("ppDBTextCompany"), QStringLiteral("Company"), QStringLiteral("ENAME"), 0,
                        0, Width, {}, TTextAlign::Center);
  Company->Font = Font(12, true);
  Company->Height = 6;
  auto* Title = Caption(Band, QStringLiteral("ppLabelTitle"), TitleKey, 0, 7, Width, TTextAlign::Center);
  Title->Font = Font(11, true);
  Title->Height = 5.5;
  Caption(Band, QStringLiteral("ppLabelPrintRangeCaption"), QStringLiteral("rlPrintRange"), 0, 14, 25);
  // Starts with an empty text, since the range is chosen in the dialog and not known to the
  // layout.
  Fixed(Band, QStringLiteral("ppLabelPrintRange"), QString(), 26, 14, 130);
  if (WithCurrency) {
    // The currency takes the last 45 of the width: at 203 the caption starts at 158 and the field
    // at 181, ending at the right edge.
    Caption(Band, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrencyC"), Width - 45, 14, 22);
    Field(Band, QStringLiteral("ppDBTextCurrency"), QStringLiteral("Company"), QStringLiteral("CURCODE"), Width - 22,
          14, 22);
  }
}

void PageFooter(TReportSection& Body, double Width) {
  TReportBand& PF = Body.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
  // The page number's two parts are taken to stand right for a 203 wide page and shift by the
  // difference: on A4 197 - 203 moves them 6 to the left, on landscape Letter 266 - 203 moves them
  // 63 to the right. They are found by name, so a renamed component would stay where it was.
  for (const auto& C : PF.Components())
    if (C->Name == u"ppLabelPage" || C->Name == u"ppSystemVariablePage") C->Left += Width - kPortrait;
}

// The page header with its column heads under a rule; answers the band.
TReportBand& HeaderWithHeads(TReportSection& B, const QString& TitleKey, double Width,
                             std::initializer_list<TCol> Cols) {
  // The heads stand at 20 and the rule at 25 in a band 26 high. SecondLineOfHeads relies on that
  // 20 and on the component name ppLineHead, so a change here has to be made there too.
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  PageHeader(Head, TitleKey, Width, true);
  Heads(Head, Cols, 20);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, Width);
  return Head;
}

// Room for a second line of column heads: the first line moves down under
// it, the rule below both.
void SecondLineOfHeads(TReportBand& Head) {
  // Moves the heads that stand at 20 down to 25, so it has to be called before the caller adds the
  // upper heads at 20. Called afterwards, it would put both lines on 25.
  Head.Height = 31;
  for (const auto& C : Head.Components()) {
    if (C->Name == u"ppLineHead") C->Top = 30;
    if (C->Name.startsWith(u"ppLabelHead") && C->Top == 20) C->Top = 25;
  }
}

// A grand total that adds, at the end of each group, what a handler gives.
TReportVariable* GroupEndTotal(TReportBand& Band, const QString& Name, const QString& Group, double Left, double Top,
                               double Width) {
  // The handler's name is made from the variable's: varTotal calls varTotalCalc, and the dialog's
  // constructor has to register it under exactly that name. Adding at the group's end matters,
  // because by then the group's own sums are complete.
  auto* V = Variable(Band, Name, Left, Top, Width);
  V->DataType = dtCurrency;
  V->CalcType = veGroupEnd;
  V->CalcGroup = Group;
  V->OnCalc = Name + QStringLiteral("Calc");
  return V;
}

// The vendor of a master row, read from the main module's party table as
// the dialog holds it.
void VendorPipeline(TReportPipeline& P, const char* Name, TReportPipeline* Master) {
  LookupPipeline(P, Name, Master, "MCODE", "MCODE");
}

// Reads the current value of a sum in the report by its component name. A layout without that
// component gives 0, so the total that asked stays as it is.
double SumOf(TReport& Report, const char* Calc) {
  auto* C = Report.Find<TReportDBCalc>(QString::fromLatin1(Calc));
  return C != nullptr ? C->Value : 0.0;
}

// V holds the value so far on entry, so a handler adds to it and does not replace it: 350 with an
// amount of 200 becomes 550.
void AddTo(Variant& V, double Amount) { V = Variant(V.AsDouble() + Amount); }

}  // namespace

// ============================================================== base

TApReportDialog::TApReportDialog(const char* className, bool WithDates, QWidget* parent)
    : TStockReportDialog(className, "ap_reports", parent) {
  // The combos read the main module's party table, which holds other parties besides vendors; the
  // filter set in SetDefaults narrows it.
  AddCodeRange(&dm->taClient, QStringLiteral("MCode"));
  DropColumns({wwDBLCFrom, wwDBLCTo}, {{"MCode", 15, "Vendor Code", "供應商編號", "供应商编号"},
                                       {"EName", 30, "Vendor Name", "供應商名稱", "供应商名称"}});
  if (WithDates) AddDateRange();
}

// The party table is shared, so index and filter are set on the main module's own table and not on
// a copy. MType 'V' leaves the vendors, and the index on MCode puts them in code order. The filter
// is in place before Hold and the base's defaults run, so what they read from the table is already
// limited to vendors.
void TApReportDialog::SetDefaults() {
  TVODTable& Client = dm->taClient;
  Client.SetIndexFieldNames(QStringLiteral("MCode"));
  Client.SetFilter(QStringLiteral("MType='V'"));
  Client.SetFiltered(true);
  Hold(Client);
  TStockReportDialog::SetDefaults();
}

void TApReportDialog::CloseTables() {
  TStockReportDialog::CloseTables();
  // Other windows read every party: the vendor filter goes with the dialog.
  dm->taClient.SetFiltered(false);
  // The text is cleared as well, so that switching the filter on again later does not bring the
  // vendor condition back.
  dm->taClient.SetFilter(QString());
}

// Binds the parameters that the vendor queries have in common. Dates is false for the dialogs
// built without a date range, which then bind just the two codes; the balance dialog adds ToDate
// itself from its own date box.
void TApReportDialog::BindRange(TVODQuery& Query, bool Dates) const {
  BindText(Query, "PrintFrom", PrintFrom);
  BindText(Query, "PrintTo", PrintTo);
  if (!Dates) return;
  BindDate(Query, "FromDate", FromDate);
  BindDate(Query, "ToDate", ToDate);
}

// ===================================================== payment history

TDlgVendorPayment::TDlgVendorPayment(const char* className, QWidget* parent)
    : TApReportDialog(className, true, parent),
      dsVp(&quVp),
      dsVpItem(&taVpItem),
      dsInvunpay(&taInvunpay),
      ppVP(QStringLiteral("VP"), &dsVp),
      ppPaymentDetail(QStringLiteral("PaymentDetail"), &dsVpItem),
      ppInvoice(QStringLiteral("Invoice"), &dsInvunpay),
      ppVendor(QStringLiteral("Vendor"), &dm->dsClient) {
  // Payment, lines and invoice hang together in three levels: taVpItem follows the current payment
  // by SqNo, and taInvunpay follows the current line by BillNo. The query's order, vendor and then
  // journal number, is the order in which the layout's two groups break.
  SetUpQuery(quVp, "quVp",
             {"Select * from VP where (JnlDate between :FromDate and :ToDate) and (MCode between :PrintFrom and "
              ":PrintTo) Order by MCode,JnlNo;"});
  SetUpTable(taVpItem, "taVpItem", "invpaiditem", "SqNo", &dsVp, "SqNo");
  SetUpTable(taInvunpay, "taInvunpay", "invunpay", "BillNo", &dsVpItem, "BillNo");
  ppVP.Name = QStringLiteral("ppVP");
  ppPaymentDetail.Name = QStringLiteral("ppPaymentDetail");
  // Keeps a payment without lines in the report; the same setting on ppInvoice keeps a line whose
  // invoice is not found.
  ppPaymentDetail.SkipWhenNoRecords = false;
  ppInvoice.Name = QStringLiteral("ppInvoice");
  ppInvoice.SkipWhenNoRecords = false;
  VendorPipeline(ppVendor, "ppVendor", &ppVP);
  Pipelines({&ppVP, &ppPaymentDetail, &ppInvoice, &ppVendor});
  // Layouts refer to handlers by string, so this name has to match the AfterPrint set in
  // PaymentDetail, and varTotalCalc the one GroupEndTotal makes from varTotal.
  ppReport1.RegisterHandler(QStringLiteral("ppSummaryBand2AfterPrint"),
                            [this](TReportBand* Band) { ppSummaryBand2AfterPrint(Band); });
  // Runs at the end of each vendor's group and adds that vendor's finished total: vendors with 350
  // and 200 bring the grand total to 550.
  ppReport1.RegisterVariableHandler(QStringLiteral("varTotalCalc"), [this](TReportVariable*, Variant& V) {
    if (auto* Sub = ppReport1.Find<TReportVariable>(QStringLiteral("varSubTotal"))) AddTo(V, Sub->AsDouble());
  });
  TranslateControls();
}

// Runs after the summary band of a payment's lines. varSubTotal does no adding of its own, so this
// is what fills it: payments of 100 and 250 to one vendor bring it to 350 before the group footer
// prints it. The by-date layout has no varSubTotal; there Find gives null and nothing is added.
void TDlgVendorPayment::ppSummaryBand2AfterPrint(TReportBand*) {
  // The vendor's total gathers each payment's sum of Pay as it prints.
  if (auto* Sub = ppReport1.Find<TReportVariable>(QStringLiteral("varSubTotal")))
    Sub->SetValue(Variant(Sub->AsDouble() + SumOf(ppReport1, "ppDBCalcSubTotal")));
}

// Closes first, so that a second run reads with the new range. Just the payments are opened here;
// lines and invoices are tables that follow them as details.
void TDlgVendorPayment::RunQueries() {
  quVp.Close();
  BindRange(quVp, true);
  quVp.Open();
}

// Closes from the invoice up to the payment, so that no detail is left following a master that is
// already closed.
void TDlgVendorPayment::CloseQueries() {
  taInvunpay.Close();
  taVpItem.Close();
  quVp.Close();
}

void TDlgVendorPayment::AfterLoadFormat() { CaseSensitiveFirstLink(ppVendor); }

// The dialog's own datasets go first; the base then closes the shared ones and lifts the vendor
// filter.
void TDlgVendorPayment::CloseTables() {
  CloseQueries();
  TApReportDialog::CloseTables();
}

// Puts the lines of one payment into Band as a sub-report, for both payment layouts. WithDateHead
// picks the labels: the by-date layout gets one over BillDate, the by-vendor layout passes no
// label key for that column. The Pay column is measured from the right edge, at 197 - 31 = 166 on
// A4, so that it lines up with the totals the callers place under it.
void TDlgVendorPayment::PaymentDetail(TReportBand& Band, double Width, bool WithDateHead) {
  auto* Sub = Put<TReportSubReport>(Band, QStringLiteral("ppSubReport1"), 0, 0, Width, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QStringLiteral("PaymentDetail");
  const char* P = "PaymentDetail";
  const std::initializer_list<TCol> Cols = {
      {"BILLNO", WithDateHead ? "rlInvoiceNo" : "rlInvoiceNoDot", P, "BILLNO", 20, 30},
      {"BillDate", WithDateHead ? "rlInvoiceDate" : nullptr, "Invoice", "BillDate", 51, 20},
      {"ItemTotal", "rlInvoiceAmount", P, "ItemTotal", 72, 30, "#,0.00;(#,0.00)"},
      {"Paid", "rlPaid", P, "Paid", 103, 30, "#,0.00;(#,0.00)"},
      {"Pay", "rlPayment", P, "Pay", Width - 31, 31, "#,0.00;(#,0.00)"},
  };
  TReportBand& T = S.AddBand(TBandKind::Title, QStringLiteral("ppTitleBand2"));
  T.Height = 5;
  Heads(T, Cols, 0.5);
  TReportBand& D = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  D.Height = 4.5;
  Cells(D, Cols, 0);
  // Index 1 is the BillDate cell, because it is the second column in Cols and the cells stand in
  // that order. The cast is unchecked, and a column inserted before it would give the date format
  // to the wrong cell.
  auto* Date = static_cast<TReportDBText*>(D.Components()[1].get());
  Date->DisplayFormat = QStringLiteral("yyyy-mm-dd");
  TReportBand& Sum_ = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand2"));
  Sum_.Height = 6;
  // The band's sum of Pay is complete once the band has printed, so the vendor's total is gathered
  // after it and not before.
  Sum_.AfterPrint = QStringLiteral("ppSummaryBand2AfterPrint");
  Rule(Sum_, QStringLiteral("ppLineSubTotal"), Width - 31, 0.5, 31);
  Caption(Sum_, QStringLiteral("ppLabelSubTotal"), QStringLiteral("rlSubTotalC"), Width - 60, 1, 28);
  Sum(Sum_, QStringLiteral("ppDBCalcSubTotal"), QString::fromLatin1(P), QStringLiteral("Pay"), Width - 31, 1, 31);
}

std::unique_ptr<TReportLayout> TDlgVendorPayment::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("A4"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("VP");
  constexpr double W = kA4;
  HeaderWithHeads(B, QStringLiteral("DlgVendorPayment.Caption"), W,
                  {{"VendorCode", "rlVendorCode", "", nullptr, 0, 30},
                   {"VendorName", "rlVendorName", "", nullptr, 31, 70},
                   {"Contact", "rlContactPerson", "", nullptr, 102, 45},
                   {"Tel", "rlTelephoneNo", "", nullptr, 148, 49}});
  TReportBand& Head = *B.Band(TBandKind::PageHeader);
  // Called here for the taller band and the lower rule. The vendor's heads, which it has just
  // moved down to 25, go back up to 20 in the loop, and that leaves 25 free for the payment's
  // heads.
  SecondLineOfHeads(Head);
  // The vendor's heads above, the payment's below.
  for (const auto& C : Head.Components())
    if (C->Name.startsWith(u"ppLabelHead")) C->Top = 20;
  // Added after the loop, since these heads share the ppLabelHead prefix and would otherwise be
  // moved up to 20 with the vendor's.
  Heads(Head,
        {{"JnlNo", "rlJournalNo", "", nullptr, 6, 30}, {"JnlDate", "rlJournalDate", "", nullptr, 37, 22},
         {"ChequeNo", "rlChequeNo", "", nullptr, 60, 30}, {"Payment", "rlPayment", "", nullptr, W - 31, 31, ""}},
        25);

  // The query sorts by MCode first, so a vendor's payments arrive together and form one group.
  TReportGroup& G1 = B.AddGroup(QStringLiteral("ppGroupMCode"), QStringLiteral("MCode"));
  G1.Header().Height = 6;
  Field(G1.Header(), QStringLiteral("ppDBTextMCODE"), QStringLiteral("VP"), QStringLiteral("MCODE"), 0, 0.5, 30)->Font =
      Font(8, true);
  Field(G1.Header(), QStringLiteral("ppDBTextEName"), QStringLiteral("Vendor"), QStringLiteral("EName"), 31, 0.5, 70);
  Field(G1.Header(), QStringLiteral("ppDBTextMAINCONTACT"), QStringLiteral("Vendor"), QStringLiteral("MAINCONTACT"),
        102, 0.5, 45);
  Field(G1.Header(), QStringLiteral("ppDBTextMAINCONTACTTEL"), QStringLiteral("Vendor"),
        QStringLiteral("MAINCONTACTTEL"), 148, 0.5, 49);
  TReportBand& F1 = G1.Footer();
  F1.Height = 8;
  Rule(F1, QStringLiteral("ppLineVendorTotal"), W - 31, 0.5, 31);
  Caption(F1, QStringLiteral("ppLabelVendorTotal"), QStringLiteral("rlTotalAmount"), W - 70, 1.5, 38,
          TTextAlign::Right);
  auto* SubTotal = Variable(F1, QStringLiteral("varSubTotal"), W - 31, 1.5, 31);
  SubTotal->DataType = dtCurrency;
  // veNone leaves the adding to ppSummaryBand2AfterPrint. The reset at the start of each vendor's
  // group keeps one vendor's payments out of the next one's total.
  SubTotal->CalcType = veNone;
  SubTotal->ResetType = veGroupStart;
  SubTotal->ResetGroup = QStringLiteral("ppGroupMCode");

  TReportGroup& G2 = B.AddGroup(QStringLiteral("ppGroupJnlNo"), QStringLiteral("JnlNo"));
  G2.KeepTogether = true;
  G2.Header().Height = 5;
  Cells(G2.Header(),
        {{"JnlNo", nullptr, "VP", "JnlNo", 6, 30}, {"JnlDate", nullptr, "VP", "JnlDate", 37, 22},
         {"ChequeNo", nullptr, "VP", "ChequeNo", 60, 30}, {"REMARK1", nullptr, "VP", "REMARK1", 91, 52},
         {"REMARK2", nullptr, "VP", "REMARK2", 144, 53}},
        0.5);
  // The cell is found by the name made from its column, ppDBText and JnlDate. Renaming the column
  // in the list means renaming it here, as the result is used without a check.
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextJnlDate")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  G2.Footer().Height = 1;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  PaymentDetail(D, W, false);

  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineGrandTotal"), W - 31, 0.5, 31);
  Caption(S, QStringLiteral("ppLabelGrandTotal"), QStringLiteral("rlGrandTotalC"), W - 70, 1.5, 38, TTextAlign::Right);
  // Collects on ppGroupMCode, the same group that resets varSubTotal, so it takes each vendor's
  // total once, and it runs on over the whole report.
  auto* Total = GroupEndTotal(S, QStringLiteral("varTotal"), QStringLiteral("ppGroupMCode"), W - 31, 1.5, 31);
  Total->ResetType = veReportStart;
  PageFooter(B, W);
  return L;
}

TDlgVendorPaymentByDate::TDlgVendorPaymentByDate(QWidget* parent)
    : TDlgVendorPayment("TDlgVendorPaymentByDate", parent) {
  // Replaces the text set by the base constructor: this layout groups by day, so the payments have
  // to come in date order. The parameters stay the same, which lets the base's RunQueries serve
  // both dialogs.
  quVp.SetSQL({QStringLiteral("select * from VP where Jnldate between :FromDate and :Todate and (MCode between "
                              ":PrintFrom and :PrintTo) order by JnlDate;")});
  // The vendor of each payment, under the name this layout knows it by.
  ppVendor.Name = QStringLiteral("ppCustomer");
  ppVendor.UserName = QStringLiteral("Customer");
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgVendorPaymentByDate::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("A4"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("VP");
  constexpr double W = kA4;
  HeaderWithHeads(B, QStringLiteral("DlgVendorPaymentByDate.Caption"), W,
                  {{"JnlDate", "rlJournalDate", "", nullptr, 0, 22},
                   {"JnlNo", "rlJournalNo", "", nullptr, 23, 30},
                   {"ChequeNo", "rlChequeNoPlain", "", nullptr, 54, 30},
                   {"VendorCode", "rlVendorCode", "", nullptr, 85, 25},
                   {"VendorName", "rlVendorName", "", nullptr, 111, 54},
                   {"Payment", "rlPayment", "", nullptr, W - 31, 31, ""}});

  // Breaks on the day, the field the replaced query sorts by; in any other order a day could
  // appear as several groups with partial totals.
  TReportGroup& G1 = B.AddGroup(QStringLiteral("ppGroupJnlDate"), QStringLiteral("JnlDate"));
  G1.Header().Height = 6;
  Field(G1.Header(), QStringLiteral("ppDBTextGroupJnlDate"), QStringLiteral("VP"), QStringLiteral("JnlDate"), 0, 0.5,
        22, QStringLiteral("yyyy-mm-dd"))
      ->Font = Font(8, true);
  TReportBand& F1 = G1.Footer();
  F1.Height = 8;
  Rule(F1, QStringLiteral("ppLineDayTotal"), W - 31, 0.5, 31);
  Caption(F1, QStringLiteral("ppLabelDayTotal"), QStringLiteral("rlTotalAmount"), W - 70, 1.5, 38, TTextAlign::Right);
  // Day and grand totals add TotalPaid from the payment rows, not Pay from the lines, so they need
  // no handler. This one names ppGroupJnlDate as its group and starts again with each day; the one
  // in the summary band names no group.
  Sum(F1, QStringLiteral("ppDBCalcDayTotal"), QStringLiteral("VP"), QStringLiteral("TotalPaid"), W - 31, 1.5, 31, kMoney,
      QStringLiteral("ppGroupJnlDate"));

  TReportGroup& G2 = B.AddGroup(QStringLiteral("ppGroupJnlNo"), QStringLiteral("JnlNo"));
  G2.KeepTogether = true;
  G2.Header().Height = 5;
  Cells(G2.Header(),
        {{"JnlNo", nullptr, "VP", "JnlNo", 23, 30}, {"ChequeNo", nullptr, "VP", "ChequeNo", 54, 30},
         {"MCODE", nullptr, "VP", "MCODE", 85, 25}, {"EName", nullptr, "Customer", "EName", 111, 54}},
        0.5);
  // Grows the header from 5 to 9.5 to make room for the remarks, a second row of cells at 5.
  G2.Header().Height = 9.5;
  Cells(G2.Header(),
        {{"REMARK1", nullptr, "VP", "REMARK1", 23, 87}, {"REMARK2", nullptr, "VP", "REMARK2", 111, 86}}, 5);
  G2.Footer().Height = 1;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  PaymentDetail(D, W, true);

  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineGrandTotal"), W - 31, 0.5, 31);
  Caption(S, QStringLiteral("ppLabelGrandTotal"), QStringLiteral("rlGrandTotalC"), W - 70, 1.5, 38, TTextAlign::Right);
  Sum(S, QStringLiteral("ppDBCalcGrandTotal"), QStringLiteral("VP"), QStringLiteral("TotalPaid"), W - 31, 1.5, 31);
  PageFooter(B, W);
  return L;
}

// ========================================================= AP journal

TDlgAPJournal::TDlgAPJournal(QWidget* parent)
    : TApReportDialog("TDlgAPJournal", true, parent),
      dsVendor(&quVendor),
      dsApJnl(&quApJnl),
      ppMaster(QStringLiteral("Master"), &dsVendor),
      ppVendor(QStringLiteral("Vendor"), &dm->dsClient),
      ppApJnl(QStringLiteral("ApJnl"), &dsApJnl) {
  // When checked, the report lists just the vendors with AP lines in the period; RunQueries reads
  // it to choose the vendor query.
  cbZero = new QCheckBox(Panel);
  cbZero->setObjectName(QStringLiteral("cbZero"));
  cbZero->setChecked(true);
  PanelGrid()->addWidget(cbZero, NextPanelRow(), 1, 1, 3);
  // The opening takes lines dated before FromDate, while quApJnl starts on FromDate itself. A line
  // dated on the first day is therefore counted once, among the period's lines.
  SetUpQuery(quOpening, "quOpening",
             {"Select MCode, sum(Dr-Cr) as Opening from Jnl where (JnlDate < :FromDate) and (MCode between "
              ":PrintFrom and :PrintTo) and VType='AP' Group by MCode Order by MCode;"});
  // A first text for the query; RunQueries replaces it according to cbZero. Both variants return
  // MCode, the one column that the lookup fields and the pipelines' links need.
  SetUpQuery(quVendor, "quVendor", {"Select * from Client where MCode between :PrintFrom and :PrintTo and "
                                    "MType='V' order by MCode;"});
  // Sorted by date within a vendor, because the running balance is built in row order. Lines with
  // neither debit nor credit are left out; they would not change the balance.
  SetUpQuery(quApJnl, "quApJnl",
             {"select * from Jnl where (Dr <> 0 or Cr <> 0) and (JnlDate between :FromDate and :ToDate) and (MCode "
              "between :PrintFrom and :PrintTo) and VType='AP' and MCode in (Select MCode from Client where "
              "MType='V') Order by MCode, JnlDate, JnlNo;"});
  // Both parts of the opening come by lookup and not from the vendor row, because with cbZero
  // checked the vendor query returns no column but MCode. JnlOpening is the movement before the
  // period, VendorOpening the opening stored with the party.
  LookupFloat(quVendor, "JnlOpening", &quOpening, "Opening");
  LookupFloat(quVendor, "VendorOpening", &dm->taClientSearch, "OPENINGBAL");
  CalcFloat(quVendor, "NetOpening");
  quVendor.OnCalcFields = [this](TDataSet* D) { quVendorCalcFields(D); };

  ppMaster.Name = QStringLiteral("ppMaster");
  ppMaster.SkipWhenNoRecords = false;
  VendorPipeline(ppVendor, "ppVendor", &ppMaster);
  ppApJnl.Name = QStringLiteral("ppApJnl");
  // One query brings the lines of all vendors in the range, and this link picks out those of the
  // vendor being printed.
  ppApJnl.SetMaster(&ppMaster, QStringLiteral("MCODE"), QStringLiteral("MCODE"));
  // A vendor without lines in the period still prints its opening when
  // every vendor is asked for.
  ppApJnl.SkipWhenNoRecords = false;
  Pipelines({&ppMaster, &ppVendor, &ppApJnl});

  // Starts a vendor's running balance from its opening instead of zero; an empty opening counts as
  // zero.
  ppReport1.RegisterVariableHandler(QStringLiteral("ppBalanceReset"), [this](TReportVariable*, Variant& V) {
    const Variant Opening = ppMaster.FieldValue(QStringLiteral("NetOpening"));
    V = Variant(Opening.IsNullOrEmpty() ? 0.0 : Opening.AsDouble());
  });
  // Debits raise the balance and credits lower it, the same direction as JournalNetOpening. From
  // an opening of -1250 a credit of 200 gives -1450, and a debit of 300 then gives -1150. Without
  // a current line it returns at once, so a vendor with no lines in the period keeps its opening
  // as its balance.
  ppReport1.RegisterVariableHandler(QStringLiteral("ppBalanceCalc"), [this](TReportVariable*, Variant& V) {
    if (!ppApJnl.HasRecord()) return;
    const Variant Dr = ppApJnl.FieldValue(QStringLiteral("Dr")), Cr = ppApJnl.FieldValue(QStringLiteral("Cr"));
    AddTo(V, (Dr.IsNullOrEmpty() ? 0.0 : Dr.AsDouble()) - (Cr.IsNullOrEmpty() ? 0.0 : Cr.AsDouble()));
  });
  // Takes the sum under the vendor's lines when that vendor's group ends; varTotalDrCalc does the
  // same for the debits.
  ppReport1.RegisterVariableHandler(QStringLiteral("varTotalCrCalc"), [this](TReportVariable*, Variant& V) {
    AddTo(V, SumOf(ppReport1, "ppDBCalcTotalCr"));
  });
  ppReport1.RegisterVariableHandler(QStringLiteral("varTotalDrCalc"), [this](TReportVariable*, Variant& V) {
    AddTo(V, SumOf(ppReport1, "ppDBCalcTotalDr"));
  });
  // After a vendor's last line ppBalance holds its closing balance, so this total is the sum of
  // the closing balances, openings included, and not just of the period's movement.
  ppReport1.RegisterVariableHandler(QStringLiteral("varTotalBalCalc"), [this](TReportVariable*, Variant& V) {
    if (auto* Balance = ppReport1.Find<TReportVariable>(QStringLiteral("ppBalance"))) AddTo(V, Balance->AsDouble());
  });
  TranslateControls();
}

// The VendorOpening lookup reads taClientSearch, so that table is held here along with what the
// base holds. The check box goes back on whenever the defaults are set.
void TDlgAPJournal::SetDefaults() {
  Hold(dm->taClientSearch);
  cbZero->setChecked(true);
  TApReportDialog::SetDefaults();
}

// Fills NetOpening for a vendor row from its two lookup values. The layout prints it beside the
// vendor's name, and ppBalanceReset starts the running balance from it.
void TDlgAPJournal::quVendorCalcFields(TDataSet* D) {
  SetNum(D, "NetOpening", JournalNetOpening(Value(D, "JnlOpening"), Value(D, "VendorOpening")));
}

void TDlgAPJournal::RunQueries() {
  // All three are closed before anything changes, so that no row or lookup value from an earlier
  // range is carried into this run.
  for (TVODQuery* Q : {&quApJnl, &quVendor, &quOpening}) Q->Close();
  BindRange(quOpening, true);
  // Open before quVendor, whose JnlOpening field looks its value up here.
  quOpening.Open();
  // Checked, this lists vendors that have AP lines in the period, so one with nothing but an
  // opening balance is left out; unchecked, it lists every vendor in the code range. The text is
  // set before binding, because the parameters belong to it. The first variant has no names, which
  // is why the layout takes EName from the Vendor pipeline and not from Master.
  quVendor.SetSQL({cbZero->isChecked()
                       ? QStringLiteral("Select distinct MCode from Jnl where MCode between :PrintFrom  and :PrintTo "
                                        "and JnlDate between :FromDate and :ToDate and VType='AP' and MCode in (Select "
                                        "MCode from Client where MType='V') Order by MCode;")
                       : QStringLiteral("Select * from Client where MCode between :PrintFrom and :PrintTo and "
                                        "MType='V' order by MCode;")});
  BindRange(quVendor, true);
  quVendor.Open();
  // The report opens the lines through their pipeline.
  BindRange(quApJnl, true);
}

void TDlgAPJournal::CloseQueries() {
  // The lines close first, then the vendors they hang on, then the openings those look up.
  for (TVODQuery* Q : {&quApJnl, &quVendor, &quOpening}) Q->Close();
}

void TDlgAPJournal::AfterLoadFormat() {
  CaseSensitiveFirstLink(ppApJnl);
  CaseSensitiveFirstLink(ppVendor);
}

void TDlgAPJournal::CloseTables() {
  CloseQueries();
  TApReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgAPJournal::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Master");
  constexpr double W = kPortrait;
  const char* J = "ApJnl";
  const char* M = "#,0.00;(#,0.00)";
  // One list serves both the heads and the cells, which keeps them in line. Balance names no
  // field: the variable ppBalance takes that place further down, at the same 167 and 36 wide.
  const std::initializer_list<TCol> Lines = {
      {"JnlDate", "rlDate", J, "JnlDate", 20, 20},
      {"BillNo", "rlBillNo", J, "BillNo", 41, 28},
      {"RefNo", "rlReferenceNo", J, "RefNo", 70, 28},
      {"Dr", "rlDebit", J, "Dr", 99, 33, M, true},
      {"Cr", "rlCredit", J, "Cr", 133, 33, M, true},
      {"Balance", "rlBalance", J, nullptr, 167, 36, M},
  };
  TReportBand& Head = HeaderWithHeads(B, QStringLiteral("DlgAPJournal.Caption"), W, Lines);
  SecondLineOfHeads(Head);
  // Fills the upper line at 20, which the call before has just cleared by moving the line heads to
  // 25.
  Heads(Head, {{"VendorCode", "rlVendorCode", "", nullptr, 0, 30}, {"VendorName", "rlVendorName", "", nullptr, 31, 90}},
        20);

  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupMCODE"), QStringLiteral("MCODE"));
  G.KeepTogether = true;
  // The group's header prints nothing. The group is there to keep a vendor's block together and to
  // give the totals in the summary band the group end they add on.
  G.Header().Height = 0;
  G.Footer().Height = 1;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 11;
  Field(D, QStringLiteral("ppDBTextMCODE"), QStringLiteral("Master"), QStringLiteral("MCODE"), 0, 0.5, 30)->Font =
      Font(8, true);
  Field(D, QStringLiteral("ppDBTextEName"), QStringLiteral("Vendor"), QStringLiteral("EName"), 31, 0.5, 90);
  Amount(D, QStringLiteral("ppDBTextNetOpening"), QStringLiteral("Master"), QStringLiteral("NetOpening"), 167, 0.5, 36);
  // Starts at 5.5, under the row that shows the vendor and its opening.
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 5.5, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QString::fromLatin1(J);
  // Goes with SkipWhenNoRecords = false on ppApJnl: a vendor without lines still gets its
  // sub-report, blank, below the opening.
  S.NoDataBehavior = ndBlankReport;
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Lines, 0);
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextJnlDate")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  auto* Bal = Variable(SD, QStringLiteral("ppBalance"), 167, 0, 36);
  // The variable sits in the sub-report, so the report start meant here is the start of one
  // vendor's lines. ppBalanceReset then puts in the opening, and ppBalanceCalc adds the lines one
  // after another as they are traversed.
  Bal->ResetType = veReportStart;
  Bal->CalcType = veTraversal;
  Bal->OnReset = QStringLiteral("ppBalanceReset");
  Bal->OnCalc = QStringLiteral("ppBalanceCalc");
  TReportBand& SS = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand2"));
  SS.Height = 6;
  Rule(SS, QStringLiteral("ppLineSub"), 99, 0.5, 67);
  Sum(SS, QStringLiteral("ppDBCalcTotalDr"), QString::fromLatin1(J), QStringLiteral("Dr"), 99, 1, 33);
  Sum(SS, QStringLiteral("ppDBCalcTotalCr"), QString::fromLatin1(J), QStringLiteral("Cr"), 133, 1, 33);

  TReportBand& Sum_ = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  Sum_.Height = 9;
  Rule(Sum_, QStringLiteral("ppLineTotalTop"), 99, 0.5, 104);
  Caption(Sum_, QStringLiteral("ppLabelGrandTotal"), QStringLiteral("rlGrandTotalC"), 55, 1.5, 40, TTextAlign::Right);
  // In this order at the end of each vendor: credits, debits, balance.
  GroupEndTotal(Sum_, QStringLiteral("varTotalCr"), QStringLiteral("ppGroupMCODE"), 133, 1.5, 33);
  GroupEndTotal(Sum_, QStringLiteral("varTotalDr"), QStringLiteral("ppGroupMCODE"), 99, 1.5, 33);
  GroupEndTotal(Sum_, QStringLiteral("varTotalBal"), QStringLiteral("ppGroupMCODE"), 167, 1.5, 36);
  Rule(Sum_, QStringLiteral("ppLineTotalBottom"), 99, 7, 104);
  PageFooter(B, W);
  return L;
}

// ===================================================== vendor balance

TDlgVendorBalance::TDlgVendorBalance(QWidget* parent)
    : TApReportDialog("TDlgVendorBalance", false, parent),
      dsVendor(&quVendor),
      ppVendor(QStringLiteral("Vendor"), &dsVendor) {
  // Taken once and used for both the caption and the date box, so that they share a row.
  const int Row = NextPanelRow();
  wwDBDTAsDate = new TDBDateEdit(Panel, QStringLiteral("wwDBDTAsDate"));
  AddCaption("lblAsDate", Row, 0);
  PanelGrid()->addWidget(wwDBDTAsDate, Row, 1);
  // Sums Cr-Dr, the reverse of the journal's opening query, up to and including ToDate: a line
  // dated on the chosen day is part of the balance.
  SetUpQuery(quBalance, "quBalance",
             {"Select MCode, sum(Cr-Dr) as Opening from Jnl where (JnlDate <= :ToDate) and VType='AP' and (MCode "
              "between :PrintFrom and :PrintTo) Group by MCode Order by MCode;"});
  // The codes go in as parameters, never spliced into the text, so a code
  // with a quote selects what it names.
  SetUpQuery(quVendor, "quVendor",
             {"Select * from Client where MType='V' and MCode between :PrintFrom and :PrintTo order by MCODE;"});
  // Just the journal part needs a lookup. The stored opening, OPENINGBAL, is already in the vendor
  // row, since this query selects whole Client rows.
  LookupFloat(quVendor, "JnlOpening", &quBalance, "Opening");
  CalcFloat(quVendor, "NetOpening");
  quVendor.OnCalcFields = [this](TDataSet* D) { quVendorCalcFields(D); };
  ppVendor.Name = QStringLiteral("ppVendor");
  Pipelines({&ppVendor});
  TranslateControls();
}

// The date box is this dialog's own and not known to the base, so it gets its default here,
// today's date.
void TDlgVendorBalance::SetDefaults() {
  TApReportDialog::SetDefaults();
  wwDBDTAsDate->SetDate(Today());
}

// An empty date box means no cut-off: the date falls back to 1 January 2999, later than the lines
// a ledger would normally hold. RunQueries binds AsDate, so this has to run before it.
void TDlgVendorBalance::CompleteRanges() {
  TApReportDialog::CompleteRanges();
  AsDate = wwDBDTAsDate->Date().value_or(EncodeDate(2999, 1, 1));
}

// A vendor without AP lines up to the date has an empty JnlOpening, and its balance is then the
// stored opening alone.
void TDlgVendorBalance::quVendorCalcFields(TDataSet* D) {
  SetNum(D, "NetOpening", BalanceNetOpening(Value(D, "OPENINGBAL"), Value(D, "JnlOpening")));
}

void TDlgVendorBalance::RunQueries() {
  CloseQueries();
  // The dialog has no period, hence false; the one date its query needs is bound next from AsDate.
  // The sums are opened before the vendors that look them up.
  BindRange(quBalance, false);
  BindDate(quBalance, "ToDate", AsDate);
  quBalance.Open();
  BindRange(quVendor, false);
  quVendor.Open();
}

void TDlgVendorBalance::CloseQueries() {
  // The vendors close before the sums that their lookup field reads.
  quVendor.Close();
  quBalance.Close();
}

void TDlgVendorBalance::CloseTables() {
  CloseQueries();
  TApReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgVendorBalance::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Vendor");
  constexpr double W = kPortrait;
  const char* V = "Vendor";
  const std::initializer_list<TCol> Cols = {
      {"MCODE", "rlVendorCode", V, "MCODE", 0, 35},
      {"EName", "rlVendorName", V, "EName", 36, 110},
      {"NetOpening", "rlCurrentBalance", V, "NetOpening", 160, 43, "#,0.00;(#,0.00)"},
  };
  HeaderWithHeads(B, QStringLiteral("DlgVendorBalance.Caption"), W, Cols);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Cells(D, Cols, 0.5);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineSum"), 160, 0.5, 43);
  Caption(S, QStringLiteral("ppLabelTotal"), QStringLiteral("rlTotalAmountC"), 110, 2, 45, TTextAlign::Right);
  // Adds the calculated field over the printed vendors, so it has the sign of the column above it:
  // what is owed counts as positive, and a vendor with a negative balance reduces the total.
  Sum(S, QStringLiteral("ppDBCalcNetOpening"), QString::fromLatin1(V), QStringLiteral("NetOpening"), 160, 2, 43);
  PageFooter(B, W);
  return L;
}

// =================================================== outstanding bills

TDlgVendorUnpaid::TDlgVendorUnpaid(QWidget* parent)
    : TApReportDialog("TDlgVendorUnpaid", false, parent),
      dsVendor(&quVendor),
      dsUnpay(&quUnpay),
      ppVendor(QStringLiteral("Vendor"), &dsVendor),
      ppOutstandingInvoice(QStringLiteral("OutstandingInvoice"), &dsUnpay) {
  SetUpQuery(quVendor, "quVendor",
             {"Select * from Client where MType='V' and MCode between :PrintFrom and :PrintTo Order by MCode;"});
  // Fetches the open bills of all vendors in the range at once, sorted by vendor, date and number.
  // The FullPaid flag decides whether a bill is open, not the balance calculated from its amounts.
  SetUpQuery(quUnpay, "quUnpay",
             {"select BillNo, MCode, BillDate, DueDate, CurCode, CurRate, Itemtotal as ItemTotal, ForItemTotal as "
              "ForItemTotal, OPAID as OPaid, FOROPAID as ForOPaid, PAID as Paid, FORPAID as ForPaid, FullPaid, "
              "VType, Source, Salesman, SalesComRate, ForSalesComAmt,SalesComAmt, Signal from Invunpay where "
              "(FullPaid<>True) and (MCode between :PrintFrom and :PrintTo) order by MCode, BillDate, BillNo;"});
  CalcFloat(quUnpay, "Balance");
  quUnpay.OnCalcFields = [this](TDataSet* D) { quUnpayCalcFields(D); };
  ppVendor.Name = QStringLiteral("ppVendor");
  ppOutstandingInvoice.Name = QStringLiteral("ppOutstandingInvoice");
  // A vendor without open bills is not printed.
  ppOutstandingInvoice.SetMaster(&ppVendor, QStringLiteral("MCODE"), QStringLiteral("MCODE"));
  Pipelines({&ppVendor, &ppOutstandingInvoice});
  // Each pair ties a grand total to the sum under a vendor's bills that it collects, with the
  // handler named as GroupEndTotal expects: varPaid gives varPaidCalc. Calc is copied into the
  // lambda, because the loop variable is gone when the report calls it; the literal it points to
  // stays.
  for (const auto& [Var, Calc] : {std::pair{"varItemTotal", "ppDBCalcItemTotal"}, {"varPaid", "ppDBCalcPaid"},
                                  {"varBalance", "ppDBCalcBalance"}})
    ppReport1.RegisterVariableHandler(QString::fromLatin1(Var) + QStringLiteral("Calc"),
                                      [this, Calc = Calc](TReportVariable*, Variant& V) { AddTo(V, SumOf(ppReport1, Calc)); });
  TranslateControls();
}

// A bill's balance is its amount less what was paid, with empty values as zero: 1000 with 250 paid
// leaves 750. A return of -300 with nothing paid stays -300 and prints as (300.00).
void TDlgVendorUnpaid::quUnpayCalcFields(TDataSet* D) {
  const Variant Total = Value(D, "ItemTotal"), Paid = Value(D, "Paid");
  SetNum(D, "Balance",
         (Total.IsNullOrEmpty() ? 0.0 : Total.AsDouble()) - (Paid.IsNullOrEmpty() ? 0.0 : Paid.AsDouble()));
}

void TDlgVendorUnpaid::RunQueries() {
  CloseQueries();
  // The bills come first, since whether there are any decides if the vendors are opened here.
  BindRange(quUnpay, false);
  quUnpay.Open();
  BindRange(quVendor, false);
  // Opened only when there is something to print; the report opens it
  // otherwise through its pipeline.
  if (!quUnpay.IsEmpty()) quVendor.Open();
}

void TDlgVendorUnpaid::CloseQueries() {
  quVendor.Close();
  quUnpay.Close();
}

void TDlgVendorUnpaid::AfterLoadFormat() { CaseSensitiveFirstLink(ppOutstandingInvoice); }

void TDlgVendorUnpaid::CloseTables() {
  CloseQueries();
  TApReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgVendorUnpaid::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Vendor");
  constexpr double W = kPortrait;
  const char* O = "OutstandingInvoice";
  const char* M = "#,0.00;(#,0.00)";
  // The list gives the heads in the page header and the cells in the sub-report, so a column is
  // moved in one place. The sums under Balance, Paid and ItemTotal repeat their positions and have
  // to move with them.
  const std::initializer_list<TCol> Bills = {
      {"BILLNO", "rlInvoiceNoDot", O, "BILLNO", 0, 24},
      {"BILLDATE", "rlInvDate", O, "BILLDATE", 25, 17},
      {"DueDate", "rlDueDate", O, "DueDate", 43, 17},
      {"ItemTotal", "rlInvoiceAmt", O, "ItemTotal", 61, 25, M},
      {"Paid", "rlPaid", O, "Paid", 87, 25, M},
      {"Balance", "rlBalance", O, "Balance", 113, 25, M},
      {"CurCode", "rlCur", O, "CurCode", 141, 10, nullptr, true},
      {"CurRate", "rlRate", O, "CurRate", 152, 20, "#,0.0000", true},
      // The original amount keeps its own figures but the report's sign:
      // a return's bill prints in parentheses in every column.
      {"FORITEMTOTAL", "rlOriginalAmt", O, "FORITEMTOTAL", 173, 30, "###,##0.00;(###,##0.00)", true},
  };
  TReportBand& Head = HeaderWithHeads(B, QStringLiteral("DlgVendorUnpaid.Caption"), W, Bills);
  SecondLineOfHeads(Head);
  Heads(Head,
        {{"VendorCode", "rlVendorCode", "", nullptr, 0, 30}, {"VendorName", "rlVendorName", "", nullptr, 31, 70},
         {"Tel", "rlTelephoneNo", "", nullptr, 102, 40}, {"Contact", "rlContactPerson", "", nullptr, 143, 60}},
        20);
  // Prints the vendor's heading above its bills, and its end is the moment when the three grand
  // totals take in that vendor's sums.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupMCODE"), QStringLiteral("MCODE"));
  G.KeepTogether = true;
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextMCODE"), QStringLiteral("Vendor"), QStringLiteral("MCODE"), 0, 0.5, 30)
      ->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextEName"), QStringLiteral("Vendor"), QStringLiteral("EName"), 31, 0.5, 70);
  Field(G.Header(), QStringLiteral("ppDBTextTELNO"), QStringLiteral("Vendor"), QStringLiteral("TELNO"), 102, 0.5, 40);
  Field(G.Header(), QStringLiteral("ppDBTextMAINCONTACT"), QStringLiteral("Vendor"), QStringLiteral("MAINCONTACT"),
        143, 0.5, 60);
  G.Footer().Height = 1;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 0, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QString::fromLatin1(O);
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Bills, 0);
  // The component names follow the spelling in Bills, BILLDATE in capitals and DueDate not, so a
  // column renamed there has to be renamed here.
  for (const char* Date : {"ppDBTextBILLDATE", "ppDBTextDueDate"})
    static_cast<TReportDBText*>(L->FindComponent(QString::fromLatin1(Date)))->DisplayFormat =
        QStringLiteral("yyyy-mm-dd");
  TReportBand& SS = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand2"));
  SS.Height = 6;
  Rule(SS, QStringLiteral("ppLineSub"), 61, 0.5, 77);
  Caption(SS, QStringLiteral("ppLabelSubTotal"), QStringLiteral("rlTotalAmountC"), 20, 1, 38, TTextAlign::Right);
  // Sums are given for amount, paid and balance. The original amount gets none, since each bill
  // carries its own currency code and such figures can't simply be added.
  Sum(SS, QStringLiteral("ppDBCalcItemTotal"), QString::fromLatin1(O), QStringLiteral("ItemTotal"), 61, 1, 25);
  Sum(SS, QStringLiteral("ppDBCalcPaid"), QString::fromLatin1(O), QStringLiteral("Paid"), 87, 1, 25);
  Sum(SS, QStringLiteral("ppDBCalcBalance"), QString::fromLatin1(O), QStringLiteral("Balance"), 113, 1, 25);

  TReportBand& Sum_ = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  Sum_.Height = 8;
  Rule(Sum_, QStringLiteral("ppLineGrand"), 61, 0.5, 77);
  Caption(Sum_, QStringLiteral("ppLabelGrandTotal"), QStringLiteral("rlGrandTotalC"), 20, 1.5, 38, TTextAlign::Right);
  // Each total stands under its column: 61, 87 and 113 are the offsets of ItemTotal, Paid and
  // Balance in Bills. The names have to match those of the handlers registered in the constructor.
  for (const auto& [Name, Left] : {std::pair{"varItemTotal", 61.0}, {"varPaid", 87.0}, {"varBalance", 113.0}}) {
    auto* V = GroupEndTotal(Sum_, QString::fromLatin1(Name), QStringLiteral("ppGroupMCODE"), Left, 1.5, 25);
    V->ResetType = veReportStart;
  }
  PageFooter(B, W);
  return L;
}

// ================================================================ aging

TDlgVendorAging::TDlgVendorAging(QWidget* parent)
    : TApReportDialog("TDlgVendorAging", false, parent),
      dsVendor(&quVendor),
      ppCustomer(QStringLiteral("Customer"), &dsVendor) {
  // Lists the vendors in the range that have at least one bill not marked as fully paid; their
  // amounts come from the five sums that follow.
  SetUpQuery(quVendor, "quVendor",
             {"Select * from client where MCode between :PrintFrom and :PrintTo and MType='V' and MCODE in (Select "
              "MCode from Invunpay where FullPaid<>True) Order by MCode;"});
  // The five queries sort the bills by days past due, counted from the database's current date, so
  // that neighbouring bands meet without gap or overlap. A bill due today or later belongs here,
  // one 30 days over in qu30, 31 days in qu60, 90 days in qu90 and 91 days in qu120. A limit moved
  // in one query has to be moved in its neighbour too.
  SetUpQuery(qu0, "qu0",
             {"select MCode, Sum(ItemTotal-Paid) as Balance from InvUnPay where (Current_Date - DueDate <= 0) and "
              "(MCode between :PrintFrom and :PrintTo) Group by MCode Order by MCode;"});
  SetUpQuery(qu30, "qu30",
             {"select MCode, Sum(ItemTotal-Paid) as Balance from InvUnPay where Current_Date - DueDate <= 30 and "
              "Current_Date - DueDate >0 and (MCode between :PrintFrom and :PrintTo) Group by MCode Order by MCode;"});
  SetUpQuery(qu60, "qu60",
             {"select MCode, Sum(ItemTotal-Paid) as Balance from InvUnPay where Current_Date - DueDate <= 60 and "
              "Current_Date - DueDate > 30 and (MCode between :PrintFrom and :PrintTo) group by MCode Order by "
              "MCode;"});
  SetUpQuery(qu90, "qu90",
             {"select MCode, Sum(ItemTotal-Paid) as Balance from InvUnPay where Current_Date - DueDate <= 90 and "
              "Current_Date - DueDate > 60 and (MCode between :PrintFrom and :PrintTo) group by MCode Order by "
              "MCode;"});
  // Has no upper limit: it takes whatever is more than 90 days over and feeds Over90DaysAmt.
  SetUpQuery(qu120, "qu120",
             {"select MCode, Sum(ItemTotal-Paid) as Balance from InvUnPay where Current_Date - DueDate > 90 and "
              "(MCode between :PrintFrom and :PrintTo) group by MCode Order by MCode;"});
  // Each band becomes a field of the vendor row. A vendor with no bills in a band has no row in
  // that band's query, so its field is empty there.
  LookupFloat(quVendor, "CurrentAmt", &qu0, "Balance");
  LookupFloat(quVendor, "1-30DaysAmt", &qu30, "Balance");
  LookupFloat(quVendor, "31-60DaysAmt", &qu60, "Balance");
  LookupFloat(quVendor, "61-90DaysAmt", &qu90, "Balance");
  LookupFloat(quVendor, "Over90DaysAmt", &qu120, "Balance");
  ppCustomer.Name = QStringLiteral("ppCustomer");
  ppCustomer.SkipWhenNoRecords = false;
  Pipelines({&ppCustomer});
  TranslateControls();
}

void TDlgVendorAging::RunQueries() {
  CloseQueries();
  // The five sums are bound to the same codes and opened before the vendors, whose lookup fields
  // read them.
  for (TVODQuery* Q : {&qu0, &qu30, &qu60, &qu90, &qu120}) {
    BindRange(*Q, false);
    Q->Open();
  }
  BindRange(quVendor, false);
  quVendor.Open();
}

void TDlgVendorAging::CloseQueries() {
  // quVendor comes first in the list, so it is closed before the sums it looks up.
  for (TVODQuery* Q : {&quVendor, &qu0, &qu30, &qu60, &qu90, &qu120}) Q->Close();
}

void TDlgVendorAging::CloseTables() {
  CloseQueries();
  TApReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgVendorAging::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.Orientation = TOrientation::Landscape;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Customer");
  constexpr double W = kLandscape;
  const char* C = "Customer";
  const char* M = "#,0.00;(#,0.00)";
  // The last column ends at 234 + 32 = 266, the full width across, which leaves no room for a
  // further band without narrowing the others.
  const std::initializer_list<TCol> Cols = {
      {"MCODE", "rlVendorCode", C, "MCODE", 0, 30},
      {"EName", "rlVendorName", C, "EName", 31, 70},
      {"CurrentAmt", "rlCurrentAmount", C, "CurrentAmt", 102, 32, M, true},
      {"1-30DaysAmt", "rlOver1to30", C, "1-30DaysAmt", 135, 32, M, true},
      {"31-60DaysAmt", "rlOver31to60", C, "31-60DaysAmt", 168, 32, M, true},
      {"61-90DaysAmt", "rlOver61to90", C, "61-90DaysAmt", 201, 32, M, true},
      {"Over90DaysAmt", "rlOver91", C, "Over90DaysAmt", 234, 32, M, true},
  };
  HeaderWithHeads(B, QStringLiteral("rlVendorAgingTitle"), W, Cols);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Cells(D, Cols, 0.5);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineSum"), 102, 0.5, 164);
  Caption(S, QStringLiteral("ppLabelTotal"), QStringLiteral("rlTotalAmountC"), 55, 2, 45, TTextAlign::Right);
  // The offsets repeat those of the amount columns in Cols and have to change with them. The name
  // serves twice, as the field to add and, after ppDBCalc, as the component's name.
  for (const auto& [Name, Left] : {std::pair{"CurrentAmt", 102.0}, {"1-30DaysAmt", 135.0}, {"31-60DaysAmt", 168.0},
                                   {"61-90DaysAmt", 201.0}, {"Over90DaysAmt", 234.0}})
    Sum(S, QStringLiteral("ppDBCalc") + QLatin1String(Name), QString::fromLatin1(C), QString::fromLatin1(Name), Left, 2,
        32);
  PageFooter(B, W);
  return L;
}

// ========================================================= vendor list

TDlgVendorInformation::TDlgVendorInformation(QWidget* parent)
    : TApReportDialog("TDlgVendorInformation", false, parent),
      dsVendor(&quVendor),
      ppVendor(QStringLiteral("Vendor"), &dsVendor) {
  // No calculated or lookup fields are needed: the printed data comes straight from the vendor's
  // own row.
  SetUpQuery(quVendor, "quVendor",
             {"Select * from client where MCode between :PrintFrom and :PrintTo and MType='V' Order by MCode;"});
  ppVendor.Name = QStringLiteral("ppVendor");
  Pipelines({&ppVendor});
  TranslateControls();
}

void TDlgVendorInformation::RunQueries() {
  quVendor.Close();
  BindRange(quVendor, false);
  quVendor.Open();
}

// Closes its one query directly, then leaves the shared tables and the vendor filter to the base.
void TDlgVendorInformation::CloseTables() {
  quVendor.Close();
  TApReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgVendorInformation::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Vendor");
  constexpr double W = kPortrait;
  const QString V = QStringLiteral("Vendor");
  HeaderWithHeads(B, QStringLiteral("DlgVendorInformation.Caption"), W,
                  {{"MCODE", "rlVendorCode", "", nullptr, 0, 40}, {"EName", "rlVendorName", "", nullptr, 41, 120}});
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  // A fixed block for each vendor, with the closing rule at 36 just inside it.
  D.Height = 37;
  Field(D, QStringLiteral("ppDBTextMCODE"), V, QStringLiteral("MCODE"), 0, 0.5, 40)->Font = Font(8, true);
  Field(D, QStringLiteral("ppDBTextEName"), V, QStringLiteral("EName"), 41, 0.5, 120);
  auto* Address = Put<TReportDBMemo>(D, QStringLiteral("ppDBMemoEAdd"), 41, 5, 120, 9);
  Address->DataPipeline = V;
  Address->DataField = QStringLiteral("EAdd");
  // Keeps the address within its 9, from 5 to 14. Growing with its text, it would run into the
  // contact row that starts at 15.
  Address->Stretch = false;
  struct TInfo {
    const char* Name;
    const char* Key;
    const char* Field;
    double Left, Top;
  };
  // Two columns of label and field, starting at 0 and 100. A label is 28 wide and its field starts
  // 29 to the right and is 70 wide, so the left column ends at 99, just before the right one
  // begins.
  for (const TInfo& I : {TInfo{"MAINCONTACT", "rlContactPersonC", "MAINCONTACT", 0, 15},
                         {"MAINCONTACTTEL", "rlDirectLine", "MAINCONTACTTEL", 100, 15},
                         {"TELNO", "rlTelNo", "TELNO", 0, 20}, {"FAXNO", "rlFaxNo", "FAXNO", 100, 20},
                         {"EMail", "rlEMail", "EMail", 0, 25}, {"URL", "rlWebSite", "URL", 100, 25},
                         {"Class", "rlClassC", "Class", 0, 30}, {"CurCode", "rlCurrencyC", "CurCode", 100, 30}}) {
    Caption(D, QStringLiteral("ppLabel") + QLatin1String(I.Name), QString::fromLatin1(I.Key), I.Left, I.Top, 28);
    Field(D, QStringLiteral("ppDBText") + QLatin1String(I.Name), V, QString::fromLatin1(I.Field), I.Left + 29, I.Top,
          70);
  }
  Rule(D, QStringLiteral("ppLineVendor"), 0, 36, W);
  PageFooter(B, W);
  return L;
}

// ===================================================== payable voucher

namespace {

// Two texts that take turns in the one query quJnl: this one fills the combos, the range one feeds
// the print run. Both sort by JnlNo, on which the layout groups, and both return a row for each
// journal line, so a voucher with three lines comes as three rows.
const char kFullList[] = "Select * from Jnl where VType='AP' Order by JnlNo;";
const char kRangeList[] = "Select * from Jnl where JnlNo between :PrintFrom and :PrintTo and VType='AP' Order by JnlNo;";

}  // namespace

TdlgAcApVoucher::TdlgAcApVoucher(QWidget* parent)
    : TStockReportDialog("TdlgAcApVoucher", "ap_voucher", parent),
      dsJnl(&quJnl),
      dsJnlDetail(&taJnlDetail),
      dsClient(&taClient),
      dsAcChart(&taAcChart),
      ppJnl(QStringLiteral("Jnl"), &dsJnl),
      ppJnlDetail(QStringLiteral("JnlDetail"), &dsJnlDetail),
      ppAcChart(QStringLiteral("AcChart"), &dsAcChart),
      ppVendor(QStringLiteral("Vendor"), &dsClient) {
  // Its own A5 paper whatever the preferences say.
  OwnPaper = true;
  // Set up before AddCodeRange, which bases the two combos on this query.
  SetUpQuery(quJnl, "quJnl", {kFullList});
  AddCodeRange(&quJnl, QStringLiteral("JnlNo"));
  DropColumns({wwDBLCFrom, wwDBLCTo}, {{"JnlNo", 15, "Journal No", "日記帳號", "日记帐号"},
                                       {"JnlDate", 10, "Date", "日期", "日期"},
                                       {"MCode", 12, "Vendor Code", "供應商編號", "供应商编号"},
                                       {"ChequeNo", 12, "Cheque No", "支票號碼", "支票号码"},
                                       {"BillNo", 15, "Invoice No", "發票號碼", "发票号码"}});
  // No shortcut for e-mail on this dialog.
  SendReportbyEMail1->setShortcut(QKeySequence());
  // Reads the journal a second time, linked by JnlNo, so that it holds all lines of the voucher
  // the main query stands on. The vendor is found from the voucher's MCode, the account from each
  // line's AcCode.
  SetUpTable(taJnlDetail, "taJnlDetail", "jnl", "JnlNo", &dsJnl, "JnlNo");
  SetUpTable(taClient, "taClient", "client", "MCode", &dsJnl, "MCode");
  SetUpTable(taAcChart, "taAcChart", "acchart", "AcCode", &dsJnlDetail, "AcCode");
  ppJnl.Name = QStringLiteral("ppJnl");
  // The range query stands where the run put it; the report reads it.
  ppJnl.OpenDataSource = false;
  ppJnlDetail.Name = QStringLiteral("ppJnlDetail");
  // This and the same setting on the next two pipelines keep a voucher or line in print when its
  // lines, account or vendor are not found.
  ppJnlDetail.SkipWhenNoRecords = false;
  ppAcChart.Name = QStringLiteral("ppAcChart");
  ppAcChart.SkipWhenNoRecords = false;
  ppVendor.Name = QStringLiteral("ppVendor");
  ppVendor.SkipWhenNoRecords = false;
  Pipelines({&ppJnl, &ppJnlDetail, &ppAcChart, &ppVendor});
  TranslateControls();
}

TdlgAcApVoucher::~TdlgAcApVoucher() {
  // The combos read the dialog's own query: they go before it does.
  delete wwDBLCFrom;
  delete wwDBLCTo;
  // The base destructor runs after this one and finds null here instead of pointers to deleted
  // combos.
  wwDBLCFrom = wwDBLCTo = nullptr;
}

// Puts the complete list back into quJnl for the combos. It is needed at the start and again after
// each run, since RunQueries narrows the same query to the chosen range.
void TdlgAcApVoucher::FullList() {
  quJnl.Close();
  quJnl.SetSQL({QString::fromLatin1(kFullList)});
  quJnl.Open();
}

void TdlgAcApVoucher::SetDefaults() {
  // The list is opened first, so that the base sets its defaults with the combos' data in place.
  FullList();
  TStockReportDialog::SetDefaults();
}

// Keeps what the user typed before the base completes the range. RunQueries and FullList both
// reopen the query behind the combos, so AfterRun puts these texts back.
void TdlgAcApVoucher::CompleteRanges() {
  typedFrom_ = wwDBLCFrom->text();
  typedTo_ = wwDBLCTo->text();
  TStockReportDialog::CompleteRanges();
}

// Turns the combos' query into the report's by swapping its text. The pipeline does not open its
// source itself, so quJnl has to be open when this returns; both end numbers are part of the
// range.
void TdlgAcApVoucher::RunQueries() {
  quJnl.Close();
  quJnl.SetSQL({QString::fromLatin1(kRangeList)});
  BindText(quJnl, "PrintFrom", PrintFrom);
  BindText(quJnl, "PrintTo", PrintTo);
  quJnl.Open();
}

void TdlgAcApVoucher::AfterRun() {
  // Whatever the run did, the combos offer every number again and show
  // what the user chose.
  for (TDataSet* T : std::initializer_list<TDataSet*>{&taAcChart, &taJnlDetail, &taClient}) T->Close();
  // Reopened before the values are set, so that the combos already have the complete list behind
  // them when they get their values back.
  FullList();
  wwDBLCFrom->SetValue(typedFrom_);
  wwDBLCTo->SetValue(typedTo_);
}

void TdlgAcApVoucher::CloseTables() {
  // Account, lines and vendor close before quJnl, which they follow directly or through the lines.
  for (TDataSet* T : std::initializer_list<TDataSet*>{&taAcChart, &taJnlDetail, &taClient, &quJnl}) T->Close();
  TStockReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TdlgAcApVoucher::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("A5"));
  L->Page.Orientation = TOrientation::Landscape;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Jnl");
  constexpr double W = kA5Across;
  const char* M = "###,##0.00";

  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 14;
  auto* Company = Field(Head, QStringLiteral("ppDBTextCompany"), QStringLiteral("Company"), QStringLiteral("ENAME"), 0,
                        0, W, {}, TTextAlign::Center);
  Company->Font = Font(12, true);
  Company->Height = 6;
  auto* Title = Caption(Head, QStringLiteral("ppLabelTitle"), QStringLiteral("rlVoucher"), 0, 7, W, TTextAlign::Center);
  Title->Font = Font(11, true);
  Title->Height = 5.5;
  Caption(Head, QStringLiteral("ppLabelPage"), QStringLiteral("rlPage"), W - 35, 7, 14);
  auto* Page = Put<TReportSystemVariable>(Head, QStringLiteral("ppSystemVariablePage"), W - 20, 7, 20);
  Page->VarType = vtPageNo;

  // One voucher per page: its heading, its lines once, its cheque and the
  // signatures, whatever number of lines it has.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupJnlNo"), QStringLiteral("JnlNo"));
  // Starts each voucher on a new page, and the next setting counts its pages from 1, so a voucher
  // of two pages shows 1 and 2 whatever was printed before it.
  G.NewPage = true;
  G.ResetPageNo = true;
  TReportBand& GH = G.Header();
  GH.Height = 26;
  const QString J = QStringLiteral("Jnl");
  // Carries a pipeline as well, because the vendor's name comes from the party table and the other
  // entries from the journal row.
  struct TInfo {
    const char* Name;
    const char* Key;
    const char* Pipe;
    const char* Field;
    double Left, Top, Width;
  };
  for (const TInfo& I : {TInfo{"MCode", "rlVendorCodeC", "Jnl", "MCode", 0, 0.5, 40},
                         {"VendorName", "rlVendorNameC", "Vendor", "EName", 0, 5.5, 100},
                         {"BillNo", "rlInvoiceNoC", "Jnl", "BillNo", 0, 10.5, 40},
                         {"JnlNo", "rlNoC", "Jnl", "JnlNo", 135, 0.5, 40},
                         {"JnlDate", "rlDateC", "Jnl", "JnlDate", 135, 5.5, 40}}) {
    Caption(GH, QStringLiteral("ppLabel") + QLatin1String(I.Name), QString::fromLatin1(I.Key), I.Left, I.Top, 25);
    Field(GH, QStringLiteral("ppDBText") + QLatin1String(I.Name), QString::fromLatin1(I.Pipe),
          QString::fromLatin1(I.Field), I.Left + 26, I.Top, I.Width);
  }
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextJnlDate")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  const std::initializer_list<TCol> Cols = {
      {"AcCode", "rlAccountCode", "JnlDetail", "AcCode", 0, 35},
      {"AcName", "rlAccountName", "AcChart", "EName", 36, 85},
      {"Dr", "rlDebit", "JnlDetail", "Dr", 122, 37, M, true},
      {"Cr", "rlCredit", "JnlDetail", "Cr", 160, 37, M, true},
  };
  Heads(GH, Cols, 16);
  Rule(GH, QStringLiteral("ppLineHead"), 0, 21, W);
  // The lines hang in the group header and not in a detail band. The main query has a row for each
  // line, and a detail band would print the whole list once per row: nine lines for a voucher with
  // three.
  auto* Sub = Put<TReportSubReport>(GH, QStringLiteral("ppSubReport1"), 0, 22, W, 4);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QStringLiteral("JnlDetail");
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Cols, 0);
  TReportBand& SS = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand2"));
  SS.Height = 16;
  Rule(SS, QStringLiteral("ppLineTotalTop"), 122, 0.5, 75);
  // The two sums stand under the debit and credit columns, at 122 and 160, and show whether the
  // voucher balances.
  Sum(SS, QStringLiteral("ppDBCalcTotalDr"), QStringLiteral("JnlDetail"), QStringLiteral("Dr"), 122, 1, 37, M);
  Sum(SS, QStringLiteral("ppDBCalcTotalCr"), QStringLiteral("JnlDetail"), QStringLiteral("Cr"), 160, 1, 37, M);
  Rule(SS, QStringLiteral("ppLineTotalBottom"), 122, 6, 75);
  // The remarks sit in the sub-report's summary, so they follow the last line however many lines
  // there are.
  Caption(SS, QStringLiteral("ppLabelRemark"), QStringLiteral("rlRemark"), 0, 7, 20);
  Field(SS, QStringLiteral("ppDBTextRemark1"), J, QStringLiteral("Remark1"), 21, 7, 176);
  Field(SS, QStringLiteral("ppDBTextRemark2"), J, QStringLiteral("Remark2"), 21, 11.5, 176);

  TReportBand& GF = G.Footer();
  GF.Height = 16;
  Caption(GF, QStringLiteral("ppLabelChequeNo"), QStringLiteral("rlChequeNoC"), 0, 1, 25);
  Field(GF, QStringLiteral("ppDBTextChequeNo"), J, QStringLiteral("ChequeNo"), 26, 1, 60);
  double Left = 0;
  // Four signature places, 48 wide and 50 apart. Key + 2 skips the leading rl of the text key, so
  // rlPrepared makes the component ppLabelPrepared.
  for (const char* Key : {"rlPrepared", "rlApproved", "rlChecked", "rlAccountant"}) {
    Caption(GF, QStringLiteral("ppLabel") + QLatin1String(Key + 2), QString::fromLatin1(Key), Left, 11, 48);
    Left += 50;
  }
  return L;
}
