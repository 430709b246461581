/*
 * Binds the header fields of each trade document kind to their event handlers and holds the rules
 * behind them: exchange rate, discounts, taxes, due date, accounting period, journal texts and
 * commission. BindRules takes a row of the handler table and the kind's description and hooks up
 * the rules that the description turns on. The rules take the kind as a parameter and leave early
 * while its header is not editable. Some rules write fields that have rules of their own, so
 * NotUpdateDiscRate stops an amount and its rate from rewriting each other, while ImportingData
 * and InsertingItemLine hold several rules back during bulk work.
 */
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/trade_data_module.h"

namespace {

using THandler = void (TdmVNT::*)(TField*);
using TCalcHandler = void (TdmVNT::*)(TDataSet*);

// The handlers of each kind, in the order of the kinds; a kind has a
// handler exactly where its description says it runs the rule.
struct THandlers {
  // The table fills these by position and they share one type, so two swapped entries would still
  // compile and bind the wrong rule. A null entry is allowed only where the kind's description
  // leaves the rule off.
  THandler CurRate, DiscRate1, DiscRate2, ForDiscAmt1, ForDiscAmt2, TaxRate1, TaxRate2, Terms, BillDate, JnlTxt1,
      JnlTxt2, MCode, Salesman;
  // These two come last in a row, one for the header table and one for the search table. They may
  // be null only for a kind without the balance group.
  TCalcHandler Calc, SearchCalc;
};

// clang-format off
const THandlers kHandlers[kTradeKindCount] = {
  {&TdmVNT::taQuotCurRateChange, &TdmVNT::taQuotDiscRate1Change, &TdmVNT::taQuotDiscRate2Change,
   &TdmVNT::taQuotForDiscAmt1Change, &TdmVNT::taQuotForDiscAmt2Change, &TdmVNT::taQuotTaxRate1Change,
   &TdmVNT::taQuotTaxRate2Change, nullptr, nullptr, nullptr, nullptr, &TdmVNT::taQuotMCodeValidate, nullptr,
   &TdmVNT::taQuotCalcFields, &TdmVNT::taQuotSearchCalcFields},
  {&TdmVNT::taSoCurRateChange, &TdmVNT::taSoDiscRate1Change, &TdmVNT::taSoDiscRate2Change,
   &TdmVNT::taSoForDiscAmt1Change, &TdmVNT::taSoForDiscAmt2Change, &TdmVNT::taSoTaxRate1Change,
   &TdmVNT::taSoTaxRate2Change, nullptr, nullptr, nullptr, nullptr, &TdmVNT::taSoMCodeValidate, nullptr,
   &TdmVNT::taSoCalcFields, &TdmVNT::taSoSearchCalcFields},
  {&TdmVNT::taPoCurRateChange, &TdmVNT::taPoDiscRate1Change, &TdmVNT::taPoDiscRate2Change,
   &TdmVNT::taPoForDiscAmt1Change, &TdmVNT::taPoForDiscAmt2Change, &TdmVNT::taPoTaxRate1Change,
   &TdmVNT::taPoTaxRate2Change, nullptr, nullptr, nullptr, nullptr, &TdmVNT::taPoMCodeValidate, nullptr,
   &TdmVNT::taPoCalcFields, &TdmVNT::taPoSearchCalcFields},
  {&TdmVNT::taSiCURRATEChange, &TdmVNT::taSiDISCRATE1Change, &TdmVNT::taSiDISCRATE2Change,
   &TdmVNT::taSiFORDISCAMT1Change, &TdmVNT::taSiFORDISCAMT2Change, &TdmVNT::taSiTaxRate1Change,
   &TdmVNT::taSiTaxRate2Change, &TdmVNT::taSiTERMSChange, &TdmVNT::taSiBILLDATEChange,
   &TdmVNT::taSiJNLTXT1Change, &TdmVNT::taSiJNLTXT2Change, &TdmVNT::taSiMCODEValidate, &TdmVNT::taSiSALESMANChange,
   &TdmVNT::taSiCalcFields, &TdmVNT::taSiSearchCalcFields},
  {&TdmVNT::taSrCURRATEChange, &TdmVNT::taSrDISCRATE1Change, &TdmVNT::taSrDISCRATE2Change,
   &TdmVNT::taSrFORDISCAMT1Change, &TdmVNT::taSrFORDISCAMT2Change, &TdmVNT::taSrTaxRate1Change,
   &TdmVNT::taSrTaxRate2Change, &TdmVNT::taSrTERMSChange, &TdmVNT::taSrBILLDATEChange,
   &TdmVNT::taSrJNLTXT1Change, &TdmVNT::taSrJNLTXT2Change, &TdmVNT::taSrMCODEValidate, &TdmVNT::taSrSALESMANChange,
   &TdmVNT::taSrCalcFields, &TdmVNT::taSrSearchCalcFields},
  {&TdmVNT::taDNCURRATEChange, &TdmVNT::taDNDISCRATE1Change, &TdmVNT::taDNDISCRATE2Change,
   &TdmVNT::taDNFORDISCAMT1Change, &TdmVNT::taDNFORDISCAMT2Change, nullptr, nullptr,
   &TdmVNT::taDNTERMSChange, &TdmVNT::taDNBILLDATEChange, nullptr, nullptr, &TdmVNT::taDNMCODEValidate, nullptr,
   &TdmVNT::taDNCalcFields, &TdmVNT::taDnSearchCalcFields},
  {&TdmVNT::taViCURRATEChange, &TdmVNT::taViDISCRATE1Change, &TdmVNT::taViDISCRATE2Change,
   &TdmVNT::taViFORDISCAMT1Change, &TdmVNT::taViFORDISCAMT2Change, &TdmVNT::taViTaxRate1Change,
   &TdmVNT::taViTaxRate2Change, &TdmVNT::taViTERMSChange, &TdmVNT::taViBILLDATEChange,
   &TdmVNT::taViJNLTXT1Change, &TdmVNT::taViJNLTXT2Change, &TdmVNT::taViMCODEChange, nullptr,
   &TdmVNT::taViCalcFields, &TdmVNT::taViSearchCalcFields},
  {&TdmVNT::taVrCURRATEChange, &TdmVNT::taVrDISCRATE1Change, &TdmVNT::taVrDISCRATE2Change,
   &TdmVNT::taVrFORDISCAMT1Change, &TdmVNT::taVrFORDISCAMT2Change, &TdmVNT::taVrTaxRate1Change,
   &TdmVNT::taVrTaxRate2Change, &TdmVNT::taVrTERMSChange, &TdmVNT::taVrBILLDATEChange,
   &TdmVNT::taVrJNLTXT1Change, &TdmVNT::taVrJNLTXT2Change, &TdmVNT::taVrMCODEValidate, nullptr,
   &TdmVNT::taVrCalcFields, &TdmVNT::taVrSearchCalcFields},
  {&TdmVNT::taSaCurRateChange, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
   &TdmVNT::taSaBillDateChange, &TdmVNT::taSaJnlTxt1Change, &TdmVNT::taSaJnlTxt2Change, nullptr, nullptr,
   nullptr, nullptr},
};
// clang-format on

double Num(const TField* F) { return F->AsFloat(); }

// Null and the empty string both count as no value.
bool Blank(const TField* F) { return F->IsNull() || F->AsString().isEmpty(); }

// Rate divided by base, or 0 where the base is 0: a rate or an amount never
// becomes infinite or undefined, whatever a header carries.
double PercentOf(double Amount, double Base) { return Base == 0 ? 0 : Amount / Base * 100; }

}  // namespace

