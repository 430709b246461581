/*
 * Builds four till reports: the daily closing summary, the memo detail, the memo payment vouchers
 * and the outstanding memos. They share a base that adds a shift range and a till range to the
 * date range, opens the tables they have in common and writes the completed ranges into the
 * markers of a query. A run has to complete the ranges before the queries are bound, because
 * binding copies the completed values and not the controls. Calculated fields are created in the
 * constructors and filled row by row in the handlers. The built-in layouts reach the data by name
 * alone, so a pipeline or field renamed in a constructor must be renamed in the layout too.
 */
#include "reports/till_reports.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/program_settings.h"
#include "platform/data/fields.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "pos/pole_display.h"
#include "pos/pos_device_io.h"
#include "printing/built_in_layout.h"
#include "printing/till_report_rules.h"

using namespace built_in;

namespace {

// Handed to OpenUpperBound for the upper end of the till range when no single till is chosen.
constexpr int kTillBound = 20;

// Adds a number field that no statement returns. Its value comes from the dataset's OnCalcFields
// handler, so a field added here needs a matching assignment there, under the same name.
TFloatField* CalcFloat(TDataSet& D, const char* Name) {
  return D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
}

// Adds the readable name of a payment code, up to 50 characters. The handlers fill it through
// PaidByName, each with the tender list that belongs to its own report.
void CalcPaidByName(TDataSet& D) { D.CreateField<TStringField>(QStringLiteral("PaidByName"), fkCalculated, 50); }

// The drawer of this till, as the till set-up names it, on the program's
// devices.
void OpenTillDrawer(TdmPOS& Pos) {
  // Without a program profile there are no device settings to build the port and the queue from,
  // so the drawer is left alone and the report goes on.
  TProInifile* Profile = ProgramProfile();
  if (Profile == nullptr) return;
  TVODTable& S = Pos.taCMSetup;
  // The refresh and the field reads below work on the current row of the set-up table, so it has
  // to be open first.
  if (!S.Active()) S.Open();
  // Read again: the till screen may have changed it meanwhile.
  S.Refresh();
  // The two drawer settings are filled in and the rest of the set-up keeps its defaults, as
  // opening the drawer is the one thing asked of the devices here.
  PosDeviceSetup Setup;
  Setup.CashDrawerMode = S.FieldByName(QStringLiteral("CashDrawerMode"))->AsString();
  Setup.CashDrawerPort = S.FieldByName(QStringLiteral("CashDrawerPort"))->AsString();
  // The devices are built on the port and the queue, so they are declared after them: locals are
  // destroyed in reverse order, and the devices go first. All three live for this one drawer
  // opening.
  SerialDevicePort Port(*Profile);
  RawPrintQueue Queue(*Profile);
  PosDevices Devices(Port, Queue);
  Devices.OpenDrawer(Setup);
}

// The tenders of a memo or voucher ("PaidBy"), as a sub-report at Top of a
// band; its components stand where they print, left of the sub-report's
// own place.
void TenderSubReport(TReportBand& Band, double Top) {
  // Both callers own a pipeline named "PaidBy" over their cmpaid table, linked to the current memo
  // or voucher, so the same sub-report prints the right tenders in either report. The place runs
  // from 30 to 125, which is where the last field ends (116 + 9).
  auto* Pays = Put<TReportSubReport>(Band, QStringLiteral("ppSubReportPaidBy"), 30, Top, 95, 5);
  TReportSection& PS = Pays->Report();
  PS.DataPipeline = QStringLiteral("PaidBy");
  TReportBand& PD = PS.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBandPaidBy"));
  PD.Height = 4.5;
  const QString Pb = QStringLiteral("PaidBy"), Co = QStringLiteral("Company");
  Field(PD, QStringLiteral("ppDBTextPaidByName"), Pb, QStringLiteral("PaidByName"), 30, 0, 28);
  Field(PD, QStringLiteral("ppDBTextPayCurCode"), Pb, QStringLiteral("CURCODE"), 59, 0, 10);
  // The first amount is in the currency of the tender, whose code stands to its left. The second
  // is the local amount, followed by the company's own currency code.
  Amount(PD, QStringLiteral("ppDBTextForPaidAmt"), Pb, QStringLiteral("ForPaidAmt"), 70, 0, 22);
  Amount(PD, QStringLiteral("ppDBTextPaidAmt"), Pb, QStringLiteral("PaidAmt"), 93, 0, 22);
  Field(PD, QStringLiteral("ppDBTextPayLocal"), Co, QStringLiteral("CURCODE"), 116, 0, 9);
}

}  // namespace

// ===================================================================== base

TTillReportDialog::TTillReportDialog(const char* className, const char* textTable, QWidget* parent)
    : TReportDialog(className, textTable, parent) {
  // The date range goes in first, then one row is asked for and used for both shift editors and
  // their captions, so that they stand side by side.
  AddDateRange();
  const int Row = NextPanelRow();
  wwDBSEditFromShift = new TDBSpinEdit(Panel, QStringLiteral("wwDBSEditFromShift"));
  wwDBSEditToShift = new TDBSpinEdit(Panel, QStringLiteral("wwDBSEditToShift"));
  for (TDBSpinEdit* E : {wwDBSEditFromShift, wwDBSEditToShift}) {
    E->SetIncrement(1);
    E->SetLimits(1, 65535);
  }
  // The starting range is 1 to 9. Documents of shift 10 and above are reported once the upper
  // editor is raised.
  wwDBSEditFromShift->SetValue(1);
  wwDBSEditToShift->SetValue(9);
  AddCaption("lblFromShift", Row, 0);
  PanelGrid()->addWidget(wwDBSEditFromShift, Row, 1);
  AddCaption("lblToShift", Row, 2);
  PanelGrid()->addWidget(wwDBSEditToShift, Row, 3);
}

TTillReportDialog::~TTillReportDialog() = default;

// The shared till module is used when there is one. Otherwise the first call makes a private one
// on the data module and keeps it in ownPos_, so later calls get the same module with its tables
// as they were left.
TdmPOS& TTillReportDialog::Pos() {
  if (dmPOS != nullptr) return *dmPOS;
  if (!ownPos_) ownPos_ = std::make_unique<TdmPOS::TScopedInstance>(*dm);
  return ownPos_->Module();
}

// Both ends start at today, so a freshly opened dialog reports the current day.
void TTillReportDialog::SetDefaults() {
  wwDBDTFromDate->SetDate(Today());
  wwDBDTToDate->SetDate(Today());
}

// Opens what is not open yet and notes which tables that were. Tables that another window already
// had open are used as they are and get no flag, so CloseTables leaves them open.
void TTillReportDialog::OpenTables() {
  if (!dm->taCompany.Active()) {
    dm->taCompany.Open();
    openedCompany_ = true;
  }
  if (!dm->taCurrency.Active()) {
    dm->taCurrency.Open();
    openedCurrency_ = true;
  }
  // The set-up row is needed during the run: the closing summary picks its paper form from it.
  TVODTable& Setup = Pos().taCMSetup;
  if (!Setup.Active()) {
    Setup.Open();
    openedSetup_ = true;
  }
}

// Closes just the tables this dialog opened, in the reverse order of opening. Pos() is not asked
// unless the set-up table was opened here, so closing doesn't create a till module. Clearing the
// flags makes a second call harmless and lets the next run start afresh.
void TTillReportDialog::CloseTables() {
  if (openedSetup_) Pos().taCMSetup.Close();
  if (openedCurrency_) dm->taCurrency.Close();
  if (openedCompany_) dm->taCompany.Close();
  openedSetup_ = openedCurrency_ = openedCompany_ = false;
}

