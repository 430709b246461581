/*
 * Drives the chart window through its tabs, tree nodes and buttons, and checks what follows in
 * three places: the fields of the current taAcChart record, rows counted with SQL, and the message
 * keys the scripted responder collected. Most tests share one fixture, whose window is open before
 * the test body starts. Since a branch is read when it is expanded, a test opens the upper nodes
 * before it selects an account below them. The last test instead goes through the main window's
 * menu action, to check the right in front of the chart.
 */
#include "accounting/chart_of_accounts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include "accounting/accounting_test_support.h"
#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_spin_edit.h"

namespace {

class ChartWindow : public kld_test::VoucherCompany {
 protected:
  void SetUp() override {
    // The window keeps a reference to the data module, so the company is set up before it is made
    // and torn down after it is released.
    VoucherCompany::SetUp();
    Window = std::make_unique<TfmAcChart>();
    Window->show();
  }
  void TearDown() override {
    Window.reset();
    VoucherCompany::TearDown();
  }
  TVODTable& Chart() { return Dm->taAcChart; }
  QString Field(const char* Name) { return Chart().FieldByName(Name)->AsString(); }
  void Select(const char* Code) {
    // Finds a node only when its branch has been read, so expand the parents first. The ASSERT
    // leaves this helper alone: the calling test records the failure and runs on.
    QTreeWidgetItem* Node = Window->FindNode(Code);
    ASSERT_NE(Node, nullptr) << Code;
    Window->fcDBTreeView1->setCurrentItem(Node);
  }
  void Tab(const char* AcType) {
    // A type's place in AccountTypes() is also its tab index. A type that is not in the list
    // leaves the current tab as it is.
    for (size_t I = 0; I < AccountTypes().size(); ++I)
      if (QString::fromLatin1(AccountTypes()[I].AcType) == AcType) Window->TabControl1->setCurrentIndex(int(I));
  }
  // Saves and answers what the window said.
  QStringList Save() {
    // Cleared first, so the keys returned are those of this save and not of an earlier step.
    Responder.Clear();
    Window->BitBtnSave->click();
    return Responder.Keys();
  }
  TScriptedResponder Responder;
  std::unique_ptr<TfmAcChart> Window;
};

TEST_F(ChartWindow, NewAccountsAreSiblingsOfTheCurrentOneOrStartAnEmptyTab) {
  // An empty tab: a level-1 detail account of the tab's type.
  Tab("15");
  // The tab must start empty, or the new account would take its values from a sibling instead of
  // the defaults.
  EXPECT_EQ(Window->fcDBTreeView1->topLevelItemCount(), 0);
  Window->BitBtnAdd->click();
  EXPECT_EQ(Responder.Keys(), QStringList{});
  // The key check above shows only keys; this adds the full text of an unexpected message to the
  // test log.
  for (const auto& M : Responder.Messages()) ADD_FAILURE() << M.Text.toStdString();
  // The level is a text field that may carry blanks, so it is trimmed before it is compared.
  EXPECT_EQ(Field("ACLevel").trimmed(), "1");
  EXPECT_TRUE(Chart().FieldByName("DetailAc")->AsBoolean());
  EXPECT_EQ(Field("AcType"), "15");
  Chart().FieldByName("AcCode")->SetAsString("1600");
  Chart().FieldByName("EName")->SetAsString("Equipment");
  EXPECT_EQ(Save(), QStringList{});
  // The test writes no balance rows itself; they must come from saving the account.
  EXPECT_EQ(Count("SELECT * FROM AcBal WHERE AcCode = '1600'"), 13);
  // Leaves the detail page for the tree, which must by then hold a node for the saved account.
  Window->BitBtnExit2->click();
  EXPECT_NE(Window->FindNode("1600"), nullptr);

  // Beside a level-3 account under a header: level 3, the same up-level
  // account, not a detail account when the sibling is none.
  Tab("10");
  // The order matters: 1020 has a node only after 1 is expanded, and 1020-10 only after 1020 is.
  Window->FindNode("1")->setExpanded(true);
  Window->FindNode("1020")->setExpanded(true);
  Select("1020-10");
  // Changes the sibling through the table rather than the detail page, so that the next Add starts
  // from an account that is not a detail account.
  Chart().Edit();
  Chart().FieldByName("DetailAc")->SetAsBoolean(false);
  Chart().Post();
  Window->BitBtnAdd->click();
  EXPECT_EQ(Field("ACLevel").trimmed(), "3");
  EXPECT_EQ(Field("ULCode"), "1020");
  EXPECT_FALSE(Chart().FieldByName("DetailAc")->AsBoolean());
  Chart().FieldByName("AcCode")->SetAsString("1020-20");
  Chart().FieldByName("EName")->SetAsString("Bank - Savings");
  EXPECT_EQ(Save(), QStringList{});
  ExpectBooksBalance();
}

TEST_F(ChartWindow, LevelAndUpLevelRules) {
  Window->BitBtnAdd->click();
  Chart().FieldByName("AcCode")->SetAsString("1777");
  Chart().FieldByName("EName")->SetAsString("Deposits");
  // An up-level account of level 2 makes it level 3 of that account's type.
  ASSERT_TRUE(Window->quHeaderAC.Locate("AcCode", Variant(u"4000"), {}));
  // The drop-down list is never opened here: the look-up query is placed on 4000, the field is set
  // by hand, and then the close-up handler is called directly.
  Chart().FieldByName("ULCode")->SetAsString("4000");
  Window->wwDBLCMCodeCloseUp();
  EXPECT_EQ(Field("ACLevel").trimmed(), "3");
  EXPECT_EQ(Field("AcType"), "50");
  // Level 6 is a detail account; level 1 has no up-level account.
  Chart().FieldByName("DetailAc")->SetAsBoolean(false);
  // Level 6 must turn the detail flag, cleared just above, back on without the test touching it.
  Window->wwDBSEditLevel->setValue(6);
  Window->wwDBSEditLevelChange();
  EXPECT_TRUE(Chart().FieldByName("DetailAc")->AsBoolean());
  Window->wwDBSEditLevel->setValue(1);
  Window->wwDBSEditLevelChange();
  EXPECT_EQ(Field("ULCode"), "");
  EXPECT_FALSE(Window->wwDBLCMCode->isEnabled());
  // The answer is laid ready before the click, because the window asks while click() is still
  // running.
  Responder.Answer(mrYes);
  Window->BitBtnCancel->click();
}

// Each case breaks one rule and keeps the others, so exactly one key is expected. "No name", for
// example, has a code and is on level 1, where no up-level account is needed.
TEST_F(ChartWindow, SaveRefusals) {
  struct Case {
    const char* Name;
    const char* Code;
    const char* Title;
    const char* Level;
    const char* Up;
    QStringList Keys;
  } Cases[] = {
      {"no code", "", "X", "1", "", {"InputAcCode"}},
      {"no name", "1901", "", "1", "", {"InputAcName"}},
      {"level 2 without up-level account", "1901", "X", "2", "", {"InputUplevelAC"}},
      {"its own up-level account", "1901", "X", "2", "1901", {"SameAccount"}},
      {"a code in use", "1050", "X", "2", "1", {"UsedBy"}},
  };
  for (const Case& C : Cases) {
    // Adds the case's name to any failure inside the loop, since the cases share the same lines.
    SCOPED_TRACE(C.Name);
    Window->BitBtnAdd->click();
    Chart().FieldByName("AcCode")->SetAsString(C.Code);
    Chart().FieldByName("EName")->SetAsString(C.Title);
    Chart().FieldByName("ACLevel")->SetAsString(C.Level);
    Chart().FieldByName("ULCode")->SetAsString(C.Up);
    // Compares the whole list, so a second message after the right one fails too.
    EXPECT_EQ(Save(), C.Keys);
    EXPECT_EQ(Chart().State(), dsInsert);  // still adding
    Responder.Answer(mrYes);
    // Cancelling drops the refused record, so the next case can begin with a fresh Add.
    Window->BitBtnCancel->click();
  }
  // Three of the cases use code 1901, and none of them may have left a row behind.
  EXPECT_EQ(Count("SELECT * FROM AcChart WHERE AcCode = '1901'"), 0);
}

TEST_F(ChartWindow, DeleteRefusesAccountsWithPostingsOrSubAccounts) {
  // The voucher gives 1050 a posting, which is what must block its deletion below.
  SaveVoucher("TV000001", {{"1050", 10, 0}, {"5300", 0, 10}});
  Window->FindNode("1")->setExpanded(true);
  Select("1050");
  Window->BitBtnDelete->click();
  // The refusal is the only message: the DeleteRecord question must not come up for an account
  // that cannot go.
  EXPECT_EQ(Responder.Keys(), QStringList{"HaveBal"});
  Responder.Clear();
  Select("1");
  Window->BitBtnDelete->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"HaveSubAC"});
  Responder.Clear();
  // An account with an opening balance only goes, with its balance rows.
  Select("1060");
  Responder.Answer(mrYes);
  Window->BitBtnDelete->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"DeleteRecord"});
  EXPECT_EQ(Count("SELECT * FROM AcChart WHERE AcCode = '1060'"), 0);
  EXPECT_EQ(Count("SELECT * FROM AcBal WHERE AcCode = '1060'"), 0);
  ExpectBooksBalance();
}

