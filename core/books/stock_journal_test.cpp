#include "core/books/stock_journal.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/shared_routines.h"
#include "core/books/stock_party_test_support.h"

namespace {

using stock_party_test::Company;

// ---- The arithmetic, as tables ------------------------------------------------

TEST(StockJournalArithmetic, UnitCost) {
  struct Case {
    bool IncludesTax;
    double Cost, Price, Disc;
    bool Rounded;
    double Expected;
  };
  for (const Case& C : {Case{false, 99, 10, 25, true, 7.5}, Case{true, 4, 9, 10, true, 4},
                        Case{false, 0, 1, 100.0 / 3, true, 0.666667}, Case{false, 0, 1, 100.0 / 3, false, 2.0 / 3}})
    EXPECT_DOUBLE_EQ(StockJnlUnitCost(C.IncludesTax, C.Cost, C.Price, C.Disc, C.Rounded), C.Expected)
        << C.Price << " less " << C.Disc << "%";
}

TEST(StockJournalArithmetic, AverageAsRowsComeChangeAndGo) {
  // A row joining an item.
  struct Joining {
    double Average, OnHand, Qty, Cost;
    bool Moved;
    double Expected;
  };
  for (const Joining& C : {Joining{3, 0, 10, 5, false, 5},         // nothing on hand: the row's cost
                           Joining{5, 10, 30, 7, false, 6.5},      // weighted
                           Joining{5, -4, 10, 7, false, 7},        // stock below zero counts as none
                           Joining{5, 10, -10, 7, false, 7},       // a total of zero: the cost
                           Joining{5, 10, -12, 7, true, 17},       // a moved row needs only a total other than zero
                           Joining{5, 10, -12, 7, false, 7},       // a new one a positive total
                           Joining{1, 3, 0, 0, false, 1},          // (1*3 + 0) / 3
                           Joining{1, 2, 1, 2, false, 1.333333}})  // rounded to 6 decimals
    EXPECT_DOUBLE_EQ(AverageWithRow(C.Average, C.OnHand, C.Qty, C.Cost, C.Moved), C.Expected)
        << C.Qty << " @ " << C.Cost << " to " << C.OnHand << " @ " << C.Average;

  // A row leaving it: the average of what stays, and an item it would leave
  // empty, which keeps its average.
  EXPECT_DOUBLE_EQ(AverageWithoutRow(6.5, 40, 30, 7), 5.0);
  EXPECT_DOUBLE_EQ(AverageWithoutRow(6.5, 30, 30, 7), 6.5);

  // A row edited on its item.
  struct Edit {
    double Average, OnHand, Qty, Cost, OldQty, OldCost;
    bool SamePrice;
    std::optional<double> Expected;
  };
  for (const Edit& C : {Edit{6.5, 40, 20, 7, 30, 7, true, RoundTo(6, (20 * 7.0 + 10 * 5.0) / 30)},  // fewer units
                        Edit{6.5, 40, 30, 7, 30, 7, true, std::nullopt},                            // nothing changed
                        Edit{6.5, 40, 30, 9, 30, 7, false, 8.0},            // (30*9 + 10*5) / 40
                        Edit{6.5, 0, 30, 9, 30, 7, false, 9.0},             // nothing on hand
                        Edit{6.5, 30, 20, 7, 30, 7, true, 7.0},             // only this row held
                        Edit{6.5, 40, -10, 7, 30, 7, true, std::nullopt}})  // a total of zero
    EXPECT_EQ(AverageAfterEdit(C.Average, C.OnHand, C.Qty, C.Cost, C.OldQty, C.OldCost, C.SamePrice), C.Expected)
        << C.OldQty << " -> " << C.Qty << " on " << C.OnHand;
}

TEST(StockJournalArithmetic, OrderEffects) {
  struct Case {
    const char* Reason;
    double Shiped, SoQty, PoQty;
  };
  for (const Case& C : {Case{"SI", 4, 4, 0}, Case{"SR", -4, -4, 0}, Case{"VI", 4, 0, 4}, Case{"VR", -4, 0, -4},
                        Case{"SA", 0, 0, 0}, Case{"CM", 0, 0, 0}}) {
    const TOrderEffect E = OrderEffectOf(QString::fromLatin1(C.Reason), 4);
    EXPECT_EQ(E.Shiped, C.Shiped) << C.Reason;
    EXPECT_EQ(E.SoQty, C.SoQty) << C.Reason;
    EXPECT_EQ(E.PoQty, C.PoQty) << C.Reason;
  }
}

// ---- The events, on a real company ---------------------------------------------

// A case's row lists the leading fields it sets; the rest keep their
// defaults, which is what the aggregate's omitted members are for.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct Row {
  QString SqNo;
  double ItemNo = 1;
  QString Reason = QStringLiteral("VI");
  QString StockCode;
  double Qty = 0;
  double UnitPrice = 0;
  int Signal = 1;
  QString OrderNo;
  double OItemNo = 0;
  double CostPrice = 0;
  double ItemDiscRate = 0;
};

