// A vendor invoice and a purchase order entered as the purchase entry
// windows enter them: the header first, then line after line, each line's
// stock code proposing its price and each saved line re-totalling the
// header, a rate change re-pricing through the window, the order's save
// storing its last prices.

#include <gtest/gtest.h>

#include "core/books/ledger_test_support.h"
#include "trade/document_test_support.h"

namespace {

using trade_test::FakeEntryForm;
using trade_test::Q;
using trade_test::ScriptedPriceDialog;
using trade_test::TradeDocuments;

// The purchase window's part: it shows, and its re-pricing is the module's.
struct PurchaseWindow : FakeEntryForm {
  TdmVNT* Module = nullptr;
  TTradeKind Kind = tkVi;
  void UpdateUnitPrice() override {
    FakeEntryForm::UpdateUnitPrice();
    Module->UpdateUnitPrice(Kind);
  }
};

class DocumentFlow : public TradeDocuments {
 protected:
  // A company with its chart and control accounts: a saved vendor invoice
  // posts.
  const std::filesystem::path& Template() override { return ledger_test::LedgerTemplatePath(); }
  void SetUp() override {
    ProgramEdition = QStringLiteral("KRV");
    UserId = QStringLiteral("ADMIN");
    TradeDocuments::SetUp();
    Vnt->VendorUnitPriceDialog = &Dialog;
    // The last price paid to V1 for P1: 12.50 dollars less 5 %.
    Insert("LastPrice",
           "MCODE='V1';STOCKCODE='P1';UNITPRICE=97.5;FORUNITPRICE=12.5;DISCRATE=5;CURCODE='USD';BILLNO='OLD';QTY=1");
  }
  // Starts a new document of the kind for vendor V1, as the window's New.
  TVODTable& NewDocument(TTradeKind K, const char* BillNo) {
    TVODTable& H = Vnt->Header(K);
    H.Open();
    Vnt->Lines(K).Open();
    H.Append();
    H.FieldByName("SqNo")->SetAsString(Q(BillNo));
    H.FieldByName("BillNo")->SetAsString(Q(BillNo));
    H.FieldByName("BillDate")->SetAsDateTime(TDateTime(43160));
    H.FieldByName("MCode")->SetAsString("V1");
    H.FieldByName("CurCode")->SetAsString("USD");
    Vnt->SetVendorCurRate(K);
    H.FieldByName("Taxable")->SetAsBoolean(true);
    H.FieldByName("TaxRate1")->SetAsFloat(5);
    H.FieldByName("TaxRate2")->SetAsFloat(8);
    H.FieldByName("DiscRate1")->SetAsFloat(10);
    H.FieldByName("DiscRate2")->SetAsFloat(5);
    return H;
  }
  // A line typed in: the stock code (which proposes the price), the
  // quantity, a price typed only where there is no stock code.
  void AddLine(TTradeKind K, const char* Code, double Qty, double TypedPrice = 0) {
    TVODTable& L = Vnt->Lines(K);
    L.Append();
    L.FieldByName("SqNo")->SetAsString(Str(Vnt->Header(K), "SqNo"));
    L.FieldByName("ItemNo")->SetAsFloat(Vnt->FItemNo);
    L.FieldByName("StockCode")->SetAsString(Q(Code));
    L.FieldByName("Taxable")->SetAsBoolean(true);
    L.FieldByName("Qty")->SetAsFloat(Qty);
    if (TypedPrice != 0) L.FieldByName("ForUnitPrice")->SetAsFloat(TypedPrice);
    L.Post();
  }
  ScriptedPriceDialog Dialog;
};

TEST_F(DocumentFlow, AForeignVendorInvoiceAddsUpLineByLine) {
  PurchaseWindow Window;
  Window.Module = Vnt.get();
  Vnt->RegisterEntryForm(tkVi, &Window);
  TVODTable& H = NewDocument(tkVi, "VI1");
  EXPECT_DOUBLE_EQ(Num(H, "CURRATE"), 7.8);
  Vnt->UpdateViItemTotal();
  EXPECT_EQ(Vnt->FItemNo, 1);

  // Each line as the user enters it, and the header's totals after it.
  const struct {
    const char* Code;
    double Qty, Typed;
    TModalResult Answer;
    double ForUnitPrice, ForItemTotal, ItemTotal;
  } Lines[] = {
      {"P1", 2, 0, mrYes, 12.5, 23.75, 185.25},  // the last price, less 5 %
      {"S1", 1, 0, mrNo, 5, 28.75, 224.25},      // standard 39.00 at 7.8
      {"M1", 10, 0, mrNo, 2, 48.75, 380.25},    {"W1", 4, 0, mrNo, 1, 52.75, 411.45},
      {"", 1, 3, mrNo, 3, 55.75, 434.85},  // no stock code: untaxed
  };
  for (const auto& L : Lines) {
    SCOPED_TRACE(L.Code);
    Dialog.Answer = L.Answer;
    AddLine(tkVi, L.Code, L.Qty, L.Typed);
    EXPECT_DOUBLE_EQ(Num(Vnt->taViItem, "ForUnitPrice"), L.ForUnitPrice);
    EXPECT_NEAR(Num(H, "ForItemTotal"), L.ForItemTotal, 1e-9);
    EXPECT_NEAR(Num(H, "ItemTotal"), L.ItemTotal, 1e-9);
  }
  EXPECT_EQ(Dialog.Shown, 1);
  const std::map<const char*, double> Expect = {
      {"ProductAmt", 185.25}, {"ForProductAmt", 23.75}, {"ServiceAmt", 39},       {"ForServiceAmt", 5},
      {"MaterialAmt", 156},   {"ForMaterialAmt", 20},   {"WIPAmt", 31.2},         {"ForWIPAmt", 4},
      {"RemPur", 23.4},       {"ForRemPur", 3},         {"ForTaxableAmt", 52.75}, {"ForDiscAmt1", 5.58},
      {"DiscAmt1", 43.52},    {"ForDiscAmt2", 2.51},    {"DiscAmt2", 19.58},      {"ForTaxAmt1", 2.26},
      {"ForTaxAmt2", 3.79},
  };
  for (const auto& [Field, V] : Expect) EXPECT_NEAR(Num(H, Field), V, 1e-9) << Field;
  EXPECT_EQ(Vnt->FItemNo, 6);

  // The dollar moves to 8: the window re-prices every line from its local
  // price and the totals follow.
  H.FieldByName("CURRATE")->SetAsFloat(8);
  EXPECT_EQ(Window.Repriced, 1);
  Vnt->taViItem.First();
  EXPECT_DOUBLE_EQ(Num(Vnt->taViItem, "ForUnitPrice"), 97.5 / 8);
  EXPECT_NEAR(Num(H, "ForItemTotal"), 23.16 + 4.88 + 19.5 + 3.9 + 2.93, 1e-9);
  H.Post();
  EXPECT_NEAR(Value("SELECT FORITEMTOTAL FROM Vi WHERE SqNo = 'VI1'").toDouble(), 54.37, 1e-9);
  Vnt->UnregisterEntryForm(tkVi, &Window);
}

TEST_F(DocumentFlow, ASavedPurchaseOrderStoresItsLastPrices) {
  TVODTable& H = NewDocument(tkPo, "PO7");
  Dialog.Answer = mrNo;
  AddLine(tkPo, "M1", 3);
  AddLine(tkPo, "", 1, 9);
  H.Post();
  EXPECT_EQ(Value("SELECT BILLNO FROM LastPrice WHERE MCODE = 'V1' AND STOCKCODE = 'M1'"), "PO7");
  EXPECT_NEAR(Value("SELECT FORUNITPRICE FROM LastPrice WHERE STOCKCODE = 'M1'").toDouble(), 2, 1e-9);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LastPrice"), "2");
}

}  // namespace
