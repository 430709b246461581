/*
 * Reads tables from an ODBC data source into an import grid. A connection object turns the
 * source's name into a connection string, opens it without prompting and closes it when it goes
 * out of scope. Listing returns the catalogue's tables and views; reading picks one name from that
 * same list, selects all its columns and fetches row by row, each value by a C type chosen from
 * the column's SQL type. ODBC errors that end the work are reported with the driver's diagnostic,
 * which must be fetched while the failing handle is still alive.
 */
#include "platform/formats/odbc_source.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <QRegularExpression>
#include <cmath>

#include "platform/formats/format_support.h"
#include "platform/rtl/datetime.h"

namespace odbc_io {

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

// How long the driver may take to connect, and to answer the statement.
constexpr SQLULEN kLoginSeconds = 15;
constexpr SQLULEN kQuerySeconds = 120;
// The most one value may hold, in bytes.
constexpr int64_t kMaxValueBytes = int64_t{1} << 20;

// The driver's last diagnostic on a handle.
QString Diagnostic(SQLSMALLINT type, SQLHANDLE h) {
  SQLWCHAR state[6] = {0};
  SQLWCHAR text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  // On a cut message the driver reports the full length, not the stored one, so len is clamped to
  // the buffer below before it is used.
  if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, 1, state, &native, text, 511, &len)))
    return QStringLiteral("no reason given");
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), std::clamp<int>(len, 0, 511)).trimmed();
}

// The text in what continues the sentence, as in "The data source cannot be opened: ...". Both
// parts go in with one arg call, so a %2 inside a table name is not taken for a placeholder.
[[noreturn]] void SourceFails(const QString& what, SQLSMALLINT type, SQLHANDLE h) {
  // The source's own text, never the connection string: it may carry a
  // password.
  Fail(QStringLiteral("strEFileNotExist"), QStringLiteral("The data source %1: %2.").arg(what, Diagnostic(type, h)));
}

