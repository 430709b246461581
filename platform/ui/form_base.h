#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include "platform/lang/si_custom_lang.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/guard.h"

class QKeyEvent;

// The base of every form: a dialog shown modally with exec() and released
// by its creator when exec() returns (see ShowModalForm).
//
// The form sees every key before its controls do. In this order:
// FormKeyDown (the form's own keys: F2, F6...), then Ctrl+E, Ctrl+B and
// Ctrl+S switch the whole program to English, Traditional and Simplified
// Chinese, Enter moves to the next control (not in a memo, a grid or on a
// button, which use Enter themselves), and Esc clicks the cancel button
// when one is set and can be pressed, else closes the form.
//
// No exception leaves a form: its hooks below, the key handling and every
// signal connected with Connect run guarded (guard.h). Derived forms put
// their behaviour into these hooks and Connect rather than overriding Qt's
// event handlers, which would put Qt's own frames between the throw and
// the guard.
class TForm : public QDialog {
  Q_OBJECT

 public:
  // textTable: the resource or file of the form's text table; empty for a
  // form without one. The component name is the form's objectName, which
  // the table's "name.Caption" key refers to.
  explicit TForm(QWidget* parent = nullptr, const QString& textTable = {},
                 const QString& name = {});
  ~TForm() override;

  // The form's translation component.
  TsiCustomLang siLangRT1;

  // Esc presses this button (while it is visible and enabled) instead of
  // closing the form.
  void SetCancelButton(QAbstractButton* button) { cancelButton_ = button; }

  // Connects a signal to code that runs guarded. The code may take the
  // signal's arguments or none.
  template <class Sender, class Signal, class F>
  QMetaObject::Connection Connect(Sender* sender, Signal signal, F&& f) {
    return QObject::connect(sender, signal, this, [fn = std::forward<F>(f)](auto&&... args) mutable {
      Guarded([&] {
        if constexpr (std::is_invocable_v<decltype(fn)&, decltype(args)...>)
          fn(args...);
        else
          fn();
      });
    });
  }

  // Gives the texts to the controls again once a derived form has built
  // them (call at the end of its constructor).
  void TranslateControls() { siLangRT1.Translate(); }

  void done(int result) override;

 protected:
  // Hooks, each run guarded.
  virtual void FormShow() {}
  // Asked before the form closes; false keeps it open.
  virtual bool FormCloseQuery() { return true; }
  virtual void FormClose() {}
  // The form's own keys; true when the key was used.
  virtual bool FormKeyDown(QKeyEvent*) { return false; }

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool PreviewKey(QKeyEvent* key);
  bool IsOwnFocusTarget(QObject* receiver) const;

  QPointer<QAbstractButton> cancelButton_;
};

// Creates a form under the busy cursor, shows it modally with the normal
// cursor, and releases it when it closes; answers the modal result.
template <class F, class... Args>
int ShowModalForm(Args&&... args) {
  std::unique_ptr<F> form;
  {
    TBusyCursor busy;
    form = std::make_unique<F>(std::forward<Args>(args)...);
  }
  return form->exec();
}
