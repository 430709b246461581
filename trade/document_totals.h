#pragma once

// The arithmetic of a trade document's header totals, apart from the
// tables: what a kind adds up, the sums of its lines, the two header
// discounts and the two taxes. The data module reads the fields, calls
// these and writes the results (document_totals.cpp), so every rule of
// the nine kinds can be checked here on plain numbers.

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "trade/trade_kinds.h"

// What a kind's line summation adds up and writes on its header.
struct TTotalsShape {
  // Where a line without a stock code goes on the kinds with type sums.
  enum class TNoStockCode : uint8_t { None, Product, RemSales, RemPur };
  bool TaxableSums = false;  // TaxableAmt / ForTaxableAmt
  bool Costs = false;        // TotalCost / ForTotalCost
  bool TypeSums = false;     // ProductAmt ... WIPAmt and their For twins
  bool TypeCosts = false;    // ProductCost, MaterialCost, WIPCost
  TNoStockCode NoStockCode = TNoStockCode::None;
  const char* OrderField = nullptr;  // the line field that names an order, or none
  bool TotalQty = false;
};
const TTotalsShape& TotalsShape(TTradeKind Kind);

// One line as the summation reads it.
struct TTotalsLine {
  double NetItemAmt = 0;  // local currency
  double Amount = 0;      // document currency
  double UnitPrice = 0, ForUnitPrice = 0, Qty = 0;
  double TotalCost = 0, ForTotalCost = 0;
  bool Taxable = false;
  bool HasStockCode = false;
  QString StockType;
  bool NamesOrder = false;
};

// The running sums of a document's lines.
class TLineSums {
 public:
  enum TType { tyProduct, tyService, tyMaterial, tyWIP, tyNoCode, kTypes };
  TLineSums(const TTotalsShape& Shape, bool HeaderTaxable, bool TaxBeforeDiscount)
      : FShape(Shape), FHeaderTaxable(HeaderTaxable), FBeforeDiscount(TaxBeforeDiscount) {}
  void Add(const TTotalsLine& Line);

  // The header fields the kind writes, as the rules spell them, with the
  // values they take: local amounts rounded to cents, document-currency
  // amounts as summed.
  std::vector<std::pair<const char*, double>> HeaderValues() const;
  bool NamesOrder() const { return FNamesOrder; }

 private:
  const TTotalsShape& FShape;
  bool FHeaderTaxable, FBeforeDiscount;
  double FLocal = 0, FFor = 0, FTaxable = 0, FForTaxable = 0, FCost = 0, FForCost = 0, FQty = 0;
  double FTypeLocal[kTypes] = {}, FTypeFor[kTypes] = {}, FTypeCost[kTypes] = {};
  bool FNamesOrder = false;
};

// A header discount in both currencies.
struct TDiscountAmounts {
  double For = 0;
  double Local = 0;
};
// The first discount: ForItemTotal × Rate %, then at the exchange rate,
// each rounded to cents; none when rate or total is 0.
TDiscountAmounts FirstDiscount(double ForItemTotal, double Rate, double CurRate);
// The second discount, on what the first leaves.
TDiscountAmounts SecondDiscount(double ForItemTotal, double ForDiscAmt1, double Rate, double CurRate);

// The company's tax rules (its TAXTYPE, TAXBEFOREDISC and TAXACCUMULATION).
struct TTaxRules {
  QString Type;
  bool BeforeDiscount = false;
  bool Accumulation = false;
};
struct TTaxInputs {
  bool Taxable = false;
  double ForTaxableAmt = 0, DiscRate1 = 0, DiscRate2 = 0, TaxRate1 = 0, TaxRate2 = 0;
};
// The two taxes in the document currency; an amount left empty keeps the
// value the header has.
struct TTaxAmounts {
  std::optional<double> ForTaxAmt1, ForTaxAmt2;
};
TTaxAmounts DocumentTaxes(const TTaxInputs& In, const TTaxRules& Rules);
