/*
 * Finds fields by name and moves values between a dataset's record and callers that want typed
 * values or text. A write is converted by the field's class to the kind it keeps and then handed
 * to the dataset. A read first asks the dataset for a bare scalar or text and falls back to a
 * Variant where that is not supported. Values that will not convert surface as EFieldValueError,
 * which names the field. Name lookups rest on a hash and an ASCII copy that SetFieldName renews
 * with the name, so a name must change through that setter.
 */
#include "platform/data/fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <QRegularExpression>

#include "platform/data/dataset.h"
#include "platform/data/stream.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"

namespace {

// Names are looked up on every field read and write of the program's
// forms and posting code: compared in place, without copying either.
std::u16string_view View(const QString& s) {
  // The view borrows the string's own buffer, so it is good only while that QString lives and is
  // not changed.
  return {reinterpret_cast<const char16_t*>(s.constData()), static_cast<size_t>(s.size())};
}

// Folding ASCII letters leaves the length as it is, so different sizes settle the answer before
// any character is read.
bool SameName(const QString& a, const QString& b) { return a.size() == b.size() && SameText(View(a), View(b)); }

// FNV-1a over the code units folded as SameText folds them (ASCII letters
// only), so names SameText calls equal hash alike.
template <class Unit>
uint32_t NameHash(const Unit* name, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    char16_t c = static_cast<char16_t>(name[i]);
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    // The product wraps modulo 2^32, as unsigned arithmetic defines. A whole code unit is mixed in
    // at each step, not a byte, so an ASCII name hashes the same from char and from char16_t.
    // FindField(const char*) repeats this loop inline and has to stay in step with it.
    h = (h ^ c) * 16777619u;
  }
  return h;
}

uint32_t NameHash(const QString& name) { return NameHash(View(name).data(), static_cast<size_t>(name.size())); }

// Compares a field's name with a looked-up one of the same length.
template <class Unit>
bool SameUnits(const QString& fieldName, const Unit* name, size_t length) {
  // The char form is meant for plain ASCII: a byte above 0x7F would be widened as a unit of its
  // own and not decoded. FindField(const char*) keeps to this by sending other names through a
  // QString.
  if (static_cast<size_t>(fieldName.size()) != length) return false;
  const char16_t* f = View(fieldName).data();
  for (size_t i = 0; i < length; ++i) {
    char16_t a = f[i], b = static_cast<char16_t>(name[i]);
    if (a == b) continue;
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - (u'a' - u'A'));
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - (u'a' - u'A'));
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// --- field definitions ---

TField* TFieldDef::CreateField(TDataSet& dataSet) const { return dataSet.AddField(MakeField()); }

std::unique_ptr<TField> TFieldDef::MakeField() const {
  // Checked here so that the message can name the field; CreateFieldForType would refuse the type
  // too, but without a name.
  if (dataType_ == TFieldType::ftUnknown)
    DatabaseError(QString("Field '%1' is of an unknown type").arg(name_));
  std::unique_ptr<TField> f = CreateFieldForType(dataType_, size_);
  f->SetFieldName(name_);
  f->SetRequired(required_);
  f->SetReadOnly(readOnly_);
  // The new field has not been handed to a dataset yet, so this setter's check for an open one
  // does not get in the way. CreateField attaches the field afterwards.
  f->SetFieldKind(internalCalc_ ? fkInternalCalc : fkData);
  return f;
}

bool TFieldDef::SameNameAs(const QString& name) const { return SameName(name_, name); }

TFieldDef* TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
  if (name.isEmpty()) DatabaseError("Field name missing");
  if (IndexOf(name) >= 0) DatabaseError(QString("Duplicate field name '%1'").arg(name));
  // The last argument is a position counted from one: Count() is read before the item goes in, so
  // the first definition gets 1.
  items_.push_back(std::make_unique<TFieldDef>(name, type, size, required, Count() + 1));
  // The pointer stays good when the vector grows, because growth moves the unique_ptrs and not the
  // definitions they own.
  return items_.back().get();
}

