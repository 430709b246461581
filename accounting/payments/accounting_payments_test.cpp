#include <gtest/gtest.h>

#include "accounting/payments/payment_test_support.h"
#include "core/company/own_transaction.h"
#include "engine/foundation/fault_file.h"
#include "platform/rtl/exception.h"
#include "tests/support/commit_counter.h"

namespace {

using kld_test::PaymentCompany;

class KldPayments : public PaymentCompany {};

// A bill of 100.00 in USD booked at 7.80 paid in full in USD at 7.75: the
// bill is relieved of 780.00, the money account takes 775.00, the loss 5.00,
// and the party owes 780.00 less (not 775.00, which left 5.00 owing).
TEST_F(KldPayments, AForeignBillPaidInFullAtAnotherRate) {
  struct Case {
    TKldKind Kind;
    const char* Type;
    std::vector<std::string> Rows;
  } Cases[] = {
      {kkCP, "C",
       {"1 " + AcDef("AR").toStdString() + " 0 780 AR CP C1", "2 " + AcDef("BankReceipt").toStdString() + " 775 0 CP CP C1",
        "3 " + AcDef("ExchangeLoss").toStdString() + " 5 0 CP CP C1"}},
      {kkVP, "V",
       {"1 " + AcDef("AP").toStdString() + " 780 0 AP VP V1", "2 " + AcDef("BankPay").toStdString() + " 0 775 VP VP V1",
        "3 " + AcDef("Exchange").toStdString() + " 0 5 VP VP "}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Type);
    const std::string PartyText = std::string(C.Type) + "1", BillText = std::string("B") + C.Type;
    const char* Party = PartyText.c_str();
    const char* BillNo = BillText.c_str();
    AddParty(Party, C.Type);
    AddBill(BillNo, Party, 100, "USD", 7.8);
    EXPECT_DOUBLE_EQ(Owing(Party), 780);
    NewPayment(C.Kind, C.Kind == kkCP ? "CP000001" : "VP000001", Party, "USD", 7.75);
    const QString SqNo = Kld->Header(C.Kind).FieldByName("SqNo")->AsString();
    AddLine(C.Kind, BillNo, 100);
    TVODTable& W = Kld->WorkTable(C.Kind);
    EXPECT_DOUBLE_EQ(W.FieldByName("JnlPay")->AsFloat(), 775);
    EXPECT_DOUBLE_EQ(W.FieldByName("Pay")->AsFloat(), 780);
    EXPECT_DOUBLE_EQ(W.FieldByName("ForPay")->AsFloat(), 100);
    EXPECT_DOUBLE_EQ(W.FieldByName("ExchangeAmt")->AsFloat(), -5);
    Kld->PostPayment(C.Kind);
    TVODTable& H = Kld->Header(C.Kind);
    EXPECT_EQ(H.State(), dsBrowse);
    EXPECT_DOUBLE_EQ(H.FieldByName("TotalPaid")->AsFloat(), 775);
    EXPECT_DOUBLE_EQ(H.FieldByName("ForTotalPaid")->AsFloat(), 100);
    EXPECT_DOUBLE_EQ(H.FieldByName("TotalExchangeAmt")->AsFloat(), -5);
    EXPECT_EQ(Posted(SqNo), C.Rows);
    EXPECT_DOUBLE_EQ(Paid(BillNo), 780);
    EXPECT_DOUBLE_EQ(Paid(BillNo, "ForPaid"), 100);
    EXPECT_TRUE(FullPaid(BillNo));
    EXPECT_DOUBLE_EQ(Owing(Party), 0);
    EXPECT_TRUE(W.IsEmpty());
    EXPECT_TRUE(Dm->taBillNo.IsEmpty());
    EXPECT_EQ(Kld->LineSource(C.Kind).DataSet(), &Kld->taInvPaidItem);
    ExpectPaymentsWhole();
    // Deleting it gives everything back.
    Kld->DeletePayment(C.Kind);
    EXPECT_TRUE(Posted(SqNo).empty());
    EXPECT_DOUBLE_EQ(Paid(BillNo), 0);
    EXPECT_FALSE(FullPaid(BillNo));
    EXPECT_DOUBLE_EQ(Owing(Party), 780);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM InvPaidItem"), 0);
    ExpectPaymentsWhole();
  }
  EXPECT_TRUE(Responder.Messages().empty());
}

// Changes to a stored payment move the books by differences.
TEST_F(KldPayments, ChangedPaymentsMoveTheBooksByDifferences) {
  AddParty("A", "C");
  AddParty("B", "C");
  AddBill("S1", "A", 300);
  AddBill("S2", "A", 500);
  AddBill("S3", "A", 400);
  AddBill("S9", "B", 900);
  AddBill("SU", "A", 100, "USD", 7.8);
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Methods (MCODE, ACCode) VALUES ('CASH', '1020-10')");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Methods (MCODE, ACCode) VALUES ('OWN', '')");