struct Journal : Company {
  TVODTable& Jnl() { return Dm->taStockJnl; }

  // Runs Work as a posting does: inside a transaction on dbKRV it began.
  void Posting(const std::function<void()>& Work) {
    Dm->dbKRV.StartTransaction();
    try {
      Work();
      Dm->dbKRV.Commit(true);
    } catch (...) {
      Dm->dbKRV.Rollback();
      throw;
    }
  }
  void Fill(const Row& R) {
    auto Set = [this](const char* Name, const Variant& V) {
      Jnl().FieldByName(QString::fromLatin1(Name))->SetAsVariant(V);
    };
    Set("SqNo", Variant(R.SqNo.toStdU16String()));
    Set("ItemNo", Variant(R.ItemNo));
    Set("Reason", Variant(R.Reason.toStdU16String()));
    Set("StockCode", Variant(R.StockCode.toStdU16String()));
    Set("Qty", Variant(R.Qty));
    Set("UnitPrice", Variant(R.UnitPrice));
    Set("CostPrice", Variant(R.CostPrice));
    Set("ItemDiscRate", Variant(R.ItemDiscRate));
    Set("Signal", Variant(int32_t{R.Signal}));
    Set("OrderNo", Variant(R.OrderNo.toStdU16String()));
    Set("OItemNo", Variant(R.OItemNo));
  }
  void Insert(const Row& R) {
    Posting([&] {
      if (!Jnl().Active()) Jnl().Open();
      Jnl().Append();
      Fill(R);
      Jnl().Post();
    });
  }
  bool Find(const QString& SqNo, double ItemNo) {
    if (!Jnl().Active()) Jnl().Open();
    Jnl().Refresh();
    return Jnl().Locate(QStringLiteral("SqNo;ItemNo"),
                        Variant(Variant::Array{Variant(SqNo.toStdU16String()), Variant(ItemNo)}), {});
  }
  void Change(const QString& SqNo, double ItemNo, const std::function<void(TDataSet&)>& Edit) {
    Posting([&] {
      ASSERT_TRUE(Find(SqNo, ItemNo));
      Jnl().Edit();
      Edit(Jnl());
      Jnl().Post();
    });
  }
  void Remove(const QString& SqNo, double ItemNo) {
    Posting([&] {
      ASSERT_TRUE(Find(SqNo, ItemNo));
      Jnl().Delete();
    });
  }
  void ExpectBooks() { EXPECT_TRUE(Books().isEmpty()) << Books().join(QStringLiteral("; ")).toStdString(); }
};

// The tables of this block are the module's own: its error handlers (a
// locked row asks, a key violation says so) are theirs too.
TEST(StockJournalEvents, TheTablesTakeTheModulesErrorHandlers) {
  Company C;
  Tdm& D = *C.Dm;
  for (TVODTable* T : {&D.taStockJnl, &D.taStockSearch, &D.taSoItem, &D.taPoItem, &D.taUnpayInv, &D.taClient,
                       &D.taClientSearch, &D.taOpeningInv}) {
    SCOPED_TRACE(T->TableName().toStdString());
    EXPECT_TRUE(T->OnEditError && T->OnPostError && T->OnDeleteError);
  }
}

