/*
 * Prints a range of transfer vouchers, client payments or vendor payments, with one dialog class
 * driven by a row of data per kind. The constructor ties a header query to a line table and wraps
 * both in report pipelines, so the lines follow the current document. PrintReport settles the
 * range, opens the query with it and hands over to Runner, which was given BuiltInLayout as a
 * source of layout. Tables of the shared data modules may already be open for a window, so the
 * dialog notes which of them it opened itself and closes them in FormClose or the destructor.
 */
#include "reports/voucher_print.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/accounting_data_module.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form_font.h"
#include "printing/built_in_layout.h"
#include "printing/report_dialog.h"
#include "printing/report_registry.h"

using namespace built_in;

namespace {

// What sets the three kinds apart.
struct TKindData {
  const char* ClassName;
  const char* FormName;
  // Handed to Runner as the right code of the document.
  double RightCode;
  // Component name of the header query; the table it reads is HeaderTable.
  const char* HeaderName;     // quTV, quCP, quVP
  const char* HeaderTable;    // in the statement
  const char* NumberField;
  const char* LineName;       // taTVItem, taCPItem, taVPItem
  const char* LineTable;
  const char* LineIndex;
  const char* LinkField;      // the header's field the lines follow
  // Serves both as the name of the pipeline and as the name the built-in layout binds its fields
  // to, so the two agree by construction.
  const char* HeaderPipe;
  const char* LinePipe;
  const char* PartyPipe;      // "" for none
  const char* Bases[3];       // by "Format:"; one for the voucher
};

// The rows stand in the order of TVoucherPrintKind, because DataOf indexes them by the enum's
// value: VendorPayment is 2 and takes the third row. A new kind needs its row at the matching
// place.
constexpr TKindData kKinds[] = {
    {"TdlgTVVoucher", "dlgTVVoucher", 10000, "quTV", "TV", "JNLNO", "taTVItem", "jnl", "SqNo;ItemNo", "SQNO",
     "Voucher", "VoucherItem", "", {"Voucher", "Voucher", "Voucher"}},
    {"TDlgClientPay", "DlgClientPay", 15000, "quCP", "CP", "JnlNo", "taCPItem", "invpaiditem", "SqNo;ItemNo", "SqNo",
     "CP", "CPItem", "Customer", {"Cp_P", "Cp_L", "UserCp"}},
    {"TDlgVendorPay", "DlgVendorPay", 16000, "quVP", "VP", "JnlNo", "taVPItem", "invpaiditem", "SqNo;ItemNo", "SqNo",
     "VP", "VPItem", "Vendor", {"Vp_P", "Vp_L", "UserVp"}},
};

const TKindData& DataOf(TVoucherPrintKind K) { return kKinds[static_cast<int>(K)]; }

QString L1(const char* S) { return QString::fromLatin1(S); }

// The columns of the lines: the voucher's journal rows, a payment's bills.
std::vector<TCol> LineCols(bool Voucher, const char* Pipe, double W) {
  // The two amount columns are placed from the right edge. With W = 197 the debit runs from 127 to
  // 161 and the credit from 162 to 196, which leaves a gap of 1 between them.
  if (Voucher)
    return {{"AcCode", "rlAccountCode", Pipe, "AcCode", 0, 30},
            {"AccountName", "rlAccountName", Pipe, "AccountName", 31, 80},
            {"Dr", "rlDebit", Pipe, "Dr", W - 70, 34, "#,0.00;(#,0.00)", true},
            {"Cr", "rlCredit", Pipe, "Cr", W - 35, 34, "#,0.00;(#,0.00)", true}};
  // With W = 208 the payment column runs from 172 to 207. The layout's total in the group footer
  // uses the same W - 36, so it stands under this column.
  return {{"BillNo", "rlBillNo", Pipe, "BillNo", 0, 30},
          {"CurCode", "rlCurrency", Pipe, "CurCode", 31, 14},
          {"ForItemTotal", "rlBillAmount", Pipe, "ForItemTotal", 60, 35, "#,0.00;(#,0.00)"},
          {"ForPaid", "rlPaidBefore", Pipe, "ForPaid", 100, 35, "#,0.00;(#,0.00)"},
          {"ForJnlPay", "rlPayment", Pipe, "ForJnlPay", W - 36, 35, "#,0.00;(#,0.00)"}};
}

}  // namespace

