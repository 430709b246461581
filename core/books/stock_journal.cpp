// The stock journal's events: every movement keeps its item's quantities,
// average and last purchase price and the order lines it fills.

#include "core/books/stock_journal.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/posting_support.h"
#include "core/base/shared_routines.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

// ---- The arithmetic ---------------------------------------------------------

double StockJnlUnitCost(bool PricesIncludeTax, double CostPrice, double UnitPrice, double ItemDiscRate, bool Rounded) {
  if (PricesIncludeTax) return CostPrice;
  const double Net = UnitPrice * (1 - ItemDiscRate / 100);
  return Rounded ? RoundTo(6, Net) : Net;
}

double AverageWithRow(double Average, double OnHand, double Qty, double UnitCost, bool MovedFromOtherItem) {
  const double Total = Qty + OnHand;
  const bool Weighted = OnHand > 0 && (MovedFromOtherItem ? Total != 0 : Total > 0);
  if (!Weighted) return UnitCost;
  return RoundTo(6, (Average * OnHand + Qty * UnitCost) / Total);
}

double AverageWithoutRow(double Average, double OnHand, double Qty, double UnitCost) {
  const double Rest = OnHand - Qty;
  if (Rest == 0) return Average;
  return RoundTo(6, (Average * OnHand - Qty * UnitCost) / Rest);
}

std::optional<double> AverageAfterEdit(double Average, double OnHand, double Qty, double UnitCost, double OldQty,
                                       double OldUnitCost, bool SamePrice) {
  if (Qty == OldQty && SamePrice) return std::nullopt;
  if (OnHand <= 0) return UnitCost;
  const double Rest = OnHand - OldQty;
  // The average of what the item holds without the old row, unrounded: it
  // only weighs the rest against the row as it is now.
  const double Without = Rest == 0 ? 0 : (Average * OnHand - OldQty * OldUnitCost) / Rest;
  const double Total = Qty + Rest;
  if (Total == 0) return std::nullopt;
  return RoundTo(6, (Qty * UnitCost + Rest * Without) / Total);
}

bool FillsSalesOrderLine(const QString& Reason) { return Reason == u"SI" || Reason == u"SR"; }

bool FillsOrderLine(const QString& Reason) { return FillsSalesOrderLine(Reason) || Reason == u"VI" || Reason == u"VR"; }

TOrderEffect OrderEffectOf(const QString& Reason, double Qty) {
  TOrderEffect E;
  if (!FillsOrderLine(Reason)) return E;
  const bool Ships = Reason == u"SI" || Reason == u"VI";
  const double Moved = Ships ? Qty : -Qty;
  E.Shiped = Moved;
  if (FillsSalesOrderLine(Reason))
    E.SoQty = Moved;
  else
    E.PoQty = Moved;
  return E;
}

namespace {

TField* FieldOf(const TDataSet* D, const char* Name) { return KeptField(*D, Name); }

QString Text(const TDataSet* D, const char* Name) { return FieldOf(D, Name)->AsString(); }
double Number(const TDataSet* D, const char* Name) { return FieldOf(D, Name)->AsFloat(); }
void SetNumber(TDataSet* D, const char* Name, double Value) { FieldOf(D, Name)->SetAsFloat(Value); }

bool PricesIncludeTax() { return CompanyTaxType == u"C"; }

// The row's unit cost as the average purchase price takes it; only the
// fields that cost is made of are read.
double UnitCostOf(const TDataSet* D, bool Rounded = true) {
  if (PricesIncludeTax()) return StockJnlUnitCost(true, Number(D, "CostPrice"), 0, 0, Rounded);
  return StockJnlUnitCost(false, 0, Number(D, "UnitPrice"), Number(D, "ItemDiscRate"), Rounded);
}

// The company's currency: CURCODE of the company record.
QString CompanyCurrencyOf(Tdm& Dm) {
  if (Dm.taCompany.Active() && !Dm.taCompany.IsEmpty()) return Text(&Dm.taCompany, "CURCODE");
  TVODQuery Company;
  Company.SetSessionName(Dm.dbKRV.SessionName());
  Company.SetDatabaseName(Dm.dbKRV.DatabaseName());
  Company.SetSQLText(QStringLiteral("SELECT CURCODE FROM Company"));
  Company.Open();
  const QString Code = Company.IsEmpty() ? QString() : Text(&Company, "CURCODE");
  Company.Close();
  return Code;
}

}  // namespace

// ---- The items a save moves ---------------------------------------------

