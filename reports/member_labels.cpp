/*
 * Prints mailing and barcode labels for ranges of vendors, stock items and members, leaving a
 * chosen number of label positions blank at the start and repeating each record for the chosen
 * copies. TLabelDialog holds the shared part: AfterLoadFormat turns the skip and copy boxes into
 * FSkip and FCopy, and the report's events, hooked by name, then hide and show the components
 * while the detail bands are counted. The derived dialogs add the range boxes, the query with its
 * pipeline and a built-in layout. Their constructors add the label controls after the ranges and
 * translate last.
 */
#include "reports/member_labels.h"

#include <QComboBox>
#include <algorithm>
#include <QGridLayout>
#include <QAction>
#include <QLabel>

#include "core/company/data_module.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_spin_edit.h"
#include "printing/built_in_layout.h"

using namespace built_in;

namespace {

// The number of entries in the format box, set apart from the number of layouts in the
// preferences; LayoutChoice copes when there are fewer layouts than entries.
constexpr int kFormats = 5;

// Gives every box in Boxes the same drop-down columns in the order listed. The titles hold Chinese
// text and so are read as UTF-8; the field names are plain Latin-1.
void Columns(std::initializer_list<TDBLookupCombo*> Boxes,
             std::initializer_list<std::tuple<const char*, int, const char*, const char*, const char*>> List) {
  for (TDBLookupCombo* Box : Boxes)
    for (const auto& [Field, Width, En, Tc, Sc] : List)
      Box->AddDisplayColumn(QString::fromLatin1(Field), Width,
                            TColumnTitles(QString::fromUtf8(En), QString::fromUtf8(Tc), QString::fromUtf8(Sc)));
}

// A spin box for whole numbers, which callers read back by casting Value() to int, so the limits
// they pass must fit an int.
TDBSpinEdit* WholeNumbers(QWidget* Parent, const char* Name, double Lowest, double Highest, double Start) {
  auto* E = new TDBSpinEdit(Parent, QString::fromLatin1(Name));
  E->setDecimals(0);
  E->SetIncrement(1);
  E->SetLimits(Lowest, Highest);
  E->SetValue(Start);
  return E;
}

// A mailing label of 88.9 x 38 mm, one to a page: the party's lines in
// the detail band, which fills the label.
std::unique_ptr<TReportLayout> MailingLabel(const QString& Pipe) {
  auto L = std::make_unique<TReportLayout>();
  TPageSetup& P = L->Page;
  P.SetCustomPaper(88.9, 38);
  P.MarginTop = P.MarginBottom = 1.2;
  P.MarginLeft = 5;
  P.MarginRight = 1;
  TReportSection& B = L->Body();
  B.DataPipeline = Pipe;
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  // The paper height less the top and bottom margins of 1.2 each, 35.6 mm. One band therefore
  // fills the page, and the next label, or the next skipped position, needs a new one.
  D.Height = 38 - 2.4;
  return L;
}

TReportDBMemo* AddressMemo(TReportBand& D, const QString& Pipe, const QString& FieldName, double Top, double Height) {
  // The width of 82 fits the 82.9 mm that the side margins of 5 and 1 leave of the 88.9 mm label.
  auto* M = Put<TReportDBMemo>(D, QStringLiteral("ppDBMemoAddress"), 0, Top, 82, Height);
  M->DataPipeline = Pipe;
  M->DataField = FieldName;
  // The label is a fixed size: a long address is cut, never moved on.
  M->Stretch = false;
  return M;
}

}  // namespace

// ============================================================== base

