#include "platform/report/layout_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/report/report_test_fixture.h"
#include "tests/support/test_folder.h"

namespace {

using namespace report_test;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

void WriteFile(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Pages compared item by item: kind, place, text and name.
void ExpectSamePages(const TPageModel& a, const TPageModel& b) {
  ASSERT_EQ(a.PageCount(), b.PageCount());
  for (int p = 0; p < a.PageCount(); ++p) {
    const auto &x = a.Pages[static_cast<size_t>(p)].Items, &y = b.Pages[static_cast<size_t>(p)].Items;
    ASSERT_EQ(x.size(), y.size()) << "page " << p + 1;
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].Kind, y[i].Kind);
      EXPECT_EQ(x[i].Rect, y[i].Rect);
      EXPECT_EQ(x[i].Text, y[i].Text);
      EXPECT_EQ(x[i].Component, y[i].Component);
      EXPECT_EQ(x[i].Font, y[i].Font);
    }
  }
}

TEST(ReportLayoutFiles, BuiltInLayoutSavedAndLoadedPrintsTheSame) {
  qvs_test::TempFolder tmp;
  SalesFixture builtIn;
  auto* picture =
      Put<TReportImage>(*builtIn.report.Body().Band(TBandKind::PageFooter), QStringLiteral("imgLogo"), 60, 0, 10, 5);
  picture->Picture = QImage(20, 10, QImage::Format_RGB32);
  picture->Picture.fill(Qt::red);
  builtIn.report.Find<TReportLabel>(QStringLiteral("lblTitle"))->Caption = QString::fromUtf8("銷售報表 销售报表");
  auto expected = builtIn.report.Generate();

  // The template name may be of a file not there yet: saving makes it.
  builtIn.report.TemplateFileName = Q(tmp / "ESales.RTM");
  ASSERT_FALSE(QFile::exists(builtIn.report.TemplateFileName));
  builtIn.report.SaveToFile();

  SalesFixture other;
  other.report.SetLayout(std::make_unique<TReportLayout>());
  other.report.TemplateFileName = builtIn.report.TemplateFileName;
  other.report.LoadFromFile();
  ExpectSamePages(*expected, *other.report.Generate());
  EXPECT_EQ(LayoutToJson(other.report.Layout()), LayoutToJson(builtIn.report.Layout()));
}

TEST(ReportLayoutFiles, AnUnknownHandlerLeavesItsEventUnbound) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  f.report.Find<TReportVariable>(QStringLiteral("varRunning"))->OnCalc = QStringLiteral("varNobodyHasThis");
  f.report.TemplateFileName = Q(tmp / "ESales.RTM");
  f.report.SaveToFile();
  SalesFixture g;
  g.report.TemplateFileName = f.report.TemplateFileName;
  g.report.LoadFromFile();
  auto model = g.report.Generate();
  EXPECT_EQ(model->LineTexts(0)[4], "Fruit Apple 3 30.00 0.00");
  EXPECT_EQ(g.report.Find<TReportVariable>(QStringLiteral("varRunning"))->OnCalc, "varNobodyHasThis");
}

