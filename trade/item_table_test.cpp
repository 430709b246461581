#include <gtest/gtest.h>

#include "engine/components/vod_error.h"
#include "trade/document_test_support.h"

namespace {

using trade_test::Q;
using trade_test::TradeDocuments;

class ItemTable : public TradeDocuments {
 protected:
  int Copies() { return Vnt->taItem.Active() ? Vnt->taItem.RecordCount() : -1; }
  // The copy of line ItemNo, if there is one.
  bool CopyOf(double ItemNo) {
    return Vnt->taItem.Locate("SqNo;ItemNo", Variant(Variant::Array{Variant(std::u16string(u"1")), Variant(ItemNo)}),
                              {});
  }
};

TEST_F(ItemTable, OpenedOnceDroppedOnceAndClosedWithoutAnOpen) {
  // Closing what was never made only closes the component.
  EXPECT_NO_THROW(Vnt->CloseItemTable());
  EXPECT_TRUE(Dm->CreateTempTable("subitems"));
  Vnt->OpenItemTable();
  EXPECT_FALSE(Dm->CreateTempTable("subitems"));
  // A second open finds the table and only reopens it.
  Vnt->OpenItemTable();
  EXPECT_TRUE(Vnt->taItem.Active());
  for (const char* Column : {"SqNo", "ONo", "OItemNo", "OpeningQTy", "SHIPEDQTY", "Opt"})
    EXPECT_NE(Vnt->taItem.FindField(Q(Column)), nullptr) << Column;
  Vnt->CloseItemTable();
  EXPECT_FALSE(Vnt->taItem.Active());
  EXPECT_TRUE(Dm->CreateTempTable("subitems"));
}

TEST_F(ItemTable, AReturnKeepsEachOrderLinkedLineAsItWasBeforeItsFirstChange) {
  for (TTradeKind K : {tkVr, tkSr}) {
    SCOPED_TRACE(TradeKind(K).Code);
    const bool Sales = K == tkSr;
    const QString Link = Sales ? "SONO='SO1';SOITEMNO=4" : "PONO='PO1';POITEMNO=4";
    EditDocument(K, "MCODE='V1';CURCODE='USD';CURRATE=7.8", {});
    Insert(Q(TradeKind(K).LineTable), "SqNo='1';BillNo='B1';ItemNo=1;STOCKCODE='P1';QTY=1;UNITPRICE=78");
    Insert(Q(TradeKind(K).LineTable),
           "SqNo='1';BillNo='B1';ItemNo=2;STOCKCODE='M1';QTY=5;UNITPRICE=15.6;FORUNITPRICE=2;ITEMDISC=5;" + Link);
    TVODTable& L = Vnt->Lines(K);
    L.Refresh();
    if (!L.BeforeEdit) L.BeforeEdit = [this, K](TDataSet*) { Vnt->KeepLineBeforeEdit(K); };
    Vnt->OpenItemTable();
    auto Change = [&](int ItemNo, double Qty) {
      ASSERT_TRUE(L.Locate("ItemNo", Variant(double(ItemNo)), {}));
      L.Edit();
      L.FieldByName("Qty")->SetAsFloat(Qty);
      L.Post();
    };
    // A line naming no order is kept only as it is posted, marked "-".
    Change(1, 2);
    ASSERT_EQ(Copies(), 1);
    TVODTable& Copy = Vnt->taItem;
    ASSERT_TRUE(CopyOf(1));
    EXPECT_EQ(Str(Copy, "Opt"), "-");
    EXPECT_EQ(Num(Copy, "QTY"), 2);
    // An order-linked line once, as it was before its first change.
    for (double Qty : {6.0, 7.0, 8.0}) Change(2, Qty);
    ASSERT_EQ(Copies(), 2);
    ASSERT_TRUE(CopyOf(2));
    EXPECT_EQ(Str(Copy, "Opt"), "");
    EXPECT_EQ(Num(Copy, "QTY"), 5);
    EXPECT_EQ(Num(Copy, "ItemNo"), 2);
    EXPECT_EQ(Str(Copy, "ONo"), Sales ? "SO1" : "PO1");
    EXPECT_EQ(Num(Copy, "OItemNo"), 4);
    EXPECT_EQ(Str(Copy, "STOCKCODE"), "M1");
    EXPECT_EQ(Num(Copy, "ITEMDISC"), 5);
    EXPECT_EQ(Str(Copy, "BillNo"), "B1");
    // Not while the auditor or the import rebuilds, nor on a header in browse.
    Dm->EmptyTempTable("subitems");
    Copy.Refresh();
    {
      FlagScope Inserting(InsertingItemLine, true);
      Change(2, 9);
    }
    Vnt->Header(K).Cancel();
    Change(2, 10);
    EXPECT_EQ(Copies(), 0);
    Vnt->CloseItemTable();
    Vnt->CloseAll();
  }
}

TEST_F(ItemTable, SalesKindsRepriceAtANewRate) {
  TVODTable& H = EditDocument(
      tkQuot, "MCode='C1';CurCode='USD';CurRate=7.8;Taxable=FALSE",
      {"StockCode='P1';UnitPrice=78;ForUnitPrice=78;Qty=1;ItemDisc=0;NetItemAmt=78",
       "StockCode='S1';UnitPrice=0;ForUnitPrice=0;Qty=2;ItemDisc=0;NetItemAmt=0",
       "StockCode='M1';UnitPrice=0;ForUnitPrice=0;CostPrice=39;ForCostPrice=39;Qty=3;ForTotalCost=117;ItemDisc=0"});
  TVODTable& L = Vnt->taQuotItem;
  L.Last();
  Vnt->UpdateUnitPrice(tkQuot);
  L.First();
  EXPECT_DOUBLE_EQ(Num(L, "ForUnitPrice"), 10);
  L.Next();
  EXPECT_EQ(Num(L, "ForUnitPrice"), 0);
  L.Next();
  EXPECT_DOUBLE_EQ(Num(L, "ForCostPrice"), 5);
  EXPECT_DOUBLE_EQ(Num(L, "ForTotalCost"), 15);
  EXPECT_EQ(Num(L, "ForUnitPrice"), 0);
  // The totals follow, the line and the flags are as they were.
  EXPECT_DOUBLE_EQ(Num(H, "ForItemTotal"), 10);
  EXPECT_DOUBLE_EQ(Num(H, "ForTotalCost"), 15);
  EXPECT_FALSE(InsertingItemLine || UpdatingUnitPrices);

  // A rate that is not positive is refused before any line changes.
  H.FieldByName("CurRate")->SetAsFloat(0);
  L.Last();
  EXPECT_THROW(Vnt->UpdateUnitPrice(tkQuot), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildCurRate"});
  EXPECT_EQ(Num(L, "ItemNo"), 3);
  EXPECT_FALSE(InsertingItemLine || UpdatingUnitPrices || L.ControlsDisabled());
  L.First();
  EXPECT_DOUBLE_EQ(Num(L, "ForUnitPrice"), 10);
}

TEST_F(ItemTable, AClientCurrencyTheTableLacksIsTheCompanys) {
  TVODTable& H = EditDocument(tkSi, "MCODE='C1';CURCODE='USD';CURRATE=1");
  Vnt->SetClientCurRate(tkSi);
  EXPECT_DOUBLE_EQ(Num(H, "CURRATE"), 7.8);
  H.FieldByName("CURCODE")->SetAsString("EUR");
  Vnt->SetClientCurRate(tkSi);
  EXPECT_EQ(Str(H, "CURCODE"), "HKD");
  EXPECT_DOUBLE_EQ(Num(H, "CURRATE"), 1);
}

// The quotation's post-error event as the header's life cycle binds it: a
// broken key is retried only when the number check changed the number.
class QuotationNumber : public TradeDocuments {
 protected:
  void SetUp() override {
    TradeDocuments::SetUp();
    for (const char* No : {"Q0010", "Q0011"})
      Insert("Quot", QStringLiteral("SqNo='S%1';BillNo='%1';MCode='C1'").arg(Q(No)));
    Insert("Quot", "SqNo='S5';BillNo='Q0005';MCode='C1'");
    for (int I = 1; I <= 2; ++I)
      Insert("QuotItem", QStringLiteral("SqNo='S5';BillNo='Q0005';ItemNo=%1;StockCode='P1';Qty=1").arg(I));
    Vnt->taQuot.OnPostError = [this](TDataSet* S, const Exception& E, TDataAction& A) {
      ++PostErrors;
      const auto* Engine = dynamic_cast<const EVODError*>(&E);
      if (Engine && Engine->ErrorCode() == 1004 && Vnt->CheckInvoiceNo()) {
        A = daRetry;
        return;
      }
      Dm->PostError(S, E, A);
    };
    Vnt->taQuot.Open();
    Vnt->taQuotItem.Open();
  }
  int PostErrors = 0;
};

TEST_F(QuotationNumber, ATakenNumberIsReplacedOnlyWithConsent) {
  TVODTable& H = Vnt->taQuot;
  // An edited quotation given a taken number: Yes renumbers it and its lines.
  ASSERT_TRUE(H.Locate("BillNo", Variant(u"Q0005"), {}));
  H.Edit();
  H.FieldByName("BillNo")->SetAsString("Q0010");
  Responder.Answer(mrYes);
  H.Post();
  EXPECT_EQ(Responder.Keys(), QStringList{"ReplaceNo"});
  EXPECT_EQ(Responder.Messages().at(0).Text, "Q0010 was used by others, do you want tol replace it by using Q0012 ?");
  EXPECT_EQ(Value("SELECT BillNo FROM Quot WHERE SqNo = 'S5'"), "Q0012");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM QuotItem WHERE BillNo = 'Q0012'"), "2");
  EXPECT_FALSE(InsertingItemLine);

  // A new one: No empties the number and nothing is saved.
  Responder.Clear();
  H.Append();
  H.FieldByName("SqNo")->SetAsString("S9");
  H.FieldByName("BillNo")->SetAsString("Q0011");
  Responder.Answer(mrNo);
  EXPECT_THROW(H.Post(), EAbort);
  EXPECT_EQ(Str(H, "BillNo"), "");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Quot"), "3");
  H.Cancel();

  // A key broken by something else than the number: shown, not retried.
  Responder.Clear();
  PostErrors = 0;
  H.Append();
  H.FieldByName("SqNo")->SetAsString("S5");
  H.FieldByName("BillNo")->SetAsString("Q0020");
  EXPECT_ANY_THROW(H.Post());
  EXPECT_EQ(PostErrors, 1);
  EXPECT_EQ(Responder.Keys(), QStringList{"KEYVIOL"});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Quot WHERE BillNo = 'Q0020'"), "0");
  H.Cancel();
}

}  // namespace
