// Vouchers as a bookkeeper enters them: the voucher window opened from the
// main window's menu on a back-office company with its year and the
// default chart, lines typed, an account picked from the chart, refusals
// met, vouchers changed, copied and deleted; the books checked after every
// step. Pictures of the voucher and chart windows in the three languages
// are written on the way.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include "accounting/chart_of_accounts.h"
#include "accounting/accounting_test_support.h"
#include "accounting/transfer_voucher_window.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/lookup_dialog.h"

namespace {

using company_test::ModalScript;
using kld_test::Date;

class VoucherFlow : public kld_test::VoucherCompany {
 protected:
  void SetUp() override {
    VoucherCompany::SetUp();
    std::filesystem::create_directories(F.Root / "xdg");
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    Dm->TakeSqNo();
    Dm->ExecSQL(Dm->dbKRV, "UPDATE SystemNo SET TVNO = ''");
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
  }
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    Main.reset();
    VoucherCompany::TearDown();
  }
  void Line(const char* AcCode, double Dr, double Cr) {
    TVODTable& L = Kld->taTVItem;
    L.Append();
    L.FieldByName("AcCode")->SetAsString(AcCode);
    if (Dr != 0) L.FieldByName("Dr")->SetAsFloat(Dr);
    if (Cr != 0) L.FieldByName("Cr")->SetAsFloat(Cr);
    L.Post();
  }
  // Clicks B with the questions it asks answered in turn.
  QStringList Click(QPushButton* B, std::initializer_list<TModalResult> Answers = {}) {
    Responder.Clear();
    for (TModalResult A : Answers) Responder.Answer(A);
    B->click();
    return Responder.Keys();
  }
  void Pictures(QWidget* W, const QString& Stem) {
    const QString Dir = company_test::ScreenshotDir();
    const char* const Names[] = {"", "english", "traditional", "simplified"};
    for (int Language = langEnglish; Language <= langSimplified; ++Language) {
      LangDispatcher().SetActiveLanguage(Language);
      QApplication::processEvents();
      company_test::SaveWindowPicture(W, Dir + "/" + Stem + "_" + Names[Language] + ".png");
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
  }
  TScriptedResponder Responder;
  std::unique_ptr<TMainForm> Main;
};

TEST_F(VoucherFlow, ABookkeeperEntersChangesCopiesAndDeletesVouchers) {
  ModalScript Script;
  bool Shown = false;
  Script.When<TfmTV>([&](TfmTV* W) {
    Shown = true;
    TVODTable& H = Kld->taTV;
    TVODTable& L = Kld->taTVItem;
    Pictures(W, "voucher_browse");

    // New, dated today inside the year; a bank line, then an expense line
    // moved to the credit column, which is offered the balance.
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    EXPECT_EQ(H.FieldByName("JNLDATE")->AsDateTime(), Date("2018-12-31"));
    H.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-06-15"));
    L.Append();
    L.FieldByName("AcCode")->SetAsString("1050");
    L.FieldByName("Dr")->SetAsFloat(250);
    L.FieldByName("Remark1")->SetAsString("June rent");
    L.FieldByName("ChequeNo")->SetAsString("000123");
    L.Post();
    L.Append();
    EXPECT_EQ(L.FieldByName("Remark1")->AsString(), "June rent");
    EXPECT_EQ(L.FieldByName("ChequeNo")->AsString(), "000123");
    L.FieldByName("AcCode")->SetAsString("5300");
    W->wwDBGrid1->SetSelectedColumn(2);
    W->wwDBGrid1->SetSelectedColumn(3);
    EXPECT_EQ(L.FieldByName("Cr")->AsFloat(), 250.0);
    L.Post();
    // F6: the receivables account, which the drop-down list leaves out.
    ModalScript Picker;
    Picker.When<TfmAcChart>([&](TfmAcChart* Chart) {
      Chart->FindNode("1")->setExpanded(true);
      Chart->fcDBTreeView1->setCurrentItem(Chart->FindNode("1500"));
      Pictures(Chart, "chart_tree");
      Chart->fcDBTreeView1DblClick();
      Pictures(Chart, "chart_detail");
      Chart->BitBtnExit2->click();
      Chart->close();
    });
    L.Append();
    W->PickAccount();
    EXPECT_TRUE(Picker.Done());
    EXPECT_EQ(L.FieldByName("AcCode")->AsString(), "1500");
    L.FieldByName("Dr")->SetAsFloat(100);
    L.Post();
    Line("5020", 0, 99.99);
    // The account list dropped down while the lines are there.
    W->wwDBGrid1->SetSelectedColumn(0);
    L.Last();
    L.Edit();
    W->wwDBLCAccountCode->DropDown();
    QApplication::processEvents();
    Pictures(W, "voucher_editing");
    W->wwDBLCAccountCode->CloseUp(false);
    L.Cancel();
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{"NotBal"});
    ASSERT_TRUE(L.Locate("Cr", Variant(99.99), {}));
    L.Edit();
    L.FieldByName("Cr")->SetAsFloat(100);
    L.Post();
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{});
    EXPECT_EQ(H.FieldByName("JNLNO")->AsString(), "TV000001");
    ExpectVouchersWhole();

    // Edit: the second of three lines... of four goes, two come (5 and 6
    // here, after the stored 1 to 4), and the number changes.
    ASSERT_EQ(Click(W->BitBtnEdit, {mrYes}), QStringList{"EditRecord"});
    ASSERT_TRUE(L.Locate("ItemNo", Variant(2.0), {}));
    L.Delete();
    Line("5300", 0, 125);
    Line("5300", 0, 125);
    L.Last();
    EXPECT_EQ(L.FieldByName("ItemNo")->AsFloat(), 6.0);
    H.FieldByName("JNLNO")->SetAsString("TV000010");
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{});
    EXPECT_EQ(Count("SELECT * FROM Jnl WHERE JnlNo = 'TV000010'"), 5);
    ExpectVouchersWhole();

