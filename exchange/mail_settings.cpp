#include "exchange/mail_settings.h"

#include "core/company/data_module.h"
#include "shell/main_form.h"
#include "core/base/settings_file.h"
#include "core/base/program_environment.h"

TProInifile* ProgramProfile() {
  if (dm != nullptr && dm->Settings().Profile != nullptr) return dm->Settings().Profile;
  return MainForm != nullptr ? &MainForm->Profile1 : nullptr;
}

namespace {

QString DataFolder() {
  QString folder;
  if (dm != nullptr) folder = dm->Settings().DataFolder;
  if (folder.isEmpty() && MainForm != nullptr) folder = MainForm->DataFolder();
  if (folder.isEmpty()) folder = UserDataFolder();
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

}  // namespace

TMailSettings ProgramMailSettings() {
  TMailSettings settings;
  if (TProInifile* profile = ProgramProfile()) {
    profile->SetSection(QStringLiteral("Mail"));
    profile->SetEntry(QStringLiteral("Command"));
    profile->SetDefaultText(settings.Command);
    settings.Command = profile->Text();
    profile->SetDefaultText(QString());
    profile->SetEntry(QStringLiteral("Outbox"));
    settings.UseOutbox = profile->State();
  }
  settings.OutboxFolder = DataFolder() + QStringLiteral("Outbox/");
  return settings;
}
