/*
 * Drives the cheque window through its own controls and handlers, then checks what the screen
 * shows and what the report would print. Most printing checks share one path: an amount or payee
 * is set, PrintReport fills the report without sending it anywhere, Generate builds a page model,
 * and the drawn items are looked up by label name. The company database, the language settings and
 * the user id are shared state, so the fixture sets up the rows and the language before a test and
 * puts the language back after it.
 */
#include "accounting/cheque.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPrintDialog>
#include <QLineEdit>
#include <QPushButton>

#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "core/books/ledger_test_support.h"
#include "core/base/link_label.h"
#include "core/base/shared_routines.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/page_model.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/ui_test_support.h"
#include "printing/report_dialog.h"
#include "tests/support/print_to_file.h"

namespace {

// Hands the widget a focus-out event directly, so its leave handling runs at once, even when the
// window never had the real keyboard focus.
void Leave(QWidget* W) {
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

// Looks on the first page only and takes the first item of that name; a label that drew nothing
// gives nullptr, which callers must check.
const TDrawItem* Item(const TPageModel& M, const char* Name) {
  const auto Items = M.ItemsOf(0, QString::fromLatin1(Name));
  return Items.empty() ? nullptr : Items.front();
}

class Cheque : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    LedgerCompany::SetUp();
    // The language is held in two places, the code and the dispatcher's active language, and both
    // are set so that a test starts from a known pair.
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    // The two names differ, so a test can tell from the payee which language was used.
    Count("INSERT INTO Staff (StaffCode, EName, CName) VALUES ('S01', 'Chan Tai Man', '" +
          QString::fromUtf8("陳大文") + "')");
    Count("INSERT INTO Client (MCode, EName, MTYPE) VALUES ('V01', 'Paper Supplies Ltd', 'V')");
  }
  void TearDown() override {
    // Both settings outlive the fixture, so a test that changed them would otherwise pass its
    // language on to the next one.
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    LedgerCompany::TearDown();
  }
  // Setting the value is not enough: the box must also be left, as a clerk would leave it, before
  // the words are checked.
  void Amount(TfmCheque& W, double Value) {
    W.adEditAmount->SetValue(Value);
    Leave(W.adEditAmount);
  }
  // The five labels as printed.
  QStringList Printed(TfmCheque& W) {
    W.PrintReport(TReportSender::None);
    const std::unique_ptr<TPageModel> M = W.ppReport1.Generate();
    QStringList Out;
    // The order fixes the indexes the tests use: 0 date, 1 payee, 2 figure, 3 words, 4 bearer. A
    // label without an item gives "-", which keeps it apart from one printed empty.
    for (const char* Name : {"ppLabelDate", "ppLabelName", "ppLabelAmount", "ppLabelAmountWord", "ppLabelBearer"}) {
      const TDrawItem* I = Item(*M, Name);
      Out << (I ? I->Text : QStringLiteral("-"));
    }
    return Out;
  }
  TScriptedResponder Responder;
};

TEST_F(Cheque, TheMainWindowsCommandOpensTheWindow) {
  TMainForm Main(Dm->Settings().ProgramFolder, Dm->Settings().DataFolder);
  bool Seen = false;
  company_test::ModalScript Script;
  // Registered before the command is triggered, because the modal window holds up the trigger
  // until it is closed from inside this callback.
  Script.When<TfmCheque>([&](TfmCheque* W) {
    Seen = true;
    EXPECT_EQ(W->windowTitle(), "Print Cheque");
    W->BitBtnClose->click();
  });
  Main.Action("IssueCheque1")->trigger();
  // Without this check the test would pass even if no window had opened, since the expectations
  // above run only inside the callback.
  EXPECT_TRUE(Seen);
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
}

