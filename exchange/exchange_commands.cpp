/*
 * Ties menu command names to the windows and actions of data exchange. A static installer hands
 * RegisterExchangeCommands to the main window's command set-up, and each handler registered there
 * runs when its command is dispatched. Backup and repair simply show a modal window, while restore
 * also acts on the outcome.
 */
#include "exchange/exchange_commands.h"

#include <memory>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/main_form_base.h"
#include "exchange/auditor/auditor.h"
#include "exchange/backup/backup.h"
#include "exchange/export_data.h"
#include "exchange/import_window.h"
#include "exchange/merge/merge_import.h"
#include "exchange/backup/repair.h"
#include "exchange/backup/restore.h"
#include "platform/ui/busy_cursor.h"

void RegisterExchangeCommands() {
  CommandDispatcher().Register(QStringLiteral("BackupData1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmBackup>(); });
  CommandDispatcher().Register(QStringLiteral("RestoreData1"), [](TMainFormBase& Form, const TMenuEntry&) {
    bool Restored = false;
    {
      std::unique_ptr<TfmRestore> Window;
      {
        // The busy cursor covers only the building of the window and ends before exec.
        TBusyCursor Busy;
        Window = std::make_unique<TfmRestore>();
      }
      Window->exec();
      // Copied out because the window is destroyed before LogOnAgain runs.
      Restored = Window->Restored;
      TBusyCursor Busy;
      Window.reset();
    }
    if (Restored) Form.LogOnAgain();
  });
  CommandDispatcher().Register(QStringLiteral("CheckandCorrectDatabaseError1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmRepair>(); });
  RegisterExportDataCommand();
  RegisterImportWCommand();
  RegisterAuditorCommand();
  RegisterMergeImportCommand();
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallExchangeCommands(TCommandInstaller::kExchange, RegisterExchangeCommands);
