#pragma once

// The numbering both accounting entry windows share (transfer vouchers and
// client / vendor payments): the number field's check against the numbers in
// use, the counter of SystemNo stepped by a save that takes its number and
// given back when a new document is abandoned or its save fails.
//
// The window derives from it, so its three fields stay the window's own
// (Save and Cancel clear OldJnlNo and FirstNo); the window binds its header
// table and number field once they exist.

#include <QString>

class QWidget;
class TDataSet;
class Tdm;

struct TJnlNumberRule {
  QString Counter;      // the SystemNo field, "TVNO", "CPNO", "VPNO"
  QString FirstNumber;  // the number an empty counter stands for
  QString NumberType;   // the UNo type
  QString NumberField;  // the header's number field
  QString SqNoField;    // the header's sequence field
  // Vouchers step the counter only while it still holds the number being
  // saved (an empty counter holding the first number): a number typed past
  // it leaves the counter alone. Payments always step past the number.
  bool StepOnlyFromCounter = false;
  // The number field and Save only check the number and ask "ReplaceNo";
  // the save registers it and steps the counter inside its own
  // transaction (TakeNumberAtSave), so nothing is taken outside it and
  // nothing needs giving back.
  bool TakeAtSave = false;
};

class TJnlNumbering {
 public:
  // Window fields: the number being proposed or checked, the number held
  // when the number field was entered or editing began, and the number a
  // save took from the counter.
  QString TempNo;
  QString OldJnlNo;
  QString FirstNo;

 protected:
  TJnlNumbering(Tdm& Dm, TJnlNumberRule Rule);
  ~TJnlNumbering() = default;
  void BindNumbering(TDataSet& Header, QWidget* NumberEdit);

  // Registers the number in the number field in UNo; a taken number is
  // replaced by the next free one after "ReplaceNo" (No clears the number
  // and aborts).
  void CheckInvoiceNo();
  void NumberFieldEnter();
  void NumberFieldExit();
  void IncUpdateSystemNo();
  // Gives the counter back for JnlNo (the newest number handed out), or to
  // FirstNo when nobody holds it any more.
  void RestoreSystemNo(const QString& JnlNo);
  // Save's numbering of a new document left without a number: the
  // counter's number (or the first number), stepped and registered.
  // Returns the number registered.
  QString TakeCounterNumber();
  // A save that failed gives the number it took and the counter back at
  // once and puts back the number the user left in the field.
  void GiveBackAfterFailedSave(const QString& Typed, const QString& Registered) noexcept;
  // Inside a new document's save (TakeAtSave): registers the number in the
  // field, the next free one without a question when another program took
  // it since it was checked, and steps the counter past a number it
  // offered.
  void TakeNumberAtSave();

  // The same numbering in two halves around the save's transaction, so
  // that a save that fails takes its number back with its rollback, also
  // on a disk too full to write a give-back. NumberForSave, before the
  // transaction: the counter's number (or the first number) and, when that
  // is held already, the next free one after "ReplaceNo" (No empties the
  // field and aborts); it writes nothing, so no question is asked while
  // the transaction holds. TakeNumberForSave, inside it: the counter
  // stepped and the number registered (a number another program took in
  // between is passed over silently). ForgetSaveNumber, after a failed
  // save: the number field as the user left it.
  struct TSaveNumber {
    QString Counter;
    QString Free;
  };
  TSaveNumber NumberForSave();
  void TakeNumberForSave(const TSaveNumber& N);
  void ForgetSaveNumber(const QString& Typed) noexcept;

 private:
  QString Number() const;
  void StepCounterPast(const QString& JnlNo);
  void SetNumber(const QString& No);
  bool HeaderEditing() const;

  Tdm& FNumDm;
  TJnlNumberRule FRule;
  TDataSet* FNumHeader = nullptr;
  QWidget* FNumberEdit = nullptr;
  // The counter moved at this save's step: only then does a failed save
  // give it back (a counter another program stepped past the same number
  // stays, or it would offer the number that program saved).
  bool FStepped = false;
};
