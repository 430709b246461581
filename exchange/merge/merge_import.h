#pragma once

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include <QString>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/form_base.h"
#include "pos/pos_data_module.h"

class QFileDialog;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TdmKLD;
class TdmVNT;
class TfmImport;
class Tdm;

// A local field and the source field it is matched against or filled
// from.
struct TMergeField {
  const char16_t* Source;
  const char16_t* Local;
};

// A master file that the merge brings in by its key, newer wins: one row of
// the members of ImportTable.
struct TMergeMember {
  int Step = 0;
  const char16_t* Source = nullptr;  // the name asked for in the source
  const char16_t* OpenAs = nullptr;  // the name it is opened under; null: Source
  const char* HeadingKey = nullptr;
  TDataSet* (*Local)(TfmImport&) = nullptr;
  std::vector<TMergeField> Key;
  // A source row whose first key field is empty is passed over.
  bool SkipEmptyKey = true;
  // On an added row, after the key: local field := source field.
  std::vector<TMergeField> NewRow;
  // Copied from the source row into the local one; null: the unit file,
  // which takes its code alone.
  const char16_t* Fields = nullptr;
  // The transaction is on dbUNO (the chart of accounts), else on dbKRV.
  bool OnUno = false;
  // Opened beside the local table for its events.
  std::vector<TDataSet* (*)(TfmImport&)> Extra;
};

// ImportTable's members in the order the merge runs them (steps 1 to 8 and
// 10 to 15).
const std::vector<TMergeMember>& MergeMembers();

// The opening-bill step's copied fields.
extern const char16_t* const kOpeningBillFields;

// The families of documents the merge brings in after the master files;
// each differs from the others only in its local tables and in a few
// hooks of ImportDocument.
enum class TDocFamily : uint8_t { Trade, Memo, Receipt, Voucher, Payment };

// A document kind that the merge brings in by its number, newer wins,
// header and lines: one row of the members of ImportDocument.
struct TDocumentMember {
  int Step = 0;
  const char16_t* Source = nullptr;       // the header table asked for
  const char16_t* SourceLines = nullptr;  // the line table asked for
  const char16_t* OpenAs = nullptr;       // the header opened under; null: Source
  const char* HeadingKey = nullptr;
  TDocFamily Family = TDocFamily::Trade;
  // The trade kind (TTradeKind) or the accounting kind (TKldKind).
  uint8_t Kind = 0;
  const char16_t* NumberField = nullptr;  // the visible number it is found by
  const char16_t* DateField = nullptr;
  // Only dates up to the end of the year are taken, however early;
  // otherwise from its start to its end, both taken.
  bool UpToEnd = false;
  // The till's steps: whether the memos go to the ledger, and so whether
  // the year bounds them, is decided at the step's start.
  bool LedgerRule = false;
  const char16_t* NumberKind = nullptr;  // the register's kind; null: not registered
  const char16_t* LineKey = nullptr;     // a line's key among the document's lines
  const char16_t* HeaderFields = nullptr;
  const char16_t* LineFields = nullptr;
  // The memo's tenders, when the source has "CMPaid".
  const char16_t* TenderFields = nullptr;
  // The stock and general journals follow the header for its posting.
  bool Journals = false;
  // The costing method is taken from the preferences.
  bool StockCost = false;
  // The work table of old order-line quantities.
  bool OrderWork = false;
  // Tables of the main data module opened for the events of the tables
  // written, and the trade module's last prices.
  std::vector<TVODTable Tdm::*> Opened;
  bool LastPrices = false;
};

// ImportDocument's members in the order the merge runs them (steps 16 to
// 29).
const std::vector<TDocumentMember>& DocumentMembers();

// One of the merge's 29 steps: its source tables (the step is passed over
// when one is missing), its heading key and what runs it. Steps without
// Run are not merged yet.
struct TMergeStep {
  int Number = 0;
  std::vector<const char16_t*> Sources;
  const char* Heading = nullptr;
  void (*Run)(TfmImport&) = nullptr;
  // Checks the step's source before anything is written: raises naming the
  // table and field when the source cannot be merged. Null: nothing to
  // check.
  void (*Check)(TfmImport&) = nullptr;
};

// The 29 steps in the order they run.
const std::vector<TMergeStep>& MergeSteps();

// What a step shows and logs around its rows: the heading, the progress,
// the counts and the separator; closes what it opened and resets the bar
// on every path. The document steps share it.
class TMergeStepFrame {
 public:
  TMergeStepFrame(TfmImport& Window, const char* HeadingKey);
  ~TMergeStepFrame();
  TMergeStepFrame(const TMergeStepFrame&) = delete;
  TMergeStepFrame& operator=(const TMergeStepFrame&) = delete;

