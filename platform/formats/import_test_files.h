#pragma once

// Small files of other programs' formats, made by hand for the import's
// tests: a dBase III table from a field list and rows of raw field texts,
// with memo files of dBase III, dBase IV and FoxPro; a workbook of one
// sheet (stored, uncompressed, so a test's changes reach the XML); and a
// legacy Excel workbook (BIFF8 in a compound file) of one sheet.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

namespace import_test {

struct DbfField {
  const char* Name;
  char Type;  // C, N, D, L, M (the memo's first block as digits)
  int Length;
  int Decimals = 0;
};

// Fields padded as dBase does: text left-aligned, numbers and memo blocks
// right-aligned; values are the field's bytes before padding. codePageMark:
// the language driver byte (0x03 Western, 0x78 Big5, 0x7A GBK). version:
// the first byte (0x03 dBase III, 0x83 dBase III with memo, 0x8B dBase IV
// with memo, 0xF5 FoxPro with memo).
inline QByteArray MakeDbf(const std::vector<DbfField>& fields, const std::vector<std::vector<QByteArray>>& rows,
                          unsigned char codePageMark = 0x03, unsigned char version = 0x03) {
  int recordSize = 1;
  for (const DbfField& f : fields) recordSize += f.Length;
  const int headerSize = 32 + 32 * static_cast<int>(fields.size()) + 1;
  QByteArray h(32, '\0');
  h[0] = static_cast<char>(version);
  h[1] = 126;
  h[2] = 12;
  h[3] = 14;
  const auto n = static_cast<quint32>(rows.size());
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  h[8] = static_cast<char>(headerSize & 0xFF);
  h[9] = static_cast<char>(headerSize >> 8);
  h[10] = static_cast<char>(recordSize & 0xFF);
  h[11] = static_cast<char>(recordSize >> 8);
  h[29] = static_cast<char>(codePageMark);
  for (const DbfField& f : fields) {
    QByteArray d(32, '\0');
    QByteArray name(f.Name);
    d.replace(0, name.size(), name);
    d[11] = f.Type;
    d[16] = static_cast<char>(f.Length);
    d[17] = static_cast<char>(f.Decimals);
    h += d;
  }
  h += '\x0D';
  for (const auto& row : rows) {
    h += ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      QByteArray v = i < row.size() ? row[i] : QByteArray();
      v.truncate(fields[i].Length);
      const QByteArray pad(fields[i].Length - v.size(), ' ');
      h += fields[i].Type == 'N' || fields[i].Type == 'M' ? pad + v : v + pad;
    }
  }
  h += '\x1A';
  return h;
}

// A memo file and the first block of each memo in it, in the order given.
struct MemoFile {
  QByteArray Bytes;
  std::vector<quint32> Blocks;
};

namespace detail {
inline void PutLe32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutBe32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
inline void PadToBlock(QByteArray& b, int blockSize) {
  if (b.size() % blockSize) b += QByteArray(blockSize - b.size() % blockSize, '\0');
}
}  // namespace detail

// dBase III: 512-byte blocks, each text ended by two end-of-file marks.
inline MemoFile MakeDbt3(const std::vector<QByteArray>& memos) {
  MemoFile m;
  m.Bytes = QByteArray(512, '\0');
  for (const QByteArray& text : memos) {
    m.Blocks.push_back(static_cast<quint32>(m.Bytes.size() / 512));
    m.Bytes += text + "\x1A\x1A";
    detail::PadToBlock(m.Bytes, 512);
  }
  detail::PutLe32(m.Bytes, 0, static_cast<quint32>(m.Bytes.size() / 512));
  return m;
}