TLabelDialog::TLabelDialog(const char* className, bool WithBarCodes, QWidget* parent)
    : TStockReportDialog(className, "member_reports", parent), withBarCodes_(WithBarCodes) {
  ModifyVoucherFormat1->setObjectName(QStringLiteral("ModifyReportFormat1"));
  // Layouts refer to these handlers by text, so each name registered here must match the one
  // HookDetailBands writes into the layout.
  ppReport1.RegisterHandler(QStringLiteral("LabelBandBeforePrint"),
                            [this](TReportBand* Band) { LabelBandBeforePrint(Band); });
  ppReport1.RegisterHandler(QStringLiteral("ppReport1BeforePrint"), [this](TReportBand*) { ppReport1BeforePrint(); });
  ppReport1.RegisterHandler(QStringLiteral("ppReport1StartSecondPass"),
                            [this](TReportBand*) { ppReport1StartSecondPass(); });
  ppReport1.RegisterHandler(QStringLiteral("ppReport1EndColumn"), [this](TReportBand*) { ppReport1EndColumn(); });
  // F8 opens the designer on the chosen layout hooked as for printing.
  Runner.OpenDesigner = [this, Open = Runner.OpenDesigner](
                            TReport& Report, std::function<std::unique_ptr<TReportLayout>()> BuiltIn) {
    HookDetailBands();
    Open(Report, std::move(BuiltIn));
  };
  // Placed under the ranges by AddLabelControls.
  CBFormat = new QComboBox(Panel);
  CBFormat->setObjectName(QStringLiteral("CBFormat"));
  for (int N = 1; N <= kFormats; ++N) CBFormat->addItem(QStringLiteral("Label format %1").arg(N));
  SpinEditLabels = WholeNumbers(Panel, "SpinEditLabels", -1e9, 1e9, 0);
  seCopy = WholeNumbers(Panel, "seCopy", 1, 65536, 1);
}

// Renames the range captions so that each dialog has its own object names for them. The labels are
// looked up by their old names, and one that isn't found is passed over. It runs before
// TranslateControls in each constructor.
void TLabelDialog::OwnRangeCaptions(const char* From, const char* To) {
  if (auto* L = Panel->findChild<QLabel*>(QStringLiteral("lblFrom"))) L->setObjectName(QString::fromLatin1(From));
  if (auto* L = Panel->findChild<QLabel*>(QStringLiteral("lblTo"))) L->setObjectName(QString::fromLatin1(To));
}

// The format box's index picks the layout. An index of -1, when nothing is selected, counts as 0,
// and an index past the end of the list falls back to the first layout; an empty list gives an
// empty name.
TLayoutChoice TLabelDialog::LayoutChoice() const {
  const QStringList Bases = LayoutBasesOf(Entry());
  // The built-in label keeps its own paper; the preferences' is not applied.
  return TLayoutChoice{Bases.value(std::max(0, CBFormat->currentIndex()), Bases.value(0)), false};
}

// Uses two panel rows: format and copies on the first, the number of labels to skip on the second.
// The row is taken when this is called, so a dialog must add all its range boxes before.
void TLabelDialog::AddLabelControls() {
  const int Row = NextPanelRow();
  AddCaption("lblFormat", Row, 0);
  PanelGrid()->addWidget(CBFormat, Row, 1);
  AddCaption("lblCopy", Row, 2);
  PanelGrid()->addWidget(seCopy, Row, 3);
  AddCaption("lblSkip", Row + 1, 0);
  PanelGrid()->addWidget(SpinEditLabels, Row + 1, 1);
  AddCaption("lblLabels", Row + 1, 2);
}

// Only the format goes back to its first entry here; the skip and copy boxes are left as they are.
void TLabelDialog::SetDefaults() {
  CBFormat->setCurrentIndex(0);
  TStockReportDialog::SetDefaults();
}

// Works on the layout now in ppReport1, as the hooks, band counts and visibility belong to the
// layout and not to the dialog. An override that changes components, as in TDlgMemberLabel, calls
// this as well.
void TLabelDialog::AfterLoadFormat() {
  HookDetailBands();
  const int Skip = static_cast<int>(SpinEditLabels->Value());
  const int Copies = static_cast<int>(seCopy->Value());
  // FSkip is the position, counted from 1, of the first label printed: skipping 3 gives 4, while 0
  // or a negative number gives 1.
  FSkip = std::max(1, Skip + 1);
  FTotalBandsPerColumn = 0;
  FCopy = std::max(1, Copies);
  PrintCount = 0;
  // The first record carries the skipped positions as well as its own copies. With 3 skipped and 2
  // copies, FSkip is 4 and FCopy 2, so it gets 4 + 2 - 1 = 5 bands, of which the first 3 stay
  // blank.
  SetDetailBandsPerRecord(FSkip + FCopy - 1);
  HidePrintables();
}

