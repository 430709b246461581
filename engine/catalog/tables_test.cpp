/*
 * Checks table definitions from end to end: the SQL text they produce, their size limits and
 * checksum, alter scripts, names and lock slots within a schema, and the stream a catalog is saved
 * to. A test usually builds a loose table, gives it columns and constraints, and then moves it
 * into the schema, which owns it while the test keeps a plain pointer. Scripts are compared as
 * literal text, so spacing, line breaks and clause order are part of what is fixed here. Config,
 * Catalog and Schema() are shared by the steps of a test, so loops that fill the schema empty it
 * again before their next round.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/string_utils.h"

using catalog_test::ExpectEngineError;

namespace {

// Adds to the shared fixture a standard table, a way to copy it, and the option text that scripts
// end with. Column positions matter to the tests: the hidden "__RowID" takes index 0, so ID is
// Column(1) and Name is Column(2).
class TablesTest : public TableFixture {
 protected:
  // ID (identity, required), Name VARCHAR(30) and a primary key on ID.
  TVODBaseTable* AddItems() {
    // Data type 6 comes out as INTEGER in the CREATE text and type 1 with length 30 as
    // VARCHAR(30). The key is in place before the table joins the schema, because a table that
    // joins without a primary key is given a system one.
    auto Table = NewTable(u"Items");
    TVODColumn* ID = AddColumn(*Table, u"ID", 6);
    ID->SetIdentity(true);
    ID->SetSeedValue(1);
    ID->SetRequired(true);
    AddColumn(*Table, u"Name", 1, 30);
    TVODConstraint* Key = AddConstraint(*Table, u"PK", kPrimaryKey, {ID});
    Keep(*Table, Key);
    return AddToSchema(std::move(Table));
  }

  // A second definition of Source, outside any schema.
  std::unique_ptr<TVODBaseTable> CopyOf(TVODBaseTable& Source) {
    // The copy belongs to the caller and never joins the schema, so it can carry the same name as
    // Source and be changed freely as the wanted side of an ALTER script.
    auto Copy = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
    Copy->Assign(Source, false);
    return Copy;
  }

  // The tail of a CREATE TABLE script for a table left at its defaults, so a changed default shows
  // up here as well as in the size test. It has no line break at its end, which lets a test append
  // the terminator or the next clause directly.
  const std::u16string Options =
      u"VERSION 1.00\r\nREADWRITE\r\nUNENCRYPTED\r\nINDEX PAGE SIZE 8192\r\nBLOB BLOCK SIZE 1024\r\n"
      u"PUBLISH BLOCK SIZE 1024\r\nPUBLISH COMPRESSION 0\r\nMAX ROW BUFFER SIZE 32768\r\n"
      u"MAX INDEX BUFFER SIZE 65536\r\nMAX BLOB BUFFER SIZE 32768\r\nMAX PUBLISH BUFFER SIZE 32768";
};

TEST_F(TablesTest, CreateTableText) {
  TVODBaseTable* Items = AddItems();
  // The hidden row ID column exists in the table but is left out of the script. Name was given no
  // collation, yet the text spells one out.
  EXPECT_EQ(Items->GetCreateSQL(true, false, false),
            u"CREATE TABLE \"Items\"\r\n(\r\n"
            u"\"ID\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 1) NOT NULL,\r\n"
            u"\"Name\" VARCHAR(30) COLLATE \"UNI\",\r\n"
            u"CONSTRAINT \"PK\" PRIMARY KEY (\"ID\")\r\n)\r\n" +
                Options);
  Items->SetDescription(u"Stock items");
  Items->SetAttributes(u"a=1");
  const std::u16string Text = Items->GetCreateSQL(true, false, false);
  // The description goes between the closing bracket and the version, while the attributes come
  // after all the options.
  EXPECT_NE(Text.find(u")\r\nDESCRIPTION 'Stock items'\r\nVERSION 1.00"), std::u16string::npos);
  // 18 is the length of the expected tail: 2 for the line break, 10 for ATTRIBUTES, 1 for the
  // space and 5 for the quoted value.
  EXPECT_EQ(Text.substr(Text.size() - 18), u"\r\nATTRIBUTES 'a=1'");
  EXPECT_EQ(Items->GetDropSQL(false, false), u"DROP TABLE \"Items\"");
  EXPECT_EQ(Items->GetPostCreateSQL(), u"");
  EXPECT_EQ(Items->GetPreDropSQL(), u"");
}

TEST_F(TablesTest, OwnPrimaryKeyMeansNoSystemKey) {
  TVODBaseTable* Items = AddItems();
  // A count of 1 after joining the schema shows that no system key was put beside PK. Removing the
  // system key then has nothing to do and returns false.
  EXPECT_EQ(Items->Constraints().Count(), 1);
  EXPECT_FALSE(Items->RemoveSystemConstraint(false));
  auto Plain = NewTable(u"Plain");
  AddColumn(*Plain, u"A", 6);
  TVODBaseTable* Added = AddToSchema(std::move(Plain));
  // Stops the test if the system key is missing, since the next lines index into the list.
  ASSERT_EQ(Added->Constraints().Count(), 1);
  EXPECT_EQ(Added->Constraints().Constraint(0)->Name(), u"__PrimaryKey");
  // The key's index is tied to the constraint through its owner, which is why removing the
  // constraint below also empties the index list.
  EXPECT_EQ(Added->Indexes().IndexObject(0)->OwnerConstraint(), Added->Constraints().Constraint(0));
  EXPECT_TRUE(Added->RemoveSystemConstraint(false));
  EXPECT_EQ(Added->Indexes().Count(), 0);
}

TEST_F(TablesTest, SizesDefaultsAndSetters) {
  auto Unicode = NewTable(u"U");
  EXPECT_EQ(Unicode->IndexPageSize(), 8192);
  EXPECT_EQ(Unicode->BlobBlockSize(), 1024);
  EXPECT_EQ(Unicode->PublishBlockSize(), 1024);
  EXPECT_EQ(Unicode->MaxIndexBufferSize(), 65536);
  // The page and block sizes are chosen in the constructor from the configured character set, so
  // Ansi has to be built after this call. Its three sizes are half of the Unicode ones, while the
  // row buffer size is 32768 in both cases.
  Config.SetCharacterSet(0);
  TVODBaseTable Ansi(&Config, nullptr, &Catalog);
  EXPECT_EQ(Ansi.IndexPageSize(), 4096);
  EXPECT_EQ(Ansi.BlobBlockSize(), 512);
  EXPECT_EQ(Ansi.PublishBlockSize(), 512);
  EXPECT_EQ(Ansi.MaxRowBufferSize(), 32768);
  // Put back before the setters are tried, so that Unicode is again handled under the character
  // set it was built with.
  Config.SetCharacterSet(1);

  // Page sizes are rounded up to a multiple of 8: 4100 lies between 512 * 8 = 4096 and 513 * 8 =
  // 4104 and becomes 4104. A size that already fits, such as 4096, is kept.
  Unicode->SetIndexPageSize(4100);
  EXPECT_EQ(Unicode->IndexPageSize(), 4104);
  Unicode->SetIndexPageSize(4096);
  EXPECT_EQ(Unicode->IndexPageSize(), 4096);
  // The setter raises a value that is too small to the minimum of 8192 instead of refusing it.
  // Loading does not do this, which the next test relies on.
  Unicode->SetMaxIndexBufferSize(100);
  EXPECT_EQ(Unicode->MaxIndexBufferSize(), 8192);
}

TEST_F(TablesTest, ValidationMessages) {
  TVODBaseTable* Items = AddItems();
  Catalog.SetVersion(20500);
  // A loaded value is kept as it stands and refused by validation.
  TVODMemoryStream Stream(1);
  // 9000 serves as a marker that can be found in the saved bytes. It is a multiple of 8 and above
  // the minimum, so the setter leaves it as it is.
  Items->SetMaxIndexBufferSize(9000);
  Items->Save(Stream, false);
  auto Loaded = NewTable(u"Items");
  Stream.SetPosition(0);
  // The bytes with 9000 are already in the stream. Items goes back to a valid size so that the
  // compression is its sole error when it is validated at the end of the test.
  Items->SetMaxIndexBufferSize(8192);
  const std::vector<uint8_t> Bytes = catalog_test::StreamBytes(Stream);
  // Patch the stored 9000 to 100: it is the only such Int32 in the stream.
  std::vector<uint8_t> Patched = Bytes;
  // 9000 is 0x2328, stored with the lowest byte first as 28 23 00 00.
  const uint8_t Nine[] = {0x28, 0x23, 0, 0};
  auto At = std::search(Patched.begin(), Patched.end(), std::begin(Nine), std::end(Nine));
  // Without a match, the writes below would go through the end iterator.
  ASSERT_NE(At, Patched.end());
  // 100 fits in the lowest byte, so clearing the second byte is enough; the upper two are already
  // zero.
  At[0] = 100;
  At[1] = 0;
  TVODMemoryStream PatchedStream(1);
  PatchedStream.Write(Patched.data(), static_cast<int32_t>(Patched.size()));
  // Writing leaves the position at the end, so it has to go back to the start before loading.
  PatchedStream.SetPosition(0);
  Loaded->Load(PatchedStream);
  EXPECT_EQ(Loaded->MaxIndexBufferSize(), 100);
  ExpectEngineError([&] { Loaded->Validate(); }, vod_error::Metadata,
                    u"There is an error in the metadata for the table Items in the schema Default (The index buffer "
                    u"size is below the minimum of 8192)");
  // Unlike the buffer sizes, a compression out of range is stored as given, and it is Validate
  // that refuses it.
  Items->SetPublishCompression(10);
  ExpectEngineError([&] { Items->Validate(); }, vod_error::Metadata,
                    u"There is an error in the metadata for the table Items in the schema Default (The compression "
                    u"10 is invalid)");
}

TEST_F(TablesTest, ChecksumFollowsTheDefinitionOnly) {
  TVODBaseTable* Items = AddItems();
  const uint32_t Base = Items->CRC32();
  // None of these three changes may move the checksum: a buffer limit, the publish type and an
  // added unique key. Encryption and columns, tried below, do count.
  Items->SetMaxRowBufferSize(65536);
  Items->SetPublishType(3);
  Keep(*Items, AddConstraint(*Items, u"U", kUniqueKey, {Items->Columns().Column(2)}));
  EXPECT_EQ(Items->CRC32(), Base);
  Items->SetEncrypted(true);
  EXPECT_NE(Items->CRC32(), Base);
  // Going back to the old setting gives the old checksum, so it depends on the present state and
  // not on how many changes were made.
  Items->SetEncrypted(false);
  EXPECT_EQ(Items->CRC32(), Base);
  AddColumn(*Items, u"Extra", 6);
  EXPECT_NE(Items->CRC32(), Base);
  // SetCheckSum stores the current CRC32. That the two still agree afterwards shows that the
  // stored value is not itself part of the calculation.
  Items->SetCheckSum();
  EXPECT_EQ(Items->CheckSum(), Items->CRC32());
}

TEST_F(TablesTest, AlterScripts) {
  TVODBaseTable* Items = AddItems();
  // Moves the existing table off the default, so that the script has to name the wanted value of
  // 1024 even though that is the default.
  Items->SetBlobBlockSize(512);
  auto Wanted = CopyOf(*Items);
  Wanted->SetBlobBlockSize(1024);
  // The two calls run in opposite directions. BuildAlterSQL is called on the existing table with
  // the wanted definition as argument, and GetAlterState on the wanted definition with the
  // existing table as argument. Difference type 1 stands for a changed object.
  Items->BuildAlterSQL(1, Wanted.get(), u";");
  EXPECT_EQ(Items->GetAlterSQL(), u"ALTER TABLE \"Items\"\r\nBLOB BLOCK SIZE 1024;");
  const TVODAlterStates States = Wanted->GetAlterState(*Items);
  EXPECT_EQ(States, (TVODAlterStates{asRebuild, asRebuildRows}));

  // Equal definitions give an empty script, which also proves that the text left by the previous
  // call is replaced and not added to.
  auto Same = CopyOf(*Items);
  Items->BuildAlterSQL(1, Same.get(), u";");
  EXPECT_EQ(Items->GetAlterSQL(), u"");
  EXPECT_TRUE(Same->GetAlterState(*Items).Empty());

  // Both columns share one ALTER TABLE statement. A comma separates the column clauses, but the
  // description follows on its own line without one.
  auto TwoColumns = CopyOf(*Items);
  AddColumn(*TwoColumns, u"C1", 6);
  AddColumn(*TwoColumns, u"C2", 6);
  TwoColumns->SetDescription(u"New");
  Items->BuildAlterSQL(1, TwoColumns.get(), u";");
  EXPECT_EQ(Items->GetAlterSQL(),
            u"ALTER TABLE \"Items\"\r\nADD COLUMN \"C1\" INTEGER,\r\nADD COLUMN \"C2\" INTEGER\r\nDESCRIPTION 'New';");

  auto ColumnThenIndex = CopyOf(*Items);
  // The column is looked up in the copy, since changing the one in Items would alter the existing
  // side and not the wanted one. The index is then built on that same column object.
  TVODColumn* Name = static_cast<TVODColumn*>(ColumnThenIndex->Columns().FindByName(u"Name", true));
  Name->SetLength(40);
  AddIndex(*ColumnThenIndex, u"ByName", 0, {Name});
  // An altered column states its description even when it is empty. The index cannot be part of
  // ALTER TABLE, so it follows as a statement of its own, after the terminator and a blank line.
  Items->BuildAlterSQL(1, ColumnThenIndex.get(), u";");
  EXPECT_EQ(Items->GetAlterSQL(),
            u"ALTER TABLE \"Items\"\r\nALTER COLUMN \"Name\" AS VARCHAR(40) COLLATE \"UNI\" DESCRIPTION '';\r\n\r\n"
            u"CREATE INDEX \"ByName\" ON \"Items\" (\"Name\" COLLATE \"UNI\");");

  // Encryption asks for a complete rebuild, which takes the place of the rows-only rebuild that
  // the changed block size would ask for by itself. The set therefore holds asRebuildAll without
  // asRebuildRows.
  auto Encrypted = CopyOf(*Items);
  Encrypted->SetEncrypted(true);
  Encrypted->SetBlobBlockSize(2048);
  EXPECT_EQ(Encrypted->GetAlterState(*Items), (TVODAlterStates{asRebuild, asRebuildAll}));
}

TEST_F(TablesTest, NewTableScriptJoinsIndexesAndTriggers) {
  TVODBaseTable* Items = AddItems();
  AddIndex(*Items, u"ByName", 0, {Items->Columns().Column(2)});
  std::unique_ptr<TVODConfigObject> Member = Items->Triggers().GetNewObject();
  // Taken before Member is moved into the list, because the unique pointer is empty after that.
  auto* Trigger = static_cast<TVODTrigger*>(Member.get());
  Trigger->SetName(u"Stamp");
  Trigger->SetActionTime(1);
  Trigger->SetActionType(1);
  // The definition holds just the name and the body. The BEFORE INSERT ON part of the script is
  // made from the action time and action type set above.
  Trigger->Definition().SetExpression(u"TRIGGER \"Stamp\"\r\nBEGIN\r\nEND");
  Items->Triggers().Add(std::move(Member));
  // Difference type 0 stands for a new table, so there is no other object to compare with and null
  // is passed.
  Items->BuildAlterSQL(0, nullptr, u";");
  const std::u16string Text = Items->GetAlterSQL();
  EXPECT_NE(Text.find(Options + u";\r\n\r\nCREATE INDEX \"ByName\" ON \"Items\" (\"Name\" COLLATE \"UNI\");\r\n\r\n"
                                u"CREATE TRIGGER \"Stamp\" BEFORE INSERT ON \"Items\"\r\nBEGIN\r\nEND"),
            std::u16string::npos);
  // The terminator goes between statements and not after the last one, which here is the trigger.
  EXPECT_NE(Text.back(), u';');
}

TEST_F(TablesTest, SingleLineTriggerKeepsItsBody) {
  TVODBaseTable* Items = AddItems();
  std::unique_ptr<TVODConfigObject> Member = Items->Triggers().GetNewObject();
  auto* Trigger = static_cast<TVODTrigger*>(Member.get());
  Trigger->SetName(u"Audit");
  Trigger->SetActionTime(3);
  Trigger->SetActionType(4);
  // Head and body stand on one line here, so the head cannot be cut off at a line break. The
  // script has to find where the body begins, put it on a new line and keep the semicolon inside
  // it.
  Trigger->Definition().SetExpression(u"CREATE TRIGGER \"Audit\" ERROR ALL ON \"Items\" BEGIN RETRY; END");
  Trigger = static_cast<TVODTrigger*>(Items->Triggers().Add(std::move(Member)));
  EXPECT_EQ(Trigger->GetCreateSQL(false, false, false),
            u"CREATE TRIGGER \"Audit\" ERROR ALL ON \"Items\"\r\nBEGIN RETRY; END");
  EXPECT_EQ(Trigger->GetDropSQL(false, false), u"DROP TRIGGER \"Audit\" FROM \"Items\"");
  // An All trigger sits in the insert, update, delete and load lists.
  EXPECT_EQ(Items->Triggers().List(TVODTriggers::ErrorInsert).Count(), 1);
  EXPECT_EQ(Items->Triggers().List(TVODTriggers::ErrorLoad).Count(), 1);
  // The All type spreads a trigger over the actions but not over the times: an error trigger stays
  // out of the before lists.
  EXPECT_EQ(Items->Triggers().List(TVODTriggers::BeforeInsert).Count(), 0);
}

TEST_F(TablesTest, RoutineRenameQuotesTheNewName) {
  std::unique_ptr<TVODConfigObject> Member = Schema().Procedures().GetNewObject();
  auto* Procedure = static_cast<TVODProcedure*>(Member.get());
  Procedure->SetName(u"Post");
  Procedure->Definition().SetExpression(u"PROCEDURE Post()\r\nBEGIN\r\nEND");
  Procedure = static_cast<TVODProcedure*>(Schema().Procedures().Add(std::move(Member)));
  // Renaming also rewrites the name within the definition text, quoted and followed by a space, so
  // Post() becomes "Post Bill" ().
  Procedure->Rename(u"Post Bill");
  EXPECT_EQ(Procedure->Definition().Expression(), u"PROCEDURE \"Post Bill\" ()\r\nBEGIN\r\nEND");
  Procedure->Rename(u"Again");
  // The space left by the first rename stays, and the second adds another, hence two spaces before
  // the brackets. The CREATE text below has a single one, so repeated renames do not show in
  // scripts.
  EXPECT_EQ(Procedure->Definition().Expression(), u"PROCEDURE \"Again\"  ()\r\nBEGIN\r\nEND");
  EXPECT_EQ(Procedure->GetCreateSQL(false, false, false),
            u"CREATE PROCEDURE \"Again\" ()\r\nBEGIN\r\nEND\r\nVERSION 1.00");
  EXPECT_EQ(Procedure->GetDropSQL(false, false), u"DROP PROCEDURE \"Again\"");
  // A function cannot take a procedure's name.
  std::unique_ptr<TVODConfigObject> Function = Schema().Functions().GetNewObject();
  // Differs from the procedure Again in case alone, so the comparison ignores case. The message
  // gives the name as the existing procedure spells it.
  Function->SetName(u"again");
  ExpectEngineError([&] { Schema().Functions().Add(std::move(Function)); }, vod_error::AlreadyExists,
                    u"The procedure Again already exists in the schema Default");
}

TEST_F(TablesTest, TimeStampSortIsAStrictWeakOrdering) {
  // Three tables with one time stamp: one refers to itself, one to the
  // self-referencing one, one to nothing.
  std::vector<TVODBaseTable*> Tables;
  // No batch time stamp is set, so all three tables keep the initial 0 and their order rests on
  // the foreign keys alone.
  for (const char16_t* Name : {u"Self", u"Child", u"Free"}) {
    auto Table = NewTable(Name);
    AddColumn(*Table, u"A", 6);
    Tables.push_back(AddToSchema(std::move(Table)));
  }
  auto ForeignKey = [&](TVODBaseTable* From, TVODBaseTable* To) {
    TVODConstraint* FK = AddConstraint(*From, u"FK", kForeignKey, {From->Columns().Column(1)});
    FK->SetTargetTable(To);
    Keep(*From, FK);
  };
  ForeignKey(Tables[0], Tables[0]);
  ForeignKey(Tables[1], Tables[0]);
  // A comparison that asked this question directly would contradict itself. Child has to follow
  // Self, yet Self would also claim to depend on Child and even on itself, and std::sort has
  // undefined behaviour with such an ordering.
  EXPECT_TRUE(Tables[0]->DependsUponTable(*Tables[2]));  // the self reference answers for anything

  // The fixed seed makes a failing round repeatable. The list is built anew from a shuffled order
  // each time, because the result must not depend on the order in which tables were added.
  std::mt19937 Random(7);
  for (int Round = 0; Round < 6; ++Round) {
    TVODReferencedTables List(&Config);
    std::vector<TVODBaseTable*> Order = Tables;
    std::shuffle(Order.begin(), Order.end(), Random);
    for (TVODBaseTable* T : Order) List.Add(T);
    List.SortByTimeStamp();
    int SelfAt = -1, ChildAt = -1;
    for (int i = 0; i < List.Count(); ++i) {
      if (List.Table(i) == Tables[0]) SelfAt = i;
      if (List.Table(i) == Tables[1]) ChildAt = i;
    }
    // Free takes part in no foreign key between different tables, so its place is left open and
    // not checked.
    EXPECT_LT(SelfAt, ChildAt);
  }
}

TEST_F(TablesTest, TheLastTableSlotIsRefusedBeforeJoining) {
  // Fills the schema with T0 to T4094, which makes 4095 tables, one below the bound.
  for (int i = 0; i < kMaxVirtualTables - 1; ++i) {
    auto Table = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
    Table->SetName(u"T" + IntToText(i));
    Schema().Tables().Add(std::move(Table));
  }
  // The combined list counts tables and views together. No view was added, so it matches the
  // number of tables.
  EXPECT_EQ(Schema().VirtualTables().Count(), kMaxVirtualTables - 1);
  auto Extra = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  Extra->SetName(u"Extra");
  // The message names the bound of 4096, although the 4096th table is already the one refused.
  ExpectEngineError([&] { Schema().Tables().Add(std::move(Extra)); }, vod_error::MaximumReached,
                    u"The maximum number of table or views in the schema Default has been reached (4096)");
  // The check runs before the table is taken in, so a refused table leaves neither a larger count
  // nor a name that can be found.
  EXPECT_EQ(Schema().Tables().Count(), kMaxVirtualTables - 1);
  EXPECT_EQ(Schema().Tables().FindByName(u"Extra", false), nullptr);
}

TEST_F(TablesTest, NamesAreUniqueAmongTablesAndViews) {
  AddItems();
  std::unique_ptr<TVODConfigObject> View = Schema().Views().GetNewObject();
  // The name differs from the table's in case alone and is still refused, with the table's own
  // spelling in the message.
  View->SetName(u"items");
  ExpectEngineError([&] { Schema().Views().Add(std::move(View)); }, vod_error::AlreadyExists,
                    u"The table Items already exists in the schema Default");
}

// A name is taken once among a schema's tables, temporary tables, views and
// temporary views, whichever list holds it and whichever list is added to.
TEST_F(TablesTest, NamesAreUniqueAcrossEveryTableAndViewList) {
  // Gives four lists of different classes a common shape, so that one loop can try each against
  // the others through their base class.
  struct List {
    const char* Name;
    std::function<TVODConfigObjects&()> Of;
  };
  const List Lists[] = {{"tables", [&]() -> TVODConfigObjects& { return Schema().Tables(); }},
                        {"temporary tables", [&]() -> TVODConfigObjects& { return Schema().TemporaryTables(); }},
                        {"views", [&]() -> TVODConfigObjects& { return Schema().Views(); }},
                        {"temporary views", [&]() -> TVODConfigObjects& { return Schema().TemporaryViews(); }}};
  // GetNewObject makes a member of the kind the list holds, so the same helper serves tables and
  // views alike.
  auto AddNamed = [](TVODConfigObjects& To, const std::u16string& Name) {
    std::unique_ptr<TVODConfigObject> Member = To.GetNewObject();
    Member->SetName(Name);
    To.Add(std::move(Member));
  };
  // Runs all 4 * 4 = 16 pairs, including a list against itself.
  for (const List& Holder : Lists) {
    for (const List& Adder : Lists) {
      SCOPED_TRACE(std::string(Holder.Name) + " hold the name, added to " + Adder.Name);
      AddNamed(Holder.Of(), u"Stock");
      try {
        AddNamed(Adder.Of(), u"STOCK");
        ADD_FAILURE() << "a second Stock was taken";
      } catch (const EVODException& E) {
        EXPECT_EQ(E.ErrorCode(), vod_error::AlreadyExists);
      }
      // A refused add must not leave the list in a state that blocks later ones, so a free name is
      // tried right after it.
      AddNamed(Adder.Of(), u"Other");
      EXPECT_NE(Adder.Of().FindByName(u"Other", false), nullptr);
      // Leaves the lists empty for the next pair, which starts by adding Stock again. Deleting
      // from the end keeps the index valid as the count shrinks.
      for (const List& Each : Lists)
        while (Each.Of().Count() > 0) Each.Of().Delete(Each.Of().Count() - 1);
    }
  }
  // A maintenance table skips the temporary tables' check, not the views'.
  for (const List& Holder : {Lists[2], Lists[3]}) {
    // Lists[2] and Lists[3] are the views and the temporary views, so the order of the array above
    // matters here.
    SCOPED_TRACE(std::string(Holder.Name) + " hold the name of a maintenance table");
    AddNamed(Holder.Of(), u"Stock");
    std::unique_ptr<TVODConfigObject> Member = Schema().Tables().GetNewObject();
    Member->SetName(u"STOCK");
    // Has to be set before Add, because the name check that looks at this flag runs while the
    // table is being added.
    static_cast<TVODVirtualTable*>(Member.get())->SetMaintenance(true);
    try {
      Schema().Tables().Add(std::move(Member));
      ADD_FAILURE() << "a maintenance table took a view's name";
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::AlreadyExists);
    }
    while (Holder.Of().Count() > 0) Holder.Of().Delete(Holder.Of().Count() - 1);
  }
}

TEST_F(TablesTest, LockRegions) {
  TVODBaseTable* Items = AddItems();
  Items->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
  EXPECT_EQ(Items->LockSlot(), 1);
  // The shared region of slot 1 covers 4096 bytes from 12289, and it starts 4096 past the
  // catalog's own write offset of 8193, which is checked below.
  EXPECT_EQ(Items->GetLockOffset(ltShared), 12289);
  EXPECT_EQ(Items->GetLockRange(ltShared), 4096);
  // 16789505 is 12289 + 4096 * 4096, the table bound times the size of a shared region.
  // Transactions lock a single byte there, so they do not collide with this table's shared region.
  EXPECT_EQ(Items->GetLockOffset(ltTransaction), 16789505);
  EXPECT_EQ(Items->GetLockRange(ltTransaction), 1);
  // Asking for a slot reserves nothing. The answer is now 2 because Items holds slot 1, and it
  // would stay 2 until another table or view is given that slot.
  EXPECT_EQ(Catalog.GetNewVirtualTableLockSlot(), 2);
  EXPECT_EQ(Catalog.GetLockOffset(ltWrite), 8193);
  EXPECT_EQ(Catalog.GetLockOffset(ltTransaction), 8192);
}

// A new table or view takes the lowest slot no table, view or temporary one
// holds, whatever order the holders stand in.
TEST_F(TablesTest, NewLockSlotIsTheLowestFree) {
  struct Case {
    std::vector<int32_t> Held;
    int32_t Next;
  };
  // The cases cover an empty schema, gaps, and holders out of order. In {1, 1, 2} a slot held
  // twice counts once and gives 3, and in {0, -1, 7} values below 1 are passed over, so 1 is free.
  const Case Cases[] = {{{}, 1},           {{1}, 2},       {{2}, 1},        {{3, 1, 2}, 4},    {{1, 2, 4}, 3},
                        {{5, 4, 3, 1}, 2}, {{1, 1, 2}, 3}, {{0, -1, 7}, 1}, {{2, 3, 4, 1}, 5}, {{9, 8, 1, 2}, 3}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Held));
    TVODConfigObjects* Lists[] = {&Schema().Tables(), &Schema().TemporaryTables(), &Schema().Views(),
                                  &Schema().TemporaryViews()};
    // Deals the slots out over the four lists in turn. For {3, 1, 2} a table holds 3, a temporary
    // table 1 and a view 2, so the search has to look through several lists to arrive at 4.
    for (size_t i = 0; i < C.Held.size(); ++i) {
      TVODConfigObjects& To = *Lists[i % 4];
      std::unique_ptr<TVODConfigObject> Member = To.GetNewObject();
      Member->SetName(u"Holder" + IntToText(static_cast<int32_t>(i)));
      static_cast<TVODVirtualTable*>(Member.get())->SetLockSlot(C.Held[i]);
      To.Add(std::move(Member));
    }
    EXPECT_EQ(Catalog.GetNewVirtualTableLockSlot(), C.Next);
    // Holders left behind would keep their slots taken in the next case.
    for (TVODConfigObjects* List : Lists)
      while (List->Count() > 0) List->Delete(List->Count() - 1);
  }
}

// Runs with the helpers of TablesTest and a stored catalog version as parameter, so the same round
// trip is made for each stream layout.
class CatalogVersionTest : public TablesTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(CatalogVersionTest, CatalogRoundTripsThroughItsStream) {
  // Set before saving, because the version decides how the stream is written. The copy must report
  // the same version afterwards, so loading does not raise an older catalog to a newer one.
  Catalog.SetVersion(GetParam());
  TVODBaseTable* Items = AddItems();
  std::unique_ptr<TVODConfigObject> TriggerMember = Items->Triggers().GetNewObject();
  auto* Trigger = static_cast<TVODTrigger*>(TriggerMember.get());
  Trigger->SetName(u"Stamp");
  Trigger->SetActionTime(2);
  Trigger->SetActionType(2);
  Trigger->Definition().SetExpression(u"TRIGGER \"Stamp\"\r\nBEGIN\r\nEND");
  Items->Triggers().Add(std::move(TriggerMember));
  AddIndex(*Items, u"ByName", 0, {Items->Columns().Column(2)});
  std::unique_ptr<TVODConfigObject> ViewMember = Schema().Views().GetNewObject();
  auto* View = static_cast<TVODView*>(ViewMember.get());
  View->SetName(u"Names");
  View->Definition().SetExpression(u"SELECT Name FROM Items");
  View->SetWithCheck(true);
  Schema().Views().Add(std::move(ViewMember));

  TVODMemoryStream Stream(1);
  Catalog.Save(Stream, false);
  // Saving also clears the modified mark.
  EXPECT_FALSE(Catalog.Modified());
  TVODCatalog Copy(&Config);
  Stream.SetPosition(0);
  Copy.Load(Stream);
  // Loading has to end exactly at the end of the stream. A field written but not read, or read
  // twice, would show here even if the values happened to agree.
  EXPECT_EQ(Stream.Position(), Stream.Size());
  EXPECT_EQ(Copy.Version(), GetParam());
  EXPECT_TRUE(Copy.Compare(Catalog, true));
  TVODBaseTable* Loaded = Copy.FindTable(*Copy.DefaultSchema(), u"items", nullptr, true, false);
  EXPECT_EQ(Loaded->GetCreateSQL(true, false, false), Items->GetCreateSQL(true, false, false));
  // The row size does not appear in the CREATE text, so the comparison above would not notice a
  // difference in it.
  EXPECT_EQ(Loaded->Columns().RowsetRowSize(), Items->Columns().RowsetRowSize());
  TVODVirtualTable* Names = Copy.FindVirtualTable(*Copy.DefaultSchema(), u"Names", nullptr, true, false);
  // The definition holds the SELECT alone; the check option in the script comes from the flag set
  // on the view.
  EXPECT_EQ(Names->GetCreateSQL(false, false, false),
            u"CREATE VIEW \"Names\" AS\r\nSELECT Name FROM Items\r\nWITH CHECK OPTION\r\nVERSION 1.00");

  // A newer catalog is refused before any schema is read.
  TVODMemoryStream Newer(1);
  // The stream holds a version and nothing more. 20600 is above the 20500 used in these tests, and
  // the load has to stop at it.
  Newer.WriteCurrency(Currency::FromRaw(20600));
  Newer.SetPosition(0);
  TVODCatalog Refused(&Config);
  EXPECT_THROW(Refused.Load(Newer), EVODException);
}

INSTANTIATE_TEST_SUITE_P(StoredVersions, CatalogVersionTest, ::testing::Values(20500, 20400));

TEST_F(TablesTest, CatalogExpressionsWithAndWithoutACatalog) {
  auto Table = NewTable(u"T");
  TVODColumn* C = AddColumn(*Table, u"C", 6);
  // Makes the compute expression available. The column further down has a default instead, and its
  // compute expression stays null.
  C->SetComputed(true);
  EXPECT_EQ(C->ComputeExpr()->TypeName(), u"C computed column expression");
  TVODCatalog Other(&Config);
  // The expression is lent to another catalog for a while and remembers the one it came from,
  // which RestoreCatalog then puts back.
  C->ComputeExpr()->SetCatalog(&Other);
  EXPECT_EQ(C->ComputeExpr()->OriginalCatalog(), &Catalog);
  C->ComputeExpr()->RestoreCatalog();
  EXPECT_EQ(C->ComputeExpr()->Catalog(), &Catalog);

  // A column of a list that belongs to no catalog: a default has no tree.
  TVODColumns Loose(nullptr, nullptr);
  std::unique_ptr<TVODConfigObject> Member = Loose.GetNewObject();
  auto* Free = static_cast<TVODColumn*>(Member.get());
  Free->SetName(u"F");
  Free->SetDataType(6);
  Free->SetDefaulted(true);
  Free->DefaultExpr()->SetExpression(u"1 + 2");
  Loose.Add(std::move(Member));
  // With no catalog behind the list, compiling does nothing and raises no error, so the token tree
  // stays null.
  EXPECT_NO_THROW(Free->DefaultExpr()->Compile());
  EXPECT_EQ(Free->DefaultExpr()->Tokens(), nullptr);
  EXPECT_TRUE(Free->ComputeExpr() == nullptr);
}

TEST_F(TablesTest, InformationTablesDescribeTheirColumns) {
  auto Info = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  // Describes the table list itself by filling an empty, loose table with columns and an index.
  // Info does not have to join the schema for this.
  Schema().Tables().BuildTable(&Catalog, *Info);
  std::u16string Names;
  for (int32_t i = 0; i < Info->Columns().Count(); ++i) Names += Info->Columns().Column(i)->Name() + u",";
  EXPECT_EQ(Names,
            u"__RowID,Name,Description,Attributes,Version,ReadOnly,Encrypted,RowSize,IndexPageSize,BlobBlockSize,"
            u"PublishBlockSize,PublishCompression,MaxRowBufferSize,MaxIndexBufferSize,MaxBlobBufferSize,"
            u"MaxPublishBufferSize,Published,PublishedOn,PublishID,CreateSQL,DropSQL,");
  // Information tables use sizes of their own: a blob block of 128 instead of 1024, and an index
  // buffer at the allowed minimum.
  EXPECT_EQ(Info->BlobBlockSize(), 128);
  EXPECT_EQ(Info->MaxIndexBufferSize(), 8192);
  EXPECT_TRUE(static_cast<TVODColumn*>(Info->Columns().FindByName(u"Name", true))->IgnoreCase());
  EXPECT_FALSE(static_cast<TVODColumn*>(Info->Columns().FindByName(u"Description", true))->IgnoreCase());
  EXPECT_TRUE(static_cast<TVODColumn*>(Info->Columns().FindByName(u"CreateSQL", true))->IgnoreCase());
  EXPECT_EQ(Info->Indexes().Count(), 1);

  auto Temporary = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  Schema().TemporaryTables().BuildTable(&Catalog, *Temporary);
  // Counts the row ID column, so temporary tables are described by 12 columns, against 20 for
  // permanent ones.
  EXPECT_EQ(Temporary->Columns().Count(), 13);
  // The other information tables: columns after "__RowID" and indexes.
  struct Case {
    std::function<void(TVODBaseTable&)> Build;
    int32_t Columns;
    int32_t Indexes;
  };
  // These lists stay empty, since BuildTable describes the shape of the information table and does
  // not need any members.
  TVODColumns ColumnList(&Config, &Catalog);
  TVODIndexes IndexList(&Config, &Catalog);
  TVODIndexColumns IndexColumnList(&Config, &Catalog);
  TVODConstraints ConstraintList(&Config, &Catalog);
  TVODConstraintColumns ConstraintColumnList(&Config, &Catalog);
  TVODTriggers TriggerList(&Config, &Catalog);
  const Case Cases[] = {
      {[&](TVODBaseTable& T) { ColumnList.BuildTable(&Catalog, T); }, 24, 2},
      {[&](TVODBaseTable& T) { IndexList.BuildTable(&Catalog, T); }, 10, 3},
      {[&](TVODBaseTable& T) { IndexColumnList.BuildTable(&Catalog, T); }, 6, 3},
      {[&](TVODBaseTable& T) { ConstraintList.BuildTable(&Catalog, T); }, 14, 4},
      {[&](TVODBaseTable& T) { ConstraintColumnList.BuildTable(&Catalog, T); }, 4, 3},
      {[&](TVODBaseTable& T) { TriggerList.BuildTable(&Catalog, T); }, 11, 2},
      {[&](TVODBaseTable& T) { Schema().Views().BuildTable(&Catalog, T); }, 9, 1},
      {[&](TVODBaseTable& T) { Schema().Functions().BuildTable(&Catalog, T); }, 15, 1},
      {[&](TVODBaseTable& T) { Catalog.Schemas().BuildTable(&Catalog, T); }, 2, 1},
  };
  for (const Case& C : Cases) {
    // A fresh table for each case, so that columns and indexes of one description do not add to
    // the next.
    TVODBaseTable Described(&Config, nullptr, &Catalog);
    C.Build(Described);
    // The expected numbers leave out the hidden row ID column, hence the extra 1.
    EXPECT_EQ(Described.Columns().Count(), C.Columns + 1);
    EXPECT_EQ(Described.Indexes().Count(), C.Indexes);
  }

  TVODTablePrivileges Privileges(&Config);
  auto Grants = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  Privileges.BuildTable(&Catalog, *Grants);
  // Includes the row ID column, which leaves 4 columns that describe a grant.
  EXPECT_EQ(Grants->Columns().Count(), 5);
  EXPECT_EQ(Grants->Indexes().Count(), 2);
}

}  // namespace
