#include "accounting/transfer_voucher_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <fstream>

#include "accounting/chart_of_accounts.h"
#include "accounting/accounting_test_support.h"
#include "core/company/company_test_support.h"
#include "engine/foundation/fault_file.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/report/report_test_tools.h"
#include "tests/support/child_process.h"

namespace {

using company_test::ModalScript;
using kld_test::Date;

class VoucherWindow : public kld_test::VoucherCompany {
 protected:
  void SetUp() override {
    VoucherCompany::SetUp();
    // An empty counter: the first voucher is "TV000001".
    Dm->ExecSQL(Dm->dbKRV, "UPDATE SystemNo SET TVNO = ''");
    if (Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM SystemNo") == 0) {
      Dm->TakeSqNo();
      Dm->ExecSQL(Dm->dbKRV, "UPDATE SystemNo SET TVNO = ''");
    }
    Window = std::make_unique<TfmTV>();
    Window->show();
  }
  void TearDown() override {
    if (Window) {
      Window->close();
      Window.reset();
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
    VoucherCompany::TearDown();
  }
  TVODTable& Lines() { return Kld->taTVItem; }
  TVODTable& Header() { return Kld->taTV; }
  void New(const char* Day = "2018-02-10") {
    Window->BitBtnAdd->click();
    ASSERT_EQ(Header().State(), dsInsert);
    Header().FieldByName("JNLDATE")->SetAsDateTime(Date(Day));
  }
  // A line as typed in the grid; the grid posts it when it moves on.
  void Line(const char* AcCode, double Dr, double Cr, const char* Cheque = "") {
    Lines().Append();
    Lines().FieldByName("AcCode")->SetAsString(AcCode);
    if (Dr != 0) Lines().FieldByName("Dr")->SetAsFloat(Dr);
    if (Cr != 0) Lines().FieldByName("Cr")->SetAsFloat(Cr);
    if (*Cheque) Lines().FieldByName("ChequeNo")->SetAsString(Cheque);
    Lines().Post();
  }
  QString Save() {
    Responder.Clear();
    Window->BitBtnSave->click();
    return Header().FieldByName("JNLNO")->AsString();
  }
  TScriptedResponder Responder;
  std::unique_ptr<TfmTV> Window;
};

TEST_F(VoucherWindow, ANewVoucherIsDatedInsideTheYearBalancedAndNumbered) {
  Window->BitBtnAdd->click();
  // Today lies after the company's year: the year's last day.
  EXPECT_EQ(Header().FieldByName("JNLDATE")->AsDateTime(), Date("2018-12-31"));
  EXPECT_EQ(Header().FieldByName("ACPERIOD")->AsString(), "201812");
  EXPECT_FALSE(Window->BitBtnAdd->isEnabled());
  EXPECT_TRUE(Window->BitBtnSave->isEnabled());
  EXPECT_FALSE(Window->wwDBGrid1->ReadOnly());

  Line("1050", 250, 0, "CHQ-9");
  // The next line on an expense account, moved to the credit column, is
  // offered the amount that balances the voucher; the cheque number
  // comes along.
  Lines().Append();
  EXPECT_EQ(Lines().FieldByName("ChequeNo")->AsString(), "CHQ-9");
  Lines().FieldByName("AcCode")->SetAsString("5300");
  Window->wwDBGrid1->SetSelectedColumn(2);
  Window->wwDBGrid1->SetSelectedColumn(3);
  EXPECT_EQ(Lines().FieldByName("Cr")->AsFloat(), 250.0);
  Lines().FieldByName("Cr")->SetAsFloat(99.99);
  Lines().Post();
  EXPECT_EQ(Save(), "");
  EXPECT_EQ(Responder.Keys(), QStringList{"NotBal"});
  EXPECT_EQ(Header().State(), dsInsert);

  Lines().Edit();
  Lines().FieldByName("Cr")->SetAsFloat(250);
  EXPECT_EQ(Save(), "TV000001");
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
  EXPECT_EQ(Header().State(), dsBrowse);
  EXPECT_EQ(SystemNo("TVNO"), "TV000002");
  EXPECT_EQ(Count("SELECT * FROM UNo WHERE UNo = 'TV000001' AND Type = 'TV'"), 1);
  EXPECT_TRUE(Window->wwDBGrid1->ReadOnly());
  EXPECT_EQ(Window->wwDBGrid1->DataSet(), &Dm->taJnl);
  ExpectVouchersWhole();
}

TEST_F(VoucherWindow, SaveRefusals) {
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
    const char* Key;
  } Cases[] = {
      {"no line", [] {}, "NoItem"},
      {"only a line without account",
       [this] {
         Lines().Append();
         Lines().FieldByName("Dr")->SetAsFloat(5);
       },
       "NoItem"},
      {"unbalanced",
       [this] {
         Line("1050", 100, 0);
         Line("5300", 0, 99.99);
       },
       "NotBal"},
      {"period locked after the date was typed",
       [this] {
         Line("1050", 10, 0);
         Line("5300", 0, 10);
         Dm->ExecSQL(Dm->dbKRV, "UPDATE Period SET Close = TRUE WHERE Period = '201802'");
       },
       "PeriodLocked"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    New();
    C.Arrange();
    EXPECT_EQ(Save(), "");
    EXPECT_EQ(Responder.Keys(), QStringList{C.Key});
    EXPECT_EQ(Header().State(), dsInsert);
    EXPECT_EQ(SystemNo("TVNO"), "");
    Responder.Answer(mrYes);
    Window->BitBtnCancel->click();
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Period SET Close = FALSE");
  }
  EXPECT_EQ(Count("SELECT * FROM tv"), 0);
}

// The date of a voucher dated in a period that is closed, or outside the
// year, is refused at Save even when the change let it stand.
TEST_F(VoucherWindow, ADateOutsideTheYearIsRefusedAtSave) {
  New();
  Line("1050", 10, 0);
  Line("5300", 0, 10);
  {
    // The window is hidden while the date changes: the change stands.
    Window->hide();
    Header().FieldByName("JNLDATE")->SetAsDateTime(Date("2019-01-05"));
    Window->show();
  }
  EXPECT_EQ(Save(), "");
  EXPECT_EQ(Responder.Keys(), QStringList{"NotInPeriod"});
  EXPECT_EQ(Count("SELECT * FROM Jnl"), 0);
  Header().FieldByName("JNLDATE")->SetAsDateTime(Date("2018-05-05"));
  EXPECT_EQ(Save(), "TV000001");
  EXPECT_EQ(Count("SELECT * FROM Jnl WHERE ACPeriod = '201805'"), 2);
}

TEST_F(VoucherWindow, EditingRenumbersNothingAndKeepsTheRowsOfTheVoucher) {
  New();
  Line("1050", 100, 0);
  Line("5300", 0, 60);
  Line("5020", 0, 40);
  ASSERT_EQ(Save(), "TV000001");
  const QString SqNo = Header().FieldByName("SQNO")->AsString();
  Responder.Answer(mrYes);  // EditRecord
  Window->BitBtnEdit->click();
  ASSERT_EQ(Header().State(), dsEdit);
  ASSERT_TRUE(Lines().Locate("ItemNo", Variant(2.0), {}));
  Lines().Delete();
  Line("5300", 0, 30);
  Line("5300", 0, 30);
  Header().FieldByName("JNLNO")->SetAsString("TV000050");
  EXPECT_EQ(Save(), "TV000050");
  EXPECT_EQ(Rows(SqNo), (std::vector<std::string>{"1 1050 100 0", "3 5020 0 40", "4 5300 0 30", "5 5300 0 30"}));
  ExpectVouchersWhole();
}

TEST_F(VoucherWindow, DeletingTheNewestGivesItsNumberBackAndAnOlderOneKeepsTheCounter) {
  for (int I = 0; I < 2; ++I) {
    New();
    Line("1050", 10 + I, 0);
    Line("5300", 0, 10 + I);
    Save();
  }
  ASSERT_EQ(SystemNo("TVNO"), "TV000003");
  Locate("TV000001");
  Responder.Answer(mrYes);
  Window->BitBtnDel->click();
  EXPECT_EQ(SystemNo("TVNO"), "TV000003");
  EXPECT_EQ(Count("SELECT * FROM UNo WHERE UNo = 'TV000001'"), 0);
  Locate("TV000002");
  Responder.Answer(mrYes);
  Window->BitBtnDel->click();
  EXPECT_EQ(SystemNo("TVNO"), "TV000002");
  EXPECT_EQ(Count("SELECT * FROM tv"), 0);
  EXPECT_EQ(Count("SELECT * FROM Jnl"), 0);
  ExpectVouchersWhole();
}

// A new voucher whose first number was taken and replaced, then
// cancelled: the counter goes back to that first number when it is free,
// never below it.
TEST_F(VoucherWindow, CancellingAReplacedNumberPutsTheCounterBackOnTheFirstNumber) {
  Dm->ExecSQL(Dm->dbKRV, "UPDATE SystemNo SET TVNO = 'TV000005'");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO UNo (UNo, SqNo, Type) VALUES ('TV000005', 'X', 'TV')");
  New();
  Line("1050", 10, 0);
  Line("5300", 0, 10);
  // Refusing the replacement gives everything back at once.
  Responder.Answer(mrNo);  // ReplaceNo
  Window->BitBtnSave->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"ReplaceNo"});
  EXPECT_EQ(Header().State(), dsInsert);
  EXPECT_EQ(Header().FieldByName("JNLNO")->AsString(), "");
  EXPECT_EQ(SystemNo("TVNO"), "TV000005");
  EXPECT_EQ(Count("SELECT * FROM UNo"), 1);
  // Taking it saves under the next free number.
  Responder.Clear();
  Responder.Answer(mrYes);  // ReplaceNo
  Window->BitBtnSave->click();
  ASSERT_EQ(Header().State(), dsBrowse);
  EXPECT_EQ(Header().FieldByName("JNLNO")->AsString(), "TV000006");
  EXPECT_EQ(SystemNo("TVNO"), "TV000006");
  // The holder of the first number gives it up; a new voucher whose
  // number is typed then cancelled puts nothing below it.
  Dm->ExecSQL(Dm->dbKRV, "DELETE FROM UNo WHERE UNo = 'TV000005'");
  New();
  Window->FirstNo = "TV000005";
  Responder.Answer(mrYes);  // AbortRecord
  Window->BitBtnCancel->click();
  EXPECT_EQ(SystemNo("TVNO"), "TV000005");
}

