/*
 * Gives data sets a shared hold on a database, and gives a table its cursor, index, key searches,
 * ranges and link to a master. The first flag set opens the database and the last one cleared
 * gives it back. Keys are written like records: while the state is dsSetKey, field access goes to
 * a key buffer, which is then turned into a key of the active index. Slot 0 is the search key, 1
 * and 2 the range being built, 3 and 4 the range last applied, 5 the copy a cancelled edit returns
 * to. Key buffers have records only between AfterCursorOpen and BeforeCursorClose.
 */
#include "engine/components/table.h"

#include <algorithm>

#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/session_manager.h"
#include "engine/rows/cursor.h"
#include "platform/rtl/text.h"

namespace {

// UpdateIndexDefs masks an index column's collation with this bit; a column that has it is listed
// among the definition's case-insensitive fields.
constexpr int32_t kCaseInsensitiveCollationBit = 1 << 20;

// The two wrappers differ only in the abort handling they hand to RunEngineCall, so choosing one
// decides how an abort raised inside the work is treated.
void Wrapped(const std::function<void()>& Work) { RunEngineCall(Work, TVODAbortHandling::Silent); }
void WrappedQuiet(const std::function<void()>& Work) { RunEngineCall(Work, TVODAbortHandling::Ignore); }

// Two names a and b become "a;b", the form that GetDetailLinkFields splits again; no names give an
// empty string.
QString JoinNames(const std::vector<std::u16string>& Names) {
  QStringList List;
  for (const auto& N : Names) List << FromU16(N);
  return List.join(';');
}

}  // namespace

// ======================================================= TVODDBDataSet

TVODDBDataSet::~TVODDBDataSet() {
  try {
    Close();
  } catch (...) {
    // Going away regardless.
    NoteDroppedError("TVODDBDataSet::~TVODDBDataSet");
  }
  // Each flag is cleared, not just dbfOpened, because a single bit left set would keep this object
  // registered with the database after it is gone. The try sits inside the loop so that a failure
  // on one flag does not skip the others.
  for (int F = dbfOpened; F <= dbfProvider; ++F) {
    try {
      SetDatabaseFlag(static_cast<TVODDatabaseFlag>(F), false);
    } catch (...) {
      // A destructor cannot raise; a database still held is released by its
      // session.
      NoteDroppedError("TVODDBDataSet::~TVODDBDataSet");
    }
  }
}

TVODDatabaseManager* TVODDBDataSet::DBHandle() const { return FDatabase ? FDatabase->Handle() : nullptr; }

// A held database decides the session, whatever the name says. Without one the name is looked up,
// and a name that is not found falls back to the default session instead of failing.
TVODSession* TVODDBDataSet::DBSession() const {
  if (FDatabase != nullptr) return FDatabase->Session();
  TVODSession* Found = DefaultEngine()->FindSession(FSessionName);
  return Found ? Found : DefaultSession();
}

void TVODDBDataSet::SetDatabaseName(const QString& Value) {
  // Names that differ only in case count as the same, so the earlier spelling stays.
  // SetSessionName, by contrast, compares exactly.
  if (Value.compare(FDatabaseName, Qt::CaseInsensitive) == 0) return;
  CheckInactive();
  // An inactive data set can still hold a database, for instance under dbfIndexList while index
  // definitions are read. Renaming it then would leave FDatabaseName and FDatabase pointing at
  // different databases.
  if (FDatabase != nullptr) ComponentError("Cannot perform this operation on an open database");
  FDatabaseName = Value;
  DataEvent(dePropertyChange);
}

void TVODDBDataSet::SetSessionName(const QString& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  DataEvent(dePropertyChange);
}

TVODDatabase* TVODDBDataSet::OpenDatabase() {
  TVODSession* Session = DefaultEngine()->GetSessionByName(FSessionName);
  return Session->OpenDatabase(FDatabaseName);
}

void TVODDBDataSet::CloseDatabase(TVODDatabase* Database) {
  if (Database != nullptr && Database->Session() != nullptr) Database->Session()->CloseDatabase(Database);
}

// Returns the flag's state before the call, which lets a nested user see whether it took the hold
// itself and so has to release it. With dbfOpened set, setting and clearing dbfIndexList only
// changes a bit: the flags never reach 0, so the database stays open.
bool TVODDBDataSet::SetDatabaseFlag(TVODDatabaseFlag Flag, bool Value) {
  if (Flag > dbfProvider) return false;
  const uint8_t Bit = static_cast<uint8_t>(1u << Flag);
  const bool Was = (FDatabaseFlags & Bit) != 0;
  if (Value) {
    if (Was) return true;
    // The bit is set only after the database has been opened, so when OpenDatabase raises, the
    // flags are still 0 and the next call tries again.
    if (FDatabaseFlags == 0) {
      FDatabase = OpenDatabase();
      FDatabase->RegisterClient(this);
    }
    FDatabaseFlags |= Bit;
  } else {
    if (!Was) return false;
    FDatabaseFlags &= static_cast<uint8_t>(~Bit);
    if (FDatabaseFlags == 0 && FDatabase != nullptr) {
      // The member is emptied before the database is told, so code reached from unregistering or
      // closing finds no database here, and a failure in either leaves no pointer to one being
      // given up.
      TVODDatabase* Held = FDatabase;
      FDatabase = nullptr;
      Held->UnRegisterClient(this);
      CloseDatabase(Held);
    }
  }
  return Was;
}

void TVODDBDataSet::InternalOpen() {
  // The hold comes first because CreateCursor opens the table through DBHandle(), which is null
  // without a database. A failed open gives the hold back before the error goes on.
  SetDatabaseFlag(dbfOpened, true);
  try {
    TVODDataSet::InternalOpen();
  } catch (...) {
    SetDatabaseFlag(dbfOpened, false);
    throw;
  }
}