// dBase IV: the block size in the header; each block FF FF 08 00 and the
// length of text and that header.
inline MemoFile MakeDbt4(const std::vector<QByteArray>& memos, int blockSize = 512) {
  MemoFile m;
  m.Bytes = QByteArray(std::max(512, blockSize), '\0');
  m.Bytes[20] = static_cast<char>(blockSize & 0xFF);
  m.Bytes[21] = static_cast<char>(blockSize >> 8);
  for (const QByteArray& text : memos) {
    m.Blocks.push_back(static_cast<quint32>(m.Bytes.size() / blockSize));
    QByteArray head("\xFF\xFF\x08\x00\0\0\0\0", 8);
    detail::PutLe32(head, 4, static_cast<quint32>(text.size() + 8));
    m.Bytes += head + text;
    detail::PadToBlock(m.Bytes, blockSize);
  }
  detail::PutLe32(m.Bytes, 0, static_cast<quint32>(m.Bytes.size() / blockSize));
  return m;
}

// FoxPro: big-endian header and block heads (type 1: text).
inline MemoFile MakeFpt(const std::vector<QByteArray>& memos, int blockSize = 64) {
  MemoFile m;
  m.Bytes = QByteArray(512, '\0');
  m.Bytes[6] = static_cast<char>(blockSize >> 8);
  m.Bytes[7] = static_cast<char>(blockSize & 0xFF);
  for (const QByteArray& text : memos) {
    m.Blocks.push_back(static_cast<quint32>(m.Bytes.size() / blockSize));
    QByteArray head(8, '\0');
    detail::PutBe32(head, 0, 1);
    detail::PutBe32(head, 4, static_cast<quint32>(text.size()));
    m.Bytes += head + text;
    detail::PadToBlock(m.Bytes, blockSize);
  }
  detail::PutBe32(m.Bytes, 0, static_cast<quint32>(m.Bytes.size() / blockSize));
  return m;
}

