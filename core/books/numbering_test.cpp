/*
 * Drives the data module's numbering against real company tables: the register of visible numbers,
 * the sequence counter and the in-memory work table. The fixture cases call the data module, then
 * mostly look at the stored rows through separate queries, so a change that never left an open
 * table would show. Rivals come in two forms: a second data module in the same process, called
 * from a BeforePost handler, and two forked processes started together through pipes.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>

#include "core/company/rights_test_support.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"

namespace {

namespace fs = std::filesystem;

class Numbering : public rights_test::Company {
 protected:
  void SetUp() override {
    // taSystemNoBeforePost stamps UserId into ModifiedBy, which a test below reads back as ADMIN.
    UserId = QStringLiteral("ADMIN");
    rights_test::Company::SetUp();
  }
  void Register(const QString& No, const QString& SqNo, const QString& Type) {
    Count("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('" + No + "', '" + SqNo + "', '" + Type + "')");
  }
  // Each row overwrites the value, so the last row wins and no rows give an empty string.
  QString Field(const QString& Sql, const char* Name) {
    QString Value;
    Read(Sql, [&](TDataSet& Q) { Value = Q.FieldByName(QString::fromLatin1(Name))->AsString(); });
    return Value;
  }
  // The parameter Read hides the method of the same name, so the call in the loop goes to the
  // caller's reader and is no recursion.
  template <class Reader>
  void Read(const QString& Sql, Reader&& Read) {
    TVODQuery Query;
    Query.SetSessionName(Dm->dbKRV.SessionName());
    Query.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Query.SetSQLText(Sql);
    Query.Open();
    for (Query.First(); !Query.Eof(); Query.Next()) Read(Query);
  }
};

TEST_F(Numbering, ATakenNumberStepsToTheFirstFreeOneAndComesBackWhenGivenBack) {
  Register("VI00005", "00000000000000000007", "VI");
  Register("VI00006", "00000000000000000008", "VI");
  // CheckBillNo refreshes the register without opening it, so the caller opens it first;
  // DeleteBillNo opens it by itself.
  Dm->taUNo.Open();
  EXPECT_EQ(Dm->CheckBillNo("VI00005", "00000000000000000009", "VI"), "VI00007");
  EXPECT_EQ(Count("SELECT * FROM UNo WHERE UNo = 'VI00007' AND SqNo = '00000000000000000009' AND Type = 'VI'"), 1);
  // Visible numbers of every kind share the register.
  EXPECT_EQ(Dm->CheckBillNo("VI00006", "00000000000000000010", "CM"), "VI00008");

  Dm->DeleteBillNo("VI00007");
  EXPECT_EQ(Count("SELECT * FROM UNo WHERE UNo = 'VI00007'"), 0);
  EXPECT_EQ(Dm->CheckBillNo("VI00007", "00000000000000000011", "VI"), "VI00007");

  // Giving back nothing, or a number nobody holds, changes nothing; a
  // closed register is opened for the work and closed again.
  Dm->taUNo.Close();
  const int Held = Count("SELECT * FROM UNo");
  Dm->DeleteBillNo("");
  Dm->DeleteBillNo("XX99999");
  EXPECT_FALSE(Dm->taUNo.Active());
  EXPECT_EQ(Count("SELECT * FROM UNo"), Held);
}

TEST_F(Numbering, NewHeadersTakeTheSequenceNumbersInTurn) {
  // The first call finds no numbering record and makes one with its first values. SQNO holds the
  // next number, so 1 is returned and 2 stored; after three calls it stands at 4.
  EXPECT_EQ(Dm->TakeSqNo(), "00000000000000000001");
  EXPECT_EQ(Field("SELECT * FROM SystemNo", "CMNO"), "CM00001");
  EXPECT_EQ(Field("SELECT * FROM SystemNo", "MDNNO"), "MDN0001");
  EXPECT_EQ(Dm->TakeSqNo(), "00000000000000000002");
  EXPECT_EQ(Dm->TakeSqNo(), "00000000000000000003");
  EXPECT_EQ(Field("SELECT * FROM SystemNo", "SQNO"), "00000000000000000004");
  EXPECT_EQ(Field("SELECT * FROM SystemNo", "ModifiedBy"), "ADMIN");
  EXPECT_EQ(Count("SELECT * FROM SystemNo"), 1);
}

// Two programs making the numbering record at the same moment: the one
// refused takes the other's record and goes on numbering, rather than
// keeping its refused record pending and failing every later number.
TEST_F(Numbering, TheNumberingRecordMadeByAnotherProgramMeanwhileServes) {
  Tdm Other(F.Options());
  Other.ConnectMCOM();
  ASSERT_TRUE(Other.ConnectDatabase());
  bool Raced = false;
  // The module's own handler is kept and called afterwards, as it stamps ModifiedBy and
  // ModifiedDate.
  TDataSetNotifyEvent Own = Dm->taSystemNo.BeforePost;
  Dm->taSystemNo.BeforePost = [&](TDataSet* D) {
    // Fires once, on the insert of the new record: the other module makes the record first, takes
    // 1 and leaves the counter at 2. The insert here is then refused, GoToNumberingRecord cancels
    // it and finds the other's record, and TakeSqNo returns 2.
    if (!Raced && D->State() == dsInsert) {
      Raced = true;
      EXPECT_EQ(Other.TakeSqNo(), "00000000000000000001");
    }
    if (Own) Own(D);
  };
  EXPECT_EQ(Dm->TakeSqNo(), "00000000000000000002");
  EXPECT_TRUE(Raced);
  EXPECT_EQ(Dm->taSystemNo.State(), dsBrowse);
  EXPECT_EQ(Dm->TakeSqNo(), "00000000000000000003");
  EXPECT_EQ(Other.TakeSqNo(), "00000000000000000004");
  EXPECT_EQ(Count("SELECT * FROM SystemNo"), 1);
}

// A number reserved and a sequence number taken for a document whose
// posting rolls back go with it.
TEST_F(Numbering, ReservationsInsideARolledBackTransactionLeaveNothing) {
  // Makes the numbering record outside the transaction and moves the counter to 2, so the rollback
  // has a stored state to return to.
  Dm->TakeSqNo();
  Dm->taUNo.Open();
  Dm->dbKRV.StartTransaction();
  EXPECT_EQ(Dm->TakeSqNo(), "00000000000000000002");
  EXPECT_EQ(Dm->CheckBillNo("TV00001", "00000000000000000002", "TV"), "TV00001");
  Dm->dbKRV.Rollback();
  Dm->taUNo.Close();
  EXPECT_EQ(Count("SELECT * FROM UNo"), 0);
  EXPECT_EQ(Field("SELECT * FROM SystemNo", "SQNO"), "00000000000000000002");
}

TEST_F(Numbering, TheWorkTableIsMadeOnceAndDroppedOnlyWhenThere) {
  // True means the table is not there and can be made; CloseBillNoTable therefore stops on true
  // and drops on false.
  EXPECT_TRUE(Dm->CreateTempTable("BillNo"));
  Dm->CloseBillNoTable();  // not there: nothing to do
  Dm->OpenBillNoTable();
  EXPECT_FALSE(Dm->CreateTempTable("BillNo"));
  Dm->taBillNo.AppendRecord({Variant(u"B1"), Variant(1.0), Variant(u"S1"), Variant(2.0)});
  Dm->CloseBillNoTable();
  Dm->OpenBillNoTable();
  // The second call finds the table there and skips the CREATE. The row added earlier went with
  // the drop, so the count is 0.
  Dm->OpenBillNoTable();
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 0);
  Dm->CloseBillNoTable();
  EXPECT_TRUE(Dm->CreateTempTable("BillNo"));
  EXPECT_FALSE(Dm->taBillNo.Active());
}

// Two programs reserving the same number at the same moment: never both
// hold it. The second steps past it, or its post meets the unique key,
// says "KEYVIOL" and registers nothing.
TEST(NumberingRace, TwoProgramsNeverHoldOneNumber) {
  int Rounds = 3;
  if (const char* Given = std::getenv("QVS_NUMBERING_RACE_ROUNDS")) Rounds = std::max(1, std::atoi(Given));
  const fs::path& Template = rights_test::TemplatePath();
  for (int Round = 0; Round < Rounds; ++Round) {
    SCOPED_TRACE(Round);
    rights_test::Folders F;
    fs::copy(Template / "data", F.Data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    F.UseCompany();
    // Go carries the start signal to the child, Result its ready byte and then its answer back; in
    // each pair index 0 is read and 1 written.
    struct Child {
      pid_t Pid = -1;
      int Go[2]{};
      int Result[2]{};
    } Children[2];
    for (int I = 0; I < 2; ++I) {
      Child& C = Children[I];
      ASSERT_EQ(::pipe(C.Go), 0);
      ASSERT_EQ(::pipe(C.Result), 0);
      C.Pid = ::fork();
      ASSERT_GE(C.Pid, 0);
      if (C.Pid == 0) {
        std::string Answer;
        try {
          TScriptedResponder Responder;
          Tdm Dm(F.Options());
          Dm.ConnectMCOM();
          Dm.ConnectDatabase();
          Dm.taUNo.Open();
          (void)!::write(C.Result[1], "r", 1);
          // The register is open by now, so after the start byte only the reservation itself is
          // left to race.
          char Go;
          (void)!::read(C.Go[0], &Go, 1);
          const QString SqNo = QStringLiteral("0000000000000000000%1").arg(I + 1);
          try {
            Answer = Dm.CheckBillNo("RC00001", SqNo, "VI").toStdString();
          } catch (const EAbort&) {
            Answer = "abort:" + Responder.Keys().join(",").toStdString();
          }
        } catch (const std::exception& E) {
          // Any other failure gives a text that starts neither with abort: nor with RC0000, so the
          // parent's check fails on it.
          Answer = std::string("error:") + E.what();
        }
        (void)!::write(C.Result[1], Answer.data(), Answer.size());
        ::_exit(0);
      }
    }
    // Both ready, then both at once.
    for (Child& C : Children) {
      char Ready = 0;
      ASSERT_EQ(::read(C.Result[0], &Ready, 1), 1);
    }
    for (Child& C : Children) (void)!::write(C.Go[1], "g", 1);
    std::vector<std::string> Answers;
    for (Child& C : Children) {
      int Status = 0;
      ::waitpid(C.Pid, &Status, 0);
      char Buffer[256];
      const ssize_t Got = ::read(C.Result[0], Buffer, sizeof Buffer);
      Answers.emplace_back(Buffer, Got > 0 ? size_t(Got) : 0);
      for (int Fd : {C.Go[0], C.Go[1], C.Result[0], C.Result[1]}) ::close(Fd);
    }
    TScriptedResponder Responder;
    Tdm Dm(F.Options());
    Dm.ConnectMCOM();
    ASSERT_TRUE(Dm.ConnectDatabase());
    std::set<std::string> Held;
    for (size_t I = 0; I < Answers.size(); ++I) {
      SCOPED_TRACE(Answers[I]);
      const QString SqNo = QStringLiteral("0000000000000000000%1").arg(I + 1);
      const int Registered = Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM UNo WHERE SqNo = '" + SqNo + "'");
      if (Answers[I].rfind("abort:", 0) == 0) {
        EXPECT_EQ(Answers[I], "abort:KEYVIOL");
        EXPECT_EQ(Registered, 0);
      } else {
        ASSERT_EQ(Answers[I].rfind("RC0000", 0), 0u);
        EXPECT_TRUE(Held.insert(Answers[I]).second) << "held twice";
        EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, QString::fromStdString("SELECT * FROM UNo WHERE UNo = '" + Answers[I] +
                                                               "' AND SqNo = '") +
                                           SqNo + "'"),
                  1);
      }
    }
    // At least one child must have got a number. The register then has one row if the other was
    // refused, or two if it stepped on to RC00002, and no row beyond the numbers answered.
    EXPECT_FALSE(Held.empty());
    EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM UNo"), static_cast<int>(Held.size()));
  }
}

}  // namespace
