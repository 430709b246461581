/*
 * Reads Paradox tables into an import grid and writes export listings as Paradox tables, leaving
 * the coding of single field values mostly to pxlib. Reading loads the whole file, tests its
 * header and walks its block chain to gather record offsets, then copies and decodes the records
 * one by one, taking memo contents from the .mb file itself. Writing walks the source twice: first
 * to settle column types and widths, then to fill the records, since the layout must be fixed
 * before the table is created. Both directions own a pxlib document whose first error message is
 * kept and tested afterwards. A field of zero bytes stands for an empty value in both.
 */
#include "platform/formats/paradox_file.h"

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/formats/format_support.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"

namespace paradox_io {

using format_support::CheckFile;
using format_support::Damaged;
using format_support::Decode;
using format_support::Encode;
using format_support::ExportNumber;
using format_support::Fail;
using format_support::IsDateType;
using format_support::IsNumberType;
using format_support::LegacyCodePage;
using format_support::Number;
using format_support::ReadFile;
using format_support::TCellBudget;
using format_support::Text;
using format_support::TooLarge;
using format_support::TRowLoop;

// pxlib's day numbers count from 1 January of year 1; its time stamps are
// milliseconds on the same count.
constexpr long kSdnOffset = 1721425;

// Runs pxlib's global start-up once per process; call_once also makes a second thread wait until
// the first has finished it.
void Boot() {
  static std::once_flag once;
  std::call_once(once, [] { PX_boot(); });
}

// pxlib reports faults through a handler; they are kept and raised after the
// call returns, never thrown through the library's C frames.
struct TErrors {
  // The first message is the one kept, so the text shown names the original fault and not one that
  // followed from it. Empty means that nothing was reported.
  QString First;
};

// The data pointer is the TErrors address given to PX_new3. A null message still leaves a
// non-empty text, because the callers take an empty First for success.
void OnError(pxdoc_t*, int, const char* message, void* data) {
  auto* e = static_cast<TErrors*>(data);
  if (e && e->First.isEmpty()) e->First = QString::fromUtf8(message ? message : "error");
}

// Owns one pxlib document for the length of a read or a write, so that an exception on the way
// still releases it.
struct TDoc {
  TErrors Errors;
  // Stays null when PX_new3 fails; both users test it before the first call.
  pxdoc_t* Doc = nullptr;
  // Set while a table file is open in the document. Reading never sets it, because there pxlib is
  // handed single field values and no file.
  bool Opened = false;
  TDoc() {
    Boot();
    Doc = PX_new3(OnError, nullptr, nullptr, nullptr, &Errors);
  }
  // An open table has to be closed before its document is deleted.
  ~TDoc() {
    if (!Doc) return;
    if (Opened) PX_close(Doc);
    PX_delete(Doc);
  }
  // pxlib holds the address of Errors, and the destructor frees Doc, so a copy would report into
  // the wrong object and free the document twice.
  TDoc(const TDoc&) = delete;
  TDoc& operator=(const TDoc&) = delete;
};

// ---------------------------------------------------------------------------
// The header as the file has it, checked before pxlib is given the file:
// every count and size it holds is compared with the bytes really there.

struct TFieldInfo {
  uint8_t Type;
  int Size;
};

// What CheckHeader hands to the reader. On return, Fields and Names have the same length, the
// field sizes add up to RecordSize, and RecordsAt has exactly Records entries.
struct THeader {
  int RecordSize = 0;
  int HeaderSize = 0;
  int BlockSize = 0;
  int64_t Records = 0;
  int CodePage = 0;
  std::vector<TFieldInfo> Fields;
  std::vector<QByteArray> Names;   // as the header holds them; empty where it holds none
  std::vector<int64_t> RecordsAt;  // each record's offset, in the blocks' order
};

// Fixed-width types must have exactly their width, so the decoders get the length they expect. The
// BLOB kinds need at least 10 bytes, because MemoValue takes the last ten as the pointer to the
// data. An unknown type is refused, which leaves graphics as the one type the reader's switch does
// not decode.
bool FieldSizeValid(uint8_t type, int size) {
  switch (type) {
    case pxfAlpha:
    case pxfBytes: return size >= 1 && size <= 255;
    case pxfDate:
    case pxfLong:
    case pxfTime:
    case pxfAutoInc: return size == 4;
    case pxfShort: return size == 2;
    case pxfCurrency:
    case pxfNumber:
    case pxfTimestamp: return size == 8;
    case pxfLogical: return size == 1;
    case pxfBCD: return size == 17;
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic: return size >= 10 && size <= 250;
    default: return false;
  }
}

// Checks run in an order where each one covers the reads after it, and they rely on Damaged not
// returning. Moving a read above its check could take it past the end of the bytes.
THeader CheckHeader(const QByteArray& bytes, const QString& file) {
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  const int64_t size = bytes.size();
  // 0x58 bytes cover the fixed offsets read below, up to the version mark at 0x39; the code page
  // at 0x6A is read later, under a further check.
  if (size < 0x58) Damaged(file, QStringLiteral("it is shorter than a Paradox header"));
  THeader h;
  h.RecordSize = qFromLittleEndian<uint16_t>(p);
  h.HeaderSize = qFromLittleEndian<uint16_t>(p + 2);
  const int fileType = p[4];
  const int maxTableSize = p[5];
  h.Records = qFromLittleEndian<uint32_t>(p + 6);
  const int fields = qFromLittleEndian<uint16_t>(p + 0x21);
  const int version = p[0x39];
  if (fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB)
    Damaged(file, QStringLiteral("it is not a Paradox table"));
  if (version < 3 || version > 12)
    Damaged(file, QStringLiteral("its version mark %1 is not one of Paradox's").arg(version));
  if (maxTableSize < 1 || maxTableSize > 32) Damaged(file, QStringLiteral("its block size is not valid"));
  // The size is stored in units of 1024 bytes: 4 means blocks of 4096, and the limit of 32 gives
  // 32768.
  h.BlockSize = maxTableSize * 0x400;
  // The field list follows the header proper, and the longer header of
  // version 4 and later tables.
  const int fieldInfo = version >= 5 ? 0x78 : 0x58;
  if (fields < 1 || fields > 255) Damaged(file, QStringLiteral("it lists %1 fields").arg(fields));
  // Keeps the field list inside the header and the header inside the file. For version 5 and up it
  // also covers the code page word, as 0x6A lies before the list at 0x78.
  if (h.HeaderSize < fieldInfo + 2 * fields || h.HeaderSize > size)
    Damaged(file, QStringLiteral("its header is not as long as its field list"));
  // Older headers leave CodePage at 0, which TableCodePage turns into the caller's choice.
  if (version >= 5) h.CodePage = qFromLittleEndian<uint16_t>(p + 0x6A);
  int sum = 0;
  for (int i = 0; i < fields; ++i) {
    TFieldInfo f{p[fieldInfo + 2 * i], p[fieldInfo + 2 * i + 1]};
    if (!FieldSizeValid(f.Type, f.Size))
      Damaged(file, QStringLiteral("field %1 has type %2 and size %3").arg(i + 1).arg(f.Type).arg(f.Size));
    // An alpha of 20, a long of 4 and a date of 4 give 28, which must be the record size. The
    // reader steps through a record by these sizes, so a different sum would take it out of the
    // buffer.
    sum += f.Size;
    h.Fields.push_back(f);
  }
  // Each block starts with 6 bytes of its own, so a record may take at most BlockSize - 6. Since
  // each field is at least one byte wide, RecordSize is above zero here and can be divided by
  // below.
  if (h.RecordSize != sum || h.RecordSize > h.BlockSize - 6)
    Damaged(file, QStringLiteral("its fields take %1 bytes of a %2-byte record").arg(sum).arg(h.RecordSize));
  // The field names follow the table name's pointer, the names' pointers
  // and the table name (79 bytes, 261 from version 7 on).
  int64_t at = fieldInfo + 2 * fields + 4 + 4 * int64_t{fields} + (version >= 12 ? 261 : 79);
  for (int i = 0; i < fields; ++i) {
    QByteArray name;
    while (at < h.HeaderSize && p[at] != 0 && name.size() < 256) name += static_cast<char>(p[at++]);
    // Steps over the terminating zero. A name that runs into the end of the header leaves at
    // beyond HeaderSize and is stored empty; the reader then calls the column Field1, Field2 and
    // so on by its position.
    ++at;
    h.Names.push_back(at <= h.HeaderSize ? name : QByteArray());
  }
  // The block chain: each block in the file, none twice, and the records
  // the blocks hold as many as the header counts.
  const int64_t blocks = (size - h.HeaderSize) / h.BlockSize;
  // Whole records per block: with blocks of 4096 and records of 28 bytes, 4090 / 28 gives 146.
  const int perBlock = (h.BlockSize - 6) / h.RecordSize;
  // Bounds the count by the file's real size before the reader reserves rows for it.
  if (h.Records > blocks * perBlock)
    Damaged(file, QStringLiteral("its header counts %1 records but its blocks hold at most %2")
                      .arg(h.Records)
                      .arg(blocks * perBlock));
  int64_t seen = 0;
  // Block numbers start at 1 and 0 ends the chain, hence the extra entry.
  std::vector<bool> visited(static_cast<size_t>(blocks) + 1, false);
  int block = qFromLittleEndian<uint16_t>(p + 0x0E);
  if (h.Records > 0 && block == 0) Damaged(file, QStringLiteral("it has records but no first block"));
  // Each pass marks a block not seen before or stops with an error, so a chain that loops back on
  // itself cannot run forever.
  while (block != 0) {
    if (block > blocks || visited[static_cast<size_t>(block)])
      Damaged(file, QStringLiteral("its block chain is broken at block %1").arg(block));
    visited[static_cast<size_t>(block)] = true;
    const uchar* b = p + h.HeaderSize + static_cast<int64_t>(block - 1) * h.BlockSize;
    // The offset of the block's last record, counted from its first one, not a number of records.
    // With 28-byte records, 56 means three records (56 / 28 + 1); a negative value means that the
    // block is empty.
    const int last = qFromLittleEndian<int16_t>(b + 4);
    if (last >= 0) {
      if (last % h.RecordSize != 0 || last / h.RecordSize >= perBlock)
        Damaged(file, QStringLiteral("block %1 claims more records than it holds").arg(block));
      seen += last / h.RecordSize + 1;
      // Stops collecting offsets once there are too many; the comparison after the loop then
      // reports the mismatch.
      if (seen > h.Records) break;
      const int64_t first = h.HeaderSize + static_cast<int64_t>(block - 1) * h.BlockSize + 6;
      // The block number and the record number are both checked by now, so each offset has a whole
      // record behind it in the file.
      for (int i = 0; i <= last / h.RecordSize; ++i) h.RecordsAt.push_back(first + int64_t{i} * h.RecordSize);
    }
    // A block's first two bytes hold the number of the next one.
    block = qFromLittleEndian<uint16_t>(b);
  }
  if (seen != h.Records)
    Damaged(file, QStringLiteral("its header counts %1 records but its blocks hold %2").arg(h.Records).arg(seen));
  return h;
}

// The .mb file beside the table, found without regard to case.
QString MemoFile(const QString& table) {
  // For "Orders.DB" the exact name "Orders.mb" is tried first, then the folder is searched, which
  // finds "ORDERS.MB". The result is empty when there is none; MemoValue complains only when a
  // record really needs the file.
  const QFileInfo info(table);
  const QString wanted = info.completeBaseName() + QStringLiteral(".mb");
  const QDir dir = info.absoluteDir();
  if (QFileInfo::exists(dir.filePath(wanted))) return dir.filePath(wanted);
  for (const QString& name : dir.entryList(QDir::Files))
    if (name.compare(wanted, Qt::CaseInsensitive) == 0) return dir.filePath(name);
  return {};
}

// The table's own mark wins over the user's choice for these three code pages; any other value, 0
// included, falls back to the choice.
int TableCodePage(const THeader& h, int chosen) {
  switch (h.CodePage) {
    case 1252:
    case 950:
    case 936: return h.CodePage;
    default: return LegacyCodePage(chosen);
  }
}

// A memo or BLOB field's value: in the field's leader when it fits there,
// else in the .mb file, in a block of its own or one of up to 64 pieces of
// a shared block. Every offset and length is checked against the memo
// file's bytes before it is used. A null array: the field is empty.
QByteArray MemoValue(const char* field, int len, const QByteArray& mb, const QString& mbName, const QString& table,
                     int64_t row, int column) {
  const auto* f = reinterpret_cast<const uchar*>(field);
  // The field ends in ten bytes: four for the place, four for the length and two that are not used
  // here. A 50-byte field so has room for 40 bytes of data; FieldSizeValid keeps the leader from
  // being negative.
  const int leader = len - 10;
  const uint32_t where = qFromLittleEndian<uint32_t>(f + leader);
  const int64_t size = qFromLittleEndian<uint32_t>(f + leader + 4);
  if (size == 0) return {};
  // A place of 0 means that the whole value sits in the leader, so the .mb file is not needed.
  if (where == 0) {
    if (size > leader)
      Damaged(table, QStringLiteral("record %1, field %2 holds a memo longer than its field").arg(row).arg(column));
    return QByteArray(field, static_cast<qsizetype>(size));
  }
  auto broken = [&](const QString& why) {
    Fail(QStringLiteral("strEInvalidMemoFile"),
         QStringLiteral("The memo of record %1, field %2 of \"%3\" cannot be read: %4.")
             .arg(row)
             .arg(column)
             .arg(table, why));
  };
  if (mb.isNull()) broken(QStringLiteral("the memo file is missing"));
  // The low byte is the piece number and the rest is the block's offset: 0x2003 means piece 3 of
  // the block at 0x2000, and 0x20FF a value with the block at 0x2000 to itself.
  const int64_t block = where & 0xFFFFFF00u;
  const int index = static_cast<int>(where & 0xFF);
  const auto* m = reinterpret_cast<const uchar*>(mb.constData());
  const int64_t mbSize = mb.size();
  if (block <= 0 || block + 12 > mbSize) broken(QStringLiteral("it points past the end of \"%1\"").arg(mbName));
  const uchar type = m[block];
  if (index == 0xFF) {
    // A value in blocks of its own follows a 9-byte head holding the type, the number of 4096-byte
    // units and the length. With 5000 bytes, 5009 must fit, so at least two units are needed. The
    // length must also match the one in the record.
    const int64_t blocks = qFromLittleEndian<uint16_t>(m + block + 1);
    const int64_t stored = qFromLittleEndian<uint32_t>(m + block + 3);
    if (type != 2 || stored != size || 9 + size > blocks * 4096 || block + 9 + size > mbSize)
      broken(QStringLiteral("its block in \"%1\" is damaged").arg(mbName));
    return QByteArray(mb.constData() + block + 9, static_cast<qsizetype>(size));
  }
  // A shared block has 12 bytes of head and a table of 64 entries of 5 bytes, so its data cannot
  // begin before offset 332.
  if (type != 3 || index >= 64 || block + 12 + 64 * 5 > mbSize)
    broken(QStringLiteral("its block in \"%1\" is damaged").arg(mbName));
  const uchar* e = m + block + 12 + index * 5;
  // The start is counted in 16-byte steps from the block: 21 gives 336, while 20 gives 320, which
  // lies inside the table and is refused below.
  const int64_t start = block + int64_t{e[0]} * 16;
  // The length is stored as a number of 16-byte steps and the bytes used in the last one: 3 steps
  // with 5 in the last make 2 * 16 + 5 = 37.
  const int64_t stored = e[1] == 0 ? 0 : (int64_t{e[1]} - 1) * 16 + e[4];
  if (e[1] == 0 || stored != size || start < block + 12 + 64 * 5 || start + size > block + 4096 ||
      start + size > mbSize)
    broken(QStringLiteral("its piece in \"%1\" is damaged").arg(mbName));
  return QByteArray(mb.constData() + start, static_cast<qsizetype>(size));
}

// ---------------------------------------------------------------------------
// Writing.

struct TColumnPlan {
  char Type = pxfAlpha;
  // For an alpha column this is a starting width that the measuring pass may raise; the other
  // types keep the size set with their type.
  int Size = 1;
  // Set for binary columns as well as text; a single such column is enough to have the .mb file
  // created.
  bool Memo = false;  // text kept in the .mb file
};

// Makes a title fit for a field name of at most 25 characters and unlike those in used, without
// regard to case. Two columns titled "Price" become "Price" and "Price2"; the stem is cut to make
// room for the number, so a long name keeps to the limit.
QString FieldName(const QString& title, QSet<QString>& used) {
  QString n;
  for (QChar c : title) n += QStringLiteral("[]{}()#,\"").contains(c) || c.unicode() < 0x20 ? QChar(u'_') : c;
  n = n.trimmed().left(25);
  if (n.isEmpty()) n = QStringLiteral("Field");
  QString unique = n;
  for (int i = 2; used.contains(unique.toUpper()); ++i) {
    const QString suffix = QString::number(i);
    unique = n.left(25 - suffix.size()) + suffix;
  }
  used.insert(unique.toUpper());
  return unique;
}

// Fills the grid with names first, then rows. Any damage raises an error for the whole file, so
// rows already added are not a finished result.
void ReadParadox(const TImportReadOptions& o, TImportGrid& grid) {
  const QByteArray bytes = ReadFile(o);
  const THeader h = CheckHeader(bytes, o.FileName);
  TCellBudget budget(o);
  // Charged before any row is built, so a table too large for the budget is turned away early.
  budget.Take(h.Records * static_cast<int64_t>(h.Fields.size()));
  const int codePage = TableCodePage(h, o.CodePage);

  // The records are taken from the blocks CheckHeader walked; pxlib only
  // decodes their fields. Its own reading of a table walks whatever block
  // count the header claims, and its reader of memo files overruns a
  // buffer of its own.
  TDoc d;
  if (!d.Doc)
    Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("No memory is left to read \"%1\".").arg(o.FileName));
  // The memo file is read by our own code: pxlib's reader of it overruns
  // a buffer of its own on every file.
  bool needsMemo = false;
  for (const TFieldInfo& f : h.Fields)
    needsMemo |= f.Type == pxfMemoBLOb || f.Type == pxfFmtMemoBLOb || f.Type == pxfBLOb || f.Type == pxfOLE;
  QByteArray memo;
  QString memoName;
  if (needsMemo) {
    memoName = MemoFile(o.FileName);
    if (!memoName.isEmpty()) {
      // A copy of the options with just the name changed, so the memo file is read under the same
      // settings as the table.
      TImportReadOptions mo = o;
      mo.FileName = memoName;
      memo = ReadFile(mo);
    }
  }
  for (size_t i = 0; i < h.Fields.size(); ++i)
    grid.Names << (h.Names[i].isEmpty() ? QStringLiteral("Field%1").arg(i + 1) : Decode(h.Names[i], codePage));
  std::vector<char> record(static_cast<size_t>(h.RecordSize));
  grid.Rows.reserve(static_cast<size_t>(h.Records));
  // Passes a string allocated by pxlib to use and frees it through the document's own free
  // afterwards, even when use throws, as the BCD case can.
  auto take = [&](char* value, auto&& use) {
    std::unique_ptr<char, std::function<void(char*)>> owned(value, [&](char* v) {
      if (v) d.Doc->free(d.Doc, v);
    });
    use(owned.get());
  };
  for (int64_t r = 0; r < h.Records; ++r) {
    // The decoders take a writable pointer, so they work on a copy and the file's bytes stay as
    // read.
    std::memcpy(record.data(), bytes.constData() + h.RecordsAt[static_cast<size_t>(r)], record.size());
    std::vector<Variant> row;
    row.reserve(h.Fields.size());
    char* at = record.data();
    for (size_t c = 0; c < h.Fields.size(); ++c) {
      const TFieldInfo& f = h.Fields[c];
      const int len = f.Size;
      Variant v = Variant::Null();
      // Above zero means a value was decoded, zero leaves the cell null, and a negative result is
      // raised as damage after the switch.
      int rc = 0;
      // A field of zero bytes is empty whatever its type (pxlib takes an
      // empty long integer for the smallest one).
      if (std::all_of(at, at + len, [](char b) { return b == 0; })) {
        row.push_back(std::move(v));
        // The continue skips the step at the end of the loop, so the position has to move on here
        // too.
        at += len;
        continue;
      }
      switch (f.Type) {
        case pxfAlpha: {
          char* s = nullptr;
          rc = PX_get_data_alpha(d.Doc, at, len, &s);
          take(s, [&](char* s) {
            if (rc > 0 && s)
              v = Text(Decode(QByteArray(s, static_cast<qsizetype>(strnlen(s, static_cast<size_t>(len)))), codePage));
          });
          break;
        }
        case pxfDate: {
          long day = 0;
          rc = PX_get_data_long(d.Doc, at, len, &day);
          if (rc > 0) {
            int y = 0, m = 0, dd = 0;
            // Day 1 is 1 January of year 1 and 3652059 is 31 December 9999.
            if (day <= 0 || day > 3652059)
              Damaged(o.FileName, QStringLiteral("record %1, field %2 holds no valid date").arg(r + 1).arg(c + 1));
            // 1 January 2000 is stored as 730120; adding the offset gives 2451545, the day number
            // pxlib's calendar routine works with.
            PX_SdnToGregorian(day + kSdnOffset, &y, &m, &dd);
            TDateTime dt;
            if (!TryEncodeDate(y, m, dd, dt))
              Damaged(o.FileName, QStringLiteral("record %1, field %2 holds no valid date").arg(r + 1).arg(c + 1));
            v = Variant(dt);
          }
          break;
        }
        case pxfShort: {
          short s = 0;
          rc = PX_get_data_short(d.Doc, at, len, &s);
          if (rc > 0) v = Variant(static_cast<int16_t>(s));
          break;
        }
        case pxfLong:
        case pxfAutoInc: {
          long l = 0;
          rc = PX_get_data_long(d.Doc, at, len, &l);
          if (rc > 0) v = Variant(static_cast<int32_t>(l));
          break;
        }
        case pxfTime: {
          long ms = 0;
          rc = PX_get_data_long(d.Doc, at, len, &ms);
          if (rc > 0) {
            // Milliseconds since midnight, so a full day is already out of range; noon is 43200000
            // and becomes 0.5.
            if (ms < 0 || ms >= 86400000L)
              Damaged(o.FileName, QStringLiteral("record %1, field %2 holds no valid time").arg(r + 1).arg(c + 1));
            v = Variant(TDateTime{static_cast<double>(ms) / 86400000.0});
          }
          break;
        }
        case pxfCurrency:
        case pxfNumber: {
          double x = 0;
          rc = PX_get_data_double(d.Doc, at, len, &x);
          if (rc > 0) v = Number(x, o.FileName, r + 1, static_cast<int64_t>(c) + 1);
          break;
        }
        case pxfTimestamp: {
          double ms = 0;
          rc = PX_get_data_double(d.Doc, at, len, &ms);
          if (rc > 0) {
            // The finite test comes first because a NaN would pass both comparisons. The lower
            // bound is one whole day, as the count starts with day 1.
            if (!std::isfinite(ms) || ms < 86400000.0 || ms > 3652060.0 * 86400000.0)
              Damaged(o.FileName,
                      QStringLiteral("record %1, field %2 holds no valid time stamp").arg(r + 1).arg(c + 1));
            // Splits the stamp into whole days and time of day: 63082389600000 gives day 730120
            // and a rest of 21600000 ms, which is 6:00 on 1 January 2000.
            const double days = std::floor(ms / 86400000.0);
            int y = 0, m = 0, dd = 0;
            PX_SdnToGregorian(static_cast<long>(days) + kSdnOffset, &y, &m, &dd);
            TDateTime day;
            if (!TryEncodeDate(y, m, dd, day))
              Damaged(o.FileName,
                      QStringLiteral("record %1, field %2 holds no valid time stamp").arg(r + 1).arg(c + 1));
            v = Variant(TDateTime{day.Value + (ms - days * 86400000.0) / 86400000.0});
          }
          break;
        }
        case pxfLogical: {
          char b = 0;
          rc = PX_get_data_byte(d.Doc, at, len, &b);
          if (rc > 0) v = Variant(b != 0);
          break;
        }
        case pxfBCD: {
          char* s = nullptr;
          // pxlib returns the number as decimal text, which is then read as a double, so digits
          // beyond a double's precision are not kept.
          rc = PX_get_data_bcd(d.Doc, reinterpret_cast<unsigned char*>(at), len, &s);
          take(s, [&](char* s) {
            if (rc > 0 && s) {
              bool ok = false;
              const double x = QByteArray(s).toDouble(&ok);
              if (!ok)
                Damaged(o.FileName, QStringLiteral("record %1, field %2 holds no valid number").arg(r + 1).arg(c + 1));
              v = Number(x, o.FileName, r + 1, static_cast<int64_t>(c) + 1);
            }
          });
          break;
        }
        case pxfBytes: {
          char* s = nullptr;
          rc = PX_get_data_bytes(d.Doc, at, len, &s);
          // Takes all len bytes without stopping at a zero byte, unlike the text case.
          take(s, [&](char* s) {
            if (rc > 0 && s)
              v = Variant(
                  Variant::Bytes(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + len));
          });
          break;
        }
        case pxfMemoBLOb:
        case pxfFmtMemoBLOb:
        case pxfBLOb:
        case pxfOLE: {
          const QByteArray b = MemoValue(at, len, memo, memoName, o.FileName, r + 1, static_cast<int>(c) + 1);
          // A null array is MemoValue's sign for an empty field, so the cell stays null.
          rc = b.isNull() ? 0 : 1;
          if (rc > 0) {
            if (f.Type == pxfMemoBLOb || f.Type == pxfFmtMemoBLOb) {
              // Zero bytes at the end are dropped from text only; binary values keep theirs.
              QByteArray t = b;
              while (t.endsWith('\0')) t.chop(1);
              v = Text(Decode(t, codePage));
            } else {
              v = Variant(Variant::Bytes(b.begin(), b.end()));
            }
          }
          break;
        }
        // Such a column still appears in the grid under its name, with null in each row.
        default: break;  // graphics are not data to import
      }
      if (rc < 0) Damaged(o.FileName, QStringLiteral("record %1, field %2 cannot be read").arg(r + 1).arg(c + 1));
      row.push_back(std::move(v));
      at += len;
    }
    grid.Rows.push_back(std::move(row));
  }
  // Faults that pxlib reported without a negative result surface here, after the last row.
  if (!d.Errors.First.isEmpty()) Damaged(o.FileName, d.Errors.First);
}

