#include "accounting/journal_numbering.h"

#include <QWidget>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/books/free_numbers.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/dataset.h"
#include "platform/data/error_handlers_aside.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/guard.h"

TJnlNumbering::TJnlNumbering(Tdm& Dm, TJnlNumberRule Rule) : FNumDm(Dm), FRule(std::move(Rule)) {}

void TJnlNumbering::BindNumbering(TDataSet& Header, QWidget* NumberEdit) {
  FNumHeader = &Header;
  FNumberEdit = NumberEdit;
}

QString TJnlNumbering::Number() const { return FNumHeader->FieldByName(FRule.NumberField)->AsString(); }

void TJnlNumbering::SetNumber(const QString& No) { FNumHeader->FieldByName(FRule.NumberField)->SetAsString(No); }

bool TJnlNumbering::HeaderEditing() const {
  return FNumHeader->State() == dsEdit || FNumHeader->State() == dsInsert;
}

void TJnlNumbering::CheckInvoiceNo() {
  const QString Typed = Number();
  TempNo = Typed;
  if (FRule.TakeAtSave) {
    TempNo = FreeRegisteredNumber(FNumDm, Typed);
    if (TempNo != Typed) {
      if (FNumDm.Texts().MessageDlg(QStringLiteral("ReplaceNo"), mtWarning, {mbYes, mbNo}, {Typed, TempNo}) != mrYes) {
        TempNo.clear();
        SetNumber(QString());
        if (FNumberEdit != nullptr) FNumberEdit->setFocus();
        Abort();
      }
      SetNumber(TempNo);
    }
    TempNo.clear();
    return;
  }
  if (!OldJnlNo.isEmpty() && OldJnlNo != TempNo) FNumDm.DeleteBillNo(OldJnlNo);
  TempNo = FNumDm.CheckBillNo(TempNo, FNumHeader->FieldByName(FRule.SqNoField)->AsString(), FRule.NumberType);
  if (TempNo != Typed) {
    if (FNumDm.Texts().MessageDlg(QStringLiteral("ReplaceNo"), mtWarning, {mbYes, mbNo}, {Typed, TempNo}) != mrYes) {
      FNumDm.DeleteBillNo(TempNo);
      TempNo.clear();
      SetNumber(QString());
      if (FNumberEdit != nullptr) FNumberEdit->setFocus();
      Abort();
    }
    SetNumber(TempNo);
  }
  TempNo.clear();
}

void TJnlNumbering::NumberFieldEnter() {
  if (HeaderEditing()) OldJnlNo = Number();
}

void TJnlNumbering::NumberFieldExit() {
  if (!HeaderEditing()) return;
  const QString No = Number();
  if (!No.isEmpty() && No != OldJnlNo) {
    CheckInvoiceNo();
    OldJnlNo = Number();
  }
}

void TJnlNumbering::IncUpdateSystemNo() { StepCounterPast(Number()); }

void TJnlNumbering::StepCounterPast(const QString& JnlNo) {
  TVODTable& Numbers = FNumDm.taSystemNo;
  Numbers.Refresh();
  Numbers.First();
  // Held before it is read, so another program's step is seen.
  Numbers.Edit();
  TField* Counter = Numbers.FieldByName(FRule.Counter);
  FStepped = false;
  if (FRule.StepOnlyFromCounter) {
    // An empty counter stands for the first number, which Save has just
    // handed out: left empty, every later document would be offered the
    // same taken number again.
    const QString Holds = Counter->AsString().isEmpty() ? FRule.FirstNumber : Counter->AsString();
    if (Holds != JnlNo) {
      Numbers.Cancel();
      return;
    }
  }
  const QString Next = StepDocumentNo(JnlNo, 20, u'+');
  if (Counter->AsString() == Next) {
    Numbers.Cancel();
    return;
  }
  Counter->SetAsString(Next);
  // A post that fails may still have written the step: the give-back
  // checks the counter it finds.
  FStepped = true;
  Numbers.Post();
}

void TJnlNumbering::RestoreSystemNo(const QString& JnlNo) {
  if (JnlNo.isEmpty() && FirstNo.isEmpty()) return;
  TVODTable& Numbers = FNumDm.taSystemNo;
  Numbers.Refresh();
  Numbers.First();
  Numbers.Edit();
  TField* Counter = Numbers.FieldByName(FRule.Counter);
  QString Back;
  if (!JnlNo.isEmpty() && Counter->AsString() == StepDocumentNo(JnlNo, 20, u'+')) {
    Back = JnlNo;
  } else if (!FirstNo.isEmpty()) {
    // The first number this document was offered, when nobody holds it:
    // the counter always holds the next number to hand out.
    FNumDm.taUNo.Refresh();
    FNumDm.taUNo.SetIndexFieldNames(QStringLiteral("UNo"));
    if (!FNumDm.taUNo.FindKey({Variant(FirstNo.toStdU16String())})) Back = FirstNo;
  }
  if (Back.isEmpty()) {
    Numbers.Cancel();
    return;
  }
  Counter->SetAsString(Back);
  Numbers.Post();
}

