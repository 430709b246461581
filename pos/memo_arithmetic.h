#pragma once

// The arithmetic of a sales memo, apart from the tables: a line's amounts
// and discount, the memo's totals, discount, taxes, rounding and the
// amounts its screen shows, and the journal roles of a saved memo. The
// data module's events read the rows, call these and write the results,
// so each rule is tested here with plain values.
//
// Money is rounded to cents by RoundMoney (core/base/shared_routines.h)
// wherever the rules say so and nowhere else; the memo's foreign totals
// stay unrounded sums as the rules keep them.

#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "core/books/posting_support.h"

// ---- Lines (memo_lines.cpp)

// A line's calculated fields: the discount of the line, its amount in the
// memo's currency, and the unit price after the discount (none for
// quantity 0).
struct TCmLineCalc {
  double DiscountAmount = 0;
  double Amount = 0;
  std::optional<double> ForDiscUnitPrice;
};
TCmLineCalc CmLineCalc(double ItemDisc, double ForUnitPrice, double Qty);

// The line discount a quantity takes from an item's quantity breaks
// (thresholds Q, rates R): the highest tier whose threshold is set and
// reached, 0 below every threshold. Current when no threshold is above 0.
double QtyBreakRate(const std::array<double, 4>& Q, const std::array<double, 4>& R, double Qty, double Current);

// The unit cost of an item by the stock cost method: "STD" standard cost,
// "LPP" last purchase price, anything else the average.
double CostByMethod(const QString& Method, double StandardCost, double LastPurchase, double Average);

// A line's local discount and net amount at the memo's rate.
struct TCmLineLocal {
  double ItemDiscAmt = 0;
  double NetItemAmt = 0;
};
TCmLineLocal CmLineLocal(double CurRate, double DiscountAmount, double Amount);

// ---- Totals (memo_totals.cpp)

struct TCmLineValues {
  double ItemNo = 0;
  double NetItemAmt = 0;
  double Amount = 0;
  double TotalCost = 0;
  double ForTotalCost = 0;
  double Qty = 0;
  double UnitPrice = 0;
  double ForUnitPrice = 0;
  bool Taxable = false;
  QString StockType;
};

struct TCmTotals {
  double ItemTotal = 0, ForItemTotal = 0;
  double TotalCost = 0, ForTotalCost = 0;
  double ProductAmt = 0, ForProductAmt = 0, ProductCost = 0;
  double ServiceAmt = 0, ForServiceAmt = 0;
  double MaterialAmt = 0, ForMaterialAmt = 0, MaterialCost = 0;
  double WIPAmt = 0, ForWIPAmt = 0, WIPCost = 0;
  double TotalQty = 0;
  double TaxableAmt = 0, ForTaxableAmt = 0;
  // The next line number: the last line's + 1, 1 without lines.
  int NextItemNo = 1;
};
// The header's sums over the lines, in the order given (the last line's
// number makes NextItemNo).
TCmTotals CmItemTotals(const std::vector<TCmLineValues>& Lines, bool MemoTaxable, bool TaxBeforeDiscount);

// The first memo discount's amounts from its rate.
struct TCmDiscount {
  double ForDiscAmt1 = 0;
  double DiscAmt1 = 0;
};
TCmDiscount CmDiscount(double DiscRate1, double ForItemTotal, double CurRate);

struct TCmTaxInput {
  bool Taxable = true;
  double ForTaxableAmt = 0;
  double DiscRate1 = 0, DiscRate2 = 0;
  double TaxRate1 = 0, TaxRate2 = 0;
  QString TaxType;  // the company's TAXTYPE
  bool TaxBeforeDisc = false;
  bool TaxAccumulation = false;
  // The amounts as they stand: a type that computes nothing keeps them.
  double ForTaxAmt1 = 0, ForTaxAmt2 = 0;
};
struct TCmTaxes {
  double ForTaxAmt1 = 0;
  double ForTaxAmt2 = 0;
};
TCmTaxes CmTaxes(const TCmTaxInput& In);

// The rounding adjustment of an amount to RoundDec decimals (0 or 1; 2
// rounds nothing): positive when the customer pays less.
double CmRoundAmt(int RoundDec, double AmtBeforeRoundup);

// The header amounts the calculated fields show.
struct TCmHeaderValues {
  QString TaxType;
  double ItemTotal = 0, ForItemTotal = 0;
  double DiscAmt1 = 0, DiscAmt2 = 0, ForDiscAmt1 = 0, ForDiscAmt2 = 0;
  double TaxAmt1 = 0, TaxAmt2 = 0, ForTaxAmt1 = 0, ForTaxAmt2 = 0;
  double Deposit = 0, ForDeposit = 0;
  double RoundAmt = 0, ForRoundAmt = 0;
  double ForCashAmt = 0, ChangeAmt = 0;
};
struct TCmCalcValues {
  double ForTotalCashPaid = 0;
  double AmtBeforeRoundup = 0, ForAmtBeforeRoundup = 0;
  double NetAmt = 0, ForNetAmt = 0;
  double Balance = 0, ForBalance = 0;
  double ForTotalTaxAmt = 0;
};
TCmCalcValues CmCalcValues(const TCmHeaderValues& H);

// ---- Posting (memo_posting.cpp)

