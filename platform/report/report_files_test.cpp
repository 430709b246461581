/*
 * Checks the report outputs by reading them back: the tests print the sales fixture, or a small
 * report of their own, into a temporary folder and open the results with PDF tools, libzip, an RTF
 * reader of their own and Qt's image loader. Where texts are compared, the page model from
 * Generate is mostly the yardstick, so a format has to carry the same lines in the same order.
 * ReadSheet and ReadRtf bring a file back into cells or lines for that. Tests with a dialog
 * register their clicks through When before the call that opens it.
 */
#include "platform/report/report_files.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QXmlStreamReader>

#include "platform/lang/text_table.h"
#include "platform/report/qt_catalog.h"
#include "platform/report/report_mail.h"
#include "platform/report/report_test_fixture.h"
#include "platform/report/report_test_tools.h"
#include "tests/support/test_folder.h"

namespace {

using namespace report_test;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The fixture with texts in both Chinese scripts and the report's
// metadata set as the dialogs set it.
void Dress(SalesFixture& f) {
  f.report.Find<TReportLabel>(QStringLiteral("lblTitle"))->Caption =
      QString::fromUtf8("Sales Report 銷售報表 销售报表");
  TReportSettings& s = f.report.Settings();
  // Both groups of settings get the same four values, which the PDF and spreadsheet tests read
  // back from the files.
  s.Pdf = {QStringLiteral("Sales by Region"), QStringLiteral("ADMIN"), QStringLiteral("Sales by Region"),
           QStringLiteral("Tillmora Retailing System")};
  s.Xls = {QStringLiteral("Sales by Region"), QStringLiteral("ADMIN"), QStringLiteral("Sales by Region"),
           QStringLiteral("Tillmora Retailing System")};
}

TEST(ReportPdf, TextsFontsAndInformation) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  Dress(f);
  auto model = f.report.Generate();
  const QString pdf = Q(tmp / "sales.pdf");
  f.report.PrintToFile(pdf, TFileFormat::PDF);
  // An assertion that stops the test, since the loop below would otherwise ask for pages the file
  // does not have.
  ASSERT_EQ(PdfInfo(pdf, "Pages"), QString::number(model->PageCount()));
  for (int p = 0; p < model->PageCount(); ++p)
    EXPECT_EQ(PdfPageLines(pdf, p + 1), model->LineTexts(p)) << "page " << p + 1;
  // Checked apart from the model, so the test also fails if the model and the file had both lost
  // the Chinese characters.
  EXPECT_TRUE(PdfPageLines(pdf, 1).contains(QString::fromUtf8("Sales Report 銷售報表 销售报表")));

  // Every font embedded, as a subset.
  QStringList fonts = RunTool("pdffonts", {pdf}).split('\n').mid(2);
  fonts.removeAll(QString());
  ASSERT_FALSE(fonts.isEmpty());
  for (const QString& line : fonts) {
    QStringList cols = line.split(' ', Qt::SkipEmptyParts);
    ASSERT_GE(cols.size(), 7) << line.toStdString();
    // The "+" belongs to the tag that AddPdfInfo copies from the font descriptor into /BaseFont.
    EXPECT_TRUE(cols[0].contains('+')) << "not a subset: " << line.toStdString();
    // Counted from the end, because a font type such as "CID TrueType" contains a blank and shifts
    // the columns. The last five are embedded, subset, Unicode and the two numbers of the object.
    EXPECT_EQ(cols[cols.size() - 5], "yes") << "not embedded: " << line.toStdString();
  }
  // Title and Creator are set on Qt's writer, Author and Subject are added by AddPdfInfo, so the
  // four lines cover both ways into the dictionary.
  EXPECT_EQ(PdfInfo(pdf, "Title"), "Sales by Region");
  EXPECT_EQ(PdfInfo(pdf, "Author"), "ADMIN");
  EXPECT_EQ(PdfInfo(pdf, "Subject"), "Sales by Region");
  EXPECT_EQ(PdfInfo(pdf, "Creator"), "Tillmora Retailing System");

  // Pictures of the pages for a person to look at.
  QDir().mkpath(QVS_SCREENSHOT_DIR);
  RunTool("pdftoppm", {"-png", "-r", "100", pdf, QStringLiteral(QVS_SCREENSHOT_DIR "/report_fixture_page")});
  // pdftoppm pads the page number to the width of the page count: "-1" below ten pages, "-01" from
  // ten on.
  EXPECT_TRUE(QFile::exists(QStringLiteral(QVS_SCREENSHOT_DIR "/report_fixture_page-1.png")) ||
              QFile::exists(QStringLiteral(QVS_SCREENSHOT_DIR "/report_fixture_page-01.png")));
}

