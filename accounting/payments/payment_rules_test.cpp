/*
 * Checks the payment arithmetic on plain numbers, with no table or window involved. The line tests
 * build a bill, derive its figures and then ask for the verdict, in that order, since the verdict
 * can depend on the derived figures. The totals tests feed sums through CountPaymentTotals and
 * hand its results on to PaymentRelief, so the two are proved to agree with each other as well as
 * with the expected amounts.
 */
#include "accounting/payments/payment_rules.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below, filled by position: the last four numbers are the expected JnlPay,
// Pay, ForPay and ExchangeAmt, in that order.
struct LineCase {
  const char* Name;
  TPaymentLine Bill;  // the bill's figures, ForJnlPay and SameCurrency
  double Rate;        // the payment's
  bool Vendor;
  TPaymentLineVerdict Verdict;
  double JnlPay, Pay, ForPay, ExchangeAmt;
};

// Leaves the four derived figures at their default 0, so a value found in them later was put there
// by DerivePaymentLine.
TPaymentLine Bill(double ItemTotal, double ForItemTotal, double CurRate, double Paid, double ForPaid, double ForJnlPay,
                  bool Same) {
  TPaymentLine L;
  L.ItemTotal = ItemTotal;
  L.ForItemTotal = ForItemTotal;
  L.CurRate = CurRate;
  L.Paid = Paid;
  L.ForPaid = ForPaid;
  L.ForJnlPay = ForJnlPay;
  L.SameCurrency = Same;
  return L;
}

constexpr auto Accept = TPaymentLineVerdict::Accept;
constexpr auto OverPay = TPaymentLineVerdict::OverPay;
constexpr auto Silent = TPaymentLineVerdict::Silent;

TEST(PaymentLineRules, DerivedFiguresAndOverPaymentTests) {
  const LineCase Cases[] = {
      {"local bill with 280 paid settled by 500", Bill(780, 780, 1, 280, 280, 500, true), 1, false, Accept, 500, 500,
       500, 0},
      {"40 at 7.75 on a 7.80 bill", Bill(780, 100, 7.8, 0, 0, 40, true), 7.75, false, Accept, 310, 312, 40, -2},
      {"foreign bill settled in full at 7.75", Bill(780, 100, 7.8, 0, 0, 100, true), 7.75, false, Accept, 775, 780,
       100, -5},
      {"foreign bill paid 780 in local money", Bill(780, 100, 7.8, 0, 0, 780, false), 1, false, Accept, 780, 780, 100,
       0},
      {"780.004 in local money is within", Bill(780, 100, 7.8, 0, 0, 780.004, false), 1, false, Accept, 780, 780, 100,
       0},
      {"780.01 in local money over-pays", Bill(780, 100, 7.8, 0, 0, 780.01, false), 1, false, OverPay, 780.01, 780.01,
       100, 0},
      {"same currency over-payment", Bill(300, 300, 1, 0, 0, 300.01, true), 1, false, OverPay, 300.01, 300.01, 300.01,
       0},
      {"half a cent on an invoice is nothing", Bill(300, 300, 1, 0, 0, 0.004, true), 1, false, Silent, 0, 0, 0.004, 0},
      {"a line paying 0 is kept", Bill(300, 300, 1, 0, 0, 0, true), 1, false, Accept, 0, 0, 0, 0},
      {"credit -50 paid -50", Bill(-50, -50, 1, 0, 0, -50, true), 1, false, Accept, -50, -50, -50, 0},
      {"credit -50 paid -20", Bill(-50, -50, 1, 0, 0, -20, true), 1, false, Accept, -20, -20, -20, 0},
      {"credit -50 paid -50.01", Bill(-50, -50, 1, 0, 0, -50.01, true), 1, false, OverPay, -50.01, -50.01, -50.01, 0},
      {"credit -50 paid -0.004", Bill(-50, -50, 1, 0, 0, -0.004, true), 1, false, Silent, 0, 0, -0.004, 0},
      {"client credit -50.004", Bill(-50, -50, 1, 0, 0, -50.004, true), 1, false, OverPay, -50, -50, -50.004, 0},
      {"vendor credit -50.004", Bill(-50, -50, 1, 0, 0, -50.004, true), 1, true, Accept, -50, -50, -50.004, 0},
  };
  for (const LineCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A copy, because the derivation writes its results into the line it is given.
    TPaymentLine L = C.Bill;
    DerivePaymentLine(L, C.Rate);
    EXPECT_EQ(CheckPaymentLine(L, C.Vendor), C.Verdict);
    EXPECT_NEAR(L.JnlPay, C.JnlPay, 1e-9);
    EXPECT_NEAR(L.Pay, C.Pay, 1e-9);
    EXPECT_NEAR(L.ForPay, C.ForPay, 1e-4);
    EXPECT_NEAR(L.ExchangeAmt, C.ExchangeAmt, 1e-9);
  }
}

