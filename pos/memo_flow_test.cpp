// A sales memo driven through the data module as the till drives it, on a
// real company: lines, tenders, the save and what it posts, editing,
// voiding, deleting, and a save that fails half-way.

#include "core/base/shared_routines.h"
#include "pos/memo_test_support.h"
#include "pos/pole_display.h"
#include "tests/support/commit_counter.h"

namespace {

using memo_test::MemoCompany;

class Memo : public MemoCompany {
 protected:
  int Rows(const QString& Table, const QString& SqNo) {
    return Count("SELECT * FROM " + Table + " WHERE SqNo = '" + SqNo + "'");
  }
  // A save failed at doubling points of its writes and syncs, then saved;
  // the saved memo deleted the same way.
  void FailedSavesAndDeletionsLeaveNoTrace();
};

TEST_F(Memo, ANewMemoIsSavedPostedEditedVoidedAndUnvoided) {
  NewMemo();
  const QString SqNo = CmText("SqNo");
  EXPECT_FALSE(SqNo.isEmpty());
  EXPECT_EQ(CmText("Status"), "P");
  EXPECT_EQ(CmText("Location"), "SHOP001");
  EXPECT_EQ(CmText("CurCode"), "HKD");
  EXPECT_EQ(Cm("CurRate"), 1);
  EXPECT_EQ(Pos->FItemNo, 1);

  Scan("P1", 10);  // the first quantity break: 5 %
  EXPECT_EQ(Pos->taCMItem.FieldByName("Unit")->AsString(), "PCS");
  EXPECT_EQ(Pos->taCMItem.FieldByName("ItemDisc")->AsFloat(), 5);
  EXPECT_EQ(Pos->taCMItem.FieldByName("CostPrice")->AsFloat(), 6);  // average cost
  EXPECT_EQ(Pos->taCMItem.FieldByName("NetItemAmt")->AsFloat(), 95);
  Scan("S1", 1);
  Scan("W1", 2);
  EXPECT_EQ(Pos->FItemNo, 4);
  EXPECT_DOUBLE_EQ(Cm("ItemTotal"), 95 + 45.5 + 40);
  EXPECT_DOUBLE_EQ(Cm("ProductAmt"), 95);
  EXPECT_DOUBLE_EQ(Cm("ServiceAmt"), 45.5);
  EXPECT_DOUBLE_EQ(Cm("WIPAmt"), 40);
  EXPECT_DOUBLE_EQ(Cm("ProductCost"), 60);
  EXPECT_DOUBLE_EQ(Cm("WIPCost"), 24);
  EXPECT_DOUBLE_EQ(Cm("TotalQty"), 13);

  // A member's rate replaces the quantity break on the next quantity.
  Pos->taCm.FieldByName("MCode")->SetAsString("V1");
  ASSERT_TRUE(Pos->taCMItem.Locate("ItemNo", Variant(1.0), {}));
  Pos->taCMItem.Edit();
  Pos->taCMItem.FieldByName("Qty")->SetAsFloat(10);
  Pos->taCMItem.Post();
  EXPECT_EQ(Pos->taCMItem.FieldByName("ItemDisc")->AsFloat(), 12);
  EXPECT_DOUBLE_EQ(Cm("ItemTotal"), 88 + 45.5 + 40);

  Tender("CASH", 173.5);
  EXPECT_DOUBLE_EQ(Cm("ForDeposit"), 173.5);
  EXPECT_DOUBLE_EQ(Cm("ForBalance"), 0);
  ASSERT_TRUE(Pos->SaveMemo()) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  const QString BillNo = CmText("BillNo");
  EXPECT_EQ(BillNo, "CM00001");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = 'CM00001' AND SqNo = '" + SqNo + "'"), 1);
  EXPECT_EQ(Count("SELECT * FROM cmitem WHERE BillNo = 'CM00001'"), 3);
  EXPECT_EQ(Rows("StockJnl", SqNo), 3);
  EXPECT_EQ(Count("SELECT * FROM StockJnl WHERE Signal = -1 AND Reason = 'CM' AND SqNo = '" + SqNo + "'"), 3);
  EXPECT_DOUBLE_EQ(Value("SELECT OnHandQty FROM Stock WHERE StockCode = 'P1'"), 90);
  // Paid in cash: no balance line, the cash, the kinds' sales, cost and
  // inventory lines.
  auto Lines = [&] {
    QStringList L;
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText("SELECT ItemNo, AcCode, Dr, Cr FROM Jnl WHERE SqNo = '" + SqNo + "' ORDER BY ItemNo");
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next())
      L << QStringLiteral("%1:%2:%3:%4")
               .arg(Q.Fields()[0]->AsFloat())
               .arg(Q.Fields()[1]->AsString())
               .arg(Q.Fields()[2]->AsFloat())
               .arg(Q.Fields()[3]->AsFloat());
    Q.Close();
    return L;
  };
  EXPECT_EQ(Lines().join(' ').toStdString(),
            "4:4000-01:0:88 5:5000-01:60:0 6:1700-01:0:60 7:4000-02:0:45.5 8:4000-03:0:40 9:5000-03:24:0 "
            "10:1700-02:0:24 17:1060:173.5:0");
  ExpectSound();

