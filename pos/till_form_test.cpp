#include "pos/till_form.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <fstream>
#include <tuple>

#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "core/base/shared_routines.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/serial/test_pty.h"
#include "pos/memo_test_support.h"
#include "pos/pole_display.h"
#include "pos/pos_device_io.h"
#include "pos/shift_defaults.h"
#include "pos/tender_dialogs.h"
#include "tests/shop/shop_processes.h"

// Texts in failures as text.
inline void PrintTo(const QString& S, std::ostream* Os) { *Os << '"' << S.toStdString() << '"'; }

namespace {

using company_test::ModalScript;
using memo_test::MemoCompany;

// What the till would have printed.
struct RecordingPrinter : TTillPrinter {
  void PrintMemo(TdmPOS&, const QString& BillNo, char Mode) override { Printed << QString(QLatin1Char(Mode)) + BillNo; }
  void ShowPrintDialog(TdmPOS&) override { Printed << QStringLiteral("dialog"); }
  void DesignLayout(TdmPOS&) override { Printed << QStringLiteral("designer"); }
  QStringList Printed;
};

class Till : public MemoCompany {
 protected:
  void SetUp() override {
    MemoCompany::SetUp();
    if (HasFatalFailure()) return;
    // Making the kept company template on a first run ends its own log-on.
    UserId = QStringLiteral("ADMIN");
    // The back-office program beside ours: ledger posting on.
    std::ofstream(F.Program / "krv") << "";
    Exec("INSERT INTO Stock (StockCode, STOCKTYPE, EName, ESMALLUNIT, RUNITPRICE, AVAGEPURPRICE, OPENINGQTY, "
         "OnHandQty, BARCODE) VALUES "
         "('B1', 'P', 'Tea', 'BOX', 12.5, 8, 50, 50, '4890001'), "
         "('BC', 'P', 'Cup', 'PCS', 10, 4, 50, 50, '4890002'), "
         "('4890002', 'P', 'Mug', 'PCS', 99, 50, 50, 50, NULL)");
    Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1), ('USD', 'Dollar', 2), "
         "('NT', 'Broken', 0)");
    Exec("UPDATE cmconfig SET AccStockQty = TRUE, CurrentShift = 1");
    Pos->taCMSetup.Refresh();
    Dialogs = std::make_unique<TTenderDialogs>();
    SetTillPrinter(&Printer);
    FirstNo = Cmno();
    // A company whose numbering record is yet to be made starts at its default.
    if (FirstNo.isEmpty()) FirstNo = QStringLiteral("CM00001");
  }
  // The number the N-th memo saved takes.
  QString No(int N) {
    QString Number = FirstNo;
    while (--N > 0) Number = StepDocumentNo(Number, 20, u'+');
    return Number;
  }
  QString FirstNo;
  void TearDown() override {
    Screen.reset();
    if (Pos) Pos->Devices = nullptr;
    SetTillPrinter(nullptr);
    Dialogs.reset();
    MemoCompany::TearDown();
  }
  // Opens the till as the main window does; the shift dialog is confirmed.
  // The books are kept for 2018: the cashier confirms a working date of
  // that year, which the dialog asks about since it is not today.
  // Messages: whether the working-date question is the only message
  // (false: a test's own message service sees them).
  void Open(int Day = 15, bool Messages = true) {
    Exec("UPDATE cmconfig SET UseWorkingDate = TRUE");
    Pos->taCMSetup.Refresh();
    Screen = std::make_unique<TfmCM>(*Dm, *Pos);
    ModalScript Script;
    Responder.Clear();
    Responder.Answer(mrYes);  // "EarlyWorkingDate"
    Script.When<TfmCMDefault>([&](TfmCMDefault* D) {
      EXPECT_EQ(DateOf(Pos->taCMSetup.FieldByName("CurrentWorkingDate")->AsDateTime()), Today());
      if (Pos->taCMSetup.State() == dsBrowse) Pos->taCMSetup.Edit();
      Pos->taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(EncodeDate(2018, 3, Day));
      D->BitBtnOK->click();
    });
    Screen->show();
    Screen->activateWindow();
    ASSERT_TRUE(Script.Done());
    ASSERT_TRUE(Screen->isVisible());
    if (Messages) ASSERT_EQ(Responder.Keys(), QStringList{"EarlyWorkingDate"});
    ASSERT_EQ(Pos->WorkingDate, EncodeDate(2018, 3, Day));
    Responder.Clear();
  }
  // The till the keys go to: the one the main window opened, else the
  // test's own.
  TfmCM* Current() const { return Shown != nullptr ? Shown : Screen.get(); }
  void Key(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* At = Current()->focusWidget() ? Current()->focusWidget() : Current();
    ui_test::SendKey(At, K, Mods, K == Qt::Key_Return ? QStringLiteral("\r") : QString());
  }
  // The scanner: a code typed into the input field and Enter.
  void ScanIn(const QString& Code, double Qty = 0) {
    Current()->EditQty->SetValue(Qty);
    Current()->EditInput->setFocus();
    Current()->EditInput->setText(Code);
    ui_test::SendKey(Current()->EditInput, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  }
  QStringList Lines() {
    QStringList All;
    TControlsDisabler Frozen(Pos->taCMItem);
    for (Pos->taCMItem.First(); !Pos->taCMItem.Eof(); Pos->taCMItem.Next())
      All << Pos->taCMItem.FieldByName("StockCode")->AsString() + "x" + Pos->taCMItem.FieldByName("Qty")->AsString();
    return All;
  }
  QString Cmno() {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(QStringLiteral("SELECT CMNO FROM SystemNo"));
    Q.Open();
    const QString V = Q.Eof() ? QString() : Q.Fields()[0]->AsString();
    Q.Close();
    return V;
  }
  // Cash of Tendered through F2 and the cash dialog, the change confirmed.
  void PayCashByF2(double Tendered, QString* Due = nullptr, QString* Change = nullptr) {
    ModalScript Script;
    Script.When<TfmCash>([&, Tendered](TfmCash* D) {
      if (Due) *Due = D->LabelTotalAmt->text();
      D->EditPaid->SetValue(Tendered);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    if (Change)
      Script.When<TfmChange>([&](TfmChange* D) {
        *Change = D->LabelChangeAmt->text();
        ui_test::SendKey(D, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      });
    Key(Qt::Key_F2);
    EXPECT_TRUE(Script.Done());
  }

  // The pole display and the drawer on one serial line, a pseudo-terminal.
  void DevicesOnPty() {
    F.Profile.SetSection(QStringLiteral("RETAILING"));
    F.Profile.SetEntry(QStringLiteral("COM1"));
    F.Profile.SetText(QString::fromStdString(Pty.SlavePath()));
    Exec("UPDATE cmconfig SET POSDisplayMode = '2', POSDisplayPort = '1', CashDrawerMode = '1', "
         "CashDrawerPort = '1'");
    Pos->taCMSetup.Refresh();
    Port = std::make_unique<SerialDevicePort>(F.Profile);
    Devices = std::make_unique<PosDevices>(*Port, NoQueue);
    Pos->Devices = Devices.get();
  }
  // Reads the line until Bytes have come.
  bool Arrived(const std::string& Bytes) {
    while (Received.find(Bytes) == std::string::npos) {
      const std::string More = Pty.Read(1);
      if (More.empty()) return false;
      Received += More;
    }
    return true;
  }

  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TfmCM> Screen;
  TfmCM* Shown = nullptr;
  RecordingPrinter Printer;
  qvs_test::TestPty Pty;
  struct : DrawerPrinter {
    void SendRaw(std::string_view) override {}
  } NoQueue;
  std::unique_ptr<SerialDevicePort> Port;
  std::unique_ptr<PosDevices> Devices;
  std::string Received;
};

TEST_F(Till, RingsUpTendersCashAndSaves) {
  DevicesOnPty();
  Open();
  EXPECT_TRUE(Pos->EnableDisplay);
  EXPECT_TRUE(Arrived("* WELCOME *"));
  EXPECT_TRUE(Pos->UpdateGl);
  EXPECT_EQ(Pos->CurShift, 1);
  EXPECT_EQ(Screen->focusWidget(), Screen->EditInput);
  // Quantity 0 is one unit; 3 is three, accumulated on the same line.
  ScanIn("4890001");
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  EXPECT_EQ(Lines(), QStringList{"B1x1"});
  ScanIn("4890001", 3);
  EXPECT_EQ(Lines(), QStringList{"B1x4"});
  EXPECT_EQ(Screen->EditQty->Value(), 0);
  EXPECT_EQ(Screen->EditInput->text(), "");
  // An unknown code changes nothing.
  ScanIn("NOSUCH");
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildStockCode"});
  EXPECT_EQ(Lines(), QStringList{"B1x4"});
  // A bar code wins over another item's stock code.
  ScanIn("4890002");
  EXPECT_EQ(Lines(), (QStringList{"B1x4", "BCx1"}));
  EXPECT_DOUBLE_EQ(Cm("ForBalance"), 60);

  Responder.Clear();
  QString Due, Change;
  PayCashByF2(100, &Due, &Change);
  EXPECT_EQ(Due, "HKD60.00");
  EXPECT_EQ(Change, "HKD40.00");
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(CmText("BillNo"), No(1));
  EXPECT_EQ(Cmno(), No(2));
  EXPECT_DOUBLE_EQ(Value("SELECT PaidAmt FROM cmpaid WHERE CardType = 'CASH'"), 60);
  EXPECT_DOUBLE_EQ(Value("SELECT ChangeAmt FROM cm"), 40);
  EXPECT_EQ(Printer.Printed, QStringList{"P" + No(1)});
  EXPECT_EQ(Responder.Keys(), QStringList{});
  EXPECT_TRUE(Arrived(std::string(CashDrawerKick())));
  EXPECT_TRUE(Arrived("40.00"));
  ExpectSound();
  // Esc closes the screen; the display says so.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Screen->isVisible());
  EXPECT_TRUE(Arrived("* CLOSED *"));
}

TEST_F(Till, TakesACardSwipeAndKeepsOnlyTheMaskedNumber) {
  Open();
  ScanIn("B1");
  ScanIn("BC");
  ModalScript Script;
  Script.When<TfmCard>([](TfmCard* D) {
    EXPECT_EQ(D->EditCardType->text(), "VISA CARD");
    EXPECT_EQ(D->InvAmt, 22.5);
    D->EditCardNo->setText(QStringLiteral(";4111111111111111=3012101000?"));
    ui_test::SendKey(D->EditCardNo, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(D->focusWidget(), D->ACEditPayment);
    ui_test::SendKey(D->ACEditPayment, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  });
  Key(Qt::Key_2, Qt::AltModifier);
  EXPECT_TRUE(Script.Done());
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cmpaid"), 1);
  TVODQuery Q;
  Q.SetSessionName(Dm->dbKRV.SessionName());
  Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Q.SetSQLText(QStringLiteral("SELECT CardNo, CardType, GoodThruM, GoodThruY, PaidAmt FROM cmpaid"));
  Q.Open();
  EXPECT_EQ(Q.Fields()[0]->AsString(), "411111******1111");
  EXPECT_EQ(Q.Fields()[1]->AsString(), "VISA");
  EXPECT_EQ(Q.Fields()[2]->AsString(), "12");
  EXPECT_EQ(Q.Fields()[3]->AsString(), "30");
  EXPECT_DOUBLE_EQ(Q.Fields()[4]->AsFloat(), 22.5);
  Q.Close();
  EXPECT_TRUE(Pos->CardType.isEmpty());
  EXPECT_EQ(Printer.Printed, QStringList{"P" + No(1)});
  ExpectSound();
}

TEST_F(Till, EditsVoidsAndUnvoidsAMemo) {
  Open();
  ScanIn("B1", 2);
  PayCashByF2(25);
  ScanIn("BC");
  PayCashByF2(10);
  ASSERT_EQ(Value("SELECT COUNT(*) FROM cm"), 2);
  // F3: the look-up picks the first memo, which is edited.
  Responder.Answer(mrYes);  // "EditRecord"
  ModalScript Pick;
  Pick.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
    D->SetSearchText(No(1));
    D->BtnOK->click();
  });
  Key(Qt::Key_F3);
  ASSERT_TRUE(Pick.Done());
  EXPECT_EQ(Responder.Keys(), QStringList{"EditRecord"});
  ASSERT_EQ(Pos->taCm.State(), dsEdit);
  ScanIn("B1");
  EXPECT_EQ(Lines(), QStringList{"B1x3"});
  Responder.Clear();
  Responder.Answer(mrYes);  // "HaveBal"
  Key(Qt::Key_F2, Qt::ControlModifier);
  EXPECT_EQ(Responder.Keys(), QStringList{"HaveBal"});
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_DOUBLE_EQ(std::abs(Value("SELECT Qty FROM StockJnl WHERE StockCode = 'B1'")), 3);
  ExpectSound();

  // F4 voids the chosen memo; F4 again gives it back.
  for (bool Void : {true, false}) {
    Responder.Clear();
    Responder.Answer(mrYes);  // "DeleteRecord"
    ModalScript Choose;
    Choose.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      D->SetSearchText(No(1));
      D->BtnOK->click();
    });
    Key(Qt::Key_F4);
    ASSERT_TRUE(Choose.Done());
    EXPECT_EQ(Responder.Keys(), QStringList{"DeleteRecord"});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cm WHERE Void = TRUE"), Void ? 1 : 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM StockJnl WHERE StockCode = 'B1'"), Void ? 0 : 1);
    ExpectSound();
  }
  // A voided memo cannot be edited.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm"), 2);
}

