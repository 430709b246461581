/*
 * Builds the backup window and runs one backup on the user-interface thread. A click on BitBtnOk
 * takes the folder from Folder(), refuses one that is not there, disables the buttons and hands
 * RunWithCompanyOffline the work and EnableBtn. The work asks for confirmation, collects the
 * company's files and passes them to WriteZipArchive, whose events come back through ZipEvents()
 * to move the label and the bars. The folder is kept in DirectoryEdit alone, so typing and the
 * browse button lead to the same target.
 */
#include "exchange/backup/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/program_environment.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "exchange/backup/company_files.h"
#include "exchange/exchange_texts.h"
#include "platform/ui/folder_browse_dialog.h"
#include "platform/zip/zip_archive.h"

// An unchanged percent returns before painting: events of 41, 41 and 42 on a bar at 40 paint it
// twice, not three times.
void PaintProgress(QProgressBar* Bar, int Percent) {
  if (Bar->value() == Percent) return;
  Bar->setValue(Percent);
  Bar->repaint();
}

void PaintStatus(QLabel* Label, const QString& Text) {
  Label->setText(Text);
  Label->repaint();
}

TfmBackup::TfmBackup(QWidget* parent) : TForm(parent, ExchangeTextTable("backup"), QStringLiteral("fmBackup")) {
  setMinimumWidth(460);
  auto* Outer = new QVBoxLayout(this);
  auto* Target = new QHBoxLayout;
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  DirectoryEdit = new QLineEdit(this);
  DirectoryEdit->setObjectName(QStringLiteral("DirectoryEdit"));
  sbDirectory = new QToolButton(this);
  sbDirectory->setObjectName(QStringLiteral("sbDirectory"));
  sbDirectory->setText(QStringLiteral("..."));
  Target->addWidget(Label1);
  Target->addWidget(DirectoryEdit, 1);
  Target->addWidget(sbDirectory);
  Outer->addLayout(Target);

  gbStatus = new QGroupBox(this);
  gbStatus->setObjectName(QStringLiteral("gbStatus"));
  auto* Status = new QVBoxLayout(gbStatus);
  LabelStatus = new QLabel(gbStatus);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  ProgressBar1 = new QProgressBar(gbStatus);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar2 = new QProgressBar(gbStatus);
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  // The ranges match the percents that ZipEvents() passes on unscaled. A new bar's value is -1, so
  // it is set to 0 here.
  for (QProgressBar* Bar : {ProgressBar1, ProgressBar2}) {
    Bar->setRange(0, 100);
    Bar->setValue(0);
  }
  Status->addWidget(LabelStatus);
  Status->addWidget(ProgressBar1);
  Status->addWidget(ProgressBar2);
  Outer->addWidget(gbStatus);

  auto* Buttons = new QHBoxLayout;
  BitBtnOk = new QPushButton(this);
  BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
  BitBtnOk->setDefault(true);
  BitBtnExit = new QPushButton(this);
  BitBtnExit->setObjectName(QStringLiteral("BitBtnExit"));
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtnOk);
  Buttons->addWidget(BitBtnExit);
  Outer->addLayout(Buttons);
  SetCancelButton(BitBtnExit);

  SetFolder(DocumentsFolder());
  Connect(BitBtnOk, &QPushButton::clicked, [this] { BitBtnOkClick(); });
  Connect(BitBtnExit, &QPushButton::clicked, [this] { close(); });
  Connect(sbDirectory, &QToolButton::clicked, [this] { sbDirectoryClick(); });
  TranslateControls();
}

TfmBackup::~TfmBackup() = default;

// What the box holds, typed or chosen with the button: the archive goes
// there either way.
QString TfmBackup::Folder() const {
  // A box of blanks gives an empty string, which BitBtnOkClick refuses; " /a/bak/ " gives
  // "/a/bak".
  const QString Typed = DirectoryEdit->text().trimmed();
  return Typed.isEmpty() ? QString() : QDir::cleanPath(Typed);
}