  // Edited: the service line goes, the frame's quantity changes; the
  // rows are rewritten in place, the deleted line's stock row goes.
  Pos->taCm.Edit();
  EXPECT_EQ(Pos->FItemNo, 4);
  ASSERT_TRUE(Pos->taCMItem.Locate("ItemNo", Variant(2.0), {}));
  Pos->taCMItem.Delete();
  ASSERT_TRUE(Pos->taCMItem.Locate("ItemNo", Variant(3.0), {}));
  Pos->taCMItem.Edit();
  Pos->taCMItem.FieldByName("Qty")->SetAsFloat(1);
  Pos->taCMItem.Post();
  // The member's rate is taken by the changed line too.
  EXPECT_DOUBLE_EQ(Cm("ItemTotal"), 88 + 17.6);
  ASSERT_TRUE(Pos->SaveMemo());
  EXPECT_EQ(Cm("Revision"), 1);
  EXPECT_EQ(CmText("BillNo"), BillNo);
  EXPECT_EQ(Rows("StockJnl", SqNo), 2);
  // Overpaid now: the balance line carries the negative balance.
  EXPECT_EQ(Lines().join(' ').toStdString(),
            "1:1090:-67.9:0 4:4000-01:0:88 5:5000-01:60:0 6:1700-01:0:60 8:4000-03:0:17.6 9:5000-03:12:0 "
            "10:1700-02:0:12 17:1060:173.5:0");
  ExpectSound();

  Pos->taCm.Edit();
  Pos->taCm.FieldByName("Void")->SetAsBoolean(true);
  ASSERT_TRUE(Pos->SaveMemo());
  EXPECT_EQ(CmText("Status"), "V");
  EXPECT_EQ(Rows("StockJnl", SqNo), 0);
  EXPECT_EQ(Rows("Jnl", SqNo), 0);
  EXPECT_DOUBLE_EQ(Value("SELECT OnHandQty FROM Stock WHERE StockCode = 'P1'"), 100);
  ExpectSound();

  Pos->taCm.Edit();
  Pos->taCm.FieldByName("Void")->SetAsBoolean(false);
  ASSERT_TRUE(Pos->SaveMemo());
  EXPECT_EQ(CmText("Status"), "P");
  EXPECT_EQ(Rows("StockJnl", SqNo), 2);
  EXPECT_EQ(Lines().size(), 8);
  ExpectSound();
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();

  // Deleted through the data module: its rows all go.
  ASSERT_TRUE(Pos->DeleteMemo());
  for (const char* Table : {"cm", "cmitem", "cmpaid", "StockJnl", "Jnl"}) EXPECT_EQ(Rows(Table, SqNo), 0) << Table;
  ExpectSound();
}

TEST_F(Memo, ASaveThatFailsLeavesNoTraceAndCanBeSavedAgain) { FailedSavesAndDeletionsLeaveNoTrace(); }

