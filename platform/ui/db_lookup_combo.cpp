#include "platform/ui/db_lookup_combo.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

#include "platform/data/fields.h"
#include "platform/ui/guard.h"
#include "platform/ui/typing.h"

TDBLookupCombo::TDBLookupCombo(QWidget* parent, const QString& name)
    : QComboBox(parent), TDBControl(this), items_(new QStandardItemModel(this)) {
  setObjectName(name);
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setModel(items_);
  auto* view = new QTableView(this);
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setShowGrid(false);
  setView(view);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (!Showing()) Changed();
  });
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int row) {
    if (Showing() || row < 0) return;
    const QString key = items_->item(row, 0)->text();
    if (!BeginChange()) {
      Refresh();
      return;
    }
    setEditText(key);
    if (!Commit()) Refresh();
  });
}

void TDBLookupCombo::LoadItems() {
  const QString shown = currentText();
  items_->clear();
  if (!lookup_ || !lookup_->Active() || lookupField_.isEmpty()) return;
  TField* key = lookup_->FieldByName(lookupField_);
  std::vector<TField*> extra;
  for (const QString& n : displayFields_) extra.push_back(lookup_->FieldByName(n));
  lookup_->ForEachRecord([&](const TBookmark&) {
    QList<QStandardItem*> row{new QStandardItem(key->AsString())};
    for (TField* f : extra) row.append(new QStandardItem(f->DisplayText()));
    items_->appendRow(row);
    return true;
  });
  setCurrentIndex(-1);
  setEditText(shown);
  if (auto* table = qobject_cast<QTableView*>(view())) table->resizeColumnsToContents();
}

void TDBLookupCombo::showPopup() {
  if (!BeginChange()) return;
  Guarded([&] { LoadItems(); });
  QComboBox::showPopup();
}

void TDBLookupCombo::ShowField() {
  if (items_->rowCount() == 0) LoadItems();
  TField* f = Field();
  const QString value = f ? f->AsString() : QString();
  if (value == currentText()) return;
  setCurrentIndex(-1);
  setEditText(value);
}

void TDBLookupCombo::WriteField() {
  TField* f = Field();
  if (!f) return;
  const QString key = currentText().trimmed();
  if (key.isEmpty())
    f->Clear();
  else
    f->SetText(key);
}

void TDBLookupCombo::SetEditable(bool editable) { lineEdit()->setReadOnly(!editable); }

void TDBLookupCombo::keyPressEvent(QKeyEvent* event) {
  const bool changes = ChangesText(event) || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
  if (changes && !BeginChange()) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void TDBLookupCombo::wheelEvent(QWheelEvent* event) { event->ignore(); }

void TDBLookupCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (Leave() && !Modified()) Refresh();
}
