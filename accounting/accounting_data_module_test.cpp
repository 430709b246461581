/*
 * Exercises the voucher, client payment and vendor payment headers of the accounting data module
 * against a real test company. Tests drive the datasets as an entry window would (Append or Edit,
 * set fields, Post or Cancel) and then look at the effects: work tables, next line number, bill
 * register, data sources, period and revision. Much of the behaviour hangs on process-wide flags
 * and the edition, so tests set these through scopes or put them back by hand. The fixture opens
 * just the voucher header, so payment headers must be opened before use.
 */
#include "accounting/accounting_data_module.h"

#include <gtest/gtest.h>

#include "accounting/accounting_test_support.h"
#include "core/company/own_transaction.h"
#include "engine/foundation/fault_file.h"
#include "platform/rtl/exception.h"

namespace {

using kld_test::Date;
using kld_test::VoucherCompany;

class KldHeaders : public VoucherCompany {};

// CreateTempTable serves as the probe: it answers true when it had to make the table and false
// when one of that name exists. False after opening therefore proves the window's tables are
// there, and true after closing proves they were dropped.
TEST_F(KldHeaders, WorkTablesAreMadeForTheWindowAndDroppedWhenItCloses) {
  for (TKldKind K : {kkTV, kkCP, kkVP}) {
    SCOPED_TRACE(int(K));
    const QString Name = K == kkTV ? kTVItemTable : K == kkCP ? kCPItemTable : kVPItemTable;
    // The in-memory work tables live as long as the process's engine, so a
    // window an earlier test left open may have made them: start from none.
    K == kkTV ? Kld->CloseTVItemTable() : K == kkCP ? Kld->CloseCPItemTable() : Kld->CloseVPItemTable();
    EXPECT_TRUE(Dm->CreateTempTable(Name));
    K == kkTV ? Kld->OpenTVItemTable() : K == kkCP ? Kld->OpenCPItemTable() : Kld->OpenVPItemTable();
    EXPECT_FALSE(Dm->CreateTempTable(Name));
    EXPECT_FALSE(Dm->CreateTempTable(kBillNoTable));
    EXPECT_TRUE(Kld->WorkTable(K).Active());
    EXPECT_TRUE(Dm->taBillNo.Active());
    K == kkTV ? Kld->CloseTVItemTable() : K == kkCP ? Kld->CloseCPItemTable() : Kld->CloseVPItemTable();
    // These probes make the tables again, so each pass leaves them behind; the close at the head
    // of the next pass clears its own work table before probing.
    EXPECT_TRUE(Dm->CreateTempTable(Name));
    EXPECT_TRUE(Dm->CreateTempTable(kBillNoTable));
  }
  // The loop ended with the tables closed, so the voucher lines are opened again to look at their
  // fields. The format groups thousands and keeps two decimals: 1234.5 shows as 1,234.50.
  Kld->OpenTVItemTable();
  EXPECT_EQ(Kld->taTVItem.FieldByName("Dr")->DisplayFormat(), "#,0.00");
  EXPECT_TRUE(Kld->taTVItem.FindField("EName") != nullptr);
}

// Every new header is offered the sequence counter's number, which only
// its save steps: a cancel uses nothing up.
TEST_F(KldHeaders, NewHeadersAreOfferedTheCounterAndACancelUsesNothing) {
  struct Case {
    TKldKind Kind;
    const char* Key;
  } Cases[] = {{kkTV, "SQNO"}, {kkCP, "SqNo"}, {kkVP, "SqNo"}};
  Dm->TakeSqNo();  // the numbering record
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Key);
    TVODTable& H = Kld->Header(C.Kind);
    if (!H.Active()) H.Open();
    // Read from the stored record before Append, then again during the insert and after the
    // cancel, so a step taken at either point would show.
    const QString Counter = SystemNo("SQNO");
    H.Append();
    EXPECT_EQ(H.FieldByName(C.Key)->AsString(), Counter);
    EXPECT_EQ(SystemNo("SQNO"), Counter);
    H.Cancel();
    EXPECT_EQ(SystemNo("SQNO"), Counter);
  }
  Kld->taTV.Append();
  EXPECT_EQ(Kld->taTV.FieldByName("VTYPE")->AsString(), "GL");
  EXPECT_EQ(Kld->taTV.FieldByName("STATUS")->AsString(), "P");
  EXPECT_FALSE(Kld->taTV.FieldByName("PRINTED")->AsBoolean());
  Kld->taTV.Cancel();
  Kld->taCP.Append();
  EXPECT_EQ(Kld->taCP.FieldByName("CurCode")->AsString(), "HKD");
  EXPECT_EQ(Kld->taCP.FieldByName("CurRate")->AsFloat(), 1.0);
  Kld->taCP.Cancel();
}

