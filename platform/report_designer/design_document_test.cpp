#include "platform/report_designer/design_document.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/layout_file.h"
#include "platform/report/report_test_fixture.h"
#include "platform/report/report_test_tools.h"
#include "platform/report_designer/report_designer.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/test_folder.h"

namespace {

using namespace report_test;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const TBandRef kShopFooter{{}, TBandKind::GroupFooter, QStringLiteral("Shop")};
const TBandRef kSummary{{}, TBandKind::Summary, {}};

std::vector<Variant> ValuesOf(const TPageModel& m, const QString& component) {
  std::vector<Variant> out;
  for (int p = 0; p < m.PageCount(); ++p)
    for (const TDrawItem* item : m.ItemsOf(p, component)) out.push_back(item->Value);
  return out;
}

// The edits a shop owner makes on a report, as the designer's commands:
// what the next run prints follows each of them, saving puts the layout
// in the template file (its folder made) and in the report, and another
// report loading that file prints the same pages.
TEST(ReportDesignDocument, EditsSavedPrintAsDesigned) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  f.report.TemplateFileName = QString::fromStdString((tmp / "Reports/EDaySum.RTM").string());
  const TReportLayout* own = &f.report.Layout();
  const QByteArray builtIn = LayoutToJson(f.report.Layout());
  TDesignDocument d(f.report);

  d.Select({QStringLiteral("lblShopTotal")});
  d.MoveSelected(10, 0);
  d.SetProperty(QStringLiteral("lblShopTotal"), QStringLiteral("Caption"), QStringLiteral("Shop sum"));
  d.SetProperty(QStringLiteral("txtAmount"), QStringLiteral("DisplayFormat"), QStringLiteral("#,0.0000"));
  TReportComponent* sum = d.AddComponent(kShopFooter, TComponentKind::DBCalc, 30.4, 0);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->Name, "DBCalc1");
  EXPECT_EQ(sum->Left, 30);
  d.SetProperty(sum->Name, QStringLiteral("DataField"), QStringLiteral("qty"));  // the field's own spelling is kept
  d.SetProperty(QStringLiteral("DBCalc1"), QStringLiteral("ResetGroup"), QStringLiteral("Shop"));
  d.AddComponent({{}, TBandKind::PageHeader, {}}, TComponentKind::Line, 0, 8);
  d.SetPage({QStringLiteral("A4"), 0, 0, TOrientation::Landscape, 5, 5, 5, 5, 1});
  EXPECT_TRUE(d.Modified());

  // The preview runs the working layout; the report keeps its own.
  auto model = d.Generate();
  EXPECT_EQ(&f.report.Layout(), own);
  EXPECT_EQ(LayoutToJson(f.report.Layout()), builtIn);
  ASSERT_GT(model->PageCount(), 0);
  for (const TReportPage& page : model->Pages) {
    EXPECT_EQ(page.Width, 297);
    EXPECT_EQ(page.Height, 210);
  }
  const TDrawItem* label = model->ItemsOf(0, QStringLiteral("lblShopTotal")).at(0);
  EXPECT_EQ(label->Text, "Shop sum");
  EXPECT_DOUBLE_EQ(label->Rect.left(), 5 + 10);
  EXPECT_EQ(model->ItemsOf(0, QStringLiteral("txtAmount")).at(0)->Text, "30.0000");
  // The sum of each shop's quantities (E1, E2, E3, W1).
  std::vector<double> sums;
  for (const Variant& v : ValuesOf(*model, QStringLiteral("DBCalc1"))) sums.push_back(v.AsDouble());
  EXPECT_EQ(sums, (std::vector<double>{5, 5, 13, 1}));
  EXPECT_FALSE(model->ItemsOf(0, QStringLiteral("Line1")).empty());

  d.Save();
  EXPECT_FALSE(d.Modified());
  ASSERT_TRUE(QFileInfo(f.report.TemplateFileName).isFile());
  EXPECT_EQ(LayoutToJson(f.report.Layout()), LayoutToJson(d.Layout()));
  auto mine = f.report.Generate();

  SalesFixture other;
  other.report.TemplateFileName = f.report.TemplateFileName;
  other.report.LoadFromFile();
  auto theirs = other.report.Generate();
  ASSERT_EQ(theirs->PageCount(), mine->PageCount());
  for (int p = 0; p < mine->PageCount(); ++p) {
    EXPECT_EQ(theirs->LineTexts(p), mine->LineTexts(p));
    EXPECT_EQ(theirs->LineTexts(p), model->LineTexts(p));
  }
}

