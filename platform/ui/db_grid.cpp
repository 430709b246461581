#include "platform/ui/db_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_control.h"
#include "platform/ui/guard.h"

QString TColumnTitles::For(int language) const {
  const QString& t = language == langTraditional ? Traditional : language == langSimplified ? Simplified : English;
  return t.isEmpty() ? English : t;
}

// Cell editors: the field's text in a line edit, the form's control where a
// column has one, and a click on a check-box cell that turns it over.
class TDBGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (TDBControl* c = grid_->ColumnControl(index.column())) {
      QWidget* w = c->Widget();
      if (w->parentWidget() != parent) w->setParent(parent);
      return w;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // The form's control outlives the edit of one cell.
    if (IsControl(editor)) {
      editor->hide();
      return;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (IsControl(editor)) return;  // it shows its field itself
    QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    for (const auto& [name, control] : grid_->controls_)
      if (control->Widget() == editor) {
        // A refused text keeps the cell in edit (see closeEditor).
        grid_->refused_ = control->WriteChange() ? nullptr : editor;
        return;
      }
    // Taken first: the refusal shows the record's value again in the editor.
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QString typed = line ? line->text() : QString();
    grid_->fieldRefused_ = false;
    QStyledItemDelegate::setModelData(editor, model, index);
    if (line && grid_->fieldRefused_) {
      grid_->refusedAt_ = index;
      grid_->refusedText_ = typed;
    }
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (!(model->flags(index) & Qt::ItemIsUserCheckable))
      return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A check box turns over on the press anywhere in its cell; the release
    // and a double click start nothing of their own.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) return true;
    const bool click = type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    const bool space = type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    if (!click && !space) return false;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (grid_->EditorKey(editor, key)) return true;
      // The keys of a control's open list are the control's, not the
      // ends of the cell's edit.
      for (const auto& [name, control] : grid_->controls_)
        if (control->Widget() == editor && control->WantsKey(key)) return false;
      // Enter ends the edit a moment later (see closeEditor).
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) grid_->enterClosing_ = editor;
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  bool IsControl(const QWidget* editor) const {
    for (const auto& [name, control] : grid_->controls_)
      if (control->Widget() == editor) return true;
    return false;
  }

  TDBGrid* grid_;
};

TDBGrid::TDBGrid(QWidget* parent, const QString& name)
    : QTableView(parent), model_(new TDataSetModel(nullptr, this)), delegate_(new Delegate(this)) {
  setObjectName(name);
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // Rows of one height: the grid never measures the records it has not read.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) + 8);
  horizontalHeader()->setSectionsClickable(true);
  connect(model_, &TDataSetModel::activeRecordChanged, this, [this] { FollowDataSet(); });
  // A cell the field refused: the record keeps its value, the user is told
  // why, and the cell's editor opens again with the typed text (closeEditor).
  connect(model_, &TDataSetModel::editFailed, this, [this](const QString& message) {
    fieldRefused_ = true;
    Guarded([&] { MessageDlgText(message, mtError, {mbOK}); });
  });
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    resetting_ = true;
    GiveUpRefused();
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    resetting_ = false;
    ApplyWidths();
    Reselect();
    FollowDataSet();
  });
  connect(model_, &TDataSetModel::rowsRemapped, this, [this] { Reselect(); });
  connect(model_, &TDataSetModel::fieldChanged, this, [this](TField* f) {
    if (OnFieldChanged && !resetting_) Guarded([&] { OnFieldChanged(this, f); });
  });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& s, const QItemSelection& d) { SelectionChanged(s, d); });
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (OnTitleClick) Guarded([&] { OnTitleClick(this, column, model_->FieldAt(column)); });
  });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  language_ = LangDispatcher().Subscribe([this](int) { ApplyTitles(); });
}

TDBGrid::~TDBGrid() {
  disconnect(model_, nullptr, this, nullptr);
  disconnect(qApp, nullptr, this, nullptr);
}

