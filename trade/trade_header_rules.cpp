#include "trade/trade_data_module.h"

void TdmVNT::BindRules(TTradeKind) {}
