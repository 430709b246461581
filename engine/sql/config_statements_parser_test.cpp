// Configuration, privilege, switch, job and maintenance statements.

#include <gtest/gtest.h>

#include <string>

#include "engine/sql/statement_test_support.h"

namespace {

struct Refusal {
  std::u16string Text;
  std::u16string Reason;
};

void ExpectRefusals(std::initializer_list<Refusal> Cases) {
  for (const Refusal& C : Cases) {
    TParsedStatement P(C.Text);
    ASSERT_FALSE(P.Ok()) << Utf8(C.Text);
    EXPECT_EQ(ParseReason(P.Message()), C.Reason) << Utf8(C.Text);
  }
}

const std::u16string kJobHead = u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ";
const std::u16string kJobTail = u" BETWEEN TIME '00:00' AND TIME '23:59' BEGIN END";

}  // namespace

TEST(ConfigStatements, ObjectDefinitions) {
  TParsedStatement Memory(u"CREATE DATABASE m IN MEMORY UNENCRYPTED CATALOG ATTRIBUTES 'a'");
  ASSERT_TRUE(Memory.Ok()) << Memory.Utf8Message();
  EXPECT_EQ(Memory.Root()->Argument(database_def_slot::Path), nullptr);
  EXPECT_EQ(Memory.Root()->Argument(database_def_slot::EncryptedCatalog)->TokenConstant, u"FALSE");
  EXPECT_EQ(Memory.Root()->Argument(database_def_slot::Attributes)->TokenConstant, u"a");

  TParsedStatement User(u"ALTER USER u PASSWORD 'p' DESCRIPTION 'd'");
  ASSERT_TRUE(User.Ok());
  EXPECT_EQ(User.Root()->TokenID, object_kind::User);
  EXPECT_EQ(User.Root()->Argument(user_def_slot::Password)->TokenConstant, u"p");

  TParsedStatement Filter(u"CREATE TEXT FILTER f TYPE 'pdf' MODULE m DESCRIPTION 'd'");
  ASSERT_TRUE(Filter.Ok());
  EXPECT_EQ(Filter.Root()->Argument(text_filter_slot::Module)->TokenType, ttMODULE);
  TParsedStatement AlterFilter(u"ALTER TEXT FILTER f DESCRIPTION 'd'");
  ASSERT_TRUE(AlterFilter.Ok());
  EXPECT_EQ(AlterFilter.Root()->Argument(text_filter_slot::Type), nullptr);
  TParsedStatement Migrator(u"CREATE MIGRATOR m MODULE mm");
  ASSERT_TRUE(Migrator.Ok());
  EXPECT_EQ(Migrator.Root()->Argument(module_object_slot::Module)->Name, u"mm");

  TParsedStatement Local(u"CREATE STORE s AS LOCAL PATH 'x' DESCRIPTION 'd'");
  ASSERT_TRUE(Local.Ok());
  ASSERT_EQ(Local.Root()->NumArguments(), 17);
  EXPECT_EQ(Local.Root()->Argument(store_slot::Path)->TokenConstant, u"x");
  EXPECT_EQ(Local.Root()->Argument(store_slot::Description)->TokenConstant, u"d");

  TParsedStatement Remote(u"CREATE STORE s AS REMOTE HOST 'h' SERVICE 'svc' USER ru PASSWORD 'p' STORE rs ENCRYPTED");
  ASSERT_TRUE(Remote.Ok()) << Remote.Utf8Message();
  EXPECT_EQ(Remote.Root()->Argument(store_slot::Host)->TokenConstant, u"h");
  EXPECT_EQ(Remote.Root()->Argument(store_slot::Service)->TokenConstant, u"svc");
  EXPECT_NE(Remote.Root()->Argument(store_slot::Encrypted), nullptr);
  EXPECT_EQ(Remote.Root()->Argument(store_slot::EncryptionPassword), nullptr);
  TParsedStatement Password(u"CREATE STORE s AS REMOTE ADDRESS 'a' PORT 9 USER ru PASSWORD 'p' STORE rs "
                            u"ENCRYPTION PASSWORD 'e' PING 3");
  ASSERT_TRUE(Password.Ok()) << Password.Utf8Message();
  EXPECT_EQ(Password.Root()->Argument(store_slot::Encrypted), nullptr);
  EXPECT_EQ(Password.Root()->Argument(store_slot::EncryptionPassword)->TokenConstant, u"e");
  EXPECT_EQ(Password.Root()->Argument(store_slot::Ping)->TokenConstant, u"3");
}