// The checks run on the memo that is voided, not on the one that was
// current before the look-up.
TEST_F(Till, VoidingAPaidMemoChosenInTheLookupIsRefused) {
  Open();
  ScanIn("B1");
  PayCashByF2(12.5);
  ScanIn("BC");
  PayCashByF2(10);
  Exec("INSERT INTO cmp (SqNo, JnlNo, BillNo) VALUES ('P1', 'R0001', '" + No(1) + "')");
  ASSERT_EQ(CmText("BillNo"), No(2));
  const QStringList Before = Dump();
  Responder.Clear();
  ModalScript Choose;
  Choose.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
    D->SetSearchText(No(1));
    D->BtnOK->click();
  });
  Key(Qt::Key_F4);
  ASSERT_TRUE(Choose.Done());
  EXPECT_EQ(Responder.Keys(), QStringList{"NoEdit"});
  EXPECT_EQ(Dump(), Before);
  // So is editing it.
  Responder.Clear();
  Screen->BitBtnEditClick();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoEdit"});
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
}

// The till's code boxes keep what the cashier types: a code of the list
// typed whole is taken, any other is refused and stays in its box, the
// memo untouched; an unknown stock code in the input is the item rules'.
TEST_F(Till, TypedCodesAreTakenAsTypedOrRefused) {
  Exec("INSERT INTO Staff (StaffCode, EName) VALUES ('Q1', 'Amy')");
  if (Dm->taStaff.Active()) Dm->taStaff.Refresh();
  Open();
  QApplication::setActiveWindow(Screen.get());
  ScanIn("B1");
  ASSERT_EQ(Pos->taCm.State(), dsInsert);
  const struct {
    int Key;
    Qt::KeyboardModifiers Mods;
    TDBLookupCombo* Box;
    const char* Typed;
    bool Refused;
    const char* Field;
    const char* Value;
  } Cases[] = {
      {Qt::Key_F3, Qt::ControlModifier, Screen->DBLookupComboCurCode, "EUX", true, "CurCode", "HKD"},
      {Qt::Key_F3, Qt::ControlModifier, Screen->DBLookupComboCurCode, "HKD", false, "CurCode", "HKD"},
      {Qt::Key_F6, Qt::NoModifier, Screen->DBLookupComboSalesman, "Q9", true, "Salesman", ""},
      {Qt::Key_F6, Qt::NoModifier, Screen->DBLookupComboSalesman, "Q1", false, "Salesman", "Q1"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Responder.Clear();
    if (Screen->focusWidget() != C.Box) Key(C.Key, C.Mods);
    ASSERT_EQ(Screen->focusWidget(), C.Box);
    C.Box->selectAll();
    company_test::Type(C.Box, QString::fromLatin1(C.Typed));
    Key(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Pos->taCm.FieldByName(QString::fromLatin1(C.Field))->AsString(), C.Value);
    ASSERT_EQ(Responder.Messages().size(), C.Refused ? 1u : 0u);
    if (C.Refused) {
      EXPECT_TRUE(Responder.Messages()[0].Text.contains(QString::fromLatin1(C.Typed)));
      EXPECT_EQ(C.Box->text(), C.Typed);
      EXPECT_EQ(Screen->focusWidget(), C.Box);
    }
  }
  Responder.Clear();
  ScanIn("ZZZ9");
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildStockCode"});
  EXPECT_EQ(Lines().size(), 1);
}

TEST_F(Till, CurrencyKeysRepriceAndRefuseARateThatIsNotPositive) {
  Open();
  ScanIn("BC");
  EXPECT_DOUBLE_EQ(Pos->taCMItem.FieldByName("ForUnitPrice")->AsFloat(), 10);
  const struct {
    int Digit;
    const char* Message;
    const char* CurCode;
    double Price;
  } Cases[] = {
      {9, nullptr, "HKD", 10},            // "WON" is not in the table
      {6, "InvaildCurRate", "HKD", 10},   // "NT" has a rate of 0
      {2, nullptr, "USD", 5},             // rate 2
      {1, nullptr, "HKD", 10},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Digit);
    Responder.Clear();
    Key(Qt::Key_0 + C.Digit, Qt::ControlModifier);
    EXPECT_EQ(Responder.Keys(), C.Message ? QStringList{C.Message} : QStringList{});
    EXPECT_EQ(CmText("CurCode"), C.CurCode);
    EXPECT_DOUBLE_EQ(Pos->taCMItem.FieldByName("ForUnitPrice")->AsFloat(), C.Price);
    EXPECT_DOUBLE_EQ(Pos->taCMItem.FieldByName("UnitPrice")->AsFloat(), 10);
  }
}

TEST_F(Till, RefusalsBeforeSaving) {
  Open();
  // F2 on a balance of 0.004 saves after "HaveBal"; Esc on a new memo asks
  // and leaves the counter alone.
  ScanIn("BC");
  const QString Counter = Cmno();
  Responder.Answer(mrNo);  // "AbortRecord"
  Key(Qt::Key_Escape);
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  Responder.Answer(mrYes);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Responder.Keys(), (QStringList{"AbortRecord", "AbortRecord"}));
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(Cmno(), Counter);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm"), 0);

  // No lines; a total discount over the till's limit.
  Responder.Clear();
  Screen->BitBtnAddClick();
  Screen->BitBtnSaveClick();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoItem"});
  Exec("UPDATE cmconfig SET MaxTotalDiscount = 5");
  Pos->taCMSetup.Refresh();
  ScanIn("BC");
  Pos->taCm.FieldByName("DiscRate1")->SetAsFloat(6);
  Responder.Clear();
  Screen->BitBtnSaveClick();
  EXPECT_EQ(Responder.Keys(), QStringList{"OverLineDiscount"});
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  Responder.Answer(mrYes);
  Key(Qt::Key_Escape);

  // Esc in browse mode closes the screen.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Screen->isVisible());
  EXPECT_EQ(Pos->TillScreen, nullptr);
}