// The point-of-sale edition posts to the ledger only while the till asks
// it to: the same failures with posting on.
TEST_F(Memo, ASaveThatFailsInThePointOfSaleEditionLeavesNoTrace) {
  ProgramEdition = QStringLiteral("QVS");
  FailedSavesAndDeletionsLeaveNoTrace();
}

void Memo::FailedSavesAndDeletionsLeaveNoTrace() {
  OnFaultSeam();
  NewMemo();
  Scan("P1", 2);
  Scan("M1", 3);
  Tender("CASH", 20);
  Pos->taCmPay.Append();
  Pos->taCmPay.FieldByName("CardType")->SetAsString("VISA");
  Pos->taCmPay.FieldByName("CardNo")->SetAsString("4111111111111111");
  Pos->taCmPay.FieldByName("PaidAmt")->SetAsFloat(9.99);
  Pos->taCmPay.Post();
  EXPECT_EQ(Pos->taCmPay.FieldByName("CardNo")->AsString(), "411111******1111");
  const QStringList Before = Dump();
  const QString SqNo = CmText("SqNo");
  int Failures = 0;
  bool Saved = false;
  for (int32_t N = 1; !Saved && N < 1 << 16; N *= 2) {
    for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync}) {
      SCOPED_TRACE(QStringLiteral("%1 %2").arg(static_cast<int>(Kind)).arg(N).toStdString());
      Files.ClearFaults();
      Files.FailAt(Kind, N, EIO);
      Responder.Clear();
      Saved = Pos->SaveMemo();
      if (Saved) {
        EXPECT_FALSE(Files.Failed()) << "a failed write reported as saved";
        break;
      }
      ++Failures;
      Files.ClearFaults();
      EXPECT_EQ(Responder.Messages().size(), 1u);
      ASSERT_EQ(Dump(), Before);
      // Back in the dataset as before the save.
      ASSERT_EQ(Pos->taCm.State(), dsInsert);
      EXPECT_EQ(CmText("SqNo"), SqNo);
      EXPECT_EQ(CmText("BillNo"), "");
      EXPECT_EQ(Pos->taCMItem.RecordCount(), 2);
      EXPECT_EQ(Pos->taCmPay.RecordCount(), 2);
      EXPECT_DOUBLE_EQ(Cm("Deposit"), 29.99);
    }
  }
  Files.ClearFaults();
  ASSERT_TRUE(Saved);
  EXPECT_GE(Failures, 4);
  EXPECT_EQ(Rows("cm", SqNo), 1);
  EXPECT_EQ(Rows("cmitem", SqNo), 2);
  EXPECT_EQ(Rows("StockJnl", SqNo), 2);
  EXPECT_GT(Rows("Jnl", SqNo), 0);
  EXPECT_EQ(Count("SELECT * FROM UNo"), 1);
  // The card's local amount is what was charged.
  EXPECT_DOUBLE_EQ(Value("SELECT PaidAmt FROM cmpaid WHERE CardType = 'VISA'"), 9.99);
  ExpectSound();

  // Deleting it fails whole at every write, then goes whole.
  const QStringList AfterSave = Dump();
  bool Deleted = false;
  Failures = 0;
  for (int32_t N = 1; !Deleted && N < 1 << 16; N *= 2) {
    SCOPED_TRACE(N);
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    Responder.Clear();
    Deleted = Pos->DeleteMemo();
    Files.ClearFaults();
    if (Deleted) break;
    ++Failures;
    EXPECT_EQ(Responder.Messages().size(), 1u);
    ASSERT_EQ(Dump(), AfterSave);
  }
  ASSERT_TRUE(Deleted);
  EXPECT_GE(Failures, 2);
  for (const char* Table : {"cm", "cmitem", "cmpaid", "StockJnl", "Jnl"}) EXPECT_EQ(Rows(Table, SqNo), 0) << Table;
  ExpectSound();
}

