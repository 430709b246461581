#include "platform/report/pipeline.h"

#include <algorithm>

#include "platform/data/db_types.h"
#include "platform/rtl/exception.h"

// Follows the pipeline's dataset while a report runs: whatever may change
// its records makes the list of key runs stale. The dataset announces a
// jump of the cursor as it announces a refresh, so only the pipeline's own
// moves are known to change nothing.
class TReportPipeline::TRunsWatch : public TDataLink {
 public:
  explicit TRunsWatch(TReportPipeline& owner) : owner_(owner) {}
  ~TRunsWatch() override { SetDataSource(nullptr); }

 protected:
  void ActiveChanged() override { owner_.DropRuns(); }
  void DataSetChanged() override {
    if (owner_.ownMoves_ == 0) owner_.DropRuns();
  }
  void DataSetScrolled() override {}  // a step changes no record
  void RecordChanged(TField*) override { owner_.DropRuns(); }

 private:
  TReportPipeline& owner_;
};

namespace {

// Marks the cursor moves a pipeline makes itself.
class TOwnMove {
 public:
  explicit TOwnMove(int& count) : count_(count) { ++count_; }
  ~TOwnMove() { --count_; }
  TOwnMove(const TOwnMove&) = delete;
  TOwnMove& operator=(const TOwnMove&) = delete;

 private:
  int& count_;
};

}  // namespace

TReportPipeline::TReportPipeline(QString userName, TDataSource* source)
    : UserName(std::move(userName)), DataSource(source) {}

TReportPipeline::~TReportPipeline() = default;

void TReportPipeline::SetMaster(TReportPipeline* master, const QString& masterField, const QString& detailField) {
  // A pipeline that followed itself through its masters would ask itself
  // for its key without end.
  for (TReportPipeline* p = master; p; p = p->MasterPipeline)
    if (p == this) throw Exception(u"A pipeline cannot follow itself through its masters");
  MasterPipeline = master;
  Links.clear();
  Links.push_back({masterField, detailField});
}

void TReportPipeline::BeginReport() {
  running_ = true;
  haveMasterKey_ = false;
  matched_ = false;
  atKeyStart_ = false;
  rewinds_ = 0;
  DropRuns();
  TDataSet* ds = DataSet();
  if (OpenDataSource && ds && !ds->Active()) {
    ds->Open();
    openedHere_ = true;
  }
  if (MasterPipeline && !Links.empty() && DataSource) {
    if (!watch_) watch_ = std::make_unique<TRunsWatch>(*this);
    watch_->SetDataSource(DataSource);
  }
}

void TReportPipeline::EndReport() {
  running_ = false;
  haveMasterKey_ = false;
  watch_.reset();
  DropRuns();
  TDataSet* ds = DataSet();
  // A pipeline that opens its dataset also closes it when the report ends,
  // whoever opened it: the owner reads it afresh next time.
  if (OpenDataSource && ds && ds->Active()) ds->Close();
  openedHere_ = false;
}

TField* TReportPipeline::FindField(const QString& name) const {
  TDataSet* ds = DataSet();
  return ds && ds->Active() ? ds->FindField(name) : nullptr;
}

TField* TReportPipeline::CurrentField(const QString& name) {
  if (!HasRecord()) return nullptr;
  return FindField(name);
}

Variant TReportPipeline::FieldValue(const QString& name) {
  TField* f = CurrentField(name);
  return f ? f->AsVariant() : Variant::Null();
}

bool TReportPipeline::HasRecord() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return false;
  if (MasterPipeline && !Links.empty()) return SyncWithMaster();
  return true;
}

std::vector<Variant> TReportPipeline::MasterKey() const {
  std::vector<Variant> key;
  for (const TPipelineLink& l : Links) key.push_back(MasterPipeline->FieldValue(l.MasterField));
  return key;
}

std::vector<Variant> TReportPipeline::OwnKey() const {
  std::vector<Variant> key;
  for (const TPipelineLink& l : Links) {
    TField* f = FindField(l.DetailField);
    key.push_back(f ? f->AsVariant() : Variant::Null());
  }
  return key;
}

int TReportPipeline::CompareKey(const std::vector<Variant>& a, const std::vector<Variant>& b) const {
  for (size_t i = 0; i < Links.size() && i < a.size() && i < b.size(); ++i) {
    int c = CompareLinkValues(a[i], b[i], Links[i].CaseSensitive, Links[i].Collation);
    if (c != 0) return c;
  }
  return 0;
}

bool TReportPipeline::SyncWithMaster() {
  std::vector<Variant> key = MasterKey();
  if (!haveMasterKey_ || CompareKey(key, masterKey_) != 0) {
    masterKey_ = std::move(key);
    haveMasterKey_ = true;
    Locate();
  }
  return matched_;
}