namespace {
// The batch open now, if any; everything runs on the user-interface thread.
thread_local TStockItemBatch* OpenBatch = nullptr;
}  // namespace

TStockItemBatch::TStockItemBatch(Tdm& Dm)
    : FDm(Dm), FOuter(OpenBatch != nullptr && &OpenBatch->FDm == &Dm ? OpenBatch : nullptr) {
  if (FOuter == nullptr) {
    FBefore = OpenBatch;
    OpenBatch = this;
  }
}

TStockItemBatch::~TStockItemBatch() {
  if (FOuter == nullptr) OpenBatch = FBefore;
}

TStockItemBatch::TEntry* TStockItemBatch::Entry(const QString& Code) {
  if (Code.isEmpty()) return nullptr;
  // A row's events name its item several times running.
  if (FLast != nullptr && FLastCode == Code) return FLast;
  // One look-up serves the search and, for an item not named yet, the
  // insert; the entries stay where they are as others come.
  TEntry& Found = FItems.try_emplace(Code).first->second;
  FLastCode = Code;
  return FLast = &Found;
}

void TStockItemBatch::ReadFresh() {
  TVODTable& Stock = FDm.taStockSearch;
  // Read afresh once per batch: statements may have moved items since the
  // table last looked, but within the batch only its own writes do.
  if (FRead) return;
  if (!Stock.Active())
    Stock.Open();
  else
    Stock.Refresh();
  if (Stock.IndexFieldNames() != u"StockCode") Stock.SetIndexFieldNames(QStringLiteral("StockCode"));
  FRead = true;
}

void TStockItemBatch::Read(const QString& Code, TEntry& Entry) {
  TVODTable& Stock = FDm.taStockSearch;
  ReadFresh();
  TItem& Item = Entry.Item;
  Item.Read = true;
  Item.Found = Stock.FindKey({Variant(Code.toStdU16String())});
  if (Item.Found) {
    Item.Service = Text(&Stock, "STOCKTYPE") == u"S";
    Item.StoredLastPrice = Number(&Stock, "SPURPRICE");
  }
}

TStockItemBatch::TItem* TStockItemBatch::Find(const QString& Code) {
  if (FOuter != nullptr) return FOuter->Find(Code);
  TEntry* E = Entry(Code);
  if (E == nullptr) return nullptr;
  if (!E->Item.Read) Read(Code, *E);
  return &E->Item;
}

TStockItemBatch::TItem* TStockItemBatch::Carried(const QString& Code) {
  TItem* Item = Find(Code);
  return Item != nullptr && Item->Found && !Item->Service ? Item : nullptr;
}

void TStockItemBatch::AddRow(const QString& Code, double Qty, double UnitCost, bool MovedFromOtherItem) {
  if (FOuter != nullptr) return FOuter->AddRow(Code, Qty, UnitCost, MovedFromOtherItem);
  TStep Step;
  Step.Kind = TStep::skAddRow;
  Step.Qty = Qty;
  Step.UnitCost = UnitCost;
  Step.Flag = MovedFromOtherItem;
  if (TEntry* E = Entry(Code)) E->Steps.push_back(Step);
}

void TStockItemBatch::TakeRow(const QString& Code, double Qty, double UnitCost) {
  if (FOuter != nullptr) return FOuter->TakeRow(Code, Qty, UnitCost);
  TStep Step;
  Step.Kind = TStep::skTakeRow;
  Step.Qty = Qty;
  Step.UnitCost = UnitCost;
  if (TEntry* E = Entry(Code)) E->Steps.push_back(Step);
}

void TStockItemBatch::EditRow(const QString& Code, double Qty, double UnitCost, double OldQty, double OldUnitCost,
                              bool SamePrice) {
  if (FOuter != nullptr) return FOuter->EditRow(Code, Qty, UnitCost, OldQty, OldUnitCost, SamePrice);
  TStep Step;
  Step.Kind = TStep::skEditRow;
  Step.Qty = Qty;
  Step.UnitCost = UnitCost;
  Step.OldQty = OldQty;
  Step.OldUnitCost = OldUnitCost;
  Step.Flag = SamePrice;
  if (TEntry* E = Entry(Code)) E->Steps.push_back(Step);
}

