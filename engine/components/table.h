#pragma once

// Datasets bound to a database component, and the table component.
//
// TVODDBDataSet holds its database component (named by DatabaseName in the
// session named by SessionName) for as long as it has a reason to (open,
// prepared, reading definitions): the first reason opens the database
// through the session, the last releases it.
//
// TVODTable opens one base table as a live cursor and adds the active
// index (by name or by field list), key searches, ranges, master-detail
// links and index definitions read from the engine. Key values are edited
// in dsSetKey in key buffers of their own (0 lookup key, 1 range start,
// 2 range end, 3 and 4 the range in effect, 5 the copy kept while a key is
// edited); Post keeps an edited key, Cancel restores it.
//
// Errors: engine failures are EVODError; misuse the framework's
// EDatabaseError with the fixed texts below. A missing key is not an
// error: GotoKey and FindKey answer false.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/components/dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/index_defs.h"
#include "platform/data/index_search.h"

class TVODDatabase;
class TVODDatabaseManager;
class TVODSession;

enum TVODDatabaseFlag : uint8_t { dbfOpened, dbfPrepared, dbfTable, dbfFieldList, dbfIndexList, dbfProvider };

class TVODDBDataSet : public TVODDataSet {
 public:
  TVODDBDataSet() = default;
  ~TVODDBDataSet() override;

  TVODDatabase* Database() const { return FDatabase; }
  TVODDatabaseManager* DBHandle() const;
  TVODSession* DBSession() const;
  const QString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const QString& Value);
  const QString& SessionName() const { return FSessionName; }
  void SetSessionName(const QString& Value);

  // The previous state of the flag.
  virtual bool SetDatabaseFlag(TVODDatabaseFlag Flag, bool Value);

  // ----- provider support: transactions and statements run on the
  // database component and hold it (dbfProvider) while they last. A change
  // no OnUpdateRecord handler takes goes to the UpdateObject when there is
  // one.
  bool PSIsSQLBased() override { return false; }
  bool PSInTransaction() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  int32_t PSExecuteStatement(const QString& SQL, TParams* Params,
                             std::unique_ptr<TDataSet>* ResultSet = nullptr) override;
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
  // ----- end provider support

 protected:
  // Query component: which reasons hold the database, and the database's
  // close reaching a dataset's CloseDataSet.
  uint8_t DatabaseFlags() const { return FDatabaseFlags; }
  friend class TVODDatabase;
  TVODDatabase* OpenDatabase();
  void CloseDatabase(TVODDatabase* Database);
  virtual void CloseDataSet() { Close(); }
  // Opens the dataset on a cursor a statement or script handed back (the
  // dataset owns it from then on); none only releases dbfOpened.
  void OpenOnCursor(TVODCursor* Cursor);
  TVODCursor* CreateCursor() override { return FUseExistingHandle ? FExistingCursor : nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void DestroyCursor() override;
  // Frees a cursor the database handed out.
  void FreeCursor(TVODCursor* Cursor);

 private:
  TVODCursor* FExistingCursor = nullptr;
  uint8_t FDatabaseFlags = 0;
  TVODDatabase* FDatabase = nullptr;
  QString FDatabaseName;
  QString FSessionName;
};

class TVODTable;
using TVODTableProgressEvent = std::function<void(TVODTable* Sender, int32_t PercentDone, bool& Continue)>;
using TVODTableMessageEvent = std::function<void(TVODTable* Sender, const QString& Message)>;

class TVODTable : public TVODDBDataSet, public TIndexSearch {
 public:
  TVODTable();
  ~TVODTable() override;

