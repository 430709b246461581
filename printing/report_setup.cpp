#include <QWidget>
#include <memory>

#include "core/base/program_environment.h"
#include "core/base/app_globals.h"
#include "core/base/main_form_base.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "core/base/shared_routines.h"
#include "core/company/program_settings.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/mail/mail_hand_off.h"
#include "platform/report/report.h"
#include "platform/report/report_mail.h"
#include "printing/report_runner.h"

namespace {

QString ReportSetting(const char* Key) {
  TProInifile* Profile = ProgramProfile();
  if (Profile == nullptr) return {};
  Profile->SetSection(QStringLiteral("Report"));
  Profile->SetEntry(QString::fromLatin1(Key));
  Profile->SetDefaultText(QString());
  return Profile->Text().trimmed();
}

// The program's mail hand-off stays the reports' send function for the
// rest of the run once a report was prepared; a sender installed before
// (a test's) is left in place. The desktop's mail program opens the
// message by itself; a message written into the outbox instead is said,
// with where it lies, or the user would not know it went anywhere.
void InstallMailSender() {
  if (ReportMailSender()) return;
  static std::unique_ptr<TReportMailScope> Installed;
  Installed = std::make_unique<TReportMailScope>([](const TReportMail& Mail) {
    TMailMessage Message;
    Message.Subject = Mail.Subject;
    Message.Attachments = Mail.Attachments;
    const QString SavedAs = TMailHandOff(ProgramMailSettings()).Send(Message);
    if (!SavedAs.isEmpty()) {
      // The main window's text, whether or not the main window is there.
      TsiCustomLang Texts(MainFormTexts());
      Texts.MessageDlg(QStringLiteral("SavedToOutbox"), mtInformation, {mbOK}, {SavedAs});
    }
  });
}

}  // namespace

void Tdm::InitRpt(TReport& Report, QWidget& Dialog) {
  const QString Caption = Dialog.windowTitle();
  const QString FileCaption = SlashesToSpaces(Caption);
  TsiCustomLang Texts;
  const QString Title = Texts.GetText(QStringLiteral("Title"));
  TReportSettings& S = Report.Settings();

  // An unknown format counts as none given.
  QString Format = ReportSetting("EMailReportFormat");
  TFileFormat Known;
  if (Format.isEmpty() || !FileFormatFromName(Format, Known)) Format = QStringLiteral("JPEG");
  S.Email.Enabled = true;
  S.Email.ReportFormat = Format;
  S.Email.FileName = TempPath + FileCaption;
  S.Email.Subject = Caption;
  S.Email.ShowEmailDialog = false;
  S.Email.ShowCancelDialog = true;

  S.DocumentName = Caption;
  S.TextFileName = DocumentsFolder() + u'/' + FileCaption;
  S.AllowPrintToFile = true;

  S.Pdf.Author = UserId;
  S.Pdf.Creator = Title;
  S.Pdf.Subject = Caption;
  S.Pdf.Title = Caption;
  S.Xls.ApplicationName = Title;
  S.Xls.Author = UserId;
  S.Xls.Subject = Caption;
  S.Xls.Title = Caption;
  S.TextSearch = true;
  // "YES" in any letter case opens written files; the layout's own setting
  // stands otherwise.
  if (ReportSetting("OpenFile").toUpper() == u"YES") S.OpenFile = true;

  S.Language = LanguageCode == u"BIG5" ? langTraditional : LanguageCode == u"GB" ? langSimplified : langEnglish;
  InstallMailSender();
}
