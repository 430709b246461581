// The rules of every kind's lines: defaults, numbering, filling from the
// stock item, price look-up, checks before a line is stored, its amounts
// and costs, the copies of return lines, the register of deleted order
// lines, and the header's totals after a line changed. Told once, with the
// differences of the kinds written where they apply.

#include <cmath>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/trade_data_module.h"

namespace {

bool IsOrder(TTradeKind K) { return K == tkSo || K == tkPo; }
bool IsReturn(TTradeKind K) { return K == tkSr || K == tkVr; }
bool HasOrderLink(TTradeKind K) { return K == tkSi || K == tkSr || K == tkVi || K == tkVr; }
// Picks the link columns: PONo and PoItemNo when true, SONo and SoItemNo otherwise. It matters
// only for kinds that HasOrderLink accepts, so tkPo itself is not in it.
bool Purchase(TTradeKind K) { return K == tkVi || K == tkVr; }

// Gives null for a column the table does not have. Num, Put and Text allow for that; code that
// uses the result directly relies on the column being there for the kind at hand.
TField* Field(TDataSet* D, const char* Name) { return D->FindField(QString::fromLatin1(Name)); }

// A missing column, a null and a stored zero all read as 0, so a caller that must tell null from
// zero has to ask the field itself.
double Num(TDataSet* D, const char* Name) {
  const TField* F = Field(D, Name);
  return F == nullptr || F->IsNull() ? 0.0 : F->AsFloat();
}

void Put(TDataSet* D, const char* Name, double V) {
  if (TField* F = Field(D, Name)) F->SetAsFloat(V);
}

QString Text(TDataSet* D, const char* Name) {
  const TField* F = Field(D, Name);
  return F == nullptr ? QString() : F->AsString();
}

// A division by the header's rate: a rate of 0 gives 0, never an infinite
// cost.
double PerRate(double Amount, double Rate) { return Rate == 0 ? 0.0 : Amount / Rate; }

// One list for the lines of all kinds but tkSa. LineNewRecord skips the names a table lacks, so a
// column of a single kind can stand here too.
constexpr const char* kNumericLineFields[] = {
    "NetItemAmt", "Qty",         "UnitPrice",    "ForUnitPrice", "ItemDisc",   "ItemDiscAmt", "ForItemDiscAmt",
    "TaxRate",    "TaxAmt",      "ForTotalCost", "TotalCost",    "ForCostPrice", "CostPrice", "ShipedQty",
    "OpeningQty", "CompletedQty", "SoItemNo",    "PoItemNo",
};

}  // namespace

void TdmVNT::BindLineRules(TTradeKind K) {
  TVODTable& L = FKinds[K].Lines;
  L.OnNewRecord = [this, K](TDataSet* D) { LineNewRecord(K, D); };
  L.BeforeEdit = [this, K](TDataSet* D) { LineBeforeEdit(K, D); };
  L.BeforePost = [this, K](TDataSet* D) { LineBeforePost(K, D); };
  L.AfterPost = [this, K](TDataSet*) { LineAfterPost(K); };
  // Totals are worked out again only for a single delete by the user. During a load, an import or
  // a copy, or while totals are held, the routine would run once for each line.
  L.AfterDelete = [this, K](TDataSet*) {
    if (!FTotalsHeld && !InsertingItemLine && !ImportingData && !CopyingDocument) Run(Routines.UpdateItemTotal, K);
  };
  if (K != tkVi && K != tkVr)
    L.AfterCancel = [this, K](TDataSet*) {
      // The counter only moves up here, so a cancelled line cannot bring back a number below
      // OFItemNo.
      if (K == tkSi && OFItemNo > FItemNo) FItemNo = OFItemNo;
      PrevStockNo.clear();
    };
  if (IsOrder(K)) L.BeforeDelete = [this, K](TDataSet* D) { OrderLineBeforeDelete(K, D); };
  L.OnCalcFields = [this, K](TDataSet* D) { LineCalcFields(K, D); };
  BindLineFieldRules(K);
}

