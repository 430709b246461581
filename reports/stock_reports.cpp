/*
 * Drives a set of stock report dialogs over one shared report object. A dialog's constructor
 * places the range boxes, gives its queries SQL with named parameters, adds lookup and calculated
 * fields, and hands its pipelines to the report. For a run, the range boxes are completed into
 * bounds, RunQueries binds and opens the queries (or sets a table range), and the layout reads the
 * rows through pipelines found by name. A query whose lookup fields read another query is opened
 * after it. Tables opened through Hold stay open until CloseTables, which closes them after the
 * dialog's own queries.
 */
#include "reports/stock_reports.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/data/params.h"
#include "platform/rtl/text.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/built_in_layout.h"
#include "trade/trade_data_module.h"

using namespace built_in;

// ============================================================== rules

QString StockReasonKey(const QString& Reason) {
  // The left column is the code stored in the journal's Reason field, the right one the text key
  // that the calculated CReason field looks up. Four of the codes serve as their own key. The
  // table is static, so it is built once and not for every journal row.
  static const std::pair<const char*, const char*> kKeys[] = {
      {"SI", "Invoice"}, {"SA", "Adjustment"}, {"VI", "Purchase"}, {"SR", "SR"},
      {"VR", "VR"},      {"CM", "CM"},         {"PDO", "PDO"},     {"SMV", "SMV"},
  };
  // The comparison is exact and case-sensitive: "SI" gives "Invoice", while "si" falls through to
  // the empty result.
  for (const auto& [Code, Key] : kKeys)
    if (Reason == QLatin1String(Code)) return QString::fromLatin1(Key);
  // An empty key tells the callers that there is no text for this code. Both journal handlers test
  // for it and then store an empty string, without looking up a text.
  return {};
}

// The name returned serves two places in the stock balance: the calculated value multiplies by
// this field, and the loaded layout's unit cost text is pointed at it. Both uses check for the
// empty result first, so an unknown method leaves the value unset and the layout's own cost column
// as it was.
QString UnitCostFieldOf(const QString& CostMethod) {
  if (CostMethod == u"STD") return QStringLiteral("StandardCost");
  if (CostMethod == u"LPP") return QStringLiteral("SPURPRICE");
  if (CostMethod == u"AVG") return QStringLiteral("AvagePurPrice");
  return {};
}

// Only the first three characters count, so a preference such as "LPP-x" gives "LPP". An empty
// preference falls back to "AVG". A shorter or unknown text is passed on as it is and then finds
// no field in UnitCostFieldOf.
QString CostMethodOf(const QString& Preference) {
  return Preference.isEmpty() ? QStringLiteral("AVG") : Preference.left(3);
}

// Both bounds are inclusive: 0.05 and -0.05 count as non-zero, 0.04 and -0.04 do not. The margin
// also absorbs the tiny remainders that sums of doubles can leave, which a plain comparison with
// zero would let through as a printed row.
bool PrintsAsNonZero(double Qty) { return Qty >= 0.05 || Qty <= -0.05; }

namespace {

// These widths are in the same unit as the column tables, and the last column of a table has to
// end within them. The price list ends at 178 + 25 = 203, the in and out detail at 244 + 22 = 266
// and the purchase history at 171 + 26 = 197.
constexpr double kPortrait = 203;   // Letter between the margins
constexpr double kLandscape = 266;  // Letter across
constexpr double kA4 = 197;

// Used from the OnCalcFields handlers. The name has to be one of the calculated fields that the
// constructor created on the same data set.
void SetNum(TDataSet* D, const char* Name, double Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value);
}

// Adds a field that exists in no table and gets its value from the data set's OnCalcFields
// handler. It has to be created in the constructor, before the query is opened, since handlers and
// layouts address it by name.
TFloatField* CalcFloat(TDataSet& D, const char* Name) {
  return D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
}

void CalcText(TDataSet& D, const char* Name, int Size) {
  D.CreateField<TStringField>(QString::fromLatin1(Name), fkCalculated, Size);
}

// Adds a field whose value is taken from another data set: the row of Source whose SourceKey
// equals this row's Key supplies Result. The trailing pack lets one helper serve both kinds of
// field: text fields pass a length such as 60, float fields pass nothing. Source has to be open
// when rows of D are read, and that decides the order in which the RunQueries methods open their
// queries.
template <class F, class... Size>
void LookupField(TDataSet& D, const char* Name, TDataSet* Source, const char* Key, const char* SourceKey,
                 const char* Result, Size... size) {
  F* Field = D.CreateField<F>(QString::fromLatin1(Name), fkLookup, size...);
  Field->SetLookupDataSet(Source);
  Field->SetKeyFields(QString::fromLatin1(Key));
  Field->SetLookupKeyFields(QString::fromLatin1(SourceKey));
  Field->SetLookupResultField(QString::fromLatin1(Result));
}

// Company name, title, the range caption and label, and, where asked, the
// company's currency.
void PageHeader(TReportBand& Band, const QString& TitleKey, double Width, bool WithCurrency,
                const char* RangeKey = "rlPrintRange") {
  // The name, title and currency come out at places derived from Width, so the same header serves
  // portrait, landscape and A4.
  auto* Company = Field(Band, QStringLiteral("ppDBTextCompany"), QStringLiteral("Company"), QStringLiteral("ENAME"), 0,
                        0, Width, {}, TTextAlign::Center);
  Company->Font = Font(12, true);
  Company->Height = 6;
  auto* Title = Caption(Band, QStringLiteral("ppLabelTitle"), TitleKey, 0, 7, Width, TTextAlign::Center);
  Title->Font = Font(11, true);
  Title->Height = 5.5;
  Caption(Band, QStringLiteral("ppLabelPrintRangeCaption"), QString::fromLatin1(RangeKey), 0, 14, 25);
  // The label starts empty, because the range is not known while the layout is being built.
  Fixed(Band, QStringLiteral("ppLabelPrintRange"), QString(), 26, 14, 120);
  if (WithCurrency) {
    // The caption and the code are placed from the right edge. With a width of 203 the caption
    // starts at 158 and the code at 181, so the code ends at 203, flush with the columns below.
    Caption(Band, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrencyC"), Width - 45, 14, 22);
    Field(Band, QStringLiteral("ppDBTextCurrency"), QStringLiteral("Company"), QStringLiteral("CURCODE"), Width - 22,
          14, 22);
  }
}

void PageFooter(TReportSection& Body, const char* PageKey = "rlPage") {
  TReportBand& PF = Body.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 6;
  PrintedAtFooter(PF, 1, true);
  // PrintedAtFooter has already created the page label, so its text key is swapped afterwards. The
  // cast relies on the component of this name being a label. The last purchase price layout uses
  // this to ask for "rlPageSpaced" in place of the default.
  for (const auto& C : PF.Components())
    if (C->Name == u"ppLabelPage") static_cast<TReportLabel*>(C.get())->CaptionKey = QString::fromLatin1(PageKey);
}


// Both boxes must exist already, since DropColumns works on them at once. The constructors
// therefore call this right after the row that creates the pair.
void StockColumns(TDBLookupCombo* From, TDBLookupCombo* To) {
  DropColumns({From, To}, {{"StockCode", 15, "Stock Code", "存貨編號", "存货编号"},
                           {"EName", 30, "Stock Name", "存貨名稱", "存货名称"}});
}

void VendorColumns(TDBLookupCombo* From, TDBLookupCombo* To) {
  DropColumns({From, To}, {{"MCode", 15, "Vendor Code", "供應商編號", "供应商编号"},
                           {"EName", 30, "Vendor Name", "供應商名稱", "供应商名称"}});
}

}  // namespace

// Sets up a pipeline that finds the record belonging to the master's current row, such as the item
// of a journal group. The first field name is the master's, the second the looked-up table's; they
// can differ, as with "Staff" and "StaffCode".
void LookupPipeline(TReportPipeline& P, const char* Name, TReportPipeline* Master, const char* MasterField,
                    const char* DetailField) {
  // This is the component name. Layouts refer to the pipeline by the name given in its
  // constructor, such as "Stock", so the two must not be mixed up when a layout is changed.
  P.Name = QString::fromLatin1(Name);
  P.SetMaster(Master, QString::fromLatin1(MasterField), QString::fromLatin1(DetailField));
  // A master row without a match must still print, for example an adjustment note whose job code
  // is empty; the looked-up texts then simply have nothing to show.
  P.SkipWhenNoRecords = false;
  // The report leaves opening and closing of these tables to the dialog, which keeps them open
  // through Hold for as long as it is shown.
  P.OpenDataSource = false;
}

// Both boxes of a pair get the same columns in the same order. The titles are read as UTF-8
// because they hold Chinese text; field names are plain ASCII, for which Latin-1 is enough.
void DropColumns(std::initializer_list<TDBLookupCombo*> Boxes, std::initializer_list<TDropColumn> Columns) {
  for (TDBLookupCombo* Box : Boxes)
    for (const TDropColumn& C : Columns)
      Box->AddDisplayColumn(QString::fromLatin1(C.Field), C.Width,
                            TColumnTitles(QString::fromUtf8(C.English), QString::fromUtf8(C.Traditional),
                                          QString::fromUtf8(C.Simplified)));
}

// ============================================================== base

TStockReportDialog::TStockReportDialog(const char* className, const char* textTable, QWidget* parent)
    : TReportDialog(className, textTable, parent) {}

TStockReportDialog::~TStockReportDialog() {
  for (TReportPipeline* P : pipelines_) ppReport1.RemovePipeline(P);
}

// The report and this list both get plain pointers; the pipelines themselves are members of the
// dialogs. The list records what was added, so that the destructor takes exactly these out of the
// report again.
void TStockReportDialog::Pipelines(std::initializer_list<TReportPipeline*> List) {
  for (TReportPipeline* P : List) {
    ppReport1.AddPipeline(P);
    pipelines_.push_back(P);
  }
}

// Goes through the whole parameter list and does not stop at the first match, so a name that
// occurs more than once in the list is set at each place. A name the query lacks is passed over
// without an error. The RunQueries loops depend on that: they offer the same set of names to
// queries that use only some of them.
void TStockReportDialog::BindText(TVODQuery& Query, const char* Name, const QString& Value) {
  TParams& Params = Query.Params();
  for (int I = 0; I < Params.Count(); ++I)
    if (Params[I]->Name().compare(QLatin1String(Name), Qt::CaseInsensitive) == 0) Params[I]->SetAsString(Value);
}

// Follows the same rules as BindText. The opening queries, for instance, are offered "ToDate"
// although their SQL mentions just :FromDate.
void TStockReportDialog::BindDate(TVODQuery& Query, const char* Name, TDateTime Value) {
  TParams& Params = Query.Params();
  for (int I = 0; I < Params.Count(); ++I)
    if (Params[I]->Name().compare(QLatin1String(Name), Qt::CaseInsensitive) == 0) Params[I]->SetAsDateTime(Value);
}

// Creates both boxes and returns them through the two pointer references, so the caller's members
// are valid only after this call. The row number is fetched once and shared, which puts the pair
// on one line: caption, box, caption, box in columns 0 to 3. Calling it earlier or later in a
// constructor therefore moves the pair up or down the panel.
void TStockReportDialog::AddPair(TDBLookupCombo*& From, TDBLookupCombo*& To, const char* FromName, const char* ToName,
                                 const char* FromCaption, const char* ToCaption, TDataSet* Table,
                                 const QString& Field) {
  const int Row = NextPanelRow();
  From = new TDBLookupCombo(Panel, QString::fromLatin1(FromName));
  To = new TDBLookupCombo(Panel, QString::fromLatin1(ToName));
  for (TDBLookupCombo* C : {From, To}) {
    C->Style = csDropDown;  // a bound need not be a code
    C->SetLookupDataSet(Table);
    C->SetLookupField(Field);
  }
  AddCaption(FromCaption, Row, 0);
  PanelGrid()->addWidget(From, Row, 1);
  AddCaption(ToCaption, Row, 2);
  PanelGrid()->addWidget(To, Row, 3);
}

