// The sources only read: ODBC data sources (SQLite through its ODBC driver,
// over a database the test makes through the same driver), the tables of
// Word documents (zipped here as Word does), and Access databases.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <fstream>

#include "platform/formats/access_test_file.h"
#include "platform/formats/import_reader.h"
#include "platform/formats/odbc_source.h"
#include "platform/rtl/datetime.h"
#include "tests/support/test_folder.h"

namespace format_sources_test {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Turns a value into text that can be compared. Null and the empty string both give "<null>", so a
// test built on this cannot tell the two apart. Numbers keep 15 significant digits without
// trailing zeros: 12.5 stays "12.5" and a double of -1 becomes "-1".
QString Show(const Variant& v) {
  if (v.IsNullOrEmpty()) return QStringLiteral("<null>");
  if (v.Type() == VarType::Date) {
    const DateParts d = DecodeDate(v.AsDateTime());
    const TimeParts t = DecodeTime(v.AsDateTime());
    // Seconds are left out, and a plain day shows midnight: 45731.5 gives "2025-03-15 12:00",
    // 45731 gives "2025-03-15 00:00".
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.Year)
        .arg(d.Month, 2, 10, QLatin1Char('0'))
        .arg(d.Day, 2, 10, QLatin1Char('0'))
        .arg(t.Hour, 2, 10, QLatin1Char('0'))
        .arg(t.Minute, 2, 10, QLatin1Char('0'));
  }
  if (v.Type() == VarType::Boolean) return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
  if (v.IsNumeric()) return QString::number(v.AsDouble(), 'g', 15);
  return QString::fromStdU16String(v.AsString());
}

// Rows are taken at their own length, with no padding or cutting, so a reader that returns one
// cell too few or too many fails the comparison.
QList<QStringList> Cells(const TImportGrid& g) {
  QList<QStringList> out;
  for (const auto& r : g.Rows) {
    QStringList row;
    for (const Variant& v : r) row << Show(v);
    out << row;
  }
  return out;
}

// ---------------------------------------------------------------------------
// ODBC: the driver and the data source are named in files of the test's own
// folder, which unixODBC is pointed at.

class OdbcSource : public ::testing::Test {
 protected:
  // One folder for the suite: unixODBC reads its configuration files once
  // for the process.
  static void SetUpTestSuite() {
    // Has to come first: the database path, both configuration files and the environment variables
    // are built from this folder.
    dir = new qvs_test::TempFolder;
    // The driver manager loads its configuration library for every
    // connection and unloads it again, with what it read still allocated:
    // loaded for good, its frames are named for the leak checker.
    static void* config = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(config, nullptr);
    (void)config;
    // Looked up once. When no folder has the driver, the bare file name is returned and the check
    // below fails with a message saying what to install.
    static const std::string path = [] {
      for (const char* folder :
           {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/"})
        if (std::filesystem::exists(std::string(folder) + "libsqlite3odbc.so"))
          return std::string(folder) + "libsqlite3odbc.so";
      return std::string("libsqlite3odbc.so");
    }();
    ASSERT_TRUE(std::filesystem::exists(path)) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
    // Set before odbc.ini is written, because its text goes into that file. The tests use it again
    // for a connection string without a data source name.
    Db = Q(*dir / "shop.sqlite");
    // The name in brackets is the key that "Driver=" refers to, both in odbc.ini and in the test's
    // own connection string, so all three must agree. Each temporary stream closes at the end of
    // its statement, so both files are complete before the first connection.
    std::ofstream(*dir / "odbcinst.ini") << "[SQLite3 for tests]\nDriver=" << path << "\n";
    std::ofstream(*dir / "odbc.ini") << "[Shop]\nDriver=SQLite3 for tests\nDatabase=" << Db.toStdString() << "\n";
    // ODBCSYSINI names the folder that holds odbcinst.ini, while ODBCINI names the data source
    // file itself. Both must be set before Run makes the first connection.
    setenv("ODBCSYSINI", dir->str().c_str(), 1);
    setenv("ODBCINI", (*dir / "odbc.ini").c_str(), 1);
    // The database, made through the driver itself.
    Run(
        {"CREATE TABLE \"Price \"\"List\"\"\" (Code VARCHAR(10), Name VARCHAR(40), Price DOUBLE, Qty INTEGER, "
         "Active BIT, Since DATE, Stamp TIMESTAMP)",
         "INSERT INTO \"Price \"\"List\"\"\" VALUES ('A1', 'Tea House', 12.5, 3, 1, '2025-03-15', '2025-03-16 "
         "12:30:00')",
         "INSERT INTO \"Price \"\"List\"\"\" VALUES ('B2', NULL, -1, NULL, 0, NULL, NULL)",
         "CREATE TABLE Other (X INTEGER)", "CREATE TABLE Bad (X DOUBLE)", "INSERT INTO Bad VALUES (9e999)"});
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // Executes the statements with plain ODBC calls instead of the reader under test, so the test
  // data does not depend on the code it checks. It returns void because the ASSERT macros need
  // that.
  static void Run(std::initializer_list<const char*> statements) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // ODBC wants the version declared on the environment before a connection handle can be
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    std::string in = "DSN=Shop";
    // SQL_DRIVER_NOPROMPT makes an incomplete connection string fail instead of opening a dialog,
    // which would stall an unattended run.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
    // One handle serves all the statements, as none of them leaves a result set open. ODBC commits
    // each statement by itself by default, so nothing has to be committed before the disconnect. A
    // failed statement is named and the next one still runs.
    for (const char* s : statements)
      EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)), SQL_NTS))) << s;
    // Handles go in the reverse order of their making: a connection must be disconnected before it
    // is freed, and the environment can go only after its connections.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // For ODBC, FileName carries a data source name or a whole connection string, not a path.
  TImportReadOptions Source(const QString& name, const QString& table) {
    TImportReadOptions o;
    o.Format = TImportFormat::Odbc;
    o.FileName = name;
    o.TableName = table;
    return o;
  }
  static inline qvs_test::TempFolder* dir = nullptr;
  static inline QString Db;
};

