// The small services of the main data module that nearly every window
// calls: the form font, the numeric display formats, the in-memory work
// tables, remarks typed as codes, and deleting every row of a dataset.

#include <QFont>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/display_formats.h"
#include "core/base/main_form_base.h"
#include "engine/catalog/catalog_object.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/form_font.h"

namespace {

const QString kMemDB = QStringLiteral("MemDB");

bool IsNumeric(TFieldType Type, NumericFieldKind& Kind) {
  switch (Type) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: Kind = NumericFieldKind::Float; return true;
    case TFieldType::ftBCD: Kind = NumericFieldKind::Decimal; return true;
    default: return false;
  }
}

}  // namespace

void Tdm::SetupServiceTables() {
  BindTable(taRemark, dbUNO, "Remark", "MCode");
  taRemark.Name = QStringLiteral("taRemark");
  quItemNo.Name = QStringLiteral("quItemNo");
  quItemNo.SetSessionName(dbKRV.SessionName());
  quItemNo.SetDatabaseName(dbKRV.DatabaseName());
  FOwnDataSets.push_back(&quItemNo);
  // This module's tables take their display formats whenever they open,
  // after whatever their own after-open does.
  for (TDataSet* D : FOwnDataSets) {
    TDataSetNotifyEvent Own = D->AfterOpen;
    D->AfterOpen = [this, Own](TDataSet* Opened) {
      if (Own) Own(Opened);
      UpdateDisplayFormat(Opened);
    };
  }
}

// ----- font

void Tdm::SystemFont(QFont& Font) {
  QString Setting;
  if (MainForm != nullptr) {
    TProInifile& Profile = MainForm->Profile1;
    Profile.SetSection(QStringLiteral("COMMON"));
    Profile.SetEntry(QStringLiteral("Font"));
    Setting = Profile.Text();
  }
  // The form font stands behind whatever the setting names, for the
  // Chinese glyphs a Latin font lacks; only the family changes.
  SetFormFontName(Setting);
  Font.setFamilies(FormFont().families());
}

// ----- display formats

void Tdm::UpdateDisplayFormat(TDataSet* DataSet) {
  if (DataSet == nullptr || !DataSet->Active()) return;
  ApplyNumericFormats(*DataSet);
}

