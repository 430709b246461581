// The member reports and the label dialogs on the seeded company with
// members (one whose only memo is void, one with memos in two currencies
// and a memo discount, one without memos), their memos and the stock
// journal rows the memos posted, stock items with and without bar codes in
// and out of the class range, and vendors: each report's totals against
// plain SQL, the calculation rules, the ranges and the empty selections,
// the name order of each language, and where every label lands.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/layout_file.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/ui_test_support.h"
#include "reports/member_labels.h"
#include "reports/member_reports.h"
#include "printing/report_registry.h"
#include "reports/report_test_support.h"

namespace {

using namespace report_test;

// ------------------------------------------------------------ pure rules

TEST(MemberReportRules, MemoFiguresByTaxType) {
  struct Case {
    bool TaxIncluded, Foreign;
    TMemberMemoAmounts In;
    double Before, Net, Balance, Disc;
  };
  const Case Cases[] = {
      // Prices hold the tax: 100.00, 10.20 and 89.80 print.
      {true, false, {100, 10, 0, 0, 0, 0.2, 0}, 90, 89.8, 89.8, 10.2},
      // The tax added on top changes only the amount before rounding and
      // the balance; the printed three stay.
      {false, false, {100, 10, 0, 5, 0, 0.2, 0}, 95, 89.8, 94.8, 10.2},
      // The foreign net amount keeps the added taxes.
      {false, true, {100, 10, 0, 5, 0, 0.2, 0}, 95, 94.8, 94.8, 10.2},
      {true, true, {100, 10, 0, 5, 0, 0.2, 0}, 90, 89.8, 89.8, 10.2},
      // Both discounts, a deposit and a negative rounding.
      {true, false, {250, 20, 5, 0, 0, -0.3, 100}, 225, 225.3, 125.3, 24.7},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.TaxIncluded << C.Foreign << " " << C.In.ItemTotal);
    const TMemberMemoFigures F = MemberMemoFigures(C.In, C.TaxIncluded, C.Foreign);
    EXPECT_NEAR(F.AmtBeforeRoundup, C.Before, 1e-9);
    EXPECT_NEAR(F.NetAmt, C.Net, 1e-9);
    EXPECT_NEAR(F.Balance, C.Balance, 1e-9);
    EXPECT_NEAR(F.TotalDiscAmt, C.Disc, 1e-9);
    EXPECT_NEAR(F.TotalTaxAmount, C.In.TaxAmt1 + C.In.TaxAmt2, 1e-9);
    // On every printed line Total Amount less Discount Amount is Net Amount.
    if (!C.Foreign) {
      EXPECT_NEAR(C.In.ItemTotal - F.TotalDiscAmt, F.NetAmt, 1e-9);
    }
  }
}

TEST(MemberReportRules, JournalLineFigures) {
  struct Case {
    TMemberLineAmounts In;
    double ItemAmt, Disc1, Disc2, AllDisc;
  };
  const Case Cases[] = {
      // The second rate on what the first leaves: 10 % of 200, 5 % of 180.
      {{25, 8, 200, 10, 5, 0, 171}, 200, 20, 9, 29},
      // All discounts come from the stored amounts whatever the rates give.
      {{12.5, 3, 33.33, 10, 0, 4.17, 30}, 37.5, 3.33, 0, 7.5},
      {{10, -1, -10, 0, 0, 0, -10}, -10, 0, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.In.NetItemAmt);
    const TMemberLineFigures F = MemberLineFigures(C.In);
    EXPECT_NEAR(F.ItemAmt, C.ItemAmt, 1e-9);
    EXPECT_NEAR(F.TotalDiscAmt1, C.Disc1, 1e-9);
    EXPECT_NEAR(F.TotalDiscAmt2, C.Disc2, 1e-9);
    EXPECT_NEAR(F.AllDiscAmt, C.AllDisc, 1e-9);
    EXPECT_NEAR(F.Balance, C.In.NetAmt, 1e-9);
  }
}

// ------------------------------------------------------ seeded company

struct MemberRow {
  const char* Code;
  const char* EName;
  const char* CName;
};

const MemberRow kMembers[] = {
    {"M001", "Amy Lee", "李美儀"},
    {"M002", "Ben Ho", "何斌"},    // only a void memo
    {"M003", "Cat Wu", "吳嘉琪"},  // two currencies and a memo discount
    {"M004", "Dan Ma", "馬丹"},    // no memo
};

struct MemberMemo {
  const char* Member;
  Memo M;
};

