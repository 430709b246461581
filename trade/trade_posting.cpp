// What the postings of the trade documents share: the role tables' helpers,
// the stock-row walk and the open bill, each written once with the kind's
// choices given by the caller.

#include "trade/trade_posting.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/books/posting_support.h"
#include "core/base/shared_routines.h"
#include "core/books/stock_journal.h"
#include "core/books/memo_fields.h"
#include "trade/lookups_off.h"
#include "trade/trade_data_module.h"

using namespace memo_fields;

bool NothingOwed(double Balance) {
  // The fixed-point form rounds to the nearest ten-thousandth, halves to
  // even, so only what lies below half of it becomes 0.
  return std::fabs(Balance) < 0.00005;
}

double StockNetAmt(double NetItemAmt, double DiscRate1, double DiscRate2) {
  return NetItemAmt - RoundMoney(DiscRate1 / 100 * NetItemAmt) - RoundMoney(DiscRate2 / 100 * NetItemAmt);
}

void WriteStockRowHead(const TPostingRow& Row, const TPostingRow& Line, const TTradeStockRow& Kind) {
  SetStr(Row, "OrderNo", Str(Line, Kind.OrderNo));
  SetNum(Row, "OItemNo", Num(Line, Kind.OrderItemNo));
  SetStr(Row, "MCode", Kind.Party);
  SetStr(Row, "Reason", Kind.Reason);
  SetStr(Row, "Location", Str(Line, "Location"));
  SetInt(Row, "Signal", Kind.Signal);
  SetNum(Row, "ItemDiscRate", Num(Line, "ItemDisc"));
  SetNum(Row, "ItemDiscAmt", Num(Line, "ItemDiscAmt"));
  SetNum(Row, "ForItemDiscAmt", Num(Line, "ForItemDiscAmt"));
}

void WriteStockRowTail(const TPostingRow& Row, const TPostingRow& Line, const TTradeStockRow& Kind) {
  SetNum(Row, "TotalDiscRate1", Kind.Rate1);
  SetNum(Row, "TotalDiscRate2", Kind.Rate2);
  const double Net = Num(Line, "NetItemAmt");
  SetNum(Row, "NetItemAmt", Net);
  SetNum(Row, "NetAmt", StockNetAmt(Net, Kind.Rate1, Kind.Rate2));
  SetNum(Row, "ShipedQty", Num(Line, "ShipedQty"));
}

double TaxIncludedCost(double UnitPrice, double ItemDisc, double DiscRate1, double DiscRate2, double TaxRate1,
                       bool Taxable) {
  if (!Taxable) return (1 - ItemDisc / 100) * UnitPrice;
  const double Net = RoundMoney((1 - DiscRate1 / 100) * ((1 - ItemDisc / 100) * UnitPrice) * (1 - DiscRate2 / 100));
  return RoundMoney(Net / (TaxRate1 / 100 + 1));
}

void ReadTradePostingValues(const std::function<double(const char*)>& Header, TTradePostingValues& V) {
  V.Balance = Header("Balance");
  V.ForBalance = Header("ForBalance");
  V.DiscAmt1 = Header("DiscAmt1");
  V.DiscAmt2 = Header("DiscAmt2");
  V.Deposit = Header("Deposit");
  V.ProductAmt = Header("ProductAmt");
  V.ServiceAmt = Header("ServiceAmt");
  V.MaterialAmt = Header("MaterialAmt");
  V.WIPAmt = Header("WIPAmt");
  V.TaxAmt1 = Header("TaxAmt1");
  V.TaxAmt2 = Header("TaxAmt2");
  V.DeliveryCost = Header("DeliveryCost");
  V.SubCharge = Header("SubCharge");
  V.ItemTotal = Header("ItemTotal");
}

namespace {

bool NumberField(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint: return true;
    default: return false;
  }
}

// Whether writing V through a numeric setter leaves a number field as it
// stands: the field holds a number (Stored) equal to V, which the field's
// kind converts back to what it holds. Other kinds are taken as changed.
bool SameNumber(const TField* Field, const Variant& Stored, const Variant& V) {
  return NumberField(Field->DataType()) && !Stored.IsNullOrEmpty() && Stored.IsNumeric() && Stored == V;
}

std::u16string_view Units(const QString& S) {
  return {reinterpret_cast<const char16_t*>(S.utf16()), static_cast<size_t>(S.size())};
}

}  // namespace