// Turns the contents of the controls into the values that RangeText prints and SetRangeParams
// binds. The base class goes first with the part it knows, then the shifts and the till are added.
void TTillReportDialog::CompleteRanges() {
  TReportDialog::CompleteRanges();
  FromShift = wwDBSEditFromShift->Value();
  ToShift = wwDBSEditToShift->Value();
  // A range entered backwards is turned round: 5 to 2 becomes 2 to 5. Left as entered, "between 5
  // and 2" would match no row.
  if (FromShift > ToShift) std::swap(FromShift, ToShift);
  // Read at every run: a till number changed meanwhile applies at once.
  if (!TillId.isEmpty() && TillId != u"0") {
    // With a till number set, both ends are that till, so the "between" of the statements picks
    // this one till.
    FromTillID = ToTillID = TillId;
  } else {
    // An empty till number or "0" means every till. The statements keep their "between" and get an
    // open range instead, so no second text without the till condition is needed.
    FromTillID.clear();
    ToTillID = OpenUpperBound(kTillBound);
  }
}

// Prints the completed values and not the controls, so a range entered backwards shows in the
// order it was run. Shifts are formatted without decimals: the default range ends in "1 - 9".
QString TTillReportDialog::RangeText() const {
  return ShortDateText(FromDate) + QStringLiteral("-") + ShortDateText(ToDate) + QStringLiteral(";  ") +
         QString::number(FromShift, 'f', 0) + QStringLiteral(" - ") + QString::number(ToShift, 'f', 0);
}

// Closes the query and gives its markers the completed ranges; opening it is left to the caller or
// the report. It must run after CompleteRanges, or the values of the run before would be bound.
void TTillReportDialog::SetRangeParams(TVODQuery& Query) const {
  Query.Close();
  // The engine binds each marker of a name on its own: every place the
  // name stands takes the one value (names match in any letter case).
  TParams& Params = Query.Params();
  // Goes through the markers by position because a name can occur twice: quInvCash has FromDate
  // once for the memos and once for the vouchers, and both need the value.
  for (int I = 0; I < Params.Count(); ++I) {
    TParam& P = *Params[I];
    // The statements don't agree on letter case. The voucher query writes :FromTillId where others
    // write :FromTillID, and both become FROMTILLID here. A name outside the list below keeps
    // whatever value it has, so a new marker needs its own branch.
    const QString Name = P.Name().toUpper();
    if (Name == u"FROMDATE") P.SetAsDateTime(FromDate);
    else if (Name == u"TODATE") P.SetAsDateTime(ToDate);
    else if (Name == u"FROMSHIFT") P.SetAsFloat(FromShift);
    else if (Name == u"TOSHIFT") P.SetAsFloat(ToShift);
    else if (Name == u"FROMTILLID") P.SetAsString(FromTillID);
    else if (Name == u"TOTILLID") P.SetAsString(ToTillID);
  }
}

// ======================================================= daily closing summary

TdlgDailySalesRpt::TdlgDailySalesRpt(QWidget* parent)
    : TTillReportDialog("TdlgDailySalesRpt", "daily_sales_rpt", parent),
      dsTotal(&quTotal),
      dsInvCash(&quInvCash),
      dsVoidInvoice(&quVoidInvoice),
      dsCPTotal(&quCPTotal),
      ppInvoicePayAmt(QStringLiteral("InvoicePayAmt"), &dsInvCash),
      ppInvoiceTotal(QStringLiteral("InvoiceTotal"), &dsTotal),
      ppVoildInvoice(QStringLiteral("VoidInvoice"), &dsVoidInvoice),
      ppCPTotal(QStringLiteral("CPTotal"), &dsCPTotal),
      ppCurrency(QStringLiteral("Currency"), &dm->dsCurrency) {
  // Ticked to begin with: printing the summary opens the drawer unless the user clears the box
  // first.
  cbOpenDrawer = new QCheckBox(Panel);
  cbOpenDrawer->setObjectName(QStringLiteral("cbOpenDrawer"));
  cbOpenDrawer->setChecked(true);
  PanelGrid()->addWidget(cbOpenDrawer, NextPanelRow(), 1, 1, 3);

  // Sums without "Group by" give exactly one row, even for a day without memos. Rounding counts as
  // a discount: items of 100 with discounts of 10 and a rounding of 0.50 give a total discount of
  // 10.50 and a net of 89.50. Void memos are left out here and counted by quVoidInvoice.
  SetUpQuery(quTotal, "quTotal",
             {"Select Count(BillNo) as InvoiceCount,", "Sum(Deposit) as TotalPaid,", "Sum(ItemTotal) as TotalAmount,",
              "Sum(DiscAmt1+DiscAmt2+RoundAmt) as TotalDiscountAmount,",
              "Sum(ItemTotal-DiscAmt1-DiscAmt2-RoundAmt) as NetTotalAmount,", "Sum(TaxAmt1+TaxAmt2) as TotalTaxAmt",
              "from CM", "where (Void = False) and (BillDate between :FromDate and :ToDate) and",
              "(Shift between :FromShift and :ToShift) and (TillID between :FromTillID and :ToTillID);"});
  // One row for each currency and payment code, over the tenders of memos and of payment vouchers,
  // which share the CMPaid table and are told apart by whose SqNo they carry. The "or" tests each
  // tender once, so none is added twice. The order by currency matters: the layout starts a new
  // group whenever CurCode changes, and unsorted rows would break one currency into several
  // groups.
  SetUpQuery(quInvCash, "quInvCash",
             {"Select CurCode, CardType as PaidBy, Sum(ForPaidAmt)  as PaymentAmt,", "Sum(PaidAmt)  as LocalCashAmount",
              "from CMPaid", "where Sqno in (Select SqNo from CM where (BillDate between :FromDate and :ToDate) and",
              "(Shift between :FromShift and :ToShift) and (Void=False) and (TillID between :FromTillID and "
              ":ToTillID))",
              "or SqNo in (Select SqNo from CMP", "where (JnlDate between :FromDate and :ToDate) and",
              "(Shift between :FromShift and :ToShift) and (TillID between :FromTillID and :ToTillID))",
              "Group by CurCode, PaidBy", "Order by  CurCode, PaidBy;"});
  // The same sums for the void memos. They print on a line of their own and are not part of the
  // totals above it.
  SetUpQuery(quVoidInvoice, "quVoidInvoice",
             {"Select Count(BillNo) as InvoiceCount,", "Sum(Deposit) as TotalPaid,", "Sum(ItemTotal) as TotalAmount,",
              "Sum(DiscAmt1+DiscAmt2+RoundAmt) as TotalDiscountAmount,",
              "Sum(ItemTotal-DiscAmt1-DiscAmt2-RoundAmt) as NetTotalAmount", "from CM",
              "where (Void = True) and (BillDate between :FromDate and :ToDate) and",
              "(Shift between :FromShift and :ToShift) and (TillID between :FromTillID and :ToTillID) ;"});
  // Counts the voucher numbers but calls the result InvoiceCount.
  SetUpQuery(quCPTotal, "quCPTotal",
             {"Select Count(JnlNo) as InvoiceCount,", "Sum(PayAmt)  as TotalPaid", "from CMP",
              "where (JnlDate between :FromDate and :ToDate) and",
              "(Shift between :FromShift and :ToShift) and (TillID between :FromTillID and :ToTillID);"});
  // Balance can't be part of the fixed statement because its formula depends on the company's tax
  // type.
  CalcFloat(quTotal, "Balance");
  quTotal.OnCalcFields = [this](TDataSet* D) { quTotalCalcFields(D); };
  CalcPaidByName(quInvCash);
  quInvCash.OnCalcFields = [this](TDataSet* D) { quInvCashCalcFields(D); };

  // Two sets of names are in play. The layout finds a pipeline by the name given to its
  // constructor, such as "InvoicePayAmt", while the names set here are those of the components.
  ppInvoicePayAmt.Name = QStringLiteral("ppInvoicePayAmt");
  ppInvoiceTotal.Name = QStringLiteral("ppInvoiceTotal");
  ppVoildInvoice.Name = QStringLiteral("ppVoildInvoice");
  ppCPTotal.Name = QStringLiteral("ppCPTotal");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  // The statements behind these three return a single row, so there are no records to step
  // through.
  for (TReportPipeline* P : {&ppInvoiceTotal, &ppVoildInvoice, &ppCPTotal}) P->CurrentRecordOnly = true;
  // Links the currency table to the payment rows, so that the group header can print the name of
  // the currency at hand. A currency code missing from the table must not cost the report its
  // payment row, hence no skipping.
  ppCurrency.SetMaster(&ppInvoicePayAmt, QStringLiteral("CurCode"), QStringLiteral("CURCODE"));
  ppCurrency.SkipWhenNoRecords = false;
  // The table belongs to the shared data module and is opened in OpenTables, so the report is told
  // not to do it.
  ppCurrency.OpenDataSource = false;
  for (TReportPipeline* P : {&ppInvoicePayAmt, &ppInvoiceTotal, &ppVoildInvoice, &ppCPTotal, &ppCurrency})
    ppReport1.AddPipeline(P);
  // Kept as a replaceable function, which AfterOutput calls. It captures the dialog and so must
  // not be called after the dialog is gone.
  OpenDrawer = [this] { OpenTillDrawer(Pos()); };
  // Comes last, when the controls and their names exist.
  TranslateControls();
}

