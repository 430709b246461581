/*
 * Prints cash memos and receipts over a range of numbers, or one saved document, to preview,
 * printer or e-mail. The base dialog holds the number boxes, the format choice and the run itself:
 * load the layout, open the company row, open the query between two bounds, hand over to Runner. A
 * derived dialog supplies its query, document table, pipelines and built-in layout, and hooks in
 * before and after the query. Tables of the shared data modules are opened on demand, and flags
 * record which of them the dialog opened, so that it leaves the others open when it closes.
 */
#include "pos/cash_memo_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "engine/foundation/scope_guard.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"
#include "platform/ui/db_lookup_combo.h"
#include "printing/built_in_layout.h"
#include "printing/report_dialog.h"
#include "printing/till_report_rules.h"

// Stands outside the namespaces below because Q_INIT_RESOURCE cannot be used inside one.
static void InitCashPrintResources() {
  // A static build may drop the resources' registration; ask for them.
  Q_INIT_RESOURCE(pos);
  Q_INIT_RESOURCE(reports);
}

using namespace built_in;

namespace {

// The buttons' and menu's common words, then the dialog's own.
TTextTable DialogTexts(const char* TextTable) {
  // Has to come before the first Load, which reads from the resource paths.
  InitCashPrintResources();
  TTextTable Table = TTextTable::Load(QStringLiteral(":/reports/report_dialog.lang"));
  // For the memo this is ":/pos/cash_memo_dialog.lang". Its keys are set after the common ones and
  // in all three languages, so a key found in both files ends up with the dialog's own text.
  const TTextTable Own =
      TTextTable::Load(QStringLiteral(":/pos/") + QString::fromLatin1(TextTable) + QStringLiteral(".lang"));
  for (const QString& Key : Own.Keys())
    Table.Set(Key, Own.Text(Key, langEnglish), Own.Text(Key, langTraditional), Own.Text(Key, langSimplified));
  return Table;
}

// The column does not exist in the table; the dataset's OnCalcFields handler has to fill it.
void CalcFloat(TDataSet& D, const char* Name) {
  D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
}

// A look-up pipeline that follows the memo by one field, matched
// case-sensitively by character code as the detail is sorted.
void FollowByCode(TReportPipeline& Detail, TReportPipeline& Master, const char* MasterField,
                  const char* DetailField) {
  // This links the two fields and no more; ByteOrderedLinks sets case and collation later, from
  // AfterQuery.
  Detail.SetMaster(&Master, QString::fromLatin1(MasterField), QString::fromLatin1(DetailField));
  // A memo with no matching record, such as one without a member, still has to print.
  Detail.SkipWhenNoRecords = false;
}

// Adjusts the first link of each pipeline. The test for an empty list is needed because front() on
// an empty container is undefined.
void ByteOrderedLinks(std::initializer_list<TReportPipeline*> Pipelines) {
  for (TReportPipeline* P : Pipelines)
    if (!P->Links.empty()) {
      P->Links.front().CaseSensitive = true;
      P->Links.front().Collation = ctASCII;
    }
}

}  // namespace

