#pragma once

// The postings of saved trade documents, worked out as plain values first:
// which journal roles a document writes (line number, account, side,
// amount, or that its row must go) and the amounts of its stock rows. The
// routines of TdmVNT (purchase_posting.cpp, adjustment_posting.cpp,
// trade_posting.cpp) read the header and the control accounts into these
// values and make the journal, the stock journal and the open bills say
// them.

#include <QString>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/books/posting_support.h"
#include "platform/data/dataset.h"
#include "platform/data/fields.h"

// A dataset's fields found by name once for a walk over its rows: a posting
// sets some thirty fields of each stock row, and finding each by its name
// cost as much as setting it. The names are the literals the postings
// spell, so the literal's address is the key; a name spelt in two places
// is only found twice. Good while the dataset stays open.
//
// A row posted again may be held: its writes are kept instead of made,
// so that a row whose values all stand already is neither put into edit
// nor read whole twice to find that out. Unchanged tells whether every
// held write would leave its field as it is; WriteHeld then makes them,
// in the order given, on the row put into edit.
class TPostingRow {
  struct TFound;
  struct THeld;

 public:
  explicit TPostingRow(const TDataSet& D) : FData(D) {}
  TField* Field(const char* Name) const { return Found(Name).Field; }

  // A held write keeps its value as given: a number as a double, a text
  // as its QString. Wrapping each in a Variant cost an allocation per text
  // and a conversion back when it was written.
  void SetFloat(const char* Name, double V) const {
    if (FHolding)
      Held(Name, THeld::Float).Number = V;
    else
      Field(Name)->SetAsFloat(V);
  }
  void SetString(const char* Name, const QString& V) const {
    if (FHolding)
      Held(Name, THeld::String).Text = V;
    else
      Field(Name)->SetAsString(V);
  }
  void SetInteger(const char* Name, int32_t V) const {
    if (FHolding)
      Held(Name, THeld::Integer).Number = V;
    else
      Field(Name)->SetAsInteger(V);
  }
  void SetValue(const char* Name, const Variant& V) const {
    if (FHolding)
      Held(Name, THeld::Value).V = V;
    else
      Field(Name)->SetAsVariant(V);
  }

  void Hold() const {
    FHeld.clear();
    FHeld.reserve(FHeldSize);
    FHolding = true;
  }
  // Drops what is held and writes again as it comes.
  void Release() const {
    FHeld.clear();
    FHolding = false;
  }
  // Whether every held write leaves its field as the row the dataset
  // stands on stores it; the fields are read in the writes' order, and
  // only until one differs.
  bool Unchanged() const;
  // REQUIRES: the dataset in edit or insert.
  void WriteHeld() const;
  // The number or text the last write held for the field of Name gives
  // it, when one is held; after Unchanged answered true, that is what the
  // row stores, and need not be read from it.
  const double* HeldNumber(const char* Name) const;
  // The same for a field the row found already (Field(Name)).
  const double* HeldNumber(const TField* Field) const;
  // Str(*this, Name) == Text, answered from the stored units where they
  // are Text's (no copy of them is made), read as text otherwise.
  bool TextIs(const char* Name, const QString& Text) const;
  const QString* HeldText(const char* Name) const;
  const QString* HeldText(const TField* Field) const;

  // Rows appended one after another mostly differ in a few fields: a row
  // may start as a copy of the row appended just before and take only the
  // writes that differ from those that row took. LikeLast tells whether
  // the writes held now go to the same fields, in the same order, as the
  // last row's, so that a copy of it ends as a fresh row taking every
  // write would (every field the copy carries is written again or was
  // given the same value). WriteHeldOver makes the held writes, leaving
  // out, when Copied, those equal to the last row's, and keeps them as
  // the last row's; ForgetLast drops them when the dataset moved off it.
  bool LikeLast() const;
  // REQUIRES: the dataset in insert.
  void WriteHeldOver(bool Copied) const;
  void ForgetLast() const { FLast.clear(); }

