// The auditor's rebuild steps: every posted record of a kind is saved again
// as it stands, and its data module's own after-save posting writes what
// the record derives (journal rows, stock movements, open bill, party
// balance). The steps add no posting rules of their own; one routine walks
// every kind, the table below says what differs.
//
// Each record is saved and posted in a transaction the step begins for it
// and commits after it; the postings commit nothing they did not begin. A
// record that fails is rolled back alone, so its earlier derived rows stay
// as they were, and its message goes to the log while the walk goes on.

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "accounting/accounting_data_module.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/setup/setup_window_support.h"
#include "exchange/auditor/auditor.h"
#include "exchange/auditor/auditor_support.h"
#include "platform/data/fields.h"
#include "pos/pos_data_module.h"
#include "reports/stock_reports.h"
#include "trade/trade_data_module.h"

namespace {

QString Latin(const char* S) { return QString::fromLatin1(S); }

// The module whose records a step re-saves; it decides how the step
// prepares the tables, recomputes a record and takes its links down.
enum TRebuildModule { rmTrade, rmPayment, rmMemo, rmMemoPayment };

using TMainTable = TVODTable Tdm::*;

// Tables of the main data module the postings of each module read, opened
// for the step when closed (and closed again after it).
constexpr TMainTable kSalesTables[] = {
    &Tdm::taDefault, &Tdm::taClient,   &Tdm::taClientSearch, &Tdm::taStock,    &Tdm::taStockSearch, &Tdm::taSoItem,
    &Tdm::taMethods, &Tdm::taShipVia,  &Tdm::taTax,          &Tdm::taAcDef,    &Tdm::taCompany,     &Tdm::taCurrency,
    &Tdm::taStaff,   &Tdm::taUnpayInv, &Tdm::taAcUpdate,     &Tdm::taAcBal};
constexpr TMainTable kPurchaseTables[] = {
    &Tdm::taDefault, &Tdm::taClient,   &Tdm::taClientSearch, &Tdm::taStock,    &Tdm::taStockSearch, &Tdm::taPoItem,
    &Tdm::taMethods, &Tdm::taShipVia,  &Tdm::taTax,          &Tdm::taAcDef,    &Tdm::taCompany,     &Tdm::taCurrency,
    &Tdm::taStaff,   &Tdm::taUnpayInv, &Tdm::taAcUpdate,     &Tdm::taAcBal};
constexpr TMainTable kAdjustmentTables[] = {
    &Tdm::taDefault, &Tdm::taClient,   &Tdm::taStock,  &Tdm::taStockSearch, &Tdm::taMethods, &Tdm::taShipVia,
    &Tdm::taTax,     &Tdm::taAcDef,    &Tdm::taCompany, &Tdm::taCurrency,   &Tdm::taStaff,   &Tdm::taUnpayInv,
    &Tdm::taAcUpdate, &Tdm::taAcBal};
constexpr TMainTable kPaymentTables[] = {&Tdm::taDefault, &Tdm::taClient,   &Tdm::taClientSearch, &Tdm::taMethods,
                                         &Tdm::taAcDef,   &Tdm::taCompany,  &Tdm::taCurrency,     &Tdm::taUnpayInv,
                                         &Tdm::taAcUpdate, &Tdm::taAcBal};
// The memo module opens the rest itself (OpenMemoTables, OpenReceiptTables).
constexpr TMainTable kMemoTables[] = {&Tdm::taDefault, &Tdm::taTax, &Tdm::taUnit, &Tdm::taCurrency, &Tdm::taAcDef};
constexpr TMainTable kMemoPaymentTables[] = {&Tdm::taAcDef};
// Whatever a step or its module may open: closed again after the step when
// it was closed before.
constexpr TMainTable kTouched[] = {
    &Tdm::taDefault, &Tdm::taClient,   &Tdm::taClientSearch, &Tdm::taStock,    &Tdm::taStockSearch, &Tdm::taSoItem,
    &Tdm::taPoItem,  &Tdm::taMethods,  &Tdm::taShipVia,      &Tdm::taTax,      &Tdm::taAcDef,       &Tdm::taCompany,
    &Tdm::taCurrency, &Tdm::taStaff,   &Tdm::taUnpayInv,     &Tdm::taAcUpdate, &Tdm::taAcBal,       &Tdm::taUnit,
    &Tdm::taSystemNo, &Tdm::taUNo,     &Tdm::taVIP,          &Tdm::taJnl,      &Tdm::taStockJnl};

// Opens the datasets it is given when they are closed, and closes those it
// opened when it goes.
class TOpenedHere {
 public:
  TOpenedHere() = default;
  ~TOpenedHere() {
    for (auto It = FOpened.rbegin(); It != FOpened.rend(); ++It) auditor_support::CloseQuietly(**It);
  }
  TOpenedHere(const TOpenedHere&) = delete;
  TOpenedHere& operator=(const TOpenedHere&) = delete;
  // Remembers D as to be closed when it is closed now (a module opens it).
  void Watch(TDataSet& D) {
    if (!D.Active() && std::find(FOpened.begin(), FOpened.end(), &D) == FOpened.end()) FOpened.push_back(&D);
  }
  void Open(TDataSet& D) {
    Watch(D);
    if (!D.Active()) D.Open();
  }