// The pipelines are members of this class while the report belongs to the base class, which is
// destroyed later. Without the removal the report would still list pipelines that no longer exist.
TdlgDailySalesRpt::~TdlgDailySalesRpt() {
  for (TReportPipeline* P : {&ppInvoicePayAmt, &ppInvoiceTotal, &ppVoildInvoice, &ppCPTotal, &ppCurrency})
    ppReport1.RemovePipeline(P);
}

// Works out what is still owed over all memos of the range. With tax type "C" the tax is not added
// to the net, otherwise it is. For a net of 90, tax of 5 and 95 paid, the balance is 0 where tax
// is added and -5 under "C".
void TdlgDailySalesRpt::quTotalCalcFields(TDataSet* D) {
  const auto V = [D](const char* N) { return D->FieldByName(QString::fromLatin1(N))->AsFloat(); };
  const double Net = V("NetTotalAmount"), Paid = V("TotalPaid");
  D->FieldByName(QStringLiteral("Balance"))
      ->SetAsFloat(CompanyTaxType == u"C" ? Net - Paid : Net + V("TotalTaxAmt") - Paid);
}

// The PaidBy read here is the alias that the statement gives to CardType.
void TdlgDailySalesRpt::quInvCashCalcFields(TDataSet* D) {
  D->FieldByName(QStringLiteral("PaidByName"))
      ->SetAsString(PaidByName(D->FieldByName(QStringLiteral("PaidBy"))->AsString(), TTenderList::SummaryPayments));
}

// The receipt form is chosen only if the set-up table is open, has a row and names "S" as its
// default format. In every other case the page form is used, so a till that was never set up still
// gets its report.
TLayoutChoice TdlgDailySalesRpt::LayoutChoice() const {
  // Pos() may create the till module on first use and is therefore not const, though this method
  // is. The cast allows that; nothing in the set-up is changed.
  TVODTable& Setup = const_cast<TdlgDailySalesRpt*>(this)->Pos().taCMSetup;
  const bool Receipt = Setup.Active() && !Setup.IsEmpty() &&
                       Setup.FieldByName(QStringLiteral("DefaultFormat"))->AsString() == u"S";
  // The receipt-printer form keeps its own paper.
  return Receipt ? TLayoutChoice{QStringLiteral("DaySum_R"), false} : TLayoutChoice{QStringLiteral("DaySum"), true};
}

// Binds four queries but opens three. The payments query drives the body of the layout and is left
// for the report to open, whereas the one-row totals are made ready beforehand.
void TdlgDailySalesRpt::RunQueries() {
  for (TVODQuery* Q : {&quTotal, &quVoidInvoice, &quCPTotal, &quInvCash}) SetRangeParams(*Q);
  quTotal.Open();
  quVoidInvoice.Open();
  quCPTotal.Open();
}

// Closes the dialog's own queries, including the one the report opened, before the base class
// closes the tables they are printed with.
void TdlgDailySalesRpt::CloseTables() {
  for (TVODQuery* Q : {&quTotal, &quVoidInvoice, &quCPTotal, &quInvCash}) Q->Close();
  TTillReportDialog::CloseTables();
}

// Three things must hold: the output went to the printer, the box is ticked and a function is set.
// Any other kind of output leaves the drawer shut.
void TdlgDailySalesRpt::AfterOutput(TReportSender Sender) {
  // Only once the summary has gone to the printer: the cash is counted
  // against the printed sheet.
  if (Sender == TReportSender::Print && cbOpenDrawer->isChecked() && OpenDrawer) OpenDrawer();
}

