#include "purchasing/purchase_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintDialog>
#include <fstream>
#include <set>
#include <string_view>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "engine/foundation/fault_file.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_dialog.h"
#include "trade/line_prices.h"
#include "tests/support/commit_counter.h"
#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::EachRow;

// A company with books, vendors and stock items, and one purchasing window
// of the test's kind open on it.
class PurchaseWindowTest : public trade_books_test::TradeBooks {
 protected:
  void SetUp() override {
    ProgramEdition = QStringLiteral("KRV");
    TradeBooks::SetUp();
    UserId = QStringLiteral("ADMIN");
    Exec("UPDATE SystemNo SET VINO = '', PONO = '', VRNO = '', STNO = ''");
    if (Scalar("SELECT COUNT(*) FROM SystemNo") == 0) {
      Dm->TakeSqNo();
      Exec("UPDATE SystemNo SET VINO = '', PONO = '', VRNO = '', STNO = ''");
    }
    Exec("UPDATE \"Default\" SET DirectPrint = FALSE, AskPrinting = FALSE");
  }
  void TearDown() override {
    if (Window) {
      Window->close();
      Window.reset();
    }
    ProgramEdition = QStringLiteral("KRV");
    TradeBooks::TearDown();
  }
  void Open(TTradeKind K) {
    if (Window) {
      Window->close();
      Window.reset();
    }
    switch (K) {
      case tkPo: Window = std::make_unique<TfmPo>(); break;
      case tkVi: Window = std::make_unique<TfmVi>(); break;
      case tkVr: Window = std::make_unique<TfmVr>(); break;
      default: Window = std::make_unique<TfmSa>(); break;
    }
    Window->show();
    // Last prices are answered without a window here: the standard price.
    Vnt->VendorUnitPriceDialog = &NoLastPrice;
  }
  struct TakeStandardPrice : TLastPriceDialog {
    TModalResult ShowModal() override { return mrNo; }
  } NoLastPrice;
  TVODTable& H() { return Window->Header(); }
  TVODTable& L() { return Window->Lines(); }
  QString Field(const char* Name) { return H().FieldByName(QString::fromLatin1(Name))->AsString(); }
  QString SystemNo(const char* Counter) {
    QString V;
    EachRow(*Dm, QStringLiteral("SELECT %1 FROM SystemNo").arg(QString::fromLatin1(Counter)),
            [&](TDataSet& R) { V = R.Fields()[0]->AsString(); });
    return V;
  }
  int Registered(const QString& No) {
    return static_cast<int>(Scalar(QStringLiteral("SELECT COUNT(*) FROM UNo WHERE UNo = '%1'").arg(No)));
  }
  // New, a vendor unless the kind has none, dated in an open period, and
  // the lines given as stock code and quantity.
  void NewDocument(std::initializer_list<std::pair<const char*, double>> Lines = {{"A", 2}},
                   const char* Vendor = "V2") {
    Responder.Clear();
    Window->BitBtnAdd->click();
    ASSERT_EQ(H().State(), dsInsert) << Said();
    if (Window->WindowKind().HasParty && *Vendor != 0) H().FieldByName("MCode")->SetAsString(Vendor);
    H().FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
    for (const auto& [Code, Qty] : Lines) {
      L().Append();
      L().FieldByName("StockCode")->SetAsString(Code);
      L().FieldByName("Qty")->SetAsFloat(Qty);
      L().FieldByName("ForUnitPrice")->SetAsFloat(5);
      L().Post();
    }
  }
  std::string Said() {
    QStringList Texts;
    for (const TMessageRequest& M : Responder.Messages()) Texts << M.Key + ": " + M.Text;
    return Texts.join(" | ").toStdString();
  }
  void Save() {
    Responder.Clear();
    Window->BitBtnSave->click();
  }
  std::unique_ptr<TfmPurchase> Window;
  // The file layer's fault seam, for a test that counts commits; it
  // outlives the company opened on it.
  TVODFaultFileManager Files;
};

TEST_F(PurchaseWindowTest, NewInvoicesTakeTheCounterAndRegisterTheirNumbers) {
  struct Case {
    const char* Counter;
    const char* Number;
    const char* After;
  } Cases[] = {{"", "VI000001", "VI000002"}, {"VI000009", "VI000009", "VI000010"}};
  Open(tkVi);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Number);
    Exec(QStringLiteral("UPDATE SystemNo SET VINO = '%1'").arg(QString::fromLatin1(C.Counter)));
    NewDocument();
    Save();
    EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
    ASSERT_EQ(H().State(), dsBrowse);
    EXPECT_EQ(Field("BillNo"), C.Number);
    EXPECT_EQ(SystemNo("VINO"), C.After);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM UNo WHERE UNo = '%1' AND Type = 'VI'").arg(C.Number)), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ViItem WHERE BillNo = '%1'").arg(C.Number)), 1);
    ExpectBooksAgree();
  }
  EXPECT_FALSE(Window->BitBtnSave->isEnabled());
  EXPECT_TRUE(Window->BitBtnAdd->isEnabled());
}

TEST_F(PurchaseWindowTest, ATypedNumberHeldForAnyKindIsReplacedOnlyWithConsent) {
  Open(tkVi);
  Exec("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('VI000005', 'X1', 'SA')");
  // Yes: the next free number goes into the header and every line.
  NewDocument({{"A", 1}, {"B", 3}});
  Window->DBEditInvoiceNoEnter();
  H().FieldByName("BillNo")->SetAsString("VI000005");
  Responder.Answer(mrYes);
  Window->DBEditInvoiceNoExit();
  EXPECT_EQ(Responder.Keys(), QStringList{"ReplaceNo"});
  EXPECT_EQ(Field("BillNo"), "VI000006");
  for (L().First(); !L().Eof(); L().Next()) EXPECT_EQ(L().FieldByName("BillNo")->AsString(), "VI000006");
  // Checked, not taken: the save registers it.
  EXPECT_EQ(Registered("VI000006"), 0);
  Save();
  EXPECT_EQ(H().State(), dsBrowse);
  EXPECT_EQ(Field("BillNo"), "VI000006");
  EXPECT_EQ(Registered("VI000006"), 1);
  // A typed number never steps the counter.
  EXPECT_EQ(SystemNo("VINO"), "");

  // No: the field is emptied and the save stops there.
  NewDocument();
  Window->DBEditInvoiceNoEnter();
  H().FieldByName("BillNo")->SetAsString("VI000005");
  Responder.Clear();
  Responder.Answer(mrNo);
  EXPECT_THROW(Window->DBEditInvoiceNoExit(), EAbort);
  EXPECT_EQ(Field("BillNo"), "");
  EXPECT_EQ(H().State(), dsInsert);
  EXPECT_EQ(Registered("VI000007"), 0);
  // A change of letter case alone is another number and is checked.
  Window->DBEditInvoiceNoEnter();
  H().FieldByName("BillNo")->SetAsString("vi000006");
  Responder.Clear();
  Window->DBEditInvoiceNoExit();
  EXPECT_TRUE(Responder.Keys().isEmpty());
  EXPECT_EQ(Field("BillNo"), "vi000006");
  Responder.Answer(mrYes);
  Window->BitBtnCancel->click();
  EXPECT_EQ(Registered("vi000006"), 0);
}