// Turns what stands in a pair of boxes into bounds for a "between". The text is read, not the
// picked value, so a typed prefix works as a bound. An empty lower box stays empty and sorts
// before any code. An empty upper box becomes a filler of the configured length that stands for no
// upper limit.
void TStockReportDialog::CompletePair(TDBLookupCombo* From, TDBLookupCombo* To, QString& Lo, QString& Hi) const {
  Lo = From->text();
  Hi = To->text();
  if (Hi.isEmpty()) Hi = OpenUpperBound(Entry().OpenBoundLength);
  // By character code, whatever the locale.
  if (Lo.toStdU16String() > Hi.toStdU16String()) {
    // Bounds entered the wrong way round are exchanged, because "between" with the larger value
    // first finds nothing. From "M100" and To "C200" give Lo "C200" and Hi "M100". Both are read
    // from the boxes again, as Lo and Hi already hold copies.
    Hi = From->text();
    Lo = To->text();
  }
}

// Fills the pair with the first and last value in the table's current order, so the table must be
// open and ordered by Field for the range to span it. It moves the table's cursor and leaves it on
// the last row. An empty table gives two empty boxes.
void TStockReportDialog::FirstAndLast(TDataSet& Table, const QString& Field, TDBLookupCombo* From,
                                      TDBLookupCombo* To) {
  Table.First();
  From->SetValue(Table.IsEmpty() ? QString() : Table.FieldByName(Field)->AsString());
  Table.Last();
  To->SetValue(Table.IsEmpty() ? QString() : Table.FieldByName(Field)->AsString());
}

// Opens a table only if nobody has it open, and notes just those it opened itself. A table that
// another window was already using is thus left open when this dialog closes. Repeated calls are
// harmless, since the second one finds the table active.
void TStockReportDialog::Hold(TDataSet& Table) {
  if (Table.Active()) return;
  Table.Open();
  held_.push_back(&Table);
}

// Runs before the common defaults so that the table behind the boxes is open by the time they are
// filled. The null test covers a dialog that has no common code pair.
void TStockReportDialog::SetDefaults() {
  // The table behind the common pair is closed again by the dialog that
  // opened it.
  if (wwDBLCFrom != nullptr) Hold(*wwDBLCFrom->LookupDataSet());
  TReportDialog::SetDefaults();
}

// Dialogs that set OwnPaper have columns measured for one paper, landscape Letter or A4. Applying
// the preferred paper size to those layouts would no longer match their column positions, so it is
// switched off for them.
TLayoutChoice TStockReportDialog::LayoutChoice() const {
  TLayoutChoice Choice = TReportDialog::LayoutChoice();
  Choice.ApplyPaperSize = !OwnPaper;
  return Choice;
}

// Gives an empty string when the preferences table is closed or has no row, so callers need no
// check of their own. An empty cost method then becomes "AVG", and an empty price mask leaves the
// layout's formats alone.
QString TStockReportDialog::DefaultText(const char* Field) {
  TVODTable& D = dm->taDefault;
  if (!D.Active() || D.IsEmpty()) return {};
  return D.FieldByName(QString::fromLatin1(Field))->AsString();
}

// Closes in the reverse order of opening. Clearing the list makes a second call do nothing and
// lets the next showing start afresh. Dialogs that override this close their own queries first,
// because lookup fields in those queries read from the tables held here.
void TStockReportDialog::CloseTables() {
  for (auto It = held_.rbegin(); It != held_.rend(); ++It) (*It)->Close();
  held_.clear();
}

// ====================================================== stock journal

TDlgStockJnl::TDlgStockJnl(QWidget* parent)
    : TStockReportDialog("TDlgStockJnl", "stock_reports", parent),
      dsMaster(&quMaster),
      dsDetail(&quDetail),
      ppMaster(QStringLiteral("Master"), &dsMaster),
      ppStockJnl(QStringLiteral("StockJnl"), &dsDetail),
      ppStock(QStringLiteral("Stock"), &dm->dsStock) {
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  AddDateRange();
  // Adds up the signed quantities before the first day, one row per item. With Signal 1 for 10
  // pieces and -1 for 4 pieces the result is 6. The comparison is strictly "less than", since
  // movements on FromDate itself belong to the printed lines and would otherwise count twice. An
  // item without earlier movements has no row here.
  SetUpQuery(quOpening, "quOpening",
             {"Select StockCode, sum(Qty*Signal) as Opening from StockJnl where (JnlDate < :FromDate) and "
              "(StockCode between :PrintFrom and :PrintTo) Group by StockCode Order by StockCode;"});
  // The report is driven by the items that have a journal line within the dates; an item without
  // movement does not appear, even if it has stock. The in and out balance differs here, as it
  // starts from the stock table.
  SetUpQuery(quMaster, "quMaster",
             {"select distinct StockCode from StockJnl where (StockCode between :PrintFrom and :PrintTo) and "
              "(JnlDate between :FromDate and :ToDate) Order by StockCode;"});
  // The order matters twice. StockCode comes first so that the lines run in step with quMaster,
  // and the date and number fields behind it fix the sequence in which the running balance is
  // built up.
  SetUpQuery(quDetail, "quDetail",
             {"select J.* from StockJnl J where (J.StockCode between :PrintFrom and :PrintTo) and (J.JnlDate "
              "between :FromDate and :ToDate) Order by J.StockCode, J.JnlDate, J.SqNo, J.ItemNo;"});
  // This is a table object of the dialog's own, on the same session and database as the rest. A
  // filter set on the shared dm->taClient, as the vendor dialogs do, therefore does not hide names
  // here. The index on MCode matches the key that the EName lookup searches by.
  taClient.Name = QStringLiteral("taClient");
  taClient.SetSessionName(dm->dbUNO.SessionName());
  taClient.SetDatabaseName(dm->dbUNO.DatabaseName());
  taClient.SetTableName(QStringLiteral("client"));
  taClient.SetIndexFieldNames(QStringLiteral("MCode"));

  // The two parts of an opening quantity come from different places: the figure kept on the stock
  // record, and the journal sum before the first day. quMasterCalcFields adds them up in
  // NetOpening.
  LookupField<TFloatField>(quMaster, "StockOpening", &dm->taStockSearch, "StockCode", "StockCode", "OPENINGQTY");
  LookupField<TFloatField>(quMaster, "JnlOpening", &quOpening, "StockCode", "StockCode", "Opening");
  CalcFloat(quMaster, "NetOpening");
  quMaster.OnCalcFields = [this](TDataSet* D) { quMasterCalcFields(D); };
  LookupField<TStringField>(quDetail, "EName", &taClient, "MCode", "MCode", "EName", 60);
  CalcText(quDetail, "CReason", 40);
  CalcFloat(quDetail, "StockIn");
  CalcFloat(quDetail, "StockOut");
  quDetail.OnCalcFields = [this](TDataSet* D) { quDetailCalcFields(D); };

  ppMaster.Name = QStringLiteral("ppMaster");
  ppStockJnl.Name = QStringLiteral("ppStockJnl");
  // Ties the journal lines to the current master row, so the sub-report prints just the lines of
  // the item whose group is open.
  ppStockJnl.SetMaster(&ppMaster, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  LookupPipeline(ppStock, "ppStock", &ppMaster, "STOCKCODE", "STOCKCODE");
  Pipelines({&ppMaster, &ppStockJnl, &ppStock});
  // The layout names its handlers as strings, so "ppBalanceReset" and "ppBalanceCalc" must be
  // spelled the same here and in JournalFrame. The reset starts the balance at the item's net
  // opening and takes 0 where that is null.
  ppReport1.RegisterVariableHandler(QStringLiteral("ppBalanceReset"), [this](TReportVariable*, Variant& V) {
    const Variant Opening = ppMaster.FieldValue(QStringLiteral("NetOpening"));
    V = Variant(Opening.IsNull() ? 0.0 : Opening.AsDouble());
  });
  // Adds the current journal line to the balance. From an opening of 100, a line of 20 in and a
  // line of 5 out give 120 and then 115.
  ppReport1.RegisterVariableHandler(QStringLiteral("ppBalanceCalc"), [this](TReportVariable*, Variant& V) {
    V = Variant(V.AsDouble() + Num(&quDetail, "Signal") * Num(&quDetail, "Qty"));
  });
  // Comes last because the captions can only be translated once the controls exist. The shared
  // base constructors leave this call to the final dialog class, which may still add controls.
  TranslateControls();
}

// The StockOpening lookup reads this table, so it has to be open before a run. Holding it here
// also gets it closed again with the dialog.
void TDlgStockJnl::SetDefaults() {
  Hold(dm->taStockSearch);
  TStockReportDialog::SetDefaults();
}

// An opening of 50 on the stock record and a journal sum of 6 before the first day give a net
// opening of 56.
void TDlgStockJnl::quMasterCalcFields(TDataSet* D) {
  SetNum(D, "NetOpening", Num(D, "StockOpening") + Num(D, "JnlOpening"));
}

void TDlgStockJnl::quDetailCalcFields(TDataSet* D) {
  const QString Key = StockReasonKey(D->FieldByName(QStringLiteral("Reason"))->AsString());
  D->FieldByName(QStringLiteral("CReason"))->SetAsString(Key.isEmpty() ? QString() : Text(Key));
  // A line fills only one of the two columns and leaves the other unset. The quantity is stored
  // unsigned, since the column already tells the direction. A Signal of zero falls into StockOut.
  SetNum(D, Num(D, "Signal") > 0 ? "StockIn" : "StockOut", Num(D, "Qty"));
}

void TDlgStockJnl::RunQueries() {
  // The queries are closed before binding, so that new bounds take effect when they are opened
  // again. All three are offered the same four values; quOpening has no :ToDate and ignores that
  // one.
  for (TVODQuery* Q : {&quDetail, &quMaster, &quOpening}) {
    Q->Close();
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
  }
  // quOpening goes first because the JnlOpening lookup in quMaster reads it. Were quMaster opened
  // earlier, its calculated NetOpening could miss the journal part.
  quOpening.Open();
  quDetail.Open();
  quMaster.Open();
}

void TDlgStockJnl::CloseQueries() {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&quDetail, &quMaster, &quOpening, &taClient}) D->Close();
}

void TDlgStockJnl::AfterLoadFormat() {
  CaseSensitiveFirstLink(ppStockJnl);
  CaseSensitiveFirstLink(ppStock);
}

QString TDlgStockJnl::RangeText() const { return CodeAndDateRangeText(false, {}, {}, true, FromDate, ToDate); }

// The queries go first: their lookup fields still point at tables that the base closes next.
void TDlgStockJnl::CloseTables() {
  CloseQueries();
  TStockReportDialog::CloseTables();
}

