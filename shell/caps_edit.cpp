/*
 * Swaps a key event for a copy with capital text before the base edit handles it, so the edit
 * never holds the small letter. Only text carried by a key press is changed.
 */
#include "shell/caps_edit.h"

#include <QKeyEvent>

#include "platform/ui/guard.h"

namespace {

// The same key with its text in capitals; none when nothing changes.
std::unique_ptr<QKeyEvent> InCapitals(const QKeyEvent* event) {
  const QString text = event->text();
  const QString upper = CapitalsOf(text);
  if (upper == text) return nullptr;
  return std::make_unique<QKeyEvent>(event->type(), event->key(), event->modifiers(), upper, event->isAutoRepeat(),
                                     static_cast<ushort>(event->count()));
}

}  // namespace

// Changes a to z alone, one character for one, so the length stays: "ab-é1" becomes "AB-é1".
QString CapitalsOf(const QString& text) {
  QString upper = text;
  for (QChar& c : upper)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
  return upper;
}

TCapsDBEdit::TCapsDBEdit(QWidget* parent, const QString& name) : TDBEdit(parent, name) {}

void TCapsDBEdit::keyPressEvent(QKeyEvent* event) {
  if (auto upper = InCapitals(event)) {
    TDBEdit::keyPressEvent(upper.get());
    // The base edit marked the copy, not the original. Without this an ignored key would still
    // count as accepted and not go on to the parent.
    event->setAccepted(upper->isAccepted());
    return;
  }
  TDBEdit::keyPressEvent(event);
}

void TCapsDBEdit::focusOutEvent(QFocusEvent* event) {
  TDBEdit::focusOutEvent(event);
  // OnExit may end in Abort, as the company form's does for a short name in use.
  if (OnExit) Guarded([this] { OnExit(); });
}

TCapsEdit::TCapsEdit(QWidget* parent, const QString& name) : QLineEdit(parent) { setObjectName(name); }

void TCapsEdit::keyPressEvent(QKeyEvent* event) {
  if (auto upper = InCapitals(event)) {
    QLineEdit::keyPressEvent(upper.get());
    event->setAccepted(upper->isAccepted());
    return;
  }
  QLineEdit::keyPressEvent(event);
}
