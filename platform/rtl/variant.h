#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"

enum class VarType : uint8_t {
  Empty,     // never assigned; reads as 0, "" or false
  Null,      // the unknown value of a database field
  SmallInt,  // int16_t
  Integer,   // int32_t
  Int64,     // int64_t
  Double,
  Currency,
  Date,      // TDateTime
  Boolean,
  String,    // std::u16string
  Bytes,     // std::vector<uint8_t>
  Array,     // std::vector<Variant>
};

// A value that crosses layers: field values, parameters, lookup results.
// Reading it as another kind converts where the conversion is exact or
// well defined (text to number by StrToInt/StrToFloat, number to text by
// FloatToStr); otherwise it raises EConvertError naming the value. Null
// never converts silently: reading Null as a number, date or Boolean raises;
// as text it is "".
class Variant {
 public:
  using Bytes = std::vector<uint8_t>;
  using Array = std::vector<Variant>;

  Variant() = default;  // Empty
  static Variant Null();
  Variant(int16_t v) : v_(v) {}
  Variant(int32_t v) : v_(v) {}
  Variant(int64_t v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(Currency v) : v_(v) {}
  Variant(TDateTime v) : v_(v) {}
  Variant(bool v) : v_(v) {}
  Variant(std::u16string v) : v_(std::move(v)) {}
  Variant(const char16_t* v) : v_(std::u16string(v)) {}
  Variant(Bytes v) : v_(std::move(v)) {}
  Variant(Array v) : v_(std::move(v)) {}
  // A char* literal would otherwise turn into a bool.
  Variant(const char*) = delete;

  VarType Type() const;
  bool IsNull() const { return Type() == VarType::Null; }
  bool IsEmpty() const { return Type() == VarType::Empty; }
  bool IsNullOrEmpty() const { return IsNull() || IsEmpty(); }
  bool IsNumeric() const;  // SmallInt, Integer, Int64, Double, Currency
  bool IsOrdinal() const;  // SmallInt, Integer, Int64, Boolean

  int32_t AsInteger() const;  // raises when out of range or not integral text
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;         // numbers: non-zero; text: "True"/"False" (any case) or a number
  std::u16string AsString() const;  // Date as "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss[.zzz]"; Boolean as "True"/"False"
  Bytes AsBytes() const;          // Bytes, or text as UTF-16LE code units
  const Array& AsArray() const;   // raises unless an Array
  // The text held, or null unless the value is String: for a reader that
  // need not copy it.
  const std::u16string* IfString() const { return std::get_if<std::u16string>(&v_); }

  // Same kind and value; numbers of different kinds compare by value;
  // Null equals only Null, Empty only Empty.
  bool operator==(const Variant& o) const;

  // Text that names the value in error messages: the value as text, or
  // "(Null)"/"(Empty)".
  std::u16string DescribeForError() const;
  static const char16_t* TypeName(VarType t);  // "Integer", "String", ...

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  std::variant<std::monostate, NullTag, int16_t, int32_t, int64_t, double, Currency, TDateTime,
               bool, std::u16string, Bytes, Array>
      v_;
};