// Field events are bound when the line table's fields exist.
void TdmVNT::BindLineFieldRules(TTradeKind K) {
  TVODTable& L = FKinds[K].Lines;
  if (TField* F = L.FindField(QStringLiteral("StockCode")))
    F->OnChange = [this, K](TField* S) { LineStockCodeChange(K, S); };
  if (K != tkSa) {
    if (TField* F = L.FindField(QStringLiteral("Qty"))) F->OnChange = [this, K](TField* S) { LineQtyChange(K, S); };
    if (TField* F = L.FindField(QStringLiteral("Ename")))
      F->OnChange = [this, K](TField* S) {
        // For tkQuot the header's state decides whether the remark may be changed; for the other
        // kinds it is the line's own.
        const TDataSetState State = (K == tkQuot ? FKinds[K].Header : FKinds[K].Lines).State();
        if (ImportingData || InsertingItemLine || (State != dsEdit && State != dsInsert)) return;
        FMain.GetRemark(S);
      };
  }
}

void TdmVNT::LineNewRecord(TTradeKind K, TDataSet* D) {
  TVODTable& H = FKinds[K].Header;
  D->FieldByName(QStringLiteral("BillNo"))->SetAsString(H.FieldByName(QStringLiteral("BillNo"))->AsString());
  D->FieldByName(QStringLiteral("SqNo"))->SetAsString(H.FieldByName(QStringLiteral("SqNo"))->AsString());
  if (K == tkSa) {
    for (const char* N : {"Qty", "UnitPrice", "ForUnitPrice"}) Put(D, N, 0);
  } else {
    // Only stored fields are set to zero; calculated ones get their values from LineCalcFields.
    for (const char* N : kNumericLineFields)
      if (TField* F = Field(D, N); F != nullptr && F->FieldKind() == fkData) F->SetAsFloat(0);
    if (TField* F = Field(D, "Taxable")) F->SetAsBoolean(false);
    if (IsOrder(K)) Field(D, "Completed")->SetAsBoolean(false);
  }
  // Empty means the line had no item before. LineStockCodeChange then leaves the price alone, and
  // LineBeforePost takes any stock code as a changed one.
  PrevStockNo.clear();
}

void TdmVNT::LineBeforeEdit(TTradeKind K, TDataSet* D) {
  if (InsertingItemLine) return;
  PrevStockNo = Text(D, "StockCode");
  // A line of an existing return as it was before this edit: what it
  // already took back may be taken again.
  KeepLineBeforeEdit(K);
}

// On success the shared stock table stands on the item found, and callers read its price, cost and
// state from there. The current record is tried first, which saves a search when the same item is
// asked for again; a stock code match goes before a bar code match in the search.
bool TdmVNT::FindStockItem(const QString& Code, bool ByBarCode) {
  TVODTable& Stock = FMain.taStock;
  if (!Stock.Active()) Stock.Open();
  if (!Stock.IsEmpty()) {
    if (Stock.FieldByName(QStringLiteral("StockCode"))->AsString() == Code) return true;
    if (ByBarCode && Stock.FieldByName(QStringLiteral("BARCODE"))->AsString() == Code) return true;
  }
  const Variant Key(Code.toStdU16String());
  if (Stock.Locate(QStringLiteral("StockCode"), Key, {})) return true;
  return ByBarCode && Stock.Locate(QStringLiteral("BarCode"), Key, {});
}

// Reads the stock table's current record, so FindStockItem must have succeeded just before. Any
// StockCost other than STD or LPP uses AVAGEPURPRICE.
double TdmVNT::CostByMethod() {
  TVODTable& Stock = FMain.taStock;
  const char* Name = StockCost == QLatin1String("STD")   ? "StandardCost"
                     : StockCost == QLatin1String("LPP") ? "SPURPRICE"
                                                         : "AVAGEPURPRICE";
  return Num(&Stock, Name);
}