TEST(PaymentLineRules, RerateDerivesEvenALineThatPaysNothingAndClearsItsDifference) {
  TPaymentLine L = Bill(780, 100, 7.8, 0, 0, 40, true);
  // At the bill's own rate both sides convert to 312, so there is no difference yet.
  DerivePaymentLine(L, 7.8);
  EXPECT_EQ(L.ExchangeAmt, 0);
  // The new rate moves only JnlPay, to 40 * 7.75 = 310; Pay stays at the bill's rate, 312, which
  // leaves -2.
  DerivePaymentLine(L, 7.75, true);
  EXPECT_DOUBLE_EQ(L.JnlPay, 310);
  EXPECT_DOUBLE_EQ(L.ExchangeAmt, -2);
  // A line set back to 0 leaves no exchange difference behind.
  L.ForJnlPay = 0;
  // Rerating is left false here, so the zero amount takes the early return, and that path has to
  // overwrite the -2 from the rerate itself.
  DerivePaymentLine(L, 7.75);
  EXPECT_EQ(L.ExchangeAmt, 0);
}

TEST(PaymentTotals, CountedFromTheLinesSoTheReliefIsTheSumOfPay) {
  struct Case {
    // The first row of numbers is passed to CountPaymentTotals in its parameter order; the second
    // is what must come back.
    double SF, SL, SX, Rate;
    double ForTotal, Total, Exchange, Relief;
  } Cases[] = {
      // One foreign bill of 100 booked at 7.80 paid at 7.75.
      {100, 775, -5, 7.75, 100, 775, -5, 780},
      // Lines of 0.33, 0.33 and 0.34 at 7.75 make 2.56 + 2.56 + 2.64 = 7.76
      // line by line but 7.75 at once; the cent goes to the difference.
      {1.0, 7.76, 0, 7.75, 1, 7.76, -0.01, 7.76},
      // Local money at rate 1.
      {1000, 1000, 0, 1, 1000, 1000, 0, 1000},
  };
  for (const Case& C : Cases) {
    const TPaymentTotals T = CountPaymentTotals(C.SF, C.SL, C.SX, C.Rate);
    EXPECT_DOUBLE_EQ(T.ForTotalPaid, C.ForTotal);
    EXPECT_DOUBLE_EQ(T.TotalPaid, C.Total);
    EXPECT_DOUBLE_EQ(T.TotalExchangeAmt, C.Exchange);
    // Takes the difference back out of the converted total: 775 - (-5) = 780 in the first case,
    // 7.75 + 0.01 = 7.76 in the second.
    EXPECT_DOUBLE_EQ(PaymentRelief(T.ForTotalPaid, C.Rate, T.TotalExchangeAmt), C.Relief);
  }
}

TEST(PaymentTotals, ProposedPaymentIsTheOutstandingInThePaymentsCurrency) {
  // Same currency: the bill's own balance, unrounded.
  EXPECT_DOUBLE_EQ(ProposedLinePayment(Bill(780, 100, 7.8, 312, 40.004, 0, true), 7.75), 59.996);
  // Another currency: the local balance at the payment's rate, to the cent,
  // halves away from zero.
  EXPECT_DOUBLE_EQ(ProposedLinePayment(Bill(780, 100, 7.8, 0, 0, 0, false), 7.75), 100.65);
  // 0.25 / 2 is exactly 0.125 in binary, a true tie; rounding halves to even would give 0.12.
  EXPECT_DOUBLE_EQ(ProposedLinePayment(Bill(0.25, 0.25, 1, 0, 0, 0, false), 2), 0.13);
}

}  // namespace
