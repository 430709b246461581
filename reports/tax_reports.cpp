/*
 * Prints tax reports for a date range: tax on sales, tax on purchases, or both with the net owed.
 * Two flags fixed at construction, output_ and input_, choose the document kinds, and so the
 * queries run, the pipelines registered and the parts laid out. RunQueries binds the dates and
 * opens the document queries; BuiltInLayout builds one subreport per kind, each totalling a
 * calculated tax field. When the main summary band is about to print, those totals are read back
 * by component name and combined by NetTax, so names in the layout and in the handlers must agree.
 */
#include "reports/tax_reports.h"

#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "printing/built_in_layout.h"

using namespace built_in;

// Sales and memos add to output tax and returns reduce it. With Si 100, CM 5, Sr 10, Vi 60 and Vr
// 4, output is 95 and input 56: the sales report gives 95, the purchase report 56 and the summary
// 39. The summary goes negative when input tax exceeds output tax.
double NetTax(const TTaxSums& S, bool Output, bool Input) {
  const double Out = Output ? S.Si + S.CM - S.Sr : 0;
  const double In = Input ? S.Vi - S.Vr : 0;
  // The purchase report prints the input tax itself; the summary what is
  // owed, output less input.
  return Output ? Out - In : In;
}

namespace {

// Width the bands are laid out to. The last column starts at 179 and is 24 wide, so it ends at
// 203, level with the rules drawn to W.
constexpr double kLetter = 203;

struct TKindText {
  TTaxDocument Kind;
  const char* Prefix;  // of the components' names
  const char* Title;   // key of the part's title
};

// The prefix is part of component names, as in ppDBCalcSiTax, and of the total's caption key.
// Changing one here also changes the names that ppSummaryBand1BeforePrint looks up, since both
// sides read this table.
constexpr TKindText kKinds[] = {
    {TTaxDocument::Si, "Si", "rlSalesInvoice"}, {TTaxDocument::Sr, "Sr", "rlSalesReturn"},
    {TTaxDocument::Vi, "Vi", "rlVendorInvoice"}, {TTaxDocument::Vr, "Vr", "rlPurchaseReturn"},
    {TTaxDocument::CM, "CM", "rlSalesMemo"},
};

// A kind absent from the table gets the Si entry, and with it Si's component names, so a new kind
// needs its own row.
const TKindText& KindText(TTaxDocument Kind) {
  for (const TKindText& K : kKinds)
    if (K.Kind == Kind) return K;
  return kKinds[0];
}

}  // namespace