TEST(StockJournalEvents, VendorInvoiceRowsKeepAverageLastPriceAndQuantity) {
  Journal J;
  J.AddItem("P1", "P", 0, 0, 3.00);
  struct Step {
    const char* What;
    std::function<void()> Do;
    double OnHand, Average, LastPrice;
  };
  const Step Steps[] = {
      {"10 @ 5.00 on nothing",
       [&] {
         J.Insert({"V1", 1, "VI", "P1", 10, 5});
       },
       10, 5.0, 5.0},
      {"30 @ 7.00 more",
       [&] {
         J.Insert({"V1", 2, "VI", "P1", 30, 7});
       },
       40, 6.5, 7.0},
      {"that row deleted", [&] { J.Remove("V1", 2); }, 10, 5.0, 7.0},
      {"30 @ 7.00 again",
       [&] {
         J.Insert({"V1", 2, "VI", "P1", 30, 7});
       },
       40, 6.5, 7.0},
      {"edited to 20 units",
       [&] { J.Change("V1", 2, [](TDataSet& D) { D.FieldByName(QStringLiteral("Qty"))->SetAsFloat(20); }); }, 30,
       RoundTo(6, (20 * 7.0 + 10 * 5.0) / 30), 7.0},
      {"25% off 8.00 on a third row",
       [&] {
         J.Insert({"V2", 1, "VI", "P1", 10, 8, 1, {}, 0, 0, 25});
       },
       40, RoundTo(6, (RoundTo(6, 190.0 / 30) * 30 + 10 * 6.0) / 40), 6.0},
  };
  for (const Step& S : Steps) {
    S.Do();
    EXPECT_DOUBLE_EQ(J.Item("P1", "OnHandQty"), S.OnHand) << S.What;
    EXPECT_DOUBLE_EQ(J.Item("P1", "AVAGEPURPRICE"), S.Average) << S.What;
    EXPECT_DOUBLE_EQ(J.Item("P1", "SPURPRICE"), S.LastPrice) << S.What;
    J.ExpectBooks();
  }
  EXPECT_TRUE(J.Responder.Messages().empty()) << J.Responder.Keys().join(',').toStdString();
}

TEST(StockJournalEvents, RowMovedToAnotherItemLeavesTheFirstAsIfNeverThere) {
  Journal J;
  J.AddItem("P1", "P", 0, 0, 0);
  J.AddItem("P2", "P", 0, 0, 0);
  J.Insert({"V1", 1, "VI", "P1", 10, 5});
  J.Insert({"V1", 2, "VI", "P1", 30, 7});
  J.Insert({"V2", 1, "VI", "P2", 10, 2});
  J.Change("V1", 2, [](TDataSet& D) { D.FieldByName(QStringLiteral("StockCode"))->SetAsString(QStringLiteral("P2")); });
  EXPECT_DOUBLE_EQ(J.Item("P1", "OnHandQty"), 10);
  EXPECT_DOUBLE_EQ(J.Item("P1", "AVAGEPURPRICE"), 5.0);
  EXPECT_DOUBLE_EQ(J.Item("P2", "OnHandQty"), 40);
  EXPECT_DOUBLE_EQ(J.Item("P2", "AVAGEPURPRICE"), (10 * 2 + 30 * 7.0) / 40);
  J.ExpectBooks();
}

TEST(StockJournalEvents, PricesIncludingTaxTakeTheCostPrice) {
  Journal J;
  CompanyTaxType = QStringLiteral("C");
  J.AddItem("P1", "P", 0, 0, 3.00);
  J.Insert({"V1", 1, "VI", "P1", 10, 9, 1, {}, 0, 4.25});
  EXPECT_DOUBLE_EQ(J.Item("P1", "AVAGEPURPRICE"), 4.25);
  EXPECT_DOUBLE_EQ(J.Item("P1", "SPURPRICE"), 4.25);
}

