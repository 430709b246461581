// A saved sales invoice or sales return: its journal roles, its stock rows
// (stock out on the invoice, back in on the return) and its open bill.

#include <algorithm>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "core/books/memo_fields.h"
#include "trade/trade_data_module.h"
#include "trade/trade_posting.h"

using namespace memo_fields;

// Works from gathered values like PurchaseJournalRoles, but a return has fewer roles than an
// invoice: one sales return role replaces the sales by stock type and the remark sales. Role
// numbers are fixed, so a return simply skips 7, 8, 11 and 14.
std::vector<TJournalRole> SalesJournalRoles(const TSalesPostingValues& V, const TSalesAccounts& A, bool Return) {
  std::vector<TJournalRole> R;
  // Sides as the invoice books them; a return swaps them.
  auto Add = [&](int Line, bool Keep, const QString& Ac, double Amount, bool Debit) {
    if (Return) Debit = !Debit;
    R.push_back({Line, Keep, Ac, Debit ? Amount : 0, Debit ? 0 : Amount});
  };
  const double Tax = V.TaxAmt1 + V.TaxAmt2;
  const bool Included = V.TaxType == QLatin1String("C");
  // A settled document drops the receivable role and moves any V.Balance left to role 18, so only
  // one of the two is kept.
  const bool Settled = NothingOwed(V.ForBalance);
  Add(1, !Settled, A.Receivable, V.Balance, true);
  Add(2, V.DiscAmt1 + V.DiscAmt2 != 0, A.Discount, V.DiscAmt1 + V.DiscAmt2, true);
  Add(3, V.Deposit != 0, A.Deposit, V.Deposit, true);
  if (Return) {
    // The whole tax comes off in one step, with no split by stock type. With ItemTotal 110 and Tax
    // 10 under type "C", the return debits 100 here and 10 in role 15. The false is the invoice
    // side, which Add turns into a debit.
    Add(4, V.ItemTotal != 0, A.SalesReturn, Included ? V.ItemTotal - Tax : V.ItemTotal, false);
  } else {
    const std::array<double, 4> Shares =
        Included ? TaxShares({V.ProductAmt, V.ServiceAmt, V.MaterialAmt, V.WIPAmt}, Tax, V.ItemTotal)
                 : std::array<double, 4>{};
    // StockSales runs product, service, WIP, material, while the TaxShares list has material
    // before WIP. The ik indices bridge the two orders, so don't replace them with the account
    // positions.
    Add(4, V.ProductAmt != 0, A.StockSales[0], V.ProductAmt - Shares[ikProduct], false);
    Add(7, V.ServiceAmt != 0, A.StockSales[1], V.ServiceAmt - Shares[ikService], false);
    Add(8, V.WIPAmt != 0, A.StockSales[2], V.WIPAmt - Shares[ikWip], false);
    Add(11, V.MaterialAmt != 0, A.StockSales[3], V.MaterialAmt - Shares[ikMaterial], false);
    // With no stock-type amount to carry it, the tax comes out of the
    // remark sales, or the rows would not balance.
    const bool NoShare = Shares == std::array<double, 4>{};
    Add(14, V.RemSales != 0, A.RemarkSales, Included && Tax != 0 && NoShare ? V.RemSales - Tax : V.RemSales, false);
  }
  // The cost of what went out, against inventory, by stock type.
  const struct {
    int Line;
    int Account;
    double Cost;
  } Costs[] = {{5, 0, V.ProductCost}, {9, 2, V.WIPCost}, {12, 3, V.MaterialCost}};
  // Each cost makes a pair that balances by itself: a WIPCost of 40 debits COGS[2] in role 9 and
  // credits Inventory[2] in role 10, and a return swaps them. Services have no pair.
  for (const auto& C : Costs) {
    Add(C.Line, C.Cost != 0, A.COGS[C.Account], C.Cost, true);
    Add(C.Line + 1, C.Cost != 0, A.Inventory[C.Account], C.Cost, false);
  }
  Add(15, V.TaxAmt1 != 0 || V.TaxAmt2 != 0, A.SalesTax, Tax, false);
  Add(16, V.DeliveryCost != 0, A.FreightCharges, V.DeliveryCost, false);
  Add(17, V.SubCharge != 0, A.SubCharges, V.SubCharge, false);
  const bool Exchange = Settled && V.Balance != 0;
  // The opposite of the purchase test, because a receivable sits on the debit side: a leftover of
  // 0.03 on an invoice is a debit, on a return a credit.
  const bool Debit = (V.Balance > 0) != Return;
  const QString Account = Debit && !A.ExchangeLoss.isEmpty() ? A.ExchangeLoss : A.Exchange;
  const double Amount = RoundMoney(V.Balance > 0 ? V.Balance : -V.Balance);
  // The side already takes Return into account, so this bypasses Add and its swap.
  R.push_back({18, Exchange, Account, Debit ? Amount : 0, Debit ? 0 : Amount});
  // The cost pairs were added after the sales roles they belong between, such as 5 and 6 after 14.
  // No number occurs twice, so the order is fully determined.
  std::sort(R.begin(), R.end(), [](const TJournalRole& X, const TJournalRole& Y) { return X.ItemNo < Y.ItemNo; });
  return R;
}

