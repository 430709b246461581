// Deleting a trade document: its lines, journal rows (with the account
// balances they moved), stock movements (with the stock and order
// quantities they moved), open bill and party balance come out, the
// completion of the orders it filled is set again from their lines, and
// the header row goes, all in one transaction (begun only when the caller
// has none). A failure anywhere rolls all of it back and the document
// stays.

#include <set>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/company/own_transaction.h"
#include "core/books/stock_journal.h"
#include "platform/data/fields.h"
#include "trade/document_totals.h"
#include "trade/trade_data_module.h"

namespace {

bool Posts(TTradeKind K) { return K == tkSi || K == tkSr || K == tkVi || K == tkVr || K == tkSa; }
bool Purchase(TTradeKind K) { return K == tkVi || K == tkVr; }
bool OrderLinked(TTradeKind K) { return K == tkSi || K == tkSr || K == tkVi || K == tkVr; }

// Deletes every row Table shows, linked to the header being deleted: each
// row's own delete rule takes back what it moved.
void DeleteShownRows(TVODTable& Table) {
  // A delete leaves the table on the row that followed, which is the first
  // left; it is searched for again only when the table shows no row there.
  Table.First();
  while (!Table.IsEmpty()) {
    if (Table.Eof()) Table.First();
    Table.Delete();
  }
}

}  // namespace

// The lines go with their header. One by one, each line's delete would
// total the lines left and read them again, so a long document cost the
// square of its length to delete. Lines without a delete rule of their
// own go in one statement; the line table keeps showing them until the
// header has gone, and a deletion that rolls back finds them still there.
// An order's lines each take back their on-order quantities, so they go
// one by one, with no totals between them.
void TdmVNT::DeleteAllLines(TTradeKind K) {
  TVODTable& Lines = FKinds[K].Lines;
  if (Lines.BeforeDelete) {
    FlagScope Held(FTotalsHeld, true);
    FMain.DeleteItems(&Lines);
  } else {
    const QString Link = Lines.MasterFields();
    Tdm::TQueryLoan Query(FMain, FMain.quSearch);
    Query->Close();
    Query->SetSQLText(QStringLiteral("DELETE FROM ") + QString::fromLatin1(TradeKind(K).LineTable) +
                      QStringLiteral(" WHERE ") + Link + QStringLiteral(" = :Link"));
    Query->ParamByName(QStringLiteral("Link"))->SetAsString(FKinds[K].Header.FieldByName(Link)->AsString());
    Query->ExecSQL();
  }
  // What totalling after the last line's delete would have left: the next
  // line the first, no order named.
  if (!InsertingItemLine && !ImportingData && !CopyingDocument) {
    FItemNo = 1;
    if (TotalsShape(K).OrderField != nullptr) UpdateSPoCompleted = false;
  }
}

void TdmVNT::HeaderDelete(TTradeKind, const std::function<void()>& Write) {
  TOwnTransaction Transaction(FMain.dbKRV);
  Write();
  Transaction.Commit();
}

void TdmVNT::HeaderBeforeDelete(TTradeKind K, TDataSet* D) {
  TVODTable& Lines = FKinds[K].Lines;
  if (Lines.CachingUpdates()) Lines.CancelCachedUpdates();
  if (K == tkSo || K == tkPo) TakeOffOrderQuantities(K);

  // The orders the lines name, read while the lines exist.
  std::set<QString> Orders;
  if (OrderLinked(K) && !InsertingItemLine && Lines.Active()) {
    const TField* Link = Lines.FieldByName(Purchase(K) ? QStringLiteral("PONo") : QStringLiteral("SONo"));
    // Stored values only, read where the lines stand: no line's item is
    // looked up again for a field nobody reads.
    TControlsDisabler Quiet(Lines);
    Lines.VisitRecords(
        {}, true,
        [&] {
          const QString Order = Link->AsString();
          if (!Order.isEmpty()) Orders.insert(Order);
          return true;
        },
        false);
  }
  if (Lines.Active() && !Lines.IsEmpty()) DeleteAllLines(K);
  if (!Posts(K)) return;

  for (TVODTable* T : {&FMain.taAcUpdate, &FMain.taAcBal})
    if (T->Active()) T->Refresh();
  // The rows are walked through the journals' link to the header, which
  // the saves keep, rather than searched for one by one.
  WithJournalsLinked(K, [&] {
    // The balances the rows moved are taken back together, each account
    // once per period.
    TBalanceBatch Balances(FMain);
    DeleteShownRows(FMain.taJnl);
    Balances.Apply();
    if (OrderLinked(K)) {
      TVODTable& OrderLines = Purchase(K) ? FMain.taPoItem : FMain.taSoItem;
      if (OrderLines.Active()) OrderLines.Refresh();
    }
    if (FMain.taStockSearch.Active()) FMain.taStockSearch.Refresh();
    // Each item the rows moved is written once.
    TStockItemBatch Items(FMain);
    DeleteShownRows(FMain.taStockJnl);
    Items.Write();
  });
  if (K == tkSa) return;

  TVODTable& Bills = FMain.taUnpayInv;
  if (!Bills.Active()) Bills.Open();
  if (Bills.FindKey({Variant(D->FieldByName(QStringLiteral("BillNo"))->AsString().toStdU16String())})) Bills.Delete();
  const TField* Balance = D->FieldByName(QStringLiteral("Balance"));
  const double Amount = Balance->IsNull() ? 0.0 : Balance->AsFloat();
  FMain.UpdateClientBal(D->FieldByName(QStringLiteral("MCode"))->AsString(), QString(),
                        K == tkVr || K == tkSr ? Amount : -Amount, 0);

  // The shipped quantities are back where they were: each named order is
  // open while a line has less shipped than ordered, completed otherwise;
  // an order other documents received in full stays completed.
  if (InsertingItemLine) return;
  const QString Order = Purchase(K) ? QStringLiteral("Po") : QStringLiteral("So");
  const QString Open =
      QStringLiteral("(Select distinct BillNo from ") + Order + QStringLiteral("Item where ShipedQty<Qty)");
  Tdm::TQueryLoan Query(FMain, FMain.quSearch);
  auto Run = [&](const QString& Sql, const QString* BillNo) {
    Query->Close();
    Query->SetSQLText(Sql);
    if (BillNo != nullptr) Query->ParamByName(QStringLiteral("BillNo"))->SetAsString(*BillNo);
    Query->ExecSQL();
  };
  for (const QString& BillNo : Orders) {
    Run(QStringLiteral("Update ") + Order +
            QStringLiteral(" Set Completed =False where BillNo = :BillNo and BillNo in  ") + Open + QLatin1Char(';'),
        &BillNo);
    Run(QStringLiteral("Update ") + Order +
            QStringLiteral(" Set Completed =True where BillNo = :BillNo and BillNo not in  ") + Open + QLatin1Char(';'),
        &BillNo);
  }
  // A purchase return recomputes every purchase order of the company.
  if (K == tkVr && !ImportingData) {
    Run(QStringLiteral("Update Po Set Completed =False where BillNo in  ") + Open + QLatin1Char(';'), nullptr);
    Run(QStringLiteral("Update Po Set Completed =True where BillNo not in  ") + Open + QLatin1Char(';'), nullptr);
  }
}