TEST_F(Till, ASaveThatFailsKeepsTheMemoOnScreenAndSavesOnceAfterwards) {
  OnFaultSeam();
  Open();
  ScanIn("B1");
  ScanIn("BC", 2);
  const QStringList Before = Dump();
  Responder.Clear();
  Files.FailAt(TVODFaultKind::fkWrite, 1, EIO);
  ModalScript Script;
  Script.When<TfmCash>([](TfmCash* D) {
    D->EditPaid->SetValue(32.5);
    ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  });
  Key(Qt::Key_F2);
  ASSERT_TRUE(Script.Done());
  Files.ClearFaults();
  EXPECT_EQ(Responder.Messages().size(), 1u);
  EXPECT_EQ(Dump(), Before);
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  EXPECT_EQ(Lines(), (QStringList{"B1x1", "BCx2"}));
  EXPECT_EQ(Pos->taCmPay.RecordCount(), 1);
  EXPECT_EQ(Printer.Printed, QStringList{});
  // The cashier saves again: once, with the number the failed save took.
  Responder.Clear();
  Screen->BitBtnSaveClick();
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(CmText("BillNo"), No(1));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm"), 1);
  EXPECT_EQ(Printer.Printed, QStringList{"P" + No(1)});
  ExpectSound();
}

// A full disk when the sale commits, at the write of its rows or at the
// sync that makes them last: the cashier is told the disk is full (not
// that a table is damaged), once; the sale is rolled back whole and stays
// on the screen; once there is room it saves with the number it would
// have had.
TEST_F(Till, AFullDiskAtTheSaveIsToldAsSuchAndTheSaleSavesOnceThereIsRoom) {
  OnFaultSeam();
  Open();
  ScanIn("B1");
  ScanIn("BC", 2);
  const QStringList Before = Dump();
  ModalScript Script;
  Script.When<TfmCash>([](TfmCash* D) {
    D->EditPaid->SetValue(32.5);
    ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  });
  bool First = true;
  for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync}) {
    SCOPED_TRACE(static_cast<int>(Kind));
    Responder.Clear();
    Files.FailAt(Kind, 1, ENOSPC);
    if (First) {
      Key(Qt::Key_F2);
      ASSERT_TRUE(Script.Done());
      First = false;
    } else {
      Screen->BitBtnSave->click();
    }
    EXPECT_TRUE(Files.Failed());
    Files.ClearFaults();
    ASSERT_EQ(Responder.Messages().size(), 1u) << Responder.Keys().join(',').toStdString();
    const QString Told = Responder.Messages()[0].Text;
    EXPECT_TRUE(Told.startsWith("The disk is full: nothing of this save was written. Free some disk space, then "
                                "save again."))
        << Told.toStdString();
    EXPECT_FALSE(Told.contains("is damaged")) << Told.toStdString();
    EXPECT_EQ(Dump(), Before);
    EXPECT_EQ(Pos->taCm.State(), dsInsert);
    EXPECT_EQ(Lines(), (QStringList{"B1x1", "BCx2"}));
    EXPECT_EQ(Pos->taCmPay.RecordCount(), 1);
    EXPECT_EQ(Printer.Printed, QStringList{});
  }
  Responder.Clear();
  Screen->BitBtnSave->click();
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(CmText("BillNo"), No(1));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm"), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo"), 1);
  EXPECT_EQ(Printer.Printed, QStringList{"P" + No(1)});
  ExpectSound();
}

}  // namespace

namespace {

TEST_F(Till, KeysWhileEditing) {
  Open();
  // F2 in browse mode starts a memo; Esc gives it up after the question.
  Key(Qt::Key_F2);
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  Responder.Answer(mrYes);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);

  // Insert on line 2 of 1, 2, 3 makes room: 1, 3, 4, the new line 2.
  ScanIn("B1");
  ScanIn("BC");
  ScanIn("P1");
  Pos->taCMItem.First();
  Pos->taCMItem.Next();
  Screen->wwDBGrid1->setFocus();
  ui_test::SendKey(Screen->wwDBGrid1, Qt::Key_Insert);
  ASSERT_EQ(Pos->taCMItem.State(), dsInsert);
  Pos->taCMItem.FieldByName("StockCode")->SetAsString("W1");
  Pos->taCMItem.Post();
  QStringList Numbered;
  for (Pos->taCMItem.First(); !Pos->taCMItem.Eof(); Pos->taCMItem.Next())
    Numbered << Pos->taCMItem.FieldByName("StockCode")->AsString() + "@" +
                    Pos->taCMItem.FieldByName("ItemNo")->AsString();
  Numbered.sort();
  EXPECT_EQ(Numbered, (QStringList{"B1@1", "BC@3", "P1@4", "W1@2"}));
  Screen->EditInput->setFocus();

  // Alt+F7 tenders 10 in cash; Alt+F12 takes every tender back after
  // "DelPayment".
  const double Due = Cm("ForBalance");
  ModalScript Cash;
  Cash.When<TfmCash>([](TfmCash* D) {
    EXPECT_EQ(D->EditPaid->Value(), 10);
    ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  });
  Key(Qt::Key_F7, Qt::AltModifier);
  ASSERT_TRUE(Cash.Done());
  EXPECT_DOUBLE_EQ(Cm("ForBalance"), Due - 10);
  EXPECT_EQ(Pos->taCmPay.RecordCount(), 1);
  Responder.Clear();
  Responder.Answer(mrNo).Answer(mrYes);
  Key(Qt::Key_F12, Qt::AltModifier);
  EXPECT_EQ(Pos->taCmPay.RecordCount(), 1);
  Key(Qt::Key_F12, Qt::AltModifier);
  EXPECT_EQ(Responder.Keys(), (QStringList{"DelPayment", "DelPayment"}));
  EXPECT_EQ(Pos->taCmPay.RecordCount(), 0);
  EXPECT_DOUBLE_EQ(Cm("ForBalance"), Due);

  // Alt+F6: a member; an expired one only when the cashier says so.
  Exec("INSERT INTO VIP (MCode, EName, DISCRATE, EXPIRYDATE) VALUES ('V2', 'Lapsed', 20, DATE '2001-01-01')");
  for (const auto& [Code, Answer, Expected] :
       {std::tuple{"V1", mrNone, "V1"}, std::tuple{"V2", mrNo, "V1"}, std::tuple{"V2", mrYes, "V2"}}) {
    SCOPED_TRACE(Code);
    Responder.Clear();
    if (Answer != mrNone) Responder.Answer(Answer);
    ModalScript Member;
    Member.When<TDBLookupDialog>([Code = QString::fromLatin1(Code)](TDBLookupDialog* D) {
      D->SetSearchText(Code);
      D->BtnOK->click();
    });
    Key(Qt::Key_F6, Qt::AltModifier);
    ASSERT_TRUE(Member.Done());
    EXPECT_EQ(Responder.Keys(), Answer != mrNone ? QStringList{"MemExpired"} : QStringList{});
    EXPECT_EQ(CmText("MCode"), Expected);
  }

  // A memo without a currency is not saved.
  Pos->taCm.FieldByName("CurCode")->SetAsString(QString());
  Responder.Clear();
  Key(Qt::Key_F2, Qt::ControlModifier);
  EXPECT_EQ(Responder.Keys(), QStringList{"InputCur"});
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
}

