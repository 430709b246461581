#pragma once

// A company with books, vendors and stock items and the purchase entry
// windows driven on it as a user drives them: the copy commands through
// their menu items and look-up dialogs, the order status commands through
// the purchase order window's menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_dialog.h"
#include "purchasing/purchase_window.h"
#include "trade/line_prices.h"
#include "trade/trade_books_test_support.h"

namespace copy_test {

using company_test::ModalScript;

class PurchaseWindows : public trade_books_test::TradeBooks {
 protected:
  void SetUp() override {
    ProgramEdition = QStringLiteral("KRV");
    TradeBooks::SetUp();
    UserId = QStringLiteral("ADMIN");
    if (Scalar("SELECT COUNT(*) FROM SystemNo") == 0) Dm->TakeSqNo();
    Exec("UPDATE SystemNo SET VINO = '', PONO = '', VRNO = '', STNO = ''");
    Exec("UPDATE \"Default\" SET DirectPrint = FALSE, AskPrinting = FALSE");
  }
  void TearDown() override {
    CloseWindow();
    LangDispatcher().SetActiveLanguage(langEnglish);
    ProgramEdition = QStringLiteral("KRV");
    TradeBooks::TearDown();
  }
  void CloseWindow() {
    if (!Window) return;
    Window->close();
    Window.reset();
  }
  void Open(TTradeKind K) {
    CloseWindow();
    switch (K) {
      case tkPo: Window = std::make_unique<TfmPo>(); break;
      case tkVi: Window = std::make_unique<TfmVi>(); break;
      case tkVr: Window = std::make_unique<TfmVr>(); break;
      default: Window = std::make_unique<TfmSa>(); break;
    }
    Window->show();
    Vnt->VendorUnitPriceDialog = &LastPrice;
  }
  // The vendor's last price is taken when asked.
  struct TakeLastPrice : TLastPriceDialog {
    TModalResult ShowModal() override { return mrYes; }
  } LastPrice;

  TVODTable& H() { return Window->Header(); }
  TVODTable& L() { return Window->Lines(); }
  QString Field(const char* Name) { return H().FieldByName(QString::fromLatin1(Name))->AsString(); }
  // No line but the empty row a new document opens on (left, as moving
  // away from it would).
  bool NoLines() {
    if (L().State() == dsInsert && L().FieldByName("StockCode")->AsString().isEmpty()) L().Cancel();
    return L().IsEmpty();
  }
  double Value(TDataSet& D, const char* Name) {
    const TField* F = D.FieldByName(QString::fromLatin1(Name));
    return F->IsNull() ? 0.0 : F->AsFloat();
  }
  std::string Said() {
    QStringList Texts;
    for (const TMessageRequest& M : Responder.Messages()) Texts << M.Key + ": " + M.Text;
    return Texts.join(" | ").toStdString();
  }

  // New in the open window, dated in the company's year, for Vendor when
  // given.
  void New(const char* Vendor = nullptr) {
    Responder.Clear();
    Window->BitBtnAdd->click();
    ASSERT_EQ(H().State(), dsInsert) << Said();
    H().FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
    if (Vendor != nullptr) H().FieldByName("MCode")->SetAsString(Vendor);
  }
  // A line typed into the document being entered.
  void Type(const QString& Code, double Qty, double Price, const QString& Name = {}) {
    L().Append();
    if (!Code.isEmpty()) L().FieldByName("StockCode")->SetAsString(Code);
    if (!Name.isEmpty()) L().FieldByName(Window->WindowKind().Kind == tkSa ? "Marks" : "Ename")->SetAsString(Name);
    L().FieldByName("Qty")->SetAsFloat(Qty);
    L().FieldByName("ForUnitPrice")->SetAsFloat(Price);
    L().Post();
  }
  // Saves; the number the document was saved under.
  QString Save() {
    Responder.Clear();
    Window->BitBtnSave->click();
    EXPECT_EQ(H().State(), dsBrowse) << Said();
    return Field("BillNo");
  }
  void Cancel() {
    Responder.Clear();
    Responder.Answer(mrYes);
    Window->BitBtnCancel->click();
  }

  // What a copy's dialog offered.
  struct Offered {
    QString Dialog;
    QStringList Numbers;
  };
  // Runs the copy command of menu item Item: the dialog chooses Number
  // (cancelled when empty or not offered) and the question is answered
  // Answer.
  Offered Copy(const char* Item, const QString& Number, TModalResult Answer = mrYes) {
    Offered Seen;
    ModalScript Script;
    Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      Seen.Dialog = D->objectName();
      TDataSet* S = D->Grid->DataSource()->DataSet();
      for (S->First(); !S->Eof(); S->Next()) Seen.Numbers << S->FieldByName("BillNo")->AsString();
      if (!Number.isEmpty() && S->Locate("BillNo", Variant(Number.toStdU16String()), {}))
        D->accept();
      else
        D->reject();
    });
    Responder.Clear();
    Responder.Answer(Answer);
    QAction* Command = Window->findChild<QAction*>(QString::fromLatin1(Item));
    EXPECT_NE(Command, nullptr) << Item;
    if (Command == nullptr) return Seen;
    Command->trigger();
    EXPECT_FALSE(CopyingDocument);
    return Seen;
  }

  std::unique_ptr<TfmPurchase> Window;
};

}  // namespace copy_test
