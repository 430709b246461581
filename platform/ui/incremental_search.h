#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <functional>

#include "platform/lang/si_lang_dispatcher.h"

class TDataSet;

// Moves ds to the record nearest to text, as typing into a search box or a
// look-up combo does: through the index in use where the dataset has one
// (TIndexSearch: the first record at or after text in the index's order),
// else to the first record whose field begins with text (record by record;
// in any case unless caseSensitive). True when the record it stands on
// then begins with text. An empty text moves nothing. Errors of the
// dataset are raised.
bool SearchNearest(TDataSet* ds, const QString& field, const QString& text, bool caseSensitive);

// The field a search of ds goes through: the first field of the index in
// use, or fallback when ds has none.
QString SearchFieldOf(TDataSet* ds, const QString& fallback);

// A search box over a dataset: each change of its text moves the dataset
// to the nearest record (SearchNearest). SearchField names the field to
// search where the dataset has no index in use. Errors are shown.
class TIncrementalSearch : public QLineEdit {
 public:
  explicit TIncrementalSearch(QWidget* parent = nullptr, const QString& name = {});

  void SetDataSet(TDataSet* ds) { dataSet_ = ds; }
  TDataSet* DataSet() const { return dataSet_; }
  QString SearchField;
  bool CaseSensitive = true;

  // Searches for the text now in the box.
  void Search();

 private:
  TDataSet* dataSet_ = nullptr;
};

// The choice of what to search by. Over a dataset with indexes it lists
// them, and a choice orders the dataset by that index; over one without,
// it lists the fields added with AddField, and a choice names the field
// the search box searches. A change clears the search box and gives it the
// focus when it is visible.
class TSearchKeyCombo : public QComboBox {
 public:
  explicit TSearchKeyCombo(QWidget* parent = nullptr, const QString& name = {});

  // Fills the list from the dataset's indexes, when it has any.
  void SetDataSet(TDataSet* ds);
  void SetSearchBox(TIncrementalSearch* box);
  // A field to search by when the dataset has no indexes.
  void AddField(const QString& fieldName, const QString& caption);
  // True when the list is of the dataset's indexes.
  bool ListsIndexes() const { return indexes_; }
  // Chooses the entry of an index name or a field name.
  void Choose(const QString& name);
  QString Chosen() const { return currentData().toString(); }
  // How an index is named to the user (empty: by its own name); the list
  // follows the interface language as it changes.
  std::function<QString(const QString& indexName)> IndexCaption;
  void Retitle();

 private:
  void Apply();

  TDataSet* dataSet_ = nullptr;
  QPointer<TIncrementalSearch> box_;
  bool indexes_ = false;
  bool filling_ = false;
  TLangSubscription language_;
};