TEST(StockJournalEvents, SalesInvoiceAndReturnFillTheSalesOrderLine) {
  Journal J;
  // An order of 10 with 6 shipped: 4 still on order, the order complete
  // only by mistake, so that the return must clear it.
  J.AddItem("P2", "P", 20, 20, 1, 4);
  J.Exec("INSERT INTO So (SqNo, BillNo, Completed) VALUES ('S0001', 'SO001', TRUE)");
  J.Exec(
      "INSERT INTO SoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, Completed) VALUES ('S0001', 1, 'SO001', "
      "'P2', 10, 6, FALSE)");
  auto Line = [&](const char* Field) {
    return J.Value(QStringLiteral("SELECT %1 FROM SoItem WHERE BillNo = 'SO001'").arg(QLatin1String(Field)));
  };

  J.Insert({"I1", 1, "SI", "P2", 4, 12, -1, "SO001", 1});
  EXPECT_EQ(Line("ShipedQty"), 10);
  EXPECT_EQ(J.Text("SELECT Completed FROM SoItem WHERE BillNo = 'SO001'"), QStringLiteral("True"));
  EXPECT_EQ(J.Item("P2", "SOQTY"), 0);
  EXPECT_EQ(J.Item("P2", "OnHandQty"), 16);
  // A sales row leaves the purchase prices alone.
  EXPECT_EQ(J.Item("P2", "AVAGEPURPRICE"), 1);
  J.ExpectBooks();

  J.Insert({"R1", 1, "SR", "P2", 1, 12, 1, "SO001", 1});
  EXPECT_EQ(Line("ShipedQty"), 9);
  EXPECT_EQ(J.Text("SELECT Completed FROM SoItem WHERE BillNo = 'SO001'"), QStringLiteral("False"));
  EXPECT_EQ(J.Text("SELECT Completed FROM So WHERE BillNo = 'SO001'"), QStringLiteral("False"));
  EXPECT_EQ(J.Item("P2", "SOQTY"), 1);
  EXPECT_EQ(J.Item("P2", "OnHandQty"), 17);
  J.ExpectBooks();

  // The invoice row edited to 3 units ships one less; deleted, it ships
  // nothing.
  J.Change("I1", 1, [](TDataSet& D) { D.FieldByName(QStringLiteral("Qty"))->SetAsFloat(3); });
  EXPECT_EQ(Line("ShipedQty"), 8);
  EXPECT_EQ(J.Item("P2", "SOQTY"), 2);
  J.ExpectBooks();
  J.Remove("I1", 1);
  EXPECT_EQ(Line("ShipedQty"), 5);
  EXPECT_EQ(J.Item("P2", "SOQTY"), 5);
  EXPECT_EQ(J.Item("P2", "OnHandQty"), 21);
  J.ExpectBooks();
}

TEST(StockJournalEvents, VendorInvoiceRowMovedBetweenPurchaseOrderLines) {
  Journal J;
  J.AddItem("P3", "P", 0, 0, 0, 0, 20);
  J.Exec("INSERT INTO Po (SqNo, BillNo, Completed) VALUES ('P0001', 'PO001', FALSE)");
  for (int Item : {1, 2})
    J.Exec(QStringLiteral("INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, Completed) VALUES "
                          "('P0001', %1, 'PO001', 'P3', 10, 0, FALSE)")
               .arg(Item));
  auto Shiped = [&](int Item) {
    return J.Value(QStringLiteral("SELECT ShipedQty FROM PoItem WHERE BillNo = 'PO001' AND ItemNo = %1").arg(Item));
  };
  J.Insert({"V1", 1, "VI", "P3", 5, 2, 1, "PO001", 1});
  EXPECT_EQ(Shiped(1), 5);
  EXPECT_EQ(J.Item("P3", "POQTY"), 15);
  J.ExpectBooks();

  J.Change("V1", 1, [](TDataSet& D) { D.FieldByName(QStringLiteral("OItemNo"))->SetAsFloat(2); });
  EXPECT_EQ(Shiped(1), 0);
  EXPECT_EQ(Shiped(2), 5);
  EXPECT_EQ(J.Item("P3", "POQTY"), 15);
  EXPECT_EQ(J.Item("P3", "OnHandQty"), 5);
  J.ExpectBooks();

  // Taken off any order, it fills nothing and the item is on order again.
  J.Change("V1", 1, [](TDataSet& D) { D.FieldByName(QStringLiteral("OrderNo"))->SetAsString(QString()); });
  EXPECT_EQ(Shiped(2), 0);
  EXPECT_EQ(J.Item("P3", "POQTY"), 20);
  EXPECT_EQ(J.Item("P3", "OnHandQty"), 5);
  J.ExpectBooks();
}