void TLabelDialog::CloseTables() {
  CloseQueries();
  TStockReportDialog::CloseTables();
}

void TLabelDialog::SetDetailBandsPerRecord(int Count) {
  for (TReportBand* B : ppReport1.Layout().AllBands())
    if (B->Kind() == TBandKind::Detail) B->BandsPerRecord = Count;
}

// Sets the event names in the current layout, replacing those it came with. Without the band's
// event nothing would turn the hidden components visible again.
void TLabelDialog::HookDetailBands() {
  TReportLayout& L = ppReport1.Layout();
  for (TReportBand* B : L.AllBands())
    if (B->Kind() == TBandKind::Detail) B->BeforePrint = QStringLiteral("LabelBandBeforePrint");
  // A layout file made elsewhere may lack the report's events; the count
  // needs all three.
  L.BeforePrint = QStringLiteral("ppReport1BeforePrint");
  L.StartSecondPass = QStringLiteral("ppReport1StartSecondPass");
  L.EndColumn = QStringLiteral("ppReport1EndColumn");
}

// Switches the texts and, depending on the dialog, either memos or barcodes. Other kinds keep the
// visibility their layout gives them, on skipped positions too. Showing applies to every component
// of the switched kinds, including one the layout had hidden.
void TLabelDialog::SetPrintables(bool Visible) {
  for (TReportComponent* C : ppReport1.Layout().AllComponents()) {
    switch (C->Kind()) {
      case TComponentKind::Label:
      case TComponentKind::DBText:
      case TComponentKind::DBCalc:
        C->Visible = Visible;
        break;
      case TComponentKind::DBMemo:
        if (!withBarCodes_) C->Visible = Visible;
        break;
      case TComponentKind::DBBarCode:
        if (withBarCodes_) C->Visible = Visible;
        break;
      default:
        break;
    }
  }
}

void TLabelDialog::HidePrintables() { SetPrintables(false); }
void TLabelDialog::ShowPrintables() { SetPrintables(true); }

// Puts the count back to the start of a run. By the end of a pass the components are visible and
// BandsPerRecord may be down to FCopy, so a second pass without this would lose the skipped
// positions. FSkip and FCopy stay as AfterLoadFormat set them.
void TLabelDialog::ResetLabelCount() {
  SetDetailBandsPerRecord(FSkip + FCopy - 1);
  FTotalBandsPerColumn = 0;
  PrintCount = 0;
  HidePrintables();
}

void TLabelDialog::ppReport1BeforePrint() { ResetLabelCount(); }
void TLabelDialog::ppReport1StartSecondPass() { ResetLabelCount(); }

void TLabelDialog::ppReport1EndColumn() {
  // Only the first column to end sets the figure; a later, shorter column must not change it. It
  // is still 0 during the first column, where LabelBandBeforePrint multiplies it by 0 anyway.
  if (FTotalBandsPerColumn == 0) FTotalBandsPerColumn = ppReport1.DetailBandsInColumn();
}

