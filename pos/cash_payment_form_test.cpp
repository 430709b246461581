// The memo payment screen driven as a cashier drives it, on a company
// where the till has left memos with balances.

#include "pos/cash_payment_form.h"

#include <QApplication>
#include <QDir>
#include <fstream>

#include "core/company/company_test_support.h"
#include "core/base/shared_routines.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/serial/test_pty.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "pos/memo_arithmetic.h"
#include "core/books/memo_fields.h"
#include "pos/memo_test_support.h"
#include "pos/shift_defaults.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"

inline void PrintTo(const QString& S, std::ostream* Os) { *Os << '"' << S.toStdString() << '"'; }

namespace {

using company_test::ModalScript;
using memo_fields::SetStr;
using memo_test::MemoCompany;

struct RecordingReceipts : TReceiptPrinter {
  void PrintReceipt(const QString& JnlNo, char Mode) override { Printed << QString(QLatin1Char(Mode)) + JnlNo; }
  void ShowPrintDialog(const QString&) override { Printed << QStringLiteral("dialog"); }
  QStringList Printed;
};

class Payment : public MemoCompany {
 protected:
  void SetUp() override {
    MemoCompany::SetUp();
    if (HasFatalFailure()) return;
    UserId = QStringLiteral("ADMIN");
    // Messages are compared in English, whatever an earlier test chose.
    LangDispatcher().SetActiveLanguage(1);
    std::ofstream(F.Program / "krv") << "";
    Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1), ('USD', 'Dollar', 7.8), "
         "('THB', 'Baht', 0.25)");
    Dialogs = std::make_unique<TTenderDialogs>();
    SetReceiptPrinter(&Printer);
    // The till's memos: 95.00 owed in the local currency, 95.00 USD at
    // 7.8 owed, one whose goods are paid but whose tax is not, one paid
    // in full and one void.
    Local = Memo(10, 0);
    Foreign = Memo(10, 0, "USD", 7.8);
    Taxed = Memo(10, 95);
    Exec("UPDATE cm SET ForTaxAmt1 = 5, TaxAmt1 = 5 WHERE BillNo = '" + Taxed + "'");
    Paid = Memo(1, 10);
    Void = Memo(2, 0);
    Exec("UPDATE cm SET Void = TRUE, Status = 'V' WHERE BillNo = '" + Void + "'");
    CompanyTaxType = QStringLiteral("T");
  }
  void TearDown() override {
    Screen.reset();
    SetReceiptPrinter(nullptr);
    Dialogs.reset();
    MemoCompany::TearDown();
  }
  QString Memo(double Qty, double Cash, const QString& Cur = {}, double Rate = 1) {
    NewMemo();
    if (!Cur.isEmpty()) {
      Pos->taCm.FieldByName("CurCode")->SetAsString(Cur);
      Pos->taCm.FieldByName("CurRate")->SetAsFloat(Rate);
    }
    Scan("P1", Qty);
    if (!Cur.isEmpty()) {
      // Priced in the memo's currency: 10.00 a pen, 5 % off for ten.
      Pos->taCMItem.Edit();
      Pos->taCMItem.FieldByName("ForUnitPrice")->SetAsFloat(10);
      Pos->taCMItem.Post();
    }
    if (Cash != 0) Tender("CASH", Cash);
    EXPECT_TRUE(Pos->SaveMemo());
    return CmText("BillNo");
  }
  // The number the N-th payment takes.
  QString No(int N) {
    QString Number = FirstNo;
    while (--N > 0) Number = StepDocumentNo(Number, 20, u'+');
    return Number;
  }
  void Open() {
    FirstNo = Pvno();
    if (FirstNo.isEmpty()) FirstNo = QStringLiteral("PV000001");
    Exec("UPDATE cmconfig SET UseWorkingDate = TRUE");
    Pos->taCMSetup.Refresh();
    Screen = std::make_unique<TfmCashPayment>(*Dm, *Pos);
    ModalScript Script;
    Responder.Clear();
    Responder.Answer(mrYes);  // "EarlyWorkingDate"
    Script.When<TfmCMDefault>([&](TfmCMDefault* D) {
      if (Pos->taCMSetup.State() == dsBrowse) Pos->taCMSetup.Edit();
      Pos->taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(EncodeDate(2018, 3, 20));
      D->BitBtnOK->click();
    });
    Screen->show();
    Screen->activateWindow();
    ASSERT_TRUE(Script.Done());
    ASSERT_TRUE(Screen->isVisible());
    Responder.Clear();
  }
  void Key(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* At = Screen->focusWidget() ? Screen->focusWidget() : Screen.get();
    ui_test::SendKey(At, K, Mods, K == Qt::Key_Return ? QStringLiteral("\r") : QString());
  }
  QStringList Listed() {
    QStringList All;
    TControlsDisabler Frozen(Screen->quUnpay);
    for (Screen->quUnpay.First(); !Screen->quUnpay.Eof(); Screen->quUnpay.Next())
      All << Screen->quUnpay.FieldByName("BillNo")->AsString();
    return All;
  }
  double MemoValue(const QString& BillNo, const char* Field) {
    return Value(QStringLiteral("SELECT %1 FROM cm WHERE BillNo = '%2'").arg(QLatin1String(Field), BillNo));
  }
  double Cmp(const char* Name) { return Pos->taCMP.FieldByName(QString::fromLatin1(Name))->AsFloat(); }
  QString CmpText(const char* Name) { return Pos->taCMP.FieldByName(QString::fromLatin1(Name))->AsString(); }
  // Cash through F2: the amount proposed is kept, the change confirmed.
  void CashByF2(double Tendered, QString* Due = nullptr, QString* Change = nullptr, bool ChangeShown = false) {
    ModalScript Script;
    Script.When<TfmCash>([&, Tendered](TfmCash* D) {
      if (Due) *Due = D->LabelTotalAmt->text();
      if (Tendered != 0) D->EditPaid->SetValue(Tendered);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    if (Change != nullptr || ChangeShown)
      Script.When<TfmChange>([&](TfmChange* D) {
        if (Change) *Change = D->LabelChangeAmt->text();
        ui_test::SendKey(D, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      });
    Key(Qt::Key_F2);
    EXPECT_TRUE(Script.Done());
  }
  void Add(const QString& BillNo) {
    ASSERT_TRUE(Screen->BitBtnAddClick());
    ASSERT_TRUE(Screen->ChooseMemo(BillNo)) << BillNo.toStdString();
  }
  QString Pvno() {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(QStringLiteral("SELECT PVNO FROM SystemNo"));
    Q.Open();
    const QString V = Q.Eof() ? QString() : Q.Fields()[0]->AsString();
    Q.Close();
    return V;
  }
  // Every memo's paid amount is its tendered amount plus its payments'
  // shares.
  void ExpectMemosAgree() {
    for (const QString& BillNo : {Local, Foreign, Taxed, Paid}) {
      double Shares = 0;
      TVODQuery R;
      R.SetSessionName(Dm->dbKRV.SessionName());
      R.SetDatabaseName(Dm->dbKRV.DatabaseName());
      R.SetSQLText("SELECT p.CurCode, p.ForPayAmt, p.PayAmt, m.CurCode, m.CurRate FROM cmp p, cm m "
                   "WHERE p.BillNo = m.BillNo AND m.BillNo = '" + BillNo + "'");
      R.Open();
      for (R.First(); !R.Eof(); R.Next())
        Shares += CmpShare(R.Fields()[0]->AsString(), R.Fields()[1]->AsFloat(), R.Fields()[2]->AsFloat(),
                           R.Fields()[3]->AsString(), R.Fields()[4]->AsFloat());
      R.Close();
      EXPECT_NEAR(MemoValue(BillNo, "ForPaid"), MemoValue(BillNo, "ForDeposit") + Shares, 0.005) << BillNo.toStdString();
    }
  }

  QString Local, Foreign, Taxed, Paid, Void, FirstNo;
  RecordingReceipts Printer;
  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TfmCashPayment> Screen;
};

TEST_F(Payment, PaysMemosInCashAndByCardEditsAndDeletesPayments) {
  Open();
  // F2 in browse mode: a new payment; the list holds what is owed.
  Key(Qt::Key_F2);
  ASSERT_EQ(Pos->taCMP.State(), dsInsert);
  EXPECT_EQ(Listed(), (QStringList{Local, Foreign, Taxed}));
  ASSERT_TRUE(Screen->ChooseMemo(Local));
  EXPECT_EQ(CmpText("BillCurCode"), "HKD");
  EXPECT_DOUBLE_EQ(Cmp("ForItemTotal"), 95);
  EXPECT_DOUBLE_EQ(Cmp("ForCmBalance"), 95);
  QString Due, Change;
  CashByF2(100, &Due, &Change);
  EXPECT_EQ(Due, "HKD95.00");
  EXPECT_TRUE(Change.endsWith("5.00")) << Change.toStdString();
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  const QString First = CmpText("JnlNo");
  EXPECT_EQ(First, FirstNo);
  EXPECT_EQ(Printer.Printed, QStringList{"P" + First});
  EXPECT_DOUBLE_EQ(MemoValue(Local, "ForPaid"), 95);
  EXPECT_DOUBLE_EQ(MemoValue(Local, "Paid"), 95);
  Screen->ReopenUnpaid();
  EXPECT_EQ(Listed(), (QStringList{Foreign, Taxed}));

  // The taxed memo: only its tax is owed, and it can be collected.
  Add(Taxed);
  EXPECT_DOUBLE_EQ(Cmp("ForCmBalance"), 5);
  CashByF2(6, nullptr, nullptr, true);
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  EXPECT_DOUBLE_EQ(MemoValue(Taxed, "ForPaid"), 100);
  Screen->ReopenUnpaid();
  EXPECT_EQ(Listed(), (QStringList{Foreign}));

  // The foreign memo, paid in local currency by card (Alt+2) after
  // Ctrl+1 chose HKD: its share at the memo's rate.
  Add(Foreign);
  EXPECT_DOUBLE_EQ(Cmp("CMBalance"), 741);
  Key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(CmpText("CurCode"), "HKD");
  ModalScript Card;
  Card.When<TfmCard>([](TfmCard* D) {
    EXPECT_EQ(D->InvAmt, 741);
    D->ACEditPayment->SetValue(78);
    D->EditCardNo->setText(QStringLiteral("4111111111111111"));
    D->EditGoodThu->setText(QStringLiteral("12"));
    D->EditGoodThu2->setText(QStringLiteral("2030"));
    D->ACEditPayment->setFocus();
    ui_test::SendKey(D->ACEditPayment, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  });
  Key(Qt::Key_2, Qt::AltModifier);
  EXPECT_TRUE(Card.Done());
  EXPECT_DOUBLE_EQ(Cmp("PayAmt"), 78);
  Screen->BitBtnSaveClick();
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  EXPECT_DOUBLE_EQ(MemoValue(Foreign, "ForPaid"), 10);
  EXPECT_DOUBLE_EQ(MemoValue(Foreign, "Paid"), 78);

  // Edited from 78 to 156 (the cash tender added), then deleted: the memo
  // follows, and the number goes back.
  Responder.Clear();
  Responder.Answer(mrYes);  // "EditRecord"
  Screen->BitBtnEditClick();
  ASSERT_EQ(Pos->taCMP.State(), dsEdit);
  ModalScript Cash;
  Cash.When<TfmCash>([](TfmCash* D) {
    D->EditPaid->SetValue(78);
    ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  });
  Key(Qt::Key_F7, Qt::AltModifier);  // 10 in cash, the dialog makes it 78
  EXPECT_TRUE(Cash.Done());
  Screen->BitBtnSaveClick();
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  EXPECT_DOUBLE_EQ(MemoValue(Foreign, "ForPaid"), 20);
  const QString Second = CmpText("JnlNo");
  Responder.Clear();
  Responder.Answer(mrYes);  // "DeleteRecord"
  Screen->BitBtnDelClick();
  EXPECT_EQ(Responder.Keys(), QStringList{"DeleteRecord"});
  EXPECT_DOUBLE_EQ(MemoValue(Foreign, "ForPaid"), 0);
  EXPECT_EQ(Second, No(3));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = '" + Second + "'"), 0);
  EXPECT_EQ(Pvno(), Second);
  ExpectMemosAgree();
  ExpectSound();
}

// The screen drives the display and the drawer its till's set-up names,
// nobody handing it devices: it greets on the display, cash taken for a
// memo kicks the drawer, and closing the screen leaves the display closed
// and lets the port go.
TEST_F(Payment, TheDrawerAndDisplayTheSetUpNamesFollowThePayment) {
  qvs_test::TestPty Line;
  F.Profile.SetSection(QStringLiteral("RETAILING"));
  F.Profile.SetEntry(QStringLiteral("COM2"));
  F.Profile.SetText(QString::fromStdString(Line.SlavePath()));
  Exec("UPDATE cmconfig SET POSDisplayMode = '1', POSDisplayPort = '2', CashDrawerMode = '1', CashDrawerPort = '2'");
  Pos->taCMSetup.Refresh();
  ASSERT_EQ(Pos->Devices, nullptr);
  Open();
  Key(Qt::Key_F2);
  ASSERT_TRUE(Screen->ChooseMemo(Local));
  CashByF2(100, nullptr, nullptr, true);
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  const std::string Sent = Line.Read(100000, std::chrono::milliseconds(300));
  EXPECT_NE(Sent.find(std::string("\x1Bp\0", 3)), std::string::npos);
  EXPECT_NE(Sent.find("* WELCOME *"), std::string::npos) << Sent;
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  Screen->close();
  EXPECT_NE(Line.Read(100000, std::chrono::milliseconds(300)).find("* CLOSED *"), std::string::npos);
  EXPECT_EQ(Pos->Devices, nullptr);
  ExpectSound();
}

// Once paid here, a memo can be neither changed nor voided at the till,
// which the cashier opens next; an unpaid one still can.
TEST_F(Payment, TheTillRefusesToChangeAMemoPaidHere) {
  Open();
  Key(Qt::Key_F2);
  ASSERT_TRUE(Screen->ChooseMemo(Local));
  CashByF2(95);
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  Key(Qt::Key_Escape);
  ASSERT_FALSE(Screen->isVisible());
  Screen.reset();

  auto Till = std::make_unique<TfmCM>(*Dm, *Pos);
  ModalScript Shift;
  Responder.Clear();
  Responder.Answer(mrYes);  // "EarlyWorkingDate"
  Shift.When<TfmCMDefault>([&](TfmCMDefault* D) {
    if (Pos->taCMSetup.State() == dsBrowse) Pos->taCMSetup.Edit();
    Pos->taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(EncodeDate(2018, 3, 20));
    D->BitBtnOK->click();
  });
  Till->show();
  ASSERT_TRUE(Shift.Done());
  ASSERT_TRUE(Pos->taCm.Locate("BillNo", Variant(Local.toStdU16String()), {}));
  const QStringList Before = Dump();
  Responder.Clear();
  Till->BitBtnEditClick();
  Till->BitBtnDelClick();
  EXPECT_EQ(Responder.Keys(), (QStringList{"NoEdit", "NoEdit"}));
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  EXPECT_EQ(Dump(), Before);

  ASSERT_TRUE(Pos->taCm.Locate("BillNo", Variant(Taxed.toStdU16String()), {}));
  Responder.Clear();
  Responder.Answer(mrNo);
  Till->BitBtnEditClick();
  EXPECT_EQ(Responder.Keys(), QStringList{"EditRecord"});
  Till->close();
  Till.reset();
  ExpectMemosAgree();
  ExpectSound();
}

TEST_F(Payment, RefusesWhatCannotBePaid) {
  Open();
  struct Case {
    std::function<void()> Do;
    const char* Key;
  };
  const std::vector<Case> Cases{
      {[&] { Screen->BitBtnAddClick(); }, nullptr},
      {[&] { Screen->BitBtnSaveClick(); }, "NoItemPaid"},
      {[&] { Screen->ChooseMemo(Local); }, nullptr},
      {[&] { Screen->BitBtnSaveClick(); }, "NoPayment"},
      {[&] { Tender("CASH", 95.01); }, nullptr},  // typed into the tender grid
      {[&] { Screen->BitBtnSaveClick(); }, "OverPayment"},
      {[&] { Dm->DeleteItems(&Pos->taCmPay); }, nullptr},
      {[&] { Key(Qt::Key_0, Qt::ControlModifier); }, nullptr},  // THB: neither the memo's nor local
      {[&] { Screen->PayCash(10); }, "NotSameCur"},
      {[&] { Screen->PayCreditCard('V'); }, "NotLocalCur"},
  };
  for (const Case& C : Cases) {
    Responder.Clear();
    C.Do();
    EXPECT_EQ(Responder.Keys(), C.Key ? QStringList{QString::fromLatin1(C.Key)} : QStringList{}) << C.Key;
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cmp"), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cmpaid WHERE SqNo = '" + CmpText("SqNo") + "'"), 0);
}

TEST_F(Payment, ATypedNumberAlreadyUsedIsReplacedOrEmptied) {
  Open();
  Add(Local);
  CashByF2(0);
  ASSERT_EQ(CmpText("JnlNo"), No(1));
  Add(Taxed);
  for (TModalResult Answer : {mrNo, mrYes}) {
    SetStr(Pos->taCMP, "JnlNo", No(1));
    Responder.Clear();
    Responder.Answer(Answer);
    Screen->NumberFieldExit();
    ASSERT_EQ(Responder.Keys(), QStringList{"ReplaceNo"});
    EXPECT_EQ(Responder.Messages()[0].Text,
              No(1) + " was used by others, do you want tol replace it by using " + No(2) + " ?");
    EXPECT_EQ(CmpText("JnlNo"), Answer == mrYes ? No(2) : QString());
    // Checked only: the number is registered by the save.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = '" + No(2) + "'"), 0);
  }
  Responder.Clear();
  CashByF2(0);
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(CmpText("JnlNo"), No(2));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = '" + No(2) + "'"), 1);
  EXPECT_EQ(Pvno(), No(2));
  ExpectSound();
}

// A number another till registers between the check and the save: the
// save takes the next free one without asking again, and the counter
// still steps past the number it offered.
TEST_F(Payment, ANumberTakenMeanwhileIsPassedOverAtTheSave) {
  Open();
  Add(Local);
  SetStr(Pos->taCMP, "JnlNo", No(1));
  Screen->NumberFieldExit();
  Exec("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('" + No(1) + "', 'OTHER', 'SP')");
  Responder.Clear();
  CashByF2(0);
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(Responder.Keys(), QStringList{});
  EXPECT_EQ(CmpText("JnlNo"), No(2));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = '" + No(2) + "' AND SqNo = '" + CmpText("SqNo") + "'"), 1);
  ExpectSound();
}

TEST_F(Payment, PeriodLockedEditAndDeleteAndNoPrintingWhenDisabled) {
  Exec("UPDATE cmconfig SET DisablePrinting = TRUE");
  Pos->taCMSetup.Refresh();
  Open();
  Add(Local);
  CashByF2(0);
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse);
  EXPECT_EQ(Printer.Printed, QStringList{});
  Exec("UPDATE Period SET Close = TRUE WHERE Period = '" + CmpText("AcPeriod") + "'");
  for (auto Click : {&TfmCashPayment::BitBtnEditClick, &TfmCashPayment::BitBtnDelClick}) {
    Responder.Clear();
    (Screen.get()->*Click)();
    EXPECT_EQ(Responder.Keys(), QStringList{"PeriodLocked"});
    EXPECT_EQ(Pos->taCMP.State(), dsBrowse);
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM cmp"), 1);
}

TEST_F(Payment, AFailedSaveGivesItsNumberBackAndSavesOnceWhenTriedAgain) {
  Screen.reset();
  OnFaultSeam();
  Open();
  Add(Local);
  SetStr(Pos->taCMP, "CurCode", "HKD");
  Pos->taCmPay.Append();
  Pos->taCmPay.FieldByName("CardType")->SetAsString("CASH");
  Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(40);
  Pos->taCmPay.Post();
  const QStringList Before = Dump();
  bool Saved = false;
  int Failures = 0;
  for (int32_t N = 1; !Saved && N < 1 << 16; N *= 2) {
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    Responder.Clear();
    Screen->BitBtnSaveClick();
    Files.ClearFaults();
    Saved = Pos->taCMP.State() == dsBrowse;
    if (Saved) break;
    ++Failures;
    // As before Save: the memo, the ledger, the counter and the register.
    ASSERT_EQ(Dump().join('\n').toStdString(), Before.join('\n').toStdString()) << N;
    EXPECT_EQ(CmpText("JnlNo"), "");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo LIKE 'PV%'"), 0);
    EXPECT_DOUBLE_EQ(Cmp("ForPayAmt"), 40);
  }
  ASSERT_TRUE(Saved);
  EXPECT_GE(Failures, 2);
  EXPECT_EQ(CmpText("JnlNo"), No(1));
  EXPECT_DOUBLE_EQ(MemoValue(Local, "ForPaid"), 40);
  ExpectMemosAgree();
  ExpectSound();
}

// Letters typed into the payment's rate: one message naming the rate by
// the caption beside it, in the language shown, and the rate kept.
TEST_F(Payment, LettersInTheRateAreRefusedUnderItsCaption) {
  Open();
  Add(Local);
  for (const auto& [Language, Told] :
       {std::pair{langEnglish, QStringLiteral("'4x' is not a valid number for 'Rate'.")},
        std::pair{langTraditional, QStringLiteral("「4x」不是「匯率」的有效數字。")}}) {
    LangDispatcher().SetActiveLanguage(Language);
    Responder.Clear();
    QApplication::setActiveWindow(Screen.get());
    Screen->DBEditCurRate->setFocus();
    Screen->DBEditCurRate->selectAll();
    ui_test::Type(QStringLiteral("4x"));
    Key(Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(Responder.Messages().size(), 1u) << Responder.Keys().join(',').toStdString();
    EXPECT_EQ(Responder.Messages()[0].Text, Told);
    EXPECT_DOUBLE_EQ(Cmp("CurRate"), 1);
    Key(Qt::Key_Escape);
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
}

// A disk found full at save after save: each Save is told once that the
// disk is full, whether it fills at the save's first write or at the
// number's own writes inside it, and uses up no number and changes
// nothing; once there is room the payment takes the number the first
// attempt was offered. Each fault lets the rollback's own writes through:
// a rollback refused too leaves the journal for the next open to recover,
// and the session writes nothing more until then.
TEST_F(Payment, ADiskThatStaysFullUsesUpNoNumber) {
  Screen.reset();
  OnFaultSeam();
  Open();
  Key(Qt::Key_F2);
  ASSERT_TRUE(Screen->ChooseMemo(Local));
  CashByF2(40);
  ASSERT_EQ(Pos->taCMP.State(), dsInsert);
  ASSERT_DOUBLE_EQ(Cmp("ForPayAmt"), 40);
  const QStringList Before = Dump();
  const QString Counter = Pvno();
  const struct {
    int At;
    bool Sticky;
  } Attempts[] = {{1, false}, {1, false}, {2, false}, {3, false}, {2, false}, {1, false}};
  for (const auto& A : Attempts) {
    SCOPED_TRACE(A.At);
    Responder.Clear();
    Files.FailAt(TVODFaultKind::fkWrite, A.At, ENOSPC, A.Sticky);
    Screen->BitBtnSave->click();
    Files.ClearFaults();
    QStringList Told;
    for (const TMessageRequest& M : Responder.Messages()) Told << M.Text;
    ASSERT_EQ(Told.size(), 1) << Told.join("\n---\n").toStdString();
    EXPECT_TRUE(Told[0].startsWith("The disk is full")) << Told[0].toStdString();
    ASSERT_EQ(Pos->taCMP.State(), dsInsert);
    EXPECT_EQ(CmpText("JnlNo"), "");
    EXPECT_DOUBLE_EQ(Cmp("ForPayAmt"), 40);
    EXPECT_EQ(Pvno(), Counter);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo LIKE 'PV%'"), 0);
    EXPECT_EQ(Dump().join('\n').toStdString(), Before.join('\n').toStdString());
  }
  EXPECT_EQ(Printer.Printed, QStringList{});
  Responder.Clear();
  Screen->BitBtnSave->click();
  ASSERT_EQ(Pos->taCMP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(Responder.Keys(), QStringList{});
  EXPECT_EQ(CmpText("JnlNo"), No(1));
  EXPECT_EQ(Pvno(), No(2));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = '" + No(1) + "'"), 1);
  EXPECT_DOUBLE_EQ(MemoValue(Local, "ForPaid"), 40);
  ExpectMemosAgree();
  ExpectSound();
}

// Pictures of the payment screen in the three languages.
TEST_F(Payment, Screenshots) {
  const QString Dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  QDir().mkpath(Dir);
  Open();
  const char* const Letters[] = {"", "en", "tc", "sc"};
  auto Shots = [&](const QString& Name, QWidget* W) {
    for (int Language = 1; Language <= 3; ++Language) {
      LangDispatcher().SetActiveLanguage(Language);
      const bool WasVisible = W->isVisible();
      if (!WasVisible) W->show();
      QApplication::processEvents();
      EXPECT_TRUE(W->grab().save(Dir + "/" + Name + "_" + Letters[Language] + ".png")) << Name.toStdString();
      if (!WasVisible) W->hide();
    }
  };
  Add(Local);
  CashByF2(0);
  Shots(QStringLiteral("payment_browse"), Screen.get());
  Shots(QStringLiteral("payment_lookup"), Screen->wwLookupDialogCMP.get());
  Add(Foreign);
  Pos->taCmPay.Append();
  Pos->taCmPay.FieldByName("CardType")->SetAsString("CASH");
  Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(20);
  Pos->taCmPay.Post();
  Shots(QStringLiteral("payment_editing"), Screen.get());
  Screen->DBLookupComboBillNo->DropDown();
  QWidget* List = QApplication::activePopupWidget();
  if (List != nullptr) Shots(QStringLiteral("payment_memo_list"), List);
  Screen->DBLookupComboBillNo->CloseUp(false);
  LangDispatcher().SetActiveLanguage(1);
}

}  // namespace
