/*
 * Lets the user move the company's financial year to another first day and number of periods. The
 * constructor fills the controls from the Company row; after that the end date is worked out from
 * the start date and PeriodCount, which is declared outside this class and takes its value from
 * the spin edit. OK checks the start, asks for confirmation, asks AdjustmentRefusal whether the
 * change may go ahead, and only then hands the work to AdjustAccountingYear. The data module dm
 * must exist before the window is built.
 */
#include "accounting/periods/extend_period.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/periods/accounting_periods.h"
#include "accounting/accounting_texts.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/form_font.h"

TfmExtendPeriod::TfmExtendPeriod(QWidget* parent)
    : TForm(parent, AccountingTextTable("extend_period"), QStringLiteral("fmExtendPeriod")) {
  setFont(FormFont());
  auto* Outer = new QVBoxLayout(this);
  LabelOldPeriod = new QLabel(this);
  LabelOldPeriod->setObjectName(QStringLiteral("LabelOldPeriod"));
  Outer->addWidget(LabelOldPeriod);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* Grid = new QGridLayout(GroupBox1);
  const auto MakeLabel = [this](const char* Name) {
    auto* L = new QLabel(GroupBox1);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  Label1 = MakeLabel("Label1");
  SpinEditTotalPeriod = new TDBSpinEdit(GroupBox1, QStringLiteral("SpinEditTotalPeriod"));
  SpinEditTotalPeriod->setDecimals(0);
  SpinEditTotalPeriod->SetLimits(1, 120);
  Label2 = MakeLabel("Label2");
  wwDBDTStartDate = new TDBDateEdit(GroupBox1, QStringLiteral("wwDBDTStartDate"));
  Label3 = MakeLabel("Label3");
  wwDBDTEndDate = new TDBDateEdit(GroupBox1, QStringLiteral("wwDBDTEndDate"));
  // Always computed from the start and the number of periods.
  wwDBDTEndDate->setEnabled(false);
  Grid->addWidget(Label1, 0, 0);
  Grid->addWidget(SpinEditTotalPeriod, 0, 1);
  Grid->addWidget(Label2, 1, 0);
  Grid->addWidget(wwDBDTStartDate, 1, 1);
  Grid->addWidget(Label3, 2, 0);
  Grid->addWidget(wwDBDTEndDate, 2, 1);
  Outer->addWidget(GroupBox1);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Outer->addWidget(ProgressBar1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  BitBtnOk = new QPushButton(this);
  BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
  BitBtnOk->setDefault(true);
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  // Otherwise Close would become the dialog's default button while it has the focus, and Enter
  // there would close the window instead of pressing OK.
  BitBtnClose->setAutoDefault(false);
  Buttons->addWidget(BitBtnOk);
  Buttons->addWidget(BitBtnClose);
  Outer->addLayout(Buttons);

  // FormCreate: the year as the company has it now.
  TVODQuery Year;
  Year.SetSessionName(dm->dbKRV.SessionName());
  Year.SetDatabaseName(dm->dbKRV.DatabaseName());
  Year.SetSQLText(QStringLiteral("Select STARTDATE, ENDDATE from Company"));
  Year.Open();
  // Used when Company has no row or a date is null: 1 January of the current year, and the end of
  // 12 periods from it. Each column falls back on its own.
  TDateTime Start = EncodeDate(DecodeDate(Today()).Year, 1, 1);
  TDateTime End = YearEndOf(Start, 12);
  if (!Year.IsEmpty()) {
    const TField* S = Year.FieldByName(QStringLiteral("STARTDATE"));
    const TField* E = Year.FieldByName(QStringLiteral("ENDDATE"));
    if (!S->IsNull()) Start = DateOf(S->AsDateTime());
    if (!E->IsNull()) End = DateOf(E->AsDateTime());
  }
  Year.Close();
  wwDBDTStartDate->SetDate(Start);
  wwDBDTEndDate->SetDate(End);
  SpinEditTotalPeriod->SetValue(PeriodsBetween(Start, End));
  const QString Format = wwDBDTStartDate->DisplayFormat;
  LabelOldPeriod->setText(FormatDateTime(Format, Start) + QStringLiteral(" - ") + FormatDateTime(Format, End));

  wwDBDTStartDate->OnCloseUp = [this](QWidget*, bool) { wwDBDTStartDateCloseUp(); };
  wwDBDTStartDate->OnExit = [this](QWidget*) { wwDBDTStartDateExit(); };
  SpinEditTotalPeriod->OnExit = [this](QWidget*) { SpinEditTotalPeriodExit(); };
  Connect(BitBtnOk, &QPushButton::clicked, [this] { BitBtnOkClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { close(); });
  TranslateControls();
}

TfmExtendPeriod::~TfmExtendPeriod() = default;

// An empty date edit gives the zero TDateTime, so a caller that needs a real date tests Date()
// first, as BitBtnOkClick does.
TDateTime TfmExtendPeriod::StartDate() const { return wwDBDTStartDate->Date().value_or(TDateTime{}); }

void TfmExtendPeriod::ShowEndDate() {
  wwDBDTEndDate->SetDate(YearEndOf(StartDate(), PeriodsOrDefault(PeriodCount)));
}

void TfmExtendPeriod::wwDBDTStartDateCloseUp() {
  PeriodCount = static_cast<int>(SpinEditTotalPeriod->Value());
  ShowEndDate();
}

void TfmExtendPeriod::wwDBDTStartDateExit() { ShowEndDate(); }

// A value of 0 or below becomes 12 before it is stored, so PeriodCount and the end date both
// follow the corrected number.
void TfmExtendPeriod::SpinEditTotalPeriodExit() {
  if (SpinEditTotalPeriod->Value() <= 0) SpinEditTotalPeriod->SetValue(12);
  PeriodCount = static_cast<int>(SpinEditTotalPeriod->Value());
  ShowEndDate();
}

void TfmExtendPeriod::EnableButtons(bool Enabled) {
  BitBtnOk->setEnabled(Enabled);
  BitBtnClose->setEnabled(Enabled);
}

void TfmExtendPeriod::BitBtnOkClick() {
  if (FRunning) return;
  if (!wwDBDTStartDate->Date() || !IsFirstOfMonth(StartDate())) {
    siLangRT1.MessageDlg(QStringLiteral("NotFirstDay"), mtWarning, {mbOK});
    return;
  }
  // The year asked for is the one the controls show.
  SpinEditTotalPeriodExit();
  const TDateTime Start = StartDate();
  const TDateTime End = YearEndOf(Start, PeriodsOrDefault(PeriodCount));
  const QString Format = wwDBDTStartDate->DisplayFormat;
  TMessageRequest Question;
  Question.Key = QStringLiteral("ChangePeriod");
  Question.Text = siLangRT1.GetText(QStringLiteral("ChangePeriod")) + QLatin1Char('\n') +
                  siLangRT1.GetText(QStringLiteral("NewPeriod")) + FormatDateTime(Format, Start) +
                  QStringLiteral(" - ") + FormatDateTime(Format, End);
  Question.Type = mtInformation;
  Question.Buttons = {mbYes, mbNo};
  Question.Language = siLangRT1.ActiveLanguage();
  if (MessageService().Show(Question) != mrYes) return;
  const QString Refusal = AdjustmentRefusal(*dm, Start, End);
  // Refusal is the key of the message to show, and empty means the year may be moved. Nothing has
  // been disabled or changed yet, so returning here needs no clean-up.
  if (!Refusal.isEmpty()) {
    siLangRT1.MessageDlg(Refusal, mtWarning, {mbOK});
    return;
  }
  EnableButtons(false);
  FRunning = true;
  // Its destructor runs on a normal return and when the adjustment throws, so the buttons come
  // back and the bar is emptied either way. On success that is after the final message is
  // answered.
  struct Restore {
    TfmExtendPeriod& W;
    ~Restore() {
      W.FRunning = false;
      W.EnableButtons(true);
      W.ProgressBar1->setRange(0, 100);
      W.ProgressBar1->setValue(0);
    }
  } Guard{*this};
  TPeriodWork Work;
  Work.Progress = [this](int Position, int Maximum) {
    // Qt shows a bar with the range 0 to 0 as endlessly busy, so the maximum is at least 1.
    // Position 7 of 5 is shown as 5.
    ProgressBar1->setRange(0, std::max(Maximum, 1));
    ProgressBar1->setValue(std::min(Position, std::max(Maximum, 1)));
    ProgressBar1->repaint();
  };
  {
    // The busy cursor ends with this block, before the completion message opens.
    TBusyCursor Busy;
    AdjustAccountingYear(*dm, Start, PeriodCount, Work);
  }
  // The year just made is the old one for the next adjustment. An exception above skips this,
  // leaving the former range on the label.
  const QString Old = FormatDateTime(Format, Start) + QStringLiteral(" - ") + FormatDateTime(Format, End);
  LabelOldPeriod->setText(Old);
  siLangRT1.MessageDlg(QStringLiteral("Completed"), mtInformation, {mbOK});
}