// Runs before each detail band, skipped ones included, and finds the band's position in the run to
// decide when printing starts and when the first record's extra bands end.
void TLabelDialog::LabelBandBeforePrint(TReportBand* Band) {
  ++PrintCount;
  if (PrintCount == FSkip + FCopy + 2) Band->BandsPerRecord = FCopy;
  // The band's position counted from 0 over the whole run: on the first
  // sheet it is the bands already in this column plus the full columns
  // before it; it does not start again on a new sheet, so skipped
  // positions that overflow the first sheet go on onto the next one and
  // the first record's labels follow them.
  const int OnSheet = ppReport1.DetailBandsInColumn() + (ppReport1.CurrentColumn() - 1) * FTotalBandsPerColumn;
  // With ten labels to a column and 12 to skip, FSkip is 13. The third band of the second column
  // has 2 + 1 * 10 = 12, which is FSkip - 1, so printing starts there. From the second sheet on,
  // the running count gives the position.
  const int Position = ppReport1.AbsolutePageNo() <= 1 ? OnSheet : PrintCount - 1;
  if (Position == FSkip - 1) ShowPrintables();
  // The first band after the first record's: with FSkip 4 and FCopy 2 the first record takes
  // positions 0 to 4, and position 5 cuts the bands per record from 5 to 2. Otherwise later
  // records would repeat the skipped positions as extra labels.
  if (Position == FSkip + FCopy - 1) Band->BandsPerRecord = FCopy;
}

// ============================================================== vendors

TDlgVendorLabel::TDlgVendorLabel(QWidget* parent)
    : TLabelDialog("TDlgVendorLabel", false, parent),
      dsVendor(&quVendor),
      ppCustomer(QStringLiteral("Customer"), &dsVendor) {
  // The pipeline is called Customer although its rows are vendors. The built-in layout binds its
  // fields by that name, so the two must change together.
  AddCodeRange(&dm->taClient, QStringLiteral("MCode"));
  OwnRangeCaptions("lblFromVendor", "lblToVendor");
  // The two boxes are set up apart because their name columns have different titles.
  Columns({wwDBLCFrom}, {{"MCode", 15, "Vendor Code", "供應商編號", "供应商编号"},
                         {"EName", 30, "English Vendor Name", "英文供應商名稱", "英文供应商名称"}});
  Columns({wwDBLCTo}, {{"MCode", 15, "Vendor Code", "供應商編號", "供应商编号"},
                       {"EName", 30, "Vendor Name", "供應商名稱", "供应商名称"}});
  // The vendor type is tested here as well, since the filter SetDefaults puts on taClient doesn't
  // reach this separate query. Both ends of the code range are included.
  SetUpQuery(quVendor, "quVendor",
             {"Select * from client where MCode between :PrintFrom and :PrintTo and MType='V' Order by MCode;"});
  ppCustomer.Name = QStringLiteral("ppCustomer");
  Pipelines({&ppCustomer});
  AddLabelControls();
  TranslateControls();
}

// The filter goes on the shared client table before the inherited defaults run, so that what they
// read from it is vendors only. CloseTables takes it off again.
void TDlgVendorLabel::SetDefaults() {
  TVODTable& Client = dm->taClient;
  Client.SetIndexFieldNames(QStringLiteral("MCode"));
  Client.SetFilter(QStringLiteral("MType='V'"));
  Client.SetFiltered(true);
  Hold(Client);
  TLabelDialog::SetDefaults();
}

void TDlgVendorLabel::CloseTables() {
  TLabelDialog::CloseTables();
  // Other windows read every party: the vendor filter goes with the dialog.
  dm->taClient.SetFiltered(false);
  dm->taClient.SetFilter(QString());
}

void TDlgVendorLabel::RunQueries() {
  quVendor.Close();
  BindText(quVendor, "PrintFrom", PrintFrom);
  BindText(quVendor, "PrintTo", PrintTo);
  quVendor.Open();
}

std::unique_ptr<TReportLayout> TDlgVendorLabel::BuiltInLayout() {
  const QString C = QStringLiteral("Customer");
  auto L = MailingLabel(C);
  TReportBand& D = *L->Body().Band(TBandKind::Detail);
  Field(D, QStringLiteral("ppDBTextName"), C, QStringLiteral("EName"), 0, 1, 82)->Font = Font(9, true);
  Caption(D, QStringLiteral("ppLabelAttn"), QStringLiteral("rlAttn"), 0, 6, 12);
  Field(D, QStringLiteral("ppDBTextContact"), C, QStringLiteral("MAINCONTACT"), 13, 6, 69);
  AddressMemo(D, C, QStringLiteral("EAdd"), 11.5, 23);
  return L;
}

