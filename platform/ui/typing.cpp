/*
 * Tells keys that alter text from shortcuts and movement keys.
 */
#include "platform/ui/typing.h"

#include <QKeyEvent>
#include <QKeySequence>

bool ChangesText(const QKeyEvent* key) {
  // Tested before the modifiers, since Ctrl+V would otherwise be turned down as a shortcut.
  if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) ||
      key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo))
    return true;
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return true;
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = key->text();
  return !text.isEmpty() && text[0].isPrint();
}
