/*
 * Builds a database of purchases for report tests and drives report dialogs over it. SetUp opens
 * the seeded company, writes the purchase rows by SQL, then makes the vendor data module and
 * publishes it through a global pointer; TearDown undoes this in reverse. A test gets a dialog
 * from Show, already set to March 2018, generates its report and reads the printed figures back
 * with Numbers or Only. The invoice, line, journal, open bill and order rows are separate tables
 * of literals, so a change in one has to be carried to the others by hand.
 */
#pragma once

// The purchase company of the purchase-report and order-list tests: the
// seeded company with vendors, a third stock item bought in two units,
// vendor invoices in two currencies with their lines, charges, discounts
// and deposits, a purchase return, their "VI" and "VR" stock-journal rows,
// open bills and journal rows, and purchase orders whose lines stand in
// every state of ShipedQty and Completed; all over March 2018 with one
// invoice and one order in April.

#include <QFile>
#include <QRegularExpression>
#include <memory>

#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/scripted_responder.h"
#include "reports/purchase_reports.h"
#include "reports/report_test_support.h"
#include "trade/trade_data_module.h"

namespace report_test {

// One StockJnl row, filled by position, so the order of the fields matters. Qty stays positive for
// a return as well; Signal carries the direction, 1 for "VI" and -1 for "VR". The three discounts
// are rates in per cent.
struct JournalRow {
  const char* SqNo;
  int ItemNo;
  const char* BillNo;
  const char* MCode;
  const char* Reason;
  const char* StockCode;
  const char* Date;
  double UnitPrice, Qty;
  const char* Unit;
  double ItemDisc, Disc1, Disc2;
  int Signal;
};

// The list is built on the first call and shared from then on, so a test can work out its expected
// figures from the same rows that SeedPurchases writes. Prices are in the company's currency: PI2
// was bought at USD 10.01, which at 7.8 gives 78.078.
inline const std::vector<JournalRow>& JournalRows() {
  static const std::vector<JournalRow> All = {
      {"PI1", 1, "VI0001", "V01", "VI", "A001", "2018-03-05", 100, 1, "PCS", 10, 5, 0, 1},
      {"PI1", 2, "VI0001", "V01", "VI", "C003", "2018-03-05", 2, 5, "PCS", 0, 5, 0, 1},
      {"PI1", 3, "VI0001", "V01", "VI", "C003", "2018-03-05", 20, 1, "BOX", 0, 5, 0, 1},
      {"PI2", 1, "VI0002", "V02", "VI", "A001", "2018-03-10", 78.078, 3, "PCS", 12.5, 0, 0, 1},
      {"PI3", 1, "VI0003", "V04", "VI", "A001", "2018-03-12", 10, 4, "PCS", 0, 0, 0, 1},
      {"PR1", 1, "VR0001", "V01", "VR", "B002", "2018-03-15", 10, 2, "PCS", 0, 0, 0, -1},
      {"PI4", 1, "VI0004", "V01", "VI", "A001", "2018-04-02", 10, 1, "PCS", 0, 0, 0, 1},
  };
  return All;
}

class PurchaseCompany : public SeededCompany {
 protected:
  TScriptedResponder Responder;
  // Owns the vendor data module; the global dmVNT only points at it.
  std::unique_ptr<TdmVNT> Vnt;

  void SetUp() override {
    SeededCompany::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the seeding would go on with a company that may not be open.
    if (HasFatalFailure()) return;
    SeedPurchases();
    Vnt = std::make_unique<TdmVNT>(*Dm);
    dmVNT = Vnt.get();
  }
  // The global is cleared before its object goes, so it never points at a destroyed module. The
  // module was made from *Dm, so it is released before the base class takes the company down.
  // Reset does nothing when SetUp stopped early and Vnt is still null.
  void TearDown() override {
    dmVNT = nullptr;
    Vnt.reset();
    SeededCompany::TearDown();
  }

