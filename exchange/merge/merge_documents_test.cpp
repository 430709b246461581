// The document steps of the merge: company A's documents, saved and posted
// through the data modules, exported whole and merged into company B, which
// has A's master files and none of its documents; B is then read back by
// SQL of its own.

#include <gtest/gtest.h>

#include "exchange/merge/merge_documents_test_support.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "pos/pos_data_module.h"

namespace {

using namespace merge_documents_test;

TEST_F(MergeDocumentsTest, RoundTripFromAToBAndAgain) {
  AddHistory();
  ExpectBooksAgree();
  const auto A = Books();
  const double PartyC1 = Number("SELECT CURBAL FROM Client WHERE MCode = 'C1'");
  const double PartyV1 = Number("SELECT CURBAL FROM Client WHERE MCode = 'V1'");
  const double Received = Number("SELECT SUM(TotalPaid) FROM cp");
  const double PaidOut = Number("SELECT SUM(TotalPaid) FROM vp");
  ASSERT_GT(Received, 0);
  ASSERT_GT(PaidOut, 0);
  Export();
  BecomeB();
  ASSERT_EQ(One("SELECT COUNT(*) FROM si"), "0");

  const TResult First = Merge();
  ASSERT_EQ(J(First.Keys), "Import");
  EXPECT_TRUE(First.ButtonsEnabled);
  const auto B = Books();
  for (const auto& [Name, Rows] : A) EXPECT_EQ(J(B.at(Name)), J(Rows)) << Name.toStdString();
  // A merged payment is posted as one entered here: its journal rows and
  // its party's balance, which B then shares with A.
  EXPECT_NEAR(Number("SELECT CURBAL FROM Client WHERE MCode = 'C1'"), PartyC1, 0.005);
  EXPECT_NEAR(Number("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), PartyV1, 0.005);
  EXPECT_EQ(One("SELECT COUNT(*) FROM Jnl WHERE Source IN ('CP', 'VP')"), "4");
  ExpectBooksBalance();
  ExpectBooksAgree();
  // Every merged number is registered under its kind; orders and
  // quotations are not.
  EXPECT_EQ(J(Rows("SELECT UNo, \"Type\" FROM UNo ORDER BY UNo")),
            J({"UNo=CP1|Type=CP", "UNo=DN1|Type=DN", "UNo=SA1|Type=SA", "UNo=SI1|Type=SI", "UNo=SI2|Type=SI",
               "UNo=SR1|Type=SR", "UNo=TV1|Type=TV", "UNo=VI1|Type=VI", "UNo=VP1|Type=VP", "UNo=VR1|Type=VR"}));
  // Merged paid items carry their payment's kind.
  EXPECT_EQ(J(Rows("SELECT JnlNo, Source FROM InvPaidItem ORDER BY JnlNo")), J({"JnlNo=CP1|Source=CP", "JnlNo=VP1|Source=VP"}));
  const QStringList Log = First.Log;
  for (const auto& [Heading, New] : {std::pair{"Stock Adjustment File", 1}, {"Purchase Order", 1}, {"Sales Order", 1},
                                     {"Quotation", 1}, {"Vendor Invoice", 1}, {"Purchase Return", 1},
                                     {"Sales Invoice", 2}, {"Sales Return", 1}, {"Delivery Note", 1},
                                     {"Transfer Voucher", 1}, {"Customer Payment", 1}, {"Vendor Payment", 1}}) {
    const int At = Log.indexOf(Heading);
    ASSERT_GE(At, 0) << Heading;
    EXPECT_EQ(J(Log.mid(At, 4)), J(StepLog(Heading, 0, New)));
  }
  EXPECT_EQ(Log.indexOf("Sales Memo"), -1);  // the back office without the till's program file

  // Again: nothing changes.
  const auto Before = Books();
  const std::string Register = J(Rows("SELECT * FROM UNo ORDER BY UNo"));
  const TResult Second = Merge();
  for (const QString& Line : Second.Log) EXPECT_FALSE(Line.startsWith("Total new record: 1")) << Line.toStdString();
  EXPECT_EQ(Second.Log.filter("Total modified record: 0").size(), Second.Log.filter("Total modified record").size());
  EXPECT_EQ(Second.Log.filter("Total new record: 0").size(), Second.Log.filter("Total new record").size());
  const auto After = Books();
  for (const auto& [Name, Rows] : Before) EXPECT_EQ(J(After.at(Name)), J(Rows)) << Name.toStdString();
  EXPECT_EQ(J(Rows("SELECT * FROM UNo ORDER BY UNo")), Register);
}

// Dates, taken numbers and older, newer and equal local copies, all in one
// merge of A's own export back into A.
TEST_F(MergeDocumentsTest, TheCasesOfOneMerge) {
  Save(tkSi, "SI1", "C1", {{"A", 3, 10}, {"B", 1, 4}, {"SV", 1, 5}});
  for (const char* No : {"SI2", "SI3", "SIX"}) Save(tkSi, No, "C1", {{"A", 1, 7}});
  Save(tkSi, "SI4", "C1", {{"A", 1, 8}});
  Save(tkSi, "SI5", "C1", {{"A", 1, 9}});
  for (const char* No : {"PO1", "PO2"}) Save(tkPo, No, "V1", {{"B", 2, 1}}, 7.8);
  Export();
  for (const char* No : {"SI2", "SI3", "SIX"}) Delete(tkSi, No);
  for (const char* No : {"PO1", "PO2"}) Delete(tkPo, No);
  // B uses SIX for a vendor invoice.
  Save(tkVi, "SIX", "V2", {{"B", 1, 1}});
  ASSERT_EQ(Dm->CheckBillNo("SIX", One("SELECT SqNo FROM vi WHERE BillNo = 'SIX'"), "VI"), "SIX");
  const QString SqNo1 = One("SELECT SqNo FROM si WHERE BillNo = 'SI1'");
  InSource({
      "UPDATE si SET BillDate = DATE '2017-12-31' WHERE BillNo = 'SI2'",
      "UPDATE si SET BillDate = DATE '2018-12-31' WHERE BillNo = 'SI3'",
      "UPDATE po SET BillDate = DATE '2010-05-05' WHERE BillNo = 'PO1'",
      "UPDATE po SET BillDate = DATE '2019-01-01' WHERE BillNo = 'PO2'",
      // SI1 is newer at the source: line 1 changed, 3 gone, 4 new.
      "UPDATE si SET ModifiedDate = " + Stamp("2030-01-01 10:00:00") +
          ", ItemTotal = 62, ForItemTotal = 62, ProductAmt = 62, ForProductAmt = 62, ServiceAmt = 0, "
          "ForServiceAmt = 0 WHERE BillNo = 'SI1'",
      "UPDATE siitem SET Qty = 5, NetItemAmt = 50 WHERE BillNo = 'SI1' AND ItemNo = 1",
      "DELETE FROM siitem WHERE BillNo = 'SI1' AND ItemNo = 3",
      "INSERT INTO siitem (SqNo, ItemNo, BillNo, StockCode, Qty, UnitPrice, ForUnitPrice, NetItemAmt, Unit) VALUES ('" +
          SqNo1 + "', 4, 'SI1', 'B', 2, 4, 4, 8, 'BOX')",
      // SI4 is older at the source, SI5 as new: both differ in a line.
      "UPDATE si SET ModifiedDate = " + Stamp("2001-01-01 10:00:00") + " WHERE BillNo = 'SI4'",
      "UPDATE siitem SET Qty = 99 WHERE BillNo IN ('SI4', 'SI5')",
  });
  const std::string Register = J(Rows("SELECT UNo, \"Type\", SqNo FROM UNo ORDER BY UNo", {}));
  const double AOnHand = Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'");
  const double BOnHand = Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'B'");
  const QStringList Untouched = Rows("SELECT * FROM siitem WHERE BillNo IN ('SI4', 'SI5') ORDER BY BillNo, ItemNo", {});

  const TResult R = Merge();
  EXPECT_EQ(J(R.Log.mid(R.Log.indexOf("Purchase Order"), 4)), J(StepLog("Purchase Order", 0, 1)));
  const int At = R.Log.indexOf("Sales Invoice");
  ASSERT_GE(At, 0) << J(R.Log);
  EXPECT_EQ(J(R.Log.mid(At, 5)),
            J(QStringList{"Sales Invoice", "Transaction Number SIX was used by others, so can't be imported."} +
              StepLog("Sales Invoice", 1, 1).mid(1)));

  EXPECT_EQ(One("SELECT COUNT(*) FROM si WHERE BillNo = 'SI2'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM si WHERE BillNo = 'SI3'"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM po WHERE BillNo = 'PO1'"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM po WHERE BillNo = 'PO2'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM si WHERE BillNo = 'SIX'"), "0");
  // The register holds what it held, and the one invoice added.
  EXPECT_EQ(J(Rows("SELECT UNo, \"Type\", SqNo FROM UNo WHERE UNo <> 'SI3' ORDER BY UNo", {})), Register);
  EXPECT_EQ(One("SELECT \"Type\" FROM UNo WHERE UNo = 'SI3'"), "SI");
  // The older copy: its lines replaced, deleted and added; its postings
  // follow.
  EXPECT_EQ(J(Rows("SELECT ItemNo, StockCode, Qty FROM siitem WHERE BillNo = 'SI1' ORDER BY ItemNo", {})),
            J({"ItemNo=1|StockCode=A|Qty=5", "ItemNo=2|StockCode=B|Qty=1", "ItemNo=4|StockCode=B|Qty=2"}));
  EXPECT_EQ(J(Rows("SELECT StockCode, Qty FROM StockJnl WHERE SqNo = '" + SqNo1 + "' ORDER BY ItemNo", {})),
            J({"StockCode=A|Qty=5", "StockCode=B|Qty=1", "StockCode=B|Qty=2"}));
  EXPECT_EQ(Number("SELECT ItemTotal FROM InvUnpay WHERE BillNo = 'SI1'"), 62);
  // A: two more out for SI1, one out for SI3; B: two more out.
  EXPECT_EQ(Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), AOnHand - 2 - 1);
  EXPECT_EQ(Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'B'"), BOnHand - 2);
  EXPECT_EQ(J(Rows("SELECT * FROM siitem WHERE BillNo IN ('SI4', 'SI5') ORDER BY BillNo, ItemNo", {})), J(Untouched));
  ExpectBooksAgree();
}

// A voucher older here is replaced row by row; one whose number another
// kind holds stays out; a payment that its table refuses takes the whole
// step back, and the steps before stay.
TEST_F(MergeDocumentsTest, VouchersAndAPaymentRefused) {
  Save(tkSi, "SI1", "C1", {{"A", 1, 30}});
  Save(tkSi, "SI2", "C1", {{"A", 1, 40}});
  SaveVoucher("TV1", 250);
  SaveVoucher("TV2", 10);
  SavePayment(kkCP, "CP1", "C1", "SI1", 5);
  SavePayment(kkCP, "CP2", "C1", "SI2", 6);
  Export();
  DeleteVoucher("TV2");
  ASSERT_EQ(Dm->CheckBillNo("TV2", "X", "SI"), "TV2");
  DeletePayment(kkCP, "CP1");
  DeletePayment(kkCP, "CP2");
  const QString Tv1 = One("SELECT SQNO FROM tv WHERE JNLNO = 'TV1'");
  const double Dr0 = Number("SELECT CurBal FROM AcChart WHERE AcCode = '" + Account(0) + "'");
  const double Cr1 = Number("SELECT CurBal FROM AcChart WHERE AcCode = '" + Account(1) + "'");
  const double Other = Number("SELECT CurBal FROM AcChart WHERE AcCode = '" + Account(2) + "'");
  InSource({
      "UPDATE tv SET ModifiedDate = " + Stamp("2030-01-01 10:00:00") + ", TOTALDR = 300, TOTALCR = 300 WHERE "
      "JNLNO = 'TV1'",
      "UPDATE jnl SET Dr = 300 WHERE JnlNo = 'TV1' AND ItemNo = 1",
      "UPDATE jnl SET Cr = 300, AcCode = '" + Account(2) + "' WHERE JnlNo = 'TV1' AND ItemNo = 2",
  });
  const TResult Good = Merge();
  EXPECT_NE(Good.Log.indexOf("Transaction Number TV2 was used by others, so can't be imported."), -1) << J(Good.Log);
  EXPECT_EQ(One("SELECT COUNT(*) FROM tv WHERE JNLNO = 'TV2'"), "0");
  EXPECT_EQ(One("SELECT \"Type\" FROM UNo WHERE UNo = 'TV2'"), "SI");
  EXPECT_EQ(J(Rows("SELECT ItemNo, AcCode, Dr, Cr FROM Jnl WHERE SqNo = '" + Tv1 + "' ORDER BY ItemNo", {})),
            J({"ItemNo=1|AcCode=" + Account(0) + "|Dr=300|Cr=0", "ItemNo=2|AcCode=" + Account(2) + "|Dr=0|Cr=300"}));
  EXPECT_NEAR(Number("SELECT CurBal FROM AcChart WHERE AcCode = '" + Account(0) + "'") - Dr0, 50, 0.005);
  EXPECT_NEAR(Number("SELECT CurBal FROM AcChart WHERE AcCode = '" + Account(1) + "'") - Cr1, 250, 0.005);
  // The third account also takes in the two payments, posted as merged.
  EXPECT_NEAR(Number("SELECT CurBal FROM AcChart WHERE AcCode = '" + Account(2) + "'") - Other, -300 + 5 + 6, 0.005);
  EXPECT_EQ(Number("SELECT Paid FROM InvUnpay WHERE BillNo = 'SI1'"), 5);
  EXPECT_EQ(Number("SELECT Paid FROM InvUnpay WHERE BillNo = 'SI2'"), 6);
  ExpectBooksBalance();

  // Now the same payments again, the second's item refused by its table.
  for (const char* No : {"CP1", "CP2"}) {
    DeletePayment(kkCP, No);
    Dm->DeleteBillNo(No);
  }
  DeleteVoucher("TV1");
  const auto Rules = Kld->taInvPaidItem.BeforePost;
  Kld->taInvPaidItem.BeforePost = [&](TDataSet* D) {
    if (Rules) Rules(D);
    if (D->FieldByName("JnlNo")->AsString() == "CP2") throw Exception(u"the paid item was refused");
  };
  const std::string Before = J(Rows("SELECT * FROM InvUnpay ORDER BY BillNo", {}));
  const std::string Register = J(Rows("SELECT * FROM UNo ORDER BY UNo", {}));
  const TResult Failed = Merge({mrYes, mrOk});
  EXPECT_EQ(Failed.Log.value(Failed.Log.size() - 1), "Customer Payment") << J(Failed.Log);
  EXPECT_TRUE(Failed.ButtonsEnabled);
  EXPECT_EQ(One("SELECT COUNT(*) FROM cp"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvPaidItem"), "0");
  EXPECT_EQ(J(Rows("SELECT * FROM InvUnpay ORDER BY BillNo", {})), Before);
  EXPECT_EQ(J(Rows("SELECT * FROM UNo WHERE UNo NOT IN ('TV1') ORDER BY UNo", {})), Register);
  // The voucher of the step before is in.
  EXPECT_EQ(One("SELECT COUNT(*) FROM tv WHERE JNLNO = 'TV1'"), "1");
  ExpectBooksBalance();
  Kld->taInvPaidItem.BeforePost = Rules;
}

// A failure inside one invoice's posting leaves that invoice out whole and
// the one before it in.
TEST_F(MergeDocumentsTest, AFailedPostingLeavesItsDocumentOutWhole) {
  Save(tkSi, "SI1", "C1", {{"A", 1, 30}});
  Save(tkSi, "SI2", "C1", {{"A", 2, 40}});
  Export();
  Delete(tkSi, "SI1");
  Delete(tkSi, "SI2");
  const double OnHand = Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'");
  int Calls = 0;
  Vnt->Routines.PostInvUnpay = [&](TTradeKind K) {
    Vnt->PostInvUnpay(K);
    if (++Calls == 2) throw Exception(u"the open bill was refused");
  };
  const TResult R = Merge({mrYes, mrOk});
  EXPECT_EQ(R.Log.value(R.Log.size() - 1), "Sales Invoice") << J(R.Log);
  EXPECT_TRUE(R.ButtonsEnabled);
  EXPECT_EQ(One("SELECT COUNT(*) FROM si"), "1");
  EXPECT_EQ(One("SELECT BillNo FROM si"), "SI1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM siitem WHERE BillNo = 'SI2'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM Jnl WHERE BillNo = 'SI2'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'SI2'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM UNo WHERE UNo = 'SI2'"), "0");
  EXPECT_EQ(Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), OnHand - 1);
  ExpectBooksAgree();
}

// The till's memos and receipts of another location as its till wrote them
// (one of the year, one before it, a void one, and a receipt against the
// first), exported and then gone from the company.
class MergeMemosTest : public MergeDocumentsTest {
 protected:
  void SetUp() override {
    MergeDocumentsTest::SetUp();
    if (HasFatalFailure()) return;
    AddMemos();
    Export();
    for (const char* T : {"cm", "cmitem", "cmpaid", "cmp"}) Exec(QStringLiteral("DELETE FROM %1").arg(T));
  }
};

// The till's edition without the back office's program file: every memo of
// the source, whatever its date, and no journal rows for them.
TEST_F(MergeMemosTest, TheTillsEditionTakesEveryMemoWithoutTheLedger) {
  ProgramEdition = QStringLiteral("QVS");
  Beside("krv", false);
  const double OnHand = Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'");
  const TResult R = Merge();
  ASSERT_NE(R.Log.indexOf("Sales Memo"), -1) << J(R.Log);
  EXPECT_EQ(J(R.Log.mid(R.Log.indexOf("Sales Memo"), 4)), J(StepLog("Sales Memo", 0, 3)));
  EXPECT_EQ(J(R.Log.mid(R.Log.indexOf("Sales Memo Payment"), 4)), J(StepLog("Sales Memo Payment", 0, 1)));
  EXPECT_EQ(J(Rows("SELECT BillNo, Status FROM cm ORDER BY BillNo", {})),
            J({"BillNo=CM1|Status=P", "BillNo=CM2|Status=P", "BillNo=CM3|Status=V"}));
  EXPECT_EQ(J(Rows("SELECT BillNo, CurCode, PaidAmt FROM cmpaid ORDER BY BillNo, SqNo", {})),
            J({"BillNo=CM1|CurCode=HKD|PaidAmt=15", "BillNo=CM1|CurCode=HKD|PaidAmt=5", "BillNo=CM2|CurCode=USD|PaidAmt=78"}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM Jnl"), "0");
  // The void memo moves no stock.
  EXPECT_EQ(Number("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), OnHand - 3);
  EXPECT_EQ(One("SELECT COUNT(*) FROM StockJnl WHERE SqNo IN (SELECT SqNo FROM cm WHERE BillNo = 'CM3')"), "0");
  // The receipt is applied to its memo.
  EXPECT_EQ(Number("SELECT Paid FROM cm WHERE BillNo = 'CM1'"), 20);
  EXPECT_EQ(J(Rows("SELECT UNo, \"Type\" FROM UNo ORDER BY UNo", {})),
            J({"UNo=CM1|Type=CM", "UNo=CM2|Type=CM", "UNo=CM3|Type=CM", "UNo=RC1|Type=SP"}));

  // Again: nothing changes.
  const QStringList Memos = Rows("SELECT * FROM cm ORDER BY BillNo", {});
  const TResult Again = Merge();
  EXPECT_EQ(J(Again.Log.mid(Again.Log.indexOf("Sales Memo"), 4)), J(StepLog("Sales Memo", 0, 0)));
  EXPECT_EQ(J(Rows("SELECT * FROM cm ORDER BY BillNo", {})), J(Memos));
}

// Tenders without receipts: the receipts' step does not run; then a newer
// memo without any tenders at the source: its local tenders stay.
TEST_F(MergeMemosTest, TendersWithoutReceiptsAndAMemoWithoutTenders) {
  ProgramEdition = QStringLiteral("QVS");
  Beside("krv", false);
  InSource({"DROP TABLE cmp"});
  const TResult First = Merge();
  EXPECT_EQ(First.Log.indexOf("Sales Memo Payment"), -1) << J(First.Log);
  EXPECT_EQ(J(First.Log.mid(First.Log.indexOf("Sales Memo"), 4)), J(StepLog("Sales Memo", 0, 3)));
  EXPECT_EQ(One("SELECT COUNT(*) FROM cmpaid"), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM cmp"), "0");

  InSource({"DROP TABLE cmpaid", "UPDATE cm SET ModifiedDate = " + Stamp("2030-01-01 10:00:00") +
                                     " WHERE BillNo = 'CM1'"});
  const QStringList Tenders = Rows("SELECT * FROM cmpaid ORDER BY SqNo, ItemNo", {});
  const TResult Second = Merge();
  EXPECT_EQ(J(Second.Log.mid(Second.Log.indexOf("Sales Memo"), 4)), J(StepLog("Sales Memo", 1, 0)));
  EXPECT_EQ(J(Rows("SELECT * FROM cmpaid ORDER BY SqNo, ItemNo", {})), J(Tenders));
}

// The back office with both program files and the control accounts: only
// the year's memos, posted to the ledger; without the till's program file
// the memo steps do not run at all.
TEST_F(MergeMemosTest, TheBackOfficeBesideTheTillPostsTheYearsMemos) {
  ProgramEdition = QStringLiteral("KRV");
  Beside("krv", true);
  Beside("qvs", false);
  const TResult Without = Merge();
  EXPECT_EQ(Without.Log.indexOf("Sales Memo"), -1);
  EXPECT_EQ(One("SELECT COUNT(*) FROM cm"), "0");

  Beside("qvs", true);
  ASSERT_NE(One("SELECT COUNT(*) FROM acdef"), "0");
  const TResult R = Merge();
  EXPECT_EQ(J(R.Log.mid(R.Log.indexOf("Sales Memo"), 4)), J(StepLog("Sales Memo", 0, 2)));
  EXPECT_EQ(J(Rows("SELECT BillNo FROM cm ORDER BY BillNo", {})), J({"BillNo=CM1", "BillNo=CM3"}));
  EXPECT_NE(One("SELECT COUNT(*) FROM Jnl WHERE SqNo IN (SELECT SqNo FROM cm WHERE BillNo = 'CM1')"), "0");
  ExpectBooksBalance();
  Beside("qvs", false);
  Beside("krv", false);
}

// A's trade documents, a voucher and a payment beside the till's memos.
class MergeEditionsTest : public MergeMemosTest {
 protected:
  void SetUp() override {
    MergeDocumentsTest::SetUp();
    if (HasFatalFailure()) return;
    Save(tkSa, "SA1", "", {{"A", 4, 3}});
    Save(tkVi, "VI1", "V2", {{"A", 5, 2}});
    Save(tkSi, "SI1", "C1", {{"A", 3, 10}});
    SaveVoucher("TV1", 250);
    SavePayment(kkCP, "CP1", "C1", "SI1", 20);
    AddMemos();
    Export();
  }
};

// The whole merge started as the till's program and as the back office's,
// with the other's program file beside it or not. The till's edition posts
// account balances only while its module's UpdateGl is set: the merge sets
// it around the invoices and around the vouchers and payments, not around
// the stock adjustments and orders. The memo steps run in the till's
// edition or beside its program file, and go to the ledger only beside the
// back office's program file (the company has control accounts). The flag
// is clear when the merge is over.
TEST_F(MergeEditionsTest, TheLedgerFlagByEditionAndProgramFiles) {
  struct TCase {
    const char* Edition;
    bool Qvs, Krv;       // the program files beside this one
    int Memos;           // merged
    bool MemoLedger;     // the memos' journal rows, written while the flag is set
  };
  const TCase Cases[] = {
      {"QVS", false, false, 3, false},
      {"QVS", false, true, 2, true},
      {"KRV", false, false, 0, false},
      {"KRV", true, false, 3, false},
      {"KRV", true, true, 2, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Edition) + (C.Qvs ? " qvs" : "") + (C.Krv ? " krv" : ""));
    BecomeB();
    ProgramEdition = QString::fromLatin1(C.Edition);
    const bool Till = ProgramEdition == "QVS";
    Beside("qvs", C.Qvs);
    Beside("krv", C.Krv);
    // The till's edition made its module at start-up.
    std::unique_ptr<TdmPOS> Started;
    if (Till) Started = std::make_unique<TdmPOS>(*Dm);
    // Whether the flag was set as each journal row was written, by the
    // row's source.
    std::map<QString, std::set<bool>> Seen;
    const auto Posted = Dm->taJnl.AfterPost;
    Dm->taJnl.AfterPost = [&](TDataSet* D) {
      Seen[D->FieldByName("Source")->AsString()].insert(dmPOS != nullptr && dmPOS->UpdateGl);
      if (Posted) Posted(D);
    };
    const TResult R = Merge();
    Dm->taJnl.AfterPost = Posted;
    EXPECT_EQ(R.Log.value(R.Log.size() - 1), "Data Import was completed!") << J(R.Log);
    QStringList Flags;
    for (const auto& [Source, Values] : Seen)
      for (bool On : Values) Flags << Source + "=" + (On ? "on" : "off");
    const QString Mark = Till ? "on" : "off";
    QStringList Expected = {"SA=off", "SI=" + Mark, "TV=" + Mark, "VI=" + Mark, "CP=" + Mark};
    if (C.MemoLedger) Expected << "CM=on" << "SP=on";
    Expected.sort();
    EXPECT_EQ(J(Flags), J(Expected));
    EXPECT_EQ(Number("SELECT COUNT(*) FROM cm"), C.Memos);
    EXPECT_FALSE(dmPOS != nullptr && dmPOS->UpdateGl);
    if (Started) {
      EXPECT_FALSE(Started->UpdateGl);
    }
    // The accounts follow the journal wherever the flag was on, and the
    // back office always; a stock adjustment merged by the till leaves its
    // accounts behind, for the audit to put right.
    if (!Till) ExpectBooksBalance();
    EXPECT_EQ(One("SELECT COUNT(*) FROM Jnl WHERE Source IN ('CP', 'VP')"), "2");
    Started.reset();
  }
  Beside("qvs", false);
  Beside("krv", false);
  ProgramEdition = QStringLiteral("KRV");
}

// The log of a merge of documents, in each of the three languages; the
// pictures are for a person to look at.
TEST_F(MergeDocumentsTest, TheLogInTheThreeLanguages) {
  Save(tkSi, "SI1", "C1", {{"A", 1, 30}});
  Save(tkVi, "VI1", "V2", {{"B", 1, 3}});
  SaveVoucher("TV1", 20);
  SavePayment(kkCP, "CP1", "C1", "SI1", 5);
  Export();
  const std::tuple<int, const char*, const char*, const char*> Languages[] = {
      {langEnglish, "english", "Sales Invoice", "Data Import was completed!"},
      {langTraditional, "traditional", "銷售發票", "資料匯入工作已完成!"},
      {langSimplified, "simplified", "销售发票", "数据汇入工作已完成!"}};
  for (const auto& [Language, Name, Heading, Finish] : Languages) {
    SCOPED_TRACE(Name);
    LangDispatcher().SetActiveLanguage(Language);
    const QString Picture = company_test::ScreenshotDir() + "/fmImport_documents_" + Name + ".png";
    const TResult R = Merge({mrYes}, [&](TfmImport& W) { EXPECT_TRUE(W.grab().save(Picture)); });
    EXPECT_NE(R.Log.indexOf(QString::fromUtf8(Heading)), -1) << J(R.Log);
    EXPECT_EQ(R.Log.value(R.Log.size() - 1), QString::fromUtf8(Finish));
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
}

}  // namespace
