// Closing a purchase order by hand when the rest will never arrive, and
// reopening it: the "Change Purchase Order Status" commands of the
// purchase order window.
//
// Closing records per open line the quantity given up (CompletedQty),
// counts the line as received in full and takes what was given up off the
// item's quantity on order; reopening puts both back. Either command is
// one transaction of the company database: the lines, the items'
// quantities on order and the header's flag are stored together or not
// at all, and no question is asked while it is held.

#include <QMenu>
#include <memory>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/guard.h"
#include "purchasing/line_walk.h"
#include "purchasing/purchase_window.h"

namespace {

constexpr double kStatusFunction = 11950;

double Num(const TDataSet& D, const char* Name) {
  const TField* F = D.FindField(QString::fromLatin1(Name));
  return F == nullptr || F->IsNull() ? 0.0 : F->AsFloat();
}

bool Flag(const TDataSet& D, const char* Name) {
  const TField* F = D.FindField(QString::fromLatin1(Name));
  return F != nullptr && !F->IsNull() && F->AsBoolean();
}

// One status change of an order. Until Commit, everything written goes
// into one transaction; leaving without Commit rolls it back and has the
// order, its lines and the stock items read again as stored, so the
// window shows nothing of what failed.
class TOrderStatusChange {
 public:
  TOrderStatusChange(Tdm& Dm, TVODTable& Header, TVODTable& Lines)
      : FDm(Dm), FHeader(Header), FLines(Lines), FTransaction(std::make_unique<TOwnTransaction>(Dm.dbKRV)) {}
  ~TOrderStatusChange() {
    if (FCommitted) return;
    FTransaction.reset();
    for (TDataSet* D : {static_cast<TDataSet*>(&FLines), static_cast<TDataSet*>(&FHeader),
                        static_cast<TDataSet*>(&FDm.taStockSearch)})
      Guarded([D] {
        if (D->State() == dsEdit || D->State() == dsInsert) D->Cancel();
      });
    for (TVODTable* T : {&FHeader, &FLines, &FDm.taStockSearch, &FDm.taStock})
      Guarded([T] {
        if (T->Active()) T->Refresh();
      });
  }
  TOrderStatusChange(const TOrderStatusChange&) = delete;
  TOrderStatusChange& operator=(const TOrderStatusChange&) = delete;

  void Commit() {
    FTransaction->Commit();
    FCommitted = true;
  }

 private:
  Tdm& FDm;
  TVODTable& FHeader;
  TVODTable& FLines;
  std::unique_ptr<TOwnTransaction> FTransaction;
  bool FCommitted = false;
};

// The header's Completed flag, written with the header's bulk flag up:
// nothing but the flag changes.
void SetOrderCompleted(TVODTable& Header, bool Completed) {
  FlagScope Bulk(InsertingItemLine, true);
  Header.Edit();
  Header.FieldByName(QStringLiteral("Completed"))->SetAsBoolean(Completed);
  Header.Post();
}

}  // namespace

TfmPo::TfmPo(QWidget* parent) : TfmPurchase(PurchaseWindowKind(tkPo), parent) {
  ChangePurchaseOrderStatus1 = PopupMenu1->addMenu(QString());
  ChangePurchaseOrderStatus1->setObjectName(QStringLiteral("ChangePurchaseOrderStatus1"));
  Complete1 = ChangePurchaseOrderStatus1->addAction(QString());
  Complete1->setObjectName(QStringLiteral("Complete1"));
  Uncomplete1 = ChangePurchaseOrderStatus1->addAction(QString());
  Uncomplete1->setObjectName(QStringLiteral("Uncomplete1"));
  Complete1->setEnabled(false);
  Uncomplete1->setEnabled(false);
  Connect(Complete1, &QAction::triggered, [this] { Complete1Click(); });
  Connect(Uncomplete1, &QAction::triggered, [this] { Uncomplete1Click(); });
  Connect(PopupMenu1, &QMenu::aboutToShow, [this] { PopupMenu1Popup(); });
  TranslateControls();
}

