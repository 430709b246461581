#include "trade/document_totals.h"

#include <exception>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "trade/lookups_off.h"
#include "trade/trade_data_module.h"

namespace {

using TNo = TTotalsShape::TNoStockCode;

// What each kind adds up, in the order of the kinds.
// clang-format off
const TTotalsShape kShapes[kTradeKindCount] = {
  // taxable costs  types  tcosts no stock code    order   qty
  {true,  true,  false, false, TNo::None,     nullptr, false},  // quotation
  {true,  true,  false, false, TNo::None,     nullptr, false},  // sales order
  {true,  false, false, false, TNo::None,     nullptr, false},  // purchase order
  {true,  true,  true,  true,  TNo::RemSales, "SoNo",  false},  // sales invoice
  {true,  true,  true,  true,  TNo::RemSales, "SoNo",  false},  // sales return
  {false, true,  false, false, TNo::None,     nullptr, true},   // delivery note
  {true,  false, true,  false, TNo::RemPur,   "PoNo",  false},  // vendor invoice
  {true,  false, true,  false, TNo::RemPur,   "PoNo",  false},  // vendor return
  {false, false, true,  false, TNo::Product,  nullptr, true},   // stock adjustment
};
// clang-format on

double Num(const TField* F) { return F == nullptr ? 0 : F->AsFloat(); }
bool Flag(const TField* F) { return F != nullptr && !F->IsNull() && F->AsBoolean(); }

}  // namespace

const TTotalsShape& TotalsShape(TTradeKind Kind) { return kShapes[Kind]; }

void TLineSums::Add(const TTotalsLine& L) {
  FLocal += L.NetItemAmt;
  FFor += L.Amount;
  FCost += L.TotalCost;
  FForCost += L.ForTotalCost;
  FQty += L.Qty;
  if (L.NamesOrder && FShape.OrderField != nullptr) FNamesOrder = true;
  TType Type = tyProduct;
  if (!L.HasStockCode) {
    Type = FShape.NoStockCode == TTotalsShape::TNoStockCode::Product ? tyProduct : tyNoCode;
  } else if (L.StockType == u'S') {
    Type = tyService;
  } else if (L.StockType == u'M') {
    Type = tyMaterial;
  } else if (L.StockType == u'W') {
    Type = tyWIP;
  }
  FTypeLocal[Type] += L.NetItemAmt;
  FTypeFor[Type] += L.Amount;
  FTypeCost[Type] += L.TotalCost;
  if (FHeaderTaxable && L.Taxable) {
    // Before discounts the taxable part is the plain price times quantity.
    FTaxable += FBeforeDiscount ? L.Qty * L.UnitPrice : L.NetItemAmt;
    FForTaxable += FBeforeDiscount ? L.Qty * L.ForUnitPrice : L.Amount;
  }
}

std::vector<std::pair<const char*, double>> TLineSums::HeaderValues() const {
  std::vector<std::pair<const char*, double>> V = {{"ItemTotal", RoundMoney(FLocal)}, {"ForItemTotal", FFor}};
  if (FShape.Costs) {
    V.emplace_back("TotalCost", RoundMoney(FCost));
    V.emplace_back("ForTotalCost", RoundMoney(FForCost));
  }
  if (FShape.TypeSums) {
    V.emplace_back("ProductAmt", RoundMoney(FTypeLocal[tyProduct]));
    V.emplace_back("ForProductAmt", FTypeFor[tyProduct]);
    V.emplace_back("ServiceAmt", RoundMoney(FTypeLocal[tyService]));
    V.emplace_back("ForServiceAmt", FTypeFor[tyService]);
    V.emplace_back("MaterialAmt", RoundMoney(FTypeLocal[tyMaterial]));
    V.emplace_back("ForMaterialAmt", FTypeFor[tyMaterial]);
    V.emplace_back("WIPAmt", RoundMoney(FTypeLocal[tyWIP]));
    V.emplace_back("ForWIPAmt", FTypeFor[tyWIP]);
    if (FShape.NoStockCode == TTotalsShape::TNoStockCode::RemSales) {
      V.emplace_back("REMSALES", RoundMoney(FTypeLocal[tyNoCode]));
      V.emplace_back("FORREMSALES", FTypeFor[tyNoCode]);
    } else if (FShape.NoStockCode == TTotalsShape::TNoStockCode::RemPur) {
      V.emplace_back("RemPur", RoundMoney(FTypeLocal[tyNoCode]));
      V.emplace_back("ForRemPur", FTypeFor[tyNoCode]);
    }
  }
  if (FShape.TypeCosts) {
    // Services carry no cost of their own.
    V.emplace_back("ProductCost", RoundMoney(FTypeCost[tyProduct]));
    V.emplace_back("MaterialCost", RoundMoney(FTypeCost[tyMaterial]));
    V.emplace_back("WIPCost", RoundMoney(FTypeCost[tyWIP]));
  }
  if (FShape.TaxableSums) {
    V.emplace_back("TaxableAmt", FHeaderTaxable ? RoundMoney(FTaxable) : 0.0);
    V.emplace_back("ForTaxableAmt", FHeaderTaxable ? RoundMoney(FForTaxable) : 0.0);
  }
  if (FShape.TotalQty) V.emplace_back("TotalQty", FQty);
  return V;
}

