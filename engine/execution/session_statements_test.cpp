// Statements run through statement handles on a real engine: privileges on
// the database's own objects, tables made from a query, and the session's
// settings.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/catalog/catalog.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"
#include "engine/catalog/views.h"
#include "engine/execution/engine_test_support.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/log_manager.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/values.h"

using namespace managers_test;

namespace {

class SessionStatementTest : public exec_test::EngineTest {
 protected:
  std::string Exec(const std::u16string& Text) {
    return ErrorOf([&] { Run(Text); });
  }

  // "Privilege>Grantee" of the object's grants to users named with one
  // capital letter, in the order they were made.
  static std::vector<std::u16string> Grants(TVODPrivilegedConfigObject& Object) {
    std::vector<std::u16string> Result;
    for (int32_t i = 0; i < Object.Privileges().Count(); ++i) {
      TVODPrivilege* P = Object.Privileges().Privilege(i);
      const std::u16string& To = P->GrantedToName();
      if (To.size() == 1) Result.push_back(P->Name() + u">" + To);
    }
    return Result;
  }
  TVODPrivilegedConfigObject& Object(TVODPrivilegedCatalogObjects& List, const std::u16string& Name) {
    return *static_cast<TVODPrivilegedConfigObject*>(List.FindByName(Name, true));
  }

  // Function codes of the error events in the session's log, oldest first.
  std::vector<int32_t> ErrorCodes() {
    std::vector<int32_t> Result;
    TVODLogManager& Log = *Session->LogManager();
    Log.BeginRead();
    TVODLogEvent Event(1);
    for (bool More = Log.First(Event); More; More = Log.Next(Event))
      if (Event.Category == lcError) Result.push_back(Event.FunctionCode);
    Log.EndRead();
    return Result;
  }
};

TEST_F(SessionStatementTest, PrivilegesOnCatalogObjectsAreTheDatabases) {
  for (const char16_t* Name : {u"A", u"B"}) EXPECT_EQ(Exec(std::u16string(u"CREATE USER ") + Name + u" PASSWORD 'p'"), "");
  EXPECT_EQ(Exec(u"CREATE VIEW Cheap AS SELECT Code FROM Item WHERE Qty < 5"), "");
  TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();

  // Privilege by privilege, each for every grantee.
  EXPECT_EQ(Exec(u"GRANT SELECT, UPDATE ON TABLE Item TO A, B"), "");
  EXPECT_EQ(Grants(Object(Schema.Tables(), u"Item")),
            (std::vector<std::u16string>{u"Select>A", u"Select>B", u"Update>A", u"Update>B"}));
  EXPECT_EQ(Exec(u"REVOKE UPDATE ON TABLE Item FROM B"), "");
  EXPECT_EQ(Grants(Object(Schema.Tables(), u"Item")),
            (std::vector<std::u16string>{u"Select>A", u"Select>B", u"Update>A"}));

  // ALL stands for every privilege of a view, and takes them all back.
  EXPECT_EQ(Exec(u"GRANT ALL PRIVILEGES ON VIEW Cheap TO A"), "");
  EXPECT_EQ(Grants(Object(Schema.Views(), u"Cheap")).size(), 7u);
  EXPECT_EQ(Exec(u"REVOKE ALL PRIVILEGES ON VIEW Cheap FROM A"), "");
  EXPECT_TRUE(Grants(Object(Schema.Views(), u"Cheap")).empty());

  // Routines take EXECUTE.
  EXPECT_EQ(Exec(u"CREATE FUNCTION Twice (n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END"), "");
  EXPECT_EQ(Exec(u"GRANT EXECUTE ON FUNCTION Twice TO B"), "");
  EXPECT_EQ(Grants(Object(Schema.Functions(), u"Twice")), (std::vector<std::u16string>{u"Execute>B"}));

  // A missing object or grantee fails and is logged as a grant or revoke.
  EXPECT_NE(Exec(u"GRANT SELECT ON TABLE Missing TO A"), "");
  EXPECT_NE(Exec(u"REVOKE SELECT ON VIEW Cheap FROM Nobody"), "");
  EXPECT_NE(Exec(u"GRANT EXECUTE ON PROCEDURE Missing TO A"), "");
  std::vector<int32_t> Codes = ErrorCodes();
  EXPECT_EQ(std::count(Codes.begin(), Codes.end(), 80), 2);
  EXPECT_EQ(std::count(Codes.begin(), Codes.end(), 81), 1);
}

// Row operations check the current user's rights on the table at every
// row: a GRANT or REVOKE, or another user made current, counts from the
// very next statement, whatever the table's kept answer was.
TEST_F(SessionStatementTest, RowRightsFollowGrantsAndTheCurrentUser) {
  EXPECT_EQ(Exec(u"CREATE USER A PASSWORD 'p'"), "");
  EXPECT_EQ(Exec(u"GRANT SELECT ON TABLE Item TO A"), "");
  // Everyone holds the row rights through Public until it loses them.
  EXPECT_EQ(Exec(u"REVOKE INSERT, UPDATE, DELETE ON TABLE Item FROM Public"), "");
  Fill(2);
  auto* A = static_cast<TVODUser*>(Session->Config()->Users().FindByName(u"A", true));
  ASSERT_NE(A, nullptr);
  TVODUser* Admin = Session->CurrentUser();
  const std::string Refused = "ZodadudAV Error #503";
  struct TStep {
    const char16_t* Grant;  // run as the administrator first, or null
    const char16_t* Statement;
    bool Allowed;
  };
  const std::vector<TStep> Steps = {
      {nullptr, u"INSERT INTO Item (Code, Qty) VALUES (3, 30)", false},
      {u"GRANT INSERT ON TABLE Item TO A", u"INSERT INTO Item (Code, Qty) VALUES (3, 30)", true},
      {nullptr, u"UPDATE Item SET Qty = 31 WHERE Code = 3", false},
      {u"GRANT UPDATE, DELETE ON TABLE Item TO A", u"UPDATE Item SET Qty = 31 WHERE Code = 3", true},
      {nullptr, u"DELETE FROM Item WHERE Code = 3", true},
      {u"REVOKE INSERT ON TABLE Item FROM A", u"INSERT INTO Item (Code, Qty) VALUES (4, 40)", false},
      {u"REVOKE UPDATE ON TABLE Item FROM A", u"UPDATE Item SET Qty = 11 WHERE Code = 1", false},
  };
  for (const TStep& Step : Steps) {
    if (Step.Grant != nullptr) EXPECT_EQ(Exec(Step.Grant), "");
    // The administrator's answer is kept on the table just before A asks.
    EXPECT_EQ(Exec(u"UPDATE Item SET Qty = Qty WHERE Code = 2"), "");
    Session->SetCurrentUser(A);
    const std::string Error = Exec(Step.Statement);
    Session->SetCurrentUser(Admin);
    if (Step.Allowed)
      EXPECT_EQ(Error, "") << &Step - Steps.data();
    else
      EXPECT_EQ(Error.substr(0, Refused.size()), Refused) << &Step - Steps.data();
  }
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 20}));
}