QString VoucherLayoutBase(TVoucherPrintKind Kind, int FormatIndex) {
  // An index outside 0 to 2 gives an empty name instead of reading past Bases. A combo box without
  // a selection reports -1 and ends here too.
  if (FormatIndex < 0 || FormatIndex > 2) return {};
  return L1(DataOf(Kind).Bases[FormatIndex]);
}

QString AmountInWordsFor(const QString& LanguageCode, double Amount) {
  // Only these two codes lead to Chinese words; any other code, the empty one included, gets
  // English.
  if (LanguageCode == u"BIG5") return AmountInChineseTraditional(Amount);
  if (LanguageCode == u"GB") return AmountInChineseSimplified(Amount);
  return AmountInEnglishWords(Amount);
}

// Members are initialised in the order of the header, where kind_ comes last. The initialisers
// therefore look up DataOf(Kind) from the parameter, and the layout callback, which reads kind_
// through BuiltInLayout, must not run before construction is past this list.
TVoucherPrintDialog::TVoucherPrintDialog(TVoucherPrintKind Kind, QWidget* parent)
    : TDocumentPrintDialog(parent, {}, L1(DataOf(Kind).FormName)),
      dsHeader(&quHeader),
      dsItem(&taItem),
      dsClientLookup(&taClientLookup),
      ppHeader(L1(DataOf(Kind).HeaderPipe), &dsHeader),
      ppItem(L1(DataOf(Kind).LinePipe), &dsItem),
      ppParty(L1(DataOf(Kind).PartyPipe), &dsClientLookup),
      ppCompany(QStringLiteral("Company"), &dm->dsCompany),
      ppCurrency(QStringLiteral("Currency"), &dm->dsCurrency),
      ppJob(QStringLiteral("Job"), &dm->dsJob),
      Runner(ppReport1, *this, DataOf(Kind).RightCode, [this] { return BuiltInLayout(); }),
      kind_(Kind) {
  const TKindData& K = DataOf(Kind);
  const bool Payment = Kind != TVoucherPrintKind::TransferVoucher;
  // The three dialogs share one text resource; the form name picks the part that belongs to this
  // one.
  siLangRT1.SetTable(FamilyDialogTexts(QStringLiteral(":/reports/voucher_print.lang"), L1(K.FormName)));
  setFont(FormFont());
  // The report asks for its texts by key, such as "rlNo", and gets them from the dialog's own
  // table, so the printed captions and the form use the same language.
  ppReport1.TextLookup = [this](const QString& Key) { return siLangRT1.GetText(Key); };

  // Header: the range's documents in number order.
  BindToCompany(quHeader, K.HeaderName);
  // "between" includes both ends, and matches nothing when the lower bound is the greater one.
  // That is why PrintReport puts the bounds in order before it sets the parameters.
  quHeader.SetSQL({QStringLiteral("Select * from ") + L1(K.HeaderTable),
                   QStringLiteral("where ") + L1(K.NumberField) + QStringLiteral(" between :PrintFrom and :PrintTo"),
                   QStringLiteral("order by ") + L1(K.NumberField) + u';'});
  // Only the payment layout prints the amount in words, so a voucher's header query has no
  // calculated field.
  if (Payment) {
    quHeader.CreateField<TStringField>(QStringLiteral("BalanceWord"), fkCalculated, 200);
    quHeader.OnCalcFields = [this](TDataSet* D) { HeaderCalcFields(D); };
  }
  // Lines: the voucher's journal rows or the bills a payment settled.
  BindToCompany(taItem, K.LineName);
  taItem.SetTableName(L1(K.LineTable));
  // The index begins with the field the lines are linked by, so the rows of one document lie
  // together, and ItemNo keeps them in their order within it.
  taItem.SetIndexFieldNames(L1(K.LineIndex));
  taItem.SetMasterSource(&dsHeader);
  taItem.SetMasterFields(L1(K.LinkField));
  // Journal rows carry just the account code. The name is a calculated field filled from the chart
  // of accounts, whose index on AcCode serves the key search in ItemCalcFields.
  if (!Payment) {
    taItem.CreateField<TStringField>(QStringLiteral("AccountName"), fkCalculated, 60);
    taItem.OnCalcFields = [this](TDataSet* D) { ItemCalcFields(D); };
    BindToCompany(taAccount, "taAccount");
    taAccount.SetTableName(QStringLiteral("acchart"));
    taAccount.SetIndexFieldNames(QStringLiteral("AcCode"));
  } else {
    // Customers and vendors are both looked up in "client". The link on MCode keeps the table on
    // the party of the current payment.
    BindToCompany(taClientLookup, "taClientLookup");
    taClientLookup.SetTableName(QStringLiteral("client"));
    taClientLookup.SetIndexFieldNames(QStringLiteral("MCode"));
    taClientLookup.SetMasterSource(&dsHeader);
    taClientLookup.SetMasterFields(QStringLiteral("MCode"));
  }

  ppHeader.Name = QStringLiteral("pp") + L1(K.HeaderPipe);
  ppItem.Name = QStringLiteral("pp") + L1(K.LinePipe);
  // A voucher has no party, so its name here is merely "pp"; that pipeline is not added to the
  // report.
  ppParty.Name = QStringLiteral("pp") + L1(K.PartyPipe);
  ppCompany.Name = QStringLiteral("ppCompany");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  ppJob.Name = QStringLiteral("ppJob");
  // The letterhead, currency and job read the data module's tables as they
  // stand: the pipelines neither open nor close them.
  for (TReportPipeline* P : {&ppCompany, &ppCurrency, &ppJob}) P->OpenDataSource = false;
  ppCompany.CurrentRecordOnly = true;
  // The lines and the party follow the header through their tables.
  ppReport1.AddPipeline(&ppHeader);
  ppReport1.AddPipeline(&ppItem);
  ppReport1.AddPipeline(&ppCompany);
  // A voucher's layout uses no party, currency or job field, so these pipelines join the report
  // for payments alone.
  if (Payment) {
    ppCurrency.SetMaster(&ppHeader, QStringLiteral("CurCode"), QStringLiteral("CURCODE"));
    // The payment headers have no job code: this link finds nothing and
    // the job prints empty.
    ppJob.SetMaster(&ppHeader, QStringLiteral("JobCode"), QStringLiteral("MCode"));
    for (TReportPipeline* P : {&ppParty, &ppCurrency, &ppJob}) {
      // The job link finds no row, and a party or currency may be missing too; an empty lookup
      // must not keep the payment itself from printing.
      P->SkipWhenNoRecords = false;
      ppReport1.AddPipeline(P);
    }
  }

  auto* Outer = new QVBoxLayout(this);
  auto* Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel1"));
  auto* Grid = new QGridLayout(Panel);
  Outer->addWidget(Panel);
  // The labels are made without text. Their object names identify them when TranslateControls runs
  // at the end of the constructor.
  const auto Label = [Panel](const char* Name) {
    auto* L = new QLabel(Panel);
    L->setObjectName(L1(Name));
    return L;
  };
  lblFrom = Label("lblFrom");
  lblTo = Label("lblTo");
  wwDBLCFrom = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCFrom"));
  wwDBLCTo = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCTo"));
  Grid->addWidget(lblFrom, 0, 0);
  Grid->addWidget(wwDBLCFrom, 0, 1);
  Grid->addWidget(lblTo, 1, 0);
  Grid->addWidget(wwDBLCTo, 1, 1);
  if (Payment) {
    lblFormat = Label("lblFormat");
    CBFormat = new QComboBox(Panel);
    CBFormat->setObjectName(QStringLiteral("CBFormat"));
    // Three empty items, so that the index is valid at once and matches Bases; FormatTexts fills
    // in rlFormat0 to rlFormat2 below.
    for (int I = 0; I < 3; ++I) CBFormat->addItem(QString());
    Grid->addWidget(lblFormat, 2, 0);
    Grid->addWidget(CBFormat, 2, 1);
  }
  for (TDBLookupCombo* C : {wwDBLCFrom, wwDBLCTo}) {
    C->Style = csDropDown;  // a bound need not be a number in use
    // The lists show the data module's own table, the one the entry window works on, and not the
    // range query. HeaderTable is virtual, but a call from this constructor reaches the version of
    // this class.
    C->SetLookupDataSet(&HeaderTable());
    C->SetLookupField(L1(K.NumberField));
  }

  AddButtons(*Outer);

  if (CBFormat != nullptr) {
    const auto FormatTexts = [this] {
      for (int I = 0; I < 3; ++I) CBFormat->setItemText(I, siLangRT1.GetText(QStringLiteral("rlFormat%1").arg(I)));
    };
    FormatTexts();
    // The handler holds its own copy of FormatTexts, since the local one ends with the
    // constructor. A change of language also drops the chosen format and goes back to the first.
    siLangRT1.OnChangeLanguage = [this, FormatTexts](TsiCustomLang*) {
      FormatTexts();
      CBFormat->setCurrentIndex(0);
    };
  }

  // The preferences must be open before the default format is read from them below. The flag
  // leaves a table that was already open to whoever opened it.
  if (!dm->taDefault.Active()) {
    dm->taDefault.Open();
    openedDefault_ = true;
  }
  if (CBFormat != nullptr) CBFormat->setCurrentIndex(DefaultFormatIndex());
  if (Kind == TVoucherPrintKind::TransferVoucher) {
    // The voucher dialog fixes its range once: the window's voucher, or
    // every voucher when no window has the table open.
    TVODTable& T = HeaderTable();
    // Must be read before Open, as it records whether the table was closed when the dialog was
    // made; it also decides the range below.
    CloseTable = !T.Active();
    if (CloseTable) {
      T.Open();
      if (!dm->taCompany.Active()) {
        dm->taCompany.Open();
        openedCompany_ = true;
      }
    }
    QString From, To;
    if (!T.IsEmpty()) {
      // First and Last give the lowest and highest number as long as the table stands in number
      // order. With TV000001 to TV000009 stored, those two become the bounds. An empty table
      // leaves both bounds empty.
      if (CloseTable) {
        T.First();
        From = T.FieldByName(QStringLiteral("JNLNO"))->AsString();
        T.Last();
        To = T.FieldByName(QStringLiteral("JNLNO"))->AsString();
        T.First();
      } else {
        // The table belongs to an open window, so its current record is read without moving the
        // cursor.
        From = To = T.FieldByName(QStringLiteral("JNLNO"))->AsString();
      }
    }
    wwDBLCFrom->SetValue(From);
    wwDBLCTo->SetValue(To);
  }
  setWindowTitle(siLangRT1.GetText(L1(K.FormName) + QStringLiteral(".Caption")));
  TranslateControls();
}