const TPostingRow::TFound& TPostingRow::FoundOutOfTurn(const char* Name) const {
  // The first name of the turn begins the next row's.
  if (!FTurn.empty() && FTurn[0].first == Name) {
    FNext = 1;
    return *FTurn[0].second;
  }
  const auto It = FFound.find(Name);
  const TFound* Found = nullptr;
  if (It != FFound.end()) {
    Found = &It->second;
  } else {
    // Each save's walk learns its fields afresh: they are taken from the
    // fields kept for the dataset, which are searched for by name only
    // when its field list changed.
    const TKeptFieldInfo Kept = KeptFieldInfo(FData, Name);
    Found = &FFound.emplace(Name, TFound{Kept.Field, Kept.StringField}).first->second;
  }
  // The turn is learnt from the first row, name by name as they come; a
  // name out of it later is only found in the map.
  constexpr size_t kLongestTurn = 64;
  if (FNext == FTurn.size() && FTurn.size() < kLongestTurn &&
      std::none_of(FTurn.begin(), FTurn.end(), [&](const auto& T) { return T.first == Name; })) {
    FTurn.emplace_back(Name, Found);
    FNext = FTurn.size();
  }
  return *Found;
}

bool TPostingRow::SameStoredNumber(const THeld& H) const {
  const TField* Field = H.Found->Field;
  const Variant V = H.Kind == THeld::Integer ? Variant(static_cast<int32_t>(H.Number)) : Variant(H.Number);
  // The stored number is read as the dataset holds it, without the
  // Variant of its whole value; a double stored and a double held compare
  // as the Variants would, by value.
  TFieldScalar Stored;
  switch (FData.ReadFieldScalar(Field, Stored)) {
    case TFieldRead::Null: return false;
    case TFieldRead::Value:
      if (Stored.Kind == VarType::Double && H.Kind == THeld::Float)
        return NumberField(Field->DataType()) && Stored.Real == H.Number;
      return SameNumber(Field, Stored.ToVariant(), V);
    case TFieldRead::Unsupported: break;
  }
  return SameNumber(Field, Field->AsVariant(), V);
}

bool TPostingRow::Unchanged() const {
  for (const THeld& H : FHeld) {
    switch (H.Kind) {
      case THeld::Float:
      case THeld::Integer:
        if (!SameStoredNumber(H)) return false;
        break;
      case THeld::String: {
        // Text is written as given: only the same text, stored, stands.
        // The stored units are compared where they stand, without a copy
        // of them, where the dataset can.
        if (!H.Found->StringField) return false;
        bool Same = false;
        const TFieldRead Read = FData.SameFieldText(H.Found->Field, Units(H.Text), Same);
        if (Read == TFieldRead::Null || (Read == TFieldRead::Value && !Same)) return false;
        if (Read == TFieldRead::Value) break;
        const Variant Stored = H.Found->Field->AsVariant();
        const std::u16string* Text = Stored.IfString();
        if (Text == nullptr || std::u16string_view(*Text) != Units(H.Text)) return false;
        break;
      }
      case THeld::Value: {
        const Variant Stored = H.Found->Field->AsVariant();
        if (H.V.IsNullOrEmpty() ? !Stored.IsNullOrEmpty() : Stored.Type() != H.V.Type() || !(Stored == H.V))
          return false;
        break;
      }
    }
  }
  return true;
}

void TPostingRow::Write(const THeld& H) {
  TField* Field = H.Found->Field;
  switch (H.Kind) {
    case THeld::Float: Field->SetAsFloat(H.Number); break;
    case THeld::String:
      // A text opening with a byte-order mark went through the engine's
      // text and back, which takes the mark as one: it still does.
      if (!H.Text.isEmpty() && (H.Text.front() == u'\uFEFF' || H.Text.front() == u'\uFFFE'))
        Field->SetAsString(QString::fromStdU16String(H.Text.toStdU16String()));
      else
        Field->SetAsString(H.Text);
      break;
    case THeld::Integer: Field->SetAsInteger(static_cast<int32_t>(H.Number)); break;
    case THeld::Value: Field->SetAsVariant(H.V); break;
  }
}

bool TPostingRow::TextIs(const char* Name, const QString& Text) const { return FieldTextIs(Field(Name), Text); }

const double* TPostingRow::HeldNumber(const char* Name) const { return HeldNumber(Field(Name)); }

