/*
 * Builds the vendor's last price dialog by handing the shared base dialog a vendor data source, a
 * currency callback and a set of component names; the behaviour itself comes from the base.
 */
#include "purchasing/vendor_unit_price.h"

#include "trade/trade_data_module.h"

// A static build may drop the resources' registration; ask for them
// (outside any namespace, where the registration function lives).
static void InitPurchasingResources() { Q_INIT_RESOURCE(purchasing); }

namespace {

const TUnitPriceDialogNames& VendorNames() {
  InitPurchasingResources();
  static const TUnitPriceDialogNames Names{"fmVUnitPrice",       ":/purchasing/vendor_unit_price.lang",
                                           "DBEditLCurCode",     "DBEditForLastPrice",
                                           "DBEditDiscountRate", "DBEditLocalCur1",
                                           "DBEditLastPrice",    "DBEditBillNo",
                                           "DBEditDate",         "BitBtnLastPrice",
                                           "BitBtnUnitPrice"};
  return Names;
}

}  // namespace

// The lambda holds Module by reference and asks for the currency when it is called, so Module must
// outlive the dialog.
TfmVUnitPrice::TfmVUnitPrice(TdmVNT& Module, QWidget* parent)
    : TfmUnitPrice(Module.dsLastPrice, [&Module] { return Module.CompanyCurrency(); }, parent, VendorNames()) {}

// No parent is passed: the returned pointer owns the dialog.
std::unique_ptr<TfmVUnitPrice> MakeVendorUnitPriceDialog(TdmVNT& Module) {
  return std::make_unique<TfmVUnitPrice>(Module);
}