// The report is declared before the pipelines and so is destroyed after them; they are taken out
// first so that it is not left with pointers to dead objects. The tables are closed only if this
// dialog opened them and they are still open.
TVoucherPrintDialog::~TVoucherPrintDialog() {
  for (TReportPipeline* P : {&ppHeader, &ppItem, &ppParty, &ppCompany, &ppCurrency, &ppJob})
    ppReport1.RemovePipeline(P);
  if (openedCompany_ && dm->taCompany.Active()) dm->taCompany.Close();
  if (openedDefault_ && dm->taDefault.Active()) dm->taDefault.Close();
}

// The data module's table for the kind, as opposed to the range query quHeader. The vendor case
// leaves the switch so that the function returns on every path.
TVODTable& TVoucherPrintDialog::HeaderTable() {
  switch (kind_) {
    case TVoucherPrintKind::TransferVoucher:
      return dmKLD->taTV;
    case TVoucherPrintKind::ClientPayment:
      return dmKLD->taCP;
    case TVoucherPrintKind::VendorPayment:
      break;
  }
  return dmKLD->taVP;
}

QString TVoucherPrintDialog::NumberField() const { return L1(DataOf(kind_).NumberField); }

// Runs at each showing. A voucher dialog only takes the focus, because its range was set in the
// constructor; a payment dialog reads the current payment again, so one instance can be shown
// repeatedly while the window moves on.
void TVoucherPrintDialog::FormShow() {
  BitBtnPreview->setFocus();
  if (kind_ == TVoucherPrintKind::TransferVoucher) return;
  // The payment dialogs start on the window's payment at every showing.
  TVODTable& T = HeaderTable();
  // The table may be closed here, for instance after an earlier close of this dialog. CloseTable
  // notes that it was opened on the dialog's behalf.
  if (!T.Active()) {
    T.Open();
    CloseTable = true;
  }
  if (!dm->taDefault.Active()) {
    dm->taDefault.Open();
    openedDefault_ = true;
  }
  const QString No = T.IsEmpty() ? QString() : T.FieldByName(NumberField())->AsString();
  wwDBLCFrom->SetValue(No);
  wwDBLCTo->SetValue(No);
  // The vendor voucher takes the preferences' format again at every
  // showing; the receipt keeps the one chosen since it was made.
  if (kind_ == TVoucherPrintKind::VendorPayment) CBFormat->setCurrentIndex(DefaultFormatIndex());
}

