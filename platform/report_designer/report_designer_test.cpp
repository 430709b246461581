#include "platform/report_designer/report_designer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdlib>

#include "platform/ini/ini_file.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/layout_file.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_test_fixture.h"
#include "platform/report/report_test_tools.h"
#include "platform/report_designer/design_page.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/test_folder.h"

namespace {

using namespace report_test;

void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

void Mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, mods);
  QApplication::sendEvent(w, &e);
}

void Click(QWidget* w, QPointF at) {
  Mouse(w, QEvent::MouseButtonPress, at);
  Mouse(w, QEvent::MouseButtonRelease, at);
}

TfmReportDesigner* OpenDesigner() { return qobject_cast<TfmReportDesigner*>(QApplication::activeModalWidget()); }

// Sets an environment variable for a scope.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A report dialog as the report framework builds it, over the fixture
// report: F8 checks the edit right, loads the layout of the interface
// language from the data folder's "Reports" (or the built-in one) and
// opens the designer.
class TTestReportDialog : public TForm {
 public:
  TTestReportDialog(SalesFixture& f, QString dataFolder, bool canEdit)
      : TForm(nullptr, {}, QStringLiteral("dlgSalesRpt")), f_(f), dataFolder_(std::move(dataFolder)),
        canEdit_(canEdit) {
    builtIn_ = LayoutToJson(f.report.Layout());
  }
  QString LayoutFile() const {
    const int language = LangDispatcher().ActiveLanguage();
    const QChar letter = language == langTraditional ? 'C' : language == langSimplified ? 'S' : 'E';
    return dataFolder_ + QStringLiteral("Reports/") + letter + QStringLiteral("DaySum.RTM");
  }
  TDesignerSetup Setup() {
    TDesignerSetup setup;
    setup.BuiltIn = [this] { return ParseLayout(builtIn_, QStringLiteral("built-in")); };
    return setup;
  }

 protected:
  bool FormKeyDown(QKeyEvent* key) override {
    if (key->key() != Qt::Key_F8) return false;
    if (!canEdit_) {
      MessageService().Show({QStringLiteral("NoRight"), QStringLiteral("Access Denied! - You have no permissions!"),
                             mtWarning, {mbOK}});
      return true;
    }
    f_.report.TemplateFileName = LayoutFile();
    if (!QFileInfo(f_.report.TemplateFileName).isFile()) f_.report.SetLayout(Setup().BuiltIn());
    ShowReportDesigner(f_.report, Setup(), this);
    return true;
  }

 private:
  SalesFixture& f_;
  QString dataFolder_;
  bool canEdit_;
  QByteArray builtIn_;
};

QTableWidgetItem* SheetValue(TfmReportDesigner* d, const char* key) {
  const int row = d->PropertyRow(QLatin1String(key));
  auto* sheet = d->findChild<QTableWidget*>(QStringLiteral("grProperties"));
  return row < 0 ? nullptr : sheet->item(row, 1);
}

void PickInSheet(TfmReportDesigner* d, const char* key, const QString& value) {
  auto* combo = d->findChild<QComboBox*>(QStringLiteral("cbProperty") + QLatin1String(key));
  ASSERT_TRUE(combo) << key;
  const int i = combo->findText(value);
  ASSERT_GE(i, 0) << value.toStdString();
  combo->setCurrentIndex(i);
  emit combo->activated(i);
}

QPointF Centre(TfmReportDesigner* d, const QString& name) { return d->Page()->ComponentRect(name)->center(); }

QPointF InBand(TfmReportDesigner* d, TBandKind kind, const QString& group, double xMm, double yMm) {
  for (const TDesignPage::TStrip& s : d->Page()->Strips())
    if (s.Band == TBandRef{{}, kind, group})
      return s.Area.topLeft() + QPointF(xMm * d->Page()->Scale(), yMm * d->Page()->Scale());
  ADD_FAILURE() << "no such band on the page";
  return {};
}