TTaxReportDialog::TTaxReportDialog(const char* className, bool Output, bool Input, QWidget* parent)
    : TStockReportDialog(className, "tax_reports", parent),
      dsSiDetail(&quSiDetail),
      dsSrDetail(&quSrDetail),
      dsCMDetail(&quCMDetail),
      dsViDetail(&quViDetail),
      dsVrDetail(&quVrDetail),
      dsSiClient(&quSiClient),
      dsSrClient(&quSrClient),
      dsViVendor(&quViVendor),
      dsVrVendor(&quVrVendor),
      ppSiDetail(QStringLiteral("SiDetail"), &dsSiDetail),
      ppSrDetail(QStringLiteral("SrDetail"), &dsSrDetail),
      ppCMDetail(QStringLiteral("SMDetail"), &dsCMDetail),
      ppViDetail(QStringLiteral("ViDetail"), &dsViDetail),
      ppVrDetail(QStringLiteral("VrDetail"), &dsVrDetail),
      ppSiCustomer(QStringLiteral("SiCustomer"), &dsSiClient),
      ppSrCustomer(QStringLiteral("SrCustomer"), &dsSrClient),
      ppViVendor(QStringLiteral("ViVendor"), &dsViVendor),
      ppVrVendor(QStringLiteral("VrVendor"), &dsVrVendor),
      output_(Output),
      input_(Input) {
  AddDateRange();
  // The parameter names must match those bound in RunQueries. BETWEEN includes both ends, so a
  // document dated exactly FromDate or ToDate is listed.
  SetUpQuery(quSiDetail, "quSiDetail",
             {"select *", "from Si", "where (BillDate between :FromDate and :ToDate)", "Order By BillNo;"});
  SetUpQuery(quSrDetail, "quSrDetail",
             {"select *", "from Sr", "where (BillDate between :FromDate and :ToDate)", "Order By BillNo;"});
  // A void memo owes no tax: it is neither listed nor counted.
  SetUpQuery(quCMDetail, "quCMDetail",
             {"select *", "from CM", "where (BillDate between :FromDate and :ToDate) and (Void = False)",
              "Order By BillNo;"});
  SetUpQuery(quViDetail, "quViDetail",
             {"select *", "from Vi", "where (BillDate between :FromDate and :ToDate)", "Order By BillNo;"});
  SetUpQuery(quVrDetail, "quVrDetail",
             {"select *", "from Vr", "where (BillDate between :FromDate and :ToDate)", "Order By BillNo;"});
  // Sales and returns read the same client rows through separate queries, so each part's party
  // lookup has its own cursor. The order by MCode follows the field the lookup links on.
  for (auto [Query, Name] : {std::pair{&quSiClient, "quSiClient"}, {&quSrClient, "quSrClient"}})
    SetUpQuery(*Query, Name, {"select *", "from Client", "where MType='C'", "Order By MCode;"});
  for (auto [Query, Name] : {std::pair{&quViVendor, "quViVendor"}, {&quVrVendor, "quVrVendor"}})
    SetUpQuery(*Query, Name, {"select *", "from Client", "where MType='V'", "Order By MCode;"});
  // The tax sum is added as a calculated field before RunQueries opens any of these queries. All
  // five get it whatever the flags, though a query left out of the report is not opened by
  // RunQueries.
  for (TVODQuery* Q : {&quSiDetail, &quSrDetail, &quCMDetail, &quViDetail, &quVrDetail}) {
    Q->CreateField<TFloatField>(QStringLiteral("TotalTaxAmt"), fkCalculated);
    Q->OnCalcFields = [this](TDataSet* D) { DetailCalcFields(D); };
  }
  for (auto [P, Name] : {std::pair{&ppSiDetail, "ppSiDetail"}, {&ppSrDetail, "ppSrDetail"},
                         {&ppCMDetail, "ppCMDetail"}, {&ppViDetail, "ppViDetail"}, {&ppVrDetail, "ppVrDetail"}})
    P->Name = QString::fromLatin1(Name);
  // Ties a party list to its document pipeline, matching the document's MCODE to the client's
  // MCode, so that name and address follow the document being printed.
  const auto Party = [](TReportPipeline& P, const char* Name, TReportPipeline* Document) {
    LookupPipeline(P, Name, Document, "MCODE", "MCode");
    // The party lists are opened by the report and closed after it.
    P.OpenDataSource = true;
  };
  Party(ppSiCustomer, "ppSiCustomer", &ppSiDetail);
  Party(ppSrCustomer, "ppSrCustomer", &ppSrDetail);
  Party(ppViVendor, "ppViVendor", &ppViDetail);
  Party(ppVrVendor, "ppVrVendor", &ppVrDetail);
  // Parts() reads output_ and input_, which the initializer list has already set. Only the
  // pipelines of the chosen kinds are registered; memos have no party pipeline, hence the null
  // test.
  for (const TPart& P : Parts()) {
    Pipelines({P.Pipeline});
    if (P.Party != nullptr) Pipelines({P.Party});
  }
  // The two handler names registered here are the strings BuiltInLayout stores in OnReset and
  // BeforePrint. Renaming one side alone breaks the link.
  ppReport1.RegisterVariableHandler(QStringLiteral("varNetTotalAmtReset"),
                                    [](TReportVariable*, Variant& V) { V = Variant(0.0); });
  ppReport1.RegisterHandler(QStringLiteral("ppSummaryBand1BeforePrint"),
                            [this](TReportBand* B) { ppSummaryBand1BeforePrint(B); });
  TranslateControls();
}