void TVODDBDataSet::InternalClose() {
  // The release runs when the function is left, after the base class has closed and also when that
  // close raises. Earlier would be wrong: FreeCursor needs the database to take the cursor off its
  // list.
  struct TRelease {
    TVODDBDataSet& D;
    ~TRelease() {
      try {
        D.SetDatabaseFlag(dbfOpened, false);
      } catch (...) {
        // The close itself is done; a failed release leaves the database
        // held by the session, which closes it in turn.
        NoteDroppedError("TVODDBDataSet::InternalClose");
      }
    }
  } Release{*this};
  TVODDataSet::InternalClose();
}

void TVODDBDataSet::OpenOnCursor(TVODCursor* Cursor) {
  // A null cursor opens nothing; it only drops the hold that dbfOpened stands for.
  if (Cursor == nullptr) {
    SetDatabaseFlag(dbfOpened, false);
    return;
  }
  // The borrowed cursor is meant for this one Open. Resetting in a destructor clears it when Open
  // raises too, so a later plain Open does not pick up an old cursor.
  struct TReset {
    TVODDBDataSet& D;
    ~TReset() {
      D.FUseExistingHandle = false;
      D.FExistingCursor = nullptr;
    }
  } Reset{*this};
  FUseExistingHandle = true;
  FExistingCursor = Cursor;
  Open();
}

void TVODDBDataSet::FreeCursor(TVODCursor* Cursor) {
  if (Cursor == nullptr) return;
  // The database frees what is still registered when it closes.
  if (TVODDatabaseManager* Db = DBHandle()) Db->Cursors().RemoveObject(Cursor, false);
  delete Cursor;
}

void TVODDBDataSet::DestroyCursor() {
  // FHandle is already null while the base class tears down, so code reached from there sees no
  // cursor, yet the object itself lives until that work is finished.
  TVODCursor* Cursor = FHandle;
  FHandle = nullptr;
  TVODDataSet::DestroyCursor();
  FreeCursor(Cursor);
}

// ======================================================= TVODTable

TVODTable::TVODTable() : FMasterLink(this) {
  // Both handlers capture this table, so they must not outlive it; the destructor takes them off
  // first.
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TVODTable::~TVODTable() {
  // The handlers go before Close and before the link loses its source, since either could
  // otherwise call back into a table that is being destroyed.
  FMasterLink.OnMasterChange = nullptr;
  FMasterLink.OnMasterDisable = nullptr;
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise; the base classes' destructors close what is
    // left.
    NoteDroppedError("TVODTable::~TVODTable");
  }
  FMasterLink.SetDataSource(nullptr);
}

QString TVODTable::EngineVersion() const { return QString::fromLatin1(kEngineVersionText); }

void TVODTable::SetTableName(const QString& Value) {
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // The definitions describe the former table; marking them stale makes the next UpdateIndexDefs
  // read them again.
  FIndexDefs.SetUpdated(false);
  DataEvent(dePropertyChange);
}

QString TVODTable::SchemaName() const {
  // The split is at the first dot: "s.t" gives schema "s", "t" gives an empty one, and "a.b.c"
  // gives "a" with "b.c" left as the table name in CreateCursor.
  const qsizetype Dot = FTableName.indexOf('.');
  return Dot < 0 ? QString() : FTableName.left(Dot);
}

void TVODTable::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

// ----------------------------------------------------------------- opening

TVODCursor* TVODTable::CreateCursor() {
  if (FTableName.isEmpty()) ComponentError("Missing table name");
  FIndexDefs.SetUpdated(false);
  const qsizetype Dot = FTableName.indexOf('.');
  const QString Schema = Dot < 0 ? QString() : FTableName.left(Dot);
  const QString Name = Dot < 0 ? FTableName : FTableName.mid(Dot + 1);
  TVODCursor* Cursor = nullptr;
  Wrapped([&] { Cursor = DBHandle()->OpenTable(ToU16(Schema), ToU16(Name), ReadOnly(), FExclusive); });
  if (!FIndexName.isEmpty()) {
    // FHandle is lent only for the name lookup and emptied on both paths, as the caller receives
    // the cursor through the return value. Until then nobody else owns it, so a failure has to
    // free it here.
    try {
      FHandle = Cursor;  // the index definitions read this cursor
      const QString Index = ResolveIndexName(FIndexName, FFieldsIndex);
      FHandle = nullptr;
      if (!Index.isEmpty()) Wrapped([&] { Cursor->SetActiveIndexName(ToU16(Index)); });
    } catch (...) {
      FHandle = nullptr;
      FreeCursor(Cursor);
      throw;
    }
  }
  return Cursor;
}

// Must run again whenever the active index changes, because IndexFields checks its argument
// against FIndexFieldCount. Without a cursor or an active index both values stay 0, which the
// other methods read as "no index".
void TVODTable::ComputeKeyLayout() {
  FIndexFieldCount = 0;
  FKeySize = 0;
  TVODIndex* Active = FHandle ? FHandle->ActiveIndexObject() : nullptr;
  if (Active == nullptr) return;
  FIndexFieldCount = Active->IndexColumns().Count();
  FKeySize = Active->IndexColumns().KeySize();
  const int32_t CharSize = FHandle->CharacterSet() == kCharacterSetUnicode ? 2 : 1;
  for (int32_t i = 0; i < FIndexFieldCount; ++i) {
    TVODColumn* Source = Active->IndexColumns().IndexColumn(i)->SourceColumn();
    // Corrects the index's own key size for each character column. With one-byte characters a
    // fixed column adds 1 and a variable one takes 1 away (1 - 2); with Unicode a fixed column
    // adds 2 and a variable one changes nothing (2 - 2).
    if (Source != nullptr && Source->DataType() == kTypeChar)
      FKeySize += CharSize - (Source->SubType() == kSubTypeVariable ? 2 : 0);
  }
}

