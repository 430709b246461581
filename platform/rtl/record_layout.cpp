/*
 * Packs Variant values into raw record buffers and reads them back one field at a time, each field
 * being a null flag followed by a value area. DataSize derives the length of that area from type
 * and size, and Write, Read and SetNull work within it, so a given field must be handled with the
 * same type and size each time. Write converts first and clears the flag last; Read checks the
 * flag before it interprets a value byte. No state is kept between calls outside the caller's
 * buffer.
 */
#include "platform/rtl/record_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace record_layout {
namespace {

// Buffers are little-endian whatever the host, so they can be written to
// files and compared byte for byte.
template <class T>
void Store(uint8_t* p, T value) {
  using U = std::make_unsigned_t<T>;
  // Shifting an unsigned copy gives the same byte order on any host. Writing single bytes also
  // means p need not be aligned, which matters because a value starts one byte after its flag.
  U u;
  std::memcpy(&u, &value, sizeof u);
  for (size_t i = 0; i < sizeof u; ++i) p[i] = uint8_t(u >> (8 * i));
}

template <class T>
T Load(const uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  // Widening p[i] to U before the shift matters for 64-bit values, where shifting a plain int by
  // 32 or more is undefined.
  for (size_t i = 0; i < sizeof u; ++i) u = U(u | (U(p[i]) << (8 * i)));
  T value;
  std::memcpy(&value, &u, sizeof u);
  return value;
}

void StoreDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  Store<uint64_t>(p, bits);
}

double LoadDouble(const uint8_t* p) {
  uint64_t bits = Load<uint64_t>(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

[[noreturn]] void RaiseUnknownType(TFieldType t) {
  throw EConvertError(u"Field type " + IntToStr(int(t)) + u" has no record layout");
}

[[noreturn]] void RaiseOutOfRange(const Variant& value, const char16_t* type) {
  throw EConvertError(u"'" + value.DescribeForError() + u"' is out of range for a " + type +
                      u" field");
}

// Run before size is cast to size_t, where -1 would turn into a huge length.
void CheckSize(int size) {
  if (size < 0) throw EConvertError(u"Field size " + IntToStr(size) + u" is negative");
}

}  // namespace

bool IsBlob(TFieldType t) {
  switch (t) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
      return true;
    default:
      return false;
  }
}

// Only the text and byte types look at size; a memo takes 8 bytes for its handle whatever size
// says.
size_t DataSize(TFieldType t, int size) {
  switch (t) {
    case TFieldType::ftSmallint:
      return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
      return 4;
    case TFieldType::ftBoolean:
      return 1;
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return 8;
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftGuid:
      CheckSize(size);
      // The extra code unit holds the terminating zero: size 10 takes (10 + 1) * 2 = 22 bytes.
      return (size_t(size) + 1) * 2;
    case TFieldType::ftBytes:
      CheckSize(size);
      return size_t(size);
    case TFieldType::ftVarBytes:
      CheckSize(size);
      return 2 + size_t(size);
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
      return 8;
    case TFieldType::ftUnknown:
      return 0;
  }
  return 0;
}

// Any non-zero flag counts as null, though the writers here store 1.
bool IsNull(const uint8_t* field) { return field[0] != 0; }

void SetNull(uint8_t* field) { field[0] = 1; }

// Zeroing the area keeps an old value from lingering under the flag and makes two null fields of
// one type and size equal byte for byte.
void SetNull(uint8_t* field, TFieldType t, int size) {
  field[0] = 1;
  std::memset(field + 1, 0, DataSize(t, size));
}

Variant Read(TFieldType t, int size, const uint8_t* field) {
  if (t == TFieldType::ftUnknown) RaiseUnknownType(t);
  if (IsNull(field)) return Variant::Null();
  const uint8_t* p = field + 1;
  switch (t) {
    case TFieldType::ftSmallint:
      return Variant(Load<int16_t>(p));
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
      return Variant(Load<int32_t>(p));
    case TFieldType::ftLargeint:
      return Variant(Load<int64_t>(p));
    case TFieldType::ftBoolean:
      return Variant(p[0] != 0);
    case TFieldType::ftFloat:
      return Variant(LoadDouble(p));
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      return Variant(Currency::FromRaw(Load<int64_t>(p)));
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return Variant(TDateTime(LoadDouble(p)));
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftGuid: {
      CheckSize(size);
      std::u16string s;
      // Stops at the first zero or after size units, so text that fills the field does not depend
      // on its terminator.
      for (int i = 0; i < size; ++i) {
        char16_t c = char16_t(Load<uint16_t>(p + 2 * i));
        if (c == 0) break;
        s += c;
      }
      return Variant(std::move(s));
    }
    case TFieldType::ftBytes:
      CheckSize(size);
      return Variant(Variant::Bytes(p, p + size));
    case TFieldType::ftVarBytes: {
      CheckSize(size);
      uint16_t len = Load<uint16_t>(p);
      // Checked before the copy, since a longer length would read past this field into whatever
      // follows it in the buffer.
      if (len > size) {
        throw EConvertError(u"Stored length " + IntToStr(len) + u" exceeds the field size " +
                            IntToStr(size));
      }
      return Variant(Variant::Bytes(p + 2, p + 2 + len));
    }
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
      return Variant(Load<int64_t>(p));
    case TFieldType::ftUnknown:
      break;
  }
  RaiseUnknownType(t);
}

