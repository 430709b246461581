#include "platform/ui/db_edit.h"

#include <QKeyEvent>

#include "platform/data/fields.h"
#include "platform/ui/typing.h"

TDBEdit::TDBEdit(QWidget* parent, const QString& name) : QLineEdit(parent), TDBControl(this) {
  setObjectName(name);
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!Showing()) Changed();
  });
}

void TDBEdit::ShowField() {
  TField* f = Field();
  const TEditMask mask = f ? ParseEditMask(f->EditMask()) : TEditMask{};
  if (mask.inputMask != mask_.inputMask) setInputMask(mask.inputMask);
  mask_ = mask;
  if (!f) {
    // Unbound, the text is the value; bound to nothing yet, nothing shows.
    if (!Unbound() && !text().isEmpty()) clear();
    return;
  }
  const bool isText = f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftWideString;
  const int maxLength = isText && f->Size() > 0 ? f->Size() : 32767;
  if (maxLength != this->maxLength()) setMaxLength(maxLength);
  // While the user works in it the control shows the text to edit; else
  // the text to read.
  const bool editText = hasFocus() && CanModify();
  // The same text is not set again: the record going into edit as the
  // user starts typing must not drop his selection or cursor.
  const QString shown = editText || !mask_.inputMask.isEmpty() ? f->Text() : f->DisplayText();
  if (shown != text()) {
    // A value selected whole stays selected as it turns from its display
    // form to its edit form, so that typing still replaces it.
    const bool whole = hasSelectedText() && selectedText() == text();
    setText(shown);
    if (whole) selectAll();
  }
}

QString TDBEdit::ValueToStore() const { return MaskedValue(mask_, text()); }

void TDBEdit::WriteField() {
  if (TField* f = Field()) f->SetText(ValueToStore());
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (!KeyHook(event)) TypeKey(event);
}

void TDBEdit::TypeKey(QKeyEvent* event) {
  if (ChangesText(event) && !BeginChange()) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!Modified()) Refresh();
  EnterHook(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (!Leave()) return;
  if (!Modified()) Refresh();
  ExitHook(event);
}
