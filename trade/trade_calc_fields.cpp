#include "core/base/app_globals.h"
#include "core/books/posting_support.h"
#include "platform/data/fields.h"
#include "trade/trade_data_module.h"

// What a document comes to after its discounts and what its deposit leaves
// owing, worked out from the stored amounts of the record being read or
// edited; an amount not given counts as nothing. Labour is not part of
// either.
//
// Worked out again at every write to a header in edit, so its fields are
// found once (by name among a header's hundred fields each cost more
// than the sum itself).
void TdmVNT::HeaderCalcFields(TTradeKind K, TDataSet* D) {
  auto V = [D](const char* Name) { return KeptField(*D, Name)->AsFloat(); };
  auto Put = [D](const char* Name, double Value) {
    if (TField* F = KeptFieldIfAny(*D, Name)) F->SetAsFloat(Value);
  };
  if (K == tkDn) {
    Put("Balance", V("ItemTotal") - V("DiscAmt1") - V("DiscAmt2") - V("Deposit"));
    Put("ForBalance", V("ForItemTotal") - V("ForDiscAmt1") - V("ForDiscAmt2") - V("ForDeposit"));
    return;
  }
  // Prices that include the tax ("C") add no tax on top.
  const bool TaxOnTop = CompanyTaxType != QLatin1String("C");
  const double Taxes = TaxOnTop ? V("TaxAmt1") + V("TaxAmt2") : 0;
  const double ForTaxes = TaxOnTop ? V("ForTaxAmt1") + V("ForTaxAmt2") : 0;
  const double After = V("ItemTotal") + Taxes + V("DeliveryCost") + V("SubCharge") - V("DiscAmt1") - V("DiscAmt2");
  const double ForAfter =
      V("ForItemTotal") + ForTaxes + V("ForDeliveryCost") + V("ForSubCharge") - V("ForDiscAmt1") - V("ForDiscAmt2");
  Put("AmtAfterDisc", After);
  Put("ForAmtAfterDisc", ForAfter);
  Put("Balance", After - V("Deposit"));
  Put("ForBalance", ForAfter - V("ForDeposit"));
}