  // A rate changed after the lines re-derives them, and the save counts the
  // totals again: at 7.80 nothing is gained or lost, so row 3 goes.
  const QString Usd = SavePayment(kkCP, "CP000001", "A", {{"SU", 100}}, "USD", 7.75);
  EXPECT_EQ(Posted(Usd).size(), 3u);
  Find(kkCP, "CP000001");
  Kld->taCP.Edit();
  Kld->taCP.FieldByName("CurRate")->SetAsFloat(7.8);
  EXPECT_DOUBLE_EQ(Kld->taCPItem.FieldByName("ExchangeAmt")->AsFloat(), 0);
  EXPECT_DOUBLE_EQ(Kld->taCP.FieldByName("TotalPaid")->AsFloat(), 775);  // until a recount
  Kld->PostPayment(kkCP);
  EXPECT_DOUBLE_EQ(Kld->taCP.FieldByName("TotalPaid")->AsFloat(), 780);
  EXPECT_DOUBLE_EQ(Kld->taCP.FieldByName("TotalExchangeAmt")->AsFloat(), 0);
  EXPECT_EQ(Posted(Usd).size(), 2u);
  ExpectPaymentsWhole();

  // Three lines; methods with and without an account.
  NewPayment(kkCP, "CP000002", "A");
  Kld->taCP.FieldByName("Method")->SetAsString("OWN");
  const QString SqNo = Kld->taCP.FieldByName("SqNo")->AsString();
  AddLine(kkCP, "S1", 300);
  AddLine(kkCP, "S2", 500);
  AddLine(kkCP, "S3", 200);
  Kld->PostPayment(kkCP);
  EXPECT_EQ(Posted(SqNo).at(1), "2 " + AcDef("BankReceipt").toStdString() + " 1000 0 CP CP A");
  EXPECT_TRUE(FullPaid("S1"));
  EXPECT_DOUBLE_EQ(Paid("S3"), 200);
  ExpectPaymentsWhole();

  // A new number and method: rows and items move to the number.
  Find(kkCP, "CP000002");
  Kld->taCP.Edit();
  EXPECT_EQ(Kld->taCPItem.RecordCount(), 3);
  Kld->taCP.FieldByName("JnlNo")->SetAsString("CP000012");
  Kld->taCP.FieldByName("Method")->SetAsString("CASH");
  Kld->PostPayment(kkCP);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl WHERE JnlNo = 'CP000002'"), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvPaidItem WHERE JnlNo = 'CP000002'"), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvPaidItem WHERE JnlNo = 'CP000012'"), 3);
  EXPECT_EQ(Posted(SqNo).at(1), "2 1020-10 1000 0 CP CP A");
  EXPECT_DOUBLE_EQ(Paid("S2"), 500);
  ExpectPaymentsWhole();

  // The second of three lines removed: its bill is open again.
  Find(kkCP, "CP000012");
  Kld->taCP.Edit();
  ASSERT_TRUE(Kld->taCPItem.Locate("BillNo", Variant(u"S2"), {}));
  Kld->taCPItem.Delete();
  EXPECT_DOUBLE_EQ(Kld->taCP.FieldByName("TotalPaid")->AsFloat(), 500);
  Kld->PostPayment(kkCP);
  EXPECT_DOUBLE_EQ(Paid("S2"), 0);
  EXPECT_FALSE(FullPaid("S2"));
  EXPECT_DOUBLE_EQ(Paid("S1"), 300);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvPaidItem WHERE SqNo = '" + SqNo + "'"), 2);
  ExpectPaymentsWhole();

  // Moved to customer B with a line on B's bill: A is owed its 500 back.
  const double OwingA = Owing("A");
  Find(kkCP, "CP000012");
  Kld->taCP.Edit();
  Kld->taCPItem.First();
  while (!Kld->taCPItem.IsEmpty()) Kld->taCPItem.Delete();
  Kld->taCP.FieldByName("MCode")->SetAsString("B");
  AddLine(kkCP, "S9", 600);
  Kld->PostPayment(kkCP);
  EXPECT_DOUBLE_EQ(Owing("A"), OwingA + 500);
  EXPECT_DOUBLE_EQ(Owing("B"), 300);
  ExpectPaymentsWhole();

  // The auditor's re-save: the journal rows again from the header alone.
  Find(kkCP, "CP000012");
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Jnl SET Remark1 = 'old' WHERE SqNo = '" + SqNo + "'");
  const double ItemsBefore = Value("SELECT SUM(Pay) FROM InvPaidItem");
  {
    FlagScope Inserting(InsertingItemLine, true);
    Kld->taCP.Edit();
    Kld->taCP.Post();
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl WHERE Remark1 = 'old'"), 0);
  EXPECT_DOUBLE_EQ(Value("SELECT SUM(Pay) FROM InvPaidItem"), ItemsBefore);
  EXPECT_DOUBLE_EQ(Owing("B"), 300);
  ExpectPaymentsWhole();
  EXPECT_TRUE(Responder.Messages().empty());
}

