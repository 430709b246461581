#pragma once

#include <vector>

#include <QString>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/form_base.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class TDBDateEdit;
class TVODFileManager;

// How a step's second table is filled.
enum class TExportLines {
  Own,           // the lines of the step's header, nobody else's
  SharedFirst,   // a table two steps share; this one fills it first
  SharedSecond,  // the same table, appended to by the later step
};

// A table of the export and the rows it takes.
struct TExportTableSpec {
  const char* CaptionKey = nullptr;  // text table key of the list lines
  const char16_t* Table = nullptr;   // the name the step gives the table
  const char16_t* Select = nullptr;  // the company rows it takes
  const char16_t* Delete = nullptr;  // empties it on an overwrite
};

struct TExportLinesSpec {
  TExportTableSpec Spec;
  TExportLines Kind = TExportLines::Own;
  // Only SharedSecond: the whole shared table, read to see whether it is
  // left empty after both steps.
  const char16_t* WholeTable = nullptr;
};

// One of the export's steps: a master table, or a document with its lines.
struct TExportStep {
  int Number = 0;
  TExportTableSpec Header;
  std::vector<TExportLinesSpec> Lines;
  // The label shows this instead of the caption ("invunpay").
  const char* FixedLabel = nullptr;
  // The label names the lines while they are read.
  bool LabelShowsLines = false;
  // Company rows are taken whatever the dates and do not count as data.
  bool IsCompany = false;
  // The table is made in the company table's own layout, and only when
  // the company has the table at all.
  bool CompanyLayout = false;
};

// The export's steps in the order they run; the first 15 are the master
// files.
const std::vector<TExportStep>& ExportSteps();

// Gives To the engine settings of the company session From (log-in,
// encryption password, signature, file names and extensions), as every
// reader of an export folder must: the folder is written with them.
void CopyEngineSettings(const TVODSession& From, TVODSession& To);

// The export session: the company session's engine settings, on a file
// layer tests may replace.
class TExportSession : public TVODSession {
 public:
  using TVODSession::TVODSession;
  // Null: the operating system's files.
  TVODFileManager* DatabaseFiles = nullptr;

 protected:
  TVODLocalSessionManager* CreateLocalSessionManager(TVODEngineManager* Engine) override;
};

// "Export Data from System", the menu's "Export Data to Other
// Company/Location": copies the company rows added or changed in a date range
// into an engine database of its own in a folder the user names, which
// another company reads back with the merge import; on request packs the
// folder into "upload.zip" and opens a message to head office with the
// archive attached. The company is only read, except for the preferences'
// export date.
class TfmExport : public TForm {
  Q_OBJECT

 public:
  explicit TfmExport(QWidget* parent = nullptr);
  ~TfmExport() override;

  QListWidget* ListBox1;
  QLabel* Label1;  // "Date Range:"
  TDBDateEdit* wwDBDTFromDate;
  QLabel* Label2;  // "To"
  TDBDateEdit* wwDBDTToDate;
  QLabel* Label3;  // "&Default Directory:"
  QLineEdit* edDirectory;
  QToolButton* sbDirectory;
  QLabel* Label4;  // "Host E-Mail:"
  QLineEdit* edEMail;
  QCheckBox* cbMasterOnly;
  QLabel* Label5;  // "Processing:"
  QLabel* lbTable;
  QProgressBar* ProgressBar1;  // steps
  QProgressBar* ProgressBar2;  // rows of the current table
  QPushButton* BitBtnStart;
  QPushButton* BitBtnEMail;
  QPushButton* BitBtnClose;

  QString ExportPath;
  TDateTime FromDate;
  TDateTime ToDate;
  bool DefaultPath = false;
  bool HaveData = false;
  bool CheckTable = false;

  TExportSession VODSessionExport;
  TVODDatabase dbExport;
  TVODDatabase dbExportConfig;  // "Configuration" of the export session
  TVODQuery quMaster;           // reads the company
  TVODTable taMaster;           // writes the export
  TVODQuery quMetadata;
  TVODQuery quSearch;

  void ExportData(QPushButton* Sender);
  bool OpenExportDatabase(bool NewFolder);
  bool TableExists(const QString& Name);
  void CopyRows();
  void SendExport(const QString& Subject, const QString& FileName);
  static QString DayOfMonthText(TDateTime Date);

  void BitBtnStartClick();
  void BitBtnEMailClick();
  void sbDirectoryClick();
  void wwDBDTToDateExit();

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  void RunStep(const TExportStep& Step);
  // One table: read, then created or emptied and filled, or dropped when
  // it found nothing. True when the query returned rows.
  bool ExportTable(const TExportTableSpec& Spec, bool Counts, bool CompanyLayout = false);
  // Appends the later step's rows to a shared table.
  void AppendShared(const TExportLinesSpec& Lines);
  void DropShared(const TExportLinesSpec& Lines);
  void DropTable(const QString& Name);
  void OpenMaster(const char16_t* Sql);
  void CreateExportTable(const QString& Name, bool CompanyLayout);
  void ListResult(const char* CaptionKey, int Rows);
  void ShowTable(const QString& Text);
  // Refuses a folder that holds a database the export did not make.
  bool ForeignEngineFolder(const QString& Folder);
  void WriteArchive();
  void StampExportDate();
  void DisconnectExport();
  void EnableButtons(bool Enabled);
  void ResetBars();

  bool OpenedCompany = false;
  bool OpenedDefault = false;
};

// Puts the window behind the main window's "Export Data to Other
// Company/Location".
void RegisterExportDataCommand();