namespace cash_print {

// Prepares a table on the data module's own session and database but does not open it. Index takes
// field names separated by semicolons; for a detail table the link field comes first, so
// "SqNo;ItemNo" finds a memo's rows by SqNo and returns them in ItemNo order.
void SetUpTable(TVODTable& Table, const char* Name, const char* TableName, const char* Index) {
  Table.Name = QString::fromLatin1(Name);
  Table.SetSessionName(dm->dbKRV.SessionName());
  Table.SetDatabaseName(dm->dbKRV.DatabaseName());
  Table.SetTableName(QString::fromLatin1(TableName));
  Table.SetIndexFieldNames(QString::fromLatin1(Index));
}

// A slip has one fixed paper, so Width, Height, Top and Bottom count for the sheet alone. The side
// margins set here decide the width a layout can use; see W in BuiltInLayout.
void SetPaper(TReportLayout& Layout, bool Slip, double Width, double Height, double Top, double Bottom) {
  TPageSetup& P = Layout.Page;
  if (Slip) {
    P.SetCustomPaper(80, 297);
    P.MarginLeft = P.MarginRight = 2;
    P.MarginTop = P.MarginBottom = 2;
  } else {
    P.SetCustomPaper(Width, Height);
    P.MarginLeft = P.MarginRight = 1;
    P.MarginTop = Top;
    P.MarginBottom = Bottom;
  }
}

// Returns the position below the title, where the caller goes on: 6 for the name, 4.5 for the
// address, 5 for the telephone and 6.5 for the title make 22 on both papers.
double Letterhead(TReportBand& H, const QString& TitleKey, double W, bool Slip) {
  const QString Co = QStringLiteral("Company");
  double Y = 0;
  auto* Name = Field(H, QStringLiteral("ppDBTextCompany"), Co, QStringLiteral("ENAME"), 0, Y, W, {}, TTextAlign::Center);
  Name->Font = Font(Slip ? 10 : 12, true);
  Name->Height = 6;
  Y += 6;
  Field(H, QStringLiteral("ppDBTextAddress"), Co, QStringLiteral("EADD"), 0, Y, W, {}, TTextAlign::Center);
  Y += 4.5;
  // On a sheet the pair sits around the middle: with W at 208 the caption runs from 74 to 86 and
  // the number starts at 86.
  Caption(H, QStringLiteral("ppLabelTel"), QStringLiteral("rlTel"), Slip ? 0 : W / 2 - 30, Y, 12);
  Field(H, QStringLiteral("ppDBTextTel"), Co, QStringLiteral("TELNO"), Slip ? 12 : W / 2 - 18, Y, 40);
  Y += 5;
  auto* Title = Caption(H, QStringLiteral("ppLabelTitle"), TitleKey, 0, Y, W, TTextAlign::Center);
  Title->Font = Font(Slip ? 10 : 11, true);
  Title->Height = 5.5;
  return Y + 6.5;
}

// Returns the height it used, not a position as Letterhead does, so the caller adds the result:
// 4.5 for the caption, 4.5 for the sub-report and 0.5 of space.
double Tenders(TReportBand& F, double Top, double W, bool Slip) {
  const QString Pb = QStringLiteral("PaidBy");
  Caption(F, QStringLiteral("ppLabelPaidBy"), QStringLiteral("rlPaidBy"), 0, Top, 30);
  auto* Pays = Put<TReportSubReport>(F, QStringLiteral("ppSubReportPaidBy"), 0, Top + 4.5, W, 4.5);
  TReportSection& PS = Pays->Report();
  // The section runs over the tenders instead of the memos, which gives one detail band of 4.5 for
  // each tender. On the roll its columns end at 46 + 30 = 76, the full width.
  PS.DataPipeline = Pb;
  TReportBand& PD = PS.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBandPaidBy"));
  PD.Height = 4.5;
  Field(PD, QStringLiteral("ppDBTextPaidByName"), Pb, QStringLiteral("PaidByName"), Slip ? 0 : 10, 0, Slip ? 34 : 60);
  Field(PD, QStringLiteral("ppDBTextPayCurCode"), Pb, QStringLiteral("CurCode"), Slip ? 35 : 72, 0, 10);
  Amount(PD, QStringLiteral("ppDBTextForPaidAmt"), Pb, QStringLiteral("ForPaidAmt"), Slip ? 46 : 84, 0, 30);
  return 9.5;
}

// The number counts pages within one document when the layout's group resets it, as the memo's
// does.
void PageFooter(TReportSection& B, double W, bool Slip) {
  TReportBand& PF = B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 5;
  Caption(PF, QStringLiteral("ppLabelPage"), QStringLiteral("rlPage"), Slip ? 0 : W - 35, 0.5, 14);
  auto* Page = Put<TReportSystemVariable>(PF, QStringLiteral("ppSystemVariablePage"), Slip ? 15 : W - 20, 0.5, 20);
  Page->VarType = vtPageNo;
}

}  // namespace cash_print

using namespace cash_print;

// Gives the layout's name without language letter and extension. An index outside 0 to 2, such as
// the -1 of a combo box with no selection, counts as 0. Memo with index 1 and "S" gives "CM_LS"; a
// receipt with index 5 and an empty format gives "CMP_P".
QString CashLayoutBase(TCashDocument Document, int FormatIndex, const QString& DefaultFormat) {
  static const char* const kMemo[] = {"CM_P", "CM_L", "USERCM"};
  static const char* const kReceipt[] = {"CMP_P", "CMP_L", "USERCMP"};
  const int I = FormatIndex >= 0 && FormatIndex <= 2 ? FormatIndex : 0;
  QString Base = QString::fromLatin1(Document == TCashDocument::Memo ? kMemo[I] : kReceipt[I]);
  if (DefaultFormat == u"S") Base += u'S';
  return Base;
}

// A memo in format 0 on the slip printer is the language letter followed by "CM_PS.RTM".
QString CashLayoutFileName(TCashDocument Document, const QString& LanguageCode, int FormatIndex,
                           const QString& DefaultFormat) {
  return LayoutLanguageLetter(LanguageCode) + CashLayoutBase(Document, FormatIndex, DefaultFormat) +
         QStringLiteral(".RTM");
}

// ===================================================================== base

