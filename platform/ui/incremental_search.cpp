/*
 * Moves a dataset to the nearest record as the user types, and lets the user choose what to search
 * by. SearchNearest goes through the index in use if there is one, else it locates by field. The
 * combo has two modes, settled by SetDataSet: it lists indexes and switches the dataset between
 * them, or it lists fields and writes the chosen one into the box's SearchField. While filling_ is
 * set, changes to the list are not taken as a choice.
 */
#include "platform/ui/incremental_search.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/data/index_search.h"
#include "platform/ui/guard.h"

namespace {

// Null also when the dataset has indexes but none in use, or when ds is null; callers then fall
// back to a field.
TIndexSearch* IndexOf(TDataSet* ds) {
  auto* index = dynamic_cast<TIndexSearch*>(ds);
  return index && !index->SearchFieldName().isEmpty() ? index : nullptr;
}

bool BeginsWith(const QString& value, const QString& text, bool caseSensitive) {
  return value.startsWith(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

}  // namespace

QString SearchFieldOf(TDataSet* ds, const QString& fallback) {
  TIndexSearch* index = IndexOf(ds);
  return index ? index->SearchFieldName() : fallback;
}

bool SearchNearest(TDataSet* ds, const QString& field, const QString& text, bool caseSensitive) {
  if (!ds || !ds->Active() || text.isEmpty()) return false;
  if (TIndexSearch* index = IndexOf(ds)) {
    // One descent of the index, whatever the size of the table.
    index->FindNearestText(text);
    TField* f = ds->FindField(index->SearchFieldName());
    // The nearest record may lie past the text: with "Lee" and "Nash" in the table, "Mar" stops at
    // "Nash" and the answer is false.
    return f && !ds->IsEmpty() && BeginsWith(f->AsString(), text, caseSensitive);
  }
  if (field.isEmpty()) return false;
  TLocateOptions options{loPartialKey};
  if (!caseSensitive) options.Include(loCaseInsensitive);
  return ds->Locate(field, Variant(text.toStdU16String()), options);
}

// ----------------------------------------------------------------- the search box

TIncrementalSearch::TIncrementalSearch(QWidget* parent, const QString& name) : QLineEdit(parent) {
  setObjectName(name);
  // textEdited comes from the user's typing, not from setText, so code that sets the text must
  // call Search itself.
  connect(this, &QLineEdit::textEdited, this, [this] { Search(); });
}

void TIncrementalSearch::Search() {
  Guarded([&] { SearchNearest(dataSet_, SearchField, text(), CaseSensitive); });
}

// ----------------------------------------------------------------- the search key

TSearchKeyCombo::TSearchKeyCombo(QWidget* parent, const QString& name) : QComboBox(parent) {
  setObjectName(name);
  connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
    if (!filling_) Apply();
  });
  language_ = LangDispatcher().Subscribe([this](int) { Retitle(); });
}

void TSearchKeyCombo::Retitle() {
  // Field captions are not kept after AddField, so only a list of indexes can be titled again
  // here.
  if (!indexes_) return;
  filling_ = true;
  for (int i = 0; i < count(); ++i) {
    // The item data keeps the plain name whatever the text shows, so Chosen and findData work in
    // every language.
    const QString name = itemData(i).toString();
    const QString caption = IndexCaption ? IndexCaption(name) : QString();
    setItemText(i, caption.isEmpty() ? name : caption);
  }
  filling_ = false;
}

void TSearchKeyCombo::SetDataSet(TDataSet* ds) {
  dataSet_ = ds;
  auto* index = dynamic_cast<TIndexSearch*>(ds);
  QStringList names;
  Guarded([&] {
    if (index) names = index->SearchIndexNames();
  });
  indexes_ = !names.isEmpty();
  if (!indexes_) return;
  filling_ = true;
  clear();
  for (const QString& n : names) addItem(n, n);
  Retitle();
  // Retitle has cleared the flag; without setting it again, selecting the current index below
  // would run Apply.
  filling_ = true;
  QString current;
  Guarded([&] { current = index->SearchIndexName(); });
  // findData answers -1 for an index not in the list; the first entry is shown then.
  setCurrentIndex(std::max(0, findData(current)));
  filling_ = false;
}

void TSearchKeyCombo::SetSearchBox(TIncrementalSearch* box) {
  box_ = box;
  if (box_ && !indexes_) box_->SearchField = Chosen();
}

void TSearchKeyCombo::AddField(const QString& fieldName, const QString& caption) {
  if (indexes_) return;
  filling_ = true;
  addItem(caption.isEmpty() ? fieldName : caption, fieldName);
  filling_ = false;
  // The first item becomes current by itself, but filling_ held Apply back, so the box is given
  // its field here.
  if (count() == 1 && box_) box_->SearchField = fieldName;
}

void TSearchKeyCombo::Choose(const QString& name) {
  // MatchFixedString ignores case, so "custno" finds "CustNo".
  int i = findData(name, Qt::UserRole, Qt::MatchFixedString);
  if (i >= 0 && i != currentIndex()) setCurrentIndex(i);
}

void TSearchKeyCombo::Apply() {
  if (indexes_) {
    auto* index = dynamic_cast<TIndexSearch*>(dataSet_);
    if (index) Guarded([&] { index->SetSearchIndexName(Chosen()); });
  } else if (box_) {
    box_->SearchField = Chosen();
  }
  if (box_) {
    box_->clear();
    if (box_->isVisible()) box_->setFocus();
  }
}
