/*
 * Helpers shared by the company set-up windows, together with the one routine that registers the
 * commands of them all, handed to the main window by a static installer.
 */
#include "core/setup/setup_window_support.h"

#include <QFileInfo>

#include "core/base/command_registry.h"
#include "core/setup/company_form.h"
#include "core/setup/control_accounts_form.h"
#include "core/company/data_module.h"
#include "core/masters/lookup_files_form.h"
#include "core/setup/system_no_form.h"
#include "core/setup/tax_form.h"
#include "platform/data/dataset.h"
#include "platform/lang/message_service.h"

// A folder "/opt/app" and the name "krv" give "/opt/app/krv". Without a data module or folder, the
// name is looked up relative to the current directory.
bool ProgramFilePresent(const QString& Name) {
  QString Folder = dm != nullptr ? dm->Settings().ProgramFolder : QString();
  if (!Folder.isEmpty() && !Folder.endsWith(u'/')) Folder += u'/';
  return QFileInfo::exists(Folder + Name);
}

// A closed table, or one with no pending change, is left alone.
void SaveOrAsk(TDataSet& Table) {
  if (!Table.Active()) return;
  if (Table.State() == dsInsert) {
    Table.Post();
  } else if (Table.State() == dsEdit) {
    if (dm->Texts().MessageDlg(QStringLiteral("SaveRecord"), mtConfirmation, {mbYes, mbNo}) == mrYes)
      Table.Post();
    else
      Table.Cancel();
  }
}

void RegisterCompanySetupCommands() {
  RegisterSysFilesCommands();
  RegisterTaxCommand();
  RegisterSystemNoCommand();
  RegisterControlAcCommand();
  RegisterCompanyCommand();
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallCompanySetupCommands(TCommandInstaller::kCompanySetup, RegisterCompanySetupCommands);
