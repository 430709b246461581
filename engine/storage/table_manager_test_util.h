/*
 * Builds a complete in-memory shop schema and a fake database around the real table managers, so
 * that tests can insert, update, journal and verify rows without an SQL compiler. Managers call up
 * through the database fake to reach the session, the evaluator, the locks and the journal, and
 * the evaluator looks up C++ functions by exact expression text or trigger name. The catalog is
 * built first, then the expression answers are installed, and rows go in after that. The sale
 * helpers at the end rest on one shared balance: after N sales there are N headers, ten times N
 * lines, and a Qty of N on each item. They work in a fixed order, stocking, then selling, then
 * checking, with the checker reading all three tables under read locks.
 */
#pragma once

// A small shop database for the table manager tests: the session, database
// and evaluator fakes the managers call upward, and three tables.
//
//   Item   Code VARCHAR(10) NOT NULL primary key "ItemKey", Name VARCHAR(30),
//          Qty INTEGER DEFAULT 10, Serial INTEGER identity, Twice INTEGER
//          generated (Qty * 2), Words VARCHAR(60) text-indexed, Notes BLOB
//          (compressed); unique "QtyName" (Qty, Name); check "QtyNotNegative"
//          (Qty >= 0, NULL passes); plain index "ByName".
//   Line   Item VARCHAR(10), Amount INTEGER; foreign key "LineItem" onto
//          Item's primary key.
//   Emp    Id INTEGER primary key "EmpKey", Boss INTEGER; foreign key
//          "EmpBoss" onto its own primary key.
//
// Expressions are not compiled: the evaluator fake answers by expression
// text through C++ functions, and trigger bodies are C++ callbacks.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/os_file.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/managers/base/test_objects_util.h"
#include "engine/storage/journal.h"
#include "engine/storage/table_manager.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace table_test {

inline std::u16string U(const std::filesystem::path& Path) { return FromUtf8(Path.string()); }

class FakeSession : public TVODLocalSession {
 public:
  FakeSession() {
    Signature.SetAsString(u"signature");
    Password.SetAsString(u"password");
  }
  int32_t CharacterSet() override { return 1; }
  const TVODDigest& SignatureDigest() override { return Signature; }
  const TVODDigest& EncryptionPasswordDigest() override { return Password; }
  TVODCompressionManager& CompressionManager() override { return Compression; }
  const TVODRowSettings& Settings() override { return RowSettings; }
  void PushCurrentUser() override { ++UserDepth; }
  void SetSystemUserCurrent() override { AsSystem = true; }
  // The system flag drops only when the outermost push is undone. Push, set system, push, pop
  // leaves a depth of 1 with the flag still on; the next pop reaches 0 and clears it.
  void PopCurrentUser() override {
    if (--UserDepth == 0) AsSystem = false;
  }
  // Denied holds the privilege numbers a test wants refused. It starts empty, so by default this
  // check passes.
  void CheckConfigPrivilege(TVODConfigObject&, int32_t Privilege, const std::u16string& OperationName) override {
    if (Denied.count(Privilege) > 0)
      throw EVODException(503, u"The current user does not have the proper privileges to perform this operation (" +
                                   OperationName + u")");
  }
  void LogException(const std::exception& Error, int32_t FunctionCode) override {
    Logged.push_back({FunctionCode, Error.what()});
  }
  // A false return asks the running operation to stop. The default limit of 1000 lies above any
  // real percentage, so nothing stops until a test lowers it: with 50, a report of 49 continues
  // and a report of 50 does not.
  bool CheckProgressInterval(int32_t PercentDone) override { return PercentDone < StopAtPercent; }
  void LogMessage(const std::u16string& Text) override { Log.push_back(Text); }
  void StatusMessage(const std::u16string& Text, bool) override { Statuses.push_back(Text); }
  // Marks the table loaded without adding rows, and counts the calls so that a test can tell how
  // often a fill was requested.
  void PopulateConfigTable(TVODTableManager& Manager) override {
    ++ConfigFills;
    Manager.Table().SetTableLoaded(true);
  }
  // Keeps one flag per call, in call order: true when the table read was LogEvents, false for
  // another table.
  void ReadConfigForTable(TVODTableManager& Manager) override {
    SourceReads.push_back(Manager.Table().Name() == u"LogEvents");
  }

