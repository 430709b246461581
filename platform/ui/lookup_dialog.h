#pragma once

#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/variant.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form_base.h"
#include "platform/ui/incremental_search.h"

class QLabel;
class QPushButton;

// Picks a record of a lookup dataset: a grid of chosen columns, a search
// box and a choice of what to search by. Over a dataset with indexes the
// choice lists them and orders the dataset by the one chosen (it stays so
// ordered afterwards), and typing moves to the nearest key of that index;
// over one without, the choice is one of the columns and typing moves to
// the first record whose field begins with the text. The search is
// case-sensitive unless CaseSensitive is cleared. OK or a double click
// leaves the dataset on the chosen record; so does Enter in the search box
// when the record begins with what was searched for, or the user moved to
// it (Up and Down in the search box move through the records, a click
// picks one): a text no record begins with chooses nothing.
//
// With multi-row selection on, SelectedRows gives the picked records in
// the order they were picked.
//
// The grid follows the dataset only while the dialog is shown: a hidden
// dialog kept beside a busy dataset (the till's stock look-up is moved on
// every scan and save) would otherwise read its page of records again at
// every move. Showing the dialog reads them around the current record.
class TDBLookupDialog : public TForm {
  Q_OBJECT

 public:
  TDBLookupDialog(TDataSet* lookup, QWidget* parent = nullptr, const QString& name = {});

  void AddColumn(const QString& fieldName, int width, const TColumnTitles& title);
  void SetColumns(const std::vector<TGridColumn>& columns);
  // The column to search by where the dataset has no indexes.
  void SetSearchField(const QString& fieldName);
  // The field typing searches.
  QString SearchField() const;
  // Orders the dataset by one of its indexes.
  void SetSearchIndex(const QString& indexName) { SearchBy->Choose(indexName); }
  // Starts the search with a text, as if typed.
  void SetSearchText(const QString& text);
  void SetCaseSensitive(bool on) { SearchWord->CaseSensitive = on; }
  // The key of the chosen record.
  void SetLookupField(const QString& name) { lookupField_ = name; }
  Variant LookupValue() const;
  void SetMultiSelect(bool on) { Grid->SetMultiSelect(on); }
  std::vector<TBookmark> SelectedRows() const { return Grid->SelectedRows(); }
  void ClearSelectedRows() { Grid->ClearSelectedRows(); }
  // The window's caption; empty gives "Lookup" in the active language.
  void SetCaption(const TColumnTitles& caption);
  // Shows the dialog; true when a record was chosen.
  bool Execute();

  TDBGrid* Grid;
  TSearchKeyCombo* SearchBy;
  TIncrementalSearch* SearchWord;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;

 protected:
  bool FormKeyDown(QKeyEvent* key) override;
  void FormShow() override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Retranslate();
  bool SearchFound() const;

  TDataSet* lookup_;
  bool moved_ = false;
  TDataSource source_;
  QString lookupField_;
  QLabel* searchLabel_;
  QLabel* byLabel_;
  TColumnTitles caption_;
  TLangSubscription language_;
};
