/*
 * Finds the settings file and data folder in use and reads the mail settings through them, so
 * callers get an answer with or without a data module or main window.
 */
#include "core/company/program_settings.h"

#include "core/base/main_form_base.h"
#include "core/base/program_environment.h"
#include "core/base/settings_file.h"
#include "core/company/data_module.h"

TProInifile* ProgramProfile() {
  if (dm != nullptr && dm->Settings().Profile != nullptr) return dm->Settings().Profile;
  return MainForm != nullptr ? &MainForm->Profile1 : nullptr;
}

QString ProgramDataFolder() {
  QString folder;
  if (dm != nullptr) folder = dm->Settings().DataFolder;
  if (folder.isEmpty() && MainForm != nullptr) folder = MainForm->DataFolder();
  if (folder.isEmpty()) folder = UserDataFolder();
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

TMailSettings ProgramMailSettings() {
  TSettingsReader read;
  if (TProInifile* profile = ProgramProfile()) {
    read = [profile](const QString& section, const QString& key, const QString& defaultText) {
      profile->SetSection(section);
      profile->SetEntry(key);
      profile->SetDefaultText(defaultText);
      QString text = profile->Text();
      // The default stays on the shared profile object until it is cleared, and would otherwise
      // answer for the next missing entry read from it.
      profile->SetDefaultText(QString());
      return text;
    };
  }
  return MailSettingsFrom(read, ProgramDataFolder());
}
