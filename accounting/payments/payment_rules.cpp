/*
 * Turns the amount entered on a payment line into local and bill-currency figures, tests it
 * against what the bill still owes, and sums lines into a payment's totals. DerivePaymentLine has
 * to run before CheckPaymentLine, because across currencies the check reads the JnlPay and
 * ExchangeAmt left in the line. Nothing is kept between calls; the line itself carries the state.
 */
#include "accounting/payments/payment_rules.h"

#include "core/base/shared_routines.h"

namespace {

constexpr double kHalfCent = 0.005;

bool Within(double Value) { return Value > -kHalfCent && Value < kHalfCent; }

}  // namespace

void DerivePaymentLine(TPaymentLine& L, double PaymentRate, bool Rerating) {
  L.JnlPay = RoundMoney(PaymentRate * L.ForJnlPay);
  if (L.ForJnlPay == 0 && !Rerating) {
    L.ForPay = 0;
    L.Pay = 0;
    // Nothing paid leaves no difference behind from an earlier amount.
    L.ExchangeAmt = 0;
    return;
  }
  if (L.SameCurrency) {
    L.ForPay = L.ForJnlPay;
    // A payment that clears the bill in its own currency takes the whole local remainder, so
    // rounding from earlier part payments cannot stay open. On 1.00 at 7.75, after 0.33 and 0.33
    // (2.56 each), the last 0.34 settles 7.75 - 5.12 = 2.63, not the 2.64 it converts to.
    L.Pay = Within(L.ForItemTotal - (L.ForPaid + L.ForPay)) ? L.ItemTotal - L.Paid : RoundMoney(L.ForPay * L.CurRate);
  } else {
    L.Pay = Within(L.JnlPay - (L.ItemTotal - L.Paid)) ? L.ItemTotal - L.Paid : L.JnlPay;
    L.ForPay = Within(L.ItemTotal - (L.Paid + L.Pay)) ? L.ForItemTotal - L.ForPaid : RoundMoney(L.Pay / L.CurRate);
  }
  L.ExchangeAmt = L.JnlPay != L.Pay ? L.JnlPay - L.Pay : 0;
}

TPaymentLineVerdict CheckPaymentLine(const TPaymentLine& L, bool Vendor) {
  if (L.ForJnlPay == 0) return TPaymentLineVerdict::Accept;
  const double Over = L.SameCurrency ? L.ForJnlPay - (L.ForItemTotal - L.ForPaid)
                                     : (L.JnlPay - L.ExchangeAmt) - (L.ItemTotal - L.Paid);
  if (L.ForItemTotal > 0) {
    if (Over > kHalfCent) return TPaymentLineVerdict::OverPay;
    return L.ForJnlPay <= kHalfCent ? TPaymentLineVerdict::Silent : TPaymentLineVerdict::Accept;
  }
  // On a credit bill the signs turn: paying -50.004 on -50 makes Over -0.004, which a client
  // payment refuses and a vendor payment takes.
  if (Over < (Vendor ? -kHalfCent : 0.0)) return TPaymentLineVerdict::OverPay;
  return L.ForJnlPay >= -kHalfCent ? TPaymentLineVerdict::Silent : TPaymentLineVerdict::Accept;
}

Currency PaymentAtRate(double ForTotalPaid, double CurRate) {
  return RoundMoney(Currency::FromDouble(ForTotalPaid * CurRate));
}

TPaymentTotals CountPaymentTotals(double SumForJnlPay, double SumJnlPay, double SumExchangeAmt, double CurRate) {
  TPaymentTotals T;
  T.ForTotalPaid = RoundMoney(SumForJnlPay);
  T.TotalPaid = RoundMoney(SumJnlPay);
  const Currency Difference =
      Currency::FromDouble(SumExchangeAmt) + PaymentAtRate(T.ForTotalPaid, CurRate) - Currency::FromDouble(SumJnlPay);
  T.TotalExchangeAmt = RoundMoney(Difference).ToDouble();
  return T;
}

double PaymentRelief(double ForTotalPaid, double CurRate, double TotalExchangeAmt) {
  return (PaymentAtRate(ForTotalPaid, CurRate) - Currency::FromDouble(TotalExchangeAmt)).ToDouble();
}

double ProposedLinePayment(const TPaymentLine& Bill, double PaymentRate) {
  if (Bill.SameCurrency) return Bill.ForItemTotal - Bill.ForPaid;
  return RoundMoney((Bill.ItemTotal - Bill.Paid) / PaymentRate);
}