// A description that asks for a rule without a handler throws std::logic_error here, at binding
// time. The reverse, a handler whose rule is off, is passed over silently.
void TdmVNT::BindRules(TTradeKind K) {
  const TTradeKindInfo& Info = TradeKind(K);
  const THandlers& H = kHandlers[K];
  TVODTable& T = FKinds[K].Header;
  // Applies is tested before the handler, so a null entry does no harm where the rule is off.
  // Validate chooses OnValidate in place of OnChange.
  auto On = [&](bool Applies, const char* Field, THandler Handler, bool Validate = false) {
    if (!Applies) return;
    if (Handler == nullptr) throw std::logic_error(std::string("no handler for ") + Field + " of " + Info.Header);
    TField* F = T.FieldByName(QString::fromLatin1(Field));
    // The handler is captured by value because the parameter is gone when the event fires. The
    // captured this must outlive the binding.
    auto Call = [this, Handler](TField* Sender) { (this->*Handler)(Sender); };
    if (Validate)
      F->OnValidate = Call;
    else
      F->OnChange = Call;
  };
  // Bound without a condition, so the first entry of a table row must not be null.
  On(true, "CurRate", H.CurRate);
  On(Info.DiscountRules, "DiscRate1", H.DiscRate1);
  On(Info.DiscountRules, "DiscRate2", H.DiscRate2);
  On(Info.DiscountRules, "ForDiscAmt1", H.ForDiscAmt1);
  On(Info.DiscountRules, "ForDiscAmt2", H.ForDiscAmt2);
  On(Info.TaxRateRules, "TaxRate1", H.TaxRate1);
  On(Info.TaxRateRules, "TaxRate2", H.TaxRate2);
  On(Info.TermsRule, "Terms", H.Terms);
  On(Info.BillDate != TBillDateRule::None, "BillDate", H.BillDate);
  On(Info.JournalTextRules, "JnlTxt1", H.JnlTxt1);
  On(Info.JournalTextRules, "JnlTxt2", H.JnlTxt2);
  On(Info.SalesmanRule, "Salesman", H.Salesman);
  // The party code goes to OnValidate unless the kind asks for the change event. The other header
  // rules use OnChange.
  On(HasGroup(Info, hgParty), "MCode", H.MCode, !Info.PartyIsChangeEvent);
  // Both handlers are checked before either is assigned, so a half-filled table row throws without
  // binding one of them.
  if (HasGroup(Info, hgBalance)) {
    if (H.Calc == nullptr || H.SearchCalc == nullptr) throw std::logic_error("no calculated fields handler");
    const TCalcHandler Calc = H.Calc, SearchCalc = H.SearchCalc;
    T.OnCalcFields = [this, Calc](TDataSet* D) { (this->*Calc)(D); };
    FKinds[K].Search.OnCalcFields = [this, SearchCalc](TDataSet* D) { (this->*SearchCalc)(D); };
  }
}

