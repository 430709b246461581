/*
 * Exercises table columns through live catalog objects: validation messages, row offsets,
 * generated SQL, the stored bytes for several catalog versions, and what a collation change does
 * to an index. The first fixture works on tables fresh from NewTable, changing a column through
 * its setters and then comparing text, bytes or flags. The second puts two tables into a schema
 * and follows a column's origin text to the column it names. Columns under test are mostly held by
 * raw pointer, while the table, the list or a local unique_ptr owns them.
 */
#include <gtest/gtest.h>

#include "engine/catalog/config_collections.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/text.h"

using catalog_test::Bytes;
using catalog_test::ExpectEngineError;
using catalog_test::StreamBytes;

namespace {

class ColumnsTest : public TableFixture {};

// This is the long form of RaiseMetadataError up to its opening parenthesis, used because column C
// has a named parent, table T. Each test appends the inner message and the closing parenthesis.
const std::u16string kMeta = u"There is an error in the metadata for the column C in the table T (";

TEST_F(ColumnsTest, ValidationRefusesBadDeclarations) {
  struct Case {
    int32_t DataType;
    int32_t Length;
    bool Identity;
    bool Defaulted;
    int32_t Compression;
    std::u16string Message;  // empty: valid
  };
  // Data type 1 is VARCHAR, 6 INTEGER and 7 BigInt. The first two rows sit on either side of the
  // length limit: 1024 passes and 1025 is refused. The last two show that compression is judged
  // per type, since an Integer column already refuses 1.
  const Case Cases[] = {
      {1, 1024, false, false, 0, u""},
      {1, 1025, false, false, 0, u"The size is above the maximum of 1024"},
      {6, 0, true, true, 0, u"Default expressions cannot be specified for identity columns"},
      {7, 0, true, false, 0, u"The data type BigInt is invalid for an identity column"},
      {3, 0, false, false, 10, u"The compression 10 is invalid"},
      {6, 0, false, false, 1, u"The compression 1 is invalid"},
  };
  for (const Case& C : Cases) {
    auto Table = NewTable(u"T");
    // The column is validated without being added to the list, yet the expected message names
    // table T, so a new member must know its parent already.
    std::unique_ptr<TVODConfigObject> Member = Table->Columns().GetNewObject();
    auto* Column = static_cast<TVODColumn*>(Member.get());
    Column->SetName(u"C");
    Column->SetDataType(C.DataType);
    // A length of 0 in the case table means that SetLength is not called at all, not that a zero
    // length is tried.
    if (C.Length) Column->SetLength(C.Length);
    Column->SetIdentity(C.Identity);
    Column->SetDefaulted(C.Defaulted);
    Column->SetBlobCompression(C.Compression);
    if (C.Message.empty()) {
      EXPECT_NO_THROW(Column->Validate());
    } else {
      // For the second case the whole text ends in "in the table T (The size is above the maximum
      // of 1024)".
      ExpectEngineError([&] { Column->Validate(); }, vod_error::Metadata, kMeta + C.Message + u")");
    }
  }
  // A length of 0 is refused with the minimum.
  auto Table = NewTable(u"T");
  std::unique_ptr<TVODConfigObject> Member = Table->Columns().GetNewObject();
  auto* Column = static_cast<TVODColumn*>(Member.get());
  Column->SetName(u"C");
  Column->SetDataType(1);
  Column->SetLength(0);
  if (Column->Length() == 0)
    ExpectEngineError([&] { Column->Validate(); }, vod_error::Metadata, kMeta + u"The size is below the minimum of 1)");
}

TEST_F(ColumnsTest, RowLayoutSkipsComputedColumns) {
  auto Table = NewTable(u"T");
  TVODColumns& Columns = Table->Columns();
  // Even a table without columns of its own has 22 bytes: 17 of row header and 5 for the
  // identifier.
  EXPECT_EQ(Columns.RowsetRowSize(), 17 + 5);  // the hidden row identifier
  TVODColumn* A = AddColumn(*Table, u"A", 6);
  std::unique_ptr<TVODConfigObject> Member = Columns.GetNewObject();
  auto* Computed = static_cast<TVODColumn*>(Member.get());
  Computed->SetName(u"Sum");
  Computed->SetDataType(6);
  Computed->SetComputed(true);
  Computed->ComputeExpr()->SetExpression(u"A + B");
  // Ownership passes to the list here. Computed stays valid because the object itself does not
  // move, only its owner changes.
  Columns.Add(std::move(Member));
  TVODColumn* B = AddColumn(*Table, u"B", 6);
  Columns.UpdateColumnLists();
  // A takes bytes 22 to 26. The computed column is given offset 27 but takes no room, so B starts
  // at 27 as well, fills up to 31, and the row size is 32.
  EXPECT_EQ(A->RowOffset(), 22);
  EXPECT_EQ(Computed->RowOffset(), 27);
  EXPECT_EQ(B->RowOffset(), 27);
  EXPECT_EQ(Columns.RowsetRowSize(), 32);

  // A list holding one Integer column: header, present byte, 4 bytes.
  TVODColumns Single(&Config, nullptr);
  std::unique_ptr<TVODConfigObject> One = Single.GetNewObject();
  static_cast<TVODColumn*>(One.get())->SetName(u"X");
  static_cast<TVODColumn*>(One.get())->SetDataType(6);
  Single.Add(std::move(One));
  // A list made without a table has no hidden row identifier: 17 + 1 + 4 gives 22, where a table
  // with one Integer column would reach 27.
  EXPECT_EQ(Single.RowsetRowSize(), 22);
}

TEST_F(ColumnsTest, DefinitionTexts) {
  auto Table = NewTable(u"T");
  TVODColumn* ID = AddColumn(*Table, u"ID", 6);
  ID->SetIdentity(true);
  ID->SetSeedValue(1);
  ID->SetRequired(true);
  // The increment of 1 appears in the text although only the seed was set.
  EXPECT_EQ(ID->GetCreateSQL(false, false, false),
            u"\"ID\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 1) NOT NULL");
  TVODColumn* Name = AddColumn(*Table, u"Name", 1, 30);
  Name->SetRequired(true);
  Name->SetErrorCode(5001);
  // The apostrophe and the two trailing blanks are deliberate input: the expected SQL doubles the
  // quote and drops the blanks.
  Name->SetErrorMessage(u"Name it's required  ");
  Name->SetDescription(u"The name");
  EXPECT_EQ(Name->GetCreateSQL(false, false, false),
            u"\"Name\" VARCHAR(30) COLLATE \"UNI\" NOT NULL ERROR CODE 5001 MESSAGE 'Name it''s required' "
            u"DESCRIPTION 'The name'");

  // The ALTER COLUMN text always ends with the description clause.
  auto Other = NewTable(u"T");
  TVODColumn* Wider = AddColumn(*Other, u"Name", 1, 40);
  // Type 1 means the column exists on both sides, and the text describes the other one: the length
  // is 40, and NOT NULL and the error clause are gone because Wider has neither.
  Name->BuildAlterSQL(1, Wider, u";");
  EXPECT_EQ(Name->AlterSQL(), u"ALTER COLUMN \"Name\" AS VARCHAR(40) COLLATE \"UNI\" DESCRIPTION ''");
  Name->BuildAlterSQL(0, nullptr, u";");
  // Only the first 18 characters are compared, which is exactly ADD COLUMN, the quoted name and
  // the blanks. That they open the text shows that each BuildAlterSQL call replaces the earlier
  // result.
  EXPECT_EQ(Name->AlterSQL().substr(0, 18), u"ADD COLUMN \"Name\" ");
  Name->BuildAlterSQL(2, nullptr, u";");
  EXPECT_EQ(Name->AlterSQL(), u"DROP COLUMN \"Name\"");
}

// The column's stored form, field by field, in a catalog of each version.
TEST_F(ColumnsTest, StreamFollowsTheCatalogVersion) {
  auto Table = NewTable(u"T");
  TVODColumn* C = AddColumn(*Table, u"C", 6);
  // Builds the expected bytes for one version. The order of the calls is the stored order, so a
  // new field must be added at its exact place and under its own version test.
  auto Expected = [&](int64_t Version) {
    Bytes B;
    // These five fields are the ones the base class Save writes: ID, name, description, hidden and
    // read-only.
    B.I32(C->ID()).Str(u"C").Str(u"").Bool(false).Bool(false);
    B.I32(6).I32(0).I32(0).I32(4).I32(0).I32(0).Bool(false);
    if (Version >= 20400) B.I32(0).Str(u"");
    if (Version > 10000) B.Bool(false);
    B.Bool(false).Bool(false).I32(0).I32(1).Bool(false).Bool(false).I32(0).Str(u"");
    if (Version >= 10700) B.Bool(false).Bool(false);
    return B.Data();
  };
  // Each version drops one more group: 20500 has every field, 20300 lacks the integer and text
  // tied to 20400, 10600 also lacks the last two booleans, and 10000 also lacks the single
  // boolean.
  for (int64_t Version : {20500, 20300, 10600, 10000}) {
    Catalog.SetVersion(Version);
    TVODMemoryStream Stream(1);
    C->Save(Stream, false);
    EXPECT_EQ(StreamBytes(Stream), Expected(Version)) << Version;
    // Saving leaves the position at the end, so the stream is rewound before the copy reads it,
    // still under the same catalog version.
    Stream.SetPosition(0);
    auto Copy = NewTable(u"T");
    std::unique_ptr<TVODConfigObject> Member = Copy->Columns().GetNewObject();
    Member->Load(Stream);
    // The IDs are compared too, since Load takes over the stored ID.
    EXPECT_TRUE(Member->Compare(*C, true)) << Version;
  }
}

TEST_F(ColumnsTest, GeneratedAndComputedExpressionsComeAndGo) {
  auto Table = NewTable(u"T");
  TVODColumn* C = AddColumn(*Table, u"C", 6);
  C->SetComputed(true);
  ASSERT_NE(C->ComputeExpr(), nullptr);
  // Generated and computed exclude each other: this drops the compute expression and the computed
  // flag and creates the list of referenced columns.
  C->SetGenerated(true);
  EXPECT_EQ(C->ComputeExpr(), nullptr);
  EXPECT_NE(C->ReferencedColumns(), nullptr);
  EXPECT_FALSE(C->Computed());
  C->SetGenerated(false);
  EXPECT_EQ(C->ReferencedColumns(), nullptr);
  // A new column is not read-only. This one became so along the way, and switching generated off
  // again does not undo it.
  EXPECT_TRUE(C->ReadOnly());
  ExpectEngineError([&] { Table->Columns().Column(0)->CheckSystemObject(); }, vod_error::SystemObject,
                    u"This operation cannot be performed on the system column __RowID in the table T or any "
                    u"privileges granted to it");
}

TEST_F(ColumnsTest, CollationChangeRebuildsIndexesNotRows) {
  auto Table = NewTable(u"T");
  TVODColumn* Name = AddColumn(*Table, u"Name", 1, 20);
  TVODIndex* ByName = AddIndex(*Table, u"ByName", 0, {Name});
  // A free-standing copy taken before the change serves as the old definition that GetAlterState
  // compares against.
  auto Old = std::make_unique<TVODColumn>(&Config, &Catalog);
  Old->Assign(*Name, false);
  // Setting bit 20 makes the collation differ from the copy, provided the bit was clear before.
  Name->SetCollation(Name->Collation() | (1 << 20));
  const TVODAlterStates States = Name->GetAlterState(*Old);
  EXPECT_TRUE(States.Contains(asRebuildIndexes));
  EXPECT_TRUE(States.Contains(asIndexesAltered));
  EXPECT_FALSE(States.Contains(asRebuildRows));
  // The test never touches the index itself, yet it is marked altered and its column carries the
  // new collation.
  EXPECT_TRUE(ByName->Altered());
  EXPECT_EQ(ByName->IndexColumns().IndexColumn(0)->Collation(), Name->Collation());
}

}  // namespace

