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
  // A move does not change what the rows hold.
  void DataSetScrolled() override {}
  void RecordChanged(TField*) override { model_->RefreshCurrentRow(); }

 private:
  TDataSetModel* model_;
};

TDataSetModel::TDataSetModel(TDataSource* source, QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(this)) {
  link_->SetDataSource(source);
  Reload();
}

TDataSetModel::~TDataSetModel() = default;

TDataSetModel::Row TDataSetModel::ReadRow(const TBookmark& bookmark) const {
  Row row;
  row.bookmark = bookmark;
  for (TField* f : columns_) {
    row.display << f->DisplayText();
    row.edit << f->Text();
  }
  return row;
}

void TDataSetModel::Reload() {
  beginResetModel();
  rows_.clear();
  columns_.clear();
  TDataSet* ds = link_->DataSet();
  if (link_->Active() && ds && ds->Active()) {
    for (int i = 0; i < ds->Fields().Count(); ++i)
      if (ds->Fields()[i]->Visible()) columns_.push_back(ds->Fields()[i]);
    ds->ForEachRecord([&](const TBookmark& bm) {
      rows_.push_back(ReadRow(bm));
      return true;
    });
  }
  endResetModel();
}

int TDataSetModel::CurrentRow() const {
  TDataSet* ds = link_->DataSet();
  if (!ds || !ds->Active()) return -1;
  TBookmark current = ds->GetBookmark();
  if (current.empty()) return -1;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (ds->CompareBookmarks(rows_[i].bookmark, current) == 0) return static_cast<int>(i);
  return -1;
}

void TDataSetModel::RefreshCurrentRow() {
  int r = CurrentRow();
  if (r < 0) return;
  // The live record, with any edit in progress.
  rows_[static_cast<size_t>(r)] = ReadRow(rows_[static_cast<size_t>(r)].bookmark);
  emit dataChanged(index(r, 0), index(r, static_cast<int>(columns_.size()) - 1));
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

TField* TDataSetModel::FieldAt(int column) const {
  return column >= 0 && column < static_cast<int>(columns_.size()) ? columns_[static_cast<size_t>(column)]
                                                                   : nullptr;
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) return row.display.value(index.column());
  if (role == Qt::EditRole) return row.edit.value(index.column());
  return {};
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  TField* f = FieldAt(section);
  return f ? QVariant(f->DisplayLabel()) : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  TField* f = FieldAt(index.column());
  TDataSet* ds = link_->DataSet();
  if (f && ds && f->IsDataField() && !f->ReadOnly() && ds->CanModify() && !link_->ReadOnly())
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  TField* f = FieldAt(index.column());
  try {
    TDataSet* ds = link_->DataSet();
    if (index.row() != CurrentRow()) ds->GotoBookmark(rows_.at(static_cast<size_t>(index.row())).bookmark);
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
