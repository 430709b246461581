/*
 * Turns a finished page model into PDF, RTF, JPEG or PNG bytes and puts them on disk; spreadsheets
 * are handed to WriteXlsx. WriteReportFile picks the way: PDF and RTF are built whole in memory
 * before SaveBytes opens a file, while pictures are saved page by page and removed again if a
 * later page fails. PDF pages are painted through TPdfPageWriter, whose Finish sends the bytes
 * through AddPdfInfo for a revised information dictionary and font names. The renderers here ask
 * keepGoing before each page, and failure or cancelling leaves them as an exception.
 */
#include "platform/report/report_files.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>
#include <map>
#include <set>

#include "platform/data/db_types.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/report/page_painter.h"
#include "platform/report/report_texts.h"

namespace {

[[noreturn]] void WriteFailed(const QString& fileName, const QString& why) {
  throw EReportError(ToU16(FormatMessage(ReportText(QStringLiteral("FileWriteError")), {fileName, why})));
}

// An empty function counts as leave to go on, which is why the callers can default it.
void CheckGoing(const TKeepGoing& keepGoing) {
  if (keepGoing && !keepGoing()) throw EReportCancelled(ToU16(ReportText(QStringLiteral("Cancelled"))));
}

// Writes bytes beside the target and renames them into place.
// Unbuffered, so a short write (a full disk) shows in the count at once:
// a buffered one can be lost in the final flush without the file noticing.
void SaveBytes(const QByteArray& bytes, const QString& fileName) {
  // A QSaveFile destroyed without commit discards its temporary file, so the throws below leave
  // the target as it was.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) WriteFailed(fileName, file.errorString());
  qint64 done = 0;
  // A write may take fewer bytes than offered, so the loop goes on from done. Zero counts as
  // failure too, or a device that takes nothing would keep it here for ever.
  while (done < bytes.size()) {
    qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
    // "Unknown error" is Qt's text when no error was recorded, so a short write without a reason
    // is reported as a full disk.
    if (n <= 0)
      WriteFailed(fileName, file.errorString() == QLatin1String("Unknown error") ? QStringLiteral("the disk is full")
                                                                                 : file.errorString());
    done += n;
  }
  if (!file.commit()) WriteFailed(fileName, file.errorString());
}

QString PdfText(const QString& s) {
  // UTF-16BE with its byte-order mark, as a hexadecimal string.
  QByteArray hex = "<FEFF";
  // Or-ing in 0x10000 forces five digits and mid(1) drops the leading 1, which keeps the zeros:
  // "A" is 0x41, becomes 10041 and then 0041. Characters beyond U+FFFF go out as their two
  // surrogates.
  for (QChar c : s) hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
  hex += ">";
  return QString::fromLatin1(hex);
}

// Encodes a page in memory and then hands it to SaveBytes, so an encoder error never touches the
// disk. A model without pages writes nothing and gives an empty list.
QStringList WritePictures(const TPageModel& model, double dpi, const QString& fileName, TFileFormat format,
                          const TKeepGoing& keepGoing) {
  QStringList written;
  QFileInfo info(fileName);
  const int n = model.PageCount();
  const char* kind = format == TFileFormat::JPEG ? "jpeg" : "png";
  try {
    for (int i = 0; i < n; ++i) {
      CheckGoing(keepGoing);
      // With several pages the number goes before the last extension: "out/sales.v2.png" gives
      // "out/sales.v2_1.png".
      QString name = n == 1 ? fileName
                            : info.path() + QLatin1Char('/') + info.completeBaseName() +
                                  QStringLiteral("_%1.").arg(i + 1) + info.suffix();
      QImage img = RenderPage(model.Pages[static_cast<size_t>(i)], dpi);
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, kind);
      if (format == TFileFormat::JPEG) writer.setQuality(90);
      if (!writer.write(img)) WriteFailed(name, writer.errorString());
      SaveBytes(bytes, name);
      // Listed after the save has returned, so the list never names a page whose write failed.
      written << name;
    }
  } catch (...) {
    // All pages or none.
    for (const QString& f : written) QFile::remove(f);
    // Rethrown unchanged, so a cancel still reaches the caller as EReportCancelled.
    throw;
  }
  return written;
}