void TdmVNT::CurRateRule(TTradeKind K, TField* Sender) {
  // A cleared rate stops here too, so lines are not priced again at a null rate.
  if (ImportingData || !Editable(K) || Sender->IsNull()) return;
  // Only an open entry window re-prices; the sales kinds never show one.
  if (EntryFormShowing(K) && !FKinds[K].Lines.IsEmpty()) FForms[K]->UpdateUnitPrice();
}

void TdmVNT::DiscRateRule(TTradeKind K, int Which, TField*) {
  // ForDiscAmtRule raises NotUpdateDiscRate while it writes a rate it worked out from a typed
  // amount. Without this test the rate would recalculate that amount and replace what was typed.
  if (!Editable(K) || ImportingData || NotUpdateDiscRate) return;
  if (Which == 1)
    UpdateDiscountRate(K);
  else
    UpdateDiscountRate2(K);
}

// Turns a typed discount amount into its rate. With an item total of 1000, a first amount of 50
// gives 5 percent, and a second amount of 95 is then taken over the remaining 950 and gives 10
// percent. A change of the first amount moves the base of the second, so its rate is set again as
// well.
void TdmVNT::ForDiscAmtRule(TTradeKind K, int Which, TField*) {
  if (!Editable(K) || ImportingData || NotUpdateDiscAmt) return;
  const double ItemTotal = Num(HeaderField(K, "ForItemTotal"));
  auto SecondRate = [&] {
    // The second discount over what the first leaves; over nothing it is
    // no discount at all.
    const double Second = Num(HeaderField(K, "ForDiscAmt2"));
    // With 1000 in total and a first amount of 100, a second of 95 gives 95 / 900 * 100, about
    // 10.56. If the first amount is 1000, the remainder is 0 and PercentOf returns 0.
    return Second == 0 ? 0.0 : PercentOf(Second, ItemTotal - Num(HeaderField(K, "ForDiscAmt1")));
  };
  if (Which == 1) {
    {
      // The guard covers only the first rate and drops at the end of this block, before the second
      // rate is written.
      FlagScope Quiet(NotUpdateDiscRate, true);
      // On a zero total the stored rate stays: a rate of 7 is still 7 after an amount of 20 is
      // typed.
      if (ItemTotal != 0) HeaderField(K, "DiscRate1")->SetAsFloat(Num(HeaderField(K, "ForDiscAmt1")) / ItemTotal * 100);
    }
    // With the guard down the second rate's rule runs: the second amount
    // is worked out again over the new base and the taxes follow.
    HeaderField(K, "DiscRate2")->SetAsFloat(SecondRate());
    // The tax step has already run through the second rate's rule, so calling it here would run it
    // twice.
    return;
  }
  // Here the guard lasts to the end of the method, so the typed second amount is kept exactly. The
  // second rate's rule then stops early and cannot bring the taxes up to date, which is why they
  // are called for below.
  FlagScope Quiet(NotUpdateDiscRate, true);
  HeaderField(K, "DiscRate2")->SetAsFloat(SecondRate());
  if (TradeKind(K).TaxStep) UpdateTax(K);
}

void TdmVNT::TaxRateRule(TTradeKind K, TField*) {
  if (Editable(K) && !ImportingData) UpdateTax(K);
}

// Terms count only when there is both a bill date and a party. Otherwise the due date copies the
// bill date, as a variant so that a null date carries over. Callers test the flags and the edit
// state first.
void TdmVNT::SetDueDate(TTradeKind K) {
  TField* BillDate = HeaderField(K, "BillDate");
  TField* MCode = HeaderField(K, "MCode");
  TField* DueDate = HeaderField(K, "DueDate");
  if (!BillDate->IsNull() && !Blank(MCode))
    DueDate->SetAsDateTime(
        FMain.ApplyDueDate(MCode->AsString(), HeaderField(K, "Terms")->AsInteger(), BillDate->AsDateTime()));
  else
    DueDate->SetAsVariant(BillDate->AsVariant());
}

