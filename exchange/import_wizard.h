#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/formats/import_reader.h"
#include "platform/ui/form_base.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class TDataSet;
class TField;

// The import wizard: reads a file of another program's format, maps its
// columns (or expressions over them) onto a dataset's fields and writes its
// rows through that dataset, so every rule of the dataset's events applies
// to each row as to a row typed in. The whole file is read before the first
// row is written, and a run is one transaction: a file that cannot be read
// writes nothing, and the first row that cannot be written (a value that
// does not convert or does not fit its field, a row the dataset refuses)
// stops the run and rolls back every row before it.

// How a row meets the target: strMode1 to strMode3 are offered; the
// delete mode is kept for specifications but not offered.
enum class TImportMode : uint8_t { Append = 0, Update = 1, AppendUpdate = 2, Delete = 3 };

enum class TDateOrder : uint8_t { MDY, DMY, YMD, YDM, DYM, MYD };

// How text values become dates, numbers and Booleans.
struct TImportFormats {
  TDateOrder DateOrder = TDateOrder::DMY;
  QChar DateSeparator = u'/';
  QChar TimeSeparator = u':';
  bool FourDigitYear = true;
  bool LeadingZerosInDate = true;
  QString CustomDateFormat = QStringLiteral("dd/mm/yyyy");  // tried first when set
  QChar ThousandSeparator = u',';
  QChar DecimalSeparator = u'.';
  QString CurrencyString = QStringLiteral("$");
  QString TrueText = QStringLiteral("True");
  QString FalseText = QStringLiteral("False");
};

// Everything a run needs besides the target: the file and how to read it,
// which rows, the value formats, the mapping and the mode. A specification
// saves and loads exactly this.
struct TImportSpec {
  TImportReadOptions Read;
  int FieldNameRow = 1;  // grids: the row holding the column names (0: none)
  int FirstRow = 2;      // grids: the first data row (1-based, whole file); files with names: of the records
  int LastRow = 0;       // 0: to the end
  TImportFormats Formats;
  QHash<QString, QString> Mapping;  // target field name -> source column name
  // Target field name -> an expression over the source columns
  // (import_wizard_expression.h); it takes the place of a mapped column.
  QHash<QString, QString> Expressions;
  TImportMode Mode = TImportMode::AppendUpdate;
};

enum class TImportResult : uint8_t { Success, Cancelled, Failed };

struct TImportStatistics {
  TImportResult Result = TImportResult::Cancelled;
  int64_t TotalAdded = 0;
  int64_t TotalCount = 0;  // source rows read
  int64_t TotalDeleted = 0;
  int64_t TotalImported = 0;  // rows written: added, updated or deleted
  int64_t TotalUpdated = 0;
  int64_t TotalSkipped = 0;
  int64_t ErrorCount = 0;
};

// The source after the row choices: the column names and the data rows.
struct TImportSource {
  QStringList Columns;
  std::vector<std::vector<Variant>> Rows;
};
TImportSource SelectRows(const TImportGrid& grid, const TImportSpec& spec);

// A source value as the value of a field of the type; an empty text is
// null. EConvertError for a value that does not convert, is too long, is
// not finite (a file's "nan" or "inf"), or lies outside the field's range
// (a whole number too large for the field, an amount past what money can
// hold, a day before year 1 or after 9999).
Variant ConvertImportValue(const Variant& value, const TField& field, const TImportFormats& formats);

// The target fields that a source column of the same name or display name
// maps onto at once (names compared without regard to case).
QHash<QString, QString> AutoMapping(const TDataSet& target, const QStringList& columns);

// The unit of work of a run: begun before the first row is written and
// committed after the last; dropped without Commit it rolls back.
class TImportTransaction {
 public:
  virtual ~TImportTransaction() = default;
  virtual void Commit() = 0;
};

class TImportLookups;

// The run over a source already read. KeyField: the field rows are matched
// on. OnRowError is told of a row the target refused with anything but a
// silent abort (the rule has then said nothing itself). Progress is asked
// between rows; false cancels. BeginTransaction makes the run's
// transaction: a run that does not end in success (a refused row, a value
// that does not fit, a cancel) rolls it back, so none of its rows stays,
// and its counts of rows written are then 0. Lookups: what the expressions'
// Lookup may read (null: nothing).
// EImportError: "strEInvalidFileFormat" (with the row, the column and why)
// when a value does not convert or does not fit its field, counted as the
// run's one error; the builder's keys ("strEParse...") for an expression
// that is not valid or cannot be computed for a row; nothing is then
// written.
struct TImportRunHooks {
  std::function<void(const Exception&)> OnRowError;
  std::function<bool(const TImportStatistics&)> Progress;
  std::function<std::unique_ptr<TImportTransaction>()> BeginTransaction;
  TImportLookups* Lookups = nullptr;
};
TImportStatistics RunImport(TDataSet& target, const QString& keyField, const TImportSpec& spec,
                            const TImportSource& source, const TImportRunHooks& hooks = {});

