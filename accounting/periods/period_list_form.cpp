/*
 * Shows the financial year's periods in a grid and leads to the window that adjusts the year. The
 * grid works directly on dm->taPeriod, which is shared: FormShow opens it if needed and makes its
 * date fields read-only, and FormClose puts both back. An edited row is posted before the window
 * closes and before the year is adjusted.
 */
#include "accounting/periods/period_list_form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/accounting_texts.h"
#include "accounting/periods/extend_period.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form_font.h"

namespace {
constexpr double kPeriodFunction = 28300;
}

TfmPeriod::TfmPeriod(QWidget* parent) : TForm(parent, AccountingTextTable("period"), QStringLiteral("fmPeriod")) {
  setFont(FormFont());
  resize(420, 360);
  auto* Outer = new QVBoxLayout(this);
  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetKeyOptions(TGridKeyOptions{gkEnterToNextColumn});
  dsPeriod.Name = QStringLiteral("dsPeriod");
  dsPeriod.SetDataSet(&dm->taPeriod);
  wwDBGrid1->SetDataSource(&dsPeriod);
  Outer->addWidget(wwDBGrid1, 1);
  auto* Buttons = new QHBoxLayout;
  BitBtnAdjust = new QPushButton(this);
  BitBtnAdjust->setObjectName(QStringLiteral("BitBtnAdjust"));
  BitBtnAdjust->setAutoDefault(false);
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  BitBtnClose->setAutoDefault(false);
  Buttons->addWidget(BitBtnAdjust);
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtnClose);
  Outer->addLayout(Buttons);

  Connect(BitBtnAdjust, &QPushButton::clicked, [this] { BitBtnAdjustClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };
  TranslateControls();
  // The grid has no columns until this runs, so it is called once by hand as well as on each
  // language change.
  siLangRT1ChangeLanguage();
}

// dsPeriod is a member and is destroyed before the base class deletes the child grid, so the grid
// must let go of it first. The table belongs to dm and must not keep a link to this window's
// source.
TfmPeriod::~TfmPeriod() {
  siLangRT1.OnChangeLanguage = nullptr;
  wwDBGrid1->SetDataSource(nullptr);
  dsPeriod.SetDataSet(nullptr);
}

void TfmPeriod::siLangRT1ChangeLanguage() {
  const auto Title = [this](const char* Key) { return siLangRT1.GetText(QString::fromLatin1(Key)); };
  wwDBGrid1->SetColumns({{QStringLiteral("Period"), 8, Title("ColPeriod")},
                         {QStringLiteral("StartDate"), 12, Title("ColStartDate")},
                         {QStringLiteral("EndDate"), 12, Title("ColEndDate")},
                         {QStringLiteral("Close"), 5, Title("ColClose"), true}});
}

void TfmPeriod::FormShow() {
  TVODTable& Periods = dm->taPeriod;
  // Remembered so that FormClose closes the table only if it was opened here.
  CloseTable = !Periods.Active();
  if (CloseTable) Periods.Open();
  // Only the lock is the user's to change; the dates belong to the year.
  for (const char* Name : {"Period", "StartDate", "EndDate"})
    Periods.FieldByName(QString::fromLatin1(Name))->SetReadOnly(true);
  Periods.First();
}

void TfmPeriod::PostPending() {
  TVODTable& Periods = dm->taPeriod;
  if (Periods.Active() && (Periods.State() == dsEdit || Periods.State() == dsInsert)) Periods.Post();
}

bool TfmPeriod::FormCloseQuery() {
  PostPending();
  return true;
}

void TfmPeriod::FormClose() {
  TVODTable& Periods = dm->taPeriod;
  if (!Periods.Active()) return;
  // The fields belong to the shared table, so the read-only marks must come off before other code
  // uses it, even when it stays open.
  for (const char* Name : {"Period", "StartDate", "EndDate"})
    Periods.FieldByName(QString::fromLatin1(Name))->SetReadOnly(false);
  if (CloseTable) Periods.Close();
}

void TfmPeriod::BitBtnCloseClick() {
  PostPending();
  close();
}

void TfmPeriod::BitBtnAdjustClick() {
  if (!dm->CheckEdit(kPeriodFunction)) {
    dm->Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  const bool Alone = dm->CheckUser();
  // Called whatever CheckUser answered, so it comes before the test that may return.
  dm->RelocateUser();
  if (!Alone) return;
  if (siLangRT1.MessageDlg(QStringLiteral("ExtendPeriod"), mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  PostPending();
  ShowModalForm<TfmExtendPeriod>(this);
  // The rows on screen date from before the adjustment and are read again, provided the table is
  // still open.
  if (dm->taPeriod.Active()) dm->taPeriod.Refresh();
}