QByteArray RtfText(const QString& s) {
  QByteArray out;
  for (QChar c : s) {
    char16_t u = c.unicode();
    if (u == u'\\' || u == u'{' || u == u'}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == u'\n') {
      // The blank ends the control word and is swallowed by the reader; without it a following
      // letter would join the word.
      out += "\\line ";
    } else if (u == u'\t') {
      out += "\\tab ";
    } else if (u >= 0x20 && u < 0x7f) {
      out += static_cast<char>(u);
    } else {
      out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + "?";
    }
  }
  return out;
}

// There are 1440 twips to the inch, so 210 mm gives 11906.
int Twips(double mm) { return static_cast<int>(std::lround(mm * 1440 / 25.4)); }

}  // namespace

// A suffix that is already there stays, even another format's: "sales.txt" is not changed for PDF.
QString WithExtension(const QString& fileName, TFileFormat format) {
  if (!QFileInfo(fileName).suffix().isEmpty()) return fileName;
  return fileName + QLatin1Char('.') + FileFormatExtension(format);
}

// Appends and leaves the original bytes where they are, so the offsets in the old table stay
// valid. Readers begin at the last startxref, find the new objects first and reach the rest
// through /Prev.
QByteArray AddPdfInfo(const QByteArray& pdf, const QString& author, const QString& subject) {
  auto fail = [] { throw EReportError(u"The PDF has no cross-reference table to extend"); };
  qsizetype sx = pdf.lastIndexOf("startxref");
  if (sx < 0) fail();
  bool ok = false;
  // Nine is the length of "startxref". The number after it is the old table's offset, needed for
  // /Prev.
  qint64 prev = pdf.mid(sx + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
  if (!ok) fail();
  qsizetype tr = pdf.lastIndexOf("trailer", sx);
  if (tr < 0) fail();
  static const QRegularExpression infoRe(QStringLiteral("/Info\\s+(\\d+)\\s+(\\d+)\\s+R"));
  static const QRegularExpression rootRe(QStringLiteral("/Root\\s+(\\d+)\\s+(\\d+)\\s+R"));
  static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
  QString t = QString::fromLatin1(pdf.mid(tr, sx - tr));
  auto info = infoRe.match(t), root = rootRe.match(t), size = sizeRe.match(t);
  if (!info.hasMatch() || !root.hasMatch() || !size.hasMatch()) fail();

  // Objects to write again: header ("N G") and new body.
  std::vector<std::pair<QByteArray, QByteArray>> updates;
  // Finds the object around pos: back to the nearest " obj" and the start of its line, on to the
  // next "endobj". The header must be two parts such as "12 0", else the answer is false.
  auto objectAround = [&](qsizetype pos, QByteArray& header, qsizetype& bodyAt, qsizetype& endAt) {
    qsizetype obj = pdf.lastIndexOf(" obj", pos);
    qsizetype line = obj < 0 ? -1 : pdf.lastIndexOf('\n', obj);
    endAt = pdf.indexOf("endobj", pos);
    if (obj < 0 || line < 0 || endAt < 0) return false;
    header = pdf.mid(line + 1, obj - line - 1).trimmed();
    bodyAt = obj + 4;
    return header.split(' ').size() == 2;
  };

  // The document information gains Author and Subject.
  {
    QByteArray header = info.captured(1).toLatin1() + " " + info.captured(2).toLatin1();
    // The newline in front keeps "1 0 obj" from matching inside "11 0 obj".
    qsizetype at = pdf.indexOf("\n" + header + " obj");
    if (at < 0) fail();
    qsizetype open = pdf.indexOf("<<", at), end = pdf.indexOf("endobj", at);
    qsizetype close = end < 0 ? -1 : pdf.lastIndexOf(">>", end);
    if (open < 0 || end < 0 || close < open) fail();
    // Cut before the closing ">>" so that the new keys land inside the dictionary, which is closed
    // again below.
    QByteArray dict = pdf.mid(open, close - open);
    if (!author.isEmpty()) dict += "\n/Author " + PdfText(author).toLatin1();
    if (!subject.isEmpty()) dict += "\n/Subject " + PdfText(subject).toLatin1();
    updates.push_back({header, dict + "\n>>"});
  }

  // The writer embeds only the glyphs used and tags the descriptor's font
  // name so ("QBBAAA+Name"), but not the fonts' own names: give them the
  // tag too, as subset fonts are named.
  std::map<QByteArray, QByteArray> tagged;
  static const QRegularExpression fontNameRe(QStringLiteral("/FontName\\s*/([A-Z]{6})\\+([^\\s/<>\\[\\]()]+)"));
  // Latin-1 turns each byte into one character, so binary streams survive the conversion.
  QString all = QString::fromLatin1(pdf);
  for (auto it = fontNameRe.globalMatch(all); it.hasNext();) {
    auto m = it.next();
    tagged[m.captured(2).toLatin1()] = m.captured(1).toLatin1() + "+" + m.captured(2).toLatin1();
  }
  std::set<QByteArray> done;
  for (qsizetype pos = pdf.indexOf("/BaseFont /"); pos >= 0; pos = pdf.indexOf("/BaseFont /", pos + 1)) {
    // Eleven is the length of "/BaseFont /"; the name runs on to the next blank or delimiter.
    qsizetype nameAt = pos + 11, nameEnd = nameAt;
    while (nameEnd < pdf.size() && !QByteArray(" \r\n\t/<>[]()").contains(pdf[nameEnd])) ++nameEnd;
    auto it = tagged.find(pdf.mid(nameAt, nameEnd - nameAt));
    if (it == tagged.end()) continue;
    QByteArray header;
    qsizetype bodyAt = 0, endAt = 0;
    // An object is written once, since one table must not list the same number twice. The header
    // is remembered only after objectAround has succeeded.
    if (!objectAround(pos, header, bodyAt, endAt) || !done.insert(header).second) continue;
    QByteArray body = pdf.mid(bodyAt, endAt - bodyAt);
    body.replace(pos - bodyAt + 11, nameEnd - nameAt, it->second);
    updates.push_back({header, body.trimmed()});
  }

  QByteArray out = pdf;
  if (!out.endsWith('\n')) out += '\n';
  QByteArray xref = "xref\n";
  for (const auto& [header, body] : updates) {
    // Taken before the header is appended, because the table has to point at the object's number.
    qsizetype at = out.size();
    out += header + " obj\n" + body + "\nendobj\n";
    QList<QByteArray> parts = header.split(' ');
    char entry[32];
    // A table entry must be exactly twenty bytes, hence the blank before the newline: offset 4711,
    // generation 0 gives "0000004711 00000 n" and those two.
    std::snprintf(entry, sizeof entry, "%010lld %05d n \n", static_cast<long long>(at), parts[1].toInt());
    // A subsection of one per object, so the updates need neither sorting nor consecutive numbers.
    xref += parts[0] + " 1\n" + entry;
  }
  qsizetype xrefAt = out.size();
  out += xref;
  // /Size stays as it was, because existing objects are replaced and no new numbers are used.
  out += "trailer\n<<\n/Size " + size.captured(1).toLatin1() + "\n/Root " + root.captured(1).toLatin1() + " " +
         root.captured(2).toLatin1() + " R\n/Info " + info.captured(1).toLatin1() + " " + info.captured(2).toLatin1() +
         " R\n/Prev " + QByteArray::number(prev) + "\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
  return out;
}

// The order of the members matters: buffer works on bytes, writer on buffer and painter on writer,
// so they are built downwards and destroyed upwards.
struct TPdfPageWriter::Impl {
  explicit Impl(const TPdfSettings& settings) : pdf(settings), buffer(&bytes), writer(&buffer) {
    buffer.open(QIODevice::WriteOnly);
    writer.setResolution(1200);
    writer.setCreator(pdf.Creator);
    writer.setTitle(pdf.Title);
  }
  // A sheet wider than high is given as the landscape of its portrait,
  // which is how the writer expects custom sizes.
  static QPageLayout LayoutOf(const TReportPage& p) {
    // A sheet of 172 x 89 mm goes in as 89 x 172 turned to landscape. ExactMatch keeps Qt from
    // taking a similar standard size instead.
    bool wide = p.Width > p.Height;
    QSizeF portrait = wide ? QSizeF(p.Height, p.Width) : QSizeF(p.Width, p.Height);
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  }
  void Begin() {
    if (!painter.begin(&writer)) throw EReportError(u"The PDF writer cannot start");
  }

  TPdfSettings pdf;
  QByteArray bytes;
  QBuffer buffer;
  QPdfWriter writer;
  QPainter painter;
  int pages = 0;
};

TPdfPageWriter::TPdfPageWriter(const TPdfSettings& pdf) : impl_(std::make_unique<Impl>(pdf)) {}

// The painter is still active when a page threw or the output was cancelled before Finish; it is
// ended while the writer and buffer still exist.
TPdfPageWriter::~TPdfPageWriter() {
  if (impl_->painter.isActive()) impl_->painter.end();
}

void TPdfPageWriter::AddPage(const TReportPage& page) {
  // The layout comes first, because begin and newPage open a sheet with the layout set at that
  // moment. Begin already supplies the first sheet, so newPage there would leave a blank one.
  impl_->writer.setPageLayout(Impl::LayoutOf(page));
  if (impl_->pages++ == 0)
    impl_->Begin();
  else
    impl_->writer.newPage();
  PaintPage(impl_->painter, page, impl_->writer.resolution());
}

// Ends the drawing for good, so it is called once, after the last page. The painter must end
// before bytes is read, as the writer completes the document then.
QByteArray TPdfPageWriter::Finish() {
  if (impl_->pages == 0) impl_->Begin();
  impl_->painter.end();
  impl_->buffer.close();
  return AddPdfInfo(impl_->bytes, impl_->pdf.Author, impl_->pdf.Subject);
}

QByteArray RenderPdf(const TPageModel& model, const TPdfSettings& pdf, const TKeepGoing& keepGoing) {
  TPdfPageWriter writer(pdf);
  for (const TReportPage& page : model.Pages) {
    CheckGoing(keepGoing);
    writer.AddPage(page);
  }
  return writer.Finish();
}

void SaveReportBytes(const QByteArray& bytes, const QString& fileName) { SaveBytes(bytes, fileName); }

// Turns each text line into a paragraph, with tab stops for the horizontal positions and space
// before it for the vertical gap. The body is built first, because the font table ahead of it is
// complete only when the items have been seen.
QByteArray RenderRtf(const TPageModel& model, const TKeepGoing& keepGoing) {
  // Fonts by name; the default font comes first.
  std::vector<QString> fonts{QStringLiteral("Arial")};
  auto fontIndex = [&](const QString& name) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    fonts.push_back(name);
    return static_cast<int>(fonts.size() - 1);
  };
  QByteArray body;
  for (int p = 0; p < model.PageCount(); ++p) {
    CheckGoing(keepGoing);
    const TReportPage& page = model.Pages[static_cast<size_t>(p)];
    if (p == 0)
      body += "\\paperw" + QByteArray::number(Twips(page.Width)) + "\\paperh" + QByteArray::number(Twips(page.Height)) +
              "\\margl0\\margr0\\margt0\\margb0\n";
    else
      body += "\\page\n";
    double prevBottom = 0;
    for (const TTextLine& line : TPageModel::Lines(page)) {
      QByteArray stops;
      double bottom = line.Top;
      struct Stop {
        int twips;
        TTextAlign align;
      };
      std::vector<Stop> stopList;
      for (const TDrawItem* i : line.Items) {
        bottom = std::max(bottom, i->Rect.bottom());
        double at = i->Alignment == TTextAlign::Right    ? i->Rect.right()
                    : i->Alignment == TTextAlign::Center ? i->Rect.center().x()
                                                         : i->Rect.left();
        stopList.push_back({Twips(at), i->Alignment});
      }
      // An item at the left edge needs neither a stop nor a tab.
      const bool atEdge = !stopList.empty() && stopList.front().twips <= 0;
      int last = 0;
      for (const Stop& s : stopList) {
        // Stops must rise from left to right. As last begins at 0, an item at the left edge adds
        // none.
        if (s.twips <= last) continue;
        // The alignment word applies to the \tx that follows it; a left stop is the default and
        // has no word.
        if (s.align == TTextAlign::Right) stops += "\\tqr";
        if (s.align == TTextAlign::Center) stops += "\\tqc";
        stops += "\\tx" + QByteArray::number(s.twips);
        last = s.twips;
      }
      // \pard and \plain drop the previous line's stops and styles. A line at 20 mm below a bottom
      // of 15 mm gets \sb283; overlapping lines get 0.
      body += "\\pard\\plain\\sb" + QByteArray::number(Twips(std::max(0.0, line.Top - prevBottom))) + "\\sa0" + stops;
      bool firstItem = true;
      for (const TDrawItem* i : line.Items) {
        if (!(firstItem && atEdge)) body += "\\tab";
        firstItem = false;
        // The braces confine font and style to this text. \fs counts half points, so 10.5 becomes
        // \fs21.
        body += "{\\f" + QByteArray::number(fontIndex(i->Font.Name)) + "\\fs" +
                QByteArray::number(static_cast<int>(std::lround(i->Font.Size * 2)));
        if (i->Font.Bold) body += "\\b";
        if (i->Font.Italic) body += "\\i";
        if (i->Font.Underline) body += "\\ul";
        body += " " + RtfText(i->Text) + "}";
      }
      body += "\\par\n";
      prevBottom = bottom;
    }
  }
  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i)
    out += "{\\f" + QByteArray::number(static_cast<int>(i)) + "\\fnil " + RtfText(fonts[i]) + ";}";
  out += "}\n\\f0\\fs20\n" + body + "}\n";
  return out;
}

