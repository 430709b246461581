/*
 * Drives the export window and its wizard through their own controls against a test company's
 * database, and checks the files, the clipboard, the enabled controls and the texts that come out.
 * The fixture adds a few clients, Choose() picks a line of the list, and RunWizard takes the place
 * of the modal run so that a lambda can press the wizard's buttons. Each test creates a
 * TScriptedResponder before the window to answer the message boxes, and sends its exports to the
 * fixture's folder.
 */
#include "exchange/export_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "core/base/command_registry.h"
#include "core/company/rights_test_support.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/codepage.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"

namespace {

class ExportWindow : public rights_test::Company {
 protected:
  // The base fixture has to open the company first. Each string is one VALUES list; the doubled
  // quote in 'C2''s' stores the code C2's.
  void SetUp() override {
    rights_test::Company::SetUp();
    // Three customers (one with a Chinese name in both scripts, one with a
    // quote in its code) and a vendor the customer listing leaves out.
    for (const char* row :
         {"'C1', 'Tea House', 'C', 1200.5", "'C2''s', '\xe7\x99\xbc\xe7\xa5\xa8 \xe5\x8f\x91\xe7\xa5\xa8', 'C', 0",
          "'C3', 'Rice Shop', 'C', -7", "'V1', 'Supplier', 'V', 5"})
      Dm->ExecSQL(
          Dm->dbKRV,
          QStringLiteral("INSERT INTO Client (MCode, EName, MType, CurBal) VALUES (%1)").arg(QString::fromUtf8(row)));
    Folder = QString::fromStdString((F.Root / "export").string());
  }
  // The active language is shared by the whole program, so it is put back before the next test
  // starts.
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(1);
    rights_test::Company::TearDown();
  }
  // Calls lbTablesClick() itself, because a row set from code lists nothing unless the list has
  // the focus.
  void Choose(TfmExportW& w, int item) {
    w.lbTables->setCurrentRow(item);
    w.lbTablesClick();
  }
  // Reads the grid's model and not the query, so the order and texts are those the user sees.
  QStringList GridColumn(TfmExportW& w, int column) {
    QStringList out;
    TDataSetModel* m = w.DBGrid->DataModel();
    for (int r = 0; r < m->rowCount(); ++r) out << m->data(m->index(r, column)).toString();
    return out;
  }
  // Runs the wizard with a format and a file name, pressing Next to the
  // last page and Execute there.
  void Export(TfmExportW& w, int format, const QString& file, int codePage = 0,
              const std::function<void(TfmExportWizard&)>& more = {}) {
    // The lambda holds references to this call's arguments. It runs inside the Start click below,
    // while they still exist; a later Start needs a RunWizard of its own.
    w.RunWizard = [&](TfmExportWizard& wiz) {
      // click() and not setChecked(), since only a click makes the wizard follow the new format.
      wiz.Formats->button(format)->click();
      wiz.btnNext->click();
      // An empty name leaves the proposed one in place.
      if (!file.isEmpty()) wiz.edFileName->setText(file);
      wiz.cbCodePage->setCurrentIndex(codePage);
      // Runs on the file page after the code page is set, so a test can change further options
      // before the last page.
      if (more) more(wiz);
      wiz.btnNext->click();
      wiz.btnExecute->click();
      return wiz.result();
    };
    w.BitBtnStart->click();
  }
  QString Folder;
};