void TVODTable::AllocKeyBuffers() {
  try {
    for (auto* Set : {&FKeyBuffers, &FSaveKeyBuffers})
      for (TVODKeyBuffer& B : *Set) {
        // The slot is blanked before its record is made, so if NewRecordBuffer raises,
        // FreeKeyBuffers meets a null there and skips it.
        B = TVODKeyBuffer{};
        B.Record = NewRecordBuffer();
      }
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

void TVODTable::FreeKeyBuffers() {
  // Records are parked while a cache is in use (see RecreateCursorRows), so a table closed during
  // caching has these to free besides the ones in the slots.
  for (uint8_t*& B : FParkedKeyRecords)
    if (B != nullptr) FreeRecordBuffer(B);
  for (auto* Set : {&FKeyBuffers, &FSaveKeyBuffers})
    for (TVODKeyBuffer& B : *Set) {
      if (B.Record != nullptr) FreeRecordBuffer(B.Record);
      B = TVODKeyBuffer{};
    }
  // It points at a slot whose record has just gone; null makes GetActiveRecordBuffer return no
  // buffer and KeyFieldCount raise.
  FKeyBuffer = nullptr;
}

void TVODTable::AfterCursorOpen() {
  FLink.Valid = false;
  // The order matters: IndexFields needs the field count, and the master's range needs records to
  // write into. The range goes straight to the cursor through ApplyRangeKeys, because ApplyRange
  // would also end edits and move to the first row.
  ComputeKeyLayout();
  AllocKeyBuffers();
  if (!FIndexName.isEmpty()) UpdateIndexDefs();
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    SetMasterRange();
    ApplyRangeKeys();
  }
}

void TVODTable::BeforeCursorClose() {
  FLink.Valid = false;
  FreeKeyBuffers();
  FIndexFieldCount = 0;
  FKeySize = 0;
}

// ----------------------------------------------------------------- index definitions

void TVODTable::UpdateIndexDefs() {
  if (FIndexDefs.Updated()) return;
  // Only the call that took the hold gives it back; when dbfIndexList was already set, an outer
  // user still relies on it.
  const bool Held = SetDatabaseFlag(dbfIndexList, true);
  struct TRelease {
    TVODTable& T;
    bool Held;
    ~TRelease() {
      if (!Held) T.SetDatabaseFlag(dbfIndexList, false);
    }
  } Release{*this, Held};
  TVODCursor* Cursor = FHandle;
  // Declared after Release and therefore destroyed before it, so the temporary cursor is freed
  // while the database is still held.
  std::unique_ptr<TVODCursor, std::function<void(TVODCursor*)>> Temporary(nullptr,
                                                                           [this](TVODCursor* C) { FreeCursor(C); });
  // A closed table has no cursor to ask, so one is opened for the length of this call, read-only
  // and not exclusive whatever the table's own settings are.
  if (Cursor == nullptr) {
    if (FTableName.isEmpty()) ComponentError("Missing table name");
    const qsizetype Dot = FTableName.indexOf('.');
    Wrapped([&] {
      Temporary.reset(DBHandle()->OpenTable(ToU16(Dot < 0 ? QString() : FTableName.left(Dot)),
                                            ToU16(Dot < 0 ? FTableName : FTableName.mid(Dot + 1)), true, false));
    });
    Cursor = Temporary.get();
  }
  FIndexDefs.Clear();
  Wrapped([&] {
    TVODCursorIndexes& Indexes = Cursor->Indexes();
    for (int32_t i = 0; i < Indexes.Count(); ++i) {
      TVODIndex* Index = Indexes.IndexObject(i);
      // Skipped indexes get no definition, so GetIndexNames does not list them and a field list
      // cannot resolve to one.
      if (Index->Hidden() || Index->IndexType() == 4) continue;
      TIndexOptions Options;
      if (Index->IndexType() == 1) Options.Include(ixPrimary);
      if (Index->IndexType() == 3) Options.Include(ixUnique);
      std::vector<std::u16string> Fields, Desc, CaseIns;
      for (int32_t j = 0; j < Index->IndexColumns().Count(); ++j) {
        TVODIndexColumn* Column = Index->IndexColumns().IndexColumn(j);
        // The table column's name is preferred because the definition's fields are later looked up
        // by field name; the index column's own name serves when there is no source column.
        const std::u16string Name = Column->SourceColumn() ? Column->SourceColumn()->Name() : Column->Name();
        Fields.push_back(Name);
        if (Column->Descending()) Desc.push_back(Name);
        if ((Column->Collation() & kCaseInsensitiveCollationBit) != 0) CaseIns.push_back(Name);
      }
      TIndexDef* Def = FIndexDefs.Add(FromU16(Index->Name()), JoinNames(Fields), Options);
      Def->SetDescFields(JoinNames(Desc));
      Def->SetCaseInsFields(JoinNames(CaseIns));
    }
  });
  // Set last, so a failure part way leaves the list marked stale and the next call clears it and
  // starts over.
  FIndexDefs.SetUpdated(true);
}

QStringList TVODTable::GetIndexNames() {
  UpdateIndexDefs();
  QStringList Names;
  for (int i = 0; i < FIndexDefs.Count(); ++i) Names << FIndexDefs.Items(i)->Name();
  return Names;
}

QString TVODTable::SearchIndexName() {
  // A name set directly is returned without a lookup. Only a field list is matched against the
  // definitions, and one that no index matches gives an empty string.
  if (!FFieldsIndex || FIndexName.isEmpty()) return FIndexName;
  UpdateIndexDefs();
  TIndexDef* Def = FIndexDefs.GetIndexForFields(FIndexName);
  return Def ? Def->Name() : QString();
}

QString TVODTable::SearchFieldName() {
  if (!Active() || FIndexFieldCount == 0) return {};
  // An index whose first column is the row ID has no field to search.
  try {
    return IndexFields(0)->FieldName();
  } catch (const EDatabaseError&) {
    return {};
  }
}

QString TVODTable::ResolveIndexName(const QString& Name, bool FieldsIndex) {
  if (Name.isEmpty()) return {};
  UpdateIndexDefs();
  if (FieldsIndex) return FIndexDefs.FindIndexForFields(Name)->Name();
  // A plain name is passed on unchecked, so a wrong one shows up only when the cursor is asked to
  // activate it.
  return Name;
}

void TVODTable::SetIndex(const QString& Name, bool FieldsIndex) {
  // Comes before the test for no change, so a pending edit is ended even when the same index is
  // set again.
  if (Active()) BrowseMode();
  if (Name == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    FLink.Valid = false;
    // Resolved before anything is altered: if the lookup raises, the range and the old index are
    // still in place.
    const QString Resolved = ResolveIndexName(Name, FieldsIndex);
    // The range's keys belong to the old index, so it goes first. UpdateCursorPos then puts the
    // cursor on the current record, from which the new order carries on when ResyncAll reads the
    // rows again.
    CancelRangeKeys();
    UpdateCursorPos();
    IndexAboutToChange();
    Wrapped([&] { FHandle->SetActiveIndexName(ToU16(Resolved)); });
    CursorIndexChanged();
    // The new layout must be known before SetMasterRange writes index fields. The reset covers
    // slots 3 and 4 as well, so ApplyRangeKeys cannot mistake the new range for one already
    // applied.
    ComputeKeyLayout();
    for (TVODKeyBuffer& B : FKeyBuffers) ResetKey(B);
    // Stored only once the cursor has accepted the index, so a refused one leaves the properties
    // naming the index still in use.
    FIndexName = Name;
    FFieldsIndex = FieldsIndex;
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
      SetMasterRange();
      ApplyRangeKeys();
    }
    CursorPosChanged();
    ResyncAll();
    return;
  }
  FIndexName = Name;
  FFieldsIndex = FieldsIndex;
}

