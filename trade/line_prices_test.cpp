/*
 * Drives new trade-document lines through the price look-up, then saves whole documents and checks
 * which last prices they leave behind. In the first half a header is put in edit, a stock code and
 * quantity are typed on a line, and a scripted dialog gives the user's answer; the line's two
 * prices and discount show which source won. In the second half rows are inserted by SQL, the
 * module walks them to store their prices, and a separate query reads LastPrice back. Last-price
 * rows, price level and dialog answer have to be in place before the quantity is set, because that
 * sets off the look-up.
 */
#include <gtest/gtest.h>

#include "trade/document_test_support.h"

namespace {

using trade_test::Q;
using trade_test::ScriptedPriceDialog;
using trade_test::TradeDocuments;

class LinePrices : public TradeDocuments {
 protected:
  void SetUp() override {
    TradeDocuments::SetUp();
    Vnt->VendorUnitPriceDialog = &VendorDialog;
    Vnt->SalesUnitPriceDialog = SalesDialog;
  }
  // A new line of the kind on the current header, its prices and discount
  // set to values of its own so that a change shows, then its stock code
  // and quantity typed: the quantity's change looks the price up, once.
  // Without its stock code's own check (Checked false) the line meets the
  // look-up's refusal of an unknown code, as when the item went after it
  // was typed.
  TVODTable& NewLine(TTradeKind K, const char* Code, double Qty = 1, bool Checked = true) {
    TVODTable& L = Vnt->Lines(K);
    L.Append();
    L.FieldByName("SqNo")->SetAsString("1");
    L.FieldByName("ItemNo")->SetAsFloat(1);
    L.FieldByName("UnitPrice")->SetAsFloat(1.5);
    L.FieldByName("ForUnitPrice")->SetAsFloat(2.5);
    // Falling back to the standard price leaves ItemDisc alone, so this 3 is the expected discount
    // of those cases; quantity breaks and an applied last price write over it.
    L.FieldByName("ItemDisc")->SetAsFloat(3);
    TField* StockCode = L.FieldByName("StockCode");
    const auto Check = StockCode->OnChange;
    if (!Checked) StockCode->OnChange = nullptr;
    StockCode->SetAsString(Q(Code));
    StockCode->OnChange = Check;
    // Set last, because the look-up it sets off reads the stock code and, for items with breaks,
    // this quantity.
    L.FieldByName("Qty")->SetAsFloat(Qty);
    return L;
  }
  // Writes the row straight to the table, so it must come before the line is typed: the look-up
  // opens taLastPrice if it is closed, but refreshes an open one only for tkPo.
  void LastPrice(const char* Party, const char* Code, double Local, double Foreign, double Disc, const char* Cur) {
    Insert("LastPrice", QStringLiteral("MCODE='%1';STOCKCODE='%2';UNITPRICE=%3;FORUNITPRICE=%4;DISCRATE=%5;"
                                       "CURCODE='%6';BILLNO='OLD';BILLDATE=DATE '2018-01-02';QTY=1")
                            .arg(Q(Party), Q(Code))
                            .arg(Local)
                            .arg(Foreign)
                            .arg(Disc)
                            .arg(Q(Cur)));
  }
  // Compared within a tolerance, since the foreign price may come from a division such as 78 /
  // 7.8, which need not be exactly 10 in binary.
  void Prices(TDataSet& L, double Local, double Foreign, double Disc) {
    EXPECT_NEAR(Num(L, "UnitPrice"), Local, 1e-9);
    EXPECT_NEAR(Num(L, "ForUnitPrice"), Foreign, 1e-9);
    EXPECT_NEAR(Num(L, "ItemDisc"), Disc, 1e-9);
  }
  // Gives up the unposted line and header and closes the tables before their rows are deleted, so
  // each case starts from nothing. The sales dialog's count is not cleared here; the sales test
  // zeroes it for each case.
  void Reset(TTradeKind K) {
    Vnt->Lines(K).Cancel();
    Vnt->Header(K).Cancel();
    Vnt->CloseAll();
    for (const char* T : {"LastPrice", TradeKind(K).HeaderTable, TradeKind(K).LineTable})
      Exec(QStringLiteral("DELETE FROM %1").arg(Q(T)));
    VendorDialog.Shown = 0;
    Responder.Clear();
  }

