/*
 * Gives reports the printable names of payment types and the calculated figures of memos.
 * MemoCalcFields reads a row's amounts, passes them to MemoFigures, which does the arithmetic
 * without touching the dataset, and writes the results back to the row. The same variant also
 * picks the list that PaidByName consults in the shared tender table. MemoLineAmount stands apart
 * and works out one line in fixed-point money.
 */
#include "printing/till_report_rules.h"

#include "core/base/app_globals.h"
#include "core/base/shared_routines.h"
#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/rtl/currency.h"

namespace {

// In is indexed by the numeric value of TTenderList, so its order must follow the enum, and a new
// list needs both a wider array and a flag in every row.
struct TTenderRow {
  const char* Code;
  const char* Name;
  // SummaryPayments, DetailMemos, DetailTenders, PaymentVouchers,
  // VoucherTenders, OutstandingMemos, PrintedTenders, PrintedMemos.
  bool In[8];
};

// The first row with a matching code decides, so a code should appear once. "VI" prints "VISA
// Cash" in the four lists of memos and vouchers flagged true, but nothing in SummaryPayments.
constexpr TTenderRow kTenders[] = {
    {"CASH", "CASH", {true, true, true, true, true, true, true, true}},
    {"EPS", "EPS", {true, true, true, true, true, true, true, true}},
    {"AE", "America Express", {true, true, true, true, true, true, true, true}},
    {"DINERS CLUB", "Diners Club", {true, true, true, true, true, true, true, true}},
    {"MASTER", "Master Card", {true, true, true, true, true, true, true, true}},
    {"VISA", "VISA Card", {true, true, true, true, true, true, true, true}},
    {"VI", "VISA Cash", {false, true, false, true, false, true, false, true}},
    {"MONDEX", "Mondex", {false, true, false, true, false, true, false, true}},
    {"JCB", "JCB", {true, true, true, true, true, true, true, true}},
    {"CB", "CARTE BLANCHE", {true, true, true, true, true, true, true, true}},
    {"CP", "Coupon", {true, true, true, true, true, true, true, true}},
    {"DISCOVER", "DISCOVER", {true, true, true, true, true, true, true, true}},
    {"OCTOPUS", "OCTOPUS", {true, true, true, true, true, true, true, true}},
    {"UNIONPAY", "UnionPay", {true, true, false, true, false, false, true, true}},
    // The codes the till writes for a coupon and the card check for two
    // cards, which the printed lists would otherwise leave without a name.
    {"COUPON", "Coupon", {false, false, false, false, false, false, true, true}},
    {"DINERS", "Diners Club", {false, false, false, false, false, false, true, true}},
    {"CAETE BLANCHE", "CARTE BLANCHE", {false, false, false, false, false, false, true, true}},
};

// A missing column and a null both read as zero, so a query may leave out amounts that its report
// does not use.
double Num(TDataSet& D, const char* Name) {
  TField* F = D.FindField(QString::fromLatin1(Name));
  return F == nullptr || F->IsNull() ? 0.0 : F->AsFloat();
}

// A field the dataset lacks is skipped, which lets reports with different sets of calculated
// fields share MemoCalcFields.
void Put(TDataSet& D, const char* Name, double Value) {
  if (TField* F = D.FindField(QString::fromLatin1(Name))) F->SetAsFloat(Value);
}

}  // namespace

// An unknown code and a code that is switched off for the list both give an empty string. "COUPON"
// gives "Coupon" for PrintedTenders and nothing for DetailMemos.
QString PaidByName(const QString& Code, TTenderList List) {
  for (const TTenderRow& R : kTenders)
    if (Code == QLatin1String(R.Code)) return R.In[static_cast<int>(List)] ? QString::fromLatin1(R.Name) : QString();
  return {};
}

