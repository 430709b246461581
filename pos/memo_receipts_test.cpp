// Memo receipts: their arithmetic as plain values, then receipts saved,
// edited, moved and deleted against memos the till left with a balance, on
// a real company, in both editions, and a save that fails half-way.

#include "core/base/shared_routines.h"
#include "pos/memo_arithmetic.h"
#include "pos/memo_test_support.h"

namespace {

using memo_test::MemoCompany;

// ---- The arithmetic

TEST(ReceiptArithmetic, ShareSettleReverseAndLocalPaid) {
  // ForPay is in the receipt's currency, Pay is its local value and MemoRate is the memo's rate,
  // in the order CmpShare uses them.
  struct Share {
    const char *Cur, *MemoCur;
    double ForPay, Pay, MemoRate, Expected;
  };
  // The last row stays at 12.345: in the same currency neither the rate nor the rounding to cents
  // is applied.
  for (const Share& C : {Share{"HKD", "HKD", 100, 100, 1, 100},       // same currency: its own amount
                         Share{"HKD", "USD", 78, 78, 7.8, 10},        // local amount at the memo's rate
                         Share{"HKD", "USD", 10, 10, 3, 3.33},        // rounded to cents
                         Share{"USD", "USD", 12.345, 96.29, 7.8, 12.345}})
    EXPECT_DOUBLE_EQ(CmpShare(C.Cur, C.ForPay, C.Pay, C.MemoCur, C.MemoRate), C.Expected) << C.Cur << C.ForPay;

  // Less than half a cent left is paid; exactly half a cent, or nothing, stays.
  struct Settle {
    double ForPaid, ForBalance, Expected;
  };
  // The second row is paid 0.003 too much and comes down to 100, so settling works in both
  // directions. The last one sits exactly on the limit and is left alone.
  for (const Settle& C : {Settle{99.997, 0.003, 100}, Settle{100.003, -0.003, 100}, Settle{90, 10, 90},
                          Settle{100, 0, 100}, Settle{99.995, 0.005, 99.995}})
    EXPECT_DOUBLE_EQ(CmSettledForPaid(C.ForPaid, C.ForBalance), C.Expected) << C.ForPaid;

  EXPECT_DOUBLE_EQ(CmReversedForPaid(150, 50), 100);
  EXPECT_DOUBLE_EQ(CmReversedForPaid(50.004, 50), 0);
  EXPECT_DOUBLE_EQ(CmReversedForPaid(49.996, 50), 0);
  // The expected value is written as the same subtraction because 50.005 has no exact binary form,
  // and a plain 0.005 might not compare equal.
  EXPECT_DOUBLE_EQ(CmReversedForPaid(50.005, 50), 50.005 - 50);

  struct Local {
    double ForPaid, Rate, ItemTotal, NetAmt, Expected;
  };
  for (const Local& C : {Local{100, 1, 100, 95, 95},       // never past the net amount
                         Local{10, 7.8, 100, 500, 78},     // at the memo's rate
                         Local{0.004, 7.8, 100, 500, 0},   // nothing paid
                         Local{-20, 1, -50, -50, -20},     // a refund partly paid back
                         Local{-60, 1, -50, -50, -50}})    // never below a refund's net amount
    EXPECT_DOUBLE_EQ(CmPaidLocal(C.ForPaid, C.Rate, C.ItemTotal, C.NetAmt), C.Expected) << C.ForPaid;
}

TEST(ReceiptArithmetic, MemoBalanceByTaxTypeAndTheReceiptsBalances) {
  TCmSearchValues V;
  // Local and foreign values are the same here, so both net amounts must agree: 100 - 5 - 1 - 0.4
  // is 93.6, and the taxes of 7 and 2 bring it to 102.6.
  V.ItemTotal = V.ForItemTotal = 100;
  V.DiscAmt1 = V.ForDiscAmt1 = 5;
  V.DiscAmt2 = V.ForDiscAmt2 = 1;
  V.RoundAmt = V.ForRoundAmt = 0.4;
  V.TaxAmt1 = V.ForTaxAmt1 = 7;
  V.TaxAmt2 = V.ForTaxAmt2 = 2;
  V.ForPaid = 50;
  // Any type but C adds the tax, the empty one included. With 50 paid, 52.6 is left.
  for (const char* Type : {"T", "E", "O", ""}) {
    V.TaxType = Type;
    const TCmSearchCalc C = CmSearchCalc(V);
    EXPECT_DOUBLE_EQ(C.ForNetAmt, 102.6) << Type;
    EXPECT_DOUBLE_EQ(C.NetAmt, 102.6) << Type;
    EXPECT_DOUBLE_EQ(C.ForBalance, 52.6) << Type;
  }
  V.TaxType = "C";
  // Under C the 9.00 of tax is already in the 100, so the net amount stays at 93.6 and the balance
  // at 43.6.
  EXPECT_DOUBLE_EQ(CmSearchCalc(V).ForBalance, 43.6);
  EXPECT_DOUBLE_EQ(CmSearchCalc(V).NetAmt, 93.6);

  // The local figures are the foreign ones at 7.8, so the results can be checked against each
  // other: 75 foreign is 585 local before the payment, and 45 is 351 after it.
  TCmpHeaderValues H;
  H.ForItemTotal = 100;
  H.ForDiscAmt = 5;
  H.ForPaid = 20;
  H.ItemTotal = 780;
  H.DiscAmt = 39;
  H.Paid = 156;
  H.ForPayAmt = 30;
  H.PayAmt = 234;
  H.ForCashAmt = 40;
  H.ChangeAmt = 10;
  const TCmpCalcValues C = CmpCalcValues(H);
  EXPECT_DOUBLE_EQ(C.ForCmBalance, 75);
  EXPECT_DOUBLE_EQ(C.CMBalance, 585);
  EXPECT_DOUBLE_EQ(C.ForBalance, 45);
  EXPECT_DOUBLE_EQ(C.Balance, 351);
  EXPECT_DOUBLE_EQ(C.ForTotalCashPaid, 50);
}

TEST(ReceiptArithmetic, WhatASaveDoesToTheMemos) {
  // Each change is printed as memo, amount and settle flag, which also makes the order of the
  // changes part of the comparison.
  auto Text = [](const std::vector<TCmpMemoChange>& L) {
    QStringList T;
    for (const TCmpMemoChange& C : L) T << QStringLiteral("%1:%2:%3").arg(C.BillNo).arg(C.Delta).arg(C.Settle);
    return T.join(' ').toStdString();
  };
  EXPECT_EQ(Text(CmpApplication("", "CM1", 0, 100)), "CM1:100:1");      // new
  EXPECT_EQ(Text(CmpApplication("CM1", "CM1", 50, 60)), "CM1:10:1");    // edited on the same memo
  EXPECT_EQ(Text(CmpApplication("CM1", "CM2", 50, 60)), "CM1:-50:0 CM2:60:1");  // moved
}

TEST(ReceiptArithmetic, JournalRolesByTender) {
  TCmAccounts A;
  A.CashAC = "1060";
  A.CreditCardAC = "1070";
  A.CashCardAC = "1080";
  A.GiftCertAC = "1085";
  A.BalanceAC = "1090";
  // Only roles marked to be kept are printed, as item number, account, debit and credit. The size
  // check further down covers the dropped ones, which must still be in the list.
  auto Text = [](const std::vector<TJournalRole>& R) {
    QStringList T;
    for (const TJournalRole& J : R)
      if (J.Keep) T << QStringLiteral("%1:%2:%3:%4").arg(J.ItemNo).arg(J.AcCode).arg(J.Dr).arg(J.Cr);
    return T.join(' ').toStdString();
  };
  struct Case {
    std::vector<std::pair<const char*, double>> Tenders;
    double PayAmt;
    const char* Expected;
  };
  // In the second case EPS and OCTOPUS add up to 15 on one account, and the 0.0004 of cash is
  // under the limit of 0.0005 and gives no line. In the third the cash alone would pass that
  // limit, but a payment of 0.005 counts as nothing, so no line is kept.
  for (const Case& C : std::vector<Case>{
           {{{"CASH", 50}, {"VISA", 50}}, 100, "1:1060:50:0 2:1070:50:0 5:1090:0:100"},
           {{{"EPS", 10}, {"OCTOPUS", 5}, {"COUPON", 20}, {"CASH", 0.0004}}, 35, "3:1080:15:0 4:1085:20:0 5:1090:0:35"},
           {{{"CASH", 0.005}}, 0.005, ""},  // no amount: nothing
           {{}, 0, ""},
       }) {
    TTenderSums S;
    for (const auto& [Code, Paid] : C.Tenders) S.Add(Code, Paid);
    const std::vector<TJournalRole> R = CmpJournalRoles(C.PayAmt, S, A);
    EXPECT_EQ(R.size(), 5u);
    EXPECT_EQ(Text(R), C.Expected) << C.PayAmt;
  }
}

TEST(ReceiptArithmetic, TheListOfUnpaidMemosUsesTheMemosOwnBalance) {
  const QStringList C = UnpaidMemoSQL("C");
  const QStringList T = UnpaidMemoSQL("T");
  ASSERT_EQ(C.size(), 5);
  // The two texts differ only in the tax columns, and the comparison is exact, so a change in the
  // order of the terms shows up here as well.
  EXPECT_EQ(C[1], "where ((ForItemTotal-ForDiscAmt1-ForDiscAmt2-ForRoundAmt-ForPaid > 0.0005) or");
  EXPECT_EQ(T[1], "where ((ForItemTotal+ForTaxAmt1+ForTaxAmt2-ForDiscAmt1-ForDiscAmt2-ForRoundAmt-ForPaid > 0.0005) or");
  EXPECT_EQ(T[3], "           (Void=False)");
  // A type other than C gets the same text as T, just as CmSearchCalc adds the tax for each of
  // them.
  EXPECT_EQ(UnpaidMemoSQL("E"), T);
}

// ---- Receipts on a company

class Receipt : public MemoCompany {
 protected:
  // A memo saved with the tendered amount, in the currency and rate given
  // (local HKD when empty); its number.
  QString MemoWithBalance(double Qty, double Cash, const QString& Cur = {}, double Rate = 1) {
    // Memos and receipts share the tender and journal tables, so the receipt side has to let go of
    // them before the memo tables are opened. The reverse is done below before the receipt tables
    // return.
    Pos->UnlinkReceiptTables();
    Pos->taCmPay.Close();
    Pos->OpenMemoTables();
    NewMemo();
    if (!Cur.isEmpty()) {
      Pos->taCm.FieldByName("CurCode")->SetAsString(Cur);
      Pos->taCm.FieldByName("CurRate")->SetAsFloat(Rate);
    }
    Scan("P1", Qty);
    if (!Cur.isEmpty()) {
      // Priced in the memo's currency: 10.00 a pen, 5 % off for ten.
      Pos->taCMItem.Edit();
      Pos->taCMItem.FieldByName("ForUnitPrice")->SetAsFloat(10);
      Pos->taCMItem.Post();
    }
    // With no cash the memo is saved wholly unpaid, which leaves its full net amount for the
    // receipts.
    if (Cash != 0) Tender("CASH", Cash);
    EXPECT_TRUE(Pos->SaveMemo()) << Responder.Keys().join(',').toStdString();
    const QString BillNo = CmText("BillNo");
    Pos->UnlinkMemoTables();
    Pos->OpenReceiptTables();
    return BillNo;
  }
  bool FindMemo(const QString& BillNo) {
    // The refresh shows what the last save or deletion wrote, not the row as it was read earlier.
    Pos->taCmSearch.Refresh();
    return Pos->taCmSearch.Locate("BillNo", Variant(BillNo.toStdU16String()), {});
  }
  double MemoValue(const QString& BillNo, const char* Field) {
    EXPECT_TRUE(FindMemo(BillNo)) << BillNo.toStdString();
    return Pos->taCmSearch.FieldByName(QString::fromLatin1(Field))->AsFloat();
  }
  void NewReceipt(const QString& BillNo) {
    Pos->taCMP.Append();
    // FNumber goes up with each receipt, so every one made in a test has its own journal number:
    // PV000001, PV000002 and so on.
    Pos->taCMP.FieldByName("JnlNo")->SetAsString(QStringLiteral("PV%1").arg(++FNumber, 6, 10, QLatin1Char('0')));
    Choose(BillNo);
  }
  // This returns nothing because ASSERT_TRUE can only be used in a function that returns void.
  void Choose(const QString& BillNo) {
    ASSERT_TRUE(FindMemo(BillNo));
    Pos->ChooseCmpMemo(Pos->taCmSearch);
  }
  void Pay(const QString& Code, double ForPaid, double Paid = 0) {
    Pos->taCmPay.Append();
    Pos->taCmPay.FieldByName("CardType")->SetAsString(Code);
    Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(ForPaid);
    // A Paid of 0 means that the local amount is not entered by the test, so only ForPaidAmt is
    // set.
    if (Paid != 0) Pos->taCmPay.FieldByName("PaidAmt")->SetAsFloat(Paid);
    Pos->taCmPay.Post();
  }
  double Cmp(const char* Name) { return Pos->taCMP.FieldByName(QString::fromLatin1(Name))->AsFloat(); }
  // The rows are read by a query of its own and not through the till's linked journal table, so
  // lines belonging to a receipt that is deleted or no longer current can still be looked for.
  // Without rows the text is empty.
  QString JournalOf(const QString& SqNo) {
    QStringList L;
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText("SELECT ItemNo, AcCode, Dr, Cr, VType FROM Jnl WHERE SqNo = '" + SqNo + "' ORDER BY ItemNo");
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next())
      L << QStringLiteral("%1:%2:%3:%4:%5")
               .arg(Q.Fields()[0]->AsFloat())
               .arg(Q.Fields()[1]->AsString())
               .arg(Q.Fields()[2]->AsFloat())
               .arg(Q.Fields()[3]->AsFloat())
               .arg(Q.Fields()[4]->AsString());
    Q.Close();
    return L.join(' ');
  }
  // Every memo's paid amount is its tenders' plus its receipts' shares,
  // and its local paid amount never passes its net amount.
  void ExpectMemosAgree() {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText("SELECT BillNo, SqNo, ForDeposit, ForPaid, Paid, CurCode, CurRate FROM cm");
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) {
      const QString BillNo = Q.Fields()[0]->AsString();
      double Shares = 0;
      TVODQuery R;
      R.SetSessionName(Dm->dbKRV.SessionName());
      R.SetDatabaseName(Dm->dbKRV.DatabaseName());
      R.SetSQLText("SELECT CurCode, ForPayAmt, PayAmt FROM cmp WHERE BillNo = '" + BillNo + "'");
      R.Open();
      // The shares are added up again from the stored receipts with the memo's own currency and
      // rate, independently of the steps by which the saves changed ForPaid.
      for (R.First(); !R.Eof(); R.Next())
        Shares += CmpShare(R.Fields()[0]->AsString(), R.Fields()[1]->AsFloat(), R.Fields()[2]->AsFloat(),
                           Q.Fields()[5]->AsString(), Q.Fields()[6]->AsFloat());
      R.Close();
      const double ForPaid = Q.Fields()[3]->AsFloat();
      // Settling may add just under half a cent that no tender or receipt accounts for: shares of
      // 10 and 84.997 stand against a paid amount of 95. The tolerance allows for that.
      EXPECT_NEAR(ForPaid, Q.Fields()[2]->AsFloat() + Shares, 0.005) << BillNo.toStdString();
      // NetAmt is a calculated field of taCmSearch and not a column the query could select, so the
      // memo has to be found there. Absolute values let the same check hold for refunds.
      ASSERT_TRUE(FindMemo(BillNo));
      EXPECT_LE(std::abs(Q.Fields()[4]->AsFloat()),
                std::abs(Pos->taCmSearch.FieldByName("NetAmt")->AsFloat()) + 0.0001)
          << BillNo.toStdString();
    }
    Q.Close();
  }
  int FNumber = 0;
};