// A zip archive of stored (uncompressed) entries, written by hand so that
// a test needs no zip library and every byte of a part lies open in it.
inline quint32 Crc32(const QByteArray& bytes) {
  quint32 c = 0xFFFFFFFF;
  for (char ch : bytes) {
    c ^= static_cast<uchar>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline QByteArray MakeStoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
  QByteArray out, directory;
  auto p16 = [](QByteArray& b, int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  };
  auto p32 = [&](QByteArray& b, quint32 v) {
    p16(b, static_cast<int>(v & 0xFFFF));
    p16(b, static_cast<int>(v >> 16));
  };
  for (const auto& [name, data] : entries) {
    const quint32 offset = static_cast<quint32>(out.size());
    const quint32 crc = Crc32(data);
    QByteArray local;
    p32(local, 0x04034b50);
    p16(local, 20);
    p16(local, 0);
    p16(local, 0);  // stored
    p16(local, 0);
    p16(local, 0x21);
    p32(local, crc);
    p32(local, static_cast<quint32>(data.size()));
    p32(local, static_cast<quint32>(data.size()));
    p16(local, static_cast<int>(name.size()));
    p16(local, 0);
    out += local + name + data;
    p32(directory, 0x02014b50);
    p16(directory, 20);
    p16(directory, 20);
    p16(directory, 0);
    p16(directory, 0);
    p16(directory, 0);
    p16(directory, 0x21);
    p32(directory, crc);
    p32(directory, static_cast<quint32>(data.size()));
    p32(directory, static_cast<quint32>(data.size()));
    p16(directory, static_cast<int>(name.size()));
    p16(directory, 0);
    p16(directory, 0);
    p16(directory, 0);
    p16(directory, 0);
    p32(directory, 0);
    p32(directory, offset);
    directory += name;
  }
  const quint32 at = static_cast<quint32>(out.size());
  out += directory;
  p32(out, 0x06054b50);
  p16(out, 0);
  p16(out, 0);
  p16(out, static_cast<int>(entries.size()));
  p16(out, static_cast<int>(entries.size()));
  p32(out, static_cast<quint32>(directory.size()));
  p32(out, at);
  p16(out, 0);
  return out;
}

// A workbook whose one sheet holds sheetData (the rows and cells, as the
// XML inside <sheetData>); shared strings and a date style when given.
inline QByteArray MakeXlsx(const QByteArray& sheetData, const QStringList& shared = {},
                           const QByteArray& dimension = {}) {
  QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  if (!dimension.isEmpty()) sheet += "<dimension ref=\"" + dimension + "\"/>";
  sheet += "<sheetData>" + sheetData + "</sheetData></worksheet>";
  std::vector<std::pair<QByteArray, QByteArray>> parts = {{"xl/worksheets/sheet1.xml", sheet}};
  if (!shared.isEmpty()) {
    QByteArray sst = "<sst>";
    for (const QString& s : shared) sst += "<si><t>" + s.toHtmlEscaped().toUtf8() + "</t></si>";
    parts.push_back({"xl/sharedStrings.xml", sst + "</sst>"});
  }
  parts.push_back({"xl/styles.xml", "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"});
  return MakeStoredZip(parts);
}

// A cell of the legacy workbook: text, a number, or a date (a day count
// since 1899-12-30, shown in the built-in date format).
struct XlsDate {
  double Days;
};
using XlsCell = std::variant<QString, double, XlsDate>;

namespace detail {
inline void Put16(QByteArray& b, int v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(QByteArray& b, quint32 v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}
inline void Record(QByteArray& b, int type, const QByteArray& data) {
  Put16(b, type);
  Put16(b, static_cast<int>(data.size()));
  b += data;
}
inline QByteArray Bof(int kind) {
  QByteArray d;
  Put16(d, 0x0600);
  Put16(d, kind);
  Put16(d, 0x0DBB);
  Put16(d, 0x07CC);
  Put32(d, 0);
  Put32(d, 6);
  return d;
}
}  // namespace detail

// The sheet "Sheet1" with the rows given; text goes through the shared
// string table in UTF-16.
inline QByteArray MakeXls(const std::vector<std::vector<XlsCell>>& rows) {
  using namespace detail;
  QStringList strings;
  int columns = 0;
  for (const auto& r : rows) {
    columns = std::max(columns, static_cast<int>(r.size()));
    for (const XlsCell& c : r)
      if (const QString* s = std::get_if<QString>(&c))
        if (!strings.contains(*s)) strings << *s;
  }
  QByteArray globals;
  Record(globals, 0x0809, Bof(0x0005));
  QByteArray cp;
  Put16(cp, 1200);
  Record(globals, 0x0042, cp);
  QByteArray dm;
  Put16(dm, 0);
  Record(globals, 0x0022, dm);
  QByteArray font;
  Put16(font, 200);
  Put16(font, 0);
  Put16(font, 0x7FFF);
  Put16(font, 400);
  Put16(font, 0);
  font += '\0';
  font += '\0';
  font += '\0';
  font += '\0';
  font += static_cast<char>(5);
  font += '\1';
  for (QChar c : QStringLiteral("Arial")) Put16(font, c.unicode());
  for (int i = 0; i < 5; ++i) Record(globals, 0x0031, font);
  // Cell formats: 0 general, 1 the built-in date format 14.
  for (int format : {0, 14}) {
    QByteArray xf;
    Put16(xf, 0);
    Put16(xf, format);
    Put16(xf, 0x0001);
    xf += QByteArray(14, '\0');
    Record(globals, 0x00E0, xf);
  }
  const qsizetype sheetOffsetAt = globals.size() + 4;
  QByteArray sheet;
  const QByteArray name("Sheet1");
  sheet.resize(4);
  sheet += '\0';
  sheet += '\0';
  sheet += static_cast<char>(name.size());
  sheet += '\0';
  sheet += name;
  Record(globals, 0x0085, sheet);
  QByteArray sst;
  Put32(sst, static_cast<quint32>(strings.size()));
  Put32(sst, static_cast<quint32>(strings.size()));
  for (const QString& s : strings) {
    Put16(sst, static_cast<int>(s.size()));
    sst += '\1';
    for (QChar c : s) Put16(sst, c.unicode());
  }
  Record(globals, 0x00FC, sst);
  Record(globals, 0x000A, {});
  const quint32 sheetStart = static_cast<quint32>(globals.size());
  for (int i = 0; i < 4; ++i) globals[sheetOffsetAt + i] = static_cast<char>((sheetStart >> (8 * i)) & 0xFF);

  QByteArray ws;
  Record(ws, 0x0809, Bof(0x0010));
  QByteArray dim;
  Put32(dim, 0);
  Put32(dim, static_cast<quint32>(rows.size()));
  Put16(dim, 0);
  Put16(dim, columns);
  Put16(dim, 0);
  Record(ws, 0x0200, dim);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      QByteArray cell;
      Put16(cell, static_cast<int>(r));
      Put16(cell, static_cast<int>(c));
      if (const QString* s = std::get_if<QString>(&rows[r][c])) {
        Put16(cell, 0);
        Put32(cell, static_cast<quint32>(strings.indexOf(*s)));
        Record(ws, 0x00FD, cell);
      } else {
        const bool date = std::holds_alternative<XlsDate>(rows[r][c]);
        const double v = date ? std::get<XlsDate>(rows[r][c]).Days : std::get<double>(rows[r][c]);
        Put16(cell, date ? 1 : 0);
        char raw[8];
        std::memcpy(raw, &v, 8);
        cell += QByteArray(raw, 8);
        Record(ws, 0x0203, cell);
      }
    }
  Record(ws, 0x000A, {});
  QByteArray stream = globals + ws;
  // Streams under 4096 bytes would live in the mini stream; the workbook is
  // padded past that so it takes whole sectors of its own.
  if (stream.size() < 4096) stream += QByteArray(4096 - stream.size(), '\0');
  const int sectors = static_cast<int>((stream.size() + 511) / 512);
  const quint32 streamSize = static_cast<quint32>(stream.size());
  stream += QByteArray(sectors * 512 - stream.size(), '\0');

  QByteArray header;
  header += QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header += QByteArray(16, '\0');
  Put16(header, 0x003E);
  Put16(header, 0x0003);
  Put16(header, 0xFFFE);
  Put16(header, 9);
  Put16(header, 6);
  header += QByteArray(6, '\0');
  Put32(header, 0);           // directory sectors (none counted in version 3)
  Put32(header, 1);           // FAT sectors
  Put32(header, 1);           // first directory sector
  Put32(header, 0);           // transactions
  Put32(header, 4096);        // mini stream cutoff
  Put32(header, 0xFFFFFFFE);  // no mini FAT
  Put32(header, 0);
  Put32(header, 0xFFFFFFFE);  // no more DIFAT
  Put32(header, 0);
  Put32(header, 0);  // the FAT is sector 0
  for (int i = 1; i < 109; ++i) Put32(header, 0xFFFFFFFF);

  QByteArray fat;
  Put32(fat, 0xFFFFFFFD);
  Put32(fat, 0xFFFFFFFE);
  for (int i = 0; i < sectors; ++i) Put32(fat, i + 1 < sectors ? static_cast<quint32>(3 + i) : 0xFFFFFFFE);
  while (fat.size() < 512) Put32(fat, 0xFFFFFFFF);

  auto entry = [](const QString& n, int type, quint32 child, quint32 start, quint32 size) {
    QByteArray e;
    for (QChar c : n) Put16(e, c.unicode());
    e += QByteArray(64 - e.size(), '\0');
    Put16(e, n.isEmpty() ? 0 : static_cast<int>((n.size() + 1) * 2));
    e += static_cast<char>(type);
    e += static_cast<char>(1);
    Put32(e, 0xFFFFFFFF);
    Put32(e, 0xFFFFFFFF);
    Put32(e, child);
    e += QByteArray(16 + 4 + 16, '\0');
    Put32(e, start);
    Put32(e, size);
    Put32(e, 0);
    return e;
  };
  QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0) +
                   entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, streamSize) +
                   entry({}, 0, 0xFFFFFFFF, 0, 0) + entry({}, 0, 0xFFFFFFFF, 0, 0);
  return header + fat + dir + stream;
}

inline bool WriteFile(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace import_test