TEST_F(Cheque, WordsFollowTheLanguageAndFiguresPrintAlike) {
  struct Case {
    const char* Code;
    QString Words;
  };
  // An empty code expects the English words, the same as "English" itself.
  const Case Cases[] = {
      {"BIG5", AmountInChineseTraditional(1234.5)},
      {"GB", AmountInChineseSimplified(1234.5)},
      {"English", AmountInEnglishWords(1234.5)},
      {"", AmountInEnglishWords(1234.5)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Code);
    LanguageCode = QString::fromLatin1(C.Code);
    TfmCheque W;
    W.show();
    Amount(W, 1234.5);
    EXPECT_EQ(W.edAmountWord->text(), C.Words);
    // Two empty texts would also compare equal, so the expected words must hold something.
    ASSERT_FALSE(C.Words.isEmpty());
    // Zero leaves the words as they stand.
    Amount(W, 0);
    EXPECT_EQ(W.edAmountWord->text(), C.Words);
    // The amount is still 0 here although the words say otherwise; it is entered again so that the
    // figure prints as 1,234.50.
    Amount(W, 1234.5);
    W.edPayee->setText("Someone");
    const QStringList P = Printed(W);
    EXPECT_EQ(P[1], "Someone");
    EXPECT_EQ(P[2], "1,234.50");
    EXPECT_EQ(P[3], C.Words);
  }
}

TEST_F(Cheque, OrBearerStruckOutPrintsCrossesAndOtherwiseNothing) {
  TfmCheque W;
  W.show();
  W.wwDBDTDate->SetDate(EncodeDate(2018, 3, 5));
  EXPECT_EQ(Printed(W)[4], "");
  // Each click turns the striking out over: the label prints nothing, then nine crosses, then
  // nothing again.
  W.fcLabelBearer->Clicked();
  EXPECT_TRUE(W.BearerStruckOut());
  const QStringList P = Printed(W);
  EXPECT_EQ(P[4], "XXXXXXXXX");
  EXPECT_EQ(P[0], ShortDateText(EncodeDate(2018, 3, 5)));
  EXPECT_EQ(P[2], "0.00");
  W.fcLabelBearer->Clicked();
  EXPECT_EQ(Printed(W)[4], "");
}

TEST_F(Cheque, PayeeFromStaffOrClientEmptiesTheOtherLookup) {
  LanguageCode = QStringLiteral("BIG5");
  TfmCheque W;
  W.show();
  // The table is put on the row before the close-up handler is called, as picking from the list
  // would leave it.
  ASSERT_TRUE(Dm->taClient.Locate("MCode", Variant(std::u16string(u"V01")), {}));
  W.wwDBLCClientCode->SetValue("V01");
  W.wwDBLCClientCodeCloseUp();
  EXPECT_EQ(W.edPayee->text(), "Paper Supplies Ltd");
  ASSERT_TRUE(Dm->taStaff.Locate("StaffCode", Variant(std::u16string(u"S01")), {}));
  W.wwDBLCSoldBy->SetValue("S01");
  W.wwDBLCSoldByCloseUp();
  EXPECT_EQ(W.edPayee->text(), QString::fromUtf8("陳大文"));
  EXPECT_EQ(W.wwDBLCClientCode->Value(), "");
  LanguageCode = QStringLiteral("English");
  // The same staff row is taken again after the language change, so only the language can account
  // for the other name.
  W.wwDBLCSoldByCloseUp();
  EXPECT_EQ(W.edPayee->text(), "Chan Tai Man");
  // The client box is empty by now, yet its close-up still clears the staff box.
  W.wwDBLCClientCodeCloseUp();
  EXPECT_EQ(W.wwDBLCSoldBy->Value(), "");
}

TEST_F(Cheque, TablesTheWindowOpenedAreClosedAgain) {
  // One table starts closed and the other open, so the window has to remember which of them it
  // opened itself.
  Dm->taStaff.Close();
  Dm->taClient.Open();
  {
    // The inner block ends the window's life before the tables are checked.
    TfmCheque W;
    EXPECT_TRUE(W.CloseStaff);
    EXPECT_FALSE(W.CloseClient);
    EXPECT_TRUE(Dm->taStaff.Active());
    W.show();
    W.close();
  }
  EXPECT_FALSE(Dm->taStaff.Active());
  EXPECT_TRUE(Dm->taClient.Active());
}

