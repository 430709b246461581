// A sales memo's totals by kind of item, its discount, its two taxes, its
// rounding to the till's decimals, the amounts tendered, and the amounts
// the memo's calculated fields show.

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "engine/foundation/scope_guard.h"
#include "pos/memo_arithmetic.h"
#include "core/books/memo_fields.h"
#include "pos/pos_data_module.h"

using namespace memo_fields;

// ---- The arithmetic of the totals

TCmTotals CmItemTotals(const std::vector<TCmLineValues>& Lines, bool MemoTaxable, bool TaxBeforeDiscount) {
  // The sums stay unrounded while the lines are added and are rounded once at the end, so
  // fractions of single lines do not build up into a difference.
  double N = 0, A = 0, C = 0, FC = 0, Q = 0, T = 0, FT = 0;
  double SvN = 0, SvA = 0, MtN = 0, MtA = 0, MtC = 0, WpN = 0, WpA = 0, WpC = 0, PrN = 0, PrA = 0, PrC = 0;
  for (const TCmLineValues& L : Lines) {
    N += L.NetItemAmt;
    A += L.Amount;
    C += L.TotalCost;
    FC += L.ForTotalCost;
    Q += L.Qty;
    // No separate cost is kept for services. Their cost still enters C, so TotalCost can be more
    // than ProductCost, MaterialCost and WIPCost together.
    if (L.StockType == QLatin1String("S")) {
      SvN += L.NetItemAmt;
      SvA += L.Amount;
    } else if (L.StockType == QLatin1String("M")) {
      MtN += L.NetItemAmt;
      MtA += L.Amount;
      MtC += L.TotalCost;
    } else if (L.StockType == QLatin1String("W")) {
      WpN += L.NetItemAmt;
      WpA += L.Amount;
      WpC += L.TotalCost;
    } else {
      // Every other type, a blank one included, counts as a product, so before rounding the four
      // kinds add up to the item total.
      PrN += L.NetItemAmt;
      PrA += L.Amount;
      PrC += L.TotalCost;
    }
    if (MemoTaxable && L.Taxable) {
      // The tax base is either the full price or the net line. Ten pieces at 10 with a net amount
      // of 95 add 100 with TaxBeforeDiscount set and 95 without it.
      T += TaxBeforeDiscount ? L.UnitPrice * L.Qty : L.NetItemAmt;
      FT += TaxBeforeDiscount ? L.ForUnitPrice * L.Qty : L.Amount;
    }
  }
  TCmTotals R;
  R.ItemTotal = RoundMoney(N);
  // The foreign item amounts are passed on unrounded; CmDiscount and CmCalcValues round what they
  // derive from them.
  R.ForItemTotal = A;
  R.TotalCost = RoundMoney(C);
  R.ForTotalCost = RoundMoney(FC);
  R.ProductAmt = RoundMoney(PrN);
  R.ServiceAmt = RoundMoney(SvN);
  R.MaterialAmt = RoundMoney(MtN);
  R.WIPAmt = RoundMoney(WpN);
  R.ForProductAmt = PrA;
  R.ForServiceAmt = SvA;
  R.ForMaterialAmt = MtA;
  R.ForWIPAmt = WpA;
  R.ProductCost = RoundMoney(PrC);
  R.MaterialCost = RoundMoney(MtC);
  R.WIPCost = RoundMoney(WpC);
  R.TotalQty = Q;
  R.TaxableAmt = MemoTaxable ? RoundMoney(T) : 0;
  R.ForTaxableAmt = MemoTaxable ? RoundMoney(FT) : 0;
  R.NextItemNo = Lines.empty() ? 1 : static_cast<int>(Lines.back().ItemNo) + 1;
  return R;
}

TCmDiscount CmDiscount(double DiscRate1, double ForItemTotal, double CurRate) {
  if (DiscRate1 * ForItemTotal == 0) return {};
  TCmDiscount D;
  D.ForDiscAmt1 = RoundMoney(DiscRate1 * ForItemTotal / 100);
  // The local discount comes from the rounded foreign one, not from the local total, so the two
  // stay in step. A rate of 5 on 200 gives 10, and at a CurRate of 7.8 that makes 78.
  D.DiscAmt1 = RoundMoney(CurRate * D.ForDiscAmt1);
  return D;
}