  // The writes held now, taken out (nothing is held then) to be held again
  // later: a walk may work out every row's writes before it makes any.
  class TWrites {
    friend class TPostingRow;
    std::vector<THeld> FHeld;
  };
  TWrites TakeHeld() const {
    TWrites W;
    if (FHeld.size() > FHeldSize) FHeldSize = FHeld.size();
    W.FHeld.swap(FHeld);
    return W;
  }
  void HoldAgain(TWrites&& W) const {
    FHeld = std::move(W.FHeld);
    FHolding = true;
  }

 private:
  // A field found by its name, and whether it holds text as a string
  // field does (asked once, not at each comparison).
  struct TFound {
    TField* Field;
    bool StringField;
  };
  struct THeld {
    enum TKind { Float, String, Integer, Value };
    THeld(const TFound* F, TKind K) : Found(F), Kind(K) {}
    const TFound* Found;
    TKind Kind;
    double Number = 0;  // Float and Integer
    QString Text;       // String
    Variant V;          // Value
  };
  // A walk names the fields of each row in the same turn: the next name
  // of the turn learnt is tried before the map.
  const TFound& Found(const char* Name) const {
    if (FNext < FTurn.size() && FTurn[FNext].first == Name) return *FTurn[FNext++].second;
    return FoundOutOfTurn(Name);
  }
  const TFound& FoundOutOfTurn(const char* Name) const;
  THeld& Held(const char* Name, THeld::TKind Kind) const { return FHeld.emplace_back(&Found(Name), Kind); }
  // Whether the number held in H stands in its field as stored.
  bool SameStoredNumber(const THeld& H) const;
  static void Write(const THeld& H);
  // Whether two writes of one kind give a field the same content: the same
  // value, a number to the bit (0 and -0 are stored apart).
  static bool SameWrite(const THeld& A, const THeld& B);
  const TDataSet& FData;
  // The map's nodes stay where they are: the held writes and the turn
  // point at them.
  mutable std::unordered_map<const char*, TFound> FFound;
  mutable std::vector<std::pair<const char*, const TFound*>> FTurn;
  mutable size_t FNext = 0;
  mutable bool FHolding = false;
  mutable std::vector<THeld> FHeld;
  mutable std::vector<THeld> FLast;
  // The most writes a row held so far: the next row's room is made once.
  mutable size_t FHeldSize = 0;
};

// The field helpers of the postings (a null reads as 0, empty or False)
// over a row whose fields are found once. The typed reads give a null as
// 0 and False themselves: asking first whether the field is null read
// its value twice.
inline TField* F(const TPostingRow& R, const char* Name) { return R.Field(Name); }
inline double Num(const TPostingRow& R, const char* Name) { return FieldFloat(R.Field(Name)); }
inline QString Str(const TPostingRow& R, const char* Name) { return R.Field(Name)->AsString(); }
inline bool Bool(const TPostingRow& R, const char* Name) { return R.Field(Name)->AsBoolean(); }
inline void SetNum(const TPostingRow& R, const char* Name, double V) { R.SetFloat(Name, V); }
inline void SetStr(const TPostingRow& R, const char* Name, const QString& V) { R.SetString(Name, V); }
inline void SetInt(const TPostingRow& R, const char* Name, int32_t V) { R.SetInteger(Name, V); }
inline void SetVar(const TPostingRow& R, const char* Name, const Variant& V) { R.SetValue(Name, V); }

// A calculated balance is a floating-point sum: 0.1 + 0.2 - 0.3 leaves
// 5.5e-17. It is nothing when its four-decimal fixed-point form is 0; any
// amount that form keeps (0.004) still counts.
bool NothingOwed(double Balance);