// Branches read when they open show every level's sub-accounts down to
// level 6, also after other branches were opened in between.
TEST_F(ChartWindow, ExpandingReachesLevelSixAcrossBranches) {
  // The loop hangs a chain below 1700: L3 under 1700, L4 under L3, L5 under L4 and L6 under L5,
  // with only L6 a detail account.
  const char* Up = "1700";
  for (int Level = 3; Level <= 6; ++Level) {
    const QString Code = QStringLiteral("L%1").arg(Level);
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO AcChart (AcCode, EName, AcType, Cat, ULCode, ACLevel, DetailAc, "
                                          "OpeningBal, CurBal) VALUES ('%1', 'Level %2', '10', 'N', '%3', '%2', %4, 0, 0)")
                               .arg(Code)
                               .arg(Level)
                               .arg(QString::fromLatin1(Up))
                               .arg(Level == 6 ? "TRUE" : "FALSE"));
    // Up points at literals, not at the text of Code, which is gone when the pass ends.
    Up = Level == 3 ? "L3" : Level == 4 ? "L4" : "L5";
  }
  // The rows went in by SQL behind the window's back, so the tree has to read the chart again to
  // know them.
  Window->RefreshTree();
  Window->FindNode("1")->setExpanded(true);
  Window->FindNode("1020")->setExpanded(true);
  Window->FindNode("1700")->setExpanded(true);
  // Collapsing a branch must not lose its nodes: 1020-10 is still looked up at the end of the
  // test.
  Window->FindNode("1020")->setExpanded(false);
  for (const char* Code : {"L3", "L4", "L5"}) {
    QTreeWidgetItem* Node = Window->FindNode(Code);
    ASSERT_NE(Node, nullptr) << Code;
    // Bold marks a node that has sub-accounts, and it must show before the node is opened.
    EXPECT_TRUE(Node->font(0).bold());
    Node->setExpanded(true);
  }
  QTreeWidgetItem* Deepest = Window->FindNode("L6");
  ASSERT_NE(Deepest, nullptr);
  EXPECT_FALSE(Deepest->font(0).bold());
  EXPECT_EQ(Deepest->text(2), "6");
  EXPECT_NE(Window->FindNode("1020-10"), nullptr);
}