TEST_F(Receipt, PaysEditsMovesAndDeletesAgainstTheMemosInBothEditions) {
  // The same steps run with the ledger and without it. The amounts on the memos must be the same
  // in both, and only the journal text differs.
  for (const char* Edition : {"KRV", "QVS"}) {
    SCOPED_TRACE(Edition);
    ProgramEdition = QString::fromLatin1(Edition);
    const bool Gl = ProgramEdition == QLatin1String("KRV");
    Pos->UpdateGl = Gl;
    // Ten pens at 10.00 less 5 % come to 95.00.
    const QString A = MemoWithBalance(10, 0);    // 95.00 owed
    const QString B = MemoWithBalance(10, 35);   // 60.00 owed
    NewReceipt(A);
    EXPECT_DOUBLE_EQ(Cmp("ForCmBalance"), 95);
    Pay("CASH", 95);
    EXPECT_DOUBLE_EQ(Cmp("ForPayAmt"), 95);
    EXPECT_DOUBLE_EQ(Cmp("ForBalance"), 0);
    ASSERT_TRUE(Pos->SaveCmp()) << Responder.Keys().join(',').toStdString();
    const QString SqNoA = Pos->taCMP.FieldByName("SqNo")->AsString();
    EXPECT_DOUBLE_EQ(MemoValue(A, "ForPaid"), 95);
    EXPECT_DOUBLE_EQ(MemoValue(A, "Paid"), 95);
    EXPECT_DOUBLE_EQ(MemoValue(A, "ForBalance"), 0);
    EXPECT_EQ(JournalOf(SqNoA), Gl ? "1:1060:95:0:SP 5:1090:0:95:SP" : "");

    // 50.00 on B, edited to 60.00, then moved to A's neighbour and back.
    NewReceipt(B);
    Pay("CASH", 50);
    ASSERT_TRUE(Pos->SaveCmp());
    const QString SqNoB = Pos->taCMP.FieldByName("SqNo")->AsString();
    // The 35 tendered with the memo and the 50 of the receipt make 85.
    EXPECT_DOUBLE_EQ(MemoValue(B, "ForPaid"), 85);
    Pos->taCMP.Edit();
    ASSERT_TRUE(Pos->taCmPay.Locate("CardType", Variant(u"CASH"), {}));
    Pos->taCmPay.Edit();
    Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(60);
    Pos->taCmPay.Post();
    ASSERT_TRUE(Pos->SaveCmp());
    // The edit replaces the receipt's share and does not add to it: 85 - 50 + 60 is 95. Adding the
    // new amount alone would give 145.
    EXPECT_DOUBLE_EQ(MemoValue(B, "ForPaid"), 95);
    EXPECT_EQ(Pos->taCMP.FieldByName("Revision")->AsInteger(), 1);
    EXPECT_EQ(JournalOf(SqNoB), Gl ? "1:1060:60:0:SP 5:1090:0:60:SP" : "");

    const QString C = MemoWithBalance(10, 0);
    // Making memo C went through the memo tables and reopened the tenders, so the receipt has to
    // be found again before it is edited.
    ASSERT_TRUE(Pos->taCMP.Locate("SqNo", Variant(SqNoB.toStdU16String()), {}));
    Pos->taCMP.Edit();
    Choose(C);  // the tenders chosen for B go with it
    EXPECT_EQ(Pos->taCmPay.RecordCount(), 0);
    Pay("CASH", 60);
    ASSERT_TRUE(Pos->SaveCmp());
    // B falls back to the 35 from its own tender, and C takes the whole 60, not just a difference.
    EXPECT_DOUBLE_EQ(MemoValue(B, "ForPaid"), 35);
    EXPECT_DOUBLE_EQ(MemoValue(C, "ForPaid"), 60);

    ASSERT_TRUE(Pos->DeleteCmp());
    EXPECT_DOUBLE_EQ(MemoValue(C, "ForPaid"), 0);
    // The tender rows and the journal lines must go with the receipt, and the memo's paid amount
    // returns to zero.
    EXPECT_EQ(Count("SELECT * FROM cmpaid WHERE SqNo = '" + SqNoB + "'"), 0);
    EXPECT_EQ(JournalOf(SqNoB), "");
    ExpectMemosAgree();
    ExpectSound();
  }
}

