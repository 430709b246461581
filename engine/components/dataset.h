#pragma once

// The engine's dataset: an engine cursor behind the dataset framework.
//
// TVODDataSet never opens anything itself; a concrete component (the
// table, later the query and the script) hands it a cursor from
// CreateCursor. The framework's record buffers do not hold column data:
// each names a row of a pool of engine cursor rows, so a buffer copy moves
// the row's index, the calculated fields and the bookmark only. Buffer
// layout: pool index (Int32), the calculated-field area, 8 bytes of record
// information (record number Int32, bookmark flag, 3 spare bytes), then
// the bookmark.
//
// A bookmark holds, per bookmark column of the cursor, a null-flag byte
// and the value in the framework's native layout (record_layout.h), and
// the row ID (Int32) when the cursor's bookmarks carry one.
//
// Filtering runs in the cursor: the Filter text becomes a cursor filter
// and OnFilterRecord the cursor's filter-row callback, so RecordCount,
// Locate and the framework's find all see them. Assign OnFilterRecord
// through SetOnFilterRecord while the dataset is open and filtered.
//
// Errors: every engine failure reaches the caller as EVODError (an engine
// abort as the framework's silent abort, or nothing where a search answers
// not found); a failed fetch is raised too, and the dataset stays open and
// browses on afterwards. Misuse raises the framework's EDatabaseError.
// Threads: one, the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/data_types.h"
#include "platform/data/dataset.h"
#include "platform/data/provider.h"

class TVODContainedBookmarkValues;
class TVODCursor;
class TVODCursorRow;
class TVODBlobStream;
class TVODColumn;
class TVODDataSetUpdateObject;
class TVODRowValue;

class TVODDataSet;
using TVODSetSequenceEvent = std::function<void(TVODDataSet* DataSet, int32_t Value)>;

class TVODDataSet : public TDataSet, public TProviderSupport {
 public:
  TVODDataSet();
  ~TVODDataSet() override;

  TVODCursor* Handle() const { return FHandle; }
  int BookmarkSize() const { return TDataSet::BookmarkSize(); }
  bool CachingUpdates() const { return FCachingUpdates; }
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  int32_t RemoteReadSize() const { return FRemoteReadSize; }
  // 0 or less keeps the old value.
  void SetRemoteReadSize(int32_t Value);
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  // The cursor's read-only flag while open.
  bool IsReadOnly() const;
  void SetReadOnlyMode(bool Value);

  // Writes the table's buffered changes to disk.
  void FlushBuffers();
  // Re-reads the active record into Buffer (the active buffer when none);
  // false when there is no fetched record. A read failure is raised.
  bool GetCurrentRecord(uint8_t* Buffer = nullptr);

  void LockCurrentRecord();
  void UnlockCurrentRecord();
  void UnlockAllRecords();
  bool RecordIsLocked();

