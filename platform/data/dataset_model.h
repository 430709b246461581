#pragma once

#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "platform/data/db_types.h"

class TDataSet;
class TDataSource;
class TField;

// A Qt table model over the dataset behind a data source, so that grids
// can show and edit it: one column per visible field (caption =
// DisplayLabel), one row per record, DisplayText for showing and Text for
// editing. Rows are read without moving the dataset; they are read again
// whenever the dataset reports a change. A record being inserted shows
// once it is posted. Editing a cell moves to its record, enters edit
// through the data source (AutoEdit) and sets the field's text; the record
// is posted when the dataset leaves it, as with any control. Errors never
// leave setData(): they are reported through editFailed (a silent abort
// is not).
class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDataSetModel(TDataSource* source, QObject* parent = nullptr);
  ~TDataSetModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  TField* FieldAt(int column) const;
  // The row of the dataset's active record; -1 when none is shown.
  int CurrentRow() const;

 signals:
  void editFailed(const QString& message);

 private:
  class Link;
  struct Row {
    TBookmark bookmark;
    QStringList display, edit;
  };

  void Reload();
  void RefreshCurrentRow();
  Row ReadRow(const TBookmark& bookmark) const;

  std::unique_ptr<Link> link_;
  std::vector<TField*> columns_;
  std::vector<Row> rows_;
};
