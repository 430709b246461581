#include "accounting/accounting_texts.h"

#include <QtGlobal>

static void InitAccountingResources() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(accounting);
}

QString AccountingTextTable(const char* Name) {
  InitAccountingResources();
  return QStringLiteral(":/accounting/") + QString::fromLatin1(Name) + QStringLiteral(".lang");
}