void TdmVNT::LineStockCodeChange(TTradeKind K, TField* Sender) {
  if (ImportingData || InsertingItemLine) return;
  const QString Code = Sender->AsString();
  if (Code.isEmpty()) return;
  TDataSet* D = Sender->DataSet();
  // A bar code is accepted here only. By the time LineBeforePost looks the item up it accepts the
  // stock code alone, because the code has replaced the bar code below.
  if (!FindStockItem(Code, true)) {
    FMain.Texts().MessageDlg(QStringLiteral("InvaildStockCode"), mtError, {mbOK});
    Abort();
  }
  TVODTable& Stock = FMain.taStock;
  if (Stock.FieldByName(QStringLiteral("Close"))->AsBoolean()) {
    FMain.Texts().MessageDlg(QStringLiteral("StockNotActive"), mtWarning, {mbOK});
    Abort();
  }
  if (Stock.FieldByName(QStringLiteral("StockCode"))->AsString() != Code) {
    // A scanned bar code: the line takes the item's code, which runs this
    // rule again on the same item.
    Sender->SetAsString(Stock.FieldByName(QStringLiteral("StockCode"))->AsString());
  }
  // These lines take the unit and nothing else: no name, tax, cost or price look-up.
  if (K == tkSa) {
    Field(D, "Unit")->SetAsString(Stock.FieldByName(QStringLiteral("ESMALLUNIT"))->AsString());
    return;
  }
  Field(D, "Ename")->SetAsString(Stock.FieldByName(QStringLiteral("EName"))->AsString());
  Field(D, "Unit")->SetAsString(Stock.FieldByName(QStringLiteral("ESMALLUNIT"))->AsString());
  Field(D, "Taxable")->SetAsBoolean(Stock.FieldByName(QStringLiteral("SalesTax"))->AsBoolean());
  if (K == tkSi || K == tkSr || K == tkDn)
    Put(D, "TaxRate", CompanyTaxType == QLatin1String("C") ? Num(&Stock, "SalesTaxRate") : 0.0);
  // The stock item's cost is divided by the header's rate to get the document currency: a cost of
  // 78 at a rate of 7.8 gives a ForCostPrice of 10, and a rate of 0 gives 0.
  if (K == tkQuot || K == tkSo || K == tkSi || K == tkSr || K == tkDn) {
    const double Cost = CostByMethod();
    Put(D, "CostPrice", Cost);
    Put(D, "ForCostPrice", PerRate(Cost, Num(&FKinds[K].Header, "CurRate")));
  }
  // The price is looked up here only when one item replaces another. On a new line it waits for
  // the quantity, whose change runs the same routine.
  if (!CopyingDocument && !PrevStockNo.isEmpty()) Run(Routines.UpdateLastPrice, K);
}

void TdmVNT::LineQtyChange(TTradeKind K, TField* Sender) {
  TDataSet* D = Sender->DataSet();
  const TDataSetState S = D->State();
  if ((S == dsEdit || S == dsInsert) && !ImportingData && !InsertingItemLine && !CopyingDocument)
    Run(Routines.UpdateLastPrice, K);
  // Stands outside the condition above, so imported and copied order lines get their opening
  // quantity as well.
  if (IsOrder(K)) Put(D, "OpeningQty", Num(D, "Qty"));
}

void TdmVNT::LineCalcFields(TTradeKind K, TDataSet* D) {
  if (TField* LineNo = Field(D, "LineNo")) {
    const TField* ItemNo = Field(D, "ItemNo");
    // Only a line not stored yet is without its number.
    LineNo->SetAsFloat(ItemNo->IsNull() ? FItemNo : ItemNo->AsFloat());
  }
  // Here Amount stays unrounded and only the converted NetItemAmt is rounded, while the other
  // kinds round Amount itself.
  if (K == tkSa) {
    const double Amount = Num(D, "Qty") * Num(D, "ForUnitPrice");
    Put(D, "Amount", Amount);
    Put(D, "NetItemAmt", RoundMoney(Amount * Num(&FKinds[K].Header, "CurRate")));
    return;
  }
  // ItemDisc is a percentage: 3 pieces at 10 with a discount of 10 give 3 off and an Amount of 27.
  // TempDiscountAmount is a member that the next calculated line overwrites, so LineBeforePost
  // works it out again.
  const double Disc = Num(D, "ItemDisc");
  TempDiscountAmount = Disc != 0 ? RoundMoney(Disc * Num(D, "ForUnitPrice") * Num(D, "Qty") / 100) : 0.0;
  Put(D, "Amount", RoundMoney(Num(D, "Qty") * Num(D, "ForUnitPrice") - TempDiscountAmount));
}

// Does not return: Abort raises an exception that stops the post, so callers need no return after
// it. The focus has to move before that.
void TdmVNT::RefuseLine(TTradeKind K, const char* Key, TMsgDlgType Type, bool FocusGrid) {
  FMain.Texts().MessageDlg(QString::fromLatin1(Key), Type, {mbOK});
  if (FocusGrid && EntryFormShowing(K)) FForms[K]->FocusControl(QStringLiteral("wwDBGrid1"), 1);
  Abort();
}

