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
#include "platform/lang/message_service.h"
#include "platform/lang/platform_texts.h"
#include "platform/rtl/exception.h"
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
  // A window that never takes the focus or the keyboard: the keys stay
  // with the edit, which moves the list and passes the rest on to the
  // typing. A child of the combo, so that it goes with it (the combo takes
  // it away when it is left or put away, see focusOutEvent and hideEvent).
  list_ = new QFrame(this, Qt::ToolTip);
  list_->setAttribute(Qt::WA_ShowWithoutActivating);
  list_->setObjectName(objectName() + QStringLiteral("List"));
  list_->setFrameShape(QFrame::Box);
  list_->setAutoFillBackground(true);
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
  list_->installEventFilter(this);
  connect(grid_, &QAbstractItemView::clicked, this, [this](const QModelIndex&) {
    listChooses_ = true;
    CloseUp(true);
  });
  return list_;
}

TDBGrid* TDBLookupCombo::ListGrid() {
  List();
  return grid_;
}

bool TDBLookupCombo::ListVisible() const { return list_ && list_->isVisible(); }

namespace {

bool IsEndKey(const QKeyEvent* key) {
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods & (Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    default: return false;
  }
}

}  // namespace

bool TDBLookupCombo::WantsKey(const QKeyEvent* key) const {
  if (ListVisible()) {
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Escape:
      case Qt::Key_F4: return true;
      default: break;
    }
    if (listChooses_ && IsEndKey(key)) return true;
  }
  // Judging the text moves the look-up dataset, as typing into the combo
  // does; the combo itself does not change.
  return IsEndKey(key) && const_cast<TDBLookupCombo*>(this)->OpensOnTyped();
}

void TDBLookupCombo::DropDown() {
  if (!lookup_ || !lookup_->Active() || !CanModify()) return;
  if (UseDialog) {
    if (ListVisible()) CloseUp(false);
    RunDialog(text());
    return;
  }
  ShowList(true);
}

void TDBLookupCombo::ShowList(bool chooses) {
  if (!lookup_ || !lookup_->Active()) return;
  listChooses_ = chooses || listChooses_;
  if (ListVisible()) {
    Search(text());
    return;
  }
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
  // A list that only showed what was typed was no look-up: nothing closes
  // up but the view.
  const bool wasLookUp = listChooses_;
  closing_ = true;
  bool modified = false;
  if (choose && listChooses_) modified = TakeCurrent();
  list_->hide();
  closing_ = false;
  listChooses_ = false;
  listSource_.SetDataSet(nullptr);
  if (wasLookUp && !choose && Modified()) declined_ = text();
  if (wasLookUp && OnCloseUp) {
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
      listChooses_ = true;
      Guarded([&] { lookup_->MoveBy(key->key() == Qt::Key_Up ? -1 : 1); });
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      listChooses_ = true;
      Guarded([&] { lookup_->MoveBy(key->key() == Qt::Key_PageUp ? -(kListRows - 1) : kListRows - 1); });
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!listChooses_ || !IsEndKey(key)) return false;
      CloseUp(true);
      return true;
    case Qt::Key_Escape:
    case Qt::Key_F4: CloseUp(false); return true;
    default: return false;
  }
}

