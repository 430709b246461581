#pragma once

// The rules the till reports share with the other reports of memos: the
// printable names of payment types, by list, and the calculated figures
// of a memo, by report.

#include <QString>

class TDataSet;

// The lists that turn a payment-type code into a printable name; each
// report's handler has its own (a code missing from a list prints empty).
enum class TTenderList : uint8_t {
  SummaryPayments,   // daily summary: PaidBy of the takings
  DetailMemos,       // daily detail: PaidBy of the memo
  DetailTenders,     // daily detail: CardType of the memo's tenders
  PaymentVouchers,   // payment voucher detail: PaidBy of the voucher
  VoucherTenders,    // payment voucher detail: CardType of the voucher's tenders
  OutstandingMemos,  // outstanding memos: PaidBy of the memo
  PrintedTenders,    // memo and receipt print: CardType of the tenders
  PrintedMemos,      // memo print: PaidBy of the memo
};

// Exact, case-sensitive look-up; the names are the same English words in
// every interface language.
QString PaidByName(const QString& Code, TTenderList List);

// Which report computes a memo's figures: they differ in whether a
// tax-added company's net amount holds the tax and in which paid amount
// the balance takes. The printed memo takes the daily detail's figures
// without the profit.
enum class TMemoFigures : uint8_t { DailyDetail, Outstanding, Printed };

struct TMemoAmounts {
  double ItemTotal = 0, ForItemTotal = 0;
  double TaxAmt1 = 0, TaxAmt2 = 0, ForTaxAmt1 = 0, ForTaxAmt2 = 0;
  double DiscAmt1 = 0, DiscAmt2 = 0, ForDiscAmt1 = 0, ForDiscAmt2 = 0;
  double RoundAmt = 0, ForRoundAmt = 0;
  double Deposit = 0, ForDeposit = 0, Paid = 0, ForPaid = 0;
  double TotalCost = 0;
};

struct TMemoResults {
  double AmtBeforeRoundup = 0, ForAmtBeforeRoundup = 0;
  double NetAmt = 0, ForNetAmt = 0;
  double Balance = 0, ForBalance = 0;
  double ForTotalTaxAmt = 0;
  double NetProfit = 0;  // daily detail only
};

// taxIncluded: the company's tax type is "C".
TMemoResults MemoFigures(const TMemoAmounts& M, TMemoFigures Variant, bool TaxIncluded);

// Reads the amounts of a memo row (CM's columns) and writes the
// calculated fields of the variant, and PaidByName from its list.
void MemoCalcFields(TDataSet& Memo, TMemoFigures Variant);

// A memo line's amount in the memo's currency: line discount and amount
// each rounded to cents in the fixed-point money type.
double MemoLineAmount(double Qty, double ForUnitPrice, double ItemDisc);