TEST_F(Receipt, ForeignMemosTakeTheirShareAtTheirRateAndSettleWithinHalfACent) {
  // 95.00 USD at 7.8: 741.00 local.
  const QString Usd = MemoWithBalance(10, 0, "USD", 7.8);
  NewReceipt(Usd);
  // Paid in local currency by card: its share is the local amount at the
  // memo's rate.
  Pos->taCMP.FieldByName("CurCode")->SetAsString("HKD");
  // The rate is set after the currency and before any tender is entered, so there are no tender
  // rows yet for the change to convert.
  Pos->taCMP.FieldByName("CurRate")->SetAsFloat(1);
  Pay("VISA", 78, 78);
  ASSERT_TRUE(Pos->SaveCmp());
  // 78 local at the memo's rate of 7.8 counts as 10 USD, and the memo's local paid amount comes
  // back to 78 at that same rate.
  EXPECT_DOUBLE_EQ(MemoValue(Usd, "ForPaid"), 10);
  EXPECT_DOUBLE_EQ(MemoValue(Usd, "Paid"), 78);
  EXPECT_EQ(JournalOf(Pos->taCMP.FieldByName("SqNo")->AsString()), "2:1070:78:0:SP 5:1090:0:78:SP");

  // In the memo's own currency, leaving 0.003 of it: the memo is settled.
  NewReceipt(Usd);
  // Together with the 10 already paid this makes 94.997 of 95. The 0.003 left is under half a
  // cent, so ForPaid is raised to 95 and the local amount to 95 at 7.8, which is 741.
  Pay("CASH", 84.997);
  ASSERT_TRUE(Pos->SaveCmp());
  EXPECT_DOUBLE_EQ(MemoValue(Usd, "ForPaid"), 95);
  EXPECT_DOUBLE_EQ(MemoValue(Usd, "ForBalance"), 0);
  EXPECT_DOUBLE_EQ(MemoValue(Usd, "Paid"), 741);
  ExpectMemosAgree();
  ExpectSound();
}

