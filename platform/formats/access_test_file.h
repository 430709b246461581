#pragma once

// A tiny Access (Jet 4) database for the import's tests. Nothing on this
// platform writes Access files (mdbtools only reads them), so the test
// makes one byte by byte, in the page layout Jet 4 files have and mdbtools
// reads: the header page (its RC4-scrambled part holding code page 1252
// and no database key), the catalog table MSysObjects with one row per
// user table, and each table's definition page, usage map and one data
// page of rows. No index, no long values. Columns: text (variable, UCS-2),
// long integer, double, date-time (days since 30 December 1899), Boolean
// (kept in the row's null mask).

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace access_test {

enum class Type : uint8_t { Bool = 1, Int = 3, Long = 4, Double = 7, DateTime = 8, Text = 10, Ole = 11 };

struct Column {
  QString Name;
  Type Kind;
};

// A value: null, text, a whole number, a double (also dates) or a Boolean.
using Value = std::variant<std::monostate, QString, int64_t, double, bool>;

struct Table {
  QString Name;
  std::vector<Column> Columns;
  std::vector<std::vector<Value>> Rows;
};

constexpr int kPage = 4096;

inline void Put16(QByteArray& b, int at, uint16_t v) { qToLittleEndian<uint16_t>(v, b.data() + at); }
inline void Put32(QByteArray& b, int at, uint32_t v) { qToLittleEndian<uint32_t>(v, b.data() + at); }

inline bool IsFixed(Type t) { return t != Type::Text && t != Type::Ole; }
inline int FixedSize(Type t) {
  switch (t) {
    case Type::Int: return 2;
    case Type::Long: return 4;
    case Type::Double:
    case Type::DateTime: return 8;
    default: return 0;
  }
}

// RC4, as the header's scrambled part is kept.
inline void Rc4(const uint8_t* key, int keyLen, uint8_t* data, int len) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % keyLen]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (int n = 0, i = 0, j = 0; n < len; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[n] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

inline QByteArray Ucs2(const QString& s) {
  QByteArray b;
  for (QChar c : s) {
    b += static_cast<char>(c.unicode() & 0xFF);
    b += static_cast<char>(c.unicode() >> 8);
  }
  return b;
}

// A table definition page: the counts, the usage and free-space maps'
// row pointers, 25 bytes per column, then the columns' names.
inline QByteArray Definition(const Table& t, uint32_t usageMap, uint32_t freeMap) {
  QByteArray p(kPage, '\0');
  p[0] = 0x02;
  p[1] = 0x01;
  Put32(p, 16, static_cast<uint32_t>(t.Rows.size()));
  int vars = 0;
  for (const Column& c : t.Columns) vars += IsFixed(c.Kind) ? 0 : 1;
  Put16(p, 43, static_cast<uint16_t>(vars));
  Put16(p, 45, static_cast<uint16_t>(t.Columns.size()));
  Put32(p, 55, usageMap);
  Put32(p, 59, freeMap);
  int at = 63, fixedAt = 0, var = 0;
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    const Column& c = t.Columns[i];
    p[at] = static_cast<char>(c.Kind);
    p[at + 5] = static_cast<char>(i);
    Put16(p, at + 7, static_cast<uint16_t>(IsFixed(c.Kind) ? 0 : var));
    Put16(p, at + 9, static_cast<uint16_t>(i));
    p[at + 15] = static_cast<char>((IsFixed(c.Kind) ? 0x01 : 0x00) | 0x02);
    Put16(p, at + 21, static_cast<uint16_t>(IsFixed(c.Kind) ? fixedAt : 0));
    Put16(p, at + 23, static_cast<uint16_t>(IsFixed(c.Kind) ? FixedSize(c.Kind) : c.Kind == Type::Text ? 510 : 0));
    if (IsFixed(c.Kind))
      fixedAt += FixedSize(c.Kind);
    else
      ++var;
    at += 25;
  }
  for (const Column& c : t.Columns) {
    const QByteArray n = Ucs2(c.Name);
    Put16(p, at, static_cast<uint16_t>(n.size()));
    p.replace(at + 2, n.size(), n);
    at += 2 + static_cast<int>(n.size());
  }
  Put32(p, 8, static_cast<uint32_t>(at));
  return p;
}

