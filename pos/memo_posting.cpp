// A saved memo's postings: one stock movement out per line, and with
// ledger posting on the memo's journal rows, one fixed line number per
// account role, rewritten in place when the memo is saved again.

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/company/own_transaction.h"
#include "core/base/shared_routines.h"
#include "pos/memo_arithmetic.h"
#include "core/books/memo_fields.h"
#include "pos/pos_data_module.h"

using namespace memo_fields;

// ---- The arithmetic of the posting

double CmStockNetAmt(double NetItemAmt, double DiscRate1, double DiscRate2) {
  // Both rates apply to the full line amount, not the second to what the first left: 200 at 10 and
  // 5 percent gives 200 - 20 - 10 = 170, where chained discounts would give 171. Each discount is
  // rounded before it is subtracted.
  return NetItemAmt - RoundMoney(NetItemAmt * DiscRate1 / 100) - RoundMoney(NetItemAmt * DiscRate2 / 100);
}

// Each call returns the same line numbers, 1, 2 and 4 to 20, whatever the memo holds. A role that
// does not apply comes back with Keep false instead of being left out, so the caller can settle
// its row from an earlier save too. The order and numbers identify rows already stored, so a
// number must not be reused for another role.
std::vector<TJournalRole> CmJournalRoles(const TCmPostingValues& V, const TCmAccounts& A) {
  std::vector<TJournalRole> R;
  auto Dr = [&](int Line, bool Keep, const QString& Ac, double Amount) { R.push_back({Line, Keep, Ac, Amount, 0}); };
  auto Cr = [&](int Line, bool Keep, const QString& Ac, double Amount) { R.push_back({Line, Keep, Ac, 0, Amount}); };
  const bool Included = V.TaxType == QLatin1String("C");
  const double Tax = V.TaxAmt1 + V.TaxAmt2;
  const std::array<double, 4> Shares =
      Included ? TaxShares({V.ProductAmt, V.ServiceAmt, V.MaterialAmt, V.WIPAmt}, Tax, V.ItemTotal)
               : std::array<double, 4>{};

  // The test is on the balance in the memo's currency, with half a cent of tolerance for
  // floating-point residue, but the amount posted is the local one.
  Dr(1, V.ForBalance > 0.005 || V.ForBalance < -0.005, A.BalanceAC, V.Balance);
  Dr(2, V.DiscAmt1 + V.DiscAmt2 != 0, A.SalesDiscount, V.DiscAmt1 + V.DiscAmt2);
  const bool Product = V.ProductAmt != 0;
  Cr(4, Product, A.StockSales[0], RoundMoney(V.ProductAmt - Shares[ikProduct]));
  Dr(5, Product && V.ProductCost != 0, A.COGS[0], V.ProductCost);
  Cr(6, Product && V.ProductCost != 0, A.Inventory[0], V.ProductCost);
  Cr(7, V.ServiceAmt != 0, A.StockSales[1], RoundMoney(V.ServiceAmt - Shares[ikService]));
  const bool Wip = V.WIPAmt != 0;
  Cr(8, Wip, A.StockSales[2], RoundMoney(V.WIPAmt - Shares[ikWip]));
  Dr(9, Wip && V.WIPCost != 0, A.COGS[2], V.WIPCost);
  Cr(10, Wip && V.WIPCost != 0, A.Inventory[2], V.WIPCost);
  const bool Material = V.MaterialAmt != 0;
  Cr(11, Material, A.StockSales[3], RoundMoney(V.MaterialAmt - Shares[ikMaterial]));
  Dr(12, Material && V.MaterialCost != 0, A.COGS[3], V.MaterialCost);
  Cr(13, Material && V.MaterialCost != 0, A.Inventory[3], V.MaterialCost);
  Cr(14, V.TaxAmt1 != 0 || V.TaxAmt2 != 0, A.SalesTax, Tax);
  const bool Exchange = V.ForBalance == 0 && V.Balance != 0;
  if (V.Balance > 0)
    Dr(15, Exchange, A.Exchange, V.Balance);
  else
    Cr(15, Exchange, A.Exchange, -V.Balance);
  Dr(16, V.RoundAmt != 0, A.SalesDiscount, V.RoundAmt);
  const bool Tendered = V.Deposit < -0.005 || V.Deposit > 0.005;
  auto Tender = [&](int Line, const QString& Ac, double Sum) {
    Dr(Line, Tendered && (Sum > 0.0005 || Sum < -0.0005), Ac, Sum);
  };
  Tender(17, A.CashAC, V.Cash);
  Tender(18, A.CreditCardAC, V.Card);
  Tender(19, A.CashCardAC, V.CashCard);
  Tender(20, A.GiftCertAC, V.Coupon);
  return R;
}

