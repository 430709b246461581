#pragma once

// The fixture report the tests share: sales by region and shop over
// in-memory datasets.
//
//   Region (new page, page numbers restart)
//     Shop (kept together)
//       detail: category (repeats suppressed), item, quantity (blank when
//       zero), amount, running total
//     Shop footer: shop total, quantity of the shop, sub-report of the
//       shop's staff (report-level link, a blank report when none) with a
//       count in its summary
//   Region footer: region total, shops in the region, a check figure
//     computed before the footer, sub-report of the region's targets with a
//     sum in its summary
//   Summary: grand total, record count, a figure set at report start
//   Page header "Sales by Region" and "Page n of N" (two passes), title on
//   the first page, page footer "Confidential".
//
// The paper is small (100 x 110 mm, 5 mm margins) so that the data fills
// several pages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <memory>

#include "platform/data/data_source.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/report/report.h"

namespace report_test {

inline Variant S(const char* utf8) { return Variant(QString::fromUtf8(utf8).toStdU16String()); }
inline Variant I(int v) { return Variant(int32_t{v}); }
inline Variant F(double v) { return Variant(v); }

// Starts Qt once for the test program (fonts need a GUI application).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "plat_report_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

// The one font of the tests: it has Latin and Chinese glyphs, so text
// extraction from PDF gives the same words on every machine.
inline TReportFont TestFont(double size = 9, bool bold = false) {
  TReportFont f;
  f.Name = QStringLiteral("WenQuanYi Micro Hei");
  f.Size = size;
  f.Bold = bold;
  return f;
}

template <class C>
C* Put(TReportBand& band, const QString& name, double left, double top, double width, double height = 4.5) {
  C* c = band.Add<C>(name);
  c->Left = left;
  c->Top = top;
  c->Width = width;
  c->Height = height;
  c->Font = TestFont();
  return c;
}

inline TReportLabel* Label(TReportBand& band, const QString& name, const QString& caption, double left, double top,
                           double width) {
  auto* l = Put<TReportLabel>(band, name, left, top, width);
  l->Caption = caption;
  return l;
}

inline TReportDBText* Text(TReportBand& band, const QString& name, const QString& pipeline, const QString& field,
                           double left, double top, double width, const QString& format = {}) {
  auto* t = Put<TReportDBText>(band, name, left, top, width);
  t->DataPipeline = pipeline;
  t->DataField = field;
  t->DisplayFormat = format;
  return t;
}

inline TReportDBCalc* Calc(TReportBand& band, const QString& name, const QString& field, double left, double top,
                           double width, const QString& format, const QString& resetGroup = {},
                           TDBCalcType type = dcSum) {
  auto* c = Put<TReportDBCalc>(band, name, left, top, width);
  c->DataField = field;
  c->DisplayFormat = format;
  c->ResetGroup = resetGroup;
  c->CalcType = type;
  return c;
}

inline TReportVariable* Var(TReportBand& band, const QString& name, double left, double top, double width,
                            const QString& format) {
  auto* v = Put<TReportVariable>(band, name, left, top, width);
  v->DisplayFormat = format;
  return v;
}

struct SalesFixture {
  TMemoryDataSet sales, staff, targets;
  TDataSource dsSales{&sales}, dsStaff{&staff}, dsTargets{&targets};
  TReportPipeline ppSales{QStringLiteral("Sales"), &dsSales};
  TReportPipeline ppStaff{QStringLiteral("Staff"), &dsStaff};
  TReportPipeline ppTargets{QStringLiteral("Targets"), &dsTargets};
  TReport report;