  // Values are pasted into the SQL text without escaping, so the literals below must not contain a
  // single quote.
  void SeedPurchases() {
    // A001 and B002 are already there from the seeded day; only C003 is new.
    Exec("INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE) VALUES ('C003', 'Cola', FALSE, 'P')");
    // V03 gets no invoice, order or open bill, just a Jnl row. V04 has an invoice but neither an
    // open bill nor a Jnl row. C01 is there for the sales bill.
    const char* Parties[][3] = {{"V01", "Vendor One", "V"},    {"V02", "Vendor Two", "V"},
                                {"V03", "Journal Only", "V"},  {"V04", "Vendor Four", "V"},
                                {"C01", "Customer One", "C"}};
    for (const auto& P : Parties)
      Exec(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, Close, CurCode) VALUES ('%1', '%2', '%3', FALSE, "
                          "'HKD')")
               .arg(P[0], P[1], P[2]));
    // SqNo, BillNo, date, vendor, currency, rate, staff, items, tax 1,
    // tax 2, delivery, other charges, discount 1, discount 2, deposit (in
    // the document's currency).
    struct Doc {
      const char *Table, *SqNo, *BillNo, *Date, *MCode, *Cur;
      double Rate;
      const char* Staff;
      double Items, Tax1, Tax2, Delivery, Sub, Disc1, Disc2, Deposit;
    };
    // Amounts are in the document's own currency. PI2's 26.28 is its one line, 3 x 10.01 = 30.03
    // less 12.5 per cent, rounded to cents.
    const Doc Docs[] = {
        {"Vi", "PI1", "VI0001", "2018-03-05", "V01", "HKD", 1, "S01", 100, 5, 2, 10, 3, 4, 1, 20},
        {"Vi", "PI2", "VI0002", "2018-03-10", "V02", "USD", 7.8, "S02", 26.28, 0, 0, 0, 0, 0, 0, 5},
        {"Vi", "PI3", "VI0003", "2018-03-12", "V04", "HKD", 1, "S01", 40, 0, 0, 0, 0, 0, 0, 0},
        {"Vi", "PI4", "VI0004", "2018-04-02", "V01", "HKD", 1, "S01", 10, 0, 0, 0, 0, 0, 0, 0},
        {"Vr", "PR1", "VR0001", "2018-03-15", "V01", "HKD", 1, "S02", 20, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Doc& D : Docs) {
      const double R = D.Rate;
      // The statement is joined from two halves, and arg binds tighter than +, so each half
      // numbers its places from %1. In the second half the first arg call fills %1 to %9 and the
      // next one %10 to %16. Each amount is written twice, times the rate and as it stands: PI2's
      // deposit of 5 becomes 39 and 5.
      Exec(QStringLiteral("INSERT INTO %1 (SqNo, BillNo, BILLDATE, MCODE, CURCODE, CURRATE, Staff, TERMS, METHODS, "
                          "SHIPVIA, ITEMTOTAL, FORITEMTOTAL, TAXAMT1, FORTAXAMT1, TAXAMT2, FORTAXAMT2, DELIVERYCOST, "
                          "FORDELIVERYCOST, SUBCHARGE, FORSUBCHARGE, DISCAMT1, FORDISCAMT1, DISCAMT2, FORDISCAMT2, "
                          "DEPOSIT, FORDEPOSIT, LABOURCOST, FORLABOURCOST) VALUES ('%2', '%3', DATE '%4', '%5', '%6', "
                          "%7, '%8', 30, 'CHEQUE', 'Truck', ")
               .arg(D.Table, D.SqNo, D.BillNo, D.Date, D.MCode, D.Cur, Sql(R), D.Staff) +
           QStringLiteral("%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, %15, %16, 99, 99)")
               .arg(Sql(D.Items * R), Sql(D.Items), Sql(D.Tax1 * R), Sql(D.Tax1), Sql(D.Tax2 * R), Sql(D.Tax2),
                    Sql(D.Delivery * R), Sql(D.Delivery), Sql(D.Sub * R))
               .arg(Sql(D.Sub), Sql(D.Disc1 * R), Sql(D.Disc1), Sql(D.Disc2 * R), Sql(D.Disc2), Sql(D.Deposit * R),
                    Sql(D.Deposit)));
    }
    struct Line {
      const char *SqNo, *BillNo;
      int ItemNo;
      const char* Stock;
      double Qty, Price, Disc;
    };
    // Prices here are in the invoice's currency, unlike those of JournalRows. The return PR1 has
    // no line here; its goods appear only in the stock journal.
    const Line Lines[] = {
        {"PI1", "VI0001", 1, "A001", 1, 100, 10}, {"PI1", "VI0001", 2, "C003", 5, 2, 0},
        {"PI1", "VI0001", 3, "C003", 1, 20, 0},   {"PI2", "VI0002", 1, "A001", 3, 10.01, 12.5},
        {"PI3", "VI0003", 1, "A001", 4, 10, 0},   {"PI4", "VI0004", 1, "A001", 1, 10, 0},
    };
    for (const Line& L : Lines)
      Exec(QStringLiteral("INSERT INTO ViItem (SqNo, ITEMNO, BillNo, STOCKCODE, ENAME, QTY, Unit, UNITPRICE, "
                          "FORUNITPRICE, ITEMDISC) VALUES ('%1', %2, '%3', '%4', 'Line', %5, 'PCS', %6, %6, %7)")
               .arg(L.SqNo)
               .arg(L.ItemNo)
               .arg(L.BillNo, L.Stock, Sql(L.Qty), Sql(L.Price), Sql(L.Disc)));
    for (const JournalRow& J : JournalRows()) {
      // Disc is an amount of money, worked out from the three rates, and NetAmt is UnitPrice x Qty
      // less that amount. NetAmt is not multiplied by Signal, so a reader of the journal has to
      // apply the sign itself.
      const double Disc = CompoundedDiscount(J.UnitPrice, J.Qty, J.ItemDisc, J.Disc1, J.Disc2);
      Exec(QStringLiteral("INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, MCode, Reason, StockCode, JnlDate, "
                          "UnitPrice, Qty, Unit, ItemDiscRate, TotalDiscRate1, TotalDiscRate2, NetAmt, Signal) VALUES "
                          "('%1', %2, 0, '%3', '%4', '%5', '%6', DATE '%7', %8, %9, '%10', %11, %12, %13, %14, %15)")
               .arg(J.SqNo)
               .arg(J.ItemNo)
               .arg(J.BillNo, J.MCode, J.Reason, J.StockCode, J.Date, Sql(J.UnitPrice), Sql(J.Qty), J.Unit,
                    Sql(J.ItemDisc))
               .arg(Sql(J.Disc1), Sql(J.Disc2), Sql(J.UnitPrice * J.Qty - Disc))
               .arg(J.Signal));
    }
    // Open bills of the March documents but VI0003's; a sales bill.
    const char* Bills[][5] = {{"VI0001", "V01", "VI", "S01", "2018-03-05"},
                              {"VI0002", "V02", "VI", "S02", "2018-03-10"},
                              {"VR0001", "V01", "VR", "S02", "2018-03-15"},
                              {"SI0009", "C01", "SI", "S01", "2018-03-15"}};
    // Each bill is a flat 10 HKD with nothing paid, whatever its document comes to; even VI0002, a
    // USD invoice, is written so. The places are not in column order: %5 is the date and %4 the
    // salesman.
    for (const auto& B : Bills)
      Exec(QStringLiteral("INSERT INTO InvUnpay (BillNo, BillDate, MCode, Salesman, ItemTotal, ForItemTotal, "
                          "CurCode, CurRate, OPaid, ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES "
                          "('%1', DATE '%5', '%2', '%4', 10, 10, 'HKD', 1, 0, 0, 0, 0, '%3', '%3', FALSE, 1)")
               .arg(B[0], B[1], B[2], B[3], B[4]));
    const char* Jnl[][4] = {{"VI0001", "V01", "2018-03-05", "VI"},
                            {"VI0002", "V02", "2018-03-10", "VI"},
                            {"VP0001", "V03", "2018-03-20", "VP"}};
    // ItemNo runs on over the rows, 1 to 3, although each row has its own SqNo.
    int Item = 1;
    for (const auto& J : Jnl)
      Exec(QStringLiteral("INSERT INTO Jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, ACPeriod, BillNo, MCode, Dr, Cr, "
                          "VType, Source) VALUES ('%1', %5, '%1', DATE '%3', '2000', '201803', '%1', '%2', 0, 1, "
                          "'%4', '%4')")
               .arg(J[0], J[1], J[2], J[3])
               .arg(Item++));
    SeedOrders();
  }

