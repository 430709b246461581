/*
 * Shows the cheque window and prints one cheque from what its controls hold at that moment. The
 * constructor opens the look-up tables that are not open yet, builds the controls and connects
 * them; showing the window loads the report layout. Leaving the amount writes the words, and
 * picking a client or a staff member writes the payee. Preview and Print both go through
 * PrintReport, which copies the controls into report labels found by name and then hands over to
 * the runner. Closing gives back only the tables this window opened.
 */
#include "accounting/cheque.h"

#include <QAction>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/accounting_texts.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/link_label.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form_font.h"
#include "printing/report_dialog.h"

QString ChequeAmountInWords(double Amount, const QString& Code) {
  // Any code other than these two, an empty one included, falls through to English words.
  if (Code == u"BIG5") return AmountInChineseTraditional(Amount);
  if (Code == u"GB") return AmountInChineseSimplified(Amount);
  return AmountInEnglishWords(Amount);
}

// 1234.5 becomes "1,234.50" and 0 becomes "0.00": the pattern always writes the units digit and
// both decimals.
QString ChequeAmountText(double Amount) { return QString::fromStdU16String(FormatFloat(u"#,0.00", Amount)); }

namespace {

// What the cheque prints where its bearer words stand when they are
// struck out.
constexpr const char* kBearerStrike = "XXXXXXXXX";

// Opens a table of the data module unless it is open; answers whether
// this window opened it.
bool Hold(TDataSet& Table) {
  // False tells the caller that the table was already open for someone else, so FormClose must
  // leave it open.
  if (Table.Active()) return false;
  Table.Open();
  return true;
}

}  // namespace

