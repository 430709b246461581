#include <gtest/gtest.h>

#include <algorithm>

#include "platform/report/report_test_fixture.h"

namespace {

using namespace report_test;

// Customers and their orders, both in ascending order of the code by
// character code ("b" after every capital).
struct Shop {
  TMemoryDataSet customers, orders;
  TDataSource dsCustomers{&customers}, dsOrders{&orders};
  TReportPipeline ppCustomers{QStringLiteral("Customers"), &dsCustomers};
  TReportPipeline ppOrders{QStringLiteral("Orders"), &dsOrders};
  TReport report;

  using People = std::vector<std::pair<const char*, const char*>>;
  explicit Shop(const People& people = {{"A", "Ann"}, {"B", "Bob"}, {"C", "Cid"}, {"D", "Dan"}, {"b", "bea"}}) {
    customers.FieldDefs().Add("Code", TFieldType::ftString, 10);
    customers.FieldDefs().Add("Name", TFieldType::ftString, 20);
    for (auto [code, name] : people) customers.AddRow({S(code), S(name)});
    orders.FieldDefs().Add("Code", TFieldType::ftString, 10);
    orders.FieldDefs().Add("OrderNo", TFieldType::ftString, 10);
    for (auto [code, no] : {std::pair{"A", "A1"}, {"A", "A2"}, {"B", "B1"}, {"C", "C1"}, {"b", "b1"}})
      orders.AddRow({S(code), S(no)});
    report.AddPipeline(&ppCustomers);
    report.AddPipeline(&ppOrders);
    report.Page().SetPaper("A4");
    TReportSection& body = report.Body();
    body.DataPipeline = QStringLiteral("Customers");
    TReportBand& detail = body.AddBand(TBandKind::Detail);
    detail.Height = 5;
    Text(detail, QStringLiteral("txtCode"), {}, QStringLiteral("Code"), 0, 0, 20);
    auto* sub = Put<TReportSubReport>(detail, QStringLiteral("subOrders"), 0, 5, 100, 0);
    sub->Report().DataPipeline = QStringLiteral("Orders");
    TReportBand& line = sub->Report().AddBand(TBandKind::Detail);
    line.Height = 5;
    Text(line, QStringLiteral("txtOrder"), {}, QStringLiteral("OrderNo"), 10, 0, 20);
  }

