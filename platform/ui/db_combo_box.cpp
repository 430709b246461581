#include "platform/ui/db_combo_box.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "platform/data/fields.h"
#include "platform/ui/typing.h"

TDBComboBox::TDBComboBox(QWidget* parent, const QString& name) : QComboBox(parent), TDBControl(this) {
  setObjectName(name);
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int chosen) {
    if (Showing()) return;
    // Going into edit shows the record again; the choice is put back after.
    if (!BeginChange()) {
      Refresh();
      return;
    }
    setCurrentIndex(chosen);
    if (!Commit()) Refresh();
  });
}

void TDBComboBox::AddItem(const QString& text, const QString& value) {
  addItem(text, value.isNull() ? text : value);
}

QString TDBComboBox::ValueOf(int index) const {
  return index < 0 ? QString() : itemData(index).toString();
}

void TDBComboBox::ShowField() {
  TField* f = Field();
  if (!f && Unbound()) return;  // the choice is the value
  const QString value = f ? f->AsString() : QString();
  const int index = findData(value);
  setCurrentIndex(index);
  if (index < 0 && isEditable()) setEditText(value);
}

void TDBComboBox::WriteField() {
  TField* f = Field();
  if (!f) return;
  if (isEditable() && (currentIndex() < 0 || currentText() != itemText(currentIndex()))) {
    f->SetText(currentText());
    return;
  }
  const QString value = ValueOf(currentIndex());
  if (value.isEmpty())
    f->Clear();
  else
    f->SetAsString(value);
}

void TDBComboBox::keyPressEvent(QKeyEvent* event) {
  if (KeyHook(event)) return;
  // Arrow keys and typed letters change the choice as much as typing does.
  const bool changes = ChangesText(event) || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                       event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown ||
                       event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
  if (changes && !BeginChange()) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
  if (isEditable() && ChangesText(event)) Changed();
}

void TDBComboBox::showPopup() {
  if (BeginChange()) QComboBox::showPopup();
}

void TDBComboBox::wheelEvent(QWheelEvent* event) {
  // A wheel turned over the form must not change a record by accident.
  event->ignore();
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason && Leave()) ExitHook(event);
}
