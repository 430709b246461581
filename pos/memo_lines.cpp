// The rules of a memo's lines (cmitem) and tender rows (cmpaid): a line
// priced and costed from its stock item, its quantity-break or member
// discount, its amounts, the item's price range and the till's line
// discount limit, its number; a tender row's number and local amount.

#include <algorithm>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "pos/memo_arithmetic.h"
#include "pos/card_validation.h"
#include "core/books/memo_fields.h"
#include "pos/pos_data_module.h"
#include "trade/trade_data_module.h"

using namespace memo_fields;

// ---- The arithmetic of a line

TCmLineCalc CmLineCalc(double ItemDisc, double ForUnitPrice, double Qty) {
  TCmLineCalc C;
  C.DiscountAmount = ItemDisc != 0 ? RoundMoney(ItemDisc * ForUnitPrice * Qty / 100) : 0;
  C.Amount = RoundMoney(Qty * ForUnitPrice - C.DiscountAmount);
  if (Qty != 0) C.ForDiscUnitPrice = RoundTo(6, C.Amount / Qty);
  return C;
}

double QtyBreakRate(const std::array<double, 4>& Q, const std::array<double, 4>& R, double Qty, double Current) {
  if (!(Q[0] > 0 || Q[1] > 0 || Q[2] > 0 || Q[3] > 0)) return Current;
  for (int K = 0; K < 3; ++K) {
    const bool NextApplies = Q[K + 1] != 0 && Qty >= Q[K + 1];
    if (Q[K] != 0 && Qty >= Q[K] && !NextApplies) return R[K];
  }
  return Q[3] != 0 && Qty >= Q[3] ? R[3] : 0;
}

double CostByMethod(const QString& Method, double StandardCost, double LastPurchase, double Average) {
  if (Method == QLatin1String("STD")) return StandardCost;
  if (Method == QLatin1String("LPP")) return LastPurchase;
  return Average;
}

TCmLineLocal CmLineLocal(double CurRate, double DiscountAmount, double Amount) {
  if (CurRate == 1) return {DiscountAmount, Amount};
  return {RoundMoney(CurRate * DiscountAmount), RoundMoney(Amount * CurRate)};
}

// ---- Line events

double TdmPOS::StockCostOf(TDataSet& Stock) const {
  const QString Method = dmVNT != nullptr ? dmVNT->StockCost : QString();
  return CostByMethod(Method, Num(Stock, "StandardCost"), Num(Stock, "SPURPRICE"), Num(Stock, "AVAGEPURPRICE"));
}

bool TdmPOS::StockCurrent(const QString& Code, bool Always) {
  TVODTable& Stock = FDm.taStock;
  if (!Stock.Active()) Stock.Open();
  if (!Always && !Stock.IsEmpty() && Str(Stock, "StockCode") == Code) return true;
  return Stock.Locate(QStringLiteral("StockCode"), Variant(Code.toStdU16String()), {});
}

void TdmPOS::taCMItemNewRecord(TDataSet* D) {
  SetStr(*D, "BillNo", Str(taCm, "BillNo"));
  SetStr(*D, "SqNo", Str(taCm, "SqNo"));
  SetStr(*D, "Location", Str(taCm, "Location"));
  for (const char* Zero : {"ForUnitPrice", "UnitPrice", "CostPrice", "ForCostPrice", "TotalCost", "ForTotalCost", "Qty",
                           "ItemDisc", "ItemDiscAmt", "ForItemDiscAmt", "NetItemAmt", "TaxRate", "TaxAmt"})
    SetNum(*D, Zero, 0);
  SetBool(*D, "Taxable", true);
  SetBool(*D, "Void", Bool(taCm, "Void"));
}

namespace {

// Price and cost of a line from the current stock item, in the memo's
// currency as well.
void PriceFromItem(TDataSet& Line, TDataSet& Stock, double Rate, double Cost) {
  const double Price = Num(Stock, "RUNITPRICE");
  SetNum(Line, "UnitPrice", Price);
  SetNum(Line, "ForUnitPrice", Rate != 1 ? Price / Rate : Price);
  SetNum(Line, "CostPrice", Cost);
  SetNum(Line, "ForCostPrice", Cost / Rate);
}

}  // namespace

