#pragma once

#include <vector>

#include <QTableView>

#include "platform/data/dataset_model.h"

// A grid over a data source: one row per record, the current row following
// the dataset's active record both ways. Cells are edited in place (typing,
// F2 or a double click); the edit goes into the field when the cell is
// left, and the record is posted when the grid moves to another row, as
// moving the dataset always does. With multi-row selection on, rows are
// picked with Ctrl and Shift and read back as bookmarks.
class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr, const QString& name = {});
  ~TDBGrid() override;

  void SetDataSource(TDataSource* source) { model_->SetDataSource(source); }
  TDataSource* DataSource() const { return model_->DataSource(); }
  // A column: field, width in characters (0: the field's size), title.
  void AddColumn(const QString& fieldName, int width = 0, const QString& title = {});
  void ClearColumns();
  void SetReadOnly(bool v) { model_->SetReadOnly(v); }
  void SetMultiSelect(bool on);
  std::vector<TBookmark> SelectedRows() const;
  TDataSetModel* DataModel() const { return model_; }

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void FollowDataSet();
  void ApplyWidths();

  TDataSetModel* model_;
  bool following_ = false;
  int column_ = 0;
};