  // Opens a table for the step unless it is open already; it is closed at
  // the end of the step only when the step opened it.
  void Open(TDataSet& Table);
  // Sets the source table of taMaster and opens it.
  void OpenSource(const QString& Name);
  void Start(int Rows);
  // One source row: the bar moves and the window repaints.
  void Row();
  // The counts and the separator: the step ended whole.
  void Finish();

  int Modified = 0;
  int New = 0;

 private:
  TfmImport& W;
  std::vector<TDataSet*> FUsed;    // every table the step wrote through
  std::vector<TDataSet*> FOpened;  // those it opened itself
};

// "Import Data from other company/location": merges the export folder of
// another company or location (or another company's data folder) into the
// open company: masters newer-wins, opening bills, then the documents.
class TfmImport : public TForm {
  Q_OBJECT

 public:
  explicit TfmImport(QWidget* parent = nullptr);
  ~TfmImport() override;

  QListWidget* ListBox1;
  QLabel* LabelFrom;
  QLabel* LabelFromDirectory;
  QLabel* LabelProcessing;
  QLabel* LabelFileName;
  QProgressBar* ProgressBar1;  // rows of the current source table
  QProgressBar* ProgressBar2;  // lines of the current source document
  QPushButton* BitBtnStart;
  QPushButton* BitBtnClose;

  QString ImportPath;
  TDateTime StartDate;
  TDateTime EndDate;
  // Documents of this merge left out because something they need is in
  // neither the source nor the company.
  int Skipped = 0;

  TVODSession VODSessionImport;
  TVODDatabase dbImport;
  TVODDatabase dbImportConfig;  // "Configuration" of the import session
  TVODTable taMaster;
  TDataSource dsMaster;
  TVODTable taItem;
  TVODTable taItem2;
  TVODQuery quMetadata;
  TVODTable taContact;  // contact of the company
  TVODTable taClient;   // client of the company, for RecalClientOpening

  // Tests answer the file dialog through this: it gets the dialog and
  // answers its result. Unset: the dialog is shown.
  std::function<int(QFileDialog&)> RunOpenDialog;

  void BitBtnStartClick();
  void BitBtnCloseClick();
  bool TableExists(const QString& Name);
  bool OpenImportDatabase();
  // One member of ImportTable's table.
  void ImportTable(const TMergeMember& Member);
  void ImportOpeningBills();
  void RecalClientOpening();
  // One member of ImportDocument's table.
  void ImportDocument(const TDocumentMember& Member);
  // The source check of a document step: its header and line fields (and
  // the memo's tenders when the source has them).
  void CheckDocument(const TDocumentMember& Member);
  // Checks the source tables of every step that will run before the
  // first one writes.
  void CheckSource();
  // Raises, naming the table and the field, when a source table is
  // damaged, lacks a field its step reads, or has one the local table
  // cannot take whole. The fields are the step's member's (or the opening
  // bills'), and Extra (source names; LocalNames the local names in the
  // same order, empty: the same) for a step that reads more.
  void CheckSourceTable(const QString& Source, TDataSet& Local, const QStringList& Extra,
                        const QStringList& LocalNames = {});

  // What a source document (the current row of taMaster, its lines in
  // taItem) needs of the company and the company lacks, after the master
  // files have been merged: "" when nothing, else the log's words for it
  // (its kind and code). Such a document is not merged.
  QString MissingFor(const TDocumentMember& Member);

  void AddLog(const QString& Text);
  TdmVNT& Vnt();
  TdmKLD& Kld();
  TdmPOS& Pos();

  // The point-of-sale module the window made (back-office edition).
  bool OwnsPosModule() const { return FPos != nullptr; }

 protected:
  void FormShow() override;
  void FormClose() override;

 private:
  void Merge();
  void RunSteps(int From, int To);
  void Cancelled();
  void ResetBar(QProgressBar* Bar);
  void DisconnectImport();

  // Whether the company has Code in Field of Table; codes found are kept
  // for the rest of the merge.
  bool CompanyHas(const QString& Table, const QString& Field, const QString& Code);
  // Gives the items the stock step added or replaced the source's costs
  // back once the documents are posted (see the definition).
  void RestoreItemCosts();

  std::map<QString, std::set<QString>> FKnown;
  std::set<QString> FMergedItems;  // stock codes the stock step wrote
  std::unique_ptr<TdmPOS::TScopedInstance> FPos;
  std::unique_ptr<TdmVNT> FVnt;
  std::unique_ptr<TdmKLD> FKld;
  friend class TMergeStepFrame;
};

// Puts the window behind the main window's "Import Data from other
// Company/Location".
void RegisterMergeImportCommand();
