#pragma once

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/rtl/variant.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form_base.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// Picks a record of a lookup dataset: a grid of chosen columns, a search
// box and a choice of the field to search by (any of the columns). Typing
// moves to the first record whose search field begins with the text, in
// any case. OK (or a double click) leaves the dataset on the chosen record.
class TDBLookupDialog : public TForm {
  Q_OBJECT

 public:
  TDBLookupDialog(TDataSet* lookup, QWidget* parent = nullptr, const QString& name = {});

  void AddColumn(const QString& fieldName, int width, const QString& title);
  void SetSearchField(const QString& fieldName);
  QString SearchField() const;
  // The key of the chosen record.
  void SetLookupField(const QString& name) { lookupField_ = name; }
  Variant LookupValue() const;
  // Shows the dialog; true when a record was chosen.
  bool Execute();

  TDBGrid* Grid;
  QComboBox* SearchBy;
  QLineEdit* SearchWord;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;

 private:
  void Search();

  TDataSet* lookup_;
  TDataSource source_;
  QString lookupField_;
};