    // F3 copies that voucher into a new one.
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-07-01"));
    ModalScript Choose;
    Choose.When<TDBLookupDialog>([](TDBLookupDialog* D) { D->accept(); });
    Kld->taTVSearch.Open();
    Kld->taTVSearch.First();
    Responder.Clear();
    Responder.Answer(mrYes);
    W->findChild<QAction*>("CopyfromOtherTransferVoucher1")->trigger();
    EXPECT_EQ(Responder.Keys(), QStringList{"CopyVoucher"});
    EXPECT_EQ(L.RecordCount(), 5);
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{});
    EXPECT_EQ(H.FieldByName("JNLNO")->AsString(), "TV000002");
    ExpectVouchersWhole();

    // A locked period is refused at Save.
    ASSERT_EQ(Click(W->BitBtnAdd), QStringList{});
    H.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-08-08"));
    Line("1050", 5, 0);
    Line("5300", 0, 5);
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Period SET Close = TRUE WHERE Period = '201808'");
    EXPECT_EQ(Click(W->BitBtnSave), QStringList{"PeriodLocked"});
    EXPECT_EQ(Click(W->BitBtnCancel, {mrYes}), QStringList{"AbortRecord"});
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Period SET Close = FALSE");

    // Delete the newest (its number goes back), then an older one.
    EXPECT_EQ(SystemNo("TVNO"), "TV000003");
    H.Last();
    ASSERT_EQ(H.FieldByName("JNLNO")->AsString(), "TV000010");
    ASSERT_TRUE(H.Locate("JNLNO", Variant(u"TV000002"), {}));
    EXPECT_EQ(Click(W->BitBtnDel, {mrYes}), QStringList{"DeleteRecord"});
    EXPECT_EQ(SystemNo("TVNO"), "TV000002");
    ExpectVouchersWhole();
    ASSERT_TRUE(H.Locate("JNLNO", Variant(u"TV000010"), {}));
    EXPECT_EQ(Click(W->BitBtnDel, {mrYes}), QStringList{"DeleteRecord"});
    EXPECT_EQ(SystemNo("TVNO"), "TV000002");
    EXPECT_EQ(Count("SELECT * FROM Jnl"), 0);
    ExpectVouchersWhole();
    W->BitBtnClose->click();
  });
  Main->RunCommand("TransferVoucherEntry1");
  EXPECT_TRUE(Shown);
  EXPECT_TRUE(Script.Done());
}

}  // namespace