TNumericRole Tdm::NumericRoleOfField(const TDataSet& DataSet, const TField& Field) const {
  const QString& Name = Field.FieldName();
  auto Listed = [&](const std::vector<std::pair<TDataSet*, QString>>& List) {
    for (const auto& [D, N] : List)
      if (D == &DataSet && Name.compare(N, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  if (Listed(QtyMaskFields)) return TNumericRole::Quantity;
  if (Listed(UnitPriceMaskFields)) return TNumericRole::UnitPrice;
  if (Field.Tag() != 0) return RoleOfTag(Field.Tag());
  return NumericRoleOf(Name);
}

std::optional<NumericFieldFormat> Tdm::NumericFormatOf(const TDataSet& DataSet, const TField& Field) const {
  NumericFieldKind Kind;
  if (!IsNumeric(Field.DataType(), Kind)) return std::nullopt;
  return FormatOfRole(NumericRoleOfField(DataSet, Field), Kind, {FQtyMasks.Display, FQtyMasks.Edit},
                      {FUnitPriceMasks.Display, FUnitPriceMasks.Edit});
}

void Tdm::ApplyNumericFormats(TDataSet& DataSet) {
  const TFields& Fields = DataSet.Fields();
  for (int I = 0; I < Fields.Count(); ++I) {
    TField* Field = Fields[I];
    NumericFieldKind Kind;
    if (!IsNumeric(Field->DataType(), Kind)) continue;
    for (const TFieldTag& T : FieldTags)
      if (T.DataSet == &DataSet && Field->FieldName().compare(T.FieldName, Qt::CaseInsensitive) == 0)
        Field->SetTag(T.Tag);
    const TNumericRole Role = NumericRoleOfField(DataSet, *Field);
    const NumericFieldFormat Format = FormatOfRole(Role, Kind, {FQtyMasks.Display, FQtyMasks.Edit},
                                                   {FUnitPriceMasks.Display, FUnitPriceMasks.Edit});
    Field->SetDisplayFormat(Format.DisplayFormat);
    Field->SetEditFormat(Format.EditFormat);
    // An amount never written (a calculated one of a row saved before it
    // existed, a column added later) reads 0.00 as every other does.
    Field->SetNullShowsZero(Role == TNumericRole::Money);
  }
}

void Tdm::FieldSetUp(TDataSet& DataSet) {
  if (dm != nullptr) dm->ApplyNumericFormats(DataSet);
}

void Tdm::UpdateDisplayFormat() {
  ForEachDataSet([this](TDataSet* D) { UpdateDisplayFormat(D); });
}

// ----- work tables

Tdm::TQueryLoan::TQueryLoan(Tdm& Owner, TVODQuery& Query) : FOwner(Owner), FQuery(Query) {
  for (const TVODQuery* Lent : FOwner.FLentQueries)
    if (Lent == &FQuery)
      throw Exception((QStringLiteral("The query ") + FQuery.Name + QStringLiteral(" is in use")).toStdU16String());
  FOwner.FLentQueries.push_back(&FQuery);
}

Tdm::TQueryLoan::~TQueryLoan() {
  try {
    FQuery.Close();
  } catch (...) {
  }
  std::erase(FOwner.FLentQueries, &FQuery);
}

bool Tdm::CreateTempTable(const QString& ATableName) {
  TQueryLoan Query(*this, quMemDB);
  Query->SetSQLText(QStringLiteral("SELECT * FROM Information.Tables WHERE Name = :Name"));
  Query->ParamByName(QStringLiteral("Name"))->SetAsString(ATableName);
  Query->Open();
  return Query->IsEmpty();
}

void Tdm::EmptyTempTable(const QString& TableName) {
  if (TableName.isEmpty()) return;
  TQueryLoan Query(*this, quMemDB);
  Query->SetSQLText(QStringLiteral("Delete from ") +
                    QString::fromStdU16String(QuoteIdentifier(TableName.toStdU16String())));
  Query->ExecSQL();
}

// ----- remarks

namespace {

// The remark of Code, or the one the user picks in the main window's
// look-up; the Remark table then stands on it. False: none (the look-up was
// cancelled, or there is no main window to ask in).
bool FindRemark(TVODTable& Remarks, const QString& Code) {
  if (!Remarks.Active()) Remarks.Open();
  if (Remarks.FindKey({Variant(Code.toStdU16String())})) return true;
  return MainForm != nullptr && MainForm->LookupRemark(&Remarks);
}

}  // namespace

void Tdm::GetRemark(TField* AField) {
  const QString Typed = AField->Text();
  if (!Typed.startsWith(u'.')) return;
  if (FindRemark(taRemark, Typed.mid(1)))
    AField->SetAsString(taRemark.FieldByName(QStringLiteral("EName"))->AsString());
  else
    AField->Clear();
}

void Tdm::GetMemo(TField* Memo) {
  const QString Typed = Memo->AsString();
  if (!Typed.startsWith(u'.')) return;
  const qsizetype Hash = Typed.indexOf(u'#');
  const QString Code = Hash < 0 ? Typed.mid(1) : Typed.mid(1, Hash - 1);
  if (FindRemark(taRemark, Code))
    Memo->SetAsString(taRemark.FieldByName(QStringLiteral("EMemo"))->AsString());
  else
    Memo->Clear();
}

// ----- deleting rows

void Tdm::DeleteItems(TDataSet* DataSet) {
  if (DataSet->IsEmpty()) return;
  DataSet->DisableControls();
  struct Enable {
    TDataSet* D;
    ~Enable() { D->EnableControls(); }
  } Guard{DataSet};
  DataSet->First();
  while (!DataSet->IsEmpty()) DataSet->Delete();
}