TEST_F(VoucherWindow, CopyTakesReferenceRemarkAndLinesWithoutChequeNumbers) {
  New();
  Header().FieldByName("REFNO")->SetAsString("INV-77");
  Header().FieldByName("REMARK")->SetAsString("Monthly rent");
  Line("1050", 300, 0, "C-1");
  Line("5300", 0, 300, "C-2");
  ASSERT_EQ(Save(), "TV000001");

  // While browsing there is nothing to copy into.
  Window->findChild<QAction*>("CopyfromOtherTransferVoucher1")->trigger();
  EXPECT_EQ(Responder.Keys(), QStringList{"CantCopy"});

  New("2018-03-03");
  ModalScript Script;
  Script.When<TDBLookupDialog>([](TDBLookupDialog* D) { D->accept(); });
  Responder.Clear();
  Responder.Answer(mrYes);  // CopyVoucher
  Kld->taTVSearch.Open();
  Kld->taTVSearch.First();
  Window->findChild<QAction*>("CopyfromOtherTransferVoucher1")->trigger();
  EXPECT_TRUE(Script.Done());
  EXPECT_EQ(Responder.Keys(), QStringList{"CopyVoucher"});
  EXPECT_EQ(Header().FieldByName("REFNO")->AsString(), "INV-77");
  EXPECT_EQ(Header().FieldByName("REMARK")->AsString(), "Monthly rent");
  EXPECT_EQ(Lines().RecordCount(), 2);
  for (Lines().First(); !Lines().Eof(); Lines().Next()) EXPECT_EQ(Lines().FieldByName("ChequeNo")->AsString(), "");
  EXPECT_EQ(Header().FieldByName("TOTALDR")->AsFloat(), 300.0);
  EXPECT_EQ(Header().FieldByName("TOTALCR")->AsFloat(), 300.0);
  EXPECT_FALSE(CopyingDocument);
  EXPECT_EQ(Save(), "TV000002");
  ExpectVouchersWhole();
}