// A file that is not there reads as "<missing>", which a comparison can tell from an empty file.
QByteArray ReadAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Walks one window through a whole session, so each step starts from the ranges and check boxes
// the step before left behind.
TEST_F(ExportWindow, ListsNarrowsAndExportsAsANewUserWould) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  w.show();
  EXPECT_FALSE(w.BitBtnStart->isEnabled());
  EXPECT_FALSE(w.BitBtnRun->isEnabled());

  // A heading lists nothing.
  Choose(w, 22);
  EXPECT_FALSE(w.quExport.Active());
  EXPECT_FALSE(w.BitBtnStart->isEnabled());
  EXPECT_FALSE(w.BitBtnRun->isEnabled());

  // Customers: every one, in code order, vendors left out.
  Choose(w, 3);
  EXPECT_TRUE(w.BitBtnRun->isEnabled());
  EXPECT_TRUE(w.BitBtnStart->isEnabled());
  EXPECT_EQ(GridColumn(w, 0), (QStringList{"C1", "C2's", "C3"}));
  EXPECT_EQ(w.LabelCodeRange->text(), QStringLiteral("Customer Code:"));
  EXPECT_FALSE(w.LabelCodeRange2->isVisible());
  EXPECT_FALSE(w.wwDBDTPFrom->isEnabled());

  // A range with a quote in its bound, typed the wrong way round.
  w.wwDBLCFrom->setText(QStringLiteral("C3"));
  w.wwDBLCTo->setText(QStringLiteral("C2's"));
  w.BitBtnRun->click();
  EXPECT_EQ(GridColumn(w, 0), (QStringList{"C2's", "C3"}));
  // A range nothing falls in: Run stays, Start goes.
  w.wwDBLCFrom->setText(QStringLiteral("X"));
  w.wwDBLCTo->clear();
  w.BitBtnRun->click();
  EXPECT_EQ(w.DBGrid->DataModel()->rowCount(), 0);
  EXPECT_TRUE(w.BitBtnRun->isEnabled());
  EXPECT_FALSE(w.BitBtnStart->isEnabled());
  w.wwDBLCFrom->clear();
  w.BitBtnRun->click();

  // All rows as delimited text with titles, then merged a second time.
  const QString text = QDir(Folder).filePath("customers.csv");
  auto delimited = [](TfmExportWizard& wiz) {
    wiz.cbFixed->setChecked(false);
    wiz.cbSeparator->setCurrentIndex(2);  // comma
  };
  Export(w, 0, text, 0, delimited);
  QList<QByteArray> lines = ReadAll(text).split('\n');
  ASSERT_EQ(lines.size(), 5) << ReadAll(text).constData();  // titles, three rows, the end
  EXPECT_TRUE(lines[0].startsWith("\"MCode\",\"EName\"")) << lines[0].constData();
  EXPECT_TRUE(lines[2].startsWith("\"C2's\",\"\xe7\x99\xbc\xe7\xa5\xa8 \xe5\x8f\x91\xe7\xa5\xa8\""))
      << lines[2].constData();
  // Numbers are written without the qualifier, unlike the texts beside them.
  EXPECT_TRUE(lines[1].contains(",1200.5,")) << lines[1].constData();

  w.cbMerge->setChecked(true);
  w.rbExportFromGrid->setChecked(true);
  // Three rows picked in the grid: only those are added, without titles.
  QItemSelectionModel* picks = w.DBGrid->selectionModel();
  // Picked out of order on purpose: the rows are expected in the order 2, 0, 1 of the picking, not
  // in that of the grid.
  for (int row : {2, 0, 1})
    picks->select(w.DBGrid->DataModel()->index(row, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  ASSERT_EQ(w.DBGrid->SelectedRows().size(), 3u);
  Export(w, 0, text, 0, delimited);
  lines = ReadAll(text).split('\n');
  // The first export split into five parts: titles, three rows and an empty end. Three merged rows
  // make 4 + 3 + 1 = 8, and the first of them is part 4.
  ASSERT_EQ(lines.size(), 8);
  EXPECT_TRUE(lines[4].startsWith("\"C3\",")) << lines[4].constData();
  EXPECT_TRUE(lines[5].startsWith("\"C1\",")) << lines[5].constData();
  EXPECT_TRUE(lines[6].startsWith("\"C2's\",")) << lines[6].constData();

  // Zeros as blanks; the proposed name is the export name.
  w.cbMerge->setChecked(false);
  w.cbExportFromDataset->setChecked(true);
  w.cbBlankIfZero->setChecked(true);
  // Place 5 in kFormats is SQL. With no name given the file is Customer.sql, and the table in the
  // script is named the same way.
  Export(w, 5, {});  // SQL script, under the proposed name
  const QString sql = QDir(Folder).filePath("Customer.sql");
  QByteArray script = ReadAll(sql);
  EXPECT_EQ(script.count("INSERT INTO \"Customer\""), 3) << script.constData();
  EXPECT_TRUE(script.endsWith("COMMIT;\r\n"));

  // The Chinese names in the code pages of the two Chinese editions: Big5
  // lacks the simplified characters, which is said, and no file is left.
  const QString big5 = QDir(Folder).filePath("big5.txt");
  // Drops the messages of the earlier exports, so that what is found below comes from this one.
  responder.Clear();
  Export(w, 0, big5, 2);
  EXPECT_FALSE(QFile::exists(big5));
  ASSERT_FALSE(responder.Messages().empty());
  const QString gbk = QDir(Folder).filePath("gbk.txt");
  // Position 3 in the list of code pages is 936, which has room for both scripts, so the same rows
  // now succeed.
  Export(w, 0, gbk, 3);
  const std::u16string name = u"\u767c\u7968 \u53d1\u7968";
  EXPECT_TRUE(ReadAll(gbk).contains(QByteArray::fromStdString(FromUnicode(name, 936))));

  // The clipboard takes tab-separated text.
  Export(w, 8, {});
  // Titles are still checked, so the clipboard text starts with the field names.
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("MCode\tEName\t")));
  EXPECT_EQ(w.SMEWizardDlgGetLanguageString(0), QStringLiteral("Export Wizard"));
  // 250 is the last number the window answers for.
  EXPECT_EQ(w.SMEWizardDlgGetLanguageString(251), QString());
  w.close();
}

