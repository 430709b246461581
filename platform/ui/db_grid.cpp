#include "platform/ui/db_grid.h"

#include <QHeaderView>
#include <algorithm>

#include "platform/data/fields.h"
#include "platform/data/dataset.h"
#include "platform/lang/message_service.h"
#include "platform/ui/guard.h"

TDBGrid::TDBGrid(QWidget* parent, const QString& name)
    : QTableView(parent), model_(new TDataSetModel(nullptr, this)) {
  setObjectName(name);
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  connect(model_, &TDataSetModel::activeRecordChanged, this, [this] { FollowDataSet(); });
  // A cell the field refused: the typed text is gone with the editor, the
  // record keeps its value, and the user is told why.
  connect(model_, &TDataSetModel::editFailed, this, [](const QString& message) {
    Guarded([&] { MessageDlgText(message, mtError, {mbOK}); });
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    ApplyWidths();
    FollowDataSet();
  });
}

TDBGrid::~TDBGrid() { disconnect(model_, nullptr, this, nullptr); }

void TDBGrid::AddColumn(const QString& fieldName, int width, const QString& title) {
  std::vector<TDataSetModel::TColumn> columns = model_->Columns();
  columns.push_back({fieldName, width, title});
  model_->SetColumns(std::move(columns));
}

void TDBGrid::ClearColumns() { model_->SetColumns({}); }

void TDBGrid::SetMultiSelect(bool on) {
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

std::vector<TBookmark> TDBGrid::SelectedRows() const {
  std::vector<TBookmark> out;
  QModelIndexList rows = selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : rows) {
    TBookmark bm = model_->BookmarkAt(i.row());
    if (!bm.empty()) out.push_back(std::move(bm));
  }
  return out;
}

void TDBGrid::ApplyWidths() {
  const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const auto& columns = model_->Columns();
  for (int c = 0; c < model_->columnCount(); ++c) {
    int chars = c < static_cast<int>(columns.size()) ? columns[static_cast<size_t>(c)].Width : 0;
    if (chars <= 0) {
      const TField* f = model_->FieldAt(c);
      chars = f && f->Size() > 0 ? std::min(f->Size(), 40) : 10;
    }
    setColumnWidth(c, chars * charWidth + 8);
  }
}

void TDBGrid::FollowDataSet() {
  const int row = model_->CurrentRow();
  if (row < 0 || row == currentIndex().row()) return;
  following_ = true;
  // A reload of the records clears the current cell; the column stays.
  const int column = currentIndex().isValid() ? currentIndex().column() : column_;
  setCurrentIndex(model_->index(row, column));
  following_ = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid()) column_ = current.column();
  if (following_ || !current.isValid() || current.row() == previous.row()) return;
  TDataSet* ds = model_->DataSet();
  const TBookmark bm = model_->BookmarkAt(current.row());
  if (!ds || bm.empty()) return;
  // Moving posts the record that was edited; when the post is refused the
  // grid goes back to it.
  if (!Guarded([&] { ds->GotoBookmark(bm); })) FollowDataSet();
}
