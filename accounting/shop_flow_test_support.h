#pragma once

// A back-office company with books, parties and stock items
// (trade/trade_books_test_support.h) and the real main window on it, for
// flows that open the entry windows from its menu as a user does: a
// command run with its window driven, buttons clicked with their questions
// answered, lines typed, copy commands, and the program started again on
// the same company.
//
//   class MyFlow : public shop_flow_test::ShopWindows {};
//   TEST_F(MyFlow, Saves) {
//     Run<TfmVi>("VendorInvoiceEntry1", [&](TfmVi* W) { ...; Click(W->BitBtnSave); });
//     ExpectBooksAgree();
//   }
//
// Besides the template's parties there is a customer in US dollars, "C2".
// The preferences print nothing after a save, so saves ask no question.

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <memory>

#include "accounting/accounting_data_module.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "platform/data/fields.h"
#include "platform/ui/lookup_dialog.h"
#include "purchasing/purchase_window.h"
#include "trade/trade_books_test_support.h"

namespace shop_flow_test {

using company_test::ModalScript;
using trade_books_test::EachRow;

// Runs a main-window command whose window Drive works in, then closes the
// window; a step that failed may leave the document in editing, and
// closing then gives it up.
template <class Window>
void RunInWindow(TMainForm& Main, TScriptedResponder& Responder, const char* Command,
                 const std::function<void(Window*)>& Drive) {
  ModalScript Script;
  Script.When<Window>([&](Window* W) {
    Drive(W);
    Responder.Clear();
    Responder.Answer(mrYes);
    W->BitBtnClose->click();
    if (W->isVisible()) W->reject();
  });
  Responder.Clear();
  Main.RunCommand(QString::fromLatin1(Command));
  ASSERT_TRUE(Script.Done()) << Command << ": " << Responder.Keys().join(u',').toStdString();
}

class ShopWindows : public trade_books_test::TradeBooks {
 protected:
  void SetUp() override {
    TradeBooks::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(F.Root / "xdg");
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
    LanguageCode = QStringLiteral("English");
    Dm->TakeSqNo();
    Exec("UPDATE SystemNo SET PONO = '', VINO = '', VRNO = '', STNO = '', VPNO = '', CPNO = '', TVNO = ''");
    Exec("INSERT INTO \"Default\" (CoCode, DirectPrint, AskPrinting) VALUES ('001', FALSE, FALSE)");
    Exec(
        "INSERT INTO Client (MCode, EName, MTYPE, CurCode, CURBAL, OPENINGBAL, CREDITLTD) VALUES "
        "('C2', 'Globe Traders', 'C', 'USD', 0, 0, 0)");
    Start();
  }
  void TearDown() override {
    Stop();
    LanguageCode.clear();
    TradeBooks::TearDown();
  }
  // The program closed and started again on the same company.
  void Restart() {
    Stop();
    Postings.reset();
    Vnt.reset();
    Reopen();
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Postings = std::make_unique<trade_books_test::PostingFaults>(*Vnt);
    Start();
  }

  std::string Said() { return Responder.Keys().join(u',').toStdString(); }
  // Clicks B with the questions it asks answered in turn; answers the keys
  // asked.
  QStringList Click(QPushButton* B, std::initializer_list<TModalResult> Answers = {}) {
    Responder.Clear();
    for (TModalResult A : Answers) Responder.Answer(A);
    B->click();
    return Responder.Keys();
  }
  // Runs a main-window command whose window Drive works in, then closes
  // the window.
  template <class Window>
  void Run(const char* Command, std::function<void(Window*)> Drive) {
    RunInWindow<Window>(*Main, Responder, Command, Drive);
  }
  // A line of the document being entered in a purchase window.
  static void Line(TfmPurchase* W, const char* Code, double Qty, double Price) {
    TVODTable& L = W->Lines();
    L.Append();
    L.FieldByName("StockCode")->SetAsString(Code);
    L.FieldByName("Qty")->SetAsFloat(Qty);
    L.FieldByName("ForUnitPrice")->SetAsFloat(Price);
    L.Post();
  }
  // The copy command of a purchase window's menu item Item: Number chosen
  // in its dialog and its question answered Yes.
  void Copy(TfmPurchase* W, const char* Item, const QString& Number) {
    ModalScript Script;
    Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      TDataSet* S = D->Grid->DataSource()->DataSet();
      if (S->Locate("BillNo", Variant(Number.toStdU16String()), {}))
        D->accept();
      else
        D->reject();
    });
    Responder.Clear();
    Responder.Answer(mrYes);
    QAction* Command = W->findChild<QAction*>(QString::fromLatin1(Item));
    ASSERT_NE(Command, nullptr) << Item;
    Command->trigger();
    EXPECT_TRUE(Script.Done()) << Item;
  }

  // The first column of a query's rows, sorted.
  QStringList Column(const QString& Sql) {
    QStringList Out;
    EachRow(*Dm, Sql, [&](TDataSet& R) { Out << R.Fields()[0]->AsString(); });
    std::sort(Out.begin(), Out.end());
    return Out;
  }
  QString Text(const QString& Sql) {
    const QStringList All = Column(Sql);
    return All.isEmpty() ? QString() : All.front();
  }

  std::unique_ptr<TdmKLD> Kld;
  std::unique_ptr<TMainForm> Main;

 private:
  void Start() {
    Kld = std::make_unique<TdmKLD>(*Dm);
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
    UserId = QStringLiteral("ADMIN");
  }
  void Stop() {
    if (Main) Main->close();
    Main.reset();
    Kld.reset();
  }
};

}  // namespace shop_flow_test
