/*
 * Runs the audit window against a small test company and checks what it leaves in the database,
 * the log and the program's shared flags. The fixture writes rows by plain SQL, drives a window
 * through its own button handler and reads the tables back, either as single values or as sorted
 * text snapshots. A first audit turns the seeded rows into a correct company; its snapshot is then
 * the yardstick for repeated runs, hand-made damage and failed steps. Further tests cover the
 * bounds for settled bills, the number register, the step order and log texts, account roll-up,
 * editions, leaving the window and languages.
 */
#include "exchange/auditor/auditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <vector>

#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "core/books/ledger_test_support.h"
#include "engine/foundation/fault_file.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/scripted_responder.h"

namespace {

using company_test::ModalScript;

// Every table the audit derives, row by row with every column but the
// modification stamps (which any save moves), rows sorted.
const char* const kDerived[] = {"UNo",    "Jnl",    "StockJnl", "InvUnpay", "InvPaidItem", "AcBal", "AcChart",
                                "Client", "Stock",  "SoItem",   "So",       "PoItem",      "Po",    "CM"};

// Fixture shared by the tests below. Rows, Value and Text read the database through queries of
// their own and not through the window's datasets, so a check sees what was stored and not what
// the window still holds.
class Auditor : public ledger_test::LedgerCompany {
 protected:
  // The bulk flag and the company tax type are set only after the base has opened the company, so
  // each test starts from the same values whatever ran before it or during that opening.
  void SetUp() override {
    ledger_test::LedgerCompany::SetUp();
    InsertingItemLine = false;
    CompanyTaxType.clear();
  }
  // The flag is cleared before the base tears the company down, so a test that stopped halfway
  // through a run does not leave bulk mode on for the closing or for the next test.
  void TearDown() override {
    InsertingItemLine = false;
    ledger_test::LedgerCompany::TearDown();
  }