// The number is taken inside the save's own transaction: another terminal
// that saved under the number this window checked takes it first, and
// this window's Save takes the next free one without a second question
// and shows it; the save is one commit. A document of the other terminal
// with an offered number, and this window's next, follow on the counter.
TEST_F(PurchaseWindowTest, ANumberAnotherTerminalSavedMeanwhileIsReplacedAtSaveWithoutAsking) {
  ReopenOnFiles(Files);
  auto Other = std::make_unique<Tdm>(F.Options());
  auto OtherVnt = std::make_unique<TdmVNT>(*Other);
  Other->ConnectMCOM();
  ASSERT_TRUE(Other->ConnectDatabase());
  Dm->VODSessionMCOM.Open();
  ASSERT_TRUE(Dm->ConnectDatabase());
  Dm->OpenBillNoTable();
  Vnt->OpenItemTable();
  Other->taUNo.Open();
  Open(tkVi);

  NewDocument({{"A", 1}, {"B", 2}});
  Window->DBEditInvoiceNoEnter();
  H().FieldByName("BillNo")->SetAsString("VI000005");
  Window->DBEditInvoiceNoExit();
  EXPECT_TRUE(Responder.Keys().isEmpty());

  // The other terminal saves an invoice under VI000005, registered as its
  // window registers it.
  TVODTable& Theirs = OtherVnt->taVi;
  Theirs.Open();
  OtherVnt->taViItem.Open();
  Theirs.Append();
  Theirs.FieldByName("MCode")->SetAsString("V2");
  Theirs.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
  Theirs.FieldByName("BillNo")->SetAsString(Other->CheckBillNo("VI000005", Theirs.FieldByName("SqNo")->AsString(), "VI"));
  OtherVnt->taViItem.Append();
  OtherVnt->taViItem.FieldByName("StockCode")->SetAsString("A");
  OtherVnt->taViItem.FieldByName("Qty")->SetAsFloat(1);
  OtherVnt->taViItem.Post();
  Theirs.Post();

  {
    qvs_test::TCommitCounter Counter(Files);
    Save();
    EXPECT_EQ(Counter.Commits(), 1);
  }
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Said();
  ASSERT_EQ(H().State(), dsBrowse);
  EXPECT_EQ(Field("BillNo"), "VI000006");
  EXPECT_EQ(Window->DBEditInvoiceNo->text(), "VI000006");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ViItem WHERE BillNo = 'VI000006'"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ViItem WHERE BillNo = 'VI000005'"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM UNo WHERE UNo = 'VI000006' AND Type = 'VI'"), 1);
  ExpectBooksAgree();

  // A new invoice numbered from the counter is one commit too.
  NewDocument();
  {
    qvs_test::TCommitCounter Counter(Files);
    Save();
    EXPECT_EQ(Counter.Commits(), 1);
  }
  EXPECT_EQ(Field("BillNo"), "VI000001");
  EXPECT_EQ(SystemNo("VINO"), "VI000002");
  ExpectBooksAgree();
}

TEST_F(PurchaseWindowTest, AFailedSaveGivesTheNumberAndTheCounterBackAtOnce) {
  Open(tkVi);
  struct Case {
    const char* Name;
    const char* Counter;
    bool TakenByOthers;  // a return holds the counter's number
    const char* Saved;
  } Cases[] = {{"plain", "VI000001", false, "VI000001"}, {"after a replacement", "VI000002", true, "VI000003"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Counter = QString::fromLatin1(C.Counter);
    Exec(QStringLiteral("UPDATE SystemNo SET VINO = '%1'").arg(Counter));
    if (C.TakenByOthers) Exec(QStringLiteral("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('%1', 'X1', 'VR')").arg(Counter));
    NewDocument();
    Postings->FailIn = QStringLiteral("PostStockJnl");
    Responder.Clear();
    if (C.TakenByOthers) Responder.Answer(mrYes);
    Window->BitBtnSave->click();
    Postings->FailIn.clear();
    EXPECT_EQ(H().State(), dsInsert);
    EXPECT_EQ(Field("BillNo"), "");
    EXPECT_EQ(SystemNo("VINO"), Counter);
    EXPECT_EQ(Registered(QString::fromLatin1(C.Saved)), 0);
    EXPECT_EQ(Registered(Counter), C.TakenByOthers ? 1 : 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Vi WHERE BillNo = '%1'").arg(C.Saved)), 0);
    // Saving again works and numbers as before.
    Responder.Clear();
    if (C.TakenByOthers) Responder.Answer(mrYes);
    Window->BitBtnSave->click();
    EXPECT_EQ(H().State(), dsBrowse);
    EXPECT_EQ(Field("BillNo"), C.Saved);
    ExpectBooksAgree();
  }
}

TEST_F(PurchaseWindowTest, DeletingGivesTheCounterBackOnlyForTheNewestAndOnlyOnceDeleted) {
  Open(tkVi);
  NewDocument();
  Save();
  NewDocument();
  Save();
  ASSERT_EQ(SystemNo("VINO"), "VI000003");
  // The older one: its number leaves the register, the counter stays.
  ASSERT_TRUE(H().Locate("BillNo", Variant(u"VI000001"), {}));
  Responder.Answer(mrYes);
  Window->BitBtnDel->click();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vi WHERE BillNo = 'VI000001'"), 0);
  EXPECT_EQ(Registered("VI000001"), 0);
  EXPECT_EQ(SystemNo("VINO"), "VI000003");
  // A deletion that fails leaves the counter and the register alone.
  ASSERT_TRUE(H().Locate("BillNo", Variant(u"VI000002"), {}));
  const double Owed = Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'");
  Exec("DELETE FROM Client WHERE MCode = 'V2'");
  Responder.Clear();
  Responder.Answer(mrYes);
  Window->BitBtnDel->click();
  const bool Failed = Scalar("SELECT COUNT(*) FROM Vi WHERE BillNo = 'VI000002'") == 1;
  if (Failed) {
    EXPECT_EQ(Registered("VI000002"), 1);
    EXPECT_EQ(SystemNo("VINO"), "VI000003");
    Exec(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, CurCode, CURBAL, CREDITLTD) VALUES "
                        "('V2', 'Bolt Trading', 'V', 'HKD', %1, 0)")
             .arg(Owed));
    H().Refresh();
    ASSERT_TRUE(H().Locate("BillNo", Variant(u"VI000002"), {}));
    Responder.Clear();
    Responder.Answer(mrYes);
    Window->BitBtnDel->click();
  }
  EXPECT_TRUE(Failed);
  // The newest one: the counter comes back to its number.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vi WHERE BillNo = 'VI000002'"), 0);
  EXPECT_EQ(Registered("VI000002"), 0);
  EXPECT_EQ(SystemNo("VINO"), "VI000002");
}

