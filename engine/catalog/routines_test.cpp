/*
 * Checks how functions and procedures are built from their SQL definition text, how external ones
 * are called through a module, and how references between routines are recorded. Define parses a
 * definition, lets the new routine take its parameters, result and module from the tokens, and
 * adds it to a list of the fixture's schema. Tests with an external routine call AddModule first,
 * because the module named after EXTERNAL NAME has to exist when the routine is defined. The call
 * tests then pass values in and read the results back from the same value list.
 */
#include "engine/catalog/routines.h"

#include <gtest/gtest.h>

#include "engine/catalog/config_collections.h"
#include "engine/catalog/module_test_util.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/values.h"
#include "engine/sql/statement_parser.h"

using catalog_test::ExpectEngineError;
using module_test::FixturePath;

namespace {

class RoutinesTest : public TableFixture {
 protected:
  // Name is what a definition refers to after EXTERNAL NAME, while Fixture only selects the file
  // behind the module, so the two may differ. The returned pointer stays owned by the
  // configuration's module list.
  TVODModule* AddModule(const std::u16string& Name, const std::u16string& Fixture) {
    TVODModules& Modules = *ConfigModules(Config);
    std::unique_ptr<TVODConfigObject> Member = Modules.GetNewObject();
    auto* Module = static_cast<TVODModule*>(Member.get());
    Module->SetName(Name);
    Module->SetPath(FixturePath(Fixture));
    return static_cast<TVODModule*>(Modules.Add(std::move(Member)));
  }

  // Parses Text as the catalog does a routine definition and builds the
  // routine's parameters, result and implementation from it.
  template <typename T>
  T* Define(TVODPrivilegedCatalogObjects& List, const std::u16string& Text, bool Function) {
    // The parser reads from a compiled expression object, so the text is wrapped in one first. The
    // routine gets its own copy of the text further down, since Source ends with this call.
    TVODCompiledExpr Source;
    Source.SetExpression(Text);
    TVODStatementParser Parser;
    Parser.Initialize(Source);
    TVODExprTokenPtr Tokens = Function ? Parser.ParseFunctionRoutine({}) : Parser.ParseProcedureRoutine({});
    std::unique_ptr<TVODConfigObject> Member = List.GetNewObject();
    // The cast is unchecked: T has to be the type that List creates, such as TVODFunction for
    // Schema().Functions().
    auto* Routine = static_cast<T*>(Member.get());
    Routine->SetName(Tokens->Name);
    Routine->Definition().SetExpression(Text);
    // The three build steps read the same tokens and run before Add, so the list receives a
    // finished routine. If a step throws, Member still owns the routine and frees it, and the list
    // is left as it was.
    Routine->BuildParams(*Tokens);
    Routine->BuildResultParam(*Tokens);
    Routine->BuildModule(*Tokens);
    return static_cast<T*>(List.Add(std::move(Member)));
  }
};

TEST_F(RoutinesTest, AFunctionTakesItsParametersResultAndModuleFromItsDefinition) {
  AddModule(u"Sums", u"routines");
  auto* Total = Define<TVODFunction>(
      Schema().Functions(),
      u"FUNCTION \"Total\" (IN \"A\" INTEGER, INOUT \"B\" INTEGER DESCRIPTION 'second', OUT \"C\" INTEGER) "
      u"RETURNS INTEGER EXTERNAL NAME \"Sums\"",
      true);
  ASSERT_EQ(Total->Params().Count(), 3);
  struct Expect {
    std::u16string Name;
    int32_t ParamType;
  };
  // The parameter type works as two bits, input 1 and output 2, so INOUT is 1 + 2 = 3. The order
  // follows the definition, not the type.
  const Expect Params[] = {{u"A", 1}, {u"B", 3}, {u"C", 2}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Total->Params().Param(i)->Name(), Params[i].Name);
    EXPECT_EQ(Total->Params().Param(i)->ParamType(), Params[i].ParamType);
    EXPECT_EQ(Total->Params().Param(i)->DataType(), 6);
  }
  EXPECT_EQ(Total->Params().Param(1)->Description(), u"second");
  // B is counted on both sides: A and B are inputs, B and C are outputs. The result, type 4, is
  // held apart from the parameters and adds to neither count.
  EXPECT_EQ(Total->NumInputParams(), 2);
  EXPECT_EQ(Total->NumOutputParams(), 2);
  EXPECT_EQ(Total->ResultParam().ParamType(), 4);
  EXPECT_EQ(Total->ResultParam().Name(), u"Result");
  EXPECT_EQ(Total->ResultParam().DataType(), 6);
  EXPECT_EQ(Total->ImplementationType(), 1);
  EXPECT_EQ(Total->ModuleName(), u"Sums");
  const std::u16string Create = Total->CreateSQL();
  // Only the text before the VERSION clause is compared, so the expected string does not depend on
  // what the routine writes from there on.
  EXPECT_EQ(Create.substr(0, Create.find(u"\r\nVERSION")),
            u"CREATE FUNCTION \"Total\" (IN \"A\" INTEGER, INOUT \"B\" INTEGER DESCRIPTION 'second', OUT \"C\" "
            u"INTEGER)\r\nRETURNS INTEGER\r\nEXTERNAL NAME \"Sums\"");
}