// Undoes what showing and printing opened. openedCompany_ is cleared so that a later close does
// not shut a table that someone else has opened since. The preferences stay open until the
// destructor, because openedDefault_ is not handled here.
void TVoucherPrintDialog::FormClose() {
  CloseHeaderTable();
  if (openedCompany_) {
    if (dm->taCompany.Active()) dm->taCompany.Close();
    openedCompany_ = false;
  }
  if (quHeader.Active()) quHeader.Close();
  if (taItem.Active()) taItem.Close();
  if (taClientLookup.Active()) taClientLookup.Close();
  if (taAccount.Active()) taAccount.Close();
}

void TVoucherPrintDialog::LoadFormat() {
  // A voucher has no format box and uses index 0; its three Bases are the same name anyway.
  const int Format = CBFormat != nullptr ? CBFormat->currentIndex() : 0;
  // The voucher keeps its A5 landscape paper; the payments take the
  // preferences' as the other document layouts.
  Runner.LoadFormat(TLayoutChoice{VoucherLayoutBase(kind_, Format), kind_ != TVoucherPrintKind::TransferVoucher});
}

bool TVoucherPrintDialog::ShowPrintDialog() {
  // Read afresh at each print: the preference may have been changed since
  // the dialog opened, in the preferences window or by another user.
  return ShowPrintDialogPreference();
}