// Prints the payments grouped by currency, then one summary with the figures of the day and blank
// lines to fill in by hand. The payments drive the body; the totals come from the one-row
// pipelines.
std::unique_ptr<TReportLayout> TdlgDailySalesRpt::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Settings.TwoPass = true;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("InvoicePayAmt");
  const QString P = QStringLiteral("InvoicePayAmt");
  constexpr double W = 203;

  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 28;
  TillPageHeader(Head, QStringLiteral("dlgDailySalesRpt.Caption"), W);
  Caption(Head, QStringLiteral("ppLabelPaymentMethods"), QStringLiteral("rlPaymentMethods"), 10, 21, 60);
  Caption(Head, QStringLiteral("ppLabelPaymentAmount"), QStringLiteral("rlPaymentAmount"), 100, 21, 40,
          TTextAlign::Right);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 26.5, W);

  // A group ends when CurCode changes from one row to the next, so it relies on the order of
  // quInvCash.
  TReportGroup& Cur = B.AddGroup(QStringLiteral("ppGroupCurCode"), QStringLiteral("CurCode"));
  Cur.KeepTogether = true;
  Cur.Header().Height = 6;
  Field(Cur.Header(), QStringLiteral("ppDBTextCurCodeHead"), P, QStringLiteral("CurCode"), 0, 0.5, 15)->Font =
      Font(8, true);
  Field(Cur.Header(), QStringLiteral("ppDBTextCurName"), QStringLiteral("Currency"), QStringLiteral("EName"), 16, 0.5,
        80);
  Cur.Footer().Height = 7;
  Rule(Cur.Footer(), QStringLiteral("ppLineCur"), 100, 0.5, 40);
  Field(Cur.Footer(), QStringLiteral("ppDBTextCurCodeFoot"), P, QStringLiteral("CurCode"), 10, 1.5, 15);
  // The group name restarts the sum for every currency, as amounts in different currencies can't
  // be added. HKD rows of 100 and 50 print 150, and a USD row of 20 after them starts again and
  // prints 20.
  Sum(Cur.Footer(), QStringLiteral("ppDBCalcCurTotal"), P, QStringLiteral("PaymentAmt"), 100, 1.5, 40, kMoney,
      QStringLiteral("ppGroupCurCode"));
  // With both heights at 0 this group prints nothing itself; it merely marks where the payment
  // code changes within a currency.
  TReportGroup& By = B.AddGroup(QStringLiteral("ppGroupPaidBy"), QStringLiteral("PaidBy"));
  By.Header().Height = 0;
  By.Footer().Height = 0;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Field(D, QStringLiteral("ppDBTextPaidBy"), P, QStringLiteral("PaidBy"), 10, 0, 30)->SuppressRepeatedValues = true;
  Field(D, QStringLiteral("ppDBTextPaidByName"), P, QStringLiteral("PaidByName"), 42, 0, 50);
  Amount(D, QStringLiteral("ppDBTextPaymentAmt"), P, QStringLiteral("PaymentAmt"), 100, 0, 40);

  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  // The height has to hold everything placed below: from 3, seven figures of 6 reach 45, the gap
  // makes 49, seven blank lines of 8 reach 105, and the footer stands at 107. Raise it when lines
  // are added.
  S.Height = 125;
  const QString Co = QStringLiteral("Company");
  double Y = 3;
  // Places one figure and moves Y down for the next, so the order of the calls is the order on
  // paper. Name becomes part of the component names and must differ between calls. Without a count
  // field the number of sheets and its caption are left out. The amounts are local sums, so the
  // company's currency code follows them.
  const auto Line = [&](const char* Name, const char* Key, const char* Pipe, const char* CountField,
                        const char* AmountField) {
    Caption(S, QStringLiteral("ppLabel") + QLatin1String(Name), QString::fromLatin1(Key), 10, Y, 45);
    if (CountField != nullptr) {
      Field(S, QStringLiteral("ppDBTextCount") + QLatin1String(Name), QString::fromLatin1(Pipe),
            QString::fromLatin1(CountField), 55, Y, 15, kQty, TTextAlign::Right);
      Caption(S, QStringLiteral("ppLabelSheets") + QLatin1String(Name), QStringLiteral("rlSheets"), 72, Y, 15);
    }
    Amount(S, QStringLiteral("ppDBText") + QLatin1String(Name), QString::fromLatin1(Pipe),
           QString::fromLatin1(AmountField), 100, Y, 40);
    Field(S, QStringLiteral("ppDBTextCur") + QLatin1String(Name), Co, QStringLiteral("CURCODE"), 142, Y, 15);
    Y += 6;
  };
  Line("InvoiceTotal", "rlInvoiceTotal", "InvoiceTotal", "InvoiceCount", "TotalAmount");
  Line("TotalDiscount", "rlTotalDiscountC", "InvoiceTotal", nullptr, "TotalDiscountAmount");
  Line("NetTotalSales", "rlNetTotalSales", "InvoiceTotal", nullptr, "NetTotalAmount");
  Line("TotalPayment", "rlTotalPayment", "InvoiceTotal", nullptr, "TotalPaid");
  Line("BalanceAmount", "rlBalanceAmount", "InvoiceTotal", nullptr, "Balance");
  // Shown for information: the figures above come from a query that excludes void memos, so this
  // amount must not be subtracted from them.
  Line("VoidInvoice", "rlVoidInvoice", "VoidInvoice", "InvoiceCount", "NetTotalAmount");
  Line("VoucherPayment", "rlVoucherPayment", "CPTotal", "InvoiceCount", "TotalPaid");
  Y += 4;
  // Each entry gives a caption and an empty rule to write on. The first one spells out std::pair
  // because the type of the list is deduced from it; the others can then be plain braces.
  for (const auto& [Name, Key] : {std::pair{"BroughtDown", "rlBroughtDown"}, {"CashIncome", "rlCashIncome"},
                                  {"CashWithdraw", "rlCashWithdraw"}, {"By", "rlBy"},
                                  {"CarriedDown", "rlCarriedDown"}, {"OnDuty", "rlOnDuty"},
                                  {"ApprovedBy", "rlApprovedBy"}}) {
    Caption(S, QStringLiteral("ppLabel") + QLatin1String(Name), QString::fromLatin1(Key), 10, Y, 45);
    Rule(S, QStringLiteral("ppLine") + QLatin1String(Name), 60, Y + 4.5, 80);
    Y += 8;
  }
  // This layout has no page footer band, so the footer goes below the last line of the summary.
  PrintedAtFooter(S, Y + 2, false);
  return L;
}

// ========================================================== daily sales detail

TdlgDailySalesDetailRpt::TdlgDailySalesDetailRpt(QWidget* parent)
    : TTillReportDialog("TdlgDailySalesDetailRpt", "daily_sales_detail_rpt", parent),
      dsCM(&quCM),
      dsCmItem(&taCmItem),
      dsCmPay(&taCmPay),
      dsStaff(&taStaff),
      dsCurrency(&taCurrency),
      dsStock(&taStock),
      ppCm(QStringLiteral("Cm"), &dsCM),
      ppCmItem(QStringLiteral("CmItem"), &dsCmItem),
      ppStock(QStringLiteral("Stock"), &dsStock),
      ppStaff(QStringLiteral("Staff"), &dsStaff),
      ppPaidBy(QStringLiteral("PaidBy"), &dsCmPay),
      ppCurrency(QStringLiteral("Currency"), &dsCurrency) {
  // Gives one row for each memo that is not void, in the order of sale. It is the master that the
  // item, tender, staff and currency tables follow.
  SetUpQuery(quCM, "quCM",
             {"Select *", "from CM", "where (BillDate between :FromDate and :ToDate) and",
              "(Shift between :FromShift and :ToShift) and (Void = False) and", "(TillID between :FromTillID and :ToTillID)",
              "Order by BillDate, BillTime, BillNo;"});
  // These are filled by MemoCalcFields. NetProfit is created here and not for the outstanding
  // memos, which ask the same function for a different set of figures.
  for (const char* F : {"AmtBeforeRoundup", "ForAmtBeforeRoundup", "NetAmt", "ForNetAmt", "Balance", "ForBalance",
                        "ForTotalTaxAmt", "NetProfit"})
    CalcFloat(quCM, F);
  CalcPaidByName(quCM);
  quCM.OnCalcFields = [this](TDataSet* D) { quCMCalcFields(D); };
  // Follows the current memo through SqNo, with ItemNo as the second key field to keep the lines
  // of a memo in order.
  SetUpTable(taCmItem, "taCmItem", "cmitem", "SqNo;ItemNo", &dsCM, "SqNo");
  CalcFloat(taCmItem, "Amount");
  taCmItem.OnCalcFields = [this](TDataSet* D) { taCmItemCalcFields(D); };
  SetUpTable(taCmPay, "taCmPay", "cmpaid", "SqNo;ItemNo", &dsCM, "SqNo");
  CalcPaidByName(taCmPay);
  taCmPay.OnCalcFields = [this](TDataSet* D) { taCmPayCalcFields(D); };
  SetUpTable(taStaff, "taStaff", "staff", "StaffCode", &dsCM, "Salesman");
  SetUpTable(taCurrency, "taCurrency", "currency", "CURCODE", &dsCM, "CurCode");
  // Hangs on the memo lines and not on the memo, which makes a chain: the memo selects its lines,
  // and the current line selects its stock item.
  SetUpTable(taStock, "taStock", "stock", "StockCode", &dsCmItem, "StockCode");

  ppCm.Name = QStringLiteral("ppCm");
  ppCmItem.Name = QStringLiteral("ppCmItem");
  ppStock.Name = QStringLiteral("ppStock");
  ppStaff.Name = QStringLiteral("ppStaff");
  ppPaidBy.Name = QStringLiteral("ppPaidBy");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  // These are look-ups: one stock item for the line, one salesman and one currency for the memo.
  for (TReportPipeline* P : {&ppStock, &ppStaff, &ppCurrency}) P->CurrentRecordOnly = true;
  for (TReportPipeline* P : {&ppCm, &ppCmItem, &ppStock, &ppStaff, &ppPaidBy, &ppCurrency}) ppReport1.AddPipeline(P);
  TranslateControls();
}