 private:
  std::vector<TDataSet*> FOpened;
};

// A detail link set for the step and put back as it was after it.
class TLinkedForStep {
 public:
  TLinkedForStep(TVODTable& Table, TDataSource* Master)
      : FTable(Table), FSource(Table.MasterSource()), FFields(Table.MasterFields()) {
    if (FSource == Master && FFields.compare(QLatin1String("SqNo"), Qt::CaseInsensitive) == 0) return;
    FChanged = true;
    const bool Open = Table.Active();
    if (Open) Table.Close();
    Table.SetMasterFields(QStringLiteral("SqNo"));
    Table.SetMasterSource(Master);
    if (Open) Table.Open();
  }
  ~TLinkedForStep() {
    if (!FChanged) return;
    try {
      const bool Open = FTable.Active();
      if (Open) FTable.Close();
      FTable.SetMasterSource(FSource);
      FTable.SetMasterFields(FFields);
      if (Open) FTable.Open();
    } catch (...) {
    }
  }
  TLinkedForStep(const TLinkedForStep&) = delete;
  TLinkedForStep& operator=(const TLinkedForStep&) = delete;

 private:
  TVODTable& FTable;
  TDataSource* FSource;
  QString FFields;
  bool FChanged = false;
};

}  // namespace

struct TfmAuditor::TRebuildKind {
  const char* Name;  // the start text's key; "No" and "Completed" follow it
  TRebuildModule Module;
  int Kind;  // the trade kind or the payment kind of the module
  std::span<const TMainTable> Tables;
  bool CostMethod;  // the costing method is set from the preferences first
};

namespace {

using TKind = TfmAuditor::TRebuildKind;

const TKind kSi{"RebuildSi", rmTrade, tkSi, kSalesTables, true};
const TKind kSr{"RebuildSr", rmTrade, tkSr, kSalesTables, true};
const TKind kVi{"RebuildVi", rmTrade, tkVi, kPurchaseTables, false};
const TKind kVr{"RebuildVr", rmTrade, tkVr, kPurchaseTables, false};
const TKind kSa{"RebuildSa", rmTrade, tkSa, kAdjustmentTables, true};
const TKind kCp{"RebuildCp", rmPayment, kkCP, kPaymentTables, false};
const TKind kVp{"RebuildVp", rmPayment, kkVP, kPaymentTables, false};
const TKind kCm{"RebuildCm", rmMemo, 0, kMemoTables, true};
const TKind kCmp{"RebuildCmp", rmMemoPayment, 0, kMemoPaymentTables, false};

QString ErrorText(const std::exception& E) {
  if (const auto* Ex = dynamic_cast<const Exception*>(&E)) return QString::fromStdU16String(Ex->Message());
  return QString::fromUtf8(E.what());
}

}  // namespace

void TfmAuditor::RebuildSi() { Rebuild(kSi); }
void TfmAuditor::RebuildSr() { Rebuild(kSr); }
void TfmAuditor::RebuildVi() { Rebuild(kVi); }
void TfmAuditor::RebuildVr() { Rebuild(kVr); }
void TfmAuditor::RebuildSa() { Rebuild(kSa); }
void TfmAuditor::RebuildCp() { Rebuild(kCp); }
void TfmAuditor::RebuildVp() { Rebuild(kVp); }
void TfmAuditor::RebuildCm() { Rebuild(kCm); }
void TfmAuditor::RebuildCmp() { Rebuild(kCmp); }

TdmVNT& TfmAuditor::Vnt() {
  if (dmVNT != nullptr) return *dmVNT;
  FOwnVnt = std::make_unique<TdmVNT>(*dm);
  return *FOwnVnt;
}

TdmKLD& TfmAuditor::Kld() {
  if (dmKLD != nullptr) return *dmKLD;
  FOwnKld = std::make_unique<TdmKLD>(*dm);
  return *FOwnKld;
}