// The header figures every trade document posts from, in the local currency.
struct TTradePostingValues {
  QString TaxType;  // the company's; "C" when prices include the taxes
  double Balance = 0;
  double ForBalance = 0;
  double DiscAmt1 = 0;
  double DiscAmt2 = 0;
  double Deposit = 0;
  double ProductAmt = 0;
  double ServiceAmt = 0;
  double MaterialAmt = 0;
  double WIPAmt = 0;
  double TaxAmt1 = 0;
  double TaxAmt2 = 0;
  double DeliveryCost = 0;
  double SubCharge = 0;
  double ItemTotal = 0;
};

// Reads those figures by the header's field names; Header gives a field's
// value, 0 for a null.
void ReadTradePostingValues(const std::function<double(const char*)>& Header, TTradePostingValues& V);

// What a vendor invoice or purchase return posts.
struct TPurchasePostingValues : TTradePostingValues {
  double RemPur = 0;
};

// The accounts the purchase roles go to: the vendor's payable (its own or
// the control account) and the deposit's (the payment method's or the
// control account) already chosen.
struct TPurchaseAccounts {
  QString Payable, Discount, Deposit, Inventory1, COGS2, Inventory3, Inventory4, RemarkPurchase, PurchaseTax,
      FreightCost, OtherCost, Exchange, ExchangeLoss;
};

// The twelve roles of a vendor invoice; a return (Return true) books the
// same amounts on the other sides.
std::vector<TJournalRole> PurchaseJournalRoles(const TPurchasePostingValues& V, const TPurchaseAccounts& A,
                                               bool Return);

// The three value pairs of a stock adjustment (adjustment account against
// inventory) by stock type: product, work in progress, raw material.
struct TAdjustmentAccounts {
  QString StockAdj[3];
  QString Inventory[3];
};
std::vector<TJournalRole> AdjustmentJournalRoles(double ProductAmt, double WIPAmt, double MaterialAmt,
                                                 const TAdjustmentAccounts& A);

// A stock row's amount after both header discounts, each taken on the full
// line amount.
double StockNetAmt(double NetItemAmt, double DiscRate1, double DiscRate2);
// What an invoice's or return's stock row takes from its line alike for
// purchases and sales: its order line, party, reason and sign first, then
// (after the kind's own costs) the header discounts and the amounts. Both
// halves write their fields in the order the walk names them.
struct TTradeStockRow {
  const char* OrderNo;      // the line's order number field
  const char* OrderItemNo;  // and its order line field
  QString Party;
  QString Reason;
  int32_t Signal;
  double Rate1;
  double Rate2;
};
void WriteStockRowHead(const TPostingRow& Row, const TPostingRow& Line, const TTradeStockRow& Kind);
void WriteStockRowTail(const TPostingRow& Row, const TPostingRow& Line, const TTradeStockRow& Kind);
// The unit cost of a vendor-invoice line when prices include the taxes:
// net of the line and both header discounts, and of the first tax on a
// taxable line.
double TaxIncludedCost(double UnitPrice, double ItemDisc, double DiscRate1, double DiscRate2, double TaxRate1,
                       bool Taxable);

// What a sales invoice or return posts.
struct TSalesPostingValues : TTradePostingValues {
  double ProductCost = 0;
  double MaterialCost = 0;
  double WIPCost = 0;
  double RemSales = 0;
};

// Index 0 product, 1 service, 2 work in progress, 3 raw material, as the
// control accounts number them.
struct TSalesAccounts {
  QString Receivable, Discount, Deposit, StockSales[4], COGS[4], Inventory[4], RemarkSales, SalesReturn, SalesTax,
      FreightCharges, SubCharges, Exchange, ExchangeLoss;
};

// The roles of a sales invoice (lines 1 to 18); a return (Return true)
// books one sales-return line for the goods and reverses the costs, and
// has no lines 7, 8, 11 and 14.
std::vector<TJournalRole> SalesJournalRoles(const TSalesPostingValues& V, const TSalesAccounts& A, bool Return);
