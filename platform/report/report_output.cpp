// The report's outputs: screen (the preview window), printer, files and
// e-mail.

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "platform/data/db_types.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/report/generator.h"
#include "platform/report/preview_window.h"
#include "platform/report/printer_output.h"
#include "platform/report/report.h"
#include "platform/report/report_files.h"
#include "platform/report/report_mail.h"
#include "platform/report/report_texts.h"

namespace {

bool OpensAfterWriting(TFileFormat f) {
  return f == TFileFormat::PDF || f == TFileFormat::RTF || f == TFileFormat::XLSX;
}

}  // namespace

void TReport::Print(QWidget* parent) {
  if (DeviceType == dtScreen) {
    TfmReportPreview preview(*this, parent);
    preview.exec();
    return;
  }
  std::unique_ptr<TPageModel> model = Generate();
  PrintPageModel(*model, Settings(), Settings().ShowPrintDialog, Language(), parent);
}

void TReport::PrintToFile(const QString& fileName, TFileFormat format) {
  const QString target = WithExtension(fileName, format);
  QStringList files;
  if (format == TFileFormat::PDF && Settings().TwoPass) {
    // The page count is known from the first pass: each page of the final
    // pass is drawn into the file as it ends and dropped, so a long report
    // needs the memory of one page rather than of all of them.
    try {
      TPdfPageWriter pdf(Settings().Pdf);
      Generate(
          [&](const TPageModel& model, int index) {
            if (index >= 0) pdf.AddPage(model.Pages[static_cast<size_t>(index)]);
            return true;
          },
          true);
      SaveReportBytes(pdf.Finish(), target);
      files << target;
    } catch (const EReportPagesChanged&) {
      // The final pass paged otherwise than the first: keep the pages.
    }
  }
  if (files.isEmpty()) {
    std::unique_ptr<TPageModel> model = Generate();
    files = WriteReportFile(*model, Settings(), target, format);
  }
  if (Settings().OpenFile && OpensAfterWriting(format))
    for (const QString& f : files) QDesktopServices::openUrl(QUrl::fromLocalFile(f));
}

void TReport::SendMail() {
  const TEmailSettings& mail = Settings().Email;
  TFileFormat format;
  if (!FileFormatFromName(mail.ReportFormat, format))
    throw EReportError(
        ToU16(FormatMessage(ReportText(QStringLiteral("UnknownFormat"), Language()), {mail.ReportFormat})));
  if (!ReportMailSender()) throw EReportError(ToU16(ReportText(QStringLiteral("NoMailSender"), Language())));
  QString fileName = WithExtension(mail.FileName.isEmpty() ? Settings().DocumentName : mail.FileName, format);

  // The cancel dialog is the only window the user can reach while the
  // report renders; its button stops the render between two pages.
  std::unique_ptr<TfmReportCancel> cancel;
  if (mail.ShowCancelDialog) {
    cancel = std::make_unique<TfmReportCancel>(Language());
    cancel->show();
  }
  auto going = [&]() {
    if (!cancel) return true;
    QCoreApplication::processEvents();
    return !cancel->Cancelled();
  };
  std::unique_ptr<TPageModel> model = Generate([&](const TPageModel&, int page) {
    if (cancel && page >= 0)
      cancel->SetStatus(
          FormatMessage(ReportText(QStringLiteral("Generating"), Language()), {QString::number(page + 2)}));
    return going();
  });
  QStringList files = WriteReportFile(*model, Settings(), fileName, format, going);
  if (!going()) {
    // Cancelled after the last page was written: nothing is sent, and
    // nothing of the render is left.
    for (const QString& f : files) QFile::remove(f);
    throw EReportCancelled(ToU16(ReportText(QStringLiteral("Cancelled"), Language())));
  }
  cancel.reset();
  ReportMailSender()(TReportMail{mail.Subject, files});
}
