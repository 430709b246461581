// Every posting kind, one after another, driven through the trade module
// as the entry windows and the merge import drive it: an order saved and
// changed, an invoice receiving part of it and then edited to another
// vendor, a return, a stock adjustment, a sales invoice and its return,
// then each deleted in turn. The books must agree after every step and
// be back where they started at the end.

#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::TradeBooks;

class TradeBooksFlow : public TradeBooks {
 protected:
  // The figures the documents move, each item's and each party's.
  std::vector<double> Figures() {
    std::vector<double> All;
    for (const char* Item : {"A", "B", "SV"})
      for (const char* Field : {"OnHandQty", "POQTY", "SOQTY"})
        All.push_back(Scalar(QStringLiteral("SELECT %1 FROM Stock WHERE StockCode = '%2'").arg(Field, Item)));
    for (const char* Party : {"V1", "V2", "C1"})
      All.push_back(Scalar(QStringLiteral("SELECT CURBAL FROM Client WHERE MCode = '%1'").arg(Party)));
    for (const char* Table : {"Jnl", "StockJnl", "InvUnpay", "po", "poitem"})
      All.push_back(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(Table)));
    All.push_back(Scalar("SELECT SUM(CurBal) FROM AcChart"));
    return All;
  }
  double OnHand(const char* Item) {
    return Scalar(QStringLiteral("SELECT OnHandQty FROM Stock WHERE StockCode = '%1'").arg(Item));
  }
  double OnOrder(const char* Item) {
    return Scalar(QStringLiteral("SELECT POQTY FROM Stock WHERE StockCode = '%1'").arg(Item));
  }
  double Shipped(int ItemNo) {
    return Scalar(QStringLiteral("SELECT ShipedQty FROM PoItem WHERE BillNo = 'PO-1' AND ItemNo = %1").arg(ItemNo));
  }
  bool OrderCompleted() { return Scalar("SELECT COUNT(*) FROM Po WHERE BillNo = 'PO-1' AND Completed") == 1; }
  // A line receiving or returning Qty against line ItemNo of PO-1, as the
  // copy command writes it.
  void OrderLine(TTradeKind K, const QString& Code, double Qty, double Price, int ItemNo) {
    FlagScope Copying(CopyingDocument, true);
    TVODTable& L = Vnt->Lines(K);
    L.Append();
    L.FieldByName("StockCode")->SetAsString(Code);
    L.FieldByName("Qty")->SetAsFloat(Qty);
    L.FieldByName("ForUnitPrice")->SetAsFloat(Price);
    L.FieldByName("PONo")->SetAsString("PO-1");
    L.FieldByName("PoItemNo")->SetAsFloat(ItemNo);
    L.Post();
  }
  bool Find(TTradeKind K, const char* BillNo) {
    return Vnt->Header(K).Locate("BillNo", Variant(QString::fromLatin1(BillNo).toStdU16String()), {});
  }
};

