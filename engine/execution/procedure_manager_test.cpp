// Procedure handles and CALL from SQL code: parameters in and out, a
// procedure that calls itself, and one that never stops calling itself.

#include <gtest/gtest.h>

#include "engine/catalog/routines.h"
#include "engine/execution/engine_test_support.h"
#include "engine/execution/local_procedure_manager.h"
#include "engine/execution/local_script_manager.h"

using namespace exec_test;

namespace {

// Runs stored procedures and functions written as SQL text against the Shop database and checks
// what comes back: output parameters, a returned cursor, inserted rows or an error text. Each test
// first stores its routines through AddProcedure, then calls them either through a handle from
// PrepareProcedure or from a small script through RunScript. Routines have to be stored before
// anything that names them is prepared or run.
class ProcedureTest : public EngineTest {
 protected:
  // Stores Text as a routine in the default schema within one catalog update. Function only picks
  // the list it goes into, so it has to agree with whether Text begins with FUNCTION or PROCEDURE.
  void AddProcedure(const std::u16string& Name, const std::u16string& Text, bool Function = false) {
    TVODCatalogManager& Manager = *Shop->CatalogManager();
    Manager.BeginUpdate();
    try {
      TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();
      TVODPrivilegedCatalogObjects& List = Function ? static_cast<TVODPrivilegedCatalogObjects&>(Schema.Functions())
                                         : static_cast<TVODPrivilegedCatalogObjects&>(Schema.Procedures());
      std::unique_ptr<TVODConfigObject> Member = List.GetNewObject(Session->CurrentUser());
      auto* Procedure = static_cast<TVODRoutine*>(Member.get());
      Procedure->SetName(Name);
      Procedure->SetLockSlot(Shop->Catalog()->GetNewRoutineLockSlot());
      Procedure->Definition().SetExpression(Text);
      // The list takes over the object here and Member is left empty, so the steps below work
      // through the pointer that Add returns.
      auto* Added = static_cast<TVODRoutine*>(List.Add(std::move(Member)));
      // Compiling comes first because both build steps read the definition's tokens.
      Added->Definition().Compile();
      Added->BuildParams(*Added->Definition().Tokens());
      Added->BuildResultParam(*Added->Definition().Tokens());
      Added->GrantDefaultPrivileges();
    } catch (...) {
      // A text that fails to compile takes this path too: the update is cancelled and the test
      // still sees the original error.
      Manager.CancelUpdate();
      throw;
    }
    Manager.EndUpdate();
  }
  // Returns the script's first parameter as text, so every script passed in has to declare at
  // least one, even when the test ignores its value.
  std::u16string RunScript(const std::u16string& Text) {
    std::unique_ptr<TVODScriptManager> Script(Shop->PrepareScript(Text));
    Script->Execute();
    return Script->ParamValues().Params(0)->AsString();
  }
};

TEST_F(ProcedureTest, AHandleRunsTheProcedureWithItsParameters) {
  AddProcedure(u"Restock",
               u"PROCEDURE Restock (IN n INTEGER, OUT total INTEGER) BEGIN "
               u"EXECUTE IMMEDIATE 'INSERT INTO Item (Code, Qty) VALUES (?, ?)' USING n, n * 10; "
               u"SET total = n * 2; END");
  std::unique_ptr<TVODProcedureManager> Call(Shop->PrepareProcedure(u"Restock"));
  ASSERT_EQ(Call->ParamValues().Count(), 2);
  // With n = 4 the procedure inserts Qty 4 * 10 = 40 and sets total to 4 * 2 = 8.
  Call->ParamValues().Params(0)->SetAsInteger(4);
  EXPECT_EQ(Call->Execute(), nullptr);
  EXPECT_EQ(Call->ParamValues().Params(1)->AsInteger(), 8);
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{40}));
  EXPECT_NE(ErrorOf([&] { Shop->PrepareProcedure(u"Nowhere"); }), "");
}

