#include "platform/ui/db_memo.h"

#include <QKeyEvent>

#include "platform/data/fields.h"
#include "platform/ui/typing.h"

TDBMemo::TDBMemo(QWidget* parent, const QString& name) : QPlainTextEdit(parent), TDBControl(this) {
  setObjectName(name);
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!Showing()) Changed();
  });
}

void TDBMemo::ShowField() {
  TField* f = Field();
  if (!f && Unbound()) return;  // the text is the value
  const QString value = f ? f->AsString() : QString();
  if (value != toPlainText()) setPlainText(value);
}

void TDBMemo::WriteField() {
  if (TField* f = Field()) f->SetAsString(toPlainText());
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (KeyHook(event)) return;
  const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if ((newLine || ChangesText(event)) && !BeginChange()) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  EnterHook(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (Leave()) ExitHook(event);
}