// Gives -1 for an unknown name, where Find raises. Add relies on this to look for duplicates.
int TFieldDefs::IndexOf(const QString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(items_[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const QString& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(QString("Field '%1' not found").arg(name));
  return Items(i);
}

// --- fields ---

void TFields::BuildSlots() const {
  // The size is a power of two, so that a mask can replace the modulo, and at least twice the
  // number of fields: 8 fields fit in 16 slots, 9 need 32. At least half the slots therefore stay
  // at -1, which is what ends the probing loops here and in Find.
  size_t size = 16;
  while (size < items_.size() * 2) size *= 2;
  slots_.assign(size, -1);
  const size_t mask = size - 1;
  for (size_t i = 0; i < items_.size(); ++i) {
    // A taken slot sends the field on to the next one, wrapping at the end. Fields go in by index,
    // so of two with the same name the earlier one is met first by a lookup.
    size_t s = items_[i]->nameHash_ & mask;
    while (slots_[s] >= 0) s = (s + 1) & mask;
    slots_[s] = static_cast<int32_t>(i);
  }
}

template <class Unit>
TField* TFields::Find(const Unit* name, size_t length, uint32_t h) const {
  if (items_.empty()) return nullptr;
  // The table is built on the first lookup that finds it empty. It holds indexes into items_, so
  // it must be emptied whenever a name or the order of the fields changes.
  if (slots_.empty()) BuildSlots();
  const size_t mask = slots_.size() - 1;
  // An empty slot proves the name absent, since BuildSlots would have used that slot before
  // probing further.
  for (size_t s = h & mask; slots_[s] >= 0; s = (s + 1) & mask) {
    TField* f = items_[static_cast<size_t>(slots_[s])].get();
    if (f->nameHash_ == h && SameUnits(f->FieldName(), name, length)) return f;
  }
  return nullptr;
}

TField* TFields::FindField(const QString& name) const {
  const char16_t* units = View(name).data();
  const size_t length = static_cast<size_t>(name.size());
  return Find(units, length, NameHash(units, length));
}

TField* TFields::FindField(const char* name) const {
  if (name == nullptr) return nullptr;
  LiteralHit& hit = literals_[LiteralSlot(name)];
  // The address alone is not proof, as a reused buffer can hold another name and a field can be
  // renamed, so the text is compared too. A matching address also means the entry was filled,
  // because name is not null here. The comparison minds case: a literal spelled "AMOUNT" for a
  // field "Amount" misses here and goes through the hash table each time.
  if (hit.name == name && std::strcmp(name, hit.field->asciiName_.c_str()) == 0) return hit.field;
  // One pass finds the length, the hash and whether the name is plain ASCII.
  size_t length = 0;
  // Gathers the bits of all bytes, so one test after the loop tells whether a byte of 0x80 or more
  // was seen.
  unsigned char high = 0;
  uint32_t h = 2166136261u;
  for (; name[length] != 0; ++length) {
    const unsigned char c = static_cast<unsigned char>(name[length]);
    high |= c;
    // This must give the same hash as NameHash, or the stored nameHash_ values would not match.
    h = (h ^ (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c)) * 16777619u;
  }
  // Names beyond ASCII are hashed by UTF-16 units, so they must be decoded first: "é" is two bytes
  // in UTF-8 but a single unit in the field's name.
  if (high >= 0x80) return FindField(QString::fromUtf8(name, static_cast<qsizetype>(length)));
  TField* f = Find(name, length, h);
  if (f != nullptr && !f->asciiName_.empty()) hit = {name, f};
  return f;
}

TField* TFields::FieldByName(const QString& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError(QString("Field '%1' not found").arg(name));
  return f;
}

TField* TFields::FieldByName(const char* name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError(QString("Field '%1' not found").arg(QString::fromUtf8(name)));
  return f;
}

// The list is kept until SetRequired resets requiredKnown_. Callers get a reference to the kept
// list itself, which a later call may empty and fill again.
const std::vector<TField*>& TFields::RequiredFields() const {
  if (!requiredKnown_) {
    required_.clear();
    for (const auto& f : items_)
      if (f->Required()) required_.push_back(f.get());
    requiredKnown_ = true;
  }
  return required_;
}

int TFields::IndexOf(const TField* f) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == f) return static_cast<int>(i);
  return -1;
}

void TField::SetFieldName(const QString& v) {
  fieldName_ = v;
  // The hash and the ASCII copy are derived from the name and are renewed before the dataset's
  // field list is told, so that a rebuilt table sees the new hash.
  nameHash_ = NameHash(v);
  asciiName_.clear();
  bool ascii = true;
  // A zero unit disqualifies the name, because the copy is compared as a C string: a name of "AB",
  // a zero and "C" would otherwise pass for "AB".
  for (QChar c : v) ascii = ascii && c.unicode() < 0x80 && c.unicode() != 0;
  if (ascii) asciiName_ = v.toStdString();
  if (dataSet_) dataSet_->fields_.NamesChanged();
}

void TField::SetRequired(bool v) {
  // An unchanged flag leaves the kept list of required fields standing, which spares a rebuild.
  if (required_ == v) return;
  required_ = v;
  if (dataSet_) dataSet_->fields_.requiredKnown_ = false;
}

void TField::SetFieldKind(TFieldKind k) {
  // Kind and size are refused while the dataset is active. ResetAsMade writes fieldKind_ directly
  // and does not pass through this check.
  if (dataSet_ && dataSet_->Active())
    DatabaseError("Cannot perform this operation on an open dataset");
  fieldKind_ = k;
}

void TField::SetSize(int v) {
  if (dataSet_ && dataSet_->Active())
    DatabaseError("Cannot perform this operation on an open dataset");
  size_ = v;
}