  TVODDigest Signature;
  TVODDigest Password;
  TVODCompressionManager Compression;
  TVODRowSettings RowSettings;
  std::set<int32_t> Denied;
  int32_t UserDepth = 0;
  bool AsSystem = false;
  int32_t StopAtPercent = 1000;
  std::vector<std::pair<int32_t, std::string>> Logged;
  std::vector<std::u16string> Log;
  std::vector<std::u16string> Statuses;
  int32_t ConfigFills = 0;
  std::vector<bool> SourceReads;
  std::u16string Process = u"Program";
  int32_t Handle = 7;
  std::u16string Name = u"Till";
  std::u16string ProcessName() override { return Process; }
  int32_t SessionHandle() override { return Handle; }
  std::u16string SessionName() override { return Name; }
};

class FakeEvaluator : public TVODLocalEvaluator {
 public:
  using Assigner = std::function<void(TVODRowValues&, TVODValue&)>;
  using Condition = std::function<int32_t(TVODRowValues&)>;
  using Body = std::function<void(TVODTriggerCall&)>;

  // Does nothing until a test sets OnReset, which lets the test observe or react to resets.
  void ResetExpr(TVODCompiledExpr& Expr) override {
    if (OnReset) OnReset(Expr);
  }
  void EvaluateInto(TVODCompiledExpr& Expr, TVODVirtualTableManager&, TVODRowValues& RowValues,
                    TVODValue& Target) override {
    // The lookup is by exact text, and at() throws std::out_of_range for text that was not
    // registered. An expression a test adds to a column therefore needs its function in Assigners
    // before a row is evaluated.
    Assigners.at(Expr.Expression())(RowValues, Target);
  }
  // Conditions answer 1 for true, 0 for false and -1 for unknown, as the shop's own Qty condition
  // does. Unregistered text throws here too.
  int32_t EvaluateCondition(TVODCompiledExpr& Expr, TVODVirtualTableManager&, TVODRowValues& RowValues) override {
    return Conditions.at(Expr.Expression())(RowValues);
  }
  // Evaluates the trigger's condition first, then records the firing, then runs the registered
  // body. The result says whether the trigger fired, so a condition that is false or unknown
  // returns false and leaves no trace in Fired. A trigger without a registered body still counts
  // as fired.
  bool ExecuteTrigger(TVODTrigger& Trigger, TVODVirtualTableManager&, TVODTriggerCall& Call) override {
    const std::u16string& When = Trigger.ConditionExpr().Expression();
    if (!When.empty()) {
      // The condition sees the new row when there is one and falls back to the old row otherwise,
      // so a conditional trigger needs a call that carries at least one of them.
      TVODRowValues* Row = Call.NewValues != nullptr ? Call.NewValues : Call.OldValues;
      if (Conditions.at(When)(*Row) != 1) return false;
    }
    // Recorded before the body runs: a body that throws still leaves its entry, and triggers fired
    // from inside a body are listed after the outer one. SystemUserSeen grows in step, so equal
    // positions in the two lists describe the same firing.
    Fired.push_back(Trigger.Name());
    SystemUserSeen.push_back(Session != nullptr && Session->AsSystem);
    auto Found = Bodies.find(Trigger.Name());
    if (Found != Bodies.end()) Found->second(Call);
    return true;
  }

  std::map<std::u16string, Assigner> Assigners;
  std::map<std::u16string, Condition> Conditions;
  std::map<std::u16string, Body> Bodies;
  std::vector<std::u16string> Fired;
  std::vector<bool> SystemUserSeen;
  FakeSession* Session = nullptr;
  std::function<void(TVODCompiledExpr&)> OnReset;
};