void TStockItemBatch::Move(const QString& Code, double OnHandQty, double PoQty, double SoQty, QChar Options) {
  if (FOuter != nullptr) return FOuter->Move(Code, OnHandQty, PoQty, SoQty, Options);
  TEntry* E = Entry(Code);
  if (E == nullptr || (E->Item.Read && !E->Item.Found)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecordFound"), mtError, {mbOK}, {Code});
    return;
  }
  if (E->Item.Read && E->Item.Service) return;
  // Kept even when it moves nothing: an item not read yet is reported at
  // the write once for each move asked of it, as a read now would.
  const double Sign = Options == u'+' ? 1 : -1;
  TStep Step;
  Step.Moves = {OnHandQty != 0 ? Sign * OnHandQty : 0, PoQty != 0 ? -(Sign * PoQty) : 0,
                SoQty != 0 ? -(Sign * SoQty) : 0};
  E->Steps.push_back(Step);
}

TField* TStockItemBatch::TItemFields::Of(TWhich Which) {
  static constexpr const char* kNames[Count] = {"OnHandQty",     "POQTY",     "SOQTY",
                                                "AVAGEPURPRICE", "SPURPRICE", "STOCKTYPE"};
  TField*& Found = FFound[Which];
  if (Found == nullptr) Found = FieldOf(&FStock, kNames[Which]);
  return Found;
}

void TStockItemBatch::WriteItem(const std::vector<TStep>& Steps, TItemFields& Fields) {
  TVODTable& Stock = FDm.taStockSearch;
  Stock.Edit();
  try {
    // Only what a step reaches is read: a purchase moves the quantity on
    // hand and leaves both order quantities alone, and only a row of cost
    // reads the average.
    bool Reached[3] = {false, false, false};
    bool Costs = false;
    for (const TStep& S : Steps) {
      if (S.Kind != TStep::skMove) Costs = true;
      for (size_t F = 0; F < 3; ++F)
        if (S.Moves[F] != 0) Reached[F] = true;
    }
    double Values[3] = {0, 0, 0};
    for (size_t F = 0; F < 3; ++F)
      if (Reached[F] || (F == 0 && Costs)) Values[F] = Fields.Of(TItemFields::Quantity(F))->AsFloat();
    double Average = Costs ? Fields.Of(TItemFields::Average)->AsFloat() : 0;
    bool AverageSet = false;
    std::optional<double> LastPrice;
    // In the order the rows came: each row's cost weighs what the rows
    // before it left on hand, and the moves are added in turn, as a write
    // per row would add them.
    for (const TStep& S : Steps) {
      const double OnHand = Values[0];
      switch (S.Kind) {
        case TStep::skMove:
          for (size_t F = 0; F < 3; ++F)
            if (S.Moves[F] != 0) Values[F] = Values[F] + S.Moves[F];
          break;
        case TStep::skAddRow:
          Average = AverageWithRow(Average, OnHand, S.Qty, S.UnitCost, S.Flag);
          AverageSet = true;
          LastPrice = S.UnitCost;
          break;
        case TStep::skTakeRow:
          if (OnHand - S.Qty != 0) {
            Average = AverageWithoutRow(Average, OnHand, S.Qty, S.UnitCost);
            AverageSet = true;
          }
          break;
        case TStep::skEditRow:
          Average =
              AverageAfterEdit(Average, OnHand, S.Qty, S.UnitCost, S.OldQty, S.OldUnitCost, S.Flag).value_or(Average);
          AverageSet = true;
          LastPrice = S.UnitCost;
          break;
      }
    }
    if (AverageSet) Fields.Of(TItemFields::Average)->SetAsFloat(Average);
    if (LastPrice) Fields.Of(TItemFields::LastPrice)->SetAsFloat(*LastPrice);
    for (size_t F = 0; F < 3; ++F)
      if (Reached[F]) Fields.Of(TItemFields::Quantity(F))->SetAsFloat(Values[F]);
    Stock.Post();
  } catch (...) {
    if (Stock.State() == dsEdit) Stock.Cancel();
    throw;
  }
}

