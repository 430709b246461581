// The back office as its bookkeeper takes it over, through the real main
// window of the back-office edition: the vendors' opening bills typed in,
// the payables account brought to agree with them through the chart of
// accounts, an invoice, a balanced voucher saved and an unbalanced one
// refused, the bank reconciled and a customer's payment taken. The next
// day the program is started again and a clerk pays a vendor. After every
// step the books agree, and the ledger's payables account equals what the
// vendors are owed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include "accounting/bank_reconciliation.h"
#include "accounting/chart_of_accounts.h"
#include "accounting/payments/payment_form.h"
#include "accounting/payments/payment_test_support.h"
#include "accounting/shop_flow_test_support.h"
#include "accounting/transfer_voucher_window.h"
#include "core/masters/opening_bills_form.h"
#include "core/masters/vendor_form.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/ui_test_support.h"

namespace {

using company_test::ModalScript;

TDateTime BooksDay(int Year, int Month, int D) { return EncodeDate(Year, Month, D); }

class BackOfficeFlow : public shop_flow_test::ShopWindows {
 protected:
  void SetUp() override {
    ShopWindows::SetUp();
    if (HasFatalFailure()) return;
    ProgramEdition = QStringLiteral("KRV");
  }
  // What the vendors are owed, by their bills and by the ledger's payables
  // account (a credit balance, kept as a negative one).
  double VendorLedger() { return Scalar("SELECT SUM(CURBAL) FROM Client WHERE MTYPE = 'V'"); }
  double PayablesAccount() { return -Scalar("SELECT CurBal FROM AcChart WHERE AcCode = '2000'"); }
  void ExpectBooks(const char* Step) {
    SCOPED_TRACE(Step);
    ExpectBooksAgree();
    kld_test::ExpectPaymentsAgree(*Dm);
  }
  // Keys to the control that has the focus, or to Fallback when a cell's
  // editor has just closed.
  static void Keys(QWidget* Fallback, const QString& Text) {
    auto Target = [Fallback] {
      return QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : Fallback;
    };
    for (QChar C : Text) ui_test::SendKey(Target(), C.toUpper().unicode(), Qt::NoModifier, QString(C));
    ui_test::SendKey(Target(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::processEvents();
  }
  static void DoubleClick(QWidget* W) {
    const QPointF At(5, 5);
    QMouseEvent Press(QEvent::MouseButtonPress, At, W->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(W, &Press);
    QMouseEvent Twice(QEvent::MouseButtonDblClick, At, W->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(W, &Twice);
  }
  // Types into an edit of a window, its old text replaced, and leaves it.
  static void TypeInto(QLineEdit* Edit, const QString& Text) {
    ui_test::Focus(Edit);
    Edit->selectAll();
    Keys(Edit, Text);
  }
  // The vendor's opening bills typed into their window, cell by cell:
  // number, date, due date and amount.
  void TypeOpeningBills(TfmVendor* W, std::initializer_list<std::pair<const char*, const char*>> Bills) {
    ModalScript Opening;
    Opening.When<TfmClientOpening>([&](TfmClientOpening* O) {
      O->activateWindow();
      for (const auto& [No, Amount] : Bills) {
        O->BitBtnAdd->click();
        QApplication::processEvents();
        const std::pair<int, const char*> Cells[] = {{0, No}, {1, "2017-12-31"}, {2, "2018-01-31"}, {6, Amount}};
        for (const auto& [Column, Text] : Cells) {
          ui_test::Focus(O->wwDBGrid1);
          O->wwDBGrid1->SetSelectedColumn(Column);
          Keys(O->wwDBGrid1, QString::fromLatin1(Text));
        }
      }
      O->BitBtnClose->click();
    });
    DoubleClick(W->DBEditOpeingBalance);
    EXPECT_TRUE(Opening.Done());
  }
};

TEST_F(BackOfficeFlow, OpeningBalancesVouchersTheBankAndPaymentsOverTwoDays) {
  // ---- The vendor's bills open when the books start.
  Run<TfmVendor>("VendorFile1", [&](TfmVendor* W) {
    ASSERT_TRUE(Dm->taClient.Locate("MCode", Variant(u"V2"), {}));
    Click(W->BitBtnEdit, {mrYes});
    ASSERT_EQ(Dm->taClient.State(), dsEdit) << Said();
    TypeOpeningBills(W, {{"OB001", "2000"}, {"OB002", "382"}});
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{});
    EXPECT_EQ(Dm->taClient.State(), dsBrowse);
  });
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay WHERE VType = 'OB' AND BillDate = DATE '2017-12-31'"), 2);
  EXPECT_DOUBLE_EQ(VendorLedger(), 2382);
  EXPECT_DOUBLE_EQ(PayablesAccount(), 0);
  ExpectBooks("opening bills");

  // ---- The payables account's opening balance, entered in the chart.
  Run<TfmAcChart>("ChartofAccountFile1", [&](TfmAcChart* W) {
    for (int I = 0; I < W->TabControl1->count(); ++I)
      if (QString::fromLatin1(AccountTypes()[size_t(I)].AcType) == u"35") W->TabControl1->setCurrentIndex(I);
    QTreeWidgetItem* Node = W->FindNode("2");
    ASSERT_NE(Node, nullptr);
    Node->setExpanded(true);
    ASSERT_NE(W->FindNode("2000"), nullptr);
    W->fcDBTreeView1->setCurrentItem(W->FindNode("2000"));
    Click(W->BitBtnEdit, {mrYes});
    ASSERT_EQ(Dm->taAcChart.State(), dsEdit) << Said();
    ASSERT_EQ(Dm->taAcChart.FieldByName("AcCode")->AsString(), "2000");
    TypeInto(W->DBEditOpening, "-2382");
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{});
    EXPECT_EQ(Dm->taAcChart.State(), dsBrowse);
  });
  EXPECT_DOUBLE_EQ(PayablesAccount(), VendorLedger());
  ExpectBooks("the chart");

  // ---- An invoice of the vendor moves both alike.
  Run<TfmVi>("VendorInvoiceEntry1", [&](TfmVi* W) {
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    W->Header().FieldByName("MCode")->SetAsString("V2");
    W->Header().FieldByName("BillDate")->SetAsDateTime(BooksDay(2018, 3, 5));
    Line(W, "A", 2, 5);
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
  });
  EXPECT_DOUBLE_EQ(VendorLedger(), 2392);
  EXPECT_DOUBLE_EQ(PayablesAccount(), VendorLedger());
  ExpectBooks("invoice");

  // ---- A balanced voucher is saved, an unbalanced one refused.
  Run<TfmTV>("TransferVoucherEntry1", [&](TfmTV* W) {
    TVODTable& H = Kld->taTV;
    TVODTable& L = Kld->taTVItem;
    auto Line = [&L](const char* AcCode, double Dr, double Cr) {
      L.Append();
      L.FieldByName("AcCode")->SetAsString(AcCode);
      if (Dr != 0) L.FieldByName("Dr")->SetAsFloat(Dr);
      if (Cr != 0) L.FieldByName("Cr")->SetAsFloat(Cr);
      L.Post();
    };
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JNLDATE")->SetAsDateTime(BooksDay(2018, 3, 10));
    Line("1020-10", 500, 0);
    Line("3800", 0, 500);
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.State(), dsBrowse);
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JNLDATE")->SetAsDateTime(BooksDay(2018, 3, 11));
    Line("1050", 50, 0);
    Line("5300", 0, 40);
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{"NotBal"});
    EXPECT_EQ(Click(W->BitBtnCancel, {mrYes}), QStringList{"AbortRecord"});
  });
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jnl WHERE Source = 'TV'"), 2);
  ExpectBooks("vouchers");