TEST_F(OdbcSource, TablesAndRowsByNameOrConnectionString) {
  // The name as a user sees it. The SQL above writes the same name with its inner quotes doubled,
  // so the reader has to do that quoting itself.
  const QString table = QStringLiteral("Price \"List\"");
  QStringList tables = ImportTableNames(Source(QStringLiteral("Shop"), {}));
  // Sorted because the test does not rely on the order in which the driver lists tables.
  tables.sort();
  EXPECT_EQ(tables, (QStringList{QStringLiteral("Bad"), QStringLiteral("Other"), table}));
  // Three ways to the same database: a bare data source name, a connection string with a user and
  // password, and one that names the driver and file directly. All must give the same grid.
  for (const QString& source : {QStringLiteral("Shop"), QStringLiteral("DSN=Shop;UID=clerk;PWD=secret"),
                                QStringLiteral("Driver=SQLite3 for tests;Database=") + Db}) {
    SCOPED_TRACE(source.toStdString());
    const TImportGrid g = ReadImportFile(Source(source, table));
    EXPECT_EQ(g.Names, (QStringList{"Code", "Name", "Price", "Qty", "Active", "Since", "Stamp"}));
    // The declared column types decide the values: 1 and 0 in the BIT column come back as logical
    // values, and DATE and TIMESTAMP text as dates.
    EXPECT_EQ(Cells(g),
              (QList<QStringList>{{"A1", "Tea House", "12.5", "3", "True", "2025-03-15 00:00", "2025-03-16 12:30"},
                                  {"B2", "<null>", "-1", "<null>", "False", "<null>", "<null>"}}));
  }
}