// Settles the bounds, loads the layout, opens the tables and then outputs. The order differs by
// kind: a voucher run first checks that the range holds something and stops with a message if not,
// while a payment run goes on with an empty query.
void TVoucherPrintDialog::PrintReport(TReportSender Sender) {
  const bool Voucher = kind_ == TVoucherPrintKind::TransferVoucher;
  PrintFrom = wwDBLCFrom->text();
  PrintTo = wwDBLCTo->text();
  // An empty To means no upper limit: 20 or 15 letters z, which sort after numbers such as
  // TV000009. An empty From needs no such help, as the empty text sorts before any other.
  if (PrintTo.isEmpty()) PrintTo = OpenUpperBound(Voucher ? 20 : 15);
  // By character code, whatever the locale; the raw texts are exchanged.
  if (PrintFrom.toStdU16String() > PrintTo.toStdU16String()) {
    // TV000005 to TV000002 becomes TV000002 to TV000005. Because the raw texts are used, a From of
    // "~" with an empty To, which sorts after the z's, becomes an empty From and a To of "~".
    PrintFrom = wwDBLCTo->text();
    PrintTo = wwDBLCFrom->text();
  }
  if (!Voucher) LoadFormat();
  if (!dm->taCompany.Active()) {
    dm->taCompany.Open();
    openedCompany_ = true;
  }
  if (!Voucher)
    for (TVODTable* T : {&dm->taCurrency, &dm->taJob})
      if (!T->Active()) T->Open();
  // Closed first so that the query runs again with the new bounds instead of keeping the rows of
  // the last print.
  if (quHeader.Active()) quHeader.Close();
  quHeader.ParamByName(QStringLiteral("PrintFrom"))->SetAsString(PrintFrom);
  quHeader.ParamByName(QStringLiteral("PrintTo"))->SetAsString(PrintTo);
  quHeader.Open();
  if (Voucher) {
    if (quHeader.IsEmpty()) {
      siLangRT1.MessageDlg(QStringLiteral("NoData"), mtInformation, {mbOK});
      // Closing leaves quHeader inactive, which tells a caller that nothing was printed.
      quHeader.Close();
      return;
    }
    // Must be open before output: ItemCalcFields leaves the account names blank while this table
    // is closed.
    if (!taAccount.Active()) taAccount.Open();
    LoadFormat();
  } else {
    CaseSensitiveFirstLink(ppCurrency);
    CaseSensitiveFirstLink(ppJob);
  }
  Runner.Output(Sender, ShowPrintDialog());
}

