// Damaged copies of the configuration and catalog streams, the contents of
// the configuration file and of a database's catalog file.

#include <gtest/gtest.h>

#include "engine/catalog/config_collections.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/users.h"
#include "engine/catalog/views.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/mutated_streams_test_util.h"
#include "engine/sql/statement_parser.h"

namespace {

// Supplies the contents that get saved and then damaged: FillCatalog fills the fixture's Catalog,
// FillConfig its Config. The more kinds of member they hold, the more stored counts, lengths and
// texts the damage can hit.
class StoredStreamsFuzz : public TableFixture {
 protected:
  // A table of every column kind with its keys, a check, an index and a
  // trigger; a view; a procedure and a function with parameters.
  void FillCatalog() {
    auto Table = NewTable(u"Items");
    TVODColumn* ID = AddColumn(*Table, u"ID", kTypeInteger);
    // ID gets its identity settings and is required because it becomes the primary key further
    // down.
    ID->SetIdentity(true);
    ID->SetSeedValue(1);
    ID->SetRequired(true);
    TVODColumn* Name = AddColumn(*Table, u"Name", kTypeChar, 30);
    AddColumn(*Table, u"Code", kTypeChar, 4, kSubTypeFixed);
    AddColumn(*Table, u"Tag", kTypeByte, 16, kSubTypeGUID);
    AddColumn(*Table, u"Picture", kTypeLob);
    AddColumn(*Table, u"Notes", kTypeLob, 0, kSubTypeCLOB);
    TVODColumn* Qty = AddColumn(*Table, u"Qty", kTypeSmallInt);
    Qty->SetDefaulted(true);
    Qty->DefaultExpr()->SetExpression(u"1");
    TVODColumn* Price = AddColumn(*Table, u"Price", kTypeDecimal);
    Price->SetScale(2);
    TVODColumn* Total = AddColumn(*Table, u"Total", kTypeFloat);
    Total->SetComputed(true);
    // The expression names Qty and Price, so it has to be changed along with those columns.
    Total->ComputeExpr()->SetExpression(u"Qty * Price");
    AddColumn(*Table, u"Sold", kTypeTimeStamp);
    AddColumn(*Table, u"Kept", kTypeDayTimeInterval);
    Keep(*Table, AddConstraint(*Table, u"PK", kPrimaryKey, {ID}));
    Keep(*Table, AddConstraint(*Table, u"OneName", kUniqueKey, {Name}));
    // A check has no key columns, hence the empty list; its condition is set as an expression on
    // the constraint that Keep hands back.
    TVODConstraint* Check = Keep(*Table, AddConstraint(*Table, u"Positive", kCheckConstraint, {}));
    Check->CheckExpr()->SetExpression(u"Qty > 0");
    AddIndex(*Table, u"ByName", 0, {Name, Qty});
    std::unique_ptr<TVODConfigObject> TriggerMember = Table->Triggers().GetNewObject();
    auto* Trigger = static_cast<TVODTrigger*>(TriggerMember.get());
    Trigger->SetName(u"Stamp");
    Trigger->SetActionTime(2);
    Trigger->SetActionType(2);
    Trigger->Definition().SetExpression(u"CREATE TRIGGER \"Stamp\" AFTER UPDATE ON \"Items\"\r\nBEGIN\r\nEND");
    // Ownership moves to the table's trigger list here, so the trigger is filled in beforehand
    // through the plain pointer.
    Table->Triggers().Add(std::move(TriggerMember));
    // Comes last for the table: the move empties the local pointer, and columns, keys or triggers
    // could no longer be added through it.
    AddToSchema(std::move(Table));

    std::unique_ptr<TVODConfigObject> ViewMember = Schema().Views().GetNewObject();
    auto* View = static_cast<TVODView*>(ViewMember.get());
    View->SetName(u"Names");
    View->Definition().SetExpression(u"SELECT Name FROM Items");
    Schema().Views().Add(std::move(ViewMember));

    // One input and one output parameter, the latter with a length, so that the stream holds
    // parameters of both directions.
    Define(Schema().Procedures(), u"PROCEDURE \"Purge\" (IN \"Days\" INTEGER, OUT \"Gone\" VARCHAR(20)) BEGIN END",
           false);
    Define(Schema().Functions(),
           u"FUNCTION \"Net\" (IN \"Amount\" DECIMAL(12,2), IN \"Rate\" DOUBLE PRECISION) RETURNS DECIMAL(12,2) "
           u"BEGIN RETURN Amount; END",
           true);
  }

  // Builds a routine from its text as the catalog would, but without the module step, as both
  // routines used here have SQL bodies. The cast goes to TVODRoutine, so List has to be one of
  // functions or procedures.
  void Define(TVODPrivilegedCatalogObjects& List, const std::u16string& Text, bool Function) {
    TVODCompiledExpr Source;
    Source.SetExpression(Text);
    TVODStatementParser Parser;
    Parser.Initialize(Source);
    TVODExprTokenPtr Tokens = Function ? Parser.ParseFunctionRoutine({}) : Parser.ParseProcedureRoutine({});
    std::unique_ptr<TVODConfigObject> Member = List.GetNewObject();
    auto* Routine = static_cast<TVODRoutine*>(Member.get());
    Routine->SetName(Tokens->Name);
    Routine->Definition().SetExpression(Text);
    Routine->BuildParams(*Tokens);
    Routine->BuildResultParam(*Tokens);
    List.Add(std::move(Member));
  }