// The tree matches codes as the chart's queries compared them, blanks at
// the end aside; a level with blanks around it still reads as its number;
// an account naming itself as its up-level account counts as having a
// sub-account but is not one of its own.
TEST_F(ChartWindow, TreeMatchesCodesWithoutTheirEndingBlanks) {
  auto Add = [&](const char* Code, const char* Up, const char* Level) {
    Dm->ExecSQL(Dm->dbKRV,
                QStringLiteral("INSERT INTO AcChart (AcCode, EName, AcType, Cat, ULCode, ACLevel, DetailAc, "
                               "OpeningBal, CurBal) VALUES ('%1', 'Name', '10', 'N', '%2', '%3', FALSE, 0, 0)")
                    .arg(QString::fromLatin1(Code), QString::fromLatin1(Up), QString::fromLatin1(Level)));
  };
  Add("Z1", "", " 1");
  Add("Z2", "Z1  ", "2");
  Add("Z3", "Z1", "2");
  Add("Z4", "Z4 ", "2");
  // Reads the chart into a tree of its own, so the matching is checked without the window's nodes.
  TChartTree Tree;
  Tree.Read(Dm->dbKRV.SessionName(), Dm->dbKRV.DatabaseName());
  auto Codes = [](const std::vector<const TChartTree::TAccount*>& Accounts) {
    QStringList Found;
    for (const TChartTree::TAccount* A : Accounts) Found << A->AcCode.trimmed();
    return Found;
  };
  // Asks only that Z1 is among the roots, as the company may have other level-1 accounts of type
  // 10.
  EXPECT_TRUE(Codes(Tree.Roots(QStringLiteral("10 "))).contains(QStringLiteral("Z1")));
  // Z2 names its up-level account as "Z1" with two blanks and Z3 without any; asked for with one
  // blank, both come back, in code order.
  EXPECT_EQ(Codes(Tree.Children(QStringLiteral("Z1 "))), QStringList({"Z2", "Z3"}));
  EXPECT_TRUE(Tree.HasChildren(QStringLiteral("Z1")));
  EXPECT_FALSE(Tree.HasChildren(QStringLiteral("Z2")));
  EXPECT_TRUE(Tree.HasChildren(QStringLiteral("Z4")));
  EXPECT_TRUE(Tree.Children(QStringLiteral("Z4")).empty());
}

