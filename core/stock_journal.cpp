// The stock journal's events: every movement keeps its item's quantities,
// average and last purchase price and the order lines it fills.

#include "core/stock_journal.h"

#include "core/app_globals.h"
#include "core/data_module.h"
#include "core/pstatus.h"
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

// ---- The events -------------------------------------------------------------

namespace {

QString Text(const TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsString(); }
double Number(const TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsFloat(); }
void SetNumber(TDataSet* D, const char* Name, double Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value);
}

bool PricesIncludeTax() { return CompanyTaxType == u"C"; }

// The row's unit cost as the average purchase price takes it.
double UnitCostOf(const TDataSet* D, bool Rounded = true) {
  return StockJnlUnitCost(PricesIncludeTax(), Number(D, "CostPrice"), Number(D, "UnitPrice"), Number(D, "ItemDiscRate"),
                          Rounded);
}

// Moves taStockSearch to the item; false when it is not there.
bool FindItem(Tdm& Dm, const QString& Code) {
  TVODTable& Stock = Dm.taStockSearch;
  if (!Stock.Active())
    Stock.Open();
  else
    Stock.Refresh();
  if (Stock.IndexFieldNames() != u"StockCode") Stock.SetIndexFieldNames(QStringLiteral("StockCode"));
  return Stock.FindKey({Variant(Code.toStdU16String())});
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

bool IsService(const TDataSet& Stock) { return Text(&Stock, "STOCKTYPE") == u"S"; }

// The item when it is there and carries stock, else none.
TVODTable* StockItem(Tdm& Dm, const QString& Code) {
  if (Code.isEmpty() || !FindItem(Dm, Code) || IsService(Dm.taStockSearch)) return nullptr;
  return &Dm.taStockSearch;
}

void SetAverage(TVODTable& Stock, double Average, std::optional<double> LastPrice) {
  Stock.Edit();
  SetNumber(&Stock, "AVAGEPURPRICE", Average);
  if (LastPrice) SetNumber(&Stock, "SPURPRICE", *LastPrice);
  Stock.Post();
}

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
  Line.FieldByName(QStringLiteral("Completed"))->SetAsBoolean(Completed);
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

void Tdm::taStockJnlNewRecord(TDataSet* D) {
  for (const char* Field :
       {"ItemNo", "SItemNo", "OItemNo", "CostPrice", "ForCostPrice", "UnitPrice", "ForUnitPrice", "Qty", "ShipedQty",
        "NetItemAmt", "ItemDiscRate", "ItemDiscAmt", "ForItemDiscAmt", "TotalDiscRate1", "TotalDiscRate2", "NetAmt"})
    SetNumber(D, Field, 0);
  D->FieldByName(QStringLiteral("Signal"))->SetAsInteger(1);
  D->FieldByName(QStringLiteral("Status"))->SetAsString(QStringLiteral("P"));
  D->FieldByName(QStringLiteral("JnlDate"))->SetAsDateTime(Today());
  D->FieldByName(QStringLiteral("CurCode"))->SetAsString(CompanyCurrencyOf(*this));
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
  const QString Location = Text(D, "Location");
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

  // 1. Cost.
  if (Reason == u"VI" && !InsertingItemLine && (!Code.isEmpty() || CodeChanged)) {
    const double Cost = UnitCostOf(D);
    if (CodeChanged) {
      if (TVODTable* Old = StockItem(*this, PrevJnlStockCode)) {
        const double OnHand = Number(Old, "OnHandQty");
        if (OnHand - TempJnlQty != 0)
          SetAverage(*Old, AverageWithoutRow(Number(Old, "AVAGEPURPRICE"), OnHand, TempJnlQty, TempJnlOldUnitPrice),
                     std::nullopt);
      }
    }
    if (TVODTable* Item = StockItem(*this, Code)) {
      const double OnHand = Number(Item, "OnHandQty");
      const double Average = Number(Item, "AVAGEPURPRICE");
      if (!HadCode || CodeChanged) {
        SetAverage(*Item, AverageWithRow(Average, OnHand, Qty, Cost, CodeChanged), Cost);
      } else {
        const bool SamePrice = Number(D, "UnitPrice") * (1 - Number(D, "ItemDiscRate") / 100) == TempJnlOldUnitPrice;
        const std::optional<double> Next =
            AverageAfterEdit(Average, OnHand, Qty, Cost, TempJnlQty, TempJnlOldUnitPrice, SamePrice);
        SetAverage(*Item, Next.value_or(Average), Cost);
      }
    }
  }

  // 2. Order lines. A service item fills no order line.
  const bool HasLine = !OrderNo.isEmpty();
  const bool HadLine = !PrevOrderNo.isEmpty();
  const bool FillsLines = FillsOrderLine(Reason);
  auto Carries = [this](const QString& Item) { return StockItem(*this, Item) != nullptr; };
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
    if (HadCode) UpdateStockLocBal(PrevJnlStockCode, PrevJnlLocation, TempJnlQty, Before.PoQty, Before.SoQty, u'-');
    if (!Code.isEmpty()) UpdateStockLocBal(Code, Location, Moved, Now.PoQty, Now.SoQty, u'+');
  } else if (!Code.isEmpty()) {
    UpdateStockLocBal(Code, Location, Moved - TempJnlQty, Now.PoQty - Before.PoQty, Now.SoQty - Before.SoQty, u'+');
  }
}

void Tdm::taStockJnlBeforeDelete(TDataSet* D) {
  if (InsertingItemLine) return;
  const QString Code = Text(D, "StockCode");
  const QString Reason = Text(D, "Reason");
  const QString OrderNo = Text(D, "OrderNo");
  const double Qty = Number(D, "Qty");
  if (Code.isEmpty()) return;
  if (Reason == u"VI") {
    if (TVODTable* Item = StockItem(*this, Code)) {
      const double OnHand = Number(Item, "OnHandQty");
      if (OnHand - Qty != 0)
        SetAverage(*Item, AverageWithoutRow(Number(Item, "AVAGEPURPRICE"), OnHand, Qty, UnitCostOf(D)), std::nullopt);
    }
  }
  const bool HasLine = !OrderNo.isEmpty() && FillsOrderLine(Reason);
  if (HasLine && StockItem(*this, Code) != nullptr) MoveOrderLine(*this, Reason, OrderNo, Number(D, "OItemNo"), -Qty);
  const TOrderEffect Effect = HasLine ? OrderEffectOf(Reason, Qty) : TOrderEffect{};
  UpdateStockLocBal(Code, Text(D, "Location"), Number(D, "Signal") * Qty, Effect.PoQty, Effect.SoQty, u'-');
}

void Tdm::UpdateStockLocBal(const QString& StockCode, const QString&, double OnHandQty, double PoQty, double SoQty,
                            QChar Options) {
  if (!FindItem(*this, StockCode)) {
    Texts().MessageDlg(QStringLiteral("NoRecordFound"), mtError, {mbOK}, {StockCode});
    return;
  }
  TVODTable& Stock = taStockSearch;
  if (IsService(Stock)) return;
  if (OnHandQty == 0 && PoQty == 0 && SoQty == 0) return;
  const double Sign = Options == u'+' ? 1 : -1;
  Stock.Edit();
  if (OnHandQty != 0) SetNumber(&Stock, "OnHandQty", Number(&Stock, "OnHandQty") + Sign * OnHandQty);
  if (PoQty != 0) SetNumber(&Stock, "POQTY", Number(&Stock, "POQTY") - Sign * PoQty);
  if (SoQty != 0) SetNumber(&Stock, "SOQTY", Number(&Stock, "SOQTY") - Sign * SoQty);
  Stock.Post();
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