// Works out the two taxes in the memo's foreign amounts only; UpdateCmTax converts them. The tax
// type decides whether a tax is taken out of the price, added to it, or left as it stands on the
// memo.
TCmTaxes CmTaxes(const TCmTaxInput& In) {
  // Handed back for a tax type the rules below do not know, so the amounts already on the memo
  // survive.
  TCmTaxes Kept{In.ForTaxAmt1, In.ForTaxAmt2};
  const double FT = In.ForTaxableAmt;
  const bool Nothing = FT >= -0.0005 && FT <= 0.0005;
  if (In.Taxable == Nothing) return {0, 0};
  // The two discounts apply one after the other and are not added up: 10 and 5 percent on 100
  // leave 85.5, not 85.
  const double D = RoundMoney((1 - In.DiscRate1 / 100) * FT * (1 - In.DiscRate2 / 100));
  // The price already holds the tax, so it is taken out rather than added: 105 at 5 percent gives
  // 105 - 105 / 1.05 = 5. The second tax is not worked out here and keeps its amount.
  if (In.TaxType == QLatin1String("C")) return {RoundMoney(D - D / (In.TaxRate1 / 100 + 1)), In.ForTaxAmt2};
  if (In.TaxType != QLatin1String("T") && In.TaxType != QLatin1String("E") && In.TaxType != QLatin1String("O"))
    return Kept;
  const double B = In.TaxBeforeDisc ? FT : D;
  TCmTaxes T;
  T.ForTaxAmt1 = RoundMoney(In.TaxRate1 / 100 * B);
  // With accumulation the second tax is also charged on the first. On a base of 90 with rates 5
  // and 10, the first is 4.5 and the second 10 percent of 94.5, which is 9.45; without
  // accumulation it is 9.
  T.ForTaxAmt2 = RoundMoney(In.TaxRate2 / 100 * (In.TaxAccumulation ? B + T.ForTaxAmt1 : B));
  return T;
}

// Returns the difference that rounding takes off, which CmCalcValues then subtracts. Where RoundTo
// turns 45.46 into 45.5 the result is -0.04, so it can be negative. A RoundDec other than 0 or 1
// means no rounding and gives 0.
double CmRoundAmt(int RoundDec, double AmtBeforeRoundup) {
  if (RoundDec != 0 && RoundDec != 1) return 0;
  return RoundMoney(AmtBeforeRoundup - RoundTo(RoundDec, AmtBeforeRoundup));
}

// Each result is built from the stored parts and rounded once, not derived from another rounded
// result. With items of 100, a discount of 10, an added tax of 5 and a deposit of 50, NetAmt is 95
// and Balance 45.
TCmCalcValues CmCalcValues(const TCmHeaderValues& H) {
  TCmCalcValues V;
  V.ForTotalCashPaid = RoundMoney(H.ForCashAmt + H.ChangeAmt);
  const double Disc = H.DiscAmt1 + H.DiscAmt2;
  const double ForDisc = H.ForDiscAmt1 + H.ForDiscAmt2;
  // Prices that include the tax leave the taxes out of every amount.
  const bool Included = H.TaxType == QLatin1String("C");
  const double Tax = Included ? 0 : H.TaxAmt1 + H.TaxAmt2;
  const double ForTax = Included ? 0 : H.ForTaxAmt1 + H.ForTaxAmt2;
  V.AmtBeforeRoundup = RoundMoney(H.ItemTotal - Disc);
  V.ForAmtBeforeRoundup = RoundMoney(H.ForItemTotal + ForTax - ForDisc);
  V.NetAmt = RoundMoney(H.ItemTotal + Tax - Disc - H.RoundAmt);
  V.ForNetAmt = RoundMoney(H.ForItemTotal + ForTax - ForDisc - H.ForRoundAmt);
  V.Balance = RoundMoney(H.ItemTotal + Tax - Disc - H.Deposit - H.RoundAmt);
  V.ForBalance = RoundMoney(H.ForItemTotal + ForTax - H.ForDeposit - ForDisc - H.ForRoundAmt);
  // Summed whatever the tax type, so tax included in the prices still shows here although the net
  // amounts do not add it.
  V.ForTotalTaxAmt = H.ForTaxAmt1 + H.ForTaxAmt2;
  return V;
}

