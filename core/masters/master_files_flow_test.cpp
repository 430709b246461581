// A new shop keeps its master files as a person would: each file opened
// from the main window's menu, records typed in, and everything there
// again when the windows are opened once more. Pictures of the windows
// are written on the way.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/masters/job_form.h"
#include "shell/main_form.h"
#include "core/company/rights_test_support.h"
#include "core/masters/staff_form.h"
#include "core/masters/stock_form.h"
#include "core/masters/member_form.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_lookup_combo.h"

namespace {

using company_test::ModalScript;

// Types into a control as a person does: in, the text, out.
void TypeInto(QWidget* W, const QString& Text) {
  // Focus events are sent by hand so that the control's enter and leave handling runs even if the
  // window is not the active one. Leaving comes after the text, so whatever the control does on
  // exit sees the full value.
  QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(W, &In);
  // Selecting the old text makes the typing replace it. For a control that is not a line edit,
  // such as a lookup combo, the cast gives null and nothing is selected here.
  if (auto* Edit = qobject_cast<QLineEdit*>(W)) Edit->selectAll();
  company_test::Type(W, Text);
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

// Searches the whole tree below W by object name. EXPECT is used because ASSERT cannot stand in a
// function that returns a value, so a wrong name is reported and null still goes back to the
// caller.
template <class C>
C* Child(QWidget* W, const char* Name) {
  C* Found = W->findChild<C*>(QString::fromLatin1(Name));
  EXPECT_NE(Found, nullptr) << Name;
  return Found;
}

// Holds the main window over a company made fresh for the test. The data modules behind the
// windows are global, so what one window posts can be read through Dm and is met again by the next
// window.
class MasterFilesFlow : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    std::filesystem::create_directories(F.Root / "xdg");
    // Set before the main window is built, so that anything Qt looks up under the user's data
    // directory lands in the test's own folder.
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    // The BeforePost handlers stamp this into ModifiedBy; the reopened employee is checked for it.
    UserId = "ADMIN";
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
    RegisterMasterFileCommands();
  }
  void TearDown() override {
    // The language is shared by the whole process. Setting it back here also covers a test that
    // stopped part way through its pictures.
    LangDispatcher().SetActiveLanguage(langEnglish);
    // The window goes before the base class takes down the company it was opened on.
    Main.reset();
    rights_test::Company::TearDown();
  }
  // Runs a menu command whose window Act drives; true when it came up.
  template <class W>
  bool Run(const char* Command, const std::function<void(W*)>& Act) {
    // The action has to be registered before the command runs, because RunCommand does not hand
    // control back to the test while a modal window is up. An ASSERT that fails inside Act leaves
    // just Act: the window is still closed below, and the test goes on to its next step.
    ModalScript Script;
    Script.When<W>([&](W* Window) {
      Act(Window);
      // Act may have closed the window itself; a window left open would keep RunCommand from
      // returning.
      if (Window->isVisible()) Window->BitBtnClose->click();
    });
    Main->RunCommand(QString::fromLatin1(Command));
    return Script.Done();
  }
  // The browse and record pages (and the stock window's pages) in the
  // three languages.
  void Pictures(TfmMasterFile* W, const QString& Stem) {
    const QString Dir = company_test::ScreenshotDir();
    // Indexed by the language number itself, so the order must follow the lang constants. With
    // Stem "job_form" the English files are job_form_browse_english.png and
    // job_form_record_english.png.
    const char* const Names[] = {"", "english", "traditional", "simplified"};
    // The loop below moves between pages; the one the caller was on is put back at the end.
    QWidget* Shown = W->pcMain->currentWidget();
    for (int Language = langEnglish; Language <= langSimplified; ++Language) {
      LangDispatcher().SetActiveLanguage(Language);
      // Lets queued repaints and layout changes from the language switch run before the window is
      // grabbed.
      QApplication::processEvents();
      const QString Tail = QString::fromLatin1("_") + Names[Language] + ".png";
      W->ShowBrowsePage();
      EXPECT_TRUE(W->grab().save(Dir + "/" + Stem + "_browse" + Tail));
      W->SetBtnToBrowseMode();
      // The stock record is spread over five inner pages, so this window gives 6 pictures a
      // language, 18 in all, where the others give 2 and 6.
      if (auto* Stock = qobject_cast<TfmStock*>(W)) {
        for (QWidget* Page : {Stock->tsMain, Stock->tsSales, Stock->tsPurchase, Stock->tsRemark, Stock->tsImage}) {
          Stock->pcEdit->setCurrentWidget(Page);
          QApplication::processEvents();
          EXPECT_TRUE(W->grab().save(Dir + "/" + Stem + "_" + Page->objectName() + Tail));
        }
      } else {
        EXPECT_TRUE(W->grab().save(Dir + "/" + Stem + "_record" + Tail));
      }
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
    W->pcMain->setCurrentWidget(Shown);
  }

  TScriptedResponder Responder;
  std::unique_ptr<TMainForm> Main;
};

TEST_F(MasterFilesFlow, ANewShopKeepsItsMasterFiles) {
  // An employee with only a Chinese name.
  ASSERT_TRUE(Run<TfmStaff>("SalesmanFile1", [&](TfmStaff* W) {
    W->BitBtnAdd->click();
    TypeInto(Child<TDBEdit>(W, "DBEditCode"), "E001");
    TypeInto(Child<TDBEdit>(W, "DBEditCName"), QString::fromUtf8("陳大文"));
    W->BitBtnSave->click();
    // A refused save would leave the table in dsInsert, so this state shows that the record was
    // posted.
    EXPECT_EQ(Dm->taStaff.State(), dsBrowse);
    Pictures(W, "staff_form");
  }));
  // A job, with F2 on the browse page and F2 to save; Esc asks first.
  ASSERT_TRUE(Run<TfmJob>("JobFile1", [&](TfmJob* W) {
    company_test::Key(W->wwDBGridBrowse, Qt::Key_F2);
    ASSERT_EQ(Dm->taJob.State(), dsInsert);
    TypeInto(Child<TDBEdit>(W, "DBEditCode"), "J001");
    TypeInto(Child<TDBEdit>(W, "DBEditEName"), "Shop fitting");
    // The key goes to whichever control has the focus, as at a real keyboard, and not to the grid
    // used above.
    company_test::Key(W->focusWidget(), Qt::Key_F2);
    EXPECT_EQ(Dm->taJob.State(), dsBrowse);
    company_test::Key(W->focusWidget(), Qt::Key_F2);
    ASSERT_EQ(Dm->taJob.State(), dsInsert);
    // Queued before Esc, since the question is asked while the key is being handled. Yes abandons
    // the second job, which is why the reopened window must show one row.
    Responder.Answer(mrYes);
    company_test::Key(W->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(Dm->taJob.State(), dsBrowse);
    Pictures(W, "job_form");
  }));
  // A member whose expiry is proposed a year ahead.
  ASSERT_TRUE(Run<TfmVip>("MemberFile1", [&](TfmVip* W) {
    W->BitBtnAdd->click();
    // Checked before anything is typed, because taVIPNewRecord fills the date as the record is
    // begun. It is 365 days and not a calendar year: 1 January 2024 gives 31 December 2024.
    EXPECT_EQ(Dm->taVIP.FieldByName("EXPIRYDATE")->AsDateTime().Value, Today().Value + 365);
    TypeInto(Child<TDBEdit>(W, "DBEditCode"), "M001");
    TypeInto(Child<TDBEdit>(W, "DBEditEName"), "Mary Chan");
    W->BitBtnSave->click();
    EXPECT_EQ(Dm->taVIP.State(), dsBrowse);
    Pictures(W, "vip_form");
  }));
  // Four items, one of each type; the first with a new class and unit, a
  // picture and an opening quantity.
  const QString Picture = QString::fromStdString((F.Root / "apple.jpg").string());
  QImage Apple(64, 48, QImage::Format_RGB32);
  Apple.fill(Qt::red);
  ASSERT_TRUE(Apple.save(Picture, "JPG"));
  QFile PictureFile(Picture);
  ASSERT_TRUE(PictureFile.open(QIODevice::ReadOnly));
  // Read back from the file, so the comparison at the end is with the very bytes the window loads.
  const QByteArray PictureBytes = PictureFile.readAll();
  // Of the three windows so far, the abandoned job alone may have asked anything. Clearing the
  // list then leaves the stock window's questions to be counted by themselves.
  EXPECT_EQ(Responder.Keys(), QStringList{"AbortRecord"});
  Responder.Clear();
  ASSERT_TRUE(Run<TfmStock>("StockFile1", [&](TfmStock* W) {
    struct Item {
      const char* Code;
      const char* Name;
      int Type;
    };
    for (const Item& I : {Item{"APPLE", "Apple", 0}, Item{"DELIVERY", "Delivery", 1}, Item{"JAM", "Jam in making", 2},
                          Item{"SUGAR", "Sugar", 3}}) {
      SCOPED_TRACE(I.Code);
      W->BitBtnAdd->click();
      ASSERT_EQ(Dm->taStock.State(), dsInsert);
      TypeInto(Child<TDBEdit>(W, "DBEditCode"), I.Code);
      TypeInto(Child<TDBEdit>(W, "DBEditEName"), I.Name);
      // Chosen from the list, as a click does.
      W->wwDBComboBoxStockType->setCurrentIndex(I.Type);
      // Qt emits activated for a user's choice but not for setCurrentIndex, so it is sent by hand.
      emit W->wwDBComboBoxStockType->activated(I.Type);
      if (I.Type == 0) {
        // One answer for the unknown class and one for the unknown unit, in the order they are
        // typed below.
        Responder.Answer(mrYes).Answer(mrYes);
        TypeInto(W->wwDBLCClass, "FRUIT");
        TypeInto(W->wwDBLCUnit, "KG");
        W->DBEditOpeningStockQty->setFocus();
        W->DBEditOpeningStockQtyEnter();
        // On-hand follows through taStockOPENINGQTYChange: nothing on hand and an old opening of 0
        // give 5 - 0 = 5. The old opening then becomes 5, so the same value set again gives 5 + 5
        // - 5 = 5.
        TypeInto(W->DBEditOpeningStockQty, "5");
        W->pcEdit->setCurrentWidget(W->tsImage);
        // Supplies the file name in place of a person's choice, and must be set before the load
        // button is clicked.
        W->OnOpenPicture = [&] { return Picture; };
        W->sbLoad->click();
        EXPECT_FALSE(W->DBImage1->Picture().isNull());
      }
      W->BitBtnSave->click();
      EXPECT_EQ(Dm->taStock.State(), dsBrowse);
    }
    // The pictures show the item with its picture.
    ASSERT_TRUE(Dm->taStock.FindKey({Variant(u"APPLE")}));
    Pictures(W, "stock_form");
  }));
  // Exactly one question for each new code; the three later items name no class or unit and must
  // ask nothing.
  EXPECT_EQ(Responder.Keys(), QStringList({"AddClass", "AddUnit"}));

  // Opened again, each window shows what was saved.
  ASSERT_TRUE(Run<TfmStaff>("SalesmanFile1", [&](TfmStaff* W) {
    EXPECT_EQ(W->wwDBGridBrowse->DataModel()->rowCount(), 1);
    EXPECT_EQ(Dm->taStaff.FieldByName("CName")->AsString(), QString::fromUtf8("陳大文"));
    EXPECT_EQ(Dm->taStaff.FieldByName("ModifiedBy")->AsString(), "ADMIN");
  }));
  ASSERT_TRUE(Run<TfmJob>("JobFile1", [&](TfmJob* W) {
    EXPECT_EQ(W->wwDBGridBrowse->DataModel()->rowCount(), 1);
    EXPECT_EQ(Dm->taJob.FieldByName("EName")->AsString(), "Shop fitting");
  }));
  ASSERT_TRUE(Run<TfmVip>("MemberFile1", [&](TfmVip* W) {
    EXPECT_EQ(W->wwDBGridBrowse->DataModel()->rowCount(), 1);
    EXPECT_EQ(Dm->taVIP.FieldByName("EXPIRYDATE")->AsDateTime().Value, Today().Value + 365);
  }));
  ASSERT_TRUE(Run<TfmStock>("StockFile1", [&](TfmStock* W) {
    EXPECT_EQ(W->wwDBGridBrowse->DataModel()->rowCount(), 4);
    ASSERT_TRUE(Dm->taStock.FindKey({Variant(u"APPLE")}));
    W->SetBtnToBrowseMode();
    W->pcEdit->setCurrentWidget(W->tsImage);
    EXPECT_FALSE(W->DBImage1->Picture().isNull());
  }));
  // The opening of 5 must have reached on-hand as well, and the first entry of the type list is
  // stored as P.
  EXPECT_EQ(Count("SELECT * FROM Stock WHERE StockCode = 'APPLE' AND CLASS = 'FRUIT' AND ESMALLUNIT = 'KG' "
                  "AND OPENINGQTY = 5 AND OnHandQty = 5 AND STOCKTYPE = 'P'"),
            1);
  // The other three list entries are counted together, so this does not tell which item got which
  // letter.
  EXPECT_EQ(Count("SELECT * FROM Stock WHERE STOCKTYPE IN ('S', 'W', 'M')"), 3);
  EXPECT_EQ(Count("SELECT * FROM Class WHERE MCODE = 'FRUIT' AND CTYPE = 'C'"), 1);
  EXPECT_EQ(Count("SELECT * FROM Unit WHERE UNITCODE = 'KG'"), 1);
  // The picture's bytes are kept as the file had them.
  TVODTable Stock;
  // A separate table object, so the picture is read from the stored record and not from what
  // Dm->taStock holds. Session, database, table and index are named before Open, and FindKey
  // searches on that index.
  Stock.SetSessionName(Dm->dbKRV.SessionName());
  Stock.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Stock.SetTableName("Stock");
  Stock.SetIndexFieldNames("StockCode");
  Stock.Open();
  ASSERT_TRUE(Stock.FindKey({Variant(u"APPLE")}));
  const Variant::Bytes Stored = Stock.FieldByName("PHOTO")->AsVariant().AsBytes();
  // Compared byte for byte: a picture decoded and saved again as JPG could look the same and still
  // fail here.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Stored.data()), static_cast<int>(Stored.size())), PictureBytes);
  Stock.Close();
}

}  // namespace