// F6 opens the chart as a picker; closing it on a header account leaves
// the line as it was, on a detail account (receivable ones too) takes it.
TEST_F(VoucherWindow, TheChartPickerTakesOnlyADetailAccount) {
  New();
  Line("1050", 10, 0);
  struct Case {
    const char* Pick;
    const char* Expected;
  } Cases[] = {{"1", "1050"}, {"1500", "1500"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pick);
    ModalScript Script;
    Script.When<TfmAcChart>([&](TfmAcChart* Chart) {
      QTreeWidgetItem* Top = Chart->FindNode("1");
      ASSERT_NE(Top, nullptr);
      Top->setExpanded(true);
      QTreeWidgetItem* Node = Chart->FindNode(QString::fromLatin1(C.Pick));
      ASSERT_NE(Node, nullptr);
      Chart->fcDBTreeView1->setCurrentItem(Node);
      Chart->close();
    });
    Lines().First();
    Window->PickAccount();
    EXPECT_TRUE(Script.Done());
    EXPECT_EQ(Lines().FieldByName("AcCode")->AsString(), C.Expected);
    if (Lines().State() == dsEdit) Lines().Post();
  }
}

// The account cell takes a code only as typed: an account the voucher may
// not post to, or none at all, is refused with the lines' message and
// stays in the cell; a detail account typed whole is taken, and the saved
// voucher opened again has it.
TEST_F(VoucherWindow, TypedAccountCodesAreTakenAsTypedOrRefused) {
  Window->activateWindow();
  QApplication::setActiveWindow(Window.get());
  New();
  TDBGrid* Grid = Window->wwDBGrid1;
  struct Case {
    const char* Typed;
    const char* Said;
    const char* Taken;
    bool Opens;  // the look-up opened on the accounts the text begins
  } Cases[] = {{"9999", "SelectACCode", "", false}, {"1", "", "", true}, {"1050", "", "1050", false}};
  Lines().Append();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Responder.Clear();
    Grid->EditCell(0);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Window->wwDBLCAccountCode);
    Window->wwDBLCAccountCode->selectAll();
    company_test::Type(Window->wwDBLCAccountCode, QString::fromLatin1(C.Typed));
    company_test::Key(Window->wwDBLCAccountCode, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Responder.Keys(), *C.Said ? QStringList{QString::fromLatin1(C.Said)} : QStringList{});
    EXPECT_EQ(Lines().FieldByName("AcCode")->AsString(), C.Taken);
    EXPECT_EQ(Window->wwDBLCAccountCode->ListChooses(), C.Opens);
    if (*C.Said || C.Opens) {
      EXPECT_TRUE(Grid->CellInEdit());
      EXPECT_EQ(Window->wwDBLCAccountCode->text(), C.Typed);
      for (int I = 0; I < 2 && Grid->CellInEdit(); ++I) {
        company_test::Key(Window->wwDBLCAccountCode, Qt::Key_Escape);
        QApplication::processEvents();
      }
    }
  }
  Lines().FieldByName("Dr")->SetAsFloat(40);
  Lines().Post();
  Line("5300", 0, 40);
  EXPECT_EQ(Save(), "TV000001");
  Window->close();
  Window = std::make_unique<TfmTV>();
  Window->show();
  EXPECT_EQ(Count("SELECT * FROM Jnl WHERE JnlNo = 'TV000001' AND AcCode = '1050' AND Dr = 40"), 1);
  ExpectVouchersWhole();
}

