#include <cerrno>

#include "engine/foundation/fault_file.h"
#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::TradeBooks;

class DeletionTest : public TradeBooks {
 protected:
  // Purchase order PO-1 of V2: line 1 five of A, line 2 two of B.
  void SaveOrder() {
    NewDocument(tkPo, "PO-1", "V2");
    AddLine(tkPo, "A", 5, 1);
    AddLine(tkPo, "B", 2, 1);
    Vnt->taPo.Post();
  }
  // A vendor invoice of V2 receiving Qty of the order's line ItemNo, as the
  // copy command writes it.
  void Receive(const QString& BillNo, std::vector<std::pair<double, double>> Lines) {
    NewDocument(tkVi, BillNo, "V2");
    for (const auto& [ItemNo, Qty] : Lines) {
      FlagScope Copying(CopyingDocument, true);
      TVODTable& L = Vnt->taViItem;
      L.Append();
      L.FieldByName("StockCode")->SetAsString(ItemNo == 1 ? "A" : "B");
      L.FieldByName("Qty")->SetAsFloat(Qty);
      L.FieldByName("ForUnitPrice")->SetAsFloat(1);
      L.FieldByName("PONo")->SetAsString("PO-1");
      L.FieldByName("PoItemNo")->SetAsFloat(ItemNo);
      L.Post();
    }
    // The copy command totals the document once its lines are in.
    Vnt->UpdateItemTotal(tkVi);
    Vnt->taVi.Post();
  }
  bool OrderCompleted() {
    bool Done = false;
    trade_books_test::EachRow(*Dm, "SELECT Completed FROM Po WHERE BillNo = 'PO-1'",
                              [&](TDataSet& R) { Done = R.Fields()[0]->AsBoolean(); });
    return Done;
  }
  bool Find(TTradeKind K, const char* BillNo) {
    return Vnt->Header(K).Locate("BillNo", Variant(QString::fromLatin1(BillNo).toStdU16String()), {});
  }
  // What a vendor invoice's deletion takes back.
  std::vector<double> Holdings() {
    return {Scalar("SELECT COUNT(*) FROM vi"),       Scalar("SELECT COUNT(*) FROM viitem"),
            Scalar("SELECT COUNT(*) FROM Jnl"),      Scalar("SELECT COUNT(*) FROM StockJnl"),
            Scalar("SELECT COUNT(*) FROM InvUnpay"), Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"),
            Scalar("SELECT POQTY FROM Stock WHERE StockCode = 'A'"),
            Scalar("SELECT ShipedQty FROM PoItem WHERE ItemNo = 1"),
            Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), Scalar("SELECT SUM(CurBal) FROM AcChart")};
  }
  TVODFaultFileManager Files;
};

TEST_F(DeletionTest, DeletingAnInvoiceTakesEverythingBack) {
  const QStringList Empty;
  SaveOrder();
  Receive("VI-1", {{1, 5}, {2, 2}});
  EXPECT_TRUE(OrderCompleted());
  EXPECT_EQ(Scalar("SELECT POQTY FROM Stock WHERE StockCode = 'A'"), 0);
  ExpectBooksAgree();
  // A second invoice names the order too (one more of A came).
  Receive("VI-2", {{1, 1}});
  EXPECT_TRUE(OrderCompleted());
  ExpectBooksAgree();

  // Its deletion leaves the order completed: VI-1 received all of it.
  ASSERT_TRUE(Find(tkVi, "VI-2"));
  Vnt->taVi.Delete();
  EXPECT_TRUE(OrderCompleted());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jnl WHERE BillNo = 'VI-2'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'VI-2'"), 0);
  ExpectBooksAgree();

  // VI-1's deletion opens it again and puts it back on order.
  ASSERT_TRUE(Find(tkVi, "VI-1"));
  Vnt->taVi.Delete();
  EXPECT_FALSE(OrderCompleted());
  EXPECT_EQ(Scalar("SELECT POQTY FROM Stock WHERE StockCode = 'A'"), 5);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 10);
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 0);
  ExpectBooksAgree();
}

