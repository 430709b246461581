#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/variant.h"

// Field types shared by the dataset framework and the engine's raw value
// form, which lay out record buffers the same way.
enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,      // text, Size characters
  ftWideString,  // text, Size characters
  ftFixedChar,   // text, Size characters, blank padded by the owner
  ftSmallint,
  ftInteger,
  ftWord,        // stored as Int32
  ftLargeint,
  ftAutoInc,     // Int32
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,       // Size bytes
  ftVarBytes,    // 2-byte length, then Size bytes
  ftBlob,
  ftMemo,
  ftWideMemo,
  ftGraphic,
  ftFixedWideChar,  // text, Size characters, blank padded by the owner
  ftGuid,           // text of a GUID in braces, Size (38) characters
  ftTypedBinary,    // BLOB
};

// One field in a record buffer: a null-flag byte (1 = null, 0 = a value),
// then the value:
//   ftSmallint                 Int16 little-endian
//   ftInteger/ftWord/ftAutoInc Int32 little-endian
//   ftLargeint                 Int64 little-endian
//   ftBoolean                  one byte, 0 or 1
//   ftFloat                    IEEE double, 8 bytes little-endian
//   ftCurrency/ftBCD           Int64 count of ten-thousandths
//   ftDate/ftTime/ftDateTime   TDateTime double
//   text types (incl. ftGuid)  (Size + 1) UTF-16LE code units, zero-ended
//   ftBytes                    Size bytes
//   ftVarBytes                 UInt16 length, then Size bytes
//   BLOB and memo types        an Int64 handle that the owner of the buffer
//                              interprets; the data itself lives outside
namespace record_layout {

inline bool IsText(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftWideString || t == TFieldType::ftFixedChar ||
         t == TFieldType::ftFixedWideChar || t == TFieldType::ftGuid;
}
bool IsBlob(TFieldType t);

// Bytes of the value area, without the null flag.
size_t DataSize(TFieldType t, int size);
// Bytes the field takes in a buffer: null flag plus value area.
inline size_t FieldSize(TFieldType t, int size) { return 1 + DataSize(t, size); }

bool IsNull(const uint8_t* field);
// Sets the flag; the value area is zeroed by the overload that knows its size
// (this one cannot, and leaves the area as it is).
void SetNull(uint8_t* field);
void SetNull(uint8_t* field, TFieldType t, int size);  // flag set, value area zeroed

// Reads a field as a Variant (Null when flagged; BLOB types give the handle
// as Int64).
Variant Read(TFieldType t, int size, const uint8_t* field);
// Writes a Variant, converting it to the field's type (EConvertError when it
// cannot be); Null and Empty set the null flag. Text longer than the field
// is cut to Size code units.
void Write(TFieldType t, int size, uint8_t* field, const Variant& value);

}  // namespace record_layout