TdlgDailySalesDetailRpt::~TdlgDailySalesDetailRpt() {
  for (TReportPipeline* P : {&ppCm, &ppCmItem, &ppStock, &ppStaff, &ppPaidBy, &ppCurrency})
    ppReport1.RemovePipeline(P);
}

void TdlgDailySalesDetailRpt::quCMCalcFields(TDataSet* D) { MemoCalcFields(*D, TMemoFigures::DailyDetail); }

// The line amount is in the currency of the memo, because it starts from ForUnitPrice.
void TdlgDailySalesDetailRpt::taCmItemCalcFields(TDataSet* D) {
  const auto V = [D](const char* N) { return D->FieldByName(QString::fromLatin1(N))->AsFloat(); };
  D->FieldByName(QStringLiteral("Amount"))->SetAsFloat(MemoLineAmount(V("Qty"), V("ForUnitPrice"), V("ItemDisc")));
}

// Reads CardType itself, since this is the table and not a statement with an alias.
void TdlgDailySalesDetailRpt::taCmPayCalcFields(TDataSet* D) {
  D->FieldByName(QStringLiteral("PaidByName"))
      ->SetAsString(PaidByName(D->FieldByName(QStringLiteral("CardType"))->AsString(), TTenderList::DetailTenders));
}

// The master alone is opened here, after its ranges are bound.
void TdlgDailySalesDetailRpt::RunQueries() {
  SetRangeParams(quCM);
  quCM.Open();
}

// Closes from the far end of the links to the master: stock before the lines it follows, and the
// memos last. The element type is spelled out because tables and a query are mixed in one list.
void TdlgDailySalesDetailRpt::CloseTables() {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taStock, &taCmItem, &taCmPay, &taStaff, &taCurrency, &quCM})
    D->Close();
  TTillReportDialog::CloseTables();
}

// Each memo is a group of its own: the header carries its date and number, the detail band holds
// its lines as a sub-report, and the footer gives its figures and tenders. The summary then totals
// all memos of the run.
std::unique_ptr<TReportLayout> TdlgDailySalesDetailRpt::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Settings.TwoPass = true;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Cm");
  const QString Cm = QStringLiteral("Cm"), Co = QStringLiteral("Company");
  constexpr double W = 203;

  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 30;
  TillPageHeader(Head, QStringLiteral("dlgDailySalesDetailRpt.Caption"), W);
  struct Col {
    const char* Name;
    const char* Key;
    double Left, Top, Width;
    TTextAlign Align;
  };
  // The headings take two rows: the memo's at 20 and those of its lines at 24.5. Their left edges
  // repeat those of the fields further down, such as 97 for the quantity, so a column has to be
  // moved in both places.
  for (const Col& C : {Col{"Date", "rlDate", 0, 20, 18, TTextAlign::Left}, {"Time", "rlTime", 19, 20, 14, TTextAlign::Left},
                       {"Shift", "rlShift", 34, 20, 10, TTextAlign::Left},
                       {"InvoiceNo", "rlInvoiceNo", 45, 20, 28, TTextAlign::Left},
                       {"Currency", "rlCurrency", 74, 20, 16, TTextAlign::Left},
                       {"StockCode", "rlStockCode", 10, 24.5, 30, TTextAlign::Left},
                       {"StockName", "rlStockName", 41, 24.5, 55, TTextAlign::Left},
                       {"Quantity", "rlQuantity", 97, 24.5, 18, TTextAlign::Right},
                       {"UnitPrice", "rlUnitPrice", 130, 24.5, 22, TTextAlign::Right},
                       {"Discount", "rlDiscount", 153, 24.5, 18, TTextAlign::Right},
                       {"Amount", "rlAmount", 172, 24.5, 30, TTextAlign::Right}})
    Caption(Head, QStringLiteral("ppLabelHead") + QLatin1String(C.Name), QString::fromLatin1(C.Key), C.Left, C.Top,
            C.Width, C.Align);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 29.5, W);

  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupBillNo"), QStringLiteral("BillNo"));
  G.Header().Height = 5.5;
  Field(G.Header(), QStringLiteral("ppDBTextBillDate"), Cm, QStringLiteral("BillDate"), 0, 0.5, 18,
        QStringLiteral("yyyy-mm-dd"));
  // In these formats "nn" stands for the minutes, because "mm" is the month, as in the date above.
  Field(G.Header(), QStringLiteral("ppDBTextBillTime"), Cm, QStringLiteral("BillTime"), 19, 0.5, 14,
        QStringLiteral("hh:nn"));
  Field(G.Header(), QStringLiteral("ppDBTextShift"), Cm, QStringLiteral("Shift"), 34, 0.5, 10);
  Field(G.Header(), QStringLiteral("ppDBTextBillNo"), Cm, QStringLiteral("BillNo"), 45, 0.5, 28);
  Field(G.Header(), QStringLiteral("ppDBTextCurCode"), Cm, QStringLiteral("CurCode"), 74, 0.5, 10);
  Amount(G.Header(), QStringLiteral("ppDBTextCurRate"), Cm, QStringLiteral("CurRate"), 85, 0.5, 20, kExchange);

  // The memo's lines.
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  // The body has one record for each memo, so this band prints once per memo and the sub-report
  // goes through the lines linked to it.
  auto* Items = Put<TReportSubReport>(D, QStringLiteral("ppSubReportItems"), 0, 0, W, 5);
  TReportSection& I = Items->Report();
  I.DataPipeline = QStringLiteral("CmItem");
  TReportBand& ID = I.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBandItem"));
  ID.Height = 4.5;
  const QString It = QStringLiteral("CmItem");
  Field(ID, QStringLiteral("ppDBTextStockCode"), It, QStringLiteral("StockCode"), 10, 0, 30);
  Field(ID, QStringLiteral("ppDBTextStockName"), QStringLiteral("Stock"), QStringLiteral("EName"), 41, 0, 55);
  Amount(ID, QStringLiteral("ppDBTextQty"), It, QStringLiteral("Qty"), 97, 0, 18, kQty);
  Field(ID, QStringLiteral("ppDBTextUnit"), It, QStringLiteral("Unit"), 116, 0, 12);
  Amount(ID, QStringLiteral("ppDBTextUnitPrice"), It, QStringLiteral("ForUnitPrice"), 130, 0, 22);
  Amount(ID, QStringLiteral("ppDBTextItemDisc"), It, QStringLiteral("ItemDisc"), 153, 0, 18, kRate);
  Amount(ID, QStringLiteral("ppDBTextAmount"), It, QStringLiteral("Amount"), 172, 0, 30);
  TReportBand& IS = I.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBandItem"));
  // The summary of the sub-report, not of the whole report: it closes the lines of one memo with
  // their total quantity.
  IS.Height = 5;
  Caption(IS, QStringLiteral("ppLabelTotalQty"), QStringLiteral("rlTotalQuantity"), 60, 0.5, 36);
  Sum(IS, QStringLiteral("ppDBCalcMemoQty"), It, QStringLiteral("Qty"), 97, 0.5, 18, kQty);

  // The memo's figures, then its tenders.
  TReportBand& F = G.Footer();
  F.Height = 30;
  // Places a caption and its value 27 further right. The format also decides the alignment: an
  // empty one means text, set left, and a number format sets the value right.
  const auto Figure = [&](const char* Name, const char* Key, double Left, double Top, const QString& Pipe,
                          const char* FieldName, const QString& Format) {
    Caption(F, QStringLiteral("ppLabel") + QLatin1String(Name), QString::fromLatin1(Key), Left, Top, 26);
    auto* T = Field(F, QStringLiteral("ppDBText") + QLatin1String(Name), Pipe, QString::fromLatin1(FieldName),
                    Left + 27, Top, 28, Format, Format.isEmpty() ? TTextAlign::Left : TTextAlign::Right);
    return T;
  };
  // A sub-report takes the band's height where it stands: the figures lie
  // above the tenders, and the rule below them.
  Figure("Salesman", "rlSalesman", 10, 0.5, QStringLiteral("Staff"), "EName", {});
  Figure("GrossProfit", "rlGrossProfit", 10, 5, Cm, "NetProfit", kMoney);
  Figure("TotalAmount", "rlTotalAmountC", 130, 0.5, Cm, "ForItemTotal", kMoney);
  // Placed by hand because the discount rate stands between the caption and the amount. The amount
  // starts at 157, the same edge that Figure gives to a caption at 130.
  Caption(F, QStringLiteral("ppLabelMemoDiscount"), QStringLiteral("rlTotalDiscountC"), 110, 5, 26);
  Amount(F, QStringLiteral("ppDBTextDiscRate1"), Cm, QStringLiteral("DiscRate1"), 137, 5, 18, kRate);
  Amount(F, QStringLiteral("ppDBTextForDiscAmt1"), Cm, QStringLiteral("ForDiscAmt1"), 157, 5, 28);
  Figure("TotalTax", "rlTotalTax", 130, 9.5, Cm, "ForTotalTaxAmt", kMoney);
  Figure("Paid", "rlPaidC", 130, 14, Cm, "ForDeposit", kMoney);
  Figure("Balance", "rlBalanceC", 130, 18.5, Cm, "ForBalance", kMoney);
  Caption(F, QStringLiteral("ppLabelPaidBy"), QStringLiteral("rlPaidBy"), 10, 23, 20);
  // The sub-report starts at 23.5 with a height of 5 and so ends at 28.5, just above the rule at
  // 29.
  TenderSubReport(F, 23.5);
  Rule(F, QStringLiteral("ppLineMemo"), 0, 29, W);

  TReportBand& PF = B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);

  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 40;
  double Y = 2;
  // Money is summed from the local columns, such as ItemTotal and not ForItemTotal, because the
  // memos may be in different currencies. The figures of a single memo above are in its own
  // currency, so the two need not add up on paper. Six rows of 5 from 2 end at 32, which leaves
  // the closing line at 34 within the height of 40.
  for (const auto& [Name, Key, FieldName, Format] :
       {std::tuple{"TotalSales", "rlTotalSalesAmount", "ItemTotal", kMoney},
        {"TotalDiscount", "rlTotalDiscountC", "DiscAmt1", kMoney}, {"TotalPayment", "rlTotalPayment", "Deposit", kMoney},
        {"NetSales", "rlNetSalesAmount", "NetAmt", kMoney}, {"TotalQuantity", "rlTotalQuantity", "TotalQty", kQty},
        {"GrossProfitAll", "rlGrossProfit", "NetProfit", kMoney}}) {
    Caption(S, QStringLiteral("ppLabelSum") + QLatin1String(Name), QString::fromLatin1(Key), 100, Y, 40);
    Sum(S, QStringLiteral("ppDBCalc") + QLatin1String(Name), Cm, QString::fromLatin1(FieldName), 141, Y, 35, Format);
    Field(S, QStringLiteral("ppDBTextSumCur") + QLatin1String(Name), Co, QStringLiteral("CURCODE"), 178, Y, 15);
    Y += 5;
  }
  Caption(S, QStringLiteral("ppLabelEnd"), QStringLiteral("rlEndOfReport"), 0, Y + 2, W, TTextAlign::Center);
  return L;
}