void TfmAuditor::Rebuild(const TRebuildKind& K) {
  Tdm& D = *dm;
  const QString Name = Latin(K.Name);
  Log(Text(K.Name));
  Status(Text(K.Name));
  const QByteArray NoKey = (Name + QStringLiteral("No")).toLatin1();
  const QByteArray CompletedKey = (Name + QStringLiteral("Completed")).toLatin1();

  // The end actions, which run however the step ends, in reverse order of
  // these declarations: the links come down, the tables opened here close,
  // the completion text follows everything the walk logged.
  TStepEnd End(*this, CompletedKey.constData(), true, {});
  // Bulk mode for the walk; cleared at the step's end, not put back, so
  // the recalculations after a rebuild run without it.
  struct TInserting {
    TInserting() { InsertingItemLine = true; }
    ~TInserting() { InsertingItemLine = false; }
  } Inserting;
  TOpenedHere Opened;
  for (TMainTable T : kTouched) Opened.Watch(D.*T);
  for (TMainTable T : K.Tables) Opened.Open(D.*T);

  const bool Payment = K.Module == rmPayment || K.Module == rmMemoPayment;
  const QString NumberField = Payment ? QStringLiteral("JnlNo") : QStringLiteral("BillNo");
  TVODTable* Header = nullptr;
  std::function<void()> Recompute;
  std::unique_ptr<TLinkedForStep> PaidItems;
  struct TMemoEnd {
    TdmPOS* Pos = nullptr;
    bool Receipts = false;
    ~TMemoEnd() {
      if (Pos == nullptr) return;
      try {
        if (Receipts)
          Pos->UnlinkReceiptTables();
        else
          Pos->UnlinkMemoTables();
      } catch (...) {
      }
      Pos->UpdateGl = false;
    }
  } MemoEnd;

  if (K.CostMethod) {
    TVODTable& Preferences = D.taDefault;
    Preferences.Refresh();
    Preferences.First();
    Vnt().StockCost =
        CostMethodOf(Preferences.IsEmpty() ? QString() : Preferences.FieldByName(QStringLiteral("StockCost"))->AsString());
  }
  switch (K.Module) {
    case rmTrade: {
      TdmVNT& V = Vnt();
      const auto Kind = static_cast<TTradeKind>(K.Kind);
      Header = &V.Header(Kind);
      if (Kind != tkSa) Opened.Open(V.taLastPrice);
      // The posting links the journals to the header on SqNo itself.
      Opened.Open(V.Lines(Kind));
      if (Kind != tkSa) Recompute = [&V, Kind] { V.UpdateItemTotal(Kind); };
      break;
    }
    case rmPayment: {
      TdmKLD& Kd = Kld();
      const auto Kind = static_cast<TKldKind>(K.Kind);
      Header = &Kd.Header(Kind);
      // Only the journal rows and the party balance are written again; the
      // paid items stay as they are (the posting leaves them alone while
      // InsertingItemLine is set).
      PaidItems = std::make_unique<TLinkedForStep>(Kd.taInvPaidItem, Kind == kkCP ? &Kd.dsCp : &Kd.dsVP);
      Opened.Open(Kd.taInvPaidItem);
      break;
    }
    case rmMemo:
    case rmMemoPayment: {
      TdmPOS& P = *dmPOS;
      // The ledger is posted only where the back-office program is
      // installed and the control accounts are set up.
      D.taAcDef.Refresh();
      P.UpdateGl = ProgramFilePresent(QStringLiteral("krv")) && !D.taAcDef.IsEmpty();
      MemoEnd.Pos = &P;
      MemoEnd.Receipts = K.Module == rmMemoPayment;
      for (TDataSet* T : std::initializer_list<TDataSet*>{&P.taCMSetup, &P.taCm, &P.taCMItem, &P.taCmSearch,
                                                          &P.taCMP, &P.taCmPay})
        Opened.Watch(*T);
      if (K.Module == rmMemo) {
        P.OpenMemoTables();
        Header = &P.taCm;
        Recompute = [&P] {
          P.UpdateCmItemTotal();
          P.UpdateCmPaidTotal();
        };
      } else {
        P.OpenReceiptTables();
        Header = &P.taCMP;
        Recompute = [&P] { P.UpdateCmPPaidTotal(); };
      }
      break;
    }
  }

  TVODTable& H = *Header;
  Opened.Open(H);
  H.First();
  if (!H.IsEmpty()) {
    StartWalk(H.RecordCount());
    while (!H.Eof()) {
      const QString No = H.FieldByName(NumberField)->AsString();
      // A record can be rolled back alone only in a transaction of its own;
      // inside a caller's, its failure is the caller's.
      const bool Alone = !D.dbKRV.InTransaction();
      try {
        // The row is locked for the whole record: the save releases an
        // edit's own lock once it has written the row, so an edit whose
        // posting failed after that could not be cancelled.
        H.LockCurrentRecord();
        H.Edit();
        if (Recompute) Recompute();
        TOwnTransaction Work(D.dbKRV);
        H.Post();
        Work.Commit();
      } catch (const std::exception& E) {
        if (!Alone) throw;
        auditor_support::CancelQuietly(H);
        // A record that cannot be let go would be saved again by the move
        // to the next one.
        if (H.State() != dsBrowse) throw;
        Log(ErrorText(E));
      }
      try {
        H.UnlockAllRecords();
      } catch (...) {
      }
      StepWalk(Text(NoKey.constData(), No));
      // The save, or its rollback, may have moved the cursor.
      if (H.FieldByName(NumberField)->AsString() != No) H.FindKey({Variant(No.toStdU16String())});
      H.Next();
    }
  }
  End.Done();
}