const double* TPostingRow::HeldNumber(const TField* Field) const {
  for (auto H = FHeld.rbegin(); H != FHeld.rend(); ++H)
    if (H->Found->Field == Field) return H->Kind == THeld::Float || H->Kind == THeld::Integer ? &H->Number : nullptr;
  return nullptr;
}

const QString* TPostingRow::HeldText(const char* Name) const { return HeldText(Field(Name)); }

const QString* TPostingRow::HeldText(const TField* Field) const {
  for (auto H = FHeld.rbegin(); H != FHeld.rend(); ++H)
    if (H->Found->Field == Field) return H->Kind == THeld::String ? &H->Text : nullptr;
  return nullptr;
}

void TPostingRow::WriteHeld() const {
  std::vector<THeld> Held;
  Held.swap(FHeld);
  FHolding = false;
  for (const THeld& H : Held) Write(H);
}

namespace {

// SameWrite for two Variants: the same type and value.
bool SameVariant(const Variant& A, const Variant& B) {
  if (A.Type() != B.Type()) return false;
  if (A.IsNullOrEmpty()) return true;
  if (A.Type() == VarType::Double) {
    const double X = A.AsDouble(), Y = B.AsDouble();
    return std::memcmp(&X, &Y, sizeof X) == 0;
  }
  return A == B;
}

}  // namespace

bool TPostingRow::SameWrite(const THeld& A, const THeld& B) {
  switch (A.Kind) {
    case THeld::Float: return std::memcmp(&A.Number, &B.Number, sizeof A.Number) == 0;
    case THeld::Integer: return A.Number == B.Number;
    case THeld::String: return A.Text == B.Text;
    case THeld::Value: return SameVariant(A.V, B.V);
  }
  return false;
}

bool TPostingRow::LikeLast() const {
  if (FLast.empty() || FLast.size() != FHeld.size()) return false;
  for (size_t I = 0; I < FHeld.size(); ++I)
    if (FHeld[I].Found->Field != FLast[I].Found->Field || FHeld[I].Kind != FLast[I].Kind) return false;
  return true;
}

void TPostingRow::WriteHeldOver(bool Copied) const {
  // A copy of a row written otherwise could keep a value no write of this
  // row replaces: it takes every write.
  Copied = Copied && LikeLast();
  std::vector<THeld> Held;
  Held.swap(FHeld);
  FHolding = false;
  for (size_t I = 0; I < Held.size(); ++I)
    if (!Copied || !SameWrite(FLast[I], Held[I])) Write(Held[I]);
  FLast.swap(Held);
}

