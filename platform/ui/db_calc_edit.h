#pragma once

#include "platform/ui/db_edit.h"

class QFrame;

// Works out a sum typed as a calculator would take it: numbers, + - * /,
// parentheses and unary minus ("12.5*3", "(100-15)/2"). Raises
// EConvertError for anything else and for a division by zero.
double EvaluateSum(const QString& text);

// A numeric edit that is also a calculator: a sum typed into it is worked
// out when the control is left, and the result is stored. A keypad drops
// down from the button at its right (or F4, Alt+Down): its keys type into
// the edit, C clears it, and = works the sum out and writes the result
// into the field at once. A sum that cannot be worked out is reported and
// stays in the edit to be put right.
//
// Unbound (no data source) its value is the worked-out number of its text
// (0 for an empty text), shown by its display format when it has one (a
// FormatFloat mask: an amount tendered shows "1,234.50", as the amounts
// bound to fields do), else in its shortest form.
class TDBCalcEdit : public TDBEdit {
 public:
  explicit TDBCalcEdit(QWidget* parent = nullptr, const QString& name = {});

  double Value() const;
  void SetValue(double value);
  // Unbound only; a bound edit shows its field's formats.
  void SetDisplayFormat(const QString& mask);
  const QString& DisplayFormat() const { return displayFormat_; }

  void ShowKeypad();
  // The drop-down keypad; created on first use. Its keys are named
  // "<edit>Key" + the key's text ("ceAmountKey7", "ceAmountKey=").
  QFrame* Keypad();
  // What a key of the keypad does.
  void KeypadPress(const QString& key);

 protected:
  QString ValueToStore() const override;
  void WriteField() override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString Shown(double value) const;

  QFrame* keypad_ = nullptr;
  QString displayFormat_;
};