// LanguageCode is read when the row is calculated, so the words follow the language in force at
// printing and not the one in which the dialog was made.
void TVoucherPrintDialog::HeaderCalcFields(TDataSet* D) {
  D->FieldByName(QStringLiteral("BalanceWord"))->SetAsString(AmountInWordsFor(LanguageCode, Num(D, "ForTotalPaid")));
}

// Looks up the account name for each journal row. A code missing from the chart gives a blank
// name, and the row still prints with its code and amounts.
void TVoucherPrintDialog::ItemCalcFields(TDataSet* D) {
  QString Name;
  const QString Code = D->FieldByName(QStringLiteral("AcCode"))->AsString();
  if (taAccount.Active() && taAccount.FindKey({Variant(Code.toStdU16String())}))
    Name = taAccount.FieldByName(QStringLiteral("EName"))->AsString();
  D->FieldByName(QStringLiteral("AccountName"))->SetAsString(Name);
}

// Builds the same layout choice as LoadFormat, so the designer opens the layout that the next
// print with this format would use.
bool TVoucherPrintDialog::ModifyVoucherFormat1Click() {
  const int Format = CBFormat != nullptr ? CBFormat->currentIndex() : 0;
  return Runner.ModifyFormat(TLayoutChoice{VoucherLayoutBase(kind_, Format), kind_ != TVoucherPrintKind::TransferVoucher});
}

