/*
 * Writes a table's texts into the controls of one form and fetches message texts by key. The
 * constructor binds the component to a dispatcher and the destructor unbinds it; in between, a
 * language switch arrives through LanguageChanged. Translate splits each key at its first dot,
 * looks the object up by name and leaves the choice of setter to ApplyText. GetText, Format and
 * MessageDlg are the other path: from key to text, to text with arguments, to a request for the
 * message service. The active language is not stored here but asked of the dispatcher on each use.
 */
#include "platform/lang/si_custom_lang.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>

#include "platform/lang/si_lang_dispatcher.h"

namespace {

// A page of a tab control shows its caption on the tab, not on itself.
bool SetTabCaption(QWidget* page, const QString& text) {
  // QTabWidget keeps its pages in a QStackedWidget of its own, so the tab control is the page's
  // grandparent. False tells SetCaption to go on to its fallbacks.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  if (!tabs) return false;
  const int index = tabs->indexOf(page);
  if (index < 0) return false;
  tabs->setTabText(index, text);
  return true;
}

// The order of the tests matters. The form comes first, then classes with a setter of their own. A
// tab page must come before the fallbacks, or a plain page would get a window title instead of a
// tab text; its branch is empty because the condition has done the work.
void SetCaption(QObject* target, QWidget* owner, const QString& text) {
  if (target == owner) {
    owner->setWindowTitle(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(target)) {
    b->setText(text);
  } else if (auto* l = qobject_cast<QLabel*>(target)) {
    l->setText(text);
  } else if (auto* g = qobject_cast<QGroupBox*>(target)) {
    g->setTitle(text);
  } else if (auto* a = qobject_cast<QAction*>(target)) {
    a->setText(text);
  } else if (auto* m = qobject_cast<QMenu*>(target)) {
    m->setTitle(text);
  } else if (auto* w = qobject_cast<QWidget*>(target); w && SetTabCaption(w, text)) {
  } else if (target->metaObject()->indexOfProperty("text") >= 0) {
    target->setProperty("text", text);
  } else if (auto* w2 = qobject_cast<QWidget*>(target)) {
    w2->setWindowTitle(text);
  }
}

void SetItems(QObject* target, const QString& text) {
  auto* combo = qobject_cast<QComboBox*>(target);
  if (!combo) return;
  // Only the texts change: the items' stored values and the current choice
  // stay, so a switch never alters data.
  const QStringList items = text.split(u'\n');
  // Stops at the shorter side: with three items and two lines the third item keeps its old text,
  // and with two items and three lines the last line is unused.
  for (int i = 0; i < combo->count() && i < items.size(); ++i) combo->setItemText(i, items[i]);
}

// A property name not listed here changes nothing, and neither does a Hint on an object that is
// neither widget nor action.
void ApplyText(QObject* target, QWidget* owner, const QString& property, const QString& text) {
  if (property == u"Caption") {
    SetCaption(target, owner, text);
  } else if (property == u"Hint") {
    if (auto* w = qobject_cast<QWidget*>(target)) w->setToolTip(text);
    else if (auto* a = qobject_cast<QAction*>(target)) a->setToolTip(text);
  } else if (property == u"Items") {
    SetItems(target, text);
  } else if (property == u"Title") {
    if (auto* g = qobject_cast<QGroupBox*>(target)) g->setTitle(text);
    else SetCaption(target, owner, text);
  } else if (property == u"Text") {
    if (target->metaObject()->indexOfProperty("text") >= 0) target->setProperty("text", text);
  } else if (property == u"AccessibleName") {
    // The name of a control that no label beside it names: a refused value
    // is told under it.
    if (auto* w = qobject_cast<QWidget*>(target)) w->setAccessibleName(text);
  }
}

}  // namespace

// "%s: 50%%" with the argument "Done" gives "Done: 50%". Inserted arguments are not scanned again,
// so a "%s" inside one stays as it is. A placeholder without an argument vanishes, surplus
// arguments are ignored, and any other "%" is copied.
QString FormatMessage(const QString& templ, const QStringList& args) {
  QString out;
  out.reserve(templ.size());
  qsizetype next = 0;
  for (qsizetype i = 0; i < templ.size(); ++i) {
    if (templ[i] == u'%' && i + 1 < templ.size()) {
      if (templ[i + 1] == u's') {
        if (next < args.size()) out += args[next];
        ++next;
        ++i;
        continue;
      }
      if (templ[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += templ[i];
  }
  return out;
}

TsiCustomLang::TsiCustomLang(TTextTable table) : TsiCustomLang(std::move(table), LangDispatcher()) {}

// The dispatcher is held by reference and called again in the destructor, so it must outlive this
// component.
TsiCustomLang::TsiCustomLang(TTextTable table, TsiLangDispatcher& dispatcher)
    : table_(std::move(table)), dispatcher_(dispatcher) {
  dispatcher_.Bind(this);
}

TsiCustomLang::~TsiCustomLang() { dispatcher_.Unbind(this); }

// Controls named only in the old table keep the texts they already show.
void TsiCustomLang::SetTable(TTextTable table) {
  table_ = std::move(table);
  Translate();
}

void TsiCustomLang::SetOwner(QWidget* owner) {
  owner_ = owner;
  Translate();
}

int TsiCustomLang::ActiveLanguage() const { return dispatcher_.ActiveLanguage(); }

// Contains is asked instead of testing for an empty text, so a key that is present but blank gives
// a blank and does not fall through to the shared table.
QString TsiCustomLang::GetText(const QString& key) const {
  if (table_.Contains(key)) return table_.Text(key, ActiveLanguage());
  const TsiCustomLang* shared = dispatcher_.SharedLang();
  if (shared && shared != this && shared->table_.Contains(key))
    return shared->table_.Text(key, ActiveLanguage());
  return key;
}

QString TsiCustomLang::Format(const QString& key, const QStringList& args) const {
  return FormatMessage(GetText(key), args);
}

TModalResult TsiCustomLang::MessageDlg(const QString& key, TMsgDlgType type, TMsgDlgButtons buttons,
                                       const QStringList& args, int helpCtx) const {
  TMessageRequest request;
  request.Key = key;
  request.Text = Format(key, args);
  request.Type = type;
  request.Buttons = buttons;
  request.HelpCtx = helpCtx;
  request.Language = ActiveLanguage();
  return MessageService().Show(request);
}

// The owner is a QPointer and turns null when the form is destroyed, so a component that outlives
// its form does nothing here.
void TsiCustomLang::Translate() {
  QWidget* owner = owner_;
  if (!owner) return;
  const int language = ActiveLanguage();
  for (const QString& key : table_.Keys()) {
    const qsizetype dot = key.indexOf(u'.');
    // Without a dot (-1) the key is a message; with the dot first (0) it names no component.
    if (dot <= 0) continue;
    const QString component = key.left(dot);
    const QString property = key.mid(dot + 1);
    // The form is compared by name first because findChild searches only below it.
    QObject* target = component == owner->objectName()
                          ? owner
                          : owner->findChild<QObject*>(component, Qt::FindChildrenRecursively);
    if (target) ApplyText(target, owner, property, table_.Text(key, language));
  }
}

// The handler runs last, so a text it sets itself is not overwritten from the table.
void TsiCustomLang::LanguageChanged() {
  Translate();
  if (OnChangeLanguage) OnChangeLanguage(this);
}