// The order of the steps matters. The checks compare the UnitPrice that the defaults set, and may
// turn a quantity of 0 into 1, so the amounts and costs can only follow them. The early returns
// let lines that are loaded or imported keep the values they came with.
void TdmVNT::LineBeforePost(TTradeKind K, TDataSet* D) {
  TVODTable& H = FKinds[K].Header;
  const double Rate = Num(&H, "CurRate");
  const bool ILI = InsertingItemLine, ID = ImportingData;

  // 1. A line whose item changed since its link was written loses it.
  if (HasOrderLink(K) && !ILI && !CopyingDocument && Text(D, "StockCode") != PrevStockNo) {
    // The old link names an order line of another item. If it stayed, CheckReturnedQty would
    // measure a return against that line, and LineAfterPost would ask for that order's completion
    // to be set.
    Field(D, Purchase(K) ? "PONo" : "SONo")->SetAsString(QString());
    Put(D, Purchase(K) ? "PoItemNo" : "SoItemNo", 0);
  }
  // 2. The number.
  if (K != tkVi || !ILI) {
    TField* ItemNo = Field(D, "ItemNo");
    // An inserted line takes the counter's number even if it already carries one; an edited line
    // keeps its own unless it is null.
    if (D->State() == dsInsert || ItemNo->IsNull()) ItemNo->SetAsFloat(FItemNo);
  }
  if (K == tkQuot && (ILI || ID)) return;
  if (K == tkPo && ILI) return;
  if (K == tkSa) {
    if (!ILI) {
      for (const char* N : {"ForUnitPrice", "Qty"})
        if (Field(D, N)->IsNull()) Put(D, N, 0);
      Put(D, "UnitPrice", Num(D, "ForUnitPrice") != 0 ? Num(D, "ForUnitPrice") * Rate : 0.0);
    }
    if (ILI || ID) return;
    if (Text(D, "StockCode").isEmpty()) RefuseLine(K, "InputStock", mtWarning, false);
    if (!FindStockItem(Text(D, "StockCode"), false)) RefuseLine(K, "InvaildStockCode", mtError, true);
    if (FMain.taStock.FieldByName(QStringLiteral("Close"))->AsBoolean())
      RefuseLine(K, "StockNotActive", mtWarning, true);
    // A quantity of 0 is refused for this kind, whereas the other kinds turn it into 1 when the
    // line has a stock code.
    if (Num(D, "Qty") == 0) RefuseLine(K, "InputQty", mtWarning, false);
    return;
  }
  // 3. Defaults.
  if (K == tkSr || !ILI) {
    for (const char* N : {"ForUnitPrice", "ItemDisc", "Qty"})
      if (TField* F = Field(D, N); F != nullptr && F->IsNull()) F->SetAsFloat(0);
    // From the document's currency to the company's: 5 at a rate of 7.8 is stored as 39.
    Put(D, "UnitPrice", Num(D, "ForUnitPrice") != 0 ? Num(D, "ForUnitPrice") * Rate : 0.0);
  }
  // 4. Stock checks.
  if (!ILI && !ID) {
    const QString Code = Text(D, "StockCode");
    if (!Code.isEmpty()) {
      if (Num(D, "Qty") == 0) Field(D, "Qty")->SetAsFloat(1);
      if (!FindStockItem(Code, false)) RefuseLine(K, "InvaildStockCode", mtError, true);
      TVODTable& Stock = FMain.taStock;
      if (Stock.FieldByName(QStringLiteral("Close"))->AsBoolean()) RefuseLine(K, "StockNotActive", mtWarning, true);
      const bool PriceChecks = K == tkQuot || K == tkSo || K == tkSi || K == tkDn;
      const double UnitPrice = Num(D, "UnitPrice");
      // The price limits are compared with UnitPrice, after conversion, and a limit of 0 means
      // there is none. These messages only inform; the line is stored all the same.
      if (PriceChecks && Num(&Stock, "MINPRICE") != 0 && Num(&Stock, "MINPRICE") > UnitPrice)
        FMain.Texts().MessageDlg(QStringLiteral("MinPrice"), mtInformation, {mbOK});
      if (PriceChecks && Num(&Stock, "MAXPRICE") != 0 && Num(&Stock, "MAXPRICE") < UnitPrice)
        FMain.Texts().MessageDlg(QStringLiteral("MaxPrice"), mtInformation, {mbOK});
      // What is left must stay strictly above the safety quantity: 13 on hand less 3 leaves 10,
      // which gives the message when SAFETYQTY is 10 but not when it is 9.
      if ((K == tkQuot || K == tkSo || K == tkSi) &&
          Stock.FieldByName(QStringLiteral("STOCKTYPE"))->AsString() != QLatin1String("S") &&
          !(Num(&Stock, "OnHandQty") - Num(D, "Qty") > Num(&Stock, "SAFETYQTY")))
        FMain.Texts().MessageDlg(QStringLiteral("LessSaftyQty"), mtInformation, {mbOK});
      // The cost price is taken only for a new line or a changed item, so a later edit of the same
      // item keeps the cost price it was stored with.
      if (K == tkDn && (D->State() == dsInsert || Code != PrevStockNo)) {
        const double Cost = CostByMethod();
        Put(D, "CostPrice", Cost);
        Put(D, "ForCostPrice", PerRate(Cost, Rate));
        Put(D, "ForTotalCost", RoundMoney(Num(D, "ForCostPrice") * Num(D, "Qty")));
        Put(D, "TotalCost", RoundMoney(Num(D, "ForTotalCost") * Rate));
      }
    } else {
      // A line without a stock code is allowed. It is not taxable and, outside the purchase kinds,
      // carries no cost.
      Field(D, "Taxable")->SetAsBoolean(false);
      if (K != tkPo && K != tkVi && K != tkVr)
        for (const char* N : {"CostPrice", "ForCostPrice", "TotalCost", "ForTotalCost"}) Put(D, N, 0);
      if (K == tkSi) Put(D, "ShipedQty", 0);
    }
  } else if (K == tkPo && ID) {
    // A purchase-order line imported counts as one without stock code.
    Field(D, "Taxable")->SetAsBoolean(false);
  }
  // 5. Amounts, from the line's last calculation.
  if (K != tkSr && ILI) return;
  // For example, 3 pieces at 10 with a discount of 10 per cent and a rate of 7.8: ForItemDiscAmt
  // 3, ItemDiscAmt 23.40, Amount 27 and NetItemAmt 210.60.
  const double Disc = Num(D, "ItemDisc");
  TempDiscountAmount = Disc != 0 ? RoundMoney(Disc * Num(D, "ForUnitPrice") * Num(D, "Qty") / 100) : 0.0;
  const double Amount = RoundMoney(Num(D, "Qty") * Num(D, "ForUnitPrice") - TempDiscountAmount);
  Put(D, "ForItemDiscAmt", TempDiscountAmount);
  Put(D, "ItemDiscAmt", RoundMoney(Rate * TempDiscountAmount));
  Put(D, "NetItemAmt", RoundMoney(Rate * Amount));
  // 6. Cost.
  if ((K == tkQuot || K == tkSo || K == tkSi || K == tkSr) && !Text(D, "StockCode").isEmpty()) {
    // TotalCost is converted from the rounded ForTotalCost, not from the unit cost, so the two
    // stored totals agree at the header's rate.
    Put(D, "ForTotalCost", RoundMoney(Num(D, "Qty") * Num(D, "ForCostPrice")));
    Put(D, "TotalCost", RoundMoney(Rate * Num(D, "ForTotalCost")));
  }
  // Complete once the shipped quantity reaches the ordered one: 5 ordered and 5 shipped is
  // complete, 4 shipped is not. An order line of quantity 0 counts as complete.
  if (IsOrder(K)) Field(D, "Completed")->SetAsBoolean(!(Num(D, "Qty") > Num(D, "ShipedQty")));
  // 8 and 9. Return lines: not more back than was shipped; a copy of each
  // line posted in an existing return.
  if (IsReturn(K) && !ILI && !ID) {
    // The check comes first because a refusal ends the post, and no copy of a refused line is then
    // kept.
    CheckReturnedQty(K, D);
    if (H.State() == dsEdit) KeepReturnLine(K, QStringLiteral("-"));
  }
}