TEST_F(PurchaseWindowTest, OrdersAreNumberedAgainstTheSavedOrdersAndNeverRegistered) {
  Open(tkPo);
  NewDocument();
  Save();
  EXPECT_EQ(Field("BillNo"), "PO000001");
  EXPECT_EQ(SystemNo("PONO"), "PO000002");
  EXPECT_EQ(Registered("PO000001"), 0);
  // The counter put back onto a saved order: the next free one is offered.
  Exec("UPDATE SystemNo SET PONO = 'PO000001'");
  NewDocument();
  Responder.Clear();
  Responder.Answer(mrYes);
  Window->BitBtnSave->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"ReplaceNo"});
  EXPECT_EQ(Field("BillNo"), "PO000002");
  EXPECT_EQ(SystemNo("PONO"), "PO000003");
  ExpectBooksAgree();
}

TEST_F(PurchaseWindowTest, SaveRefusals) {
  struct Case {
    TTradeKind Kind;
    const char* Name;
    std::function<void()> Arrange;
    const char* Key;  // nullptr: saved
  } Cases[] = {
      {tkVi, "no rate", [this] { H().FieldByName("CurRate")->Clear(); }, "InputCur"},
      {tkVi, "rate 0", [this] { H().FieldByName("CurRate")->SetAsFloat(0); }, "InvaildCurRate"},
      {tkSa, "rate below 0", [this] { H().FieldByName("CurRate")->SetAsFloat(-1); }, "InvaildCurRate"},
      {tkVi, "no line",
       [this] {
         L().First();
         L().Delete();
       },
       "NoItem"},
      {tkVi, "closed period", [this] { Exec("UPDATE Period SET Close = TRUE WHERE Period = '201803'"); },
       "PeriodLocked"},
      {tkPo, "orders have no periods",
       [this] { Exec("UPDATE Period SET Close = TRUE WHERE Period = '201803'"); }, nullptr},
      {tkSa, "adjustment outside the year",
       [this] {
         Exec("UPDATE Company SET STARTDATE = DATE '2018-04-01'");
       },
       "NotInPeriod"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Open(C.Kind);
    NewDocument();
    C.Arrange();
    Save();
    if (C.Key == nullptr) {
      EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
      EXPECT_EQ(H().State(), dsBrowse);
    } else {
      EXPECT_EQ(Responder.Keys(), QStringList{C.Key});
      EXPECT_EQ(H().State(), dsInsert);
      EXPECT_EQ(Field("BillNo"), "");
      Responder.Answer(mrYes);
      Window->BitBtnCancel->click();
    }
    Exec("UPDATE Period SET Close = FALSE");
    Exec("UPDATE Company SET STARTDATE = DATE '2018-01-01'");
  }
}

TEST_F(PurchaseWindowTest, AReturnWithoutVendorIsRefused) {
  Open(tkVr);
  NewDocument({{"A", 1}}, "");
  Save();
  EXPECT_EQ(Responder.Keys(), QStringList{"InputVendor"});
  EXPECT_EQ(H().State(), dsInsert);
}

TEST_F(PurchaseWindowTest, ARateOfZeroIsRefusedWhenTheFieldIsLeftAndNeverRepricesTheLines) {
  Open(tkVi);
  NewDocument({{"A", 2}}, "V1");
  ASSERT_GT(H().FieldByName("CurRate")->AsFloat(), 0);
  const double Price = L().FieldByName("ForUnitPrice")->AsFloat();
  H().FieldByName("CurRate")->SetAsFloat(0);
  Responder.Clear();
  EXPECT_THROW(Window->DBEditCurRateExit(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildCurRate"});
  Window->UpdateUnitPrice();
  EXPECT_EQ(L().FieldByName("ForUnitPrice")->AsFloat(), Price);
}

TEST_F(PurchaseWindowTest, PaidInvoicesAndReceivedOrdersAreGuarded) {
  Open(tkVi);
  NewDocument();
  Save();
  Exec("INSERT INTO InvPaidItem (SqNo, ItemNo, BillNo) VALUES ('P1', 1, 'VI000001')");
  Responder.Answer(mrYes);
  Window->BitBtnEdit->click();
  EXPECT_EQ(Responder.Keys(), (QStringList{"EditRecord", "NoEdit"}));
  EXPECT_EQ(H().State(), dsBrowse);
  Responder.Clear();
  Responder.Answer(mrYes);
  Window->BitBtnDel->click();
  EXPECT_EQ(Responder.Keys(), (QStringList{"DeleteRecord", "NoEdit"}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vi"), 1);

  Open(tkPo);
  struct Case {
    const char* Name;
    const char* Arrange;
    bool Blocked;
  } Cases[] = {
      {"nothing received", "UPDATE PoItem SET OpeningQty = Qty, ShipedQty = 0", false},
      {"a line shipped", "UPDATE PoItem SET ShipedQty = 1", true},
      {"named in the stock journal", "INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Reason, OrderNo, OItemNo, Qty, Signal) VALUES "
       "('S9', 1, 0, 'A', 'VI', 'PO000001', 1, 0, 1)",
       true},
  };
  NewDocument();
  Save();
  ASSERT_EQ(Field("BillNo"), "PO000001");
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Exec("UPDATE PoItem SET OpeningQty = 0, ShipedQty = 0");
    Exec(C.Arrange);
    L().Refresh();
    Responder.Clear();
    Responder.Answer(mrYes);
    Window->BitBtnEdit->click();
    if (C.Blocked) {
      EXPECT_EQ(Responder.Keys(), (QStringList{"EditRecord", "NoEdit2"}));
      EXPECT_EQ(H().State(), dsBrowse);
    } else {
      EXPECT_EQ(Responder.Keys(), QStringList{"EditRecord"});
      EXPECT_EQ(H().State(), dsEdit);
      Responder.Answer(mrYes);
      Window->BitBtnCancel->click();
    }
  }
}

TEST_F(PurchaseWindowTest, NewDatesInsideTheYearUnlessThePointOfSaleKeepsNoLedger) {
  // Today lies after the company's year of 2018.
  Open(tkVi);
  Window->BitBtnAdd->click();
  EXPECT_EQ(H().FieldByName("BillDate")->AsDateTime(), EncodeDate(2018, 12, 31));
  EXPECT_EQ(H().FieldByName("ShipDate")->AsDateTime(), EncodeDate(2018, 12, 31));
  Responder.Answer(mrYes);
  Window->BitBtnCancel->click();

  ProgramEdition = QStringLiteral("QVS");
  Dm->PosUpdateGl = [] { return false; };
  Open(tkSa);
  EXPECT_FALSE(Window->PeriodTestsApply());
  Window->BitBtnAdd->click();
  EXPECT_EQ(H().FieldByName("BillDate")->AsDateTime(), Today());
  Dm->PosUpdateGl = nullptr;
}

TEST_F(PurchaseWindowTest, KeysPrintingAndClosing) {
  Open(tkVi);
  // Print does nothing while editing, and opens the kind's print dialog by
  // its component name in browse mode (a stand-in that closes at once).
  QStringList Opened;
  TfmPurchase::PrintDialogFactory() = [&Opened](const QString& Name, QWidget* Owner) {
    Opened << Name;
    auto* D = new QDialog(Owner);
    QTimer::singleShot(0, D, &QDialog::reject);
    return D;
  };
  struct Restore {
    ~Restore() { TfmPurchase::PrintDialogFactory() = nullptr; }
  } RestoreFactory;
  NewDocument();
  Window->PrintInvoice1Click();
  EXPECT_TRUE(Responder.Keys().isEmpty());
  EXPECT_TRUE(Opened.isEmpty());
  // F2 with lines from the grid goes to the first discount rate, from
  // elsewhere it saves.
  Window->wwDBGrid1->setFocus();
  QApplication::processEvents();
  if (Window->wwDBGrid1->isAncestorOf(QApplication::focusWidget())) {
    Window->AddSaveQuotation1Click();
    EXPECT_EQ(QApplication::focusWidget(), Window->DBEditDiscountRate);
    EXPECT_EQ(H().State(), dsInsert);
  }
  Window->BitBtnSave->setFocus();
  Window->AddSaveQuotation1Click();
  EXPECT_EQ(H().State(), dsBrowse);
  Responder.Clear();
  Window->PrintInvoice1Click();
  EXPECT_TRUE(Responder.Keys().isEmpty());
  EXPECT_EQ(Opened, QStringList{"DlgVendorInvoice"});
  // F2 in browse mode starts a new document; with no lines it goes to the
  // grid.
  Window->AddSaveQuotation1Click();
  EXPECT_EQ(H().State(), dsInsert);
  Window->AddSaveQuotation1Click();
  EXPECT_EQ(H().State(), dsInsert);
  // Closing while editing asks; No keeps editing, Yes cancels and closes.
  Responder.Clear();
  Responder.Answer(mrNo);
  Window->close();
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(H().State(), dsInsert);
  Responder.Answer(mrYes);
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(Responder.Keys(), (QStringList{"AbortRecord", "AbortRecord"}));
}

TEST_F(PurchaseWindowTest, TheVendorCurrencyComesFromTheCurrencyTable) {
  Open(tkVi);
  Window->BitBtnAdd->click();
  H().FieldByName("CurCode")->SetAsString("USD");
  Window->SetVendorCurRate();
  EXPECT_EQ(H().FieldByName("CurRate")->AsFloat(), 7.8);
  H().FieldByName("CurCode")->SetAsString("JPY");
  Window->SetVendorCurRate();
  EXPECT_EQ(Field("CurCode"), "HKD");
  EXPECT_EQ(H().FieldByName("CurRate")->AsFloat(), 1.0);
}

TEST_F(PurchaseWindowTest, TheDeliveryDateIsNeverBeforeTheBillDate) {
  Open(tkVi);
  Window->BitBtnAdd->click();
  H().FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
  H().FieldByName("ShipDate")->Clear();
  Window->DBEditInvoiceDateExit();
  EXPECT_EQ(H().FieldByName("ShipDate")->AsDateTime(), EncodeDate(2018, 3, 15));
  Responder.Clear();
  Window->wwDBDTDelDateExit();
  EXPECT_TRUE(Responder.Keys().isEmpty());
  H().FieldByName("ShipDate")->SetAsDateTime(EncodeDate(2018, 3, 14));
  EXPECT_THROW(Window->wwDBDTDelDateExit(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"EarlyDelDate"});
  EXPECT_EQ(Responder.Messages()[0].Text, "Delivery date is earlier then vendor invoice date!");
}

// Lines numbered as given, the current one the line numbered At.
class LineGridTest : public PurchaseWindowTest {
 protected:
  void Numbered(const std::vector<int>& Numbers, int At) {
    NewDocument({});
    for (size_t I = 0; I < Numbers.size(); ++I) {
      L().Append();
      L().FieldByName("StockCode")->SetAsString("A");
      L().FieldByName("Qty")->SetAsFloat(1);
      L().Post();
    }
    {
      FlagScope Renumbering(InsertingItemLine, true);
      for (int I = static_cast<int>(Numbers.size()) - 1; I >= 0; --I) {
        ASSERT_TRUE(L().Locate("ItemNo", Variant(double(I + 1)), {}));
        L().Edit();
        L().FieldByName("ItemNo")->SetAsFloat(Numbers[I]);
        L().Post();
      }
    }
    ASSERT_TRUE(L().Locate("ItemNo", Variant(double(At)), {}));
  }
  std::vector<int> Numbers() {
    std::vector<int> N;
    for (L().First(); !L().Eof(); L().Next()) N.push_back(static_cast<int>(L().FieldByName("ItemNo")->AsFloat()));
    return N;
  }
};

TEST_F(LineGridTest, InsertMakesRoomBeforeTheCurrentLine) {
  struct Case {
    std::vector<int> Before;
    int At;
    std::vector<int> After;
    int Next, Floor;
  } Cases[] = {
      {{1}, 1, {2}, 1, 3},
      {{1, 2, 3, 4, 5}, 3, {1, 2, 4, 5, 6}, 3, 7},
      {{1, 2, 5, 7}, 2, {1, 3, 7, 8}, 2, 9},
  };
  Open(tkVi);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Before.size());
    Numbered(C.Before, C.At);
    int Key = Qt::Key_Insert;
    Window->wwDBGrid1KeyDown(Key, Qt::NoModifier);
    EXPECT_FALSE(InsertingItemLine);
    EXPECT_EQ(Numbers(), C.After);
    EXPECT_EQ(Vnt->FItemNo, C.Next);
    EXPECT_EQ(Vnt->OFItemNo, C.Floor);
    // The line the grid inserts takes the freed number.
    L().Insert();
    L().FieldByName("StockCode")->SetAsString("B");
    L().FieldByName("Qty")->SetAsFloat(1);
    L().Post();
    EXPECT_TRUE(L().Locate("ItemNo", Variant(double(C.Next)), {}));
    EXPECT_EQ(L().FieldByName("StockCode")->AsString(), "B");
    Responder.Answer(mrYes);
    Window->BitBtnCancel->click();
  }
  // Ctrl, Alt and Shift held together: nothing happens.
  Numbered({1, 2}, 1);
  int Key = Qt::Key_Insert;
  Window->wwDBGrid1KeyDown(Key, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
}

TEST_F(LineGridTest, AMultiSelectionAddsALinePerOpenItem) {
  Exec("UPDATE Stock SET Close = TRUE WHERE StockCode = 'B'");
  Open(tkSa);
  Window->MultiSelect = true;
  struct Case {
    std::vector<int> Rows;  // A, B (closed), SV
    std::vector<const char*> Lines;
    bool OpenLine;
  } Cases[] = {{{0, 1, 2}, {"A", "SV"}, false}, {{1}, {}, true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Rows.size());
    NewDocument({});
    TDBLookupDialog Dialog(&Dm->taStock, Window.get());
    Dialog.SetMultiSelect(true);
    Dialog.show();
    QApplication::processEvents();
    for (int R : C.Rows)
      Dialog.Grid->selectionModel()->select(Dialog.Grid->DataModel()->index(R, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Dialog.hide();
    Window->wwDBLCDlgStockCloseDialog(&Dialog);
    EXPECT_TRUE(Dialog.SelectedRows().empty());
    EXPECT_EQ(L().State() == dsInsert, C.OpenLine);
    // The grid, quiet while the lines were added, shows them all after.
    if (!C.OpenLine) {
      EXPECT_EQ(Window->wwDBGrid1->DataModel()->rowCount(), static_cast<int>(C.Lines.size()));
    }
    if (C.OpenLine) L().Cancel();
    std::vector<std::string> Codes;
    for (L().First(); !L().Eof(); L().Next()) {
      Codes.push_back(L().FieldByName("StockCode")->AsString().toStdString());
      // An adjustment's picked line counts one.
      EXPECT_EQ(L().FieldByName("Qty")->AsFloat(), 1.0);
    }
    EXPECT_EQ(Codes, std::vector<std::string>(C.Lines.begin(), C.Lines.end()));
    Responder.Answer(mrYes);
    Window->BitBtnCancel->click();
  }
}

TEST_F(LineGridTest, TypedValuesAddedToTheirFiles) {
  Open(tkVi);
  NewDocument();
  L().Edit();
  struct Case {
    const char* Name;
    TModalResult Answer;
    bool Accepted;
    bool Added;
  } Cases[] = {{"unit", mrNo, true, false},    {"unit", mrYes, true, true},
               {"method", mrNo, false, false}, {"method", mrYes, true, true},
               {"shipvia", mrNo, true, false}, {"shipvia", mrYes, true, true}};
  int N = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + (C.Answer == mrYes ? " yes" : " no"));
    const QString Value = QStringLiteral("N%1").arg(++N);
    Responder.Clear();
    Responder.Answer(C.Answer);
    bool Accept = true;
    QString Table, Key;
    if (QLatin1String(C.Name) == QLatin1String("unit")) {
      Window->wwDBLCUnitNotInList(Value, Accept);
      // The unit goes into the line whatever the answer.
      EXPECT_EQ(L().FieldByName("Unit")->AsString(), Value);
      Table = "Unit WHERE UNITCODE";
    } else if (QLatin1String(C.Name) == QLatin1String("method")) {
      Window->wwDBLCMethodNotInList(Value, Accept);
      Table = "Methods WHERE MCODE";
    } else {
      Window->wwDBLCShipViaNotInList(Value, Accept);
      Table = "Class WHERE CTYPE = 'V' AND MCODE";
    }
    EXPECT_EQ(Accept, C.Accepted);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 = '%2'").arg(Table, Value)), C.Added ? 1 : 0);
  }
}

TEST_F(LineGridTest, CurrencyAndGridEntry) {
  Open(tkVi);
  NewDocument();
  // The same currency chosen again leaves the rate.
  H().FieldByName("CurRate")->SetAsFloat(1.5);
  Window->wwDBLCCurrencyCloseUp(false);
  EXPECT_EQ(H().FieldByName("CurRate")->AsFloat(), 1.5);
  // Entering the grid with a currency but no rate.
  H().FieldByName("CurRate")->Clear();
  Responder.Clear();
  EXPECT_THROW(Window->wwDBGrid1Enter(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"InputCur"});
}

}  // namespace


// ---- Later additions: the look-ups' dialogs, the master files behind F6,
// the keys that stay put, a second session and pictures.

#include "core/company/company_test_support.h"
#include "core/masters/stock_form.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"
#include "purchasing/vendor_unit_price.h"

namespace {

using company_test::ModalScript;

// The field names of a grid's columns.
QStringList Fields(const std::vector<TGridColumn>& Columns) {
  QStringList Names;
  for (const TGridColumn& C : Columns) Names << C.FieldName;
  return Names;
}

TEST_F(LineGridTest, TheLookUpDialogsShowTheirKindsColumnsAndStartWithoutTheTypedCode) {
  const QStringList Costs = {"SPURPRICE", "AVAGEPURPRICE", "StandardCost"};
  struct Case {
    TTradeKind Kind;
    QStringList Stock;
  } Cases[] = {
      {tkPo, QStringList{"StockCode", "EName", "OnHandQty", "ESMALLUNIT"} + Costs},
      {tkVi, QStringList{"StockCode", "OnHandQty", "ESMALLUNIT", "EName"} + Costs},
      {tkVr, QStringList{"StockCode", "OnHandQty", "ESMALLUNIT", "EName"} + Costs},
      {tkSa, {"StockCode", "OnHandQty", "ESMALLUNIT", "EName", "SUNITPRICE", "RUNITPRICE", "DUNITPRICE",
              "PUNITPRICE", "MAXPRICE", "MINPRICE", "SAFETYQTY"}},
  };
  const QStringList Vendor = {"MCode", "EName", "MainContact", "TelNo", "FaxNo", "CurCode", "CurBal", "CreditLtd",
                              "Terms"};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Kind);
    Open(C.Kind);
    NewDocument({});
    L().Append();
    // What the dialog shows, read while it is up; then it is closed unchosen.
    QStringList Shown;
    QString StockText = "unread";
    auto Read = [&](TDBLookupDialog* D) {
      Shown = Fields(D->Grid->Columns());
      StockText = Window->wwDBLCDlgStock->text();
      D->reject();
    };
    {
      ModalScript Script;
      Script.When<TDBLookupDialog>(Read);
      Window->wwDBLCDlgStock->setText("A");
      Window->wwDBLCDlgStock->DropDown();
      EXPECT_TRUE(Script.Done());
    }
    EXPECT_EQ(Shown, C.Stock);
    EXPECT_EQ(StockText, "");
    // Closed unchosen: the line keeps what it had.
    EXPECT_EQ(L().FieldByName("StockCode")->AsString(), "");
    if (Window->wwDBLCDlgVendorCode != nullptr) {
      Shown.clear();
      ModalScript Script;
      Script.When<TDBLookupDialog>(Read);
      Window->wwDBLCDlgVendorCode->DropDown();
      EXPECT_TRUE(Script.Done());
      EXPECT_EQ(Shown, Vendor);
    }
    // The titles follow the language.
    LangDispatcher().SetActiveLanguage(langTraditional);
    EXPECT_EQ(Window->wwDBLCDlgStock->DisplayColumns()[1].Title.English, C.Kind == tkPo ? "說明" : "現存量");
    LangDispatcher().SetActiveLanguage(langEnglish);
    L().Cancel();
    Responder.Answer(mrYes);
    Window->BitBtnCancel->click();
  }
}

// F6 in the grid opens the stock file; only while editing is the item the
// file stands on when it closes taken into the line.
TEST_F(LineGridTest, F6InTheGridOpensTheStockFileAndWritesOnlyWhileEditing) {
  AddUser("CLERK", {{12000, true, true, true, true}});
  struct Case {
    const char* Name;
    TTradeKind Kind;
    bool Editing;
    const char* User;
    bool Opens;
    const char* Code;  // the line's stock code afterwards
    const char* Name2;  // and its description, where the kind keeps one
  } Cases[] = {
      {"browse", tkVi, false, "ADMIN", true, "A", "Apple"},
      {"editing", tkVi, true, "ADMIN", true, "B", "Bolt"},
      {"adjustment: the code only", tkSa, true, "ADMIN", true, "B", nullptr},
      {"no right to the stock file", tkVi, true, "CLERK", false, "A", "Apple"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    UserId = QStringLiteral("ADMIN");
    Open(C.Kind);
    NewDocument({{"A", 1}});
    Save();
    if (C.Editing) {
      Responder.Clear();
      Responder.Answer(mrYes);
      Window->BitBtnEdit->click();
      ASSERT_EQ(H().State(), dsEdit);
    }
    if (C.Kind != tkSa) {
      ASSERT_EQ(L().FieldByName("EName")->AsString(), "Apple");
    }
    UserId = QString::fromLatin1(C.User);
    Responder.Clear();
    bool Opened = false;
    ModalScript Script;
    Script.When<TfmStock>([&](TfmStock* W) {
      Opened = true;
      Dm->taStock.Locate("StockCode", Variant(u"B"), {});
      W->close();
    });
    int Key = Qt::Key_F6;
    Window->wwDBGrid1KeyDown(Key, Qt::NoModifier);
    EXPECT_EQ(Opened, C.Opens);
    EXPECT_EQ(Responder.Keys(), C.Opens ? QStringList{} : QStringList{"NoRight"});
    EXPECT_EQ(L().FieldByName("StockCode")->AsString(), C.Code);
    if (C.Name2 != nullptr) {
      EXPECT_EQ(L().FieldByName("EName")->AsString(), C.Name2);
    }
    UserId = QStringLiteral("ADMIN");
    if (C.Editing) {
      Responder.Answer(mrYes);
      Window->BitBtnCancel->click();
    }
    // Nothing stored changed.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + QString(C.Kind == tkSa ? "SaItem" : "ViItem") +
                     " WHERE StockCode = 'B'"),
              0);
  }
}