// The designer tried as a new user would, on a report dialog with F8:
// it opens maximised on the built-in layout, a label is moved 10 mm with
// the arrow keys and given a new caption, a data text a new format, a sum
// of a field goes into the shop footer and a line into the page header,
// the paper becomes A4 landscape, and "Save" writes the English layout
// file into "Reports" of the data folder; the next run prints all of it.
// After Ctrl+B, F8 opens the built-in layout for the Traditional Chinese
// file, in the window state that RD.ini kept. Without the edit right F8
// says "NoRight" and opens nothing.
TEST(ReportDesigner, UsedFromAReportDialogAsANewUserWould) {
  qvs_test::TempFolder tmp;
  EnvScope xdg("XDG_DATA_HOME", (tmp / "xdg").string());
  const QString dataFolder = QString::fromStdString((tmp / "xdg/qvs/").string());
  LangDispatcher().SetActiveLanguage(langEnglish);
  SalesFixture f;
  TTestReportDialog dialog(f, dataFolder, true);
  dialog.show();
  TScriptedResponder responder;

  bool checked = false;
  When([] { return OpenDesigner() != nullptr; },
       [&] {
         TfmReportDesigner* d = OpenDesigner();
         EXPECT_EQ(d->objectName(), "ppDesigner1");
         EXPECT_EQ(d->windowTitle(), "Report Designer");
         EXPECT_TRUE(d->windowState() & Qt::WindowMaximized);
         EXPECT_EQ(f.report.TemplateFileName, dataFolder + "Reports/EDaySum.RTM");
         TDesignPage* page = d->Page();

         // Select the label and move it with the arrow keys; undo puts it
         // back, redo moves it again.
         Click(page, Centre(d, QStringLiteral("lblShopTotal")));
         EXPECT_EQ(d->Document().Selection(), QStringList{"lblShopTotal"});
         for (int i = 0; i < 10; ++i) SendKey(page, Qt::Key_Right);
         EXPECT_EQ(d->Document().Component(QStringLiteral("lblShopTotal"))->Left, 10);
         d->findChild<QAction*>(QStringLiteral("actUndo"))->trigger();
         EXPECT_EQ(d->Document().Component(QStringLiteral("lblShopTotal"))->Left, 9);
         d->findChild<QAction*>(QStringLiteral("actRedo"))->trigger();
         EXPECT_EQ(d->Document().Component(QStringLiteral("lblShopTotal"))->Left, 10);
         ASSERT_TRUE(SheetValue(d, "Caption"));
         SheetValue(d, "Caption")->setText(QStringLiteral("Shop sum"));
         EXPECT_EQ(d->Document().Property(QStringLiteral("lblShopTotal"), QStringLiteral("Caption")), "Shop sum");

         // A drag moves a data text along its band, snapped to the grid.
         const QPointF from = Centre(d, QStringLiteral("txtItem"));
         Mouse(page, QEvent::MouseButtonPress, from);
         Mouse(page, QEvent::MouseMove, from + QPointF(2.2 * page->Scale(), 0));
         Mouse(page, QEvent::MouseButtonRelease, from + QPointF(2.2 * page->Scale(), 0));
         EXPECT_EQ(d->Document().Component(QStringLiteral("txtItem"))->Left, 21);

         Click(page, Centre(d, QStringLiteral("txtAmount")));
         SheetValue(d, "DisplayFormat")->setText(QStringLiteral("#,0.0000"));

         // A sum of the quantity into the shop footer, a line into the page
         // header.
         d->findChild<QAction*>(QStringLiteral("actAddDBCalc"))->trigger();
         Click(page, InBand(d, TBandKind::GroupFooter, QStringLiteral("Shop"), 32, 0.5));
         EXPECT_EQ(d->Document().Selection(), QStringList{"DBCalc1"});
         PickInSheet(d, "DataField", QStringLiteral("Qty"));
         PickInSheet(d, "ResetGroup", QStringLiteral("Shop"));
         d->findChild<QAction*>(QStringLiteral("actAddLine"))->trigger();
         Click(page, InBand(d, TBandKind::PageHeader, {}, 0, 8));
         EXPECT_TRUE(d->Document().Component(QStringLiteral("Line1")));

         // A4 landscape on the page set-up.
         d->findChild<QComboBox*>(QStringLiteral("cbPaper"))->setCurrentText(QStringLiteral("A4"));
         d->findChild<QComboBox*>(QStringLiteral("cbOrientation"))->setCurrentIndex(1);
         d->findChild<QPushButton*>(QStringLiteral("btnApplyPage"))->click();
         EXPECT_EQ(d->Document().Layout().Page.PaperName, "A4");

         // The preview shows the layout being designed.
         bool previewed = false;
         When([] { return qobject_cast<TfmReportPreview*>(QApplication::activeModalWidget()); },
              [&] {
                auto* preview = qobject_cast<TfmReportPreview*>(QApplication::activeModalWidget());
                ASSERT_TRUE(WaitFor([&] { return preview->Generated(); }));
                EXPECT_EQ(preview->Model()->Pages.at(0).Width, 297);
                preview->close();
                previewed = true;
              });
         d->findChild<QAction*>(QStringLiteral("actPreview"))->trigger();
         EXPECT_TRUE(previewed);
         EXPECT_EQ(f.report.Layout().Page.PaperName, "Custom");

         // The grid is the user's choice, kept with the window.
         d->findChild<QAction*>(QStringLiteral("actGrid"))->setChecked(false);
         EXPECT_FALSE(page->ShowGrid());

         d->findChild<QAction*>(QStringLiteral("actSave"))->trigger();
         // The window as the user leaves it: not maximised, on the bands.
         d->setWindowState(Qt::WindowNoState);
         d->setGeometry(30, 40, 900, 700);
         d->PropertyPages()->setCurrentIndex(2);
         d->findChild<QAction*>(QStringLiteral("actClose"))->trigger();
         checked = true;
       });
  SendKey(&dialog, Qt::Key_F8);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(responder.Messages().empty());
  EXPECT_TRUE(QFileInfo(dataFolder + "Reports/EDaySum.RTM").isFile());
  EXPECT_TRUE(QFileInfo(DesignerSettingsFile()).isFile());
  EXPECT_EQ(DesignerSettingsFile(), QString::fromStdString((tmp / "xdg/Tillmora/RD.ini").string()));

  auto model = f.report.Generate();
  EXPECT_EQ(model->Pages.at(0).Width, 297);
  EXPECT_EQ(model->Pages.at(0).Height, 210);
  const TDrawItem* label = model->ItemsOf(0, QStringLiteral("lblShopTotal")).at(0);
  EXPECT_EQ(label->Text, "Shop sum");
  EXPECT_DOUBLE_EQ(label->Rect.left(), 15);
  EXPECT_EQ(model->ItemsOf(0, QStringLiteral("txtAmount")).at(0)->Text, "30.0000");
  EXPECT_EQ(model->ItemsOf(0, QStringLiteral("DBCalc1")).at(0)->Value.AsDouble(), 5);

  // Ctrl+B: the Traditional Chinese file, which does not exist, so the
  // built-in layout; RD.ini gave back the window as it was left.
  SendKey(&dialog, Qt::Key_B, Qt::ControlModifier);
  ASSERT_EQ(LangDispatcher().ActiveLanguage(), langTraditional);
  checked = false;
  When([] { return OpenDesigner() != nullptr; },
       [&] {
         TfmReportDesigner* d = OpenDesigner();
         EXPECT_EQ(d->windowTitle(), "報表設計器");
         EXPECT_EQ(f.report.TemplateFileName, dataFolder + "Reports/CDaySum.RTM");
         EXPECT_EQ(d->Document().Component(QStringLiteral("lblShopTotal"))->Left, 0);
         EXPECT_FALSE(d->Document().Component(QStringLiteral("DBCalc1")));
         EXPECT_FALSE(d->windowState() & Qt::WindowMaximized);
         EXPECT_EQ(d->geometry().size(), QSize(900, 700));
         EXPECT_EQ(d->PropertyPages()->currentIndex(), 2);
         EXPECT_FALSE(d->Page()->ShowGrid());
         d->findChild<QAction*>(QStringLiteral("actClose"))->trigger();
         checked = true;
       });
  SendKey(&dialog, Qt::Key_F8);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(QFileInfo::exists(dataFolder + "Reports/CDaySum.RTM"));
  LangDispatcher().SetActiveLanguage(langEnglish);

  // Without the edit right.
  SalesFixture g;
  TTestReportDialog refused(g, dataFolder, false);
  refused.show();
  SendKey(&refused, Qt::Key_F8);
  EXPECT_EQ(responder.Keys(), QStringList{"NoRight"});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Closing with changes asks first: Cancel stays, No leaves the file as it
// was.
TEST(ReportDesigner, ClosingWithChangesAsks) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  f.report.TemplateFileName = QString::fromStdString((tmp / "EDaySum.RTM").string());
  TDesignerSetup setup;
  setup.SettingsFile = QString::fromStdString((tmp / "RD.ini").string());
  TfmReportDesigner d(f.report, setup);
  TScriptedResponder responder;
  responder.Answer(mrCancel).Answer(mrNo);
  d.show();
  d.Document().Select({QStringLiteral("lblTitle")});
  d.Document().MoveSelected(0, 2);
  EXPECT_FALSE(d.close());
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.close());
  EXPECT_EQ(responder.Keys(), (QStringList{"SaveChanges", "SaveChanges"}));
  EXPECT_FALSE(QFileInfo::exists(f.report.TemplateFileName));
  EXPECT_TRUE(QFileInfo::exists(setup.SettingsFile));
}