namespace {

// The stock code group of the journal and the in / out detail: the item
// from "Stock" and its opening from "Master".
void StockGroup(TReportSection& B, double Width) {
  // The group breaks on the StockCode of the body's "Master" pipeline, which holds one row per
  // item, so each item gets its own header. Name and unit come from "Stock", which follows the
  // master row.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupStockCode"), QStringLiteral("StockCode"));
  G.KeepTogether = true;
  G.Header().Height = 6;
  const QString St = QStringLiteral("Stock");
  Field(G.Header(), QStringLiteral("ppDBTextStockCode"), St, QStringLiteral("StockCode"), 0, 0.5, 35)->Font =
      Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextStockName"), St, QStringLiteral("EName"), 36, 0.5, 70);
  Field(G.Header(), QStringLiteral("ppDBTextSmallUnit"), St, QStringLiteral("ESMALLUNIT"), 107, 0.5, 14);
  // The opening is placed from the right edge to suit both users of this group. At a width of 203
  // the caption stands at 143 and the amount at 169; at 266 they stand at 206 and 232.
  Caption(G.Header(), QStringLiteral("ppLabelOpening"), QStringLiteral("rlOpening"), Width - 60, 0.5, 25);
  Amount(G.Header(), QStringLiteral("ppDBTextNetOpening"), QStringLiteral("Master"), QStringLiteral("NetOpening"),
         Width - 34, 0.5, 30, kQty);
  G.Footer().Height = 1;
}

// The stock journal and the in/out detail print the same frame: a page
// header over the stock group, then each item's journal lines in a
// sub-report with a running balance. Only their columns and sums differ.
struct TJournalFrame {
  // Both members point into the layout passed to JournalFrame, which owns the components. They may
  // be used only while that layout exists.
  TReportVariable* Balance;
  TReportBand& SubSummary;
};

// Builds the layout from the outside in: page header, stock group, then a detail band that holds
// nothing but a sub-report. The body moves through "Master" item by item, and the sub-report moves
// through "StockJnl" for the current one. The caller must have set the body's pipeline to "Master"
// and adds its own totals to the returned summary band.
TJournalFrame JournalFrame(TReportLayout& L, std::initializer_list<TCol> Cols, double W, const QString& TitleKey,
                           double BalanceLeft, double BalanceWidth) {
  const QString J = QStringLiteral("StockJnl");
  TReportSection& B = L.Body();
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  PageHeader(Head, TitleKey, W, true);
  Heads(Head, Cols, 20);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, W);
  StockGroup(B, W);

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 0, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = J;
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Cols, 0);
  // Cells names its texts "ppDBText" plus the column name, so this lookup works only after Cells
  // has run and only if Cols has a "JnlDate" entry. A new caller has to supply that column.
  auto* Date = static_cast<TReportDBText*>(L.FindComponent(QStringLiteral("ppDBTextJnlDate")));
  Date->DisplayFormat = QStringLiteral("yyyy-mm-dd");
  // The Balance entry in Cols has no data field behind it. This variable prints in its place, so
  // BalanceLeft and BalanceWidth must repeat that entry's position.
  auto* Bal = Variable(SD, QStringLiteral("ppBalance"), BalanceLeft, 0, BalanceWidth, kQty);
  Bal->OnReset = QStringLiteral("ppBalanceReset");
  Bal->OnCalc = QStringLiteral("ppBalanceCalc");
  TReportBand& SS = S.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand2"));
  SS.Height = 6;
  return {Bal, SS};
}

}  // namespace

std::unique_ptr<TReportLayout> TDlgStockJnl::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Master");
  constexpr double W = kPortrait;
  const char* J = "StockJnl";
  // A row gives the component name, heading key, pipeline, field, left edge, width and format.
  // Neighbours leave a small gap: the date ends at 18 and the bill number starts at 19. The left
  // edges of StockIn and StockOut are used again for the sums below, so moving a column means
  // changing both.
  const std::initializer_list<TCol> Cols = {
      {"JnlDate", "rlDate", J, "JnlDate", 0, 18, nullptr},
      {"BillNo", "rlBillNo", J, "BillNo", 19, 24},
      {"CReason", "rlSource", J, "CReason", 44, 27},
      {"UnitPrice", "rlUnitPrice", J, "UnitPrice", 72, 20, "#,0.00;(#,0.00)", true},
      {"StockIn", "rlIn", J, "StockIn", 93, 16, "#,0;-#,0", true},
      {"StockOut", "rlOut", J, "StockOut", 110, 16, "#,0;-#,0", true},
      {"Balance", "rlBalanceQty", J, nullptr, 127, 18, "#,0;-#,0"},
      {"MCODE", nullptr, J, "MCODE", 147, 16},
      {"ENAME", nullptr, J, "ENAME", 164, 28},
      {"Unit", nullptr, J, "Unit", 193, 10},
  };
  // The last two arguments repeat the left edge and width of the Balance column.
  auto [Bal, SS] = JournalFrame(*L, Cols, W, QStringLiteral("DlgStockJnl.Caption"), 127, 18);
  // The variable belongs to the sub-report, so its report start is the start of one item's lines:
  // there it takes the item's opening. It is then updated on every line passed, which gives a
  // balance after each movement.
  Bal->ResetType = veReportStart;
  Bal->CalcType = veTraversal;
  // The line spans both summed columns, from 93 to 126, where StockOut ends (110 + 16).
  Rule(SS, QStringLiteral("ppLineSub"), 93, 0.5, 33);
  Sum(SS, QStringLiteral("ppDBCalcStockIn"), QString::fromLatin1(J), QStringLiteral("StockIn"), 93, 1, 16, kQty);
  Sum(SS, QStringLiteral("ppDBCalcStockOut"), QString::fromLatin1(J), QStringLiteral("StockOut"), 110, 1, 16, kQty);
  PageFooter(B);
  return L;
}

// ================================================== adjustment notes

TDlgStockAdjustmentJnl::TDlgStockAdjustmentJnl(QWidget* parent)
    : TStockReportDialog("TDlgStockAdjustmentJnl", "stock_reports", parent),
      dsStockSearch(&dm->taStockSearch),
      ppSa(QStringLiteral("Sa"), &Vnt().dsSa),
      ppSaItem(QStringLiteral("SaItem"), &Vnt().dsSaItem),
      ppStock(QStringLiteral("Stock"), &dsStockSearch),
      ppCurrency(QStringLiteral("Currency"), &dm->dsCurrency),
      ppStaff(QStringLiteral("Staff"), &dm->dsStaff),
      ppJob(QStringLiteral("Job"), &dm->dsJob) {
  AddCodeRange(&Vnt().taSa, QStringLiteral("BillNo"));
  DropColumns({wwDBLCFrom, wwDBLCTo},
              {{"BILLNo", 15, "Stock Adjustment Note No.", "存貨調整單號", "存货调整单号"},
               {"BillDate", 10, "Date", "日期", "日期"},
               {"RefNo", 12, "Ref. No.", "參考號", "参考号"},
               {"CurCode", 6, "Currency", "貨幣", "货币"},
               {"CurRate", 8, "Cur. Rate", "匯率", "汇率"},
               {"TotalQty", 10, "Total Quantity", "總數量", "总数量"},
               {"ForItemTotal", 12, "Total Amount", "總金額", "总金额"}});
  ppSa.Name = QStringLiteral("ppSa");
  ppSaItem.Name = QStringLiteral("ppSaItem");
  // The module's tables stand where the range put them; the lines follow
  // their header by themselves.
  ppSa.OpenDataSource = false;
  ppSaItem.OpenDataSource = false;
  // Stock codes stand on the note's lines, so this pipeline follows ppSaItem. The three below it
  // follow ppSa, because currency, staff and job are given once per note.
  LookupPipeline(ppStock, "ppStock", &ppSaItem, "STOCKCODE", "STOCKCODE");
  LookupPipeline(ppCurrency, "ppCurrency", &ppSa, "CurCode", "CURCODE");
  LookupPipeline(ppStaff, "ppStaff", &ppSa, "Staff", "StaffCode");
  LookupPipeline(ppJob, "ppJob", &ppSa, "JobCode", "MCode");
  Pipelines({&ppSa, &ppSaItem, &ppStock, &ppCurrency, &ppStaff, &ppJob});
  TranslateControls();
}

TDlgStockAdjustmentJnl::~TDlgStockAdjustmentJnl() {
  // The note boxes read the module's table: they go before a module of
  // the dialog's own does, not with the window's other children after it.
  delete wwDBLCFrom;
  // Qt removes a deleted child from its parent's list, so the window does not delete the boxes a
  // second time. The pointers are cleared at once to keep later code from using them.
  delete wwDBLCTo;
  wwDBLCFrom = wwDBLCTo = nullptr;
}

// Returns the shared module when there is one, and otherwise makes a private one on first use.
// Once a private module exists it keeps being returned, even if a shared one appears later,
// because the pipelines and boxes are already bound to its tables. The constructor's initializer
// list calls this for ppSa, so ownVnt_ has to be initialized ahead of the pipelines.
TdmVNT& TDlgStockAdjustmentJnl::Vnt() {
  if (dmVNT != nullptr && ownVnt_ == nullptr) return *dmVNT;
  if (!ownVnt_) ownVnt_ = std::make_unique<TdmVNT>(*dm);
  return *ownVnt_;
}

// Nothing is opened here because SetDefaults holds the tables that this dialog reads.
void TDlgStockAdjustmentJnl::OpenTables() {}

// Replaces the common defaults without calling them: those are meant for a whole range, while this
// dialog starts with a single note. The tables behind its pipelines are held open here, since the
// pipelines are told not to open their own.
void TDlgStockAdjustmentJnl::SetDefaults() {
  for (TDataSet* T : std::initializer_list<TDataSet*>{&dm->taStock, &dm->taUnit, &dm->taSystemNo, &dm->taCurrency,
                                                      &dm->taStaff, &dm->taJob, &dm->taStockSearch})
    Hold(*T);
  TVODTable& Sa = Vnt().taSa;
  // Set before the table is opened, so that Last lands on the highest note number and not on the
  // last record in some other order.
  Sa.SetIndexFieldNames(QStringLiteral("BillNo"));
  Hold(Sa);
  Hold(Vnt().taSaItem);
  // Both boxes on the last note: the default run prints that one.
  Sa.Last();
  const QString Last = Sa.IsEmpty() ? QString() : Sa.FieldByName(QStringLiteral("BillNo"))->AsString();
  wwDBLCFrom->SetValue(Last);
  wwDBLCTo->SetValue(Last);
}

void TDlgStockAdjustmentJnl::CloseTables() { TStockReportDialog::CloseTables(); }

// There is no query to bind; the run narrows the module's own table to the chosen notes. The index
// is set again because SetRange works on the index fields, and another user of the module may have
// changed them since the defaults were made. AfterRun lifts the range.
void TDlgStockAdjustmentJnl::RunQueries() {
  TVODTable& Sa = Vnt().taSa;
  Sa.SetIndexFieldNames(QStringLiteral("BillNo"));
  Sa.SetRange({Variant(PrintFrom.toStdU16String())}, {Variant(PrintTo.toStdU16String())});
}

// With the range in force, an empty table means that no note lies between the bounds, even though
// the table itself may hold many.
bool TDlgStockAdjustmentJnl::MainQueryEmpty() { return Vnt().taSa.IsEmpty(); }

// The tables stay open between runs, as the boxes still read them. What a run changes is the
// range, and AfterRun undoes that.
void TDlgStockAdjustmentJnl::CloseQueries() {}

void TDlgStockAdjustmentJnl::AfterRun() {
  TVODTable& Sa = Vnt().taSa;
  // Without this the boxes, and other windows when the module is shared, would go on seeing just
  // the printed notes. The two tests skip a table that is already closed or was not narrowed.
  if (Sa.Active() && Sa.Ranged()) Sa.CancelRange();
}

void TDlgStockAdjustmentJnl::AfterLoadFormat() {
  for (TReportPipeline* P : {&ppStaff, &ppStock, &ppJob, &ppCurrency}) CaseSensitiveFirstLink(*P);
}