// Saved specifications: an INI file with a group per name.
void SaveImportSpec(const QString& file, const QString& name, const TImportSpec& spec);
bool LoadImportSpec(const QString& file, const QString& name, TImportSpec& spec);
void DeleteImportSpec(const QString& file, const QString& name);
QStringList ImportSpecNames(const QString& file);

// The formats offered, in order.
inline constexpr TImportFormat kImportFormats[] = {
    TImportFormat::Text,  TImportFormat::Dbase,   TImportFormat::Html,  TImportFormat::Xlsx,   TImportFormat::Xls,
    TImportFormat::Xml,   TImportFormat::Paradox, TImportFormat::Lotus, TImportFormat::Quattro, TImportFormat::Access,
    TImportFormat::Word,  TImportFormat::Odbc,    TImportFormat::Spss};

// Whether the format names its columns itself (a database's fields, a data
// file's variables): then no row of the file holds the names and the first
// record is data.
bool ImportFormatNamesColumns(TImportFormat format);
// Whether the source offers several tables to choose from (Access, ODBC,
// Word).
bool ImportFormatHasTables(TImportFormat format);

// The wizard's window. Its texts come from Texts by the keys of the import
// window's table ("strBtnNext", ...); a key without text shows the key.
class TfmImportWizard : public TForm {
  Q_OBJECT

 public:
  TfmImportWizard(QWidget* parent, TDataSet& target, QString keyField, QHash<QString, QString> texts);

  QStackedWidget* Pages;
  // Source.
  QButtonGroup* Formats;
  QLineEdit* edFileName;
  QPushButton* btnBrowse;
  QComboBox* cbSpecs;
  QPushButton* btnLoadSpec;
  QPushButton* btnSaveSpec;
  QPushButton* btnDeleteSpec;
  // Text and sheet options.
  QComboBox* cbCodePage;
  QCheckBox* cbFixed;
  QLineEdit* edBreaks;  // fixed columns: the positions where columns start, "5,13"
  QComboBox* cbSeparator;
  QComboBox* cbQualifier;
  QSpinBox* seFieldNameRow;
  QSpinBox* seFirstRow;
  QSpinBox* seLastRow;
  QLineEdit* edSheetName;
  QComboBox* cbTableName;  // Access, ODBC and Word: the source's tables
  // Value formats.
  QComboBox* cbDateOrder;
  QLineEdit* edDateSeparator;
  QLineEdit* edTimeSeparator;
  QCheckBox* cbFourDigitYear;
  QCheckBox* cbLeadingZeros;
  QLineEdit* edCustomDate;
  QLineEdit* edDecimal;
  QLineEdit* edThousand;
  QLineEdit* edCurrency;
  QLineEdit* edTrue;
  QLineEdit* edFalse;
  // Mapping: one row per target field, the source column in a combo, or an
  // expression (the third column) made in the expression builder.
  QTableWidget* tbMapping;
  QPushButton* btnAutoMap;
  QPushButton* btnExpression;
  // Mode.
  QButtonGroup* Modes;
  // Preview and run.
  QTableWidget* tbPreview;
  QLabel* lbStatus;
  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnExecute;
  QPushButton* btnCancel;

  QString SpecificationFile;
  // Given by the window: the run's transaction and what Lookup may read.
  std::function<std::unique_ptr<TImportTransaction>()> BeginTransaction;
  TImportLookups* Lookups = nullptr;
  // Tests drive the expression builder through this: it gets the builder
  // before it runs (and may run it itself, answering the modal result).
  std::function<int(class TfmExpressionBuilder&)> RunBuilder;

  // The choices as a specification, and back.
  TImportSpec Spec() const;
  void SetSpec(const TImportSpec& spec);
  void Next();
  void Back();
  // Reads the file (when not yet read for these choices) and runs.
  void Execute();
  int Page() const;
  const TImportStatistics& Statistics() const { return stats_; }

  // Opens the expression builder for the mapping step's current row (the
  // "strExpressionBuilder" button); an expression it gives replaces the
  // row's source column.
  void EditExpression();

  void SaveSpecification(const QString& name);
  bool LoadSpecification(const QString& name);
  void DeleteSpecification(const QString& name);

 private:
  QString T(const char* key) const;
  void Translate();
  void ShowPage(int page);
  // Reads the file for the mapping step; false (with the file error shown)
  // when it cannot be read.
  bool ReadSource();
  void FillMapping(const QHash<QString, QString>& mapping, const QHash<QString, QString>& expressions);
  QHash<QString, QString> Mapping() const;
  QHash<QString, QString> Expressions() const;
  void FillPreview();
  void ShowFileError(const EImportError& e);
  void ShowStatus();
  // The format chosen: the row defaults and the controls that apply to it.
  void FormatChosen();
  // Fills the table choice from the source; false (with the error shown)
  // when the source cannot be read.
  bool ListTables();

  TDataSet& target_;
  QString keyField_;
  QHash<QString, QString> texts_;
  TImportSource source_;
  bool sourceRead_ = false;
  TImportStatistics stats_;
  QList<QLabel*> labels_;
  QList<QAbstractButton*> keyedButtons_;
};