// A save that fails (the disk full) leaves the file saved before, no
// half-written file beside it, and the report's layout as they were; the
// changes stay in the designer to be saved again.
TEST(ReportDesignDocument, FailedSaveKeepsFileAndReport) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  const QString folder = QString::fromStdString((tmp / "Reports").string());
  f.report.TemplateFileName = folder + "/EDaySum.RTM";
  TDesignDocument d(f.report);
  // The hook a label dialog gives its detail bands travels with the layout.
  d.Layout().Body().Band(TBandKind::Detail)->BeforePrint = QStringLiteral("LabelBandBeforePrint");
  d.Save();
  QFile saved(f.report.TemplateFileName);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray first = saved.readAll();
  saved.close();
  EXPECT_EQ(ReadLayoutFile(f.report.TemplateFileName)->Body().Band(TBandKind::Detail)->BeforePrint,
            "LabelBandBeforePrint");

  d.Select({QStringLiteral("lblGrand")});
  d.MoveSelected(0, 3);
  const QByteArray reportBefore = LayoutToJson(f.report.Layout());
  {
    FileSizeLimit limit(first.size() / 2);
    EXPECT_THROW(d.Save(), EReportError);
  }
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), first);
  EXPECT_EQ(FilesIn(folder), QStringList{"EDaySum.RTM"});
  EXPECT_EQ(LayoutToJson(f.report.Layout()), reportBefore);
  EXPECT_TRUE(d.Modified());
  d.Save();
  EXPECT_EQ(f.report.Find<TReportLabel>(QStringLiteral("lblGrand"))->Top, 3);
}

// Undo takes back each step in turn and redo repeats it; a new edit
// drops what could be redone.
TEST(ReportDesignDocument, UndoAndRedoSteps) {
  SalesFixture f;
  TDesignDocument d(f.report);
  EXPECT_FALSE(d.CanUndo());
  d.Select({QStringLiteral("lblRegion"), QStringLiteral("txtRegion")});
  d.MoveSelected(3, 2);
  d.MoveSelected(-1, 0);
  EXPECT_EQ(d.Component(QStringLiteral("lblRegion"))->Left, 2);
  EXPECT_EQ(d.Component(QStringLiteral("txtRegion"))->Left, 18);
  d.Undo();
  EXPECT_EQ(d.Component(QStringLiteral("lblRegion"))->Left, 3);
  d.Undo();
  EXPECT_EQ(d.Component(QStringLiteral("lblRegion"))->Left, 0);
  EXPECT_EQ(d.Component(QStringLiteral("txtRegion"))->Top, 0);
  EXPECT_EQ(d.Selection(), (QStringList{"lblRegion", "txtRegion"}));
  d.Redo();
  EXPECT_EQ(d.Component(QStringLiteral("txtRegion"))->Left, 19);
  // Nothing moves past its band's left or top edge.
  d.MoveSelected(-50, -50);
  EXPECT_EQ(d.Component(QStringLiteral("lblRegion"))->Left, 0);
  EXPECT_EQ(d.Component(QStringLiteral("lblRegion"))->Top, 0);
  EXPECT_FALSE(d.CanRedo());
  d.DeleteSelected();
  EXPECT_FALSE(d.Component(QStringLiteral("txtRegion")));
  d.Undo();
  EXPECT_TRUE(d.Component(QStringLiteral("txtRegion")));
}