// ============================================================== stock

TDlgStockBarCodeLabel::TDlgStockBarCodeLabel(QWidget* parent)
    : TLabelDialog("TDlgStockBarCodeLabel", true, parent),
      dsStock(&quStock),
      ppStock(QStringLiteral("Stock"), &dsStock) {
  AddCodeRange(&dm->taStock, QStringLiteral("StockCode"));
  OwnRangeCaptions("lblFromStock", "lblToStock");
  Columns({wwDBLCFrom, wwDBLCTo}, {{"StockCode", 15, "Stock Code", "存貨編號", "存货编号"},
                                   {"EName", 30, "Stock Name", "存貨名稱", "存货名称"}});
  AddPair(wwDBLCFromClass, wwDBLCToClass, "wwDBLCFromClass", "wwDBLCToClass", "lblFromClass", "lblToClass",
          &dm->taClass, QStringLiteral("MCODE"));
  Columns({wwDBLCFromClass, wwDBLCToClass}, {{"MCode", 20, "Code", "編號", "编号"}});
  wwDBLCFromClass->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCFromClassCloseUp(Modified); };
  // Items with an empty barcode are left out, and so are those where it is null, as a comparison
  // with null is not true in SQL.
  SetUpQuery(quStock, "quStock",
             {"Select * from Stock where (StockCode between :PrintFrom and :PrintTo) and (Class between :ClassFrom "
              "and :ClassTo) and (BarCode <> '') Order by StockCode;"});
  ppStock.Name = QStringLiteral("ppStock");
  Pipelines({&ppStock});
  AddLabelControls();
  TranslateControls();
}

// Choosing a first class sets the last class to the same one, so a single class takes one choice.
// For a wider range the last class must be chosen afterwards.
void TDlgStockBarCodeLabel::wwDBLCFromClassCloseUp(bool Modified) {
  if (Modified) wwDBLCToClass->SetValue(wwDBLCFromClass->Value());
}

void TDlgStockBarCodeLabel::SetDefaults() {
  TLabelDialog::SetDefaults();
  Hold(dm->taClass);
  FirstAndLast(dm->taClass, QStringLiteral("MCODE"), wwDBLCFromClass, wwDBLCToClass);
}

void TDlgStockBarCodeLabel::CompleteRanges() {
  TLabelDialog::CompleteRanges();
  // Empty class boxes stay empty: with no class at all only the items of
  // the empty class qualify.
  ClassFrom = wwDBLCFromClass->text();
  ClassTo = wwDBLCToClass->text();
  // A range given backwards is swapped, because BETWEEN with the larger value first matches
  // nothing. The comparison goes by UTF-16 code units and not by language rules: "a" comes after
  // "B", so a range from "a" to "B" is swapped.
  if (ClassFrom.toStdU16String() > ClassTo.toStdU16String()) std::swap(ClassFrom, ClassTo);
}

// ClassFrom and ClassTo are the values CompleteRanges stored, not the boxes' present text, so the
// ranges must be completed before this runs.
void TDlgStockBarCodeLabel::RunQueries() {
  quStock.Close();
  BindText(quStock, "PrintFrom", PrintFrom);
  BindText(quStock, "PrintTo", PrintTo);
  BindText(quStock, "ClassFrom", ClassFrom);
  BindText(quStock, "ClassTo", ClassTo);
  quStock.Open();
}

