/*
 * Runs the three dialogs against a test company: a test opens a dialog modally, sends it keys from
 * inside its event loop, and then checks the rows, labels and focus left behind. SetUp adds the
 * items to sell and makes the dialogs; TearDown removes the dialogs before the company they work
 * on. The cash cases cover change, a foreign rate, a replaced cash row, rounding and a part
 * payment. The card cases cover accepted, refused and expired numbers and the overpayment limit.
 */
#include "pos/tender_dialogs.h"

#include <QApplication>
#include <QTimer>

#include "platform/ui/db_calc_edit.h"
#include "platform/ui/ui_test_support.h"
#include "pos/memo_test_support.h"

namespace {

using memo_test::MemoCompany;

class TenderDialogs : public MemoCompany {
 protected:
  void SetUp() override {
    MemoCompany::SetUp();
    // A fatal failure in the base ends just that function, so it has to be looked for before the
    // tables are used.
    if (HasFatalFailure()) return;
    // The sofa's 665.34 at a rate of 7.8 comes to 85.30, the same figure as the lamp's local
    // price.
    Exec("INSERT INTO Stock (StockCode, STOCKTYPE, EName, ESMALLUNIT, RUNITPRICE, OPENINGQTY, OnHandQty) VALUES "
         "('T85', 'P', 'Lamp', 'PCS', 85.3, 10, 10), ('T90', 'P', 'Desk', 'PCS', 90, 10, 10), "
         "('T665', 'P', 'Sofa', 'PCS', 665.34, 10, 10)");
    Dialogs = std::make_unique<TTenderDialogs>();
    fmCash->Issuer = QLatin1Char('S');
  }
  void TearDown() override {
    // The dialogs go first, while the data they work on still exists.
    Dialogs.reset();
    MemoCompany::TearDown();
  }
  // Shows a dialog modally and runs Act once it is up; Act must close it.
  static int RunModal(QDialog* Dialog, const std::function<void()>& Act) {
    // The timer fires once exec() runs its event loop, so Act finds the dialog open. An Act that
    // left it open would hang the test.
    QTimer::singleShot(0, Dialog, [Act] { Act(); });
    return Dialog->exec();
  }
  static void Enter(QWidget* W) { ui_test::SendKey(W, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }
  // A new memo of one item at the given rate.
  void MemoOf(const QString& Code, double Rate) {
    NewMemo();
    // The currency is set before the scan, so the line is priced at this rate from the start.
    if (Rate != 1) {
      Pos->taCm.FieldByName("CurCode")->SetAsString(QStringLiteral("USD"));
      Pos->taCm.FieldByName("CurRate")->SetAsFloat(Rate);
    }
    Scan(Code, 1);
  }
  double CashRow(const char* Field) {
    for (Pos->taCmPay.First(); !Pos->taCmPay.Eof(); Pos->taCmPay.Next())
      if (Pos->taCmPay.FieldByName("CardType")->AsString() == "CASH")
        return Pos->taCmPay.FieldByName(QString::fromLatin1(Field))->AsFloat();
    // -1 tells a missing CASH row from one that holds 0.
    return -1;
  }
  std::unique_ptr<TTenderDialogs> Dialogs;
};

TEST_F(TenderDialogs, CashWritesTheCashRowAndTheChange) {
  // In the second case 665.34 / 7.8 = 85.30 is due, 100 leaves 14.70, and 14.70 * 7.8 = 114.66 is
  // the local change. A tender of 85.304 is less than half a cent over, so no change is given.
  const struct {
    const char* Item;
    double Rate, CashBefore, Tendered;
    double ForPaid, Paid, Change;
    const char* CashText;
    const char* ChangeText;
    const char* LocalText;  // null: the local line is hidden
  } Cases[] = {
      {"T85", 1, 0, 100, 85.30, 85.30, 14.70, "100.00", "14.70", nullptr},
      {"T665", 7.8, 0, 100, 85.30, 665.34, 14.70, "100.00", "14.70", "HKD114.66"},
      // A second cash tender replaces what the cash row held.
      {"T90", 1, 50, 100, 90.00, 90.00, 10.00, "100.00", "10.00", nullptr},
      {"T85", 1, 0, 85.304, 85.30, 85.30, 0, nullptr, nullptr, nullptr},
      {"T85", 1, 0, 50, 50.00, 50.00, 0, nullptr, nullptr, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(QString("%1 tendered %2").arg(C.Item).arg(C.Tendered).toStdString());
    MemoOf(QString::fromLatin1(C.Item), C.Rate);
    if (C.CashBefore != 0) Tender(QStringLiteral("CASH"), C.CashBefore);
    // A known text goes in first, so a case without change can show that the change dialog was not
    // filled.
    fmChange->LabelCashAmt->setText(QStringLiteral("$0.00"));
    fmCash->EditPaid->SetValue(C.Tendered);
    const int Result = RunModal(fmCash, [&] { Enter(fmCash->EditPaid); });
    EXPECT_EQ(Result, mrOk);
    EXPECT_DOUBLE_EQ(CashRow("ForPaidAmt"), C.ForPaid);
    EXPECT_DOUBLE_EQ(CashRow("PaidAmt"), C.Paid);
    EXPECT_DOUBLE_EQ(Cm("ChangeAmt"), C.Change);
    EXPECT_EQ(fmCash->EditPaid->Value(), 0);
    const QString Cur = CmText("CurCode");
    if (C.CashText) {
      EXPECT_EQ(fmChange->LabelCashAmt->text(), Cur + C.CashText);
      EXPECT_EQ(fmChange->LabelChangeAmt->text(), Cur + C.ChangeText);
      // isHidden() is asked rather than isVisible(), because the change dialog itself is not on
      // screen here and its labels would count as not visible either way.
      EXPECT_EQ(!fmChange->LabelLocalChangeAmt->isHidden(), C.LocalText != nullptr);
      if (C.LocalText) {
        EXPECT_EQ(fmChange->LabelLocalChangeAmt->text(), C.LocalText);
      }
    } else {
      EXPECT_EQ(fmChange->LabelCashAmt->text(), "$0.00");
    }
    // Abandons the memo unsaved, its line first, so that the next case starts with a new one.
    Pos->taCMItem.Cancel();
    Pos->taCm.Cancel();
  }
}

TEST_F(TenderDialogs, CashNoteKeysAndEscapeWriteNothing) {
  MemoOf(QStringLiteral("T85"), 1);
  const int Result = RunModal(fmCash, [&] {
    ui_test::SendKey(fmCash->EditPaid, Qt::Key_F9, Qt::AltModifier);
    EXPECT_EQ(fmCash->EditPaid->Value(), 100);
    ui_test::SendKey(fmCash->EditPaid, Qt::Key_F11, Qt::AltModifier);
    EXPECT_EQ(fmCash->EditPaid->Value(), 1000);
    ui_test::SendKey(fmCash->EditPaid, Qt::Key_Escape);
  });
  EXPECT_EQ(Result, mrCancel);
  // The note keys fill the field and write nothing until Enter, so Escape leaves no CASH row.
  EXPECT_EQ(CashRow("ForPaidAmt"), -1);
}

TEST_F(TenderDialogs, ChangeClosesOnlyOnEnter) {
  // Escape exercises the refusal in FormKeyDown and close() the one in FormCloseQuery.
  const int Result = RunModal(fmChange, [&] {
    ui_test::SendKey(fmChange, Qt::Key_Escape);
    EXPECT_TRUE(fmChange->isVisible());
    fmChange->close();
    EXPECT_TRUE(fmChange->isVisible());
    Enter(fmChange);
  });
  EXPECT_EQ(Result, mrOk);
}

TEST_F(TenderDialogs, CardChecksTheNumberAndThePayment) {
  // Track 2 of a card that ran out in December 2025.
  const QString Expired = QStringLiteral(";4111111111111111=25121010000000000?");
  // Code is what Pos->CardType holds afterwards. It starts as V, so V at the end means the check
  // set no type. The fourth number is entered as one tender and comes out as another.
  const struct {
    const char* Input;
    const char* TenderCaption;
    const char* Message;  // null: accepted, the cursor on the payment
    const char* CardTypeField;
    const char* Code;
  } Cases[] = {
      {"4111111111111111", "VISA CARD", nullptr, "VISA CARD", "VISA"},
      {"4111111111111112", "VISA CARD", "InvaildCardNo", "VISA CARD", "V"},
      {"0000000000000", "MASTER CARD", "InvaildCardType", "MASTER CARD", "V"},
      {"38900000000007", "DINERS CLUB", nullptr, "CARTE BLANCHE", "CAETE BLANCHE"},
      {"12345", "OCTOPUS", nullptr, "OCTOPUS", "V"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Input);
    Responder.Clear();
    Pos->CardType = QStringLiteral("V");
    fmCard->ClearCard();
    fmCard->EditCardType->setText(QString::fromLatin1(C.TenderCaption));
    QWidget* FocusAfter = nullptr;
    RunModal(fmCard, [&] {
      fmCard->EditCardNo->setText(QString::fromLatin1(C.Input));
      fmCard->EditCardNo->setFocus();
      Enter(fmCard->EditCardNo);
      // The focus is read while the dialog is still open, since closing it may move the focus.
      FocusAfter = fmCard->focusWidget();
      fmCard->reject();
    });
    EXPECT_EQ(Responder.Keys(), C.Message ? QStringList{C.Message} : QStringList{});
    EXPECT_EQ(FocusAfter, C.Message ? fmCard->EditCardNo : static_cast<QWidget*>(fmCard->ACEditPayment));
    EXPECT_EQ(fmCard->EditCardType->text(), C.CardTypeField);
    EXPECT_EQ(Pos->CardType, C.Code);
  }
  // A swiped track: number and expiry into their fields, the month field
  // to correct when it ran out.
  Responder.Clear();
  fmCard->ClearCard();
  fmCard->EditCardType->setText(QStringLiteral("VISA CARD"));
  QWidget* FocusAfter = nullptr;
  RunModal(fmCard, [&] {
    fmCard->EditCardNo->setText(Expired);
    fmCard->EditCardNo->setFocus();
    Enter(fmCard->EditCardNo);
    FocusAfter = fmCard->focusWidget();
    fmCard->reject();
  });
  // The check runs against today's date, so this holds once December 2025 has passed. The track
  // gives the year first, 2512, and the fields show 12 and 25.
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildCardDate"});
  EXPECT_EQ(FocusAfter, fmCard->EditGoodThu);
  EXPECT_EQ(fmCard->EditCardNo->text(), "4111111111111111");
  EXPECT_EQ(fmCard->EditGoodThu->text(), "12");
  EXPECT_EQ(fmCard->EditGoodThu2->text(), "25");
  EXPECT_EQ(fmCard->EditCardNo->echoMode(), QLineEdit::Password);

  // The payment may exceed the amount due by half a cent, not more.
  for (const auto& [Over, Accepted] : {std::pair{0.005, true}, std::pair{0.006, false}}) {
    Responder.Clear();
    fmCard->InvAmt = 40;
    // Clears the amount of the pass before; the typed text then replaces the selection and is what
    // Enter takes.
    fmCard->ACEditPayment->SetValue(0);
    const int Result = RunModal(fmCard, [&] {
      fmCard->ACEditPayment->setFocus();
      fmCard->ACEditPayment->selectAll();
      ui_test::Type(QString::number(40 + Over, 'f', 3));
      Enter(fmCard->ACEditPayment);
      // An accepted payment has closed the dialog by now; a refused one still needs Escape to end
      // exec().
      if (fmCard->isVisible()) ui_test::SendKey(fmCard->ACEditPayment, Qt::Key_Escape);
    });
    EXPECT_EQ(Result, Accepted ? mrOk : mrCancel) << Over;
    EXPECT_EQ(Responder.Keys(), Accepted ? QStringList{} : QStringList{"OverPay"}) << Over;
  }
}

}  // namespace
