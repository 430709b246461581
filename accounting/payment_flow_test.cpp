// Payments as a company's staff enter them over two days: two users pay
// customers' and vendors' bills through the payment windows, change and
// delete payments, and the program is closed and opened again between
// the days; the books are checked after each day.

#include <gtest/gtest.h>

#include <QPushButton>

#include "accounting/payment_form.h"
#include "accounting/payment_test_support.h"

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

}  // namespace