// Owns one ODBC handle and frees it once, hence no copying. A failed allocation leaves
// SQL_NULL_HANDLE, which callers can test through Get and the destructor skips.
class THandle {
 public:
  THandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &h_))) h_ = SQL_NULL_HANDLE;
  }
  ~THandle() {
    if (h_ == SQL_NULL_HANDLE) return;
    // ODBC refuses to free a connection handle that is still connected, so the disconnect comes
    // first. It depends on Connected having been called after a successful connect.
    if (type_ == SQL_HANDLE_DBC && connected_) SQLDisconnect(h_);
    SQLFreeHandle(type_, h_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  SQLHANDLE Get() const { return h_; }
  void Connected() { connected_ = true; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE h_ = SQL_NULL_HANDLE;
  bool connected_ = false;
};

// Accepts either a full connection string or a bare DSN: "DSN=Sales;UID=x" holds an equals sign
// and passes through trimmed, while "Sales" becomes "DSN=Sales".
QString ConnectionString(const QString& source) {
  const QString s = source.trimmed();
  if (s.contains(u'=')) return s;
  // A bare name is a DSN; the characters ODBC keeps out of those names
  // could start another key.
  static const QRegularExpression reserved(QStringLiteral("[\\[\\]{}(),;?*=!@\\\\]"));
  if (s.contains(reserved))
    Fail(QStringLiteral("strEFileNotExist"), QStringLiteral("The data source name \"%1\" is not valid.").arg(s));
  return QStringLiteral("DSN=") + s;
}

class TConnection {
 public:
  // Returns only with an open connection. The attributes are set before connecting because the
  // login timeout governs the connect itself; their results are not checked, so a driver that
  // rejects one is still used.
  explicit TConnection(const TImportReadOptions& o)
      : env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE), dbc_(SQL_HANDLE_DBC, Env()) {
    if (o.FileName.trimmed().isEmpty())
      Fail(QStringLiteral("strEFileNotExist"), QStringLiteral("No data source is named."));
    // A failed environment ends up here too: Env then passes a null parent, and the connection
    // handle cannot be allocated from it.
    if (dbc_.Get() == SQL_NULL_HANDLE)
      Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("The ODBC driver manager cannot be started."));
    SQLSetConnectAttrW(dbc_.Get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginSeconds), 0);
    SQLSetConnectAttrW(dbc_.Get(), SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    // A local copy, since the ODBC call takes a pointer to non-const characters. Its length is
    // passed in characters, not bytes.
    std::u16string in = ConnectionString(o.FileName).toStdU16String();
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    // With SQL_DRIVER_NOPROMPT the driver shows no dialog, so the string must hold all that is
    // needed or the connect fails.
    const SQLRETURN rc =
        SQLDriverConnectW(dbc_.Get(), nullptr, reinterpret_cast<SQLWCHAR*>(in.data()),
                          static_cast<SQLSMALLINT>(in.size()), out, 1023, &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) SourceFails(QStringLiteral("cannot be opened"), SQL_HANDLE_DBC, dbc_.Get());
    dbc_.Connected();
  }
  SQLHDBC Dbc() const { return dbc_.Get(); }

  QStringList Tables() {
    // Every object the source catalogues, its tables and views kept: not
    // every driver takes a list of kinds.
    THandle st(SQL_HANDLE_STMT, dbc_.Get());
    if (!SQL_SUCCEEDED(SQLTablesW(st.Get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
      SourceFails(QStringLiteral("does not list its tables"), SQL_HANDLE_STMT, st.Get());
    QStringList names;
    // Gives a column of the current row as text, at most 511 characters; a null or a failed read
    // gives an empty string. SQLGetData reports the length in bytes, hence the division.
    auto text = [&](SQLUSMALLINT column) {
      SQLWCHAR buf[512];
      SQLLEN len = 0;
      if (!SQL_SUCCEEDED(SQLGetData(st.Get(), column, SQL_C_WCHAR, buf, sizeof buf, &len)) || len == SQL_NULL_DATA)
        return QString();
      const int n = static_cast<int>(std::clamp<SQLLEN>(len, 0, sizeof buf - sizeof(SQLWCHAR)) / sizeof(SQLWCHAR));
      return QString::fromUtf16(reinterpret_cast<const char16_t*>(buf), n);
    };
    while (SQL_SUCCEEDED(SQLFetch(st.Get()))) {
      // Columns 3 and 4 of the SQLTables result are the table's name and kind. They are read in
      // ascending order because many drivers allow SQLGetData only that way.
      const QString name = text(3);
      const QString kind = text(4).toUpper();
      // The kind must match in full, so "SYSTEM TABLE" is left out.
      if (!name.isEmpty() && (kind == u"TABLE" || kind == u"VIEW")) names << name;
      if (names.size() > 100000) break;
    }
    return names;
  }

  // Makes a table name fit for the SQL text: it is wrapped in the source's quote mark and any such
  // mark inside is doubled, so a"b becomes "a""b". If the driver does not answer, the standard
  // double quote is used.
  QString Quoted(const QString& name) {
    SQLWCHAR q[8] = {0};
    SQLSMALLINT len = 0;
    QString quote = QStringLiteral("\"");
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc_.Get(), SQL_IDENTIFIER_QUOTE_CHAR, q, sizeof q, &len)) && len > 0) {
      // The length is in bytes, two to a character. A driver without identifier quotes answers
      // with a single space, which trimming turns into the empty string tested next.
      quote = QString::fromUtf16(reinterpret_cast<const char16_t*>(q), std::clamp<int>(len / 2, 0, 7)).trimmed();
    }
    if (quote.isEmpty()) {
      // A source without identifier quotes takes plain names only.
      static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
      if (!plain.match(name).hasMatch()) Damaged(name, QStringLiteral("the source cannot quote the table name"));
      return name;
    }
    QString inner = name;
    inner.replace(quote, quote + quote);
    return quote + inner + quote;
  }

 private:
  // Runs inside the constructor's initializer list, because the ODBC version must be set on the
  // environment before a connection is allocated from it.
  SQLHENV Env() {
    if (env_.Get() == SQL_NULL_HANDLE) return SQL_NULL_HANDLE;
    SQLSetEnvAttr(env_.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return env_.Get();
  }
  // The order of these two members matters: env_ is built before dbc_, which needs it as parent,
  // and is freed after it.
  THandle env_;
  THandle dbc_;
};

enum class TKind : uint8_t { Text, Integer, Number, Boolean, Date, Time, Stamp, Binary };

// The ODBC 2 date and time codes share the cases of their ODBC 3 successors. A type not named
// here, such as a GUID, is read as text, leaving the conversion to the driver.
TKind KindOf(SQLSMALLINT type) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return TKind::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC: return TKind::Number;
    case SQL_BIT: return TKind::Boolean;
    case SQL_TYPE_DATE:
    case SQL_DATE: return TKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME: return TKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return TKind::Stamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return TKind::Binary;
    default: return TKind::Text;
  }
}

