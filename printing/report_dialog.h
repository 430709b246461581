#pragma once

// The common window of the report dialogs: range controls on a panel, the
// Preview, Print and Cancel buttons, and the popup menu with "Modify Report
// Format" (F8) and "Send Report by E-Mail" (F12). A dialog adds its ranges,
// queries, pipelines and built-in layout through the hooks below; the
// steps of a run (PrintReport) stay here in their order:
//
//   ranges read and completed (open bounds, swaps) -> queries run ->
//   "NoData" stop where the dialog has one -> LoadFormat -> range label ->
//   print-dialog flag -> output by sender.
//
// Each opening makes a fresh dialog; only layout files outlive it.

#include <QString>
#include <memory>
#include <vector>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/lang/text_table.h"
#include "platform/report/pipeline.h"
#include "platform/report/report.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/form_base.h"
#include "printing/report_registry.h"
#include "printing/report_runner.h"

class QAction;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class TDBDateEdit;
class TDBLookupCombo;
class TDataSet;
class TVODTable;

// The texts of a form of a print-dialog family: the buttons' common words,
// the words OwnTable gives every form of the family, then those it gives
// this form alone (keys "Form|Key").
TTextTable FamilyDialogTexts(const QString& OwnTable, const QString& FormName);
// Names a dataset and points it at the company's database.
void BindToCompany(TVODDBDataSet& DataSet, const char* Name);

// The range text of a code and a date range as the common label shows it
// (either part may be absent): "From - To; FromDate - ToDate".
QString CodeAndDateRangeText(bool hasCodes, const QString& from, const QString& to, bool hasDates,
                             TDateTime fromDate, TDateTime toDate);
// A date in the program's one short date format.
QString ShortDateText(TDateTime value);

// The print dialogs the entry windows print their documents through (the
// purchase documents, the voucher and the payments): a range of document
// numbers over the window's header table, Preview, Print and Cancel, and
// F8 (the layout) and F12 (e-mail) as plain keys. Each family gives the
// run and the layout's editing.
class TDocumentPrintDialog : public TForm {
  Q_OBJECT

 public:
  TDBLookupCombo* wwDBLCFrom = nullptr;
  TDBLookupCombo* wwDBLCTo = nullptr;
  QPushButton* BitBtnPreview = nullptr;
  QPushButton* BitBtnPrint = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* ModifyVoucherFormat1 = nullptr;
  QAction* SendReportbyEMail1 = nullptr;

  // Set when the dialog opened the header table itself.
  bool CloseTable = false;

  virtual void PrintReport(TReportSender Sender) = 0;
  // F8: the designer on the chosen layout; answers whether it opened.
  virtual bool ModifyVoucherFormat1Click() = 0;
  void DisableBtn();
  void EnableBtn();
  void BitBtnPreviewClick();
  void BitBtnPrintClick();
  void SendReportbyEMail1Click();
  // The upper bound takes the number the lower one closed on.
  void wwDBLCFromCloseUp();

 public slots:
  // The entry windows' direct printing: the Print button's action.
  void Print() { BitBtnPrintClick(); }

 protected:
  using TForm::TForm;
  virtual TVODTable& HeaderTable() = 0;
  // The buttons and the pop-up menu below Outer, wired to the steps above,
  // and the range's close-up (the range boxes must be made first).
  void AddButtons(QBoxLayout& Outer);
  bool FormKeyDown(QKeyEvent* Key) override;
  // Closes the header table when the dialog opened it.
  void CloseHeaderTable();
  // The preferences' "Format:" item (0 when empty or not one of the three).
  static int DefaultFormatIndex();
};

class TReportDialog : public TForm {
  Q_OBJECT

