#pragma once

// An engine with a shop of the size the controls must serve: 100,000 stock
// items (codes "ST" and six digits, every tenth number, so that a code
// between two of them has a nearest one; names descending, so that the
// order by name is another order), a few units, one document with three
// lines. Shared by the controls' engine tests and their benchmark.

#include <memory>
#include <string>

#include "engine/components/dataset_test_support.h"

namespace shop_controls {

inline constexpr int kItems = 100000;

inline QString Code(int i) { return QString("ST%1").arg(i * 10, 6, 10, QChar('0')); }
inline QString Name(int i) { return QString("Item %1").arg(kItems - 1 - i, 6, 10, QChar('0')); }

class TShop {
 public:
  // inMemory: an in-memory database (tests); else files in a fresh folder.
  explicit TShop(bool inMemory) {
    using namespace components_test;
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    Engine->Handle()->SetLocalExecution(&Execution);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Session = LocalSession(nullptr);
    Session->SetSessionName("Controls");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
    Session->Open();
    managers_test::AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop", inMemory);
    Db = std::make_unique<TVODDatabase>(Session.get());
    Db->SetDatabaseName("Setup");
    Db->SetDatabase("Shop");
    Db->Open();
    auto& Manager = *static_cast<TVODLocalDatabaseManager*>(Db->Handle());
    AddTable(Manager, u"Stock", {{u"StockCode", kTypeChar, 30}, {u"EName", kTypeChar, 60}, {u"OnHandQty", kTypeFloat}},
             {{u"PrimaryKey", 1, {u"StockCode"}}, {u"ByName", 0, {u"EName"}}});
    AddTable(Manager, u"Unit", {{u"UnitCode", kTypeChar, 8}}, {{u"PrimaryKey", 1, {u"UnitCode"}}});
    AddTable(Manager, u"Header", {{u"BillNo", kTypeChar, 20}, {u"BillDate", kTypeDate}},
             {{u"PrimaryKey", 1, {u"BillNo"}}});
    AddTable(Manager, u"Lines",
             {{u"ItemNo", kTypeInteger},
              {u"StockCode", kTypeChar, 30},
              {u"EName", kTypeChar, 60},
              {u"Qty", kTypeFloat},
              {u"Unit", kTypeChar, 8},
              {u"Checked", kTypeBoolean}},
             {{u"PrimaryKey", 1, {u"ItemNo"}}});
    Db->StartTransaction();
    auto stock = Table("Stock");
    for (int i = 0; i < kItems; ++i)
      stock->AppendRecord(
          {Variant(Code(i).toStdU16String()), Variant(Name(i).toStdU16String()), Variant(double(i % 50))});
    auto units = Table("Unit");
    for (const char16_t* u : {u"BOX", u"DOZ", u"PCS"}) units->AppendRecord({Variant(u)});
    auto header = Table("Header");
    header->AppendRecord({Variant(u"VI000001"), Variant(EncodeDate(2024, 3, 1))});
    auto lines = Table("Lines");
    for (int n = 1; n <= 3; ++n)
      lines->AppendRecord({Variant(n), Variant(Code(n).toStdU16String()), Variant(Name(n).toStdU16String()),
                           Variant(double(n)), Variant(u"PCS"), Variant(false)});
    Db->Commit(true);
  }
  ~TShop() {
    Db.reset();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  // A table component of the shop, open, on its primary key.
  std::unique_ptr<TVODTable> Table(const char* name) {
    auto t = std::make_unique<TVODTable>();
    t->SetSessionName("Controls");
    t->SetDatabaseName("Shop");
    t->SetTableName(name);
    t->SetIndexName("PrimaryKey");
    t->Open();
    return t;
  }

  qvs_test::TempFolder Folder;
  components_test::TestExecution Execution;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Db;
};

}  // namespace shop_controls
