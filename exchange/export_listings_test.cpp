/*
 * Checks the export listings on two levels. The first tests need no database: they compare the
 * list's layout and the bounds and SQL text that RangedListing returns. The fixture's tests run
 * the SELECTs on a company database, where a range goes through RangedListing, then
 * ApplyRangedListing, and is read back by Rows. They share one query, which is closed before its
 * text is replaced.
 */
#include "exchange/export_listings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "core/company/rights_test_support.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"

namespace {

// The index doubles as the listing's Item number, which the first test confirms. The span does not
// check it, so n must be 0 to 47.
const TExportListing& Item(int n) { return ExportListings()[static_cast<size_t>(n)]; }

TEST(ExportListings, ListLinesAndHeadings) {
  auto all = ExportListings();
  // Asserted, not just expected, because the tests index the list by fixed numbers.
  ASSERT_EQ(all.size(), 48u);
  std::set<int> headings;
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].Item, static_cast<int>(i));
    if (all[i].IsHeading()) headings.insert(all[i].Item);
  }
  EXPECT_EQ(headings, (std::set<int>{0, 1, 21, 22, 23}));
  EXPECT_EQ(QString::fromStdU16String(Item(27).ExportName), QStringLiteral("A/R Payment Item"));
  EXPECT_EQ(QString::fromStdU16String(Item(26).Caption), QStringLiteral("Account Receivable Payment Header"));
}

TEST(ExportListings, Ranges) {
  const TDateTime d1 = EncodeDate(2026, 3, 1), d2 = EncodeDate(2026, 5, 31);
  // A listing without a second range or a date range must leave those bounds empty and its dates
  // 0, as item 3 shows.
  struct Case {
    int item;
    TExportRangeInput in;
    QString from, to, from2, to2;
    TDateTime fromDate, toDate;
  } cases[] = {
      // Empty boxes: from the empty text to 20 (first) and 30 (second) z's,
      // dates from 1900 to 2900.
      {19, {}, "", QString(20, u'z'), "", QString(30, u'z'), EncodeDate(1900, 1, 1), EncodeDate(2900, 1, 1)},
      {3, {QStringLiteral("C1"), QStringLiteral("C9")}, "C1", "C9", "", "", TDateTime(), TDateTime()},
      // Bounds the wrong way round are exchanged, codes and dates alike.
      {20,
       {QStringLiteral("V9"), QStringLiteral("V1"), QStringLiteral("S9"), QStringLiteral("S1"), d2, d1},
       "V1",
       "V9",
       "S1",
       "S9",
       d1,
       d2},
      // A "from" beyond the z's with an empty "to": the boxes change places.
      {3, {QString(21, u'z'), {}}, "", QString(21, u'z'), "", "", TDateTime(), TDateTime()},
      // Codes compare by their characters: "a" sorts after "B".
      {24,
       {QStringLiteral("a"), QStringLiteral("B"), {}, {}, d1, std::nullopt},
       "B",
       "a",
       "",
       "",
       d1,
       EncodeDate(2900, 1, 1)},
  };
  for (const Case& c : cases) {
    // In the case of 21 z's, the "from" text sorts after the 20 z's that stand for the empty "to".
    // The expected lower bound is then the empty text and not 20 z's: the empty box, once moved,
    // takes the default of its new place.
    TRangedListing r = RangedListing(Item(c.item), c.in);
    EXPECT_EQ(r.CodeFrom, c.from) << c.item;
    EXPECT_EQ(r.CodeTo, c.to) << c.item;
    EXPECT_EQ(r.StockFrom, c.from2) << c.item;
    EXPECT_EQ(r.StockTo, c.to2) << c.item;
    EXPECT_EQ(r.FromDate.Value, c.fromDate.Value) << c.item;
    EXPECT_EQ(r.ToDate.Value, c.toDate.Value) << c.item;
  }
  // The listing keeps its shape, with parameters where the bounds were.
  EXPECT_EQ(
      RangedListing(Item(3), {}).Sql,
      QStringLiteral(" Select * from Client where MType='C' and MCode between :CodeFrom and :CodeTo Order by MCode;"));
  EXPECT_TRUE(RangedListing(Item(24), {})
                  .Sql.endsWith(QStringLiteral("from TV where JnlNo between :CodeFrom and :CodeTo and JnlDate between "
                                               ":FromDate and :ToDate Order by JnlNo;")));
  EXPECT_TRUE(RangedListing(Item(19), {})
                  .Sql.endsWith(QStringLiteral(
                      "and L.StockCode=S.StockCode and L.MCode between :CodeFrom and :CodeTo and L.StockCode between "
                      ":StockFrom and "
                      ":StockTo and L.BillDate between :FromDate and :ToDate Order by L.MCode, L.StockCode;")));
}