// Values a user can get wrong are refused with the designer's text, and
// the layout and its undo steps stay as they were.
TEST(ReportDesignDocument, WrongValuesAreRefusedAndChangeNothing) {
  SalesFixture f;
  TDesignDocument d(f.report);
  struct Case {
    const char *component, *key, *value, *message;
  };
  const Case cases[] = {
      {"lblShop", "Name", "lblRegion", "A component named lblRegion is in the layout already."},
      {"lblShop", "Name", " ", "A name is needed."},
      {"lblShop", "Left", "12mm", "\"12mm\" is not a number."},
      {"lblShop", "Width", "-1", "-1 is less than 0."},
      {"lblShop", "FontSize", "0", "0 is less than 1."},
      {"lblShop", "Visible", "maybe", "\"maybe\" is not True or False."},
      {"lblShop", "Alignment", "Justify", "\"Justify\" is not one of: Left, Center, Right."},
      {"lblShop", "FontColor", "not a colour", "\"not a colour\" is not a colour."},
      {"lblShop", "DataField", "Shop", "The component has no property DataField."},
      {"txtItem", "DataField", "Price", "The field Price is not in the pipeline Sales."},
      {"txtItem", "DataPipeline", "Stock", "The report has no pipeline Stock."},
      {"txtStaff", "DataField", "Amount", "The field Amount is not in the pipeline Staff."},
      {"varRunning", "OnCalc", "DeleteAll", "The report has no handler named DeleteAll."},
      {"calcShop", "ResetGroup", "Quarter", "There is no group named Quarter."},
      {"calcTarget", "ResetGroup", "Nowhere", "There is no group named Nowhere."},
  };
  const QByteArray before = LayoutToJson(d.Layout());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.component) + "." + c.key + " = " + c.value);
    try {
      d.SetProperty(QString::fromUtf8(c.component), QString::fromUtf8(c.key), QString::fromUtf8(c.value));
      ADD_FAILURE() << "accepted";
    } catch (const EDesignError& e) {
      EXPECT_EQ(QString::fromStdU16String(e.Message()), QString::fromUtf8(c.message));
    }
  }
  EXPECT_EQ(LayoutToJson(d.Layout()), before);
  EXPECT_FALSE(d.CanUndo());
  EXPECT_FALSE(d.Modified());

  // What the sheet offers is what the owner has.
  EXPECT_EQ(d.PipelineNames(), (QStringList{"Sales", "Staff", "Targets"}));
  EXPECT_EQ(d.FieldNames(QStringLiteral("Staff")), (QStringList{"Shop", "Name"}));
  EXPECT_EQ(d.GroupNames(QStringLiteral("calcStaffCount")), (QStringList{"Region", "Shop"}));
  d.SetProperty(QStringLiteral("varRunning"), QStringLiteral("OnReset"), QStringLiteral("varStartCalc"));
  d.SetProperty(QStringLiteral("txtStaff"), QStringLiteral("DataPipeline"), QStringLiteral("Sales"));
  EXPECT_EQ(d.Property(QStringLiteral("txtStaff"), QStringLiteral("DataPipeline")), "Sales");

  // A built-in label shows the owner's text in the interface language; a
  // caption typed over it is the label's own from then on.
  f.report.TextLookup = [](const QString& key) { return key == "ShopTotal" ? QStringLiteral("店舖合計") : QString(); };
  auto* label = static_cast<TReportLabel*>(d.Component(QStringLiteral("lblShopTotal")));
  label->CaptionKey = QStringLiteral("ShopTotal");
  EXPECT_EQ(d.Property(label->Name, QStringLiteral("Caption")), "店舖合計");
  d.SetProperty(label->Name, QStringLiteral("Caption"), QStringLiteral("Shop sum"));
  label = static_cast<TReportLabel*>(d.Component(QStringLiteral("lblShopTotal")));
  EXPECT_TRUE(label->CaptionKey.isEmpty());
  EXPECT_EQ(label->Caption, "Shop sum");
}