// ----------------------------------------------------------------- key buffers

TVODCursorRow& TVODTable::KeyRow(const TVODKeyBuffer& Buffer) const { return *RowOfBuffer(Buffer.Record); }

void TVODTable::ResetKey(TVODKeyBuffer& Buffer) {
  Buffer.Modified = false;
  Buffer.FieldCount = 0;
  if (Buffer.Record != nullptr) KeyRow(Buffer).Initialize();
}

void TVODTable::CopyKey(const TVODKeyBuffer& From, TVODKeyBuffer& To) {
  To.Modified = From.Modified;
  To.FieldCount = From.FieldCount;
  KeyRow(To).Assign(KeyRow(From));
}

bool TVODTable::KeysEqual(const TVODKeyBuffer& A, const TVODKeyBuffer& B) {
  // The flag and the count are compared along with the values, so a key deliberately set to NULL
  // differs from one never filled in, although their rows may hold the same values.
  return A.Modified == B.Modified && A.FieldCount == B.FieldCount &&
         KeyRow(A).Values().Compare(KeyRow(B).Values(), 0, false) == 0;
}

uint8_t* TVODTable::GetActiveRecordBuffer() const {
  // This redirection is what makes a key editable through ordinary fields: in dsSetKey a field's
  // read or write lands in the key record and leaves the table's row alone.
  if (State() == dsSetKey) return FKeyBuffer ? FKeyBuffer->Record : nullptr;
  // The framework's rule, reached without the data set's forwarding of it:
  // every field read and write of a table asks.
  return TDataSet::GetActiveRecordBuffer();
}

void TVODTable::KeyFieldWritten() {
  if (FKeyBuffer != nullptr) FKeyBuffer->Modified = true;
}

void TVODTable::EnterKeyEdit(int Number, bool Clear) {
  // An earlier key edit has to end before slot 5 is overwritten, as that slot holds its way back.
  // The copy is then taken before the optional reset, so Cancel also brings back values that Clear
  // wiped.
  BrowseMode();
  FKeyBuffer = &FKeyBuffers[static_cast<size_t>(Number)];
  CopyKey(*FKeyBuffer, FKeyBuffers[5]);
  if (Clear) ResetKey(*FKeyBuffer);
  SetState(dsSetKey);
  DataEvent(deDataSetChange);
}

