// The stock reports on the seeded company with stock items, a stock
// journal of every kind over February to April 2018, last prices,
// vendors and two adjustment notes: each report's figures against plain
// SQL over the company, the date and range edges, the rules of the
// calculated fields, the empty selections, and every query text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QCheckBox>
#include <QFile>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "printing/report_registry.h"
#include "reports/flow_test_support.h"
#include "reports/report_test_support.h"
#include "reports/stock_reports.h"
#include "trade/trade_data_module.h"

namespace {

using namespace report_test;

// ------------------------------------------------------------ pure rules

TEST(StockReportRules, ReasonsCostMethodsAndTheZeroFilter) {
  struct Reason {
    const char* Code;
    const char* Key;
  };
  for (const Reason& R : {Reason{"SI", "Invoice"}, {"SA", "Adjustment"}, {"VI", "Purchase"}, {"SR", "SR"}, {"VR", "VR"},
                          {"CM", "CM"}, {"PDO", "PDO"}, {"SMV", "SMV"}, {"DN", ""}, {"vi", ""}, {"", ""}})
    EXPECT_EQ(StockReasonKey(R.Code), QString::fromLatin1(R.Key)) << R.Code;
  EXPECT_EQ(CostMethodOf(""), "AVG");
  EXPECT_EQ(CostMethodOf("LPPX"), "LPP");
  EXPECT_EQ(UnitCostFieldOf("STD"), "StandardCost");
  EXPECT_EQ(UnitCostFieldOf("LPP"), "SPURPRICE");
  EXPECT_EQ(UnitCostFieldOf("AVG"), "AvagePurPrice");
  EXPECT_EQ(UnitCostFieldOf("FIF"), "");
  for (double Q : {0.04, -0.04, 0.0, 0.0499}) EXPECT_FALSE(PrintsAsNonZero(Q)) << Q;
  for (double Q : {0.05, -0.05, 1.0, -3.0}) EXPECT_TRUE(PrintsAsNonZero(Q)) << Q;
}

// ------------------------------------------------------ seeded company

struct StockRow {
  const char* Code;
  const char* Name;
  const char* Type;
  bool Close;
  const char* Class;
  double Opening, Safety;
  double Std, Lpp, Avg;  // costs
};

// A001 and B002 are the till's items; C003 a service, D004 closed, E005
// without movements, F006 moved only before March, G007 in a class that
// sorts before the first class code, Z1 to Z4 the zero filter's edges.
const StockRow kStock[] = {
    {"A001", "Apple Juice", "P", false, "DRINK", 10, 5, 3, 5, 4.5},
    {"B002", "Brown Bread", "P", false, "BREAD", 0, 2, 2, 2.5, 2.25},
    {"C003", "Cleaning", "S", false, "SVC", 0, 0, 1, 1, 1},
    {"D004", "Discontinued", "P", true, "", 1, 3, 7, 8, 9},
    {"E005", "Egg Tart", "P", false, "BREAD", 7, 7, 1.5, 1.5, 1.5},
    {"F006", "Fish Ball", "P", false, "DRINK", 2, 0, 4, 4, 4},
    {"G007", "Green Tea", "P", false, "AAA", 0, 0, 1, 1, 1},
    {"Z1", "Zero plus", "P", false, "BREAD", 0.04, 0, 1, 1, 1},
    {"Z2", "Zero minus", "P", false, "BREAD", -0.04, 0, 1, 1, 1},
    {"Z3", "Small plus", "P", false, "BREAD", 0.05, 0, 1, 1, 1},
    {"Z4", "Small minus", "P", false, "BREAD", -0.05, 0, 1, 1, 1},
};

struct JnlRow {
  const char* SqNo;
  const char* Code;
  const char* Date;
  const char* Reason;
  const char* MCode;
  int Signal;
  double Qty, UnitPrice, CostPrice, NetAmt;
};

const JnlRow kJnl[] = {
    {"J01", "A001", "2018-02-10", "VI", "V01", 1, 20, 5, 0, 100},
    {"J02", "A001", "2018-03-01", "VI", "V01", 1, 10, 5, 0, 48},
    {"J03", "A001", "2018-03-05", "CM", "C01", -1, 3, 30, 4, 90},
    {"J04", "A001", "2018-03-05", "SA", "", 1, 2, 0, 4, 0},
    {"J05", "A001", "2018-03-31", "VR", "V01", -1, 1, 5, 4.5, 5},
    {"J06", "A001", "2018-04-01", "SI", "C01", -1, 5, 30, 4.5, 150},
    {"J07", "B002", "2018-03-10", "SI", "C01", -1, 4, 10, 0, 40},
    {"J08", "B002", "2018-03-11", "DN", "C01", -1, 1, 10, 2, 10},
    {"J09", "B002", "2018-03-12", "SR", "C01", 1, 2, 10, 2, 20},
    {"J10", "B002", "2018-03-14", "SMV", "", 0, 3, 0, 0, 0},
    {"J11", "B002", "2018-03-20", "VI", "V02", 1, 12, 2.5, 0, 27},
    {"J12", "F006", "2018-02-01", "VI", "V02", 1, 6, 4, 0, 24},
    {"J13", "D004", "2018-03-02", "VI", "V02", 1, 1, 8, 0, 8},
    {"J14", "C003", "2018-03-03", "SI", "C01", -1, 1, 50, 0, 50},
};

class StockReports : public SeededCompany {
 protected:
  TScriptedResponder Responder;

  void SetUp() override {
    SeededCompany::SetUp();
    if (HasFatalFailure()) return;
    SeedStock();
  }