void TdmVNT::CheckReturnedQty(TTradeKind K, TDataSet* D) {
  const QString Order = Text(D, Purchase(K) ? "PONo" : "SONo");
  if (Order.isEmpty()) return;
  double Shipped = 0;
  {
    // The query is shared, so it is borrowed for this block only and the result is copied out
    // before the loan ends.
    Tdm::TQueryLoan Query(FMain, FMain.quSearch);
    Query->SetSQLText(Purchase(K) ? QStringLiteral("Select * from PoItem where BillNo=:BillNo and ItemNo=:ItemNo;")
                                  : QStringLiteral("Select * from SoItem where BillNo=:BillNo and ItemNo=:ItemNo;"));
    Query->ParamByName(QStringLiteral("BillNo"))->SetAsString(Order);
    Query->ParamByName(QStringLiteral("ItemNo"))->SetAsFloat(Num(D, Purchase(K) ? "PoItemNo" : "SoItemNo"));
    Query->Open();
    // With no such order line there is nothing to measure against, and the return is let through.
    if (Query->IsEmpty()) return;
    Shipped = Num(&*Query, "ShipedQty");
  }
  double Allowed = 0;
  if (FKinds[K].Header.State() == dsEdit) {
    if (!taItem.Active()) OpenItemTable();
    // Finds the line's earlier copy by document and line number. For tkVr a copy marked "-" does
    // not count; for tkSr any copy found does.
    const Variant Key(Variant::Array{Variant(Text(D, "SqNo").toStdU16String()), Variant(Num(D, "ItemNo"))});
    if (taItem.Locate(QStringLiteral("SqNo;ItemNo"), Key, {}) &&
        (K == tkSr || taItem.FieldByName(QStringLiteral("Opt"))->AsString() != QLatin1String("-")))
      Allowed = Num(&taItem, "Qty");
  }
  // With 6 shipped and 4 already on this line before the edit, a quantity of 10 passes, since 10 -
  // 4 is 6, and 11 is refused.
  if (Num(D, "Qty") - Allowed > Shipped) RefuseLine(K, "OverShipedQty", mtWarning, false);
}