// ----------------------------------------------------------------- columns

void TDBGrid::AddColumn(const QString& fieldName, int width, const TColumnTitles& title) {
  std::vector<TGridColumn> columns = columns_;
  columns.push_back({fieldName, width, title});
  SetColumns(std::move(columns));
}

void TDBGrid::AddCheckBoxColumn(const QString& fieldName, int width, const TColumnTitles& title,
                                const QString& valueChecked, const QString& valueUnchecked) {
  std::vector<TGridColumn> columns = columns_;
  columns.push_back({fieldName, width, title, true, valueChecked, valueUnchecked});
  SetColumns(std::move(columns));
}

void TDBGrid::SetColumns(std::vector<TGridColumn> columns) {
  columns_ = std::move(columns);
  const int language = LangDispatcher().ActiveLanguage();
  std::vector<TDataSetModel::TColumn> shown;
  for (const TGridColumn& c : columns_)
    shown.push_back(
        {c.FieldName, c.Width, c.Title.For(language), c.CheckBox, c.ValueChecked, c.ValueUnchecked, c.NewRecordOnly});
  model_->SetColumns(std::move(shown));
}

void TDBGrid::ApplyTitles() {
  const int language = LangDispatcher().ActiveLanguage();
  for (size_t i = 0; i < columns_.size(); ++i)
    model_->SetColumnTitle(static_cast<int>(i), columns_[i].Title.For(language));
  ApplyWidths();
}

void TDBGrid::ApplyWidths() {
  const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const QHeaderView* header = horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int c = 0; c < model_->columnCount(); ++c) {
    int chars = c < static_cast<int>(columns_.size()) ? columns_[static_cast<size_t>(c)].Width : 0;
    if (chars <= 0) {
      const TField* f = model_->FieldAt(c);
      chars = f && f->Size() > 0 ? std::min(f->Size(), 40) : 10;
    }
    // Never narrower than its title in the language shown: a title cut
    // short reads as another word.
    const QString title = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    int titleWidth = 0;
    for (const QString& line : title.split(u'\n'))
      titleWidth = std::max(titleWidth, header->fontMetrics().horizontalAdvance(line));
    setColumnWidth(c, std::max(chars * charWidth + 8, titleWidth + 2 * margin));
  }
}

void TDBGrid::SetColumnControl(const QString& fieldName, TDBControl* control) {
  controls_.erase(std::remove_if(controls_.begin(), controls_.end(),
                                 [&](const auto& c) { return c.first.compare(fieldName, Qt::CaseInsensitive) == 0; }),
                  controls_.end());
  if (!control) return;
  control->Widget()->hide();
  controls_.emplace_back(fieldName, control);
}

TDBControl* TDBGrid::ColumnControl(int column) const {
  const TField* f = model_->FieldAt(column);
  const QString name = f ? f->FieldName()
                       : column >= 0 && column < static_cast<int>(columns_.size())
                           ? columns_[static_cast<size_t>(column)].FieldName
                           : QString();
  for (const auto& [field, control] : controls_)
    if (!name.isEmpty() && field.compare(name, Qt::CaseInsensitive) == 0) return control;
  return nullptr;
}

void TDBGrid::SetReadOnly(bool v) {
  if (v) GiveUpRefused();
  if (QWidget* editor = v ? OpenEditor() : nullptr) closeEditor(editor, QAbstractItemDelegate::NoHint);
  model_->SetReadOnly(v);
}

void TDBGrid::SetAlternateRowColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::AlternateBase, color);
  setPalette(p);
  setAlternatingRowColors(true);
}

// ----------------------------------------------------------------- selection

void TDBGrid::SetMultiSelect(bool on) {
  multiSelect_ = on;
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  ClearSelectedRows();
}

void TDBGrid::ClearSelectedRows() {
  selected_.clear();
  selectedSet_.clear();
  reselecting_ = true;
  selectionModel()->clearSelection();
  reselecting_ = false;
}