  void SeedStock() {
    Exec("DELETE FROM Stock");
    for (const StockRow& S : kStock) {
      double OnHand = S.Opening;
      for (const JnlRow& J : kJnl)
        if (QLatin1String(J.Code) == QLatin1String(S.Code)) OnHand += J.Signal * J.Qty;
      Exec(QStringLiteral("INSERT INTO Stock (StockCode, EName, STOCKTYPE, Close, CLASS, OPENINGQTY, OnHandQty, "
                          "SAFETYQTY, StandardCost, SPURPRICE, AVAGEPURPRICE, SUNITPRICE, DUNITPRICE, RUNITPRICE, "
                          "PUNITPRICE, ESMALLUNIT) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, 12.34567, "
                          "11.5, 10.25, 9.125, 'PCS')")
               .arg(Str(S.Code), Str(S.Name), Str(S.Type), QLatin1String(S.Close ? "TRUE" : "FALSE"), Str(S.Class),
                    Sql(S.Opening), Sql(OnHand), Sql(S.Safety), Sql(S.Std))
               .arg(Sql(S.Lpp), Sql(S.Avg)));
    }
    int Item = 1;
    for (const JnlRow& J : kJnl)
      Exec(QStringLiteral("INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, MCode, Reason, StockCode, JnlDate, "
                          "UnitPrice, CostPrice, Qty, NetAmt, Signal, ItemDiscRate, TotalDiscRate1, TotalDiscRate2, "
                          "Unit) VALUES (%1, %2, 0, %3, %4, %5, %6, DATE '%7', %8, %9, %10, %11, %12, 5, 2.5, 0, "
                          "'PCS')")
               .arg(Str(J.SqNo))
               .arg(Item++)
               .arg(Str(J.SqNo), Str(J.MCode), Str(J.Reason), Str(J.Code), QLatin1String(J.Date), Sql(J.UnitPrice),
                    Sql(J.CostPrice), Sql(J.Qty), Sql(J.NetAmt))
               .arg(J.Signal));
    for (const auto& [Code, Name, Type] : {std::tuple{"V01", "Vendor One", "V"}, {"V02", "Vendor Two", "V"},
                                           {"C01", "Customer One", "C"}})
      Exec(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, Close) VALUES (%1, %2, %3, FALSE)")
               .arg(Str(Code), Str(Name), Str(Type)));
    for (const char* Class : {"BREAD", "DRINK", "SVC"})
      Exec(QStringLiteral("INSERT INTO Class (MCODE, CTYPE) VALUES (%1, 'C')").arg(Str(Class)));
    // Last prices: vendors in and out of March, and a customer's.
    for (const auto& [MCode, Code, Date, BillNo, Price] :
         {std::tuple{"V01", "A001", "2018-03-01", "VI0002", 5.0}, {"V01", "B002", "2018-02-15", "PO0001", 2.4},
          {"V02", "A001", "2018-03-02", "PO0003", 4.8}, {"V02", "B002", "2018-03-20", "VI0011", 2.5},
          {"C01", "A001", "2018-03-05", "SI0001", 30.0}})
      Exec(QStringLiteral("INSERT INTO LastPrice (MCODE, STOCKCODE, UNITPRICE, FORUNITPRICE, BILLDATE, BILLNO, "
                          "CURCODE, QTY, DISCRATE) VALUES (%1, %2, %3, %4, DATE '%5', %6, 'HKD', 1, 0)")
               .arg(Str(MCode), Str(Code), Sql(Price * 1), Sql(Price), QLatin1String(Date), Str(BillNo)));
    // Two adjustment notes.
    for (const auto& [SqNo, BillNo, Date] : {std::tuple{"SA1", "SA0001", "2018-03-05"}, {"SA2", "SA0002", "2018-03-20"}})
      Exec(QStringLiteral("INSERT INTO Sa (SqNo, BillNo, BillDate, RefNo, Staff, JobCode, CurCode, CurRate, "
                          "ForItemTotal, ItemTotal, TotalQty, JnlTxt1, Remark) VALUES (%1, %2, DATE '%3', 'R1', "
                          "'S01', '', 'HKD', 1, 0, 0, 0, 'Count', 'Shelf count')")
               .arg(Str(SqNo), Str(BillNo), QLatin1String(Date)));
    for (const auto& [SqNo, BillNo, Item, Code, Price, Qty] :
         {std::tuple{"SA1", "SA0001", 1, "A001", 4.0, 2.0}, {"SA2", "SA0002", 1, "B002", 2.0, -1.0},
          {"SA2", "SA0002", 2, "E005", 1.5, 3.0}})
      Exec(QStringLiteral("INSERT INTO SaItem (SqNo, ITEMNO, BillNo, MARKS, STOCKCODE, FORUNITPRICE, UNITPRICE, QTY, "
                          "Unit) VALUES (%1, %2, %3, '', %4, %5, %5, %6, 'PCS')")
               .arg(Str(SqNo))
               .arg(Item)
               .arg(Str(BillNo), Str(Code), Sql(Price), Sql(Qty)));
  }

  // A picture in an item's PHOTO, as the stock file keeps it.
  void SetPhoto(const char* Code) {
    QImage Picture(120, 90, QImage::Format_RGB32);
    Picture.fill(Qt::darkCyan);
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    Picture.save(&Buffer, "PNG");
    TVODTable Stock;
    Stock.SetSessionName(Dm->dbKRV.SessionName());
    Stock.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Stock.SetTableName("Stock");
    Stock.SetIndexFieldNames("StockCode");
    Stock.Open();
    ASSERT_TRUE(Stock.FindKey({Variant(QString::fromLatin1(Code).toStdU16String())}));
    Stock.Edit();
    Stock.FieldByName("PHOTO")->SetAsVariant(Variant(Variant::Bytes(Png.begin(), Png.end())));
    Stock.Post();
    Stock.Close();
  }

