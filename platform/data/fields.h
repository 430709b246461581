#pragma once

#include <array>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include <QString>

#include "platform/data/db_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/record_layout.h"
#include "platform/rtl/variant.h"

class TDataSet;
class TBlobField;
class TField;
class TStream;

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// A field's value of a fixed-size kind as the dataset reads it, without a
// Variant: the typed reads' short way (TDataSet::ReadFieldScalar). Kind is
// the Variant kind the value would have: SmallInt, Integer, Int64 and
// Boolean are held in Int, Currency as its raw ten-thousandths in Int,
// Double and Date in Real.
struct TFieldScalar {
  VarType Kind = VarType::Null;
  int64_t Int = 0;
  double Real = 0;
  // The Variant GetFieldValue would have given.
  Variant ToVariant() const;
};

// What a short-way read found: the dataset cannot read the field so (the
// caller goes through GetFieldValue), the field is Null, or the value.
enum class TFieldRead : uint8_t { Unsupported, Null, Value };

// The description of one column as the dataset's source reports it. Field
// numbers count from 1 in the order of the definitions.
class TFieldDef {
 public:
  TFieldDef(QString name, TFieldType type, int size, bool required, int fieldNo)
      : name_(std::move(name)), dataType_(type), size_(size), required_(required), fieldNo_(fieldNo) {}

  const QString& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  int FieldNo() const { return fieldNo_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  // The source computes the column itself (the field is fkInternalCalc).
  bool InternalCalcField() const { return internalCalc_; }
  void SetInternalCalcField(bool v) { internalCalc_ = v; }
  int Precision() const { return precision_; }
  void SetPrecision(int v) { precision_ = v; }

  // Makes the field object of this definition's type and gives it to the
  // dataset, which owns it.
  TField* CreateField(TDataSet& dataSet) const;
  // The field object CreateField gives, belonging to no dataset yet.
  std::unique_ptr<TField> MakeField() const;
  // The name compared as field names are (case aside).
  bool SameNameAs(const QString& name) const;

 private:
  QString name_;
  TFieldType dataType_;
  int size_;
  bool required_;
  int fieldNo_;
  bool readOnly_ = false;
  bool internalCalc_ = false;
  int precision_ = 0;
};

class TFieldDefs {
 public:
  TFieldDef* Add(const QString& name, TFieldType type, int size = 0, bool required = false);
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  int IndexOf(const QString& name) const;  // case-insensitive; -1 when absent
  TFieldDef* Find(const QString& name) const;  // raises when absent
  void Clear() { items_.clear(); updated_ = false; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }

 private:
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
};

// A field of a dataset: one column of the current record, with the value
// conversions and display rules of its type. Values go through the
// dataset, which decides which record buffer the current state reads.
// A value a field cannot take: a text or value not of the field's kind, or
// a number outside its range. The message names the field by its caption
// (TField::DisplayName); a control that shows the field under a caption
// of its own (its label, its column title) puts that in with SetCaption
// before the user sees it, and the message service words it in the
// interface language from the parts kept here.
class EFieldValueError : public EConvertError {
 public:
  enum class TProblem : uint8_t { NotOfKind, OutOfRange };
  // Kind as the message names it: "integer", "floating point", "currency",
  // "BCD", "boolean", "date and time".
  EFieldValueError(TProblem problem, std::u16string value, std::string kind, std::u16string caption,
                   std::u16string low = {}, std::u16string high = {});

  TProblem Problem() const { return problem_; }
  const std::u16string& Value() const { return value_; }
  const std::string& Kind() const { return kind_; }
  const std::u16string& Caption() const { return caption_; }
  const std::u16string& Low() const { return low_; }
  const std::u16string& High() const { return high_; }
  // Names the field by another caption; the message follows.
  void SetCaption(std::u16string caption);