std::unique_ptr<TReportLayout> TDlgStockBarCodeLabel::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  TPageSetup& P = L->Page;
  P.SetPaper(QStringLiteral("A4"));
  P.MarginTop = 13.716;
  P.MarginLeft = 6.35;
  P.MarginRight = P.MarginBottom = 0;
  P.Columns = 3;
  // The columns start 66.802 mm apart and are 64.008 wide, which leaves a gap of 2.794 mm. The
  // last ends at 203.962, within A4's 210 mm.
  P.ColumnPositions = {6.35, 73.152, 139.954};
  P.ColumnWidth = 64.008;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Stock");
  B.AddBand(TBandKind::ColumnHeader, QStringLiteral("ppColumnHeaderBand1")).Height = 0;
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  // Ten labels down a column of the sheet.
  D.Height = 27.94;
  // The bars end at 62 mm across and 19 mm down, inside the column's 64.008 and the band's 27.94.
  auto* Bars = Put<TReportDBBarCode>(D, QStringLiteral("ppDBBarCode1"), 2, 4, 60, 15);
  Bars->DataPipeline = QStringLiteral("Stock");
  Bars->DataField = QStringLiteral("BARCODE");
  Bars->Alignment = TTextAlign::Left;
  Bars->BarWidth = 0.254;
  Bars->WideRatio = 3;
  TReportBand& Foot = B.AddBand(TBandKind::ColumnFooter, QStringLiteral("ppColumnFooterBand1"));
  // Neither the column header nor the footer has any height, so the labels have the whole column:
  // 13.716 + 10 * 27.94 = 293.116 mm of the sheet's 297, with no room for an eleventh.
  Foot.Height = 0;
  Foot.AlignToBottom = true;
  return L;
}

// ============================================================== members

TDlgMemberLabel::TDlgMemberLabel(QWidget* parent)
    : TLabelDialog("TDlgMemberLabel", false, parent),
      dsVIP(&quVIP),
      ppMember(QStringLiteral("Member"), &dsVIP) {
  AddCodeRange(&dm->taVIP, QStringLiteral("MCode"));
  OwnRangeCaptions("lblFromMember", "lblToMember");
  Columns({wwDBLCFrom, wwDBLCTo}, {{"MCODE", 15, "Member Code", "會員編號", "会员编号"},
                                   {"ENAME", 30, "English Name", "英文名稱", "英文名称"},
                                   {"CNAME", 20, "Chinese Name", "中文名稱", "中文名称"},
                                   {"ID", 15, "I.D. No.", "身份證號碼", "身份证号码"},
                                   {"TELNO", 15, "Tel. No.", "電話號碼", "电话号码"},
                                   {"DISCRATE", 8, "Discount Rate", "折扣率", "折扣率"},
                                   {"EXPIRYDATE", 10, "Expiry Date", "到期日", "到期日"}});
  SetUpQuery(quVIP, "quVIP", {"Select * from VIP where MCode between :PrintFrom and :PrintTo Order by MCode;"});
  ppMember.Name = QStringLiteral("ppMember");
  Pipelines({&ppMember});
  AddLabelControls();
  TranslateControls();
}

void TDlgMemberLabel::RunQueries() {
  quVIP.Close();
  BindText(quVIP, "PrintFrom", PrintFrom);
  BindText(quVIP, "PrintTo", PrintTo);
  quVIP.Open();
}

void TDlgMemberLabel::AfterLoadFormat() {
  // The name in the interface language's field, whatever layout loaded.
  if (auto* T = ppReport1.Find<TReportDBText>(QStringLiteral("ppDBTextName")))
    T->DataField = Text(QStringLiteral("LabelNameField"));
  TLabelDialog::AfterLoadFormat();
}

std::unique_ptr<TReportLayout> TDlgMemberLabel::BuiltInLayout() {
  const QString M = QStringLiteral("Member");
  auto L = MailingLabel(M);
  TReportBand& D = *L->Body().Band(TBandKind::Detail);
  AddressMemo(D, M, QStringLiteral("EADD"), 1, 22);
  Caption(D, QStringLiteral("ppLabelAttn"), QStringLiteral("rlAttn"), 0, 25, 12);
  // ENAME is only a starting value: AfterLoadFormat finds this component by its name and sets the
  // field for the interface language. A layout whose name field is called something else keeps its
  // own field.
  Field(D, QStringLiteral("ppDBTextName"), M, QStringLiteral("ENAME"), 13, 25, 69)->Font = Font(9, true);
  return L;
}