// A PNG header claiming a picture of the given size (no pixels follow).
QByteArray PngHeader(quint32 width, quint32 height) {
  auto crc32 = [](const QByteArray& data) {
    quint32 c = 0xffffffffu;
    for (char ch : data) {
      c ^= static_cast<quint8>(ch);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return c ^ 0xffffffffu;
  };
  auto be32 = [](quint32 v) {
    QByteArray b;
    for (int shift : {24, 16, 8, 0}) b.append(static_cast<char>(v >> shift));
    return b;
  };
  auto chunk = [&](const QByteArray& type, const QByteArray& data) {
    return be32(static_cast<quint32>(data.size())) + type + data + be32(crc32(type + data));
  };
  // The header, then a few bytes of picture data: the reader knows the
  // size before it would decode any of it.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5)) +
         chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", QByteArray());
}

QByteArray WithFirstComponent(const QByteArray& json, const std::function<void(QJsonObject&)>& change) {
  QJsonObject root = QJsonDocument::fromJson(json).object();
  QJsonObject body = root["body"].toObject();
  QJsonArray bands = body["bands"].toArray();
  QJsonObject band = bands[0].toObject();
  QJsonArray comps = band["components"].toArray();
  QJsonObject c = comps[0].toObject();
  change(c);
  comps[0] = c;
  band["components"] = comps;
  bands[0] = band;
  body["bands"] = bands;
  root["body"] = body;
  return QJsonDocument(root).toJson();
}

TEST(ReportLayoutFiles, DamagedAndCraftedFilesAreRefusedAndChangeNothing) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  const QByteArray good = LayoutToJson(f.report.Layout());

  QByteArray million =
      R"({"format":"qvs report layout","version":1,"page":{},"body":{"bands":[{"kind":"detail","components":[)";
  for (int i = 0; i < 1000000; ++i) million += i ? ",{\"kind\":\"label\"}" : "{\"kind\":\"label\"}";
  million += "]}]}}";
  QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
  QByteArray nestedReports = good;
  {
    // Sub-reports nine deep.
    QJsonObject section{{"pipeline", "Sales"}, {"bands", QJsonArray{}}};
    for (int i = 0; i < 9; ++i)
      section = QJsonObject{
          {"bands", QJsonArray{QJsonObject{
                        {"kind", "detail"},
                        {"components", QJsonArray{QJsonObject{{"kind", "subReport"}, {"report", section}}}}}}}};
    QJsonObject root = QJsonDocument::fromJson(good).object();
    root["body"] = section;
    nestedReports = QJsonDocument(root).toJson();
  }
  QByteArray hugePicture = WithFirstComponent(good, [](QJsonObject& c) {
    c["kind"] = "image";
    c["picture"] = QString::fromLatin1(PngHeader(100000, 100000).toBase64());
  });

  struct Case {
    const char* what;
    QByteArray bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", QByteArray(), "empty"},
      {"truncated", good.left(good.size() / 2), "at byte"},
      {"wrong version", QByteArray(good).replace("\"version\": 1", "\"version\": 7"), "version 7"},
      {"not a layout", "{\"hello\": \"world\"}", "not a report layout"},
      {"wrong value type", WithFirstComponent(good, [](QJsonObject& c) { c["left"] = "far"; }), "left: a number"},
      {"number out of range", WithFirstComponent(good, [](QJsonObject& c) { c["height"] = 1e300; }), "height"},
      {"a million components", million, "more than"},
      {"deep nesting", deep, "nested deeper"},
      {"sub-reports too deep", nestedReports, "sub-reports nest deeper"},
      {"a huge picture", hugePicture, "100000 x 100000"},
      {"unknown component kind", WithFirstComponent(good, [](QJsonObject& c) { c["kind"] = "script"; }),
       "'script' is not known"},
      {"a name given twice", WithFirstComponent(good, [](QJsonObject& c) { c["name"] = "sysPage"; }), "used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = Q(tmp / "EBroken.RTM");
    WriteFile(name, c.bytes);
    f.report.TemplateFileName = name;
    try {
      f.report.LoadFromFile();
      ADD_FAILURE() << "loaded";
    } catch (const ELayoutFileError& e) {
      QString message = QString::fromStdU16String(e.Message());
      EXPECT_TRUE(message.contains(name)) << e.what();
      EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << e.what();
    }
    EXPECT_EQ(LayoutToJson(f.report.Layout()), good);
  }
  // A missing file is an error too; the dialogs look for the file first.
  f.report.TemplateFileName = Q(tmp / "ENotThere.RTM");
  EXPECT_THROW(f.report.LoadFromFile(), ELayoutFileError);
}

// What an editor of layouts uses: a copy that is what a file would give,
// components copied through the file form, and the report's own layout
// handed back unchanged after a run of another.
TEST(ReportLayoutFiles, CopiesComponentsAndExchangedLayouts) {
  SalesFixture f;
  const QByteArray original = LayoutToJson(f.report.Layout());
  auto copy = CopyLayout(f.report.Layout());
  EXPECT_EQ(LayoutToJson(*copy), original);

  // A shop footer's components, sub-report included, pasted into the copy's
  // summary band under new names.
  TReportBand& shopFooter = f.report.Body().FindGroup(QStringLiteral("Shop"))->Footer();
  std::vector<const TReportComponent*> picked;
  for (const auto& c : shopFooter.Components()) picked.push_back(c.get());
  auto pasted = ParseComponents(ComponentsToJson(picked), QStringLiteral("clipboard"));
  ASSERT_EQ(pasted.size(), picked.size());
  TReportBand* summary = copy->Body().Band(TBandKind::Summary);
  for (auto& c : pasted) {
    c->Name += QStringLiteral("Copy");
    if (c->Kind() == TComponentKind::SubReport)
      ForEachComponent(static_cast<TReportSubReport&>(*c).Report(), [](TReportComponent* inner) {
        inner->Name += QStringLiteral("Copy");
        return true;
      });
    summary->AddComponent(std::move(c));
  }
  auto* staffCopy = dynamic_cast<TReportSubReport*>(copy->FindComponent(QStringLiteral("subStaffCopy")));
  ASSERT_TRUE(staffCopy);
  EXPECT_EQ(staffCopy->Report().DataPipeline, "Staff");
  EXPECT_TRUE(copy->FindComponent(QStringLiteral("txtStaffCopy")));
  EXPECT_NO_THROW(CopyLayout(*copy));
  EXPECT_THROW(ParseComponents("{\"format\":\"qvs report layout\",\"version\":1,\"components\":[{\"kind\":\"macro\"}]}",
                               QStringLiteral("clipboard")),
               ELayoutFileError);

  // Taken out of its band, a component is gone from the layout.
  auto taken = summary->TakeComponent(copy->FindComponent(QStringLiteral("lblShopTotalCopy")));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->Band(), nullptr);
  EXPECT_FALSE(copy->FindComponent(QStringLiteral("lblShopTotalCopy")));
  EXPECT_FALSE(summary->TakeComponent(taken.get()));

  // Groups dropped and moved change the nesting the generator walks.
  TReportSection& body = copy->Body();
  body.MoveGroup(body.FindGroup(QStringLiteral("Shop")), 0);
  ASSERT_EQ(body.Groups().size(), 2u);
  EXPECT_EQ(body.Groups()[0]->Name, "Shop");
  body.RemoveGroup(body.FindGroup(QStringLiteral("Region")));
  ASSERT_EQ(body.Groups().size(), 1u);
  EXPECT_FALSE(copy->FindComponent(QStringLiteral("calcRegion")));

  // The report runs the copy and gets its own layout object back as it was.
  TReportLayout* own = &f.report.Layout();
  auto mine = f.report.ExchangeLayout(std::move(copy));
  EXPECT_EQ(mine.get(), own);
  EXPECT_GT(f.report.Generate()->PageCount(), 0);
  f.report.ExchangeLayout(std::move(mine));
  EXPECT_EQ(&f.report.Layout(), own);
  EXPECT_EQ(LayoutToJson(f.report.Layout()), original);
  EXPECT_EQ(f.report.VariableHandlerNames(),
            (QStringList{"varCheckCalc", "varRegionShopsCalc", "varRunningCalc", "varShopQtyCalc", "varStartCalc"}));
  EXPECT_TRUE(f.report.HandlerNames().isEmpty());
}

}  // namespace