  // Words the message in the user's language; set by the user-interface
  // layer, which has the texts. Without it the message is in English.
  using TWording = std::u16string (*)(const EFieldValueError& error);
  static void SetWording(TWording wording) { wording_ = wording; }

 private:
  std::u16string Compose() const;

  static inline TWording wording_ = nullptr;
  TProblem problem_;
  std::u16string value_;
  std::string kind_;
  std::u16string caption_, low_, high_;
};

class TField {
 public:
  using TFieldNotifyEvent = std::function<void(TField* Sender)>;
  using TFieldGetTextEvent = std::function<void(TField* Sender, QString& Text, bool DisplayText)>;
  using TFieldSetTextEvent = std::function<void(TField* Sender, const QString& Text)>;

  explicit TField(TFieldType type, int size = 0) : dataType_(type), size_(size) {}
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  TFieldType DataType() const { return dataType_; }
  // This field as a BLOB field, or null: asked for every field at each post
  // and cancel, where a dynamic_cast per field showed in a bulk load.
  virtual TBlobField* AsBlobField() { return nullptr; }
  const QString& FieldName() const { return fieldName_; }
  void SetFieldName(const QString& v);
  // The caption; the field name until one is set.
  QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const QString& v) { displayLabel_ = v; }
  QString DisplayName() const { return DisplayLabel(); }
  // Where the value comes from ("Table.Column"), as the source reports it.
  const QString& Origin() const { return origin_; }
  void SetOrigin(const QString& v) { origin_ = v; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind k);  // only while the dataset is closed
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool Lookup() const { return fieldKind_ == fkLookup; }
  // Stored in the record by the source (data and internal-calculated fields).
  bool IsDataField() const { return fieldKind_ == fkData || fieldKind_ == fkInternalCalc; }
  int FieldNo() const { return fieldNo_; }  // 0 for calculated and lookup fields
  int Index() const;                        // position among the dataset's fields
  int Size() const { return size_; }
  void SetSize(int v);  // only while the dataset is closed

  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Required() const { return required_; }
  void SetRequired(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  const QString& EditMask() const { return editMask_; }
  void SetEditMask(const QString& v) { editMask_ = v; }
  // Masks for DisplayText and Text; numbers use FormatFloat masks, dates
  // and times the date-format letters (yyyy, mm, dd, hh, nn, ss, zzz).
  // Without an EditFormat, Text is the plain value.
  const QString& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const QString& v) { displayFormat_ = v; }
  const QString& EditFormat() const { return editFormat_; }
  void SetEditFormat(const QString& v) { editFormat_ = v; }
  // A number left empty in a record that is not being inserted shows as 0
  // by DisplayFormat (an amount of a saved row reads "0.00", not blank);
  // the edit text stays empty.
  bool NullShowsZero() const { return nullShowsZero_; }
  void SetNullShowsZero(bool v) { nullShowsZero_ = v; }