// One session's open database in a folder.
class FakeDatabase : public TVODLocalDatabase {
 public:
  // The lock file must be open before the journal is made, because the journal is given this
  // session's lock slot. With UseJournal false, JournalFile stays null and Journal() returns null.
  FakeDatabase(TVODConfig& Config, const std::u16string& FolderPath, bool UseJournal = true)
      : Folder(FolderPath), DatabaseObject(&Config), Locks(&DatabaseObject, &Files), Managers(*this) {
    Locks.SetFileName(Folder + u"/Shop.VODLck");
    Locks.Open();
    if (UseJournal) {
      TVODJournalOptions Options;
      Options.Locks = &Locks;
      JournalFile = std::make_unique<TVODJournal>(Files, Folder, Locks.SessionLockSlot(), std::move(Options));
      // Runs before a table can be opened through this object, so managers do not read files that
      // an unfinished writer left half changed.
      JournalFile->RecoverDeadWriters();
    }
    Evaluate.Session = &SessionFake;
  }
  // Managers go first, while the journal and the locks they may still use exist. The journal holds
  // a pointer to Locks, so it is released before the lock file closes.
  ~FakeDatabase() override {
    Managers.FreeManagers();
    JournalFile.reset();
    Locks.Close();
  }

  TVODLocalSession& Session() override { return SessionFake; }
  TVODLocalEvaluator& Evaluator() override { return Evaluate; }
  std::u16string DatabaseName() override { return Name; }
  std::u16string GetDatabasePath() override { return Folder; }
  // An empty schema name and "Default" lead to the same file manager; other names yield null.
  TVODFileManager* GetSchemaFileManager(const std::u16string& SchemaName) override {
    return SchemaName.empty() || SchemaName == u"Default" ? &Files : nullptr;
  }
  TVODLockManager& LockManager() override { return Locks; }
  TVODJournal* Journal() override { return JournalFile.get(); }
  // With a journal, recovery goes through that journal object. Without one, the static form does
  // the work on the folder, using the stream of the open lock file.
  bool RecoverHotJournals() override {
    return JournalFile ? JournalFile->RecoverDeadWriters()
                       : TVODJournal::RecoverHotJournals(Files, Folder, *Locks.FileStream());
  }
  TVODTableManagers& TableManagers() override { return Managers; }
  void CompileObject(TVODConfigObject&) override {}
  void DecompileObject(TVODConfigObject&) override {}

  TVODTableManager& Open(TVODBaseTable& Table, TVODLockType Lock = ltShared) {
    return static_cast<TVODTableManager&>(*Managers.Open(Table, Lock));
  }

  // A database transaction over the given tables, as the database manager
  // runs one: the tables' transaction locks for its whole length.
  void StartTransaction(const std::vector<TVODTableManager*>& Tables) {
    // Locks are taken in the order the caller lists the tables, so concurrent callers need to
    // agree on one order. Sell lists Item, Line, Emp, which is lock slots 1, 2, 3.
    for (TVODTableManager* T : Tables) {
      T->LockObject(ltTransaction);
      T->Table().StartTransaction();
    }
    Managers.StartTransaction();
    // Remembered so that EndTransaction can close and unlock the same tables.
    InTransaction = Tables;
  }
  void EndTransaction(bool Commit, bool Flush = true) {
    // The cleanup sits in a destructor so that it runs after the commit or rollback and also when
    // that call throws. The transaction locks thus cover the whole commit, and a failed one, for
    // example under an armed file fault, does not leave tables locked.
    struct TEnd {
      FakeDatabase& D;
      ~TEnd() {
        for (TVODTableManager* T : D.InTransaction) {
          T->Table().EndTransaction();
          T->UnlockObject(ltTransaction);
        }
        D.InTransaction.clear();
      }
    } End{*this};
    if (Commit)
      Managers.Commit(Flush);
    else
      Managers.Rollback();
  }

