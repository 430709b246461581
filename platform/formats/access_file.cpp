/*
 * Reads one table of an Access database into an import grid, or lists the table names, by way of
 * mdbtools. TDatabase loads the file, opens it and reads the catalog; the reader then picks an
 * entry, binds a text buffer to each column it can convert, and fetches row by row. A fetch
 * overwrites those buffers, so a row is turned into Variants before the next is asked for. The
 * date format and bind size set at opening must agree with the pattern and buffers used in
 * reading.
 */
#include "platform/formats/access_file.h"

#include <mdbtools.h>

#include <QRegularExpression>
#include <memory>

#include "platform/formats/format_support.h"
#include "platform/rtl/datetime.h"

namespace access_io {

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

// What one value may hold when bound: text and memo values longer than this
// are more than an import takes at once.
constexpr size_t kBindSize = 1 << 16;

// Lets the handle be closed even when the constructor of TDatabase throws half way, since handle_
// is by then a finished member.
struct THandleCloser {
  void operator()(MdbHandle* h) const {
    if (h) mdb_close(h);
  }
};

struct TTableCloser {
  void operator()(MdbTableDef* t) const {
    if (t) mdb_free_tabledef(t);
  }
};

// The database from its bytes: the file is read whole against the bound
// first, and mdbtools reads the copy in memory.
class TDatabase {
 public:
  explicit TDatabase(const TImportReadOptions& o) : bytes_(ReadFile(o)) {
    handle_.reset(mdb_open_buffer(bytes_.data(), static_cast<size_t>(bytes_.size()), MDB_NOFLAGS));
    if (!handle_) Damaged(o.FileName, QStringLiteral("it is not an Access database"));
    // The stamp pattern in ReadAccess expects just this form, so the two change together.
    mdb_set_date_fmt(handle_.get(), "%Y-%m-%d %H:%M:%S");
    mdb_set_bind_size(handle_.get(), kBindSize);
    if (!mdb_read_catalog(handle_.get(), MDB_TABLE)) Damaged(o.FileName, QStringLiteral("its catalog cannot be read"));
  }
  MdbHandle* Handle() const { return handle_.get(); }
  // The user tables' catalog entries.
  std::vector<MdbCatalogEntry*> Tables() const {
    // The pointers belong to the handle's catalog and hold only while the TDatabase lives.
    std::vector<MdbCatalogEntry*> out;
    GPtrArray* catalog = handle_->catalog;
    for (guint i = 0; catalog && i < catalog->len; ++i) {
      auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
      if (e && e->object_type == MDB_TABLE && !mdb_is_system_table(e)) out.push_back(e);
    }
    return out;
  }

