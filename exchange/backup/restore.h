#pragma once

#include <QString>

#include "platform/ui/form_base.h"

class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// "Restore Data": brings the company back from a backup archive, whole or
// not at all (company_files.h), with the engine stopped; Restored tells
// the main window to check the data version and ask for a log-on again.
// An archive that fails any check (not a company's backup, an entry that
// would leave the folder, a wrong password, a damaged entry) is refused
// with its message and the company stays as it was.
class TfmRestore : public TForm {
  Q_OBJECT

 public:
  explicit TfmRestore(QWidget* parent = nullptr);
  ~TfmRestore() override;

  // Set once an archive has been restored.
  bool Restored = false;
  // The folder of the archive chosen through the file dialog.
  QString BackupPath;

  QLabel* Label1;           // "Restore from:"
  QLineEdit* EditFileName;  // the archive, read-only
  QToolButton* sbDirectory;
  QGroupBox* gbStatus;
  QLabel* LabelStatus;
  QProgressBar* ProgressBar1;
  QProgressBar* ProgressBar2;
  QPushButton* BitBtnOk;
  QPushButton* BitBtnExit;

  void BitBtnOkClick();
  void sbDirectoryClick();
  void EnableBtn();
  void DisableBtn();

 protected:
  void FormShow() override;

 private:
  // Runs the open dialog; true with the edit and BackupPath set.
  bool ChooseArchive();
  void ShowFailure();
};
