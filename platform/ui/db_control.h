#pragma once

#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

// What every data-aware control shares: the link to one field of a data
// source, and the rules of editing through it.
//
// - The control shows the field's display text, and its edit text while it
//   has the focus and the record is being edited.
// - The user may change the value only when the control and the field are
//   not read-only, the dataset can be modified, and the record is being
//   edited or the data source's AutoEdit lets the first change put it into
//   edit (BeginChange).
// - A change is written into the field when the control is left (or at
//   once for controls that have no typing: check box, list choices). When
//   the field refuses it the error is shown, the typed value stays and the
//   focus goes back to the control, so nothing typed is lost.
// - Without a data source the control is unbound (report ranges, dialogs
//   with no dataset): it keeps a value of its own, which the user may
//   change unless the control is read-only; a typed value is checked when
//   the control is left, as a field would check it.
//
// Events, each run guarded: OnEnter when the control gets the focus;
// OnExit when it loses it, after its change was written (not when the
// field refused it); OnKeyDown before the control acts on a key (setting
// Key to 0 keeps the key from it); OnChange when the user changed the
// value (bound: once it is in the field).
class TDBControl;
using TControlNotifyEvent = std::function<void(QWidget* Sender)>;
using TControlKeyEvent = std::function<void(QWidget* Sender, int& Key, Qt::KeyboardModifiers Shift)>;

class TDBControl {
 public:
  explicit TDBControl(QWidget* self);
  virtual ~TDBControl();
  TDBControl(const TDBControl&) = delete;
  TDBControl& operator=(const TDBControl&) = delete;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  const QString& DataField() const { return link_.FieldName(); }
  void SetDataField(const QString& name);
  TField* Field() const { return link_.Field(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The field can take a change from this control now or after an edit.
  bool CanModify() const;
  // The control holds a change not yet written into the field.
  bool Modified() const { return link_.Modified(); }
  bool Unbound() const { return link_.DataSource() == nullptr; }
  // The name a refused value gives this control, as the user reads it on
  // the window: the label whose buddy it is, else the accessible name the
  // window gave it, else the field's display name (its raw name unless the
  // data module labelled it). Empty for an unbound control.
  QString ShownName() const;
  // The label or accessible name that names the control on its window;
  // empty when the window names it nowhere.
  QString WindowName() const;
  QWidget* Widget() const { return self_; }
  // Writes a pending change now, as leaving the control would; false when
  // it was refused (the error is shown). For a grid that uses the control
  // as the editor of a cell.
  bool WriteChange() { return Leave(); }
  // Drops a pending change and shows the value again.
  void RevertChange();
  // True for a key the control must have before anyone else acts on it
  // (a grid using it as a cell's editor): the keys of its open list.
  virtual bool WantsKey(const QKeyEvent*) const { return false; }

  TControlNotifyEvent OnEnter, OnExit, OnChange;
  TControlKeyEvent OnKeyDown;

 protected:
  // Field to control. Called whenever the record or the field changes.
  virtual void ShowField() = 0;
  // Control to field; raises when the field refuses the value.
  virtual void WriteField() = 0;
  // Whether typing is allowed at this moment.
  virtual void SetEditable(bool) {}
  // A change was written (leaving the control, or at once), before
  // OnChange runs.
  virtual void Written() {}

  // The user is about to change the value: true when he may, the dataset
  // then being in edit or insert. Errors raised by the dataset are shown.
  bool BeginChange();
  // The control's value now differs from the field.
  void Changed() { link_.Modify(); }
  // Writes a pending change (leaving the control); false when refused.
  bool Leave();
  // Writes a change at once (a click on a check box, a choice from a list).
  bool Commit();
  bool Editing() const { return link_.Editing() || (Unbound() && !readOnly_); }
  // For the controls' event handlers: true when OnKeyDown took the key.
  bool KeyHook(QKeyEvent* event);
  void EnterHook(const QFocusEvent* event);
  void ExitHook(const QFocusEvent* event);
  void ChangeHook();
  // True while ShowField runs, so that change signals of the widget are
  // not taken for the user's typing.
  bool Showing() const { return showing_; }
  void Refresh();

 private:
  // A refused value names the field as ShownName does.
  void NameAsShown(EFieldValueError& e) const;

  void UpdateEditable();

  QWidget* self_;
  TFieldDataLink link_;
  bool readOnly_ = false;
  bool showing_ = false;
  bool entered_ = false;
  bool leaving_ = false;
};