void TField::ResetAsMade(const TFieldDef& def) {
  // Mostly nothing was changed: each member is written only when it differs,
  // which costs a comparison instead of a string's or function's release.
  auto Clear = [](QString& s) {
    // Tests isNull and not isEmpty, so a string that was set to empty text also goes back to null.
    if (!s.isNull()) s = QString();
  };
  auto Drop = [](auto& event) {
    if (event) event = nullptr;
  };
  // The comparison minds case, so a name differing only in case is put back as well. Skipping an
  // equal name saves the hashing and keeps the lookup table.
  if (fieldName_ != def.Name()) SetFieldName(def.Name());
  Clear(displayLabel_);
  Clear(origin_);
  fieldKind_ = def.InternalCalcField() ? fkInternalCalc : fkData;
  fieldNo_ = 0;
  tag_ = 0;
  readOnly_ = def.ReadOnly();
  // Goes through the setter, unlike its neighbours, because the list of required fields has to be
  // marked stale when the flag changes.
  SetRequired(def.Required());
  visible_ = true;
  Clear(editMask_);
  Clear(displayFormat_);
  Clear(editFormat_);
  nullShowsZero_ = false;
  lookupDataSet_ = nullptr;
  Clear(lookupKeyFields_);
  Clear(lookupResultField_);
  Clear(keyFields_);
  calcOffset_ = 0;
  // The stamp is not part of this test, so it is cleared by itself below even when the rest of the
  // memo is already empty.
  if (lookupMemo_.source != nullptr || !lookupMemo_.key.IsEmpty() || !lookupMemo_.result.IsEmpty()) lookupMemo_ = {};
  lookupMemo_.stamp = 0;
  validating_ = false;
  if (!pending_.IsEmpty()) pending_ = Variant();
  Drop(OnChange);
  Drop(OnValidate);
  Drop(OnGetText);
  Drop(OnSetText);
  if (TBlobField* blob = AsBlobField()) blob->SetModified(false);
}

int TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

Variant TField::GetData() const {
  if (!dataSet_) DatabaseError(QString("Field '%1' has no dataset").arg(DisplayName()));
  return dataSet_->GetFieldValue(this);
}

Variant TField::AsVariant() const { return GetData(); }

void TField::SetAsVariant(const Variant& v) {
  if (!dataSet_) DatabaseError(QString("Field '%1' has no dataset").arg(DisplayName()));
  // Null and Empty are both stored as Null and do not reach Convert. A value already of keptKind_
  // goes in as it is, except a Double that is infinite or not a number: that one is sent through
  // Convert, where TFloatField refuses it.
  const VarType kind = v.Type();
  if (kind == VarType::Null || kind == VarType::Empty)
    dataSet_->SetFieldValue(this, Variant::Null());
  else if (kind == keptKind_ && (kind != VarType::Double || std::isfinite(v.AsDouble())))
    dataSet_->SetFieldValue(this, v);
  else
    dataSet_->SetFieldValue(this, Convert(v));
}

// The caller vouches that the value is already of this field's kind: nothing is converted,
// range-checked or turned from Empty into Null here.
void TField::SetConverted(const Variant& v) {
  if (!dataSet_) DatabaseError(QString("Field '%1' has no dataset").arg(DisplayName()));
  dataSet_->SetFieldValue(this, v);
}

EFieldValueError::EFieldValueError(TProblem problem, std::u16string value, std::string kind, std::u16string caption,
                                   std::u16string low, std::u16string high)
    : EConvertError(u""),
      problem_(problem),
      value_(std::move(value)),
      kind_(std::move(kind)),
      caption_(std::move(caption)),
      low_(std::move(low)),
      high_(std::move(high)) {
  // The base class is constructed before the members, so it starts with an empty message and gets
  // the real one once the parts are in place.
  SetMessage(Compose());
}

void EFieldValueError::SetCaption(std::u16string caption) {
  caption_ = std::move(caption);
  SetMessage(Compose());
}

std::u16string EFieldValueError::Compose() const {
  // A wording_ that is set replaces both built-in messages. It is called from the constructor and
  // again from SetCaption, so it can run more than once for one error.
  if (wording_ != nullptr) return wording_(*this);
  // A smallint field "Qty" given 40000 reads: 40000 is not a valid value for field 'Qty'. The
  // allowed range is -32768 to 32767.
  if (problem_ == TProblem::OutOfRange)
    return value_ + u" is not a valid value for field '" + caption_ + u"'. The allowed range is " + low_ + u" to " +
           high_;
  return u"'" + value_ + u"' is not a valid " + FromUtf8(kind_) + u" value for field '" + caption_ + u"'";
}

void TField::RaiseInvalid(const Variant& v, const char* kind) const {
  // Text is quoted as it was given; other kinds have to be described, since turning them into a
  // string could itself fail.
  std::u16string text = v.Type() == VarType::String ? v.AsString() : v.DescribeForError();
  throw EFieldValueError(EFieldValueError::TProblem::NotOfKind, std::move(text), kind, ToU16(DisplayName()));
}

Variant TFieldScalar::ToVariant() const {
  // Int serves the integers, the boolean and the currency's raw amount, while Real serves doubles
  // and dates. Kind decides which of the two members counts, so it must be set together with the
  // right one.
  switch (Kind) {
    case VarType::SmallInt:
      return Variant(static_cast<int16_t>(Int));
    case VarType::Integer:
      return Variant(static_cast<int32_t>(Int));
    case VarType::Int64:
      return Variant(Int);
    case VarType::Boolean:
      return Variant(Int != 0);
    case VarType::Currency:
      return Variant(Currency::FromRaw(Int));
    case VarType::Double:
      return Variant(Real);
    case VarType::Date:
      return Variant(TDateTime(Real));
    default:
      return Variant::Null();
  }
}