// The comparison is exact, and a type not named here, an empty one included, counts as a credit
// card.
void TTenderSums::Add(const QString& CardType, double PaidAmt) {
  if (CardType == QLatin1String("CASH"))
    Cash += PaidAmt;
  else if (CardType == QLatin1String("EPS") || CardType == QLatin1String("OCTOPUS"))
    CashCard += PaidAmt;
  else if (CardType == QLatin1String("COUPON"))
    Coupon += PaidAmt;
  else
    Card += PaidAmt;
}

// ---- Routines of the data module

void TdmPOS::taCmAfterPost(TDataSet* D) {
  // The lines and tenders go in first, inside the memo's transaction when
  // the save runs one (SaveMemo): a failure then takes the memo row with
  // it.
  TOwnTransaction Tx(FDm.dbKRV);
  for (TVODTable* T : {&taCMItem, &taCmPay})
    if (T->CachingUpdates()) T->ApplyCachedUpdates();
  const bool Posted = Str(*D, "Status") == QLatin1String("P");
  if (UpdateGl) {
    FDm.taAcBal.Refresh();
    FDm.taAcUpdate.Refresh();
    // The rows' balance moves are written together: each account moves
    // once by what the memo's rows bring it, and an up-level account the
    // rows share is walked once, not once per row.
    TBalanceBatch Balances(FDm);
    if (Posted)
      PostCmGl();
    else
      FDm.DeleteItems(&FDm.taJnl);
    // Runs after either branch, and before the commit, so the balances are written in the same
    // transaction as the rows they come from.
    Balances.Apply();
  }
  FDm.taStockSearch.Refresh();
  if (Posted)
    PostCmStockJnl();
  else
    FDm.DeleteItems(&FDm.taStockJnl);
  Tx.Commit();
  // Cleared only once the commit has succeeded; an exception on the way leaves it set.
  TempBillNo.clear();
}

