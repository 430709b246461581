// Keys under cached updates: a document window caches its lines, so a
// duplicate line must meet the table's own key violation, at the post into
// the cache or at the apply, never a report that the table is corrupt; and
// a refused apply writes nothing.

#include <gtest/gtest.h>

#include "engine/components/database.h"
#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/fields.h"

using namespace components_test;

namespace {

class CachedUpdatesKeys : public ShopFixture {
 protected:
  CachedUpdatesKeys() : ShopFixture(LocalSession, true) {
    Run(u"CREATE TABLE Doc (Id INTEGER NOT NULL, Code VARCHAR(10), Qty INTEGER, PRIMARY KEY (Id), "
        u"CONSTRAINT CodeKey UNIQUE (Code) ERROR CODE 15001 MESSAGE 'That code is taken')");
    Run(u"INSERT INTO Doc (Id, Code, Qty) VALUES (1, 'A', 10)");
  }

  void Run(const std::u16string& SQL) {
    auto Statement = Setup->Handle()->PrepareStatement(SQL);
    Statement->Execute();
  }
  bool VerifyFindsDamage() {
    auto Verify = Setup->Handle()->PrepareStatement(u"VERIFY TABLE Doc");
    Verify->Execute();
    return Verify->StmtResult();
  }
  std::vector<QString> Stored() {
    TVODTable& Other = Table("Doc");
    return Walk(Other, "Id");
  }
  // Appends a row and posts it; the message of its refusal, or "".
  static std::string Post(TVODTable& T, int32_t Id, const QString& Code) {
    return MessageOf([&] {
      T.Append();
      T.FieldByName("Id")->SetAsInteger(Id);
      T.FieldByName("Code")->SetAsString(Code);
      T.Post();
    });
  }
};

// The same rows refused with the same texts with and without the cache.
TEST_F(CachedUpdatesKeys, APostIntoTheCacheMeetsTheTablesOwnKeys) {
  const std::string Duplicate =
      "ZodadudAV Error #1004 The primary key constraint PrimaryKey for the table Doc has been violated "
      "(Duplicate key 1 found)";
  // A constraint's own message stands alone.
  const std::string Taken = "That code is taken";
  const std::string NoId = "ZodadudAV Error #1004 The column Id in the table Doc cannot be NULL";
  for (bool Cached : {false, true}) {
    SCOPED_TRACE(Cached ? "cached" : "direct");
    TVODTable& T = Table("Doc");
    if (Cached) T.BeginCachedUpdates();
    EXPECT_EQ(Post(T, 1, "B"), Duplicate);
    T.Cancel();
    EXPECT_EQ(Post(T, 2, "A"), Taken);
    T.Cancel();
    EXPECT_EQ(MessageOf([&] {
                T.Append();
                T.FieldByName("Code")->SetAsString("C");
                T.Post();
              }),
              NoId);
    T.Cancel();
    // Two new rows of one key: the second is refused, the first stays.
    EXPECT_EQ(Post(T, 7, "G"), "");
    EXPECT_EQ(Post(T, 7, "H"), Duplicate.substr(0, Duplicate.size() - 8) + "7 found)");
    T.Cancel();
    // A row's key changed to another row's.
    T.First();
    T.Edit();
    T.FieldByName("Id")->SetAsInteger(7);
    EXPECT_EQ(MessageOf([&] { T.Post(); }), Duplicate.substr(0, Duplicate.size() - 8) + "7 found)");
    T.Cancel();
    if (Cached) {
      EXPECT_EQ(Stored(), (std::vector<QString>{"1"}));
      T.ApplyCachedUpdates();
      EXPECT_FALSE(T.CachingUpdates());
    }
    EXPECT_EQ(Stored(), (std::vector<QString>{"1", "7"}));
    EXPECT_FALSE(VerifyFindsDamage());
    Run(u"DELETE FROM Doc WHERE Id = 7");
  }
}

// A key the cache cannot see (another session's row, written after the
// cache was loaded) is refused at the apply with the table's key error; the
// apply writes none of its rows, the table verifies clean, and the cache
// keeps its changes for the apply to be tried again.
TEST_F(CachedUpdatesKeys, AnApplyThatMeetsADuplicateWritesNothing) {
  TVODTable& T = Table("Doc");
  T.BeginCachedUpdates();
  EXPECT_EQ(Post(T, 2, "B"), "");
  EXPECT_EQ(Post(T, 3, "C"), "");
  T.First();
  T.Edit();
  T.FieldByName("Qty")->SetAsInteger(11);
  T.Post();
  Run(u"INSERT INTO Doc (Id, Code, Qty) VALUES (3, 'Z', 0)");

  const std::string Duplicate =
      "ZodadudAV Error #1004 The primary key constraint PrimaryKey for the table Doc has been violated "
      "(Duplicate key 3 found)";
  EXPECT_EQ(MessageOf([&] { T.ApplyCachedUpdates(); }), Duplicate);
  EXPECT_TRUE(T.CachingUpdates());
  // As a document's save writes it: inside the save's transaction, which
  // the refusal rolls back.
  TVODDatabase& Db = *T.Database();
  Db.StartTransaction();
  EXPECT_EQ(MessageOf([&] { T.WriteCachedUpdates(); }), Duplicate);
  Db.Rollback();
  EXPECT_TRUE(T.CachingUpdates());
  EXPECT_EQ(Stored(), (std::vector<QString>{"1", "3"}));
  TVODTable& Other = Table("Doc");
  EXPECT_EQ(Walk(Other, "Qty"), (std::vector<QString>{"10", "0"}));
  EXPECT_FALSE(VerifyFindsDamage());

  // The other row goes; the same apply then goes through whole.
  Run(u"DELETE FROM Doc WHERE Id = 3");
  T.ApplyCachedUpdates();
  EXPECT_FALSE(T.CachingUpdates());
  EXPECT_EQ(Stored(), (std::vector<QString>{"1", "2", "3"}));
  EXPECT_EQ(Walk(Other, "Qty"), (std::vector<QString>{"11", "", ""}));
  EXPECT_FALSE(VerifyFindsDamage());
}

}  // namespace
