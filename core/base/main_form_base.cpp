/*
 * Joins the main window's captions and the shared messages into one text table and keeps the
 * global MainForm on the living main window.
 */
#include "core/base/main_form_base.h"

#include "platform/rtl/exception.h"

// Stands outside any namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitCoreResources() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(core);
}

TMainFormBase* MainForm = nullptr;

TTextTable MainFormTexts() {
  // The static makes the registration run once, before the first Load needs the resource.
  static const bool registered = (InitCoreResources(), true);
  (void)registered;
  TTextTable table = TTextTable::Load(QStringLiteral(":/core/main_form.lang"));
  const TTextTable messages = TTextTable::Load(QStringLiteral(":/core/shared_messages.lang"));
  // A key present in both files raises, so neither text silently replaces the other.
  for (const QString& key : messages.Keys()) {
    if (table.Contains(key))
      throw Exception((QStringLiteral("Text key given twice: ") + key).toStdU16String());
    table.Set(key, messages.Text(key, langEnglish), messages.Text(key, langTraditional),
              messages.Text(key, langSimplified));
  }
  return table;
}

TMainFormBase::TMainFormBase(const QString& programFolder, const QString& dataFolder)
    : siLangRT1(MainFormTexts()),
      siLangDispatcher1(LangDispatcher()),
      programFolder_(programFolder),
      dataFolder_(dataFolder) {
  MainForm = this;
}

TMainFormBase::~TMainFormBase() {
  // Cleared only while it still names this object, so a main window built later keeps its place.
  if (MainForm == this) MainForm = nullptr;
}