// Take ItemTotal 100, tax 5, discount 10, rounding 0.50, deposit 20 and paid 30. With tax added,
// DailyDetail gives NetAmt 94.50 and Balance 74.50, while Outstanding gives NetAmt 89.50 and
// Balance 64.50. With tax included, NetAmt is 89.50 for both, and the balances are 69.50 and
// 59.50.
TMemoResults MemoFigures(const TMemoAmounts& M, TMemoFigures Variant, bool TaxIncluded) {
  const double T = M.TaxAmt1 + M.TaxAmt2, FT = M.ForTaxAmt1 + M.ForTaxAmt2;
  const double D = M.DiscAmt1 + M.DiscAmt2, FD = M.ForDiscAmt1 + M.ForDiscAmt2;
  // True for Printed as well: both variants take the deposit off the balance, and only Outstanding
  // takes Paid off instead.
  const bool Detail = Variant != TMemoFigures::Outstanding;
  TMemoResults R;
  R.AmtBeforeRoundup = M.ItemTotal - D;
  R.ForTotalTaxAmt = FT;
  // Prices already hold the tax here, so it enters none of these sums and shows up only in
  // ForTotalTaxAmt.
  if (TaxIncluded) {
    R.ForAmtBeforeRoundup = M.ForItemTotal - FD;
    R.NetAmt = M.ItemTotal - D - M.RoundAmt;
    R.ForNetAmt = M.ForItemTotal - FD - M.ForRoundAmt;
    R.Balance = Detail ? M.ItemTotal - D - M.Deposit - M.RoundAmt : M.ItemTotal - D - M.RoundAmt - M.Paid;
    R.ForBalance =
        Detail ? M.ForItemTotal - M.ForDeposit - FD - M.ForRoundAmt : M.ForItemTotal - FD - M.ForRoundAmt - M.ForPaid;
  } else {
    R.ForAmtBeforeRoundup = M.ForItemTotal + FT - FD;
    R.NetAmt = Detail ? M.ItemTotal + T - D - M.RoundAmt : M.ItemTotal - D - M.RoundAmt;
    R.ForNetAmt = M.ForItemTotal + FT - FD - M.ForRoundAmt;
    R.Balance = Detail ? M.ItemTotal + T - D - M.Deposit - M.RoundAmt : M.ItemTotal + T - D - M.RoundAmt - M.Paid;
    R.ForBalance = Detail ? M.ForItemTotal + FT - M.ForDeposit - FD - M.ForRoundAmt
                          : M.ForItemTotal + FT - FD - M.ForRoundAmt - M.ForPaid;
  }
  // Needs the NetAmt settled above; for the other variants NetProfit stays 0. A NetAmt of 94.50
  // with a TotalCost of 60 leaves 34.50.
  if (Variant == TMemoFigures::DailyDetail) R.NetProfit = R.NetAmt - M.TotalCost;
  return R;
}

void MemoCalcFields(TDataSet& Memo, TMemoFigures Variant) {
  TMemoAmounts M;
  M.ItemTotal = Num(Memo, "ItemTotal");
  M.ForItemTotal = Num(Memo, "ForItemTotal");
  M.TaxAmt1 = Num(Memo, "TaxAmt1");
  M.TaxAmt2 = Num(Memo, "TaxAmt2");
  M.ForTaxAmt1 = Num(Memo, "ForTaxAmt1");
  M.ForTaxAmt2 = Num(Memo, "ForTaxAmt2");
  M.DiscAmt1 = Num(Memo, "DiscAmt1");
  M.DiscAmt2 = Num(Memo, "DiscAmt2");
  M.ForDiscAmt1 = Num(Memo, "ForDiscAmt1");
  M.ForDiscAmt2 = Num(Memo, "ForDiscAmt2");
  M.RoundAmt = Num(Memo, "RoundAmt");
  M.ForRoundAmt = Num(Memo, "ForRoundAmt");
  M.Deposit = Num(Memo, "Deposit");
  M.ForDeposit = Num(Memo, "ForDeposit");
  M.Paid = Num(Memo, "Paid");
  M.ForPaid = Num(Memo, "ForPaid");
  M.TotalCost = Num(Memo, "TotalCost");
  // Any tax type other than "C", an empty one included, is worked out as tax added.
  const TMemoResults R = MemoFigures(M, Variant, CompanyTaxType == u"C");
  Put(Memo, "AmtBeforeRoundup", R.AmtBeforeRoundup);
  Put(Memo, "ForAmtBeforeRoundup", R.ForAmtBeforeRoundup);
  Put(Memo, "NetAmt", R.NetAmt);
  Put(Memo, "ForNetAmt", R.ForNetAmt);
  Put(Memo, "Balance", R.Balance);
  Put(Memo, "ForBalance", R.ForBalance);
  Put(Memo, "ForTotalTaxAmt", R.ForTotalTaxAmt);
  // The other variants leave a NetProfit field as it was instead of writing a zero into it.
  if (Variant == TMemoFigures::DailyDetail) Put(Memo, "NetProfit", R.NetProfit);
  const TTenderList List = Variant == TMemoFigures::DailyDetail   ? TTenderList::DetailMemos
                           : Variant == TMemoFigures::Printed     ? TTenderList::PrintedMemos
                                                                  : TTenderList::OutstandingMemos;
  // PaidBy is read only when there is a PaidByName field to fill, so a dataset without that field
  // need not carry PaidBy.
  if (TField* F = Memo.FindField(QStringLiteral("PaidByName")))
    F->SetAsString(PaidByName(Memo.FieldByName(QStringLiteral("PaidBy"))->AsString(), List));
}

// ItemDisc is a percentage of the whole line. For Qty 3 at 9.99 with 10 percent off, the discount
// 2.997 rounds to 3.00 and the line comes to 29.97 - 3.00 = 26.97. A zero ItemDisc skips the
// discount sum altogether. The discount is rounded before it is subtracted, so the amount agrees
// with a discount shown in cents.
double MemoLineAmount(double Qty, double ForUnitPrice, double ItemDisc) {
  const Currency Discount = ItemDisc != 0
                                ? RoundMoney(Currency::FromDouble(ForUnitPrice * ItemDisc * Qty / 100))
                                : Currency();
  return RoundMoney(Currency::FromDouble(Qty * ForUnitPrice) - Discount).ToDouble();
}