  // Lookup fields: the value of LookupResultField in the LookupDataSet
  // record whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* ds) {
    lookupDataSet_ = ds;
    lookupMemo_ = {};
  }
  const QString& LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const QString& v) {
    lookupKeyFields_ = v;
    lookupMemo_ = {};
  }
  const QString& LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const QString& v) {
    lookupResultField_ = v;
    lookupMemo_ = {};
  }
  const QString& KeyFields() const { return keyFields_; }
  void SetKeyFields(const QString& v) { keyFields_ = v; }

  // Values. Reading a null field gives 0, "", False; writing converts to
  // the field's type and raises EConvertError naming the field when the
  // value does not fit.
  Variant AsVariant() const;
  void SetAsVariant(const Variant& v);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& v) { SetAsVariant(v); }
  QString AsString() const { return GetAsString(); }
  void SetAsString(const QString& v) { SetAsStringImpl(v); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t v) { SetAsVariant(Variant(v)); }
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t v) { SetAsVariant(Variant(v)); }
  double AsFloat() const;
  void SetAsFloat(double v) { SetAsVariant(Variant(v)); }
  Currency AsCurrency() const;
  void SetAsCurrency(Currency v) { SetAsVariant(Variant(v)); }
  bool AsBoolean() const;
  void SetAsBoolean(bool v) { SetAsVariant(Variant(v)); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime v) { SetAsVariant(Variant(v)); }
  bool IsNull() const;
  void Clear() { SetAsVariant(Variant::Null()); }

  // The value before the current edit (Null for a new record) and the
  // value being edited.
  Variant OldValue() const;
  Variant NewValue() const;

  // Text for showing (DisplayFormat) and for editing (EditFormat); both go
  // through OnGetText when it is set. SetText goes through OnSetText.
  QString DisplayText() const { return GetTextFor(true); }
  QString Text() const { return GetTextFor(false); }
  void SetText(const QString& text);

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Puts back every property and event as TFieldDef::CreateField sets them
  // for Def, whose type and size are this field's: a default field kept
  // over a close is then what a new one would be. A member added to the
  // field (or to a descendant) must be put back here too.
  void ResetAsMade(const TFieldDef& def);

  // Called by the dataset around a write.
  void Validate(const Variant& newValue);
  void Change() {
    if (OnChange) OnChange(this);
  }

 protected:
  // Converts a value that is neither Null nor Empty to the field's own kind.
  virtual Variant Convert(const Variant& v) const { return v; }
  // The kind of value Convert hands back unchanged (a double only when
  // finite), which SetAsVariant then writes as given, without the copy
  // Convert would make of it; Empty for none. Set only by a class whose
  // Convert is final, so no descendant can convert that kind otherwise.
  void SetKeptKind(VarType kind) { keptKind_ = kind; }
  virtual QString GetAsString() const;
  virtual void SetAsStringImpl(const QString& text);
  // The text without OnGetText: DisplayFormat/EditFormat applied.
  virtual QString FormatText(const Variant& value, bool displayText) const;
  // Rewraps a conversion failure as "'v' is not a valid <kind> value for
  // field 'Name'".
  [[noreturn]] void RaiseInvalid(const Variant& v, const char* kind) const;
  Variant GetData() const;
  // SetAsVariant for a value already of the field's kind, neither Null nor
  // Empty: what Convert would give back unchanged.
  void SetConverted(const Variant& v);

 private:
  friend class TDataSet;
  friend class TFields;
  QString GetTextFor(bool displayText) const;

  TDataSet* dataSet_ = nullptr;
  TFieldType dataType_;
  int size_;
  QString fieldName_;
  // The name's hash as TFields looks names up (case aside); to begin with,
  // that of the empty name.
  uint32_t nameHash_ = 2166136261u;
  // The name in bytes when it is plain ASCII and not empty, else empty: a
  // name literal is compared with it in place.
  std::string asciiName_;
  QString displayLabel_;
  QString origin_;
  TFieldKind fieldKind_ = fkData;
  int fieldNo_ = 0;
  int tag_ = 0;
  bool readOnly_ = false;
  bool required_ = false;
  bool visible_ = true;
  QString editMask_, displayFormat_, editFormat_;
  bool nullShowsZero_ = false;
  TDataSet* lookupDataSet_ = nullptr;
  QString lookupKeyFields_, lookupResultField_, keyFields_;
  // Offset of a calculated or lookup field in the calculated-field area.
  size_t calcOffset_ = 0;
  // A lookup field's last answer while its record is being edited: a
  // write to another field of the record need not ask the lookup dataset
  // again while the key and that dataset's contents stay as they were.
  struct LookupMemo {
    const TDataSet* source = nullptr;
    uint64_t stamp = 0;
    Variant key;
    Variant result;
  } lookupMemo_;
  // While OnValidate runs, reads of the field give the value being written.
  bool validating_ = false;
  Variant pending_;
  VarType keptKind_ = VarType::Empty;
};

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20, TFieldType type = TFieldType::ftString) : TField(type, size) {
    SetKeptKind(VarType::String);
  }

 protected:
  Variant Convert(const Variant& v) const final;
  void SetAsStringImpl(const QString& text) override;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(int size = 20, TFieldType type = TFieldType::ftWideString) : TStringField(size, type) {}
};