TEST_F(Cheque, TheStationeryIs172By89WithTheLabelsInPlace) {
  TfmCheque W;
  W.show();
  W.edPayee->setText("Payee");
  Amount(W, 12);
  W.fcLabelBearer->Clicked();
  W.PrintReport(TReportSender::None);
  const std::unique_ptr<TPageModel> M = W.ppReport1.Generate();
  ASSERT_EQ(M->PageCount(), 1);
  EXPECT_DOUBLE_EQ(M->Pages[0].Width, 172);
  EXPECT_DOUBLE_EQ(M->Pages[0].Height, 89);
  // Places from the detail band's top left, below the 3.7 mm header.
  struct Place {
    const char* Name;
    double Left, Top, Size;
  };
  // Offsets in millimetres and font sizes in points. For the date, left is 6.35 + 128.1 = 134.45
  // and top is 6.35 + 3.7 + 5.0 = 15.05.
  const Place Places[] = {{"ppLabelDate", 128.1, 5.0, 12},   {"ppLabelName", 9.0, 20.1, 12},
                          {"ppLabelBearer", 123.0, 22.5, 14}, {"ppLabelAmount", 129.6, 28.0, 12},
                          {"ppLabelAmountWord", 21.7, 29.1, 12}};
  for (const Place& P : Places) {
    SCOPED_TRACE(P.Name);
    const TDrawItem* I = Item(*M, P.Name);
    ASSERT_NE(I, nullptr);
    EXPECT_NEAR(I->Rect.left(), 6.35 + P.Left, 0.01);
    EXPECT_NEAR(I->Rect.top(), 6.35 + 3.7 + P.Top, 0.01);
    EXPECT_EQ(I->Font.Name, "Arial");
    EXPECT_EQ(I->Font.Size, P.Size);
  }
}

// A long amount in words wraps inside its box, left of the figure and on
// the cheque, every word of it printed.
TEST_F(Cheque, TheWordsOfALongAmountWrapInsideTheirBox) {
  TfmCheque W;
  W.show();
  Amount(W, 1234.5);
  const QString Words = W.edAmountWord->text();
  // The ending shows that the text measured below is the whole amount, cents included.
  ASSERT_TRUE(Words.endsWith("FIFTY CENTS ONLY")) << Words.toStdString();
  W.PrintReport(TReportSender::None);
  const std::unique_ptr<TPageModel> M = W.ppReport1.Generate();
  const TDrawItem* Text = Item(*M, "ppLabelAmountWord");
  const TDrawItem* Figure = Item(*M, "ppLabelAmount");
  ASSERT_NE(Text, nullptr);
  ASSERT_NE(Figure, nullptr);
  EXPECT_EQ(Text->Text, Words);
  EXPECT_TRUE(Text->WordWrap);
  EXPECT_LT(Text->Rect.right(), Figure->Rect.left());
  EXPECT_LE(Text->Rect.bottom(), M->Pages[0].Height - 6.35);
  // Laid out at its size in points, the words need more than one line of
  // the box, and all their lines fit its height.
  QImage Points(1, 1, QImage::Format_RGB32);
  // At 72 dots to the inch one pixel is one point, so the metrics come out in points, and 25.4 /
  // 72 turns them into millimetres; 12 points are about 4.23 mm.
  Points.setDotsPerMeterX(qRound(72 / 0.0254));
  Points.setDotsPerMeterY(qRound(72 / 0.0254));
  QFont Font(Text->Font.Name);
  Font.setPointSizeF(Text->Font.Size);
  const QFontMetricsF Metrics(Font, &Points);
  constexpr double kMmPerPoint = 25.4 / 72;
  // The height of 1e6 is no real limit, so the result is the height the wrapped words need and not
  // the height of the box.
  const QRectF Needed = Metrics.boundingRect(QRectF(0, 0, Text->Rect.width() / kMmPerPoint, 1e6), Qt::TextWordWrap, Words);
  EXPECT_GT(Metrics.horizontalAdvance(Words) * kMmPerPoint, Text->Rect.width());
  EXPECT_LE(Needed.height() * kMmPerPoint, Text->Rect.height());
}

