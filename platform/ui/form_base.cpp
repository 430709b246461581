/*
 * Gives a form its key preview, guarded hooks and closing sequence, and builds the button bar of
 * entry windows. A filter on the application catches key presses meant for the form's focused
 * control; PreviewKey then either uses them up or lets Qt deliver them. Closing runs through done,
 * where one hook can refuse before the other is told. Errors from the hooks and the key handling
 * end in Guarded.
 */
#include "platform/ui/form_base.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_control.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/form_font.h"

namespace {

TTextTable LoadTable(const QString& path) {
  return path.isEmpty() ? TTextTable() : TTextTable::Load(path);
}

// The item view whose cell editor or viewport holds the focus, if any.
QAbstractItemView* EnclosingItemView(QObject* o) {
  for (; o; o = o->parent())
    if (auto* v = qobject_cast<QAbstractItemView*>(o)) return v;
  return nullptr;
}

// Controls for which PreviewKey leaves Enter alone. A line edit inside a grid cell counts too,
// because the walk up its parents reaches the view.
bool UsesEnterItself(QObject* o) {
  return qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o) ||
         qobject_cast<QAbstractButton*>(o) || EnclosingItemView(o) != nullptr;
}

}  // namespace

TForm::TForm(QWidget* parent, const QString& textTable, const QString& name)
    : QDialog(parent), siLangRT1(LoadTable(textTable)) {
  if (!name.isEmpty()) setObjectName(name);
  setFont(FormFont());
  // Key preview: the form looks at every key its controls are sent.
  qApp->installEventFilter(this);
  siLangRT1.SetOwner(this);
}

// Qt drops the application's event filter by itself when the form is destroyed, so nothing has to
// be undone here.
TForm::~TForm() = default;

// The filter sits on the application, so a form is also offered key presses for other windows;
// this picks out its own.
bool TForm::IsOwnFocusTarget(QObject* receiver) const {
  // Qt sends a key to the native QWindow before the widget; that object is no QWidget and fails
  // this cast.
  auto* w = qobject_cast<QWidget*>(receiver);
  if (!w || !isVisible()) return false;
  // isAncestorOf stops at window borders, so keys typed in a child dialog are left to that
  // dialog's own filter.
  if (w != this && !isAncestorOf(w)) return false;
  // A key the focused control leaves unused travels up to its parents;
  // preview it only once, at the control it was sent to.
  QWidget* focus = focusWidget();
  // With no focused control the form itself is the target, so its keys work even then.
  return focus ? w == focus : w == this;
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && IsOwnFocusTarget(watched)) {
    bool used = false;
    // If PreviewKey throws, used stays false and the key still goes on to its control.
    Guarded([&] { used = PreviewKey(static_cast<QKeyEvent*>(event)); });
    if (used) return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TForm::PreviewKey(QKeyEvent* key) {
  if (FormKeyDown(key)) return true;
  // Enter on the numeric pad carries KeypadModifier; left in, it would fail the NoModifier test
  // below.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ControlModifier) {
    int language = 0;
    switch (key->key()) {
      case Qt::Key_E: language = langEnglish; break;
      case Qt::Key_B: language = langTraditional; break;
      case Qt::Key_S: language = langSimplified; break;
      default: break;
    }
    if (language) {
      LangDispatcher().SetActiveLanguage(language);
      return true;
    }
  }
  // Enter and Esc act below only when pressed alone; Shift+Enter, for one, goes to the control
  // unchanged.
  if (mods != Qt::NoModifier) return false;
  QWidget* focus = focusWidget();
  // An open drop-down list takes Enter and Esc itself.
  if (auto* control = dynamic_cast<TDBControl*>(focus); control && control->WantsKey(key)) return false;
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (focus && UsesEnterItself(focus)) return false;
    focusNextChild();
    // Using the key up keeps it from QDialog, which would click the default button.
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    // A grid cancels its cell edit first: the focus is then in the
    // cell's editor, a child of the view rather than the view itself.
    if (QAbstractItemView* view = EnclosingItemView(focus); view && view != focus) return false;
    // A hidden or disabled Cancel counts as none, so Esc then goes to the grid's row or closes the
    // form.
    const bool canCancel = cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled();
    // Without a Cancel of its own the form leaves Esc to a grid whose row
    // is being edited: the row is given up before the form closes.
    if (auto* grid = qobject_cast<TDBGrid*>(focus); !canCancel && grid && grid->HasPendingRow()) return false;
    if (canCancel) {
      cancelButton_->click();
    } else {
      // close leads through QDialog's close event and reject to done, so FormCloseQuery can still
      // refuse.
      close();
    }
    return true;
  }
  return false;
}

