#pragma once

#include <QPlainTextEdit>

#include "platform/ui/db_control.h"

// A multi-line edit of a memo or text field; Enter makes a new line.
class TDBMemo : public QPlainTextEdit, public TDBControl {
 public:
  explicit TDBMemo(QWidget* parent = nullptr, const QString& name = {});

 protected:
  void ShowField() override;
  void WriteField() override;
  void SetEditable(bool editable) override { setReadOnly(!editable); }
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};