TEST_F(Till, EditAndVoidRefusals) {
  Open();
  Responder.Clear();
  Screen->BitBtnEditClick();
  Screen->BitBtnDelClick();
  EXPECT_EQ(Responder.Keys(), (QStringList{"NoRecord", "NoRecord"}));
  ScanIn("BC");
  PayCashByF2(10);
  const QString SqNo = CmText("SqNo");
  const struct {
    const char* Change;
    const char* Edit;
    const char* Void;  // null: the look-up opens
  } Cases[] = {
      {"UPDATE cm SET Void = TRUE", "CannotEdit", nullptr},
      {"UPDATE cm SET Void = FALSE, Status = 'O'", "OBCannotEdit", "OBCannotEdit"},
      {"UPDATE cm SET Status = 'P'", nullptr, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Change);
    Exec(QString::fromLatin1(C.Change));
    Pos->taCm.Refresh();
    Responder.Clear();
    Responder.Answer(mrNo);  // "EditRecord" when asked
    Screen->BitBtnEditClick();
    EXPECT_EQ(Responder.Keys(), QStringList{C.Edit ? C.Edit : "EditRecord"});
    EXPECT_EQ(Pos->taCm.State(), dsBrowse);
    Responder.Clear();
    ModalScript Lookup;
    Lookup.When<TDBLookupDialog>([](TDBLookupDialog* D) { D->BtnCancel->click(); });
    Screen->BitBtnDelClick();
    EXPECT_EQ(Responder.Keys(), C.Void ? QStringList{C.Void} : QStringList{});
    EXPECT_EQ(Lookup.Done(), C.Void == nullptr);
  }
  Exec("UPDATE Period SET Close = TRUE WHERE Period = '201803'");
  Responder.Clear();
  Screen->BitBtnEditClick();
  Screen->BitBtnDelClick();
  EXPECT_EQ(Responder.Keys(), (QStringList{"PeriodLocked", "PeriodLocked"}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm WHERE Void = TRUE"), 0);
}

// The tender keys and buttons: what each proposes, only while a memo is
// open; and F2 tendering what is owed or saving a settled memo.
TEST_F(Till, TenderKeysAndButtonsAndTheSaveBand) {
  Open();
  const auto CashProposed = [&](const std::function<void()>& Press) {
    double Proposed = -1;
    ModalScript Cash;
    Cash.When<TfmCash>([&](TfmCash* D) {
      Proposed = D->EditPaid->Value();
      D->reject();
    });
    Press();
    return Cash.Done() ? Proposed : -1;
  };
  const auto CardShown = [&](const std::function<void()>& Press) {
    QString Shown;
    ModalScript Card;
    Card.When<TfmCard>([&](TfmCard* D) {
      Shown = D->EditCardType->text();
      D->reject();
    });
    Press();
    return Card.Done() ? Shown : QStringLiteral("none");
  };
  // In browse mode nothing is tendered.
  EXPECT_EQ(CashProposed([&] { Key(Qt::Key_F9, Qt::AltModifier); }), -1);
  EXPECT_EQ(CardShown([&] { Key(Qt::Key_2, Qt::AltModifier); }), "none");

  ScanIn("BC");
  const struct {
    int Key;
    QPushButton* Button;
    double Proposed;
  } Cash[] = {{Qt::Key_F7, nullptr, 10},         {Qt::Key_F8, nullptr, 50},
              {Qt::Key_F9, Screen->BitBtnPay100, 100}, {Qt::Key_F10, Screen->BitBtnPay500, 500},
              {Qt::Key_F11, Screen->BitBtnPay1000, 1000}};
  for (const auto& C : Cash) {
    SCOPED_TRACE(C.Proposed);
    EXPECT_EQ(CashProposed([&] { Key(C.Key, Qt::AltModifier); }), C.Proposed);
    if (C.Button) {
      EXPECT_EQ(CashProposed([&] { C.Button->click(); }), C.Proposed);
    }
  }
  const char* const Captions[] = {"UNIONPAY",    "EPS",    "VISA CARD", "MASTER CARD", "AMERICAN EXPRESS",
                                  "DINERS CLUB", "OCTOPUS", "COUPON",   "DISCOVER",    "JCB"};
  for (int Digit = 0; Digit <= 9; ++Digit) {
    SCOPED_TRACE(Digit);
    EXPECT_EQ(CardShown([&] { Key(Qt::Key_0 + Digit, Qt::AltModifier); }), Captions[Digit]);
  }
  for (const auto& [Button, Caption] : {std::pair{Screen->BitBtnUnionPay, "UNIONPAY"}, std::pair{Screen->BitBtnEPS, "EPS"},
                                        std::pair{Screen->BitBtnVisa, "VISA CARD"},
                                        std::pair{Screen->BitBtnMaster, "MASTER CARD"},
                                        std::pair{Screen->BitBtnOctopus, "OCTOPUS"}})
    EXPECT_EQ(CardShown([B = Button] { B->click(); }), Caption);
  // Cancelled dialogs leave no tender.
  EXPECT_EQ(Pos->taCmPay.RecordCount(), 0);
  EXPECT_EQ(Pos->taCm.State(), dsInsert);

  // F2 tenders while a cent is owed and saves, without a question, once
  // nothing is.
  Tender("VISA", 9.99, 9.99);
  ASSERT_NEAR(Cm("ForBalance"), 0.01, 1e-9);
  EXPECT_NEAR(CashProposed([&] { Key(Qt::Key_F2); }), 0.01, 1e-9);
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  Pos->taCmPay.First();
  Pos->taCmPay.Edit();
  Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(10);
  Pos->taCmPay.FieldByName("PaidAmt")->SetAsFloat(10);
  Pos->taCmPay.Post();
  ASSERT_NEAR(Cm("ForBalance"), 0, 1e-9);
  Responder.Clear();
  Key(Qt::Key_F2);
  EXPECT_EQ(Responder.Keys(), QStringList{});
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(CmText("BillNo"), No(1));
  ExpectSound();
}

// The stock look-up: one item into the input field, or, with the
// preference for several, a line per picked item in the order picked,
// items closed to sale left out.
TEST_F(Till, StockLookUpPicksOneOrSeveralItems) {
  Exec("UPDATE Stock SET Close = TRUE WHERE StockCode = 'W1'");
  for (const bool Several : {false, true}) {
    SCOPED_TRACE(Several);
    if (Value("SELECT COUNT(*) FROM Default") == 0) Exec("INSERT INTO Default (CoCode, InvMultiSelectStock) VALUES ('SHOP1', FALSE)");
    Exec(Several ? "UPDATE Default SET InvMultiSelectStock = TRUE" : "UPDATE Default SET InvMultiSelectStock = FALSE");
    if (Dm->taDefault.Active()) Dm->taDefault.Refresh();
    Open();
    ASSERT_EQ(Screen->MultiSelect, Several);
    if (Several) Key(Qt::Key_F2);
    ModalScript Pick;
    Pick.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      for (const char* Code : Several ? std::vector<const char*>{"M1", "W1", "B1"} : std::vector<const char*>{"M1"}) {
        D->SetSearchText(QString::fromLatin1(Code));
        D->Grid->selectionModel()->select(D->Grid->currentIndex(),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
      D->BtnOK->click();
    });
    Key(Qt::Key_F5, Qt::AltModifier);
    ASSERT_TRUE(Pick.Done());
    if (!Several) {
      EXPECT_EQ(Screen->EditInput->text(), "M1");
      EXPECT_EQ(Pos->taCm.State(), dsBrowse);
      Key(Qt::Key_Return);
      EXPECT_EQ(Lines(), QStringList{"M1x1"});
    } else {
      // Picked M1, W1, B1 in that order; W1 is closed.
      QStringList Codes;
      for (Pos->taCMItem.First(); !Pos->taCMItem.Eof(); Pos->taCMItem.Next())
        Codes << Pos->taCMItem.FieldByName("ItemNo")->AsString() + Pos->taCMItem.FieldByName("StockCode")->AsString();
      EXPECT_EQ(Codes, (QStringList{"1M1", "2B1"}));
      EXPECT_TRUE(Screen->wwLookupDialogStock->SelectedRows().empty());
      EXPECT_EQ(Screen->focusWidget(), Screen->EditInput);
    }
    Responder.Answer(mrYes);  // "AbortRecord"
    Key(Qt::Key_Escape);
    ASSERT_EQ(Pos->taCm.State(), dsBrowse);
    Key(Qt::Key_Escape);
    ASSERT_FALSE(Screen->isVisible());
    Screen.reset();
  }
}

// Where the focus keys put the cursor, and Enter in the line grid moving
// on to the next column.
TEST_F(Till, FocusKeysAndTheLineGrid) {
  Open();
  // A control or the editor inside it.
  const auto In = [&](QWidget* W) {
    QWidget* Focus = Screen->focusWidget();
    return Focus == W || (Focus != nullptr && W->isAncestorOf(Focus));
  };
  // Browse: F12 and F6 work, the editing keys do nothing.
  Key(Qt::Key_F12);
  EXPECT_TRUE(In(Screen->EditQty));
  Key(Qt::Key_F6);
  EXPECT_TRUE(In(Screen->DBLookupComboSalesman));
  Screen->EditInput->setFocus();
  Key(Qt::Key_F11);
  Key(Qt::Key_F3, Qt::AltModifier);
  EXPECT_TRUE(In(Screen->EditInput));

  ScanIn("B1");
  ScanIn("BC");
  Pos->taCMItem.Last();
  const struct {
    int Key;
    Qt::KeyboardModifiers Mods;
    QWidget* Lands;
  } Cases[] = {
      {Qt::Key_F11, Qt::NoModifier, Screen->DBEditForDiscAmt1},
      {Qt::Key_F11, Qt::ControlModifier, Screen->DBEditDiscRate1},
      {Qt::Key_F12, Qt::NoModifier, Screen->EditQty},
      {Qt::Key_F6, Qt::NoModifier, Screen->DBLookupComboSalesman},
      {Qt::Key_F3, Qt::ControlModifier, Screen->DBLookupComboCurCode},
      // Alt+F3 from elsewhere than the input field goes back to it...
      {Qt::Key_F3, Qt::AltModifier, Screen->EditInput},
      // ...and from the input field to the first line.
      {Qt::Key_F3, Qt::AltModifier, Screen->wwDBGrid1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(QKeySequence(C.Key | C.Mods).toString().toStdString());
    Key(C.Key, C.Mods);
    EXPECT_TRUE(In(C.Lands));
  }
  EXPECT_EQ(Pos->taCMItem.FieldByName("StockCode")->AsString(), "B1");
  // Enter walks the line's columns.
  Screen->wwDBGrid1->SetSelectedColumn(0);
  for (const char* Next : {"StockName", "Qty", "Unit"}) {
    ui_test::SendKey(Screen->wwDBGrid1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_NE(Screen->wwDBGrid1->SelectedField(), nullptr);
    EXPECT_EQ(Screen->wwDBGrid1->SelectedField()->FieldName(), Next);
  }
  // The button goes to the lines from anywhere but the lines.
  Screen->BitBtnChangeItem->click();
  EXPECT_TRUE(In(Screen->EditInput));
  Screen->DBEditRemark1->setFocus();
  Screen->BitBtnChangeItem->click();
  EXPECT_TRUE(In(Screen->wwDBGrid1));
  EXPECT_EQ(Lines(), (QStringList{"B1x1", "BCx1"}));
}

// The right-click menu runs the browse-mode commands and nothing while a
// memo is open.
TEST_F(Till, PopupMenu) {
  Open();
  ScanIn("B1");
  PayCashByF2(12.5);
  Printer.Printed.clear();
  Screen->PrintCashMemo1->trigger();
  Screen->ModifySalesMemoFormat1->trigger();
  EXPECT_EQ(Printer.Printed, (QStringList{"dialog", "designer"}));
  ModalScript Search;
  Search.When<TDBLookupDialog>([](TDBLookupDialog* D) { D->BtnCancel->click(); });
  Screen->SearchCashMemo1->trigger();
  EXPECT_TRUE(Search.Done());
  EXPECT_EQ(Screen->PopupMenu1->actions().size(), 3);
  EXPECT_EQ(Screen->PrintCashMemo1->text(), "&Print Cash Memo");

  ScanIn("BC");
  Printer.Printed.clear();
  for (QAction* A : Screen->PopupMenu1->actions()) A->trigger();
  EXPECT_EQ(Printer.Printed, QStringList{});
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
}

// Several sales, the company closed and opened again, a second day: the
// numbers run on, each reserved once, and the books agree.
TEST_F(Till, SalesOverTwoDays) {
  Open(15);
  for (const char* Code : {"B1", "BC"}) {
    ScanIn(Code);
    PayCashByF2(Cm("ForBalance"));
  }
  Key(Qt::Key_Escape);
  ASSERT_FALSE(Screen->isVisible());
  Screen.reset();
  Pos.reset();
  Reopen();
  OpenPos();
  UserId = QStringLiteral("ADMIN");
  Open(16);
  ScanIn("B1", 2);
  ScanIn("P1");
  PayCashByF2(Cm("ForBalance"));
  EXPECT_EQ(Pos->taCm.FieldByName("BillDate")->AsDateTime(), EncodeDate(2018, 3, 16));
  QStringList Numbers, Reserved;
  {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(QStringLiteral("SELECT BillNo FROM cm ORDER BY BillNo"));
    Q.Open();
    for (; !Q.Eof(); Q.Next()) Numbers << Q.Fields()[0]->AsString();
    Q.Close();
    Q.SetSQLText(QStringLiteral("SELECT UNo FROM UNo ORDER BY UNo"));
    Q.Open();
    for (; !Q.Eof(); Q.Next()) Reserved << Q.Fields()[0]->AsString();
    Q.Close();
  }
  EXPECT_EQ(Numbers, (QStringList{No(1), No(2), No(3)}));
  EXPECT_EQ(Reserved, Numbers);
  EXPECT_EQ(Cmno(), No(4));
  EXPECT_EQ(Printer.Printed, (QStringList{"P" + No(1), "P" + No(2), "P" + No(3)}));
  ExpectSound();
}

// The cashier's days as the program runs them: F2 of the main window opens
// the till, sales are rung up and paid, the program ends and starts again
// on the next day, another cashier sells; a user without the till's right
// is kept out. The books are checked after every sale.
TEST_F(Till, FromTheMainWindowOverTwoDaysAndTwoCashiers) {
  std::filesystem::create_directories(F.Root / "xdg");
  setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
  AddUser("CLERK", {{11100, true, true, true, true}});
  AddUser("GUEST", {{11100, false, false, false, false}});
  Exec("UPDATE cmconfig SET UseWorkingDate = TRUE");
  Pos->taCMSetup.Refresh();
  int Sold = 0;
  // One run of the program: F2, the shift confirmed for Day, Sales sold.
  const auto Session = [&](int Day, const std::vector<QStringList>& Sales) {
    auto Main = std::make_unique<TMainForm>(company_test::Q(F.Program), company_test::Q(F.Data));
    QList<QAction*> ByF2;
    for (QAction* A : Main->findChildren<QAction*>())
      if (A->shortcut() == QKeySequence(Qt::Key_F2)) ByF2 << A;
    ASSERT_EQ(ByF2.size(), 1);
    ASSERT_EQ(ByF2[0]->objectName(), "SalesMemoEntry1");
    ModalScript Script;
    Responder.Clear();
    Responder.Answer(mrYes);  // "EarlyWorkingDate"
    Script.When<TfmCMDefault>([&](TfmCMDefault* D) {
      if (Pos->taCMSetup.State() == dsBrowse) Pos->taCMSetup.Edit();
      Pos->taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(EncodeDate(2018, 3, Day));
      D->BitBtnOK->click();
    });
    Script.When<TfmCM>([&](TfmCM* W) {
      Shown = W;
      EXPECT_EQ(W->parentWidget(), Main.get());
      EXPECT_EQ(W->windowTitle(), "Sales Memo Entry");
      for (const QStringList& Sale : Sales) {
        for (const QString& Code : Sale) ScanIn(Code);
        PayCashByF2(Cm("ForBalance"));
        EXPECT_EQ(Pos->taCm.State(), dsBrowse);
        EXPECT_EQ(CmText("BillNo"), No(++Sold));
        EXPECT_EQ(CmText("Cashier"), UserId);
        EXPECT_EQ(Pos->taCm.FieldByName("BillDate")->AsDateTime(), EncodeDate(2018, 3, Day));
        ExpectSound();
      }
      Key(Qt::Key_Escape);
      Shown = nullptr;
    });
    QShortcutEvent F2(QKeySequence(Qt::Key_F2), 0);
    QApplication::sendEvent(ByF2[0], &F2);
    EXPECT_TRUE(Script.Done());
    EXPECT_TRUE(Main->findChildren<TfmCM*>().isEmpty());
    EXPECT_EQ(Responder.Keys(), QStringList{"EarlyWorkingDate"});
    // Without the till's right F2 opens nothing.
    const QString Cashier = UserId;
    UserId = QStringLiteral("GUEST");
    Responder.Clear();
    QApplication::sendEvent(ByF2[0], &F2);
    EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
    EXPECT_TRUE(Main->findChildren<TfmCM*>().isEmpty());
    UserId = Cashier;
  };

  Session(15, {{"B1", "BC"}, {"P1"}, {"B1", "B1", "W1"}});
  // The program ends; the next day it starts again for another cashier.
  Pos.reset();
  Reopen();
  OpenPos();
  UserId = QStringLiteral("CLERK");
  Session(16, {{"W1"}, {"BC", "P1"}});

  QStringList Numbers, Reserved;
  for (const auto& [Sql, Into] : {std::pair{"SELECT BillNo FROM cm ORDER BY BillNo", &Numbers},
                                  std::pair{"SELECT UNo FROM UNo ORDER BY UNo", &Reserved}}) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(QString::fromLatin1(Sql));
    for (Q.Open(); !Q.Eof(); Q.Next()) *Into << Q.Fields()[0]->AsString();
    Q.Close();
  }
  EXPECT_EQ(Numbers, (QStringList{No(1), No(2), No(3), No(4), No(5)}));
  EXPECT_EQ(Reserved, Numbers);
  EXPECT_EQ(Cmno(), No(6));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm WHERE Cashier = 'CLERK' AND BillDate = DATE '2018-03-16'"), 2);
  // Accumulation made one line of the two Tea scans.
  EXPECT_EQ(Value("SELECT Qty FROM cmitem WHERE BillNo = '" + No(3) + "' AND StockCode = 'B1'"), 2);
  EXPECT_EQ(Printer.Printed.size(), 5);
  ExpectSound();
  unsetenv("XDG_DATA_HOME");
}

}  // namespace

namespace {

// Pictures of the till and its dialogs in the three languages.
TEST_F(Till, Screenshots) {
  const QString Dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  QDir().mkpath(Dir);
  Open();
  const char* const Letters[] = {"", "en", "tc", "sc"};
  auto Grab = [&](QWidget* W, const QString& Name, int Language) {
    const bool WasVisible = W->isVisible();
    if (!WasVisible) W->show();
    QApplication::processEvents();
    EXPECT_TRUE(W->grab().save(Dir + "/" + Name + "_" + Letters[Language] + ".png")) << Name.toStdString();
    if (!WasVisible) W->hide();
  };
  auto Shots = [&](const QString& Name, const std::function<void(int)>& Before, QWidget* W) {
    for (int Language = 1; Language <= 3; ++Language) {
      LangDispatcher().SetActiveLanguage(Language);
      if (Before) Before(Language);
      Grab(W, Name, Language);
    }
  };
  Shots(QStringLiteral("till_browse"), {}, Screen.get());
  ScanIn("B1", 2);
  ScanIn("BC");
  Tender(QStringLiteral("CASH"), 10);
  Tender(QStringLiteral("VISA"), 5);
  Shots(QStringLiteral("till_editing"), {}, Screen.get());
  fmCash->LabelTotalAmt->setText(QStringLiteral("HKD20.00"));
  Shots(QStringLiteral("till_cash"), {}, fmCash);
  fmChange->LabelCashAmt->setText(QStringLiteral("USD100.00"));
  fmChange->LabelChangeAmt->setText(QStringLiteral("USD14.70"));
  fmChange->LabelLocalChangeAmt->setText(QStringLiteral("HKD114.66"));
  fmChange->LabelLocalChangeAmt->setVisible(true);
  Shots(QStringLiteral("till_change_local"), {}, fmChange);
  fmChange->LabelLocalChangeAmt->setVisible(false);
  Shots(QStringLiteral("till_change"), {}, fmChange);
  fmCard->LabelPayTaye->setText(QStringLiteral("VISA CARD"));
  fmCard->EditCardType->setText(QStringLiteral("VISA CARD"));
  Shots(QStringLiteral("till_card"), {}, fmCard);
  Shots(QStringLiteral("till_memo_lookup"), {}, Screen->wwLookupDialogCM.get());
  Shots(QStringLiteral("till_stock_lookup"), {}, Screen->wwLookupDialogStock.get());
  Screen->wwLookupDialogStock->SetMultiSelect(true);
  Shots(QStringLiteral("till_stock_lookup_multi"), {}, Screen->wwLookupDialogStock.get());
  Screen->wwLookupDialogStock->SetMultiSelect(false);
  Shots(QStringLiteral("till_member_lookup"), {}, Screen->wwLookupDialogVIP.get());
  for (bool UseDate : {true, false}) {
    Exec(QStringLiteral("UPDATE cmconfig SET UseWorkingDate = ") + (UseDate ? "TRUE" : "FALSE"));
    Pos->taCMSetup.Refresh();
    TfmCMDefault D(*Pos);
    Shots(UseDate ? QStringLiteral("shift_defaults_date") : QStringLiteral("shift_defaults"), {}, &D);
    if (Pos->taCMSetup.State() != dsBrowse) Pos->taCMSetup.Cancel();
  }
  LangDispatcher().SetActiveLanguage(1);
  Responder.Answer(mrYes);
  Key(Qt::Key_Escape);
}

}  // namespace

namespace {

// Another process sells through the data module while the cashier sells
// at the screen: every number is taken once.
TEST_F(Till, AnotherProcessSellsMeanwhile) {
  constexpr int kTheirs = 4, kMine = 3;
  // The parent lets go of the engine before the other till starts.
  Pos.reset();
  Dm.reset();
  shop_test::Child Other([&](int Out) {
    Reopen();
    OpenPos();
    UserId = QStringLiteral("ADMIN");
    for (int Sold = 0, Tries = 0; Sold < kTheirs; ++Tries) {
      if (Tries > kTheirs * 50) return 3;
      try {
        NewMemo();
        Scan("BC", 1);
        Tender("CASH", 10);
        if (Pos->SaveMemo()) {
          shop_test::WriteText(Out, CmText("BillNo").toStdString() + "\n");
          ++Sold;
          continue;
        }
      } catch (const EAbort&) {
        // A row the other till holds in its save: sold again.
      }
      if (Pos->taCMItem.State() != dsBrowse) Pos->taCMItem.Cancel();
      if (Pos->taCm.State() != dsBrowse) Pos->taCm.Cancel();
    }
    return 0;
  });
  Reopen();
  OpenPos();
  UserId = QStringLiteral("ADMIN");
  Open();
  for (int Sold = 0, Tries = 0; Sold < kMine && Tries < kMine * 50; ++Tries) {
    if (Pos->taCm.State() == dsBrowse) {
      ScanIn("B1");
      if (Pos->taCm.State() == dsBrowse || Pos->taCMItem.IsEmpty()) continue;
    }
    if (Cm("ForBalance") != 0)
      PayCashByF2(Cm("ForBalance"));
    else
      Screen->BitBtnSaveClick();
    if (Pos->taCm.State() == dsBrowse) ++Sold;
  }
  const std::string Theirs = Other.ReadAll();
  EXPECT_EQ(Other.Wait(), 0);
  EXPECT_EQ(std::count(Theirs.begin(), Theirs.end(), '\n'), kTheirs);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm"), kTheirs + kMine);
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT BillNo) FROM cm"), kTheirs + kMine);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo"), kTheirs + kMine);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cm WHERE BillNo NOT IN (SELECT UNo FROM UNo)"), 0);
  EXPECT_EQ(Cmno(), No(kTheirs + kMine + 1));
  ExpectSound();
}

}  // namespace