QStringList WriteReportFile(const TPageModel& model, const TReportSettings& settings, const QString& fileName,
                            TFileFormat format, const TKeepGoing& keepGoing) {
  switch (format) {
    case TFileFormat::PDF: SaveBytes(RenderPdf(model, settings.Pdf, keepGoing), fileName); return {fileName};
    case TFileFormat::RTF: SaveBytes(RenderRtf(model, keepGoing), fileName); return {fileName};
    case TFileFormat::XLSX: WriteXlsx(model, settings.Xls, fileName, keepGoing); return {fileName};
    case TFileFormat::JPEG:
    case TFileFormat::PNG: return WritePictures(model, settings.ImageResolution, fileName, format, keepGoing);
  }
  return {};
}

bool FileFormatFromName(const QString& name, TFileFormat& format) {
  static const std::pair<const char*, TFileFormat> names[] = {
      {"PDF", TFileFormat::PDF},   {"XLSX", TFileFormat::XLSX}, {"XLS", TFileFormat::XLSX}, {"RTF", TFileFormat::RTF},
      {"JPEG", TFileFormat::JPEG}, {"JPG", TFileFormat::JPEG},  {"PNG", TFileFormat::PNG},
  };
  // "XLS" also selects XLSX. When no name matches, format is left as the caller had it.
  for (auto [n, f] : names)
    if (name.trimmed().compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
      format = f;
      return true;
    }
  return false;
}

QString FileFormatExtension(TFileFormat format) {
  switch (format) {
    case TFileFormat::PDF: return QStringLiteral("pdf");
    case TFileFormat::XLSX: return QStringLiteral("xlsx");
    case TFileFormat::RTF: return QStringLiteral("rtf");
    case TFileFormat::JPEG: return QStringLiteral("jpg");
    case TFileFormat::PNG: return QStringLiteral("png");
  }
  return {};
}