std::unique_ptr<TReportLayout> TDlgStockAdjustmentJnl::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Sa");
  constexpr double W = kPortrait;
  // The same table is used twice: Heads prints the headings once per page, and Cells prints the
  // values in each note's group header. Sharing it keeps the two aligned.
  const std::initializer_list<TCol> Cols = {
      {"BILLNO", "rlBillNo", "Sa", "BILLNO", 0, 24},
      {"BILLDATE", "rlDate", "Sa", "BILLDATE", 25, 18},
      {"RefNo", "rlRefNo", "Sa", "RefNo", 44, 22},
      {"JobCode", "rlJobCode", "Sa", "JobCode", 67, 20},
      {"Staff", "rlPreparedBy", "Sa", "Staff", 88, 20},
      {"CurCode", "rlCurrency", "Sa", "CurCode", 109, 10},
      {"CurRate", nullptr, "Sa", "CurRate", 120, 18, "#,0.0000;(#,0.0000)"},
      {"ForItemTotal", "rlTotalAmount", "Sa", "ForItemTotal", 139, 30, "#,0.00;(#,0.00)"},
      {"TotalQty", "rlTotalQuantity", "Sa", "TotalQty", 170, 33, "#,0.00;(#,0.00)"},
  };
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  PageHeader(Head, QStringLiteral("DlgStockAdjustmentJnl.Caption"), W, false);
  Heads(Head, Cols, 20);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, W);

  // The body has one row per note, so the group header carries the note's own data and the detail
  // band carries the sub-report with its lines.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupBillNo"), QStringLiteral("BillNo"));
  G.KeepTogether = true;
  TReportBand& GH = G.Header();
  GH.Height = 15;
  Cells(GH, Cols, 0.5);
  // Relies on the column being called "BILLDATE" in the table above, in the same spelling, and on
  // Cells having created it.
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextBILLDATE")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  Caption(GH, QStringLiteral("ppLabelDescription"), QStringLiteral("rlDescription"), 0, 5, 24);
  Field(GH, QStringLiteral("ppDBTextJnlTxt1"), QStringLiteral("Sa"), QStringLiteral("JnlTxt1"), 25, 5, 85);
  Field(GH, QStringLiteral("ppDBTextJnlTxt2"), QStringLiteral("Sa"), QStringLiteral("JnlTxt2"), 111, 5, 92);
  Caption(GH, QStringLiteral("ppLabelRemark"), QStringLiteral("rlRemark"), 0, 9.5, 24);
  auto* Remark = Put<TReportDBMemo>(GH, QStringLiteral("ppDBMemoRemark"), 25, 9.5, 178);
  Remark->DataPipeline = QStringLiteral("Sa");
  Remark->DataField = QStringLiteral("REMARK");
  G.Footer().Height = 2;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 0, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QStringLiteral("SaItem");
  const std::initializer_list<TCol> Lines = {
      {"MARKS", "rlItem", "SaItem", "MARKS", 10, 16},
      {"STOCKCODE", "rlStockCode", "SaItem", "STOCKCODE", 27, 30},
      {"StockName", "rlStockName", "SaItem", "StockName", 58, 60},
      {"QTY", "rlQuantity", "SaItem", "QTY", 119, 18, "#,0;-#,0"},
      {"Unit", "rlUnit", "SaItem", "Unit", 139, 12},
      {"FORUNITPRICE", "rlUnitPrice", "SaItem", "FORUNITPRICE", 152, 22, "#,0.00;(#,0.00)"},
      {"Amount", "rlAmount", "SaItem", "Amount", 175, 28, "#,0.00;(#,0.00)"},
  };
  // The headings of the lines stand in the sub-report's title band, which prints once at its
  // start. They therefore appear once under each note, not once per page.
  TReportBand& ST = S.AddBand(TBandKind::Title, QStringLiteral("ppTitleBand2"));
  ST.Height = 5;
  Heads(ST, Lines, 0.5);
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Lines, 0);
  PageFooter(B);
  return L;
}

// ====================================================== stock balance

TDlgStockBalance::TDlgStockBalance(QWidget* parent)
    : TStockReportDialog("TDlgStockBalance", "stock_reports", parent),
      dsStock(&quStock),
      ppStock(QStringLiteral("ppStock"), &dsStock) {
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  const int Row = NextPanelRow();
  wwDBDTAsDate = new TDBDateEdit(Panel, QStringLiteral("wwDBDTAsDate"));
  AddCaption("lblAsDate", Row, 0);
  PanelGrid()->addWidget(wwDBDTAsDate, Row, 1);
  cbZero = new QCheckBox(Panel);
  cbZero->setObjectName(QStringLiteral("cbZero"));
  // Checked at first, so items without stock are printed until the user clears the box.
  cbZero->setChecked(true);
  PanelGrid()->addWidget(cbZero, NextPanelRow(), 1, 1, 3);

  // Sums all movements up to and including the chosen day. The bound is "less than or equal" here,
  // unlike in the opening queries, because the report shows the stock at the end of that day.
  SetUpQuery(quStockJnl, "quStockJnl",
             {"SELECT StockCode, sum( Qty*Signal) as TotalJnlQty FROM Stockjnl where (StockCode between :PrintFrom "
              "and :PrintTo) and (JnlDate <= :ToDate) Group by StockCode Order by StockCode;"});
  SetUpQuery(quStock, "quStock",
             {"Select * from Stock where StockType<>'S' and StockCode between :PrintFrom and :PrintTo Order by "
              "StockCode;"});
  LookupField<TFloatField>(quStock, "TOTALJNLQTY", &quStockJnl, "StockCode", "StockCode", "TotalJnlQty");
  CalcFloat(quStock, "TotalQty");
  CalcFloat(quStock, "TotalValue");
  quStock.OnCalcFields = [this](TDataSet* D) { quStockCalcFields(D); };
  ppStock.Name = QStringLiteral("ppStock");
  Pipelines({&ppStock});
  // The layout's detail band asks for this handler by the same name in its BeforePrint property. A
  // changed name on one side would leave zero rows printed whatever the check box says.
  ppReport1.RegisterHandler(QStringLiteral("ppDetailBand1BeforePrint"),
                            [this](TReportBand* Band) { ppDetailBand1BeforePrint(Band); });
  TranslateControls();
}

void TDlgStockBalance::SetDefaults() {
  TStockReportDialog::SetDefaults();
  wwDBDTAsDate->SetDate(Today());
}

// The cost method is fixed before any row is calculated, since quStockCalcFields and
// AfterLoadFormat both depend on it. Reading it once per showing keeps the value column and the
// unit cost column on the same method.
void TDlgStockBalance::OpenTables() {
  // The preferences' cost method, for this showing and the trade module.
  StockCost = CostMethodOf(DefaultText("StockCost"));
  if (dmVNT != nullptr) dmVNT->StockCost = StockCost;
}

// A cleared date box means today.
void TDlgStockBalance::CompleteRanges() {
  TStockReportDialog::CompleteRanges();
  AsDate = wwDBDTAsDate->Date().value_or(Today());
}

// An opening of 50 and a journal sum of -10 give 40 pieces; at a unit cost of 2.50 the value is
// 100. For a cost method without a field the quantity is still set, but TotalValue is left unset.
void TDlgStockBalance::quStockCalcFields(TDataSet* D) {
  const double Qty = Num(D, "OPENINGQTY") + Num(D, "TOTALJNLQTY");
  SetNum(D, "TotalQty", Qty);
  const QString Cost = UnitCostFieldOf(StockCost);
  if (!Cost.isEmpty()) SetNum(D, "TotalValue", Qty * Num(D, Cost.toLatin1().constData()));
}

// Visible is set for every row and not just switched off, so that a hidden row does not leave the
// band hidden for the rows after it.
void TDlgStockBalance::ppDetailBand1BeforePrint(TReportBand* Band) {
  Band->Visible = cbZero->isChecked() || PrintsAsNonZero(Num(&quStock, "TotalQty"));
}

void TDlgStockBalance::RunQueries() {
  for (TVODQuery* Q : {&quStock, &quStockJnl}) {
    Q->Close();
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
  }
  // The as-at day goes into the parameter called ToDate. Only the journal query has it; quStock is
  // not limited by date.
  BindDate(quStockJnl, "ToDate", AsDate);
  // The journal sums are opened first, because the TOTALJNLQTY lookup in quStock reads them.
  quStockJnl.Open();
  quStock.Open();
}

void TDlgStockBalance::CloseQueries() {
  quStock.Close();
  quStockJnl.Close();
}

void TDlgStockBalance::AfterLoadFormat() {
  // The layout may be a stored format without this label, so it is changed only if found. The
  // caption key is cleared so that the date just written is not replaced by a text looked up from
  // a key.
  if (auto* AsAt = ppReport1.Find<TReportLabel>(QStringLiteral("ppLabelAsAt"))) {
    AsAt->Caption = ShortDateText(AsDate);
    AsAt->CaptionKey.clear();
  }
  const QString Cost = UnitCostFieldOf(StockCost);
  // The built-in layout shows AVAGEPURPRICE. Under another cost method the column is pointed at
  // the field that quStockCalcFields multiplied by, so that quantity times printed unit cost
  // agrees with the printed value.
  if (auto* UnitCost = ppReport1.Find<TReportDBText>(QStringLiteral("ppDBTextUnitCost")); UnitCost && !Cost.isEmpty())
    UnitCost->DataField = Cost;
}

QString TDlgStockBalance::RangeText() const { return CodeAndDateRangeText(true, PrintFrom, PrintTo, false, {}, {}); }

void TDlgStockBalance::CloseTables() {
  CloseQueries();
  TStockReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgStockBalance::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("ppStock");
  B.NoDataBehavior = ndBlankReport;
  constexpr double W = kPortrait;
  const char* P = "ppStock";
  const std::initializer_list<TCol> Cols = {
      {"StockCode", "rlStockCode", P, "StockCode", 0, 35},
      {"EName", "rlStockName", P, "EName", 36, 70},
      {"TotalQty", "rlQuantity", P, "TotalQty", 107, 24, "#,0;-#,0"},
      {"ESMALLUNIT", nullptr, P, "ESMALLUNIT", 132, 12},
      {"UnitCost", "rlUnitCost", P, "AVAGEPURPRICE", 145, 24, "#,0.00;(#,0.00)"},
      {"TotalValue", "rlStockValue", P, "TotalValue", 170, 33, "#,0.00;-#,0.00"},
  };
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 31;
  PageHeader(Head, QStringLiteral("DlgStockBalance.Caption"), W, true);
  Caption(Head, QStringLiteral("ppLabelAsAtCaption"), QStringLiteral("rlAsAt"), 0, 19, 25);
  Fixed(Head, QStringLiteral("ppLabelAsAt"), QString(), 26, 19, 40);
  Heads(Head, Cols, 25);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 30, W);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  // Must match the name registered in the constructor.
  D.BeforePrint = QStringLiteral("ppDetailBand1BeforePrint");
  Cells(D, Cols, 0.5);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  // Starts with the quantity column at 107 and runs 96 wide, to the right edge at 203.
  Rule(S, QStringLiteral("ppLineSum"), 107, 0.5, 96);
  Caption(S, QStringLiteral("ppLabelTotal"), QStringLiteral("rlTotal"), 80, 2, 25);
  Sum(S, QStringLiteral("ppDBCalcTotalQty"), QString::fromLatin1(P), QStringLiteral("TotalQty"), 107, 2, 24, kQty);
  Sum(S, QStringLiteral("ppDBCalcTotalValue"), QString::fromLatin1(P), QStringLiteral("TotalValue"), 170, 2, 33);
  PageFooter(B);
  return L;
}

// ====================================================== stock out list

TDlgStockOutList::TDlgStockOutList(QWidget* parent)
    : TStockReportDialog("TDlgStockOutList", "stock_reports", parent),
      dsStock(&quStock),
      ppMaster(QStringLiteral("Master"), &dsStock) {
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  // Picks items at or below their safety quantity. The comparison includes equality, so an item
  // exactly at the limit is listed with a shortage of 0. Closed items and those of type 'S' are
  // left out.
  SetUpQuery(quStock, "quStock",
             {"Select * from Stock where StockCode between :PrintFrom and :PrintTo and OnhandQty <= safetyqty and "
              "Close<>True and STOCKTYPE<>'S' Order by StockCode;"});
  CalcFloat(quStock, "LackQty");
  quStock.OnCalcFields = [this](TDataSet* D) { quStockCalcFields(D); };
  ppMaster.Name = QStringLiteral("ppMaster");
  Pipelines({&ppMaster});
  TranslateControls();
}

