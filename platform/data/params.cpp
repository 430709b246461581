/*
 * Keeps a statement's parameters, each value with its data type and a flag that says it was given,
 * in a list that owns them. Values enter through SetValue and Set, which raise the flag, and the
 * typed readers convert on the way out. The flag steers the bulk copies: AssignValues takes
 * parameters that have it in the source, while AssignFromFields fills those that lack it.
 */
#include "platform/data/params.h"

#include "platform/data/dataset.h"
#include "platform/data/db_error.h"
#include "platform/rtl/text.h"

void TParam::SetValue(const Variant& v) {
  value_ = v;
  bound_ = true;
  // A known type stays: an ftString parameter given the integer 7 remains ftString and reads as
  // "7". Null matches no case and leaves ftUnknown, so a later value can still decide the type.
  if (dataType_ != TFieldType::ftUnknown) return;
  switch (v.Type()) {
    case VarType::SmallInt: dataType_ = TFieldType::ftSmallint; break;
    case VarType::Integer: dataType_ = TFieldType::ftInteger; break;
    case VarType::Int64: dataType_ = TFieldType::ftLargeint; break;
    case VarType::Double: dataType_ = TFieldType::ftFloat; break;
    case VarType::Currency: dataType_ = TFieldType::ftCurrency; break;
    case VarType::Date: dataType_ = TFieldType::ftDateTime; break;
    case VarType::Boolean: dataType_ = TFieldType::ftBoolean; break;
    case VarType::String: dataType_ = TFieldType::ftString; break;
    case VarType::Bytes: dataType_ = TFieldType::ftBlob; break;
    default: break;
  }
}

void TParam::Set(const Variant& v, TFieldType type) {
  value_ = v;
  dataType_ = type;
  bound_ = true;
}

void TParam::RaiseInvalid(const char* kind) const {
  std::u16string text = value_.Type() == VarType::String ? value_.AsString() : value_.DescribeForError();
  throw EConvertError(u"'" + text + u"' is not a valid " + FromUtf8(kind) + u" value for parameter '" +
                      name_.toStdU16String() + u"'");
}

QString TParam::AsString() const {
  return IsNull() ? QString() : FromU16(value_.AsString());
}

// A null or empty value gives ZERO without a conversion. EConvertError alone is reworded, to name
// the parameter. RaiseInvalid does not return, so nothing has to follow the catch.
#define QVS_PARAM_READ(NAME, TYPE, CALL, KIND, ZERO) \
  TYPE TParam::NAME() const {                        \
    if (IsNull()) return ZERO;                       \
    try {                                            \
      return value_.CALL();                          \
    } catch (const EConvertError&) {                 \
      RaiseInvalid(KIND);                            \
    }                                                \
  }
QVS_PARAM_READ(AsInteger, int32_t, AsInteger, "integer", 0)
QVS_PARAM_READ(AsFloat, double, AsDouble, "floating point", 0.0)
QVS_PARAM_READ(AsCurrency, Currency, AsCurrency, "currency", Currency())
QVS_PARAM_READ(AsBoolean, bool, AsBoolean, "boolean", false)
QVS_PARAM_READ(AsDateTime, TDateTime, AsDateTime, "date and time", TDateTime())
#undef QVS_PARAM_READ

TParam* TParams::CreateParam(TFieldType dataType, const QString& name, TParamType paramType) {
  // Held by unique_ptr, the parameter keeps its address while the vector grows; the returned
  // pointer lasts until Clear or Assign drops the item.
  items_.push_back(std::make_unique<TParam>(name, paramType, dataType));
  return items_.back().get();
}

TParam* TParams::FindParam(const QString& name) const {
  for (const auto& p : items_)
    if (SameText(p->Name().toStdU16String(), name.toStdU16String())) return p.get();
  return nullptr;
}

TParam* TParams::ParamByName(const QString& name) const {
  TParam* p = FindParam(name);
  if (!p) DatabaseError(QString("Parameter '%1' not found").arg(name));
  return p;
}

void TParams::Assign(const TParams& source) {
  if (&source == this) return;
  // The copies are complete before items_ changes, so a copy that throws leaves the list as it
  // was.
  std::vector<std::unique_ptr<TParam>> copies;
  copies.reserve(source.items_.size());
  for (const auto& p : source.items_) copies.push_back(std::make_unique<TParam>(*p));
  items_ = std::move(copies);
}

void TParams::AssignValues(const TParams& source) {
  for (const auto& p : items_) {
    const TParam* s = source.FindParam(p->Name());
    if (!s || !s->Bound()) continue;
    // The type goes first, or SetValue would infer one for a target of unknown type.
    p->SetDataType(s->DataType());
    p->SetValue(s->Value());
  }
}

void TParams::AssignFromFields(const TDataSet& master) {
  for (const auto& p : items_) {
    if (p->Bound()) continue;
    // A name the dataset lacks raises here, after earlier parameters in the list have already
    // taken their values.
    TField* f = master.FieldByName(p->Name());
    p->SetDataType(f->DataType());
    p->SetValue(f->AsVariant());
    p->SetBound(false);  // taken again from the next master record
  }
}
