#include "platform/ui/db_spin_edit.h"

#include <limits>

#include <QKeyEvent>
#include <QLineEdit>

#include "platform/data/fields.h"
#include "platform/ui/typing.h"

namespace {

bool IsIntegerField(const TField* f) {
  switch (f->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
      return true;
    default:
      return false;
  }
}

}  // namespace

TDBSpinEdit::TDBSpinEdit(QWidget* parent, const QString& name) : QDoubleSpinBox(parent), TDBControl(this) {
  setObjectName(name);
  setRange(-1e12, 1e12);
  setDecimals(0);
  setKeyboardTracking(true);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (!Showing()) Changed();
  });
}

void TDBSpinEdit::SetValue(double v) {
  setValue(v);
  RevertChange();
}

void TDBSpinEdit::ShowField() {
  TField* f = Field();
  if (!f && Unbound()) return;  // the number is the value
  if (f) setDecimals(IsIntegerField(f) ? 0 : 4);
  if (!f || f->IsNull()) {
    lineEdit()->clear();
    return;
  }
  setValue(f->AsFloat());
}

void TDBSpinEdit::WriteField() {
  TField* f = Field();
  if (!f) {
    if (Unbound()) interpretText();
    return;
  }
  if (lineEdit()->text().trimmed().isEmpty()) {
    f->Clear();
    return;
  }
  interpretText();
  if (IsIntegerField(f))
    f->SetAsLargeInt(static_cast<int64_t>(value()));
  else
    f->SetAsFloat(value());
}

void TDBSpinEdit::stepBy(int steps) {
  if (!BeginChange()) return;
  QDoubleSpinBox::stepBy(steps);
  if (!Commit()) Refresh();
}

void TDBSpinEdit::keyPressEvent(QKeyEvent* event) {
  if (KeyHook(event)) return;
  if (ChangesText(event) && !BeginChange()) {
    event->accept();
    return;
  }
  QDoubleSpinBox::keyPressEvent(event);
}

void TDBSpinEdit::wheelEvent(QWheelEvent* event) { event->ignore(); }

void TDBSpinEdit::focusInEvent(QFocusEvent* event) {
  QDoubleSpinBox::focusInEvent(event);
  EnterHook(event);
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event) {
  QDoubleSpinBox::focusOutEvent(event);
  if (!Leave()) return;
  if (!Modified()) Refresh();
  ExitHook(event);
}
