/*
 * Drives the restore of a company folder from a backup archive, from the choice of the file to the
 * outcome shown. BitBtnOkClick turns the buttons off and hands the work to RunWithCompanyOffline:
 * it takes the archive from the edit or through ChooseArchive, asks for a yes and calls
 * RestoreCompanyFolder, whose events move the label and the two bars. Refusals come back as
 * exceptions, which ShowFailure turns into messages. Restored and BackupPath outlive the click,
 * and a finished restore closes the window.
 */
#include "exchange/backup/restore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "exchange/backup/backup.h"
#include "exchange/backup/company_files.h"
#include "exchange/exchange_texts.h"
#include "platform/rtl/text.h"
#include "platform/ui/form_font.h"
#include "platform/zip/zip_archive.h"

// The controls are children of the window or of gbStatus, so Qt deletes them with it and the
// member pointers need no cleanup.
TfmRestore::TfmRestore(QWidget* parent) : TForm(parent, ExchangeTextTable("restore"), QStringLiteral("fmRestore")) {
  setMinimumWidth(460);
  auto* Outer = new QVBoxLayout(this);
  auto* Source = new QHBoxLayout;
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QPalette Red = Label1->palette();
  Red.setColor(QPalette::WindowText, Qt::red);
  Label1->setPalette(Red);
  EditFileName = new QLineEdit(this);
  EditFileName->setObjectName(QStringLiteral("EditFileName"));
  EditFileName->setReadOnly(true);
  sbDirectory = new QToolButton(this);
  sbDirectory->setObjectName(QStringLiteral("sbDirectory"));
  sbDirectory->setText(QStringLiteral("..."));
  Source->addWidget(Label1);
  Source->addWidget(EditFileName, 1);
  Source->addWidget(sbDirectory);
  Outer->addLayout(Source);

  gbStatus = new QGroupBox(this);
  gbStatus->setObjectName(QStringLiteral("gbStatus"));
  auto* Status = new QVBoxLayout(gbStatus);
  LabelStatus = new QLabel(gbStatus);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  ProgressBar1 = new QProgressBar(gbStatus);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar2 = new QProgressBar(gbStatus);
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  // The archive events report percentages, so a 40 from OnFilePercent goes to ProgressBar1
  // unscaled.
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

  Connect(BitBtnOk, &QPushButton::clicked, [this] { BitBtnOkClick(); });
  Connect(BitBtnExit, &QPushButton::clicked, [this] { close(); });
  Connect(sbDirectory, &QToolButton::clicked, [this] { sbDirectoryClick(); });
  TranslateControls();
}

TfmRestore::~TfmRestore() = default;

// A path already in EditFileName stays, and BitBtnOkClick then uses it without opening the dialog.
void TfmRestore::FormShow() {
  LabelStatus->clear();
  EnableBtn();
}

void TfmRestore::EnableBtn() {
  BitBtnOk->setEnabled(true);
  BitBtnExit->setEnabled(true);
  sbDirectory->setEnabled(true);
}

// A disabled button sends no clicked signal, so these controls can start neither a second restore
// nor another choice of archive until EnableBtn runs.
void TfmRestore::DisableBtn() {
  BitBtnOk->setEnabled(false);
  BitBtnExit->setEnabled(false);
  sbDirectory->setEnabled(false);
}

void TfmRestore::sbDirectoryClick() { ChooseArchive(); }

// Cancelling or an empty selection gives false and leaves the edit and BackupPath as they were.
bool TfmRestore::ChooseArchive() {
  QFileDialog Dialog(this, siLangRT1.GetText(QStringLiteral("OpenBackupFile")));
  Dialog.setObjectName(QStringLiteral("OpenDialog1"));
  Dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setNameFilter(siLangRT1.GetText(QStringLiteral("BackupFiles")) + QStringLiteral(" (") +
                       QString::fromLatin1(kBackupArchiveName) + QLatin1Char(')'));
  Dialog.setDefaultSuffix(QStringLiteral("zip"));
  Dialog.setFont(FormFont());
  // An empty BackupPath leaves the start folder to the dialog; after a choice, the next dialog
  // opens in that archive's folder.
  if (!BackupPath.isEmpty()) Dialog.setDirectory(BackupPath);
  Dialog.selectFile(QString::fromLatin1(kBackupArchiveName));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
  const QFileInfo Chosen(Dialog.selectedFiles().first());
  EditFileName->setText(Chosen.absoluteFilePath());
  // absolutePath drops the file name: for /media/disk/a.zip the edit holds the whole path and
  // BackupPath holds /media/disk.
  BackupPath = Chosen.absolutePath();
  return true;
}

