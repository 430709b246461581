/*
 * Runs the first set-up of a financial year and registers the commands that open the accounting
 * period windows. The start date and the spin edit feed ShowEndDate, which keeps the computed end
 * in FEndDate and shows it as text. OK and closing the window both go through BitBtnOkClick, which
 * calls SetUpAccountingYear and sets FDone once that has succeeded; FDone is what lets
 * FormCloseQuery agree without doing the work again. PeriodCount is declared outside the class, so
 * the handlers store the spin value there before the set-up reads it.
 */
#include "accounting/periods/financial_year_setup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/periods/accounting_periods.h"
#include "accounting/accounting_texts.h"
#include "accounting/periods/period_list_form.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/main_form_base.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/form_font.h"

namespace {

// The bar shows how far a long run got; the window is painted as it goes.
void ShowProgress(QProgressBar* Bar, int Position, int Maximum) {
  // A maximum of 0 would give the range 0 to 0, which Qt draws as endlessly busy. Position 3 of 0
  // therefore becomes 1 of 1, and 12 of 10 becomes 10.
  Bar->setRange(0, std::max(Maximum, 1));
  Bar->setValue(std::min(Position, std::max(Maximum, 1)));
  Bar->repaint();
}

}  // namespace

TfmACStart::TfmACStart(QWidget* parent)
    : TForm(parent, AccountingTextTable("acstart"), QStringLiteral("fmACStart")) {
  setFont(FormFont());
  auto* Outer = new QVBoxLayout(this);
  auto* Grid = new QGridLayout;
  const auto MakeLabel = [this](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  Label1 = MakeLabel("Label1");
  SpinEditTotalPeriod = new TDBSpinEdit(this, QStringLiteral("SpinEditTotalPeriod"));
  SpinEditTotalPeriod->setDecimals(0);
  // No bounds of its own: a value of 0 or below is taken as 12.
  SpinEditTotalPeriod->SetLimits(-9999, 9999);
  Label2 = MakeLabel("Label2");
  wwDBDTStartDate = new TDBDateEdit(this, QStringLiteral("wwDBDTStartDate"));
  Label3 = MakeLabel("Label3");
  DBEditEndDate = new TDBEdit(this, QStringLiteral("DBEditEndDate"));
  // The end is derived, never typed: ShowEndDate writes the text, and the set-up is given the
  // start and the count instead.
  DBEditEndDate->setReadOnly(true);
  DBEditEndDate->setFocusPolicy(Qt::NoFocus);
  Grid->addWidget(Label1, 0, 0);
  Grid->addWidget(SpinEditTotalPeriod, 0, 1);
  Grid->addWidget(Label2, 1, 0);
  Grid->addWidget(wwDBDTStartDate, 1, 1);
  Grid->addWidget(Label3, 2, 0);
  Grid->addWidget(DBEditEndDate, 2, 1);
  Outer->addLayout(Grid);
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
  Buttons->addWidget(BitBtnOk);
  Outer->addLayout(Buttons);

  // FormCreate: the year starts on 1 January of this year.
  const DateParts Today_ = DecodeDate(Today());
  wwDBDTStartDate->SetDate(EncodeDate(Today_.Year, 1, 1));
  SpinEditTotalPeriod->SetValue(12);
  ShowEndDate();

  wwDBDTStartDate->OnCloseUp = [this](QWidget*, bool) { wwDBDTStartDateCloseUp(); };
  wwDBDTStartDate->OnExit = [this](QWidget*) { wwDBDTStartDateExit(); };
  SpinEditTotalPeriod->OnExit = [this](QWidget*) { SpinEditTotalPeriodExit(); };
  Connect(BitBtnOk, &QPushButton::clicked, [this] {
    // A refused start gives false and leaves the window open for another try.
    if (BitBtnOkClick()) accept();
  });
  TranslateControls();
}

TfmACStart::~TfmACStart() = default;

TDateTime TfmACStart::StartDate() const { return wwDBDTStartDate->Date().value_or(TDateTime{}); }

void TfmACStart::ShowEndDate() {
  FEndDate = YearEndOf(StartDate(), PeriodsOrDefault(PeriodCount));
  DBEditEndDate->setText(FormatDateTime(wwDBDTStartDate->DisplayFormat, FEndDate));
}

void TfmACStart::wwDBDTStartDateCloseUp() {
  PeriodCount = static_cast<int>(SpinEditTotalPeriod->Value());
  ShowEndDate();
}

void TfmACStart::wwDBDTStartDateExit() { ShowEndDate(); }

// The spin edit's limits let negative numbers in, so this is where they are caught: -3 becomes 12
// before PeriodCount and the end date are set from it.
void TfmACStart::SpinEditTotalPeriodExit() {
  if (SpinEditTotalPeriod->Value() <= 0) SpinEditTotalPeriod->SetValue(12);
  PeriodCount = static_cast<int>(SpinEditTotalPeriod->Value());
  ShowEndDate();
}

// False means that a run is already on or the start was refused with a message. A failing set-up
// does not return at all: its exception passes through to the caller.
bool TfmACStart::BitBtnOkClick() {
  if (FRunning) return false;
  if (!wwDBDTStartDate->Date() || !IsFirstOfMonth(StartDate())) {
    siLangRT1.MessageDlg(QStringLiteral("NotFirstDay"), mtWarning, {mbOK});
    return false;
  }
  // What the controls show is what is set up, whether or not their exit
  // handlers have run.
  SpinEditTotalPeriodExit();
  BitBtnOk->setEnabled(false);
  FRunning = true;
  // Undoes the running state on return and on an exception alike, so a failed set-up can be
  // started again from the same window.
  struct Restore {
    TfmACStart& W;
    ~Restore() {
      W.FRunning = false;
      W.BitBtnOk->setEnabled(true);
      W.ProgressBar1->setRange(0, 100);
      W.ProgressBar1->setValue(0);
    }
  } Guard{*this};
  TPeriodWork Work;
  Work.Progress = [this](int Position, int Maximum) { ShowProgress(ProgressBar1, Position, Maximum); };
  {
    TBusyCursor Busy;
    SetUpAccountingYear(*dm, StartDate(), PeriodCount, Work);
  }
  // Set only after the set-up has returned, and before the chart check, so that trouble in the
  // check cannot make a later close set the year up a second time.
  FDone = true;
  // The chart check: an empty chart is offered the default one.
  dm->CheckAcChart();
  return true;
}

bool TfmACStart::FormCloseQuery() {
  if (FDone) return true;
  // Closed any other way, the window runs its OK: a company is never left
  // without a financial year.
  bool Made = false;
  // Made stays false when the set-up throws, so the window refuses to close. The same happens on a
  // close during a run, because BitBtnOkClick then returns false at once.
  Guarded([&] { Made = BitBtnOkClick(); });
  return Made;
}

void RegisterAccountingPeriodCommands(TMainFormBase& Form) {
  Form.OnAccountingPeriodStart = [] {
    // The set-up window uses dm without testing it, so it is not opened while there is none.
    if (dm != nullptr) ShowModalForm<TfmACStart>();
  };
  CommandDispatcher().Register(QStringLiteral("AccountPeriod1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmPeriod>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallAccountingPeriodCommands(TCommandInstaller::kAccountingPeriods, RegisterAccountingPeriodCommands);
