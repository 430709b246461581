#include "engine/storage/update_record.h"

#include <algorithm>
#include <cstring>

#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_value.h"
#include "engine/rows/row_values.h"

namespace {

[[noreturn]] void Fault() { throw EVODUpdateRecordFault(); }

void Need(TVODMemoryStream& Stream, int64_t Bytes) {
  if (Bytes < 0 || Bytes > Stream.Available()) Fault();
}

int32_t PeekInteger(TVODMemoryStream& Stream, int32_t Offset) {
  Need(Stream, static_cast<int64_t>(Offset) + 4);
  int32_t Value = 0;
  const uint8_t* At = Stream.Memory() + Stream.Position() + Offset;
  for (int i = 3; i >= 0; --i) Value = static_cast<int32_t>((static_cast<uint32_t>(Value) << 8) | At[i]);
  return Value;
}

// Four stored bytes as an i32, low byte first; the caller checked they are there.
int32_t IntegerAt(const uint8_t* At) {
  return static_cast<int32_t>(static_cast<uint32_t>(At[0]) | static_cast<uint32_t>(At[1]) << 8 |
                              static_cast<uint32_t>(At[2]) << 16 | static_cast<uint32_t>(At[3]) << 24);
}

// The stored bytes of a non-NULL value after its null flag, or -1 when the
// data type is not one the engine knows.
int64_t StoredValueSize(TVODMemoryStream& Stream, int32_t DataType, int32_t& Length) {
  Length = 0;
  if (DataType < kTypeChar || DataType > kTypeLast) return -1;
  if (DataType <= kTypeLob) {
    Length = PeekInteger(Stream, 1);
    if (Length < 0) Fault();
    return 4 + static_cast<int64_t>(DataTypeSize(Stream.CharacterSet(), DataType, 0)) +
           static_cast<int64_t>(Length) * (DataType == kTypeChar ? CharacterSetCharSize(Stream.CharacterSet()) : 1);
  }
  return DataTypeSize(Stream.CharacterSet(), DataType, 0);
}

}  // namespace

// ======================================================= writing

void WriteUpdateHeader(TVODMemoryStream& Stream, const std::vector<std::u16string>& Manifest, int32_t UpdateType,
                       int64_t TimeStamp) {
  Stream.WriteInteger(static_cast<int32_t>(Manifest.size()));
  for (const std::u16string& ID : Manifest) Stream.WriteString(ID);
  Stream.WriteInteger(UpdateType);
  Stream.WriteLargeInt(TimeStamp);
}

void WriteColumnEntry(TVODMemoryStream& Stream, TVODColumn& Column, TVODValue& Value) {
  const std::u16string Name = Column.Name();
  // Into a Unicode stream the entry's head (name count, name, data type,
  // sub type) goes in one write: it is written for each column of every
  // change a published or cached table logs, where four writes cost more
  // than the value after them.
  constexpr size_t kLongestInOneWrite = 64;
  if (Stream.CharacterSet() == csUnicode && Name.size() <= kLongestInOneWrite) {
    uint8_t Head[4 + 2 * kLongestInOneWrite + 8];
    size_t At = 0;
    auto Put = [&](uint32_t V) {
      for (int i = 0; i < 4; ++i) Head[At++] = static_cast<uint8_t>(V >> (8 * i));
    };
    Put(static_cast<uint32_t>(Name.size()));
    for (char16_t C : Name) {
      Head[At++] = static_cast<uint8_t>(C & 0xFF);
      Head[At++] = static_cast<uint8_t>(C >> 8);
    }
    Put(static_cast<uint32_t>(Column.DataType()));
    Put(static_cast<uint32_t>(Column.SubType()));
    Stream.Write(Head, static_cast<int32_t>(At));
  } else {
    Stream.WriteString(Name);
    Stream.WriteInteger(Column.DataType());
    Stream.WriteInteger(Column.SubType());
  }
  Value.Save(Stream);
}

void WriteColumnGroup(TVODMemoryStream& Stream, TVODRowValues& Values, const std::vector<TVODColumn*>& Columns) {
  Stream.WriteInteger(static_cast<int32_t>(Columns.size()));
  for (TVODColumn* Column : Columns) WriteColumnEntry(Stream, *Column, *Values.Items(Column->Position()));
}

std::vector<TVODColumn*> RowGroupColumns(TVODRowValues& Values, int32_t PublishType) {
  std::vector<TVODColumn*> Result;
  if (PublishType != 0 && PublishType != 1) return Result;
  TVODColumns& Columns = Values.Columns();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODColumn* Column = Columns.Column(i);
    if (Column->Hidden()) continue;
    if (PublishType == 0 && !Values.Value(i)->Modified()) continue;
    Result.push_back(Column);
  }
  return Result;
}

std::vector<TVODColumn*> KeyGroupColumns(TVODIndex& Index) {
  std::vector<TVODColumn*> Result;
  TVODIndexColumns& Columns = Index.IndexColumns();
  for (int32_t i = 0; i < Columns.Count(); ++i) Result.push_back(Columns.IndexColumn(i)->SourceColumn());
  return Result;
}

// ======================================================= reading