  // ---- The bank statement shows the deposit: ticked in the
  // reconciliation, which writes nothing but the tick.
  {
    ModalScript Script;
    Script.When<TfmBankRec>([&](TfmBankRec* W) {
      W->wwDBDTFromDate->SetDate(BooksDay(2018, 3, 1));
      W->wwDBDTToDate->SetDate(BooksDay(2018, 3, 31));
      W->wwDBLCACCode->SetValue(QStringLiteral("1020-10"));
      QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(W->wwDBDTToDate, &Out);
      ASSERT_EQ(W->Rec.taJnl.RecordCount(), 1);
      QAbstractItemModel* M = W->wwDBGrid1->model();
      ASSERT_TRUE(M->setData(M->index(0, 0), Qt::Checked, Qt::CheckStateRole));
      W->wwDBGrid1Exit();
      EXPECT_EQ(W->lblBank->text(), "500.00");
      W->BitBtnCancel->click();
    });
    Main->RunCommand("BankReconciliation1");
    EXPECT_TRUE(Script.Done());
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jnl WHERE AcCode = '1020-10' AND Checked = TRUE"), 1);
  ExpectBooks("bank");

  // ---- A customer pays the bill the till left open.
  Exec("INSERT INTO InvUnpay (BillNo, BillDate, MCode, ItemTotal, ForItemTotal, CurCode, CurRate, OPaid, ForOPaid, "
       "Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES ('SI0001', DATE '2018-03-02', 'C1', 300, 300, 'HKD', "
       "1, 0, 0, 0, 0, 'SI', 'SI', FALSE, 1)");
  Exec("UPDATE Client SET CURBAL = 300 WHERE MCode = 'C1'");
  Run<TfmClientPayment>("CustomerPaymentEntry1", [&](TfmClientPayment* W) {
    TVODTable& H = Kld->Header(kkCP);
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JnlDate")->SetAsDateTime(BooksDay(2018, 3, 25));
    H.FieldByName("MCode")->SetAsString("C1");
    W->PartyCloseUp(true);
    W->DBEditForTotalPaymentEnter();
    H.FieldByName("ForTotalPaid")->SetAsFloat(300);
    W->DBEditForTotalPaymentExit();
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.State(), dsBrowse);
  });
  EXPECT_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'C1'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'SI0001' AND FullPaid = TRUE"), 1);
  EXPECT_DOUBLE_EQ(PayablesAccount(), VendorLedger());
  ExpectBooks("customer payment");

  // ---- The next day: the program started again, a clerk who may pay
  // vendors but not keep the chart.
  Restart();
  AddUser("CLERK", {{16000, true, true, true, true}});
  UserId = QStringLiteral("CLERK");
  Responder.Clear();
  Main->Action("ChartofAccountFile1")->trigger();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  Run<TfmVendorPayment>("VendorInvoicePaymentEntry1", [&](TfmVendorPayment* W) {
    TVODTable& H = Kld->Header(kkVP);
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JnlDate")->SetAsDateTime(BooksDay(2018, 3, 26));
    H.FieldByName("MCode")->SetAsString("V2");
    W->PartyCloseUp(true);
    W->DBEditForTotalPaymentEnter();
    H.FieldByName("ForTotalPaid")->SetAsFloat(1000);
    W->DBEditForTotalPaymentExit();
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{}) << Said();
    EXPECT_EQ(H.State(), dsBrowse);
  });
  EXPECT_DOUBLE_EQ(VendorLedger(), 1392);
  EXPECT_DOUBLE_EQ(PayablesAccount(), VendorLedger());
  EXPECT_EQ(Scalar("SELECT OpeningBal FROM AcChart WHERE AcCode = '2000'"), -2382);
  ExpectBooks("vendor payment");
  UserId = QStringLiteral("ADMIN");
}

}  // namespace