const std::vector<MemberMemo>& MemberMemos() {
  static const std::vector<MemberMemo> All = {
      {"M001",
       {"CM1001", "MM01", "2018-03-10", "10:00:00", "3", 1, "HKD", 1, 0, 0.2, 0, false, "S01", "CASH",
        {{"A001", 2, 30, 0, 12}, {"B002", 1, 10, 0, 4}},
        {{"CASH", "HKD", 1, 69.8}}}},
      {"M001",
       {"CM1002", "MM02", "2018-03-20", "10:00:00", "3", 1, "HKD", 1, 0, 0, 0, false, "S02", "CASH",
        {{"A001", 1, 30, 0, 12}},
        {{"CASH", "HKD", 1, 30}}}},
      {"M002",
       {"CM1003", "MM03", "2018-03-11", "11:00:00", "3", 1, "HKD", 1, 0, 0, 0, true, "S01", "CASH",
        {{"B002", 2, 10, 0, 4}},
        {{"CASH", "HKD", 1, 20}}}},
      {"M003",
       {"CM1004", "MM04", "2018-03-12", "12:00:00", "3", 1, "USD", 7.8, 10, 0, 0, false, "S01", "CASH",
        {{"A001", 1, 10, 0, 6}},
        {{"CASH", "USD", 7.8, 9}}}},
      {"M003",
       {"CM1005", "MM05", "2018-03-15", "12:30:00", "3", 1, "HKD", 1, 0, 0, 0, false, "S02", "CASH",
        {{"B002", 3, 10, 10, 4}},
        {{"CASH", "HKD", 1, 27}}}},
      // April: outside the month.
      {"M001",
       {"CM1006", "MM06", "2018-04-02", "09:00:00", "3", 1, "HKD", 1, 0, 0, 0, false, "S01", "CASH",
        {{"A001", 1, 30, 0, 12}},
        {{"CASH", "HKD", 1, 30}}}},
  };
  return All;
}

struct StockItem {
  const char* Code;
  const char* Name;
  const char* Class;
  const char* BarCode;
};

// B002 has no bar code, D004 a class outside the class list.
const StockItem kItems[] = {
    {"A001", "Apple Juice", "DRINK", "4890001"}, {"B002", "Brown Bread", "BREAD", ""},
    {"C003", "Cola", "DRINK", "4890003"},        {"D004", "Doll", "TOYS", "4890004"},
    {"S01", "Snack 1", "SNACK", "489101"},        {"S02", "Snack 2", "SNACK", "489102"},
    {"S03", "Snack 3", "SNACK", "489103"},        {"S04", "Snack 4", "SNACK", "489104"},
    {"S05", "Snack 5", "SNACK", "489105"},        {"S06", "Snack 6", "SNACK", "489106"},
};

// Code 39 as the standard gives it for the digits and the start / stop
// character: five bars and four spaces, "1" wide.
QString DecodeCode39(const std::vector<double>& Bars) {
  static const std::map<QString, QChar> Table = {
      {"000110100", '0'}, {"100100001", '1'}, {"001100001", '2'}, {"101100000", '3'}, {"000110001", '4'},
      {"100110000", '5'}, {"001110000", '6'}, {"000100101", '7'}, {"100100100", '8'}, {"001100100", '9'},
      {"010010100", '*'},
  };
  if (Bars.empty()) return {};
  const double Narrow = *std::min_element(Bars.begin(), Bars.end());
  QString Out;
  for (size_t At = 0; At + 9 <= Bars.size(); At += 10) {
    QString Pattern;
    for (size_t I = At; I < At + 9; ++I) Pattern += Bars[I] > 2 * Narrow ? u'1' : u'0';
    const auto It = Table.find(Pattern);
    Out += It == Table.end() ? QChar(u'?') : It->second;
  }
  return Out;
}

class MemberReports : public SeededCompany {
 protected:
  TScriptedResponder Responder;

