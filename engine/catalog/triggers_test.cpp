// Triggers compiled through the catalog: the body as a trigger routine
// whose first two variables are the rows, the WHEN condition over those
// rows, and the lists of what both read, which guard drops and carry
// renames.

#include <gtest/gtest.h>

#include "engine/catalog/routines.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "platform/rtl/text.h"

using catalog_test::ExpectEngineError;

namespace {

// Gives each test a fresh table Items with four columns, and the parser and validater that
// compiling needs.
class TriggersTest : public TableFixture {
 protected:
  TriggersTest() {
    // Members are constructed before this body runs, so both addresses are valid although the
    // members are declared further down.
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    auto Table = NewTable(u"Items");
    // The order of these calls matters: reference lists are sorted by ID, and the tests expect
    // Code before Qty before Note.
    Code = AddColumn(*Table, u"Code", kTypeInteger);
    Qty = AddColumn(*Table, u"Qty", kTypeInteger);
    Note = AddColumn(*Table, u"Note", kTypeChar, 20);
    Spare = AddColumn(*Table, u"Spare", kTypeInteger);
    Items = AddToSchema(std::move(Table));
  }

  // Adds the trigger without compiling it, so that a test can compile it where it expects an
  // error. Time and Type are the numbers of SetActionTime and SetActionType.
  TVODTrigger* AddTrigger(const std::u16string& Name, int32_t Time, int32_t Type, const std::u16string& Body,
                          const std::u16string& Condition = {}) {
    std::unique_ptr<TVODConfigObject> Member = Items->Triggers().GetNewObject();
    auto* Trigger = static_cast<TVODTrigger*>(Member.get());
    Trigger->SetName(Name);
    Trigger->SetActionTime(Time);
    Trigger->SetActionType(Type);
    // The stored text must open with the TRIGGER line; callers pass only the block that follows.
    Trigger->Definition().SetExpression(u"TRIGGER \"" + Name + u"\"\r\n" + Body);
    Trigger->ConditionExpr().SetExpression(Condition);
    // The list takes ownership, and the pointer returned stays usable while the trigger is in it.
    return static_cast<TVODTrigger*>(Items->Triggers().Add(std::move(Member)));
  }

  // A minimal function for a trigger body to call. Its integer result is stated twice, in
  // ResultParam and in the text, and the two should agree.
  TVODFunction* AddFunction(const std::u16string& Name) {
    std::unique_ptr<TVODConfigObject> Member = Schema().Functions().GetNewObject();
    auto* Function = static_cast<TVODFunction*>(Member.get());
    Function->SetName(Name);
    Function->ResultParam().SetDataType(kTypeInteger);
    Function->Definition().SetExpression(u"FUNCTION \"" + Name + u"\" () RETURNS INTEGER\r\nBEGIN\r\nRETURN 1;\r\nEND");
    return static_cast<TVODFunction*>(Schema().Functions().Add(std::move(Member)));
  }

  // Joins the names in list order, so one comparison checks both the content and the sorting.
  static std::u16string Names(TVODSelectedConfigObjects& List) {
    std::u16string Result;
    for (int32_t i = 0; i < List.Count(); ++i) Result += (i ? u" " : u"") + List.Objects(i)->Name();
    return Result;
  }

  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
  TVODBaseTable* Items = nullptr;
  TVODColumn* Code = nullptr;
  TVODColumn* Qty = nullptr;
  TVODColumn* Note = nullptr;
  TVODColumn* Spare = nullptr;
};

TEST_F(TriggersTest, BodyAndConditionBindRowColumnsAndListWhatTheyRead) {
  TVODTrigger* Trigger = AddTrigger(u"Stamp", 1, 2,
                                    u"BEGIN\r\n  IF OldRow.Code <> 0 THEN\r\n    SET NewRow.Note = 'changed';\r\n"
                                    u"  END IF;\r\nEND",
                                    u"NewRow.Qty > OldRow.Qty");
  Trigger->Compile();
  TVODExprToken* Root = Trigger->Definition().Tokens();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->TokenType, ttTRIGGER);
  EXPECT_EQ(Trigger->Definition().RowDeclaration(0)->Name, u"OldRow");
  EXPECT_EQ(Trigger->Definition().RowDeclaration(1)->Name, u"NewRow");
  // Code comes from the IF in the body and Qty from the condition, so one list collects from both
  // texts.
  EXPECT_EQ(Names(Trigger->ReferencedOldRowColumns()), u"Code Qty");
  // Note is only assigned, yet it is listed: a column that is written counts as a reference too.
  // Qty comes from the condition, which is compiled later, but sorts first by ID.
  EXPECT_EQ(Names(Trigger->ReferencedNewRowColumns()), u"Qty Note");