// A stock row's net amount: the line amount less both memo discounts, each
// taken on the line amount and rounded to cents.
double CmStockNetAmt(double NetItemAmt, double DiscRate1, double DiscRate2);

// The accounts a memo posts to: the till set-up's and the control
// accounts' (index 0 to 3: product, service, work in progress, material,
// as the acdef rows 1 to 4).
struct TCmAccounts {
  QString BalanceAC, CashAC, CreditCardAC, CashCardAC, GiftCertAC;
  QString SalesDiscount, SalesTax, Exchange;
  std::array<QString, 4> StockSales, COGS, Inventory;
};

// The saved memo's local amounts and its tender sums by kind.
struct TCmPostingValues {
  QString TaxType;
  double Balance = 0, ForBalance = 0;
  double DiscAmt1 = 0, DiscAmt2 = 0;
  double ItemTotal = 0;
  double ProductAmt = 0, ProductCost = 0;
  double ServiceAmt = 0;
  double WIPAmt = 0, WIPCost = 0;
  double MaterialAmt = 0, MaterialCost = 0;
  double TaxAmt1 = 0, TaxAmt2 = 0;
  double RoundAmt = 0;
  double Deposit = 0;
  // Sums of the tender rows' PaidAmt: "CASH"; "EPS" and "OCTOPUS";
  // "COUPON"; every other code.
  double Cash = 0, CashCard = 0, Coupon = 0, Card = 0;
};

// The memo's journal roles in the order they are written: lines 1, 2, 4
// to 20 (line 3 is not used). A role that is not kept deletes its row.
std::vector<TJournalRole> CmJournalRoles(const TCmPostingValues& V, const TCmAccounts& A);

// The kinds the tender rows are summed by for the journal: "CASH"; "EPS"
// and "OCTOPUS"; "COUPON"; every other code a card.
struct TTenderSums {
  double Cash = 0, CashCard = 0, Coupon = 0, Card = 0;
  void Add(const QString& CardType, double PaidAmt);
};

// ---- Memo receipts (memo_receipts.cpp)

// A receipt's share of a memo, in the memo's currency: its own foreign
// amount when it is in the memo's currency, else its local amount at the
// memo's rate, rounded to cents.
double CmpShare(const QString& CurCode, double ForPayAmt, double PayAmt, const QString& MemoCurCode,
                double MemoCurRate);

// A memo's stored amounts as the receipts read them.
struct TCmSearchValues {
  QString TaxType;
  double ItemTotal = 0, ForItemTotal = 0;
  double DiscAmt1 = 0, DiscAmt2 = 0, ForDiscAmt1 = 0, ForDiscAmt2 = 0;
  double RoundAmt = 0, ForRoundAmt = 0;
  double TaxAmt1 = 0, TaxAmt2 = 0, ForTaxAmt1 = 0, ForTaxAmt2 = 0;
  double ForPaid = 0;
};
// The memo's own balance and net amounts (taxes added except under tax
// type "C", the rounding taken off), not rounded.
struct TCmSearchCalc {
  double ForBalance = 0, NetAmt = 0, ForNetAmt = 0;
};
TCmSearchCalc CmSearchCalc(const TCmSearchValues& V);

// The memo's paid amount after a receipt is applied: less than half a
// cent left of its balance is taken as paid, so the balance becomes 0.
double CmSettledForPaid(double ForPaid, double ForBalance);
// The memo's paid amount after a receipt's share is taken off again; less
// than half a cent left is 0.
double CmReversedForPaid(double ForPaid, double Share);
// The memo's local paid amount: its foreign paid amount at its rate,
// never past its net amount (for a refund, never below it).
double CmPaidLocal(double ForPaid, double CurRate, double ItemTotal, double NetAmt);

// What a receipt does to the memos it names when it is saved: the memo it
// left (an edited receipt moved to another memo) loses the old share, the
// memo it pays gains the new share less the old one and is settled.
struct TCmpMemoChange {
  QString BillNo;
  double Delta = 0;
  bool Settle = false;
};
std::vector<TCmpMemoChange> CmpApplication(const QString& TempBillNo, const QString& BillNo, double OldShare,
                                           double NewShare);

// A receipt's calculated amounts: the memo's balance before it and the
// balance left after it.
struct TCmpHeaderValues {
  double ForItemTotal = 0, ForDiscAmt = 0, ForPaid = 0;
  double ItemTotal = 0, DiscAmt = 0, Paid = 0;
  double ForPayAmt = 0, PayAmt = 0;
  double ForCashAmt = 0, ChangeAmt = 0;
};
struct TCmpCalcValues {
  double ForCmBalance = 0, CMBalance = 0, ForBalance = 0, Balance = 0, ForTotalCashPaid = 0;
};
TCmpCalcValues CmpCalcValues(const TCmpHeaderValues& H);

// A receipt's journal roles, lines 1 to 5: the tenders by kind on the
// debit side, the unpaid-memo account credited with the local amount. A
// receipt of no amount keeps none of them.
std::vector<TJournalRole> CmpJournalRoles(double PayAmt, const TTenderSums& Sums, const TCmAccounts& A);

// The statement of the memos a receipt may pay: not void, and a balance of
// their own (CmSearchCalc's, by the company's tax type) more than half a
// tenth of a cent away from 0. Only the tax type chooses the text.
QStringList UnpaidMemoSQL(const QString& TaxType);