// A safety quantity of 20 with 5 on hand gives a shortage of 15. The result is kept from going
// below zero, so that the column does not print a surplus as a negative shortage.
void TDlgStockOutList::quStockCalcFields(TDataSet* D) {
  const double Safety = Num(D, "SAFETYQTY"), OnHand = Num(D, "OnHandQty");
  SetNum(D, "LackQty", Safety > OnHand ? Safety - OnHand : 0);
}

void TDlgStockOutList::RunQueries() {
  quStock.Close();
  BindText(quStock, "PrintFrom", PrintFrom);
  BindText(quStock, "PrintTo", PrintTo);
  quStock.Open();
}

QString TDlgStockOutList::RangeText() const { return CodeAndDateRangeText(true, PrintFrom, PrintTo, false, {}, {}); }

void TDlgStockOutList::CloseTables() {
  quStock.Close();
  TStockReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgStockOutList::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Master");
  constexpr double W = kPortrait;
  const char* M = "Master";
  // The unit is printed behind each of the three quantities. The entries read the same field but
  // need different names, since the component names are formed from them.
  const std::initializer_list<TCol> Cols = {
      {"StockCode", "rlStockCode", M, "StockCode", 0, 32},
      {"EName", "rlStockName", M, "EName", 33, 60},
      {"ONHANDQTY", "rlQtyOnHand", M, "ONHANDQTY", 94, 22, "#,0;-#,0"},
      {"Unit1", nullptr, M, "ESmallUnit", 117, 10},
      {"SafetyQty", "rlSafetyQty", M, "SafetyQty", 128, 22, "#,0;-#,0"},
      {"Unit2", nullptr, M, "ESmallUnit", 151, 10},
      {"LackQty", "rlShortageQty", M, "LackQty", 162, 26, "#,0;-#,0"},
      {"Unit3", nullptr, M, "ESmallUnit", 189, 10},
  };
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  PageHeader(Head, QStringLiteral("DlgStockOutList.Caption"), W, false);
  Heads(Head, Cols, 20);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, W);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Cells(D, Cols, 0.5);
  PageFooter(B);
  return L;
}

// ================================================ in / out balance

TDlgStockInOut::TDlgStockInOut(QWidget* parent)
    : TStockReportDialog("TDlgStockInOut", "stock_reports", parent),
      dsMaster(&quMaster),
      ppMaster(QStringLiteral("Master"), &dsMaster) {
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  AddDateRange();
  // Three grouped queries each give at most one row per item, and quMaster picks them up through
  // lookup fields. Grouping by StockCode is what makes a single match per item possible.
  SetUpQuery(quOpening, "quOpening",
             {"Select StockCode, sum(Qty*Signal) as Opening from StockJnl where (JnlDate < :FromDate) and "
              "(StockCode between :PrintFrom and :PrintTo) Group by StockCode Order by StockCode;"});
  SetUpQuery(quStockIn, "quStockIn",
             {"Select StockCode, sum(Qty) as StockIn from StockJnl where (JnlDate between :FromDate and :ToDate) and "
              "(StockCode between :PrintFrom and :PrintTo) and (Signal > 0) Group by StockCode Order by StockCode;"});
  // The quantity is summed without its sign, and the direction is chosen by the condition on
  // Signal. The result is thus positive and has to be subtracted in quMasterCalcFields.
  SetUpQuery(quStockOut, "quStockOut",
             {"Select StockCode, sum(Qty) as StockOut from StockJnl where (JnlDate between :FromDate and :ToDate) "
              "and (StockCode between :PrintFrom and :PrintTo) and (Signal < 0) Group by StockCode Order by "
              "StockCode;"});
  // Starts from the stock table, so items without any movement are listed too, with their opening
  // as balance.
  SetUpQuery(quMaster, "quMaster",
             {"select * from Stock where (StockCode between :PrintFrom and :PrintTo) Order by StockCode;"});
  LookupField<TFloatField>(quMaster, "JnlOpening", &quOpening, "StockCode", "StockCode", "Opening");
  LookupField<TFloatField>(quMaster, "StockIn", &quStockIn, "StockCode", "StockCode", "StockIn");
  LookupField<TFloatField>(quMaster, "StockOut", &quStockOut, "StockCode", "StockCode", "StockOut");
  CalcFloat(quMaster, "NetOpening");
  CalcFloat(quMaster, "Balance");
  quMaster.OnCalcFields = [this](TDataSet* D) { quMasterCalcFields(D); };
  ppMaster.Name = QStringLiteral("ppMaster");
  Pipelines({&ppMaster});
  TranslateControls();
}

// With 50 on the stock record, 6 from earlier movements, 20 in and 5 out, the net opening is 56
// and the balance 71.
void TDlgStockInOut::quMasterCalcFields(TDataSet* D) {
  const double Opening = Num(D, "OPENINGQTY") + Num(D, "JnlOpening");
  SetNum(D, "NetOpening", Opening);
  SetNum(D, "Balance", Opening + Num(D, "StockIn") - Num(D, "StockOut"));
}

void TDlgStockInOut::RunQueries() {
  for (TVODQuery* Q : {&quMaster, &quOpening, &quStockIn, &quStockOut}) {
    Q->Close();
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
  }
  // The three sums are opened before quMaster, whose lookup fields read them as its rows are
  // calculated.
  quOpening.Open();
  quStockIn.Open();
  quStockOut.Open();
  quMaster.Open();
}

void TDlgStockInOut::AfterLoadFormat() {
  // This label is spelled "ppLabelAsat", with a small "a" in the last part, here and in the layout
  // below. The stock balance uses "ppLabelAsAt", so the two are not interchangeable. The balance
  // is as at the end of the date range, hence ToDate.
  if (auto* AsAt = ppReport1.Find<TReportLabel>(QStringLiteral("ppLabelAsat"))) {
    AsAt->Caption = ShortDateText(ToDate);
    AsAt->CaptionKey.clear();
  }
}

QString TDlgStockInOut::RangeText() const {
  return CodeAndDateRangeText(false, {}, {}, true, FromDate, ToDate) + QStringLiteral("; ") +
         CodeAndDateRangeText(true, PrintFrom, PrintTo, false, {}, {});
}

void TDlgStockInOut::CloseTables() {
  for (TVODQuery* Q : {&quMaster, &quOpening, &quStockOut, &quStockIn}) Q->Close();
  TStockReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgStockInOut::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Master");
  constexpr double W = kPortrait;
  const char* M = "Master";
  const std::initializer_list<TCol> Cols = {
      {"StockCode", "rlStockCode", M, "StockCode", 0, 32},
      {"EName", "rlStockName", M, "EName", 33, 58},
      {"NetOpening", "rlOpeningQty", M, "NetOpening", 92, 22, "#,0;-#,0"},
      {"StockIn", "rlIn", M, "StockIn", 115, 20, "#,0;-#,0", true},
      {"StockOut", "rlOut", M, "StockOut", 136, 20, "#,0;-#,0", true},
      {"Balance", "rlBalanceQty", M, "Balance", 157, 24, "#,0;-#,0"},
      {"ESmallUnit", nullptr, M, "ESmallUnit", 183, 18},
  };
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 31;
  PageHeader(Head, QStringLiteral("DlgStockInOut.Caption"), W, false);
  Caption(Head, QStringLiteral("ppLabelAsAtCaption"), QStringLiteral("rlAsAt"), 0, 19, 25);
  Fixed(Head, QStringLiteral("ppLabelAsat"), QString(), 26, 19, 40);
  Heads(Head, Cols, 25);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 30, W);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Cells(D, Cols, 0.5);
  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 8;
  Rule(S, QStringLiteral("ppLineSum"), 92, 0.5, 89);
  Caption(S, QStringLiteral("ppLabelTotal"), QStringLiteral("rlTotal"), 60, 2, 30);
  // The positions repeat the column table, so the totals stand under their columns. The first
  // entry names the tuple type, and with it double for the numbers; the braced entries behind it
  // are converted to that type.
  for (const auto& [Name, FieldName, Left, Width] :
       {std::tuple{"ppDBCalcNetOpening", "NetOpening", 92.0, 22.0}, {"ppDBCalcStockIn", "StockIn", 115.0, 20.0},
        {"ppDBCalcStockOut", "StockOut", 136.0, 20.0}, {"ppDBCalcBalance", "Balance", 157.0, 24.0}})
    Sum(S, QString::fromLatin1(Name), QString::fromLatin1(M), QString::fromLatin1(FieldName), Left, 2, Width, kQty);
  PageFooter(B);
  return L;
}

// ================================================ in / out detail