TEST(ReportPdf, PagesWrittenAsTheyEndFallBackWhenTheSecondPassPagesOtherwise) {
  // A two-pass PDF is drawn page by page as the final pass ends each page,
  // with the first pass's page count. When a handler makes the second pass
  // print more, the count drawn would be wrong: the file is made again from
  // pages kept whole, and shows the final count.
  qvs_test::TempFolder tmp;
  SalesFixture f;
  // Shared by the three handlers: "start" clears it, "more" sets it when the second pass begins,
  // and "twice" reads it to print one or four detail bands per record.
  bool second = false;
  f.report.Layout().BeforePrint = QStringLiteral("start");
  // Generate and PrintToFile both run the report with this flag. Without clearing it here, the
  // second run's first pass would begin with the value the first run left.
  f.report.RegisterHandler(QStringLiteral("start"), [&](TReportBand*) { second = false; });
  f.report.Layout().StartSecondPass = QStringLiteral("more");
  f.report.RegisterHandler(QStringLiteral("more"), [&](TReportBand*) { second = true; });
  f.report.Body().Band(TBandKind::Detail)->BeforePrint = QStringLiteral("twice");
  f.report.RegisterHandler(QStringLiteral("twice"), [&](TReportBand* b) { b->BandsPerRecord = second ? 4 : 1; });
  auto model = f.report.Generate();
  // Makes sure that the handlers took effect: with no more pages than the fixture normally has,
  // the two passes would not differ and the test would prove nothing.
  ASSERT_GT(model->PageCount(), static_cast<int>(SalesFixture::ExpectedPages().size()));
  const QString pdf = Q(tmp / "more.pdf");
  f.report.PrintToFile(pdf, TFileFormat::PDF);
  ASSERT_EQ(PdfInfo(pdf, "Pages"), QString::number(model->PageCount()));
  for (int p = 0; p < model->PageCount(); ++p)
    EXPECT_EQ(PdfPageLines(pdf, p + 1), model->LineTexts(p)) << "page " << p + 1;
}

TEST(ReportPdf, PapersAndOrientations) {
  struct Case {
    const char* paper;
    double width, height;  // mm, custom when paper is null
    TOrientation orientation;
    // In points, 72 to the inch: 88.9 mm is 3.5 inches and so 252 points.
    double ptWidth, ptHeight;
  };
  // The custom sheets are wider than high although marked Portrait. They and the landscape A5 take
  // the landscape branch of LayoutOf, and the file must still give the width first.
  const Case cases[] = {
      {"Letter", 0, 0, TOrientation::Portrait, 612, 792},
      {"A4", 0, 0, TOrientation::Portrait, 595.276, 841.89},
      {"A5", 0, 0, TOrientation::Landscape, 595.276, 419.528},
      {"LE", 0, 0, TOrientation::Portrait, 612, 1008},
      {nullptr, 88.9, 38, TOrientation::Portrait, 252, 107.717},
      {nullptr, 210, 178, TOrientation::Portrait, 595.276, 504.567},
      {nullptr, 172, 89, TOrientation::Portrait, 487.559, 252.283},
  };
  qvs_test::TempFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper ? c.paper : "custom");
    TReport report;
    if (c.paper)
      ASSERT_TRUE(report.Page().SetPaper(c.paper));
    else
      report.Page().SetCustomPaper(c.width, c.height);
    report.Page().Orientation = c.orientation;
    report.Page().MarginLeft = report.Page().MarginTop = 1;
    TReportBand& detail = report.Body().AddBand(TBandKind::Detail);
    detail.Height = 5;
    Label(detail, QStringLiteral("lbl"), QStringLiteral("x"), 0, 0, 10);
    const QString pdf = Q(tmp / "paper.pdf");
    report.PrintToFile(pdf, TFileFormat::PDF);
    static const QRegularExpression size(QStringLiteral("([0-9.]+) x ([0-9.]+) pts"));
    auto m = size.match(PdfInfo(pdf, "Page size"));
    ASSERT_TRUE(m.hasMatch()) << PdfInfo(pdf, "Page size").toStdString();
    // Half a point is about 0.18 mm, enough to take up rounding of the page size.
    EXPECT_NEAR(m.captured(1).toDouble(), c.ptWidth, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble(), c.ptHeight, 0.5);
  }
}