// The titles a listing's select list gives, "*" aside.
QStringList SelectTitles(const QString& sql) {
  static const QRegularExpression from(QStringLiteral("\\s+from\\s+"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression as(QStringLiteral("\\s+as\\s+"), QRegularExpression::CaseInsensitiveOption);
  QString list = sql.trimmed().mid(6);  // "Select"
  list = list.left(list.indexOf(from));
  QStringList titles;
  // Splits at every comma, so a select item must not contain one itself, as a function call with
  // two arguments would.
  for (QString part : list.split(u',')) {
    part = part.trimmed();
    // An empty result tells the caller that there are no written titles to compare.
    if (part == u"*") return {};
    qsizetype at = part.indexOf(as);
    // For "S.EName as Title", at is 7, the next space is at 10, and the title starts at 11.
    // Without "as", "L.MCode" gives "MCode"; with no dot either, indexOf gives -1 and the whole
    // name is kept.
    titles << (at >= 0 ? part.mid(part.indexOf(u' ', at + 1) + 1).trimmed() : part.mid(part.indexOf(u'.') + 1));
  }
  return titles;
}

class ExportListingsOnCompany : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    // Puts the query on the same session and database that the tests insert their rows through.
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
  }
  void TearDown() override {
    // Q is a member and outlives TearDown, so it is closed here before the base takes the company
    // down.
    Q.Close();
    rights_test::Company::TearDown();
  }
  // The first column of every row the query gives.
  QStringList Rows(int column = 0) {
    QStringList out;
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) out << Q.Fields()[column]->AsString();
    Q.Close();
    return out;
  }
  QStringList Ranged(int item, const TExportRangeInput& in, int column = 0) {
    ApplyRangedListing(Q, Item(item), RangedListing(Item(item), in));
    return Rows(column);
  }
  TVODQuery Q;
};

TEST_F(ExportListingsOnCompany, EveryListingRunsWithItsTitles) {
  for (const TExportListing& l : ExportListings()) {
    if (l.IsHeading()) continue;
    SCOPED_TRACE(QString::fromStdU16String(l.Caption).toStdString());
    // Needed when the previous listing's Ranged call threw midway: EXPECT_NO_THROW lets the loop
    // go on with Q possibly still open.
    Q.Close();
    Q.SetSQLText(QString::fromStdU16String(l.Sql));
    ASSERT_NO_THROW(Q.Open());
    QStringList fields;
    for (int i = 0; i < Q.Fields().Count(); ++i) fields << Q.Fields()[i]->FieldName().toUpper();
    QStringList expected = SelectTitles(QString::fromStdU16String(l.Sql));
    if (!expected.isEmpty()) {
      for (QString& t : expected) t = t.toUpper();
      EXPECT_EQ(fields, expected);
    }
    // A set drops repeats, so MCODE, ENAME, MCODE would give 2 against 3. This also covers "*"
    // listings, whose titles are not compared above.
    EXPECT_EQ(QSet<QString>(fields.begin(), fields.end()).size(), fields.size()) << "a title twice";
    // Runs last because it replaces the query's text, and with it the fields read above.
    EXPECT_NO_THROW(Ranged(l.Item, {}));
  }
}

