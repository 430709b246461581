/*
 * Takes transfer vouchers from typed lines to journal rows and account balances. A test appends or
 * reopens the header in taTV, puts lines into taTVItem, ends with PostTV or Cancel, and then reads
 * back the journal, the balances and the register of deleted lines. The fixtures build on
 * VoucherCompany; the last test instead opens its own modules in a forked process, kills it and
 * examines the data it left. InsertingItemLine, UserId and ProgramEdition are globals, so a test
 * that sets them puts them back.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "accounting/accounting_test_support.h"
#include "core/company/own_transaction.h"
#include "engine/foundation/fault_file.h"
#include "platform/rtl/exception.h"

namespace {

using kld_test::Date;
using kld_test::VoucherCompany;

class KldVoucher : public VoucherCompany {
 protected:
  // Leaves the header in insert state, not stored, so the line events run as they do during
  // typing. The calling test ends the insert with Cancel or PostTV.
  void NewVoucher() {
    Kld->taTV.Append();
    Kld->taTV.FieldByName("JNLNO")->SetAsString("TV000001");
    Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-02-10"));
  }
};

// Posts one line per case for taTVItemBeforePost to judge: the account is checked first, then both
// sides are rounded, and only then compared. That order refuses a debit of 0.001, which rounds to
// 0 and equals the credit, while 12.345 is stored as 12.35.
TEST_F(KldVoucher, LineRules) {
  struct Case {
    const char* Name;
    const char* AcCode;
    Variant Dr, Cr;
    // The text key of the expected warning. Empty means the line must be accepted, and only then
    // are the stored amounts compared.
    const char* Refusal;
    double StoredDr, StoredCr;
  } Cases[] = {
      {"debit rounded to the cent", "1050", Variant(12.345), Variant(0.0), "", 12.35, 0},
      {"empty amounts are nothing", "1050", Variant::Null(), Variant(7.0), "", 0, 7},
      {"debit and credit equal", "1050", Variant(50.0), Variant(50.0), "NoZero", 0, 0},
      {"both zero", "1050", Variant(0.0), Variant(0.0), "NoZero", 0, 0},
      {"equal once rounded", "1050", Variant(0.001), Variant(0.0), "NoZero", 0, 0},
      {"debit and credit that differ", "1050", Variant(30.0), Variant(20.0), "", 30, 20},
      {"no account", "", Variant(10.0), Variant(0.0), "SelectACCode", 0, 0},
  };
  NewVoucher();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Made afresh for each case, so Keys() holds only the messages this line raised.
    TScriptedResponder Responder;
    Kld->taTVItem.Append();
    Kld->taTVItem.FieldByName("AcCode")->SetAsString(QString::fromLatin1(C.AcCode));
    Kld->taTVItem.FieldByName("Dr")->SetAsVariant(C.Dr);
    Kld->taTVItem.FieldByName("Cr")->SetAsVariant(C.Cr);
    bool Aborted = false;
    try {
      Kld->taTVItem.Post();
    } catch (const EAbort&) {
      // A refusal ends in Abort(), which arrives here as EAbort; an exception of another kind
      // fails the test.
      Aborted = true;
    }
    const QString Refusal = QString::fromLatin1(C.Refusal);
    EXPECT_EQ(Responder.Keys(), Refusal.isEmpty() ? QStringList{} : QStringList{Refusal});
    EXPECT_EQ(Aborted, !Refusal.isEmpty());
    if (Aborted) {
      EXPECT_EQ(Kld->taTVItem.State(), dsInsert);  // the line stays in edit
      // Dropped here, or the next case would begin with the refused line still in edit.
      Kld->taTVItem.Cancel();
    } else {
      EXPECT_EQ(Kld->taTVItem.FieldByName("Dr")->AsFloat(), C.StoredDr);
      EXPECT_EQ(Kld->taTVItem.FieldByName("Cr")->AsFloat(), C.StoredCr);
      EXPECT_TRUE(Kld->taTVItem.FieldByName("Edited")->AsBoolean());
    }
  }
  Kld->taTV.Cancel();
}

// Follows the state carried from line to line. A post raises FItemNo and remembers the remarks and
// cheque number for the next new line; a post or a delete sums the work table into the header
// again.
TEST_F(KldVoucher, TotalsRemarksAndNumbersFollowTheLines) {
  NewVoucher();
  EXPECT_EQ(Kld->FItemNo, 1);
  Kld->taTVItem.Append();
  // A new voucher starts its first line without remarks.
  EXPECT_EQ(Kld->taTVItem.FieldByName("Remark1")->AsString(), "");
  // A cancelled line uses up no number, because FItemNo moves on only after a post; the next line
  // is still 1.
  Kld->taTVItem.Cancel();
  AddLines({{"1050", 250, 0, "rent", "CHQ1"}});
  Kld->taTVItem.Append();
  EXPECT_EQ(Kld->taTVItem.FieldByName("ItemNo")->AsFloat(), 2.0);
  EXPECT_EQ(Kld->taTVItem.FieldByName("Remark1")->AsString(), "rent");
  EXPECT_EQ(Kld->taTVItem.FieldByName("ChequeNo")->AsString(), "CHQ1");
  Kld->taTVItem.FieldByName("AcCode")->SetAsString("5300");
  Kld->taTVItem.FieldByName("Cr")->SetAsFloat(100);
  Kld->taTVItem.Post();
  // Debits of 250 and credits of 100 leave a balance of 150; deleting the credit line below brings
  // it back to 250.
  EXPECT_EQ(Kld->taTV.FieldByName("TOTALDR")->AsFloat(), 250.0);
  EXPECT_EQ(Kld->taTV.FieldByName("TOTALCR")->AsFloat(), 100.0);
  EXPECT_EQ(Kld->taTV.FieldByName("Balance")->AsFloat(), 150.0);
  Kld->taTVItem.Last();
  // The header is still in insert state, so the before-delete event returns early: no journal row
  // exists that a save would have to remove.
  Kld->taTVItem.Delete();
  EXPECT_EQ(Kld->taTV.FieldByName("TOTALCR")->AsFloat(), 0.0);
  EXPECT_EQ(Kld->taTV.FieldByName("Balance")->AsFloat(), 250.0);
  // A line of a voucher never saved leaves nothing in the register.
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 0);
  Kld->taTV.Cancel();
}

// Takes one voucher through save, edit and delete. SQNO ties the journal rows to the voucher, so
// JNLNO can change on the way and the rows are still found.
TEST_F(KldVoucher, SavingPostsOneJournalRowPerLineAndEditingRewritesThemInPlace) {
  const double Bank = CurBal("1050");
  const QString SqNo = SaveVoucher("TV000001", {{"1050", 100, 0}, {"5300", 0, 60}, {"5020", 0, 40}});
  EXPECT_EQ(Rows(SqNo), (std::vector<std::string>{"1 1050 100 0", "2 5300 0 60", "3 5020 0 40"}));
  EXPECT_EQ(CurBal("1050"), Bank + 100);
  // Once committed, PostTV leaves editing: the work table is emptied and the line grid's source
  // goes back to the stored journal.
  EXPECT_EQ(Kld->taTV.State(), dsBrowse);
  EXPECT_EQ(Kld->dsTVItem.DataSet(), &Dm->taJnl);
  EXPECT_EQ(Kld->taTVItem.RecordCount(), 0);
  ExpectVouchersWhole();

  // A reconciled line, then an edit: delete line 2, add two, renumber.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Jnl SET Checked = TRUE WHERE SqNo = '" + SqNo + "'");
  Locate("TV000001");
  Kld->taTV.Edit();
  ASSERT_TRUE(Kld->taTVItem.Locate("ItemNo", Variant(2.0), {}));
  // For a stored voucher the delete only notes SQNO and item number in the register; the journal
  // row goes when the voucher is saved.
  Kld->taTVItem.Delete();
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 1);
  AddLines({{"5300", 0, 30}, {"5300", 0, 30}});
  Kld->taTVItem.Last();
  // Numbering goes on after the highest line, 3, so the new lines are 4 and 5 and the deleted 2 is
  // not used again.
  EXPECT_EQ(Kld->taTVItem.FieldByName("ItemNo")->AsFloat(), 5.0);
  Kld->taTV.FieldByName("JNLNO")->SetAsString("TV000009");
  Kld->PostTV();
  EXPECT_EQ(Rows(SqNo), (std::vector<std::string>{"1 1050 100 0", "3 5020 0 40", "4 5300 0 30", "5 5300 0 30"}));
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Jnl WHERE SqNo = '" + SqNo + "' AND JnlNo = 'TV000009'"), 4);
  // Every re-save clears the reconciliation mark.
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Jnl WHERE Checked = TRUE"), 0);
  EXPECT_EQ(Kld->taTV.FieldByName("REVISION")->AsFloat(), 1.0);
  // Rows left here would be taken by a later save as deletions still to be done.
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 0);
  ExpectVouchersWhole();

  // The before-delete event removes the journal rows inside DeleteTV's transaction, and the
  // balance gives back the 100 it had gained.
  Kld->DeleteTV();
  EXPECT_TRUE(Rows(SqNo).empty());
  EXPECT_EQ(CurBal("1050"), Bank);
  ExpectVouchersWhole();
}

// A voucher's rows after the first start as copies of the row before and
// are written only where they differ from it: each row must still hold
// exactly what a fresh row of its line holds, whatever the line before had
// (remarks, cheque and job set, cleared to nothing, left Null).
TEST_F(KldVoucher, EachJournalRowHoldsWhatAFreshRowOfItsLineHolds) {
  struct TText {
    const char* Name;
    Variant Value;
  };
  // A line as typed. Texts can set a field to a value, to empty or to Null, which the comparison
  // below keeps apart.
  struct TWorkLine {
    const char* AcCode;
    double Dr, Cr;
    std::vector<TText> Texts;
  };
  const auto Text = [](const char* V) { return Variant(QString::fromLatin1(V).toStdU16String()); };
  const Variant Empty = Text(""), Null = Variant::Null();
  // Neighbouring lines go from filled to empty to Null and back to filled, so a value left over
  // from a copied row would show. The amounts balance: 100 against 60 + 39.5 + 0.5.
  const std::vector<TWorkLine> Lines{
      {"1050", 100, 0, {{"Remark1", Text("rent")}, {"Remark2", Text("r2")}, {"ChequeNo", Text("CHQ1")},
                        {"JobCode", Text("J1")}}},
      {"5300", 0, 60, {{"Remark1", Empty}, {"Remark2", Empty}, {"ChequeNo", Empty}, {"JobCode", Empty}}},
      {"5020", 0, 39.5, {{"Remark1", Null}, {"Remark2", Null}, {"ChequeNo", Text("CHQ1")}, {"JobCode", Null}}},
      {"5020", 0, 0.5, {{"Remark1", Text("end")}, {"Remark2", Null}, {"ChequeNo", Empty}, {"JobCode", Text("J1")}}},
  };
  // Saves the given lines as one voucher and returns its SQNO. Date and reference are the same on
  // every call, so rows of different vouchers can be compared.
  const auto Save = [&](const QString& JnlNo, const std::vector<TWorkLine>& Of) {
    Kld->taTV.Append();
    Kld->taTV.FieldByName("JNLNO")->SetAsString(JnlNo);
    Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-02-10"));
    Kld->taTV.FieldByName("REFNO")->SetAsString("REF7");
    const QString SqNo = Kld->taTV.FieldByName("SQNO")->AsString();
    for (const TWorkLine& L : Of) {
      Kld->taTVItem.Append();
      Kld->taTVItem.FieldByName("AcCode")->SetAsString(QString::fromLatin1(L.AcCode));
      Kld->taTVItem.FieldByName("Dr")->SetAsFloat(L.Dr);
      Kld->taTVItem.FieldByName("Cr")->SetAsFloat(L.Cr);
      // Each text is set outright, Null included, because a new line starts with the remarks and
      // cheque number of the line before.
      for (const TText& T : L.Texts) Kld->taTVItem.FieldByName(QString::fromLatin1(T.Name))->SetAsVariant(T.Value);
      Kld->taTVItem.Post();
    }
    Kld->PostTV();
    return SqNo;
  };
  // Every column but the row's own key and number, Null told from empty.
  const auto Row = [&](const QString& SqNo, int ItemNo) {
    std::string Out;
    ledger_check::ReadRows(*Dm,
                           ("SELECT * FROM Jnl WHERE SqNo = '" + SqNo + "' AND ItemNo = " + QString::number(ItemNo))
                               .toUtf8()
                               .constData(),
                           [&](TDataSet& Q) {
                             for (int I = 0; I < Q.Fields().Count(); ++I) {
                               TField* F = Q.Fields()[I];
                               // These differ by design: the third line is item 3 in the whole
                               // voucher but item 1 in a voucher of its own.
                               if (F->FieldName() == "SqNo" || F->FieldName() == "ItemNo" || F->FieldName() == "JnlNo")
                                 continue;
                               Out += F->FieldName().toStdString() + "=" +
                                      (F->IsNull() ? std::string("<null>") : F->AsString().toStdString()) + " ";
                             }
                           });
    return Out;
  };
  // This save makes the copies. Below, each line is saved again alone, as TV000100 to TV000103,
  // where its row is the first and so starts fresh.
  const QString Whole = Save("TV000001", Lines);
  for (size_t I = 0; I < Lines.size(); ++I) {
    SCOPED_TRACE(testing::Message() << "line " << I + 1);
    const QString Alone = Save(QStringLiteral("TV00010%1").arg(I), {Lines[I]});
    const std::string Expected = Row(Alone, 1);
    // Two missing rows would both read as empty strings and compare equal.
    EXPECT_FALSE(Expected.empty());
    EXPECT_EQ(Row(Whole, static_cast<int>(I) + 1), Expected);
  }
}

// The rows go in through the module's own journal table: the main journal,
// linked to the voucher, shows them after the save; and the work table's
// statements, kept prepared between saves, let the table go when it closes.
TEST_F(KldVoucher, TheLinkedJournalShowsTheSavedRowsAndTheWorkTableClosesWhole) {
  const double Bank = CurBal("1050");
  SaveVoucher("TV000001", {{"1050", 100, 0}, {"5300", 0, 100}});
  // The posting writes through FJnlPost and then refreshes taJnl, so the rows show without being
  // reopened here.
  EXPECT_EQ(Dm->taJnl.RecordCount(), 2);
  Kld->CloseTVItemTable();
  EXPECT_TRUE(Dm->CreateTempTable(kTVItemTable));
  Kld->OpenTVItemTable();
  const QString SqNo = SaveVoucher("TV000002", {{"1050", 50, 0}, {"5300", 0, 50}});
  EXPECT_EQ(Rows(SqNo), (std::vector<std::string>{"1 1050 50 0", "2 5300 0 50"}));
  // Still 2 and not 4, because the link narrows taJnl to the voucher the header stands on.
  EXPECT_EQ(Dm->taJnl.RecordCount(), 2);
  EXPECT_EQ(CurBal("1050"), Bank + 150);
  ExpectVouchersWhole();
}

// A re-save under the same number: the lines left as they were keep their
// rows as they are, yet a reconciled one is still unmarked, and what did
// change (a remark, an amount moved between two lines) is written.
TEST_F(KldVoucher, ResavingRewritesWhatChangedAndUnmarksReconciledLines) {
  const double Bank = CurBal("1050"), Rent = CurBal("5300"), Light = CurBal("5020");
  const QString SqNo = SaveVoucher("TV000001", {{"1050", 100, 0}, {"5300", 0, 60}, {"5020", 0, 40}, {"5300", 0, 0.5},
                                                {"1050", 0.5, 0}});
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Jnl SET Checked = TRUE WHERE SqNo = '" + SqNo + "' AND ItemNo = 1");
  Locate("TV000001");
  Kld->taTV.Edit();
  ASSERT_TRUE(Kld->taTVItem.Locate("ItemNo", Variant(2.0), {}));
  Kld->taTVItem.Edit();
  Kld->taTVItem.FieldByName("Cr")->SetAsFloat(70);
  Kld->taTVItem.Post();
  ASSERT_TRUE(Kld->taTVItem.Locate("ItemNo", Variant(3.0), {}));
  Kld->taTVItem.Edit();
  Kld->taTVItem.FieldByName("Cr")->SetAsFloat(30);
  Kld->taTVItem.FieldByName("Remark1")->SetAsString("meter");
  Kld->taTVItem.Post();
  Kld->PostTV();
  EXPECT_EQ(Rows(SqNo), (std::vector<std::string>{"1 1050 100 0", "2 5300 0 70", "3 5020 0 30", "4 5300 0 0.5",
                                                  "5 1050 0.5 0"}));
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Jnl WHERE Checked = TRUE"), 0);
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Jnl WHERE SqNo = '" + SqNo + "' AND Remark1 = 'meter'"), 1);
  // The new amounts replace the old ones in the balances: 5300 ends 70 + 0.5 down. Had the second
  // save been added to the first, it would be down 60.5 + 70.5 = 131.
  EXPECT_NEAR(CurBal("1050"), Bank + 100.5, 1e-9);
  EXPECT_NEAR(CurBal("5300"), Rent - 70.5, 1e-9);
  EXPECT_NEAR(CurBal("5020"), Light - 30, 1e-9);
  ExpectVouchersWhole();
}

TEST_F(KldVoucher, CancellingAnEditLeavesTheJournalUntouched) {
  const QString SqNo = SaveVoucher("TV000001", {{"1050", 100, 0}, {"5300", 0, 100}});
  Locate("TV000001");
  Kld->taTV.Edit();
  Kld->taTVItem.First();
  // Takes the line out of the work table and notes it in the register; only a save would carry
  // that to the journal.
  Kld->taTVItem.Delete();
  Kld->taTV.Cancel();
  EXPECT_EQ(Rows(SqNo).size(), 2u);
  // A note left behind would make a later save delete a journal row of this voucher.
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 0);
  ExpectVouchersWhole();
}

// The Insert key opens a gap in front of the current line: the lines after
// it move up by one from the last backwards, and later lines continue past
// the old highest number.
TEST_F(KldVoucher, TheInsertKeyOpensAGapInFrontOfTheCurrentLine) {
  NewVoucher();
  AddLines({{"1050", 10, 0}, {"1050", 20, 0}, {"5300", 0, 30}});
  ASSERT_TRUE(Kld->taTVItem.Locate("ItemNo", Variant(2.0), {}));
  Kld->OpenLineGap(kkTV);
  // Left set, this flag would let later lines past the account and amount rules and keep them out
  // of the totals.
  EXPECT_FALSE(InsertingItemLine);
  EXPECT_EQ(Kld->FItemNo, 2);
  EXPECT_EQ(Kld->OFItemNo, 5);
  Kld->taTVItem.Insert();
  EXPECT_EQ(Kld->taTVItem.FieldByName("ItemNo")->AsFloat(), 2.0);
  Kld->taTVItem.FieldByName("AcCode")->SetAsString("5300");
  Kld->taTVItem.FieldByName("Cr")->SetAsFloat(5);
  Kld->taTVItem.Post();
  // The post takes the larger of 2 and 5 and adds one, so the next new line gets 6.
  EXPECT_EQ(Kld->FItemNo, 6);
  std::vector<std::string> Order;
  for (Kld->taTVItem.First(); !Kld->taTVItem.Eof(); Kld->taTVItem.Next())
    Order.push_back(QStringLiteral("%1 %2")
                        .arg(Kld->taTVItem.FieldByName("ItemNo")->AsFloat())
                        .arg(Kld->taTVItem.FieldByName("Dr")->AsFloat() - Kld->taTVItem.FieldByName("Cr")->AsFloat())
                        .toStdString());
  // Debit less credit tells the lines apart: the new credit of 5 stands between the former first
  // and second lines.
  EXPECT_EQ(Order, (std::vector<std::string>{"1 10", "2 -5", "3 20", "4 -30"}));
  Kld->taTV.Cancel();
}

// The posting commits only what it began: an outer caller's rollback
// takes the voucher and its rows with it.
TEST_F(KldVoucher, AnOuterTransactionKeepsTheVoucherUntilItCommits) {
  const double Bank = CurBal("1050");
  // The save finds this transaction running, so its own commits leave it open.
  Dm->dbKRV.StartTransaction();
  SaveVoucher("TV000001", {{"1050", 100, 0}, {"5300", 0, 100}});
  EXPECT_TRUE(Dm->dbKRV.InTransaction());
  Dm->dbKRV.Rollback();
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM tv"), 0);
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Jnl"), 0);
  EXPECT_EQ(CurBal("1050"), Bank);
}

// A posting that fails part way (an account the chart lacks) leaves
// nothing written, and the voucher stays in editing as typed.
TEST_F(KldVoucher, AFailedPostingLeavesNothingAndKeepsTheVoucherInEditing) {
  const double Bank = CurBal("1050");
  NewVoucher();
  const QString SqNo = Kld->taTV.FieldByName("SQNO")->AsString();
  Kld->taTV.FieldByName("REFNO")->SetAsString("R-7");
  AddLines({{"1050", 100, 0}});
  {
    // The flag must be off again before PostTV: with it set, taTVAfterPost writes no journal rows
    // and nothing would fail.
    FlagScope Bulk(InsertingItemLine, true);  // lets the unknown account into the line
    AddLines({{"9999", 0, 100}});
  }
  // The header row is already written when the posting fails. PostTV rolls back its own
  // transaction and then rebuilds the insert from the snapshot it took before saving.
  EXPECT_THROW(Kld->PostTV(), Exception);
  EXPECT_EQ(Kld->taTV.State(), dsInsert);
  EXPECT_EQ(Kld->taTV.FieldByName("SQNO")->AsString(), SqNo);
  EXPECT_EQ(Kld->taTV.FieldByName("REFNO")->AsString(), "R-7");
  // The lines are in the memory database, outside the rolled back transaction, and are cleared
  // only after a save that commits.
  EXPECT_EQ(Kld->taTVItem.RecordCount(), 2);
  EXPECT_EQ(Kld->dsTVItem.DataSet(), &Kld->taTVItem);
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM tv"), 0);
  EXPECT_TRUE(Rows(SqNo).empty());
  EXPECT_EQ(CurBal("1050"), Bank);
  // Mended, it saves once.
  Kld->taTVItem.Last();
  Kld->taTVItem.Edit();
  Kld->taTVItem.FieldByName("AcCode")->SetAsString("5300");
  Kld->taTVItem.Post();
  Kld->PostTV();
  EXPECT_EQ(Rows(SqNo).size(), 2u);
  ExpectVouchersWhole();
}

// The file layer fails a write while the voucher's rows are committed.
class KldVoucherFaults : public VoucherCompany {
 protected:
  // Puts the fault layer under the module's files, so writes can be counted and one of them made
  // to fail.
  void SetUp() override { SetUpModule(&Faults); }
  TVODFaultFileManager Faults;
};

TEST_F(KldVoucherFaults, AWriteThatFailsMidwayLeavesTheBooksAsTheyWereAndASecondSavePostsOnce) {
  // Committed before the fault is set, to show at the end that the failure left an older voucher
  // alone.
  const QString Earlier = SaveVoucher("TV000001", {{"1050", 40, 0}, {"5300", 0, 40}});
  const double Bank = CurBal("1050");
  Kld->taTV.Append();
  Kld->taTV.FieldByName("JNLNO")->SetAsString("TV000002");
  Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-02-11"));
  const QString SqNo = Kld->taTV.FieldByName("SQNO")->AsString();
  AddLines({{"1050", 100, 0}, {"5300", 0, 60}, {"5020", 0, 40}});
  // Count the writes a save makes on a copy of the same work, then fail
  // one half way through them.
  const int32_t Before = Faults.Count(TVODFaultKind::fkWrite);
  int32_t Writes = 0;
  {
    // With this transaction open PostTV commits nothing itself, so the count covers the posting
    // and the commit that follows it.
    Dm->dbKRV.StartTransaction();
    const int32_t Start = Faults.Count(TVODFaultKind::fkWrite);
    Kld->PostTV();
    Dm->dbKRV.Commit(true);
    Writes = Faults.Count(TVODFaultKind::fkWrite) - Start;
    (void)Before;
  }
  // With more than 2 writes, Writes / 2 is at least 1 and less than the whole, so the fault falls
  // inside the save; 3 writes give 1.
  ASSERT_GT(Writes, 2);
  // Put it back as it was: delete that voucher and start the same one again.
  Kld->DeleteTV();
  ExpectVouchersWhole();
  const double BankAgain = CurBal("1050");
  EXPECT_EQ(BankAgain, Bank);
  Kld->taTV.Append();
  Kld->taTV.FieldByName("JNLNO")->SetAsString("TV000002");
  Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-02-11"));
  const QString Second = Kld->taTV.FieldByName("SQNO")->AsString();
  AddLines({{"1050", 100, 0}, {"5300", 0, 60}, {"5020", 0, 40}});
  Faults.FailAt(TVODFaultKind::fkWrite, Writes / 2, EIO);
  EXPECT_ANY_THROW(Kld->PostTV());
  // Without this check an unrelated exception would satisfy the line above.
  EXPECT_TRUE(Faults.Failed());
  // Lifted before the books are read, and so that the second save can go through.
  Faults.ClearFaults();
  EXPECT_EQ(Kld->taTV.State(), dsInsert);
  EXPECT_EQ(Kld->taTV.FieldByName("JNLNO")->AsString(), "TV000002");
  EXPECT_EQ(Kld->taTVItem.RecordCount(), 3);
  EXPECT_TRUE(Rows(Second).empty());
  EXPECT_EQ(CurBal("1050"), Bank);
  ExpectVouchersWhole();
  Kld->PostTV();
  EXPECT_EQ(Rows(Second).size(), 3u);
  // Up by 100 and not 200: the failed attempt added nothing.
  EXPECT_EQ(CurBal("1050"), Bank + 100);
  EXPECT_EQ(Rows(Earlier).size(), 2u);
  ExpectVouchersWhole();
  (void)SqNo;
}

// Writers killed at random while they save vouchers: every voucher that
// is there is whole, and the books agree with the journal.
TEST(KldVoucherKill, VouchersSurviveKillNineWhole) {
  int Rounds = 2;
  // At least one round runs; 0 or text that is not a number comes out as 1.
  if (const char* Given = std::getenv("QVS_KLD_KILL_ROUNDS")) Rounds = std::max(1, std::atoi(Given));
  // Seeded anew on each run, so the kill falls at different moments.
  std::mt19937 Random(std::random_device{}());
  for (int Round = 0; Round < Rounds; ++Round) {
    SCOPED_TRACE(Round);
    rights_test::Folders F;
    // Each round works on its own copy of the template, so the counts below concern this round's
    // writer alone.
    std::filesystem::copy(ledger_test::LedgerTemplatePath() / "data", F.Data,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    F.UseCompany();
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      // The child is the writer. It opens its own modules after the fork and saves until it is
      // killed; if something throws, it leaves through _exit and runs no more of the test.
      try {
        ProgramEdition = QStringLiteral("KRV");
        UserId = QStringLiteral("ADMIN");
        TScriptedResponder Responder;
        Tdm Dm(F.Options());
        Dm.ConnectMCOM();
        Dm.ConnectDatabase();
        TdmKLD Kld(Dm);
        Kld.taTV.Open();
        Kld.OpenTVItemTable();
        Kld.LinkJournal();
        for (int I = 0;; ++I) {
          Kld.taTV.Append();
          Kld.taTV.FieldByName("JNLNO")->SetAsString(QStringLiteral("K%1").arg(I, 6, 10, QLatin1Char('0')));
          Kld.taTV.FieldByName("JNLDATE")->SetAsDateTime(Date("2018-03-01"));
          for (const char* Code : {"1050", "5300", "5020"}) {
            Kld.taTVItem.Append();
            Kld.taTVItem.FieldByName("AcCode")->SetAsString(QString::fromLatin1(Code));
            // 1050 takes the debit and the other two accounts half of it each, so every voucher
            // balances: for I = 1, 11 against 5.5 and 5.5.
            Kld.taTVItem.FieldByName(Code[0] == '1' ? "Dr" : "Cr")->SetAsFloat(Code[0] == '1' ? 10 + I : (10 + I) / 2.0);
            Kld.taTVItem.Post();
          }
          Kld.PostTV();
          // Sent once the first PostTV has returned, so at least one voucher is committed before
          // the parent starts its random wait.
          if (I == 0) (void)!::write(Ready[1], "r", 1);
        }
      } catch (...) {
      }
      ::_exit(1);
    }
    char Byte = 0;
    ASSERT_EQ(::read(Ready[0], &Byte, 1), 1);
    // Somewhere within the next few saves.
    pollfd None{-1, 0, 0};
    ::poll(&None, 0, std::uniform_int_distribution<int>(0, 400)(Random));
    ::kill(Pid, SIGKILL);
    // The child is waited for before its data is opened here, so the writer is surely gone by
    // then.
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    ::close(Ready[0]);
    ::close(Ready[1]);

    // What the child assigned stayed in its own process, so the parent sets these for itself.
    ProgramEdition = QStringLiteral("KRV");
    UserId = QStringLiteral("ADMIN");
    TScriptedResponder Responder;
    Tdm Dm(F.Options());
    Dm.ConnectMCOM();
    // The data must open straight after the kill, with no repair step in between.
    ASSERT_TRUE(Dm.ConnectDatabase());
    const std::vector<std::string> Problems = ledger_check::LedgerProblems(Dm);
    for (const std::string& P : Problems) ADD_FAILURE() << P;
    const int Vouchers = Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM tv");
    EXPECT_GE(Vouchers, 1);
    // Each voucher has three lines, so one stored only in part would upset this count.
    EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT * FROM Jnl"), 3 * Vouchers);
    // The count alone could still come out right if rows without a voucher made up for rows lost
    // from another.
    EXPECT_EQ(Dm.ExecSQL(Dm.dbKRV, "SELECT SqNo FROM Jnl WHERE SqNo NOT IN (SELECT SQNO FROM tv)"), 0);
    // These outlive the round, so they are cleared for whatever runs next.
    UserId.clear();
    ProgramEdition.clear();
  }
}

}  // namespace
