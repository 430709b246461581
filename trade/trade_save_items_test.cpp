// A save reads and writes each stock item once however many of its lines
// name it: the items must come out exactly as a row-by-row posting leaves
// them.

#include "core/books/stock_journal.h"
#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::TradeBooks;

class TradeSaveItems : public TradeBooks {
 protected:
  double Field(const char* Name) {
    return Scalar(QStringLiteral("SELECT %1 FROM Stock WHERE StockCode = 'A'").arg(QLatin1String(Name)));
  }
};

// Two lines of item A in one invoice, then the invoice deleted: the on-hand quantity and the average purchase price
// follow each row in turn (the second line weighs against what the first
// left), and the last row's cost is the last purchase price.
TEST_F(TradeSaveItems, TwoLinesOfOneItemMoveItAsRowByRow) {
  Exec("UPDATE Stock SET AVAGEPURPRICE = 5, SPURPRICE = 5 WHERE StockCode = 'A'");
  NewDocument(tkVi, "VI-1", "V2");
  AddLine(tkVi, "A", 2, 8);
  AddLine(tkVi, "B", 1, 3);
  AddLine(tkVi, "A", 4, 11);
  Vnt->taVi.Post();
  const double First = AverageWithRow(5, 10, 2, 8, false);
  const double Second = AverageWithRow(First, 12, 4, 11, false);
  EXPECT_EQ(Field("OnHandQty"), 16);
  EXPECT_DOUBLE_EQ(Field("AVAGEPURPRICE"), Second);
  EXPECT_EQ(Field("SPURPRICE"), 11);
  ExpectBooksAgree();

  Vnt->taVi.Delete();
  const double LessFirst = AverageWithoutRow(Second, 16, 2, 8);
  EXPECT_EQ(Field("OnHandQty"), 10);
  EXPECT_DOUBLE_EQ(Field("AVAGEPURPRICE"), AverageWithoutRow(LessFirst, 14, 4, 11));
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'B'"), 0);
  ExpectBooksAgree();
}

}  // namespace
