// Payments as a company's staff enter them over two days: two users pay
// customers' and vendors' bills through the payment windows, change and
// delete payments, and the program is closed and opened again between
// the days; the books are checked after each day. Then a vendor's three
// invoices entered and paid through the main window's menu, the payment
// changed, renumbered and deleted, the books checked after every step.

#include <gtest/gtest.h>

#include <QPushButton>

#include "accounting/payments/payment_form.h"
#include "accounting/payments/payment_test_support.h"
#include "accounting/shop_flow_test_support.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"

namespace {

using kld_test::Date;

class PaymentFlow : public kld_test::PaymentCompany {
 protected:
  void SetUp() override {
    PaymentCompany::SetUp();
    Dm->TakeSqNo();
    Dm->ExecSQL(Dm->dbKRV, "UPDATE SystemNo SET CPNO = '', VPNO = ''");
    AddParty("C1", "C");
    AddParty("C2", "C");
    AddParty("V1", "V");
    AddBill("SI1", "C1", 300);
    AddBill("SI2", "C2", 100, "USD", 7.8);
    AddBill("VI1", "V1", 300);
    AddBill("VI2", "V1", 500);
    AddBill("VI3", "V1", 400);
  }
  // The program closed and started again on the same company.
  void Restart() {
    Kld.reset();
    Reopen();
    OpenModule();
    OpenPayments();
  }
  template <class Window>
  QString Pay(const char* Party, double Total, const char* Day, const char* Cur = "HKD", double Rate = 1) {
    Window W;
    W.show();
    TVODTable& H = Kld->Header(W.Kind().Kind);
    W.BitBtnAdd->click();
    H.FieldByName("JnlDate")->SetAsDateTime(Date(Day));
    H.FieldByName("MCode")->SetAsString(Party);
    W.PartyCloseUp(true);
    H.FieldByName("CurCode")->SetAsString(Cur);
    H.FieldByName("CurRate")->SetAsFloat(Rate);
    W.DBEditForTotalPaymentEnter();
    H.FieldByName("ForTotalPaid")->SetAsFloat(Total);
    W.DBEditForTotalPaymentExit();
    W.BitBtnSave->click();
    EXPECT_EQ(H.State(), dsBrowse);
    const QString No = H.FieldByName("JnlNo")->AsString();
    W.close();
    // The window closed the module's tables it used.
    OpenPayments();
    return No;
  }
};

TEST_F(PaymentFlow, TwoUsersOnTwoDaysAndTheBooksAfterEach) {
  // Day one, the first user.
  EXPECT_EQ(Pay<TfmVendorPayment>("V1", 1000, "2018-03-01"), "VP000001");
  EXPECT_EQ(Pay<TfmClientPayment>("C2", 100, "2018-03-01", "USD", 7.75), "CP000001");
  EXPECT_TRUE(FullPaid("SI2"));
  EXPECT_DOUBLE_EQ(Owing("C2"), 0);
  EXPECT_DOUBLE_EQ(Owing("C1"), 300);
  EXPECT_DOUBLE_EQ(Owing("V1"), 200);
  ExpectPaymentsWhole();

  // Day two, after a restart, another user.
  Restart();
  AddUser("CLERK", {{15000, true, true, true, true}, {16000, true, true, true, true}});
  UserId = QStringLiteral("CLERK");
  EXPECT_EQ(Pay<TfmClientPayment>("C1", 300, "2018-03-02"), "CP000002");
  EXPECT_DOUBLE_EQ(Owing("C1"), 0);
  // The vendor payment of day one changed: the last line dropped.
  Find(kkVP, "VP000001");
  Kld->taVP.Edit();
  Kld->taVpItem.Last();
  Kld->taVpItem.Delete();
  Kld->PostPayment(kkVP);
  EXPECT_DOUBLE_EQ(Owing("V1"), 400);
  EXPECT_EQ(Kld->taVP.FieldByName("ModifiedBy")->AsString(), "CLERK");
  ExpectPaymentsWhole();

  Restart();
  // Deleting the day-one client payment gives its bill back.
  Find(kkCP, "CP000001");
  Kld->DeletePayment(kkCP);
  EXPECT_FALSE(FullPaid("SI2"));
  EXPECT_DOUBLE_EQ(Owing("C2"), 780);
  ExpectPaymentsWhole();
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(",").toStdString();
}

class VendorPaymentWalk : public shop_flow_test::ShopWindows {
 protected:
  void SetUp() override {
    ShopWindows::SetUp();
    if (HasFatalFailure()) return;
    // Print after saving, asking first.
    Exec("UPDATE \"Default\" SET DirectPrint = TRUE, AskPrinting = TRUE");
  }
  // The books check after a step, and what the payments left.
  void ExpectBooks() {
    ExpectBooksAgree();
    kld_test::ExpectPaymentsAgree(*Dm);
  }
  double Outstanding(const char* BillNo) {
    return Scalar(QStringLiteral("SELECT ItemTotal - Paid FROM InvUnpay WHERE BillNo = '%1'").arg(BillNo));
  }
  std::vector<double> Lines() {
    std::vector<double> Out;
    TVODTable& L = Kld->WorkTable(kkVP);
    for (L.First(); !L.Eof(); L.Next()) Out.push_back(L.FieldByName("ForJnlPay")->AsFloat());
    return Out;
  }
  static int GridColumn(TDBGrid* Grid, const char* Field) {
    TDataSetModel* M = Grid->DataModel();
    for (int C = 0; C < M->columnCount(); ++C)
      if (const TField* F = M->FieldAt(C);
          F != nullptr && F->FieldName().compare(QLatin1String(Field), Qt::CaseInsensitive) == 0)
        return C;
    ADD_FAILURE() << "no column " << Field;
    return 0;
  }
};

TEST_F(VendorPaymentWalk, ThreeInvoicesPaidThePaymentChangedRenumberedAndDeleted) {
  // ---- The vendor's three invoices, entered in their window.
  const struct {
    const char* Item;
    double Price;
    const char* No;
  } Invoices[] = {{"A", 300, "VI000001"}, {"B", 500, "VI000002"}, {"SV", 400, "VI000003"}};
  for (const auto& I : Invoices) {
    Run<TfmVi>("VendorInvoiceEntry1", [&](TfmVi* W) {
      TVODTable& H = W->Header();
      ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
      H.FieldByName("MCode")->SetAsString("V2");
      H.FieldByName("BillDate")->SetAsDateTime(Date("2018-03-05"));
      Line(W, I.Item, 1, I.Price);
      ASSERT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintInvoice"}) << Said();
      EXPECT_EQ(H.FieldByName("BillNo")->AsString(), I.No);
    });
  }
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 1200);
  ExpectBooks();

