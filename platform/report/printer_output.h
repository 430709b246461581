#pragma once

// Printing the page model on the system's printers through Qt's printer
// support: the report's paper, the default queue and tray, no duplex. The
// print dialog offers printing to a file in PDF under the report's
// print-to-file name; such a file is written by the report's own PDF
// output (document information, written beside and renamed).

#include "platform/report/page_model.h"
#include "platform/report/report_layout.h"

class QPrinter;
class QWidget;

// Prints the pages; with showDialog the print dialog comes first (in the
// given language) and cancelling it prints nothing (false). A printer that
// refuses the job raises EReportError with its reason.
bool PrintPageModel(const TPageModel& model, const TReportSettings& settings, bool showDialog, int language,
                    QWidget* parent = nullptr);
// The paper of a page for a printer (or the PDF writer).
void SetPrinterPage(QPrinter& printer, const TReportPage& page);
