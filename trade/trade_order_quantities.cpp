// The quantities the stock items have on open purchase orders (POQTY) and
// sales orders (SOQTY), kept in step with the orders' lines: a saved order
// moves them by the difference between its lines as saved and as they
// were when its edit began ("BillNo" of MemDB), a deleted one takes its
// lines off. Service items keep none.
//
// "BillNo" is read, not consumed, while the save runs: it is in memory and
// no transaction covers it, so it is emptied only after the save commits
// and a save that rolled back computes the same differences again.

#include <set>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "trade/trade_data_module.h"

namespace {

QString QtyField(TTradeKind K) { return K == tkPo ? QStringLiteral("POQTY") : QStringLiteral("SOQTY"); }

double Num(TDataSet& D, const char* Name) {
  const TField* F = D.FieldByName(QString::fromLatin1(Name));
  return F->IsNull() ? 0.0 : F->AsFloat();
}

// Moves the item's order quantity by Delta; an unknown item or a service
// changes nothing.
void MoveOrderQty(Tdm& Main, TTradeKind K, const QString& StockCode, double Delta) {
  if (Delta == 0 || StockCode.isEmpty()) return;
  TVODTable& Stock = Main.taStockSearch;
  if (!Stock.Active()) Stock.Open();
  if (!Stock.Locate(QStringLiteral("StockCode"), Variant(StockCode.toStdU16String()), {})) return;
  if (Stock.FieldByName(QStringLiteral("STOCKTYPE"))->AsString() == QLatin1String("S")) return;
  Stock.Edit();
  TField* Qty = Stock.FieldByName(QtyField(K));
  Qty->SetAsFloat((Qty->IsNull() ? 0.0 : Qty->AsFloat()) + Delta);
  Stock.Post();
}

// Walks a line table from its first row, its place and controls restored
// afterwards.
template <class Each>
void WalkLines(TVODTable& Lines, Each&& Do) {
  TControlsDisabler Quiet(Lines);
  const TBookmark Mark = Lines.GetBookmark();
  for (Lines.First(); !Lines.Eof(); Lines.Next()) Do();
  if (!Mark.empty() && Lines.BookmarkValid(Mark)) Lines.GotoBookmark(Mark);
}

}  // namespace

void TdmVNT::MoveOrderQuantity(TTradeKind K, const QString& StockCode, double Delta) {
  MoveOrderQty(FMain, K, StockCode, Delta);
}

void TdmVNT::RememberOrderQuantities(TTradeKind K) {
  FMain.OpenBillNoTable();
  FMain.EmptyTempTable(QStringLiteral("BillNo"));
  FOnOrderAtEdit.clear();
  TVODTable& Register = FMain.taBillNo;
  Register.Refresh();
  TVODTable& Lines = FKinds[K].Lines;
  if (!Lines.Active()) return;
  const QString SqNo = FKinds[K].Header.FieldByName(QStringLiteral("SqNo"))->AsString();
  WalkLines(Lines, [&] {
    const QString Code = Lines.FieldByName(QStringLiteral("StockCode"))->AsString();
    if (Code.isEmpty()) return;
    Register.Append();
    Register.FieldByName(QStringLiteral("BillNo"))->SetAsString(SqNo);
    Register.FieldByName(QStringLiteral("SItemNo"))->SetAsFloat(Num(Lines, "ItemNo"));
    Register.FieldByName(QStringLiteral("MCode"))->SetAsString(Code);
    Register.FieldByName(QStringLiteral("Qty"))->SetAsFloat(-Num(Lines, "Qty"));
    Register.Post();
    FOnOrderAtEdit.insert({SqNo, Num(Lines, "ItemNo")});
  });
}

void TdmVNT::ReconcileOrderQuantities(TTradeKind K) {
  TVODTable& Lines = FKinds[K].Lines;
  TVODTable& Register = FMain.taBillNo;
  FMain.OpenBillNoTable();
  Register.Refresh();
  std::set<std::pair<QString, double>> Matched;
  if (Lines.Active()) {
    WalkLines(Lines, [&] {
      const QString Code = Lines.FieldByName(QStringLiteral("StockCode"))->AsString();
      if (Code.isEmpty()) return;
      const double Q = Num(Lines, "Qty");
      const QString SqNo = Lines.FieldByName(QStringLiteral("SqNo"))->AsString();
      const double ItemNo = Num(Lines, "ItemNo");
      QString OldCode;
      double T = 0;
      bool Found = false;
      if (!Register.IsEmpty() &&
          Register.Locate(QStringLiteral("BillNo;SItemNo"),
                          Variant(std::vector<Variant>{Variant(SqNo.toStdU16String()), Variant(ItemNo)}), {})) {
        Found = true;
        OldCode = Register.FieldByName(QStringLiteral("MCode"))->AsString();
        T = -Num(Register, "Qty");
        Matched.insert({SqNo, ItemNo});
      }
      if (Found && OldCode != Code) {
        MoveOrderQty(FMain, K, OldCode, -T);
        MoveOrderQty(FMain, K, Code, Q);
      } else if (Found) {
        if (T != Q) MoveOrderQty(FMain, K, Code, Q - T);
      } else {
        MoveOrderQty(FMain, K, Code, Q);
      }
    });
  }
  // Rows no line matched: lines gone, or gone without a stock code. Only
  // a line that was on order when the edit began has a quantity to take
  // off; one added during the edit and deleted again (registered by the
  // line rules) never reached the item.
  for (Register.First(); !Register.Eof(); Register.Next()) {
    const std::pair<QString, double> Key{Register.FieldByName(QStringLiteral("BillNo"))->AsString(),
                                         Num(Register, "SItemNo")};
    if (Matched.count(Key) != 0 || FOnOrderAtEdit.count(Key) == 0) continue;
    MoveOrderQty(FMain, K, Register.FieldByName(QStringLiteral("MCode"))->AsString(), Num(Register, "Qty"));
  }
}

void TdmVNT::TakeOffOrderQuantities(TTradeKind K) {
  TVODTable& Lines = FKinds[K].Lines;
  if (!Lines.Active()) return;
  WalkLines(Lines, [&] {
    MoveOrderQty(FMain, K, Lines.FieldByName(QStringLiteral("StockCode"))->AsString(), -Num(Lines, "Qty"));
  });
}