// ================================================ memo payment voucher detail

TdlgCashPaymentDetail::TdlgCashPaymentDetail(QWidget* parent)
    : TTillReportDialog("TdlgCashPaymentDetail", "cash_payment_detail", parent),
      dsCMP(&quCMP),
      dsCmPay(&taCmPay),
      dsStaff(&taStaff),
      dsCurrency(&taCurrency),
      ppPaymentVoucher(QStringLiteral("PaymentVoucher"), &dsCMP),
      ppPaidBy(QStringLiteral("PaidBy"), &dsCmPay),
      ppStaff(QStringLiteral("Staff"), &dsStaff),
      ppCurrency(QStringLiteral("Currency"), &dsCurrency) {
  // One row for each payment voucher, chosen by the date, shift and till of the payment and not by
  // those of the memo it pays.
  SetUpQuery(quCMP, "quCMP",
             {"Select *", "from CMP", "where (JnlDate between :FromDate and :ToDate) and",
              "(Shift between :FromShift and :ToShift)", "and (TillID between :FromTillId and :ToTillId)",
              "Order by JnlDate, JnlNo, BillNo;"});
  for (const char* F : {"CMBalance", "ForCMBalance", "Balance"}) CalcFloat(quCMP, F);
  CalcPaidByName(quCMP);
  quCMP.OnCalcFields = [this](TDataSet* D) { quCMPCalcFields(D); };
  // The tenders of vouchers are in the same table as those of memos; the SqNo of the voucher
  // selects its own.
  SetUpTable(taCmPay, "taCmPay", "cmpaid", "SqNo;ItemNo", &dsCMP, "SqNo");
  CalcPaidByName(taCmPay);
  taCmPay.OnCalcFields = [this](TDataSet* D) { taCmPayCalcFields(D); };
  SetUpTable(taStaff, "taStaff", "staff", "StaffCode", &dsCMP, "Salesman");
  SetUpTable(taCurrency, "taCurrency", "currency", "CURCODE", &dsCMP, "CurCode");
  ppPaymentVoucher.Name = QStringLiteral("ppPaymentVoucher");
  ppPaidBy.Name = QStringLiteral("ppPaidBy");
  ppStaff.Name = QStringLiteral("ppStaff");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  for (TReportPipeline* P : {&ppStaff, &ppCurrency}) P->CurrentRecordOnly = true;
  for (TReportPipeline* P : {&ppPaymentVoucher, &ppPaidBy, &ppStaff, &ppCurrency}) ppReport1.AddPipeline(P);
  TranslateControls();
}

TdlgCashPaymentDetail::~TdlgCashPaymentDetail() {
  for (TReportPipeline* P : {&ppPaymentVoucher, &ppPaidBy, &ppStaff, &ppCurrency}) ppReport1.RemovePipeline(P);
}