// One row: the column count, the fixed columns, the variable ones, their
// offsets from the last backwards, their count, and the null mask.
inline QByteArray Row(const Table& t, const std::vector<Value>& values) {
  const int n = static_cast<int>(t.Columns.size());
  QByteArray fixed, vars;
  std::vector<uint16_t> offsets;
  QByteArray mask((n + 7) / 8, '\0');
  int fixedSize = 0;
  for (const Column& c : t.Columns) fixedSize += FixedSize(c.Kind);
  fixed = QByteArray(fixedSize, '\0');
  int fixedAt = 0;
  for (int i = 0; i < n; ++i) {
    const Column& c = t.Columns[static_cast<size_t>(i)];
    const Value& v = values[static_cast<size_t>(i)];
    const bool present = !std::holds_alternative<std::monostate>(v);
    if (c.Kind == Type::Bool) {
      // A Boolean is its bit in the mask.
      if (std::get<bool>(v)) mask[i / 8] = static_cast<char>(mask[i / 8] | (1 << (i % 8)));
      continue;
    }
    if (present) mask[i / 8] = static_cast<char>(mask[i / 8] | (1 << (i % 8)));
    if (IsFixed(c.Kind)) {
      if (present) {
        char* at = fixed.data() + fixedAt;
        if (c.Kind == Type::Int)
          qToLittleEndian<int16_t>(static_cast<int16_t>(std::get<int64_t>(v)), at);
        else if (c.Kind == Type::Long)
          qToLittleEndian<int32_t>(static_cast<int32_t>(std::get<int64_t>(v)), at);
        else
          qToLittleEndian<double>(std::get<double>(v), at);
      }
      fixedAt += FixedSize(c.Kind);
    } else {
      offsets.push_back(static_cast<uint16_t>(2 + fixedSize + vars.size()));
      if (present && c.Kind == Type::Text) vars += Ucs2(std::get<QString>(v));
    }
  }
  offsets.push_back(static_cast<uint16_t>(2 + fixedSize + vars.size()));  // the end of the last
  QByteArray row(2, '\0');
  Put16(row, 0, static_cast<uint16_t>(n));
  row += fixed + vars;
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
    QByteArray o(2, '\0');
    Put16(o, 0, *it);
    row += o;
  }
  QByteArray count(2, '\0');
  Put16(count, 0, static_cast<uint16_t>(offsets.size() - 1));
  return row + count + mask;
}

// A data page of a table: rows from the page's end down, their offsets
// after the row count.
inline QByteArray DataPage(uint32_t owner, const std::vector<QByteArray>& rows) {
  QByteArray p(kPage, '\0');
  p[0] = 0x01;
  p[1] = 0x01;
  Put32(p, 4, owner);
  Put16(p, 12, static_cast<uint16_t>(rows.size()));
  int end = kPage;
  for (size_t i = 0; i < rows.size(); ++i) {
    end -= static_cast<int>(rows[i].size());
    p.replace(end, rows[i].size(), rows[i]);
    Put16(p, 14 + 2 * static_cast<int>(i), static_cast<uint16_t>(end));
  }
  Put16(p, 2, static_cast<uint16_t>(end - 14 - 2 * static_cast<int>(rows.size())));
  return p;
}

// A usage map of the first kind: a start page and a bitmap of pages.
inline QByteArray UsageMap(uint32_t page) {
  QByteArray m(5 + 2, '\0');
  Put32(m, 1, 0);
  m[5 + static_cast<int>(page / 8)] = static_cast<char>(1 << (page % 8));
  return m;
}

// The whole file. Pages: 0 header, 1 maps, 2 MSysObjects' definition,
// 3 its rows, then two pages (definition, rows) per table.
inline QByteArray Database(const std::vector<Table>& tables) {
  QByteArray header(kPage, '\0');
  header[0] = 0x00;
  header[1] = 0x01;
  header.replace(4, 15, QByteArray("Standard Jet DB"));
  header[0x14] = 0x01;  // Jet 4
  QByteArray plain(128, '\0');
  Put16(plain, 0x3C - 0x18, 1252);
  const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  Rc4(key, 4, reinterpret_cast<uint8_t*>(plain.data()), plain.size());
  header.replace(0x18, plain.size(), plain);

  Table catalog{QStringLiteral("MSysObjects"),
                {{QStringLiteral("Id"), Type::Long},
                 {QStringLiteral("Name"), Type::Text},
                 {QStringLiteral("Type"), Type::Int},
                 {QStringLiteral("Flags"), Type::Long},
                 {QStringLiteral("LvProp"), Type::Ole}},
                {}};
  std::vector<QByteArray> maps = {UsageMap(3), QByteArray(1, '\0')};
  for (size_t i = 0; i < tables.size(); ++i) {
    const uint32_t definition = 4 + 2 * static_cast<uint32_t>(i);
    catalog.Rows.push_back({Value(static_cast<int64_t>(definition)), Value(tables[i].Name), Value(int64_t{1}),
                            Value(int64_t{0}), Value()});
    maps.push_back(UsageMap(definition + 1));
  }
  QByteArray file = header + DataPage(0, maps);
  std::vector<QByteArray> rows;
  for (const auto& r : catalog.Rows) rows.push_back(Row(catalog, r));
  file += Definition(catalog, (1u << 8) | 0, (1u << 8) | 1) + DataPage(2, rows);
  for (size_t i = 0; i < tables.size(); ++i) {
    rows.clear();
    for (const auto& r : tables[i].Rows) rows.push_back(Row(tables[i], r));
    const uint32_t definition = 4 + 2 * static_cast<uint32_t>(i);
    file += Definition(tables[i], (1u << 8) | static_cast<uint32_t>(2 + i), (1u << 8) | 1) + DataPage(definition, rows);
  }
  return file;
}

}  // namespace access_test