  void SetUp() override {
    SeededCompany::SetUp();
    if (HasFatalFailure()) return;
    for (const MemberRow& V : kMembers)
      Exec(QStringLiteral("INSERT INTO VIP (MCode, EName, CName, Close, EADD, TELNO, ID, DISCRATE, SEX) VALUES "
                          "(%1, %2, %3, FALSE, %4, '2345 6789', 'A123', 5, 'F')")
               .arg(Str(V.Code), Str(V.EName), Str(V.CName), Str("1 Main Street")));
    for (const MemberMemo& MM : MemberMemos()) {
      AddMemo(MM.M);
      Exec(QStringLiteral("UPDATE CM SET MCode = %1 WHERE SqNo = %2").arg(Str(MM.Member), Str(MM.M.SqNo)));
      if (!MM.M.Void) AddJournal(MM.Member, MM.M);
    }
    Exec("DELETE FROM Stock");
    for (const StockItem& S : kItems)
      Exec(QStringLiteral("INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE, CLASS, BARCODE) VALUES (%1, %2, "
                          "FALSE, 'P', %3, %4)")
               .arg(Str(S.Code), Str(S.Name), Str(S.Class), Str(S.BarCode)));
    for (const char* Class : {"BREAD", "DRINK", "SNACK"})
      Exec(QStringLiteral("INSERT INTO Class (MCODE, CTYPE) VALUES (%1, 'C')").arg(Str(Class)));
    for (const auto& [Code, Name, Type] : {std::tuple{"V01", "Vendor One", "V"}, {"V02", "Vendor Two", "V"},
                                           {"C01", "Customer One", "C"}, {"V03", "Vendor Three", "V"}})
      Exec(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, Close, MAINCONTACT, EAdd) VALUES (%1, %2, %3, "
                          "FALSE, 'Mr Chan', '2 Side Road')")
               .arg(Str(Code), Str(Name), Str(Type)));
  }

  // The stock journal rows a memo's lines post: the line's amount after
  // its own discount, and after that the memo discount's share.
  void AddJournal(const char* Member, const Memo& M) {
    int Item = 1;
    for (const Line& L : M.Lines) {
      const double R = M.CurRate;
      const double Gross = L.Qty * L.ForUnitPrice * R;
      const double ItemDisc = Gross * L.ItemDisc / 100;
      const double NetItem = Gross - ItemDisc;
      const double Net = NetItem - RoundMoney(NetItem * M.DiscRate1 / 100);
      Exec(QStringLiteral("INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, MCode, Reason, StockCode, JnlDate, "
                          "CurCode, CurRate, UnitPrice, ForUnitPrice, Qty, NetItemAmt, ItemDiscRate, ItemDiscAmt, "
                          "TotalDiscRate1, TotalDiscRate2, NetAmt, Signal, Unit) VALUES (%1, %2, 0, %3, %4, 'CM', %5, "
                          "DATE '%6', %7, %8, %9, %10, %11, %12, %13, %14, %15, 0, %16, -1, 'PCS')")
               .arg(Str(M.SqNo))
               .arg(Item++)
               .arg(Str(M.BillNo), Str(Member), Str(L.StockCode), QLatin1String(M.Date), Str(M.CurCode), Sql(R),
                    Sql(L.ForUnitPrice * R), Sql(L.ForUnitPrice), Sql(L.Qty))
               .arg(Sql(NetItem), Sql(L.ItemDisc), Sql(ItemDisc), Sql(M.DiscRate1), Sql(Net)));
    }
  }

  template <class D>
  std::unique_ptr<D> Show() {
    auto Dialog = std::make_unique<D>();
    Dialog->show();
    if (Dialog->wwDBDTFromDate != nullptr) {
      Dialog->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 1));
      Dialog->wwDBDTToDate->SetDate(EncodeDate(2018, 3, 31));
    }
    return Dialog;
  }

  static std::vector<double> Numbers(const TPageModel& M, const char* Component) {
    std::vector<double> Out;
    for (const Variant& V : ValuesOf(M, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
    return Out;
  }

  // Sums per listed member of a figure of its memos or journal rows.
  std::vector<double> PerMember(const QStringList& Members, const QString& Sum, const char* Table,
                                const char* DateField, const QString& Extra = {}) {
    std::vector<double> Out;
    for (const QString& Code : Members)
      Out.push_back(Figure(QStringLiteral("SELECT Sum(%1) FROM %2 WHERE MCode = '%3' AND %4 BETWEEN DATE "
                                          "'2018-03-01' AND DATE '2018-03-31' %5")
                               .arg(Sum, QLatin1String(Table), Code, QLatin1String(DateField), Extra)));
    return Out;
  }

  static void ExpectNear(const std::vector<double>& Got, const std::vector<double>& Want) {
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], Want[I], 0.005) << I;
  }

  static double Total(const std::vector<double>& V) {
    double S = 0;
    for (double X : V) S += X;
    return S;
  }
};

// ------------------------------------------------------- member sales