void TfmPo::PopupMenu1Popup() {
  Complete1->setEnabled(false);
  Uncomplete1->setEnabled(false);
  if (Editing()) return;
  TVODTable& L = Lines();
  bool Open = false;
  double Closed = 0;
  {
    TLineWalk Walk(L);
    for (L.First(); !L.Eof(); L.Next()) {
      if (Num(L, "Qty") - Num(L, "ShipedQty") > 0) {
        Open = true;
        break;
      }
      if (Num(L, "CompletedQty") > 0) Closed += Num(L, "CompletedQty");
    }
  }
  if (Open)
    Complete1->setEnabled(true);
  else if (Closed > 0)
    Uncomplete1->setEnabled(true);
}

void TfmPo::Complete1Click() {
  if (Editing()) return;
  if (!dm->CheckRead(kStatusFunction)) {
    dm->Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  SetComplete();
}

void TfmPo::Uncomplete1Click() {
  if (Editing()) return;
  if (!dm->CheckRead(kStatusFunction)) {
    dm->Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  SetUnComplete();
}

void TfmPo::SetComplete() {
  TVODTable& H = Header();
  TVODTable& L = Lines();
  if (H.IsEmpty()) {
    dm->Texts().MessageDlg(QStringLiteral("NoRecord"), mtWarning, {mbOK});
    return;
  }
  TOrderStatusChange Change(*dm, H, L);
  if (!Flag(H, "Completed")) SetOrderCompleted(H, true);
  {
    FlagScope Bulk(InsertingItemLine, true);
    TLineWalk Walk(L);
    for (L.First(); !L.Eof(); L.Next()) {
      if (Flag(L, "Completed")) continue;
      L.Edit();
      TField* Given = L.FieldByName(QStringLiteral("CompletedQty"));
      const double Old = Num(L, "CompletedQty");
      Given->SetAsFloat(Num(L, "Qty") - Num(L, "ShipedQty"));
      L.FieldByName(QStringLiteral("ShipedQty"))->SetAsFloat(Num(L, "Qty"));
      const double Now = Given->AsFloat();
      if (Now != Old)
        dmVNT->MoveOrderQuantity(tkPo, L.FieldByName(QStringLiteral("StockCode"))->AsString(), -(Now - Old));
      L.FieldByName(QStringLiteral("Completed"))->SetAsBoolean(true);
      L.Post();
    }
  }
  Change.Commit();
}

void TfmPo::SetUnComplete() {
  TVODTable& H = Header();
  TVODTable& L = Lines();
  if (H.IsEmpty()) {
    dm->Texts().MessageDlg(QStringLiteral("NoRecord"), mtWarning, {mbOK});
    Abort();
  }
  TOrderStatusChange Change(*dm, H, L);
  bool Changed = false;
  {
    // The lines change nothing but these fields: the line rules have no
    // totals or checks to run, and none may ask while the transaction is
    // held.
    FlagScope Bulk(InsertingItemLine, true);
    TLineWalk Walk(L);
    for (L.First(); !L.Eof(); L.Next()) {
      const double Old = Num(L, "CompletedQty");
      if (Old == 0) continue;
      L.Edit();
      L.FieldByName(QStringLiteral("ShipedQty"))->SetAsFloat(Num(L, "ShipedQty") - Old);
      L.FieldByName(QStringLiteral("CompletedQty"))->SetAsFloat(0);
      dmVNT->MoveOrderQuantity(tkPo, L.FieldByName(QStringLiteral("StockCode"))->AsString(), Old);
      L.FieldByName(QStringLiteral("Completed"))->SetAsBoolean(false);
      L.Post();
      Changed = true;
    }
  }
  if (Changed) SetOrderCompleted(H, false);
  Change.Commit();
}
