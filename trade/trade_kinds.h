#pragma once

// The nine kinds of trade document, described once.
//
// Every kind has a header table, a line table that is the header's detail,
// a search copy of the header and two data sources; which fields each of
// them shows, with their spellings, sizes, kinds and formats, and which
// header rules a kind runs, in what order, all come from the table below.
// The data module builds its components and binds its rules from it and
// from nothing else, so a difference between kinds is written here and a
// rule is written once.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/rtl/record_layout.h"

enum TTradeKind : uint8_t { tkQuot, tkSo, tkPo, tkSi, tkSr, tkDn, tkVi, tkVr, tkSa };
inline constexpr int kTradeKindCount = 9;

// What a bill-date change does on a kind.
enum class TBillDateRule : uint8_t {
  None,
  DueDateOnly,    // the due date from the terms, no period
  PeriodOnly,     // the period and its checks, no due date
  DueThenPeriod,  // the due date first; a refused date has moved it already
  PeriodThenDue,  // the period first; a refused date leaves the due date
};

struct TTradeKindInfo {
  TTradeKind Kind;
  const char* Code;    // "Vi": the letters in the rule and routine names
  const char* Header;  // component names
  const char* Lines;
  const char* Search;
  const char* HeaderSource;
  const char* LineSource;
  const char* HeaderTable;  // table names in the company database
  const char* LineTable;
  uint64_t HeaderGroups;  // bits of THeaderGroup
  uint32_t LineGroups;    // bits of TLineGroup

  // Rules.
  bool EntryForm;           // has an entry window of its own that may show
  bool PurchaseSide;        // the party is a vendor
  bool PartyIsChangeEvent;  // the party rule runs after the code is stored
  bool DiscountRules;
  bool TaxStep;  // the discount chain ends in the taxes
  bool TaxRateRules;
  bool TermsRule;
  TBillDateRule BillDate;
  bool PeriodNeedsLedger;  // point-of-sale edition: checks only with UpdateGl
  bool SalesmanRule;
  bool JournalTextRules;
  bool PriceLevel;    // the party rule keeps the price level
  bool PartyDueDate;  // the party rule ends with the due date
};

// Field groups of the headers; a kind has the groups its bits name.
enum THeaderGroup : uint8_t {
  hgCommon,
  hgParty,
  hgShipVia,
  hgShipTo,
  hgDeliveryNote,
  hgDueDate,
  hgStatus,
  hgCompleted,
  hgSalesman,
  hgStaff,
  hgPoNo,
  hgClientPoNo,
  hgQuotNo,
  hgSoNo,
  hgDnNo,
  hgVendorQuotNo,
  hgVendorRefs,
  hgAccounting,
  hgChequeNo,
  hgDepositDiscounts,
  hgCharges,
  hgTaxes,
  hgTaxable,
  hgCost,
  hgTypeSums,
  hgTypeTaxes,
  hgRemPur,
  hgRemSales,
  hgTypeCosts,
  hgCommission,
  hgTotalQty,
  hgReason,
  hgBalance,
  hgAmtAfterDisc,
  hgBalanceWord,
  hgClientName,
  hgVendorName,
  hgTelNo,
  hgArCode,
  hgApCode,
};
enum TLineGroup : uint8_t {
  lgDescription,
  lgDiscountTax,
  lgLocation,
  lgCost,
  lgShipped,
  lgCompletion,
  lgSoLink,
  lgPoLink,
  lgStockType,
  lgStockName,
};

const TTradeKindInfo& TradeKind(TTradeKind Kind);
const std::vector<TTradeKindInfo>& TradeKinds();
bool HasGroup(const TTradeKindInfo& K, THeaderGroup G);
bool HasGroup(const TTradeKindInfo& K, TLineGroup G);

// Where a field's value comes from.
enum class TTradeFieldSource : uint8_t { Stored, Calculated, ClientLookup, StockLookup };

// One field a component shows, as the data module declares it.
struct TTradeFieldSpec {
  QString Name;  // stored: as the table spells it; else as the module names it
  TFieldType Type = TFieldType::ftUnknown;
  int Size = 0;  // text fields only
  TTradeFieldSource Source = TTradeFieldSource::Stored;
  QString DisplayFormat;
  QString EditFormat;
  QString KeyField;     // look-ups: this table's field ...
  QString ResultField;  // ... and the looked-up table's field shown
};

// The fields of a kind's header (SearchCopy: of its search copy) and of its
// lines, in the order they are declared. Stored fields take the spelling,
// type and size of the company database's table; a field the table of
// kinds names that the table lacks raises std::logic_error.
std::vector<TTradeFieldSpec> HeaderFieldSpecs(TTradeKind Kind, bool SearchCopy = false);
std::vector<TTradeFieldSpec> LineFieldSpecs(TTradeKind Kind);
// The last-price table's fields.
std::vector<TTradeFieldSpec> LastPriceFieldSpecs();

// The header's field for a name of the rules, spelt as the kind's table
// spells it ("MCode" on the quotation, "MCODE" on the vendor invoice).
QString TradeFieldName(TTradeKind Kind, const QString& Name);

// Rates shown as percentages. The rates are stored as percentages already
// (10 is ten per cent), and our number masks scale a bare "%" by a hundred,
// so the sign is written as a literal.
inline constexpr char kRateDisplay[] = "#,0.00'%'";
inline constexpr char kRateEdit[] = "#0.00";