  SalesFixture() {
    sales.FieldDefs().Add("Region", TFieldType::ftString, 10);
    sales.FieldDefs().Add("Shop", TFieldType::ftString, 10);
    sales.FieldDefs().Add("Category", TFieldType::ftString, 10);
    sales.FieldDefs().Add("Item", TFieldType::ftString, 20);
    sales.FieldDefs().Add("Qty", TFieldType::ftInteger);
    sales.FieldDefs().Add("Amount", TFieldType::ftFloat);
    struct Row {
      const char *region, *shop, *category, *item;
      int qty;
      double amount;
    };
    const Row rows[] = {
        {"East", "E1", "Fruit", "Apple", 3, 30},    {"East", "E1", "Fruit", "Pear", 0, 12.5},
        {"East", "E1", "Dairy", "Milk", 2, -4},     {"East", "E2", "Bakery", "Bread", 1, 5},
        {"East", "E2", "Bakery", "Cake", 4, 40},    {"East", "E3", "Grain", "Rice", 10, 100},
        {"East", "E3", "Grain", "Oats", 0, 8},      {"East", "E3", "Spice", "Salt", 1, 2.5},
        {"East", "E3", "Spice", "Pepper", 2, -1.5}, {"West", "W1", "Fruit", "Apple", 1, 10},
    };
    for (const Row& r : rows) sales.AddRow({S(r.region), S(r.shop), S(r.category), S(r.item), I(r.qty), F(r.amount)});

    staff.FieldDefs().Add("Shop", TFieldType::ftString, 10);
    staff.FieldDefs().Add("Name", TFieldType::ftString, 20);
    for (auto [shop, name] : {std::pair{"E1", "Ann"}, {"E1", "Bob"}, {"E2", "Cid"}, {"W1", "Dan"}})
      staff.AddRow({S(shop), S(name)});

    targets.FieldDefs().Add("Region", TFieldType::ftString, 10);
    targets.FieldDefs().Add("Quarter", TFieldType::ftString, 4);
    targets.FieldDefs().Add("Target", TFieldType::ftFloat);
    targets.AddRow({S("East"), S("Q1"), F(50)});
    targets.AddRow({S("East"), S("Q2"), F(60)});
    targets.AddRow({S("West"), S("Q1"), F(20)});

    ppStaff.SetMaster(&ppSales, QStringLiteral("Shop"), QStringLiteral("Shop"));
    ppStaff.SkipWhenNoRecords = false;
    ppTargets.SetMaster(&ppSales, QStringLiteral("Region"), QStringLiteral("Region"));
    ppTargets.SkipWhenNoRecords = false;
    report.AddPipeline(&ppSales);
    report.AddPipeline(&ppStaff);
    report.AddPipeline(&ppTargets);
    report.PrintTime = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);
    RegisterHandlers();
    BuildLayout(report.Layout());
  }

  void RegisterHandlers() {
    auto amount = [this] { return ppSales.FieldValue(QStringLiteral("Amount")).AsDouble(); };
    report.RegisterVariableHandler(QStringLiteral("varRunningCalc"),
                                   [amount](TReportVariable*, Variant& v) { v = Variant(v.AsDouble() + amount()); });
    report.RegisterVariableHandler(QStringLiteral("varShopQtyCalc"), [this](TReportVariable*, Variant& v) {
      v = Variant(v.AsDouble() + ppSales.FieldValue(QStringLiteral("Qty")).AsDouble());
    });
    report.RegisterVariableHandler(QStringLiteral("varRegionShopsCalc"),
                                   [](TReportVariable*, Variant& v) { v = Variant(v.AsDouble() + 1); });
    report.RegisterVariableHandler(QStringLiteral("varCheckCalc"), [this](TReportVariable*, Variant& v) {
      v = Variant(report.Find<TReportDBCalc>(QStringLiteral("calcRegion"))->Value);
    });
    report.RegisterVariableHandler(QStringLiteral("varStartCalc"),
                                   [](TReportVariable*, Variant& v) { v = Variant(100.0); });
  }

