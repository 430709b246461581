// The purchase roles as a table of cases, then vendor invoices, returns
// and stock adjustments posted on a company whose books are set up, as the
// header's after-post handler posts them: inside one transaction.

#include "trade/trade_posting.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "core/books/ledger_test_support.h"
#include "core/company/own_transaction.h"
#include "trade/document_test_support.h"
#include "trade/trade_books_test_support.h"

namespace {

using trade_test::Q;

// What the role tables compare of a TJournalRole: its account and its two sides. A tabled case
// gives these by line number. The sides default to 0, and each tabled role names the one side it
// books with the other at 0.
struct TRoleSeen {
  QString Ac;
  double Dr = 0;
  double Cr = 0;
};

// The kept roles by line number.
std::map<int, TRoleSeen> Kept(const std::vector<TJournalRole>& Roles) {
  // Roles whose Keep is false are dropped, so a map that lacks a line number means that its
  // journal row must go. The map holds one role per number: a second kept role of the same number
  // would replace the first unnoticed.
  std::map<int, TRoleSeen> Out;
  for (const TJournalRole& R : Roles)
    if (R.Keep) Out[R.ItemNo] = {R.AcCode, R.Dr, R.Cr};
  return Out;
}

// Gives each role its own made-up account code, so that an amount booked to the wrong account
// shows as a wrong code and not only as a wrong sum. Without WithLoss the ExchangeLoss stays
// empty, and the cases then expect a loss on the ordinary exchange account EXG.
TPurchaseAccounts Accounts(bool WithLoss = false) {
  TPurchaseAccounts A;
  A.Payable = "AP";
  A.Discount = "DISC";
  A.Deposit = "DEP";
  A.Inventory1 = "INV1";
  A.COGS2 = "COGS2";
  A.Inventory3 = "INV3";
  A.Inventory4 = "INV4";
  A.RemarkPurchase = "REM";
  A.PurchaseTax = "TAX";
  A.FreightCost = "FRT";
  A.OtherCost = "OTH";
  A.Exchange = "EXG";
  if (WithLoss) A.ExchangeLoss = "LOSS";
  return A;
}

// Adds up one side of the kept roles, the debits when Dr is true and the credits otherwise. The
// tables call it once for each side and compare the two, since a document's journal has to
// balance.
double Sum(const std::map<int, TRoleSeen>& Rows, bool Dr) {
  double S = 0;
  for (const auto& [Line, R] : Rows) S += Dr ? R.Dr : R.Cr;
  return S;
}

// One row of the purchase table: V and Return go to PurchaseJournalRoles as they are, WithLoss
// chooses the accounts, and Name marks the failure messages.
struct TPurchaseCase {
  const char* Name;
  TPurchasePostingValues V;
  bool Return;
  bool WithLoss;
  std::map<int, TRoleSeen> Expected;  // every kept role
};

// Builds the figures from name and amount pairs, so that a case spells only those that are not 0.
// Tax is the company's tax type: C makes the prices include the taxes, while the default T leaves
// them on top. The last branch of the chain takes every name not listed before it as ItemTotal, so
// a new figure needs a branch of its own.
TPurchasePostingValues Values(std::initializer_list<std::pair<const char*, double>> Given, const char* Tax = "T") {
  TPurchasePostingValues V;
  V.TaxType = QString::fromLatin1(Tax);
  for (const auto& [Name, Value] : Given) {
    // A std::string makes the comparisons below go by the letters; two const char pointers would
    // be compared by address.
    const std::string N = Name;
    // Field points into V, which outlives the loop turn, so the write through it below lands in
    // the value returned.
    double* Field = N == "Balance"        ? &V.Balance
                    : N == "ForBalance"   ? &V.ForBalance
                    : N == "DiscAmt1"     ? &V.DiscAmt1
                    : N == "DiscAmt2"     ? &V.DiscAmt2
                    : N == "Deposit"      ? &V.Deposit
                    : N == "ProductAmt"   ? &V.ProductAmt
                    : N == "ServiceAmt"   ? &V.ServiceAmt
                    : N == "MaterialAmt"  ? &V.MaterialAmt
                    : N == "WIPAmt"       ? &V.WIPAmt
                    : N == "RemPur"       ? &V.RemPur
                    : N == "TaxAmt1"      ? &V.TaxAmt1
                    : N == "TaxAmt2"      ? &V.TaxAmt2
                    : N == "DeliveryCost" ? &V.DeliveryCost
                    : N == "SubCharge"    ? &V.SubCharge
                                          : &V.ItemTotal;
    *Field = Value;
  }
  return V;
}

TEST(PurchaseJournalRoles, CasesOfTheInvoiceAndTheReturn) {
  const double Unsettled = 0.1 + 0.2 - 0.3;  // 5.5e-17, nothing owed
  // With prices including the tax, the tax is taken out of the goods roles. For amounts of 1, 1
  // and 1 with a tax of 0.10, product and material each give up 0.0333 rounded to 0.03, and work
  // in progress takes the remaining 0.04, which leaves 0.97, 0.97 and 0.96. With the tax of 0.10
  // they make up the payable of 3. Remark purchases give up tax only when no goods role can: 30
  // stays 30 beside products of 70.
  const std::vector<TPurchaseCase> Cases = {
      {"cash invoice, deposit equals total",
       Values({{"ProductAmt", 100}, {"ItemTotal", 100}, {"Deposit", 100}}),
       false,
       false,
       {{3, {"DEP", 0, 100}}, {4, {"INV1", 100, 0}}}},
      {"foreign invoice settled, 0.37 left: exchange gain",
       Values({{"ProductAmt", 100}, {"ItemTotal", 100}, {"Deposit", 99.63}, {"Balance", 0.37}}),
       false,
       true,
       {{3, {"DEP", 0, 99.63}}, {4, {"INV1", 100, 0}}, {12, {"EXG", 0, 0.37}}}},
      {"foreign invoice settled, -0.37 left, no loss account",
       Values({{"ProductAmt", 100}, {"ItemTotal", 100}, {"Deposit", 100.37}, {"Balance", -0.37}}),
       false,
       false,
       {{3, {"DEP", 0, 100.37}}, {4, {"INV1", 100, 0}}, {12, {"EXG", 0.37, 0}}}},
      {"foreign invoice settled, -0.37 left, loss account",
       Values({{"ProductAmt", 100}, {"ItemTotal", 100}, {"Deposit", 100.37}, {"Balance", -0.37}}),
       false,
       true,
       {{3, {"DEP", 0, 100.37}}, {4, {"INV1", 100, 0}}, {12, {"LOSS", 0.37, 0}}}},
      {"return settled, 0.37 left: loss",
       Values({{"ProductAmt", 100}, {"ItemTotal", 100}, {"Deposit", 99.63}, {"Balance", 0.37}}),
       true,
       true,
       {{3, {"DEP", 99.63, 0}}, {4, {"INV1", 0, 100}}, {12, {"LOSS", 0.37, 0}}}},
      {"return settled, -0.37 left: gain",
       Values({{"ProductAmt", 100}, {"ItemTotal", 100}, {"Deposit", 100.37}, {"Balance", -0.37}}),
       true,
       true,
       {{3, {"DEP", 100.37, 0}}, {4, {"INV1", 0, 100}}, {12, {"EXG", 0, 0.37}}}},
      {"balance that is float noise: settled, no payable",
       Values({{"ProductAmt", 100}, {"ItemTotal", 100}, {"Deposit", 99.5}, {"Balance", 0.5},
               {"ForBalance", Unsettled}}),
       false,
       false,
       {{3, {"DEP", 0, 99.5}}, {4, {"INV1", 100, 0}}, {12, {"EXG", 0, 0.5}}}},
      {"every role on top of the prices, 0.004 kept",
       Values({{"ProductAmt", 100}, {"ServiceAmt", 20}, {"WIPAmt", 0.004}, {"MaterialAmt", 30}, {"RemPur", 5},
               {"ItemTotal", 155.004}, {"DiscAmt1", 3}, {"DiscAmt2", 2}, {"TaxAmt1", 7}, {"TaxAmt2", 1},
               {"DeliveryCost", 4}, {"SubCharge", 6}, {"Balance", 168.004}, {"ForBalance", 21.5}}),
       false,
       false,
       {{1, {"AP", 0, 168.004}},
        {2, {"DISC", 0, 5}},
        {4, {"INV1", 100, 0}},
        {5, {"COGS2", 20, 0}},
        {6, {"INV3", 0.004, 0}},
        {7, {"INV4", 30, 0}},
        {8, {"REM", 5, 0}},
        {9, {"TAX", 8, 0}},
        {10, {"FRT", 4, 0}},
        {11, {"OTH", 6, 0}}}},
      {"tax included: shares 0.03, 0.03, remainder 0.04",
       Values({{"ProductAmt", 1}, {"MaterialAmt", 1}, {"WIPAmt", 1}, {"ItemTotal", 3}, {"TaxAmt1", 0.10},
               {"Balance", 3}, {"ForBalance", 3}},
              "C"),
       false,
       false,
       {{1, {"AP", 0, 3}}, {4, {"INV1", 0.97, 0}}, {6, {"INV3", 0.96, 0}}, {7, {"INV4", 0.97, 0}},
        {9, {"TAX", 0.10, 0}}}},
      {"tax included: product share takes all beside remark purchases",
       Values({{"ProductAmt", 70}, {"RemPur", 30}, {"ItemTotal", 100}, {"TaxAmt1", 13.04}, {"Balance", 100},
               {"ForBalance", 100}},
              "C"),
       false,
       false,
       {{1, {"AP", 0, 100}}, {4, {"INV1", 56.96, 0}}, {8, {"REM", 30, 0}}, {9, {"TAX", 13.04, 0}}}},
      {"tax included, remark lines only: the remark role gives up the tax",
       Values({{"RemPur", 113}, {"ItemTotal", 113}, {"TaxAmt1", 13}, {"Balance", 113}, {"ForBalance", 113}}, "C"),
       false,
       false,
       {{1, {"AP", 0, 113}}, {8, {"REM", 100, 0}}, {9, {"TAX", 13, 0}}}},
      {"tax included return of 113.00 with tax 13.00",
       Values({{"ProductAmt", 113}, {"ItemTotal", 113}, {"TaxAmt1", 13}, {"Balance", 113}, {"ForBalance", 113}},
              "C"),
       true,
       false,
       {{1, {"AP", 113, 0}}, {4, {"INV1", 0, 100}}, {9, {"TAX", 0, 13}}}},
  };
  // A failed ASSERT leaves the whole test, so the cases after it are not run; a failed EXPECT lets
  // the table go on. The trace names the case in either message.
  for (const TPurchaseCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::map<int, TRoleSeen> Got = Kept(PurchaseJournalRoles(C.V, Accounts(C.WithLoss), C.Return));
    // The loop below walks only the expected lines, so a role kept beyond them would pass unseen
    // without this count.
    ASSERT_EQ(Got.size(), C.Expected.size());
    for (const auto& [Line, E] : C.Expected) {
      SCOPED_TRACE(Line);
      // Map::at throws for a line that is not there; asking first turns a missing role into a
      // plain failure that carries the case and the line in its trace.
      ASSERT_TRUE(Got.count(Line));
      EXPECT_EQ(Got.at(Line).Ac, E.Ac);
      EXPECT_NEAR(Got.at(Line).Dr, E.Dr, 1e-9);
      EXPECT_NEAR(Got.at(Line).Cr, E.Cr, 1e-9);
    }
    // Both sides are sums of doubles such as 0.97 + 0.96 + 0.97 + 0.10, which need not meet to the
    // last bit. The tolerance of 1e-9 takes that up and is still far below the smallest amount
    // booked here, 0.004.
    EXPECT_NEAR(Sum(Got, true), Sum(Got, false), 1e-9);
  }
}

// A document of nothing but zeros still has to name all its lines. A line left out of the answer
// would tell the posting nothing about a journal row that an earlier saving wrote there.
TEST(PurchaseJournalRoles, EveryLineNumberIsAnsweredSoStaleRowsGo) {
  const std::vector<TJournalRole> Roles = PurchaseJournalRoles(Values({}), Accounts(), false);
  // An ASSERT, because the loop indexes the vector up to 11 and a shorter one would be read past
  // its end.
  ASSERT_EQ(Roles.size(), 12u);
  for (int I = 0; I < 12; ++I) {
    EXPECT_EQ(Roles[I].ItemNo, I + 1);
    EXPECT_FALSE(Roles[I].Keep);
  }
}

// Works out the two stock row amounts by themselves, on numbers where another order of discounts
// or tax would give another result.
TEST(StockRowAmounts, NetAmountAndTaxIncludedCost) {
  // Both rates are taken on the full amount: 200 less 20 less 10 is 170. Taking the 5 percent on
  // what the first discount left would give 171.
  EXPECT_DOUBLE_EQ(StockNetAmt(200, 10, 5), 170);
  EXPECT_DOUBLE_EQ(StockNetAmt(100, 10, 5), 85);
  // A price of 113 that includes 13 percent tax costs 113 / 1.13 = 100. With a line discount of 10
  // percent the net is 101.70, and 101.70 / 1.13 is 90; on a line that is not taxable the 101.70
  // stands, as no tax is in it.
  EXPECT_DOUBLE_EQ(TaxIncludedCost(113, 0, 0, 0, 13, true), 100);
  EXPECT_DOUBLE_EQ(TaxIncludedCost(113, 10, 0, 0, 13, true), 90);  // net 101.70
  EXPECT_DOUBLE_EQ(TaxIncludedCost(113, 10, 0, 0, 13, false), 101.7);
}

// The amounts are passed as product, work in progress and material, in the order of the account
// arrays. Each type owns two neighbouring lines, adjustment account and inventory: 1 and 2, 3 and
// 4, 5 and 6. An amount above 0 debits the inventory; one below 0 swaps the sides and is booked
// without its sign.
TEST(AdjustmentJournalRoles, PairsBySign) {
  TAdjustmentAccounts A;
  for (int K = 0; K < 3; ++K) {
    A.StockAdj[K] = QStringLiteral("ADJ%1").arg(K);
    A.Inventory[K] = QStringLiteral("INV%1").arg(K);
  }
  const std::map<int, TRoleSeen> Got = Kept(AdjustmentJournalRoles(250, 0, -80, A));
  ASSERT_EQ(Got.size(), 4u);
  EXPECT_EQ(Got.at(1).Ac, "ADJ0");
  EXPECT_DOUBLE_EQ(Got.at(1).Cr, 250);
  EXPECT_DOUBLE_EQ(Got.at(2).Dr, 250);
  EXPECT_EQ(Got.at(5).Ac, "ADJ2");
  EXPECT_DOUBLE_EQ(Got.at(5).Dr, 80);
  EXPECT_EQ(Got.at(6).Ac, "INV2");
  EXPECT_DOUBLE_EQ(Got.at(6).Cr, 80);
}

// ---- On a company whose books are set up

class PostingDocuments : public trade_test::TradeDocuments {
 protected:
  // Starts each test from the ledger tests' company, which already has the control accounts that
  // the postings look up and Account reads from acdef.
  const std::filesystem::path& Template() override { return ledger_test::LedgerTemplatePath(); }
  void SetUp() override {
    // Edition and user are set before the base SetUp, so whatever that opens or computes already
    // runs under them.
    ProgramEdition = QStringLiteral("KRV");
    UserId = QStringLiteral("ADMIN");
    TradeDocuments::SetUp();
  }
  void TearDown() override {
    // Undoes Link before the base TearDown takes its turn. The master source goes first and the
    // fields after it, so that neither table is ever linked with an empty field list.
    for (TVODTable* T : {&Dm->taJnl, &Dm->taStockJnl}) {
      T->SetMasterSource(nullptr);
      T->SetMasterFields(QString());
    }
    TradeDocuments::TearDown();
  }
  // The journal and stock journal show the document's rows, as the entry
  // window links them.
  void Link(TTradeKind K) {
    // Both tables follow the header by SqNo and so show only the current document's rows. The
    // fields are named before the source is set, and a table is opened last, already linked; a
    // test has to call this before its first Post.
    for (TVODTable* T : {&Dm->taJnl, &Dm->taStockJnl}) {
      T->SetMasterFields(QStringLiteral("SqNo"));
      T->SetMasterSource(&Vnt->Kind(K).HeaderSource);
      if (!T->Active()) T->Open();
    }
  }
  // Runs the postings as the after-post handler does: in one transaction,
  // all or nothing.
  void Post(std::initializer_list<std::function<void()>> Steps) {
    // The tests change documents with plain SQL behind the datasets' backs. Without reading header
    // and lines again the postings would work from the values of the last saving.
    Vnt->Header(Kind).Refresh();
    Vnt->Lines(Kind).Refresh();
    // Any step that throws leaves Post before Commit is reached, and the transaction then ends
    // without keeping what the earlier steps wrote. AFailureInsideThePostingRollsAllBack rests on
    // this.
    TOwnTransaction Tx(Dm->dbKRV);
    for (const auto& S : Steps) S();
    // Then the party's balance, as the header's after-post handler moves
    // it: by the change of what the document leaves owing.
    if (Kind != tkSa) {
      // The two returns lower what is open with the party, so their balance counts as negative. A
      // stock adjustment has no party and skips the block.
      const double Sign = Kind == tkVr || Kind == tkSr ? -1 : 1;
      const double Owed = Sign * Vnt->Header(Kind).FieldByName("Balance")->AsFloat();
      const QString Party = Vnt->Header(Kind).FieldByName("MCode")->AsString();
      // Owed is the new figure and PostedOwed the one already in the party's balance. In the
      // vendor invoice test the first posting moves it by 826.80 and the second, which leaves
      // 787.80 owing, by -39. Passing 0 as the old figure each time would count the document
      // twice.
      Dm->UpdateClientBal(Party, Party, Owed, PostedOwed);
      // Reached only when every step went through, so after a failed posting the next one still
      // counts from what was last posted.
      PostedOwed = Owed;
    }
    Tx.Commit();
    // The old number and the old deposits describe one edit only. They are cleared after each
    // posting, so a test that posts a document again as an edit has to set them anew before that
    // Post.
    Vnt->TempBillNo.clear();
    Vnt->OldDeposit = Vnt->OldForDeposit = 0;
  }
  // Journal, stock rows, then the open bill. The failure test relies on this order: its fault in
  // the second step comes when the journal rows are already written.
  void PostVi() {
    Post({[&] { Vnt->PostViJnl(); }, [&] { Vnt->PostViStockJnl(); }, [&] { Vnt->PostViInvUnpay(); }});
  }
  // The first row of a statement, its values joined by "/".
  QString Row(const char* Sql) {
    QStringList Out;
    ledger_check::ReadRows(*Dm, Sql, [&](TDataSet& R) {
      if (!Out.isEmpty()) return;
      for (int I = 0; I < R.Fields().Count(); ++I) Out << R.Fields()[I]->AsString();
    });
    return Out.join(u'/');
  }
  // Reads one control account code of the company by its column name, so that the expected journal
  // rows do not depend on the codes the template happens to use.
  QString Account(const char* Field) { return Value(QStringLiteral("SELECT %1 FROM acdef").arg(Q(Field))); }
  // "line:account:Dr:Cr" of the document's journal rows by line number.
  QStringList JournalRows() {
    // Reads the whole journal without asking for a document: each test saves a single one, so a
    // row left under an old number or by a role that is gone shows up here. Amounts are written
    // with two decimals, which makes 826.8 read as 826.80 and keeps float noise out of the
    // comparison.
    QStringList Out;
    ledger_check::ReadRows(*Dm, "SELECT ItemNo, AcCode, Dr, Cr FROM Jnl ORDER BY ItemNo", [&](TDataSet& R) {
      Out << QStringLiteral("%1:%2:%3:%4")
                 .arg(R.FieldByName("ItemNo")->AsInteger())
                 .arg(R.FieldByName("AcCode")->AsString())
                 .arg(R.FieldByName("Dr")->AsFloat(), 0, 'f', 2)
                 .arg(R.FieldByName("Cr")->AsFloat(), 0, 'f', 2);
    });
    return Out;
  }
  // Called after each finished posting, since the row checks of a test cover only the tables they
  // name. The problems found are printed as the failure message, one on each line.
  void ExpectBooksSound() {
    const QStringList Problems = trade_books_test::BooksProblems(*Dm);
    EXPECT_TRUE(Problems.isEmpty()) << Problems.join("\n").toStdString();
  }
  // A payment as the payment posting records it: on the bill and on the
  // party's balance.
  void Pay(const char* Party, double Amount) {
    // The bill update has no condition because a test has only one open bill. The same figure is
    // added to the local and the foreign side without a rate, so a payment of 50 on a USD bill is
    // 50 on both. The party's balance must fall by it too, or bill and balance would no longer
    // agree.
    Exec(QStringLiteral("UPDATE InvUnpay SET Paid = Paid + %1, ForPaid = ForPaid + %1").arg(Amount));
    Exec(QStringLiteral("UPDATE Client SET CURBAL = CURBAL - %1 WHERE MCode = '%2'").arg(Amount).arg(Q(Party)));
  }
  // Chooses the header and lines that Post refreshes and the sign of the balance. Tests of the
  // other documents have to set it before they post.
  TTradeKind Kind = tkVi;
  // What this document has already put into the party's balance; 0 for each test, as every test
  // gets a fixture of its own.
  double PostedOwed = 0;
};

// A foreign vendor invoice with products, a service, raw material and a
// remark line, edited (a line deleted, a stock code cleared, the number
// changed after a payment) and posted again.
TEST_F(PostingDocuments, VendorInvoiceSavedThenEditedAndRenumbered) {
  Exec("INSERT INTO Methods (MCode, ACCode) VALUES ('CHQ', '')");
  // The lines add up to the header: 780 + 39 + 78 + 7.8 = 904.8, which is 116 USD at 7.8. Less the
  // deposit of 78, 826.80 stays payable.
  EditDocument(tkVi,
               "MCode='V1';BillDate=DATE '2018-01-15';AcPeriod='201801';CurCode='USD';CurRate=7.8;Status='P';"
               "Methods='CHQ';ItemTotal=904.8;ForItemTotal=116;ProductAmt=780;ServiceAmt=39;MaterialAmt=78;"
               "RemPur=7.8;Deposit=78;ForDeposit=10;DiscRate1=0;DiscRate2=0;TaxRate1=0",
               {"StockCode='P1';Qty=10;UnitPrice=78;ForUnitPrice=10;NetItemAmt=780",
                "StockCode='S1';Qty=1;UnitPrice=39;ForUnitPrice=5;NetItemAmt=39",
                "StockCode='M1';Qty=5;UnitPrice=15.6;ForUnitPrice=2;NetItemAmt=78",
                "StockCode='';Qty=1;UnitPrice=7.8;ForUnitPrice=1;NetItemAmt=7.8"},
               false);
  Link(tkVi);
  PostVi();
  const QString Dep = Account("PurchaseDeposit");
  EXPECT_EQ(JournalRows(), (QStringList{"1:" + Account("AP") + ":0.00:826.80", "3:" + Dep + ":0.00:78.00",
                                        "4:" + Account("Inventory1") + ":780.00:0.00",
                                        "5:" + Account("COGS2") + ":39.00:0.00",
                                        "7:" + Account("Inventory4") + ":78.00:0.00",
                                        "8:" + Account("RemarkPurchase") + ":7.80:0.00"}));
  EXPECT_EQ(Value("SELECT VType FROM Jnl WHERE ItemNo = 1"), "AP");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl WHERE VType = 'VI' AND Source = 'VI'"), "5");
  // The remark line has no stock code and so gets neither a stock row nor a last price: three of
  // each for four lines.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM StockJnl WHERE Signal = 1 AND Reason = 'VI'"), "3");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM lastprice WHERE MCODE = 'V1'"), "3");
  EXPECT_EQ(Row("SELECT OPaid, Paid FROM InvUnpay WHERE BillNo = 'B1'"), "78/78");
  ExpectBooksSound();

  // A payment of 50 settles part of the bill; then the edit.
  Pay("V1", 50);
  // Tells the posting which number the bill was saved under and which deposits it already counted,
  // so that it finds the old bill and moves its payments by the change alone.
  Vnt->TempBillNo = "B1";
  Vnt->OldDeposit = 78;
  Vnt->OldForDeposit = 10;
  Exec("DELETE FROM ViItem WHERE ItemNo = 2");
  // Without its stock code the material line becomes a remark line, so its 78 moves from
  // MaterialAmt to RemPur: 78 + 7.8 = 85.8. With the service line gone the total is 780 + 85.8 =
  // 865.8, or 111 USD.
  Exec("UPDATE ViItem SET StockCode = '', BillNo = 'B2' WHERE ItemNo = 3");
  Exec("UPDATE ViItem SET BillNo = 'B2'");
  Exec("UPDATE Vi SET BillNo = 'B2', ServiceAmt = 0, MaterialAmt = 0, RemPur = 85.8, ItemTotal = 865.8, "
       "ForItemTotal = 111");
  PostVi();
  EXPECT_EQ(JournalRows(), (QStringList{"1:" + Account("AP") + ":0.00:787.80", "3:" + Dep + ":0.00:78.00",
                                        "4:" + Account("Inventory1") + ":780.00:0.00",
                                        "8:" + Account("RemarkPurchase") + ":85.80:0.00"}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl WHERE BillNo <> 'B2'"), "0");
  EXPECT_EQ(Row("SELECT COUNT(*), MIN(ItemNo) FROM StockJnl"), "1/1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'B1'"), "0");
  // The payment stays with the renumbered bill.
  EXPECT_EQ(Row("SELECT Paid, ForPaid FROM InvUnpay WHERE BillNo = 'B2'"), "128/60");
  ExpectBooksSound();
}

// A new stock row begins as a copy of the row appended before it and takes
// only what differs: every row still holds what its own line and the
// header give, whatever row came before it (another item, a location, unit
// or discount and none, a kept row rewritten or left between).
TEST_F(PostingDocuments, EachStockRowHoldsItsOwnLineWhateverRowCameBefore) {
  // Neighbouring lines differ on purpose: the first has a location, a unit and a discount, the
  // second has none of them, the third has the location only. A value carried over from the copied
  // row would show in the next one.
  EditDocument(tkVi,
               "MCode='V1';BillDate=DATE '2018-01-15';AcPeriod='201801';CurCode='HKD';CurRate=1;Status='P';"
               "ItemTotal=60;ForItemTotal=60;ProductAmt=30;MaterialAmt=30",
               {"StockCode='P1';Qty=2;UnitPrice=10;ForUnitPrice=10;NetItemAmt=18;ItemDisc=10;ItemDiscAmt=2;"
                "ForItemDiscAmt=2;Location='W1';Unit='BOX'",
                "StockCode='M1';Qty=3;UnitPrice=10;ForUnitPrice=10;NetItemAmt=30",
                "StockCode='P1';Qty=1;UnitPrice=12;ForUnitPrice=12;NetItemAmt=12;Location='W1'"},
               false);
  Link(tkVi);
  // Joins the fields of each stock row in a fixed order, one row to a line, so that one comparison
  // covers them all. The texts built by Expect follow this order and have to change with it.
  auto Rows = [&] {
    QStringList Out;
    ledger_check::ReadRows(*Dm,
                           "SELECT ItemNo, SItemNo, StockCode, Location, Unit, Qty, UnitPrice, ForUnitPrice, "
                           "ItemDiscRate, ItemDiscAmt, ForItemDiscAmt, NetItemAmt, NetAmt, CostPrice, ForCostPrice, "
                           "ShipedQty, OrderNo, OItemNo, Signal, Reason, MCode, Status, CurCode, CurRate, RefNo, "
                           "BillNo, JnlDate FROM StockJnl ORDER BY ItemNo",
                           [&](TDataSet& R) {
                             QStringList Row;
                             for (int I = 0; I < R.Fields().Count(); ++I) Row << R.Fields()[I]->AsString();
                             Out << Row.join(u'/');
                           });
    return Out.join(u'\n').toStdString();
  };
  // Fields a line leaves empty are written empty on a fresh row too.
  const QString Tail = QStringLiteral("/0/0/0//0/1/VI/V1/P/HKD/1//B1/");
  // Read back through the database, so the expected text spells the date just as the rows' own
  // dates are spelt.
  const QString Date = Value("SELECT BillDate FROM Vi");
  // Head runs from the line number to the net line amount and Middle is the amount after the
  // header discounts. The header has none here, so both amounts are equal.
  auto Expect = [&](const char* Head, const char* Middle) {
    return QString::fromLatin1(Head) + QString::fromLatin1(Middle) + Tail + Date;
  };
  PostVi();
  const QStringList First{Expect("1/0/P1/W1/BOX/2/10/10/10/2/2/18/", "18"), Expect("2/0/M1///3/10/10/0/0/0/30/", "30"),
                          Expect("3/0/P1/W1//1/12/12/0/0/0/12/", "12")};
  EXPECT_EQ(Rows(), First.join(u'\n').toStdString());
  ExpectBooksSound();

  // Line 2 changes; lines 4 and 5 are new after the kept rows, the fifth
  // like the first.
  Exec("UPDATE ViItem SET Qty = 4, NetItemAmt = 40 WHERE ItemNo = 2");
  Insert("ViItem",
         "SqNo='1';BillNo='B1';ItemNo=4;StockCode='M1';Qty=1;UnitPrice=5;ForUnitPrice=5;NetItemAmt=5;"
         "Location='W2';Unit='KG'");
  Insert("ViItem",
         "SqNo='1';BillNo='B1';ItemNo=5;StockCode='P1';Qty=2;UnitPrice=10;ForUnitPrice=10;"
         "NetItemAmt=18;ItemDisc=10;ItemDiscAmt=2;ForItemDiscAmt=2;Location='W1';Unit='BOX'");
  // Brings the header in line with the five lines: products 18 + 12 + 18 = 48, material 40 + 5 =
  // 45, together 93.
  Exec("UPDATE Vi SET ItemTotal = 93, ForItemTotal = 93, ProductAmt = 48, MaterialAmt = 45");
  PostVi();
  // Rows 1 and 3 are compared with the very texts of the first posting, since nothing of their
  // lines changed. Row 5 equals row 1 except for its number, although a quite different row 4 was
  // appended before it.
  EXPECT_EQ(Rows(),
            (QStringList{First[0], Expect("2/0/M1///4/10/10/0/0/0/40/", "40"), First[2],
                         Expect("4/0/M1/W2/KG/1/5/5/0/0/0/5/", "5"), Expect("5/0/P1/W1/BOX/2/10/10/10/2/2/18/", "18")})
                .join(u'\n')
                .toStdString());
  ExpectBooksSound();
}

// A kept stock row is left as it is only when every held write would
// leave its field as stored: a number by value whatever its type (the
// same on an integer field, -0 as 0), text to the letter, a date by
// value; a null, another number or a number for a text changes the row.
TEST_F(PostingDocuments, HeldWritesStandOnlyWhereTheRowHoldsThem) {
  EditDocument(tkVi,
               "MCode='V1';BillDate=DATE '2018-01-15';AcPeriod='201801';CurCode='HKD';CurRate=1;Status='P';"
               "ItemTotal=20;ForItemTotal=20;ProductAmt=20",
               {"StockCode='P1';Qty=2;UnitPrice=10;ForUnitPrice=10;NetItemAmt=20"}, false);
  Link(tkVi);
  PostVi();
  TVODTable& Jnl = Dm->taStockJnl;
  // The held writes are compared with the row the dataset stands on, so it is put on the one stock
  // row and stays there to the end of the test.
  Jnl.First();
  ASSERT_FALSE(Jnl.Eof());
  const Variant Date = Jnl.FieldByName("JnlDate")->AsVariant();
  ASSERT_FALSE(Date.IsNullOrEmpty());
  // Bound to the open table for all the cases: fields are found once and used again, which holds
  // only while the table stays open.
  const TPostingRow Row(Jnl);
  struct TCase {
    const char* What;
    std::function<void()> Writes;
    bool Stands;
  };
  const TCase Cases[] = {
      {"as posted",
       [&] {
         SetNum(Row, "Qty", 2);
         // The stored cost is 0. Unchanged compares by value, so -0 leaves the row alone, whereas
         // SameWrite, which compares two held writes to the bit, tells them apart.
         SetNum(Row, "ForCostPrice", -0.0);
         SetInt(Row, "Signal", 1);
         // The integer field is held once as an integer and once as a double; neither kind of
         // write may count as a change when the value is the same.
         SetNum(Row, "Signal", 1);
         SetInt(Row, "ItemNo", 1);
         SetStr(Row, "StockCode", QStringLiteral("P1"));
         SetStr(Row, "Reason", QStringLiteral("VI"));
         SetVar(Row, "JnlDate", Date);
       },
       true},
      {"another quantity", [&] { SetNum(Row, "Qty", 2.0001); }, false},
      {"another integer", [&] { SetInt(Row, "Signal", -1); }, false},
      {"text in another case", [&] { SetStr(Row, "StockCode", QStringLiteral("p1")); }, false},
      {"text with a blank after it", [&] { SetStr(Row, "StockCode", QStringLiteral("P1 ")); }, false},
      {"a shorter text", [&] { SetStr(Row, "StockCode", QStringLiteral("P")); }, false},
      {"no text", [&] { SetStr(Row, "StockCode", QString()); }, false},
      {"text opening with a byte-order mark",
       [&] { SetStr(Row, "StockCode", QString(QChar(0xFEFF)) + QStringLiteral("P1")); },
       false},
      {"a number for text", [&] { SetNum(Row, "StockCode", 1); }, false},
      {"no date", [&] { SetVar(Row, "JnlDate", Variant::Null()); }, false},
      {"another date", [&] { SetVar(Row, "JnlDate", Variant(TDateTime(Date.AsDateTime().Value + 1))); }, false},
      {"one write of several changes it",
       [&] {
         SetNum(Row, "Qty", 2);
         SetStr(Row, "StockCode", QStringLiteral("P1"));
         // The write that differs, 11 against the stored 10, comes last, so Unchanged has to go
         // through the whole list and may not answer from the first matches.
         SetNum(Row, "UnitPrice", 11);
       },
       false},
  };
  for (const TCase& C : Cases) {
    // While the row holds, the setters only note their values, so the cases need no Edit and leave
    // the table as it was. Release then drops the notes, so none of them reaches the next case.
    Row.Hold();
    C.Writes();
    EXPECT_EQ(Row.Unchanged(), C.Stands) << C.What;
    Row.Release();
  }
  // A stored text is the text given as it reads, a null one as empty text.
  const struct {
    const char* Field;
    QString Text;
    bool Is;
  } Texts[] = {{"StockCode", QStringLiteral("P1"), true},
               {"StockCode", QStringLiteral("p1"), false},
               {"StockCode", QStringLiteral("P1 "), false},
               {"StockCode", QString(QChar(0xFEFF)) + QStringLiteral("P1"), false},
               {"RefNo", QString(), Jnl.FieldByName("RefNo")->AsString().isEmpty()},
               {"RefNo", QStringLiteral("R"), false}};
  // RefNo was not given, so the table takes its own reading of it to decide whether an empty text
  // must match. The other entries differ from P1 by case, by a trailing blank or by a leading
  // mark, and none of these may pass as equal.
  for (const auto& T : Texts) {
    SCOPED_TRACE(std::string(T.Field) + " " + T.Text.toStdString());
    EXPECT_EQ(Row.TextIs(T.Field, T.Text), T.Is);
    // Read as the text before, the field gives what it reads; that text
    // itself where it is the same (and not empty).
    const TField* Field = Jnl.FieldByName(T.Field);
    const QString Read = FieldTextAsBefore(Field, T.Text);
    EXPECT_EQ(Read, Field->AsString());
    // Equal data pointers mean that the result shares the buffer of the text passed in, so no
    // second copy was made. Where the texts differ the pointers must differ too.
    if (!T.Text.isEmpty()) EXPECT_EQ(Read.constData() == T.Text.constData(), T.Is);
  }
  // A number read straight from the row is AsFloat's to the bit, for
  // every field of the row: doubles (-0 among them), integers, dates,
  // nulls, and texts, which raise where AsFloat raises.
  for (int I = 0; I < Jnl.Fields().Count(); ++I) {
    const TField* Field = Jnl.Fields()[I];
    const std::string Name = Field->FieldName().toStdString();
    // Stays empty when AsFloat raises, which keeps a field that cannot be read as a number apart
    // from one that reads as 0.
    std::optional<double> Expected;
    try {
      Expected = Field->AsFloat();
    } catch (const Exception&) {
    }
    // FieldFloat has to refuse the same fields AsFloat refuses; giving 0 for such a text would
    // hide the difference.
    if (!Expected) {
      EXPECT_THROW(FieldFloat(Field), Exception) << Name;
      continue;
    }
    // Compared as bits because -0 == 0 holds for doubles, and a lost sign would pass an ordinary
    // comparison.
    EXPECT_EQ(std::bit_cast<uint64_t>(FieldFloat(Field)), std::bit_cast<uint64_t>(*Expected)) << Name;
  }
  // The held writes are made as held; the last write to a field is the
  // value it is held at.
  Row.Hold();
  SetNum(Row, "Qty", 4);
  SetNum(Row, "Qty", 5);
  SetStr(Row, "Location", QStringLiteral("W9"));
  SetInt(Row, "OItemNo", 3);
  ASSERT_NE(Row.HeldNumber("Qty"), nullptr);
  EXPECT_EQ(*Row.HeldNumber("Qty"), 5);
  ASSERT_NE(Row.HeldText("Location"), nullptr);
  EXPECT_EQ(*Row.HeldText("Location"), "W9");
  // A held value is answered only in its own kind: Location holds a text, so it has no number, and
  // nothing at all is held for Unit.
  EXPECT_EQ(Row.HeldNumber("Location"), nullptr);
  EXPECT_EQ(Row.HeldText("Unit"), nullptr);
  // WriteHeld needs the dataset in edit or insert; holding alone never puts it there.
  Jnl.Edit();
  Row.WriteHeld();
  EXPECT_DOUBLE_EQ(Jnl.FieldByName("Qty")->AsFloat(), 5);
  EXPECT_EQ(Jnl.FieldByName("Location")->AsString(), "W9");
  EXPECT_EQ(Jnl.FieldByName("OItemNo")->AsInteger(), 3);
  // A text opening with a byte-order mark is written without it, as the
  // round trip through the engine's text always wrote it.
  Row.Hold();
  // The Hold above cleared the writes already made, so only this one is written, within the same
  // edit.
  SetStr(Row, "Unit", QString(QChar(0xFEFF)) + QStringLiteral("BOX"));
  Row.WriteHeld();
  EXPECT_EQ(Jnl.FieldByName("Unit")->AsVariant(), Variant(std::u16string(u"BOX")));
  // Drops the edit, so the stock row stays as it was posted and the table is not left in edit when
  // the fixture unlinks it.
  Jnl.Cancel();
}

// An invoice's last prices come from the lines as its stock rows read
// them: a line without an item stores none, the later of two lines of one
// item stands, a saving again rewrites only what changed, and a row of a
// later-dated document stays.
TEST_F(PostingDocuments, InvoiceLastPricesFollowItsStockLines) {
  // Two lines of P1 with different prices, a line without an item and a line of M1, for which a
  // later-dated price is already stored below.
  EditDocument(tkVi,
               "MCode='V1';BillDate=DATE '2018-01-15';AcPeriod='201801';CurCode='USD';CurRate=7.8;Status='P';"
               "ItemTotal=179.4;ForItemTotal=23;ProductAmt=179.4",
               {"StockCode='P1';Qty=2;UnitPrice=39;ForUnitPrice=5;ItemDisc=10;NetItemAmt=70.2",
                "StockCode='';Qty=1;UnitPrice=7.8;ForUnitPrice=1;NetItemAmt=7.8",
                "StockCode='P1';Qty=1;UnitPrice=46.8;ForUnitPrice=6;NetItemAmt=46.8",
                "StockCode='M1';Qty=4;UnitPrice=15.6;ForUnitPrice=2;NetItemAmt=62.4"},
               false);
  Link(tkVi);
  // Dated after the invoice's 2018-01-15, for the same vendor and item. An older invoice saved
  // late must not put its price over this one.
  Exec(
      "INSERT INTO LastPrice (MCODE, STOCKCODE, BILLNO, BILLDATE, UNITPRICE, FORUNITPRICE, DISCRATE, QTY, CURCODE) "
      "VALUES ('V1', 'M1', 'LATER', DATE '2018-02-01', 1, 1, 0, 1, 'HKD')");
  PostVi();
  // Gives the stored price of one item as a single text. The Latin-1 bytes are a temporary, but it
  // lives until the call of Row has returned, so the pointer is good for the whole read.
  auto Price = [&](const char* Code) {
    return Row(QStringLiteral("SELECT BILLNO, UNITPRICE, FORUNITPRICE, DISCRATE, QTY, CURCODE FROM LastPrice "
                              "WHERE MCODE = 'V1' AND STOCKCODE = '%1'")
                   .arg(QLatin1String(Code))
                   .toLatin1()
                   .constData());
  };
  // The figures of the third line, not of the first: its price 46.8, no discount and quantity 1. A
  // mixture such as the first line's discount of 10 would show here.
  EXPECT_EQ(Price("P1"), "B1/46.8/6/0/1/USD");
  EXPECT_EQ(Price("M1"), "LATER/1/1/0/1/HKD");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LastPrice"), "2");
  // The later document's row goes; the invoice saved again after its
  // second P1 line changed.
  Exec("DELETE FROM LastPrice WHERE BILLNO = 'LATER'");
  Exec("UPDATE ViItem SET UnitPrice = 54.6, ForUnitPrice = 7, Qty = 3 WHERE ItemNo = 3");
  PostVi();
  EXPECT_EQ(Price("P1"), "B1/54.6/7/0/3/USD");
  EXPECT_EQ(Price("M1"), "B1/15.6/2/0/4/USD");
  ExpectBooksSound();
}

// Paid on an open bill holds both the deposit and later payments. Saving the invoice again must
// not set it back to the deposit, so it is moved by the difference between the new and the old
// deposit.
TEST_F(PostingDocuments, OpenBillPaidMovesByTheDepositsChange) {
  EditDocument(tkVi,
               "MCode='V1';BillDate=DATE '2018-01-15';AcPeriod='201801';CurCode='HKD';CurRate=1;Status='P';"
               "ItemTotal=500;ForItemTotal=500;ProductAmt=500;Deposit=100;ForDeposit=100",
               {"StockCode='P1';Qty=5;UnitPrice=100;ForUnitPrice=100;NetItemAmt=500"}, false);
  Link(tkVi);
  PostVi();
  EXPECT_EQ(Row("SELECT OPaid, Paid, ItemTotal FROM InvUnpay"), "100/100/500");
  Pay("V1", 50);
  Vnt->TempBillNo = "B1";
  // The deposits as last posted. Left at 0, they would make the whole new deposit count as a
  // change.
  Vnt->OldDeposit = Vnt->OldForDeposit = 100;
  Exec("UPDATE Vi SET Deposit = 120, ForDeposit = 120");
  PostVi();
  // After the payment Paid stood at 150; the deposit rose from 100 to 120, so it becomes 170,
  // while OPaid is the new deposit itself. 170 of 500 leaves the bill open.
  EXPECT_EQ(Row("SELECT OPaid, Paid, FullPaid FROM InvUnpay"), "120/170/False");
  ExpectBooksSound();
}

TEST_F(PostingDocuments, PurchaseReturnBooksTheOtherWayAndTakesStockOut) {
  // Post now reads the return's header and takes its balance as negative.
  Kind = tkVr;
  EditDocument(tkVr,
               "MCode='V1';BillDate=DATE '2018-01-20';AcPeriod='201801';CurCode='HKD';CurRate=1;Status='P';"
               "ItemTotal=400;ForItemTotal=400;ProductAmt=400;Deposit=100;ForDeposit=100;DiscRate1=10;DiscRate2=5",
               {"StockCode='P1';Qty=5;UnitPrice=80;ForUnitPrice=80;NetItemAmt=400"}, false);
  Link(tkVr);
  auto PostVr = [&] {
    Post({[&] { Vnt->PostVrJnl(); }, [&] { Vnt->PostVrStockJnl(); }, [&] { Vnt->PostVrInvUnpay(); }});
  };
  PostVr();
  EXPECT_EQ(JournalRows(), (QStringList{"1:" + Account("AP") + ":300.00:0.00",
                                        "3:" + Account("PurchaseDeposit") + ":100.00:0.00",
                                        "4:" + Account("Inventory1") + ":0.00:400.00"}));
  // The quantity stays positive and Signal -1 says that the goods leave the stock. NetAmt does use
  // the rates: 400 less 10 and 5 percent of 400 is 340.
  EXPECT_EQ(Row("SELECT Qty, Signal, NetAmt, CostPrice FROM StockJnl"), "5/-1/340/0");
  // The bill of a return is kept with negative amounts, so it lowers what is open with the vendor.
  EXPECT_EQ(Row("SELECT ItemTotal, OPaid, Paid, VType FROM InvUnpay"),
            "-400/-100/-100/VR");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM lastprice"), "0");
  // The same deposit posted again: the change is 0 and Paid has to stay at -100. The next round
  // raises the deposit by 20, which on a negated bill moves Paid to -120.
  Vnt->TempBillNo = "B1";
  Vnt->OldDeposit = Vnt->OldForDeposit = 100;
  PostVr();
  EXPECT_EQ(Value("SELECT Paid FROM InvUnpay"), "-100");
  Vnt->TempBillNo = "B1";
  Vnt->OldDeposit = Vnt->OldForDeposit = 100;
  Exec("UPDATE Vr SET Deposit = 120, ForDeposit = 120");
  PostVr();
  EXPECT_EQ(Value("SELECT Paid FROM InvUnpay"), "-120");
  ExpectBooksSound();
}

// Prices that include the tax, the vendor's own payable, a payment method
// with its account, and a bulk import that writes no last price.
TEST_F(PostingDocuments, TaxIncludedInvoiceOnItsOwnAccountsDuringAnImport) {
  // Both settings are made before the document is saved and posted: C takes the tax out of cost
  // and inventory, and ImportingData keeps the last prices unwritten.
  CompanyTaxType = "C";
  ImportingData = true;
  // Two accounts the company already has are borrowed as the vendor's own payable and the method's
  // deposit account. They differ from the control accounts AP and PurchaseDeposit, so a fallback
  // to those would show in the journal.
  const QString Own = Account("OtherCost");
  const QString ByMethod = Account("FreightCost");
  Exec(QStringLiteral("UPDATE Client SET APCode = '%1' WHERE MCode = 'V1'").arg(Own));
  Exec(QStringLiteral("INSERT INTO Methods (MCode, ACCode) VALUES ('BANK', '%1')").arg(ByMethod));
  EditDocument(tkVi,
               "MCode='V1';BillDate=DATE '2018-01-15';AcPeriod='201801';CurCode='HKD';CurRate=1;Status='P';"
               "Methods='BANK';ItemTotal=113;ForItemTotal=113;ProductAmt=113;TaxRate1=13;TaxAmt1=13;ForTaxAmt1=13;"
               "Deposit=20;ForDeposit=20",
               {"StockCode='P1';Qty=1;UnitPrice=113;ForUnitPrice=113;Taxable=TRUE;NetItemAmt=113"}, false);
  Link(tkVi);
  PostVi();
  // 113 less the deposit of 20 leaves 93 payable. The goods are booked at 100 and the tax at 13,
  // which together match the 113 on the credit side.
  EXPECT_EQ(JournalRows(), (QStringList{"1:" + Own + ":0.00:93.00", "3:" + ByMethod + ":0.00:20.00",
                                        "4:" + Account("Inventory1") + ":100.00:0.00",
                                        "9:" + Account("PurchaseTax") + ":13.00:0.00"}));
  // One unit at 113 with 13 percent tax in it costs 113 / 1.13 = 100, the same net figure that the
  // journal debits to the inventory.
  EXPECT_EQ(Value("SELECT CostPrice FROM StockJnl"), "100");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM lastprice"), "0");
  ExpectBooksSound();
}

// A fault inside the posting, after the journal rows were written, leaves
// nothing of it: no journal row, no balance moved, no stock row.
TEST_F(PostingDocuments, AFailureInsideThePostingRollsAllBack) {
  EditDocument(tkVi,
               "MCode='V1';BillDate=DATE '2018-01-15';AcPeriod='201801';CurCode='HKD';CurRate=1;Status='P';"
               "ItemTotal=300;ForItemTotal=300;ProductAmt=300",
               {"StockCode='P1';Qty=1;UnitPrice=100;ForUnitPrice=100;NetItemAmt=100",
                "StockCode='P2';Qty=2;UnitPrice=100;ForUnitPrice=100;NetItemAmt=200"},
               false);
  Link(tkVi);
  // Taken before the posting, as sum and number of rows: a balance moved and a balance row added
  // would both show in the comparison after the failure.
  const QString Balances = Row("SELECT SUM(CurBal), COUNT(*) FROM AcBal");
  // The second stock row is refused as it is written, after the journal
  // rows and the first stock row.
  Dm->taStockJnl.BeforePost = [](TDataSet* D) {
    if (D->FieldByName("ItemNo")->AsFloat() == 2) throw Exception(u"row refused");
  };
  EXPECT_ANY_THROW(PostVi());
  // Without taking the hook off, the second PostVi below would be refused at the same row.
  Dm->taStockJnl.BeforePost = nullptr;
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM StockJnl"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay"), "0");
  EXPECT_EQ(Row("SELECT SUM(CurBal), COUNT(*) FROM AcBal"), Balances);
  ExpectBooksSound();
  // The same document posts in full afterwards, so the failed attempt must have left nothing
  // behind that stands in the way, in the tables or in the linked datasets.
  PostVi();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM StockJnl"), "2");
  ExpectBooksSound();
}

