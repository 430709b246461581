#pragma once

#include "core/masters/master_file_form.h"

// The employee file ("Employee File", right 23120).
class TfmStaff : public TfmMasterFile {
  Q_OBJECT

 public:
  explicit TfmStaff(Tdm& Dm, QWidget* parent = nullptr);

 protected:
  bool CheckInput() override;
};