// A handle hands the returned cursor on; a call from SQL code does not.
TEST_F(ProcedureTest, AReturnedCursorReachesAHandleButNotSQLCode) {
  Fill(2);
  AddProcedure(u"Codes",
               u"PROCEDURE Codes () BEGIN DECLARE c CURSOR WITH RETURN FOR s; "
               u"PREPARE s FROM 'SELECT Code FROM Item'; OPEN c; END");
  std::unique_ptr<TVODProcedureManager> Call(Shop->PrepareProcedure(u"Codes"));
  TVODCursor* Result = Call->Execute();
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(Rows(*Result), (std::vector<int32_t>{1, 2}));
  // Reaching r = 7 shows that the script carries on after a CALL whose procedure leaves a cursor
  // open.
  EXPECT_EQ(RunScript(u"SCRIPT (OUT r INTEGER) BEGIN CALL Codes(); SET r = 7; END"), u"7");
}

TEST_F(ProcedureTest, ARecursiveProcedureGetsItsOwnParametersBack) {
  AddProcedure(u"Fact",
               u"PROCEDURE Fact (IN n INTEGER, OUT f INTEGER) BEGIN DECLARE g INTEGER; "
               u"IF n <= 1 THEN SET f = 1; ELSE CALL Fact(n - 1, g); SET f = n * g; END IF; END");
  // Each level multiplies its own n after the inner call returns, 5 * 4 * 3 * 2 * 1 = 120; levels
  // sharing n or g would give another product.
  EXPECT_EQ(RunScript(u"SCRIPT (OUT r INTEGER) BEGIN CALL Fact(5, r); END"), u"120");
  // The inner calls' handles are still held by the procedure's own CALL;
  // closing the database frees them once, and the procedure runs again.
  Shop->Close(true);
  Shop = OpenShop(*Session);
  EXPECT_EQ(RunScript(u"SCRIPT (OUT r INTEGER) BEGIN CALL Fact(4, r); END"), u"24");
}

TEST_F(ProcedureTest, EndlessRecursionFailsAndTheSessionWorksOn) {
  // There is no IF to end the calls, so only the nesting limit stops them.
  AddProcedure(u"Forever", u"PROCEDURE Forever (IN n INTEGER) BEGIN CALL Forever(n + 1); END");
  const std::string Error = ErrorOf([&] { RunScript(u"SCRIPT (OUT r INTEGER) BEGIN CALL Forever(1); END"); });
  EXPECT_NE(Error.find("Routine calls are nested more than 64 levels deep"), std::string::npos);
  // Storing and calling another procedure afterwards would fail if the aborted calls still counted
  // towards the limit or left the session unusable.
  AddProcedure(u"Two", u"PROCEDURE Two (OUT t INTEGER) BEGIN SET t = 2; END");
  EXPECT_EQ(RunScript(u"SCRIPT (OUT r INTEGER) BEGIN CALL Two(r); END"), u"2");
}

TEST_F(ProcedureTest, StoredFunctionsRunInExpressionsAndMayCallThemselves) {
  AddProcedure(u"Fact",
               u"FUNCTION Fact (IN n INTEGER) RETURNS INTEGER BEGIN DECLARE f INTEGER DEFAULT 1; "
               u"IF n > 1 THEN SET f = n * Fact(n - 1); END IF; RETURN f; END",
               true);
  // For n = 1 the default f = 1 is returned, so Fact(5) is 120 and the surrounding expression adds
  // 1.
  EXPECT_EQ(RunScript(u"SCRIPT (OUT r INTEGER) BEGIN SET r = Fact(5) + 1; END"), u"121");
  AddProcedure(u"Down", u"FUNCTION Down (IN n INTEGER) RETURNS INTEGER BEGIN RETURN Down(n + 1); END", true);
  const std::string Error = ErrorOf([&] { RunScript(u"SCRIPT (OUT r INTEGER) BEGIN SET r = Down(1); END"); });
  EXPECT_NE(Error.find("Routine calls are nested more than 64 levels deep"), std::string::npos) << Error;
  // Fact was stored before the failed run and still nests normally: 3 * 2 * 1 = 6.
  EXPECT_EQ(RunScript(u"SCRIPT (OUT r INTEGER) BEGIN SET r = Fact(3); END"), u"6");
}

}  // namespace