// Pictures of the designer (page and property sheet, page set-up, bands
// and groups) in the three languages, for a person to look at.
TEST(ReportDesigner, Screenshots) {
  qvs_test::TempFolder tmp;
  SalesFixture f;
  TDesignerSetup setup;
  setup.SettingsFile = QString::fromStdString((tmp / "RD.ini").string());
  TfmReportDesigner d(f.report, setup);
  d.resize(1400, 900);
  d.show();
  d.Document().Select({QStringLiteral("calcShop")});
  d.RefreshProperties();
  QDir().mkpath(QVS_SCREENSHOT_DIR);
  const std::pair<int, const char*> languages[] = {
      {langEnglish, "en"}, {langTraditional, "zh_TW"}, {langSimplified, "zh_CN"}};
  const char* tabs[] = {"properties", "page", "bands"};
  for (auto [language, tag] : languages) {
    LangDispatcher().SetActiveLanguage(language);
    for (int t = 0; t < 3; ++t) {
      d.PropertyPages()->setCurrentIndex(t);
      QApplication::processEvents();
      const QString path = QStringLiteral(QVS_SCREENSHOT_DIR "/report_designer_%1_%2.png").arg(tabs[t], tag);
      EXPECT_TRUE(d.grab().save(path)) << path.toStdString();
    }
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
  EXPECT_EQ(d.windowTitle(), "Report Designer");
  d.close();
}

}  // namespace
