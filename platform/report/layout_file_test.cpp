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

}  // namespace