namespace {

// A kept row: where it is (no bookmark for a row that stands and that no
// other line goes back to), and whether it stood, when the clean-up pass
// read it, as its line would write it (no row of the walk writes another's
// before its own turn).
struct TKeptRow {
  TBookmark Mark;
  bool Stands;
};

// The stock journal's fields the walk reads of the rows it stands on, apart
// from the writes it holds: found once for the save, where each read by
// name went through the search for a name out of the writes' turn. The
// fields of the check for a row posted again are found on its first use.
struct TStockRowFields {
  explicit TStockRowFields(const TPostingRow& R) : Row(R), ItemNo(R.Field("ItemNo")), SItemNo(R.Field("SItemNo")) {}
  TField* Of(TField*& Kept, const char* Name) const {
    if (Kept == nullptr) Kept = Row.Field(Name);
    return Kept;
  }
  const TPostingRow& Row;
  TField* const ItemNo;
  TField* const SItemNo;
  mutable TField *Reason = nullptr, *StockCode = nullptr, *CostPrice = nullptr, *UnitPrice = nullptr,
                 *ItemDiscRate = nullptr;
};

// Moves the stock journal (whose fields Fields holds) to the kept row of
// line ItemNo; false when the line has none. The rows mostly stand in the
// order of their lines, so the row after the one the journal stands on is
// tried first: a step costs less than going to a bookmark.
bool FindKeptRow(TVODTable& Jnl, const TStockRowFields& Fields, const TKeptRow& Kept, double ItemNo) {
  auto Here = [&] { return FieldFloat(Fields.ItemNo) == ItemNo && FieldFloat(Fields.SItemNo) == 0; };
  if (!Jnl.Eof() && !Jnl.IsEmpty()) {
    Jnl.Next();
    if (!Jnl.Eof() && Here()) return true;
  }
  if (Jnl.BookmarkValid(Kept.Mark)) {
    Jnl.GotoBookmark(Kept.Mark);
    if (Here()) return true;
  }
  return Jnl.Locate(QStringLiteral("ItemNo;SItemNo"), Variant(Variant::Array{Variant(ItemNo), Variant(0.0)}), {});
}

// Posting a stock row again with every value as stored moves nothing: its
// quantities, order line and average cost stay. The one thing it still
// does is make an invoice row's cost the item's last purchase price, so
// such a row is skipped only when that price stands already and no other
// line of the document names the item (whose row would set it in turn).
// The item is read through the save's batch, which reads each item once
// and writes it only when a row moved it: the price compared is the one
// stored, as no other row of the save names the item.
// The row's values are those its held writes give, which it stores (they
// were all found unchanged), and are taken from them rather than read
// again; a text opening with a byte-order mark, which a read would drop,
// is read.
// REQUIRES: the journal on the kept row, Row.Unchanged().
bool RepostChangesNothing(TStockItemBatch& Items, const TStockRowFields& Fields,
                          const std::unordered_map<QString, int>& LinesPerItem) {
  const TPostingRow& Row = Fields.Row;
  auto Text = [&](TField*& Kept, const char* Name) {
    TField* const Field = Fields.Of(Kept, Name);
    const QString* Held = Row.HeldText(Field);
    const bool Marked =
        Held != nullptr && !Held->isEmpty() && (Held->front() == u'\uFEFF' || Held->front() == u'\uFFFE');
    return Held != nullptr && !Marked ? *Held : Field->AsString();
  };
  auto Number = [&](TField*& Kept, const char* Name) {
    TField* const Field = Fields.Of(Kept, Name);
    const double* Held = Row.HeldNumber(Field);
    return Held != nullptr ? *Held : FieldFloat(Field);
  };
  if (Text(Fields.Reason, "Reason") != u"VI" || InsertingItemLine) return true;
  const QString Code = Text(Fields.StockCode, "StockCode");
  const auto It = LinesPerItem.find(Code);
  if (It == LinesPerItem.end() || It->second != 1) return false;
  const TStockItemBatch::TItem* Item = Items.Find(Code);
  if (Item == nullptr || !Item->Found) return false;
  if (Item->Service) return true;
  const double Cost =
      StockJnlUnitCost(CompanyTaxType == QLatin1String("C"), Number(Fields.CostPrice, "CostPrice"),
                       Number(Fields.UnitPrice, "UnitPrice"), Number(Fields.ItemDiscRate, "ItemDiscRate"), true);
  return Item->StoredLastPrice == Cost;
}

}  // namespace

void TdmVNT::WriteDocumentRoles(TTradeKind K, const std::vector<TJournalRole>& Roles, const QString& Party,
                                const QString& VType, const QString& PartyVType) {
  TVODTable& Jnl = FMain.taJnl;
  const QString BillNo = HeaderField(K, "BillNo")->AsString();
  const Variant Date = HeaderField(K, "BillDate")->AsVariant();
  const QString RefNo = HeaderField(K, "RefNo")->AsString();
  const QString Period = HeaderField(K, "ACPERIOD")->AsString();
  const QString Job = HeaderField(K, "JobCode")->AsString();
  const QString Text1 = HeaderField(K, "JNLTXT1")->AsString();
  const QString Text2 = HeaderField(K, "JNLTXT2")->AsString();
  auto Fill = [&](TDataSet& Row) {
    SetStr(Row, "JnlNo", BillNo);
    F(Row, "JnlDate")->SetAsVariant(Date);
    SetStr(Row, "BillNo", BillNo);
    SetStr(Row, "RefNo", RefNo);
    SetStr(Row, "MCode", Party);
    SetStr(Row, "ACPeriod", Period);
    SetStr(Row, "Remark1", Text1);
    SetStr(Row, "Remark2", Text2);
    SetStr(Row, "JobCode", Job);
    const bool PartyLine = !PartyVType.isEmpty() && Num(Row, "ItemNo") == 1;
    SetStr(Row, "VType", PartyLine ? PartyVType : VType);
    SetStr(Row, "Source", VType);
    SetBool(Row, "Checked", false);
    SetStr(Row, "STATUS", QStringLiteral("P"));
  };
  // The document's rows, found in one walk rather than searched for per
  // role.
  std::map<int, TBookmark> Rows;
  {
    TControlsDisabler Quiet(Jnl);
    const TField* ItemNo = Jnl.FieldByName(QStringLiteral("ItemNo"));
    for (Jnl.First(); !Jnl.Eof(); Jnl.Next()) Rows.emplace(static_cast<int>(ItemNo->AsFloat()), Jnl.GetBookmark());
  }
  auto Find = [&Rows](TDataSet& J, int ItemNo) {
    const auto It = Rows.find(ItemNo);
    if (It == Rows.end()) return false;
    if (J.BookmarkValid(It->second)) {
      J.GotoBookmark(It->second);
      if (Num(J, "ItemNo") == ItemNo) return true;
    }
    return J.Locate(QStringLiteral("ItemNo"), Variant(static_cast<double>(ItemNo)), {});
  };
  // The rows' balance moves are written together: each account of the
  // chart moves once per period by what reached it, and the up-level chain
  // of an account several roles share is walked once.
  TBalanceBatch Balances(FMain);
  for (const TJournalRole& Role : Roles) WriteJournalRole(Jnl, Role, Fill, Find);
  Balances.Apply();
  Jnl.FlushBuffers();
}