TEST(StockJournalEvents, ServiceItemsBulkModeAndUnknownItems) {
  Journal J;
  J.AddItem("S1", "S", 0, 0, 1);
  J.AddItem("P1", "P", 0, 0, 3);
  J.Insert({"V1", 1, "VI", "S1", 10, 5});
  EXPECT_EQ(J.Item("S1", "OnHandQty"), 0);
  EXPECT_EQ(J.Item("S1", "AVAGEPURPRICE"), 1);
  EXPECT_EQ(J.Item("S1", "SPURPRICE"), 0);

  // While documents are rebuilt the cost step stands still; quantities
  // still move, and a delete moves nothing.
  InsertingItemLine = true;
  J.Insert({"V2", 1, "VI", "P1", 10, 5});
  EXPECT_EQ(J.Item("P1", "OnHandQty"), 10);
  EXPECT_EQ(J.Item("P1", "AVAGEPURPRICE"), 3);
  J.Remove("V2", 1);
  EXPECT_EQ(J.Item("P1", "OnHandQty"), 10);
  InsertingItemLine = false;

  // An item that is not there is reported; the row stays posted.
  J.Responder.Clear();
  J.Insert({"V3", 1, "VI", "NOSUCH", 1, 1});
  EXPECT_EQ(J.Responder.Keys(), QStringList{QStringLiteral("NoRecordFound")});
  EXPECT_TRUE(J.Responder.Messages().front().Text.contains(QStringLiteral("NOSUCH")));
  EXPECT_EQ(J.Value("SELECT COUNT(*) FROM StockJnl WHERE SqNo = 'V3'"), 1);

  // In a save's batch the items are read at its end: each row of a missing
  // item is reported then, a service still moves nothing, and the items
  // that are there take their rows.
  J.Responder.Clear();
  const Row Rows[] = {{"V4", 1, "VI", "NOSUCH", 1, 1},
                      {"V4", 2, "VI", "S1", 2, 2},
                      {"V4", 3, "VI", "P1", 10, 7},
                      {"V4", 4, "VI", "NOSUCH", 3, 1}};
  J.Posting([&] {
    TStockItemBatch Save(*J.Dm);
    for (const Row& R : Rows) {
      J.Jnl().Append();
      J.Fill(R);
      J.Jnl().Post();
    }
    EXPECT_TRUE(J.Responder.Messages().empty());
    Save.Write();
  });
  EXPECT_EQ(J.Responder.Keys(), (QStringList{QStringLiteral("NoRecordFound"), QStringLiteral("NoRecordFound")}));
  EXPECT_EQ(J.Value("SELECT COUNT(*) FROM StockJnl WHERE SqNo = 'V4'"), 4);
  EXPECT_EQ(J.Item("S1", "OnHandQty"), 0);
  EXPECT_EQ(J.Item("S1", "SPURPRICE"), 0);
  EXPECT_EQ(J.Item("P1", "OnHandQty"), 20);
  EXPECT_DOUBLE_EQ(J.Item("P1", "AVAGEPURPRICE"), (3 * 10 + 7 * 10) / 20.0);
  EXPECT_EQ(J.Item("P1", "SPURPRICE"), 7);
}