// Copied components land in a band under names of their own, a
// sub-report with its bands and texts; pasted where they came from they
// sit one grid step off; what is pasted is checked as a file is.
TEST(ReportDesignDocument, CopyAndPasteWithinTheLayout) {
  SalesFixture f;
  TDesignDocument d(f.report);
  d.Select({QStringLiteral("lblShopTotal"), QStringLiteral("subStaff"), QStringLiteral("txtStaff")});
  const QByteArray copied = d.CopySelected();
  d.Paste(copied, kSummary);
  EXPECT_EQ(d.Selection(), (QStringList{"Label1", "SubReport1"}));
  auto* sub = dynamic_cast<TReportSubReport*>(d.Component(QStringLiteral("SubReport1")));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->Band()->Kind(), TBandKind::Summary);
  EXPECT_EQ(sub->Report().DataPipeline, "Staff");
  EXPECT_TRUE(d.Component(QStringLiteral("DBText1")));
  EXPECT_EQ(d.Component(QStringLiteral("Label1"))->Left, 0);

  d.Select({QStringLiteral("lblGrand")});
  d.Paste(d.CopySelected(), kSummary);
  // Label2 is the staff count inside the pasted sub-report.
  EXPECT_EQ(d.Component(QStringLiteral("Label2"))->Band()->Section()->Owner(), sub);
  EXPECT_EQ(d.Selection(), (QStringList{"Label3"}));
  EXPECT_EQ(d.Component(QStringLiteral("Label3"))->Left, 1);
  EXPECT_EQ(d.Component(QStringLiteral("Label3"))->Top, 1);
  EXPECT_NO_THROW(CopyLayout(d.Layout()));
  EXPECT_GT(d.Generate()->PageCount(), 0);

  const QByteArray before = LayoutToJson(d.Layout());
  EXPECT_THROW(d.Paste("{\"format\":\"qvs report layout\",\"version\":1,\"components\":[{\"kind\":\"macro\"}]}", kSummary),
               EDesignError);
  EXPECT_THROW(d.Paste("not a layout", kSummary), EDesignError);
  EXPECT_EQ(LayoutToJson(d.Layout()), before);
}

// Bands and groups as the band set-up changes them, and what the next run
// makes of it.
TEST(ReportDesignDocument, BandsAndGroups) {
  SalesFixture f;
  TDesignDocument d(f.report);
  d.AddBand(QStringLiteral("subStaff"), TBandKind::Title);
  EXPECT_TRUE(d.Section(QStringLiteral("subStaff"))->Band(TBandKind::Title));
  EXPECT_THROW(d.AddBand(QStringLiteral("subStaff"), TBandKind::Title), EDesignError);
  EXPECT_THROW(d.RemoveBand({}, TBandKind::Detail), EDesignError);
  d.RemoveBand({}, TBandKind::Summary);
  EXPECT_FALSE(d.Component(QStringLiteral("calcGrand")));

  // A group inside Shop breaking on the category, each category on its
  // own page.
  EXPECT_THROW(d.AddGroup({}, {QString(), QStringLiteral("Colour")}), EDesignError);
  EXPECT_THROW(d.AddGroup({}, {QStringLiteral("Shop"), QStringLiteral("Item")}), EDesignError);
  d.AddGroup({}, {QString(), QStringLiteral("category"), false, true, false});
  ASSERT_EQ(d.Layout().Body().Groups().size(), 3u);
  TReportGroup& category = *d.Layout().Body().Groups()[2];
  EXPECT_EQ(category.Name, "Category");
  EXPECT_EQ(category.BreakField, "Category");
  EXPECT_TRUE(category.NewPage);
  TReportComponent* count = d.AddComponent({{}, TBandKind::GroupFooter, QStringLiteral("Category")},
                                           TComponentKind::DBCalc, 0, 0);
  d.SetProperty(count->Name, QStringLiteral("CalcType"), QStringLiteral("Count"));
  d.SetProperty(count->Name, QStringLiteral("ResetGroup"), QStringLiteral("Category"));
  auto model = d.Generate();
  std::vector<double> counts;
  for (const Variant& v : ValuesOf(*model, count->Name)) counts.push_back(v.AsDouble());
  // Fruit 2, Dairy 1 (E1); Bakery 2 (E2); Grain 2, Spice 2 (E3); Fruit 1 (W1).
  EXPECT_EQ(counts, (std::vector<double>{2, 1, 2, 2, 2, 1}));

  // Renamed, the totals that reset with it follow; moved outermost, it
  // nests the others.
  d.ChangeGroup({}, QStringLiteral("Shop"), {QStringLiteral("Store"), QStringLiteral("Shop"), true, false, false});
  EXPECT_EQ(d.Property(QStringLiteral("calcShop"), QStringLiteral("ResetGroup")), "Store");
  EXPECT_EQ(d.Property(QStringLiteral("varShopQty"), QStringLiteral("ResetGroup")), "Store");
  d.MoveGroup({}, QStringLiteral("Category"), 0);
  EXPECT_EQ(d.Layout().Body().Groups()[0]->Name, "Category");
  d.RemoveGroup({}, QStringLiteral("Region"));
  EXPECT_FALSE(d.Component(QStringLiteral("calcRegion")));
  EXPECT_FALSE(d.Component(QStringLiteral("subTargets")));
  EXPECT_NO_THROW(d.Generate());

  d.SetBandHeight({{}, TBandKind::Detail, {}}, 7.4);
  EXPECT_EQ(d.Layout().Body().Band(TBandKind::Detail)->Height, 7);
  EXPECT_THROW(d.SetPage({QStringLiteral("B5")}), EDesignError);
  EXPECT_THROW(d.SetPage({QStringLiteral("A4"), 0, 0, TOrientation::Portrait, 150, 5, 60, 5, 1}), EDesignError);
  EXPECT_THROW(d.SetPage({QStringLiteral("Custom"), 0, 100}), EDesignError);
  d.SetPage({QStringLiteral("Custom"), 120, 150, TOrientation::Portrait, 5, 5, 5, 5, 2});
  EXPECT_EQ(d.Layout().Page.PaperName, "Custom");
  EXPECT_EQ(d.Layout().Page.Columns, 2);
}

