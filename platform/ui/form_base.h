#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include "platform/lang/si_custom_lang.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/guard.h"

class QAction;
class QBoxLayout;
class QKeyEvent;
class QKeySequence;
class QMenu;
class QPushButton;
class QToolButton;
class TDBNavigator;
class TDataSource;

// The bar along the foot of a document entry window: the record navigator,
// the search button where the window has one, the seven buttons, and the
// window's pop-up menu (PopupMenu1), still empty, shown on a right click.
struct TEntryButtons {
  TDBNavigator* Navigator = nullptr;
  QToolButton* Search = nullptr;
  QPushButton* Print = nullptr;
  QPushButton* Add = nullptr;
  QPushButton* Edit = nullptr;
  QPushButton* Del = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Save = nullptr;
  QPushButton* Close = nullptr;
  QMenu* Popup = nullptr;
};

// What the bar's buttons do, and where Print stands.
struct TEntryActions {
  std::function<void()> Add, Edit, Del, Cancel, Save, Print, Close;
  // Empty: the window has no search button.
  std::function<void()> Search;
  // Print first, before the navigator; otherwise just before Close.
  bool PrintFirst = false;
};

// The base of every form: a dialog shown modally with exec() and released
// by its creator when exec() returns (see ShowModalForm).
//
// The form sees every key before its controls do. In this order:
// FormKeyDown (the form's own keys: F2, F6...), then Ctrl+E, Ctrl+B and
// Ctrl+S switch the whole program to English, Traditional and Simplified
// Chinese, Enter moves to the next control (not in a memo, a grid or on a
// button, which use Enter themselves), and Esc clicks the cancel button
// when one is set and can be pressed, else gives a grid's row being edited
// up (TDBGrid), else closes the form.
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

  // The code given to Connect takes the signal's arguments when it can,
  // none otherwise; the choice is made by overload (0 prefers the first).
  template <class F, class... A>
  static auto CallWithArgsIfTaken(F& fn, int, A&&... args) -> decltype(fn(args...), void()) {
    fn(args...);
  }
  template <class F, class... A>
  static void CallWithArgsIfTaken(F& fn, long, A&&...) {
    fn();
  }

  // Connects a signal to code that runs guarded. The code may take the
  // signal's arguments or none.
  template <class Sender, class Signal, class F>
  QMetaObject::Connection Connect(Sender* sender, Signal signal, F&& f) {
    return QObject::connect(sender, signal, this, [fn = std::forward<F>(f)](auto&&... args) mutable {
      Guarded([&] { CallWithArgsIfTaken(fn, 0, args...); });
    });
  }

  // Gives the texts to the controls again once a derived form has built
  // them (call at the end of its constructor).
  void TranslateControls() { siLangRT1.Translate(); }

  void done(int result) override;

  // Adds the entry bar below Outer, its navigator over Source; Cancel
  // becomes the Esc button.
  TEntryButtons AddEntryButtons(QBoxLayout& Outer, TDataSource* Source, const TEntryActions& Actions);
  // A command of a pop-up menu; its shortcut works anywhere in the form.
  QAction* AddMenuItem(QMenu& Menu, const char* Name, const QKeySequence& Key, std::function<void()> Run,
                       bool Visible = true);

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

// The entry bar for a window whose controls and handlers carry the entry
// windows' names (DBNavigator1, BitBtnAdd ... BitBtnClose, PopupMenu1, and
// sbSearch where it has one; BitBtnAddClick ... BitBtnCloseClick,
// sbSearchClick), Print running the window's own print command.
template <class W>
void BuildEntryButtons(W& Window, QBoxLayout& Outer, TDataSource* Source, void (W::*Print)(), bool PrintFirst) {
  TEntryActions Actions;
  Actions.Add = [&Window] { Window.BitBtnAddClick(); };
  Actions.Edit = [&Window] { Window.BitBtnEditClick(); };
  Actions.Del = [&Window] { Window.BitBtnDelClick(); };
  Actions.Cancel = [&Window] { Window.BitBtnCancelClick(); };
  Actions.Save = [&Window] { Window.BitBtnSaveClick(); };
  Actions.Print = [&Window, Print] { (Window.*Print)(); };
  Actions.Close = [&Window] { Window.BitBtnCloseClick(); };
  constexpr bool kSearch = requires { Window.sbSearchClick(); };
  if constexpr (kSearch) Actions.Search = [&Window] { Window.sbSearchClick(); };
  Actions.PrintFirst = PrintFirst;
  const TEntryButtons Made = Window.AddEntryButtons(Outer, Source, Actions);
  Window.DBNavigator1 = Made.Navigator;
  if constexpr (kSearch) Window.sbSearch = Made.Search;
  Window.BitBtnPrint = Made.Print;
  Window.BitBtnAdd = Made.Add;
  Window.BitBtnEdit = Made.Edit;
  Window.BitBtnDel = Made.Del;
  Window.BitBtnCancel = Made.Cancel;
  Window.BitBtnSave = Made.Save;
  Window.BitBtnClose = Made.Close;
  Window.PopupMenu1 = Made.Popup;
}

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