TEST_F(MemberReports, SalesTotalsPerMemberAgreeWithTheMemos) {
  auto D = Show<TDlgMemberMonthlySales>();
  EXPECT_EQ(D->wwDBLCFrom->Value(), "M001");
  EXPECT_EQ(D->wwDBLCTo->Value(), "M004");
  std::unique_ptr<TPageModel> M = Run(*D);
  // M002's only memo is void, M004 has none.
  const QStringList Members{"M001", "M003"};
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCode"), Members);
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"MM01", "MM02", "MM04", "MM05"}));
  const QString NotVoid = QStringLiteral("AND Void = FALSE");
  const std::vector<double> Items = PerMember(Members, "ItemTotal", "CM", "BillDate", NotVoid),
                            Disc = PerMember(Members, "DiscAmt1 + DiscAmt2 + RoundAmt", "CM", "BillDate", NotVoid),
                            Net = PerMember(Members, "ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt", "CM", "BillDate",
                                            NotVoid);
  ExpectNear(Numbers(*M, "ppDBCalcItemTotal"), Items);
  ExpectNear(Numbers(*M, "ppDBCalcDiscountAmount"), Disc);
  ExpectNear(Numbers(*M, "ppDBCalcNetAmount"), Net);
  // M003: 78.00 in dollars with 10 % off, and 27.00 after a line discount.
  EXPECT_NEAR(Items[1], 78 + 27, 1e-6);
  EXPECT_NEAR(Disc[1], 7.8, 1e-6);
  EXPECT_NEAR(Disc[0], 0.2, 1e-6);
  ExpectNear(Numbers(*M, "varItemTotal"), {Total(Items)});
  ExpectNear(Numbers(*M, "varTotalDiscount2"), {Total(Disc)});
  ExpectNear(Numbers(*M, "varTotalNetAmount"), {Total(Net)});
  EXPECT_TRUE(AllLines(*M).join('\n').contains("Sales Amount:"));
  EXPECT_EQ(D->RangeTextOfRun(), "M001 - M004; 2018-03-01 - 2018-03-31");
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(MemberReports, DetailAgreesWithTheStockJournalAndTheMemoReport) {
  auto D = Show<TDlgMemberMonthlySalesDetail>();
  EXPECT_EQ(D->wwDBLCFromStock->Value(), "A001");
  EXPECT_EQ(D->wwDBLCToStock->Value(), "S06");
  std::unique_ptr<TPageModel> M = Run(*D);
  const QStringList Members{"M001", "M003"};
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCode"), Members);
  const QString Cm = QStringLiteral("AND Reason = 'CM'");
  const std::vector<double> Amount = PerMember(Members, "UnitPrice * Qty", "StockJnl", "JnlDate", Cm),
                            Net = PerMember(Members, "NetAmt", "StockJnl", "JnlDate", Cm),
                            AllDisc = PerMember(Members, "NetItemAmt + ItemDiscAmt - NetAmt", "StockJnl", "JnlDate",
                                                Cm);
  ExpectNear(Numbers(*M, "ppDBCalcItemAmt"), Amount);
  ExpectNear(Numbers(*M, "ppDBCalcAllDiscAmt"), AllDisc);
  ExpectNear(Numbers(*M, "ppDBCalcBalance"), Net);
  ExpectNear(Numbers(*M, "varItemTotal"), {Total(Amount)});
  ExpectNear(Numbers(*M, "varTotalNetAmount"), {Total(Net)});
  // Each line's item name and its memo's salesman.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockName").value(0), "Apple Juice");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSalesman"), (QStringList{"S01", "S01", "S02", "S01", "S02"}));

  // The books: the quantities are those of the members' memo lines that
  // are not void, and the void memo posted nothing.
  for (const QString& Code : Members + QStringList{"M002"}) {
    SCOPED_TRACE(Code.toStdString());
    const double Lines = Figure(QStringLiteral("SELECT Sum(I.Qty) FROM CMItem I, CM C WHERE I.SqNo = C.SqNo AND "
                                               "C.MCode = '%1' AND C.Void = FALSE AND C.BillDate BETWEEN DATE "
                                               "'2018-03-01' AND DATE '2018-03-31'")
                                    .arg(Code));
    EXPECT_NEAR(PerMember({Code}, "Qty", "StockJnl", "JnlDate", Cm)[0], Lines, 1e-9);
  }
  EXPECT_EQ(Figure("SELECT Count(*) FROM StockJnl WHERE BillNo = 'MM03'"), 0);
  // The balance sub-total is the memo report's net amount less the memo's
  // rounding amount, which the lines never carry.
  auto S = Show<TDlgMemberMonthlySales>();
  std::unique_ptr<TPageModel> Memos = Run(*S);
  const std::vector<double> MemoNet = Numbers(*Memos, "ppDBCalcNetAmount");
  const std::vector<double> Rounding = PerMember(Members, "RoundAmt", "CM", "BillDate", "AND Void = FALSE");
  ASSERT_EQ(MemoNet.size(), 2u);
  for (size_t I = 0; I < 2; ++I) EXPECT_NEAR(Net[I], MemoNet[I] + Rounding[I], 0.005) << I;
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(MemberReports, StockRangeKeepsEveryMemberWithAnEmptyGroup) {
  auto D = Show<TDlgMemberMonthlySalesDetail>();
  D->wwDBLCFromStock->SetValue("B002");
  D->wwDBLCToStock->SetValue("B002");
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCode"), (QStringList{"M001", "M003"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextSTOCKCODE"), (QStringList{"B002", "B002"}));
  EXPECT_EQ(D->RangeTextOfRun(), "M001 - M004; B002 - B002; 2018-03-01 - 2018-03-31");
  // A stock range with no line at all still lists both members.
  D->wwDBLCFromStock->SetValue("S01");
  D->wwDBLCToStock->SetValue("");
  M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCode"), (QStringList{"M001", "M003"}));
  EXPECT_TRUE(TextsOf(*M, "ppDBTextSTOCKCODE").isEmpty());
  EXPECT_EQ(D->ToStock, OpenUpperBound(25));
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// The member ranges of the three reports: the open upper bound, swaps and
// "NoData".
TEST_F(MemberReports, RangesAndEmptySelections) {
  struct Case {
    const char* From;
    const char* To;
    TDateTime FromDate, ToDate;
    int Sales;  // members listed by the sales reports; -1 "NoData"
    int Listed; // members in the member list; -1 "NoData"
  };
  const Case Cases[] = {
      {"M003", "M001", EncodeDate(2018, 3, 31), EncodeDate(2018, 3, 1), 2, 3},
      {"M002", "M002", EncodeDate(2018, 3, 1), EncodeDate(2018, 3, 31), -1, 1},
      {"", "", EncodeDate(2017, 1, 1), EncodeDate(2017, 12, 31), -1, 4},
      {"M001", "", EncodeDate(2018, 4, 1), EncodeDate(2018, 4, 30), 1, 4},
      {"N", "", EncodeDate(2018, 3, 1), EncodeDate(2018, 3, 31), -1, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.From << " " << C.To);
    auto S = Show<TDlgMemberMonthlySales>();
    auto X = Show<TDlgMemberMonthlySalesDetail>();
    auto I = Show<TDlgMemberInformation>();
    for (TReportDialog* D : std::initializer_list<TReportDialog*>{S.get(), X.get(), I.get()}) {
      Responder.Clear();
      D->wwDBLCFrom->SetValue(C.From);
      D->wwDBLCTo->SetValue(C.To);
      if (D->wwDBDTFromDate != nullptr) {
        D->wwDBDTFromDate->SetDate(C.FromDate);
        D->wwDBDTToDate->SetDate(C.ToDate);
      }
      std::unique_ptr<TPageModel> M = Run(*D);
      const int Want = D == I.get() ? C.Listed : C.Sales;
      if (*C.To == 0) {
        EXPECT_EQ(D->PrintTo, OpenUpperBound(D == I.get() ? 15 : 25));
      }
      if (Want < 0) {
        EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
        continue;
      }
      EXPECT_TRUE(Responder.Keys().isEmpty());
      EXPECT_EQ(TextsOf(*M, D == I.get() ? "ppDBTextMCODE" : "ppDBTextMCode").size(), Want);
      EXPECT_LE(D->PrintFrom.toStdU16String(), D->PrintTo.toStdU16String());
    }
  }
  // The sales dialogs load their layout before they find nothing.
  auto S = Show<TDlgMemberMonthlySales>();
  S->wwDBLCFrom->SetValue("N");
  S->ppReport1.TemplateFileName.clear();
  Run(*S);
  EXPECT_FALSE(S->ppReport1.TemplateFileName.isEmpty());
}

