#pragma once

// What the dataset tests stand on: an engine whose local execution opens
// the execution layer's cursors (statements are not needed), sessions made
// by a factory so the same suite can run over other kinds of session, and
// tables built straight into a database's catalog.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/forked_server_test_util.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/components/vod_error.h"
#include "engine/execution/engine_execution.h"
#include "engine/execution/local_cursor.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_execution.h"
#include "engine/managers/local_session_manager.h"
#include "engine/foundation/fault_file.h"
#include "engine/managers/test_managers_util.h"
#include "platform/data/dataset.h"
#include "tests/support/test_folder.h"

namespace components_test {

// The session's evaluator, which filters compile and run with.
class TestEvaluation : public TVODSessionEvaluation {
 public:
  TVODLocalExprEvaluator Evaluator{1, true};
};

// Cursors only: every table is opened as an indexed cursor on its primary
// key; statements, routines and cursor streams through files are refused.
class TestExecution : public TVODLocalExecution {
 public:
  std::unique_ptr<TVODSessionEvaluation> CreateSessionEvaluation(TVODLocalSessionManager&) override {
    return std::make_unique<TestEvaluation>();
  }
  std::unique_ptr<TVODCursor> OpenCursor(TVODLocalDatabaseManager& Database, TVODVirtualTableManager& Manager,
                                         const std::u16string& CursorName, bool OpenReadOnly, bool,
                                         bool OpenExclusive) override {
    auto* Evaluation = static_cast<TestEvaluation*>(Database.SessionManager()->Evaluation());
    return OpenLocalCursor(Manager, Evaluation ? &Evaluation->Evaluator : nullptr, CursorName, OpenReadOnly, true,
                           OpenExclusive);
  }
  std::unique_ptr<TVODStatementManager> PrepareStatement(TVODLocalDatabaseManager&, const std::u16string&, int32_t,
                                                         int32_t) override {
    Refuse();
  }
  std::unique_ptr<TVODProcedureManager> PrepareProcedure(TVODLocalDatabaseManager&, const std::u16string&) override {
    Refuse();
  }
  std::unique_ptr<TVODScriptManager> PrepareScript(TVODLocalDatabaseManager&, const std::u16string&) override {
    Refuse();
  }
  void ExecuteRoutine(TVODLocalDatabaseManager&, const std::u16string&, TVODParamValues*) override { Refuse(); }
  void ExportCursor(TVODCursor&, TVODStream&) override { Refuse(); }
  void ImportCursor(TVODCursor&, TVODStream&, int64_t) override { Refuse(); }

 private:
  [[noreturn]] static void Refuse() { throw EVODException(900, u"Statements are not available in this test"); }
};

// A session on the file layer the test chooses (null: the OS files).
class TestSessionComponent : public TVODSession {
 public:
  TVODFileManager* DatabaseFiles = nullptr;

