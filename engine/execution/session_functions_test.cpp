/*
 * Checks what session functions, variables, trigger rows, row values and parameters answer when
 * the local evaluator runs them. Some tests compile a script, run it through Runner and read
 * parameter 0, where the script has gathered its answers as text. The others build tokens by hand,
 * set the types themselves and read the value that each token holds. Such a value is made during
 * evaluation, so a token is evaluated before its Value() is used.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/execution/execution_test_support.h"
#include "engine/catalog/columns.h"
#include "engine/foundation/data_types.h"
#include "engine/rows/row_values.h"

using namespace exec_test;

namespace {

// A row held only in a memory buffer. Blob access and computed columns do nothing here, so a test
// can rely on plain columns alone.
class MemoryRowValues : public TVODRowValues {
 public:
  explicit MemoryRowValues(TVODColumns& Columns) : TVODRowValues(1, Columns, false) { CreateValues(); }
  void ReadBlobStream(int32_t, TVODMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) override {}
  void EvaluateComputedColumns(TVODExprToken*, TVODValue*) override {}
};

// The cast lets numbers and other non-text answers be joined to r with +.
std::u16string Text(const std::u16string& Expr) { return u"CAST(" + Expr + u" AS VARCHAR(40))"; }

// Each use adds exactly one letter to r, so the letters stand in the order of the conditions in
// the script.
std::u16string Flag(const std::u16string& Condition) {
  return u"IF " + Condition + u" THEN SET r = r + 'T'; ELSE SET r = r + 'F'; END IF;";
}

}  // namespace

TEST(SessionFunctions, AnswerFromTheSessionAndTheCurrentDatabase) {
  Runner R;
  TVODExprToken* Routine = R.Compile(Script(
      u"SET r = CURRENT_USER + '|' + CURRENT_DATABASE + '|' + CURRENT_COMPUTER + '|' + " + Text(u"CURRENT_VERSION") +
      u" + '|'; " + Flag(u"INTRANSACTION") + u"START TRANSACTION ON TABLES 'Sales' TIMEOUT 5; " +
      Flag(u"INTRANSACTION") + Flag(u"INTRANSACTION('sales')") + Flag(u"INTRANSACTION('Stock')") +
      u"SET r = r + '|' + " + Text(u"LASTIDENTITY('Sales', 'ID')") + u" + ',' + " +
      Text(u"LASTIDENTITY('Sales', 'Qty')") + u"; COMMIT NO FLUSH; " + Flag(u"INTRANSACTION") +
      Flag(u"LOADINGUPDATES()") + u"SET r = r + '|' + OPERATION();"));
  R.Base.LoadingUpdates = true;
  R.Base.OperationType = toUpdateRow;
  R.Run(Routine);
  // FTTF reads: no transaction yet, one after START, one on 'sales' despite the case, none on
  // 'Stock'. Then come identity 41 for ID and 0 for Qty, F after the COMMIT, T for LoadingUpdates,
  // and the operation's name.
  EXPECT_EQ("Clerk|Store|TILL01|2.24|FTTF|41,0FT|Update", Utf8Text(R.Param(0)->AsString()));
  EXPECT_EQ(5, R.Store.LastTimeout);
  EXPECT_EQ("commit-noflush;", Utf8Text(R.Store.Log));
}

TEST(SessionFunctions, UseSwitchesTheDatabaseUntilTheRoutineEnds) {
  Runner R;
  TVODExprToken* Routine =
      R.Compile(Script(u"SET r = CURRENT_DATABASE; USE Archive; SET r = r + ',' + CURRENT_DATABASE; COMMIT;"));
  TVODExecutionDatabase* After = nullptr;
  R.Run(Routine, [&](TVODEvaluatorContext& C) { After = C.CurrentDatabaseManager; });
  // Initialize already ran USE, so the names that follow resolve there.
  EXPECT_EQ("Archive,Archive", Utf8Text(R.Param(0)->AsString()));
  // By the time the callback sees the context, the end of the routine has put the first database
  // back.
  EXPECT_EQ(&R.Store, After);
  FakeDatabase& Archive = *R.Session.Databases.at(u"Archive");
  // What USE opened has been closed again, so a routine leaves no database open behind it.
  EXPECT_EQ(R.Session.Opened, Archive.Closed);
  // COMMIT acts on the database that is current at that moment, so it is logged in Archive and not
  // in Store.
  EXPECT_EQ("commit;", Utf8Text(Archive.Log));
  EXPECT_EQ("", Utf8Text(R.Store.Log));
}

TEST(SessionFunctions, ContextFunctionsOutsideAnyHandler) {
  TVODLocalExprEvaluator Evaluator(1, true);
  TVODEvaluatorContext Base;
  Base.OperationType = toLoadRow;
  TVODContextScope Scope(Evaluator, Base);

  TVODExprToken Code(ttFUNCREF, toERRORCODE);
  Code.SetDataType(kTypeInteger);
  Evaluator.Evaluate(&Code);
  // Without a handler the code is 0 and not NULL, so a script can compare it directly.
  EXPECT_EQ(0, Code.Value()->AsInteger());
  EXPECT_FALSE(Code.Value()->Null());

  // During a load OPERATION() keeps what it answered before.
  TVODExprToken Operation(ttFUNCREF, toOPERATION);
  Operation.SetDataType(kTypeChar);
  Operation.SetLength(10);
  // The token needs an earlier answer to keep, and the base context starts as a load. The first
  // evaluation therefore runs as a delete, and the second, under toLoadRow, must leave "Delete" in
  // place.
  Evaluator.Context()->OperationType = toDeleteRow;
  Evaluator.Evaluate(&Operation);
  Evaluator.Context()->OperationType = toLoadRow;
  Evaluator.Evaluate(&Operation);
  EXPECT_EQ("Delete", Utf8Text(Operation.Value()->AsString()));
}

TEST(RuntimeValues, TriggerRowsAndRowValues) {
  TVODLocalExprEvaluator Evaluator(1, true);
  TVODEvaluatorContext Base;
  Base.OperationType = toInsertRow;
  TVODContextScope Scope(Evaluator, Base);

  // OLDROW.Qty read while an INSERT runs the trigger: no old row exists.
  TVODExprToken OldRow(ttROWVARIABLE, toNONE);
  OldRow.Name = u"OldRow";
  TVODExprToken Column(ttROWCOLUMNREF, toNONE);
  Column.Name = u"Qty";
  Column.SourceToken = &OldRow;
  Column.Position = 2;
  Column.SetDataType(kTypeInteger);
  try {
    Evaluator.Evaluate(&Column);
    // The read belongs inside the try as well, because a reference value looks for its row only
    // when it is read or written.
    Column.Value()->AsInteger();
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(1011, E.ErrorCode());
    EXPECT_EQ("An error occurred with the row OldRow (The row value cannot be referenced in an INSERT operation)",
              Utf8Text(E.ErrorMsg()));
  }

  // With the row bound, the column reads it by position.
  TVODColumns Columns(nullptr, nullptr);
  for (const char16_t* Name : {u"__RowID", u"Code", u"Qty"}) {
    std::unique_ptr<TVODConfigObject> Member = Columns.GetNewObject();
    auto* C = static_cast<TVODColumn*>(Member.get());
    // Count is taken before the Add, so the IDs are 1 to 3 while positions run from 0. Qty, the
    // third column, is thus at position 2, as in Column.Position.
    C->SetID(Columns.Count() + 1);
    C->SetName(Name);
    C->SetDataType(Name == std::u16string(u"Code") ? kTypeChar : kTypeInteger);
    if (Name == std::u16string(u"Code")) C->SetLength(8);
    Columns.Add(std::move(Member));
  }
  Columns.UpdateColumnLists();
  TVODMemoryStream Buffer(0);
  // The buffer gets its size from the finished column lists before the row is attached to it and
  // cleared.
  Buffer.SetSize(Columns.RowsetRowSize());
  MemoryRowValues Old(Columns);
  Old.SetBufferStream(&Buffer);
  Old.Clear();
  Old.Items(2)->SetAsInteger(12);
  // Evaluating Column above also gave OldRow its value, which is why it can be used here. Column
  // is not evaluated again: its next read finds the row just set, and a write through it reaches
  // the row's item.
  static_cast<TVODRowVariableValue*>(OldRow.Value())->RowValues = &Old;
  EXPECT_EQ(12, Column.Value()->AsInteger());
  Column.Value()->SetAsInteger(13);
  EXPECT_EQ(13, Old.Items(2)->AsInteger());

  // A row value against a plain scalar is below it.
  TVODExprToken Row(ttROWVALUE, toNONE);
  auto One = std::make_unique<TVODExprToken>(ttCONST, toNONE);
  One->SetDataType(kTypeInteger);
  One->TokenConstant = u"1";
  Row.AddArgument(std::move(One));
  Evaluator.Evaluate(&Row);
  TVODContainedValue Scalar(1);
  Scalar.SetDataType(kTypeInteger);
  Scalar.SetAsInteger(1);
  // Both sides hold 1, so the -1 comes from the scalar not being a row value and not from
  // comparing elements.
  EXPECT_EQ(-1, Row.Value()->Compare(Scalar, 0, false, 0));
}

TEST(RuntimeValues, VariableConversionErrorNamesTheVariable) {
  TVODExprToken Token(ttVARIABLE, toNONE);
  Token.Name = u"Qty";
  Token.SetDataType(kTypeInteger);
  // The variable gets its type and the name for its errors from the token alone and keeps a
  // pointer to it, so Token is declared first and outlives it.
  TVODVariableValue Variable(1, &Token);
  try {
    Variable.SetAsString(u"abc");
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(1011, E.ErrorCode());
    EXPECT_EQ("An error occurred with the variable Qty (A conversion error occurred with the value abc)",
              Utf8Text(E.ErrorMsg()));
  }
}

TEST(RuntimeValues, ARecursiveRunKeepsTheCallersVariables) {
  Runner R;
  TVODExprToken* Routine = R.Compile(
      Script(u"DECLARE d INTEGER DEFAULT 0; SET d = d + 5; SET PROGRESS TO d; SET d = d + 1; "
             u"SET r = COALESCE(r, '') + " + Text(u"d") + u";"));
  int Depth = 0;
  R.Base.OnProgress = [&](int32_t, bool&) {
    // The inner run reports progress too; this check ends the recursion after one level.
    if (++Depth > 1) return;
    R.Evaluator.ExecuteRoutine(Routine);
  };
  R.Run(Routine);
  // The inner run starts its own d at 0, reaches 6 and sets r to '6'. The outer d is still 5,
  // becomes 6 and adds the second '6'. Had the inner run left its d behind, the result would be
  // "67".
  EXPECT_EQ("66", Utf8Text(R.Param(0)->AsString()));
  EXPECT_EQ(0, R.Evaluator.ValueStackCount());
}

TEST(RuntimeValues, ParametersCopyInAndOut) {
  TVODLocalExprEvaluator Evaluator(1, true);
  // Call arguments: the constant 5, then two variables of the caller.
  TVODExprToken Args(ttCLAUSE, toNONE);
  auto Five = std::make_unique<TVODExprToken>(ttCONST, toNONE);
  Five->SetDataType(kTypeInteger);
  Five->TokenConstant = u"5";
  Args.AddArgument(std::move(Five));
  for (const char16_t* Name : {u"total", u"note"}) {
    auto V = std::make_unique<TVODExprToken>(ttVARIABLE, toNONE);
    V->Name = Name;
    V->SetDataType(kTypeChar);
    V->SetLength(4);
    Args.AddArgument(std::move(V));
  }
  Evaluator.EvaluateArguments(&Args);
  Args.Argument(2)->Value()->SetAsString(u"in");

  TVODParamValues Params(1);
  // There are four parameters for three arguments, so the last one shows what a missing argument
  // gives.
  const int32_t Types[] = {kParamInput, kParamOutput, kParamInputOutput, kParamInput};
  for (int32_t Type : Types) {
    TVODParamValue* P = Params.CreateNew();
    P->SetParamType(Type);
    P->SetDataType(Type == kParamInput ? kTypeNone : kTypeChar);
    if (Type != kParamInput) P->SetLength(10);
  }
  Evaluator.CopyParamsIn(&Args, Params);
  EXPECT_EQ(kTypeInteger, Params.Params(0)->DataType());  // untyped: takes the argument's type
  EXPECT_EQ(5, Params.Params(0)->AsInteger());
  EXPECT_TRUE(Params.Params(1)->Null());                  // OUT is not copied in
  EXPECT_EQ("in", Utf8Text(Params.Params(2)->AsString()));
  EXPECT_TRUE(Params.Params(3)->Null());                  // no argument: NULL

  Params.Params(1)->SetAsString(u"12");
  Params.Params(2)->SetAsString(u"outs");
  Evaluator.CopyParamsOut(&Args, Params);
  EXPECT_EQ("12", Utf8Text(Args.Argument(1)->Value()->AsString()));
  EXPECT_EQ("outs", Utf8Text(Args.Argument(2)->Value()->AsString()));
  // The caller's variable keeps its declared length and says so.
  Params.Params(2)->SetAsString(u"toolong");
  try {
    Evaluator.CopyParamsOut(&Args, Params);
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ("An error occurred with the variable note (The value toolong would result in truncation)",
              Utf8Text(E.ErrorMsg()));
  }
}