// From the new memo to its saved rows is one commit: the sequence number
// is only proposed while the memo is rung up and is taken, with the memo's
// own number, inside the save's transaction. A memo rung up and cancelled
// writes nothing and uses no number up.
TEST_F(Memo, AMemoIsOneCommitAndACancelledOneUsesNoNumber) {
  OnFaultSeam();
  Dm->GoToNumberingRecord();  // the first-run record, made once
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    qvs_test::TCommitCounter Counter(Files);
    NewMemo();
    const QString SqNo = CmText("SqNo");
    Scan("P1", 2);
    Scan("M1", 3);
    Tender("CASH", 50);
    ASSERT_TRUE(Pos->SaveMemo());
    EXPECT_EQ(Counter.Commits(), 1);
    EXPECT_EQ(CmText("SqNo"), SqNo);
    EXPECT_EQ(Rows("cmitem", SqNo), 2);
    EXPECT_EQ(Count("SELECT * FROM SystemNo WHERE SQNO = '" + StepDocumentNo(SqNo, 20, QLatin1Char('+')) + "'"), 1);

    // Rung up and cancelled: nothing written, the next memo is offered the
    // same sequence number.
    const int32_t Writes = Files.Count(TVODFaultKind::fkWrite);
    NewMemo();
    const QString Cancelled = CmText("SqNo");
    Scan("W1", 1);
    Pos->taCm.Cancel();
    EXPECT_EQ(Files.Count(TVODFaultKind::fkWrite), Writes);
    NewMemo();
    EXPECT_EQ(CmText("SqNo"), Cancelled);
    Pos->taCm.Cancel();
  }
  ExpectSound();
}

// Another till saved a memo under the sequence number this one was
// offered: the save moves the memo, its lines and tenders to the next
// free number. A save that fails after the move leaves the memo on screen
// under the new number, and the next save writes it there whole.
TEST_F(Memo, AMemoWhoseNumberAnotherTillTookMovesToTheNextFreeOne) {
  OnFaultSeam();
  NewMemo();
  const QString Offered = CmText("SqNo");
  Scan("P1", 2);
  Scan("S1", 1);
  Tender("CASH", 30);
  Tender("VISA", 50, 50);
  // The other till's save takes the offered number, with a line and a
  // tender of its own under it.
  EXPECT_EQ(Dm->TakeSqNo(), Offered);
  Exec("INSERT INTO cmitem (SqNo, ItemNo, BillNo) VALUES ('" + Offered + "', 1, 'OTHER')");
  Exec("INSERT INTO cmpaid (SqNo, ItemNo, BillNo, CardType) VALUES ('" + Offered + "', 1, 'OTHER', 'CASH')");
  const QString Next = StepDocumentNo(Offered, 20, QLatin1Char('+'));
  const QStringList Before = Dump();
  Files.FailAt(TVODFaultKind::fkSync, 2, EIO);
  EXPECT_FALSE(Pos->SaveMemo());
  Files.ClearFaults();
  EXPECT_EQ(Responder.Messages().size(), 1u);
  EXPECT_EQ(Dump(), Before);
  ASSERT_EQ(Pos->taCm.State(), dsInsert);
  EXPECT_EQ(CmText("SqNo"), Next);
  EXPECT_EQ(Pos->taCMItem.RecordCount(), 2);
  EXPECT_EQ(Pos->taCmPay.RecordCount(), 2);

  ASSERT_TRUE(Pos->SaveMemo());
  EXPECT_EQ(CmText("SqNo"), Next);
  for (const char* Table : {"cm", "StockJnl", "Jnl"}) {
    EXPECT_EQ(Rows(Table, Offered), 0) << Table;
    EXPECT_GT(Rows(Table, Next), 0) << Table;
  }
  EXPECT_EQ(Rows("cmitem", Offered), 1);
  EXPECT_EQ(Rows("cmitem", Next), 2);
  EXPECT_EQ(Rows("cmpaid", Next), 2);
  EXPECT_EQ(Count("SELECT * FROM UNo WHERE SqNo = '" + Next + "'"), 1);
  NewMemo();
  EXPECT_EQ(CmText("SqNo"), StepDocumentNo(Next, 20, QLatin1Char('+')));
  Pos->taCm.Cancel();
  ExpectSound();
}