// The product line adds 5 at 50 = 250 and the material line takes off 4 at 20 = 80. The service
// amount of 50 has no pair in the journal, though its line does get a stock row.
TEST_F(PostingDocuments, StockAdjustmentAddsProductAndWritesOffMaterial) {
  Kind = tkSa;
  EditDocument(tkSa,
               "BillDate=DATE '2018-02-10';AcPeriod='201802';CurCode='HKD';CurRate=1;Status='P';"
               "ProductAmt=250;MaterialAmt=-80;ServiceAmt=50;WIPAmt=0",
               {"StockCode='P1';Qty=5;UnitPrice=50;ForUnitPrice=50", "StockCode='M1';Qty=-4;UnitPrice=20;ForUnitPrice=20",
                "StockCode='S1';Qty=1;UnitPrice=50;ForUnitPrice=50", "StockCode='';Qty=1;UnitPrice=1;ForUnitPrice=1"},
               false);
  Link(tkSa);
  auto PostSa = [&] { Post({[&] { Vnt->PostSaJnl(); }, [&] { Vnt->PostSaStockJnl(); }}); };
  PostSa();
  EXPECT_EQ(JournalRows(), (QStringList{"1:" + Account("StockAdj1") + ":0.00:250.00",
                                        "2:" + Account("Inventory1") + ":250.00:0.00",
                                        "5:" + Account("StockAdj4") + ":80.00:0.00",
                                        "6:" + Account("Inventory4") + ":0.00:80.00"}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl WHERE VType = 'SA' AND Source = 'SA' AND MCode = ''"), "4");
  // Signal is 1 for the material taken off as well: an adjustment keeps the direction in the sign
  // of its quantity and amount. The line without a stock code gets no row.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM StockJnl WHERE Signal = 1 AND Reason = 'SA'"), "3");
  EXPECT_EQ(Value("SELECT NetAmt FROM StockJnl WHERE ItemNo = 2"), "-80");
  ExpectBooksSound();

  // Products netting to 0: the pair goes, the stock rows stay.
  Exec("UPDATE SaItem SET StockCode = 'P1', Qty = -5, UnitPrice = 50, ForUnitPrice = 50 WHERE ItemNo = 2");
  Exec("UPDATE Sa SET ProductAmt = 0, MaterialAmt = 0");
  PostSa();
  // The four rows of the first posting must be deleted, not merely left out of the new one.
  // ServiceAmt is still 50 and still books nothing.
  EXPECT_EQ(JournalRows(), QStringList{});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM StockJnl WHERE StockCode = 'P1'"), "2");
  ExpectBooksSound();
}


// The sales counterpart of Accounts: one code for each account, and no ExchangeLoss unless asked
// for, in which case losses no longer go to EXG.
TSalesAccounts SalesAccounts(bool WithLoss = false) {
  TSalesAccounts A;
  A.Receivable = "AR";
  A.Discount = "SDISC";
  A.Deposit = "SDEP";
  // Index 0 to 3 becomes 1 to 4 in the code, as the control accounts are numbered, so a role that
  // takes the wrong stock type shows in its number.
  for (int I = 0; I < 4; ++I) {
    A.StockSales[I] = QStringLiteral("SALES%1").arg(I + 1);
    A.COGS[I] = QStringLiteral("COGS%1").arg(I + 1);
    A.Inventory[I] = QStringLiteral("INV%1").arg(I + 1);
  }
  A.RemarkSales = "REMS";
  A.SalesReturn = "SRET";
  A.SalesTax = "STAX";
  A.FreightCharges = "FRTC";
  A.SubCharges = "SUBC";
  A.Exchange = "EXG";
  if (WithLoss) A.ExchangeLoss = "LOSS";
  return A;
}

// Same layout as the purchase table's cases, with the sales figures.
struct TSalesCase {
  const char* Name;
  TSalesPostingValues V;
  bool Return;
  bool WithLoss;
  std::map<int, TRoleSeen> Expected;
};

// Works like Values for the sales figures. DiscAmt2 and TaxAmt2 have no branch in this chain and
// would land in ItemTotal, so a case that needs them must first get branches for them.
TSalesPostingValues SalesValues(std::initializer_list<std::pair<const char*, double>> Given, const char* Tax = "T") {
  TSalesPostingValues V;
  V.TaxType = QString::fromLatin1(Tax);
  for (const auto& [Name, Value] : Given) {
    const std::string N = Name;
    double* Field = N == "Balance"        ? &V.Balance
                    : N == "ForBalance"   ? &V.ForBalance
                    : N == "DiscAmt1"     ? &V.DiscAmt1
                    : N == "Deposit"      ? &V.Deposit
                    : N == "ProductAmt"   ? &V.ProductAmt
                    : N == "ServiceAmt"   ? &V.ServiceAmt
                    : N == "MaterialAmt"  ? &V.MaterialAmt
                    : N == "WIPAmt"       ? &V.WIPAmt
                    : N == "ProductCost"  ? &V.ProductCost
                    : N == "MaterialCost" ? &V.MaterialCost
                    : N == "WIPCost"      ? &V.WIPCost
                    : N == "RemSales"     ? &V.RemSales
                    : N == "TaxAmt1"      ? &V.TaxAmt1
                    : N == "DeliveryCost" ? &V.DeliveryCost
                    : N == "SubCharge"    ? &V.SubCharge
                                          : &V.ItemTotal;
    *Field = Value;
  }
  return V;
}

TEST(SalesJournalRoles, CasesOfTheInvoiceAndTheReturn) {
  const std::vector<TSalesCase> Cases = {
      {"cash sale, deposit equals total",
       SalesValues({{"ProductAmt", 50}, {"ItemTotal", 50}, {"Deposit", 50}, {"ProductCost", 30}}),
       false,
       false,
       {{3, {"SDEP", 50, 0}}, {4, {"SALES1", 0, 50}}, {5, {"COGS1", 30, 0}}, {6, {"INV1", 0, 30}}}},
      {"foreign invoice settled, 0.02 left: loss",
       SalesValues({{"ProductAmt", 50}, {"ItemTotal", 50}, {"Deposit", 49.98}, {"Balance", 0.02}}),
       false,
       true,
       {{3, {"SDEP", 49.98, 0}}, {4, {"SALES1", 0, 50}}, {18, {"LOSS", 0.02, 0}}}},
      {"foreign invoice settled, -0.02 left: gain",
       SalesValues({{"ProductAmt", 50}, {"ItemTotal", 50}, {"Deposit", 50.02}, {"Balance", -0.02}}),
       false,
       true,
       {{3, {"SDEP", 50.02, 0}}, {4, {"SALES1", 0, 50}}, {18, {"EXG", 0, 0.02}}}},
      {"return settled, 0.02 left: gain",
       SalesValues({{"ProductAmt", 50}, {"ItemTotal", 50}, {"Deposit", 49.98}, {"Balance", 0.02}}),
       true,
       true,
       {{3, {"SDEP", 0, 49.98}}, {4, {"SRET", 50, 0}}, {18, {"EXG", 0, 0.02}}}},
      {"return settled, -0.02 left: loss",
       SalesValues({{"ProductAmt", 50}, {"ItemTotal", 50}, {"Deposit", 50.02}, {"Balance", -0.02}}),
       true,
       false,
       {{3, {"SDEP", 0, 50.02}}, {4, {"SRET", 50, 0}}, {18, {"EXG", 0.02, 0}}}},
      {"products without cost, services, remark sales and charges",
       SalesValues({{"ProductAmt", 40}, {"ServiceAmt", 10}, {"RemSales", 0.004}, {"ItemTotal", 50.004},
                    {"DiscAmt1", 5}, {"TaxAmt1", 3}, {"DeliveryCost", 2}, {"SubCharge", 1}, {"Balance", 51.004},
                    {"ForBalance", 51}}),
       false,
       false,
       {{1, {"AR", 51.004, 0}},
        {2, {"SDISC", 5, 0}},
        {4, {"SALES1", 0, 40}},
        {7, {"SALES2", 0, 10}},
        {14, {"REMS", 0, 0.004}},
        {15, {"STAX", 0, 3}},
        {16, {"FRTC", 0, 2}},
        {17, {"SUBC", 0, 1}}}},
      {"return of goods with product cost 40.00",
       SalesValues({{"ProductAmt", 60}, {"ServiceAmt", 10}, {"ItemTotal", 70}, {"ProductCost", 40}, {"Balance", 70},
                    {"ForBalance", 70}}),
       true,
       false,
       {{1, {"AR", 0, 70}}, {4, {"SRET", 70, 0}}, {5, {"COGS1", 0, 40}}, {6, {"INV1", 40, 0}}}},
      {"tax included: shares 0.33, 0.33, remainder 0.34",
       SalesValues({{"ProductAmt", 3.33}, {"ServiceAmt", 3.33}, {"WIPAmt", 3.34}, {"ItemTotal", 10}, {"TaxAmt1", 1},
                    {"Balance", 10}, {"ForBalance", 10}, {"WIPCost", 2}},
                   "C"),
       false,
       false,
       {{1, {"AR", 10, 0}}, {4, {"SALES1", 0, 3}}, {7, {"SALES2", 0, 3}}, {8, {"SALES3", 0, 3}},
        {9, {"COGS3", 2, 0}}, {10, {"INV3", 0, 2}}, {15, {"STAX", 0, 1}}}},
      {"tax included return of 113.00 with tax 13.00",
       SalesValues({{"ProductAmt", 113}, {"ItemTotal", 113}, {"TaxAmt1", 13}, {"Balance", 113}, {"ForBalance", 113}},
                   "C"),
       true,
       false,
       {{1, {"AR", 0, 113}}, {4, {"SRET", 100, 0}}, {15, {"STAX", 13, 0}}}},
      {"tax included, remark sales only: the remark role gives up the tax",
       SalesValues({{"RemSales", 113}, {"ItemTotal", 113}, {"TaxAmt1", 13}, {"Balance", 113}, {"ForBalance", 113}},
                   "C"),
       false,
       false,
       {{1, {"AR", 113, 0}}, {14, {"REMS", 0, 100}}, {15, {"STAX", 0, 13}}}},
  };
  for (const TSalesCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::map<int, TRoleSeen> Got = Kept(SalesJournalRoles(C.V, SalesAccounts(C.WithLoss), C.Return));
    ASSERT_EQ(Got.size(), C.Expected.size());
    for (const auto& [Line, E] : C.Expected) {
      SCOPED_TRACE(Line);
      ASSERT_TRUE(Got.count(Line));
      EXPECT_EQ(Got.at(Line).Ac, E.Ac);
      EXPECT_NEAR(Got.at(Line).Dr, E.Dr, 1e-9);
      EXPECT_NEAR(Got.at(Line).Cr, E.Cr, 1e-9);
    }
    EXPECT_NEAR(Sum(Got, true), Sum(Got, false), 1e-9);
  }
  // A return answers only its own line numbers: the invoice's sales lines
  // are no rows of it.
  std::vector<int> Lines;
  for (const TJournalRole& R : SalesJournalRoles({}, SalesAccounts(), true)) Lines.push_back(R.ItemNo);
  EXPECT_EQ(Lines, (std::vector<int>{1, 2, 3, 4, 5, 6, 9, 10, 12, 13, 15, 16, 17, 18}));
}

TEST_F(PostingDocuments, SalesInvoiceAndReturnPostStockAndBills) {
  Kind = tkSi;
  // The second discount is 5 percent of the 180 left after the first, 9, so the header's discounts
  // come to 29 and the invoice to 171. The commission of 3.42 is 2 percent of that.
  EditDocument(tkSi,
               "MCode='C1';BillDate=DATE '2018-03-01';AcPeriod='201803';CurCode='HKD';CurRate=1;Status='P';"
               "ItemTotal=200;ForItemTotal=200;ProductAmt=200;ProductCost=120;Deposit=50;ForDeposit=50;"
               "DiscRate1=10;DiscRate2=5;DiscAmt1=20;ForDiscAmt1=20;DiscAmt2=9;ForDiscAmt2=9;Salesman='S';"
               "SalesComRate=2;SalesComAmt=3.42;ForSalesComAmt=3.42",
               {"StockCode='P1';Qty=2;UnitPrice=100;ForUnitPrice=100;CostPrice=60;NetItemAmt=200"}, false);
  Link(tkSi);
  auto PostSi = [&] {
    Post({[&] { Vnt->PostSiJnl(); }, [&] { Vnt->PostSiStockJnl(); }, [&] { Vnt->PostSiInvUnpay(); }});
  };
  PostSi();
  // The receivable is 200 - 29 - 50 = 121. With the discount and the deposit it makes up the sales
  // of 200, and the cost pair of 120 balances by itself.
  EXPECT_EQ(JournalRows(), (QStringList{"1:" + Account("AR") + ":121.00:0.00",
                                        "2:" + Account("SalesDiscount") + ":29.00:0.00",
                                        "3:" + Account("SalesDeposit") + ":50.00:0.00",
                                        "4:" + Account("StockSales1") + ":0.00:200.00",
                                        "5:" + Account("COGS1") + ":120.00:0.00",
                                        "6:" + Account("Inventory1") + ":0.00:120.00"}));
  // The stock row takes both rates on the full 200 and so has 170, one less than the 171 of the
  // bill below. CostPrice is the line's own, 60.
  EXPECT_EQ(Row("SELECT Qty, Signal, NetAmt, CostPrice FROM StockJnl"), "2/-1/170/60");
  EXPECT_EQ(Row("SELECT ItemTotal, Paid, Signal, SalesComAmt FROM InvUnpay"),
            "171/50/1/3.42");
  EXPECT_EQ(Value("SELECT UNITPRICE FROM lastprice WHERE MCODE = 'C1' AND STOCKCODE = 'P1'"), "100");
  // A payment of 30, then the unchanged invoice again, then a deposit of 60.
  Pay("C1", 30);
  // Posted again without a change: the deposit is still 50, so Paid must stay at 50 + 30 = 80.
  Vnt->TempBillNo = "B1";
  Vnt->OldDeposit = Vnt->OldForDeposit = 50;
  PostSi();
  EXPECT_EQ(Value("SELECT Paid FROM InvUnpay"), "80");
  // The Post before cleared these, so they are set again. The deposit then rises by 10 and takes
  // Paid from 80 to 90.
  Vnt->TempBillNo = "B1";
  Vnt->OldDeposit = Vnt->OldForDeposit = 50;
  Exec("UPDATE Si SET Deposit = 60, ForDeposit = 60");
  PostSi();
  EXPECT_EQ(Value("SELECT Paid FROM InvUnpay"), "90");
  ExpectBooksSound();
}

TEST_F(PostingDocuments, SalesReturnBringsStockBackWithNegatedBill) {
  Kind = tkSr;
  EditDocument(tkSr,
               "MCode='C1';BillDate=DATE '2018-03-05';AcPeriod='201803';CurCode='HKD';CurRate=1;Status='P';"
               "ItemTotal=100;ForItemTotal=100;ProductAmt=100;ProductCost=40;Deposit=50;ForDeposit=50",
               {"StockCode='P1';Qty=2;UnitPrice=50;ForUnitPrice=50;CostPrice=20;NetItemAmt=100"}, false);
  Link(tkSr);
  Post({[&] { Vnt->PostSrJnl(); }, [&] { Vnt->PostSrStockJnl(); }, [&] { Vnt->PostSrInvUnpay(); }});
  // The mirror of an invoice: the receivable and the deposit are credited with 50 each against 100
  // of returned goods, and the cost of 40 goes back from cost of sales to the inventory.
  EXPECT_EQ(JournalRows(), (QStringList{"1:" + Account("AR") + ":0.00:50.00",
                                        "3:" + Account("SalesDeposit") + ":0.00:50.00",
                                        "4:" + Account("SalesReturn") + ":100.00:0.00",
                                        "5:" + Account("COGS1") + ":0.00:40.00",
                                        "6:" + Account("Inventory1") + ":40.00:0.00"}));
  // Signal 1 brings the two pieces back into stock; the sales invoice above has -1.
  EXPECT_EQ(Row("SELECT Qty, Signal, Reason FROM StockJnl"), "2/1/SR");
  // The amounts are negated while Signal is 1 as on an invoice's bill, so the sign of the amounts
  // alone marks the return. The deposit counts as paid, likewise below 0.
  EXPECT_EQ(Row("SELECT ItemTotal, OPaid, Paid, Signal FROM InvUnpay"),
            "-100/-50/-50/1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM lastprice"), "0");
  ExpectBooksSound();
}

}  // namespace
