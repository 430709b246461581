#include "platform/ui/db_check_box.h"

#include "platform/data/fields.h"

TDBCheckBox::TDBCheckBox(QWidget* parent, const QString& name) : QCheckBox(parent), TDBControl(this) {
  setObjectName(name);
}

void TDBCheckBox::ShowField() {
  TField* f = Field();
  if (!f && Unbound()) return;  // the box is the value
  bool on = false;
  if (f && !f->IsNull()) {
    if (f->DataType() == TFieldType::ftBoolean)
      on = f->AsBoolean();
    else
      on = f->AsString().compare(ValueChecked, Qt::CaseInsensitive) == 0;
  }
  setChecked(on);
}

void TDBCheckBox::WriteField() {
  TField* f = Field();
  if (!f) return;
  if (f->DataType() == TFieldType::ftBoolean)
    f->SetAsBoolean(isChecked());
  else
    f->SetAsString(isChecked() ? ValueChecked : ValueUnchecked);
}

void TDBCheckBox::nextCheckState() {
  if (!BeginChange()) return;
  QCheckBox::nextCheckState();
  if (!Commit()) Refresh();
}