namespace {

// Message boxes as the program shows them: a window of their own that takes
// the focus while it is up and gives it back when it closes.
struct FocusTakingBoxes : TMessageService {
  explicit FocusTakingBoxes(TModalResult Answer = mrOk) : Answer(Answer) {}
  TModalResult Show(const TMessageRequest& R) override {
    Keys << (R.Key.isEmpty() ? R.Text : R.Key);
    QPointer<QWidget> Window = QApplication::activeWindow(), Focus = QApplication::focusWidget();
    QDialog Box;
    auto* Ok = new QPushButton(QStringLiteral("OK"), &Box);
    Box.show();
    Box.activateWindow();
    Ok->setFocus();
    QApplication::processEvents();
    Box.close();
    if (Window) Window->activateWindow();
    if (Focus) Focus->setFocus();
    QApplication::processEvents();
    return Answer;
  }
  TModalResult Answer;
  QStringList Keys;
  TMessageServiceScope Scope{*this};
};

// The till as a cashier drives it: keys into whichever control has the
// focus, the pole display and the drawer on the ports the settings file
// maps the set-up's codes to.
class TillCashier : public Till {
 protected:
  // The company adds a 5 % tax on top of taxable items (P1, M1, S1).
  void TaxAdded(const char* Type = "T") {
    Exec("INSERT INTO Tax (TaxCode, EName, TaxRate) VALUES ('VAT', 'Value added', 5)");
    Exec(QStringLiteral("UPDATE Company SET TAXTYPE = '%1', DEFTAX1 = 'VAT'").arg(QLatin1String(Type)));
    Dm->taCompany.Close();
    Dm->taCompany.Open();
  }
  // A port code's device in the settings file.
  void MapPort(const char* Key, const std::string& Device) {
    F.Profile.SetSection(QStringLiteral("RETAILING"));
    F.Profile.SetEntry(QString::fromLatin1(Key));
    F.Profile.SetText(QString::fromStdString(Device));
  }
  // A key to the control that has the focus.
  void Press(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Key(K, Mods);
    QApplication::processEvents();
  }
  void TypeIn(const QString& Text) {
    for (const QChar C : Text) {
      QWidget* At = Current()->focusWidget() ? Current()->focusWidget() : Current();
      ui_test::SendKey(At, C.toUpper().unicode(), Qt::NoModifier, QString(C));
    }
    QApplication::processEvents();
  }
  // The amount a read-only total of the screen shows.
  static double Shown(const QLineEdit* E) {
    QString T = E->text();
    T.remove(QLatin1Char(','));
    return T.toDouble();
  }
  // Everything a device received until nothing more comes.
  static std::string Drained(qvs_test::TestPty& P) { return P.Read(100000, std::chrono::milliseconds(300)); }
};

// The bytes of the display's modes as the pole display's layouts give them.
const std::string FF = "\x0C", VT = "\x0B", SECOND = "\x1F" "B\r";
std::string Blanks(int N) { return std::string(static_cast<size_t>(N), ' '); }
const std::string Welcome2 = FF + FF + VT + Blanks(5) + "* WELCOME *" + Blanks(4);
const std::string Closed = FF + Blanks(5) + "* CLOSED *" + Blanks(5);
const std::string Kick("\x1Bp\0", 3);

// The shop's set-up: the display of two lines on COM 1, the drawer on
// COM 2. Nobody hands the till its devices: it opens those the set-up
// names. A three-line cash sale shows each line, the total, the cash and
// the change, and kicks the drawer once, in the order of the sale.
TEST_F(TillCashier, TheDisplayAndTheDrawerTheSetUpNamesReceiveTheSale) {
  qvs_test::TestPty Display, Drawer;
  MapPort("COM1", Display.SlavePath());
  MapPort("COM2", Drawer.SlavePath());
  Exec("UPDATE cmconfig SET POSDisplayMode = '2', POSDisplayPort = '1', CashDrawerMode = '1', CashDrawerPort = '2', "
       "PoleShows = 'C'");
  Pos->taCMSetup.Refresh();
  ASSERT_EQ(Pos->Devices, nullptr);
  Open();
  ScanIn("B1");
  ScanIn("BC");
  ScanIn("P1", 2);
  QString Change;
  PayCashByF2(60, nullptr, &Change);
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(Responder.Keys(), QStringList{});
  const auto Line = [](const char* Code, const char* Qty, const char* Price) {
    const std::string Q = std::string("QTY:") + Qty;
    return FF + FF + VT + Code + SECOND + Q + Blanks(20 - static_cast<int>(Q.size() + strlen(Price))) + Price;
  };
  const std::string Sale = Welcome2 + Welcome2 + Line("B1", "1", "12.50") + Line("BC", "1", "10.00") +
                           Line("P1", "2", "10.00") + FF + FF + VT + "TOTAL AMOUNT:" + SECOND + Blanks(12) +
                           "HKD42.50" + FF + FF + VT + "CASH:" + Blanks(7) + "HKD60.00" + SECOND + "CHANGE:" +
                           Blanks(5) + "HKD17.50" + Welcome2;
  EXPECT_EQ(Drained(Display), Sale);
  EXPECT_EQ(Drained(Drawer), Kick);
  ExpectSound();
  Key(Qt::Key_Escape);
  EXPECT_EQ(Drained(Display), Closed);
  // The till let go of the program's devices with its session.
  EXPECT_EQ(Pos->Devices, nullptr);

  // Both codes on one line: the drawer's kick comes after the total and
  // before the change, as the cashier takes the cash.
  MapPort("COM2", Display.SlavePath());
  Screen.reset();
  Open();
  ScanIn("BC");
  PayCashByF2(20, nullptr, &Change);
  EXPECT_EQ(Drained(Display), Welcome2 + Welcome2 + Line("BC", "1", "10.00") + FF + FF + VT + "TOTAL AMOUNT:" +
                                  SECOND + Blanks(12) + "HKD10.00" + Kick + FF + FF + VT + "CASH:" + Blanks(7) +
                                  "HKD20.00" + SECOND + "CHANGE:" + Blanks(5) + "HKD10.00" + Welcome2);
  ExpectSound();
}

// A port that is not there is told once, in the serial port's own words,
// as the till opens and greets on the display; the sale goes on and is
// saved, and the other device still works. The next session tells it
// again.
TEST_F(TillCashier, AMissingPortIsToldOnceAndTheSaleIsSaved) {
  qvs_test::TestPty Drawer;
  const std::string Missing = (F.Root / "no-such-port").string();
  MapPort("COM1", Missing);
  MapPort("COM2", Drawer.SlavePath());
  Exec("UPDATE cmconfig SET POSDisplayMode = '1', POSDisplayPort = '1', CashDrawerMode = '1', CashDrawerPort = '2'");
  Pos->taCMSetup.Refresh();
  for (int Session = 1; Session <= 2; ++Session) {
    SCOPED_TRACE(Session);
    Screen.reset();
    FocusTakingBoxes Boxes(mrYes);  // "EarlyWorkingDate" too
    Open(15, false);
    ScanIn("B1");
    ScanIn("BC");
    ScanIn("P1");
    PayCashByF2(32.5);
    EXPECT_EQ(Pos->taCm.State(), dsBrowse);
    EXPECT_EQ(Boxes.Keys.removeAll("EarlyWorkingDate"), 1);
    ASSERT_EQ(Boxes.Keys.size(), 1) << Boxes.Keys.join('|').toStdString();
    EXPECT_TRUE(Boxes.Keys[0].contains(QString::fromStdString(Missing))) << Boxes.Keys[0].toStdString();
    EXPECT_TRUE(Boxes.Keys[0].startsWith("Cannot open serial port")) << Boxes.Keys[0].toStdString();
    EXPECT_EQ(Drained(Drawer), Kick);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cm"), Session);
    ExpectSound();
    Key(Qt::Key_Escape);
    EXPECT_EQ(Boxes.Keys.size(), 1);
  }
}

// Total Tax, Net Amount, Paid and Balance follow every line, discount and
// tender as they are rung up, on a new memo and on a saved one edited.
TEST_F(TillCashier, TheTotalsFollowEveryLineDiscountAndTender) {
  TaxAdded();
  Open();
  const auto Totals = [&] {
    return std::vector<double>{Shown(Screen->DBEditForItemTotal), Shown(Screen->DBEditForTotalTaxAmt),
                               Shown(Screen->DBEditForNetAmt), Shown(Screen->DBEditForDeposit),
                               Shown(Screen->DBEditForBalance)};
  };
  ScanIn("P1");  // 10.00, taxed
  EXPECT_EQ(Totals(), (std::vector<double>{10, 0.5, 10.5, 0, 10.5}));
  ScanIn("BC");  // 10.00, not taxed
  EXPECT_EQ(Totals(), (std::vector<double>{20, 0.5, 20.5, 0, 20.5}));
  // A memo discount of 10 % typed into its rate: the tax is taken after it.
  Press(Qt::Key_F11, Qt::ControlModifier);
  ASSERT_EQ(Screen->focusWidget(), Screen->DBEditDiscRate1);
  TypeIn("10");
  Press(Qt::Key_Return);
  EXPECT_EQ(Shown(Screen->DBEditForDiscAmt1), 2);
  EXPECT_EQ(Totals(), (std::vector<double>{20, 0.45, 18.45, 0, 18.45}));
  // Ten in cash.
  ModalScript Cash;
  Cash.When<TfmCash>([](TfmCash* D) { ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, "\r"); });
  Press(Qt::Key_F7, Qt::AltModifier);
  ASSERT_TRUE(Cash.Done());
  EXPECT_EQ(Totals(), (std::vector<double>{20, 0.45, 18.45, 10, 8.45}));
  Responder.Answer(mrYes);  // "HaveBal"
  Press(Qt::Key_F2, Qt::ControlModifier);
  ASSERT_EQ(Pos->taCm.State(), dsBrowse);
  ExpectSound();