void TdmVNT::TermsRule(TTradeKind K, TField*) {
  if (!Editable(K) || InsertingItemLine || ImportingData) return;
  SetDueDate(K);
}

// Returning normally accepts the date, and Abort refuses it. ImportingData does not hold this
// check back, unlike the due date.
void TdmVNT::CheckBillDatePeriod(TTradeKind K) {
  if (!Editable(K)) return;
  TField* BillDate = HeaderField(K, "BillDate");
  if (BillDate->IsNull()) return;
  TField* Period = HeaderField(K, "AcPeriod");
  // Written before the checks below, so the period follows the date even when the date is then
  // refused or not checked at all.
  Period->SetAsString(FMain.GetPeriod(BillDate->AsDateTime()));
  // The point-of-sale edition tests the purchase side's periods only while
  // the till posts to the ledger.
  if (TradeKind(K).PeriodNeedsLedger && ProgramEdition == QLatin1String("QVS") &&
      !(FMain.PosUpdateGl && FMain.PosUpdateGl()))
    return;
  // This is the shared company table: it is left open and standing on its first row.
  TVODTable& Company = FMain.taCompany;
  if (!Company.Active()) Company.Open();
  Company.First();
  const TField* Start = Company.FieldByName(QStringLiteral("STARTDATE"));
  const TField* End = Company.FieldByName(QStringLiteral("ENDDATE"));
  // A company whose year is not set up has no periods to hold a date to.
  if (Start->IsNull() || End->IsNull()) return;
  // Dropping the time of day lets a bill dated at any hour of the year's last day still count as
  // inside the year.
  const double Day = std::floor(BillDate->AsDateTime().Value);
  const bool InYear = Day >= std::floor(Start->AsDateTime().Value) && Day <= std::floor(End->AsDateTime().Value);
  const bool Showing = EntryFormShowing(K);
  // A locked period inside the year is refused with or without a form. A date outside the year is
  // refused only while the entry form shows, so other callers may store it.
  if (InYear) {
    if (FMain.CheckActivePeriod(Period->AsString())) return;
    FMain.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
  } else {
    if (!Showing) return;
    FMain.Texts().MessageDlg(QStringLiteral("NotInPeriod"), mtWarning, {mbOK});
  }
  if (Showing) FForms[K]->FocusControl(QStringLiteral("DBEditInvoiceDate"));
  // Abort leaves by an exception, so whatever the caller would do next does not happen.
  Abort();
}

// The order decides what a refusal leaves behind. With DueThenPeriod the due date has already
// moved when the period check aborts; with PeriodThenDue it keeps its old value.
void TdmVNT::BillDateRule(TTradeKind K, TField*) {
  auto DueDate = [&] {
    if (Editable(K) && !InsertingItemLine && !ImportingData) SetDueDate(K);
  };
  switch (TradeKind(K).BillDate) {
    case TBillDateRule::None: return;
    case TBillDateRule::DueDateOnly: return DueDate();
    case TBillDateRule::PeriodOnly: return CheckBillDatePeriod(K);
    case TBillDateRule::DueThenPeriod: DueDate(); return CheckBillDatePeriod(K);
    case TBillDateRule::PeriodThenDue: CheckBillDatePeriod(K); return DueDate();
  }
}

void TdmVNT::JournalTextRule(TTradeKind K, TField* Sender) {
  if (!Editable(K) || ImportingData || InsertingItemLine) return;
  // The field itself is handed over, since a remark code in it is replaced by the remark's text.
  FMain.GetRemark(Sender);
}

// No bulk flag is tested, so the rate also follows the salesman during an import. An empty or
// unknown code leaves the stored rate alone.
void TdmVNT::SalesmanRule(TTradeKind K, TField* Sender) {
  if (!Editable(K)) return;
  const QString Code = Sender->AsString();
  if (Code.isEmpty()) return;
  TVODTable& Staff = FMain.taStaff;
  if (!Staff.Active()) Staff.Open();
  // If the staff table already stands on this code, the search is skipped. Otherwise Locate moves
  // the shared table's position.
  const bool OnIt = !Staff.IsEmpty() && Staff.FieldByName(QStringLiteral("StaffCode"))->AsString() == Code;
  if (!OnIt && !Staff.Locate(QStringLiteral("StaffCode"), Variant(Code.toStdU16String()), {})) return;
  HeaderField(K, "SalesComRate")->SetAsFloat(Staff.FieldByName(QStringLiteral("COMRATE"))->AsFloat());
}