TEST_F(KldPayments, LineRulesKeepOneLinePerBillAndRefuseOverPayment) {
  AddParty("A", "C");
  AddBill("S1", "A", 300);
  AddBill("S2", "A", 500);
  AddBill("S0", "A", 0.003);
  NewPayment(kkCP, "CP000001", "A");
  TVODTable& W = Kld->taCPItem;
  AddLine(kkCP, "S1", 100);
  // The same bill again.
  EXPECT_THROW(AddLine(kkCP, "S1", 50), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"DupBillNo"});
  W.Cancel();
  // Changing the first line's bill frees it for the next line.
  W.First();
  W.Edit();
  PickBill(kkCP, "S2");
  W.FieldByName("ForJnlPay")->SetAsFloat(100);
  W.Post();
  AddLine(kkCP, "S1", 300);
  // Cancelling an edit from S1 to S2 keeps S1 registered and S2 on its line.
  W.Last();
  W.Edit();
  PickBill(kkCP, "S2");
  W.Cancel();
  EXPECT_THROW(AddLine(kkCP, "S1", 1), EAbort);
  W.Cancel();
  Responder.Clear();
  // Over-payment and the silent refusals; a line without a bill is dropped.
  EXPECT_THROW(AddLine(kkCP, "S0", 0.004), EAbort);
  W.Cancel();
  EXPECT_TRUE(Responder.Messages().empty());
  W.Append();
  EXPECT_THROW(W.Post(), EAbort);
  EXPECT_EQ(W.State(), dsBrowse);
  EXPECT_EQ(W.RecordCount(), 2);
  EXPECT_DOUBLE_EQ(Kld->taCP.FieldByName("TotalPaid")->AsFloat(), 400);
  // A rate of 0 is refused before anything is derived from it.
  Kld->taCP.FieldByName("CurRate")->SetAsFloat(0);
  W.First();
  W.Edit();
  W.FieldByName("ForJnlPay")->SetAsFloat(50);
  EXPECT_THROW(W.Post(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildCurRate"});
  W.Cancel();
  Responder.Clear();
  EXPECT_THROW(Kld->PostPayment(kkCP), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildCurRate"});
  EXPECT_EQ(Kld->taCP.State(), dsInsert);
  Kld->taCP.FieldByName("CurRate")->SetAsFloat(1);
  Kld->taCP.Cancel();
}

TEST_F(KldPayments, ATotalIsSpreadOverTheOpenBillsInNumberOrderAndCountedOnce) {
  AddParty("A", "C");
  AddBill("S3", "A", 400);
  AddBill("S1", "A", 300);
  AddBill("S2", "A", 500);
  AddBill("SU", "A", 100, "USD", 7.8);
  struct Case {
    double Total;
    std::vector<double> Lines;
    double ForTotalPaid;
  } Cases[] = {{1000, {300, 500, 200}, 1000}, {5000, {300, 500, 400, 780}, 1980}, {0.5, {0.5}, 0.5}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Total);
    NewPayment(kkCP, "CP000001", "A");
    Kld->quUnpayInv.Close();
    Kld->quUnpayInv.ParamByName("MCode")->SetAsString("A");
    Kld->quUnpayInv.Open();
    int Recounts = 0;
    auto Saved = Kld->taCP.FieldByName("TotalExchangeAmt")->OnChange;
    Kld->taCP.FieldByName("TotalExchangeAmt")->OnChange = [&](TField*) { ++Recounts; };
    Kld->SpreadPayment(kkCP, C.Total);
    Kld->taCP.FieldByName("TotalExchangeAmt")->OnChange = Saved;
    std::vector<double> Lines;
    for (Kld->taCPItem.First(); !Kld->taCPItem.Eof(); Kld->taCPItem.Next())
      Lines.push_back(Kld->taCPItem.FieldByName("ForJnlPay")->AsFloat());
    EXPECT_EQ(Lines, C.Lines);
    EXPECT_DOUBLE_EQ(Kld->taCP.FieldByName("ForTotalPaid")->AsFloat(), C.ForTotalPaid);
    EXPECT_EQ(Recounts, 1);
    // A total typed over existing lines changes no line.
    Kld->SpreadPayment(kkCP, 1);
    EXPECT_EQ(Kld->taCPItem.RecordCount(), static_cast<int>(C.Lines.size()));
    EXPECT_DOUBLE_EQ(Kld->taCP.FieldByName("ForTotalPaid")->AsFloat(), C.ForTotalPaid);
    Kld->taCP.Cancel();
  }
  EXPECT_TRUE(Responder.Messages().empty());
}

// The bills a save and a delete move are found whatever the order of the
// lines: in the bills' own order, with bills between them left alone (one
// of another party), backwards and mixed. The paid items' link to the
// header is back after each.
TEST_F(KldPayments, LinesInAnyOrderMoveTheirOwnBills) {
  AddParty("A", "C");
  AddParty("B", "C");
  for (const char* Bill : {"S1", "S2", "S3", "S4"}) AddBill(Bill, "A", 100);
  AddBill("S25", "B", 100);
  struct Case {
    std::vector<std::pair<const char*, double>> Lines;
  } Cases[] = {
      {{{"S1", 10}, {"S2", 20}, {"S3", 30}, {"S4", 40}}},
      {{{"S1", 10}, {"S3", 30}, {"S4", 40}}},
      {{{"S4", 40}, {"S3", 30}, {"S2", 20}, {"S1", 10}}},
      {{{"S2", 20}, {"S3", 30}, {"S1", 10}, {"S4", 40}}},
  };
  int Number = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Lines.front().first + std::to_string(C.Lines.size()));
    const std::string JnlNo = "CP" + std::to_string(++Number);
    NewPayment(kkCP, JnlNo.c_str(), "A");
    const QString SqNo = Kld->taCP.FieldByName("SqNo")->AsString();
    for (const auto& [Bill, Amount] : C.Lines) AddLine(kkCP, Bill, Amount);
    Kld->PostPayment(kkCP);
    for (const char* Bill : {"S1", "S2", "S3", "S4", "S25"}) {
      double Expected = 0;
      for (const auto& [Paying, Amount] : C.Lines)
        if (std::string(Paying) == Bill) Expected = Amount;
      EXPECT_DOUBLE_EQ(Paid(Bill), Expected) << Bill;
      EXPECT_DOUBLE_EQ(Paid(Bill, "ForPaid"), Expected) << Bill;
    }
    EXPECT_EQ(Kld->taInvPaidItem.MasterSource(), &Kld->dsCp);
    EXPECT_EQ(Kld->taInvPaidItem.RecordCount(), static_cast<int>(C.Lines.size()));
    EXPECT_EQ(Kld->taInvPaidItem.FieldByName("SqNo")->AsString(), SqNo);
    ExpectPaymentsWhole();
    Kld->DeletePayment(kkCP);
    for (const char* Bill : {"S1", "S2", "S3", "S4", "S25"}) EXPECT_DOUBLE_EQ(Paid(Bill), 0) << Bill;
    EXPECT_EQ(Kld->taInvPaidItem.MasterSource(), &Kld->dsCp);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM InvPaidItem"), 0);
    ExpectPaymentsWhole();
  }
  EXPECT_TRUE(Responder.Messages().empty());
}