TEST_F(MemberReports, NamesFollowTheInterfaceLanguage) {
  auto S = Show<TDlgMemberMonthlySales>();
  auto I = Show<TDlgMemberInformation>();
  auto L = Show<TDlgMemberLabel>();
  struct Check {
    TReportDialog* Dialog;
    const char* First;
    const char* Second;
  };
  const Check Checks[] = {{S.get(), "ppDBTextMemberName", "ppDBTextMemberName2"},
                          {I.get(), "ppDBTextName", "ppDBTextName2"},
                          {L.get(), "ppDBTextName", nullptr}};
  // Ctrl+E, Ctrl+B and Ctrl+S pressed on the open sales dialog: the
  // switch shows in the next preview of every dialog.
  for (const auto& [Lang, Key] : {std::pair{langEnglish, Qt::Key_E}, {langTraditional, Qt::Key_B},
                                  {langSimplified, Qt::Key_S}}) {
    ui_test::SendKey(S->BitBtnPreview, Key, Qt::ControlModifier);
    ASSERT_EQ(LangDispatcher().ActiveLanguage(), Lang);
    for (const Check& C : Checks) {
      SCOPED_TRACE(testing::Message() << Lang << " " << C.Dialog->objectName().toStdString());
      std::unique_ptr<TPageModel> M = Run(*C.Dialog);
      const QString First = TextsOf(*M, C.First).value(0);
      EXPECT_EQ(First, Lang == langEnglish ? "Amy Lee" : "李美儀");
      if (C.Second != nullptr) {
        EXPECT_EQ(TextsOf(*M, C.Second).value(0), Lang == langEnglish ? "李美儀" : "Amy Lee");
      }
    }
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(MemberReports, MemberListPrintsEveryMemberOfTheRange) {
  auto D = Show<TDlgMemberInformation>();
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"M001", "M002", "M003", "M004"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextDISCRATE").value(0), "5.00 %");
  EXPECT_EQ(TextsOf(*M, "ppDBMemoEADD").value(0), "1 Main Street");
  EXPECT_EQ(D->RangeTextOfRun(), "M001 - M004");
}

// ------------------------------------------------------------- labels

class Labels : public MemberReports {
 protected:
  static constexpr double kTop = 13.716, kRow = 27.94;

  // Each bar code's position from 1, down the columns of a sheet and on
  // across sheets, by the code it prints.
  static std::map<QString, std::vector<int>> Positions(const TPageModel& M) {
    const double Lefts[] = {6.35, 73.152, 139.954};
    std::map<QString, std::vector<int>> Out;
    for (int P = 0; P < M.PageCount(); ++P)
      for (const TDrawItem* I : M.ItemsOf(P, "ppDBBarCode1")) {
        int Column = 0;
        while (Column < 2 && I->Rect.left() >= Lefts[Column + 1]) ++Column;
        const int Row = static_cast<int>(std::lround((I->Rect.top() - 4 - kTop) / kRow));
        Out[QString::fromStdU16String(I->Value.AsString())].push_back(1 + P * 30 + Column * 10 + Row);
      }
    return Out;
  }

  static void Choose(TLabelDialog& D, int Format, int Skip, int Copies) {
    D.CBFormat->setCurrentIndex(Format - 1);
    D.SpinEditLabels->SetValue(Skip);
    D.seCopy->SetValue(Copies);
  }
};

TEST_F(Labels, SkippedPositionsAndCopiesPlaceEveryLabel) {
  struct Case {
    int Skip, Copies;
    std::map<QString, std::vector<int>> Want;
    int Pages;
  };
  const Case Cases[] = {
      {0, 1, {{"489101", {1}}, {"489102", {2}}, {"489103", {3}}}, 1},
      {4, 2, {{"489101", {5, 6}}, {"489102", {7, 8}}, {"489103", {9, 10}}}, 1},
      {0, 3, {{"489101", {1, 2, 3}}, {"489102", {4, 5, 6}}, {"489103", {7, 8, 9}}}, 1},
      // A skip below 0 counts as 0, copies below 1 as 1.
      {-3, 0, {{"489101", {1}}, {"489102", {2}}, {"489103", {3}}}, 1},
      // The skip fills the first sheet and goes on onto the next; the first
      // record's labels follow the empty positions without a gap.
      {35, 2, {{"489101", {36, 37}}, {"489102", {38, 39}}, {"489103", {40, 41}}}, 2},
      // The first record's copies run over the end of the first sheet.
      {29, 2, {{"489101", {30, 31}}, {"489102", {32, 33}}, {"489103", {34, 35}}}, 2},
  };
  auto D = Show<TDlgStockBarCodeLabel>();
  D->wwDBLCFrom->SetValue("S01");
  D->wwDBLCTo->SetValue("S03");
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "skip " << C.Skip << " copies " << C.Copies);
    Choose(*D, 1, C.Skip, C.Copies);
    std::unique_ptr<TPageModel> M = Run(*D);
    EXPECT_EQ(M->PageCount(), C.Pages);
    EXPECT_EQ(Positions(*M), C.Want);
    EXPECT_EQ(D->FSkip, std::max(1, C.Skip + 1));
    EXPECT_EQ(D->FCopy, std::max(1, C.Copies));
  }
  // Two passes count again from the start of the second.
  D->ppReport1.Settings().TwoPass = true;
  std::unique_ptr<TPageModel> M = D->ppReport1.Generate();
  EXPECT_EQ(Positions(*M), Cases[5].Want);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(Labels, BarCodesOfTheRangesOnlyAndTheyReadBack) {
  auto D = Show<TDlgStockBarCodeLabel>();
  EXPECT_EQ(D->wwDBLCFromClass->Value(), "BREAD");
  EXPECT_EQ(D->wwDBLCToClass->Value(), "SNACK");
  Choose(*D, 1, 0, 2);
  std::unique_ptr<TPageModel> M = Run(*D);
  // B002 has no bar code, D004's class is outside the class range.
  std::map<QString, int> Printed;
  for (int P = 0; P < M->PageCount(); ++P)
    for (const TDrawItem* I : M->ItemsOf(P, "ppDBBarCode1")) {
      const QString Code = QString::fromStdU16String(I->Value.AsString());
      ++Printed[Code];
      EXPECT_EQ(DecodeCode39(I->Bars), "*" + Code + "*");
      // Narrow bar 0.254 mm, wide three times that.
      EXPECT_NEAR(*std::min_element(I->Bars.begin(), I->Bars.end()), 0.254, 1e-9);
      EXPECT_NEAR(*std::max_element(I->Bars.begin(), I->Bars.end()), 0.762, 1e-9);
    }
  std::map<QString, int> Want;
  for (const StockItem& S : kItems)
    if (*S.BarCode != 0 && QLatin1String(S.Class) != QLatin1String("TOYS")) Want[S.BarCode] = 2;
  EXPECT_EQ(Printed, Want);
  EXPECT_EQ(D->ppReport1.Page().Columns, 3);

  // Reversed class boxes are swapped; with no class at all only items of
  // the empty class qualify.
  D->wwDBLCFromClass->SetValue("DRINK");
  D->wwDBLCToClass->SetValue("BREAD");
  M = Run(*D);
  EXPECT_EQ(Positions(*M).size(), 2u);
  Exec("DELETE FROM Class");
  Exec("UPDATE Stock SET CLASS = '' WHERE StockCode = 'C003'");
  auto E = Show<TDlgStockBarCodeLabel>();
  EXPECT_EQ(E->wwDBLCFromClass->Value(), "");
  M = Run(*E);
  EXPECT_EQ(Positions(*M), (std::map<QString, std::vector<int>>{{"4890003", {1}}}));
  // Nothing at all: "NoData".
  Exec("UPDATE Stock SET BARCODE = ''");
  Run(*E);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

TEST_F(Labels, LayoutFileByLanguageLetterAndLinesOnSkippedPositions) {
  auto D = Show<TDlgStockBarCodeLabel>();
  D->wwDBLCFrom->SetValue("S01");
  D->wwDBLCTo->SetValue("S02");
  const QString Folder = Dm->Settings().DataFolder + QStringLiteral("Reports/");
  QDir().mkpath(Folder);
  // The third stock layout in English with a frame line round each label.
  Choose(*D, 3, 4, 1);
  Run(*D);
  EXPECT_TRUE(D->ppReport1.TemplateFileName.endsWith("/ESBCLabel_3.RTM"));
  auto* Frame = D->ppReport1.Body().Band(TBandKind::Detail)->Add<TReportLine>(QStringLiteral("ppLineFrame"));
  Frame->Width = 60;
  Frame->Height = 1;
  D->ppReport1.Body().Band(TBandKind::Detail)->BeforePrint.clear();
  WriteLayoutFile(D->ppReport1.Layout(), Folder + "ESBCLabel_3.RTM");
  std::unique_ptr<TPageModel> M = Run(*D);
  // Hooked again after the load: the skip holds, and the line prints on
  // the skipped positions too.
  EXPECT_EQ(Positions(*M), (std::map<QString, std::vector<int>>{{"489101", {5}}, {"489102", {6}}}));
  EXPECT_EQ(M->ItemsOf(0, "ppLineFrame").size(), 6u);

  // Traditional Chinese, "Label format 2": "CVLabel_2.RTM", never the file
  // without the letter.
  auto V = Show<TDlgVendorLabel>();
  Choose(*V, 2, 0, 1);
  Run(*V);
  for (const auto& [File, Marker] : {std::pair{"CVLabel_2.RTM", "with letter"}, {"VLabel_2.RTM", "without"}}) {
    auto Layout = std::make_unique<TReportLayout>();
    TReportSection& B = Layout->Body();
    B.DataPipeline = QStringLiteral("Customer");
    TReportBand& Band = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
    Band.Height = 20;
    auto* L = Band.Add<TReportLabel>(QStringLiteral("ppLabelMarker"));
    L->Caption = QString::fromLatin1(Marker);
    L->Width = 40;
    L->Height = 5;
    WriteLayoutFile(*Layout, Folder + QString::fromLatin1(File));
  }
  LanguageCode = QStringLiteral("BIG5");
  LangDispatcher().SetActiveLanguage(langTraditional);
  EXPECT_EQ(V->CBFormat->itemText(1), QString::fromUtf8("標籤格式 2"));
  M = Run(*V);
  EXPECT_TRUE(V->ppReport1.TemplateFileName.endsWith("/CVLabel_2.RTM"));
  EXPECT_EQ(TextsOf(*M, "ppLabelMarker"), (QStringList{"with letter", "with letter", "with letter"}));
  LangDispatcher().SetActiveLanguage(langEnglish);
  LanguageCode = QStringLiteral("English");
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(Labels, MailingLabelsOfTheRangeAsManyTimesAsTheCopies) {
  auto V = Show<TDlgVendorLabel>();
  // Vendors only: the filter holds while the dialog is shown.
  EXPECT_EQ(V->wwDBLCFrom->Value(), "V01");
  EXPECT_EQ(V->wwDBLCTo->Value(), "V03");
  V->wwDBLCTo->SetValue("V02");
  Choose(*V, 1, 1, 2);
  std::unique_ptr<TPageModel> M = Run(*V);
  // One label a page: the skipped one, then two of each vendor.
  EXPECT_EQ(M->PageCount(), 5);
  EXPECT_EQ(TextsOf(*M, "ppDBTextName"), (QStringList{"Vendor One", "Vendor One", "Vendor Two", "Vendor Two"}));
  EXPECT_TRUE(M->ItemsOf(0, "ppDBTextName").empty());
  EXPECT_DOUBLE_EQ(V->ppReport1.Page().PageWidth(), 88.9);
  EXPECT_DOUBLE_EQ(V->ppReport1.Page().PageHeight(), 38);
  EXPECT_EQ(TextsOf(*M, "ppDBTextContact").value(0), "Mr Chan");
  V->close();
  EXPECT_FALSE(Dm->taClient.Filtered());

  auto L = Show<TDlgMemberLabel>();
  Choose(*L, 1, 0, 3);
  L->wwDBLCFrom->SetValue("M002");
  L->wwDBLCTo->SetValue("M003");
  M = Run(*L);
  EXPECT_EQ(TextsOf(*M, "ppDBTextName"), (QStringList{"Ben Ho", "Ben Ho", "Ben Ho", "Cat Wu", "Cat Wu", "Cat Wu"}));
  EXPECT_EQ(TextsOf(*M, "ppDBMemoAddress").size(), 6);
  L->wwDBLCFrom->SetValue("X");
  L->wwDBLCTo->SetValue("Y");
  Run(*L);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});

  // F8 opens the designer on the layout chosen in the format box.
  UserId = QStringLiteral("ADMIN");
  int Opened = 0;
  L->Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  Choose(*L, 4, 0, 1);
  L->ModifyVoucherFormat1Click();
  EXPECT_EQ(Opened, 1);
  EXPECT_TRUE(L->ppReport1.TemplateFileName.endsWith("/EMLabel_4.RTM"));
  EXPECT_EQ(L->findChild<QAction*>("ModifyReportFormat1"), L->ModifyVoucherFormat1);
}

// Every SQL text as it stands, run by the engine with the dialogs'
// parameters.
TEST_F(MemberReports, EveryQueryTextRunsOnTheCompanyDatabase) {
  auto S = Show<TDlgMemberMonthlySales>();
  auto X = Show<TDlgMemberMonthlySalesDetail>();
  auto I = Show<TDlgMemberInformation>();
  auto V = Show<TDlgVendorLabel>();
  auto B = Show<TDlgStockBarCodeLabel>();
  auto L = Show<TDlgMemberLabel>();
  const std::pair<TReportDialog*, std::vector<TVODQuery*>> Runs[] = {
      {S.get(), {&S->quMember, &S->quCM}}, {X.get(), {&X->quMember, &X->quStockJnl}}, {I.get(), {&I->quVIP}},
      {V.get(), {&V->quVendor}},           {B.get(), {&B->quStock}},                  {L.get(), {&L->quVIP}},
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

TEST_F(MemberReports, MainWindowCommandsOpenTheSixDialogs) {
  RegisterReportCommands();
  for (const char* Command : {"MemberMonthlySalesReport1", "MemberMonthlySalesDetailReport1",
                              "MemberInformationReport1", "MemberMailingLabel1", "VendorMailingLabel1",
                              "StockBarCodeLabel1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
  for (const char* Class : {"TDlgMemberMonthlySales", "TDlgMemberMonthlySalesDetail", "TDlgMemberInformation",
                            "TDlgVendorLabel", "TDlgStockBarCodeLabel", "TDlgMemberLabel"})
    EXPECT_NE(FindReportDialogMaker(Class), nullptr) << Class;
}

// Pictures of the six dialogs in the three languages, page 1 of each
// member report and a label sheet with skipped positions, for a person to
// look at.
TEST_F(Labels, Pictures) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Codes[] = {"English", "BIG5", "GB"};
  const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
  for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
    LangDispatcher().SetActiveLanguage(Lang);
    LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
    std::vector<std::unique_ptr<TReportDialog>> Dialogs;
    Dialogs.push_back(Show<TDlgMemberMonthlySales>());
    Dialogs.push_back(Show<TDlgMemberMonthlySalesDetail>());
    Dialogs.push_back(Show<TDlgMemberInformation>());
    Dialogs.push_back(Show<TDlgVendorLabel>());
    Dialogs.push_back(Show<TDlgStockBarCodeLabel>());
    Dialogs.push_back(Show<TDlgMemberLabel>());
    for (auto& D : Dialogs) {
      const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix[Lang - 1];
      company_test::SaveWindowPicture(D.get(), Stem + ".png");
      if (auto* L = dynamic_cast<TLabelDialog*>(D.get())) Choose(*L, 1, 4, 2);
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
