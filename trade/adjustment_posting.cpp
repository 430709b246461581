// A saved stock adjustment: its value moved between the adjustment and the
// inventory accounts, and one stock row per stock line. It has no party
// and no open bill.

#include "core/company/data_module.h"
#include "core/books/memo_fields.h"
#include "trade/trade_data_module.h"
#include "trade/trade_posting.h"

using namespace memo_fields;

std::vector<TJournalRole> AdjustmentJournalRoles(double ProductAmt, double WIPAmt, double MaterialAmt,
                                                 const TAdjustmentAccounts& A) {
  std::vector<TJournalRole> R;
  const double Amounts[3] = {ProductAmt, WIPAmt, MaterialAmt};
  for (int K = 0; K < 3; ++K) {
    const double V = Amounts[K];
    const bool Keep = V != 0;
    // Stock added credits the adjustment account and debits the inventory;
    // stock taken out the other way round.
    const double Amount = V > 0 ? V : -V;
    const bool InventoryDebit = V > 0;
    R.push_back({2 * K + 1, Keep, A.StockAdj[K], InventoryDebit ? 0 : Amount, InventoryDebit ? Amount : 0});
    R.push_back({2 * K + 2, Keep, A.Inventory[K], InventoryDebit ? Amount : 0, InventoryDebit ? 0 : Amount});
  }
  return R;
}

void TdmVNT::PostSaJnl() {
  FMain.taJnl.Refresh();
  if (FMain.taAcUpdate.Active()) FMain.taAcUpdate.Refresh();
  if (FMain.taAcBal.Active()) FMain.taAcBal.Refresh();
  TAdjustmentAccounts A;
  TVODTable& Def = FMain.taAcDef;
  if (!Def.Active()) Def.Open();
  Def.First();
  if (!Def.IsEmpty()) {
    const char* Rows[3] = {"1", "3", "4"};
    for (int K = 0; K < 3; ++K) {
      A.StockAdj[K] = Str(Def, (QByteArray("StockAdj") + Rows[K]).constData());
      A.Inventory[K] = Str(Def, (QByteArray("Inventory") + Rows[K]).constData());
    }
  }
  auto H = [&](const char* Name) {
    const TField* Fd = HeaderField(tkSa, Name);
    return Fd->IsNull() ? 0.0 : Fd->AsFloat();
  };
  WriteDocumentRoles(tkSa, AdjustmentJournalRoles(H("ProductAmt"), H("WIPAmt"), H("MaterialAmt"), A), QString(),
                     QStringLiteral("SA"), QString());
}

void TdmVNT::PostSaStockJnl() {
  PostStockRows(tkSa, [](const TPostingRow& Row, const TPostingRow& Line) {
    SetStr(Row, "OrderNo", QString());
    SetNum(Row, "OItemNo", 0);
    SetStr(Row, "Reason", QStringLiteral("SA"));
    // The quantity's sign gives the direction.
    SetInt(Row, "Signal", 1);
    for (const char* Zero : {"ItemDiscRate", "ItemDiscAmt", "ForItemDiscAmt", "CostPrice", "TotalDiscRate1",
                             "TotalDiscRate2", "ShipedQty"})
      SetNum(Row, Zero, 0);
    const double Net = Num(Line, "NetItemAmt");
    SetNum(Row, "NetItemAmt", Net);
    SetNum(Row, "NetAmt", Net);
  });
}