// ---- Routines of the data module

namespace {

// The company's tax settings as the rules read them.
struct TCompanyTax {
  QString TaxType;
  bool BeforeDisc = false;
  bool Accumulation = false;
};

// Opens the company table if need be, leaves it open and moves it to its first record, so callers
// must not count on its position. Without a record the tax type matches none that CmTaxes knows,
// and the memo's taxes stay as they are.
TCompanyTax CompanyTax(Tdm& Dm) {
  TCompanyTax T;
  TVODTable& Company = Dm.taCompany;
  if (!Company.Active()) Company.Open();
  Company.First();
  if (Company.IsEmpty()) return T;
  T.TaxType = Str(Company, "TAXTYPE");
  T.BeforeDisc = Bool(Company, "TAXBEFOREDISC");
  T.Accumulation = Bool(Company, "TAXACCUMULATION");
  return T;
}


}  // namespace

TCmCalcValues TdmPOS::CalcValuesOf(TDataSet& Cm) {
  TCmHeaderValues H;
  // Taken from the global, while UpdateCmTax reads the type from the company table. The two must
  // agree, or a tax worked out as included would be shown as added.
  H.TaxType = CompanyTaxType;
  H.ItemTotal = Num(Cm, "ItemTotal");
  H.ForItemTotal = Num(Cm, "ForItemTotal");
  H.DiscAmt1 = Num(Cm, "DiscAmt1");
  H.DiscAmt2 = Num(Cm, "DiscAmt2");
  H.ForDiscAmt1 = Num(Cm, "ForDiscAmt1");
  H.ForDiscAmt2 = Num(Cm, "ForDiscAmt2");
  H.TaxAmt1 = Num(Cm, "TaxAmt1");
  H.TaxAmt2 = Num(Cm, "TaxAmt2");
  H.ForTaxAmt1 = Num(Cm, "ForTaxAmt1");
  H.ForTaxAmt2 = Num(Cm, "ForTaxAmt2");
  H.Deposit = Num(Cm, "Deposit");
  H.ForDeposit = Num(Cm, "ForDeposit");
  H.RoundAmt = Num(Cm, "RoundAmt");
  H.ForRoundAmt = Num(Cm, "ForRoundAmt");
  H.ForCashAmt = Num(Cm, "ForCashAmt");
  H.ChangeAmt = Num(Cm, "ChangeAmt");
  return CmCalcValues(H);
}

// Works on the data set it is handed, not on taCm. None of the fields set here is read by
// CalcValuesOf, so their order does not matter.
void TdmPOS::taCmCalcFields(TDataSet* D) {
  const TCmCalcValues V = CalcValuesOf(*D);
  SetNum(*D, "ForTotalCashPaid", V.ForTotalCashPaid);
  SetNum(*D, "AmtBeforeRoundup", V.AmtBeforeRoundup);
  SetNum(*D, "ForAmtBeforeRoundup", V.ForAmtBeforeRoundup);
  SetNum(*D, "NetAmt", V.NetAmt);
  SetNum(*D, "ForNetAmt", V.ForNetAmt);
  SetNum(*D, "Balance", V.Balance);
  SetNum(*D, "ForBalance", V.ForBalance);
  SetNum(*D, "ForTotalTaxAmt", V.ForTotalTaxAmt);
}