TTaxReportDialog::~TTaxReportDialog() = default;

// The order here is the order of the parts down the page, memos last. The pointers refer to the
// dialog's own members and must not outlive it; the const_cast is needed because a TPart holds
// non-const pointers.
std::vector<TTaxReportDialog::TPart> TTaxReportDialog::Parts() const {
  auto* Self = const_cast<TTaxReportDialog*>(this);
  std::vector<TPart> Out;
  if (output_) {
    Out.push_back({TTaxDocument::Si, &Self->quSiDetail, &Self->ppSiDetail, &Self->ppSiCustomer});
    Out.push_back({TTaxDocument::Sr, &Self->quSrDetail, &Self->ppSrDetail, &Self->ppSrCustomer});
  }
  if (input_) {
    Out.push_back({TTaxDocument::Vi, &Self->quViDetail, &Self->ppViDetail, &Self->ppViVendor});
    Out.push_back({TTaxDocument::Vr, &Self->quVrDetail, &Self->ppVrDetail, &Self->ppVrVendor});
  }
  if (output_) Out.push_back({TTaxDocument::CM, &Self->quCMDetail, &Self->ppCMDetail, nullptr});
  return Out;
}

// Must cover the same kinds as Parts(): a kind listed only there would get a part in the layout
// while RunQueries never opened its query. The order differs from Parts() but has no effect on the
// printed order.
std::vector<TVODQuery*> TTaxReportDialog::DocumentQueries() {
  std::vector<TVODQuery*> Out;
  if (output_) Out.insert(Out.end(), {&quSiDetail, &quCMDetail, &quSrDetail});
  if (input_) Out.insert(Out.end(), {&quViDetail, &quVrDetail});
  return Out;
}

// Runs for each record and adds its two tax amounts: 7 and 3 give 10. The part totals sum this
// field, so both taxes reach the net figure.
void TTaxReportDialog::DetailCalcFields(TDataSet* D) {
  D->FieldByName(QStringLiteral("TotalTaxAmt"))->SetAsFloat(Num(D, "TAXAMT1") + Num(D, "TAXAMT2"));
}

void TTaxReportDialog::ppSummaryBand1BeforePrint(TReportBand*) {
  // A total whose component is not in the report counts as 0. The sales report has no
  // ppDBCalcViTax, for example, so its input sums stay 0.
  const auto SumOf = [this](TTaxDocument Kind) {
    auto* C = ppReport1.Find<TReportDBCalc>(QStringLiteral("ppDBCalc") + QLatin1String(KindText(Kind).Prefix) +
                                            QStringLiteral("Tax"));
    return C != nullptr ? C->Value : 0.0;
  };
  TTaxSums S;
  S.Si = SumOf(TTaxDocument::Si);
  S.Sr = SumOf(TTaxDocument::Sr);
  S.Vi = SumOf(TTaxDocument::Vi);
  S.Vr = SumOf(TTaxDocument::Vr);
  S.CM = SumOf(TTaxDocument::CM);
  // This band follows the detail band that holds the parts, so their totals have been added up by
  // now.
  if (auto* V = ppReport1.Find<TReportVariable>(QStringLiteral("varNetTotalAmt")))
    V->SetValue(Variant(NetTax(S, output_, input_)));
}

void TTaxReportDialog::RunQueries() {
  for (TVODQuery* Q : DocumentQueries()) {
    // Closed first so that a second run with other dates fetches new rows instead of keeping the
    // earlier result.
    Q->Close();
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
    Q->Open();
  }
}

// Meaningful after RunQueries has opened the queries. One document of any chosen kind is enough to
// make the report non-empty; kinds without rows then still print their part.
bool TTaxReportDialog::MainQueryEmpty() {
  for (TVODQuery* Q : DocumentQueries())
    if (!Q->IsEmpty()) return false;
  return true;
}