TEST_F(VoucherWindow, PrintOpensTheVoucherPrintDialogOnce) {
  int Shown = 0;
  QDialog* First = nullptr;
  for (int I = 0; I < 2; ++I) {
    report_test::When(
        [&] {
          auto* D = Window->findChild<QDialog*>("DlgTVVoucher");
          return D != nullptr && D->isVisible();
        },
        [&] {
          auto* D = Window->findChild<QDialog*>("DlgTVVoucher");
          if (First == nullptr) First = D;
          if (D == First) ++Shown;
          D->reject();
        });
    Window->BitBtnPrint->click();
  }
  EXPECT_EQ(Shown, 2);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// The preferences' "Show Print Dialog" is read at each Print, not when the
// print dialog opened: switched on meanwhile (in the preferences window,
// or by another user), the printer is chosen in the printer dialog.
TEST_F(VoucherWindow, PrintReadsShowPrintDialogAtEachPrint) {
  New();
  Line("1050", 100, 0);
  Line("5300", 0, 100);
  ASSERT_EQ(Save(), "TV000001");
  Count("DELETE FROM \"Default\"");
  Count("INSERT INTO \"Default\" (CoCode, ShowPrintDialog) VALUES ('001', FALSE)");
  bool Asked = false;
  const auto PrintDialog = [](QWidget* M) { return M->objectName() == "DlgTVVoucher"; };
  ModalScript Script;
  Script
      .Then(PrintDialog,
            [&](QWidget* M) {
              Count("UPDATE \"Default\" SET ShowPrintDialog = TRUE");
              M->findChild<QPushButton*>("BitBtnPrint")->click();
            })
      // The printer dialog, or (printed without it) the print dialog again.
      .Then([&](QWidget* M) { return qobject_cast<QPrintDialog*>(M) != nullptr || PrintDialog(M); },
            [&](QWidget* M) {
              Asked = qobject_cast<QPrintDialog*>(M) != nullptr;
              qobject_cast<QDialog*>(M)->reject();
            })
      .Then(PrintDialog, [](QWidget* M) { qobject_cast<QDialog*>(M)->reject(); });
  Window->BitBtnPrint->click();
  EXPECT_TRUE(Asked);
}

// The file layer fails a write of the save: nothing is written, the
// number and the counter are given back at once, and the voucher stays
// in editing with its number field as the user left it (empty).
class VoucherWindowFaults : public VoucherWindow {
 protected:
  void SetUp() override {
    SetUpModule(&Faults);
    Dm->TakeSqNo();
    Dm->ExecSQL(Dm->dbKRV, "UPDATE SystemNo SET TVNO = ''");
    Window = std::make_unique<TfmTV>();
    Window->show();
  }
  TVODFaultFileManager Faults;
};

TEST_F(VoucherWindowFaults, AFailedSaveGivesTheNumberBackAndKeepsTheVoucher) {
  New();
  Line("1050", 100, 0);
  Line("5300", 0, 100);
  const double Bank = CurBal("1050");
  // The write after the first one into the journal's files fails: the
  // commit breaks off in the middle of the voucher's rows.
  bool Armed = false;
  Faults.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string& Name) {
    if (Armed || Kind != TVODFaultKind::fkWrite) return;
    if (QString::fromStdU16String(Name).contains(QStringLiteral("jnl"), Qt::CaseInsensitive)) {
      Armed = true;
      Faults.FailAt(TVODFaultKind::fkWrite, 1, EIO);
    }
  };
  Window->BitBtnSave->click();
  Faults.BeforeOperation = nullptr;
  EXPECT_TRUE(Armed);
  EXPECT_TRUE(Faults.Failed());
  Faults.ClearFaults();
  EXPECT_EQ(Header().State(), dsInsert);
  EXPECT_EQ(Header().FieldByName("JNLNO")->AsString(), "");
  EXPECT_EQ(Lines().RecordCount(), 2);
  EXPECT_EQ(Count("SELECT * FROM tv"), 0);
  EXPECT_EQ(Count("SELECT * FROM Jnl"), 0);
  EXPECT_EQ(Count("SELECT * FROM UNo"), 0);
  // The counter stands where it stood (empty: the first number).
  EXPECT_EQ(SystemNo("TVNO"), "");
  EXPECT_EQ(CurBal("1050"), Bank);
  EXPECT_EQ(Save(), "TV000001");
  EXPECT_EQ(Count("SELECT * FROM Jnl"), 2);
  ExpectVouchersWhole();
}