  // The saved memo edited: a third line moves every total at once.
  Responder.Clear();
  Responder.Answer(mrYes);  // "EditRecord"
  Screen->BitBtnEditClick();
  ASSERT_EQ(Pos->taCm.State(), dsEdit);
  ScanIn("P1");  // a second pen on the same line
  EXPECT_EQ(Totals(), (std::vector<double>{30, 0.9, 27.9, 10, 17.9}));
  PayCashByF2(27.9);  // the cash tendered, in place of the ten taken before
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(Totals(), (std::vector<double>{30, 0.9, 27.9, 27.9, 0}));
  ExpectSound();
}

// A card pays what is left of a tax-added memo, its tax included: the
// card dialog proposes the balance with its taxes and takes it.
TEST_F(TillCashier, ACardPaysTheBalanceOfATaxAddedMemoWithItsTax) {
  TaxAdded();
  Open();
  ScanIn("P1", 3);  // 30.00, taxed
  ScanIn("M1", 2);  // 6.66, taxed
  ScanIn("S1");     // 45.50, taxed
  ASSERT_NEAR(Cm("ForNetAmt"), 86.27, 1e-9);  // 82.16 and a tax of 4.11
  PayCashByF2(50);
  ASSERT_EQ(Pos->taCm.State(), dsInsert);
  double Proposed = 0, Limit = 0;
  ModalScript Card;
  Card.When<TfmCard>([&](TfmCard* D) {
    Proposed = D->ACEditPayment->Value();
    Limit = D->InvAmt;
    D->EditCardNo->setText(QStringLiteral("4111111111111111"));
    ui_test::SendKey(D->EditCardNo, Qt::Key_Return, Qt::NoModifier, "\r");
    ui_test::SendKey(D->ACEditPayment, Qt::Key_Return, Qt::NoModifier, "\r");
  });
  Responder.Clear();
  Press(Qt::Key_2, Qt::AltModifier);
  ASSERT_TRUE(Card.Done());
  EXPECT_NEAR(Proposed, 36.27, 1e-9);
  EXPECT_NEAR(Limit, 36.27, 1e-9);
  EXPECT_EQ(Responder.Keys(), QStringList{});
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_NEAR(Value("SELECT PaidAmt FROM cmpaid WHERE CardType = 'VISA'"), 36.27, 1e-9);
  EXPECT_NEAR(Value("SELECT ItemTotal + TaxAmt1 + TaxAmt2 - Deposit FROM cm"), 0, 1e-9);
  ExpectSound();
}

