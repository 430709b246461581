#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include "engine/foundation/fault_file.h"
#include "platform/lang/text_table.h"
#include "platform/ui/guard.h"
#include "purchasing/copy_test_support.h"

namespace {

using trade_books_test::EachRow;

class OrderCompletionTest : public copy_test::PurchaseWindows {
 protected:
  TfmPo* Po() { return static_cast<TfmPo*>(Window.get()); }
  double OnOrder(const char* Item) {
    return Scalar(QStringLiteral("SELECT POQTY FROM Stock WHERE StockCode = '%1'").arg(QLatin1String(Item)));
  }
  // A purchase order saved in the window: 10 of A and, unless Plain, 3 of
  // the service SV and a line of 2 without stock code.
  QString MakeOrder(bool Plain = false) {
    Open(tkPo);
    New("V2");
    Type("A", 10, 5);
    if (!Plain) {
      Type("SV", 3, 20);
      Type("", 2, 1, "Packing");
    }
    return Save();
  }
  // An invoice receiving Qty of A against line 1 of Order, saved through
  // the data module; the window then shows the order as stored.
  void Receive(const QString& Order, double Qty) {
    NewDocument(tkVi, QStringLiteral("VI-%1").arg(++Invoices), "V2", 1);
    {
      FlagScope Copying(CopyingDocument, true);
      TVODTable& Li = Vnt->taViItem;
      Li.Append();
      Li.FieldByName("StockCode")->SetAsString("A");
      Li.FieldByName("Qty")->SetAsFloat(Qty);
      Li.FieldByName("ForUnitPrice")->SetAsFloat(5);
      Li.FieldByName("PONo")->SetAsString(Order);
      Li.FieldByName("PoItemNo")->SetAsFloat(1);
      Li.Post();
    }
    Vnt->UpdateItemTotal(tkVi);
    Vnt->taVi.Post();
    H().Refresh();
    L().Refresh();
  }
  // The order's lines as stored: "received/closed by hand/completed".
  QString Stored(const QString& Order) {
    QStringList Lines;
    EachRow(*Dm,
            QStringLiteral("SELECT ShipedQty, CompletedQty, Completed FROM PoItem WHERE BillNo = '%1' ORDER BY ItemNo")
                .arg(Order),
            [&](TDataSet& R) {
              Lines << QStringLiteral("%1/%2/%3")
                           .arg(Value(R, "ShipedQty"))
                           .arg(Value(R, "CompletedQty"))
                           .arg(R.FieldByName("Completed")->AsBoolean() ? 1 : 0);
            });
    return Lines.join(' ');
  }
  bool HeaderCompleted(const QString& Order) {
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM Po WHERE BillNo = '%1' AND Completed").arg(Order)) == 1;
  }
  // The command the menu offers as it opens.
  QString Offered() {
    Po()->PopupMenu1Popup();
    if (Po()->Complete1->isEnabled()) return QStringLiteral("Complete1");
    if (Po()->Uncomplete1->isEnabled()) return QStringLiteral("Uncomplete1");
    return QString();
  }
  int Invoices = 0;
  // Outlives the company the fault test opens on it.
  TVODFaultFileManager Files;
};

// The order of 10 of A with 4 received, 3 of a service and 2 without
// stock code (or, plain, 10 of A alone), arranged, offered a command by
// the menu, and given one command.
TEST_F(OrderCompletionTest, ClosingAndReopeningByHand) {
  struct Case {
    const char* Name;
    bool Plain;
    double Received;
    std::function<void(const QString& Order)> Arrange;
    const char* Offered;
    void (TfmPo::*Command)();
    QStringList Keys;
    const char* Lines;  // after the command
    bool HeaderCompleted;
    double OnOrderMoves;  // the command's change of A's quantity on order
  } Cases[] = {
      {"closed by hand", false, 4, nullptr, "Complete1", &TfmPo::Complete1Click, {}, "10/6/1 3/3/1 2/2/1", true, -6},
      {"reopened", false, 4, [this](const QString&) { Po()->Complete1Click(); }, "Uncomplete1",
       &TfmPo::Uncomplete1Click, {}, "4/0/0 0/0/0 0/0/0", false, 6},
      {"received in full", true, 10, nullptr, "", nullptr, {}, "10/0/1", true, 0},
      {"received in full and none closed, reopened", true, 10, nullptr, "", &TfmPo::Uncomplete1Click, {}, "10/0/1",
       true, 0},
      {"while editing another", false, 4, [this](const QString&) { New("V2"); }, "", &TfmPo::Complete1Click, {},
       "4/0/0 0/0/0 0/0/0", false, 0},
      {"header completed already", false, 4,
       [this](const QString& Order) {
         Exec(QStringLiteral("UPDATE Po SET Completed = TRUE WHERE BillNo = '%1'").arg(Order));
         H().Refresh();
       },
       "Complete1", &TfmPo::Complete1Click, {}, "10/6/1 3/3/1 2/2/1", true, -6},
      {"nothing closed by hand, reopened", false, 4,
       [this](const QString& Order) {
         Exec(QStringLiteral("UPDATE Po SET Completed = TRUE WHERE BillNo = '%1'").arg(Order));
         H().Refresh();
       },
       "Complete1", &TfmPo::Uncomplete1Click, {}, "4/0/0 0/0/0 0/0/0", true, 0},
      {"without the right", false, 4, [](const QString&) { UserId = QStringLiteral("CLERK"); }, "Complete1",
       &TfmPo::Complete1Click, {"NoRight"}, "4/0/0 0/0/0 0/0/0", false, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Order = MakeOrder(C.Plain);
    Receive(Order, C.Received);
    ExpectBooksAgree();
    if (C.Arrange) C.Arrange(Order);
    EXPECT_EQ(Offered(), C.Offered);
    const double Before = OnOrder("A");
    const double RevisionBefore = Scalar(QStringLiteral("SELECT Revision FROM Po WHERE BillNo = '%1'").arg(Order));
    Responder.Clear();
    if (C.Command != nullptr) Guarded([&] { (Po()->*C.Command)(); });
    EXPECT_EQ(Responder.Keys(), C.Keys) << Said();
    if (!C.Keys.isEmpty()) {
      EXPECT_EQ(Responder.Messages()[0].Text, "Access Denied! - You have no permissions!");
    }
    EXPECT_EQ(Stored(Order), C.Lines);
    EXPECT_EQ(HeaderCompleted(Order), C.HeaderCompleted);
    EXPECT_EQ(OnOrder("A") - Before, C.OnOrderMoves);
    EXPECT_EQ(OnOrder("SV"), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Revision FROM Po WHERE BillNo = '%1'").arg(Order)), RevisionBefore);
    UserId = QStringLiteral("ADMIN");
    if (H().State() == dsInsert) Cancel();
    ExpectBooksAgree();
  }
}

// A closed order shows closed in the window at once, offers to reopen,
// and is reopened and closed again on another day as often as needed.
TEST_F(OrderCompletionTest, TheWindowFollowsAndTheOrderClosesAgainAfterAReopen) {
  const QString Order = MakeOrder();
  Receive(Order, 4);
  EXPECT_EQ(Offered(), "Complete1");
  Po()->Complete1->trigger();
  EXPECT_EQ(Value(L(), "ShipedQty"), 10);
  EXPECT_EQ(Value(L(), "CompletedQty"), 6);
  EXPECT_TRUE(H().FieldByName("Completed")->AsBoolean());
  EXPECT_EQ(Offered(), "Uncomplete1");
  Po()->Uncomplete1->trigger();
  EXPECT_EQ(Offered(), "Complete1");
  // The window closed and opened again: the order still reads as stored.
  CloseWindow();
  Open(tkPo);
  ASSERT_TRUE(H().Locate("BillNo", Variant(Order.toStdU16String()), {}));
  EXPECT_EQ(Offered(), "Complete1");
  Po()->Complete1->trigger();
  EXPECT_EQ(Stored(Order), "10/6/1 3/3/1 2/2/1");
  EXPECT_EQ(OnOrder("A"), 0);
  ExpectBooksAgree();
}

// The file layer failing a write anywhere in closing an order: the order,
// its lines and its items stay as they were stored, the window shows them
// so, and closing works once the files do.
TEST_F(OrderCompletionTest, AFailedWriteWhileClosingChangesNothing) {
  ReopenOnFiles(Files);
  const QString Order = MakeOrder();
  Receive(Order, 4);
  const QString Lines = Stored(Order);
  const double OnOrderA = OnOrder("A");
  bool Closed = false;
  int Failures = 0;
  for (int32_t N = 1; !Closed && N < 1 << 14; N *= 2) {
    SCOPED_TRACE(N);
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    Responder.Clear();
    Guarded([&] { Po()->SetComplete(); });
    const bool Failed = Files.Failed();
    Files.ClearFaults();
    if (!Failed) {
      Closed = true;
      break;
    }
    ++Failures;
    ASSERT_EQ(Stored(Order), Lines);
    ASSERT_FALSE(HeaderCompleted(Order));
    ASSERT_EQ(OnOrder("A"), OnOrderA);
    EXPECT_EQ(H().State(), dsBrowse);
    EXPECT_EQ(L().State(), dsBrowse);
    EXPECT_FALSE(InsertingItemLine);
    EXPECT_FALSE(H().FieldByName("Completed")->AsBoolean());
    L().First();
    EXPECT_EQ(Value(L(), "ShipedQty"), 4);
  }
  EXPECT_GT(Failures, 0);
  ASSERT_TRUE(Closed);
  EXPECT_EQ(Stored(Order), "10/6/1 3/3/1 2/2/1");
  EXPECT_TRUE(HeaderCompleted(Order));
  ExpectBooksAgree();
}

// The purchase order window's status menu in the three languages, for a
// person to look at.
TEST_F(OrderCompletionTest, ScreenshotsOfTheStatusMenu) {
  const QString Order = MakeOrder();
  const std::pair<int, const char*> Languages[] = {
      {langEnglish, "english"}, {langTraditional, "traditional"}, {langSimplified, "simplified"}};
  const char* Captions[] = {"Change Purchase Order S&tatus", "更改採購訂單狀態(&T)", "更改采购订单状态(&T)"};
  for (const auto& [Language, Name] : Languages) {
    LangDispatcher().SetActiveLanguage(Language);
    EXPECT_EQ(Po()->ChangePurchaseOrderStatus1->title(), QString::fromUtf8(Captions[Language - 1]));
    Window->PopupMenu1->popup(Window->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    Po()->ChangePurchaseOrderStatus1->popup(Window->mapToGlobal(QPoint(260, 40)));
    QApplication::processEvents();
    EXPECT_TRUE(Po()->Complete1->isEnabled());
    const QString Base = company_test::ScreenshotDir() + "/fmPo_status_menu_" + Name;
    EXPECT_TRUE(Window->PopupMenu1->grab().save(Base + ".png"));
    EXPECT_TRUE(Po()->ChangePurchaseOrderStatus1->grab().save(Base + "_status.png"));
    Po()->ChangePurchaseOrderStatus1->hide();
    Window->PopupMenu1->hide();
  }
  EXPECT_FALSE(Order.isEmpty());
}

}  // namespace