// A full disk at the save: the user is told the disk is full, not that a
// table is damaged; nothing was written and the voucher stays on screen
// to be saved again once there is room.
TEST_F(VoucherWindowFaults, AFullDiskIsToldAsSuchAndTheVoucherSavesAfterwards) {
  New();
  Line("1050", 40, 0);
  Line("5300", 0, 40);
  bool Armed = false;
  Faults.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string& Name) {
    if (Armed || Kind != TVODFaultKind::fkWrite) return;
    if (QString::fromStdU16String(Name).contains(QStringLiteral("jnl"), Qt::CaseInsensitive)) {
      Armed = true;
      Faults.FailAt(TVODFaultKind::fkWrite, 1, ENOSPC);
    }
  };
  Window->BitBtnSave->click();
  Faults.BeforeOperation = nullptr;
  Faults.ClearFaults();
  ASSERT_TRUE(Armed);
  QStringList Texts;
  for (const TMessageRequest& M : Responder.Messages()) Texts << M.Text;
  ASSERT_EQ(Texts.size(), 1) << Texts.join("\n---\n").toStdString();
  for (const QString& Told : Texts) {
    EXPECT_TRUE(Told.startsWith("The disk is full: nothing of this save was written. Free some disk space, then "
                                "save again."))
        << Told.toStdString();
    EXPECT_FALSE(Told.contains("is damaged")) << Told.toStdString();
  }
  EXPECT_EQ(Header().State(), dsInsert);
  EXPECT_EQ(Lines().RecordCount(), 2);
  EXPECT_EQ(Count("SELECT * FROM tv"), 0);
  EXPECT_EQ(Count("SELECT * FROM Jnl"), 0);
  Responder.Clear();
  EXPECT_EQ(Save(), "TV000001");
  EXPECT_EQ(Count("SELECT * FROM Jnl"), 2);
  ExpectVouchersWhole();
}

