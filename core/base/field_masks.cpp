#include "core/base/field_masks.h"

#include <utility>
#include <vector>

#include "core/company/data_module.h"
#include "core/base/display_formats.h"
#include "platform/data/fields.h"

namespace {

TFieldMasks MasksOr(const QString& Mask, const char* Display, const char* Edit) {
  if (Mask.trimmed().isEmpty()) return {QString::fromLatin1(Display), QString::fromLatin1(Edit)};
  return {Mask, EditMaskFromDisplayMask(Mask)};
}

// Reads one mask of the preferences record, opening the table only for
// the read when nobody else has it open.
QString PreferenceMask(TVODTable& Preferences, const QString& Field) {
  const bool WasOpen = Preferences.Active();
  if (!WasOpen) Preferences.Open();
  QString Mask;
  try {
    Preferences.First();
    if (!Preferences.Eof()) Mask = Preferences.FieldByName(Field)->AsString();
  } catch (...) {
    if (!WasOpen) Preferences.Close();
    throw;
  }
  if (!WasOpen) Preferences.Close();
  return Mask;
}

void Apply(const std::vector<std::pair<TDataSet*, QString>>& Fields, const TFieldMasks& Masks) {
  for (const auto& [DataSet, Name] : Fields) {
    if (TField* F = DataSet->FindField(Name)) {
      F->SetDisplayFormat(Masks.Display);
      F->SetEditFormat(Masks.Edit);
    }
  }
}

}  // namespace

TFieldMasks QtyMasks(const QString& QtyMask) { return MasksOr(QtyMask, "#,0", "#0"); }

TFieldMasks UnitPriceMasks(const QString& UnitPriceMask) { return MasksOr(UnitPriceMask, "#,0.00", "#0.00"); }

// The masks reach the fields listed for them and every quantity or unit
// price of the datasets this module reaches; other datasets take them as
// they next open.
void Tdm::SetQtyMask() {
  FQtyMasks = QtyMasks(PreferenceMask(taDefault, QStringLiteral("QtyMask")));
  Apply(QtyMaskFields, FQtyMasks);
  UpdateDisplayFormat();
}

void Tdm::SetUnitPriceMask() {
  FUnitPriceMasks = UnitPriceMasks(PreferenceMask(taDefault, QStringLiteral("UnitPriceMask")));
  Apply(UnitPriceMaskFields, FUnitPriceMasks);
  UpdateDisplayFormat();
}
