#include "platform/report/preview_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report_test_fixture.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/test_folder.h"

namespace {

using namespace report_test;

void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const QString& text) {
  for (QChar c : text) SendKey(w, 0, Qt::NoModifier, QString(c));
}

TfmReportPreview* OpenPreview() { return qobject_cast<TfmReportPreview*>(QApplication::activeModalWidget()); }

// The fixture previewed as a user meets it: the window opens at page
// width with thumbnails, a search finds a text on page 2, Ctrl+B switches
// the window's texts, the report is printed to a file through the print
// dialog and saved as a spreadsheet through the save dialog.
TEST(ReportPreview, UsedAsANewUserWould) {
  qvs_test::TempFolder tmp;
  const QString printed = QString::fromStdString((tmp / "printed.pdf").string());
  const QString saved = QString::fromStdString((tmp / "saved.xlsx").string());
  SalesFixture f;
  f.report.Settings().TextSearch = true;
  LangDispatcher().SetActiveLanguage(langEnglish);
  bool checked = false;

  When([] { return OpenPreview() && OpenPreview()->Generated(); },
       [&] {
         TfmReportPreview* w = OpenPreview();
         EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
         EXPECT_EQ(w->Zoom(), TfmReportPreview::TZoom::PageWidth);
         EXPECT_EQ(w->findChild<QListWidget*>("lvThumbnails")->count(), 4);
         EXPECT_EQ(w->CurrentPage(), 0);

         // Search: type the text and press Enter.
         auto* search = w->findChild<QLineEdit*>("edSearch");
         ASSERT_TRUE(search && search->isVisible());
         search->setFocus();
         Type(search, "cake");
         SendKey(search, Qt::Key_Return);
         EXPECT_EQ(w->CurrentPage(), 1);
         ASSERT_TRUE(w->Hit());
         EXPECT_EQ(w->Hit()->Text, "Cake");

         // Pictures in the three languages; Ctrl+B switches the texts.
         QDir().mkpath(QVS_SCREENSHOT_DIR);
         auto* print = w->findChild<QAction*>("actPrint");
         const std::pair<int, const char*> languages[] = {
             {langEnglish, "english"}, {langTraditional, "traditional"}, {langSimplified, "simplified"}};
         const Qt::Key keys[] = {Qt::Key_E, Qt::Key_B, Qt::Key_S};
         const char* printCaption[] = {"&Print", "列印(&P)", "打印(&P)"};
         for (int i : {1, 2, 0}) {
           SendKey(w->focusWidget() ? w->focusWidget() : w, keys[i], Qt::ControlModifier);
           QApplication::processEvents();
           EXPECT_EQ(print->text(), QString::fromUtf8(printCaption[i]));
           const QString path = QStringLiteral(QVS_SCREENSHOT_DIR "/report_preview_%1.png").arg(languages[i].second);
           EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
         }

         // Print: the print dialog, to a PDF file.
         When([] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
                auto* printers = dialog->findChild<QComboBox*>("printers");
                printers->setCurrentIndex(printers->count() - 1);
                dialog->findChild<QLineEdit*>("filename")->setText(printed);
                dialog->accept();
              });
         print->trigger();

         // Save as a spreadsheet: the save dialog.
         When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                for (const QString& filter : dialog->nameFilters())
                  if (filter.contains("xlsx")) dialog->selectNameFilter(filter);
                dialog->selectFile(saved);
                QMetaObject::invokeMethod(dialog, "accept");
              });
         w->findChild<QAction*>("actSave")->trigger();
         checked = true;
         w->findChild<QAction*>("actClose")->trigger();
       });
  f.report.Print();
  EXPECT_TRUE(checked);
  EXPECT_EQ(PdfInfo(printed, "Pages"), "4");
  EXPECT_TRUE(QFile::exists(saved));
  LangDispatcher().SetActiveLanguage(langEnglish);
}

// The save dialog opens in the folder the last save went to, also for
// the next report of the run.
TEST(ReportPreview, TheSaveDialogOpensWhereTheLastSaveWent) {
  qvs_test::TempFolder tmp;
  const QString folder = QString::fromStdString((tmp / "chosen").string());
  QDir().mkpath(folder);
  SalesFixture f;
  QString opened;
  for (int run = 0; run < 2; ++run) {
    TfmReportPreview w(f.report);
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.Generated(); }));
    When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [&] {
           auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
           opened = dialog->directory().absolutePath();
           if (run == 0) {
             dialog->selectFile(folder + "/first.pdf");
             QMetaObject::invokeMethod(dialog, "accept");
           } else {
             QMetaObject::invokeMethod(dialog, "reject");
           }
         });
    w.SaveReport();
  }
  EXPECT_TRUE(QFile::exists(folder + "/first.pdf"));
  EXPECT_EQ(opened, folder);
}

TEST(ReportPreview, FirstPageIsDrawnBeforeTheRestIsMade) {
  SalesFixture f;
  f.report.Settings().TwoPass = false;
  TfmReportPreview w(f.report);
  int drawnWhileGenerating = -1;
  w.OnPageDrawn = [&](int page) {
    if (page == 0 && drawnWhileGenerating < 0) drawnWhileGenerating = w.Generated() ? 0 : 1;
  };
  w.show();
  ASSERT_TRUE(WaitFor([&] { return w.Generated(); }));
  EXPECT_EQ(drawnWhileGenerating, 1);
  // Closing while it generates stops the render quietly.
  TfmReportPreview again(f.report);
  again.OnPageDrawn = [&](int) { again.close(); };
  again.show();
  ASSERT_TRUE(WaitFor([&] { return !again.isVisible(); }));
  EXPECT_FALSE(again.Generated());
  EXPECT_FALSE(f.report.Running());
}

TEST(ReportPreview, AFailedRunClosesThePreviewAndShowsTheError) {
  SalesFixture f;
  TScriptedResponder responder;
  f.report.Body().Band(TBandKind::Detail)->BeforePrint = QStringLiteral("broken");
  f.report.RegisterHandler(QStringLiteral("broken"), [](TReportBand*) { throw Exception(u"The data is broken"); });
  f.report.Print();  // returns once the preview has closed
  ASSERT_EQ(responder.Messages().size(), 1u);
  EXPECT_EQ(responder.Messages()[0].Text, "The data is broken");
  EXPECT_FALSE(f.report.Running());
  EXPECT_FALSE(f.sales.Active());
}

}  // namespace