void TDBGrid::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (reselecting_ || !multiSelect_) return;
  for (const QItemSelectionRange& range : deselected)
    for (int row = range.top(); row <= range.bottom(); ++row) {
      if (selectionModel()->isRowSelected(row, QModelIndex())) continue;
      const TBookmark bm = model_->BookmarkAt(row);
      if (selectedSet_.erase(bm)) selected_.erase(std::find(selected_.begin(), selected_.end(), bm));
    }
  for (const QItemSelectionRange& range : selected)
    for (int row = range.top(); row <= range.bottom(); ++row) {
      TBookmark bm = model_->BookmarkAt(row);
      if (!bm.empty() && selectedSet_.insert(bm).second) selected_.push_back(std::move(bm));
    }
}

void TDBGrid::Reselect() {
  // The view forgets its selection when the rows are read afresh; the
  // picked records are kept here and shown picked again.
  if (!multiSelect_) return;
  reselecting_ = true;
  QItemSelection selection;
  for (const TBookmark& bm : selected_) {
    const int row = model_->RowOfBookmark(bm);
    if (row >= 0) selection.select(model_->index(row, 0), model_->index(row, std::max(0, model_->columnCount() - 1)));
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  reselecting_ = false;
}

// ----------------------------------------------------------------- the current cell

TField* TDBGrid::SelectedField() const {
  return model_->FieldAt(currentIndex().isValid() ? currentIndex().column() : column_);
}

bool TDBGrid::HasPendingRow() const {
  TDataSet* ds = model_->DataSet();
  return !model_->ReadOnly() && ds && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert);
}

void TDBGrid::EditCell(int column) {
  setFocus(Qt::OtherFocusReason);
  SetSelectedColumn(column);
  const QModelIndex cell = currentIndex();
  if (cell.isValid() && (model_->flags(cell) & Qt::ItemIsEditable)) edit(cell);
}

void TDBGrid::SetSelectedColumn(int column) {
  if (column < 0 || column >= model_->columnCount()) return;
  const int row = currentIndex().isValid() ? currentIndex().row() : model_->CurrentRow();
  column_ = column;
  if (row >= 0) SetCurrentCell(row, column);
}

void TDBGrid::SetCurrentCell(int row, int column) {
  // Moving the current cell must not undo the rows the user picked.
  selectionModel()->setCurrentIndex(model_->index(row, column),
                                    multiSelect_ ? QItemSelectionModel::NoUpdate : QItemSelectionModel::ClearAndSelect);
}

void TDBGrid::FollowDataSet() {
  const int row = model_->CurrentRow();
  if (row < 0) return;
  if (row == currentIndex().row()) {
    scrollTo(currentIndex());
    return;
  }
  following_ = true;
  // A reload of the records clears the current cell; the column stays.
  const int column = currentIndex().isValid() ? currentIndex().column() : column_;
  SetCurrentCell(row, std::clamp(column, 0, std::max(0, model_->columnCount() - 1)));
  following_ = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  keptOpen_ = false;
  // The dataset moved by itself: a refused edit cannot stay behind.
  if (following_ && !returning_) GiveUpRefused();
  QTableView::currentChanged(current, previous);
  QPointer<TDBGrid> self = this;
  if (keptOpen_ && previous.isValid() && current != previous) {
    // The cell being left refused what was typed into it: the grid stays
    // on it, its edit open.
    keptOpen_ = false;
    following_ = returning_ = true;
    SetCurrentCell(previous.row(), previous.column());
    if (self) following_ = returning_ = false;
    return;
  }
  if (current.isValid()) column_ = current.column();
  if (!current.isValid() || current == previous) return;
  if (!following_ && current.row() != previous.row()) {
    TDataSet* ds = model_->DataSet();
    const TBookmark bm = model_->BookmarkAt(current.row());
    if (ds && !bm.empty()) {
      // Moving posts the record that was edited; when the post is refused
      // the grid goes back to it.
      if (!Guarded([&] { ds->GotoBookmark(bm); })) {
        if (self) FollowDataSet();
        return;
      }
    }
  }
  if (self && OnCellChanged && !resetting_) Guarded([&] { OnCellChanged(this); });
}