TDiscountAmounts FirstDiscount(double ForItemTotal, double Rate, double CurRate) {
  if (ForItemTotal * Rate == 0) return {};
  TDiscountAmounts D;
  D.For = RoundMoney(ForItemTotal * Rate / 100);
  D.Local = RoundMoney(D.For * CurRate);
  return D;
}

TDiscountAmounts SecondDiscount(double ForItemTotal, double ForDiscAmt1, double Rate, double CurRate) {
  if (ForItemTotal * Rate == 0) return {};
  TDiscountAmounts D;
  D.For = RoundMoney((ForItemTotal - ForDiscAmt1) * Rate / 100);
  D.Local = RoundMoney(D.For * CurRate);
  return D;
}

TTaxAmounts DocumentTaxes(const TTaxInputs& In, const TTaxRules& Rules) {
  const bool Significant = In.ForTaxableAmt > 0.0005 || In.ForTaxableAmt < -0.0005;
  if (In.Taxable != Significant) return {0.0, 0.0};
  const double Base = RoundMoney((1 - In.DiscRate1 / 100) * In.ForTaxableAmt * (1 - In.DiscRate2 / 100));
  if (Rules.Type == QLatin1String("C")) return {RoundMoney(Base - Base / (1 + In.TaxRate1 / 100)), std::nullopt};
  if (Rules.Type != QLatin1String("T") && Rules.Type != QLatin1String("E") && Rules.Type != QLatin1String("O"))
    return {};
  // Before discounts the line summation already summed the undiscounted
  // amounts, so the taxable sum is taxed as it stands.
  const double Taxed = Rules.BeforeDiscount ? In.ForTaxableAmt : Base;
  const double Tax1 = RoundMoney(In.TaxRate1 / 100 * Taxed);
  const double Tax2 = RoundMoney((Rules.Accumulation ? Taxed + Tax1 : Taxed) * In.TaxRate2 / 100);
  return {Tax1, Tax2};
}

// ---- The chain on the data module's tables

void TdmVNT::ReadStockType(TDataSet& Stock, TField* Type, const TField* Code) {
  // As the field's own look-up: nothing while the stock table is closed or
  // the line names no item.
  if (!Stock.Active() || Code->IsNull()) return;
  if (FStockTypes.Source != &Stock || FStockTypes.Stamp != Stock.ChangeStamp())
    FStockTypes = {&Stock, Stock.ChangeStamp(), {}};
  const QString Key = Code->AsString();
  auto It = FStockTypes.Values.find(Key);
  if (It == FStockTypes.Values.end())
    It = FStockTypes.Values
             .emplace(Key, Stock.Lookup(Type->LookupKeyFields(), Code->AsVariant(), Type->LookupResultField()))
             .first;
  if (!It->second.IsNullOrEmpty()) Type->SetAsVariant(It->second);
}

void TdmVNT::UpdateItemTotal(TTradeKind K) {
  const TTotalsShape& Shape = TotalsShape(K);
  TVODTable& Lines = FKinds[K].Lines;
  auto Line = [&](const char* Name) { return Lines.FindField(QString::fromLatin1(Name)); };
  TField* HeaderTaxable = FKinds[K].Header.FindField(QStringLiteral("Taxable"));
  TLineSums Sums(Shape, Flag(HeaderTaxable), TaxBeforeDiscount);
  std::exception_ptr Error;
  try {
    // A line still being typed goes in first, as moving off it would.
    Lines.CheckBrowseMode();
    if (Shape.OrderField != nullptr) UpdateSPoCompleted = false;
    TField *Net = Line("NetItemAmt"), *Amount = Line("Amount"), *Price = Line("UnitPrice"),
           *ForPrice = Line("ForUnitPrice"), *Qty = Line("Qty"), *Cost = Line("TotalCost"),
           *ForCost = Line("ForTotalCost"), *Taxable = Line("Taxable"), *Code = Line("StockCode"),
           *Type = Line("StockType"), *ItemNo = Line("ItemNo");
    TField* Order = Shape.OrderField ? Line(Shape.OrderField) : nullptr;
    // The stock type is read through the module's memo of the items'
    // types rather than looked up afresh on every line of every walk.
    const bool OwnLookup = Type != nullptr && Type->FieldKind() == fkLookup && Type->LookupDataSet() != nullptr &&
                           Code != nullptr && Type->KeyFields().compare(Code->FieldName(), Qt::CaseInsensitive) == 0;
    // No other looked-up value is read here.
    TLookupsOff Off(Lines, OwnLookup ? nullptr : Type);
    double LastItemNo = 0;
    bool Any = false;
    // Re-totalling runs after every saved line: the lines are read where
    // they stand, so the user's line, the grid and the scroll events are
    // left alone however long the document is.
    Lines.VisitRecords({}, true, [&] {
      TTotalsLine L;
      L.NetItemAmt = Num(Net);
      L.Amount = Num(Amount);
      L.UnitPrice = Num(Price);
      L.ForUnitPrice = Num(ForPrice);
      L.Qty = Num(Qty);
      // The kinds without costs on their lines add nothing to cost sums.
      if (Shape.Costs || Shape.TypeCosts) {
        L.TotalCost = Num(Cost);
        L.ForTotalCost = Num(ForCost);
      }
      L.Taxable = Flag(Taxable);
      L.HasStockCode = !Code->AsString().isEmpty();
      if (OwnLookup) ReadStockType(*Off.SourceOf(Type), Type, Code);
      if (Type != nullptr) L.StockType = Type->AsString();
      L.NamesOrder = Order != nullptr && !Order->AsString().isEmpty();
      Sums.Add(L);
      LastItemNo = Num(ItemNo);
      Any = true;
      return true;
    });
    FItemNo = Any ? static_cast<int>(LastItemNo) + 1 : 1;
    if (Sums.NamesOrder()) UpdateSPoCompleted = true;
    if (Editable(K))
      for (const auto& [Name, Value] : Sums.HeaderValues()) HeaderField(K, Name)->SetAsFloat(Value);
  } catch (...) {
    Error = std::current_exception();
  }
  // The discounts follow the totals even when the scan failed part way.
  if (TradeKind(K).DiscountRules) {
    try {
      UpdateDiscountRate(K);
    } catch (...) {
      if (!Error) Error = std::current_exception();
    }
  }
  if (Error) std::rethrow_exception(Error);
}

