#pragma once

#include <QDoubleSpinBox>

#include "platform/ui/db_control.h"

// A number with up and down arrows over a numeric field. Integer fields
// step in whole numbers; an empty text stores no value (Null). A typed
// number outside the limits is brought inside them.
//
// Unbound (no data source) it holds a number of its own, whole unless
// decimals are set.
class TDBSpinEdit : public QDoubleSpinBox, public TDBControl {
 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr, const QString& name = {});

  void SetIncrement(double step) { setSingleStep(step); }
  void SetLimits(double minimum, double maximum) { setRange(minimum, maximum); }
  double Value() const { return value(); }
  void SetValue(double v);
  void stepBy(int steps) override;

 protected:
  void ShowField() override;
  void WriteField() override;
  void SetEditable(bool editable) override { setReadOnly(!editable); }
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};