  QString EngineVersion() const;
  const QString& TableName() const { return FTableName; }
  void SetTableName(const QString& Value);
  // The schema part of TableName ("Information" of "Information.Tables").
  QString SchemaName() const;
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);

  QString IndexName() const { return FFieldsIndex ? QString() : FIndexName; }
  void SetIndexName(const QString& Value) { SetIndex(Value, false); }
  QString IndexFieldNames() const { return FFieldsIndex ? FIndexName : QString(); }
  void SetIndexFieldNames(const QString& Value) { SetIndex(Value, !Value.isEmpty()); }
  TIndexDefs& IndexDefs() { return FIndexDefs; }
  void UpdateIndexDefs();
  QStringList GetIndexNames();
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  TField* IndexFields(int32_t Index);
  void SetIndexFields(int32_t Index, TField* Value);

  // Key editing (dsSetKey).
  void SetKey() { EnterKeyEdit(0, true); }
  void EditKey() { EnterKeyEdit(0, false); }
  void SetRangeStart() { EnterKeyEdit(1, true); }
  void SetRangeEnd() { EnterKeyEdit(2, true); }
  void EditRangeStart() { EnterKeyEdit(1, false); }
  void EditRangeEnd() { EnterKeyEdit(2, false); }
  int32_t KeyFieldCount() const;
  void SetKeyFieldCount(int32_t Value);
  // The framework's, or, in dsSetKey, the key being edited is kept (Post)
  // or restored (Cancel).
  void Post() override;
  void Cancel() override;

  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<Variant>& KeyValues);
  void FindNearest(const std::vector<Variant>& KeyValues);

  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  void ApplyRange();
  void CancelRange();
  bool Ranged() const;

  TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(TDataSource* Value);
  const QString& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const QString& Value) {
    FLink.Valid = false;
    FMasterLink.SetFieldNames(Value);
  }
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  void GetDetailLinkFields(std::vector<TField*>& MasterFieldList, std::vector<TField*>& DetailFieldList);

  // Goes to the record another table on the same table shows.
  void GotoCurrent(TVODTable& Table);
  // Every row, ignoring ranges and filters.
  int32_t PhysicalRecordCount();

  // ----- the look-up controls' search: the indexes by name, the index
  // IndexName or IndexFieldNames chose, and FindNearest on its first field
  QStringList SearchIndexNames() override { return GetIndexNames(); }
  QString SearchIndexName() override;
  void SetSearchIndexName(const QString& Name) override { SetIndexName(Name); }
  QString SearchFieldName() override;
  void FindNearestText(const QString& Text) override { FindNearest({Variant(Text.toStdU16String())}); }

  // ----- provider support: the order of the index in use (as the detail
  // link chooses it), else of the first primary or unique index; the key
  // of the first unique (or primary) index whose fields all exist; the
  // provider's parameters range the table on its index fields (by name, or
  // by position when unnamed; none cancels the range).
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  QString PSGetKeyFields() override;
  QString PSGetTableName() override { return FTableName; }
  void PSSetParams(const TParams& Params) override;
  // ----- end provider support

  TVODTableProgressEvent OnProgress;
  TVODTableMessageEvent OnStatusMessage;
  TVODTableMessageEvent OnLogMessage;

 protected:
  TVODCursor* CreateCursor() override;
  void AfterCursorOpen() override;
  void BeforeCursorClose() override;
  uint8_t* GetActiveRecordBuffer() const override;
  void BrowseMode() override;
  void KeyFieldWritten() override;
  void DoOnNewRecord() override;
  void InternalPost() override;
  void InternalDelete() override;
  bool FollowsMaster() const;
  void SaveViewState() override;
  void ClearViewState() override;
  void RestoreViewState() override;
  void RecreateCursorRows() override;
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const QString& Message);
  virtual void DoLogMessage(const QString& Message);

 private:
  // The index a detail link matches its master fields against: the one
  // IndexName or IndexFieldNames chose, else (neither set) the primary.
  TIndexDef* LinkIndexDef();
  struct TVODKeyBuffer {
    bool Modified = false;
    int32_t FieldCount = 0;  // 0: every column of the index
    uint8_t* Record = nullptr;
  };

  void SetIndex(const QString& Name, bool FieldsIndex);
  QString ResolveIndexName(const QString& Name, bool FieldsIndex);
  void ComputeKeyLayout();
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  TVODCursorRow& KeyRow(const TVODKeyBuffer& Buffer) const;
  // A parked key row can serve the cursor in use again (see RecreateCursorRows).
  bool KeyRowFits(TVODCursorRow& Row) const;
  void ResetKey(TVODKeyBuffer& Buffer);
  void CopyKey(const TVODKeyBuffer& From, TVODKeyBuffer& To);
  bool KeysEqual(const TVODKeyBuffer& A, const TVODKeyBuffer& B);
  void EnterKeyEdit(int Number, bool Clear);
  void EndKeyEdit(bool Keep);
  void SetKeyValues(int Number, const std::vector<Variant>& Values);
  bool GotoKeyRow(bool Nearest);
  bool ApplyRangeKeys();
  bool CancelRangeKeys();
  void MasterChanged();
  void MasterDisabled();
  void SetMasterRange();
  // The master's link values of the range in effect, and this table's
  // change stamp then: a master that moves to another record of the same
  // key leaves the range (and the detail's place) as they are.
  struct TLinkState {
    bool Valid = false;
    std::vector<Variant> Values;
    uint64_t OwnStamp = 0;
  };
  void RememberLink();
  bool LinkUnchanged();
  // The session's progress and message handlers point at this table for
  // the length of Work (defined and used in table.cpp only).
  template <class TWork>
  void WithProgress(const TWork& Work);

  bool FExclusive = false;
  bool FFieldsIndex = false;
  QString FTableName;
  QString FIndexName;
  TIndexDefs FIndexDefs;
  TMasterDataLink FMasterLink;
  int32_t FKeySize = 0;
  int32_t FIndexFieldCount = 0;
  std::array<TVODKeyBuffer, 6> FKeyBuffers{};
  std::array<TVODKeyBuffer, 6> FSaveKeyBuffers{};
  // The real cursor's key records while a cache is in use.
  std::array<uint8_t*, 6> FParkedKeyRecords{};
  TVODKeyBuffer* FKeyBuffer = nullptr;
  TLinkState FLink;
};
