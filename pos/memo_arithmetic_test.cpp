/*
 * Checks the rules of a sales memo with plain values, from a line's amounts through the memo's
 * totals, discount, taxes and rounding to the journal roles it posts. Most rules are run over
 * tables of cases whose expected results are worked out by hand, with SCOPED_TRACE naming the tax
 * or posting case that fails. For posting, Accounts supplies recognisable account codes and Kept
 * turns the returned roles into text by line number, so a whole journal is compared at once and
 * its two sides are summed to show that it balances.
 */
#include "pos/memo_arithmetic.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(MemoLine, AmountsDiscountAndLocalValues) {
  // 15 % of 10 x 3 = 30 is 4.50, which leaves 25.50, or 8.50 for each of the 3.
  const TCmLineCalc C = CmLineCalc(15, 10, 3);
  EXPECT_DOUBLE_EQ(C.DiscountAmount, 4.50);
  EXPECT_DOUBLE_EQ(C.Amount, 25.50);
  ASSERT_TRUE(C.ForDiscUnitPrice.has_value());
  EXPECT_DOUBLE_EQ(*C.ForDiscUnitPrice, 8.5);
  const TCmLineLocal Same = CmLineLocal(1, C.DiscountAmount, C.Amount);
  EXPECT_DOUBLE_EQ(Same.ItemDiscAmt, 4.50);
  EXPECT_DOUBLE_EQ(Same.NetItemAmt, 25.50);
  const TCmLineLocal Rated = CmLineLocal(7.8, C.DiscountAmount, C.Amount);
  EXPECT_DOUBLE_EQ(Rated.ItemDiscAmt, 35.10);
  EXPECT_DOUBLE_EQ(Rated.NetItemAmt, 198.90);
  // No discount, no rounding of a discount; quantity 0 has no unit price.
  EXPECT_DOUBLE_EQ(CmLineCalc(0, 1.005, 1).DiscountAmount, 0);
  EXPECT_FALSE(CmLineCalc(10, 5, 0).ForDiscUnitPrice.has_value());
  // The unit price goes in unrounded: a third rounded to 0.33 first would give 0.99.
  EXPECT_DOUBLE_EQ(CmLineCalc(0, 1.0 / 3, 3).Amount, 1.00);
}

TEST(MemoLine, QuantityBreaksTakeTheHighestTierReached) {
  struct Case {
    std::array<double, 4> Q, R;
    double Qty, Current, Rate;
  };
  // The rates of 9 sit on thresholds of 0, so a 9 coming back would mean an unset tier was taken.
  // Below the first threshold the result is 0, not the current rate of 3. With thresholds 20 and
  // 10, quantity 25 reaches both and the later tier wins with 8, though its threshold is the
  // smaller.
  const Case Cases[] = {
      {{10, 20, 0, 0}, {5, 8, 9, 9}, 5, 3, 0},    {{10, 20, 0, 0}, {5, 8, 9, 9}, 10, 3, 5},
      {{10, 20, 0, 0}, {5, 8, 9, 9}, 19, 3, 5},   {{10, 20, 0, 0}, {5, 8, 9, 9}, 20, 3, 8},
      {{10, 20, 0, 0}, {5, 8, 9, 9}, 100, 3, 8},  {{20, 10, 0, 0}, {5, 8, 9, 9}, 25, 3, 8},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 4, 0, 4},      {{1, 2, 3, 4}, {1, 2, 3, 4}, 3.5, 0, 3},
      {{0, 0, 0, 0}, {5, 8, 9, 9}, 100, 7, 7},  // no break: the rate stays
  };
  for (const Case& C : Cases) EXPECT_DOUBLE_EQ(QtyBreakRate(C.Q, C.R, C.Qty, C.Current), C.Rate) << C.Qty;
  EXPECT_DOUBLE_EQ(CostByMethod("STD", 1, 2, 3), 1);
  EXPECT_DOUBLE_EQ(CostByMethod("LPP", 1, 2, 3), 2);
  EXPECT_DOUBLE_EQ(CostByMethod("AVG", 1, 2, 3), 3);
  EXPECT_DOUBLE_EQ(CostByMethod("", 1, 2, 3), 3);
}

