/*
 * Builds the resource path of a window's text table and, for printing windows, lays that table
 * over the shared report texts. Both functions register the resources before using them.
 */
#include "accounting/accounting_texts.h"

#include <QtGlobal>

#include "platform/lang/text_table.h"

static void InitAccountingResources() {
  // A static build may drop the resources' registration; ask for them.
  Q_INIT_RESOURCE(accounting);
  Q_INIT_RESOURCE(reports);
}

QString AccountingTextTable(const char* Name) {
  InitAccountingResources();
  return QStringLiteral(":/accounting/") + QString::fromLatin1(Name) + QStringLiteral(".lang");
}

TTextTable AccountingPrintTexts(const char* Name) {
  InitAccountingResources();
  TTextTable Table = TTextTable::Load(QStringLiteral(":/reports/report_dialog.lang"));
  const TTextTable Own = TTextTable::Load(AccountingTextTable(Name));
  // Runs after the shared table is loaded, so the window's text replaces the shared one in all
  // three languages.
  for (const QString& Key : Own.Keys())
    Table.Set(Key, Own.Text(Key, langEnglish), Own.Text(Key, langTraditional), Own.Text(Key, langSimplified));
  return Table;
}
