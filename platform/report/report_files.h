#pragma once

// The report's file outputs, all drawn from the page model. Each file is
// written beside its target under a temporary name and put in place only
// when complete, so a failed or cancelled output leaves no half-written
// file under the target's name (and an earlier file of that name stays).
// Failures raise EReportError with the file's name and the reason.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/report/page_model.h"
#include "platform/report/report.h"

// Asked between pages; false stops the output (EReportCancelled), and
// nothing of it is left.
using TKeepGoing = std::function<bool()>;

// Writes the model in a format and answers the files written: one, or one
// picture per page for JPEG and PNG ("name.jpg" for a single page, else
// "name_1.jpg", "name_2.jpg", ...).
QStringList WriteReportFile(const TPageModel& model, const TReportSettings& settings, const QString& fileName,
                            TFileFormat format, const TKeepGoing& keepGoing = {});

// PDF through Qt's writer: fonts embedded as subsets, title and creator set
// by the writer, author and subject added to the document information
// afterwards.
QByteArray RenderPdf(const TPageModel& model, const TPdfSettings& pdf, const TKeepGoing& keepGoing = {});
// The same PDF drawn a page at a time, so that a page can be dropped once
// it is drawn; Finish answers the file's bytes.
class TPdfPageWriter {
 public:
  explicit TPdfPageWriter(const TPdfSettings& pdf);
  ~TPdfPageWriter();
  TPdfPageWriter(const TPdfPageWriter&) = delete;
  TPdfPageWriter& operator=(const TPdfPageWriter&) = delete;
  void AddPage(const TReportPage& page);
  QByteArray Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// Writes bytes beside the target and renames them into place.
void SaveReportBytes(const QByteArray& bytes, const QString& fileName);
// Adds Author and Subject to a PDF's document information and gives the
// subset fonts their subset tag, by an incremental update; raises
// EReportError when the PDF has no classic cross-reference table to
// extend.
QByteArray AddPdfInfo(const QByteArray& pdf, const QString& author, const QString& subject);

// Each printed line a row, each text a cell in a column by its position;
// numeric values as numbers with their display format.
void WriteXlsx(const TPageModel& model, const TXlsSettings& xls, const QString& fileName,
               const TKeepGoing& keepGoing = {});
// A mask in the spreadsheet's number-format notation. A "%" prints as
// itself, as on screen, where the spreadsheet's own "%" would multiply the
// stored percentage by 100.
QString SpreadsheetNumberFormat(const QString& mask, bool blankWhenZero);

// RTF of our own: Arial 10 by default, Unicode text, a page break per page.
QByteArray RenderRtf(const TPageModel& model, const TKeepGoing& keepGoing = {});

// The file name with the format's extension when it has none.
QString WithExtension(const QString& fileName, TFileFormat format);
