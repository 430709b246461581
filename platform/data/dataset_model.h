#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/db_types.h"

class TDataSet;
class TDataSource;
class TField;

// A Qt table model over the dataset behind a data source, for grids and
// other item views.
//
// Columns are the chosen ones (field, title, width) or, when none are
// chosen, every visible field (caption = DisplayLabel). A column may show
// its field as a check box: checked when the field's text is ValueChecked.
//
// Rows are the records, one row per record. The model reads only the
// records a view asks for, through the dataset (VisitRecords), so that a
// view over a table of any size opens and scrolls at once; the active
// record never moves while a view paints. A dataset of at most ReadAll
// records is read whole. A larger one is read a page at a time: around the
// active record, from either end, or from the records already read. A row's
// place counts the records before it; where that count is not known (the
// dataset jumped to a record in the middle of a large table) the model
// places the record where the active record was last shown and puts the
// place right as soon as a read meets either end; views are told by
// rowsRemapped that rows now stand for other records.
//
// Texts (DisplayText for showing, Text for editing) are read again whenever
// the dataset reports a change. The active record is read from the dataset
// itself while it is being edited, so an edit in progress shows; a record
// being inserted shows at its place (before the record that was current,
// or after the last when appended) until it is posted or cancelled.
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
    bool CheckBox = false;
    QString ValueChecked = QStringLiteral("True");
    QString ValueUnchecked = QStringLiteral("False");
    bool NewRecordOnly = false;  // edited only in a record being inserted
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
  // A new title for a column, without reading the records again.
  void SetColumnTitle(int column, const QString& title);
  // Refuses every cell edit, whatever the dataset allows.
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool ReadOnly() const { return readOnly_; }
  // A dataset of up to readAll records is read whole; a larger one page
  // records at a time (at least 8), and a walk of at most walkBudget
  // records finds where a record it jumped to stands. Takes effect at the
  // next reload.
  void SetReadLimits(int readAll, int page, int walkBudget);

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
  // Whether the rows' places are known exactly (see above).
  bool ExactRows() const { return w_.exact; }
  // The row of a record among those read; -1 when it is not one of them.
  int RowOfBookmark(const TBookmark& bookmark) const;
  // Reads the records again.
  void Reload();

 signals:
  void editFailed(const QString& message);
  // The dataset moved to another record by itself (not through setData),
  // so that a view can follow it.
  void activeRecordChanged();
  // Rows stand for other records than before; what a view keeps by row
  // (its selection) is stale.
  void rowsRemapped();
  // A field of the active record changed while it was being edited.
  void fieldChanged(TField* field);

 private:
  class Link;
  struct Row {
    TBookmark bookmark;
    QStringList display, edit;
  };
  using Places = std::unordered_map<std::string, int>;  // bookmark -> place
  // What has been read: rows[i] is the stored record at place first + i of
  // count stored records; exact tells whether the places are known.
  struct Window {
    std::deque<Row> rows;
    Places places;
    int first = 0;
    int count = 0;
    bool exact = true;

    int Last() const { return first + static_cast<int>(rows.size()) - 1; }
    bool Holds(int place) const { return !rows.empty() && place >= first && place <= Last(); }
    void PushBack(Row row);
    void PushFront(Row row);
    void Trim(int keep, size_t most);
    void Shift(int by);
  };
  enum class TFix { None, Shifted, Reload };

  bool CanEdit(const TField* f) const;
  bool IsCheckColumn(int column) const;
  Row ReadRow(const TBookmark& bookmark, const std::vector<TField*>& fields) const;
  Row ReadRow(const TBookmark& bookmark) const { return ReadRow(bookmark, fields_); }
  static std::string Key(const TBookmark& bm) { return std::string(bm.begin(), bm.end()); }
  void RefreshCurrentRow();
  void EditingChanged();
  void ActiveMoved();
  void RecordChanged(TField* field);
  void AllRowsChanged();

  // Rows of the view and places of stored records differ by the row of a
  // record being inserted.
  int StoredOf(int row) const { return inserting_ && row > insertRow_ ? row - 1 : row; }
  int RowOf(int stored) const { return inserting_ && stored >= insertRow_ ? stored + 1 : stored; }
  const Row* RowAt(int row) const;
  // Makes the stored record at place `stored` one of those read; false
  // when it cannot be read now.
  bool Ensure(int stored) const;
  bool Extend(int stored, bool forward) const;
  bool ReadFrom(Window& w, int stored, const std::vector<TField*>& fields) const;
  // Reads the records around the record of bm into w and places it:
  // exactly when the read meets an end, or a neighbour has a place in
  // hints, or a walk of at most the walk budget meets an end; else at
  // `estimate`. False when bm is gone.
  bool Anchor(Window& w, const TBookmark& bm, int estimate, const Places* hints,
              const std::vector<TField*>& fields) const;
  void ReadAll(Window& w, const std::vector<TField*>& fields) const;
  // A read found the window in another place, or the count wrong: put
  // right once the view has finished painting.
  void Schedule(TFix fix) const;
  void ApplyFix();

  std::unique_ptr<Link> link_;
  std::vector<TColumn> columns_;
  std::vector<TField*> fields_;  // by column; null where the field is missing
  bool readOnly_ = false;
  bool destroying_ = false;
  int readAll_ = 1000;
  int page_ = 64;
  // About 15 ms of an engine table's records on this machine's kind.
  int walkBudget_ = 10000;

  mutable Window w_;
  mutable TFix pending_ = TFix::None;
  bool inserting_ = false;
  int insertRow_ = 0;  // the row of the record being inserted
  Row insertShown_;
  int lastActiveRow_ = 0;
};
