#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/data/db_error.h"
#include "platform/data/db_types.h"
#include "platform/data/fields.h"
#include "platform/rtl/variant.h"

class TBlobStream;
class TDataSource;
class TDataSet;
class TStream;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* DataSet, const Exception& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
// Runs around the writing of a post or a delete; Write does the writing.
using TDataSetWriteEvent = std::function<void(TDataSet* DataSet, const std::function<void()>& Write)>;

// The dataset: a cursor over records with states, one active record, typed
// fields, events and data sources.
//
// The framework keeps the active record in a record buffer that a
// descendant fills and reads through the protected hooks below; it moves
// the descendant's cursor only through them. A descendant supplies at least
// InternalOpen, InternalClose, IsCursorOpen, InternalInitFieldDefs,
// GetRecord, InternalFirst, InternalLast, InternalGotoBookmark, InternalPost
// and InternalDelete. Record buffers default to the rtl's native layout
// (record_layout.h): each data field at its own offset, then the
// calculated-field area, a record-information byte (the bookmark flag) and
// BookmarkSize bytes of bookmark. A descendant that keeps its record data
// elsewhere overrides AllocRecordBuffer, GetFieldData, SetFieldData and,
// if it moves them, the bookmark accessors and CalcFieldsOffset.
//
// Contract on the descendant's cursor: after GetRecord answers grOK the
// cursor stands on the record returned; after InternalPost on the record
// written; after InternalDelete on the record that followed the deleted one
// (or a crack). The framework computes calculated and lookup fields after
// each fetch, and applies OnFilterRecord itself unless the descendant
// filters in its own cursor (SetFiltersItself), so that its counts and
// searches see the filter too; exactly one of the two filters.
//
// A descendant must call Close() in its own destructor: the base
// destructor cannot reach the descendant's hooks any more.
class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  QString Name;

  // Opening and closing.
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool CanModify() const { return GetCanModify() && !readOnly_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }

  // Navigation. Each move leaves edit or insert first (posting a modified
  // record, cancelling an unmodified one) and runs BeforeScroll/AfterScroll.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const;
  int RecNo() const { return GetRecNo(); }
  void SetRecNo(int value) { DoSetRecNo(value); }
  int RecordCount() const { return GetRecordCount(); }

  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // <0, 0, >0 by record order; an empty bookmark sorts after every other.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // Searches on one field or several ("A;B"; values as a Variant array).
  virtual bool Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options);
  // The value (or array of values) of resultFields in the first record that
  // matches exactly; Null when none. The active record stays where it is.
  virtual Variant Lookup(const QString& keyFields, const Variant& keyValues,
                         const QString& resultFields);

  // Fields.
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  const TFields& Fields() const { return fields_; }
  TField* FieldByName(const QString& name) const { return fields_.FieldByName(name); }
  TField* FindField(const QString& name) const { return fields_.FindField(name); }
  // A name literal, read in place (see TFields).
  TField* FieldByName(const char* name) const { return fields_.FieldByName(name); }
  TField* FindField(const char* name) const { return fields_.FindField(name); }
  // One field's value, or an array over a ";" list.
  Variant FieldValues(const QString& fieldNames) const;
  void SetFieldValues(const QString& fieldNames, const Variant& values);
  // Adds a persistent field (before opening). With persistent fields the
  // dataset shows only those; without, one field per field definition.
  TField* AddField(std::unique_ptr<TField> field);
  template <class F, class... Args>
  F* CreateField(const QString& name, TFieldKind kind = fkData, Args&&... args) {
    auto f = std::make_unique<F>(std::forward<Args>(args)...);
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    return static_cast<F*>(AddField(std::move(f)));
  }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }
  // The program's own set-up of a dataset's fields, run on every dataset
  // as it opens, once its fields are made and before AfterOpen (so an
  // owner's AfterOpen still has the last word): the display formats the
  // main data module gives every numeric field by what it holds. One for
  // the process, set while the program's data module lives; the framework
  // itself sets none.
  using TFieldSetUp = void (*)(TDataSet& DataSet);
  static void SetFieldSetUp(TFieldSetUp setUp) { fieldSetUp_ = setUp; }
  static TFieldSetUp FieldSetUp() { return fieldSetUp_; }

  // Editing.
  void Append() { BeginInsertAppend(true); }
  void Insert() { BeginInsertAppend(false); }
  // Append or Insert, then each value assigned to the field at its place
  // in Fields (an Empty value leaves that field as the new record has it;
  // Null clears it), then Post; the events are those of the three steps.
  // More values than fields raise EDatabaseError before anything happens.
  // When an assignment or the post fails the record stays in insert with
  // the values given, as after a failed Post.
  void AppendRecord(const std::vector<Variant>& values) { InsertAppendRecord(values, true); }
  void InsertRecord(const std::vector<Variant>& values) { InsertAppendRecord(values, false); }
  void Edit();
  // Virtual for descendants with a state of their own to end (a table's
  // key editing in dsSetKey, which CheckBrowseMode and Delete also end
  // through these).
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Rereads the records: the active one stays while it still exists, else
  // the first becomes active (none when the dataset is now empty).
  void Refresh();
  // Posts a modified record or cancels an unmodified one.
  void CheckBrowseMode();
  // Asks data links to write pending control edits into the fields.
  void UpdateRecord();

  // Data-link notifications are held back (dataset events are not) until
  // the matching EnableControls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // Changes whenever what the dataset answers may have changed (opened,
  // closed, posted, deleted, refreshed, filtered); unique across datasets.
  uint64_t ChangeStamp() const { return changeStamp_; }

  // Filtering: the text is the descendant's to read; OnFilterRecord is
  // applied by the framework while Filtered is set.
  const QString& Filter() const { return filterText_; }
  virtual void SetFilter(const QString& text);
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions options);

  // The master data source of a detail dataset, if any (used to refuse
  // circular links).
  virtual TDataSource* GetDataSource() const { return nullptr; }
  bool IsLinkedTo(const TDataSource* source) const;

  // Visits records without moving the active record and without scroll
  // events: during each call the fields read the visited record. The
  // visitor answers false to stop. For views such as grids.
  void ForEachRecord(const std::function<bool(const TBookmark&)>& visit);
  // Reads one record the same way; false when the bookmark is not valid.
  bool ReadRecord(const TBookmark& bookmark, const std::function<void()>& read);
  // Visits records the same way from a starting place, so that a view
  // reads only the records it shows: with an empty from, from the first
  // record forward (or the last backward); else from the record of the
  // bookmark, itself included, in the direction given. Without calculate
  // the calculated and lookup fields are not worked out (a visit that only
  // counts records).
  enum class TVisitEnd { Stopped, ReachedEnd, NoStart };
  TVisitEnd VisitRecords(const TBookmark& from, bool forward, const std::function<bool(const TBookmark&)>& visit,
                         bool calculate = true);
  // The same walk for a visit that never asks where a record is: no
  // bookmark is made of each record (an engine data set encodes one from
  // the record's key columns when asked).
  TVisitEnd VisitRecords(const TBookmark& from, bool forward, const std::function<bool()>& visit,
                         bool calculate = true);
  // While a record is being inserted: the bookmark of the stored record it
  // goes before, empty when it goes after the last (Append, or an empty
  // dataset). Views show the new record there until it is posted.
  TBookmark InsertionPoint() const;

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;
  TFilterRecordEvent OnFilterRecord;
  // Wrap what a post writes (after BeforePost, before the dataset leaves
  // insert or edit and before AfterPost) and what a delete does (from
  // BeforeDelete to the row's removal, before AfterDelete). A wrapper runs
  // Write inside whatever must hold all of it, such as a transaction with
  // the rows a document posts elsewhere. An error it raises ends the post
  // with the dataset still in insert or edit and the values as they were,
  // and ends the delete with the record still there, so the caller (who
  // rolled back what Write did) can try again or cancel.
  TDataSetWriteEvent OnPostWrite, OnDeleteWrite;

  // Field access, used by TField.
  Variant GetFieldValue(const TField* field) const;
  void SetFieldValue(TField* field, const Variant& value);
  // SetFieldValue for a text already of a text field's kind: a data field
  // without OnValidate takes it straight from the QString's units
  // (SetFieldTextData) where the descendant can.
  void SetFieldText(TField* field, const QString& text);
  Variant GetStateFieldValue(TDataSetState state, const TField* field) const;
  // The typed reads' short way: a data field's value in the current state
  // read without a Variant where the descendant can (GetFieldScalar,
  // GetFieldText); Unsupported sends the caller to GetFieldValue, which
  // gives the same value. Text goes to out when it is not null.
  TFieldRead ReadFieldScalar(const TField* field, TFieldScalar& out) const;
  TFieldRead ReadFieldText(const TField* field, QString* out) const;
  // Whether a data field's value in the current state is the text Text,
  // unit for unit as the text of GetFieldValue's Variant, compared where
  // the descendant can without a copy of it (CompareFieldText): Value with
  // Same set, Null, or Unsupported (the caller reads the Variant).
  TFieldRead SameFieldText(const TField* field, std::u16string_view text, bool& same) const;

  // Sends an event to the data sources (and handles field changes). In
  // line: a state change, a post or a browse-mode check of a data set that
  // no source watches (a module's table with no form open, nearly every
  // one a posting writes) ends here with its stamp moved.
  void DataEvent(TDataEvent event, TField* field = nullptr) {
    if (event == deFieldChange && field) {
      FieldChanged(field);
      return;
    }
    if (event == deRecordChange || event == deDataSetChange || event == deLayoutChange || event == deUpdateState)
      changeStamp_ = ++lastChangeStamp_;
    if (disableCount_ == 0 && dataSources_.empty()) return;
    NotifySources(event, field);
  }

  // A stream over a BLOB or memo field's value in the active record (see
  // blob_stream.h); the caller owns it. Write modes need edit or insert
  // ("Dataset not in edit or insert mode"). Descendants that keep BLOB
  // data elsewhere return their own stream.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

 protected:
  // --- Hooks a descendant fills ---
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Fills FieldDefs() from the source.
  virtual void InternalInitFieldDefs() = 0;
  virtual TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;  // cursor before the first record
  virtual void InternalLast() = 0;   // cursor after the last record
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(uint8_t* buffer);
  // Writes the active buffer: a new record in dsInsert (appended when its
  // bookmark flag is bfEOF, else before the record that was current), the
  // current one in dsEdit.
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalInitRecord(uint8_t* buffer);
  virtual bool GetCanModify() const { return true; }
  virtual int GetRecordCount() const;
  virtual int GetRecNo() const;
  virtual void DoSetRecNo(int value);
  // Called after the record is initialised, in insert state; descendants
  // that seed values (master keys) do so and then call this.
  virtual void DoOnNewRecord();
  virtual void DoBeforeDelete();
  // The buffer fields read in the current state. A descendant overrides it
  // for a state of its own (a table's key editing) only: in browse, edit
  // and insert the field reads and writes take the active buffer by the
  // framework's rule without asking (StateBuffer).
  virtual uint8_t* GetActiveRecordBuffer() const;
  // A BLOB field changed through a stream is done with: the record was
  // posted or cancelled, or the dataset closed.
  virtual void CloseBlob(TField*) {}
  // An error that cannot be raised to a caller (it came up while a BLOB
  // stream was released). The default writes it to the error output;
  // datasets of the program hand it to the application's error handler.
  virtual void InternalHandleException(const Exception& e);

  // Record buffers.
  virtual uint8_t* AllocRecordBuffer();
  virtual void FreeRecordBuffer(uint8_t*& buffer);
  virtual void CopyRecordBuffer(const uint8_t* source, uint8_t* dest);
  virtual bool GetFieldData(const TField* field, const uint8_t* buffer, Variant& value) const;
  virtual void SetFieldData(TField* field, uint8_t* buffer, const Variant& value);
  // A data field's value in a buffer as GetFieldData would give it, for a
  // value of a fixed-size kind or a text; Unsupported where the descendant
  // does not read the field so. A descendant that overrides GetFieldData
  // overrides these too or leaves them unsupported.
  virtual TFieldRead GetFieldScalar(const TField*, const uint8_t*, TFieldScalar&) const {
    return TFieldRead::Unsupported;
  }
  virtual TFieldRead GetFieldText(const TField*, const uint8_t*, QString*) const { return TFieldRead::Unsupported; }
  virtual TFieldRead CompareFieldText(const TField*, const uint8_t*, std::u16string_view, bool&) const {
    return TFieldRead::Unsupported;
  }
  // Writes a text field's value from its units as SetFieldData would write
  // it from the text's Variant; false where the descendant does not, and
  // the Variant goes to SetFieldData.
  virtual bool SetFieldTextData(TField*, uint8_t*, std::u16string_view) { return false; }
  virtual void GetBookmarkData(const uint8_t* buffer, TBookmark& bookmark) const;
  virtual void SetBookmarkData(uint8_t* buffer, const TBookmark& bookmark);
  virtual TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) const;
  virtual void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag);
  virtual size_t CalcFieldsOffset() const { return dataSize_; }
  // Whether the default fields a close frees are set aside for the next
  // open instead: a dataset opened again and again over the same columns
  // (a prepared query run for one row) then makes none. A field set aside
  // comes back only for a definition of its own name, type and size, and
  // as a new one would be (TField::ResetAsMade).
  virtual bool KeepsDefaultFields() const { return false; }

  // Helpers for descendants that use the framework's layout: a field
  // definition's value in a buffer (fieldNo counts from 1).
  Variant ReadBufferValue(const uint8_t* buffer, int fieldNo) const;
  void WriteBufferValue(uint8_t* buffer, int fieldNo, const Variant& value);

  int BookmarkSize() const { return bookmarkSize_; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  size_t CalcFieldsSize() const { return calcFieldsSize_; }
  size_t RecordBufferSize() const;
  uint8_t* ActiveBuffer() const { return active_; }
  uint8_t* CalcBuffer() const { return calcBuffer_; }
  uint8_t* FilterBuffer() const { return filterBuffer_; }
  bool DefaultFields() const { return defaultFields_; }
  TBookmarkFlag ActiveBookmarkFlag() const { return GetBookmarkFlag(active_); }

  void CheckActive() const;
  void CheckInactive() const;
  void SetState(TDataSetState value);
  // The framework's cursor no longer stands on the active record.
  void CursorPosChanged() { cursorPosChanged_ = true; }
  void UpdateCursorPos();
  // Re-reads the active record at the cursor (or the nearest one).
  void Resync();
  void DoBeforeScroll();
  void DoAfterScroll();

  // A descendant whose cursor applies Filter and OnFilterRecord itself sets
  // this; fetched records then reach it unfiltered by the framework.
  void SetFiltersItself(bool value) { filtersItself_ = value; }
  bool FiltersItself() const { return filtersItself_; }
  // Runs OnFilterRecord over a record buffer in dsFilter (the cursor's
  // filter callback of such a descendant); true when accepted or when no
  // handler is set.
  bool FilterRecordAccepted(uint8_t* buffer);
  // ReadRecord for the record the cursor stands on now, read once, without
  // going to a bookmark first: for a descendant that has just put its
  // cursor there itself.
  bool ReadCursorRecord(const std::function<void()>& read);

 private:
  friend class TField;
  friend class TBlobStream;
  class TempState;
  class BufferHolder;
  struct BlobKey;

  void OpenCursor();
  void CloseCursor();
  void BindFields();
  void FreeBuffers();
  void BeginInsertAppend(bool append);
  void InsertAppendRecord(const std::vector<Variant>& values, bool append);
  // Cuts the BLOB streams made over a buffer off it (all streams for
  // null); with forget, also off the dataset, which is going away.
  void DetachBlobStreams(const uint8_t* buffer, bool forget = false);
  void StoreBlob(TBlobStream& stream);
  // Ends the BLOB fields' stream changes of the record (CloseBlob).
  void FreeFieldBuffers();
  void RestoreAfterInsert();
  void SwapActive();
  TGetResult FetchRecord(uint8_t* buffer, TGetMode mode, bool calculate = true);
  bool FilterAccepts(uint8_t* buffer);
  // A field write recalculates with remembered lookup answers.
  void CalculateFields(uint8_t* buffer, bool afterFieldWrite = false);
  void ClearCalcFields(uint8_t* buffer);
  // A lookup field with its key fields, found once per open: every
  // recalculation of a record works out each lookup field.
  struct LookupSlot {
    TField* field;
    QString keyNames;  // the KeyFields the keys were found by
    std::vector<TField*> keys;
  };
  void CalcLookupValue(LookupSlot& slot, bool remembered);
  void CheckRequiredFields();
  void CheckCanModify() const;
  // GetActiveRecordBuffer's answer, taken in line in the states nearly
  // every field read and write comes in; a call was two virtual ones (a
  // table's rule, then the framework's) for each.
  uint8_t* StateBuffer() const {
    if (state_ == dsEdit || state_ == dsInsert) return active_;
    if (state_ == dsBrowse) return recordExists_ ? active_ : nullptr;
    return GetActiveRecordBuffer();
  }
  // The checks of a write to a field in state st; the buffer written. A
  // write to a record being edited or inserted that nothing refuses passes
  // in line; every other goes through CheckFieldWriteFully, which raises.
  uint8_t* CheckFieldWrite(const TField* field, TDataSetState st) const {
    if ((st == dsEdit || st == dsInsert) && active_ != nullptr && !(field->IsDataField() && field->ReadOnly()))
      return active_;
    return CheckFieldWriteFully(field, st);
  }
  uint8_t* CheckFieldWriteFully(const TField* field, TDataSetState st) const;
  // DataEvent's deFieldChange: the record's modified mark, OnChange and the
  // recalculation; the sources are told only when one listens. In line:
  // every field write ends here, nearly all with nothing more to do.
  void FieldChanged(TField* field) {
    const bool editing = state_ == dsEdit || state_ == dsInsert;
    if (editing && field->IsDataField()) modified_ = true;
    field->Change();
    if (editing && autoCalcFields_ && HasCalcFields()) CalculateFields(active_, true);
    if (disableCount_ > 0 || !dataSources_.empty()) FieldChangeToSources(field);
  }
  // A field change moves no stamp: with no source that listens (and none
  // held back) it is done.
  void FieldChangeToSources(TField* field);
  // DataEvent's telling of the sources, or its holding back while the
  // controls are disabled.
  void NotifySources(TDataEvent event, TField* field);
  // Whether a source has anyone to tell of an event other than a change of
  // state: a link or a handler of its own.
  static bool Listens(const TDataSource* s);
  // Runs op until it succeeds or a failure is not to be retried: every
  // failure but an abort goes to onError, which may ask to fail, abort or
  // try again. A template, so that a post wraps nothing for each row.
  template <class Op>
  bool TryOperation(const Op& op, const TDataSetErrorEvent& onError) {
    for (;;) {
      try {
        op();
        return true;
      } catch (const Exception& e) {
        HandleOperationError(e, onError);
      }
    }
  }
  // Called inside the handler: rethrows the failure being handled unless
  // onError asks for a retry.
  void HandleOperationError(const Exception& e, const TDataSetErrorEvent& onError);
  void Fire(const TDataSetNotifyEvent& e) {
    if (e) e(this);
  }
  bool HasCalcFields() const { return calcFieldsSize_ > 0; }
  // VisitRecords for either kind of visit: marked (with each record's
  // bookmark) or plain.
  TVisitEnd WalkRecords(const TBookmark& from, bool forward, const std::function<bool(const TBookmark&)>* marked,
                        const std::function<bool()>* plain, bool calculate);
  std::vector<TField*> FieldList(const QString& names) const;
  bool RecordMatches(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                     TLocateOptions options) const;
  Variant& BlobSlot(const uint8_t* buffer, int key);
  const Variant* FindBlob(const uint8_t* buffer, int key) const;

  TDataSetState state_ = dsInactive;
  TDataSetState baseState_ = dsInactive;  // the state under a temporary one
  bool modified_ = false;
  bool bof_ = true, eof_ = true;
  bool recordExists_ = false;  // the active buffer holds a record
  bool cursorPosChanged_ = false;
  bool readOnly_ = false;
  bool autoCalcFields_ = true;
  bool defaultFields_ = false;
  TFieldDefs fieldDefs_;
  TFields fields_;
  // The default fields of the last open, kept by KeepsDefaultFields.
  std::vector<std::unique_ptr<TField>> keptFields_;
  // Makes the default fields, or takes back the kept ones when they fit
  // the definitions one for one.
  void MakeDefaultFields();

  uint8_t* active_ = nullptr;
  uint8_t* temp_ = nullptr;     // target of fetches before they become active
  uint8_t* old_ = nullptr;      // the record before an edit
  uint8_t* saved_ = nullptr;    // the record that was active when an insert began
  bool savedExists_ = false;
  bool savedBof_ = false, savedEof_ = false;
  uint8_t* calcBuffer_ = nullptr;
  uint8_t* filterBuffer_ = nullptr;
  int bookmarkSize_ = 0;
  std::vector<size_t> dataOffsets_;  // by field definition
  size_t dataSize_ = 0;
  size_t calcFieldsSize_ = 0;
  std::vector<LookupSlot> lookups_;  // while open, in field order
  // The BLOB and memo fields, while open: a post or cancel looks at these
  // for a stream's change rather than at every field.
  std::vector<TBlobField*> blobFields_;
  // The calculated and lookup fields, while open: their place in the field
  // list and their offset among the calculated values. Every fetch clears
  // them.
  struct CalcSlot {
    int index;
    size_t offset;
  };
  std::vector<CalcSlot> calcSlots_;
  // BLOB and memo values of buffers in the framework's layout.
  std::unordered_map<const uint8_t*, std::map<int, Variant>> blobs_;
  std::vector<TBlobStream*> blobStreams_;  // open, not owned

  int disableCount_ = 0;
  uint64_t changeStamp_ = 0;
  // The last stamp given to any data set.
  static inline uint64_t lastChangeStamp_ = 0;
  static inline std::atomic<TFieldSetUp> fieldSetUp_{nullptr};
  TDataSetState disableState_ = dsInactive;
  bool pendingChange_ = false;
  std::vector<TDataSource*> dataSources_;
  friend class TDataSource;

  QString filterText_;
  bool filtered_ = false;
  bool filtersItself_ = false;
  TFilterOptions filterOptions_;
};

// Holds DisableControls for a scope.
class TControlsDisabler {
 public:
  explicit TControlsDisabler(TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
  ~TControlsDisabler() { ds_.EnableControls(); }
  TControlsDisabler(const TControlsDisabler&) = delete;
  TControlsDisabler& operator=(const TControlsDisabler&) = delete;

 private:
  TDataSet& ds_;
};
