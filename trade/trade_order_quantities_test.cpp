#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::TradeBooks;

class OrderQuantitiesTest : public TradeBooks {
 protected:
  double OnOrder(const char* Code, const char* Field = "POQTY") {
    return Scalar(QStringLiteral("SELECT %1 FROM Stock WHERE StockCode = '%2'").arg(Field, Code));
  }
  bool LineAt(TTradeKind K, double ItemNo) {
    return Vnt->Lines(K).Locate("ItemNo", Variant(ItemNo), {});
  }
  void SetQty(TTradeKind K, double ItemNo, double Qty) {
    ASSERT_TRUE(LineAt(K, ItemNo));
    Vnt->Lines(K).Edit();
    Vnt->Lines(K).FieldByName("Qty")->SetAsFloat(Qty);
    Vnt->Lines(K).Post();
  }
};

TEST_F(OrderQuantitiesTest, OrdersKeepTheItemsOnOrderQuantities) {
  for (TTradeKind K : {tkPo, tkSo}) {
    const char* Field = K == tkPo ? "POQTY" : "SOQTY";
    SCOPED_TRACE(Field);
    TVODTable& H = Vnt->Header(K);
    TVODTable& L = Vnt->Lines(K);
    NewDocument(K, K == tkPo ? QStringLiteral("PO-1") : QStringLiteral("SO-1"), K == tkPo ? "V2" : "C1");
    AddLine(K, "A", 5, 1);   // 1
    AddLine(K, "A", 3, 1);   // 2
    AddLine(K, "SV", 2, 1);  // 3: a service keeps none
    L.Append();              // 4: no stock code
    L.FieldByName("Ename")->SetAsString("Carriage");
    L.FieldByName("Qty")->SetAsFloat(1);
    L.Post();
    AddLine(K, "B", 4, 1);  // 5
    H.Post();
    EXPECT_EQ(OnOrder("A", Field), 8);
    EXPECT_EQ(OnOrder("B", Field), 4);
    EXPECT_EQ(OnOrder("SV", Field), 0);
    ExpectBooksAgree();

    // 5 to 7 (+2); line 2's item from A to B (A -3, B +3); line 5 of 4
    // deleted (B -4); a line added and deleted again changes nothing.
    H.Edit();
    SetQty(K, 1, 7);
    ASSERT_TRUE(LineAt(K, 2));
    L.Edit();
    L.FieldByName("StockCode")->SetAsString("B");
    L.Post();
    AddLine(K, "A", 9, 1);
    const double Added = L.FieldByName("ItemNo")->AsFloat();
    EXPECT_GT(Added, 5);
    L.Delete();
    ASSERT_TRUE(LineAt(K, 5));
    L.Delete();
    // The added line is registered once, a registered one not again.
    Dm->taBillNo.Refresh();
    EXPECT_EQ(Dm->taBillNo.RecordCount(), 5);
    EXPECT_TRUE(Dm->taBillNo.Locate("SItemNo", Variant(Added), {}));
    EXPECT_EQ(Dm->taBillNo.FieldByName("Qty")->AsFloat(), -9);
    H.Post();
    EXPECT_EQ(OnOrder("A", Field), 7);
    EXPECT_EQ(OnOrder("B", Field), 3);
    EXPECT_TRUE(Dm->taBillNo.IsEmpty());
    ExpectBooksAgree();

    // 7 to 0 lowers by 7; a cancelled edit changes nothing.
    H.Edit();
    SetQty(K, 1, 0);
    H.Cancel();
    EXPECT_EQ(OnOrder("A", Field), 7);
    ASSERT_TRUE(LineAt(K, 1));
    EXPECT_EQ(L.FieldByName("Qty")->AsFloat(), 7);
    {
      FlagScope Bulk(InsertingItemLine, true);  // keeps the 0 the line rules would make 1
      H.Edit();
      SetQty(K, 1, 0);
    }
    H.Post();
    EXPECT_EQ(OnOrder("A", Field), 0);
    ExpectBooksAgree();

    // Deleting the order takes its lines off.
    H.Delete();
    EXPECT_EQ(OnOrder("B", Field), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1item").arg(K == tkPo ? "po" : "so")), 0);
    ExpectBooksAgree();
  }
}

// A save that rolls back leaves "BillNo" as it was, so the next try moves
// the quantities by the same difference.
TEST_F(OrderQuantitiesTest, FailedOrderSaveIsRepeatable) {
  NewDocument(tkPo, "PO-2", "V2");
  AddLine(tkPo, "A", 5, 1);
  Vnt->taPo.Post();
  Vnt->Routines.SaveLastPrice = [](TTradeKind) { throw Exception(u"last prices failed"); };
  Vnt->taPo.Edit();
  SetQty(tkPo, 1, 8);
  EXPECT_THROW(Vnt->taPo.Post(), Exception);
  EXPECT_EQ(OnOrder("A"), 5);
  EXPECT_EQ(Vnt->taPo.State(), dsEdit);
  Vnt->Routines.SaveLastPrice = nullptr;
  Vnt->taPo.Post();
  EXPECT_EQ(OnOrder("A"), 8);
  ExpectBooksAgree();
}

}  // namespace