// A GUID as text in braces: "{8-4-4-4-12}" hexadecimal digits.
class TGuidField : public TStringField {
 public:
  static constexpr int kGuidSize = 38;
  TGuidField() : TStringField(kGuidSize, TFieldType::ftGuid) {}
};

class TNumericField : public TField {
 public:
  using TField::TField;

 protected:
  QString FormatText(const Variant& value, bool displayText) const override;
  // Text as the field's own formats show it reads back too ("1,234.50",
  // "5.00%" is 5, "(12.00)" is -12): a number shown is a number typed.
  void SetAsStringImpl(const QString& text) override;
};

class TIntegerField : public TNumericField {
 public:
  // A Word's range is narrower than its Integer value's: it is checked.
  explicit TIntegerField(TFieldType type = TFieldType::ftInteger) : TNumericField(type) {
    SetKeptKind(type == TFieldType::ftSmallint ? VarType::SmallInt
                : type == TFieldType::ftWord   ? VarType::Empty
                                               : VarType::Integer);
  }

 protected:
  Variant Convert(const Variant& v) const final;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(TFieldType::ftSmallint) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(TFieldType::ftWord) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(TFieldType::ftAutoInc) {}
};

class TLargeintField : public TNumericField {
 public:
  TLargeintField() : TNumericField(TFieldType::ftLargeint) { SetKeptKind(VarType::Int64); }

 protected:
  Variant Convert(const Variant& v) const final;
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TFieldType type = TFieldType::ftFloat) : TNumericField(type) { SetKeptKind(VarType::Double); }

 protected:
  Variant Convert(const Variant& v) const final;
};

// Money kept exactly as ten-thousandths.
class TCurrencyField : public TNumericField {
 public:
  TCurrencyField() : TNumericField(TFieldType::ftCurrency) { SetKeptKind(VarType::Currency); }

 protected:
  Variant Convert(const Variant& v) const final;
};

class TBCDField : public TNumericField {
 public:
  explicit TBCDField(int scale = 4) : TNumericField(TFieldType::ftBCD, scale) { SetKeptKind(VarType::Currency); }

 protected:
  Variant Convert(const Variant& v) const final;
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(TFieldType::ftBoolean) { SetKeptKind(VarType::Boolean); }

 protected:
  Variant Convert(const Variant& v) const final;
  QString FormatText(const Variant& value, bool displayText) const override;
};

class TDateTimeField : public TField {
 public:
  // A date or a time keeps only its part of the value: converted.
  explicit TDateTimeField(TFieldType type = TFieldType::ftDateTime) : TField(type) {
    SetKeptKind(type == TFieldType::ftDateTime ? VarType::Date : VarType::Empty);
  }

 protected:
  Variant Convert(const Variant& v) const final;
  QString GetAsString() const override;
  QString FormatText(const Variant& value, bool displayText) const override;
  QString DefaultFormat() const;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(TFieldType::ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(TFieldType::ftTime) {}
};

// BLOB data lives outside the record buffer; its value is Bytes.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = TFieldType::ftBlob) : TField(type) {}
  TBlobField* AsBlobField() override { return this; }

  // Set when a BLOB stream changed the value; cleared when the record is
  // posted or cancelled. Always false while the dataset reads a record
  // other than the one being edited (filtering, old values).
  bool Modified() const;
  void SetModified(bool v) { modified_ = v; }

  // Replaces the value with the whole of the stream, from its start (an
  // empty stream clears it); OnValidate and OnChange run as for any
  // assignment. A memo takes its text as UTF-16LE code units.
  void LoadFromStream(TStream& stream);
  // Writes the value at the stream's position.
  void SaveToStream(TStream& stream) const;

