#pragma once

#include <QPersistentModelIndex>
#include <QTableView>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/data/dataset_model.h"
#include "platform/lang/si_lang_dispatcher.h"

class TDBControl;
class QKeyEvent;

// A column title in the three languages; one text serves all three.
struct TColumnTitles {
  TColumnTitles() = default;
  TColumnTitles(const QString& all) : English(all) {}                  // NOLINT: one title for every language
  TColumnTitles(const char* all) : English(QString::fromUtf8(all)) {}  // NOLINT
  TColumnTitles(QString english, QString traditional, QString simplified)
      : English(std::move(english)), Traditional(std::move(traditional)), Simplified(std::move(simplified)) {}
  // The title of a language (1 English, 2 Traditional, 3 Simplified);
  // the English one where the language has none.
  QString For(int language) const;

  QString English, Traditional, Simplified;
};

// A column of the grid: its field, width in characters (0: the field's
// size), title, and whether it shows a check box (checked when the field's
// text is ValueChecked; a click or the space bar turns it over).
// NewRecordOnly: its cells are edited only in a record being inserted (the
// code of a list's row, which other rows may refer to).
struct TGridColumn {
  QString FieldName;
  int Width = 0;
  TColumnTitles Title;
  bool CheckBox = false;
  QString ValueChecked = QStringLiteral("True");
  QString ValueUnchecked = QStringLiteral("False");
  bool NewRecordOnly = false;
};

// Keys the grid acts on while its cells can be edited: Enter moves to the
// next column (past the last, to the next row, and past the last row to a
// new record); Insert (without Ctrl) inserts a record before the current
// one, and Down on the last row appends one; Ctrl+Delete deletes the
// current record without asking (cancels a new one).
enum TGridKeyOption : uint8_t { gkEnterToNextColumn, gkInsert, gkDelete };
using TGridKeyOptions = TSet<TGridKeyOption>;