// ----------------------------------------------------------------- keys

bool TDBGrid::RunKeyHook(QKeyEvent* event) {
  if (!OnKeyDown || resetting_) return false;
  int key = event->key();
  QPointer<TDBGrid> self = this;
  const bool ok = Guarded([&] { OnKeyDown(this, key, event->modifiers()); });
  if (!self) return true;
  if (ok && key != 0) return false;
  event->accept();
  return true;
}

bool TDBGrid::CanInsertRow() const {
  TDataSet* ds = model_->DataSet();
  return !model_->ReadOnly() && keyOptions_.Contains(gkInsert) && ds && ds->Active() && ds->CanModify();
}

bool TDBGrid::CanDeleteRow() const {
  TDataSet* ds = model_->DataSet();
  return !model_->ReadOnly() && keyOptions_.Contains(gkDelete) && ds && ds->Active() && ds->CanModify() &&
         !ds->IsEmpty();
}

bool TDBGrid::RowKey(QKeyEvent* event) {
  TDataSet* ds = model_->DataSet();
  if (!ds) return false;
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (key == Qt::Key_Insert && !(mods & Qt::ControlModifier) && CanInsertRow()) {
    Guarded([&] { ds->Insert(); });
    return true;
  }
  if (key == Qt::Key_Delete && mods == Qt::ControlModifier && CanDeleteRow()) {
    Guarded([&] {
      if (ds->State() == dsInsert)
        ds->Cancel();
      else
        ds->Delete();
    });
    return true;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier &&
      keyOptions_.Contains(gkEnterToNextColumn)) {
    NextCell();
    return true;
  }
  if (key == Qt::Key_Down && mods == Qt::NoModifier && currentIndex().row() == model_->rowCount() - 1 &&
      CanInsertRow() && !(ds->State() == dsInsert && !ds->Modified())) {
    Guarded([&] { ds->Append(); });
    return true;
  }
  return false;
}

QWidget* TDBGrid::OpenEditor() const {
  if (state() != QAbstractItemView::EditingState) return nullptr;
  for (QWidget* w : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) return w;
  return nullptr;
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
  // The focus came back to the grid past a cell's editor (another window
  // was active meanwhile): that edit is over.
  if (QWidget* editor = OpenEditor()) {
    QPointer<TDBGrid> self = this;
    commitData(editor);
    if (self) closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  QTableView::focusInEvent(event);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  // A key a cell's editor left unused comes up here: the hook and the
  // grid saw it on its way into the editor.
  if (state() == QAbstractItemView::EditingState && !hasFocus()) {
    QTableView::keyPressEvent(event);
    return;
  }
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      HasPendingRow()) {
    TDataSet* ds = model_->DataSet();
    Guarded([&] { ds->Cancel(); });
    event->accept();
    return;
  }
  // The key that opens a cell's editor is passed on to it: seen once.
  hooked_ = event;
  struct Reset {
    const QKeyEvent*& key;
    ~Reset() { key = nullptr; }
  } reset{hooked_};
  if (RunKeyHook(event) || RowKey(event)) return;
  QTableView::keyPressEvent(event);
}