TEST(ConfigStatements, GrantsSetsAndSwitches) {
  TParsedStatement All(u"GRANT ALL PRIVILEGES ON TABLE t TO u");
  ASSERT_TRUE(All.Ok());
  EXPECT_EQ(All.Root()->TokenOperator, toGRANTPRIVILEGES);
  EXPECT_EQ(All.Root()->Argument(0)->Argument(0)->Name, u"ALL");
  EXPECT_EQ(All.Root()->Argument(1)->TokenType, ttTABLE);
  EXPECT_EQ(All.Root()->Argument(2)->Argument(0)->TokenType, ttAUTHORIZATION);
  TParsedStatement Revoke(u"REVOKE select, Execute ON PROCEDURE p FROM u, r");
  ASSERT_TRUE(Revoke.Ok());
  EXPECT_EQ(Revoke.Root()->TokenOperator, toREVOKEPRIVILEGES);
  EXPECT_EQ(Revoke.Root()->Argument(0)->Argument(1)->Name, u"Execute");
  TParsedStatement Roles(u"GRANT r1, \"SELECT\" TO u");
  ASSERT_TRUE(Roles.Ok());
  EXPECT_EQ(Roles.Root()->TokenOperator, toGRANTROLES);
  EXPECT_EQ(Roles.Root()->Argument(0)->Argument(1)->Name, u"SELECT");

  TParsedStatement Migrator(u"SET MIGRATOR TO m USING a = 1, b = 'x'");
  ASSERT_TRUE(Migrator.Ok());
  EXPECT_EQ(Migrator.Root()->TokenOperator, toSETMIGRATOR);
  EXPECT_EQ(Migrator.Root()->Argument(1)->Argument(1)->LeftToken()->Name, u"b");
  TParsedStatement Collate(u"SET INFORMATION COLLATE TO;");
  ASSERT_TRUE(Collate.Ok());
  EXPECT_EQ(Collate.Root()->Argument(0), nullptr);
  TParsedStatement Backups(u"SET BACKUPS STORE TO s");
  EXPECT_EQ(Backups.Root()->TokenOperator, toBACKUPSSTORE);

  TParsedStatement Triggers(u"DISABLE TRIGGERS ON t");
  ASSERT_TRUE(Triggers.Ok());
  EXPECT_EQ(Triggers.Root()->TokenID, object_kind::Trigger);
  EXPECT_EQ(Triggers.Root()->Argument(0), nullptr);
  EXPECT_EQ(Triggers.Root()->Argument(2)->Name, u"t");
  TParsedStatement Jobs(u"ENABLE JOBS");
  EXPECT_EQ(Jobs.Root()->TokenID, object_kind::Job);
  TParsedStatement Reset(u"RESET SERVER SESSION STATISTICS 12");
  EXPECT_EQ(Reset.Root()->TokenID, object_kind::SessionStatistics);

  ExpectRefusals({
      {u"CREATE DATABASE d DESCRIPTION 'x'", u"Expected IN but instead found DESCRIPTION"},
      {u"ALTER USER u DESCRIPTION 'x'", u"Expected PASSWORD but instead found DESCRIPTION"},
      {u"CREATE STORE s AS NOWHERE", u"Expected LOCAL, REMOTE but instead found NOWHERE"},
      {u"CREATE STORE s AS REMOTE PORT 1", u"Expected ADDRESS, HOST but instead found PORT"},
      {u"CREATE STORE s AS REMOTE HOST 'h' USER u", u"Expected PORT, SERVICE but instead found USER"},
      {u"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE r ENCRYPTED WITH PASSWORD 'e' "
       u"ENCRYPTION PASSWORD 'x'",
       u"Expected end of expression but instead found ENCRYPTION"},
      {u"GRANT ALL ON TABLE t TO u", u"Expected PRIVILEGES but instead found ON"},
      {u"GRANT SELECT ON SCHEMA s TO u",
       u"Expected DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION but instead found SCHEMA"},
      {u"ENABLE THINGS", u"Expected TRIGGER, TRIGGERS, JOB, JOBS but instead found THINGS"},
      {u"RESET ALL", u"Expected SERVER SESSION STATISTICS, JOB but instead found ALL"},
  });
}