TEST_F(ExportWindow, ProposesNamesWithoutSlashesAndOpensFromTheMainMenu) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  Choose(w, 27);  // "A/R Payment Item"
  EXPECT_TRUE(w.quExport.Active());
  QString proposed;
  w.RunWizard = [&](TfmExportWizard& wiz) {
    proposed = wiz.edFileName->text();
    // The wizard is only looked at and never run, so no file is written.
    return 0;
  };
  w.quExport.Close();
  w.quExport.Open();
  // No payment rows: Start is off, so the wizard is run by hand here.
  w.BitBtnStartClick();
  // The slash of the listing's name has become a space, and the ending is that of the first
  // format, which is checked when the wizard opens.
  EXPECT_EQ(proposed, QDir(Folder).filePath("A R Payment Item.txt"));
  RegisterExportWCommand();
  EXPECT_TRUE(CommandDispatcher().Has(QStringLiteral("ExportDatatoOtherFormat1")));
}

// Goes through the list by number, so a listing that is added or moved shifts the places expected
// here.
TEST_F(ExportWindow, EveryLineOfTheList) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  w.show();
  for (int item = 0; item < w.lbTables->count(); ++item) {
    SCOPED_TRACE(item);
    Choose(w, item);
    const bool heading = item <= 1 || (item >= 21 && item <= 23);
    EXPECT_EQ(w.quExport.Active(), !heading);
    EXPECT_EQ(w.BitBtnRun->isEnabled(), !heading);
    EXPECT_EQ(w.BitBtnStart->isEnabled(), !heading && !w.quExport.IsEmpty());
    EXPECT_EQ(w.wwDBLCFrom->isEnabled(), !heading);
    EXPECT_EQ(w.wwDBLCFrom2->isEnabled(), item == 19 || item == 20);
    EXPECT_EQ(w.wwDBDTPFrom->isEnabled(), item == 19 || item == 20 || item >= 24);
    if (heading) continue;
    // The grid's titles are the listing's, in its order.
    TDataSetModel* m = w.DBGrid->DataModel();
    ASSERT_EQ(m->columnCount(), w.quExport.Fields().Count());
    for (int c = 0; c < m->columnCount(); ++c)
      EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), w.quExport.Fields()[c]->FieldName());
    // Run with the ranges left empty still has to give a query the engine accepts, for each
    // listing.
    w.BitBtnRun->click();
    EXPECT_TRUE(w.quExport.Active());
  }
}