TEST(ReportPdf, FullDiskLeavesTheEarlierFileAndNoTemporary) {
  qvs_test::TempFolder tmp;
  const QString pdf = Q(tmp / "sales.pdf");
  {
    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // This content is the mark by which the end of the test tells that the file was not replaced.
    old.write("earlier");
  }
  SalesFixture f;
  // The PDF aims at the existing file, the other two at new names made from "sales". So one loop
  // covers both a target to be kept and a target that must not appear.
  for (TFileFormat format : {TFileFormat::PDF, TFileFormat::XLSX, TFileFormat::RTF}) {
    // The size limit plays the part of the full disk. The object lives for one round, so each
    // format meets a fresh limit.
    FileSizeLimit limit(4096);
    try {
      f.report.PrintToFile(format == TFileFormat::PDF ? pdf : Q(tmp / "sales"), format);
      ADD_FAILURE() << "a write beyond the limit succeeded";
    } catch (const EReportError& e) {
      // "sales" is in all the target names, so this holds whether or not the message shows an
      // extension.
      EXPECT_TRUE(QString::fromStdU16String(e.Message()).contains("sales")) << e.what();
    }
  }
  QFile old(pdf);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "earlier");
  // A single name in the folder rules out temporary files as well as partial XLSX and RTF files.
  EXPECT_EQ(FilesIn(Q(tmp.path())), QStringList{"sales.pdf"});
}

// --------------------------------------------------------------- XLSX

QByteArray ZipEntry(const QString& file, const char* name) {
  int error = 0;
  zip_t* z = zip_open(file.toUtf8().constData(), ZIP_RDONLY, &error);
  if (!z) return {};
  QByteArray out;
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name, 0);
    // The size from zip_stat is the unpacked one, so the buffer holds the entire entry for a
    // single read.
    out.resize(static_cast<qsizetype>(st.size));
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
  }
  zip_close(z);
  return out;
}

// Row and column count from 1. The flag tells which of the two contents was filled: value for a
// number, text otherwise.
struct Cell {
  int row, col;
  bool number;
  QString text;
  double value;
};

// Reads the first sheet's cells in file order. The shared strings must be loaded first, because a
// text cell holds just an index into them.
std::vector<Cell> ReadSheet(const QString& file) {
  QStringList shared;
  QXmlStreamReader ss(ZipEntry(file, "xl/sharedStrings.xml"));
  // One "t" element is taken as one string, so its place in the list is the index the cells use.
  while (!ss.atEnd())
    if (ss.readNext() == QXmlStreamReader::StartElement && ss.name() == QLatin1String("t"))
      shared << ss.readElementText();
  std::vector<Cell> cells;
  QXmlStreamReader x(ZipEntry(file, "xl/worksheets/sheet1.xml"));
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("c")) continue;
    QString ref = x.attributes().value("r").toString(), type = x.attributes().value("t").toString();
    int col = 0, i = 0;
    // The letters are read in base 26 with A as 1: "AB12" gives 1 * 26 + 2 = 28, and the digits
    // left over give row 12.
    for (; i < ref.size() && ref[i].isLetter(); ++i) col = col * 26 + (ref[i].unicode() - 'A' + 1);
    // A cell without a type attribute is a number in this format, the same as type "n".
    Cell c{ref.mid(i).toInt(), col, type.isEmpty() || type == "n", {}, 0};
    // Reads on to the cell's own end tag; atEnd stops the loop on a file that breaks off. A cell
    // without a "v" element stays in the list with its empty defaults.
    while (!(x.isEndElement() && x.name() == QLatin1String("c")) && !x.atEnd()) {
      x.readNext();
      if (x.isStartElement() && x.name() == QLatin1String("v")) {
        QString v = x.readElementText();
        if (c.number)
          c.value = v.toDouble();
        else
          c.text = shared.value(v.toInt());
      }
    }
    cells.push_back(c);
  }
  return cells;
}