void TStockItemBatch::Write() {
  if (FOuter != nullptr) return;
  TVODTable& Stock = FDm.taStockSearch;
  const auto Missing = [this](const QString& Code, const std::vector<TStep>& Steps) {
    for (const TStep& S : Steps)
      if (S.Kind == TStep::skMove) FDm.Texts().MessageDlg(QStringLiteral("NoRecordFound"), mtError, {mbOK}, {Code});
  };
  TItemFields Fields(Stock);
  // In code order, as the codes compare.
  std::vector<std::pair<const QString, TEntry>*> Order;
  Order.reserve(FItems.size());
  for (auto& Item : FItems)
    if (!Item.second.Steps.empty()) Order.push_back(&Item);
  std::sort(Order.begin(), Order.end(), [](const auto* A, const auto* B) { return A->first < B->first; });
  for (auto* Item : Order) {
    const QString& Code = Item->first;
    TEntry& E = Item->second;
    const bool Changes = std::any_of(E.Steps.begin(), E.Steps.end(), [](const TStep& S) {
      return S.Kind != TStep::skMove || S.Moves[0] != 0 || S.Moves[1] != 0 || S.Moves[2] != 0;
    });
    // An item read already is written only when it is there, carries
    // stock and something changes it (its missing moves were reported as
    // they came).
    if (E.Item.Read && (!E.Item.Found || E.Item.Service || !Changes)) continue;
    // Found by its key here, in code order, and not as each row's event
    // names the item: two tills or users saving the same items in another
    // order then take the items' row locks in one order and cannot hold
    // one each while waiting for the other's.
    ReadFresh();
    if (!Stock.FindKey({Variant(Code.toStdU16String())})) {
      if (!E.Item.Read) Missing(Code, E.Steps);
      continue;
    }
    if (!E.Item.Read && Fields.Of(TItemFields::StockType)->AsString() == u"S") continue;
    if (!Changes) continue;
    WriteItem(E.Steps, Fields);
    // Written: nothing of it is left to write.
    E.Steps.clear();
  }
  FItems.clear();
  FLast = nullptr;
  FRead = false;
}

// ---- The events -------------------------------------------------------------

namespace {

// Ships (or takes back) Moved units on an order line of the row's kind and
// keeps the line's and its order's completion. A line that is not there is
// left alone.
void MoveOrderLine(Tdm& Dm, const QString& Reason, const QString& OrderNo, double OItemNo, double Qty) {
  if (OrderNo.isEmpty() || !FillsOrderLine(Reason)) return;
  const bool Sales = FillsSalesOrderLine(Reason);
  TVODTable& Line = Sales ? Dm.taSoItem : Dm.taPoItem;
  if (!Line.Active())
    Line.Open();
  else
    Line.Refresh();
  if (!Line.FindKey({Variant(OrderNo.toStdU16String()), Variant(OItemNo)})) return;
  const TOrderEffect Effect = OrderEffectOf(Reason, Qty);
  Line.Edit();
  const double Shiped = Number(&Line, "ShipedQty") + Effect.Shiped;
  SetNumber(&Line, "ShipedQty", Shiped);
  const bool Completed = Shiped >= Number(&Line, "Qty");
  FieldOf(&Line, "Completed")->SetAsBoolean(Completed);
  if (!Completed) {
    // The order number is the user's text: a parameter, never spliced.
    Dm.quSearch.Close();
    Dm.quSearch.SetSQLText(
        Sales ? QStringLiteral("Update So set Completed=False where Completed=True and BillNo=:BillNo")
              : QStringLiteral("Update Po set Completed=False where Completed=True and BillNo=:BillNo"));
    Dm.quSearch.ParamByName(QStringLiteral("BillNo"))->SetAsString(OrderNo);
    Dm.quSearch.ExecSQL();
  }
  Line.Post();
}

}  // namespace

namespace {
// The module whose stock rows are written whole now, if any.
thread_local const Tdm* WrittenWhole = nullptr;
}  // namespace

TStockRowsWrittenWhole::TStockRowsWrittenWhole(Tdm& Dm) : FBefore(WrittenWhole) { WrittenWhole = &Dm; }
TStockRowsWrittenWhole::~TStockRowsWrittenWhole() { WrittenWhole = FBefore; }
bool TStockRowsWrittenWhole::For(const Tdm& Dm) { return WrittenWhole == &Dm; }

void Tdm::taStockJnlNewRecord(TDataSet* D) {
  if (TStockRowsWrittenWhole::For(*this)) {
    taStockJnlAfterCancel(D);
    return;
  }
  for (const char* Field :
       {"ItemNo", "SItemNo", "OItemNo", "CostPrice", "ForCostPrice", "UnitPrice", "ForUnitPrice", "Qty", "ShipedQty",
        "NetItemAmt", "ItemDiscRate", "ItemDiscAmt", "ForItemDiscAmt", "TotalDiscRate1", "TotalDiscRate2", "NetAmt"})
    SetNumber(D, Field, 0);
  FieldOf(D, "Signal")->SetAsInteger(1);
  FieldOf(D, "Status")->SetAsString(QStringLiteral("P"));
  FieldOf(D, "JnlDate")->SetAsDateTime(Today());
  FieldOf(D, "CurCode")->SetAsString(CompanyCurrencyOf(*this));
  SetNumber(D, "CurRate", 1);
  taStockJnlAfterCancel(D);
}