TDlgStockInOutDetail::TDlgStockInOutDetail(QWidget* parent)
    : TStockReportDialog("TDlgStockInOutDetail", "stock_reports", parent),
      dsMaster(&quMaster),
      dsDetail(&quDetail),
      ppMaster(QStringLiteral("Master"), &dsMaster),
      ppStockJnl(QStringLiteral("StockJnl"), &dsDetail),
      ppStock(QStringLiteral("Stock"), &dm->dsStock) {
  // Landscape Letter whatever the preferences' paper.
  OwnPaper = true;
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  AddDateRange();
  SetUpQuery(quOpening, "quOpening",
             {"Select StockCode, sum(Qty*Signal) as Opening from StockJnl where (JnlDate < :FromDate) and "
              "(StockCode between :PrintFrom and :PrintTo) Group by StockCode Order by StockCode;"});
  SetUpQuery(quMaster, "quMaster",
             {"select distinct StockCode from StockJnl where (StockCode between :PrintFrom and :PrintTo) and "
              "(JnlDate between :FromDate and :ToDate) Order by StockCode;"});
  // Sorted by bill number within a day, where the stock journal uses its sequence numbers. The
  // running balance after a given line can therefore differ between the two reports, while the
  // closing balance of an item does not depend on the order.
  SetUpQuery(quDetail, "quDetail",
             {"select * from StockJnl where (StockCode between :PrintFrom and :PrintTo) and (JnlDate between "
              ":FromDate and :ToDate) Order by StockCode, JnlDate, BillNo;"});
  LookupField<TFloatField>(quMaster, "StockOpening", &dm->taStockSearch, "StockCode", "StockCode", "OPENINGQTY");
  LookupField<TFloatField>(quMaster, "JnlOpening", &quOpening, "StockCode", "StockCode", "Opening");
  CalcFloat(quMaster, "NetOpening");
  quMaster.OnCalcFields = [this](TDataSet* D) { quMasterCalcFields(D); };
  for (const char* F : {"NetQty", "StockIn", "StockOut", "InAmt", "OutAmt", "CostAmt", "Profit"}) CalcFloat(quDetail, F);
  CalcText(quDetail, "CReason", 40);
  quDetail.OnCalcFields = [this](TDataSet* D) { quDetailCalcFields(D); };

  ppMaster.Name = QStringLiteral("ppMaster");
  ppStockJnl.Name = QStringLiteral("ppStockJnl");
  ppStockJnl.SetMaster(&ppMaster, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  LookupPipeline(ppStock, "ppStock", &ppMaster, "STOCKCODE", "STOCKCODE");
  Pipelines({&ppMaster, &ppStockJnl, &ppStock});
  ppReport1.RegisterVariableHandler(QStringLiteral("ppBalanceReset"), [this](TReportVariable*, Variant& V) {
    const Variant Opening = ppMaster.FieldValue(QStringLiteral("NetOpening"));
    V = Variant(Opening.IsNull() ? 0.0 : Opening.AsDouble());
  });
  // NetQty already carries the sign, so it is added as it stands.
  ppReport1.RegisterVariableHandler(QStringLiteral("ppBalanceCalc"), [this](TReportVariable*, Variant& V) {
    V = Variant(V.AsDouble() + Num(&quDetail, "NetQty"));
  });
  // The grand totals add each item's subtotal at the end of its group.
  for (const char* Name : {"InAmt", "OutAmt", "CostAmt", "Profit"}) {
    const QString Sub = QStringLiteral("ppDBCalc") + QLatin1String(Name);
    // Registers one handler per amount, such as "varProfitCalc", the names the summary variables
    // ask for. Sub is captured by value, because the handlers run long after this loop has ended.
    ppReport1.RegisterVariableHandler(QStringLiteral("var") + QLatin1String(Name) + QStringLiteral("Calc"),
                                      [this, Sub](TReportVariable*, Variant& V) {
                                        // The subtotal is looked up on every call and not
                                        // remembered, since loading another format replaces the
                                        // components. A format without that subtotal adds 0.
                                        auto* Calc = ppReport1.Find<TReportDBCalc>(Sub);
                                        V = Variant(V.AsDouble() + (Calc != nullptr ? Calc->Value : 0.0));
                                      });
  }
  // One reset serves all four totals, as it does nothing but set the variable to zero. The layout
  // therefore gives this name to each of them.
  ppReport1.RegisterVariableHandler(QStringLiteral("varInAmtReset"),
                                    [](TReportVariable*, Variant& V) { V = Variant(0.0); });
  TranslateControls();
}

void TDlgStockInOutDetail::quMasterCalcFields(TDataSet* D) {
  SetNum(D, "NetOpening", Num(D, "StockOpening") + Num(D, "JnlOpening"));
}

void TDlgStockInOutDetail::quDetailCalcFields(TDataSet* D) {
  const QString Key = StockReasonKey(D->FieldByName(QStringLiteral("Reason"))->AsString());
  D->FieldByName(QStringLiteral("CReason"))->SetAsString(Key.isEmpty() ? QString() : Text(Key));
  const double Signal = Num(D, "Signal"), Qty = Num(D, "Qty"), Net = Num(D, "NetAmt");
  SetNum(D, "NetQty", Signal * Qty);
  // A receipt has an amount but no cost or profit, so those are set to 0. Any other line counts as
  // an issue: with a quantity of 5, a net amount of 100 and a cost price of 12, the cost is 60 and
  // the profit 40. StockIn and StockOut are set only on their own side.
  if (Signal > 0) {
    SetNum(D, "StockIn", Qty);
    SetNum(D, "InAmt", Net);
    SetNum(D, "OutAmt", 0);
    SetNum(D, "CostAmt", 0);
    SetNum(D, "Profit", 0);
  } else {
    const double Cost = Qty * Num(D, "CostPrice");
    SetNum(D, "StockOut", Qty);
    SetNum(D, "InAmt", 0);
    SetNum(D, "OutAmt", Net);
    SetNum(D, "CostAmt", Cost);
    SetNum(D, "Profit", Net - Cost);
  }
}

void TDlgStockInOutDetail::RunQueries() {
  // The StockOpening lookup needs this table open. It stays open after the run, and later runs
  // find it active; CloseTables closes it with the other held tables.
  Hold(dm->taStockSearch);
  for (TVODQuery* Q : {&quDetail, &quMaster, &quOpening}) {
    Q->Close();
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
  }
  // The opening sums must be there before quMaster calculates NetOpening from them.
  quOpening.Open();
  quMaster.Open();
  quDetail.Open();
}

void TDlgStockInOutDetail::CloseQueries() {
  for (TVODQuery* Q : {&quDetail, &quMaster, &quOpening}) Q->Close();
}

void TDlgStockInOutDetail::AfterLoadFormat() {
  CaseSensitiveFirstLink(ppStockJnl);
  CaseSensitiveFirstLink(ppStock);
}

void TDlgStockInOutDetail::CloseTables() {
  CloseQueries();
  TStockReportDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgStockInOutDetail::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  // Goes together with OwnPaper in the constructor and with the landscape width below; the columns
  // would not fit across a portrait page.
  L->Page.Orientation = TOrientation::Landscape;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Master");
  constexpr double W = kLandscape;
  const char* J = "StockJnl";
  const char* Money = "#,0.00;(#,0.00)";
  const char* Rate = "0.## %";
  // The four money columns at 175, 198, 221 and 244 are repeated by the subtotals and the grand
  // totals further down. A column that is moved has to be moved in all three places.
  const std::initializer_list<TCol> Cols = {
      {"JnlDate", "rlDate", J, "JnlDate", 0, 18},
      {"BillNo", "rlBillNo", J, "BillNo", 19, 22},
      {"CReason", "rlSource", J, "CReason", 42, 26},
      {"UnitPrice", "rlUnitPrice", J, "UnitPrice", 69, 18, Money, true},
      {"NetQty", "rlQuantity", J, "NetQty", 88, 14, "#,0;-#,0", true},
      {"Balance", "rlTotalQty", J, nullptr, 103, 15, "#,0;-#,0"},
      {"MCODE", nullptr, J, "MCODE", 119, 16},
      {"ItemDiscRate", "rlDiscountRate", J, "ItemDiscRate", 136, 12, Rate},
      {"TotalDiscRate1", nullptr, J, "TotalDiscRate1", 149, 12, Rate},
      {"TotalDiscRate2", nullptr, J, "TotalDiscRate2", 162, 12, Rate},
      {"InAmt", "rlStockInAmt", J, "InAmt", 175, 22, Money},
      {"OutAmt", "rlStockOutAmt", J, "OutAmt", 198, 22, Money},
      {"CostAmt", "rlCostAmt", J, "CostAmt", 221, 22, Money},
      {"Profit", "rlProfit", J, "Profit", 244, 22, Money},
  };
  // SubSummary is itself a reference to a band inside the layout, so it stays valid after the
  // returned struct is gone.
  TReportBand& SS = JournalFrame(*L, Cols, W, QStringLiteral("DlgStockInOutDetail.Caption"), 103, 15).SubSummary;
  Rule(SS, QStringLiteral("ppLineSub"), 175, 0.5, 91);
  Caption(SS, QStringLiteral("ppLabelSubTotal"), QStringLiteral("rlSubTotal"), 140, 1, 30);
  // The names formed here, such as "ppDBCalcInAmt", are the ones the grand total handlers search
  // for. Renaming one would silently drop its amount from the total.
  for (const auto& [Name, Left] : {std::pair{"InAmt", 175.0}, {"OutAmt", 198.0}, {"CostAmt", 221.0}, {"Profit", 244.0}})
    Sum(SS, QStringLiteral("ppDBCalc") + QLatin1String(Name), QString::fromLatin1(J), QString::fromLatin1(Name), Left,
        1, 22);

  TReportBand& Sum_ = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  Sum_.Height = 8;
  Caption(Sum_, QStringLiteral("ppLabelTotalAmount"), QStringLiteral("rlTotalAmountC"), 140, 2, 30);
  for (const auto& [Name, Left] : {std::pair{"InAmt", 175.0}, {"OutAmt", 198.0}, {"CostAmt", 221.0}, {"Profit", 244.0}}) {
    auto* V = Variable(Sum_, QStringLiteral("var") + QLatin1String(Name), Left, 2, 22, kMoney);
    V->DataType = dtCurrency;
    // The total is updated once at the end of each stock group, when that item's subtotal is
    // complete. Two items with subtotals of 40 and 25 give 40 and then 65. Updating on every line
    // would add unfinished subtotals again and again.
    V->CalcType = veGroupEnd;
    V->CalcGroup = QStringLiteral("ppGroupStockCode");
    V->OnCalc = QStringLiteral("var") + QLatin1String(Name) + QStringLiteral("Calc");
    V->OnReset = QStringLiteral("varInAmtReset");
  }
  PageFooter(B);
  return L;
}

// ============================================================== lists

TStockListDialog::TStockListDialog(const char* className, QWidget* parent)
    : TStockReportDialog(className, "stock_reports", parent),
      dsStock(&quStock),
      ppStock(QStringLiteral("Stock"), &dsStock) {
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  StockColumns(wwDBLCFrom, wwDBLCTo);
  // This is the plain statement for the lists. A derived dialog can replace it with one that has
  // more parameters and supply those through BindExtra, as the class list does.
  SetUpQuery(quStock, "quStock",
             {"Select * from Stock where StockCode between :PrintFrom and :PrintTo Order by StockCode;"});
  ppStock.Name = QStringLiteral("ppStock");
  Pipelines({&ppStock});
}

void TStockListDialog::RunQueries() {
  quStock.Close();
  BindText(quStock, "PrintFrom", PrintFrom);
  BindText(quStock, "PrintTo", PrintTo);
  // Called while the query is still closed, so that a derived dialog's own bounds are in place
  // when it opens.
  BindExtra();
  quStock.Open();
}

// Puts the preferred price format on the texts named by PriceTexts. Names that the loaded format
// does not contain are skipped, and without a preference the formats of the layout stay.
void TStockListDialog::AfterLoadFormat() {
  const QString Mask = DefaultText("UnitPriceMask");
  if (Mask.isEmpty()) return;
  for (const QString& Name : PriceTexts())
    if (auto* T = ppReport1.Find<TReportDBText>(Name)) T->DisplayFormat = Mask;
}

QString TStockListDialog::RangeText() const { return CodeAndDateRangeText(true, PrintFrom, PrintTo, false, {}, {}); }

void TStockListDialog::CloseTables() {
  quStock.Close();
  TStockReportDialog::CloseTables();
}

namespace {

// A list of the stock file: header with its column heads, one detail line.
std::unique_ptr<TReportLayout> ListLayout(const QString& TitleKey, std::initializer_list<TCol> Cols) {
  // Gives the frame that the four lists share. It is returned unfinished in the sense that callers
  // may go on changing it: the information list enlarges the detail band and the class list adds a
  // group.
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Stock");
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 26;
  PageHeader(Head, TitleKey, kPortrait, false);
  Heads(Head, Cols, 20);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 25, kPortrait);
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Cells(D, Cols, 0.5);
  PageFooter(B);
  return L;
}

}  // namespace

TDlgStockPrice::TDlgStockPrice(QWidget* parent) : TStockListDialog("TDlgStockPrice", parent) { TranslateControls(); }

// These are the names Cells forms from the price columns in BuiltInLayout, for example "ppDBText"
// plus "SUnitPrice". A price column added or renamed there has to be added or renamed here to keep
// following the preferred format.
QStringList TDlgStockPrice::PriceTexts() const {
  return {QStringLiteral("ppDBTextSUnitPrice"), QStringLiteral("ppDBTextDUnitPrice"),
          QStringLiteral("ppDBTextRUnitPrice"), QStringLiteral("ppDBTextPUnitPrice")};
}

std::unique_ptr<TReportLayout> TDlgStockPrice::BuiltInLayout() {
  const char* M = "#,0.00;(#,0.00)";
  return ListLayout(QStringLiteral("DlgStockPrice.Caption"),
                    {{"StockCode", "rlStockCode", "Stock", "StockCode", 0, 32},
                     {"EName", "rlStockName", "Stock", "EName", 33, 66},
                     {"SUnitPrice", "rlStandardPrice", "Stock", "SUNITPRICE", 100, 25, M},
                     {"DUnitPrice", "rlWholesalePrice", "Stock", "DUNITPRICE", 126, 25, M},
                     {"RUnitPrice", "rlRetailPrice", "Stock", "RUNITPRICE", 152, 25, M},
                     {"PUnitPrice", "rlPromotionPrice", "Stock", "PUNITPRICE", 178, 25, M}});
}

TDlgStockPurchasePrice::TDlgStockPurchasePrice(QWidget* parent)
    : TStockListDialog("TDlgStockPurchasePrice", parent) {
  TranslateControls();
}

// Refers to the three cost columns of the layout below by their component names, under the same
// naming rule as in the price list.
QStringList TDlgStockPurchasePrice::PriceTexts() const {
  return {QStringLiteral("ppDBTextLastPrice"), QStringLiteral("ppDBTextAvgeCost"), QStringLiteral("ppDBTextStdCost")};
}