TEST_F(TradeBooksFlow, EveryKindSavedChangedAndDeletedKeepsTheBooks) {
  const std::vector<double> Start = Figures();

  // A purchase order of two lines, the second typed by its bar code.
  NewDocument(tkPo, "PO-1", "V1", 7.8);
  AddLine(tkPo, "A", 5, 2);
  AddLine(tkPo, "4890001", 2, 3);
  EXPECT_EQ(Vnt->taPoItem.FieldByName("StockCode")->AsString(), "B");
  Vnt->taPo.Post();
  EXPECT_EQ(OnOrder("A"), 5);
  EXPECT_EQ(OnOrder("B"), 2);
  ExpectBooksAgree();

  // Changed: a quantity, an item, a line added and deleted again.
  Vnt->taPo.Edit();
  TVODTable& PoLines = Vnt->taPoItem;
  PoLines.First();
  PoLines.Edit();
  PoLines.FieldByName("Qty")->SetAsFloat(6);
  PoLines.Post();
  PoLines.Next();
  PoLines.Edit();
  PoLines.FieldByName("StockCode")->SetAsString("A");
  PoLines.FieldByName("ForUnitPrice")->SetAsFloat(2);
  PoLines.Post();
  AddLine(tkPo, "B", 3, 3);
  PoLines.Last();
  PoLines.Delete();
  Vnt->taPo.Post();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PoItem"), 2);
  EXPECT_EQ(OnOrder("A"), 8);
  EXPECT_EQ(OnOrder("B"), 0);
  ExpectBooksAgree();

  // A vendor invoice receives part of it, and a service besides.
  NewDocument(tkVi, "VI-1", "V1", 7.8);
  OrderLine(tkVi, "A", 4, 2, 1);
  OrderLine(tkVi, "A", 2, 2, 2);
  AddLine(tkVi, "SV", 1, 10);
  Vnt->UpdateItemTotal(tkVi);
  Vnt->taVi.Post();
  EXPECT_EQ(Shipped(1), 4);
  EXPECT_EQ(Shipped(2), 2);
  EXPECT_FALSE(OrderCompleted());
  EXPECT_EQ(OnOrder("A"), 2);
  EXPECT_EQ(OnHand("A"), 16);
  EXPECT_GT(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), 0);
  ExpectBooksAgree();

  // Edited: one quantity less, and the invoice was another vendor's.
  Vnt->taVi.Edit();
  TVODTable& ViLines = Vnt->taViItem;
  ViLines.First();
  ViLines.Edit();
  ViLines.FieldByName("Qty")->SetAsFloat(3);
  ViLines.FieldByName("ForUnitPrice")->SetAsFloat(2);
  ViLines.Post();
  Vnt->taVi.FieldByName("MCode")->SetAsString("V2");
  Vnt->taVi.FieldByName("CurRate")->SetAsFloat(7.8);
  Vnt->taVi.Post();
  EXPECT_EQ(Shipped(1), 3);
  EXPECT_EQ(OnOrder("A"), 3);
  EXPECT_EQ(OnHand("A"), 15);
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), 0);
  EXPECT_GT(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 0);
  ExpectBooksAgree();

  // A purchase return gives one back against the order.
  NewDocument(tkVr, "VR-1", "V2", 7.8);
  OrderLine(tkVr, "A", 1, 2, 1);
  Vnt->UpdateItemTotal(tkVr);
  Vnt->taVr.Post();
  EXPECT_EQ(Shipped(1), 2);
  EXPECT_EQ(OnOrder("A"), 4);
  EXPECT_EQ(OnHand("A"), 14);
  ExpectBooksAgree();

  // A stock adjustment adds B and writes off one A.
  NewDocument(tkSa, "SA-1", "");
  AddLine(tkSa, "B", 3, 3);
  AddLine(tkSa, "A", -1, 2);
  Vnt->taSa.Post();
  EXPECT_EQ(OnHand("A"), 13);
  EXPECT_EQ(OnHand("B"), 3);
  ExpectBooksAgree();

  // A sales invoice and a sales return for the customer.
  NewDocument(tkSi, "SI-1", "C1");
  AddLine(tkSi, "A", 2, 30);
  Vnt->taSi.Post();
  EXPECT_EQ(OnHand("A"), 11);
  EXPECT_GT(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'C1'"), 0);
  ExpectBooksAgree();
  NewDocument(tkSr, "SR-1", "C1");
  AddLine(tkSr, "A", 1, 30);
  Vnt->taSr.Post();
  EXPECT_EQ(OnHand("A"), 12);
  ExpectBooksAgree();

  // Each deleted in turn, the books agreeing after every one.
  struct Step {
    TTradeKind Kind;
    const char* BillNo;
  };
  for (const Step& S : {Step{tkSr, "SR-1"}, Step{tkSi, "SI-1"}, Step{tkSa, "SA-1"}, Step{tkVr, "VR-1"},
                        Step{tkVi, "VI-1"}, Step{tkPo, "PO-1"}}) {
    SCOPED_TRACE(S.BillNo);
    ASSERT_TRUE(Find(S.Kind, S.BillNo));
    Vnt->Header(S.Kind).Delete();
    EXPECT_FALSE(Find(S.Kind, S.BillNo));
    ExpectBooksAgree();
  }
  EXPECT_EQ(Figures(), Start);
  EXPECT_EQ(Responder.Unscripted(), 0);
}

