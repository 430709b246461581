#include "exchange/exchange_commands.h"

#include <memory>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "exchange/auditor.h"
#include "exchange/backup.h"
#include "exchange/export_data.h"
#include "exchange/import_window.h"
#include "exchange/merge_import.h"
#include "exchange/repair.h"
#include "exchange/restore.h"
#include "platform/ui/busy_cursor.h"

namespace {

// After a restore the company holds other data: its version is checked
// and the user logs on to it again, or picks another company.
void AfterRestore(TMainForm& Form) {
  if (dm == nullptr) return;
  dm->CheckVer();
  if (!dm->users.Active()) dm->users.Open();
  if (fmLogon != nullptr && fmLogon->ShowModal() == mrOk) {
    Form.RefreshUserPanels();
    return;
  }
  if (fmMCOM != nullptr) fmMCOM->ShowModal();
}

}  // namespace

void RegisterExchangeCommands() {
  CommandDispatcher().Register(QStringLiteral("BackupData1"),
                               [](TMainForm&, const TMenuEntry&) { ShowModalForm<TfmBackup>(); });
  CommandDispatcher().Register(QStringLiteral("RestoreData1"), [](TMainForm& Form, const TMenuEntry&) {
    bool Restored = false;
    {
      std::unique_ptr<TfmRestore> Window;
      {
        TBusyCursor Busy;
        Window = std::make_unique<TfmRestore>();
      }
      Window->exec();
      Restored = Window->Restored;
      TBusyCursor Busy;
      Window.reset();
    }
    if (Restored) AfterRestore(Form);
  });
  CommandDispatcher().Register(QStringLiteral("CheckandCorrectDatabaseError1"),
                               [](TMainForm&, const TMenuEntry&) { ShowModalForm<TfmRepair>(); });
  RegisterExportDataCommand();
  RegisterImportWCommand();
  RegisterAuditorCommand();
  RegisterMergeImportCommand();
}