// Gives the first match, or an empty text if there is none. The prefix is part of the comparison,
// so "dc:title" has to be written that way in the file.
QString XmlText(const QByteArray& xml, const char* element) {
  QXmlStreamReader x(xml);
  while (!x.atEnd())
    if (x.readNext() == QXmlStreamReader::StartElement && x.qualifiedName() == QLatin1String(element))
      return x.readElementText();
  return {};
}

TEST(ReportXlsx, LinesAreRowsAndNumbersStayNumbers) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  Dress(f);
  auto model = f.report.Generate();
  const QString xlsx = Q(tmp / "sales.xlsx");
  f.report.PrintToFile(xlsx, TFileFormat::XLSX);
  std::vector<Cell> cells = ReadSheet(xlsx);
  // Row by row and cell by cell as the page model's lines.
  size_t k = 0;
  // Counts on across the pages, so the sheet must run without a gap or extra row where a page
  // ends.
  int row = 0;
  for (int p = 0; p < model->PageCount(); ++p)
    for (const TTextLine& line : TPageModel::Lines(model->Pages[static_cast<size_t>(p)])) {
      ++row;
      int lastCol = 0;
      for (const TDrawItem* i : line.Items) {
        // Stops before cells[k] would read past the end when the sheet has too few cells.
        ASSERT_LT(k, cells.size());
        const Cell& c = cells[k++];
        EXPECT_EQ(c.row, row);
        EXPECT_GT(c.col, lastCol) << "columns follow the positions";
        lastCol = c.col;
        // The type follows the item's value and not the look of its text. Numbers are then
        // compared with the stored value, so rounding for display would show up here.
        EXPECT_EQ(c.number, i->Value.IsNumeric()) << i->Text.toStdString();
        if (c.number)
          EXPECT_DOUBLE_EQ(c.value, i->Value.AsDouble());
        else
          EXPECT_EQ(c.text, i->Text);
      }
    }
  // The loop proves that no cell is missing, this line that there is none too many.
  EXPECT_EQ(k, cells.size());
  QByteArray core = ZipEntry(xlsx, "docProps/core.xml");
  EXPECT_EQ(XmlText(core, "dc:title"), "Sales by Region");
  EXPECT_EQ(XmlText(core, "dc:subject"), "Sales by Region");
  // The core property "creator" holds the author, so the application's name is looked for among
  // the custom properties.
  EXPECT_EQ(XmlText(core, "dc:creator"), "ADMIN");
  QByteArray custom = ZipEntry(xlsx, "docProps/custom.xml");
  EXPECT_TRUE(custom.contains("name=\"Application\"")) << custom.toStdString();
  EXPECT_EQ(XmlText(custom, "vt:lpwstr"), "Tillmora Retailing System");
  // The amounts' display format went with them.
  QByteArray styles = ZipEntry(xlsx, "xl/styles.xml");
  // The part after the semicolon is for negative numbers, which appear in brackets.
  EXPECT_TRUE(styles.contains("formatCode=\"#,0.00;(#,0.00)\"")) << styles.toStdString();
}

// ---------------------------------------------------------------- RTF

// The texts of an RTF file, page by page and line by line: control words
// dropped, \uN as its character, tabs between texts as blanks.
std::vector<QStringList> ReadRtf(const QByteArray& rtf) {
  // Starts with one page, and "\page" adds another, so a file with three page breaks gives four
  // entries.
  std::vector<QStringList> pages(1);
  QString line;
  // fontTableDepth is the brace depth of the font table's group while inside it and -1 elsewhere;
  // text is collected only at -1, or the font names would turn up as text.
  int depth = 0, fontTableDepth = -1;
  auto endLine = [&] {
    // Removes the blank of a leading tab and shrinks runs of blanks to one, which makes the line
    // comparable with the model's. Lines left empty are dropped.
    line = line.simplified();
    if (!line.isEmpty()) pages.back() << line;
    line.clear();
  };
  for (qsizetype i = 0; i < rtf.size(); ++i) {
    char c = rtf[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // Compared before depth goes down, because the stored depth counts the group's own opening
      // brace. The braces of the single fonts lie deeper and do not end the table.
      if (depth == fontTableDepth) fontTableDepth = -1;
      --depth;
    } else if (c == '\\') {
      char n = rtf[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        if (fontTableDepth < 0) line += QLatin1Char(n);
        ++i;
        continue;
      }
      qsizetype j = i + 1;
      while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
      QByteArray word = rtf.mid(i + 1, j - i - 1);
      qsizetype k = j;
      // Takes a minus sign or the first digit; the loop below takes the remaining digits.
      if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) ++k;
      while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k]))) ++k;
      int arg = rtf.mid(j, k - j).toInt();
      // One blank after a control word belongs to the word; a second one would be text.
      if (k < rtf.size() && rtf[k] == ' ') ++k;
      // One short of the next character, as the loop's own step adds it.
      i = k - 1;
      // Set before the check below, so the skipping begins with this very word.
      if (word == "fonttbl") fontTableDepth = depth;
      if (fontTableDepth >= 0) continue;
      if (word == "u") {
        // Undoes the signed number: -27977 becomes U+92B7 again.
        line += QChar(static_cast<char16_t>(static_cast<int16_t>(arg)));
        if (i + 1 < rtf.size() && rtf[i + 1] == '?') ++i;  // the one fallback character
      } else if (word == "tab") {
        line += QLatin1Char(' ');
      } else if (word == "par") {
        endLine();
      } else if (word == "page") {
        endLine();
        pages.emplace_back();
      }
    } else if (c != '\n' && c != '\r' && fontTableDepth < 0 && depth > 0) {
      line += QLatin1Char(c);
    }
  }
  endLine();
  return pages;
}