TEST_F(KldHeaders, EditingNumbersTheNextLineAfterTheStoredOnes) {
  const QString Empty = SaveVoucher("TV000010", {});  // a header without lines
  // Debits and credits both come to 15, so the voucher balances.
  const QString Four = SaveVoucher("TV000011", {{"1050", 10, 0}, {"5300", 0, 10}, {"1050", 5, 0}, {"5300", 0, 5}});
  Locate("TV000010");
  Kld->taTV.Edit();
  // FItemNo is the number the next new line will take: 1 with nothing stored, and 5 below after
  // four stored lines.
  EXPECT_EQ(Kld->FItemNo, 1);
  EXPECT_EQ(Kld->taTVItem.RecordCount(), 0);
  Kld->taTV.Cancel();
  Locate("TV000011");
  {
    // The stored lines come into the work table as they were.
    bool SawLoading = false;
    // The module's own handler is kept and called from the wrapper, so loading runs as usual while
    // the flag is watched. It must be put back before this block ends, because the wrapper refers
    // to locals of the block.
    auto Saved = Kld->taTVItem.AfterPost;
    Kld->taTVItem.AfterPost = [&](TDataSet* D) {
      SawLoading = SawLoading || LoadingWorkLines;
      Saved(D);
    };
    Kld->taTV.Edit();
    Kld->taTVItem.AfterPost = Saved;
    EXPECT_TRUE(SawLoading);
  }
  EXPECT_FALSE(LoadingWorkLines);
  EXPECT_EQ(Kld->FItemNo, 5);
  EXPECT_EQ(Kld->taTVItem.RecordCount(), 4);
  EXPECT_EQ(Kld->dsTVItem.DataSet(), &Kld->taTVItem);
  EXPECT_FALSE(Kld->taTVItem.FieldByName("Edited")->AsBoolean());
  Kld->taTV.Cancel();
  // Cancel empties the work table and points the grid's source back at the stored journal.
  EXPECT_EQ(Kld->taTVItem.RecordCount(), 0);
  EXPECT_EQ(Kld->dsTVItem.DataSet(), &Dm->taJnl);
  (void)Empty;
  (void)Four;
}