// Plans the columns, creates the table and its memo file under temporary names, then writes the
// rows. The source must allow two walks that give the same rows, because the widths found in the
// first decide the space for the second.
void WriteParadox(TExportSource& source, const TExportOptions& o, TExportFile& file, const TExportProgress& progress,
                  TExportResult& result) {
  const auto& cols = source.Columns();
  const int codePage = LegacyCodePage(o.CodePage);
  if (cols.empty() || cols.size() > 255)
    throw EExportError(
        QStringLiteral("A Paradox table holds 1 to 255 fields; the listing has %1.").arg(cols.size()).toStdU16String());
  // The widths of the text columns decide alpha or memo: measured first.
  std::vector<TColumnPlan> plan(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    const TFieldType t = cols[i].Type;
    TColumnPlan& p = plan[i];
    switch (t) {
      case TFieldType::ftSmallint: p = {pxfShort, 2}; break;
      case TFieldType::ftInteger:
      case TFieldType::ftWord:
      case TFieldType::ftAutoInc: p = {pxfLong, 4}; break;
      // These go into an 8-byte floating number, which holds whole numbers exactly up to 2^53.
      case TFieldType::ftLargeint:
      case TFieldType::ftFloat:
      case TFieldType::ftBCD: p = {pxfNumber, 8}; break;
      case TFieldType::ftCurrency: p = {pxfCurrency, 8}; break;
      case TFieldType::ftBoolean: p = {pxfLogical, 1}; break;
      case TFieldType::ftDate: p = {pxfDate, 4}; break;
      case TFieldType::ftTime: p = {pxfTime, 4}; break;
      case TFieldType::ftDateTime: p = {pxfTimestamp, 8}; break;
      case TFieldType::ftMemo:
      // 40 bytes of leader for short texts, plus the ten bytes of the pointer.
      case TFieldType::ftWideMemo: p = {pxfMemoBLOb, 10 + 40, true}; break;
      case TFieldType::ftBlob:
      case TFieldType::ftGraphic:
      case TFieldType::ftBytes:
      case TFieldType::ftVarBytes: p = {pxfBLOb, 10 + 1, true}; break;
      // The declared size is brought into 1 to 255 and acts as a minimum: measuring can widen the
      // column but never narrows it.
      default: p = {pxfAlpha, std::clamp(cols[i].Size, 1, 255)};
    }
  }
  {
    std::vector<Variant> row;
    TRowLoop measure(source, {});
    while (measure.Next(row))
      for (size_t i = 0; i < cols.size(); ++i) {
        // Also skips a column that an earlier row has already turned into a memo.
        if (plan[i].Type != pxfAlpha) continue;
        const QString s = FormatExportValue(row[i], cols[i].Type, o.Formats, o.BlankIfZero);
        // The width counts encoded bytes, not characters. In a code page such as 936, 130 Chinese
        // characters take 260 bytes, which is over the 255 an alpha field can hold, so the column
        // becomes a memo.
        const int n = static_cast<int>(Encode(s, codePage, measure.Done(), cols[i].Title).size());
        if (n > 255)
          plan[i] = {pxfMemoBLOb, 10 + 40, true};
        else
          plan[i].Size = std::max(plan[i].Size, n);
      }
  }
  bool memo = false;
  for (const TColumnPlan& p : plan) memo |= p.Memo;

  TDoc d;
  if (!d.Doc) file.Fail(QStringLiteral("no memory is left"));
  // Adds pxlib's own first message to ours when there is one. The code after each check relies on
  // Fail not returning.
  auto check = [&](bool ok, const QString& what) {
    if (!ok) file.Fail(d.Errors.First.isEmpty() ? what : what + QStringLiteral(": ") + d.Errors.First);
  };
  // Allocated through the document's own malloc, and the names through PX_strdup, because pxlib is
  // given them to keep; nothing here frees them.
  auto* fields = static_cast<pxfield_t*>(d.Doc->malloc(d.Doc, cols.size() * sizeof(pxfield_t), "fields"));
  check(fields != nullptr, QStringLiteral("no memory is left"));
  QSet<QString> used;
  for (size_t i = 0; i < cols.size(); ++i) {
    const QByteArray name = Encode(FieldName(cols[i].Title, used), codePage, 0, cols[i].Title);
    fields[i].px_fname = PX_strdup(d.Doc, name.constData());
    fields[i].px_ftype = plan[i].Type;
    fields[i].px_flen = plan[i].Size;
    fields[i].px_fdc = 0;
  }
  // pxlib opens the temporary file itself by name, so our own handle has to be let go first.
  file.CloseForOthers();
  check(PX_create_file(d.Doc, fields, static_cast<int>(cols.size()), QFile::encodeName(file.TempName()).constData(),
                       pxfFileTypNonIndexDB) == 0,
        QStringLiteral("the table cannot be created"));
  // Set only once creation has succeeded, so that the destructor does not close a table that was
  // never opened.
  d.Opened = true;
  PX_set_value(d.Doc, "codepage", static_cast<float>(codePage));
  const QByteArray table = Encode(QFileInfo(o.FileName).completeBaseName().left(60), codePage, 0, QString());
  PX_set_parameter(d.Doc, "tablename", table.constData());
  // The memo file is written under a name of its own too and takes its
  // place just before the table does.
  std::unique_ptr<TExportFile> mb;
  if (memo) {
    const QFileInfo target(o.FileName);
    mb =
        std::make_unique<TExportFile>(target.absoluteDir().filePath(target.completeBaseName() + QStringLiteral(".mb")));
    mb->CloseForOthers();
    check(PX_set_blob_file(d.Doc, QFile::encodeName(mb->TempName()).constData()) >= 0,
          QStringLiteral("the memo file cannot be created"));
  }
  const int recordSize = PX_get_recordsize(d.Doc);
  std::vector<char> record(static_cast<size_t>(recordSize));
  std::vector<Variant> row;
  TRowLoop loop(source, progress);
  while (loop.Next(row)) {
    // Clears the previous row's bytes; a blank value is then simply not written, and its zero
    // bytes mean empty.
    std::fill(record.begin(), record.end(), 0);
    char* at = record.data();
    for (size_t i = 0; i < cols.size(); ++i) {
      const Variant& v = row[i];
      const TColumnPlan& p = plan[i];
      // With BlankIfZero a numeric 0 is left empty too, as in the formatted text.
      const bool blank = v.IsNullOrEmpty() || (o.BlankIfZero && v.IsNumeric() && v.AsDouble() == 0);
      if (!blank) {
        switch (p.Type) {
          case pxfShort: PX_put_data_short(d.Doc, at, p.Size, static_cast<short>(v.AsInteger())); break;
          case pxfLong: PX_put_data_long(d.Doc, at, p.Size, v.AsInteger()); break;
          case pxfNumber:
          case pxfCurrency: PX_put_data_double(d.Doc, at, p.Size, ExportNumber(v, loop.Done(), cols[i].Title)); break;
          case pxfLogical: PX_put_data_byte(d.Doc, at, p.Size, v.AsBoolean() ? 1 : 0); break;
          case pxfDate: {
            const DateParts dp = DecodeDate(v.AsDateTime());
            // The reverse of the reader's step: 2451545 less the offset gives 730120 for 1 January
            // 2000.
            PX_put_data_long(d.Doc, at, p.Size,
                             static_cast<int>(PX_GregorianToSdn(dp.Year, dp.Month, dp.Day) - kSdnOffset));
            break;
          }
          case pxfTime: {
            const double ms = std::round(TimeOf(v.AsDateTime()).Value * 86400000.0);
            // A time just before midnight can round up to 86400000, which is no valid time of day
            // and which ReadParadox refuses, so it is held at the last millisecond.
            PX_put_data_long(d.Doc, at, p.Size, static_cast<int>(std::min(ms, 86399999.0)));
            break;
          }
          case pxfTimestamp: {
            const TDateTime dt = v.AsDateTime();
            const DateParts dp = DecodeDate(dt);
            const double days = static_cast<double>(PX_GregorianToSdn(dp.Year, dp.Month, dp.Day) - kSdnOffset);
            // No cap is needed here: a time that rounds up to a full day carries over to the start
            // of the next day in the same count.
            PX_put_data_double(d.Doc, at, p.Size, days * 86400000.0 + std::round(TimeOf(dt).Value * 86400000.0));
            break;
          }
          case pxfBLOb: {
            // A value that is not bytes gives an empty array and leaves the field empty.
            const Variant::Bytes b = v.Type() == VarType::Bytes ? v.AsBytes() : Variant::Bytes();
            if (!b.empty())
              check(PX_put_data_blob(d.Doc, at, p.Size, reinterpret_cast<char*>(const_cast<uint8_t*>(b.data())),
                                     static_cast<int>(b.size())) >= 0,
                    QStringLiteral("row %1, column \"%2\" cannot be written").arg(loop.Done()).arg(cols[i].Title));
            break;
          }
          default: {
            // Alpha and memo columns share this branch. The text is made with the same formatting
            // as in the measuring pass, so it fits the width planned there.
            QByteArray s = Encode(FormatExportValue(v, cols[i].Type, o.Formats, o.BlankIfZero), codePage, loop.Done(),
                                  cols[i].Title);
            if (s.isEmpty()) break;
            if (p.Type == pxfMemoBLOb)
              check(PX_put_data_blob(d.Doc, at, p.Size, s.data(), static_cast<int>(s.size())) >= 0,
                    QStringLiteral("row %1, column \"%2\" cannot be written").arg(loop.Done()).arg(cols[i].Title));
            else
              PX_put_data_alpha(d.Doc, at, p.Size, s.data());
          }
        }
      }
      // Moves on for blank values too, so the next column lands in its own place.
      at += p.Size;
    }
    check(PX_put_record(d.Doc, record.data()) >= 0, QStringLiteral("row %1 cannot be written").arg(loop.Done()));
  }
  PX_close(d.Doc);
  // Cleared before the check below, which may throw; otherwise the destructor would close the
  // table a second time.
  d.Opened = false;
  // Tested after closing, so faults that pxlib reports while it finishes the file are caught
  // before the memo file is put in place.
  check(d.Errors.First.isEmpty(), QStringLiteral("the table cannot be written"));
  // Only the memo file is committed here; the table's own file is left to the caller, which keeps
  // the order of memo first.
  if (mb) mb->Commit();
  result.Rows = loop.Done();
}

}  // namespace paradox_io

// The entry points, outside the namespace that keeps the helpers' names
// apart from the other readers' in a batched build.
void ReadParadox(const TImportReadOptions& o, TImportGrid& grid) { paradox_io::ReadParadox(o, grid); }
void WriteParadox(TExportSource& source, const TExportOptions& o, TExportFile& file, const TExportProgress& progress,
                  TExportResult& result) {
  paradox_io::WriteParadox(source, o, file, progress, result);
}