  std::u16string Folder;
  // Behaves as plain OS files until a test arms a fault.
  TVODFaultFileManager Files{nullptr};
  TestDatabaseObject DatabaseObject;
  TVODSimpleLockManager Locks;
  std::unique_ptr<TVODJournal> JournalFile;
  FakeSession SessionFake;
  FakeEvaluator Evaluate;
  std::u16string Name = u"Shop";
  // Declared after the files, locks, journal, session and evaluator, so that it is constructed
  // after them and destroyed before them.
  TVODTableManagers Managers;
  std::vector<TVODTableManager*> InTransaction;
};

// Row values over a private slot of a table.
struct RowBuffer {
  explicit RowBuffer(TVODTableManager& Manager)
      : Slot(Manager.CreateNewRow()),
        Values(std::make_unique<TVODRowsetRowValues>(*Manager.GetRowsetManager(), Manager.Table().Columns(), false)) {
    Values->SetRow(Slot.get());
    Values->Clear();
  }
  // The name is resolved to a column position on each use. The returned reference writes straight
  // into the bound slot, so it must not outlive this buffer.
  TVODValue& operator[](const std::u16string& Column) {
    return *Values->Items(Values->Columns().FindByName(Column, true)->Position());
  }
  // Declared before Values, which is bound to this slot, so that Values is destroyed first.
  std::unique_ptr<TVODRowsetRow> Slot;
  std::unique_ptr<TVODRowsetRowValues> Values;
};

// A stored row as a cursor would hold it.
struct StoredRow {
  int32_t Number = 0;
  int32_t Version = 0;
  int32_t UpdateCounter = 0;
};

// Runs the callable and returns the engine error it raised, so a test can examine code and text.
// Other exception types pass through. If nothing is raised, a non-fatal test failure is recorded
// and an error with code 0 comes back, so the caller's later checks still run.
template <class Call>
EVODException EngineError(Call&& Do) {
  try {
    Do();
  } catch (const EVODException& E) {
    return E;
  }
  ADD_FAILURE() << "no engine error raised";
  return EVODException(0, u"");
}

// The build order matters: Line's foreign key is tied to ItemKey, so Item has to exist first.
class ShopCatalog : public TableFixture {
 public:
  explicit ShopCatalog(bool WithTextIndex = true) {
    BuildItem(WithTextIndex);
    BuildLine();
    BuildEmp();
  }

  // Call once all columns of the table are added: the row size is taken from the column lists
  // refreshed one line earlier. The checksum is set last, after the other settings. LockSlot must
  // differ between tables of the shop, which use 1, 2 and 3.
  static void Finish(TVODBaseTable& Table, int32_t LockSlot) {
    Table.Columns().UpdateColumnLists();
    Table.SetRowsetRowSize(Table.Columns().RowsetRowSize());
    Table.SetBlobBlockSize(512);
    Table.SetPublishBlockSize(1024);
    Table.SetIndexPageSize(2048);
    // Room for 16 index pages of 2048 bytes, 32768 bytes in all. Keep it a multiple of the page
    // size set above.
    Table.SetMaxIndexBufferSize(16 * 2048);
    Table.SetLockSlot(LockSlot);
    Table.SetCheckSum();
  }

  // Creates the index and the constraint under one name and links them in both directions. The
  // index type follows the constraint type: primary gives 1, foreign gives 2, and anything else
  // falls to 3, the unique type. Types 0 and 4, plain and text, are added directly with AddIndex
  // because no constraint owns them.
  TVODConstraint* KeyWithIndex(TVODBaseTable& Table, const std::u16string& Name, int32_t Type,
                               std::initializer_list<TVODColumn*> Columns) {
    const int32_t IndexType = Type == kPrimaryKey ? 1 : Type == kForeignKey ? 2 : 3;
    TVODIndex* Index = AddIndex(Table, Name, IndexType, Columns);
    TVODConstraint* C = Keep(Table, AddConstraint(Table, Name, Type, Columns));
    C->SetEnforcingIndex(Index);
    Index->SetOwnerConstraint(C);
    return C;
  }