// A save's rows inside one item batch: each item is read once, under its
// write's lock at the batch's end, and its rows' costs and moves are worked
// out in turn on what it stores then, so a change a statement made
// meanwhile is kept and weighed as stock the rows found there.
TEST(StockJournalEvents, ItemsOfASavesRowsComeOutAsRowByRow) {
  Journal J;
  J.AddItem("P1", "P", 0, 0, 0);
  J.AddItem("P2", "P", 0, 0, 0);
  J.AddItem("P3", "P", 0, 0, 0);
  const Row Rows[] = {{"V1", 1, "VI", "P1", 10, 5},
                      {"V1", 2, "VI", "P1", 30, 7},
                      {"V1", 3, "VI", "P2", 10, 2},
                      {"V1", 4, "VI", "P1", 20, 4},
                      {"V1", 5, "VI", "P3", 5, 1}};
  J.Posting([&] {
    TStockItemBatch Save(*J.Dm);
    J.Jnl().Open();
    for (const Row& R : Rows) {
      J.Jnl().Append();
      J.Fill(R);
      J.Jnl().Post();
      // Another change to an item the batch holds rows of, before its next
      // row.
      if (R.ItemNo == 3)
        J.Exec("UPDATE Stock SET OPENINGQTY = 100, OnHandQty = OnHandQty + 100 WHERE StockCode = 'P1'");
    }
    Save.Write();
  });
  // P1 holds the statement's 100 at 0 when the batch reads it.
  const double P1Average =
      AverageWithRow(AverageWithRow(AverageWithRow(0, 100, 10, 5, false), 110, 30, 7, false), 140, 20, 4, false);
  const struct {
    const char* Code;
    double OnHand, Average, LastPrice;
  } Expected[] = {{"P1", 160, P1Average, 4}, {"P2", 10, 2, 2}, {"P3", 5, 1, 1}};
  for (const auto& E : Expected) {
    EXPECT_DOUBLE_EQ(J.Item(E.Code, "OnHandQty"), E.OnHand) << E.Code;
    EXPECT_DOUBLE_EQ(J.Item(E.Code, "AVAGEPURPRICE"), E.Average) << E.Code;
    EXPECT_DOUBLE_EQ(J.Item(E.Code, "SPURPRICE"), E.LastPrice) << E.Code;
  }
  J.ExpectBooks();
  // Deleted in one batch, as a document's deletion does: the quantities
  // go back.
  J.Posting([&] {
    TStockItemBatch Deletion(*J.Dm);
    ASSERT_TRUE(J.Find(QStringLiteral("V1"), 1));
    while (!J.Jnl().IsEmpty()) {
      J.Jnl().First();
      J.Jnl().Delete();
    }
    Deletion.Write();
  });
  EXPECT_DOUBLE_EQ(J.Item("P1", "OnHandQty"), 100);
  EXPECT_DOUBLE_EQ(J.Item("P2", "OnHandQty"), 0);
  EXPECT_DOUBLE_EQ(J.Item("P3", "OnHandQty"), 0);
  J.ExpectBooks();
  EXPECT_TRUE(J.Responder.Messages().empty()) << J.Responder.Keys().join(',').toStdString();
}

// A save's batch writes its items in code order, as the codes compare (a
// capital before a small letter), whatever order its rows named them in:
// every save then takes the items' row locks in one order. An unknown item
// is reported in its place in that order.
TEST(StockJournalEvents, ASavesItemsAreWrittenInCodeOrder) {
  Journal J;
  for (const char* Code : {"B2", "A1", "b1", "C"}) J.AddItem(Code, "P", 0, 0, 0);
  QStringList Written;
  TVODTable& Stock = J.Dm->taStockSearch;
  Stock.BeforePost = [&](TDataSet* D) { Written << D->FieldByName("StockCode")->AsString(); };
  J.Posting([&] {
    TStockItemBatch Save(*J.Dm);
    J.Jnl().Open();
    double ItemNo = 0;
    for (const char* Code : {"b1", "C", "ZZ", "B2", "A1", "C"}) {
      J.Jnl().Append();
      J.Fill({"V1", ++ItemNo, "VI", Code, 1, 2});
      J.Jnl().Post();
    }
    Save.Write();
  });
  Stock.BeforePost = nullptr;
  EXPECT_EQ(Written, (QStringList{"A1", "B2", "C", "b1"}));
  EXPECT_DOUBLE_EQ(J.Item("C", "OnHandQty"), 2);
  EXPECT_EQ(J.Responder.Keys(), QStringList{"NoRecordFound"});
}

