#include "platform/ui/db_lookup_combo.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/data/fields.h"
#include "platform/data/index_search.h"
#include "platform/ui/guard.h"
#include "platform/ui/incremental_search.h"
#include "platform/ui/lookup_dialog.h"

namespace {

constexpr int kListRows = 10;

}  // namespace

TDBLookupCombo::TDBLookupCombo(QWidget* parent, const QString& name) : TDBEdit(parent, name) {
  listSource_.SetAutoEdit(false);
  QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  drop->setObjectName(objectName() + QStringLiteral("Drop"));
  connect(drop, &QAction::triggered, this, [this] {
    if (ListVisible())
      CloseUp(false);
    else
      DropDown();
  });
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!Showing()) Typed();
  });
}

TDBLookupCombo::~TDBLookupCombo() {
  // The list's grid follows a source that goes with this object.
  if (grid_) grid_->SetDataSource(nullptr);
  listSource_.SetDataSet(nullptr);
}

void TDBLookupCombo::SetLookupDataSet(TDataSet* dataSet) {
  if (ListVisible()) CloseUp(false);
  lookup_ = dataSet;
}

void TDBLookupCombo::AddDisplayColumn(const QString& fieldName, int width, const TColumnTitles& title) {
  columns_.push_back({fieldName, width, title});
}

void TDBLookupCombo::SetDisplayFields(const QStringList& names) {
  columns_.clear();
  if (!lookupField_.isEmpty()) columns_.push_back({lookupField_, 0, {}});
  for (const QString& n : names) columns_.push_back({n, 0, {}});
}

QString TDBLookupCombo::Value() const {
  if (Unbound()) return value_;
  TField* f = Field();
  return f ? f->Text() : QString();
}

void TDBLookupCombo::SetValue(const QString& value) {
  value_ = value;
  RevertChange();
}

void TDBLookupCombo::ShowField() {
  if (!Unbound()) {
    TDBEdit::ShowField();
    return;
  }
  if (text() != value_) setText(value_);
}

// ----------------------------------------------------------------- the list

QFrame* TDBLookupCombo::List() {
  if (list_) return list_;
  // A child of the combo, so that a grid using the combo as a cell's editor
  // sees the focus in the list as still inside the cell.
  list_ = new QFrame(this, Qt::Popup);
  list_->setObjectName(objectName() + QStringLiteral("List"));
  list_->setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(list_);
  layout->setContentsMargins(1, 1, 1, 1);
  grid_ = new TDBGrid(list_, objectName() + QStringLiteral("Grid"));
  grid_->SetReadOnly(true);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setFocusPolicy(Qt::NoFocus);
  grid_->verticalHeader()->hide();
  grid_->SetDataSource(&listSource_);
  layout->addWidget(grid_);
  // Keys go to the list while it is open: it moves through the records
  // and passes typing on to the edit.
  for (QObject* o :
       {static_cast<QObject*>(list_), static_cast<QObject*>(grid_), static_cast<QObject*>(grid_->viewport())})
    o->installEventFilter(this);
  connect(grid_, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { CloseUp(true); });
  return list_;
}

TDBGrid* TDBLookupCombo::ListGrid() {
  List();
  return grid_;
}

bool TDBLookupCombo::ListVisible() const { return list_ && list_->isVisible(); }

bool TDBLookupCombo::WantsKey(const QKeyEvent* key) const {
  if (!ListVisible()) return false;
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Escape:
    case Qt::Key_F4: return true;
    default: return false;
  }
}

void TDBLookupCombo::DropDown() {
  if (!lookup_ || !lookup_->Active() || !CanModify()) return;
  if (UseDialog) {
    RunDialog(text());
    return;
  }
  if (ListVisible()) return;
  QFrame* list = List();
  std::vector<TGridColumn> columns = columns_;
  if (columns.empty()) columns.push_back({lookupField_, 0, {}});
  grid_->SetColumns(columns);
  // The list follows the look-up dataset only while it is open.
  listSource_.SetDataSet(lookup_);
  Search(text());
  const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
  // The columns, the scroll bar and the frames of list and grid.
  const int width =
      std::max(this->width(), grid_->horizontalHeader()->length() + grid_->verticalScrollBar()->sizeHint().width() +
                                  2 * (grid_->frameWidth() + list->frameWidth()) + 4);
  list->resize(width, rowHeight * kListRows + grid_->horizontalHeader()->sizeHint().height() + 4);
  list->move(mapToGlobal(QPoint(0, height())));
  list->show();
}

void TDBLookupCombo::CloseUp(bool choose) {
  if (!ListVisible()) return;
  closing_ = true;
  bool modified = false;
  if (choose) modified = TakeCurrent();
  list_->hide();
  closing_ = false;
  listSource_.SetDataSet(nullptr);
  if (OnCloseUp) {
    TDataSet* fill = DataSource() ? DataSource()->DataSet() : nullptr;
    Guarded([&] { OnCloseUp(lookup_, fill, modified); });
  }
}

bool TDBLookupCombo::ListKey(QKeyEvent* key) {
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  const bool alt = mods & Qt::AltModifier;
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (alt) {
        CloseUp(false);
        return true;
      }
      Guarded([&] { lookup_->MoveBy(key->key() == Qt::Key_Up ? -1 : 1); });
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      Guarded([&] { lookup_->MoveBy(key->key() == Qt::Key_PageUp ? -(kListRows - 1) : kListRows - 1); });
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: CloseUp(true); return true;
    case Qt::Key_Escape:
    case Qt::Key_F4: CloseUp(false); return true;
    default: return false;
  }
}