void Tdm::taStockJnlBeforeEdit(TDataSet* D) {
  TempJnlQty = Number(D, "Signal") * Number(D, "Qty");
  TempJnlShipedQty = Number(D, "ShipedQty");
  TempJnlOldUnitPrice = UnitCostOf(D, false);
  PrevJnlStockCode = Text(D, "StockCode");
  PrevJnlLocation = Text(D, "Location");
  PrevOrderNo = Text(D, "OrderNo");
  PrevOItemNo = Number(D, "OItemNo");
}

void Tdm::taStockJnlAfterCancel(TDataSet*) {
  TempJnlQty = 0;
  TempJnlShipedQty = 0;
  TempJnlOldUnitPrice = 0;
  PrevJnlStockCode.clear();
  PrevJnlLocation.clear();
  PrevOrderNo.clear();
  PrevOItemNo = 0;
}

void Tdm::taStockJnlAfterPost(TDataSet* D) {
  const QString Code = Text(D, "StockCode");
  const QString Reason = Text(D, "Reason");
  const QString OrderNo = Text(D, "OrderNo");
  const double OItemNo = Number(D, "OItemNo");
  const double Qty = Number(D, "Qty");
  const double Signal = Number(D, "Signal");
  const double Moved = Signal * Qty;
  // The kind of a row never changes, so the old row's quantity is its
  // signed quantity brought back by the same sign.
  const double OldQty = Signal * TempJnlQty;
  const bool HadCode = !PrevJnlStockCode.isEmpty();
  const bool CodeChanged = HadCode && PrevJnlStockCode != Code;

  struct Clear {
    Tdm& Dm;
    TDataSet* D;
    ~Clear() { Dm.taStockJnlAfterCancel(D); }
  } ClearKept{*this, D};

  // Each item the row touches is read once and written once, its average
  // and its quantities together; inside a save's batch, once for the save.
  TStockItemBatch Batch(*this);

  // 1. Cost, worked out when the batch writes the item.
  if (Reason == u"VI" && !InsertingItemLine && (!Code.isEmpty() || CodeChanged)) {
    const double Cost = UnitCostOf(D);
    if (CodeChanged) Batch.TakeRow(PrevJnlStockCode, TempJnlQty, TempJnlOldUnitPrice);
    if (!HadCode || CodeChanged) {
      Batch.AddRow(Code, Qty, Cost, CodeChanged);
    } else {
      const bool SamePrice = Number(D, "UnitPrice") * (1 - Number(D, "ItemDiscRate") / 100) == TempJnlOldUnitPrice;
      Batch.EditRow(Code, Qty, Cost, TempJnlQty, TempJnlOldUnitPrice, SamePrice);
    }
  }

  // 2. Order lines. A service item fills no order line.
  const bool HasLine = !OrderNo.isEmpty();
  const bool HadLine = !PrevOrderNo.isEmpty();
  const bool FillsLines = FillsOrderLine(Reason);
  auto Carries = [&Batch](const QString& Item) { return Batch.Carried(Item) != nullptr; };
  if (FillsLines && (HasLine || HadLine)) {
    if (HasLine && OrderNo == PrevOrderNo && OItemNo == PrevOItemNo) {
      if (Moved != TempJnlQty && Carries(Code)) MoveOrderLine(*this, Reason, OrderNo, OItemNo, Qty - OldQty);
    } else {
      if (HadLine && Carries(PrevJnlStockCode)) MoveOrderLine(*this, Reason, PrevOrderNo, PrevOItemNo, -OldQty);
      if (HasLine && Carries(Code)) MoveOrderLine(*this, Reason, OrderNo, OItemNo, Qty);
    }
  }

  // 3. Quantities.
  const TOrderEffect Now = HasLine ? OrderEffectOf(Reason, Qty) : TOrderEffect{};
  const TOrderEffect Before = HadLine ? OrderEffectOf(Reason, OldQty) : TOrderEffect{};
  if (CodeChanged || (HadLine && PrevOrderNo != OrderNo)) {
    if (HadCode) Batch.Move(PrevJnlStockCode, TempJnlQty, Before.PoQty, Before.SoQty, u'-');
    if (!Code.isEmpty()) Batch.Move(Code, Moved, Now.PoQty, Now.SoQty, u'+');
  } else if (!Code.isEmpty()) {
    Batch.Move(Code, Moved - TempJnlQty, Now.PoQty - Before.PoQty, Now.SoQty - Before.SoQty, u'+');
  }
  Batch.Write();
}