TEST_F(OdbcSource, WhatCannotBeReadIsTheWizardsError) {
  // The first table name would run a second statement if it were pasted into SQL as it stands; it
  // must count as a table that does not exist. In the last case 9e999 is beyond the range of a
  // double, so SQLite stores infinity.
  struct Case {
    QString Source, Table, Key;
  } cases[] = {
      {QStringLiteral("Shop"), QStringLiteral("Other; DROP TABLE Other"), QStringLiteral("strEFileNotExist")},
      {QStringLiteral("Nowhere"), {}, QStringLiteral("strEFileNotExist")},
      {QStringLiteral("DSN=Nowhere;PWD=secret"), {}, QStringLiteral("strEFileNotExist")},
      {QStringLiteral("Shop"), QStringLiteral("Bad"), QStringLiteral("strEInvalidFileFormat")},  // an infinite number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source.toStdString());
    try {
      ReadImportFile(Source(c.Source, c.Table));
      ADD_FAILURE() << "read";
    } catch (const EImportError& e) {
      EXPECT_EQ(e.Key, c.Key);
      // The password is never shown.
      EXPECT_FALSE(QString::fromStdU16String(e.Message()).contains(QStringLiteral("secret")));
    }
  }
  // The name that was not a table dropped nothing.
  EXPECT_TRUE(ImportTableNames(Source(QStringLiteral("Shop"), {})).contains(QStringLiteral("Other")));
  // Braces quote a value in a connection string, so the semicolon inside them does not end it.
  // Cutting at the first semicolon would leave "cret}" in the text.
  EXPECT_EQ(OdbcWithoutPassword(QStringLiteral("DSN=Shop;PWD={se;cret};UID=a")), QStringLiteral("DSN=Shop;UID=a"));
}

// ---------------------------------------------------------------------------
// Word.

QString Zip(const qvs_test::TempFolder& dir, const char* name, const QByteArray& body) {
  const QString file = Q(dir / name);
  int error = 0;
  // ZIP_TRUNCATE lets a loop write the same name again without parts of the earlier archive
  // remaining.
  zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  // The last argument of zip_source_buffer hands the buffer to libzip, which releases it with
  // free, so it must come from malloc. It also has to stay valid until zip_close, where the data
  // is read.
  auto* copy = static_cast<char*>(malloc(static_cast<size_t>(body.size())));
  memcpy(copy, body.constData(), static_cast<size_t>(body.size()));
  zip_file_add(z, "word/document.xml", zip_source_buffer(z, copy, static_cast<zip_uint64_t>(body.size()), 1), 0);
  EXPECT_EQ(zip_close(z), 0);
  return file;
}

QByteArray Document(const QByteArray& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         inner + "</w:body></w:document>";
}

// The text goes into the XML as it is, so it must be UTF-8 with any markup characters already
// escaped.
QByteArray Cell(const QByteArray& text) { return "<w:tc><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:tc>"; }

TEST(WordTables, TablesOfADocument) {
  qvs_test::TempFolder dir;
  // The first table has a cell of two runs, which are joined, and two paragraphs, which a line
  // feed separates. The second has a cell spanning two columns, which yields its text and one
  // empty cell, and a nested table whose text belongs to the cell around it.
  const QString file = Zip(
      dir, "list.docx",
      Document(
          "<w:p><w:r><w:t>Heading</w:t></w:r></w:p>"
          "<w:tbl><w:tr>" +
          Cell("Code") + Cell("Name") + "</w:tr><w:tr>" + Cell("A1") +
          "<w:tc><w:p><w:r><w:t xml:space=\"preserve\">Tea </w:t></w:r><w:r><w:t>House</w:t></w:r></w:p>"
          "<w:p><w:r><w:t>\xe8\x8c\xb6</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
          "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>wide</w:t></w:r></w:p></w:tc>" +
          Cell("z") + "</w:tr><w:tr>" + Cell("a") + "<w:tc><w:tbl><w:tr>" + Cell("inner") +
          "</w:tr></w:tbl><w:p/></w:tc>" + Cell("c") + "</w:tr></w:tbl>"));
  TImportReadOptions o;
  o.Format = TImportFormat::Word;
  o.FileName = file;
  // Names are made from the position in the document. The nested table gets none, so asking for
  // Table3 below fails.
  EXPECT_EQ(ImportTableNames(o), (QStringList{"Table1", "Table2"}));
  EXPECT_EQ(Cells(ReadImportFile(o)),
            (QList<QStringList>{{"Code", "Name"}, {"A1", QString::fromUtf8("Tea House\n\xe8\x8c\xb6")}}));
  o.TableName = QStringLiteral("Table2");
  EXPECT_EQ(Cells(ReadImportFile(o)), (QList<QStringList>{{"wide", "<null>", "z"}, {"a", "inner", "c"}}));
  o.TableName = QStringLiteral("Table3");
  EXPECT_THROW(ReadImportFile(o), EImportError);
}