void TdmPOS::taCMItemStockCodeChange(TField* Sender) {
  if (ImportingData || InsertingItemLine || !Editing(taCMItem)) return;
  if (!StockCurrent(Sender->AsString())) {
    FDm.Texts().MessageDlg(QStringLiteral("InvaildStockCode"), mtError, {mbOK});
    Abort();
  }
  TVODTable& Stock = FDm.taStock;
  SetStr(taCMItem, "Unit", Str(Stock, "ESMALLUNIT"));
  SetBool(taCMItem, "Taxable", Bool(Stock, "SalesTax"));
  PriceFromItem(taCMItem, Stock, Num(taCm, "CurRate"), StockCostOf(Stock));
}

void TdmPOS::taCMItemQtyChange(TField*) {
  if (ImportingData || InsertingItemLine || !Editing(taCMItem)) return;
  TVODTable& Stock = FDm.taStock;
  if (StockCurrent(Str(taCMItem, "StockCode"), true)) {
    PriceFromItem(taCMItem, Stock, Num(taCm, "CurRate"), StockCostOf(Stock));
    const std::array<double, 4> Q = {Num(Stock, "DISCQTY1"), Num(Stock, "DISCQTY2"), Num(Stock, "DISCQTY3"),
                                     Num(Stock, "DISCQTY4")};
    const std::array<double, 4> R = {Num(Stock, "DISCRATE1"), Num(Stock, "DISCRATE2"), Num(Stock, "DISCRATE3"),
                                     Num(Stock, "DISCRATE4")};
    SetNum(taCMItem, "ItemDisc", QtyBreakRate(Q, R, Num(taCMItem, "Qty"), Num(taCMItem, "ItemDisc")));
  }
  const QString Member = Str(taCm, "MCode");
  if (Member.isEmpty()) return;
  TVODTable& Vip = FDm.taVIP;
  if (!Vip.Active()) Vip.Open();
  bool Current = !Vip.IsEmpty() && Str(Vip, "MCode") == Member;
  if (!Current) Current = Vip.Locate(QStringLiteral("MCode"), Variant(Member.toStdU16String()), {});
  if (Current) SetNum(taCMItem, "ItemDisc", Num(Vip, "DISCRATE"));
}

void TdmPOS::taCMItemCalcFields(TDataSet* D) {
  const TCmLineCalc C = CmLineCalc(Num(*D, "ItemDisc"), Num(*D, "ForUnitPrice"), Num(*D, "Qty"));
  TempDiscountAmount = C.DiscountAmount;
  SetNum(*D, "Amount", C.Amount);
  if (C.ForDiscUnitPrice) SetNum(*D, "ForDiscUnitPrice", *C.ForDiscUnitPrice);
}

void TdmPOS::taCMItemBeforePost(TDataSet* D) {
  if (Str(*D, "StockCode").isEmpty()) {
    // A line without an item is dropped rather than saved; the cancel
    // ends the post quietly.
    D->Cancel();
    Abort();
  }
  if (!ImportingData && (D->State() == dsInsert || F(*D, "ItemNo")->IsNull())) SetNum(*D, "ItemNo", FItemNo);
  const double Rate = Num(taCm, "CurRate");
  if (!InsertingItemLine) {
    for (const char* Name : {"ForUnitPrice", "ItemDisc", "Qty"})
      if (F(*D, Name)->IsNull()) SetNum(*D, Name, 0);
    const double ForPrice = Num(*D, "ForUnitPrice");
    SetNum(*D, "UnitPrice", ForPrice != 0 ? ForPrice * Rate : 0);
  }
  if (!InsertingItemLine && !ImportingData) {
    if (Num(*D, "Qty") == 0) SetNum(*D, "Qty", 1);
    if (StockCurrent(Str(*D, "StockCode"))) {
      TVODTable& Stock = FDm.taStock;
      const double Price = Num(*D, "UnitPrice");
      const double Min = Num(Stock, "MINPRICE");
      const double Max = Num(Stock, "MAXPRICE");
      if (Min != 0 && Min > Price) FDm.Texts().MessageDlg(QStringLiteral("MinPrice"), mtInformation, {mbOK});
      if (Max != 0 && Max < Price) FDm.Texts().MessageDlg(QStringLiteral("MaxPrice"), mtInformation, {mbOK});
    }
    const double ForTotalCost = RoundMoney(Num(*D, "Qty") * Num(*D, "ForCostPrice"));
    SetNum(*D, "ForTotalCost", ForTotalCost);
    SetNum(*D, "TotalCost", RoundMoney(ForTotalCost * Rate));
    if (!taCMSetup.Active()) taCMSetup.Open();
    taCMSetup.First();
    const double Limit = taCMSetup.IsEmpty() ? 0 : Num(taCMSetup, "MaxLineDiscount");
    if (Limit != 0 && Limit < Num(*D, "ItemDisc")) {
      Texts().MessageDlg(QStringLiteral("OverLineDiscount"), mtInformation, {mbOK});
      Abort();
    }
  }
  if (!InsertingItemLine) {
    // The line in hand's calculated fields, worked out now: the record's
    // buffer would show them only after the post.
    const TCmLineCalc C = CmLineCalc(Num(*D, "ItemDisc"), Num(*D, "ForUnitPrice"), Num(*D, "Qty"));
    TempDiscountAmount = C.DiscountAmount;
    SetNum(*D, "ForItemDiscAmt", TempDiscountAmount);
    const TCmLineLocal L = CmLineLocal(Rate, TempDiscountAmount, C.Amount);
    SetNum(*D, "ItemDiscAmt", L.ItemDiscAmt);
    SetNum(*D, "NetItemAmt", L.NetItemAmt);
  }
}