// Print honours the preferences' "Show Print Dialog": the printer is
// chosen in the dialog, and the cheque goes there.
TEST_F(Cheque, PrintShowsThePrinterDialogWhenThePreferencesAskForIt) {
  // The row is replaced, so the setting read can only be the one inserted next.
  Count("DELETE FROM \"Default\"");
  Count("INSERT INTO \"Default\" (CoCode, ShowPrintDialog) VALUES ('001', TRUE)");
  TfmCheque W;
  W.show();
  Amount(W, 12);
  const QString Pdf = QDir(company_test::Q(F.Temp)).filePath("cheque.pdf");
  company_test::ModalScript Script;
  // Must be in place before Print is clicked, since the dialog is modal and is answered from
  // within the click.
  Script.When<QPrintDialog>([&](QPrintDialog* D) { qvs_test::PrintToFile(D, Pdf); });
  W.BitBtnPrint->click();
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(QFile::exists(Pdf));
}

TEST_F(Cheque, PicturesOfTheWindowInEachLanguageAndOfTheCheque) {
  QDir().mkpath(QVS_SCREENSHOT_DIR);
  struct Case {
    int Lang;
    const char* Code;
    const char* Name;
  };
  for (const Case& C : {Case{langEnglish, "English", "english"}, Case{langTraditional, "BIG5", "traditional"},
                        Case{langSimplified, "GB", "simplified"}}) {
    LangDispatcher().SetActiveLanguage(C.Lang);
    LanguageCode = QString::fromLatin1(C.Code);
    TfmCheque W;
    W.show();
    W.resize(640, 300);
    W.edPayee->setText("Paper Supplies Ltd");
    Amount(W, 1234.5);
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    const QString Path = QStringLiteral(QVS_SCREENSHOT_DIR "/cheque_%1.png").arg(QLatin1String(C.Name));
    ASSERT_TRUE(W.grab().save(Path)) << Path.toStdString();
    // The printed picture is taken once, with the bearer struck out so that the crosses show.
    if (C.Lang == langTraditional) {
      W.fcLabelBearer->Clicked();
      W.PrintReport(TReportSender::None);
      W.ppReport1.PrintToFile(QStringLiteral(QVS_SCREENSHOT_DIR "/cheque_printed.png"), TFileFormat::PNG);
    }
  }
  EXPECT_FALSE(
      QDir(QStringLiteral(QVS_SCREENSHOT_DIR)).entryList({QStringLiteral("cheque_printed*.png")}).isEmpty());
}

TEST_F(Cheque, TheDesignerNeedsTheEditRight) {
  AddUser("CLERK", {{88000, true, false, false, false}});
  UserId = "CLERK";
  TfmCheque W;
  W.show();
  int Opened = 0;
  // Counts the calls in place of opening a designer.
  W.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  W.ModifyVoucherFormat1Click();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  EXPECT_EQ(Opened, 0);
  // The window stays open while the user changes, so the right has to be looked up at each click.
  UserId = "ADMIN";
  W.ModifyVoucherFormat1Click();
  EXPECT_EQ(Opened, 1);
}

}  // namespace

namespace {

// The amount typed shows in the money format once the clerk moves on, and
// the words and the printed figures follow the amount, not its looks.
TEST_F(Cheque, TheAmountTypedShowsInTheMoneyFormat) {
  TfmCheque W;
  W.show();
  QApplication::processEvents();
  EXPECT_EQ(W.adEditAmount->text(), "0.00");
  // Real focus and typed keys are used here, unlike in Amount, so the text passes through the
  // box's own editing before it is formatted.
  ui_test::Focus(W.adEditAmount);
  W.adEditAmount->selectAll();
  ui_test::Type(QStringLiteral("1234.5"));
  ui_test::Focus(W.edAmountWord);
  EXPECT_EQ(W.adEditAmount->text(), "1,234.50");
  EXPECT_DOUBLE_EQ(W.adEditAmount->Value(), 1234.5);
  EXPECT_EQ(Responder.Keys(), QStringList{});
  W.reject();
}

}  // namespace
