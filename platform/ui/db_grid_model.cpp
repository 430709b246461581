/*
 * Presents the records of a data source as a Qt table whose rows are bookmarks gathered in one
 * walk through the dataset. The link turns dataset events into a full reset through Reload, a
 * repaint of the active row, or a plain signal. Reading a cell of another row goes through that
 * row's bookmark, while writing one first moves the dataset there. The bookmarks, the cached
 * fields and the extra insert row are rebuilt together, so they describe the dataset as of the
 * last Reload.
 */
#include "platform/ui/db_grid_model.h"

#include <algorithm>

#include "platform/data/fields.h"
#include "platform/ui/guard.h"

class TDBGridModel::Link : public TDataLink {
 public:
  explicit Link(TDBGridModel* model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_->Reload(); }
  void LayoutChanged() override { model_->Reload(); }
  void DataSetChanged() override { model_->Reload(); }
  // Moving leaves the bookmarks and fields as they are, so listeners get a signal and the view is
  // spared a reset.
  void DataSetScrolled() override { emit model_->ActiveRecordChanged(); }
  void RecordChanged(TField*) override { model_->RecordChanged(); }
  // An edit that begins or ends changes one row; only the start or end of
  // an insert changes the row count.
  void EditingChanged() override {
    if (model_->Inserting() != model_->shownInsert_) model_->Reload();
    else model_->RecordChanged();
  }

 private:
  TDBGridModel* model_;
};

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(this)) {}

TDBGridModel::~TDBGridModel() {
  // Views are gone by now; unlinking must not announce a reset to them.
  destroying_ = true;
  link_->SetDataSource(nullptr);
}

void TDBGridModel::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  Reload();
}

TDataSource* TDBGridModel::DataSource() const { return link_->DataSource(); }
TDataSet* TDBGridModel::DataSet() const { return link_->DataSet(); }

void TDBGridModel::SetColumns(std::vector<TColumn> columns) {
  columns_ = std::move(columns);
  Reload();
}

bool TDBGridModel::Inserting() const {
  TDataSet* ds = DataSet();
  return ds && ds->State() == dsInsert;
}

void TDBGridModel::Reload() {
  if (destroying_) return;
  beginResetModel();
  // Taken inside the reset so that the extra row and the bookmarks change together. EditingChanged
  // later compares it with the live state to tell whether that row has come or gone.
  shownInsert_ = Inserting();
  fields_.clear();
  rows_.clear();
  TDataSet* ds = DataSet();
  if (link_->Active() && ds) {
    if (columns_.empty()) {
      for (int i = 0; i < ds->Fields().Count(); ++i)
        if (ds->Fields()[i]->Visible()) fields_.push_back(ds->Fields()[i]);
    } else {
      // One entry per configured column, in the same order, because headerData uses a single
      // section number for both lists.
      for (const TColumn& c : columns_) fields_.push_back(ds->FindField(c.FieldName));
    }
    // A record being inserted is not stored yet: it shows as an extra
    // last row (see rowCount) read from the dataset itself.
    ds->ForEachRecord([this](const TBookmark& bm) {
      rows_.push_back(bm);
      return true;
    });
  }
  endResetModel();
}

void TDBGridModel::RecordChanged() {
  const int row = ActiveRow();
  if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

TField* TDBGridModel::FieldAt(int column) const {
  return column >= 0 && column < static_cast<int>(fields_.size()) ? fields_[static_cast<size_t>(column)] : nullptr;
}

TBookmark TDBGridModel::BookmarkAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)] : TBookmark{};
}

int TDBGridModel::ActiveRow() const {
  TDataSet* ds = DataSet();
  if (!link_->Active() || !ds) return -1;
  // With 5 stored records the one being inserted is row 5, just past the last bookmark. Until a
  // Reload has added that row the answer is -1.
  if (ds->State() == dsInsert) return shownInsert_ ? static_cast<int>(rows_.size()) : -1;
  if (ds->IsEmpty()) return -1;
  const TBookmark bm = ds->GetBookmark();
  auto it = std::find(rows_.begin(), rows_.end(), bm);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(rows_.size()) + (shownInsert_ ? 1 : 0);
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  TField* f = FieldAt(index.column());
  TDataSet* ds = DataSet();
  if (!f || !ds) return {};
  QString text;
  auto read = [&] { text = role == Qt::EditRole ? f->Text() : f->DisplayText(); };
  Guarded([&] {
    // The insert row must take the first branch as well: it has no entry in rows_, so BookmarkAt
    // would give only an empty bookmark for it.
    if (index.row() == ActiveRow())
      read();
    else
      ds->ReadRecord(BookmarkAt(index.row()), read);
  });
  return text;
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return {};
  if (section < static_cast<int>(columns_.size()) && !columns_[static_cast<size_t>(section)].Title.isEmpty())
    return columns_[static_cast<size_t>(section)].Title;
  TField* f = FieldAt(section);
  return f ? f->DisplayLabel() : QVariant();
}

bool TDBGridModel::CanEdit(const TField* f) const {
  TDataSet* ds = DataSet();
  TDataSource* src = DataSource();
  if (readOnly_ || !f || f->ReadOnly() || !ds || !ds->CanModify() || !src) return false;
  if (!f->IsDataField() && !f->Lookup()) return false;
  // Outside an edit or insert, a cell counts as editable only if AutoEdit lets setData begin the
  // edit itself.
  return ds->State() == dsEdit || ds->State() == dsInsert || src->AutoEdit();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (CanEdit(FieldAt(index.column()))) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  TField* f = FieldAt(index.column());
  TDataSet* ds = DataSet();
  if (!CanEdit(f)) return false;
  return Guarded([&] {
    // The move comes before Edit so that the edit opens on the cell's own record, not on the one
    // active until then.
    if (index.row() != ActiveRow()) ds->GotoBookmark(BookmarkAt(index.row()));
    if (ds->State() != dsEdit && ds->State() != dsInsert) DataSource()->Edit();
    // Edit may leave the dataset's state as it was; the field is then not touched.
    if (ds->State() != dsEdit && ds->State() != dsInsert) return;
    f->SetText(value.toString());
  });
}
