#include "exchange/exchange_texts.h"

#include <QtGlobal>

static void InitExchangeResources() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(exchange);
}

QString ExchangeTextTable(const char* Name) {
  InitExchangeResources();
  return QStringLiteral(":/exchange/") + QString::fromLatin1(Name) + QStringLiteral(".lang");
}