std::unique_ptr<TReportLayout> TDlgStockPurchasePrice::BuiltInLayout() {
  const char* M = "#,0.00;(#,0.00)";
  return ListLayout(QStringLiteral("rlStockPurchasePriceTitle"),
                    {{"StockCode", "rlStockCode", "Stock", "StockCode", 0, 32},
                     {"EName", "rlStockName", "Stock", "EName", 33, 80},
                     {"LastPrice", "rlLastPrice", "Stock", "SPURPRICE", 114, 28, M},
                     {"AvgeCost", "rlAverageCost", "Stock", "AVAGEPURPRICE", 144, 28, M},
                     {"StdCost", "rlStandardCost", "Stock", "StandardCost", 174, 29, M}});
}

TDlgStockInformation::TDlgStockInformation(QWidget* parent) : TStockListDialog("TDlgStockInformation", parent) {
  TranslateControls();
}

std::unique_ptr<TReportLayout> TDlgStockInformation::BuiltInLayout() {
  auto L = ListLayout(QStringLiteral("DlgStockInformation.Caption"),
                      {{"StockCode", "rlStockCode", "Stock", "StockCode", 0, 40},
                       {"EName", "rlStockName", "Stock", "EName", 41, 100}});
  TReportBand& D = *L->Body().Band(TBandKind::Detail);
  // The frame's detail line is 5 high. It grows to 36 to hold the photo, the captioned fields and
  // the remark below the code and name.
  D.Height = 36;
  const QString S = QStringLiteral("Stock");
  // Starts at 158 and is 45 wide, which brings it to the right edge at 203. The fields to its left
  // have to stay clear of it.
  auto* Photo = Put<TReportDBImage>(D, QStringLiteral("ppDBImagePhoto"), 158, 0.5, 45, 30);
  Photo->DataPipeline = S;
  Photo->DataField = QStringLiteral("PHOTO");
  Photo->Stretch = true;
  // Describes one captioned value. Unit is optional and names a second field printed behind the
  // value, such as the unit of a weight.
  struct TInfo {
    const char* Name;
    const char* Key;
    const char* Field;
    double Left, Top;
    const char* Unit = nullptr;
  };
  for (const TInfo& I : {TInfo{"Unit", "rlUnitC", "ESMALLUNIT", 0, 6}, {"Color", "rlColor", "COLOR", 50, 6},
                         {"Class", "rlClassC", "CLASS", 100, 6}, {"Packing", "rlPacking", "PACKING", 0, 11},
                         {"Size", "rlSize", "DIMENSION", 75, 11},
                         {"GrossWeight", "rlGrossWeight", "WEIGHT", 0, 16, "WEIGHTUNIT"},
                         {"NetWeight", "rlNetWeight", "NETWEIGHT", 75, 16, "NetWeightUnit"},
                         {"VendorStockCode", "rlVendorStockCode", "VendorStockCode", 0, 21},
                         {"BarCode", "rlBarCode", "BARCODE", 75, 21}}) {
    // The caption takes 24 from Left, and the value starts at Left + 25. If a unit follows, the
    // value is cut from 48 to 22 wide to make room. For NetWeight with Left 75 this gives the
    // caption at 75, the value from 100 to 122 and the unit from 123 to 135.
    Caption(D, QStringLiteral("ppLabel") + QLatin1String(I.Name), QString::fromLatin1(I.Key), I.Left, I.Top, 24);
    Field(D, QStringLiteral("ppDBText") + QLatin1String(I.Name), S, QString::fromLatin1(I.Field), I.Left + 25, I.Top,
          I.Unit != nullptr ? 22 : 48);
    if (I.Unit != nullptr)
      Field(D, QStringLiteral("ppDBText") + QLatin1String(I.Unit), S, QString::fromLatin1(I.Unit), I.Left + 48, I.Top,
            12);
  }
  Caption(D, QStringLiteral("ppLabelRemark"), QStringLiteral("rlRemark"), 0, 26, 24);
  auto* Remark = Put<TReportDBMemo>(D, QStringLiteral("ppDBMemoRemark"), 25, 26, 130);
  Remark->DataPipeline = S;
  Remark->DataField = QStringLiteral("REMARK");
  Rule(D, QStringLiteral("ppLineItem"), 0, 35, kPortrait);
  return L;
}

TDlgStockClassList::TDlgStockClassList(QWidget* parent) : TStockListDialog("TDlgStockClassList", parent) {
  AddPair(wwDBLCFromClass, wwDBLCToClass, "wwDBLCFromClass", "wwDBLCToClass", "lblFromClass", "lblToClass",
          &dm->taClass, QStringLiteral("MCODE"));
  DropColumns({wwDBLCFromClass, wwDBLCToClass}, {{"MCODE", 20, "Code", "編號", "编号"}});
  wwDBLCFromClass->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCFromClassCloseUp(Modified); };
  // Replaces the statement set by the base with one that also limits the class. It sorts by Class
  // first, because the layout's group starts a new header whenever the class changes from one row
  // to the next; unsorted rows would repeat headers.
  quStock.SetSQL({QStringLiteral("Select * from Stock where StockCode between :PrintFrom and :PrintTo and Class "
                                 "between :FromClass and :ToClass Order by Class, StockCode;")});
  TranslateControls();
}

// Picking a first class sets the last one to the same value, so a single class needs just one
// choice. The user can still change the upper box afterwards. Nothing happens if the list was
// closed without a change.
void TDlgStockClassList::wwDBLCFromClassCloseUp(bool Modified) {
  if (Modified) wwDBLCToClass->SetValue(wwDBLCFromClass->Value());
}

void TDlgStockClassList::SetDefaults() {
  TStockListDialog::SetDefaults();
  // The class table has to be open before its first and last codes can be read into the boxes.
  Hold(dm->taClass);
  FirstAndLast(dm->taClass, QStringLiteral("MCODE"), wwDBLCFromClass, wwDBLCToClass);
}

// The base completes the stock code bounds, and the class pair then follows the same rules for
// empty and reversed bounds.
void TDlgStockClassList::CompleteRanges() {
  TStockListDialog::CompleteRanges();
  CompletePair(wwDBLCFromClass, wwDBLCToClass, FromClass, ToClass);
}

// RunQueries of the base calls this just before opening, which is why CompleteRanges must have
// filled both members by then.
void TDlgStockClassList::BindExtra() {
  BindText(quStock, "FromClass", FromClass);
  BindText(quStock, "ToClass", ToClass);
}

void TDlgStockClassList::CloseTables() { TStockListDialog::CloseTables(); }

std::unique_ptr<TReportLayout> TDlgStockClassList::BuiltInLayout() {
  auto L = ListLayout(QStringLiteral("DlgStockClassList.Caption"),
                      {{"ClassHead", "rlClass", "Stock", nullptr, 0, 40},
                       {"StockCode", "rlStockCode", "Stock", "StockCode", 41, 40},
                       {"EName", "rlStockName", "Stock", "EName", 82, 100}});
  // The class is printed once in the group header. The first column of the table above supplies
  // only its heading, so it has no field and the rows stay blank there.
  TReportGroup& G = L->Body().AddGroup(QStringLiteral("ppGroupClass"), QStringLiteral("Class"));
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextCLASS"), QStringLiteral("Stock"), QStringLiteral("CLASS"), 0, 0.5, 40)
      ->Font = Font(8, true);
  G.Footer().Height = 2;
  return L;
}

// ======================================================== vendor dialogs

TVendorStockDialog::TVendorStockDialog(const char* className, bool StockFirst, QWidget* parent)
    : TStockReportDialog(className, "stock_reports", parent) {
  // The stock pair is made by a local function because its place on the panel depends on
  // StockFirst: rows are handed out in the order of creation. In these dialogs the common pair,
  // and so PrintFrom and PrintTo, holds vendor codes, while the stock codes have their own boxes
  // and bounds.
  const auto StockPair = [this] {
    AddPair(wwDBLCSFrom, wwDBLCSTo, "wwDBLCSFrom", "wwDBLCSTo", "lblSFrom", "lblSTo", &dm->taStock,
            QStringLiteral("StockCode"));
    StockColumns(wwDBLCSFrom, wwDBLCSTo);
    wwDBLCSFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCSFromCloseUp(Modified); };
  };
  if (StockFirst) StockPair();
  AddCodeRange(&dm->taClient, QStringLiteral("MCode"));
  VendorColumns(wwDBLCFrom, wwDBLCTo);
  if (!StockFirst) StockPair();
  AddDateRange();
}

// Copies the first stock code into the upper box, so that one pick selects one item.
void TVendorStockDialog::wwDBLCSFromCloseUp(bool Modified) {
  if (Modified) wwDBLCSTo->SetValue(wwDBLCSFrom->Value());
}

// The filter is set before the common defaults run, so that the first and last codes they put into
// the boxes are vendors and not other parties. It sits on the shared client table and stays there
// until CloseTables.
void TVendorStockDialog::SetDefaults() {
  TVODTable& Client = dm->taClient;
  Client.SetIndexFieldNames(QStringLiteral("MCode"));
  Client.SetFilter(QStringLiteral("MType='V'"));
  Client.SetFiltered(true);
  Hold(Client);
  Hold(dm->taStock);
  // Vendor boxes and the month by the common defaults, then the stock pair.
  TStockReportDialog::SetDefaults();
  FirstAndLast(dm->taStock, QStringLiteral("StockCode"), wwDBLCSFrom, wwDBLCSTo);
}

// Adds the stock bounds to the vendor and date bounds that the base has completed.
void TVendorStockDialog::CompleteRanges() {
  TStockReportDialog::CompleteRanges();
  CompletePair(wwDBLCSFrom, wwDBLCSTo, StockFrom, StockTo);
}

// The base closes just the tables this dialog opened. If another window had the client table open
// already, it stays open, and removing the filter afterwards gives that window its full list back.
void TVendorStockDialog::CloseTables() {
  TStockReportDialog::CloseTables();
  // Other windows read every party: the vendor filter goes with the dialog.
  dm->taClient.SetFiltered(false);
  dm->taClient.SetFilter(QString());
}

// Puts the two code ranges in the order asked for and the dates last, with "; " between the parts.
QString TVendorStockDialog::PairsText(bool StockFirst) const {
  const QString Stock = StockFrom + QStringLiteral(" - ") + StockTo;
  const QString Vendor = PrintFrom + QStringLiteral(" - ") + PrintTo;
  const QString Dates = ShortDateText(FromDate) + QStringLiteral(" - ") + ShortDateText(ToDate);
  return (StockFirst ? Stock + QStringLiteral("; ") + Vendor : Vendor + QStringLiteral("; ") + Stock) +
         QStringLiteral("; ") + Dates;
}

TLastPurchasePriceDialog::TLastPurchasePriceDialog(const char* className, bool ByStock, QWidget* parent)
    : TVendorStockDialog(className, ByStock, parent),
      dsLastPrice(&quVLastpric),
      ppLastPrice(QStringLiteral("LastPrice"), &dsLastPrice),
      byStock_(ByStock) {
  // The two statements differ only in their order. The code that the layout groups by must come
  // first, StockCode or MCode, or the same group would start several times. The subquery keeps to
  // parties of type 'V', in line with the filter on the table that supplies VendorName.
  SetUpQuery(quVLastpric, "quVLastpric",
             {ByStock ? "SELECT * FROM Lastprice WHERE (StockCode between :StockFrom and :StockTo) and (MCode between "
                        ":PrintFrom and :PrintTo) and (BillDate between :FromDate and :ToDate) and (MCode in (Select "
                        "MCode from Client where MType='V')) ORDER BY StockCode, MCode;"
                      : "SELECT * FROM Lastprice WHERE (StockCode between :StockFrom and :StockTo) and (MCode between "
                        ":PrintFrom and :PrintTo) and (BillDate between :FromDate and :ToDate) and (MCode in (Select "
                        "MCode from Client where MType='V')) ORDER BY MCode, StockCode;"});
  // Both names are read from the shared tables, which the base's SetDefaults holds open. The query
  // must therefore be closed before they are.
  LookupField<TStringField>(quVLastpric, "VendorName", &dm->taClient, "MCode", "MCode", "EName", 60);
  LookupField<TStringField>(quVLastpric, "StockName", &dm->taStock, "StockCode", "StockCode", "EName", 60);
  ppLastPrice.Name = QStringLiteral("ppLastPrice");
  Pipelines({&ppLastPrice});
}

