#pragma once

#include <QString>

#include "platform/ui/form_base.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
struct TZipEvents;

// "Backup Data": writes the whole company into the protected archive
// "krv4bak.zip" in a folder the user picks, with the engine stopped while
// the files are read (company_files.h). One archive, no spanning over
// removable disks: the folder's free space is checked against the files
// before anything is written. An archive of that name is replaced whole,
// never updated, so it holds this company's files alone.
class TfmBackup : public TForm {
  Q_OBJECT

 public:
  explicit TfmBackup(QWidget* parent = nullptr);
  ~TfmBackup() override;

  QLabel* Label1;            // "Backup To:"
  QLineEdit* DirectoryEdit;  // the folder, typed or chosen with the button
  QToolButton* sbDirectory;  // picks it
  QGroupBox* gbStatus;
  QLabel* LabelStatus;
  QProgressBar* ProgressBar1;  // the current file
  QProgressBar* ProgressBar2;  // the whole archive
  QPushButton* BitBtnOk;
  QPushButton* BitBtnExit;

  // The folder the archive goes to, as the box holds it; a folder that is
  // not there is refused ("NoFolder") before anything is written.
  QString Folder() const;
  void SetFolder(const QString& Folder);

  void BitBtnOkClick();
  void sbDirectoryClick();
  void EnableBtn();
  void DisableBtn();

 protected:
  void FormShow() override;

 private:
  TZipEvents ZipEvents();
};

// A bar set to a value and painted at once: the work runs on the
// user-interface thread and lets no event through.
void PaintProgress(QProgressBar* Bar, int Percent);
// A label given a text and painted at once.
void PaintStatus(QLabel* Label, const QString& Text);