namespace {

// The answers Variant's conversions give without raising, taken straight
// from a scalar; false where the conversion may raise, which then goes
// through the Variant to raise as it always has.
bool ScalarAs(const TFieldScalar& s, int32_t& out) {
  // Int64 is left out because its value may not fit in 32 bits.
  if (s.Kind != VarType::Integer && s.Kind != VarType::SmallInt) return false;
  out = static_cast<int32_t>(s.Int);
  return true;
}
bool ScalarAs(const TFieldScalar& s, int64_t& out) {
  if (s.Kind != VarType::Integer && s.Kind != VarType::SmallInt && s.Kind != VarType::Int64 &&
      s.Kind != VarType::Boolean)
    return false;
  // A stored boolean may be any nonzero number; callers get exactly 1.
  out = s.Kind == VarType::Boolean ? (s.Int != 0 ? 1 : 0) : s.Int;
  return true;
}
bool ScalarAs(const TFieldScalar& s, double& out) {
  switch (s.Kind) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
      // Beyond 2^53 a double cannot hold every integer: 9007199254740993 comes out as
      // 9007199254740992. Exact large values are to be read with AsLargeInt.
      out = static_cast<double>(s.Int);
      return true;
    case VarType::Boolean:
      out = s.Int != 0 ? 1 : 0;
      return true;
    case VarType::Currency:
      out = Currency::FromRaw(s.Int).ToDouble();
      return true;
    case VarType::Double:
    case VarType::Date:
      out = s.Real;
      return true;
    default:
      return false;
  }
}
bool ScalarAs(const TFieldScalar& s, Currency& out) {
  // Other numbers may lie outside the currency's range or need rounding, so they are left to the
  // Variant.
  if (s.Kind != VarType::Currency) return false;
  out = Currency::FromRaw(s.Int);
  return true;
}
bool ScalarAs(const TFieldScalar& s, bool& out) {
  switch (s.Kind) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Boolean:
    case VarType::Currency:
      // The raw currency amount can be tested without scaling, because it is zero exactly when the
      // amount is.
      out = s.Int != 0;
      return true;
    case VarType::Double:
      out = s.Real != 0;
      return true;
    default:
      return false;
  }
}
bool ScalarAs(const TFieldScalar& s, TDateTime& out) {
  switch (s.Kind) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
      out = TDateTime(static_cast<double>(s.Int));
      return true;
    case VarType::Currency:
      // The raw amount must be scaled back to its value first, or the date would be wrong by the
      // currency's scale factor.
      out = TDateTime(Currency::FromRaw(s.Int).ToDouble());
      return true;
    case VarType::Double:
    case VarType::Date:
      out = TDateTime(s.Real);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Typed reads: Null gives the type's zero; a value that will not convert
// names the field. A number is read as a number where the dataset can
// (every read of a posting's amounts and quantities), without the Variant
// its whole value would be copied into; the Variant's way is kept out of
// line, so that the short way makes and drops no Variant of its own.
#define QVS_NOINLINE_LAMBDA __attribute__((noinline))
// Each read tries the dataset's scalar first, then ScalarAs. An Int64 read as AsInteger is refused
// by ScalarAs, becomes a Variant and is converted there. Unsupported leads to the full Variant
// read. Without a dataset, AsVariant raises the error that names the field. Only EConvertError is
// reworded; other exceptions pass through unchanged.
#define QVS_TYPED_READ(NAME, TYPE, CALL, KIND, ZERO)                      \
  TYPE TField::NAME() const {                                             \
    auto Converted = [this](const Variant& v) QVS_NOINLINE_LAMBDA -> TYPE { \
      if (v.IsNullOrEmpty()) return ZERO;                                 \
      try {                                                               \
        return v.CALL();                                                  \
      } catch (const EConvertError&) {                                    \
        RaiseInvalid(v, KIND);                                            \
      }                                                                   \
    };                                                                    \
    if (!dataSet_) return Converted(AsVariant());                         \
    TFieldScalar s;                                                       \
    switch (dataSet_->ReadFieldScalar(this, s)) {                         \
      case TFieldRead::Null:                                              \
        return ZERO;                                                      \
      case TFieldRead::Value: {                                           \
        TYPE direct;                                                      \
        if (ScalarAs(s, direct)) return direct;                           \
        return Converted(s.ToVariant());                                  \
      }                                                                   \
      case TFieldRead::Unsupported:                                       \
        break;                                                            \
    }                                                                     \
    return Converted(AsVariant());                                        \
  }
QVS_TYPED_READ(AsInteger, int32_t, AsInteger, "integer", 0)
QVS_TYPED_READ(AsLargeInt, int64_t, AsInt64, "integer", 0)
QVS_TYPED_READ(AsFloat, double, AsDouble, "floating point", 0.0)
QVS_TYPED_READ(AsCurrency, Currency, AsCurrency, "currency", Currency())
QVS_TYPED_READ(AsBoolean, bool, AsBoolean, "boolean", false)
QVS_TYPED_READ(AsDateTime, TDateTime, AsDateTime, "date and time", TDateTime())
#undef QVS_NOINLINE_LAMBDA
#undef QVS_TYPED_READ

bool TField::IsNull() const {
  if (dataSet_) {
    TFieldScalar s;
    // A null target asks only whether there is text, so nothing is copied. Unsupported falls
    // through to the Variant below, as does a field without a dataset, for which AsVariant raises.
    TFieldRead r = record_layout::IsText(dataType_) ? dataSet_->ReadFieldText(this, nullptr) : dataSet_->ReadFieldScalar(this, s);
    if (r != TFieldRead::Unsupported) return r == TFieldRead::Null;
  }
  return AsVariant().IsNullOrEmpty();
}

// Text is built once from the dataset's units where it can, without the
// Variant and the engine's own string on the way.
QString TField::GetAsString() const {
  if (dataSet_ && record_layout::IsText(dataType_)) {
    QString text;
    switch (dataSet_->ReadFieldText(this, &text)) {
      case TFieldRead::Null:
        return QString();
      case TFieldRead::Value:
        return text;
      case TFieldRead::Unsupported:
        break;
    }
  }
  Variant v = AsVariant();
  // IfString points into v, so v has to stay alive until FromU16 has made its copy.
  if (const std::u16string* text = v.IfString()) return FromU16(*text);
  return v.IsNullOrEmpty() ? QString() : FromU16(v.AsString());
}

void TField::SetAsStringImpl(const QString& text) {
  // Empty text stands for Null here, so emptying an input clears a number or date instead of
  // failing to convert. TStringField overrides this and hands empty text to the dataset.
  if (text.isEmpty())
    Clear();
  else
    SetAsVariant(Variant(ToU16(text)));
}

QString TField::FormatText(const Variant& value, bool) const {
  return value.IsNullOrEmpty() ? QString() : FromU16(value.AsString());
}

QString TField::GetTextFor(bool displayText) const {
  // A handler takes over completely: FormatText is not consulted, and a handler that leaves text
  // alone yields an empty string.
  if (OnGetText) {
    QString text;
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  return FormatText(AsVariant(), displayText);
}

void TField::SetText(const QString& text) {
  // With a handler set nothing is stored here, so the handler must write the field itself. It
  // should do so through another setter, as SetText would call it again.
  if (OnSetText)
    OnSetText(this, text);
  else
    SetAsString(text);
}

void TField::Validate(const Variant& newValue) {
  if (!OnValidate) return;
  // The destructor also runs when OnValidate throws, so a refused value does not leave the field
  // stuck in validation with a pending value.
  struct Pending {
    TField* f;
    ~Pending() {
      f->validating_ = false;
      f->pending_ = Variant();
    }
  } guard{this};
  // The value is put in place before the flag goes up, so whoever sees validating_ set finds the
  // new value there.
  pending_ = newValue;
  validating_ = true;
  OnValidate(this);
}

Variant TField::OldValue() const {
  // A field without a dataset has no old or new value and answers Null, whereas GetData raises in
  // that case.
  if (!dataSet_) return Variant::Null();
  return dataSet_->GetStateFieldValue(dsOldValue, this);
}

Variant TField::NewValue() const {
  if (!dataSet_) return Variant::Null();
  return dataSet_->GetStateFieldValue(dsNewValue, this);
}

// --- typed fields ---

Variant TStringField::Convert(const Variant& v) const { return Variant(v.AsString()); }

// Text is already this field's kind: it goes to the dataset without the
// copy Convert would make of it.
void TStringField::SetAsStringImpl(const QString& text) {
  // This path goes round SetAsVariant, so it needs its own check for a missing dataset.
  if (!DataSet()) DatabaseError(QString("Field '%1' has no dataset").arg(DisplayName()));
  DataSet()->SetFieldText(this, text);
}

QString TNumericField::FormatText(const Variant& value, bool displayText) const {
  if (value.IsNullOrEmpty()) {
    // A null shows as zero only in display text, with the option on, a display mask set and a
    // dataset that is not inserting. With the mask "0.00" it shows 0.00 while browsing and stays
    // blank on a new record, where a zero would look like an entry.
    const bool zero = displayText && NullShowsZero() && !DisplayFormat().isEmpty() && DataSet() != nullptr &&
                      DataSet()->State() != dsInsert;
    return zero ? FromU16(FormatFloat(ToU16(DisplayFormat()), 0.0)) : QString();
  }
  // Without an edit mask the edit text is the plain number: a display mask
  // with grouping would give text that cannot be read back.
  const QString& mask = displayText ? DisplayFormat() : EditFormat();
  // Without a mask the value writes itself out with all its digits; the masked way goes through a
  // double.
  if (mask.isEmpty()) return FromU16(value.AsString());
  return FromU16(FormatFloat(ToU16(mask), value.AsDouble()));
}

void TNumericField::SetAsStringImpl(const QString& text) {
  try {
    TField::SetAsStringImpl(text);
  } catch (const EFieldValueError& e) {
    // Only a text the plain reading refused is read by the masks, so a
    // long integer typed plainly never passes through a double.
    if (e.Problem() != EFieldValueError::TProblem::NotOfKind) throw;
    // The edit mask is tried before the display mask. When neither reads the text, the first error
    // goes on with the text as it was typed.
    const std::u16string typed = ToU16(text);
    double value = 0;
    if (!TextToFloatByMask(ToU16(EditFormat()), typed, value) && !TextToFloatByMask(ToU16(DisplayFormat()), typed, value))
      throw;
    // The number goes through the normal conversion again, so range checks still apply. If the
    // mask reads "1,234" as 1234.0, an integer field stores the integer 1234, while 2.5 is still
    // refused.
    SetAsVariant(Variant(value));
  }
}

Variant TIntegerField::Convert(const Variant& v) const {
  int64_t n = 0;
  try {
    if (v.Type() == VarType::Double) {
      double d = v.AsDouble();
      // Fractions are refused, not rounded: 3.0 passes, 2.5 does not. Infinity equals its own
      // floor, hence the second test. The error thrown here is itself an EConvertError, so the
      // handler below catches it and raises the same one anew.
      if (d != std::floor(d) || !std::isfinite(d)) RaiseInvalid(v, "integer");
    }
    // Reading 64 bits first lets a number such as 3000000000 reach the range check and be reported
    // with the limits, not as something that is no integer.
    n = v.AsInt64();
  } catch (const EConvertError&) {
    RaiseInvalid(v, "integer");
  }
  int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // Types not named here keep the full 32-bit range set above.
  if (DataType() == TFieldType::ftSmallint) {
    lo = -32768;
    hi = 32767;
  } else if (DataType() == TFieldType::ftWord) {
    lo = 0;
    hi = 65535;
  }
  if (n < lo || n > hi)
    throw EFieldValueError(EFieldValueError::TProblem::OutOfRange, IntToStr(n), "integer", ToU16(DisplayName()),
                           IntToStr(lo), IntToStr(hi));
  // A word field stays with 32 bits, since its upper limit of 65535 does not fit in an int16_t.
  if (DataType() == TFieldType::ftSmallint) return Variant(static_cast<int16_t>(n));
  return Variant(static_cast<int32_t>(n));
}

Variant TLargeintField::Convert(const Variant& v) const {
  try {
    return Variant(v.AsInt64());
  } catch (const EConvertError&) {
    RaiseInvalid(v, "integer");
  }
}

Variant TFloatField::Convert(const Variant& v) const {
  double d = 0;
  try {
    d = v.AsDouble();
  } catch (const EConvertError&) {
    RaiseInvalid(v, "floating point");
  }
  // Infinity and not-a-number pass the conversion without raising, so they are caught separately.
  if (!std::isfinite(d)) RaiseInvalid(v, "floating point");
  return Variant(d);
}

Variant TCurrencyField::Convert(const Variant& v) const {
  try {
    return Variant(v.AsCurrency());
  } catch (const EConvertError&) {
    RaiseInvalid(v, "currency");
  }
}

Variant TBCDField::Convert(const Variant& v) const {
  try {
    // BCD values are kept as Currency too and share its range and decimals; just the kind named in
    // the error differs.
    return Variant(v.AsCurrency());
  } catch (const EConvertError&) {
    RaiseInvalid(v, "BCD");
  }
}

Variant TBooleanField::Convert(const Variant& v) const {
  try {
    return Variant(v.AsBoolean());
  } catch (const EConvertError&) {
    RaiseInvalid(v, "boolean");
  }
}

QString TBooleanField::FormatText(const Variant& value, bool) const {
  if (value.IsNullOrEmpty()) return QString();
  return value.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
}

namespace {

// Reads "yyyy-mm-dd", "yyyy/mm/dd", either followed by " hh:nn[:ss[.zzz]]",
// or a time alone; false for anything else or a date that does not exist.
bool ParseDateTimeText(const QString& text, TDateTime& out) {
  // The date and time groups are both optional, so blank text matches as well. The expression is
  // compiled once and then shared by later calls.
  static const QRegularExpression re(
      QStringLiteral(R"(^\s*(?:(\d{4})[-/](\d{1,2})[-/](\d{1,2}))?\s*)"
                     R"((?:(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?\s*$)"));
  QRegularExpressionMatch m = re.match(text);
  // Turns away text in which neither a date nor a time was found.
  if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(4).isEmpty())) return false;
  TDateTime date, time;
  if (!m.captured(1).isEmpty() &&
      !TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date))
    return false;
  if (!m.captured(4).isEmpty()) {
    // The digits are a decimal fraction of a second, so they are filled up on the right: ".5"
    // becomes 500 milliseconds, not 5. Missing seconds and milliseconds read as 0.
    QString ms = m.captured(7);
    while (!ms.isEmpty() && ms.size() < 3) ms += '0';
    if (!TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                       ms.toInt(), time))
      return false;
  }
  // In a negative date value the fraction still counts forward through the day, so it is taken
  // away: day -1 at 06:00 is -1.25. Adding it would give -0.75, which belongs to another day.
  double d = date.Value;
  out = TDateTime(d >= 0 ? d + time.Value : d - time.Value);
  return true;
}

}  // namespace

