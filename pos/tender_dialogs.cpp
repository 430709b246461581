/*
 * Takes money at the till: cash becomes the CASH row of a memo or memo payment, change is shown to
 * the cashier, and a card number is checked and turned into a tender row. Enter in the cash dialog
 * runs ApplyCashTender, which writes the row and ChangeAmt; the dialog then fills the change
 * dialog, which the caller shows. The card dialog adds no row until its caller runs AppendTender,
 * which reads the edit fields and so must come before ClearCard. The instances are shared through
 * fmCash, fmChange and fmCard, so what one use leaves behind is there at the next.
 */
#include "pos/tender_dialogs.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/ui/caption_buddies.h"
#include "platform/rtl/format_float.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_edit.h"
#include "pos/card_validation.h"
#include "core/books/memo_fields.h"
#include "pos/pos_data_module.h"

using namespace memo_fields;

TfmCash* fmCash = nullptr;
TfmChange* fmChange = nullptr;
TfmCard* fmCard = nullptr;

namespace {

QString AmountText(const QString& CurCode, double Value) {
  return CurCode + QString::fromStdU16String(FormatFloat(MoneyFormat().toStdU16String(), Value));
}

// A missing field and a null one both count as 0, so a document without a balance can still be
// tendered against.
double NumOr0(const TDataSet& D, const char* Name) {
  const TField* Fd = D.FindField(QString::fromLatin1(Name));
  return Fd == nullptr || Fd->IsNull() ? 0.0 : Fd->AsFloat();
}

QLabel* MakeLabel(QWidget* Parent, const char* Name) {
  auto* L = new QLabel(Parent);
  L->setObjectName(QString::fromLatin1(Name));
  return L;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* E = new QLineEdit(Parent);
  E->setObjectName(QString::fromLatin1(Name));
  E->setMaxLength(MaxLength);
  return E;
}

void UseSystemFont(QWidget* W) {
  QFont F = W->font();
  Tdm::SystemFont(F);
  W->setFont(F);
}

// Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter; both confirm here.
bool IsEnter(const QKeyEvent* K) { return K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter; }

}  // namespace

// The row is posted first and the document changed last: if the post is refused, the exception
// leaves before this function sets ChangeAmt.
TCashTender ApplyCashTender(TdmPOS& Pos, QChar Issuer, double Tendered) {
  const bool Payment = Issuer == QLatin1Char('P');
  TDataSet& Doc = Payment ? static_cast<TDataSet&>(Pos.taCMP) : Pos.taCm;
  TDataSet& Rows = Pos.taCmPay;
  // A memo payment in a currency other than the memo's is tendered in
  // local currency.
  const bool InBillCurrency = !Payment || Str(Doc, "CurCode") == Str(Doc, "BillCurCode");
  const double Due = InBillCurrency ? NumOr0(Doc, "ForBalance") : NumOr0(Doc, "Balance");
  TCashTender Result;
  Result.Tendered = Tendered;
  Result.CurCode = Str(Doc, "CurCode");
  Result.CurRate = Num(Doc, "CurRate");
  if (Tendered != 0) {
    bool Found = false;
    {
      // The break leaves the cursor on the CASH row, which Edit below then changes. The controls
      // are frozen so that the tender grid does not follow the walk.
      TControlsDisabler Frozen(Rows);
      for (Rows.First(); !Rows.Eof(); Rows.Next())
        if (Str(Rows, "CardType") == QLatin1String("CASH")) {
          Found = true;
          break;
        }
    }
    double Already = 0;
    if (Found) {
      Rows.Edit();
      Already = InBillCurrency ? Num(Rows, "ForPaidAmt") : Num(Rows, "PaidAmt");
    } else {
      Rows.Append();
      SetStr(Rows, "CardType", QStringLiteral("CASH"));
    }
    // The document's balance already has an earlier cash row taken off, so that row is added back
    // before the new tender replaces it. On a memo of 90.00 with 50.00 in cash the balance is
    // 40.00 and CashDue is 90.00; a tender of 100 leaves 90.00 in the row and 10.00 as change.
    const double CashDue = Due + Already;
    // The row takes no more than is due: against 85.30, a tender of 50 is stored as 50.00 and one
    // of 100 as 85.30.
    SetNum(Rows, "ForPaidAmt", Tendered <= CashDue ? RoundTo(2, Tendered) : CashDue);
    // The local amount follows from the foreign one just stored: 85.30 at a rate of 7.8 gives
    // 665.34.
    SetNum(Rows, "PaidAmt", RoundMoney(Num(Rows, "ForPaidAmt") * Result.CurRate));
    if (Editing(Rows)) Rows.Post();
    Result.Change = RoundMoney(Tendered - CashDue);
  }
  if (!Editing(Doc)) Doc.Edit();
  // A part payment makes Change negative, and a tender a fraction of a cent over leaves nothing to
  // hand back; both count as no change.
  if (Result.Change <= 0.005) {
    Result.Change = 0;
    SetNum(Doc, "ChangeAmt", 0);
  } else {
    SetNum(Doc, "ChangeAmt", Result.Change);
  }
  return Result;
}

