#pragma once

#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

// The grid's own model rather than the dataset framework's general one: the
// grid needs chosen columns with titles and widths, each row's bookmark
// (multi-row selection) and word of the dataset moving by itself.
//
// The records of a data source as a table for item views: one row per
// record (read through bookmarks, so the active record never moves while
// the view paints), one column per chosen field. The active record is read
// from the dataset itself, so an edit in progress shows. Writing a cell
// puts the record into edit (when the data source's AutoEdit allows) and
// sets the field's text.
class TDBGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct TColumn {
    QString FieldName;
    int Width = 0;  // characters; 0 for the field's own
    QString Title;  // empty: the field's display label
  };

  explicit TDBGridModel(QObject* parent = nullptr);
  ~TDBGridModel() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  TDataSet* DataSet() const;
  // Without columns every visible field is shown.
  void SetColumns(std::vector<TColumn> columns);
  const std::vector<TColumn>& Columns() const { return columns_; }
  void SetReadOnly(bool v) { readOnly_ = v; }

  TField* FieldAt(int column) const;
  TBookmark BookmarkAt(int row) const;
  // The row of the active record; -1 when there is none.
  int ActiveRow() const;
  // Re-reads the record list.
  void Reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  // The dataset moved to another record (not by this model).
  void ActiveRecordChanged();

 private:
  class Link;
  bool Inserting() const;
  bool CanEdit(const TField* f) const;
  void RecordChanged();

  std::unique_ptr<Link> link_;
  std::vector<TColumn> columns_;
  std::vector<TField*> fields_;
  std::vector<TBookmark> rows_;
  bool readOnly_ = false;
  bool shownInsert_ = false;
  bool destroying_ = false;  // the rows include the record being inserted
};