TEST(MemoTotals, SumsByKindTaxableAmountsAndNextLine) {
  EXPECT_EQ(CmItemTotals({}, true, false).NextItemNo, 1);
  EXPECT_DOUBLE_EQ(CmItemTotals({}, true, false).ItemTotal, 0);
  // Each row gives number, net amount, amount, cost, foreign cost, quantity, unit price, foreign
  // unit price, taxable and kind. The "W" line has 3 x 11 = 33 against an amount of 30.30, so the
  // taxable sums before and after the line discount differ.
  std::vector<TCmLineValues> Lines = {
      {1, 10.10, 10.10, 6, 6, 1, 10.10, 10.10, true, "P"},
      {2, 20.20, 20.20, 0, 0, 2, 10.10, 10.10, false, "S"},
      {4, 30.30, 30.30, 9, 9, 3, 11, 11, true, "W"},
      {5, 5.05, 5.05, 1, 1, 1, 5.05, 5.05, true, "M"},
  };
  const TCmTotals T = CmItemTotals(Lines, true, false);
  EXPECT_DOUBLE_EQ(T.ItemTotal, 65.65);
  EXPECT_DOUBLE_EQ(T.ProductAmt, 10.10);
  EXPECT_DOUBLE_EQ(T.ServiceAmt, 20.20);
  EXPECT_DOUBLE_EQ(T.WIPAmt, 30.30);
  EXPECT_DOUBLE_EQ(T.MaterialAmt, 5.05);
  EXPECT_DOUBLE_EQ(T.ProductCost, 6);
  EXPECT_DOUBLE_EQ(T.WIPCost, 9);
  EXPECT_DOUBLE_EQ(T.MaterialCost, 1);
  EXPECT_DOUBLE_EQ(T.TotalCost, 16);
  EXPECT_DOUBLE_EQ(T.TotalQty, 7);
  // 10.10 + 30.30 + 5.05; the "S" line is not taxable and stays out.
  EXPECT_DOUBLE_EQ(T.TaxableAmt, 45.45);
  // The next number follows the last line's 5; counting the four lines would give 5 and clash with
  // it.
  EXPECT_EQ(T.NextItemNo, 6);  // lines 1, 2, 4, 5
  // Before the discount: price times quantity of the taxable lines.
  EXPECT_DOUBLE_EQ(CmItemTotals(Lines, true, true).ForTaxableAmt, 10.10 + 33 + 5.05);
  // The memo's own flag overrides the lines: three are taxable, yet nothing is.
  EXPECT_DOUBLE_EQ(CmItemTotals(Lines, false, false).TaxableAmt, 0);
}

