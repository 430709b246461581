#pragma once

#include "platform/rtl/datetime.h"
#include "platform/ui/db_edit.h"

// Reads a typed date. The parts are separated by any non-digit and come in
// the order of the format's letters (y, m, d; "yyyy-mm-dd" when the format
// has none); a run of eight digits is taken whole in that order. A year of
// one or two digits lies in 1950 to 2049. Raises EConvertError ("'x' is not
// a valid date") for anything else; an empty text is false (no date).
bool ReadDate(const QString& text, const QString& format, TDateTime& out);

// An edit of a date field that reads two-digit years as 1950 to 2049.
class TDBDateEdit : public TDBEdit {
 public:
  explicit TDBDateEdit(QWidget* parent = nullptr, const QString& name = {});

 protected:
  void WriteField() override;
};