void Tdm::taStockJnlBeforeDelete(TDataSet* D) {
  if (InsertingItemLine) return;
  const QString Code = Text(D, "StockCode");
  const QString Reason = Text(D, "Reason");
  const QString OrderNo = Text(D, "OrderNo");
  const double Qty = Number(D, "Qty");
  if (Code.isEmpty()) return;
  TStockItemBatch Batch(*this);
  if (Reason == u"VI") Batch.TakeRow(Code, Qty, UnitCostOf(D));
  const bool HasLine = !OrderNo.isEmpty() && FillsOrderLine(Reason);
  if (HasLine && Batch.Carried(Code) != nullptr) MoveOrderLine(*this, Reason, OrderNo, Number(D, "OItemNo"), -Qty);
  const TOrderEffect Effect = HasLine ? OrderEffectOf(Reason, Qty) : TOrderEffect{};
  Batch.Move(Code, Number(D, "Signal") * Qty, Effect.PoQty, Effect.SoQty, u'-');
  Batch.Write();
}

void Tdm::UpdateStockLocBal(const QString& StockCode, const QString&, double OnHandQty, double PoQty, double SoQty,
                            QChar Options) {
  TStockItemBatch Batch(*this);
  Batch.Move(StockCode, OnHandQty, PoQty, SoQty, Options);
  Batch.Write();
}

void Tdm::SetupStockPartyTables() {
  // Bound as the module's own: closed with it, details first, and reached
  // by its error handlers and display formats.
  BindTable(taStockJnl, dbKRV, "StockJnl", "SqNo");
  BindTable(taStockSearch, dbKRV, "Stock", "StockCode");
  BindTable(taSoItem, dbKRV, "SoItem", "BillNo", false);
  BindTable(taPoItem, dbKRV, "PoItem", "BillNo", false);
  BindTable(taUnpayInv, dbKRV, "InvUnpay", "BillNo");
  BindTable(taClient, dbUNO, "Client", "MCode");
  BindTable(taClientSearch, dbKRV, "Client", "MCode");
  BindTable(taOpeningInv, dbKRV, "InvUnpay", "MCode", false);
  dsClient.Name = QStringLiteral("dsClient");
  dsClient.SetDataSet(&taClient);
  taOpeningInv.SetMasterSource(&dsClient);
  taOpeningInv.SetMasterFields(QStringLiteral("MCode"));
  taOpeningInv.SetFilter(QStringLiteral("VType='OB'"));
  taOpeningInv.SetFiltered(true);

  taStockJnl.OnNewRecord = [this](TDataSet* D) { taStockJnlNewRecord(D); };
  taStockJnl.BeforeEdit = [this](TDataSet* D) { taStockJnlBeforeEdit(D); };
  taStockJnl.AfterPost = [this](TDataSet* D) { taStockJnlAfterPost(D); };
  taStockJnl.AfterCancel = [this](TDataSet* D) { taStockJnlAfterCancel(D); };
  taStockJnl.BeforeDelete = [this](TDataSet* D) { taStockJnlBeforeDelete(D); };
  taUnpayInv.OnNewRecord = [this](TDataSet* D) { taUnpayInvNewRecord(D); };
  taUnpayInv.BeforePost = [this](TDataSet* D) { taUnpayInvBeforePost(D); };
  taUnpayInv.BeforeDelete = [this](TDataSet* D) { taUnpayInvBeforeDelete(D); };
  taOpeningInv.OnNewRecord = [this](TDataSet* D) { taOpeningInvNewRecord(D); };
  taOpeningInv.BeforeEdit = [this](TDataSet* D) { taOpeningInvBeforeEdit(D); };
  taOpeningInv.BeforePost = [this](TDataSet* D) { taOpeningInvBeforePost(D); };
  taOpeningInv.BeforeDelete = [this](TDataSet* D) { taOpeningInvBeforeDelete(D); };
  taOpeningInv.OnCalcFields = [this](TDataSet* D) { taOpeningInvCalcFields(D); };
  taOpeningInv.CreateField<TFloatField>(QStringLiteral("Balance"), fkCalculated);
  // The currency field exists once the table is open.
  taOpeningInv.AfterOpen = [this](TDataSet* D) {
    D->FieldByName(QStringLiteral("CurCode"))->OnChange = [this](TField* F) { taOpeningInvCurCodeChange(F); };
  };
}
