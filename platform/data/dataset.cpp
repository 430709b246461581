/*
 * Keeps one current record over a cursor that a descendant supplies, and runs opening, moving,
 * filtering, searching, editing and field access on it. A fetch goes into temp_ through
 * FetchRecord, which skips records the filter refuses; SwapActive then makes that buffer the
 * active one, so a failed fetch leaves the active bytes alone. state_ decides which buffer field
 * reads and writes reach, and short scopes switch it for filter events, calculations and walks.
 * Walks share the cursor with the active record, so cursorPosChanged_ notes that it may have moved
 * and UpdateCursorPos brings it back. BLOB values live outside the buffers, in blobs_, keyed by
 * buffer address.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <cstdio>

#include "platform/data/blob_stream.h"
#include "platform/data/data_source.h"
#include "platform/rtl/record_layout.h"
#include "platform/rtl/text.h"

namespace {

// The data sources a dataset's event copies on the stack before telling them.
constexpr size_t kInlineSources = 8;

// Set-key is left out on purpose of the callers: Post returns early in that state, and
// CheckBrowseMode gives it a branch of its own.
bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// Wider than IsEditState: it also admits the states in which an event handler may write.
// CheckFieldWriteFully narrows it again, refusing data fields during a calculation.
bool IsWriteState(TDataSetState s) {
  switch (s) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

// The offset of the bookmark flag and of the bookmark in the framework's
// layout: after the data and calculated-field areas, one 8-byte
// record-information block.
constexpr size_t kRecordInfoSize = 8;

}  // namespace

// Switches the visible state for a scope; the base state stays.
class TDataSet::TempState {
 public:
  // The const_cast lets const readers such as GetStateFieldValue switch the state. state_ is set
  // directly, not through SetState, so no source is told, modified_ survives and no stream is
  // detached.
  TempState(const TDataSet* ds, TDataSetState s)
      : ds_(const_cast<TDataSet*>(ds)), saved_(ds->state_) {
    ds_->state_ = s;
  }
  // Restoring in the destructor also covers an exception from an event handler, and lets nested
  // scopes, such as a filter event inside a walk, unwind to the right outer state.
  ~TempState() { ds_->state_ = saved_; }
  TempState(const TempState&) = delete;
  TempState& operator=(const TempState&) = delete;

 private:
  TDataSet* ds_;
  TDataSetState saved_;
};

// A record buffer for a scope, from the descendant's allocator.
class TDataSet::BufferHolder {
 public:
  explicit BufferHolder(TDataSet& ds) : ds_(ds), buf_(ds.AllocRecordBuffer()) {}
  ~BufferHolder() {
    // Streams hold the raw address of their buffer, so they are cut off before the memory goes.
    ds_.DetachBlobStreams(buf_);
    ds_.FreeRecordBuffer(buf_);
  }
  BufferHolder(const BufferHolder&) = delete;
  BufferHolder& operator=(const BufferHolder&) = delete;
  uint8_t* get() const { return buf_; }

 private:
  TDataSet& ds_;
  uint8_t* buf_;
};

namespace {

// Points the calculation buffer at another record for a scope.
class CalcBufferScope {
 public:
  // The slot is a reference, so the same class serves calcBuffer_ and filterBuffer_. The former
  // pointer is saved before the body overwrites it, and a nested scope hands the outer record back
  // when it ends.
  CalcBufferScope(uint8_t*& slot, uint8_t* buffer) : slot_(slot), saved_(slot) { slot_ = buffer; }
  ~CalcBufferScope() { slot_ = saved_; }
  CalcBufferScope(const CalcBufferScope&) = delete;
  CalcBufferScope& operator=(const CalcBufferScope&) = delete;

 private:
  uint8_t*& slot_;
  uint8_t* saved_;
};

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Descendants close in their own destructors; only the links are left.
  DetachBlobStreams(nullptr, true);
  // SetDataSet erases the source from dataSources_, so the loop runs over a copy.
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) s->SetDataSet(nullptr);
}

// --- opening and closing ---

void TDataSet::SetActive(bool value) {
  // Setting the value the dataset already has fires no events and leaves the cursor alone.
  if (value == Active()) return;
  if (value) {
    Fire(BeforeOpen);
    try {
      OpenCursor();
      bof_ = true;
      cursorPosChanged_ = true;
      InternalFirst();
      if (FetchRecord(temp_, gmNext) == grOK) {
        SwapActive();
        recordExists_ = true;
        eof_ = false;
        cursorPosChanged_ = false;
      } else {
        recordExists_ = false;
        eof_ = true;
      }
    } catch (...) {
      // This also runs when InternalOpen itself failed, so a descendant's InternalClose must cope
      // with a cursor that is only partly open. The state is still inactive here, so no source has
      // heard of the attempt.
      CloseCursor();
      throw;
    }
    // The sources are told only now, with the first record in place, so links that become active
    // have a record to read.
    SetState(dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    Fire(BeforeClose);
    // An unposted change is dropped: closing never writes.
    if (state_ == dsEdit) InternalCancel();
    // The sources hear of the closing while fields and buffers still exist, so field links can let
    // go of their TField pointers before CloseCursor removes the fields.
    SetState(dsInactive);
    // Must come before CloseCursor, which empties the list of BLOB fields this walks.
    FreeFieldBuffers();
    CloseCursor();
    Fire(AfterClose);
  }
}

// The order matters: the definitions come first, then the fields, then BindFields, which works out
// the sizes that RecordBufferSize adds up. Buffers allocated earlier would have the wrong length.
void TDataSet::OpenCursor() {
  InternalOpen();
  InternalInitFieldDefs();
  fieldDefs_.SetUpdated(true);
  bool hasDataFields = std::any_of(fields_.items_.begin(), fields_.items_.end(),
                                   [](const auto& f) { return f->IsDataField(); });
  // A dataset with nothing but calculated or lookup fields added still counts as having default
  // fields, and gets its data fields from the definitions.
  defaultFields_ = !hasDataFields;
  if (defaultFields_) {
    // Default data fields come first, before any persistent calculated or
    // lookup fields.
    std::vector<std::unique_ptr<TField>> extra = std::move(fields_.items_);
    fields_.items_.clear();
    MakeDefaultFields();
    for (auto& f : extra) fields_.items_.push_back(std::move(f));
    fields_.NamesChanged();
  }
  BindFields();
  if (TFieldSetUp setUp = fieldSetUp_.load(std::memory_order_relaxed)) setUp(*this);
  // active_ holds the current record, temp_ receives fetches, old_ keeps the values from before an
  // edit, and saved_ keeps the record an insert displaced.
  active_ = AllocRecordBuffer();
  temp_ = AllocRecordBuffer();
  old_ = AllocRecordBuffer();
  saved_ = AllocRecordBuffer();
}

// Reuses the fields kept at the last close when count, type, size and name agree at every
// position, so a pointer to such a field still names the same object after reopening. One
// difference discards them all: two kept fields against three definitions fail on the count, and
// three new ones are made.
void TDataSet::MakeDefaultFields() {
  std::vector<std::unique_ptr<TField>> kept = std::move(keptFields_);
  keptFields_.clear();
  bool fit = !kept.empty() && static_cast<int>(kept.size()) == fieldDefs_.Count();
  for (int i = 0; fit && i < fieldDefs_.Count(); ++i) {
    const TFieldDef* d = fieldDefs_.Items(i);
    const TField* f = kept[static_cast<size_t>(i)].get();
    fit = f->DataType() == d->DataType() && f->Size() == d->Size() && f->FieldName() == d->Name();
  }
  if (fit) {
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
      kept[static_cast<size_t>(i)]->ResetAsMade(*fieldDefs_.Items(i));
      fields_.items_.push_back(std::move(kept[static_cast<size_t>(i)]));
    }
    return;
  }
  kept.clear();
  // The definitions' names are unique (TFieldDefs::Add) and the list holds
  // nothing else yet, so a new field cannot meet a name already there.
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    std::unique_ptr<TField> f = fieldDefs_.Items(i)->MakeField();
    f->dataSet_ = this;
    fields_.items_.push_back(std::move(f));
  }
}

// Lays out the record buffer and ties the fields to it. Offsets are running sums: if two
// definitions take 11 and 9 bytes, they stand at 0 and 11 and dataSize_ becomes 20. Calculated and
// lookup fields get offsets from zero within an area of their own.
void TDataSet::BindFields() {
  dataOffsets_.clear();
  dataSize_ = 0;
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef* d = fieldDefs_.Items(i);
    dataOffsets_.push_back(dataSize_);
    dataSize_ += record_layout::FieldSize(d->DataType(), d->Size());
  }
  calcFieldsSize_ = 0;
  calcSlots_.clear();
  // Data fields mostly stand in the definitions' order (default fields
  // always do): the next definition is tried before the list is searched.
  // Names are unique, so the one that matches is the one a search finds.
  int next = 0;
  for (auto& f : fields_.items_) {
    if (f->IsDataField()) {
      const TFieldDef* hint = next < fieldDefs_.Count() ? fieldDefs_.Items(next) : nullptr;
      int idx = hint != nullptr && (hint->Name() == f->FieldName() || hint->SameNameAs(f->FieldName()))
                    ? next
                    : fieldDefs_.IndexOf(f->FieldName());
      // The guess goes on behind the definition just found. With definitions A, B, C and fields A,
      // C, the first matches at 0, the second misses B and is found by search at 2, and next
      // becomes 3, where no hint is left.
      next = idx + 1;
      if (idx < 0) DatabaseError(QString("Field '%1' not found").arg(f->DisplayName()));
      const TFieldDef* d = fieldDefs_.Items(idx);
      if (!FieldTypesCompatible(f->DataType(), d->DataType()))
        DatabaseError(QString("Type mismatch for field '%1', expecting: %2 actual: %3")
                          .arg(f->DisplayName(), FieldTypeName(f->DataType()),
                               FieldTypeName(d->DataType())));
      f->fieldNo_ = d->FieldNo();
      // The definition's size replaces the field's own, so that reading through the field agrees
      // with the offsets computed from the definitions above.
      f->size_ = d->Size();
    } else {
      f->fieldNo_ = 0;
      f->calcOffset_ = calcFieldsSize_;
      // The index must be the one fields_.IndexOf gives, because BLOB values of calculated fields
      // are keyed by it. It holds while the dataset is open, as AddField refuses an open one.
      calcSlots_.push_back({static_cast<int>(&f - fields_.items_.data()), calcFieldsSize_});
      calcFieldsSize_ += record_layout::FieldSize(f->DataType(), f->Size());
    }
  }
  blobFields_.clear();
  for (auto& f : fields_.items_)
    if (TBlobField* blob = f->AsBlobField()) blobFields_.push_back(blob);
  lookups_.clear();
  for (auto& f : fields_.items_) {
    if (f->FieldKind() != fkLookup) continue;
    if (!f->LookupDataSet() || f->KeyFields().isEmpty() || f->LookupKeyFields().isEmpty() ||
        f->LookupResultField().isEmpty())
      DatabaseError(QString("Lookup information for field '%1' is incomplete").arg(f->DisplayName()));
    if (f->LookupDataSet() == this)
      DatabaseError(QString("Field '%1' cannot look up its own dataset").arg(f->DisplayName()));
    lookups_.push_back({f.get(), f->KeyFields(), FieldList(f->KeyFields())});  // the key fields must exist here
    // Opened before a record is fetched here, since CalcLookupValue leaves the field empty while
    // its lookup dataset is closed.
    if (!f->LookupDataSet()->Active()) f->LookupDataSet()->Open();
  }
}

void TDataSet::CloseCursor() {
  InternalClose();
  FreeBuffers();
  blobs_.clear();
  if (defaultFields_) {
    auto& items = fields_.items_;
    keptFields_.clear();
    if (KeepsDefaultFields()) {
      for (auto& f : items)
        if (f->IsDataField()) keptFields_.push_back(std::move(f));
    }
    // Fields moved into keptFields_ left null entries behind. Those and the remaining data fields
    // go, while calculated and lookup fields stay for the next open.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const auto& f) { return f == nullptr || f->IsDataField(); }),
                items.end());
    fields_.NamesChanged();
    defaultFields_ = false;
  }
  for (auto& f : fields_.items_) f->fieldNo_ = 0;
  recordExists_ = false;
  savedExists_ = false;
  // Both ends at once is how an empty dataset looks too, so a loop that runs until the end stops
  // at once on a closed one.
  bof_ = eof_ = true;
  cursorPosChanged_ = false;
  calcFieldsSize_ = 0;
  lookups_.clear();
  blobFields_.clear();
  calcSlots_.clear();
}

void TDataSet::FreeBuffers() {
  DetachBlobStreams(nullptr);
  // Walks the addresses of the members, because FreeRecordBuffer nulls the pointer it is given. A
  // second call then finds nothing to free.
  for (uint8_t** b : {&active_, &temp_, &old_, &saved_})
    if (*b) FreeRecordBuffer(*b);
}

// --- states and notifications ---

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  // Streams made while editing must not write into the browsed record.
  if (IsEditState(state_) && !IsEditState(value)) DetachBlobStreams(nullptr);
  // TempState leaves baseState_ alone, so under dsOldValue GetActiveRecordBuffer can still tell an
  // edit from an insert. Clearing modified_ at each change of state makes a new edit start as
  // untouched.
  state_ = baseState_ = value;
  modified_ = false;
  DataEvent(deUpdateState);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

// A source with just OnStateChange does not count here: state events are sent to the sources
// without asking this.
bool TDataSet::Listens(const TDataSource* s) { return !s->links_.empty() || s->OnDataChange || s->OnUpdateData; }

// A quick way out for field writes nobody follows. With controls disabled it does not leave early,
// as NotifySources still has to note the change in pendingChange_.
void TDataSet::FieldChangeToSources(TField* field) {
  if (disableCount_ == 0 && std::none_of(dataSources_.begin(), dataSources_.end(), Listens)) return;
  NotifySources(deFieldChange, field);
}

void TDataSet::NotifySources(TDataEvent event, TField* field) {
  if (disableCount_ > 0) {
    // A suppressed state change needs no mark, because EnableControls compares the state with the
    // one kept by DisableControls.
    if (event != deUpdateState) pendingChange_ = true;
    return;
  }
  // A source follows the state itself; anything else reaches only its
  // links and its own handlers, so a source with neither (a module's
  // source whose form is closed) is passed by. It is asked when its turn
  // comes, as a link made while an earlier source is told counts.
  auto tell = [event, field](TDataSource* s) {
    if (event == deUpdateState || Listens(s)) s->DataEvent(event, field);
  };
  // The sources are told from a copy, as one may leave the list while it is
  // told; the copy of the few a dataset has stays on the stack (a field
  // write told its sources through a list made on the heap).
  const size_t count = dataSources_.size();
  if (count == 1) {  // the usual one: a copy of it needs no array
    tell(dataSources_.front());
    return;
  }
  if (count <= kInlineSources) {
    std::array<TDataSource*, kInlineSources> told;
    std::copy(dataSources_.begin(), dataSources_.end(), told.begin());
    for (size_t i = 0; i < count; ++i) tell(told[i]);
    return;
  }
  for (TDataSource* s : std::vector<TDataSource*>(dataSources_)) tell(s);
}

void TDataSet::DisableControls() {
  // Calls nest, and the outermost one alone records the state, so a pair inside another pair does
  // not overwrite what the last EnableControls compares with.
  if (disableCount_++ == 0) {
    disableState_ = state_;
    pendingChange_ = false;
  }
}

void TDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored, and inner calls of a nest just count
  // down.
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState);
  // Sent when the dataset was open both before and after. If it was opened or closed meanwhile,
  // the state event above already makes the links start over or let go.
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(deDataSetChange);
}

// Climbs from a source to its dataset and on to that dataset's own master source, looking for this
// one. If D is a detail of this dataset, a source on D leads to D, then to D's master source, then
// here, and the answer is true, so the link would close a circle.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // Bounded walk: a chain longer than any real form means a loop already.
  for (int guard = 0; source && guard < 256; ++guard) {
    const TDataSet* ds = source->DataSet();
    if (!ds) return false;
    if (ds == this) return true;
    source = ds->GetDataSource();
  }
  // A null source means the chain ended without meeting this dataset. One still set after 256
  // steps is taken for a loop and answered as linked.
  return source != nullptr;
}

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll); }
void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }
void TDataSet::DoBeforeDelete() { Fire(BeforeDelete); }

// --- fetching ---

void TDataSet::SwapActive() {
  // Exchanges the pointers and copies no bytes. The former record now sits in temp_, which the
  // next fetch overwrites, so streams made on it are cut off.
  std::swap(active_, temp_);
  DetachBlobStreams(temp_);
}

// Walks, searches and failed moves leave the cursor away from the active record; this returns it
// by the bookmark stored in the buffer. It must run before work that applies to the cursor's
// record, as in Edit, Post, Delete and Refresh, or that work would hit another record.
void TDataSet::UpdateCursorPos() {
  if (cursorPosChanged_ && recordExists_) InternalSetToRecord(active_);
  cursorPosChanged_ = false;
}

void TDataSet::InternalSetToRecord(uint8_t* buffer) {
  TBookmark bm;
  GetBookmarkData(buffer, bm);
  InternalGotoBookmark(bm);
}

// Reads until a record passes the filter. If the filter accepts just the second and fourth of four
// records, gmNext from before the first reads one, drops it and returns the second.
TGetResult TDataSet::FetchRecord(uint8_t* buffer, TGetMode mode, bool calculate) {
  for (;;) {
    TGetResult r = GetRecord(buffer, mode, true);
    if (r != grOK) return r;
    // The calculation clears the calculated values itself; they are
    // cleared first only where something reads them before it (the
    // filter event) or nothing calculates them.
    const bool filterReads = !filtersItself_ && filtered_ && OnFilterRecord;
    if (!calculate || filterReads) ClearCalcFields(buffer);
    if (!FilterAccepts(buffer)) {
      // Asking for the current record again would give the same refused one without end, so here a
      // refusal is an error. Resync relies on that to try the neighbours.
      if (mode == gmCurrent) return grError;
      continue;
    }
    if (calculate) CalculateFields(buffer);
    return grOK;
  }
}

// With filtersItself_ set the descendant has sifted the records already, and the event is not
// asked here.
bool TDataSet::FilterAccepts(uint8_t* buffer) {
  if (filtersItself_ || !filtered_ || !OnFilterRecord) return true;
  return FilterRecordAccepted(buffer);
}

// Unlike FilterAccepts, this does not look at filtered_. The dsFilter state makes field reads come
// from the candidate's buffer, and accept starts as true, so a handler that leaves it alone keeps
// the record.
bool TDataSet::FilterRecordAccepted(uint8_t* buffer) {
  if (!OnFilterRecord) return true;
  CalcBufferScope scope(filterBuffer_, buffer);
  TempState ts(this, dsFilter);
  bool accept = true;
  OnFilterRecord(this, accept);
  return accept;
}

// Takes whatever record the cursor stands on, or else the next, or else the previous one. After
// the last of three records is deleted, the first two tries fail and gmPrior makes the second
// active. The flag is cleared first because here the cursor, not the old buffer, says where the
// dataset is.
void TDataSet::Resync() {
  cursorPosChanged_ = false;
  bool found = FetchRecord(temp_, gmCurrent) == grOK || FetchRecord(temp_, gmNext) == grOK ||
               FetchRecord(temp_, gmPrior) == grOK;
  if (found) {
    SwapActive();
    recordExists_ = true;
    bof_ = eof_ = false;
  } else {
    recordExists_ = false;
    bof_ = eof_ = true;
  }
  DataEvent(deDataSetChange);
}

// --- navigation ---

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Set before the cursor moves, so that an exception from the descendant leaves the dataset
  // knowing its cursor may be elsewhere.
  cursorPosChanged_ = true;
  InternalFirst();
  if (FetchRecord(temp_, gmNext) == grOK) {
    SwapActive();
    recordExists_ = true;
    eof_ = false;
    cursorPosChanged_ = false;
  } else {
    // active_ still holds the bytes of the former record. recordExists_ is what keeps
    // GetActiveRecordBuffer from handing them out while browsing.
    recordExists_ = false;
    eof_ = true;
  }
  bof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// The mirror of First: it fetches backwards from the end and sets eof_ whatever it finds, and bof_
// as well when no record passes.
void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  cursorPosChanged_ = true;
  InternalLast();
  if (FetchRecord(temp_, gmPrior) == grOK) {
    SwapActive();
    recordExists_ = true;
    bof_ = false;
    cursorPosChanged_ = false;
  } else {
    recordExists_ = false;
    bof_ = true;
  }
  eof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Returns how far it got, negative when going back. From the third of five records, MoveBy(5)
// steps twice, fails on the next fetch, sets eof_, stays on the fifth and returns 2.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    // Landing on the last record does not set eof_; a fetch that goes past it does. MoveBy(1) onto
    // the last record therefore leaves both flags false.
    bof_ = eof_ = false;
    UpdateCursorPos();
    while (distance != 0) {
      TGetMode mode = distance > 0 ? gmNext : gmPrior;
      // Raised before each fetch and lowered after a good one. When the step fails, the cursor has
      // left the active record and the flag stays set for UpdateCursorPos.
      cursorPosChanged_ = true;
      if (FetchRecord(temp_, mode) != grOK) {
        (distance > 0 ? eof_ : bof_) = true;
        break;
      }
      SwapActive();
      cursorPosChanged_ = false;
      moved += distance > 0 ? 1 : -1;
      distance += distance > 0 ? -1 : 1;
    }
    DataEvent(deDataSetScroll);
    DoAfterScroll();
  }
  return moved;
}

bool TDataSet::IsEmpty() const { return !recordExists_; }

// Empty when there is no record and during an insert, since the new record has no place of its own
// yet.
TBookmark TDataSet::GetBookmark() const {
  TBookmark bm;
  if (recordExists_ && state_ != dsInsert) GetBookmarkData(active_, bm);
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  cursorPosChanged_ = true;
  InternalGotoBookmark(bookmark);
  // A record that exists but is refused by the filter ends here too. The active record is
  // unchanged then, and cursorPosChanged_ stays set so the cursor is brought back later.
  if (FetchRecord(temp_, gmCurrent) != grOK) DatabaseError("Record not found");
  SwapActive();
  recordExists_ = true;
  bof_ = eof_ = false;
  cursorPosChanged_ = false;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Moves the shared cursor, hence the flag. It reads with GetRecord and not FetchRecord, so a
// record the filter hides still counts as valid. An exception other than EDatabaseError passes
// through to the caller.
bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.empty() || !Active()) return false;
  cursorPosChanged_ = true;
  try {
    InternalGotoBookmark(bookmark);
  } catch (const EDatabaseError&) {
    return false;  // the descendant's answer for a bookmark it no longer knows
  }
  BufferHolder buf(*this);
  return GetRecord(buf.get(), gmCurrent, false) == grOK;
}

// Two empty bookmarks are equal and an empty one sorts after a filled one. The rest compare
// element by element, so the result orders the bytes and need not follow the order of the records.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())   ? -1
         : std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()) ? 1
                                                                                 : 0;
}

// Walks the accepted records from the first until visit returns false. It uses its own buffer, so
// the active record, bof_ and eof_ do not change, but the cursor does. During a visit the fields
// read from the visited record, and writes to data fields are refused.
void TDataSet::ForEachRecord(const std::function<bool(const TBookmark&)>& visit) {
  CheckActive();
  BufferHolder buf(*this);
  cursorPosChanged_ = true;
  InternalFirst();
  while (FetchRecord(buf.get(), gmNext) == grOK) {
    TBookmark bm;
    GetBookmarkData(buf.get(), bm);
    CalcBufferScope scope(calcBuffer_, buf.get());
    TempState ts(this, dsCalcFields);
    if (!visit(bm)) break;
  }
}

// Reads one record through the fields without making it active. The cursor stays on it, which
// BookmarkValid has already noted in cursorPosChanged_.
bool TDataSet::ReadRecord(const TBookmark& bookmark, const std::function<void()>& read) {
  CheckActive();
  if (!BookmarkValid(bookmark)) return false;
  InternalGotoBookmark(bookmark);
  return ReadCursorRecord(read);
}

// Reads the record under the cursor and returns false when there is none or the filter refuses it.
// It does not set cursorPosChanged_, so whoever placed the cursor must have done so.
bool TDataSet::ReadCursorRecord(const std::function<void()>& read) {
  BufferHolder buf(*this);
  if (FetchRecord(buf.get(), gmCurrent) != grOK) return false;
  CalcBufferScope scope(calcBuffer_, buf.get());
  TempState ts(this, dsCalcFields);
  read();
  return true;
}

TDataSet::TVisitEnd TDataSet::VisitRecords(const TBookmark& from, bool forward,
                                           const std::function<bool(const TBookmark&)>& visit, bool calculate) {
  return WalkRecords(from, forward, &visit, nullptr, calculate);
}

TDataSet::TVisitEnd TDataSet::VisitRecords(const TBookmark& from, bool forward, const std::function<bool()>& visit,
                                           bool calculate) {
  return WalkRecords(from, forward, nullptr, &visit, calculate);
}

// Serves both VisitRecords forms, so exactly one of marked and plain is given. A starting
// bookmark's own record is visited first: among five records, going backward from the third visits
// 3, 2 and 1.
TDataSet::TVisitEnd TDataSet::WalkRecords(const TBookmark& from, bool forward,
                                          const std::function<bool(const TBookmark&)>* marked,
                                          const std::function<bool()>* plain, bool calculate) {
  CheckActive();
  BufferHolder buf(*this);
  cursorPosChanged_ = true;
  const TGetMode step = forward ? gmNext : gmPrior;
  TGetResult r;
  if (from.empty()) {
    if (forward)
      InternalFirst();
    else
      InternalLast();
    r = FetchRecord(buf.get(), step, calculate);
  } else {
    // A record another session deleted is not there to start from, and a
    // cursor may stand on a neighbour after looking for it.
    if (!BookmarkValid(from)) return TVisitEnd::NoStart;
    InternalGotoBookmark(from);
    r = FetchRecord(buf.get(), gmCurrent, calculate);
    if (r != grOK) return TVisitEnd::NoStart;
  }
  TBookmark bm;  // one buffer for the walk: a long count allocates nothing per record
  for (; r == grOK; r = FetchRecord(buf.get(), step, calculate)) {
    if (marked) GetBookmarkData(buf.get(), bm);
    // The scopes end with each visit, so the next fetch runs in the dataset's own state and not
    // inside dsCalcFields.
    CalcBufferScope scope(calcBuffer_, buf.get());
    TempState ts(this, dsCalcFields);
    if (!(marked ? (*marked)(bm) : (*plain)())) return TVisitEnd::Stopped;
  }
  return TVisitEnd::ReachedEnd;
}

// Gives the bookmark of the record a pending insert goes before. It is empty for an append, whose
// flag is bfEOF, and when there was no record to insert before.
TBookmark TDataSet::InsertionPoint() const {
  TBookmark bm;
  if (state_ == dsInsert && savedExists_ && GetBookmarkFlag(active_) == bfInserted) GetBookmarkData(saved_, bm);
  return bm;
}

// Counts by walking, so the filter applies and the cost grows with the number of records. The walk
// moves the cursor, which is why the const is cast away.
int TDataSet::GetRecordCount() const {
  if (!Active()) return 0;
  int n = 0;
  const_cast<TDataSet*>(this)->ForEachRecord([&](const TBookmark&) {
    ++n;
    return true;
  });
  return n;
}

// The place counts from 1 among the accepted records and is found by walking up to the current
// one. No record gives 0 and an insert gives -1.
int TDataSet::GetRecNo() const {
  if (!Active() || !recordExists_) return 0;
  if (state_ == dsInsert) return -1;
  TBookmark current = GetBookmark();
  int n = 0, found = 0;
  const_cast<TDataSet*>(this)->ForEachRecord([&](const TBookmark& bm) {
    ++n;
    if (CompareBookmarks(bm, current) == 0) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

void TDataSet::DoSetRecNo(int value) {
  CheckBrowseMode();
  if (value < 1 || value == RecNo()) return;
  TBookmark target;
  int n = 0;
  ForEachRecord([&](const TBookmark& bm) {
    if (++n < value) return true;
    target = bm;
    return false;
  });
  // A number past the end leaves the target empty and the position alone: with three records and a
  // value of 5, the count stops at 3 without a match.
  if (!target.empty()) GotoBookmark(target);
}

// --- searching ---

std::vector<TField*> TDataSet::FieldList(const QString& names) const {
  std::vector<TField*> out;
  for (const QString& part : names.split(';')) {
    QString name = part.trimmed();
    // Blank parts are passed over, so "A; ;B" gives two fields and an empty string gives none.
    // Callers that need a field test for the empty list.
    if (!name.isEmpty()) out.push_back(FieldByName(name));
  }
  return out;
}

namespace {

// Brings the key to exactly count values, so RecordMatches can index both lists alike. With three
// fields, a plain 7 becomes 7, Null, Null; an array of five keeps its first three.
std::vector<Variant> KeyValueList(const Variant& keyValues, size_t count) {
  std::vector<Variant> values;
  if (keyValues.Type() == VarType::Array) {
    for (const Variant& v : keyValues.AsArray())
      if (values.size() < count) values.push_back(v);
  } else {
    values.push_back(keyValues);
  }
  while (values.size() < count) values.push_back(Variant::Null());
  return values;
}

}  // namespace

// Reads through the fields, so it has to run inside a visit, where the state points them at the
// visited record.
bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                             TLocateOptions options) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    TField* f = fields[i];
    const Variant& key = values[i];
    Variant v = f->AsVariant();
    if (key.IsNullOrEmpty() || v.IsNullOrEmpty()) {
      // Null and empty match each other and nothing else, so a missing key value finds records
      // where that field is blank.
      if (key.IsNullOrEmpty() != v.IsNullOrEmpty()) return false;
      continue;
    }
    if (record_layout::IsText(f->DataType()) || f->DataType() == TFieldType::ftMemo ||
        f->DataType() == TFieldType::ftWideMemo) {
      std::u16string a = v.AsString(), b = key.AsString();
      if (options.Contains(loCaseInsensitive)) {
        a = UpperCase(a);
        b = UpperCase(b);
      }
      // A partial match is allowed on the last key field alone. For "Code;Name" the code must be
      // equal, while a name key of "ab" accepts "abc" but not "a".
      bool partial = options.Contains(loPartialKey) && i + 1 == fields.size();
      if (partial ? a.compare(0, b.size(), b) != 0 || a.size() < b.size() : a != b) return false;
    } else if (!(v == f->Convert(key))) {
      return false;
    }
  }
  return true;
}

// Searches from the first record, not from the current one, so repeating the call finds the same
// record again. A pending edit is posted or cancelled first.
bool TDataSet::Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields = FieldList(keyFields);
  if (fields.empty()) DatabaseError("No fields specified for locate");
  std::vector<Variant> values = KeyValueList(keyValues, fields.size());
  DoBeforeScroll();
  bool found = false;
  TBookmark target;
  ForEachRecord([&](const TBookmark& bm) {
    if (!RecordMatches(fields, values, options)) return true;
    found = true;
    target = bm;
    return false;
  });
  // The active record was not touched by the walk, so a miss leaves it current, although
  // BeforeScroll has already fired.
  if (!found) return false;
  InternalGotoBookmark(target);
  Resync();
  DoAfterScroll();
  return true;
}

// Finds the first match without making it active and without leaving an edit, so it can serve
// calculations. It returns Null when nothing matches, a plain value for one result field, and
// otherwise an array in the order the fields are named.
Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues,
                         const QString& resultFields) {
  CheckActive();
  std::vector<TField*> fields = FieldList(keyFields);
  if (fields.empty()) DatabaseError("No fields specified for locate");
  std::vector<TField*> results = FieldList(resultFields);
  std::vector<Variant> values = KeyValueList(keyValues, fields.size());
  Variant result = Variant::Null();
  ForEachRecord([&](const TBookmark&) {
    if (!RecordMatches(fields, values, TLocateOptions{})) return true;
    if (results.size() == 1) {
      result = results[0]->AsVariant();
    } else {
      Variant::Array arr;
      for (TField* r : results) arr.push_back(r->AsVariant());
      result = Variant(std::move(arr));
    }
    return false;
  });
  return result;
}

// --- editing ---

void TDataSet::HandleOperationError(const Exception& e, const TDataSetErrorEvent& onError) {
  // The bare throw raises the exception being handled again, so this must be called from within a
  // catch block. EAbort bypasses the event.
  if (dynamic_cast<const EAbort*>(&e) != nullptr || !onError) throw;
  // Starting from daFail means that a handler which does not choose an action lets the error
  // through.
  TDataAction action = daFail;
  onError(this, e, action);
  if (action == daFail) throw;
  if (action == daAbort) Abort();
  // daRetry: the operation runs again
}

// On an empty dataset this starts an insert instead, as there is no record to change. While
// already editing or inserting it does nothing.
void TDataSet::Edit() {
  if (IsEditState(state_)) return;
  CheckActive();
  if (!recordExists_) {
    Insert();
    return;
  }
  CheckCanModify();
  Fire(BeforeEdit);
  TryOperation(
      [&] {
        UpdateCursorPos();
        InternalEdit();
      },
      OnEditError);
  // Taken after InternalEdit, so whatever that call changed in the buffer belongs to the old
  // values, and before the state changes, so old values can be read as soon as the sources hear of
  // the edit.
  CopyRecordBuffer(active_, old_);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

// Sets the current record aside in saved_ and builds the new one in the other buffer, so a cancel
// needs no fetch. An append skips UpdateCursorPos because it has no neighbour to stand before.
void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
  if (!append) UpdateCursorPos();
  // The record that was current comes back if the insert is cancelled.
  std::swap(active_, saved_);
  DetachBlobStreams(saved_);
  savedExists_ = recordExists_;
  savedBof_ = bof_;
  savedEof_ = eof_;
  try {
    InternalInsert();
    InternalInitRecord(active_);
    ClearCalcFields(active_);
    // Post and InsertionPoint read this flag to tell an insert, which goes before the saved
    // record, from an append.
    SetBookmarkFlag(active_, append ? bfEOF : bfInserted);
  } catch (...) {
    // The state has not changed yet, so putting the buffers back is enough here. The later handler
    // must also return to browsing and tell the sources.
    RestoreAfterInsert();
    throw;
  }
  recordExists_ = true;
  bof_ = eof_ = false;
  SetState(dsInsert);
  try {
    // Runs in dsInsert, so the handler can fill in default values.
    DoOnNewRecord();
  } catch (...) {
    RestoreAfterInsert();
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    throw;
  }
  // Defaults written by OnNewRecord do not count as a change. CheckBrowseMode then cancels an
  // insert the user left untouched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

// Values go to the fields in list order. An Empty one is skipped and leaves what OnNewRecord set.
// The count is checked before the insert begins, so too many values change nothing.
void TDataSet::InsertAppendRecord(const std::vector<Variant>& values, bool append) {
  CheckActive();
  if (values.size() > static_cast<size_t>(fields_.Count()))
    DatabaseError(QString("%1 values given for the %2 fields of '%3'")
                      .arg(values.size())
                      .arg(fields_.Count())
                      .arg(Name));
  BeginInsertAppend(append);
  for (size_t i = 0; i < values.size(); ++i)
    if (!values[i].IsEmpty()) fields_[static_cast<int>(i)]->SetAsVariant(values[i]);
  Post();
}

// Undoes the exchange made by BeginInsertAppend, along with the flags saved there. The abandoned
// record's streams are cut off, and the cursor counts as moved because InternalInsert may have
// shifted it.
void TDataSet::RestoreAfterInsert() {
  std::swap(active_, saved_);
  DetachBlobStreams(saved_);
  recordExists_ = savedExists_;
  bof_ = savedBof_;
  eof_ = savedEof_;
  savedExists_ = false;
  cursorPosChanged_ = true;
}

// Asks the linked controls to write their pending input into the record. It has to come before a
// decision that depends on modified_ or on field values.
void TDataSet::UpdateRecord() {
  if (!IsWriteState(state_)) DatabaseError("Dataset not in edit or insert mode");
  DataEvent(deUpdateRecord);
}

// Runs inside Post's TryOperation, so a missing value is reported through OnPostError before
// InternalPost is reached. Read-only fields and fields of other kinds than fkData are not checked.
void TDataSet::CheckRequiredFields() {
  // Most fields of a program's tables are not required: walking them all
  // at every post cost more than the checks of the few that are.
  for (TField* f : fields_.RequiredFields())
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseError(QString("Field '%1' must have a value").arg(f->DisplayName()));
}

// Controls write their input first, then BeforePost runs, then the required fields are checked, so
// the event can still supply a missing value. In set-key state the work ends after the controls
// have written.
void TDataSet::Post() {
  CheckActive();
  UpdateRecord();
  if (!IsEditState(state_)) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  // OnPostWrite receives this step to run it at a moment of its choosing. Nothing else here calls
  // InternalPost, so such a handler must call it for the record to be stored.
  auto Write = [&] {
    TryOperation(
        [&] {
          CheckRequiredFields();
          if (state_ == dsEdit) {
            UpdateCursorPos();
          } else if (cursorPosChanged_ && savedExists_ && GetBookmarkFlag(active_) == bfInserted) {
            // An insert goes before the record that was current.
            InternalSetToRecord(saved_);
          }
          // Set before InternalPost so that a second try after an error first puts the cursor back
          // where the write belongs.
          cursorPosChanged_ = true;
          InternalPost();
        },
        OnPostError);
  };
  if (OnPostWrite)
    OnPostWrite(this, Write);
  else
    Write();
  savedExists_ = false;
  FreeFieldBuffers();
  SetState(dsBrowse);
  // Reads the stored record back from the cursor. If the filter no longer accepts it, the next or
  // else the previous accepted record becomes active.
  Resync();
  Fire(AfterPost);
}

// An edit is undone by fetching the record again over the changed buffer, an insert by swapping
// the saved buffer back. Outside those two states nothing happens.
void TDataSet::Cancel() {
  if (!IsEditState(state_)) return;
  Fire(BeforeCancel);
  FreeFieldBuffers();
  if (state_ == dsEdit) {
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync();
  } else {
    InternalCancel();
    RestoreAfterInsert();
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
  }
  Fire(AfterCancel);
}

// During an insert there is no stored record yet, so the call amounts to Cancel.
void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (!recordExists_) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  auto Write = [&] {
    DoBeforeDelete();
    DoBeforeScroll();
    TryOperation(
        [&] {
          UpdateCursorPos();
          cursorPosChanged_ = true;
          InternalDelete();
        },
        OnDeleteError);
  };
  if (OnDeleteWrite)
    OnDeleteWrite(this, Write);
  else
    Write();
  SetState(dsBrowse);
  // The cursor still stands where the deleted record was, so this picks the record that took its
  // place, or a neighbour, or finds the dataset empty.
  Resync();
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  const bool hadRecord = recordExists_;
  cursorPosChanged_ = true;
  InternalRefresh();
  cursorPosChanged_ = false;
  // The record stays active while it still exists. Otherwise, and when the
  // dataset was empty, start again from the first record: a cursor that was
  // empty may still stand at both ends, from where stepping finds none of
  // the rows that came since, and one whose record went may stand anywhere.
  bool found = hadRecord && FetchRecord(temp_, gmCurrent) == grOK;
  bool atFirst = false;
  if (!found) {
    InternalFirst();
    found = atFirst = FetchRecord(temp_, gmNext) == grOK;
  }
  if (found) {
    SwapActive();
    recordExists_ = true;
    // True only when the dataset had to start over; a record that was kept does not claim to be
    // the first.
    bof_ = atFirst;
    eof_ = false;
  } else {
    recordExists_ = false;
    bof_ = eof_ = true;
  }
  DataEvent(deDataSetChange);
  Fire(AfterRefresh);
}

// The gate before moves, searches and filter changes: it returns with the dataset browsing or
// raises. An edit with changes is posted and one without is cancelled, so stepping through records
// in edit mode stores nothing needlessly.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  if (IsEditState(state_)) {
    // Must come before modified_ is tested, since text still waiting in a control sets that flag
    // only when it is written to its field.
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  } else if (state_ == dsSetKey) {
    Post();
  }
}

// --- filters ---

void TDataSet::SetFilter(const QString& text) {
  if (text == filterText_) return;
  // A pending edit is settled while the old filter still holds, because posting fetches through
  // the filter. With filtering off, the new text is just stored.
  if (Active() && filtered_) CheckBrowseMode();
  filterText_ = text;
  if (Active() && filtered_) First();
}

void TDataSet::SetFiltered(bool value) {
  if (value == filtered_) return;
  // Also done when filtering is being switched on, since the edited record might be one the filter
  // hides.
  if (Active()) CheckBrowseMode();
  filtered_ = value;
  if (Active()) First();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (options == filterOptions_) return;
  if (Active() && filtered_) CheckBrowseMode();
  filterOptions_ = options;
  if (Active() && filtered_) First();
}

// --- field values ---

TField* TDataSet::AddField(std::unique_ptr<TField> field) {
  // The record layout is fixed when the dataset opens, so a field that joined later would have no
  // place in the buffers.
  CheckInactive();
  if (fields_.FindField(field->FieldName()))
    DatabaseError(QString("Duplicate field name '%1'").arg(field->FieldName()));
  field->dataSet_ = this;
  fields_.items_.push_back(std::move(field));
  fields_.NamesChanged();
  return fields_.items_.back().get();
}

Variant TDataSet::FieldValues(const QString& fieldNames) const {
  std::vector<TField*> fields = FieldList(fieldNames);
  if (fields.size() == 1) return fields[0]->AsVariant();
  Variant::Array values;
  for (TField* f : fields) values.push_back(f->AsVariant());
  return Variant(std::move(values));
}

// The number of values is checked before the first write, so a mismatch leaves the record
// unchanged. A single field takes the value as it is, with no array around it.
void TDataSet::SetFieldValues(const QString& fieldNames, const Variant& values) {
  std::vector<TField*> fields = FieldList(fieldNames);
  if (fields.size() == 1) {
    fields[0]->SetAsVariant(values);
    return;
  }
  if (values.Type() != VarType::Array || values.AsArray().size() != fields.size())
    DatabaseError(QString("Values for '%1' must be an array of %2 values")
                      .arg(fieldNames)
                      .arg(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetAsVariant(values.AsArray()[i]);
}

// Maps the state to the buffer that fields work on. Null means there is no record: reads then give
// Null and writes raise an error. A record being inserted has no old values, and a browsed one is
// its own old value.
uint8_t* TDataSet::GetActiveRecordBuffer() const {
  switch (state_) {
    case dsBrowse:
    case dsBlockRead:
      return recordExists_ ? active_ : nullptr;
    case dsEdit:
    case dsInsert:
      return active_;
    case dsNewValue:
      return recordExists_ ? active_ : nullptr;
    case dsCalcFields:
    case dsInternalCalc:
      return calcBuffer_;
    case dsFilter:
      return filterBuffer_;
    case dsOldValue:
      if (baseState_ == dsEdit) return old_;
      if (baseState_ == dsInsert) return nullptr;
      return recordExists_ ? active_ : nullptr;
    default:
      return nullptr;
  }
}

Variant TDataSet::GetFieldValue(const TField* field) const {
  // While a value is being validated, reading the field gives the new value, although the buffer
  // still holds the former one.
  if (field->validating_) return field->pending_;
  const uint8_t* buffer = StateBuffer();
  if (!buffer) return Variant::Null();
  if (!field->IsDataField()) {
    const uint8_t* p = buffer + CalcFieldsOffset() + field->calcOffset_;
    if (record_layout::IsNull(p)) return Variant::Null();
    if (record_layout::IsBlob(field->DataType())) {
      // Data fields are keyed by their positive field number and the others by a negative place,
      // so both share one map without clashing. The field at index 2, for example, has the key -3.
      const Variant* v = FindBlob(buffer, -(fields_.IndexOf(field) + 1));
      return v ? *v : Variant::Null();
    }
    return record_layout::Read(field->DataType(), field->Size(), p);
  }
  Variant v;
  if (!GetFieldData(field, buffer, v)) return Variant::Null();
  return v;
}

// Answers Unsupported for a field being validated or not stored as data, because those values are
// not where the descendant reads. The two text forms below follow the same rule.
TFieldRead TDataSet::ReadFieldScalar(const TField* field, TFieldScalar& out) const {
  if (field->validating_ || !field->IsDataField()) return TFieldRead::Unsupported;
  const uint8_t* buffer = StateBuffer();
  if (!buffer) return TFieldRead::Null;
  return GetFieldScalar(field, buffer, out);
}

TFieldRead TDataSet::ReadFieldText(const TField* field, QString* out) const {
  if (field->validating_ || !field->IsDataField()) return TFieldRead::Unsupported;
  const uint8_t* buffer = StateBuffer();
  if (!buffer) return TFieldRead::Null;
  return GetFieldText(field, buffer, out);
}

TFieldRead TDataSet::SameFieldText(const TField* field, std::u16string_view text, bool& same) const {
  if (field->validating_ || !field->IsDataField()) return TFieldRead::Unsupported;
  const uint8_t* buffer = StateBuffer();
  if (!buffer) return TFieldRead::Null;
  return CompareFieldText(field, buffer, text, same);
}

// Reads the field as another state would see it. During an edit, dsOldValue gives the value from
// old_ while the active buffer holds the changed one.
Variant TDataSet::GetStateFieldValue(TDataSetState state, const TField* field) const {
  TempState ts(this, state);
  return GetFieldValue(field);
}

// Returns the buffer to write to or raises. An OnCalcFields handler can write calculated fields
// but not data fields, and read-only does not apply to search keys or filter values.
uint8_t* TDataSet::CheckFieldWriteFully(const TField* field, TDataSetState st) const {
  if (st == dsOldValue)
    DatabaseError(QString("Field '%1' cannot be modified").arg(field->DisplayName()));
  if (!IsWriteState(st)) DatabaseError("Dataset not in edit or insert mode");
  uint8_t* buffer = StateBuffer();
  if (!buffer) DatabaseError("Dataset not in edit or insert mode");
  if (field->IsDataField()) {
    if (st == dsCalcFields) DatabaseError("Dataset not in edit or insert mode");
    if (field->ReadOnly() && st != dsSetKey && st != dsFilter)
      DatabaseError(QString("Field '%1' cannot be modified").arg(field->DisplayName()));
  }
  return buffer;
}

void TDataSet::SetFieldValue(TField* field, const Variant& value) {
  TDataSetState st = state_;
  uint8_t* buffer = CheckFieldWrite(field, st);
  if (field->IsDataField()) {
    // Comes before the write, so a value refused by validation leaves the record as it was.
    field->Validate(value);
    SetFieldData(field, buffer, value);
  } else {
    // The field's place in the list (a linear search) keys its BLOB value
    // only; the calculated fields of a record are written at every
    // recalculation, nearly all of them of other kinds.
    uint8_t* p = buffer + CalcFieldsOffset() + field->calcOffset_;
    if (value.IsNullOrEmpty()) {
      record_layout::SetNull(p);
      auto& held = blobs_[buffer];
      if (!held.empty()) held.erase(-(fields_.IndexOf(field) + 1));
    } else if (record_layout::IsBlob(field->DataType())) {
      // The value itself goes to blobs_. The slot keeps just the mark that reads test before they
      // look there.
      p[0] = 0;
      BlobSlot(buffer, -(fields_.IndexOf(field) + 1)) = value;
    } else {
      record_layout::Write(field->DataType(), field->Size(), p, value);
    }
  }
  // A calculation runs for each record fetched, so announcing its writes would tell the controls
  // about records that are not current.
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue) DataEvent(deFieldChange, field);
}

// Hands text to the descendant without building a Variant, for the common case of a plain data
// field.
void TDataSet::SetFieldText(TField* field, const QString& text) {
  // OnValidate reads the value being written as a Variant, and calculated
  // fields keep theirs in the framework's layout: both the general way.
  if (!field->IsDataField() || field->OnValidate) {
    SetFieldValue(field, Variant(ToU16(text)));
    return;
  }
  TDataSetState st = state_;
  uint8_t* buffer = CheckFieldWrite(field, st);
  const std::u16string_view units(reinterpret_cast<const char16_t*>(text.constData()),
                                  static_cast<size_t>(text.size()));
  // The view borrows the characters of text. They are copied only when the descendant declines the
  // direct form.
  if (!SetFieldTextData(field, buffer, units)) SetFieldData(field, buffer, Variant(std::u16string(units)));
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue) DataEvent(deFieldChange, field);
}

// Buffers are reused from record to record, so without this a field that nobody calculates would
// show the value of an earlier record.
void TDataSet::ClearCalcFields(uint8_t* buffer) {
  if (!HasCalcFields()) return;
  // The BLOB values are keyed by the field's place, which the walk knows.
  auto held = blobs_.find(buffer);
  const bool anyHeld = held != blobs_.end() && !held->second.empty();
  uint8_t* calc = buffer + CalcFieldsOffset();
  for (const CalcSlot& slot : calcSlots_) {
    record_layout::SetNull(calc + slot.offset);
    if (anyHeld) held->second.erase(-(slot.index + 1));
  }
}

// The order is part of the contract: values are cleared, lookups are filled in field order, then
// OnCalcFields runs and can use them. A lookup keyed by another lookup that stands later in the
// list finds that key still null and stays empty.
void TDataSet::CalculateFields(uint8_t* buffer, bool afterFieldWrite) {
  if (!HasCalcFields()) return;
  CalcBufferScope scope(calcBuffer_, buffer);
  TempState ts(this, dsCalcFields);
  ClearCalcFields(buffer);
  for (LookupSlot& slot : lookups_) CalcLookupValue(slot, afterFieldWrite);
  Fire(OnCalcFields);
}

void TDataSet::CalcLookupValue(LookupSlot& slot, bool remembered) {
  TField* field = slot.field;
  TDataSet* lookup = field->LookupDataSet();
  if (!lookup || !lookup->Active()) return;  // reads as empty while closed
  // Key fields named anew while open are found again.
  if (slot.keyNames != field->KeyFields()) {
    slot.keys = FieldList(field->KeyFields());
    slot.keyNames = field->KeyFields();
  }
  Variant key;
  if (slot.keys.size() == 1) {
    // A blank key means no lookup at all, so the field keeps the null set by ClearCalcFields and
    // does not match a blank key in the other dataset.
    if (slot.keys[0]->IsNull()) return;
    key = slot.keys[0]->AsVariant();
  } else {
    Variant::Array values;
    for (TField* k : slot.keys) {
      if (k->IsNull()) return;
      values.push_back(k->AsVariant());
    }
    key = values.size() == 1 ? values[0] : Variant(std::move(values));
  }
  // Each write to a record being edited recalculates it; the lookup dataset
  // is asked again only when the key or that dataset changed since. A
  // record read afresh always asks.
  TField::LookupMemo& memo = field->lookupMemo_;
  Variant result;
  if (remembered && memo.source == lookup && memo.stamp == lookup->ChangeStamp() && memo.key == key) {
    result = memo.result;
  } else {
    result = lookup->Lookup(field->LookupKeyFields(), key, field->LookupResultField());
    // A miss is remembered as well, so typing in other fields of the record does not repeat a
    // search that found nothing.
    memo = {lookup, lookup->ChangeStamp(), key, result};
  }
  if (!result.IsNullOrEmpty()) field->SetAsVariant(result);
}

// --- record buffers in the framework's layout ---

size_t TDataSet::RecordBufferSize() const {
  // The order is data fields, calculated fields, information block, bookmark. With 20 data bytes,
  // 5 calculated and a 4-byte bookmark, the flag stands at 25, the bookmark at 33 and the buffer
  // takes 37.
  return dataSize_ + calcFieldsSize_ + kRecordInfoSize + static_cast<size_t>(bookmarkSize_);
}

uint8_t* TDataSet::AllocRecordBuffer() {
  // The trailing parentheses zero the bytes, so a new buffer holds no leftovers from the heap.
  return new uint8_t[RecordBufferSize()]();
}

void TDataSet::FreeRecordBuffer(uint8_t*& buffer) {
  // The map is keyed by address, and a later buffer may get the same one. Without this it would
  // inherit the BLOB values of the freed record.
  blobs_.erase(buffer);
  delete[] buffer;
  buffer = nullptr;
}

// The bytes alone do not carry BLOB values, so their map entry has to be copied along. old_ relies
// on this to show a BLOB as it was before the edit.
void TDataSet::CopyRecordBuffer(const uint8_t* source, uint8_t* dest) {
  std::memcpy(dest, source, RecordBufferSize());
  auto it = blobs_.find(source);
  if (it != blobs_.end()) {
    auto copy = it->second;  // the source entry may move when dest is inserted
    blobs_[dest] = std::move(copy);
  } else {
    // Otherwise dest would go on showing the BLOBs of the record it held before.
    blobs_.erase(dest);
  }
}

// Sets just the data fields to null. BeginInsertAppend clears the calculated ones itself, after
// this call.
void TDataSet::InternalInitRecord(uint8_t* buffer) {
  for (int i = 0; i < fieldDefs_.Count(); ++i) record_layout::SetNull(buffer + dataOffsets_[i]);
  blobs_.erase(buffer);
}

Variant& TDataSet::BlobSlot(const uint8_t* buffer, int key) { return blobs_[buffer][key]; }

// Unlike BlobSlot, this adds no entry when the buffer or key is unknown, so reading leaves the map
// as it was.
const Variant* TDataSet::FindBlob(const uint8_t* buffer, int key) const {
  auto it = blobs_.find(buffer);
  if (it == blobs_.end()) return nullptr;
  auto jt = it->second.find(key);
  return jt == it->second.end() ? nullptr : &jt->second;
}

// Field numbers start at 1, so number 1 uses the definition and offset at index 0.
Variant TDataSet::ReadBufferValue(const uint8_t* buffer, int fieldNo) const {
  const TFieldDef* d = fieldDefs_.Items(fieldNo - 1);
  const uint8_t* p = buffer + dataOffsets_.at(static_cast<size_t>(fieldNo - 1));
  if (record_layout::IsNull(p)) return Variant::Null();
  if (record_layout::IsBlob(d->DataType())) {
    const Variant* v = FindBlob(buffer, fieldNo);
    return v ? *v : Variant::Null();
  }
  return record_layout::Read(d->DataType(), d->Size(), p);
}

void TDataSet::WriteBufferValue(uint8_t* buffer, int fieldNo, const Variant& value) {
  const TFieldDef* d = fieldDefs_.Items(fieldNo - 1);
  uint8_t* p = buffer + dataOffsets_.at(static_cast<size_t>(fieldNo - 1));
  if (record_layout::IsBlob(d->DataType())) {
    if (value.IsNullOrEmpty()) {
      record_layout::SetNull(p);
      blobs_[buffer].erase(fieldNo);
    } else {
      // The number written into the slot just makes it read as not null; the BLOB's value is kept
      // in the map under the same field number.
      record_layout::Write(d->DataType(), d->Size(), p, Variant(int64_t{fieldNo}));
      BlobSlot(buffer, fieldNo) = value;
    }
    return;
  }
  record_layout::Write(d->DataType(), d->Size(), p, value);
}

// Returns false for a null field, which is how GetFieldValue tells null from a value.
bool TDataSet::GetFieldData(const TField* field, const uint8_t* buffer, Variant& value) const {
  value = ReadBufferValue(buffer, field->FieldNo());
  return !value.IsNull();
}

void TDataSet::SetFieldData(TField* field, uint8_t* buffer, const Variant& value) {
  WriteBufferValue(buffer, field->FieldNo(), value);
}

void TDataSet::GetBookmarkData(const uint8_t* buffer, TBookmark& bookmark) const {
  const uint8_t* p = buffer + dataSize_ + calcFieldsSize_ + kRecordInfoSize;
  bookmark.assign(p, p + bookmarkSize_);
}

void TDataSet::SetBookmarkData(uint8_t* buffer, const TBookmark& bookmark) {
  uint8_t* p = buffer + dataSize_ + calcFieldsSize_ + kRecordInfoSize;
  std::memset(p, 0, static_cast<size_t>(bookmarkSize_));
  // A longer bookmark is cut and a shorter one is filled up with zeros: with a size of 4, the
  // bytes 1, 2 are stored as 1, 2, 0, 0.
  std::memcpy(p, bookmark.data(), std::min(bookmark.size(), static_cast<size_t>(bookmarkSize_)));
}

TBookmarkFlag TDataSet::GetBookmarkFlag(const uint8_t* buffer) const {
  return static_cast<TBookmarkFlag>(buffer[dataSize_ + calcFieldsSize_]);
}

void TDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) {
  buffer[dataSize_ + calcFieldsSize_] = flag;
}

// --- BLOB streams ---

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (!field || field->DataSet() != this)
    DatabaseError(QString("Field '%1' does not belong to dataset '%2'").arg(field ? field->DisplayName() : QString(), Name));
  if (mode != bmRead && !IsWriteState(state_)) DatabaseError("Dataset not in edit or insert mode");
  return std::make_unique<TBlobStream>(field, mode);
}

// A null buffer means every registered stream. The objects belong to their callers and live on, so
// they are told and dropped from the list, not deleted. With forget they also lose their pointer
// to the dataset, which the destructor needs because a stream may outlive it.
void TDataSet::DetachBlobStreams(const uint8_t* buffer, bool forget) {
  if (blobStreams_.empty()) return;  // nearly always: every move comes here
  for (TBlobStream* s : blobStreams_)
    if (!buffer || s->buffer_ == buffer) {
      s->Detach();
      if (forget) s->dataSet_ = nullptr;
    }
  std::erase_if(blobStreams_, [](const TBlobStream* s) { return !s->buffer_; });
}

// Writes a stream's bytes into the buffer it was made for. An empty stream stores Null, not an
// empty value.
void TDataSet::StoreBlob(TBlobStream& stream) {
  TField* f = stream.field_;
  const Variant value = stream.data_.empty() ? Variant::Null() : f->Convert(Variant(stream.data_));
  SetFieldData(f, stream.buffer_, value);
  // Marks the record as changed at once, so CheckBrowseMode posts it even if the stream has not
  // been released yet.
  if (f->IsDataField() && IsEditState(state_) && stream.buffer_ == active_) modified_ = true;
}

// Ends the modified mark of each BLOB field and tells the descendant once per marked field. Post,
// Cancel and closing come here before the state changes or the list of BLOB fields is cleared.
void TDataSet::FreeFieldBuffers() {
  for (TBlobField* blob : blobFields_) {
    if (!blob->modified_) continue;
    blob->modified_ = false;
    CloseBlob(blob);
  }
}

// Just reports the error on the standard error stream; the exception is not raised again from
// here.
void TDataSet::InternalHandleException(const Exception& e) { std::fprintf(stderr, "error: %s\n", e.what()); }