 private:
  // Declared before handle_, so it is made first and destroyed last: mdbtools reads from these
  // bytes until the handle is closed.
  QByteArray bytes_;
  std::unique_ptr<MdbHandle, THandleCloser> handle_;
};

QString Name(const char* s) { return QString::fromUtf8(s, static_cast<qsizetype>(strnlen(s, MDB_MAX_OBJ_NAME + 1))); }

QStringList AccessTableNames(const TImportReadOptions& o) {
  TDatabase db(o);
  QStringList names;
  for (MdbCatalogEntry* e : db.Tables()) names << Name(e->object_name);
  return names;
}

void ReadAccess(const TImportReadOptions& o, TImportGrid& grid) {
  TDatabase db(o);
  MdbCatalogEntry* entry = nullptr;
  for (MdbCatalogEntry* e : db.Tables())
    if (o.TableName.isEmpty() || Name(e->object_name).compare(o.TableName, Qt::CaseInsensitive) == 0) {
      entry = e;
      break;
    }
  if (!entry)
    Damaged(o.FileName, o.TableName.isEmpty() ? QStringLiteral("it holds no table")
                                              : QStringLiteral("it has no table named \"%1\"").arg(o.TableName));
  // Declared after db, so the definition is freed before the handle it came from is closed.
  std::unique_ptr<MdbTableDef, TTableCloser> table(mdb_read_table(entry));
  if (!table) Damaged(o.FileName, QStringLiteral("the table \"%1\" cannot be read").arg(Name(entry->object_name)));
  // The loops below index the column array by num_cols with no check of their own, so the two
  // counts must agree here.
  if (!mdb_read_columns(table.get()) || !table->columns || table->num_cols == 0 || table->num_cols > 255 ||
      table->columns->len != table->num_cols)
    Damaged(o.FileName, QStringLiteral("the columns of \"%1\" cannot be read").arg(Name(entry->object_name)));
  const size_t columns = table->num_cols;
  // The row count is the table's own claim: held to the cell bound before
  // a row is made by it, and counted again as rows come.
  TCellBudget budget(o);
  // Widened to 64 bits before multiplying. A claim of 10 rows by 5 columns takes 50 cells now; an
  // 11th row would take 5 more as it is fetched.
  budget.Take(static_cast<int64_t>(table->num_rows) * static_cast<int64_t>(columns));
  // mdbtools keeps the addresses of these buffers and lengths and writes through them when a row
  // is fetched, so they must not be resized after binding.
  std::vector<std::vector<char>> buffers(columns, std::vector<char>(kBindSize + 1, 0));
  std::vector<int> lengths(columns, 0);
  std::vector<int> types(columns, 0);
  if (mdb_rewind_table(table.get()) != 0) Damaged(o.FileName, QStringLiteral("the table cannot be read"));
  for (size_t c = 0; c < columns; ++c) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
    grid.Names << Name(col->name);
    types[c] = col->col_type;
    // Columns are numbered from 1 in mdbtools. The two types left unbound keep length 0 and come
    // out as null.
    if (types[c] != MDB_OLE && types[c] != MDB_COMPLEX)
      mdb_bind_column(table.get(), static_cast<int>(c) + 1, buffers[c].data(), &lengths[c]);
  }
  static const QRegularExpression stamp(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
  int64_t rows = 0;
  while (mdb_fetch_row(table.get())) {
    if (++rows > static_cast<int64_t>(table->num_rows)) budget.Take(static_cast<int64_t>(columns));
    std::vector<Variant> row;
    row.reserve(columns);
    for (size_t c = 0; c < columns; ++c) {
      const int len = lengths[c];
      if (len < 0 || static_cast<size_t>(len) > kBindSize)
        Damaged(o.FileName, QStringLiteral("row %1, column \"%2\" cannot be read").arg(rows).arg(grid.Names[c]));
      // An empty text becomes null as well. A Boolean is let through at length 0 and then reads as
      // false.
      if (types[c] == MDB_OLE || types[c] == MDB_COMPLEX || (len == 0 && types[c] != MDB_BOOL)) {
        row.push_back(Variant::Null());
        continue;
      }
      const QByteArray raw(buffers[c].data(), len);
      // A value that reaches 65535 bytes may have been cut at the bind size, so it is refused
      // rather than stored short; 65534 bytes still pass.
      if ((types[c] == MDB_TEXT || types[c] == MDB_MEMO) && static_cast<size_t>(len) >= kBindSize - 1)
        TooLarge(o.FileName, QStringLiteral("holds in row %1, column \"%2\" more text than is imported at once")
                                 .arg(rows)
                                 .arg(grid.Names[c]));
      // The cases below go on to use the parsed value, so they rely on this not returning.
      auto bad = [&](const char* what) {
        Damaged(o.FileName, QStringLiteral("row %1, column \"%2\" holds \"%3\", not %4")
                                .arg(rows)
                                .arg(grid.Names[c], QString::fromUtf8(raw.left(40)), QLatin1String(what)));
      };
      switch (types[c]) {
        case MDB_BOOL: row.push_back(Variant(raw.trimmed() == "1")); break;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC: {
          bool ok = false;
          const double d = raw.trimmed().toDouble(&ok);
          if (!ok) bad("a number");
          row.push_back(Number(d, o.FileName, rows, static_cast<int64_t>(c) + 1));
          break;
        }
        case MDB_DATETIME: {
          const auto m = stamp.match(QString::fromLatin1(raw.trimmed()));
          TDateTime day, time;
          if (!m.hasMatch() ||
              !TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), day) ||
              !TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0, time))
            bad("a date");
          // The fraction counts away from zero on both sides of day 0: day 2 at 06:00 gives 2.25
          // and day -2 at 06:00 gives -2.25, where plain adding would give -1.75 and so another
          // day.
          row.push_back(Variant(TDateTime{day.Value + (day.Value < 0 ? -time.Value : time.Value)}));
          break;
        }
        case MDB_BINARY:
          row.push_back(Variant(Variant::Bytes(reinterpret_cast<const uint8_t*>(raw.constData()),
                                               reinterpret_cast<const uint8_t*>(raw.constData()) + raw.size())));
          break;
        default: {
          QString s = QString::fromUtf8(raw);
          row.push_back(Text(s));
        }
      }
    }
    grid.Rows.push_back(std::move(row));
  }
}

}  // namespace access_io

// The entry points, outside the namespace that keeps the helpers' names
// apart from the other readers' in a batched build.
QStringList AccessTableNames(const TImportReadOptions& o) { return access_io::AccessTableNames(o); }
void ReadAccess(const TImportReadOptions& o, TImportGrid& grid) { access_io::ReadAccess(o, grid); }
