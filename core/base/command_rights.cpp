/*
 * Gatekeeps the main window's commands: the read right is tested first, then, for entries marked
 * Alone, the single-user test, and only then does the dispatcher run the handler. RelocateOf
 * decides from a table of entry names whether the users table must afterwards go back to the
 * logged-on user.
 */
#include "core/base/command_rights.h"

#include <cstring>
#include <exception>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/main_form_base.h"

TRelocate RelocateOf(const TMenuEntry& Entry) {
  if (!Entry.Alone) return TRelocate::None;
  struct Row {
    const char* Name;
    TRelocate When;
  };
  static constexpr Row kRows[] = {
      {"BackupData1", TRelocate::Always},
      {"RestoreData1", TRelocate::None},
      {"CheckandCorrectDatabaseError1", TRelocate::AfterWindow},
      {"RecalculationAllData1", TRelocate::Always},
      {"YearEnd1", TRelocate::Always},
      {"EmptyAllTransactions1", TRelocate::Always},
      {"ClearAllData1", TRelocate::Always},
      {"DeleteVendorOpeningBalance1", TRelocate::None},
      {"DeleteStockOpeningBalance1", TRelocate::None},
  };
  for (const Row& R : kRows)
    if (std::strcmp(R.Name, Entry.Name) == 0) return R.When;
  // An Alone entry missing from the table is never relocated, so a new one needs its own row.
  return TRelocate::None;
}

void RunCheckedCommand(TMainFormBase& Form, const TMenuEntry& Entry) {
  // Function number 0 skips the right, so such a command can run even while dm is null.
  if (Entry.FunctionNo != 0 && (dm == nullptr || !dm->CheckRead(Entry.FunctionNo))) {
    Form.siLangRT1.MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (!Entry.Alone) {
    CommandDispatcher().Run(Form, Entry);
    return;
  }
  const TRelocate When = RelocateOf(Entry);
  if (dm == nullptr) return;
  if (!dm->CheckUser()) {
    if (When == TRelocate::Always) dm->RelocateUser();
    return;
  }
  // The user is put back also when the command failed; its own error is
  // the one that goes on to the user.
  std::exception_ptr Failure;
  try {
    CommandDispatcher().Run(Form, Entry);
  } catch (...) {
    Failure = std::current_exception();
  }
  // Runs before the rethrow, since a failed handler would otherwise leave the users table
  // unrestored.
  if (When != TRelocate::None) dm->RelocateUser();
  if (Failure) std::rethrow_exception(Failure);
}