void TfmRestore::BitBtnOkClick() {
  DisableBtn();
  // Cleared first, so that an attempt that is cancelled or refused leaves false for the code that
  // reads it after exec.
  Restored = false;
  // The company folder is the company session's configuration folder.
  const QString Company = dm->VODSessionKRV.LocalSettings().ConfigPath;
  bool Done = false;
  try {
    RunWithCompanyOffline(
        *dm,
        [&] {
          // A return in here leaves only the lambda: Done stays false, and the window remains open
          // for another try.
          if (EditFileName->text().isEmpty() && !ChooseArchive()) return;
          const QString Archive = EditFileName->text();
          if (!QFileInfo::exists(Archive)) {
            siLangRT1.MessageDlg(QStringLiteral("NoZipFile"), mtWarning, {mbOK}, {QStringLiteral("KRV4BAK.ZIP")});
            return;
          }
          // The last point at which the user can back out with the company folder untouched; an
          // answer other than mrYes counts as a cancel.
          if (siLangRT1.MessageDlg(QStringLiteral("InsertRestoreDisk"), mtInformation, {mbYes, mbCancel}, {Archive}) !=
              mrYes)
            return;
          PaintStatus(LabelStatus, QString());
          PaintProgress(ProgressBar1, 0);
          PaintProgress(ProgressBar2, 0);
          // The session is closed before RestoreCompanyFolder replaces the files it works on.
          dm->VODSessionKRV.Close();
          TZipEvents Events;
          Events.OnStartFile = [this](const std::string& Name) {
            PaintStatus(LabelStatus, siLangRT1.Format(QStringLiteral("Restoring"), {QString::fromStdString(Name)}));
          };
          Events.OnFilePercent = [this](int Percent) { PaintProgress(ProgressBar1, Percent); };
          Events.OnTotalPercent = [this](int Percent) { PaintProgress(ProgressBar2, Percent); };
          // A refusal is thrown from here, which skips the completion message and both flags
          // below.
          RestoreCompanyFolder(Archive, Company, BackupPassword(*dm), Events);
          siLangRT1.MessageDlg(QStringLiteral("RestoreCompleted"), mtInformation, {mbOK});
          PaintStatus(LabelStatus, siLangRT1.GetText(QStringLiteral("RestoreCompleted")));
          PaintProgress(ProgressBar1, 0);
          PaintProgress(ProgressBar2, 0);
          PaintStatus(LabelStatus, QString());
          Restored = true;
          Done = true;
        },
        [this] { EnableBtn(); });
  } catch (const EZipError&) {
    // Must be called inside the handler, because ShowFailure rethrows the exception being handled
    // to find its type.
    ShowFailure();
  } catch (const ENotCompanyBackup&) {
    ShowFailure();
  }
  // Waits until RunWithCompanyOffline has returned, so the window does not close in the middle of
  // the offline work.
  if (Done) accept();
}

// Tells a refused archive in the window's words; the company folder is
// as it was.
void TfmRestore::ShowFailure() {
  // A failure can come halfway, with a bar at 40, say, so the progress is wiped before the message
  // appears.
  PaintProgress(ProgressBar1, 0);
  PaintProgress(ProgressBar2, 0);
  PaintStatus(LabelStatus, QString());
  try {
    // With no exception being handled, this bare throw would end the program.
    throw;
  } catch (const ENotCompanyBackup&) {
    siLangRT1.MessageDlg(QStringLiteral("NotBackup"), mtError, {mbOK}, {EditFileName->text()});
  } catch (const EZipError& E) {
    // Detail fills the messages for damaged and too large archives, Entry the one that names an
    // unsafe entry.
    const QString Detail = QString::fromStdU16String(E.Message());
    const QString Entry = QString::fromStdString(E.File());
    switch (E.Kind()) {
      case TZipFailure::NotFound:
        siLangRT1.MessageDlg(QStringLiteral("NoZipFile"), mtWarning, {mbOK}, {QStringLiteral("KRV4BAK.ZIP")});
        break;
      case TZipFailure::WrongPassword: siLangRT1.MessageDlg(QStringLiteral("BadPassword"), mtError, {mbOK}); break;
      case TZipFailure::BadCrc: siLangRT1.MessageDlg(QStringLiteral("DosError"), mtInformation, {mbOK}); break;
      case TZipFailure::Damaged: siLangRT1.MessageDlg(QStringLiteral("BadArchive"), mtError, {mbOK}, {Detail}); break;
      case TZipFailure::UnsafeEntry:
        siLangRT1.MessageDlg(QStringLiteral("UnsafeEntry"), mtError, {mbOK}, {Entry});
        break;
      case TZipFailure::TooLarge: siLangRT1.MessageDlg(QStringLiteral("TooLarge"), mtError, {mbOK}, {Detail}); break;
      case TZipFailure::NoSpace: siLangRT1.MessageDlg(QStringLiteral("NoSpace"), mtError, {mbOK}); break;
      case TZipFailure::Cancelled: break;
      // Passes the same exception on to the caller of BitBtnOkClick: its handlers are already
      // running and do not catch it again.
      case TZipFailure::Io: throw;
    }
  }
}
