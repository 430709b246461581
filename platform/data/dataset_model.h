#pragma once

#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "platform/data/db_types.h"

class TDataSet;
class TDataSource;
class TField;

// A Qt table model over the dataset behind a data source, for grids and
// other item views.
//
// Columns are the chosen ones (field, title, width) or, when none are
// chosen, every visible field (caption = DisplayLabel). Rows are the
// records, read through bookmarks so that the active record never moves
// while a view paints; their texts (DisplayText for showing, Text for
// editing) are read again whenever the dataset reports a change. The
// active record is read from the dataset itself while it is being edited,
// so an edit in progress shows; a record being inserted shows as an extra
// last row until it is posted or cancelled.
//
// Editing a cell moves to its record, enters edit through the data source
// (AutoEdit) and sets the field's text; the record is posted when the
// dataset leaves it, as with any control. Errors never leave setData():
// they are reported through editFailed (a silent abort is not).
class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct TColumn {
    QString FieldName;
    int Width = 0;  // characters; 0 for the field's own
    QString Title;  // empty: the field's display label
  };

  explicit TDataSetModel(TDataSource* source = nullptr, QObject* parent = nullptr);
  ~TDataSetModel() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  TDataSet* DataSet() const;
  // Without columns every visible field is shown. A column whose field the
  // dataset lacks shows empty and cannot be edited.
  void SetColumns(std::vector<TColumn> columns);
  const std::vector<TColumn>& Columns() const { return columns_; }
  // Refuses every cell edit, whatever the dataset allows.
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool ReadOnly() const { return readOnly_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  TField* FieldAt(int column) const;
  // The record of a row (for multi-row selection); empty for the row being
  // inserted and for rows out of range.
  TBookmark BookmarkAt(int row) const;
  // The row of the dataset's active record; -1 when none is shown.
  int CurrentRow() const;
  // Reads the records again.
  void Reload();

 signals:
  void editFailed(const QString& message);
  // The dataset moved to another record by itself (not through setData),
  // so that a view can follow it.
  void activeRecordChanged();

 private:
  class Link;
  struct Row {
    TBookmark bookmark;
    QStringList display, edit;
  };

  bool Inserting() const;
  bool CanEdit(const TField* f) const;
  void RefreshCurrentRow();
  void EditingChanged();
  Row ReadRow(const TBookmark& bookmark) const;

  std::unique_ptr<Link> link_;
  std::vector<TColumn> columns_;
  std::vector<TField*> fields_;  // by column; null where the field is missing
  std::vector<Row> rows_;
  bool readOnly_ = false;
  bool shownInsert_ = false;  // the last row is the record being inserted
  bool destroying_ = false;
};