TEST_F(ExportListingsOnCompany, BoundsAreValuesNotText) {
  for (const char* code : {"A'1", "A\\2", "B''3", "C\\'4", "D", "E'", "e"})
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Client (MCode, EName, MType) VALUES (" +
                               TVODEngine::QuotedSQLStr(QString::fromUtf8(code)) + ", 'x', 'C')");
  // This code lies inside the range of the final check, so its absence there shows that the MType
  // condition still holds beside the bounds.
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Client (MCode, EName, MType) VALUES ('B', 'vendor', 'V')");
  // The rows the listing with its bounds written as quoted literals gives.
  auto literal = [&](const QString& from, const QString& to) {
    // Takes its text by value because replace changes it in place. A'1 becomes 'A''1', while
    // backslashes stay as they are.
    auto quoted = [](QString s) { return u'\'' + s.replace(u'\'', QStringLiteral("''")) + u'\''; };
    Q.Close();
    Q.SetSQLText(" Select * from Client where MType='C' and MCode between " + quoted(from) + " and " + quoted(to) +
                 " Order by MCode;");
    return Rows();
  };
  const QStringList bounds = {"", "A'1", "A\\2", "B''3", "C\\'4", "E'", "'", "\\", "zzzzzzzzzzzzzzzzzzzz"};
  for (const QString& from : bounds)
    for (const QString& to : bounds) {
      // The literal query gets the bounds after defaults and exchange, so all 81 pairs, reversed
      // ones included, compare like with like under the database's own sort order.
      TRangedListing r = RangedListing(Item(3), {from, to});
      EXPECT_EQ(Ranged(3, {from, to}), literal(r.CodeFrom, r.CodeTo)) << from.toStdString() << " " << to.toStdString();
    }
  // A fixed answer, since the comparison above would also pass if both queries wrongly gave
  // nothing.
  EXPECT_EQ(Ranged(3, {QStringLiteral("A'1"), QStringLiteral("C\\'4")}), (QStringList{"A'1", "A\\2", "B''3", "C\\'4"}));
}

TEST_F(ExportListingsOnCompany, LastPricesOfCustomersAndVendorsAlike) {
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Client (MCode, EName, MType) VALUES ('C1', 'Customer', 'C')");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Client (MCode, EName, MType) VALUES ('V1', 'Vendor', 'V')");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Stock (StockCode, EName) VALUES ('S1', 'Tea')");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Stock (StockCode, EName) VALUES ('S2', 'Rice')");
  for (const char* row :
       {"'C1', 'S1', DATE '2026-03-01'", "'C1', 'S2', DATE '2026-04-01'", "'V1', 'S1', DATE '2026-05-01'"})
    Dm->ExecSQL(
        Dm->dbKRV,
        QStringLiteral("INSERT INTO LastPrice (MCode, StockCode, BillDate) VALUES (%1)").arg(QString::fromLatin1(row)));
  for (int item : {19, 20}) {
    // C1 appears twice because it has a last price for each of two stocks.
    EXPECT_EQ(Ranged(item, {}), (QStringList{"C1", "C1", "V1"})) << item;
    EXPECT_EQ(Ranged(item, {QStringLiteral("V"), QStringLiteral("V9")}), QStringList{"V1"}) << item;
    // Column 2 is the stock code. The empty upper box becomes 30 z's, so S2 is kept and S1 falls
    // below the range.
    EXPECT_EQ(Ranged(item, {{}, {}, QStringLiteral("S2"), {}}, 2), QStringList{"S2"}) << item;
    // The dates are given in reverse and become 15 March to 30 April, which only the row of 1
    // April meets.
    EXPECT_EQ(Ranged(item, {{}, {}, {}, {}, EncodeDate(2026, 4, 30), EncodeDate(2026, 3, 15)}, 2), QStringList{"S2"})
        << item;
  }
  Q.Close();
  Q.SetSQLText(QString::fromStdU16String(Item(20).Sql));
  Q.Open();
  EXPECT_EQ(Q.Fields()[0]->FieldName(), QStringLiteral("Vendor_Code"));
}

}  // namespace