// F6 on a header look-up opens its master file; the record the file stands
// on when it closes goes into the header while editing.
TEST_F(LineGridTest, F6OnAHeaderLookUpTakesTheMasterFilesRecord) {
  Exec("INSERT INTO Staff (StaffCode, EName) VALUES ('S1', 'Sam')");
  Exec("INSERT INTO Job (MCode, EName) VALUES ('J1', 'Refit')");
  Open(tkVi);
  NewDocument();
  struct Case {
    const char* Control;
    std::function<void()> Choose;
    const char* Field;
    const char* Value;
  } Cases[] = {
      {"wwDBLCDlgVendorCode", [this] { Dm->taClient.Locate("MCode", Variant(u"V1"), {}); }, "MCode", "V1"},
      {"wwDBLCStaff", [this] { Dm->taStaff.Locate("StaffCode", Variant(u"S1"), {}); }, "Staff", "S1"},
      {"wwDBLCCurrency", [this] { Dm->taCurrency.Locate("CURCODE", Variant(u"USD"), {}); }, "CurCode", "USD"},
      {"wwDBLCJob", [this] { Dm->taJob.Locate("MCode", Variant(u"J1"), {}); }, "JobCode", "J1"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Control);
    QWidget* Control = Window->findChild<QWidget*>(QString::fromLatin1(C.Control));
    ASSERT_NE(Control, nullptr);
    ModalScript Script;
    Script.Then([](QWidget* M) { return M != nullptr; },
                [&](QWidget* M) {
                  C.Choose();
                  M->close();
                });
    EXPECT_TRUE(Window->HeaderLookupKey(Control, Qt::Key_F6));
    EXPECT_TRUE(Script.Done());
    EXPECT_EQ(Field(C.Field), C.Value);
  }
  // The currency brings its rate.
  EXPECT_EQ(H().FieldByName("CurRate")->AsFloat(), 7.8);
  // Other keys pass.
  EXPECT_FALSE(Window->HeaderLookupKey(Window->wwDBLCCurrency, Qt::Key_F5));
}