void TdmVNT::UpdateDiscountRate(TTradeKind K) {
  if (!Editable(K) || ImportingData) return;
  FlagScope Quiet(NotUpdateDiscAmt, true);
  const TDiscountAmounts D = FirstDiscount(Num(HeaderField(K, "ForItemTotal")), Num(HeaderField(K, "DiscRate1")),
                                           Num(HeaderField(K, "CurRate")));
  HeaderField(K, "ForDiscAmt1")->SetAsFloat(D.For);
  HeaderField(K, "DiscAmt1")->SetAsFloat(D.Local);
  if (Num(HeaderField(K, "DiscRate2")) != 0)
    UpdateDiscountRate2(K);
  else if (TradeKind(K).TaxStep)
    UpdateTax(K);
}

void TdmVNT::UpdateDiscountRate2(TTradeKind K) {
  if (!Editable(K) || ImportingData) return;
  FlagScope Quiet(NotUpdateDiscAmt, true);
  // Without a second discount both currencies go to nothing together: a
  // company-currency amount left over from the old rate would go on
  // lowering the balance until the header is saved.
  const TDiscountAmounts D = SecondDiscount(Num(HeaderField(K, "ForItemTotal")), Num(HeaderField(K, "ForDiscAmt1")),
                                            Num(HeaderField(K, "DiscRate2")), Num(HeaderField(K, "CurRate")));
  HeaderField(K, "ForDiscAmt2")->SetAsFloat(D.For);
  HeaderField(K, "DiscAmt2")->SetAsFloat(D.Local);
  if (TradeKind(K).TaxStep) UpdateTax(K);
}

TTaxRules TdmVNT::CompanyTaxRules() {
  TVODTable& Company = FMain.taCompany;
  if (!Company.Active()) Company.Open();
  TTaxRules R;
  if (Company.IsEmpty()) return R;
  R.Type = Company.FieldByName(QStringLiteral("TAXTYPE"))->AsString();
  R.BeforeDiscount = Flag(Company.FieldByName(QStringLiteral("TAXBEFOREDISC")));
  R.Accumulation = Flag(Company.FieldByName(QStringLiteral("TAXACCUMULATION")));
  return R;
}

void TdmVNT::UpdateTax(TTradeKind K) {
  if (!Editable(K) || ImportingData || !TradeKind(K).TaxStep) return;
  TTaxInputs In;
  In.Taxable = Flag(HeaderField(K, "Taxable"));
  In.ForTaxableAmt = Num(HeaderField(K, "ForTaxableAmt"));
  In.DiscRate1 = Num(HeaderField(K, "DiscRate1"));
  In.DiscRate2 = Num(HeaderField(K, "DiscRate2"));
  In.TaxRate1 = Num(HeaderField(K, "TaxRate1"));
  In.TaxRate2 = Num(HeaderField(K, "TaxRate2"));
  const TTaxAmounts T = DocumentTaxes(In, CompanyTaxRules());
  if (T.ForTaxAmt1) HeaderField(K, "ForTaxAmt1")->SetAsFloat(*T.ForTaxAmt1);
  if (T.ForTaxAmt2) HeaderField(K, "ForTaxAmt2")->SetAsFloat(*T.ForTaxAmt2);
  if (TaxRoutine) TaxRoutine(K);
}