TEST_F(SessionStatementTest, TablesMadeFromAQueryTakeItsColumnsAndWithDataItsRows) {
  Fill(4);
  TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();
  auto Sorted = [&](const char16_t* Column, const char16_t* Table) {
    std::vector<int32_t> Values = this->Column(Column, Table);
    std::sort(Values.begin(), Values.end());
    return Values;
  };

  EXPECT_EQ(Exec(u"CREATE TABLE Big AS SELECT Code, Qty * 2 AS Twice FROM Item WHERE Qty > 15 WITH DATA"), "");
  EXPECT_EQ(Sorted(u"Code", u"Big"), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(Sorted(u"Twice", u"Big"), (std::vector<int32_t>{40, 60, 80}));
  // A table of its own: later changes to the source do not reach it.
  Run(u"DELETE FROM Item WHERE Code = 2");
  EXPECT_EQ(Sorted(u"Code", u"Big"), (std::vector<int32_t>{2, 3, 4}));

  EXPECT_EQ(Exec(u"CREATE TABLE Shape AS SELECT Code, Qty FROM Item WITH NO DATA"), "");
  EXPECT_NE(Schema.Tables().FindByName(u"Shape", false), nullptr);
  EXPECT_TRUE(Column(u"Qty", u"Shape").empty());
  EXPECT_EQ(Run(u"INSERT INTO Shape (Code, Qty) VALUES (9, 90)"), 1);

  EXPECT_EQ(Exec(u"CREATE TEMPORARY TABLE Scratch AS SELECT Code FROM Item WHERE Code > 3 WITH DATA"), "");
  EXPECT_EQ(Schema.Tables().FindByName(u"Scratch", false), nullptr);
  auto Scratch = Prepare(u"SELECT Code FROM Scratch");
  EXPECT_EQ(Rows(*Scratch->Execute()), (std::vector<int32_t>{4}));

  // The statement's parameters are its query's.
  auto Picked = Prepare(u"CREATE TABLE Picked AS SELECT Code FROM Item WHERE Code = ? WITH DATA");
  ASSERT_EQ(Picked->ParamValues().Count(), 1);
  Picked->ParamValues().Params(0)->SetAsInteger(3);
  Picked->Execute();
  EXPECT_EQ(Column(u"Code", u"Picked"), (std::vector<int32_t>{3}));

  // A failing query or a taken name leaves no table behind and the other
  // as it was.
  EXPECT_NE(Exec(u"CREATE TABLE Bad AS SELECT Missing FROM Item WITH DATA"), "");
  EXPECT_EQ(Schema.Tables().FindByName(u"Bad", false), nullptr);
  EXPECT_NE(Exec(u"CREATE TABLE Broken AS SELECT Code, CAST(IF(Code = 3, 'x', '1') AS INTEGER) AS Bad FROM Item WITH DATA"), "");
  EXPECT_EQ(Schema.Tables().FindByName(u"Broken", false), nullptr);
  EXPECT_NE(Exec(u"CREATE TABLE Big AS SELECT Code FROM Item WITH DATA"), "");
  EXPECT_EQ(Sorted(u"Twice", u"Big"), (std::vector<int32_t>{40, 60, 80}));
}

TEST_F(SessionStatementTest, SetStatementsChangeTheSessionsSettings) {
  for (const char* Name : {"Archive", "Outbox"})
    EXPECT_EQ(Exec(u"CREATE STORE " + U16(Name) + u" AS LOCAL PATH '" + U16(Folder.str() + "/" + Name) + u"'"), "");
  struct Case {
    const char16_t* Text;
    const std::u16string& (TVODLocalSessionManager::*Setting)() const;
    const char16_t* Expected;
  };
  for (const Case& C : std::vector<Case>{
           {u"SET BACKUPS STORE TO Archive", &TVODLocalSessionManager::BackupsStore, u"Archive"},
           {u"SET FILES STORE TO Outbox", &TVODLocalSessionManager::FilesStore, u"Outbox"},
           {u"SET UPDATES STORE TO archive", &TVODLocalSessionManager::UpdatesStore, u"Archive"},
       }) {
    SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)));
    EXPECT_EQ(Exec(C.Text), "");
    EXPECT_EQ((Session->*C.Setting)(), C.Expected);
  }
  // An unknown name changes nothing and is logged under the statement's
  // code.
  EXPECT_NE(Exec(u"SET BACKUPS STORE TO Nowhere"), "");
  EXPECT_EQ(Session->BackupsStore(), u"Archive");
  EXPECT_NE(Exec(u"SET MIGRATOR TO Nobody"), "");
  EXPECT_EQ(Session->Migrator(), u"");
  EXPECT_EQ(Exec(u"SET INFORMATION COLLATE TO ANSI"), "");
  EXPECT_NE(Exec(u"SET INFORMATION COLLATE TO Klingon"), "");
  std::vector<int32_t> Codes = ErrorCodes();
  for (int32_t Code : {52, 50, 10}) EXPECT_EQ(std::count(Codes.begin(), Codes.end(), Code), 1) << Code;
}