// A disk found full at save after save: each failed save is one message saying so, and
// no attempt uses up a number, whether the disk fills at the counter's
// step, at the number's registration or at the voucher's own rows. Once
// there is room the voucher takes the number the first attempt was
// offered.
TEST_F(VoucherWindowFaults, ADiskThatStaysFullUsesUpNoNumber) {
  New();
  Line("1050", 40, 0);
  Line("5300", 0, 40);
  const QString Counter = SystemNo("TVNO");
  // The disk is found full at the save's first, second or third write,
  // its rollback still able to put back what it overwrote: a rollback
  // refused too leaves the journal for the next open to recover, and the
  // session writes nothing more until then.
  const struct {
    int At;
    bool Sticky;
  } Attempts[] = {{1, false}, {2, false}, {3, false}, {1, false}};
  for (const auto& A : Attempts) {
    SCOPED_TRACE(A.At);
    Responder.Clear();
    Faults.FailAt(TVODFaultKind::fkWrite, A.At, ENOSPC, A.Sticky);
    Window->BitBtnSave->click();
    Faults.ClearFaults();
    QStringList Told;
    for (const TMessageRequest& M : Responder.Messages()) Told << M.Text;
    ASSERT_EQ(Told.size(), 1) << Told.join("\n---\n").toStdString();
    EXPECT_TRUE(Told[0].startsWith("The disk is full")) << Told[0].toStdString();
    EXPECT_EQ(Header().State(), dsInsert);
    EXPECT_EQ(Header().FieldByName("JNLNO")->AsString(), "");
    EXPECT_EQ(Lines().RecordCount(), 2);
    EXPECT_EQ(SystemNo("TVNO"), Counter);
    EXPECT_EQ(Count("SELECT * FROM UNo"), 0);
    EXPECT_EQ(Count("SELECT * FROM tv"), 0);
    EXPECT_EQ(Count("SELECT * FROM Jnl"), 0);
  }
  EXPECT_EQ(Save(), "TV000001");
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(SystemNo("TVNO"), "TV000002");
  EXPECT_EQ(Count("SELECT * FROM UNo WHERE UNo = 'TV000001'"), 1);
  ExpectVouchersWhole();
}

