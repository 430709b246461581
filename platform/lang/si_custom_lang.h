#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"

class TsiLangDispatcher;

// A form's translation component: its text table, bound to the dispatcher.
// It writes the "Component.Property" texts into the form's controls in the
// active language and fetches messages by key.
//
// Properties understood: Caption (button, label, group box, tab page,
// action, menu, or the form's title), Hint (tool tip), Text, Title,
// AccessibleName (how a refusal names a control no label names), and
// Items (a combo box's item texts, one a line, in order). A key naming a
// component the form does not have is passed over: tables may carry texts
// of controls a form variant leaves out.
class TsiCustomLang {
 public:
  explicit TsiCustomLang(TTextTable table = {});
  TsiCustomLang(TTextTable table, TsiLangDispatcher& dispatcher);
  ~TsiCustomLang();
  TsiCustomLang(const TsiCustomLang&) = delete;
  TsiCustomLang& operator=(const TsiCustomLang&) = delete;

  const TTextTable& Table() const { return table_; }
  void SetTable(TTextTable table);
  // The form whose controls the table names; translated at once.
  void SetOwner(QWidget* owner);
  QWidget* Owner() const { return owner_; }

  int ActiveLanguage() const;
  // The key's text in the active language: from this table, else from the
  // dispatcher's shared table; a key found in neither gives the key itself,
  // so a missing text is seen instead of an empty box.
  QString GetText(const QString& key) const;
  // GetText with each "%s" replaced by the next argument ("%%" is "%").
  QString Format(const QString& key, const QStringList& args) const;

  // Shows the key's message through the message service.
  TModalResult MessageDlg(const QString& key, TMsgDlgType type, TMsgDlgButtons buttons,
                          const QStringList& args = {}, int helpCtx = 0) const;

  // Writes the texts into the owner's controls again (after a form added
  // controls at run time).
  void Translate();

  // Runs after every language switch, once the controls carry the new texts.
  std::function<void(TsiCustomLang* Sender)> OnChangeLanguage;

 private:
  friend class TsiLangDispatcher;
  void LanguageChanged();

  TTextTable table_;
  TsiLangDispatcher& dispatcher_;
  QPointer<QWidget> owner_;
};

// "%s" placeholders filled in order; what the messages' templates use.
QString FormatMessage(const QString& templ, const QStringList& args);