  // Records a reference on both sides: the foreign key learns its target table and key, and the
  // key gets a source entry pointing back. Without the second half, the key would have no list of
  // the constraints that refer to it.
  static void Refer(TVODConstraint& ForeignKey, TVODBaseTable& Source, TVODBaseTable& Target, TVODConstraint& Key) {
    ForeignKey.SetTargetTable(&Target);
    ForeignKey.SetTargetTableConstraint(&Key);
    std::unique_ptr<TVODConfigObject> Entry = Key.SourceConstraints()->GetNewObject();
    // S is a plain view of the entry that Entry still owns. The entry is filled in before
    // ownership moves to the key's list.
    auto* S = static_cast<TVODSourceConstraint*>(Entry.get());
    S->SetSourceTable(&Source);
    S->SetSourceTableConstraint(&ForeignKey);
    Key.SourceConstraints()->Add(std::move(Entry));
  }

  void BuildItem(bool WithTextIndex) {
    auto T = NewTable(u"Item");
    TVODColumn* Code = AddColumn(*T, u"Code", 1, 10);
    Code->SetRequired(true);
    TVODColumn* Name = AddColumn(*T, u"Name", 1, 30);
    TVODColumn* Qty = AddColumn(*T, u"Qty", 6);
    Qty->SetDefaulted(true);
    // This text doubles as the lookup key in InstallShopExpressions, as do "Qty * 2" and "Qty >=
    // 0" below. Changing a character here without changing it there makes the evaluator throw.
    Qty->DefaultExpr()->SetExpression(u"10");
    TVODColumn* Serial = AddColumn(*T, u"Serial", 6);
    Serial->SetIdentity(true);
    TVODColumn* Twice = AddColumn(*T, u"Twice", 6);
    Twice->SetGenerated(true);
    Twice->GenerateExpr()->SetExpression(u"Qty * 2");
    TVODColumn* Words = AddColumn(*T, u"Words", 1, 60);
    TVODColumn* Notes = AddColumn(*T, u"Notes", 3);
    Notes->SetBlobCompression(6);
    ItemKey = KeyWithIndex(*T, u"ItemKey", kPrimaryKey, {Code});
    QtyName = KeyWithIndex(*T, u"QtyName", kUniqueKey, {Qty, Name});
    // A check has no columns and no enforcing index, so it does not go through KeyWithIndex.
    TVODConstraint* Check = Keep(*T, AddConstraint(*T, u"QtyNotNegative", kCheckConstraint, {}));
    Check->CheckExpr()->SetExpression(u"Qty >= 0");
    AddIndex(*T, u"ByName", 0, {Name});
    // Added last, so leaving it out does not shift the positions of the three indexes before it.
    if (WithTextIndex) AddIndex(*T, u"ByWords", 4, {Words});
    Finish(*T, 1);
    // T is empty after the move; from here on the table is reached through the pointer AddToSchema
    // returns.
    Item = AddToSchema(std::move(T));
  }

  void BuildLine() {
    auto T = NewTable(u"Line");
    TVODColumn* ItemColumn = AddColumn(*T, u"Item", 1, 10);
    AddColumn(*T, u"Amount", 6);
    LineItem = KeyWithIndex(*T, u"LineItem", kForeignKey, {ItemColumn});
    Finish(*T, 2);
    Line = AddToSchema(std::move(T));
    // The link comes after AddToSchema, because it needs the table's pointer as the schema holds
    // it.
    Refer(*LineItem, *Line, *Item, *ItemKey);
  }

  void BuildEmp() {
    auto T = NewTable(u"Emp");
    TVODColumn* Id = AddColumn(*T, u"Id", 6);
    TVODColumn* Boss = AddColumn(*T, u"Boss", 6);
    EmpKey = KeyWithIndex(*T, u"EmpKey", kPrimaryKey, {Id});
    EmpBoss = KeyWithIndex(*T, u"EmpBoss", kForeignKey, {Boss});
    Finish(*T, 3);
    Emp = AddToSchema(std::move(T));
    // Source and target are the same table, so EmpKey lists a constraint of its own table among
    // its sources. This gives tests a self-referencing key.
    Refer(*EmpBoss, *Emp, *Emp, *EmpKey);
  }

