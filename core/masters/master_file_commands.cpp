// The master files' menu commands and the entry points other windows' F6
// keys use.

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/masters/job_form.h"
#include "core/masters/master_file_form.h"
#include "core/masters/staff_form.h"
#include "core/masters/stock_form.h"
#include "core/masters/member_form.h"
#include "platform/data/fields.h"

namespace {

// The table stays open afterwards (the window leaves a table open that was
// open before it), so the caller finds the record last shown.
template <class W>
bool ShowFile(Tdm& Dm, double Right, TVODTable& Table, const std::function<void()>& Position = {}) {
  if (!Dm.CheckRead(Right)) {
    Dm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return false;
  }
  if (!Table.Active()) Table.Open();
  if (Position) Position();
  ShowModalForm<W>(Dm);
  return Table.Active() && !Table.IsEmpty() && !Table.Eof();
}

}  // namespace

bool ShowStaffFile(Tdm& Dm) { return ShowFile<TfmStaff>(Dm, 23120, Dm.taStaff); }
bool ShowJobFile(Tdm& Dm) { return ShowFile<TfmJob>(Dm, 26500, Dm.taJob); }
bool ShowVipFile(Tdm& Dm) { return ShowFile<TfmVip>(Dm, 21500, Dm.taVIP); }

bool ShowStockFile(Tdm& Dm, const QString& StockCode) {
  return ShowFile<TfmStock>(Dm, 23100, Dm.taStock, [&] {
    if (StockCode.isEmpty()) return;
    if (Dm.taStock.IndexFieldNames() != u"StockCode") Dm.taStock.SetIndexFieldNames(QStringLiteral("StockCode"));
    Dm.taStock.FindKey({Variant(StockCode.toStdU16String())});
  });
}

void RegisterMasterFileCommands() {
  // The dispatcher has checked the read right already.
  auto Open = [](auto Make) {
    return [Make](TMainFormBase&, const TMenuEntry&) {
      if (dm != nullptr) Make(*dm);
    };
  };
  CommandDispatcher().Register(QStringLiteral("SalesmanFile1"), Open([](Tdm& Dm) { ShowModalForm<TfmStaff>(Dm); }));
  CommandDispatcher().Register(QStringLiteral("JobFile1"), Open([](Tdm& Dm) { ShowModalForm<TfmJob>(Dm); }));
  CommandDispatcher().Register(QStringLiteral("MemberFile1"), Open([](Tdm& Dm) { ShowModalForm<TfmVip>(Dm); }));
  CommandDispatcher().Register(QStringLiteral("StockFile1"), Open([](Tdm& Dm) { ShowModalForm<TfmStock>(Dm); }));
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallMasterFileCommands(TCommandInstaller::kMasterFiles, RegisterMasterFileCommands);