 protected:
  TVODLocalSessionManager* CreateLocalSessionManager(TVODEngineManager* Engine) override {
    auto* Manager = new managers_test::TestSession(Engine, false, true);
    Manager->DatabaseFiles = DatabaseFiles;
    return Manager;
  }
};

struct ColumnSpec {
  std::u16string Name;
  int32_t DataType;
  int32_t Length = 0;
  int32_t SubType = 0;
  int32_t Scale = 0;  // DECIMAL places
  int32_t Collation = 0;  // a locale ID for text (0: plain)
};

struct IndexSpec {
  std::u16string Name;
  int32_t Type;  // 0 plain, 1 primary key, 3 unique
  std::vector<std::u16string> Columns;
  std::vector<std::u16string> Descending = {};
  std::vector<std::u16string> CaseInsensitive = {};
};

// Adds a base table to the database's catalog in one catalog update.
inline void AddTable(TVODLocalDatabaseManager& Database, const std::u16string& Name,
                     const std::vector<ColumnSpec>& Columns, const std::vector<IndexSpec>& Indexes) {
  TVODCatalogManager& Manager = *Database.CatalogManager();
  Manager.BeginUpdate();
  try {
    TVODCatalog& Catalog = *Database.Catalog();
    TVODSchema& Schema = *Catalog.DefaultSchema();
    std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(Database.SessionManager()->CurrentUser());
    auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
    Table->SetName(Name);
    Table->CreateSystemColumns();
    for (const ColumnSpec& Spec : Columns) {
      std::unique_ptr<TVODConfigObject> Part = Table->Columns().GetNewObject();
      auto* Column = static_cast<TVODColumn*>(Part.get());
      Column->SetName(Spec.Name);
      Column->SetDataType(Spec.DataType);
      if (Spec.SubType != 0) Column->SetSubType(Spec.SubType);
      if (Spec.Length > 0) Column->SetLength(Spec.Length);
      if (Spec.Scale > 0) Column->SetScale(Spec.Scale);
      if (Spec.Collation != 0) Column->SetCollation(Spec.Collation);
      Table->Columns().Add(std::move(Part));
    }
    auto Has = [](const std::vector<std::u16string>& List, const std::u16string& N) {
      for (const auto& I : List)
        if (I == N) return true;
      return false;
    };
    for (const IndexSpec& Spec : Indexes) {
      std::unique_ptr<TVODConfigObject> IndexMember = Table->Indexes().GetNewObject();
      auto* Index = static_cast<TVODIndex*>(IndexMember.get());
      Index->SetName(Spec.Name);
      Index->SetIndexType(Spec.Type);
      std::vector<TVODColumn*> Used;
      for (const std::u16string& ColumnName : Spec.Columns) {
        auto* Column = static_cast<TVODColumn*>(Table->Columns().FindByName(ColumnName, true));
        Used.push_back(Column);
        std::unique_ptr<TVODConfigObject> Part = Index->IndexColumns().GetNewObject();
        auto* IndexColumn = static_cast<TVODIndexColumn*>(Part.get());
        IndexColumn->SetSourceColumn(Column);
        if (Has(Spec.Descending, ColumnName)) IndexColumn->SetDescending(true);
        if (Has(Spec.CaseInsensitive, ColumnName)) IndexColumn->SetCollation(Column->Collation() | (1 << 20));
        Index->IndexColumns().Add(std::move(Part));
      }
      auto* Added = static_cast<TVODIndex*>(Table->Indexes().Add(std::move(IndexMember)));
      if (Spec.Type == 1 || Spec.Type == 3) {
        std::unique_ptr<TVODConfigObject> KeyMember = Table->Constraints().GetNewObject();
        auto* Key = static_cast<TVODConstraint*>(KeyMember.get());
        Key->SetName(Spec.Name);
        Key->SetConstraintType(Spec.Type);
        for (TVODColumn* Column : Used) {
          std::unique_ptr<TVODConfigObject> Part = Key->ConstraintColumns()->GetNewObject();
          static_cast<TVODConstraintColumn*>(Part.get())->SetColumn(Column);
          Key->ConstraintColumns()->Add(std::move(Part));
        }
        auto* Kept = static_cast<TVODConstraint*>(Table->Constraints().Add(std::move(KeyMember)));
        Kept->SetEnforcingIndex(Added);
        Added->SetOwnerConstraint(Kept);
      }
    }
    Table->Columns().UpdateColumnLists();
    Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
    Table->SetBlobBlockSize(512);
    Table->SetPublishBlockSize(1024);
    Table->SetIndexPageSize(2048);
    Table->SetMaxIndexBufferSize(16 * 2048);
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->CheckForPrimaryKeyConstraint();
    Table->SetCheckSum();
    auto* Added = static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Table)));
    Added->GrantDefaultPrivileges();
  } catch (...) {
    Manager.CancelUpdate();
    throw;
  }
  Manager.EndUpdate();
}

inline std::string MessageOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& E) {
    return ToUtf8(E.Message());
  }
  return {};
}

// The engine error code of what Work raised as EVODError (0: nothing).
inline int32_t CodeOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const EVODError& E) {
    return E.ErrorCode();
  }
  return 0;
}

using SessionFactory = std::function<std::unique_ptr<TVODSession>(TVODFileManager* Files)>;

// How a suite gets its session: a kind of session and how to make one.
// A remote kind's data lives on a server in a forked child.
struct SessionKind {
  const char* Name;
  SessionFactory Make;
  bool Remote = false;
};

// Printed by name: the test's listed name stays the same from run to run.
inline void PrintTo(const SessionKind& Kind, std::ostream* Out) { *Out << Kind.Name; }

inline std::unique_ptr<TVODSession> LocalSession(TVODFileManager* Files) {
  auto Session = std::make_unique<TestSessionComponent>();
  Session->DatabaseFiles = Files;
  return Session;
}

// A session on a database server; the fixture gives it the server's port.
// The file layer is the server's own.
inline std::unique_ptr<TVODSession> RemoteSession(TVODFileManager*) {
  auto Session = std::make_unique<TVODSession>();
  Session->SetSessionType(stRemote);
  Session->SetRemotePing(false);
  return Session;
}