  bool BookmarkValid(const TBookmark& Bookmark) override;
  int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) const override;
  bool Locate(const QString& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const QString& KeyFields, const Variant& KeyValues, const QString& ResultFields) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

  void SetFilter(const QString& Text) override;
  void SetFiltered(bool Value) override;
  void SetFilterOptions(TFilterOptions Options) override;
  void SetOnFilterRecord(TFilterRecordEvent Handler);

  // The rows of a cursor stream (the cursor's own format), from the start
  // of Source; and every visible row to Dest.
  void LoadFromStream(TStream& SourceStream);
  void SaveToStream(TStream& DestStream);

  bool IsSequenced() const { return FSequenceField != nullptr; }
  // An Integer field that supplies record numbers.
  void SetSequenceField(const QString& FieldName);
  TVODSetSequenceEvent OnSetSequence;

  TVODYearMonthIntervalType GetYearMonthIntervalTypeForField(const QString& FieldName);
  TVODDayTimeIntervalType GetDayTimeIntervalTypeForField(const QString& FieldName);
  QString GetCollationForField(const QString& FieldName);

  // Edits go to a private copy of the table until applied or cancelled.
  // Failures of these three pass unchanged.
  void BeginCachedUpdates();
  void ApplyCachedUpdates(bool IgnoreMissingUpdates = false);
  void CancelCachedUpdates();
  // For a save that runs in a transaction: WriteCachedUpdates puts the
  // changes into the real table and goes on caching, so that a rollback
  // leaves them cached (on screen, to be written again or cancelled);
  // once the transaction has committed, CommitCachedUpdates ends caching.
  void WriteCachedUpdates(bool IgnoreMissingUpdates = false);
  void CommitCachedUpdates() { CancelCachedUpdates(); }

  // One update object serves one dataset: giving it to this one takes it
  // from the dataset it served before.
  TVODDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  void SetUpdateObject(TVODDataSetUpdateObject* Value);

  // The framework's buffer of a record: the engine row it names.
  TVODCursorRow* RowOfBuffer(const uint8_t* Buffer) const;

  // ----- provider support: a change is first offered to OnUpdateRecord
  // (DataSet is the provider's delta), which applies it by answering
  // uaApplied; uaAbort stops the whole apply with the silent abort. Engine
  // failures become update errors with the engine's code.
  TUpdateRecordEvent OnUpdateRecord;
  bool PSIsSQLSupported() override { return true; }
  std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception& E, const EUpdateError* Previous) override;
  void PSReset() override;
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
  // ----- end provider support

 protected:
  // ----- what concrete components supply and extend
  virtual TVODCursor* CreateCursor() { return nullptr; }
  virtual void DestroyCursor();
  virtual void AfterCursorOpen() {}
  virtual void BeforeCursorClose() {}
  virtual void SaveViewState();
  virtual void ClearViewState();
  virtual void RestoreViewState();
  virtual void RecreateCursorRows();
  virtual void UpdateDisplayLabels();
  // Each data field's origin from its source column (a query's result
  // columns name the table column they come from).
  virtual void UpdateFieldOrigins();
  virtual void DoSetSequence(int32_t Value);

  // ----- the framework's hooks
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  TGetResult GetRecord(uint8_t* Buffer, TGetMode Mode, bool DoCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  void InternalSetToRecord(uint8_t* Buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalInitRecord(uint8_t* Buffer) override;
  bool GetCanModify() const override { return FCanModify; }
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void DoSetRecNo(int Value) override;
  void DoOnNewRecord() override;
  void DoBeforeDelete() override;
  uint8_t* GetActiveRecordBuffer() const override;
  void CloseBlob(TField* Field) override;

  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& Buffer) override;
  void CopyRecordBuffer(const uint8_t* Source, uint8_t* Dest) override;
  bool GetFieldData(const TField* Field, const uint8_t* Buffer, Variant& Value) const override;
  void SetFieldData(TField* Field, uint8_t* Buffer, const Variant& Value) override;
  bool SetFieldTextData(TField* Field, uint8_t* Buffer, std::u16string_view Text) override;
  TFieldRead GetFieldScalar(const TField* Field, const uint8_t* Buffer, TFieldScalar& Out) const override;
  TFieldRead GetFieldText(const TField* Field, const uint8_t* Buffer, QString* Out) const override;
  TFieldRead CompareFieldText(const TField* Field, const uint8_t* Buffer, std::u16string_view Text,
                              bool& Same) const override;
  void GetBookmarkData(const uint8_t* Buffer, TBookmark& Bookmark) const override;
  void SetBookmarkData(uint8_t* Buffer, const TBookmark& Bookmark) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* Buffer) const override;
  void SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Flag) override;
  size_t CalcFieldsOffset() const override { return sizeof(int32_t); }

  // ----- for descendants
  // A buffer of the current layout with a pool row of its own.
  uint8_t* NewRecordBuffer() { return AllocRecordBuffer(); }
  // The row value of a data field in a buffer's row (null: no such field).
  TVODRowValue* RowValueOf(const TField* Field, const uint8_t* Buffer) const;
  // Posts or cancels a pending edit, and ends key editing.
  virtual void BrowseMode() { CheckBrowseMode(); }
  void ActivateFilters();
  void DeactivateFilters();
  void SetInternalFiltered(bool Value);
  bool InternalFiltered() const { return FInternalFiltered; }
  // The framework's find: first, next, prior or last record that passes
  // the filters (which are switched on for the search when Filtered is
  // off). True when found; the dataset then stands on it.
  bool FindRecord(bool Restart, bool GoForward);
  // The cursor's filter callback of this dataset.
  void FilterRowCallback(bool& Accept);
  void ResyncAll() { Resync(); }
  // Key editing of the table writes read-only fields and marks its key.
  virtual void KeyFieldWritten() {}
  // The cursor's active index changed: bookmarks follow its columns.
  // Record buffers are sized for the longest bookmark of any index, so
  // they stay; the caller resynchronises.
  void CursorIndexChanged();
  // Before the cursor's active index changes: what was fetched under the
  // old one keeps its bookmark.
  void IndexAboutToChange() { EnsurePendingBookmarks(); }

  TVODCursor* FHandle = nullptr;
  bool FUseExistingHandle = false;

 private:
  friend class TVODBlobStream;
  struct TBufferLayout;

  int32_t TakeRow();
  void ReleaseRow(int32_t Index);
  void FreeAllRows();
  int32_t RowIndexOf(const uint8_t* Buffer) const;
  void FillBuffer(uint8_t* Buffer);
  void EncodeBookmark(TVODCursorRow& Row, uint8_t* Target) const;
  // A fetched record's bookmark is encoded from its row when first read:
  // most records read (the one a post or a key search comes back to, the
  // next of a walk) never have theirs asked for. A buffer whose bookmark
  // waits carries a mark in its record information and is listed; the
  // bookmark is encoded before anything changes what it is made of: the
  // row's values (an edit, a delete, a read again), the cursor in use or
  // its index.
  void EnsureBookmark(const uint8_t* Buffer) const;
  void EnsurePendingBookmarks() const;
  void ForgetPendingBookmark(const uint8_t* Buffer) const;
  mutable std::vector<const uint8_t*> FPendingBookmarks;
  void DecodeBookmark(const TBookmark& Bookmark, TVODContainedBookmarkValues& Values) const;
  int32_t ComputeBookmarkSize() const;
  void BuildBookmarkTypes();
  void ComputeLayout();
  void FinishOpen();
  void SwitchFilterHandle(int32_t NewHandle);
  int32_t MakeExprFilter();
  void EndCaching();
  TVODColumn* SourceColumnOf(int32_t FieldNo) const;
  struct TFieldSlot;
  void StoreValue(TVODRowValue& V, const TFieldSlot& Def, const Variant& Value, bool TryDirect);
  uint8_t* NativeScratch(size_t Size) const;
  TVODColumn* ColumnByName(const QString& FieldName) const;
  bool LocateRow(const QString& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  // Streams made over a buffer are cut off when the buffer's row gets
  // another record (null: every stream).
  void DetachStreams(const uint8_t* Buffer);

  std::vector<std::unique_ptr<TVODCursorRow>> FCursorRows;
  int32_t FNumCursorRows = 0;
  int32_t FNumUsedCursorRows = 0;
  // Values a bookmark is decoded into, made from the cursor when first
  // needed after the bookmark's columns were set: most opens (a prepared
  // look-up run again) never compare or go to a bookmark.
  TVODContainedBookmarkValues& BookmarkValues1() const;
  TVODContainedBookmarkValues& BookmarkValues2() const;
  mutable std::unique_ptr<TVODContainedBookmarkValues> FBookmarkValues1;
  mutable std::unique_ptr<TVODContainedBookmarkValues> FBookmarkValues2;
  bool FInternalFiltered = false;
  int32_t FExprFilterHandle = 0;
  double FFilterExecutionTime = 0;
  bool FSaveFiltered = false;
  bool FSaveInternalFiltered = false;
  QString FSaveFilterText;
  TFilterOptions FSaveFilterOptions;
  int32_t FSaveExprFilterHandle = 0;
  TFilterRecordEvent FSaveOnFilterRecord;
  double FSaveFilterExecutionTime = 0;
  bool FReadOnly = false;
  bool FCanModify = false;
  uint8_t* FFilterRecordBuffer = nullptr;
  size_t FRecordInfoOffset = 0;
  size_t FBookmarkOffset = 0;
  size_t FRecordBufferSize = 0;
  // The cursor (by serial) the field definitions and origin texts were
  // last made from.
  uint64_t FFieldDefsSerial = 0;
  uint64_t FOriginsSerial = 0;
  std::vector<QString> FOrigins;
  int32_t FMaxBookmarkSize = 0;
  bool FOpening = false;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  int32_t FRemoteReadSize = 10;
  bool FCachingUpdates = false;
  TVODCursor* FCachedHandle = nullptr;
  TField* FSequenceField = nullptr;
  TVODDataSetUpdateObject* FUpdateObject = nullptr;
  bool FDestroying = false;
  std::vector<TVODBlobStream*> FBlobStreams;
  // Native widths of the bookmark columns, by bookmark column.
  std::vector<std::pair<TFieldType, int>> FBookmarkTypes;
  // By bookmark column: its bytes in a bookmark, and the position of its
  // source column in a record's row (-1: none), where a text value's units
  // are copied from without a string made for each record read.
  struct TBookmarkSlot {
    size_t Size;
    int32_t Position;
  };
  std::vector<TBookmarkSlot> FBookmarkSlots;
  // A field's value in the framework's native form on its way to or from
  // a row value.
  mutable std::vector<uint8_t> FNative;
  // By field number less one: the row position of the field's source
  // column in the cursor in use (-1: none), as SourceColumnOf finds it,
  // with the type and size of the field's definition; made again for
  // another cursor (by serial) and for definitions made anew. Every field
  // read and write finds its row value and its definition's kind so.
  struct TFieldSlot {
    int32_t Position;
    TFieldType FType;
    int FSize;
    TFieldType DataType() const { return FType; }
    int Size() const { return FSize; }
  };
  mutable std::vector<TFieldSlot> FFieldSlots;
  mutable uint64_t FFieldPositionsSerial = 0;
  void MapFieldPositions() const;
  // RowValueOf's answer with the field's slot; null where RowValueOf's is.
  TVODRowValue* SlotValueOf(const TField* Field, const uint8_t* Buffer, const TFieldSlot*& Slot) const;
  // A text field's stored units and how many of them a read keeps, given to
  // Use where they stand; Unsupported where a read must go the engine's
  // way (no plain text slot, an ANSI row).
  template <typename TUse>
  TFieldRead WithTextUnits(const TField* Field, const uint8_t* Buffer, TUse&& Use) const;
};

// The framework's field type and size of an engine column seen through a
// cursor of the given character set.
std::pair<TFieldType, int> FieldTypeOfColumn(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale,
                                             bool Identity, int32_t CharacterSet);