TEST_F(RoutinesTest, AProcedureWithASQLBodyHasNoResultAndNoModule) {
  auto* Purge = Define<TVODProcedure>(Schema().Procedures(),
                                      u"PROCEDURE \"Purge\" (IN \"Days\" INTEGER) BEGIN END", false);
  EXPECT_EQ(Purge->Params().Count(), 1);
  // Define calls BuildResultParam for procedures too. Without a RETURNS clause the result
  // parameter still exists, but with type 0 and an empty name, which is how a caller can tell that
  // there is none.
  EXPECT_EQ(Purge->ResultParam().ParamType(), 0);
  EXPECT_EQ(Purge->ResultParam().Name(), u"");
  EXPECT_EQ(Purge->ImplementationType(), 0);
  EXPECT_EQ(Purge->Params().Param(0)->TypeName(), u"routine parameter");
}

TEST_F(RoutinesTest, AnExternalRoutineNeedsAnExistingModuleOfRoutines) {
  AddModule(u"Words", u"words");
  ExpectEngineError(
      [&] {
        Define<TVODProcedure>(Schema().Procedures(), u"PROCEDURE \"P\" () EXTERNAL NAME \"Nowhere\"", false);
      },
      401, u"The module Nowhere does not exist");
  // Here the lookup by name succeeds and the check of the module's kind fails, so the code is 202
  // instead of the 401 for a name that is not found.
  ExpectEngineError(
      [&] { Define<TVODProcedure>(Schema().Procedures(), u"PROCEDURE \"P\" () EXTERNAL NAME \"Words\"", false); },
      202, u"An error occurred with the module Words (The module is not a External Routines module)");
}