  static void BuildLayout(TReportLayout& l) {
    l.Page.SetCustomPaper(100, 110);
    l.Page.MarginLeft = l.Page.MarginTop = l.Page.MarginRight = l.Page.MarginBottom = 5;
    l.Settings.TwoPass = true;
    l.Settings.DocumentName = QStringLiteral("Sales by Region");
    TReportSection& body = l.Body();
    body.DataPipeline = QStringLiteral("Sales");

    TReportBand& header = body.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
    header.Height = 10;
    Label(header, QStringLiteral("lblHeading"), QStringLiteral("Sales by Region"), 0, 0, 50);
    auto* pageNo = Put<TReportSystemVariable>(header, QStringLiteral("sysPage"), 55, 0, 35);
    pageNo->VarType = vtPageNoDesc;
    pageNo->Alignment = TTextAlign::Right;

    TReportBand& title = body.AddBand(TBandKind::Title, QStringLiteral("ppTitleBand1"));
    title.Height = 8;
    Label(title, QStringLiteral("lblTitle"), QStringLiteral("Sales Report"), 0, 0, 50);

    TReportGroup& region = body.AddGroup(QStringLiteral("Region"), QStringLiteral("Region"));
    region.NewPage = true;
    region.ResetPageNo = true;
    region.Header().Height = 6;
    Label(region.Header(), QStringLiteral("lblRegion"), QStringLiteral("Region:"), 0, 0, 15);
    Text(region.Header(), QStringLiteral("txtRegion"), {}, QStringLiteral("Region"), 16, 0, 30);

    TReportGroup& shop = body.AddGroup(QStringLiteral("Shop"), QStringLiteral("Shop"));
    shop.KeepTogether = true;
    shop.Header().Height = 6;
    Label(shop.Header(), QStringLiteral("lblShop"), QStringLiteral("Shop:"), 0, 0, 15);
    Text(shop.Header(), QStringLiteral("txtShop"), {}, QStringLiteral("Shop"), 16, 0, 30);

    TReportBand& detail = body.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
    detail.Height = 5;
    Text(detail, QStringLiteral("txtCategory"), {}, QStringLiteral("Category"), 0, 0, 18)->SuppressRepeatedValues =
        true;
    Text(detail, QStringLiteral("txtItem"), {}, QStringLiteral("Item"), 19, 0, 18);
    auto* qty =
        Text(detail, QStringLiteral("txtQty"), {}, QStringLiteral("Qty"), 38, 0, 12, QStringLiteral("#,0;-#,0"));
    qty->BlankWhenZero = true;
    qty->Alignment = TTextAlign::Right;
    Text(detail, QStringLiteral("txtAmount"), {}, QStringLiteral("Amount"), 51, 0, 18,
         QStringLiteral("#,0.00;(#,0.00)"))
        ->Alignment = TTextAlign::Right;
    auto* running = Var(detail, QStringLiteral("varRunning"), 70, 0, 18, QStringLiteral("#,0.00"));
    running->Alignment = TTextAlign::Right;
    running->OnCalc = QStringLiteral("varRunningCalc");

    TReportBand& shopFooter = shop.Footer();
    shopFooter.Height = 6;
    Label(shopFooter, QStringLiteral("lblShopTotal"), QStringLiteral("Shop total"), 0, 0, 30);
    Calc(shopFooter, QStringLiteral("calcShop"), QStringLiteral("Amount"), 51, 0, 18, QStringLiteral("#,0.00;(#,0.00)"),
         QStringLiteral("Shop"))
        ->Alignment = TTextAlign::Right;
    auto* shopQty = Var(shopFooter, QStringLiteral("varShopQty"), 70, 0, 18, QStringLiteral("#,0"));
    shopQty->Alignment = TTextAlign::Right;
    shopQty->OnCalc = QStringLiteral("varShopQtyCalc");
    shopQty->ResetType = veGroupBeforeHeader;
    shopQty->ResetGroup = QStringLiteral("Shop");
    auto* staffSub = Put<TReportSubReport>(shopFooter, QStringLiteral("subStaff"), 0, 6, 90, 0);
    TReportSection& staff = staffSub->Report();
    staff.DataPipeline = QStringLiteral("Staff");
    staff.NoDataBehavior = ndBlankReport;
    TReportBand& staffDetail = staff.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand2"));
    staffDetail.Height = 5;
    Text(staffDetail, QStringLiteral("txtStaff"), {}, QStringLiteral("Name"), 10, 0, 30);
    TReportBand& staffSummary = staff.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand2"));
    staffSummary.Height = 5;
    Label(staffSummary, QStringLiteral("lblStaffCount"), QStringLiteral("Staff count"), 10, 0, 30);
    Calc(staffSummary, QStringLiteral("calcStaffCount"), QStringLiteral("Name"), 51, 0, 18, QStringLiteral("#,0"), {},
         dcCount)
        ->Alignment = TTextAlign::Right;

    TReportBand& regionFooter = region.Footer();
    regionFooter.Height = 6;
    Label(regionFooter, QStringLiteral("lblRegionTotal"), QStringLiteral("Region total"), 0, 0, 30);
    Calc(regionFooter, QStringLiteral("calcRegion"), QStringLiteral("Amount"), 51, 0, 18,
         QStringLiteral("#,0.00;(#,0.00)"), QStringLiteral("Region"))
        ->Alignment = TTextAlign::Right;
    auto* shops = Var(regionFooter, QStringLiteral("varRegionShops"), 70, 0, 8, QStringLiteral("#,0"));
    shops->Alignment = TTextAlign::Right;
    shops->OnCalc = QStringLiteral("varRegionShopsCalc");
    shops->CalcType = veGroupEnd;
    shops->CalcGroup = QStringLiteral("Shop");
    shops->ResetType = veGroupStart;
    shops->ResetGroup = QStringLiteral("Region");
    auto* check = Var(regionFooter, QStringLiteral("varCheck"), 79, 0, 11, QStringLiteral("#,0.00"));
    check->OnCalc = QStringLiteral("varCheckCalc");
    check->CalcType = veGroupBeforeFooter;
    check->CalcGroup = QStringLiteral("Region");
    check->DataType = dtCurrency;
    auto* targetSub = Put<TReportSubReport>(regionFooter, QStringLiteral("subTargets"), 0, 6, 90, 0);
    TReportSection& target = targetSub->Report();
    target.DataPipeline = QStringLiteral("Targets");
    TReportBand& targetDetail = target.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand3"));
    targetDetail.Height = 5;
    Text(targetDetail, QStringLiteral("txtQuarter"), {}, QStringLiteral("Quarter"), 10, 0, 20);
    Text(targetDetail, QStringLiteral("txtTarget"), {}, QStringLiteral("Target"), 51, 0, 18,
         QStringLiteral("#,0.00;(#,0.00)"))
        ->Alignment = TTextAlign::Right;
    TReportBand& targetSummary = target.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand3"));
    targetSummary.Height = 5;
    Label(targetSummary, QStringLiteral("lblTargetTotal"), QStringLiteral("Target total"), 10, 0, 30);
    Calc(targetSummary, QStringLiteral("calcTarget"), QStringLiteral("Target"), 51, 0, 18,
         QStringLiteral("#,0.00;(#,0.00)"))
        ->Alignment = TTextAlign::Right;

    TReportBand& summary = body.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
    summary.Height = 6;
    Label(summary, QStringLiteral("lblGrand"), QStringLiteral("Grand total"), 0, 0, 30);
    Calc(summary, QStringLiteral("calcGrand"), QStringLiteral("Amount"), 51, 0, 18, QStringLiteral("#,0.00;(#,0.00)"))
        ->Alignment = TTextAlign::Right;
    Calc(summary, QStringLiteral("calcCount"), {}, 70, 0, 8, QStringLiteral("#,0"), {}, dcCount);
    auto* start = Var(summary, QStringLiteral("varStart"), 79, 0, 11, QStringLiteral("#,0"));
    start->OnCalc = QStringLiteral("varStartCalc");
    start->CalcType = veReportStart;

    TReportBand& footer = body.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
    footer.Height = 6;
    Label(footer, QStringLiteral("lblFooter"), QStringLiteral("Confidential"), 0, 1, 40);
  }