TEST_F(ChartWindow, F2SavesWhileEditingAndStartsANewAccountOtherwise) {
  QKeyEvent F2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(Window.get(), &F2);
  EXPECT_EQ(Chart().State(), dsInsert);
  Chart().FieldByName("AcCode")->SetAsString("1099");
  Chart().FieldByName("EName")->SetAsString("Petty Cash");
  // While editing, the key goes to the control that has the focus, as a typed key would, so it
  // must reach the window from there.
  QWidget* Focus = Window->focusWidget();
  company_test::Key(Focus != nullptr ? Focus : Window.get(), Qt::Key_F2);
  EXPECT_EQ(Chart().State(), dsBrowse) << Responder.Keys().join(",").toStdString();
  for (const auto& M : Responder.Messages()) ADD_FAILURE() << M.Text.toStdString();
  EXPECT_EQ(Count("SELECT * FROM AcChart WHERE AcCode = '1099'"), 1);
}

class ChartCommand : public kld_test::VoucherCompany {
 protected:
  TScriptedResponder Responder;
};

// The back office opens the chart from the file-maintenance menu, behind
// the chart's right; opened there it is the full maintenance window.
TEST_F(ChartCommand, TheFileMenuOpensTheChartBehindItsRight) {
  // A global setting; the value found here is written back by the last line of the test.
  const QString Before = ProgramEdition;
  ProgramEdition = QStringLiteral("KRV");
  TMainForm Main(Dm->Settings().ProgramFolder, Dm->Settings().DataFolder);
  ASSERT_TRUE(Main.Action("ChartofAccountFile1")->isVisible());
  int Shown = 0;
  // The handler is registered before the action is triggered, because a modal window holds up
  // trigger() until it closes.
  company_test::ModalScript Script;
  Script.When<TfmAcChart>([&](TfmAcChart* W) {
    ++Shown;
    EXPECT_EQ(W->windowTitle(), "Chart of Account File");
    EXPECT_TRUE(W->BitBtnAdd->isVisible());
    W->BitBtnClose->click();
    // Ends the modal loop even if the Close button left the window open; otherwise the test would
    // hang.
    if (W->isVisible()) W->reject();
  });
  // The new user is given no right here, so the command must answer NoRight and the window count
  // must stay 0.
  AddUser("CLERK");
  UserId = "CLERK";
  Main.Action("ChartofAccountFile1")->trigger();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  EXPECT_EQ(Shown, 0);
  Responder.Clear();
  UserId = "ADMIN";
  Main.Action("ChartofAccountFile1")->trigger();
  EXPECT_EQ(Shown, 1);
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  ProgramEdition = Before;
}

}  // namespace