// At 1024 pixels the lines show every column without scrolling, in each
// language.
TEST_F(TillCashier, EveryColumnOfTheLinesIsInViewAt1024Pixels) {
  Open();
  ScanIn("B1");
  for (int Language = 1; Language <= 3; ++Language) {
    SCOPED_TRACE(Language);
    LangDispatcher().SetActiveLanguage(Language);
    Screen->resize(1024, 768);
    QApplication::processEvents();
    ASSERT_EQ(Screen->width(), 1024);
    TDBGrid* G = Screen->wwDBGrid1;
    ASSERT_EQ(G->DataModel()->columnCount(), 7);
    const int Room = G->viewport()->width();
    for (int C = 0; C < 7; ++C) {
      const int Left = G->horizontalHeader()->sectionViewportPosition(C);
      EXPECT_GE(Left, 0) << C;
      EXPECT_LE(Left + G->horizontalHeader()->sectionSize(C), Room) << C;
      EXPECT_GT(G->horizontalHeader()->sectionSize(C), 20) << C;
    }
    EXPECT_EQ(G->horizontalScrollBar()->maximum(), 0);
  }
  LangDispatcher().SetActiveLanguage(1);
  Responder.Answer(mrYes);
  Key(Qt::Key_Escape);
}

// A line discount over the till's limit, typed into the line: one
// refusal, however the boxes take the focus, and the line stays in edit
// with the cursor on it until the cashier corrects it.
TEST_F(TillCashier, AnOverLimitLineDiscountIsRefusedOnce) {
  Exec("UPDATE cmconfig SET MaxLineDiscount = 10");
  Pos->taCMSetup.Refresh();
  Open();
  ui_test::Focus(Screen.get());
  ScanIn("P1");
  ScanIn("BC");
  FocusTakingBoxes Boxes;
  Press(Qt::Key_F3, Qt::AltModifier);  // to the first line
  TDBGrid* G = Screen->wwDBGrid1;
  const auto InLines = [&] {
    QWidget* Focus = QApplication::focusWidget();
    return Focus == G || (Focus != nullptr && G->isAncestorOf(Focus));
  };
  ASSERT_TRUE(InLines());
  for (int Column = 0; Column < 5; ++Column) Press(Qt::Key_Return);
  ASSERT_EQ(G->SelectedField()->FieldName(), "ItemDisc");
  TypeIn("15");
  Press(Qt::Key_Return);  // to the amount
  Press(Qt::Key_Return);  // on to the next line: the line is posted
  EXPECT_EQ(Boxes.Keys, QStringList{"OverLineDiscount"});
  EXPECT_EQ(Pos->taCMItem.State(), dsEdit);
  EXPECT_EQ(Pos->taCMItem.FieldByName("StockCode")->AsString(), "P1");
  EXPECT_EQ(Pos->taCMItem.FieldByName("ItemDisc")->AsFloat(), 15);
  EXPECT_TRUE(InLines());
  // Going back to the input field is leaving the lines: refused once more,
  // and the cursor stays with the line.
  Boxes.Keys.clear();
  Press(Qt::Key_F3, Qt::AltModifier);
  EXPECT_EQ(Boxes.Keys, QStringList{"OverLineDiscount"});
  EXPECT_TRUE(InLines());
  // Esc gives the typed discount up; the line is as it was.
  Boxes.Keys.clear();
  Press(Qt::Key_Escape);
  EXPECT_EQ(Pos->taCMItem.State(), dsBrowse);
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  Press(Qt::Key_F3, Qt::AltModifier);
  EXPECT_EQ(Screen->focusWidget(), Screen->EditInput);
  EXPECT_EQ(Boxes.Keys, QStringList{});
  EXPECT_EQ(Lines(), (QStringList{"P1x1", "BCx1"}));
  EXPECT_DOUBLE_EQ(Value("SELECT COUNT(*) FROM cmitem"), 0);
}