void TdmVNT::LineAfterPost(TTradeKind K) {
  // Catches up before the step below: with FItemNo 3 and OFItemNo 5 the next line gets 6.
  if (OFItemNo > FItemNo) FItemNo = OFItemNo;
  // A line that names an order has the save set that order's completion.
  TVODTable& L = FKinds[K].Lines;
  // Set before the exit for inserted lines, so those also have their order's completion brought up
  // to date.
  if (HasOrderLink(K) && !Text(&L, Purchase(K) ? "PONo" : "SONo").isEmpty()) UpdateSPoCompleted = true;
  if (InsertingItemLine) return;
  ++FItemNo;
  if (!ImportingData && !CopyingDocument) Run(Routines.UpdateItemTotal, K);
  PrevStockNo.clear();
}

void TdmVNT::OrderLineBeforeDelete(TTradeKind K, TDataSet* D) {
  // Only an order being edited registers its deleted lines; lines dropped from a new one leave no
  // trace.
  if (InsertingItemLine || FKinds[K].Header.State() != dsEdit) return;
  FMain.OpenBillNoTable();
  TVODTable& Register = FMain.taBillNo;
  const QString SqNo = FKinds[K].Header.FieldByName(QStringLiteral("SqNo"))->AsString();
  const Variant Key(Variant::Array{Variant(SqNo.toStdU16String()), Variant(Num(D, "ItemNo"))});
  // A line number already registered for this order is left as it is, so the first entry stands.
  if (Register.Locate(QStringLiteral("BillNo;SItemNo"), Key, {})) return;
  Register.Append();
  Register.FieldByName(QStringLiteral("BillNo"))->SetAsString(SqNo);
  Register.FieldByName(QStringLiteral("SItemNo"))->SetAsFloat(Num(D, "ItemNo"));
  // In this register MCode holds the stock code, and BillNo above holds the order's SqNo.
  Register.FieldByName(QStringLiteral("MCode"))->SetAsString(Text(D, "StockCode"));
  // Written with its sign turned: deleting a line of 5 registers -5.
  Register.FieldByName(QStringLiteral("Qty"))->SetAsFloat(-Num(D, "Qty"));
  Register.Post();
}
