#pragma once

// What every print dialog does to run its report once the data are ready:
// choose and load the layout file of the interface language, prepare the
// report (Tdm.InitRpt), send it to the screen, the printer or by e-mail,
// and open the designer behind the edit right. The report dialogs add
// their ranges on top (report_dialog.h); the document print dialogs use
// this alone.
//
// Layout files: the program folder may be read-only (it may be the build
// tree), so a layout is looked for first in "Reports/" of the user's data
// folder, where the designer saves, and then in the program folder, where
// shipped layouts lie; without either the built-in layout is used.
//
// The letterhead: every layout may print the company row (its name and
// currency) through the main data module's company table, which only some
// windows keep open. The runner opens that table itself before a report
// runs or the designer shows it, whatever windows ran before, and closes
// it again when the dialog goes if it was the one that opened it.

#include <QString>
#include <functional>
#include <memory>

#include "platform/report/report.h"

class QWidget;

// Who asked for the run: it decides the output.
enum class TReportSender { None, Preview, Print, EMail };

// A layout of a dialog: its base name and whether a missing file takes the
// preferences' paper size.
struct TLayoutChoice {
  QString Base;
  bool ApplyPaperSize = true;
  // A missing file keeps the layout a file of the same language put in
  // earlier (the document dialogs' rule), instead of the built-in one.
  bool KeepLoadedWhenMissing = false;
};

// "C" for Traditional Chinese ("BIG5"), "S" for Simplified ("GB"), else "E".
QString LayoutLanguageLetter(const QString& languageCode);
// The page size of a preferences' paper code ("A4", "LT", "LE"); false for
// any other code.
bool PaperOfCode(const QString& code, double& widthMm, double& heightMm);

// The preferences' "Show Print Dialog" (Default.ShowPrintDialog) as it is
// stored now: whether Print shows the printer dialog first. False when the
// company has no preferences.
bool ShowPrintDialogPreference();

class TReportRunner {
 public:
  // rightCode: the edit right checked before the designer opens. builtIn
  // makes the dialog's own layout afresh.
  TReportRunner(TReport& report, QWidget& dialog, double rightCode,
                std::function<std::unique_ptr<TReportLayout>()> builtIn);
  ~TReportRunner();
  TReportRunner(const TReportRunner&) = delete;
  TReportRunner& operator=(const TReportRunner&) = delete;

  TReport& Report() { return report_; }

  // The file names of a layout in the current language: where the designer
  // saves (the data folder's) and where shipped layouts lie.
  QString UserLayoutFile(const QString& base) const;
  QString ShippedLayoutFile(const QString& base) const;

  // Loads the layout file of the current language (or puts the built-in
  // layout back when there is none), sets the paper of the built-in layout
  // from the preferences where the choice asks for it, then Tdm.InitRpt.
  void LoadFormat(const TLayoutChoice& choice);

  // Sends the report as the sender asks; showPrintDialog applies to the
  // printer. E-mail switches the opening of written files off first.
  void Output(TReportSender sender, bool showPrintDialog);

  // F8: "NoRight" without the edit right; otherwise the layout is loaded
  // and the designer opens on it. Answers whether it opened.
  bool ModifyFormat(const TLayoutChoice& choice);

  // Where the designer's window would open; tests replace it to look at the
  // report the designer gets.
  std::function<void(TReport& report, std::function<std::unique_ptr<TReportLayout>()> builtIn)> OpenDesigner;

 private:
  // Opens the company table when it is closed and puts it on its row.
  void ReadCompanyRow();

  TReport& report_;
  QWidget& dialog_;
  double rightCode_;
  std::function<std::unique_ptr<TReportLayout>()> builtIn_;
  // The language letter of the file the report's layout came from; empty
  // while it holds the built-in layout.
  QString loadedLetter_;
  bool openedCompany_ = false;
};
