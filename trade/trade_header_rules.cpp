#include "trade/trade_data_module.h"

#include "platform/data/fields.h"

void TdmVNT::BindRules(TTradeKind K) {
  if (!HasGroup(TradeKind(K), hgBalance)) return;
  FKinds[K].Header.OnCalcFields = [this, K](TDataSet* D) { HeaderCalcFields(K, D); };
  FKinds[K].Search.OnCalcFields = [this, K](TDataSet* D) { HeaderCalcFields(K, D); };
}
