#pragma once

// A data pipeline: how a report reads a dataset. It reads through a data
// source under a user name (the name layouts use) and offers every field
// of the dataset.
//
// A pipeline may follow a master pipeline by pairs of master and detail
// fields: for each master record it stands on the first detail record
// whose fields equal the master's, and a traversal visits the records that
// follow while they match. Detail rows are expected in ascending order of
// the link fields, as compared by the link (case-sensitive or not, by
// character code or by the locale's order); a master row whose key the
// detail lacks finds nothing, and with SkipWhenNoRecords such a master
// record is not printed at all. A pipeline that finds no row (a lookup
// without a match) prints its fields empty.
//
// Finding the master's key costs a step forward while the masters come in
// the detail's order. The first time a master's key lies behind the detail's
// cursor the pipeline reads the detail from the top as before; from the
// second time on it keeps, for the rest of the run, where each run of equal
// keys starts, and finds keys there (by halving while the runs ascend), so a
// lookup read in another order than its master costs a search per master
// record instead of a pass over the detail. The list is dropped when the
// dataset closes, refreshes or is edited.
//
// A detail dataset that the data layer links itself (a table with a master
// source) needs no pipeline link: the report moves the master dataset and
// the pipeline reads the detail as it then stands.

#include <QString>
#include <memory>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/rtl/variant.h"

enum TCollationType : uint8_t { ctDefault, ctASCII };

struct TPipelineLink {
  QString MasterField;
  QString DetailField;
  bool CaseSensitive = false;
  TCollationType Collation = ctDefault;
};

class TReportPipeline {
 public:
  TReportPipeline(QString userName, TDataSource* source);
  ~TReportPipeline();
  TReportPipeline(const TReportPipeline&) = delete;
  TReportPipeline& operator=(const TReportPipeline&) = delete;

  QString Name;      // the component name (ppVendor)
  QString UserName;  // the name layouts use (Vendor)
  TDataSource* DataSource = nullptr;
  // Opens a closed dataset when the report starts and closes the dataset
  // when it ends; off, the dataset is read as the owner left it.
  bool OpenDataSource = true;
  // The traversal is the dataset's current record alone.
  bool CurrentRecordOnly = false;

  TReportPipeline* MasterPipeline = nullptr;
  std::vector<TPipelineLink> Links;
  bool SkipWhenNoRecords = true;
  // Sets the master and one link (the common case).
  void SetMaster(TReportPipeline* master, const QString& masterField, const QString& detailField);

  TDataSet* DataSet() const { return DataSource ? DataSource->DataSet() : nullptr; }

  // --- While a report runs ---
  void BeginReport();
  void EndReport();
  // The field of the dataset; null when absent.
  TField* FindField(const QString& name) const;
  // The value of a field in the record the pipeline stands on; Null when
  // it stands on none (a detail without a match, an empty dataset).
  Variant FieldValue(const QString& name);
  TField* CurrentField(const QString& name);  // null when no record
  // True when the pipeline stands on a record (for a linked pipeline: one
  // that matches its master's current record).
  bool HasRecord();

  // Traversal: First answers whether there is a record, Next whether there
  // is another one (and moves onto it). Linked pipelines stay within the
  // master's key; CurrentRecordOnly pipelines have one record at most.
  bool First();
  bool Next();
  // The record the traversal stands on, and a return to it (the report
  // looks at the next record before it prints group footers).
  TBookmark Mark() const;
  void Restore(const TBookmark& mark);
  // Compares a record's key with the master's by this pipeline's links.
  int CompareKey(const std::vector<Variant>& a, const std::vector<Variant>& b) const;

 private:
  std::vector<Variant> MasterKey() const;
  std::vector<Variant> OwnKey() const;
  // Positions on the first record matching the master's current key.
  bool Locate();
  bool SyncWithMaster();
  // The starts of the runs of equal keys, in the dataset's order.
  struct TKeyRun {
    std::vector<Variant> Key;
    TBookmark Start;
  };
  class TRunsWatch;
  void BuildRuns();
  void DropRuns();
  // Positions as a read from the top would: on the first record whose key
  // is not below the master's.
  bool SeekRun();

  bool openedHere_ = false;
  bool running_ = false;
  bool matched_ = false;
  bool atKeyStart_ = false;  // the cursor's record starts a run of equal keys
  bool haveMasterKey_ = false;
  std::vector<Variant> masterKey_;
  bool currentDone_ = false;
  int rewinds_ = 0;   // reads from the top in this run
  int ownMoves_ = 0;  // the pipeline is moving its cursor
  bool runsBuilt_ = false;
  bool runsAscend_ = false;
  std::vector<TKeyRun> runs_;
  std::unique_ptr<TRunsWatch> watch_;
};

// Compares two field values as a link or a group break does: numbers and
// dates by value, text by the collation.
int CompareLinkValues(const Variant& a, const Variant& b, bool caseSensitive, TCollationType collation);