void TVODTable::EndKeyEdit(bool Keep) {
  if (Keep) {
    // Sent while the state is still dsSetKey, so a linked control that answers by writing its
    // pending value writes into the key. After SetState(dsBrowse) the same write would no longer
    // reach it.
    DataEvent(deCheckBrowseMode);
  } else if (FKeyBuffer != nullptr) {
    CopyKey(FKeyBuffers[5], *FKeyBuffer);
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

void TVODTable::Post() {
  // A key edit has no row to store: Post just ends it with the values kept, while Cancel ends it
  // with the copy from slot 5.
  if (State() == dsSetKey) {
    EndKeyEdit(true);
    return;
  }
  TVODDBDataSet::Post();
}

void TVODTable::Cancel() {
  if (State() == dsSetKey) {
    EndKeyEdit(false);
    return;
  }
  TVODDBDataSet::Cancel();
}

void TVODTable::BrowseMode() {
  // Ending a key edit here with its values kept is what allows GotoKey or ApplyRange to be called
  // straight from dsSetKey.
  if (State() == dsSetKey) {
    EndKeyEdit(true);
    return;
  }
  CheckBrowseMode();
}

int32_t TVODTable::KeyFieldCount() const {
  if (State() != dsSetKey || FKeyBuffer == nullptr) DatabaseError("Dataset not in edit or insert mode");
  return FKeyBuffer->FieldCount;
}

void TVODTable::SetKeyFieldCount(int32_t Value) {
  if (State() != dsSetKey || FKeyBuffer == nullptr) DatabaseError("Dataset not in edit or insert mode");
  // A count of 0 means that no limit was set: GotoKeyRow and ApplyRangeKeys then pass -1 to
  // PopulateKey, while a count of 2 is passed as 2.
  FKeyBuffer->FieldCount = Value;
}

TField* TVODTable::IndexFields(int32_t Index) {
  // The check also covers a closed table: its FIndexFieldCount is 0, so each index is refused
  // before FHandle is touched.
  if (Index < 0 || Index >= FIndexFieldCount) DatabaseError("Field index out of range");
  TVODIndex* Active = FHandle->ActiveIndexObject();
  TVODColumn* Source = Active->IndexColumns().IndexColumn(Index)->SourceColumn();
  TVODCursorColumns& Columns = FHandle->CursorColumns();
  // Goes from index column to source column to cursor column to field. Field numbers start at 1,
  // so a match at cursor column 2 gives FieldNo 3, and 0 is left to mean that no cursor column has
  // this source.
  int32_t FieldNo = 0;
  for (int32_t i = 0; i < Columns.Count(); ++i)
    if (Columns.CursorColumn(i)->SourceColumn() == Source) {
      FieldNo = i + 1;
      break;
    }
  if (FieldNo == 0) DatabaseError("Cannot access index field '__RowID'");
  // The data set may have no field object for a column its cursor does have; the search then falls
  // through to the error that names the column.
  for (int i = 0; i < Fields().Count(); ++i)
    if (Fields()[i]->FieldNo() == FieldNo) return Fields()[i];
  DatabaseError(QString("Cannot access index field '%1'").arg(FieldDefs().Items(FieldNo - 1)->Name()));
}

void TVODTable::SetIndexFields(int32_t Index, TField* Value) { IndexFields(Index)->SetAsVariant(Value->AsVariant()); }

void TVODTable::SetKeyValues(int Number, const std::vector<Variant>& Values) {
  if (FIndexFieldCount == 0) DatabaseError("No index currently active");
  TVODKeyBuffer& Buffer = FKeyBuffers[static_cast<size_t>(Number)];
  // The slot is made the active record for a moment so that IndexFields can write to it. Pointer
  // and state are put back on both paths, but after a failure the slot keeps only the values
  // written so far.
  TVODKeyBuffer* Saved = FKeyBuffer;
  const TDataSetState Before = State();
  FKeyBuffer = &Buffer;
  ResetKey(Buffer);
  SetState(dsSetKey);
  try {
    for (size_t i = 0; i < Values.size(); ++i) IndexFields(static_cast<int32_t>(i))->SetAsVariant(Values[i]);
  } catch (...) {
    SetState(Before);
    FKeyBuffer = Saved;
    throw;
  }
  // The count follows the values given: one value on a two-column index gives 1, so only the
  // leading field takes part. More values than index fields raise in IndexFields.
  Buffer.FieldCount = static_cast<int32_t>(Values.size());
  SetState(Before);
  FKeyBuffer = Saved;
}

// ----------------------------------------------------------------- key searches

bool TVODTable::GotoKeyRow(bool Nearest) {
  BrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // The work sees its arguments through one pointer, which std::function
  // keeps without an allocation: a save finds rows by key thousands of
  // times.
  struct TFind {
    TVODTable* Table;
    bool Nearest;
    bool Found;
  } Find{this, Nearest, false};
  WrappedQuiet([F = &Find] {
    TVODTable& T = *F->Table;
    TVODKeyBuffer& Key = T.FKeyBuffers[0];
    // PopulateKey has to run before KeyValues() is read, since it builds the index key from the
    // row's fields.
    T.FHandle->PopulateKey(T.KeyRow(Key), Key.FieldCount == 0 ? -1 : Key.FieldCount);
    F->Found = T.FHandle->Find(T.KeyRow(Key).KeyValues(), F->Nearest, false);
  });
  const bool Found = Find.Found;
  // An exact search that misses neither rereads the rows nor calls DoAfterScroll; a nearest one
  // does both, whatever Find returned.
  if (Found || Nearest) {
    ResyncAll();
    DoAfterScroll();
  }
  return Found;
}

bool TVODTable::GotoKey() { return GotoKeyRow(false); }
void TVODTable::GotoNearest() { GotoKeyRow(true); }

bool TVODTable::FindKey(const std::vector<Variant>& KeyValues) {
  // Ends a running key edit before slot 0 is overwritten; otherwise the edit's own ending could
  // still write into the new key.
  BrowseMode();
  SetKeyValues(0, KeyValues);
  return GotoKey();
}

void TVODTable::FindNearest(const std::vector<Variant>& KeyValues) {
  BrowseMode();
  SetKeyValues(0, KeyValues);
  GotoNearest();
}

// ----------------------------------------------------------------- ranges

bool TVODTable::ApplyRangeKeys() {
  TVODKeyBuffer* K = FKeyBuffers.data();
  // Slots 3 and 4 record what the cursor was last given, so an unchanged range costs no engine
  // call, and the false result tells ApplyRange to leave the position alone.
  if (KeysEqual(K[1], K[3]) && KeysEqual(K[2], K[4])) return false;
  Wrapped([&] {
    FHandle->PopulateKey(KeyRow(K[1]), K[1].FieldCount == 0 ? -1 : K[1].FieldCount);
    FHandle->PopulateKey(KeyRow(K[2]), K[2].FieldCount == 0 ? -1 : K[2].FieldCount);
    FHandle->SetRange(KeyRow(K[1]).KeyValues(), KeyRow(K[2]).KeyValues());
  });
  // Recorded only after SetRange has succeeded; a failed attempt still counts as different and is
  // tried again next time.
  CopyKey(K[1], K[3]);
  CopyKey(K[2], K[4]);
  return true;
}

bool TVODTable::CancelRangeKeys() {
  bool InEffect = false;
  WrappedQuiet([&] {
    InEffect = FHandle->GetRangeInEffect();
    if (InEffect) FHandle->CancelRange();
  });
  if (!InEffect) return false;
  // Slots 1 and 2 keep their typed keys. They now differ from the blank slots 3 and 4, so a later
  // ApplyRange puts the same range back.
  ResetKey(FKeyBuffers[3]);
  ResetKey(FKeyBuffers[4]);
  return true;
}

void TVODTable::ApplyRange() {
  // A range set by hand may replace the master's, so the remembered link no longer describes the
  // rows shown.
  FLink.Valid = false;
  BrowseMode();
  bool Applied = false;
  WrappedQuiet([&] { Applied = ApplyRangeKeys(); });
  if (Applied) First();
}

void TVODTable::CancelRange() {
  FLink.Valid = false;
  BrowseMode();
  // The cursor is put on the current record while the range still holds, so the wider set of rows
  // is read around that record.
  UpdateCursorPos();
  if (CancelRangeKeys()) {
    CursorPosChanged();
    ResyncAll();
  }
}

void TVODTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
  BrowseMode();
  SetKeyValues(1, StartValues);
  SetKeyValues(2, EndValues);
  ApplyRange();
}

bool TVODTable::Ranged() const {
  if (FHandle == nullptr) return false;
  bool InEffect = false;
  Wrapped([&] { InEffect = FHandle->GetRangeInEffect(); });
  return InEffect;
}

// ----------------------------------------------------------------- master-detail

void TVODTable::SetMasterSource(TDataSource* Value) {
  // Tested before the link is changed, so a refused source leaves the old one connected.
  if (Value != nullptr && IsLinkedTo(Value)) ComponentError("Circular datalinks are not allowed");
  FMasterLink.SetDataSource(Value);
  FLink.Valid = false;
}

void TVODTable::SetMasterRange() {
  TVODKeyBuffer& Start = FKeyBuffers[1];
  TVODKeyBuffer* Saved = FKeyBuffer;
  const TDataSetState Before = State();
  ResetKey(Start);
  FKeyBuffer = &Start;
  SetState(dsSetKey);
  try {
    const std::vector<TField*>& Masters = FMasterLink.Fields();
    // Master field i is paired with index field i by position alone, so the active index must
    // begin with the linked columns in the same order.
    for (size_t i = 0; i < Masters.size(); ++i) IndexFields(static_cast<int32_t>(i))->SetAsVariant(Masters[i]->AsVariant());
  } catch (...) {
    SetState(Before);
    FKeyBuffer = Saved;
    throw;
  }
  Start.Modified = true;
  Start.FieldCount = static_cast<int32_t>(FMasterLink.Fields().size());
  SetState(Before);
  FKeyBuffer = Saved;
  // Start and end are the same key, which narrows the detail to equal values: a master standing on
  // 7 gives the range 7 to 7 over one field.
  CopyKey(Start, FKeyBuffers[2]);
}

bool TVODTable::LinkUnchanged() {
  // Equal master values prove nothing if this table has changed since they were stored, so the
  // stamp is tested before they are compared.
  if (!FLink.Valid || State() != dsBrowse || ChangeStamp() != FLink.OwnStamp) return false;
  const std::vector<TField*>& Masters = FMasterLink.Fields();
  if (Masters.size() != FLink.Values.size()) return false;
  for (size_t i = 0; i < Masters.size(); ++i)
    if (!(Masters[i]->AsVariant() == FLink.Values[i])) return false;
  return true;
}

void TVODTable::RememberLink() {
  FLink.Valid = State() == dsBrowse;
  if (!FLink.Valid) return;
  FLink.Values.clear();
  for (TField* F : FMasterLink.Fields()) FLink.Values.push_back(F->AsVariant());
  FLink.OwnStamp = ChangeStamp();
}

void TVODTable::MasterChanged() {
  if (!Active() || FMasterLink.Fields().empty()) return;
  // Each move of a master that reads its records one by one (a report, a
  // grid) reaches every detail: one whose key stayed has nothing to do,
  // not even the work of building the key to compare. Whatever this table
  // went through since (a refresh, a filter, a post, a range of the
  // user's) leaves the comparison to the range's keys.
  if (LinkUnchanged()) return;
  BrowseMode();
  SetMasterRange();
  ApplyRange();
  // Must come last: ApplyRange clears FLink.Valid, and the stamp has to be taken after the table's
  // own changes, or the next call would see them as foreign.
  RememberLink();
}

void TVODTable::MasterDisabled() {
  FLink.Valid = false;
  if (!Active()) return;
  try {
    CancelRange();
  } catch (...) {
    // The master went away; the detail shows every row again if it can.
    NoteDroppedError("TVODTable::MasterDisabled");
  }
}

void TVODTable::DoOnNewRecord() {
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    const std::vector<TField*>& Masters = FMasterLink.Fields();
    // The link's values are filled in before the base class handles the new record, so whatever
    // runs there already finds them and can replace them.
    for (size_t i = 0; i < Masters.size(); ++i) IndexFields(static_cast<int32_t>(i))->SetAsVariant(Masters[i]->AsVariant());
  }
  TVODDBDataSet::DoOnNewRecord();
}