QString TJnlNumbering::TakeCounterNumber() {
  TVODTable& Numbers = FNumDm.taSystemNo;
  Numbers.Refresh();
  Numbers.First();
  TempNo = Numbers.FieldByName(FRule.Counter)->AsString();
  if (TempNo.isEmpty()) TempNo = FRule.FirstNumber;
  SetNumber(TempNo);
  FirstNo = TempNo;
  if (FRule.TakeAtSave) {
    CheckInvoiceNo();
    return QString();
  }
  IncUpdateSystemNo();
  CheckInvoiceNo();
  return Number();
}

void TJnlNumbering::TakeNumberAtSave() {
  const QString No = Number();
  if (No.isEmpty()) return;
  QString Got;
  // A registration another program made between the look-up and the
  // insert refuses the insert; the look-up is made again past it.
  for (int Try = 0;; ++Try) {
    try {
      Got = FNumDm.CheckBillNo(No, FNumHeader->FieldByName(FRule.SqNoField)->AsString(), FRule.NumberType);
      break;
    } catch (const EAbort&) {
      if (Try == 2) throw;
    }
  }
  if (Got != No) SetNumber(Got);
  // Past the number the counter offered, as when it was stepped before
  // the question.
  if (!FirstNo.isEmpty()) StepCounterPast(FirstNo);
  // Whatever the step did goes with the transaction.
  FStepped = false;
}

void TJnlNumbering::GiveBackAfterFailedSave(const QString& Typed, const QString& Registered) noexcept {
  if (FRule.TakeAtSave) {
    // The transaction took the registration and the step back with it.
    if (HeaderEditing()) Guarded([&] { SetNumber(Typed); });
    FirstNo.clear();
    FStepped = false;
    TempNo.clear();
    return;
  }
  if (!FirstNo.isEmpty()) {
    QString Taken;
    Guarded([&] { Taken = Number(); });
    if (FStepped) Guarded([&] { RestoreSystemNo(Taken.isEmpty() ? FirstNo : Taken); });
    if (!Registered.isEmpty()) Guarded([&] { FNumDm.DeleteBillNo(Registered); });
    if (HeaderEditing()) Guarded([&] { SetNumber(Typed); });
    FirstNo.clear();
  }
  FStepped = false;
  TempNo.clear();
}

TJnlNumbering::TSaveNumber TJnlNumbering::NumberForSave() {
  TVODTable& Numbers = FNumDm.taSystemNo;
  Numbers.Refresh();
  Numbers.First();
  TSaveNumber N;
  N.Counter = Numbers.FieldByName(FRule.Counter)->AsString();
  if (N.Counter.isEmpty()) N.Counter = FRule.FirstNumber;
  TVODTable& Used = FNumDm.taUNo;
  if (!Used.Active()) Used.Open();
  Used.SetIndexFieldNames(QStringLiteral("UNo"));
  Used.Refresh();
  N.Free = N.Counter;
  while (Used.FindKey({Variant(N.Free.toStdU16String())})) N.Free = StepDocumentNo(N.Free, 20, u'+');
  if (N.Free != N.Counter &&
      FNumDm.Texts().MessageDlg(QStringLiteral("ReplaceNo"), mtWarning, {mbYes, mbNo}, {N.Counter, N.Free}) !=
          mrYes) {
    SetNumber(QString());
    if (FNumberEdit != nullptr) FNumberEdit->setFocus();
    Abort();
  }
  return N;
}

void TJnlNumbering::TakeNumberForSave(const TSaveNumber& N) {
  TErrorHandlersAside Aside({&FNumDm.taSystemNo, &FNumDm.taUNo});
  // The counter steps from the number it offered, as when the user is
  // asked at the number field; the register takes the free number.
  SetNumber(N.Counter);
  FirstNo = N.Counter;
  IncUpdateSystemNo();
  SetNumber(FNumDm.CheckBillNo(N.Free, FNumHeader->FieldByName(FRule.SqNoField)->AsString(), FRule.NumberType));
}

void TJnlNumbering::ForgetSaveNumber(const QString& Typed) noexcept {
  if (HeaderEditing()) Guarded([&] { SetNumber(Typed); });
  FirstNo.clear();
  FStepped = false;
  TempNo.clear();
}