TEST(MemoTotals, DiscountTaxesAndRounding) {
  EXPECT_DOUBLE_EQ(CmDiscount(10, 99.99, 1).ForDiscAmt1, 10.00);
  // The local discount comes from the rounded foreign one, 10.00 x 7.8; the unrounded 9.999 would
  // give 77.99.
  EXPECT_DOUBLE_EQ(CmDiscount(10, 99.99, 7.8).DiscAmt1, 78.00);
  EXPECT_DOUBLE_EQ(CmDiscount(0, 99.99, 7.8).DiscAmt1, 0);

  struct Case {
    const char* Name;
    TCmTaxInput In;
    double T1, T2;
  };
  auto Input = [](QString Type, double Taxable, double D1, double R1, double R2, bool Before, bool Acc) {
    TCmTaxInput I;
    I.TaxType = Type;
    I.ForTaxableAmt = Taxable;
    I.DiscRate1 = D1;
    I.TaxRate1 = R1;
    I.TaxRate2 = R2;
    I.TaxBeforeDisc = Before;
    I.TaxAccumulation = Acc;
    // Odd starting amounts, so a result of 1.11 or 2.22 shows that the tax was left as it stood
    // and not computed.
    I.ForTaxAmt1 = 1.11;
    I.ForTaxAmt2 = 2.22;
    return I;
  };
  TCmTaxInput NotTaxable = Input("T", 100, 0, 5, 0, false, false);
  NotTaxable.Taxable = false;
  // Included tax is taken out of the price: 105 - 105 / 1.05 = 5.00. Otherwise 100 less 10 % is 90
  // and the first tax 4.50; a second tax of 10 % is 9.00 on 90, or 9.45 on 94.50 when taxes
  // accumulate.
  const Case Cases[] = {
      {"prices include 5 %", Input("C", 105, 0, 5, 0, false, false), 5.00, 2.22},
      {"added on top after the discount", Input("T", 100, 10, 5, 0, false, false), 4.50, 0},
      {"second tax on the first", Input("T", 100, 10, 5, 10, false, true), 4.50, 9.45},
      {"second tax on the base", Input("E", 100, 10, 5, 10, false, false), 4.50, 9.00},
      {"before the discount", Input("O", 100, 10, 5, 0, true, false), 5.00, 0},
      {"taxable lines sum to 0", Input("T", 0, 0, 5, 10, false, false), 0, 0},
      {"another tax type keeps them", Input("N", 100, 0, 5, 10, false, false), 1.11, 2.22},
      {"a memo not taxable with no taxable amount", [&] {
         TCmTaxInput I = Input("X", 0, 0, 5, 10, false, false);
         I.Taxable = false;
         return I;
       }(), 1.11, 2.22},
      {"a memo not taxable with taxable amounts", NotTaxable, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TCmTaxes T = CmTaxes(C.In);
    EXPECT_DOUBLE_EQ(T.ForTaxAmt1, C.T1);
    EXPECT_DOUBLE_EQ(T.ForTaxAmt2, C.T2);
  }

  // The adjustment is the amount less its rounded value: 45.67 - 45.7 = -0.03. It must itself be
  // rounded to cents, as 123.40 - 123 in binary is not exactly 0.40.
  const struct {
    int Dec;
    double Amount, Round;
  } Rounds[] = {{2, 45.67, 0}, {1, 45.67, -0.03}, {1, 45.64, 0.04}, {0, 123.40, 0.40}, {0, 123.60, -0.40}};
  for (const auto& R : Rounds) EXPECT_DOUBLE_EQ(CmRoundAmt(R.Dec, R.Amount), R.Round) << R.Amount;
}

TEST(MemoTotals, CalculatedAmountsLeaveIncludedTaxesOut) {
  TCmHeaderValues H;
  H.ItemTotal = H.ForItemTotal = 100;
  H.DiscAmt1 = H.ForDiscAmt1 = 10;
  H.TaxAmt1 = H.ForTaxAmt1 = 4.5;
  H.Deposit = H.ForDeposit = 50;
  H.RoundAmt = H.ForRoundAmt = 0.5;
  H.ForCashAmt = 50;
  H.ChangeAmt = 5;
  H.TaxType = "T";
  TCmCalcValues V = CmCalcValues(H);
  EXPECT_DOUBLE_EQ(V.AmtBeforeRoundup, 90);
  // The foreign amount has the tax added, 90 + 4.5, while the local one above stays at 90, so the
  // two differ even with equal inputs.
  EXPECT_DOUBLE_EQ(V.ForAmtBeforeRoundup, 94.5);
  // 100 - 10 + 4.5 - 0.5; the deposit of 50 then leaves a balance of 44.
  EXPECT_DOUBLE_EQ(V.NetAmt, 94);
  EXPECT_DOUBLE_EQ(V.Balance, 44);
  EXPECT_DOUBLE_EQ(V.ForBalance, 44);
  EXPECT_DOUBLE_EQ(V.ForTotalCashPaid, 55);
  EXPECT_DOUBLE_EQ(V.ForTotalTaxAmt, 4.5);
  H.TaxType = "C";
  V = CmCalcValues(H);
  EXPECT_DOUBLE_EQ(V.ForAmtBeforeRoundup, 90);
  // The tax is already inside the 100, so only the discount and the rounding come off: 100 - 10 -
  // 0.5.
  EXPECT_DOUBLE_EQ(V.NetAmt, 89.5);
  EXPECT_DOUBLE_EQ(V.Balance, 39.5);
}

// ---- Posting as tables

TCmAccounts Accounts() {
  TCmAccounts A;
  A.BalanceAC = "BAL";
  A.CashAC = "CASH";
  A.CreditCardAC = "CARD";
  A.CashCardAC = "EPS";
  A.GiftCertAC = "GIFT";
  A.SalesDiscount = "DISC";
  A.SalesTax = "TAX";
  A.Exchange = "EXCH";
  // The suffix is the index plus 1, so SALES3 is work in progress and SALES4 material.
  for (int K = 0; K < 4; ++K) {
    A.StockSales[K] = QStringLiteral("SALES%1").arg(K + 1);
    A.COGS[K] = QStringLiteral("COGS%1").arg(K + 1);
    A.Inventory[K] = QStringLiteral("INV%1").arg(K + 1);
  }
  return A;
}

// The kept roles as "line:account:Dr/Cr amount".
std::map<int, QString> Kept(const std::vector<TJournalRole>& Roles, double* Dr = nullptr, double* Cr = nullptr) {
  std::map<int, QString> K;
  double D = 0, C = 0;
  for (const TJournalRole& R : Roles) {
    if (!R.Keep) continue;
    // A second kept role with the same number would replace the first here but still count in both
    // sums. A kept role with no debit is shown as a credit.
    K[R.ItemNo] = R.AcCode + (R.Dr != 0 ? " Dr " + QString::number(R.Dr, 'f', 2) : " Cr " + QString::number(R.Cr, 'f', 2));
    D += R.Dr;
    C += R.Cr;
  }
  if (Dr) *Dr = D;
  if (Cr) *Cr = C;
  return K;
}

TEST(MemoPosting, RolesOfTheMemosOfThePart) {
  struct Case {
    const char* Name;
    TCmPostingValues V;
    std::map<int, QString> Rows;
  };
  auto Base = [] {
    TCmPostingValues V;
    V.TaxType = "T";
    return V;
  };
  TCmPostingValues Cash = Base();
  Cash.ItemTotal = Cash.ProductAmt = 80;
  Cash.ProductCost = 50;
  Cash.ServiceAmt = 20;
  // Replaces the 80 set with the product amount: the memo is 80 of product and 20 of service.
  Cash.ItemTotal = 100;
  Cash.Deposit = 100;
  Cash.Cash = 100;
  TCmPostingValues Unpaid = Base();
  Unpaid.ItemTotal = Unpaid.ServiceAmt = 50;
  Unpaid.Balance = Unpaid.ForBalance = 50;
  TCmPostingValues Cent = Base();
  Cent.ItemTotal = Cent.ServiceAmt = 78.75;
  // ForBalance stays 0, so the memo is settled in its own currency and the local cent goes to the
  // exchange account, not to the balance account.
  Cent.Balance = 0.01;
  Cent.Deposit = 78.74;
  Cent.Card = 78.74;
  TCmPostingValues Included = Base();
  Included.TaxType = "C";
  Included.ItemTotal = 10;
  Included.ProductAmt = 3.33;
  Included.ServiceAmt = 3.33;
  Included.WIPAmt = 3.34;
  // Each kind gives up its share of the tax: 3.33 x 1 / 10 rounds to 0.33, twice, and work in
  // progress takes the remaining 0.34, so all three post 3.00.
  Included.TaxAmt1 = 1;
  Included.Deposit = Included.Cash = 10;
  TCmPostingValues Zero = Base();
  Zero.TaxType = "C";
  Zero.ItemTotal = 100;
  Zero.ProductAmt = Zero.ServiceAmt = Zero.MaterialAmt = Zero.WIPAmt = 25;
  // A quarter of a cent rounds to 0 for each kind, so the whole cent falls on work in progress,
  // which posts 24.99.
  Zero.TaxAmt1 = 0.01;
  Zero.Deposit = Zero.Cash = 100;
  TCmPostingValues Tenders = Base();
  Tenders.ItemTotal = Tenders.ProductAmt = 100;
  Tenders.DiscAmt1 = 5;
  Tenders.RoundAmt = 0.5;
  Tenders.TaxAmt1 = 4.5;
  // 100 - 5 + 4.5 - 0.5, which the four tenders below add up to.
  Tenders.Deposit = 99;
  Tenders.Cash = 10;
  Tenders.Card = 20;
  Tenders.CashCard = 30;
  Tenders.Coupon = 39;
  const Case Cases[] = {
      {"paid in full in cash", Cash,
       {{4, "SALES1 Cr 80.00"}, {5, "COGS1 Dr 50.00"}, {6, "INV1 Cr 50.00"}, {7, "SALES2 Cr 20.00"},
        {17, "CASH Dr 100.00"}}},
      {"unpaid", Unpaid, {{1, "BAL Dr 50.00"}, {7, "SALES2 Cr 50.00"}}},
      {"settled in its currency, a local cent left", Cent,
       {{7, "SALES2 Cr 78.75"}, {15, "EXCH Dr 0.01"}, {18, "CARD Dr 78.74"}}},
      {"prices include the tax", Included,
       {{4, "SALES1 Cr 3.00"}, {7, "SALES2 Cr 3.00"}, {8, "SALES3 Cr 3.00"}, {14, "TAX Cr 1.00"},
        {17, "CASH Dr 10.00"}}},
      {"every tax share rounds to 0", Zero,
       {{4, "SALES1 Cr 25.00"}, {7, "SALES2 Cr 25.00"}, {8, "SALES3 Cr 24.99"}, {11, "SALES4 Cr 25.00"},
        {14, "TAX Cr 0.01"}, {17, "CASH Dr 100.00"}}},
      {"four tenders, discount, rounding", Tenders,
       {{2, "DISC Dr 5.00"}, {4, "SALES1 Cr 100.00"}, {14, "TAX Cr 4.50"}, {16, "DISC Dr 0.50"},
        {17, "CASH Dr 10.00"}, {18, "CARD Dr 20.00"}, {19, "EPS Dr 30.00"}, {20, "GIFT Dr 39.00"}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    double Dr = 0, Cr = 0;
    const std::vector<TJournalRole> Roles = CmJournalRoles(C.V, Accounts());
    EXPECT_EQ(Kept(Roles, &Dr, &Cr), C.Rows);
    // Compares unformatted sums, so a difference hidden by the two decimals of the text still
    // shows; the tolerance is for binary fractions.
    EXPECT_NEAR(Dr, Cr, 1e-9);
    // Every line but 3 is named, so a role that went deletes its row.
    EXPECT_EQ(Roles.size(), 19u);
  }
  // A local balance owed the other way credits the exchange account.
  TCmPostingValues Over = Cent;
  Over.Balance = -0.01;
  EXPECT_EQ(Kept(CmJournalRoles(Over, Accounts()))[15], "EXCH Cr 0.01");
}

TEST(MemoPosting, StockRowNetAmountTakesBothDiscountsOnTheLine) {
  // 10 % is 4.55 and 5 % is 2.275, rounded to 2.28, both on 45.50. Taking the second on the
  // reduced 40.95 would give 38.90.
  EXPECT_DOUBLE_EQ(CmStockNetAmt(45.50, 10, 5), 38.67);
  EXPECT_DOUBLE_EQ(CmStockNetAmt(45.50, 0, 0), 45.50);
}

}  // namespace