Variant TDateTimeField::Convert(const Variant& v) const {
  TDateTime dt;
  if (v.Type() == VarType::String) {
    // Text is read by the parser above and not by the Variant, so the accepted forms are the same
    // for the date, time and combined fields.
    if (!ParseDateTimeText(FromU16(v.AsString()), dt)) RaiseInvalid(v, "date and time");
  } else {
    try {
      dt = v.AsDateTime();
    } catch (const EConvertError&) {
      RaiseInvalid(v, "date and time");
    }
  }
  // The part a field does not keep is dropped without an error: "2024-03-05 14:30" in a date field
  // is stored as 2024-03-05.
  if (DataType() == TFieldType::ftDate) dt = DateOf(dt);
  if (DataType() == TFieldType::ftTime) dt = TimeOf(dt);
  return Variant(dt);
}

QString TDateTimeField::DefaultFormat() const {
  // ParseDateTimeText can read each of these forms back. They carry no milliseconds, so text taken
  // from a field and written back loses them.
  switch (DataType()) {
    case TFieldType::ftDate:
      return QStringLiteral("yyyy-mm-dd");
    case TFieldType::ftTime:
      return QStringLiteral("hh:nn:ss");
    default:
      return QStringLiteral("yyyy-mm-dd hh:nn:ss");
  }
}