TEST_F(Memo, ThePointOfSaleEditionPostsToTheLedgerOnlyWhenAskedTo) {
  ProgramEdition = QStringLiteral("QVS");
  for (bool Gl : {true, false}) {
    SCOPED_TRACE(Gl);
    Pos->UpdateGl = Gl;
    Pos->UnlinkMemoTables();
    Pos->OpenMemoTables();
    const double CashBefore = Value("SELECT CurBal FROM AcChart WHERE AcCode = '1060'");
    NewMemo();
    Scan("P1", 1);
    Tender("CASH", 10);
    ASSERT_TRUE(Pos->SaveMemo());
    const QString SqNo = CmText("SqNo");
    EXPECT_EQ(Rows("StockJnl", SqNo), 1);
    EXPECT_EQ(Rows("Jnl", SqNo), Gl ? 4 : 0);
    EXPECT_DOUBLE_EQ(Value("SELECT CurBal FROM AcChart WHERE AcCode = '1060'"), CashBefore + (Gl ? 10 : 0));
    ExpectSound();
  }
}

TEST_F(Memo, TheLineAndTheDrawerReachTheDevices) {
  struct Port : PosDevicePort {
    bool Open_ = false;
    std::string Sent;
    QStringList Opened;
    bool IsOpen() const override { return Open_; }
    void Close() override { Open_ = false; }
    void Open(const QString& Code) override {
      Opened << Code;
      Open_ = true;
    }
    void Write(std::string_view Bytes) override { Sent += std::string(Bytes); }
  } P;
  struct Printer : DrawerPrinter {
    void SendRaw(std::string_view) override {}
  } Pr;
  PosDevices Devices(P, Pr);
  Pos->Devices = &Devices;
  Pos->EnableDisplay = true;
  Exec("UPDATE cmconfig SET POSDisplayMode = '1', POSDisplayPort = '3', CashDrawerMode = '1', CashDrawerPort = '2'");
  Pos->taCMSetup.Refresh();
  NewMemo();
  Scan("P1", 2);
  EXPECT_EQ(P.Sent, "\x0c" "QTY:2          10.00");
  P.Sent.clear();
  Pos->OpenDrawer();
  EXPECT_EQ(P.Sent, std::string("\x1bp\0", 3));
  EXPECT_EQ(P.Opened, (QStringList{"3", "2"}));
  P.Sent.clear();
  {
    FlagScope Bulk(ImportingData, true);
    Pos->ShowDisplay('T');
    Pos->OpenDrawer();
  }
  Pos->EnableDisplay = false;
  Scan("P1", 1);
  EXPECT_EQ(P.Sent, "");
  Pos->taCm.Cancel();
}

TEST_F(Memo, ARateDifferenceBetweenTendersGoesToTheExchangeAccount) {
  Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('USD', 'Dollar', 7.85)");
  NewMemo();
  Pos->taCm.FieldByName("CurCode")->SetAsString("USD");
  Pos->taCm.FieldByName("CurRate")->SetAsFloat(7.85);
  // A line of 20.06 in dollars: 157.47 local.
  Pos->taCMItem.Append();
  Pos->taCMItem.FieldByName("StockCode")->SetAsString("S1");
  Pos->taCMItem.FieldByName("Qty")->SetAsFloat(1);
  Pos->taCMItem.FieldByName("ForUnitPrice")->SetAsFloat(20.06);
  Pos->taCMItem.Post();
  EXPECT_DOUBLE_EQ(Cm("ItemTotal"), 157.47);
  Tender("CASH", 10.03);           // 78.74 local
  Tender("VISA", 10.03, 78.74);    // the card charged 78.74
  ASSERT_TRUE(Pos->SaveMemo());
  EXPECT_DOUBLE_EQ(Cm("Deposit"), 157.48);
  EXPECT_DOUBLE_EQ(Cm("Paid"), 157.48);
  const QString SqNo = CmText("SqNo");
  EXPECT_DOUBLE_EQ(Value("SELECT Cr FROM Jnl WHERE ItemNo = 15 AND SqNo = '" + SqNo + "'"), 0.01);
  ExpectSound();
}

