/*
 * Takes a report through layout loading, preparation by the data module and output. A dialog calls
 * LoadFormat before Output, because preparation fills settings that Output then overrides;
 * ModifyFormat does its own loading once the edit right is confirmed. The calls share the report,
 * the letter of the last loaded layout file and a flag for having opened the company table.
 * Loading, output and the designer all need a live dm; only the preference look-up and the
 * destructor test it for null.
 */
#include "printing/report_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "engine/foundation/dropped_errors.h"
#include "platform/data/fields.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/lang/message_service.h"
#include "platform/report_designer/report_designer.h"
#include "platform/ui/form_base.h"

QString LayoutLanguageLetter(const QString& languageCode) {
  if (languageCode == u"BIG5") return QStringLiteral("C");
  if (languageCode == u"GB") return QStringLiteral("S");
  return QStringLiteral("E");
}

// The match is exact and in upper case, and an unknown or empty code leaves both outputs
// untouched. "LE" gives 216 by 356 mm.
bool PaperOfCode(const QString& code, double& widthMm, double& heightMm) {
  if (code == u"A4") {
    widthMm = 210, heightMm = 297;
  } else if (code == u"LT") {
    widthMm = 216, heightMm = 279;
  } else if (code == u"LE") {
    widthMm = 216, heightMm = 356;
  } else {
    return false;
  }
  return true;
}

bool ShowPrintDialogPreference() {
  if (dm == nullptr) return false;
  TVODTable& Preferences = dm->taDefault;
  // A table opened here stays open. One that is already open is refreshed only in browse state,
  // and a null ShowPrintDialog counts as false, like an empty table.
  if (!Preferences.Active())
    Preferences.Open();
  else if (Preferences.State() == dsBrowse)
    Preferences.Refresh();
  Preferences.First();
  if (Preferences.IsEmpty()) return false;
  const TField* F = Preferences.FieldByName(QStringLiteral("ShowPrintDialog"));
  return !F->IsNull() && F->AsBoolean();
}

TReportRunner::TReportRunner(TReport& report, QWidget& dialog, double rightCode,
                             std::function<std::unique_ptr<TReportLayout>()> builtIn)
    : report_(report), dialog_(dialog), rightCode_(rightCode), builtIn_(std::move(builtIn)) {
  // The default captures this, which holds because a runner cannot be copied. exec() blocks until
  // the designer closes, so the local Designer outlives its use.
  OpenDesigner = [this](TReport& Report, std::function<std::unique_ptr<TReportLayout>()> BuiltIn) {
    TfmReportDesigner Designer(Report, TDesignerSetup{std::move(BuiltIn), {}}, &dialog_);
    Designer.exec();
  };
}

TReportRunner::~TReportRunner() {
  if (!openedCompany_ || dm == nullptr) return;
  try {
    // A table that is in an edit or insert state by now is left open rather than closed under the
    // entry.
    if (dm->taCompany.Active() && dm->taCompany.State() == dsBrowse) dm->taCompany.Close();
  } catch (...) {
    // A destructor has no one to tell; the table is closed with the
    // company at the latest.
    NoteDroppedError("TReportRunner::~TReportRunner");
  }
}

void TReportRunner::ReadCompanyRow() {
  TVODTable& Company = dm->taCompany;
  if (!Company.Active()) {
    Company.Open();
    // Set only after Open returns, so a failed open leaves nothing for the destructor to close.
    openedCompany_ = true;
  }
  if (Company.State() == dsBrowse) Company.First();
}

static QString FileNameOf(const QString& base) {
  return LayoutLanguageLetter(LanguageCode) + base + QStringLiteral(".RTM");
}

QString TReportRunner::UserLayoutFile(const QString& base) const {
  return dm->Settings().DataFolder + QStringLiteral("Reports/") + FileNameOf(base);
}

QString TReportRunner::ShippedLayoutFile(const QString& base) const {
  return dm->Settings().ProgramFolder + FileNameOf(base);
}

// A file beats everything, then the kept layout, then the built-in one. With
// KeepLoadedWhenMissing, a layout loaded under "E" survives a missing file while the language
// stays "E"; after a switch to "GB" the letter is "S" and the built-in layout returns. An empty
// loadedLetter_ matches no letter, so a first run without a file also gets the built-in layout.
void TReportRunner::LoadFormat(const TLayoutChoice& choice) {
  const QString UserFile = UserLayoutFile(choice.Base);
  const QString Shipped = ShippedLayoutFile(choice.Base);
  // The designer saves here whether or not a file is there yet.
  const QString Letter = LayoutLanguageLetter(LanguageCode);
  if (QFileInfo::exists(UserFile) || QFileInfo::exists(Shipped)) {
    report_.TemplateFileName = QFileInfo::exists(UserFile) ? UserFile : Shipped;
    report_.LoadFromFile();
    loadedLetter_ = Letter;
  } else if (choice.KeepLoadedWhenMissing && loadedLetter_ == Letter) {
    // The layout printed last stays.
  } else {
    loadedLetter_.clear();
    // A file of another language loaded earlier must not stay: without a
    // file of this language the built-in layout prints.
    report_.SetLayout(builtIn_());
    // The preferences are not opened here: if the table is closed or empty, the code is empty and
    // the built-in page size stands.
    const QString Paper = dm->taDefault.Active() && !dm->taDefault.IsEmpty()
                              ? dm->taDefault.FieldByName(QStringLiteral("PaperSize"))->AsString().trimmed()
                              : QString();
    double Width = 0, Height = 0;
    if (choice.ApplyPaperSize && PaperOfCode(Paper, Width, Height)) report_.Page().SetCustomPaper(Width, Height);
  }
  // Must follow LoadFromFile, which reads from the same property: a shipped layout is loaded from
  // the program folder, but the name left behind is in the data folder.
  report_.TemplateFileName = UserFile;
  dm->InitRpt(report_, dialog_);
}

void TReportRunner::Output(TReportSender sender, bool showPrintDialog) {
  ReadCompanyRow();
  report_.Settings().ShowPrintDialog = showPrintDialog;
  switch (sender) {
    case TReportSender::Preview:
      report_.DeviceType = dtScreen;
      report_.Print(&dialog_);
      break;
    case TReportSender::Print:
      report_.DeviceType = dtPrinter;
      report_.Print(&dialog_);
      break;
    case TReportSender::EMail:
      // InitRpt may have switched this on from the program's settings, so it is cleared here,
      // after preparation.
      report_.Settings().OpenFile = false;
      report_.SendMail();
      break;
    case TReportSender::None:
      break;
  }
}

bool TReportRunner::ModifyFormat(const TLayoutChoice& choice) {
  if (!dm->CheckEdit(rightCode_)) {
    // A dialog that is a TForm answers with its own texts; any other widget gets a temporary text
    // source.
    if (auto* Form = dynamic_cast<TForm*>(&dialog_)) {
      Form->siLangRT1.MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    } else {
      TsiCustomLang Messages;
      Messages.MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    }
    return false;
  }
  LoadFormat(choice);
  ReadCompanyRow();
  OpenDesigner(report_, builtIn_);
  return true;
}