TEST_F(LineGridTest, TheVendorLookUpSearchesAsSetAndWarnsOfAClosedVendor) {
  Exec("UPDATE Client SET Close = TRUE WHERE MCode = 'V1'");
  Open(tkVi);
  NewDocument();
  // By code, name or telephone number; any other letter leaves the order
  // as it is.
  Dm->taClient.SetIndexFieldNames("MCode");
  struct Case {
    const char* Index;
    const char* Expected;
  } Cases[] = {{"E", "EName"}, {"T", "TelNo"}, {"M", "MCode"}, {"X", "MCode"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Index);
    Window->ClientIndex = QString::fromLatin1(C.Index);
    Window->wwDBLCDlgVendorCodeEnter();
    EXPECT_EQ(Dm->taClient.IndexFieldNames(), C.Expected);
  }
  // A closed vendor is warned of, not refused.
  for (const char* Vendor : {"V2", "V1"}) {
    SCOPED_TRACE(Vendor);
    ASSERT_TRUE(Dm->taClient.Locate("MCode", Variant(QString::fromLatin1(Vendor).toStdU16String()), {}));
    Responder.Clear();
    Window->wwDBLCDlgVendorCodeExit();
    EXPECT_EQ(Responder.Keys(), Vendor[1] == '1' ? QStringList{"NotActive"} : QStringList{});
  }
}