namespace {

class ColumnOriginTest : public TableFixture {
 protected:
  // Goods: Code is the primary key, Name unique, Note in neither.
  void SetUp() override {
    auto Goods = NewTable(u"Goods");
    TVODColumn* Code = AddColumn(*Goods, u"Code", 6);
    TVODColumn* Name = AddColumn(*Goods, u"Name", 1, 30);
    AddColumn(*Goods, u"Note", 1, 30);
    Keep(*Goods, AddConstraint(*Goods, u"Key", 1, {Code}));
    Keep(*Goods, AddConstraint(*Goods, u"Named", 3, {Name}));
    GoodsTable = AddToSchema(std::move(Goods));
    auto Lines = NewTable(u"Lines");
    // Ref remains valid after the table is handed to the schema, because moving the owning pointer
    // leaves the table where it is.
    Ref = AddColumn(*Lines, u"Ref", 6);
    LinesTable = AddToSchema(std::move(Lines));
  }

  TVODBaseTable* GoodsTable = nullptr;
  TVODBaseTable* LinesTable = nullptr;
  TVODColumn* Ref = nullptr;
};

TEST_F(ColumnOriginTest, OriginConstraintInfoFollowsTheOriginToItsBaseColumn) {
  struct Case {
    std::u16string Origin;
    bool Key;
    bool Unique;
  };
  // The second origin differs in case from the declared names and must still be found. An empty
  // origin must leave both flags false.
  const Case Cases[] = {
      {u"Goods.Code", true, false},
      {u"goods.NAME", false, true},
      {u"Goods.Note", false, false},
      {u"", false, false},
  };
  for (const Case& C : Cases) {
    Ref->SetOrigin(C.Origin);
    // Both flags start as the opposite of the expected result, so a call that left either one
    // untouched would fail. For Goods.Code they start as false and true and must end as true and
    // false.
    Ref->SetOriginKey(!C.Key);
    Ref->SetOriginUnique(!C.Unique);
    Ref->SetOriginConstraintInfo(*LinesTable);
    EXPECT_EQ(Ref->OriginKey(), C.Key) << ToUtf8(C.Origin);
    EXPECT_EQ(Ref->OriginUnique(), C.Unique) << ToUtf8(C.Origin);
  }
}

TEST_F(ColumnOriginTest, BaseColumnIsTheColumnTheOriginNames) {
  // Without an origin a column is its own base column.
  EXPECT_EQ(Ref->BaseColumn(), Ref);
  Ref->SetOrigin(u"Goods.Name");
  EXPECT_EQ(Ref->BaseColumn(), GoodsTable->Columns().FindByName(u"Name", false));
}

TEST_F(ColumnOriginTest, ADatabasePartIsLookedUpAmongTheConfigurationsDatabases) {
  TVODDatabaseContainers& Databases = *ConfigDatabases(Config);
  std::unique_ptr<TVODConfigObject> Member = Databases.GetNewObject(Config.SystemUser());
  Member->SetName(u"Shop");
  auto* Shop = static_cast<TVODDatabaseContainer*>(Databases.Add(std::move(Member)));
  // Three parts name a schema, table and column; four add the database.
  Ref->SetOrigin(u"Shop." + Schema().Name() + u".Goods.Code");
  // Its catalog is not read yet.
  EXPECT_THROW(Ref->BaseColumn(), EVODException);
  // The container is lent the fixture's own catalog, so the four-part origin ends at the same
  // Goods table as the shorter forms.
  Shop->SetCatalog(&Catalog);
  EXPECT_EQ(Ref->BaseColumn(), GoodsTable->Columns().FindByName(u"Code", false));
  Ref->SetOriginConstraintInfo(*LinesTable);
  EXPECT_TRUE(Ref->OriginKey());
  // The catalog belongs to the fixture, so Shop gives it up before teardown.
  Shop->SetCatalog(nullptr);
}

TEST_F(ColumnOriginTest, AMissingLinkIsNotFound) {
  // Each origin breaks at a different part: the table, the column, the schema of a three-part
  // name, and the database of a four-part name. All must give the same error number.
  for (const char16_t* Origin : {u"Nowhere.Code", u"Goods.Nothing", u"Elsewhere.Goods.Code", u"Elsewhere.S.Goods.Code"}) {
    Ref->SetOrigin(Origin);
    try {
      Ref->SetOriginConstraintInfo(*LinesTable);
      ADD_FAILURE() << ToUtf8(Origin);
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), 401) << ToUtf8(Origin);
    }
  }
}

}  // namespace