// Works in two passes: first it removes movements whose memo line no longer supports them, then it
// updates or adds one row per line that has an item. Rows are matched by ItemNo with SItemNo 0, so
// saving again does not double the movements.
void TdmPOS::PostCmStockJnl() {
  TVODTable& Jnl = FDm.taStockJnl;
  Jnl.Refresh();
  // Rows of lines that went, or lost their item.
  std::vector<std::pair<double, QString>> Lines;
  for (taCMItem.First(); !taCMItem.Eof(); taCMItem.Next())
    Lines.emplace_back(Num(taCMItem, "ItemNo"), Str(taCMItem, "StockCode"));
  // The loop header has no advance because Delete already leaves the cursor on the following row;
  // a Next after it would skip one.
  for (Jnl.First(); !Jnl.Eof();) {
    const double ItemNo = Num(Jnl, "ItemNo");
    const bool Kept = std::any_of(Lines.begin(), Lines.end(),
                                  [&](const auto& L) { return L.first == ItemNo && !L.second.isEmpty(); });
    if (Kept && Num(Jnl, "SItemNo") == 0)
      Jnl.Next();
    else
      Jnl.Delete();
  }
  const double Rate1 = Num(taCm, "DiscRate1");
  const double Rate2 = Num(taCm, "DiscRate2");
  for (taCMItem.First(); !taCMItem.Eof(); taCMItem.Next()) {
    if (Str(taCMItem, "StockCode").isEmpty()) continue;
    const double ItemNo = Num(taCMItem, "ItemNo");
    if (Jnl.Locate(QStringLiteral("ItemNo;SItemNo"), Variant(Variant::Array{Variant(ItemNo), Variant(0.0)}), {})) {
      Jnl.Edit();
    } else {
      Jnl.Append();
      SetNum(Jnl, "SItemNo", 0);
    }
    try {
      SetStr(Jnl, "BillNo", Str(taCMItem, "BillNo"));
      SetNum(Jnl, "ItemNo", ItemNo);
      SetStr(Jnl, "CurCode", Str(taCm, "CurCode"));
      SetNum(Jnl, "CurRate", Num(taCm, "CurRate"));
      SetStr(Jnl, "MCode", Str(taCm, "MCode"));
      SetStr(Jnl, "Reason", QStringLiteral("CM"));
      SetStr(Jnl, "Location", Str(taCMItem, "Location"));
      F(Jnl, "JnlDate")->SetAsDateTime(F(taCm, "BillDate")->AsDateTime());
      SetStr(Jnl, "StockCode", Str(taCMItem, "StockCode"));
      SetNum(Jnl, "Qty", Num(taCMItem, "Qty"));
      SetStr(Jnl, "Unit", Str(taCMItem, "Unit"));
      // The direction is carried here, while Qty keeps the sign it has on the line.
      F(Jnl, "Signal")->SetAsInteger(-1);
      SetStr(Jnl, "Status", Str(taCm, "Status"));
      SetNum(Jnl, "ItemDiscRate", Num(taCMItem, "ItemDisc"));
      SetNum(Jnl, "ItemDiscAmt", Num(taCMItem, "ItemDiscAmt"));
      SetNum(Jnl, "ForItemDiscAmt", Num(taCMItem, "ForItemDiscAmt"));
      for (const char* Price : {"UnitPrice", "ForUnitPrice", "CostPrice", "ForCostPrice"})
        SetNum(Jnl, Price, Num(taCMItem, Price));
      SetNum(Jnl, "TotalDiscRate1", Rate1);
      SetNum(Jnl, "TotalDiscRate2", Rate2);
      const double Net = Num(taCMItem, "NetItemAmt");
      SetNum(Jnl, "NetItemAmt", Net);
      // NetItemAmt is net of the line's own discount only; NetAmt also takes off the memo's two
      // total discounts.
      SetNum(Jnl, "NetAmt", CmStockNetAmt(Net, Rate1, Rate2));
      SetNum(Jnl, "ShipedQty", 0);
      Jnl.Post();
    } catch (...) {
      // Post may have failed with the row still in edit. Cancelling drops the half-filled row,
      // which a later cursor move could otherwise try to post, and the rethrow keeps taCmAfterPost
      // from reaching its commit.
      if (Editing(Jnl)) Jnl.Cancel();
      throw;
    }
  }
}

// Without a setup row the accounts stay as the caller passed them, which for PostCmGl means blank.
void TdmPOS::ReadTillAccounts(TCmAccounts& A) {
  if (!taCMSetup.Active()) taCMSetup.Open();
  taCMSetup.First();
  if (taCMSetup.IsEmpty()) return;
  A.BalanceAC = Str(taCMSetup, "BalanceAC");
  A.CashAC = Str(taCMSetup, "CashAC");
  A.CreditCardAC = Str(taCMSetup, "CreditCardAC");
  A.CashCardAC = Str(taCMSetup, "CashCardAC");
  A.GiftCertAC = Str(taCMSetup, "GiftCertAC");
}

