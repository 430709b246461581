#include "purchasing/document_copy.h"

#include <gtest/gtest.h>

#include "platform/lang/text_table.h"
#include "purchasing/copy_test_support.h"

namespace {

using copy_test::ModalScript;

class DocumentCopyTest : public copy_test::PurchaseWindows {
 protected:
  double OnOrder(const char* Item) {
    return Scalar(QStringLiteral("SELECT POQTY FROM Stock WHERE StockCode = '%1'").arg(QLatin1String(Item)));
  }
  double Shipped(const QString& Order, int ItemNo) {
    return Scalar(QStringLiteral("SELECT ShipedQty FROM PoItem WHERE BillNo = '%1' AND ItemNo = %2").arg(Order).arg(ItemNo));
  }
  bool Completed(const QString& Order) {
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM Po WHERE BillNo = '%1' AND Completed").arg(Order)) == 1;
  }
  // The window's lines as "code qty @price" and, where the line names an
  // order, " order/line".
  QStringList Lines() {
    QStringList Shown;
    TVODTable& D = L();
    for (D.First(); !D.Eof(); D.Next()) {
      QString S = D.FieldByName("StockCode")->AsString() + ' ' + QString::number(Value(D, "Qty")) + " @" +
                  QString::number(Value(D, "ForUnitPrice"));
      if (const TField* Order = D.FindField("PONO"); Order != nullptr && !Order->AsString().isEmpty())
        S += ' ' + Order->AsString() + '/' + QString::number(Value(D, "POITEMNO"));
      Shown << S;
    }
    return Shown;
  }
  // Sets the line of stock code Code's quantity.
  void SetQty(const QString& Code, double Qty) {
    ASSERT_TRUE(L().Locate("StockCode", Variant(Code.toStdU16String()), {}));
    L().Edit();
    L().FieldByName("Qty")->SetAsFloat(Qty);
    L().Post();
  }