  void FillConfig() {
    // The user comes first because the database below is created with it as owner and also names
    // it in a grant.
    auto User = std::make_unique<TVODUser>(&Config);
    User->SetName(u"Clerk");
    // The lock slot is requested from the configuration instead of being a fixed number, and the
    // job further down does the same with its own kind of slot.
    User->SetLockSlot(Config.GetNewUserLockSlot());
    auto* Clerk = static_cast<TVODUser*>(Config.Users().Add(std::move(User)));
    auto Member = ConfigDatabases(Config)->GetNewObject(Clerk);
    Member->SetName(u"Shop");
    auto* Shop = static_cast<TVODDatabaseContainer*>(Config.Databases()->Add(std::move(Member)));
    // Puts a stored privilege into the stream next to the names.
    Shop->GrantPrivilege(Clerk, Config.PublicRole(), kPrivilegeSelect);
    auto Store = Config.Stores()->GetNewObject();
    Store->SetName(u"Backups");
    Config.Stores()->Add(std::move(Store));
    auto Job = Config.Jobs()->GetNewObject();
    Job->SetName(u"Nightly");
    static_cast<TVODJob*>(Job.get())->SetLockSlot(Config.GetNewJobLockSlot());
    Config.Jobs()->Add(std::move(Job));
  }
};

TEST_F(StoredStreamsFuzz, CatalogStreams) {
  FillCatalog();
  std::vector<std::vector<uint8_t>> Seeds;
  // The same catalog is saved under two version numbers, which gives two seeds, so damage is tried
  // on a stream of either version.
  for (int64_t Version : {20500, 20400}) {
    Catalog.SetVersion(Version);
    TVODMemoryStream Stream(csUnicode);
    Catalog.Save(Stream, false);
    Seeds.push_back(stream_fuzz::BytesOf(Stream));
  }
  stream_fuzz::Run(Seeds, [&](TVODMemoryStream& Damaged) {
    // A fresh catalog for each damaged stream, so that nothing left by one load can affect the
    // next.
    TVODCatalog Loaded(&Config);
    Loaded.Load(Damaged);
    // What a loaded catalog is asked first: its tables' shapes and texts.
    TVODSchema& Default = *Loaded.DefaultSchema();
    // A load that returns normally is not enough: a damaged length or text may get through it and
    // cause trouble only when the row size is worked out or the CREATE statement is put together.
    // Tables() also runs a registration that is still pending.
    for (int32_t i = 0; i < Default.Tables().Count(); ++i) {
      auto* Table = static_cast<TVODBaseTable*>(Default.Tables().Objects(i));
      (void)Table->Columns().RowsetRowSize();
      (void)Table->GetCreateSQL(true, false, false);
    }
  });
}

TEST_F(StoredStreamsFuzz, ConfigurationStreams) {
  FillConfig();
  // Undamaged contents are saved once and serve as the only seed; the damaged copies are loaded
  // into configurations of their own, not into the fixture's.
  TVODMemoryStream Stream(csUnicode);
  Config.Save(Stream, false);
  stream_fuzz::Run({stream_fuzz::BytesOf(Stream)}, [](TVODMemoryStream& Damaged) {
    TVODConfig Loaded(catalog_test::FastSettings());
    Loaded.Load(Damaged);
  });
}

// The faults the mutation runs first found, as fixed streams: counts of
// members with nothing behind them, and counts no collection may hold.
TEST_F(StoredStreamsFuzz, StoredCountsBeyondTheStreamRaiseTheMetadataError) {
  struct Case {
    int32_t Count;
    const char16_t* Message;
  };
  // The counts fail three different tests. 5000 is above 4096 and would not fit the stream either,
  // so its message shows that the maximum is tested first. 100 is within the maximum, but only 5 *
  // 4 = 20 bytes follow it. -1 is refused for its sign.
  const Case Cases[] = {
      {5000, u"There is an error in the metadata for the stored user list (the stored count 5000 is above the "
             u"maximum of 4096)"},
      {100, u"There is an error in the metadata for the stored user list (the stored count 100 needs more than "
            u"the 20 bytes left)"},
      {-1, u"There is an error in the metadata for the stored user list (the stored count -1 is negative)"},
  };
  for (const Case& C : Cases) {
    // No text filters, word generators or migrators; then the users' count
    // and five empty collections.
    catalog_test::Bytes B;
    B.I64(20500).I32(40).I32(0).I32(0).I32(0).I32(C.Count);
    // These five values are the 20 bytes that the second message reports, so adding or removing
    // one changes the expected text.
    for (int i = 0; i < 5; ++i) B.I32(0);
    TVODMemoryStream Stream(csUnicode);
    catalog_test::WriteBytes(Stream, B);
    TVODConfig Loaded(catalog_test::FastSettings());
    // Both the error code and the complete message have to match, so a count refused for another
    // reason than the expected one fails the test.
    catalog_test::ExpectEngineError([&] { Loaded.Load(Stream); }, vod_error::Metadata, C.Message);
  }
}

}  // namespace
