#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <QString>

// Shared vocabulary of the dataset framework: states, fetch modes, option
// sets and the text conversions at the edge between QString and the rtl.

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// Where a record buffer stands: a fetched record, one of the two cracks, or a
// new record (bfEOF on a new record means it was appended).
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
};

enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// A small set of enumeration values, as the option properties take them.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= Bit(e);
  }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr TSet& Include(E e) { bits_ |= Bit(e); return *this; }
  constexpr TSet& Exclude(E e) { bits_ &= ~Bit(e); return *this; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint32_t Bit(E e) { return uint32_t{1} << static_cast<unsigned>(e); }
  uint32_t bits_ = 0;
};

using TLocateOptions = TSet<TLocateOption>;
using TFilterOptions = TSet<TFilterOption>;

// A bookmark is an opaque copy of the descendant's bookmark bytes; empty
// means none.
using TBookmark = std::vector<uint8_t>;

inline std::u16string ToU16(const QString& s) { return s.toStdU16String(); }
inline QString FromU16(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
