#pragma once

#include <QLineEdit>

#include "platform/ui/db_control.h"
#include "platform/ui/edit_mask.h"

// A one-line edit of a field, with the field's edit mask; text fields
// limit the length to the field's size.
class TDBEdit : public QLineEdit, public TDBControl {
 public:
  explicit TDBEdit(QWidget* parent = nullptr, const QString& name = {});

 protected:
  void ShowField() override;
  void WriteField() override;
  void SetEditable(bool editable) override { setReadOnly(!editable); }
  // The text to store; TDBCalcEdit works out a sum here.
  virtual QString ValueToStore() const;

  void keyPressEvent(QKeyEvent* event) override;
  // A key the edit types (after OnKeyDown): the record goes into edit
  // first when the key changes the text.
  void TypeKey(QKeyEvent* event);
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  TEditMask mask_;
};