// A layout file is outside input: a damaged one opens the built-in layout
// with the reader's error shown, the template name kept, so that saving
// replaces the bad file; "Revert" falls back the same way.
TEST(ReportDesignDocument, DamagedFileOpensTheBuiltInLayout) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  const QString file = QString::fromStdString((tmp / "EDaySum.RTM").string());
  QByteArray crafted = LayoutToJson(f.report.Layout());
  crafted.replace("\"kind\": \"label\"", "\"kind\": \"script\"");
  ASSERT_NE(crafted, LayoutToJson(f.report.Layout()));
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(crafted);
  }
  const QByteArray builtIn = LayoutToJson(f.report.Layout());
  f.report.SetLayout(std::make_unique<TReportLayout>());  // what an earlier run left
  f.report.TemplateFileName = file;
  TDesignerSetup setup;
  setup.BuiltIn = [&] { return ParseLayout(builtIn, QStringLiteral("built-in")); };

  TScriptedResponder responder;
  EXPECT_FALSE(LoadLayoutForDesign(f.report, setup));
  ASSERT_EQ(responder.Messages().size(), 1u);
  EXPECT_EQ(responder.Messages()[0].Type, mtError);
  EXPECT_TRUE(responder.Messages()[0].Text.contains(file)) << responder.Messages()[0].Text.toStdString();
  EXPECT_EQ(LayoutToJson(f.report.Layout()), builtIn);
  EXPECT_EQ(f.report.TemplateFileName, file);

  TDesignDocument d(f.report, setup.BuiltIn);
  d.Select({QStringLiteral("lblTitle")});
  d.MoveSelected(4, 0);
  EXPECT_THROW(d.Revert(), ELayoutFileError);
  EXPECT_EQ(LayoutToJson(d.Layout()), builtIn);
  d.Undo();
  EXPECT_EQ(d.Component(QStringLiteral("lblTitle"))->Left, 4);
  d.Save();
  EXPECT_NO_THROW(ReadLayoutFile(file));
  EXPECT_TRUE(LoadLayoutForDesign(f.report, setup));
  EXPECT_EQ(f.report.Find<TReportLabel>(QStringLiteral("lblTitle"))->Left, 4);

  // A picture file is read only when it is one, and within bounds.
  TReportComponent* image = d.AddComponent(kSummary, TComponentKind::Image, 0, 0);
  EXPECT_THROW(d.LoadPicture(image->Name, file), EDesignError);
  const QString big = QString::fromStdString((tmp / "big.png").string());
  {
    QFile out(big);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(out.resize(TDesignDocument::kMaxPictureFileBytes + 1));
  }
  EXPECT_THROW(d.LoadPicture(image->Name, big), EDesignError);
  const QString small = QString::fromStdString((tmp / "logo.png").string());
  QImage logo(8, 4, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(small));
  d.LoadPicture(image->Name, small);
  EXPECT_EQ(d.Property(image->Name, QStringLiteral("Picture")), "8 x 4");
}

}  // namespace
