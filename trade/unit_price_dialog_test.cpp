/*
 * Checks the dialog against one inserted last-price row: its captions, its answers and the values
 * it shows. The fixture opens the table on that row and sets the language around each test. One
 * test drives the modal loop from a timer, the other saves a picture per language.
 */
#include "trade/unit_price_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_edit.h"
#include "trade/document_test_support.h"

namespace {

using trade_test::TradeDocuments;

class UnitPriceDialog : public TradeDocuments {
 protected:
  void SetUp() override {
    TradeDocuments::SetUp();
    // The captions below are the English ones, whatever an earlier test of
    // the program left active.
    LangDispatcher().SetActiveLanguage(1);
    Insert("LastPrice",
           "MCODE='C1';STOCKCODE='P1';UNITPRICE=97.5;FORUNITPRICE=12.5;DISCRATE=5;CURCODE='USD';BILLNO='SI0042';"
           "BILLDATE=DATE '2018-03-05';QTY=2");
    // Opened after the insert so that the new row is there to read.
    Vnt->taLastPrice.Open();
  }
  void TearDown() override {
    // Screenshots ends with language 3 active.
    LangDispatcher().SetActiveLanguage(1);
    TradeDocuments::TearDown();
  }
};

TEST_F(UnitPriceDialog, ShowsTheLastPriceAndAnswersByItsButtons) {
  auto Made = MakeUnitPriceDialog(*Vnt);
  auto* W = dynamic_cast<TfmUnitPrice*>(Made.get());
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(W->windowTitle(), "Unit Price Information");
  EXPECT_EQ(W->lbLastPrice->text(), "Last Sales Unit Price:");
  EXPECT_EQ(W->lbAnd->text(), "&");
  EXPECT_EQ(W->lbBillNo->text(), "Bill No./Date:");
  EXPECT_EQ(W->BitBtnLastPrice->text(), "Apply Last Price");
  EXPECT_EQ(W->BitBtnDefaultPrice->text(), "Apply Default Price");
  EXPECT_FALSE(W->windowFlags() & Qt::WindowSystemMenuHint);
  // The null button stands for closing the window, which must count as a No.
  const struct {
    QPushButton* Button;
    TModalResult Answer;
  } Cases[] = {{W->BitBtnLastPrice, mrYes}, {W->BitBtnDefaultPrice, mrNo}, {nullptr, mrNo}};
  for (const auto& C : Cases) {
    QWidget* Focus = nullptr;
    // ShowModal blocks, so the answer is queued first and runs once the dialog's event loop
    // starts, after FormShow has set the focus.
    QTimer::singleShot(0, W, [&] {
      Focus = W->focusWidget();
      if (C.Button)
        C.Button->click();
      else
        W->reject();
    });
    EXPECT_EQ(W->ShowModal(), C.Answer);
    EXPECT_EQ(Focus, W->BitBtnLastPrice);
  }
  EXPECT_EQ(W->DBEditCurCode->text(), "USD");
  EXPECT_EQ(W->DBEditBillNo->text(), "SI0042");
  EXPECT_EQ(W->EditCompanyCurCode->text(), "HKD");
  EXPECT_TRUE(W->DBEditUnitPrice->isReadOnly());
}

// Pictures of the dialog in the three languages.
TEST_F(UnitPriceDialog, Screenshots) {
  const QString Dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  QDir().mkpath(Dir);
  auto Made = MakeUnitPriceDialog(*Vnt);
  auto* W = static_cast<TfmUnitPrice*>(Made.get());
  // Index 0 is a filler, so language 2 gives unit_price_tc.png.
  const char* const Letters[] = {"", "en", "tc", "sc"};
  for (int Language = 1; Language <= 3; ++Language) {
    LangDispatcher().SetActiveLanguage(Language);
    W->show();
    QApplication::processEvents();
    EXPECT_TRUE(W->grab().save(Dir + "/unit_price_" + Letters[Language] + ".png"));
    W->hide();
  }
  // Language 3 is still active: the existing dialog has changed its captions without being
  // rebuilt.
  EXPECT_EQ(W->BitBtnLastPrice->text(), "使用上次单价");
}

}  // namespace