TCashPrintDialog::TCashPrintDialog(TCashDocument Document, const char* FormName, const char* TextTable,
                                   double RightCode, const char* Caption, QWidget* parent)
    : TForm(parent, {}, QString::fromLatin1(FormName)),
      ppCompany(QStringLiteral("Company"), &dm->dsCompany),
      Runner(ppReport1, *this, RightCode, [this] { return BuiltInLayout(SlipPrinter()); }),
      document_(Document) {
  // Comes first because the format names further down are already read from this table.
  siLangRT1.SetTable(DialogTexts(TextTable));
  setWindowTitle(QString::fromLatin1(Caption));
  ppCompany.Name = QStringLiteral("ppCompany");
  // The letterhead reads the company row as the data module holds it.
  ppCompany.OpenDataSource = false;
  // As the pipeline does not open its source, PrintReport and PrintDocument both call OpenCompany
  // before any output.
  ppCompany.CurrentRecordOnly = true;
  ppReport1.AddPipeline(&ppCompany);
  // Layout captions carry keys such as "rlTel"; they become words here, so one built-in layout
  // serves every language.
  ppReport1.TextLookup = [this](const QString& Key) { return siLangRT1.GetText(Key); };

  auto* Outer = new QVBoxLayout(this);
  auto* Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel1"));
  auto* Grid = new QGridLayout(Panel);
  Outer->addWidget(Panel);
  const auto Label = [Panel](const char* Name) {
    auto* L = new QLabel(Panel);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  lblFrom = Label("lblFrom");
  lblTo = Label("lblTo");
  lblFormat = Label("lblFormat");
  wwDBLCFrom = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCFrom"));
  wwDBLCTo = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCTo"));
  cbFormat = new QComboBox(Panel);
  cbFormat->setObjectName(QStringLiteral("cbFormat"));
  // The items are added empty because setItemText can change existing items but not add any. Their
  // number must agree with the three names in each list of CashLayoutBase.
  for (int I = 0; I < 3; ++I) cbFormat->addItem(QString());
  Grid->addWidget(lblFrom, 0, 0);
  Grid->addWidget(wwDBLCFrom, 0, 1);
  Grid->addWidget(lblTo, 1, 0);
  Grid->addWidget(wwDBLCTo, 1, 1);
  Grid->addWidget(lblFormat, 2, 0);
  Grid->addWidget(cbFormat, 2, 1);

  const TReportDialog::TPrintButtons Made = TReportDialog::AddPrintButtons(*this, *Outer);
  BitBtnPreview = Made.Preview;
  BitBtnPrint = Made.Print;
  BitBtnCancel = Made.Cancel;
  PopupMenu1 = Made.Popup;
  ModifyVoucherFormat1 = Made.ModifyFormat;
  SendReportbyEMail1 = Made.EMail;

  Connect(BitBtnPreview, &QPushButton::clicked, [this] { BitBtnPreviewClick(); });
  Connect(BitBtnPrint, &QPushButton::clicked, [this] { BitBtnPrintClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { reject(); });
  Connect(ModifyVoucherFormat1, &QAction::triggered, [this] { ModifyVoucherFormat1Click(); });
  Connect(SendReportbyEMail1, &QAction::triggered, [this] { SendReportbyEMail1Click(); });
  wwDBLCFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCFromCloseUp(Modified); };

  // The format's names follow the interface language, and a change of
  // language starts again from the computer form.
  const auto FormatTexts = [this] {
    for (int I = 0; I < 3; ++I) cbFormat->setItemText(I, siLangRT1.GetText(QStringLiteral("rlFormat%1").arg(I)));
  };
  FormatTexts();
  // The handler keeps its own copy of FormatTexts, since it outlives the constructor's local
  // variable.
  siLangRT1.OnChangeLanguage = [this, FormatTexts](TsiCustomLang*) {
    FormatTexts();
    cbFormat->setCurrentIndex(0);
  };

  const bool Memo = Document == TCashDocument::Memo;
  // The two lists browse a cursor of their own, so looking up a number does not move the till's
  // document table.
  SetUpTable(taLookup, "taLookup", Memo ? "cm" : "cmp", Memo ? "BillNo" : "JnlNo");
  for (TDBLookupCombo* C : {wwDBLCFrom, wwDBLCTo}) {
    C->Style = csDropDown;  // a bound need not be a number in use
    C->SetLookupDataSet(&taLookup);
    C->SetLookupField(QString::fromLatin1(Memo ? "BillNo" : "JnlNo"));
  }

  // "Format:" starts on the item the preferences' DefaultFormat numbers.
  if (!dm->taDefault.Active()) {
    dm->taDefault.Open();
    openedDefault_ = true;
  }
  int Format = 0;
  if (!dm->taDefault.IsEmpty()) {
    const QString Digit = dm->taDefault.FieldByName(QStringLiteral("DefaultFormat"))->AsString().trimmed();
    // One digit from 0 to 2 is taken and anything else leaves 0: "1" selects the second item,
    // while "12" or an empty field selects the first. The "S" for slips is in a field of the same
    // name, but in the set-up table that SlipPrinter reads.
    if (Digit.size() == 1 && Digit[0] >= u'0' && Digit[0] <= u'2') Format = Digit[0].unicode() - u'0';
  }
  cbFormat->setCurrentIndex(Format);
}

TCashPrintDialog::~TCashPrintDialog() {
  ppReport1.RemovePipeline(&ppCompany);
  // The flag is still set when FormClose has not run since the table was opened, as after printing
  // a saved document without showing the dialog.
  if (openedCompany_) dm->taCompany.Close();
  if (openedDefault_) dm->taDefault.Close();
}

// Prefers the running POS module and its cursors. Without one, a private instance is made at first
// need and held by the dialog for later calls.
TdmPOS& TCashPrintDialog::Pos() {
  if (dmPOS != nullptr) return *dmPOS;
  if (!ownPos_) ownPos_ = std::make_unique<TdmPOS::TScopedInstance>(*dm);
  return ownPos_->Module();
}

TVODTable& TCashPrintDialog::Setup() {
  TVODTable& S = Pos().taCMSetup;
  // Read again when open: the till's set-up window may have changed it
  // (a row being edited is left as it stands).
  if (!S.Active())
    S.Open();
  else if (S.State() == dsBrowse)
    S.Refresh();
  return S;
}

// Asks Setup at each call, so a changed setting counts for the next run. An empty set-up table
// means sheet paper.
bool TCashPrintDialog::SlipPrinter() {
  TVODTable& S = Setup();
  return !S.IsEmpty() && S.FieldByName(QStringLiteral("DefaultFormat"))->AsString() == u"S";
}

// Puts the dialog's document, the chosen format and the printer kind into one name: a memo with
// the third format on a slip printer asks for "USERCMS".
TLayoutChoice TCashPrintDialog::LayoutChoice() {
  const QString Default = SlipPrinter() ? QStringLiteral("S") : QString();
  // These layouts keep their own paper whatever the preferences say.
  return TLayoutChoice{CashLayoutBase(document_, cbFormat->currentIndex(), Default), false};
}

void TCashPrintDialog::LoadFormat() { Runner.LoadFormat(LayoutChoice()); }

void TCashPrintDialog::OpenCompany() {
  // The letterhead reads the data module's company row.
  if (!dm->taCompany.Active()) {
    dm->taCompany.Open();
    // Set when the table was closed before, so that a table somebody else opened is not closed
    // under them.
    openedCompany_ = true;
  }
}

void TCashPrintDialog::FormShow() {
  BitBtnPreview->setFocus();
  OpenCompany();
  TVODTable& Documents = DocumentTable();
  if (!Documents.Active()) {
    Documents.Open();
    CloseTable = true;
  }
  if (!taLookup.Active()) taLookup.Open();
  // A number given to ShowFor goes before the document table's current record. With neither, both
  // boxes stay empty, which PrintReport takes as an open range.
  QString No = showFor_;
  if (No.isEmpty() && !Documents.IsEmpty()) No = Documents.FieldByName(NumberField())->AsString();
  wwDBLCFrom->SetValue(No);
  wwDBLCTo->SetValue(No);
}

// Undoes what FormShow and the last run opened. The flags are cleared as well, so the next showing
// decides afresh what it has to close.
void TCashPrintDialog::FormClose() {
  MainQuery().Close();
  taLookup.Close();
  if (CloseTable) {
    DocumentTable().Close();
    CloseTable = false;
  }
  if (openedCompany_) {
    dm->taCompany.Close();
    openedCompany_ = false;
  }
}

bool TCashPrintDialog::FormKeyDown(QKeyEvent* Key) {
  // Keys with Shift, Ctrl or Alt are passed on; true tells the caller that the key has been used.
  if (Key->modifiers() != Qt::NoModifier) return false;
  if (Key->key() == Qt::Key_F8) {
    ModifyVoucherFormat1Click();
    return true;
  }
  if (Key->key() == Qt::Key_F12) {
    SendReportbyEMail1Click();
    return true;
  }
  return false;
}

// Choosing a lower bound sets the upper one to the same number, whatever it held, so a single
// document is the starting point and a range is widened from there.
void TCashPrintDialog::wwDBLCFromCloseUp(bool) { wwDBLCTo->SetValue(wwDBLCFrom->Value()); }

// Keeps a second run from being started with the buttons while one is under way.
void TCashPrintDialog::DisableBtn() {
  for (QPushButton* B : {BitBtnPreview, BitBtnPrint, BitBtnCancel}) B->setEnabled(false);
}

void TCashPrintDialog::EnableBtn() {
  for (QPushButton* B : {BitBtnPreview, BitBtnPrint, BitBtnCancel}) B->setEnabled(true);
}

bool TCashPrintDialog::ShowPrintDialog() {
  if (!dm->taDefault.Active()) dm->taDefault.Open();
  return !dm->taDefault.IsEmpty() && dm->taDefault.FieldByName(QStringLiteral("ShowPrintDialog"))->AsBoolean();
}

// The query is closed first so that it runs again with the new bounds. Passing the same number
// twice narrows the range to that document.
void TCashPrintDialog::OpenQuery(const QString& From, const QString& To) {
  TVODQuery& Q = MainQuery();
  Q.Close();
  Q.ParamByName(QStringLiteral("PrintFrom"))->SetAsString(From);
  Q.ParamByName(QStringLiteral("PrintTo"))->SetAsString(To);
  Q.Open();
}

void TCashPrintDialog::PrintReport(TReportSender Sender) {
  // Takes the typed text rather than the list's value, because a bound may be a number that no
  // document has.
  PrintFrom = wwDBLCFrom->text();
  PrintTo = wwDBLCTo->text();
  if (PrintTo.isEmpty()) PrintTo = QString::fromLatin1(kCashOpenBound);
  // By character code, whatever the locale.
  if (PrintFrom.toStdU16String() > PrintTo.toStdU16String()) {
    const QString Lower = wwDBLCTo->text();
    PrintTo = wwDBLCFrom->text();
    PrintFrom = Lower;
  }
  LoadFormat();
  OpenCompany();
  BeforeQuery();
  OpenQuery(PrintFrom, PrintTo);
  // The derived dialog decides whether an empty range ends the run. If it does, AfterQuery and the
  // output are skipped and the query is not left open.
  if (StopsWhenEmpty() && MainQuery().IsEmpty()) {
    siLangRT1.MessageDlg(QStringLiteral("NoData"), mtInformation, {mbOK});
    MainQuery().Close();
    return;
  }
  AfterQuery();
  // A range needs the whole result, so the restriction that PrintDocument uses is switched off.
  DocumentPipeline().CurrentRecordOnly = false;
  Runner.Output(Sender, ShowPrintDialog());
}

// Prints one document without reading the number boxes. There is no check for an empty result
// here, so the caller has to pass the number of an existing document.
void TCashPrintDialog::PrintDocument(const QString& No, TReportSender Sender) {
  OpenCompany();
  BeforeQuery();
  OpenQuery(No, No);
  AfterQuery();
  LoadFormat();
  DocumentPipeline().CurrentRecordOnly = true;
  // The destructor lifts the restriction even when Output throws; otherwise it would still be set
  // after this run.
  struct Restore {
    TReportPipeline& P;
    ~Restore() { P.CurrentRecordOnly = false; }
  } Again{DocumentPipeline()};
  Runner.Output(Sender, ShowPrintDialog());
}

// False means that printing is switched off in the set-up and nothing was sent. An empty set-up
// table does not stop the printing.
bool TCashPrintDialog::PrintSaved(const QString& No) {
  TVODTable& S = Setup();
  if (!S.IsEmpty() && S.FieldByName(QStringLiteral("DisablePrinting"))->AsBoolean()) return false;
  PrintDocument(No, TReportSender::Print);
  return true;
}

int TCashPrintDialog::ShowFor(const QString& No) {
  showFor_ = No;
  // FormShow reads showFor_ during exec. Clearing it afterwards, on an exception too, lets a later
  // plain showing start from the current record again.
  struct Clear {
    QString& S;
    ~Clear() { S.clear(); }
  } Again{showFor_};
  return exec();
}

void TCashPrintDialog::BitBtnPreviewClick() {
  DisableBtn();
  // The guard switches the buttons back on at every way out, including the early return for no
  // data and an exception.
  TVODScopeGuard Again([this] { EnableBtn(); });
  PrintReport(TReportSender::Preview);
}

void TCashPrintDialog::BitBtnPrintClick() {
  DisableBtn();
  TVODScopeGuard Again([this] { EnableBtn(); });
  PrintReport(TReportSender::Print);
}

void TCashPrintDialog::ModifyVoucherFormat1Click() {
  // The designer opens on the layout only; no query runs before it.
  ModifyFormat();
}

// Takes the same path as the buttons, so the range, the exchange of bounds and the message for no
// data apply to mail too.
void TCashPrintDialog::SendReportbyEMail1Click() { PrintReport(TReportSender::EMail); }

// ===================================================================== memo

TDlgCashMemo::TDlgCashMemo(QWidget* parent)
    : TCashPrintDialog(TCashDocument::Memo, "DlgCashMemo", "cash_memo_dialog", 11100, "Cash Memo", parent),
      dsCM(&quCM),
      dsCmItem(&taCmItem),
      dsCmPay(&taCmPay),
      dsStock(&taStock),
      dsCurrency(&taCurrency),
      dsStaff(&taStaff),
      dsMember(&taMember),
      ppCashMemo(QStringLiteral("CashMemo"), &dsCM),
      ppCMItem(QStringLiteral("CMItem"), &dsCmItem),
      ppStock(QStringLiteral("Stock"), &dsStock),
      ppPaidBy(QStringLiteral("PaidBy"), &dsCmPay),
      ppCurrency(QStringLiteral("Currency"), &dsCurrency),
      ppStaff(QStringLiteral("Staff"), &dsStaff),
      ppMember(QStringLiteral("Member"), &dsMember) {
  quCM.Name = QStringLiteral("quCM");
  quCM.SetSessionName(dm->dbKRV.SessionName());
  quCM.SetDatabaseName(dm->dbKRV.DatabaseName());
  // The parameter names must stay as OpenQuery sets them. The order matters as well: the layout
  // groups on BillNo, and a memo's rows have to stand together for that.
  quCM.SetSQL({QStringLiteral("Select *"), QStringLiteral("from CM"),
               QStringLiteral("where (BillNo between :PrintFrom and :PrintTo)"), QStringLiteral("Order by BillNo;")});
  for (const char* F :
       {"AmtBeforeRoundup", "ForAmtBeforeRoundup", "NetAmt", "ForNetAmt", "Balance", "ForBalance", "ForTotalTaxAmt"})
    CalcFloat(quCM, F);
  quCM.CreateField<TStringField>(QStringLiteral("PaidByName"), fkCalculated, 50);
  // Fills the calculated columns created just above; the layout's tax, net and balance rows read
  // three of them.
  quCM.OnCalcFields = [this](TDataSet* D) { quCMCalcFields(D); };

  SetUpTable(taCmItem, "taCmItem", "cmitem", "SqNo;ItemNo");
  // The lines follow the query's current memo by SqNo, as the tenders do further down.
  taCmItem.SetMasterSource(&dsCM);
  taCmItem.SetMasterFields(QStringLiteral("SqNo"));
  CalcFloat(taCmItem, "Amount");
  SetUpTable(taStock, "taStock", "stock", "StockCode");
  // The line's StockCode is looked up in taStock and EName comes back, so taStock has to be open
  // for the names to appear.
  auto* StockName = taCmItem.CreateField<TStringField>(QStringLiteral("StockName"), fkLookup, 60);
  StockName->SetLookupDataSet(&taStock);
  StockName->SetKeyFields(QStringLiteral("StockCode"));
  StockName->SetLookupKeyFields(QStringLiteral("StockCode"));
  StockName->SetLookupResultField(QStringLiteral("EName"));
  taCmItem.OnCalcFields = [this](TDataSet* D) { taCmItemCalcFields(D); };
  SetUpTable(taCmPay, "taCmPay", "cmpaid", "SqNo;ItemNo");
  taCmPay.SetMasterSource(&dsCM);
  taCmPay.SetMasterFields(QStringLiteral("SqNo"));
  taCmPay.CreateField<TStringField>(QStringLiteral("PaidByName"), fkCalculated, 60);
  taCmPay.OnCalcFields = [this](TDataSet* D) { taCmPayCalcFields(D); };
  SetUpTable(taCurrency, "taCurrency", "currency", "CURCODE");
  SetUpTable(taStaff, "taStaff", "staff", "StaffCode");
  SetUpTable(taMember, "taMember", "vip", "MCode");

  ppCashMemo.Name = QStringLiteral("ppCashMemo");
  ppCMItem.Name = QStringLiteral("ppCMItem");
  ppStock.Name = QStringLiteral("ppStock");
  ppPaidBy.Name = QStringLiteral("ppPaidBy");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  ppStaff.Name = QStringLiteral("ppStaff");
  ppMember.Name = QStringLiteral("ppMember");
  // Stock follows the current line, unlike currency, staff and member, which follow the memo.
  ppStock.SetMaster(&ppCMItem, QStringLiteral("StockCode"), QStringLiteral("StockCode"));
  ppStock.SkipWhenNoRecords = false;
  FollowByCode(ppCurrency, ppCashMemo, "CurCode", "CURCODE");
  FollowByCode(ppStaff, ppCashMemo, "Salesman", "StaffCode");
  FollowByCode(ppMember, ppCashMemo, "MCode", "MCode");
  for (TReportPipeline* P : {&ppCashMemo, &ppCMItem, &ppStock, &ppPaidBy, &ppCurrency, &ppStaff, &ppMember})
    ppReport1.AddPipeline(P);
  TranslateControls();
  // Opened already here for the StockName look-up of the lines; AfterQuery opens it again if it
  // has been closed since.
  taStock.Open();
}

// These pipelines are members of this class and die before the base's report does. Taking them out
// first keeps the report from holding pointers to destroyed objects. The list must match the one
// in the constructor.
TDlgCashMemo::~TDlgCashMemo() {
  for (TReportPipeline* P : {&ppCashMemo, &ppCMItem, &ppStock, &ppPaidBy, &ppCurrency, &ppStaff, &ppMember})
    ppReport1.RemovePipeline(P);
}

// The till's own memo table, which is why the dialog opens on the memo the till stands on.
TVODTable& TDlgCashMemo::DocumentTable() { return Pos().taCm; }

void TDlgCashMemo::quCMCalcFields(TDataSet* D) { MemoCalcFields(*D, TMemoFigures::Printed); }

void TDlgCashMemo::taCmItemCalcFields(TDataSet* D) {
  // A null counts as 0, so a line without a discount still gets its amount.
  const auto V = [D](const char* N) {
    TField* F = D->FieldByName(QString::fromLatin1(N));
    return F->IsNull() ? 0.0 : F->AsFloat();
  };
  D->FieldByName(QStringLiteral("Amount"))->SetAsFloat(MemoLineAmount(V("Qty"), V("ForUnitPrice"), V("ItemDisc")));
}

// The row holds the tender's code in CardType; the name to print is worked out from it for each
// tender row.
void TDlgCashMemo::taCmPayCalcFields(TDataSet* D) {
  D->FieldByName(QStringLiteral("PaidByName"))
      ->SetAsString(PaidByName(D->FieldByName(QStringLiteral("CardType"))->AsString(), TTenderList::PrintedTenders));
}

void TDlgCashMemo::BeforeQuery() {
  // A memo saved since the last run has tenders this cursor has not read.
  if (taCmPay.Active()) taCmPay.Refresh();
}

// On the first run BeforeQuery finds the tenders closed and they are opened here. Later they are
// still open, because FormClose leaves them so, and BeforeQuery refreshes them instead.
void TDlgCashMemo::AfterQuery() {
  if (!taCmPay.Active()) taCmPay.Open();
  if (!taStock.Active()) taStock.Open();
  ByteOrderedLinks({&ppMember, &ppCurrency, &ppStaff});
}

void TDlgCashMemo::FormClose() {
  // The base closes the query first, then the look-up tables that followed it are closed.
  TCashPrintDialog::FormClose();
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taCurrency, &taStaff, &taMember}) D->Close();
}