bool TDBLookupCombo::eventFilter(QObject* watched, QEvent* event) {
  if (list_ && watched == list_ && event->type() == QEvent::Hide && !closing_) {
    // Put away with the window: nothing chosen.
    const bool wasLookUp = listChooses_;
    listChooses_ = false;
    listSource_.SetDataSet(nullptr);
    if (wasLookUp && OnCloseUp) {
      TDataSet* fill = DataSource() ? DataSource()->DataSet() : nullptr;
      Guarded([&] { OnCloseUp(lookup_, fill, false); });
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
  // What was typed comes back if nothing is chosen, whatever the dialog's
  // set-up does with the edit meanwhile.
  const QString typed = text();
  const bool wasModified = Modified();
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
  inDialog_ = false;
  // Back where the user was typing, whatever window the platform activates
  // (a grid's cell edit goes on in it).
  window()->activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
  bool modified = false;
  if (chosen) {
    modified = TakeCurrent();
  } else if (wasModified) {
    if (text() != typed) setText(typed);
    Changed();
    declined_ = typed;
  } else {
    RevertChange();
  }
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
  refused_.clear();
  if (!lookup_ || !lookup_->Active()) return;
  if (ListVisible()) {
    // Typing makes an open list show the typing again rather than choose.
    listChooses_ = false;
    Search(text());
    return;
  }
  if (AutoDropDown && CanModify() && !text().isEmpty()) ShowList(false);
}

bool TDBLookupCombo::TakeCurrent() {
  if (!lookup_ || !lookup_->Active() || lookup_->IsEmpty() || lookupField_.isEmpty()) return false;
  QString key;
  if (!Guarded([&] { key = lookup_->FieldByName(lookupField_)->AsString(); })) return false;
  if (!BeginChange()) return false;
  const QString before = Value();
  picking_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{picking_};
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

bool TDBLookupCombo::BeginsKeys(const QString& text) {
  TField* key = lookup_->FieldByName(lookupField_);
  const Qt::CaseSensitivity cs = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  auto* index = dynamic_cast<TIndexSearch*>(lookup_);
  if (index && index->SearchFieldName().compare(lookupField_, Qt::CaseInsensitive) == 0) {
    index->FindNearestText(text);
    return !lookup_->IsEmpty() && key->AsString().startsWith(text, cs);
  }
  TLocateOptions options{loPartialKey};
  if (!CaseSensitive) options.Include(loCaseInsensitive);
  return lookup_->Locate(lookupField_, Variant(text.toStdU16String()), options) &&
         key->AsString().startsWith(text, cs);
}

TDBLookupCombo::TJudged TDBLookupCombo::Judge(const QString& text) {
  if (text.isEmpty()) return TJudged::Empty;
  // Nothing to judge by: the text stands.
  if (!lookup_ || !lookup_->Active() || lookupField_.isEmpty()) return TJudged::Key;
  if (IsKey(text)) return TJudged::Key;
  return BeginsKeys(text) ? TJudged::Partial : TJudged::Unknown;
}

bool TDBLookupCombo::OpensOnTyped() {
  if (!Modified() || !TakesCodesOnly() || !CanModify()) return false;
  const QString typed = text().trimmed();
  if (typed.isEmpty() || typed == declined_) return false;
  TJudged judged = TJudged::Key;
  if (!Guarded([&] { judged = Judge(typed); })) return false;
  return judged == TJudged::Partial;
}

bool TDBLookupCombo::EndKey(QKeyEvent* key) {
  if (!IsEndKey(key)) return false;
  // A list that only showed the typing goes; the text is judged as typed.
  if (ListVisible() && !listChooses_) CloseUp(false);
  if (!OpensOnTyped()) return false;
  if (UseDialog) {
    if (ListVisible()) CloseUp(false);
    RunDialog(text());
  } else {
    // The list opens on the codes the text begins; the user picks there.
    ShowList(true);
  }
  key->accept();
  return true;
}

void TDBLookupCombo::WriteField() {
  // The dialog is open (a grid around the combo may ask while the dialog
  // takes the focus): nothing is written, nor the dialog's record moved,
  // before the user has chosen.
  if (inDialog_) Abort();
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
  const QString before = Value();
  // A text given way is not written: the field's value shows again.
  if (typed.isEmpty()) {
    if (AllowClearKey) store(typed);
    return;
  }
  if (!TakesCodesOnly()) {
    // A value as typed; the look-up dataset is left on it when it is a key.
    if (lookup_ && lookup_->Active() && !lookupField_.isEmpty()) IsKey(typed);
    store(typed);
    return;
  }
  if (Judge(typed) == TJudged::Key) {
    store(typed);
    typedTaken_ = !picking_ && Value() != before;
    return;
  }
  if (OnNotInList) {
    bool accept = true;
    OnNotInList(lookup_, typed, accept);
    if (accept) store(typed);
    return;
  }
  // Said once while the focus is away: leaving the combo and then saving
  // the record judge the same text twice.
  if (typed != refused_) {
    if (OnNotFound) {
      if (OnNotFound(typed)) {
        store(typed);
        return;
      }
    } else {
      MessageDlgText(PlatformText(QStringLiteral("NotInList")).arg(typed), mtError, {mbOK});
    }
    refused_ = typed;
  }
  Abort();
}

void TDBLookupCombo::Written() {
  if (!typedTaken_) return;
  typedTaken_ = false;
  if (OnCloseUp) {
    TDataSet* fill = DataSource() ? DataSource()->DataSet() : nullptr;
    Guarded([&] { OnCloseUp(lookup_, fill, true); });
  }
}

bool TDBLookupCombo::event(QEvent* event) {
  // Tab is taken for the move to the next control before it reaches the
  // key handler; the list and the look-up need it first.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      bool used = false;
      Guarded([&] { used = (ListVisible() && ListKey(key)) || EndKey(key); });
      if (used) return true;
    }
  }
  return TDBEdit::event(event);
}

void TDBLookupCombo::keyPressEvent(QKeyEvent* event) {
  if (KeyHook(event)) return;
  const bool alt = event->modifiers() & Qt::AltModifier;
  if (event->key() == Qt::Key_F4 || (alt && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up))) {
    if (ListVisible() && (listChooses_ || UseDialog))
      CloseUp(false);
    else
      DropDown();
    event->accept();
    return;
  }
  if (ListVisible() && ListKey(event)) return;
  if (EndKey(event)) return;
  TypeKey(event);
}

void TDBLookupCombo::focusInEvent(QFocusEvent* event) {
  // Back to put a refused text right: it is judged, and said, afresh.
  if (event->reason() != Qt::PopupFocusReason && !inDialog_) refused_.clear();
  TDBEdit::focusInEvent(event);
}

void TDBLookupCombo::focusOutEvent(QFocusEvent* event) {
  // Opening the dialog, a box or another window coming up, is not leaving
  // the combo: what was typed is judged when the user leaves it.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason || inDialog_) {
    QLineEdit::focusOutEvent(event);
    return;
  }
  if (ListVisible()) CloseUp(false);
  TDBEdit::focusOutEvent(event);
}

void TDBLookupCombo::hideEvent(QHideEvent* event) {
  // A cell's editor put away takes its list with it.
  if (ListVisible()) CloseUp(false);
  TDBEdit::hideEvent(event);
}