int32_t ReadCheckedInteger(TVODMemoryStream& Stream) {
  Need(Stream, 4);
  return Stream.ReadInteger();
}

std::u16string ReadCheckedString(TVODMemoryStream& Stream) {
  const int32_t Count = PeekInteger(Stream, 0);
  if (Count < 0) Fault();
  Need(Stream, 4 + static_cast<int64_t>(Count) * CharacterSetCharSize(Stream.CharacterSet()));
  std::u16string Value;
  Stream.ReadString(Value);
  return Value;
}

void ReadUpdateHeader(TVODMemoryStream& Stream, TVODUpdateRecordHeader& Header) {
  Header.Manifest.clear();
  const int32_t Count = ReadCheckedInteger(Stream);
  // Every ID takes at least its 4-byte count.
  if (Count < 0 || static_cast<int64_t>(Count) * 4 > Stream.Available()) Fault();
  for (int32_t i = 0; i < Count; ++i) Header.Manifest.push_back(ReadCheckedString(Stream));
  Header.UpdateType = ReadCheckedInteger(Stream);
  Need(Stream, 8);
  Header.TimeStamp = Stream.ReadLargeInt();
}

int64_t PeekUpdateTimeStamp(TVODMemoryStream& Stream) {
  const int64_t Was = Stream.GetPosition();
  struct TBack {
    TVODMemoryStream& S;
    int64_t P;
    ~TBack() { S.SetPosition(P); }
  } Back{Stream, Was};
  Stream.SetPosition(0);
  TVODUpdateRecordHeader Header;
  ReadUpdateHeader(Stream, Header);
  return Header.TimeStamp;
}

void ReadColumnGroup(TVODMemoryStream& Stream, TVODColumns& Columns, TVODRowValues& Values, std::u16string* Text,
                     TVODColumnGroupMap* Map) {
  const int32_t Count = ReadCheckedInteger(Stream);
  // An entry is at least a name count, two integers and a null flag.
  if (Count < 0 || static_cast<int64_t>(Count) * 13 > Stream.Available()) Fault();
  if (Map != nullptr && Map->FColumns != &Columns) {
    Map->FEntries.clear();
    Map->FColumns = &Columns;
  }
  // Asked once a group: every column of every cached or published change
  // passes here.
  const int32_t CharSize = CharacterSetCharSize(Stream.CharacterSet());
  for (int32_t i = 0; i < Count; ++i) {
    TVODColumn* Column = nullptr;
    if (Map == nullptr) {
      Column = static_cast<TVODColumn*>(Columns.FindByName(ReadCheckedString(Stream), false));
    } else {
      // Grown entry by entry: the count is not trusted with an allocation.
      if (static_cast<size_t>(i) == Map->FEntries.size()) Map->FEntries.emplace_back();
      TVODColumnGroupMap::TEntry& Entry = Map->FEntries[static_cast<size_t>(i)];
      const int32_t NameCount = PeekInteger(Stream, 0);
      if (NameCount < 0) Fault();
      const int64_t NameBytes = 4 + static_cast<int64_t>(NameCount) * CharSize;
      Need(Stream, NameBytes);
      const uint8_t* At = Stream.Memory() + Stream.Position();
      if (Entry.Name.size() == static_cast<size_t>(NameBytes) &&
          std::memcmp(Entry.Name.data(), At, static_cast<size_t>(NameBytes)) == 0) {
        Stream.TVODMemoryStream::SetPosition(Stream.Position() + NameBytes);
      } else {
        // The entry names another column than last time: looked up, then
        // remembered whole (name and column together).
        const std::vector<uint8_t> Name(At, At + NameBytes);
        Entry.Column = nullptr;
        Entry.Name.clear();
        auto* Found = static_cast<TVODColumn*>(Columns.FindByName(ReadCheckedString(Stream), false));
        Entry.Name = Name;
        Entry.Column = Found;
      }
      Column = Entry.Column;
    }
    // The data type and the sub type (not compared), read in place.
    Need(Stream, 8);
    const int32_t DataType = IntegerAt(Stream.Memory() + Stream.Position());
    Stream.TVODMemoryStream::SetPosition(Stream.Position() + 8);
    if (Column != nullptr && Column->DataType() != DataType) throw EVODUpdateMetadataFault(*Column);
    Need(Stream, 1);
    const bool IsNull = Stream.Memory()[Stream.Position()] != 0;
    int32_t Length = 0;
    const int64_t Size = IsNull ? 0 : StoredValueSize(Stream, DataType, Length);
    if (Size < 0) Fault();
    Need(Stream, 1 + Size);
    if (Column == nullptr) {
      Stream.TVODMemoryStream::SetPosition(Stream.Position() + 1 + Size);
      continue;
    }
    // A value longer than its column cannot come from this table.
    if (!IsNull && (DataType == kTypeChar || DataType == kTypeByte) && Column->Length() > 0 &&
        Length > Column->Length())
      Fault();
    TVODValue& Value = *Values.Items(Column->Position());
    Value.Load(Stream);
    if (Text != nullptr) {
      *Text += Column->Name();
      *Text += u": ";
      if (!Value.Null()) *Text += Value.AsString();
      *Text += u"\r\n";
    }
  }
}