TEST_F(ExportWindow, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  Choose(w, 3);
  QDir().mkpath(Folder);
  const QString file = QDir(Folder).filePath("old.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  // The answers are used up in the order the messages appear; here the first is the question about
  // replacing.
  responder.Answer(mrNo);
  Export(w, 0, file);
  EXPECT_EQ(ReadAll(file), QByteArray("old"));
  ASSERT_FALSE(responder.Messages().empty());
  // The message's key is the wizard's text number, and 22 is the question whether to replace the
  // file.
  EXPECT_EQ(responder.Messages()[0].Key, QStringLiteral("22"));
  responder.Clear();
  // Yes goes to the question, OK to the message that the export is done.
  responder.Answer(mrYes).Answer(mrOk);
  Export(w, 0, file);
  EXPECT_TRUE(ReadAll(file).startsWith("MCode"));
  // A file that cannot be made is an error the user sees; nothing is left.
  responder.Clear();
  // old.txt is a file by now, so no folder of that name can be made and the write has to fail.
  const QString bad = QDir(Folder).filePath("old.txt/inside.txt");
  Export(w, 0, bad);
  EXPECT_FALSE(QFile::exists(bad));
  // Exactly one message: the error, without the one that reports success.
  ASSERT_EQ(responder.Messages().size(), 1u);
  EXPECT_TRUE(responder.Messages()[0].Text.contains(QStringLiteral("Cannot write the file")))
      << responder.Messages()[0].Text.toStdString();
}

// The SQL script runs on the engine: the units, emptied, come back from it.
TEST_F(ExportWindow, SqlScriptRunsOnTheEngine) {
  TScriptedResponder responder;
  // A quote, a backslash and a character outside ASCII are the values that need care when they are
  // written as SQL literals.
  const QStringList units = {"BOX", "O'Neil", "\\x", QString::fromUtf8("\xe7\xae\xb1")};
  for (const QString& u : units)
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Unit (UnitCode) VALUES (" + TVODEngine::QuotedSQLStr(u) + ")");
  TfmExportW w;
  w.ExportFolder = Folder;
  Choose(w, 7);
  const QStringList listed = GridColumn(w, 0);
  ASSERT_EQ(listed.size(), units.size());
  Export(w, 5, {});
  w.quExport.Close();
  const QByteArray script = ReadAll(QDir(Folder).filePath("Unit.sql"));
  Dm->ExecSQL(Dm->dbKRV, "DELETE FROM Unit");
  // Relies on each statement standing on one line, which holds as none of the units contains a
  // line break. Trimming takes off the carriage return.
  for (const QByteArray& statement : script.split('\n')) {
    QString s = QString::fromUtf8(statement).trimmed();
    if (s.isEmpty() || s == u"COMMIT;") continue;
    s.chop(1);  // the terminator
    Dm->ExecSQL(Dm->dbKRV, s);
  }
  // The line is still current, so listing it again reads the restored table.
  w.lbTablesClick();
  EXPECT_EQ(GridColumn(w, 0), listed);
}

TEST_F(ExportWindow, SpecificationsAreSavedAndLoaded) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  // Keeps the test away from the specification file in the user's data folder.
  w.SpecificationFile = QDir(Folder).filePath("specs.ini");
  Choose(w, 3);
  const QString file = QDir(Folder).filePath("mine.csv");
  w.RunWizard = [&](TfmExportWizard& wiz) {
    wiz.Formats->button(0)->click();
    wiz.edFileName->setText(file);
    wiz.cbFixed->setChecked(false);
    // Position 1 is the semicolon and position 3 below is code page 936; the second wizard has to
    // come back to the same two.
    wiz.cbSeparator->setCurrentIndex(1);
    wiz.cbCodePage->setCurrentIndex(3);
    wiz.SaveSpecification(QStringLiteral("Semicolons"));
    return 0;
  };
  w.BitBtnStart->click();
  QStringList offered;
  // Start creates a new wizard each time, so what this one knows can only have come from the file.
  w.RunWizard = [&](TfmExportWizard& wiz) {
    for (int i = 0; i < wiz.cbSpecification->count(); ++i) offered << wiz.cbSpecification->itemText(i);
    // An unknown name is refused.
    EXPECT_FALSE(wiz.LoadSpecification(QStringLiteral("None such")));
    EXPECT_TRUE(wiz.LoadSpecification(QStringLiteral("Semicolons")));
    TExportOptions o = wiz.Options();
    EXPECT_EQ(o.Format, TExportFormat::Text);
    EXPECT_EQ(o.FileName, file);
    EXPECT_FALSE(o.Text.FixedWidth);
    EXPECT_EQ(o.Text.Separator, QChar(u';'));
    EXPECT_EQ(o.CodePage, 936);
    return 0;
  };
  w.BitBtnStart->click();
  EXPECT_EQ(offered, QStringList{"Semicolons"});
}