  // Builds the trigger fully before handing it to the table. Its name is the key under which the
  // evaluator looks for a body, and a non-empty When must be registered in Conditions. Columns
  // must name existing columns of Table; an empty list adds no trigger columns.
  TVODTrigger* AddTrigger(TVODBaseTable& Table, const std::u16string& Name, int32_t Time, int32_t Type,
                          std::initializer_list<const char16_t*> Columns = {}, const std::u16string& When = u"") {
    std::unique_ptr<TVODConfigObject> Member = Table.Triggers().GetNewObject();
    auto* T = static_cast<TVODTrigger*>(Member.get());
    T->SetName(Name);
    T->SetActionTime(Time);
    T->SetActionType(Type);
    T->SetEnabled(true);
    if (!When.empty()) T->ConditionExpr().SetExpression(When);
    for (const char16_t* Column : Columns) {
      std::unique_ptr<TVODConfigObject> Part = T->TriggerColumns().GetNewObject();
      static_cast<TVODTriggerColumn*>(Part.get())
          ->SetColumn(static_cast<TVODColumn*>(Table.Columns().FindByName(Column, true)));
      T->TriggerColumns().Add(std::move(Part));
    }
    auto* Added = static_cast<TVODTrigger*>(Table.Triggers().Add(std::move(Member)));
    // Refreshes the table's trigger summary after each addition, so that it covers the new trigger
    // as well.
    Table.Triggers().SetupTriggerInformation();
    return Added;
  }

  TVODConfig& ShopConfig() { return Config; }

  static constexpr int32_t kPrimaryKey = 1;
  static constexpr int32_t kForeignKey = 2;
  static constexpr int32_t kUniqueKey = 3;
  static constexpr int32_t kCheckConstraint = 4;

  TVODBaseTable* Item = nullptr;
  TVODBaseTable* Line = nullptr;
  TVODBaseTable* Emp = nullptr;
  TVODConstraint* ItemKey = nullptr;
  TVODConstraint* QtyName = nullptr;
  TVODConstraint* LineItem = nullptr;
  TVODConstraint* EmpKey = nullptr;
  TVODConstraint* EmpBoss = nullptr;

  // GoogleTest leaves TestBody pure virtual; this empty body lets a ShopCatalog be created as an
  // ordinary object inside other tests.
  void TestBody() override {}
};

// The evaluator answers of the shop's expressions.
inline void InstallShopExpressions(FakeEvaluator& E) {
  // The explicit reference return type avoids a copy of the value, which plain lambda deduction
  // would make. The lambdas below capture Qty by value, so they stay valid after this function
  // returns.
  auto Qty = [](TVODRowValues& Row) -> TVODValue& { return *Row.Items(Row.Columns().FindByName(u"Qty", true)->Position()); };
  E.Assigners[u"10"] = [](TVODRowValues&, TVODValue& Target) { Target.SetAsInteger(10); };
  // A Qty of 10 gives 20; a NULL Qty gives NULL, and the test comes first so that no integer is
  // read from a NULL.
  E.Assigners[u"Qty * 2"] = [Qty](TVODRowValues& Row, TVODValue& Target) {
    if (Qty(Row).Null())
      Target.SetNull(true);
    else
      Target.SetAsInteger(Qty(Row).AsInteger() * 2);
  };
  // Qty 0 gives 1, Qty -1 gives 0, and NULL gives -1. Keeping unknown apart from false is what
  // allows a NULL Qty to pass the check.
  E.Conditions[u"Qty >= 0"] = [Qty](TVODRowValues& Row) {
    if (Qty(Row).Null()) return -1;
    return Qty(Row).AsInteger() >= 0 ? 1 : 0;
  };
}

