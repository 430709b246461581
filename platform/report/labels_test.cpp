#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/report/code39.h"
#include "platform/report/page_painter.h"
#include "platform/report/report_test_fixture.h"

namespace {

using namespace report_test;

// A bar-code label sheet: A4, three columns of ten labels, and the label
// dialogs' skip-and-copies mechanism written on the report's hooks the way
// a label dialog does it.
struct LabelSheet {
  TMemoryDataSet stock;
  TDataSource dsStock{&stock};
  TReportPipeline ppStock{QStringLiteral("Stock"), &dsStock};
  TReport report;
  static constexpr double kTop = 13.716, kRow = 27.94;
  const std::vector<double> columns{6.35, 73.152, 139.954};

  int FSkip = 1, FCopy = 1, PrintCount = 0, FTotalBandsPerColumn = 0;

  explicit LabelSheet(int records) {
    stock.FieldDefs().Add("StockCode", TFieldType::ftString, 15);
    stock.FieldDefs().Add("BarCode", TFieldType::ftString, 20);
    for (int i = 1; i <= records; ++i)
      stock.AddRow({Variant(QStringLiteral("R%1").arg(i).toStdU16String()),
                    Variant(QStringLiteral("CODE-%1").arg(i).toStdU16String())});
    report.AddPipeline(&ppStock);
    TPageSetup& page = report.Page();
    page.SetPaper("A4");
    page.MarginTop = kTop;
    page.MarginLeft = 6.35;
    page.MarginRight = page.MarginBottom = 0;
    page.Columns = 3;
    page.ColumnPositions = columns;
    page.ColumnWidth = 64.008;
    TReportSection& body = report.Body();
    body.DataPipeline = QStringLiteral("Stock");
    body.AddBand(TBandKind::ColumnHeader).Height = 0;
    body.AddBand(TBandKind::ColumnFooter).AlignToBottom = true;
    TReportBand& detail = body.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
    detail.Height = kRow;
    Label(detail, QStringLiteral("lblCode"), QStringLiteral("Code:"), 2, 2, 15);
    Text(detail, QStringLiteral("txtCode"), {}, QStringLiteral("StockCode"), 18, 2, 30);
    auto* bars = Put<TReportDBBarCode>(detail, QStringLiteral("bcBarCode"), 2, 8, 60, 12);
    bars->DataField = QStringLiteral("BarCode");
    Put<TReportLine>(detail, QStringLiteral("lnFrame"), 0, 0, 60, 0);

    // The dialog's hooks.
    report.Layout().BeforePrint = QStringLiteral("ppReport1BeforePrint");
    report.Layout().StartSecondPass = QStringLiteral("ppReport1StartSecondPass");
    report.Layout().EndColumn = QStringLiteral("ppReport1EndColumn");
    detail.BeforePrint = QStringLiteral("LabelBandBeforePrint");
    report.RegisterHandler(QStringLiteral("ppReport1BeforePrint"), [this](TReportBand*) { ResetLabelCount(); });
    report.RegisterHandler(QStringLiteral("ppReport1StartSecondPass"), [this](TReportBand*) { ResetLabelCount(); });
    report.RegisterHandler(QStringLiteral("ppReport1EndColumn"), [this](TReportBand*) {
      if (FTotalBandsPerColumn == 0) FTotalBandsPerColumn = report.DetailBandsInColumn();
    });
    report.RegisterHandler(QStringLiteral("LabelBandBeforePrint"), [this](TReportBand* band) {
      ++PrintCount;
      if (PrintCount == FSkip + FCopy + 2) band->BandsPerRecord = FCopy;
      int position = report.DetailBandsInColumn() + (report.CurrentColumn() - 1) * FTotalBandsPerColumn;
      if (position == FSkip - 1) SetPrintables(true);
      if (position == FSkip + FCopy - 1) band->BandsPerRecord = FCopy;
    });
  }

  void SetPrintables(bool visible) {
    for (TReportComponent* c : report.Layout().AllComponents())
      if (c->Kind() == TComponentKind::Label || c->Kind() == TComponentKind::DBText ||
          c->Kind() == TComponentKind::DBBarCode)
        c->Visible = visible;
  }

  void ResetLabelCount() {
    report.Body().Band(TBandKind::Detail)->BandsPerRecord = FSkip + FCopy - 1;
    FTotalBandsPerColumn = 0;
    PrintCount = 0;
    SetPrintables(false);
  }