// ---- Change

TfmChange::TfmChange(QWidget* parent)
    : TForm(parent, QStringLiteral(":/pos/tender_dialogs.lang"), QStringLiteral("fmChange")) {
  // CustomizeWindowHint with just the title hint leaves the window without a close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  UseSystemFont(this);
  lbCash = MakeLabel(this, "lbCash");
  lbChange = MakeLabel(this, "lbChange");
  LabelCashAmt = MakeLabel(this, "LabelCashAmt");
  LabelChangeAmt = MakeLabel(this, "LabelChangeAmt");
  LabelLocalChangeAmt = MakeLabel(this, "LabelLocalChangeAmt");
  for (QLabel* L : {LabelCashAmt, LabelChangeAmt, LabelLocalChangeAmt}) {
    L->setText(QStringLiteral("$0.00"));
    L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  QFont Big = LabelChangeAmt->font();
  Big.setPointSize(Big.pointSize() * 2);
  Big.setBold(true);
  LabelChangeAmt->setFont(Big);
  LabelChangeAmt->setStyleSheet(QStringLiteral("color: red"));
  auto* Rule = new QFrame(this);
  Rule->setFrameShape(QFrame::HLine);
  auto* Grid = new QGridLayout(this);
  Grid->addWidget(lbCash, 0, 0);
  Grid->addWidget(LabelCashAmt, 0, 1);
  Grid->addWidget(lbChange, 1, 0);
  Grid->addWidget(LabelChangeAmt, 1, 1);
  Grid->addWidget(Rule, 2, 0, 1, 2);
  Grid->addWidget(LabelLocalChangeAmt, 3, 1);
  TranslateControls();
}

void TfmChange::FormShow() {
  // The instance is shared, so the permission to close left by the last use is withdrawn at each
  // showing.
  closeAllowed_ = false;
  if (dmPOS != nullptr) dmPOS->ShowDisplay('C');
}

bool TfmChange::FormKeyDown(QKeyEvent* Key) {
  // Enter is the only way out: the cashier confirms the change was given.
  if (IsEnter(Key)) {
    // The flag goes up before done(), so that FormCloseQuery agrees if the closing asks it.
    closeAllowed_ = true;
    done(mrOk);
    return true;
  }
  // Escape is reported as handled, which keeps it from closing the dialog; other keys take their
  // normal course.
  return Key->key() == Qt::Key_Escape;
}

// ---- Cash

TfmCash::TfmCash(QWidget* parent)
    : TForm(parent, QStringLiteral(":/pos/tender_dialogs.lang"), QStringLiteral("fmCash")) {
  UseSystemFont(this);
  lbTotal = MakeLabel(this, "lbTotal");
  lbPaid = MakeLabel(this, "lbPaid");
  LabelTotalAmt = MakeLabel(this, "LabelTotalAmt");
  EditPaid = new TDBCalcEdit(this, QStringLiteral("EditPaid"));
  EditPaid->setMaxLength(20);
  EditPaid->SetDisplayFormat(MoneyFormat());
  EditPaid->SetValue(0);
  DBEditTotalAmount = new TDBEdit(this, QStringLiteral("DBEditTotalAmount"));
  DBEditTotalAmount->setVisible(false);
  DBEditTotalAmount->SetReadOnly(true);
  auto* Grid = new QGridLayout(this);
  Grid->addWidget(lbTotal, 0, 0);
  Grid->addWidget(LabelTotalAmt, 0, 1);
  Grid->addWidget(lbPaid, 1, 0);
  Grid->addWidget(EditPaid, 1, 1);
  NameControlsByCaptions(*Grid);
  TranslateControls();
}

void TfmCash::FormShow() {
  EditPaid->setFocus();
  EditPaid->selectAll();
}

bool TfmCash::FormKeyDown(QKeyEvent* Key) {
  if (Key->modifiers() == Qt::AltModifier) {
    // These notes are not the till's kAltFunctionNotes: Alt+F7 is 20 here and 10 on the till
    // screen.
    static const struct {
      int Key;
      double Amount;
    } Notes[] = {{Qt::Key_F6, 10},   {Qt::Key_F7, 20},   {Qt::Key_F8, 50},
                 {Qt::Key_F9, 100},  {Qt::Key_F10, 500}, {Qt::Key_F11, 1000}};
    for (const auto& N : Notes)
      if (Key->key() == N.Key) {
        EditPaid->SetValue(N.Amount);
        // The amount is left selected, so a figure typed next replaces it.
        EditPaid->selectAll();
        return true;
      }
    return false;
  }
  if (Key->key() == Qt::Key_Escape) {
    done(mrCancel);
    return true;
  }
  if (!IsEnter(Key) || dmPOS == nullptr) return false;
  // A refusal of the tender rules propagates from here: the dialog stays
  // open on the amount.
  const TCashTender T = ApplyCashTender(*dmPOS, Issuer, EditPaid->Value());
  // The change dialog is filled here but not shown. PayCash shows it afterwards when ChangeAmt is
  // not 0.
  if (T.Change > 0 && fmChange != nullptr) {
    fmChange->LabelCashAmt->setText(AmountText(T.CurCode, T.Tendered));
    fmChange->LabelChangeAmt->setText(AmountText(T.CurCode, T.Change));
    // At a rate other than 1 the change is also given in the company's currency: 14.70 at 7.8
    // shows as 114.66.
    const bool Local = T.CurRate != 1;
    fmChange->LabelLocalChangeAmt->setVisible(Local);
    if (Local) {
      QString Company;
      if (dm != nullptr && dm->taCompany.Active() && !dm->taCompany.IsEmpty())
        Company = Str(dm->taCompany, "CURCODE");
      fmChange->LabelLocalChangeAmt->setText(AmountText(Company, T.Change * T.CurRate));
    }
  }
  EditPaid->SetValue(0);
  done(mrOk);
  return true;
}

// ---- Card

TfmCard::TfmCard(QWidget* parent)
    : TForm(parent, QStringLiteral(":/pos/tender_dialogs.lang"), QStringLiteral("fmCard")) {
  UseSystemFont(this);
  LabelPayTaye = MakeLabel(this, "LabelPayTaye");
  QFont Bold = LabelPayTaye->font();
  Bold.setBold(true);
  LabelPayTaye->setFont(Bold);
  lbInvAmt = MakeLabel(this, "lbInvAmt");
  lbCardNo = MakeLabel(this, "lbCardNo");
  lbGoodThu = MakeLabel(this, "lbGoodThu");
  lbOwner = MakeLabel(this, "lbOwner");
  lbCardType = MakeLabel(this, "lbCardType");
  lbPayment = MakeLabel(this, "lbPayment");
  DBEditTotalAmount = new TDBEdit(this, QStringLiteral("DBEditTotalAmount"));
  DBEditTotalAmount->SetReadOnly(true);
  DBEditTotalAmount->setFocusPolicy(Qt::NoFocus);
  // A track swiped into the field is up to a few hundred characters long.
  EditCardNo = MakeEdit(this, "EditCardNo", 300);
  EditCardNo->setEchoMode(QLineEdit::Password);
  EditGoodThu = MakeEdit(this, "EditGoodThu", 4);
  EditGoodThu2 = MakeEdit(this, "EditGoodThu2", 4);
  EditOwner = MakeEdit(this, "EditOwner", 60);
  EditOwner->setReadOnly(true);
  EditCardType = MakeEdit(this, "EditCardType", 40);
  ACEditPayment = new TDBCalcEdit(this, QStringLiteral("ACEditPayment"));
  ACEditPayment->setMaxLength(20);
  ACEditPayment->SetDisplayFormat(MoneyFormat());
  auto* Grid = new QGridLayout;
  Grid->addWidget(lbInvAmt, 0, 0);
  Grid->addWidget(DBEditTotalAmount, 0, 1, 1, 2);
  Grid->addWidget(lbCardNo, 1, 0);
  Grid->addWidget(EditCardNo, 1, 1, 1, 2);
  Grid->addWidget(lbGoodThu, 2, 0);
  Grid->addWidget(EditGoodThu, 2, 1);
  Grid->addWidget(EditGoodThu2, 2, 2);
  Grid->addWidget(lbOwner, 3, 0);
  Grid->addWidget(EditOwner, 3, 1, 1, 2);
  Grid->addWidget(lbCardType, 4, 0);
  Grid->addWidget(EditCardType, 4, 1, 1, 2);
  Grid->addWidget(lbPayment, 5, 0);
  Grid->addWidget(ACEditPayment, 5, 1, 1, 2);
  NameControlsByCaptions(*Grid);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(LabelPayTaye);
  Layout->addLayout(Grid);
  TranslateControls();
}

void TfmCard::ClearCard() {
  // The card type, the payment and InvAmt are left as they are. PayCreditCard sets the amounts
  // before this call and the type after it.
  CardNo.clear();
  GoodThrMM.clear();
  GoodThrYY.clear();
  for (QLineEdit* E : {EditCardNo, EditGoodThu, EditGoodThu2, EditOwner}) E->clear();
}

void TfmCard::FormShow() { EditCardNo->setFocus(); }

bool TfmCard::FormKeyDown(QKeyEvent* Key) {
  if (Key->key() == Qt::Key_Escape) {
    done(mrCancel);
    return true;
  }
  if (!IsEnter(Key)) return false;
  // Enter acts by where the cursor stands: the number is checked, the expiry fields lead on to the
  // payment, and the payment confirms the dialog. An empty number goes to the payment without a
  // check.
  QWidget* At = focusWidget();
  if (At == EditCardNo) {
    if (EditCardNo->text().isEmpty())
      ACEditPayment->setFocus();
    else
      CheckNumber();
    return true;
  }
  if (At == EditGoodThu || At == EditGoodThu2 || At == EditCardType || At == EditOwner) {
    if (!EditGoodThu->text().isEmpty()) ACEditPayment->setFocus();
    return true;
  }
  if (At == ACEditPayment) {
    ACEditPayment->WriteChange();
    // Only the upper side is tested, so a part payment passes. The 1e-9 absorbs binary rounding,
    // since 40.005 - 40 can come out just above 0.005: against 40, a payment of 40.005 is accepted
    // and 40.006 is not.
    if (ACEditPayment->Value() - InvAmt <= 0.005 + 1e-9) {
      done(mrOk);
    } else {
      siLangRT1.MessageDlg(QStringLiteral("OverPay"), mtWarning, {mbOK});
      ACEditPayment->setFocus();
    }
    return true;
  }
  return false;
}

void TfmCard::CheckNumber() {
  // The stored expiry and the owner of an earlier card go first, so a refused number cannot keep
  // them.
  GoodThrMM.clear();
  GoodThrYY.clear();
  EditOwner->clear();
  const CardCheck C = CheckCardNumber(EditCardNo->text(), EditCardType->text().trimmed(), Today());
  CardNo = C.CardNo;
  GoodThrMM = C.GoodThrMM;
  GoodThrYY = C.GoodThrYY;
  if (C.Result == CardCheckResult::InvalidNumber || C.Result == CardCheckResult::InvalidType) {
    siLangRT1.MessageDlg(C.MessageKey, mtInformation, {mbOK});
    EditCardNo->setFocus();
    EditCardNo->selectAll();
    return;
  }
  // The number can decide the type. One that belongs to another brand than the button pressed
  // replaces the caption and dmPOS->CardType, which is the code AppendTender writes.
  if (!C.CardTypeName.isEmpty()) {
    EditCardType->setText(C.CardTypeName);
    if (dmPOS != nullptr) dmPOS->CardType = C.CardTypeCode;
  }
  // The raw track goes from the field as soon as it is read.
  EditCardNo->setText(C.CardNo);
  EditGoodThu->setText(C.GoodThrMM);
  EditGoodThu2->setText(C.GoodThrYY);
  EditOwner->setText(C.Owner);
  // An expired card still fills the fields, so the cashier can correct the month and go on with
  // Enter.
  if (C.Result == CardCheckResult::Expired) {
    siLangRT1.MessageDlg(C.MessageKey, mtInformation, {mbOK});
    EditGoodThu->setFocus();
    return;
  }
  ACEditPayment->setFocus();
}

// ---- The shared instances

TTenderDialogs::TTenderDialogs()
    : FCash(std::make_unique<TfmCash>()), FChange(std::make_unique<TfmChange>()), FCard(std::make_unique<TfmCard>()) {
  fmCash = FCash.get();
  fmChange = FChange.get();
  fmCard = FCard.get();
}

TTenderDialogs::~TTenderDialogs() {
  // A global is cleared only if it still names this object's dialog. The body runs before the
  // members are destroyed, so the globals let go while the dialogs still exist.
  if (fmCash == FCash.get()) fmCash = nullptr;
  if (fmChange == FChange.get()) fmChange = nullptr;
  if (fmCard == FCard.get()) fmCard = nullptr;
}

void TfmCard::AppendTender(TdmPOS& Pos, const QString& CurCode, double CurRate, double Payment) {
  // Pos.CardType must hold the tender's code by now, and the fields must still show the card.
  TDataSet& Rows = Pos.taCmPay;
  Rows.Append();
  // Only the masked number leaves the card dialog.
  SetStr(Rows, "CardNo", MaskCardNumber(EditCardNo->text()));
  SetStr(Rows, "GoodThruM", EditGoodThu->text());
  SetStr(Rows, "GoodThruY", EditGoodThu2->text());
  SetStr(Rows, "Holder", EditOwner->text().left(20));
  SetStr(Rows, "CardType", Pos.CardType);
  SetStr(Rows, "CurCode", CurCode);
  SetNum(Rows, "CurRate", CurRate);
  SetNum(Rows, "PaidAmt", RoundMoney(Payment));
  // The local amount is the one charged and the foreign one follows from it, the reverse of the
  // cash row: 665.34 at 7.8 gives 85.30. A rate of 0 gives 0 instead of a division by zero.
  SetNum(Rows, "ForPaidAmt", RoundMoney(CurRate != 0 ? RoundMoney(Payment) / CurRate : 0));
  Rows.Post();
}