bool TForm::event(QEvent* event) {
  // The last net under everything that reaches the form.
  try {
    return QDialog::event(event);
  } catch (...) {
    HandleException();
    return true;
  }
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs at each show event, so a form hidden and shown again gets FormShow a second time.
  Guarded([&] { FormShow(); });
}

// The common way out for accept, reject and close. If FormCloseQuery throws, mayClose stays false
// and the form stays open; if FormClose throws, the error is reported and the form closes all the
// same.
void TForm::done(int result) {
  bool mayClose = false;
  Guarded([&] { mayClose = FormCloseQuery(); });
  if (!mayClose) return;
  Guarded([&] { FormClose(); });
  QDialog::done(result);
}

TEntryButtons TForm::AddEntryButtons(QBoxLayout& Outer, TDataSource* Source, const TEntryActions& Actions) {
  TEntryButtons Made;
  auto* Bar = new QHBoxLayout;
  auto Button = [this, Bar](const char* Name, QStyle::StandardPixmap Icon) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setIcon(style()->standardIcon(Icon));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // the user did not aim at.
    B->setAutoDefault(false);
    Bar->addWidget(B);
    return B;
  };
  // Widgets stand in the bar in the order they are added, so Print is made by a lambda that runs
  // at one of two places: ahead of the navigator or just before Close.
  auto PrintButton = [&] { Made.Print = Button("BitBtnPrint", QStyle::SP_FileDialogInfoView); };
  if (Actions.PrintFirst) PrintButton();
  Made.Navigator = new TDBNavigator(this, QStringLiteral("DBNavigator1"));
  Made.Navigator->SetDataSource(Source);
  // The navigator only moves between records; adding, editing and deleting have buttons of their
  // own.
  Made.Navigator->SetVisibleButtons(TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast});
  Bar->addWidget(Made.Navigator);
  if (Actions.Search) {
    Made.Search = new QToolButton(this);
    Made.Search->setObjectName(QStringLiteral("sbSearch"));
    Made.Search->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    Bar->addWidget(Made.Search);
  }
  Bar->addStretch(1);
  Made.Add = Button("BitBtnAdd", QStyle::SP_FileDialogNewFolder);
  Made.Edit = Button("BitBtnEdit", QStyle::SP_FileDialogDetailedView);
  Made.Del = Button("BitBtnDel", QStyle::SP_TrashIcon);
  Made.Cancel = Button("BitBtnCancel", QStyle::SP_DialogCancelButton);
  Made.Save = Button("BitBtnSave", QStyle::SP_DialogSaveButton);
  if (!Actions.PrintFirst) PrintButton();
  Made.Close = Button("BitBtnClose", QStyle::SP_DialogCloseButton);
  Outer.addLayout(Bar);
  SetCancelButton(Made.Cancel);

  QMenu* Popup = Made.Popup = new QMenu(this);
  Popup->setObjectName(QStringLiteral("PopupMenu1"));
  // This policy turns a right click into the signal connected below, whose position is in the
  // form's coordinates and must be mapped to the screen.
  setContextMenuPolicy(Qt::CustomContextMenu);
  Connect(this, &QWidget::customContextMenuRequested, [this, Popup](const QPoint& At) { Popup->popup(mapToGlobal(At)); });

  Connect(Made.Add, &QPushButton::clicked, Actions.Add);
  Connect(Made.Edit, &QPushButton::clicked, Actions.Edit);
  Connect(Made.Del, &QPushButton::clicked, Actions.Del);
  Connect(Made.Cancel, &QPushButton::clicked, Actions.Cancel);
  Connect(Made.Save, &QPushButton::clicked, Actions.Save);
  Connect(Made.Print, &QPushButton::clicked, Actions.Print);
  Connect(Made.Close, &QPushButton::clicked, Actions.Close);
  if (Made.Search != nullptr) Connect(Made.Search, &QToolButton::clicked, Actions.Search);
  return Made;
}

QAction* TForm::AddMenuItem(QMenu& Menu, const char* Name, const QKeySequence& Key, std::function<void()> Run,
                            bool Visible) {
  QAction* A = Menu.addAction(QString());
  A->setObjectName(QString::fromLatin1(Name));
  A->setShortcut(Key);
  A->setShortcutContext(Qt::WindowShortcut);
  A->setVisible(Visible);
  // The form needs the action as well: a shortcut known only to a pop-up menu that no window holds
  // would not fire.
  addAction(A);
  Connect(A, &QAction::triggered, std::move(Run));
  return A;
}