// Works out the balances before and after the payment. A total of 100 with a discount of 10 and 30
// paid earlier leaves CMBalance at 60; a payment of 20 brings Balance to 40. ForCMBalance is the
// first of these in the foreign amounts. An empty column counts as 0.
void TdlgCashPaymentDetail::quCMPCalcFields(TDataSet* D) {
  const auto V = [D](const char* N) {
    TField* F = D->FieldByName(QString::fromLatin1(N));
    return F->IsNull() ? 0.0 : F->AsFloat();
  };
  const double Owed = V("ItemTotal") - V("DiscAmt") - V("Paid");
  D->FieldByName(QStringLiteral("ForCMBalance"))->SetAsFloat(V("ForItemTotal") - V("ForDiscAmt") - V("ForPaid"));
  D->FieldByName(QStringLiteral("CMBalance"))->SetAsFloat(Owed);
  D->FieldByName(QStringLiteral("Balance"))->SetAsFloat(Owed - V("PayAmt"));
  D->FieldByName(QStringLiteral("PaidByName"))
      ->SetAsString(PaidByName(D->FieldByName(QStringLiteral("PaidBy"))->AsString(), TTenderList::PaymentVouchers));
}

// The tenders of a voucher are named from another list than the voucher itself, so the two names
// are looked up separately.
void TdlgCashPaymentDetail::taCmPayCalcFields(TDataSet* D) {
  D->FieldByName(QStringLiteral("PaidByName"))
      ->SetAsString(PaidByName(D->FieldByName(QStringLiteral("CardType"))->AsString(), TTenderList::VoucherTenders));
}

void TdlgCashPaymentDetail::RunQueries() {
  // The report opens its master query itself.
  SetRangeParams(quCMP);
}

void TdlgCashPaymentDetail::CloseTables() {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taCmPay, &taStaff, &taCurrency, &quCMP}) D->Close();
  TTillReportDialog::CloseTables();
}

// There are no groups: each voucher prints as one detail band with the memo paid, the payment, the
// balance left and the tenders below one another.
std::unique_ptr<TReportLayout> TdlgCashPaymentDetail::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Settings.TwoPass = true;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("PaymentVoucher");
  const QString V = QStringLiteral("PaymentVoucher"), Co = QStringLiteral("Company");
  constexpr double W = 203;

  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  TillPageHeader(Head, QStringLiteral("dlgCashPaymentDetail.Caption"), W);
  struct Col {
    const char* Name;
    const char* Key;
    double Left, Width;
    TTextAlign Align;
  };
  // The one table serves the headings and the detail fields, which keeps both at the same place.
  // Name is also the name of the field that is read, so it must match a column or a calculated
  // field of the voucher query.
  const Col Cols[] = {{"JnlDate", "rlDate", 0, 18, TTextAlign::Left},
                      {"JnlNo", "rlVoucherNo", 19, 26, TTextAlign::Left},
                      {"Shift", "rlShift", 46, 9, TTextAlign::Left},
                      {"BillNo", "rlInvoiceNo", 56, 26, TTextAlign::Left},
                      {"BillDate", "rlDate", 83, 18, TTextAlign::Left},
                      {"BillCurCode", "rlCurrency", 102, 22, TTextAlign::Left},
                      {"ForItemTotal", "rlTotalAmount", 125, 20, TTextAlign::Right},
                      {"ForDiscAmt", "rlDiscount", 146, 17, TTextAlign::Right},
                      {"ForPaid", "rlPaid", 164, 18, TTextAlign::Right},
                      {"ForCMBalance", "rlBalance", 183, 20, TTextAlign::Right}};
  for (const Col& C : Cols)
    Caption(Head, QStringLiteral("ppLabelHead") + QLatin1String(C.Name), QString::fromLatin1(C.Key), C.Left, 20,
            C.Width, C.Align);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, W);

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 21.5;
  for (const Col& C : Cols) {
    const QString Name = QStringLiteral("ppDBText") + QLatin1String(C.Name);
    const QString FieldName = QString::fromLatin1(C.Name);
    // Right-aligned columns are the amounts. The currency code gets 9 of its column's 22, because
    // the exchange rate prints under the same heading and ends with it at 124. The names are
    // compared through string_view, as comparing two const char pointers would compare addresses
    // and not text.
    if (C.Align == TTextAlign::Right)
      Amount(D, Name, V, FieldName, C.Left, 0.5, C.Width);
    else
      Field(D, Name, V, FieldName, C.Left, 0.5, C.Name == std::string_view("BillCurCode") ? 9 : C.Width,
            C.Name == std::string_view("JnlDate") || C.Name == std::string_view("BillDate")
                ? QStringLiteral("yyyy-mm-dd")
                : QString());
  }
  Amount(D, QStringLiteral("ppDBTextBillCurRate"), V, QStringLiteral("BillCurRate"), 108, 0.5, 16, kExchange);
  Caption(D, QStringLiteral("ppLabelPayment"), QStringLiteral("rlPayment"), 125, 5.5, 20);
  // The payment prints in the currency of the voucher, while the balance below it is worked out
  // from local amounts and so carries the company's currency.
  Amount(D, QStringLiteral("ppDBTextForPayAmt"), V, QStringLiteral("ForPayAmt"), 146, 5.5, 36);
  Field(D, QStringLiteral("ppDBTextCurCode"), V, QStringLiteral("CurCode"), 184, 5.5, 12);
  Caption(D, QStringLiteral("ppLabelBalance"), QStringLiteral("rlBalanceC"), 125, 10, 20);
  Amount(D, QStringLiteral("ppDBTextBalance"), V, QStringLiteral("Balance"), 146, 10, 36);
  Field(D, QStringLiteral("ppDBTextBalanceCur"), Co, QStringLiteral("CURCODE"), 184, 10, 12);
  Caption(D, QStringLiteral("ppLabelPaidBy"), QStringLiteral("rlPaidBy"), 10, 14.5, 20);
  TenderSubReport(D, 15);
  Rule(D, QStringLiteral("ppLineVoucher"), 0, 20.5, W);

  TReportBand& PF = B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 14;
  Caption(S, QStringLiteral("ppLabelTotalPayment"), QStringLiteral("rlTotalPayment"), 100, 2, 40);
  // Adds the local payment amounts, since vouchers in different currencies have no other common
  // total.
  Sum(S, QStringLiteral("ppDBCalcTotalPayment"), V, QStringLiteral("PayAmt"), 141, 2, 35);
  Field(S, QStringLiteral("ppDBTextSumCur"), Co, QStringLiteral("CURCODE"), 178, 2, 15);
  Caption(S, QStringLiteral("ppLabelEnd"), QStringLiteral("rlEndOfReport"), 0, 8, W, TTextAlign::Center);
  return L;
}

// ======================================================== outstanding memos