// Recalculates the memo after a change in its lines, in a fixed order: totals, then discount, then
// taxes, and the rounding last because it depends on the amounts before it.
void TdmPOS::UpdateCmItemTotal() {
  std::vector<TCmLineValues> Lines;
  if (taCMItem.Active()) {
    Walk(taCMItem, [&] {
      TCmLineValues L;
      L.ItemNo = Num(taCMItem, "ItemNo");
      L.NetItemAmt = Num(taCMItem, "NetItemAmt");
      // The foreign amount is worked out again from price, quantity and discount rather than read
      // from a field of the line.
      L.Amount = CmLineCalc(Num(taCMItem, "ItemDisc"), Num(taCMItem, "ForUnitPrice"), Num(taCMItem, "Qty")).Amount;
      L.TotalCost = Num(taCMItem, "TotalCost");
      L.ForTotalCost = Num(taCMItem, "ForTotalCost");
      L.Qty = Num(taCMItem, "Qty");
      L.UnitPrice = Num(taCMItem, "UnitPrice");
      L.ForUnitPrice = Num(taCMItem, "ForUnitPrice");
      L.Taxable = Bool(taCMItem, "Taxable");
      L.StockType = Str(taCMItem, "StockType");
      Lines.push_back(L);
    });
  }
  // The highest line number makes the next, whatever order equal index
  // values come in.
  std::stable_sort(Lines.begin(), Lines.end(),
                   [](const TCmLineValues& A, const TCmLineValues& B) { return A.ItemNo < B.ItemNo; });
  const TCmTotals T = CmItemTotals(Lines, taCm.Active() && Bool(taCm, "Taxable"), TaxBeforeDiscount);
  // Set before the check below, so the next line number is right even when the memo is not being
  // edited and its totals cannot be written.
  FItemNo = T.NextItemNo;
  if (!Editing(taCm)) return;
  SetNum(taCm, "ItemTotal", T.ItemTotal);
  SetNum(taCm, "ForItemTotal", T.ForItemTotal);
  // Clears the rounding of an earlier calculation. When RoundDec is neither 0 nor 1 nothing below
  // sets it again, and it has to stay 0.
  SetNum(taCm, "ForRoundAmt", 0);
  SetNum(taCm, "RoundAmt", 0);
  SetNum(taCm, "TotalCost", T.TotalCost);
  SetNum(taCm, "ForTotalCost", T.ForTotalCost);
  SetNum(taCm, "ProductAmt", T.ProductAmt);
  SetNum(taCm, "ServiceAmt", T.ServiceAmt);
  SetNum(taCm, "MaterialAmt", T.MaterialAmt);
  SetNum(taCm, "WIPAmt", T.WIPAmt);
  SetNum(taCm, "ForProductAmt", T.ForProductAmt);
  SetNum(taCm, "ForServiceAmt", T.ForServiceAmt);
  SetNum(taCm, "ForMaterialAmt", T.ForMaterialAmt);
  SetNum(taCm, "ForWIPAmt", T.ForWIPAmt);
  SetNum(taCm, "ProductCost", T.ProductCost);
  SetNum(taCm, "MaterialCost", T.MaterialCost);
  SetNum(taCm, "WIPCost", T.WIPCost);
  SetNum(taCm, "TotalQty", T.TotalQty);
  SetNum(taCm, "TaxableAmt", T.TaxableAmt);
  SetNum(taCm, "ForTaxableAmt", T.ForTaxableAmt);
  // Must come after ForItemTotal and ForTaxableAmt are set, since the discount and the taxes read
  // them from the memo. During an import it returns at once, and the memo keeps the discount and
  // taxes it has.
  UpdateCmDiscount();
  if (RoundDec == 0 || RoundDec == 1) {
    // The amounts before rounding as the calculated fields show them now,
    // the discount and the taxes just worked out.
    const TCmCalcValues V = CalcValuesOf(taCm);
    SetNum(taCm, "RoundAmt", CmRoundAmt(RoundDec, V.AmtBeforeRoundup));
    SetNum(taCm, "ForRoundAmt", CmRoundAmt(RoundDec, V.ForAmtBeforeRoundup));
  }
}

void TdmPOS::UpdateCmDiscount() {
  if (ImportingData || !Editing(taCm)) return;
  // Keeps taCmForDiscAmt1Change from answering the amounts set here: it would work the rate back
  // from a rounded amount and could change the rate that was entered.
  TVODValueScope<bool> Guard(NotUpdateDiscAmt, true);
  const TCmDiscount D = CmDiscount(Num(taCm, "DiscRate1"), Num(taCm, "ForItemTotal"), Num(taCm, "CurRate"));
  SetNum(taCm, "ForDiscAmt1", D.ForDiscAmt1);
  SetNum(taCm, "DiscAmt1", D.DiscAmt1);
  // Called directly because the handler that would otherwise update the taxes is held off by the
  // guard.
  UpdateCmTax();
}

void TdmPOS::taCmDiscRate1Change(TField*) {
  // NotUpdateDiscRate is set while taCmForDiscAmt1Change writes the rate; without this check the
  // amount just entered would be calculated over.
  if (!Editing(taCm) || ImportingData || NotUpdateDiscRate) return;
  UpdateCmDiscount();
}