  void Exec(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }
  void Exec(std::initializer_list<const char*> Sql) {
    for (const char* S : Sql) Exec(QString::fromUtf8(S));
  }
  // Runs Sql in a new query on the session and database of Dm->dbKRV and hands Row the query
  // itself, placed on the current row. Row must read what it needs at once, as the next step of
  // the loop moves the same object on.
  template <class RowFn>
  void Rows(const QString& Sql, RowFn&& Row) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(Sql);
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) Row(static_cast<TDataSet&>(Q));
    Q.Close();
  }
  // Answers the first column of the last row read. Without a row it answers -999999, so a record
  // that is missing fails the comparison instead of passing for a figure of 0.
  double Value(const QString& Sql) {
    double V = -999999;
    Rows(Sql, [&](TDataSet& R) { V = R.Fields()[0]->AsFloat(); });
    return V;
  }
  QString Text(const QString& Sql) {
    QString V = QStringLiteral("<none>");
    Rows(Sql, [&](TDataSet& R) { V = R.Fields()[0]->AsString(); });
    return V;
  }

  using TSnapshot = std::map<QString, QStringList>;
  // The derived tables, or only those named.
  TSnapshot Snapshot(std::initializer_list<const char*> Only = {}) {
    // An empty list stands for the whole of kDerived. Naming tables narrows the snapshot, which a
    // caller needs when other tables may rightly have changed in the meantime.
    std::vector<const char*> Tables(Only);
    if (Tables.empty()) Tables.assign(std::begin(kDerived), std::end(kDerived));
    TSnapshot S;
    for (const char* Table : Tables) {
      // The entry is made before the first row is read, so an empty table is still present in the
      // map and Differences finds it with at().
      QStringList& Lines = S[QString::fromLatin1(Table)];
      Rows(QStringLiteral("SELECT * FROM ") + Table, [&](TDataSet& R) {
        QStringList Cells;
        for (int I = 0; I < R.Fields().Count(); ++I) {
          const TField* Fd = R.Fields()[I];
          if (Fd->FieldName().compare(QStringLiteral("ModifiedDate"), Qt::CaseInsensitive) == 0 ||
              Fd->FieldName().compare(QStringLiteral("ModifiedBy"), Qt::CaseInsensitive) == 0)
            continue;
          // The column name goes in with the value, so equal values in different columns do not
          // look alike and a reported difference can be read without the schema.
          Cells << Fd->FieldName() + "=" + Fd->AsString();
        }
        Lines << Cells.join(QLatin1Char('|'));
      });
      // Without the sort, a row that was deleted and added again could come back at another place
      // and make two equal tables differ when their lines are joined and compared as one text.
      Lines.sort();
    }
    return S;
  }
  // Lists rows of A that B lacks as "lost" and rows of B that A lacks as "has", so one changed row
  // shows up as a pair. The tables of A decide what is compared, and B must hold each of them,
  // because at() throws otherwise. Rows are matched by presence, not by how often they occur. An
  // empty answer means no difference.
  static std::string Differences(const TSnapshot& A, const TSnapshot& B) {
    std::string Out;
    for (const auto& [Table, Lines] : A) {
      const QStringList& Other = B.at(Table);
      for (const QString& L : Lines)
        if (!Other.contains(L)) Out += Table.toStdString() + " lost: " + L.toStdString() + "\n";
      for (const QString& L : Other)
        if (!Lines.contains(L)) Out += Table.toStdString() + " has: " + L.toStdString() + "\n";
    }
    return Out;
  }

  // A small company with one of each record the audit reads. Its derived
  // figures are left for the first audit to put right.
  void Seed() {
    // The figures are chosen so that the results can be worked out by hand. C1 owes (100 - 20) +
    // (250 - 50) - 30 = 250, the return counting negative through its Signal. V1 is owed 80 - 40 =
    // 40. P1 has 10 + 6 - 4 = 12 on hand. Z11 ends at 100 + 70 - 25.5 = 144.5 and Z12 at the
    // opposite, so the books balance. C2 has balances but no bills, and SV1 has quantities
    // although it is of type 'S'.
    Exec({
        "INSERT INTO Client (MCode, MTYPE, CURBAL, OPENINGBAL) VALUES ('C1', 'C', 0, 0)",
        "INSERT INTO Client (MCode, MTYPE, CURBAL, OPENINGBAL) VALUES ('C2', 'C', 12, 3)",
        "INSERT INTO Client (MCode, MTYPE, CURBAL, OPENINGBAL) VALUES ('V1', 'V', 0, 0)",
        "INSERT INTO InvUnpay (BillDate, DueDate, BillNo, SqNo, MCode, ItemTotal, ForItemTotal, CurRate, OPaid, "
        "ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES (DATE '2018-03-01', DATE '2018-04-01', 'OB1', 'Q1', 'C1', 100, 100, 1, 20, 20, 20, 20, 'OB', 'OB', FALSE, 1)",
        "INSERT INTO InvUnpay (BillDate, DueDate, BillNo, SqNo, MCode, ItemTotal, ForItemTotal, CurRate, OPaid, "
        "ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES (DATE '2018-03-01', DATE '2018-04-01', 'SI1', 'Q2', 'C1', 250, 250, 1, 0, 0, 0, 0, 'SI', 'SI', FALSE, 1)",
        "INSERT INTO InvUnpay (BillDate, DueDate, BillNo, SqNo, MCode, ItemTotal, ForItemTotal, CurRate, OPaid, "
        "ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES (DATE '2018-03-01', DATE '2018-04-01', 'SR1', 'Q3', 'C1', 30, 30, 1, 0, 0, 0, 0, 'SR', 'SR', FALSE, -1)",
        "INSERT INTO InvUnpay (BillDate, DueDate, BillNo, SqNo, MCode, ItemTotal, ForItemTotal, CurRate, OPaid, "
        "ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES (DATE '2018-03-01', DATE '2018-04-01', 'VI1', 'Q4', 'V1', 80, 10, 8, 0, 0, 0, 0, 'VI', 'VI', FALSE, 1)",
        "INSERT INTO CP (SqNo, JnlNo) VALUES ('Q10', 'CP1')",
        "INSERT INTO VP (SqNo, JnlNo) VALUES ('Q11', 'VP1')",
        "INSERT INTO InvPaidItem (SqNo, ItemNo, JnlNo, BillNo, MCode, Pay, ForPay, Source) VALUES "
        "('Q10', 1, 'CP1', 'SI1', 'C1', 50, 50, 'CP')",
        "INSERT INTO InvPaidItem (SqNo, ItemNo, JnlNo, BillNo, MCode, Pay, ForPay, Source) VALUES "
        "('Q11', 1, 'VP1', 'VI1', 'V1', 40, 5, 'VP')",
        "INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('Z1', '', '1', FALSE, 0, "
        "0)",
        "INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('Z11', 'Z1', '2', TRUE, "
        "100, 0)",
        "INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('Z12', 'Z1', '2', TRUE, "
        "-100, 0)",
        "INSERT INTO TV (SQNO, JNLNO) VALUES ('Q12', 'TV1')",
        "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q12', 1, 'TV1', 'Z11', "
        "'201803', 70, 0, 'TV')",
        "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q12', 2, 'TV1', 'Z12', "
        "'201803', 0, 70, 'TV')",
        "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q12', 3, 'TV1', 'Z11', "
        "'201807', 0, 25.5, 'TV')",
        "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q12', 4, 'TV1', 'Z12', "
        "'201807', 25.5, 0, 'TV')",
        "INSERT INTO Stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, SOQTY, POQTY) VALUES ('P1', 'P', 10, 0, 0, 0)",
        "INSERT INTO Stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, SOQTY, POQTY) VALUES ('P2', 'P', 5, 0, 0, 0)",
        "INSERT INTO Stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, SOQTY, POQTY) VALUES ('SV1', 'S', 3, 2, 1, 1)",
        "INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Reason, OrderNo, OItemNo, Qty, Signal) VALUES "
        "('Q4', 1, 0, 'P1', 'VI', 'PO1', 1, 6, 1)",
        "INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Reason, OrderNo, OItemNo, Qty, Signal) VALUES "
        "('Q2', 1, 0, 'P1', 'SI', 'SO1', 1, 4, -1)",
        "INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Reason, OrderNo, OItemNo, Qty, Signal) VALUES "
        "('Q2', 2, 0, 'SV1', 'SI', '', 0, 1, -1)",
        "INSERT INTO So (SqNo, BillNo, Completed) VALUES ('Q20', 'SO1', FALSE)",
        "INSERT INTO SoItem (SqNo, ItemNo, BillNo, StockCode, Qty, OpeningQty, ShipedQty, CompletedQty, Completed) "
        "VALUES ('Q20', 1, 'SO1', 'P1', 10, 10, 0, 0, FALSE)",
        // Closed by hand at 1 short, never shipped: kept as it stands.
        "INSERT INTO SoItem (SqNo, ItemNo, BillNo, StockCode, Qty, OpeningQty, ShipedQty, CompletedQty, Completed) "
        "VALUES ('Q20', 2, 'SO1', 'P2', 3, 3, 2, 1, FALSE)",
        "INSERT INTO Po (SqNo, BillNo, Completed) VALUES ('Q21', 'PO1', FALSE)",
        "INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Qty, OpeningQty, ShipedQty, CompletedQty, Completed) "
        "VALUES ('Q21', 1, 'PO1', 'P1', 8, 8, 0, 0, FALSE)",
        // The same state on a purchase order: counted as received in full.
        "INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Qty, OpeningQty, ShipedQty, CompletedQty, Completed) "
        "VALUES ('Q21', 2, 'PO1', 'P2', 5, 5, 0, 2, FALSE)",
        "INSERT INTO CM (SqNo, BillNo, Status, CurRate, ItemTotal, ForItemTotal, Deposit, ForDeposit, Paid, ForPaid) "
        "VALUES ('Q30', 'CM1', 'P', 1, 50, 50, 0, 0, 0, 0)",
        "INSERT INTO CM (SqNo, BillNo, Status, CurRate, ItemTotal, ForItemTotal, Deposit, ForDeposit, Paid, ForPaid) "
        "VALUES ('Q31', 'CM2', 'P', 1, 20, 20, 5, 5, 0, 0)",
        "INSERT INTO CMPaid (SqNo, ItemNo, BillNo, CardType, PaidAmt, ForPaidAmt) VALUES ('Q30', 1, 'CM1', 'CASH', "
        "30, 30)",
        "INSERT INTO CMPaid (SqNo, ItemNo, BillNo, CardType, PaidAmt, ForPaidAmt) VALUES ('Q30', 2, 'CM1', 'EPS', 20, "
        "20)",
        "INSERT INTO CMP (SqNo, JnlNo) VALUES ('Q32', 'SP1')",
        "INSERT INTO DN (SqNo, BillNo) VALUES ('Q40', 'DN1')",
        "INSERT INTO SA (SqNo, BILLNO) VALUES ('Q41', 'SA1')",
    });
  }

  // One audit with the options given; answers the log.
  QStringList Audit(bool CheckJnl = true, bool SystemNo = true, bool Opening = true) {
    // Each call builds a new window, so neither log lines nor check boxes carry over from an
    // earlier run. Only the three options are set here; the other boxes keep the state the window
    // gives them.
    TfmAuditor W;
    W.cbCheckJnl->setChecked(CheckJnl);
    W.cbSystemNo->setChecked(SystemNo);
    W.cbClientOpening->setChecked(Opening);
    W.BitBtnOkClick();
    // Whatever the options, a finished run must leave the button usable, the bulk flag off and no
    // transaction open. Checking it here covers every test that audits through this helper.
    EXPECT_TRUE(W.BitBtnOk->isEnabled());
    EXPECT_FALSE(InsertingItemLine);
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    return W.LogLines();
  }

  // What the audit must have derived, by sums of the rows it derives from.
  void ExpectDerivedFiguresHold() {
    // The expected values are summed again here from the source rows and not taken from the audit,
    // so the check holds for any seeded data and can be repeated after each repair.
    ExpectBooksBalance();
    std::map<QString, double> Owed, PaidItems;
    Rows(QStringLiteral("SELECT MCode, ItemTotal, Paid, Signal FROM InvUnpay"), [&](TDataSet& R) {
      // Adds up what is still open on each bill, with the sign of its kind. For C1 this gives 80
      // for OB1, 200 for SI1 and -30 for SR1, together 250.
      Owed[R.FieldByName("MCode")->AsString()] +=
          (R.FieldByName("ItemTotal")->AsFloat() - R.FieldByName("Paid")->AsFloat()) *
          R.FieldByName("Signal")->AsFloat();
    });
    Rows(QStringLiteral("SELECT MCode, MTYPE, CURBAL FROM Client"), [&](TDataSet& R) {
      const QString Code = R.FieldByName("MCode")->AsString();
      // Customers keep the sign of the sum and other parties get it reversed: the 40 still open on
      // VI1 become -40 for V1. A party without bills gets 0 from the map, which is why C2 must
      // lose its seeded 12.
      const double Expected = R.FieldByName("MTYPE")->AsString() == "C" ? Owed[Code] : -Owed[Code];
      EXPECT_NEAR(R.FieldByName("CURBAL")->AsFloat(), Expected, 1e-9) << Code.toStdString();
    });
    // Items are gathered by bill number alone, and the amount paid before the opening is added to
    // them. SI1 gets 0 + 50 = 50, while OB1 has no items and stays at its opening 20.
    Rows(QStringLiteral("SELECT BillNo, Pay FROM InvPaidItem"),
         [&](TDataSet& R) { PaidItems[R.FieldByName("BillNo")->AsString()] += R.FieldByName("Pay")->AsFloat(); });
    Rows(QStringLiteral("SELECT BillNo, OPaid, Paid FROM InvUnpay"), [&](TDataSet& R) {
      const QString Bill = R.FieldByName("BillNo")->AsString();
      EXPECT_NEAR(R.FieldByName("Paid")->AsFloat(), R.FieldByName("OPaid")->AsFloat() + PaidItems[Bill], 1e-9)
          << Bill.toStdString();
    });
    std::map<QString, double> Moved;
    Rows(QStringLiteral("SELECT StockCode, Qty, Signal FROM StockJnl"), [&](TDataSet& R) {
      // The quantities are stored positive and Signal gives the direction. P1 receives 6 and ships
      // 4, so 2 are added to its opening 10.
      Moved[R.FieldByName("StockCode")->AsString()] +=
          R.FieldByName("Qty")->AsFloat() * R.FieldByName("Signal")->AsFloat();
    });
    Rows(QStringLiteral("SELECT StockCode, STOCKTYPE, OPENINGQTY, OnHandQty FROM Stock"), [&](TDataSet& R) {
      const QString Code = R.FieldByName("StockCode")->AsString();
      // Stock of type 'S' must end at 0 whatever its opening quantity and movements say. SV1 would
      // otherwise come to 3 - 1 = 2.
      const double Expected =
          R.FieldByName("STOCKTYPE")->AsString() == "S" ? 0 : R.FieldByName("OPENINGQTY")->AsFloat() + Moved[Code];
      EXPECT_NEAR(R.FieldByName("OnHandQty")->AsFloat(), Expected, 1e-9) << Code.toStdString();
    });
    // One register row per document number of the twelve kinds.
    QStringList Numbers;
    // InvUnpay holds the numbers of several kinds, so eight tables are enough. Both lists are
    // sorted and compared whole, so a number that is missing, left over or registered twice makes
    // the test fail.
    for (const char* Sql :
         {"SELECT BillNo FROM InvUnpay", "SELECT BillNo FROM DN", "SELECT BILLNO FROM SA", "SELECT BillNo FROM CM",
          "SELECT JNLNO FROM TV", "SELECT JnlNo FROM CP", "SELECT JnlNo FROM VP", "SELECT JnlNo FROM CMP"})
      Rows(QString::fromLatin1(Sql), [&](TDataSet& R) { Numbers << R.Fields()[0]->AsString(); });
    QStringList Registered;
    Rows(QStringLiteral("SELECT UNo FROM UNo"), [&](TDataSet& R) { Registered << R.Fields()[0]->AsString(); });
    Numbers.sort();
    Registered.sort();
    EXPECT_EQ(Registered, Numbers);
  }
};

