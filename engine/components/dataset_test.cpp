// The dataset suite: what every engine dataset does over any session,
// written once and run per kind of session (local here).

#include "engine/components/dataset.h"

#include <gtest/gtest.h>

#include "engine/components/dataset_test_support.h"
#include "engine/components/table.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/fault_file.h"
#include "platform/data/fields.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

using namespace components_test;

namespace {

std::string MessageOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& E) {
    return ToUtf8(E.Message());
  }
  return {};
}

// How the suite gets its session: a kind of session and what it needs.
struct SessionKind {
  const char* Name;
  std::function<std::unique_ptr<TVODSession>(TVODFileManager* Files)> Make;
};

std::unique_ptr<TVODSession> LocalSession(TVODFileManager* Files) {
  auto Session = std::make_unique<TestSessionComponent>();
  Session->DatabaseFiles = Files;
  return Session;
}

// The "Shop" database: Items (ItemNo VARCHAR(10), SqNo, Name VARCHAR(20),
// Qty, Notes BLOB, Memo CLOB; primary key ItemNo;SqNo, a unique
// case-insensitive index on Name, a descending one on Qty), Masters (SqNo
// key, Title) and Lines (SqNo;LineNo key, Amount).
class DataSetSuite : public ::testing::TestWithParam<SessionKind> {
 protected:
  DataSetSuite() {
    Start();
    Session->Open();
    managers_test::AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop");
    Setup = std::make_unique<TVODDatabase>(Session.get());
    Setup->SetDatabaseName("Setup");
    Setup->SetDatabase("Shop");
    Setup->Open();
    auto& Db = *static_cast<TVODLocalDatabaseManager*>(Setup->Handle());
    AddTable(Db, u"Items",
             {{u"ItemNo", kTypeChar, 10}, {u"SqNo", kTypeInteger}, {u"Name", kTypeChar, 20}, {u"Qty", kTypeInteger},
              {u"Notes", kTypeLob}, {u"Memo", kTypeLob, 0, kSubTypeCLOB}},
             {{u"ItemKey", 1, {u"ItemNo", u"SqNo"}},
              {u"ByName", 3, {u"Name"}, {}, {u"Name"}},
              {u"ByQty", 0, {u"Qty"}, {u"Qty"}}});
    AddTable(Db, u"Masters", {{u"SqNo", kTypeInteger}, {u"Title", kTypeChar, 20}}, {{u"MasterKey", 1, {u"SqNo"}}});
    AddTable(Db, u"Lines", {{u"SqNo", kTypeInteger}, {u"LineNo", kTypeInteger}, {u"Amount", kTypeInteger}},
             {{u"LineKey", 1, {u"SqNo", u"LineNo"}}});
  }
  ~DataSetSuite() override { Stop(); }

  void Start() {
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    Engine->Handle()->SetLocalExecution(&Execution);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Session = GetParam().Make(&Files);
    Session->SetSessionName("Company");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
  }
  void Stop() {
    Tables.clear();
    Setup.reset();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  TVODTable& Table(const QString& Name, bool Open = true) {
    auto T = std::make_unique<TVODTable>();
    T->SetSessionName("Company");
    T->SetDatabaseName("Shop");
    T->SetTableName(Name);
    if (Open) T->Open();
    Tables.push_back(std::move(T));
    return *Tables.back();
  }

  // Items rows: (ItemNo, SqNo, Name, Qty).
  void FillItems(TVODTable& T, const std::vector<std::vector<Variant>>& Rows) {
    for (const auto& Row : Rows) T.AppendRecord(Row);
  }

  static std::vector<QString> Walk(TDataSet& D, const QString& Field) {
    std::vector<QString> Seen;
    for (D.First(); !D.Eof(); D.Next()) Seen.push_back(D.FieldByName(Field)->AsString());
    return Seen;
  }

  qvs_test::TempFolder Folder;
  TVODFaultFileManager Files{nullptr};
  TestExecution Execution;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Setup;
  std::vector<std::unique_ptr<TVODTable>> Tables;
};

TEST_P(DataSetSuite, AnEmptyTableShowsNoRecord) {
  TVODTable& T = Table("Items");
  EXPECT_TRUE(T.IsEmpty());
  EXPECT_TRUE(T.Bof() && T.Eof());
  EXPECT_EQ(T.RecordCount(), 0);
  EXPECT_EQ(T.RecNo(), 0);
  EXPECT_EQ(T.FieldByName("ItemNo")->DataType(), TFieldType::ftWideString);
  EXPECT_EQ(T.FieldByName("Notes")->DataType(), TFieldType::ftBlob);
}

TEST_P(DataSetSuite, OneRowIsFetchedForwardAndBack) {
  TVODTable& T = Table("Items");
  FillItems(T, {{Variant(u"A"), Variant(1), Variant(u"apple"), Variant(5)}});
  T.Close();
  T.Open();
  EXPECT_EQ(T.RecordCount(), 1);
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  T.Next();
  EXPECT_TRUE(T.Eof());
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  T.Prior();
  EXPECT_TRUE(T.Bof());
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  T.Last();
  EXPECT_EQ(T.FieldByName("Qty")->AsInteger(), 5);
}

INSTANTIATE_TEST_SUITE_P(Sessions, DataSetSuite, ::testing::Values(SessionKind{"Local", LocalSession}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