TEST(ReportRtf, TextsInOrderChineseIncluded) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  Dress(f);
  auto model = f.report.Generate();
  const QString rtf = Q(tmp / "sales.rtf");
  f.report.PrintToFile(rtf, TFileFormat::RTF);
  QFile file(rtf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.startsWith("{\\rtf1")) << "an RTF document";
  EXPECT_TRUE(bytes.contains("{\\f0\\fnil Arial;}") && bytes.contains("\\f0\\fs20")) << "Arial 10 by default";
  std::vector<QStringList> pages = ReadRtf(bytes);
  ASSERT_EQ(static_cast<int>(pages.size()), model->PageCount());
  for (int p = 0; p < model->PageCount(); ++p) EXPECT_EQ(pages[static_cast<size_t>(p)], model->LineTexts(p));
  EXPECT_TRUE(pages[0].contains(QString::fromUtf8("Sales Report 銷售報表 销售报表")));
}

// ------------------------------------------------------------ pictures

TEST(ReportPictures, OnePicturePerPageAtTheResolution) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  f.report.Settings().ImageResolution = 150;
  for (TFileFormat format : {TFileFormat::JPEG, TFileFormat::PNG}) {
    const QString ext = FileFormatExtension(format);
    f.report.PrintToFile(Q(tmp / "sales"), format);
    // The fixture prints four pages, so the names run from "sales_1" to "sales_4" and never lack
    // the number.
    for (int p = 1; p <= 4; ++p) {
      QImage img(Q(tmp.path()) + QStringLiteral("/sales_%1.%2").arg(p).arg(ext));
      ASSERT_FALSE(img.isNull()) << ext.toStdString() << " page " << p;
      // 100 / 25.4 * 150 is 590.55 and 110 / 25.4 * 150 is 649.6, both rounded up.
      EXPECT_EQ(img.size(), QSize(591, 650));  // 100 x 110 mm at 150 dots per inch
    }
  }
  // Four pictures in each of two formats, and no temporary file beside them.
  EXPECT_EQ(FilesIn(Q(tmp.path())).size(), 8);
}

// ------------------------------------------------------------- printer