  // The module holds this one by plain pointer, so the fixture owns it; the sales dialog is shared
  // with the module.
  ScriptedPriceDialog VendorDialog;
  std::shared_ptr<ScriptedPriceDialog> SalesDialog = std::make_shared<ScriptedPriceDialog>();
};

TEST_F(LinePrices, PurchaseLinesOfferTheLastPriceAgainstTheStandardOne) {
  const struct {
    const char* Name;
    TTradeKind Kind;
    const char* RowCurrency;  // nullptr: no last price
    TModalResult Answer;
    bool Dialog;
    double Local, Foreign, Disc;
    int Shown;
  } Cases[] = {
      // Last bought at 12.50 dollars less 5 %, the dollar then at 7.8.
      {"same currency, Apply Last Price", tkVi, "USD", mrYes, true, 97.5, 12.5, 5, 1},
      {"same currency, Apply Default Price", tkVr, "USD", mrNo, true, 78, 10, 3, 1},
      {"closing the dialog", tkPo, "USD", mrCancel, true, 78, 10, 3, 1},
      // Last bought in Hong Kong dollars: the local price at today's rate.
      {"another currency", tkVi, "HKD", mrYes, true, 97.5, 12.5, 5, 1},
      {"never bought from this vendor", tkPo, nullptr, mrYes, true, 78, 10, 3, 0},
      {"no purchase window to ask", tkVi, "USD", mrYes, false, 78, 10, 3, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A row in another currency gets 99 as its foreign price, a figure that must not come through:
    // the look-up then divides the local price by the header's rate, 97.5 / 7.8 = 12.5.
    if (C.RowCurrency) LastPrice("V1", "P1", 97.5, C.RowCurrency == QLatin1String("USD") ? 12.5 : 99, 5, C.RowCurrency);
    EditDocument(C.Kind, "MCode='V1';CurCode='USD';CurRate=7.8");
    VendorDialog.Answer = C.Answer;
    Vnt->VendorUnitPriceDialog = C.Dialog ? &VendorDialog : nullptr;
    TVODTable& L = NewLine(C.Kind, "P1");
    Prices(L, C.Local, C.Foreign, C.Disc);
    EXPECT_EQ(VendorDialog.Shown, C.Shown);
    Reset(C.Kind);
  }
}

TEST_F(LinePrices, SalesLinesTakeBreaksLevelsOrTheLastPrice) {
  const struct {
    const char* Name;
    TTradeKind Kind;
    const char* Code;
    double Qty;
    const char* Level;
    bool LastRow;
    TModalResult Answer;
    double Local, Foreign, Disc;
  } Cases[] = {
      // Breaks at 10 (2 %) and 50 (5 %) sell at the standard price to
      // every client, last price or not.
      {"below the first break", tkSi, "P2", 9, "D", true, mrYes, 100, 100, 0},
      {"at the first break", tkSr, "P2", 10, "D", true, mrYes, 100, 100, 2},
      {"below the second break", tkQuot, "P2", 49, "R", false, mrYes, 100, 100, 2},
      {"at the second break", tkDn, "P2", 50, "", false, mrYes, 100, 100, 5},
      {"price level D", tkSo, "P1", 1, "D", false, mrYes, 90, 90, 3},
      {"price level R", tkSi, "P1", 1, "R", false, mrYes, 95, 95, 3},
      {"price level P", tkSi, "P1", 1, "P", false, mrYes, 85, 85, 3},
      {"an unknown level sells at the standard price", tkSi, "P1", 1, "X", false, mrYes, 100, 100, 3},
      {"the last price taken", tkSi, "P1", 1, "D", true, mrYes, 97.5, 97.5, 5},
      {"the level price chosen over the last", tkSo, "P1", 1, "D", true, mrNo, 90, 90, 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.LastRow) LastPrice("C1", C.Code, 97.5, 97.5, 5, "HKD");
    // At a rate of 1 the local and foreign prices are equal, so the cases differ only in where the
    // price comes from.
    EditDocument(C.Kind, "MCode='C1';CurCode='HKD';CurRate=1");
    Vnt->PriceLevel = Q(C.Level);
    SalesDialog->Answer = C.Answer;
    SalesDialog->Shown = 0;
    TVODTable& L = NewLine(C.Kind, C.Code, C.Qty);
    Prices(L, C.Local, C.Foreign, C.Disc);
    // Only P1 with a stored last price asks. P2 has breaks, and the look-up returns with their
    // price before it reaches the last prices.
    EXPECT_EQ(SalesDialog->Shown, C.LastRow && Q(C.Code) == "P1" ? 1 : 0);
    Reset(C.Kind);
  }
}

TEST_F(LinePrices, RefusalsLeaveTheLinesPrices) {
  const struct {
    const char* Name;
    TTradeKind Kind;
    const char* Code;
    const char* Header;
    QStringList Keys;
    QString Text;
  } Cases[] = {
      {"an unknown stock code",
       tkVi,
       "NOPE",
       "MCode='V1';CurCode='USD';CurRate=7.8",
       {""},
       "Stock Code NOPE can not be found!"},
      {"a rate of 0, purchase side", tkPo, "P1", "MCode='V1';CurCode='USD';CurRate=0", {"InvaildCurRate"}, ""},
      {"a negative rate, sales side", tkSi, "P1", "MCode='C1';CurCode='USD';CurRate=-7.8", {"InvaildCurRate"}, ""},
      {"a rate of 0 under breaks", tkQuot, "P2", "MCode='C1';CurCode='USD';CurRate=0", {"InvaildCurRate"}, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EditDocument(C.Kind, C.Header);
    // A quantity of 20 is past P2's first break at 10, so a discount written before the rate was
    // refused would show as 2 instead of 3.
    EXPECT_THROW(NewLine(C.Kind, C.Code, 20, false), EAbort);
    // NewLine threw before returning, so the unfinished line is reached through the module.
    TVODTable& L = Vnt->Lines(C.Kind);
    Prices(L, 1.5, 2.5, 3);
    EXPECT_EQ(Responder.Keys(), C.Keys);
    if (!C.Text.isEmpty()) {
      EXPECT_EQ(Responder.Messages().at(0).Text, C.Text);
    }
    Reset(C.Kind);
  }
  // A line without stock code is not priced at all.
  EditDocument(tkVi, "MCode='V1';CurCode='USD';CurRate=0");
  // The header's rate of 0 would have any pricing refused with a message, so an empty list of
  // messages shows that the look-up stopped at the missing code.
  TVODTable& L = NewLine(tkVi, "");
  Prices(L, 1.5, 2.5, 3);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// ---- Storing the prices of a saved order

class LastPriceStore : public TradeDocuments {
 protected:
  // A purchase order of that number and date with its lines, as saved.
  void SaveOrder(TTradeKind K, const char* SqNo, const char* BillNo, const char* Date, const char* Party,
                 std::initializer_list<std::pair<const char*, double>> Lines) {
    const TTradeKindInfo& Info = TradeKind(K);
    // Whatever was saved under this SqNo goes first, so a second call with the same number stands
    // for saving the document again.
    Exec(QStringLiteral("DELETE FROM %1 WHERE SqNo = '%2'").arg(Q(Info.LineTable), Q(SqNo)));
    Exec(QStringLiteral("DELETE FROM %1 WHERE SqNo = '%2'").arg(Q(Info.HeaderTable), Q(SqNo)));
    Insert(Q(Info.HeaderTable), QStringLiteral("SqNo='%1';BillNo='%2';BillDate=DATE '%3';MCode='%4';CurCode='USD';"
                                               "CurRate=7.8")
                                    .arg(Q(SqNo), Q(BillNo), Q(Date), Q(Party)));
    int ItemNo = 0;
    for (const auto& [Code, Price] : Lines) {
      ++ItemNo;
      // The item number is also the discount and, times ten, the quantity, so a stored row tells
      // which line wrote it: a second line at 3 has a local price of 23.4, discount 2 and quantity
      // 20.
      Insert(Q(Info.LineTable), QStringLiteral("SqNo='%1';BillNo='%2';ItemNo=%3;StockCode='%4';ForUnitPrice=%5;"
                                               "UnitPrice=%6;ItemDisc=%7;Qty=%8")
                                    .arg(Q(SqNo), Q(BillNo))
                                    .arg(ItemNo)
                                    .arg(Q(Code))
                                    .arg(Price)
                                    .arg(Price * 7.8)
                                    .arg(ItemNo)
                                    .arg(ItemNo * 10));
    }
    TVODTable& H = Vnt->Header(K);
    H.Open();
    // The rows came in by SQL, so a table left open by an earlier call has to be refreshed before
    // Locate.
    H.Refresh();
    Vnt->Lines(K).Open();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(H.Locate("SqNo", Variant(QString::fromLatin1(SqNo).toStdU16String()), {}));
    Vnt->Lines(K).Refresh();
    // Without given lines, the save walks the line table and takes party, number, date and
    // currency from the header, which must therefore stand on this document.
    Vnt->SaveLastPrice(K);
  }
  // The stored row: bill, document-currency price, discount, currency, who.
  QString Row(const char* Party, const char* Code) {
    TVODQuery Query;
    Query.SetSessionName(Dm->dbKRV.SessionName());
    Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Query.SetSQLText("SELECT * FROM LastPrice WHERE MCODE = :P AND STOCKCODE = :C");
    Query.ParamByName("P")->SetAsString(Q(Party));
    Query.ParamByName("C")->SetAsString(Q(Code));
    Query.Open();
    if (Query.IsEmpty()) return "(none)";
    return QStringList{Str(Query, "BILLNO"), QString::number(Num(Query, "FORUNITPRICE")),
                       QString::number(Num(Query, "DISCRATE")), Str(Query, "CURCODE"), Str(Query, "ModifiedBy")}
        .join(u' ');
  }
};

TEST_F(LastPriceStore, ALaterDatedOrderKeepsItsPrice) {
  // The last-price table's before-post event copies this into ModifiedBy, the last word of each
  // expected row.
  UserId = "CLERK";
  SaveOrder(tkPo, "2", "PO5", "2018-03-05", "V1", {{"P1", 12}});
  EXPECT_EQ(Row("V1", "P1"), "PO5 12 1 USD CLERK");
  SaveOrder(tkPo, "1", "PO1", "2018-03-01", "V1", {{"P1", 11}, {"M1", 3}});
  // PO1 is dated before the stored row and did not write it, so P1 keeps 12, while M1 has no row
  // yet and gets one.
  EXPECT_EQ(Row("V1", "P1"), "PO5 12 1 USD CLERK");
  EXPECT_EQ(Row("V1", "M1"), "PO1 3 2 USD CLERK");
  // The 5 March order saved again rewrites its own row.
  SaveOrder(tkPo, "2", "PO5", "2018-03-05", "V1", {{"P1", 13}});
  EXPECT_EQ(Row("V1", "P1"), "PO5 13 1 USD CLERK");
  // Two lines of one item: the later line's price stays.
  SaveOrder(tkSo, "3", "SO1", "2018-03-06", "C1", {{"S1", 4}, {"S1", 5}});
  // The first line appends the row; the second finds it under its own bill number and writes over
  // it with price 5 and discount 2.
  EXPECT_EQ(Row("C1", "S1"), "SO1 5 2 USD CLERK");
  // No stock code, or no party: nothing stored.
  SaveOrder(tkQuot, "4", "Q1", "2018-03-07", "C1", {{"", 6}});
  SaveOrder(tkQuot, "5", "Q2", "2018-03-07", "", {{"W1", 6}});
  // The three rows are V1 with P1, V1 with M1, and C1 with S1.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LastPrice"), "3");
  // Q1 went through the walk, which disables the line table's controls and has to enable them
  // again; Q2 returned before that, having no party.
  EXPECT_FALSE(Vnt->taQuotItem.ControlsDisabled());
}

}  // namespace
