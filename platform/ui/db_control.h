#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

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

 protected:
  // Field to control. Called whenever the record or the field changes.
  virtual void ShowField() = 0;
  // Control to field; raises when the field refuses the value.
  virtual void WriteField() = 0;
  // Whether typing is allowed at this moment.
  virtual void SetEditable(bool) {}

  // The user is about to change the value: true when he may, the dataset
  // then being in edit or insert. Errors raised by the dataset are shown.
  bool BeginChange();
  // The control's value now differs from the field.
  void Changed() { link_.Modify(); }
  // Writes a pending change (leaving the control); false when refused.
  bool Leave();
  // Writes a change at once (a click on a check box, a choice from a list).
  bool Commit();
  bool Editing() const { return link_.Editing(); }
  // True while ShowField runs, so that change signals of the widget are
  // not taken for the user's typing.
  bool Showing() const { return showing_; }
  void Refresh();

 private:
  void UpdateEditable();

  QWidget* self_;
  TFieldDataLink link_;
  bool readOnly_ = false;
  bool showing_ = false;
};