TEST(WordTables, CraftedDocumentsAreRefused) {
  qvs_test::TempFolder dir;
  QByteArray deep;
  // Each start tag opens one level more, so the parser meets 400 paragraphs inside one another.
  for (int i = 0; i < 400; ++i) deep += "<w:p>";
  // In the first case entity b stands for three times a, so four letters become twelve; further
  // levels would multiply that again.
  struct Case {
    const char* Name;
    QByteArray Body;
    const char* Key;
  } cases[] = {
      {"entities", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><d>&b;</d>",
       "strEInvalidFileFormat"},
      {"deep nesting", Document(deep), "strEInvalidFileFormat"},
      {"not XML", "<w:document><w:tbl>", "strEInvalidFileFormat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TImportReadOptions o;
    o.Format = TImportFormat::Word;
    o.FileName = Zip(dir, "bad.docx", c.Body);
    try {
      ReadImportFile(o);
      ADD_FAILURE() << "read";
    } catch (const EImportError& e) {
      EXPECT_EQ(e.Key, QLatin1String(c.Key));
    }
  }
  // A document part that inflates beyond the bound.
  TImportReadOptions o;
  o.Format = TImportFormat::Word;
  // Three MiB of spaces compress to a small file, so the limit on the file's size does not catch
  // it. Only counting the inflated bytes against 1,048,576 does.
  o.FileName = Zip(dir, "big.docx", Document(QByteArray(3 << 20, ' ')));
  o.MaxInflatedBytes = 1 << 20;
  try {
    ReadImportFile(o);
    ADD_FAILURE() << "read";
  } catch (const EImportError& e) {
    EXPECT_EQ(e.Key, QStringLiteral("strEOutOfMemory"));
  }
}

// ---------------------------------------------------------------------------
// Access: a database made byte by byte (access_test_file.h says why and how).

QString AccessFile(const qvs_test::TempFolder& dir) {
  using namespace access_test;
  // A default Value() is an empty cell. The first name mixes an accented letter with a Chinese
  // character, which Windows-1252 could not hold together.
  Table customers{
      QStringLiteral("Customers"),
      {{QStringLiteral("Code"), Type::Text},
       {QStringLiteral("Name"), Type::Text},
       {QStringLiteral("Balance"), Type::Double},
       {QStringLiteral("Since"), Type::DateTime},
       {QStringLiteral("Active"), Type::Bool},
       {QStringLiteral("Visits"), Type::Long}},
      {{QStringLiteral("A1"), QString::fromUtf8("Caf\xc3\xa9 \xe8\x8c\xb6"), 12.5, 45731.5, true, int64_t{3}},
       {QStringLiteral("B2"), Value(), -7.25, Value(), false, Value()}}};
  Table empty{QStringLiteral("Empty"), {{QStringLiteral("X"), Type::Long}}, {}};
  const QString file = Q(dir / "shop.mdb");
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  // The file closes when the function returns, which flushes the bytes before a reader opens it.
  f.write(Database({customers, empty}));
  return file;
}

TEST(AccessDatabase, TablesAndRows) {
  qvs_test::TempFolder dir;
  TImportReadOptions o;
  o.Format = TImportFormat::Access;
  o.FileName = AccessFile(dir);
  EXPECT_EQ(ImportTableNames(o), (QStringList{"Customers", "Empty"}));
  const TImportGrid g = ReadImportFile(o);
  EXPECT_EQ(g.Names, (QStringList{"Code", "Name", "Balance", "Since", "Active", "Visits"}));
  EXPECT_EQ(Cells(g), (QList<QStringList>{{"A1", QString::fromUtf8("Caf\xc3\xa9 \xe8\x8c\xb6"), "12.5",
                                           "2025-03-15 12:00", "True", "3"},
                                          {"B2", "<null>", "-7.25", "<null>", "False", "<null>"}}));
  // The table was made as "Empty": the name is matched without regard to case, and a table without
  // rows gives an empty grid, not an error.
  o.TableName = QStringLiteral("empty");
  EXPECT_TRUE(ReadImportFile(o).Rows.empty());
  o.TableName = QStringLiteral("Missing");
  EXPECT_THROW(ReadImportFile(o), EImportError);
}

}  // namespace format_sources_test