  void SeedOrders() {
    struct Order {
      const char *SqNo, *BillNo, *Date, *MCode, *Cur;
      double Rate, Items, Tax1, Delivery, Disc1, Deposit;
    };
    // Header amounts are typed in and not summed from the order lines, so changing a line does not
    // move them. Every header is written with Completed FALSE; the completed state is set on the
    // lines.
    const Order Orders[] = {
        {"PO1", "PO0001", "2018-03-02", "V01", "HKD", 1, 50, 3, 0, 0, 0},
        {"PO2", "PO0002", "2018-03-03", "V01", "HKD", 1, 100, 7, 5, 2, 10},
        {"PO3", "PO0003", "2018-03-04", "V02", "USD", 7.8, 30, 0, 0, 0, 0},
        {"PO4", "PO0004", "2018-04-01", "V01", "HKD", 1, 10, 0, 0, 0, 0},
    };
    for (const Order& O : Orders) {
      const double R = O.Rate;
      Exec(QStringLiteral("INSERT INTO Po (SqNo, BillNo, BillDate, MCode, CurCode, CurRate, Staff, ShipDate, ShipVia, "
                          "Terms, Methods, Completed, ItemTotal, ForItemTotal, TaxAmt1, ForTaxAmt1, TaxAmt2, "
                          "ForTaxAmt2, DeliveryCost, ForDeliveryCost, SubCharge, ForSubCharge, DiscAmt1, ForDiscAmt1, "
                          "DiscAmt2, ForDiscAmt2, Deposit, ForDeposit) VALUES ('%1', '%2', DATE '%3', '%4', '%5', %6, "
                          "'S01', DATE '2018-03-20', 'Truck', 30, 'CHEQUE', FALSE, ")
               .arg(O.SqNo, O.BillNo, O.Date, O.MCode, O.Cur, Sql(R)) +
           QStringLiteral("%1, %2, %3, %4, 0, 0, %5, %6, 0, 0, %7, %8, 0, 0, %9, %10)")
               .arg(Sql(O.Items * R), Sql(O.Items), Sql(O.Tax1 * R), Sql(O.Tax1), Sql(O.Delivery * R),
                    Sql(O.Delivery), Sql(O.Disc1 * R), Sql(O.Disc1), Sql(O.Deposit * R))
               .arg(Sql(O.Deposit)));
    }
    struct PoLine {
      const char *SqNo, *BillNo;
      int ItemNo;
      const char* Stock;
      double Qty, Price, Disc, Shiped;
      bool Completed;
    };
    // Qty less ShipedQty covers the cases a list of open orders must tell apart: PO1 has 0 left
    // and is completed, PO2's first line is open with 4 - 1 = 3 left, PO3's first line has had
    // nothing of its 3, and its second gives 5 - 7 = -2.
    const PoLine Lines[] = {
        {"PO1", "PO0001", 1, "A001", 5, 10, 0, 5, true},
        {"PO2", "PO0002", 1, "A001", 4, 10, 0, 1, false},
        {"PO2", "PO0002", 2, "B002", 2, 20, 0, 2, true},
        {"PO2", "PO0002", 3, "C003", 3, 20, 0, 3, true},
        {"PO3", "PO0003", 1, "A001", 3, 10.01, 12.5, 0, false},
        // Over-received while still open.
        {"PO3", "PO0003", 2, "B002", 5, 1, 0, 7, false},
        {"PO4", "PO0004", 1, "A001", 1, 10, 0, 0, false},
    };
    for (const PoLine& L : Lines)
      Exec(QStringLiteral("INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Ename, Qty, Unit, UnitPrice, "
                          "ForUnitPrice, ItemDisc, ForItemDiscAmt, ShipedQty, Completed) VALUES ('%1', %2, '%3', "
                          "'%4', 'Line', %5, 'PCS', %6, %6, %7, %8, %9, %10)")
               .arg(L.SqNo)
               .arg(L.ItemNo)
               .arg(L.BillNo, L.Stock, Sql(L.Qty), Sql(L.Price), Sql(L.Disc),
                    Sql(LineDiscount(L.Qty, L.Price, L.Disc)), Sql(L.Shiped),
                    QLatin1String(L.Completed ? "TRUE" : "FALSE")));
  }