// Every file of an open table verifies clean, and every plain index holds
// one key per live row.
inline bool VerifyClean(TVODTableManager& M, std::string* Why = nullptr) {
  auto Fail = [&](const std::string& Text) {
    if (Why != nullptr) *Why = Text;
    return false;
  };
  for (TVODTableFileManager* File : M.FileSet()) {
    bool Found = false;
    // Two outcomes count as failure: Verify returning false, and Verify returning true with Found
    // set. The index contents below are judged the same way.
    if (!File->Verify(Found, false) || Found) return Fail("file " + ToUtf8(File->FileExtension()) + " has errors");
  }
  bool Found = false;
  if (!M.GetIndexManager()->VerifyContents(Found, false) || Found) return Fail("index trees have errors");
  for (int32_t i = 0; i < M.IndexNavigatorCount(); ++i) {
    // Type 4 is the text index, where the number of keys follows the words and not the rows, so
    // the one-key-per-row count does not apply.
    if (static_cast<TVODIndex*>(M.Table().Indexes().Objects(i))->IndexType() == 4) continue;
    TVODIndexNavigator& Navigator = M.IndexNavigator(i);
    bool Changes = false;
    int32_t Keys = 0;
    // Walks the whole index from its first key to the end. A missing or surplus key shows up as a
    // count that differs from the table's row count, even when the tree itself is well formed.
    for (bool On = Navigator.First(Changes); On && !Navigator.EoF(); On = Navigator.Next(Changes)) ++Keys;
    if (Keys != M.GetRowCount())
      return Fail("index " + std::to_string(i) + " holds " + std::to_string(Keys) + " keys for " +
                  std::to_string(M.GetRowCount()) + " rows");
  }
  return true;
}