TIndexDef* TVODTable::LinkIndexDef() {
  UpdateIndexDefs();
  // An index name wins over a field list, and the primary index is used only when neither is set.
  // The result is null when nothing fits, and GetDetailLinkFields then leaves the detail list
  // empty.
  if (!IndexName().isEmpty()) return FIndexDefs.Find(IndexName());
  if (!IndexFieldNames().isEmpty()) return FIndexDefs.GetIndexForFields(IndexFieldNames());
  for (int i = 0; i < FIndexDefs.Count(); ++i)
    if (FIndexDefs.Items(i)->Options().Contains(ixPrimary)) return FIndexDefs.Items(i);
  return nullptr;
}

void TVODTable::GetDetailLinkFields(std::vector<TField*>& MasterFieldList, std::vector<TField*>& DetailFieldList) {
  MasterFieldList.clear();
  DetailFieldList.clear();
  TDataSet* Master = FMasterLink.DataSet();
  if (Master == nullptr || MasterFields().isEmpty()) return;
  for (const QString& Part : MasterFields().split(';'))
    if (!Part.trimmed().isEmpty()) MasterFieldList.push_back(Master->FieldByName(Part.trimmed()));
  TIndexDef* Def = LinkIndexDef();
  if (Def == nullptr) return;
  // Takes in the whole index, so the lists can differ in length: master field "id" with an index
  // on "id;line" gives one master field and two detail fields.
  for (const QString& Part : Def->Fields().split(';'))
    if (!Part.trimmed().isEmpty()) DetailFieldList.push_back(FieldByName(Part.trimmed()));
}