 public:
  // The three buttons and the pop-up menu (F8 the layout, F12 e-mail) that
  // every print dialog has, added below Outer; the cash documents' print
  // dialogs use them too.
  struct TPrintButtons {
    QPushButton* Preview = nullptr;
    QPushButton* Print = nullptr;
    QPushButton* Cancel = nullptr;
    QMenu* Popup = nullptr;
    QAction* ModifyFormat = nullptr;
    QAction* EMail = nullptr;
  };
  static TPrintButtons AddPrintButtons(TForm& Form, QBoxLayout& Outer);

  // className: the dialog's row in the report index; textTable: the name of
  // its own text table under reports/texts.
  TReportDialog(const char* className, const char* textTable, QWidget* parent = nullptr);
  ~TReportDialog() override;

  const TReportIndexEntry& Entry() const { return *entry_; }

  TReport ppReport1;
  TReportPipeline ppCompany;
  TReportRunner Runner;

  QWidget* Panel;
  TDBLookupCombo* wwDBLCFrom = nullptr;
  TDBLookupCombo* wwDBLCTo = nullptr;
  TDBDateEdit* wwDBDTFromDate = nullptr;
  TDBDateEdit* wwDBDTToDate = nullptr;
  QPushButton* BitBtnPreview;
  QPushButton* BitBtnPrint;
  QPushButton* BitBtnCancel;
  QMenu* PopupMenu1;
  QAction* ModifyVoucherFormat1;
  QAction* SendReportbyEMail1;

  // The bounds of the last run, after defaults and swaps.
  QString PrintFrom, PrintTo;
  TDateTime FromDate{}, ToDate{};

  void LoadFormat();
  void DisableBtn();
  void EnableBtn();
  void PrintReport(TReportSender Sender);
  void BitBtnPreviewClick();
  void BitBtnPrintClick();
  void ModifyVoucherFormat1Click();
  void SendReportbyEMail1Click();
  void wwDBLCFromCloseUp(bool Modified);

  // The text of the range label of the last run.
  const QString& RangeTextOfRun() const { return rangeText_; }

 protected:
  // Range controls, placed on the panel in the order they are added.
  void AddCodeRange(TDataSet* LookupTable, const QString& CodeField);
  void AddDateRange();
  QLabel* AddCaption(const char* Name, int Row, int Column);
  // A read-only query of the company database with its SQL lines.
  void SetUpQuery(TVODQuery& Query, const char* Name, std::initializer_list<const char*> Lines);
  // A table of the company database that follows a master by its fields.
  void SetUpTable(TVODTable& Table, const char* Name, const char* TableName, const char* Index,
                  TDataSource* Master, const char* MasterFields);
  QGridLayout* PanelGrid() const { return grid_; }
  int NextPanelRow() const;

  // ---- what each dialog gives
  virtual std::unique_ptr<TReportLayout> BuiltInLayout() = 0;
  virtual TLayoutChoice LayoutChoice() const;
  // Defaults of the ranges and the tables the dialog opens (FormShow).
  virtual void SetDefaults();
  virtual void OpenTables() {}
  virtual void CloseTables() {}
  // Reads the range controls into the run's bounds.
  virtual void CompleteRanges();
  virtual void RunQueries() = 0;
  virtual bool StopsWhenEmpty() const { return true; }
  virtual bool MainQueryEmpty() { return false; }
  virtual void CloseQueries() {}
  virtual void AfterLoadFormat() {}
  virtual QString RangeLabelName() const { return QStringLiteral("ppLabelPrintRange"); }
  virtual QString RangeText() const;
  virtual bool AppliesShowPrintDialog() const { return true; }
  // After the report has gone to its output.
  virtual void AfterOutput(TReportSender) {}
  // At the end of every run, whether it printed, stopped or failed.
  virtual void AfterRun() {}

  // The text of a key of the dialog's table in the interface language.
  QString Text(const QString& Key) const { return siLangRT1.GetText(Key); }

  void FormShow() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* Key) override;

 private:
  void RunSteps(TReportSender Sender);

  const TReportIndexEntry* entry_;
  QGridLayout* grid_;
  bool openedDefault_ = false;
  QString rangeText_;
};