void TLastPurchasePriceDialog::RunQueries() {
  quVLastpric.Close();
  BindText(quVLastpric, "StockFrom", StockFrom);
  BindText(quVLastpric, "StockTo", StockTo);
  BindText(quVLastpric, "PrintFrom", PrintFrom);
  BindText(quVLastpric, "PrintTo", PrintTo);
  BindDate(quVLastpric, "FromDate", FromDate);
  BindDate(quVLastpric, "ToDate", ToDate);
  quVLastpric.Open();
}

void TLastPurchasePriceDialog::CloseTables() {
  quVLastpric.Close();
  TVendorStockDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TLastPurchasePriceDialog::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("LastPrice");
  constexpr double W = kPortrait;
  const char* P = "LastPrice";
  const char* M = "#,0.00;(#,0.00)";
  // The group's pair of code and name, then the other pair per row.
  const char* GroupCode = byStock_ ? "STOCKCODE" : "MCODE";
  const char* GroupName = byStock_ ? "StockName" : "VendorName";
  const char* RowCode = byStock_ ? "MCODE" : "STOCKCODE";
  const char* RowName = byStock_ ? "VendorName" : "StockName";
  const char* GroupCodeKey = byStock_ ? "rlStockCode" : "rlVendorCode";
  const char* GroupNameKey = byStock_ ? "rlStockName" : "rlVendorName";
  const char* RowCodeKey = byStock_ ? "rlVendorCode" : "rlStockCode";
  const char* RowNameKey = byStock_ ? "rlVendorName" : "rlStockName";
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 30;
  // Adding 1 to the class name skips its leading "T", so "TDlgX" asks for the text "DlgX.Caption".
  // One layout can thus serve both dialogs with their own titles.
  PageHeader(Head, QString::fromLatin1(Entry().ClassName + 1) + QStringLiteral(".Caption"), W, false, "rlRange");
  // The group's headings stand in a line of their own at 19.5, above the row headings at 24. They
  // have no field, as the values are printed by the group header.
  Heads(Head, {{"GroupCode", GroupCodeKey, P, nullptr, 0, 32}, {"GroupName", GroupNameKey, P, nullptr, 33, 80}}, 19.5);
  // Two prices are printed, each behind its currency. The first pair comes from the price record;
  // the second shows UnitPrice behind the currency code taken from "Company". The row's code and
  // name start at 6, which indents them under the group.
  const std::initializer_list<TCol> Cols = {
      {"RowCode", RowCodeKey, P, RowCode, 6, 28},
      {"RowName", RowNameKey, P, RowName, 35, 58},
      {"BILLDATE", "rlDate", P, "BILLDATE", 94, 18},
      {"BILLNO", "rlBillNo", P, "BILLNO", 113, 22},
      {"CURCODE", nullptr, P, "CURCODE", 136, 9},
      {"ForUnitPrice", "rlUnitPrice", P, "ForUnitPrice", 146, 22, M},
      {"LocalCur", nullptr, "Company", "CURCODE", 170, 9},
      {"UnitPrice", nullptr, P, "UnitPrice", 180, 23, M},
  };
  Heads(Head, Cols, 24);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 29, W);
  // Groups by whichever code the query sorts by first, so byStock_ has to be the same flag that
  // chose the statement in the constructor.
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupCode"), QString::fromLatin1(GroupCode));
  G.KeepTogether = true;
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextGroupCode"), QString::fromLatin1(P), QString::fromLatin1(GroupCode), 0,
        0.5, 32)
      ->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextGroupName"), QString::fromLatin1(P), QString::fromLatin1(GroupName), 33,
        0.5, 80);
  G.Footer().Height = 2;
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  Cells(D, Cols, 0.5);
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextBILLDATE")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  PageFooter(B, "rlPageSpaced");
  return L;
}

TDlgVendorStockPurchaseLastPrice::TDlgVendorStockPurchaseLastPrice(QWidget* parent)
    : TLastPurchasePriceDialog("TDlgVendorStockPurchaseLastPrice", false, parent) {
  TranslateControls();
}

TDlgStockVerdorPurchaseLastPrice::TDlgStockVerdorPurchaseLastPrice(QWidget* parent)
    : TLastPurchasePriceDialog("TDlgStockVerdorPurchaseLastPrice", true, parent) {
  // This dialog offers no e-mail.
  SendReportbyEMail1->setVisible(false);
  SendReportbyEMail1->setEnabled(false);
  TranslateControls();
}

// ============================================== purchase price history

TDlgStockPurPrice::TDlgStockPurPrice(QWidget* parent)
    : TVendorStockDialog("TDlgStockPurPrice", true, parent),
      dsStock(&quStock),
      dsDetail(&quDetail),
      dsVendor(&taVendor),
      ppStock(QStringLiteral("Stock"), &dsStock),
      ppInvDetail(QStringLiteral("InvDetail"), &dsDetail),
      ppVendor(QStringLiteral("Vendor"), &dsVendor) {
  // An A4 layout whatever the preferences' paper.
  OwnPaper = true;
  // Chooses the items that have at least one journal line with reason 'VI' within the same bounds
  // that quDetail uses, so no item is printed without lines. A condition changed in one statement
  // has to be changed in the other. Its stock parameters are called FromStock and ToStock, those
  // of quDetail StockFrom and StockTo.
  SetUpQuery(quStock, "quStock",
             {"Select * from Stock where StockCode in (select distinct StockCode from StockJnl where (StockCode "
              "between :FromStock and :ToStock) and (JnlDate between :FromDate and :ToDate) and (MCode between "
              ":PrintFrom and :PrintTo) and (Reason='VI')) Order by StockCode;"});
  SetUpQuery(quDetail, "quDetail",
             {"select * from StockJnl where (StockCode between :StockFrom and :StockTo) and (JnlDate between "
              ":FromDate and :ToDate) and (MCode between :PrintFrom and :PrintTo) and (Reason='VI') Order by "
              "StockCode, MCode, JnlDate;"});
  for (const char* F : {"CalQty", "CalNetAmt", "TotalDiscAmt"}) CalcFloat(quDetail, F);
  quDetail.OnCalcFields = [this](TDataSet* D) { quDetailCalcFields(D); };
  // The table is linked to the detail query on MCode, so it moves to the vendor of the current
  // journal line and the layout can print the name beside it.
  SetUpTable(taVendor, "taVendor", "client", "MCode", &dsDetail, "MCode");
  ppStock.Name = QStringLiteral("ppStock");
  ppInvDetail.Name = QStringLiteral("ppInvDetail");
  ppInvDetail.SetMaster(&ppStock, QStringLiteral("STOCKCODE"), QStringLiteral("STOCKCODE"));
  ppVendor.Name = QStringLiteral("ppVendor");
  // Opened for the run and closed after it; it follows the journal row.
  ppVendor.CurrentRecordOnly = true;
  Pipelines({&ppStock, &ppInvDetail, &ppVendor});
  TranslateControls();
}

// The three figures take the sign of the movement. A unit price of 10 for 5 pieces with a net
// amount of 45 gives a discount of 50 - 45 = 5; with a Signal of -1 the quantity, net amount and
// discount become -5, -45 and -5.
void TDlgStockPurPrice::quDetailCalcFields(TDataSet* D) {
  const double Signal = Num(D, "Signal"), Qty = Num(D, "Qty"), Net = Num(D, "NetAmt");
  SetNum(D, "CalQty", Signal * Qty);
  SetNum(D, "CalNetAmt", Signal * Net);
  SetNum(D, "TotalDiscAmt", (Num(D, "UnitPrice") * Qty - Net) * Signal);
}

void TDlgStockPurPrice::RunQueries() {
  for (TVODQuery* Q : {&quDetail, &quStock}) {
    Q->Close();
    // Both spellings are offered to both queries, and BindText passes over the one a query lacks.
    // That lets a single loop serve the two statements.
    for (const char* N : {"FromStock", "StockFrom"}) BindText(*Q, N, StockFrom);
    for (const char* N : {"ToStock", "StockTo"}) BindText(*Q, N, StockTo);
    BindText(*Q, "PrintFrom", PrintFrom);
    BindText(*Q, "PrintTo", PrintTo);
    BindDate(*Q, "FromDate", FromDate);
    BindDate(*Q, "ToDate", ToDate);
  }
  quStock.Open();
  quDetail.Open();
}

void TDlgStockPurPrice::CloseQueries() {
  // Closed before quDetail, as it is linked to that query's current row.
  taVendor.Close();
  quDetail.Close();
  quStock.Close();
}

void TDlgStockPurPrice::AfterLoadFormat() { CaseSensitiveFirstLink(ppInvDetail); }

void TDlgStockPurPrice::CloseTables() {
  CloseQueries();
  TVendorStockDialog::CloseTables();
}

std::unique_ptr<TReportLayout> TDlgStockPurPrice::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  // The columns below are measured for this paper, and OwnPaper keeps the preferences from
  // changing it.
  L->Page.SetPaper(QStringLiteral("A4"));
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Stock");
  constexpr double W = kA4;
  const char* I = "InvDetail";
  const char* M = "#,0.00;(#,0.00)";
  TReportBand& Head = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  Head.Height = 30;
  PageHeader(Head, QStringLiteral("DlgStockPurPrice.Caption"), W, true);
  Heads(Head, {{"StockCode", "rlStockCode", "Stock", nullptr, 0, 32}, {"StockName", "rlStockName", "Stock", nullptr, 33, 80}},
        19.5);
  // The vendor name comes from the "Vendor" pipeline although the row belongs to "InvDetail". This
  // works because that pipeline follows the current journal line.
  const std::initializer_list<TCol> Cols = {
      {"MCODE", "rlVendorCode", I, "MCODE", 4, 20},
      {"VendorName", "rlVendorName", "Vendor", "EName", 25, 42},
      {"JnlDate", "rlDate", I, "JnlDate", 68, 18},
      {"BillNo", "rlInvoiceNo", I, "BillNo", 87, 22},
      {"CalQty", "rlQuantity", I, "CalQty", 110, 16, "#,0;-#,0"},
      {"UnitPrice", "rlUnitPrice", I, "UnitPrice", 127, 22, M},
      {"TotalDiscAmt", "rlDiscount", I, "TotalDiscAmt", 150, 20, M},
      {"CalNetAmt", "rlAmount", I, "CalNetAmt", 171, 26, M},
  };
  Heads(Head, Cols, 24);
  Rule(Head, QStringLiteral("ppLineHead"), 0, 29, W);
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupStockCode"), QStringLiteral("StockCode"));
  G.Header().Height = 6;
  Field(G.Header(), QStringLiteral("ppDBTextStockCode"), QStringLiteral("Stock"), QStringLiteral("StockCode"), 0, 0.5,
        32)
      ->Font = Font(8, true);
  Field(G.Header(), QStringLiteral("ppDBTextEName"), QStringLiteral("Stock"), QStringLiteral("EName"), 33, 0.5, 80);
  G.Footer().Height = 2;
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  // The body holds one row per item and this sub-report prints its purchase lines, linked through
  // the master fields of ppInvDetail.
  auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReport1"), 0, 0, W, 5);
  TReportSection& S = Sub->Report();
  S.DataPipeline = QString::fromLatin1(I);
  TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
  SD.Height = 4.5;
  Cells(SD, Cols, 0);
  static_cast<TReportDBText*>(L->FindComponent(QStringLiteral("ppDBTextJnlDate")))->DisplayFormat =
      QStringLiteral("yyyy-mm-dd");
  PageFooter(B);
  return L;
}