void TdmVNT::PostStockRows(TTradeKind K,
                           const std::function<void(const TPostingRow& Row, const TPostingRow& Line)>& Fill,
                           bool LastPrices) {
  // The last prices take the lines' values as the walk reads them.
  std::vector<TLinePrice> LinePrices;
  std::vector<TLinePrice>* const Prices = LastPrices ? &LinePrices : nullptr;
  TVODTable& Jnl = FMain.taStockJnl;
  TVODTable& Lines = FKinds[K].Lines;
  Jnl.Refresh();
  for (TVODTable* T : {&FMain.taPoItem, &FMain.taStock})
    if (T->Active()) T->Refresh();
  std::exception_ptr Error;
  // The walk reads the lines without leaving the line they stand on: in
  // browse there is nothing to go back to, and going back only read that
  // line and its looked-up fields again. A line in edit or insert is still
  // gone back to, which posts it, as before.
  TBookmark Mark;
  const bool Marked = !Lines.IsEmpty() && Lines.State() != dsBrowse;
  if (Marked) Mark = Lines.GetBookmark();
  Lines.DisableControls();
  // The items the rows move are read once and written once for the save.
  TStockItemBatch Items(FMain);
  try {
    // Every stock line's row is worked out first, in one walk of the
    // lines: the rows of lines that went or lost their item go before any
    // row is written, and the rows of the lines left are then written from
    // what the walk held. Every write is held: a kept row's are compared
    // with what it stores.
    struct TStockLine {
      double ItemNo;
      QString StockCode;
      TPostingRow::TWrites Writes;
      // On the first line of its number: the row the clean-up pass kept
      // for that number, if any.
      std::optional<TKeptRow> Kept;
    };
    std::vector<TStockLine> Stocked;
    const TPostingRow Row(Jnl), Line(Lines);
    {
      // The lines are read where they stand; no row takes an item's
      // looked-up values.
      TLookupsOff Quiet(Lines);
      // The header's values every row takes, read at the first stock line.
      bool HeaderRead = false;
      QString CurCode, RefNo, Status;
      double CurRate = 0;
      // The last line's bill number and unit, which the next line mostly
      // repeats.
      QString BillNo, Unit;
      Variant BillDate;
      // The rows take the lines' stored values; only an adjustment's net
      // amount is worked out on its lines, so only then are the lines'
      // calculated fields worked out for each.
      const TField* Net = Lines.FindField(QStringLiteral("NetItemAmt"));
      const bool Calculate = Net != nullptr && Net->FieldKind() != fkData;
      try {
        Lines.VisitRecords(
            {}, true,
            [&] {
              const QString StockCode = Str(Line, "StockCode");
              if (StockCode.isEmpty()) return true;
              if (!HeaderRead) {
                CurCode = HeaderField(K, "CurCode")->AsString();
                CurRate = HeaderField(K, "CurRate")->AsFloat();
                RefNo = HeaderField(K, "RefNo")->AsString();
                BillDate = HeaderField(K, "BillDate")->AsVariant();
                Status = HeaderField(K, "Status")->AsString();
                HeaderRead = true;
              }
              const double ItemNo = Num(Line, "ItemNo");
              const double Qty = Num(Line, "Qty"), UnitPrice = Num(Line, "UnitPrice"),
                           ForUnitPrice = Num(Line, "ForUnitPrice");
              if (Prices != nullptr)
                Prices->push_back({StockCode, UnitPrice, ForUnitPrice, Num(Line, "ItemDisc"), Qty});
              // A kept row stores SItemNo 0 already: the write compares
              // equal and, on a row rewritten, leaves it as it is.
              Row.Hold();
              SetNum(Row, "SItemNo", 0);
              SetNum(Row, "ItemNo", ItemNo);
              BillNo = FieldTextAsBefore(Line.Field("BillNo"), BillNo);
              SetStr(Row, "BillNo", BillNo);
              SetStr(Row, "CurCode", CurCode);
              SetNum(Row, "CurRate", CurRate);
              SetStr(Row, "RefNo", RefNo);
              SetVar(Row, "JnlDate", BillDate);
              SetStr(Row, "StockCode", StockCode);
              SetNum(Row, "Qty", Qty);
              Unit = FieldTextAsBefore(Line.Field("Unit"), Unit);
              SetStr(Row, "Unit", Unit);
              SetStr(Row, "Status", Status);
              SetNum(Row, "UnitPrice", UnitPrice);
              SetNum(Row, "ForUnitPrice", ForUnitPrice);
              SetNum(Row, "ForCostPrice", 0);
              Fill(Row, Line);
              Stocked.push_back({ItemNo, StockCode, Row.TakeHeld(), std::nullopt});
              Row.Release();
              return true;
            },
            Calculate);
      } catch (...) {
        Row.Release();
        throw;
      }
    }
    // The stock lines by line number, the first of a number (in the walk's
    // order) first, and how many lines name each item: only rows already
    // there are compared with them. Kept in a sorted list and a hash map
    // made once, where ordered maps made a node of each line and compared
    // codes at each level.
    std::unordered_map<QString, int> LinesPerItem;
    std::vector<TStockLine*> ByNumber;
    if (!Jnl.IsEmpty()) {
      LinesPerItem.reserve(Stocked.size());
      ByNumber.reserve(Stocked.size());
      for (TStockLine& L : Stocked) {
        ++LinesPerItem[L.StockCode];
        ByNumber.push_back(&L);
      }
      std::stable_sort(ByNumber.begin(), ByNumber.end(),
                       [](const TStockLine* A, const TStockLine* B) { return A->ItemNo < B->ItemNo; });
    }
    // The first stock line of a line number, none when no line has it.
    auto LineOf = [&ByNumber](double ItemNo) -> TStockLine* {
      const auto It = std::lower_bound(ByNumber.begin(), ByNumber.end(), ItemNo,
                                       [](const TStockLine* L, double N) { return L->ItemNo < N; });
      return It != ByNumber.end() && !(ItemNo < (*It)->ItemNo) ? *It : nullptr;
    };
    // The rows kept, on the first line of their number, found again
    // without a search per line, and whether each stands as its line would
    // write it, compared where the pass stands on it: a row that stays as
    // it is is not gone back to.
    const bool OwnNumbers =
        std::adjacent_find(ByNumber.begin(), ByNumber.end(), [](const TStockLine* A, const TStockLine* B) {
          return !(A->ItemNo < B->ItemNo);
        }) == ByNumber.end();
    const TStockRowFields Fields(Row);
    Jnl.DisableControls();
    try {
      for (Jnl.First(); !Jnl.Eof();) {
        const double ItemNo = FieldFloat(Fields.ItemNo);
        TStockLine* const Line = LineOf(ItemNo);
        if (Line == nullptr) {
          Jnl.Delete();
          continue;
        }
        if (FieldFloat(Fields.SItemNo) == 0 && !Line->Kept) {
          TStockLine& L = *Line;
          Row.HoldAgain(std::move(L.Writes));
          bool Stands = false;
          try {
            Stands = Row.Unchanged() && RepostChangesNothing(Items, Fields, LinesPerItem);
          } catch (...) {
            Row.Release();
            throw;
          }
          L.Writes = Row.TakeHeld();
          Row.Release();
          // A row that stands is gone back to only for a second line of
          // its line number: where every line's number is its own, it
          // needs no bookmark.
          L.Kept = TKeptRow{Stands && OwnNumbers ? TBookmark() : Jnl.GetBookmark(), Stands};
        }
        Jnl.Next();
      }
    } catch (...) {
      Jnl.EnableControls();
      throw;
    }
    Jnl.EnableControls();
    // The line number of the row appended last, while the journal stands
    // on it.
    bool Appended = false;
    double AppendedItemNo = 0;
    // Every new row takes all the fields the journal's new-record event
    // would set.
    TStockRowsWrittenWhole Whole(FMain);
    for (TStockLine& L : Stocked) {
      const double ItemNo = L.ItemNo;
      // A kept row goes into edit only when one of its writes changes it.
      // A new row's are written on the row appended, which starts as a
      // copy of the row appended just before when that row took writes to
      // the same fields (the table stands on it after its post), and then
      // takes only those that differ.
      TStockLine* const First = LineOf(ItemNo);
      const TKeptRow* const KeptRow = First != nullptr && First->Kept ? &*First->Kept : nullptr;
      const bool Again = KeptRow != nullptr;
      // Only the line the row was compared with may leave it standing.
      if (Again && KeptRow->Stands && First == &L) continue;
      Row.HoldAgain(std::move(L.Writes));
      try {
        if (Again) {
          // The journal moves off the row appended last.
          Row.ForgetLast();
          Appended = false;
        }
        if (Again && FindKeptRow(Jnl, Fields, *KeptRow, ItemNo)) {
          Jnl.Edit();
          Row.WriteHeld();
        } else {
          bool Copied = Appended && Row.LikeLast();
          Jnl.SetCopyOnAppend(Copied);
          Jnl.Append();
          Jnl.SetCopyOnAppend(false);
          // Only a copy of the row appended last will do.
          if (Copied && (FieldFloat(Fields.ItemNo) != AppendedItemNo || FieldFloat(Fields.SItemNo) != 0)) {
            Jnl.Cancel();
            Jnl.Append();
            Copied = false;
          }
          Row.WriteHeldOver(Copied);
        }
        Appended = false;
        Jnl.Post();
        if (!Again) {
          Appended = true;
          AppendedItemNo = ItemNo;
        }
      } catch (...) {
        Jnl.SetCopyOnAppend(false);
        Row.Release();
        Row.ForgetLast();
        Appended = false;
        if (Editing(Jnl)) Jnl.Cancel();
        throw;
      }
    }
    Items.Write();
  } catch (...) {
    Error = std::current_exception();
  }
  try {
    if (Marked && Lines.BookmarkValid(Mark)) Lines.GotoBookmark(Mark);
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
  Lines.EnableControls();
  if (Error) std::rethrow_exception(Error);
  // The party's last prices, with the same date rule as the orders'.
  if (LastPrices) SaveLastPrice(K, LinePrices);
}

void TdmVNT::PostOpenBill(TTradeKind K, const TOpenBillKind& Kind) {
  const int Sign = Kind.Sign;
  const QString VType = QString::fromLatin1(Kind.VType);
  TVODTable& Bills = FMain.taUnpayInv;
  if (!Bills.Active()) Bills.Open();
  Bills.Refresh();
  const QString BillNo = HeaderField(K, "BillNo")->AsString();
  auto Find = [&](const QString& No) {
    return Bills.Locate(QStringLiteral("BillNo"), Variant(No.toStdU16String()), {});
  };
  // A renumbered bill keeps what was paid on it: the payments stay with
  // the bill, not with its old number.
  double Paid = 0, ForPaid = 0;
  bool Moved = false;
  if (!TempBillNo.isEmpty() && TempBillNo != BillNo && Find(TempBillNo)) {
    Paid = Num(Bills, "Paid");
    ForPaid = Num(Bills, "ForPaid");
    Moved = true;
    Bills.Delete();
  }
  if (Find(BillNo)) {
    // Only the document's own bill is posted over; the open bill of another
    // document under the same number (a sales bill beside a purchase bill)
    // would lose its party and amounts. The save fails whole instead.
    const QString Owner = F(Bills, "SqNo")->AsString(), Source = F(Bills, "Source")->AsString();
    if ((!Source.isEmpty() && Source != VType) || (!Owner.isEmpty() && Owner != HeaderField(K, "SqNo")->AsString()))
      throw Exception(FTexts.Format(QStringLiteral("BillNoTaken"), {BillNo}).toStdU16String());
    Bills.Edit();
  } else {
    Bills.Append();
    SetStr(Bills, "BillNo", BillNo);
  }
  try {
    if (!Moved) {
      Paid = Num(Bills, "Paid");
      ForPaid = Num(Bills, "ForPaid");
    }
    const double Deposit = HeaderField(K, "Deposit")->AsFloat();
    const double ForDeposit = HeaderField(K, "ForDeposit")->AsFloat();
    F(Bills, "BillDate")->SetAsVariant(HeaderField(K, "BillDate")->AsVariant());
    F(Bills, "DueDate")->SetAsVariant(HeaderField(K, "DueDate")->AsVariant());
    SetStr(Bills, "RefNo", HeaderField(K, "RefNo")->AsString());
    F(Bills, "SqNo")->SetAsVariant(HeaderField(K, "SqNo")->AsVariant());
    SetStr(Bills, "MCode", HeaderField(K, "MCode")->AsString());
    SetStr(Bills, "CurCode", HeaderField(K, "CurCode")->AsString());
    SetNum(Bills, "CurRate", HeaderField(K, "CurRate")->AsFloat());
    SetNum(Bills, "ItemTotal", Sign * HeaderField(K, "AmtAfterDisc")->AsFloat());
    SetNum(Bills, "ForItemTotal", Sign * HeaderField(K, "ForAmtAfterDisc")->AsFloat());
    SetNum(Bills, "OPaid", Sign * Deposit);
    SetNum(Bills, "ForOPaid", Sign * ForDeposit);
    SetNum(Bills, "Paid", Paid + Sign * (Deposit - OldDeposit));
    SetNum(Bills, "ForPaid", ForPaid + Sign * (ForDeposit - OldForDeposit));
    SetStr(Bills, "Salesman", HeaderField(K, Kind.StaffField)->AsString());
    if (Kind.Commission) {
      SetNum(Bills, "SalesComRate", HeaderField(K, "SalesComRate")->AsFloat());
      SetNum(Bills, "SalesComAmt", Sign * HeaderField(K, "SalesComAmt")->AsFloat());
      SetNum(Bills, "ForSalesComAmt", Sign * HeaderField(K, "ForSalesComAmt")->AsFloat());
    }
    SetStr(Bills, "VType", VType);
    SetStr(Bills, "Source", VType);
    F(Bills, "Signal")->SetAsInteger(Kind.Signal);
    F(Bills, "ModifiedDate")->SetAsDateTime(Now());
    Bills.Post();
  } catch (...) {
    if (Editing(Bills)) Bills.Cancel();
    throw;
  }
}

void TdmVNT::PostJnl(TTradeKind K) {
  switch (K) {
    case tkVi: PostViJnl(); break;
    case tkVr: PostVrJnl(); break;
    case tkSi: PostSiJnl(); break;
    case tkSr: PostSrJnl(); break;
    case tkSa: PostSaJnl(); break;
    default: break;
  }
}

void TdmVNT::PostStockJnl(TTradeKind K) {
  switch (K) {
    case tkVi: PostViStockJnl(); break;
    case tkVr: PostVrStockJnl(); break;
    case tkSi: PostSiStockJnl(); break;
    case tkSr: PostSrStockJnl(); break;
    case tkSa: PostSaStockJnl(); break;
    default: break;
  }
}

void TdmVNT::PostInvUnpay(TTradeKind K) {
  switch (K) {
    case tkVi: PostViInvUnpay(); break;
    case tkVr: PostVrInvUnpay(); break;
    case tkSi: PostSiInvUnpay(); break;
    case tkSr: PostSrInvUnpay(); break;
    default: break;
  }
}

TdmVNT::TTradeRoutines TdmVNT::RealRoutines() {
  TTradeRoutines R;
  R.PostJnl = [this](TTradeKind K) { PostJnl(K); };
  R.PostStockJnl = [this](TTradeKind K) { PostStockJnl(K); };
  R.PostInvUnpay = [this](TTradeKind K) { PostInvUnpay(K); };
  R.SaveLastPrice = [this](TTradeKind K) { SaveLastPrice(K); };
  R.UpdateItemTotal = [this](TTradeKind K) { UpdateItemTotal(K); };
  R.UpdateLastPrice = [this](TTradeKind K) { UpdateLastPrice(K); };
  return R;
}