  // The condition's references point at the body's row declarations.
  TVODExprToken* Left = Trigger->ConditionExpr().Tokens()->LeftToken();
  // The left side of the comparison is NewRow.Qty.
  ASSERT_NE(Left, nullptr);
  EXPECT_EQ(Left->TokenType, ttROWCOLUMNREF);
  // Compares addresses, not names: the condition must share the body's own declaration. Index 0 is
  // OldRow and 1 is NewRow.
  EXPECT_EQ(Left->SourceToken, Trigger->Definition().RowDeclaration(1));
  EXPECT_EQ(Left->Position, Qty->Position());

  Trigger->Decompile();
  EXPECT_EQ(Trigger->ReferencedOldRowColumns().Count(), 0);
  EXPECT_EQ(Trigger->ReferencedNewRowColumns().Count(), 0);
}

TEST_F(TriggersTest, EachKindBindsOnlyTheRowsItHas) {
  struct Case {
    int32_t Time;
    int32_t Type;
    const char16_t* Body;
    bool Compiles;
  };
  // An insert may not name OldRow, nor a delete NewRow, while kinds 2, 4 and 5 may name both. Row
  // names match in any letter case, as newrow and OLDROW show, but the table's own name does not
  // stand for a row.
  const Case Cases[] = {
      {1, 1, u"BEGIN\r\nSET NewRow.Qty = 1;\r\nEND", true},
      {1, 1, u"BEGIN\r\nSET NewRow.Qty = OldRow.Qty;\r\nEND", false},
      {1, 3, u"BEGIN\r\nDECLARE x INTEGER;\r\nSET x = OldRow.Qty;\r\nEND", true},
      {1, 3, u"BEGIN\r\nSET NewRow.Qty = 1;\r\nEND", false},
      {1, 2, u"BEGIN\r\nSET newrow.Qty = OLDROW.Qty;\r\nEND", true},
      {1, 4, u"BEGIN\r\nSET NewRow.Qty = OldRow.Qty;\r\nEND", true},
      {1, 5, u"BEGIN\r\nSET NewRow.Qty = OldRow.Qty;\r\nEND", true},
      {1, 2, u"BEGIN\r\nSET Items.Qty = 1;\r\nEND", false},
      // After the change the new row is only read.
      {2, 1, u"BEGIN\r\nSET NewRow.Qty = 1;\r\nEND", false},
      {2, 2, u"BEGIN\r\nDECLARE x INTEGER;\r\nSET x = NewRow.Qty + OldRow.Qty;\r\nEND", true},
  };
  int N = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(N);
    // Names run from TA to TJ, one for each case, so an error message can be matched to its
    // trigger. The trace above has already taken N before it is raised here.
    TVODTrigger* Trigger =
        AddTrigger(u"T" + std::u16string(1, static_cast<char16_t>(u'A' + N++)), C.Time, C.Type, C.Body);
    if (C.Compiles) {
      EXPECT_NO_THROW(Trigger->Compile());
    } else {
      // Caught by hand because the code and the message are both checked. ADD_FAILURE does not
      // stop the test, so the remaining cases still run.
      try {
        Trigger->Compile();
        ADD_FAILURE() << "compiled";
      } catch (const EVODException& E) {
        EXPECT_EQ(E.ErrorCode(), vod_error::SqlText);
        EXPECT_NE(E.ErrorMsg().find(Trigger->Name() + u" trigger"), std::u16string::npos);
      }
    }
  }
}

TEST_F(TriggersTest, ConditionMustBeBoolean) {
  // The block is empty and Note is a character column, so only the condition can fail, and the
  // message has to name it rather than the body.
  TVODTrigger* Trigger = AddTrigger(u"Odd", 2, 1, u"BEGIN\r\nEND", u"NewRow.Note");
  try {
    Trigger->Compile();
    ADD_FAILURE() << "compiled";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::SqlText);
    EXPECT_NE(E.ErrorMsg().find(u"Odd check constraint expression"), std::u16string::npos);
  }
}

TEST_F(TriggersTest, ErrorTriggersMayRetry) {
  TVODTrigger* Retrying = AddTrigger(u"Again", 3, 1, u"BEGIN\r\nRETRY;\r\nEND");
  EXPECT_NO_THROW(Retrying->Compile());
  // The same body as above with timing 2 instead of 3, so the timing alone makes RETRY an error.
  TVODTrigger* NotAnError = AddTrigger(u"Plain", 2, 1, u"BEGIN\r\nRETRY;\r\nEND");
  EXPECT_THROW(NotAnError->Compile(), EVODException);
}