TEST(ReportPrinter, PrintToFileThroughThePrintDialog) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  f.report.DeviceType = dtPrinter;
  f.report.Settings().ShowPrintDialog = true;
  f.report.Settings().TextFileName = Q(tmp / "Sales by Region");
  // The print dialog speaks the report's language through Qt's catalogs.
  f.report.Settings().Language = langTraditional;
  const QString target = Q(tmp / "printed.pdf");
  QString offered, title;
  // Registered ahead of Print, which does not return while the modal dialog is open. The lambda
  // just notes the offered name and title; they are checked after the dialog has closed.
  When([] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
       [&] {
         auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
         // "printers" and "filename" are the object names inside Qt's own dialog, hence the check
         // for null before they are used.
         auto* printers = dialog->findChild<QComboBox*>("printers");
         auto* name = dialog->findChild<QLineEdit*>("filename");
         ASSERT_TRUE(printers && name);
         offered = name->text();
         title = dialog->windowTitle();
         printers->setCurrentIndex(printers->count() - 1);  // Print to File (PDF)
         name->setText(target);
         dialog->accept();
       });
  f.report.Print();
  EXPECT_EQ(offered, Q(tmp / "Sales by Region.pdf"));
  // Chinese ideographs begin at U+4E00, so a title left in English fails here.
  EXPECT_TRUE(!title.isEmpty() && title.front().unicode() >= 0x4e00) << title.toStdString();
  // Put back to English before the next assertion, which could leave the test and pass the Chinese
  // texts on to later tests.
  UseQtTranslations(langEnglish);
  ASSERT_TRUE(QFile::exists(target));
  EXPECT_EQ(PdfInfo(target, "Pages"), "4");
  QStringList page3 = PdfPageLines(target, 3);
  ASSERT_FALSE(page3.isEmpty());
  // The tool counts pages from 1 and the expected list from 0. The first line is left out, because
  // it is in Chinese here and is compared on its own.
  EXPECT_EQ(page3.mid(1), SalesFixture::ExpectedPages()[2].mid(1));
  EXPECT_EQ(page3.front(), QString::fromUtf8("Sales by Region 第 3 頁，共 3 頁"));  // the engine's texts follow too
}

TEST(ReportPrinter, NoPrinterIsAFailureWithItsText) {
  SalesFixture f;
  f.report.DeviceType = dtPrinter;
  f.report.Settings().ShowPrintDialog = false;
  try {
    f.report.Print();
    // A machine with a working printer cannot show the failure, so the test is skipped there, not
    // failed.
    GTEST_SKIP() << "this machine has a printer that took the job";
  } catch (const EReportError& e) {
    EXPECT_TRUE(QString::fromStdU16String(e.Message()).startsWith("The printer")) << e.what();
  }
}

// -------------------------------------------------------------- e-mail

TEST(ReportMail, TheSendFunctionGetsSubjectAndAttachment) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  std::vector<TReportMail> sent;
  // The function records the mails in place of sending them; the tests look at what it was given.
  TReportMailScope scope([&](const TReportMail& m) { sent.push_back(m); });
  TEmailSettings& mail = f.report.Settings().Email;
  mail.Enabled = true;
  mail.FileName = Q(tmp / "Sales by Region");
  mail.Subject = QStringLiteral("Sales by Region");
  for (const char* format : {"PDF", "JPEG"}) {
    mail.ReportFormat = QLatin1String(format);
    f.report.SendMail();
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Subject, "Sales by Region");
  EXPECT_EQ(sent[0].Attachments, QStringList{Q(tmp / "Sales by Region.pdf")});
  // A picture format gives one file per page, so the four pages become four attachments.
  EXPECT_EQ(sent[1].Attachments.size(), 4);
  for (const QString& a : sent[0].Attachments + sent[1].Attachments) EXPECT_TRUE(QFile::exists(a)) << a.toStdString();
}

TEST(ReportMail, CancelWhileRenderingLeavesNoFile) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  bool called = false;
  TReportMailScope scope([&](const TReportMail&) { called = true; });
  TEmailSettings& mail = f.report.Settings().Email;
  mail.FileName = Q(tmp / "Sales by Region");
  mail.ReportFormat = QStringLiteral("PDF");
  mail.ShowCancelDialog = true;
  // The first function waits for the cancel window to be visible, the second presses its button.
  // Both look it up by object name among the top-level windows.
  When(
      [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->objectName() == "fmReportCancel" && w->isVisible()) return true;
        return false;
      },
      [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->objectName() == "fmReportCancel") w->findChild<QPushButton*>("btnCancel")->click();
      });
  EXPECT_THROW(f.report.SendMail(), EReportCancelled);
  // Cancelling must come through before the mail is handed over, and not merely be reported
  // afterwards.
  EXPECT_FALSE(called);
  EXPECT_TRUE(FilesIn(Q(tmp.path())).isEmpty()) << FilesIn(Q(tmp.path())).join(", ").toStdString();
}

TEST(ReportMail, WithoutASendFunctionNothingIsWritten) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  // An empty function means that there is no way to send. The braces are needed: with round
  // brackets the line would declare a function.
  TReportMailScope none{TReportMailSender()};
  f.report.Settings().Email.FileName = Q(tmp / "x");
  EXPECT_THROW(f.report.SendMail(), EReportError);
  EXPECT_TRUE(FilesIn(Q(tmp.path())).isEmpty());
}

}  // namespace
