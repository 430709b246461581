// The chart check after a take-over of a back-office company: the
// accounting periods when there are none, then the default chart of
// accounts from the catalog's template and the default control accounts.

#include <QProgressBar>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/setup/default_chart.h"
#include "core/base/main_form_base.h"
#include "core/company/own_transaction.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/pro_status.h"

namespace {

void Reopen(TDataSet& D) {
  if (D.Active()) D.Close();
  D.Open();
}

void CloseQuietly(TDataSet& D) noexcept {
  try {
    D.Close();
  } catch (...) {
  }
}

// The template's name column for the interface language.
QString NameColumn() {
  if (LanguageCode == QStringLiteral("BIG5")) return QStringLiteral("CName");
  if (LanguageCode == QStringLiteral("GB")) return QStringLiteral("GName");
  return QStringLiteral("EName");
}

}  // namespace

void Tdm::CheckAcChart() {
  struct CloseAtEnd {
    Tdm& D;
    ~CloseAtEnd() {
      CloseQuietly(D.taAcChart);
      CloseQuietly(D.taCompany);
      CloseQuietly(D.taPeriod);
    }
  } Guard{*this};
  Reopen(taAcChart);
  Reopen(taPeriod);
  if (taPeriod.IsEmpty() && MainForm != nullptr && MainForm->OnAccountingPeriodStart) {
    // Its OK makes the periods and runs this check itself, which closes
    // the tables: they are read again for the question below.
    MainForm->OnAccountingPeriodStart();
    Reopen(taAcChart);
    Reopen(taPeriod);
  }
  if (!taAcChart.IsEmpty()) return;
  if (Texts().MessageDlg(QStringLiteral("AppendAC"), mtInformation, {mbYes, mbNo}) != mrYes) return;
  CreateDefaultChart();
}

void Tdm::CreateDefaultChart() {
  TBusyCursor Busy;
  // Internal writes: the control accounts' rights check stays out of it,
  // and no question can come while the transaction is held.
  const bool WasChecking = NoChecking;
  NoChecking = true;
  struct Restore {
    Tdm& D;
    bool Was;
    ~Restore() {
      D.NoChecking = Was;
      D.FProgress = nullptr;
      CloseQuietly(D.taDefAcChart);
      CloseQuietly(D.taAcChartBal);
      CloseQuietly(D.taAcDef);
    }
  } Guard{*this, WasChecking};

  TOwnTransaction Transaction(dbUNO);
  if (!taCompany.Active()) taCompany.Open();
  taCompany.First();
  if (!taAcChartBal.Active()) taAcChartBal.Open();

  TfmProStatus Window;
  Window.setWindowTitle(Texts().Format(QStringLiteral("CreateAcChart"), {QString()}));
  Window.show();
  FProgress = &Window;

  Reopen(taDefAcChart);
  Window.ProgressBar1->setRange(0, taDefAcChart.RecordCount());
  const QString Name = NameColumn();
  int Done = 0;
  for (taDefAcChart.First(); !taDefAcChart.Eof(); taDefAcChart.Next()) {
    const QString Code = taDefAcChart.FieldByName(QStringLiteral("AcCode"))->AsString();
    Window.Step(++Done, Texts().Format(QStringLiteral("CreateAcChart"), {Code}));
    taAcChart.Append();
    try {
      const auto Copy = [&](const char* To, const QString& From) {
        taAcChart.FieldByName(QString::fromLatin1(To))->SetAsVariant(taDefAcChart.FieldByName(From)->AsVariant());
      };
      Copy("AcCode", QStringLiteral("AcCode"));
      Copy("EName", Name);
      Copy("AcType", QStringLiteral("ACType"));
      Copy("Cat", QStringLiteral("Cat"));
      Copy("DetailAc", QStringLiteral("DetailAC"));
      Copy("ACLevel", QStringLiteral("ACLevel"));
      Copy("ULCode", QStringLiteral("ULCode"));
      taAcChart.FieldByName(QStringLiteral("CurCode"))
          ->SetAsVariant(taCompany.IsEmpty() ? Variant::Null()
                                             : taCompany.FieldByName(QStringLiteral("CURCODE"))->AsVariant());
      // The chart's before-post event makes the account's balance rows.
      taAcChart.Post();
    } catch (...) {
      if (taAcChart.State() == dsInsert) taAcChart.Cancel();
      throw;
    }
  }
  taDefAcChart.Close();
  taAcChartBal.Close();

  Reopen(taAcDef);
  taAcDef.First();
  if (taAcDef.Eof())
    taAcDef.Append();
  else
    taAcDef.Edit();
  try {
    for (const TDefaultControlAccount& A : DefaultControlAccounts())
      taAcDef.FieldByName(QString::fromLatin1(A.Field))->SetAsString(QString::fromLatin1(A.AcCode));
    taAcDef.Post();
  } catch (...) {
    if (taAcDef.State() == dsInsert || taAcDef.State() == dsEdit) taAcDef.Cancel();
    throw;
  }
  taAcDef.Close();
  Transaction.Commit();
}
