#pragma once

#include "core/masters/master_file_form.h"

// The job file ("Job File", right 26500).
class TfmJob : public TfmMasterFile {
  Q_OBJECT

 public:
  explicit TfmJob(Tdm& Dm, QWidget* parent = nullptr);

 protected:
  bool CheckInput() override;
};
