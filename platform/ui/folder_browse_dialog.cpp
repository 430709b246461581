#include "platform/ui/folder_browse_dialog.h"

#include <QFileDialog>

#include "platform/lang/platform_texts.h"
#include "platform/ui/form_font.h"

bool TFolderBrowseDialog::Execute(QWidget* parent) {
  QFileDialog dialog(parent, Title.isEmpty() ? PlatformText("Browse") : Title, Folder);
  dialog.setObjectName(QStringLiteral("FolderBrowseDialog"));
  dialog.setFileMode(QFileDialog::Directory);
  // The program's own dialog, so that it takes the form font and behaves
  // alike on every desktop.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  dialog.setFont(FormFont());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  Folder = dialog.selectedFiles().first();
  return true;
}