void TdmPOS::taCMItemAfterPost(TDataSet*) {
  if (ImportingData) return;
  if (FItemNo < OFItemNo) FItemNo = OFItemNo;
  if (InsertingItemLine) return;
  ++FItemNo;
  UpdateCmItemTotal();
  ShowDisplay('I');
}

void TdmPOS::taCMItemAfterDelete(TDataSet*) {
  if (ImportingData || InsertingItemLine) return;
  UpdateCmItemTotal();
}

// ---- Tender rows

void TdmPOS::taCmPayNewRecord(TDataSet* D) {
  if (ImportingData) return;
  SetNum(*D, "PaidAmt", 0);
  SetNum(*D, "ForPaidAmt", 0);
  // The tenders belong to the memo while the till has them linked, else
  // to the receipt.
  TDataSet* Header = FTendersOfMemo ? static_cast<TDataSet*>(&taCm) : &taCMP;
  if (!Header->Active()) return;
  SetStr(*D, "BillNo", Str(*Header, "BillNo"));
  SetStr(*D, "SqNo", Str(*Header, "SqNo"));
  SetStr(*D, "CurCode", Str(*Header, "CurCode"));
  SetNum(*D, "CurRate", Num(*Header, "CurRate"));
}

void TdmPOS::taCmPayBeforePost(TDataSet* D) {
  if (!ImportingData && (D->State() == dsInsert || F(*D, "ItemNo")->IsNull())) SetNum(*D, "ItemNo", FItemNo2);
  // A card is charged its local amount, which the row keeps; deriving it
  // again from the rounded amount in the memo's currency would post a
  // cent other than the one charged. Cash is counted in the memo's
  // currency.
  const bool Charged = Str(*D, "CardType") != QLatin1String("CASH") && Num(*D, "PaidAmt") != 0;
  // Whoever wrote the row, a card number is stored only masked.
  const QString CardNo = Str(*D, "CardNo");
  if (!CardNo.isEmpty() && MaskCardNumber(CardNo) != CardNo) SetStr(*D, "CardNo", MaskCardNumber(CardNo));
  if (!Charged) SetNum(*D, "PaidAmt", RoundMoney(Num(*D, "ForPaidAmt") * Num(*D, "CurRate")));
}

void TdmPOS::taCmPayAfterPost(TDataSet*) {
  if (InsertingItemLine || ImportingData) return;
  ++FItemNo2;
  if (FTendersOfMemo)
    UpdateCmPaidTotal();
  else if (taCMP.Active())
    UpdateCmPPaidTotal();
}

void TdmPOS::taCmPayAfterDelete(TDataSet*) {
  if (ImportingData) return;
  if (FTendersOfMemo)
    UpdateCmPaidTotal();
  else if (taCMP.Active())
    UpdateCmPPaidTotal();
}