// ----------------------------------------------------------------- other table operations

void TVODTable::GotoCurrent(TVODTable& Table) {
  CheckActive();
  BrowseMode();
  Table.BrowseMode();
  if (DatabaseName().compare(Table.DatabaseName(), Qt::CaseInsensitive) != 0 ||
      FTableName.compare(Table.FTableName, Qt::CaseInsensitive) != 0)
    ComponentError("Source and destination tables are incompatible");
  // Brings the other table's cursor to its active record before that record's row is read.
  Table.UpdateCursorPos();
  TVODCursorRow* Row = Table.RowOfBuffer(Table.ActiveBuffer());
  DoBeforeScroll();
  WrappedQuiet([&] {
    // Without a row in the other table this cursor stays where it is; the resync and scroll events
    // still follow.
    if (Row != nullptr) FHandle->SetToRowValues(Row->Values());
  });
  CursorPosChanged();
  ResyncAll();
  DoAfterScroll();
}

int32_t TVODTable::PhysicalRecordCount() {
  CheckActive();
  if (FHandle == nullptr) return 0;
  int32_t Count = 0;
  Wrapped([&] { Count = FHandle->GetTotalRowCount(); });
  return Count;
}

template <class TWork>
void TVODTable::WithProgress(const TWork& Work) {
  TVODSessionManager* Manager = DBSession() ? DBSession()->HandleIfConnected() : nullptr;
  // With no connected session there is nobody to report progress, so the work runs without
  // handlers.
  if (Manager == nullptr) return Work();
  if (!OnProgress && !OnStatusMessage && !OnLogMessage) {
    // Handlers bound to this table would pass nothing on: the session's
    // are only cleared, before and after, as binding and unbinding leave
    // them. A row post made and freed three handlers here.
    auto Clear = [](TVODSessionManager& M) {
      M.OnProgress = nullptr;
      M.OnStatusMessage = nullptr;
      M.OnLogMessage = nullptr;
      M.WantProgress = M.WantStatusMessages = M.WantLogMessages = false;
    };
    Clear(*Manager);
    struct TClear {
      TVODSessionManager& M;
      decltype(Clear)& Do;
      ~TClear() { Do(M); }
    } Cleared{*Manager, Clear};
    return Work();
  }
  Manager->OnProgress = [this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); };
  Manager->OnStatusMessage = [this](const std::u16string& Message) { DoStatusMessage(FromU16(Message)); };
  Manager->OnLogMessage = [this](const std::u16string& Message) { DoLogMessage(FromU16(Message)); };
  // Each switch follows its own handler, so the session is asked only for the kinds of report this
  // table can pass on.
  Manager->WantProgress = static_cast<bool>(OnProgress);
  Manager->WantStatusMessages = static_cast<bool>(OnStatusMessage);
  Manager->WantLogMessages = static_cast<bool>(OnLogMessage);
  // The handlers hold a pointer to this table, so they are taken off in a destructor, which also
  // runs when the work raises.
  struct TUnbind {
    TVODSessionManager& M;
    ~TUnbind() {
      M.OnProgress = nullptr;
      M.OnStatusMessage = nullptr;
      M.OnLogMessage = nullptr;
      M.WantProgress = M.WantStatusMessages = M.WantLogMessages = false;
    }
  } Unbind{*Manager};
  Work();
}

void TVODTable::InternalPost() {
  WithProgress([&] { TVODDBDataSet::InternalPost(); });
}

void TVODTable::InternalDelete() {
  WithProgress([&] { TVODDBDataSet::InternalDelete(); });
}

void TVODTable::DoProgress(int32_t PercentDone, bool& Continue) {
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}