  QStringList Lines() {
    auto model = report.Generate();
    QStringList out;
    for (int p = 0; p < model->PageCount(); ++p) out += model->LineTexts(p);
    return out;
  }
};

TEST(ReportPipelines, MasterDetailLinks) {
  struct Case {
    const char* what;
    bool caseSensitive;
    TCollationType collation;
    bool skip;
    QStringList lines;
  };
  const Case cases[] = {
      {"character codes, masters without detail skipped",
       true,
       ctASCII,
       true,
       {"A", "A1", "A2", "B", "B1", "C", "C1", "b", "b1"}},
      {"character codes, masters without detail kept",
       true,
       ctASCII,
       false,
       {"A", "A1", "A2", "B", "B1", "C", "C1", "D", "b", "b1"}},
      // Without case the details are out of the link's order, so "b"
      // finds B's order and its own is never reached: why the dialogs ask
      // for character codes.
      {"any case", false, ctASCII, false, {"A", "A1", "A2", "B", "B1", "C", "C1", "D", "b", "B1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop;
    shop.ppOrders.SetMaster(&shop.ppCustomers, QStringLiteral("Code"), QStringLiteral("Code"));
    shop.ppOrders.Links[0].CaseSensitive = c.caseSensitive;
    shop.ppOrders.Links[0].Collation = c.collation;
    shop.ppOrders.SkipWhenNoRecords = c.skip;
    EXPECT_EQ(shop.Lines(), c.lines);
  }
}

TEST(ReportPipelines, MastersInAnyOrderFindTheirDetails) {
  // The orders stay in code order; the masters skip codes, repeat them,
  // go back, and ask for codes before the first and after the last order.
  // From the second step back the pipeline searches its list of runs, so
  // the later masters of each case go through it.
  struct Case {
    const char* what;
    Shop::People masters;
    QStringList lines;
  };
  const Case cases[] = {
      {"skipping codes",
       {{"0", ""}, {"A", ""}, {"Ab", ""}, {"C", ""}, {"D", ""}, {"b", ""}, {"c", ""}},
       {"0", "A", "A1", "A2", "Ab", "C", "C1", "D", "b", "b1", "c"}},
      {"repeated codes",
       {{"A", ""}, {"A", ""}, {"B", ""}, {"B", ""}, {"B", ""}, {"b", ""}, {"b", ""}},
       {"A", "A1", "A2", "A", "A1", "A2", "B", "B1", "B", "B1", "B", "B1", "b", "b1", "b", "b1"}},
      {"going back",
       {{"b", ""}, {"C", ""}, {"A", ""}, {"c", ""}, {"B", ""}, {"0", ""}, {"b", ""}, {"A", ""}, {"D", ""}, {"C", ""}},
       {"b", "b1", "C", "C1", "A", "A1", "A2", "c", "B", "B1", "0", "b", "b1", "A", "A1", "A2", "D", "C", "C1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop(c.masters);
    shop.ppOrders.SetMaster(&shop.ppCustomers, QStringLiteral("Code"), QStringLiteral("Code"));
    shop.ppOrders.Links[0].CaseSensitive = true;
    shop.ppOrders.Links[0].Collation = ctASCII;
    shop.ppOrders.SkipWhenNoRecords = false;
    EXPECT_EQ(shop.Lines(), c.lines);
    // A second run starts afresh and prints the same.
    EXPECT_EQ(shop.Lines(), c.lines);
  }
}

TEST(ReportPipelines, DetailChangedWhileTheReportRunsIsSearchedAfresh) {
  // Masters out of order make the orders pipeline list its runs; an order
  // added and the orders read again must then be found, not missed by a
  // stale list.
  Shop shop({{"C", ""}, {"A", ""}, {"C", ""}, {"A", ""}, {"C", ""}, {"A", ""}});
  shop.ppOrders.SetMaster(&shop.ppCustomers, QStringLiteral("Code"), QStringLiteral("Code"));
  shop.ppOrders.Links[0].CaseSensitive = true;
  shop.ppOrders.Links[0].Collation = ctASCII;
  shop.ppOrders.SkipWhenNoRecords = false;
  shop.customers.Open();
  shop.orders.Open();
  shop.ppCustomers.BeginReport();
  shop.ppOrders.BeginReport();
  const auto OrdersOf = [&](int recNo) {
    shop.customers.SetRecNo(recNo);
    QStringList out;
    for (bool more = shop.ppOrders.First(); more; more = shop.ppOrders.Next())
      out << FromU16(shop.ppOrders.FieldValue(QStringLiteral("OrderNo")).AsString());
    return out;
  };
  EXPECT_EQ(OrdersOf(1), QStringList{"C1"});
  EXPECT_EQ(OrdersOf(2), (QStringList{"A1", "A2"}));
  EXPECT_EQ(OrdersOf(3), QStringList{"C1"});
  EXPECT_EQ(OrdersOf(4), (QStringList{"A1", "A2"}));
  // Another program adds an order of A's at the front; the orders are read
  // again.
  shop.orders.AddRow({S("A"), S("A0")});
  std::vector<TMemoryDataSet::Row> rows = shop.orders.Rows();
  std::rotate(rows.begin(), rows.end() - 1, rows.end());
  while (!shop.orders.Rows().empty()) shop.orders.RemoveRow(0);
  for (const auto& r : rows) shop.orders.AddRow(r.values);
  shop.orders.Refresh();
  EXPECT_EQ(OrdersOf(5), QStringList{"C1"});
  EXPECT_EQ(OrdersOf(6), (QStringList{"A0", "A1", "A2"}));
  shop.ppOrders.EndReport();
  shop.ppCustomers.EndReport();
}

TEST(ReportPipelines, LookupWithoutMatchPrintsEmptyFields) {
  // Orders are the master; the customer's name comes from a lookup
  // pipeline. An order of an unknown customer still prints, without name.
  Shop shop;
  shop.orders.AddRow({S("Z"), S("Z1")});
  shop.report.Body().DataPipeline = QStringLiteral("Orders");
  TReportBand& detail = *shop.report.Body().Band(TBandKind::Detail);
  detail.Components().back()->Visible = false;  // the sub-report
  static_cast<TReportDBText&>(*detail.Components().front()).DataPipeline = QStringLiteral("Orders");
  Text(detail, QStringLiteral("txtOrderNo"), QStringLiteral("Orders"), QStringLiteral("OrderNo"), 20, 0, 20);
  Text(detail, QStringLiteral("txtName"), QStringLiteral("Customers"), QStringLiteral("Name"), 40, 0, 20);
  shop.ppCustomers.SetMaster(&shop.ppOrders, QStringLiteral("Code"), QStringLiteral("Code"));
  shop.ppCustomers.Links[0].CaseSensitive = true;
  shop.ppCustomers.Links[0].Collation = ctASCII;
  shop.ppCustomers.SkipWhenNoRecords = false;
  EXPECT_EQ(shop.Lines(), (QStringList{"A A1 Ann", "A A2 Ann", "B B1 Bob", "C C1 Cid", "b b1 bea", "Z Z1"}));
  // Links that go round are refused when they are made.
  EXPECT_THROW(shop.ppOrders.SetMaster(&shop.ppCustomers, QStringLiteral("Code"), QStringLiteral("Code")), Exception);
}

TEST(ReportPipelines, DetailLinkedByTheDataLayerAndCurrentRecordOnly) {
  // The orders table follows the customers itself; the report only moves
  // the master.
  Shop shop;
  shop.orders.SetMasterSource(&shop.dsCustomers);
  shop.orders.SetMasterFields(QStringLiteral("Code"));
  shop.orders.SetDetailFields(QStringLiteral("Code"));
  shop.ppOrders.OpenDataSource = false;
  shop.customers.Open();
  shop.orders.Open();
  EXPECT_EQ(shop.Lines(), (QStringList{"A", "A1", "A2", "B", "B1", "C", "C1", "D", "b", "b1"}));

  // The till prints the memo it stands on.
  shop.customers.Open();
  ASSERT_TRUE(shop.customers.Locate(QStringLiteral("Code"), S("C"), {}));
  shop.ppCustomers.CurrentRecordOnly = true;
  EXPECT_EQ(shop.Lines(), (QStringList{"C", "C1"}));
}

}  // namespace