TEST_F(TriggersTest, ReadColumnsAndCalledRoutinesCannotBeDroppedAndRenamesReachTheTexts) {
  TVODFunction* Bonus = AddFunction(u"Bonus");
  // Puts one reference in each place: Code in the condition, Note as a target in the body and
  // Bonus as a call.
  TVODTrigger* Trigger = AddTrigger(u"Stamp", 1, 2, u"BEGIN\r\nSET NewRow.Note = 'x';\r\nSET NewRow.Qty = Bonus();\r\nEND",
                                    u"OldRow.Code > 0");
  Trigger->Compile();
  EXPECT_EQ(Names(Trigger->ReferencedFunctions()), u"Bonus");
  // The casts give the braced list a single element type; it cannot be deduced from a mix of
  // column and function pointers.
  for (TVODConfigObject* Read : {static_cast<TVODConfigObject*>(Code), static_cast<TVODConfigObject*>(Note),
                                 static_cast<TVODConfigObject*>(Bonus)}) {
    SCOPED_TRACE(ToUtf8(Read->Name()));
    try {
      Read->CheckDependencies(u"dropped");
      ADD_FAILURE() << "no dependency error";
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::StillReferenced);
      EXPECT_NE(E.ErrorMsg().find(u"still referenced by the trigger Stamp"), std::u16string::npos);
    }
  }
  // Spare belongs to the same table but neither text reads it, so the guard works by column and
  // not by table.
  EXPECT_NO_THROW(Spare->CheckDependencies(u"dropped"));

  // Renames reach the condition and the body, and nothing else.
  Code->AlterDependencies(u"Item Code");
  // The name is set after AlterDependencies, which has to find the references while the texts and
  // the object still agree on the old name.
  Code->SetName(u"Item Code");
  Note->AlterDependencies(u"Remark");
  Note->SetName(u"Remark");
  Bonus->AlterDependencies(u"Extra");
  Bonus->SetName(u"Extra");
  EXPECT_EQ(Trigger->ConditionExpr().Expression(), u"OldRow.\"Item Code\" > 0");
  // Remark and Extra need no quotes, unlike Item Code. The TRIGGER line and the literal 'x' stay
  // as they were.
  EXPECT_EQ(Trigger->Definition().Expression(),
            u"TRIGGER \"Stamp\"\r\nBEGIN\r\nSET NewRow.Remark = 'x';\r\nSET NewRow.Qty = Extra();\r\nEND");
  // Shows that the rewritten texts resolve against the new names. Remark still sorts after Qty,
  // because a rename leaves the order by ID alone.
  EXPECT_NO_THROW(Trigger->Compile());
  EXPECT_EQ(Names(Trigger->ReferencedOldRowColumns()), u"Item Code");
  EXPECT_EQ(Names(Trigger->ReferencedNewRowColumns()), u"Qty Remark");
}

TEST_F(TriggersTest, UpdateOfColumnsGuardTheirColumnsToo) {
  // The body is empty and is never compiled, so the reference can come only from the column list
  // filled below.
  TVODTrigger* Trigger = AddTrigger(u"Watch", 2, 2, u"BEGIN\r\nEND");
  std::unique_ptr<TVODConfigObject> Member = Trigger->TriggerColumns().GetNewObject();
  static_cast<TVODTriggerColumn*>(Member.get())->SetColumn(Spare);
  Trigger->TriggerColumns().Add(std::move(Member));
  ExpectEngineError([&] { Spare->CheckDependencies(u"dropped"); }, vod_error::StillReferenced,
                    u"The column Spare in the table Items cannot be dropped because it is still referenced by the "
                    u"trigger Watch in the table Items");
}

TEST_F(TriggersTest, SavedCatalogReloadsAndCompilesItsTriggers) {
  AddTrigger(u"Before", 1, 1, u"BEGIN\r\nSET NewRow.Note = 'new';\r\nEND", u"NewRow.Qty > 0");
  AddTrigger(u"After", 2, 3, u"BEGIN\r\nDECLARE x INTEGER;\r\nSET x = OldRow.Qty;\r\nEND");
  TVODMemoryStream Stream(1);
  Catalog.Save(Stream, false);
  TVODCatalog Copy(&Config);
  // Saving leaves the position behind the data just written; without the rewind the load would
  // start there.
  Stream.SetPosition(0);
  Copy.Load(Stream);
  TVODBaseTable* Loaded = Copy.FindTable(*Copy.DefaultSchema(), u"Items", nullptr, true, false);
  ASSERT_EQ(Loaded->Triggers().Count(), 2);
  // Compiling the table compiles its triggers too, which is why the lists below are filled with no
  // call on the triggers themselves.
  Loaded->Compile();
  TVODTrigger* Before = Loaded->Triggers().Trigger(0);
  EXPECT_EQ(Names(Before->ReferencedNewRowColumns()), u"Qty Note");
  EXPECT_EQ(Names(Loaded->Triggers().Trigger(1)->ReferencedOldRowColumns()), u"Qty");
  // The generated text takes timing, kind and table from the trigger's loaded fields, so this also
  // checks that they survived the round trip.
  EXPECT_EQ(Before->GetCreateSQL(false, false, false),
            u"CREATE TRIGGER \"Before\" BEFORE INSERT ON \"Items\"\r\nWHEN NewRow.Qty > 0\r\nBEGIN\r\n"
            u"SET NewRow.Note = 'new';\r\nEND");
}

}  // namespace