// Ctrl+B and Ctrl+S in the open wizard switch its texts, keeping what was
// chosen.
TEST_F(ExportWindow, TheOpenWizardFollowsTheLanguage) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  w.show();
  Choose(w, 3);
  bool ran = false;
  w.RunWizard = [&](TfmExportWizard& wiz) {
    wiz.show();
    wiz.btnNext->click();
    wiz.cbFixed->setChecked(false);
    wiz.cbSeparator->setCurrentIndex(1);
    wiz.cbCodePage->setCurrentIndex(3);
    const QString english = wiz.btnNext->text();
    for (auto [key, language] : {std::pair{Qt::Key_B, 2}, std::pair{Qt::Key_S, 3}}) {
      // A key press goes to the widget with the focus, as it would for a user; the wizard itself
      // takes it when nothing has the focus.
      QWidget* target = wiz.focusWidget() ? wiz.focusWidget() : &wiz;
      QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
      QApplication::sendEvent(target, &press);
      EXPECT_EQ(LangDispatcher().ActiveLanguage(), language);
      EXPECT_EQ(wiz.windowTitle(), w.SMEWizardDlgGetLanguageString(0));
      EXPECT_EQ(wiz.btnNext->text(), w.SMEWizardDlgGetLanguageString(18));
      EXPECT_EQ(wiz.cbSeparator->itemText(1), w.SMEWizardDlgGetLanguageString(30));
      EXPECT_EQ(wiz.Formats->button(0)->text(), w.SMEWizardDlgGetLanguageString(2));
    }
    EXPECT_NE(wiz.btnNext->text(), english);
    // The boxes were refilled twice, so this shows that their positions were kept.
    EXPECT_EQ(wiz.Options().Text.Separator, QChar(u';'));
    EXPECT_EQ(wiz.Options().CodePage, 936);
    ran = true;
    wiz.reject();
    return 0;
  };
  w.BitBtnStart->click();
  EXPECT_TRUE(ran);
}

// The "to" calendar starts at the "from" date, typed or picked.
TEST_F(ExportWindow, TheToDateIsBoundedByTheFrom) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  w.show();
  Choose(w, 24);
  ASSERT_TRUE(w.wwDBDTPFrom->isEnabled());
  // Typed: the bound is set when the edit is left.
  w.wwDBDTPFrom->setText(QStringLiteral("15/04/2026"));
  // setText() does not send editingFinished, so the test sends it as leaving the field would.
  emit w.wwDBDTPFrom->editingFinished();
  EXPECT_EQ(w.wwDBDTPTo->Calendar()->minimumDate(), QDate(2026, 4, 15));
  // Dates the wrong way round are exchanged on Run, and the bound follows.
  w.wwDBDTPFrom->SetDate(EncodeDate(2026, 4, 15));
  w.wwDBDTPTo->SetDate(EncodeDate(2026, 3, 1));
  w.BitBtnRun->click();
  EXPECT_EQ(w.wwDBDTPFrom->text(), QStringLiteral("01/03/2026"));
  EXPECT_EQ(w.wwDBDTPTo->text(), QStringLiteral("15/04/2026"));
  // The exchanged "from" date, 1 March, is the new bound, not the 15 April set before.
  EXPECT_EQ(w.wwDBDTPTo->Calendar()->minimumDate(), QDate(2026, 3, 1));
  // No "from" date: no bound.
  w.wwDBDTPFrom->SetDate(std::nullopt);
  emit w.wwDBDTPFrom->editingFinished();
  // A fresh calendar gives Qt's own first day, to which the bound has to return.
  EXPECT_EQ(w.wwDBDTPTo->Calendar()->minimumDate(), QCalendarWidget().minimumDate());
}

// Saves a picture of the window and of each wizard page per language; the two texts at the end are
// the only ones compared.
TEST_F(ExportWindow, PicturesInEachLanguage) {
  const QString dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  w.show();
  Choose(w, 3);
  // Languages count from 1, so the first place is a filler.
  const char* const names[] = {"", "english", "traditional", "simplified"};
  for (int language = 1; language <= 3; ++language) {
    LangDispatcher().SetActiveLanguage(language);
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(dir + "/export_window_" + names[language] + ".png"));
    w.RunWizard = [&](TfmExportWizard& wiz) {
      wiz.show();
      for (int page = 0; page < wiz.Pages->count(); ++page) {
        // Lets the pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        EXPECT_TRUE(
            wiz.grab().save(dir + QStringLiteral("/export_wizard_%1_%2.png").arg(names[language]).arg(page + 1)));
        // On the last page Next is disabled and the click does nothing; the loop ends there.
        wiz.btnNext->click();
      }
      wiz.reject();
      return 0;
    };
    w.BitBtnStart->click();
  }
  // The loop leaves language 3 active, so both texts are expected in simplified Chinese.
  EXPECT_EQ(w.BitBtnStart->text(), QString::fromUtf8("开始导出(&S)"));
  EXPECT_EQ(w.lbTables->item(2)->text(), QString::fromUtf8("会计科目"));
  w.close();
}

}  // namespace