void TTaxReportDialog::CloseQueries() {
  for (TVODQuery* Q : DocumentQueries()) Q->Close();
}

// Closes the document queries before the base class closes its own tables. The party queries are
// not touched here, as the report handles them.
void TTaxReportDialog::CloseTables() {
  CloseQueries();
  TStockReportDialog::CloseTables();
}

// Builds a fresh layout and hands ownership to the caller. Component names, handler names and
// pipeline names are the only links between it and the dialog's code.
std::unique_ptr<TReportLayout> TTaxReportDialog::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("LT"));
  TReportSection& B = L->Body();
  constexpr double W = kLetter;
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 25;
  const QString Title = output_ && input_ ? QStringLiteral("DlgTaxSummary.Caption")
                        : output_         ? QStringLiteral("DlgSalesTax.Caption")
                                          : QStringLiteral("DlgPurchaseTax.Caption");
  TillPageHeader(Head, Title, W);
  // Has to come after TillPageHeader, which fills the band being searched.
  for (const auto& C : Head.Components())
    if (C->Name == u"ppLabelRange") C->Name = QStringLiteral("ppLabelPrintRange");
  Caption(Head, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrencyC"), W - 45, 14, 22);
  Field(Head, QStringLiteral("ppDBTextCurrency"), QStringLiteral("Company"), QStringLiteral("CURCODE"), W - 22, 14, 22);
  const char* PartyHead = output_ && input_ ? "rlPartyNameAddress" : output_ ? "rlCustomerNameAddress"
                                                                             : "rlVendorNameAddress";
  // Left and width are repeated in the detail fields below and must change together. Each column
  // starts 1 after the previous one ends: 0 + 22 leads to 23, and 23 + 18 to 42.
  const std::initializer_list<TCol> HeadCols = {
      {"BillNo", "rlInvoiceNoDot", nullptr, nullptr, 0, 22},
      {"BillDate", "rlInvoiceDate", nullptr, nullptr, 23, 18},
      {"Party", PartyHead, nullptr, nullptr, 42, 60},
      {"TaxableAmt", "rlTaxableAmount", nullptr, nullptr, 103, 24, "x"},
      {"TaxRate1", "rlTaxRate", nullptr, nullptr, 128, 14, "x"},
      {"TaxAmt1", "rlTaxAmount", nullptr, nullptr, 143, 20, "x"},
      {"TaxRate2", "rlTaxRate", nullptr, nullptr, 164, 14, "x"},
      {"TaxAmt2", "rlTaxAmount", nullptr, nullptr, 179, 24, "x"},
  };
  Heads(Head, HeadCols, 19.5);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 24.5, W);

  // One main band holding a part per kind of document.
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  // Parts are stacked 5 apart and the band takes the final height: the sales report puts its three
  // at 0, 5 and 10 and ends at 15, the summary's five end at 25.
  double Top = 0;
  for (const TPart& Part : Parts()) {
    const TKindText& K = KindText(Part.Kind);
    const QString P = QString::fromLatin1(K.Prefix);
    // Read from the pipeline, not built from the prefix, because the two can differ: the memo
    // pipeline is created as SMDetail while its prefix is CM.
    const QString Pipe = Part.Pipeline->UserName;
    auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport") + P, 0, Top, W, 5);
    Top += 5;
    TReportSection& S = Sub->Report();
    S.DataPipeline = Pipe;
    // An empty part still shows its title and a total of 0.
    S.NoDataBehavior = ndBlankReport;
    TReportBand& T = S.AddBand(TBandKind::Title, QStringLiteral("ppTitleBand") + P);
    T.Height = 6;
    Caption(T, QStringLiteral("ppLabelPart") + P, QString::fromLatin1(K.Title), 0, 1, 80)->Font = Font(8, true);
    TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand") + P);
    // The address sits on a second line at 4.5, so a row with a party needs 9; a memo row has no
    // party and takes a single line.
    SD.Height = Part.Party != nullptr ? 9 : 4.5;
    Field(SD, QStringLiteral("ppDBTextBillNo") + P, Pipe, QStringLiteral("BillNo"), 0, 0, 22);
    Field(SD, QStringLiteral("ppDBTextBillDate") + P, Pipe, QStringLiteral("BILLDATE"), 23, 0, 18,
          QStringLiteral("yyyy-mm-dd"));
    if (Part.Party != nullptr) {
      Field(SD, QStringLiteral("ppDBTextEName") + P, Part.Party->UserName, QStringLiteral("EName"), 42, 0, 60);
      Field(SD, QStringLiteral("ppDBTextEAdd") + P, Part.Party->UserName, QStringLiteral("EAdd"), 42, 4.5, 60);
    }
    const struct {
      const char* Name;
      const char* Field;
      double Left, Width;
      const QString& Format;
    } Cells_[] = {
        {"TaxableAmt", "TaxableAmt", 103, 24, kMoney}, {"TaxRate1", "TaxRate1", 128, 14, kRate},
        {"TaxAmt1", "TAXAMT1", 143, 20, kMoney},        {"TaxRate2", "TaxRate2", 164, 14, kRate},
        {"TaxAmt2", "TAXAMT2", 179, 24, kMoney},
    };
    for (const auto& C : Cells_)
      Amount(SD, QStringLiteral("ppDBText") + QLatin1String(C.Name) + P, Pipe, QString::fromLatin1(C.Field), C.Left, 0,
             C.Width, C.Format);
    TReportBand& SS = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand") + P);
    SS.Height = 7;
    Rule(SS, QStringLiteral("ppLineSub") + P, 143, 0.5, W - 143);
    // The sales report has its own captions: Si gives rlSiTaxTotalC there but rlSiTotalC in the
    // summary, and Vi gives rlViTotalC.
    const QString TotalKey = QStringLiteral("rl") + P + (output_ && !input_ ? QStringLiteral("TaxTotalC")
                                                                              : QStringLiteral("TotalC"));
    Caption(SS, QStringLiteral("ppLabelTotal") + P, TotalKey, 90, 1.5, 52, TTextAlign::Right);
    // The name must stay ppDBCalc, prefix, Tax, which is what the summary handler searches for.
    Sum(SS, QStringLiteral("ppDBCalc") + P + QStringLiteral("Tax"), Pipe, QStringLiteral("TotalTaxAmt"), 179, 1.5, 24);
  }
  D.Height = Top;

  TReportBand& Summary = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  Summary.Height = 9;
  Summary.BeforePrint = QStringLiteral("ppSummaryBand1BeforePrint");
  Rule(Summary, QStringLiteral("ppLineNet"), 143, 0.5, W - 143);
  Caption(Summary, QStringLiteral("ppLabelNetTotal"), QStringLiteral("rlNetTotalC"), 90, 2, 52, TTextAlign::Right);
  auto* Net = Variable(Summary, QStringLiteral("varNetTotalAmt"), 179, 2, 24);
  Net->DataType = dtCurrency;
  // The variable calculates nothing itself: its value is set by the band's BeforePrint handler and
  // put back to 0 by the reset handler.
  Net->CalcType = veNone;
  Net->OnReset = QStringLiteral("varNetTotalAmtReset");
  TReportBand& PF = B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
  return L;
}

// The flags are output, then input. Sales lists Si, Sr and CM, purchases Vi and Vr, and the
// summary all five.
TDlgSalesTax::TDlgSalesTax(QWidget* parent) : TTaxReportDialog("TDlgSalesTax", true, false, parent) {}
TDlgPurchaseTax::TDlgPurchaseTax(QWidget* parent) : TTaxReportDialog("TDlgPurchaseTax", false, true, parent) {}
TDlgTaxSummary::TDlgTaxSummary(QWidget* parent) : TTaxReportDialog("TDlgTaxSummary", true, true, parent) {}