// The "Shop" database in a fresh folder: Items (ItemNo VARCHAR(10), SqNo,
// Name VARCHAR(20), Qty, Notes BLOB, Memo CLOB; primary key ItemNo;SqNo,
// a unique case-insensitive index ByName, a descending index ByQty),
// Masters (SqNo key, Title) and Lines (SqNo;LineNo key, Amount). The
// database files sit on the fault seam (Files). Over a remote session the
// database is built on a server in a forked child, in a folder of its own.
class ShopFixture : public ::testing::Test {
 protected:
  // With statements, the engine runs SQL through the execution layer (the
  // query component needs it); without, only cursors open.
  explicit ShopFixture(SessionFactory Factory, bool WithStatements = false, bool Remote = false)
      : Make(std::move(Factory)), UseStatements(WithStatements) {
    if (Remote) {
      // Forked before this process makes an engine of its own.
      ForkedServer::Options Options;
      Options.ConfigPath = (Folder / "server").string();
      Options.Setup = [](TVODEngine& Engine) {
        ForkedServer::WithSetupSession(Engine, [](TVODLocalSessionManager& Setup) {
          managers_test::AddDatabase(Setup, u"Shop", u"Shop");
          TVODDatabaseManager* Db = managers_test::OpenShop(Setup);
          BuildShop(*static_cast<TVODLocalDatabaseManager*>(Db));
          Setup.CloseDatabase(Db);
        });
      };
      Server = std::make_unique<ForkedServer>(std::move(Options));
    }
    Start();
    Session->Open();
    if (!Server) managers_test::AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop");
    OpenSetup();
    if (!Server) BuildShop(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()));
  }
  ~ShopFixture() override { Stop(); }

  bool IsRemote() const { return Server != nullptr; }
  // The folder the database's configuration lives in (the server's).
  std::string DataPath() const { return Server ? (Folder / "server").string() : Folder.str(); }

  static void BuildShop(TVODLocalDatabaseManager& Db) {
    AddTable(Db, u"Items",
             {{u"ItemNo", kTypeChar, 10},
              {u"SqNo", kTypeInteger},
              {u"Name", kTypeChar, 20},
              {u"Qty", kTypeInteger},
              {u"Notes", kTypeLob},
              {u"Memo", kTypeLob, 0, kSubTypeCLOB}},
             {{u"ItemKey", 1, {u"ItemNo", u"SqNo"}},
              {u"ByName", 3, {u"Name"}, {}, {u"Name"}},
              {u"ByQty", 0, {u"Qty"}, {u"Qty"}}});
    AddTable(Db, u"Masters", {{u"SqNo", kTypeInteger}, {u"Title", kTypeChar, 20}}, {{u"MasterKey", 1, {u"SqNo"}}});
    AddTable(Db, u"Lines", {{u"SqNo", kTypeInteger}, {u"LineNo", kTypeInteger}, {u"Amount", kTypeInteger}},
             {{u"LineKey", 1, {u"SqNo", u"LineNo"}}});
  }

  void Start() {
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    // A remote client's engine runs no statements of the suite's tables,
    // but keeps its own execution for what a client does locally (the
    // private copies of cached updates).
    if (UseStatements || Server)
      Engine->Handle()->SetLocalExecution(&StatementExecution);
    else
      Engine->Handle()->SetLocalExecution(&Execution);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Session = Make(&Files);
    if (Server) Session->SetRemotePort(Server->Port());
    Session->SetSessionName("Company");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
  }
  void OpenSetup() {
    Setup = std::make_unique<TVODDatabase>(Session.get());
    Setup->SetDatabaseName("Setup");
    Setup->SetDatabase("Shop");
    Setup->Open();
  }
  // Everything goes, so a forked child starts from nothing.
  void Stop() {
    Tables.clear();
    Setup.reset();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  template <class T>
  T& Add(std::unique_ptr<T> Made, const QString& Name, bool Open) {
    Made->SetSessionName("Company");
    Made->SetDatabaseName("Shop");
    Made->SetTableName(Name);
    if (Open) Made->Open();
    T& Result = *Made;
    Tables.push_back(std::move(Made));
    return Result;
  }

  TVODTable& Table(const QString& Name, bool Open = true) { return Add(std::make_unique<TVODTable>(), Name, Open); }

  // Items rows: (ItemNo, SqNo, Name, Qty).
  static void Fill(TDataSet& T, const std::vector<std::vector<Variant>>& Rows) {
    for (const auto& Row : Rows) T.AppendRecord(Row);
  }
  // Four items, in key order A1 apple 5, A2 apple2 1, B1 banana 3, C1
  // cherry with no Qty.
  static void FillFruit(TDataSet& T) {
    Fill(T, {{Variant(u"B"), Variant(1), Variant(u"banana"), Variant(3)},
             {Variant(u"A"), Variant(2), Variant(u"apple2"), Variant(1)},
             {Variant(u"A"), Variant(1), Variant(u"apple"), Variant(5)},
             {Variant(u"C"), Variant(1), Variant(u"cherry"), Variant::Null()}});
  }

  static std::vector<QString> Walk(TDataSet& D, const QString& Field) {
    std::vector<QString> Seen;
    for (D.First(); !D.Eof(); D.Next()) Seen.push_back(D.FieldByName(Field)->AsString());
    return Seen;
  }

  SessionFactory Make;
  bool UseStatements = false;
  qvs_test::TempFolder Folder;
  // Declared after the folder: the child is reaped before its folder goes.
  std::unique_ptr<ForkedServer> Server;
  TVODFaultFileManager Files{nullptr};
  TestExecution Execution;
  TVODEngineExecution StatementExecution;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Setup;
  std::vector<std::unique_ptr<TDataSet>> Tables;
};

}  // namespace components_test
