// Views, routines and the names of a database's lock and catalog files.

#include "engine/storage/object_managers.h"

#include <gtest/gtest.h>

#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/views.h"
#include "engine/foundation/memory_file.h"
#include "engine/storage/table_manager_test_util.h"

using namespace table_test;

namespace {

// A live result that is a given manager; remembers what the view asked.
class FixedQuery : public TVODViewQuery {
 public:
  explicit FixedQuery(TVODVirtualTableManager* Result) : FResult(Result) {}
  TVODVirtualTableManager* ResultTableManager() override { return FResult; }

 private:
  TVODVirtualTableManager* FResult;
};

class Queries : public TVODViewQueryFactory {
 public:
  std::unique_ptr<TVODViewQuery> CreateViewQuery(TVODViewManager& Manager, bool WantConstrained) override {
    Constrained[Manager.View().Name()] = WantConstrained;
    // Results.at throws for an unknown name, so a test has to register a view's result before
    // opening that view.
    return std::make_unique<FixedQuery>(Results.at(Manager.View().Name()));
  }
  std::map<std::u16string, TVODVirtualTableManager*> Results;
  std::map<std::u16string, bool> Constrained;
};

class ViewDatabase : public FakeDatabase {
 public:
  using FakeDatabase::FakeDatabase;
  TVODViewQueryFactory* ViewQueryFactory() override { return &Factory; }
  Queries Factory;
};

class ObjectManagersTest : public ShopCatalog {
 protected:
  std::unique_ptr<TVODView> NewView(const std::u16string& Name, bool WithCheck) {
    // GetNewObject returns an owning pointer to a base type. Releasing it and wrapping the cast
    // pointer at once moves the ownership to the view pointer without a gap.
    auto View = std::unique_ptr<TVODView>(static_cast<TVODView*>(Schema().Views().GetNewObject().release()));
    View->SetName(Name);
    View->SetWithCheck(WithCheck);
    // Each view takes the next number, 10 and then 11, so two views in one test do not share a
    // lock slot.
    View->SetLockSlot(NextSlot++);
    return View;
  }

  qvs_test::TempFolder Tmp;
  // Must stay declared after Tmp, since members are initialized in declaration order and this one
  // reads the folder's path.
  std::u16string Folder = U(Tmp.path());
  int32_t NextSlot = 10;
};

TEST_F(ObjectManagersTest, AViewOverAViewReachesItsBaseTable) {
  ViewDatabase Db(Config, Folder);
  InstallShopExpressions(Db.Evaluate);
  auto Inner = NewView(u"Cheap", true);
  auto Outer = NewView(u"VeryCheap", false);
  TVODViewManagers Views(Db);
  TVODTableManager& Items = Db.Open(*Item);
  Db.Factory.Results[u"Cheap"] = &Items;
  // The inner view is opened first because its manager has to exist before it can be registered as
  // the outer view's result.
  auto* InnerManager = static_cast<TVODViewManager*>(Views.Open(*Inner, ltShared));
  Db.Factory.Results[u"VeryCheap"] = InnerManager;
  auto* OuterManager = static_cast<TVODViewManager*>(Views.Open(*Outer, ltShared));
  EXPECT_EQ(OuterManager->BaseTableManager(), &Items);
  // The flag passed to the factory follows each view's own check option: true for the inner view,
  // false for the outer one.
  EXPECT_TRUE(Db.Factory.Constrained[u"Cheap"]);
  EXPECT_FALSE(Db.Factory.Constrained[u"VeryCheap"]);

  // Rows go through the view to the table, with the view's triggers.
  RowBuffer Row(Items);
  Row[u"Code"].SetAsString(u"V");
  StoredRow S;
  EXPECT_TRUE(OuterManager->Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
  EXPECT_EQ(Items.GetRowCount(), 1);
  // Both counts are 1 because the view reports the table's count and keeps none itself.
  EXPECT_EQ(OuterManager->GetRowCount(), 1);
  Views.CloseAll();
}

TEST_F(ObjectManagersTest, ARoutineThatFailsToCloseIsLoggedAndClosed) {
  FakeDatabase Db(Config, Folder);
  TVODRoutineManagers Routines(Db);
  auto Routine = std::unique_ptr<TVODRoutine>(
      static_cast<TVODRoutine*>(Schema().Procedures().GetNewObject().release()));
  Routine->SetName(u"Restock");
  TVODSchemaObjectManager* M = Routines.Open(*Routine, ltShared);
  EXPECT_TRUE(M->Opened());
  // Installed only after the open has succeeded, so the exception can arise only while closing.
  Db.Evaluate.OnReset = [](TVODCompiledExpr&) { throw EVODException(700, u"cannot reset"); };
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  ASSERT_EQ(Db.SessionFake.Logged.size(), 1u);
  // The logged pair starts with function code 0, not with the exception's own 700.
  EXPECT_EQ(Db.SessionFake.Logged[0].first, 0);
  // Removal also clears the routine's link to its manager, which the handle of 0 confirms.
  Routines.Remove(*Routine);
  EXPECT_EQ(Routine->ManagerHandle(), 0);
}

TEST_F(ObjectManagersTest, LockAndCatalogFileNamesFollowTheDatabase) {
  class Isolated : public FakeDatabase {
   public:
    using FakeDatabase::FakeDatabase;
    std::u16string DatabaseName() override { return u"Shop"; }
    bool SessionIsolation() override { return Isolation; }
    bool Isolation = true;
  } Db(Config, Folder);
  TVODMemoryFileManager Memory(nullptr);
  TestDatabaseObject Object(&Config);
  TVODDatabaseLockManager Locks(&Object, Db, &Memory);
  Locks.SetFileName(u"Shop.VODLck");
  TVODCatalogManager Catalog(&Object, Db, &Memory, &Locks);
  Catalog.SetFileName(u"Shop.VODCat");
  Catalog.SetBackupCopyFileName(u"Shop.VODCat.Old");
  // With isolation on, the path is built from process Program, handle 7, session Till and database
  // Shop, followed by the file name.
  EXPECT_EQ(Locks.FullFileName(), u"Program/7/Till/Shop/Shop.VODLck");
  EXPECT_EQ(Catalog.FullFileName(), u"Program/7/Till/Shop/Shop.VODCat");
  EXPECT_EQ(Catalog.FullBackupCopyFileName(), Folder + u"/Shop.VODCat.Old");
  Db.Isolation = false;
  EXPECT_EQ(Locks.FullFileName(), u"Shop/Shop.VODLck");
  // Same database, but with its disk file manager: the file manager decides whether the folder or
  // the in-memory name is used.
  TVODDatabaseLockManager OnDisk(&Object, Db, &Db.Files);
  OnDisk.SetFileName(u"Shop.VODLck");
  EXPECT_EQ(OnDisk.FullFileName(), Folder + u"/Shop.VODLck");
}

}  // namespace
