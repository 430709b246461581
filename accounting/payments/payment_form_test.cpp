#include "accounting/payments/payment_form.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "accounting/payments/payment_test_support.h"
#include "core/company/company_test_support.h"
#include "engine/foundation/fault_file.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"

namespace {

using kld_test::Date;

template <class Window>
class PaymentWindow : public kld_test::PaymentCompany {
 protected:
  void SetUp() override {
    PaymentCompany::SetUp();
    Start();
  }
  void Start() {
    Dm->TakeSqNo();
    Dm->ExecSQL(Dm->dbKRV, "UPDATE SystemNo SET CPNO = '', VPNO = ''");
    const char* Type = K() == kkCP ? "C" : "V";
    AddParty("A", Type);
    AddParty("B", Type);
    AddBill("I2", "A", 500);
    AddBill("I1", "A", 300);
    AddBill("I3", "A", 400);
    AddBill("I9", "B", 900);
    W = std::make_unique<Window>();
    W->show();
  }
  void TearDown() override {
    if (W) {
      W->close();
      W.reset();
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
    PaymentCompany::TearDown();
  }
  static TKldKind K() { return std::is_same_v<Window, TfmClientPayment> ? kkCP : kkVP; }
  TVODTable& H() { return Kld->Header(K()); }
  TVODTable& L() { return Kld->WorkTable(K()); }
  // New, the party chosen as its look-up closes on it.
  void New(const char* Party = "A", const char* Day = "2018-02-10") {
    W->BitBtnAdd->click();
    ASSERT_EQ(H().State(), dsInsert);
    H().FieldByName("JnlDate")->SetAsDateTime(Date(Day));
    H().FieldByName("MCode")->SetAsString(Party);
    W->PartyCloseUp(true);
  }
  // A total typed into its field and the field left.
  void Total(double Amount) {
    W->DBEditForTotalPaymentEnter();
    H().FieldByName("ForTotalPaid")->SetAsFloat(Amount);
    W->DBEditForTotalPaymentExit();
  }
  std::vector<double> Lines() {
    std::vector<double> Out;
    for (L().First(); !L().Eof(); L().Next()) Out.push_back(L().FieldByName("ForJnlPay")->AsFloat());
    return Out;
  }
  QString Save() {
    Responder.Clear();
    W->BitBtnSave->click();
    return H().FieldByName("JnlNo")->AsString();
  }
  QString Prefix() const { return K() == kkCP ? "CP" : "VP"; }
  QString Counter() { return SystemNo(K() == kkCP ? "CPNO" : "VPNO"); }
  std::unique_ptr<Window> W;
};

using Windows = ::testing::Types<TfmClientPayment, TfmVendorPayment>;
TYPED_TEST_SUITE(PaymentWindow, Windows);

// Letters typed into the rate are refused under the rate's caption in the
// interface language, never under the field's name in the database; the
// typing stays in the edit to be put right, and a rate typed then is taken.
TYPED_TEST(PaymentWindow, ARateTypedWrongIsRefusedUnderItsCaption) {
  auto* Rate = this->W->DBEditCurRate;
  const struct {
    int Language;
    const char* Caption;
  } Languages[] = {{langEnglish, "Rate"}, {langTraditional, "匯率"}, {langSimplified, "汇率"}};
  for (const auto& L : Languages) {
    SCOPED_TRACE(L.Caption);
    LangDispatcher().SetActiveLanguage(L.Language);
    this->New();
    this->W->activateWindow();
    QApplication::setActiveWindow(this->W.get());
    Rate->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Rate);
    this->Responder.Clear();
    Rate->selectAll();
    company_test::Type(Rate, "7x");
    company_test::Key(Rate, Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(this->Responder.Messages().size(), 1u);
    const QString Said = this->Responder.Messages()[0].Text;
    EXPECT_TRUE(Said.contains(QString::fromUtf8(L.Caption))) << Said.toStdString();
    EXPECT_FALSE(Said.contains("CurRate")) << Said.toStdString();
    EXPECT_EQ(Rate->text(), "7x");
    EXPECT_EQ(QApplication::focusWidget(), Rate);

    this->Responder.Clear();
    Rate->selectAll();
    company_test::Type(Rate, "7.8");
    company_test::Key(Rate, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(this->Responder.Messages().empty());
    EXPECT_DOUBLE_EQ(this->H().FieldByName("CurRate")->AsFloat(), 7.8);
    this->Responder.Answer(mrYes);
    this->W->BitBtnCancel->click();
    ASSERT_EQ(this->H().State(), dsBrowse);
  }
}

TYPED_TEST(PaymentWindow, ATotalSpreadsOverTheBillsAndSaveNumbersThePayment) {
  this->New();
  this->Total(1000);
  EXPECT_EQ(this->Lines(), (std::vector<double>{300, 500, 200}));
  EXPECT_DOUBLE_EQ(this->H().FieldByName("TotalPaid")->AsFloat(), 1000);
  // A new total over existing lines changes none of them.
  this->Total(50);
  EXPECT_EQ(this->Lines(), (std::vector<double>{300, 500, 200}));
  EXPECT_DOUBLE_EQ(this->H().FieldByName("ForTotalPaid")->AsFloat(), 1000);
  EXPECT_EQ(this->Save(), this->Prefix() + "000001");
  EXPECT_EQ(this->Counter(), this->Prefix() + "000002");
  EXPECT_EQ(this->H().State(), dsBrowse);
  EXPECT_TRUE(this->W->BitBtnAdd->isEnabled());
  EXPECT_TRUE(this->FullPaid("I1"));
  EXPECT_TRUE(this->FullPaid("I2"));
  EXPECT_DOUBLE_EQ(this->Paid("I3"), 200);
  // The settled bills leave the picker.
  this->W->BitBtnAdd->click();
  this->H().FieldByName("MCode")->SetAsString("A");
  this->W->PartyCloseUp(true);
  QStringList Open;
  TVODQuery& Bills = this->Kld->quUnpayInv;
  for (Bills.First(); !Bills.Eof(); Bills.Next()) Open << Bills.FieldByName("BillNo")->AsString();
  EXPECT_EQ(Open, QStringList{"I3"});
  this->Responder.Answer(mrYes);  // AbortRecord
  this->W->BitBtnCancel->click();
  this->ExpectPaymentsWhole();
}

// The client window's two read-only fields after the total take the focus
// and leaving them runs the total's exit; the vendor window's stay out of
// the tab order.
TYPED_TEST(PaymentWindow, TheClientWindowsReadOnlyTotalsRunTheTotalsExit) {
  const bool Client = this->K() == kkCP;
  for (TDBEdit* E : {this->W->DBEditLocalCur, this->W->DBEditTotalExchangeDiff}) {
    EXPECT_TRUE(E->ReadOnly());
    EXPECT_EQ(E->focusPolicy() != Qt::NoFocus, Client) << E->objectName().toStdString();
    EXPECT_EQ(static_cast<bool>(E->OnExit), Client) << E->objectName().toStdString();
  }
  if (!Client) return;
  this->New();
  this->W->DBEditForTotalPaymentEnter();
  this->H().FieldByName("ForTotalPaid")->SetAsFloat(1000);
  this->W->DBEditTotalExchangeDiff->OnExit(this->W->DBEditTotalExchangeDiff);
  EXPECT_EQ(this->Lines(), (std::vector<double>{300, 500, 200}));
  this->Responder.Answer(mrYes);  // AbortRecord
  this->W->BitBtnCancel->click();
}

TYPED_TEST(PaymentWindow, PickedBillsAreOfferedTheirBalanceAndAnotherPartyClearsTheLines) {
  this->New();
  TVODTable& L = this->L();
  // The picker's choice fills the line; reaching the payment column offers
  // the bill's balance.
  L.Append();
  ASSERT_TRUE(this->Kld->quUnpayInv.Locate("BillNo", Variant(u"I2"), {}));
  this->W->wwDBLCUnPayInvCloseUp(true);
  EXPECT_EQ(L.FieldByName("BillNo")->AsString(), "I2");
  EXPECT_EQ(this->W->wwDBGrid1->SelectedField()->FieldName().toLower(), "forjnlpay");
  this->W->wwDBGrid1CellChanged();
  EXPECT_DOUBLE_EQ(L.FieldByName("ForJnlPay")->AsFloat(), 500);
  L.Post();
  EXPECT_DOUBLE_EQ(this->H().FieldByName("TotalPaid")->AsFloat(), 500);
  // The picker takes only bills of its list.
  EXPECT_EQ(this->W->wwDBLCUnPayInv->Style, csDropDownList);
  // Another party: the lines go, the picker shows its bills.
  this->H().FieldByName("MCode")->SetAsString("B");
  this->W->PartyCloseUp(true);
  EXPECT_EQ(this->W->DBEditPartyName->text(), "Party B");
  EXPECT_TRUE(L.IsEmpty());
  this->Kld->quUnpayInv.First();
  EXPECT_EQ(this->Kld->quUnpayInv.FieldByName("BillNo")->AsString(), "I9");
  // A rate of 0 is refused when its field is left, and nothing is offered.
  this->H().FieldByName("CurRate")->SetAsFloat(0);
  EXPECT_THROW(this->W->DBEditCurRateExit(), EAbort);
  EXPECT_EQ(this->Responder.Keys(), QStringList{"InvaildCurRate"});
  this->H().FieldByName("CurRate")->SetAsFloat(1);
  this->Responder.Clear();
  this->Responder.Answer(mrYes);  // AbortRecord
  this->W->BitBtnCancel->click();
  EXPECT_EQ(this->H().State(), dsBrowse);
}

// The party box keeps what is typed: a party of the window's side typed
// whole is taken, as a pick is (its bills are offered); any other code is
// refused with the side's message and stays in the box, the payment's
// party untouched; the look-up opens on nothing typed.
TYPED_TEST(PaymentWindow, TypedPartyCodesAreTakenAsTypedOrRefused) {
  auto& W = *this->W;
  W.activateWindow();
  QApplication::setActiveWindow(&W);
  this->New("A");
  const QString Unknown = this->K() == kkCP ? "InvaildClientCode" : "InvaildVendorCode";
  struct Case {
    const char* Typed;
    bool Refused;
    const char* Party;
  } Cases[] = {{"Z9", true, "A"}, {"B", false, "B"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    this->Responder.Clear();
    W.wwDBLCParty->setFocus();
    QApplication::processEvents();
    W.wwDBLCParty->selectAll();
    company_test::Type(W.wwDBLCParty, QString::fromLatin1(C.Typed));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    company_test::Key(W.wwDBLCParty, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(this->H().FieldByName("MCode")->AsString(), C.Party);
    EXPECT_EQ(this->Responder.Keys(), C.Refused ? QStringList{Unknown} : QStringList{});
    if (C.Refused) {
      EXPECT_EQ(W.wwDBLCParty->text(), C.Typed);
      EXPECT_EQ(QApplication::focusWidget(), W.wwDBLCParty);
    }
  }
  QStringList Open;
  TVODQuery& Bills = this->Kld->quUnpayInv;
  for (Bills.First(); !Bills.Eof(); Bills.Next()) Open << Bills.FieldByName("BillNo")->AsString();
  EXPECT_EQ(Open, QStringList{"I9"});
}

TYPED_TEST(PaymentWindow, TheInsertKeyOpensAGapInFrontOfTheCurrentLine) {
  this->New();
  this->AddBill("I4", "A", 10);
  this->AddBill("I5", "A", 10);
  for (const char* Bill : {"I1", "I2", "I3", "I4"}) this->AddLine(this->K(), Bill, 1);
  TVODTable& L = this->L();
  ASSERT_TRUE(L.Locate("ItemNo", Variant(2.0), {}));
  int Key = Qt::Key_Insert;
  this->W->wwDBGrid1KeyDown(Key, Qt::NoModifier);
  this->AddLine(this->K(), "I5", 1);
  QStringList Order;
  for (L.First(); !L.Eof(); L.Next())
    Order << QStringLiteral("%1 %2").arg(L.FieldByName("ItemNo")->AsFloat()).arg(L.FieldByName("BillNo")->AsString());
  EXPECT_EQ(Order, (QStringList{"1 I1", "2 I5", "3 I2", "4 I3", "5 I4"}));
  // A renumbered line still holds its own bill.
  ASSERT_TRUE(L.Locate("BillNo", Variant(u"I2"), {}));
  L.Edit();
  L.FieldByName("ForJnlPay")->SetAsFloat(2);
  L.Post();
  EXPECT_TRUE(this->Responder.Messages().empty());
  this->Responder.Answer(mrYes);
  this->W->BitBtnCancel->click();
}

TYPED_TEST(PaymentWindow, NumbersAreReservedReplacedAndGivenBack) {
  const QString P = this->Prefix();
  // A number registered by another user: refusing the replacement keeps
  // the payment in editing without a number and takes nothing.
  this->Dm->ExecSQL(this->Dm->dbKRV, "INSERT INTO UNo (UNo, SqNo, Type) VALUES ('" + P + "000001', 'X', '" + P + "')");
  this->New();
  this->Total(100);
  this->Responder.Answer(mrNo);  // ReplaceNo
  this->W->BitBtnSave->click();
  EXPECT_EQ(this->Responder.Keys(), QStringList{"ReplaceNo"});
  EXPECT_EQ(this->H().State(), dsInsert);
  EXPECT_EQ(this->H().FieldByName("JnlNo")->AsString(), "");
  // Nothing was taken: the counter is as it was (empty, the first number).
  EXPECT_EQ(this->Counter(), "");
  // Taken: the next free number.
  this->Responder.Clear();
  this->Responder.Answer(mrYes);  // ReplaceNo
  this->W->BitBtnSave->click();
  ASSERT_EQ(this->H().State(), dsBrowse);
  EXPECT_EQ(this->H().FieldByName("JnlNo")->AsString(), P + "000002");
  EXPECT_EQ(this->Counter(), P + "000002");
  // A new payment cancelled took nothing: the counter and the register
  // stay as they are.
  this->New();
  this->Responder.Answer(mrYes);  // AbortRecord
  this->W->BitBtnCancel->click();
  EXPECT_EQ(this->Counter(), P + "000002");
  EXPECT_EQ(this->Count("SELECT * FROM UNo WHERE UNo = '" + P + "000002'"), 1);
  // Deleting frees the number and keeps the counter.
  this->Find(this->K(), (P + "000002").toLatin1().constData());
  this->Responder.Answer(mrYes);  // DeleteRecord
  this->W->BitBtnDel->click();
  EXPECT_EQ(this->Count("SELECT * FROM UNo WHERE UNo = '" + P + "000002'"), 0);
  EXPECT_EQ(this->Counter(), P + "000002");
  EXPECT_DOUBLE_EQ(this->Paid("I1"), 0);
  this->ExpectPaymentsWhole();
}

// The typed number is checked when the field is left and taken inside the
// save: another program that saved a payment under it in between takes it
// first, and this window's Save takes the next free number without a
// second question and shows it.
TYPED_TEST(PaymentWindow, ANumberAnotherProgramSavedMeanwhileIsReplacedAtSaveWithoutAsking) {
  const QString P = this->Prefix();
  const TKldKind K = this->K();
  this->New();
  this->Total(100);
  this->W->DBEditJnlNoEnter();
  this->H().FieldByName("JnlNo")->SetAsString(P + "000005");
  this->Responder.Clear();
  this->W->DBEditJnlNoExit();
  EXPECT_TRUE(this->Responder.Keys().isEmpty());
  EXPECT_EQ(this->Count("SELECT * FROM UNo WHERE UNo = '" + P + "000005'"), 0);

  const pid_t Pid = ::fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    int Code = 1;
    try {
      TScriptedResponder Responder;
      Tdm Dm(this->F.Options());
      Dm.ConnectMCOM();
      Dm.ConnectDatabase();
      TdmKLD Kld(Dm);
      Kld.UnlinkJournal();
      Kld.Header(K).Open();
      K == kkCP ? Kld.OpenCPItemTable() : Kld.OpenVPItemTable();
      Kld.taInvPaidItem.Open();
      Dm.taUnpayInv.Open();
      Dm.taUNo.Open();
      TVODTable& H = Kld.Header(K);
      H.Append();
      H.FieldByName("JnlDate")->SetAsDateTime(Date("2018-02-10"));
      H.FieldByName("MCode")->SetAsString(QStringLiteral("B"));
      H.FieldByName("JnlNo")->SetAsString(Dm.CheckBillNo(P + "000005", H.FieldByName("SqNo")->AsString(), P));
      TVODTable& Line = Kld.WorkTable(K);
      Line.Append();
      TVODTable& Bill = Dm.taUnpayInv;
      if (Bill.FindKey({Variant(u"I9")})) {
        for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid"})
          Line.FieldByName(N)->SetAsFloat(Bill.FieldByName(N)->AsFloat());
        for (const char* N : {"BillNo", "CurCode", "MCode"})
          Line.FieldByName(N)->SetAsString(Bill.FieldByName(N)->AsString());
        Line.FieldByName("ForJnlPay")->SetAsFloat(50);
        Line.Post();
        Kld.PostPayment(K);
        Code = 0;
      }
    } catch (...) {
    }
    ::_exit(Code);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);

  EXPECT_EQ(this->Save(), P + "000006");
  EXPECT_TRUE(this->Responder.Keys().isEmpty()) << this->Responder.Keys().join(",").toStdString();
  ASSERT_EQ(this->H().State(), dsBrowse);
  EXPECT_EQ(this->W->DBEditJnlNo->text(), P + "000006");
  EXPECT_EQ(this->Count("SELECT * FROM UNo WHERE UNo = '" + P + "000006' AND Type = '" + P + "'"), 1);
  EXPECT_EQ(this->Count("SELECT * FROM UNo WHERE UNo = '" + P + "000005'"), 1);
  // A typed number leaves the counter alone.
  EXPECT_EQ(this->Counter(), "");
  this->ExpectPaymentsWhole();
}

TYPED_TEST(PaymentWindow, ANewPaymentIsDatedInsideTheYearExceptAVendorsInTheTillEdition) {
  // Today lies after the company's year.
  this->W->BitBtnAdd->click();
  EXPECT_EQ(this->H().FieldByName("JnlDate")->AsDateTime(), Date("2018-12-31"));
  this->Responder.Answer(mrYes);
  this->W->BitBtnCancel->click();
  ProgramEdition = QStringLiteral("QVS");
  this->W->BitBtnAdd->click();
  const double Expected = this->K() == kkVP ? Today().Value : Date("2018-12-31").Value;
  EXPECT_EQ(this->H().FieldByName("JnlDate")->AsDateTime().Value, Expected);
  this->Responder.Answer(mrYes);
  this->W->BitBtnCancel->click();
  ProgramEdition = QStringLiteral("KRV");
}

// Two programs pay the same bill: the one that saves second is refused at
// Save and keeps its payment in editing; the bill is paid once.
TYPED_TEST(PaymentWindow, ASecondProgramPayingTheSameBillIsRefusedAtSave) {
  this->New();
  this->Total(300);
  ASSERT_EQ(this->Lines(), (std::vector<double>{300}));
  const TKldKind K = this->K();
  int Done[2];
  ASSERT_EQ(::pipe(Done), 0);
  const pid_t Pid = ::fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    char Verdict = 'n';
    try {
      TScriptedResponder Responder;
      Tdm Dm(this->F.Options());
      Dm.ConnectMCOM();
      Dm.ConnectDatabase();
      TdmKLD Kld(Dm);
      Kld.UnlinkJournal();
      Kld.Header(K).Open();
      K == kkCP ? Kld.OpenCPItemTable() : Kld.OpenVPItemTable();
      Kld.taInvPaidItem.Open();
      Dm.taUnpayInv.Open();
      TVODTable& H = Kld.Header(K);
      H.Append();
      H.FieldByName("JnlNo")->SetAsString(QStringLiteral("OTHER1"));
      H.FieldByName("JnlDate")->SetAsDateTime(Date("2018-02-10"));
      H.FieldByName("MCode")->SetAsString(QStringLiteral("A"));
      TVODTable& Line = Kld.WorkTable(K);
      Line.Append();
      TVODTable& Bill = Dm.taUnpayInv;
      if (Bill.FindKey({Variant(u"I1")})) {
        for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid"})
          Line.FieldByName(N)->SetAsFloat(Bill.FieldByName(N)->AsFloat());
        for (const char* N : {"BillNo", "CurCode", "MCode"})
          Line.FieldByName(N)->SetAsString(Bill.FieldByName(N)->AsString());
        Line.FieldByName("ForJnlPay")->SetAsFloat(300);
        Line.Post();
        Kld.PostPayment(K);
        Verdict = 'y';
      }
    } catch (...) {
    }
    (void)!::write(Done[1], &Verdict, 1);
    ::_exit(0);
  }
  char Verdict = 0;
  ASSERT_EQ(::read(Done[0], &Verdict, 1), 1);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  ::close(Done[0]);
  ::close(Done[1]);
  ASSERT_EQ(Verdict, 'y');
  const double Owed = this->Owing("A");
  const double Rows = this->Value("SELECT COUNT(*) FROM Jnl");
  EXPECT_DOUBLE_EQ(this->Paid("I1"), 300);

  this->Responder.Clear();
  this->W->BitBtnSave->click();
  ASSERT_EQ(this->Responder.Messages().size(), 1u);
  EXPECT_EQ(this->Responder.Messages()[0].Text, this->Dm->Texts().GetText("OverPay"));
  EXPECT_EQ(this->H().State(), dsInsert);
  EXPECT_EQ(this->H().FieldByName("JnlNo")->AsString(), "");
  // The counter's step went with the rollback: as it was, empty.
  EXPECT_EQ(this->Counter(), "");
  EXPECT_EQ(this->Lines(), (std::vector<double>{300}));
  EXPECT_DOUBLE_EQ(this->Paid("I1"), 300);
  EXPECT_DOUBLE_EQ(this->Owing("A"), Owed);
  EXPECT_DOUBLE_EQ(this->Value("SELECT COUNT(*) FROM Jnl"), Rows);
  EXPECT_EQ(this->Count("SELECT * FROM UNo WHERE UNo = '" + this->Prefix() + "000001'"), 0);
  this->ExpectPaymentsWhole();
  this->Responder.Answer(mrYes);  // AbortRecord
  this->W->BitBtnCancel->click();
}

TYPED_TEST(PaymentWindow, PicturesInTheThreeLanguages) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Names[] = {"", "english", "traditional", "simplified"};
  const QString Base = this->K() == kkCP ? "client_payment_" : "vendor_payment_";
  this->SavePayment(this->K(), (this->Prefix() + "000001").toLatin1().constData(), "A", {{"I1", 300}});
  this->Find(this->K(), (this->Prefix() + "000001").toLatin1().constData());
  for (int Language : {langEnglish, langTraditional, langSimplified}) {
    LangDispatcher().SetActiveLanguage(Language);
    QApplication::processEvents();
    company_test::SaveWindowPicture(this->W.get(), Dir + "/" + Base + "browse_" + Names[Language] + ".png");
    this->New();
    this->Total(600);
    this->L().Last();
    this->L().Edit();
    this->W->wwDBGrid1->setFocus();
    this->W->wwDBGrid1->SetSelectedColumn(0);
    this->W->wwDBLCUnPayInv->DropDown();
    QApplication::processEvents();
    EXPECT_TRUE(this->W->wwDBLCUnPayInv->ListVisible());
    company_test::SaveWindowPicture(this->W.get(), Dir + "/" + Base + "edit_" + Names[Language] + ".png");
    // The dropped list is a window of its own, pictured beside the window.
    EXPECT_TRUE(this->W->wwDBLCUnPayInv->List()->grab().save(Dir + "/" + Base + "picker_" + Names[Language] + ".png"));
    this->W->wwDBLCUnPayInv->CloseUp(false);
    this->L().Cancel();
    this->Responder.Answer(mrYes);
    this->W->BitBtnCancel->click();
  }
}

}  // namespace
