#pragma once

#include <QLineEdit>
#include <functional>

#include "platform/ui/db_edit.h"

// Edits that turn typed letters into capitals as they are typed, as user
// names, passwords, company short names and paths are kept.

// The text as such an edit would have taken it when typed.
QString CapitalsOf(const QString& text);

// A field edit in capitals. OnExit runs (guarded) once the edit has been
// left and has handed its text to the field.
class TCapsDBEdit : public TDBEdit {
 public:
  explicit TCapsDBEdit(QWidget* parent = nullptr, const QString& name = {});

  std::function<void()> OnExit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// A plain edit in capitals.
class TCapsEdit : public QLineEdit {
 public:
  explicit TCapsEdit(QWidget* parent = nullptr, const QString& name = {});

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