TdlgUnpaidSalesMemo::TdlgUnpaidSalesMemo(QWidget* parent)
    : TTillReportDialog("TdlgUnpaidSalesMemo", "unpaid_sales_memo", parent),
      dsCM(&quCM),
      dsStaff(&taStaff),
      dsCurrency(&taCurrency),
      ppInvoice(QStringLiteral("Invoice"), &dsCM),
      ppStaff(QStringLiteral("Staff"), &dsStaff),
      ppCurrency(QStringLiteral("Currency"), &dsCurrency) {
  // The statement depends on the company's tax type (RunQueries).
  SetUpQuery(quCM, "quCM", {});
  // The calculated fields don't depend on the statement, so they can be created before there is
  // one.
  for (const char* F :
       {"AmtBeforeRoundup", "ForAmtBeforeRoundup", "NetAmt", "ForNetAmt", "Balance", "ForBalance", "ForTotalTaxAmt"})
    CalcFloat(quCM, F);
  CalcPaidByName(quCM);
  quCM.OnCalcFields = [this](TDataSet* D) { quCMCalcFields(D); };
  SetUpTable(taStaff, "taStaff", "staff", "StaffCode", &dsCM, "Salesman");
  SetUpTable(taCurrency, "taCurrency", "currency", "CURCODE", &dsCM, "CurCode");
  ppInvoice.Name = QStringLiteral("ppInvoice");
  ppStaff.Name = QStringLiteral("ppStaff");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  for (TReportPipeline* P : {&ppStaff, &ppCurrency}) P->CurrentRecordOnly = true;
  for (TReportPipeline* P : {&ppInvoice, &ppStaff, &ppCurrency}) ppReport1.AddPipeline(P);
  TranslateControls();
}

TdlgUnpaidSalesMemo::~TdlgUnpaidSalesMemo() {
  for (TReportPipeline* P : {&ppInvoice, &ppStaff, &ppCurrency}) ppReport1.RemovePipeline(P);
}

// Shares its arithmetic with the memo detail and names the outstanding variant.
void TdlgUnpaidSalesMemo::quCMCalcFields(TDataSet* D) { MemoCalcFields(*D, TMemoFigures::Outstanding); }

QStringList TdlgUnpaidSalesMemo::OutstandingSQL(const QString& TaxType) {
  // What is left of a memo is what the memo payment screen lets a receipt
  // pay: a company that adds its tax is owed the tax too, so a memo paid
  // with its tax is settled, not outstanding. Only the tax type picks one
  // of two fixed texts.
  const QString Left = TaxType == QLatin1String("C")
                           ? QStringLiteral("ForItemTotal-ForRoundAmt-ForDiscAmt1-ForDiscAmt2-ForPaid")
                           : QStringLiteral("ForItemTotal+ForTaxAmt1+ForTaxAmt2-ForRoundAmt-ForDiscAmt1-ForDiscAmt2-ForPaid");
  // Lists memos with an amount left over as well as overpaid ones, hence both signs. Differences
  // up to 0.005 are taken as rounding noise. With items of 100, tax of 5 and 100 paid, 5 is left
  // and the memo is listed, but under "C" nothing is left and it is not. The brackets around the
  // two tests keep the "or" from undoing the date, shift, till and void conditions.
  return {QStringLiteral("Select *"),
          QStringLiteral("from CM"),
          QStringLiteral("where (BillDate between :FromDate and :ToDate) and"),
          QStringLiteral("(Shift between :FromShift and :ToShift) and (Void = False) and"),
          QStringLiteral("(TillID between :FromTillID and :ToTillID) and"),
          QStringLiteral("(") + Left + QStringLiteral(">0.005 or"),
          Left + QStringLiteral("<-0.005)"),
          QStringLiteral("Order by BillDate, BillTime, BillNo;")};
}

// The order matters: the markers come from the text, so the statement must be set before the
// ranges are bound. It is set at every run, so the list follows the tax type in force at that
// time.
void TdlgUnpaidSalesMemo::RunQueries() {
  quCM.Close();
  quCM.SetSQL(OutstandingSQL(CompanyTaxType));
  SetRangeParams(quCM);
  quCM.Open();
}

void TdlgUnpaidSalesMemo::CloseTables() {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taStaff, &taCurrency, &quCM}) D->Close();
  TTillReportDialog::CloseTables();
}

// A flat list with one line for each memo and the local totals at the end.
std::unique_ptr<TReportLayout> TdlgUnpaidSalesMemo::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Settings.TwoPass = true;
  // This layout asks for the print dialog of its own.
  L->Settings.ShowPrintDialog = true;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Invoice");
  const QString Iv = QStringLiteral("Invoice"), Co = QStringLiteral("Company");
  constexpr double W = 203;

  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  TillPageHeader(Head, QStringLiteral("dlgUnpaidSalesMemo.Caption"), W);
  struct Col {
    const char* Name;
    const char* Key;
    double Left, Width;
    bool Money;
  };
  // Money decides twice: the heading and the field are both set right, and the field prints as an
  // amount. Salesman is read from the memo itself, so the code prints here and not the name from
  // the staff table.
  const Col Cols[] = {{"BillDate", "rlDate", 0, 18, false},        {"BillTime", "rlTime", 19, 12, false},
                      {"Shift", "rlShift", 32, 9, false},          {"BillNo", "rlInvoiceNo", 42, 26, false},
                      {"CurCode", "rlCurrency", 69, 10, false},    {"ForItemTotal", "rlTotalAmount", 98, 22, true},
                      {"ForDiscAmt1", "rlDiscount", 121, 18, true}, {"ForPaid", "rlPaid", 140, 20, true},
                      {"Salesman", "rlSalesman", 161, 18, false},  {"ForBalance", "rlBalance", 180, 23, true}};
  for (const Col& C : Cols)
    Caption(Head, QStringLiteral("ppLabelHead") + QLatin1String(C.Name), QString::fromLatin1(C.Key), C.Left, 20,
            C.Width, C.Money ? TTextAlign::Right : TTextAlign::Left);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, W);

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  for (const Col& C : Cols) {
    const QString Name = QStringLiteral("ppDBText") + QLatin1String(C.Name);
    if (C.Money) {
      Amount(D, Name, Iv, QString::fromLatin1(C.Name), C.Left, 0.5, C.Width);
      continue;
    }
    // A string_view makes the comparisons below compare the text and not the addresses.
    const std::string_view N = C.Name;
    Field(D, Name, Iv, QString::fromLatin1(C.Name), C.Left, 0.5, C.Width,
          N == "BillDate" ? QStringLiteral("yyyy-mm-dd") : N == "BillTime" ? QStringLiteral("hh:nn") : QString());
  }
  // Fills the gap between the currency code, which ends at 79, and the total, which starts at 98.
  // It has no heading of its own.
  Amount(D, QStringLiteral("ppDBTextCurRate"), Iv, QStringLiteral("CurRate"), 80, 0.5, 17, kExchange);

  TReportBand& PF = B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 16;
  Rule(S, QStringLiteral("ppLineSum"), 0, 0.5, W);
  Caption(S, QStringLiteral("ppLabelTotalAmount"), QStringLiteral("rlTotalAmountC"), 42, 2, 30);
  // The totals stand under their columns but add the local fields, ItemTotal under ForItemTotal
  // for example. With foreign memos in the list they differ from the sum of the printed lines,
  // which is why the company's currency code stands beside them.
  Sum(S, QStringLiteral("ppDBCalcItemTotal"), Iv, QStringLiteral("ItemTotal"), 98, 2, 22);
  Sum(S, QStringLiteral("ppDBCalcDiscAmt1"), Iv, QStringLiteral("DiscAmt1"), 121, 2, 18);
  Sum(S, QStringLiteral("ppDBCalcPaid"), Iv, QStringLiteral("Paid"), 140, 2, 20);
  Field(S, QStringLiteral("ppDBTextSumCur"), Co, QStringLiteral("CURCODE"), 161, 2, 15);
  Sum(S, QStringLiteral("ppDBCalcBalance"), Iv, QStringLiteral("Balance"), 180, 2, 23);
  Caption(S, QStringLiteral("ppLabelEnd"), QStringLiteral("rlEndOfReport"), 0, 9, W, TTextAlign::Center);
  return L;
}
