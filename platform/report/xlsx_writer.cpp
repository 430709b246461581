#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/data/db_types.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/report/report_files.h"
#include "platform/report/report_texts.h"

namespace {

// Splits a mask into its sections at the semicolons outside quotes.
QStringList Sections(const QString& mask) {
  QStringList out{QString()};
  QChar quote;
  for (QChar c : mask) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u';') {
      out << QString();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// One section: quoted texts in double quotes, "%" as a literal (report
// masks print it as it stands), everything else as it is.
QString SectionFormat(const QString& section) {
  QString out;
  QChar quote;
  for (QChar c : section) {
    if (!quote.isNull()) {
      if (c == quote) {
        out += u'"';
        quote = QChar();
      } else if (c == u'"') {
        out += QStringLiteral("\\\"");
      } else {
        out += c;
      }
    } else if (c == u'\'' || c == u'"') {
      quote = c;
      out += u'"';
    } else if (c == u'%') {
      out += QStringLiteral("\"%\"");
    } else {
      out += c;
    }
  }
  if (!quote.isNull()) out += u'"';
  return out;
}

}  // namespace

QString SpreadsheetNumberFormat(const QString& mask, bool blankWhenZero) {
  if (mask.isEmpty() && !blankWhenZero) return {};
  QStringList sections = Sections(mask.isEmpty() ? QStringLiteral("General") : mask);
  QStringList out;
  for (const QString& s : sections.mid(0, 3)) out << SectionFormat(s);
  if (blankWhenZero) {
    if (out.size() == 1) out << QLatin1Char('-') + out[0];
    while (out.size() < 3) out << QString();
    out[2].clear();
  }
  return out.join(QLatin1Char(';'));
}

void WriteXlsx(const TPageModel& model, const TXlsSettings& xls, const QString& fileName, const TKeepGoing& keepGoing) {
  auto fail = [&](const QString& why) {
    throw EReportError(ToU16(FormatMessage(ReportText(QStringLiteral("FileWriteError")), {fileName, why})));
  };
  // Columns: one per distinct left edge of the report's texts, to the
  // half millimetre, in order across the page.
  auto key = [](double mm) { return static_cast<int>(std::lround(mm * 2)); };
  std::set<int> lefts;
  std::vector<std::vector<TTextLine>> pages;
  for (const TReportPage& p : model.Pages) {
    pages.push_back(TPageModel::Lines(p));
    for (const TTextLine& l : pages.back())
      for (const TDrawItem* i : l.Items) lefts.insert(key(i->Rect.left()));
  }
  std::map<int, lxw_col_t> column;
  for (int l : lefts) column.emplace(l, static_cast<lxw_col_t>(column.size()));

  // The workbook is written under a name of its own beside the target.
  QFileInfo target(fileName);
  QTemporaryFile temp(target.absolutePath() + QLatin1Char('/') + target.fileName() + QStringLiteral(".XXXXXX"));
  if (!temp.open()) fail(temp.errorString());
  const QString tempName = temp.fileName();
  temp.close();

  QByteArray path = QFile::encodeName(tempName);
  lxw_workbook* wb = workbook_new(path.constData());
  if (!wb) fail(QStringLiteral("the workbook cannot be created"));
  struct Closer {
    lxw_workbook*& wb;
    ~Closer() {
      // An abandoned workbook is still closed to free it; its file goes.
      if (wb) workbook_close(wb);
    }
  } closer{wb};
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  QByteArray title = xls.Title.toUtf8(), subject = xls.Subject.toUtf8(), author = xls.Author.toUtf8();
  lxw_doc_properties props{};
  props.title = title.data();
  props.subject = subject.data();
  props.author = author.data();
  workbook_set_properties(wb, &props);
  if (!xls.ApplicationName.isEmpty())
    workbook_set_custom_property_string(wb, "Application", xls.ApplicationName.toUtf8().constData());

  std::map<QString, lxw_format*> formats;
  auto formatOf = [&](const TDrawItem& i) -> lxw_format* {
    QString f = SpreadsheetNumberFormat(i.Format, i.BlankWhenZero);
    if (f.isEmpty()) return nullptr;
    auto it = formats.find(f);
    if (it == formats.end()) {
      lxw_format* fmt = workbook_add_format(wb);
      format_set_num_format(fmt, f.toUtf8().constData());
      it = formats.emplace(f, fmt).first;
    }
    return it->second;
  };

  lxw_row_t row = 0;
  for (const auto& lines : pages) {
    if (keepGoing && !keepGoing()) throw EReportCancelled(ToU16(ReportText(QStringLiteral("Cancelled"))));
    for (const TTextLine& l : lines) {
      for (const TDrawItem* i : l.Items) {
        lxw_col_t col = column[key(i->Rect.left())];
        lxw_error e;
        if (i->Value.IsNumeric())
          e = worksheet_write_number(ws, row, col, i->Value.AsDouble(), formatOf(*i));
        else
          e = worksheet_write_string(ws, row, col, i->Text.toUtf8().constData(), nullptr);
        if (e != LXW_NO_ERROR) fail(QString::fromUtf8(lxw_strerror(e)));
      }
      ++row;
    }
  }
  lxw_workbook* done = wb;
  wb = nullptr;
  lxw_error e = workbook_close(done);
  if (e != LXW_NO_ERROR) {
    QFile::remove(tempName);
    fail(QString::fromUtf8(lxw_strerror(e)));
  }
  // Put in place only when complete, replacing an earlier file at once.
  if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(fileName).constData()) != 0) {
    QFile::remove(tempName);
    fail(QStringLiteral("the finished file cannot take its name"));
  }
}
