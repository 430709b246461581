/*
 * Checks what the line rules do when a field is set and when a line is posted: amounts, stock code
 * look-ups, message boxes, order links and numbering. The tests write to the line tables directly,
 * after NewDocument has opened a header for them. A refusal shows as EAbort together with the
 * message key kept by Responder. FlagScope raises a global flag for one block, and the rules
 * behave differently while it is up.
 */
#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::TradeBooks;

class LineRulesTest : public TradeBooks {
 protected:
  TVODTable& L(TTradeKind K) { return Vnt->Lines(K); }
  double N(TTradeKind K, const char* Name) { return L(K).FieldByName(QString::fromLatin1(Name))->AsFloat(); }
  QString S(TTradeKind K, const char* Name) { return L(K).FieldByName(QString::fromLatin1(Name))->AsString(); }
};

TEST_F(LineRulesTest, AmountsDiscountsAndDefaults) {
  // 12.5 x 3 at 10 % and rate 2.
  NewDocument(tkSi, "SI-1", "C1", 2);
  L(tkSi).Append();
  L(tkSi).FieldByName("Ename")->SetAsString("Labour");
  L(tkSi).FieldByName("ForUnitPrice")->SetAsFloat(12.5);
  L(tkSi).FieldByName("Qty")->SetAsFloat(3);
  L(tkSi).FieldByName("ItemDisc")->SetAsFloat(10);
  L(tkSi).FieldByName("CostPrice")->SetAsFloat(4);
  L(tkSi).Post();
  // Before conversion, 12.5 x 3 = 37.5 less 10 % (3.75) gives 33.75. Amount stays in the
  // document's currency although its name lacks the For; ItemDiscAmt, NetItemAmt and UnitPrice are
  // multiplied by the rate 2.
  EXPECT_DOUBLE_EQ(N(tkSi, "Amount"), 33.75);
  EXPECT_DOUBLE_EQ(N(tkSi, "ForItemDiscAmt"), 3.75);
  EXPECT_DOUBLE_EQ(N(tkSi, "ItemDiscAmt"), 7.5);
  EXPECT_DOUBLE_EQ(N(tkSi, "NetItemAmt"), 67.5);
  EXPECT_DOUBLE_EQ(N(tkSi, "UnitPrice"), 25);
  EXPECT_EQ(N(tkSi, "ItemNo"), 1);
  // Without stock code: untaxed, no cost.
  EXPECT_FALSE(L(tkSi).FieldByName("Taxable")->AsBoolean());
  EXPECT_EQ(N(tkSi, "CostPrice"), 0);

  // A scanned bar code becomes the stock code; quantity 0 becomes 1.
  L(tkSi).Append();
  L(tkSi).FieldByName("StockCode")->SetAsString("4890001");
  EXPECT_EQ(S(tkSi, "StockCode"), "B");
  EXPECT_EQ(S(tkSi, "Ename"), "Bolt");
  EXPECT_EQ(S(tkSi, "Unit"), "BOX");
  L(tkSi).Post();
  EXPECT_EQ(N(tkSi, "Qty"), 1);
  EXPECT_EQ(N(tkSi, "ItemNo"), 2);

  // A code that is neither: refused, the value stays to be corrected.
  L(tkSi).Append();
  Responder.Clear();
  // The look-up runs as the field is set, so the refusal comes here and not at Post. Cancel then
  // drops the unfinished row.
  EXPECT_THROW(L(tkSi).FieldByName("StockCode")->SetAsString("NOPE"), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildStockCode"});
  L(tkSi).Cancel();

  // The stock adjustment asks for a quantity instead.
  NewDocument(tkSa, "SA-1", "");
  L(tkSa).Append();
  L(tkSa).FieldByName("StockCode")->SetAsString("A");
  Responder.Clear();
  EXPECT_THROW(L(tkSa).Post(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InputQty"});
  EXPECT_EQ(L(tkSa).State(), dsInsert);
  L(tkSa).Cancel();
}

TEST_F(LineRulesTest, InformationBoxesOfTheSalesInvoice) {
  Exec("UPDATE Stock SET OnHandQty = 10, SAFETYQTY = 5, MINPRICE = 50 WHERE StockCode = 'A'");
  Exec("UPDATE Stock SET OnHandQty = 0, SAFETYQTY = 5 WHERE StockCode = 'SV'");
  NewDocument(tkSi, "SI-2", "C1");
  struct Case {
    const char* Code;
    double Qty, Price;
    QStringList Keys;
  };
  // Each line is weighed alone against the 10 on hand: 5 leaves 5, which does not exceed the
  // safety quantity 5 and warns, while 4 leaves 6 and does not. SV has nothing on hand, yet 9 of
  // it raise no box. The price 40 is under the minimum 50.
  for (const Case& C : {Case{"A", 5, 60, {"LessSaftyQty"}}, Case{"A", 4, 60, {}}, Case{"SV", 9, 1, {}},
                        Case{"A", 1, 40, {"MinPrice"}}}) {
    SCOPED_TRACE(std::string(C.Code) + " " + std::to_string(C.Qty));
    Responder.Clear();
    AddLine(tkSi, C.Code, C.Qty, C.Price);
    EXPECT_EQ(Responder.Keys(), C.Keys);
    EXPECT_EQ(L(tkSi).State(), dsBrowse);  // stored all the same
  }
}

TEST_F(LineRulesTest, OrderLinksAndReturnedQuantities) {
  NewDocument(tkPo, "PO-1", "V2");
  AddLine(tkPo, "A", 10, 1);
  Vnt->taPo.Post();
  Exec("UPDATE PoItem SET ShipedQty = 4 WHERE BillNo = 'PO-1'");

  // A copied line keeps its link until its item changes.
  NewDocument(tkVi, "VI-1", "V2");
  {
    FlagScope Copying(CopyingDocument, true);
    L(tkVi).Append();
    L(tkVi).FieldByName("StockCode")->SetAsString("A");
    L(tkVi).FieldByName("Qty")->SetAsFloat(1);
    L(tkVi).FieldByName("PONo")->SetAsString("PO-1");
    L(tkVi).FieldByName("PoItemNo")->SetAsFloat(1);
    L(tkVi).Post();
  }
  EXPECT_EQ(S(tkVi, "PONo"), "PO-1");
  L(tkVi).Edit();
  // The flag is down again here, so the new stock code clears both link fields.
  L(tkVi).FieldByName("StockCode")->SetAsString("B");
  L(tkVi).Post();
  EXPECT_EQ(S(tkVi, "PONo"), "");
  EXPECT_EQ(N(tkVi, "PoItemNo"), 0);
  Vnt->taVi.Cancel();

  // A new return of 5 against 4 shipped is refused.
  // Written as the copy command writes it: the flag is up while the line
  // is posted.
  auto ReturnLine = [&](double Qty) {
    // Leaves the row unposted, so the caller chooses when the quantity check in Post runs.
    L(tkVr).Append();
    L(tkVr).FieldByName("StockCode")->SetAsString("A");
    L(tkVr).FieldByName("Qty")->SetAsFloat(Qty);
    L(tkVr).FieldByName("PONo")->SetAsString("PO-1");
    L(tkVr).FieldByName("PoItemNo")->SetAsFloat(1);
  };
  NewDocument(tkVr, "VR-1", "V2");
  {
    FlagScope Copying(CopyingDocument, true);
    ReturnLine(5);
    Responder.Clear();
    EXPECT_THROW(L(tkVr).Post(), EAbort);
    EXPECT_EQ(Responder.Keys(), QStringList{"OverShipedQty"});
    // The refused row is still being inserted, so 3, which is within the 4 shipped, can be put in
    // and posted.
    L(tkVr).FieldByName("Qty")->SetAsFloat(3);
    L(tkVr).Post();
  }
  SetTotals(tkVr, 3);
  Vnt->taVr.Post();

  // Edited, the line had 3 against (now) 2 shipped: 5 passes, 6 does not.
  Exec("UPDATE PoItem SET ShipedQty = 2 WHERE BillNo = 'PO-1'");
  Vnt->taVr.Edit();
  L(tkVr).First();
  L(tkVr).Edit();
  // The line's own stored 3 is added back to the 2 shipped, which makes 5 the limit.
  L(tkVr).FieldByName("Qty")->SetAsFloat(6);
  Responder.Clear();
  EXPECT_THROW(L(tkVr).Post(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"OverShipedQty"});
  L(tkVr).FieldByName("Qty")->SetAsFloat(5);
  L(tkVr).Post();
  Vnt->taVr.Cancel();
}

TEST_F(LineRulesTest, NumberingFloorAndImportedLines) {
  NewDocument(tkVi, "VI-2", "V2");
  Vnt->OFItemNo = 7;
  {
    FlagScope Inserting(InsertingItemLine, true);
    L(tkVi).Append();
    L(tkVi).FieldByName("ItemNo")->SetAsFloat(3);
    L(tkVi).FieldByName("StockCode")->SetAsString("A");
    L(tkVi).Post();
  }
  EXPECT_EQ(N(tkVi, "ItemNo"), 3);
  EXPECT_EQ(Vnt->FItemNo, 7);
  AddLine(tkVi, "A", 1, 1);
  EXPECT_EQ(N(tkVi, "ItemNo"), 7);
  EXPECT_EQ(Vnt->FItemNo, 8);
  Vnt->taVi.Cancel();
  // Takes the floor away, so that the imported order below numbers from 1.
  Vnt->OFItemNo = 0;

  // Imported: numbered and priced, no check, no look-up, no totals; a
  // purchase-order line untaxed.
  int Looked = 0, Totalled = 0;
  Vnt->Routines.UpdateLastPrice = [&](TTradeKind) { ++Looked; };
  Vnt->Routines.UpdateItemTotal = [&](TTradeKind) { ++Totalled; };
  // Raised before the header is made and kept up to the end of the test, so header and line are
  // both written as imported.
  FlagScope Importing(ImportingData, true);
  NewDocument(tkPo, "PO-3", "V2", 2);
  L(tkPo).Append();
  L(tkPo).FieldByName("StockCode")->SetAsString("NOPE");
  L(tkPo).FieldByName("Taxable")->SetAsBoolean(true);
  L(tkPo).FieldByName("Qty")->SetAsFloat(2);
  L(tkPo).FieldByName("ForUnitPrice")->SetAsFloat(3);
  L(tkPo).Post();
  EXPECT_EQ(N(tkPo, "ItemNo"), 1);
  // 2 x 3 at rate 2 gives 12: the amounts are computed even for a stock code that was accepted
  // unchecked.
  EXPECT_EQ(N(tkPo, "NetItemAmt"), 12);
  EXPECT_FALSE(L(tkPo).FieldByName("Taxable")->AsBoolean());
  EXPECT_EQ(Looked, 0);
  EXPECT_EQ(Totalled, 0);
  EXPECT_TRUE(Responder.Keys().isEmpty());
  Vnt->taPo.Cancel();
}

}  // namespace