  // ---- Account Payable Payment Entry: 1,000.00 spread in number order.
  Run<TfmVendorPayment>("VendorInvoicePaymentEntry1", [&](TfmVendorPayment* W) {
    TVODTable& H = Kld->Header(kkVP);
    TVODTable& L = Kld->WorkTable(kkVP);
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JnlDate")->SetAsDateTime(Date("2018-03-20"));
    H.FieldByName("MCode")->SetAsString("V2");
    W->PartyCloseUp(true);
    W->DBEditForTotalPaymentEnter();
    H.FieldByName("ForTotalPaid")->SetAsFloat(1000);
    W->DBEditForTotalPaymentExit();
    EXPECT_EQ(Lines(), (std::vector<double>{300, 500, 200}));
    ASSERT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintVoucher"}) << Said();
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(H.FieldByName("JnlNo")->AsString(), "VP000001");
    EXPECT_EQ(Outstanding("VI000001"), 0);
    EXPECT_EQ(Outstanding("VI000002"), 0);
    EXPECT_EQ(Outstanding("VI000003"), 200);
    EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 200);
    ExpectBooks();

    // Edit: the first two bills have left the picker, the third waits
    // for 200.00.
    ASSERT_EQ(Click(W->BitBtnEdit, {mrYes}), QStringList{"EditRecord"});
    QStringList Offered;
    TVODQuery& Bills = Kld->quUnpayInv;
    for (Bills.First(); !Bills.Eof(); Bills.Next()) {
      Offered << Bills.FieldByName("BillNo")->AsString();
      EXPECT_EQ(Bills.FieldByName("ItemTotal")->AsFloat() - Bills.FieldByName("Paid")->AsFloat(), 200);
    }
    EXPECT_EQ(Offered, QStringList{"VI000003"});
    // The second line goes; the third bill's rest is added to its line
    // with the amount offered when its payment column is reached.
    ASSERT_TRUE(L.Locate("BillNo", Variant(u"VI000002"), {}));
    L.Delete();
    ASSERT_TRUE(L.Locate("BillNo", Variant(u"VI000003"), {}));
    L.Edit();
    L.FieldByName("ForJnlPay")->SetAsFloat(0);
    W->wwDBGrid1->SetSelectedColumn(GridColumn(W->wwDBGrid1, "ForJnlPay"));
    W->wwDBGrid1CellChanged();
    EXPECT_EQ(L.FieldByName("ForJnlPay")->AsFloat(), 400);
    L.Post();
    EXPECT_EQ(H.FieldByName("TotalPaid")->AsFloat(), 700);
    ASSERT_EQ(Click(W->BitBtnSave, {mrNo}), QStringList{"PrintVoucher"}) << Said();
    ASSERT_EQ(H.State(), dsBrowse);
    EXPECT_EQ(Outstanding("VI000001"), 0);
    EXPECT_EQ(Outstanding("VI000002"), 500);
    EXPECT_EQ(Outstanding("VI000003"), 0);
    EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 500);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvPaidItem"), 2);
    ExpectBooks();
  });

  // ---- The payment's number changed, as an import or the auditor
  // changes it through the data module (the window keeps the number of a
  // saved payment).
  {
    Kld->UnlinkJournal();
    Kld->taVP.Open();
    Kld->OpenVPItemTable();
    Kld->taInvPaidItem.Open();
    Dm->taUnpayInv.Open();
    ASSERT_TRUE(Kld->taVP.Locate("JnlNo", Variant(u"VP000001"), {}));
    Kld->taVP.Edit();
    Kld->taVP.FieldByName("JnlNo")->SetAsString("VP000009");
    Kld->PostPayment(kkVP);
  }
  EXPECT_EQ(Column("SELECT DISTINCT JnlNo FROM Jnl WHERE Source = 'VP'"), QStringList{"VP000009"});
  EXPECT_EQ(Column("SELECT DISTINCT JnlNo FROM InvPaidItem"), QStringList{"VP000009"});
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 500);
  ExpectBooks();

  // ---- Deleted in the window: every bill and balance as before it.
  Restart();
  Run<TfmVendorPayment>("VendorInvoicePaymentEntry1", [&](TfmVendorPayment* W) {
    TVODTable& H = Kld->Header(kkVP);
    ASSERT_EQ(H.FieldByName("JnlNo")->AsString(), "VP000009");
    ASSERT_EQ(Click(W->BitBtnDel, {mrYes}), QStringList{"DeleteRecord"}) << Said();
    EXPECT_TRUE(H.IsEmpty());
  });
  for (const auto& I : Invoices) EXPECT_EQ(Outstanding(I.No), I.Price) << I.No;
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), 1200);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jnl WHERE Source = 'VP'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvPaidItem"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM UNo WHERE UNo = 'VP000009'"), 0);
  EXPECT_EQ(Text("SELECT VPNO FROM SystemNo"), "VP000002");
  ExpectBooks();
  EXPECT_EQ(Responder.Unscripted(), 0);
}

}  // namespace