  // One stored document of each kind a copy reads, made through the data
  // module, with header values of their own: an order of V1 in US dollars
  // with lines received in part, in full, beyond what was ordered, a text
  // line and one not received; a sales order, an invoice, a return and an
  // adjustment.
  void MakeSources() {
    NewDocument(tkPo, "PO-S", "V1", 7.8);
    AddLine(tkPo, "A", 10, 10);
    AddLine(tkPo, "B", 5, 2);
    AddLine(tkPo, "A", 10, 10);
    AddLine(tkPo, "", 0, 0);
    AddLine(tkPo, "B", 3, 2);
    Vnt->taPo.Post();
    Exec("UPDATE PoItem SET ShipedQty = 4 WHERE BillNo = 'PO-S' AND ItemNo = 1");
    Exec("UPDATE PoItem SET ShipedQty = 5 WHERE BillNo = 'PO-S' AND ItemNo = 2");
    Exec("UPDATE PoItem SET ShipedQty = 12 WHERE BillNo = 'PO-S' AND ItemNo = 3");
    NewDocument(tkSo, "SO-S", "C1", 7.8);
    AddLine(tkSo, "A", 2, 5);
    AddLine(tkSo, "", 1, 12);
    Vnt->taSo.Post();
    NewDocument(tkVi, "VI-S", "V1", 7.8);
    AddLine(tkVi, "A", 2, 10);
    AddLine(tkVi, "", 1, 12);
    Vnt->UpdateItemTotal(tkVi);
    Vnt->taVi.Post();
    NewDocument(tkVr, "VR-S", "V1", 7.8);
    AddLine(tkVr, "A", 1, 10);
    Vnt->UpdateItemTotal(tkVr);
    Vnt->taVr.Post();
    NewDocument(tkSa, "SA-S", "", 1);
    AddLine(tkSa, "A", 3, 4);
    Vnt->taSa.Post();
    // Local prices that do not follow the foreign ones show which of the
    // two a copy took.
    Exec("UPDATE SoItem SET UnitPrice = 78 WHERE StockCode = ''");
    Exec("UPDATE ViItem SET UnitPrice = 78 WHERE StockCode = ''");
    for (const char* Header : {"Po", "So", "Vi", "Vr"})
      Exec(QStringLiteral("UPDATE %1 SET RefNo = 'R-SRC', JobCode = 'J1', Location = 'L1', Contact = 'Ann', "
                          "ShipTo = 'S-SRC', Terms = 30, Methods = 'CHEQUE', ShipVia = 'Truck', DiscRate1 = 5, "
                          "DiscRate2 = 2, TaxRate1 = 3, TaxRate2 = 1, ForDeliveryCost = 12, ForSubCharge = 4, "
                          "Remark = 'Fragile', ForDeposit = 9, ForLabourCost = 6, CurCode = 'USD', CurRate = 7.8, "
                          "BillDate = DATE '2018-02-01'")
               .arg(QLatin1String(Header)));
    for (const char* Header : {"Po", "Vi", "Vr"})
      Exec(QStringLiteral("UPDATE %1 SET Staff = 'Sam'").arg(QLatin1String(Header)));
    Exec("UPDATE Sa SET RefNo = 'R-SRC', JobCode = '', Location = '', CurCode = 'USD', CurRate = 7.8, Staff = 'Sam', "
         "Remark = 'Fragile', BillDate = DATE '2018-02-01'");
    Exec("INSERT INTO lastprice (MCODE, STOCKCODE, UNITPRICE, FORUNITPRICE, DISCRATE, BILLNO, BILLDATE, QTY, CURCODE) "
         "VALUES ('V2', 'A', 4, 4, 0, 'PO-0', DATE '2018-01-02', 1, 'HKD')");
  }
};

// A shop receiving against its order, as a new user does it through the
// windows: the order, a first invoice for part of it, a return, a second
// invoice for the rest; the books agree after every save.
TEST_F(DocumentCopyTest, ReceivingAgainstAnOrder) {
  Open(tkPo);
  New("V2");
  Type("A", 10, 5);
  Type("B", 5, 2);
  Type("", 0, 0, "Deliver to the back door");
  const QString Order = Save();
  ASSERT_EQ(Order, "PO000001");
  EXPECT_EQ(OnOrder("A"), 10);
  ExpectBooksAgree();

  // The first invoice is filled with everything still to come, each line
  // linked to its order line, and takes 4 of A and all of B.
  Open(tkVi);
  New();
  Offered O = Copy("PurchaseOrder1", Order);
  EXPECT_EQ(O.Dialog, "wwLDlgPo");
  EXPECT_EQ(O.Numbers, QStringList{Order});
  EXPECT_EQ(Responder.Keys(), QStringList{"CopyPO"}) << Said();
  EXPECT_EQ(Responder.Messages()[0].Text, "Do you want to copy Purchase Order No: PO000001 ?");
  EXPECT_EQ(Field("MCode"), "V2");
  EXPECT_EQ(Field("PONO"), Order);
  EXPECT_EQ(Lines(), (QStringList{"A 10 @5 PO000001/1", "B 5 @2 PO000001/2", " 0 @0 PO000001/3"}));
  SetQty("A", 4);
  Save();
  EXPECT_EQ(Shipped(Order, 1), 4);
  EXPECT_EQ(Shipped(Order, 2), 5);
  EXPECT_EQ(OnOrder("A"), 6);
  EXPECT_EQ(OnOrder("B"), 0);
  EXPECT_FALSE(Completed(Order));
  ExpectBooksAgree();

  // A return filled from the order holds what came in.
  Open(tkVr);
  New();
  Copy("PurchaseOrder1", Order);
  EXPECT_EQ(Lines(), (QStringList{"A 4 @5 PO000001/1", "B 5 @2 PO000001/2", " 0 @0 PO000001/3"}));
  Cancel();

  // The second invoice: the 6 still to come, and the text line again.
  Open(tkVi);
  New();
  Copy("PurchaseOrder1", Order);
  EXPECT_EQ(Lines(), (QStringList{"A 6 @5 PO000001/1", " 0 @0 PO000001/3"}));
  Save();
  EXPECT_TRUE(Completed(Order));
  EXPECT_EQ(OnOrder("A"), 0);
  ExpectBooksAgree();

  // The completed order is no longer offered to invoices; returns and
  // orders still offer it.
  New();
  O = Copy("PurchaseOrder1", Order);
  EXPECT_TRUE(O.Numbers.isEmpty());
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Said();
  EXPECT_TRUE(NoLines());
  Cancel();
  for (TTradeKind K : {tkVr, tkPo}) {
    Open(K);
    New(K == tkPo ? "V2" : nullptr);
    O = Copy("PurchaseOrder1", QString());
    EXPECT_EQ(O.Numbers, QStringList{Order});
    Cancel();
  }
}

// A sales order into a vendor invoice: the invoice keeps its vendor,
// currency and rate, a line without stock code is priced at the
// invoice's rate, lines with a stock code take the vendor's last price,
// a line the line rules refuse is left out, and the copied lines follow
// the one already there.
TEST_F(DocumentCopyTest, ASalesOrderIntoAVendorInvoice) {
  NewDocument(tkSo, "SO-1", "C1", 1);
  AddLine(tkSo, "A", 2, 30);
  AddLine(tkSo, "B", 1, 30);
  AddLine(tkSo, "", 1, 78);
  Vnt->taSo.Post();
  Exec("UPDATE Stock SET Close = TRUE WHERE StockCode = 'B'");
  Exec("INSERT INTO lastprice (MCODE, STOCKCODE, UNITPRICE, FORUNITPRICE, DISCRATE, BILLNO, BILLDATE, QTY, CURCODE) "
       "VALUES ('V1', 'A', 27.3, 3.5, 0, 'PO-0', DATE '2018-01-02', 1, 'USD')");
  Open(tkVi);

  New();
  Copy("SalesOrder1", "SO-1");
  EXPECT_EQ(Responder.Keys(), QStringList{"InputVendor"});
  EXPECT_EQ(Responder.Messages()[0].Text, "Please select vendor first!");
  EXPECT_TRUE(NoLines());

  H().FieldByName("MCode")->SetAsString("V1");
  H().FieldByName("CurCode")->SetAsString("USD");
  H().FieldByName("CurRate")->SetAsFloat(7.8);
  Type("SV", 1, 4);
  const Offered O = Copy("SalesOrder1", "SO-1");
  EXPECT_EQ(O.Dialog, "wwLpDlgSo");
  EXPECT_EQ(Responder.Keys(), (QStringList{"CopyOrder", "StockNotActive"})) << Said();
  EXPECT_EQ(Field("MCode"), "V1");
  EXPECT_EQ(Field("CurCode"), "USD");
  EXPECT_EQ(Value(H(), "CurRate"), 7.8);
  EXPECT_EQ(Field("ClientSoNo"), "SO-1");
  EXPECT_EQ(Lines(), (QStringList{"SV 1 @4", "A 2 @3.5", " 1 @10"}));
  std::vector<double> Numbers;
  for (L().First(); !L().Eof(); L().Next()) Numbers.push_back(Value(L(), "ItemNo"));
  EXPECT_EQ(Numbers, (std::vector<double>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(Value(H(), "ForItemTotal"), 4 + 7 + 10);
  Save();
  ExpectBooksAgree();
}

// Which header fields each of the nine copies brings, in the order of its
// table; deposits, labour cost, dates, numbers and totals never arrive,
// nor the vendor, currency and rate from a sales order.
TEST_F(DocumentCopyTest, HeaderFieldsOfEachCopy) {
  MakeSources();
  const QString Invoice =
      "MCode ShipTo JobCode Location Contact RefNo CurCode CurRate Staff Terms Methods ShipVia DiscRate1 DiscRate2 "
      "TaxRate1 TaxRate2 ForDeliveryCost ForSubCharge Remark";
  const QString FromSalesOrder =
      "JobCode RefNo Terms Methods ShipVia DiscRate1 DiscRate2 TaxRate1 TaxRate2 ForDeliveryCost ForSubCharge Remark";
  struct Case {
    TTradeKind Target;
    const char* Item;
    const char* Source;
    QString Copied;  // PONO, ClientSoNo and ClientPoNo take the source's number
    QString Kept;
  } Cases[] = {
      {tkPo, "PurchaseOrder1", "PO-S",
       "MCode ShipTo JobCode Contact RefNo CurCode CurRate Staff Terms Methods ShipVia DiscRate1 DiscRate2 TaxRate1 "
       "TaxRate2 ForDeliveryCost ForSubCharge Remark",
       "Location"},
      {tkPo, "SalesOrder1", "SO-S", FromSalesOrder + " ClientPoNo", "MCode CurCode CurRate ShipTo Location Contact"},
      {tkVi, "PurchaseOrder1", "PO-S", Invoice + " PONO", ""},
      {tkVi, "VendorInvoice1", "VI-S", Invoice, ""},
      {tkVi, "SalesOrder1", "SO-S", FromSalesOrder + " ClientSoNo", "MCode CurCode CurRate ShipTo Location Contact"},
      {tkVr, "PurchaseOrder1", "PO-S", Invoice + " PONO", ""},
      {tkVr, "VendorInvoice1", "VI-S", Invoice, ""},
      {tkVr, "PurchaseReturnInvoice1", "VR-S", Invoice, ""},
      // The adjustment's source has no job and no location: the target's stay.
      {tkSa, "CopyfromotherStockAdjustmentNote1", "SA-S", "RefNo CurCode CurRate Staff Remark", "JobCode Location"},
  };
  const std::map<QString, QString> Source{
      {"MCode", "V1"},      {"ShipTo", "S-SRC"},      {"JobCode", "J1"},       {"Location", "L1"},
      {"Contact", "Ann"},   {"RefNo", "R-SRC"},       {"CurCode", "USD"},      {"CurRate", "7.8"},
      {"Staff", "Sam"},     {"Terms", "30"},          {"Methods", "CHEQUE"},   {"ShipVia", "Truck"},
      {"DiscRate1", "5"},   {"DiscRate2", "2"},       {"TaxRate1", "3"},       {"TaxRate2", "1"},
      {"ForDeliveryCost", "12"}, {"ForSubCharge", "4"}, {"Remark", "Fragile"}};
  const std::map<QString, QString> Own{{"MCode", "V2"},         {"CurCode", "HKD"}, {"CurRate", "1"},
                                       {"ShipTo", "S-MINE"},    {"Location", "L-MINE"},
                                       {"JobCode", "J-MINE"},   {"Contact", ""}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Item) + " from " + C.Source);
    Open(C.Target);
    New(C.Target == tkSa ? nullptr : "V2");
    for (const auto& [Name, V] : Own)
      if (TField* F = H().FindField(Name); F != nullptr && Name != "MCode" && Name != "CurRate" && Name != "CurCode")
        F->SetAsString(V);
    Copy(C.Item, QString::fromLatin1(C.Source));
    ASSERT_EQ(H().State(), dsInsert) << Said();
    for (const QString& Name : C.Copied.split(' ', Qt::SkipEmptyParts)) {
      const bool Number = Name == "PONO" || Name == "ClientSoNo" || Name == "ClientPoNo";
      EXPECT_EQ(Field(Name.toLatin1().constData()), Number ? QString::fromLatin1(C.Source) : Source.at(Name)) << Name.toStdString();
    }
    for (const QString& Name : C.Kept.split(' ', Qt::SkipEmptyParts))
      EXPECT_EQ(Field(Name.toLatin1().constData()), Own.at(Name)) << Name.toStdString();
    EXPECT_EQ(Field("BillNo"), "");
    EXPECT_EQ(H().FieldByName("BillDate")->AsDateTime(), EncodeDate(2018, 3, 15));
    for (const char* Never : {"ForDeposit", "ForLabourCost"})
      if (H().FindField(Never) != nullptr) {
        EXPECT_EQ(Value(H(), Never), 0) << Never;
      }
    Cancel();
  }
}

// Which source lines each copy takes, with which quantity, price and
// link. The order PO-S (at 7.8) has lines of 10 with 4 received, 5 with
// 5, 10 with 12, a text line and 3 with none; the invoice's text line is
// priced 12 abroad and 78 at home.
TEST_F(DocumentCopyTest, LinesOfEachCopy) {
  MakeSources();
  struct Case {
    TTradeKind Target;
    const char* Item;
    const char* Source;
    QStringList Lines;
  } Cases[] = {
      {tkPo, "PurchaseOrder1", "PO-S", {"A 10 @10", "B 5 @2", "A 10 @10", " 0 @0", "B 3 @2"}},
      {tkVi, "PurchaseOrder1", "PO-S", {"A 6 @10 PO-S/1", " 0 @0 PO-S/4", "B 3 @2 PO-S/5"}},
      {tkVr, "PurchaseOrder1", "PO-S", {"A 4 @10 PO-S/1", "B 5 @2 PO-S/2", "A 10 @10 PO-S/3", " 0 @0 PO-S/4"}},
      // The rates are equal (the copy took the source's): the foreign price as it was.
      {tkVi, "VendorInvoice1", "VI-S", {"A 2 @10", " 1 @12"}},
      {tkVr, "VendorInvoice1", "VI-S", {"A 2 @10", " 1 @12"}},
      {tkVr, "PurchaseReturnInvoice1", "VR-S", {"A 1 @10"}},
      // Into V2's documents at rate 1 from an order at 7.8: the local price
      // at the target's rate, the vendor's last price where there is a stock code.
      {tkVi, "SalesOrder1", "SO-S", {"A 2 @4", " 1 @78"}},
      {tkPo, "SalesOrder1", "SO-S", {"A 2 @4", " 1 @0"}},
      {tkSa, "CopyfromotherStockAdjustmentNote1", "SA-S", {"A 3 @4"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Item) + " from " + C.Source);
    Open(C.Target);
    New(C.Target == tkSa ? nullptr : "V2");
    Copy(C.Item, QString::fromLatin1(C.Source));
    EXPECT_EQ(Lines(), C.Lines) << Said();
    Cancel();
  }
}

// An error in the middle of a copy ends it with the lines copied so far,
// and the header's totals are theirs: saving posts what the lines show.
TEST_F(DocumentCopyTest, ACopyEndedByAnErrorKeepsItsLinesAndTheirTotals) {
  NewDocument(tkSo, "SO-2", "C1", 1);
  for (int I = 1; I <= 12; ++I) AddLine(tkSo, "A", 1, I);
  Vnt->taSo.Post();
  Exec("INSERT INTO lastprice (MCODE, STOCKCODE, UNITPRICE, FORUNITPRICE, DISCRATE, BILLNO, BILLDATE, QTY, CURCODE) "
       "VALUES ('V2', 'A', 3, 3, 0, 'PO-0', DATE '2018-01-02', 1, 'HKD')");
  Open(tkVi);
  New("V2");
  int Priced = 0;
  const auto Real = Vnt->Routines.UpdateLastPrice;
  Vnt->Routines.UpdateLastPrice = [&](TTradeKind K) {
    if (++Priced == 10) throw Exception(u"The price list cannot be read");
    Real(K);
  };
  Copy("SalesOrder1", "SO-2");
  Vnt->Routines.UpdateLastPrice = Real;
  EXPECT_EQ(Responder.Keys().size(), 2) << Said();
  EXPECT_EQ(Responder.Messages().back().Text, "The price list cannot be read");
  EXPECT_EQ(L().State(), dsBrowse);
  EXPECT_EQ(L().RecordCount(), 9);
  double Sum = 0;
  for (L().First(); !L().Eof(); L().Next()) Sum += Value(L(), "Amount");
  EXPECT_GT(Sum, 0);
  EXPECT_DOUBLE_EQ(Value(H(), "ForItemTotal"), Sum);
  Save();
  EXPECT_DOUBLE_EQ(Scalar("SELECT SUM(NetItemAmt) FROM ViItem"), Scalar("SELECT ItemTotal FROM Vi"));
  ExpectBooksAgree();
}

// Copying while browsing names the window's own document, the return
// window the main window's text; a cancelled copy dialog leaves F5
// searching the window's own documents.
TEST_F(DocumentCopyTest, GuardsAndTheSearchAfterACancelledCopy) {
  MakeSources();
  struct Case {
    TTradeKind Kind;
    const char* Item;
    const char* Text;
  } Cases[] = {
      {tkPo, "PurchaseOrder1", "You can do this copy function while inputing a new purchase order only!"},
      {tkVi, "VendorInvoice1", "You can do this copy function while inputing a new vendor invoice only!"},
      {tkVr, "PurchaseReturnInvoice1", "You can do this copy function while inputing a new transaction only!"},
      {tkSa, "CopyfromotherStockAdjustmentNote1",
       "You can do this copy function while inputing a new stock adjustment note only!"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Item);
    Open(C.Kind);
    const Offered O = Copy(C.Item, QStringLiteral("PO-S"));
    EXPECT_TRUE(O.Dialog.isEmpty());
    ASSERT_EQ(Responder.Keys(), QStringList{"CantCopy"});
    EXPECT_EQ(Responder.Messages()[0].Text, C.Text);
    EXPECT_EQ(Responder.Messages()[0].Type, mtError);
  }

  Open(tkVi);
  New("V2");
  const Offered O = Copy("VendorInvoice1", QString());
  EXPECT_EQ(O.Dialog, "wwLpDlgInvoice");
  EXPECT_EQ(O.Numbers, QStringList{"VI-S"});
  EXPECT_TRUE(NoLines());
  Cancel();
  TDataSet* Searched = nullptr;
  ModalScript Script;
  Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
    Searched = D->Grid->DataSource()->DataSet();
    D->reject();
  });
  Window->findChild<QAction*>("SearchInvoice1")->trigger();
  EXPECT_TRUE(Script.Done());
  EXPECT_EQ(Searched, &H());
}

