#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "platform/report/report_test_fixture.h"

namespace {

using namespace report_test;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(ReportGeneration, FixturePagesMatchTheExpectedTable) {
  SalesFixture f;
  auto model = f.report.Generate();
  auto expected = SalesFixture::ExpectedPages();
  ASSERT_EQ(model->PageCount(), static_cast<int>(expected.size()));
  const int pageNo[] = {1, 2, 3, 1}, pageCount[] = {3, 3, 3, 1};
  for (int p = 0; p < model->PageCount(); ++p) {
    EXPECT_EQ(model->LineTexts(p), expected[static_cast<size_t>(p)]) << "page " << p + 1;
    EXPECT_EQ(model->Pages[static_cast<size_t>(p)].PageNo, pageNo[p]);
    EXPECT_EQ(model->Pages[static_cast<size_t>(p)].PageCount, pageCount[p]);
  }
  // The kept-together shop moved whole to page 2 although its header had
  // room on page 1; the page footer sits on the bottom margin.
  auto shopE2 = model->ItemsOf(1, "txtShop");
  ASSERT_FALSE(shopE2.empty());
  EXPECT_NEAR(shopE2[0]->Rect.top(), 15, 1e-6);
  auto footer = model->ItemsOf(0, "lblFooter");
  ASSERT_EQ(footer.size(), 1u);
  EXPECT_NEAR(footer[0]->Rect.top(), 100, 1e-6);
  // Numbers keep their values for the spreadsheet.
  auto amount = model->ItemsOf(0, "txtAmount");
  ASSERT_EQ(amount.size(), 3u);
  EXPECT_DOUBLE_EQ(amount[2]->Value.AsDouble(), -4);
}

TEST(ReportGeneration, RunningTwiceGivesTheSamePages) {
  // Variables and calculations start again with each run and each pass,
  // and the pipelines reopen their datasets.
  SalesFixture f;
  auto first = f.report.Generate();
  auto second = f.report.Generate();
  ASSERT_EQ(first->PageCount(), second->PageCount());
  for (int p = 0; p < first->PageCount(); ++p) EXPECT_EQ(first->LineTexts(p), second->LineTexts(p));
  EXPECT_FALSE(f.sales.Active());  // the pipeline closed what it opened
}

TEST(ReportGeneration, OnePassCountsPagesAfterwards) {
  SalesFixture f;
  f.report.Settings().TwoPass = false;
  int starts = 0;
  f.report.Layout().StartSecondPass = QStringLiteral("secondPass");
  f.report.RegisterHandler(QStringLiteral("secondPass"), [&](TReportBand*) { ++starts; });
  auto model = f.report.Generate();
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(model->LineTexts(1).front(), "Sales by Region Page 2 of 3");
  f.report.Settings().TwoPass = true;
  f.report.Generate();
  EXPECT_EQ(starts, 1);
}

TEST(ReportGeneration, ProgressSeesEachPageAndCanStop) {
  SalesFixture f;
  std::vector<int> seen;
  auto model = f.report.Generate([&](const TPageModel& m, int page) {
    if (page >= 0) {
      seen.push_back(page);
      EXPECT_EQ(m.PageCount(), page + 1);
    }
    return true;
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_THROW(f.report.Generate([](const TPageModel&, int page) { return page < 1; }), EReportCancelled);
  EXPECT_FALSE(f.report.Running());
  EXPECT_FALSE(f.sales.Active());
}

// A layout file whose detail band has no height and prints 65,536 bands a
// record, inside a group kept together: pages hold a bounded number of
// items, and progress and its cancel run inside the first page already.
TEST(ReportGeneration, BandsOfNoHeightWithoutEndStayBounded) {
  SalesFixture f;
  TReportBand* detail = f.report.Layout().Body().Band(TBandKind::Detail);
  ASSERT_NE(detail, nullptr);
  detail->Height = 0;
  detail->BandsPerRecord = 65536;
  QTemporaryDir dir;
  f.report.TemplateFileName = dir.filePath(QStringLiteral("endless.rtm"));
  f.report.SaveToFile();
  f.report.LoadFromFile();
  ASSERT_EQ(f.report.Layout().Body().Band(TBandKind::Detail)->BandsPerRecord, 65536);
  f.report.Settings().TwoPass = false;

  int ticks = 0;
  std::vector<size_t> items;
  EXPECT_THROW(f.report.Generate([&](const TPageModel& m, int page) {
    if (page < 0) return ++ticks > 0;
    items.push_back(m.Pages[static_cast<size_t>(page)].Items.size());
    return items.size() < 3;
  }),
               EReportCancelled);
  ASSERT_EQ(items.size(), 3u);
  for (size_t n : items) {
    EXPECT_LE(n, 20000u);
    EXPECT_GT(n, 10000u);
  }
  EXPECT_GT(ticks, 3);

  int pages = 0, calls = 0;
  EXPECT_THROW(f.report.Generate([&](const TPageModel&, int page) {
    if (page >= 0) ++pages;
    return ++calls < 2;
  }),
               EReportCancelled);
  EXPECT_EQ(pages, 0);
  EXPECT_FALSE(f.report.Running());
  EXPECT_FALSE(f.sales.Active());
}

TEST(ReportGeneration, ReleasedPagesAreDroppedOnceProgressHasSeenThem) {
  // An output that draws each page as it ends keeps one page in memory.
  SalesFixture f;
  auto expected = SalesFixture::ExpectedPages();
  std::vector<QStringList> seen;
  auto model = f.report.Generate(
      [&](const TPageModel& m, int page) {
        if (page >= 0) seen.push_back(m.LineTexts(page));
        return true;
      },
      true);
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(model->PageCount(), static_cast<int>(expected.size()));
  for (const TReportPage& page : model->Pages) EXPECT_TRUE(page.Items.empty());
}

TEST(ReportGeneration, BandHiddenPerRecordAndEmptyMaster) {
  // A before-print handler hides the detail band of some records (the bank
  // reconciliation prints the unticked lines only); a master without rows
  // prints a blank report, or nothing.
  SalesFixture f;
  TReportBand* detail = f.report.Body().Band(TBandKind::Detail);
  detail->BeforePrint = QStringLiteral("ppDetailBand1BeforePrint");
  f.report.RegisterHandler(QStringLiteral("ppDetailBand1BeforePrint"), [&](TReportBand* band) {
    band->Visible = f.ppSales.FieldValue(QStringLiteral("Amount")).AsDouble() >= 0;
  });
  auto model = f.report.Generate();
  int details = 0;
  for (int p = 0; p < model->PageCount(); ++p) details += static_cast<int>(model->ItemsOf(p, "txtItem").size());
  EXPECT_EQ(details, 8);  // Milk and Pepper are negative

  SalesFixture empty;
  while (empty.sales.Rows().size()) empty.sales.RemoveRow(0);
  auto blank = empty.report.Generate();
  ASSERT_EQ(blank->PageCount(), 1);
  EXPECT_EQ(blank->LineTexts(0),
            (QStringList{"Sales by Region Page 1 of 1", "Sales Report", "Grand total 0.00 0 100", "Confidential"}));
  empty.report.Body().NoDataBehavior = ndNothing;
  EXPECT_EQ(empty.report.Generate()->PageCount(), 0);
}

TEST(ReportGeneration, ReportWithoutPipelinePrintsItsDetailOnce) {
  // The cheque: labels filled by code, custom paper.
  TReport report;
  report.Page().SetCustomPaper(172, 89);
  TReportBand& detail = report.Body().AddBand(TBandKind::Detail);
  detail.Height = 59;
  auto* name = Label(detail, QStringLiteral("ppLabelName"), {}, 9, 20.1, 100);
  auto* amount = Label(detail, QStringLiteral("ppLabelAmount"), {}, 129.6, 28, 30);
  report.Find<TReportLabel>(QStringLiteral("ppLabelName"))->Caption = QStringLiteral("John Smith");
  amount->Caption = QStringLiteral("1,234.50");
  auto model = report.Generate();
  ASSERT_EQ(model->PageCount(), 1);
  EXPECT_EQ(model->LineTexts(0), (QStringList{"John Smith", "1,234.50"}));
  EXPECT_NEAR(model->ItemsOf(0, "ppLabelName")[0]->Rect.left(), 6.35 + 9, 1e-9);
  EXPECT_NEAR(model->Pages[0].Width, 172, 1e-9);
  EXPECT_NEAR(model->Pages[0].Height, 89, 1e-9);
  (void)name;
}

TEST(ReportGeneration, ComponentsOfEachKind) {
  // A stretching memo pushes what lies below it down and grows its band; a
  // picture comes from a BLOB field, a damaged or oversized one prints as
  // none; a label naming a key takes the owner's text; hidden components
  // print nothing.
  TMemoryDataSet items;
  items.FieldDefs().Add("Code", TFieldType::ftString, 10);
  items.FieldDefs().Add("Remark", TFieldType::ftMemo);
  items.FieldDefs().Add("Photo", TFieldType::ftBlob);
  QImage red(40, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  Variant::Bytes photo(png.begin(), png.end());
  const QString longRemark = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
  items.AddRow({S("A"), Variant(longRemark.toStdU16String()), Variant(photo)});
  items.AddRow({S("B"), S("short"), Variant(Variant::Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'})});
  TDataSource ds(&items);
  TReportPipeline pipeline(QStringLiteral("Items"), &ds);
  TReport report;
  report.AddPipeline(&pipeline);
  report.PrintTime = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);
  report.TextLookup = [](const QString& key) { return key == "Remark.Caption" ? QStringLiteral("Remark:") : key; };
  report.Body().DataPipeline = QStringLiteral("Items");
  TReportBand& header = report.Body().AddBand(TBandKind::PageHeader);
  header.Height = 6;
  Put<TReportSystemVariable>(header, QStringLiteral("sysPrinted"), 0, 0, 60)->VarType = vtPrintDateTime;
  TReportBand& detail = report.Body().AddBand(TBandKind::Detail);
  detail.Height = 20;
  Text(detail, QStringLiteral("txtCode"), {}, QStringLiteral("Code"), 0, 0, 20);
  Label(detail, QStringLiteral("lblRemark"), QStringLiteral("Remark"), 0, 5, 20)->CaptionKey =
      QStringLiteral("Remark.Caption");
  auto* memo = Put<TReportDBMemo>(detail, QStringLiteral("memRemark"), 21, 5, 25, 5);
  memo->DataField = QStringLiteral("Remark");
  Label(detail, QStringLiteral("lblBelow"), QStringLiteral("below"), 0, 12, 20);
  auto* pic = Put<TReportDBImage>(detail, QStringLiteral("imgPhoto"), 60, 0, 20, 10);
  pic->DataField = QStringLiteral("Photo");
  Put<TReportShape>(detail, QStringLiteral("shpFrame"), 0, 0, 90, 19);
  Label(detail, QStringLiteral("lblHidden"), QStringLiteral("hidden"), 50, 0, 10)->Visible = false;

  auto model = report.Generate();
  ASSERT_EQ(model->PageCount(), 1);
  EXPECT_EQ(model->ItemsOf(0, "sysPrinted")[0]->Text, "2024-03-05 14:30:00");
  auto remark = model->ItemsOf(0, "lblRemark");
  ASSERT_EQ(remark.size(), 2u);
  EXPECT_EQ(remark[0]->Text, "Remark:");
  auto memos = model->ItemsOf(0, "memRemark");
  ASSERT_EQ(memos.size(), 2u);
  const double growth = memos[0]->Rect.height() - 5;
  EXPECT_GT(growth, 4) << "the memo wraps onto several lines";
  auto below = model->ItemsOf(0, "lblBelow");
  EXPECT_NEAR(below[0]->Rect.top() - memos[0]->Rect.top(), 7 + growth, 1e-6);
  auto codes = model->ItemsOf(0, "txtCode");
  EXPECT_NEAR(codes[1]->Rect.top() - codes[0]->Rect.top(), 20 + growth, 1e-6);
  EXPECT_NEAR(memos[1]->Rect.height(), 5, 1e-6) << "a short text keeps the design height";
  auto pictures = model->ItemsOf(0, "imgPhoto");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]->Picture.size(), QSize(40, 20));
  EXPECT_TRUE(pictures[0]->Stretch);
  EXPECT_EQ(model->ItemsOf(0, "shpFrame").size(), 2u);
  EXPECT_TRUE(model->ItemsOf(0, "lblHidden").empty());
}

TEST(ReportGeneration, GroupsEndWhereTheNextRecordBreaksWhetherReadAheadOrStepped) {
  // Groups of one record, a group whose value is empty and a last record
  // alone in its group. Breaking on a stored field, the runner reads the
  // next record where it lies and moves the dataset once per record; a
  // detail that leaves masters without rows unprinted makes it step there
  // and back. Both print the same pages.
  for (bool stepped : {false, true}) {
    SCOPED_TRACE(stepped ? "stepped" : "read ahead");
    TMemoryDataSet sales, regions;
    sales.FieldDefs().Add("Region", TFieldType::ftString, 10);
    sales.FieldDefs().Add("Item", TFieldType::ftString, 10);
    sales.FieldDefs().Add("Amount", TFieldType::ftFloat);
    sales.AddRow({S("East"), S("Apple"), F(10)});
    sales.AddRow({S(""), S("Pear"), F(5)});
    sales.AddRow({S(""), S("Plum"), F(7)});
    sales.AddRow({S("North"), S("Fig"), F(3)});
    sales.AddRow({S("West"), S("Kiwi"), F(4)});
    regions.FieldDefs().Add("Region", TFieldType::ftString, 10);
    for (const char* r : {"", "East", "North", "West"}) regions.AddRow({S(r)});
    TDataSource dsSales(&sales), dsRegions(&regions);
    TReportPipeline ppSales(QStringLiteral("Sales"), &dsSales), ppRegions(QStringLiteral("Regions"), &dsRegions);
    TReport report;
    report.AddPipeline(&ppSales);
    if (stepped) {
      ppRegions.SetMaster(&ppSales, QStringLiteral("Region"), QStringLiteral("Region"));
      report.AddPipeline(&ppRegions);
    }
    report.Settings().TwoPass = true;
    TReportSection& body = report.Body();
    body.DataPipeline = QStringLiteral("Sales");
    TReportGroup& region = body.AddGroup(QStringLiteral("Region"), QStringLiteral("Region"));
    region.Header().Height = 5;
    Label(region.Header(), QStringLiteral("lblRegion"), QStringLiteral("Region:"), 0, 0, 15);
    Text(region.Header(), QStringLiteral("txtRegion"), {}, QStringLiteral("Region"), 16, 0, 30);
    TReportBand& detail = body.AddBand(TBandKind::Detail);
    detail.Height = 5;
    Text(detail, QStringLiteral("txtItem"), {}, QStringLiteral("Item"), 0, 0, 20);
    Text(detail, QStringLiteral("txtAmount"), {}, QStringLiteral("Amount"), 30, 0, 15, QStringLiteral("#,0"));
    region.Footer().Height = 5;
    Label(region.Footer(), QStringLiteral("lblTotal"), QStringLiteral("Total"), 0, 0, 15);
    Text(region.Footer(), QStringLiteral("txtFooterRegion"), {}, QStringLiteral("Region"), 16, 0, 20);
    Calc(region.Footer(), QStringLiteral("calcRegion"), QStringLiteral("Amount"), 40, 0, 15, QStringLiteral("#,0"),
         QStringLiteral("Region"));
    TReportBand& summary = body.AddBand(TBandKind::Summary);
    summary.Height = 5;
    Label(summary, QStringLiteral("lblGrand"), QStringLiteral("Grand"), 0, 0, 15);
    Calc(summary, QStringLiteral("calcGrand"), QStringLiteral("Amount"), 40, 0, 15, QStringLiteral("#,0"));
    int scrolls = 0;
    sales.AfterScroll = [&](TDataSet*) { ++scrolls; };

    auto model = report.Generate();
    ASSERT_EQ(model->PageCount(), 1);
    EXPECT_EQ(model->LineTexts(0),
              (QStringList{"Region: East", "Apple 10", "Total East 10", "Region:", "Pear 5", "Plum 7", "Total 12",
                           "Region: North", "Fig 3", "Total North 3", "Region: West", "Kiwi 4", "Total West 4",
                           "Grand 29"}));
    // The open, then in each pass the first record and one step to each
    // next record.
    if (!stepped) {
      EXPECT_EQ(scrolls, 1 + 2 * 5);
    }
  }
}

}  // namespace