bool TReportPipeline::Locate() {
  matched_ = false;
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return false;
  TOwnMove own(ownMoves_);
  // Details come in ascending key order: scan forward from where the last
  // master left the cursor, and start again from the top only when the key
  // lies behind it (a lookup table read in another order than its master).
  bool rewind = true;
  if (!ds->Eof()) {
    int c = CompareKey(OwnKey(), masterKey_);
    if (c < 0) {
      rewind = false;
    } else if (c == 0 && atKeyStart_) {
      matched_ = true;
      return true;
    }
  }
  // Once the runs are known and ascend, halving finds the key wherever it
  // lies; a step forward could cross most of the detail.
  if (runsBuilt_ && (rewind || runsAscend_)) return SeekRun();
  if (rewind) {
    // One read from the top is as cheap as listing the runs; a second one
    // says the masters come in another order, and listing them pays.
    if (rewinds_++ > 0) {
      BuildRuns();
      return SeekRun();
    }
    ds->First();
    atKeyStart_ = true;
  }
  while (!ds->Eof()) {
    int c = CompareKey(OwnKey(), masterKey_);
    if (c >= 0) {
      matched_ = c == 0;
      return matched_;
    }
    ds->Next();
    atKeyStart_ = true;
  }
  return false;
}

void TReportPipeline::BuildRuns() {
  runs_.clear();
  runsAscend_ = true;
  TDataSet* ds = DataSet();
  // Calculated and lookup link fields are worked out only when a link
  // reads one.
  bool calculate = false;
  for (const TPipelineLink& l : Links) {
    TField* f = FindField(l.DetailField);
    if (f && !f->IsDataField()) calculate = true;
  }
  ds->VisitRecords(
      {}, true,
      [&](const TBookmark& bm) {
        std::vector<Variant> key = OwnKey();
        int c = runs_.empty() ? 1 : CompareKey(key, runs_.back().Key);
        if (c != 0) {
          if (c < 0) runsAscend_ = false;
          runs_.push_back({std::move(key), bm});
        }
        return true;
      },
      calculate);
  runsBuilt_ = true;
}

void TReportPipeline::DropRuns() {
  runs_.clear();
  runsBuilt_ = false;
}

bool TReportPipeline::SeekRun() {
  TDataSet* ds = DataSet();
  const auto below = [this](const TKeyRun& run, const std::vector<Variant>& key) {
    return CompareKey(run.Key, key) < 0;
  };
  // Out of order, the first run not below the key is what a read from the
  // top meets first.
  auto it = runsAscend_
                ? std::lower_bound(runs_.begin(), runs_.end(), masterKey_, below)
                : std::find_if(runs_.begin(), runs_.end(), [&](const TKeyRun& run) { return !below(run, masterKey_); });
  if (it == runs_.end()) {
    // As a read that went past the end: the cursor rests after the last.
    ds->Last();
    ds->Next();
    atKeyStart_ = true;
    return false;
  }
  matched_ = CompareKey(it->Key, masterKey_) == 0;
  ds->GotoBookmark(it->Start);
  atKeyStart_ = true;
  return matched_;
}

bool TReportPipeline::First() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return false;
  if (CurrentRecordOnly) return !ds->IsEmpty();
  if (MasterPipeline && !Links.empty()) {
    masterKey_ = MasterKey();
    haveMasterKey_ = true;
    return Locate();
  }
  ds->First();
  return !ds->Eof();
}

bool TReportPipeline::Next() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || CurrentRecordOnly) return false;
  TOwnMove own(ownMoves_);
  ds->Next();
  if (ds->Eof()) {
    atKeyStart_ = false;
    matched_ = false;
    return false;
  }
  if (MasterPipeline && !Links.empty()) {
    // Off the master's run of keys the pipeline stands on no record of its
    // master until it is sent back (Restore) or the master moves.
    int c = CompareKey(OwnKey(), masterKey_);
    atKeyStart_ = c != 0;
    matched_ = c == 0;
    return matched_;
  }
  return true;
}

TBookmark TReportPipeline::Mark() const {
  TDataSet* ds = DataSet();
  return ds && ds->Active() && !ds->IsEmpty() ? ds->GetBookmark() : TBookmark();
}

void TReportPipeline::Restore(const TBookmark& mark) {
  TDataSet* ds = DataSet();
  if (!ds || mark.empty()) return;
  TOwnMove own(ownMoves_);
  ds->GotoBookmark(mark);
  // A mark is taken on a record of the traversal, so it matches the master;
  // whether a run of equal keys starts there is not known.
  matched_ = true;
  atKeyStart_ = false;
}

int CompareLinkValues(const Variant& a, const Variant& b, bool caseSensitive, TCollationType collation) {
  bool an = a.IsNullOrEmpty(), bn = b.IsNullOrEmpty();
  if (an || bn) return an == bn ? 0 : an ? -1 : 1;
  auto sign = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
  if (a.IsNumeric() && b.IsNumeric()) return sign(a.AsDouble(), b.AsDouble());
  if (a.Type() == VarType::Date && b.Type() == VarType::Date) return sign(a.AsDateTime().Value, b.AsDateTime().Value);
  if (a.Type() == VarType::Boolean && b.Type() == VarType::Boolean) return sign(a.AsBoolean(), b.AsBoolean());
  QString sa = FromU16(a.AsString()), sb = FromU16(b.AsString());
  int c;
  if (collation == ctASCII)
    c = sa.compare(sb, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  else
    c = caseSensitive ? QString::localeAwareCompare(sa, sb)
                      : QString::localeAwareCompare(sa.toCaseFolded(), sb.toCaseFolded());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
