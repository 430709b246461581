#pragma once

// What the price proposal of a trade-document line asks of a dialog, and
// the sales dialog's maker.

#include <memory>

#include "platform/lang/message_service.h"

class TdmVNT;

// A dialog that shows the last-price row taLastPrice stands on and answers
// mrYes for "Apply Last Price"; any other answer takes the standard price.
class TLastPriceDialog {
 public:
  virtual ~TLastPriceDialog() = default;
  virtual TModalResult ShowModal() = 0;
};

// The sales unit-price dialog TfmUnitPrice on the module's last prices
// (unit_price_dialog.cpp).
std::shared_ptr<TLastPriceDialog> MakeUnitPriceDialog(TdmVNT& Module);
