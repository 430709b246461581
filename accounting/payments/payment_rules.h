#pragma once

// The arithmetic of a payment line against an open bill and of a payment's
// totals, apart from any table, so the line events, the spreading of a
// total and the posting share one version of it.
//
// A line pays ForJnlPay in the payment's currency on a bill of ItemTotal /
// ForItemTotal (local / the bill's currency at the bill's CurRate) of which
// Paid / ForPaid is paid already. The derived figures are JnlPay (the
// payment in local money at the payment's rate), Pay and ForPay (the part
// of the bill settled, local at the bill's rate and in the bill's
// currency) and ExchangeAmt (JnlPay - Pay).

#include "platform/rtl/currency.h"

struct TPaymentLine {
  double ItemTotal = 0;
  double ForItemTotal = 0;
  double CurRate = 0;  // the bill's
  double Paid = 0;
  double ForPaid = 0;
  double ForJnlPay = 0;
  // The bill is in the payment's currency.
  bool SameCurrency = true;

  double JnlPay = 0;
  double Pay = 0;
  double ForPay = 0;
  double ExchangeAmt = 0;
};

// What the line's test answers: taken, refused with "OverPay", or refused
// without a word (a payment of half a cent or less).
enum class TPaymentLineVerdict { Accept, OverPay, Silent };

// JnlPay from the payment's rate, then Pay, ForPay and ExchangeAmt. With
// Rerating (a change of the payment's rate) a line paying nothing is
// derived like any other; otherwise it settles nothing. REQUIRES: the
// bill's rate is above 0.
void DerivePaymentLine(TPaymentLine& Line, double PaymentRate, bool Rerating = false);

// The over-payment test of a derived line. A credit bill (ForItemTotal <= 0)
// is held to the exact outstanding amount on a client payment and to half a
// cent on a vendor payment.
TPaymentLineVerdict CheckPaymentLine(const TPaymentLine& Line, bool Vendor);

// The payment's amount in local money at its rate, to the cent.
Currency PaymentAtRate(double ForTotalPaid, double CurRate);

struct TPaymentTotals {
  double ForTotalPaid = 0;
  double TotalPaid = 0;
  double TotalExchangeAmt = 0;
};
// The header's totals from the sums of its lines' ForJnlPay, JnlPay and
// ExchangeAmt. The exchange difference also takes in what converting the
// whole total at once differs from converting line by line, so the
// payment at its rate less the difference is the sum of the lines' Pay.
TPaymentTotals CountPaymentTotals(double SumForJnlPay, double SumJnlPay, double SumExchangeAmt, double CurRate);

// What the receivable or payable row carries and the party's balance moves
// by: the payment at its rate less its exchange difference (the sum of the
// lines' Pay).
double PaymentRelief(double ForTotalPaid, double CurRate, double TotalExchangeAmt);

// The amount a line is offered: the bill's outstanding amount in the
// payment's currency. REQUIRES: PaymentRate above 0.
double ProposedLinePayment(const TPaymentLine& Bill, double PaymentRate);