bool TDBGrid::EditorKey(QWidget* editor, QKeyEvent* event) {
  if (event == hooked_) return false;
  if (RunKeyHook(event)) return true;
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool rowKey = (event->key() == Qt::Key_Insert && !(mods & Qt::ControlModifier)) ||
                      (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier);
  if (!rowKey) return false;
  // Inserting or deleting a record ends the cell's edit first.
  QPointer<TDBGrid> self = this;
  commitData(editor);
  if (self) closeEditor(editor, QAbstractItemDelegate::NoHint);
  // A refused text stays in its cell: no row is made or taken meanwhile.
  if (self && state() != QAbstractItemView::EditingState) RowKey(event);
  return true;
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (editor != nullptr && editor == refused_ && hint != QAbstractItemDelegate::RevertModelCache) {
    // Kept open on the text the control refused, for the user to put
    // right (the control takes the focus back itself).
    if (editor == enterClosing_) enterClosing_ = nullptr;
    keptOpen_ = true;
    return;
  }
  if (editor != nullptr && hint == QAbstractItemDelegate::RevertModelCache) {
    // Esc: what was typed into the cell is given up, refused or not; left
    // in the control, it would be judged when the cell is edited again.
    if (editor == refused_) refused_ = nullptr;
    for (const auto& [name, control] : controls_)
      if (control->Widget() == editor) control->RevertChange();
  }
  // Enter in a cell's editor ends the edit with this hint (so does a move
  // to another row, which must not move on again); an editor that was
  // closed already (the current cell moved meanwhile) moves nothing.
  const bool byEnter = editor == enterClosing_ && state() == QAbstractItemView::EditingState;
  enterClosing_ = nullptr;
  if (refusedAt_.isValid()) {
    // The refused text comes back where it was typed, the cursor after it,
    // so the next key goes on with it.
    const QPersistentModelIndex at = refusedAt_;
    const QString text = refusedText_;
    refusedAt_ = QPersistentModelIndex();
    refusedText_.clear();
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    setCurrentIndex(at);
    edit(at);
    if (auto* line = qobject_cast<QLineEdit*>(OpenEditor())) {
      line->setText(text);
      line->deselect();
      line->end(false);
    }
    return;
  }
  QTableView::closeEditor(editor, hint);
  if (byEnter && hint == QAbstractItemDelegate::SubmitModelCache && keyOptions_.Contains(gkEnterToNextColumn))
    NextCell();
}

void TDBGrid::GiveUpRefused() {
  if (!refused_) return;
  for (const auto& [name, control] : controls_)
    if (control->Widget() == refused_) control->RevertChange();
  refused_ = nullptr;
}

void TDBGrid::keyboardSearch(const QString& search) {
  // Typing in an editable grid is for its cells; on one that cannot be
  // edited it must not move the grid to another row.
  if (ReadOnly()) QTableView::keyboardSearch(search);
}

void TDBGrid::NextCell() {
  const QModelIndex cur = currentIndex();
  TDataSet* ds = model_->DataSet();
  if (!cur.isValid() || !ds) return;
  if (cur.column() + 1 < model_->columnCount()) {
    SetCurrentCell(cur.row(), cur.column() + 1);
  } else if (cur.row() + 1 < model_->rowCount()) {
    column_ = 0;
    SetCurrentCell(cur.row() + 1, 0);
  } else if (CanInsertRow() && !(ds->State() == dsInsert && !ds->Modified())) {
    column_ = 0;
    if (Guarded([&] { ds->Append(); })) SetSelectedColumn(0);
  }
}

// ----------------------------------------------------------------- focus

bool TDBGrid::Within(const QWidget* w) const {
  // Through window boundaries: a cell editor's drop-down is a window of
  // its own, and the focus in it is still the grid's.
  for (; w; w = w->parentWidget())
    if (w == this) return true;
  return false;
}

void TDBGrid::FocusChanged(QWidget* old, QWidget* now) {
  (void)old;
  if (!now) return;  // the window went to the background; the focus stays
  const bool within = Within(now);
  if (within == focusWithin_) return;
  focusWithin_ = within;
  if (resetting_) return;
  if (within) {
    if (OnEnter) Guarded([&] { OnEnter(this); });
  } else if (OnExit) {
    Guarded([&] { OnExit(this); });
  }
}