void TVODTable::DoStatusMessage(const QString& Message) {
  if (OnStatusMessage) OnStatusMessage(this, Message);
}

void TVODTable::DoLogMessage(const QString& Message) {
  if (OnLogMessage) OnLogMessage(this, Message);
}

// ----------------------------------------------------------------- cached updates

// A detail keeps following its master while it caches: the copy holds the
// rows of the master's record when caching began, and a master that is
// being inserted gets its key typed (or changed) meanwhile, which new
// detail rows must take and the range must follow.
bool TVODTable::FollowsMaster() const { return FMasterLink.Active() && !FMasterLink.Fields().empty(); }

void TVODTable::SaveViewState() {
  FLink.Valid = false;
  TVODDBDataSet::SaveViewState();
  // The keys are set aside and then blanked. With slots 3 and 4 empty, ApplyRangeKeys finds a
  // difference below and really sets the master's range.
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
    CopyKey(FKeyBuffers[i], FSaveKeyBuffers[i]);
    ResetKey(FKeyBuffers[i]);
  }
  if (FollowsMaster()) {
    SetMasterRange();
    ApplyRangeKeys();
  }
}

void TVODTable::ClearViewState() {
  FLink.Valid = false;
  TVODDBDataSet::ClearViewState();
  CancelRangeKeys();
}

void TVODTable::RestoreViewState() {
  FLink.Valid = false;
  TVODDBDataSet::RestoreViewState();
  // The range in effect when caching began is what comes back; range keys
  // typed once and cancelled since stay typed, not applied.
  auto Applied = [](const TVODKeyBuffer& B) { return B.Modified || B.FieldCount != 0; };
  const bool WasRanged = Applied(FSaveKeyBuffers[3]) || Applied(FSaveKeyBuffers[4]);
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) CopyKey(FSaveKeyBuffers[i], FKeyBuffers[i]);
  // Blanked on purpose: if the restored slots matched slots 1 and 2, ApplyRangeKeys would take the
  // range as already applied and leave the cursor without it.
  ResetKey(FKeyBuffers[3]);
  ResetKey(FKeyBuffers[4]);
  // The master may stand on another key than when caching began.
  if (FollowsMaster()) {
    SetMasterRange();
    ApplyRangeKeys();
  } else if (WasRanged) {
    ApplyRangeKeys();
  }
}

void TVODTable::RecreateCursorRows() {
  // The record rows stay the real cursor's (the cache copies its columns);
  // only the range and search keys follow the cursor in use, whose active
  // index their key values read. The saved keys are only copied to and
  // from, so they stay the real cursor's throughout. The real cursor's key
  // rows wait aside while the cache is in use and come back at its end,
  // where the real cursor's columns are still those they were made over:
  // ending a cache then makes no rows.
  if (std::all_of(FParkedKeyRecords.begin(), FParkedKeyRecords.end(), [](uint8_t* B) { return B == nullptr; })) {
    // Nothing parked means that caching is starting. New rows are first made for each slot and
    // swapped in only when that has worked, so a failure frees them and leaves the slots
    // untouched.
    std::array<uint8_t*, 6> Made{};
    try {
      for (size_t i = 0; i < FKeyBuffers.size(); ++i)
        if (FKeyBuffers[i].Record != nullptr) {
          Made[i] = NewRecordBuffer();
          RowOfBuffer(Made[i])->Assign(KeyRow(FKeyBuffers[i]));
        }
    } catch (...) {
      for (uint8_t*& B : Made)
        if (B != nullptr) FreeRecordBuffer(B);
      throw;
    }
    for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
      FParkedKeyRecords[i] = FKeyBuffers[i].Record;
      FKeyBuffers[i].Record = Made[i];
    }
    return;
  }
  std::array<uint8_t*, 6> Parked = FParkedKeyRecords;
  // Emptied at once, because an empty array is what marks the next call as the start of a cache.
  FParkedKeyRecords.fill(nullptr);
  bool Fit = true;
  // One row that no longer fits rejects the whole set: the parked rows are then freed and new ones
  // made from the current keys.
  for (uint8_t* B : Parked)
    if (B != nullptr && !KeyRowFits(*RowOfBuffer(B))) Fit = false;
  if (!Fit) {
    for (uint8_t*& B : Parked)
      if (B != nullptr) FreeRecordBuffer(B);
    for (TVODKeyBuffer& B : FKeyBuffers)
      if (B.Record != nullptr) {
        uint8_t* Made = NewRecordBuffer();
        // The old row is the source of the copy, so it is freed only afterwards.
        RowOfBuffer(Made)->Assign(KeyRow(B));
        FreeRecordBuffer(B.Record);
        B.Record = Made;
      }
    return;
  }
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
    TVODKeyBuffer& B = FKeyBuffers[i];
    if (Parked[i] == nullptr) continue;
    // Keys may have been changed while the cache was in use, so their present values are copied
    // onto the parked row before it returns to its slot.
    RowOfBuffer(Parked[i])->Assign(KeyRow(B));
    FreeRecordBuffer(B.Record);
    B.Record = Parked[i];
  }
}

bool TVODTable::KeyRowFits(TVODCursorRow& Row) const {
  // A row fits only the very cursor it was made for, with the same row size and column count. The
  // count is checked before the loop so that Column(i) stays in range.
  if (&Row.Cursor() != FHandle) return false;
  TVODColumns& Columns = FHandle->Columns();
  TVODCursorRowValues& Values = Row.Values();
  if (Row.BufferStream().Size() != Columns.RowsetRowSize() || Values.Count() != Columns.Count()) return false;
  for (int32_t i = 0; i < Values.Count(); ++i)
    if (&Values.Value(i)->Column() != Columns.Column(i)) return false;
  return true;
}