// Gathers header amounts and accounts, lets SalesJournalRoles pick the sides and passes the result
// to WriteDocumentRoles. The account tables are refreshed for invoices and returns alike, but only
// if open.
void TdmVNT::PostSalesJnl(TTradeKind K) {
  const bool Return = K == tkSr;
  FMain.taJnl.Refresh();
  if (FMain.taAcUpdate.Active()) FMain.taAcUpdate.Refresh();
  if (FMain.taAcBal.Active()) FMain.taAcBal.Refresh();
  auto H = [&](const char* Name) {
    const TField* Fd = HeaderField(K, Name);
    return Fd->IsNull() ? 0.0 : Fd->AsFloat();
  };
  TSalesPostingValues V;
  ReadTradePostingValues(H, V);
  // The tax type comes from the company setting, not from the document, so saving an old document
  // again uses the current setting.
  V.TaxType = CompanyTaxType;
  V.ProductCost = H("ProductCost");
  V.MaterialCost = H("MaterialCost");
  V.WIPCost = H("WIPCost");
  V.RemSales = H("REMSALES");

  TSalesAccounts A;
  TVODTable& Def = FMain.taAcDef;
  if (!Def.Active()) Def.Open();
  Def.First();
  if (!Def.IsEmpty()) {
    A.Receivable = Str(Def, "AR");
    A.Discount = Str(Def, "SalesDiscount");
    A.Deposit = Str(Def, "SalesDeposit");
    for (int I = 0; I < 4; ++I) {
      // Field names count from 1 and the arrays from 0, so index 2 reads StockSales3, COGS3 and
      // Inventory3.
      const QByteArray N = QByteArray::number(I + 1);
      A.StockSales[I] = Str(Def, ("StockSales" + N).constData());
      A.COGS[I] = Str(Def, ("COGS" + N).constData());
      A.Inventory[I] = Str(Def, ("Inventory" + N).constData());
    }
    A.RemarkSales = Str(Def, "RemarkSales");
    A.SalesReturn = Str(Def, "SalesReturn");
    A.SalesTax = Str(Def, "SalesTax");
    A.FreightCharges = Str(Def, "FreightCharges");
    A.SubCharges = Str(Def, "SubCharges");
    A.Exchange = Str(Def, "Exchange");
    A.ExchangeLoss = Str(Def, "ExchangeLoss");
  }
  // The customer's own account and the payment method's account replace the defaults read above;
  // an empty answer leaves the default in place.
  const QString Own = PartyAccount(K, "ARCode");
  if (!Own.isEmpty()) A.Receivable = Own;
  const QString Method = MethodAccount(K);
  if (!Method.isEmpty()) A.Deposit = Method;
  const QString Kind = Return ? QStringLiteral("SR") : QStringLiteral("SI");
  WriteDocumentRoles(K, SalesJournalRoles(V, A, Return), HeaderField(K, "MCode")->AsString(), Kind,
                     QStringLiteral("AR"));
}

void TdmVNT::PostSiJnl() { PostSalesJnl(tkSi); }
void TdmVNT::PostSrJnl() { PostSalesJnl(tkSr); }

// Mirrors PostPurchaseStockJnl with the sign reversed: an invoice for 2 takes 2 out of stock, and
// a return of 1 puts 1 back.
void TdmVNT::PostSalesStockJnl(TTradeKind K) {
  const bool Return = K == tkSr;
  const TTradeStockRow Kind{"SoNo",
                            "SoItemNo",
                            HeaderField(K, "MCode")->AsString(),
                            Return ? QStringLiteral("SR") : QStringLiteral("SI"),
                            Return ? 1 : -1,
                            HeaderField(K, "DiscRate1")->AsFloat(),
                            HeaderField(K, "DiscRate2")->AsFloat()};
  // Last prices are requested only for an invoice saved while neither global flag is set.
  const bool LastPrices = !Return && !InsertingItemLine && !ImportingData;
  PostStockRows(
      K,
      [&](const TPostingRow& Row, const TPostingRow& Line) {
        WriteStockRowHead(Row, Line, Kind);
        // Both costs are copied from the document line as they stand; unlike a purchase, nothing
        // is calculated from price, discount or tax.
        SetNum(Row, "CostPrice", Num(Line, "CostPrice"));
        SetNum(Row, "ForCostPrice", Num(Line, "ForCostPrice"));
        WriteStockRowTail(Row, Line, Kind);
      },
      LastPrices);
}

void TdmVNT::PostSiStockJnl() { PostSalesStockJnl(tkSi); }
void TdmVNT::PostSrStockJnl() { PostSalesStockJnl(tkSr); }

void TdmVNT::PostSiInvUnpay() { PostOpenBill(tkSi, {1, 1, "SI", "Salesman", true}); }
void TdmVNT::PostSrInvUnpay() { PostOpenBill(tkSr, {-1, 1, "SR", "Salesman", true}); }
