#include "platform/data/dataset_model.h"

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

class TDataSetModel::Link : public TDataLink {
 public:
  explicit Link(TDataSetModel* model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_->Reload(); }
  void DataSetChanged() override { model_->Reload(); }
  void LayoutChanged() override { model_->Reload(); }
  // A move does not change what the rows hold; a view only follows it.
  void DataSetScrolled() override { emit model_->activeRecordChanged(); }
  void RecordChanged(TField*) override { model_->RefreshCurrentRow(); }
  void EditingChanged() override { model_->EditingChanged(); }

 private:
  TDataSetModel* model_;
};

TDataSetModel::TDataSetModel(TDataSource* source, QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(this)) {
  link_->SetDataSource(source);
  Reload();
}

TDataSetModel::~TDataSetModel() {
  // Views are gone by now; unlinking must not announce a reset to them.
  destroying_ = true;
  link_->SetDataSource(nullptr);
}

void TDataSetModel::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  Reload();
}

TDataSource* TDataSetModel::DataSource() const { return link_->DataSource(); }
TDataSet* TDataSetModel::DataSet() const { return link_->DataSet(); }

void TDataSetModel::SetColumns(std::vector<TColumn> columns) {
  columns_ = std::move(columns);
  Reload();
}

bool TDataSetModel::Inserting() const {
  TDataSet* ds = DataSet();
  return ds && ds->State() == dsInsert;
}

TDataSetModel::Row TDataSetModel::ReadRow(const TBookmark& bookmark) const {
  Row row;
  row.bookmark = bookmark;
  for (TField* f : fields_) {
    row.display << (f ? f->DisplayText() : QString());
    row.edit << (f ? f->Text() : QString());
  }
  return row;
}

void TDataSetModel::Reload() {
  if (destroying_) return;
  beginResetModel();
  rows_.clear();
  fields_.clear();
  shownInsert_ = false;
  TDataSet* ds = DataSet();
  if (link_->Active() && ds && ds->Active()) {
    if (columns_.empty()) {
      for (int i = 0; i < ds->Fields().Count(); ++i)
        if (ds->Fields()[i]->Visible()) fields_.push_back(ds->Fields()[i]);
    } else {
      for (const TColumn& c : columns_) fields_.push_back(ds->FindField(c.FieldName));
    }
    ds->ForEachRecord([&](const TBookmark& bm) {
      rows_.push_back(ReadRow(bm));
      return true;
    });
    // The record being inserted is not stored yet: it is the extra last
    // row, read from the dataset itself.
    if (ds->State() == dsInsert) {
      rows_.push_back(ReadRow({}));
      shownInsert_ = true;
    }
  }
  endResetModel();
}

void TDataSetModel::EditingChanged() {
  // Only the start or end of an insert changes the row count; an edit that
  // begins or ends changes one row.
  if (Inserting() != shownInsert_)
    Reload();
  else
    RefreshCurrentRow();
}

int TDataSetModel::CurrentRow() const {
  TDataSet* ds = DataSet();
  if (!link_->Active() || !ds || !ds->Active()) return -1;
  if (ds->State() == dsInsert) return shownInsert_ ? static_cast<int>(rows_.size()) - 1 : -1;
  TBookmark current = ds->GetBookmark();
  if (current.empty()) return -1;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (!rows_[i].bookmark.empty() && ds->CompareBookmarks(rows_[i].bookmark, current) == 0)
      return static_cast<int>(i);
  return -1;
}

void TDataSetModel::RefreshCurrentRow() {
  int r = CurrentRow();
  if (r < 0) return;
  // The live record, with any edit in progress.
  rows_[static_cast<size_t>(r)] = ReadRow(rows_[static_cast<size_t>(r)].bookmark);
  emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

TField* TDataSetModel::FieldAt(int column) const {
  return column >= 0 && column < static_cast<int>(fields_.size()) ? fields_[static_cast<size_t>(column)]
                                                                  : nullptr;
}

TBookmark TDataSetModel::BookmarkAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].bookmark
                                                          : TBookmark{};
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  return role == Qt::DisplayRole ? row.display.value(index.column()) : row.edit.value(index.column());
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section >= 0 && section < static_cast<int>(columns_.size()) &&
      !columns_[static_cast<size_t>(section)].Title.isEmpty())
    return columns_[static_cast<size_t>(section)].Title;
  TField* f = FieldAt(section);
  return f ? QVariant(f->DisplayLabel()) : QVariant();
}

bool TDataSetModel::CanEdit(const TField* f) const {
  TDataSet* ds = DataSet();
  TDataSource* src = DataSource();
  if (readOnly_ || link_->ReadOnly() || !f || f->ReadOnly() || !ds || !ds->CanModify() || !src) return false;
  if (!f->IsDataField() && !f->Lookup()) return false;
  return ds->State() == dsEdit || ds->State() == dsInsert || src->AutoEdit();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (CanEdit(FieldAt(index.column()))) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  TField* f = FieldAt(index.column());
  try {
    TDataSet* ds = DataSet();
    if (index.row() != CurrentRow()) {
      const TBookmark bm = BookmarkAt(index.row());
      if (bm.empty()) return false;
      ds->GotoBookmark(bm);
    }
    if (!link_->Edit()) return false;
    f->SetText(value.toString());
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const Exception& e) {
    emit editFailed(QString::fromStdU16String(e.Message()));
    return false;
  }
}
