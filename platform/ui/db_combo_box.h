#pragma once

#include <QComboBox>

#include "platform/ui/db_control.h"

// A choice from a fixed list. Each item shows a text and stores a value
// (the text itself unless given), as "Female" shows and "F" is stored. A
// choice writes the field at once. Editable combos also take typed text,
// written when the control is left.
class TDBComboBox : public QComboBox, public TDBControl {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr, const QString& name = {});

  void AddItem(const QString& text, const QString& value = {});

 protected:
  void ShowField() override;
  void WriteField() override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showPopup() override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QString ValueOf(int index) const;
};