void TdmPOS::PostCmGl() {
  TVODTable& Jnl = FDm.taJnl;
  Jnl.Refresh();
  TCmPostingValues V;
  V.TaxType = CompanyTaxType;
  const TCmCalcValues Calc = CalcValuesOf(taCm);
  V.Balance = Calc.Balance;
  V.ForBalance = Calc.ForBalance;
  V.DiscAmt1 = Num(taCm, "DiscAmt1");
  V.DiscAmt2 = Num(taCm, "DiscAmt2");
  V.ItemTotal = Num(taCm, "ItemTotal");
  V.ProductAmt = Num(taCm, "ProductAmt");
  V.ProductCost = Num(taCm, "ProductCost");
  V.ServiceAmt = Num(taCm, "ServiceAmt");
  V.WIPAmt = Num(taCm, "WIPAmt");
  V.WIPCost = Num(taCm, "WIPCost");
  V.MaterialAmt = Num(taCm, "MaterialAmt");
  V.MaterialCost = Num(taCm, "MaterialCost");
  V.TaxAmt1 = Num(taCm, "TaxAmt1");
  V.TaxAmt2 = Num(taCm, "TaxAmt2");
  V.RoundAmt = Num(taCm, "RoundAmt");
  V.Deposit = Num(taCm, "Deposit");
  // The same bounds as Tendered in CmJournalRoles; keep the two in step, or tender rows would be
  // kept with sums never read. The sums use PaidAmt, the local amount, like the other postings.
  if (V.Deposit < -0.005 || V.Deposit > 0.005) {
    TTenderSums Sums;
    for (taCmPay.First(); !taCmPay.Eof(); taCmPay.Next()) Sums.Add(Str(taCmPay, "CardType"), Num(taCmPay, "PaidAmt"));
    V.Cash = Sums.Cash;
    V.CashCard = Sums.CashCard;
    V.Coupon = Sums.Coupon;
    V.Card = Sums.Card;
  }
  TCmAccounts A;
  ReadTillAccounts(A);
  TVODTable& Def = FDm.taAcDef;
  if (!Def.Active()) Def.Open();
  Def.First();
  if (!Def.IsEmpty()) {
    A.SalesDiscount = Str(Def, "SalesDiscount");
    A.SalesTax = Str(Def, "SalesTax");
    A.Exchange = Str(Def, "Exchange");
    for (int K = 0; K < 4; ++K) {
      // The fields are numbered from 1 and the arrays from 0, so K = 1 reads StockSales2, the
      // service account.
      const QByteArray N = QByteArray::number(K + 1);
      A.StockSales[K] = Str(Def, ("StockSales" + N).constData());
      A.COGS[K] = Str(Def, ("COGS" + N).constData());
      A.Inventory[K] = Str(Def, ("Inventory" + N).constData());
    }
  }
  const QString BillNo = Str(taCm, "BillNo");
  const TDateTime Date = F(taCm, "BillDate")->AsDateTime();
  const QString Period = Str(taCm, "AcPeriod");
  // Sets what all the memo's journal rows share; line number, account and amounts come from the
  // role. The status can be fixed at P because taCmAfterPost calls this routine only for a posted
  // memo.
  auto Fill = [&](TDataSet& Row) {
    SetStr(Row, "JnlNo", BillNo);
    SetStr(Row, "BillNo", BillNo);
    F(Row, "JnlDate")->SetAsDateTime(Date);
    SetStr(Row, "ACPeriod", Period);
    SetStr(Row, "VType", QStringLiteral("SI"));
    SetStr(Row, "Source", QStringLiteral("CM"));
    SetBool(Row, "Checked", false);
    SetStr(Row, "STATUS", QStringLiteral("P"));
  };
  // Roles with Keep false are passed on as well, since a row written by an earlier save may no
  // longer apply.
  for (const TJournalRole& Role : CmJournalRoles(V, A)) WriteJournalRole(Jnl, Role, Fill);
  Jnl.FlushBuffers();
}