TEST_F(Memo, LineRules) {
  NewMemo();
  // Below the item's minimum price: a word, and the line is saved; its
  // quantity 0 is saved as 1 (which prices the line from the item again).
  Pos->taCMItem.Append();
  Pos->taCMItem.FieldByName("StockCode")->SetAsString("M1");
  Pos->taCMItem.FieldByName("ForUnitPrice")->SetAsFloat(8);
  Pos->taCMItem.Post();
  EXPECT_EQ(Responder.Keys(), QStringList{"MinPrice"});
  EXPECT_EQ(Pos->taCMItem.FieldByName("Qty")->AsFloat(), 1);
  EXPECT_EQ(Pos->taCMItem.RecordCount(), 1);
  // An unknown item is refused.
  Responder.Clear();
  Pos->taCMItem.Append();
  EXPECT_THROW(Pos->taCMItem.FieldByName("StockCode")->SetAsString("NOPE"), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildStockCode"});
  Pos->taCMItem.Cancel();
  // A line without an item is dropped, not saved.
  Pos->taCMItem.Append();
  EXPECT_THROW(Pos->taCMItem.Post(), EAbort);
  EXPECT_EQ(Pos->taCMItem.State(), dsBrowse);
  EXPECT_EQ(Pos->taCMItem.RecordCount(), 1);
  // Over the till's line discount limit: refused, the line stays in edit.
  Exec("UPDATE cmconfig SET MaxLineDiscount = 10");
  Pos->taCMSetup.Refresh();
  Responder.Clear();
  Pos->taCMItem.Append();
  Pos->taCMItem.FieldByName("StockCode")->SetAsString("S1");
  Pos->taCMItem.FieldByName("ItemDisc")->SetAsFloat(15);
  EXPECT_THROW(Pos->taCMItem.Post(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"OverLineDiscount"});
  EXPECT_EQ(Pos->taCMItem.State(), dsInsert);
  Pos->taCMItem.FieldByName("ItemDisc")->SetAsFloat(10);
  Pos->taCMItem.Post();
  EXPECT_EQ(Pos->taCMItem.FieldByName("ItemNo")->AsFloat(), 2);
  // A member no longer on file leaves the quantity break's rate.
  Pos->taCm.FieldByName("MCode")->SetAsString("GONE");
  Scan("P1", 20);
  EXPECT_EQ(Pos->taCMItem.FieldByName("ItemDisc")->AsFloat(), 8);
  // In bulk mode a line keeps the number it is given.
  {
    FlagScope Bulk(ImportingData, true);
    Pos->taCMItem.Append();
    Pos->taCMItem.FieldByName("StockCode")->SetAsString("W1");
    Pos->taCMItem.FieldByName("ItemNo")->SetAsFloat(9);
    Pos->taCMItem.FieldByName("ForUnitPrice")->SetAsFloat(1);
    Pos->taCMItem.Post();
    EXPECT_EQ(Pos->taCMItem.FieldByName("ItemNo")->AsFloat(), 9);
    EXPECT_EQ(Pos->taCMItem.FieldByName("Qty")->AsFloat(), 0);
  }
  // A tender at rate 7.8.
  Pos->taCm.FieldByName("CurRate")->SetAsFloat(7.8);
  Tender("CASH", 100);
  EXPECT_DOUBLE_EQ(Pos->taCmPay.FieldByName("PaidAmt")->AsFloat(), 780);
  Pos->taCm.Cancel();
}

TEST_F(Memo, HeaderRules) {
  // The rounding decimals of the till set-up.
  for (const auto& [RoundUp, Dec] : std::vector<std::pair<QString, int>>{{"0", 0}, {"1", 1}, {"2", 2}, {"", 2}}) {
    Exec("UPDATE cmconfig SET RoundUp = '" + RoundUp + "'");
    Pos->taCMSetup.Close();
    Pos->taCMSetup.Open();
    EXPECT_EQ(Pos->RoundDec, Dec) << RoundUp.toStdString();
  }
  // RoundDec 0 rounds the amount due.
  NewMemo();
  Pos->taCMItem.Append();
  Pos->taCMItem.FieldByName("StockCode")->SetAsString("S1");
  Pos->taCMItem.FieldByName("Qty")->SetAsFloat(1);
  Pos->taCMItem.FieldByName("ForUnitPrice")->SetAsFloat(123.40);
  Pos->taCMItem.Post();
  Pos->RoundDec = 0;
  Pos->UpdateCmItemTotal();
  EXPECT_DOUBLE_EQ(Cm("RoundAmt"), 0.40);
  EXPECT_DOUBLE_EQ(Cm("NetAmt"), 123.00);
  // A typed discount amount becomes the rate.
  Pos->RoundDec = 2;
  Pos->UpdateCmItemTotal();
  Pos->taCm.FieldByName("ForDiscAmt1")->SetAsFloat(24.68);
  EXPECT_DOUBLE_EQ(Cm("DiscRate1"), 20);
  EXPECT_DOUBLE_EQ(Cm("ForDiscAmt1"), 24.68);
  Pos->taCm.FieldByName("Void")->SetAsBoolean(true);
  Tender("CASH", 98.72);
  ASSERT_TRUE(Pos->SaveMemo());
  EXPECT_EQ(CmText("Status"), "V");
  const QString SqNo = CmText("SqNo");
  // An opening memo keeps its status and posts nothing.
  Exec("UPDATE cm SET Status = 'O' WHERE SqNo = '" + SqNo + "'");
  Pos->taCm.Refresh();
  Pos->taCm.Edit();
  Pos->taCm.FieldByName("Void")->SetAsBoolean(false);
  ASSERT_TRUE(Pos->SaveMemo());
  EXPECT_EQ(CmText("Status"), "O");
  EXPECT_EQ(Rows("Jnl", SqNo), 0);
  EXPECT_EQ(Rows("StockJnl", SqNo), 0);
  // Lines numbered 1, 2 and 4: the next is 5.
  Exec("DELETE FROM cmitem");
  for (int No : {1, 2, 4})
    Exec(QStringLiteral("INSERT INTO cmitem (SqNo, ItemNo, StockCode, Qty) VALUES ('%1', %2, 'S1', 1)").arg(SqNo).arg(No));
  Pos->taCm.Refresh();
  Pos->taCm.Edit();
  EXPECT_EQ(Pos->FItemNo, 5);
  Pos->taCm.Cancel();
  ExpectSound();
}

TEST_F(Memo, ClosedPeriodsAndDatesOutsideTheYear) {
  Exec("UPDATE Period SET Close = TRUE WHERE Period = '201803'");
  EXPECT_THROW(NewMemo(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"PeriodLocked"});
  EXPECT_EQ(Pos->taCm.State(), dsBrowse);
  Responder.Clear();
  Pos->WorkingDate = EncodeDate(2018, 4, 2);
  NewMemo();
  EXPECT_THROW(Pos->taCm.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 2)), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"PeriodLocked"});
  // Outside the year only while the till shows.
  struct Till : TPosTillScreen {
    bool Showing() const override { return true; }
    void FocusControl(const QString& Name) override { Focused << Name; }
    void UpdateUnitPrice() override {}
    QStringList Focused;
  } Screen;
  Pos->taCm.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2019, 3, 2));
  Pos->TillScreen = &Screen;
  Responder.Clear();
  EXPECT_THROW(Pos->taCm.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2019, 3, 3)), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"NotInPeriod"});
  EXPECT_EQ(Screen.Focused, QStringList{"DBEditBillDate"});
  Pos->TillScreen = nullptr;
  Pos->taCm.Cancel();
}

}  // namespace