// Enter moves to the next control, but not out of the grid or a memo.
TEST_F(LineGridTest, EnterInTheGridAndTheRemarkStaysPut) {
  Open(tkVi);
  Window->activateWindow();
  QApplication::setActiveWindow(Window.get());
  NewDocument();
  QWidget* Contact = Window->findChild<QWidget*>("DBEditContact");
  struct Case {
    const char* Name;
    QWidget* Control;
    bool Stays;
  } Cases[] = {{"grid", Window->wwDBGrid1, true}, {"remark", Window->DBMemo1, true}, {"contact", Contact, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Window->FocusControl(C.Control->objectName());
    QApplication::processEvents();
    QWidget* Before = QApplication::focusWidget();
    ASSERT_TRUE(Before == C.Control || C.Control->isAncestorOf(Before));
    company_test::Key(Before, Qt::Key_Return);
    QApplication::processEvents();
    QWidget* After = QApplication::focusWidget();
    EXPECT_EQ(After == C.Control || C.Control->isAncestorOf(After), C.Stays);
  }
  EXPECT_EQ(H().State(), dsInsert);
}

// A remark typed as "." and its code becomes the remark's text when the
// memo is left, but not while lines are renumbered or data comes in.
TEST_F(LineGridTest, TheRemarkCodeIsExpandedOnlyInPlainEditing) {
  Exec("INSERT INTO Remark (MCode, EName, EMemo) VALUES ('R1', 'Thanks', 'With thanks for your order')");
  Open(tkVi);
  NewDocument();
  struct Case {
    bool* Flag;
    const char* After;
  } Cases[] = {{&InsertingItemLine, ".R1"}, {&ImportingData, ".R1"}, {nullptr, "With thanks for your order"}};
  for (const Case& C : Cases) {
    H().FieldByName("Remark")->SetAsString(".R1");
    bool Unused = false;
    FlagScope Set(C.Flag != nullptr ? *C.Flag : Unused, true);
    Window->DBMemo1Exit();
    EXPECT_EQ(Field("Remark"), C.After);
  }
}

TEST_F(LineGridTest, SearchingWorksOnlyWhileBrowsing) {
  Open(tkSa);
  NewDocument();
  Save();
  NewDocument();
  Save();
  // Editing: nothing opens.
  NewDocument();
  {
    ModalScript Script;
    bool Opened = false;
    Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      Opened = true;
      D->reject();
    });
    Window->DBEditInvoiceNoDblClick();
    QApplication::processEvents();
    EXPECT_FALSE(Opened);
  }
  Responder.Answer(mrYes);
  Window->BitBtnCancel->click();
  // Browsing: the adjustments' search dialog moves to the chosen one.
  ModalScript Script;
  QString Name;
  Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
    Name = D->objectName();
    H().Locate("BillNo", Variant(u"SA000001"), {});
    D->accept();
  });
  Window->DBEditInvoiceNoDblClick();
  EXPECT_EQ(Name, "wwLpDlgSa");
  EXPECT_EQ(Field("BillNo"), "SA000001");
  EXPECT_EQ(H().IndexFieldNames(), "BillNo");
}

