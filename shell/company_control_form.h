#pragma once

#include <functional>

#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TCapsDBEdit;
class TDBEdit;
class TDBGrid;
class TDBMemo;
class Tdm;
class TfmLogon;

// The company-control window ("Multi Company Control"): the list of
// companies in the catalog, where the user picks, creates, edits, deletes
// and opens one, or opens a sample company. Opening connects the company
// database, asks for a log-on and hands the company to the main window.
//
// It is created once at start-up (which opens the catalog) and shown
// modally whenever the main window's activation finds Mode not "S", and
// from the company commands.
//
// Folders: a proposed company folder lies under "DATA/" of the user's data
// folder (Tdm's Settings().DataFolder), where the program writes. The
// three sample companies ship beside the program (its "DATA/Sample1" to
// "Sample3", Settings().ProgramFolder), which may not be writable and must
// stay as made: "Explore Sample Data" copies the sample of the interface
// language into the same place under the data folder the first time and
// opens that copy from then on. The browse page says how to log on to a
// sample (ADMIN, password WELK, as the sample maker made it) and, while a
// sample copy is open, that it is one.
class TfmMCOM : public TForm {
  Q_OBJECT

 public:
  explicit TfmMCOM(Tdm& Dm, QWidget* parent = nullptr);
  ~TfmMCOM() override;

  // "N": the main window shows this window at its next activation; "I":
  // showing starts a new company; "S": the activation does not show it.
  QString Mode;

  QStackedWidget* PageControl1;
  QWidget* tsBrowse;
  QLabel* LabelSample;
  QWidget* tsEdit;
  TDBGrid* wwDBGrid1;
  TCapsDBEdit* DBEditShortName;
  // A path keeps its letter case: on this system it names another folder.
  TDBEdit* DBEditDataPath;
  TDBEdit* DBEditAcPeriod;
  TDBMemo* DBMemoRemark;
  QToolButton* sbDirectory;
  QPushButton* BitBtnOpen;
  QPushButton* BitBtnNew;
  QPushButton* BitBtnExplore;
  QPushButton* BitBtnEdit;
  QPushButton* BitBtnDelete;
  QPushButton* BitBtnCancel;
  QPushButton* BitBtnSave;
  QPushButton* BitBtnExit;
  TDataSource dsMCom;

  void SetEditMode();
  void SetBrowseMode();

  void BitBtnNewClick();
  void DBEditShortNameExit();
  void sbDirectoryClick();
  void BitBtnEditClick();
  void BitBtnSaveClick();
  void BitBtnCancelClick();
  void BitBtnDeleteClick();
  void BitBtnOpenClick();
  void BitBtnExploreClick();
  void BitBtnExitClick();

  // The sample of the interface language: "Sample1" (English), "Sample2"
  // ("BIG5") or "Sample3" ("GB"); where it ships and where its copy lies
  // (both end in "/"); and whether a company folder is a sample copy.
  static QString SampleFolderName();
  QString ShippedSamplePath() const;
  QString SampleCopyPath() const;
  bool IsSampleCopy(const QString& Path) const;

  int ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

  // The folder a new company is proposed: "DATA/" and the short name
  // under the data folder, ending in "/"; the letters of what is added
  // take capitals at the even positions of the whole path. The data
  // folder itself is kept as it is on disk.
  static QString ProposedDataPath(const QString& DataFolder, const QString& ShortName);

  // How the program is ended and how a folder is asked for; tests put
  // their own here. OnBrowseFolder answers false when none was chosen.
  std::function<void()> OnTerminate;
  std::function<bool(QString& Folder)> OnBrowseFolder;

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;

 private:
  void FormCreate();
  void OpenCatalog();
  void ApplyColumns();
  bool Inserting() const;
  bool Editing() const;
  // Connects DataPath, logs on and hands the company over (steps shared by
  // Open and Explore). An open that is refused, fails or whose log-on is
  // cancelled leaves no company open, and the main window says so.
  void TakeOver(bool HideFirst);
  void LetGo();
  void ShowSampleHint();
  // The grid when the list has rows, else "Explore Sample Data".
  void FocusFirstControl();
  QString Text(const char* Field);

  Tdm& FDm;
  bool FExiting = false;
};

// The company-control window while the program runs.
extern TfmMCOM* fmMCOM;

// Registers the main window's company and user commands: "&Create a
// Company  Data", "&Open a Company Data" and "L&ogin as Other User".
void RegisterCompanyCommands();