// The memo: the shop's letterhead, the memo's particulars, the lines, the
// totals and the tenders; every memo on a page run of its own.
std::unique_ptr<TReportLayout> TDlgCashMemo::BuiltInLayout(bool Slip) {
  auto L = std::make_unique<TReportLayout>();
  // The width inside the margins of SetPaper: 80 less 2 on each side, or 210 less 1 on each side.
  // Changing paper or margins means changing this too.
  const double W = Slip ? 76 : 208;
  SetPaper(*L, Slip, 210, 178, 0, 0);
  L->Settings.DocumentName = QStringLiteral("Cash Memo");
  TReportSection& B = L->Body();
  // Pipelines are found by name, so these texts must equal the names given to them in the
  // constructor.
  B.DataPipeline = QStringLiteral("CashMemo");
  const QString Cm = QStringLiteral("CashMemo"), It = QStringLiteral("CMItem");

  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupBillNo"), QStringLiteral("BillNo"));
  G.NewPage = true;
  G.ResetPageNo = true;

  // Letterhead and particulars: two columns on a sheet, one on the roll.
  TReportBand& H = G.Header();
  const double Half = W / 2;
  double Y = Letterhead(H, QStringLiteral("DlgCashMemo.Caption"), W, Slip);
  struct Item {
    const char* Name;
    const char* Key;
    const char* Pipe;
    const char* FieldName;
    const char* Format;
  };
  const Item Items[] = {{"BillNo", "rlMemoNo", "CashMemo", "BillNo", ""},
                        {"BillDate", "rlDate", "CashMemo", "BillDate", "yyyy-mm-dd"},
                        {"BillTime", "rlTime", "CashMemo", "BillTime", "hh:nn:ss"},
                        {"TillId", "rlTill", "CashMemo", "TillId", ""},
                        {"Shift", "rlShift", "CashMemo", "Shift", ""},
                        {"Cashier", "rlCashier", "CashMemo", "Cashier", ""},
                        {"Salesman", "rlSalesman", "Staff", "EName", ""},
                        {"Member", "rlMember", "Member", "EName", ""}};
  int N = 0;
  for (const Item& I : Items) {
    // On a sheet the even items go left and the odd ones right, starting at 104; the roll has one
    // column.
    const double Left = Slip || N % 2 == 0 ? 0 : Half;
    Caption(H, QStringLiteral("ppLabel") + QLatin1String(I.Name), QString::fromLatin1(I.Key), Left, Y, 20);
    Field(H, QStringLiteral("ppDBText") + QLatin1String(I.Name), QString::fromLatin1(I.Pipe),
          QString::fromLatin1(I.FieldName), Left + 21, Y, Slip ? W - 21 : Half - 22, QString::fromLatin1(I.Format));
    ++N;
    // A sheet moves down after every second item, so eight items take 4 rows or 18, and the roll
    // takes 8 rows or 36. With an odd number of items the last row would not be counted and the
    // column heads would print over it.
    if (Slip || N % 2 == 0) Y += 4.5;
  }
  Y += 1;
  // One table places both the heads and the figures below them, so they stay aligned. The last
  // column ends at the full width: 170 + 38 = 208 on a sheet, 51 + 25 = 76 on the roll.
  struct Col {
    const char* Name;
    const char* Key;
    double Left, Width;
    bool Right;
  };
  // On the roll the code and name take a line of their own above the
  // figures.
  const std::vector<Col> Cols =
      Slip ? std::vector<Col>{{"Qty", "rlQuantity", 0, 12, true},
                              {"UnitPrice", "rlUnitPrice", 13, 20, true},
                              {"ItemDisc", "rlDiscount", 34, 16, true},
                              {"Amount", "rlAmount", 51, 25, true}}
           : std::vector<Col>{{"StockCode", "rlStockCode", 0, 30, false},  {"StockName", "rlStockName", 31, 62, false},
                              {"Qty", "rlQuantity", 94, 18, true},         {"Unit", "rlUnit", 113, 12, false},
                              {"UnitPrice", "rlUnitPrice", 126, 24, true}, {"ItemDisc", "rlDiscount", 151, 18, true},
                              {"Amount", "rlAmount", 170, 38, true}};
  if (Slip) {
    Caption(H, QStringLiteral("ppLabelHeadStock"), QStringLiteral("rlStockName"), 0, Y, W);
    Y += 4.5;
  }
  for (const Col& C : Cols)
    Caption(H, QStringLiteral("ppLabelHead") + QLatin1String(C.Name), QString::fromLatin1(C.Key), C.Left, Y, C.Width,
            C.Right ? TTextAlign::Right : TTextAlign::Left);
  Y += 4.5;
  Rule(H, QStringLiteral("ppLineHead"), 0, Y, W);
  // The band ends just below the rule: 46.5 on a sheet, 69 on the roll.
  H.Height = Y + 1;

  // The lines, in a sub-report over the memo's lines.
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  auto* Lines = Put<TReportSubReport>(D, QStringLiteral("ppSubReportItems"), 0, 0, W, 5);
  TReportSection& IS = Lines->Report();
  IS.DataPipeline = It;
  TReportBand& ID = IS.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBandItem"));
  // Top of the row of figures: 0 on a sheet, 4.5 on the roll, where code and name take the first
  // row. The band is therefore 4.5 or 9 high.
  double LY = 0;
  if (Slip) {
    Field(ID, QStringLiteral("ppDBTextStockCode"), It, QStringLiteral("StockCode"), 0, 0, 22);
    Field(ID, QStringLiteral("ppDBTextStockName"), It, QStringLiteral("StockName"), 23, 0, W - 23);
    LY = 4.5;
  } else {
    Field(ID, QStringLiteral("ppDBTextStockCode"), It, QStringLiteral("StockCode"), 0, 0, 30);
    Field(ID, QStringLiteral("ppDBTextStockName"), It, QStringLiteral("StockName"), 31, 0, 62);
    Field(ID, QStringLiteral("ppDBTextUnit"), It, QStringLiteral("Unit"), 113, 0, 12);
  }
  for (const Col& C : Cols) {
    // As a string_view the name is compared by its text, not by its address.
    const std::string_view Nm = C.Name;
    // Code, name and unit match no branch because they are placed above. A new column in Cols gets
    // its head by itself but needs a branch here for its value.
    if (Nm == "Qty")
      Amount(ID, QStringLiteral("ppDBTextQty"), It, QStringLiteral("Qty"), C.Left, LY, C.Width, kQty);
    else if (Nm == "UnitPrice")
      Amount(ID, QStringLiteral("ppDBTextUnitPrice"), It, QStringLiteral("ForUnitPrice"), C.Left, LY, C.Width);
    else if (Nm == "ItemDisc")
      Amount(ID, QStringLiteral("ppDBTextItemDisc"), It, QStringLiteral("ItemDisc"), C.Left, LY, C.Width, kRate);
    else if (Nm == "Amount")
      Amount(ID, QStringLiteral("ppDBTextAmount"), It, QStringLiteral("Amount"), C.Left, LY, C.Width);
  }
  ID.Height = LY + 4.5;

  // The memo's totals, then its tenders.
  TReportBand& F = G.Footer();
  double FY = 0.5;
  Rule(F, QStringLiteral("ppLineTotals"), 0, FY, W);
  FY += 1;
  // On a sheet the captions run from 128 to 170 and the values from 171 to 208, so the totals end
  // at the same right edge as the Amount column.
  const double CapLeft = Slip ? 0 : W - 80, CapWidth = Slip ? 40 : 42, ValLeft = Slip ? 41 : W - 37;
  const double ValWidth = Slip ? W - 41 : 37;
  // The first entry spells out std::tuple so that the element type can be deduced; the entries in
  // plain braces then take that type. Each row adds 4.5, together 36.
  for (const auto& [Nm, Key, FieldName] :
       {std::tuple{"ItemTotal", "rlItemTotal", "ForItemTotal"}, {"Discount", "rlMemoDiscount", "ForDiscAmt1"},
        {"Tax", "rlTax", "ForTotalTaxAmt"}, {"Round", "rlRounding", "ForRoundAmt"},
        {"NetAmt", "rlNetAmount", "ForNetAmt"}, {"Paid", "rlPaid", "ForDeposit"}, {"Change", "rlChange", "ChangeAmt"},
        {"Balance", "rlBalance", "ForBalance"}}) {
    Caption(F, QStringLiteral("ppLabel") + QLatin1String(Nm), QString::fromLatin1(Key), CapLeft, FY, CapWidth);
    Amount(F, QStringLiteral("ppDBText") + QLatin1String(Nm), Cm, QString::fromLatin1(FieldName), ValLeft, FY,
           ValWidth);
    FY += 4.5;
  }
  Field(F, QStringLiteral("ppDBTextCurCode"), Cm, QStringLiteral("CurCode"), Slip ? 0 : W - 80, FY, 12);
  Field(F, QStringLiteral("ppDBTextCurName"), QStringLiteral("Currency"), QStringLiteral("EName"), Slip ? 13 : W - 67,
        FY, Slip ? W - 13 : 67);
  FY += 5;
  // Tenders gets the current position and returns a height, hence the addition. The footer comes
  // to 52 and 2 of space, 54 on either paper.
  FY += Tenders(F, FY, W, Slip);
  F.Height = FY + 2;

  PageFooter(B, W, Slip);
  return L;
}