// The live rows of a table, as values bound to copies of their slots.
inline std::vector<std::unique_ptr<RowBuffer>> LiveRows(TVODTableManager& M) {
  std::vector<std::unique_ptr<RowBuffer>> Rows;
  // Row numbers start at 1, and the physical count includes slots that no longer hold a live row,
  // so the status has to be tested for each one.
  for (int32_t n = 1; n <= M.GetPhysicalRowCount(); ++n) {
    auto Row = std::make_unique<RowBuffer>(M);
    M.GetRowByNumber(n, *Row->Slot);
    if (Row->Slot->Status() != kRowLive) continue;
    // The slot was overwritten after RowBuffer first bound it, so it is bound again to make the
    // values reflect the row just read.
    Row->Values->SetRow(Row->Slot.get());
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

// Shared by stocking, selling and checking, so the three stay in balance when it changes.
inline constexpr int32_t kSaleItems = 10;

// Ten stock items "I0" .. "I9" with Qty 0; every table's files exist.
inline void StockShop(FakeDatabase& Db, ShopCatalog& Shop) {
  Db.Open(*Shop.Emp);
  TVODTableManager& Items = Db.Open(*Shop.Item);
  for (int32_t i = 0; i < kSaleItems; ++i) {
    RowBuffer Row(Items);
    Row[u"Code"].SetAsString(u"I" + IntToText(i));
    // With all quantities equal at the start, the names must differ or the unique key on Qty and
    // Name would reject the second item.
    Row[u"Name"].SetAsString(u"Item " + IntToText(i));
    // Set explicitly because the column default of 10 would throw off CheckShop, which expects Qty
    // to equal the number of sales.
    Row[u"Qty"].SetAsInteger(0);
    StoredRow S;
    Items.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
  }
}

// One sale in one transaction over three tables: a header (an Emp row
// whose Id is the sale number), ten lines, and one more of each item.
inline void Sell(FakeDatabase& Db, ShopCatalog& Shop, int32_t Sale, bool Flush = true) {
  // Sale becomes a primary key value, so it must be new to the Emp table. The shop must have been
  // stocked first, since the lines refer to items "I0" to "I9".
  TVODTableManager& Headers = Db.Open(*Shop.Emp);
  TVODTableManager& Lines = Db.Open(*Shop.Line);
  TVODTableManager& Items = Db.Open(*Shop.Item);
  Db.StartTransaction({&Items, &Lines, &Headers});
  try {
    RowBuffer Header(Headers);
    Header[u"Id"].SetAsInteger(Sale);
    StoredRow S;
    Headers.Insert(*Header.Values, S.Number, S.Version, S.UpdateCounter);
    for (int32_t i = 0; i < kSaleItems; ++i) {
      RowBuffer Line(Lines);
      Line[u"Item"].SetAsString(u"I" + IntToText(i));
      Line[u"Amount"].SetAsInteger(Sale);
      Lines.Insert(*Line.Values, S.Number, S.Version, S.UpdateCounter);
    }
    // Relies on the stocked items occupying row numbers 1 to 10, as they do when StockShop fills
    // an empty table.
    for (int32_t n = 1; n <= kSaleItems; ++n) {
      RowBuffer Stock(Items);
      Items.GetRowByNumber(n, *Stock.Slot);
      Stock.Values->SetRow(Stock.Slot.get());
      // Version and counter are taken from the row as read under the transaction lock and passed
      // to Update with the change, so they describe the state the new Qty is based on.
      const int32_t Version = Stock.Slot->Version();
      int32_t Counter = Stock.Slot->UpdateCounter();
      Stock[u"Qty"].SetAsInteger(Stock[u"Qty"].AsInteger() + 1);
      Items.Update(&Items, *Stock.Values, n, Version, Counter);
    }
  } catch (...) {
    // Rolls back and releases the tables before the error travels on. The commit stays outside the
    // try block, so a failing commit does not lead to a second EndTransaction.
    Db.EndTransaction(false);
    throw;
  }
  Db.EndTransaction(true, Flush);
}

// Whether every sale is whole: ten lines per header, every item sold once
// per header, and every file clean. Empty when all is well.
// Verify reads every file whole; readers racing a writer leave it out.
inline std::string CheckShop(FakeDatabase& Db, ShopCatalog& Shop, int32_t* SalesSeen = nullptr, bool Verify = true) {
  // The tables are opened before the read bracket begins, so the locks below cover just the
  // reading and the checks.
  TVODTableManager& Headers = Db.Open(*Shop.Emp);
  TVODTableManager& Lines = Db.Open(*Shop.Line);
  TVODTableManager& Items = Db.Open(*Shop.Item);
  // One read bracket over all three tables, taken in lock-slot order as
  // writers take their write locks: a commit is seen whole or not at all.
  std::vector<TVODTableManager*> Locked;
  // Releases the read locks on every way out, including the early returns below and exceptions.
  struct TRelease {
    std::vector<TVODTableManager*>& L;
    ~TRelease() {
      for (TVODTableManager* M : L) M->UnlockObject(ltRead);
    }
  } Release{Locked};
  for (TVODTableManager* M : {&Items, &Lines, &Headers}) {
    M->CheckForChanges(false);
    // Added after CheckForChanges succeeds, so if a later table throws, the release touches just
    // the tables already locked.
    Locked.push_back(M);
  }
  const int32_t Sales = Headers.GetRowCount();
  // Written before the checks, so the caller learns the number of sales even when a problem is
  // reported.
  if (SalesSeen != nullptr) *SalesSeen = Sales;
  // After 3 sales there must be 30 lines, and the loop below expects a Qty of 3 on each item. A
  // sale that was partly written breaks one of the two counts.
  if (Lines.GetRowCount() != Sales * kSaleItems)
    return std::to_string(Lines.GetRowCount()) + " lines for " + std::to_string(Sales) + " sales";
  for (auto& Row : LiveRows(Items))
    if ((*Row)[u"Qty"].AsInteger() != Sales)
      return "item " + ToUtf8((*Row)[u"Code"].AsString()) + " sold " + std::to_string((*Row)[u"Qty"].AsInteger()) +
             " times in " + std::to_string(Sales) + " sales";
  std::string Why;
  if (!Verify) return "";
  for (TVODTableManager* M : {&Headers, &Lines, &Items})
    if (!VerifyClean(*M, &Why)) return ToUtf8(M->Table().Name()) + ": " + Why;
  return "";
}

}  // namespace table_test