// Runner refers to ppReport1, which the class declares first and so constructs first; keep the two
// members in that order.
TfmCheque::TfmCheque(QWidget* parent)
    : TForm(parent, {}, QStringLiteral("fmCheque")),
      Runner(ppReport1, *this, 88000, [] { return BuiltInLayout(); }) {
  siLangRT1.SetTable(AccountingPrintTexts("cheque"));
  // FormCreate: the system font.
  QFont Font = FormFont();
  Tdm::SystemFont(Font);
  // Set before the controls are made, as the company label below derives its larger font from the
  // one it inherits here.
  setFont(Font);
  CloseClient = Hold(dm->taClient);
  CloseStaff = Hold(dm->taStaff);
  CloseCo = Hold(dm->taCompany);

  auto* Outer = new QVBoxLayout(this);
  const auto Label = [this](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  lblCompany = Label("lblCompany");
  lblCompany->setAlignment(Qt::AlignCenter);
  QFont Big = lblCompany->font();
  Big.setBold(true);
  // Relative to the system font: at 10 points the company name shows at 13.
  Big.setPointSizeF(Big.pointSizeF() * 1.3);
  lblCompany->setFont(Big);
  Outer->addWidget(lblCompany);

  auto* Grid = new QGridLayout;
  QLabel* DateCaption = Label("lblDate");
  wwDBDTDate = new TDBDateEdit(this, QStringLiteral("wwDBDTDate"));
  QLabel* PayCaption = Label("lblPay");
  edPayee = new QLineEdit(this);
  edPayee->setObjectName(QStringLiteral("edPayee"));
  fcLabelBearer = new TLinkLabel(this, QStringLiteral("fcLabelBearer"));
  QLabel* AmountCaption = Label("lblAmount");
  adEditAmount = new TDBCalcEdit(this, QStringLiteral("adEditAmount"));
  adEditAmount->setMaxLength(20);
  adEditAmount->SetDisplayFormat(MoneyFormat());
  adEditAmount->SetValue(0);
  QLabel* WordsCaption = Label("lblDollars");
  edAmountWord = new QLineEdit(this);
  edAmountWord->setObjectName(QStringLiteral("edAmountWord"));
  // Read-only, because the words are worked out from the amount when the user leaves that box.
  edAmountWord->setReadOnly(true);
  QLabel* ClientCaption = Label("lblClient");
  wwDBLCClientCode = new TDBLookupCombo(this, QStringLiteral("wwDBLCClientCode"));
  QLabel* StaffCaption = Label("lblStaff");
  wwDBLCSoldBy = new TDBLookupCombo(this, QStringLiteral("wwDBLCSoldBy"));
  // With a buddy set, the shortcut letter of a caption moves the focus to the control beside it.
  DateCaption->setBuddy(wwDBDTDate);
  PayCaption->setBuddy(edPayee);
  AmountCaption->setBuddy(adEditAmount);
  ClientCaption->setBuddy(wwDBLCClientCode);
  StaffCaption->setBuddy(wwDBLCSoldBy);
  Grid->addWidget(DateCaption, 0, 2);
  Grid->addWidget(wwDBDTDate, 0, 3);
  Grid->addWidget(PayCaption, 1, 0);
  Grid->addWidget(edPayee, 1, 1, 1, 2);
  Grid->addWidget(fcLabelBearer, 1, 3);
  Grid->addWidget(AmountCaption, 2, 2);
  Grid->addWidget(adEditAmount, 2, 3);
  Grid->addWidget(WordsCaption, 3, 0);
  Grid->addWidget(edAmountWord, 3, 1, 1, 3);
  Grid->addWidget(ClientCaption, 4, 0);
  Grid->addWidget(wwDBLCClientCode, 4, 1);
  Grid->addWidget(StaffCaption, 5, 0);
  Grid->addWidget(wwDBLCSoldBy, 5, 1);
  Grid->setColumnStretch(1, 1);
  Outer->addLayout(Grid);
  // Each call places its second control after its first, so the pairs must stay in this order to
  // form one chain from the date to the staff box.
  setTabOrder(wwDBDTDate, edPayee);
  setTabOrder(edPayee, adEditAmount);
  setTabOrder(adEditAmount, edAmountWord);
  setTabOrder(edAmountWord, wwDBLCClientCode);
  setTabOrder(wwDBLCClientCode, wwDBLCSoldBy);

  wwDBLCClientCode->SetLookupDataSet(&dm->taClient);
  wwDBLCClientCode->SetLookupField(QStringLiteral("MCODE"));
  wwDBLCSoldBy->SetLookupDataSet(&dm->taStaff);
  wwDBLCSoldBy->SetLookupField(QStringLiteral("STAFFCODE"));

  // Preview, Print, Exit and the pop-up menu; the cheque is not e-mailed.
  const TReportDialog::TPrintButtons Made = TReportDialog::AddPrintButtons(*this, *Outer);
  BitBtnPreview = Made.Preview;
  BitBtnPrint = Made.Print;
  BitBtnClose = Made.Cancel;
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  PopupMenu1 = Made.Popup;
  ModifyVoucherFormat1 = Made.ModifyFormat;
  // The shared helper makes an e-mail entry too. It is taken off the menu and then deleted, so
  // Made.EMail must not be used below this point.
  PopupMenu1->removeAction(Made.EMail);
  delete Made.EMail;

  Connect(BitBtnPreview, &QPushButton::clicked, [this] { BitBtnPreviewClick(); });
  Connect(BitBtnPrint, &QPushButton::clicked, [this] { BitBtnPrintClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { close(); });
  Connect(ModifyVoucherFormat1, &QAction::triggered, [this] { ModifyVoucherFormat1Click(); });
  Connect(fcLabelBearer, &TLinkLabel::Clicked, [this] { fcLabelBearerClick(); });
  // The words follow when the focus leaves the amount, not at each keystroke.
  adEditAmount->OnExit = [this](QWidget*) { adEditAmountExit(); };
  wwDBLCClientCode->OnCloseUp = [this](TDataSet*, TDataSet*, bool) { wwDBLCClientCodeCloseUp(); };
  wwDBLCSoldBy->OnCloseUp = [this](TDataSet*, TDataSet*, bool) { wwDBLCSoldByCloseUp(); };

  wwDBDTDate->SetDate(Today());
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };
  TranslateControls();
  // Called once by hand, after both look-ups exist, to give them their first columns; later calls
  // come from a change of language.
  siLangRT1ChangeLanguage();
}

TfmCheque::~TfmCheque() {
  // The handler captures this window, while siLangRT1 belongs to the base class and outlives this
  // part of the object, so it is detached first.
  siLangRT1.OnChangeLanguage = nullptr;
  // A window released without closing still gives its tables back.
  FormClose();
}

void TfmCheque::siLangRT1ChangeLanguage() {
  const auto T = [this](const char* Key) { return siLangRT1.GetText(QString::fromLatin1(Key)); };
  // The columns are set as a whole, widths included, since their titles are part of the same list
  // and change with the language.
  wwDBLCClientCode->SetDisplayColumns(
      {{QStringLiteral("MCODE"), 10, T("ColCode")}, {QStringLiteral("EName"), 30, T("ColClientName")}});
  wwDBLCSoldBy->SetDisplayColumns({{QStringLiteral("STAFFCODE"), 10, T("ColStaffCode")},
                                   {QStringLiteral("EName"), 20, T("ColEName")},
                                   {QStringLiteral("CName"), 12, T("ColCName")}});
}

void TfmCheque::FormShow() {
  // With the company table closed or empty, the label is left as it is.
  if (dm->taCompany.Active() && !dm->taCompany.IsEmpty())
    lblCompany->setText(dm->taCompany.FieldByName(QStringLiteral("ENAME"))->AsString());
  // The layout of the interface language when there is a file of it,
  // otherwise the one built in.
  Runner.LoadFormat(TLayoutChoice{QStringLiteral("Cheque"), false});
}

void TfmCheque::FormClose() {
  if (CloseClient) dm->taClient.Close();
  if (CloseStaff) dm->taStaff.Close();
  if (CloseCo) dm->taCompany.Close();
  // Clearing the flags makes a second call harmless: the destructor calls this again after a
  // normal close, and must not close a table that someone else has opened since.
  CloseClient = CloseStaff = CloseCo = false;
}

bool TfmCheque::FormKeyDown(QKeyEvent* Key) {
  // Only a plain F8 opens the layout for changing; with Shift, Ctrl or Alt held the key is left
  // unhandled.
  if (Key->modifiers() == Qt::NoModifier && Key->key() == Qt::Key_F8) {
    ModifyVoucherFormat1Click();
    return true;
  }
  return false;
}

void TfmCheque::adEditAmountExit() {
  const double Amount = adEditAmount->Value();
  // Zero or less leaves the words as they are.
  if (Amount > 0) edAmountWord->setText(ChequeAmountInWords(Amount, LanguageCode));
}

void TfmCheque::wwDBLCClientCodeCloseUp() {
  // With no client there is no current record to take a name from, so the payee keeps what was
  // typed.
  if (dm->taClient.IsEmpty()) return;
  edPayee->setText(dm->taClient.FieldByName(QStringLiteral("EName"))->AsString());
  // The payee comes from one source at a time, so picking a client empties the staff box;
  // wwDBLCSoldByCloseUp does the reverse.
  wwDBLCSoldBy->SetValue(QString());
}

void TfmCheque::wwDBLCSoldByCloseUp() {
  if (dm->taStaff.IsEmpty()) return;
  // Only "English" takes EName; under every other language code the payee is the staff member's
  // CName.
  const char* Name = LanguageCode == u"English" ? "EName" : "CName";
  edPayee->setText(dm->taStaff.FieldByName(QString::fromLatin1(Name))->AsString());
  wwDBLCClientCode->SetValue(QString());
}

// The label's font is the only record of this choice, so what the user sees struck out and what is
// printed cannot differ.
bool TfmCheque::BearerStruckOut() const { return fcLabelBearer->font().strikeOut(); }

void TfmCheque::fcLabelBearerClick() {
  QFont F = fcLabelBearer->font();
  F.setStrikeOut(!F.strikeOut());
  fcLabelBearer->setFont(F);
}

void TfmCheque::FillLabels() {
  const auto Set = [this](const char* Name, const QString& Text) {
    // A layout loaded from a file may lack one of these labels; it is then skipped and the others
    // are still filled.
    if (auto* L = ppReport1.Find<TReportLabel>(QString::fromLatin1(Name))) {
      L->Caption = Text;
      // The key goes together with the old caption, so the label carries nothing but the window's
      // own text.
      L->CaptionKey.clear();
    }
  };
  const std::optional<TDateTime> When = wwDBDTDate->Date();
  // An empty date box prints an empty date, not today's.
  Set("ppLabelDate", When ? ShortDateText(*When) : QString());
  Set("ppLabelName", edPayee->text());
  Set("ppLabelAmountWord", edAmountWord->text());
  Set("ppLabelAmount", ChequeAmountText(adEditAmount->Value()));
  // Not struck out, the label prints nothing; struck out, it prints the row of X.
  Set("ppLabelBearer", BearerStruckOut() ? QString::fromLatin1(kBearerStrike) : QString());
}

void TfmCheque::PrintReport(TReportSender Sender) {
  dm->InitRpt(ppReport1, *this);
  // Filled anew for each output and before Runner.Output, so a change made after a preview is in
  // the next print.
  FillLabels();
  Runner.Output(Sender, ShowPrintDialogPreference());
}

// The layout name must match the one FormShow loads, or changes would go to a layout this window
// does not use.
void TfmCheque::ModifyVoucherFormat1Click() { Runner.ModifyFormat(TLayoutChoice{QStringLiteral("Cheque"), false}); }

// Static and free of window state, as the runner's callback captures nothing; each call builds a
// new layout that the caller owns.
std::unique_ptr<TReportLayout> TfmCheque::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetCustomPaper(172, 89);
  // The margins leave 172 - 2 x 6.35 = 159.3 across and 76.3 down. The three bands take 3.7 + 59.0
  // + 2.9 = 65.6 of the height.
  L->Page.MarginLeft = L->Page.MarginRight = L->Page.MarginTop = L->Page.MarginBottom = 6.35;
  TReportSection& B = L->Body();
  // The cheque has no data rows, only labels filled by the window, so the page has to come out
  // without any.
  B.NoDataBehavior = ndBlankReport;
  B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1")).Height = 3.7;
  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 59.0;
  B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1")).Height = 2.9;
  struct TPlace {
    const char* Name;
    double Left, Top, Width, Size;
  };
  // FillLabels looks these names up as text. A name changed in one place only makes that label
  // print empty, with no error.
  const TPlace Places[] = {
      {"ppLabelDate", 128.1, 5.0, 31, 12},      {"ppLabelName", 9.0, 20.1, 110, 12},
      {"ppLabelBearer", 123.0, 22.5, 36, 14},   {"ppLabelAmount", 129.6, 28.0, 29, 12},
      {"ppLabelAmountWord", 21.7, 29.1, 105, 12},
  };
  for (const TPlace& P : Places) {
    auto* Label = D.Add<TReportLabel>(QString::fromLatin1(P.Name));
    Label->Left = P.Left;
    Label->Top = P.Top;
    Label->Width = P.Width;
    // Half the font size: 6 for the labels of size 12 and 7 for the bearer label of size 14.
    Label->Height = P.Size * 0.5;
    Label->Font.Name = QStringLiteral("Arial");
    Label->Font.Size = P.Size;
    // Written out, an amount is longer than one line of its box (and
    // would run over the figure and off the cheque): it wraps onto up to
    // three lines, which the band has room for.
    if (Label->Name == QLatin1String("ppLabelAmountWord")) {
      Label->WordWrap = true;
      // Three lines of 6. From its top at 29.1 the box ends at 47.1, inside the detail band's
      // 59.0.
      Label->Height = 18;
    }
  }
  return L;
}

void RegisterChequeCommand() {
  // Every use of the command makes a new window, so nothing typed for one cheque carries over to
  // the next.
  CommandDispatcher().Register(QStringLiteral("IssueCheque1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmCheque>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallChequeCommand(TCommandInstaller::kBank, RegisterChequeCommand);