// A grid over a data source: one row per record, the current row following
// the dataset's active record both ways. It reads only the records it shows
// (TDataSetModel), so a grid over a table of any size opens at once.
//
// Cells are edited in place (typing, F2 or a double click) while the grid
// is not read-only and the dataset can be edited; the edit goes into the
// field when the cell is left, and the record is posted when the grid moves
// to another row, as moving the dataset always does. Typing on a cell that
// cannot be edited does nothing (it never jumps to another row). A column
// may be edited by a data-aware control of the form instead (a look-up
// combo, a date or calculator edit bound to the same field): the grid shows
// the control in the cell while the cell is edited and keeps it afterwards.
// When the control refuses what was typed (an unknown code, a bad date),
// the cell stays in edit with the typed text, and the grid stays on its
// row, until the user puts it right or Esc gives the edit up.
//
// Esc with the record being edited or inserted and no cell in edit cancels
// the record (a form without a Cancel button of its own lets the grid have
// the key first: see TForm).
//
// With multi-row selection on, rows are picked with Ctrl and Shift and read
// back as bookmarks, in the order they were picked; the pick survives the
// grid reading its records again.
//
// Events, each run guarded: OnKeyDown sees every key before the grid or a
// cell's editor acts on it (setting Key to 0 keeps the key from them);
// OnEnter and OnExit when the focus comes into the grid (its cells'
// editors included) and leaves it; OnCellChanged when the current cell
// changes; OnFieldChanged when a field of the record being edited changes;
// OnTitleClick when a column title is clicked. None runs while the grid
// reads its records afresh (a reset can move the focus and synthesise
// keys, also while the form is being destroyed).
class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr, const QString& name = {});
  ~TDBGrid() override;

  void SetDataSource(TDataSource* source) { model_->SetDataSource(source); }
  TDataSource* DataSource() const { return model_->DataSource(); }
  TDataSet* DataSet() const { return model_->DataSet(); }

  void AddColumn(const QString& fieldName, int width = 0, const TColumnTitles& title = {});
  void AddCheckBoxColumn(const QString& fieldName, int width, const TColumnTitles& title,
                         const QString& valueChecked = QStringLiteral("True"),
                         const QString& valueUnchecked = QStringLiteral("False"));
  // The whole column list at once (a language switch of a form re-applies
  // its list this way).
  void SetColumns(std::vector<TGridColumn> columns);
  void ClearColumns() { SetColumns({}); }
  const std::vector<TGridColumn>& Columns() const { return columns_; }
  // The form's data-aware control that edits the cells of a column.
  void SetColumnControl(const QString& fieldName, TDBControl* control);
  TDBControl* ColumnControl(int column) const;

  void SetReadOnly(bool v);
  bool ReadOnly() const { return model_->ReadOnly(); }
  void SetKeyOptions(TGridKeyOptions options) { keyOptions_ = options; }
  TGridKeyOptions KeyOptions() const { return keyOptions_; }
  void SetMultiSelect(bool on);
  bool MultiSelect() const { return multiSelect_; }
  std::vector<TBookmark> SelectedRows() const { return selected_; }
  void ClearSelectedRows();
  // Alternating rows in this colour.
  void SetAlternateRowColor(const QColor& color);

  // The field of the current column; null when none.
  TField* SelectedField() const;
  // The record is being edited or inserted, and the grid can be edited.
  bool HasPendingRow() const;
  // A cell's edit is open.
  bool CellInEdit() const { return state() == QAbstractItemView::EditingState; }
  // Puts the current cell on a column of the current row, gives the grid
  // the focus and opens the cell's edit where it can be edited.
  void EditCell(int column);
  // Makes a column of the current row the current cell.
  void SetSelectedColumn(int column);
  TDataSetModel* DataModel() const { return model_; }

  std::function<void(TDBGrid* Sender, int& Key, Qt::KeyboardModifiers Shift)> OnKeyDown;
  std::function<void(TDBGrid*Sender)> OnEnter, OnExit, OnCellChanged;
  std::function<void(TDBGrid* Sender, TField* Field)> OnFieldChanged;
  std::function<void(TDBGrid* Sender, int Column, TField* Field)> OnTitleClick;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void keyboardSearch(const QString& search) override;

 private:
  class Delegate;
  friend class Delegate;

  void FollowDataSet();
  // The editor of the cell being edited; null when none is.
  QWidget* OpenEditor() const;
  void ApplyWidths();
  void ApplyTitles();
  void SetCurrentCell(int row, int column);
  void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void Reselect();
  void FocusChanged(QWidget* old, QWidget* now);
  bool Within(const QWidget* w) const;
  // OnKeyDown; true when it took the key.
  bool RunKeyHook(QKeyEvent* event);
  // The grid's own keys (see TGridKeyOption); true when acted on.
  bool RowKey(QKeyEvent* event);
  // A key sent to a cell's editor; true when the grid took it.
  bool EditorKey(QWidget* editor, QKeyEvent* event);
  void NextCell();
  // Reverts the control whose refused text kept its cell in edit.
  void GiveUpRefused();
  bool CanInsertRow() const;
  bool CanDeleteRow() const;

  TDataSetModel* model_;
  Delegate* delegate_;
  std::vector<TGridColumn> columns_;
  std::vector<std::pair<QString, TDBControl*>> controls_;  // by field name
  TGridKeyOptions keyOptions_;
  bool multiSelect_ = false;
  std::vector<TBookmark> selected_;
  std::set<TBookmark> selectedSet_;
  bool following_ = false;
  bool reselecting_ = false;
  bool resetting_ = false;  // the model reads its records afresh
  const QKeyEvent* hooked_ = nullptr;
  QWidget* enterClosing_ = nullptr;  // the editor Enter is closing
  QWidget* refused_ = nullptr;       // a control's editor that refused its text
  bool keptOpen_ = false;            // an editor was kept open while the cell moved
  bool returning_ = false;           // going back to the cell kept in edit
  // A cell whose text the field refused, and that text: its editor opens
  // again with it as it closes, for the user to put right.
  bool fieldRefused_ = false;
  QPersistentModelIndex refusedAt_;
  QString refusedText_;
  bool focusWithin_ = false;
  int column_ = 0;
  TLangSubscription language_;
};