// One save's batch against the same rows posted one by one, on two sets
// of items and orders that start alike: purchases, sales and returns
// filling order lines, an edit that changes a row's quantity, one that
// moves a row to the other item, and the rows' deletion. The items and
// order lines come out the same to the last bit.
TEST(StockJournalEvents, ASavesBatchLeavesWhatRowByRowLeaves) {
  Journal J;
  for (const char* Set : {"A", "B"}) {
    const QString X = QLatin1String(Set);
    J.AddItem(qPrintable(X + QStringLiteral("1")), "P", 8, 8, 2.5, 10, 40);
    J.AddItem(qPrintable(X + QStringLiteral("2")), "P", 0, 0, 0);
    J.Exec(QStringLiteral("INSERT INTO Po (SqNo, BillNo, Completed) VALUES ('P%1', 'PO%1', FALSE)").arg(X));
    J.Exec(QStringLiteral("INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, Completed) VALUES "
                          "('P%1', 1, 'PO%1', '%2', 40, 0, FALSE)")
               .arg(X, X + QStringLiteral("1")));
    J.Exec(QStringLiteral("INSERT INTO So (SqNo, BillNo, Completed) VALUES ('S%1', 'SO%1', FALSE)").arg(X));
    J.Exec(QStringLiteral("INSERT INTO SoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, Completed) VALUES "
                          "('S%1', 1, 'SO%1', '%2', 10, 0, FALSE)")
               .arg(X, X + QStringLiteral("1")));
  }
  const auto RowsOf = [](const QString& X) {
    const QString Doc = QStringLiteral("D") + X, Po = QStringLiteral("PO") + X, So = QStringLiteral("SO") + X;
    const QString One = X + QStringLiteral("1"), Two = X + QStringLiteral("2");
    return std::vector<Row>{{Doc, 1, "VI", One, 10, 5, 1, Po, 1},  {Doc, 2, "VI", One, 30, 7},
                            {Doc, 3, "SI", One, 4, 12, -1, So, 1}, {Doc, 4, "VI", Two, 5, 3},
                            {Doc, 5, "VR", One, 2, 6, -1, Po, 1},  {Doc, 6, "SR", One, 1, 12, 1, So, 1},
                            {Doc, 7, "VI", One, 20, 4.125}};
  };
  const auto Edits = [&](const QString& X,
                         const std::function<void(double, const std::function<void(TDataSet&)>&)>& Edit) {
    Edit(2, [](TDataSet& D) { D.FieldByName(QStringLiteral("Qty"))->SetAsFloat(25); });
    Edit(4, [X](TDataSet& D) { D.FieldByName(QStringLiteral("StockCode"))->SetAsString(X + QStringLiteral("1")); });
    Edit(7, [](TDataSet& D) { D.FieldByName(QStringLiteral("UnitPrice"))->SetAsFloat(4.5); });
  };
  const auto Compare = [&](const char* When) {
    SCOPED_TRACE(When);
    for (const char* N : {"1", "2"})
      for (const char* Field : {"OnHandQty", "POQTY", "SOQTY", "AVAGEPURPRICE", "SPURPRICE"})
        EXPECT_EQ(J.Item(qPrintable(QStringLiteral("A") + QLatin1String(N)), Field),
                  J.Item(qPrintable(QStringLiteral("B") + QLatin1String(N)), Field))
            << N << " " << Field;
    for (const char* Sql :
         {"SELECT ShipedQty FROM PoItem WHERE BillNo = 'PO%1'", "SELECT ShipedQty FROM SoItem WHERE BillNo = 'SO%1'"})
      EXPECT_EQ(J.Value(QString::fromLatin1(Sql).arg(QLatin1Char('A'))),
                J.Value(QString::fromLatin1(Sql).arg(QLatin1Char('B'))))
          << Sql;
    for (const char* Sql :
         {"SELECT Completed FROM PoItem WHERE BillNo = 'PO%1'", "SELECT Completed FROM SoItem WHERE BillNo = 'SO%1'",
          "SELECT Completed FROM So WHERE BillNo = 'SO%1'"})
      EXPECT_EQ(J.Text(QString::fromLatin1(Sql).arg(QLatin1Char('A'))),
                J.Text(QString::fromLatin1(Sql).arg(QLatin1Char('B'))))
          << Sql;
    J.ExpectBooks();
  };

  // A: every row its own posting.
  for (const Row& R : RowsOf(QStringLiteral("A"))) J.Insert(R);
  // B: one save.
  J.Posting([&] {
    TStockItemBatch Save(*J.Dm);
    if (!J.Jnl().Active()) J.Jnl().Open();
    for (const Row& R : RowsOf(QStringLiteral("B"))) {
      J.Jnl().Append();
      J.Fill(R);
      J.Jnl().Post();
    }
    Save.Write();
  });
  Compare("saved");

  Edits(QStringLiteral("A"), [&](double ItemNo, const std::function<void(TDataSet&)>& Edit) {
    J.Change(QStringLiteral("DA"), ItemNo, Edit);
  });
  J.Posting([&] {
    TStockItemBatch Save(*J.Dm);
    Edits(QStringLiteral("B"), [&](double ItemNo, const std::function<void(TDataSet&)>& Edit) {
      ASSERT_TRUE(J.Find(QStringLiteral("DB"), ItemNo));
      J.Jnl().Edit();
      Edit(J.Jnl());
      J.Jnl().Post();
    });
    Save.Write();
  });
  Compare("edited");

  for (int ItemNo = 1; ItemNo <= 7; ++ItemNo) J.Remove(QStringLiteral("DA"), ItemNo);
  J.Posting([&] {
    TStockItemBatch Deletion(*J.Dm);
    for (int ItemNo = 1; ItemNo <= 7; ++ItemNo) {
      ASSERT_TRUE(J.Find(QStringLiteral("DB"), ItemNo));
      J.Jnl().Delete();
    }
    Deletion.Write();
  });
  Compare("deleted");
  EXPECT_TRUE(J.Responder.Messages().empty()) << J.Responder.Keys().join(',').toStdString();
}

