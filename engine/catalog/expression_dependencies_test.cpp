// What computed, generated and default expressions and CHECK constraints
// read, recorded while they compile: a read column or called function
// cannot be dropped, a rename is carried into the texts, and a column
// learns which computed columns follow it.

#include <gtest/gtest.h>

#include "engine/catalog/routines.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "platform/rtl/text.h"

namespace {

// Builds one table whose expressions overlap on purpose: Tax is called by a generated column, a
// default and a check, and Rate is read by two of them. Spare is read by nothing and serves as the
// counterexample. The object pointers are not owned; the schema and the table own what they point
// to.
class ExpressionDependenciesTest : public TableFixture {
 protected:
  ExpressionDependenciesTest() {
    // Compiling goes through the parser and validater that Config holds, so both must be set
    // before Lines is compiled below.
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    std::unique_ptr<TVODConfigObject> Member = Schema().Functions().GetNewObject();
    // The raw pointer stays good after the move into the schema's list, because only the ownership
    // changes hands, not the object.
    Tax = static_cast<TVODFunction*>(Member.get());
    Tax->SetName(u"Tax");
    Tax->ResultParam().SetDataType(kTypeInteger);
    Schema().Functions().Add(std::move(Member));

    auto Table = NewTable(u"Lines");
    Qty = AddColumn(*Table, u"Qty", kTypeInteger);
    Price = AddColumn(*Table, u"Price", kTypeInteger);
    Rate = AddColumn(*Table, u"Rate", kTypeInteger);
    Spare = AddColumn(*Table, u"Spare", kTypeInteger);
    Base = AddColumn(*Table, u"Base", kTypeInteger);
    Floor = AddColumn(*Table, u"Lowest", kTypeInteger);
    Total = AddColumn(*Table, u"Total", kTypeInteger);
    Total->SetComputed(true);
    Total->ComputeExpr()->SetExpression(u"Qty * Price");
    Levy = AddColumn(*Table, u"Levy", kTypeInteger);
    Levy->SetGenerated(true);
    Levy->GenerateExpr()->SetExpression(u"Tax() + Rate");
    Start = AddColumn(*Table, u"Start", kTypeInteger);
    Start->SetDefaulted(true);
    Start->DefaultExpr()->SetExpression(u"Tax() + Base");
    TVODConstraint* Check = AddConstraint(*Table, u"Positive", kCheckConstraint, {});
    Check->CheckExpr()->SetExpression(u"Rate >= Lowest AND Tax() > 0");
    Keep(*Table, Check);
    Lines = AddToSchema(std::move(Table));
    // The dependency lists are filled by this compile; the expressions set above are only text
    // until then.
    Lines->Compile();
  }

  // Joins the names with single blanks in list order. A null list gives an empty text, the same as
  // an empty list.
  static std::u16string Names(TVODSelectedConfigObjects* List) {
    std::u16string Result;
    for (int32_t i = 0; List != nullptr && i < List->Count(); ++i) Result += (i ? u" " : u"") + List->Objects(i)->Name();
    return Result;
  }

  // The first object that stops Referenced from being dropped, empty when
  // none does.
  static std::u16string Blocker(TVODConfigObject& Referenced) {
    try {
      Referenced.CheckDependencies(u"dropped");
      return {};
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::StillReferenced);
      const size_t At = E.ErrorMsg().find(u"referenced by the ");
      // 18 is the length of the searched phrase with its trailing blank, so what is left starts at
      // the kind of object, as in "column Total in the table Lines". A message without the phrase
      // is returned whole, so that a failed comparison shows it.
      return At == std::u16string::npos ? E.ErrorMsg() : E.ErrorMsg().substr(At + 18);
    }
  }

  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
  TVODFunction* Tax = nullptr;
  TVODBaseTable* Lines = nullptr;
  TVODColumn *Qty = nullptr, *Price = nullptr, *Rate = nullptr, *Spare = nullptr, *Base = nullptr, *Floor = nullptr;
  TVODColumn *Total = nullptr, *Levy = nullptr, *Start = nullptr;
};

TEST_F(ExpressionDependenciesTest, CompilingRecordsReadColumnsAndCalledFunctions) {
  // The names come in the order in which the expression reads them.
  EXPECT_EQ(Names(Total->ReferencedColumns()), u"Qty Price");
  EXPECT_FALSE(Total->ReferencesFunctions());
  EXPECT_EQ(Names(Levy->ReferencedColumns()), u"Rate");
  EXPECT_EQ(Names(Levy->ReferencedFunctions()), u"Tax");
  EXPECT_TRUE(Levy->ReferencesFunctions());
  // What a default reads is kept in lists of its own, apart from those of computed and generated
  // expressions.
  EXPECT_EQ(Names(Start->ReferencedDefaultColumns()), u"Base");
  EXPECT_EQ(Names(Start->ReferencedDefaultFunctions()), u"Tax");
  auto* Check = static_cast<TVODConstraint*>(Lines->Constraints().FindByName(u"Positive", true));
  EXPECT_EQ(Names(Check->ReferencedCheckColumns()), u"Rate Lowest");
  EXPECT_EQ(Names(Check->ReferencedCheckFunctions()), u"Tax");
  // The read columns know who follows them, so that a row change of Qty
  // marks Total for recomputation.
  EXPECT_EQ(Names(Qty->ReferencingColumns()), u"Total");
  EXPECT_EQ(Names(Rate->ReferencingColumns()), u"Levy");
  EXPECT_FALSE(Spare->HasReferencingColumns());

  Lines->Decompile();
  EXPECT_EQ(Names(Total->ReferencedColumns()), u"");
  EXPECT_FALSE(Qty->HasReferencingColumns());
}