  // Positions from 1, down the columns, of each record's labels, read from
  // the page model.
  std::map<QString, std::vector<int>> Positions(const TPageModel& model) {
    std::map<QString, std::vector<int>> out;
    for (const TDrawItem* i : model.ItemsOf(0, "txtCode")) {
      int column = 0;
      while (column + 1 < 3 && i->Rect.left() >= columns[static_cast<size_t>(column + 1)]) ++column;
      int row = static_cast<int>(std::lround((i->Rect.top() - 2 - kTop) / kRow));
      out[i->Text].push_back(1 + row + 10 * column);
    }
    return out;
  }
};

TEST(ReportLabels, SkipAndCopiesFillThePositions) {
  struct Case {
    int skip, copies;
    bool twoPass;
    std::map<QString, std::vector<int>> expected;
    int frames;  // lines print on skipped positions too
  };
  const Case cases[] = {
      {4, 2, false, {{"R1", {5, 6}}, {"R2", {7, 8}}, {"R3", {9, 10}}, {"R4", {11, 12}}, {"R5", {13, 14}}}, 14},
      {4, 2, true, {{"R1", {5, 6}}, {"R2", {7, 8}}, {"R3", {9, 10}}, {"R4", {11, 12}}, {"R5", {13, 14}}}, 14},
      {0,
       3,
       false,
       {{"R1", {1, 2, 3}}, {"R2", {4, 5, 6}}, {"R3", {7, 8, 9}}, {"R4", {10, 11, 12}}, {"R5", {13, 14, 15}}},
       15},
      {0, 1, false, {{"R1", {1}}, {"R2", {2}}, {"R3", {3}}, {"R4", {4}}, {"R5", {5}}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "skip " << c.skip << " copies " << c.copies << " two passes " << c.twoPass);
    LabelSheet sheet(5);
    sheet.report.Settings().TwoPass = c.twoPass;
    sheet.FSkip = std::max(1, c.skip + 1);
    sheet.FCopy = std::max(1, c.copies);
    auto model = sheet.report.Generate();
    ASSERT_EQ(model->PageCount(), 1);
    EXPECT_EQ(sheet.Positions(*model), c.expected);
    EXPECT_EQ(model->ItemsOf(0, "lnFrame").size(), static_cast<size_t>(c.frames));
  }
}

TEST(ReportLabels, ColumnsAreFilledDownThenAcrossAndOntoTheNextSheet) {
  LabelSheet sheet(31);
  auto model = sheet.report.Generate();
  ASSERT_EQ(model->PageCount(), 2);
  auto positions = sheet.Positions(*model);
  EXPECT_EQ(positions["R10"], std::vector<int>{10});
  EXPECT_EQ(positions["R11"], std::vector<int>{11});  // top of the second column
  EXPECT_EQ(positions["R30"], std::vector<int>{30});
  EXPECT_EQ(sheet.FTotalBandsPerColumn, 10);
  auto next = model->ItemsOf(1, "txtCode");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]->Text, "R31");
  EXPECT_NEAR(next[0]->Rect.left(), 6.35 + 18, 1e-9);
}

// Code 39 as the standard gives it: five bars and four spaces, "1" wide.
const std::map<QChar, const char*>& Code39Table() {
  static const std::map<QChar, const char*> table = {
      {'0', "000110100"}, {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"}, {'4', "000110001"},
      {'5', "100110000"}, {'6', "001110000"}, {'7', "000100101"}, {'8', "100100100"}, {'9', "001100100"},
      {'C', "101001000"}, {'D', "000011001"}, {'E', "100011000"}, {'O', "100010010"}, {'X', "010010001"},
      {'Y', "110010000"}, {'Z', "011010000"}, {'-', "010000101"}, {'.', "110000100"}, {' ', "011000100"},
      {'$', "010101000"}, {'/', "010100010"}, {'+', "010001010"}, {'%', "000101010"}, {'*', "010010100"},
  };
  return table;
}

// Reads the bars along one row of dots: runs of dark and light dots become
// narrow and wide elements, nine to a character.
QString ReadCode39(const QImage& img, int y, int from, int to, double& narrowDots, double& ratio) {
  std::vector<int> runs;
  bool dark = false;
  int run = 0;
  for (int x = from; x < to; ++x) {
    bool d = qGray(img.pixel(x, y)) < 128;
    if (runs.empty() && !dark && !d) continue;  // light before the first bar
    if (d == dark) {
      ++run;
    } else {
      if (run) runs.push_back(run);
      dark = d;
      run = 1;
    }
  }
  if (dark && run) runs.push_back(run);
  int smallest = *std::min_element(runs.begin(), runs.end());
  double narrowSum = 0, wideSum = 0;
  int narrow = 0, wide = 0;
  QString pattern;
  for (int r : runs) {
    bool isWide = r > 2 * smallest;
    pattern += isWide ? '1' : '0';
    (isWide ? wideSum : narrowSum) += r;
    ++(isWide ? wide : narrow);
  }
  narrowDots = narrowSum / narrow;
  ratio = (wideSum / wide) / narrowDots;
  QString text;
  for (qsizetype at = 0; at + 9 <= pattern.size(); at += 10) {
    QString symbol = pattern.mid(at, 9);
    QChar found = '?';
    for (auto [c, p] : Code39Table())
      if (symbol == QLatin1String(p)) found = c;
    text += found;
  }
  return text;
}

TEST(ReportLabels, Code39ReadsBackAtPrintResolution) {
  const QString codes[] = {"0123456789", "CODE-39", "ZX 4.5", "$/+%", "e1"};
  LabelSheet sheet(0);
  for (const QString& code : codes)
    sheet.stock.AddRow({Variant(code.toStdU16String()), Variant(code.toStdU16String())});
  sheet.SetPrintables(true);
  sheet.report.Layout().BeforePrint.clear();
  sheet.report.Body().Band(TBandKind::Detail)->BeforePrint.clear();
  auto model = sheet.report.Generate();
  const double dpi = 600;
  QImage img = RenderPage(model->Pages[0], dpi);
  auto bars = model->ItemsOf(0, "bcBarCode");
  ASSERT_EQ(bars.size(), 5u);
  for (size_t i = 0; i < bars.size(); ++i) {
    const QRectF r = bars[i]->Rect;
    int y = static_cast<int>(r.center().y() * dpi / 25.4);
    double narrowDots = 0, ratio = 0;
    QString read = ReadCode39(img, y, static_cast<int>(r.left() * dpi / 25.4) - 20,
                              static_cast<int>(r.right() * dpi / 25.4) + 20, narrowDots, ratio);
    EXPECT_EQ(read, "*" + codes[i].toUpper() + "*");
    EXPECT_NEAR(narrowDots * 25.4 / dpi, 0.254, 0.02) << codes[i].toStdString();
    EXPECT_NEAR(ratio, 3, 0.1) << codes[i].toStdString();
  }
  // A character Code 39 has not prints no bars.
  EXPECT_FALSE(Code39Elements(QStringLiteral("A_B"), 3));
  EXPECT_FALSE(Code39Elements(QString(), 3));
}

}  // namespace