// Two sessions on one invoice: whichever edits second meets the record's
// lock question, and nothing of the first one's edit or the books moves.
TEST_F(PurchaseWindowTest, ASecondSessionEditingTheSameInvoiceMeetsTheLockAndChangesNothing) {
  auto Other = std::make_unique<Tdm>(F.Options());
  auto OtherVnt = std::make_unique<TdmVNT>(*Other);
  Other->VODSessionKRV.SetRecordLockRetryCount(0);
  Other->ConnectMCOM();
  ASSERT_TRUE(Other->ConnectDatabase());
  // Connecting a second data module restarts the process's engine: this
  // one connects again.
  Dm->VODSessionKRV.SetRecordLockRetryCount(0);
  Dm->VODSessionMCOM.Open();
  ASSERT_TRUE(Dm->ConnectDatabase());
  Dm->OpenBillNoTable();
  Vnt->OpenItemTable();
  Open(tkVi);
  NewDocument({{"A", 2}});
  Save();
  ASSERT_EQ(Field("BillNo"), "VI000001");
  TVODTable& Theirs = OtherVnt->taVi;
  Theirs.Open();
  OtherVnt->taViItem.Open();
  ASSERT_TRUE(Theirs.Locate("BillNo", Variant(u"VI000001"), {}));
  const auto OnHand = [this] { return Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"); };

  // The window edits first: the other session's edit is refused.
  Responder.Answer(mrYes);
  Window->BitBtnEdit->click();
  ASSERT_EQ(H().State(), dsEdit);
  L().First();
  L().Edit();
  L().FieldByName("Qty")->SetAsFloat(7);
  L().Post();
  Responder.Clear();
  Responder.Answer(mrNo);
  EXPECT_THROW(Theirs.Edit(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"EDITRECLOCKFAILED"});
  EXPECT_EQ(Theirs.State(), dsBrowse);
  EXPECT_FALSE(Other->dbKRV.InTransaction());
  EXPECT_EQ(OnHand(), 12);
  Save();
  EXPECT_EQ(H().State(), dsBrowse);
  EXPECT_EQ(OnHand(), 17);

  // The other session edits first: the window's Edit meets the lock, stays
  // in browse mode and changes nothing.
  Theirs.Refresh();
  ASSERT_TRUE(Theirs.Locate("BillNo", Variant(u"VI000001"), {}));
  Theirs.Edit();
  Responder.Clear();
  Responder.Answer(mrYes).Answer(mrNo);  // EditRecord, then the lock
  Window->BitBtnEdit->click();
  EXPECT_EQ(Responder.Keys(), (QStringList{"EditRecord", "EDITRECLOCKFAILED"}));
  EXPECT_EQ(H().State(), dsBrowse);
  EXPECT_TRUE(Window->BitBtnEdit->isEnabled());
  EXPECT_FALSE(Window->BitBtnSave->isEnabled());
  Theirs.Cancel();
  EXPECT_EQ(Scalar("SELECT Revision FROM Vi WHERE BillNo = 'VI000001'"), 1);
  EXPECT_EQ(OnHand(), 17);
  ExpectBooksAgree();
  Window->close();
  Window.reset();
  OtherVnt.reset();
  Other.reset();
}

// Pictures for a person to look at: each window browsing a saved document
// and editing one with lines, the stock dialog with several items picked,
// and the vendor's unit-price dialog, in the three languages.
TEST_F(PurchaseWindowTest, PicturesInTheThreeLanguages) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Languages[] = {"", "english", "traditional", "simplified"};
  Exec("INSERT INTO LastPrice (MCODE, STOCKCODE, UNITPRICE, FORUNITPRICE, DISCRATE, CURCODE, BILLNO, BILLDATE, QTY) "
       "VALUES ('V1', 'A', 78, 10, 5, 'USD', 'VI000001', DATE '2018-03-05', 2)");
  struct Kind {
    TTradeKind Kind;
    const char* Name;
  } Kinds[] = {{tkPo, "purchase_order"}, {tkVi, "vendor_invoice"}, {tkVr, "purchase_return"}, {tkSa, "stock_adjustment"}};
  for (const Kind& K : Kinds) {
    Open(K.Kind);
    NewDocument({{"A", 2}, {"B", 5}}, "V1");
    Save();
    for (int Language : {langEnglish, langTraditional, langSimplified}) {
      SCOPED_TRACE(Language);
      LangDispatcher().SetActiveLanguage(Language);
      QApplication::processEvents();
      const QString Stem = Dir + "/" + K.Name + "_";
      company_test::SaveWindowPicture(Window.get(), Stem + "browse_" + Languages[Language] + ".png");
      NewDocument({{"A", 3}, {"SV", 1}, {"B", 12}}, "V1");
      Window->FocusControl("wwDBGrid1", 1);
      QApplication::processEvents();
      company_test::SaveWindowPicture(Window.get(), Stem + "edit_" + Languages[Language] + ".png");
      if (K.Kind == tkVi) {
        // The stock dialog with three items picked.
        Window->MultiSelect = true;
        Window->wwDBLCDlgStock->MultiSelect = true;
        L().Append();
        ModalScript Script;
        Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
          for (int Row : {0, 1, 2})
            D->Grid->selectionModel()->select(D->Grid->DataModel()->index(Row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
          QApplication::processEvents();
          company_test::SaveWindowPicture(D, Stem + "stock_dialog_" + Languages[Language] + ".png");
          D->reject();
        });
        Window->wwDBLCDlgStock->DropDown();
        EXPECT_TRUE(Script.Done());
        if (L().State() == dsInsert) L().Cancel();
        // The vendor's last price offered for item A.
        auto Dialog = MakeVendorUnitPriceDialog(*Vnt);
        ASSERT_TRUE(Vnt->taLastPrice.FindKey({Variant(u"V1"), Variant(u"A")}));
        Dialog->show();
        QApplication::processEvents();
        company_test::SaveWindowPicture(Dialog.get(), Dir + "/vendor_unit_price_" + Languages[Language] + ".png");
        Dialog->hide();
      }
      Responder.Answer(mrYes);
      Window->BitBtnCancel->click();
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
  }
  EXPECT_TRUE(QFile::exists(Dir + "/vendor_unit_price_simplified.png"));
}

}  // namespace