// SET MIGRATOR ... USING keeps its values with the migrator; they go to
// the module's parameters by name, and a new SET replaces them.
TEST_F(SessionStatementTest, SetMigratorKeepsTheValuesItIsGiven) {
  ASSERT_EQ(Exec(u"CREATE MODULE Migrations PATH '" + U16(std::string(VOD_FIXTURE_MODULE_DIR)) +
                 u"/libvodfix_migrator.so'"),
            "");
  ASSERT_EQ(Exec(u"CREATE MIGRATOR Legacy MODULE Migrations"), "");
  ASSERT_EQ(Exec(u"SET MIGRATOR TO Legacy USING Source = 'old.db', Port = 42"), "");
  EXPECT_EQ(Session->Migrator(), u"Legacy");
  ASSERT_NE(Session->MigratorParams(), nullptr);
  ASSERT_EQ(Session->MigratorParams()->Count(), 2);

  TVODParamValues Module(Session->CharacterSet());
  for (const char16_t* Name : {u"PORT", u"source", u"Other"}) {
    TVODParamValue* P = Module.CreateNew();
    P->SetName(Name);
    P->SetDataType(Name == std::u16string(u"PORT") ? kTypeInteger : kTypeChar);
    if (Name != std::u16string(u"PORT")) P->SetLength(20);
    if (Name == std::u16string(u"PORT")) P->SetAsInteger(-1);
    else P->SetAsString(u"unset");
  }
  Session->AssignMigratorParams(Module);
  EXPECT_EQ(Module.Params(0)->AsInteger(), 42);
  EXPECT_EQ(Module.Params(1)->AsString(), u"old.db");
  EXPECT_EQ(Module.Params(2)->AsString(), u"unset");

  // A refused name keeps the migrator and its values; a SET without USING
  // drops them.
  EXPECT_NE(Exec(u"SET MIGRATOR TO Nobody USING Source = 'x'"), "");
  EXPECT_EQ(Session->Migrator(), u"Legacy");
  EXPECT_EQ(Session->MigratorParams()->Count(), 2);
  ASSERT_EQ(Exec(u"SET MIGRATOR TO Legacy"), "");
  EXPECT_EQ(Session->MigratorParams(), nullptr);
}

}  // namespace