TEST(JobStatements, Schedules) {
  struct Case {
    std::u16string Schedule;
    int32_t Kind;
  } Cases[] = {{u"ONCE", 0},        {u"DAILY", 1},          {u"WEEKLY ON Sun", 2},
               {u"EVERY 2 DAYS", 4}, {u"EVERY 3 WEEKS ON mon", 5}, {u"HOURLY ON Sat", 6},
               {u"EVERY 4 HOURS", 7}, {u"EVERY 5 MINUTES ON Tue", 8}, {u"AT SERVER START", 9}};
  for (const Case& C : Cases) {
    TParsedStatement P(kJobHead + C.Schedule + kJobTail);
    ASSERT_TRUE(P.Ok()) << Utf8(C.Schedule) << "\n" << P.Utf8Message();
    ASSERT_EQ(P.Root()->NumArguments(), 16);
    EXPECT_EQ(P.Root()->Argument(job_slot::Schedule)->TokenID, C.Kind) << Utf8(C.Schedule);
  }

  TParsedStatement Daily(kJobHead + u"DAILY ON mon, FRI" + kJobTail + u" DESCRIPTION 'd'");
  ASSERT_TRUE(Daily.Ok()) << Daily.Utf8Message();
  const TVODExprToken* Days = Daily.Root()->Argument(job_slot::Days);
  ASSERT_EQ(Days->NumArguments(), 7);
  EXPECT_EQ(Days->Argument(0)->TokenConstant, u"Mon");
  EXPECT_EQ(Days->Argument(4)->TokenConstant, u"Fri");
  EXPECT_EQ(Days->Argument(1), nullptr);
  EXPECT_EQ(Daily.Root()->Argument(job_slot::Description)->TokenConstant, u"d");
  EXPECT_EQ(Daily.Root()->TokenConstant, u"JOB \"j\"\r\nBEGIN END ");
  EXPECT_EQ(Daily.Root()->Argument(job_slot::Job)->Argument(routine_slot::Body)->TokenType, ttBLOCK);

  TParsedStatement Last(kJobHead + u"MONTHLY ON LAST Fri OF Jan, Jul" + kJobTail);
  ASSERT_TRUE(Last.Ok()) << Last.Utf8Message();
  EXPECT_EQ(Last.Root()->Argument(job_slot::Ordinal)->TokenConstant, u"5");
  EXPECT_EQ(Last.Root()->Argument(job_slot::Ordinal)->Argument(0)->TokenConstant, u"5");
  EXPECT_EQ(Last.Root()->Argument(job_slot::Months)->Argument(0)->TokenConstant, u"Jan");
  EXPECT_EQ(Last.Root()->Argument(job_slot::Months)->Argument(6)->TokenConstant, u"Jul");
  TParsedStatement Day(kJobHead + u"MONTHLY ON DAY 15 OF Dec" + kJobTail);
  ASSERT_TRUE(Day.Ok());
  EXPECT_EQ(Day.Root()->Argument(job_slot::DayNumber)->TokenConstant, u"15");
  EXPECT_EQ(Day.Root()->Argument(job_slot::Ordinal), nullptr);
  EXPECT_EQ(Day.Root()->Argument(job_slot::Months)->Argument(11)->TokenConstant, u"Dec");
  TParsedStatement Bare(kJobHead + u"MONTHLY ON Wed OF Mar" + kJobTail);
  ASSERT_TRUE(Bare.Ok());
  EXPECT_EQ(Bare.Root()->Argument(job_slot::Ordinal)->TokenConstant, u"");
  EXPECT_EQ(Bare.Root()->Argument(job_slot::Ordinal)->Argument(0)->TokenConstant, u"3");

  ExpectRefusals({
      {kJobHead + u"DAILY ON Mon, Mon" + kJobTail, u"Invalid expression Mon found, duplicate day specified"},
      {kJobHead + u"DAILY ON Monday" + kJobTail, u"Invalid expression Monday found, at least one day must be specified"},
      {kJobHead + u"MONTHLY ON DAY 1 OF Jan, jan" + kJobTail, u"Invalid expression jan found, duplicate month specified"},
      {kJobHead + u"MONTHLY ON FIRST Day OF Jan" + kJobTail, u"Invalid expression Day found, a day must be specified"},
      {kJobHead + u"EVERY 10 SECONDS" + kJobTail, u"Expected DAYS, WEEKS but instead found SECONDS"},
      {kJobHead + u"SOMETIMES" + kJobTail,
       u"Expected ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY, AT SERVER START but instead found SOMETIMES"},
      {kJobHead + u"AT SERVER START ABORT;", u"Expected BETWEEN but instead found ABORT"},
      {kJobHead + u"ONCE BETWEEN TIME '00:00' AND TIME '01:00' ABORT;", u"Expected BEGIN but instead found ABORT"},
  });
}