void TfmBackup::SetFolder(const QString& Folder) { DirectoryEdit->setText(QDir::cleanPath(Folder)); }

void TfmBackup::FormShow() {
  LabelStatus->clear();
  EnableBtn();
}

void TfmBackup::EnableBtn() {
  BitBtnOk->setEnabled(true);
  BitBtnExit->setEnabled(true);
}

// Only the two push buttons go off. The folder box stays open to edits, but BitBtnOkClick has
// already copied its text into Target.
void TfmBackup::DisableBtn() {
  BitBtnOk->setEnabled(false);
  BitBtnExit->setEnabled(false);
}

void TfmBackup::sbDirectoryClick() {
  TFolderBrowseDialog Dialog;
  Dialog.Folder = Folder();
  if (Dialog.Execute(this)) SetFolder(Dialog.Folder);
}

// The callbacks hold this, so the window must outlive the archive call they are given to.
TZipEvents TfmBackup::ZipEvents() {
  TZipEvents Events;
  Events.OnStartFile = [this](const std::string& Name) {
    PaintStatus(LabelStatus, siLangRT1.Format(QStringLiteral("Backing"), {QString::fromStdString(Name)}));
  };
  Events.OnFilePercent = [this](int Percent) { PaintProgress(ProgressBar1, Percent); };
  Events.OnTotalPercent = [this](int Percent) { PaintProgress(ProgressBar2, Percent); };
  return Events;
}

void TfmBackup::BitBtnOkClick() {
  // Read once, so the check, the question, the archive path and the messages all name the same
  // folder.
  const QString Target = Folder();
  // A typed folder that is not there is said before the company goes
  // offline; nothing is written.
  if (Target.isEmpty() || !QFileInfo(Target).isDir()) {
    siLangRT1.MessageDlg(QStringLiteral("NoFolder"), mtWarning, {mbOK}, {Target});
    DirectoryEdit->setFocus();
    return;
  }
  DisableBtn();
  try {
    RunWithCompanyOffline(
        *dm,
        [&] {
          // This return leaves only the lambda: control goes back to RunWithCompanyOffline, and no
          // archive has been started.
          if (siLangRT1.MessageDlg(QStringLiteral("InsertFirstDisk"), mtInformation, {mbOK, mbCancel}, {Target}) !=
              mrOk)
            return;
          PaintStatus(LabelStatus, QString());
          std::vector<std::string> Files;
          for (const QString& File : CompanyBackupFiles(DataPath))
            Files.push_back(QFile::encodeName(File).toStdString());
          TZipWriteOptions Options;
          Options.Password = BackupPassword(*dm);
          WriteZipArchive(QFile::encodeName(BackupArchivePath(Target)).toStdString(), Files, Options, ZipEvents());
          siLangRT1.MessageDlg(QStringLiteral("BackupCompleted"), mtInformation, {mbOK});
          PaintStatus(LabelStatus, siLangRT1.GetText(QStringLiteral("BackupCompleted")));
          // Reached once the message box is closed, so the bars keep their last values while it is
          // up.
          PaintProgress(ProgressBar1, 0);
          PaintProgress(ProgressBar2, 0);
          PaintStatus(LabelStatus, QString());
        },
        [this] { EnableBtn(); });
  } catch (const EZipError& E) {
    // The exception skipped the resets at the end of the work, so they are done here, before the
    // choice between rethrowing and a message.
    PaintProgress(ProgressBar1, 0);
    PaintProgress(ProgressBar2, 0);
    PaintStatus(LabelStatus, QString());
    // Only a full disk is answered in this window; the bare throw passes other kinds on to the
    // caller as the same exception.
    if (E.Kind() != TZipFailure::NoSpace) throw;
    siLangRT1.MessageDlg(QStringLiteral("NoSpace"), mtError, {mbOK}, {Target});
  }
}
