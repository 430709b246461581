#include "pos/pos_data_module.h"

#include "core/data_module.h"

TdmPOS* dmPOS = nullptr;

TdmPOS::TdmPOS(Tdm& Main) : FMain(Main) {
  FMain.PosUpdateGl = [this] { return UpdateGl; };
  dmPOS = this;
}

TdmPOS::~TdmPOS() {
  FMain.PosUpdateGl = nullptr;
  if (dmPOS == this) dmPOS = nullptr;
}