// The bills are read again inside the save's transaction: a bill paid by
// another terminal meanwhile, or deleted, refuses the whole save.
// Every paid item carries its payment's header values and its own line's,
// and nothing of another item: not of another payment's (its remarks and
// salesman), not after an edit that replaced stored items between new ones.
// A move that leaves a bill short of its total still leaves the full-paid
// mark as the rule gives it, whatever the row held: set wrongly, right, or
// Null. The save and the delete both move the bills.
TEST_F(KldPayments, AMoveShortOfTheTotalLeavesTheFullPaidMarkByTheRule) {
  AddParty("A", "C");
  const char* Bills[] = {"S1", "S2", "S3"};
  const char* Marks[] = {"TRUE", "FALSE", "NULL"};
  auto MarkWrongly = [&] {
    for (int I = 0; I < 3; ++I)
      Dm->ExecSQL(Dm->dbKRV, QStringLiteral("UPDATE InvUnpay SET FullPaid = %1 WHERE BillNo = '%2'")
                                 .arg(QLatin1String(Marks[I]), QLatin1String(Bills[I])));
  };
  for (const char* Bill : Bills) AddBill(Bill, "A", 300);
  MarkWrongly();
  SavePayment(kkCP, "CP000001", "A", {{"S1", 100}, {"S2", 100}, {"S3", 100}});
  for (const char* Bill : Bills) {
    EXPECT_DOUBLE_EQ(Paid(Bill, "ForPaid"), 100) << Bill;
    EXPECT_FALSE(FullPaid(Bill)) << Bill;
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay WHERE FullPaid IS NULL"), 0);
  ExpectPaymentsWhole();
  MarkWrongly();
  Find(kkCP, "CP000001");
  Kld->DeletePayment(kkCP);
  for (const char* Bill : Bills) {
    EXPECT_DOUBLE_EQ(Paid(Bill, "ForPaid"), 0) << Bill;
    EXPECT_FALSE(FullPaid(Bill)) << Bill;
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay WHERE FullPaid IS NULL"), 0);
  ExpectPaymentsWhole();
  EXPECT_TRUE(Responder.Messages().empty());
}

TEST_F(KldPayments, EachPaidItemHoldsItsPaymentsValuesAndNoOthers) {
  AddParty("A", "C");
  for (const char* Bill : {"S1", "S2", "S3", "S4", "S5"}) AddBill(Bill, "A", 100);
  const QString First = SavePayment(kkCP, "CP1", "A", {{"S5", 50}});
  Dm->ExecSQL(Dm->dbKRV, "UPDATE InvPaidItem SET Remark1 = 'other', Remark2 = 'other', "
                         "Salesman = 'X' WHERE SqNo = '" + First + "'");
  auto ItemsAsSaved = [&](const QString& SqNo, const char* JnlNo) {
    return Value("SELECT COUNT(*) FROM InvPaidItem WHERE SqNo = '" + SqNo + "' AND JnlNo = '" + JnlNo +
                 "' AND MCode = 'A' AND Source = 'CP' AND JnlCurCode = 'HKD' AND JnlCurRate = 1 AND "
                 "JnlDate = DATE '2018-02-10' AND PaidDiscRate = 0 AND PaidDiscAmt = 0 AND Remark1 IS NULL AND "
                 "Remark2 IS NULL AND (Salesman IS NULL OR Salesman = '') AND CurCode = 'HKD' "
                 "AND Pay = ForJnlPay AND ItemTotal = 100");
  };
  const QString Second = SavePayment(kkCP, "CP2", "A", {{"S1", 10}, {"S2", 20}, {"S3", 30}});
  EXPECT_EQ(ItemsAsSaved(Second, "CP2"), 3);
  // Edited: a line removed, one changed, one added after the stored ones.
  Find(kkCP, "CP2");
  Kld->taCP.Edit();
  ASSERT_TRUE(Kld->taCPItem.Locate("BillNo", Variant(u"S2"), {}));
  Kld->taCPItem.Delete();
  ASSERT_TRUE(Kld->taCPItem.Locate("BillNo", Variant(u"S3"), {}));
  Kld->taCPItem.Edit();
  Kld->taCPItem.FieldByName("ForJnlPay")->SetAsFloat(35);
  Kld->taCPItem.Post();
  AddLine(kkCP, "S4", 40);
  Kld->PostPayment(kkCP);
  EXPECT_EQ(ItemsAsSaved(Second, "CP2"), 3);
  std::vector<std::pair<QString, double>> Lines;
  ledger_check::ReadRows(*Dm, ("SELECT BillNo, Pay FROM InvPaidItem WHERE SqNo = '" + Second + "' ORDER BY ItemNo")
                                  .toUtf8()
                                  .constData(),
                         [&](TDataSet& Q) { Lines.emplace_back(Q.Fields()[0]->AsString(), Q.Fields()[1]->AsFloat()); });
  EXPECT_EQ(Lines, (std::vector<std::pair<QString, double>>{{"S1", 10}, {"S3", 35}, {"S4", 40}}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvPaidItem WHERE SqNo = '" + First + "' AND Remark1 = 'other'"), 1);
  ExpectPaymentsWhole();
  EXPECT_TRUE(Responder.Messages().empty());
}

// Each paid item holds exactly its own line, whether the line before it
// differs from it in every copied field, in some, or in none: a row
// started as a copy of the item before keeps nothing of that item that
// its own line does not hold.
TEST_F(KldPayments, EachPaidItemHoldsItsOwnLineFieldForField) {
  AddParty("A", "C");
  for (const char* Bill : {"S1", "S2", "S3", "S5", "S6"}) AddBill(Bill, "A", 100);
  AddBill("S4", "A", 250, "USD", 7.8);
  // S2 and S5 partly paid before, so their lines carry other paid amounts.
  SavePayment(kkCP, "CP1", "A", {{"S2", 30}, {"S5", 30}});
  NewPayment(kkCP, "CP2", "A");
  const QString SqNo = Kld->taCP.FieldByName("SqNo")->AsString();
  // S1 and S3 the same but for the bill; S2 differs in its paid amounts,
  // S4 in everything, S5 like S2 but for a salesman, S6 like S1 again.
  struct Line {
    const char* Bill;
    double Amount;
    const char* Salesman;
  } Lines[] = {{"S1", 10, ""}, {"S3", 10, ""}, {"S2", 20, ""}, {"S4", 50, ""}, {"S5", 20, "SM"}, {"S6", 10, ""}};
  TVODTable& W = Kld->taCPItem;
  for (const Line& L : Lines) {
    AddLine(kkCP, L.Bill, L.Amount);
    if (*L.Salesman != 0) {
      W.Edit();
      W.FieldByName("Salesman")->SetAsString(QString::fromLatin1(L.Salesman));
      W.Post();
    }
  }
  static const char* const Fields[] = {"ItemNo",       "BillNo", "Salesman", "CurCode", "ItemTotal",
                                       "ForItemTotal", "Pay",    "ForPay",   "JnlPay",  "ForJnlPay",
                                       "CurRate",      "Paid",   "ForPaid",  "ExchangeAmt"};
  auto Row = [](TDataSet& D) {
    std::vector<QString> R;
    for (const char* F : Fields) R.push_back(D.FieldByName(QString::fromLatin1(F))->AsString());
    return R;
  };
  std::vector<std::vector<QString>> Expected;
  for (W.First(); !W.Eof(); W.Next()) Expected.push_back(Row(W));
  ASSERT_EQ(Expected.size(), std::size(Lines));
  Kld->PostPayment(kkCP);
  std::vector<std::vector<QString>> Stored;
  ledger_check::ReadRows(*Dm,
                         ("SELECT * FROM InvPaidItem WHERE SqNo = '" + SqNo + "' ORDER BY ItemNo").toUtf8().constData(),
                         [&](TDataSet& Q) { Stored.push_back(Row(Q)); });
  EXPECT_EQ(Stored, Expected);
  ExpectPaymentsWhole();

  // Saved again with two lines changed: each line replaces its stored
  // item, and each item from the second on starts as a copy of the one
  // posted before it.
  Find(kkCP, "CP2");
  Kld->taCP.Edit();
  ASSERT_TRUE(W.Locate("BillNo", Variant(u"S3"), {}));
  W.Edit();
  W.FieldByName("ForJnlPay")->SetAsFloat(15);
  W.Post();
  ASSERT_TRUE(W.Locate("BillNo", Variant(u"S5"), {}));
  W.Edit();
  W.FieldByName("Salesman")->SetAsString(QString());
  W.Post();
  Expected.clear();
  for (W.First(); !W.Eof(); W.Next()) Expected.push_back(Row(W));
  ASSERT_EQ(Expected.size(), std::size(Lines));
  Kld->PostPayment(kkCP);
  Stored.clear();
  ledger_check::ReadRows(*Dm,
                         ("SELECT * FROM InvPaidItem WHERE SqNo = '" + SqNo + "' ORDER BY ItemNo").toUtf8().constData(),
                         [&](TDataSet& Q) { Stored.push_back(Row(Q)); });
  EXPECT_EQ(Stored, Expected);
  ExpectPaymentsWhole();
  EXPECT_TRUE(Responder.Messages().empty());
}

// A saved payment edited and saved again: a line that keeps its bill moves
// it once, its old amount off and its new one on, to what two moves left
// (bit for bit) and checked against what the bill owes without this
// payment; a line given another bill takes its old amount off the old one.
TEST_F(KldPayments, AResavedLineMovesItsBillByItsOldAndNewAmounts) {
  AddParty("A", "C");
  AddBill("S1", "A", 300);
  AddBill("S2", "A", 500);
  AddBill("S3", "A", 400);
  AddBill("S4", "A", 200);
  AddBill("S5", "A", 1);
  SavePayment(kkCP, "CP000001", "A", {{"S5", 0.1}});
  SavePayment(kkCP, "CP000002", "A", {{"S1", 300}, {"S2", 200}, {"S3", 100}, {"S5", 0.1}});
  const double Before = Paid("S5");
  auto EditLine = [&](const char16_t* Bill, const char* NewBill, double Pay) {
    ASSERT_TRUE(Kld->taCPItem.Locate("BillNo", Variant(Bill), {}));
    Kld->taCPItem.Edit();
    if (NewBill != nullptr) PickBill(kkCP, NewBill);
    Kld->taCPItem.FieldByName("ForJnlPay")->SetAsFloat(Pay);
    Kld->taCPItem.Post();
  };
  Find(kkCP, "CP000002");
  Kld->taCP.Edit();
  EditLine(u"S2", nullptr, 500);
  EditLine(u"S3", "S4", 150);
  EditLine(u"S5", nullptr, 0.7);
  Kld->PostPayment(kkCP);
  EXPECT_DOUBLE_EQ(Paid("S1"), 300);
  EXPECT_DOUBLE_EQ(Paid("S2"), 500);
  EXPECT_DOUBLE_EQ(Paid("S3"), 0);
  EXPECT_DOUBLE_EQ(Paid("S4"), 150);
  EXPECT_DOUBLE_EQ(Paid("S4", "ForPaid"), 150);
  EXPECT_TRUE(FullPaid("S1") && FullPaid("S2"));
  EXPECT_FALSE(FullPaid("S3") || FullPaid("S4") || FullPaid("S5"));
  // 0.1 + 0.1, less 0.1, plus 0.7 is 0.7999999999999999, not the 0.8 of one
  // move by the difference.
  const double TwoMoves = (Before + -1 * 0.1) + 0.7;
  EXPECT_EQ(Paid("S5"), TwoMoves);
  EXPECT_EQ(Paid("S5", "ForPaid"), TwoMoves);
  ExpectPaymentsWhole();

  // Another user's 50.00 on S1 meanwhile: the unchanged line over-pays it
  // now, and the save is refused whole.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE InvUnpay SET Paid = 350, ForPaid = 350 WHERE BillNo = 'S1'");
  Find(kkCP, "CP000002");
  Kld->taCP.Edit();
  EditLine(u"S2", nullptr, 400);
  try {
    Kld->PostPayment(kkCP);
    ADD_FAILURE() << "saved";
  } catch (const Exception& E) {
    EXPECT_EQ(QString::fromStdU16String(E.Message()), Dm->Texts().GetText("OverPay"));
  }
  EXPECT_DOUBLE_EQ(Paid("S1"), 350);
  EXPECT_DOUBLE_EQ(Paid("S2"), 500);
  Kld->taCP.Cancel();
  Dm->ExecSQL(Dm->dbKRV, "UPDATE InvUnpay SET Paid = 300, ForPaid = 300 WHERE BillNo = 'S1'");
  ExpectPaymentsWhole();
}

TEST_F(KldPayments, ABillChangedElsewhereBeforeSaveRefusesTheWholeSave) {
  AddParty("A", "C");
  AddBill("S1", "A", 300);
  AddBill("S2", "A", 500);
  struct Case {
    const char* Meanwhile;
    QString Error;
  } Cases[] = {
      {"UPDATE InvUnpay SET Paid = 100, ForPaid = 100 WHERE BillNo = 'S2'", Dm->Texts().GetText("OverPay")},
      {"DELETE FROM InvUnpay WHERE BillNo = 'S2'", Dm->Texts().Format("NoRecordFound", {"S2"})},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Meanwhile);
    const double Before = Owing("A");
    NewPayment(kkCP, "CP000001", "A");
    AddLine(kkCP, "S1", 300);
    AddLine(kkCP, "S2", 500);
    Dm->ExecSQL(Dm->dbKRV, QString::fromLatin1(C.Meanwhile));
    try {
      Kld->PostPayment(kkCP);
      ADD_FAILURE() << "saved";
    } catch (const Exception& E) {
      EXPECT_EQ(QString::fromStdU16String(E.Message()), C.Error);
    }
    EXPECT_EQ(Kld->taCP.State(), dsInsert);
    EXPECT_EQ(Kld->taCP.FieldByName("JnlNo")->AsString(), "CP000001");
    EXPECT_EQ(Kld->taCPItem.RecordCount(), 2);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl"), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM InvPaidItem"), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM CP"), 0);
    EXPECT_DOUBLE_EQ(Paid("S1"), 0);
    EXPECT_DOUBLE_EQ(Owing("A"), Before);
    // The paid items follow the header again, and show what is stored:
    // the rolled-back items are not counted, before or after a refresh and
    // the header's Cancel.
    TVODTable& Items = Kld->taInvPaidItem;
    EXPECT_EQ(Items.MasterSource(), &Kld->dsCp);
    EXPECT_EQ(Items.RecordCount(), 0);
    EXPECT_TRUE(Items.IsEmpty());
    Items.Refresh();
    EXPECT_EQ(Items.RecordCount(), 0);
    Kld->taCP.Cancel();
    EXPECT_EQ(Items.RecordCount(), 0);
    EXPECT_TRUE(Items.IsEmpty());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE InvUnpay SET Paid = 0, ForPaid = 0 WHERE BillNo = 'S2'");
  }
}

// The file layer fails a write while the paid items are written.
class KldPaymentFaults : public PaymentCompany {
 protected:
  void SetUp() override {
    SetUpModule(&Faults);
    OpenPayments();
  }
  TVODFaultFileManager Faults;
};

// A new payment, its sequence number and its postings are one commit.
TEST_F(KldPaymentFaults, ANewPaymentIsOneCommit) {
  AddParty("A", "C");
  for (const char* Bill : {"S1", "S2"}) AddBill(Bill, "A", 100);
  NewPayment(kkCP, "CP000001", "A");
  const QString SqNo = Kld->taCP.FieldByName("SqNo")->AsString();
  AddLine(kkCP, "S1", 100);
  AddLine(kkCP, "S2", 50);
  qvs_test::TCommitCounter Counter(Faults);
  Kld->PostPayment(kkCP);
  EXPECT_EQ(Counter.Commits(), 1);
  EXPECT_EQ(Kld->taCP.FieldByName("SqNo")->AsString(), SqNo);
  ExpectPaymentsWhole();
}

TEST_F(KldPaymentFaults, AWriteFailingMidwayLeavesTheBooksAndThePaymentInEditing) {
  AddParty("A", "C");
  for (const char* Bill : {"S1", "S2", "S3", "S4"}) AddBill(Bill, "A", 100);
  // Count the writes of one save, then fail one half way through them.
  const QString Counted = SavePayment(kkCP, "CP000001", "A", {{"S1", 100}, {"S2", 100}});
  int32_t Writes = 0;
  {
    NewPayment(kkCP, "CP000002", "A");
    AddLine(kkCP, "S3", 50);
    AddLine(kkCP, "S4", 50);
    const int32_t Start = Faults.Count(TVODFaultKind::fkWrite);
    Dm->dbKRV.StartTransaction();
    Kld->PostPayment(kkCP);
    Dm->dbKRV.Commit(true);
    Writes = Faults.Count(TVODFaultKind::fkWrite) - Start;
    // Put back as it was.
    Find(kkCP, "CP000002");
    Kld->DeletePayment(kkCP);
  }
  ASSERT_GT(Writes, 4);
  ExpectPaymentsWhole();
  const double Owed = Owing("A");
  NewPayment(kkCP, "CP000002", "A");
  AddLine(kkCP, "S3", 50);
  AddLine(kkCP, "S4", 50);
  Faults.FailAt(TVODFaultKind::fkWrite, Writes / 2, EIO);
  EXPECT_ANY_THROW(Kld->PostPayment(kkCP));
  EXPECT_TRUE(Faults.Failed());
  Faults.ClearFaults();
  EXPECT_EQ(Kld->taCP.State(), dsInsert);
  EXPECT_EQ(Kld->taCPItem.RecordCount(), 2);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM CP"), 1);
  EXPECT_DOUBLE_EQ(Paid("S3"), 0);
  EXPECT_DOUBLE_EQ(Owing("A"), Owed);
  EXPECT_EQ(Kld->taInvPaidItem.MasterSource(), &Kld->dsCp);
  ExpectPaymentsWhole();
  Kld->PostPayment(kkCP);
  EXPECT_EQ(Kld->taInvPaidItem.MasterSource(), &Kld->dsCp);
  EXPECT_EQ(Kld->taInvPaidItem.RecordCount(), 2);
  EXPECT_DOUBLE_EQ(Paid("S3"), 50);
  EXPECT_DOUBLE_EQ(Owing("A"), Owed - 100);
  ExpectPaymentsWhole();
  (void)Counted;
}

}  // namespace