// Two programs saving new vouchers at once never hold one number: each
// child process runs the window's Save on the same company.
TEST(VoucherRace, TwoProgramsSavingAtOnceGetDifferentNumbers) {
  if (std::getenv("QVS_KLD_RACE_CHILD") != nullptr) GTEST_SKIP() << "child of the race test";
  int Rounds = 2;
  if (const char* Given = std::getenv("QVS_KLD_RACE_ROUNDS")) Rounds = std::max(1, std::atoi(Given));
  for (int Round = 0; Round < Rounds; ++Round) {
    SCOPED_TRACE(Round);
    rights_test::Folders F;
    std::filesystem::copy(ledger_test::LedgerTemplatePath() / "data", F.Data,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::vector<pid_t> Children;
    for (int I = 0; I < 2; ++I)
      Children.push_back(qvs_test::SpawnSelf(
          "VoucherRaceChild.*", {"QVS_KLD_RACE_CHILD=" + F.Root.str(),
                                 "QVS_KLD_RACE_OUT=" + (F.Root / ("out" + std::to_string(I))).string()}));
    // A child stuck for minutes is a failure, not a hung test run.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (pid_t Pid : Children) EXPECT_EQ(qvs_test::WaitOrKill(Pid, Deadline), 0);
    std::set<std::string> Numbers;
    for (int I = 0; I < 2; ++I) {
      std::ifstream In(F.Root / ("out" + std::to_string(I)));
      std::string Number;
      In >> Number;
      EXPECT_FALSE(Number.empty()) << "child " << I << " wrote no answer";
      if (!Number.empty() && Number != "none") {
        EXPECT_TRUE(Numbers.insert(Number).second) << Number << " twice";
      }
    }
    EXPECT_FALSE(Numbers.empty());
    F.UseCompany();
    TScriptedResponder Responder;
    Tdm Dm(F.Options());
    Dm.ConnectMCOM();
    ASSERT_TRUE(Dm.ConnectDatabase());
    EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM tv"), static_cast<int>(Numbers.size()));
    EXPECT_TRUE(ledger_check::LedgerProblems(Dm).empty());
  }
}

// One side of the race: saves a new voucher through the window and writes
// the number it got ("none" when the save was refused).
TEST(VoucherRaceChild, SaveOne) {
  const char* Root = std::getenv("QVS_KLD_RACE_CHILD");
  if (Root == nullptr) GTEST_SKIP() << "runs only as a child of the race test";
  rights_test::EnsureApplication();
  rights_test::Folders F;
  F.Data = std::filesystem::path(Root) / "data";
  F.Company = F.Data / "Shop1";
  F.Profile.SetFileName(QString::fromStdString((F.Data / "krv4.ini").string()));
  F.UseCompany();
  ProgramEdition = QStringLiteral("KRV");
  UserId = QStringLiteral("ADMIN");
  TScriptedResponder Responder;
  Responder.Answer(mrYes);  // ReplaceNo, when the other one was first
  std::string Result = "none";
  {
    Tdm Dm(F.Options());
    Dm.ConnectMCOM();
    ASSERT_TRUE(Dm.ConnectDatabase());
    TdmKLD Kld(Dm);
    TfmTV Window;
    Window.show();
    Window.BitBtnAdd->click();
    // New can be refused with a message while the other program's save
    // holds the counter past the lock wait (a slow machine): that side
    // then saves nothing, as a cashier would press New again.
    if (Kld.taTV.State() == dsInsert) {
      Kld.taTV.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-02-10"));
      for (const char* Code : {"1050", "5300"}) {
        Kld.taTVItem.Append();
        Kld.taTVItem.FieldByName("AcCode")->SetAsString(Code);
        Kld.taTVItem.FieldByName(Code[0] == '1' ? "Dr" : "Cr")->SetAsFloat(10);
        Kld.taTVItem.Post();
      }
      Window.BitBtnSave->click();
      if (Kld.taTV.State() == dsBrowse) Result = Kld.taTV.FieldByName("JNLNO")->AsString().toStdString();
    }
    Window.close();
  }
  std::ofstream(std::getenv("QVS_KLD_RACE_OUT")) << Result << "\n";
  UserId.clear();
  ProgramEdition.clear();
}

}  // namespace