bool TDBLookupCombo::eventFilter(QObject* watched, QEvent* event) {
  if (list_ && (watched == list_ || list_->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!ListKey(key)) QApplication::sendEvent(this, key);
      return true;
    }
    if (watched == list_ && event->type() == QEvent::Hide && !closing_) {
      // Closed by a click elsewhere: nothing chosen.
      listSource_.SetDataSet(nullptr);
      if (OnCloseUp) {
        TDataSet* fill = DataSource() ? DataSource()->DataSet() : nullptr;
        Guarded([&] { OnCloseUp(lookup_, fill, false); });
      }
    }
  }
  return TDBEdit::eventFilter(watched, event);
}

// ----------------------------------------------------------------- the dialog

void TDBLookupCombo::RunDialog(const QString& seed) {
  if (inDialog_) return;
  inDialog_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inDialog_};
  // A child of the combo for the same reason as the list.
  TDBLookupDialog dlg(lookup_, this, objectName() + QStringLiteral("Dialog"));
  std::vector<TGridColumn> columns = columns_;
  if (columns.empty()) columns.push_back({lookupField_, 0, {}});
  dlg.SetColumns(columns);
  dlg.SetLookupField(lookupField_);
  dlg.SetCaseSensitive(CaseSensitive);
  dlg.SetMultiSelect(MultiSelect);
  dlg.SetCaption(DialogCaption);
  if (!seed.isEmpty()) Guarded([&] { dlg.SetSearchText(seed); });
  if (OnInitDialog) Guarded([&] { OnInitDialog(&dlg); });
  const bool chosen = dlg.Execute();
  // Back where the user was typing, whatever window the platform activates
  // (a grid's cell edit goes on in it).
  window()->activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
  bool modified = false;
  if (chosen)
    modified = TakeCurrent();
  else
    RevertChange();  // what was typed to open it goes
  if (OnCloseDialog) Guarded([&] { OnCloseDialog(&dlg); });
  if (OnCloseUp) {
    TDataSet* fill = DataSource() ? DataSource()->DataSet() : nullptr;
    Guarded([&] { OnCloseUp(lookup_, fill, modified); });
  }
}

// ----------------------------------------------------------------- typing and choosing

void TDBLookupCombo::Search(const QString& text) {
  if (text.isEmpty()) return;
  Guarded([&] { SearchNearest(lookup_, lookupField_, text, CaseSensitive); });
}

void TDBLookupCombo::Typed() {
  if (!lookup_ || !lookup_->Active()) return;
  if (UseDialog) {
    if (AutoDropDown) RunDialog(text());
    return;
  }
  if (!ListVisible() && AutoDropDown) DropDown();
  if (ListVisible()) Search(text());
}

bool TDBLookupCombo::TakeCurrent() {
  if (!lookup_ || !lookup_->Active() || lookup_->IsEmpty() || lookupField_.isEmpty()) return false;
  QString key;
  if (!Guarded([&] { key = lookup_->FieldByName(lookupField_)->AsString(); })) return false;
  if (!BeginChange()) return false;
  const QString before = Value();
  setText(key);
  return Commit() && key != before;
}

bool TDBLookupCombo::IsKey(const QString& text) {
  TField* key = lookup_->FieldByName(lookupField_);
  auto* index = dynamic_cast<TIndexSearch*>(lookup_);
  if (index && index->SearchFieldName().compare(lookupField_, Qt::CaseInsensitive) == 0) {
    index->FindNearestText(text);
    return !lookup_->IsEmpty() && key->AsString() == text;
  }
  return lookup_->Locate(lookupField_, Variant(text.toStdU16String()), TLocateOptions{}) && key->AsString() == text;
}

void TDBLookupCombo::WriteField() {
  TField* f = Field();
  if (!f && !Unbound()) return;
  const QString typed = text().trimmed();
  auto store = [&](const QString& v) {
    if (!f)
      value_ = v;
    else if (v.isEmpty())
      f->Clear();
    else
      f->SetText(v);
  };
  // A refused text is not written: the field's value shows again.
  if (typed.isEmpty()) {
    if (AllowClearKey) store(typed);
    return;
  }
  if (!lookup_ || !lookup_->Active() || lookupField_.isEmpty() || IsKey(typed)) {
    store(typed);
    return;
  }
  bool accept = Style == csDropDown;
  if (OnNotInList) {
    accept = true;
    OnNotInList(lookup_, typed, accept);
  }
  if (accept) store(typed);
}

void TDBLookupCombo::keyPressEvent(QKeyEvent* event) {
  if (KeyHook(event)) return;
  const bool alt = event->modifiers() & Qt::AltModifier;
  if (event->key() == Qt::Key_F4 || (alt && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up))) {
    if (ListVisible())
      CloseUp(false);
    else
      DropDown();
    event->accept();
    return;
  }
  if (ListVisible() && ListKey(event)) return;
  TypeKey(event);
}

void TDBLookupCombo::focusOutEvent(QFocusEvent* event) {
  // Opening the list or the dialog is not leaving the combo.
  if (event->reason() == Qt::PopupFocusReason || inDialog_) {
    QLineEdit::focusOutEvent(event);
    return;
  }
  TDBEdit::focusOutEvent(event);
}