TEST_F(RoutinesTest, AnExternalRoutineIsCalledThroughItsModule) {
  TVODModule* Sums = AddModule(u"Sums", u"routines");
  auto* Total = Define<TVODFunction>(
      Schema().Functions(),
      u"FUNCTION \"Total\" (IN \"A\" INTEGER, INOUT \"B\" INTEGER, OUT \"C\" INTEGER) RETURNS INTEGER "
      u"EXTERNAL NAME \"Sums\"",
      true);
  TVODParamValues Values(1);
  // Values are added in the order of the definition's parameters with the result last, so index 0
  // is A and index 3 is Result. Output values start as null, so a number found there later must
  // come from the call.
  auto AddValue = [&](const std::u16string& Name, int32_t Type, bool Null, int32_t Value) {
    TVODParamValue* P = Values.CreateNew();
    P->SetName(Name);
    P->SetParamType(Type);
    P->SetDataType(6);
    if (Null)
      P->SetNull(true);
    else
      P->SetAsInteger(Value);
  };
  AddValue(u"A", kParamInput, false, 5);
  AddValue(u"B", kParamInputOutput, false, 7);
  AddValue(u"C", kParamOutput, true, 0);
  AddValue(u"Result", kParamResult, true, 0);
  Total->CallExternalRoutine(Values);
  EXPECT_EQ(Values.Params(0)->AsInteger(), 5);
  // The module adds the inputs, 5 + 7 = 12, and the sum arrives in B, C and Result. A is input
  // only and keeps its 5.
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(Values.Params(i)->AsInteger(), 12) << i;
  const intptr_t Handle = Total->ModuleHandle();
  EXPECT_NE(Handle, 0);
  // A second call has to reuse the open instance: the handle stays the same and the module counts
  // one instance, not two.
  Total->CallExternalRoutine(Values);
  EXPECT_EQ(Total->ModuleHandle(), Handle);
  EXPECT_EQ(Sums->ModuleInstanceCount(), 1);
  // This routine held the only instance, so closing it also unloads the module.
  Total->CloseModule();
  EXPECT_EQ(Total->ModuleHandle(), 0);
  EXPECT_FALSE(Sums->ModuleLoaded());
}

TEST_F(RoutinesTest, AFailingModuleRoutineIsReportedWithTheModulesMessage) {
  AddModule(u"Sums", u"routines");
  auto* Other = Define<TVODProcedure>(Schema().Procedures(), u"PROCEDURE \"Other\" () EXTERNAL NAME \"Sums\"",
                                      false);
  TVODParamValues Values(1);
  try {
    Other->CallExternalRoutine(Values);
    // Reached only if the call returns normally. Without it the test would pass when no exception
    // is thrown, since the checks sit in the handler.
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 202);
    EXPECT_NE(E.ErrorMsg().find(u"Unknown routine"), std::u16string::npos);
  }
}

TEST_F(RoutinesTest, CalledRoutinesAreRecordedOnceSortedAndNeverTheRoutineItself) {
  auto* B = Define<TVODFunction>(Schema().Functions(), u"FUNCTION \"B\" () RETURNS INTEGER BEGIN RETURN 1; END",
                                 true);
  auto* A = Define<TVODFunction>(Schema().Functions(), u"FUNCTION \"A\" () RETURNS INTEGER BEGIN RETURN 1; END",
                                 true);
  auto* P = Define<TVODProcedure>(Schema().Procedures(), u"PROCEDURE \"P\" () BEGIN END", false);
  auto* Caller = Define<TVODFunction>(Schema().Functions(),
                                      u"FUNCTION \"Caller\" () RETURNS INTEGER BEGIN RETURN 1; END", true);
  // Four names leave two entries: b matches B without regard to case and is a duplicate, and
  // Caller is the routine itself. A comes after B although its name sorts first, because the order
  // is by ID.
  for (const char16_t* Name : {u"B", u"A", u"b", u"Caller"}) Caller->FunctionReferenced(Name);
  Caller->ProcedureReferenced(u"P");
  Caller->ReferencesCompiled();
  ASSERT_EQ(Caller->ReferencedFunctions().Count(), 2);
  EXPECT_EQ(Caller->ReferencedFunctions().Objects(0), B);  // B was made first: the lower ID
  EXPECT_EQ(Caller->ReferencedFunctions().Objects(1), A);
  EXPECT_EQ(Caller->ReferencedProcedures().Count(), 1);
  EXPECT_EQ(Caller->ReferencedProcedures().Objects(0), P);
  ExpectEngineError([&] { Caller->FunctionReferenced(u"Missing"); }, 401,
                    u"The function Missing does not exist in the schema Default");
  Caller->ReferencesDecompiled();
  EXPECT_EQ(Caller->ReferencedFunctions().Count(), 0);
}

}  // namespace
