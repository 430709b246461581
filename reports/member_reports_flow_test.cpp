// The member reports and labels as a new user gets to them: members typed
// into the member file with English and Chinese names, stock items with
// and without bar codes into the stock file, vendors into the vendor file,
// memos rung up at the till with member codes (one member's only memo
// voided, one member buying in two currencies with a memo discount), then
// the three member reports and the three label dialogs opened from the
// main window's Report Center and printed to PDF. Their figures are
// checked against plain SQL over the company, and the books after every
// memo.

#include <gtest/gtest.h>

#include <QFile>
#include <fstream>
#include <map>

#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "core/masters/stock_form.h"
#include "core/masters/vendor_form.h"
#include "core/masters/member_form.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "pos/memo_test_support.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"
#include "reports/member_labels.h"
#include "reports/member_reports.h"
#include "printing/report_registry.h"
#include "reports/report_test_support.h"
#include "reports/flow_test_support.h"

namespace {

using company_test::ModalScript;

struct NoPrinter : TTillPrinter {
  void PrintMemo(TdmPOS&, const QString&, char) override {}
  void ShowPrintDialog(TdmPOS&) override {}
  void DesignLayout(TdmPOS&) override {}
};

class MemberFlow : public memo_test::MemoCompany {
 protected:
  void SetUp() override {
    MemoCompany::SetUp();
    if (HasFatalFailure()) return;
    UserId = QStringLiteral("ADMIN");
    LanguageCode = QStringLiteral("English");
    std::ofstream(F.Program / "krv") << "";
    Exec("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1), ('USD', 'Dollar', 7.8)");
    Exec("UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD'");
    Exec("UPDATE cmconfig SET CurrentShift = 1");
    Exec("INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
    for (const char* Class : {"DRINK", "SNACK"})
      Exec(QStringLiteral("INSERT INTO Class (MCODE, CTYPE) VALUES ('%1', 'C')").arg(QLatin1String(Class)));
    Pos->taCMSetup.Refresh();
    Dialogs = std::make_unique<TTenderDialogs>();
    SetTillPrinter(&Printer);
  }
  void TearDown() override {
    Screen.reset();
    SetTillPrinter(nullptr);
    Dialogs.reset();
    LanguageCode.clear();
    MemoCompany::TearDown();
  }

  // The till opened as the main window does, on 15 March 2018.
  void OpenTill() {
    Exec("UPDATE cmconfig SET UseWorkingDate = TRUE");
    Pos->taCMSetup.Refresh();
    Screen = std::make_unique<TfmCM>(*Dm, *Pos);
    report_test::ShowOnWorkingDay(*Screen, *Pos, Responder, EncodeDate(2018, 3, 15));
  }
  void Key(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString& Text = {}) {
    QWidget* At = Screen->focusWidget() ? Screen->focusWidget() : Screen.get();
    ui_test::SendKey(At, K, Mods, K == Qt::Key_Return ? QStringLiteral("\r") : Text);
  }
  void ScanIn(const QString& Code, double Qty = 0) {
    Screen->EditQty->SetValue(Qty);
    Screen->EditInput->setFocus();
    Screen->EditInput->setText(Code);
    ui_test::SendKey(Screen->EditInput, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  }
  // The member button and the member chosen in its look-up.
  void Member(const char* Code) {
    ModalScript Pick;
    Pick.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      D->SetSearchText(QString::fromLatin1(Code));
      D->BtnOK->click();
    });
    Screen->BitBtnMember->click();
    ASSERT_TRUE(Pick.Done());
    ASSERT_EQ(CmText("MCode"), Code);
  }
  void PayCash() {
    const double Due = Cm("ForBalance");
    ModalScript Script;
    Script.When<TfmCash>([&](TfmCash* D) {
      D->EditPaid->SetValue(Due);
      ui_test::SendKey(D->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    Key(Qt::Key_F2);
    ASSERT_TRUE(Script.Done());
    ASSERT_EQ(Pos->taCm.State(), dsBrowse);
    ExpectSound();
  }

  double Sum(const QString& Sql) { return Value(Sql); }
  // A report opened from the main window's Report Center, its dates set to
  // March and Set given the dialog, then generated and printed to PDF.
  template <class Dialog>
  std::unique_ptr<TPageModel> FromReportCenter(TMainForm& Main, const char* Command, const char* Name,
                                               const std::function<void(Dialog&)>& Set = {}) {
    return report_test::FromReportCenter<Dialog>(
        Main, Command, company_test::Q(F.Temp) + QString::fromLatin1(Name) + QStringLiteral(".pdf"), Set);
  }

  static std::vector<double> Numbers(const TPageModel& M, const char* Component) {
    std::vector<double> Out;
    for (const Variant& V : report_test::ValuesOf(M, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
    return Out;
  }

  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TfmCM> Screen;
  NoPrinter Printer;
};

TEST_F(MemberFlow, FromTheMasterFilesAndTheTillToTheReportsAndLabels) {
  // Members in the member file.
  {
    TfmVip W(*Dm);
    W.show();
    for (const auto& [Code, EName, CName] : {std::tuple{"MA", "Alice Chan", "陳愛麗"}, {"MB", "Bob Lee", "李寶"},
                                              {"MC", "Carol Ng", "吳嘉欣"}}) {
      W.AppendRecord();
      Dm->taVIP.FieldByName("MCode")->SetAsString(QString::fromLatin1(Code));
      Dm->taVIP.FieldByName("EName")->SetAsString(QString::fromUtf8(EName));
      Dm->taVIP.FieldByName("CName")->SetAsString(QString::fromUtf8(CName));
      Dm->taVIP.FieldByName("EADD")->SetAsString(QStringLiteral("1 Main Street"));
      W.SaveRecord();
      ASSERT_EQ(Dm->taVIP.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
    }
  }
  // Stock items in the stock file: two with bar codes, one without, one
  // with a bar code in a class outside the class list.
  {
    TfmStock W(*Dm);
    W.show();
    for (const auto& [Code, Name, Class, Bar, Price] :
         {std::tuple{"TEA", "Green Tea", "DRINK", "4890021", 12.5}, {"CHIP", "Chips", "SNACK", "4890022", 8.0},
          {"BUN", "Bun", "SNACK", "", 5.0}, {"TOY", "Toy", "TOYS", "4890023", 30.0}}) {
      W.AppendRecord();
      Dm->taStock.FieldByName("StockCode")->SetAsString(QString::fromLatin1(Code));
      Dm->taStock.FieldByName("EName")->SetAsString(QString::fromLatin1(Name));
      Dm->taStock.FieldByName("CLASS")->SetAsString(QString::fromLatin1(Class));
      Dm->taStock.FieldByName("BARCODE")->SetAsString(QString::fromLatin1(Bar));
      Dm->taStock.FieldByName("RUNITPRICE")->SetAsFloat(Price);
      W.SaveRecord();
      ASSERT_EQ(Dm->taStock.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
    }
  }
  // Vendors in the vendor file.
  {
    TfmVendor W(*Dm);
    W.show();
    for (const auto& [Code, Name] : {std::pair{"VA", "Tea Supplies"}, {"VB", "Snack Supplies"}}) {
      W.AppendRecord();
      Dm->taClient.FieldByName("MCode")->SetAsString(QString::fromLatin1(Code));
      Dm->taClient.FieldByName("EName")->SetAsString(QString::fromLatin1(Name));
      Dm->taClient.FieldByName("MAINCONTACT")->SetAsString(QStringLiteral("Mr Wong"));
      W.SaveRecord();
      ASSERT_EQ(Dm->taClient.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
    }
  }
  Responder.Clear();

  // The till: Alice twice, Bob once (voided), Carol in dollars with a
  // memo discount and in local money.
  OpenTill();
  Member("MA");
  ScanIn("4890021", 2);
  ScanIn("BUN");
  PayCash();
  Member("MA");
  ScanIn("CHIP", 3);
  PayCash();
  Member("MB");
  ScanIn("TEA");
  PayCash();
  const QString Voided = CmText("BillNo");
  Member("MC");
  Key(Qt::Key_2, Qt::ControlModifier);  // dollars
  ASSERT_EQ(CmText("CurCode"), "USD");
  ScanIn("TEA", 4);
  // The memo discount typed into its box (Ctrl+F11), Enter back to the
  // input line.
  Key(Qt::Key_F11, Qt::ControlModifier);
  ASSERT_EQ(Screen->focusWidget(), Screen->DBEditDiscRate1);
  Screen->DBEditDiscRate1->selectAll();
  for (const char* Digit : {"1", "0"}) Key(Digit[0], Qt::NoModifier, QString::fromLatin1(Digit));
  Key(Qt::Key_Return);
  ASSERT_EQ(Cm("DiscRate1"), 10);
  EXPECT_EQ(Screen->focusWidget(), Screen->EditInput);
  PayCash();
  Member("MC");
  ScanIn("4890022");
  PayCash();
  // Bob's memo voided with F4.
  report_test::VoidAtTill(*Screen, Responder, Voided);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM cm WHERE Void = TRUE AND BillNo = '%1'").arg(Voided)), 1);
  EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM StockJnl WHERE BillNo = '%1'").arg(Voided)), 0);
  ExpectSound();
  Key(Qt::Key_Escape);
  Screen.reset();
  Responder.Clear();

  RegisterReportCommands();
  TMainForm Main(QString::fromStdString(F.Program.string()), QString::fromStdString(F.Data.string()));
  const auto Copies = [](auto& D) { D.seCopy->SetValue(2); };
  const QStringList Members{"MA", "MC"};
  const QString Period = QStringLiteral("BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'");
  const auto PerMember = [&](const QString& Figure, const QString& From) {
    std::vector<double> Out;
    for (const QString& Code : Members) Out.push_back(Sum(Figure + " " + From.arg(Code, Period)));
    return Out;
  };
  const auto Near = [](const std::vector<double>& Got, const std::vector<double>& Want) {
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], Want[I], 0.005) << I;
  };
  const QString Memos = QStringLiteral("FROM CM WHERE MCode = '%1' AND Void = FALSE AND BillDate %2");
  const QString Lines = QStringLiteral("FROM StockJnl WHERE MCode = '%1' AND Reason = 'CM' AND JnlDate %2");

  // The member sales report.
  auto M = FromReportCenter<TDlgMemberMonthlySales>(Main, "MemberMonthlySalesReport1", "member_sales");
  EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextMCode"), Members);
  const std::vector<double> ItemTotal = PerMember("SELECT Sum(ItemTotal)", Memos),
                            Disc = PerMember("SELECT Sum(DiscAmt1 + DiscAmt2 + RoundAmt)", Memos),
                            Net = PerMember("SELECT Sum(ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt)", Memos);
  Near(Numbers(*M, "ppDBCalcItemTotal"), ItemTotal);
  Near(Numbers(*M, "ppDBCalcDiscountAmount"), Disc);
  Near(Numbers(*M, "ppDBCalcNetAmount"), Net);
  EXPECT_GT(Disc[1], 0);  // Carol's memo discount
  Near(Numbers(*M, "varTotalNetAmount"), {Net[0] + Net[1]});

  // The detail report: the stock journal of the members' memos.
  M = FromReportCenter<TDlgMemberMonthlySalesDetail>(Main, "MemberMonthlySalesDetailReport1", "member_sales_detail");
  EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextMCode"), Members);
  const std::vector<double> Amount = PerMember("SELECT Sum(UnitPrice * Qty)", Lines),
                            AllDisc = PerMember("SELECT Sum(NetItemAmt + ItemDiscAmt - NetAmt)", Lines),
                            Balance = PerMember("SELECT Sum(NetAmt)", Lines);
  Near(Numbers(*M, "ppDBCalcItemAmt"), Amount);
  Near(Numbers(*M, "ppDBCalcAllDiscAmt"), AllDisc);
  Near(Numbers(*M, "ppDBCalcBalance"), Balance);
  // The books: each member's quantities are those of its memo lines that
  // are not void, and each member's balance agrees with its memos' net
  // amount up to the differences the posting rules make.
  for (size_t I = 0; I < 2; ++I) {
    SCOPED_TRACE(Members[I].toStdString());
    EXPECT_NEAR(Sum("SELECT Sum(Qty) " + Lines.arg(Members[I], Period)),
                Sum(QStringLiteral("SELECT Sum(I.Qty) FROM CMItem I, CM C WHERE I.SqNo = C.SqNo AND C.MCode = '%1' "
                                   "AND C.Void = FALSE")
                        .arg(Members[I])),
                1e-9);
    // The memo's rounding stays on the memo, and a foreign memo's discount
    // is its foreign discount converted (USD 0.64 x 7.8 = 4.99) while its
    // lines take their shares of the local amounts (10 % of 50.00 = 5.00).
    const double Rounding = Sum("SELECT Sum(RoundAmt) " + Memos.arg(Members[I], Period));
    const double Conversion = Sum("SELECT Sum(DiscAmt1 - ItemTotal * DiscRate1 / 100) " + Memos.arg(Members[I], Period));
    EXPECT_NEAR(Balance[I], Net[I] + Rounding + Conversion, 0.005);
    if (I == 1) {
      EXPECT_NEAR(Conversion, -0.01, 1e-6);
    }
  }

  // The member list.
  M = FromReportCenter<TDlgMemberInformation>(Main, "MemberInformationReport1", "member_list");
  EXPECT_EQ(report_test::TextsOf(*M, "ppDBTextMCODE"), (QStringList{"MA", "MB", "MC", "V1"}));

  // Labels, two copies each.
  std::map<QString, int> Want;
  const auto Count = [](const TPageModel& Model, const char* Component) {
    std::map<QString, int> Out;
    for (int P = 0; P < Model.PageCount(); ++P)
      for (const TDrawItem* I : Model.ItemsOf(P, Component))
        ++Out[I->Value.IsNullOrEmpty() ? I->Text : QString::fromStdU16String(I->Value.AsString())];
    return Out;
  };
  M = FromReportCenter<TDlgVendorLabel>(Main, "VendorMailingLabel1", "vendor_labels", Copies);
  EXPECT_EQ(Count(*M, "ppDBTextName"), (std::map<QString, int>{{"Snack Supplies", 2}, {"Tea Supplies", 2}}));
  M = FromReportCenter<TDlgMemberLabel>(Main, "MemberMailingLabel1", "member_labels", Copies);
  EXPECT_EQ(Count(*M, "ppDBTextName"),
            (std::map<QString, int>{{"Alice Chan", 2}, {"Bob Lee", 2}, {"Carol Ng", 2}, {"Member", 2}}));
  M = FromReportCenter<TDlgStockBarCodeLabel>(Main, "StockBarCodeLabel1", "bar_code_labels", Copies);
  EXPECT_EQ(Count(*M, "ppDBBarCode1"), (std::map<QString, int>{{"4890021", 2}, {"4890022", 2}}));
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
}

}  // namespace
