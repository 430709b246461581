#include "platform/ui/form_base.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_control.h"
#include "platform/ui/form_font.h"

namespace {

TTextTable LoadTable(const QString& path) {
  return path.isEmpty() ? TTextTable() : TTextTable::Load(path);
}

// The item view whose cell editor or viewport holds the focus, if any.
QAbstractItemView* EnclosingItemView(QObject* o) {
  for (; o; o = o->parent())
    if (auto* v = qobject_cast<QAbstractItemView*>(o)) return v;
  return nullptr;
}

bool UsesEnterItself(QObject* o) {
  return qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o) ||
         qobject_cast<QAbstractButton*>(o) || EnclosingItemView(o) != nullptr;
}

}  // namespace

TForm::TForm(QWidget* parent, const QString& textTable, const QString& name)
    : QDialog(parent), siLangRT1(LoadTable(textTable)) {
  if (!name.isEmpty()) setObjectName(name);
  setFont(FormFont());
  // Key preview: the form looks at every key its controls are sent.
  qApp->installEventFilter(this);
  siLangRT1.SetOwner(this);
}

TForm::~TForm() = default;

bool TForm::IsOwnFocusTarget(QObject* receiver) const {
  auto* w = qobject_cast<QWidget*>(receiver);
  if (!w || !isVisible()) return false;
  if (w != this && !isAncestorOf(w)) return false;
  // A key the focused control leaves unused travels up to its parents;
  // preview it only once, at the control it was sent to.
  QWidget* focus = focusWidget();
  return focus ? w == focus : w == this;
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && IsOwnFocusTarget(watched)) {
    bool used = false;
    Guarded([&] { used = PreviewKey(static_cast<QKeyEvent*>(event)); });
    if (used) return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TForm::PreviewKey(QKeyEvent* key) {
  if (FormKeyDown(key)) return true;
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ControlModifier) {
    int language = 0;
    switch (key->key()) {
      case Qt::Key_E: language = langEnglish; break;
      case Qt::Key_B: language = langTraditional; break;
      case Qt::Key_S: language = langSimplified; break;
      default: break;
    }
    if (language) {
      LangDispatcher().SetActiveLanguage(language);
      return true;
    }
  }
  if (mods != Qt::NoModifier) return false;
  QWidget* focus = focusWidget();
  // An open drop-down list takes Enter and Esc itself.
  if (auto* control = dynamic_cast<TDBControl*>(focus); control && control->WantsKey(key)) return false;
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (focus && UsesEnterItself(focus)) return false;
    focusNextChild();
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    // A grid cancels its cell edit first: the focus is then in the
    // cell's editor, a child of the view rather than the view itself.
    if (QAbstractItemView* view = EnclosingItemView(focus); view && view != focus) return false;
    if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled()) {
      cancelButton_->click();
    } else {
      close();
    }
    return true;
  }
  return false;
}

bool TForm::event(QEvent* event) {
  // The last net under everything that reaches the form.
  try {
    return QDialog::event(event);
  } catch (...) {
    HandleException();
    return true;
  }
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([&] { FormShow(); });
}

void TForm::done(int result) {
  bool mayClose = false;
  Guarded([&] { mayClose = FormCloseQuery(); });
  if (!mayClose) return;
  Guarded([&] { FormClose(); });
  QDialog::done(result);
}
