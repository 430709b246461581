#include "platform/report/printer_output.h"

#include <QDir>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/data/db_types.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/report/page_painter.h"
#include "platform/report/qt_catalog.h"
#include "platform/report/report.h"
#include "platform/report/report_files.h"
#include "platform/report/report_texts.h"

namespace {

[[noreturn]] void Refused(const QPrinter& printer, const QString& why, int language) {
  QString name = printer.printerName().isEmpty() ? QStringLiteral("-") : printer.printerName();
  throw EReportError(ToU16(FormatMessage(ReportText(QStringLiteral("PrinterError"), language), {name, why})));
}

}  // namespace

void SetPrinterPage(QPrinter& printer, const TReportPage& page) {
  bool wide = page.Width > page.Height;
  QSizeF portrait = wide ? QSizeF(page.Height, page.Width) : QSizeF(page.Width, page.Height);
  printer.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                                    wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

bool PrintPageModel(const TPageModel& model, const TReportSettings& settings, bool showDialog, int language,
                    QWidget* parent) {
  if (model.PageCount() == 0) return true;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(settings.DocumentName);
  printer.setDuplex(QPrinter::DuplexNone);
  // The pages carry their own margins: draw from the sheet's edge.
  printer.setFullPage(true);
  SetPrinterPage(printer, model.Pages[0]);
  int from = 1, to = model.PageCount();
  if (showDialog) {
    UseQtTranslations(language);
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, settings.AllowPrintToFile);
    dialog.setMinMax(1, model.PageCount());
    if (settings.AllowPrintToFile && !settings.TextFileName.isEmpty()) {
      // The file a print to file writes unless the user names another.
      if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
        edit->setText(QDir::toNativeSeparators(WithExtension(settings.TextFileName, TFileFormat::PDF)));
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
      from = std::max(1, dialog.fromPage());
      to = std::min(model.PageCount(), dialog.toPage() > 0 ? dialog.toPage() : model.PageCount());
    }
  }
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
    TPageModel part;
    part.DocumentName = model.DocumentName;
    part.Pages.assign(model.Pages.begin() + (from - 1), model.Pages.begin() + to);
    WriteReportFile(part, settings, printer.outputFileName(), TFileFormat::PDF);
    return true;
  }
  if (!printer.isValid()) Refused(printer, QStringLiteral("no such printer"), language);
  QPainter painter;
  if (!painter.begin(&printer)) Refused(printer, QStringLiteral("the print job cannot start"), language);
  for (int i = from; i <= to; ++i) {
    if (i > from && !printer.newPage()) {
      painter.end();
      Refused(printer, QStringLiteral("a new page cannot start"), language);
    }
    PaintPage(painter, model.Pages[static_cast<size_t>(i - 1)], printer.resolution());
  }
  if (!painter.end() || printer.printerState() == QPrinter::Error)
    Refused(printer, QStringLiteral("the print job failed"), language);
  return true;
}