// The reverse of UpdateCmDiscount: an entered amount sets the rate. An amount of 20 on a total of
// 160 gives a rate of 12.5.
void TdmPOS::taCmForDiscAmt1Change(TField* Sender) {
  if (!Editing(taCm) || ImportingData || NotUpdateDiscAmt) return;
  const double Amount = Sender->IsNull() ? 0 : Sender->AsFloat();
  SetNum(taCm, "DiscAmt1", Amount == 0 ? 0 : RoundMoney(Num(taCm, "CurRate") * Amount));
  {
    TVODValueScope<bool> Guard(NotUpdateDiscRate, true);
    const double Total = Num(taCm, "ForItemTotal");
    // With a total of 0 there is nothing to divide by, and the rate stays as it was.
    if (Total != 0) SetNum(taCm, "DiscRate1", Amount / Total * 100);
  }
  // Comes after the rate is set, because CmTaxes takes the discount off by rate, not by amount.
  UpdateCmTax();
}

void TdmPOS::UpdateCmTax() {
  if (ImportingData || !Editing(taCm)) return;
  // Read from the company table at each calculation, so a changed tax setting applies from the
  // next update.
  const TCompanyTax C = CompanyTax(FDm);
  TCmTaxInput In;
  In.Taxable = Bool(taCm, "Taxable");
  In.ForTaxableAmt = Num(taCm, "ForTaxableAmt");
  In.DiscRate1 = Num(taCm, "DiscRate1");
  In.DiscRate2 = Num(taCm, "DiscRate2");
  In.TaxRate1 = Num(taCm, "TaxRate1");
  In.TaxRate2 = Num(taCm, "TaxRate2");
  In.TaxType = C.TaxType;
  In.TaxBeforeDisc = C.BeforeDisc;
  In.TaxAccumulation = C.Accumulation;
  // The present amounts go in as well, since CmTaxes returns them unchanged in some cases.
  In.ForTaxAmt1 = Num(taCm, "ForTaxAmt1");
  In.ForTaxAmt2 = Num(taCm, "ForTaxAmt2");
  const TCmTaxes T = CmTaxes(In);
  SetNum(taCm, "ForTaxAmt1", T.ForTaxAmt1);
  SetNum(taCm, "ForTaxAmt2", T.ForTaxAmt2);
  // The local taxes follow at once, as the save derives them: the memo's
  // local balance, which a card is charged against, holds them while the
  // memo is rung up, not only once it is saved.
  const double Rate = Num(taCm, "CurRate");
  SetNum(taCm, "TaxAmt1", T.ForTaxAmt1 == 0 ? 0 : RoundMoney(T.ForTaxAmt1 * Rate));
  SetNum(taCm, "TaxAmt2", T.ForTaxAmt2 == 0 ? 0 : RoundMoney(T.ForTaxAmt2 * Rate));
}

// Adds up the payment lines afresh each time, so changed or deleted lines need no correction.
// Lines of 60 and 40 make a Deposit of 100, which CmCalcValues takes off the balance. A closed
// payment table counts as nothing paid.
void TdmPOS::UpdateCmPaidTotal() {
  double P = 0, FP = 0;
  if (taCmPay.Active()) Walk(taCmPay, [&] {
      P += Num(taCmPay, "PaidAmt");
      FP += Num(taCmPay, "ForPaidAmt");
    });
  if (!Editing(taCm)) return;
  SetNum(taCm, "Deposit", RoundMoney(P));
  SetNum(taCm, "ForDeposit", FP);
  SetNum(taCm, "ForPaid", FP);
  SetNum(taCm, "Paid", RoundMoney(P));
}

void TdmPOS::UpdateCmPPaidTotal() {
  double P = 0, FP = 0;
  if (taCmPay.Active()) Walk(taCmPay, [&] {
      P += Num(taCmPay, "PaidAmt");
      FP += Num(taCmPay, "ForPaidAmt");
    });
  // Same sums as UpdateCmPaidTotal, but for the record in taCMP, and written only while that
  // record is being edited; the state of taCm plays no part.
  if (!Editing(taCMP)) return;
  SetNum(taCMP, "PayAmt", RoundMoney(P));
  SetNum(taCMP, "ForPayAmt", FP);
}