// Drops a PWD or PASSWORD entry but keeps the separator before it: "DSN=a;PWD=x;UID=b" becomes
// "DSN=a;UID=b". The braced form is tried first since a value in braces may itself hold
// semicolons.
QString OdbcWithoutPassword(const QString& source) {
  static const QRegularExpression pwd(QStringLiteral("(^|;)\\s*(PWD|PASSWORD)\\s*=\\s*(\\{[^}]*\\}|[^;]*)\\s*(;|$)"),
                                      QRegularExpression::CaseInsensitiveOption);
  QString s = source;
  s.replace(pwd, QStringLiteral("\\1"));
  return s;
}

QStringList OdbcTableNames(const TImportReadOptions& o) {
  TConnection c(o);
  return c.Tables();
}

// Adds to the grid without clearing it first, and rows already stored stay there if a later one
// fails.
void ReadOdbc(const TImportReadOptions& o, TImportGrid& grid) {
  // Messages name the source without its password.
  const QString source = odbc_io::OdbcWithoutPassword(o.FileName);
  TConnection c(o);
  const QStringList tables = c.Tables();
  QString table;
  // An empty TableName takes the first table listed. Otherwise case is ignored, and the source's
  // own spelling goes into the query.
  for (const QString& t : tables)
    if (o.TableName.isEmpty() || t.compare(o.TableName, Qt::CaseInsensitive) == 0) {
      table = t;
      break;
    }
  if (table.isEmpty())
    Fail(QStringLiteral("strEFileNotExist"),
         o.TableName.isEmpty() ? QStringLiteral("The data source offers no table.")
                               : QStringLiteral("The data source has no table named \"%1\".").arg(o.TableName));
  // Declared after the connection so that it is freed before the disconnect, which would itself
  // drop the statement.
  THandle st(SQL_HANDLE_STMT, c.Dbc());
  SQLSetStmtAttrW(st.Get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kQuerySeconds), 0);
  std::u16string sql = (QStringLiteral("SELECT * FROM ") + c.Quoted(table)).toStdU16String();
  if (!SQL_SUCCEEDED(
          SQLExecDirectW(st.Get(), reinterpret_cast<SQLWCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()))))
    SourceFails(QStringLiteral("cannot list the table \"%1\"").arg(table), SQL_HANDLE_STMT, st.Get());
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(st.Get(), &columns)) || columns <= 0 || columns > 4096)
    SourceFails(QStringLiteral("gives no columns for \"%1\"").arg(table), SQL_HANDLE_STMT, st.Get());
  std::vector<TKind> kinds;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
    SQLWCHAR name[256] = {0};
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(st.Get(), i, name, 255, &nameLen, &type, &size, &digits, &nullable);
    const QString n = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), std::clamp<int>(nameLen, 0, 255));
    // An unnamed column is called by its position, so the third becomes "Field3".
    grid.Names << (n.isEmpty() ? QStringLiteral("Field%1").arg(i) : n);
    kinds.push_back(KindOf(type));
  }
  // The budget gets a copy of the options whose file name has been through the password filter.
  TImportReadOptions named = o;
  named.FileName = source;
  TCellBudget budget(named);
  int64_t r = 0;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(st.Get()))) {
    ++r;
    // The whole row is charged before its values are read, nulls included.
    budget.Take(columns);
    std::vector<Variant> row;
    row.reserve(static_cast<size_t>(columns));
    // ODBC counts columns from 1 and kinds from 0. Reading left to right also suits drivers that
    // allow no step back.
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
      const TKind kind = kinds[i - 1];
      SQLLEN ind = 0;
      // Does not return, so the cases below may use their value straight after the check.
      auto failed = [&] {
        SourceFails(QStringLiteral("cannot give row %1, column %2").arg(r).arg(i), SQL_HANDLE_STMT, st.Get());
      };
      switch (kind) {
        case TKind::Integer: {
          SQLBIGINT v = 0;
          if (!SQL_SUCCEEDED(SQLGetData(st.Get(), i, SQL_C_SBIGINT, &v, 0, &ind))) failed();
          // For a null the driver sets only the indicator and leaves v alone, so the indicator
          // decides.
          row.push_back(ind == SQL_NULL_DATA ? Variant::Null() : Variant(static_cast<int64_t>(v)));
          break;
        }
        case TKind::Number: {
          double v = 0;
          if (!SQL_SUCCEEDED(SQLGetData(st.Get(), i, SQL_C_DOUBLE, &v, 0, &ind))) failed();
          row.push_back(ind == SQL_NULL_DATA ? Variant::Null() : Number(v, source, r, i));
          break;
        }
        case TKind::Boolean: {
          unsigned char v = 0;
          if (!SQL_SUCCEEDED(SQLGetData(st.Get(), i, SQL_C_BIT, &v, 0, &ind))) failed();
          row.push_back(ind == SQL_NULL_DATA ? Variant::Null() : Variant(v != 0));
          break;
        }
        case TKind::Date:
        case TKind::Time:
        case TKind::Stamp: {
          // All three kinds are fetched as a timestamp. For a pure time ODBC fills in the current
          // date, so the date part is ignored and day stays 0.
          SQL_TIMESTAMP_STRUCT v{};
          if (!SQL_SUCCEEDED(SQLGetData(st.Get(), i, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind))) failed();
          if (ind == SQL_NULL_DATA) {
            row.push_back(Variant::Null());
            break;
          }
          TDateTime day{0}, time{0};
          // The fraction is in nanoseconds: 250000000 / 1000000 gives 250 milliseconds.
          if ((kind != TKind::Time && !TryEncodeDate(v.year, v.month, v.day, day)) ||
              !TryEncodeTime(v.hour, v.minute, v.second, static_cast<int>(v.fraction / 1000000), time))
            Damaged(source, QStringLiteral("row %1, column %2 holds no valid date").arg(r).arg(i));
          row.push_back(Variant(TDateTime{day.Value + time.Value}));
          break;
        }
        default: {
          // Text as UTF-16 and binary values in pieces, to the bound.
          const bool binary = kind == TKind::Binary;
          QByteArray value;
          char piece[8192];
          // Each call continues where the last one stopped, and ind tells the bytes that were left
          // before it. A text of 10000 bytes gives 8190 first, as the terminator takes two of the
          // 8192, then 1810 with SQL_SUCCESS, which ends the loop.
          for (;;) {
            const SQLRETURN g = SQLGetData(st.Get(), i, binary ? SQL_C_BINARY : SQL_C_WCHAR, piece, sizeof piece, &ind);
            if (g == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(g)) failed();
            if (ind == SQL_NULL_DATA) break;
            const SQLLEN room = binary ? sizeof piece : sizeof piece - sizeof(SQLWCHAR);
            // When more is left than fits, or the driver cannot tell how much, the piece is full
            // and room is the count to take.
            const SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
            value.append(piece, static_cast<qsizetype>(got));
            // Checked after each piece, so the buffer passes the bound by less than one piece
            // before the import stops.
            if (value.size() > kMaxValueBytes)
              TooLarge(
                  source,
                  QStringLiteral("holds in row %1, column %2 more than %3 bytes").arg(r).arg(i).arg(kMaxValueBytes));
            if (g == SQL_SUCCESS) break;
          }
          if (ind == SQL_NULL_DATA) {
            row.push_back(Variant::Null());
          } else if (binary) {
            row.push_back(Variant(Variant::Bytes(value.begin(), value.end())));
          } else {
            row.push_back(
                Text(QString::fromUtf16(reinterpret_cast<const char16_t*>(value.constData()), value.size() / 2)));
          }
        }
      }
    }
    grid.Rows.push_back(std::move(row));
  }
  // The fetch loop ends on an error as well as at the last row; only SQL_NO_DATA means the table
  // was read to its end.
  if (rc != SQL_NO_DATA)
    SourceFails(QStringLiteral("stopped in the table \"%1\"").arg(table), SQL_HANDLE_STMT, st.Get());
}

}  // namespace odbc_io

// The entry points, outside the namespace that keeps the helpers' names
// apart from the other readers' in a batched build.
QString OdbcWithoutPassword(const QString& source) { return odbc_io::OdbcWithoutPassword(source); }
QStringList OdbcTableNames(const TImportReadOptions& o) { return odbc_io::OdbcTableNames(o); }
void ReadOdbc(const TImportReadOptions& o, TImportGrid& grid) { odbc_io::ReadOdbc(o, grid); }
