#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/record_layout.h"
#include "platform/rtl/variant.h"

class TDataSet;

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A statement parameter: a name, a direction, a data type and a value.
// Setting a value through a typed setter also sets the data type.
class TParam {
 public:
  TParam(QString name, TParamType paramType, TFieldType dataType = TFieldType::ftUnknown)
      : name_(std::move(name)), paramType_(paramType), dataType_(dataType) {}

  const QString& Name() const { return name_; }
  void SetName(const QString& v) { name_ = v; }
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType v) { paramType_ = v; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType v) { dataType_ = v; }
  int Size() const { return size_; }
  void SetSize(int v) { size_ = v; }
  // A value was given (Null counts): such a parameter is not taken from a
  // master dataset.
  bool Bound() const { return bound_; }
  void SetBound(bool v) { bound_ = v; }

  const Variant& Value() const { return value_; }
  void SetValue(const Variant& v);
  Variant AsVariant() const { return value_; }
  void SetAsVariant(const Variant& v) { SetValue(v); }
  QString AsString() const;
  void SetAsString(const QString& v) { Set(Variant(v.toStdU16String()), TFieldType::ftString); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t v) { Set(Variant(v), TFieldType::ftInteger); }
  double AsFloat() const;
  void SetAsFloat(double v) { Set(Variant(v), TFieldType::ftFloat); }
  Currency AsCurrency() const;
  void SetAsCurrency(Currency v) { Set(Variant(v), TFieldType::ftCurrency); }
  bool AsBoolean() const;
  void SetAsBoolean(bool v) { Set(Variant(v), TFieldType::ftBoolean); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime v) { Set(Variant(v), TFieldType::ftDateTime); }
  void SetAsDate(TDateTime v) { Set(Variant(DateOf(v)), TFieldType::ftDate); }
  bool IsNull() const { return value_.IsNullOrEmpty(); }
  void Clear() { Set(Variant::Null(), dataType_); }

 private:
  void Set(const Variant& v, TFieldType type);
  [[noreturn]] void RaiseInvalid(const char* kind) const;

  QString name_;
  TParamType paramType_;
  TFieldType dataType_;
  int size_ = 0;
  bool bound_ = false;
  Variant value_;
};

class TParams {
 public:
  TParam* CreateParam(TFieldType dataType, const QString& name, TParamType paramType);
  int Count() const { return static_cast<int>(items_.size()); }
  TParam* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TParam* operator[](int i) const { return Items(i); }
  TParam* FindParam(const QString& name) const;   // case-insensitive; the first of that name
  TParam* ParamByName(const QString& name) const;  // raises "Parameter 'X' not found"
  void Clear() { items_.clear(); }
  // Becomes a copy of source: every parameter with its name, direction,
  // type, size and value.
  void Assign(const TParams& source);
  // Takes values of parameters with the same names (kept by position where
  // names repeat), as a statement that is prepared again keeps its values.
  void AssignValues(const TParams& source);
  // Every parameter without a value takes the value and type of the field
  // of the same name in the dataset's current record.
  void AssignFromFields(const TDataSet& master);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};
