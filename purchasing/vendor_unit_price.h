#pragma once

// "Unit Price Information" for purchase lines: the vendor's last price of
// the item, offered when a purchase order, vendor invoice or purchase
// return line is priced. It is the sales dialog under the vendor window's
// component names and texts.

#include <memory>

#include "trade/unit_price_dialog.h"

class TdmVNT;

class TfmVUnitPrice : public TfmUnitPrice {
  Q_OBJECT

 public:
  explicit TfmVUnitPrice(TdmVNT& Module, QWidget* parent = nullptr);
};

std::unique_ptr<TfmVUnitPrice> MakeVendorUnitPriceDialog(TdmVNT& Module);