TEST(StockJournalEvents, BalancesRollBackWithThePosting) {
  Journal J;
  J.AddItem("P1", "P", 0, 0, 3);
  J.Exec("INSERT INTO Po (SqNo, BillNo, Completed) VALUES ('P0001', 'PO001', TRUE)");
  J.Exec(
      "INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, Completed) VALUES ('P0001', 1, 'PO001', "
      "'P1', 10, 10, TRUE)");
  J.Exec("UPDATE Stock SET POQTY = 0 WHERE StockCode = 'P1'");
  // A return that reopens the order, then the posting fails after it.
  EXPECT_THROW(J.Posting([&] {
    J.Jnl().Open();
    J.Jnl().Append();
    J.Fill({"R1", 1, "VR", "P1", 4, 5, -1, "PO001", 1});
    J.Jnl().Post();
    throw Exception(u"the posting failed later");
  }),
               Exception);
  EXPECT_EQ(J.Value("SELECT COUNT(*) FROM StockJnl"), 0);
  EXPECT_EQ(J.Item("P1", "OnHandQty"), 0);
  EXPECT_EQ(J.Item("P1", "POQTY"), 0);
  EXPECT_EQ(J.Value("SELECT ShipedQty FROM PoItem"), 10);
  EXPECT_EQ(J.Text("SELECT Completed FROM Po"), QStringLiteral("True"));
  J.ExpectBooks();
}

}  // namespace
