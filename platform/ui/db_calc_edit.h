#pragma once

#include "platform/ui/db_edit.h"

// Works out a sum typed as a calculator would take it: numbers, + - * /,
// parentheses and unary minus ("12.5*3", "(100-15)/2"). Raises
// EConvertError for anything else and for a division by zero.
double EvaluateSum(const QString& text);

// A numeric edit that is also a calculator: a sum typed into it is worked
// out when the control is left, and the result is stored.
class TDBCalcEdit : public TDBEdit {
 public:
  explicit TDBCalcEdit(QWidget* parent = nullptr, const QString& name = {});

 protected:
  QString ValueToStore() const override;
};
