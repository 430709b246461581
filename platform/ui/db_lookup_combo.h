#pragma once

#include <QComboBox>

#include "platform/ui/db_control.h"

class QStandardItemModel;

// A code chosen from another dataset: the edit shows and stores the key
// (LookupField of the lookup dataset) in the data field; the drop-down
// lists the key with the display fields beside it. A code may also be
// typed; it is stored as typed when the control is left, and the form
// decides whether it is valid.
class TDBLookupCombo : public QComboBox, public TDBControl {
 public:
  explicit TDBLookupCombo(QWidget* parent = nullptr, const QString& name = {});

  void SetLookupDataSet(TDataSet* dataSet) { lookup_ = dataSet; }
  TDataSet* LookupDataSet() const { return lookup_; }
  void SetLookupField(const QString& name) { lookupField_ = name; }
  // Columns shown after the key in the drop-down.
  void SetDisplayFields(const QStringList& names) { displayFields_ = names; }
  // Fills the list from the lookup dataset again.
  void LoadItems();

  void showPopup() override;

 protected:
  void ShowField() override;
  void WriteField() override;
  void SetEditable(bool editable) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QStandardItemModel* items_;
  TDataSet* lookup_ = nullptr;
  QString lookupField_;
  QStringList displayFields_;
};