// The built-in layouts: the voucher on A5 landscape with its journal rows
// in a sub-report; a payment on A4, one page per payment with its bills.
std::unique_ptr<TReportLayout> TVoucherPrintDialog::BuiltInLayout() {
  const TKindData& K = DataOf(kind_);
  const bool Voucher = kind_ == TVoucherPrintKind::TransferVoucher;
  auto L = std::make_unique<TReportLayout>();
  TPageSetup& P = L->Page;
  // The printable width in millimetres: 210 less two margins of 6.35 is 197.3, taken as 197, and
  // 210 less two margins of 1 is 208. Columns and rules are measured from it, so margins and W
  // must change together.
  const double W = Voucher ? 197 : 208;
  if (Voucher) {
    P.SetCustomPaper(210, 148);
    P.MarginLeft = P.MarginRight = P.MarginTop = P.MarginBottom = 6.35;
  } else {
    P.SetCustomPaper(210, 297);
    P.MarginLeft = P.MarginRight = 1;
    P.MarginTop = 5;
    P.MarginBottom = 0;
  }
  TReportSection& B = L->Body();
  const QString H = L1(K.HeaderPipe), I = L1(K.LinePipe), No = L1(K.NumberField);
  // The body steps through the documents; the lines are stepped through by the sub-report in the
  // detail band.
  B.DataPipeline = H;
  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupJnlNo"), No);
  // Each document number starts a new page, and the page count starts again with it, so two
  // payments of one page each are both numbered 1.
  G.NewPage = true;
  G.ResetPageNo = true;
  TReportBand& GH = G.Header();
  const QString Co = QStringLiteral("Company");
  auto* Name = Field(GH, QStringLiteral("ppDBTextCompany"), Co, QStringLiteral("ENAME"), 0, 0, W, {}, TTextAlign::Center);
  Name->Font = Font(12, true);
  Name->Height = 6;
  Field(GH, QStringLiteral("ppDBTextAddress"), Co, QStringLiteral("EADD"), 0, 6, W, {}, TTextAlign::Center);
  auto* Title = Caption(GH, QStringLiteral("ppLabelTitle"), L1(K.FormName) + QStringLiteral(".Caption"), 0, 11, W,
                        TTextAlign::Center);
  Title->Font = Font(11, true);
  Title->Height = 5.5;
  // Y is the running height in the header band. A voucher goes 18, 22.5, 28.5 for the rule and
  // 29.5 for the column heads; a payment has one more row and ends at 33 and 34.
  double Y = 18;
  Caption(GH, QStringLiteral("ppLabelNo"), QStringLiteral("rlNo"), 0, Y, 25);
  Field(GH, QStringLiteral("ppDBTextJnlNo"), H, No, 26, Y, 50);
  Caption(GH, QStringLiteral("ppLabelDate"), QStringLiteral("rlDate"), W / 2, Y, 25);
  Field(GH, QStringLiteral("ppDBTextJnlDate"), H, Voucher ? QStringLiteral("JNLDATE") : QStringLiteral("JnlDate"),
        W / 2 + 26, Y, 40, QStringLiteral("yyyy-mm-dd"));
  Y += 4.5;
  Caption(GH, QStringLiteral("ppLabelRefNo"), QStringLiteral("rlRefNo"), 0, Y, 25);
  Field(GH, QStringLiteral("ppDBTextRefNo"), H, Voucher ? QStringLiteral("REFNO") : QStringLiteral("RefNo"), 26, Y, 50);
  if (!Voucher) {
    Caption(GH, QStringLiteral("ppLabelParty"), kind_ == TVoucherPrintKind::ClientPayment ? QStringLiteral("rlCustomer")
                                                                                          : QStringLiteral("rlVendor"),
            W / 2, Y, 25);
    Field(GH, QStringLiteral("ppDBTextMCode"), H, QStringLiteral("MCode"), W / 2 + 26, Y, 25);
    // The name comes from the party pipeline, while the code beside it comes from the payment
    // itself, so the code prints even if the party is not found.
    Field(GH, QStringLiteral("ppDBTextPartyName"), L1(K.PartyPipe), QStringLiteral("ENAME"), W / 2 + 52, Y, 50);
    Y += 4.5;
    Caption(GH, QStringLiteral("ppLabelCurrency"), QStringLiteral("rlCurrency"), 0, Y, 25);
    Field(GH, QStringLiteral("ppDBTextCurCode"), H, QStringLiteral("CurCode"), 26, Y, 12);
    Field(GH, QStringLiteral("ppDBTextCurName"), QStringLiteral("Currency"), QStringLiteral("EName"), 39, Y, 40);
    Caption(GH, QStringLiteral("ppLabelChequeNo"), QStringLiteral("rlChequeNo"), W / 2, Y, 25);
    Field(GH, QStringLiteral("ppDBTextChequeNo"), H, QStringLiteral("ChequeNo"), W / 2 + 26, Y, 50);
  }
  Y += 6;
  Rule(GH, QStringLiteral("ppLineHead"), 0, Y, W);
  Y += 1;
  // Heads here and cells in the sub-report are made from the same LineCols and W, which keeps each
  // heading over its column.
  for (const TCol& C : LineCols(Voucher, K.LinePipe, W)) Heads(GH, {C}, Y);
  GH.Height = Y + 5;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  if (Voucher) {
    // One voucher a record; its rows in a sub-report.
    auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReportItems"), 0, 0, W, 4.5);
    TReportSection& S = Sub->Report();
    S.DataPipeline = I;
    TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBandItems"));
    SD.Height = 4.5;
    for (const TCol& C : LineCols(true, K.LinePipe, W)) Cells(SD, {C}, 0);
    // Slightly more than the 4.5 of the sub-report it holds.
    D.Height = 5;
  } else {
    // Built like the voucher's sub-report, with the columns of the bills.
    auto* Sub = Put<TReportSubReport>(D, QStringLiteral("ppSubReportItems"), 0, 0, W, 4.5);
    TReportSection& S = Sub->Report();
    S.DataPipeline = I;
    TReportBand& SD = S.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBandItems"));
    SD.Height = 4.5;
    for (const TCol& C : LineCols(false, K.LinePipe, W)) Cells(SD, {C}, 0);
    D.Height = 5;
  }

  // The totals are fields of the document's header record and are not added up from the printed
  // lines.
  TReportBand& GF = G.Footer();
  Rule(GF, QStringLiteral("ppLineFoot"), 0, 0, W);
  if (Voucher) {
    Caption(GF, QStringLiteral("ppLabelTotal"), QStringLiteral("rlTotal"), 31, 1, 40);
    // Uses the offsets and widths of the Dr and Cr columns in LineCols, so the totals stand under
    // them.
    Amount(GF, QStringLiteral("ppDBTextTotalDr"), H, QStringLiteral("TOTALDR"), W - 70, 1, 34);
    Amount(GF, QStringLiteral("ppDBTextTotalCr"), H, QStringLiteral("TOTALCR"), W - 35, 1, 34);
    Caption(GF, QStringLiteral("ppLabelRemark"), QStringLiteral("rlRemark"), 0, 6, 25);
    Field(GF, QStringLiteral("ppDBTextRemark"), H, QStringLiteral("REMARK"), 26, 6, W - 26);
    GF.Height = 12;
  } else {
    Caption(GF, QStringLiteral("ppLabelTotalPaid"), QStringLiteral("rlTotalPaid"), 100, 1, 35);
    Amount(GF, QStringLiteral("ppDBTextForTotalPaid"), H, QStringLiteral("ForTotalPaid"), W - 36, 1, 35);
    // Filled by HeaderCalcFields; the field exists only in the payment queries.
    Field(GF, QStringLiteral("ppDBTextBalanceWord"), H, QStringLiteral("BalanceWord"), 0, 6, W);
    Caption(GF, QStringLiteral("ppLabelRemark"), QStringLiteral("rlRemark"), 0, 11, 25);
    Field(GF, QStringLiteral("ppDBTextRemark1"), H, QStringLiteral("Remark1"), 26, 11, W - 26);
    Field(GF, QStringLiteral("ppDBTextRemark2"), H, QStringLiteral("Remark2"), 26, 15.5, W - 26);
    GF.Height = 21;
  }
  TReportBand& PF = B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  PF.Height = 5;
  // The caption ends at W - 21, just before the number, which fills the last 20 up to the right
  // edge.
  Caption(PF, QStringLiteral("ppLabelPage"), QStringLiteral("rlPage"), W - 35, 0.5, 14);
  auto* Page = Put<TReportSystemVariable>(PF, QStringLiteral("ppSystemVariablePage"), W - 20, 0.5, 20);
  Page->VarType = vtPageNo;
  return L;
}

// The three classes differ only in the kind they pass on; having one class each lets the entry
// windows find them by class name.
TdlgTVVoucher::TdlgTVVoucher(QWidget* parent) : TVoucherPrintDialog(TVoucherPrintKind::TransferVoucher, parent) {}
TDlgClientPay::TDlgClientPay(QWidget* parent) : TVoucherPrintDialog(TVoucherPrintKind::ClientPayment, parent) {}
TDlgVendorPay::TDlgVendorPay(QWidget* parent) : TVoucherPrintDialog(TVoucherPrintKind::VendorPayment, parent) {}