TEST_F(DeletionTest, DocumentWithoutLinesStillLosesItsPostings) {
  // Only a delivery cost: the payable and the freight rows.
  NewDocument(tkVi, "VI-3", "V2");
  Vnt->taVi.FieldByName("FORDELIVERYCOST")->SetAsFloat(40);
  Vnt->taVi.Post();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jnl"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay"), 1);
  Vnt->taVi.Delete();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jnl"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM vi"), 0);
  ExpectBooksAgree();
}

// A deletion that fails half-way takes nothing with it.
TEST_F(DeletionTest, FailedDeletionLeavesTheDocument) {
  SaveOrder();
  Receive("VI-1", {{1, 3}});
  auto Count = [&] {
    return std::vector<double>{Scalar("SELECT COUNT(*) FROM vi"), Scalar("SELECT COUNT(*) FROM viitem"),
                               Scalar("SELECT COUNT(*) FROM Jnl"), Scalar("SELECT COUNT(*) FROM StockJnl"),
                               Scalar("SELECT COUNT(*) FROM InvUnpay"), Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"),
                               Scalar("SELECT ShipedQty FROM PoItem WHERE ItemNo = 1")};
  };
  const std::vector<double> Before = Count();
  // The vendor is gone: its balance cannot move, so nothing may.
  Exec("DELETE FROM Client WHERE MCode = 'V2'");
  EXPECT_THROW(Vnt->taVi.Delete(), Exception);
  EXPECT_FALSE(Dm->dbKRV.InTransaction());
  EXPECT_EQ(Count(), Before);
}

// A write of the file layer failing anywhere in a deletion: the invoice
// stays whole with everything it posted, and deleting it again works.
TEST_F(DeletionTest, AFailedWriteLeavesTheDocumentWholeAndTheDeletionRepeatable) {
  ReopenOnFiles(Files);
  SaveOrder();
  Receive("VI-1", {{1, 3}, {2, 2}});
  const std::vector<double> Before = Holdings();
  int Failures = 0;
  bool Deleted = false;
  for (int32_t N = 1; !Deleted && N < 1 << 16; N *= 2) {
    SCOPED_TRACE(N);
    ASSERT_TRUE(Find(tkVi, "VI-1"));
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    try {
      Vnt->taVi.Delete();
      Deleted = true;
      EXPECT_FALSE(Files.Failed()) << "a failed write reported as deleted";
    } catch (const Exception&) {
      ++Failures;
    }
    Files.ClearFaults();
    if (Deleted) break;
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    ASSERT_EQ(Holdings(), Before);
    ExpectBooksAgree();
  }
  ASSERT_TRUE(Deleted);
  EXPECT_GE(Failures, 4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM vi"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM viitem"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM StockJnl"), 0);
  EXPECT_EQ(Scalar("SELECT POQTY FROM Stock WHERE StockCode = 'A'"), 5);
  EXPECT_FALSE(OrderCompleted());
  ExpectBooksAgree();
}

// A purchase return's deletion sets the completion of every order from
// its lines.
TEST_F(DeletionTest, ReturnDeletionRecomputesEveryOrder) {
  SaveOrder();
  Receive("VI-1", {{1, 5}, {2, 2}});
  NewDocument(tkVr, "VR-1", "V2");
  {
    FlagScope Copying(CopyingDocument, true);
    TVODTable& L = Vnt->taVrItem;
    L.Append();
    L.FieldByName("StockCode")->SetAsString("A");
    L.FieldByName("Qty")->SetAsFloat(2);
    L.FieldByName("PONo")->SetAsString("PO-1");
    L.FieldByName("PoItemNo")->SetAsFloat(1);
    L.Post();
  }
  Vnt->UpdateItemTotal(tkVr);
  Vnt->taVr.Post();
  EXPECT_FALSE(OrderCompleted());
  ExpectBooksAgree();
  Exec("INSERT INTO po (SqNo, BillNo, Completed) VALUES ('X1', 'PO-X', FALSE)");
  ASSERT_TRUE(Find(tkVr, "VR-1"));
  Vnt->taVr.Delete();
  EXPECT_TRUE(OrderCompleted());
  double Other = -1;
  trade_books_test::EachRow(*Dm, "SELECT Completed FROM Po WHERE BillNo = 'PO-X'",
                            [&](TDataSet& R) { Other = R.Fields()[0]->AsBoolean() ? 1 : 0; });
  EXPECT_EQ(Other, 1);  // no line waits: completed
  ExpectBooksAgree();
}

}  // namespace