  static TDateTime March1() { return EncodeDate(2018, 3, 1); }
  static TDateTime March31() { return EncodeDate(2018, 3, 31); }

  // Shows a dialog with its dates on March 2018 where it has dates.
  template <class D>
  std::unique_ptr<D> Show() {
    auto Dialog = std::make_unique<D>();
    Dialog->show();
    if (Dialog->wwDBDTFromDate != nullptr) {
      Dialog->wwDBDTFromDate->SetDate(March1());
      Dialog->wwDBDTToDate->SetDate(March31());
    }
    return Dialog;
  }

  static std::vector<double> Numbers(const TPageModel& M, const char* Component) {
    std::vector<double> Out;
    for (const Variant& V : ValuesOf(M, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
    return Out;
  }

  // An item's quantity: opening plus its rows dated before Before (or up
  // to and including UpTo).
  double QtyBefore(const QString& Code, const char* Compare, const char* Date) {
    return Figure(QStringLiteral("SELECT OPENINGQTY FROM Stock WHERE StockCode = '%1'").arg(Code)) +
           Figure(QStringLiteral("SELECT Sum(Qty*Signal) FROM StockJnl WHERE StockCode = '%1' AND JnlDate %2 DATE "
                                 "'%3'")
                      .arg(Code, QLatin1String(Compare), QLatin1String(Date)));
  }
};

// ----------------------------------------------------------- journal

TEST_F(StockReports, JournalRunningBalancePerItemInThePeriod) {
  auto D = Show<TDlgStockJnl>();
  EXPECT_EQ(D->wwDBLCFrom->Value(), "A001");
  EXPECT_EQ(D->wwDBLCTo->Value(), "Z4");
  std::unique_ptr<TPageModel> M = Run(*D);
  // Only the items that moved in March; E005 (no rows) and F006 (rows
  // before March only) are missing.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), (QStringList{"A001", "B002", "C003", "D004"}));
  // Every row's balance: the opening before March plus the movements so
  // far, so the first row is the opening plus its own movement.
  std::vector<double> Expected;
  QString Current;
  double Balance = 0;
  ledger_check::ReadRows(*Dm,
                         "SELECT StockCode, Qty*Signal FROM StockJnl WHERE JnlDate BETWEEN DATE '2018-03-01' AND DATE "
                         "'2018-03-31' ORDER BY StockCode, JnlDate, SqNo, ItemNo",
                         [&](TDataSet& Q) {
                           const QString Code = Q.Fields()[0]->AsString();
                           if (Code != Current) Balance = QtyBefore(Current = Code, "<", "2018-03-01");
                           Balance += Q.Fields()[1]->AsFloat();
                           Expected.push_back(Balance);
                         });
  EXPECT_EQ(Numbers(*M, "ppBalance"), Expected);
  // A001: 10 + 20 before March; then +10, -3, +2, -1 to the 31st (the
  // last day counts, April's sale does not).
  EXPECT_EQ(Numbers(*M, "ppDBTextNetOpening"), (std::vector<double>{30, 0, 0, 1}));
  ASSERT_GE(Expected.size(), 4u);
  EXPECT_DOUBLE_EQ(Expected[3], 38);
  EXPECT_DOUBLE_EQ(Expected[3], QtyBefore("A001", "<=", "2018-03-31"));
  // Sources in the interface language; "DN" has none. In and out in
  // their columns, a row with Signal 0 counted as out.
  const QStringList Sources = TextsOf(*M, "ppDBTextCReason");
  EXPECT_EQ(Sources.mid(0, 4), (QStringList{"Vendor Invoice", "Cash Memo", "Stock Adjustment", "Purchase Return"}));
  EXPECT_EQ(Sources.mid(4, 5), (QStringList{"Sales Invoice", "", "Sales Return", "Stock Transfer Note", "Vendor Invoice"}));
  EXPECT_EQ(TextsOf(*M, "ppDBCalcStockIn").value(1), "14");  // B002: 2 + 12
  EXPECT_EQ(TextsOf(*M, "ppDBCalcStockOut").value(1), "8");  // 4 + 1 + 3
  EXPECT_EQ(TextsOf(*M, "ppDBTextENAME").value(0), "Vendor One");
  EXPECT_EQ(D->RangeTextOfRun(), "2018-03-01 - 2018-03-31");

  // In Simplified Chinese the sales return reads as that table has it.
  LangDispatcher().SetActiveLanguage(langSimplified);
  M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextCReason").value(6), QString::fromUtf8("退货发票"));
  LangDispatcher().SetActiveLanguage(langEnglish);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// The stock-code and date ranges of the journal and the in / out detail:
// an empty selection stops with "NoData", reversed pairs are swapped.
TEST_F(StockReports, MovementRangesAndEmptySelections) {
  struct Case {
    const char* From;
    const char* To;
    TDateTime FromDate, ToDate;
    int Items;  // -1: "NoData"
  };
  const Case Cases[] = {
      {"B002", "A001", EncodeDate(2018, 3, 31), EncodeDate(2018, 3, 1), 2},
      {"F006", "F006", EncodeDate(2018, 3, 1), EncodeDate(2018, 3, 31), -1},
      {"", "", EncodeDate(2017, 1, 1), EncodeDate(2017, 12, 31), -1},
      {"", "", EncodeDate(2018, 4, 1), EncodeDate(2018, 4, 1), 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.From << " " << C.To);
    auto J = Show<TDlgStockJnl>();
    auto I = Show<TDlgStockInOutDetail>();
    for (TReportDialog* D : std::initializer_list<TReportDialog*>{J.get(), I.get()}) {
      Responder.Clear();
      D->wwDBLCFrom->SetValue(C.From);
      D->wwDBLCTo->SetValue(C.To);
      D->wwDBDTFromDate->SetDate(C.FromDate);
      D->wwDBDTToDate->SetDate(C.ToDate);
      std::unique_ptr<TPageModel> M = Run(*D);
      if (C.Items < 0) {
        EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
        continue;
      }
      EXPECT_TRUE(Responder.Keys().isEmpty());
      EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode").size(), C.Items);
      EXPECT_LE(D->PrintFrom.toStdU16String(), D->PrintTo.toStdU16String());
      EXPECT_LE(D->FromDate, D->ToDate);
    }
  }
}

// ----------------------------------------------------- in / out balance

TEST_F(StockReports, InOutBalanceAgreesWithTheJournalAndTheBalanceAtItsToDate) {
  auto D = Show<TDlgStockInOut>();
  std::unique_ptr<TPageModel> M = Run(*D);
  QStringList Codes;
  for (const StockRow& S : kStock) Codes << S.Code;
  // Every item of the range, services and closed items included.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Codes);
  const std::vector<double> Opening = Numbers(*M, "ppDBTextNetOpening"), In = Numbers(*M, "ppDBTextStockIn"),
                            Out = Numbers(*M, "ppDBTextStockOut"), Closing = Numbers(*M, "ppDBTextBalance");
  ASSERT_EQ(Closing.size(), size_t(Codes.size()));
  double SumIn = 0, SumOut = 0, SumClosing = 0;
  for (int I = 0; I < Codes.size(); ++I) {
    SCOPED_TRACE(Codes[I].toStdString());
    const QString Period = QStringLiteral(
        "FROM StockJnl WHERE StockCode = '%1' AND JnlDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'")
                               .arg(Codes[I]);
    EXPECT_NEAR(Opening[I], QtyBefore(Codes[I], "<", "2018-03-01"), 1e-9);
    EXPECT_NEAR(In[I], Figure("SELECT Sum(Qty) " + Period + " AND Signal > 0"), 1e-9);
    EXPECT_NEAR(Out[I], Figure("SELECT Sum(Qty) " + Period + " AND Signal < 0"), 1e-9);
    EXPECT_NEAR(Closing[I], Opening[I] + In[I] - Out[I], 1e-9);
    SumIn += In[I];
    SumOut += Out[I];
    SumClosing += Closing[I];
  }
  // E005 has no rows, F006 only February's: in and out blank, the opening
  // is the balance.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockIn").value(4), "");
  EXPECT_EQ(Closing[5], 8);
  EXPECT_NEAR(Numbers(*M, "ppDBCalcStockIn")[0], SumIn, 1e-9);
  EXPECT_NEAR(Numbers(*M, "ppDBCalcStockOut")[0], SumOut, 1e-9);
  EXPECT_NEAR(Numbers(*M, "ppDBCalcBalance")[0], SumClosing, 1e-9);
  EXPECT_EQ(TextsOf(*M, "ppLabelAsat"), QStringList{"2018-03-31"});
  EXPECT_EQ(D->RangeTextOfRun(), "2018-03-01 - 2018-03-31; A001 - Z4");

  // The stock balance at the to-date holds the same closing for every
  // non-service item.
  auto B = Show<TDlgStockBalance>();
  B->wwDBDTAsDate->SetDate(March31());
  std::unique_ptr<TPageModel> BM = Run(*B);
  const QStringList BCodes = TextsOf(*BM, "ppDBTextStockCode");
  const std::vector<double> BQty = Numbers(*BM, "ppDBTextTotalQty");
  for (int I = 0; I < BCodes.size(); ++I) EXPECT_NEAR(BQty[I], Closing[Codes.indexOf(BCodes[I])], 1e-9) << I;

  // Nothing in the range: a blank page, no message.
  D->wwDBLCFrom->SetValue("X");
  D->wwDBLCTo->SetValue("Y");
  M = Run(*D);
  EXPECT_EQ(M->PageCount(), 1);
  EXPECT_TRUE(TextsOf(*M, "ppDBTextStockCode").isEmpty());
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// ------------------------------------------------------- stock balance

TEST_F(StockReports, BalanceByCostMethodWithTheZeroFilter) {
  struct Case {
    const char* Preference;
    const char* Field;  // the unit-cost text's field; null: the layout's
    int Cost;           // 0 std, 1 lpp, 2 avg, -1 none
  };
  for (const Case& C : {Case{"STD", "StandardCost", 0}, {"LPPX", "SPURPRICE", 1}, {"", "AvagePurPrice", 2},
                        {"AVG", "AvagePurPrice", 2}, {"FIF", nullptr, -1}}) {
    SCOPED_TRACE(C.Preference);
    Exec(QStringLiteral("UPDATE Default SET StockCost = '%1'").arg(QLatin1String(C.Preference)));
    auto D = Show<TDlgStockBalance>();
    D->wwDBDTAsDate->SetDate(March31());
    std::unique_ptr<TPageModel> M = Run(*D);
    auto* UnitCost = D->ppReport1.Find<TReportDBText>("ppDBTextUnitCost");
    EXPECT_EQ(UnitCost->DataField, C.Field != nullptr ? QString::fromLatin1(C.Field) : QString("AVAGEPURPRICE"));
    // Services never; everything else printed with the box ticked.
    QStringList Codes;
    double Value = 0, Qty = 0;
    for (const StockRow& S : kStock) {
      if (QLatin1String(S.Type) == "S") continue;
      Codes << S.Code;
      const double Q = QtyBefore(S.Code, "<=", "2018-03-31");
      Qty += Q;
      Value += Q * (C.Cost == 0 ? S.Std : C.Cost == 1 ? S.Lpp : S.Avg);
    }
    EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Codes);
    EXPECT_NEAR(Numbers(*M, "ppDBCalcTotalQty")[0], Qty, 1e-9);
    if (C.Cost >= 0) {
      EXPECT_NEAR(Numbers(*M, "ppDBCalcTotalValue")[0], Value, 1e-9);
    } else {
      EXPECT_EQ(TextsOf(*M, "ppDBTextTotalValue"), QStringList(Codes.size(), QString()));
    }
    D->close();
  }
  // Clear the box: 0.04 and -0.04 go, 0.05 and -0.05 stay; the totals
  // still hold what the hidden rows hold.
  Exec("UPDATE Default SET StockCost = 'STD'");
  auto D = Show<TDlgStockBalance>();
  D->wwDBDTAsDate->SetDate(March31());
  const double AllQty = Numbers(*Run(*D), "ppDBCalcTotalQty")[0];
  D->cbZero->setChecked(false);
  std::unique_ptr<TPageModel> M = Run(*D);
  const QStringList Codes = TextsOf(*M, "ppDBTextStockCode");
  for (const char* Hidden : {"Z1", "Z2"}) EXPECT_FALSE(Codes.contains(Hidden));
  for (const char* Shown : {"Z3", "Z4", "A001", "D004"}) EXPECT_TRUE(Codes.contains(Shown));
  // G007 holds nothing at all.
  EXPECT_FALSE(Codes.contains("G007"));
  EXPECT_DOUBLE_EQ(Numbers(*M, "ppDBCalcTotalQty")[0], AllQty);
  EXPECT_EQ(D->StockCost, "STD");

  // The as-at day counts: A001's sale of 1 April is in from that day on.
  D->cbZero->setChecked(true);
  D->wwDBLCFrom->SetValue("A001");
  D->wwDBLCTo->SetValue("A001");
  for (const auto& [Day, Qty] : {std::pair{EncodeDate(2018, 3, 31), 38.0}, {EncodeDate(2018, 4, 1), 33.0},
                                 {EncodeDate(2018, 2, 10), 30.0}, {EncodeDate(2018, 2, 9), 10.0}}) {
    D->wwDBDTAsDate->SetDate(Day);
    EXPECT_EQ(Numbers(*Run(*D), "ppDBTextTotalQty"), std::vector<double>{Qty});
  }
  // As at today the books agree with the posted quantity on hand.
  D->wwDBLCFrom->SetValue("");
  D->wwDBLCTo->SetValue("");
  D->wwDBDTAsDate->SetDate(std::nullopt);
  M = Run(*D);
  const QStringList All = TextsOf(*M, "ppDBTextStockCode");
  const std::vector<double> Today = Numbers(*M, "ppDBTextTotalQty");
  for (int I = 0; I < All.size(); ++I)
    EXPECT_NEAR(Today[I], Figure(QStringLiteral("SELECT OnHandQty FROM Stock WHERE StockCode = '%1'").arg(All[I])),
                1e-9)
        << All[I].toStdString();
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// ------------------------------------------------------ in / out detail

TEST_F(StockReports, InOutDetailAmountsCostsAndProfit) {
  auto D = Show<TDlgStockInOutDetail>();
  std::unique_ptr<TPageModel> M = Run(*D);
  const std::vector<double> In = Numbers(*M, "ppDBTextInAmt"), Out = Numbers(*M, "ppDBTextOutAmt"),
                            Cost = Numbers(*M, "ppDBTextCostAmt"), Profit = Numbers(*M, "ppDBTextProfit");
  // Rows as the query orders them: by code, date and bill number.
  std::vector<double> WantIn, WantOut, WantCost, WantProfit;
  ledger_check::ReadRows(*Dm,
                         "SELECT Signal, NetAmt, Qty*CostPrice FROM StockJnl WHERE JnlDate BETWEEN DATE "
                         "'2018-03-01' AND DATE '2018-03-31' ORDER BY StockCode, JnlDate, BillNo",
                         [&](TDataSet& Q) {
                           const bool Incoming = Q.Fields()[0]->AsFloat() > 0;
                           const double Net = Q.Fields()[1]->AsFloat(), C = Q.Fields()[2]->AsFloat();
                           WantIn.push_back(Incoming ? Net : 0);
                           WantOut.push_back(Incoming ? 0 : Net);
                           WantCost.push_back(Incoming ? 0 : C);
                           WantProfit.push_back(Incoming ? 0 : Net - C);
                         });
  EXPECT_EQ(In, WantIn);
  EXPECT_EQ(Out, WantOut);
  EXPECT_EQ(Cost, WantCost);
  EXPECT_EQ(Profit, WantProfit);
  // B002's sale at cost 0: the whole 40 is profit.
  ASSERT_GT(Profit.size(), 4u);
  EXPECT_EQ(Profit[4], 40);
  const auto Total = [](const std::vector<double>& V) {
    double S = 0;
    for (double X : V) S += X;
    return S;
  };
  EXPECT_NEAR(Numbers(*M, "varInAmt")[0], Total(WantIn), 1e-4);
  EXPECT_NEAR(Numbers(*M, "varOutAmt")[0], Total(WantOut), 1e-4);
  EXPECT_NEAR(Numbers(*M, "varCostAmt")[0], Total(WantCost), 1e-4);
  EXPECT_NEAR(Numbers(*M, "varProfit")[0], Total(WantProfit), 1e-4);
  // The running quantity ends each item where the in / out balance does.
  const std::vector<double> Bal = Numbers(*M, "ppBalance");
  EXPECT_EQ(Bal[3], QtyBefore("A001", "<=", "2018-03-31"));
  EXPECT_EQ(D->RangeTextOfRun(), "A001 - Z4; 2018-03-01 - 2018-03-31");
  EXPECT_EQ(D->ppReport1.Page().Orientation, TOrientation::Landscape);
}

// ------------------------------------------------------ stock out list

TEST_F(StockReports, OutListIsTheOpenStockItemsAtOrBelowTheirSafetyQuantity) {
  auto D = Show<TDlgStockOutList>();
  std::unique_ptr<TPageModel> M = Run(*D);
  QStringList Expected;
  ledger_check::ReadRows(*Dm,
                         "SELECT StockCode FROM Stock WHERE OnHandQty <= SAFETYQTY AND Close = FALSE AND STOCKTYPE "
                         "<> 'S' ORDER BY StockCode",
                         [&](TDataSet& Q) { Expected << Q.Fields()[0]->AsString(); });
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Expected);
  // E005 holds exactly its safety quantity: listed, short by 0. The
  // closed D004 and the service C003 never.
  const int E = Expected.indexOf("E005");
  ASSERT_GE(E, 0);
  EXPECT_EQ(Numbers(*M, "ppDBTextLackQty")[E], 0);
  EXPECT_FALSE(Expected.contains("D004"));
  EXPECT_FALSE(Expected.contains("C003"));
  // B002: 2 safe, 9 on hand: not listed.
  EXPECT_FALSE(Expected.contains("B002"));
  D->wwDBLCFrom->SetValue("B002");
  D->wwDBLCTo->SetValue("B002");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

// -------------------------------------------------- adjustment notes

TEST_F(StockReports, AdjustmentNotesByNumberRange) {
  auto D = Show<TDlgStockAdjustmentJnl>();
  // Both boxes on the last note.
  EXPECT_EQ(D->wwDBLCFrom->Value(), "SA0002");
  EXPECT_EQ(D->wwDBLCTo->Value(), "SA0002");
  const QStringList Shown = {"ppDBTextBILLNO", "ppDBTextSTOCKCODE", "ppDBTextStockName", "ppDBTextQTY"};
  std::map<QString, QStringList> M = Previewed(*D, Shown);
  EXPECT_EQ(M["ppDBTextBILLNO"], QStringList{"SA0002"});
  EXPECT_EQ(M["ppDBTextSTOCKCODE"], (QStringList{"B002", "E005"}));
  EXPECT_EQ(M["ppDBTextStockName"], (QStringList{"Brown Bread", "Egg Tart"}));
  // The range is gone after the run.
  EXPECT_FALSE(D->Vnt().taSa.Ranged());
  // Reversed numbers are swapped.
  D->wwDBLCFrom->SetValue("SA0002");
  D->wwDBLCTo->SetValue("SA0001");
  M = Previewed(*D, Shown);
  EXPECT_EQ(M["ppDBTextBILLNO"], (QStringList{"SA0001", "SA0002"}));
  EXPECT_EQ(D->RangeTextOfRun(), "SA0001 - SA0002");
  EXPECT_EQ(M["ppDBTextQTY"], (QStringList{"2", "-1", "3"}));
  // No note in the range: "NoData", and the range is cancelled.
  D->wwDBLCFrom->SetValue("X");
  D->wwDBLCTo->SetValue("Y");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_FALSE(D->Vnt().taSa.Ranged());
  EXPECT_EQ(D->Vnt().taSa.RecordCount(), 2);
}

// ------------------------------------------------------- stock lists

TEST_F(StockReports, PriceListsTakeTheUnitPriceMaskOnEveryPrice) {
  struct Case {
    const char* Mask;
    const char* Price;  // SUNITPRICE 12.34567 as printed
  };
  for (const Case& C : {Case{"", "12.35"}, {"#,0.0000", "12.3457"}}) {
    SCOPED_TRACE(C.Mask);
    Exec(QStringLiteral("UPDATE Default SET UnitPriceMask = '%1'").arg(QLatin1String(C.Mask)));
    auto P = Show<TDlgStockPrice>();
    std::unique_ptr<TPageModel> M = Run(*P);
    QStringList Codes;
    for (const StockRow& S : kStock) Codes << S.Code;
    // Services and closed items too.
    EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Codes);
    EXPECT_EQ(TextsOf(*M, "ppDBTextSUnitPrice").value(0), C.Price);
    const bool Four = QLatin1String(C.Mask).size() > 0;
    EXPECT_EQ(TextsOf(*M, "ppDBTextDUnitPrice").value(0), Four ? "11.5000" : "11.50");
    EXPECT_EQ(TextsOf(*M, "ppDBTextRUnitPrice").value(0), Four ? "10.2500" : "10.25");
    EXPECT_EQ(TextsOf(*M, "ppDBTextPUnitPrice").value(0), Four ? "9.1250" : "9.13");
    auto U = Show<TDlgStockPurchasePrice>();
    M = Run(*U);
    EXPECT_EQ(TextsOf(*M, "ppDBTextLastPrice").value(0), Four ? "5.0000" : "5.00");
    EXPECT_EQ(TextsOf(*M, "ppDBTextAvgeCost").value(0), Four ? "4.5000" : "4.50");
    EXPECT_EQ(TextsOf(*M, "ppDBTextStdCost").value(0), Four ? "3.0000" : "3.00");
    // The preferences are read afresh at the next showing.
    P->close();
    U->close();
  }
  SetPhoto("A001");
  auto I = Show<TDlgStockInformation>();
  std::unique_ptr<TPageModel> M = Run(*I);
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode").size(), std::size(kStock));
  // The photo prints on the item's sheet.
  EXPECT_FALSE(M->ItemsOf(0, "ppDBImagePhoto").empty());
  I->wwDBLCFrom->SetValue("X");
  I->wwDBLCTo->SetValue("Y");
  I->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

TEST_F(StockReports, ClassListLeavesOutItemsOutsideTheClassCodes) {
  auto D = Show<TDlgStockClassList>();
  EXPECT_EQ(D->wwDBLCFromClass->Value(), "BREAD");
  EXPECT_EQ(D->wwDBLCToClass->Value(), "SVC");
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextCLASS"), (QStringList{"BREAD", "DRINK", "SVC"}));
  const QStringList Codes = TextsOf(*M, "ppDBTextStockCode");
  // D004 has no class, G007's sorts before "BREAD".
  EXPECT_FALSE(Codes.contains("D004"));
  EXPECT_FALSE(Codes.contains("G007"));
  EXPECT_EQ(Codes.mid(0, 6), (QStringList{"B002", "E005", "Z1", "Z2", "Z3", "Z4"}));
  // A reversed class pair is swapped on its own.
  D->wwDBLCFromClass->SetValue("DRINK");
  D->wwDBLCToClass->SetValue("BREAD");
  M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextCLASS"), (QStringList{"BREAD", "DRINK"}));
  EXPECT_EQ(D->RangeTextOfRun(), "A001 - Z4");
}

// --------------------------------------------------- last prices

TEST_F(StockReports, LastPricesOfVendorsInTheRangesBothWaysRound) {
  auto V = Show<TDlgVendorStockPurchaseLastPrice>();
  auto S = Show<TDlgStockVerdorPurchaseLastPrice>();
  // The vendor boxes hold vendors only.
  EXPECT_EQ(V->wwDBLCFrom->Value(), "V01");
  EXPECT_EQ(V->wwDBLCTo->Value(), "V02");
  std::unique_ptr<TPageModel> M = Run(*V);
  // V01's price of B002 dates from February, C01 is a customer.
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), (QStringList{"V01", "V02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextRowCode"), (QStringList{"A001", "A001", "B002"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupName"), (QStringList{"Vendor One", "Vendor Two"}));
  EXPECT_EQ(Numbers(*M, "ppDBTextUnitPrice"), (std::vector<double>{5, 4.8, 2.5}));
  M = Run(*S);
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupCode"), (QStringList{"A001", "B002"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextRowCode"), (QStringList{"V01", "V02", "V02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextRowName").value(0), "Vendor One");
  EXPECT_EQ(S->RangeTextOfRun(), "A001 - Z4; V01 - V02; 2018-03-01 - 2018-03-31");
  EXPECT_EQ(V->RangeTextOfRun(), "V01 - V02; A001 - Z4; 2018-03-01 - 2018-03-31");

  // Each reversed pair is swapped by itself.
  for (TVendorStockDialog* D : std::initializer_list<TVendorStockDialog*>{V.get(), S.get()}) {
    D->wwDBLCFrom->SetValue("V02");
    D->wwDBLCTo->SetValue("V01");
    D->wwDBLCSFrom->SetValue("A001");
    D->wwDBLCSTo->SetValue("A001");
    D->wwDBDTFromDate->SetDate(March31());
    D->wwDBDTToDate->SetDate(March1());
    M = Run(*D);
    EXPECT_EQ(D->PrintFrom, "V01");
    EXPECT_EQ(D->PrintTo, "V02");
    EXPECT_EQ(D->StockFrom, "A001");
    EXPECT_EQ(Numbers(*M, "ppDBTextUnitPrice"), (std::vector<double>{5, 4.8}));
  }
  // Nothing in the ranges: the stock / vendor report stops, the vendor /
  // stock report prints a blank page.
  for (TVendorStockDialog* D : std::initializer_list<TVendorStockDialog*>{V.get(), S.get()}) {
    D->wwDBDTFromDate->SetDate(EncodeDate(2017, 1, 1));
    D->wwDBDTToDate->SetDate(EncodeDate(2017, 1, 1));
  }
  M = Run(*V);
  EXPECT_TRUE(Responder.Keys().isEmpty());
  EXPECT_EQ(M->PageCount(), 1);
  S->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  // The e-mail is not offered by the stock / vendor dialog.
  EXPECT_FALSE(S->SendReportbyEMail1->isVisible());
  // Closing leaves the parties unfiltered.
  V->close();
  S->close();
  EXPECT_FALSE(Dm->taClient.Filtered());
  EXPECT_TRUE(Dm->taClient.Filter().isEmpty());
}

TEST_F(StockReports, PurchasePriceHistoryListsVendorInvoiceRowsOnly) {
  auto D = Show<TDlgStockPurPrice>();
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), (QStringList{"A001", "B002", "D004"}));
  std::vector<double> Amounts, Disc;
  QStringList Bills;
  ledger_check::ReadRows(*Dm,
                         "SELECT BillNo, Signal*NetAmt, (UnitPrice*Qty-NetAmt)*Signal FROM StockJnl WHERE Reason = "
                         "'VI' AND JnlDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31' ORDER BY StockCode, MCode, "
                         "JnlDate",
                         [&](TDataSet& Q) {
                           Bills << Q.Fields()[0]->AsString();
                           Amounts.push_back(Q.Fields()[1]->AsFloat());
                           Disc.push_back(Q.Fields()[2]->AsFloat());
                         });
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo"), Bills);
  EXPECT_EQ(Numbers(*M, "ppDBTextCalNetAmt"), Amounts);
  EXPECT_EQ(Numbers(*M, "ppDBTextTotalDiscAmt"), Disc);
  EXPECT_EQ(TextsOf(*M, "ppDBTextVendorName"), (QStringList{"Vendor One", "Vendor Two", "Vendor Two"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextTotalDiscAmt").value(0), "2.00");  // 5 x 10 less 48
  // The vendor table was the report's for the run only.
  EXPECT_FALSE(D->taVendor.Active());
  D->wwDBLCFrom->SetValue("C01");
  D->wwDBLCTo->SetValue("C01");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

// Every SQL text as it stands, prepared and run by the engine with the
// dialogs' parameters.
TEST_F(StockReports, EveryQueryTextRunsOnTheCompanyDatabase) {
  auto J = Show<TDlgStockJnl>();
  auto B = Show<TDlgStockBalance>();
  auto O = Show<TDlgStockOutList>();
  auto I = Show<TDlgStockInOut>();
  auto X = Show<TDlgStockInOutDetail>();
  auto P = Show<TDlgStockPrice>();
  auto C = Show<TDlgStockClassList>();
  auto V = Show<TDlgVendorStockPurchaseLastPrice>();
  auto S = Show<TDlgStockVerdorPurchaseLastPrice>();
  auto H = Show<TDlgStockPurPrice>();
  const std::pair<TReportDialog*, std::vector<TVODQuery*>> Runs[] = {
      {J.get(), {&J->quOpening, &J->quMaster, &J->quDetail}},
      {B.get(), {&B->quStockJnl, &B->quStock}},
      {O.get(), {&O->quStock}},
      {I.get(), {&I->quOpening, &I->quStockIn, &I->quStockOut, &I->quMaster}},
      {X.get(), {&X->quOpening, &X->quMaster, &X->quDetail}},
      {P.get(), {&P->quStock}},
      {C.get(), {&C->quStock}},
      {V.get(), {&V->quVLastpric}},
      {S.get(), {&S->quVLastpric}},
      {H.get(), {&H->quStock, &H->quDetail}},
  };
  for (const auto& [Dialog, Queries] : Runs) {
    Dialog->PrintReport(TReportSender::None);
    for (TVODQuery* Q : Queries) {
      SCOPED_TRACE(Dialog->objectName().toStdString() + " " + Q->Name.toStdString());
      Q->Close();
      ASSERT_NO_THROW(Q->Open());
      EXPECT_FALSE(Q->IsEmpty());
      Q->Close();
    }
  }
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(StockReports, MainWindowCommandsOpenTheThirteenDialogs) {
  RegisterReportCommands();
  for (const char* Command :
       {"StockJournalReport1", "StockAdjustmentReport1", "StockBalanceReport1", "StockInOutBalanceReport1",
        "StockInOutDetailReport1", "StockOutList1", "StockPriceList1", "StockPurchasePriceReport1",
        "StockInformationSummaryList1", "StockListbyClassReport1", "VendorStockLastPurchasePriceReport1",
        "StockVendorLastPurchasePriceReport1", "StockVendorPurchasePriceHistoryReport1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
  // The dialogs that opened the stock table close it again; one the
  // program had open stays open.
  Dm->taStock.Close();
  {
    auto D = Show<TDlgStockPrice>();
    EXPECT_TRUE(Dm->taStock.Active());
    D->close();
  }
  EXPECT_FALSE(Dm->taStock.Active());
  Dm->taStock.Open();
  {
    auto D = Show<TDlgStockBalance>();
    D->close();
  }
  EXPECT_TRUE(Dm->taStock.Active());
}

// Pictures of the thirteen dialogs in the three languages and page 1 of
// each report, for a person to look at.
TEST_F(StockReports, Pictures) {
  SetPhoto("A001");
  const QString Dir = company_test::ScreenshotDir();
  const char* Codes[] = {"English", "BIG5", "GB"};
  const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
  for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
    LangDispatcher().SetActiveLanguage(Lang);
    LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
    std::vector<std::unique_ptr<TReportDialog>> Dialogs;
    Dialogs.push_back(Show<TDlgStockJnl>());
    Dialogs.push_back(Show<TDlgStockAdjustmentJnl>());
    Dialogs.push_back(Show<TDlgStockBalance>());
    Dialogs.push_back(Show<TDlgStockOutList>());
    Dialogs.push_back(Show<TDlgStockInOut>());
    Dialogs.push_back(Show<TDlgStockInOutDetail>());
    Dialogs.push_back(Show<TDlgStockPrice>());
    Dialogs.push_back(Show<TDlgStockPurchasePrice>());
    Dialogs.push_back(Show<TDlgStockInformation>());
    Dialogs.push_back(Show<TDlgStockClassList>());
    Dialogs.push_back(Show<TDlgVendorStockPurchaseLastPrice>());
    Dialogs.push_back(Show<TDlgStockVerdorPurchaseLastPrice>());
    Dialogs.push_back(Show<TDlgStockPurPrice>());
    for (auto& D : Dialogs) {
      const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix[Lang - 1];
      company_test::SaveWindowPicture(D.get(), Stem + ".png");
      // The notes' range ends with the run; the file is written after it.
      if (D->objectName() == "DlgStockAdjustmentJnl") D->wwDBLCFrom->SetValue("SA0001");
      D->PrintReport(TReportSender::None);
      const QString Pdf = Stem + ".pdf";
      D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
      RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Pdf, Stem + "_page1"});
      EXPECT_TRUE(QFile::exists(Stem + "_page1.png")) << Stem.toStdString();
      QFile::remove(Pdf);
    }
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
  LanguageCode = "English";
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

}  // namespace