// Passing false keeps a display mask out of the field's string value, so the text stays readable
// for Convert whatever the forms show.
QString TDateTimeField::GetAsString() const { return FormatText(AsVariant(), false); }

QString TDateTimeField::FormatText(const Variant& value, bool displayText) const {
  if (value.IsNullOrEmpty()) return QString();
  // The conditional makes a temporary string, and binding it to a const reference keeps it alive
  // to the end of the function.
  const QString& mask = displayText && !DisplayFormat().isEmpty() ? DisplayFormat() : DefaultFormat();
  return FormatDateTime(mask, value.AsDateTime());
}

Variant TBlobField::Convert(const Variant& v) const { return Variant(v.AsBytes()); }

bool TBlobField::Modified() const {
  // In the filter and old-value states the flag is hidden, not cleared: it shows again once the
  // dataset leaves them.
  if (!modified_ || !DataSet()) return modified_;
  const TDataSetState st = DataSet()->State();
  return st != dsFilter && st != dsOldValue;
}

void TBlobField::LoadFromStream(TStream& stream) {
  // Reads the whole stream wherever it stood; SaveToStream, by contrast, writes at the current
  // position.
  stream.SetPosition(0);
  const std::vector<uint8_t> bytes = stream.ReadRemaining();
  // An empty stream stores Null, so an empty blob and a missing one are not told apart afterwards.
  if (bytes.empty())
    Clear();
  else
    SetAsVariant(Variant(bytes));
}

