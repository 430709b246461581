// After a merge, as the owner goes on: company A's history merged into B,
// then the transaction audit that README asks for after a merge, and the
// export window's lists of what the merge brought.

#include <gtest/gtest.h>

#include <QCheckBox>

#include "exchange/auditor/auditor.h"
#include "exchange/export_window.h"
#include "exchange/merge/merge_documents_test_support.h"
#include "platform/ui/db_grid.h"

namespace {

using namespace merge_documents_test;

class MergeRoundTrip : public MergeDocumentsTest {
 protected:
  // The audit with every option the window offers.
  QStringList Audit() {
    TfmAuditor W;
    for (QCheckBox* Option : {W.cbClientOpening, W.cbSystemNo, W.cbCheckJnl, W.cbJnl}) Option->setChecked(true);
    W.BitBtnOkClick();
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    EXPECT_FALSE(InsertingItemLine);
    return W.LogLines();
  }
  // What the payments' postings move: the accounts, their balance rows, the
  // parties, the bills.
  std::map<QString, QStringList> Balances() {
    return {
        {"accounts", Rows("SELECT AcCode, OpeningBal, CurBal FROM AcChart ORDER BY AcCode", {})},
        {"periods", Rows("SELECT AcCode, Period, CurBal, YTDBal FROM AcBal WHERE CurBal <> 0 OR YTDBal <> 0 "
                         "ORDER BY AcCode, Period",
                         {})},
        {"parties", Rows("SELECT MCode, OPENINGBAL, CURBAL FROM Client ORDER BY MCode", {})},
        {"bills", Rows("SELECT BillNo, Paid, ForPaid, FullPaid FROM InvUnpay ORDER BY BillNo", {})},
        {"ledger", Rows("SELECT AcCode, AcPeriod, SUM(Dr), SUM(Cr) FROM Jnl GROUP BY AcCode, AcPeriod "
                        "ORDER BY AcCode, AcPeriod",
                        {})},
    };
  }
};

// The merge posts every document as it merges it, the payments too, so
// B's books are A's at once; an audit with every option afterwards keeps
// them so, and a second audit changes nothing.
TEST_F(MergeRoundTrip, AnAuditAfterTheMergeKeepsTheBooksOfA) {
  AddHistory();
  ExpectBooksAgree();
  const auto A = Balances();
  ASSERT_GT(Number("SELECT COUNT(*) FROM Jnl WHERE Source IN ('CP', 'VP')"), 0);
  Export();
  BecomeB();
  const TResult Merged = Merge();
  ASSERT_EQ(Merged.Log.value(Merged.Log.size() - 1), "Data Import was completed!") << J(Merged.Log);
  for (const auto& [Name, Rows] : A) EXPECT_EQ(J(Balances().at(Name)), J(Rows)) << Name.toStdString();
  ExpectBooksAgree();

  const QStringList Log = Audit();
  EXPECT_EQ(Log.value(Log.size() - 1), "Transaction audit was completed!");
  const auto B = Balances();
  for (const auto& [Name, Rows] : A) EXPECT_EQ(J(B.at(Name)), J(Rows)) << Name.toStdString();
  ExpectBooksAgree();

  const auto Before = Books();
  Audit();
  EXPECT_EQ(J(Balances().at("ledger")), J(B.at("ledger")));
  for (const auto& [Name, Rows] : Balances()) EXPECT_EQ(J(Rows), J(B.at(Name))) << Name.toStdString();
  for (const auto& [Name, Rows] : Books()) EXPECT_EQ(J(Rows), J(Before.at(Name))) << Name.toStdString();
}

// Merged paid items carry their payment's kind, so the export window's
// item lists of customer and vendor payments show them.
TEST_F(MergeRoundTrip, TheExportWindowListsTheMergedPaidItemsByKind) {
  AddHistory();
  Export();
  BecomeB();
  Merge();
  TfmExportW W;
  W.show();
  auto Listed = [&](int Item) {
    W.lbTables->setCurrentRow(Item);
    W.lbTablesClick();
    QStringList Out;
    for (W.quExport.First(); !W.quExport.Eof(); W.quExport.Next())
      Out << W.quExport.FieldByName("Voucher_No")->AsString() + " " + W.quExport.FieldByName("Bill_No")->AsString() +
                 " " + W.quExport.FieldByName("Current_Foreign_Payment_Amount")->AsString();
    return Out;
  };
  EXPECT_EQ(J(Listed(27)), "CP1 SI1 20");
  EXPECT_EQ(J(Listed(29)), "VP1 VI1 4");
  EXPECT_EQ(W.DBGrid->DataModel()->rowCount(), 1);
}

// The back office beside the till, with memos in two currencies, a void
// one and a receipt: A's audit posts the memos as the till's save does,
// B takes them through the merge with their journal rows, and after B's
// audit the books and the memos' own rows are A's.
TEST_F(MergeRoundTrip, MemosInTwoCurrenciesAndAReceiptComeThroughWithTheirPostings) {
  ProgramEdition = QStringLiteral("KRV");
  Beside("krv", true);
  Beside("qvs", true);
  AddHistory();
  AddMemos("2018-05-06");
  Audit();
  ExpectBooksAgree();
  ASSERT_GT(Number("SELECT COUNT(*) FROM Jnl WHERE SqNo IN (SELECT SqNo FROM cm WHERE BillNo = 'CM2')"), 0);
  auto Memos = [&] {
    std::map<QString, QStringList> M = Balances();
    M["cm"] = Rows("SELECT * FROM cm ORDER BY BillNo", {"SQNO", "MODIFIEDDATE"});
    M["cmitem"] = Rows("SELECT * FROM cmitem ORDER BY BillNo, ItemNo");
    M["cmpaid"] = Rows("SELECT BillNo, CardType, CurCode, CurRate, PaidAmt, ForPaidAmt FROM cmpaid "
                       "ORDER BY BillNo, PaidAmt");
    M["cmp"] = Rows("SELECT * FROM cmp ORDER BY JnlNo", {"SQNO", "MODIFIEDDATE"});
    M["memojnl"] = Rows("SELECT c.BillNo, j.AcCode, j.Dr, j.Cr FROM Jnl j, cm c WHERE j.SqNo = c.SqNo "
                        "ORDER BY c.BillNo, j.AcCode, j.Dr, j.Cr",
                        {});
    M["stockjnl"] = Rows("SELECT Reason, StockCode, SUM(Qty) FROM StockJnl GROUP BY Reason, StockCode "
                         "ORDER BY Reason, StockCode",
                         {});
    M["register"] = Rows("SELECT UNo, \"Type\" FROM UNo ORDER BY UNo", {});
    return M;
  };
  const auto A = Memos();
  Export();
  BecomeB();
  const TResult Merged = Merge();
  ASSERT_EQ(Merged.Log.value(Merged.Log.size() - 1), "Data Import was completed!") << J(Merged.Log);
  EXPECT_EQ(J(Merged.Log.mid(Merged.Log.indexOf("Sales Memo"), 4)), J(StepLog("Sales Memo", 0, 3)));
  Audit();
  const auto B = Memos();
  for (const auto& [Name, Rows] : A) EXPECT_EQ(J(B.at(Name)), J(Rows)) << Name.toStdString();
  ExpectBooksAgree();
  Beside("qvs", false);
  Beside("krv", false);
}

}  // namespace