namespace {

// What a user types into a code box or the stock cell is taken only as
// typed: a code of its file typed whole is taken, any other text is
// refused with its message and stays where it was typed, the document's
// value untouched; the look-up never takes over the typing.
TEST_F(LineGridTest, TypedCodesAreTakenAsTypedOrRefusedNeverReplaced) {
  Exec("INSERT INTO Stock (StockCode, EName, STOCKTYPE, ESMALLUNIT, OPENINGQTY, OnHandQty, POQTY, SOQTY, SAFETYQTY, "
       "SalesTax, Close) VALUES ('N001', 'Plain Bread', 'P', 'PC', 0, 0, 0, 0, 0, FALSE, FALSE), "
       "('T001', 'Toast', 'P', 'PC', 0, 0, 0, 0, 0, FALSE, FALSE)");
  Exec("INSERT INTO Staff (StaffCode, EName) VALUES ('E1', 'Amy')");
  Exec("INSERT INTO Job (MCode, EName) VALUES ('J1', 'Fitting')");
  Exec("INSERT INTO Currency (CURCODE, CURRATE) VALUES ('EUR', 8.5)");
  for (TVODTable* T : {&Dm->taStock, &Dm->taStaff, &Dm->taJob, &Dm->taCurrency})
    if (T->Active()) T->Refresh();
  Open(tkPo);
  Window->activateWindow();
  QApplication::setActiveWindow(Window.get());
  NewDocument({});
  auto TypeInto = [](QWidget* Box, const char* Text) {
    Box->setFocus();
    QApplication::processEvents();
    if (auto* Edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) Edit->selectAll();
    company_test::Type(QApplication::focusWidget(), QString::fromLatin1(Text));
    company_test::Key(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
  };
  struct Case {
    const char* Box;
    const char* Typed;
    const char* Said;  // the message's key, "list" for the platform's own, "" for none
    const char* Field;
    const char* Value;  // the header's field afterwards
  } Cases[] = {
      {"wwDBLCDlgVendorCode", "V999", "InvaildVendorCode", "MCode", "V2"},
      {"wwDBLCDlgVendorCode", "V1", "", "MCode", "V1"},
      {"wwDBLCCurrency", "EUX", "list", "CurCode", "USD"},
      {"wwDBLCCurrency", "EUR", "", "CurCode", "EUR"},
      {"wwDBLCStaff", "E9", "list", "Staff", ""},
      {"wwDBLCStaff", "E1", "", "Staff", "E1"},
      {"wwDBLCJob", "J9", "list", "JobCode", ""},
      {"wwDBLCJob", "J1", "", "JobCode", "J1"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Box) + " " + C.Typed);
    auto* Box = Window->findChild<TDBLookupCombo*>(QString::fromLatin1(C.Box));
    ASSERT_NE(Box, nullptr);
    Responder.Clear();
    TypeInto(Box, C.Typed);
    const QString Said = QString::fromLatin1(C.Said);
    if (Said.isEmpty()) {
      EXPECT_TRUE(Responder.Messages().empty()) << this->Said();
    } else {
      ASSERT_EQ(Responder.Messages().size(), 1u) << this->Said();
      if (Said == "list")
        EXPECT_TRUE(Responder.Messages()[0].Text.contains(QString::fromLatin1(C.Typed))) << this->Said();
      else
        EXPECT_EQ(Responder.Messages()[0].Key, Said);
      // Kept where it was typed, to be put right.
      EXPECT_EQ(Box->text(), C.Typed);
      EXPECT_EQ(QApplication::focusWidget(), Box);
    }
    EXPECT_EQ(Field(C.Field), C.Value);
  }
  // The first key does not open the look-up; nothing but typing happened.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The stock cell of a new line.
  struct Line {
    const char* Typed;
    const char* Said;
    const char* Code;  // the line's stock code afterwards
  } Lines[] = {
      {"ZZZ9", "InvaildStockCode", ""},
      {"T001", "", "T001"},      // not the item the look-up stood on
      {"4890001", "", "B"},      // a scanned bar code
  };
  TDBGrid* Grid = Window->wwDBGrid1;
  const int StockColumn = [&] {
    for (int I = 0; I < Grid->DataModel()->columnCount(); ++I)
      if (Grid->DataModel()->FieldAt(I)->FieldName().compare("StockCode", Qt::CaseInsensitive) == 0) return I;
    return -1;
  }();
  ASSERT_GE(StockColumn, 0);
  for (const Line& C : Lines) {
    SCOPED_TRACE(C.Typed);
    Responder.Clear();
    if (Grid->CellInEdit()) company_test::Key(QApplication::focusWidget(), Qt::Key_Escape);
    if (L().State() != dsBrowse) L().Cancel();
    L().Append();
    Grid->EditCell(StockColumn);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Window->wwDBLCDlgStock);
    company_test::Type(QApplication::focusWidget(), QString::fromLatin1(C.Typed));
    EXPECT_EQ(Window->wwDBLCDlgStock->text(), C.Typed);
    company_test::Key(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(L().FieldByName("StockCode")->AsString(), C.Code);
    if (*C.Said) {
      EXPECT_EQ(Responder.Keys(), QStringList{QString::fromLatin1(C.Said)});
      EXPECT_TRUE(Grid->CellInEdit());
      EXPECT_EQ(Window->wwDBLCDlgStock->text(), C.Typed);
    } else {
      EXPECT_TRUE(Responder.Messages().empty()) << Said();
    }
  }
  EXPECT_EQ(L().FieldByName("EName")->AsString(), "Bolt");
}

}  // namespace

namespace {

// The preferences' "Show Print Dialog" is read at each Print, not when the
// print dialog opened: switched on meanwhile (in the preferences window,
// or by another user), the printer is chosen in the printer dialog.
TEST_F(PurchaseWindowTest, PrintReadsShowPrintDialogAtEachPrint) {
  Open(tkPo);
  NewDocument();
  Save();
  ASSERT_EQ(H().State(), dsBrowse) << Said();
  Exec("DELETE FROM \"Default\"");
  Exec("INSERT INTO \"Default\" (CoCode, ShowPrintDialog) VALUES ('001', FALSE)");
  bool Asked = false;
  const auto PrintDialog = [](QWidget* M) { return M->objectName() == "DlgPurchaseOrder"; };
  ModalScript Script;
  Script
      .Then(PrintDialog,
            [&](QWidget* M) {
              Exec("UPDATE \"Default\" SET ShowPrintDialog = TRUE");
              M->findChild<QPushButton*>("BitBtnPrint")->click();
            })
      // The printer dialog, or (printed without it) the print dialog again.
      .Then([&](QWidget* M) { return qobject_cast<QPrintDialog*>(M) != nullptr || PrintDialog(M); },
            [&](QWidget* M) {
              Asked = qobject_cast<QPrintDialog*>(M) != nullptr;
              qobject_cast<QDialog*>(M)->reject();
            })
      .Then(PrintDialog, [](QWidget* M) { qobject_cast<QDialog*>(M)->reject(); });
  Window->BitBtnPrint->click();
  EXPECT_TRUE(Asked);
}

}  // namespace
