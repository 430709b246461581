/*
 * Checks the open-bill rules as plain functions over tables of figures, then the dataset events
 * that apply them on a company database. The event tests set fields and post, edit or delete
 * through the Tdm tables so the handlers run, then compare the stored rows, the numbers reserved
 * in UNo and the dialog keys the Responder recorded. Direct SQL seeds rows or changes them behind
 * the tables. Steps within a test often build on the rows, balances or edit state left by the step
 * before, so their order matters.
 */
#include "core/books/open_bills.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/shared_routines.h"
#include "core/books/stock_party_test_support.h"
#include "engine/foundation/scope_guard.h"

namespace {

using stock_party_test::Company;

// ---- The rules, as tables -----------------------------------------------------

TEST(OpenBillRules, FullyPaid) {
  struct Case {
    double Total, Paid;
    bool Document, Opening;
  };
  // A remainder of 0.004 settles a bill and 0.01 does not, on either side of zero. The half-cent
  // cases use a total of 0 because 0 - 0.005 is exactly the limit the rules compare with; a
  // subtraction such as 100 - 99.995 could land slightly beside it.
  for (const Case& C : {Case{100, 99.996, true, true}, Case{100, 99.99, false, false}, Case{100, 100, true, true},
                        Case{-100, -99.996, true, true}, Case{-100, -99.99, false, false},
                        // Half a cent exactly: a document bill counts it settled,
                        // an opening bill not.
                        Case{0, 0.005, true, false}, Case{0, -0.005, true, false}}) {
    EXPECT_EQ(DocumentBillFullPaid(C.Total, C.Paid), C.Document) << C.Total << " / " << C.Paid;
    EXPECT_EQ(OpeningBillFullPaid(C.Total, C.Paid), C.Opening) << C.Total << " / " << C.Paid;
  }
}

TEST(OpenBillRules, OpeningBillAmountsAndOverPayment) {
  // 100.00 at 7.8 with 20.00 paid before the opening.
  TOpeningBillAmounts A = OpeningBillAmounts(7.8, 100, 20, 0, 0);
  // With no later payment ForPaid is 0 + 20 - 0 = 20, so OPaid and Paid both come to 7.8 * 20 =
  // 156.
  EXPECT_DOUBLE_EQ(A.ItemTotal, 780.00);
  EXPECT_DOUBLE_EQ(A.OPaid, 156.00);
  EXPECT_DOUBLE_EQ(A.ForPaid, 20.00);
  EXPECT_DOUBLE_EQ(A.Paid, 156.00);
  EXPECT_FALSE(A.FullPaid);
  // 20 -> 30 before the opening, 50 later: ForPaid keeps the 50.
  A = OpeningBillAmounts(7.8, 100, 30, 70, 20);
  // 70 holds the old 20 plus the later 50, so 70 + 30 - 20 = 80, and at the rate 7.8 * 80 = 624.
  EXPECT_DOUBLE_EQ(A.ForPaid, 80.00);
  EXPECT_DOUBLE_EQ(A.Paid, 624.00);
  A = OpeningBillAmounts(1, 100, 100, 0, 0);
  EXPECT_TRUE(A.FullPaid);
  // Rounded to cents as money is: 1.005 at rate 1 is 1.01.
  EXPECT_DOUBLE_EQ(OpeningBillAmounts(1, 1.005, 0, 0, 0).ItemTotal, 1.01);

  struct Over {
    double Total, PaidBefore;
    bool Refused;
  };
  // The sign of the total decides which side counts as overpaid. A negative amount paid before
  // only raises the balance (100 - -20 = 120) and passes, and a total of 0 meets neither
  // condition, so it is not refused whatever was paid.
  for (const Over& C : {Over{100, 120, true}, Over{-100, -120, true}, Over{100, 100, false}, Over{-100, -50, false},
                        Over{100, -20, false}, Over{0, 10, false}})
    EXPECT_EQ(OpeningBillOverPaid(C.Total, C.PaidBefore), C.Refused) << C.Total << " / " << C.PaidBefore;
}

TEST(OpenBillRules, DueDates) {
  struct Case {
    const char* Rule;
    int Terms;
    int Y, M, D;
    int DueY, DueM, DueD;
  };
  // Rule "2" turns between the 15th and the 16th: 16 March goes forward 31 - 16 + 15 = 30 days to
  // 15 April. The February cases show that the real month length is used, leap year included. An
  // unknown or empty rule returns the bill date and ignores Terms, here 30.
  for (const Case& C : {Case{"1", 30, 2026, 3, 10, 2026, 4, 9}, Case{"2", 0, 2026, 3, 10, 2026, 3, 15},
                        Case{"2", 0, 2026, 3, 15, 2026, 3, 15}, Case{"2", 0, 2026, 3, 16, 2026, 4, 15},
                        Case{"2", 0, 2026, 3, 20, 2026, 4, 15}, Case{"2", 5, 2026, 3, 31, 2026, 4, 20},
                        Case{"3", 30, 2026, 3, 10, 2026, 4, 30}, Case{"3", 0, 2026, 3, 31, 2026, 3, 31},
                        Case{"3", 0, 2024, 2, 10, 2024, 2, 29}, Case{"3", 0, 2026, 2, 10, 2026, 2, 28},
                        Case{"2", 0, 2024, 2, 16, 2024, 3, 15}, Case{"9", 30, 2026, 3, 10, 2026, 3, 10},
                        Case{"", 30, 2026, 3, 10, 2026, 3, 10}})
    EXPECT_EQ(DueDateByRule(QString::fromLatin1(C.Rule), C.Terms, EncodeDate(C.Y, C.M, C.D)).Value,
              EncodeDate(C.DueY, C.DueM, C.DueD).Value)
        << "rule " << C.Rule << " on " << C.Y << "-" << C.M << "-" << C.D;
}

// ---- The events, on a real company ---------------------------------------------

struct Bills : Company {
  // The Currency row and the current client must be in place before a bill is appended: the
  // new-record event copies CurCode from the row taClient stands on, and that change looks up the
  // rate.
  Bills() {
    Exec("INSERT INTO Currency (CURCODE, CURRATE) VALUES ('USD', 7.8)");
    AddClient("V1", 0, "USD");
    Dm->taClient.Open();
    ASSERT_TRUE_OR_THROW(Dm->taClient.Locate(QStringLiteral("MCode"), Variant(u"V1"), {}));
    Dm->taOpeningInv.Open();
  }
  // Google Test's ASSERT macros return from the function, which a constructor does not allow, so a
  // failed setup throws instead.
  static void ASSERT_TRUE_OR_THROW(bool Ok) {
    if (!Ok) throw std::runtime_error("fixture");
  }
  TVODTable& Opening() { return Dm->taOpeningInv; }
  void Set(const char* Field, double V) { Opening().FieldByName(QString::fromLatin1(Field))->SetAsFloat(V); }
  void Set(const char* Field, const QString& V) { Opening().FieldByName(QString::fromLatin1(Field))->SetAsString(V); }
  double Get(const char* Field) { return Opening().FieldByName(QString::fromLatin1(Field))->AsFloat(); }
  // A new opening bill; true when it was posted.
  bool Enter(const QString& No, double Total, double PaidBefore) {
    // Append runs the new-record event, which zeroes the amounts and TempAmt, so no paid-before
    // amount of an earlier bill enters this one.
    Opening().Append();
    Set("BillNo", No);
    Set("ForItemTotal", Total);
    Set("ForOPaid", PaidBefore);
    return TryPost();
  }
  // Only the silent abort of a refusal becomes false; other exceptions still fail the test. After
  // a refusal the row stays in edit, so the caller must mend and post it again or cancel it.
  bool TryPost() {
    try {
      Opening().Post();
      return true;
    } catch (const EAbort&) {
      return false;
    }
  }
};

TEST(OpeningBills, StoredInLocalMoneyWithTheirNumberReserved) {
  Bills B;
  ASSERT_TRUE(B.Enter("OB001", 100, 20));
  EXPECT_EQ(B.Opening().FieldByName(QStringLiteral("CurCode"))->AsString(), QStringLiteral("USD"));
  // The client's currency, and its rate with it.
  EXPECT_DOUBLE_EQ(B.Get("CurRate"), 7.8);
  EXPECT_DOUBLE_EQ(B.Get("ItemTotal"), 780.00);
  EXPECT_DOUBLE_EQ(B.Get("OPaid"), 156.00);
  EXPECT_DOUBLE_EQ(B.Get("ForPaid"), 20.00);
  EXPECT_DOUBLE_EQ(B.Get("Paid"), 156.00);
  // Balance is the calculated field, total less the amount paid before the opening: 100 - 20.
  // Later payments in ForPaid do not lower it.
  EXPECT_DOUBLE_EQ(B.Get("Balance"), 80.00);
  EXPECT_EQ(B.Text("SELECT VType FROM InvUnpay WHERE BillNo = 'OB001'"), QStringLiteral("OB"));
  EXPECT_EQ(B.Text("SELECT Type FROM UNo WHERE UNo = 'OB001'"), QStringLiteral("OB"));
  EXPECT_FALSE(B.Opening().FieldByName(QStringLiteral("DueDate"))->IsNull());

  // A later payment of 30 is in ForPaid; the amount paid before the
  // opening raised from 20 to 30 adds its 10 to it.
  B.Exec("UPDATE InvUnpay SET ForPaid = 50 WHERE BillNo = 'OB001'");
  // The SQL update went past the open table, so the row is read again before Edit. Edit then keeps
  // the old 20 in TempAmt, and the post gives 50 + 30 - 20 = 60, or 60 * 7.8 = 468 in local money.
  B.Opening().Refresh();
  B.Opening().Edit();
  B.Set("ForOPaid", 30);
  ASSERT_TRUE(B.TryPost());
  EXPECT_DOUBLE_EQ(B.Get("ForPaid"), 60.00);
  EXPECT_DOUBLE_EQ(B.Get("Paid"), 468.00);

  // Another currency: its rate, and the document total that keeps the
  // local total.
  B.Exec("INSERT INTO Currency (CURCODE, CURRATE) VALUES ('EUR', 8)");
  B.Opening().Edit();
  B.Set("CurCode", QStringLiteral("EUR"));
  EXPECT_DOUBLE_EQ(B.Get("CurRate"), 8);
  // The currency change divides the stored local total by the new rate, 780 / 8 = 97.50, and the
  // post below multiplies it back to 780.
  EXPECT_DOUBLE_EQ(B.Get("ForItemTotal"), 97.50);
  ASSERT_TRUE(B.TryPost());
  EXPECT_DOUBLE_EQ(B.Get("ItemTotal"), 780.00);
  EXPECT_TRUE(B.Responder.Messages().empty()) << B.Responder.Keys().join(',').toStdString();
}

TEST(OpeningBills, RefusalsLeaveTheRowAsItWas) {
  Bills B;
  struct Case {
    const char* Key;
    QString No;
    double Total, PaidBefore;
    bool NoCurrency;
  };
  // Each case breaks one rule alone, because the post stops at the first refusal and shows a
  // single key.
  for (const Case& C : {Case{"OverPay", "OB1", 100, 120, false}, Case{"OverPay", "OB1", -100, -120, false},
                        Case{"InputNo", "", 100, 20, false}, Case{"InputCur", "OB1", 100, 20, true}}) {
    B.Responder.Clear();
    B.Opening().Append();
    B.Set("BillNo", C.No);
    B.Set("ForItemTotal", C.Total);
    B.Set("ForOPaid", C.PaidBefore);
    if (C.NoCurrency) B.Set("CurCode", QString());
    EXPECT_FALSE(B.TryPost()) << C.Key;
    EXPECT_EQ(B.Responder.Keys(), QStringList{QString::fromLatin1(C.Key)});
    B.Opening().Cancel();
  }
  EXPECT_EQ(B.Value("SELECT COUNT(*) FROM InvUnpay"), 0);
  // The refusals come before CheckBillNo, so a refused bill has not reserved a number.
  EXPECT_EQ(B.Value("SELECT COUNT(*) FROM UNo"), 0);

  // Refused, mended and posted again: the amount paid before the opening
  // counts once.
  B.Responder.Clear();
  // The refused post has already put 120 in ForPaid and in TempAmt. The second post gives 120 + 20
  // - 120 = 20; had TempAmt stayed 0, it would give 140.
  EXPECT_FALSE(B.Enter("OB2", 100, 120));
  B.Set("ForOPaid", 20);
  ASSERT_TRUE(B.TryPost());
  EXPECT_DOUBLE_EQ(B.Get("ForPaid"), 20.00);
}

TEST(OpeningBills, NumberTakenByAnotherDocument) {
  Bills B;
  B.Exec("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('OB001', 'X1', 'SI')");
  // No: the number offered goes back and nothing is posted.
  B.Responder.Answer(mrNo);
  EXPECT_FALSE(B.Enter("OB001", 100, 0));
  EXPECT_EQ(B.Responder.Keys(), QStringList{QStringLiteral("ReplaceNo")});
  EXPECT_TRUE(B.Responder.Messages().front().Text.contains(QStringLiteral("OB002")));
  // Only the seeded OB001 is left, since the answer No deletes the reservation of OB002 before the
  // abort.
  EXPECT_EQ(B.Value("SELECT COUNT(*) FROM UNo"), 1);
  B.Opening().Cancel();
  // Yes: the bill takes the number offered.
  B.Responder.Clear();
  B.Responder.Answer(mrYes);
  ASSERT_TRUE(B.Enter("OB001", 100, 0));
  EXPECT_EQ(B.Opening().FieldByName(QStringLiteral("BillNo"))->AsString(), QStringLiteral("OB002"));
  EXPECT_EQ(B.Text("SELECT Type FROM UNo WHERE UNo = 'OB002'"), QStringLiteral("OB"));
}

TEST(OpeningBills, PaidByAVoucherCannotBeChangedOrDeleted) {
  Bills B;
  ASSERT_TRUE(B.Enter("OB001", 100, 0));
  B.Exec("INSERT INTO InvPaidItem (SqNo, ItemNo, BillNo, MCode) VALUES ('P1', 1, 'OB001', 'V1')");
  B.Responder.Clear();
  EXPECT_THROW(B.Opening().Edit(), EAbort);
  EXPECT_THROW(B.Opening().Delete(), EAbort);
  EXPECT_EQ(B.Responder.Keys(), (QStringList{QStringLiteral("NoEdit"), QStringLiteral("NoEdit")}));
  EXPECT_EQ(B.Value("SELECT COUNT(*) FROM InvUnpay"), 1);
  // The payment check runs ahead of DeleteBillNo, so a refused delete keeps the number reserved as
  // well as the row.
  EXPECT_EQ(B.Value("SELECT COUNT(*) FROM UNo"), 1);
  // Without the payment it goes, and its number with it.
  B.Exec("DELETE FROM InvPaidItem");
  B.Opening().Delete();
  EXPECT_EQ(B.Value("SELECT COUNT(*) FROM InvUnpay"), 0);
  EXPECT_EQ(B.Value("SELECT COUNT(*) FROM UNo"), 0);
}

TEST(DocumentBills, SettledStateDatesAndNumber) {
  Company C;
  TVODTable& Bill = C.Dm->taUnpayInv;
  Bill.Open();
  for (double Paid : {99.996, 99.99}) {
    Bill.Append();
    Bill.FieldByName(QStringLiteral("BillNo"))->SetAsString(QStringLiteral("SI%1").arg(Paid));
    Bill.FieldByName(QStringLiteral("ForItemTotal"))->SetAsFloat(100);
    Bill.FieldByName(QStringLiteral("ForPaid"))->SetAsFloat(Paid);
    Bill.Post();
    EXPECT_EQ(Bill.FieldByName(QStringLiteral("FullPaid"))->AsBoolean(), Paid > 99.995) << Paid;
    EXPECT_EQ(Bill.FieldByName(QStringLiteral("BillDate"))->AsDateTime().Value, Today().Value);
    EXPECT_EQ(Bill.FieldByName(QStringLiteral("DueDate"))->AsDateTime().Value, Today().Value);
    EXPECT_EQ(Bill.FieldByName(QStringLiteral("VType"))->AsString(), QStringLiteral("SI"));
  }
  // The post of a document bill reserves no number itself, so the row that the delete must remove
  // is put in by hand.
  C.Exec("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('SI99.99', 'S1', 'SI')");
  ASSERT_TRUE(Bill.Locate(QStringLiteral("BillNo"), Variant(u"SI99.99"), {}));
  Bill.Delete();
  EXPECT_EQ(C.Value("SELECT COUNT(*) FROM UNo"), 0);
}

// The stamp is the clock's local time to the millisecond at every post,
// also across the turn of a second; the merge import leaves it alone.
TEST(DocumentBills, StampedWithTheClockAtEveryPost) {
  Company C;
  TVODTable& Bill = C.Dm->taUnpayInv;
  Bill.Open();
  Bill.Append();
  Bill.FieldByName(QStringLiteral("BillNo"))->SetAsString(QStringLiteral("SI1"));
  Bill.FieldByName(QStringLiteral("ForItemTotal"))->SetAsFloat(100);
  Bill.Post();
  TField* const Stamp = Bill.FieldByName(QStringLiteral("ModifiedDate"));
  // Dates count in days, so this is one millisecond as a fraction of a day. Half of it is allowed
  // on each side below for a stamp rounded to the millisecond.
  constexpr double kMilliSecond = 1.0 / 86400000.0;
  // Posts until the clock's second has turned (or a bound is reached), so
  // stamps on both sides of a turn are held to the clock.
  const TDateTime Began = Now();
  int Turns = 0;
  double LastSecond = std::floor(Began.Value * 86400.0);
  for (int Post = 0; Post < 100000 && Turns < 1; ++Post) {
    const TDateTime Before = Now();
    Bill.Edit();
    Bill.FieldByName(QStringLiteral("ForPaid"))->SetAsFloat(Post % 100);
    Bill.Post();
    const TDateTime After = Now();
    const double Stamped = Stamp->AsDateTime().Value;
    ASSERT_GE(Stamped, Before.Value - kMilliSecond / 2) << "post " << Post;
    ASSERT_LE(Stamped, After.Value + kMilliSecond / 2) << "post " << Post;
    const double Second = std::floor(Stamped * 86400.0);
    if (Second != LastSecond) ++Turns;
    LastSecond = Second;
  }
  // Fails if the loop reached its bound before the second turned, as then the turn was not tested.
  EXPECT_EQ(Turns, 1);
  const double Kept = Stamp->AsDateTime().Value;
  {
    FlagScope Importing(ImportingData, true);
    Bill.Edit();
    Bill.FieldByName(QStringLiteral("ForPaid"))->SetAsFloat(100);
    Bill.Post();
  }
  EXPECT_EQ(Stamp->AsDateTime().Value, Kept);
  // The import flag holds back only the stamp; the settled mark is still worked out, here 100 paid
  // of 100.
  EXPECT_TRUE(Bill.FieldByName(QStringLiteral("FullPaid"))->AsBoolean());
}

TEST(ClientBalances, MovedFromOldAmountToNew) {
  Company C;
  C.AddClient("C1", 0);
  C.AddClient("C2", 100);
  struct Step {
    const char* MCode;
    const char* OldMCode;
    double Amount, OldAmt;
    double C1, C2;
  };
  // Balances run on from step to step, starting at 0 and 100. With the same or an empty old party
  // only the difference moves, 50 - 30 = 20. In the last step the new amount is 0, so C1 gives up
  // its 90 and C2 is untouched.
  for (const Step& S :
       {Step{"C1", "C2", 50, 30, 50, 70}, Step{"C1", "C1", 50, 30, 70, 70}, Step{"C1", "", 50, 30, 90, 70},
        Step{"C1", "C2", 0, 0, 90, 70}, Step{"C2", "C1", 0, 90, 0, 70}}) {
    C.Dm->UpdateClientBal(QString::fromLatin1(S.MCode), QString::fromLatin1(S.OldMCode), S.Amount, S.OldAmt);
    EXPECT_DOUBLE_EQ(C.Balance("C1"), S.C1) << S.MCode << " from " << S.OldMCode;
    EXPECT_DOUBLE_EQ(C.Balance("C2"), S.C2) << S.MCode << " from " << S.OldMCode;
  }
  EXPECT_TRUE(C.Responder.Messages().empty());
}

TEST(ClientBalances, MissingPartyRaisesAndThePostingRollsBack) {
  Company C;
  C.AddClient("C1", 0);
  // Either party missing: neither moves, and the error names it.
  for (auto [New, Old] : {std::pair{"C1", "GONE"}, std::pair{"GONE", "C1"}}) {
    try {
      C.Dm->UpdateClientBal(QString::fromLatin1(New), QString::fromLatin1(Old), 50, 30);
      ADD_FAILURE() << "no error for " << New << " from " << Old;
    } catch (const Exception& E) {
      EXPECT_EQ(QString::fromStdU16String(E.Message()), QStringLiteral("Record: GONE can't be found!"));
    }
    // In the second round C1 is found before GONE is missed. Writing during the look-up would have
    // left C1 at -30, which is why both parties are sought first.
    EXPECT_DOUBLE_EQ(C.Balance("C1"), 0);
  }
  EXPECT_TRUE(C.Responder.Messages().empty());

  // Inside a posting: the bill written before goes with the rollback.
  TVODTable& Bill = C.Dm->taUnpayInv;
  Bill.Open();
  // UpdateClientBal only raises; undoing the bill already posted is up to the caller that opened
  // the transaction.
  C.Dm->dbKRV.StartTransaction();
  try {
    Bill.Append();
    Bill.FieldByName(QStringLiteral("BillNo"))->SetAsString(QStringLiteral("SI1"));
    Bill.FieldByName(QStringLiteral("MCode"))->SetAsString(QStringLiteral("GONE"));
    Bill.FieldByName(QStringLiteral("ItemTotal"))->SetAsFloat(50);
    Bill.Post();
    C.Dm->UpdateClientBal(QStringLiteral("GONE"), QString(), 50, 0);
    C.Dm->dbKRV.Commit(true);
    ADD_FAILURE() << "the posting went through";
  } catch (const Exception&) {
    C.Dm->dbKRV.Rollback();
  }
  Bill.Refresh();
  EXPECT_EQ(C.Value("SELECT COUNT(*) FROM InvUnpay"), 0);
  EXPECT_TRUE(C.Books().isEmpty()) << C.Books().join("; ").toStdString();
}

TEST(ClientBalances, DueDateByTheClientsRule) {
  Company C;
  C.AddClient("C1", 0, "HKD", "2");
  const TDateTime March20 = EncodeDate(2026, 3, 20);
  // This test has not opened taClient yet, so the rule comes from the query on Client: the 20th is
  // past the 15th, hence 15 April.
  EXPECT_EQ(C.Dm->ApplyDueDate(QStringLiteral("C1"), 0, March20).Value, EncodeDate(2026, 4, 15).Value);
  // The terms passed count, not the client's own.
  EXPECT_EQ(C.Dm->ApplyDueDate(QStringLiteral("C1"), 10, March20).Value, EncodeDate(2026, 4, 25).Value);
  // Through the client table when it stands on the client.
  C.Dm->taClient.Open();
  EXPECT_EQ(C.Dm->ApplyDueDate(QStringLiteral("C1"), 0, March20).Value, EncodeDate(2026, 4, 15).Value);
  EXPECT_TRUE(C.Responder.Messages().empty());
  // The quote in the code is harmless to the SQL because it travels as a parameter. An unknown
  // client gives a message and the bill date unchanged, with the 10 days of terms left out.
  EXPECT_EQ(C.Dm->ApplyDueDate(QStringLiteral("X'9"), 10, March20).Value, March20.Value);
  ASSERT_EQ(C.Responder.Messages().size(), 1u);
  EXPECT_EQ(C.Responder.Messages().front().Text, QStringLiteral("Record X'9 is not found!"));
}

}  // namespace