// Saving an invoice again writes the stock rows and last prices of the
// lines that changed. A row kept as it was still makes its cost the
// item's last purchase price when a later invoice had moved it.
TEST_F(TradeBooksFlow, SavingAgainPostsWhatChangedAndKeepsTheLastPurchasePrice) {
  int StockPosts = 0;
  const TDataSetNotifyEvent Posted = Dm->taStockJnl.AfterPost;
  Dm->taStockJnl.AfterPost = [&](TDataSet* D) {
    ++StockPosts;
    Posted(D);
  };
  auto PurchasePrice = [&](const char* Item) {
    return Scalar(QStringLiteral("SELECT SPURPRICE FROM Stock WHERE StockCode = '%1'").arg(Item));
  };
  NewDocument(tkVi, "VI-1", "V2");
  AddLine(tkVi, "A", 2, 5);
  AddLine(tkVi, "B", 3, 4);
  Vnt->taVi.Post();
  NewDocument(tkVi, "VI-2", "V2");
  AddLine(tkVi, "A", 1, 7);
  Vnt->taVi.Post();
  EXPECT_EQ(PurchasePrice("A"), 7);
  const std::vector<double> Rows = {Scalar("SELECT COUNT(*) FROM StockJnl"), Scalar("SELECT COUNT(*) FROM LastPrice")};

  struct Step {
    const char* What;
    double QtyOfB;
    int Posts;
  };
  // B changed: its row, and A's row for its price. Nothing changed: none.
  for (const Step& S : {Step{"B changed", 4, 2}, Step{"nothing changed", 4, 0}}) {
    SCOPED_TRACE(S.What);
    ASSERT_TRUE(Find(tkVi, "VI-1"));
    Vnt->taVi.Edit();
    TVODTable& L = Vnt->taViItem;
    ASSERT_TRUE(L.Locate("StockCode", Variant(std::u16string(u"B")), {}));
    L.Edit();
    L.FieldByName("Qty")->SetAsFloat(S.QtyOfB);
    L.Post();
    StockPosts = 0;
    Vnt->taVi.Post();
    EXPECT_EQ(StockPosts, S.Posts);
    EXPECT_EQ(PurchasePrice("A"), 5);
    EXPECT_EQ(PurchasePrice("B"), 4);
    EXPECT_EQ(OnHand("A"), 13);
    EXPECT_EQ(OnHand("B"), 4);
    EXPECT_EQ(Scalar("SELECT Qty FROM LastPrice WHERE MCode = 'V2' AND StockCode = 'B'"), 4);
    EXPECT_EQ((std::vector<double>{Scalar("SELECT COUNT(*) FROM StockJnl"), Scalar("SELECT COUNT(*) FROM LastPrice")}),
              Rows);
    ExpectBooksAgree();
  }
  // A header value every row carries, changed alone, posts every row again
  // with it.
  ASSERT_TRUE(Find(tkVi, "VI-1"));
  Vnt->taVi.Edit();
  Vnt->taVi.FieldByName("RefNo")->SetAsString(QStringLiteral("R-9"));
  StockPosts = 0;
  Vnt->taVi.Post();
  EXPECT_EQ(StockPosts, 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM StockJnl WHERE BillNo = 'VI-1' AND RefNo = 'R-9'"), 2);
  EXPECT_EQ(OnHand("A"), 13);
  EXPECT_EQ(OnHand("B"), 4);
  ExpectBooksAgree();
  Dm->taStockJnl.AfterPost = Posted;
}

}  // namespace