// Each copy dialog in the three languages, for a person to look at.
TEST_F(DocumentCopyTest, ScreenshotsOfTheCopyDialogs) {
  MakeSources();
  struct Case {
    TTradeKind Kind;
    const char* Item;
    const char* Name;
  } Cases[] = {{tkVi, "PurchaseOrder1", "purchase_orders"},
               {tkPo, "SalesOrder1", "sales_orders"},
               {tkVr, "VendorInvoice1", "vendor_invoices"},
               {tkVr, "PurchaseReturnInvoice1", "returns"},
               {tkSa, "CopyfromotherStockAdjustmentNote1", "stock_adjustments"}};
  const std::pair<int, const char*> Languages[] = {
      {langEnglish, "english"}, {langTraditional, "traditional"}, {langSimplified, "simplified"}};
  for (const auto& [Language, LanguageName] : Languages) {
    LangDispatcher().SetActiveLanguage(Language);
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " " + LanguageName);
      Open(C.Kind);
      New(C.Kind == tkSa ? nullptr : "V2");
      const QString File = company_test::ScreenshotDir() + "/copy_" + C.Name + "_" + LanguageName + ".png";
      ModalScript Script;
      Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
        D->resize(900, 320);
        company_test::SaveWindowPicture(D, File);
        D->reject();
      });
      Window->findChild<QAction*>(C.Item)->trigger();
      EXPECT_TRUE(Script.Done());
      EXPECT_TRUE(QFile::exists(File));
      Cancel();
    }
  }
}

}  // namespace