TEST_F(Receipt, AReceiptWhoseMemoIsGoneIsRefusedWhole) {
  const QString A = MemoWithBalance(10, 0);
  NewReceipt(A);
  Pay("CASH", 20);
  // Only the number is changed and the rest of the receipt stays valid, so the save gets as far as
  // looking for the memo, after the receipt's row and tenders have been posted.
  Pos->taCMP.FieldByName("BillNo")->SetAsString("CM99999");
  const QStringList Before = Dump();
  const double CmpRows = Count("SELECT * FROM cmp");
  EXPECT_FALSE(Pos->SaveCmp());
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_EQ(Responder.Messages()[0].Text, "Record: CM99999 can't be found!");
  // Nothing of the attempt may stay behind, neither the receipt's row nor its tenders, although
  // both were posted before the memo was looked for.
  EXPECT_EQ(Dump(), Before);
  EXPECT_EQ(Count("SELECT * FROM cmp"), CmpRows);
  // The receipt is still being inserted and its tender is still there, so it can be corrected and
  // saved again.
  EXPECT_EQ(Pos->taCMP.State(), dsInsert);
  EXPECT_EQ(Pos->taCmPay.RecordCount(), 1);
}

TEST_F(Receipt, ASaveThatFailsLeavesTheMemoAndTheLedgerAndIsAppliedOnceWhenSavedAgain) {
  OnFaultSeam();
  const QString A = MemoWithBalance(10, 0);
  NewReceipt(A);
  Pay("CASH", 40);
  Pay("VISA", 10, 10);
  const QStringList Before = Dump();
  const double Receipts = Count("SELECT * FROM cmp");
  int Failures = 0;
  bool Saved = false;
  // N doubles from round to round, so the fault strikes ever later in the save, until it lies
  // beyond the last write or sync and the save goes through. The upper bound only keeps the loop
  // from running for ever.
  for (int32_t N = 1; !Saved && N < 1 << 16; N *= 2) {
    for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync}) {
      SCOPED_TRACE(QStringLiteral("%1 %2").arg(static_cast<int>(Kind)).arg(N).toStdString());
      Files.ClearFaults();
      Files.FailAt(Kind, N, EIO);
      Responder.Clear();
      Saved = Pos->SaveCmp();
      // The fault is cleared before anything is checked, since the checks go to the same files.
      Files.ClearFaults();
      if (Saved) break;
      ++Failures;
      EXPECT_EQ(Responder.Messages().size(), 1u);
      // This ends the test at once: a further try on data that a failed save had changed would
      // prove nothing.
      ASSERT_EQ(Dump(), Before);
      ASSERT_EQ(Count("SELECT * FROM cmp"), Receipts);
      ASSERT_EQ(Pos->taCMP.State(), dsInsert);
      EXPECT_EQ(Pos->taCmPay.RecordCount(), 2);
      // The 40 and the 10 must survive each failure in the receipt as well, because the next round
      // saves the same receipt again without entering anything.
      EXPECT_DOUBLE_EQ(Cmp("ForPayAmt"), 50);
    }
  }
  ASSERT_TRUE(Saved);
  // Without this the test could pass with no fault ever having struck.
  EXPECT_GE(Failures, 2);
  // After several failed tries the memo holds 50 once. A share left over from a failed round would
  // make it 100 or more.
  EXPECT_DOUBLE_EQ(MemoValue(A, "ForPaid"), 50);
  EXPECT_EQ(JournalOf(Pos->taCMP.FieldByName("SqNo")->AsString()), "1:1060:40:0:SP 2:1070:10:0:SP 5:1090:0:50:SP");

  // Deleting it fails whole at every write, then goes whole.
  const QStringList AfterSave = Dump();
  bool Deleted = false;
  // The same search for the last write, now for the deletion. Each failed round must leave the
  // receipt, its memo and its journal just as the save left them.
  for (int32_t N = 1; !Deleted && N < 1 << 16; N *= 2) {
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    Responder.Clear();
    Deleted = Pos->DeleteCmp();
    Files.ClearFaults();
    if (!Deleted) {
      ASSERT_EQ(Dump(), AfterSave) << N;
    }
  }
  ASSERT_TRUE(Deleted);
  EXPECT_DOUBLE_EQ(MemoValue(A, "ForPaid"), 0);
  ExpectMemosAgree();
  ExpectSound();
}

}  // namespace