// Till 1's memo look-up lists the memo till 2 has just saved, without the
// till being opened again.
TEST_F(TillCashier, TheMemoLookUpListsWhatAnotherTillJustSaved) {
  // The other till runs in a process of its own, started before this one
  // opens the company; it sells when told to.
  Pos.reset();
  Dm.reset();
  int Go[2];
  ASSERT_EQ(::pipe(Go), 0);
  shop_test::Child Other([&](int Out) {
    ::close(Go[1]);
    char Byte;
    if (::read(Go[0], &Byte, 1) != 1) return 2;
    Reopen();
    OpenPos();
    UserId = QStringLiteral("ADMIN");
    NewMemo();
    Scan("BC", 1);
    Tender("CASH", 10);
    if (!Pos->SaveMemo()) return 1;
    shop_test::WriteText(Out, CmText("BillNo").toStdString());
    return 0;
  });
  ::close(Go[0]);
  Reopen();
  OpenPos();
  UserId = QStringLiteral("ADMIN");
  Open();
  ScanIn("B1");
  PayCashByF2(12.5);
  const QString Mine = CmText("BillNo");
  const auto Listed = [&](const QString& Choose) {
    QStringList Numbers;
    ModalScript Look;
    Look.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      for (int Row = 0; Row < D->Grid->DataModel()->rowCount(); ++Row)
        Numbers << D->Grid->DataModel()->index(Row, 0).data().toString();
      D->SetSearchText(Choose);
      D->BtnOK->click();
    });
    Press(Qt::Key_F5);
    EXPECT_TRUE(Look.Done());
    return Numbers;
  };
  EXPECT_EQ(Listed(Mine), QStringList{Mine});
  ASSERT_EQ(::write(Go[1], "!", 1), 1);
  ::close(Go[1]);
  const QString Theirs = QString::fromStdString(Other.ReadAll());
  ASSERT_EQ(Other.Wait(), 0);
  ASSERT_NE(Theirs, Mine);
  EXPECT_EQ(Listed(Theirs), (QStringList{Mine, Theirs}));
  EXPECT_EQ(CmText("BillNo"), Theirs);
  ExpectSound();
}

// The currency changed after the lines are rung: each line's local amount
// follows its amount at the new rate, so that the memo's local total is
// what its tenders pay locally, as for the same memo rung in that
// currency from the start. Ctrl+F3 with no memo open starts one.
TEST_F(TillCashier, ACurrencyChosenAfterTheLinesLeavesNoLocalResidue) {
  Exec("INSERT INTO Stock (StockCode, STOCKTYPE, EName, ESMALLUNIT, RUNITPRICE, AVAGEPURPRICE, OPENINGQTY, "
       "OnHandQty) VALUES ('T001', 'P', 'Teapot', 'PCS', 105, 60, 10, 10)");
  Exec("UPDATE Currency SET CURRATE = 7.8 WHERE CURCODE = 'USD'");
  if (Dm->taCurrency.Active()) Dm->taCurrency.Refresh();
  Open();
  // Enter moves on from the drop-down, which writes what was typed as the
  // focus leaves it: focus moves are told only within the active window.
  QApplication::setActiveWindow(Screen.get());
  const auto ChooseUsd = [&] {
    ASSERT_EQ(Screen->focusWidget(), Screen->DBLookupComboCurCode);
    TypeIn("USD");
    Press(Qt::Key_Return);
    ASSERT_EQ(CmText("CurCode"), "USD");
    ASSERT_DOUBLE_EQ(Cm("CurRate"), 7.8);
  };
  // Rung in the local currency, then the currency changed.
  ScanIn("T001");
  ASSERT_DOUBLE_EQ(Cm("ItemTotal"), 105);
  Press(Qt::Key_F3, Qt::ControlModifier);
  ChooseUsd();
  EXPECT_DOUBLE_EQ(Cm("ForItemTotal"), 13.46);
  EXPECT_DOUBLE_EQ(Cm("ItemTotal"), 104.99);
  PayCashByF2(13.46);
  ASSERT_EQ(Pos->taCm.State(), dsBrowse);
  const QString Changed = CmText("BillNo");
  ExpectSound();

  // Ctrl+F3 with no memo open: a memo starts and the currency is typed
  // into its drop-down, not into the stock-code field.
  Press(Qt::Key_F3, Qt::ControlModifier);
  EXPECT_EQ(Pos->taCm.State(), dsInsert);
  ChooseUsd();
  EXPECT_EQ(Screen->EditInput->text(), "");
  ScanIn("T001");
  PayCashByF2(13.46);
  ASSERT_EQ(Pos->taCm.State(), dsBrowse);
  const QString FromStart = CmText("BillNo");
  ExpectSound();

  for (const QString& No : {Changed, FromStart}) {
    SCOPED_TRACE(No.toStdString());
    const QString Of = QStringLiteral(" FROM cm WHERE BillNo = '") + No + u'\'';
    EXPECT_DOUBLE_EQ(Value("SELECT ItemTotal" + Of), 104.99);
    EXPECT_DOUBLE_EQ(Value("SELECT Deposit" + Of), 104.99);
    EXPECT_DOUBLE_EQ(Value("SELECT ForDeposit" + Of), 13.46);
    EXPECT_DOUBLE_EQ(Value("SELECT NetItemAmt FROM cmitem WHERE BillNo = '" + No + u'\''), 104.99);
  }
  // The daily summary's balance of the two: nothing owed.
  EXPECT_NEAR(Value("SELECT Sum(ItemTotal-DiscAmt1-DiscAmt2-RoundAmt) - Sum(Deposit) FROM cm"), 0, 1e-9);
}

QString Cell(TDBGrid* Grid, const char* FieldName) {
  for (int C = 0; C < static_cast<int>(Grid->Columns().size()); ++C)
    if (Grid->Columns()[static_cast<size_t>(C)].FieldName == QLatin1String(FieldName))
      return Grid->model()->index(Grid->currentIndex().row(), C).data().toString();
  return QStringLiteral("(no column)");
}

// Letters in a line's quantity: one message naming the column as the
// cashier reads it, the letters kept in the cell, and the next keys go on
// in the same cell; amounts show with their two decimals.
TEST_F(Till, AQuantityTheLineRefusesStaysToBePutRight) {
  Open();
  ScanIn("B1");
  TDBGrid* Grid = Screen->wwDBGrid1;
  EXPECT_EQ(Cell(Grid, "Amount"), "12.50");
  EXPECT_EQ(Cell(Grid, "ForUnitPrice"), "12.50");
  ui_test::Focus(Grid);
  Grid->SetSelectedColumn(2);
  ASSERT_EQ(Grid->SelectedField()->FieldName(), "Qty");
  ui_test::Type(QStringLiteral("abc"));
  Key(Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_EQ(Responder.Messages()[0].Text, "'abc' is not a valid number for 'Quantity'.");
  auto* Editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(Editor, nullptr);
  EXPECT_EQ(Editor->text(), "abc");
  EXPECT_EQ(Grid->SelectedField()->FieldName(), "Qty");
  Responder.Clear();
  for (int I = 0; I < 3; ++I) Key(Qt::Key_Backspace);
  ui_test::Type(QStringLiteral("3"));
  Key(Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Responder.Keys(), QStringList{});
  EXPECT_DOUBLE_EQ(Pos->taCMItem.FieldByName("Qty")->AsFloat(), 3);
  EXPECT_EQ(Cell(Grid, "Amount"), "37.50");

  // The same refusal in Chinese names the column in Chinese.
  LangDispatcher().SetActiveLanguage(langTraditional);
  Grid->SetSelectedColumn(2);
  ui_test::Type(QStringLiteral("x"));
  Key(Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_EQ(Responder.Messages()[0].Text, QStringLiteral("「x」不是「數量」的有效數字。"));
  Key(Qt::Key_Escape);

  // Letters in the quantity box by the input: named as the quantity column
  // is, kept in the box, and the next keys go on there.
  LangDispatcher().SetActiveLanguage(langEnglish);
  Responder.Clear();
  QApplication::setActiveWindow(Screen.get());
  Screen->EditQty->setFocus();
  Screen->EditQty->selectAll();
  ui_test::Type(QStringLiteral("2x"));
  Key(Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_EQ(Responder.Messages()[0].Text, "'2x' is not a valid number for 'Quantity'.");
  EXPECT_EQ(Screen->EditQty->text(), "2x");
  EXPECT_EQ(QApplication::focusWidget(), Screen->EditQty);

  // The currency list titles its columns in the language shown.
  for (const auto& [Language, Titles] :
       {std::pair{langTraditional, QStringList{"貨幣", "匯率", "說明"}}, {langEnglish, {"Cur.", "Rate", "Description"}}}) {
    LangDispatcher().SetActiveLanguage(Language);
    Screen->DBLookupComboCurCode->DropDown();
    ASSERT_TRUE(Screen->DBLookupComboCurCode->ListVisible());
    QAbstractItemModel* List = Screen->DBLookupComboCurCode->ListGrid()->model();
    QStringList Shown;
    for (int C = 0; C < List->columnCount(); ++C) Shown << List->headerData(C, Qt::Horizontal).toString();
    EXPECT_EQ(Shown, Titles);
    Screen->DBLookupComboCurCode->CloseUp(false);
  }
}

}  // namespace