// The date rules of the three headers, as a table.
TEST_F(KldHeaders, DateRules) {
  // Closes March 2018 alone, so 2018-03-05 meets the lock and 2018-04-05 does not.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Period SET Close = TRUE WHERE Period = '201803'");
  struct Case {
    const char* Name;
    TKldKind Kind;
    const char* Date;
    bool Showing;
    bool Inserting;  // InsertingItemLine
    QString Edition;
    const char* Refusal;      // of the change; empty: accepted
    const char* SaveRefusal;  // of the test a Save runs
  } Cases[] = {
      {"voucher before the year, window showing", kkTV, "2017-12-31", true, false, "KRV", "NotInPeriod", "NotInPeriod"},
      {"voucher before the year, no window", kkTV, "2017-12-31", false, false, "KRV", "", "NotInPeriod"},
      {"voucher in a closed period", kkTV, "2018-03-05", false, false, "KRV", "PeriodLocked", "PeriodLocked"},
      {"voucher in an open period", kkTV, "2018-04-05", true, false, "KRV", "", ""},
      {"client payment in a closed period", kkCP, "2018-03-05", true, false, "KRV", "PeriodLocked", "PeriodLocked"},
      {"client payment, closed period, bulk", kkCP, "2018-03-05", true, true, "KRV", "", ""},
      {"vendor payment, closed period", kkVP, "2018-03-05", true, false, "KRV", "PeriodLocked", "PeriodLocked"},
      {"vendor payment, till edition without ledger", kkVP, "2018-03-05", true, false, "QVS", "", ""},
      {"vendor payment, till edition, outside the year", kkVP, "2017-12-31", true, false, "QVS", "", ""},
      {"client payment, till edition without ledger", kkCP, "2018-03-05", true, false, "QVS", "PeriodLocked",
       "PeriodLocked"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ProgramEdition = C.Edition;
    // Stands for a till that does not post to the ledger; the QVS rows depend on it.
    Dm->PosUpdateGl = [] { return false; };
    kld_test::FakeEntryForm Form(C.Showing);
    Kld->RegisterEntryForm(C.Kind, &Form);
    TVODTable& H = Kld->Header(C.Kind);
    if (!H.Active()) H.Open();
    H.Append();
    const char* DateField = C.Kind == kkTV ? "JNLDATE" : "JnlDate";
    const char* PeriodField = C.Kind == kkTV ? "ACPERIOD" : "AcPeriod";
    // A known period set beforehand makes a kept one visible: the 2017 rows must still read
    // 201801, whether the date was refused or let stand.
    H.FieldByName(PeriodField)->SetAsString("201801");
    TScriptedResponder Responder;
    bool Aborted = false;
    // Lasts to the end of the pass, so the save test below runs under the same bulk setting as the
    // change.
    FlagScope Bulk(InsertingItemLine, C.Inserting);
    try {
      H.FieldByName(DateField)->SetAsDateTime(Date(C.Date));
    } catch (const EAbort&) {
      Aborted = true;
    }
    const QString Refusal = QString::fromLatin1(C.Refusal);
    EXPECT_EQ(Aborted, !Refusal.isEmpty());
    EXPECT_EQ(Responder.Keys(), Refusal.isEmpty() ? QStringList{} : QStringList{Refusal});
    // Focus moves to the date control just when the change is refused and the window is showing;
    // the closed-period voucher without a window is refused with no focus.
    EXPECT_EQ(Form.Focused, Refusal.isEmpty() || !C.Showing ? QString() : QString(C.Kind == kkTV ? "DBDTVoucherDate" : "DBEditJnlDate"));
    if (C.Kind == kkTV && QString(C.Date).startsWith("2017")) {
      EXPECT_EQ(H.FieldByName(PeriodField)->AsString(), "201801");  // keeps its old period
    }
    // The same test at Save, which refuses a date the change let stand.
    EXPECT_EQ(Kld->DateRefusal(C.Kind), QString::fromLatin1(C.SaveRefusal));
    H.Cancel();
    // The form is a local of this pass, so the module must let go of its pointer before the pass
    // ends.
    Kld->UnregisterEntryForm(C.Kind, &Form);
  }
  // The edition is global and would otherwise carry over into later tests.
  ProgramEdition = QStringLiteral("KRV");
}

TEST_F(KldHeaders, PaymentRevisionsCountTheSavesOfAStoredPayment) {
  Kld->taCP.Open();
  Kld->taCP.Append();
  Kld->taCP.FieldByName("JnlNo")->SetAsString("CP000001");
  Kld->taCP.FieldByName("JnlDate")->SetAsDateTime(Date("2018-02-03"));
  // A payment saved with a null total must come back as 0, checked after the Post.
  Kld->taCP.FieldByName("TotalPaid")->Clear();
  Kld->taCP.Post();
  EXPECT_EQ(Kld->taCP.FieldByName("Revision")->AsFloat(), 0.0);
  EXPECT_EQ(Kld->taCP.FieldByName("AcPeriod")->AsString(), "201802");
  EXPECT_EQ(Kld->taCP.FieldByName("TotalPaid")->AsFloat(), 0.0);
  EXPECT_EQ(Kld->taCP.FieldByName("ModifiedBy")->AsString(), "ADMIN");
  // Two saves with no field changed still count, taking the revision from 0 to 2; the first Post,
  // which stored the payment, left it at 0.
  for (int I = 0; I < 2; ++I) {
    Kld->taCP.Edit();
    Kld->taCP.Post();
  }
  EXPECT_EQ(Kld->taCP.FieldByName("Revision")->AsFloat(), 2.0);
  // The bulk writers leave the stamps and the revision alone.
  FlagScope Importing(ImportingData, true);
  Kld->taCP.Edit();
  Kld->taCP.Post();
  EXPECT_EQ(Kld->taCP.FieldByName("Revision")->AsFloat(), 2.0);
}

TEST_F(KldHeaders, AHeaderTableOpensOnItsLastRowExceptForTheMergeImport) {
  SaveVoucher("TV000001", {});
  SaveVoucher("TV000002", {});
  Kld->taTV.Close();
  Kld->taTV.Open();
  EXPECT_EQ(Kld->taTV.FieldByName("JNLNO")->AsString(), "TV000002");
  Kld->taTV.Close();
  // Set while the table is closed, since the move to the last row happens on opening. With the
  // flag on, the cursor stays on the first voucher.
  FlagScope Importing(ImportingData, true);
  Kld->taTV.Open();
  EXPECT_EQ(Kld->taTV.FieldByName("JNLNO")->AsString(), "TV000001");
}

TEST_F(KldHeaders, EditingAPaymentLoadsItsPaidItemsAndRegistersTheirBills) {
  Kld->OpenCPItemTable();
  Kld->taCP.Open();
  Kld->taCP.Append();
  // Taken before the Post because the paid items inserted below are tied to the payment by this
  // number.
  const QString SqNo = Kld->taCP.FieldByName("SqNo")->AsString();
  Kld->taCP.FieldByName("JnlNo")->SetAsString("CP000001");
  Kld->taCP.FieldByName("JnlDate")->SetAsDateTime(Date("2018-02-03"));
  Kld->taCP.Post();
  // Stored as a saved payment of 70 has it. The old amount kept is what
  // the payment relieved the party of: the payment at its rate less its
  // exchange difference.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE CP SET TotalPaid = 70, ForTotalPaid = 70, TotalExchangeAmt = 0");
  // The update went round the dataset by SQL, so its current row must be read again before Edit
  // uses the totals.
  Kld->taCP.Refresh();
  // Both uses of %2 take the same I, giving items 1 and 2 with bills SI00001 and SI00002, at 35
  // each: 70 in all, matching the header.
  for (int I = 1; I <= 2; ++I)
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO InvPaidItem (SqNo, ItemNo, JnlNo, BillNo, MCode, Pay, "
                                          "JnlPay, Source) VALUES ('%1', %2, 'CP000001', 'SI0000%2', 'C1', 35, 35, "
                                          "'CP')")
                               .arg(SqNo)
                               .arg(I));
  // Another payment's item is not this one's.
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO InvPaidItem (SqNo, ItemNo, BillNo) VALUES ('99999999999999999999', 1, 'X')");
  bool SawLoading = false;
  Kld->taCPItem.BeforePost = [&](TDataSet*) { SawLoading = SawLoading || LoadingWorkLines; };
  Kld->taCP.Edit();
  EXPECT_TRUE(SawLoading);
  EXPECT_FALSE(LoadingWorkLines);
  EXPECT_EQ(Kld->taCPItem.RecordCount(), 2);
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 2);
  EXPECT_TRUE(Dm->taBillNo.FindKey({Variant(u"SI00002"), Variant(2.0)}));
  // Two items loaded, so the next is 3. TempCr is 70 paid less an exchange difference of 0.
  EXPECT_EQ(Kld->FItemNo, 3);
  EXPECT_EQ(Kld->TempCr, 70.0);
  EXPECT_EQ(Kld->TempJnlNo, "CP000001");
  EXPECT_EQ(Kld->dsCpItem.DataSet(), &Kld->taCPItem);
  // Cancel must undo everything Edit set up: work lines, registered bills, the old amount and the
  // grid's source.
  Kld->taCP.Cancel();
  EXPECT_EQ(Kld->taCPItem.RecordCount(), 0);
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 0);
  EXPECT_EQ(Kld->TempCr, 0.0);
  EXPECT_EQ(Kld->dsCpItem.DataSet(), &Kld->taInvPaidItem);
}

}  // namespace