  // The fixture's pages, line by line, as every output must show them.
  static std::vector<QStringList> ExpectedPages() {
    return {
        {"Sales by Region Page 1 of 3", "Sales Report", "Region: East", "Shop: E1", "Fruit Apple 3 30.00 30.00",
         "Pear 12.50 42.50", "Dairy Milk 2 (4.00) 38.50", "Shop total 38.50 5", "Ann", "Bob", "Staff count 2",
         "Confidential"},
        {"Sales by Region Page 2 of 3", "Shop: E2", "Bakery Bread 1 5.00 43.50", "Cake 4 40.00 83.50",
         "Shop total 45.00 5", "Cid", "Staff count 1", "Shop: E3", "Grain Rice 10 100.00 183.50", "Oats 8.00 191.50",
         "Spice Salt 1 2.50 194.00", "Pepper 2 (1.50) 192.50", "Shop total 109.00 13", "Staff count 0",
         "Region total 192.50 3 192.50", "Q1 50.00", "Confidential"},
        {"Sales by Region Page 3 of 3", "Q2 60.00", "Target total 110.00", "Confidential"},
        {"Sales by Region Page 1 of 1", "Region: West", "Shop: W1", "Fruit Apple 1 10.00 202.50", "Shop total 10.00 1",
         "Dan", "Staff count 1", "Region total 10.00 1 10.00", "Q1 20.00", "Target total 20.00",
         "Grand total 202.50 10 100", "Confidential"},
    };
  }
};

}  // namespace report_test