TEST_F(ExpressionDependenciesTest, ReadObjectsCannotBeDropped) {
  EXPECT_EQ(Blocker(*Qty), u"column Total in the table Lines");
  EXPECT_EQ(Blocker(*Price), u"column Total in the table Lines");
  EXPECT_EQ(Blocker(*Rate), u"column Levy in the table Lines");
  // Levy, Start and Positive all call Tax. Only the first blocker is reported, and here that is
  // the earlier column.
  EXPECT_EQ(Blocker(*Tax), u"column Levy in the table Lines");
  EXPECT_EQ(Blocker(*Base), u"column Start in the table Lines");
  EXPECT_EQ(Blocker(*Floor), u"constraint Positive in the table Lines");
  EXPECT_EQ(Blocker(*Spare), u"");
}

TEST_F(ExpressionDependenciesTest, RenamesAreCarriedIntoEveryText) {
  // AlterDependencies runs while the object still has its old name, since that is the name to be
  // found in the texts. Renaming first would leave nothing to match.
  Rate->AlterDependencies(u"Tax Rate");
  Rate->SetName(u"Tax Rate");
  // Tax is renamed after the column has become Tax Rate. The rewrite must work on whole
  // identifiers: replacing plain text would also turn the column into Duty Rate.
  Tax->AlterDependencies(u"Duty");
  Tax->SetName(u"Duty");
  Qty->AlterDependencies(u"Quantity");
  Qty->SetName(u"Quantity");
  Base->AlterDependencies(u"Basis");
  Base->SetName(u"Basis");
  Floor->AlterDependencies(u"Bottom");
  Floor->SetName(u"Bottom");
  EXPECT_EQ(Total->ComputeExpr()->Expression(), u"Quantity * Price");
  // The new column name holds a blank, so the rewrite has to add quotes that the old text did not
  // need.
  EXPECT_EQ(Levy->GenerateExpr()->Expression(), u"Duty() + \"Tax Rate\"");
  EXPECT_EQ(Start->DefaultExpr()->Expression(), u"Duty() + Basis");
  auto* Check = static_cast<TVODConstraint*>(Lines->Constraints().FindByName(u"Positive", true));
  EXPECT_EQ(Check->CheckExpr()->Expression(), u"\"Tax Rate\" >= Bottom AND Duty() > 0");
  EXPECT_NO_THROW(Lines->Compile());
  // Compiling again rebuilds the lists from the rewritten texts, so they show the new names
  // without repeating old entries.
  EXPECT_EQ(Names(Total->ReferencedColumns()), u"Quantity Price");
  EXPECT_EQ(Names(Qty->ReferencingColumns()), u"Total");
}

TEST_F(ExpressionDependenciesTest, RoutineBodiesCompileAndFollowTheRoutinesTheyCall) {
  auto AddFunction = [&](const std::u16string& Name, const std::u16string& Text) {
    std::unique_ptr<TVODConfigObject> Member = Schema().Functions().GetNewObject();
    auto* Function = static_cast<TVODFunction*>(Member.get());
    Function->SetName(Name);
    Function->ResultParam().SetDataType(kTypeInteger);
    Function->Definition().SetExpression(Text);
    // Add returns the object as stored, and the tests go on with that pointer.
    return static_cast<TVODFunction*>(Schema().Functions().Add(std::move(Member)));
  };
  TVODFunction* Fee = AddFunction(u"Fee", {});
  TVODFunction* Net =
      AddFunction(u"Net", u"FUNCTION \"Net\" () RETURNS INTEGER\r\nBEGIN\r\nRETURN Fee() + 1;\r\nEND");
  // The test never compiles Net itself; the check for dependents has to find out what its body
  // calls.
  EXPECT_EQ(Blocker(*Fee), u"function Net in the schema Default");
  EXPECT_EQ(Names(&Net->ReferencedFunctions()), u"Fee");
  Fee->AlterDependencies(u"Charge");
  Fee->SetName(u"Charge");
  // Only the called name changes. The header, the line breaks and the rest of the body must stay
  // as they were written.
  EXPECT_EQ(Net->Definition().Expression(), u"FUNCTION \"Net\" () RETURNS INTEGER\r\nBEGIN\r\nRETURN Charge() + 1;\r\nEND");
  // The rewritten body compiles again when it is next asked.
  Fee->ResetDependencies();
  EXPECT_EQ(Blocker(*Fee), u"function Net in the schema Default");
}

}  // namespace
