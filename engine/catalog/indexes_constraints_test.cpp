/*
 * Builds small tables with indexes and constraints in memory and compares their sizes, SQL texts,
 * error messages and stream bytes with literal values, so a change in wording or layout shows up
 * here. The fixture's helpers create the objects, and a test then hands a finished table to the
 * schema when dependencies or references between tables matter. Indexes are used straight from the
 * helper, while a constraint comes back as a raw pointer that the test must either pass to Keep or
 * put in a unique_ptr. Alter texts come from two tables of the same name, one for the present
 * state and one for the wanted state.
 */
#include <gtest/gtest.h>

#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/text_words.h"
#include "engine/sql/sql_token.h"

using catalog_test::ExpectEngineError;

namespace {

class IndexesTest : public TableFixture {};

TEST_F(IndexesTest, KeyAndPageSizes) {
  auto Table = NewTable(u"T");
  TVODColumn* Qty = AddColumn(*Table, u"Qty", 6);
  TVODColumn* Memo = AddColumn(*Table, u"Memo", 1, 100);
  TVODIndex* Plain = AddIndex(*Table, u"ByQty", 0, {Qty});
  EXPECT_EQ(Plain->IndexColumns().KeySize(), 5);
  EXPECT_EQ(Plain->IndexColumns().RequiredPageSize(), 72);
  // Type 4 makes this a text index. Its key is sized by the indexed word length of 30 characters
  // and not by the 100 characters of Memo, which would need at least 200 bytes.
  TVODIndex* Text = AddIndex(*Table, u"Words", 4, {Memo});
  EXPECT_EQ(Text->IndexColumns().KeySize(), 63);  // Unicode: 2 x 30 + 3
  EXPECT_EQ(Text->IndexColumns().RequiredPageSize(), 304);
}

// Text and non-text indexes refuse different column kinds. Both errors are expected while AddIndex
// runs, so a wrong column is caught when the index is built and not at its first use.
TEST_F(IndexesTest, ColumnKindsAreChecked) {
  auto Table = NewTable(u"T");
  TVODColumn* Qty = AddColumn(*Table, u"Qty", 6);
  TVODColumn* Notes = AddColumn(*Table, u"Notes", 3, 0, 150);
  ExpectEngineError([&] { AddIndex(*Table, u"W", 4, {Qty}); }, vod_error::Metadata,
                    u"There is an error in the metadata for the index column Qty in the index W (Columns that are "
                    u"not CHAR, VARCHAR, or CLOB columns cannot be included in a text index)");
  ExpectEngineError([&] { AddIndex(*Table, u"P", 0, {Notes}); }, vod_error::Metadata,
                    u"There is an error in the metadata for the index column Notes in the index P (BLOB columns "
                    u"cannot be included in a non-text index)");
}

// Three indexes start with Code. Wide matches too but carries an extra column, so a lookup for
// Code alone must prefer a narrower one, and of the equal Narrow and Narrow2 the first in the list
// wins.
TEST_F(IndexesTest, SmallestMatchingIndexServesAToken) {
  auto Table = NewTable(u"T");
  TVODColumn* Code = AddColumn(*Table, u"Code", 6);
  TVODColumn* Name = AddColumn(*Table, u"Name", 1, 20);
  AddIndex(*Table, u"Wide", 0, {Code, Name});
  AddIndex(*Table, u"Narrow", 0, {Code});
  AddIndex(*Table, u"Narrow2", 0, {Code});
  TVODExprToken Token;
  Token.TokenType = ttCOLUMNREF;
  // The lower-case name checks that column references match without regard to case.
  Token.Name = u"code";
  // The result is a zero-based position in the index list: Wide is 0, Narrow 1 and Narrow2 2.
  EXPECT_EQ(Table->Indexes().GetIndexNumberForToken(Token), 1);

  TVODIndex* Mixed = AddIndex(*Table, u"Mixed", 0, {Code, Name});
  // Code stays ascending while Name becomes descending, so this index has no single direction in
  // which a row value could be compared.
  Mixed->IndexColumns().IndexColumn(1)->SetDescending(true);
  TVODExprToken Row;
  Row.TokenType = ttROWVALUE;
  for (const char16_t* Part : {u"Code", u"Name"}) {
    auto Element = std::make_unique<TVODExprToken>();
    Element->TokenType = ttCOLUMNREF;
    Element->Name = Part;
    Element->Collation = Name->Collation();
    Row.AddArgument(std::move(Element));
  }
  // The row value needs Code and Name together, which leaves Wide at 0 and Mixed at 3 as
  // candidates.
  EXPECT_EQ(Table->Indexes().GetIndexNumberForToken(Row), 0);  // never the mixed-direction one
}

TEST_F(IndexesTest, CreateAlterDropTexts) {
  auto Table = NewTable(u"Stock");
  TVODColumn* Name = AddColumn(*Table, u"Name", 1, 20);
  TVODIndex* Index = AddIndex(*Table, u"ByName", 0, {Name});
  Index->IndexColumns().IndexColumn(0)->SetDescending(true);
  Index->SetDescription(u"Names");
  EXPECT_EQ(Index->GetCreateSQL(false, false, false),
            u"CREATE INDEX \"ByName\" ON \"Stock\" (\"Name\" COLLATE \"UNI\" DESC)\r\nDESCRIPTION 'Names'");
  EXPECT_EQ(Index->GetDropSQL(false, false), u"DROP INDEX \"ByName\" FROM \"Stock\"");
  // A second table named Stock holds the wanted state of the index: ascending and without a
  // description.
  auto Other = NewTable(u"Stock");
  TVODColumn* OtherName = AddColumn(*Other, u"Name", 1, 20);
  TVODIndex* Changed = AddIndex(*Other, u"ByName", 0, {OtherName});
  // The call is made on the present index with the wanted one as argument, and the text is then
  // read from the present index.
  Index->BuildAlterSQL(1, Changed, u";");
  // DESC is gone because the column list is written out afresh, and the empty DESCRIPTION has to
  // appear, since leaving it out would not tell the reader of the statement to clear 'Names'.
  EXPECT_EQ(Index->AlterSQL(),
            u"ALTER INDEX \"ByName\" ON \"Stock\" (\"Name\" COLLATE \"UNI\")\r\nDESCRIPTION ''");
}

TEST_F(IndexesTest, AnIndexedColumnCannotBeDropped) {
  auto Table = NewTable(u"T");
  TVODColumn* Name = AddColumn(*Table, u"Name", 1, 20);
  TVODColumn* Free = AddColumn(*Table, u"Free", 6);
  AddIndex(*Table, u"ByName", 0, {Name});
  // Table is empty after this move, so the checks below go through the column pointers taken
  // earlier.
  AddToSchema(std::move(Table));
  // The word passed in becomes part of the message, here "cannot be dropped".
  ExpectEngineError([&] { Name->CheckDependencies(u"dropped"); }, vod_error::StillReferenced,
                    u"The column Name in the table T cannot be dropped because it is still referenced by the index "
                    u"ByName in the table T");
  EXPECT_NO_THROW(Free->CheckDependencies(u"dropped"));
}

// A word generator that answers the same word forever.
class EndlessGenerator : public TVODConfigObject, public IVODTextIndexWordSource {
 public:
  explicit EndlessGenerator(TVODConfig* Config) : TVODConfigObject(Config) { SetName(u"Endless"); }
  // Position is left as it was, so the caller sees neither progress nor an end of text and has to
  // stop by its own limit.
  void GetNextTextIndexWord(int32_t, std::u16string_view, int32_t& Position, bool, std::u16string& Word) override {
    ++Calls;
    Word = u"again";
    (void)Position;  // never moves on
  }
  int Calls = 0;
};

// Guards against a hang: a generator that keeps returning words must not keep BuildWordList
// looping.
TEST_F(IndexesTest, WordListOfAGeneratorThatNeverEndsIsBounded) {
  auto Table = NewTable(u"T");
  TVODColumn* Memo = AddColumn(*Table, u"Memo", 1, 100);
  TVODIndex* Text = AddIndex(*Table, u"Words", 4, {Memo});
  EndlessGenerator Generator(&Config);
  Text->SetWordGenerator(&Generator);
  std::unique_ptr<TVODWordList> Words = Text->BuildWordList(u"some long text here", false);
  // The same word came back on each call, yet the list holds it once, so repeats are merged.
  EXPECT_EQ(Words->NumWords(), 1);
  // The text has 19 characters, so the limit allows one request per character and one more.
  EXPECT_LE(Generator.Calls, 20);

  // The built-in breaker cuts words to the indexed length.
  Text->SetTextWordLength(4);
  // Without a generator the index falls back to its built-in word breaker.
  Text->SetWordGenerator(nullptr);
  Words = Text->BuildWordList(u"counter sales", false);
  // An assertion that ends the test is needed here, because the next line reads the first element.
  ASSERT_EQ(Words->NumWords(), 2);
  // Both "counter" and "sales" are longer than 4 characters, so the expected size holds whichever
  // word comes first.
  EXPECT_EQ(Words->Words()[0]->Value().size(), 4u);
}

class ConstraintsTest : public TableFixture {};

TEST_F(ConstraintsTest, TypesAndActionsAreValidated) {
  auto Table = NewTable(u"T");
  TVODColumn* A = AddColumn(*Table, u"A", 6);
  for (int32_t Type : {0, 5}) {
    TVODConstraint* C = AddConstraint(*Table, u"K", Type, {});
    // This constraint is not handed to Keep, so the test owns it and frees it at the end of each
    // pass.
    std::unique_ptr<TVODConfigObject> Owned(C);
    ExpectEngineError([&] { C->Validate(); }, vod_error::Metadata,
                      u"There is an error in the metadata for the constraint K in the table T (The constraint type "
                      u"is invalid)");
  }
  TVODConstraint* FK = AddConstraint(*Table, u"FK", kForeignKey, {A});
  std::unique_ptr<TVODConfigObject> Owned(FK);
  // Delete action 1 is refused, while 0 and 4 are accepted below.
  FK->SetDeleteAction(1);
  ExpectEngineError([&] { FK->Validate(); }, vod_error::Metadata,
                    u"There is an error in the metadata for the constraint FK in the table T (The constraint update "
                    u"or delete action is invalid or not supported)");
  FK->SetUpdateAction(4);
  FK->SetDeleteAction(0);
  EXPECT_NO_THROW(FK->Validate());
}

TEST_F(ConstraintsTest, ForeignKeyTextsNameEachAction) {
  auto Parent = NewTable(u"Vendor");
  TVODColumn* Code = AddColumn(*Parent, u"Code", 1, 10);
  Keep(*Parent, AddConstraint(*Parent, u"VendorKey", kPrimaryKey, {Code}));
  // The parent has to be in the schema first, because the foreign key needs the returned table
  // pointer as its target.
  TVODBaseTable* ParentTable = AddToSchema(std::move(Parent));

  auto Child = NewTable(u"Po");
  TVODColumn* Vendor = AddColumn(*Child, u"Vendor", 1, 10);
  TVODConstraint* FK = AddConstraint(*Child, u"PoVendor", kForeignKey, {Vendor});
  FK->SetTargetTable(ParentTable);
  // The target column is filled in while the test still owns the entry, then moved into the
  // constraint's list.
  std::unique_ptr<TVODConfigObject> Target = FK->TargetTableColumns()->GetNewObject();
  static_cast<TVODTargetTableColumn*>(Target.get())->SetTargetColumn(Code);
  FK->TargetTableColumns()->Add(std::move(Target));
  FK->SetDeleteAction(4);
  FK = Keep(*Child, FK);
  // The update action was not set and reads NO ACTION, while delete action 4 reads RESTRICT.
  EXPECT_EQ(FK->GetCreateSQL(true, false, false),
            u"CONSTRAINT \"PoVendor\" FOREIGN KEY (\"Vendor\") REFERENCES \"Vendor\" (\"Code\")\r\n"
            u"   ON UPDATE NO ACTION ON DELETE RESTRICT");
  // With the first flag off the foreign key yields no text, and with the second flag on its text
  // gains the ADD prefix, 15 characters with the trailing space.
  EXPECT_EQ(FK->GetCreateSQL(false, false, false), u"");
  EXPECT_EQ(FK->GetCreateSQL(true, true, false).substr(0, 15), u"ADD CONSTRAINT ");
  EXPECT_EQ(FK->GetDropSQL(true, false), u"DROP CONSTRAINT \"PoVendor\"");
}

TEST_F(ConstraintsTest, DifferentlyNamedPrimaryKeysPairAndRename) {
  auto Table = NewTable(u"T");
  TVODColumn* A = AddColumn(*Table, u"A", 6);
  TVODConstraint* Old = Keep(*Table, AddConstraint(*Table, u"PK1", kPrimaryKey, {A}));
  auto Other = NewTable(u"T");
  TVODColumn* OtherA = AddColumn(*Other, u"A", 6);
  TVODConstraint* New = Keep(*Other, AddConstraint(*Other, u"PK2", kPrimaryKey, {OtherA}));
  // Two primary keys count as the same constraint even though PK1 and PK2 differ in name, so
  // altering pairs them instead of dropping one and adding the other.
  EXPECT_TRUE(Old->Same(*New));
  Old->BuildAlterSQL(1, New, u";");
  // The rename comes first, so the ALTER part must already use the new name PK2.
  EXPECT_EQ(Old->AlterSQL(), u"RENAME CONSTRAINT \"PK1\" TO \"PK2\",\r\nALTER CONSTRAINT \"PK2\" AS PRIMARY KEY (\"A\")");
  // The message names PK2 and not PK3: the clash is over the primary key itself, not over a shared
  // name.
  ExpectEngineError([&] { Keep(*Other, AddConstraint(*Other, u"PK3", kPrimaryKey, {OtherA})); },
                    vod_error::AlreadyExists, u"The constraint PK2 already exists in the table T");
}

TEST_F(ConstraintsTest, StreamHasErrorFieldsFrom204) {
  auto Table = NewTable(u"T");
  TVODConstraint* Check = AddConstraint(*Table, u"Positive", kCheckConstraint, {});
  std::unique_ptr<TVODConfigObject> Owned(Check);
  Check->CheckExpr()->SetExpression(u"Qty > 0");
  Check->SetErrorCode(7);
  // The two versions lie on either side of 20400, and the same constraint is saved under both.
  for (int64_t Version : {20500, 20300}) {
    Catalog.SetVersion(Version);
    TVODMemoryStream Stream(1);
    Check->Save(Stream, false);
    catalog_test::Bytes B;
    B.I32(Check->ID()).Str(u"Positive").Str(u"").Bool(false).Bool(false).I32(4).Str(u"Qty > 0");
    // Under 20300 the error code 7 set above must leave no trace in the stream, or an older reader
    // would take it for the next field.
    if (Version >= 20400) B.I32(7).Str(u"");
    EXPECT_EQ(catalog_test::StreamBytes(Stream), B.Data());
  }
}

// Pruning stale foreign-key entries is bookkeeping: an unsaved change made
// before it stays unsaved, and the pruning alone marks nothing.
TEST_F(ConstraintsTest, PruningSourceEntriesKeepsTheUnsavedFlag) {
  auto Table = NewTable(u"T");
  TVODColumn* A = AddColumn(*Table, u"A", 6);
  TVODConstraint* Key = Keep(*Table, AddConstraint(*Table, u"Key", kPrimaryKey, {A}));
  TVODBaseTable* Added = AddToSchema(std::move(Table));
  // Adds an entry that names a source table but no foreign key in it, which gives Validate a
  // reason to remove it.
  auto AddStale = [&] {
    std::unique_ptr<TVODConfigObject> Entry = Key->SourceConstraints()->GetNewObject();
    static_cast<TVODSourceConstraint*>(Entry.get())->SetSourceTable(Added);
    Key->SourceConstraints()->Add(std::move(Entry));
  };
  AddStale();
  // The flag is set after AddStale, so Validate is the one step that could change it before the
  // check.
  Catalog.SetModified(true);
  Key->SourceConstraints()->Validate();
  EXPECT_EQ(Key->SourceConstraints()->Count(), 0);
  EXPECT_TRUE(Catalog.Modified());

  AddStale();
  // Cleared after AddStale for the same reason: whatever adding the entry did to the flag must not
  // be blamed on the pruning.
  Catalog.SetModified(false);
  Key->SourceConstraints()->Validate();
  EXPECT_EQ(Key->SourceConstraints()->Count(), 0);
  EXPECT_FALSE(Catalog.Modified());
}

}  // namespace