void TBlobField::SaveToStream(TStream& stream) const {
  const Variant v = AsVariant();
  // For a null field the stream is left untouched, including anything it already holds.
  if (v.IsNullOrEmpty()) return;
  const std::vector<uint8_t> bytes = v.AsBytes();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

QString TBlobField::FormatText(const Variant& value, bool) const {
  return value.IsNullOrEmpty() ? QString() : QStringLiteral("(BLOB)");
}

Variant TMemoField::Convert(const Variant& v) const { return Variant(v.AsString()); }

QString TMemoField::FormatText(const Variant& value, bool) const {
  return value.IsNullOrEmpty() ? QString() : FromU16(value.AsString());
}

Variant TBytesField::Convert(const Variant& v) const { return Variant(v.AsBytes()); }

std::unique_ptr<TField> CreateFieldForType(TFieldType type, int size) {
  using T = TFieldType;
  // Where one class serves several types, the type is passed along so that the field still reports
  // its own. The size goes only to the classes that take one, and is ignored for the rest.
  switch (type) {
    case T::ftString:
    case T::ftFixedChar:
      return std::make_unique<TStringField>(size, type);
    case T::ftWideString:
    case T::ftFixedWideChar:
      return std::make_unique<TWideStringField>(size, type);
    case T::ftGuid:
      return std::make_unique<TGuidField>();
    case T::ftSmallint:
      return std::make_unique<TSmallintField>();
    case T::ftInteger:
      return std::make_unique<TIntegerField>();
    case T::ftWord:
      return std::make_unique<TWordField>();
    case T::ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case T::ftLargeint:
      return std::make_unique<TLargeintField>();
    case T::ftBoolean:
      return std::make_unique<TBooleanField>();
    case T::ftFloat:
      return std::make_unique<TFloatField>();
    case T::ftCurrency:
      return std::make_unique<TCurrencyField>();
    case T::ftBCD:
      return std::make_unique<TBCDField>(size);
    case T::ftDate:
      return std::make_unique<TDateField>();
    case T::ftTime:
      return std::make_unique<TTimeField>();
    case T::ftDateTime:
      return std::make_unique<TDateTimeField>();
    case T::ftBytes:
    case T::ftVarBytes:
      return std::make_unique<TBytesField>(size, type);
    case T::ftBlob:
      return std::make_unique<TBlobField>();
    case T::ftMemo:
      return std::make_unique<TMemoField>();
    case T::ftWideMemo:
      return std::make_unique<TWideMemoField>();
    case T::ftGraphic:
      return std::make_unique<TGraphicField>();
    case T::ftTypedBinary:
      return std::make_unique<TBlobField>(type);
    case T::ftUnknown:
      break;
  }
  // Reached for ftUnknown and for numbers outside the enumeration. DatabaseError does not return,
  // so no value is needed after it.
  DatabaseError("Unknown field type");
}

QString FieldTypeName(TFieldType type) {
  // The names are indexed by the enumeration's number, so their order must follow TFieldType; a
  // type added in the middle needs its name at the same place.
  static const char* const kNames[] = {
      "Unknown", "String",   "WideString", "FixedChar", "Smallint", "Integer", "Word",
      "Largeint", "AutoInc", "Boolean",    "Float",     "Currency", "BCD",     "Date",
      "Time",    "DateTime", "Bytes",      "VarBytes",  "Blob",     "Memo",    "WideMemo",
      "Graphic", "FixedWideChar", "Guid", "TypedBinary"};
  auto i = static_cast<size_t>(type);
  return i < std::size(kNames) ? QString::fromLatin1(kNames[i]) : QStringLiteral("Unknown");
}

bool FieldTypesCompatible(TFieldType a, TFieldType b) {
  using T = TFieldType;
  // Types of one family count as interchangeable: Smallint and Integer are both 2, so they match.
  auto family = [](T t) {
    switch (t) {
      case T::ftString:
      case T::ftWideString:
      case T::ftFixedChar:
      case T::ftFixedWideChar:
      case T::ftGuid:
        return 1;
      case T::ftSmallint:
      case T::ftInteger:
      case T::ftWord:
      case T::ftAutoInc:
        return 2;
      case T::ftMemo:
      case T::ftWideMemo:
        return 3;
      case T::ftBlob:
      case T::ftGraphic:
      case T::ftTypedBinary:
        return 4;
      case T::ftBytes:
      case T::ftVarBytes:
        return 5;
      default:
        // Other types are compatible just with themselves; adding 100 keeps their numbers clear of
        // the families. Integer and Largeint therefore do not match.
        return 100 + static_cast<int>(t);
    }
  };
  return family(a) == family(b);
}

QString FormatDateTime(const QString& format, TDateTime value) {
  DateParts d = DecodeDate(value);
  TimeParts t = DecodeTime(value);
  QString out;
  // Tells minutes from months: in "hh:mm" the colon leaves the flag set, so mm gives minutes,
  // while in "yyyy-mm-dd" no hour came before and it gives the month.
  bool lastWasHour = false;
  const int n = static_cast<int>(format.size());
  for (int i = 0; i < n;) {
    QChar c = format[i];
    // Quoted text is copied without its quotes and leaves the hour flag as it was. If the closing
    // quote is missing, everything to the end is taken as text, and i passing n ends the loop.
    if (c == '"' || c == '\'') {
      int j = i + 1;
      while (j < n && format[j] != c) out += format[j++];
      i = j + 1;
      continue;
    }
    QChar lc = c.toLower();
    int run = 1;
    while (i + run < n && format[i + run].toLower() == lc) ++run;
    // Pads with zeros but does not cut, so a number wider than asked for is written in full.
    auto num = [](int v, int width) { return QString::number(v).rightJustified(width, '0'); };
    switch (lc.unicode()) {
      case 'y':
        // One or two letters give the last two digits, 2024 as 24; three or more give the full
        // year.
        out += run <= 2 ? num(d.Year % 100, 2) : num(d.Year, 4);
        break;
      case 'm':
        // "mm" right after an hour means minutes, as users write it.
        out += lastWasHour ? num(t.Minute, run >= 2 ? 2 : 1) : num(d.Month, run >= 2 ? 2 : 1);
        break;
      case 'd':
        out += num(d.Day, run >= 2 ? 2 : 1);
        break;
      case 'h':
        out += num(t.Hour, run >= 2 ? 2 : 1);
        break;
      case 'n':
        out += num(t.Minute, run >= 2 ? 2 : 1);
        break;
      case 's':
        out += num(t.Second, run >= 2 ? 2 : 1);
        break;
      case 'z':
        // Fewer than three letters give the bare number, so 5 milliseconds come out as "5" with z
        // and as "005" with zzz.
        out += num(t.MilliSecond, run >= 3 ? 3 : 1);
        break;
      default:
        out += QString(run, c);
        break;
    }
    // Separators leave the flag alone and other letters clear it: in "hh:nn mm" the n ends the
    // hour's reach, so mm is the month.
    if (lc == 'h')
      lastWasHour = true;
    else if (lc.isLetter())
      lastWasHour = false;
    i += run;
  }
  return out;
}