void Write(TFieldType t, int size, uint8_t* field, const Variant& value) {
  if (t == TFieldType::ftUnknown) RaiseUnknownType(t);
  // Computed up front, so a negative size on a text or byte field raises before the field changes.
  size_t dataSize = DataSize(t, size);
  if (value.IsNullOrEmpty()) {
    SetNull(field, t, size);
    return;
  }
  // Convert before touching the buffer, so a value that does not fit leaves
  // the field as it was.
  uint8_t* p = field + 1;
  switch (t) {
    case TFieldType::ftSmallint: {
      int32_t v = value.AsInteger();
      // Tested while still 32 bits wide: narrowing 40000 straight to int16_t would store -25536.
      if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
        RaiseOutOfRange(value, u"Smallint");
      Store<int16_t>(p, int16_t(v));
      break;
    }
    case TFieldType::ftWord: {
      int32_t v = value.AsInteger();
      if (v < 0 || v > 65535) RaiseOutOfRange(value, u"Word");
      Store<int32_t>(p, v);
      break;
    }
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      Store<int32_t>(p, value.AsInteger());
      break;
    case TFieldType::ftLargeint:
      Store<int64_t>(p, value.AsInt64());
      break;
    case TFieldType::ftBoolean:
      p[0] = value.AsBoolean() ? 1 : 0;
      break;
    case TFieldType::ftFloat:
      StoreDouble(p, value.AsDouble());
      break;
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      Store<int64_t>(p, value.AsCurrency().Raw());
      break;
    case TFieldType::ftDate:
      // A date field holds the day only, a time field the time only.
      StoreDouble(p, DateOf(value.AsDateTime()).Value);
      break;
    case TFieldType::ftTime:
      StoreDouble(p, TimeOf(value.AsDateTime()).Value);
      break;
    case TFieldType::ftDateTime: {
      TDateTime dt = value.AsDateTime();
      DecodeDate(dt);  // refuses a value outside the calendar
      StoreDouble(p, dt.Value);
      break;
    }
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftGuid: {
      std::u16string s = value.AsString();
      // With size 4, "abc" plus U+1F600 is 5 units, so n starts at 4; s[3] is the high half 0xD83D
      // and n drops to 3. Text that fits is stored unchanged.
      size_t n = std::min(s.size(), size_t(size));
      // Never leave half of a surrogate pair at the cut.
      if (n > 0 && n < s.size() && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
      // Zeroing the whole area wipes a longer earlier text and supplies the terminator, since n is
      // at most size and there is room for size + 1 units.
      std::memset(p, 0, dataSize);
      for (size_t i = 0; i < n; ++i) Store<uint16_t>(p + 2 * i, s[i]);
      break;
    }
    case TFieldType::ftBytes: {
      Variant::Bytes b = value.AsBytes();
      // Bytes that are too long are refused, where text is cut. Shorter ones get zero padding that
      // Read returns as data: {9} in a field of 3 comes back as {9, 0, 0}.
      if (b.size() > size_t(size)) RaiseOutOfRange(value, u"Bytes");
      std::memset(p, 0, dataSize);
      if (!b.empty()) std::memcpy(p, b.data(), b.size());
      break;
    }
    case TFieldType::ftVarBytes: {
      Variant::Bytes b = value.AsBytes();
      // The length prefix has 16 bits, so 65535 is the limit even in a larger field.
      if (b.size() > size_t(size) || b.size() > 0xFFFF) RaiseOutOfRange(value, u"VarBytes");
      std::memset(p, 0, dataSize);
      Store<uint16_t>(p, uint16_t(b.size()));
      if (!b.empty()) std::memcpy(p + 2, b.data(), b.size());
      break;
    }
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
      Store<int64_t>(p, value.AsInt64());
      break;
    case TFieldType::ftUnknown:
      RaiseUnknownType(t);
  }
  // Done last, so the field turns non-null once its value is complete, and a conversion that
  // raised leaves an earlier null flag standing.
  field[0] = 0;
}

}  // namespace record_layout