 protected:
  Variant Convert(const Variant& v) const override;
  QString FormatText(const Variant& value, bool displayText) const override;

 private:
  friend class TDataSet;
  bool modified_ = false;
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(TFieldType::ftGraphic) {}
};

// Memo text is held as text.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TFieldType type = TFieldType::ftMemo) : TBlobField(type) { SetKeptKind(VarType::String); }

 protected:
  Variant Convert(const Variant& v) const final;
  QString FormatText(const Variant& value, bool displayText) const override;
};

class TWideMemoField : public TMemoField {
 public:
  TWideMemoField() : TMemoField(TFieldType::ftWideMemo) {}
};

// Fixed and variable byte strings kept in the record.
class TBytesField : public TField {
 public:
  explicit TBytesField(int size = 16, TFieldType type = TFieldType::ftBytes) : TField(type, size) {}

 protected:
  Variant Convert(const Variant& v) const override;
};

// Makes the field class that belongs to a data type.
std::unique_ptr<TField> CreateFieldForType(TFieldType type, int size);

// The fields of a dataset, in order; owns them.
//
// Names are found through a hash table of the names folded to ASCII upper
// case (the comparison SameText makes), built at the first look-up after
// the list or a name in it changed: the program looks a field up by name
// at nearly every read and write, and a walk comparing the name with each
// field's cost more than the value's whole way to the row. The overloads
// for a name literal read its bytes in place, without a QString made of it
// for every look-up (a name that is not plain ASCII goes through QString).
class TFields {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TField* operator[](int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TField* FindField(const QString& name) const;   // case-insensitive
  TField* FindField(const char* name) const;
  TField* FieldByName(const QString& name) const;  // raises "Field 'X' not found"
  TField* FieldByName(const char* name) const;
  int IndexOf(const TField* f) const;

 private:
  friend class TDataSet;
  friend class TField;
  // The list or a name in it changed: the table is built again when next
  // needed.
  void NamesChanged() const {
    slots_.clear();
    literals_ = {};
    requiredKnown_ = false;
  }
  // The fields marked required, in list order: a post checks only these.
  const std::vector<TField*>& RequiredFields() const;
  void BuildSlots() const;
  template <class Unit>
  TField* Find(const Unit* name, size_t length, uint32_t hash) const;

  std::vector<std::unique_ptr<TField>> items_;
  // Open addressing by name hash: an index into items_, or -1. Empty while
  // it is to be built. Of equal names the first in the list is found, as a
  // walk from the start would.
  mutable std::vector<int32_t> slots_;
  // The fields last found for name literals, by the literal's address: a
  // program names the same few fields from the same places again and
  // again. An entry counts only while the text at the address is still
  // the field's name exactly, so an address reused for another text finds
  // its field the long way.
  struct LiteralHit {
    const char* name = nullptr;
    TField* field = nullptr;
  };
  static constexpr size_t kLiteralSlots = 16;
  mutable std::array<LiteralHit, kLiteralSlots> literals_{};
  // Gathered again when next needed after the list changed or a field's
  // Required did.
  mutable std::vector<TField*> required_;
  mutable bool requiredKnown_ = false;
  static size_t LiteralSlot(const char* name) {
    const auto a = reinterpret_cast<uintptr_t>(name);
    return ((a >> 3) ^ (a >> 9)) & (kLiteralSlots - 1);
  }
};

// "String", "Integer", ... for messages.
QString FieldTypeName(TFieldType type);
// A field object of type a can show a column of type b (text with text,
// whole numbers with whole numbers, memo with memo).
bool FieldTypesCompatible(TFieldType a, TFieldType b);

// Formats a TDateTime by the date-format letters: yyyy yy mm m dd d hh h nn
// n ss s zzz; quoted text and other characters as they stand.
QString FormatDateTime(const QString& format, TDateTime value);