// The whole round: a seeded company is put right; a right company is left
// as it is; each way of breaking it by hand is mended back to the same
// figures.
TEST_F(Auditor, PutsEveryDerivedFigureRightAndLeavesARightCompanyAlone) {
  // The first run works on seeded figures that are wrong on purpose, the second on its own result,
  // and the later ones on one kind of damage each. All share one database, so each case relies on
  // the case before it having been mended.
  Seed();
  Audit();
  ExpectDerivedFiguresHold();
  // The order lines and memos, by the rules of their steps.
  EXPECT_EQ(Value("SELECT ShipedQty FROM SoItem WHERE BillNo = 'SO1' AND ItemNo = 1"), 4);
  // The line has 2 shipped and 1 closed by hand, together the ordered 3, and no stock movement
  // names it. Deriving the shipped quantity from movements alone would set it to 0.
  EXPECT_EQ(Value("SELECT ShipedQty FROM SoItem WHERE BillNo = 'SO1' AND ItemNo = 2"), 2);
  EXPECT_EQ(Value("SELECT CompletedQty FROM SoItem WHERE BillNo = 'SO1' AND ItemNo = 2"), 1);
  EXPECT_EQ(Value("SELECT ShipedQty FROM PoItem WHERE BillNo = 'PO1' AND ItemNo = 1"), 6);
  // The purchase side goes by another rule: with 5 ordered, 0 received and 2 completed, both
  // quantities become 5 and the line is completed. The order itself stays open, because its first
  // line has only 6 of 8.
  EXPECT_EQ(Value("SELECT ShipedQty FROM PoItem WHERE BillNo = 'PO1' AND ItemNo = 2"), 5);
  EXPECT_EQ(Value("SELECT CompletedQty FROM PoItem WHERE BillNo = 'PO1' AND ItemNo = 2"), 5);
  EXPECT_EQ(Text("SELECT Completed FROM PoItem WHERE ItemNo = 2"), "True");
  EXPECT_EQ(Text("SELECT Completed FROM Po"), "False");
  // The open order quantities are what is still to come: 10 ordered less 4 shipped leaves 6, and 8
  // ordered less 6 received leaves 2.
  EXPECT_EQ(Value("SELECT SOQTY FROM Stock WHERE StockCode = 'P1'"), 6);
  EXPECT_EQ(Value("SELECT POQTY FROM Stock WHERE StockCode = 'P1'"), 2);
  EXPECT_EQ(Value("SELECT OnHandQty FROM Stock WHERE StockCode = 'P2'"), 5);
  for (const char* Field : {"OPENINGQTY", "OnHandQty", "SOQTY", "POQTY"})
    EXPECT_EQ(Value(QStringLiteral("SELECT %1 FROM Stock WHERE StockCode = 'SV1'").arg(Field)), 0) << Field;
  // CM1 is paid by its two rows in CMPaid, 30 + 20 = 50. CM2 has no such rows, so only its deposit
  // of 5 counts.
  EXPECT_EQ(Value("SELECT Paid FROM CM WHERE BillNo = 'CM1'"), 50);
  EXPECT_EQ(Value("SELECT Paid FROM CM WHERE BillNo = 'CM2'"), 5);
  // The opening balance comes from the opening bill alone: 100 less the 20 already paid. SI1 and
  // SR1 move the current balance but not this one.
  EXPECT_EQ(Value("SELECT OPENINGBAL FROM Client WHERE MCode = 'C1'"), 80);
  EXPECT_EQ(Value("SELECT CURBAL FROM Client WHERE MCode = 'C2'"), 0);
  EXPECT_EQ(Value("SELECT OPENINGBAL FROM Client WHERE MCode = 'C2'"), 0);
  EXPECT_EQ(Value("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), -40);
  // The year-to-date balance carries the opening amount and the periods before it, so the last
  // period of the year already holds 100 + 70 - 25.5. The account's current balance in the chart
  // must agree with it.
  EXPECT_EQ(Value("SELECT YTDBal FROM AcBal WHERE AcCode = 'Z11' AND Period = '201812'"), 144.5);
  EXPECT_EQ(Value("SELECT CurBal FROM AcChart WHERE AcCode = 'Z11'"), 144.5);

  // Everything after this point is measured against this snapshot. A second audit that changed
  // even one derived row would show that a step builds on its own earlier result instead of on the
  // source rows.
  const TSnapshot Right = Snapshot();
  const QStringList Second = Audit();
  EXPECT_EQ(Differences(Right, Snapshot()), "");
  // The number check of a right register says only what it checks.
  const int Separator = static_cast<int>(Second.indexOf("-------------------"));
  // Twelve lines stand before the first separator, at positions 0 to 11. One number added or
  // deleted would write a further line and move the separator, so this also proves that the
  // register needed no change.
  EXPECT_EQ(Separator, 12) << Second.join('\n').toStdString();

  struct TCase {
    const char* Name;
    std::vector<const char*> Break;
  };
  // Each case spoils stored figures, or adds or removes rows, by SQL alone. Where one figure feeds
  // others, several levels are spoiled together, such as a detail account, its header and single
  // periods, so the repair must reach them all in one run.
  const TCase Cases[] = {
      {"register", {"DELETE FROM UNo WHERE UNo = 'DN1'", "INSERT INTO UNo (UNo, SqNo, Type) VALUES ('ZZ9', 'Q99', 'SI')"}},
      {"party balances", {"UPDATE Client SET CURBAL = 1 WHERE MCode = 'C1'", "UPDATE Client SET CURBAL = 1 WHERE "
                                                                             "MCode = 'V1'"}},
      {"opening balance", {"UPDATE Client SET OPENINGBAL = 0 WHERE MCode = 'C1'"}},
      {"paid amount", {"UPDATE InvUnpay SET Paid = 0, ForPaid = 0, FullPaid = TRUE WHERE BillNo = 'SI1'"}},
      {"shipped quantity", {"UPDATE SoItem SET ShipedQty = 9 WHERE BillNo = 'SO1' AND ItemNo = 1",
                            "UPDATE PoItem SET ShipedQty = 1 WHERE BillNo = 'PO1' AND ItemNo = 1"}},
      {"stock on hand", {"UPDATE Stock SET OnHandQty = 99, SOQTY = 1 WHERE StockCode = 'P1'"}},
      {"account balances",
       {"UPDATE AcBal SET CurBal = 5, YTDBal = 5 WHERE AcCode = 'Z11' AND Period = '201803'",
        "UPDATE AcChart SET CurBal = 1 WHERE AcCode = 'Z1'", "UPDATE AcBal SET YTDBal = 7 WHERE AcCode = 'Z1' AND "
                                                             "Period = '201805'",
        "UPDATE AcChart SET CurBal = 3 WHERE AcCode = 'Z12'", "DELETE FROM AcBal WHERE AcCode = 'Z12' AND Period = "
                                                              "'201802'"}},
      {"orphan journal row",
       {"INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q77', 1, 'TV77', 'Z11', "
        "'201803', 9, 0, 'TV')",
        "UPDATE AcBal SET CurBal = CurBal + 9 WHERE AcCode = 'Z11' AND Period = '201803'"}},
      {"memo paid", {"UPDATE CM SET Paid = 1, ForPaid = 1 WHERE BillNo = 'CM1'", "UPDATE CM SET Paid = 0 WHERE "
                                                                                 "BillNo = 'CM2'"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const char* Sql : C.Break) Exec(QString::fromUtf8(Sql));
    // Proves that the damage shows in the snapshot. Without this a statement that matched no row
    // would let the comparison after the audit pass although nothing had been mended.
    ASSERT_NE(Differences(Right, Snapshot()), "");
    const QStringList Log = Audit();
    // A row that was deleted and derived again must match in every column but the two modification
    // stamps. For DN1 that includes the sequence number and kind in the register.
    EXPECT_EQ(Differences(Right, Snapshot()), "");
    if (std::string(C.Name) == "register") {
      // contains() on a string list matches whole lines, so the blank after the number belongs to
      // the expected text, as do the leading blanks of the journal message further down.
      EXPECT_TRUE(Log.contains("Delete unused bill number: ZZ9 ")) << Log.join('\n').toStdString();
      EXPECT_TRUE(Log.contains("Add missed bill number: DN1"));
    }
    if (std::string(C.Name) == "orphan journal row") {
      EXPECT_TRUE(Log.contains("     Transaction: TV77; Z11 was deleted!")) << Log.join('\n').toStdString();
    }
  }
  ExpectDerivedFiguresHold();
}

// Paid amounts and settled flags, bill by bill: the paid items decide the
// paid amount, half a cent settles it, and the flag is judged as the bill's
// own before-post judges it (its own currency, both bounds included).
TEST_F(Auditor, PaidAmountsAndSettledFlagsOfOpenBills) {
  // One bill with its stored figures, an optional paid item, and what must be stored afterwards.
  // Rewritten says whether the bill's modification stamp may move, which is separate from the
  // flag: B03 and B04 turn to settled while their stamp stays.
  struct TCase {
    const char* Bill;
    double ItemTotal, ForItemTotal, OPaid, ForOPaid, Paid, ForPaid;
    bool FullPaid;
    double Pay, ForPay;  // a paid item when Pay or ForPay is not 0
    double ExpectPaid, ExpectForPaid;
    bool ExpectFullPaid;
    bool Rewritten;
  };
  // In B02 the items leave 100 - 99.996 = 0.004 open, less than half a cent, so the paid amounts
  // become the full 100. In B05 the foreign side leaves 10 - 10 = 0 and settles the bill, yet the
  // local amount stays at 80 and is not raised to 80.02. B08 shows a stored 30 that no item
  // supports falling back to the opening 5.
  const TCase Cases[] = {
      {"B01", 100, 100, 0, 0, 0, 0, false, 40, 40, 40, 40, false, true},
      // Within half a cent: paid in full in both currencies.
      {"B02", 100, 100, 0, 0, 0, 0, false, 99.996, 99.996, 100, 100, true, true},
      // Exactly half a cent either way in its own currency: settled, as the
      // next save of the bill would say.
      {"B03", 0.005, 0.005, 0, 0, 0, 0, false, 0, 0, 0, 0, true, false},
      {"B04", -0.005, -0.005, 0, 0, 0, 0, false, 0, 0, 0, 0, true, false},
      // In a foreign currency the foreign amounts decide, though the local
      // ones are 0.02 apart.
      {"B05", 80.02, 10, 0, 0, 0, 0, false, 80, 10, 80, 10, true, true},
      // No paid items: left while unsettled and right; rewritten when
      // marked settled.
      {"B06", 50, 50, 5, 5, 5, 5, false, 0, 0, 5, 5, false, false},
      {"B07", 50, 50, 5, 5, 5, 5, true, 0, 0, 5, 5, false, true},
      {"B08", 50, 50, 5, 5, 30, 30, false, 0, 0, 5, 5, false, true},
      // The paid items already agree: the bill is not saved.
      {"B09", 50, 50, 5, 5, 25, 25, false, 20, 20, 25, 25, false, false},
  };
  for (const TCase& C : Cases) {
    // Seventeen significant digits identify a double, which matters for the bills that sit exactly
    // on the bound of 0.005. The old fixed time stamp is a marker: a save of the bill replaces it,
    // so the test can tell afterwards whether the bill was written.
    Exec(QStringLiteral("INSERT INTO InvUnpay (BillNo, SqNo, MCode, ItemTotal, ForItemTotal, CurRate, OPaid, "
                        "ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal, ModifiedDate) VALUES ('%1', 'S%1', "
                        "'C1', %2, %3, 1, %4, %5, %6, %7, 'SI', 'SI', %8, 1, TIMESTAMP '2001-01-01 00:00:00')")
             .arg(C.Bill)
             .arg(C.ItemTotal, 0, 'g', 17)
             .arg(C.ForItemTotal, 0, 'g', 17)
             .arg(C.OPaid)
             .arg(C.ForOPaid)
             .arg(C.Paid)
             .arg(C.ForPaid)
             .arg(C.FullPaid ? "TRUE" : "FALSE"));
    // A bill without amounts gets no row at all, since having no paid items is a case of its own
    // and not the same as an item of 0.
    if (C.Pay != 0 || C.ForPay != 0)
      Exec(QStringLiteral("INSERT INTO InvPaidItem (SqNo, ItemNo, BillNo, Pay, ForPay) VALUES ('P%1', 1, '%1', %2, "
                          "%3)")
               .arg(C.Bill)
               .arg(C.Pay, 0, 'g', 17)
               .arg(C.ForPay, 0, 'g', 17));
  }
  Exec("INSERT INTO Client (MCode, MTYPE) VALUES ('C1', 'C')");
  // With the three options off the invoice payment step still runs, as it belongs to the steps
  // that do not depend on an option.
  Audit(false, false, false);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Bill);
    const QString Where = QStringLiteral(" FROM InvUnpay WHERE BillNo = '%1'").arg(C.Bill);
    EXPECT_NEAR(Value("SELECT Paid" + Where), C.ExpectPaid, 1e-9);
    EXPECT_NEAR(Value("SELECT ForPaid" + Where), C.ExpectForPaid, 1e-9);
    EXPECT_EQ(Text("SELECT FullPaid" + Where), C.ExpectFullPaid ? "True" : "False");
    // The count is 1 while the bill still carries the old stamp and 0 once it was saved. This
    // catches a needless save even when the amounts come out the same.
    EXPECT_EQ(Value("SELECT COUNT(*)" + Where + " AND ModifiedDate = TIMESTAMP '2001-01-01 00:00:00'"),
              C.Rewritten ? 0 : 1);
  }
}

// The number check: a number registered in vain goes, one used under
// another source stays, a document missing from the register is added with
// its own sequence number and kind.
TEST_F(Auditor, NumberCheckMendsTheRegister) {
  // Five documents have no register row: N-S2, N-DN, N-CM, N-TV and N-SP. The three rows put into
  // the register cover one number without a document and two whose registered kind differs from
  // the bill's.
  Exec({
      "INSERT INTO InvUnpay (BillNo, SqNo, MCode, VType, Source, Signal) VALUES ('N-SI', 'S1', 'C1', 'OB', 'OB', 1)",
      "INSERT INTO InvUnpay (BillNo, SqNo, MCode, VType, Source, Signal) VALUES ('N-OB', 'S2', 'C1', 'OB', 'OB', 1)",
      "INSERT INTO InvUnpay (BillNo, SqNo, MCode, VType, Source, Signal) VALUES ('N-S2', 'S3', 'C1', 'SI', 'SI', 1)",
      "INSERT INTO DN (SqNo, BillNo) VALUES ('S4', 'N-DN')",
      "INSERT INTO CM (SqNo, BillNo) VALUES ('S5', 'N-CM')",
      "INSERT INTO TV (SQNO, JNLNO) VALUES ('S6', 'N-TV')",
      "INSERT INTO CMP (SqNo, JnlNo) VALUES ('S7', 'N-SP')",
      // Registered for nothing.
      "INSERT INTO UNo (UNo, SqNo, Type) VALUES ('GONE-OB', 'X1', 'OB')",
      // Used by an opening bill though registered as "SI": stays.
      "INSERT INTO UNo (UNo, SqNo, Type) VALUES ('N-SI', 'S1', 'SI')",
      // An opening bill registered under another kind is not added again.
      "INSERT INTO UNo (UNo, SqNo, Type) VALUES ('N-OB', 'S2', 'VI')",
  });
  const QStringList Log = Audit(false, true, false);
  std::map<QString, QString> Register;
  Rows(QStringLiteral("SELECT UNo, SqNo, Type FROM UNo"), [&](TDataSet& R) {
    Register[R.Fields()[0]->AsString()] = R.Fields()[1]->AsString() + "/" + R.Fields()[2]->AsString();
  });
  // The register keeps the kind it had, so N-SI stays "SI" and N-OB stays "VI" although both bills
  // are of kind 'OB'. Added rows take the kind from the document's table or type, for example "SP"
  // for a row of CMP.
  const std::map<QString, QString> Expected{{"N-SI", "S1/SI"}, {"N-OB", "S2/VI"}, {"N-S2", "S3/SI"},
                                            {"N-DN", "S4/DN"}, {"N-CM", "S5/CM"}, {"N-TV", "S6/TV"},
                                            {"N-SP", "S7/SP"}};
  EXPECT_EQ(Register, Expected);
  // The number check is the first group to write here, so the lines before the first separator are
  // its own. They are the twelve fixed texts, one deletion and five additions.
  const QStringList Head = Log.mid(0, Log.indexOf("-------------------"));
  EXPECT_EQ(Head.count("Delete unused bill number: GONE-OB "), 1);
  EXPECT_EQ(Head.size(), 12 + 1 + 5) << Head.join('\n').toStdString();
  EXPECT_EQ(Head.first(), "Checking Customer/Vendor Opening Invoice No...");
}

// Without options only the always-run steps run, each group closed by its
// separator. "Rebuild Transactions" on a company without documents logs
// each kind's start and completion texts only.
TEST_F(Auditor, TheLogOfARun) {
  // The texts are compared letter for letter, so a change of wording or spelling in the window
  // must be made here too. The two separators in a row come from a group that writes no line
  // between them.
  const QStringList Plain = Audit(false, false, false);
  const QStringList Expected{"Checking invoice payment record...",
                             "Invoice payment record checking was completed!",
                             "-------------------",
                             "Checking customer currenct balance...",
                             "Customer currenct balance checking was completed!",
                             "-------------------",
                             "Checking Sales Order shiped quantity..",
                             "Sales Order shiped quantity checking was completed!",
                             "-------------------",
                             "Checking Purchase Order shiped quantity...",
                             "Purchase Order shiped quantity checking was completed!",
                             "-------------------",
                             "-------------------",
                             "Checking Sales Memo payment record...",
                             "Sales memo payment transactions have been rebuilt.",
                             "-------------------",
                             "Checking stock balance...",
                             "Stock balance was checked!",
                             "-------------------",
                             "Checking Chart of Account and Period Balance...",
                             "Chart of Account and Period Balance was checked!",
                             "-------------------",
                             "Transaction audit was completed!"};
  EXPECT_EQ(Plain, Expected);

  // This window is set up by hand because Audit does not touch cbJnl. The number check and the
  // opening balances are switched off so that the rebuild texts come first in the log.
  TfmAuditor W;
  W.cbSystemNo->setChecked(false);
  W.cbClientOpening->setChecked(false);
  W.cbJnl->setChecked(true);
  W.BitBtnOkClick();
  const QStringList Log = W.LogLines();
  // Nine kinds with two lines each fill positions 0 to 17. The pair for Sales Memo shows the same
  // text twice, once where the other kinds announce their start.
  EXPECT_EQ(Log.mid(0, 18), (QStringList{"Rebuilding sales invoice's transaction...",
                                         "Sales Invocie transactions have been rebuilt.",
                                         "Rebuilding sales return invoice's transaction...",
                                         "Sales Return Invocie transactions have been rebuilt.",
                                         "Rebuilding vendor invoice's transaction...",
                                         "Vendor Invocie transactions have been rebuilt.",
                                         "Rebuilding purchase return invoice's transaction...",
                                         "Purchase Return Invocie transactions have been rebuilt.",
                                         "Rebuilding stock adjustment's transaction...",
                                         "Stock Adjustment transactions have been rebuilt.",
                                         "Rebuilding account receivable payment's transaction...",
                                         "Account receivable payment transactions have been rebuilt.",
                                         "Rebuilding account payable payment's transaction...",
                                         "Account payable payment transactions have been rebuilt.",
                                         "Sales Memo transactions have been rebuilt.",
                                         "Sales Memo transactions have been rebuilt.",
                                         "Rebuilding  Sales Memo Payment's transaction...",
                                         "Sales Memo Payment transactions have been rebuilt."}));
  EXPECT_EQ(Log.at(18), "-------------------");
  // From position 19 on, the log must equal that of the plain run: rebuilding puts a group in
  // front and changes nothing in the texts that follow.
  EXPECT_EQ(Log.mid(19), Expected);
  EXPECT_EQ(W.LabelStatus->text(), "Transaction audit was completed!");
  EXPECT_EQ(W.ProgressBar1->value(), W.ProgressBar1->maximum());
}

// The bulk flag through a run: the driver sets it before the first step;
// each rebuild step sets it and clears it at its end, so after a rebuild the
// recalculations run without it, and without one with it still set. The
// run's end clears it.
TEST_F(Auditor, TheBulkFlagThroughARun) {
  for (const bool Rebuild : {false, true}) {
    SCOPED_TRACE(Rebuild);
    TfmAuditor W;
    W.cbJnl->setChecked(Rebuild);
    QStringList Seen;
    // The hook reports the flag as it is when a step is announced, before the step itself can
    // change it. That is why the first rebuild step is still seen with the flag on.
    W.OnStep = [&](const QString& Step) { Seen << Step + (InsertingItemLine ? "=on" : "=off"); };
    W.BitBtnOkClick();
    QStringList Expected;
    bool On = true;
    // The expected order is built from the window's own step table: a step without an Option
    // always runs, and one with an Option runs only if that box is checked. New steps are
    // therefore covered without a change here, as long as rebuild steps keep a name starting with
    // "Rebuild", since that prefix decides when the flag is expected to go off.
    for (const TfmAuditor::TStep& S : TfmAuditor::Steps()) {
      if (S.Option != nullptr && !(W.*S.Option)->isChecked()) continue;
      Expected << QString::fromLatin1(S.Name) + (On ? "=on" : "=off");
      if (QString::fromLatin1(S.Name).startsWith("Rebuild")) On = false;
    }
    EXPECT_EQ(Seen, Expected);
    // Makes sure both halves of the test mean something: a run without rebuild must never show the
    // flag off, and a run with it must show it off at least once.
    EXPECT_EQ(Seen.filter("=off").isEmpty(), !Rebuild);
    EXPECT_FALSE(InsertingItemLine);
  }
}

// A step that fails (here at a write of its commit) takes back all it did;
// the steps before it keep theirs; the run ends idle with its last text.
class AuditorOnFaultSeam : public Auditor {
 protected:
  // Outlives the data module, which the fixture's TearDown releases.
  TVODFaultFileManager Files;
};

TEST_F(AuditorOnFaultSeam, AFailingStepTakesItsWorkBack) {
  // The session gets the fault file manager while the company is being reopened, before the seed,
  // so that the writes made from here on go through it.
  Reopen([&](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Files; });
  Seed();
  Audit();
  const TSnapshot Right = Snapshot();
  struct TCase {
    const char* Step;
    const char* Table;
    const char* Break;
  };
  // Each case names a step, the table it mends and damage that this step must repair. The journal
  // row has 0 on both sides, so only Jnl differs from the right state and the account balances are
  // not involved.
  const TCase Cases[] = {
      {"RecalInvPayment", "InvUnpay", "UPDATE InvUnpay SET Paid = 1, ForPaid = 1"},
      {"RecalClientBal", "Client", "UPDATE Client SET CURBAL = 7"},
      {"CalStockBal", "Stock", "UPDATE Stock SET OnHandQty = 7"},
      {"CheckJnl", "Jnl",
       "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q77', 1, 'TV77', 'Z11', "
       "'201803', 0, 0, 'TV')"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Step);
    Exec(QString::fromUtf8(C.Break));
    // Only the step's own table is kept for comparison. Steps that ran before the failing one have
    // committed their work, so other tables may rightly differ from this state.
    const TSnapshot Broken = Snapshot({C.Table});
    bool Through = false;
    int Failures = 0;
    // N doubles until it lies beyond the last write of the step and the run gets through, so
    // failures are tried at writes 1, 2, 4 and so on without knowing how many there are. The upper
    // limit only keeps the loop from running on for ever; reaching it leaves Through false and
    // fails the test.
    for (int N = 1; !Through && N < 1 << 16; N *= 2) {
      TfmAuditor W;
      W.cbCheckJnl->setChecked(true);
      // The fault is armed for the one step only.
      W.OnStep = [&](const QString& Step) {
        if (Step == C.Step)
          Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
        else
          Files.ClearFaults();
      };
      // The exception must leave the click handler and still find the window ready for another
      // run: the step that failed is named, the button is enabled, the closing text is logged, and
      // neither the bulk flag nor a transaction is left behind.
      try {
        W.BitBtnOkClick();
        Through = true;
      } catch (const Exception&) {
        ++Failures;
        EXPECT_EQ(W.CurrentStep().toStdString(), C.Step);
        EXPECT_TRUE(W.BitBtnOk->isEnabled());
        EXPECT_EQ(W.LogLines().last(), "Transaction audit was completed!");
        EXPECT_FALSE(InsertingItemLine);
        EXPECT_FALSE(Dm->dbKRV.InTransaction());
      }
      // The fault is taken away before the tables are read again, so it cannot strike in the check
      // or in the next round's work before the named step.
      Files.ClearFaults();
      if (!Through) {
        // The failed step's table is as it was.
        const QString Table = QString::fromLatin1(C.Table);
        EXPECT_EQ(Snapshot({C.Table}).at(Table).join('\n').toStdString(), Broken.at(Table).join('\n').toStdString())
            << N;
      }
    }
    EXPECT_TRUE(Through);
    // At least one round must really have failed; otherwise the fault never reached the step and
    // the rollback was not tested. The last round went through, so the company must be right
    // again.
    EXPECT_GE(Failures, 1);
    EXPECT_EQ(Differences(Right, Snapshot()), "");
  }
}

// Account balances: periods without movements hold 0, a journal period the
// periods table lacks adds nothing, and a level-6 header is never summed.
TEST_F(Auditor, AccountBalancesPerPeriodAndTheirRollUp) {
  // Y71 has an opening balance of 3 and one journal row in 201904, a period the company lacks. Y61
  // has 7 and a movement of 4 in a period that exists. Each account hangs under a header, Y7 on
  // level 1 and Y6 on level 6, so the two roll-ups can be compared.
  Exec({
      "INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('Y6', '', '6', FALSE, 0, "
      "42)",
      "INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('Y61', 'Y6', '2', TRUE, 7, "
      "0)",
      "INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('Y7', '', '1', FALSE, 0, "
      "0)",
      "INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('Y71', 'Y7', '2', TRUE, 3, "
      "9)",
      "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('T1', 1, 'T1', 'Y71', "
      "'201904', 50, 0, 'TV')",
      "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('T1', 2, 'T1', 'Y61', "
      "'201802', 4, 0, 'TV')",
  });
  Audit(false, false, false);
  // The account gets thirteen rows although nothing was posted in its valid periods. Period
  // '000000' is exempt from the check for 0, while the year-to-date balance must be 3 in all
  // thirteen, so the stray 50 has not slipped in anywhere.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM AcBal WHERE AcCode = 'Y71'"), 13);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM AcBal WHERE AcCode = 'Y71' AND CurBal <> 0 AND Period <> '000000'"), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM AcBal WHERE AcCode = 'Y71' AND YTDBal <> 3"), 0);
  EXPECT_EQ(Value("SELECT CurBal FROM AcChart WHERE AcCode = 'Y71'"), 3);
  EXPECT_EQ(Value("SELECT CurBal FROM AcChart WHERE AcCode = 'Y7'"), 3);
  // The header was seeded with an opening balance of 0, so the 3 can only come from its detail
  // account Y71.
  EXPECT_EQ(Value("SELECT OpeningBal FROM AcChart WHERE AcCode = 'Y7'"), 3);
  EXPECT_EQ(Value("SELECT YTDBal FROM AcBal WHERE AcCode = 'Y7' AND Period = '201812'"), 3);
  // The detail account below the level-6 header is worked out as usual, 7 + 4 = 11. Only the
  // summing into its header is left out.
  EXPECT_EQ(Value("SELECT CurBal FROM AcChart WHERE AcCode = 'Y61'"), 11);
  // The level-6 header keeps what phase A gave its own rows.
  EXPECT_EQ(Value("SELECT CurBal FROM AcChart WHERE AcCode = 'Y6'"), 42);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM AcBal WHERE AcCode = 'Y6' AND (CurBal <> 0 OR YTDBal <> 0)"), 0);
}

// In the back-office edition the window brings its own till module and
// takes it away; in the point-of-sale edition it uses the application's.
TEST_F(Auditor, EachEditionHasItsTillModule) {
  // The till module is reached through one global pointer, so the test first makes sure that no
  // other module is already in place.
  ASSERT_EQ(dmPOS, nullptr);
  {
    // The edition must be set before the window is built, because the pointer is already expected
    // to be filled right after construction. The closing brace destroys the window, and its module
    // has to go with it.
    ProgramEdition = QStringLiteral("KRV");
    TfmAuditor W;
    EXPECT_NE(dmPOS, nullptr);
    W.BitBtnOkClick();
  }
  EXPECT_EQ(dmPOS, nullptr);
  {
    ProgramEdition = QStringLiteral("QVS");
    // The application's module is built before the window and outlives it. The window must neither
    // replace it nor clear the pointer, whether on closing through done() or on destruction; only
    // the end of the module itself does that.
    TdmPOS Application(*Dm);
    {
      TfmAuditor W;
      EXPECT_EQ(dmPOS, &Application);
      W.BitBtnOkClick();
      W.done(QDialog::Accepted);
      EXPECT_EQ(dmPOS, &Application);
    }
    EXPECT_EQ(dmPOS, &Application);
  }
  EXPECT_EQ(dmPOS, nullptr);
}

// Leaving: an empty log closes at once; otherwise the question, and on Yes
// the log goes line by line into the file the user picks.
TEST_F(Auditor, LeavingOffersToSaveTheLog) {
  // Records the key of each question asked and gives the prepared answers. In the first block no
  // answer is prepared and no key may appear, as an empty log has nothing to save.
  TScriptedResponder Responder;
  {
    TfmAuditor W;
    W.BitBtnCloseClick();
    EXPECT_EQ(W.result(), QDialog::Accepted);
    EXPECT_TRUE(Responder.Keys().isEmpty());
  }
  TfmAuditor W;
  W.BitBtnOkClick();
  const QString Saved = QString::fromStdString((F.Root / "audit.Txt").string());
  // The answer and the dialog script must be in place before the click, because BitBtnCloseClick
  // does not return until both the question and the file dialog are dealt with.
  Responder.Answer(mrYes);
  ModalScript Save;
  Save.When<QFileDialog>([&](QFileDialog* D) {
    EXPECT_EQ(D->objectName(), "SaveDialog1");
    EXPECT_EQ(D->windowTitle(), "Save Audit Result");
    D->selectFile(Saved);
    // The accept is queued so that it runs from the dialog's own event loop after this callback
    // has returned, and not while the dialog is still being handled here.
    QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
  });
  W.BitBtnCloseClick();
  // Stops the test if the file dialog never appeared, since the file read below would then not
  // exist.
  ASSERT_TRUE(Save.Done());
  EXPECT_EQ(Responder.Keys(), QStringList{"SaveResult"});
  QFile File(Saved);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  // The file is opened without text mode, so the bytes are compared as they are: UTF-8, a single
  // line feed after each line and one after the last.
  EXPECT_EQ(QString::fromUtf8(File.readAll()), W.LogLines().join('\n') + '\n');
  EXPECT_EQ(W.result(), QDialog::Accepted);
}

// Pictures of the window in each language, idle and after a run.
TEST_F(Auditor, Screenshots) {
  Seed();
  QDir().mkpath(QVS_SCREENSHOT_DIR);
  TfmAuditor W;
  W.show();
  // The array is indexed by the language constants, so these must lie between 1 and 3; the empty
  // first entry fills place 0.
  const char* Names[] = {"", "english", "traditional", "simplified"};
  for (const char* State : {"idle", "run"}) {
    // The audit runs once, before the first picture of the second state, and the three languages
    // then show that same finished run.
    if (std::string(State) == "run") W.BitBtnOkClick();
    for (int Lang : {langEnglish, langTraditional, langSimplified}) {
      LangDispatcher().SetActiveLanguage(Lang);
      // Lets the window handle the pending layout and paint events after the change of language,
      // so the picture does not show the captions of the one before.
      QApplication::processEvents();
      const QString Path = QStringLiteral(QVS_SCREENSHOT_DIR "/auditor_%1_%2.png").arg(Names[Lang], State);
      EXPECT_TRUE(W.grab().save(Path)) << Path.toStdString();
    }
  }
  // The loop ends with simplified Chinese, so that caption is still showing. English is then set
  // again, which checks the way back and leaves the shared dispatcher in a known language for
  // later tests.
  EXPECT_EQ(W.BitBtnOk->text(), "核算(&A)");
  LangDispatcher().SetActiveLanguage(langEnglish);
  EXPECT_EQ(W.BitBtnOk->text(), "&Audit");
  // The window was shown above, so a box that is not visible here has been hidden on purpose and
  // is not merely waiting for its window to open.
  EXPECT_EQ(W.cbStockJnl->isVisible(), false);
}

}  // namespace
