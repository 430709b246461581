#pragma once

#include <QDate>
#include <functional>

#include "engine/components/query.h"
#include "platform/data/data_source.h"
#include "platform/formats/export_writer.h"
#include "platform/ui/form_base.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TDBDateEdit;
class TDBGrid;
class TDBLookupCombo;
struct TExportListing;

// The export wizard: the format, then the file and its options, then the
// run. Its texts are numbered; it asks its owner for them (GetText), and
// its messages are the owner's keys of the same numbers.
class TfmExportWizard : public TForm {
  Q_OBJECT

 public:
  // The formats in the order they are offered.
  // (Saved specifications keep a format's place: new ones go at the end.)
  static constexpr TExportFormat kFormats[] = {
      TExportFormat::Text,      TExportFormat::Xlsx,    TExportFormat::Rtf,   TExportFormat::Sylk,
      TExportFormat::Dif,       TExportFormat::Sql,     TExportFormat::Xml,   TExportFormat::Ldif,
      TExportFormat::Clipboard, TExportFormat::Paradox, TExportFormat::Lotus, TExportFormat::Quattro,
      TExportFormat::Spss};

  // owner: the window whose numbered texts and messages the wizard uses;
  // options: what the window decided (titles, blanks, merge, names).
  TfmExportWizard(TForm* owner, TExportSource& source, TExportOptions options, QString folder);

  QStackedWidget* Pages;
  QButtonGroup* Formats;
  QLineEdit* edFileName;
  QPushButton* btnBrowse;
  QComboBox* cbCodePage;
  QCheckBox* cbFixed;
  QComboBox* cbSeparator;
  QComboBox* cbQualifier;
  QLineEdit* edSheetName;
  QComboBox* cbSpecification;  // saved choices by name; typing a new name and Save adds one
  QPushButton* btnSaveSpec;
  QPushButton* btnLoadSpec;
  QLabel* lbSummary;
  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnExecute;
  QPushButton* btnCancel;

  // The choices as options for the writers.
  TExportOptions Options() const;
  TExportFormat Format() const;
  void Next();
  void Back();
  // Writes the export; the wizard closes when it is done.
  void Execute();
  int64_t RowsWritten() const { return rowsWritten_; }
  // Export specifications: the format, file, character set and text
  // options under a name, kept in SpecificationFile (an INI file).
  void SaveSpecification(const QString& name);
  bool LoadSpecification(const QString& name);
  QString SpecificationFile;

 private:
  QString Text(int n) const;
  void Translate();
  void ShowPage(int page);
  void FormatChanged();

  TForm* owner_;
  TExportSource& source_;
  TExportOptions options_;
  QString folder_;
  QList<QRadioButton*> formatButtons_;
  QList<QLabel*> labels_;
  int64_t rowsWritten_ = 0;
};

// The window "Export Data to Other Format" (the menu's "Export Data to Other
// Format File"): a master or transaction file of the company listed in a
// grid, narrowed by code and date ranges, and handed with all or the selected
// rows to the export wizard. It reads only.
class TfmExportW : public TForm {
  Q_OBJECT

 public:
  explicit TfmExportW(QWidget* parent = nullptr);
  ~TfmExportW() override;

  TVODQuery quExport;
  TVODQuery quSearch;
  TVODQuery quClientSearch;
  TDataSource dsExport;
  TDataSource dsSearch;
  TDataSource dsClientSearch;

  QListWidget* lbTables;
  QGroupBox* gbCondition;
  QLabel* LabelCodeRange;
  TDBLookupCombo* wwDBLCFrom;
  QLabel* LabelCodeTo;
  TDBLookupCombo* wwDBLCTo;
  QLabel* LabelCodeRange2;
  TDBLookupCombo* wwDBLCFrom2;
  QLabel* LabelCodeTo2;
  TDBLookupCombo* wwDBLCTo2;
  QLabel* LabelDateRange;
  TDBDateEdit* wwDBDTPFrom;
  QLabel* LabelDateTo;
  TDBDateEdit* wwDBDTPTo;
  QPushButton* BitBtnRun;
  QLabel* LabelSelectHint;
  TDBGrid* DBGrid;
  QGroupBox* gbOption;
  QRadioButton* cbExportFromDataset;
  QRadioButton* rbExportFromGrid;
  QCheckBox* cbBlankIfZero;
  QCheckBox* cbMerge;
  QCheckBox* cbTitle;
  QPushButton* BitBtnStart;
  QPushButton* BitBtnClose;

  void lbTablesClick();
  void BitBtnRunClick();
  void BitBtnStartClick();
  // The wizard's text by number: the key n for 0 to 250, empty beyond.
  QString SMEWizardDlgGetLanguageString(int n) const;

  // Tests drive the wizard through this: it gets the wizard before it runs
  // (and may run it itself, answering the modal result).
  std::function<int(TfmExportWizard&)> RunWizard;
  QString ExportFolder;       // where files are proposed; the data folder's "Export/"
  QString SpecificationFile;  // the wizard's saved specifications, in the data folder

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  void ResetRanges();
  void ButtonState();
  void BoundToDate();
  void TranslateList();
  const TExportListing* Chosen() const;

  QString ExportName;
  QDate toFloor_;  // the "to" calendar's own first day
};

// Puts the window behind the main window's "Export Data to Other Format".
void RegisterExportWCommand();