TEST(MaintenanceStatements, Slots) {
  TParsedStatement Backup(u"BACKUP DATABASE d AS b TO STORE s INCLUDE CATALOG ONLY EXCLUDE PUBLISHED UPDATES");
  ASSERT_TRUE(Backup.Ok()) << Backup.Utf8Message();
  ASSERT_EQ(Backup.Root()->NumArguments(), 9);
  for (int32_t Slot : {backup_slot::IncludeCatalog, backup_slot::CatalogOnly, backup_slot::ExcludePublishedUpdates})
    EXPECT_EQ(Backup.Root()->Argument(Slot)->TokenConstant, u"TRUE");
  TParsedStatement Tables(u"RESTORE DATABASE d FROM b IN STORE s TABLES a, b INCLUDE CATALOG RESET PUBLISHED TABLES");
  ASSERT_TRUE(Tables.Ok()) << Tables.Utf8Message();
  EXPECT_EQ(Tables.Root()->Argument(restore_slot::Tables)->Argument(1)->DatabaseName, u"d");
  EXPECT_EQ(Tables.Root()->Argument(restore_slot::CatalogOnly), nullptr);
  EXPECT_EQ(Tables.Root()->Argument(restore_slot::ResetPublishedTables)->TokenConstant, u"TRUE");

  TParsedStatement Export(u"EXPORT TABLE t TO f IN STORE s INCLUDE HEADERS");
  ASSERT_TRUE(Export.Ok());
  ASSERT_EQ(Export.Root()->NumArguments(), 13);
  EXPECT_EQ(Export.Root()->Argument(transfer_slot::Encoding)->TokenID, -1);
  EXPECT_NE(Export.Root()->Argument(transfer_slot::Headers), nullptr);
  TParsedStatement Import(u"IMPORT TABLE t FROM f IN STORE s (a, b) ENCODING UNICODE DELIMITER CHAR ';' "
                          u"DATE FORMAT 'yyyy' BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N' MAX ROWS -5");
  ASSERT_TRUE(Import.Ok()) << Import.Utf8Message();
  EXPECT_EQ(Import.Root()->Argument(transfer_slot::Columns)->NumArguments(), 2);
  EXPECT_EQ(Import.Root()->Argument(transfer_slot::Encoding)->TokenID, 1);
  EXPECT_EQ(Import.Root()->Argument(transfer_slot::Delimiter)->TokenConstant, u";");
  EXPECT_EQ(Import.Root()->Argument(transfer_slot::BooleanTexts)->Argument(1)->TokenConstant, u"N");
  EXPECT_EQ(Import.Root()->Argument(transfer_slot::MaxRows)->TokenConstant, u"-5");

  TParsedStatement Migrate(u"MIGRATE DATABASE FROM m");
  ASSERT_TRUE(Migrate.Ok());
  EXPECT_EQ(Migrate.Root()->Argument(1)->NumArguments(), 0);
  EXPECT_EQ(Migrate.Root()->Argument(2), nullptr);
  TParsedStatement Copy(u"COPY FILE a IN STORE s TO b");
  ASSERT_TRUE(Copy.Ok());
  EXPECT_EQ(Copy.Root()->Argument(copy_file_slot::ToStore), nullptr);
  TParsedStatement Publish(u"PUBLISH DATABASE d TABLES a BY ROW");
  EXPECT_EQ(Publish.Root()->Argument(2)->TokenID, 1);
  TParsedStatement Repair(u"REPAIR TABLE t STRUCTURE ONLY STATISTICS");
  EXPECT_NE(Repair.Root()->Argument(2), nullptr);
  for (const char16_t* Text :
       {u"COMPARE DATABASE a TO b STATEMENT TERM CHAR ';'", u"UNPUBLISH DATABASE d",
        u"SAVE UPDATES FOR DATABASE d AS u TO STORE s IF NOT EMPTY",
        u"LOAD UPDATES FOR DATABASE d FROM u IN STORE s IGNORE MISSING UPDATES DISABLE TRIGGERS",
        u"OPTIMIZE TABLE t USING i", u"EMPTY TABLE t IGNORE CONSTRAINTS", u"DELETE FILE f FROM STORE s",
        u"DISCONNECT SERVER SESSION 3", u"REMOVE SERVER SESSION 4", u"VERIFY TABLE t STRUCTURE ONLY"}) {
    TParsedStatement P(Text);
    EXPECT_TRUE(P.Ok()) << Utf8(Text) << "\n" << P.Utf8Message();
  }

  ExpectRefusals({
      {u"BACKUP DATABASE d AS b TO STORE s TABLES a INCLUDE CATALOG ONLY",
       u"Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES clause is not specified"},
      {u"BACKUP DATABASE d AS b TO STORE s TABLES x.a", u"Invalid expression . found, schema qualifier not allowed"},
      {u"IMPORT TABLE t FROM f IN STORE s FORMAT XML DELIMITER CHAR ','",
       u"Expected end of expression but instead found DELIMITER"},
      {u"IMPORT TABLE t FROM f IN STORE s FORMAT CSV", u"Expected DELIMITED, XML but instead found CSV"},
      {u"EXPORT TABLE t TO f IN STORE s ENCODING UTF8", u"Expected AUTO, ANSI, UNICODE but instead found UTF8"},
      {u"PUBLISH DATABASE d BY PAGE", u"Expected COLUMN, ROW but instead found PAGE"},
      {u"BACKUP DATABASE d TO STORE s", u"Expected AS but instead found TO"},
      {u"DELETE FILE", u"Missing file name"},
  });
}
