#pragma once

#include "core/masters/master_file_form.h"

// The member file ("Member File", right 21500): the form font as designed
// and no remark-code expansion.
class TfmVip : public TfmMasterFile {
  Q_OBJECT

 public:
  explicit TfmVip(Tdm& Dm, QWidget* parent = nullptr);

 protected:
  bool CheckInput() override;
};
