// The main window's side of company control: showing the company window
// at activation, taking over a company once it is opened and logged on
// to, and letting go of the company and the catalog when the program ends.

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "shell/logon_form.h"
#include "platform/data/fields.h"
#include "platform/ui/guard.h"

bool BackOfficePresent(const QString& ProgramFolder) {
  QString Folder = ProgramFolder;
  if (!Folder.isEmpty() && !Folder.endsWith(u'/')) Folder += u'/';
  return QFileInfo::exists(Folder + QStringLiteral("krv"));
}

void TMainForm::ShowCompanyControl() {
  // Closing the modal window activates this one again while it is still
  // on the way out; that activation is part of this one.
  if (fmMCOM == nullptr || companyControlUp_) return;
  companyControlUp_ = true;
  struct Down {
    bool& Flag;
    ~Down() { Flag = false; }
  } Reset{companyControlUp_};
  PanelMain->hide();
  if (fmMCOM->Mode != QStringLiteral("S")) fmMCOM->ShowModal();
  fmMCOM->Mode = QStringLiteral("S");
  if (!isActiveWindow()) activateWindow();
}

void TMainForm::SetDataPath() {
  if (dm == nullptr) return;
  Tdm& D = *dm;
  if (D.taCompany.Active())
    D.taCompany.Refresh();
  else
    D.taCompany.Open();
  const int Periods = D.ExecSQL(D.dbKRV, QStringLiteral("SELECT * FROM Period"));
  PeriodCount = Periods == 0 ? 12 : Periods;

  // The company is back: its commands, for the first-run steps too.
  companyLetGo_ = false;
  EnableCompanyCommands(true);

  // A new company has its record from its creation (the data version
  // lives there); it is new until its information is entered, which gives
  // it its name.
  D.taCompany.First();
  if (D.taCompany.Eof() || D.taCompany.FieldByName(QStringLiteral("ENAME"))->AsString().trimmed().isEmpty()) {
    // A new company: its information, currencies, numbers and preferences
    // in turn, each behind its own right.
    CompanyInformation1Click();
    CurrencyFile1Click();
    SystemNumber1Click();
    SystemSetup1Click();
  }

  if (BackOfficePresent(programFolder_)) {
    D.taCompany.Refresh();
    D.taCompany.First();
    const bool NoPeriod = D.taCompany.Eof() || D.taCompany.FieldByName(QStringLiteral("STARTDATE"))->IsNull() ||
                          D.taCompany.FieldByName(QStringLiteral("ENDDATE"))->IsNull();
    if (NoPeriod) {
      if (OnAccountingPeriodStart)
        OnAccountingPeriodStart();
      else
        siLangRT1.MessageDlg(QStringLiteral("NotAvailable"), mtInformation, {mbOK},
                             {PlainCaption(QStringLiteral("AccountPeriod1"))});
    }
    if (OnCheckAcChart) OnCheckAcChart();
  }
  if (D.taCompany.Active()) D.taCompany.Close();
  D.SetUnitPriceMask();
  D.SetQtyMask();
  RefreshUserPanels();
}

void TMainForm::CompanyClosed() noexcept {
  companyLetGo_ = true;
  Guarded([this] {
    EnableCompanyCommands(false);
    RefreshUserPanels();
  });
}

void TMainForm::EnableCompanyCommands(bool On) {
  for (const TMenuEntry& E : MainMenuEntries()) {
    if (!NeedsCompany(E)) continue;
    const QString Name = QString::fromLatin1(E.Name);
    if (QAction* A = Action(Name)) A->setEnabled(On);
    for (const QString& Trigger : {Name + QStringLiteral("Btn"), Name + QStringLiteral("Label")})
      if (auto* W = findChild<QWidget*>(Trigger)) W->setEnabled(On);
  }
}

void TMainForm::DisconnectCompanyAtExit() noexcept {
  if (dm == nullptr) return;
  Guarded([] {
    if (dm->dbKRV.Connected()) dm->dbKRV.Close();
    if (dm->dbUNO.Connected()) dm->dbUNO.Close();
  });
}

void TMainForm::CloseCatalogAtExit() noexcept {
  if (dm != nullptr) Guarded([] { dm->CloseCatalogTables(); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (dm != nullptr)
    Guarded([] {
      dm->users.Close();
      dm->rights.Close();
    });
  QMainWindow::closeEvent(event);
}

void TMainForm::LogOnAgain() {
  if (dm == nullptr) return;
  dm->CheckVer();
  if (!dm->users.Active()) dm->users.Open();
  if (fmLogon != nullptr && fmLogon->ShowModal() == mrOk) {
    RefreshUserPanels();
    return;
  }
  if (fmMCOM != nullptr) fmMCOM->ShowModal();
}