  // The dates are set after show, so they replace whatever showing the dialog left in the two
  // fields. The range ends on 31 March and so leaves out VI0004 and PO0004. The caller owns the
  // dialog.
  template <class D>
  std::unique_ptr<D> Show() {
    auto Dialog = std::make_unique<D>();
    Dialog->show();
    Dialog->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 1));
    Dialog->wwDBDTToDate->SetDate(EncodeDate(2018, 3, 31));
    return Dialog;
  }

  // An empty value counts as 0 instead of being skipped, so the size of the result is the number
  // of items printed, in page order.
  static std::vector<double> Numbers(const TPageModel& M, const char* Component) {
    std::vector<double> Out;
    for (const Variant& V : ValuesOf(M, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
    return Out;
  }
  // Uses EXPECT because the ASSERT macros need a function returning void. A wrong count therefore
  // fails the test but still returns the first number, or 0 when there is none.
  static double Only(const TPageModel& M, const char* Component) {
    const std::vector<double> All = Numbers(M, Component);
    EXPECT_EQ(All.size(), 1u) << Component;
    return All.empty() ? 0 : All[0];
  }

  // Pictures of the dialogs in the three languages and page 1 of each
  // report, for a person to look at; every caption of the built-in layouts
  // has its text.
  template <class... Dialogs>
  void TakePictures() {
    const QString Dir = company_test::ScreenshotDir();
    const char* Codes[] = {"English", "BIG5", "GB"};
    const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
    // Codes and Suffix are indexed by Lang - 1, so the language constants must run from 1 to 3 in
    // the arrays' order. The language is set before Show makes the dialogs, which are then
    // pictured one after another in the order of the template arguments.
    for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
      LangDispatcher().SetActiveLanguage(Lang);
      LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
      (Picture(Show<Dialogs>().get(), Dir, Suffix[Lang - 1]), ...);
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
    LanguageCode = "English";
  }

  // Expects a dialog that is already shown with its dates set. Files are named after objectName,
  // so two dialogs sharing one would overwrite each other's pictures.
  void Picture(TReportDialog* D, const QString& Dir, const char* Suffix) {
    const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix;
    company_test::SaveWindowPicture(D, Stem + ".png");
    D->PrintReport(TReportSender::None);
    // AllLines returns its own list, so the loop stays valid although the generated page model is
    // gone before the first pass. A word such as "rlTotal" in the output means a caption key was
    // printed instead of its text.
    for (const QString& Line : AllLines(*D->ppReport1.Generate()))
      EXPECT_FALSE(Line.contains(QRegularExpression("\\brl[A-Z]"))) << Line.toStdString();
    const QString Pdf = Stem + ".pdf";
    D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
    // With -singlefile the tool adds no page number, which is why the picture is looked for as
    // "_page1.png". The PDF is just a step on the way and is removed afterwards.
    RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Pdf, Stem + "_page1"});
    EXPECT_TRUE(QFile::exists(Stem + "_page1.png")) << Stem.toStdString();
    QFile::remove(Pdf);
    D->close();
  }
};

}  // namespace report_test
